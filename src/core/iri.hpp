#pragma once
// IRI pool (interning, lookup) and the IRI rules every text passes first.
#include <cstddef>
#include <cstdint>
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

struct IriPool {
  // Position p holds the text of IriId p + 1; no text twice.
  std::vector<std::string> texts;
  // hash_iri value -> positions with that hash, in interning order.
  absl::flat_hash_map<std::uint64_t, absl::InlinedVector<std::uint32_t, 1>> positions_by_hash;

  std::size_t size() const { return texts.size(); }
};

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

IriPool clone_iri_pool(const IriPool& pool);

}  // namespace kavrendil::core
