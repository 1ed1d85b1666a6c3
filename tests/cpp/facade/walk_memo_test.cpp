// The walks of the stores (construct census, constructs the EL engine passes
// over) remember the stores they read: an ontology grown by appended axioms
// is read from where the last walk stopped; any other change, or other
// stores, is walked again. Every answer must equal a walk of a deep copy.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "../el/fixture.hpp"
#include "el/consistency.hpp"
#include "profile/profile.hpp"

namespace kavrendil {
namespace {

using testing::Onto;

// A copy with stores of its own: nothing remembered applies to it.
core::CoreOntology deep_copy(const core::CoreOntology& o) {
  core::CoreOntology copy = core::clone_core_ontology(o);
  core::make_parts_unique(copy);
  return copy;
}

struct Answers {
  profile::ConstructCensus census;
  profile::ConstructCensus dl_census;
  std::string ignored;
  bool operator==(const Answers&) const = default;
};

Answers answers(const core::CoreOntology& o) {
  return {profile::census_of_stores(o), profile::census_of_dl_store(o.dl_store()), el::constructs_ignored_by_el(o)};
}

struct Step {
  const char* name;
  std::function<void(Onto&)> change;
  const char* ignored_now;  // what the EL engine passes over afterwards
};

TEST(WalkMemo, EveryChangeAnswersAsAFreshWalk) {
  core::AxiomId functional = 0;
  const Step steps[] = {
      {"appended_el_axioms", [](Onto& t) { t.sub("C", "A"); t.ex("C", "p", "B"); }, ""},
      {"appended_functional_property",
       [&](Onto& t) { functional = t.add(core::CoreAxiom::FunctionalObjectProperty{t.prop("p")}); },
       "FunctionalObjectProperty"},
      {"appended_negative_assertion",
       [](Onto& t) { t.add(core::CoreAxiom::NegativeObjectPropertyAssertion{t.ind("a"), t.prop("p"), t.ind("b")}); },
       "FunctionalObjectProperty, negative property assertions"},
      {"appended_told_value",
       [](Onto& t) {
         auto q = t.declare("q", core::EntityKind::DataProperty);
         t.add(core::CoreAxiom::DataPropertyAssertion{t.ind("a"), q, {"1", "http://www.w3.org/2001/XMLSchema#integer"}});
       },
       "FunctionalObjectProperty, negative property assertions, DataPropertyAssertion"},
      {"removed_functional_property", [&](Onto& t) { ASSERT_TRUE(core::remove_axiom(t.o, functional)); },
       "negative property assertions, DataPropertyAssertion"},
      {"dl_store_inverse",
       [](Onto& t) {
         auto inv = core::PropExpr::inverse(t.prop("r"));
         t.gci(t.c("D"), core::intern_class_expr(core::dl_store_mut(t.o), core::ClassExpr::Some{inv, t.c("A")}));
       },
       // The census names the inverse too.
       "InverseObjectProperties, negative property assertions, DataPropertyAssertion, inverse property expressions"},
      {"appended_after_dl_change", [](Onto& t) { t.sub("E", "D"); t.transitive("p"); },
       "InverseObjectProperties, negative property assertions, DataPropertyAssertion, inverse property expressions"},
  };
  Onto t;
  t.sub("A", "B");
  ASSERT_EQ(answers(t.o), answers(deep_copy(t.o)));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    answers(t.o);  // remembered before the change
    step.change(t);
    const Answers got = answers(t.o);
    EXPECT_EQ(got.ignored, step.ignored_now);
    EXPECT_EQ(got, answers(deep_copy(t.o)));
    EXPECT_EQ(answers(t.o), got);  // asked again unchanged
  }
}

TEST(WalkMemo, ClonesThatPartWaysAnswerForThemselves) {
  Onto t;
  t.sub("A", "B");
  core::CoreOntology before = core::clone_core_ontology(t.o);
  const Answers plain = answers(before);
  // The addition copies the shared store: the two no longer share it.
  t.add(core::CoreAxiom::InverseFunctionalObjectProperty{t.prop("p")});
  const Answers grown = answers(t.o);
  EXPECT_EQ(grown.ignored, "InverseFunctionalObjectProperty");
  EXPECT_TRUE(grown.census.contains(core::OwlConstruct::InverseFunctionalObjectProperty));
  EXPECT_EQ(answers(before), plain);
  EXPECT_EQ(answers(t.o), grown);
  EXPECT_EQ(answers(before), answers(deep_copy(before)));
}

}  // namespace
}  // namespace kavrendil
