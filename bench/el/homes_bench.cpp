// How the parallel saturation's threads shared the work on a generated
// terminology, for each placement of the contexts' homes: the takes of a
// finished superclass's subsumers, those of what another thread published,
// and the takes at a context's own home (the difference). Homes that follow
// the told hierarchy should find the superclass at home more often than
// homes that ignore it; the counts depend on how the machine schedules the
// threads, so each placement runs several times and the spread is shown.
// Usage: el_homes_bench [classes (3000)] [threads (6)] [runs (5)] [seed (9)]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "el/el.hpp"
#include "el/engine.hpp"
#include "generator.hpp"

int main(int argc, char** argv) {
  using namespace kavrendil;
  const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3000;
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 6;
  const int runs = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
  const auto seed = static_cast<std::uint32_t>(argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 9);
  auto g = bench::generate_el_ontology(n, seed);
  struct Placement {
    const char* name;
    bool by_hierarchy;
    unsigned depth;
  };
  const Placement placements[] = {
      {"hierarchy from the top", true, 0},
      {"hierarchy from depth 3", true, 3},
      {"hierarchy nowhere", true, 255},
      {"first thread (default)", false, 5},
  };
  for (const Placement& p : placements) {
    std::vector<std::size_t> at_home;
    std::vector<double> ms;
    std::size_t takes_sum = 0, published_sum = 0;
    for (int r = 0; r < runs; ++r) {
      el::ElIndex index = el::build_el_index(g.ontology, 1);
      auto& e = index.engine();
      e.compress = true;
      e.parallel_min_contexts = 0;
      if (p.by_hierarchy) e.hierarchy_homes_min = 0;
      e.home_depth = p.depth;
      index.set_threads(threads);
      const auto t0 = std::chrono::steady_clock::now();
      el::saturate_el(index);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      takes_sum += e.bulk_takes();
      published_sum += e.published_takes();
      at_home.push_back(e.bulk_takes() - e.published_takes());
    }
    std::sort(at_home.begin(), at_home.end());
    std::sort(ms.begin(), ms.end());
    std::printf("%-24s takes=%zu published=%zu at_home min/median/max=%zu/%zu/%zu saturate median=%.1fms\n", p.name,
                takes_sum / static_cast<std::size_t>(runs), published_sum / static_cast<std::size_t>(runs),
                at_home.front(), at_home[at_home.size() / 2], at_home.back(), ms[ms.size() / 2]);
  }
  return 0;
}
