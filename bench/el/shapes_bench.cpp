// Classifies told shapes that are quadratic when handled naively and reports
// time and peak memory: one EquivalentClasses axiom of n classes, a told
// cycle of n classes, a told chain of n classes. One shape per run, so the
// peak memory is the shape's own. Usage: el_shapes_bench equivalence|cycle|chain n

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/ontology.hpp"
#include "el/el.hpp"
#include "peak_memory.hpp"

namespace {

}  // namespace

int main(int argc, char** argv) {
  using namespace kavrendil;
  if (argc != 3) {
    std::fprintf(stderr, "usage: el_shapes_bench equivalence|cycle|chain n\n");
    return 2;
  }
  const std::string_view shape = argv[1];
  const std::size_t n = std::strtoull(argv[2], nullptr, 10);
  if (n < 2 || (shape != "equivalence" && shape != "cycle" && shape != "chain")) {
    std::fprintf(stderr, "usage: el_shapes_bench equivalence|cycle|chain n (n >= 2)\n");
    return 2;
  }
  core::CoreOntology o;
  std::vector<core::EntityId> c;
  c.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto id = core::declare_entity(o, fmt::format("http://example.org/shape#C{}", i), core::EntityKind::Class);
    if (!id) return 1;
    c.push_back(*id);
  }
  if (shape == "equivalence") {
    if (!core::add_axiom(o, core::CoreAxiom::EquivalentClasses{c})) return 1;
  } else {
    for (std::size_t i = 0; i + 1 < n; ++i)
      if (!core::add_axiom(o, core::CoreAxiom::SubClassOf{c[i], c[i + 1]})) return 1;
    if (shape == "cycle" && !core::add_axiom(o, core::CoreAxiom::SubClassOf{c[n - 1], c[0]})) return 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  auto result = el::classify_el(o);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!result) {
    std::fprintf(stderr, "classification failed: %s\n", result.error().display().c_str());
    return 1;
  }
  std::size_t grouped = 0;
  for (const auto& g : result->equivalences) grouped += g.size();
  std::printf("shape=%s classes=%zu classify=%.3fs edges=%zu grouped=%zu peak_rss=%ldMB\n", argv[1], n, secs,
              result->subsumptions.size(), grouped, kavrendil::bench::peak_rss_mib());
  return 0;
}
