// The orders a test's search is tried in: the usual sequences run as they
// always did, and the knowledge base's memory of which run decided earlier
// tests puts that run first without ever leaving out another before a
// refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "local_name.hpp"
#include "parser/load.hpp"
#include "tableau/kb.hpp"
#include "tableau/orders.hpp"
#include "tableau/tableau.hpp"

namespace kavrendil::tableau::detail {
namespace {

namespace fs = std::filesystem;

// "N", "P" for the disjunct order, "F" for fewer worlds first, the budget,
// and the choice cap ("o" when opened choices count).
std::string show(const Limits& l) {
  std::string s = fmt::format("{}{}/{}", l.named_disjuncts_last ? "N" : "P", l.fewer_worlds_first ? "F" : "", l.expansions);
  if (l.choice_cap != 0) s += fmt::format("c{}{}", l.choice_cap, l.cap_opened ? "o" : "");
  return s;
}

// A search that decides exactly the runs `decides` names (a model) and is
// refused otherwise, as the engine would be: by the choice cap when one is
// set, by the expansion budget when not. Records what it was asked to run.
struct Fake {
  std::vector<std::string> decides;
  std::vector<std::string> ran;
  TableauOutcome operator()(const Limits& l) {
    ran.push_back(show(l));
    if (std::find(decides.begin(), decides.end(), ran.back()) != decides.end()) return true;
    set_refusal_reason(l.choice_cap != 0 ? kChoiceCapReason : std::string_view("expansion budget"));
    return std::unexpected(TableauError::budget(l.expansions));
  }
};

Limits whole() {
  Limits l;
  l.expansions = 6400;
  return l;
}

struct Case {
  const char* name;
  Sequence seq;
  std::vector<Look> looks;
  std::optional<std::uint32_t> first_cap;
  std::vector<std::string> usual;
};

// The usual order of each sequence (before any memory), written out: brief
// looks with a 64th and an eighth of the budget (a check's: named last,
// fewer worlds in either order, plain), the whole budget named last and
// plain; turns from the first cap (the fewer-worlds look under 64
// times it with an eighth of the budget, counting only alternatives after a
// clash), four times larger each, until a cap passes 2^17, then plain and
// uncapped. After the first plain turn, fewer worlds in the plain order
// under 64 times the first cap with an eighth of the budget, unless a look
// made that run already (single tests look with it, uncapped).
const Case kCases[] = {
    {"check", Sequence::Check, {kCheckLooks.begin(), kCheckLooks.end()}, std::nullopt,
     {"N/100", "NF/800", "PF/800", "P/100", "N/6400", "P/6400"}},
    {"prime", Sequence::Prime, {kPrimeLooks.begin(), kPrimeLooks.end()}, std::nullopt,
     {"N/100", "NF/800", "PF/800", "P/100", "N/6400", "P/6400"}},
    {"single", Sequence::Single, {kTestLooks.begin(), kTestLooks.end()}, 500,
     {"N/100", "PF/800", "N/6400c500o", "NF/800c32000", "P/6400c2000", "N/6400c8000", "P/6400c32000",
      "N/6400c128000", "P/6400c512000", "P/6400"}},
    {"classify", Sequence::Classify, {}, 500,
     {"N/6400c500o", "NF/800c32000", "P/6400c2000", "PF/800c32000", "N/6400c8000", "P/6400c32000", "N/6400c128000",
      "P/6400c512000", "P/6400"}},
    {"classify_large_first_cap", Sequence::Classify, {}, 40000,
     {"N/6400c40000o", "NF/800c2560000", "P/6400c160000", "PF/800c2560000", "P/6400"}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TableauOrders : public testing::TestWithParam<Case> {};

// Nothing decides: every run of the usual order is made once, in order,
// and the refusal is the last one's. Then each single run decides in turn:
// the test stops there, and (the memory now holding that run) the next
// test starts with it and needs nothing else.
TEST_P(TableauOrders, UsualOrderThenTheRunThatDecided) {
  const Case& c = GetParam();
  Kb kb;
  kb.order_memo = std::make_shared<OrderMemo>();
  Fake none;
  auto r = Runs(kb, c.seq, whole(), c.looks, c.first_cap, nullptr)(std::ref(none));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(none.ran, c.usual);
  EXPECT_EQ(refusal_reason(), c.usual.back().find('c') != std::string::npos ? std::string(kChoiceCapReason)
                                                                              : std::string("expansion budget"));
  for (std::size_t i = 0; i < c.usual.size(); ++i) {
    SCOPED_TRACE(c.usual[i]);
    Kb fresh;
    fresh.order_memo = std::make_shared<OrderMemo>();
    Fake first{{c.usual[i]}, {}};
    ASSERT_EQ(Runs(fresh, c.seq, whole(), c.looks, c.first_cap, nullptr)(std::ref(first)), TableauOutcome(true));
    EXPECT_EQ(first.ran, std::vector<std::string>(c.usual.begin(), c.usual.begin() + static_cast<long>(i) + 1));
    Fake again{{c.usual[i]}, {}};
    ASSERT_EQ(Runs(fresh, c.seq, whole(), c.looks, c.first_cap, nullptr)(std::ref(again)), TableauOutcome(true));
    EXPECT_EQ(again.ran, std::vector<std::string>{c.usual[i]});
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, TableauOrders, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A remembered run that does not decide a later test: the usual order
// follows, that run's outcome reused (made once), every other run still
// made before the refusal or the verdict. Once its misses catch up with
// its wins, the run with more wins goes first.
TEST(TableauOrdersMemory, AMissFallsBackToTheUsualOrder) {
  const Case& c = kCases[2];
  Kb kb;
  kb.order_memo = std::make_shared<OrderMemo>();
  auto run = [&](std::vector<std::string> decides) {
    Fake f{std::move(decides), {}};
    auto r = Runs(kb, c.seq, whole(), c.looks, c.first_cap, nullptr)(std::ref(f));
    return std::pair{r.has_value() && *r, f.ran};
  };
  // Two tests decided by the third turn.
  EXPECT_TRUE(run({"N/6400c8000"}).first);
  EXPECT_EQ(run({"N/6400c8000"}).second, std::vector<std::string>{"N/6400c8000"});
  // One only the last run decides: the remembered run first, then the rest.
  std::vector<std::string> want{"N/6400c8000"};
  for (const auto& s : c.usual)
    if (s != "N/6400c8000") want.push_back(s);
  auto [found, ran] = run({"P/6400"});
  EXPECT_TRUE(found);
  EXPECT_EQ(ran, want);
  // Nothing decides: the same runs, the refusal of the last usual one.
  auto [refused_found, refused_ran] = run({});
  EXPECT_FALSE(refused_found);
  EXPECT_EQ(refused_ran, want);
  EXPECT_EQ(refusal_reason(), "expansion budget");
  // Two wins, two misses: the last run (one win) goes first now.
  EXPECT_EQ(run({"P/6400"}).second.front(), "P/6400");
}

// A search of the individuals alone that a budget refused is not made again
// with the same limits and label memo; other limits, or a label memo that
// changed, make it again.
TEST(TableauOrdersMemory, RefusedSearchOfTheIndividualsIsNotRepeated) {
  Kb kb;
  kb.order_memo = std::make_shared<OrderMemo>();
  kb.label_memo = std::make_shared<LabelMemo>();
  Fake f;
  Limits capped = whole();
  capped.choice_cap = 100;
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(individuals_alone(kb, whole(), std::ref(f)).has_value());
    EXPECT_EQ(refusal_reason(), "expansion budget");
    EXPECT_FALSE(individuals_alone(kb, capped, std::ref(f)).has_value());
    EXPECT_EQ(refusal_reason(), kChoiceCapReason);
  }
  EXPECT_EQ(f.ran, (std::vector<std::string>{"P/6400", "P/6400c100o"}));
  kb.label_memo->snap = std::make_shared<LabelMemo::Snapshot>();
  EXPECT_FALSE(individuals_alone(kb, whole(), std::ref(f)).has_value());
  EXPECT_EQ(f.ran.size(), 3u);
}

// On the plain fewer-worlds fixture (its model by hand in the file) the
// first satisfiability test of C0 runs the brief named-last look to its
// budget before fewer worlds first decides; the second starts with the run
// that decided and spends a small fraction of the expansions. Both find C0
// satisfiable (it holds at an element of the model in the file).
TEST(TableauOrdersMemory, ALaterTestStartsWithTheOrderThatDecided) {
  auto onto = parser::load_ontology((fs::path(KAVRENDIL_TEST_DATA_DIR) / "tableau" / "plain-fewer-worlds.ofn").string());
  ASSERT_TRUE(onto.has_value());
  auto prepared = prepare_alc(*onto);
  ASSERT_TRUE(prepared.has_value());
  const EntityId c0 = *core::find_entity(*onto, "http://example.org/rnd#C0");
  std::uint64_t spent[2];
  for (auto& s : spent) {
    const std::uint64_t before = expansions_spent();
    auto r = sat_atomic_class(*prepared, c0, {});
    ASSERT_TRUE(r.has_value()) << last_refusal_reason();
    EXPECT_TRUE(*r);
    s = expansions_spent() - before;
  }
  // Without the memory the second repeats the failing look: more than half
  // of the first.
  EXPECT_LT(4 * spent[1], spent[0]) << spent[0] << " then " << spent[1];
}

// The individuals that tests start from are searched in the looks of a
// knowledge-base check: there the plain fewer-worlds look finds a model of
// the fixture's individual at once, where both whole orders after the two
// named-last looks ran to the budget (over eight million expansions).
// C1 holds at i0 in the model in the file.
TEST(TableauOrdersMemory, TheIndividualsAreSearchedInTheLooksOfACheck) {
  auto onto =
      parser::load_ontology((fs::path(KAVRENDIL_TEST_DATA_DIR) / "tableau" / "individuals-fewer-worlds.ofn").string());
  ASSERT_TRUE(onto.has_value());
  auto prepared = prepare_alc(*onto);
  ASSERT_TRUE(prepared.has_value());
  const EntityId c1 = *core::find_entity(*onto, "http://example.org/rnd#C1");
  const std::uint64_t before = expansions_spent();
  auto r = sat_atomic_class(*prepared, c1, {});
  ASSERT_TRUE(r.has_value()) << last_refusal_reason();
  EXPECT_TRUE(*r);
  // The individuals' two brief named-last looks take under a seventh of the
  // budget, the test's own runs (from the individuals' model) a few more.
  const std::uint64_t spent = expansions_spent() - before;
  EXPECT_LT(spent, max_expansions(0) / 2) << spent;
}

// Another compiled form of the same ontology (the check's probes, then the
// check itself) has an order memory of its own: with no wins there, a
// standalone check starts with the look that last decided the individuals'
// search of the same classes and individuals. A miss falls back to the
// usual order (the hinted run made once). The individuals' search of a form
// that tests share does not read the hint; a check with an extra assertion
// leaves none; a form without individuals has none.
TEST(TableauOrdersMemory, AStandaloneCheckStartsWithTheLookThatDecidedTheIndividuals) {
  IndividualsHints::get().clear();
  const Case& check = kCases[0];
  auto compiled = [](std::vector<EntityId> individuals) {
    auto kb = std::make_shared<Kb>();
    kb->individuals = std::move(individuals);
    kb->order_memo = std::make_shared<OrderMemo>();
    return kb;
  };
  enum Mode { Shared, Standalone, Extra };
  auto run = [&](const Kb& kb, Sequence seq, std::vector<std::string> decides, Mode mode = Standalone) {
    Fake f{std::move(decides), {}};
    Runs runs(kb, seq, whole(), check.looks, std::nullopt, nullptr);
    if (mode == Standalone) runs.read_individuals_hint();
    if (mode == Extra) runs.with_extra_assertions();
    EXPECT_EQ(runs(std::ref(f)), TableauOutcome(true));
    return f.ran;
  };
  using Ran = std::vector<std::string>;
  const Ran to_pf{"N/100", "NF/800", "PF/800"};
  EXPECT_EQ(run(*compiled({7}), Sequence::Prime, {"PF/800"}, Shared), to_pf);
  EXPECT_EQ(run(*compiled({7}), Sequence::Check, {"PF/800"}), (Ran{"PF/800"}));
  EXPECT_EQ(run(*compiled({7}), Sequence::Prime, {"PF/800"}, Shared), to_pf);
  EXPECT_EQ(run(*compiled({8}), Sequence::Check, {"PF/800"}), to_pf);
  EXPECT_EQ(run(*compiled({7}), Sequence::Check, {"NF/800"}), (Ran{"PF/800", "N/100", "NF/800"}));
  EXPECT_EQ(run(*compiled({7}), Sequence::Check, {"NF/800"}), (Ran{"NF/800"}));
  EXPECT_EQ(run(*compiled({9}), Sequence::Check, {"P/6400"}, Extra),
            (Ran{"N/100", "NF/800", "PF/800", "P/100", "N/6400", "P/6400"}));
  EXPECT_EQ(run(*compiled({9}), Sequence::Check, {"N/100"}), (Ran{"N/100"}));
  EXPECT_EQ(run(*compiled({}), Sequence::Check, {"PF/800"}), to_pf);
  EXPECT_EQ(run(*compiled({}), Sequence::Check, {"PF/800"}), to_pf);
  IndividualsHints::get().clear();
}

// End to end on the fixture above: a second knowledge-base check of the
// same ontology compiles it again, and its search of the individuals starts
// with the plain fewer-worlds look the first found a model in (the first
// ran both brief named-last looks to their budgets before it). Both find
// the ontology consistent (the model in the file).
TEST(TableauOrdersMemory, ASecondCheckOfTheOntologyStartsWithTheLookThatDecided) {
  IndividualsHints::get().clear();
  auto onto =
      parser::load_ontology((fs::path(KAVRENDIL_TEST_DATA_DIR) / "tableau" / "individuals-fewer-worlds.ofn").string());
  ASSERT_TRUE(onto.has_value());
  std::uint64_t spent[2];
  for (auto& s : spent) {
    const std::uint64_t before = expansions_spent();
    auto r = kb_consistent_unseeded(*onto);
    ASSERT_TRUE(r.has_value()) << last_refusal_reason();
    EXPECT_TRUE(*r);
    s = expansions_spent() - before;
  }
  EXPECT_GT(spent[0], max_expansions(0) / 64) << spent[0];
  EXPECT_LT(spent[1], 4096u) << spent[1];
  IndividualsHints::get().clear();
}


// The short run that tests a refuted choice's label searches in the order
// of the run that met the label, so the labels a run tried are remembered
// with its order: a look in another order that tried labels and refuted
// none (it leaves no lemma, only tries) leaves a later run in the
// fewer-worlds order the very steps it takes alone. Remembered by label
// alone, the later run skipped the labels the look had tried in its own
// order, and searched otherwise.
TEST(TableauOrdersLemmas, AnotherOrdersTriesLeaveARunItsOwnSteps) {
  struct Row {
    const char* file;
    bool look_named_last;  // the look: plain order otherwise; the run after it takes the other
    std::uint32_t look_budget;
  };
  const Row rows[] = {{"individual-edges-last.ofn", true, 800},
                      {"individual-edges-last.ofn", false, 800},
                      {"label-refuted-again.ofn", true, 1500}};
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("{} {}", row.file, row.look_named_last));
    auto onto = parser::load_ontology((fs::path(KAVRENDIL_TEST_DATA_DIR) / "tableau" / row.file).string());
    ASSERT_TRUE(onto.has_value());
    auto run = [](const Kb& kb, bool named_last, bool fewer_worlds, std::uint32_t budget) {
      Limits l = limits_for(kb);
      l.named_disjuncts_last = named_last;
      l.fewer_worlds_first = fewer_worlds;
      l.expansions = budget;
      const std::uint64_t before = expansions_spent();
      auto r = run_engine(kb, {}, true, l, nullptr);
      return std::pair<std::string, std::uint64_t>{r ? (*r ? "model" : "no model") : "refused",
                                                   expansions_spent() - before};
    };
    const bool after_named_last = !row.look_named_last;
    auto fresh = compile_kb(*onto);
    const auto alone = run(*fresh, after_named_last, true, 100000);
    EXPECT_NE(alone.first, "refused");
    auto kb = compile_kb(*onto);
    EXPECT_EQ(run(*kb, row.look_named_last, false, row.look_budget).first, "refused");
    EXPECT_GT(kb->label_memo->lemma_tried.size(), 0u);
    EXPECT_TRUE(kb->label_memo->lemmas->empty());
    EXPECT_EQ(run(*kb, after_named_last, true, 100000), alone);
  }
}

}  // namespace
}  // namespace kavrendil::tableau::detail
