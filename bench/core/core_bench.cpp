// Throughput of the ontology store at scale: 1,000,000 told SubClassOf axioms
// over 200,000 classes, O(1) clones, and additions to a clone.
#include <benchmark/benchmark.h>

#include <string>

#include "core/ontology.hpp"
#include "core/taxonomy.hpp"

namespace {

using namespace kavrendil::core;

constexpr EntityId kClasses = 200000;
constexpr std::uint64_t kAxioms = 1000000;

// The k-th axiom: sub = k mod N, sup = sub + 1 + k / N (mod N); distinct for
// k below N * (N - 1).
CoreAxiom nth_axiom(std::uint64_t k) {
  const auto sub = static_cast<EntityId>(k % kClasses);
  const auto sup = static_cast<EntityId>((sub + 1 + k / kClasses) % kClasses);
  return CoreAxiom::SubClassOf{sub, sup};
}

CoreOntology build_big() {
  CoreOntology o;
  for (EntityId i = 0; i < kClasses; ++i) {
    if (!declare_entity(o, "http://example.org/onto#C" + std::to_string(i), EntityKind::Class)) std::abort();
  }
  for (std::uint64_t k = 0; k < kAxioms; ++k) {
    if (!add_axiom(o, nth_axiom(k))) std::abort();
  }
  return o;
}

const CoreOntology& big() {
  static const CoreOntology onto = build_big();
  return onto;
}

void BM_BuildOntology(benchmark::State& state) {
  for (auto _ : state) {
    CoreOntology o = build_big();
    benchmark::DoNotOptimize(o.axiom_store().size());
  }
  state.SetItemsProcessed(state.iterations() * kAxioms);
  state.counters["axioms"] = static_cast<double>(kAxioms);
  state.counters["classes"] = static_cast<double>(kClasses);
}
BENCHMARK(BM_BuildOntology)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CloneBig(benchmark::State& state) {
  const CoreOntology& src = big();
  for (auto _ : state) {
    CoreOntology copy = clone_core_ontology(src);
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CloneBig);

// First change to a clone copies the shared parts once.
void BM_CloneThenFirstWrite(benchmark::State& state) {
  const CoreOntology& src = big();
  std::uint64_t k = kAxioms;
  for (auto _ : state) {
    CoreOntology copy = clone_core_ontology(src);
    if (!add_axiom(copy, nth_axiom(k++))) std::abort();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CloneThenFirstWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

// Additions to a clone after its first write: amortised O(1) each.
void BM_AddToClone(benchmark::State& state) {
  CoreOntology copy = clone_core_ontology(big());
  std::uint64_t k = kAxioms;
  if (!add_axiom(copy, nth_axiom(k++))) std::abort();
  for (auto _ : state) {
    if (!add_axiom(copy, nth_axiom(k++))) std::abort();
  }
  state.SetItemsProcessed(state.iterations());
  if (!big().axiom_store().size() || big().axiom_store().size() != kAxioms) std::abort();  // source untouched
}
BENCHMARK(BM_AddToClone)->Iterations(1000000);

// Re-adding present axioms: deduplication through the content hash.
void BM_ReAddExisting(benchmark::State& state) {
  CoreOntology copy = clone_core_ontology(big());
  std::uint64_t k = 0;
  for (auto _ : state) {
    if (!add_axiom(copy, nth_axiom(k++ % kAxioms))) std::abort();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReAddExisting)->Iterations(1000000);

void BM_IsSubclassCached(benchmark::State& state) {
  std::vector<std::pair<EntityId, EntityId>> pairs;
  for (EntityId i = 0; i + 1 < kClasses; ++i) pairs.emplace_back(i, i + 1);
  Taxonomy t = new_taxonomy(std::move(pairs), {}, {});
  EntityId i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(is_subclass(t, i, i + 3));
    i = (i + 1) % (kClasses - 4);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsSubclassCached);

// A 4-ary tree of 50,000 classes given with its whole closure (every
// ancestor pair), as a classifier may produce it; reduction keeps the tree.
void BM_TransitiveReductionClosure(benchmark::State& state) {
  constexpr EntityId n = 50000;
  std::vector<std::pair<EntityId, EntityId>> closure;
  for (EntityId c = 1; c < n; ++c)
    for (EntityId a = (c - 1) / 4;; a = (a - 1) / 4) {
      closure.emplace_back(c, a);
      if (a == 0) break;
    }
  for (auto _ : state) {
    Taxonomy t = new_taxonomy(closure, {}, {});
    transitive_reduction(t);
    if (t.subsumptions.size() != n - 1) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * closure.size());
  state.counters["pairs"] = static_cast<double>(closure.size());
}
BENCHMARK(BM_TransitiveReductionClosure)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
