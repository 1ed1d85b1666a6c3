#pragma once
// For the parallel run's two sides: the messages, chunks and workers that
// carry facts between the threads, and the run's shared state. The engine's
// rules send through them (messages.cpp); the run itself (parallel.cpp)
// starts the threads and takes the messages in.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include "core/cancel.hpp"
#include "el/engine_internal.hpp"

namespace kavrendil::el::detail {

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

// The worker of the calling thread during a run.
inline thread_local Worker* tl_worker = nullptr;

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

}  // namespace kavrendil::el::detail
