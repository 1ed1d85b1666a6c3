#include "el/consistency.hpp"

#include <string>
#include <vector>

#include "profile/profile.hpp"

#include "el/engine.hpp"

namespace kavrendil::el {

// Constructs the gate lets through but the engine does not reason over
// (property characteristics beyond EL, inverses, keys, negative assertions,
// data values).
std::string constructs_ignored_by_el(const core::CoreOntology& ontology) {
  using core::OwlConstruct;
  static constexpr OwlConstruct kIgnored[] = {
      OwlConstruct::DisjointObjectProperties,      OwlConstruct::InverseObjectProperties,
      OwlConstruct::SymmetricObjectProperty,       OwlConstruct::AsymmetricObjectProperty,
      OwlConstruct::IrreflexiveObjectProperty,     OwlConstruct::FunctionalObjectProperty,
      OwlConstruct::InverseFunctionalObjectProperty, OwlConstruct::DataPropertyAssertion,
      OwlConstruct::DataPropertyAxiom,             OwlConstruct::Datatype,
      OwlConstruct::HasKey,
  };
  // The load report's codes stand in for the walk of an unchanged ontology
  // but may leave out what went to the DL store; both are read.
  auto census = profile::construct_census(ontology);
  census.merge(profile::census_of_stores(ontology));
  std::string out;
  auto add = [&](std::string_view name) {
    if (!out.empty()) out += ", ";
    out += name;
  };
  for (auto c : kIgnored)
    if (census.contains(c)) add(core::owl_construct_name(c));
  const auto& store = ontology.axiom_store();
  const auto& axioms = store.axioms();
  bool negative = false;
  for (core::AxiomId id = 0; id < axioms.size() && !negative; ++id)
    negative = store.is_live(id) && (axioms[id].is<core::CoreAxiom::NegativeObjectPropertyAssertion>() ||
                                     axioms[id].is<core::CoreAxiom::NegativeDataPropertyAssertion>());
  for (const auto& ax : ontology.dl_store().axioms)
    negative = negative || ax.is<core::DlAxiom::NegativeObjectPropertyAssertion>() ||
               ax.is<core::DlAxiom::NegativeDataPropertyAssertion>();
  if (negative) add("negative property assertions");
  // Inverse property expressions inside other axioms.
  bool inverse = false;
  const auto& dl = ontology.dl_store();
  for (const auto& e : dl.expressions) {
    if (const auto* s = e.get_if<core::ClassExpr::Some>()) inverse = inverse || s->property.is_inverse();
    if (const auto* s = e.get_if<core::ClassExpr::HasValue>()) inverse = inverse || s->property.is_inverse();
  }
  for (const auto& ax : dl.axioms) {
    if (const auto* c = ax.get_if<core::DlAxiom::SubObjectPropertyChain>()) {
      inverse = inverse || c->super_property.is_inverse();
      for (const auto& r : c->chain) inverse = inverse || r.is_inverse();
    }
    if (const auto* c = ax.get_if<core::DlAxiom::SubObjectPropertyOf>())
      inverse = inverse || c->sub.is_inverse() || c->sup.is_inverse();
    if (const auto* c = ax.get_if<core::DlAxiom::ObjectPropertyAssertion>()) inverse = inverse || c->property.is_inverse();
  }
  if (inverse) add("inverse property expressions");
  return out;
}

ElResult<bool> check_el_consistency(const core::CoreOntology& ontology) {
  if (auto g = require_el_profile(ontology); !g) return std::unexpected(g.error());
  if (different_individuals_clash(ontology)) return false;
  ElIndex index = build_el_index(ontology);
  index.engine().saturate();
  if (index_inconsistent(index)) return false;
  // "Inconsistent" above is always sound. "Consistent" is only claimed when
  // nothing the engine passes over could have made the ontology inconsistent.
  if (auto ignored = constructs_ignored_by_el(ontology); !ignored.empty())
    return std::unexpected(ElError::message("consistency check incomplete: the EL engine does not reason over " + ignored));
  return true;
}

ElResult<bool> check_el_consistency(const core::ReasoningSession& session) {
  return check_el_consistency(session.ontology);
}

}  // namespace kavrendil::el
