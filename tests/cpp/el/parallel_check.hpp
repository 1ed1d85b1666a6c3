#pragma once
// One saturation on the calling thread and one on several threads (the
// parallel scheduler forced on whatever the size) must hold the same facts:
// every context, its subsumers, its links and its predecessors, and the same
// taxonomy. Joined successors (ranges) are numbered in the order the
// saturation meets them, which hash-set order makes vary from run to run:
// they are left out, a link to one counts by its filler.
#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "el/el.hpp"
#include "el/engine.hpp"

namespace kavrendil::el_check {

struct SaturationFacts {
  std::vector<std::vector<el::detail::Cid>> subs;  // per concept, sorted; empty without a context
  // reached: non-empty in every model (owl:Thing, its successors, theirs),
  // what the nominal rules of later runs read.
  std::vector<std::uint8_t> has_context, unsat, reached;
  std::vector<std::set<std::tuple<el::detail::Pid, el::detail::Cid, el::detail::Cid, bool>>> succ;
  std::vector<std::multiset<std::pair<el::detail::Pid, el::detail::Cid>>> pred;
  bool exact = false;
  core::Taxonomy taxonomy;
};

// The facts of a saturated index.
inline SaturationFacts facts_of(const core::CoreOntology& ontology, const el::ElIndex& index,
                                bool* went_parallel = nullptr) {
  const auto& e = index.engine();
  SaturationFacts f;
  const std::size_t n = e.concept_count();
  f.subs.resize(n);
  f.has_context.resize(n);
  f.unsat.resize(n);
  f.reached.resize(n);
  f.succ.resize(n);
  f.pred.resize(n);
  auto joined = [&](el::detail::Cid c) { return e.info(c).kind == el::detail::ConceptKind::RangeConj; };
  for (el::detail::Cid c = 0; c < n; ++c) {
    const auto* cx = e.context(c);
    if (cx == nullptr || joined(c)) continue;
    f.has_context[c] = 1;
    f.unsat[c] = cx->unsat;
    f.reached[c] = cx->reached;
    EXPECT_EQ(e.subs_count(c), cx->subs.size());
    for (el::detail::Cid d : cx->subs)
      if (!joined(d)) f.subs[c].push_back(d);
    std::sort(f.subs[c].begin(), f.subs[c].end());
    for (const auto& l : cx->succ) f.succ[c].insert({l.p, joined(l.target) ? l.filler : l.target, l.filler, l.self != 0});
    for (const auto& [p, w] : cx->pred)
      if (!joined(w)) f.pred[c].insert({p, w});
  }
  f.exact = e.nominals_exact() && e.self_exact();
  bool inconsistent = false;
  f.taxonomy = el::taxonomy_of_index(ontology, index, inconsistent);
  core::canonicalize_taxonomy(f.taxonomy, ontology);
  if (went_parallel != nullptr) *went_parallel = e.ran_parallel();
  return f;
}

// An index of the ontology set up for a comparison: `bulk` off makes every
// context take its subsumers one at a time; `load_threads` loads it on that
// many (a large load then keeps its team for the passes that follow).
inline el::ElIndex index_for(const core::CoreOntology& ontology, unsigned threads, bool compress = true,
                             bool traces = false, bool bulk = true, unsigned load_threads = 1) {
  el::ElIndex index = el::build_el_index(ontology, load_threads);
  auto& e = index.engine();
  e.compress = compress;
  e.record_traces = traces;
  e.bulk_subsumers = bulk;
  e.parallel_min_contexts = 0;
  index.set_threads(threads);
  return index;
}

inline SaturationFacts saturate_with(const core::CoreOntology& ontology, unsigned threads, bool compress = true,
                                     bool* went_parallel = nullptr, bool traces = false, bool bulk = true) {
  el::ElIndex index = index_for(ontology, threads, compress, traces, bulk);
  el::saturate_el(index);
  return facts_of(ontology, index, went_parallel);
}

inline void expect_same_facts(const SaturationFacts& one, const SaturationFacts& many) {
  ASSERT_EQ(one.subs.size(), many.subs.size());
  for (std::size_t c = 0; c < one.subs.size(); ++c) {
    ASSERT_EQ(one.has_context[c], many.has_context[c]) << "concept " << c;
    EXPECT_EQ(one.unsat[c], many.unsat[c]) << "concept " << c;
    EXPECT_EQ(one.reached[c], many.reached[c]) << "concept " << c;
    EXPECT_EQ(one.subs[c], many.subs[c]) << "concept " << c;
    EXPECT_EQ(one.succ[c], many.succ[c]) << "concept " << c;
    EXPECT_EQ(one.pred[c], many.pred[c]) << "concept " << c;
  }
  EXPECT_EQ(one.exact, many.exact);
  EXPECT_EQ(one.taxonomy.subsumptions, many.taxonomy.subsumptions);
  EXPECT_EQ(one.taxonomy.equivalences, many.taxonomy.equivalences);
  auto u1 = one.taxonomy.unsatisfiable, u2 = many.taxonomy.unsatisfiable;
  std::sort(u1.begin(), u1.end());
  std::sort(u2.begin(), u2.end());
  EXPECT_EQ(u1, u2);
}

inline void expect_same_saturation(const core::CoreOntology& ontology, unsigned threads = 4,
                                   bool compress = true) {
  expect_same_facts(saturate_with(ontology, 1, compress), saturate_with(ontology, threads, compress));
}

}  // namespace kavrendil::el_check
