#include "facade/el_adapter.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kavrendil::facade {
namespace {

using core::OwlConstruct;
using C = core::OwlConstruct;

// Iterative so that deeply nested expressions cannot exhaust the stack.
void visit_class_exprs(const core::DlStore& store, std::vector<core::CeId> stack,
                       ConstructSet& out) {
  using E = core::ClassExpr;
  auto inverse = [&](const core::PropExpr& p) {
    if (p.is_inverse()) out.insert(C::InverseObjectProperties);
  };
  while (!stack.empty()) {
    const core::CeId id = stack.back();
    stack.pop_back();
    if (id >= store.expressions.size()) continue;
    const E& e = store.expressions[id];
    switch (e.kind()) {
      case E::Kind::Top:
      case E::Kind::Bottom:
      case E::Kind::Atomic: break;
      case E::Kind::Not:
        out.insert(C::ObjectComplementOf);
        stack.push_back(e.as<E::Not>().operand);
        break;
      case E::Kind::And: {
        out.insert(C::ObjectIntersectionOf);
        const auto& ops = e.as<E::And>().operands;
        stack.insert(stack.end(), ops.rbegin(), ops.rend());
        break;
      }
      case E::Kind::Or: {
        out.insert(C::ObjectUnionOf);
        const auto& ops = e.as<E::Or>().operands;
        stack.insert(stack.end(), ops.rbegin(), ops.rend());
        break;
      }
      case E::Kind::Some:
        out.insert(C::ObjectSomeValuesFrom);
        inverse(e.as<E::Some>().property);
        stack.push_back(e.as<E::Some>().filler);
        break;
      case E::Kind::All:
        out.insert(C::ObjectAllValuesFrom);
        inverse(e.as<E::All>().property);
        stack.push_back(e.as<E::All>().filler);
        break;
      case E::Kind::OneOf: out.insert(C::ObjectOneOf); break;
      case E::Kind::HasValue:
        out.insert(C::ObjectHasValue);
        inverse(e.as<E::HasValue>().property);
        break;
      case E::Kind::HasSelf: out.insert(C::ObjectHasSelf); break;
      case E::Kind::MinCardinality:
      case E::Kind::MaxCardinality:
      case E::Kind::ExactCardinality: out.insert(C::ObjectCardinality); break;
      default: out.insert(C::Datatype); break;
    }
  }
}

}  // namespace

void dl_axiom_constructs(const core::DlStore& store, const core::DlAxiom& axiom, ConstructSet& out) {
  using A = core::DlAxiom;
  auto inverse = [&](const core::PropExpr& p) {
    if (p.is_inverse()) out.insert(C::InverseObjectProperties);
  };
  std::vector<core::CeId> visit;
  switch (axiom.kind()) {
    case A::Kind::SubClassOf:
      out.insert(C::SubClassOfNamed);
      visit = {axiom.as<A::SubClassOf>().sub, axiom.as<A::SubClassOf>().sup};
      break;
    case A::Kind::EquivalentClasses:
      out.insert(C::EquivalentClasses);
      visit = axiom.as<A::EquivalentClasses>().members;
      break;
    case A::Kind::DisjointClasses:
      out.insert(C::DisjointClasses);
      visit = axiom.as<A::DisjointClasses>().members;
      break;
    case A::Kind::ObjectPropertyDomain:
      out.insert(C::ObjectPropertyDomain);
      visit = {axiom.as<A::ObjectPropertyDomain>().domain};
      break;
    case A::Kind::ObjectPropertyRange:
      out.insert(C::ObjectPropertyRange);
      visit = {axiom.as<A::ObjectPropertyRange>().range};
      break;
    case A::Kind::SubObjectPropertyChain: out.insert(C::SubObjectPropertyChain); break;
    case A::Kind::SubObjectPropertyOf:
      out.insert(C::SubObjectPropertyOf);
      inverse(axiom.as<A::SubObjectPropertyOf>().sub);
      inverse(axiom.as<A::SubObjectPropertyOf>().sup);
      break;
    case A::Kind::HasKey:
      out.insert(C::HasKey);
      visit = {axiom.as<A::HasKey>().cls};
      break;
    case A::Kind::ClassAssertion:
      out.insert(C::ClassAssertion);
      visit = {axiom.as<A::ClassAssertion>().cls};
      break;
    case A::Kind::DataPropertyDomain:
      out.insert(C::Datatype);
      visit = {axiom.as<A::DataPropertyDomain>().domain};
      break;
    case A::Kind::DataPropertyRange:
    case A::Kind::DatatypeDefinition: out.insert(C::Datatype); break;
    case A::Kind::SubDataPropertyOf:
    case A::Kind::FunctionalDataProperty:
    case A::Kind::EquivalentDataProperties:
    case A::Kind::DisjointDataProperties: out.insert(C::DataPropertyAxiom); break;
    case A::Kind::DataPropertyAssertion: out.insert(C::DataPropertyAssertion); break;
    case A::Kind::NegativeObjectPropertyAssertion:
    case A::Kind::NegativeDataPropertyAssertion: break;
    case A::Kind::ObjectPropertyAssertion:
      out.insert(C::ObjectPropertyAssertion);
      inverse(axiom.as<A::ObjectPropertyAssertion>().property);
      break;
    case A::Kind::DisjointObjectProperties: out.insert(C::DisjointObjectProperties); break;
    case A::Kind::SameIndividual:
    case A::Kind::DifferentIndividuals: out.insert(C::IndividualEquality); break;
    case A::Kind::TransitiveObjectProperty:
      out.insert(C::TransitiveObjectProperty);
      inverse(axiom.as<A::TransitiveObjectProperty>().property);
      break;
    case A::Kind::SymmetricObjectProperty:
      out.insert(C::SymmetricObjectProperty);
      inverse(axiom.as<A::SymmetricObjectProperty>().property);
      break;
    case A::Kind::SwrlRule: out.insert(C::SwrlRule); break;
    case A::Kind::InverseFunctionalObjectProperty: out.insert(C::InverseFunctionalObjectProperty); break;
    case A::Kind::IrreflexiveObjectProperty: out.insert(C::IrreflexiveObjectProperty); break;
  }
  // Visit in the order listed: the stack pops from the back.
  std::reverse(visit.begin(), visit.end());
  visit_class_exprs(store, std::move(visit), out);
}

ConstructSet construct_census(const core::CoreOntology& ontology) {
  return profile::construct_census(ontology);
}

DetectedProfile detect_profile(const core::CoreOntology& ontology) {
  // Detection has no failure of its own; the error case belongs to the gate's contract.
  auto result = profile::detect_profile(ontology);
  return result ? result->profile : DetectedProfile::Dl;
}

ConstructSet dl_only_codes(const ConstructSet& census) {
  ConstructSet out;
  for (OwlConstruct c : census) {
    if (profile::in_mask(profile::kElEngineRefusedMask, c)) out.insert(c);
  }
  return out;
}

std::expected<core::Taxonomy, ElError> el_classify(const core::CoreOntology& ontology) {
  return el::classify_el(ontology);
}

std::expected<core::Taxonomy, ElError> el_classify_traced(const core::CoreOntology& ontology,
                                                          bool record_traces) {
  auto classified = el::classify_el_traced(ontology, record_traces);
  if (!classified) return std::unexpected(std::move(classified.error()));
  return std::move(classified->taxonomy);
}

// Incremental EL sessions are not wired yet: a full classification gives the
// same taxonomy, and the slot is emptied as the non-incremental road does.
std::expected<core::Taxonomy, ElError> el_classify_incremental(core::ReasoningSession& session) {
  auto taxonomy = el_classify_traced(session.ontology, session.config.record_traces);
  if (taxonomy) core::discard_engine_session(session);
  return taxonomy;
}

std::expected<bool, ElError> el_check_consistency(core::ReasoningSession&) {
  return std::unexpected(ElError::core(core::CoreError::not_implemented()));
}

}  // namespace kavrendil::facade
