// Tableau timings: both pizza ontologies classified, an EL ontology with an
// ABox and conjunctions over existentials (the tests' fixture) checked and
// classified, a generated DL TBox (unions, universals, cardinalities,
// inverses) classified, a generated ABox checked for consistency, an ABox
// of one long list of different individuals (one merge among them), and a
// class enumerating the individuals classified. Prints one line per case: median wall
// time over the runs and the size of the answer (the list: its peak memory).
//   tableau_bench [classes=2000] [individuals=10000] [runs=5]
//   (KAVRENDIL_BENCH_THREADS sets the classification threads; default the cores)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/dl_store.hpp"
#include "core/ontology.hpp"
#include "peak_memory.hpp"
#include "parser/load.hpp"
#include "tableau/tableau.hpp"

namespace kavrendil::bench {
namespace {

using core::ClassExpr;
using core::DlAxiom;
using core::EntityKind;
using tableau::PropExpr;

double median_seconds(int runs, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

struct Gen {
  core::CoreOntology o;
  std::mt19937 rng{7};
  std::string base = "http://example.org/dlgen#";
  std::vector<core::CeId> classes;
  std::vector<core::EntityId> class_ids;
  std::vector<PropExpr> roles, inverses;

  core::CeId ce(ClassExpr e) { return core::intern_class_expr(core::dl_store_mut(o), std::move(e)); }
  void ax(DlAxiom a) { core::dl_store_push_axiom(core::dl_store_mut(o), std::move(a)); }
  std::size_t pick(std::size_t hi) { return std::uniform_int_distribution<std::size_t>(0, hi - 1)(rng); }
  // Counting stays on simple properties (r5, transitive, gives way to r4):
  // counting over a transitive one is outside OWL 2 DL and left unanswered.
  PropExpr counted(std::size_t k) const { return roles[k == 5 ? 4 : k]; }

  // A tree of classes with multiple features every few classes.
  void tbox(std::size_t n) {
    for (int k = 0; k < 8; ++k) {
      auto r = core::declare_entity(o, base + "r" + std::to_string(k), EntityKind::ObjectProperty).value();
      auto s = core::declare_entity(o, base + "s" + std::to_string(k), EntityKind::ObjectProperty).value();
      (void)core::add_axiom(o, core::CoreAxiom::InverseObjectProperties{r, s});
      if (k % 4 == 3) (void)core::add_axiom(o, core::CoreAxiom::FunctionalObjectProperty{r});
      if (k == 5) (void)core::add_axiom(o, core::CoreAxiom::TransitiveObjectProperty{r});
      roles.push_back(PropExpr::atomic(r));
      inverses.push_back(PropExpr::atomic(s));
    }
    for (std::size_t i = 0; i < n; ++i) {
      auto id = core::declare_entity(o, base + "C" + std::to_string(i), EntityKind::Class).value();
      class_ids.push_back(id);
      classes.push_back(ce(ClassExpr::Atomic{id}));
      if (i == 0) continue;
      const std::size_t parent = (i - 1) / 4;
      ax(DlAxiom::SubClassOf{classes[i], classes[parent]});
      const PropExpr r = roles[i % roles.size()];
      if (i % 5 == 0) ax(DlAxiom::SubClassOf{classes[i], ce(ClassExpr::Some{r, classes[pick(i)]})});
      if (i % 7 == 0)
        ax(DlAxiom::SubClassOf{classes[i], ce(ClassExpr::All{r, ce(ClassExpr::Or{{classes[pick(i)], classes[pick(i)]}})})});
      if (i % 11 == 0) ax(DlAxiom::SubClassOf{classes[i], ce(ClassExpr::MaxCardinality{2, counted(i % roles.size()), std::nullopt})});
      if (i % 13 == 0) {
        const core::CeId def = ce(ClassExpr::And{{classes[parent], ce(ClassExpr::Some{r, classes[pick(i)]})}});
        ax(DlAxiom::EquivalentClasses{{classes[i], def}});
      }
      if (i % 17 == 0) ax(DlAxiom::SubClassOf{classes[i], ce(ClassExpr::All{inverses[i % 8], classes[parent]})});
      if (i % 4 == 2) ax(DlAxiom::DisjointClasses{{classes[i], classes[i - 1]}});
      if (i % 37 == 0)
        ax(DlAxiom::SubClassOf{classes[i], ce(ClassExpr::MinCardinality{2, counted((i + 1) % 8), classes[pick(i)]})});
    }
  }

  // An ABox over a layer of its own: chains of existentials, universals
  // into unions, a maximum and a functional property; consistent by design.
  void abox(std::size_t n) {
    std::vector<core::CeId> p, q;
    for (int k = 0; k < 50; ++k) {
      p.push_back(ce(ClassExpr::Atomic{core::declare_entity(o, base + "P" + std::to_string(k), EntityKind::Class).value()}));
      q.push_back(ce(ClassExpr::Atomic{core::declare_entity(o, base + "Q" + std::to_string(k), EntityKind::Class).value()}));
    }
    for (int k = 0; k < 50; ++k) {
      ax(DlAxiom::SubClassOf{p[k], ce(ClassExpr::Some{roles[0], p[(k + 1) % 50]})});
      ax(DlAxiom::SubClassOf{p[k], ce(ClassExpr::All{roles[1], ce(ClassExpr::Or{{q[k], q[(k + 1) % 50]}})})});
      ax(DlAxiom::SubClassOf{p[k], ce(ClassExpr::MaxCardinality{3, roles[2], std::nullopt})});
      ax(DlAxiom::SubClassOf{q[k], ce(ClassExpr::All{inverses[1], p[k]})});
    }
    std::vector<core::EntityId> inds;
    for (std::size_t i = 0; i < n; ++i)
      inds.push_back(core::declare_entity(o, base + "i" + std::to_string(i), EntityKind::Individual).value());
    for (std::size_t i = 0; i < n; ++i) {
      ax(DlAxiom::ClassAssertion{inds[i], p[i % 50]});
      if (i + 1 < n) ax(DlAxiom::ObjectPropertyAssertion{inds[i], roles[2], inds[i + 1]});
      if (i % 2 == 0 && i + 50 < n) ax(DlAxiom::ObjectPropertyAssertion{inds[i], roles[1], inds[i + 50]});
      if (i % 3 == 0) ax(DlAxiom::ClassAssertion{inds[i], ce(ClassExpr::Or{{q[pick(50)], p[i % 50]}})});
      if (i % 5 == 0 && i + 1 < n) ax(DlAxiom::ObjectPropertyAssertion{inds[i], roles[3], inds[i + 1]});
    }
  }
};

// i0 … i{n-1} told apart, and j merged into i0 by a maximum of one.
void different_list(std::size_t n_inds, int runs) {
  core::CoreOntology o;
  const std::string base = "http://example.org/dlgen#";
  auto ind = [&](const std::string& n) { return core::declare_entity(o, base + n, EntityKind::Individual).value(); };
  std::vector<core::EntityId> members;
  for (std::size_t i = 0; i < n_inds; ++i) members.push_back(ind("i" + std::to_string(i)));
  auto& store = core::dl_store_mut(o);
  core::dl_store_push_axiom(store, DlAxiom::DifferentIndividuals{members});
  const auto r = PropExpr::atomic(core::declare_entity(o, base + "r", EntityKind::ObjectProperty).value());
  const auto at_most_one = core::intern_class_expr(store, ClassExpr::MaxCardinality{1, r, std::nullopt});
  core::dl_store_push_axiom(store, DlAxiom::ClassAssertion{ind("x"), at_most_one});
  core::dl_store_push_axiom(store, DlAxiom::ObjectPropertyAssertion{ind("x"), r, members[0]});
  core::dl_store_push_axiom(store, DlAxiom::ObjectPropertyAssertion{ind("x"), r, ind("j")});
  std::string verdict;
  const double s = bench::median_seconds(runs, [&] {
    auto v = tableau::kb_consistent_unseeded(o);
    verdict = !v ? "budget error (" + tableau::last_refusal_reason() + ")" : (*v ? "consistent" : "inconsistent");
  });
  std::printf("kb_consistent %zu different individuals %8.3f s  %s, peak %ld MiB\n", n_inds, s, verdict.c_str(),
              bench::peak_rss_mib());
}

// Median time of a whole classification of a loaded ontology, and its answer's size.
void classify_file(const char* name, const core::CoreOntology& onto, int runs, unsigned threads) {
  std::size_t pairs = 0;
  bool ok = true;
  const double s = bench::median_seconds(runs, [&] {
    auto p = tableau::prepare_alc(onto);
    auto t = tableau::classify_worker(*p, {}, true, threads);
    ok = t.has_value();
    pairs = ok ? t->subsumptions.size() : 0;
  });
  std::printf("classify %-16s %8.3f s  %zu subsumptions%s\n", name, s, pairs, ok ? "" : " (budget error)");
}

// C = {i0 … i{n-1}} (equivalent, then a mere subclass), C below E, one
// member told D: classified with the members' worlds in every test.
void enumeration(std::size_t n_inds, int runs) {
  for (const bool equivalent : {true, false}) {
    core::CoreOntology o;
    const std::string base = "http://example.org/dlgen#";
    auto entity = [&](const std::string& n, EntityKind k) { return core::declare_entity(o, base + n, k).value(); };
    std::vector<core::EntityId> members;
    for (std::size_t i = 0; i < n_inds; ++i) members.push_back(entity("i" + std::to_string(i), EntityKind::Individual));
    auto& store = core::dl_store_mut(o);
    auto atomic = [&](const std::string& n) {
      return core::intern_class_expr(store, ClassExpr::Atomic{entity(n, EntityKind::Class)});
    };
    const auto c = atomic("C");
    const auto one_of = core::intern_class_expr(store, ClassExpr::OneOf{members});
    if (equivalent) core::dl_store_push_axiom(store, DlAxiom::EquivalentClasses{{c, one_of}});
    else core::dl_store_push_axiom(store, DlAxiom::SubClassOf{c, one_of});
    core::dl_store_push_axiom(store, DlAxiom::SubClassOf{c, atomic("E")});
    core::dl_store_push_axiom(store, DlAxiom::ClassAssertion{members[n_inds / 2], atomic("D")});
    const std::string name = "enumeration of " + std::to_string(n_inds) + (equivalent ? " (equivalent)" : " (subclass)");
    classify_file(name.c_str(), o, runs, 1);
  }
}

}  // namespace
}  // namespace kavrendil::bench

int main(int argc, char** argv) {
  using namespace kavrendil;
  const std::size_t n_classes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  const std::size_t n_inds = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  // KAVRENDIL_BENCH_THREADS: classification threads (default: the cores).
  const char* th = std::getenv("KAVRENDIL_BENCH_THREADS");
  const unsigned threads = th != nullptr ? static_cast<unsigned>(std::strtoul(th, nullptr, 10))
                                         : std::max(1u, std::thread::hardware_concurrency());
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("classification threads: %u\n", threads);
  // First, so that the peak is the list's own.
  bench::different_list(n_inds, runs);
  bench::enumeration(n_inds, runs);
  for (const char* file : {"pizza-2016.owl", "pizza-2025.owl"}) {
    const auto path = std::filesystem::path(KAVRENDIL_SHARED_DATA_DIR) / "pizza" / file;
    auto onto = parser::load_ontology(path.string());
    if (!onto) {
      std::printf("%s: not loadable\n", file);
      continue;
    }
    bench::classify_file(file, *onto, runs, threads);
  }
  if (auto onto = parser::load_ontology(
          (std::filesystem::path(KAVRENDIL_TEST_DATA_DIR) / "tableau" / "el-abox-conjunctions.ofn").string())) {
    std::string verdict;
    const double c = bench::median_seconds(runs, [&] {
      auto r = tableau::kb_consistent_unseeded(*onto);
      verdict = !r ? "budget error (" + tableau::last_refusal_reason() + ")" : (*r ? "consistent" : "inconsistent");
    });
    std::printf("kb_consistent el-abox-conjunctions %8.3f s  %s\n", c, verdict.c_str());
    bench::classify_file("el-abox-conjunctions", *onto, runs, threads);
  }
  {
    bench::Gen g;
    g.tbox(n_classes);
    if (argc > 4) {  // which classes need more than the given expansion budget
      setenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", argv[4], 1);
      auto p = tableau::prepare_alc(g.o);
      for (std::size_t i = 0; i < g.class_ids.size(); ++i) {
        auto r = tableau::sat_atomic_class(*p, g.class_ids[i], {});
        if (!r) std::printf("C%zu: %s\n", i, tableau::last_refusal_reason().c_str());
      }
      unsetenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS");
      return 0;
    }
    std::size_t pairs = 0, unsat = 0;
    bool ok = true;
    const double s = bench::median_seconds(runs, [&] {
      auto p = tableau::prepare_alc(g.o);
      auto t = tableau::classify_worker(*p, {}, true, threads);
      ok = t.has_value();
      pairs = ok ? t->subsumptions.size() : 0;
      unsat = ok ? t->unsatisfiable.size() : 0;
    });
    std::printf("classify generated %zu classes %8.3f s  %zu subsumptions, %zu unsatisfiable%s\n", n_classes, s, pairs,
                unsat, ok ? "" : (" (" + tableau::last_refusal_reason() + ")").c_str());
    g.abox(n_inds);
    std::string verdict;
    const double c = bench::median_seconds(runs, [&] {
      auto r = tableau::kb_consistent_unseeded(g.o);
      verdict = !r ? "budget error (" + tableau::last_refusal_reason() + ")" : (*r ? "consistent" : "inconsistent");
    });
    std::printf("kb_consistent generated ABox %zu individuals %8.3f s  %s\n", n_inds, c, verdict.c_str());
    // Single tests on one prepared ontology with that ABox (each needs the
    // ABox's verdict, worked out once per prepared ontology).
    if (verdict != "consistent") return 0;
    auto prepared = tableau::prepare_alc(g.o);
    std::size_t satisfiable = 0;
    const double q = bench::median_seconds(runs, [&] {
      satisfiable = 0;
      for (std::size_t i = 0; i < 100 && i < g.class_ids.size(); ++i) {
        auto r = tableau::sat_atomic_class(*prepared, g.class_ids[i], {});
        satisfiable += r && *r ? 1 : 0;
      }
    });
    std::printf("sat_atomic_class x100 with the ABox %8.3f s  %zu satisfiable\n", q, satisfiable);
  }
  return 0;
}
