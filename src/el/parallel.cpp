// Parallel saturation. Every context has an inbox; a context with mail is
// on the ready list once, and the thread that takes it is the only one
// working on it until its inbox is empty again (its "queued" flag, set and
// cleared under the inbox lock, makes it so). A thread changes only the
// context it holds: a fact about another context (a subsumer, a link to
// add, the news that something links to it) goes to that context's inbox.
// The rules of a link x -p-> t that read t's facts run in t's context when
// t takes in the back link, those that read x's facts in x's context; each
// side sees the other's later facts through its own lists (t's
// predecessors, x's successors), so every rule fires as on one thread and
// the saturation reaches the same fixpoint. The run ends when no context
// is queued.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "el/engine.hpp"

namespace kavrendil::el::detail {

namespace {

struct Message {
  enum class Kind : std::uint8_t { Init, Process, Sub, Exist, BackLink, Link };
  Kind kind;
  bool self = false;
  Pid p = kNone;
  Cid a = kNone;  // the subsumer, filler, source or link target
  Cid b = kNone;  // a link's filler
};

// Tiny critical sections (a push or a swap): a spin lock keeps the inbox to
// a byte of lock.
class SpinLock {
 public:
  void lock() {
    for (int spins = 0; flag_.test_and_set(std::memory_order_acquire); ++spins)
      if (spins >= 64) std::this_thread::yield();
  }
  void unlock() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_;
};

struct Inbox {
  SpinLock lock;
  bool queued = false;
  std::vector<Message> mail;
};

// The work of the context a thread holds, and the contexts this thread
// queued (taken next, while they are warm, unless an idle thread wants them).
struct Worker {
  Cid owner = kNone;
  std::vector<Cid> ready;
  std::vector<Cid> todo;
  std::vector<Link> links;
  std::vector<Message> mail;
};

thread_local Worker* tl_worker = nullptr;

}  // namespace

struct Engine::Parallel {
  std::unique_ptr<Inbox[]> inbox;
  std::size_t size = 0;
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<Cid> ready;           // shared (under mutex)
  std::atomic<std::size_t> queued{0};  // contexts with the queued flag
  std::atomic<unsigned> sleeping{0};
  bool done = false;

  void send(Cid c, const Message& m) {
    Inbox& box = inbox[c];
    box.lock.lock();
    box.mail.push_back(m);
    const bool first = !box.queued;
    box.queued = true;
    box.lock.unlock();
    if (!first) return;
    queued.fetch_add(1, std::memory_order_relaxed);
    tl_worker->ready.push_back(c);
  }
};

bool Engine::parallel_fits() const {
  if (threads <= 1 || record_traces || saturated_once_) return false;
  if (pending_init_.size() < parallel_min_contexts) return false;
  // Joined successors (ranges) are concepts made during the saturation:
  // the tables would grow under the other threads.
  for (const PropertyInfo& p : props_)
    if (!p.range_star.empty()) return false;
  // Individuals spread "never empty" marks across contexts as they go.
  for (const ConceptInfo& c : info_)
    if (c.kind == ConceptKind::Individual) return false;
  return true;
}

bool Engine::is_remote(Cid x) const { return tl_worker->owner != x; }

void Engine::send_sub(Cid x, Cid d) { par_->send(x, {Message::Kind::Sub, false, kNone, d}); }
void Engine::send_exist(Cid x, Pid p, Cid filler) { par_->send(x, {Message::Kind::Exist, false, p, filler}); }
void Engine::send_back_link(Cid t, Pid p, Cid x) { par_->send(t, {Message::Kind::BackLink, false, p, x}); }
void Engine::send_init(Cid c) { par_->send(c, {Message::Kind::Init}); }
void Engine::queue_local_sub(Cid, Cid d) { tl_worker->todo.push_back(d); }
void Engine::queue_local_link(Cid, const Link& link) { tl_worker->links.push_back(link); }

void Engine::process_back_link(Cid t, Pid p, Cid x) {
  ctx_[t]->pred.push_back({p, x});
  process_link_at_target(x, p, t, Link{p, t, t});
}

void Engine::saturate_parallel() {
  Parallel par;
  par.size = info_.size();
  par.inbox = std::make_unique<Inbox[]>(par.size);
  // The work left from before: contexts to make, subsumers and links to
  // process.
  auto post = [&](Cid c, const Message& m) {
    Inbox& box = par.inbox[c];
    box.mail.push_back(m);
    if (!box.queued) {
      box.queued = true;
      par.ready.push_back(c);
      par.queued.fetch_add(1, std::memory_order_relaxed);
    }
  };
  for (Cid c : pending_init_)
    if (pass_through(c) == kNone) post(c, {Message::Kind::Init});
  pending_init_.clear();
  for (const Item& it : todo_) post(it.x, {Message::Kind::Process, false, kNone, it.d});
  todo_.clear();
  for (const auto& [x, l] : link_todo_) post(x, {Message::Kind::Link, l.self != 0, l.p, l.target, l.filler});
  link_todo_.clear();
  if (par.ready.empty()) return;
  // Later contexts first off the stack: the ready list is taken from the back.
  std::reverse(par.ready.begin(), par.ready.end());

  auto hold = [&](Worker& w, Cid c) {
    w.owner = c;
    Inbox& box = par.inbox[c];
    for (;;) {
      box.lock.lock();
      if (box.mail.empty()) {
        box.queued = false;
        box.lock.unlock();
        break;
      }
      // The inbox keeps no buffer once read: most contexts get mail a few
      // times, and a kept buffer per context adds up.
      w.mail.swap(box.mail);
      box.lock.unlock();
      for (const Message& m : w.mail) {
        switch (m.kind) {
          case Message::Kind::Init:
            init_context(c);
            break;
          case Message::Kind::Process:
            w.todo.push_back(m.a);
            break;
          case Message::Kind::Sub:
            init_context(c);
            if (m.a != c && ctx_[c]->subs.insert(m.a).second) {
              ++nsubs_[c];
              w.todo.push_back(m.a);
            }
            break;
          case Message::Kind::Exist:
            init_context(c);
            add_exist(c, m.p, m.a, {}, {});
            break;
          case Message::Kind::BackLink:
            init_context(c);
            process_back_link(c, m.p, m.a);
            break;
          case Message::Kind::Link:
            w.links.push_back(Link{m.p, m.a, m.b, m.self});
            break;
        }
        // Links first, as on one thread.
        while (!w.links.empty() || !w.todo.empty()) {
          if (!w.links.empty()) {
            const Link l = w.links.back();
            w.links.pop_back();
            process_link(c, l);
          } else {
            const Cid d = w.todo.back();
            w.todo.pop_back();
            process_sub(c, d);
          }
        }
      }
      std::vector<Message>().swap(w.mail);
    }
    w.owner = kNone;
  };

  auto run = [&] {
    Worker w;
    tl_worker = &w;
    for (;;) {
      Cid c = kNone;
      if (!w.ready.empty()) {
        c = w.ready.back();
        w.ready.pop_back();
        // Idle threads get the older half of what this one queued.
        if (w.ready.size() > 1 && par.sleeping.load(std::memory_order_relaxed) > 0) {
          const std::size_t half = w.ready.size() / 2;
          {
            std::lock_guard guard(par.mutex);
            par.ready.insert(par.ready.end(), w.ready.begin(), w.ready.begin() + static_cast<std::ptrdiff_t>(half));
          }
          w.ready.erase(w.ready.begin(), w.ready.begin() + static_cast<std::ptrdiff_t>(half));
          par.wake.notify_all();
        }
      } else {
        std::unique_lock lock(par.mutex);
        while (par.ready.empty() && !par.done) {
          par.sleeping.fetch_add(1, std::memory_order_relaxed);
          par.wake.wait(lock);
          par.sleeping.fetch_sub(1, std::memory_order_relaxed);
        }
        if (par.ready.empty()) break;
        c = par.ready.back();
        par.ready.pop_back();
      }
      hold(w, c);
      if (par.queued.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard guard(par.mutex);
        par.done = true;
        par.wake.notify_all();
      }
    }
    tl_worker = nullptr;
  };

  par_ = &par;
  {
    std::vector<std::jthread> pool;
    const unsigned n = std::min<unsigned>(threads, 64);
    for (unsigned i = 1; i < n; ++i) pool.emplace_back(run);
    run();
  }
  par_ = nullptr;
}

}  // namespace kavrendil::el::detail
