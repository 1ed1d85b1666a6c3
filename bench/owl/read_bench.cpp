// Reads OWL documents with our readers and reports throughput.
//
// usage: owl_read_bench [--repeat N] [--compare] FILE...
// --compare also checks that all files give the same canonical dump.
// The syntax is taken from the extension: .ofn functional syntax, .owx OWL/XML.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "owl/read.hpp"
#include "peak_memory.hpp"

using namespace kavrendil::owl;

namespace {

// Opening at the end lets tellg give the size, so the buffer is allocated once at full length. The
// seek back to 0 is needed before reading, or nothing would be left to read.
std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// User and system CPU seconds of this process so far.
std::pair<double, double> cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Joins whole seconds and microseconds: 2 s and 500000 us become 2.5.
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {secs(u.ru_utime), secs(u.ru_stime)};
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  bool compare = false;
  std::vector<std::string> dumps;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--compare") == 0) {
      compare = true;
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::atoi(argv[++i]);
    } else {
      // A --repeat with no number after it also lands here and is taken as a file name.
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: owl_read_bench [--repeat N] FILE...\n");
    return 2;
  }
  for (const char* path : files) {
    std::string bytes = slurp(path);
    std::string_view name(path);
    // The length test comes first because size() - 4 would wrap around for a shorter name.
    bool xml = name.size() >= 4 && name.substr(name.size() - 4) == ".owx";
    double best = 1e100, best_user = 1e100, best_sys = 0;
    std::size_t components = 0, memory = 0, nodes = 0, iris = 0;
    for (int r = 0; r < repeat; ++r) {
      BlankNodeScope scope;
      auto cpu0 = cpu_seconds();
      auto start = std::chrono::steady_clock::now();
      auto result = xml ? read_owlxml(bytes, scope) : read_functional(bytes, scope);
      double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!result) {
        std::fprintf(stderr, "%s: %s\n", path, result.error().display().c_str());
        return 1;
      }
      // Read while result is still alive, so freeing the model counts in neither the CPU time nor
      // the wall time.
      auto cpu1 = cpu_seconds();
      best = std::min(best, secs);
      // User and system time are kept as a pair from the run with the least user time. Runs of 1.0
      // + 0.3 and 0.9 + 0.5 report 0.9 + 0.5, although the first has the smaller sum.
      if (cpu1.first - cpu0.first < best_user) {
        best_user = cpu1.first - cpu0.first;
        best_sys = cpu1.second - cpu0.second;
      }
      // Dumped once per file and after both clocks were read, so --compare adds nothing to the
      // times. A failed read leaves main, which keeps dumps[i] in step with files[i].
      if (compare && r == 0) dumps.push_back(canonical_dump(*result));
      components = result->component_count();
      nodes = result->node_count();
      iris = result->iri_count();
      memory = result->memory_bytes();
    }
    double mb = static_cast<double>(bytes.size()) / 1e6;
    std::printf(
        "%s: %.1f MB, %zu components, %zu nodes, %zu IRIs, wall %.3f s = %.1f MB/s, cpu user %.3f s + sys %.3f s = %.1f MB/s, "
        "model %.1f MB, peak RSS %.1f MB\n",
        path, mb, components, nodes, iris, best, mb / best, best_user, best_sys, mb / (best_user + best_sys),
        static_cast<double>(memory) / 1e6, static_cast<double>(kavrendil::bench::peak_rss_kib()) / 1024.0);
  }
  if (compare) {
    // Each file is compared with the first one only, and the first difference ends the program
    // with status 1.
    for (std::size_t i = 1; i < dumps.size(); ++i) {
      bool same = dumps[i] == dumps[0];
      std::printf("%s %s %s\n", files[i], same ? "has the same canonical dump as" : "DIFFERS from", files[0]);
      if (!same) return 1;
    }
  }
  return 0;
}
