// Seed facts: the facts with which an axiom seeds the index, in the
// engine's fact ids (what an explanation starts from).
#include "el/el.hpp"

#include <algorithm>
#include <utility>

#include "el/engine.hpp"

namespace kavrendil::el {

using detail::Cid;
using detail::Engine;
using detail::kNone;

namespace {

// Both directions of every pair of distinct members of an equivalence.
template <class T, class F>
void each_pair_both_ways(const std::vector<T>& m, F&& f) {
  // Pairs with i < j are visited once and each gives two calls, so [A, B, C] gives six. The test
  // compares values: in [A, A, B] the pair (A, A) is skipped, but A and B are reported twice in
  // each direction, as repeats are not removed. Fewer than two members give no call.
  for (std::size_t i = 0; i < m.size(); ++i)
    for (std::size_t j = i + 1; j < m.size(); ++j)
      if (m[i] != m[j]) {
        f(m[i], m[j]);
        f(m[j], m[i]);
      }
}

}  // namespace

// The result is indexed by entity id and holds the concept's id as facts spell it (`ext`), not the
// engine's own Cid. An entity without an individual's concept in this index keeps kNoConcept,
// which the seed functions below take as "no fact".
IndividualConcepts individual_concepts_of(const core::CoreOntology& ontology, const ElIndex& index) {
  const Engine& e = index.engine();
  IndividualConcepts out(ontology.entity_count(), kNoConcept);
  for (core::EntityId id = 0; id < out.size(); ++id)
    if (const Cid c = e.individual_cid(id); c != kNone) out[id] = e.info(c).ext;
  return out;
}

namespace {

std::uint32_t individual_concept(const IndividualConcepts& individuals, core::EntityId id) {
  // An id past the table's end counts as an individual without a concept, so a short or empty
  // table is never read out of bounds.
  return id < individuals.size() ? individuals[id] : kNoConcept;
}

// The told fact of a class assertion: {a} below the class.
void class_assertion_seed(const IndividualConcepts& individuals, core::EntityId a, std::uint32_t cls,
                          std::vector<ElFact>& out) {
  if (const auto x = individual_concept(individuals, a); x != kNoConcept) out.push_back(ElFact::subsumption(x, cls));
}

// The told fact of a property assertion: {a} has a p-link to {b}.
void property_assertion_seed(const IndividualConcepts& individuals, core::EntityId a, core::EntityId p,
                             core::EntityId b, std::vector<ElFact>& out) {
  const auto x = individual_concept(individuals, a), y = individual_concept(individuals, b);
  // Both ends must have a concept: a link with one end unknown is dropped whole.
  if (x != kNoConcept && y != kNoConcept) out.push_back(ElFact::existential(x, p, y));
}

}  // namespace

// An axiom of a kind not tested here, or one that says nothing new (A below A), gives an empty
// list.
std::vector<ElFact> seed_facts_of_axiom(const core::CoreAxiom& axiom, const IndividualConcepts& individuals) {
  using core::CoreAxiom;
  std::vector<ElFact> out;
  if (const auto* a = axiom.get_if<CoreAxiom::ClassAssertion>()) {
    class_assertion_seed(individuals, a->individual, a->cls, out);
    return out;
  }
  if (const auto* a = axiom.get_if<CoreAxiom::ObjectPropertyAssertion>()) {
    property_assertion_seed(individuals, a->subject, a->property, a->object, out);
    return out;
  }
  if (const auto* a = axiom.get_if<CoreAxiom::SubClassOf>()) {
    if (a->subclass != a->superclass) out.push_back(ElFact::subsumption(a->subclass, a->superclass));
  } else if (const auto* a = axiom.get_if<CoreAxiom::EquivalentClasses>()) {
    each_pair_both_ways(a->members, [&](auto x, auto y) { out.push_back(ElFact::subsumption(x, y)); });
  } else if (const auto* a = axiom.get_if<CoreAxiom::SubObjectPropertyOf>()) {
    if (a->sub_property != a->super_property) out.push_back(ElFact::sub_property(a->sub_property, a->super_property));
  } else if (const auto* a = axiom.get_if<CoreAxiom::EquivalentObjectProperties>()) {
    each_pair_both_ways(a->members, [&](auto x, auto y) { out.push_back(ElFact::sub_property(x, y)); });
  } else if (const auto* a = axiom.get_if<CoreAxiom::SubClassOfExistential>()) {
    // No test for equal ends, unlike the cases above: A below "p some A" is a fact of its own.
    out.push_back(ElFact::existential(a->subclass, a->property, a->filler));
  }
  return out;
}

namespace {

std::vector<ElFact> dl_seeds(Engine& names, const core::DlStore& dl, const core::DlAxiom& ax,
                             const IndividualConcepts& individuals) {
  using core::DlAxiom;
  std::vector<ElFact> out;
  auto sub = [&](core::CeId l, core::CeId r) {
    // Both sides are tested before either is named. In an equivalence of A, B and a class outside
    // EL, only the two facts between A and B remain.
    if (!names.is_el_expr(dl, l) || !names.is_el_expr(dl, r)) return;
    auto a = names.expr_ext(dl, l);
    auto b = names.expr_ext(dl, r);
    // Compared again after naming, since two different expression ids may come out as the same
    // concept.
    if (a != b) out.push_back(ElFact::subsumption(a, b));
  };
  if (const auto* a = ax.get_if<DlAxiom::SubClassOf>()) {
    sub(a->sub, a->sup);
  } else if (const auto* a = ax.get_if<DlAxiom::EquivalentClasses>()) {
    each_pair_both_ways(a->members, sub);
  } else if (const auto* a = ax.get_if<DlAxiom::SubObjectPropertyOf>()) {
    if (a->sub.is_atomic() && a->sup.is_atomic() && a->sub.id != a->sup.id)
      out.push_back(ElFact::sub_property(a->sub.id, a->sup.id));
  } else if (const auto* a = ax.get_if<DlAxiom::ClassAssertion>()) {
    // The individual's id comes from the caller's table, the class's from `names`.
    if (names.is_el_expr(dl, a->cls)) class_assertion_seed(individuals, a->individual, names.expr_ext(dl, a->cls), out);
  } else if (const auto* a = ax.get_if<DlAxiom::ObjectPropertyAssertion>()) {
    if (a->property.is_atomic()) property_assertion_seed(individuals, a->subject, a->property.id, a->object, out);
  }
  return out;
}

}  // namespace

std::vector<std::vector<ElFact>> seed_facts_of_dl_axioms(const core::CoreOntology& ontology,
                                                         const IndividualConcepts& individuals) {
  const auto& dl = ontology.dl_store();
  // One engine names the expressions of all the axioms.
  Engine names(ontology);
  std::vector<std::vector<ElFact>> out;
  out.reserve(dl.axioms.size());
  // An axiom without seeds still gets its empty list, so that out[i] belongs to dl.axioms[i].
  for (const auto& ax : dl.axioms) out.push_back(dl_seeds(names, dl, ax, individuals));
  return out;
}

}  // namespace kavrendil::el
