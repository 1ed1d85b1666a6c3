#pragma once
// IRI pool (interning, lookup) and the IRI rules every text passes first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include "core/error.hpp"
#include "core/types.hpp"

namespace kavrendil::core {

class CoreOntology;

inline constexpr std::size_t kDefaultMaxIriLen = 8192;
// Largest number of texts a pool holds (largest IriId).
inline constexpr std::uint64_t kIriPoolCapacity = 0xFFFFFFFFull;

// "http", "https", "urn", "file", "internal"
std::span<const std::string_view> default_iri_schemes();
// "http", "https", "urn" (datatype IRIs of data assertions)
std::span<const std::string_view> datatype_iri_schemes();

// The texts of a pool, copied into blocks that never move: a view stays valid
// as long as the pool holds its text, and a pool of a million IRIs is freed
// in a few steps rather than one heap string per IRI.
class IriTexts {
 public:
  using value_type = std::string_view;
  using const_iterator = std::vector<std::string_view>::const_iterator;
  using iterator = const_iterator;

  IriTexts() = default;
  IriTexts(const IriTexts& other);
  IriTexts& operator=(const IriTexts& other);
  IriTexts(IriTexts&&) noexcept = default;
  IriTexts& operator=(IriTexts&&) noexcept = default;

  std::size_t size() const { return views_.size(); }
  bool empty() const { return views_.empty(); }
  std::string_view operator[](std::size_t p) const { return views_[p]; }
  const_iterator begin() const { return views_.begin(); }
  const_iterator end() const { return views_.end(); }
  // Room for `n` texts and, when given, for `bytes` bytes of them in one block.
  void reserve(std::size_t n, std::size_t bytes = 0);
  // Appends a copy of `text`.
  void push_back(std::string_view text);
  void emplace_back(std::string_view text) { push_back(text); }
  // Drops the texts from position `n` on; their bytes go with the pool.
  void truncate(std::size_t n);

  friend bool operator==(const IriTexts& a, const IriTexts& b) {
    return a.views_.size() == b.views_.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  char* room(std::size_t len);

  std::vector<std::string_view> views_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
  std::size_t held_ = 0;  // bytes in all blocks
};

struct IriPool {
  // Position p holds the text of IriId p + 1; no text twice.
  IriTexts texts;
  // hash_iri value -> positions with that hash, in interning order.
  absl::flat_hash_map<std::uint64_t, absl::InlinedVector<std::uint32_t, 1>> positions_by_hash;

  std::size_t size() const { return texts.size(); }
};

// Printable ASCII characters the IRI grammar leaves out of every part: they
// end or quote an IRI in the syntaxes that carry one.
constexpr bool is_excluded_iri_char(unsigned char c) {
  return c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' || c == '\\' || c == '^' || c == '`';
}

CoreStatus validate_iri(std::string_view text, std::size_t max_len,
                        std::span<const std::string_view> allowed_schemes);
// validate_iri with 8192 bytes and the default schemes.
CoreStatus validate_iri_default(std::string_view text);
// Every "%23" becomes "#" (single left-to-right pass).
std::string normalize_iri(std::string_view text);
// The IRI's normal form without a copy where it is its own (no "%23");
// `storage` holds the copy otherwise.
std::string_view normalized_iri_view(std::string_view iri, std::string& storage);
// SipHash-1-3 (keys 0,0) over the bytes followed by 0xFF.
std::uint64_t hash_iri(std::string_view text);

// Position of an equal text, or none. Neither validates nor normalises.
std::optional<std::uint32_t> find_iri(const IriPool& pool, std::string_view text);
// find_iri given the text's hash_iri value (spares hashing it twice).
std::optional<std::uint32_t> find_iri_hashed(const IriPool& pool, std::string_view text, std::uint64_t hash);
// Validates (max_len, default schemes), then returns the id of an equal text
// or appends it. Does not normalise. Leaves the pool unchanged on failure.
CoreResult<IriId> intern_iri(IriPool& pool, std::string_view text, std::size_t max_len);
// intern_iri given the text's hash_iri value.
CoreResult<IriId> intern_iri_hashed(IriPool& pool, std::string_view text, std::uint64_t hash, std::size_t max_len);
// Stored text of an id, or InvalidIri "unknown IriId: {}".
CoreResult<std::string_view> iri_text_in_pool(const IriPool& pool, IriId id);
CoreResult<std::string_view> iri_text(const CoreOntology& ontology, IriId id);

}  // namespace kavrendil::core
