// The tableau's rules on small hand-built ontologies: each case states its
// OWL 2 Direct Semantics answer, checked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/cancel.hpp"
#include "core/dl_store.hpp"
#include "core/ontology.hpp"
#include "tableau/engine.hpp"
#include "tableau/engine_state.hpp"
#include "tableau/kb.hpp"
#include "tableau/tableau.hpp"

namespace kavrendil::tableau {
namespace {

using core::ClassExpr;
using core::DlAxiom;
using core::EntityKind;

// A tiny builder over the core model.
struct Onto {
  core::CoreOntology o;
  std::string ns = "http://example.org/t#";

  EntityId entity(const std::string& name, EntityKind kind) {
    const std::string iri = name.starts_with("http") ? name : ns + name;
    return *core::declare_entity(o, iri, kind);
  }
  EntityId cls_id(const std::string& n) { return entity(n, EntityKind::Class); }
  EntityId prop(const std::string& n) { return entity(n, EntityKind::ObjectProperty); }
  EntityId ind(const std::string& n) { return entity(n, EntityKind::Individual); }
  CeId ce(ClassExpr e) { return core::intern_class_expr(core::dl_store_mut(o), std::move(e)); }
  CeId cls(const std::string& n) { return ce(ClassExpr::Atomic{cls_id(n)}); }
  CeId top() { return ce(ClassExpr::Top{}); }
  CeId bottom() { return ce(ClassExpr::Bottom{}); }
  CeId neg(CeId c) { return ce(ClassExpr::Not{c}); }
  CeId conj(std::vector<CeId> v) { return ce(ClassExpr::And{std::move(v)}); }
  CeId disj(std::vector<CeId> v) { return ce(ClassExpr::Or{std::move(v)}); }
  CeId some(PropExpr r, CeId f) { return ce(ClassExpr::Some{r, f}); }
  CeId all(PropExpr r, CeId f) { return ce(ClassExpr::All{r, f}); }
  CeId min(std::uint32_t n, PropExpr r, std::optional<CeId> f = std::nullopt) {
    return ce(ClassExpr::MinCardinality{n, r, f});
  }
  CeId max(std::uint32_t n, PropExpr r, std::optional<CeId> f = std::nullopt) {
    return ce(ClassExpr::MaxCardinality{n, r, f});
  }
  CeId exact(std::uint32_t n, PropExpr r, std::optional<CeId> f = std::nullopt) {
    return ce(ClassExpr::ExactCardinality{n, r, f});
  }
  CeId one_of(std::vector<EntityId> v) { return ce(ClassExpr::OneOf{std::move(v)}); }
  PropExpr r(const std::string& n) { return PropExpr::atomic(prop(n)); }
  PropExpr rinv(const std::string& n) { return PropExpr::inverse(prop(n)); }

  void ax(DlAxiom a) { core::dl_store_push_axiom(core::dl_store_mut(o), std::move(a)); }
  void sub(CeId a, CeId b) { ax(DlAxiom::SubClassOf{a, b}); }
  void told(core::CoreAxiom a) { ASSERT_TRUE(core::add_axiom(o, std::move(a)).has_value()); }
  void assert_class(const std::string& i, CeId c) { ax(DlAxiom::ClassAssertion{ind(i), c}); }
  void assert_role(const std::string& a, PropExpr p, const std::string& b) {
    ax(DlAxiom::ObjectPropertyAssertion{ind(a), p, ind(b)});
  }

  bool sat(CeId c) {
    auto p = prepare_alc(o);
    EXPECT_TRUE(p.has_value());
    auto r = sat_class_expr(*p, c, {});
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display() + " [" + last_refusal_reason() + "]");
    return r && *r;
  }
  bool consistent() {
    auto r = kb_consistent_unseeded(o);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display() + " [" + last_refusal_reason() + "]");
    return r && *r;
  }
  bool subsumed(const std::string& a, const std::string& b) {
    auto p = prepare_alc(o);
    auto r = subsumes_named(*p, cls_id(a), cls_id(b), {});
    EXPECT_TRUE(r.has_value());
    return r && *r;
  }
};

// ---------------------------------------------------------------- errors, budgets

TEST(TableauError, DisplayTexts) {
  EXPECT_EQ(TableauError::budget(4096).display(), "tableau expansion budget exhausted (4096 expansions)");
  EXPECT_EQ(TableauError::message("tableau classification thread panicked").display(),
            "tableau classification thread panicked");
}

struct EnvGuard {
  const char* name;
  explicit EnvGuard(const char* n, const char* v) : name(n) { setenv(n, v, 1); }
  ~EnvGuard() { unsetenv(name); }
};

TEST(TableauBudget, VariableParsing) {
  struct Case { const char* text; std::uint32_t want; };
  for (const Case& c : {Case{"+10", 10}, Case{"10 ", 4096}, Case{"-10", 4096}, Case{"", 4096},
                        Case{"4294967296", 4096}, Case{"0", 0}, Case{"4294967295", 4294967295u}}) {
    EnvGuard g("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", c.text);
    EXPECT_EQ(env_u32("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", 4096), c.want) << c.text;
    // An explicit setting is used exactly, whatever the input size.
    if (c.want != 4096) EXPECT_EQ(max_expansions(1000000), c.want) << c.text;
  }
}

// Unset, the budgets have a floor that does not depend on the input (a
// tiny ontology can be hard) and grow beyond it with a large input.
TEST(TableauBudget, DefaultsHaveAFloorAndScaleWithTheInput) {
  unsetenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS");
  unsetenv("KAVRENDIL_TABLEAU_MAX_WORLDS");
  EXPECT_EQ(max_expansions(0), kFloorExpansions);
  EXPECT_EQ(max_expansions(8), kFloorExpansions);
  EXPECT_GE(kFloorExpansions, 1000000u);
  EXPECT_EQ(max_worlds(0), kFloorWorlds);
  EXPECT_GT(max_expansions(100000), kFloorExpansions);
  EXPECT_GT(max_worlds(10000), kFloorWorlds);
}

TEST(TableauBudget, ExhaustionIsAnErrorNotAVerdict) {
  Onto t;
  const auto r = t.r("r");
  // A ⊑ ∃r.A ⊓ ∃r.B ⊓ (C ⊔ D): some work, but far more than one expansion.
  t.sub(t.cls("A"), t.conj({t.some(r, t.cls("A")), t.some(r, t.cls("B")), t.disj({t.cls("C"), t.cls("D")})}));
  t.assert_class("a", t.cls("A"));
  EnvGuard g("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", "3");
  auto out = kb_consistent_unseeded(t.o);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind, TableauError::Kind::Budget);
  EXPECT_EQ(out.error().limit, 3u);
  // Classification on several threads: the same error, and the reason
  // reaches the calling thread (set to another reason first).
  {
    core::CancelToken token;
    token.cancel();
    core::ScopedCancel scope(token);
    ASSERT_FALSE(kb_consistent_unseeded(t.o).has_value());
    ASSERT_EQ(last_refusal_reason(), "cancelled");
  }
  auto p = prepare_alc(t.o);
  ASSERT_TRUE(p.has_value());
  auto tax = classify_worker(*p, {}, true, 4);
  ASSERT_FALSE(tax.has_value());
  EXPECT_EQ(tax.error().kind, TableauError::Kind::Budget);
  EXPECT_EQ(last_refusal_reason(), "expansion budget");
}

// A search whose saved states outgrow the memory cap ends with the budget
// error and says why; the same search under the default cap answers.
TEST(TableauBudget, SavedStatesHaveAMemoryCap) {
  Onto t;
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    t.assert_class("a" + n, t.disj({t.cls("A" + n), t.cls("B" + n)}));
  }
  auto kb = detail::compile_kb(t.o);
  ASSERT_TRUE(kb != nullptr);
  detail::Limits lim = detail::limits_for(*kb);
  auto ok = detail::run_engine(*kb, {}, true, lim, nullptr);
  ASSERT_TRUE(ok.has_value()) << ok.error().display() << " [" << last_refusal_reason() << "]";
  EXPECT_TRUE(*ok);
  lim.saved_bytes = 64 << 10;
  auto out = detail::run_engine(*kb, {}, true, lim, nullptr);
  // A small input gets the floor, not a share of its size.
  Onto tiny;
  tiny.assert_class("a", tiny.cls("A"));
  EXPECT_EQ(detail::limits_for(*detail::compile_kb(tiny.o)).saved_bytes, detail::Limits::kFloorSavedBytes);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind, TableauError::Kind::Budget);
  EXPECT_EQ(out.error().limit, lim.expansions);
  // Its own message, not the expansion budget's.
  EXPECT_EQ(out.error().display(), "tableau memory cap reached (saved search states over 64 KiB)");
  EXPECT_EQ(TableauError::memory_cap(4096, 512ull << 20).display(),
            "tableau memory cap reached (saved search states over 512 MiB)");
  EXPECT_EQ(last_refusal_reason(), "memory cap");
}

// A test that starts from the individuals' expansion has its budget for its
// own steps: the prime's (over 200 here: a successor for each individual)
// were spent once, for every test, and the test's own few fit in 50.
TEST(TableauBudget, ARunFromThePrimedIndividualsCountsOnlyItsOwnSteps) {
  Onto t;
  for (int i = 0; i < 100; ++i) t.assert_class("a" + std::to_string(i), t.some(t.r("r"), t.cls("B")));
  t.sub(t.cls("C"), t.some(t.r("r"), t.cls("D")));
  auto kb = detail::compile_kb(t.o);
  ASSERT_TRUE(kb != nullptr);
  const detail::Limits lim = detail::limits_for(*kb);
  std::shared_ptr<const detail::PrimedAbox> primed;
  ASSERT_EQ(detail::prime_abox(*kb, lim, primed, [&](const detail::PrimeRun& run) { return run(lim); }),
            detail::PrimeStatus::Primed);
  detail::Limits small = lim;
  small.expansions = 50;
  const detail::Concept c = kb->atom(t.cls_id("C"));
  auto r = detail::run_engine_primed(*kb, *primed, {c}, small, nullptr);
  ASSERT_TRUE(r.has_value()) << r.error().display() << " [" << last_refusal_reason() << "]";
  EXPECT_TRUE(*r);
  // Its own steps still count: a budget of one is too small for them.
  small.expansions = 1;
  EXPECT_FALSE(detail::run_engine_primed(*kb, *primed, {c}, small, nullptr).has_value());
}

// A minimum makes its successors pairwise distinct: n worlds and n(n-1)
// entries. A count past the world cap, or whose entries alone outgrow the
// memory cap, ends the run before any world is made (a count of 60,000 once
// filled tens of gigabytes on its way to the world cap).
TEST(TableauBudget, LargeMinimaEndAtTheCapsBeforeTheWork) {
  const struct {
    std::uint32_t n;
    const char* reason;
  } cases[] = {{60000, "world cap"}, {5000, "memory cap"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    Onto t;
    t.assert_class("a", t.min(c.n, t.r("r"), t.cls("A")));
    auto kb = detail::compile_kb(t.o);
    ASSERT_TRUE(kb != nullptr);
    auto out = detail::run_engine(*kb, {}, true, detail::limits_for(*kb), nullptr);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, TableauError::Kind::Budget);
    EXPECT_EQ(last_refusal_reason(), c.reason);
  }
}

// Under a choice cap a run ends on the alternatives it takes after a clash;
// the choices a model simply needs (one per individual here, none failing)
// count eight times less, and not at all where only alternatives count
// (`cap_opened` off), nor then the blocking work a large model needs
// (`wide`: 200 more individuals, each with a successor whose label holds
// a choice of its own and asks whether an earlier one blocks it).
TEST(TableauBudget, ChoiceCapWeighsBacktracksOverChoicesOpened) {
  Onto open, closing, wide;
  closing.sub(closing.cls("E"), closing.neg(closing.cls("C")));
  // In `wide` the choices of the first and the last individual fail once
  // (whichever comes first, the alternatives then count).
  wide.sub(wide.cls("Z"), wide.bottom());
  wide.assert_class("first", wide.disj({wide.cls("Z"), wide.cls("Y")}));
  for (int i = 0; i < 500; ++i) {
    const std::string n = std::to_string(i);
    wide.assert_class("w" + n, wide.conj({wide.disj({wide.cls("A" + n), wide.cls("B" + n)}),
                                          wide.some(wide.r("r"), wide.cls("C"))}));
  }
  wide.assert_class("last", wide.disj({wide.cls("Z"), wide.cls("Y")}));
  wide.sub(wide.cls("C"), wide.conj({wide.disj({wide.cls("D"), wide.cls("E")}), wide.some(wide.r("s"), wide.cls("F"))}));
  wide.sub(wide.cls("F"), wide.disj({wide.cls("G"), wide.cls("H")}));
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    open.assert_class("a" + n, open.disj({open.cls("A" + n), open.cls("B" + n)}));
    if (i >= 20) continue;
    // The first disjunct is empty (where neither the told class hierarchy
    // nor the option's own form shows it, so the disjunction stays): every
    // choice fails once, at the successor.
    closing.sub(closing.cls("A" + n), closing.some(closing.r("s"), closing.conj({closing.cls("C"), closing.cls("E")})));
    closing.assert_class("a" + n, closing.disj({closing.cls("A" + n), closing.cls("B" + n)}));
  }
  auto run = [](Onto& t, std::uint32_t cap, bool opened) {
    auto kb = detail::compile_kb(t.o);
    detail::Limits lim = detail::limits_for(*kb);
    lim.choice_cap = cap;
    lim.cap_opened = opened;
    return detail::run_engine(*kb, {}, true, lim, nullptr);
  };
  const struct {
    Onto* onto;
    std::uint32_t cap;
    bool opened;
    bool answered;
  } cases[] = {
      {&open, 0, true, true},       // no cap
      {&open, 10, true, true},      // 40 choices opened, within 80
      {&open, 2, true, false},      // not within 16
      {&open, 2, false, true},      // only alternatives count: none
      {&closing, 40, true, true},   // 20 alternatives after a clash
      {&closing, 5, true, false},   // 20 choices opened fit, 20 backtracks do not
      {&closing, 5, false, false},  // nor when only they count
      {&wide, 4, true, false},      // 1,500 choices opened, and blocking work
      {&wide, 4, false, true},      // 2 alternatives taken
  };
  for (const auto& c : cases) {
    auto out = run(*c.onto, c.cap, c.opened);
    SCOPED_TRACE(fmt::format("{} ontology, cap {}, opened {}",
                             c.onto == &open ? "open" : c.onto == &wide ? "wide" : "closing", c.cap, c.opened));
    if (c.answered) {
      ASSERT_TRUE(out.has_value()) << out.error().display() << " [" << last_refusal_reason() << "]";
      EXPECT_TRUE(*out);
    } else {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error().kind, TableauError::Kind::Budget);
      EXPECT_EQ(last_refusal_reason(), detail::kChoiceCapReason);
    }
  }
}

TEST(TableauBudget, CancellationIsABudgetError) {
  Onto t;
  t.assert_class("a", t.cls("A"));
  core::CancelToken token;
  token.cancel();
  core::ScopedCancel scope(token);
  auto out = kb_consistent_unseeded(t.o);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind, TableauError::Kind::Budget);
}

// Compiling stops at the cancel token: the form it leaves is marked and
// refuses every run, also one made later with no token set (a kept copy
// must never answer for the whole ontology), and the preparation of a
// classification fails as cancelled. Without the token the same ontology
// compiles whole and answers.
TEST(TableauBudget, ACancelledCompileLeavesARefusingForm) {
  Onto t;
  for (int i = 0; i < 10000; ++i) t.sub(t.cls("A" + std::to_string(i)), t.cls("A" + std::to_string(i + 1)));
  t.sub(t.cls("A0"), t.neg(t.cls("A10000")));
  t.assert_class("a", t.cls("A0"));
  std::shared_ptr<const detail::Kb> cut;
  {
    core::CancelToken token;
    token.cancel();
    core::ScopedCancel scope(token);
    cut = detail::compile_kb(t.o, true);
    auto p = prepare_alc(t.o);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().kind, TableauError::Kind::Budget);
    EXPECT_EQ(last_refusal_reason(), "cancelled");
  }
  ASSERT_TRUE(cut->cut_short);
  auto late = detail::run_engine(*cut, {}, true, detail::limits_for(*cut), nullptr);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(last_refusal_reason(), "cancelled");
  const auto whole = detail::compile_kb(t.o, true);
  EXPECT_FALSE(whole->cut_short);
  auto answer = detail::run_engine(*whole, {}, true, detail::limits_for(*whole), nullptr);
  ASSERT_TRUE(answer.has_value()) << last_refusal_reason();
  EXPECT_FALSE(*answer);
}

// ---------------------------------------------------------------- class rules

TEST(TableauRules, UniversalsAloneForceNoSuccessor) {
  Onto t;
  const auto r = t.r("r");
  const CeId a = t.cls("A");
  EXPECT_TRUE(t.sat(t.conj({t.all(r, a), t.all(r, t.neg(a))})));
  EXPECT_FALSE(t.sat(t.conj({t.all(r, a), t.all(r, t.neg(a)), t.some(r, t.top())})));
}

TEST(TableauRules, CyclicExistentialIsDecidedByTheTableau) {
  Onto t;
  const auto r = t.r("r");
  // A ⊑ ∃r.A alone: satisfiable (blocking ends the run).
  t.sub(t.cls("A"), t.some(r, t.cls("A")));
  EXPECT_TRUE(t.sat(t.cls("A")));
  // With A ⊑ ∀r.¬A it is not.
  t.sub(t.cls("A"), t.all(r, t.neg(t.cls("A"))));
  EXPECT_FALSE(t.sat(t.cls("A")));
}

TEST(TableauRules, MinCardinalityMakesDistinctSuccessors) {
  Onto t;
  const auto r = t.r("r");
  EXPECT_FALSE(t.sat(t.conj({t.min(3, r), t.max(2, r)})));
  EXPECT_TRUE(t.sat(t.conj({t.min(2, r), t.max(2, r)})));
  EXPECT_FALSE(t.sat(t.conj({t.exact(2, r, t.cls("B")), t.max(1, r)})));
  // Two fillers that are disjoint need two successors.
  EXPECT_FALSE(t.sat(t.conj({t.some(r, t.cls("B")), t.some(r, t.neg(t.cls("B"))), t.max(1, r)})));
}

// A minimum is met by any n pairwise distinct successors, also when an
// earlier successor (distinct from none) comes first among the neighbours:
// the search must not stop at it and generate successors without end.
TEST(TableauRules, MinimumMetByDistinctSuccessorsAfterOthers) {
  Onto t;
  const auto r = t.r("r");
  const CeId a = t.cls("A"), b = t.cls("B");
  struct Case {
    CeId ce;
    bool sat;
  };
  const std::vector<Case> cases = {
      {t.conj({t.some(r, a), t.min(2, r)}), true},
      {t.conj({t.some(r, a), t.some(r, b), t.min(3, r)}), true},
      {t.conj({t.some(r, a), t.min(2, r, b), t.max(3, r)}), true},
      {t.conj({t.some(r, t.neg(b)), t.min(2, r, b), t.max(2, r)}), false},
      {t.conj({t.some(r, a), t.some(r, t.neg(a)), t.min(3, r, a), t.max(3, r)}), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(t.sat(cases[i].ce), cases[i].sat) << "case " << i;
}

TEST(TableauRules, MaxMergesSuccessorsWhenItCan) {
  Onto t;
  const auto r = t.r("r");
  EXPECT_TRUE(t.sat(t.conj({t.some(r, t.cls("B")), t.some(r, t.cls("C")), t.max(1, r)})));
  // ...and the merged successor carries both fillers.
  EXPECT_FALSE(t.sat(t.conj({t.some(r, t.cls("B")), t.some(r, t.cls("C")), t.max(1, r),
                             t.all(r, t.disj({t.neg(t.cls("B")), t.neg(t.cls("C"))}))})));
  // Qualified maximum: only successors in the filler count.
  EXPECT_TRUE(t.sat(t.conj({t.some(r, t.cls("B")), t.some(r, t.neg(t.cls("B"))), t.max(1, r, t.cls("B"))})));
}

TEST(TableauRules, NegatedNumberRestrictionsInNormalForm) {
  Onto t;
  const auto r = t.r("r");
  // ¬(≤1 r) is ≥2 r: satisfiable, and incompatible with ≤1 r.
  EXPECT_TRUE(t.sat(t.neg(t.max(1, r))));
  EXPECT_FALSE(t.sat(t.conj({t.neg(t.max(1, r)), t.max(1, r)})));
  // ¬(≥2 r) is ≤1 r.
  EXPECT_FALSE(t.sat(t.conj({t.neg(t.min(2, r)), t.min(2, r)})));
  EXPECT_TRUE(t.sat(t.conj({t.neg(t.min(2, r)), t.some(r, t.top())})));
  // ¬(≥1 r) is ∀r.⊥.
  EXPECT_FALSE(t.sat(t.conj({t.neg(t.min(1, r)), t.some(r, t.top())})));
}

TEST(TableauRules, FunctionalSuccessorsMergeAndClashOnlyWhenDistinct) {
  Onto t;
  const EntityId p = t.prop("f");
  t.told(core::CoreAxiom::FunctionalObjectProperty{p});
  t.assert_role("a", t.r("f"), "b");
  t.assert_role("a", t.r("f"), "c");
  EXPECT_TRUE(t.consistent());  // b and c are the same individual
  t.ax(DlAxiom::DifferentIndividuals{{t.ind("b"), t.ind("c")}});
  EXPECT_FALSE(t.consistent());
}

// A minimum that a maximum of the same label rules out (≥2 s.A under a
// functional f with s below f; ≥2 g.C under ≤1 g.C) is refuted where it
// appears: as a disjunct it opens no choice, added to a label it clashes at
// once. Each individual's disjunction tries the minimum first (named
// disjuncts last); under a cap of one alternative after a clash, going back
// from it at ten individuals would end the run.
TEST(TableauRules, MinimaAMaximumRulesOutOpenNoChoice) {
  // z, when asked, is asserted in one of the minima outright.
  auto build = [](Onto& t, int z) {
    const auto s = t.r("s");
    const auto g = t.r("g");
    t.told(core::CoreAxiom::FunctionalObjectProperty{t.prop("f")});
    t.ax(DlAxiom::SubObjectPropertyOf{s, t.r("f")});
    t.sub(t.top(), t.max(1, g, t.cls("C")));
    for (int i = 0; i < 10; ++i) {
      const std::string n = std::to_string(i);
      t.assert_class("a" + n, t.disj({t.min(2, s, t.cls("A")), t.cls("B" + n)}));
      t.assert_class("b" + n, t.disj({t.min(2, g, t.cls("C")), t.cls("D" + n)}));
    }
    if (z == 1) t.assert_class("z", t.min(2, s, t.cls("A")));
    if (z == 2) t.assert_class("z", t.min(2, g, t.cls("C")));
  };
  Onto t;
  build(t, 0);
  auto kb = detail::compile_kb(t.o);
  ASSERT_TRUE(kb != nullptr);
  detail::Limits lim = detail::limits_for(*kb);
  lim.named_disjuncts_last = true;
  lim.choice_cap = 1;
  auto out = detail::run_engine(*kb, {}, true, lim, nullptr);
  ASSERT_TRUE(out.has_value()) << out.error().display() << " [" << last_refusal_reason() << "]";
  EXPECT_TRUE(*out);  // every aN in BN, every bN in DN
  for (const int z : {1, 2}) {
    Onto u;
    build(u, z);
    EXPECT_FALSE(u.consistent()) << z;
  }
}

TEST(TableauRules, InverseFunctionalMergesSources) {
  Onto t;
  t.ax(DlAxiom::InverseFunctionalObjectProperty{t.prop("g")});
  t.assert_role("a", t.r("g"), "c");
  t.assert_role("b", t.r("g"), "c");
  t.assert_class("a", t.cls("A"));
  t.assert_class("b", t.neg(t.cls("A")));
  EXPECT_FALSE(t.consistent());
}

// A disjunction every world carries, one of whose options every world
// rules out (a minimum on the inverse of an inverse-functional property, no
// neighbour where every world has two, the complement of what every world
// is) or holds already: no choice at each world of a 20-world chain. The
// rows also check the answers where the other option is empty as well, or
// where the option is not ruled out after all.
TEST(TableauRules, OptionsEveryWorldRulesOutOpenNoChoice) {
  enum Shape { InverseFunctional, NoNeighbour, Complement, MetByAMinimum, MinimumForward, MaximumBelowItsFiller };
  auto build = [](Onto& t, Shape shape, bool kept_empty) {
    const auto f = t.r("f"), r = t.r("r");
    const CeId b = t.cls("B");
    CeId dead = t.bottom();
    switch (shape) {
      case InverseFunctional:  // ≤1 f⁻ everywhere against ≥2 f⁻.A
        t.ax(DlAxiom::InverseFunctionalObjectProperty{t.prop("f")});
        dead = t.min(2, t.rinv("f"), t.cls("A"));
        break;
      case NoNeighbour:  // every world is E, E needs two f-successors: ∀f.⊥ is out
        t.sub(t.top(), t.cls("E"));
        t.sub(t.cls("E"), t.min(2, f, t.cls("A")));
        dead = t.all(f, t.bottom());
        break;
      case Complement:
        t.sub(t.top(), t.cls("E"));
        dead = t.neg(t.cls("E"));
        break;
      case MetByAMinimum:  // ≥2 f.A on every world: the option ∃f.⊤ holds already, B is never needed
        t.sub(t.top(), t.min(2, f, t.cls("A")));
        dead = t.some(f, t.top());
        break;
      case MinimumForward:  // inverse-functional bounds f⁻, not f: ≥2 f.A stays open
        t.ax(DlAxiom::InverseFunctionalObjectProperty{t.prop("f")});
        dead = t.min(2, f, t.cls("A"));
        break;
      case MaximumBelowItsFiller:  // ≤1 f.A against ≥2 f.⊤: not ruled out
        t.sub(t.top(), t.min(2, f, t.top()));
        dead = t.max(1, f, t.cls("A"));
        break;
    }
    t.sub(t.top(), t.disj({dead, b}));
    if (kept_empty) t.sub(b, t.bottom());
    CeId chain = t.cls("Z");
    for (int i = 0; i < 20; ++i) chain = t.some(r, chain);
    t.assert_class("a", chain);
  };
  const struct {
    Shape shape;
    bool kept_empty;
    bool consistent;
    bool opens_none;  // answered within a cap of a few choices
  } cases[] = {
      {InverseFunctional, false, true, true},  {InverseFunctional, true, false, true},
      {NoNeighbour, false, true, true},        {NoNeighbour, true, false, true},
      {Complement, false, true, true},         {Complement, true, false, true},
      {MetByAMinimum, false, true, true},
      {MinimumForward, true, true, false},     {MaximumBelowItsFiller, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("shape {}, kept option empty {}", static_cast<int>(c.shape), c.kept_empty));
    Onto t;
    build(t, c.shape, c.kept_empty);
    EXPECT_EQ(t.consistent(), c.consistent);
    if (!c.opens_none) continue;
    Onto u;
    build(u, c.shape, c.kept_empty);
    auto kb = detail::compile_kb(u.o);
    detail::Limits lim = detail::limits_for(*kb);
    lim.choice_cap = 1;
    lim.cap_opened = true;
    auto out = detail::run_engine(*kb, {}, true, lim, nullptr);
    ASSERT_TRUE(out.has_value()) << out.error().display() << " [" << last_refusal_reason() << "]";
    EXPECT_EQ(*out, c.consistent);
  }
}

TEST(TableauRules, NominalsMergeWorlds) {
  Onto t;
  const auto r = t.r("r");
  const EntityId o = t.ind("o");
  // ∃r.({o} ⊓ A) ⊓ ∃r.({o} ⊓ ¬A): both successors are o.
  EXPECT_FALSE(t.sat(t.conj({t.some(r, t.conj({t.one_of({o}), t.cls("A")})),
                             t.some(r, t.conj({t.one_of({o}), t.neg(t.cls("A"))}))})));
  // Thing ≡ {o}: one element, consistent.
  Onto u;
  u.ax(DlAxiom::EquivalentClasses{{u.top(), u.one_of({u.ind("a")})}});
  EXPECT_TRUE(u.consistent());
  u.ax(DlAxiom::DifferentIndividuals{{u.ind("a"), u.ind("b")}});
  EXPECT_FALSE(u.consistent());
}

// Counting with several qualified minima under one maximum: the merges
// must find the partitions that fit (each answer counted by hand).
TEST(TableauRules, MergesFindEveryPartitionThatFits) {
  struct Case { int a, b, c, max; int max_ab; bool disjoint; bool sat; };
  const Case cases[] = {
      {3, 3, 0, 4, -1, false, true},   // two A-B pairs merge: AB, AB, A, B
      {3, 3, 0, 4, -1, true, false},   // disjoint: six apart
      {3, 3, 0, 6, -1, true, true},
      {3, 3, 0, 2, -1, false, false},  // three A's apart under at most two
      {2, 2, 0, 3, 1, false, true},    // AB, A, B
      {2, 2, 0, 2, 1, false, false},   // both worlds A and B: two AB
      {3, 3, 3, 3, -1, false, true},   // three worlds, each A, B and C
      {3, 3, 3, 3, 2, false, false},   // then three are A and B
  };
  for (const Case& k : cases) {
    Onto t;
    const auto r = t.r("R");
    std::vector<CeId> parts{t.min(k.a, r, t.cls("A")), t.min(k.b, r, t.cls("B")), t.max(k.max, r)};
    if (k.c > 0) parts.push_back(t.min(k.c, r, t.cls("C")));
    if (k.max_ab >= 0) parts.push_back(t.max(k.max_ab, r, t.conj({t.cls("A"), t.cls("B")})));
    if (k.disjoint) t.ax(DlAxiom::DisjointClasses{{t.cls("A"), t.cls("B")}});
    EXPECT_EQ(t.sat(t.conj(parts)), k.sat) << k.a << " " << k.b << " " << k.c << " max " << k.max << " ab " << k.max_ab;
  }
}

// Classes defined by counting (C ≡ ≥2 S, D ≡ =2 S): the defining side
// reaches a world through its S-neighbours, and every answer stays as
// OWL 2 says (counted by hand).
TEST(TableauRules, DefinitionsByCountingBothWays) {
  Onto t;
  const auto s = t.r("S");
  t.ax(DlAxiom::EquivalentClasses{{t.cls("C"), t.min(2, s)}});
  t.ax(DlAxiom::EquivalentClasses{{t.cls("D"), t.exact(2, s)}});
  t.ax(DlAxiom::DisjointClasses{{t.cls("A"), t.cls("B")}});
  const CeId two = t.conj({t.some(s, t.cls("A")), t.some(s, t.cls("B"))});
  EXPECT_FALSE(t.sat(t.conj({two, t.neg(t.cls("C"))})));           // two apart: C
  EXPECT_TRUE(t.sat(t.conj({t.some(s, t.cls("A")), t.neg(t.cls("C"))})));
  EXPECT_FALSE(t.sat(t.conj({t.cls("C"), t.max(1, s)})));
  EXPECT_FALSE(t.sat(t.conj({two, t.max(2, s), t.neg(t.cls("D"))})));  // exactly two: D
  EXPECT_TRUE(t.sat(t.conj({two, t.neg(t.cls("D"))})));             // a third makes it not D
  EXPECT_FALSE(t.sat(t.conj({t.cls("D"), t.min(3, s)})));
  EXPECT_TRUE(t.sat(t.conj({t.cls("D"), t.cls("C"), two})));
}

// Individuals named only inside axioms exist in every model: {a} ⊑ ∃R.{o}
// gives o an R-predecessor even when the test never mentions a, and
// ⊤ ⊑ ¬{i} leaves no element for i (an inconsistent knowledge base).
TEST(TableauRules, IndividualsOfTheAxiomsExistInEveryModel) {
  Onto t;
  const auto r = t.r("R");
  t.sub(t.one_of({t.ind("a")}), t.some(r, t.one_of({t.ind("o")})));
  const CeId lonely = t.conj({t.one_of({t.ind("o")}), t.all(t.rinv("R"), t.bottom())});
  t.ax(DlAxiom::EquivalentClasses{{t.cls("C"), lonely}});
  t.sub(t.cls("D"), t.some(r, t.cls("E")));
  EXPECT_FALSE(t.sat(lonely));
  EXPECT_TRUE(t.sat(t.cls("D")));
  auto p = prepare_alc(t.o);
  ASSERT_TRUE(p.has_value());
  auto tax = classify_worker(*p, {}, true, 1);
  ASSERT_TRUE(tax.has_value());
  EXPECT_EQ(tax->unsatisfiable, std::vector<EntityId>{t.cls_id("C")});

  Onto u;
  u.sub(u.cls("http://www.w3.org/2002/07/owl#Thing"), u.neg(u.one_of({u.ind("i")})));
  u.sub(u.cls("A"), u.cls("B"));
  EXPECT_FALSE(u.consistent());
  EXPECT_FALSE(u.sat(u.cls("A")));
  auto q = prepare_alc(u.o);
  ASSERT_TRUE(q.has_value());
  auto all = classify_worker(*q, {}, true, 1);
  ASSERT_TRUE(all.has_value());
  // A, B and owl:Thing itself.
  EXPECT_EQ(all->unsatisfiable.size(), 3u);
}

// Told difference lists stay lists on the tableau: two members of one list
// never become one world, whether told the same, merged by a maximum or a
// functional property, or reached through a nominal; members of different
// lists may. The list member that a merge moves away keeps its lists on
// the world it joins. Each answer checked by hand.
TEST(TableauRules, ToldDifferenceListsKeepMembersApart) {
  struct Case {
    const char* name;
    std::vector<std::vector<const char*>> different, same;
    std::vector<const char*> functional_objects;  // f(x, o) for each, f functional
    std::vector<const char*> at_most_two_objects;  // r(y, o) for each, y: ≤2 r
    bool consistent;
  };
  const std::vector<Case> cases = {
      {"same_in_one_list", {{"a", "b", "c", "d"}}, {{"b", "d"}}, {}, {}, false},
      {"same_across_lists", {{"a", "b"}, {"c", "d"}}, {{"a", "c"}, {"b", "d"}}, {}, {}, true},
      {"same_chain_across_lists", {{"a", "b"}, {"c", "d"}}, {{"a", "c"}, {"c", "b"}}, {}, {}, false},
      {"member_written_twice", {{"a", "b", "a"}}, {}, {}, {}, false},
      {"functional_in_one_list", {{"a", "b", "c"}}, {}, {"a", "c"}, {}, false},
      {"functional_across_lists", {{"a", "b"}, {"c", "d"}}, {}, {"a", "c"}, {}, true},
      // The merged-away world brings its list along (both orders of ids).
      {"functional_after_same_kept_list", {{"a", "b"}}, {{"a", "c"}}, {"c", "b"}, {}, false},
      {"functional_after_same_moved_list", {{"c", "b"}}, {{"a", "c"}}, {"a", "b"}, {}, false},
      {"at_most_two_one_pair_apart", {{"a", "b"}}, {}, {}, {"a", "b", "c"}, true},
      {"at_most_two_chain_apart", {{"a", "b"}, {"b", "c"}}, {}, {}, {"a", "b", "c"}, true},
      {"at_most_two_all_apart", {{"a", "b"}, {"b", "c"}, {"a", "c"}}, {}, {}, {"a", "b", "c"}, false},
      {"at_most_two_one_list", {{"a", "b", "c", "d"}}, {}, {}, {"a", "b", "d"}, false},
  };
  for (const Case& k : cases) {
    Onto t;
    auto ids = [&](const std::vector<const char*>& names) {
      std::vector<EntityId> out;
      for (const char* n : names) out.push_back(t.ind(n));
      return out;
    };
    // Same first: the first individual read gets the lowest world, which a
    // same merge keeps.
    for (const auto& l : k.same) t.ax(DlAxiom::SameIndividual{ids(l)});
    for (const auto& l : k.different) t.ax(DlAxiom::DifferentIndividuals{ids(l)});
    if (!k.functional_objects.empty()) t.told(core::CoreAxiom::FunctionalObjectProperty{t.prop("f")});
    for (const char* o : k.functional_objects) t.assert_role("x", t.r("f"), o);
    if (!k.at_most_two_objects.empty()) t.assert_class("y", t.max(2, t.r("r")));
    for (const char* o : k.at_most_two_objects) t.assert_role("y", t.r("r"), o);
    EXPECT_EQ(t.consistent(), k.consistent) << k.name;
  }
  // Through nominals: c is one of a, b; a list holding all three leaves it nothing.
  for (const bool all_three : {false, true}) {
    Onto t;
    const EntityId a = t.ind("a"), b = t.ind("b"), c = t.ind("c");
    t.assert_class("c", t.one_of({a, b}));
    t.ax(DlAxiom::DifferentIndividuals{all_three ? std::vector<EntityId>{a, b, c} : std::vector<EntityId>{a, b}});
    EXPECT_EQ(t.consistent(), !all_three) << all_three;
  }
}

// A nominal world made from a blockable successor stands for its individual
// for good: merging that successor's parent away must not prune it, or the
// individual's facts are lost. Here o gets D under the second R-successor;
// a maximum reaching the root late (down a Q-chain) merges the two
// R-successors; then o is also asked to be ¬D.
TEST(TableauRules, MergesNeverPruneNominalWorlds) {
  for (int variant = 0; variant < 4; ++variant) {
    Onto t;
    const auto r = t.r("R");
    const auto s = t.r("S");
    const auto q = t.r("Q");
    const EntityId o = t.ind("o");
    // Interning order decides which successor is made first: vary it.
    const CeId plain = t.some(r, t.cls(variant % 2 == 0 ? "B" : "Z"));
    const CeId with_o = t.some(r, t.some(s, t.conj({t.one_of({o}), t.cls("D")})));
    const CeId late_max = t.all(t.rinv("Q"), t.all(t.rinv("Q"), t.max(1, r, t.top())));
    const CeId d = variant < 2 ? t.neg(t.cls("D")) : t.cls("D");
    const CeId chain = t.some(q, t.some(q, t.conj({late_max, t.some(t.r("P"), t.conj({t.one_of({o}), d}))})));
    EXPECT_EQ(t.sat(t.conj({plain, with_o, chain})), variant >= 2) << variant;
  }
}

// owl:Thing and owl:Nothing asked by name: Nothing is empty and below
// everything, everything is below Thing.
TEST(TableauRules, ThingAndNothingAskedByName) {
  Onto t;
  t.sub(t.cls("A"), t.cls("B"));
  const EntityId thing = t.cls_id("http://www.w3.org/2002/07/owl#Thing");
  const EntityId nothing = t.cls_id("http://www.w3.org/2002/07/owl#Nothing");
  auto p = prepare_alc(t.o);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(sat_atomic_class(*p, nothing, {}), TableauOutcome(false));
  EXPECT_EQ(sat_atomic_class(*p, thing, {}), TableauOutcome(true));
  EXPECT_EQ(subsumes_named(*p, t.cls_id("A"), thing, {}), TableauOutcome(true));
  EXPECT_EQ(subsumes_named(*p, nothing, t.cls_id("A"), {}), TableauOutcome(true));
  EXPECT_EQ(subsumes_named(*p, thing, t.cls_id("A"), {}), TableauOutcome(false));
  EXPECT_EQ(subsumes_named(*p, t.cls_id("A"), nothing, {}), TableauOutcome(false));
  EXPECT_EQ(subsumes_named(*p, t.cls_id("A"), t.cls_id("B"), {}), TableauOutcome(true));
}

// A nominal p with at most two R-predecessors, reached from every world of
// an S-chain from o. With S inverse functional and o without predecessor the
// chain is infinite and pairwise distinct: inconsistent. Without it a finite
// looping chain is a model. Blocking alone would accept the first case;
// the new-nominal rule names p's predecessors and decides both.
TEST(TableauRules, NewNominalsAtAMaximumReachedFromBlockableWorlds) {
  for (const bool inverse_functional : {true, false}) {
    Onto t;
    const auto s = t.r("S");
    const auto r = t.r("R");
    t.assert_class("o", t.cls("B"));
    t.assert_class("o", t.neg(t.some(t.rinv("S"), t.top())));
    t.sub(t.cls("B"), t.some(s, t.cls("A")));
    t.sub(t.cls("A"), t.some(s, t.cls("A")));
    t.sub(t.cls("A"), t.some(r, t.one_of({t.ind("p")})));
    t.sub(t.one_of({t.ind("p")}), t.max(2, t.rinv("R"), t.top()));
    if (inverse_functional) t.ax(DlAxiom::InverseFunctionalObjectProperty{t.prop("S")});
    EXPECT_EQ(t.consistent(), !inverse_functional) << inverse_functional;
  }
}

// KAVRENDIL_KB_TRACE: the stage named is where the engine found the clash
// that closed the check (seeding the individuals, applying their identities,
// a label given ⊥, a contradiction in a label or a maximum its successors
// cannot meet before any choice, or a search whose every branch closed); a
// consistent answer writes the final line, an error none.
TEST(TableauTrace, KbConsistentNamesTheRejectingStage) {
  struct Case {
    std::function<void(Onto&)> build;
    std::string line;
  };
  const std::vector<Case> cases = {
      {[](Onto& t) {
         t.assert_class("a", t.cls("C"));
         t.assert_class("a", t.neg(t.cls("C")));
       },
       "kb_consistent: reject at after_forall_has_self\n"},
      {[](Onto& t) {
         t.ax(DlAxiom::SameIndividual{{t.ind("a"), t.ind("b")}});
         t.ax(DlAxiom::DifferentIndividuals{{t.ind("a"), t.ind("b")}});
       },
       "kb_consistent: reject at after_different_individuals\n"},
      {[](Onto& t) {
         // B's emptiness is not told by the class hierarchy (which the
         // compiler would put ⊥ for at once): a world for B finds it.
         t.assert_class("a", t.some(t.r("r"), t.cls("B")));
         t.sub(t.cls("B"), t.some(t.r("s"), t.conj({t.cls("C"), t.neg(t.cls("C"))})));
       },
       "kb_consistent: reject at existential_bottom\n"},
      {[](Onto& t) {
         t.assert_class("a", t.some(t.r("r"), t.cls("B")));
         t.assert_class("a", t.neg(t.cls("D")));
         t.sub(t.cls("B"), t.all(t.rinv("r"), t.cls("D")));
       },
       "kb_consistent: reject at after_detect_clash_pre_expand\n"},
      {[](Onto& t) {
         t.assert_class("a", t.max(1, t.r("r")));
         t.assert_role("a", t.r("r"), "b");
         t.assert_role("a", t.r("r"), "c");
         t.ax(DlAxiom::DifferentIndividuals{{t.ind("b"), t.ind("c")}});
       },
       "kb_consistent: reject at recheck_cardinality_post_expand_saturate\n"},
      {[](Onto& t) {
         t.assert_class("a", t.disj({t.cls("B"), t.cls("C")}));
         t.sub(t.cls("B"), t.cls("D"));
         t.sub(t.cls("C"), t.cls("D"));
         t.assert_class("a", t.neg(t.cls("D")));
       },
       "kb_consistent: reject at recheck_cardinality_post_expand_saturate\n"},
      {[](Onto& t) { t.assert_class("a", t.disj({t.cls("B"), t.cls("C")})); }, "kb_consistent: ok=true clash=false\n"},
  };
  {
    EnvGuard trace("KAVRENDIL_KB_TRACE", "");
    for (const Case& c : cases) {
      Onto t;
      c.build(t);
      testing::internal::CaptureStderr();
      auto r = kb_consistent_unseeded(t.o);
      const std::string err = testing::internal::GetCapturedStderr();
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, c.line.find("ok=true") != std::string::npos);
      EXPECT_EQ(err, c.line);
    }
    // A check that ends in an error writes nothing.
    EnvGuard budget("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", "0");
    Onto t;
    t.assert_class("a", t.some(t.r("r"), t.cls("B")));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kb_consistent_unseeded(t.o).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  Onto quiet;
  quiet.assert_class("a", quiet.bottom());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(*kb_consistent_unseeded(quiet.o));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// KAVRENDIL_CE_TRACE and KAVRENDIL_EXPAND_TRACE on satisfiability tests:
// where an unsatisfiable test found its clash, where an existential meets a
// maximum without filler, where a maximum cannot be met; nothing for a
// satisfiable test, nothing with the switch unset.
TEST(TableauTrace, SatisfiabilityAndExpansionLines) {
  struct Case {
    const char* variable;
    // Builds the ontology and returns the tested expression and its lines.
    std::function<std::pair<CeId, std::string>(Onto&)> build;
  };
  const std::vector<Case> cases = {
      {"KAVRENDIL_CE_TRACE",
       [](Onto& t) {
         return std::pair{t.conj({t.cls("A"), t.neg(t.cls("A"))}), std::string("ce_sat: clash after detect_clash\n")};
       }},
      // Two successors that cannot be one under a maximum of one.
      {"KAVRENDIL_CE_TRACE",
       [](Onto& t) {
         t.sub(t.cls("C"), t.neg(t.cls("B")));
         return std::pair{t.conj({t.max(1, t.r("r")), t.some(t.r("r"), t.cls("B")), t.some(t.r("r"), t.cls("C"))}),
                          std::string("ce_sat: clash at recheck world 0\n")};
       }},
      {"KAVRENDIL_EXPAND_TRACE",
       [](Onto& t) {
         t.sub(t.cls("C"), t.neg(t.cls("B")));
         const CeId b = t.cls("B"), c = t.cls("C");
         // The first existential makes one successor, the second meets it
         // under the maximum, and the maximum then finds the clash.
         return std::pair{t.conj({t.max(1, t.r("r")), t.some(t.r("r"), b), t.some(t.r("r"), c)}),
                          fmt::format("expand_exists max_n=1 world=0 filler=CeId({}) successors=0\n"
                                      "expand_exists max_n=1 world=0 filler=CeId({}) successors=1\n"
                                      "recheck maxCard clash world=0 n=1 successors=2\n",
                                      b, c)};
       }},
      // Both options of the choice close: the search closes.
      {"KAVRENDIL_CE_TRACE",
       [](Onto& t) {
         t.sub(t.cls("B"), t.some(t.r("r"), t.cls("X")));
         t.sub(t.cls("C"), t.some(t.r("r"), t.cls("X")));
         return std::pair{t.conj({t.disj({t.cls("B"), t.cls("C")}), t.all(t.r("r"), t.neg(t.cls("X")))}),
                          std::string("ce_sat: post expand clash=true ok=false\nce_sat: clash at recheck world 0\n")};
       }},
      {"KAVRENDIL_CE_TRACE",
       [](Onto& t) { return std::pair{t.conj({t.cls("A"), t.some(t.r("r"), t.cls("B"))}), std::string()}; }},
  };
  for (const Case& c : cases) {
    Onto t;
    auto [tested, want] = c.build(t);
    for (bool on : {true, false}) {
      std::optional<EnvGuard> trace;
      if (on) trace.emplace(c.variable, "");
      testing::internal::CaptureStderr();
      const bool sat = t.sat(tested);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(sat, want.empty() && std::string(c.variable) == "KAVRENDIL_CE_TRACE");
      if (!on) {
        EXPECT_EQ(err, "");
        continue;
      }
      EXPECT_EQ(err, want) << c.variable;
    }
  }
}

// The classification's satisfiability tests write the same lines.
TEST(TableauTrace, ClassificationTestsWriteSatisfiabilityLines) {
  Onto t;
  t.sub(t.cls("A"), t.cls("B"));
  t.sub(t.cls("A"), t.neg(t.cls("B")));
  t.sub(t.cls("C"), t.disj({t.cls("B"), t.cls("D")}));
  t.sub(t.cls("D"), t.cls("B"));
  auto p = prepare_alc(t.o);
  ASSERT_TRUE(p.has_value());
  EnvGuard trace("KAVRENDIL_CE_TRACE", "");
  testing::internal::CaptureStderr();
  auto r = classify_worker(*p, {}, true, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->unsatisfiable, std::vector<EntityId>{t.cls_id("A")});
  // A's test, and the test that proves C below B (B holds in C's model
  // only after a choice).
  EXPECT_EQ(err, "ce_sat: clash after detect_clash\nce_sat: clash after detect_clash\n");
}

// KAVRENDIL_TABLEAU_PERF: "1" or "true" in any letter case (nothing else,
// no blanks) makes a classification write one line of its phase times.
TEST(TableauTrace, ClassificationTimingLine) {
  Onto t;
  t.sub(t.cls("A"), t.disj({t.cls("B"), t.cls("C")}));
  t.sub(t.cls("B"), t.cls("D"));
  t.sub(t.cls("C"), t.cls("D"));
  auto p = prepare_alc(t.o);
  ASSERT_TRUE(p.has_value());
  struct Case {
    const char* value;  // nullptr: unset
    bool on;
  };
  const Case cases[] = {{"1", true},     {"true", true},   {"TRUE", true},   {"tRuE", true},  {nullptr, false},
                        {"", false},    {"0", false},     {"yes", false},   {"true ", false}, {" 1", false}};
  const std::regex number(R"((-?[0-9]+\.[0-9]+(e[-+][0-9]+)?|-?[0-9]+e[-+][0-9]+))");
  for (const Case& c : cases) {
    if (c.value != nullptr) setenv("KAVRENDIL_TABLEAU_PERF", c.value, 1);
    else unsetenv("KAVRENDIL_TABLEAU_PERF");
    testing::internal::CaptureStderr();
    auto r = classify_worker(*p, {}, true, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_TRUE(core::is_subclass(*r, t.cls_id("A"), t.cls_id("D")));
    if (!c.on) {
      EXPECT_EQ(err, "") << (c.value ? c.value : "unset");
      continue;
    }
    // One object on one line, the three keys in this order, each a number.
    std::smatch m;
    const std::regex line(R"(^\{"class_sat_s":([^,]+),"pairwise_entail_s":([^,]+),"total_s":([^}]+)\}\n$)");
    ASSERT_TRUE(std::regex_match(err, m, line)) << c.value << ": " << err;
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(std::regex_match(m[i].str(), number)) << m[i].str();
    // The phases lie within the whole run (one monotonic clock).
    EXPECT_LE(std::stod(m[1].str()), std::stod(m[3].str()));
    EXPECT_LE(std::stod(m[2].str()), std::stod(m[3].str()));
  }
  unsetenv("KAVRENDIL_TABLEAU_PERF");
  // Zero keeps its decimal point, as every number of the line.
  std::string out;
  write_tableau_perf_json(out, 0.0, 2.0, 1.5e-7);
  EXPECT_EQ(out, R"({"class_sat_s":0.0,"pairwise_entail_s":2.0,"total_s":1.5e-7})");
}

TEST(TableauRules, InverseRolesCarryUniversalsBack) {
  Onto t;
  const auto r = t.r("r");
  // ∃r.(∀r⁻.¬A) ⊓ A is unsatisfiable.
  EXPECT_FALSE(t.sat(t.conj({t.cls("A"), t.some(r, t.all(t.rinv("r"), t.neg(t.cls("A"))))})));
  // InverseObjectProperties(r, s): r(a,b) gives s(b,a).
  Onto u;
  u.told(core::CoreAxiom::InverseObjectProperties{u.prop("r"), u.prop("s")});
  u.assert_role("a", u.r("r"), "b");
  u.assert_class("b", u.all(u.r("s"), u.cls("B")));
  u.assert_class("a", u.neg(u.cls("B")));
  EXPECT_FALSE(u.consistent());
}

TEST(TableauRules, RoleHierarchyTransitivityAndChains) {
  Onto t;
  const auto r = t.r("r");
  const auto s = t.r("s");
  t.ax(DlAxiom::SubObjectPropertyOf{r, s});
  EXPECT_FALSE(t.sat(t.conj({t.some(r, t.cls("A")), t.all(s, t.neg(t.cls("A")))})));
  // Transitive t: ∀t.A reaches two steps down.
  Onto u;
  const auto tr = u.r("t");
  u.ax(DlAxiom::TransitiveObjectProperty{tr});
  EXPECT_FALSE(u.sat(u.conj({u.all(tr, u.cls("A")), u.some(tr, u.some(tr, u.neg(u.cls("A"))))})));
  EXPECT_TRUE(u.sat(u.conj({u.all(tr, u.cls("A")), u.some(tr, u.some(u.r("q"), u.neg(u.cls("A"))))})));
  // Chain p∘q ⊑ w: ∀w.A reaches through p then q.
  Onto v;
  v.ax(DlAxiom::SubObjectPropertyChain{{v.r("p"), v.r("q")}, v.r("w")});
  EXPECT_FALSE(v.sat(v.conj({v.all(v.r("w"), v.cls("A")), v.some(v.r("p"), v.some(v.r("q"), v.neg(v.cls("A"))))})));
  EXPECT_TRUE(v.sat(v.conj({v.all(v.r("w"), v.cls("A")), v.some(v.r("q"), v.some(v.r("p"), v.neg(v.cls("A"))))})));
}

// R∘R ⊑ S and ∃S.¬B ⊑ D: a disjunction ∀S.B ⊔ D on every world, whose
// ∀S.B must follow the S-edges R∘R makes. a:¬D, R(a,b), R(b,c), c:¬B has
// no model (S(a,c) puts a in ∃S.¬B, so in D); without c:¬B it has one:
// {a, b, c}, R = {(a,b), (b,c)}, S = {(a,c)}, B = {c}, D = {}.
TEST(TableauRules, ComplementOfAnExistentialFollowsComposedEdges) {
  for (bool clash : {true, false}) {
    Onto t;
    t.ax(DlAxiom::SubObjectPropertyChain{{t.r("R"), t.r("R")}, t.r("S")});
    t.sub(t.some(t.r("S"), t.neg(t.cls("B"))), t.cls("D"));
    t.assert_class("a", t.neg(t.cls("D")));
    t.assert_role("a", t.r("R"), "b");
    t.assert_role("b", t.r("R"), "c");
    if (clash) t.assert_class("c", t.neg(t.cls("B")));
    EXPECT_EQ(t.consistent(), !clash) << clash;
  }
}

TEST(TableauRules, TopPropertyReachesEveryWorld) {
  Onto t;
  const auto u = PropExpr::atomic(t.prop("http://www.w3.org/2002/07/owl#topObjectProperty"));
  // a: ∀U.¬A and an anonymous r-successor of b in A: inconsistent.
  t.assert_class("a", t.all(u, t.neg(t.cls("A"))));
  t.assert_class("b", t.some(t.r("r"), t.cls("A")));
  EXPECT_FALSE(t.consistent());
  // ∃U.A is satisfiable next to ¬A.
  Onto v;
  const auto vu = PropExpr::atomic(v.prop("http://www.w3.org/2002/07/owl#topObjectProperty"));
  EXPECT_TRUE(v.sat(v.conj({v.neg(v.cls("A")), v.some(vu, v.cls("A"))})));
}

TEST(TableauRules, PairwiseBlockingWithInverses) {
  Onto t;
  const auto r = t.r("r");
  // A ⊑ ∃r.A ⊓ ∀r⁻.B ; asking for A ⊓ ¬B clashes only through the inverse.
  t.sub(t.cls("A"), t.conj({t.some(r, t.cls("A")), t.all(t.rinv("r"), t.cls("B"))}));
  EXPECT_TRUE(t.sat(t.cls("A")));
  EXPECT_FALSE(t.sat(t.conj({t.cls("A"), t.some(r, t.cls("A")), t.some(t.rinv("r"), t.neg(t.cls("B")))})));
  // Infinite chain with a functional inverse: still satisfiable (blocking is sound).
  Onto u;
  const auto f = u.r("f");
  u.told(core::CoreAxiom::InverseFunctionalObjectProperty{u.prop("f")});
  u.sub(u.cls("A"), u.some(f, u.cls("A")));
  EXPECT_TRUE(u.sat(u.cls("A")));
}

TEST(TableauRules, ThingAndNothingAreTheirExactIris) {
  Onto t;
  // ex:Thing and ex:Nothing are ordinary classes.
  t.sub(t.cls("Thing"), t.cls("B"));
  t.sub(t.cls("Nothing"), t.cls("C"));
  EXPECT_TRUE(t.sat(t.conj({t.neg(t.cls("B")), t.cls("D")})));
  EXPECT_TRUE(t.sat(t.cls("Nothing")));
  // owl:Thing ⊑ B makes ¬B unsatisfiable; owl:Nothing is.
  t.sub(t.cls("http://www.w3.org/2002/07/owl#Thing"), t.cls("E"));
  EXPECT_FALSE(t.sat(t.neg(t.cls("E"))));
  EXPECT_FALSE(t.sat(t.cls("http://www.w3.org/2002/07/owl#Nothing")));
}

TEST(TableauRules, DisjunctionNeedsBothBranchesToFail) {
  Onto t;
  t.sub(t.cls("A"), t.disj({t.cls("B"), t.cls("C")}));
  t.sub(t.cls("B"), t.cls("D"));
  t.sub(t.cls("C"), t.cls("D"));
  EXPECT_TRUE(t.subsumed("A", "D"));
  EXPECT_FALSE(t.subsumed("A", "B"));
  EXPECT_TRUE(t.sat(t.conj({t.cls("A"), t.neg(t.cls("B"))})));
}

TEST(TableauRules, SelfRestrictionsAndCharacteristics) {
  Onto t;
  const EntityId p = t.prop("p");
  t.told(core::CoreAxiom::IrreflexiveObjectProperty{p});
  EXPECT_FALSE(t.sat(t.ce(ClassExpr::HasSelf{p})));
  Onto u;
  const EntityId q = u.prop("q");
  u.told(core::CoreAxiom::AsymmetricObjectProperty{q});
  u.assert_role("a", u.r("q"), "b");
  u.assert_role("b", u.r("q"), "a");
  EXPECT_FALSE(u.consistent());
  Onto v;
  const EntityId s = v.prop("s");
  v.told(core::CoreAxiom::SymmetricObjectProperty{s});
  v.assert_role("a", v.r("s"), "b");
  v.assert_class("b", v.all(v.r("s"), v.cls("A")));
  v.assert_class("a", v.neg(v.cls("A")));
  EXPECT_FALSE(v.consistent());
}

TEST(TableauRules, NegativeAssertionsAndDisjointRoles) {
  Onto t;
  t.assert_role("a", t.r("r"), "b");
  t.ax(DlAxiom::NegativeObjectPropertyAssertion{t.ind("a"), t.prop("r"), t.ind("b")});
  EXPECT_FALSE(t.consistent());
  Onto u;
  u.ax(DlAxiom::DisjointObjectProperties{{PropExpr::atomic(u.prop("r")), PropExpr::atomic(u.prop("s"))}});
  u.assert_role("a", u.r("r"), "b");
  u.assert_role("a", u.r("s"), "c");
  EXPECT_TRUE(u.consistent());
  u.ax(DlAxiom::SameIndividual{{u.ind("b"), u.ind("c")}});
  EXPECT_FALSE(u.consistent());
}

// inverse(r) disjoint with s: r(b, a) is inverse(r)(a, b), which s(a, b)
// may not share; r(a, b) beside s(a, b) is no such pair.
TEST(TableauRules, DisjointnessWithAnInverseRole) {
  for (bool backwards : {true, false}) {
    Onto t;
    t.ax(DlAxiom::DisjointObjectProperties{{t.rinv("r"), t.r("s")}});
    t.assert_role(backwards ? "b" : "a", t.r("r"), backwards ? "a" : "b");
    t.assert_role("a", t.r("s"), "b");
    EXPECT_EQ(t.consistent(), !backwards) << backwards;
  }
}

// A key over inverse(r) binds a and b only through a shared r-predecessor.
TEST(TableauRules, KeyOverAnInverseRole) {
  for (bool predecessor : {true, false}) {
    Onto t;
    t.ax(DlAxiom::HasKey{t.cls("K"), {t.rinv("r")}, {}});
    for (const char* x : {"a", "b"}) {
      t.assert_class(x, t.cls("K"));
      if (predecessor) t.assert_role("z", t.r("r"), x);
      else t.assert_role(x, t.r("r"), "z");
    }
    t.ax(DlAxiom::DifferentIndividuals{{t.ind("a"), t.ind("b")}});
    EXPECT_EQ(t.consistent(), !predecessor) << predecessor;
  }
}

// A consistency check unfolds a definition A ≡ D both ways (A brings D, ¬A
// brings ¬D) where nothing else triggers on A; a name another axiom
// triggers on, or one whose definition leads back to itself, is absorbed
// as before. Every verdict checked by hand; a model for each consistent one.
struct DefinitionCase {
  const char* name;
  std::function<void(Onto&)> build;
  bool consistent;
};

void PrintTo(const DefinitionCase& c, std::ostream* os) { *os << c.name; }

class TableauDefinitions : public testing::TestWithParam<DefinitionCase> {};

// Decided on both compiled forms: definitions unfolded (a consistency
// check) and absorbed (for reading models).
TEST_P(TableauDefinitions, ConsistencyAsOwlSays) {
  Onto t;
  GetParam().build(t);
  EXPECT_EQ(t.consistent(), GetParam().consistent);
  const auto kb = detail::compile_kb(t.o);
  auto r = detail::run_engine(*kb, {}, true, detail::limits_for(*kb), nullptr);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, GetParam().consistent);
}

const DefinitionCase kDefinitionCases[] = {
    // A ≡ ∃R.B, a:A, a:∀R.¬B: A brings ∃R.B.
    {"NameBringsItsDefinition",
     [](Onto& t) {
       t.ax(DlAxiom::EquivalentClasses{{t.cls("A"), t.some(t.r("R"), t.cls("B"))}});
       t.assert_class("a", t.cls("A"));
       t.assert_class("a", t.all(t.r("R"), t.neg(t.cls("B"))));
     },
     false},
    // A ≡ ∃R.B, a:¬A, R(a,b), b:B: ¬A brings ∀R.¬B.
    {"NegatedNameBringsTheNegatedDefinition",
     [](Onto& t) {
       t.ax(DlAxiom::EquivalentClasses{{t.cls("A"), t.some(t.r("R"), t.cls("B"))}});
       t.assert_class("a", t.neg(t.cls("A")));
       t.assert_role("a", t.r("R"), "b");
       t.assert_class("b", t.cls("B"));
     },
     false},
    // A ≡ ∃R.B, C ≡ A ⊓ ¬B, a:C. Model: {a, b}, R = {(a, b)}, B = {b},
    // A = C = {a}.
    {"DefinitionsOverDefinitions",
     [](Onto& t) {
       t.ax(DlAxiom::EquivalentClasses{{t.cls("A"), t.some(t.r("R"), t.cls("B"))}});
       t.ax(DlAxiom::EquivalentClasses{{t.cls("C"), t.conj({t.cls("A"), t.neg(t.cls("B"))})}});
       t.assert_class("a", t.cls("C"));
     },
     true},
    // R∘R ⊑ S, A ≡ ∃S.B, a:¬A, R(a,b), R(b,c), c:B: S(a,c) makes a an A.
    // (¬A's ∀S.¬B must follow composed edges: not unfolded.)
    {"NegationOverAComposedProperty",
     [](Onto& t) {
       t.ax(DlAxiom::SubObjectPropertyChain{{t.r("R"), t.r("R")}, t.r("S")});
       t.ax(DlAxiom::EquivalentClasses{{t.cls("A"), t.some(t.r("S"), t.cls("B"))}});
       t.assert_class("a", t.neg(t.cls("A")));
       t.assert_role("a", t.r("R"), "b");
       t.assert_role("b", t.r("R"), "c");
       t.assert_class("c", t.cls("B"));
     },
     false},
    // A ≡ ∃R.B, A ⊑ E, a:∃R.B ⊓ ¬E: a is an A, so an E.
    {"NameWithASuperclassOfItsOwn",
     [](Onto& t) {
       t.ax(DlAxiom::EquivalentClasses{{t.cls("A"), t.some(t.r("R"), t.cls("B"))}});
       t.sub(t.cls("A"), t.cls("E"));
       t.assert_class("a", t.conj({t.some(t.r("R"), t.cls("B")), t.neg(t.cls("E"))}));
     },
     false},
    // A ≡ ∃R.B, A ⊓ F ⊑ E, a:∃R.B ⊓ F ⊓ ¬E.
    {"NameInsideAnotherAxiomsCondition",
     [](Onto& t) {
       t.ax(DlAxiom::EquivalentClasses{{t.cls("A"), t.some(t.r("R"), t.cls("B"))}});
       t.sub(t.conj({t.cls("A"), t.cls("F")}), t.cls("E"));
       t.assert_class("a", t.conj({t.some(t.r("R"), t.cls("B")), t.cls("F"), t.neg(t.cls("E"))}));
     },
     false},
    // A ≡ B ⊓ ¬A: A is empty, and so is B (a B would be an A exactly when
    // it is not one); a:B.
    {"DefinitionThroughItself",
     [](Onto& t) {
       t.ax(DlAxiom::EquivalentClasses{{t.cls("A"), t.conj({t.cls("B"), t.neg(t.cls("A"))})}});
       t.assert_class("a", t.cls("B"));
     },
     false},
    // A1 ≡ B ⊓ ¬A2, A2 ≡ A1 ⊓ B: a B is an A1 exactly when it is not one.
    {"DefinitionsThroughEachOther",
     [](Onto& t) {
       t.ax(DlAxiom::EquivalentClasses{{t.cls("A1"), t.conj({t.cls("B"), t.neg(t.cls("A2"))})}});
       t.ax(DlAxiom::EquivalentClasses{{t.cls("A2"), t.conj({t.cls("A1"), t.cls("B")})}});
       t.assert_class("a", t.cls("B"));
     },
     false},
    // A ≡ B ⊓ C and A ≡ ∃R.⊤: a:∃R.⊤ ⊓ ¬B.
    {"SecondDefinitionBringsTheFirst",
     [](Onto& t) {
       t.ax(DlAxiom::EquivalentClasses{{t.cls("A"), t.conj({t.cls("B"), t.cls("C")})}});
       t.ax(DlAxiom::EquivalentClasses{{t.some(t.r("R"), t.top()), t.cls("A")}});
       t.assert_class("a", t.conj({t.some(t.r("R"), t.top()), t.neg(t.cls("B"))}));
     },
     false},
    // The same, a:B ⊓ C ⊓ ∀R.⊥.
    {"FirstDefinitionBringsTheSecond",
     [](Onto& t) {
       t.ax(DlAxiom::EquivalentClasses{{t.cls("A"), t.conj({t.cls("B"), t.cls("C")})}});
       t.ax(DlAxiom::EquivalentClasses{{t.some(t.r("R"), t.top()), t.cls("A")}});
       t.assert_class("a", t.conj({t.cls("B"), t.cls("C"), t.all(t.r("R"), t.bottom())}));
     },
     false},
    // The same, a:B ⊓ C. Model: {a, b}, R = {(a, b)}, A = B = C = {a}.
    {"BothDefinitionsMet",
     [](Onto& t) {
       t.ax(DlAxiom::EquivalentClasses{{t.cls("A"), t.conj({t.cls("B"), t.cls("C")})}});
       t.ax(DlAxiom::EquivalentClasses{{t.some(t.r("R"), t.top()), t.cls("A")}});
       t.assert_class("a", t.conj({t.cls("B"), t.cls("C")}));
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Unfolding, TableauDefinitions, testing::ValuesIn(kDefinitionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Unfolded, A ≡ ∃R.¬B leaves no disjunction on every world: ¬A brings ∀R.B.
TEST(TableauDefinitionsCompiled, UnfoldedDefinitionNeedsNoGlobalDisjunction) {
  Onto t;
  t.ax(DlAxiom::EquivalentClasses{{t.cls("A"), t.some(t.r("R"), t.neg(t.cls("B")))}});
  const auto absorbed = detail::compile_kb(t.o);
  const auto unfolded = detail::compile_kb(t.o, true);
  EXPECT_EQ(absorbed->global.size(), 1u);
  EXPECT_TRUE(unfolded->global.empty());
  const auto a = unfolded->atom(t.cls_id("A"));
  const auto& k = *unfolded;
  ASSERT_EQ(k.told[k.neg[a]].size(), 1u);
  const auto& all = k.at(k.told[k.neg[a]][0]);
  EXPECT_EQ(all.kind, detail::CK::All);
  EXPECT_EQ(k.at(all.b).kind, detail::CK::Atom);
}

// B ⊓ D ⊑ C with B, D named: a world holding both gets C, however and
// whenever the second arrives, and one holding only one of them is free.
void b_and_d_below_c(Onto& t) { t.sub(t.conj({t.cls("B"), t.cls("D")}), t.cls("C")); }
void two_choices(Onto& t, bool x_fails, bool y_fails) {
  b_and_d_below_c(t);
  if (x_fails) t.sub(t.cls("X"), t.cls("Z"));
  if (y_fails) t.sub(t.cls("Y"), t.cls("Z"));
  t.assert_class("a", t.conj({t.disj({t.cls("B"), t.cls("X")}), t.disj({t.cls("D"), t.cls("Y")}), t.neg(t.cls("C")),
                              t.neg(t.cls("Z"))}));
}

const DefinitionCase kConjunctionCases[] = {
    {"BothConditionsAsserted",
     [](Onto& t) {
       b_and_d_below_c(t);
       t.assert_class("a", t.conj({t.cls("B"), t.cls("D"), t.neg(t.cls("C"))}));
     },
     false},
    // Model: {a, b}, R = {(a, b)}, B = {a}, D = {b}, C = {}.
    {"ConditionsOnNeighboursAreNotMet",
     [](Onto& t) {
       b_and_d_below_c(t);
       t.assert_class("a", t.conj({t.cls("B"), t.neg(t.cls("C"))}));
       t.assert_class("b", t.conj({t.cls("D"), t.neg(t.cls("C"))}));
       t.assert_role("a", t.r("R"), "b");
     },
     true},
    // D reaches a back over the edge, after B.
    {"SecondConditionArrivesOverAnEdge",
     [](Onto& t) {
       b_and_d_below_c(t);
       t.assert_class("a", t.conj({t.cls("B"), t.neg(t.cls("C"))}));
       t.assert_class("b", t.all(t.rinv("R"), t.cls("D")));
       t.assert_role("a", t.r("R"), "b");
     },
     false},
    // a has one R-successor: the B and the D ⊓ ¬C successors are one world.
    {"ConditionsMeetThroughAMerge",
     [](Onto& t) {
       b_and_d_below_c(t);
       const auto r = t.r("R");
       t.assert_class("a", t.conj({t.max(1, r), t.some(r, t.cls("B")), t.some(r, t.conj({t.cls("D"), t.neg(t.cls("C"))}))}));
     },
     false},
    {"ConditionsMeetThroughANominal",
     [](Onto& t) {
       b_and_d_below_c(t);
       t.assert_class("a", t.conj({t.cls("B"), t.neg(t.cls("C"))}));
       t.assert_class("b", t.some(t.r("R"), t.conj({t.one_of({t.ind("a")}), t.cls("D")})));
     },
     false},
    // {o} ⊓ B ⊑ C: the world o is reached as a successor in B.
    {"NominalAsACondition",
     [](Onto& t) {
       t.sub(t.conj({t.one_of({t.ind("o")}), t.cls("B")}), t.cls("C"));
       t.assert_class("o", t.neg(t.cls("C")));
       t.assert_class("b", t.some(t.r("R"), t.conj({t.one_of({t.ind("o")}), t.cls("B")})));
     },
     false},
    // B and D each come from a choice, a:(B ⊔ X) ⊓ (D ⊔ Y) ⊓ ¬C, and X, Y
    // or both lead to ⊥ only once chosen. A consequence resting on the later
    // choice alone would skip the other alternative of the earlier one.
    // Models: {a} in X and D, or in B and Y.
    {"ConditionsFromTwoChoices", [](Onto& t) { two_choices(t, false, true); }, true},
    {"ConditionsFromTwoChoicesMirrored", [](Onto& t) { two_choices(t, true, false); }, true},
    {"ConditionsFromTwoChoicesBothForced", [](Onto& t) { two_choices(t, true, true); }, false},
    // B ⊓ D ⊓ ∃R.E ⊑ C: the names trigger, the existential is still asked.
    {"RestOfTheConditionMet",
     [](Onto& t) {
       t.sub(t.conj({t.cls("B"), t.cls("D"), t.some(t.r("R"), t.cls("E"))}), t.cls("C"));
       t.assert_class("a", t.conj({t.cls("B"), t.cls("D"), t.neg(t.cls("C"))}));
       t.assert_role("a", t.r("R"), "b");
       t.assert_class("b", t.cls("E"));
     },
     false},
    // Model: {a, b}, R = {(a, b)}, B = D = {a}, C = E = {}.
    {"RestOfTheConditionNotMet",
     [](Onto& t) {
       t.sub(t.conj({t.cls("B"), t.cls("D"), t.some(t.r("R"), t.cls("E"))}), t.cls("C"));
       t.assert_class("a", t.conj({t.cls("B"), t.cls("D"), t.neg(t.cls("C"))}));
       t.assert_role("a", t.r("R"), "b");
     },
     true},
    // B ⊓ D ⊓ ∀R.E ⊑ C: a may have an R-neighbour outside E. Model: {a, b},
    // R = {(a, b)}, B = D = {a}, C = E = {}.
    {"RestOfTheConditionLeftOpen",
     [](Onto& t) {
       t.sub(t.conj({t.cls("B"), t.cls("D"), t.all(t.r("R"), t.cls("E"))}), t.cls("C"));
       t.assert_class("a", t.conj({t.cls("B"), t.cls("D"), t.neg(t.cls("C"))}));
     },
     true},
    // A ≡ ∃R.B, G ≡ A ⊓ F, G ⊑ K: G's definition is absorbed (K triggers
    // on G), which makes A a condition: A must then be in the label of
    // every A. a is in ∃R.B = A and in F, so in G.
    {"NameMadeAConditionByAnAbsorbedDefinition",
     [](Onto& t) {
       t.ax(DlAxiom::EquivalentClasses{{t.cls("A"), t.some(t.r("R"), t.cls("B"))}});
       t.ax(DlAxiom::EquivalentClasses{{t.cls("G"), t.conj({t.cls("A"), t.cls("F")})}});
       t.sub(t.cls("G"), t.cls("K"));
       t.assert_class("a", t.conj({t.some(t.r("R"), t.cls("B")), t.cls("F"), t.neg(t.cls("G"))}));
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(NamedConjunctions, TableauDefinitions, testing::ValuesIn(kConjunctionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A ≡ B ⊓ C leaves no disjunction: B ⊓ C ⊑ A is one trigger, and the
// classification reads A off a model of any class below both, as certain.
TEST(TableauClassify, NamedConjunctionsClassify) {
  Onto t;
  t.ax(DlAxiom::EquivalentClasses{{t.cls("A"), t.conj({t.cls("B"), t.cls("C")})}});
  t.sub(t.cls("D"), t.conj({t.cls("B"), t.cls("C")}));
  t.sub(t.cls("E"), t.cls("B"));
  t.sub(t.conj({t.cls("A"), t.cls("F")}), t.bottom());
  t.sub(t.cls("G"), t.conj({t.cls("D"), t.cls("F")}));
  const auto kb = detail::compile_kb(t.o);
  EXPECT_TRUE(kb->global.empty());
  EXPECT_EQ(kb->triggers.size(), 2u);
  auto p = prepare_alc(t.o);
  ASSERT_TRUE(p.has_value());
  auto tax = classify_worker(*p, {}, false);
  ASSERT_TRUE(tax.has_value());
  std::set<std::pair<EntityId, EntityId>> pairs(tax->subsumptions.begin(), tax->subsumptions.end());
  EXPECT_TRUE(pairs.contains({t.cls_id("D"), t.cls_id("A")}));
  EXPECT_TRUE(pairs.contains({t.cls_id("A"), t.cls_id("B")}));
  EXPECT_FALSE(pairs.contains({t.cls_id("E"), t.cls_id("A")}));
  EXPECT_FALSE(pairs.contains({t.cls_id("B"), t.cls_id("A")}));
  EXPECT_EQ(tax->unsatisfiable, std::vector<EntityId>{t.cls_id("G")});
}

TEST(TableauRules, BottomPropertyAndEmptyRestrictions) {
  Onto t;
  const auto bot = PropExpr::atomic(t.prop("http://www.w3.org/2002/07/owl#bottomObjectProperty"));
  EXPECT_TRUE(t.sat(t.all(bot, t.cls("A"))));
  EXPECT_TRUE(t.sat(t.max(0, bot)));
  EXPECT_FALSE(t.sat(t.some(bot, t.top())));
  EXPECT_TRUE(t.sat(t.min(0, bot)));
}

TEST(TableauClassify, TaxonomyOfDefinitions) {
  Onto t;
  const auto r = t.r("hasPart");
  // Car ≡ Vehicle ⊓ ∃hasPart.Engine; Sedan ⊑ Vehicle ⊓ ∃hasPart.V8; V8 ⊑ Engine.
  t.ax(DlAxiom::EquivalentClasses{{t.cls("Car"), t.conj({t.cls("Vehicle"), t.some(r, t.cls("Engine"))})}});
  t.sub(t.cls("Sedan"), t.conj({t.cls("Vehicle"), t.some(r, t.cls("V8"))}));
  t.sub(t.cls("V8"), t.cls("Engine"));
  t.sub(t.cls("Broken"), t.conj({t.cls("Car"), t.all(r, t.neg(t.cls("Engine")))}));
  auto p = prepare_alc(t.o);
  ASSERT_TRUE(p.has_value());
  auto tax = classify_worker(*p, {}, false);
  ASSERT_TRUE(tax.has_value());
  auto has_pair = [&](const std::string& a, const std::string& b) {
    for (auto [x, y] : tax->subsumptions)
      if (x == t.cls_id(a) && y == t.cls_id(b)) return true;
    return false;
  };
  EXPECT_TRUE(has_pair("Sedan", "Car"));
  EXPECT_TRUE(has_pair("Sedan", "Vehicle"));
  EXPECT_TRUE(has_pair("Car", "Vehicle"));
  EXPECT_FALSE(has_pair("Car", "Sedan"));
  EXPECT_FALSE(has_pair("Vehicle", "Car"));
  ASSERT_EQ(tax->unsatisfiable.size(), 1u);
  EXPECT_EQ(tax->unsatisfiable[0], t.cls_id("Broken"));
}

// C ≡ P ⊓ ∃T.B with T transitive; X ⊑ P ⊓ ∃T.Y; Y ⊑ ∃T.B: X reaches a B
// in two T-steps, one T-step by transitivity, so X ⊑ C. The test of X ⊓ ¬C
// meets C's absorbed definition ¬(∃T.B) ⊔ C at P, whose ∀T.¬B must see the
// edge transitivity makes. Not Y ⊑ C: {y, b}, T = {(y, b)}, B = {b},
// P = C = {} is a model of the axioms with y in Y.
TEST(TableauClassify, DefinitionOverATransitiveProperty) {
  Onto t;
  const auto tr = t.r("T");
  t.told(core::CoreAxiom::TransitiveObjectProperty{t.prop("T")});
  t.ax(DlAxiom::EquivalentClasses{{t.cls("C"), t.conj({t.cls("P"), t.some(tr, t.cls("B"))})}});
  t.sub(t.cls("X"), t.conj({t.cls("P"), t.some(tr, t.cls("Y"))}));
  t.sub(t.cls("Y"), t.some(tr, t.cls("B")));
  EXPECT_TRUE(t.subsumed("X", "C"));
  EXPECT_FALSE(t.subsumed("Y", "C"));
  auto p = prepare_alc(t.o);
  ASSERT_TRUE(p.has_value());
  auto tax = classify_worker(*p, {}, false);
  ASSERT_TRUE(tax.has_value());
  EXPECT_NE(std::ranges::find(tax->subsumptions, std::pair{t.cls_id("X"), t.cls_id("C")}), tax->subsumptions.end());
}

// Classification skips tests (classes found empty clash wherever they
// appear, refuted subsumers rule out the classes below them, named
// disjuncts are tried last): every pair must still agree with a direct
// subsumption test, with inverse roles and nominals about.
TEST(TableauClassify, AgreesWithDirectTestsWithInversesAndNominals) {
  Onto t;
  const auto r = t.r("r");
  const auto s = t.r("s");
  // P ⊑ ∃r.K, K ⊑ ∀r⁻.¬P: P is empty, K is not (a K needs no r-predecessor).
  t.sub(t.cls("P"), t.some(r, t.cls("K")));
  t.sub(t.cls("K"), t.all(t.rinv("r"), t.neg(t.cls("P"))));
  // U is empty; C ⊑ ∃r.(D ⊔ U), E ≡ ∃r.D: C ⊑ E because U is empty.
  t.sub(t.cls("U"), t.conj({t.cls("A"), t.neg(t.cls("A"))}));
  t.sub(t.cls("C"), t.some(r, t.disj({t.cls("D"), t.cls("U")})));
  t.ax(DlAxiom::EquivalentClasses{{t.cls("E"), t.some(r, t.cls("D"))}});
  // N ⊑ {o} ⊓ X, M ⊑ {o} ⊓ ¬X: each is satisfiable alone (o in one of them).
  t.ax(DlAxiom::EquivalentClasses{{t.cls("O"), t.one_of({t.ind("o")})}});
  t.sub(t.cls("N"), t.conj({t.cls("O"), t.cls("X")}));
  t.sub(t.cls("M"), t.conj({t.cls("O"), t.neg(t.cls("X"))}));
  // Definitions over an inverse role: F ≡ ∃s⁻.G, H ⊑ G ⊓ ∃s.⊤ ... and G ⊑ ∀s.F.
  t.ax(DlAxiom::EquivalentClasses{{t.cls("F"), t.some(t.rinv("s"), t.cls("G"))}});
  t.sub(t.cls("G"), t.all(s, t.cls("Y")));
  t.sub(t.cls("H"), t.conj({t.cls("G"), t.some(s, t.top())}));
  t.ax(DlAxiom::EquivalentClasses{{t.cls("Z"), t.conj({t.cls("G"), t.some(s, t.conj({t.cls("Y"), t.cls("F")}))})}});
  t.ax(DlAxiom::EquivalentClasses{{t.cls("W"), t.conj({t.cls("G"), t.min(2, s)})}});
  t.sub(t.cls("V"), t.conj({t.cls("G"), t.some(s, t.cls("A")), t.some(s, t.neg(t.cls("A")))}));
  auto p = prepare_alc(t.o);
  ASSERT_TRUE(p.has_value());
  for (unsigned threads : {1u, 3u}) {
    auto tax = classify_worker(*p, {}, false, threads);
    ASSERT_TRUE(tax.has_value());
    std::set<EntityId> unsat(tax->unsatisfiable.begin(), tax->unsatisfiable.end());
    std::set<std::pair<EntityId, EntityId>> pairs(tax->subsumptions.begin(), tax->subsumptions.end());
    EXPECT_EQ(unsat, (std::set<EntityId>{t.cls_id("P"), t.cls_id("U")}));
    EXPECT_TRUE(pairs.contains({t.cls_id("C"), t.cls_id("E")}));
    EXPECT_TRUE(pairs.contains({t.cls_id("H"), t.cls_id("Z")}));
    EXPECT_TRUE(pairs.contains({t.cls_id("V"), t.cls_id("W")}));
    EXPECT_FALSE(pairs.contains({t.cls_id("N"), t.cls_id("M")}));
    std::vector<EntityId> names;
    for (const char* n : {"P", "K", "U", "A", "C", "D", "E", "O", "N", "M", "X", "F", "G", "Y", "H", "Z", "W", "V"})
      names.push_back(t.cls_id(n));
    for (EntityId a : names) {
      if (unsat.contains(a)) continue;
      for (EntityId b : names) {
        if (a == b || unsat.contains(b)) continue;
        auto direct = subsumes_named(*p, a, b, {});
        ASSERT_TRUE(direct.has_value());
        EXPECT_EQ(pairs.contains({a, b}), *direct) << a << " below " << b << " on " << threads << " threads";
      }
    }
  }
}

// Tests on one prepared ontology reuse the ABox's verdict and expansion;
// an expression naming a new individual is decided on the ABox it makes.
TEST(TableauSat, RepeatedTestsReuseTheAboxAndSeeNewIndividuals) {
  Onto t;
  const auto r = t.r("r");
  t.sub(t.cls("A"), t.all(r, t.neg(t.cls("B"))));
  t.assert_class("a", t.cls("A"));
  t.assert_role("a", r, "b");
  t.sub(t.cls("C"), t.cls("D"));
  struct Case {
    CeId ce;
    bool sat;
  };
  const std::vector<Case> cases = {
      {t.conj({t.one_of({t.ind("b")}), t.cls("B")}), false},   // b is an r-successor of an A
      {t.conj({t.one_of({t.ind("a")}), t.neg(t.cls("A"))}), false},
      {t.conj({t.one_of({t.ind("c")}), t.cls("B")}), true},    // c is new: nothing holds of it
      {t.conj({t.cls("C"), t.neg(t.cls("D"))}), false},
      {t.cls("B"), true},
  };
  auto p = prepare_alc(t.o);
  ASSERT_TRUE(p.has_value());
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      auto out = sat_class_expr(*p, cases[i].ce, {});
      ASSERT_TRUE(out.has_value()) << "case " << i;
      EXPECT_EQ(*out, cases[i].sat) << "case " << i << " round " << round;
    }
    auto sub = subsumes_named(*p, t.cls_id("C"), t.cls_id("D"), {});
    ASSERT_TRUE(sub.has_value());
    EXPECT_TRUE(*sub);
  }
  // An inconsistent ABox makes every test unsatisfiable, every time.
  t.assert_class("a", t.cls("E"));
  t.sub(t.cls("E"), t.neg(t.cls("A")));
  auto q = prepare_alc(t.o);
  ASSERT_TRUE(q.has_value());
  for (int round = 0; round < 2; ++round) {
    auto out = sat_class_expr(*q, t.cls("B"), {});
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(*out);
  }
}

TEST(TableauClassify, InconsistentAboxMakesEveryClassUnsatisfiable) {
  Onto t;
  t.sub(t.cls("A"), t.neg(t.cls("B")));
  t.assert_class("a", t.cls("A"));
  t.assert_class("a", t.cls("B"));
  t.cls("C");
  auto p = prepare_alc(t.o);
  auto tax = classify_worker(*p, {}, true);
  ASSERT_TRUE(tax.has_value());
  EXPECT_EQ(tax->unsatisfiable.size(), 3u);
}

// Default budgets grow with the input: an ABox of a few thousand
// individuals (beyond the fixed 4096 expansions and 256 worlds) is decided.
TEST(TableauBudget, OrdinaryAboxIsNotRefusedAtTheDefaults) {
  unsetenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS");
  unsetenv("KAVRENDIL_TABLEAU_MAX_WORLDS");
  Onto t;
  const auto r = t.r("next");
  t.sub(t.cls("P"), t.conj({t.some(r, t.cls("P")), t.all(t.r("tag"), t.disj({t.cls("Q"), t.cls("S")}))}));
  for (int i = 0; i < 3000; ++i) {
    const std::string a = "i" + std::to_string(i);
    t.assert_class(a, t.cls("P"));
    t.assert_role(a, t.r("tag"), "i" + std::to_string((i * 7 + 1) % 3000));
  }
  EXPECT_TRUE(t.consistent());
  t.assert_class("i5", t.all(t.r("tag"), t.conj({t.neg(t.cls("Q")), t.neg(t.cls("S"))})));
  EXPECT_FALSE(t.consistent());
}

// Counts over r see only successors until a successor is made over r⁻:
// its parent is then one of its r-neighbours, which a world of the same
// label reached over s does not have, so one must not stand for the other.
// r is functional, every B has an r-successor in C, A excludes C: an A with
// an r-predecessor in B is that successor, so it is empty (by hand). The
// tested expressions bring the inverse themselves; in the second ontology
// an axiom names one of them too.
TEST(TableauCounting, SeedsOverAnInverseOfACountedPropertyAreCountedWithTheirParent) {
  for (const bool named_by_axiom : {false, true}) {
    Onto t;
    const auto r = t.r("r");
    t.sub(t.top(), t.max(1, r));
    t.sub(t.cls("B"), t.some(r, t.cls("C")));
    t.sub(t.cls("A"), t.neg(t.cls("C")));
    t.sub(t.cls("E"), t.some(t.r("t"), t.cls("A")));
    const CeId both = t.conj({t.cls("A"), t.some(t.r("s"), t.cls("B")), t.some(t.rinv("r"), t.cls("B"))});
    if (named_by_axiom) t.sub(both, t.cls("Z"));
    struct Case {
      CeId ce;
      bool sat;
    };
    const std::vector<Case> cases = {
        {both, false},
        {t.conj({t.cls("E"), t.some(t.r("s"), t.cls("B")), t.all(t.r("t"), t.some(t.rinv("r"), t.cls("B")))}), false},
        {t.conj({t.cls("A"), t.some(t.r("s"), t.cls("B"))}), true},
        {t.conj({t.cls("C"), t.some(t.rinv("r"), t.cls("B"))}), true},
    };
    auto p = prepare_alc(t.o);
    ASSERT_TRUE(p.has_value());
    // The second round meets what the first published.
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < cases.size(); ++i) {
        auto out = sat_class_expr(*p, cases[i].ce, {});
        ASSERT_TRUE(out.has_value()) << "case " << i << ": " << out.error().display();
        EXPECT_EQ(*out, cases[i].sat) << "case " << i << " round " << round << " named " << named_by_axiom;
      }
    }
  }
}

// Separate threads may run on one prepared ontology (it is only read).
TEST(TableauThreads, ConcurrentRunsOnOnePreparedOntology) {
  Onto t;
  const auto r = t.r("r");
  t.sub(t.cls("A"), t.conj({t.some(r, t.cls("B")), t.max(1, r)}));
  t.sub(t.cls("B"), t.disj({t.cls("C"), t.cls("D")}));
  t.sub(t.cls("C"), t.neg(t.cls("A")));
  const CeId probe = t.conj({t.cls("A"), t.all(r, t.neg(t.cls("D")))});
  auto p = prepare_alc(t.o);
  ASSERT_TRUE(p.has_value());
  std::vector<int> answers(4, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      auto out = sat_class_expr(*p, probe, {});
      answers[i] = out ? (*out ? 1 : 0) : 2;
    });
  }
  for (auto& th : threads) th.join();
  for (int a : answers) EXPECT_EQ(a, 1);
}

// A successor takes the choice-free label of an earlier one made for the
// same filler B (B ⊑ ∃t.F gives both something to generate). Neither what a
// parent sent down nor what a choice added goes along (each makes the
// earlier label the larger one, which is what a borrow takes): the probes are
// satisfiable (R: an r-successor in B ⊓ D and an s-successor whose
// r-successor is in B ⊓ ¬D; S: one r-successor in B ⊓ P, the other in
// B ⊓ ¬P ⊓ Q), and each is asked twice on one compiled form, so that what
// the first run left for later runs is used by the second.
TEST(TableauRules, SuccessorsBorrowNeitherContextNorChoices) {
  Onto t;
  const auto r = t.r("r");
  const auto s = t.r("s");
  const auto tt = t.r("t");
  t.sub(t.cls("B"), t.some(tt, t.cls("F")));
  t.sub(t.cls("X"), t.conj({t.some(r, t.cls("B")), t.all(r, t.cls("D"))}));
  t.sub(t.cls("Y"), t.conj({t.some(r, t.cls("B")), t.all(r, t.neg(t.cls("D")))}));
  t.sub(t.cls("B"), t.disj({t.cls("P"), t.cls("Q")}));
  t.sub(t.cls("P"), t.conj({t.cls("P1"), t.cls("P2"), t.cls("P3")}));
  t.sub(t.cls("D"), t.conj({t.cls("D1"), t.cls("D2"), t.cls("D3")}));
  t.sub(t.cls("U"), t.conj({t.some(r, t.cls("B")), t.all(r, t.neg(t.cls("P")))}));
  // Named probes: the compiled form stays the same one between the runs.
  t.sub(t.cls("R"), t.conj({t.cls("X"), t.some(s, t.cls("Y"))}));
  t.sub(t.cls("S"), t.conj({t.some(r, t.cls("B")), t.some(s, t.cls("U"))}));
  auto p = prepare_alc(t.o);
  ASSERT_TRUE(p.has_value());
  for (int round = 0; round < 2; ++round) {
    for (const char* probe : {"R", "S", "Y", "U"}) {
      auto out = sat_atomic_class(*p, t.cls_id(probe), {});
      ASSERT_TRUE(out.has_value()) << out.error().display() << " [" << last_refusal_reason() << "]";
      EXPECT_TRUE(*out) << "round " << round << " probe " << probe;
    }
  }
}

// Labels of a model's elements stand in for worlds of later runs with the
// same label only: a B-world gets G back from its t-successor (F ⊑ ∀t⁻.G),
// which excludes H. Asked on one compiled form after S, whose model has a
// B-world: S2 (∃r.(B ⊓ H)) and S3 (∃r.B ⊓ ∀r.H) are unsatisfiable, S4
// (∃r.(B ⊓ K)) is satisfiable, and S stays so.
TEST(TableauRules, ModelLabelsStandInOnlyForTheSameLabel) {
  Onto t;
  const auto r = t.r("r");
  t.sub(t.cls("B"), t.some(t.r("t"), t.cls("F")));
  t.sub(t.cls("F"), t.all(t.rinv("t"), t.cls("G")));
  t.sub(t.cls("G"), t.neg(t.cls("H")));
  t.sub(t.cls("S"), t.some(r, t.cls("B")));
  t.sub(t.cls("S2"), t.some(r, t.conj({t.cls("B"), t.cls("H")})));
  t.sub(t.cls("S3"), t.conj({t.some(r, t.cls("B")), t.all(r, t.cls("H"))}));
  t.sub(t.cls("S4"), t.some(r, t.conj({t.cls("B"), t.cls("K")})));
  auto p = prepare_alc(t.o);
  ASSERT_TRUE(p.has_value());
  for (const auto& [probe, want] : std::vector<std::pair<const char*, bool>>{
           {"S", true}, {"S2", false}, {"S3", false}, {"S4", true}, {"S", true}, {"S3", false}}) {
    auto out = sat_atomic_class(*p, t.cls_id(probe), {});
    ASSERT_TRUE(out.has_value()) << out.error().display() << " [" << last_refusal_reason() << "]";
    EXPECT_EQ(*out, want) << probe;
  }
}

// A ⊓ ∃r.B ⊑ C with B's r-predecessors told ∃r.B: C where both hold, and
// nowhere else (no choice opened either way).
TEST(TableauRules, ConjunctionWithAnExistentialAbsorbedAsATrigger) {
  Onto t;
  const auto r = t.r("r");
  t.sub(t.conj({t.cls("A"), t.some(r, t.cls("B"))}), t.cls("C"));
  t.sub(t.cls("E"), t.some(r, t.cls("B")));
  EXPECT_FALSE(t.sat(t.conj({t.cls("A"), t.cls("E"), t.neg(t.cls("C"))})));
  EXPECT_TRUE(t.sat(t.conj({t.cls("A"), t.neg(t.cls("C"))})));
  EXPECT_TRUE(t.sat(t.conj({t.cls("E"), t.neg(t.cls("C"))})));
  EXPECT_FALSE(t.sat(t.conj({t.cls("A"), t.some(r, t.conj({t.cls("B"), t.cls("G")})), t.neg(t.cls("C"))})));
  // Over a transitive property the successor in B may be two steps away.
  t.told(core::CoreAxiom::TransitiveObjectProperty{t.prop("r")});
  EXPECT_FALSE(t.sat(t.conj({t.cls("A"), t.some(r, t.some(r, t.cls("B"))), t.neg(t.cls("C"))})));
  EXPECT_TRUE(t.sat(t.conj({t.cls("A"), t.some(r, t.some(t.r("q"), t.cls("B"))), t.neg(t.cls("C"))})));
}


// Saved copies of a shared list keep what they held while the live list
// pops, pushes (in place where nothing saved reads), drops its front and
// is restored from a copy; a copy given a new owner writes nothing the
// original reads.
TEST(SharedListTest, SavedCopiesKeepTheirEntries) {
  using detail::completion::Pending;
  using List = detail::completion::SharedList<Pending>;
  auto contents = [](const List& l) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = l.first(); i < l.size(); ++i) out.push_back(l[i].node);
    return out;
  };
  auto range = [](std::uint32_t lo, std::uint32_t hi) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t i = lo; i < hi; ++i) v.push_back(i);
    return v;
  };
  List live;
  for (std::uint32_t i = 0; i < 300; ++i) live.push_back({i, 0});
  live.pin();
  const List saved = live;  // 0..299
  for (int i = 0; i < 45; ++i) live.pop_back();  // into the previous chunk
  for (std::uint32_t i = 1000; i < 1010; ++i) live.push_back({i, 0});
  EXPECT_EQ(contents(saved), range(0, 300));
  std::vector<std::uint32_t> want = range(0, 255);
  for (std::uint32_t i = 1000; i < 1010; ++i) want.push_back(i);
  EXPECT_EQ(contents(live), want);

  // A branch saved, written past, and restored: the restored copy writes
  // over what the dropped branch wrote, the older copy is untouched.
  live.pin();
  List frame = live;
  for (std::uint32_t i = 2000; i < 2200; ++i) live.push_back({i, 0});
  live = frame;
  live.push_back({7, 0});
  want.push_back(7);
  EXPECT_EQ(contents(live), want);
  want.pop_back();
  EXPECT_EQ(contents(frame), want);
  EXPECT_EQ(contents(saved), range(0, 300));

  // Dropping the front releases whole chunks; indices stay.
  live.drop_front(200);
  EXPECT_EQ(live.first(), 200u);
  EXPECT_EQ(live[200].node, 200u);
  EXPECT_EQ(contents(saved), range(0, 300));

  // Another engine's copy: new owner, its writes copy.
  List other = frame;
  other.own();
  other.pop_back();
  other.push_back({9, 0});
  EXPECT_EQ(contents(frame), want);
  EXPECT_EQ(other.back().node, 9u);
}
}  // namespace
}  // namespace kavrendil::tableau
