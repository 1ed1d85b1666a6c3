// Construct census and profile verdicts.
#include <functional>

#include <gtest/gtest.h>

#include "../el/fixture.hpp"
#include "profile/profile.hpp"

namespace kavrendil {
namespace {

using core::OwlConstruct;
using profile::DetectedProfile;
using testing::Onto;

DetectedProfile verdict(const core::CoreOntology& o) { return profile::detect_profile(o).value().profile; }

// One ontology and its verdict. build fills a fresh Onto, and name becomes part of the test name,
// so it must be unique and use only letters, digits and underscores.
struct VerdictCase {
  const char* name;
  std::function<void(Onto&)> build;
  DetectedProfile expected;
};

// The expected verdicts read as a preference: Ql when QL admits all axioms, then Rl, then El, and
// Dl when none of the three does. An ontology without axioms fits all of them and so is Ql. Some
// cases therefore add a second axiom that shuts out a preferred profile before the main axiom can
// decide.
std::vector<VerdictCase> verdict_cases() {
  return {
      {"empty", [](Onto&) {}, DetectedProfile::Ql},
      {"named_subclass_and_domain",
       [](Onto& t) {
         t.sub("A", "B");
         t.domain("p", "A");
       },
       DetectedProfile::Ql},
      {"plus_existential",
       [](Onto& t) {
         t.sub("A", "B");
         t.domain("p", "A");
         t.ex("A", "p", "B");
       },
       // An existential with a named filler on the right is OWL 2 QL.
       DetectedProfile::Ql},
      {"plus_nested_existential",
       [](Onto& t) {
         t.sub("A", "B");
         // The inner existential is not a named filler, which QL needs, and RL has no existential
         // on the right, so El is left.
         t.gci(t.c("A"), t.some("p", t.some("q", t.c("B"))));
       },
       DetectedProfile::El},
      {"plus_functional",
       [](Onto& t) {
         t.sub("A", "B");
         t.domain("p", "A");
         t.add(core::CoreAxiom::FunctionalObjectProperty{t.prop("p")});
       },
       DetectedProfile::Rl},
      {"plus_both",
       [](Onto& t) {
         t.sub("A", "B");
         t.domain("p", "A");
         t.ex("A", "p", "B");
         // The functional property needs RL and the existential on the right is not in RL, so no
         // single profile holds both.
         t.add(core::CoreAxiom::FunctionalObjectProperty{t.prop("p")});
       },
       DetectedProfile::Dl},
      {"transitive_only_is_rl",
       [](Onto& t) {
         t.sub("A", "B");
         // Transitivity is not in QL. OWL 2 EL has it as well as RL, and the verdict is Rl.
         t.transitive("p");
       },
       DetectedProfile::Rl},
      // An assertion of a named class lies in every profile; QL comes first.
      {"class_assertion_alone_is_ql", [](Onto& t) { t.type("i", "A"); }, DetectedProfile::Ql},
      // owl:Nothing is a class of every profile: its assertion as a loaded
      // file gives it (the DL store holding the bottom expression) is QL too.
      {"nothing_assertion_as_loaded_is_ql",
       [](Onto& t) {
         t.type("i", "Nothing");
         t.dl(core::DlAxiom::ClassAssertion{t.ind("i"), t.bottom()});
       },
       DetectedProfile::Ql},
      // Inverses are QL and RL, but beyond what the EL engine reads: RL.
      {"inverse_is_rl",
       [](Onto& t) { t.add(core::CoreAxiom::InverseObjectProperties{t.prop("p"), t.prop("q")}); },
       DetectedProfile::Rl},
      {"same_individual_is_rl", [](Onto& t) { t.add(core::CoreAxiom::SameIndividual{{t.ind("i"), t.ind("j")}}); },
       DetectedProfile::Rl},
      // Sides matter: an existential is RL on the left of SubClassOf ...
      {"existential_on_the_left_is_rl",
       [](Onto& t) {
         t.gci(t.some("r", t.c("B")), t.c("A"));
         // Transitivity shuts out QL, so the verdict turns on the other axiom: if RL refused the
         // existential on the left, the answer could not be Rl.
         t.transitive("r");
       },
       DetectedProfile::Rl},
      // ... and a union too, but neither on the right.
      {"union_on_the_left_is_rl",
       [](Onto& t) {
         // EL has no union on either side, so a rule that ignored sides would end at Dl here.
         t.gci(t.disj({t.c("B"), t.c("C")}), t.c("A"));
         t.transitive("r");
       },
       DetectedProfile::Rl},
      {"reflexive_is_not_rl",
       [](Onto& t) {
         // Transitivity shuts out QL and reflexivity shuts out RL; the expected Dl means that EL
         // does not take this pair either.
         t.add(core::CoreAxiom::ReflexiveObjectProperty{t.prop("r")});
         t.transitive("r");
       },
       DetectedProfile::Dl},
      {"data_restriction_is_dl",
       [](Onto& t) {
         auto dp = t.declare("d", core::EntityKind::DataProperty);
         auto& s = core::dl_store_mut(t.o);
         auto top = core::intern_data_expr(s, core::DataExpr::Top{});
         // The filler is the top data range, which allows every value, so it is the data
         // restriction itself that leads to Dl.
         auto some = core::intern_class_expr(s, core::ClassExpr::DataSome{dp, top});
         t.gci(t.c("A"), some);
       },
       DetectedProfile::Dl},
      {"data_property_range_is_dl",
       [](Onto& t) {
         auto dp = t.declare("d", core::EntityKind::DataProperty);
         auto& s = core::dl_store_mut(t.o);
         auto top = core::intern_data_expr(s, core::DataExpr::Top{});
         t.dl(core::DlAxiom::DataPropertyRange{dp, top});
       },
       DetectedProfile::Dl},
      {"intersection_in_dl_store_is_ql",
       [](Onto& t) { t.gci(t.c("A"), t.conj({t.c("B"), t.some("r", t.c("C"))})); }, DetectedProfile::Ql},
      {"union_is_dl", [](Onto& t) { t.gci(t.c("A"), t.disj({t.c("B"), t.c("C")})); }, DetectedProfile::Dl},
      // A universal on the right is RL, never QL.
      {"universal_alone_is_rl", [](Onto& t) { t.gci(t.c("A"), t.all("r", t.c("B"))); }, DetectedProfile::Rl},
      {"universal_with_existential_is_dl",
       [](Onto& t) {
         // Alone this universal is Rl, as in the case above; the existential added next is not in
         // RL, and neither QL nor EL has universals.
         t.gci(t.c("A"), t.all("r", t.c("B")));
         t.ex("A", "r", "B");
       },
       DetectedProfile::Dl},
  };
}

// The parameter is an index into verdict_cases(), which is built again on each call. The test body
// and the name generator both use it, so the list must keep the same order each time.
class Verdicts : public ::testing::TestWithParam<int> {};

TEST_P(Verdicts, DetectedProfile) {
  auto c = verdict_cases()[GetParam()];
  Onto t;
  c.build(t);
  EXPECT_EQ(verdict(t.o), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Verdicts, ::testing::Range(0, static_cast<int>(verdict_cases().size())),
                         [](const auto& info) { return std::string(verdict_cases()[info.param].name); });

// The rules on a bare census.
struct CensusCase {
  std::set<OwlConstruct> census;
  DetectedProfile expected;
};

class CensusVerdicts : public ::testing::TestWithParam<CensusCase> {};

TEST_P(CensusVerdicts, Rules) {
  EXPECT_EQ(profile::detect_profile_from(GetParam().census, std::nullopt).profile, GetParam().expected);
}

// A census tells which constructs occur, not on which side or with what filler, so verdicts can
// differ from those for real axioms. ObjectSomeValuesFrom alone is El, while plus_existential
// above is Ql because its filler is seen to be named. Adding Annotation to the existential leaves
// El; adding ClassAssertion turns it into Dl.
INSTANTIATE_TEST_SUITE_P(
    Table, CensusVerdicts,
    ::testing::Values(CensusCase{{}, DetectedProfile::Ql},
                      CensusCase{{OwlConstruct::Annotation, OwlConstruct::Import, OwlConstruct::Unknown},
                                 DetectedProfile::Ql},
                      CensusCase{{OwlConstruct::SubClassOfNamed, OwlConstruct::EquivalentClasses,
                                  OwlConstruct::DisjointClasses, OwlConstruct::SubObjectPropertyOf,
                                  OwlConstruct::ObjectPropertyRange},
                                 DetectedProfile::Ql},
                      CensusCase{{OwlConstruct::ObjectSomeValuesFrom}, DetectedProfile::El},
                      CensusCase{{OwlConstruct::ObjectSomeValuesFrom, OwlConstruct::Annotation},
                                 DetectedProfile::El},
                      CensusCase{{OwlConstruct::InverseObjectProperties}, DetectedProfile::Rl},
                      CensusCase{{OwlConstruct::TransitiveObjectProperty}, DetectedProfile::Rl},
                      CensusCase{{OwlConstruct::ObjectAllValuesFrom}, DetectedProfile::Ql},
                      CensusCase{{OwlConstruct::ObjectAllValuesFrom, OwlConstruct::ClassAssertion},
                                 DetectedProfile::Dl},
                      CensusCase{{OwlConstruct::SwrlRule}, DetectedProfile::Dl},
                      CensusCase{{OwlConstruct::Datatype}, DetectedProfile::Dl},
                      CensusCase{{OwlConstruct::HasKey}, DetectedProfile::Dl},
                      CensusCase{{OwlConstruct::ObjectSomeValuesFrom, OwlConstruct::ClassAssertion},
                                 DetectedProfile::Dl}));

TEST(Profile, SkippedLoadIsDl) {
  Onto t;
  core::ParseMeta m;
  m.observed_constructs = {OwlConstruct::ObjectUnionOf};
  // The ontology has no axioms, which would be Ql, so Dl has to come from the load report.
  m.skipped_axiom_count = 1;
  core::set_parse_meta(t.o, m);
  EXPECT_EQ(verdict(t.o), DetectedProfile::Dl);
}

TEST(Profile, CensusUsesTheLoadReportUntilTheOntologyChanges) {
  Onto t;
  t.sub("A", "B");
  core::ParseMeta m;
  m.mapped_constructs = {OwlConstruct::ObjectSomeValuesFrom, OwlConstruct::SubClassOfNamed};
  m.observed_constructs = m.mapped_constructs;
  core::set_parse_meta(t.o, m);
  // t.sub() changed the ontology before the report was set, so the log is cleared to make the
  // report count as current.
  core::clear_change_log(t.o);
  EXPECT_EQ(profile::construct_census(t.o), m.mapped_constructs);
  // An existential the report records but the stores do not show may stand
  // on the right, where neither RL nor QL (with an unknown filler) admits it.
  EXPECT_EQ(verdict(t.o), DetectedProfile::El);
  // An addition empties the mapped set in the report and the walk decides,
  // joined with what the report still records.
  core::parse_meta_mut(t.o)->mapped_constructs.insert(OwlConstruct::HasKey);
  core::clear_change_log(t.o);
  t.add(core::CoreAxiom::FunctionalObjectProperty{t.prop("p")});
  auto census = profile::construct_census(t.o);
  EXPECT_TRUE(census.contains(OwlConstruct::FunctionalObjectProperty));
  EXPECT_TRUE(census.contains(OwlConstruct::SubClassOfNamed));
}

TEST(Profile, StoreWalkCodes) {
  Onto t;
  t.ex("A", "r", "B");
  t.add(core::CoreAxiom::SameIndividual{{t.ind("i"), t.ind("j")}});
  // The inverse sits inside an existential, with no InverseObjectProperties axiom in the ontology,
  // so the walk has to look at property expressions.
  auto inv = core::intern_class_expr(core::dl_store_mut(t.o),
                                     core::ClassExpr::Some{core::PropExpr::inverse(t.prop("r")), t.c("B")});
  t.gci(t.c("A"), inv);
  auto card = core::intern_class_expr(core::dl_store_mut(t.o),
                                      core::ClassExpr::MinCardinality{2, core::PropExpr::atomic(t.prop("r")), t.c("B")});
  t.gci(t.c("A"), card);
  auto census = profile::census_of_stores(t.o);
  // SubClassOfNamed is expected although no subclass axiom here has a named class on its right.
  for (auto c : {OwlConstruct::SubClassOfExistential, OwlConstruct::ObjectSomeValuesFrom,
                 OwlConstruct::IndividualEquality, OwlConstruct::InverseObjectProperties,
                 OwlConstruct::ObjectCardinality, OwlConstruct::SubClassOfNamed})
    EXPECT_TRUE(census.contains(c)) << core::owl_construct_name(c);
  EXPECT_FALSE(census.contains(OwlConstruct::ObjectIntersectionOf));
}

// An inverse among key or disjoint properties counts as one.
TEST(Profile, StoreWalkSeesInversesInKeysAndDisjointness) {
  // Each call builds a fresh Onto, so an inverse from one example cannot show up in the next.
  const auto inverse_of = [](auto&& add) {
    Onto t;
    add(t);
    return profile::census_of_stores(t.o).contains(OwlConstruct::InverseObjectProperties);
  };
  using P = core::PropExpr;
  EXPECT_TRUE(inverse_of([](Onto& t) { t.dl(core::DlAxiom::HasKey{t.c("A"), {P::inverse(t.prop("r"))}, {}}); }));
  EXPECT_FALSE(inverse_of([](Onto& t) { t.dl(core::DlAxiom::HasKey{t.c("A"), {P::atomic(t.prop("r"))}, {}}); }));
  EXPECT_TRUE(inverse_of([](Onto& t) {
    // The inverse is second in the list, so looking at the first property only would miss it.
    t.dl(core::DlAxiom::DisjointObjectProperties{{P::atomic(t.prop("r")), P::inverse(t.prop("s"))}});
  }));
  EXPECT_FALSE(inverse_of([](Onto& t) {
    t.dl(core::DlAxiom::DisjointObjectProperties{{P::atomic(t.prop("r")), P::atomic(t.prop("s"))}});
  }));
}

TEST(Profile, OutsideElAndCharacteristics) {
  std::set<OwlConstruct> census{OwlConstruct::ObjectUnionOf, OwlConstruct::SubClassOfNamed,
                                OwlConstruct::SwrlRule, OwlConstruct::Unknown};
  // SubClassOfNamed is dropped as part of EL and Unknown is dropped too, so Unknown alone does not
  // put an ontology outside EL.
  EXPECT_EQ(profile::constructs_outside_el(census),
            (std::set<OwlConstruct>{OwlConstruct::ObjectUnionOf, OwlConstruct::SwrlRule}));
}

TEST(Profile, NamesAndErrorText) {
  EXPECT_EQ(profile::detected_profile_name(DetectedProfile::Ql), "Ql");
  EXPECT_EQ(profile::engine_name(profile::Engine::Hybrid), "Hybrid");
  EXPECT_EQ(profile::ProfileError{"no profile detected"}.display(), "profile detection failed: no profile detected");
}

}  // namespace
}  // namespace kavrendil

namespace kavrendil {
namespace {

// Ties the per-axiom functions to census_of_stores(). The output set is passed in and added to, so
// one set gathers the codes of all axioms. Equality holds here because both axioms go to the DL
// store; a told core axiom would be in the walk but not in the loop.
TEST(Profile, PerAxiomCodesMatchTheWalk) {
  testing::Onto t;
  t.gci(t.c("A"), t.conj({t.c("B"), t.some("r", t.c("C"))}));
  t.dl(core::DlAxiom::SwrlRule{});
  profile::ConstructCensus per_axiom;
  for (const auto& ax : t.o.dl_store().axioms) profile::dl_axiom_constructs(t.o.dl_store(), ax, per_axiom);
  EXPECT_EQ(per_axiom, profile::census_of_stores(t.o));
  // The intersection and the existential are in the census too but are not DL-only.
  EXPECT_EQ(profile::dl_only_codes(per_axiom), (profile::ConstructCensus{core::OwlConstruct::SwrlRule}));
  profile::ConstructCensus told;
  // The ids 0, 1 and 2 name nothing declared; the codes depend on the axiom's kind, and this
  // function takes no store.
  profile::core_axiom_constructs(core::CoreAxiom::SubClassOfExistential{0, 1, 2}, told);
  EXPECT_EQ(told, (profile::ConstructCensus{core::OwlConstruct::SubClassOfExistential,
                                            core::OwlConstruct::ObjectSomeValuesFrom}));
}

}  // namespace
}  // namespace kavrendil
