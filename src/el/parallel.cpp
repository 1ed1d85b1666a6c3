// Parallel saturation. Every context has an inbox; a context with mail is
// on a ready list once, and the thread that takes it is the only one
// working on it until its inbox is empty again. A thread changes only the
// context it holds: a fact about another context (a subsumer, a link to
// add, the news that something links to it) goes to that context's inbox.
// The rules of a link x -p-> t that read t's facts run in t's context when
// t takes in the back link, those that read x's facts in x's context; each
// side sees the other's later facts through its own lists (t's
// predecessors, x's successors), so every rule fires as on one thread and
// the saturation reaches the same fixpoint. The run ends when every thread
// is idle: a context with mail is always on some thread's list or held.
//
// Inboxes are lock-free stacks of message nodes; the nodes come from
// per-thread free lists (refilled in chunks from a shared pool), so sending
// a message takes no lock and no allocation.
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

struct Node {
  Message m;
  Node* next;
};

// An inbox's head: null when the context is idle; kHeld while it is queued
// or held with no mail waiting; else the last message sent, the chain ending
// in null (the sender that found it idle queued it) or kHeld.
Node* const kHeld = reinterpret_cast<Node*>(alignof(Node));

constexpr std::size_t kSlab = 4096;     // nodes allocated at once
constexpr std::size_t kChunk = 1024;    // nodes moved between a thread and the pool
constexpr std::size_t kKeep = 4 * kChunk;  // free nodes a thread keeps

// Free nodes: a chain and its length.
struct FreeNodes {
  Node* head = nullptr;
  std::size_t size = 0;
};

// What a thread works with: the context it holds, the contexts it queued
// (taken next, while they are warm, unless an idle thread wants them), its
// local work and its free message nodes. Aligned apart: each is written by
// its own thread only.
struct alignas(64) Worker {
  Cid owner = kNone;
  std::vector<Cid> ready;
  std::vector<Cid> todo;
  std::vector<Link> links;
  FreeNodes free;
};

thread_local Worker* tl_worker = nullptr;

}  // namespace

struct Engine::Parallel {
  std::unique_ptr<std::atomic<Node*>[]> inbox;
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<Cid> ready;            // shared (under mutex)
  std::atomic<unsigned> sleeping{0};  // threads waiting for work (written under mutex)
  unsigned threads = 1;
  bool done = false;
  // The node pool (under pool_mutex): slabs and chunks of free nodes.
  std::mutex pool_mutex;
  std::vector<std::unique_ptr<Node[]>> slabs;
  std::vector<FreeNodes> chunks;

  Node* alloc(Worker& w) {
    if (w.free.head == nullptr) refill(w);
    Node* n = w.free.head;
    w.free.head = n->next;
    --w.free.size;
    return n;
  }
  void refill(Worker& w) {
    std::lock_guard guard(pool_mutex);
    if (!chunks.empty()) {
      w.free = chunks.back();
      chunks.pop_back();
      return;
    }
    slabs.push_back(std::make_unique_for_overwrite<Node[]>(kSlab));
    Node* slab = slabs.back().get();
    for (std::size_t i = 0; i + 1 < kSlab; ++i) slab[i].next = &slab[i + 1];
    slab[kSlab - 1].next = nullptr;
    w.free = {slab, kSlab};
  }
  void release(Worker& w, Node* n) {
    n->next = w.free.head;
    w.free.head = n;
    if (++w.free.size < kKeep + kChunk) return;
    // Nodes flow from the threads that receive mail to those that send it.
    FreeNodes out{w.free.head, kChunk};
    Node* last = w.free.head;
    for (std::size_t i = 1; i < kChunk; ++i) last = last->next;
    w.free.head = last->next;
    w.free.size -= kChunk;
    last->next = nullptr;
    std::lock_guard guard(pool_mutex);
    chunks.push_back(out);
  }

  // Puts the message in c's inbox; true when c was idle (the caller queues
  // it).
  bool push(Worker& w, Cid c, const Message& m) {
    Node* n = alloc(w);
    n->m = m;
    Node* old = inbox[c].load(std::memory_order_relaxed);
    do n->next = old;
    while (!inbox[c].compare_exchange_weak(old, n, std::memory_order_acq_rel, std::memory_order_relaxed));
    return old == nullptr;
  }

  void send(Cid c, const Message& m) {
    Worker& w = *tl_worker;
    if (push(w, c, m)) w.ready.push_back(c);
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
  par.threads = std::clamp<unsigned>(threads, 1, 64);
  par.inbox = std::make_unique<std::atomic<Node*>[]>(info_.size());
  std::vector<Worker> workers(par.threads);
  // The work left from before: contexts to make, subsumers and links to
  // process.
  auto post = [&](Cid c, const Message& m) {
    if (par.push(workers[0], c, m)) par.ready.push_back(c);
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

  auto deliver = [&](Worker& w, Cid c, const Message& m) {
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
  };

  auto hold = [&](Worker& w, Cid c) {
    w.owner = c;
    std::atomic<Node*>& box = par.inbox[c];
    for (;;) {
      Node* list = box.exchange(kHeld, std::memory_order_acq_rel);
      if (list == kHeld) {
        Node* expected = kHeld;
        if (box.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) break;
        continue;
      }
      // The newest message is first: turned around, they are taken in the
      // order they were sent.
      Node* fifo = nullptr;
      while (list != nullptr && list != kHeld) {
        Node* next = list->next;
        list->next = fifo;
        fifo = list;
        list = next;
      }
      while (fifo != nullptr) {
        const Message m = fifo->m;
        Node* next = fifo->next;
        par.release(w, fifo);
        fifo = next;
        deliver(w, c, m);
      }
    }
    w.owner = kNone;
  };

  auto run = [&](Worker& w) {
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
          // Every other thread idle too: nothing is queued anywhere.
          if (par.sleeping.load(std::memory_order_relaxed) + 1 == par.threads) {
            par.done = true;
            par.wake.notify_all();
            break;
          }
          par.sleeping.fetch_add(1, std::memory_order_relaxed);
          par.wake.wait(lock);
          par.sleeping.fetch_sub(1, std::memory_order_relaxed);
        }
        if (par.ready.empty()) break;
        // A few at once: the first contexts are all on the shared list.
        const std::size_t take = std::clamp<std::size_t>(par.ready.size() / (2 * par.threads), 1, 64);
        w.ready.insert(w.ready.end(), par.ready.end() - static_cast<std::ptrdiff_t>(take), par.ready.end());
        par.ready.resize(par.ready.size() - take);
        lock.unlock();
        c = w.ready.back();
        w.ready.pop_back();
      }
      hold(w, c);
    }
    tl_worker = nullptr;
  };

  par_ = &par;
  {
    std::vector<std::jthread> pool;
    for (unsigned i = 1; i < par.threads; ++i) pool.emplace_back([&, i] { run(workers[i]); });
    run(workers[0]);
  }
  par_ = nullptr;
}

}  // namespace kavrendil::el::detail
