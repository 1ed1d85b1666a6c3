// Throughput of the RDF reader, split into raptor's parsing into triples and
// our mapping of the triples to OWL.
//
//   python3 bench/owl/gen_ontology.py /tmp/gen --formats ofn
//   python3 bench/owl_rdf/gen_rdf.py /tmp/gen/generated.ofn /tmp/gen/generated
//   owl_rdf_bench /tmp/gen/generated.rdf /tmp/gen/generated.ttl [--repeat N]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "owl/rdf/reader.hpp"
#include "owl/rdf/triples.hpp"

namespace {

using namespace kavrendil::owl;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The kernel's line looks like "VmHWM:   123456 kB". Cutting the six characters of the label
// leaves text from which stol skips the blanks, reads 123456 and stops at the unit. Without such a
// line the result is -1.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--repeat" && i + 1 < argc) {
      // atoi gives 0 for text that is no number; the maximum still forces one run, so the best
      // times below are always set by a real measurement.
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: owl_rdf_bench FILE.rdf|FILE.ttl ... [--repeat N]\n");
    return 2;
  }
  for (const auto& path : files) {
    // The whole file is in memory before any clock starts, so disk time is in neither figure.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string bytes = buf.str();
    // Any name that doesn't end in .ttl is read as RDF/XML.
    const bool turtle = path.size() > 4 && path.compare(path.size() - 4, 4, ".ttl") == 0;
    const auto syntax = turtle ? rdf::RdfSyntax::Turtle : rdf::RdfSyntax::RdfXml;
    double best_parse = 1e300, best_map = 1e300;
    std::size_t triples = 0, components = 0, unmapped = 0;
    for (int r = 0; r < repeat; ++r) {
      auto t0 = Clock::now();
      std::string base("file://");
      base += path;
      auto graph = rdf::parse_triples(bytes, base, syntax);
      double parse = seconds_since(t0);
      if (!graph) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), graph.error().display().c_str());
        return 1;
      }
      BlankNodeScope scope;
      auto t1 = Clock::now();
      // Works on the graph parsed just above, which must stay alive until its size is read below.
      auto result = rdf::map_graph(*graph, scope);
      double map = seconds_since(t1);
      if (!result) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), result.error().display().c_str());
        return 1;
      }
      // The two minima are taken separately and may come from different runs. Parses of 1.0 and
      // 1.2 s with mappings of 0.5 and 0.4 s give a whole read of 1.4 s, though the runs took 1.5
      // and 1.6 s.
      best_parse = std::min(best_parse, parse);
      best_map = std::min(best_map, map);
      triples = graph->size();
      components = result->ontology.component_count();
      unmapped = result->unmapped.unmapped_triples;
    }
    const double mb = static_cast<double>(bytes.size()) / 1e6;
    std::printf("%s: %.1f MB, %zu triples, %zu components, %zu unmapped triples\n", path.c_str(), mb, triples,
                components, unmapped);
    std::printf("  raptor parse  %7.3f s  %7.1f MB/s\n", best_parse, mb / best_parse);
    // Also given per triple, since mapping works on triples and not on text: 3000000 triples in
    // 1.5 s are 2.0 M triples/s.
    std::printf("  OWL mapping   %7.3f s  %7.1f MB/s  (%.1f M triples/s)\n", best_map, mb / best_map,
                static_cast<double>(triples) / best_map / 1e6);
    std::printf("  whole read    %7.3f s  %7.1f MB/s\n", best_parse + best_map, mb / (best_parse + best_map));
    std::printf("  peak RSS      %ld MiB\n", peak_rss_kib() / 1024);
  }
  return 0;
}
