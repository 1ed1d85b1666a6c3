// Public entry points over data ranges and literals: membership, equality,
// keys and value counts, each answered by a Ctx (context.cpp, count.cpp).
#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "core/entity.hpp"
#include "core/iri.hpp"
#include "datatype/datatype.hpp"
#include "datatype/internal/context.hpp"

namespace kavrendil::datatype {

using core::DataExpr;
using core::DeId;
using core::EntityId;
using detail::Cmp;
using detail::Dt;
using detail::Exact;
using detail::ParsedLiteral;
using detail::ParseStatus;
using detail::Space;
using detail::Tri;
using detail::Value;

namespace {

// The cast carries the number across unchanged, so Tri and Membership must give the same
// underlying value to yes, no and unknown; reordering either enum alone would silently change
// answers.
Membership to_m(Tri t) { return static_cast<Membership>(t); }

}  // namespace

// ------------------------------------------------------------ public wrappers

struct DatatypeContext::Impl {
  // One Ctx serves every call on a DatatypeContext, while the free functions below build a new one
  // per call.
  explicit Impl(const core::CoreOntology& o) : ctx(o) {}
  Ctx ctx;
};

DatatypeContext::DatatypeContext(const core::CoreOntology& ontology) : impl_(std::make_unique<Impl>(ontology)) {}
// Defaulted here rather than in the class, because unique_ptr can only delete Impl where its
// definition is visible.
DatatypeContext::~DatatypeContext() = default;
Membership DatatypeContext::membership(const LiteralValue& literal, DeId range) const {
  // The parsed form and the original literal travel together, because member takes both; equal and
  // key follow the same pattern.
  return to_m(impl_->ctx.member(impl_->ctx.parse(literal), literal, range, 0));
}

Membership DatatypeContext::equality(const LiteralValue& a, const LiteralValue& b) const {
  return to_m(impl_->ctx.equal(impl_->ctx.parse(a), a, impl_->ctx.parse(b), b));
}

std::string DatatypeContext::key(const LiteralValue& literal) const {
  return impl_->ctx.key(impl_->ctx.parse(literal), literal);
}

// False covers more than well-formed literals: a form that parses as Unsupported is not called
// ill-typed either.
bool DatatypeContext::ill_typed(const LiteralValue& literal) const {
  return impl_->ctx.parse(literal).status == ParseStatus::IllTyped;
}

// An empty list of ranges is handed to Ctx as it is, whereas range_candidate_count answers that
// case itself.
std::uint32_t DatatypeContext::count(std::span<const DeId> ranges, std::span<const LiteralValue> excluded) const {
  return impl_->ctx.count(ranges, excluded);
}

bool DatatypeContext::at_least(std::span<const DeId> ranges, std::uint64_t n) const {
  return impl_->ctx.at_least(ranges, n);
}

std::vector<LiteralValue> DatatypeContext::witnesses(std::span<const DeId> ranges,
                                                     std::span<const LiteralValue> excluded,
                                                     std::size_t limit) const {
  return impl_->ctx.witnesses(ranges, excluded, limit);
}

LiteralValue literal_value_of(const DataExpr::Literal& literal) { return {literal.lexical, literal.datatype}; }

bool is_supported_datatype(std::string_view iri) {
  Dt d = detail::dt_of_iri(iri);
  // XsdReal has its own entry in the IRI table, but parse_literal reads none of its literals, so
  // it is reported as unsupported along with IRIs that are not in the table.
  return d != Dt::Unknown && d != Dt::XsdReal;
}

bool integer_fits_datatype(std::string_view iri, std::string_view integer_text) {
  Dt d = detail::dt_of_iri(iri);
  // Non-integer datatypes end here, so even xsd:decimal gives false for "5".
  if (!detail::dt_is_integer_family(d)) return false;
  auto e = detail::parse_integer_lexical(integer_text);
  if (!e) return false;
  // Only space and num are filled in, since value_in_dt reads nothing else for the integer family.
  // With "300" and xsd:byte, the upper bound 127 makes the answer No.
  Value v;
  v.space = Space::Real;
  v.num = std::move(*e);
  return detail::value_in_dt(v, d) == Tri::Yes;
}

bool integer_fits_datatype(std::string_view iri, std::int64_t v) {
  // Going through decimal text keeps a single bounds check for both overloads, and the full int64
  // range can be written that way.
  return integer_fits_datatype(iri, fmt::format("{}", v));
}

Membership literal_datatype_membership(const core::CoreOntology& ontology, const LiteralValue& literal,
                                       EntityId target) {
  Ctx ctx(ontology);
  // The literal's own datatype is accepted before parsing, so the lexical form plays no part in
  // this answer.
  if (literal.datatype == target) return Membership::Yes;
  auto p = ctx.parse(literal);
  Dt dt = ctx.dt_of(target);
  if (dt == Dt::Literal) return Membership::Yes;
  // An ill-typed or unsupported literal has no value to test, so the result is Unknown rather than
  // No. The rdfs:Literal case above must come first, as it holds whatever the parse status.
  if (p.status != ParseStatus::Ok) return Membership::Unknown;
  return to_m(detail::value_in_dt(p.value, dt));
}

bool literal_is_ill_typed(const core::CoreOntology& ontology, const LiteralValue& literal) {
  return Ctx(ontology).parse(literal).status == ParseStatus::IllTyped;
}

Membership literal_equality(const core::CoreOntology& ontology, const LiteralValue& a, const LiteralValue& b) {
  Ctx ctx(ontology);
  return to_m(ctx.equal(ctx.parse(a), a, ctx.parse(b), b));
}

// Binary literals are measured in octets after decoding, all others in code points of the lexical
// form: "0FB7" has length 2 as xsd:hexBinary but 4 as a string. Binary text that does not decode
// yields the largest uint64 instead of a length.
std::uint64_t literal_length(std::string_view lexical, std::optional<std::string_view> datatype_iri) {
  Dt dt = datatype_iri ? detail::dt_of_iri(replace_hash(*datatype_iri)) : Dt::Unknown;
  if (dt == Dt::HexBinary || dt == Dt::Base64Binary) {
    auto p = detail::parse_literal(dt, lexical, "");
    if (p.status != ParseStatus::Ok) return std::numeric_limits<std::uint64_t>::max();
    // Dereferenced without a check because a successful binary parse lands in Space::Binary, for
    // which value_length has a result.
    return *detail::value_length(p.value);
  }
  return detail::utf8_length(lexical);
}

std::string canonical_literal_key(const core::CoreOntology& ontology, const LiteralValue& literal) {
  Ctx ctx(ontology);
  return ctx.key(ctx.parse(literal), literal);
}

// Entry i of the result belongs to expression from + i. Expressions that are not literals keep an
// empty string, so positions stay aligned with the store.
std::vector<std::string> literal_value_keys(const core::CoreOntology& ontology, std::size_t from) {
  Ctx ctx(ontology);
  const auto& exprs = ontology.dl_store().data_exprs;
  // The min stops the unsigned subtraction from wrapping: with 10 expressions, from = 7 gives 3
  // entries and from = 12 gives none.
  std::vector<std::string> out(exprs.size() - std::min(from, exprs.size()));
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (const auto* lit = exprs[from + i].get_if<DataExpr::Literal>()) {
      const LiteralValue value = literal_value_of(*lit);
      out[i] = ctx.key(ctx.parse(value), value);
    }
  }
  return out;
}

Membership literal_range_membership(const LiteralValue& literal, const core::CoreOntology& ontology, DeId range) {
  Ctx ctx(ontology);
  return to_m(ctx.member(ctx.parse(literal), literal, range, 0));
}

bool literal_in_data_range(const LiteralValue& literal, const core::CoreOntology& ontology, DeId range) {
  // Unknown collapses to false here; callers that must tell it from No need
  // literal_range_membership.
  return literal_range_membership(literal, ontology, range) == Membership::Yes;
}

std::vector<LiteralValue> data_range_witnesses(const core::CoreOntology& ontology, DeId range) {
  DeId r[1] = {range};
  return Ctx(ontology).witnesses(r, {}, 64);
}

std::uint32_t data_range_value_count(const core::CoreOntology& ontology, DeId range) {
  DeId r[1] = {range};
  return Ctx(ontology).count(r, {});
}

bool data_range_non_empty(const core::CoreOntology& ontology, DeId range) {
  return data_range_value_count(ontology, range) != 0;
}

std::uint32_t range_candidate_count(const core::CoreOntology& ontology, std::span<const DeId> ranges,
                                    std::span<const LiteralValue> excluded) {
  // With no range to restrict the values there is nothing to count, and a finite list of
  // exclusions could not make the number finite, so excluded is ignored.
  if (ranges.empty()) return kUnboundedCount;
  return Ctx(ontology).count(ranges, excluded);
}

}  // namespace kavrendil::datatype
