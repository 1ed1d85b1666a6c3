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
#include "el/engine.hpp"

namespace kavrendil::el::detail {

namespace {

struct Message {
  // TakenSub and TakenExist: a fact of a finished superclass's, taken (see
  // Engine::published); Taker: the context in `a` took those of `c`.
  enum class Kind : std::uint8_t { Init, Sub, Exist, BackLink, TakenLink, Reach, Taker, TakenSub, TakenExist };
  Kind kind;
  Pid p;
  Cid c;  // the context it is for
  Cid a;  // the subsumer, filler, source, or the context it was reached from
};
static_assert(sizeof(Message) == 16);

constexpr std::uint32_t kChunkSize = 255;  // messages per chunk (a chunk is 4 KiB)

struct Chunk {
  Chunk* next;
  std::uint32_t size;
  Message m[kChunkSize];
};

constexpr std::size_t kInitBlock = 32;  // contexts to make, taken at once
// A context below home_depth whose superclass's home has more than this
// many contexts sent to it still to make starts a subtree at the thread
// that asks (about 2 ms of work at 45,000 generated classes). Near the end
// of the contexts to hand out the bound shrinks to a quarter of each
// thread's share of what is left (not below kBacklogMin): a home behind
// then holds little more than the others still get, and the run does not
// end on it alone.
constexpr std::int64_t kBacklog = 1024, kBacklogMin = 64, kBacklogShare = 4;
constexpr unsigned kSentBits = 12;  // a table of recently sent facts per thread
constexpr unsigned kSpins = 2000;   // polls of the inbox before a thread sleeps
constexpr std::size_t kKeepChunks = 4;  // emptied chunks a thread keeps (twice this at most)

struct LocalItem {
  Cid x;
  Cid d;
};

// What a thread works with: its local work (one thread's queues, over its
// own contexts), one chunk being filled per destination, its inbox and
// wake-up word (written by other threads: on a line of their own).
struct alignas(64) Worker {
  unsigned id = 0;
  std::vector<LocalItem> todo;
  std::vector<QueuedLink> links;
  std::vector<Chunk*> out;    // per destination, null when none is open
  std::vector<Chunk*> spare;  // emptied chunks kept for sending
  std::vector<Cid> reach_todo;
  bool reach_draining = false;
  // The contexts that took the links of a context of this thread, some to
  // other threads' contexts (see Engine::send_taken_link): what it still
  // receives is theirs too.
  absl::flat_hash_map<Cid, absl::InlinedVector<Cid, 2>> takers;
  std::vector<std::pair<Cid, Message>> forward;
  std::size_t takes = 0;  // see Engine::bulk_takes
  std::size_t published_takes = 0;
  std::size_t copies = 0;  // published here
  std::size_t freed = 0;   // copies freed here (made at any thread)
  std::uint32_t steps = 0;  // rules run and messages taken, for polling the cancel token
  bool stopped = false;     // the run was cancelled, as this thread found
  // The subsumers this thread sent lately, by context (a slot keeps the
  // last pair that hashed to it): the same fact sent again would find it
  // known. Sent once, a fact reaches its context.
  std::unique_ptr<std::uint64_t[]> sent = std::make_unique<std::uint64_t[]>(std::size_t{1} << kSentBits);
  alignas(64) std::atomic<Chunk*> inbox{nullptr};
  // Contexts sent here to be made, and those made of them.
  std::atomic<std::int64_t> to_make{0};
  alignas(64) std::atomic<std::int64_t> made{0};
  std::atomic<std::uint32_t> signal{0};
  std::atomic<bool> sleeping{false};
};

thread_local Worker* tl_worker = nullptr;

}  // namespace

struct Engine::Parallel {
  unsigned threads = 1;
  std::vector<std::unique_ptr<Worker>> workers;
  // Working threads plus chunks sent and not yet taken: zero only when no
  // work is left anywhere.
  alignas(64) std::atomic<std::int64_t> pending{0};
  std::atomic<std::size_t> next_init{0};  // the next block of contexts to make
  std::size_t to_hand_out = 0;            // contexts to make, in blocks
  std::atomic<unsigned> sleepers{0};
  std::atomic<bool> done{false};
  // The caller's token, and whether a thread saw it set: every thread
  // then leaves its work as it is.
  std::optional<core::CancelToken> cancel;
  std::atomic<bool> cancelled{false};
  // Chunks (under pool_mutex): every one made, and the free ones.
  std::mutex pool_mutex;
  std::vector<std::unique_ptr<Chunk>> made;
  std::vector<Chunk*> free_chunks;

  // Each context's home thread, kNoHome until first asked for, and its
  // depth in the told hierarchy (stored before its home).
  std::unique_ptr<std::atomic<std::uint8_t>[]> home;
  std::unique_ptr<std::atomic<std::uint8_t>[]> depth;
  // What each context's home published of it when it finished there, for
  // the contexts whose home_parent it is (see Engine::published), owned by
  // the holders counted in `users`.
  std::unique_ptr<std::atomic<const Context*>[]> facts;
  // Per context: the contexts to make whose home_parent it is and that are
  // not made yet, plus the takes of its copy in flight (each held from the
  // taker's load until its home has handed over) and the publisher while it
  // publishes. Once zero it stays zero: the copy then goes, and none is
  // made again.
  std::vector<std::uint32_t> users;
  const Engine* engine = nullptr;
  unsigned home_depth = 0;
  bool by_hierarchy = true;  // else the first thread to ask is the home

  // Whether the run is cancelled, looked up every few hundred steps (the
  // shared line is read that seldom). The first thread to see the token
  // set ends the run for all, waking the sleepers.
  bool stopping(Worker& w) {
    constexpr std::uint32_t kPollMask = 255;
    if ((++w.steps & kPollMask) != 0 || w.stopped) return w.stopped;
    if (cancelled.load(std::memory_order_relaxed)) return w.stopped = true;
    if (!cancel || !cancel->is_set()) return false;
    cancelled.store(true, std::memory_order_seq_cst);
    done.store(true, std::memory_order_seq_cst);
    for (auto& o : workers) wake(*o);
    return w.stopped = true;
  }

  bool at_home(const Worker& w, Cid c) { return home_of(w, c) == w.id; }
  // One more holder of d's copy, unless it has none left (the copy is then
  // gone or never to be made).
  bool join(Cid d) {
    std::atomic_ref n(users[d]);
    for (std::uint32_t v = n.load(std::memory_order_relaxed); v != 0;)
      if (n.compare_exchange_weak(v, v + 1, std::memory_order_relaxed)) return true;
    return false;
  }
  // A holder lets d's copy go; the last one frees it.
  // No read follows the free: each read is a holder's, before its acq_rel
  // release here, and once the count is zero join admits no new holder.
  void leave(Worker& w, Cid d) {
    if (std::atomic_ref(users[d]).fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (const Context* copy = facts[d].exchange(nullptr, std::memory_order_acquire)) {
      delete copy;
      ++w.freed;
    }
  }
  std::uint8_t home_of(const Worker& w, Cid c) {
    const std::uint8_t h = home[c].load(std::memory_order_acquire);
    return h != kNoHome ? h : settle(w, c);
  }
  static std::uint64_t mix(Cid c) { return (std::uint64_t{c} + 1) * 0x9E3779B97F4A7C15ull >> 32; }
  std::int64_t backlog_bound() const {
    const std::size_t next = next_init.load(std::memory_order_relaxed);
    const auto left = static_cast<std::int64_t>(next < to_hand_out ? to_hand_out - next : 0);
    return std::clamp<std::int64_t>(left / (kBacklogShare * threads), kBacklogMin, kBacklog);
  }
  std::int64_t backlog(unsigned h) const {
    const Worker& o = *workers[h];
    return o.to_make.load(std::memory_order_relaxed) - o.made.load(std::memory_order_relaxed);
  }
  // c's home, and those of its superclasses on the way up to one that has
  // a home already (or to the top: the walk is bounded, and past the bound
  // a context counts as a top one). Near the top a hash spreads them; below,
  // a context shares its superclass's home unless that home is behind, and
  // then starts a subtree at the thread that asks. The first home stored
  // stays.
  std::uint8_t settle(const Worker& w, Cid c) {
    if (!by_hierarchy) {
      std::uint8_t was = kNoHome;
      return home[c].compare_exchange_strong(was, static_cast<std::uint8_t>(w.id), std::memory_order_acq_rel)
                 ? static_cast<std::uint8_t>(w.id)
                 : was;
    }
    constexpr std::size_t kWalk = 64;
    Cid path[kWalk];
    std::size_t n = 0;
    std::uint8_t h = kNoHome;
    unsigned d = 0;
    for (Cid x = c; n < kWalk;) {
      path[n++] = x;
      const Cid up = engine->home_parent(x);
      if (up == kNone) break;
      if ((h = home[up].load(std::memory_order_acquire)) != kNoHome) {
        d = depth[up].load(std::memory_order_relaxed) + 1u;
        break;
      }
      x = up;
    }
    while (n-- > 0) {
      const Cid x = path[n];
      if (h == kNoHome || d <= home_depth) h = static_cast<std::uint8_t>(mix(x) % threads);
      else if (h != w.id && backlog(h) > backlog_bound()) h = static_cast<std::uint8_t>(w.id);
      depth[x].store(static_cast<std::uint8_t>(std::min(d, 255u)), std::memory_order_relaxed);
      std::uint8_t was = kNoHome;
      if (!home[x].compare_exchange_strong(was, h, std::memory_order_acq_rel)) h = was;
      d = std::min(d, 254u) + 1;
    }
    return h;
  }

  Chunk* new_chunk(Worker& w) {
    Chunk* ch = nullptr;
    if (!w.spare.empty()) {
      ch = w.spare.back();
      w.spare.pop_back();
    } else {
      std::lock_guard guard(pool_mutex);
      if (!free_chunks.empty()) {
        ch = free_chunks.back();
        free_chunks.pop_back();
      } else {
        made.push_back(std::make_unique_for_overwrite<Chunk>());
        ch = made.back().get();
      }
    }
    ch->size = 0;
    return ch;
  }
  void recycle(Worker& w, Chunk* ch) {
    w.spare.push_back(ch);
    if (w.spare.size() < 2 * kKeepChunks) return;
    std::lock_guard guard(pool_mutex);
    free_chunks.insert(free_chunks.end(), w.spare.end() - kKeepChunks, w.spare.end());
    w.spare.resize(w.spare.size() - kKeepChunks);
  }

  void wake(Worker& w) {
    w.signal.fetch_add(1, std::memory_order_seq_cst);
    w.signal.notify_one();
  }
  void flush(Worker& w, unsigned to) {
    Chunk* ch = w.out[to];
    w.out[to] = nullptr;
    pending.fetch_add(1, std::memory_order_seq_cst);
    Worker& dest = *workers[to];
    Chunk* head = dest.inbox.load(std::memory_order_relaxed);
    do ch->next = head;
    while (!dest.inbox.compare_exchange_weak(head, ch, std::memory_order_seq_cst, std::memory_order_relaxed));
    if (dest.sleeping.load(std::memory_order_seq_cst)) wake(dest);
  }
  void flush_all(Worker& w) {
    for (unsigned to = 0; to < threads; ++to)
      if (w.out[to] != nullptr) flush(w, to);
  }
  void send(Worker& w, const Message& m) {
    const unsigned to = home[m.c].load(std::memory_order_acquire);
    Chunk*& ch = w.out[to];
    if (ch == nullptr) ch = new_chunk(w);
    ch->m[ch->size++] = m;
    if (ch->size == kChunkSize) flush(w, to);
  }
};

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

// The superclass whose home c shares: its first plain told one.
Cid Engine::home_parent(Cid c) const {
  auto plain = [&](Cid d) {
    const ConceptKind k = info_[d].kind;
    return k == ConceptKind::Entity || k == ConceptKind::Expr;
  };
  if (!plain(c)) return kNone;
  for (std::size_t i = 0, n = sup_count(c); i < n; ++i) {
    const Cid d = sup_at(c, i).to;
    if (d != c && d != top_ && d < info_.size() && plain(d)) return d;
  }
  return kNone;
}

bool Engine::is_remote(Cid x) const { return !par_->at_home(*tl_worker, x); }
bool Engine::owns(Cid c) const { return par_->home[c].load(std::memory_order_acquire) == tl_worker->id; }

void Engine::send_sub(Cid x, Cid d) {
  Worker& w = *tl_worker;
  // Concept ids stay below 2^31: with the 1 added no key is 0, an empty slot.
  const std::uint64_t key = (std::uint64_t{x} << 32 | d) + 1;
  std::uint64_t& slot = w.sent[(key * 0x9E3779B97F4A7C15ull) >> (64 - kSentBits)];
  if (slot == key) return;
  slot = key;
  par_->send(w, {Message::Kind::Sub, kNone, x, d});
}
void Engine::send_exist(Cid x, Pid p, Cid filler) { par_->send(*tl_worker, {Message::Kind::Exist, p, x, filler}); }
void Engine::send_back_link(Cid t, Pid p, Cid x) { par_->send(*tl_worker, {Message::Kind::BackLink, p, t, x}); }
void Engine::send_taken_link(Cid t, Pid p, Cid x) { par_->send(*tl_worker, {Message::Kind::TakenLink, p, t, x}); }
void Engine::note_taker(Cid d, Cid x) { tl_worker->takers[d].push_back(x); }
// A holder of the copy from here until d's home has handed over to the taker
// (the Taker message that take_links sends carries the hold).
const Context* Engine::published(Cid d) const {
  const Context* copy = par_->facts[d].load(std::memory_order_acquire);
  return copy != nullptr && par_->join(d) ? copy : nullptr;
}
void Engine::let_go_published(Cid d) const { par_->leave(*tl_worker, d); }
void Engine::send_taker(Cid d, Cid x) { par_->send(*tl_worker, {Message::Kind::Taker, kNone, d, x}); }
void Engine::count_parallel_take(bool published) {
  ++tl_worker->takes;
  tl_worker->published_takes += published ? 1 : 0;
}
void Engine::send_init(Cid c) { par_->send(*tl_worker, {Message::Kind::Init, kNone, c, kNone}); }
void Engine::send_reach(Cid c, Cid from, Pid p) { par_->send(*tl_worker, {Message::Kind::Reach, p, c, from}); }
std::vector<Cid>& Engine::reach_todo() { return par_ != nullptr ? tl_worker->reach_todo : reach_todo_; }
bool& Engine::reach_draining() { return par_ != nullptr ? tl_worker->reach_draining : reach_draining_; }
void Engine::queue_local_sub(Cid x, Cid d) { tl_worker->todo.push_back({x, d}); }
void Engine::queue_local_link(const QueuedLink& q) { tl_worker->links.push_back(q); }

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
