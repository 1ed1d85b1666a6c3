// Assertions about individuals: class, property, sameness and difference.
#include "parser/internal/mapper.hpp"

namespace kavrendil::parser::mapper {

namespace {
// The operands once each, in id order.
std::vector<EntityId> distinct_ids(const std::vector<EntityId>& ids) {
  // The copy keeps the caller's list whole: map_different_individuals compares its size with the
  // result and may still pass it on, repeats included.
  std::vector<EntityId> distinct = ids;
  std::sort(distinct.begin(), distinct.end());
  // std::unique drops just adjacent repeats, so the sort has to come first: 7, 3, 7 becomes 3, 7,
  // 7 and then 3, 7.
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  return distinct;
}
}  // namespace

// Repeats are folded before the size is tested, so SameIndividual(a, a, b) is stored as the pair
// a, b, while (a, a) yields no axiom.
void ComponentMapper::map_same_individual(std::span<const NodeId> a) {
  observe(OwlConstruct::IndividualEquality);
  auto ids = map_individuals(a);
  if (!ids) return skip(kRegistrationSkip);
  std::vector<EntityId> distinct = distinct_ids(*ids);
  // One individual the same as itself says nothing: harmless, dropped.
  if (distinct.size() >= 2) return push_axiom(CoreAxiom::SameIndividual{std::move(distinct)});
}

// Here a repeat carries meaning, unlike in map_same_individual: (a, b, a) gives three ids but two
// distinct ones, and that gap marks the contradiction.
void ComponentMapper::map_different_individuals(std::span<const NodeId> a) {
  observe(OwlConstruct::IndividualEquality);
  auto ids = map_individuals(a);
  if (!ids) return skip(kRegistrationSkip);
  std::vector<EntityId> distinct = distinct_ids(*ids);
  // An individual named twice cannot differ from itself: the axiom is a
  // contradiction whether or not other operands are distinct.
  if (ids->size() > 1 && distinct.size() < ids->size()) {
    // Strict parsing hands over ids rather than distinct: folding the repeats would turn the
    // contradictory (a, b, a) into a satisfiable statement about a and b.
    if (options.strict) return push_dl_axiom(DlAxiom::DifferentIndividuals{std::move(*ids)});
    warn("degenerate DifferentIndividuals ignored in lenient parse");
    // No axiom is pushed on this path, so the flag is what keeps the contradiction on record
    // beyond the warning.
    meta.abox_inconsistent = true;
    return;
  }
  if (distinct.size() >= 2) return push_axiom(CoreAxiom::DifferentIndividuals{std::move(distinct)});
  // A single operand says nothing; it is not a contradiction.
  if (!options.strict) warn("degenerate DifferentIndividuals ignored in lenient parse");
}

void ComponentMapper::map_class_assertion(std::span<const NodeId> a) {
  observe(OwlConstruct::ClassAssertion);
  constexpr std::string_view own = "ClassAssertion with complex operands not mapped in v0.4";
  if (a.size() != 2) return skip(own);
  observe_class_expression(a[0]);
  std::optional<EntityId> c_id;
  int c_status = class_status(a[0], &c_id);
  if (c_id) {
    auto ind = map_individual(a[1]);
    if (ind) {
      push_axiom(CoreAxiom::ClassAssertion{*ind, *c_id});
      // The told axiom is already pushed, so an expression that fails to map costs just the DL
      // copy and must not lead to a skip.
      if (auto ce = map_class_expression(a[0])) push_dl_axiom(DlAxiom::ClassAssertion{*ind, *ce});
      return;
    }
    return skip(kRegistrationSkip);
  }
  auto ce = map_class_expression(a[0]);
  auto ind = map_individual(a[1]);
  if (ce && ind) return push_dl_axiom(DlAxiom::ClassAssertion{*ind, *ce});
  // A class status of 1 or a missing individual is reported as a registration failure; what
  // remains is a class expression that could not be mapped.
  if (c_status == 1 || !ind) return skip(kRegistrationSkip);
  skip(own);
}

void ComponentMapper::map_object_property_assertion(std::span<const NodeId> a) {
  observe(OwlConstruct::ObjectPropertyAssertion);
  constexpr std::string_view own = "ObjectPropertyAssertion with complex operands not mapped in v0.4";
  if (a.size() != 3) return skip(own);
  if (kind(a[0]) == NodeKind::ObjectInverseOf) observe(OwlConstruct::InverseObjectProperties);
  std::optional<EntityId> p_id;
  int p_status = property_status(a[0], &p_id);
  auto s = map_individual(a[1]);
  auto o = map_individual(a[2]);
  if (p_id && s && o) return push_axiom(CoreAxiom::ObjectPropertyAssertion{*s, *p_id, *o});
  if (s && o) {
    // The property expression goes in whole and keeps its direction, so subject and object stay in
    // the order written even for an inverse.
    if (auto p = resolve_ope(a[0])) return push_dl_axiom(DlAxiom::ObjectPropertyAssertion{*s, *p, *o});
  }
  if (p_status == 1 || !s || !o) return skip(kRegistrationSkip);
  skip(own);
}

void ComponentMapper::map_negative_object_property_assertion(std::span<const NodeId> a) {
  observe(OwlConstruct::DataPropertyAssertion);
  constexpr std::string_view own = "ABox assertion not mapped in v0.2";
  if (a.size() != 3) return skip(own);
  auto p = resolve_ope(a[0]);
  auto s = map_individual(a[1]);
  auto o = map_individual(a[2]);
  if (!s || !o) return skip(kRegistrationSkip);
  if (!p) return skip(own);
  // (inverse P)(a, b) is P(b, a).
  if (p->is_inverse()) std::swap(s, o);
  // This axiom takes a bare property id, so the order of the individuals is all that is left of
  // the direction, and the swap must come first: not (inverse P)(a, b) is stored as not P(b, a).
  push_dl_axiom(DlAxiom::NegativeObjectPropertyAssertion{*s, p->id, *o});
}

void ComponentMapper::map_data_property_assertion(std::span<const NodeId> a, bool negative) {
  observe(OwlConstruct::DataPropertyAssertion);
  constexpr std::string_view own = "ABox assertion not mapped in v0.2";
  // The size test has to stand first, since it guards the access to a[0].
  if (a.size() != 3 || kind(a[0]) != NodeKind::DataProperty) return skip(own);
  auto d = register_entity_of_kind_node(a[0], EntityKind::DataProperty);
  if (!d) return skip(kRegistrationSkip);
  auto s = map_individual(a[1]);
  if (!s) return skip(kRegistrationSkip);
  auto lit = literal_expression(a[2]);
  if (!lit) return skip(own);
  // The axiom refers to the literal by the id that intern returns. Property, subject and literal
  // have all been checked by now, so both axiom forms below can be built without a further test.
  DeId value = intern(std::move(*lit));
  if (negative) return push_dl_axiom(DlAxiom::NegativeDataPropertyAssertion{*s, *d, value});
  push_dl_axiom(DlAxiom::DataPropertyAssertion{*s, *d, value});
}

}  // namespace kavrendil::parser::mapper
