/*
 * Compares two SipHash variants with fixed expected values, then compares the incremental hasher
 * with the one-shot function on the same bytes. The second group has no constants of its own, so
 * it relies on the first to show that the one-shot results are right.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/siphash.hpp"

namespace kavrendil::core {
namespace {

// Reference key 00 01 .. 0f and messages 00 01 .. (n-1), as in the
// algorithm's published test vectors.
constexpr std::uint64_t kK0 = 0x0706050403020100ull;
// Each half of the key is read with its lowest byte first, so bytes 08 to 0f become
// 0x0f0e0d0c0b0a0908.
constexpr std::uint64_t kK1 = 0x0f0e0d0c0b0a0908ull;

std::vector<unsigned char> message(std::size_t n) {
  std::vector<unsigned char> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<unsigned char>(i);
  return m;
}

struct Vector {
  std::size_t len;
  std::uint64_t expected;
};

class SipHash24Reference : public testing::TestWithParam<Vector> {};
TEST_P(SipHash24Reference, MatchesPublishedVector) {
  auto m = message(GetParam().len);
  EXPECT_EQ(siphash24(kK0, kK1, m.data(), m.size()), GetParam().expected);
}
// Lengths 15 and 63 both leave 7 bytes after the last full eight-byte word, the longest possible
// tail; length 0 has no message bytes at all.
INSTANTIATE_TEST_SUITE_P(Vectors, SipHash24Reference,
                         testing::Values(Vector{0, 0x726fdb47dd0e0e31ull}, Vector{1, 0x74f839c593dc67fdull},
                                         Vector{2, 0x0d6c8009d9a94f5aull}, Vector{15, 0xa129ca6149be45e5ull},
                                         Vector{63, 0x958a324ceb064572ull}));

TEST(SipHash13, ReferenceKeyEmptyMessage) {
  // A null pointer has to be accepted when the length is 0.
  EXPECT_EQ(siphash13(kK0, kK1, nullptr, 0), 0xabac0158050fc4dcull);
}

struct TextVector {
  const char* text;
  std::uint64_t expected;
};
class SipHash13ZeroKeys : public testing::TestWithParam<TextVector> {};
// Values of an independent SipHash-1-3 (keys 0, 0) over the same bytes.
TEST_P(SipHash13ZeroKeys, Matches) { EXPECT_EQ(siphash13(GetParam().text), GetParam().expected); }
// Lengths 7, 8 and 9 lie around the eight-byte word boundary, and the 16-character text fills
// exactly two words.
INSTANTIATE_TEST_SUITE_P(Vectors, SipHash13ZeroKeys,
                         testing::Values(TextVector{"a", 0x407448d2b89b1813ull}, TextVector{"abc", 0xc03bc3a0042630f2ull},
                                         TextVector{"abcdefg", 0x6db12aae9070f506ull},
                                         TextVector{"abcdefgh", 0x3f7b849c0b8e35eaull},
                                         TextVector{"abcdefghi", 0xf89b34a3d11eb6e5ull},
                                         TextVector{"0123456789abcdef", 0x1d42b30f7e060c24ull},
                                         TextVector{"urn:x", 0x820ba3a6ee4b373aull}));

TEST(SipHash13, IncrementalEqualsOneShotAcrossSplits) {
  auto m = message(40);
  const std::uint64_t whole = siphash13(0, 0, m.data(), m.size());
  // The 40 bytes go in as [0, a), [a, b) and [b, 40). With a = 3 and b = 8 the pieces are 3, 5 and
  // 32 bytes long; a = 0 or b = a gives empty writes, which must change nothing.
  for (std::size_t a = 0; a <= m.size(); a += 3) {
    for (std::size_t b = a; b <= m.size(); b += 5) {
      SipHasher13 h;
      h.write(m.data(), a);
      h.write(m.data() + a, b - a);
      h.write(m.data() + b, m.size() - b);
      ASSERT_EQ(h.finish(), whole) << a << " " << b;
    }
  }
}

TEST(SipHash13, LittleEndianWriters) {
  SipHasher13 a;
  a.write_u32_le(0x04030201u);
  a.write_u64_le(0x0c0b0a0908070605ull);
  // The low byte goes first, so 0x04030201 is hashed as 1, 2, 3, 4 and the 64-bit value as 5 to
  // 12.
  const unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(a.finish(), siphash13(0, 0, bytes, sizeof bytes));
}

// The fixed-width writers at every offset of the pending word give the hash
// of the same bytes written one by one.
TEST(SipHash13, FixedWidthWritersAtEveryOffset) {
  // Between 0 and 7 single bytes go in first, so the wider writes start at each position within a
  // word.
  for (std::size_t lead = 0; lead < 8; ++lead) {
    for (int pattern = 0; pattern < 4; ++pattern) {
      SipHasher13 fast;
      std::vector<unsigned char> bytes;
      for (std::size_t i = 0; i < lead; ++i) {
        fast.write_u8(static_cast<std::uint8_t>(0xA0 + i));
        bytes.push_back(static_cast<unsigned char>(0xA0 + i));
      }
      for (int step = 0; step < 6; ++step) {
        // The product may exceed 64 bits; unsigned arithmetic wraps, which is well defined and
        // just gives varied bytes.
        const std::uint64_t v = 0xF1E2D3C4B5A69788ull * static_cast<std::uint64_t>(step + 1 + pattern);
        // Bit 0 of pattern sets the width of even steps and bit 1 that of odd steps: 0 writes only
        // 4 bytes at a time, 3 only 8, while 1 and 2 alternate.
        const bool wide = ((pattern >> (step % 2)) & 1) != 0;
        const int width = wide ? 8 : 4;
        if (wide) {
          fast.write_u64_le(v);
        } else {
          fast.write_u32_le(static_cast<std::uint32_t>(v));
        }
        // Appends the same value low byte first; for a narrow write these are the four bytes that
        // the cast kept.
        for (int i = 0; i < width; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
      }
      ASSERT_EQ(fast.finish(), siphash13(0, 0, bytes.data(), bytes.size())) << lead << " " << pattern;
    }
  }
}

}  // namespace
}  // namespace kavrendil::core
