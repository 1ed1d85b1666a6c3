// In-place updates agree with full builds on generated ontologies, for every
// kind of axiom the engine reads, added one batch at a time.
#include <random>
#include <set>


#include <gtest/gtest.h>

#include "../../../bench/el/generator.hpp"
#include "el/session.hpp"
#include "explain/explain.hpp"
#include "support/sanitized.hpp"

namespace kavrendil {
namespace {

// Goes through an ordered set, so two taxonomies compare equal whatever order their edges were
// found in. Tests that compare subsumptions directly ask for the same order too.
std::set<std::pair<core::EntityId, core::EntityId>> pairs(const core::Taxonomy& t) {
  return {t.subsumptions.begin(), t.subsumptions.end()};
}

// property_kinds: also self restrictions, reflexivity and chains (their
// self-edges and chained links are not all justified in traces yet).
void add_random_axioms(bench::GeneratedOntology& g, std::mt19937& rng, int count, bool property_kinds = true) {
  auto& o = g.ontology;
  // Both bounds are inclusive and taken once on entry. An empty class or property list would wrap
  // size() - 1 round to a huge index, so the generator must have made at least one of each.
  std::uniform_int_distribution<std::size_t> cls(0, g.classes.size() - 1);
  std::uniform_int_distribution<std::size_t> prop(0, g.properties.size() - 1);
  // The range 0 to 13 holds one number without a case of its own, 8, which lands in the default
  // branch and makes a new class.
  std::uniform_int_distribution<int> kind(0, 13);
  // Eight names in all, i0 to i7, so assertions from different rounds soon speak of the same
  // individuals. The result is dereferenced unchecked: declaring a name again has to yield a
  // value.
  auto individual = [&] {
    return *core::declare_entity(o, "http://example.org/gen#i" + std::to_string(rng() % 8), core::EntityKind::Individual);
  };
  for (int i = 0; i < count; ++i) {
    // Every call draws afresh, so one axiom may name the same class twice. Inside braces the calls
    // run from left to right, which keeps the order of draws fixed for a seed.
    auto c = [&] { return g.classes[cls(rng)]; };
    auto p = [&] { return g.properties[prop(rng)]; };
    auto& dl = core::dl_store_mut(o);
    auto atom = [&](core::EntityId e) { return core::intern_class_expr(dl, core::ClassExpr::Atomic{e}); };
    int k = kind(rng);
    // The excluded kinds become plain inclusions instead of being drawn again, so the batch keeps
    // its size: a draw of 9, 10 or 11 acts as 0. Transitivity, property inclusions and assertions
    // stay in.
    if (!property_kinds && k >= 9 && k <= 11) k = 0;
    switch (k) {
      case 0: (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{c(), c()}); break;
      case 1: (void)core::add_axiom(o, core::CoreAxiom::SubClassOfExistential{c(), p(), c()}); break;
      case 2: (void)core::add_axiom(o, core::CoreAxiom::ObjectPropertyDomain{p(), c()}); break;
      case 3: (void)core::add_axiom(o, core::CoreAxiom::ObjectPropertyRange{p(), c()}); break;
      case 4: (void)core::add_axiom(o, core::CoreAxiom::SubObjectPropertyOf{p(), p()}); break;
      case 5: (void)core::add_axiom(o, core::CoreAxiom::TransitiveObjectProperty{p()}); break;
      // An intersection on the left, A and (p some B) below C: the engine has to join a told or
      // derived superclass with a link before C follows.
      case 6: {
        auto some = core::intern_class_expr(dl, core::ClassExpr::Some{core::PropExpr::atomic(p()), atom(c())});
        auto lhs = core::intern_class_expr(dl, core::ClassExpr::And{{atom(c()), some}});
        core::dl_store_push_axiom(dl, core::DlAxiom::SubClassOf{lhs, atom(c())});
        // DL additions leave the log alone; a told addition makes the change
        // visible, as loading and the front door do.
        (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{c(), c()});
        break;
      }
      case 7: (void)core::add_axiom(o, core::CoreAxiom::DisjointClasses{{c(), c()}}); break;
      // Self restrictions on either side, reflexivity, chains and
      // assertions meet what earlier rounds made.
      case 9: {
        auto self = core::intern_class_expr(dl, core::ClassExpr::HasSelf{p()});
        // On the right the restriction gives the class a self-edge; on the left it must react to
        // self-edges that other axioms bring about.
        if (rng() % 2) core::dl_store_push_axiom(dl, core::DlAxiom::SubClassOf{atom(c()), self});
        else core::dl_store_push_axiom(dl, core::DlAxiom::SubClassOf{self, atom(c())});
        (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{c(), c()});
        break;
      }
      case 10:  // rare: a reflexive property gives every context a self-edge
        // One in four of these draws adds the axiom, so about one in 56 of all draws. The others
        // add nothing, and a batch can therefore be smaller than its count.
        if (rng() % 4 == 0) (void)core::add_axiom(o, core::CoreAxiom::ReflexiveObjectProperty{p()});
        break;
      case 11:
        // The three properties are drawn independently and may coincide; p, p below p says the
        // same as transitivity of p.
        core::dl_store_push_axiom(dl, core::DlAxiom::SubObjectPropertyChain{
                                          {core::PropExpr::atomic(p()), core::PropExpr::atomic(p())},
                                          core::PropExpr::atomic(p())});
        (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{c(), c()});
        break;
      case 12: (void)core::add_axiom(o, core::CoreAxiom::ClassAssertion{individual(), c()}); break;
      case 13: (void)core::add_axiom(o, core::CoreAxiom::ObjectPropertyAssertion{individual(), p(), individual()}); break;
      // The new class is not put in g.classes, so c() does not pick it later and it stays a leaf
      // with one told superclass. The random number in its name makes a clash with an earlier one
      // unlikely.
      default: {
        auto e = core::declare_entity(o, "http://example.org/gen#New" + std::to_string(rng()), core::EntityKind::Class);
        if (e) (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{*e, c()});
        break;
      }
    }
  }
}



// The parameter seeds both the generated ontology and the stream of additions. Some tests add 100,
// 200 or 300 to it, so that they work on other ontologies than their neighbours.
class IncrementalRandom : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(IncrementalRandom, AgreesWithFullBuild) {
  auto g = bench::generate_el_ontology(1000, GetParam());
  std::mt19937 rng(GetParam());
  // Passing no session forces a build from nothing. The result is a pair: the classification
  // first, then the session to hand to the next call.
  auto first = el::el_session_classify(g.ontology, std::nullopt, false);
  ASSERT_TRUE(first.has_value());
  el::ElSession session = std::move(first->second);
  int incremental = 0;
  for (int round = 0; round < 10; ++round) {
    // Batches grow from 1 to 19 draws, 100 over the ten rounds, so both tiny and larger updates
    // are tried on the same session.
    add_random_axioms(g, rng, 1 + 2 * round);
    // The session is moved in and is not usable again until the one returned is moved back. A
    // failed assertion leaves the test at once, so the emptied one is not passed on.
    auto next = el::el_session_classify(g.ontology, std::move(session), false);
    ASSERT_TRUE(next.has_value());
    session = std::move(next->second);
    if (session.last_path == el::ElSessionPath::Incremental) ++incremental;
    auto full = el::el_session_classify(g.ontology, std::nullopt, false);
    ASSERT_EQ(pairs(next->first.taxonomy), pairs(full->first.taxonomy)) << "round " << round;
    ASSERT_EQ(next->first.taxonomy.equivalences, full->first.taxonomy.equivalences) << "round " << round;
    auto u1 = next->first.taxonomy.unsatisfiable, u2 = full->first.taxonomy.unsatisfiable;
    // The order of unsatisfiable classes may differ between an update and a full build; only the
    // membership has to agree.
    std::sort(u1.begin(), u1.end());
    std::sort(u2.begin(), u2.end());
    ASSERT_EQ(u1, u2) << "round " << round;
  }
  // Without this the test could pass while every round fell back to a full build, comparing full
  // builds with each other.
  EXPECT_GT(incremental, 0);
}

// Past 255 runs of the rules the engine's run count starts again: what a
// link kept from an earlier run (see Engine::process_link_at_target) must
// not be taken for this run's.
TEST(IncrementalRuns, ThreeHundredUpdatesAgreeWithFullBuild) {
  auto g = bench::generate_el_ontology(200, 17);
  std::mt19937 rng(17);
  auto first = el::el_session_classify(g.ontology, std::nullopt, false);
  ASSERT_TRUE(first.has_value());
  el::ElSession session = std::move(first->second);
  for (int round = 0; round < 300; ++round) {
    add_random_axioms(g, rng, 1, false);
    auto next = el::el_session_classify(g.ontology, std::move(session), false);
    ASSERT_TRUE(next.has_value());
    session = std::move(next->second);
    // Full builds are costly, so three rounds are checked: 149, well before 255 updates, 260, soon
    // after them, and 299, the last. An error made in between has to survive in the session to be
    // seen here.
    if (round != 149 && round != 260 && round != 299) continue;
    auto full = el::el_session_classify(g.ontology, std::nullopt, false);
    ASSERT_EQ(pairs(next->first.taxonomy), pairs(full->first.taxonomy)) << "round " << round;
    ASSERT_EQ(next->first.taxonomy.equivalences, full->first.taxonomy.equivalences) << "round " << round;
  }
}

// Told cycles and nominals, then additions that speak of cycle members and
// meet what the nominals derived: the session answers as a full build.
void add_cycles_and_nominals(bench::GeneratedOntology& g, std::mt19937& rng, int count) {
  auto& o = g.ontology;
  std::uniform_int_distribution<std::size_t> cls(0, g.classes.size() - 1);
  std::uniform_int_distribution<std::size_t> prop(0, g.properties.size() - 1);
  for (int i = 0; i < count; ++i) {
    auto c = [&] { return g.classes[cls(rng)]; };
    auto& dl = core::dl_store_mut(o);
    auto atom = [&](core::EntityId e) { return core::intern_class_expr(dl, core::ClassExpr::Atomic{e}); };
    // Four individuals, named apart from the i0 to i7 of add_random_axioms, so that nominals often
    // meet. One is drawn even when the chosen case has no use for it.
    auto ind = *core::declare_entity(o, "http://example.org/gen#n" + std::to_string(rng() % 4),
                                     core::EntityKind::Individual);
    switch (rng() % 4) {
      case 0: {  // a cycle of two or three classes
        std::vector<core::EntityId> m{c(), c(), c()};
        if (rng() % 2) m.pop_back();
        // The modulus closes the ring: A, B, C gives A below B, B below C and C below A, which
        // makes all three equivalent. Draws may repeat, so a ring can be shorter than it looks.
        for (std::size_t k = 0; k < m.size(); ++k)
          (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{m[k], m[(k + 1) % m.size()]});
        break;
      }
      case 1: {
        auto nom = core::intern_class_expr(dl, core::ClassExpr::OneOf{{ind}});
        core::dl_store_push_axiom(dl, core::DlAxiom::SubClassOf{atom(c()), nom});
        (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{c(), c()});
        break;
      }
      case 2: {
        auto hv = core::intern_class_expr(
            dl, core::ClassExpr::HasValue{core::PropExpr::atomic(g.properties[prop(rng)]), ind});
        // On the right the class gains a link to the individual; on the left, whatever has such a
        // link falls below the class.
        if (rng() % 2) core::dl_store_push_axiom(dl, core::DlAxiom::SubClassOf{atom(c()), hv});
        else core::dl_store_push_axiom(dl, core::DlAxiom::SubClassOf{hv, atom(c())});
        (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{c(), c()});
        break;
      }
      // Property kinds are left on here, so self restrictions, reflexivity and chains also mix
      // with the cycles and nominals.
      default: add_random_axioms(g, rng, 1); break;
    }
  }
}

TEST_P(IncrementalRandom, CyclesAndNominalsAgreeWithFullBuild) {
  auto g = bench::generate_el_ontology(50, GetParam() + 100);
  std::mt19937 rng(GetParam() + 100);
  // Added before the first classification, so the kept session already holds collapsed cycles and
  // nominals when the additions arrive. Only 50 classes are asked for, to make them collide.
  add_cycles_and_nominals(g, rng, 10);
  auto first = el::el_session_classify(g.ontology, std::nullopt, false);
  ASSERT_TRUE(first.has_value());
  el::ElSession session = std::move(first->second);
  int incremental = 0;
  for (int round = 0; round < 6; ++round) {
    add_cycles_and_nominals(g, rng, 2 + round);
    auto next = el::el_session_classify(g.ontology, std::move(session), false);
    ASSERT_TRUE(next.has_value());
    session = std::move(next->second);
    if (session.last_path == el::ElSessionPath::Incremental) ++incremental;
    auto full_session = el::el_session_classify(g.ontology, std::nullopt, false);
    ASSERT_TRUE(full_session.has_value());
    const auto& full = full_session->first;
    ASSERT_EQ(next->first.inconsistent, full.inconsistent) << "round " << round;
    auto u1 = next->first.taxonomy.unsatisfiable, u2 = full.taxonomy.unsatisfiable;
    // Needed for more than the comparison: the binary searches below run on u1. As u1 and u2 are
    // then asserted equal, filtering both taxonomies by u1 is fair.
    std::sort(u1.begin(), u1.end());
    std::sort(u2.begin(), u2.end());
    ASSERT_EQ(u1, u2) << "round " << round;
    // An unsatisfiable class lies below everything: its edges say nothing.
    auto satisfiable = [&](const core::Taxonomy& t) {
      auto p = pairs(t);
      // Only the lower side is looked up. An edge from a satisfiable class to an unsatisfiable one
      // stays in and would show up as a difference.
      std::erase_if(p, [&](const auto& e) { return std::binary_search(u1.begin(), u1.end(), e.first); });
      return p;
    };
    {
      auto a = satisfiable(next->first.taxonomy), b = satisfiable(full.taxonomy);
      // A plus marks an edge only the update has, a minus one only the full build has, as entity
      // ids: " +(12,7)" is an extra edge from 12 to 7.
      std::string diff;
      for (auto e : a)
        if (!b.contains(e)) diff += " +(" + std::to_string(e.first) + "," + std::to_string(e.second) + ")";
      for (auto e : b)
        if (!a.contains(e)) diff += " -(" + std::to_string(e.first) + "," + std::to_string(e.second) + ")";
      ASSERT_TRUE(diff.empty()) << "round " << round << diff;
    }
    auto groups = [&](const core::Taxonomy& t) {
      std::set<std::vector<core::EntityId>> out;
      for (auto grp : t.equivalences) {
        // Unsatisfiable members are taken out first, and a group left with fewer than two says
        // nothing: {A, B, U} becomes {A, B}, while {A, U} is dropped.
        std::erase_if(grp, [&](core::EntityId e) { return std::binary_search(u1.begin(), u1.end(), e); });
        if (grp.size() > 1) out.insert(grp);
      }
      return out;
    };
    ASSERT_EQ(groups(next->first.taxonomy), groups(full.taxonomy)) << "round " << round;
  }
  EXPECT_GT(incremental, 0);
}

TEST_P(IncrementalRandom, TracesAgreeWithoutTraces) {
  auto g = bench::generate_el_ontology(300, GetParam());
  std::mt19937 rng(GetParam());
  add_random_axioms(g, rng, 20, false);
  auto plain = el::run_el_pipeline(g.ontology, false).value();
  auto traced = el::run_el_pipeline(g.ontology, true).value();
  // Compared as they stand, not through pairs(): recording traces must not even change the order
  // of the output.
  EXPECT_EQ(plain.taxonomy.subsumptions, traced.taxonomy.subsumptions);
  EXPECT_EQ(plain.taxonomy.equivalences, traced.taxonomy.equivalences);
  // Every trace premise has a derivation or an asserted step.
  auto steps = explain::build_explanation(g.ontology, traced.traces, traced.individual_concepts);
  ASSERT_TRUE(steps.has_value()) << steps.error().display();
}

// The taxonomy an incremental classification updates row by row is exactly
// the one a whole extraction gives for the same index, after additions of
// every kind (cycles and nominals too), a few axioms at a time.
TEST_P(IncrementalRandom, UpdatedTaxonomyIsTheExtractedOne) {
  auto g = bench::generate_el_ontology(800, GetParam() + 200);
  std::mt19937 rng(GetParam() + 200);
  auto first = el::el_session_classify(g.ontology, std::nullopt, false);
  ASSERT_TRUE(first.has_value());
  el::ElSession session = std::move(first->second);
  int updated = 0;
  for (int round = 0; round < 24; ++round) {
    // Rounds 5, 11, 17 and 23 add a cycle, a nominal or the like; the others draw one to three
    // random axioms.
    if (round % 6 == 5) add_cycles_and_nominals(g, rng, 1);
    else add_random_axioms(g, rng, 1 + round % 3);
    auto next = el::el_session_classify(g.ontology, std::move(session), false);
    ASSERT_TRUE(next.has_value());
    session = std::move(next->second);
    if (session.taxonomy_updated) ++updated;
    bool inconsistent = false;
    // Extracted from the very index the session holds, so a mismatch points at the row-by-row
    // update and not at the rules that filled the index.
    const core::Taxonomy whole = el::taxonomy_of_index(g.ontology, session.index, inconsistent);
    // Refers into next->first, which stays in place when next->second is moved out, so it is still
    // valid for the comparison after the repeated call.
    const core::Taxonomy& got = next->first.taxonomy;
    ASSERT_EQ(next->first.inconsistent, inconsistent) << "round " << round;
    ASSERT_EQ(got.subsumptions, whole.subsumptions) << "round " << round;
    ASSERT_EQ(got.equivalences, whole.equivalences) << "round " << round;
    ASSERT_EQ(got.unsatisfiable, whole.unsatisfiable) << "round " << round;
    // A classification of the unchanged ontology answers the same again.
    auto again = el::el_session_classify(g.ontology, std::move(session), false);
    ASSERT_TRUE(again.has_value());
    session = std::move(again->second);
    ASSERT_EQ(session.last_path, el::ElSessionPath::Reuse);
    ASSERT_EQ(again->first.taxonomy, got) << "round " << round;
  }
  EXPECT_GT(updated, 0);
}

// One small addition at a time, of the kinds that change a kept taxonomy's
// rows in different ways: a new class below an old one, a new link, a class
// made unsatisfiable, two classes made equivalent and a class of such a group
// made unsatisfiable later. Every taxonomy is a fresh run's, and most come
// from the row-by-row update.
TEST_P(IncrementalRandom, SmallAdditionsAgreeWithFreshRuns) {
  auto g = bench::generate_el_ontology(600, GetParam() + 300);
  auto& o = g.ontology;
  std::mt19937 rng(GetParam() + 300);
  std::uniform_int_distribution<std::size_t> cls(0, g.classes.size() - 1);
  auto c = [&] { return g.classes[cls(rng)]; };
  auto first = el::el_session_classify(o, std::nullopt, false);
  ASSERT_TRUE(first.has_value());
  el::ElSession session = std::move(first->second);
  std::vector<core::EntityId> made_equivalent;
  int updated = 0;
  for (int round = 0; round < 40; ++round) {
    switch (rng() % 6) {
      // Two of the six numbers share this case, so about a third of the rounds add a class. The
      // round in its name keeps it unique.
      case 0:
      case 1: {
        auto e = core::declare_entity(o, "http://example.org/gen#Fresh" + std::to_string(round), core::EntityKind::Class);
        ASSERT_TRUE(e.has_value());
        g.classes.push_back(*e);
        (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{*e, c()});
        break;
      }
      case 2:
        (void)core::add_axiom(o, core::CoreAxiom::SubClassOfExistential{c(), g.properties[rng() % g.properties.size()], c()});
        break;
      case 3: {  // below two disjoint classes
        // Drawn once and named because three axioms must speak of the same classes; calling c()
        // inside each would leave x satisfiable in most rounds.
        const core::EntityId a = c(), b = c(), x = c();
        (void)core::add_axiom(o, core::CoreAxiom::DisjointClasses{{a, b}});
        (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{x, a});
        (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{x, b});
        break;
      }
      case 4: {
        const core::EntityId a = c(), b = c();
        (void)core::add_axiom(o, core::CoreAxiom::EquivalentClasses{{a, b}});
        // One member is enough to remember: once it is made unsatisfiable, whatever is equivalent
        // to it must follow.
        made_equivalent.push_back(a);
        break;
      }
      default:
        // Before the first equivalence there is nothing to pick from, and the round classifies an
        // unchanged ontology.
        if (made_equivalent.empty()) break;
        // Being below b and disjoint from it empties a, and with it the group a belongs to, which
        // the kept taxonomy must then break up.
        const core::EntityId a = made_equivalent[rng() % made_equivalent.size()], b = c();
        (void)core::add_axiom(o, core::CoreAxiom::DisjointClasses{{a, b}});
        (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{a, b});
        break;
    }
    auto next = el::el_session_classify(o, std::move(session), false);
    ASSERT_TRUE(next.has_value());
    session = std::move(next->second);
    if (session.taxonomy_updated) ++updated;
    auto fresh = el::el_session_classify(o, std::nullopt, false);
    ASSERT_TRUE(fresh.has_value());
    const core::Taxonomy& got = next->first.taxonomy;
    const core::Taxonomy& want = fresh->first.taxonomy;
    ASSERT_EQ(next->first.inconsistent, fresh->first.inconsistent) << "round " << round;
    ASSERT_EQ(got.subsumptions, want.subsumptions) << "round " << round;
    ASSERT_EQ(got.equivalences, want.equivalences) << "round " << round;
    ASSERT_EQ(got.unsatisfiable, want.unsatisfiable) << "round " << round;
  }
  // More than half of the 40 rounds must take the row-by-row update, a stricter demand than the
  // single one asked for elsewhere.
  EXPECT_GT(updated, 20);
}

// Range leaves out its end: a subset of 8 gives Range(1, 9), the seeds 1 to 8.
INSTANTIATE_TEST_SUITE_P(Seeds, IncrementalRandom,
                         ::testing::Range(1u, 1u + unsigned(test_support::sanitizer_subset(8))));

}  // namespace
}  // namespace kavrendil
