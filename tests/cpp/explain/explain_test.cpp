// Explanations: step order, premise links, coverage of every derived
// subsumption between named classes, and the error texts.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "../el/fixture.hpp"
#include "el/session.hpp"
#include "explain/explain.hpp"

namespace kavrendil {
namespace {

using explain::ExplanationStep;
using testing::Onto;

// Reads the ontology through a const reference and gives the session a copy, so a test can go on
// adding to its fixture and must call this again to have the additions seen.
core::ReasoningSession session_of(const core::CoreOntology& o, core::Profile p = core::Profile::El) {
  core::ReasonerConfig config;
  config.profile = p;
  return core::new_reasoning_session(config, o).value();
}

// The step for an axiom itself: no premises, and the axiom id as its one conclusion.
ExplanationStep axiom_step(core::AxiomId id) {
  ExplanationStep s;
  s.rule = "asserted";
  s.conclusion_axiom = id;
  return s;
}
// A step that concludes a < b. The premises are positions in the finished list of steps, not axiom
// ids.
ExplanationStep sub_step(std::string rule, std::vector<std::uint32_t> premises, core::EntityId a, core::EntityId b) {
  ExplanationStep s;
  s.rule = std::move(rule);
  s.premises = std::move(premises);
  s.conclusion_sub = std::pair{a, b};
  return s;
}

TEST(Explain, ChainOfTwoSubclassAxioms) {
  Onto t;
  auto a0 = t.sub("A", "B");
  auto a1 = t.sub("B", "C");
  auto steps = explain::explain_el(session_of(t.o));
  ASSERT_TRUE(steps.has_value()) << steps.error().display();
  // Each told axiom gives two steps, the axiom and then its fact. The last step cites the facts at
  // 1 and 3, not the axioms at 0 and 2.
  std::vector<ExplanationStep> expected{axiom_step(a0), sub_step("asserted", {}, t.id("A"), t.id("B")),
                                        axiom_step(a1), sub_step("asserted", {}, t.id("B"), t.id("C")),
                                        sub_step("sub_trans_forward", {1, 3}, t.id("A"), t.id("C"))};
  EXPECT_EQ(*steps, expected);
}

TEST(Explain, EquivalenceFactsComeFirst) {
  Onto t;
  t.equiv({"A", "B"});
  t.sub("B", "C");
  auto steps = explain::explain_el(session_of(t.o)).value();
  // The equivalence gives three steps, its axiom and one fact for each direction. The subclass
  // axiom gives two more, and A < C comes last.
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_TRUE(steps[0].conclusion_axiom.has_value());
  EXPECT_EQ(steps[1].conclusion_sub, (std::pair{t.id("A"), t.id("B")}));
  EXPECT_EQ(steps[2].conclusion_sub, (std::pair{t.id("B"), t.id("A")}));
  EXPECT_TRUE(steps[3].conclusion_axiom.has_value());
  EXPECT_EQ(steps[4].conclusion_sub, (std::pair{t.id("B"), t.id("C")}));
  EXPECT_EQ(steps[5].conclusion_sub, (std::pair{t.id("A"), t.id("C")}));
  // Position 1 is A < B from the equivalence and 4 is B < C; the reverse fact at 2 plays no part.
  EXPECT_EQ(steps[5].premises, (std::vector<std::uint32_t>{1, 4}));
}

// Nothing to explain is a success with an empty list, not an error.
TEST(Explain, EmptyOntologyGivesNoSteps) {
  Onto t;
  auto steps = explain::explain_el(session_of(t.o));
  ASSERT_TRUE(steps.has_value());
  EXPECT_TRUE(steps->empty());
}

TEST(Explain, TombstonedAxiomsHaveNoStepsInferredOnesDo) {
  Onto t;
  auto gone = t.sub("A", "B");
  ASSERT_TRUE(core::remove_axiom(t.o, gone).has_value());
  auto inferred = core::add_inferred_axiom(t.o, core::CoreAxiom::SubClassOf{t.id("B"), t.cls("C")}).value();
  auto steps = explain::explain_el(session_of(t.o)).value();
  // Steps with no axiom compare unequal as well, so the loop can run over the whole list without
  // sorting out the axiom steps.
  for (const auto& s : steps) EXPECT_NE(s.conclusion_axiom, std::optional<core::AxiomId>{gone});
  // One step for the inferred axiom and one for its fact B < C. The removed axiom leaves neither.
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].conclusion_axiom, std::optional<core::AxiomId>{inferred});
}

TEST(Explain, EngineOtherThanElIsRefused) {
  Onto t;
  t.sub("A", "B");
  auto r = explain::explain_el(session_of(t.o, core::Profile::Rl));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "explanation is only supported for OWL EL classification (got Rl)");
  Onto rl;
  rl.type("i", "A");
  rl.add(core::CoreAxiom::SameIndividual{{rl.ind("i"), rl.ind("j")}});  // sameAs: RL, not QL
  // The message names the engine that Auto resolved to, so the caller sees Rl and not the setting
  // that was passed in.
  auto auto_r = explain::explain_el(session_of(rl.o, core::Profile::Auto));
  ASSERT_FALSE(auto_r.has_value());
  EXPECT_EQ(auto_r.error().display(), "explanation is only supported for OWL EL classification (got Rl)");
}

TEST(Explain, ResolverErrorsAndGateErrorsAreWrapped) {
  Onto t;
  t.sub("A", "B");
  // Given as the second argument, it takes the place of the usual engine choice, so the failure
  // can be provoked on a plain EL ontology.
  auto failing = [](const core::ReasoningSession&) -> std::expected<profile::Engine, profile::ProfileError> {
    return std::unexpected(profile::ProfileError{"decomposition failed"});
  };
  auto r = explain::explain_el(session_of(t.o), failing);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "profile detection failed: decomposition failed");
  // A union on the right is outside EL. The session asks for El outright, so the choice of engine
  // succeeds and the refusal comes from the EL profile check.
  t.gci(t.c("A"), t.disj({t.c("B"), t.c("C")}));
  auto g = explain::explain_el(session_of(t.o));
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().kind(), explain::ExplainError::Kind::El);
  EXPECT_EQ(g.error().display(), "ontology is not in OWL EL profile (detected Dl)");
}

TEST(Explain, ErrorTexts) {
  EXPECT_EQ(explain::ExplainError::not_implemented().display(), "explanation generation not yet implemented");
  EXPECT_EQ(explain::ExplainError::unsupported_engine(profile::Engine::Hybrid).display(),
            "explanation is only supported for OWL EL classification (got Hybrid)");
  // An error from the core is shown with its own text and no prefix, unlike a profile error.
  EXPECT_EQ(explain::ExplainError::core(core::CoreError::other("x")).display(), "x");
}

TEST(Explain, MissingJustificationTexts) {
  Onto t;
  t.cls("A");
  // The traces are written by hand: the premise 5 < 6 is neither told nor concluded by an earlier
  // trace. The message gives raw ids, which here belong to no declared entity.
  std::vector<el::ElTrace> bad{{"sub_trans_forward", {el::ElFact::subsumption(5, 6)}, el::ElFact::subsumption(5, 7)}};
  auto r = explain::build_explanation(t.o, bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "missing justification for subsumption 5 ⊑ 6");
  bad[0].premises = {el::ElFact::existential(1, 2, 3)};
  EXPECT_EQ(explain::build_explanation(t.o, bad).error().display(), "missing justification for existential (1, 2, 3)");
  bad[0].premises = {el::ElFact::sub_property(1, 2)};
  EXPECT_EQ(explain::build_explanation(t.o, bad).error().display(), "missing justification for subproperty 1 ⊑ 2");
  // An axiom id has two ways to be wrong. One that was never given out is reported as unknown, and
  // a removed one further down as removed.
  bad[0].premises = {el::ElFact::axiom(9)};
  EXPECT_EQ(explain::build_explanation(t.o, bad).error().display(), "invalid axiom: unknown AxiomId: 9");
  auto gone = t.sub("A", "B");
  ASSERT_TRUE(core::remove_axiom(t.o, gone).has_value());
  bad[0].premises = {el::ElFact::axiom(gone)};
  EXPECT_EQ(explain::build_explanation(t.o, bad).error().display(),
            "invalid axiom: removed AxiomId: " + std::to_string(gone));
}

TEST(Explain, FactsOverEngineMadePropertiesStandForTheirPremises) {
  Onto t;
  t.ex("A", "r1", "B");
  t.ex("B", "r2", "C");
  t.ex("C", "r3", "D");
  // The property is passed as a number, not a name, because the engine-made one below has no name
  // to look up.
  const auto ex = [&](const char* a, std::uint32_t p, const char* b) {
    return el::ElFact::existential(t.id(a), p, t.id(b));
  };
  // The marker bits set an engine-made property apart from the registry's ids; the low part is its
  // number, here 0.
  const std::uint32_t aux = el::kEngineMadeBits | 0u, s = t.prop("s");
  std::vector<el::ElTrace> traces{
      {el::rules::kPropChain, {ex("A", t.id("r1"), "B"), ex("B", t.id("r2"), "C")}, ex("A", aux, "C")},
      {el::rules::kPropChain, {ex("A", aux, "C"), ex("C", t.id("r3"), "D")}, ex("A", s, "D")}};
  auto steps = explain::build_explanation(t.o, traces);
  ASSERT_TRUE(steps.has_value()) << steps.error().display();
  // Three told axioms give six steps, at 0 to 5. The trace that concludes the engine-made link
  // gives none, so the final link is the seventh.
  ASSERT_EQ(steps->size(), 7u);
  EXPECT_EQ(steps->back().rule, "prop_chain");
  // The fact over aux is replaced by what it was derived from, the told links at 1 and 3, followed
  // by the third link at 5.
  EXPECT_EQ(steps->back().premises, (std::vector<std::uint32_t>{1, 3, 5}));
  EXPECT_EQ(steps->back().conclusion_existential, (std::tuple{t.id("A"), s, t.id("D")}));
  // A fact over such a property that nothing derived: no step can name it.
  traces[1].premises[0] = ex("A", aux, "B");
  auto refused = explain::build_explanation(t.o, traces);
  ASSERT_FALSE(refused.has_value());
  // The refusal has its own kind, so that no step shows a property the user never wrote.
  EXPECT_EQ(refused.error().kind(), explain::ExplainError::Kind::NotImplemented);
}

// The links of a split chain each cite the chain's axiom: the step from
// all the links names it once, after them.
TEST(Explain, AxiomRepeatedThroughSplitLinksIsNamedOnce) {
  Onto t;
  t.ex("A", "r1", "B");
  t.ex("B", "r2", "C");
  t.ex("C", "r3", "D");
  // Returns the number of the chain in the DL store, which is counted apart from the told axioms
  // and therefore cited through dl_axiom.
  const std::uint32_t k = t.chain({"r1", "r2", "r3"}, "s");
  const auto ex = [&](const char* a, std::uint32_t p, const char* b) {
    return el::ElFact::existential(t.id(a), p, t.id(b));
  };
  const std::uint32_t aux = el::kEngineMadeBits | 0u, s = t.id("s");
  const el::ElFact origin = el::ElFact::dl_axiom(k);
  // Both halves cite the same chain axiom. Putting the premises of the first in place of its aux
  // link would name that axiom twice.
  std::vector<el::ElTrace> traces{
      {el::rules::kPropChain, {ex("A", t.id("r1"), "B"), ex("B", t.id("r2"), "C"), origin}, ex("A", aux, "C")},
      {el::rules::kPropChain, {ex("A", aux, "C"), ex("C", t.id("r3"), "D"), origin}, ex("A", s, "D")}};
  auto steps = explain::build_explanation(t.o, traces);
  ASSERT_TRUE(steps.has_value()) << steps.error().display();
  ASSERT_EQ(steps->size(), 8u);
  EXPECT_EQ((*steps)[6].conclusion_dl_axiom, k);
  // The links are at 1, 3 and 5, and the chain axiom has its own step at 6. It is cited once and
  // after the links, although both traces bring it in.
  EXPECT_EQ(steps->back().premises, (std::vector<std::uint32_t>{1, 3, 5, 6}));
}

// Chain and transitivity steps name the axiom they use: exactly one axiom
// among the premises, the expected one, with the links.
struct Cited {
  const char* name;
  std::function<el::ElFact(Onto&)> build;  // gives the axiom the step uses
  std::string_view rule;
  // Picks the step to look at among those with the same rule. It must match exactly one, since the
  // test counts the matches.
  std::function<bool(Onto&, const ExplanationStep&)> is_step;
  // The links plus one for the axiom: 3 for a chain of two, 4 for a chain of three.
  std::size_t premises;
};

class ExplainCitesAxiom : public ::testing::TestWithParam<int> {};

std::vector<Cited> cited_cases() {
  const auto link = [](const char* x, const char* p, const char* y) {
    // Captures by copy, because the parameters of the outer lambda are gone when the predicate
    // runs. The names are looked up at that time, after build has declared them.
    return [=](Onto& t, const ExplanationStep& s) {
      return s.conclusion_existential == std::tuple{t.id(x), t.id(p), t.id(y)};
    };
  };
  // x below a left-side existential (made by the engine if `made`).
  const auto below_some = [](const char* x, bool made) {
    // Looks at the left side and at whether the right side is the engine's own concept, not at
    // which concept it is. The optional is tested before it is read.
    return [=](Onto& t, const ExplanationStep& s) {
      return s.conclusion_sub && s.conclusion_sub->first == t.id(x) &&
             el::is_engine_made_concept(s.conclusion_sub->second) == made;
    };
  };
  const auto dl_transitive = [](Onto& t) {
    return t.dl(core::DlAxiom::TransitiveObjectProperty{core::PropExpr::atomic(t.prop("t"))});
  };
  // Y reaches Z directly, but X reaches it only through Y. X therefore needs transitivity to come
  // below "some t . Z", and that is the step looked for.
  const auto links_t = [](Onto& t) {
    t.ex("X", "t", "Y");
    t.ex("Y", "t", "Z");
    t.gci(t.some("t", t.c("Z")), t.c("R"));
  };
  return {
      {"two_property_chain",
       [](Onto& t) {
         auto k = t.chain({"a", "b"}, "d");
         t.ex("X", "a", "Y");
         t.ex("Y", "b", "Z");
         t.gci(t.some("d", t.c("Z")), t.c("R"));
         return el::ElFact::dl_axiom(k);
       },
       el::rules::kPropChain, link("X", "d", "Z"), 3},
      {"three_property_chain",
       [](Onto& t) {
         // However the engine splits the chain, the finished step has the three links and the one
         // axiom, not a link over a property of its own.
         auto k = t.chain({"a", "b", "c"}, "d");
         t.ex("X", "a", "Y");
         t.ex("Y", "b", "W");
         t.ex("W", "c", "Z");
         t.gci(t.some("d", t.c("Z")), t.c("R"));
         return el::ElFact::dl_axiom(k);
       },
       el::rules::kPropChain, link("X", "d", "Z"), 4},
      {"transitive_link_below_left_existential",
       [=](Onto& t) {
         auto id = t.transitive("t");
         links_t(t);
         return el::ElFact::axiom(id);
       },
       el::rules::kExLeftTrans, below_some("X", false), 3},
      {"transitivity_in_the_dl_store",
       [=](Onto& t) {
         auto k = dl_transitive(t);
         links_t(t);
         return el::ElFact::dl_axiom(k);
       },
       el::rules::kExLeftTrans, below_some("X", false), 3},
      {"declared_transitive_twice",
       [=](Onto& t) {
         // The same statement stands twice in the store, and the step must settle on the first
         // instead of citing both.
         auto k = dl_transitive(t);
         dl_transitive(t);
         links_t(t);
         return el::ElFact::dl_axiom(k);
       },
       el::rules::kExLeftTrans, below_some("X", false), 3},
      // "some r . Z" with t below r: "some t . Z" is the engine's own.
      {"transitive_below_the_property_of_a_left_existential",
       [](Onto& t) {
         auto id = t.transitive("t");
         t.subprop("t", "r");
         t.ex("X", "t", "Y");
         t.ex("Y", "t", "Z");
         t.gci(t.some("r", t.c("Z")), t.c("R"));
         return el::ElFact::axiom(id);
       },
       el::rules::kExLeftTrans, below_some("X", true), 3},
      // t o t below t meets the chain a o b.
      {"transitive_below_a_chain_link",
       [](Onto& t) {
         // The chain needs a link from X to W over a before it can go on over b. The composed t
         // link is therefore made as a fact of its own, by the chain rule, and cites the
         // transitivity axiom.
         auto id = t.transitive("t");
         t.subprop("t", "a");
         t.chain({"a", "b"}, "d");
         t.ex("X", "t", "Y");
         t.ex("Y", "t", "W");
         t.ex("W", "b", "Z");
         return el::ElFact::axiom(id);
       },
       el::rules::kPropChain, link("X", "t", "W"), 3},
  };
}

TEST_P(ExplainCitesAxiom, StepNamesTheAxiomOnce) {
  const Cited c = cited_cases()[GetParam()];
  Onto t;
  // The build has to come before the session is made, since the session gets a copy of the
  // ontology as it stands.
  const el::ElFact origin = c.build(t);
  auto steps = explain::explain_el(session_of(t.o));
  ASSERT_TRUE(steps.has_value()) << steps.error().display();
  // Counts steps for told axioms and for DL store axioms alike, so a second axiom of either kind
  // among the premises would show.
  const auto names_axiom = [&](std::uint32_t p) {
    return (*steps)[p].conclusion_axiom.has_value() || (*steps)[p].conclusion_dl_axiom.has_value();
  };
  // The two stores number their axioms separately, so the same number can mean two axioms. The
  // kind of the expected fact decides which field to compare.
  const auto is_origin = [&](std::uint32_t p) {
    const auto& s = (*steps)[p];
    return origin.kind == el::ElFact::Kind::Axiom ? s.conclusion_axiom == origin.a : s.conclusion_dl_axiom == origin.a;
  };
  std::size_t found = 0;
  for (const auto& s : *steps) {
    if (s.rule != c.rule || !c.is_step(t, s)) continue;
    ++found;
    EXPECT_EQ(s.premises.size(), c.premises);
    EXPECT_EQ(std::ranges::count_if(s.premises, names_axiom), 1);
    // Stops here on an empty list, as the last premise is read next.
    ASSERT_FALSE(s.premises.empty());
    EXPECT_TRUE(is_origin(s.premises.back()));
  }
  // Without this count a case whose step never appears would pass, because the loop would have
  // checked nothing.
  EXPECT_EQ(found, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExplainCitesAxiom, ::testing::Range(0, static_cast<int>(cited_cases().size())),
                         [](const auto& info) { return std::string(cited_cases()[info.param].name); });

TEST(Explain, CycleIsDetected) {
  // Rules and conclusions stay empty, as the check is about the premise links alone.
  std::vector<ExplanationStep> steps(3);
  // Following premises goes from 0 to 2, from 2 to 1 and from 1 back to 0. Clearing the premises
  // of step 0 later cuts the ring and leaves a chain.
  steps[0].premises = {2};
  steps[1].premises = {0};
  steps[2].premises = {1};
  auto r = explain::check_proof_acyclic(steps);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "proof graph contains a cycle");
  steps[0].premises.clear();
  EXPECT_TRUE(explain::check_proof_acyclic(steps).has_value());
}

// Every derived subsumption between named classes has a step, premises point
// backwards, and leaves are asserted axioms and facts (or the definitions of
// the engine's own concepts).
struct Coverage {
  const char* name;
  std::function<void(Onto&)> build;
};

class ExplainCoverage : public ::testing::TestWithParam<int> {};

std::vector<Coverage> coverage_cases() {
  return {
      {"defined_class",
       [](Onto& t) {
         t.dl_equiv({t.c("A"), t.conj({t.c("B"), t.some("r", t.c("C"))})});
         t.sub("D", "B");
         t.ex("D", "r", "E");
         t.sub("E", "C");
         t.sub("F", "D");
       }},
      {"transitivity_and_hierarchy",
       [](Onto& t) {
         // Several rules have to meet: X to Z by transitivity of t, read as r for D, and read as
         // s, two levels up, for Dom.
         t.transitive("t");
         t.subprop("t", "r");
         t.subprop("r", "s");
         t.ex("X", "t", "Y");
         t.ex("Y", "t", "Z");
         t.sub("Z", "C");
         t.gci(t.some("r", t.c("C")), t.c("D"));
         t.domain("s", "Dom");
       }},
      {"bottom_and_disjointness",
       [](Onto& t) {
         // Emptiness travels from Z by disjointness to W over the link and to V by subsumption.
         // Declaring "Nothing" makes these count as subsumptions between named classes, which then
         // need steps.
         t.disjoint({"P", "Q"});
         t.sub("Z", "P");
         t.sub("Z", "Q");
         t.ex("W", "r", "Z");
         t.sub("V", "W");
         t.cls("Nothing");
       }},
      {"range_join",
       [](Onto& t) {
         t.range("r", "R");
         t.ex("A", "r", "B");
         t.gci(t.some("r", t.conj({t.c("B"), t.c("R")})), t.c("Q"));
         t.sub("A2", "A");
       }},
      {"long_chains",
       [](Onto& t) {
         // Two chains share a beginning and are long enough to be split. The third link is over
         // cc, below c, so the hierarchy has to be applied inside a chain.
         t.chain({"a", "b", "c"}, "d");
         t.chain({"a", "b", "c", "e"}, "f");
         t.subprop("cc", "c");
         t.ex("X", "a", "Y");
         t.ex("Y", "b", "W");
         t.ex("W", "cc", "V");
         t.ex("V", "e", "Z");
         t.gci(t.some("d", t.c("V")), t.c("ReachesV"));
         t.gci(t.some("f", t.c("Z")), t.c("ReachesZ"));
         t.sub("X2", "X");
       }},
  };
}

TEST_P(ExplainCoverage, EveryDerivedSubsumptionIsExplained) {
  Coverage c = coverage_cases()[GetParam()];
  Onto t;
  c.build(t);
  auto steps = explain::explain_el(session_of(t.o));
  ASSERT_TRUE(steps.has_value()) << steps.error().display();
  std::set<std::pair<std::uint32_t, std::uint32_t>> explained;
  for (std::uint32_t i = 0; i < steps->size(); ++i) {
    const auto& s = (*steps)[i];
    // Strictly earlier premises mean that the list can be read from top to bottom, and that no
    // cycle is possible.
    for (auto p : s.premises) EXPECT_LT(p, i);
    // Counts the fields that are set. A step has one conclusion, so a new kind of conclusion must
    // be added to this sum.
    int conclusions = s.conclusion_axiom.has_value() + s.conclusion_sub.has_value() +
                      s.conclusion_existential.has_value() + s.conclusion_subproperty.has_value() +
                      s.conclusion_dl_axiom.has_value();
    EXPECT_EQ(conclusions, 1);
    if (s.premises.empty() && s.rule != "asserted") {
      // Leaves that are not told: definitions of engine-made concepts and of
      // class expressions, never a fact about two named classes.
      if (s.conclusion_sub) {
        // A premise that nothing explains would be a gap if it linked two named classes. A named
        // class below the top concept is let through, as that holds without a reason.
        EXPECT_FALSE(el::is_named_concept(s.conclusion_sub->first) && el::is_named_concept(s.conclusion_sub->second) &&
                     s.conclusion_sub->second != el::kTopConcept)
            << s.rule;
      }
    }
    // Properties the engine made to split long chains are never named.
    if (s.conclusion_existential) EXPECT_FALSE(el::is_engine_made_property(std::get<1>(*s.conclusion_existential)));
    if (s.conclusion_subproperty) {
      EXPECT_FALSE(el::is_engine_made_property(s.conclusion_subproperty->first));
      EXPECT_FALSE(el::is_engine_made_property(s.conclusion_subproperty->second));
    }
    if (s.conclusion_sub) explained.insert(*s.conclusion_sub);
  }
  // A separate saturation gives the facts to be covered. It is asked for all entailed pairs, so
  // indirect subsumptions that the taxonomy leaves out are covered too.
  auto index = el::build_el_index(t.o);
  el::saturate_el(index);
  const auto& records = t.o.entity_registry().records;
  for (core::EntityId a = 0; a < records.size(); ++a)
    for (core::EntityId b = 0; b < records.size(); ++b) {
      // Properties and individuals share the registry with classes, so ids of other kinds are
      // skipped, as is a class with itself.
      if (a == b || records[a].kind != core::EntityKind::Class || records[b].kind != core::EntityKind::Class) continue;
      if (index.entails_subsumption(a, b)) {
        EXPECT_TRUE(explained.contains({a, b})) << t.name(a) << " < " << t.name(b);
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExplainCoverage, ::testing::Range(0, static_cast<int>(coverage_cases().size())),
                         [](const auto& info) { return std::string(coverage_cases()[info.param].name); });

// An addition that changes a property re-runs the range steps of the links
// already made: with traces kept over both runs, each premise is told or the
// conclusion of an earlier step (a link through a property below the range's
// owner is named through that owner, as in a full run).
struct Addition {
  const char* name;
  // Runs before the first classification. The links that the addition must go back to are made
  // here.
  std::function<void(Onto&)> before;
  std::function<void(Onto&)> after;
  const char* sub;  // a subsumption the addition brings (sub null: an individual's)
  const char* sup;
};

class ExplainAfterAddition : public ::testing::TestWithParam<int> {};

core::CeId self_of(Onto& t, const std::string& p) {
  return core::intern_class_expr(core::dl_store_mut(t.o), core::ClassExpr::HasSelf{t.prop(p)});
}

// The class whose one member is the individual. It lets a class axiom speak about an individual,
// as with a link that ends at b.
core::CeId one_of(Onto& t, const char* individual) {
  return core::intern_class_expr(core::dl_store_mut(t.o), core::ClassExpr::OneOf{{t.ind(individual)}});
}

std::vector<Addition> additions() {
  // Turns existing p links into q links and gives q a range, so the objects of links made in the
  // first run must now come under D.
  auto super_with_range = [](Onto& t) {
    t.subprop("p", "q");
    t.range("q", "D");
  };
  return {
      {"self_edge", [](Onto& t) { t.gci(t.c("A"), self_of(t, "p")); }, super_with_range, "A", "D"},
      {"nominal_object", [](Onto& t) { t.gci(one_of(t, "a"), t.some("p", one_of(t, "b"))); }, super_with_range,
       nullptr, "D"},
      // The added assertions are told facts about the individuals' concepts.
      {"assertions_on_a_filler",
       [](Onto& t) {
         // At first a is just the object of the link from X. The added assertions give it a q
         // successor in B, which puts it under "some q . B" and so brings X under Y.
         t.gci(t.c("X"), t.some("p", one_of(t, "a")));
         t.gci(t.some("p", t.some("q", t.c("B"))), t.c("Y"));
       },
       [](Onto& t) {
         t.rel("a", "q", "b");
         t.type("b", "B");
       },
       "X", "Y"},
      {"joined_successor",
       [](Onto& t) {
         // The successor of X is already F joined with R. After the addition it has to take in D
         // as well, or the conjunction of F and D is not met.
         t.range("p", "R");
         t.ex("X", "p", "F");
         t.gci(t.some("q", t.conj({t.c("F"), t.c("D")})), t.c("Y"));
       },
       super_with_range, "X", "Y"},
      {"range_of_a_super_property",
       [](Onto& t) {
         // The hierarchy is there from the start and only the range is new, so the self-edge over
         // p has to be found again from its super-property q.
         t.subprop("p", "q");
         t.gci(t.c("A"), self_of(t, "p"));
       },
       [](Onto& t) { t.range("q", "D"); }, "A", "D"},
  };
}

TEST_P(ExplainAfterAddition, EveryPremiseIsToldOrDerivedBefore) {
  const Addition c = additions()[GetParam()];
  Onto t;
  c.before(t);
  // Unrelated axioms: the addition touches few enough of them to update the
  // session in place.
  for (int i = 0; i < 12; ++i) t.sub("U" + std::to_string(i), "V" + std::to_string(i));
  // Traces are on in both runs, because the update records only its own steps and may build on
  // facts traced here.
  auto first = el::el_session_classify(t.o, std::nullopt, true);
  ASSERT_TRUE(first.has_value());
  c.after(t);
  auto second = el::el_session_classify(t.o, std::move(first->second), true);
  ASSERT_TRUE(second.has_value());
  // A full rebuild would trace everything by itself, and the joined traces below would then show
  // nothing about updates.
  ASSERT_EQ(second->second.last_path, el::ElSessionPath::Incremental);
  // The earlier traces go first, since a premise must be concluded before it is used. They are
  // still readable, as only the session was moved out of first.
  std::vector<el::ElTrace> traces = first->first.traces;
  traces.insert(traces.end(), second->first.traces.begin(), second->first.traces.end());
  // Makes sure that the update itself derived the subsumption. With a null sub any left side will
  // do, as the subject is an individual's concept and has no class name.
  EXPECT_TRUE(std::ranges::any_of(second->first.traces, [&](const el::ElTrace& tr) {
    const el::ElFact& f = tr.conclusion;
    return f.kind == el::ElFact::Kind::Subsumption && f.b == t.id(c.sup) && (c.sub == nullptr || f.a == t.id(c.sub));
  }));
  // The individuals' concepts are taken from the later run, because an addition can bring in a new
  // individual, such as b in assertions_on_a_filler.
  auto steps = explain::build_explanation(t.o, traces, second->first.individual_concepts);
  ASSERT_TRUE(steps.has_value()) << steps.error().display();
  // A full run explains it too.
  auto full = explain::explain_el(session_of(t.o));
  ASSERT_TRUE(full.has_value()) << full.error().display();
}

INSTANTIATE_TEST_SUITE_P(Cases, ExplainAfterAddition, ::testing::Range(0, static_cast<int>(additions().size())),
                         [](const auto& info) { return std::string(additions()[info.param].name); });

}  // namespace
}  // namespace kavrendil
