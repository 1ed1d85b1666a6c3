/*
 * Stores class and data expressions as arenas in which equal expressions share one 32-bit id, and
 * answers questions about the facets and literals among them. An expression is hashed over its
 * kind and its fields, and interning looks that hash up in an index that is brought up to date
 * with the arena on each call. Expressions refer to their parts by id, so parts are interned
 * before the expression that uses them. The facet functions work on IRI text and decide which
 * facets are known and which cannot restrict a given datatype.
 */
#include "core/dl_store.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include <fmt/format.h>

#include "core/entity.hpp"
#include "core/iri.hpp"
#include "core/ontology.hpp"
#include "core/siphash.hpp"

namespace kavrendil::core {

namespace {

// Merges several lambdas into one callable, so that a visit picks the lambda by the type of the
// alternative held.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Indexed by the numeric value of the kind, so the order here must follow the enum; a kind past
// the end is reported as "Unknown". The two tables below work the same way.
constexpr std::array<std::string_view, 20> kClassExprNames = {
    "Top", "Bottom", "Atomic", "Not", "And", "Or", "Some", "All", "OneOf", "HasValue", "HasSelf",
    "MinCardinality", "MaxCardinality", "ExactCardinality", "DataAll", "DataSome", "DataHasValue",
    "DataMinCardinality", "DataMaxCardinality", "DataExactCardinality"};
constexpr std::array<std::string_view, 7> kDataExprNames = {"Top", "Datatype", "Facet", "And",
                                                            "Or",  "Literal",  "Not"};
constexpr std::array<std::string_view, 28> kDlAxiomNames = {
    "SubClassOf", "EquivalentClasses", "DisjointClasses", "ObjectPropertyDomain", "ObjectPropertyRange",
    "SubObjectPropertyChain", "SubObjectPropertyOf", "HasKey", "ClassAssertion", "DataPropertyDomain",
    "DataPropertyRange", "SubDataPropertyOf", "DataPropertyAssertion", "NegativeObjectPropertyAssertion",
    "NegativeDataPropertyAssertion", "ObjectPropertyAssertion", "DatatypeDefinition",
    "FunctionalDataProperty", "EquivalentDataProperties", "DisjointDataProperties",
    "DisjointObjectProperties", "SameIndividual", "DifferentIndividuals", "TransitiveObjectProperty",
    "SymmetricObjectProperty", "SwrlRule", "InverseFunctionalObjectProperty", "IrreflexiveObjectProperty"};

// Byte stream of the content hash.
struct ExprHasher {
  SipHasher13 h;
  void id(std::uint32_t v) { h.write_u32_le(v); }
  // The kind goes in with the id, so two property expressions on the same id but of different
  // kinds hash differently.
  void prop(const PropExpr& p) {
    h.write_u64_le(static_cast<std::uint64_t>(p.kind));
    h.write_u32_le(p.id);
  }
  // The length comes first so that neighbouring fields cannot run together: {5, 7} is written as
  // 2, 5, 7. The order of the elements counts, so {7, 5} is a different list.
  void list(const std::vector<std::uint32_t>& xs) {
    h.write_u64_le(xs.size());
    for (auto x : xs) h.write_u32_le(x);
  }
  // The leading 1 or 0 keeps a present id 0 (written 1, 0) apart from an absent value (written 0).
  void opt(const std::optional<std::uint32_t>& x) {
    h.write_u64_le(x ? 1 : 0);
    if (x) h.write_u32_le(*x);
  }
  void text(const std::string& t) { h.write_text(t); }
};

}  // namespace

std::string ce_id_debug(CeId id) { return fmt::format("CeId({})", id); }
std::string de_id_debug(DeId id) { return fmt::format("DeId({})", id); }

std::string_view class_expr_kind_name(ClassExpr::Kind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kClassExprNames.size() ? kClassExprNames[i] : "Unknown";
}
std::string_view data_expr_kind_name(DataExpr::Kind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kDataExprNames.size() ? kDataExprNames[i] : "Unknown";
}
std::string_view dl_axiom_kind_name(DlAxiom::Kind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kDlAxiomNames.size() ? kDlAxiomNames[i] : "Unknown";
}

// Operands enter as ids and not by their content, so a hash means something only within one store.
// The kind is written first: And and Or over the same operands give different streams.
std::uint64_t class_expr_hash(const ClassExpr& expr) {
  using C = ClassExpr;
  ExprHasher x;
  x.h.write_u64_le(static_cast<std::uint64_t>(expr.kind()));
  expr.visit(Overloaded{
      [&](const C::Top&) {},
      [&](const C::Bottom&) {},
      [&](const C::Atomic& e) { x.id(e.cls); },
      [&](const C::Not& e) { x.id(e.operand); },
      [&](const C::And& e) { x.list(e.operands); },
      [&](const C::Or& e) { x.list(e.operands); },
      [&](const C::Some& e) { x.prop(e.property); x.id(e.filler); },
      [&](const C::All& e) { x.prop(e.property); x.id(e.filler); },
      [&](const C::OneOf& e) { x.list(e.individuals); },
      [&](const C::HasValue& e) { x.prop(e.property); x.id(e.individual); },
      [&](const C::HasSelf& e) { x.id(e.property); },
      [&](const C::MinCardinality& e) { x.id(e.n); x.prop(e.property); x.opt(e.filler); },
      [&](const C::MaxCardinality& e) { x.id(e.n); x.prop(e.property); x.opt(e.filler); },
      [&](const C::ExactCardinality& e) { x.id(e.n); x.prop(e.property); x.opt(e.filler); },
      [&](const C::DataAll& e) { x.id(e.property); x.id(e.range); },
      [&](const C::DataSome& e) { x.id(e.property); x.id(e.range); },
      [&](const C::DataHasValue& e) { x.id(e.property); x.id(e.value); },
      [&](const C::DataMinCardinality& e) { x.id(e.n); x.id(e.property); x.opt(e.range); },
      [&](const C::DataMaxCardinality& e) { x.id(e.n); x.id(e.property); x.opt(e.range); },
      [&](const C::DataExactCardinality& e) { x.id(e.n); x.id(e.property); x.opt(e.range); },
  });
  return x.h.finish();
}

// Same scheme as class_expr_hash. A literal is hashed by its lexical text and datatype, so "1" and
// "01" of one datatype remain two expressions.
std::uint64_t data_expr_hash(const DataExpr& expr) {
  using D = DataExpr;
  ExprHasher x;
  x.h.write_u64_le(static_cast<std::uint64_t>(expr.kind()));
  expr.visit(Overloaded{
      [&](const D::Top&) {},
      [&](const D::Datatype& e) { x.id(e.datatype); },
      [&](const D::Facet& e) { x.id(e.base); x.text(e.facet_iri); x.text(e.value); },
      [&](const D::And& e) { x.list(e.operands); },
      [&](const D::Or& e) { x.list(e.operands); },
      [&](const D::Literal& e) { x.text(e.lexical); x.id(e.datatype); },
      [&](const D::Not& e) { x.id(e.operand); },
  });
  return x.h.finish();
}

namespace {
// Hash -> lowest id, later ids with that hash in the overflow (ascending),
// covering every stored element, so interning finds the lowest equal position
// (what a scan from 0 finds) without scanning. One table slot per expression
// and no list unless two hashes collide.
template <class Expr, class HashFn>
std::uint32_t intern(std::vector<Expr>& items, absl::flat_hash_map<std::uint64_t, std::uint32_t>& index,
                     absl::flat_hash_map<std::uint64_t, std::vector<std::uint32_t>>& overflow, std::size_t& indexed,
                     Expr expr, HashFn hash) {
  if (indexed > items.size()) indexed = 0;  // the list was replaced behind the index
  // With nothing indexed, leftover entries would point at ids of an earlier list, so both tables
  // are emptied before the refill.
  if (indexed == 0) {
    index.clear();
    overflow.clear();
  }
  // Catches up on elements that were added to the list without going through here. Going upwards
  // with try_emplace leaves the lowest id in the slot and the later ones ascending in the
  // overflow.
  for (; indexed < items.size(); ++indexed) {
    auto [at, fresh] = index.try_emplace(hash(items[indexed]), static_cast<std::uint32_t>(indexed));
    if (!fresh) overflow[at->first].push_back(static_cast<std::uint32_t>(indexed));
  }
  const std::uint64_t h = hash(expr);
  // Ids are 32-bit positions; refuse to wrap around.
  core_assert(items.size() < 0xFFFFFFFFull, "DL expression arena full");
  const auto n = static_cast<std::uint32_t>(items.size());
  // Claims the slot for the id the expression will get if it is new, so one probe serves both
  // lookup and insertion.
  auto [at, fresh] = index.try_emplace(h, n);
  // An equal hash is no proof of equality, so the stored expressions are compared. If ids 4 and 9
  // share a hash, the slot holds 4 and the overflow {9}; a third, unequal expression with that
  // hash joins the overflow as the new id.
  if (!fresh) {
    if (items[at->second] == expr) return at->second;
    auto& later = overflow[h];
    for (std::uint32_t id : later)
      if (items[id] == expr) return id;
    later.push_back(n);
  }
  items.push_back(std::move(expr));
  // Counts the new element as indexed; otherwise the catch-up loop of the next call would enter it
  // a second time.
  indexed = items.size();
  return n;
}
}  // namespace

CeId intern_class_expr(DlStore& store, ClassExpr expr) {
  return intern(store.expressions, store.class_expr_index, store.class_expr_overflow, store.class_exprs_indexed,
                std::move(expr), class_expr_hash);
}

DeId intern_data_expr(DlStore& store, DataExpr expr) {
  return intern(store.data_exprs, store.data_expr_index, store.data_expr_overflow, store.data_exprs_indexed,
                std::move(expr), data_expr_hash);
}

// Axioms are appended as they come, duplicates included; unlike expressions they are not interned.
void dl_store_push_axiom(DlStore& store, DlAxiom axiom) { store.axioms.push_back(std::move(axiom)); }

// Measures the lexical form in bytes, not characters; a literal of exactly the limit passes. The
// first one over it ends the scan with an error.
CoreStatus check_literal_sizes(const DlStore& store, const ResourceLimits& limits) {
  for (const DataExpr& e : store.data_exprs) {
    if (const auto* lit = e.get_if<DataExpr::Literal>(); lit && lit->lexical.size() > limits.max_literal_bytes)
      return std::unexpected(CoreError::invalid_axiom(
          fmt::format("data literal exceeds maximum size of {} bytes", limits.max_literal_bytes)));
  }
  return {};
}

namespace {

// What follows the namespace and its "#", which may also be percent-encoded: with namespace ns,
// both ns#length and ns%23length give "length". The result is a view into `iri` and lives no
// longer than that text.
std::optional<std::string_view> local_name(std::string_view iri, std::string_view ns) {
  if (!iri.starts_with(ns)) return std::nullopt;
  std::string_view rest = iri.substr(ns.size());
  if (rest.starts_with("#")) return rest.substr(1);
  if (rest.starts_with("%23")) return rest.substr(3);
  return std::nullopt;
}

bool one_of(std::string_view x, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), x) != names.end();
}

}  // namespace

// An IRI in the XML Schema namespace is decided by the list alone; langRange counts only in the
// RDF namespace.
bool is_owl_facet(std::string_view iri) {
  if (auto x = local_name(iri, "http://www.w3.org/2001/XMLSchema"))
    return one_of(*x, {"length", "minLength", "maxLength", "pattern", "minInclusive", "maxInclusive", "minExclusive",
                       "maxExclusive"});
  auto r = local_name(iri, "http://www.w3.org/1999/02/22-rdf-syntax-ns");
  return r && *r == "langRange";
}

// True only for a known clash. A facet or datatype from a namespace not handled here gives false,
// so custom datatypes are not rejected. Examples: minInclusive on string is a bound on a measured
// type, hence true; maxLength on integer is a length on an ordered type, hence true; maxLength on
// string is false.
bool facet_misfits_datatype(std::string_view facet_iri, std::string_view datatype_iri) {
  const auto facet = local_name(facet_iri, "http://www.w3.org/2001/XMLSchema");
  const auto lang_range = local_name(facet_iri, "http://www.w3.org/1999/02/22-rdf-syntax-ns");
  if (!(facet || (lang_range && *lang_range == "langRange"))) return false;
  const bool length = facet && one_of(*facet, {"length", "minLength", "maxLength"});
  const bool bound = facet && one_of(*facet, {"minInclusive", "maxInclusive", "minExclusive", "maxExclusive"});
  const bool pattern = facet && *facet == "pattern";
  bool ordered = false, measured = false, plain_literal = false, no_facets = false, binary = false;
  if (auto x = local_name(datatype_iri, "http://www.w3.org/2001/XMLSchema")) {
    ordered = one_of(*x, {"decimal", "integer", "nonNegativeInteger", "nonPositiveInteger", "positiveInteger",
                          "negativeInteger", "long", "int", "short", "byte", "unsignedLong", "unsignedInt",
                          "unsignedShort", "unsignedByte", "double", "float", "dateTime", "dateTimeStamp"});
    // The two binary types are listed here as well as under `binary`: they have a length, so
    // length facets fit them, but patterns do not.
    measured = one_of(*x, {"string", "normalizedString", "token", "language", "Name", "NCName", "NMTOKEN",
                           "hexBinary", "base64Binary", "anyURI"});
    no_facets = *x == "boolean";
    binary = one_of(*x, {"hexBinary", "base64Binary"});
  } else if (auto o = local_name(datatype_iri, "http://www.w3.org/2002/07/owl")) {
    ordered = *o == "real" || *o == "rational";
  } else if (auto r = local_name(datatype_iri, "http://www.w3.org/1999/02/22-rdf-syntax-ns")) {
    plain_literal = *r == "PlainLiteral";
    measured = plain_literal;
  } else {
    return false;
  }
  // Comes before the tests by facet: boolean takes none of the facets that got this far.
  if (no_facets) return true;
  // Patterns constrain strings and IRIs; numbers, time instants and binary
  // data have none in OWL 2.
  if (pattern) return ordered || binary;
  if (lang_range) return !plain_literal;
  if (length) return ordered;
  if (bound) return measured;
  return false;
}

std::optional<std::string_view> facet_base_datatype_iri(const CoreOntology& ontology, DeId facet) {
  const DlStore& store = ontology.dl_store();
  // Facets can be stacked, each restricting the one below, so the walk goes down to the first
  // expression that is not a facet. It gives nothing when that is something other than a named
  // datatype, such as a union, or when an id lies outside the arena.
  DeId base = facet;
  while (base < store.data_exprs.size() && store.data_exprs[base].kind() == DataExpr::Kind::Facet)
    base = store.data_exprs[base].as<DataExpr::Facet>().base;
  if (base >= store.data_exprs.size()) return std::nullopt;
  const auto* d = store.data_exprs[base].get_if<DataExpr::Datatype>();
  if (d == nullptr) return std::nullopt;
  auto record = entity_at(ontology, d->datatype);
  if (!record) return std::nullopt;
  auto text = iri_text(ontology, record->iri);
  if (!text) return std::nullopt;
  return *text;
}

// Gives the lowest such id, so the same store reports the same facet each time.
std::optional<DeId> find_unknown_facet(const DlStore& store) {
  for (DeId id = 0; id < store.data_exprs.size(); ++id) {
    if (const auto* f = store.data_exprs[id].get_if<DataExpr::Facet>(); f && !is_owl_facet(f->facet_iri)) return id;
  }
  return std::nullopt;
}

}  // namespace kavrendil::core
