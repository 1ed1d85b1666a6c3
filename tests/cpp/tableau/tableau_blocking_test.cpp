// Blocking status stays cheap: worlds whose blockers are themselves blocked
// candidates once made the check explode, and a worker never came back.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <utility>
#include <string>

#include "local_name.hpp"
#include "parser/load.hpp"
#include "tableau/engine.hpp"
#include "tableau/kb.hpp"
#include "tableau/tableau.hpp"

namespace kavrendil::tableau {
namespace {

namespace fs = std::filesystem;

core::CoreOntology load(const std::string& name) {
  auto onto = parser::load_ontology((fs::path(KAVRENDIL_TEST_DATA_DIR) / "tableau" / name).string());
  EXPECT_TRUE(onto.has_value());
  return onto ? std::move(*onto) : core::CoreOntology{};
}

// Both are consistent (checked by hand: every element r2-loops onto itself
// with A3 empty in the first; in the second every element points by r0 at one
// A2 element that r0-loops, a0's single r1-successor being that element).
TEST(TableauBlocking, ChainsAndInversesDecideQuickly) {
  for (const char* name : {"blocking-chain-symmetric.ofn", "blocking-chain-inverse.ofn"}) {
    SCOPED_TRACE(name);
    const core::CoreOntology o = load(name);
    auto out = kb_consistent_unseeded(o);
    if (out) {
      EXPECT_TRUE(*out);
    } else {
      ADD_FAILURE() << out.error().display() << " " << last_refusal_reason();
    }
  }
}

std::string local(const core::CoreOntology& o, EntityId e) { return test_names::local_name(o, e, "http://ex.org/"); }

// Classified on two workers, twice in a row (a worker stuck in blocking work
// would leave the second run without one). In the first, a world without an
// r2-successor would satisfy the universal, hence A1, hence have one: A1 is
// every element. The second entails nothing between its classes.
TEST(TableauBlocking, ClassifiesOnWorkersAndTheyComeBack) {
  using Pairs = std::set<std::pair<std::string, std::string>>;
  const std::pair<const char*, Pairs> cases[] = {
      {"blocking-chain-symmetric.ofn", {{"A0", "A1"}, {"A2", "A1"}, {"A3", "A1"}, {"A4", "A1"}}},
      {"blocking-chain-inverse.ofn", {}},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& [name, want] : cases) {
      SCOPED_TRACE(name);
      const core::CoreOntology o = load(name);
      auto prepared = prepare_alc(o);
      ASSERT_TRUE(prepared.has_value());
      auto tax = classify_worker(*prepared, {}, true, 2);
      ASSERT_TRUE(tax.has_value()) << tax.error().display() << " " << last_refusal_reason();
      Pairs got;
      for (auto [a, b] : tax->subsumptions) {
        const std::string sa = local(o, a), sb = local(o, b);
        if (sa.size() == 2 && sb.size() == 2) got.insert({sa, sb});  // named classes only
      }
      EXPECT_EQ(got, want);
      EXPECT_TRUE(tax->unsatisfiable.empty());
    }
  }
}

// The blocker search keeps each world's answer across queries, and across
// going back to saved states, until a world up to it is written. Searches
// with pairwise blocking and many clashes, in each order, cut by a step
// budget: every kept answer used is the one a fresh search gives (which
// drops no stale candidate either), and the runs take the very same steps
// as runs that always search afresh.
TEST(TableauBlocking, KeptBlockerAnswersAreThoseOfFreshSearches) {
  std::uint64_t used = 0;
  for (const char* name : {"counting-choices.ofn", "pairwise-backtracking.ofn", "inclusion-blocking.ofn"}) {
    const core::CoreOntology o = load(name);
    for (const bool named_last : {false, true}) {
      for (const bool fewer_worlds : {false, true}) {
        SCOPED_TRACE(testing::Message() << name << ", named last " << named_last << ", fewer worlds " << fewer_worlds);
        struct Run {
          std::string outcome;
          std::uint64_t expansions;
          detail::KeptBlockerStats stats;
        };
        auto run = [&](bool keep, bool check) {
          // A knowledge base of its own: runs leave what they learn (models,
          // refuted labels) in it for later runs.
          auto kb = detail::compile_kb(o);
          EXPECT_TRUE(kb != nullptr && !kb->unsupported);
          if (kb == nullptr || kb->unsupported) return Run{"not compiled", 0, {}};
          detail::Limits lim = detail::limits_for(*kb);
          lim.expansions = 60000;
          lim.named_disjuncts_last = named_last;
          lim.fewer_worlds_first = fewer_worlds;
          lim.keep_blockers = keep;
          lim.check_kept_blockers = check;
          detail::kept_blocker_stats() = {};
          const std::uint64_t before = detail::expansions_spent();
          auto out = detail::run_engine(*kb, {}, true, lim, nullptr);
          return Run{out ? (*out ? "model" : "no model") : "refused: " + last_refusal_reason(),
                     detail::expansions_spent() - before, detail::kept_blocker_stats()};
        };
        const Run fresh = run(false, false), kept = run(true, false), checked = run(true, true);
        EXPECT_EQ(fresh.stats.used, 0u);
        EXPECT_EQ(kept.outcome, fresh.outcome);
        EXPECT_EQ(kept.expansions, fresh.expansions);
        EXPECT_EQ(checked.outcome, fresh.outcome);
        EXPECT_EQ(checked.expansions, fresh.expansions);
        EXPECT_EQ(checked.stats.differed, 0u);
        used += checked.stats.used;
      }
    }
  }
  EXPECT_GT(used, 1000u);  // the check saw kept answers at work
}

// Blocking by inclusion (see the fixtures' comments): a world whose label
// an earlier finished world's holds is blocked before its own subtree is
// built, so the first fixture's search finds a model within 10,000
// expansions in either order (blocked by equal labels only, a run needs
// 50,000 and more); and a world is not copied under a parent lacking what
// it sends up, so the second finds none (copied there, it would).
TEST(TableauBlocking, WorldsAreBlockedByInclusionWhereTheParentServes) {
  const std::pair<const char*, const char*> cases[] = {{"inclusion-blocking.ofn", "model"},
                                                       {"inclusion-blocking-parent.ofn", "no model"}};
  for (const auto& [name, want] : cases) {
    const core::CoreOntology o = load(name);
    for (const bool fewer_worlds : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << ", fewer worlds " << fewer_worlds);
      auto kb = detail::compile_kb(o);  // of its own: runs leave models in it
      ASSERT_TRUE(kb != nullptr && !kb->unsupported);
      detail::Limits lim = detail::limits_for(*kb);
      lim.expansions = 10000;
      lim.fewer_worlds_first = fewer_worlds;
      auto out = detail::run_engine(*kb, {}, true, lim, nullptr);
      EXPECT_EQ(out ? (*out ? "model" : "no model") : "refused: " + last_refusal_reason(), want);
    }
  }
}

// A maximum's check skipped at a world found quiet with nothing written
// since, and worlds of failed branches reused as room for later copies, must
// leave the search as it was: the same runs (many choices, merges and
// backjumps over saved states) take the very same steps with and without.
TEST(TableauBlocking, ReusedWorkTakesThePlainSearchesSteps) {
  for (const char* name : {"counting-choices.ofn", "pairwise-backtracking.ofn"}) {
    const core::CoreOntology o = load(name);
    for (const bool fewer_worlds : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << ", fewer worlds " << fewer_worlds);
      auto run = [&](bool reuse) {
        auto kb = detail::compile_kb(o);  // of its own: runs leave lemmas and models in it
        EXPECT_TRUE(kb != nullptr && !kb->unsupported);
        if (kb == nullptr || kb->unsupported) return std::pair<std::string, std::uint64_t>{"not compiled", 0};
        detail::Limits lim = detail::limits_for(*kb);
        lim.expansions = 30000;
        lim.fewer_worlds_first = fewer_worlds;
        lim.reuse_work = reuse;
        const std::uint64_t before = detail::expansions_spent();
        auto out = detail::run_engine(*kb, {}, true, lim, nullptr);
        return std::pair<std::string, std::uint64_t>{
            out ? (*out ? "model" : "no model") : "refused: " + last_refusal_reason(),
            detail::expansions_spent() - before};
      };
      const auto plain = run(false), reused = run(true);
      EXPECT_EQ(reused.first, plain.first);
      EXPECT_EQ(reused.second, plain.second);
      EXPECT_GT(plain.second, 1000u);
    }
  }
}

}  // namespace
}  // namespace kavrendil::tableau
