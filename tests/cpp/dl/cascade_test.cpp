// The cascade's entry, its answers and the doors around it.
#include <gtest/gtest.h>

#include "core/cancel.hpp"
#include "dl/consistency.hpp"
#include "dl/settings.hpp"
#include "fixture.hpp"

namespace kavrendil::dl {
namespace {

using testing::id_of;
using testing::load_ofn;
using testing::ScopedEnv;

// This ontology is rejected when nothing is cancelled, as the next test shows, so an incomplete
// answer here proves that cancellation is honoured before any step reaches a verdict.
TEST(Cascade, CancelledOnEntryIsIncompleteWithoutTrace) {
  // Tracing has to be on, otherwise the empty stderr expected below would prove nothing.
  ScopedEnv trace("KAVRENDIL_CONSISTENCY_TRACE", "1");
  const core::CoreOntology o = load_ofn("ClassAssertion(ObjectSomeValuesFrom(owl:bottomObjectProperty :C) :a)");
  core::CancelToken token;
  token.cancel();
  // The token is cancelled before it is installed, so is_consistent already finds it set on entry.
  // The scope must stay alive across that call.
  core::ScopedCancel scope(token);
  ::testing::internal::CaptureStderr();
  auto outcome = is_consistent(o);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(outcome, DlResult<ConsistencyOutcome>(kIncomplete));
}

TEST(Cascade, TraceIsSilentWhenUnset) {
  // A null value means the variable is absent. That differs from an empty string, which the tests
  // below use to switch tracing on.
  ScopedEnv trace("KAVRENDIL_CONSISTENCY_TRACE", nullptr);
  const core::CoreOntology o = load_ofn("ClassAssertion(ObjectSomeValuesFrom(owl:bottomObjectProperty :C) :a)");
  ::testing::internal::CaptureStderr();
  // The existential over owl:bottomObjectProperty demands a successor through a property that
  // relates nothing, so :a cannot exist.
  EXPECT_EQ(is_consistent(o), DlResult<ConsistencyOutcome>(kReject));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Cascade, ElOntologiesAreDecidedCompletely) {
  ScopedEnv trace("KAVRENDIL_CONSISTENCY_TRACE", "");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(is_consistent(load_ofn("SubClassOf(:A :B) ClassAssertion(:A :a)")), DlResult<ConsistencyOutcome>(kAccept));
  // :a is in :A and therefore in :B, yet the two classes are disjoint.
  EXPECT_EQ(is_consistent(load_ofn("SubClassOf(:A :B) DisjointClasses(:A :B) ClassAssertion(:A :a)")),
            DlResult<ConsistencyOutcome>(kReject));
  // Both calls run under one capture, so their lines appear in call order. Exact equality also
  // shows that no other step wrote a trace line for either ontology.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "is_consistent: el_consistency => true\nis_consistent: el_consistency => false\n");
}

TEST(Cascade, NothingIsAcceptedWithoutACompleteProcedure) {
  // A union the EL engine cannot read: accepted only by the tableau.
  auto outcome = is_consistent(load_ofn("SubClassOf(:A ObjectUnionOf(:B :C)) ClassAssertion(:A :a)"));
  // The outcome is dereferenced next, so an error has to stop the test here.
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  // A model exists, with :a in :A and :B, so a rejection would be wrong. Giving up as incomplete
  // is still allowed.
  EXPECT_NE(*outcome, kReject);
}

TEST(Cascade, ReasoningStepsAndTheirTraceLines) {
  ScopedEnv trace("KAVRENDIL_CONSISTENCY_TRACE", "");
  struct Step {
    const char* ontology;
    ConsistencyOutcome answer;
    const char* line;
  };
  // The trace line pins which step answered, not just the answer. In the first row the :r
  // successor must be :B and not :B. In the second :A itself lies below such a contradiction, and
  // an earlier step catches it without looking at successors.
  const Step steps[] = {
      {"SubClassOf(:A ObjectSomeValuesFrom(:r :B)) SubClassOf(:A ObjectAllValuesFrom(:r ObjectComplementOf(:B))) "
       "ClassAssertion(:A :a)",
       kReject, "is_consistent: reject at exists_forall_role_clash\n"},
      {"SubClassOf(:A ObjectIntersectionOf(:B ObjectComplementOf(:B))) ClassAssertion(:A :a)", kReject,
       "is_consistent: reject at abox_atomic_class\n"},
      {"SubClassOf(:A ObjectUnionOf(:B :C)) ClassAssertion(:A :a)", kAccept,
       "is_consistent: class_assertion_kb empty_seed => true\n"},
      {"ObjectPropertyAssertion(:r :a :b) SubClassOf(:A ObjectAllValuesFrom(:r :B)) ClassAssertion(:A :a)", kAccept,
       "is_consistent: tableau => true\n"},
  };
  for (const Step& step : steps) {
    // The ontology is loaded before the capture starts, so anything written while loading cannot
    // end up in the compared text.
    const core::CoreOntology o = load_ofn(step.ontology);
    ::testing::internal::CaptureStderr();
    auto outcome = is_consistent(o);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), step.line) << step.ontology;
    EXPECT_EQ(outcome, DlResult<ConsistencyOutcome>(step.answer)) << step.ontology;
  }
}

TEST(Cascade, FunctionalSuperPropertiesMergeSuccessorsAcrossDataCardinalities) {
  // One s-successor is the f- and the g-successor (both functional above s),
  // so it is P (no :dp value) and P' (some :dp value) at once. Without
  // s below g the two successors may differ.
  const std::string common =
      "EquivalentClasses(:P DataMaxCardinality(0 :dp)) EquivalentClasses(:Q DataMinCardinality(1 :dp)) "
      "FunctionalObjectProperty(:f) FunctionalObjectProperty(:g) FunctionalObjectProperty(:s) "
      "SubObjectPropertyOf(:s :f) "
      "EquivalentClasses(:U ObjectIntersectionOf(ObjectSomeValuesFrom(:f :P) ObjectSomeValuesFrom(:s owl:Thing) "
      "ObjectSomeValuesFrom(:g :Q))) ClassAssertion(:U :a) ";
  // The shared successor would need zero and at least one :dp value. The trailing space in common
  // keeps the appended axiom separate.
  EXPECT_EQ(is_consistent(load_ofn(common + "SubObjectPropertyOf(:s :g)")), DlResult<ConsistencyOutcome>(kReject));
  // Without the last inclusion the :g successor can be a different individual, so merging on
  // functionality alone would wrongly reject.
  EXPECT_EQ(is_consistent(load_ofn(common)), DlResult<ConsistencyOutcome>(kAccept));
}

TEST(Budget, ZeroIsRefusedBeforeAnyReasoning) {
  // A usable budget in the environment shows that an explicit zero is refused and does not fall
  // back to the variable.
  ScopedEnv env("KAVRENDIL_DL_BUDGET_SECS", "5");
  auto r = check_consistency_bounded(load_ofn("SubClassOf(:A :B)"), std::uint64_t{0});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "budget_secs must be > 0 when set; use None for unlimited");
  EXPECT_EQ(r.error().kind(), DlError::Kind::Message);
}

TEST(Budget, EnvironmentRules) {
  {
    // A leading plus sign is accepted, and a budget passed by the caller wins over the
    // environment.
    ScopedEnv env("KAVRENDIL_DL_BUDGET_SECS", "+5");
    EXPECT_EQ(resolve_budget(std::nullopt), DlResult<std::optional<std::uint64_t>>(5));
    EXPECT_EQ(resolve_budget(7), DlResult<std::optional<std::uint64_t>>(7));
  }
  // Unlike an explicit zero, an unusable environment value raises no error and simply leaves the
  // run without a budget.
  for (const char* v : {"0", "abc", "-5", ""}) {
    ScopedEnv env("KAVRENDIL_DL_BUDGET_SECS", v);
    EXPECT_EQ(resolve_budget(std::nullopt), DlResult<std::optional<std::uint64_t>>(std::nullopt)) << v;
  }
  {
    ScopedEnv env("KAVRENDIL_DL_MAX_WORKERS", "+8");
    EXPECT_EQ(dl_max_workers(), 8u);
  }
  // Zero, a sign without digits or a trailing space makes the value unusable, and the default of 4
  // workers applies.
  for (const char* v : {"0", "-3", "8 ", "", "+"}) {
    ScopedEnv env("KAVRENDIL_DL_MAX_WORKERS", v);
    EXPECT_EQ(dl_max_workers(), 4u) << v;
  }
  // This number does not fit in 32 bits. It must be clamped to the cap, neither wrapping around
  // nor falling back to the default.
  ScopedEnv big("KAVRENDIL_DL_MAX_WORKERS", "99999999999");
  EXPECT_EQ(dl_max_workers(), kMaxWorkerCap);
}

TEST(Flags, ConformanceSwitchRules) {
  ScopedEnv a("KAVRENDIL_CONFORMANCE", "TRUE");
  EXPECT_TRUE(wg_shortcuts_enabled());
  // The variable is overridden again while a is still alive. TRUE counts in upper case, but yes is
  // not an accepted spelling.
  ScopedEnv b("KAVRENDIL_CONFORMANCE", "yes");
  EXPECT_FALSE(wg_shortcuts_enabled());
  // KAVRENDIL_CONFORMANCE still holds yes here, so the second variable is enough to enable the
  // shortcuts by itself.
  ScopedEnv c("KAVRENDIL_DL_WG_SHORTCUTS", "1");
  EXPECT_TRUE(wg_shortcuts_enabled());
}

TEST(Entailment, RefutationLeavesTheCallersOntologyUntouched) {
  core::CoreOntology o = load_ofn("SubClassOf(:A ObjectComplementOf(:B)) ClassAssertion(:A :a) Declaration(Class(:B))");
  // The sizes are taken before any query and compared after all three, so a temporary axiom or
  // expression left behind by one of them would show.
  const auto before_axioms = o.dl_store().axioms.size();
  const auto before_exprs = o.dl_store().expressions.size();
  const core::EntityId a = id_of(o, "a");
  // a is not a B: asking a : not B refutes with a : B, which clashes.
  core::CeId not_b = 0;
  // The id of the complement depends on the order in which expressions were stored, so it is
  // searched for. The ontology contains just one.
  for (core::CeId i = 0; i < o.dl_store().expressions.size(); ++i) {
    if (o.dl_store().expressions[i].is<core::ClassExpr::Not>()) not_b = i;
  }
  EXPECT_EQ(dl_entails_class_assertion(o, a, not_b), DlResult<bool>(true));
  // Past the end of the arena: not entailed, no reasoning.
  EXPECT_EQ(dl_entails_class_assertion(o, a, 100000), DlResult<bool>(false));
  // A class without an expression is interned on the copy only.
  auto named = dl_entails_named_class_assertion(o, a, id_of(o, "B"));
  EXPECT_EQ(o.dl_store().axioms.size(), before_axioms);
  EXPECT_EQ(o.dl_store().expressions.size(), before_exprs);
  // Either a decided answer or an incomplete check is acceptable here. Only the error text is
  // fixed, because the point of this call is that the caller's store stays unchanged.
  if (!named) {
    EXPECT_EQ(named.error().display(), "consistency check incomplete");
  }
}

TEST(Errors, DisplayTexts) {
  // A plain message is shown as it stands, whereas incomplete and preview errors put their own
  // prefix in front, even if the text already starts with similar words.
  EXPECT_EQ(DlError::message("budget_secs must be > 0 when set; use None for unlimited").display(),
            "budget_secs must be > 0 when set; use None for unlimited");
  EXPECT_EQ(DlError::incomplete("dl worker disconnected").display(),
            "consistency check incomplete: dl worker disconnected");
  EXPECT_EQ(DlError::preview("DL preview does not support: [ObjectUnionOf]").display(),
            "DL preview: DL preview does not support: [ObjectUnionOf]");
  // A wrapped core error keeps its own text and gains no prefix, while a profile error does get
  // one.
  EXPECT_EQ(DlError::core(core::CoreError::consistency_incomplete()).display(), "consistency check incomplete");
  EXPECT_EQ(DlError::profile(profile::ProfileError{"x"}).display(), "profile detection failed: x");
}

}  // namespace
}  // namespace kavrendil::dl
