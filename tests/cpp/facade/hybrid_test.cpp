// The Hybrid road with the real engines: each case is a small ontology on
// which a module classified alone would miss an entailment.
#include <gtest/gtest.h>

#include "core/axiom_store.hpp"
#include "core/entity.hpp"
#include "facade/hybrid.hpp"
#include "facade/route.hpp"
#include "helpers.hpp"

namespace kavrendil::facade {
namespace {

using testing::ex;
using testing::id_of;
using testing::make_session;
using testing::ok;

core::CeId atom(core::CoreOntology& o, std::string_view local) {
  auto id = core::declare_entity(o, ex(local), core::EntityKind::Class);
  EXPECT_TRUE(id.has_value());
  return core::intern_class_expr(core::dl_store_mut(o), core::ClassExpr{core::ClassExpr::Atomic{*id}});
}

// A property beyond the EL engine puts the ontology on the Hybrid road.
void add_functional(core::CoreOntology& o) {
  auto p = core::declare_entity(o, ex("f"), core::EntityKind::ObjectProperty);
  ASSERT_TRUE(p.has_value());
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::FunctionalObjectProperty{*p}}).has_value());
}

// As loaded from a file: a load report and an empty change log.
void as_loaded(core::CoreOntology& o) {
  core::ParseMeta meta;
  core::set_parse_meta(o, meta);
  core::clear_change_log(o);
}

struct Answer {
  Engine engine;
  bool subsumed;
};

Answer classify_auto(core::CoreOntology o, std::string_view sub, std::string_view sup) {
  auto session = make_session(std::move(o), core::Profile::Auto);
  auto route = resolve_route(core::Profile::Auto, session);
  EXPECT_TRUE(route.has_value());
  auto outcome = facade_classify(session);
  EXPECT_TRUE(outcome.has_value()) << outcome.error().display();
  EXPECT_TRUE(outcome && outcome->taxonomy() != nullptr);
  if (!outcome || outcome->taxonomy() == nullptr) return {route ? route->engine : Engine::El, false};
  return {route->engine,
          core::is_subclass(*outcome->taxonomy(), id_of(session.ontology, sub), id_of(session.ontology, sup))};
}

TEST(HybridRoad, DomainInOneModuleExistentialInAnother) {
  // A ⊑ ∃r.B (EL module), domain(r) = C (RL module): A ⊑ C.
  core::CoreOntology o;
  ok(core::ontology_with_class(o, ex("A")));
  ok(core::ontology_with_class(o, ex("B")));
  ok(core::ontology_with_property_domain(o, ex("r"), ex("C")));
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::SubClassOfExistential{
                                     id_of(o, "A"), id_of(o, "r"), id_of(o, "B")}}));
  add_functional(o);
  const Answer a = classify_auto(std::move(o), "A", "C");
  EXPECT_EQ(a.engine, Engine::Hybrid);
  EXPECT_TRUE(a.subsumed);
}

TEST(HybridRoad, LoadedDlStoreTakesPart) {
  // A ⊑ B ⊔ C held only in the DL store of a loaded file; B ⊑ D, C ⊑ D told.
  core::CoreOntology o;
  const auto a = atom(o, "A");
  const auto b = atom(o, "B");
  const auto c = atom(o, "C");
  ok(core::ontology_with_subclass_of(o, ex("B"), ex("D")));
  ok(core::ontology_with_subclass_of(o, ex("C"), ex("D")));
  add_functional(o);
  auto& dl = core::dl_store_mut(o);
  const auto u = core::intern_class_expr(dl, core::ClassExpr{core::ClassExpr::Or{{b, c}}});
  core::dl_store_push_axiom(dl, core::DlAxiom{core::DlAxiom::SubClassOf{a, u}});
  as_loaded(o);
  const Answer answer = classify_auto(std::move(o), "A", "D");
  EXPECT_EQ(answer.engine, Engine::Hybrid);
  EXPECT_TRUE(answer.subsumed);
}

TEST(HybridRoad, DisjointnessInTheRlModuleMakesAnElClassUnsatisfiable) {
  // A ⊑ B, A ⊑ C, E ⊑ ∃r.E (EL module), B and C disjoint (RL module).
  core::CoreOntology o;
  ok(core::ontology_with_subclass_of(o, ex("A"), ex("B")));
  ok(core::ontology_with_subclass_of(o, ex("A"), ex("C")));
  ok(core::ontology_with_class(o, ex("E")));
  ok(core::ontology_with_object_property(o, ex("r")));
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::SubClassOfExistential{
                                     id_of(o, "E"), id_of(o, "r"), id_of(o, "E")}}));
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::DisjointClasses{{id_of(o, "B"), id_of(o, "C")}}}));
  add_functional(o);
  auto session = make_session(std::move(o), core::Profile::Auto);
  auto route = resolve_route(core::Profile::Auto, session);
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->engine, Engine::Hybrid);
  auto outcome = facade_classify(session);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  ASSERT_NE(outcome->taxonomy(), nullptr);
  const auto& unsat = outcome->taxonomy()->unsatisfiable;
  EXPECT_NE(std::find(unsat.begin(), unsat.end(), id_of(session.ontology, "A")), unsat.end());
}

TEST(HybridRoad, ConsistencyAnswersForTheAssertionsToo) {
  // A ⊓ B ⊑ ⊥ through disjointness, and one individual in both.
  core::CoreOntology o;
  ok(core::ontology_with_class_assertion(o, ex("x"), ex("A")));
  ok(core::ontology_with_class_assertion(o, ex("x"), ex("B")));
  ok(core::ontology_with_subclass_of(o, ex("A"), ex("C")));
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::DisjointClasses{{id_of(o, "B"), id_of(o, "C")}}}));
  add_functional(o);
  auto session = make_session(std::move(o), core::Profile::Auto);
  auto verdict = facade_consistency(session);
  ASSERT_TRUE(verdict.has_value()) << verdict.error().display();
  EXPECT_EQ(*verdict, (ConsistencyOutcome{false, true}));
}

TEST(HybridRoad, ElTboxWithAnAboxStaysOnTheElEngine) {
  core::CoreOntology o;
  ok(core::ontology_with_subclass_of(o, ex("Student"), ex("Person")));
  ok(core::ontology_with_class(o, ex("Course")));
  ok(core::ontology_with_class_assertion(o, ex("ann"), ex("Student")));
  ok(core::ontology_with_object_property_assertion(o, ex("ann"), ex("knows"), ex("bob")));
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::SubClassOfExistential{
                                     id_of(o, "Student"), id_of(o, "knows"), id_of(o, "Course")}}));
  auto session = make_session(std::move(o), core::Profile::Auto);
  auto route = resolve_route(core::Profile::Auto, session);
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->engine, Engine::El);
}

TEST(HybridMerge, ClosesAcrossModules) {
  // A ⊑ B from one module, B ⊑ A and B ⊑ C from another, C unsatisfiable in a third.
  std::vector<core::Taxonomy> inputs;
  inputs.push_back(core::new_taxonomy({{1, 2}}, {}, {}));
  inputs.push_back(core::new_taxonomy({{2, 1}, {2, 3}, {4, 5}}, {}, {}));
  inputs.push_back(core::new_taxonomy({}, {{5, 6}}, {3}));
  const core::Taxonomy t = merge_module_taxonomies(std::move(inputs));
  EXPECT_EQ(t.equivalences, (std::vector<std::vector<core::EntityId>>{{1, 2}, {5, 6}}));
  EXPECT_EQ(t.unsatisfiable, (std::vector<core::EntityId>{1, 2, 3}));
  EXPECT_EQ(t.subsumptions,
            (std::vector<std::pair<core::EntityId, core::EntityId>>{{1, 3}, {2, 3}, {4, 5}, {4, 6}}));
}

}  // namespace
}  // namespace kavrendil::facade
