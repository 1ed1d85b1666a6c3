// Load time per syntax: the reader alone, then the whole lenient load (read,
// pre-scan, parse, map, finalize), so the mapping's share is visible.
//
// usage: parser_load_bench [--repeat N] [--load-only] FILE...

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "parser/load.hpp"
#include "parser/read.hpp"
#include "peak_memory.hpp"

namespace kp = kavrendil::parser;

namespace {

// Binary mode keeps the bytes as they are on disk, so text.size() in the report is the file's
// size.
std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A call ends when it returns: what it gives back (a whole ontology, whose
// freeing is its holder's business later) is dropped after the clock stops.
template <typename F>
double best_ms(int repeat, F&& f) {
  // f must return a value, because result holds it until the clock has been read. The start value
  // would be returned if repeat were below 1, which main rules out.
  double best = 1e300;
  for (int i = 0; i < repeat; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto result = f();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ms);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  bool load_only = false;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--load-only") == 0) {
      load_only = true;
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: parser_load_bench [--repeat N] [--load-only] FILE...\n");
    return 2;
  }
  for (const char* path : files) {
    std::string text = slurp(path);
    // The extension's format counts only when its verdict is Decided; otherwise it is replaced by
    // what the start of the text suggests.
    auto format = kp::extension_decision(path).format;
    if (kp::extension_decision(path).verdict != kp::ExtensionVerdict::Decided) {
      // substr stops at the end of the text, so a file shorter than the sample is fine.
      auto sniffed = kp::sniff_format(std::string_view(text).substr(0, kp::kSampleBytes));
      if (!sniffed) {
        std::fprintf(stderr, "%s: format not detected\n", path);
        // An undetected format skips this file, in --load-only mode too, and the remaining files
        // still run.
        continue;
      }
      format = *sniffed;
    }
    std::size_t components = 0;
    // The whole load alone, its wall and process time (every thread's) per
    // run: on a busy machine the time it costs the machine tells more.
    if (load_only) {
      std::vector<double> walls, cpus;
      for (int i = 0; i < repeat; ++i) {
        rusage r0{}, r1{};
        getrusage(RUSAGE_SELF, &r0);
        auto start = std::chrono::steady_clock::now();
        auto loaded = kp::load_ontology_lenient(path);
        walls.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        getrusage(RUSAGE_SELF, &r1);
        auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
        // User plus system time spent between the two readings. loaded is still alive at the
        // second one, so its freeing isn't counted.
        cpus.push_back(ms(r1.ru_utime) - ms(r0.ru_utime) + ms(r1.ru_stime) - ms(r0.ru_stime));
      }
      // Sorted separately, so the smallest wall and CPU times may belong to different runs. The
      // median is the element at size / 2: index 1 of 3 runs, and index 2, the upper middle one,
      // of 4.
      std::sort(walls.begin(), walls.end());
      std::sort(cpus.begin(), cpus.end());
      std::printf("load wall min %.1f med %.1f  cpu min %.1f med %.1f\n", walls[0], walls[walls.size() / 2], cpus[0], cpus[cpus.size() / 2]);
      continue;
    }
    // Parses text that is already in memory, whereas the load further down is given the path. The
    // component count leaves through the captured reference, and a failed parse sets it to 0.
    double reader = best_ms(repeat, [&] {
      auto parsed = kp::parse_with_reader(text, format);
      components = parsed ? parsed->component_count() : 0;
      return parsed;
    });
    std::uint64_t estimate = 0;
    // The assignment is also the returned value, so best_ms has something to hold while estimate
    // keeps the last result.
    double prescan = best_ms(repeat, [&] { return estimate = kp::prescan_estimate(text, format); });
    // The phases of one load, each timed on its own.
    double map_ms = 0, finalize_ms = 0;
    {
      // Parsed once more outside the clock, only to give the mapping its input. These phases run
      // once each, not best of repeat.
      auto parsed = kp::parse_with_reader(text, format);
      if (parsed) {
        auto t0 = std::chrono::steady_clock::now();
        auto mapped = kp::map_ontology(parsed->ontology, kp::lenient_options());
        auto t1 = std::chrono::steady_clock::now();
        if (mapped) {
          // Takes over the mapped ontology and its meta by move, so nothing may use mapped after
          // this. If mapping fails, finalize_ms stays 0 while map_ms still shows the time spent.
          auto done = kp::finalize_load(std::move(mapped->ontology), std::move(mapped->meta), false, false);
          auto t2 = std::chrono::steady_clock::now();
          finalize_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
        }
        map_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
      }
    }
    std::size_t told = 0, dl = 0;
    std::string error;
    // Each run overwrites the counts, so the report shows those of the last successful one.
    double load = best_ms(repeat, [&] {
      auto loaded = kp::load_ontology_lenient(path);
      if (loaded) {
        told = loaded->axiom_store().size();
        dl = loaded->dl_store().axioms.size();
      } else {
        error = loaded.error().display();
      }
      return loaded;
    });
    // The factor is load over reader: 500 ms against 200 ms prints x2.50. Mapping and finalize
    // come from a single run, so the parts need not add up to the best load time. The peak covers
    // the whole process, earlier files included.
    std::printf("%s\n", fmt::format("{}: {} bytes, {} components, pre-scan {:.0f} ms (estimate {}), reader {:.0f} ms, "
                                     "load {:.0f} ms (x{:.2f}; mapping {:.0f} ms, finalize {:.0f} ms), {} told + {} DL axioms, peak RSS {} MiB{}",
                                     path, text.size(), components, prescan, estimate, reader, load, load / reader, map_ms, finalize_ms,
                                     told, dl,
                                     kavrendil::bench::peak_rss_mib(), error.empty() ? "" : ", error: " + error)
                            .c_str());
  }
  return 0;
}
