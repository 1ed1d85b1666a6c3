// The join machinery: semi-naive rounds (each new triple fired once against
// what the round starts with, in chunks on several threads, conclusions
// stored in chunk order so the outcome does not depend on the thread count),
// and the closing of the transitive relations between rounds, which the
// pairwise joins would do in time cubic on a chain.
#include "rules/state.hpp"

#include <thread>

namespace kavrendil::rules {

// Semi-naive rounds: every triple stored since the last round is joined
// against everything held at the start of this round (the round's own
// triples included, so no rule instance is missed), then all conclusions
// are stored. Joining only reads the engine, so the round's triples are
// split into chunks fired on several threads; each chunk collects its
// conclusions and reports apart, and they are stored in chunk order, so
// the outcome and read-back order do not depend on the thread count.
void Engine::State::run() {
  while (next < triples.size() && !exceeded && !should_stop()) {
    if (values_wanted) index_literal_values();
    const std::size_t begin = next, end = triples.size();
    next = end;
    // Triples that register structures change the engine's tables: they
    // fire first, alone, in order.
    Out first;
    std::vector<Id> rest;
    rest.reserve(end - begin);
    chunk_out = &first;
    for (std::size_t pos = begin; pos < end; ++pos) {
      if (dead[pos]) continue;
      const auto& t = triples[pos];
      if (t[1] == kIntersectionOf || t[1] == kPropertyChainAxiom || t[1] == kHasKey) {
        fire(t[0], t[1], t[2]);
      } else {
        if ((t[1] == kHasValue || t[1] == kTargetValue) && lit(t[2]) && !values_wanted) {
          values_wanted = true;
          index_literal_values();
        }
        rest.push_back(static_cast<Id>(pos));
      }
    }
    chunk_out = nullptr;
    const std::size_t chunks = (rest.size() + kChunk - 1) / kChunk;
    std::vector<Out> outs(chunks);
    auto work = [&](std::atomic<std::size_t>& cursor) {
      for (std::size_t c; (c = cursor.fetch_add(1)) < chunks;) {
        if (should_stop()) break;
        chunk_out = &outs[c];
        const std::size_t stop = std::min(rest.size(), (c + 1) * kChunk);
        for (std::size_t i = c * kChunk; i < stop; ++i) {
          const auto t = triples[rest[i]];
          fire(t[0], t[1], t[2]);
        }
        chunk_out = nullptr;
      }
    };
    std::atomic<std::size_t> cursor{0};
    const std::size_t helpers = std::min<std::size_t>(threads, chunks) - (chunks > 0 ? 1 : 0);
    {
      std::vector<std::jthread> pool;
      pool.reserve(helpers);
      for (std::size_t h = 0; h < helpers; ++h) pool.emplace_back([&] { work(cursor); });
      work(cursor);
    }
    if (stopped.load(std::memory_order_relaxed)) return;
    absorb(first);
    for (Out& o : outs) {
      if (should_stop()) return;
      absorb(o);
    }
    close_hierarchies();
  }
}

// Stores a triple the closing search found; false when it was held.
bool Engine::State::store_closed(Id s, Id p, Id o) {
  if (!store(s, p, o)) return false;
  by_closure.back() = 1;
  return true;
}

// Closes the transitive relations over the triples stored since the last
// call. Each new edge (s p o) links every x reaching s (s itself too) to
// every z o reaches (o too); with the relation closed before, that is the
// whole closure (edges not yet looked at only add pairs that are true).
// Types follow: the instances of a class get each superclass it gained,
// and each new type brings the superclasses of its class. Every pair is
// looked at a bounded number of times per edge that makes it, so the work
// follows the closure's size, not the number of paths.
void Engine::State::close_hierarchies() {
  const std::size_t from = closed_upto, to = triples.size();
  closed_upto = to;
  if (from >= to || exceeded) return;
  std::vector<std::array<Id, 3>> edges;
  std::vector<std::array<Id, 2>> new_types;
  auto transitive = [&](Id p) { return p != kType && p != kSameAs && !lit(p) && has(p, kType, kTransitive); };
  for (std::size_t pos = from; pos < to; ++pos) {
    if (dead[pos] || by_closure[pos]) continue;
    const auto t = triples[pos];
    if (t[1] == kType) {
      new_types.push_back({t[0], t[2]});
      // A property made transitive: every pair it holds is an edge.
      if (t[2] == kTransitive && t[0] != kType && t[0] != kSameAs) {
        for (Id q : positions(by_p, t[0])) {
          if (!lit(triples[q][2])) edges.push_back(triples[q]);
        }
      }
    }
    if (t[1] == kSubClassOf || t[1] == kSubPropertyOf || (!lit(t[2]) && transitive(t[1]))) edges.push_back(t);
  }
  std::size_t steps = 0;
  auto stop_now = [&] { return exceeded || ((++steps & kPollMask) == 0 && should_stop()) || stopped.load(); };
  std::vector<std::array<Id, 2>> new_subclass;  // subClassOf pairs made or first seen here
  // The standard incremental closure over the pairs already closed: the
  // edges of this batch not yet looked at are left out of what a node
  // reaches or is reached from until their turn (through them the pairs
  // found would not be closed, and skipping a node that reaches o would
  // lose what o reaches).
  absl::flat_hash_set<std::array<Id, 3>, TripleHash> waiting(edges.begin(), edges.end());
  auto closed = [&](Id a, Id p, Id b) { return has(a, p, b) && !waiting.contains(std::array<Id, 3>{a, p, b}); };
  for (const auto& e : edges) {
    if (waiting.erase(e) == 0) continue;  // a repeat
    const Id s = e[0], p = e[1], o = e[2];
    const bool schema = p == kSubClassOf || p == kSubPropertyOf;
    // An x already reaching o has what o reaches: only the others gain pairs.
    std::vector<Id> from_nodes;
    for (Id x : subjects(p, s)) {
      if (x != s && closed(x, p, s) && !closed(x, p, o)) from_nodes.push_back(x);
    }
    from_nodes.push_back(s);
    std::vector<Id> to_nodes;
    for (Id z : objects(o, p)) {
      if (z != o && closed(o, p, z)) to_nodes.push_back(z);
    }
    to_nodes.push_back(o);
    if (p == kSubClassOf) new_subclass.push_back({s, o});
    for (Id x : from_nodes) {
      for (Id z : to_nodes) {
        if (stop_now()) return;
        if (schema && x == z) continue;
        if (store_closed(x, p, z) && p == kSubClassOf) new_subclass.push_back({x, z});
      }
    }
  }
  // cax-sco: subClassOf is closed now.
  for (const auto& [c, d] : new_subclass) {
    const std::vector<Id> instances = subjects(kType, c);
    for (Id y : instances) {
      if (stop_now()) return;
      store_closed(y, kType, d);
    }
  }
  for (const auto& [y, c] : new_types) {
    const std::vector<Id> supers = objects(c, kSubClassOf);
    for (Id d : supers) {
      if (stop_now()) return;
      store_closed(y, kType, d);
    }
  }
}

void Engine::State::absorb(Out& o) {
  for (Inconsistency& r : o.reports) report(std::move(r.rule), std::move(r.description));
  for (const auto& [node, head] : o.lists) register_list(node, head);
  for (const auto& n : o.pending) {
    if (exceeded) break;
    store(n[0], n[1], n[2]);
  }
  o = Out{};
}

}  // namespace kavrendil::rules
