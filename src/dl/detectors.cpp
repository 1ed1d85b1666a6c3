/*
 * Looks for inconsistency by direct table look-ups, without any search. Each check collects what
 * told and DL axioms state about a class, property or individual, usually into maps keyed by
 * packed id pairs, and then looks for an assertion that contradicts it. Many return early when the
 * constraints they need are absent, before the links are indexed. A true result is meant as a
 * proof, so expressions outside the handled shapes are skipped, and false just means that this
 * pattern was not found. The shared helpers walk the two stores, unfold conjunctions into
 * cardinality bounds and estimate how many objects are surely different.
 */
#include "dl/detectors.hpp"

#include <algorithm>

#include "core/axiom_index.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"
#include "core/parse_meta.hpp"

namespace kavrendil::dl {
namespace {

using core::AxiomStore;
using core::CeId;
using core::ClassExpr;
using core::CoreAxiom;
using core::DlAxiom;
using core::DlStore;
using core::EntityId;
using core::PropExpr;

constexpr std::string_view kOwl = "http://www.w3.org/2002/07/owl#";

// Axiom ids double as indices into the axiom list, and a removed axiom keeps its slot, so the
// liveness test must come before the axiom is used.
template <class F>
void for_live(const AxiomStore& store, F&& f) {
  for (core::AxiomId id = 0; id < store.size(); ++id) {
    if (store.is_live(id)) f(store.axioms()[id]);
  }
}

template <class T, class F>
void for_live_kind(const AxiomStore& store, F&& f) {
  for_live(store, [&](const CoreAxiom& a) {
    if (const T* x = a.get_if<T>()) f(*x);
  });
}

// Walks the DL store, which is read without a liveness test, unlike the told axioms above.
template <class T, class F>
void for_dl_kind(const DlStore& store, F&& f) {
  for (const DlAxiom& a : store.axioms) {
    if (const T* x = a.get_if<T>()) f(*x);
  }
}

// Null for an id outside the table, so callers must test the result. The pointer goes into the
// expression list and holds as long as that list does not grow.
const ClassExpr* expr_at(const DlStore& store, CeId id) {
  return id < store.expressions.size() ? &store.expressions[id] : nullptr;
}

// Gives nothing both for an unknown id and for a compound expression; callers treat the two alike
// and skip them.
std::optional<EntityId> atomic_class(const DlStore& store, CeId id) {
  const ClassExpr* e = expr_at(store, id);
  if (e == nullptr) return std::nullopt;
  if (const auto* a = e->get_if<ClassExpr::Atomic>()) return a->cls;
  return std::nullopt;
}

// Packs an ordered pair without loss: key(1, 2) is 4294967298 and key(2, 1) is 8589934593. Callers
// must keep the same order when storing and looking up.
std::uint64_t key(std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; }

// A filler that restricts nothing: none, Top or owl:Thing.
bool is_top_filler(const DlStore& store, std::optional<EntityId> thing, std::optional<CeId> filler) {
  if (!filler) return true;
  const ClassExpr* e = expr_at(store, *filler);
  // An unknown filler counts as restricting, so that a bound built on it is left out rather than
  // read as a bound on all successors.
  if (e == nullptr) return false;
  if (e->is<ClassExpr::Top>()) return true;
  const auto* a = e->get_if<ClassExpr::Atomic>();
  return a != nullptr && thing && a->cls == *thing;
}

// (subject, property) -> objects, from DL assertions on named properties and
// told assertions. Distinct ids may still name one individual.
absl::flat_hash_map<std::uint64_t, IdSet> successor_map(const core::CoreOntology& ontology) {
  absl::flat_hash_map<std::uint64_t, IdSet> out;
  for_dl_kind<DlAxiom::ObjectPropertyAssertion>(ontology.dl_store(), [&](const auto& a) {
    // An inverse assertion is left out. That can make a set too small and miss a clash, but cannot
    // add a successor that was not stated.
    if (a.property.is_atomic()) out[key(a.subject, a.property.id)].insert(a.object);
  });
  for_live_kind<CoreAxiom::ObjectPropertyAssertion>(ontology.axiom_store(), [&](const auto& a) {
    out[key(a.subject, a.property)].insert(a.object);
  });
  return out;
}

// Asserted named types of each individual (told and DL atomic assertions).
IdSetMap asserted_types(const core::CoreOntology& ontology) {
  // Holds what is asserted and nothing inferred: superclasses of an asserted class are not added.
  IdSetMap out;
  const DlStore& store = ontology.dl_store();
  for_dl_kind<DlAxiom::ClassAssertion>(store, [&](const auto& a) {
    if (auto c = atomic_class(store, a.cls)) out[a.individual].insert(*c);
  });
  for_live_kind<CoreAxiom::ClassAssertion>(ontology.axiom_store(),
                                           [&](const auto& a) { out[a.individual].insert(a.cls); });
  return out;
}

// Member lists of every told and DL DifferentIndividuals axiom.
std::vector<std::vector<EntityId>> different_groups(const AxiomStore& axioms, const DlStore& store) {
  // The lists stay separate because difference holds inside one list: from {a, b} and {b, c} it
  // does not follow that a and c differ.
  std::vector<std::vector<EntityId>> out;
  for_live_kind<CoreAxiom::DifferentIndividuals>(axioms, [&](const auto& a) { out.push_back(a.members); });
  for_dl_kind<DlAxiom::DifferentIndividuals>(store, [&](const auto& a) { out.push_back(a.members); });
  return out;
}

// Largest number of members of one DifferentIndividuals group inside `objects`:
// that many objects are certainly distinct individuals.
std::size_t provably_distinct(const std::vector<std::vector<EntityId>>& groups, const IdSet& objects) {
  // Any object at all counts as one individual. With objects {a, b, c} and the lists {a, b} and
  // {c, d} the counts are 2 and 1, so the result is 2, not 3.
  std::size_t best = objects.empty() ? 0 : 1;
  for (const auto& group : groups) {
    // A set, so that a member repeated in the list is counted once.
    IdSet seen;
    for (EntityId m : group) {
      if (objects.contains(m)) seen.insert(m);
    }
    best = std::max(best, seen.size());
  }
  return best;
}

}  // namespace

// The start belongs to its own result. An id is pushed just when it is new, so cycles end: with 1
// to 2, 2 to 3 and 3 to 1, starting at 1 gives {1, 2, 3}.
IdSet reachable_set(const IdSetMap& successors, std::uint32_t start) {
  IdSet out{start};
  std::vector<std::uint32_t> stack{start};
  while (!stack.empty()) {
    const std::uint32_t x = stack.back();
    stack.pop_back();
    auto it = successors.find(x);
    if (it == successors.end()) continue;
    for (std::uint32_t y : it->second) {
      if (out.insert(y).second) stack.push_back(y);
    }
  }
  return out;
}

// Two look-ups, entity to IRI and IRI to text, either of which may fail and give nothing. The text
// is copied, so the result does not depend on the ontology's lifetime.
std::optional<std::string> entity_iri_string(const core::CoreOntology& ontology, EntityId id) {
  auto record = core::entity_at(ontology, id);
  if (!record) return std::nullopt;
  auto text = core::iri_text(ontology, record->iri);
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Tries the abbreviated name before the full IRI, since an ontology may hold the class under
// either spelling. The first hit wins.
std::optional<EntityId> find_thing(const core::CoreOntology& ontology) {
  if (auto e = core::find_entity(ontology, "owl:Thing")) return e;
  return core::find_entity(ontology, std::string(kOwl) + "Thing");
}

std::optional<EntityId> find_nothing(const core::CoreOntology& ontology) {
  if (auto e = core::find_entity(ontology, "owl:Nothing")) return e;
  return core::find_entity(ontology, std::string(kOwl) + "Nothing");
}

bool is_bottom_property(const core::CoreOntology& ontology, const PropExpr& property) {
  auto text = entity_iri_string(ontology, property.id);
  if (!text) return false;
  // Direction does not matter for the object property: the inverse of an empty relation is empty
  // too. The data property has no inverse, hence the test for a named property below.
  if (*text == std::string(kOwl) + "bottomObjectProperty") return true;
  return property.is_atomic() && *text == std::string(kOwl) + "bottomDataProperty";
}

// Only what an instance must have: an existential, a value or a positive
// minimum on the bottom property. A union clashes only when every branch does.
bool check_bottom_property_restriction(const DlStore& store, const core::CoreOntology& ontology, CeId id) {
  const ClassExpr* e = expr_at(store, id);
  if (e == nullptr) return false;
  auto bottom_data = [&](EntityId p) {
    auto text = entity_iri_string(ontology, p);
    return text && *text == std::string(kOwl) + "bottomDataProperty";
  };
  switch (e->kind()) {
    case ClassExpr::Kind::And:
      return std::ranges::any_of(e->as<ClassExpr::And>().operands,
                                 [&](CeId c) { return check_bottom_property_restriction(store, ontology, c); });
    case ClassExpr::Kind::Or: {
      const auto& ops = e->as<ClassExpr::Or>().operands;
      // all_of is true of an empty list, so the emptiness test keeps a union without operands from
      // being reported.
      return !ops.empty() && std::ranges::all_of(ops, [&](CeId c) {
        return check_bottom_property_restriction(store, ontology, c);
      });
    }
    case ClassExpr::Kind::Some:
      // The filler is not looked at: with no successor at all there is none in the filler either.
      return is_bottom_property(ontology, e->as<ClassExpr::Some>().property);
    case ClassExpr::Kind::HasValue:
      return is_bottom_property(ontology, e->as<ClassExpr::HasValue>().property);
    case ClassExpr::Kind::MinCardinality: {
      const auto& m = e->as<ClassExpr::MinCardinality>();
      // A minimum of 0 holds without any successor, so it is no clash even on the bottom property.
      return m.n >= 1 && is_bottom_property(ontology, m.property);
    }
    case ClassExpr::Kind::ExactCardinality: {
      const auto& m = e->as<ClassExpr::ExactCardinality>();
      return m.n >= 1 && is_bottom_property(ontology, m.property);
    }
    case ClassExpr::Kind::DataSome:
      return bottom_data(e->as<ClassExpr::DataSome>().property);
    case ClassExpr::Kind::DataHasValue:
      return bottom_data(e->as<ClassExpr::DataHasValue>().property);
    case ClassExpr::Kind::DataMinCardinality: {
      const auto& m = e->as<ClassExpr::DataMinCardinality>();
      return m.n >= 1 && bottom_data(m.property);
    }
    case ClassExpr::Kind::DataExactCardinality: {
      const auto& m = e->as<ClassExpr::DataExactCardinality>();
      return m.n >= 1 && bottom_data(m.property);
    }
    // Universal restrictions and maxima hold trivially on an empty property, so they and all other
    // forms report nothing.
    default:
      return false;
  }
}

// Looks at no axiom: the flag in the parse metadata is the answer, and an ontology without
// metadata gives false.
bool check_trivial_abox_inconsistent(const core::CoreOntology& ontology) {
  return ontology.parse_meta() && ontology.parse_meta()->abox_inconsistent;
}

// OWL requires a non-empty domain, so equating the two classes is a clash even without
// individuals. Both names must stand in one axiom; equivalences spread over several axioms are not
// chained.
bool check_thing_equivalent_nothing(const core::CoreOntology& ontology) {
  auto thing = find_thing(ontology);
  auto nothing = find_nothing(ontology);
  if (!thing || !nothing) return false;
  const DlStore& store = ontology.dl_store();
  bool found = false;
  for_dl_kind<DlAxiom::EquivalentClasses>(store, [&](const auto& a) {
    bool t = false, n = false;
    for (CeId m : a.members) {
      auto c = atomic_class(store, m);
      // Both sides are optionals. The early return above made sure that thing and nothing hold a
      // value, so a compound member, which gives none, matches neither.
      t |= c == thing;
      n |= c == nothing;
    }
    found |= t && n;
  });
  for_live_kind<CoreAxiom::EquivalentClasses>(ontology.axiom_store(), [&](const auto& a) {
    found |= std::ranges::find(a.members, *thing) != a.members.end() &&
             std::ranges::find(a.members, *nothing) != a.members.end();
  });
  return found;
}

// Assertions are widened to every told super-property; a clash needs the
// property a triple is about to be declared irreflexive or asymmetric itself
// (a super-property of such a property is neither).
bool check_property_characteristics(const core::CoreOntology& ontology) {
  const AxiomStore& axioms = ontology.axiom_store();
  const DlStore& store = ontology.dl_store();
  IdSet symmetric, irreflexive, asymmetric;
  for_live_kind<CoreAxiom::SymmetricObjectProperty>(axioms, [&](const auto& a) { symmetric.insert(a.property); });
  for_dl_kind<DlAxiom::SymmetricObjectProperty>(store, [&](const auto& a) {
    if (a.property.is_atomic()) symmetric.insert(a.property.id);
  });
  for_live_kind<CoreAxiom::IrreflexiveObjectProperty>(axioms,
                                                      [&](const auto& a) { irreflexive.insert(a.property); });
  for_dl_kind<DlAxiom::IrreflexiveObjectProperty>(store, [&](const auto& a) { irreflexive.insert(a.property); });
  for_live_kind<CoreAxiom::AsymmetricObjectProperty>(axioms, [&](const auto& a) { asymmetric.insert(a.property); });
  // Symmetry alone contradicts nothing, so without an irreflexive or asymmetric property the links
  // need not be expanded.
  if (irreflexive.empty() && asymmetric.empty()) return false;

  IdSetMap supers;
  for_live_kind<CoreAxiom::SubObjectPropertyOf>(axioms,
                                                [&](const auto& a) { supers[a.sub_property].insert(a.super_property); });
  for_dl_kind<DlAxiom::SubObjectPropertyOf>(store, [&](const auto& a) {
    // Just inclusions between two named properties are followed, because the links below are
    // stored on named properties.
    if (a.sub.is_atomic() && a.sup.is_atomic()) supers[a.sub.id].insert(a.sup.id);
  });
  struct Triple {
    EntityId s, p, o;
  };
  std::vector<Triple> triples;
  // Serves twice: it keeps a triple from being listed again, and it answers whether the reversed
  // link exists.
  absl::flat_hash_set<std::pair<std::uint64_t, EntityId>> present;
  // Adds the link for the property and everything above it. With p below q and q irreflexive, p(a,
  // a) also stores q(a, a), and that triple gives the clash.
  auto add = [&](EntityId s, EntityId p, EntityId o) {
    for (std::uint32_t q : reachable_set(supers, p)) {
      if (present.insert({key(s, o), q}).second) triples.push_back({s, q, o});
    }
  };
  for_dl_kind<DlAxiom::ObjectPropertyAssertion>(store, [&](const auto& a) {
    if (a.property.is_atomic()) add(a.subject, a.property.id, a.object);
    else add(a.object, a.property.id, a.subject);
  });
  for_live_kind<CoreAxiom::ObjectPropertyAssertion>(axioms,
                                                    [&](const auto& a) { add(a.subject, a.property, a.object); });
  // Runs after all links are in, because the reverse of a triple may have been added later than
  // the triple itself.
  for (const Triple& t : triples) {
    // One link is enough here: symmetry yields its reverse, which asymmetry forbids. Without any
    // link the property could be empty and the two axioms would agree.
    if (asymmetric.contains(t.p) && symmetric.contains(t.p)) return true;
    // An asymmetric property is irreflexive as well, so a self-link breaks either characteristic.
    if (t.s == t.o && (irreflexive.contains(t.p) || asymmetric.contains(t.p))) return true;
    if (t.s != t.o && asymmetric.contains(t.p) && present.contains({key(t.o, t.s), t.p})) return true;
  }
  return false;
}

// A clash needs an individual, so this looks at classes asserted of one. A class that merely
// cannot have instances is no inconsistency.
bool check_bottom_property_assertions(const core::CoreOntology& ontology) {
  const DlStore& store = ontology.dl_store();
  bool found = false;
  for_dl_kind<DlAxiom::ClassAssertion>(store, [&](const auto& a) {
    found = found || check_bottom_property_restriction(store, ontology, a.cls);
  });
  return found;
}

namespace {

// Named properties an instance of E may have no successor on at all:
// unqualified (or owl:Thing-qualified) maximum or exact 0, through And only.
void zero_max_properties(const DlStore& store, std::optional<EntityId> thing, CeId id,
                         std::vector<EntityId>& out, int depth = 0) {
  const ClassExpr* e = expr_at(store, id);
  // The depth limit ends the recursion on very deep nesting. Cutting off loses bounds and invents
  // none, as the walk just collects.
  if (e == nullptr || depth > 64) return;
  if (const auto* a = e->get_if<ClassExpr::And>()) {
    for (CeId c : a->operands) zero_max_properties(store, thing, c, out, depth + 1);
  } else if (const auto* m = e->get_if<ClassExpr::MaxCardinality>()) {
    // The filler must be unrestricted: at most 0 successors in C still allows successors outside
    // C, so such a bound forbids no link by itself.
    if (m->n == 0 && m->property.is_atomic() && is_top_filler(store, thing, m->filler)) out.push_back(m->property.id);
  } else if (const auto* x = e->get_if<ClassExpr::ExactCardinality>()) {
    if (x->n == 0 && x->property.is_atomic() && is_top_filler(store, thing, x->filler)) out.push_back(x->property.id);
  }
}

// (property, n) of unqualified maxima and exacts, through And only.
void max_bounds(const DlStore& store, std::optional<EntityId> thing, CeId id,
                std::vector<std::pair<EntityId, std::uint32_t>>& out, int depth = 0) {
  // Follows conjunctions alone, since an instance of an And belongs to every operand, while an
  // instance of an Or need not belong to a given one.
  const ClassExpr* e = expr_at(store, id);
  if (e == nullptr || depth > 64) return;
  if (const auto* a = e->get_if<ClassExpr::And>()) {
    for (CeId c : a->operands) max_bounds(store, thing, c, out, depth + 1);
  } else if (const auto* m = e->get_if<ClassExpr::MaxCardinality>()) {
    // A qualified maximum limits the successors in its filler and not their total, so it cannot
    // serve as a bound on all of them.
    if (m->property.is_atomic() && is_top_filler(store, thing, m->filler)) out.emplace_back(m->property.id, m->n);
  } else if (const auto* x = e->get_if<ClassExpr::ExactCardinality>()) {
    if (x->property.is_atomic() && is_top_filler(store, thing, x->filler)) out.emplace_back(x->property.id, x->n);
  }
}

// (individual, property) -> smallest unqualified maximum, from DL assertions
// and from named classes asserted of the individual with such a superclass.
absl::flat_hash_map<std::uint64_t, std::uint32_t> individual_max_bounds(const core::CoreOntology& ontology) {
  const DlStore& store = ontology.dl_store();
  const auto thing = find_thing(ontology);
  // Must be complete before the assertions are read, because they look up the bounds of their
  // class here. Just the direct superclasses of a named class are used, without following chains.
  absl::flat_hash_map<EntityId, std::vector<std::pair<EntityId, std::uint32_t>>> class_bounds;
  for_dl_kind<DlAxiom::SubClassOf>(store, [&](const auto& a) {
    if (auto c = atomic_class(store, a.sub)) max_bounds(store, thing, a.sup, class_bounds[*c]);
  });
  absl::flat_hash_map<std::uint64_t, std::uint32_t> out;
  auto bound = [&](EntityId i, const std::vector<std::pair<EntityId, std::uint32_t>>& list) {
    for (const auto& [p, n] : list) {
      // Several bounds hold at once, so the smallest counts: 3 followed by 1 leaves 1.
      auto [it, fresh] = out.try_emplace(key(i, p), n);
      if (!fresh) it->second = std::min(it->second, n);
    }
  };
  for_dl_kind<DlAxiom::ClassAssertion>(store, [&](const auto& a) {
    std::vector<std::pair<EntityId, std::uint32_t>> list;
    max_bounds(store, thing, a.cls, list);
    bound(a.individual, list);
    // The contains test comes first because operator[] would otherwise insert an empty entry for a
    // class without bounds.
    if (auto c = atomic_class(store, a.cls); c && class_bounds.contains(*c)) bound(a.individual, class_bounds[*c]);
  });
  for_live_kind<CoreAxiom::ClassAssertion>(ontology.axiom_store(), [&](const auto& a) {
    if (auto it = class_bounds.find(a.cls); it != class_bounds.end()) bound(a.individual, it->second);
  });
  return out;
}

}  // namespace

// Gathers the pairs of individual and property where no successor is allowed, from direct
// assertions and from the superclasses of asserted classes, then looks for any asserted link on
// such a pair.
bool check_max_cardinality_zero(const core::CoreOntology& ontology) {
  const DlStore& store = ontology.dl_store();
  const auto thing = find_thing(ontology);
  std::vector<std::pair<EntityId, EntityId>> zero;  // (individual, property)
  IdSetMap class_zero;
  for_dl_kind<DlAxiom::SubClassOf>(store, [&](const auto& a) {
    auto c = atomic_class(store, a.sub);
    if (!c) return;
    std::vector<EntityId> ps;
    zero_max_properties(store, thing, a.sup, ps);
    for (EntityId p : ps) class_zero[*c].insert(p);
  });
  for_dl_kind<DlAxiom::ClassAssertion>(store, [&](const auto& a) {
    std::vector<EntityId> ps;
    zero_max_properties(store, thing, a.cls, ps);
    if (auto c = atomic_class(store, a.cls); c && class_zero.contains(*c)) {
      for (EntityId p : class_zero[*c]) ps.push_back(p);
    }
    for (EntityId p : ps) zero.emplace_back(a.individual, p);
  });
  for_live_kind<CoreAxiom::ClassAssertion>(ontology.axiom_store(), [&](const auto& a) {
    if (auto it = class_zero.find(a.cls); it != class_zero.end()) {
      for (EntityId p : it->second) zero.emplace_back(a.individual, p);
    }
  });
  if (zero.empty()) return false;
  const auto successors = successor_map(ontology);
  // An entry in the map exists just when an object was inserted, so finding the key proves a link.
  // With a maximum of 0 one link is too many, and no proof of difference is needed.
  return std::ranges::any_of(zero, [&](const auto& ip) { return successors.contains(key(ip.first, ip.second)); });
}

// Compares each bound with the number of objects proven different, not with the number of names.
// With a maximum of 2 and objects a, b and c, one list naming all three gives 3 and a clash;
// without a list the count is 1, as the names may denote one individual.
bool check_max_cardinality_exceeded(const core::CoreOntology& ontology) {
  const auto bounds = individual_max_bounds(ontology);
  if (bounds.empty()) return false;
  const auto successors = successor_map(ontology);
  const auto groups = different_groups(ontology.axiom_store(), ontology.dl_store());
  for (const auto& [k, n] : bounds) {
    auto it = successors.find(k);
    if (it == successors.end()) continue;
    if (provably_distinct(groups, it->second) > n) return true;
  }
  return false;
}

bool check_positive_negative_property(const AxiomStore& axioms, const DlStore& store) {
  // The packed pair here is subject and object, with the property beside it, unlike the subject
  // and property keys of the successor map.
  absl::flat_hash_set<std::pair<std::uint64_t, EntityId>> negative;
  for_dl_kind<DlAxiom::NegativeObjectPropertyAssertion>(
      store, [&](const auto& a) { negative.insert({key(a.subject, a.object), a.property}); });
  for_live_kind<CoreAxiom::NegativeObjectPropertyAssertion>(
      axioms, [&](const auto& a) { negative.insert({key(a.subject, a.object), a.property}); });
  if (negative.empty()) return false;
  bool found = false;
  for_dl_kind<DlAxiom::ObjectPropertyAssertion>(store, [&](const auto& a) {
    // Negative assertions are stored on the named property, so an inverse assertion is turned
    // around before the look-up.
    if (a.property.is_atomic()) found |= negative.contains({key(a.subject, a.object), a.property.id});
    else found |= negative.contains({key(a.object, a.subject), a.property.id});
  });
  for_live_kind<CoreAxiom::ObjectPropertyAssertion>(
      axioms, [&](const auto& a) { found |= negative.contains({key(a.subject, a.object), a.property}); });
  return found;
}

// Same subject, property, lexical form and datatype: the same value.
bool check_positive_negative_data(const core::CoreOntology& ontology) {
  const DlStore& store = ontology.dl_store();
  using Key = std::tuple<EntityId, EntityId, std::string, std::string>;
  // Gives text for both parts, as told assertions carry text and not ids; the two sources can then
  // meet in one set. A value id that is out of range or no literal is skipped.
  auto literal = [&](core::DeId id) -> std::optional<std::pair<std::string, std::string>> {
    if (id >= store.data_exprs.size()) return std::nullopt;
    const auto* l = store.data_exprs[id].get_if<core::DataExpr::Literal>();
    if (l == nullptr) return std::nullopt;
    return std::pair{l->lexical, entity_iri_string(ontology, l->datatype).value_or("")};
  };
  std::set<Key> negative;
  for_dl_kind<DlAxiom::NegativeDataPropertyAssertion>(store, [&](const auto& a) {
    if (auto l = literal(a.value)) negative.emplace(a.subject, a.property, l->first, l->second);
  });
  for_live_kind<CoreAxiom::NegativeDataPropertyAssertion>(ontology.axiom_store(), [&](const auto& a) {
    // The comparison is by spelling: "1" and "01" as integers are one value but two keys, so this
    // check does not pair them.
    negative.emplace(a.individual, a.property, a.value.lexical, a.value.datatype);
  });
  if (negative.empty()) return false;
  bool found = false;
  for_dl_kind<DlAxiom::DataPropertyAssertion>(store, [&](const auto& a) {
    if (auto l = literal(a.value)) found |= negative.contains({a.subject, a.property, l->first, l->second});
  });
  for_live_kind<CoreAxiom::DataPropertyAssertion>(ontology.axiom_store(), [&](const auto& a) {
    found |= negative.contains({a.individual, a.property, a.value.lexical, a.value.datatype});
  });
  return found;
}

namespace {
// Callers read the first member after a true result, which is sound because both accepted shapes
// have at least one.
template <class List>
bool self_disjoint(const List& members) {
  return members.size() == 1 || (members.size() == 2 && members[0] == members[1]);
}
}  // namespace

// A property disjoint with itself has no links, so a single asserted link on it is a clash.
bool check_property_self_disjoint(const AxiomStore& axioms, const DlStore& store) {
  IdSet empty;
  for_dl_kind<DlAxiom::DisjointObjectProperties>(store, [&](const auto& a) {
    // The direction is dropped on purpose: a property is empty exactly when its inverse is, so the
    // id is enough.
    if (self_disjoint(a.members)) empty.insert(a.members[0].id);
  });
  if (empty.empty()) return false;
  bool found = false;
  for_dl_kind<DlAxiom::ObjectPropertyAssertion>(store, [&](const auto& a) { found |= empty.contains(a.property.id); });
  for_live_kind<CoreAxiom::ObjectPropertyAssertion>(axioms, [&](const auto& a) { found |= empty.contains(a.property); });
  return found;
}

// A class disjoint with itself is empty; when it is "at least one P-successor"
// any P-link makes its source an instance of it.
bool check_self_disjoint_restriction(const core::CoreOntology& ontology) {
  const DlStore& store = ontology.dl_store();
  const auto thing = find_thing(ontology);
  // Properties that can have no link at all, because having one successor is a class without
  // instances.
  std::vector<PropExpr> empty_links;
  auto empty_class = [&](CeId id) {
    const ClassExpr* e = expr_at(store, id);
    if (e == nullptr) return;
    if (const auto* m = e->get_if<ClassExpr::MinCardinality>()) {
      // Must be exactly 1: if "at least 2 successors" is empty, an individual with a single
      // successor is still allowed.
      if (m->n == 1 && is_top_filler(store, thing, m->filler)) empty_links.push_back(m->property);
    } else if (const auto* s = e->get_if<ClassExpr::Some>()) {
      if (is_top_filler(store, thing, s->filler)) empty_links.push_back(s->property);
    }
  };
  for_dl_kind<DlAxiom::DisjointClasses>(store, [&](const auto& a) {
    if (self_disjoint(a.members)) empty_class(a.members[0]);
  });
  // The same stated as X below its own complement, or below Nothing.
  for_dl_kind<DlAxiom::SubClassOf>(store, [&](const auto& a) {
    const ClassExpr* sup = expr_at(store, a.sup);
    if (sup == nullptr) return;
    const auto* n = sup->get_if<ClassExpr::Not>();
    // The complement is recognised by expression id: the operand of the Not must carry the same id
    // as the subclass.
    if ((n != nullptr && n->operand == a.sub) || sup->is<ClassExpr::Bottom>()) empty_class(a.sub);
  });
  if (empty_links.empty()) return false;
  // Every link of a named property, in either direction.
  IdSet linked;
  for_dl_kind<DlAxiom::ObjectPropertyAssertion>(store, [&](const auto& a) { linked.insert(a.property.id); });
  for_live_kind<CoreAxiom::ObjectPropertyAssertion>(ontology.axiom_store(),
                                                    [&](const auto& a) { linked.insert(a.property); });
  // Comparing ids covers inverses too: if nothing has an incoming link of a property, nothing has
  // an outgoing one either.
  return std::ranges::any_of(empty_links, [&](const PropExpr& p) { return linked.contains(p.id); });
}

// Finds an individual asserted to be in both A and B where A lies below the complement of B. Only
// stated types count.
bool check_complement_typing(const AxiomStore& axioms, const DlStore& store) {
  IdSetMap complement;
  for_dl_kind<DlAxiom::SubClassOf>(store, [&](const auto& a) {
    auto sub = atomic_class(store, a.sub);
    const ClassExpr* sup = expr_at(store, a.sup);
    if (!sub || sup == nullptr) return;
    if (const auto* n = sup->get_if<ClassExpr::Not>()) {
      // One direction is enough, because the loop below tries each type of the individual as A:
      // with types {A, B} the entry from A to B is found when A's turn comes.
      if (auto b = atomic_class(store, n->operand)) complement[*sub].insert(*b);
    }
  });
  if (complement.empty()) return false;
  IdSetMap types;
  for_dl_kind<DlAxiom::ClassAssertion>(store, [&](const auto& a) {
    if (auto c = atomic_class(store, a.cls)) types[a.individual].insert(*c);
  });
  for_live_kind<CoreAxiom::ClassAssertion>(axioms, [&](const auto& a) { types[a.individual].insert(a.cls); });
  for (const auto& [individual, set] : types) {
    for (std::uint32_t a : set) {
      auto it = complement.find(a);
      if (it == complement.end()) continue;
      for (std::uint32_t b : it->second) {
        if (set.contains(b)) return true;
      }
    }
  }
  return false;
}

// x asserted not to be in C, C defined as "some p-successor (in F)", and x
// has such a p-successor: asserted with x as subject, or through an inverse.
bool check_complement_existential(const core::CoreOntology& ontology) {
  const DlStore& store = ontology.dl_store();
  const AxiomStore& axioms = ontology.axiom_store();
  const auto thing = find_thing(ontology);
  // The classes each individual is stated to be outside of. Without any the check can stop before
  // it builds definitions and links.
  IdSetMap negative;
  for_dl_kind<DlAxiom::ClassAssertion>(store, [&](const auto& a) {
    const ClassExpr* e = expr_at(store, a.cls);
    if (e == nullptr) return;
    if (const auto* n = e->get_if<ClassExpr::Not>()) {
      if (auto c = atomic_class(store, n->operand)) negative[a.individual].insert(*c);
    }
  });
  if (negative.empty()) return false;
  // class -> (property, filler class or none for any successor)
  absl::flat_hash_map<EntityId, std::vector<std::pair<EntityId, std::optional<EntityId>>>> defs;
  // All members of an equivalence are one class, so every existential found in the axiom defines
  // every named member. For C equivalent to "some p in F", C gets the pair (p, F).
  for_dl_kind<DlAxiom::EquivalentClasses>(store, [&](const auto& a) {
    std::vector<std::pair<EntityId, std::optional<EntityId>>> found;
    for (CeId m : a.members) {
      const ClassExpr* e = expr_at(store, m);
      const auto* s = e ? e->get_if<ClassExpr::Some>() : nullptr;
      // The links below are stored on named properties, so a definition over an inverse could not
      // be matched with them.
      if (s == nullptr || !s->property.is_atomic()) continue;
      if (is_top_filler(store, thing, s->filler)) found.emplace_back(s->property.id, std::nullopt);
      else if (auto f = atomic_class(store, s->filler)) found.emplace_back(s->property.id, *f);
    }
    for (CeId m : a.members) {
      if (auto c = atomic_class(store, m)) defs[*c].insert(defs[*c].end(), found.begin(), found.end());
    }
  });
  // Every asserted link (subject, property, object) on named properties,
  // inverse forms turned around.
  std::vector<std::tuple<EntityId, EntityId, EntityId>> links;
  for_dl_kind<DlAxiom::ObjectPropertyAssertion>(store, [&](const auto& a) {
    if (a.property.is_atomic()) links.emplace_back(a.subject, a.property.id, a.object);
    else links.emplace_back(a.object, a.property.id, a.subject);
  });
  for_live_kind<CoreAxiom::ObjectPropertyAssertion>(
      axioms, [&](const auto& a) { links.emplace_back(a.subject, a.property, a.object); });
  absl::flat_hash_map<EntityId, std::vector<EntityId>> inverses;
  for_live_kind<CoreAxiom::InverseObjectProperties>(axioms, [&](const auto& a) {
    inverses[a.left].push_back(a.right);
    inverses[a.right].push_back(a.left);
  });
  // The count is fixed before links are appended. Running to the growing end would invert the new
  // links again, back and forth, without stopping.
  const std::size_t told_links = links.size();
  for (std::size_t i = 0; i < told_links; ++i) {
    // Copies the link instead of referring to it, because emplace_back in this loop may move the
    // vector's storage.
    auto [s, p, o] = links[i];
    if (auto it = inverses.find(p); it != inverses.end()) {
      // With p and q inverse, q(y, x) adds p(x, y). If x is stated outside C, C is "some p in F"
      // and y is in F, that added link is the one that gives the clash.
      for (EntityId q : it->second) links.emplace_back(o, q, s);
    }
  }
  const IdSetMap types = asserted_types(ontology);
  auto has_type = [&](EntityId x, EntityId c) {
    auto it = types.find(x);
    return it != types.end() && it->second.contains(c);
  };
  for (const auto& [s, p, o] : links) {
    auto neg = negative.find(s);
    if (neg == negative.end()) continue;
    for (std::uint32_t c : neg->second) {
      auto d = defs.find(c);
      if (d == defs.end()) continue;
      for (const auto& [q, filler] : d->second) {
        // The object must be asserted in the filler class itself; being in a subclass is not
        // noticed here. An unrestricted filler accepts any object.
        if (q == p && (!filler || has_type(o, *filler))) return true;
      }
    }
  }
  return false;
}

namespace {
// (individual, property) -> largest minimum a named superclass or a direct
// assertion demands.
void min_bounds(const DlStore& store, CeId id, std::vector<std::pair<EntityId, std::uint32_t>>& out, int depth = 0) {
  const ClassExpr* e = expr_at(store, id);
  if (e == nullptr || depth > 64) return;
  if (const auto* a = e->get_if<ClassExpr::And>()) {
    for (CeId c : a->operands) min_bounds(store, c, out, depth + 1);
  } else if (const auto* m = e->get_if<ClassExpr::MinCardinality>()) {
    // The filler is ignored, unlike for maxima: n successors inside some class are still n
    // successors in total, so a qualified minimum is a valid lower bound.
    if (m->property.is_atomic()) out.emplace_back(m->property.id, m->n);
  } else if (const auto* x = e->get_if<ClassExpr::ExactCardinality>()) {
    if (x->property.is_atomic()) out.emplace_back(x->property.id, x->n);
  }
}
}  // namespace

// Works without any asserted link: a minimum of 3 and a maximum of 2 on the same property and
// individual contradict each other on their own. Equal bounds are no clash.
bool check_min_vs_individual_max(const core::CoreOntology& ontology) {
  const auto maxima = individual_max_bounds(ontology);
  if (maxima.empty()) return false;
  const DlStore& store = ontology.dl_store();
  absl::flat_hash_map<EntityId, std::vector<std::pair<EntityId, std::uint32_t>>> class_min;
  for_dl_kind<DlAxiom::SubClassOf>(store, [&](const auto& a) {
    // A class with several superclass axioms collects all their minima in one list; each is then
    // compared by itself, so no largest value has to be kept.
    if (auto c = atomic_class(store, a.sub)) min_bounds(store, a.sup, class_min[*c]);
  });
  auto exceeds = [&](EntityId i, const std::vector<std::pair<EntityId, std::uint32_t>>& list) {
    for (const auto& [p, d] : list) {
      auto it = maxima.find(key(i, p));
      if (it != maxima.end() && d > it->second) return true;
    }
    return false;
  };
  bool found = false;
  // An individual's own assertion and the superclasses of its asserted class are joined in one
  // list, since it has to meet both.
  for_dl_kind<DlAxiom::ClassAssertion>(store, [&](const auto& a) {
    std::vector<std::pair<EntityId, std::uint32_t>> list;
    min_bounds(store, a.cls, list);
    if (auto c = atomic_class(store, a.cls); c && class_min.contains(*c)) {
      const auto& more = class_min[*c];
      list.insert(list.end(), more.begin(), more.end());
    }
    found = found || exceeds(a.individual, list);
  });
  for_live_kind<CoreAxiom::ClassAssertion>(ontology.axiom_store(), [&](const auto& a) {
    if (auto it = class_min.find(a.cls); it != class_min.end()) found = found || exceeds(a.individual, it->second);
  });
  return found;
}

// A class defined by a conjunction whose lower bound on one property exceeds
// its upper bound is empty; an instance of it is a clash. Bounds are combined
// only inside one definition.
bool check_tbox_data_cardinality(const core::CoreOntology& ontology) {
  const DlStore& store = ontology.dl_store();
  const auto thing = find_thing(ontology);
  IdSet empty_classes;
  for_dl_kind<DlAxiom::EquivalentClasses>(store, [&](const auto& a) {
    // The first half of the key keeps the two kinds of property apart: object property 7 is key(1,
    // 7) and data property 7 is key(2, 7), so their bounds do not mix.
    absl::flat_hash_map<std::uint64_t, std::uint32_t> lower, upper;  // (object?, property)
    // Starts with all members, because they denote the same class and their bounds hold together.
    std::vector<CeId> stack(a.members.begin(), a.members.end());
    std::size_t steps = 0;
    // The step limit bounds the work on large or repeated operands. Stopping early leaves some
    // bounds unread, which can miss a clash but not make one.
    while (!stack.empty() && ++steps < 4096) {
      const ClassExpr* e = expr_at(store, stack.back());
      stack.pop_back();
      if (e == nullptr) continue;
      auto low = [&](std::uint64_t k, std::uint32_t n) {
        auto [it, fresh] = lower.try_emplace(k, n);
        // The strictest bounds count: the largest minimum here, and the smallest maximum below.
        if (!fresh) it->second = std::max(it->second, n);
      };
      auto high = [&](std::uint64_t k, std::uint32_t n) {
        auto [it, fresh] = upper.try_emplace(k, n);
        if (!fresh) it->second = std::min(it->second, n);
      };
      if (const auto* x = e->get_if<ClassExpr::And>()) {
        stack.insert(stack.end(), x->operands.begin(), x->operands.end());
      } else if (const auto* m = e->get_if<ClassExpr::MinCardinality>()) {
        if (m->property.is_atomic()) low(key(1, m->property.id), m->n);
      } else if (const auto* m2 = e->get_if<ClassExpr::MaxCardinality>()) {
        if (m2->property.is_atomic() && is_top_filler(store, thing, m2->filler)) high(key(1, m2->property.id), m2->n);
      } else if (const auto* d = e->get_if<ClassExpr::DataMinCardinality>()) {
        low(key(2, d->property), d->n);
      } else if (const auto* d2 = e->get_if<ClassExpr::DataMaxCardinality>()) {
        // A maximum with a data range limits just the values in that range, so it is left out. A
        // minimum with a range is kept, as its values count towards the total.
        if (!d2->range) high(key(2, d2->property), d2->n);
      }
    }
    for (const auto& [k, lo] : lower) {
      auto it = upper.find(k);
      // Needs a minimum strictly above the maximum: 3 against 2 makes the class empty, while 2
      // against 2 can be met.
      if (it == upper.end() || lo <= it->second) continue;
      for (CeId m : a.members) {
        if (auto c = atomic_class(store, m)) empty_classes.insert(*c);
      }
      // One contradictory property already makes every named member empty, so the remaining bounds
      // need no look.
      break;
    }
  });
  if (empty_classes.empty()) return false;
  const IdSetMap types = asserted_types(ontology);
  // An empty class alone leaves the ontology consistent, so the clash needs an individual asserted
  // into one.
  for (const auto& [individual, set] : types) {
    for (std::uint32_t c : set) {
      if (empty_classes.contains(c)) return true;
    }
  }
  return false;
}

// A functional property gives a subject one object, so two objects of the same subject that are
// stated to be different are a clash. Two names without such a statement may be the same
// individual.
bool check_functional_different(const AxiomStore& axioms, const DlStore& store) {
  IdSet functional;
  for_live_kind<CoreAxiom::FunctionalObjectProperty>(axioms, [&](const auto& a) { functional.insert(a.property); });
  if (functional.empty()) return false;
  // By list, not by pair: a list of n has n * n / 2 pairs.
  core::PairwiseGroups lists;
  for (const auto& group : different_groups(axioms, store)) core::add_pairwise_group(lists, group);
  const auto& groups_of = lists.groups_of;
  if (groups_of.empty()) return false;
  // Just links of functional properties are collected, and as sets, so a link stated in both
  // stores counts as one object.
  absl::flat_hash_map<std::uint64_t, IdSet> objects;
  for_dl_kind<DlAxiom::ObjectPropertyAssertion>(store, [&](const auto& a) {
    if (a.property.is_atomic() && functional.contains(a.property.id)) objects[key(a.subject, a.property.id)].insert(a.object);
  });
  for_live_kind<CoreAxiom::ObjectPropertyAssertion>(axioms, [&](const auto& a) {
    if (functional.contains(a.property)) objects[key(a.subject, a.property)].insert(a.object);
  });
  for (const auto& [k, set] : objects) {
    if (set.size() < 2) continue;
    // Two of the objects in one list (each object counts a list once).
    absl::flat_hash_set<std::uint32_t> seen;
    for (EntityId o : set) {
      auto it = groups_of.find(o);
      if (it == groups_of.end()) continue;
      // If objects a and b both stand in list 4, a inserts 4 and the insert for b fails, which
      // proves that the two share a list and so differ.
      for (std::uint32_t g : it->second)
        if (!seen.insert(g).second) return true;
    }
  }
  return false;
}

}  // namespace kavrendil::dl
