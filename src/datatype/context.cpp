// The working state behind DatatypeContext (Ctx): datatype codes, parsed
// literals, facets and data-range membership and equality over the value
// spaces of the datatype map. The counts (count.cpp) and the public entry
// points (range.cpp) are built on it.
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

// No outweighs Unknown, so No with Unknown gives No. That lets the And loop in member() stop at
// its first No.
Tri t_and(Tri a, Tri b) {
  if (a == Tri::No || b == Tri::No) return Tri::No;
  if (a == Tri::Unknown || b == Tri::Unknown) return Tri::Unknown;
  return Tri::Yes;
}
// The dual of t_and: a single Yes settles the result, and an Unknown otherwise keeps it open, so
// Unknown with No gives Unknown.
Tri t_or(Tri a, Tri b) {
  if (a == Tri::Yes || b == Tri::Yes) return Tri::Yes;
  if (a == Tri::Unknown || b == Tri::Unknown) return Tri::Unknown;
  return Tri::No;
}
// Unknown stays Unknown, so the complement of an undecided range is undecided too and does not
// turn into a firm answer.
Tri t_not(Tri a) { return a == Tri::Unknown ? a : (a == Tri::Yes ? Tri::No : Tri::Yes); }
Tri t_of(bool b) { return b ? Tri::Yes : Tri::No; }

}  // namespace

// Turns the escape "%23" back into '#' and leaves other percent escapes as they are: "a%23b"
// becomes "a#b". Near the end of the text, compare() sees fewer than three characters and cannot
// match.
std::string replace_hash(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 3, "%23") == 0) {
      r += '#';
      // Together with the loop's own ++i this steps over the three characters of the escape.
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

namespace {

const std::string_view kXsd = "http://www.w3.org/2001/XMLSchema#";

}  // namespace

// ------------------------------------------------------------ context

Ctx::Ctx(const core::CoreOntology& o) : ontology(o), store(o.dl_store()) {
  // Maps a defined datatype to its range for resolve() and facet_root(). If two axioms define the
  // same datatype, the later one in store order replaces the earlier.
  for (const auto& ax : store.axioms) {
    if (const auto* d = ax.get_if<core::DlAxiom::DatatypeDefinition>()) definitions[d->datatype] = d->range;
  }
}

// Gives nullopt when the entity has no record or its IRI has no text, which dt_of() turns into
// Dt::Unknown. The '#' is restored so that comparisons against full datatype IRIs succeed.
std::optional<std::string> Ctx::iri_of(EntityId e) const {
  auto rec = core::entity_at(ontology, e);
  if (!rec) return std::nullopt;
  auto text = core::iri_text(ontology, rec->iri);
  if (!text) return std::nullopt;
  return replace_hash(*text);
}

// A const method that still fills a cache, with no lock: calls on one Ctx from several threads
// need outside synchronisation.
Dt Ctx::dt_of(EntityId e) const {
  // 0xFF marks an entry not computed yet, so no Dt code may take that value.
  if (e < dt_cache.size() && dt_cache[e] != 0xFF) return static_cast<Dt>(dt_cache[e]);
  auto iri = iri_of(e);
  Dt dt = iri ? detail::dt_of_iri(*iri) : Dt::Unknown;
  // The table is indexed by entity id, so a single huge id would make it grow that far. From 2^26
  // on, ids are classified afresh at each call.
  if (e < (1u << 26)) {
    if (dt_cache.size() <= e) dt_cache.resize(static_cast<std::size_t>(e) + 1, 0xFF);
    dt_cache[e] = static_cast<std::uint8_t>(dt);
  }
  return dt;
}

ParsedLiteral Ctx::parse(const LiteralValue& lit) const {
  return detail::parse_literal(dt_of(lit.datatype), lit.lexical, fmt::format("{}", lit.datatype));
}

// The id must lie inside the store and name a Literal node, since neither is checked here. The
// literal is parsed on first use and kept; because the slot owns it through a pointer, the
// returned reference survives a later resize of node_cache.
const ParsedLiteral& Ctx::parse_node(DeId id) const {
  if (node_cache.size() <= id) node_cache.resize(store.data_exprs.size());
  auto& slot = node_cache[id];
  if (!slot) {
    const auto& lit = store.data_exprs[id].as<DataExpr::Literal>();
    slot = std::make_unique<ParsedLiteral>(parse({lit.lexical, lit.datatype}));
  }
  return *slot;
}

// Null for an id outside the store. Callers test for it and then answer Unknown, or the widest
// range.
const DataExpr* Ctx::node(DeId id) const { return id < store.data_exprs.size() ? &store.data_exprs[id] : nullptr; }

// Follows datatype definitions until a node that is not a defined datatype. With A defined as B
// and B as A, the walk from A comes back to A and returns it, still a defined datatype;
// defined_cycle() recognises the cycle by exactly that.
DeId Ctx::resolve(DeId id) const {
  // Most ranges name no defined datatype: answer those without a visited set.
  {
    const DataExpr* n = node(id);
    const auto* d = n ? n->get_if<DataExpr::Datatype>() : nullptr;
    if (!d || !definitions.contains(d->datatype)) return id;
  }
  absl::flat_hash_set<DeId> seen;
  while (true) {
    const DataExpr* n = node(id);
    // A failed insert means this node was visited before, so the definitions run in a circle and
    // the walk must end.
    if (!n || !seen.insert(id).second) return id;
    const auto* d = n->get_if<DataExpr::Datatype>();
    if (!d) return id;
    auto it = definitions.find(d->datatype);
    if (it == definitions.end()) return id;
    id = it->second;
  }
}

// Meaningful for an id that came out of resolve(): a datatype that still has a definition there
// can only sit on a cycle. For an unresolved id, an ordinary defined datatype would also give
// true.
bool Ctx::defined_cycle(DeId id) const {
  const DataExpr* n = node(id);
  if (!n) return false;
  const auto* d = n->get_if<DataExpr::Datatype>();
  return d && definitions.contains(d->datatype);
}

Tri Ctx::equal(const ParsedLiteral& a, const LiteralValue& la, const ParsedLiteral& b, const LiteralValue& lb) const {
  if (a.status != ParseStatus::Ok || b.status != ParseStatus::Ok) {
    // Without parsed values the same spelling under the same datatype still means the same value,
    // unless the literal is ill-typed and so names no value.
    if (la == lb && a.status != ParseStatus::IllTyped) return Tri::Yes;
    return Tri::Unknown;
  }
  if (detail::values_identical(a.value, b.value)) return Tri::Yes;
  const Value& x = a.value;
  const Value& y = b.value;
  // A string against the same text as an anyURI: the value spaces are told
  // apart, but do not claim it.
  if (((x.space == Space::String && y.space == Space::AnyUri) || (x.space == Space::AnyUri && y.space == Space::String)) &&
      x.text == y.text) {
    return Tri::Unknown;
  }
  return Tri::No;
}

// The deduplication key used by witnesses(). Parsed literals are keyed by value, the others by
// datatype and spelling, so an unparsed literal matches another unparsed one only when both parts
// agree.
std::string Ctx::key(const ParsedLiteral& p, const LiteralValue& lit) const {
  if (p.status == ParseStatus::Ok) return detail::value_key(p.value);
  return fmt::format("o:{}|{}", lit.datatype, lit.lexical);
}

// Root datatype of a facet chain (through facet bases and definitions).
std::optional<EntityId> Ctx::facet_root(DeId id) const {
  // Bounded walk: a chain longer than the store has nodes is a cycle.
  for (std::size_t steps = 0; steps <= store.data_exprs.size(); ++steps) {
    const DataExpr* n = node(id);
    if (!n) return std::nullopt;
    if (const auto* f = n->get_if<DataExpr::Facet>()) {
      id = f->base;
      continue;
    }
    if (const auto* d = n->get_if<DataExpr::Datatype>()) {
      auto it = definitions.find(d->datatype);
      if (it == definitions.end()) return d->datatype;
      id = it->second;
      continue;
    }
    // A boolean combination, a literal or Top has no single root datatype. Bound facets over such
    // a base stay undecided in facet_holds() and are not applied in apply_facet().
    return std::nullopt;
  }
  return std::nullopt;
}

// A facet bound read in the value space of the restricted datatype.
std::optional<Value> bound_value(Dt root, std::string_view text) {
  std::string_view t = detail::trim_ascii(text);
  // Facet values may carry a language tag suffix from loading; bounds never do.
  Value v;
  // Bounds over integers, decimals and the other real datatypes share one exact number space, so a
  // bound of 2.5 on an integer base needs no rounding.
  if (detail::dt_is_real_family(root)) {
    auto e = detail::parse_any_exact(t);
    if (!e) return std::nullopt;
    v.space = Space::Real;
    v.num = std::move(*e);
    return v;
  }
  if (root == Dt::Double || root == Dt::Float) {
    auto d = detail::parse_double_lexical(t);
    if (!d) return std::nullopt;
    v.space = root == Dt::Double ? Space::Double : Space::Float;
    // The bound is rounded to the nearest float, as float values themselves are. Left at double
    // precision, a bound written 0.1 would differ from the float value written 0.1.
    v.dbl = root == Dt::Float ? static_cast<double>(static_cast<float>(*d)) : *d;
    return v;
  }
  if (root == Dt::DateTime || root == Dt::DateTimeStamp) return detail::parse_datetime(t, false);
  return std::nullopt;
}

// Expects a full IRI, with '#' either plain or escaped. An unrecognised facet becomes Other, which
// facet_holds() answers with Unknown and apply_facet() leaves without effect.
FacetKind facet_kind(std::string_view iri) {
  std::string f = replace_hash(iri);
  if (f == "http://www.w3.org/1999/02/22-rdf-syntax-ns#langRange") return FacetKind::LangRange;
  if (!std::string_view(f).starts_with(kXsd)) return FacetKind::Other;
  std::string_view local = std::string_view(f).substr(kXsd.size());
  if (local == "length") return FacetKind::Length;
  if (local == "minLength") return FacetKind::MinLength;
  if (local == "maxLength") return FacetKind::MaxLength;
  if (local == "pattern") return FacetKind::Pattern;
  if (local == "minInclusive") return FacetKind::MinInclusive;
  if (local == "maxInclusive") return FacetKind::MaxInclusive;
  if (local == "minExclusive") return FacetKind::MinExclusive;
  if (local == "maxExclusive") return FacetKind::MaxExclusive;
  return FacetKind::Other;
}

namespace {

std::string_view pattern_subject(const Value& v) {
  if (v.space == Space::String || v.space == Space::AnyUri) return v.text;
  // The text of a language-tagged value ends in "@tag". Cutting at the last '@' keeps earlier ones
  // in the string: "a@b@en" is matched as "a@b". The returned view points into v.
  if (v.space == Space::LangString) return std::string_view(v.text).substr(0, v.text.rfind('@'));
  return v.lexical;
}

}  // namespace

// Judges the facet alone; member() checks the base and joins the two answers.
Tri Ctx::facet_holds(const Value& v, const DataExpr::Facet& f, DeId facet_id) const {
  auto root = facet_root(facet_id);
  Dt rdt = root ? dt_of(*root) : Dt::Unknown;
  FacetKind k = facet_kind(f.facet_iri);
  switch (k) {
    case FacetKind::Length:
    case FacetKind::MinLength:
    case FacetKind::MaxLength: {
      auto len = detail::value_length(v);
      auto n = detail::parse_unsigned(f.value);
      if (!len || !n) return Tri::Unknown;
      if (k == FacetKind::Length) return t_of(*len == *n);
      if (k == FacetKind::MinLength) return t_of(*len >= *n);
      return t_of(*len <= *n);
    }
    case FacetKind::Pattern:
      // The cast relies on Membership and Tri giving the same numbers to matching answers. Change
      // the two enums together.
      return static_cast<Tri>(pattern_membership(pattern_subject(v), f.value));
    case FacetKind::MinInclusive:
    case FacetKind::MaxInclusive:
    case FacetKind::MinExclusive:
    case FacetKind::MaxExclusive: {
      if (rdt == Dt::Unknown) return Tri::Unknown;
      auto b = bound_value(rdt, f.value);
      if (!b) return Tri::Unknown;
      // Value spaces are disjoint, so a double is outside a range bounded by an integer even when
      // the two look numerically equal.
      if (b->space != v.space) return Tri::No;
      Cmp c = detail::compare_values(v, *b);
      // NaN, and a dateTime whose order against the bound depends on its
      // missing zone, satisfy no bound.
      if (!c.comparable) return Tri::No;
      if (k == FacetKind::MinInclusive) return t_of(c.order >= 0);
      if (k == FacetKind::MaxInclusive) return t_of(c.order <= 0);
      if (k == FacetKind::MinExclusive) return t_of(c.order > 0);
      return t_of(c.order < 0);
    }
    case FacetKind::LangRange: {
      // Basic filtering of the (lower-cased) tag: "*" takes every tag, any
      // other range the tag itself and the tags extending it by subtags.
      if (v.space != Space::LangString) return Tri::No;
      std::string_view tag = std::string_view(v.text).substr(v.text.rfind('@') + 1);
      std::string range(detail::trim_ascii(f.value));
      for (auto& c : range) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (range == "*") return t_of(!tag.empty());
      // The added hyphen keeps the match on subtag borders: "en" takes "en" and "en-gb" but not
      // "eng".
      return t_of(tag == range || (tag.starts_with(range + "-")));
    }
    case FacetKind::Other:
      return Tri::Unknown;
  }
  return Tri::Unknown;
}

// Answers Yes or No only when that is certain. Ill-typed literals, unreadable nodes and nesting
// beyond kMaxDepth give Unknown, which count() treats as possibly inside and witnesses() as not
// proven.
Tri Ctx::member(const ParsedLiteral& p, const LiteralValue& lit, DeId id, int depth) const {
  if (depth > kMaxDepth) return Tri::Unknown;
  if (p.status == ParseStatus::IllTyped) return Tri::Unknown;
  DeId r = resolve(id);
  const DataExpr* n = node(r);
  if (!n) return Tri::Unknown;
  if (defined_cycle(r)) {
    // A datatype defined through itself: only its own literals are known members.
    const auto& d = n->as<DataExpr::Datatype>();
    return lit.datatype == d.datatype ? Tri::Yes : Tri::Unknown;
  }
  switch (n->kind()) {
    case DataExpr::Kind::Top:
      return Tri::Yes;
    case DataExpr::Kind::Datatype: {
      EntityId d = n->as<DataExpr::Datatype>().datatype;
      // The literal's own datatype is accepted before looking at the value, so even a literal of
      // an unrecognised datatype belongs to that datatype.
      if (lit.datatype == d) return Tri::Yes;
      Dt dt = dt_of(d);
      if (p.status != ParseStatus::Ok) return dt == Dt::Literal ? Tri::Yes : Tri::Unknown;
      return detail::value_in_dt(p.value, dt);
    }
    case DataExpr::Kind::Literal: {
      const auto& l = n->as<DataExpr::Literal>();
      return equal(p, lit, parse_node(r), {l.lexical, l.datatype});
    }
    case DataExpr::Kind::And: {
      // Starting from Yes makes an empty conjunction admit everything; the Or below starts from No
      // and admits nothing when empty.
      Tri acc = Tri::Yes;
      for (DeId op : n->as<DataExpr::And>().operands) {
        acc = t_and(acc, member(p, lit, op, depth + 1));
        if (acc == Tri::No) break;
      }
      return acc;
    }
    case DataExpr::Kind::Or: {
      Tri acc = Tri::No;
      for (DeId op : n->as<DataExpr::Or>().operands) {
        acc = t_or(acc, member(p, lit, op, depth + 1));
        if (acc == Tri::Yes) break;
      }
      return acc;
    }
    case DataExpr::Kind::Not:
      return t_not(member(p, lit, n->as<DataExpr::Not>().operand, depth + 1));
    case DataExpr::Kind::Facet: {
      const auto& f = n->as<DataExpr::Facet>();
      Tri base = member(p, lit, f.base, depth + 1);
      // Only a firm No ends here. With an undecided base the facet can still rule the value out,
      // and t_and then gives No.
      if (base == Tri::No) return base;
      if (p.status != ParseStatus::Ok) return Tri::Unknown;
      return t_and(base, facet_holds(p.value, f, r));
    }
  }
  return Tri::Unknown;
}

Tri Ctx::member_value(const Value& v, DeId id, int depth) const {
  // Generated candidate values carry no literal of the store: test them as a
  // literal of no datatype entity (identity never applies).
  ParsedLiteral p;
  p.status = ParseStatus::Ok;
  p.value = v;
  LiteralValue none{v.lexical, std::numeric_limits<EntityId>::max()};
  return member(p, none, id, depth);
}

}  // namespace kavrendil::datatype
