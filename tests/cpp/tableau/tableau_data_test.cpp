// Data restrictions over ranges with few values, decided while compiling:
// no element has more distinct values in a range than the range holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "parser/load.hpp"
#include "tableau/engine.hpp"
#include "tableau/kb.hpp"
#include "tableau/tableau.hpp"

namespace kavrendil::tableau {
namespace {

namespace fs = std::filesystem;

// A small random ontology: ¬C1 ⊑ ∃r1⁻.(≥2 d0.{0}). {0} holds one value, so
// the filler is empty, ¬C1 is empty and C1 is every element; the rest (a
// maximum over r1 at i0, a definition and a universal over r1 = r0⁻) is
// then met by i0 alone in C1. Left to the search, every world outside C1
// got a predecessor whose values were refuted only once the model was
// built: millions of expansions to the same answer.
TEST(TableauDataRanges, RestrictionOverTooFewValuesIsDecidedWithoutSearch) {
  auto onto = parser::load_ontology((fs::path(KAVRENDIL_TEST_DATA_DIR) / "tableau" / "few-data-values.ofn").string());
  ASSERT_TRUE(onto.has_value());
  auto kb = detail::compile_kb(*onto);
  ASSERT_TRUE(kb != nullptr);
  ASSERT_FALSE(kb->unsupported) << kb->unsupported_reason;
  // Every order of the search decides it in a few steps (named disjuncts
  // last used to run past 200,000 expansions).
  for (const bool named_last : {false, true}) {
    for (const bool fewer_worlds : {false, true}) {
      SCOPED_TRACE(testing::Message() << "named last " << named_last << ", fewer worlds " << fewer_worlds);
      detail::Limits lim = detail::limits_for(*kb);
      lim.expansions = 20000;
      lim.named_disjuncts_last = named_last;
      lim.fewer_worlds_first = fewer_worlds;
      auto out = detail::run_engine(*kb, {}, true, lim, nullptr);
      ASSERT_TRUE(out.has_value()) << out.error().display() << " [" << last_refusal_reason() << "]";
      EXPECT_TRUE(*out);
    }
  }
}

// Data values checked before each choice: a chain of worlds whose every
// world chooses an option with clashing values (the fixtures' comments give
// the answers by hand). Every order decides within a small budget.
TEST(TableauDataRanges, ClashingValuesCloseTheirBranchBeforeTheNextChoice) {
  const struct {
    const char* file;
    bool consistent;
  } cases[] = {{"data-clash-chain.ofn", true}, {"data-clash-chain-closed.ofn", false}};
  for (const auto& c : cases) {
    auto onto = parser::load_ontology((fs::path(KAVRENDIL_TEST_DATA_DIR) / "tableau" / c.file).string());
    ASSERT_TRUE(onto.has_value()) << c.file;
    auto kb = detail::compile_kb(*onto);
    ASSERT_TRUE(kb != nullptr);
    ASSERT_FALSE(kb->unsupported) << kb->unsupported_reason;
    for (const bool named_last : {false, true}) {
      for (const bool fewer_worlds : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.file << ", named last " << named_last << ", fewer worlds " << fewer_worlds);
        detail::Limits lim = detail::limits_for(*kb);
        lim.expansions = 2000;
        lim.named_disjuncts_last = named_last;
        lim.fewer_worlds_first = fewer_worlds;
        auto out = detail::run_engine(*kb, {}, true, lim, nullptr);
        ASSERT_TRUE(out.has_value()) << out.error().display() << " [" << last_refusal_reason() << "]";
        EXPECT_EQ(*out, c.consistent);
      }
    }
  }
}

}  // namespace
}  // namespace kavrendil::tableau
