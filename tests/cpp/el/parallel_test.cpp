// The parallel saturation against the one-thread run on the generated
// terminologies (deep is-a, transitive part-of, defined classes, left-side
// existentials), on long chains of links and property chains, and through
// the classification entry points with the configured parallelism.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <tuple>

#include <absl/container/flat_hash_map.h>

#include "../../../bench/el/generator.hpp"
#include "el/el.hpp"
#include "el/session.hpp"
#include "el/threads.hpp"
#include "fixture.hpp"
#include "parallel_check.hpp"

namespace kavrendil {
namespace {

using testing::Onto;

class GeneratedParallel : public ::testing::TestWithParam<std::uint32_t> {};

// Seeds past 6 declare the classes in a shuffled order: ids no longer follow
// the hierarchy, so contexts are made before what they lead to and their
// homes are taken by the threads that link to them first.
TEST_P(GeneratedParallel, SameFactsAsOneThread) {
  auto g = bench::generate_el_ontology(1500, GetParam(), GetParam() > 6);
  el::ElIndex index = el_check::index_for(g.ontology, 8);
  el::saturate_el(index);
  EXPECT_TRUE(index.engine().ran_parallel());
  EXPECT_EQ(index.engine().copies_kept(), 0u);  // each went once nothing could take it
  el_check::expect_same_saturation(g.ontology, 2 + GetParam() % 7, GetParam() % 3 != 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedParallel, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

// Homes follow the told hierarchy below a depth: from the top (new
// subtrees only where a home falls behind), from the third level (the
// hierarchy is about six deep), or nowhere (past its depth); or each
// context's home is the first thread that needs it (the default at this
// size). The facts are those of one thread each time. How often a context
// finds its superclass finished at its own home depends on how the machine
// schedules the threads: bench/el/homes_bench.cpp reports those counts.
TEST(ParallelHomes, SameFactsAtEveryDepth) {
  auto g = bench::generate_el_ontology(3000, 9);
  const el_check::SaturationFacts one = el_check::saturate_with(g.ontology, 1);
  for (unsigned i = 0; i < 4; ++i) {
    el::ElIndex index = el_check::index_for(g.ontology, 6);
    if (i < 3) index.engine().hierarchy_homes_min = 0;
    index.engine().home_depth = std::array{0u, 3u, 255u, 5u}[i];
    el::saturate_el(index);
    bool parallel = false;
    el_check::expect_same_facts(one, el_check::facts_of(g.ontology, index, &parallel));
    EXPECT_TRUE(parallel) << i;
    EXPECT_EQ(index.engine().copies_kept(), 0u) << i;
  }
}

// Takes from what another thread published happen only when a superclass
// finishes before its taker starts elsewhere, which a loaded machine may
// never give: the run is repeated until one does, the facts compared each time.
// Every copy goes during the run, once the contexts that may take it are
// made and the takes from it handed over.
TEST(ParallelHomes, TakesFromPublishedCopiesKeepTheFacts) {
  auto g = bench::generate_el_ontology(3000, 9);
  const el_check::SaturationFacts one = el_check::saturate_with(g.ontology, 1);
  for (int round = 0; round < 20; ++round) {
    el::ElIndex index = el_check::index_for(g.ontology, 6);
    el::saturate_el(index);
    el_check::expect_same_facts(one, el_check::facts_of(g.ontology, index));
    EXPECT_EQ(index.engine().copies_kept(), 0u) << round;
    if (index.engine().published_takes() > 0) break;
  }
}

// A link's walk of its target's subsumers is reused for the next link to
// the target through the same property; a traced run walks every time. Both
// must end with the same facts, on one thread and on several.
TEST(LinkWalkReuse, SameFactsAsAWalkPerLink) {
  for (std::uint32_t seed : {3u, 8u}) {
    auto g = bench::generate_el_ontology(1500, seed, seed > 6);
    const el_check::SaturationFacts walked = el_check::saturate_with(g.ontology, 1, true, nullptr, true);
    el_check::expect_same_facts(walked, el_check::saturate_with(g.ontology, 1, true));
    el_check::expect_same_facts(walked, el_check::saturate_with(g.ontology, 4, true));
  }
}

// Long chains: A_i below "some r . A_(i+1)" with r transitive, a property
// chain r o s below t, s-links back down the chain, left-side existentials
// on t and r, a disjointness that empties the start of the chain from its
// far end.
TEST(ParallelChains, SameFactsAsOneThread) {
  Onto t;
  const int n = 300;
  auto a = [](int i) { return "A" + std::to_string(i); };
  t.transitive("r");
  t.chain({"r", "s"}, "u");
  t.transitive("u");
  for (int i = 0; i + 1 < n; ++i) {
    t.ex(a(i), "r", a(i + 1));
    if (i % 7 == 0) t.ex(a(i + 1), "s", a(i / 2));
    if (i % 11 == 0) t.sub(a(i), "B" + std::to_string(i % 5));
  }
  t.gci(t.some("u", t.c(a(n / 2))), t.c("Hit"));
  t.gci(t.some("r", t.c("B3")), t.c("NearB3"));
  t.disjoint({"Hit", "NearB3"});
  el_check::expect_same_saturation(t.o, 4);
  el_check::expect_same_saturation(t.o, 8, false);
}

// owl:Thing below existentials: its context is never empty, and so are its
// successors and theirs (reached through links that cross threads), while
// every class inherits the links and the left-side existentials fire on
// them.
TEST(ParallelThing, SameFactsAsOneThread) {
  Onto t;
  const int n = 400;
  auto a = [](int i) { return "A" + std::to_string(i); };
  t.ex("Thing", "r", "A0");
  t.ex("Thing", "s", a(n / 3));
  t.transitive("r");
  for (int i = 0; i + 1 < n; ++i) {
    t.ex(a(i), "r", a(i + 1));
    if (i % 5 == 0) t.sub(a(i), "B" + std::to_string(i % 4));
    if (i % 9 == 0) t.ex(a(i), "s", "B" + std::to_string(i % 3));
  }
  t.gci(t.some("r", t.c("B2")), t.c("SeesB2"));
  t.gci(t.some("s", t.c("SeesB2")), t.c("Far"));
  el_check::expect_same_saturation(t.o, 8);
  el_check::expect_same_saturation(t.o, 3, false);
}

// Classification with the configured parallelism gives the one-thread
// taxonomy through the entry points (the engine's own threshold applies:
// the small case stays on one thread, the larger one goes parallel).
// One team serves many passes: every block runs exactly once per pass, on a
// worker id below the team size, whatever the pass sizes; a block that
// throws is rethrown to the caller and the team serves the next pass.
TEST(BlockTeam, EveryBlockOncePerPassAndErrorsReachTheCaller) {
  for (unsigned workers : {1u, 3u, 8u}) {
    el::detail::BlockTeam team(workers);
    for (std::size_t pass = 0; pass < 300; ++pass) {
      const std::size_t n = (pass * 37) % 1000, grain = 1 + pass % 16;
      std::vector<std::uint32_t> hits(n, 0);
      std::vector<std::uint8_t> bad_worker(el::detail::block_count(n, grain), 0);
      team.for_blocks(n, grain, [&](std::size_t begin, std::size_t end, std::size_t b, unsigned worker) {
        if (worker >= team.size() || begin != b * grain) bad_worker[b] = 1;
        for (std::size_t i = begin; i < end; ++i) ++hits[i];
      });
      ASSERT_TRUE(std::all_of(hits.begin(), hits.end(), [](std::uint32_t h) { return h == 1; })) << workers << " " << pass;
      ASSERT_EQ(std::accumulate(bad_worker.begin(), bad_worker.end(), 0u), 0u) << workers << " " << pass;
    }
    EXPECT_THROW(team.for_blocks(100, 1,
                                 [](std::size_t begin, std::size_t, std::size_t, unsigned) {
                                   if (begin == 57) throw std::runtime_error("block");
                                 }),
                 std::runtime_error);
    std::atomic<std::size_t> total{0};
    team.for_blocks(100, 1, [&](std::size_t begin, std::size_t end, std::size_t, unsigned) { total += end - begin; });
    EXPECT_EQ(total.load(), 100u) << workers;
  }
}

// Teams let go at once, before their workers all started, and of sizes
// whose workers start one another unevenly.
TEST(BlockTeam, LetGoBeforeItsWorkersStarted) {
  for (unsigned workers = 1; workers <= 13; ++workers)
    for (int k = 0; k < 20; ++k) {
      el::detail::BlockTeam team(workers);
      if (k % 2 == 0) continue;
      std::atomic<std::size_t> total{0};
      team.for_blocks(64, 1, [&](std::size_t begin, std::size_t end, std::size_t, unsigned) { total += end - begin; });
      ASSERT_EQ(total.load(), 64u) << workers;
    }
}

// Individuals said the same, and maybe different, among many other axioms
// (told or in the DL store): the passes that look for them side by side
// find them as one thread does.
TEST(ParallelEntryPoints, IndividualAxiomsAmongManyFound) {
  enum class Different { None, Told, InDlStore };
  for (Different different : {Different::None, Different::Told, Different::InDlStore}) {
    auto g = bench::generate_el_ontology(20000, 3);
    auto individual = [&](const char* iri) { return *core::declare_entity(g.ontology, iri, core::EntityKind::Individual); };
    const core::EntityId a = individual("http://example.org/p#a"), b = individual("http://example.org/p#b");
    ASSERT_TRUE(core::add_axiom(g.ontology, core::CoreAxiom::SameIndividual{{a, b}}).has_value());
    if (different == Different::Told)
      ASSERT_TRUE(core::add_axiom(g.ontology, core::CoreAxiom::DifferentIndividuals{{a, b}}).has_value());
    if (different == Different::InDlStore)
      core::dl_store_push_axiom(core::dl_store_mut(g.ontology), core::DlAxiom::DifferentIndividuals{{a, b}});
    for (unsigned threads : {1u, 6u}) {
      auto run = el::classify_el_traced(g.ontology, false, threads);
      ASSERT_TRUE(run.has_value());
      EXPECT_EQ(run->inconsistent, different != Different::None) << threads;
      EXPECT_EQ(run->taxonomy.unsatisfiable.size() >= 20000, different != Different::None) << threads;
    }
  }
}

TEST(ParallelEntryPoints, SameTaxonomy) {
  for (std::size_t n : {200u, 6000u, 20000u}) {
    auto g = bench::generate_el_ontology(n, 7);
    auto one = el::classify_el(g.ontology, 1);
    auto many = el::classify_el(g.ontology, 6);
    ASSERT_TRUE(one.has_value() && many.has_value());
    EXPECT_EQ(one->subsumptions, many->subsumptions) << n;
    EXPECT_EQ(one->equivalences, many->equivalences) << n;
    EXPECT_EQ(one->unsatisfiable, many->unsatisfiable) << n;
    // The session path: full run on several threads, then an incremental
    // update on one.
    core::CoreOntology o = g.ontology;
    auto first = el::el_session_classify(o, std::nullopt, false, 6);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->first.taxonomy.subsumptions, one->subsumptions);
    EXPECT_EQ(first->second.index.engine().ran_parallel(), n >= 6000);
    (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{g.classes[n / 2], g.classes[n / 3]});
    auto second = el::el_session_classify(o, std::move(first->second), false, 6);
    ASSERT_TRUE(second.has_value());
    auto full = el::classify_el(o, 1);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(second->first.taxonomy.subsumptions, full->subsumptions);
    EXPECT_EQ(second->second.last_path, el::ElSessionPath::Incremental);
  }
}

// The same terminology with its classes declared in hierarchy order and
// shuffled: the engine numbers the shuffled one's concepts in its told
// order, and the taxonomies agree class by class, on one thread and on
// several, and after an incremental addition.
TEST(ShuffledIds, SameTaxonomyAsInOrder) {
  for (std::size_t n : {400u, 20000u}) {
    auto in_order = bench::generate_el_ontology(n, 9, false);
    auto shuffled = bench::generate_el_ontology(n, 9, true);
    // Class ids to their place in the generator; other entities keep theirs.
    auto canon = [n](const bench::GeneratedOntology& g, const core::Taxonomy& t) {
      absl::flat_hash_map<core::EntityId, std::uint32_t> place;
      for (std::size_t i = 0; i < n; ++i) place[g.classes[i]] = 0x80000000u | static_cast<std::uint32_t>(i);
      auto m = [&](core::EntityId e) { auto it = place.find(e); return it == place.end() ? e : it->second; };
      std::vector<std::pair<std::uint32_t, std::uint32_t>> subs;
      for (auto [a, b] : t.subsumptions) subs.push_back({m(a), m(b)});
      std::sort(subs.begin(), subs.end());
      std::vector<std::vector<std::uint32_t>> eqs;
      for (const auto& group : t.equivalences) {
        eqs.emplace_back();
        for (auto e : group) eqs.back().push_back(m(e));
        std::sort(eqs.back().begin(), eqs.back().end());
      }
      std::sort(eqs.begin(), eqs.end());
      std::vector<std::uint32_t> unsat;
      for (auto e : t.unsatisfiable) unsat.push_back(m(e));
      std::sort(unsat.begin(), unsat.end());
      return std::tuple{subs, eqs, unsat};
    };
    for (unsigned threads : {1u, 6u}) {
      auto a = el::classify_el(in_order.ontology, threads);
      auto b = el::classify_el(shuffled.ontology, threads);
      ASSERT_TRUE(a.has_value() && b.has_value());
      EXPECT_FALSE(a->subsumptions.empty());
      EXPECT_EQ(canon(in_order, *a), canon(shuffled, *b)) << n << " " << threads;
    }
    auto after_addition = [n](bench::GeneratedOntology& g) {
      auto first = el::el_session_classify(g.ontology, std::nullopt, false, 1);
      EXPECT_TRUE(first.has_value());
      (void)core::add_axiom(g.ontology, core::CoreAxiom::SubClassOf{g.classes[n / 2], g.classes[n / 3]});
      auto second = el::el_session_classify(g.ontology, std::move(first->second), false, 1);
      EXPECT_TRUE(second.has_value());
      EXPECT_EQ(second->second.last_path, el::ElSessionPath::Incremental);
      return std::move(second->first.taxonomy);
    };
    auto ta = after_addition(in_order);
    auto tb = after_addition(shuffled);
    EXPECT_EQ(canon(in_order, ta), canon(shuffled, tb)) << n;
  }
}

// A load large enough for a team of its own keeps it for the passes before
// the saturation (among them the read for the concepts that get a
// transitive property's left-side concept) and the saturation's set-up
// (homes, the contexts to make and the superclasses they may take):
// every fact is the one thread's.
TEST(ParallelEntryPoints, TeamKeptByTheLoadSameFacts) {
  auto g = bench::generate_el_ontology(8000, 5);
  el::ElIndex index = el_check::index_for(g.ontology, 8, true, false, true, 8);
  std::unique_ptr<el::detail::BlockTeam> team = index.engine().kept_team.take();
  ASSERT_TRUE(team != nullptr);
  index.engine().kept_team.keep(std::move(team));
  el::saturate_el(index);
  bool parallel = false;
  const el_check::SaturationFacts many = el_check::facts_of(g.ontology, index, &parallel);
  EXPECT_TRUE(parallel);
  el_check::expect_same_facts(el_check::saturate_with(g.ontology, 1), many);
}

// From 100,000 entities on, the load lets its team go before the
// saturation (idle, its threads would hold memory through it): the passes
// before the saturation run on a team of their own, and the taxonomy is
// the one thread's.
TEST(ParallelEntryPoints, LargeLoadSameTaxonomy) {
  auto g = bench::generate_el_ontology(100000, 17);
  auto one = el::classify_el(g.ontology, 1);
  auto many = el::classify_el(g.ontology, 4);
  ASSERT_TRUE(one.has_value() && many.has_value());
  EXPECT_EQ(one->subsumptions, many->subsumptions);
  EXPECT_EQ(one->equivalences, many->equivalences);
  EXPECT_EQ(one->unsatisfiable, many->unsatisfiable);
}

// A large ontology on several threads: the gate runs beside the loading and
// refuses what it refuses on one thread, with the same text.
TEST(ParallelEntryPoints, GateBesideTheLoading) {
  auto g = bench::generate_el_ontology(20000, 11);
  auto& dl = core::dl_store_mut(g.ontology);
  auto atom = [&](std::size_t i) { return core::intern_class_expr(dl, core::ClassExpr::Atomic{g.classes[i]}); };
  const core::CeId either = core::intern_class_expr(dl, core::ClassExpr::Or{{atom(1), atom(2)}});
  core::dl_store_push_axiom(dl, core::DlAxiom::SubClassOf{atom(3), either});
  auto one = el::classify_el(g.ontology, 1);
  ASSERT_FALSE(one.has_value());
  for (unsigned threads : {2u, 6u}) {
    auto many = el::classify_el(g.ontology, threads);
    ASSERT_FALSE(many.has_value()) << threads;
    EXPECT_EQ(many.error().display(), one.error().display());
  }
}

// Large indexes let go on several threads are freed beside the caller: the
// session's full run after a removal drops the previous one, assignments
// drop the index they replace, and what stays answers as before.
TEST(ParallelEntryPoints, IndexesLetGoAnswerAlike) {
  auto g = bench::generate_el_ontology(20000, 13);
  core::CoreOntology o = g.ontology;
  auto first = el::el_session_classify(o, std::nullopt, false, 6);
  ASSERT_TRUE(first.has_value());
  el::ElIndex kept = first->second.index;  // a copy of a large index
  const std::size_t facts = kept.fact_count();
  ASSERT_TRUE(core::remove_axiom(o, 1).has_value());
  auto second = el::el_session_classify(o, std::move(first->second), false, 6);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->second.last_path, el::ElSessionPath::Full);
  auto fresh = el::classify_el(o, 1);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(second->first.taxonomy.subsumptions, fresh->subsumptions);
  EXPECT_EQ(second->first.taxonomy.equivalences, fresh->equivalences);
  // Copy and move assignments over large indexes.
  el::ElIndex other = second->second.index;
  const std::size_t other_facts = other.fact_count();
  other = kept;
  EXPECT_EQ(other.fact_count(), facts);
  kept = std::move(second->second.index);
  EXPECT_EQ(kept.fact_count(), other_facts);
  EXPECT_EQ(other.fact_count(), facts);
  for (std::size_t i = 0; i < fresh->subsumptions.size(); i += 97) {
    const auto [sub, sup] = fresh->subsumptions[i];
    EXPECT_TRUE(kept.entails_subsumption(sub, sup)) << sub << " " << sup;
  }
}

// A large run on several threads frees its index after it returns; the
// process waits for that at exit, and so does a forked child for its own
// runs only (the parent's threads are not in it).
TEST(ParallelEntryPoints, ExitWaitsForItsOwnFrees) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The child holds a copy of what the parent was freeing at the fork, which
  // nothing frees there: the sanitizers report it at the child's exit.
  GTEST_SKIP() << "fork of a threaded process under a sanitizer";
#endif
  auto g = bench::generate_el_ontology(20000, 5);
  auto first = el::classify_el(g.ontology, 4);
  ASSERT_TRUE(first.has_value());
  // An index whose loading kept its team for the taxonomy: the child makes
  // its own and lets the parent's go unjoined.
  auto index = std::make_unique<el::ElIndex>(el::build_el_index(g.ontology, 4));
  index->set_threads(4);
  el::saturate_el(*index);
  EXPECT_EXIT(
      {
        const core::Taxonomy t = el::extract_taxonomy(g.ontology, *index);
        index.reset();
        std::exit(t.subsumptions == first->subsumptions ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(el::extract_taxonomy(g.ontology, *index).subsumptions, first->subsumptions);
  EXPECT_EXIT(
      {
        auto again = el::classify_el(g.ontology, 4);
        std::exit(again.has_value() && again->subsumptions == first->subsumptions ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kavrendil
