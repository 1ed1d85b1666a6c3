/*
 * Hashes a byte stream by packing it into 64-bit little-endian words and mixing each into four
 * state words. Bytes that don't yet fill a word wait in the tail between writes, so the result
 * depends on the bytes and not on how they were split among calls. Finishing works on a copy of
 * the state, which leaves the hasher open to further writes.
 */
#include "core/siphash.hpp"

#include <bit>
#include <cstring>

namespace kavrendil::core {

namespace {
// b must stay within 1 to 63: at 0 the right shift would be by 64, which is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sipround(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
  v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
  v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
  v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
}
}  // namespace

template <int C, int D>
SipHasher<C, D>::SipHasher(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ull),
      v1_(k1 ^ 0x646f72616e646f6dull),
      v2_(k0 ^ 0x6c7967656e657261ull),
      v3_(k1 ^ 0x7465646279746573ull) {}

template <int C, int D>
void SipHasher<C, D>::compress(std::uint64_t m) {
  v3_ ^= m;
  for (int i = 0; i < C; ++i) sipround(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

template <int C, int D>
void SipHasher<C, D>::write(const void* data, std::size_t len) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Counted before the loops below use len up.
  length_ += len;
  // Fill the pending word first.
  while (len > 0 && ntail_ != 0) {
    // With 3 bytes pending, the next one lands in bits 24 to 31.
    tail_ |= static_cast<std::uint64_t>(*p++) << (8 * ntail_);
    --len;
    if (++ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  while (len >= 8) {
    std::uint64_t m = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&m, p, 8);
    } else {
      // Assembles the word by byte position, so big-endian hosts get the same hash.
      for (int i = 0; i < 8; ++i) m |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    }
    compress(m);
    p += 8;
    len -= 8;
  }
  // Bytes left here number at most 7 and find an empty tail, so they cannot complete a word.
  while (len > 0) {
    tail_ |= static_cast<std::uint64_t>(*p++) << (8 * ntail_);
    ++ntail_;
    --len;
  }
}

// The fixed-width writes put their bytes into the pending word directly (the
// same bytes, little-endian, as write() would take one by one): content
// hashes are mostly runs of ids.
template <int C, int D>
void SipHasher<C, D>::write_u32_le(std::uint32_t v) {
  length_ += 4;
  const std::uint64_t x = v;
  // With 4 bytes pending, v takes bits 32 to 63 and completes the word; with fewer, it only
  // extends the tail.
  if (ntail_ <= 4) {
    tail_ |= x << (8 * ntail_);
    ntail_ += 4;
    if (ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
    return;
  }
  // 5 to 7 bytes pending: the word completes, the rest starts the next.
  compress(tail_ | (x << (8 * ntail_)));
  // With 6 pending, the low 2 bytes of v completed the word; shifting by 16 keeps the other 2, and
  // 6 - 4 = 2 are pending.
  tail_ = x >> (8 * (8 - ntail_));
  ntail_ -= 4;
}

template <int C, int D>
void SipHasher<C, D>::write_u64_le(std::uint64_t v) {
  length_ += 8;
  // Handled apart because the right shift below would be by 64 with an empty tail.
  if (ntail_ == 0) {
    compress(v);
    return;
  }
  compress(tail_ | (v << (8 * ntail_)));
  // Eight bytes enter and eight leave, so ntail_ stays the same: with 3 pending, 5 bytes of v were
  // used and its top 3 remain.
  tail_ = v >> (64 - 8 * ntail_);
}

template <int C, int D>
std::uint64_t SipHasher<C, D>::finish() const {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // The top byte holds the length modulo 256, and a tail of at most 7 bytes never reaches it.
  // After 300 bytes it is 44, with 4 bytes pending.
  const std::uint64_t b = (length_ << 56) | tail_;
  v3 ^= b;
  for (int i = 0; i < C; ++i) sipround(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  for (int i = 0; i < D; ++i) sipround(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

// The template bodies live here and the header declares these instantiations extern, so another
// pair of round counts needs its own line.
template class SipHasher<1, 3>;
template class SipHasher<2, 4>;

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, const void* data, std::size_t len) {
  SipHasher13 h(k0, k1);
  h.write(data, len);
  return h.finish();
}

std::uint64_t siphash13(std::string_view bytes) { return siphash13(0, 0, bytes.data(), bytes.size()); }

std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, const void* data, std::size_t len) {
  SipHasher24 h(k0, k1);
  h.write(data, len);
  return h.finish();
}

}  // namespace kavrendil::core
