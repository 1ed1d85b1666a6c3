#pragma once
// SipHash with configurable rounds. Content hashes of IRIs, axioms and
// expressions use SipHash-1-3 with both keys 0, so ids and orders derived
// from them are identical in every run.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavrendil::core {

// Incremental SipHash-c-d. Feed bytes with the write_* calls, then finish().
template <int C, int D>
class SipHasher {
 public:
  explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0);

  void write(const void* data, std::size_t len);
  void write_u8(std::uint8_t v) { write(&v, 1); }
  void write_u32_le(std::uint32_t v);
  void write_u64_le(std::uint64_t v);
  // UTF-8 bytes followed by one 0xFF byte (the text encoding of content hashes).
  void write_text(std::string_view text) {
    write(text.data(), text.size());
    write_u8(0xFF);
  }
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;   // pending bytes, little-endian
  std::size_t ntail_ = 0;    // number of pending bytes (0..7)
  std::uint64_t length_ = 0; // total bytes written
};

extern template class SipHasher<1, 3>;
extern template class SipHasher<2, 4>;

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

// One-shot SipHash-1-3.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, const void* data, std::size_t len);
// One-shot SipHash-1-3 with keys 0, 0.
std::uint64_t siphash13(std::string_view bytes);
// One-shot SipHash-2-4 (kept for checking the shared core against reference vectors).
std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, const void* data, std::size_t len);

}  // namespace kavrendil::core
