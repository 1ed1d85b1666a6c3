// The told hierarchy's shape, read before the rules run: entities numbered
// so that superclasses come first, told cycles collapsed to one concept,
// classes with one told superclass read through it, and the order in which
// contexts start (what a context needs is finished before it).
#include "el/engine_internal.hpp"

#include <algorithm>
#include <atomic>

#include <absl/container/inlined_vector.h>

namespace kavrendil::el::detail {

using core::ClassExpr;
using core::CoreAxiom;
using core::DlAxiom;

// Roots in an order where what each one's edges lead to (transitively)
// comes before it; concepts that are no root are walked through, not listed,
// except those below `settled`, which the walk does not enter.
template <class Count, class Edge>
std::vector<Cid> told_first(std::size_t n, const std::vector<Cid>& roots, Count count, Edge edge,
                            Cid settled = 0) {
  // 1: on the walk's path or done; 2: a root (emitted once, when done).
  std::vector<std::uint8_t> state(n, 0);
  for (Cid c : roots)
    if (c < n) state[c] = 2;
  std::vector<Cid> order;
  order.reserve(roots.size());
  std::vector<std::pair<Cid, std::uint32_t>> stack;  // (concept, next edge)
  auto visit = [&](Cid c) {
    const bool root = state[c] == 2;
    state[c] = root ? 3 : 1;
    stack.push_back({c, 0});
  };
  for (Cid r : roots) {
    if (r >= n || state[r] != 2) {
      if (r >= n) order.push_back(r);
      continue;
    }
    visit(r);
    while (!stack.empty()) {
      auto& [c, i] = stack.back();
      if (i < count(c)) {
        const Cid d = edge(c, i++);
        if (d < n && ((state[d] == 0 && d >= settled) || state[d] == 2)) visit(d);
        continue;
      }
      if (state[c] == 3) order.push_back(c);
      state[c] = 4;
      stack.pop_back();
    }
  }
  return order;
}

// Told cycles between named classes (equivalences among them) become one
// concept: the representative takes every member's rules, each other member
// keeps a single edge to it. Saturation then works once per cycle instead of
// once per member.
void Engine::collapse_told_cycles(BlockTeam* team) {
  const std::size_t n = info_.size();
  scc_rep_.resize(n);
  for (Cid c = 0; c < n; ++c) scc_rep_[c] = c;
  auto node = [&](Cid c) { return info_[c].kind == ConceptKind::Entity && c != top_ && c != bottom_; };
  // A cycle climbs somewhere: it has a told edge to a higher id, whose
  // source is on it. None at all is the common case (classes numbered as
  // told, or renumbered in their told order, come after their
  // superclasses). On a team every such source is found, and only they
  // start the walk below, which then meets every cycle and only what they
  // reach; on one thread the first one found is enough, and the walk starts
  // at every class (cheaper than a second look at every told edge).
  auto up_from = [&](Cid v) {
    if (!node(v)) return false;
    for (std::size_t i = 0, k = sup_count(v); i < k; ++i)
      if (const SupEdge e = sup_at(v, i); e.kind == SupEdge::Kind::Told && e.to > v && node(e.to)) return true;
    return false;
  };
  std::vector<Cid> roots;
  if (team != nullptr) {
    constexpr std::size_t kGrain = 8192;
    std::vector<std::vector<Cid>> parts(block_count(n, kGrain));
    team->for_blocks(n, kGrain, [&](std::size_t lo, std::size_t hi, std::size_t b, unsigned) {
      for (Cid v = static_cast<Cid>(lo); v < hi; ++v)
        if (up_from(v)) parts[b].push_back(v);
    });
    for (const auto& part : parts) roots.insert(roots.end(), part.begin(), part.end());
    if (roots.empty()) return;
  } else {
    Cid v = 0;
    while (v < n && !up_from(v)) ++v;
    if (v == n) return;
    for (Cid c = 0; c < n; ++c)
      if (node(c)) roots.push_back(c);
  }
  // Iterative Tarjan over Told edges between named classes; the cycles
  // then in the order of their least members, however they were met.
  std::vector<std::uint32_t> index(n, kNone), low(n, 0);
  std::vector<std::uint8_t> on_stack(n, 0);
  std::vector<Cid> stack;
  std::vector<std::pair<Cid, std::size_t>> call;
  std::uint32_t counter = 0;
  std::vector<std::vector<Cid>> sccs;
  for (Cid root : roots) {
    if (index[root] != kNone) continue;
    call.push_back({root, 0});
    index[root] = low[root] = counter++;
    stack.push_back(root);
    on_stack[root] = 1;
    while (!call.empty()) {
      auto& [v, i] = call.back();
      if (i < sup_count(v)) {
        const SupEdge e = sup_at(v, i++);
        if (e.kind != SupEdge::Kind::Told || !node(e.to)) continue;
        const Cid w = e.to;
        if (index[w] == kNone) {
          index[w] = low[w] = counter++;
          stack.push_back(w);
          on_stack[w] = 1;
          call.push_back({w, 0});
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      const Cid done = v;
      call.pop_back();
      if (!call.empty()) low[call.back().first] = std::min(low[call.back().first], low[done]);
      if (low[done] != index[done]) continue;
      std::vector<Cid> comp;
      Cid w;
      do {
        w = stack.back();
        stack.pop_back();
        on_stack[w] = 0;
        comp.push_back(w);
      } while (w != done);
      if (comp.size() > 1) {
        std::sort(comp.begin(), comp.end());
        sccs.push_back(std::move(comp));
      }
    }
  }
  std::sort(sccs.begin(), sccs.end());
  for (auto& comp : sccs) {
    const Cid r = comp.front();
    for (Cid m : comp) {
      scc_rep_[m] = r;
      block_to_lists(m);  // rewritten below
    }
  }
  // The left-side existentials whose filler joins a representative move
  // from the members' lists (logged ones first go to their lists, in order).
  if (!sccs.empty()) neg_log_to_lists([&](Cid f) { return scc_rep_[f] != f; });
  for (auto& comp : sccs) {
    const Cid r = comp.front();
    auto in_comp = [&](Cid c) { return c < n && scc_rep_[c] == r; };
    std::vector<SupEdge> sups;
    for (const SupEdge& e : told_sups_[r])
      if (!in_comp(e.to)) sups.push_back(e);
    for (Cid m : comp) {
      if (m == r) continue;
      for (const SupEdge& e : told_sups_[m])
        if (!in_comp(e.to)) sups.push_back(e);
      told_sups_[m].assign(1, SupEdge{r, SupEdge::Kind::Told});
      rule_bits_[m] |= kHasSups;
      for (const ExistEdge& e : told_exists_[m]) {
        told_exists_[r].push_back(e);
        rule_bits_[r] |= kHasExists;
      }
      told_exists_[m].clear();
      for (std::uint32_t cj : conj_of_[m]) {
        auto& ops = conjs_[cj].ops;
        for (Cid& op : ops)
          if (op == m) op = r;
        std::sort(ops.begin(), ops.end());
        ops.erase(std::unique(ops.begin(), ops.end()), ops.end());
        conj_at_.clear();  // the flat copy is made anew
        if (std::find(conj_of_[r].begin(), conj_of_[r].end(), cj) == conj_of_[r].end()) conj_of_[r].push_back(cj);
        rule_bits_[r] |= kHasConj;
      }
      conj_of_[m].clear();
      for (const auto& [p, e] : neg_exists_[m]) {
        add_neg_exist(r, p, e);
        info_[e].some_filler = r;
      }
      neg_exists_[m].clear();
      for (std::uint32_t g : disj_of_[m]) {
        auto& grp = disj_[g];
        for (Cid& x : grp.members)
          if (x == m) x = r;
        grp.count.clear();
        for (Cid x : grp.members) ++grp.count[x];
        if (std::find(disj_of_[r].begin(), disj_of_[r].end(), g) == disj_of_[r].end()) disj_of_[r].push_back(g);
        rule_bits_[r] |= kHasDisj;
      }
      disj_of_[m].clear();
      if (needs_context_[m]) needs_context_[r] = 1;
    }
    told_sups_[r] = std::move(sups);
    rule_bits_[r] |= kHasSups;
  }
}

// A named class whose only told knowledge is one named superclass, and that
// no rule looks for, derives exactly what that superclass derives: it gets
// no context, and the taxonomy reads it through its superclass.
void Engine::mark_pass_through(BlockTeam* team) {
  const std::size_t n = info_.size();
  pass_through_.resize(n);
  auto mark = [&](std::size_t lo, std::size_t hi, std::size_t, unsigned) {
    for (Cid c = static_cast<Cid>(lo); c < hi; ++c) {
      pass_through_[c] = kNone;
      if (info_[c].kind != ConceptKind::Entity || c == top_ || c == bottom_ || info_[c].has_context) continue;
      if (sup_count(c) != 1 || exist_count(c) != 0 || conj_count(c) != 0 || (rule_bits_[c] & kNegFiller) ||
          !disj_of_[c].empty() || needs_context_[c] || info_[c].neg_some)
        continue;
      const SupEdge e = sup_at(c, 0);
      if (e.kind != SupEdge::Kind::Told || info_[e.to].kind != ConceptKind::Entity || e.to == top_ ||
          e.to == bottom_)
        continue;
      pass_through_[c] = e.to;
    }
  };
  for_blocks_on(team, n, 8192, mark);
}

// The contexts in an order where what a concept's told knowledge leads to
// (its told superclasses and the fillers of its told existentials, through
// expressions) comes before it. A context then meets its link targets
// already saturated: the rules of a link read the target's finished
// subsumers in the linking context (one list walked, writes to one
// context), instead of each later subsumer of the target being sent to
// every predecessor (writes scattered over the contexts, mostly cache
// misses), and fewer of them are tried twice.
std::vector<Cid> Engine::dependency_order(const std::vector<Cid>& roots) const {
  // After a first saturation the walk does not pass through concepts
  // saturated then (what they lead to is saturated too): an addition's walk
  // stays within what it made, not everything its new concepts reach.
  const Cid settled = saturated_once_ ? saturated_limit_ : 0;
  return told_first(
      info_.size(), roots, [&](Cid c) { return sup_count(c) + exist_count(c); },
      [&](Cid c, std::size_t i) {
        const std::size_t ns = sup_count(c);
        return i < ns ? sup_at(c, i).to : exist_at(c, i - ns).filler;
      },
      settled);
}

// The entities in the order the contexts will run (dependency_order, from
// the ontology's told axioms before they load): concepts near in that order
// get near ids, so the id-indexed tables and the subsumer lists the rules
// walk stay close in memory. The classes in that order come first, then the
// other entities by id. Empty when the ids already follow it nearly
// everywhere: entities then keep their own ids.
std::vector<Cid> Engine::told_entity_order(const core::CoreOntology& ontology, std::size_t n, unsigned threads,
                                           BlockTeam* given) {
  const auto& records = ontology.entity_registry().records;
  const auto& store = ontology.axiom_store();
  const auto& axioms = store.axioms();
  const auto& dl = ontology.dl_store();
  // Edges from a class to what its told knowledge leads to, as CSR.
  // The named classes of an expression; sup: a conjunct, not a filler.
  // Only an order is at stake: the walk is bounded (expressions past the
  // arena or containing themselves are left to the loading to refuse).
  auto atoms_of = [&](core::CeId ce, auto&& fn) {
    absl::InlinedVector<std::pair<core::CeId, bool>, 16> stack{{ce, true}};
    for (int budget = 256; !stack.empty() && budget > 0; --budget) {
      const auto [id, sup] = stack.back();
      stack.pop_back();
      if (id >= dl.expressions.size()) continue;
      const ClassExpr& e = dl.expressions[id];
      if (const auto* a = e.get_if<ClassExpr::Atomic>()) fn(a->cls, sup);
      else if (const auto* a = e.get_if<ClassExpr::And>())
        for (core::CeId o : a->operands) stack.push_back({o, sup});
      else if (const auto* s = e.get_if<ClassExpr::Some>()) stack.push_back({s->filler, false});
    }
  };
  auto atomic = [&](core::CeId ce) -> std::optional<core::EntityId> {
    if (ce >= dl.expressions.size()) return std::nullopt;
    if (const auto* a = dl.expressions[ce].get_if<ClassExpr::Atomic>()) return a->cls;
    return std::nullopt;
  };
  // The edges of the told axioms, then of the DL store's axioms, numbered
  // as one range: items [begin, end) of it.
  const std::size_t told_items = axioms.size(), items = told_items + dl.axioms.size();
  auto edges_in = [&](std::size_t begin, std::size_t end, auto&& fn) {
    auto edge = [&](core::EntityId from, core::EntityId to, bool sup) {
      if (from < n && to < n && from != to) fn(from, to, sup);
    };
    for (std::size_t i = begin; i < std::min(end, told_items); ++i) {
      const auto id = static_cast<core::AxiomId>(i);
      if (!store.is_told_live(id)) continue;
      if (const auto* a = axioms[id].get_if<CoreAxiom::SubClassOf>()) edge(a->subclass, a->superclass, true);
      else if (const auto* a = axioms[id].get_if<CoreAxiom::SubClassOfExistential>())
        edge(a->subclass, a->filler, false);
    }
    for (std::size_t i = std::max(begin, told_items); i < end; ++i) {
      const DlAxiom& ax = dl.axioms[i - told_items];
      if (const auto* a = ax.get_if<DlAxiom::SubClassOf>()) {
        if (auto c = atomic(a->sub)) atoms_of(a->sup, [&](core::EntityId d, bool sup) { edge(*c, d, sup); });
      } else if (const auto* a = ax.get_if<DlAxiom::EquivalentClasses>()) {
        for (core::CeId m : a->members)
          if (auto c = atomic(m))
            for (core::CeId o : a->members)
              if (o != m && !atomic(o)) atoms_of(o, [&](core::EntityId d, bool sup) { edge(*c, d, sup); });
      }
    }
  };
  // Passes over blocks of the axioms, side by side when they are many (in
  // smaller blocks on a team already there: an axiom of the DL store costs
  // many told ones, and the DL store's come last, in a few blocks else).
  const std::size_t kGrain = given != nullptr ? 2048 : 32768;
  const std::size_t blocks = block_count(items, kGrain);
  const unsigned workers = block_workers(threads, items, kGrain);
  std::optional<BlockTeam> own;
  BlockTeam* team = given;
  if (team == nullptr && workers > 1) team = &own.emplace(workers);
  auto for_blocks = [&](auto&& fn) {
    if (team) team->for_blocks(items, kGrain, fn);
    else
      for (std::size_t b = 0; b < blocks; ++b) fn(b * kGrain, std::min(items, (b + 1) * kGrain), b, 0u);
  };
  // Ids that already follow the told order nearly everywhere stay: a first
  // pass only counts (no writes, the common case ends here).
  std::vector<std::pair<std::size_t, std::size_t>> counts(blocks);  // (edges, against)
  for_blocks([&](std::size_t begin, std::size_t end, std::size_t b, unsigned) {
    std::size_t e = 0, a = 0;
    edges_in(begin, end, [&](core::EntityId from, core::EntityId d, bool) {
      ++e;
      a += d > from;
    });
    counts[b] = {e, a};
  });
  std::size_t edges = 0, against = 0;
  for (const auto& [e, a] : counts) {
    edges += e;
    against += a;
  }
  if (against * 16 <= edges) return {};
  // The edges in their order, per block; then edges out (to what a class
  // leads to) and back (to its told subclasses).
  struct Edge {
    core::EntityId from, to;
    bool sup;
  };
  std::vector<std::vector<Edge>> block_edges(blocks);
  for_blocks([&](std::size_t begin, std::size_t end, std::size_t b, unsigned) {
    block_edges[b].reserve(counts[b].first);
    edges_in(begin, end, [&](core::EntityId from, core::EntityId d, bool sup) { block_edges[b].push_back({from, d, sup}); });
  });
  std::vector<std::uint32_t> off(n + 1, 0), back_off(n + 1, 0);
  std::vector<std::uint8_t> has_sup(n, 0);
  for (const auto& list : block_edges)
    for (const Edge& e : list) {
      ++off[e.from + 1];
      back_off[e.to + 1] += e.sup;
      has_sup[e.from] |= e.sup;
    }
  for (std::size_t i = 0; i < n; ++i) off[i + 1] += off[i];
  for (std::size_t i = 0; i < n; ++i) back_off[i + 1] += back_off[i];
  std::vector<Cid> to(off[n]), back(back_off[n]);
  {
    std::vector<std::uint32_t> at(off.begin(), off.end() - 1), back_at(back_off.begin(), back_off.end() - 1);
    for (const auto& list : block_edges)
      for (const Edge& e : list) {
        to[at[e.from]++] = e.to;
        if (e.sup) back[back_at[e.to]++] = e.from;
      }
  }
  block_edges = {};
  // The classes top-down, level by level along the told superclasses:
  // siblings come together, whatever their ids. Entities that are no class
  // count as seen from the start (the walk then reads no records).
  std::vector<std::uint8_t> seen(n);
  std::vector<std::vector<Cid>> top_parts(block_count(n, 8192));
  for_blocks_on(team, n, 8192, [&](std::size_t lo, std::size_t hi, std::size_t b, unsigned) {
    for (std::size_t e = lo; e < hi; ++e) {
      const bool cls = core::is_class_kind(records[e].kind);
      seen[e] = !cls || !has_sup[e];
      if (cls && !has_sup[e]) top_parts[b].push_back(static_cast<Cid>(e));
    }
  });
  own.reset();
  std::vector<Cid> roots;
  for (const auto& part : top_parts) roots.insert(roots.end(), part.begin(), part.end());
  // What only cycles reach is found by one cursor over the ids.
  for (std::size_t head = 0, cursor = 0;; ++head) {
    if (head == roots.size()) {
      for (; cursor < n && head == roots.size(); ++cursor)
        if (!seen[cursor]) {
          seen[cursor] = 1;
          roots.push_back(static_cast<Cid>(cursor));
        }
      if (head == roots.size()) break;
    }
    const Cid c = roots[head];
    for (std::uint32_t i = back_off[c]; i < back_off[c + 1]; ++i)
      if (!seen[back[i]]) {
        seen[back[i]] = 1;
        roots.push_back(back[i]);
      }
  }
  std::vector<Cid> order =
      told_first(n, roots, [&](Cid c) { return off[c + 1] - off[c]; },
                 [&](Cid c, std::size_t i) { return to[off[c] + i]; });
  std::vector<std::uint8_t> placed(n, 0);
  for (Cid c : order) placed[c] = 1;
  for (Cid e = 0; e < n; ++e)
    if (!placed[e]) order.push_back(e);
  return order;
}

}  // namespace kavrendil::el::detail
