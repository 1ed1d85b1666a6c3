// The EL fixture loaded from a file, then classified, checked, asked and
// queried through the front door.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/axiom_index.hpp"
#include "facade/facade.hpp"
#include "facade/swrl_chain.hpp"
#include "parser/load.hpp"

namespace kavrendil::facade {
namespace {

constexpr std::string_view kNs = "http://example.org/pets#";
std::string pet(std::string_view local) { return std::string(kNs) + std::string(local); }

class LoadedPets : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = parser::load_ontology(std::string(KAVRENDIL_TEST_DATA_DIR) + "/facade/pets.ofn");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    ontology = std::move(*loaded);
  }
  core::ReasoningSession session(core::Profile profile) {
    core::ReasonerConfig config;
    config.profile = profile;
    auto s = core::new_reasoning_session(config, core::clone_core_ontology(ontology));
    EXPECT_TRUE(s.has_value());
    return std::move(*s);
  }
  core::EntityId id(std::string_view local) { return *core::find_entity(ontology, pet(local)); }
  core::CoreOntology ontology;
};

TEST_F(LoadedPets, RoutedToTheElEngine) {
  auto s = session(core::Profile::Auto);
  auto route = resolve_route(core::Profile::Auto, s);
  ASSERT_TRUE(route.has_value()) << route.error().display();
  EXPECT_EQ(route->engine, Engine::El);
  EXPECT_EQ(route->detected, std::optional<DetectedProfile>(DetectedProfile::El));
}

TEST_F(LoadedPets, Classified) {
  auto s = session(core::Profile::Auto);
  auto outcome = facade_classify(s);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  const core::Taxonomy* t = outcome->taxonomy();
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(core::is_subclass(*t, id("Puppy"), id("Animal")));
  EXPECT_TRUE(core::is_subclass(*t, id("DogOwner"), id("PetOwner")));
  EXPECT_TRUE(core::is_subclass(*t, id("PetOwner"), id("Person")));
  EXPECT_FALSE(core::is_subclass(*t, id("Person"), id("PetOwner")));
  EXPECT_FALSE(core::is_subclass(*t, id("Cat"), id("Dog")));
  const auto* group = core::equivalence_group_of(*t, id("Dog"));
  ASSERT_NE(group, nullptr);
  EXPECT_NE(std::find(group->begin(), group->end(), id("Canine")), group->end());
  EXPECT_TRUE(t->unsatisfiable.empty());
}

TEST_F(LoadedPets, Consistent) {
  auto s = session(core::Profile::Auto);
  auto outcome = facade_consistency(s);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  EXPECT_EQ(*outcome, (ConsistencyOutcome{true, true}));
}

TEST_F(LoadedPets, Entailments) {
  auto s = session(core::Profile::Auto);
  auto ask = [&](std::string_view a, std::string_view b) {
    auto r = facade_entails(s, EntailmentRequest{EntailmentRequest::SubClassOf{pet(a), pet(b)}});
    EXPECT_TRUE(r.has_value()) << r.error().display();
    return r.value_or(false);
  };
  EXPECT_TRUE(ask("Puppy", "Mammal"));
  EXPECT_TRUE(ask("DogOwner", "PetOwner"));
  EXPECT_TRUE(ask("Canine", "Animal"));
  EXPECT_TRUE(ask("Animal", "Animal"));
  EXPECT_FALSE(ask("Mammal", "Dog"));
}

TEST_F(LoadedPets, Queried) {
  auto s = session(core::Profile::Auto);
  auto outcome = facade_classify(s);
  ASSERT_TRUE(outcome.has_value());
  core::Taxonomy& t = *outcome->taxonomy();
  auto atoms = parse_query("SubClassOf(?x, http://example.org/pets#Animal)");
  ASSERT_TRUE(atoms.has_value());
  auto resolved = answer_query(s.ontology, t, *atoms);
  ASSERT_TRUE(resolved.has_value());
  auto rows = run_query(s.ontology, t, *resolved);
  ASSERT_TRUE(rows.has_value()) << rows.error().display();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().bindings.at(0).variable, "x");
  EXPECT_EQ(rows->front().bindings.at(0).entity, id("Mammal"));
  auto unknown = answer_query(s.ontology, t, *parse_query("Type(?x, http://example.org/pets#Fish)"));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().display(), "unknown class in query: http://example.org/pets#Fish");
}

core::CoreOntology load_fixture(std::string_view name) {
  auto loaded = parser::load_ontology(std::string(KAVRENDIL_TEST_DATA_DIR) + "/facade/" + std::string(name));
  EXPECT_TRUE(loaded.has_value()) << loaded.error().display();
  return loaded ? std::move(*loaded) : core::CoreOntology{};
}

core::ReasoningSession session_of(core::CoreOntology o, core::Profile profile) {
  core::ReasonerConfig config;
  config.profile = profile;
  return std::move(*core::new_reasoning_session(config, std::move(o)));
}

// The union sits in the DL store, where the loader records no construct code
// for it. The EL engine cannot read it, so it must not answer as if it had
// not been there: A ⊑ D holds, "false" would be wrong.
TEST(HiddenDlConstructs, ElRoadRefusesInsteadOfAnsweringWrongly) {
  const core::CoreOntology o = load_fixture("union.ofn");
  for (core::Profile profile : {core::Profile::El, core::Profile::Auto}) {
    auto s = session_of(core::clone_core_ontology(o), profile);
    auto answer = facade_entails(
        s, EntailmentRequest{EntailmentRequest::SubClassOf{"http://example.org/u#A", "http://example.org/u#D"}});
    if (answer.has_value()) {
      EXPECT_TRUE(*answer) << core::profile_name(profile);
    } else if (profile == core::Profile::El) {
      EXPECT_EQ(answer.error().kind(), FacadeError::Kind::El) << answer.error().display();
    }
    auto classified = facade_classify(s);
    if (profile == core::Profile::El) {
      ASSERT_FALSE(classified.has_value());
      EXPECT_EQ(classified.error().display(), "ontology is not in OWL EL profile (detected Dl)");
    } else {
      // "auto" never sends it to the EL engine alone (the hybrid road hands
      // an ontology with a DL module to the DL engine whole), and the DL
      // engine reads the union.
      const Engine engine = resolve_route(profile, s)->engine;
      EXPECT_TRUE(engine == Engine::Dl || engine == Engine::Hybrid) << engine_name(engine);
      ASSERT_TRUE(classified.has_value()) << classified.error().display();
      const auto a = core::find_entity(s.ontology, "http://example.org/u#A");
      const auto d = core::find_entity(s.ontology, "http://example.org/u#D");
      ASSERT_TRUE(a && d);
      EXPECT_TRUE(core::is_subclass(*classified->taxonomy(), *a, *d));
    }
  }
}

// C and D are equivalent to owl:Thing, so every class is below them.
TEST(ThingEquivalents, EveryClassIsBelowThem) {
  auto s = session_of(load_fixture("thing_equivalent.ofn"), core::Profile::El);
  for (const char* sup : {"C", "D"}) {
    auto answer = facade_entails(
        s, EntailmentRequest{EntailmentRequest::SubClassOf{"http://example.org/t#A", std::string("http://example.org/t#") + sup}});
    ASSERT_TRUE(answer.has_value()) << answer.error().display();
    EXPECT_TRUE(*answer) << sup;
  }
  auto reverse = facade_entails(
      s, EntailmentRequest{EntailmentRequest::SubClassOf{"http://example.org/t#C", "http://example.org/t#A"}});
  ASSERT_TRUE(reverse.has_value());
  EXPECT_FALSE(*reverse);
}

// Rules read from a file put the ontology outside EL, but chaining applies
// them itself: the taxonomy it matches on (with no entailed facts to read)
// is the EL one of the rest, and a class atom then matches a through A ⊑ D.
// Only what is outside EL besides the rules refuses it.
TEST(SwrlChainFromFile, TakesTheTaxonomyOfWhatIsNotARule) {
  core::CoreOntology o = load_fixture("swrl_el.ofn");
  auto chained = swrl_forward_chain(o);
  ASSERT_TRUE(chained.has_value()) << chained.error().display();
  const auto a = core::find_entity(o, "http://example.org/s#a");
  const auto f = core::find_entity(o, "http://example.org/s#F");
  ASSERT_TRUE(a && f);
  const auto types = core::told_types(o, *a);
  EXPECT_NE(std::find(types.begin(), types.end(), *f), types.end());

  core::CoreOntology outside = load_fixture("swrl_el.ofn");
  auto& dl = core::dl_store_mut(outside);
  const auto atom = [&](std::string_view local) {
    return core::intern_class_expr(
        dl, core::ClassExpr{core::ClassExpr::Atomic{*core::find_entity(outside, "http://example.org/s#" + std::string(local))}});
  };
  const auto either = core::intern_class_expr(dl, core::ClassExpr{core::ClassExpr::Or{{atom("B"), atom("D")}}});
  core::dl_store_push_axiom(dl, core::DlAxiom{core::DlAxiom::SubClassOf{atom("A"), either}});
  chained = swrl_forward_chain(outside);
  ASSERT_FALSE(chained.has_value());
  EXPECT_EQ(chained.error().display(),
            "SWRL forward chaining requires EL taxonomy; EL classification failed: ontology is not in OWL EL profile");
}

}  // namespace
}  // namespace kavrendil::facade
