// Reflexive properties: every element is its own successor, so the domains
// and ranges of the property and of its super-properties hold everywhere,
// and the self-link never spawns fresh successors (this used to recurse
// without end).
#include <gtest/gtest.h>

#include "core/taxonomy.hpp"
#include "el/consistency.hpp"
#include "el/el.hpp"
#include "el/session.hpp"
#include "fixture.hpp"

namespace kavrendil {
namespace {

using testing::Onto;

core::EntityId reflexive(Onto& t, const std::string& p) {
  return t.add(core::CoreAxiom::ReflexiveObjectProperty{t.prop(p)});
}

TEST(ElReflexive, RangeOfReflexivePropertyHoldsEverywhere) {
  Onto t;
  t.cls("A");
  reflexive(t, "r");
  t.range("r", "A");
  auto tax = el::classify_el(t.o);
  ASSERT_TRUE(tax.has_value()) << tax.error().display();
  auto index = el::build_el_index(t.o);
  el::saturate_el(index);
  auto consistent = el::check_el_consistency(t.o);
  ASSERT_TRUE(consistent.has_value()) << consistent.error().display();
  EXPECT_TRUE(*consistent);
}

TEST(ElReflexive, RangeMakesClassEquivalentToThing) {
  Onto t;
  t.cls("Thing");
  t.cls("A");
  reflexive(t, "r");
  t.range("r", "A");
  auto tax = el::classify_el(t.o);
  ASSERT_TRUE(tax.has_value()) << tax.error().display();
  ASSERT_EQ(tax->equivalences.size(), 1u);
  EXPECT_EQ(tax->equivalences[0], (std::vector<core::EntityId>{t.id("Thing"), t.id("A")}));
  EXPECT_TRUE(tax->unsatisfiable.empty());
}

// The domain of a super-property of a reflexive property is above every
// class, with or without owl:Thing among the entities.
TEST(ElReflexive, DomainOfSuperPropertyIsAboveEveryClass) {
  for (bool with_thing : {false, true}) {
    Onto t;
    if (with_thing) t.cls("Thing");
    t.cls("A");
    t.cls("B");
    t.cls("C");
    t.sub("C", "A");
    reflexive(t, "s");
    t.subprop("s", "q");
    t.domain("q", "B");
    auto tax = el::classify_el(t.o);
    ASSERT_TRUE(tax.has_value()) << tax.error().display();
    if (with_thing) {
      // B joins owl:Thing's group, which puts it above every class.
      ASSERT_EQ(tax->equivalences.size(), 1u);
      EXPECT_EQ(tax->equivalences[0], (std::vector<core::EntityId>{t.id("Thing"), t.id("B")}));
    } else {
      EXPECT_TRUE(core::is_subclass(*tax, t.id("A"), t.id("B")));
      EXPECT_TRUE(core::is_subclass(*tax, t.id("C"), t.id("B")));
    }
    EXPECT_TRUE(core::is_subclass(*tax, t.id("C"), t.id("A"))) << with_thing;
    EXPECT_FALSE(core::is_subclass(*tax, t.id("B"), t.id("C"))) << with_thing;
    EXPECT_FALSE(core::is_subclass(*tax, t.id("A"), t.id("C"))) << with_thing;
  }
}

// C below "some r . C" for every C: a left-side "some r . A" is recognised
// at A through the self-link, and chains through a sub-property.
TEST(ElReflexive, SelfLinkFeedsLeftExistentials) {
  Onto t;
  t.cls("A");
  t.cls("D");
  reflexive(t, "p");
  t.subprop("p", "r");
  t.gci(t.some("r", t.c("A")), t.c("D"));
  auto index = el::build_el_index(t.o);
  el::saturate_el(index);
  EXPECT_TRUE(index.entails_subsumption(t.id("A"), t.id("D")));
  EXPECT_FALSE(index.entails_subsumption(t.id("D"), t.id("A")));
}

// Reflexivity arriving in an update: the answer matches a fresh
// classification.
TEST(ElReflexive, AddedInAnUpdateMatchesFreshClassification) {
  Onto t;
  t.cls("Thing");
  t.ex("A", "r", "B");
  t.range("r", "C");
  t.cls("D");
  core::ReasonerConfig config;
  config.incremental = true;
  config.profile = core::Profile::El;
  auto s = core::new_reasoning_session(config, std::move(t.o)).value();
  ASSERT_TRUE(el::classify_el_incremental(s).has_value());
  auto r = *core::find_entity(s.ontology, testing::iri("r"));
  auto d = *core::find_entity(s.ontology, testing::iri("D"));
  ASSERT_TRUE(core::add_axiom(s.ontology, core::CoreAxiom::ReflexiveObjectProperty{r}).has_value());
  ASSERT_TRUE(core::add_axiom(s.ontology, core::CoreAxiom::ObjectPropertyDomain{r, d}).has_value());
  auto updated = el::classify_el_incremental(s);
  ASSERT_TRUE(updated.has_value()) << updated.error().display();
  ASSERT_NE(s.engine_session_as<el::ElSession>(), nullptr);
  // Reflexivity added later is not re-applied exactly in place (generated
  // ontologies showed differing answers): the session runs in full.
  EXPECT_EQ(s.engine_session_as<el::ElSession>()->last_path, el::ElSessionPath::Full);
  auto fresh = el::classify_el(s.ontology);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(updated->taxonomy.subsumptions, fresh->subsumptions);
  EXPECT_EQ(updated->taxonomy.equivalences, fresh->equivalences);
  // C and D both hold everywhere now.
  ASSERT_EQ(fresh->equivalences.size(), 1u);
  EXPECT_EQ(fresh->equivalences[0].size(), 3u);
}

}  // namespace
}  // namespace kavrendil
