// A context below a finished superclass takes its subsumers and links at
// once and runs only the rules that read its own facts. Every fact must be
// the one that taking them one at a time gives: on small ontologies shaped
// for the edge cases (a superclass not finished yet because of a told or an
// existential cycle, rules that read the context's own subsumers or
// predecessors, owl:Nothing among the superclass's subsumers, property
// chains, self restrictions), on generated terminologies, after additions,
// and on several threads.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../../../bench/el/generator.hpp"
#include "el/el.hpp"
#include "fixture.hpp"
#include "parallel_check.hpp"

namespace kavrendil {
namespace {

using testing::Onto;

struct Shape {
  std::string name;
  std::function<void(Onto&)> build;
};

// Told superclass edges, (subclass, superclass).
void subs(Onto& t, std::initializer_list<std::pair<const char*, const char*>> edges) {
  for (const auto& [a, b] : edges) t.sub(a, b);
}

// A small hierarchy below each shape: X under A and K, Y under X, Z under Y
// with a link to X, so that every case has finished superclasses to take.
void below(Onto& t) {
  subs(t, {{"X", "A"}, {"X", "K"}, {"Y", "X"}, {"Z", "Y"}});
  t.ex("Z", "s", "X");
  t.ex("W", "s", "Z");
}

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"PassiveAndActive",
       [](Onto& t) {
         subs(t, {{"A", "B"}, {"B", "C"}, {"C", "D"}});
         t.ex("C", "r", "F");
         t.sub("F", "G");
         t.gci(t.some("r", t.c("G")), t.c("H"));         // reads the predecessors
         t.gci(t.conj({t.c("B"), t.c("K")}), t.c("L"));  // reads the context's own subsumers
         t.gci(t.some("s", t.c("L")), t.c("M"));
         t.domain("r", "N");
         // V's superclass C comes through its definition, after V's own
         // intersection with D was looked at.
         t.dl_equiv({t.c("V"), t.conj({t.c("C"), t.some("q", t.c("F"))})});
         t.gci(t.conj({t.c("V"), t.c("D")}), t.c("O"));
       }},
      {"ToldCycle",
       [](Onto& t) {
         subs(t, {{"A", "B"}, {"B", "C"}, {"C", "A"}, {"D", "B"}, {"E", "D"}});
         t.ex("C", "r", "E");
         t.gci(t.some("r", t.c("D")), t.c("G"));
       }},
      {"ExistentialCycle",
       [](Onto& t) {
         t.ex("A", "r", "B");
         t.ex("B", "r", "A");
         t.sub("B", "C");
         t.gci(t.some("r", t.c("C")), t.c("D"));
         t.gci(t.some("r", t.c("D")), t.c("E"));
         subs(t, {{"E", "F"}, {"Y", "B"}});
       }},
      {"NothingInTheSuperclass",
       [](Onto& t) {
         subs(t, {{"A", "D1"}, {"A", "D2"}});
         t.disjoint({"D1", "D2"});
         subs(t, {{"P", "Q"}, {"Q", "Nothing"}, {"K", "P"}});
       }},
      {"ChainsAndTransitivity",
       [](Onto& t) {
         t.ex("A", "r", "B");
         t.ex("B", "s", "C");
         t.chain({"r", "s"}, "u");
         t.transitive("s");
         t.ex("C", "s", "E");
         t.gci(t.some("u", t.c("E")), t.c("G"));
         t.sub("A", "H");
         t.ex("H", "s", "A");
       }},
      {"SelfRestrictions",
       [](Onto& t) {
         t.sub("A", "B");
         const auto self = core::intern_class_expr(core::dl_store_mut(t.o), core::ClassExpr::HasSelf{t.prop("r")});
         t.gci(t.c("B"), self);
         t.gci(t.some("r", t.c("A")), t.c("G"));
         t.range("s", "R");
         t.ex("B", "s", "C");
       }},
  };
  return all;
}

class BulkShapes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BulkShapes, SameFactsAsOneAtATime) {
  Onto t;
  shapes()[GetParam()].build(t);
  below(t);
  for (bool compress : {true, false}) {
    const el_check::SaturationFacts plain = el_check::saturate_with(t.o, 1, compress, nullptr, false, false);
    el::ElIndex index = el_check::index_for(t.o, 1, compress);
    el::saturate_el(index);
    EXPECT_GT(index.engine().bulk_takes(), 0u);
    el_check::expect_same_facts(plain, el_check::facts_of(t.o, index));
    el_check::expect_same_facts(plain, el_check::saturate_with(t.o, 4, compress));
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BulkShapes, ::testing::Range<std::size_t>(0, 6),
                         [](const auto& info) { return shapes()[info.param].name; });

TEST(BulkGenerated, SameFactsAsOneAtATime) {
  for (std::uint32_t seed : {2u, 9u}) {
    auto g = bench::generate_el_ontology(2000, seed, seed > 6);
    const el_check::SaturationFacts plain = el_check::saturate_with(g.ontology, 1, true, nullptr, false, false);
    el::ElIndex index = el_check::index_for(g.ontology, 1);
    el::saturate_el(index);
    EXPECT_GT(index.engine().bulk_takes(), 1000u);
    el_check::expect_same_facts(plain, el_check::facts_of(g.ontology, index));
    bool parallel = false;
    el_check::expect_same_facts(plain, el_check::saturate_with(g.ontology, 6, true, &parallel));
    EXPECT_TRUE(parallel);
  }
}

// On several threads a context takes the links of a finished superclass
// whose targets live on other threads: what is still on its way to the
// superclass then (subsumers, and links that chains and transitivity make)
// reaches the context too.
TEST(BulkParallel, LateFactsReachTheTakers) {
  for (std::uint32_t seed : {3u, 11u}) {
    auto g = bench::generate_el_ontology(3000, seed);
    const auto& p = g.properties;  // partOf, then the attributes
    core::dl_store_push_axiom(core::dl_store_mut(g.ontology),
                              core::DlAxiom::SubObjectPropertyChain{
                                  {core::PropExpr::atomic(p[1]), core::PropExpr::atomic(p[0])}, core::PropExpr::atomic(p[2])});
    const el_check::SaturationFacts one = el_check::saturate_with(g.ontology, 1);
    for (int run = 0; run < 3; ++run) {
      bool parallel = false;
      el_check::expect_same_facts(one, el_check::saturate_with(g.ontology, 8, true, &parallel));
      EXPECT_TRUE(parallel);
    }
  }
}

// Many classes below one finished class D whose link leads to T with many
// subsumers that fill left-side existentials; a chain makes the taken links
// run their rules. T's subsumers are walked for D's link, not again for
// each class that takes it (that walk made minutes of a dense ontology).
TEST(BulkLinks, TakenLinksNotWalkedAgain) {
  Onto t;
  t.ex("D", "p", "T");
  t.chain({"p", "q"}, "r");
  for (int i = 0; i < 40; ++i) {
    const std::string a = "A" + std::to_string(i);
    t.sub("T", a);
    t.gci(t.some("p", t.c(a)), t.c("E" + std::to_string(i)));
  }
  constexpr std::size_t kBelow = 200;
  for (std::size_t j = 0; j < kBelow; ++j) {
    const std::string x = "X" + std::to_string(j);
    t.sub(x, "D");
    t.sub(x, "K");
  }
  const el_check::SaturationFacts plain = el_check::saturate_with(t.o, 1, true, nullptr, false, false);
  el::ElIndex index = el_check::index_for(t.o, 1);
  el::saturate_el(index);
  EXPECT_GE(index.engine().bulk_takes(), kBelow);
  EXPECT_LT(index.engine().target_walks(), 20u);
  el_check::expect_same_facts(plain, el_check::facts_of(t.o, index));
}

// D's link to B waits for its target's batch; the walk for it gives D, by
// the chain, a link to E and so G. D's many subclasses (contexts of their
// own: no compression) take D's facts only once that walk and the link it
// made ran, never before: each is below G (X < D < some r.B, B < some s.E,
// r o s < r, some r.E < G). Traces (which keep each link's rules together)
// give the same facts.
TEST(BulkLinks, TakersWaitForTheSuperclassLinks) {
  Onto t;
  t.ex("D", "r", "B");
  t.ex("B", "s", "E");
  t.chain({"r", "s"}, "r");
  t.gci(t.some("r", t.c("E")), t.c("G"));
  for (int j = 0; j < 50; ++j) t.sub("X" + std::to_string(j), "D");
  el::ElIndex index = el_check::index_for(t.o, 1, false);
  el::saturate_el(index);
  EXPECT_GT(index.engine().bulk_takes(), 0u);
  for (int j = 0; j < 50; ++j) EXPECT_TRUE(index.entails_subsumption(t.id("X" + std::to_string(j)), t.id("G"))) << j;
  el_check::expect_same_facts(el_check::saturate_with(t.o, 1, false, nullptr, true), el_check::facts_of(t.o, index));
}

// Additions to a saturated index: a passive class (told superclasses only)
// gains an existential, an intersection and a left-side existential over
// its filler, and new classes come below old finished ones. Rounds of a
// few additions each stay in the told lists; one large enough makes new
// told blocks (what a taken class asks of its takers is read anew).
struct Additions {
  std::size_t classes;
  std::vector<int> rounds;  // items added in each
};

class BulkIncremental : public ::testing::TestWithParam<Additions> {};

TEST_P(BulkIncremental, SameFactsAsOneAtATime) {
  auto g = bench::generate_el_ontology(GetParam().classes, 5);
  el::ElIndex bulk = el_check::index_for(g.ontology, 1);
  el::ElIndex plain = el_check::index_for(g.ontology, 1, true, false, false);
  for (el::ElIndex* index : {&bulk, &plain}) el::saturate_el(*index);
  el_check::expect_same_facts(el_check::facts_of(g.ontology, plain), el_check::facts_of(g.ontology, bulk));
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::size_t> cls(0, g.classes.size() - 1);
  auto& dl = core::dl_store_mut(g.ontology);
  auto atom = [&](core::EntityId e) { return core::intern_class_expr(dl, core::ClassExpr::Atomic{e}); };
  for (std::size_t round = 0; round < GetParam().rounds.size(); ++round) {
    const core::AxiomId from = static_cast<core::AxiomId>(g.ontology.axiom_store().axioms().size());
    const std::size_t from_dl = g.ontology.dl_store().axioms.size();
    for (int i = 0; i < GetParam().rounds[round]; ++i) {
      const core::EntityId a = g.classes[cls(rng)], f = g.classes[cls(rng)], e = g.classes[cls(rng)];
      (void)core::add_axiom(g.ontology, core::CoreAxiom::SubClassOfExistential{a, g.properties[1], f});
      core::dl_store_push_axiom(
          dl, core::DlAxiom::SubClassOf{core::intern_class_expr(dl, core::ClassExpr::Some{
                                            core::PropExpr::atomic(g.properties[1]), atom(f)}),
                                        atom(e)});
      core::dl_store_push_axiom(
          dl, core::DlAxiom::SubClassOf{
                  core::intern_class_expr(dl, core::ClassExpr::And{{atom(g.classes[cls(rng)]), atom(a)}}), atom(e)});
      const std::string name = "http://example.org/gen#New" + std::to_string(round) + "_" + std::to_string(i);
      const core::EntityId n = core::declare_entity(g.ontology, name, core::EntityKind::Class).value();
      (void)core::add_axiom(g.ontology, core::CoreAxiom::SubClassOf{n, a});
      (void)core::add_axiom(g.ontology, core::CoreAxiom::SubClassOf{n, g.classes[cls(rng)]});
    }
    for (el::ElIndex* index : {&bulk, &plain}) {
      index->add_axioms(g.ontology, from, {}, from_dl);
      el::saturate_el(*index);
    }
    el_check::expect_same_facts(el_check::facts_of(g.ontology, plain), el_check::facts_of(g.ontology, bulk));
  }
}

INSTANTIATE_TEST_SUITE_P(Rounds, BulkIncremental,
                         ::testing::Values(Additions{1200, {10, 10, 10, 10}}, Additions{300, {10, 60, 10}}),
                         [](const auto& info) { return "Classes" + std::to_string(info.param.classes); });

}  // namespace
}  // namespace kavrendil
