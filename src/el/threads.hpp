#pragma once
// Independent work over a range of ids on several threads: the range is cut
// into blocks of `grain` ids, taken in turn by the threads (the calling one
// included), so uneven blocks balance out. Results kept per block and joined
// in block order do not depend on the number of threads.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <unistd.h>

namespace kavrendil::el::detail {

// Leaves a trivial value made without one unset: a vector grown by resize()
// is then first written where it is filled, side by side, instead of
// cleared on one thread.
template <class T>
struct UnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <class U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... args) {
    std::construct_at(p, std::forward<A>(args)...);
  }
};
template <class T>
using UnsetVector = std::vector<T, UnsetAllocator<T>>;

inline std::size_t block_count(std::size_t n, std::size_t grain) { return (n + grain - 1) / grain; }

// The number of workers worth starting for this range.
inline unsigned block_workers(unsigned threads, std::size_t n, std::size_t grain) {
  return static_cast<unsigned>(std::clamp<std::size_t>(std::min<std::size_t>(threads, block_count(n, grain)), 1, 64));
}

// Workers started once for several passes over ranges (a pass
// starting threads of its own pays for them every time). A pass never waits
// for a worker that has not joined it yet: once the blocks are all taken, it
// closes, waits only for the workers busy in it, and a worker that wakes
// late finds it closed. Worker ids are fixed per thread (0 is the caller).
class BlockTeam {
 public:
  // The caller starts one worker; each worker i starts workers 2i and
  // 2i + 1 before it serves. A thread takes tens of microseconds or more to
  // start: the caller's first passes need not wait for them one after the
  // other (it works on them meanwhile, and the workers join as they come).
  explicit BlockTeam(unsigned workers)
      : size_(std::clamp(workers, 1u, 64u)), pool_(size_ - 1), unstarted_(size_ - 1) {
    start(1);
  }
  BlockTeam(const BlockTeam&) = delete;
  BlockTeam& operator=(const BlockTeam&) = delete;
  ~BlockTeam() { shut_down(); }

  // Ids of workers are below this.
  unsigned size() const { return size_; }

  // fn(begin, end, block, worker) for every block, worker < size() (scratch
  // space of its own); rethrows the
  // first exception a block threw once every busy worker has left.
  template <class F>
  void for_blocks(std::size_t n, std::size_t grain, F&& fn) {
    using Fn = std::remove_reference_t<F>;
    n_ = n;
    grain_ = grain;
    blocks_ = block_count(n, grain);
    next_.store(0, std::memory_order_relaxed);
    ctx_ = static_cast<void*>(&fn);
    call_ = [](void* ctx, std::size_t begin, std::size_t end, std::size_t b, unsigned w) {
      (*static_cast<Fn*>(ctx))(begin, end, b, w);
    };
    // Open a new pass: next generation, nobody in, not closed.
    const std::uint64_t open = ((state_.load(std::memory_order_relaxed) >> kGenShift) + 1) << kGenShift;
    if (size_ > 1 && blocks_ > 1) {
      state_.store(open, std::memory_order_release);
      state_.notify_all();
    } else {
      state_.store(open | kClosed, std::memory_order_release);
    }
    work(0);
    std::uint64_t s = state_.fetch_or(kClosed, std::memory_order_acq_rel) | kClosed;
    while ((s & kActiveMask) != 0) {
      wait_change(s);
      s = state_.load(std::memory_order_acquire);
    }
    if (error_) {
      std::exception_ptr e = std::exchange(error_, nullptr);
      std::rethrow_exception(e);
    }
  }

 private:
  static constexpr std::uint64_t kActiveMask = 0xffff;
  static constexpr std::uint64_t kClosed = 1u << 16;
  static constexpr unsigned kGenShift = 32;
  static constexpr std::uint64_t kGenStep = std::uint64_t{1} << kGenShift;
  // Some tens of microseconds of watching (a pause takes tens to a hundred
  // and more cycles, by processor).
  static constexpr int kSpins = 4096;

  // Starts worker i (which starts its own), or counts it and the workers
  // it would have started as never to come.
  void start(unsigned i) {
    if (i >= size_) return;
    try {
      pool_[i - 1] = std::jthread([this, i] {
        started();
        start(2 * i);
        start(2 * i + 1);
        serve(i);
      });
    } catch (...) {
      // Fewer threads than asked: the ones started (and the caller) do it all.
      for (unsigned lo = i, hi = i; lo < size_; lo = 2 * lo, hi = 2 * hi + 1)
        for (unsigned k = lo; k <= std::min(hi, size_ - 1); ++k) started();
    }
  }
  void started() {
    if (unstarted_.fetch_sub(1, std::memory_order_acq_rel) == 1) unstarted_.notify_all();
  }

  void shut_down() {
    // The workers write the pool until every thread started.
    for (unsigned left; (left = unstarted_.load(std::memory_order_acquire)) != 0;)
      unstarted_.wait(left, std::memory_order_acquire);
    stop_.store(true, std::memory_order_relaxed);
    state_.fetch_add(kGenStep, std::memory_order_release);
    state_.notify_all();
    pool_.clear();  // joins
  }

  // Passes often follow each other within microseconds, where waking a
  // sleeping thread takes tens of them: the state is watched a while
  // before sleeping on it.
  void wait_change(std::uint64_t seen) {
    for (int i = 0; i < kSpins; ++i) {
      if (state_.load(std::memory_order_acquire) != seen) return;
      pause();
    }
    state_.wait(seen, std::memory_order_acquire);
  }
  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  void work(unsigned worker) {
    for (std::size_t b = next_.fetch_add(1, std::memory_order_relaxed); b < blocks_;
         b = next_.fetch_add(1, std::memory_order_relaxed)) {
      try {
        call_(ctx_, b * grain_, std::min(n_, (b + 1) * grain_), b, worker);
      } catch (...) {
        std::lock_guard lock(error_mutex_);
        if (!error_) error_ = std::current_exception();
        next_.store(blocks_, std::memory_order_relaxed);
      }
    }
  }

  void serve(unsigned worker) {
    std::uint64_t done_gen = 0;  // the last pass this worker joined or saw closed
    for (;;) {
      std::uint64_t s = state_.load(std::memory_order_acquire);
      if (stop_.load(std::memory_order_relaxed)) return;
      const std::uint64_t gen = s >> kGenShift;
      if (gen == done_gen || (s & kClosed) != 0) {
        done_gen = (s & kClosed) != 0 ? gen : done_gen;
        wait_change(s);
        continue;
      }
      if (!state_.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
      done_gen = gen;
      work(worker);
      const std::uint64_t after = state_.fetch_sub(1, std::memory_order_acq_rel) - 1;
      if ((after & kClosed) != 0 && (after & kActiveMask) == 0) state_.notify_all();
    }
  }

  const unsigned size_;
  std::vector<std::jthread> pool_;  // worker i at i - 1 (unset where none started)
  std::atomic<unsigned> unstarted_;  // workers not started yet (nor failed to)
  std::atomic<std::uint64_t> state_{0};
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> next_{0};
  std::size_t n_ = 0, grain_ = 1, blocks_ = 0;
  void* ctx_ = nullptr;
  void (*call_)(void*, std::size_t, std::size_t, std::size_t, unsigned) = nullptr;
  std::mutex error_mutex_;
  std::exception_ptr error_;
};

// fn(begin, end, block, worker) for every block of n: on the team when one
// is given and there are several blocks, else here, block by block.
template <class F>
void for_blocks_on(BlockTeam* team, std::size_t n, std::size_t grain, F&& fn) {
  const std::size_t blocks = block_count(n, grain);
  if (team != nullptr && blocks > 1) {
    team->for_blocks(n, grain, fn);
    return;
  }
  for (std::size_t b = 0; b < blocks; ++b) fn(b * grain, std::min(n, (b + 1) * grain), b, 0u);
}

// A team kept from one step for a later one (the loading's, for the
// taxonomy): taken whole by one caller, so that two never share it. A copy
// starts without one; a forked child neither uses nor joins the threads of
// its parent's team (they are not in it: the team is let go unjoined).
class KeptTeam {
 public:
  KeptTeam() = default;
  KeptTeam(const KeptTeam&) noexcept {}
  KeptTeam& operator=(const KeptTeam&) noexcept { return *this; }
  ~KeptTeam() { take(); }

  // A team of one thread is not worth keeping.
  void keep(std::unique_ptr<BlockTeam> team) {
    take();
    if (!team || team->size() < 2) return;
    pid_ = getpid();
    team_.store(team.release(), std::memory_order_release);
  }
  // The team, or null when none is kept (or taken already).
  std::unique_ptr<BlockTeam> take() {
    BlockTeam* team = team_.exchange(nullptr, std::memory_order_acq_rel);
    if (team != nullptr && pid_ != getpid()) return nullptr;
    return std::unique_ptr<BlockTeam>(team);
  }

 private:
  std::atomic<BlockTeam*> team_{nullptr};
  pid_t pid_ = 0;
};

}  // namespace kavrendil::el::detail
