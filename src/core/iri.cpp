/*
 * Checks IRI texts, brings them to normal form, and stores each distinct one once in a pool. A
 * text is hashed, its hash leads to candidate positions, and a comparison of the full text settles
 * which one is meant. Ids are positions plus one, so the text list and the hash map have to change
 * together. Interning validates but does not normalise, so callers normalise first if "%23" and
 * "#" are to mean the same IRI.
 */
#include "core/iri.hpp"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "core/ontology.hpp"
#include "core/siphash.hpp"

namespace kavrendil::core {

namespace {
constexpr std::array<std::string_view, 5> kDefaultSchemes = {"http", "https", "urn", "file", "internal"};
constexpr std::array<std::string_view, 3> kDatatypeSchemes = {"http", "https", "urn"};

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}
}  // namespace

namespace {
// A first block small enough for the many small pools, later blocks as large
// as what is held so far (up to 1 MiB), so a pool holds few blocks.
constexpr std::size_t kFirstBlock = 256;
constexpr std::size_t kLargestBlock = std::size_t{1} << 20;
}  // namespace

IriTexts::IriTexts(const IriTexts& other) { *this = other; }

// The views point into the other object's blocks, so copying the vector alone would tie this
// object to foreign memory. The texts are packed into one block of a local copy and moved in at
// the end; an allocation that throws leaves the target as it was.
IriTexts& IriTexts::operator=(const IriTexts& other) {
  if (this == &other) return *this;
  IriTexts copy;
  std::size_t bytes = 0;
  for (std::string_view t : other) bytes += t.size();
  copy.reserve(other.size(), bytes);
  for (std::string_view t : other) copy.push_back(t);
  return *this = std::move(copy);
}

char* IriTexts::room(std::size_t len) {
  if (len > left_) {
    // With nothing held the block is 256 bytes, with 5000 held it is 5000, and a text above 1 MiB
    // gets a block of its own length. What was left of the previous block stays unused.
    const std::size_t size = std::max(len, std::clamp(held_, kFirstBlock, kLargestBlock));
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = blocks_.back().get();
    left_ = size;
    held_ += size;
  }
  char* at = free_;
  free_ += len;
  left_ -= len;
  return at;
}

void IriTexts::reserve(std::size_t n, std::size_t bytes) {
  views_.reserve(n);
  // With the default of 0 bytes this returns here, so only the view vector grows.
  if (bytes <= left_) return;
  blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
  free_ = blocks_.back().get();
  left_ = bytes;
  held_ += bytes;
}

void IriTexts::push_back(std::string_view text) {
  // An empty text takes no block space and keeps memcpy away from a view whose data pointer may be
  // null.
  if (text.empty()) {
    views_.emplace_back();
    return;
  }
  char* at = room(text.size());
  std::memcpy(at, text.data(), text.size());
  views_.emplace_back(at, text.size());
}

void IriTexts::truncate(std::size_t n) {
  // Only ever shrinks. The free pointer does not move back, so later texts are written after the
  // dropped bytes.
  if (n < views_.size()) views_.resize(n);
}

std::span<const std::string_view> default_iri_schemes() { return kDefaultSchemes; }
std::span<const std::string_view> datatype_iri_schemes() { return kDatatypeSchemes; }

// The order of the checks decides which message a text with several faults gets: a tab is reported
// as a control character, a space as whitespace.
CoreStatus validate_iri(std::string_view text, std::size_t max_len,
                        std::span<const std::string_view> allowed) {
  if (text.empty()) return std::unexpected(CoreError::invalid_iri("IRI must not be empty"));
  if (text.size() > max_len)
    return std::unexpected(
        CoreError::invalid_iri(fmt::format("IRI exceeds maximum length of {} bytes", max_len)));
  // Bytes of multi-byte UTF-8 sequences are all >= 0x80, so a byte test finds
  // exactly the characters below U+0020 and U+007F.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F)
      return std::unexpected(CoreError::invalid_iri(fmt::format("IRI contains control characters: {}", text)));
  }
  if (text.find(' ') != std::string_view::npos)
    return std::unexpected(CoreError::invalid_iri(fmt::format("IRI contains whitespace: {}", text)));
  for (unsigned char c : text) {
    if (is_excluded_iri_char(c))
      return std::unexpected(CoreError::invalid_iri(fmt::format("IRI contains '{}': {}", static_cast<char>(c), text)));
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos)
    return std::unexpected(CoreError::invalid_iri(fmt::format("IRI must be absolute (scheme:...): {}", text)));
  // Rejects ":x" and "http:", which have nothing before or after the first colon.
  if (colon == 0 || colon + 1 == text.size())
    return std::unexpected(CoreError::invalid_iri(fmt::format("invalid IRI scheme: {}", text)));
  const std::string_view scheme = text.substr(0, colon);
  for (char c : scheme) {
    if (!is_scheme_char(c))
      return std::unexpected(CoreError::invalid_iri(fmt::format("invalid IRI scheme: {}", text)));
  }
  for (std::string_view s : allowed) {
    // The comparison is case-sensitive, so "HTTP:x" passes the character test and is still refused
    // under the default list.
    if (s == scheme) return {};
  }
  return std::unexpected(CoreError::invalid_iri(
      fmt::format("IRI scheme '{}' is not allowed (allowed: {})", scheme, fmt::join(allowed, ", "))));
}

CoreStatus validate_iri_default(std::string_view text) {
  return validate_iri(text, kDefaultMaxIriLen, default_iri_schemes());
}

// The result points into either `iri` or `storage`, so both must outlive its use.
std::string_view normalized_iri_view(std::string_view iri, std::string& storage) {
  if (iri.find("%23") == std::string_view::npos) return iri;
  storage = normalize_iri(iri);
  return storage;
}

std::string normalize_iri(std::string_view text) {
  std::size_t pos = text.find("%23");
  if (pos == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (pos != std::string_view::npos) {
    out.append(text.substr(start, pos - start));
    out.push_back('#');
    // The search resumes behind the replaced bytes, so output is not scanned again: "a%2323"
    // becomes "a#23".
    start = pos + 3;
    pos = text.find("%23", start);
  }
  out.append(text.substr(start));
  return out;
}

std::uint64_t hash_iri(std::string_view text) {
  SipHasher13 h;
  h.write_text(text);
  return h.finish();
}

std::optional<std::uint32_t> find_iri(const IriPool& pool, std::string_view text) {
  if (pool.positions_by_hash.empty()) return std::nullopt;
  return find_iri_hashed(pool, text, hash_iri(text));
}

std::optional<std::uint32_t> find_iri_hashed(const IriPool& pool, std::string_view text, std::uint64_t hash) {
  auto it = pool.positions_by_hash.find(hash);
  if (it == pool.positions_by_hash.end()) return std::nullopt;
  for (std::uint32_t pos : it->second) {
    // Different texts can share a hash, so equality of the text decides.
    if (pool.texts[pos] == text) return pos;
  }
  return std::nullopt;
}

CoreResult<IriId> intern_iri(IriPool& pool, std::string_view text, std::size_t max_len) {
  return intern_iri_hashed(pool, text, hash_iri(text), max_len);
}

CoreResult<IriId> intern_iri_hashed(IriPool& pool, std::string_view text, std::uint64_t h, std::size_t max_len) {
  if (auto ok = validate_iri(text, max_len, default_iri_schemes()); !ok) return std::unexpected(ok.error());
  // One probe finds the hash's positions or makes their (empty) slot.
  auto [it, fresh] = pool.positions_by_hash.try_emplace(h);
  for (std::uint32_t pos : it->second) {
    if (pool.texts[pos] == text) return pos + 1;
  }
  // The last position accepted is 0xFFFFFFFE, whose id 0xFFFFFFFF still fits 32 bits. A slot made
  // by this call is removed again, so no hash is left with an empty list.
  if (pool.texts.size() >= kIriPoolCapacity) {
    if (fresh) pool.positions_by_hash.erase(it);
    return std::unexpected(CoreError::invalid_iri("IRI pool capacity exceeded"));
  }
  const auto n = static_cast<std::uint32_t>(pool.texts.size());
  pool.texts.emplace_back(text);
  it->second.push_back(n);
  return n + 1;
}

CoreResult<std::string_view> iri_text_in_pool(const IriPool& pool, IriId id) {
  // Id 0 is never given out, and it has to be caught before `id - 1` wraps.
  if (id == 0 || id > pool.texts.size())
    return std::unexpected(CoreError::invalid_iri(fmt::format("unknown IriId: {}", id)));
  return pool.texts[id - 1];
}

CoreResult<std::string_view> iri_text(const CoreOntology& ontology, IriId id) {
  return iri_text_in_pool(ontology.iri_pool(), id);
}

}  // namespace kavrendil::core
