#pragma once
// Radix sorts of pairs of 32-bit ids: linear in the number of pairs, where
// a comparison sort of the hundreds of thousands of edges of a large
// taxonomy is the longest step left on one thread after a parallel run.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kavrendil::core {

using IdPair = std::pair<std::uint32_t, std::uint32_t>;

namespace detail {

// Stable passes over the 8-bit digits of the chosen half of each pair
// (`second` when by_second), between `from` and `to`; a digit that is the
// same in every pair costs no pass. The sorted pairs end in `from`.
inline void radix_passes(std::span<IdPair>& from, std::span<IdPair>& to, bool by_second) {
  auto key = [by_second](const IdPair& p) { return by_second ? p.second : p.first; };
  std::array<std::array<std::uint32_t, 256>, 4> counts{};
  for (const IdPair& p : from) {
    const std::uint32_t k = key(p);
    for (int d = 0; d < 4; ++d) ++counts[d][(k >> (8 * d)) & 0xFF];
  }
  for (int d = 0; d < 4; ++d) {
    auto& c = counts[d];
    if (std::any_of(c.begin(), c.end(), [&](std::uint32_t x) { return x == from.size(); })) continue;
    std::uint32_t total = 0;
    for (auto& x : c) {
      const std::uint32_t here = x;
      x = total;
      total += here;
    }
    for (const IdPair& p : from) to[c[(key(p) >> (8 * d)) & 0xFF]++] = p;
    std::swap(from, to);
  }
}

}  // namespace detail

// Sorts pairs by `first` only, stably, with `scratch` (as long) for room.
inline void radix_sort_by_first(std::span<IdPair> items, std::span<IdPair> scratch) {
  if (items.size() < 256) {
    std::stable_sort(items.begin(), items.end(), [](const IdPair& x, const IdPair& y) { return x.first < y.first; });
    return;
  }
  std::span<IdPair> from = items, to = scratch;
  detail::radix_passes(from, to, false);
  if (from.data() != items.data()) std::copy(from.begin(), from.end(), items.begin());
}

// Sorts pairs in (first, second) order and drops repeats. Where the first
// ids are dense (a taxonomy's edges: about one per class) one counting pass
// over them places every pair, and each class's few pairs are sorted in
// place; else two radix sorts, by second then by first.
inline void radix_sort_unique(std::vector<IdPair>& items) {
  std::uint32_t top = 0;
  for (const IdPair& p : items) top = std::max(top, p.first);
  if (items.size() < 256) {
    std::sort(items.begin(), items.end());
  } else if (top / 4 < items.size()) {
    std::vector<std::uint32_t> start(std::size_t{top} + 2, 0);
    for (const IdPair& p : items) ++start[p.first + 1];
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<IdPair> placed(items.size());
    {
      std::vector<std::uint32_t> at(start.begin(), start.end() - 1);
      for (const IdPair& p : items) placed[at[p.first]++] = p;
    }
    for (std::size_t f = 0; f + 1 < start.size(); ++f) {
      IdPair* first = placed.data() + start[f];
      IdPair* last = placed.data() + start[f + 1];
      if (last - first < 16) {
        for (IdPair* i = first + 1; i < last; ++i)
          for (IdPair* j = i; j > first && j->second < (j - 1)->second; --j) std::swap(*j, *(j - 1));
      } else {
        std::sort(first, last);
      }
    }
    items.swap(placed);
  } else {
    std::vector<IdPair> scratch(items.size());
    std::span<IdPair> from = items, to = scratch;
    // By second, then stably by first.
    detail::radix_passes(from, to, true);
    detail::radix_passes(from, to, false);
    if (from.data() != items.data()) items.swap(scratch);
  }
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

// radix_sort_unique on several threads: `run(n, grain, fn)` calls
// fn(begin, end, block, worker) for every block of n items, side by side.
// Each block of pairs counts its pairs per bucket of near first ids, then
// places them, in order; each bucket is sorted alone, and the buckets are
// joined in order.
template <class Run>
void radix_sort_unique_on(std::vector<IdPair>& items, Run&& run) {
  // Blocks of at least kGrain pairs, at most kMaxBlocks of them: the
  // counts per block and bucket stay within one per pair.
  constexpr std::size_t kGrain = std::size_t{1} << 15, kMaxBlocks = 64, kBucketGrain = 256, kPerBucket = 64;
  const std::size_t n = items.size();
  const std::size_t grain = std::max(kGrain, (n + kMaxBlocks - 1) / kMaxBlocks), blocks = (n + grain - 1) / grain;
  if (blocks < 2) {
    radix_sort_unique(items);
    return;
  }
  std::vector<std::uint32_t> tops(blocks, 0);
  run(n, grain, [&](std::size_t lo, std::size_t hi, std::size_t b, unsigned) {
    std::uint32_t top = 0;
    for (std::size_t i = lo; i < hi; ++i) top = std::max(top, items[i].first);
    tops[b] = top;
  });
  const std::uint64_t top = *std::max_element(tops.begin(), tops.end());
  unsigned shift = 0;
  while ((top >> shift) + 1 > std::max<std::size_t>(1, n / kPerBucket)) ++shift;
  const std::size_t buckets = static_cast<std::size_t>(top >> shift) + 1;
  // at[b * buckets + k]: where block b's pairs of bucket k go.
  std::vector<std::uint32_t> at(blocks * buckets, 0);
  run(n, grain, [&](std::size_t lo, std::size_t hi, std::size_t b, unsigned) {
    std::uint32_t* mine = at.data() + b * buckets;
    for (std::size_t i = lo; i < hi; ++i) ++mine[items[i].first >> shift];
  });
  std::vector<std::uint32_t> start(buckets + 1);
  std::uint32_t total = 0;
  for (std::size_t k = 0; k < buckets; ++k) {
    start[k] = total;
    for (std::size_t b = 0; b < blocks; ++b) total += std::exchange(at[b * buckets + k], total);
  }
  start[buckets] = total;
  std::vector<IdPair> placed(n);
  run(n, grain, [&](std::size_t lo, std::size_t hi, std::size_t b, unsigned) {
    std::uint32_t* mine = at.data() + b * buckets;
    for (std::size_t i = lo; i < hi; ++i) placed[mine[items[i].first >> shift]++] = items[i];
  });
  std::vector<std::uint32_t> kept(buckets + 1, 0);
  run(buckets, kBucketGrain, [&](std::size_t lo, std::size_t hi, std::size_t, unsigned) {
    for (std::size_t k = lo; k < hi; ++k) {
      IdPair* first = placed.data() + start[k];
      std::sort(first, placed.data() + start[k + 1]);
      kept[k + 1] = static_cast<std::uint32_t>(std::unique(first, placed.data() + start[k + 1]) - first);
    }
  });
  for (std::size_t k = 0; k < buckets; ++k) kept[k + 1] += kept[k];
  items.resize(kept[buckets]);
  run(buckets, kBucketGrain, [&](std::size_t lo, std::size_t hi, std::size_t, unsigned) {
    for (std::size_t k = lo; k < hi; ++k)
      std::copy_n(placed.data() + start[k], kept[k + 1] - kept[k], items.data() + kept[k]);
  });
}

}  // namespace kavrendil::core
