// Writing and reading the snapshot of the 100,000-class EL benchmark
// ontology (told SubClassOf and existentials, defined classes in the DL store).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "generator.hpp"
#include "snapshot/snapshot.hpp"

namespace {

namespace ks = kavrendil::snapshot;

const kavrendil::bench::GeneratedOntology& ontology() {
  static const auto g = kavrendil::bench::generate_el_ontology(100000);
  return g;
}

// The pretty document of this ontology is larger than the default 16 MiB
// allowance for untrusted text, so the benchmark raises that one limit.
kavrendil::core::ResourceLimits bench_limits() {
  kavrendil::core::ResourceLimits limits;
  limits.max_json_bytes = 1ull << 30;
  return limits;
}

const std::string& text() {
  static const std::string t = ks::export_snapshot_json(ontology().ontology).value();
  return t;
}

void BM_Export(benchmark::State& state) {
  const auto& o = ontology().ontology;
  for (auto _ : state) {
    auto t = ks::export_snapshot_json(o);
    if (!t) state.SkipWithError(t.error().display().c_str());
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
  state.counters["bytes"] = static_cast<double>(text().size());
}

void BM_Import(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto o = ks::import_snapshot_json(t, bench_limits());
    if (!o) state.SkipWithError(o.error().display().c_str());
    benchmark::DoNotOptimize(o);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_ReadOnly(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto s = ks::snapshot_from_str(t);
    if (!s) state.SkipWithError(s.error().display().c_str());
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The round trip must hold before its speed means anything.
  auto back = ks::import_snapshot_json(text(), bench_limits());
  if (!back) {
    std::fprintf(stderr, "import failed: %s\n", back.error().display().c_str());
    return 1;
  }
  auto again = ks::export_snapshot_json(*back);
  if (!again || *again != text()) {
    std::fprintf(stderr, "round trip changed the document\n");
    return 1;
  }
  std::fprintf(stderr, "entities %zu, told axioms %zu, dl axioms %zu, document %zu bytes\n",
               ontology().ontology.entity_count(), ontology().ontology.axiom_store().size(),
               ontology().ontology.dl_store().axioms.size(), text().size());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
