#include "el/consistency.hpp"

#include <string>
#include <vector>

#include <absl/container/flat_hash_set.h>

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
      OwlConstruct::InverseFunctionalObjectProperty, OwlConstruct::HasKey,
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
  // Data: the engine reads restrictions over one datatype (or any literal)
  // and values, the data property hierarchy and domains. Ranges,
  // functionality, datatype definitions, richer data ranges and values of
  // several datatypes (whose value spaces meet) are passed over.
  {
    const auto& dl = ontology.dl_store();
    bool data_axiom = false, data_range = false, outside = false, told_values = false;
    absl::flat_hash_set<core::EntityId> datatypes;
    auto literal_type = [&](core::DeId v) {
      if (v >= dl.data_exprs.size()) return;
      if (const auto* l = dl.data_exprs[v].get_if<core::DataExpr::Literal>()) datatypes.insert(l->datatype);
      else data_range = true;
    };
    const auto literal = core::find_entity(ontology, "http://www.w3.org/2000/01/rdf-schema#Literal");
    for (const auto& e : dl.expressions) {
      if (const auto* d = e.get_if<core::ClassExpr::DataSome>()) {
        if (d->range >= dl.data_exprs.size()) continue;
        const auto& r = dl.data_exprs[d->range];
        if (const auto* t = r.get_if<core::DataExpr::Datatype>()) {
          if (literal != t->datatype) datatypes.insert(t->datatype);
        } else if (!r.is<core::DataExpr::Top>()) {
          data_range = true;
        }
      } else if (const auto* h = e.get_if<core::ClassExpr::DataHasValue>()) {
        literal_type(h->value);
      } else if (e.is<core::ClassExpr::DataAll>() || e.is<core::ClassExpr::DataMinCardinality>() ||
                 e.is<core::ClassExpr::DataMaxCardinality>() || e.is<core::ClassExpr::DataExactCardinality>()) {
        outside = true;
      }
    }
    for (const auto& ax : dl.axioms) {
      if (ax.is<core::DlAxiom::DataPropertyRange>() || ax.is<core::DlAxiom::FunctionalDataProperty>() ||
          ax.is<core::DlAxiom::DisjointDataProperties>())
        data_axiom = true;
      if (ax.is<core::DlAxiom::DatatypeDefinition>()) data_range = true;
      if (const auto* a = ax.get_if<core::DlAxiom::DataPropertyAssertion>()) literal_type(a->value);
    }
    for (core::AxiomId id = 0; id < axioms.size(); ++id)
      told_values = told_values || (store.is_live(id) && axioms[id].is<core::CoreAxiom::DataPropertyAssertion>());
    if (data_axiom) add(core::owl_construct_name(OwlConstruct::DataPropertyAxiom));
    if (told_values) add(core::owl_construct_name(OwlConstruct::DataPropertyAssertion));
    if (data_range) add("data ranges other than a datatype");
    if (outside) add("data restrictions outside OWL 2 EL");
    if (datatypes.size() > 1) add("data values of several datatypes");
  }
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
  // Nominals in class expressions: where a class below {a} may be forced
  // equal to a, what it derives is not carried back to a (see
  // nominals_exact), so the saturation itself tells. Assertions alone are
  // read completely.
  bool nominal = false;
  for (const auto& e : dl.expressions)
    nominal = nominal || e.is<core::ClassExpr::HasValue>() || e.is<core::ClassExpr::OneOf>();
  if (nominal) {
    ElIndex index = build_el_index(ontology);
    index.engine().compress = true;
    index.engine().saturate();
    if (!index.engine().nominals_exact()) add("nominals (ObjectHasValue, ObjectOneOf)");
  }
  return out;
}

ElResult<bool> check_el_consistency(const core::CoreOntology& ontology, unsigned threads) {
  if (auto g = require_el_profile(ontology); !g) return std::unexpected(g.error());
  if (different_individuals_clash(ontology)) return false;
  ElIndex index = build_el_index(ontology);
  // The saturation a classification runs: on as many threads, with told
  // cycles collapsed and classes read through their only superclass (every
  // individual keeps a context of its own, so the verdict is the same).
  index.set_threads(threads);
  index.engine().compress = true;
  index.engine().saturate();
  if (index_inconsistent(index)) return false;
  // "Inconsistent" above is always sound. "Consistent" is only claimed when
  // nothing the engine passes over could have made the ontology inconsistent.
  if (auto ignored = constructs_ignored_by_el(ontology); !ignored.empty())
    return std::unexpected(ElError::message("consistency check incomplete: the EL engine does not reason over " + ignored));
  return true;
}

ElResult<bool> check_el_consistency(const core::ReasoningSession& session) {
  return check_el_consistency(session.ontology, session.config.parallelism);
}

}  // namespace kavrendil::el
