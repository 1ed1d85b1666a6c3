// Taxonomy extraction: groups, unsatisfiable classes and direct edges.
#include <algorithm>

#include <gtest/gtest.h>

#include "el/el.hpp"
#include "fixture.hpp"

namespace kavrendil {
namespace {

using testing::Onto;
using Pairs = std::vector<std::pair<core::EntityId, core::EntityId>>;

core::Taxonomy classify(Onto& t) { return el::run_el_pipeline(t.o, false)->taxonomy; }

TEST(ElExtraction, NoImplicitThingParent) {
  Onto t;
  t.cls("A");
  t.cls("B");
  auto tax = classify(t);
  EXPECT_TRUE(tax.subsumptions.empty());
  EXPECT_TRUE(tax.equivalences.empty());
  EXPECT_TRUE(tax.unsatisfiable.empty());
}

TEST(ElExtraction, MutualSubsumptionIsOneGroupWithoutEdge) {
  Onto t;
  t.sub("A", "B");
  t.sub("B", "A");
  auto tax = classify(t);
  EXPECT_TRUE(tax.subsumptions.empty());
  ASSERT_EQ(tax.equivalences.size(), 1u);
  EXPECT_EQ(tax.equivalences[0], (std::vector<core::EntityId>{t.id("A"), t.id("B")}));
}

TEST(ElExtraction, ToldEquivalenceSortedWhateverTheOrder) {
  Onto t;
  t.cls("A");
  t.cls("B");
  t.cls("C");
  t.equiv({"C", "A", "B"});
  auto tax = classify(t);
  ASSERT_EQ(tax.equivalences.size(), 1u);
  EXPECT_EQ(tax.equivalences[0], (std::vector<core::EntityId>{t.id("A"), t.id("B"), t.id("C")}));
}

// A read through its only superclass B (no context of its own), which has A
// as a subsumer: one group, on one thread and on several.
TEST(ElExtraction, ClassReadThroughItsSuperclassAndAboveItIsEquivalent) {
  Onto t;
  t.sub("A", "B");
  t.ex("B", "r", "X");
  t.gci(t.some("r", t.c("X")), t.c("A"));
  t.sub("C", "A");
  for (unsigned threads : {1u, 4u}) {
    auto tax = el::run_el_pipeline(t.o, false, threads)->taxonomy;
    ASSERT_EQ(tax.equivalences.size(), 1u);
    EXPECT_EQ(tax.equivalences[0], (std::vector<core::EntityId>{t.id("A"), t.id("B")}));
    EXPECT_EQ(tax.subsumptions, (Pairs{{t.id("C"), t.id("A")}, {t.id("C"), t.id("B")}}));
  }
}

TEST(ElExtraction, OnlyDirectEdges) {
  Onto t;
  t.sub("A", "B");
  t.sub("B", "C");
  auto tax = classify(t);
  EXPECT_EQ(tax.subsumptions, (Pairs{{t.id("A"), t.id("B")}, {t.id("B"), t.id("C")}}));
}

TEST(ElExtraction, EveryMemberOfADirectGroupGetsAnEdge) {
  Onto t;
  t.sub("A", "D");
  t.sub("D", "B");
  t.equiv({"B", "C"});
  auto tax = classify(t);
  EXPECT_EQ(tax.subsumptions,
            (Pairs{{t.id("A"), t.id("D")}, {t.id("D"), t.id("B")}, {t.id("D"), t.id("C")}}));
  ASSERT_EQ(tax.equivalences.size(), 1u);
}

// B and C are one concept inside the engine, and A reaches B through a
// superclass: A's told C lies above D all the same, so it is no direct parent.
TEST(ElExtraction, ToldEquivalentOfAParentsParentIsNoDirectParent) {
  Onto t;
  for (const char* name : {"D", "A", "B", "C"}) t.cls(name);
  t.sub("A", "C");
  t.sub("A", "D");
  t.equiv({"C", "B"});
  t.sub("D", "B");
  auto tax = classify(t);
  EXPECT_EQ(tax.subsumptions,
            (Pairs{{t.id("D"), t.id("B")}, {t.id("D"), t.id("C")}, {t.id("A"), t.id("D")}}));
}

// B and C are one concept inside the engine, equivalent to owl:Thing: no
// class gets an edge to any of them, however it reaches them.
TEST(ElExtraction, NoEdgeToAMergedEquivalentOfOwlThing) {
  for (bool c_first : {false, true}) {
    Onto t;
    t.cls("Thing");
    for (const char* name : {"A", "B", "C", "D"}) t.cls(name);
    t.sub("Thing", "B");
    t.equiv(c_first ? std::vector<std::string>{"C", "B"} : std::vector<std::string>{"B", "C"});
    t.sub("A", "C");
    t.sub("D", "B");
    t.sub("D", "A");
    auto tax = classify(t);
    EXPECT_EQ(tax.subsumptions, (Pairs{{t.id("D"), t.id("A")}})) << c_first;
    ASSERT_EQ(tax.equivalences.size(), 1u);
    EXPECT_EQ(tax.equivalences[0].size(), 3u);
  }
}

TEST(ElExtraction, UnsatisfiableKeepsItsEdges) {
  Onto t;
  t.sub("A", "Nothing");
  t.sub("A", "B");
  auto tax = classify(t);
  std::set<core::EntityId> unsat(tax.unsatisfiable.begin(), tax.unsatisfiable.end());
  EXPECT_EQ(unsat, (std::set<core::EntityId>{t.id("A"), t.id("Nothing")}));
  Pairs expected{{t.id("A"), t.id("B")}, {t.id("A"), t.id("Nothing")}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tax.subsumptions, expected);
}

TEST(ElExtraction, RegisteredNothingAloneIsUnsatisfiable) {
  Onto t;
  t.cls("Nothing");
  t.cls("A");
  auto tax = classify(t);
  EXPECT_EQ(tax.unsatisfiable, (std::vector<core::EntityId>{t.id("Nothing")}));
}

TEST(ElExtraction, BottomIriFallback) {
  Onto t;
  auto bottom = core::declare_entity(t.o, "http://www.w3.org/2002/07/owl#Bottom", core::EntityKind::Class).value();
  t.add(core::CoreAxiom::SubClassOf{t.cls("A"), bottom});
  auto tax = classify(t);
  std::set<core::EntityId> unsat(tax.unsatisfiable.begin(), tax.unsatisfiable.end());
  EXPECT_EQ(unsat, (std::set<core::EntityId>{t.id("A"), bottom}));
}

// A name that also names an individual or a property still names a class,
// listed like any other: its own edges, the links through it, its group and
// its emptiness are those of the same ontology with a plain class there.
TEST(ElExtraction, PunnedClassIsListedLikeAPlainOne) {
  auto build = [](core::EntityKind kind) {
    Onto t;
    for (const char* name : {"P", "G", "U"}) t.declare(name, kind);
    t.sub("X", "P");
    t.sub("P", "C");
    t.equiv({"A", "G"});
    t.sub("A", "D");
    t.sub("Y", "G");
    t.sub("U", "Nothing");
    t.sub("V", "U");
    return t;
  };
  Onto plain = build(core::EntityKind::Class);
  const auto id = [&](const char* name) { return plain.id(name); };
  // The unsatisfiable classes in no particular order.
  auto run = [](Onto& t, unsigned threads) {
    auto tax = el::run_el_pipeline(t.o, false, threads)->taxonomy;
    std::ranges::sort(tax.unsatisfiable);
    return tax;
  };
  for (unsigned threads : {1u, 4u}) {
    auto want = run(plain, threads);
    ASSERT_TRUE(std::ranges::is_sorted(want.subsumptions));
    for (const auto& edge : Pairs{{id("X"), id("P")}, {id("P"), id("C")}, {id("G"), id("D")}, {id("Y"), id("G")}})
      EXPECT_TRUE(std::ranges::binary_search(want.subsumptions, edge));
    EXPECT_EQ(want.unsatisfiable, (std::vector<core::EntityId>{id("U"), id("Nothing"), id("V")}));
    for (auto kind : {core::EntityKind::ClassIndividual, core::EntityKind::ClassObjectProperty}) {
      Onto punned = build(kind);
      auto got = run(punned, threads);
      EXPECT_EQ(got.subsumptions, want.subsumptions) << threads;
      EXPECT_EQ(got.equivalences, want.equivalences) << threads;
      EXPECT_EQ(got.unsatisfiable, want.unsatisfiable) << threads;
    }
  }
}

TEST(ElExtraction, EdgesSortedAscending) {
  Onto t;
  t.cls("A");
  t.sub("B", "C");
  t.sub("A", "D");
  t.sub("A", "C");
  auto tax = classify(t);
  EXPECT_TRUE(std::is_sorted(tax.subsumptions.begin(), tax.subsumptions.end()));
  EXPECT_EQ(tax.subsumptions.size(), 3u);
}

TEST(ElExtraction, RepeatedRunsAgree) {
  Onto t;
  t.dl_equiv({t.c("A"), t.conj({t.c("B"), t.some("r", t.c("C"))})});
  t.sub("D", "B");
  t.ex("D", "r", "C");
  t.sub("E", "A");
  auto a = classify(t);
  auto b = classify(t);
  EXPECT_EQ(a.subsumptions, b.subsumptions);
  EXPECT_EQ(a.equivalences, b.equivalences);
}

}  // namespace
}  // namespace kavrendil
