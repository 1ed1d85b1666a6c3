/*
 * Checks which engine resolve_route picks for a profile and how hybrid_decompose splits an
 * ontology into modules. Each test builds a CoreOntology in memory, moves it into a session with
 * make_session and compares the result with an expected Route or module. Axioms live in two
 * places, the core axiom list and the DL store, and each helper fills one of them, so the cases
 * combine helpers to mix OWL fragments. The decomposition tests name core axioms by id, which
 * makes the order of the building calls part of what they expect.
 */
#include <gtest/gtest.h>

#include "core/dl_store.hpp"
#include "facade/facade.hpp"
#include "helpers.hpp"

namespace kavrendil::facade {
namespace {

using core::Profile;
using testing::ex;
using testing::make_session;
using testing::ok;

struct ExplicitCase {
  Profile profile;
  Engine engine;
};

class ExplicitRoute : public ::testing::TestWithParam<ExplicitCase> {};

// Explicit profiles never look at the ontology: even one full of DL
// constructs is routed as asked.
TEST_P(ExplicitRoute, MapsDirectly) {
  core::CoreOntology o;
  ok(core::ontology_with_subclass_of(o, ex("A"), ex("B")));
  auto& store = core::dl_store_mut(o);
  // The entity ids 0 and 1 are written out here, whereas atomic() below uses the id that
  // declare_entity returns.
  const auto a = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{0}});
  const auto b = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{1}});
  const auto u = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Or{{a, b}}});
  // The union stands on the superclass side, the shape that gives a DL verdict under Auto, so a
  // route that did consult the ontology would show up here as a wrong engine for most profiles.
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::SubClassOf{a, u}});
  auto session = make_session(std::move(o), GetParam().profile);
  auto route = resolve_route(GetParam().profile, session);
  ASSERT_TRUE(route.has_value());
  // The first member stays nullopt because nothing was detected: the caller named the profile.
  EXPECT_EQ(*route, (Route{std::nullopt, GetParam().engine}));
}

// Alc, Dl and DlPreview share the DL engine; the other four profiles each have an engine of their
// own.
INSTANTIATE_TEST_SUITE_P(Profiles, ExplicitRoute,
                         ::testing::Values(ExplicitCase{Profile::Rdfs, Engine::Rdfs},
                                           ExplicitCase{Profile::Rl, Engine::Rl},
                                           ExplicitCase{Profile::El, Engine::El},
                                           ExplicitCase{Profile::Alc, Engine::Dl},
                                           ExplicitCase{Profile::Dl, Engine::Dl},
                                           ExplicitCase{Profile::DlPreview, Engine::Dl},
                                           ExplicitCase{Profile::Swrl, Engine::Swrl}));

// Helpers to build small ontologies for "auto".
core::CeId atomic(core::CoreOntology& o, std::string_view local) {
  auto id = core::declare_entity(o, ex(local), core::EntityKind::Class);
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and so fit only
  // functions that return void.
  EXPECT_TRUE(id.has_value());
  return core::intern_class_expr(core::dl_store_mut(o), core::ClassExpr{core::ClassExpr::Atomic{*id}});
}

// Fills the DL store only. UA and UB are declared as entities but get no core axiom, so on its own
// this yields a module with an empty id list.
void add_dl_union(core::CoreOntology& o) {
  const auto a = atomic(o, "UA");
  const auto b = atomic(o, "UB");
  auto& store = core::dl_store_mut(o);
  const auto u = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Or{{a, b}}});
  // UA below (UA or UB) holds in every model, so the axiom adds no meaning. Detection goes by the
  // constructs used, and the union alone is enough for a DL verdict.
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::SubClassOf{a, u}});
}

// Also fills the DL store only, yet the result can still be RL: being in that store does not by
// itself make an ontology DL.
void add_dl_datatype(core::CoreOntology& o) {
  auto p = core::declare_entity(o, ex("dp"), core::EntityKind::DataProperty);
  auto dt = core::declare_entity(o, "http://www.w3.org/2001/XMLSchema#integer", core::EntityKind::Datatype);
  ASSERT_TRUE(p && dt);
  auto& store = core::dl_store_mut(o);
  const auto range = core::intern_data_expr(store, core::DataExpr{core::DataExpr::Datatype{*dt}});
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::DataPropertyRange{*p, range}});
}

// Adds E below (some r F) to the core axiom list, not to the DL store. Alone it is detected as QL;
// next to a functional property the verdict becomes DL.
void add_existential(core::CoreOntology& o) {
  auto a = core::declare_entity(o, ex("E"), core::EntityKind::Class);
  auto r = core::declare_entity(o, ex("r"), core::EntityKind::ObjectProperty);
  auto f = core::declare_entity(o, ex("F"), core::EntityKind::Class);
  ASSERT_TRUE(a && r && f);
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::SubClassOfExistential{*a, *r, *f}}));
}

void add_functional(core::CoreOntology& o) {
  auto p = core::declare_entity(o, ex("fp"), core::EntityKind::ObjectProperty);
  ASSERT_TRUE(p.has_value());
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::FunctionalObjectProperty{*p}}));
}

// One row of the Auto table. The name becomes the test's suffix, so it must be unique and made of
// letters, digits and underscores.
struct AutoCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*build)(core::CoreOntology&);
  Route route;
};

class AutoRoute : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutoRoute, DetectsAndDecomposes) {
  core::CoreOntology o;
  GetParam().build(o);
  auto session = make_session(std::move(o), Profile::Auto);
  auto route = resolve_route(Profile::Auto, session);
  ASSERT_TRUE(route.has_value()) << route.error().display();
  EXPECT_EQ(*route, GetParam().route);
}

// A QL verdict runs on the EL engine and an RL verdict on the RL engine. A DL verdict goes to the
// DL engine only when the DL store's module is the sole one; with several modules the route is
// Hybrid.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, AutoRoute,
    ::testing::Values(
        AutoCase{"empty_is_ql", [](core::CoreOntology&) {}, Route{DetectedProfile::Ql, Engine::El}},
        AutoCase{"named_subclass_is_ql",
                 [](core::CoreOntology& o) { ok(core::ontology_with_subclass_of(o, ex("A"), ex("B"))); },
                 Route{DetectedProfile::Ql, Engine::El}},
        // A named filler on the right of SubClassOf is OWL 2 QL.
        AutoCase{"existential_is_ql", [](core::CoreOntology& o) { add_existential(o); },
                 Route{DetectedProfile::Ql, Engine::El}},
        AutoCase{"functional_is_rl", [](core::CoreOntology& o) { add_functional(o); },
                 Route{DetectedProfile::Rl, Engine::Rl}},
        AutoCase{"class_assertion_is_ql",
                 [](core::CoreOntology& o) { ok(core::ontology_with_class_assertion(o, ex("i"), ex("A"))); },
                 Route{DetectedProfile::Ql, Engine::El}},
        AutoCase{"class_assertion_and_functional_is_rl",
                 [](core::CoreOntology& o) {
                   // The assertion alone would be QL; the functional property decides the verdict.
                   ok(core::ontology_with_class_assertion(o, ex("i"), ex("A")));
                   add_functional(o);
                 },
                 Route{DetectedProfile::Rl, Engine::Rl}},
        AutoCase{"dl_two_modules_is_hybrid",
                 [](core::CoreOntology& o) {
                   // Neither axiom needs DL alone, but the first gives an EL module and the second
                   // an RL one, so the whole is DL and Hybrid without touching the DL store.
                   add_existential(o);
                   add_functional(o);
                 },
                 Route{DetectedProfile::Dl, Engine::Hybrid}},
        // A data property range of an RL datatype is OWL 2 RL.
        AutoCase{"datatype_range_is_rl",
                 [](core::CoreOntology& o) {
                   ok(core::ontology_with_subclass_of(o, ex("A"), ex("B")));
                   add_dl_datatype(o);
                 },
                 Route{DetectedProfile::Rl, Engine::Rl}},
        AutoCase{"dl_single_el_module",
                 [](core::CoreOntology& o) {
                   // The subclass and the existential are core axioms, the datatype range and the
                   // union sit in the DL store. Content in both places makes two modules, hence
                   // Hybrid.
                   ok(core::ontology_with_subclass_of(o, ex("A"), ex("B")));
                   add_dl_datatype(o);
                   add_existential(o);
                   add_dl_union(o);
                 },
                 Route{DetectedProfile::Dl, Engine::Hybrid}},
        AutoCase{"dl_single_rl_module",
                 [](core::CoreOntology& o) {
                   ok(core::ontology_with_class_assertion(o, ex("i"), ex("A")));
                   add_dl_datatype(o);
                   add_dl_union(o);
                 },
                 Route{DetectedProfile::Dl, Engine::Hybrid}},
        AutoCase{"dl_single_dl_module", [](core::CoreOntology& o) { add_dl_union(o); },
                 Route{DetectedProfile::Dl, Engine::Dl}},
        AutoCase{"dl_three_modules_is_hybrid",
                 [](core::CoreOntology& o) {
                   // The subclass goes to EL, the functional property to RL and the union to DL;
                   // ModulesInOrder below shows the same split in detail.
                   ok(core::ontology_with_subclass_of(o, ex("A"), ex("B")));
                   add_functional(o);
                   add_dl_union(o);
                 },
                 Route{DetectedProfile::Dl, Engine::Hybrid}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AutoRoute, LoadedDlStoreTakesPartInDecomposition) {
  // As loaded from a file and unchanged since: the DL store still counts, so a
  // union-only ontology is a DL module and goes to the DL engine.
  core::CoreOntology o;
  add_dl_union(o);
  core::ParseMeta meta;
  core::record_mapped_construct(meta, core::OwlConstruct::ObjectUnionOf);
  core::set_parse_meta(o, meta);
  // Must come after the union is added, or the log would still hold that change and the ontology
  // would not count as unchanged since loading.
  core::clear_change_log(o);
  auto session = make_session(std::move(o), Profile::Auto);
  auto modules = hybrid_decompose(session);
  ASSERT_TRUE(modules.has_value());
  // The members are the core axiom ids, whether the DL store belongs to the module, and the
  // module's profile.
  EXPECT_EQ(*modules, (std::vector<HybridModule>{{{}, true, DetectedProfile::Dl}}));
  auto route = resolve_route(Profile::Auto, session);
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->engine, Engine::Dl);
}

// A declared entity makes the ontology non-empty, yet there is no axiom to place in a module. That
// is an error, unlike the wholly empty ontology in the last test.
TEST(HybridDecompose, EntitiesWithoutAxiomsYieldNoModule) {
  core::CoreOntology o;
  ASSERT_TRUE(core::declare_entity(o, ex("A"), core::EntityKind::Class).has_value());
  auto session = make_session(std::move(o), Profile::Auto);
  auto modules = hybrid_decompose(session);
  ASSERT_FALSE(modules.has_value());
  EXPECT_EQ(FacadeError::routing(modules.error()).display(),
            "profile detection failed: hybrid classification produced no modules for a non-empty ontology");
}

TEST(HybridDecompose, ModulesInOrder) {
  core::CoreOntology o;
  // Core axiom ids follow insertion order: this subclass is 0, the functional property 1 and the
  // second subclass 2. The union takes no core id.
  ok(core::ontology_with_subclass_of(o, ex("A"), ex("B")));
  add_functional(o);
  ok(core::ontology_with_subclass_of(o, ex("B"), ex("C")));
  add_dl_union(o);
  auto session = make_session(std::move(o), Profile::Auto);
  auto modules = hybrid_decompose(session);
  ASSERT_TRUE(modules.has_value());
  ASSERT_EQ(modules->size(), 3u);
  // Axioms are grouped by fragment and not by adjacency: 0 and 2 share the EL module although 1
  // lies between them.
  EXPECT_EQ((*modules)[0], (HybridModule{{0, 2}, false, DetectedProfile::El}));
  EXPECT_EQ((*modules)[1], (HybridModule{{1}, false, DetectedProfile::Rl}));
  EXPECT_EQ((*modules)[2], (HybridModule{{}, true, DetectedProfile::Dl}));
}

TEST(HybridDecompose, RemovedAxiomsStayOut) {
  core::CoreOntology o;
  ok(core::ontology_with_subclass_of(o, ex("A"), ex("B")));
  add_functional(o);
  // Id 1 is the functional property. Once it is removed the RL module disappears altogether
  // instead of staying as an empty one, and axiom 0 keeps its id.
  ASSERT_TRUE(core::remove_axiom(o, 1).has_value());
  auto session = make_session(std::move(o), Profile::Auto);
  auto modules = hybrid_decompose(session);
  ASSERT_TRUE(modules.has_value());
  ASSERT_EQ(modules->size(), 1u);
  EXPECT_EQ(modules->front(), (HybridModule{{0}, false, DetectedProfile::El}));
}

TEST(HybridDecompose, EmptyOntologyIsOneEmptyElModule) {
  auto session = make_session(core::CoreOntology{}, Profile::Auto);
  auto modules = hybrid_decompose(session);
  ASSERT_TRUE(modules.has_value());
  ASSERT_EQ(modules->size(), 1u);
  EXPECT_EQ(modules->front(), (HybridModule{{}, false, DetectedProfile::El}));
}

}  // namespace
}  // namespace kavrendil::facade
