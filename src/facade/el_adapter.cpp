#include "facade/el_adapter.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kavrendil::facade {
namespace {

using core::OwlConstruct;
using C = core::OwlConstruct;

constexpr std::uint64_t kOutsideQl = 0x13E7FE8FBEull;
constexpr std::uint64_t kOutsideEl = 0x13E7EECF70ull;
constexpr std::uint64_t kOutsideRl = 0x1E20008FFEull;
// ObjectUnionOf, ObjectComplementOf, ObjectAllValuesFrom, ObjectOneOf,
// ObjectCardinality, ObjectHasValue, ObjectHasSelf, DisjointUnion,
// SubObjectPropertyChain, HasKey, SwrlRule.
constexpr std::uint64_t kDlOnly = (1ull << 4) | (1ull << 5) | (1ull << 6) | (1ull << 8) |
                                  (1ull << 9) | (1ull << 10) | (1ull << 11) | (1ull << 15) |
                                  (1ull << 17) | (1ull << 29) | (1ull << 36);

bool in_mask(OwlConstruct code, std::uint64_t mask) {
  const auto c = static_cast<unsigned>(code);
  return c <= 36 && ((mask >> c) & 1u) != 0;
}

bool any_in(const ConstructSet& set, std::uint64_t mask) {
  for (OwlConstruct c : set) {
    if (in_mask(c, mask)) return true;
  }
  return false;
}

void add_core_axiom_codes(const core::CoreAxiom& axiom, ConstructSet& out) {
  using K = core::AxiomKind;
  switch (axiom.kind()) {
    case K::SubClassOf: out.insert(C::SubClassOfNamed); break;
    case K::EquivalentClasses: out.insert(C::EquivalentClasses); break;
    case K::DisjointClasses: out.insert(C::DisjointClasses); break;
    case K::ObjectPropertyDomain: out.insert(C::ObjectPropertyDomain); break;
    case K::ObjectPropertyRange: out.insert(C::ObjectPropertyRange); break;
    case K::SubObjectPropertyOf: out.insert(C::SubObjectPropertyOf); break;
    case K::InverseObjectProperties: out.insert(C::InverseObjectProperties); break;
    case K::TransitiveObjectProperty: out.insert(C::TransitiveObjectProperty); break;
    case K::SubClassOfExistential:
      out.insert(C::SubClassOfExistential);
      out.insert(C::ObjectSomeValuesFrom);
      break;
    case K::SymmetricObjectProperty: out.insert(C::SymmetricObjectProperty); break;
    case K::ReflexiveObjectProperty: out.insert(C::ReflexiveObjectProperty); break;
    case K::FunctionalObjectProperty: out.insert(C::FunctionalObjectProperty); break;
    case K::InverseFunctionalObjectProperty: out.insert(C::InverseFunctionalObjectProperty); break;
    case K::IrreflexiveObjectProperty: out.insert(C::IrreflexiveObjectProperty); break;
    case K::AsymmetricObjectProperty: out.insert(C::AsymmetricObjectProperty); break;
    case K::EquivalentObjectProperties: out.insert(C::EquivalentObjectProperties); break;
    case K::ClassAssertion: out.insert(C::ClassAssertion); break;
    case K::ObjectPropertyAssertion: out.insert(C::ObjectPropertyAssertion); break;
    case K::DataPropertyAssertion: out.insert(C::DataPropertyAssertion); break;
    case K::NegativeObjectPropertyAssertion:
    case K::NegativeDataPropertyAssertion: break;
    case K::SameIndividual:
    case K::DifferentIndividuals: out.insert(C::IndividualEquality); break;
  }
}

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

std::string_view detected_profile_name(DetectedProfile profile) {
  switch (profile) {
    case DetectedProfile::El: return "El";
    case DetectedProfile::Rl: return "Rl";
    case DetectedProfile::Ql: return "Ql";
    case DetectedProfile::Dl: return "Dl";
  }
  return "Unknown";
}

std::string ElError::display() const {
  switch (kind_) {
    case Kind::ProfileMismatch: return text_;
    case Kind::NotEl:
      return fmt::format("ontology is not in OWL EL profile (detected {})",
                         detected_profile_name(detected_));
    case Kind::Profile: return profile_.display();
    case Kind::Core: return core_.display();
    case Kind::Message: return text_;
  }
  return {};
}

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
  const auto& meta = ontology.parse_meta();
  if (ontology.change_log().empty() && meta && !meta->mapped_constructs.empty()) {
    return ConstructSet(meta->mapped_constructs.begin(), meta->mapped_constructs.end());
  }
  ConstructSet codes;
  const core::AxiomStore& store = ontology.axiom_store();
  for (std::size_t i = 0; i < store.size(); ++i) {
    if (!store.is_live(static_cast<core::AxiomId>(i))) continue;
    add_core_axiom_codes(store.axioms()[i], codes);
  }
  const core::DlStore& dl = ontology.dl_store();
  for (const core::DlAxiom& axiom : dl.axioms) dl_axiom_constructs(dl, axiom, codes);
  if (!ontology.change_log().empty() && meta) {
    codes.insert(meta->mapped_constructs.begin(), meta->mapped_constructs.end());
  }
  return codes;
}

DetectedProfile detect_profile(const core::CoreOntology& ontology) {
  const auto& meta = ontology.parse_meta();
  if (meta && !meta->observed_constructs.empty() && meta->mapped_constructs.empty() &&
      meta->skipped_axiom_count != 0) {
    return DetectedProfile::Dl;
  }
  const ConstructSet census = construct_census(ontology);
  if (census.contains(C::Datatype)) return DetectedProfile::Dl;
  if (!any_in(census, kOutsideQl)) return DetectedProfile::Ql;
  const bool outside_rl = any_in(census, kOutsideRl);
  const bool outside_el = any_in(census, kOutsideEl);
  if (outside_rl && outside_el) return DetectedProfile::Dl;
  if (outside_rl) return DetectedProfile::El;
  return DetectedProfile::Rl;
}

ConstructSet dl_only_codes(const ConstructSet& census) {
  ConstructSet out;
  for (OwlConstruct c : census) {
    if (in_mask(c, kDlOnly)) out.insert(c);
  }
  return out;
}

// EL engine: not landed yet.
std::expected<core::Taxonomy, ElError> el_classify(const core::CoreOntology&) {
  return std::unexpected(ElError::core(core::CoreError::not_implemented()));
}
std::expected<core::Taxonomy, ElError> el_classify_traced(const core::CoreOntology&, bool) {
  return std::unexpected(ElError::core(core::CoreError::not_implemented()));
}
std::expected<core::Taxonomy, ElError> el_classify_incremental(core::ReasoningSession&) {
  return std::unexpected(ElError::core(core::CoreError::not_implemented()));
}
std::expected<bool, ElError> el_check_consistency(core::ReasoningSession&) {
  return std::unexpected(ElError::core(core::CoreError::not_implemented()));
}

}  // namespace kavrendil::facade
