// EL consistency: consistency is not coherence.
#include <functional>

#include <gtest/gtest.h>

#include "el/consistency.hpp"
#include "fixture.hpp"

namespace kavrendil {
namespace {

using testing::Onto;

// One row of the verdict table. The name becomes the test's suffix, so it has to be unique and
// made of letters, digits and underscores. The build function gets an empty ontology, and
// consistent is the expected answer.
struct Case {
  const char* name;
  std::function<void(Onto&)> build;
  bool consistent;
};

// Builds the table afresh on each call. The test body and the name generator both index into it,
// so the order of rows must not vary between calls.
std::vector<Case> cases() {
  return {
      {"unsatisfiable_class_without_instances", [](Onto& t) { t.sub("A", "Nothing"); }, true},
      {"only_nothing_declared", [](Onto& t) { t.cls("Nothing"); }, true},
      {"no_disjointness_no_unsat", [](Onto& t) { t.type("i", "A"); t.rel("i", "r", "j"); }, true},
      {"disjoint_pair_with_one_member_instantiated",
       [](Onto& t) { t.disjoint({"A", "B"}); t.type("i", "A"); }, true},
      {"disjoint_equivalent_members_without_instances",
       [](Onto& t) { t.disjoint({"A", "B"}); t.equiv({"A", "B"}); }, true},
      {"individual_in_both_disjoint_classes",
       [](Onto& t) { t.disjoint({"A", "B"}); t.type("i", "A"); t.type("i", "B"); }, false},
      {"same_individuals_in_disjoint_classes",
       [](Onto& t) {
         // Neither individual breaks the disjointness alone. Merging i and j gives one individual
         // that is in both A and B.
         t.disjoint({"A", "B"});
         t.type("i", "A");
         t.type("j", "B");
         t.same({"i", "j"});
       },
       false},
      {"instance_of_class_under_both_members",
       [](Onto& t) {
         t.disjoint({"A", "B"});
         // C can have no members, being below both disjoint classes. That is harmless until i is
         // asserted into it.
         t.sub("C", "A");
         t.sub("C", "B");
         t.type("i", "C");
       },
       false},
      {"instance_of_unsatisfiable_class", [](Onto& t) { t.sub("A", "Nothing"); t.type("i", "A"); }, false},
      {"thing_unsatisfiable", [](Onto& t) { t.sub("Thing", "Nothing"); }, false},
      {"thing_below_disjoint_classes",
       [](Onto& t) {
         // No individual is needed here: an OWL domain is never empty, so something would have to
         // be in both A and B.
         t.sub("Thing", "A");
         t.sub("Thing", "B");
         t.disjoint({"A", "B"});
       },
       false},
      {"bottom_through_an_assertion",
       [](Onto& t) {
         t.sub("B", "Nothing");
         t.gci(t.some("r", t.c("B")), t.c("X"));
         t.type("j", "B");
         t.rel("i", "r", "k");
       },
       false},
      {"range_of_an_assertion_clashes",
       [](Onto& t) {
         // The edge from i to j puts its target j in R, which is disjoint from j's asserted type
         // B.
         t.range("r", "R");
         t.disjoint({"R", "B"});
         t.type("j", "B");
         t.rel("i", "r", "j");
       },
       false},
      {"domain_of_an_assertion_clashes",
       [](Onto& t) {
         // The mirror of the range case: the edge puts its source i in D, against i's asserted
         // type B. The target j plays no part.
         t.domain("r", "D");
         t.disjoint({"D", "B"});
         t.type("i", "B");
         t.rel("i", "r", "j");
       },
       false},
      {"existential_successor_unsatisfiable_only_for_its_class",
       [](Onto& t) {
         // A needs an r-successor in the empty B, so A is empty too. The one individual is in C,
         // which nothing ties to A, so a model exists.
         t.sub("B", "Nothing");
         t.ex("A", "r", "B");
         t.type("i", "C");
       },
       true},
      {"different_individuals_made_same",
       [](Onto& t) {
         t.same({"i", "j"});
         t.add(core::CoreAxiom::DifferentIndividuals{{t.ind("i"), t.ind("j")}});
       },
       false},
      {"different_individuals_made_one_by_a_nominal",
       [](Onto& t) {
         // A lies inside the nominal of j, so asserting i into A makes i and j equal without any
         // sameness axiom.
         t.gci(t.c("A"), t.one("j"));
         t.type("i", "A");
         t.add(core::CoreAxiom::DifferentIndividuals{{t.ind("i"), t.ind("j")}});
       },
       false},
      {"different_individuals_in_the_store_made_one_by_nominals",
       [](Onto& t) {
         // One singleton inside another forces i = j. The difference axiom goes to the DL store
         // and lists k first, so the clashing pair is its second and third members.
         t.gci(t.one("i"), t.one("j"));
         t.dl(core::DlAxiom::DifferentIndividuals{{t.ind("k"), t.ind("j"), t.ind("i")}});
       },
       false},
      {"class_below_two_different_nominals_is_only_empty",
       [](Onto& t) {
         // A member of A would equal both i and j, which are different. A is therefore empty, and
         // nothing is asserted into it.
         t.gci(t.c("A"), t.conj({t.one("i"), t.one("j")}));
         t.add(core::CoreAxiom::DifferentIndividuals{{t.ind("i"), t.ind("j")}});
       },
       true},
      {"punned_individual_in_disjoint_classes",
       [](Onto& t) {
         t.disjoint({"A", "B"});
         // P is declared once with a kind covering both uses, and the assertions take that id
         // directly. The type helper would declare the name as a plain Individual instead.
         auto p = t.declare("P", core::EntityKind::ClassIndividual);
         t.add(core::CoreAxiom::ClassAssertion{p, t.cls("A")});
         t.add(core::CoreAxiom::ClassAssertion{p, t.cls("B")});
       },
       false},
  };
}

class Consistency : public ::testing::TestWithParam<int> {};

// The parameter is a row number in cases().
TEST_P(Consistency, Verdict) {
  Case c = cases()[GetParam()];
  Onto t;
  c.build(t);
  auto r = el::check_el_consistency(t.o);
  // Stops the test on an error result, since the next line dereferences r.
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(*r, c.consistent);
}

// Range leaves out its end value, so the parameters run from 0 to the last row and new rows are
// picked up without a change here.
INSTANTIATE_TEST_SUITE_P(Cases, Consistency, ::testing::Range(0, static_cast<int>(cases().size())),
                         [](const auto& info) { return std::string(cases()[info.param].name); });

// Without a contradiction, an axiom the engine does not reason over turns the answer into an error
// rather than true. The same ontology is then extended and checked again, and the contradiction
// yields a plain false despite that axiom.
TEST(ElConsistency, IgnoredConstructsMakeConsistentIncomplete) {
  Onto t;
  t.type("i", "A");
  t.add(core::CoreAxiom::FunctionalObjectProperty{t.prop("r")});
  auto r = el::check_el_consistency(t.o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), el::ElError::Kind::Message);
  EXPECT_EQ(r.error().display(),
            "consistency check incomplete: the EL engine does not reason over FunctionalObjectProperty");
  // An inconsistency found by the EL part is still a sound verdict.
  t.sub("A", "Nothing");
  // i is still in A, which the added axiom has made empty, so this second check must take in
  // axioms added after the first.
  auto r2 = el::check_el_consistency(t.o);
  ASSERT_TRUE(r2.has_value());
  EXPECT_FALSE(*r2);
}

TEST(ElConsistency, NegativeAssertionsMakeConsistentIncomplete) {
  Onto t;
  t.add(core::CoreAxiom::NegativeObjectPropertyAssertion{t.ind("i"), t.prop("r"), t.ind("j")});
  auto r = el::check_el_consistency(t.o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "consistency check incomplete: the EL engine does not reason over negative property assertions");
}

// A loaded, unchanged ontology: the load report names only what the told
// store got, the rest went to the DL store. Each of these is inconsistent
// through something the engine passes over, so "consistent" must not be
// claimed.
struct HiddenCase {
  // The function is a plain pointer, so the lambdas in the table cannot capture. The last field is
  // text that must occur somewhere in the error message; it need not be the axiom's own name, as
  // FunctionalDataProperty is reported under DataPropertyAxiom.
  const char* name;
  void (*build)(Onto&);
  const char* ignored;
};

const HiddenCase kHidden[] = {
    {"functional_data_property",
     [](Onto& t) {
       auto fp = t.declare("fp", core::EntityKind::DataProperty);
       t.dl(core::DlAxiom::FunctionalDataProperty{fp});
     },
     "DataPropertyAxiom"},
    {"disjoint_object_properties",
     [](Onto& t) {
       // The properties share no pair, yet both edges below run from a to b.
       t.dl(core::DlAxiom::DisjointObjectProperties{{core::PropExpr::atomic(t.prop("p")), core::PropExpr::atomic(t.prop("q"))}});
       t.rel("a", "p", "b");
       t.rel("a", "q", "b");
     },
     "DisjointObjectProperties"},
};

// An edge of a property below owl:bottomObjectProperty is a contradiction
// the engine sees.
TEST(ElConsistency, EdgeBelowBottomObjectPropertyIsInconsistent) {
  Onto t;
  t.type("a", "C");
  auto owl_bottom = *core::declare_entity(t.o, "http://www.w3.org/2002/07/owl#bottomObjectProperty",
                                          core::EntityKind::ObjectProperty);
  // r may hold no pairs at all, so the single edge from a to b is enough for the contradiction.
  t.add(core::CoreAxiom::SubObjectPropertyOf{t.prop("r"), owl_bottom});
  t.rel("a", "r", "b");
  auto r = el::check_el_consistency(t.o);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_FALSE(*r);
}

TEST(ElConsistency, ConstructsHiddenFromTheLoadReportMakeConsistentIncomplete) {
  for (const auto& c : kHidden) {
    SCOPED_TRACE(c.name);
    Onto t;
    t.type("a", "C");
    c.build(t);
    core::ParseMeta meta;
    // The report names class assertions alone, leaving out the construct that c.build put in the
    // store. The message must therefore come from what the store holds.
    meta.mapped_constructs = {core::OwlConstruct::ClassAssertion};
    core::set_parse_meta(t.o, std::move(meta));
    // Comes after all building, because the additions above would otherwise count as changes since
    // loading.
    core::clear_change_log(t.o);
    auto r = el::check_el_consistency(t.o);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().display().find(c.ignored), std::string::npos) << r.error().display();
  }
}

TEST(ElConsistency, GateErrorAndNoVerdict) {
  Onto t;
  // A union on the right-hand side is outside OWL EL, so the profile gate answers with NotEl
  // before any verdict is reached.
  t.gci(t.c("A"), t.disj({t.c("B"), t.c("C")}));
  auto r = el::check_el_consistency(t.o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), el::ElError::Kind::NotEl);
}

}  // namespace
}  // namespace kavrendil
