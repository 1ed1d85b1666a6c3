// What the RL and RDFS roads' answers can be trusted for, read off an
// ontology without running the rules: whether a consistency verdict there
// is complete, whether additions keep it so, and whether an individual that
// is also a class or property is the same as another (then the rules' facts
// are not all entailed). SWRL chaining asks these too, so they sit below the
// roads and the chaining.
#include "facade/rl_road.hpp"

#include <algorithm>
#include <string_view>

#include "core/axiom_store.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"
#include "datatype/datatype.hpp"
#include "profile/profile.hpp"
#include "rl/abox/closure.hpp"
#include "rl/export.hpp"

namespace kavrendil::facade {
namespace {

bool literal_checked(std::string_view datatype) {
  constexpr std::string_view kXsd = "http://www.w3.org/2001/XMLSchema#";
  if (datatype.empty() || datatype == "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString" ||
      datatype == "http://www.w3.org/1999/02/22-rdf-syntax-ns#PlainLiteral") {
    return true;
  }
  // The datatype library answers the materialiser's questions about every
  // datatype it supports (lexical and value spaces, value equality).
  if (datatype::is_supported_datatype(datatype)) return true;
  if (!datatype.starts_with(kXsd)) return false;
  const std::string_view local = datatype.substr(kXsd.size());
  return local == "string" || local == "integer" || local == "decimal" || local == "boolean";
}

}  // namespace

bool rl_road_complete(const core::CoreOntology& ontology, bool rules_aside) {
  if (!profile::stores_are_complete(ontology)) return false;
  if (!profile::rl_grammar_violations(ontology, rules_aside).empty()) return false;
  const core::DlStore& dl = ontology.dl_store();
  // Data ranges and data property axioms need value comparisons the rules
  // only partly make.
  for (const core::DlAxiom& axiom : dl.axioms) {
    using K = core::DlAxiom::Kind;
    switch (axiom.kind()) {
      case K::DataPropertyRange: {
        // A named datatype whose values the rules check: each written value
        // is tested against it, which is all an RL range asks (no rule makes
        // a value up).
        const core::DeId range = axiom.as<core::DlAxiom::DataPropertyRange>().range;
        const auto* named = range < dl.data_exprs.size() ? dl.data_exprs[range].get_if<core::DataExpr::Datatype>() : nullptr;
        if (named == nullptr) return false;
        auto record = core::entity_at(ontology, named->datatype);
        if (!record) return false;
        auto text = core::iri_text(ontology, record->iri);
        if (!text || !literal_checked(*text)) return false;
        break;
      }
      case K::DataPropertyDomain:
      case K::DatatypeDefinition:
      case K::SubDataPropertyOf:
      case K::FunctionalDataProperty:
      case K::EquivalentDataProperties:
      case K::DisjointDataProperties:
        return false;
      case K::NegativeDataPropertyAssertion: {
        // Met by value (the literal's datatype is checked below).
        const core::DeId value = axiom.as<core::DlAxiom::NegativeDataPropertyAssertion>().value;
        if (value >= dl.data_exprs.size() || dl.data_exprs[value].get_if<core::DataExpr::Literal>() == nullptr)
          return false;
        break;
      }
      default: break;
    }
  }
  // A value restriction is matched by value; other data restrictions are not.
  for (const core::ClassExpr& e : dl.expressions) {
    using K = core::ClassExpr::Kind;
    if (e.kind() >= K::DataAll && e.kind() != K::DataHasValue) return false;
  }
  for (const core::DataExpr& d : dl.data_exprs) {
    const auto* l = d.get_if<core::DataExpr::Literal>();
    if (l == nullptr) continue;
    auto record = core::entity_at(ontology, l->datatype);
    if (!record) return false;
    auto text = core::iri_text(ontology, record->iri);
    if (!text || !literal_checked(*text)) return false;
  }
  const core::AxiomStore& store = ontology.axiom_store();
  // A negative data assertion is met by value, so only where its datatype's
  // values are known.
  for (core::AxiomId id : core::axiom_ids_of_kind(ontology.axiom_index(), core::AxiomKind::NegativeDataPropertyAssertion)) {
    if (!store.is_live(id)) continue;
    if (!literal_checked(store.axioms()[id].as<core::CoreAxiom::NegativeDataPropertyAssertion>().value.datatype))
      return false;
  }
  for (core::AxiomId id : core::axiom_ids_of_kind(ontology.axiom_index(), core::AxiomKind::DataPropertyAssertion)) {
    if (!store.is_live(id)) continue;
    if (!literal_checked(store.axioms()[id].as<core::CoreAxiom::DataPropertyAssertion>().value.datatype)) return false;
  }
  return true;
}

bool rl_road_additions_keep_complete(const core::CoreOntology& ontology, std::size_t from_axiom,
                                     std::size_t from_dl_axiom) {
  const auto thing = core::find_entity(ontology, "http://www.w3.org/2002/07/owl#Thing");
  auto named = [&](core::EntityId cls) { return !thing || *thing != cls; };
  const core::AxiomStore& store = ontology.axiom_store();
  for (std::size_t i = from_axiom; i < store.size(); ++i) {
    const auto id = static_cast<core::AxiomId>(i);
    if (!store.is_live(id)) continue;
    const core::CoreAxiom& axiom = store.axioms()[id];
    if (const auto* a = axiom.get_if<core::CoreAxiom::ClassAssertion>()) {
      if (!named(a->cls)) return false;
    } else if (!axiom.is<core::CoreAxiom::ObjectPropertyAssertion>() && !axiom.is<core::CoreAxiom::SameIndividual>() &&
               !axiom.is<core::CoreAxiom::DifferentIndividuals>()) {
      return false;
    }
  }
  const core::DlStore& dl = ontology.dl_store();
  for (std::size_t i = from_dl_axiom; i < dl.axioms.size(); ++i) {
    const auto axiom = rl::named_class_assertion(dl, i);
    if (!axiom || !named(axiom->as<core::CoreAxiom::ClassAssertion>().cls)) return false;
  }
  return true;
}

bool merges_a_punned_individual(const core::CoreOntology& ontology) {
  const auto& records = ontology.entity_registry().records;
  for (core::EntityId id = 0; id < records.size(); ++id) {
    const core::EntityKind kind = records[id].kind;
    if (kind != core::EntityKind::ClassIndividual && kind != core::EntityKind::ObjectPropertyIndividual) continue;
    const core::EntitySet* cluster = core::same_individuals_of(ontology, id);
    if (cluster && std::any_of(cluster->begin(), cluster->end(), [&](core::EntityId m) { return m != id; }))
      return true;
  }
  return false;
}

}  // namespace kavrendil::facade
