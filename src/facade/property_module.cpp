// The part of an ontology that decides which individuals a property
// relates (property_value_module, declared with the other modules in
// hybrid.hpp). The RL road's property values read it, so it sits below the
// road, apart from the hybrid classification that calls the roads.
#include "facade/hybrid.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "core/axiom_index.hpp"
#include "core/axiom_store.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"

namespace kavrendil::facade {

using core::ClassExpr;
using core::DlAxiom;

// Builds a fresh ontology holding the entities of the source and, of its axioms, only the property
// and individual kinds picked below. nullopt means that no such part could be cut out; an ontology
// without such axioms still gives a module, with entities alone.
std::optional<core::CoreOntology> property_value_module(const core::CoreOntology& ontology) {
  using K = core::AxiomKind;
  const core::DlStore& dl = ontology.dl_store();
  // These constructs let class membership relate or equate individuals, and the module drops class
  // axioms. With at most one p-filler, a p b and a p c force b = c. One occurrence in the store is
  // enough to give up, whichever axiom uses it.
  for (const ClassExpr& e : dl.expressions) {
    if (e.is<ClassExpr::HasValue>() || e.is<ClassExpr::HasSelf>() || e.is<ClassExpr::OneOf>() ||
        e.is<ClassExpr::MaxCardinality>() || e.is<ClassExpr::ExactCardinality>()) {
      return std::nullopt;
    }
  }
  std::vector<DlAxiom> dl_axioms;
  for (const DlAxiom& axiom : dl.axioms) {
    // A key equates individuals that share its values, again by way of a class.
    if (axiom.is<DlAxiom::HasKey>()) return std::nullopt;
    if (axiom.is<DlAxiom::SubObjectPropertyChain>() || axiom.is<DlAxiom::SubObjectPropertyOf>() ||
        axiom.is<DlAxiom::ObjectPropertyAssertion>() || axiom.is<DlAxiom::SameIndividual>() ||
        axiom.is<DlAxiom::TransitiveObjectProperty>() || axiom.is<DlAxiom::SymmetricObjectProperty>() ||
        axiom.is<DlAxiom::InverseFunctionalObjectProperty>()) {
      dl_axioms.push_back(axiom);
    }
  }
  core::CoreOntology module = core::new_core_ontology();
  // Axioms are copied below with their entity ids unchanged, so every record is declared, classes
  // too, in registry order: leaving out record 3 would shift the ids after it.
  for (const core::EntityRecord& record : ontology.entity_registry().records) {
    auto text = core::iri_text(ontology, record.iri);
    if (!text || !core::declare_entity(module, *text, record.kind)) return std::nullopt;
  }
  const core::AxiomStore& store = ontology.axiom_store();
  for (K kind : {K::SubObjectPropertyOf, K::EquivalentObjectProperties, K::InverseObjectProperties,
                 K::TransitiveObjectProperty, K::SymmetricObjectProperty, K::ReflexiveObjectProperty,
                 K::FunctionalObjectProperty,
                 K::InverseFunctionalObjectProperty, K::ObjectPropertyAssertion, K::SameIndividual}) {
    for (core::AxiomId id : core::axiom_ids_of_kind(ontology.axiom_index(), kind)) {
      // The index can still list ids that are no longer live; copying those would bring dropped
      // axioms back.
      if (!store.is_live(id)) continue;
      if (!core::add_axiom(module, store.axioms()[id])) return std::nullopt;
    }
  }
  if (!dl_axioms.empty()) {
    core::DlStore& target = core::dl_store_mut(module);
    for (DlAxiom& axiom : dl_axioms) core::dl_store_push_axiom(target, std::move(axiom));
    // Runs after the last push, so that the index takes in all the copied DL axioms.
    core::index_dl_store_into(core::axiom_index_mut(module), module.dl_store());
  }
  return module;
}

}  // namespace kavrendil::facade
