// Classifies generated EL ontologies of growing size and reports time and
// peak memory; then measures incremental reclassification after one added
// axiom. Usage: el_bench [--threads N] [--phases [--parallel-min N] [--home-depth N]] [--shuffled-ids] [--depth D]
// [--hierarchy-min N] [--file PATH] [sizes...]
// (default 10000 100000 300000). Memory per class is the peak over the
// model's own size. --depth D keeps the generated is-a tree D levels deep at
// every size (about log4 of the size otherwise: 8.3 at 100000).
// --phases times the steps of one classification (gate, loading, saturation,
// taxonomy, canonical ids, releasing the index) instead; with
// --parallel-min N it runs the saturation on several threads from N contexts
// on (where the parallel run starts to pay), and with --home-depth N the
// parallel run spreads the top N levels of the told hierarchy by hash;
// --hierarchy-min N places homes by the hierarchy from N contexts on.
// --file PATH classifies an ontology file (any syntax the loader reads)
// instead of a generated one, for a shape the generator does not make (the
// Gene-Ontology-sized file of bench/python/reuse_bench.py, say).

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "el/el.hpp"
#include "el/engine.hpp"
#include "el/session.hpp"
#include "generator.hpp"
#include "parser/load.hpp"
#include "peak_memory.hpp"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

long rss_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4 / 1024;
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The steps of classify_el, each timed on its own (wall seconds; the
// saturation's CPU seconds too). On several threads classify_el runs the
// gate and the canonical ids beside the loading and frees the index after
// it returns: "path" sums what remains on the caller's path.
long hierarchy_min = -1;  // --hierarchy-min N: homes by the told hierarchy from N contexts on

void time_phases(const kavrendil::core::CoreOntology& o, std::size_t n, unsigned threads, long parallel_min,
                 long home_depth) {
  using namespace kavrendil;
  auto t = std::chrono::steady_clock::now();
  auto lap = [&] {
    double s = seconds_since(t);
    t = std::chrono::steady_clock::now();
    return s;
  };
  (void)el::require_el_profile(o);
  const double gate = lap();
  const std::vector<core::EntityId> ids = core::canonical_entity_ids(o);
  const double canon_ids = lap();
  auto* index = new el::ElIndex(el::build_el_index(o, threads));
  index->set_threads(threads);
  index->engine().compress = true;
  if (parallel_min >= 0) index->engine().parallel_min_contexts = static_cast<std::size_t>(parallel_min);
  if (home_depth >= 0) index->engine().home_depth = static_cast<unsigned>(home_depth);
  if (hierarchy_min >= 0) index->engine().hierarchy_homes_min = static_cast<std::size_t>(hierarchy_min);
  const double load = lap();
  const double cpu0 = cpu_seconds();
  el::saturate_el(*index);
  const double sat = lap();
  const double sat_cpu = cpu_seconds() - cpu0;
  bool inconsistent = false;
  core::Taxonomy tax = el::taxonomy_of_index(o, *index, inconsistent);
  const double extract = lap();
  (void)el::has_unnamed_thing_equivalents(o, *index);
  const double thing = lap();
  core::canonicalize_taxonomy(tax, ids);
  const double canon = lap();
  const bool par = index->engine().ran_parallel();
  // Work done: derived subsumers and links over the contexts (time per
  // subsumer compares sizes whose classes carry different amounts of work).
  // Walks of a link target's subsumers (on one thread; a taken link is not
  // walked): their number and length grow with the depth, apart from the
  // cost of memory.
  const std::size_t walks = index->engine().target_walks();
  std::size_t subsumers = 0, links = 0, contexts = 0;
  for (el::detail::Cid c = 0; c < index->engine().concept_count(); ++c)
    if (const auto* cx = index->engine().context(c)) {
      ++contexts;
      subsumers += cx->subs.size();
      links += cx->succ.size();
    }
  delete index;
  const double release = lap();
  const double serial = gate + canon_ids + load + sat + extract + thing + canon + release;
  const double path = threads > 1 ? std::max(gate + canon_ids, load) + sat + extract + thing + canon : serial;
  std::fprintf(stderr,
               "phases classes=%zu threads=%u parallel=%d gate=%.3f canonical_ids=%.3f load=%.3f saturate=%.3f "
               "(cpu %.3f) extract=%.3f thing=%.3f canonical=%.3f release=%.3f path=%.3f\n",
               n, threads, par ? 1 : 0, gate, canon_ids, load, sat, sat_cpu, extract, thing, canon, release, path);
  std::fprintf(stderr,
               "  work contexts=%zu subsumers=%zu (%.1f per context) links=%zu (%.1f per context) "
               "target_walks=%zu (%.2f per context) saturate=%.1fus/class %.1fns/subsumer\n",
               contexts, subsumers, static_cast<double>(subsumers) / static_cast<double>(contexts), links,
               static_cast<double>(links) / static_cast<double>(contexts), walks,
               static_cast<double>(walks) / static_cast<double>(contexts), sat * 1e6 / static_cast<double>(n),
               sat * 1e9 / static_cast<double>(subsumers));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavrendil;
  std::vector<std::size_t> sizes;
  unsigned threads = 1;
  bool phases = false;
  long parallel_min = -1;
  long home_depth = -1;
  bool shuffled = false;
  double depth = 0;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::strtoul(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--phases") == 0) phases = true;
    else if (std::strcmp(argv[i], "--parallel-min") == 0 && i + 1 < argc) parallel_min = std::strtol(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--home-depth") == 0 && i + 1 < argc) home_depth = std::strtol(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--shuffled-ids") == 0) shuffled = true;
    else if (std::strcmp(argv[i], "--depth") == 0 && i + 1 < argc) depth = std::strtod(argv[++i], nullptr);
    else if (std::strcmp(argv[i], "--hierarchy-min") == 0 && i + 1 < argc) hierarchy_min = std::strtol(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) file = argv[++i];
    else sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  }
  if (file != nullptr) {
    auto loaded = parser::load_ontology_lenient(file);
    if (!loaded) {
      std::fprintf(stderr, "%s: %s\n", file, loaded.error().display().c_str());
      return 1;
    }
    const std::size_t n = loaded->entity_registry().records.size();
    if (phases) {
      time_phases(*loaded, n, threads, parallel_min, home_depth);
      return 0;
    }
    const long model = rss_mb();
    const auto t0 = std::chrono::steady_clock::now();
    auto result = el::classify_el(*loaded, threads);
    const double full = seconds_since(t0);
    if (!result) {
      std::fprintf(stderr, "classification failed: %s\n", result.error().display().c_str());
      return 1;
    }
    std::fprintf(stderr, "file=%s entities=%zu threads=%u classify=%.3fs (%.1fus/entity) edges=%zu peak_rss=%ldMB (%.0fB/entity over the model)\n",
                 file, n, threads, full, full * 1e6 / static_cast<double>(n), result->subsumptions.size(),
                 kavrendil::bench::peak_rss_mib(),
                 static_cast<double>(kavrendil::bench::peak_rss_mib() - model) * 1048576.0 / static_cast<double>(n));
    return 0;
  }
  if (sizes.empty()) sizes = {10000, 100000, 300000};
  for (std::size_t n : sizes) {
    auto t0 = std::chrono::steady_clock::now();
    auto g = bench::generate_el_ontology(n, 42, shuffled, depth);
    double gen = seconds_since(t0);
    const long model = rss_mb();
    if (phases) {
      time_phases(g.ontology, n, threads, parallel_min, home_depth);
      continue;
    }
    t0 = std::chrono::steady_clock::now();
    auto result = el::classify_el(g.ontology, threads);
    double full = seconds_since(t0);
    if (!result) {
      std::fprintf(stderr, "classification failed: %s\n", result.error().display().c_str());
      return 1;
    }
    std::fprintf(stderr,
                 "classes=%zu threads=%u told_axioms=%zu dl_axioms=%zu generate=%.2fs classify=%.3fs (%.1fus/class) "
                 "edges=%zu groups=%zu unsat=%zu model_rss=%ldMB peak_rss=%ldMB (%.0fB/class over the model)\n",
                 n, threads, g.told_axioms, g.dl_axioms, gen, full, full * 1e6 / static_cast<double>(n),
                 result->subsumptions.size(), result->equivalences.size(), result->unsatisfiable.size(), model,
                 kavrendil::bench::peak_rss_mib(), static_cast<double>(kavrendil::bench::peak_rss_mib() - model) * 1048576.0 / static_cast<double>(n));

    // Incremental: a saturated session, then one added axiom.
    core::CoreOntology o = g.ontology;
    t0 = std::chrono::steady_clock::now();
    auto first = el::el_session_classify(o, std::nullopt, false, threads);
    double session_full = seconds_since(t0);
    if (!first) return 1;
    auto session = std::move(first->second);
    (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{g.classes[n / 2], g.classes[n / 3]});
    t0 = std::chrono::steady_clock::now();
    auto second = el::el_session_classify(o, std::move(session), false);
    double incr = seconds_since(t0);
    if (!second) return 1;
    std::fprintf(stderr, "  session full=%.3fs incremental(one axiom)=%.3fs path=%s speedup=%.1fx\n", session_full,
                 incr, second->second.last_path == el::ElSessionPath::Incremental ? "incremental" : "other",
                 session_full / (incr > 0 ? incr : 1e-9));
    // A new class under an existing one, as a user adds it: best of 5.
    session = std::move(second->second);
    double best = 1e9;
    for (int k = 0; k < 5; ++k) {
      auto fresh = core::declare_entity(o, "http://example.org/elbench#New" + std::to_string(k), core::EntityKind::Class);
      if (!fresh) return 1;
      (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{*fresh, g.classes[n - 1 - k * (n / 7)]});
      t0 = std::chrono::steady_clock::now();
      auto next = el::el_session_classify(o, std::move(session), false);
      best = std::min(best, seconds_since(t0));
      if (!next) return 1;
      session = std::move(next->second);
    }
    std::fprintf(stderr, "  incremental(new class under an old one, best of 5)=%.4fs\n", best);
  }
  return 0;
}
