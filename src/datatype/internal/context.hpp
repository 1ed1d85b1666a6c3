#pragma once
// The working state behind DatatypeContext: one ontology's datatype
// definitions, datatype codes and parsed literals, and the range evaluator.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/dl_store.hpp"
#include "core/ontology.hpp"
#include "datatype/datatype.hpp"
#include "datatype/internal/value.hpp"

namespace kavrendil::datatype {

// How deep the walks over nested data ranges and class expressions go: a
// deeper part is left out or answered unknown, never a stack overflow.
inline constexpr int kMaxDepth = 128;

// "%23" spelled out as "#".
std::string replace_hash(std::string_view s);

enum class FacetKind { Length, MinLength, MaxLength, Pattern, MinInclusive, MaxInclusive, MinExclusive, MaxExclusive, LangRange, Other };
FacetKind facet_kind(std::string_view iri);
// A bound facet's value read in the value space of the restricted datatype.
std::optional<detail::Value> bound_value(detail::Dt root, std::string_view text);

struct Ctx {
  explicit Ctx(const core::CoreOntology& o);

  const core::CoreOntology& ontology;
  const core::DlStore& store;
  absl::flat_hash_map<core::EntityId, core::DeId> definitions;
  mutable std::vector<std::uint8_t> dt_cache;  // 0xFF: not looked up yet
  // Parsed Literal nodes by DeId; entries never move once made (callers hold references).
  mutable std::vector<std::unique_ptr<detail::ParsedLiteral>> node_cache;

  std::optional<std::string> iri_of(core::EntityId e) const;
  detail::Dt dt_of(core::EntityId e) const;
  detail::ParsedLiteral parse(const LiteralValue& lit) const;
  // Parsed Literal node (the id must name a Literal node).
  const detail::ParsedLiteral& parse_node(core::DeId id) const;
  const core::DataExpr* node(core::DeId id) const;
  core::DeId resolve(core::DeId id) const;
  // The resolved id is a Datatype that still has a definition (a cycle).
  bool defined_cycle(core::DeId id) const;
  std::optional<core::EntityId> facet_root(core::DeId id) const;

  detail::Tri equal(const detail::ParsedLiteral& a, const LiteralValue& la, const detail::ParsedLiteral& b,
                    const LiteralValue& lb) const;
  std::string key(const detail::ParsedLiteral& p, const LiteralValue& lit) const;
  detail::Tri facet_holds(const detail::Value& v, const core::DataExpr::Facet& f, core::DeId facet_id) const;
  detail::Tri member(const detail::ParsedLiteral& p, const LiteralValue& lit, core::DeId id, int depth) const;
  detail::Tri member_value(const detail::Value& v, core::DeId id, int depth) const;

  // Upper bound of the number of values in every range, none equal to an
  // excluded literal (kUnboundedCount when not bounded or not counted).
  std::uint32_t count(std::span<const core::DeId> ranges, std::span<const LiteralValue> excluded) const;
  std::vector<LiteralValue> witnesses(std::span<const core::DeId> ranges, std::span<const LiteralValue> excluded,
                                      std::size_t limit) const;
  bool at_least(std::span<const core::DeId> ranges, std::uint64_t n) const;
  // The range's approximation is its value space exactly, so count() is
  // its true size (capped): built-in datatypes whose value space the
  // approximation models whole, and numeric bounds on the real line.
  bool counted_exactly(core::DeId id) const;
};

}  // namespace kavrendil::datatype
