// The Hybrid road with the real engines: each case is a small ontology on
// which a module classified alone would miss an entailment.
#include <gtest/gtest.h>

#include "core/axiom_store.hpp"
#include "core/entity.hpp"
#include "facade/hybrid.hpp"
#include "facade/locality.hpp"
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


// --- the split by locality modules

core::CeId some_iri(core::CoreOntology& o, std::string_view iri, core::CeId filler) {
  auto p = core::declare_entity(o, iri, core::EntityKind::ObjectProperty);
  EXPECT_TRUE(p.has_value());
  return core::intern_class_expr(core::dl_store_mut(o),
                                 core::ClassExpr{core::ClassExpr::Some{core::PropExpr::atomic(*p), filler}});
}

core::CeId some(core::CoreOntology& o, std::string_view property, core::CeId filler) {
  return some_iri(o, ex(property), filler);
}

core::CeId either(core::CoreOntology& o, core::CeId x, core::CeId y) {
  return core::intern_class_expr(core::dl_store_mut(o), core::ClassExpr{core::ClassExpr::Or{{x, y}}});
}

void sub(core::CoreOntology& o, core::CeId x, core::CeId y) {
  core::dl_store_push_axiom(core::dl_store_mut(o), core::DlAxiom{core::DlAxiom::SubClassOf{x, y}});
}

std::vector<core::EntityId> ids(const core::CoreOntology& o, std::initializer_list<std::string_view> locals) {
  std::vector<core::EntityId> out;
  for (auto l : locals) out.push_back(id_of(o, l));
  std::ranges::sort(out);
  return out;
}

TEST(LocalitySplit, OnlyClassesThatReachTheDlAxiomGoToTheDlEngine) {
  // EL: P ⊑ Q ⊑ R, A ⊑ ∃r.B, B ⊑ C, U ⊑ W; DL: C ⊑ U ⊔ V. A reaches the
  // union through its existential, B and C through told subsumption; P, Q,
  // R and the union's disjuncts U and V (named on its right) do not.
  core::CoreOntology o;
  const auto a = atom(o, "A");
  const auto b = atom(o, "B");
  sub(o, a, some(o, "r", b));
  ok(core::ontology_with_subclass_of(o, ex("B"), ex("C")));
  ok(core::ontology_with_subclass_of(o, ex("P"), ex("Q")));
  ok(core::ontology_with_subclass_of(o, ex("Q"), ex("R")));
  sub(o, atom(o, "C"), either(o, atom(o, "U"), atom(o, "V")));
  ok(core::ontology_with_subclass_of(o, ex("U"), ex("W")));
  const LocalitySplit split = split_by_locality(o, 4);
  EXPECT_EQ(split.whole_reason, "");
  EXPECT_EQ(split.dl_classes, ids(o, {"A", "B", "C"}));
  ASSERT_EQ(split.dl_parts.size(), 1u);
  // The module: A ⊑ ∃r.B, B ⊑ C, the union and U ⊑ W; not P ⊑ Q ⊑ R.
  EXPECT_EQ(split.dl_parts[0].core_axioms.size(), 2u);
  EXPECT_EQ(split.dl_parts[0].dl_axioms.size(), 2u);
}

TEST(LocalitySplit, IndependentModulesArePartsOfTheirOwn) {
  // Two unions over disjoint vocabularies: two parts (when allowed), one.
  // B and Y are on a left side too, so neither union is a covering by
  // classes nothing else names (which no module holds).
  core::CoreOntology o;
  sub(o, atom(o, "A"), either(o, atom(o, "B"), atom(o, "C")));
  sub(o, atom(o, "X"), either(o, atom(o, "Y"), atom(o, "Z")));
  ok(core::ontology_with_subclass_of(o, ex("B"), ex("D")));
  ok(core::ontology_with_subclass_of(o, ex("Y"), ex("W")));
  EXPECT_EQ(split_by_locality(o, 4).dl_parts.size(), 2u);
  const LocalitySplit one = split_by_locality(o, 1);
  ASSERT_EQ(one.dl_parts.size(), 1u);
  EXPECT_EQ(one.dl_parts[0].dl_axioms, (std::vector<std::uint32_t>{0, 1}));
}

core::CeId property_expr(core::CoreOntology& o, std::string_view property, auto make) {
  auto p = core::declare_entity(o, ex(property), core::EntityKind::ObjectProperty);
  EXPECT_TRUE(p.has_value());
  return core::intern_class_expr(core::dl_store_mut(o), core::ClassExpr{make(core::PropExpr::atomic(*p))});
}

core::CeId only(core::CoreOntology& o, std::string_view property, core::CeId filler) {
  return property_expr(o, property, [&](core::PropExpr p) { return core::ClassExpr::All{p, filler}; });
}

core::CeId at_most_one(core::CoreOntology& o, std::string_view property) {
  return property_expr(o, property, [](core::PropExpr p) { return core::ClassExpr::MaxCardinality{1, p, {}}; });
}

core::CeId complement(core::CoreOntology& o, core::CeId c) {
  return core::intern_class_expr(core::dl_store_mut(o), core::ClassExpr{core::ClassExpr::Not{c}});
}

struct TopRightCase {
  const char* name;
  void (*build)(core::CoreOntology&);
  // The classes the DL engine answers for.
  std::vector<std::string_view> part_classes;
};

class LocalityTopRight : public ::testing::TestWithParam<TopRightCase> {};

// A ⊑ ∃r.B ⊑ ... reaches B; what B's axiom says on its right is everything
// once a property or class no module names is empty, so no module holds it.
// Once an EL axiom names that symbol, the classes that reach both do.
TEST_P(LocalityTopRight, ARightSideThatIsEverythingOnceItsSymbolIsEmptyIsInNoModule) {
  core::CoreOntology o;
  sub(o, atom(o, "A"), some(o, "r", atom(o, "B")));
  GetParam().build(o);
  const LocalitySplit split = split_by_locality(o, 4);
  EXPECT_EQ(split.whole_reason, "");
  std::vector<core::EntityId> want;
  for (auto c : GetParam().part_classes) want.push_back(id_of(o, c));
  std::ranges::sort(want);
  EXPECT_EQ(split.part_classes, want);
  EXPECT_EQ(split.dl_parts.empty(), want.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalityTopRight,
    ::testing::Values(
        TopRightCase{"universal", [](core::CoreOntology& o) { sub(o, atom(o, "B"), only(o, "t", atom(o, "C"))); }, {}},
        TopRightCase{"at most", [](core::CoreOntology& o) { sub(o, atom(o, "B"), at_most_one(o, "s")); }, {}},
        // s named by more axioms than B: the search for the DL side takes in
        // A and B, whose exact module is all EL; no DL run.
        TopRightCase{"at most over a property named often",
                     [](core::CoreOntology& o) {
                       for (auto c : {"B", "X", "Y", "Z"}) sub(o, atom(o, c), at_most_one(o, "s"));
                     },
                     {}},
        // B ⊑ U ⊔ ¬V: ¬V is everything while V is empty.
        TopRightCase{"union with a complement",
                     [](core::CoreOntology& o) {
                       sub(o, atom(o, "B"), either(o, atom(o, "U"), complement(o, atom(o, "V"))));
                     },
                     {}},
        // An assertion of a universal over an unused property: in no module
        // (before, in every one).
        TopRightCase{"assertion",
                     [](core::CoreOntology& o) {
                       ok(core::ontology_with_class_assertion(o, ex("x"), ex("B")));
                       auto x = core::find_entity(o, ex("x"));
                       ASSERT_TRUE(x.has_value());
                       core::dl_store_push_axiom(core::dl_store_mut(o),
                                                 core::DlAxiom{core::DlAxiom::ClassAssertion{*x, only(o, "t", atom(o, "C"))}});
                     },
                     {}},
        // U and V appear nowhere else: either can be everything in a model
        // where the other is empty, so the covering says nothing of named
        // classes (also under a universal).
        TopRightCase{"covering", [](core::CoreOntology& o) { sub(o, atom(o, "B"), either(o, atom(o, "U"), atom(o, "V"))); },
                     {}},
        TopRightCase{"covering under a universal",
                     [](core::CoreOntology& o) {
                       sub(o, atom(o, "B"), some(o, "t", atom(o, "D")));
                       sub(o, atom(o, "B"), only(o, "t", either(o, atom(o, "U"), atom(o, "V"))));
                     },
                     {}},
        // V ⊑ W puts V on a left side: the covering stays, in B's module.
        TopRightCase{"covering by a class used on a left side",
                     [](core::CoreOntology& o) {
                       ok(core::ontology_with_subclass_of(o, ex("V"), ex("W")));
                       sub(o, atom(o, "B"), either(o, atom(o, "U"), atom(o, "V")));
                     },
                     {"A", "B", "U", "V", "W"}},
        // B ⊑ ∃t.D names t: B ⊑ ∀t.C is in B's module, and in A's.
        TopRightCase{"universal over a used property",
                     [](core::CoreOntology& o) {
                       sub(o, atom(o, "B"), some(o, "t", atom(o, "D")));
                       sub(o, atom(o, "B"), only(o, "t", atom(o, "C")));
                     },
                     {"A", "B", "C", "D"}},
        // B ⊑ V names V: B ⊑ U ⊔ ¬V is in B's module (B ⊑ U follows).
        TopRightCase{"complement of a used class",
                     [](core::CoreOntology& o) {
                       ok(core::ontology_with_subclass_of(o, ex("B"), ex("V")));
                       sub(o, atom(o, "B"), either(o, atom(o, "U"), complement(o, atom(o, "V"))));
                     },
                     {"A", "B", "U", "V"}}),
    [](const auto& info) {
      std::string n = info.param.name;
      std::ranges::replace(n, ' ', '_');
      return n;
    });

TEST(LocalitySplit, APropertyOnlyItsOwnAxiomsNeedNeverEntersAModule) {
  // B ⊑ ≤1 s and three more such: every axiom naming s needs s, so no
  // module grown from classes names it, and no class is on the DL side.
  // Once B ⊑ ∃s.D brings s in, the bounds are on the DL side, and the
  // module of that side (one module for all its classes) holds all four.
  core::CoreOntology o;
  sub(o, atom(o, "A"), some(o, "r", atom(o, "B")));
  for (auto c : {"B", "X", "Y", "Z"}) sub(o, atom(o, c), at_most_one(o, "s"));
  EXPECT_EQ(split_by_locality(o, 4).dl_classes, std::vector<core::EntityId>{});
  sub(o, atom(o, "B"), some(o, "s", atom(o, "D")));
  const LocalitySplit split = split_by_locality(o, 4);
  EXPECT_EQ(split.part_classes, ids(o, {"A", "B", "D", "X", "Y", "Z"}));
}

struct WholeCase {
  const char* name;
  void (*build)(core::CoreOntology&);
};

class LocalityWhole : public ::testing::TestWithParam<WholeCase> {};

TEST_P(LocalityWhole, NoSplitWhereEveryModuleMeetsTheDlPart) {
  core::CoreOntology o;
  GetParam().build(o);
  EXPECT_NE(split_by_locality(o, 4).whole_reason, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalityWhole,
    ::testing::Values(
        // An assertion is in every module; its class reaches the union (not
        // a covering by classes nothing else names: B ⊑ D).
        WholeCase{"assertion", [](core::CoreOntology& o) {
                    sub(o, atom(o, "A"), either(o, atom(o, "B"), atom(o, "C")));
                    ok(core::ontology_with_subclass_of(o, ex("B"), ex("D")));
                    ok(core::ontology_with_class_assertion(o, ex("x"), ex("A")));
                  }},
        // A nominal on the left is never empty.
        WholeCase{"nominal", [](core::CoreOntology& o) {
                    auto x = core::declare_entity(o, ex("x"), core::EntityKind::Individual);
                    ASSERT_TRUE(x.has_value());
                    const auto n = core::intern_class_expr(core::dl_store_mut(o),
                                                           core::ClassExpr{core::ClassExpr::OneOf{{*x}}});
                    sub(o, n, either(o, atom(o, "B"), atom(o, "C")));
                    ok(core::ontology_with_subclass_of(o, ex("B"), ex("D")));
                  }},
        // The top property relates everything.
        WholeCase{"top property", [](core::CoreOntology& o) {
                    const auto top = some_iri(o, "http://www.w3.org/2002/07/owl#topObjectProperty", atom(o, "B"));
                    sub(o, atom(o, "D"), top);
                    sub(o, atom(o, "A"), either(o, atom(o, "B"), atom(o, "C")));
                  }}),
    [](const auto& info) {
      std::string n = info.param.name;
      std::ranges::replace(n, ' ', '_');
      return n;
    });

TEST(ExtractModule, DanglingIdsAreCoreErrorsNotExceptions) {
  // A store read from an unchecked snapshot may point past its arenas.
  core::CoreOntology o;
  const auto a = atom(o, "A");
  auto& store = core::dl_store_mut(o);
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::SubClassOf{a, 999}});
  auto session = make_session(core::clone_core_ontology(o), core::Profile::Auto);
  auto module = extract_module(session, {}, true);
  ASSERT_FALSE(module.has_value());
  EXPECT_EQ(module.error(), "invalid axiom: source ce 999");

  core::CoreOntology d;
  auto p = core::declare_entity(d, ex("d"), core::EntityKind::DataProperty);
  ASSERT_TRUE(p.has_value());
  core::dl_store_push_axiom(core::dl_store_mut(d), core::DlAxiom{core::DlAxiom::DataPropertyRange{*p, 7}});
  auto data = extract_module(make_session(std::move(d), core::Profile::Auto), {}, true);
  ASSERT_FALSE(data.has_value());
  EXPECT_EQ(data.error(), "invalid axiom: source de 7");
}

}  // namespace
}  // namespace kavrendil::facade
