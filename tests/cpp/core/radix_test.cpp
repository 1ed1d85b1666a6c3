/*
 * Checks the radix sorts of id pairs by running the standard library's sorts on a copy of the same
 * random input and comparing whole vectors. The shape table at the end feeds every test, and fixed
 * seeds make a failure repeat exactly.
 */
#include "core/radix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace kavrendil::core {
namespace {

struct RadixCase {
  std::size_t size;
  std::uint32_t first_max;   // keys drawn from [0, max]: small ranges leave digits that skip their pass
  std::uint32_t second_max;
};

class RadixSortTest : public ::testing::TestWithParam<RadixCase> {};

// Both members come from one generator in a fixed order, since a braced list is evaluated left to
// right. A maximum of 0 makes all pairs equal.
std::vector<IdPair> random_pairs(const RadixCase& c, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::uint32_t> a(0, c.first_max), b(0, c.second_max);
  std::vector<IdPair> v(c.size);
  for (auto& p : v) p = {a(rng), b(rng)};
  return v;
}

TEST_P(RadixSortTest, SortsAndDropsRepeatsLikeAComparisonSort) {
  std::vector<IdPair> v = random_pairs(GetParam(), 7);
  std::vector<IdPair> want = v;
  std::sort(want.begin(), want.end());
  // std::unique drops only neighbouring repeats, so the sort must come first.
  want.erase(std::unique(want.begin(), want.end()), want.end());
  radix_sort_unique(v);
  EXPECT_EQ(v, want);
}

TEST_P(RadixSortTest, SortsByFirstKeepingTheOrderOfEqualKeys) {
  std::vector<IdPair> v = random_pairs(GetParam(), 11);
  // Two pairs with key 5 at positions 3 and 9 must come out as (5, 3), (5, 9); an unstable sort
  // would show here.
  for (std::uint32_t i = 0; i < v.size(); ++i) v[i].second = i;  // the original position
  std::vector<IdPair> want = v;
  std::stable_sort(want.begin(), want.end(), [](const IdPair& x, const IdPair& y) { return x.first < y.first; });
  std::vector<IdPair> scratch(v.size());
  radix_sort_by_first(v, scratch);
  EXPECT_EQ(v, want);
}

// Blocks are run last first: the result must not depend on their order.
TEST_P(RadixSortTest, SortsAndDropsRepeatsInBlocksRunInAnyOrder) {
  RadixCase c = GetParam();
  c.size *= 4;  // past the size that stays on one thread, for most shapes
  std::vector<IdPair> v = random_pairs(c, 13);
  std::vector<IdPair> want = v;
  std::sort(want.begin(), want.end());
  want.erase(std::unique(want.begin(), want.end()), want.end());
  std::size_t calls = 0;
  radix_sort_unique_on(v, [&](std::size_t n, std::size_t grain, auto&& fn) {
    ++calls;
    // The block count rounds up: n = 10 with grain 4 gives 3 blocks, run as [8, 10), [4, 8), [0,
    // 4).
    for (std::size_t b = (n + grain - 1) / grain; b-- > 0;) fn(b * grain, std::min(n, (b + 1) * grain), b, 0u);
  });
  EXPECT_EQ(v, want);
  // 20000 * 4 = 80000 pairs must reach the runner, while 5000 * 4 = 20000 must not.
  EXPECT_EQ(calls > 0, c.size > 32768) << c.size;
}

INSTANTIATE_TEST_SUITE_P(Shapes, RadixSortTest,
                         ::testing::Values(RadixCase{0, 10, 10}, RadixCase{100, 5, 5}, RadixCase{5000, 0, 0},
                                           RadixCase{5000, 40, 3}, RadixCase{20000, 200000, 200000},
                                           RadixCase{20000, 0xFFFFFFFFu, 0xFFFFFFFFu},
                                           RadixCase{20000, 0xFFFFFFFFu, 1}, RadixCase{20000, 255, 0x1FFFFu}, RadixCase{20000, 30000, 0xFFFFFFFFu}));

}  // namespace
}  // namespace kavrendil::core
