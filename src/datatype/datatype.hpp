#pragma once
// Literal values of the OWL 2 datatype map: datatype membership, exact
// numeric values, literal equality and canonical keys, data-range membership
// with facets, witnesses and value counts.
//
// Soundness contract: every yes/no answer follows the value semantics of the
// datatype map (integers of any size, exact decimals and rationals, float and
// double as their own value spaces, dateTime on the time line). Where a
// question cannot be decided (an unknown datatype or facet, a cycle of
// datatype definitions, a value too large to count), the three-valued
// functions answer Unknown and the counts answer kUnboundedCount, so that no
// caller ever rejects on a guess.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dl_store.hpp"
#include "core/ontology.hpp"
#include "core/types.hpp"

namespace kavrendil::datatype {

// A literal: lexical form as written and its datatype entity. Language-tagged
// literals carry "text@tag" with datatype rdf:langString (as loading maps them).
struct LiteralValue {
  std::string lexical;
  core::EntityId datatype = 0;
  bool operator==(const LiteralValue&) const = default;
};

LiteralValue literal_value_of(const core::DataExpr::Literal& literal);

// Three-valued answer of a membership or equality question.
enum class Membership : std::uint8_t { No = 0, Yes = 1, Unknown = 2 };

// Value counts: a finite count, or this marker for "unbounded or not counted".
inline constexpr std::uint32_t kUnboundedCount = 0xFFFFFFFFu;

// Ordering of two values: comparable flag and -1 / 0 / 1 when comparable.
struct Ordering {
  bool comparable = false;
  int order = 0;
  bool operator==(const Ordering&) const = default;
};

// ---------------------------------------------------------------- numbers

// Exact comparison of two numeric lexical forms (integers of any size,
// decimals, exponents, p/q fractions, INF); NaN and unreadable texts are not
// comparable.
Ordering compare_numeric(std::string_view a, std::string_view b);

// ---------------------------------------------------------------- datatypes

// True when the IRI is one of the datatypes this system knows the value space of.
bool is_supported_datatype(std::string_view iri);
// Integer text (any size) within the bounds of an integer datatype IRI.
bool integer_fits_datatype(std::string_view iri, std::string_view integer_text);
bool integer_fits_datatype(std::string_view iri, std::int64_t v);
// Is the literal's value a member of the target datatype's value space?
Membership literal_datatype_membership(const core::CoreOntology& ontology, const LiteralValue& literal,
                                       core::EntityId target);
// The literal is ill-typed: its lexical form is certainly not in the lexical
// space of its (supported) datatype. Such a literal denotes no value.
bool literal_is_ill_typed(const core::CoreOntology& ontology, const LiteralValue& literal);

// ---------------------------------------------------------------- equality

// Do two literals denote the same data value? Unknown when either datatype
// is unsupported and the literals are not identical.
Membership literal_equality(const core::CoreOntology& ontology, const LiteralValue& a, const LiteralValue& b);
// Key text of the literal's value: equal keys exactly when equal values
// (for supported datatypes; others key on datatype and lexical form).
std::string canonical_literal_key(const core::CoreOntology& ontology, const LiteralValue& literal);
// The same key for each literal node of the store from `from` on (empty
// for other nodes), by position past `from`: one parse context for all.
std::vector<std::string> literal_value_keys(const core::CoreOntology& ontology, std::size_t from);
// Canonical text of an XML literal (white space, attribute order, empty
// elements); keeps one space between an element name and its attributes.
std::string canonical_literal(std::string_view text);
std::string unescape_literal(std::string_view text);

// Length of a lexical form in the units of the length facets: octets for
// xsd:hexBinary and xsd:base64Binary, characters otherwise; 2^64 - 1 when the
// form is not a value of its binary datatype.
std::uint64_t literal_length(std::string_view lexical, std::optional<std::string_view> datatype_iri);

// ---------------------------------------------------------------- dateTime

// XSD order of two dateTime lexical forms with their zones applied; a value
// without zone is compared under every zone (-14:00..+14:00) and is not
// comparable when the answer depends on the zone.
Ordering compare_datetime(std::string_view a, std::string_view b);

// ---------------------------------------------------------------- patterns

// XSD regular expression (whole-string semantics) translated to RE2 syntax;
// none when the pattern is malformed or uses a construct not translated.
std::optional<std::string> xsd_pattern_to_re2(std::string_view pattern);
// Whole-string XSD pattern match, linear time. Unknown for untranslatable patterns.
Membership pattern_membership(std::string_view text, std::string_view pattern);
bool pattern_matches(std::string_view text, std::string_view pattern);
// A few sample texts for a pattern (candidate generator only; callers test).
std::vector<std::string> pattern_candidates(std::string_view pattern);

// ---------------------------------------------------------------- data ranges

// Reusable reading of one ontology's data ranges: datatype definitions,
// datatype IRIs and parsed literal values are computed once. Build it once
// per pass (or per tableau run) instead of calling the free functions in a
// loop. It holds a reference to the ontology, which must outlive it, and
// caches as it answers: use one context from one thread at a time.
class DatatypeContext {
 public:
  explicit DatatypeContext(const core::CoreOntology& ontology);
  ~DatatypeContext();
  DatatypeContext(const DatatypeContext&) = delete;
  DatatypeContext& operator=(const DatatypeContext&) = delete;

  Membership membership(const LiteralValue& literal, core::DeId range) const;
  Membership equality(const LiteralValue& a, const LiteralValue& b) const;
  std::string key(const LiteralValue& literal) const;
  bool ill_typed(const LiteralValue& literal) const;
  // Number of distinct values lying in every range and equal to none of the
  // excluded literals: never below the true number; exact where the
  // intersection is finite and countable; kUnboundedCount otherwise.
  std::uint32_t count(std::span<const core::DeId> ranges, std::span<const LiteralValue> excluded = {}) const;
  // True only when the ranges certainly share at least n distinct values
  // (false also where that is not known). Decided by counting, never by
  // listing n values: a large n costs what a small one does.
  bool at_least(std::span<const core::DeId> ranges, std::uint64_t n) const;
  // Up to `limit` distinct literals certainly in every range and different
  // from every excluded literal (possibly fewer than exist).
  std::vector<LiteralValue> witnesses(std::span<const core::DeId> ranges, std::span<const LiteralValue> excluded,
                                      std::size_t limit) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};


Membership literal_range_membership(const LiteralValue& literal, const core::CoreOntology& ontology,
                                    core::DeId range);
// Two-valued: Unknown counts as false.
bool literal_in_data_range(const LiteralValue& literal, const core::CoreOntology& ontology, core::DeId range);

// Sample members of a range (each certainly a member), at most 64.
std::vector<LiteralValue> data_range_witnesses(const core::CoreOntology& ontology, core::DeId range);
// Distinct values of a range: exact when finite and countable, else kUnboundedCount.
std::uint32_t data_range_value_count(const core::CoreOntology& ontology, core::DeId range);
// False only when the range certainly has no value.
bool data_range_non_empty(const core::CoreOntology& ontology, core::DeId range);
// Distinct values in every range, none equal to an excluded literal (upper
// bound as for DatatypeContext::count); no range gives kUnboundedCount.
std::uint32_t range_candidate_count(const core::CoreOntology& ontology, std::span<const core::DeId> ranges,
                                    std::span<const LiteralValue> excluded);
// Float (single) or double values v with low <= v <= high (-0 and +0 are
// two values); kUnboundedCount when that many or more, 0 for a NaN bound.
std::uint32_t float_value_count(double low, double high, bool single);
// dateTime values between two inclusive bound texts: 1 for a range pinned
// to one instant, 0 for an empty range, kUnboundedCount for any wider one
// (and for unreadable bounds).
std::uint32_t date_time_value_count(std::string_view low, std::string_view high);

}  // namespace kavrendil::datatype
