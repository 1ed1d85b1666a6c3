// Parallel saturation. Every context has a home thread, the only one that
// ever works on it. A thread changes only its own contexts, and a fact about
// another context (a subsumer, a link to add, the news that something links
// to it or that it is reached) goes to that context's home as a message.
// Each context's data thus stays in the cache and in the allocator arena of
// one thread.
//
// Homes follow the told hierarchy: deep enough in it, a context shares the
// home of its first told superclass, which is then mostly finished when the
// context needs it and is taken whole (subsumers and links, see
// Engine::add_sup) instead of derived again through messages to and from
// other threads. Above that depth a hash of the context spreads the
// subtrees over the threads. The contexts to make are handed out in
// blocks, in their order; one whose home is elsewhere is sent there, where
// its superclasses still to make are made first. When a home falls behind
// (a subtree larger than the others, or a thread that gets less of the
// machine) a context that would join it starts a subtree of its own at
// the thread that asks, so that a thread that falls behind holds only what
// it already took.
//
// A context below a superclass finished at another thread takes what that
// thread published of it when it finished there (a copy: the superclass
// still gains facts through its links' rules at other threads), and its
// home then hands over, taken, what the superclass gained since, and passes
// on what reaches it later, as for a superclass at the same home. A copy
// goes as soon as the contexts it was made for are made and no take from
// it is in flight (see Parallel::leave).
//
// The rules of a link x -p-> t that read t's facts run at t's home when it
// takes in the back link, those that read x's facts at x's home; each side
// sees the other's later facts through its own lists (t's predecessors, x's
// successors), so every rule fires as on one thread and the saturation
// reaches the same fixpoint.
//
// Messages travel in chunks: a thread fills one chunk per destination and
// hands it over whole (one atomic push per chunk, read in sequence by
// the receiver), flushing what it holds before it goes idle or when another
// thread waits. The run ends when a single counter of working threads and
// chunks not yet taken falls to zero.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "core/cancel.hpp"
#include "el/parallel_run.hpp"

namespace kavrendil::el::detail {

bool Engine::parallel_fits() const {
  if (threads <= 1 || record_traces || saturated_once_) return false;
  if (pending_init_.size() < parallel_min_contexts) return false;
  // Joined successors (ranges) are concepts made during the saturation:
  // the tables would grow under the other threads.
  for (const PropertyInfo& p : props_)
    if (!p.range_star.empty()) return false;
  // Individuals spread "never empty" marks across contexts as they go
  // (every one is made by new_concept, which notes it).
  return !individual_concepts_;
}

void Engine::process_back_link(Cid t, Pid p, Cid x) {
  ctx_[t]->pred.push_back({p, x});
  process_link_at_target(x, p, t, Link{p, t, t});
}

void Engine::saturate_parallel() {
  Parallel par;
  par.engine = this;
  par.home_depth = home_depth;
  par.by_hierarchy = pending_init_.size() >= hierarchy_homes_min;
  par.to_hand_out = pending_init_.size();
  par.threads = std::clamp<unsigned>(threads, 1, 64);
  par.home = std::make_unique<std::atomic<std::uint8_t>[]>(info_.size());
  par.depth = std::make_unique<std::atomic<std::uint8_t>[]>(info_.size());
  par.facts = std::make_unique<std::atomic<const Context*>[]>(info_.size());
  par.users.assign(info_.size(), 0);
  for (unsigned i = 0; i < par.threads; ++i) {
    par.workers.push_back(std::make_unique<Worker>());
    par.workers.back()->id = i;
    par.workers.back()->out.assign(par.threads, nullptr);
  }
  // The contexts this run makes (a superclass is made before the context
  // that needs it only when it is one of them), and no home yet: side by
  // side on the loading's team when it kept one (two contexts may share a
  // superclass, counted by both).
  std::vector<std::uint8_t> to_make(info_.size(), 0);
  {
    constexpr std::size_t kGrain = 2048;
    std::unique_ptr<BlockTeam> kept = kept_team.take();
    for_blocks_on(kept.get(), info_.size(), 4 * kGrain, [&](std::size_t lo, std::size_t hi, std::size_t, unsigned) {
      for (std::size_t c = lo; c < hi; ++c) par.home[c].store(kNoHome, std::memory_order_relaxed);
    });
    for_blocks_on(kept.get(), pending_init_.size(), kGrain, [&](std::size_t lo, std::size_t hi, std::size_t, unsigned) {
      for (std::size_t i = lo; i < hi; ++i)
        if (const Cid c = pending_init_[i]; pass_through(c) == kNone) {
          std::atomic_ref(to_make[c]).store(1, std::memory_order_relaxed);
          if (const Cid up = home_parent(c); up != kNone)
            std::atomic_ref(par.users[up]).fetch_add(1, std::memory_order_relaxed);
        }
    });
    // A team lent by saturate() goes now, before the rules run.
    if (!std::exchange(team_lent_, false)) kept_team.keep(std::move(kept));
  }
  // The work left from before starts on the calling thread, whose home its
  // contexts become (before any other home is found from theirs).
  for (const Item& it : todo_) {
    par.home[it.x].store(0, std::memory_order_relaxed);
    par.workers[0]->todo.push_back({it.x, it.d});
  }
  todo_.clear();
  for (const QueuedLink& q : link_todo_) {
    par.home[q.x].store(0, std::memory_order_relaxed);
    par.workers[0]->links.push_back(q);
  }
  link_todo_.clear();

  // Links first, as on one thread.
  auto drain = [&](Worker& w) {
    while ((!w.links.empty() || !w.todo.empty()) && !par.stopping(w)) {
      if (!w.links.empty()) {
        const QueuedLink q = w.links.back();
        w.links.pop_back();
        process_link(q);
      } else {
        const LocalItem it = w.todo.back();
        w.todo.pop_back();
        process_sub(it.x, it.d);
      }
    }
  };
  // A subsumer or link that reaches a context reaches those that took its
  // links (and theirs, in turn).
  auto arrive = [&](Worker& w, Cid c, const Message& m) {
    Message plain = m;
    if (m.kind == Message::Kind::Sub || m.kind == Message::Kind::TakenSub) {
      if (m.a == c || !ctx_[c]->subs.insert(m.a).second) return;
      ++nsubs_[c];
      if (m.kind == Message::Kind::Sub) queue_sub(c, m.a);
      else if (taken_rules(m.a) != TakenRules::None) queue_sub(c, m.a | kTaken);
      plain.kind = Message::Kind::Sub;
    } else {
      Context& cx = *ctx_[c];
      if (has_link_key(c, cx, m.p, m.a)) return;
      if (m.kind == Message::Kind::Exist) add_exist(c, m.p, m.a, {}, {});
      else take_link(c, cx, Link{m.p, m.a, m.a}, false, x_side_rules());
      plain.kind = Message::Kind::Exist;
    }
    // Those that took c's facts run the rules of what c gains.
    if (w.takers.empty()) return;
    if (auto it = w.takers.find(c); it != w.takers.end())
      for (Cid x : it->second) w.forward.push_back({x, plain});
  };
  // Makes c after those of its superclasses at this home still to make
  // (they come from other threads in any order): c then finds them
  // finished and takes them.
  // A finished context that others may take is copied for them (the
  // context itself still changes as facts reach it). The copy's lists come
  // from malloc: the last holder may free it at any thread.
  auto publish = [&](Worker& w, Cid c) {
    if (par.facts[c].load(std::memory_order_relaxed) != nullptr || !finished(c) || !par.join(c)) return;
    auto* copy = new Context();
    copy->subs = ctx_[c]->subs;
    copy->succ = ctx_[c]->succ;
    par.facts[c].store(copy, std::memory_order_release);
    ++w.copies;
    par.leave(w, c);
  };
  // c is made: its home_parent's copy no longer waits for it (once: c may
  // be made ahead of its own turn, as a superclass).
  auto made = [&](Worker& w, Cid c) {
    if (!std::exchange(to_make[c], 0)) return;
    if (const Cid up = home_parent(c); up != kNone) par.leave(w, up);
  };
  // x took what d published: what d gained since goes to x, taken (d is
  // finished between two messages), and so does what reaches d from now
  // on. A link to a context here may have given d facts since, which x,
  // not yet among the target's predecessors, would miss: x makes such a
  // link anew.
  auto hand_over = [&](Worker& w, Cid d, Cid x) {
    const Context& now = *ctx_[d];
    const Context& then = *par.facts[d].load(std::memory_order_acquire);
    const bool taken = finished(d);
    const auto sub = taken ? Message::Kind::TakenSub : Message::Kind::Sub;
    const auto exist = taken ? Message::Kind::TakenExist : Message::Kind::Exist;
    for (const Cid y : now.subs)
      if (y != x && !then.subs.contains(y)) par.send(w, {sub, kNone, x, y});
    for (std::size_t i = then.succ.size(); i < now.succ.size(); ++i)
      if (const Link l = now.succ[i]; !l.self)
        par.send(w, {owns(l.target) ? Message::Kind::Exist : exist, l.p, x, l.filler});
    w.takers[d].push_back(x);
    par.leave(w, d);  // the taker's hold
  };
  auto make = [&](Worker& w, Cid c) {
    constexpr std::size_t kUp = 16;
    Cid up[kUp];
    std::size_t n = 0;
    for (Cid x = home_parent(c); x != kNone && n < kUp && owns(x) && to_make[x] && !ctx_[x]; x = home_parent(x))
      up[n++] = x;
    while (n-- > 0) {
      init_context(up[n]);
      drain(w);
      publish(w, up[n]);
      made(w, up[n]);
    }
    init_context(c);
    drain(w);
    publish(w, c);
    made(w, c);
  };
  auto deliver = [&](Worker& w, const Message& m) {
    const Cid c = m.c;
    if (m.kind == Message::Kind::Init) {
      make(w, c);
      w.made.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    init_context(c);
    switch (m.kind) {
      case Message::Kind::Init:
        break;
      case Message::Kind::Sub:
      case Message::Kind::Exist:
      case Message::Kind::TakenSub:
      case Message::Kind::TakenExist:
        arrive(w, c, m);
        while (!w.forward.empty()) {
          const auto [x, f] = w.forward.back();
          w.forward.pop_back();
          if (owns(x)) arrive(w, x, f);
          else par.send(w, {f.kind, f.p, x, f.a});
        }
        break;
      case Message::Kind::BackLink:
        process_back_link(c, m.p, m.a);
        break;
      case Message::Kind::TakenLink:
        ctx_[c]->pred.push_back({m.p, m.a});
        break;
      case Message::Kind::Reach:
        mark_reached(c, m.a, m.p);
        break;
      case Message::Kind::Taker:
        hand_over(w, c, m.a);
        break;
    }
    drain(w);
  };
  // Takes in what arrived (oldest chunk first); false when nothing had.
  auto take_mail = [&](Worker& w) {
    Chunk* list = w.inbox.exchange(nullptr, std::memory_order_acquire);
    if (list == nullptr) return false;
    Chunk* fifo = nullptr;
    std::int64_t n = 0;
    while (list != nullptr) {
      Chunk* next = list->next;
      list->next = fifo;
      fifo = list;
      list = next;
      ++n;
    }
    while (fifo != nullptr) {
      Chunk* next = fifo->next;
      for (std::uint32_t i = 0; i < fifo->size && !par.stopping(w); ++i) deliver(w, fifo->m[i]);
      par.recycle(w, fifo);
      fifo = next;
      if (par.sleepers.load(std::memory_order_relaxed) > 0) par.flush_all(w);
    }
    par.pending.fetch_sub(n, std::memory_order_seq_cst);
    return true;
  };

  auto run = [&](Worker& w) {
    tl_worker = &w;
    par_thread_ = static_cast<std::uint8_t>(w.id);
    // Blocks of the contexts to make, each context saturated as far as
    // this thread can before the next; mail between them. One at another
    // home is sent there.
    drain(w);
    const std::size_t n = pending_init_.size();
    for (std::size_t b = par.next_init.fetch_add(kInitBlock, std::memory_order_relaxed); b < n && !w.stopped;
         b = par.next_init.fetch_add(kInitBlock, std::memory_order_relaxed)) {
      for (std::size_t i = b; i < std::min(n, b + kInitBlock); ++i) {
        const Cid c = pending_init_[i];
        if (pass_through(c) != kNone) continue;
        if (const unsigned h = par.home_of(w, c); h == w.id) {
          make(w, c);
        } else {
          par.workers[h]->to_make.fetch_add(1, std::memory_order_relaxed);
          par.send(w, {Message::Kind::Init, kNone, c, kNone});
        }
        if (w.inbox.load(std::memory_order_relaxed) != nullptr) take_mail(w);
        if (par.sleepers.load(std::memory_order_relaxed) > 0) par.flush_all(w);
      }
    }
    for (;;) {
      // Cancelled: the work left and the chunks in flight stay as they
      // are (the chunks go with the run).
      if (w.stopped) break;
      if (take_mail(w)) continue;
      par.flush_all(w);
      if (take_mail(w)) continue;
      // Idle: this thread no longer counts as working.
      if (par.pending.fetch_sub(1, std::memory_order_seq_cst) == 1) {
        par.done.store(true, std::memory_order_seq_cst);
        for (auto& o : par.workers) par.wake(*o);
        break;
      }
      bool mail = false;
      for (unsigned spin = 0; spin < kSpins && !mail; ++spin) {
        if (par.done.load(std::memory_order_relaxed)) break;
        mail = w.inbox.load(std::memory_order_relaxed) != nullptr;
        if (!mail && spin % 64 == 63) std::this_thread::yield();
      }
      while (!mail && !par.done.load(std::memory_order_seq_cst)) {
        w.sleeping.store(true, std::memory_order_seq_cst);
        par.sleepers.fetch_add(1, std::memory_order_seq_cst);
        const std::uint32_t seen = w.signal.load(std::memory_order_seq_cst);
        mail = w.inbox.load(std::memory_order_seq_cst) != nullptr;
        if (!mail && !par.done.load(std::memory_order_seq_cst)) w.signal.wait(seen, std::memory_order_seq_cst);
        par.sleepers.fetch_sub(1, std::memory_order_seq_cst);
        w.sleeping.store(false, std::memory_order_seq_cst);
        mail = w.inbox.load(std::memory_order_seq_cst) != nullptr;
      }
      if (!mail) break;  // done
      // Mail is counted until taken: the count cannot have reached zero.
      par.pending.fetch_add(1, std::memory_order_seq_cst);
    }
    // What this thread alone used goes now, beside the others.
    w.takers = {};
    tl_worker = nullptr;
  };

  par.cancel = core::current_cancel();
  par.pending.store(par.threads, std::memory_order_seq_cst);
  par_home_ = par.home.get();
  par_ = &par;
  {
    for (unsigned i = 0; i < par.threads; ++i) arenas_.at(i);
    std::vector<std::jthread> pool;
    for (unsigned i = 1; i < par.threads; ++i)
      pool.emplace_back([&, i] {
        const ArenaScope scope(arenas_.at(i));
        run(*par.workers[i]);
      });
    run(*par.workers[0]);  // in the caller's scope, arena 0
  }
  par_ = nullptr;
  par_home_ = nullptr;
  copies_kept_ = 0;
  for (const auto& w : par.workers) {
    bulk_takes_ += w->takes;
    published_takes_ += w->published_takes;
    copies_kept_ += w->copies - w->freed;
  }
  // Every hold is let go by now: a copy left is one that was never let go
  // (or, cancelled, whose holders stopped).
  cancelled_ = par.cancelled.load(std::memory_order_relaxed);
  if (copies_kept_ > 0 || cancelled_)
    for (std::size_t c = 0; c < info_.size(); ++c) delete par.facts[c].load(std::memory_order_relaxed);
  pending_init_.clear();
}

}  // namespace kavrendil::el::detail
