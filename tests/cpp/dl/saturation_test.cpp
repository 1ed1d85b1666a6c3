// Saturation derives only entailed pairs; the tableau route and its thread.
#include <algorithm>

#include <gtest/gtest.h>

#include "core/cancel.hpp"
#include "core/taxonomy.hpp"
#include "dl/classify.hpp"
#include "dl/internal.hpp"
#include "dl/saturation.hpp"
#include "fixture.hpp"

namespace kavrendil::dl {
namespace {

using testing::id_of;
using testing::load_ofn;

struct Saturated {
  core::CoreOntology ontology;
  SaturationIndex index;
  SaturationResult result;

  // Derived: reached through the result's links (they close transitively).
  bool has(const char* a, const char* b) const {
    const std::uint32_t from = id_of(ontology, a), to = id_of(ontology, b);
    std::vector<std::uint32_t> stack{from};
    std::vector<std::uint32_t> seen;
    while (!stack.empty()) {
      const std::uint32_t x = stack.back();
      stack.pop_back();
      for (const auto& [s, t] : result.atomic_subsumptions) {
        if (s != x || std::ranges::find(seen, t) != seen.end()) continue;
        if (t == to) return true;
        seen.push_back(t);
        stack.push_back(t);
      }
    }
    return false;
  }
};

Saturated saturated(const char* text) {
  Saturated s{load_ofn(text), {}, {}};
  auto prepared = tableau::prepare_alc(s.ontology);
  EXPECT_TRUE(prepared.has_value());
  if (!prepared) return s;
  s.index = build_saturation_index(prepared->tbox);
  s.result = saturate(*prepared, prepared->tbox, s.index);
  return s;
}

TEST(Saturation, FollowsToldInclusionsAndConjunctions) {
  auto s = saturated("SubClassOf(:A :B) SubClassOf(:B :C) SubClassOf(:D ObjectIntersectionOf(:E :F))");
  EXPECT_TRUE(s.has("A", "B"));
  EXPECT_TRUE(s.has("A", "C"));
  EXPECT_TRUE(s.has("B", "C"));
  EXPECT_TRUE(s.has("D", "E"));
  EXPECT_TRUE(s.has("D", "F"));
  EXPECT_FALSE(s.has("C", "A"));
}

TEST(Saturation, ADeepChainGivesItsLinksNotEveryPair) {
  // 3,000 told links with a conjunction and a lifted existential on the way:
  // the bottom reaches the top, and the result holds links, not the
  // 4.5 million pairs of the closure.
  std::string text = "SubObjectPropertyOf(:r :s) SubClassOf(ObjectSomeValuesFrom(:s :D) :C1500) ";
  for (int i = 1; i < 3000; ++i) {
    text += i == 2000 ? fmt::format("SubClassOf(:C{} ObjectIntersectionOf(:C{} :E)) ", i, i - 1)
          : i == 1501 ? fmt::format("SubClassOf(:C{} ObjectSomeValuesFrom(:r :D)) ", i)
                      : fmt::format("SubClassOf(:C{} :C{}) ", i, i - 1);
  }
  auto s = saturated(text.c_str());
  EXPECT_TRUE(s.has("C2999", "C0"));
  EXPECT_TRUE(s.has("C2999", "E"));
  EXPECT_TRUE(s.has("C1501", "C1500"));
  EXPECT_FALSE(s.has("C1500", "C1501"));
  EXPECT_LE(s.result.atomic_subsumptions.size(), 3000u);
}

TEST(Saturation, ExistentialBelowAUniversalSaysNothingAboutTheFillers) {
  // Instances of C need no r-predecessor, so C is not below D.
  auto s = saturated("SubClassOf(ObjectSomeValuesFrom(:r :C) ObjectAllValuesFrom(:r :D)) Declaration(Class(:C))");
  EXPECT_FALSE(s.has("C", "D"));
}

TEST(Saturation, RoleInclusionsLiftExistentialsThatExist) {
  const char* base = "SubClassOf(:A ObjectSomeValuesFrom(:r :D)) SubClassOf(ObjectSomeValuesFrom(:s :D) :E) ";
  EXPECT_TRUE(saturated((std::string(base) + "SubObjectPropertyOf(:r :s)").c_str()).has("A", "E"));
  EXPECT_FALSE(saturated((std::string(base) + "SubObjectPropertyOf(:s :r)").c_str()).has("A", "E"));
}

TEST(Saturation, ALongerChainDoesNotActOnItsFirstLink) {
  // A needs an r-successor in D; only an r-then-t path makes a u-link.
  auto s = saturated(
      "SubClassOf(:A ObjectSomeValuesFrom(:r :D)) SubClassOf(ObjectSomeValuesFrom(:u :D) :E) "
      "SubObjectPropertyOf(ObjectPropertyChain(:r :t) :u)");
  EXPECT_FALSE(s.has("A", "E"));
}

TEST(Saturation, RoleClosureAndSeeds) {
  auto s = saturated("SubObjectPropertyOf(:p :q) SubObjectPropertyOf(:q :r) SubClassOf(:A :B)");
  const auto p = id_of(s.ontology, "p"), q = id_of(s.ontology, "q"), r = id_of(s.ontology, "r");
  EXPECT_TRUE(subsumes_role(s.index, p, r));
  EXPECT_TRUE(subsumes_role(s.index, p, p));
  EXPECT_FALSE(subsumes_role(s.index, r, p));
  auto prepared = tableau::prepare_alc(s.ontology);
  ASSERT_TRUE(prepared.has_value());
  const SaturationResult seeds = seed_tableau_tables(*prepared, s.result, s.index);
  EXPECT_NE(std::ranges::find(seeds.role_inclusions, std::pair{p, r}), seeds.role_inclusions.end());
  EXPECT_NE(std::ranges::find(seeds.role_inclusions, std::pair{q, r}), seeds.role_inclusions.end());
  ASSERT_FALSE(seeds.atomic_subsumptions.empty());
  const auto& exprs = prepared->ontology.dl_store().expressions;
  for (const auto& [a, b] : seeds.atomic_subsumptions) {
    ASSERT_LT(a, exprs.size());
    ASSERT_LT(b, exprs.size());
    EXPECT_TRUE(exprs[a].is<core::ClassExpr::Atomic>() && exprs[b].is<core::ClassExpr::Atomic>());
  }
}

std::string union_ontology(int classes) {
  std::string text = "SubClassOf(:A ObjectUnionOf(:B :C)) SubClassOf(:B :D) SubClassOf(:C :D) ";
  for (int i = 0; i < classes; ++i) text += fmt::format("SubClassOf(:X{} :A) ", i);
  return text;
}

TEST(TableauRoute, MoreThanTwelveClassesRunOnTheBigStackWithTheSameAnswer) {
  for (int extra : {2, 12}) {
    const core::CoreOntology o = load_ofn(union_ontology(extra));
    auto t = classify_dl(DlClassifyOptions{}, o);
    ASSERT_TRUE(t.has_value()) << t.error().display();
    EXPECT_TRUE(last_classify_route().tableau);
    EXPECT_EQ(last_classify_route().tableau_thread, extra == 12);
    // A is below D through the union: only the tableau sees that.
    EXPECT_TRUE(core::is_subclass(*t, id_of(o, "A"), id_of(o, "D")));
    EXPECT_TRUE(core::is_subclass(*t, id_of(o, "X0"), id_of(o, "D")));
    EXPECT_FALSE(core::is_subclass(*t, id_of(o, "A"), id_of(o, "B")));
  }
}

TEST(TableauRoute, TheBigStackThreadSeesTheCallersCancellation) {
  const core::CoreOntology o = load_ofn(union_ontology(12));
  auto prepared = tableau::prepare_alc(o);
  ASSERT_TRUE(prepared.has_value());
  core::CancelToken token;
  token.cancel();
  core::ScopedCancel scope(token);
  // Cancelled from the start, the route stops in its preparation.
  ClassifyPerf perf;
  ClassifyRoute route;
  auto t = internal::tableau_route(o, core::Taxonomy{}, perf, false, route);
  ASSERT_FALSE(t.has_value());
  EXPECT_TRUE(t.error().tableau_budget().has_value()) << t.error().display();
  // Cancelled once prepared, the classification on the thread sees it.
  auto on_thread = internal::classify_on_tableau_thread(*prepared, {}, 2);
  ASSERT_FALSE(on_thread.has_value());
  EXPECT_EQ(on_thread.error().kind, tableau::TableauError::Kind::Budget);
}

TEST(TableauRoute, CancelledClassificationStopsBeforeTheTableau) {
  // A run given up during its EL part does not go on to the tableau.
  const core::CoreOntology o = load_ofn(union_ontology(12));
  core::CancelToken token;
  token.cancel();
  core::ScopedCancel scope(token);
  auto t = classify_dl(DlClassifyOptions{}, o);
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().text(), kInterruptedText);
  EXPECT_FALSE(last_classify_route().tableau);
}

TEST(TableauRoute, BudgetErrorsCarryWhyTheTableauStopped) {
  // The memory cap has its own text, also as a resource-limit message; an
  // exhausted expansion budget says so with its count, another refusal
  // names its reason (never a bare number).
  const DlError cap = DlError::tableau(TableauError::budget(4096), "memory cap");
  EXPECT_TRUE(cap.memory_cap());
  EXPECT_EQ(cap.display(), kMemoryCapText);
  EXPECT_EQ(cap.tableau_budget(), std::nullopt);
  EXPECT_EQ(cap.resource_limit_message(), std::optional<std::string>(kMemoryCapText));
  const DlError expansions = DlError::tableau(TableauError::budget(4096), "expansion budget");
  EXPECT_FALSE(expansions.memory_cap());
  EXPECT_EQ(expansions.display(), "tableau expansion budget exhausted (4096 expansions)");
  EXPECT_EQ(expansions.resource_limit_message(),
            std::optional<std::string>("tableau expansion budget exhausted (4096 expansions)"));
  EXPECT_EQ(DlError::tableau(TableauError::budget(4096), "world cap").resource_limit_message(),
            std::optional<std::string>("tableau search stopped: world cap (expansion budget 4096)"));
  EXPECT_EQ(DlError::tableau(TableauError::message("x"), "memory cap").resource_limit_message(), std::nullopt);
  // The tableau's own cap error names the cap, whatever reason came with it.
  const DlError named = DlError::tableau(TableauError::memory_cap(4096, 64u << 20));
  EXPECT_TRUE(named.memory_cap());
  EXPECT_EQ(named.display(), "tableau memory cap reached (saved search states over 64 MiB)");
  EXPECT_EQ(named.resource_limit_message(), std::optional<std::string>(named.display()));
  // The reason is read on the thread that ran the tableau and comes back
  // with the error, from the big-stack thread as from an inline run.
  testing::ScopedEnv budget("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", "1");
  for (int extra : {2, 12}) {
    auto t = classify_dl(DlClassifyOptions{}, load_ofn(union_ontology(extra)));
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().refusal_reason(), "expansion budget");
    EXPECT_EQ(t.error().resource_limit_message(),
              std::optional<std::string>("tableau expansion budget exhausted (1 expansions)"));
    EXPECT_FALSE(last_classify_route().single_thread_retry);
  }
}

}  // namespace
}  // namespace kavrendil::dl
