#pragma once
// Independent work over a range of ids on several threads: the range is cut
// into blocks of `grain` ids, taken in turn by the threads (the calling one
// included), so uneven blocks balance out. Results kept per block and joined
// in block order do not depend on the number of threads.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace kavrendil::el::detail {

inline std::size_t block_count(std::size_t n, std::size_t grain) { return (n + grain - 1) / grain; }

// fn(begin, end, block, worker): worker < the threads used, for scratch
// space of its own.
template <class F>
void for_blocks(unsigned threads, std::size_t n, std::size_t grain, F&& fn) {
  const std::size_t blocks = block_count(n, grain);
  const unsigned used = static_cast<unsigned>(std::clamp<std::size_t>(std::min<std::size_t>(threads, blocks), 1, 64));
  std::atomic<std::size_t> next{0};
  auto work = [&](unsigned worker) {
    for (std::size_t b = next.fetch_add(1, std::memory_order_relaxed); b < blocks;
         b = next.fetch_add(1, std::memory_order_relaxed))
      fn(b * grain, std::min(n, (b + 1) * grain), b, worker);
  };
  if (used <= 1) {
    work(0);
    return;
  }
  std::vector<std::jthread> pool;
  pool.reserve(used - 1);
  for (unsigned i = 1; i < used; ++i) pool.emplace_back(work, i);
  work(0);
}

// The number of workers for_blocks uses for this range.
inline unsigned block_workers(unsigned threads, std::size_t n, std::size_t grain) {
  return static_cast<unsigned>(std::clamp<std::size_t>(std::min<std::size_t>(threads, block_count(n, grain)), 1, 64));
}

}  // namespace kavrendil::el::detail
