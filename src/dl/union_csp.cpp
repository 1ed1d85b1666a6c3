/*
 * Looks for one kind of contradiction: something must take one value from each of several lists,
 * but values that exclude each other leave no joint choice. union_csp_check gathers such lists
 * from unions above a class with an instance, then from enumerations one individual is asserted
 * into, and takes the excluding pairs from disjointness or difference axioms. solve_union_csp
 * renumbers the values, prunes those that cannot fit and hands the rest to Search, which
 * backtracks. The check passes on only Inconsistent, because the lists cover just part of the
 * ontology.
 */
#include "dl/union_csp.hpp"

#include <algorithm>
#include <span>

#include <absl/container/flat_hash_map.h>

#include "core/axiom_store.hpp"
#include "core/cancel.hpp"

namespace kavrendil::dl {
namespace {

using core::CeId;
using core::ClassExpr;
using core::DlAxiom;
using core::EntityId;

// Bounds the calls of assign in one search. Going past it yields Undecided, so giving up is not
// mistaken for a proof.
constexpr std::uint64_t kStepCap = 5'000'000;

// The smaller id goes into the high half, so argument order does not matter: (7, 3) and (3, 7)
// both give 12884901895.
std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) {
  return (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
}

// Forward checking kept up to date as values are chosen: `blocked[v]` counts
// the chosen values (or the pruning) that exclude v, `free[l]` the values of
// list l not excluded. A choice touches only its own conflicts, so a step
// costs the choice's degree, not a rescan of every list.
struct Search {
  // The references are to tables of the caller, which must outlive the search. lists[d] is decided
  // at depth d; adj must hold each conflict in both directions.
  const std::vector<std::vector<std::uint32_t>>& lists;  // dense values, in search order
  const std::vector<std::vector<std::uint32_t>>& adj;
  const std::vector<std::vector<std::uint32_t>>& in_lists;
  std::vector<std::uint32_t> blocked;
  std::vector<std::uint32_t> free;
  std::uint64_t steps = 0;
  bool cancelled = false;

  // Adds (or takes back) the exclusions of choosing g; true when some list
  // after `depth` has no value left.
  bool exclude(std::uint32_t g, std::size_t depth, bool add) {
    bool wiped = false;
    for (std::uint32_t w : adj[g]) {
      // Only a change between 0 and 1 affects free. If two chosen values exclude w, the first
      // takes w out of its lists and the second just raises the count; w returns when the last of
      // them is undone.
      if (add ? blocked[w]++ != 0 : --blocked[w] != 0) continue;
      for (std::uint32_t l : in_lists[w]) {
        if (add) {
          // The loop goes on after a wipe, because the undoing call takes back the exclusions of
          // all neighbours and so needs all of them made.
          if (--free[l] == 0 && l > depth) wiped = true;
        } else {
          ++free[l];
        }
      }
    }
    return wiped;
  }

  TriState assign(std::size_t depth) {
    if (++steps > kStepCap) return TriState::Undecided;
    if ((steps & 4095u) == 0 && core::is_cancelled()) {
      cancelled = true;
      return TriState::Undecided;
    }
    if (depth == lists.size()) return TriState::Consistent;
    for (std::uint32_t g : lists[depth]) {
      if (blocked[g] != 0) continue;
      const bool wiped = exclude(g, depth, true);
      const TriState r = wiped ? TriState::Inconsistent : assign(depth + 1);
      // Undone before r is examined, so the counters are back to their values at entry whichever
      // way the loop is left.
      exclude(g, depth, false);
      // Undecided must end the search as Consistent does: going on to other values could turn an
      // abandoned branch into a false Inconsistent.
      if (r != TriState::Inconsistent) return r;
    }
    return TriState::Inconsistent;
  }
};

const ClassExpr* expr_at(const core::DlStore& store, CeId id) {
  return id < store.expressions.size() ? &store.expressions[id] : nullptr;
}

std::optional<EntityId> atomic_class(const core::DlStore& store, CeId id) {
  const ClassExpr* e = expr_at(store, id);
  if (e == nullptr) return std::nullopt;
  if (const auto* a = e->get_if<ClassExpr::Atomic>()) return a->cls;
  return std::nullopt;
}

// The atomic members of every DisjointClasses list with two or more.
std::vector<std::vector<std::uint32_t>> disjoint_atomic_lists(const core::CoreOntology& ontology) {
  std::vector<std::vector<std::uint32_t>> out;
  const core::DlStore& store = ontology.dl_store();
  for (const DlAxiom& axiom : store.axioms) {
    const auto* d = axiom.get_if<DlAxiom::DisjointClasses>();
    if (d == nullptr) continue;
    std::vector<std::uint32_t> atomic;
    for (CeId m : d->members) {
      // A compound member is dropped and the rest kept, which is sound because the members are
      // disjoint pair by pair: {A, not B, C} still gives A and C.
      if (auto c = atomic_class(store, m)) atomic.push_back(*c);
    }
    if (atomic.size() >= 2) out.push_back(std::move(atomic));
  }
  const core::AxiomStore& axioms = ontology.axiom_store();
  for (core::AxiomId id = 0; id < axioms.size(); ++id) {
    // An axiom that is not live must not supply an exclusion, or the verdict would rest on it.
    if (!axioms.is_live(id)) continue;
    const auto* d = axioms.axioms()[id].get_if<core::CoreAxiom::DisjointClasses>();
    if (d != nullptr && d->members.size() >= 2) out.emplace_back(d->members.begin(), d->members.end());
  }
  return out;
}

// The pairs of one list's members both among `values`: only those, since a
// list of n members has n * n / 2 pairs.
void add_pairs_among(PairSet& out, std::span<const std::uint32_t> members,
                     const absl::flat_hash_set<std::uint32_t>& values) {
  // Filtering first keeps the double loop small: 1000 members with 3 of them in values give 3
  // pairs, not 499500.
  std::vector<std::uint32_t> kept;
  for (std::uint32_t m : members)
    if (values.contains(m)) kept.push_back(m);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    for (std::size_t j = i + 1; j < kept.size(); ++j) out.insert(pair_key(kept[i], kept[j]));
  }
}

// The pairs of declared-different individuals both among `values`.
PairSet different_pairs_among(const core::CoreOntology& ontology, const absl::flat_hash_set<std::uint32_t>& values) {
  PairSet out;
  const core::AxiomStore& axioms = ontology.axiom_store();
  for (core::AxiomId id = 0; id < axioms.size(); ++id) {
    if (!axioms.is_live(id)) continue;
    if (const auto* d = axioms.axioms()[id].get_if<core::CoreAxiom::DifferentIndividuals>()) add_pairs_among(out, d->members, values);
  }
  for (const DlAxiom& axiom : ontology.dl_store().axioms) {
    if (const auto* d = axiom.get_if<DlAxiom::DifferentIndividuals>()) add_pairs_among(out, d->members, values);
  }
  return out;
}

// The entry with the most lists (ties: the larger id), when it has at least
// 2 lists.
template <class Map>
const std::vector<std::vector<std::uint32_t>>* pick(const Map& map) {
  const std::vector<std::vector<std::uint32_t>>* best = nullptr;
  EntityId best_id = 0;
  for (const auto& [id, lists] : map) {
    // Comparing ids on a tie makes the pick independent of the hash map's iteration order.
    if (best == nullptr || lists.size() > best->size() || (lists.size() == best->size() && id > best_id)) {
      best = &lists;
      best_id = id;
    }
  }
  // A single list can be met by any of its values, so below two there is nothing to solve. The
  // result points into map, which must stay unchanged while it is used.
  return best != nullptr && best->size() >= 2 ? best : nullptr;
}

absl::flat_hash_set<std::uint32_t> values_of(const std::vector<std::vector<std::uint32_t>>& lists) {
  absl::flat_hash_set<std::uint32_t> values;
  for (const auto& l : lists) values.insert(l.begin(), l.end());
  return values;
}

}  // namespace

TriState solve_union_csp(std::vector<std::vector<std::uint32_t>> lists, const PairSet& conflicts) {
  // Values as dense indices, each list without repeats.
  absl::flat_hash_map<std::uint32_t, std::uint32_t> dense;
  std::vector<std::uint32_t> value_of;
  for (auto& l : lists) {
    std::ranges::sort(l);
    l.erase(std::unique(l.begin(), l.end()), l.end());
    if (l.empty()) return TriState::Inconsistent;
    for (std::uint32_t& v : l) {
      // Example: {7, 3, 7} and {9, 3} are sorted to {3, 7} and {3, 9}, then become {0, 1} and {0,
      // 2}, with value_of holding 3, 7, 9.
      auto [it, fresh] = dense.try_emplace(v, static_cast<std::uint32_t>(value_of.size()));
      if (fresh) value_of.push_back(v);
      v = it->second;
    }
  }
  const std::size_t n = value_of.size();
  std::vector<std::vector<std::uint32_t>> adj(n);
  for (std::uint64_t key : conflicts) {
    const auto a = dense.find(static_cast<std::uint32_t>(key >> 32));
    const auto b = dense.find(static_cast<std::uint32_t>(key));
    // A pair with a value outside every list has no bearing here. Dropping self-pairs upholds the
    // rule that no value excludes itself, on which the pruning relies.
    if (a == dense.end() || b == dense.end() || a->second == b->second) continue;
    adj[a->second].push_back(b->second);
    adj[b->second].push_back(a->second);
  }
  for (auto& a : adj) {
    std::ranges::sort(a);
    // Repeated neighbours must go: counted twice in hits below, a single conflict could reach a
    // live count of 2 and kill a value that still fits.
    a.erase(std::unique(a.begin(), a.end()), a.end());
  }
  auto lists_of = [&](const std::vector<std::vector<std::uint32_t>>& ls) {
    std::vector<std::vector<std::uint32_t>> out(n);
    for (std::uint32_t l = 0; l < ls.size(); ++l)
      for (std::uint32_t v : ls[l]) out[v].push_back(l);
    return out;
  };
  // Propagation: a value conflicting with every live value of some list can
  // never be chosen (never its own list's: a value does not conflict with
  // itself). Counted per list through the value's conflicts.
  {
    const auto in_lists = lists_of(lists);
    std::vector<char> dead(n, 0);
    std::vector<std::uint32_t> live(lists.size());
    for (std::size_t l = 0; l < lists.size(); ++l) live[l] = static_cast<std::uint32_t>(lists[l].size());
    std::vector<std::uint32_t> hits(lists.size(), 0);
    std::vector<std::uint32_t> touched;
    bool changed = true;
    // A death lowers live counts and may doom values already passed, so rounds repeat until one
    // kills nothing.
    while (changed) {
      changed = false;
      for (std::uint32_t x = 0; x < n; ++x) {
        if (core::cancelled_at(x)) return TriState::Undecided;
        if (dead[x]) continue;
        touched.clear();
        bool excluded = false;
        // Example: lists {a, b} and {c, d}, all four different. For a, the hits of the second list
        // reach its live count of 2, so a dies; b follows, the first list drops to 0 and the
        // result is Inconsistent.
        for (std::uint32_t y : adj[x]) {
          if (dead[y]) continue;
          for (std::uint32_t l : in_lists[y]) {
            if (hits[l]++ == 0) touched.push_back(l);
            if (hits[l] == live[l]) excluded = true;
          }
        }
        for (std::uint32_t l : touched) hits[l] = 0;
        if (!excluded) continue;
        dead[x] = 1;
        changed = true;
        for (std::uint32_t l : in_lists[x])
          if (--live[l] == 0) return TriState::Inconsistent;
      }
    }
    for (auto& l : lists) std::erase_if(l, [&](std::uint32_t v) { return dead[v] != 0; });
  }
  // Short lists come first, which keeps the branching near the root small; ties go by the smallest
  // remaining original value. front() is valid because a list pruned to nothing has already
  // returned Inconsistent.
  std::ranges::stable_sort(lists, [&](const auto& a, const auto& b) {
    return std::pair(a.size(), value_of[a.front()]) < std::pair(b.size(), value_of[b.front()]);
  });
  // Built afresh because pruning and sorting changed what each list index means. Pruned values
  // remain in adj but now occur in no list, so blocking them changes no free count.
  const auto in_lists = lists_of(lists);
  Search search{lists, adj, in_lists, std::vector<std::uint32_t>(n, 0), {}, 0, false};
  search.free.reserve(lists.size());
  for (const auto& l : lists) search.free.push_back(static_cast<std::uint32_t>(l.size()));
  return search.assign(0);
}

TriState union_csp_check(const core::CoreOntology& ontology) {
  const core::DlStore& store = ontology.dl_store();
  auto decided = [](TriState t) { return t == TriState::Inconsistent; };
  // Stage 1: a class below several unions of named classes, with an instance.
  const std::vector<std::vector<std::uint32_t>> disjoint = disjoint_atomic_lists(ontology);
  if (!disjoint.empty()) {
    absl::flat_hash_map<EntityId, std::vector<std::vector<std::uint32_t>>> unions;
    for (const DlAxiom& axiom : store.axioms) {
      const auto* s = axiom.get_if<DlAxiom::SubClassOf>();
      if (s == nullptr) continue;
      auto sub = atomic_class(store, s->sub);
      const ClassExpr* sup = expr_at(store, s->sup);
      if (!sub || sup == nullptr || !sup->is<ClassExpr::Or>()) continue;
      std::vector<std::uint32_t> values;
      bool all_atomic = true;
      for (CeId op : sup->as<ClassExpr::Or>().operands) {
        auto c = atomic_class(store, op);
        // A compound operand is one more way to satisfy the union, so the whole union is dropped;
        // shortening it could fake a contradiction.
        if (!c) all_atomic = false;
        else values.push_back(*c);
      }
      if (all_atomic && values.size() >= 2) unions[*sub].push_back(std::move(values));
    }
    absl::flat_hash_set<EntityId> instantiated;
    for (const DlAxiom& axiom : store.axioms) {
      const auto* a = axiom.get_if<DlAxiom::ClassAssertion>();
      if (a == nullptr) continue;
      if (auto c = atomic_class(store, a->cls)) instantiated.insert(*c);
      // An instance of a conjunction is an instance of each operand, so asserting A and B marks
      // both classes.
      if (const ClassExpr* e = expr_at(store, a->cls); e && e->is<ClassExpr::And>()) {
        for (CeId op : e->as<ClassExpr::And>().operands) {
          if (auto c = atomic_class(store, op)) instantiated.insert(*c);
        }
      }
    }
    const core::AxiomStore& axioms = ontology.axiom_store();
    for (core::AxiomId id = 0; id < axioms.size(); ++id) {
      if (!axioms.is_live(id)) continue;
      if (const auto* a = axioms.axioms()[id].get_if<core::CoreAxiom::ClassAssertion>()) instantiated.insert(a->cls);
    }
    // A class without an instance may simply be empty, so impossible unions above it are no
    // contradiction. The filter must run before pick, which could otherwise choose such a class.
    absl::erase_if(unions, [&](const auto& entry) { return !instantiated.contains(entry.first); });
    if (const auto* lists = pick(unions)) {
      const absl::flat_hash_set<std::uint32_t> values = values_of(*lists);
      PairSet conflicts;
      for (const auto& members : disjoint) add_pairs_among(conflicts, members, values);
      // Without conflicts every non-empty list can be met, so the solver is not called.
      if (!conflicts.empty() && decided(solve_union_csp(*lists, conflicts))) return TriState::Inconsistent;
    }
  }
  // Stage 2: an individual asserted into several enumerations; what it is
  // equal to must be one individual, so declared-different choices exclude
  // each other.
  absl::flat_hash_map<EntityId, std::vector<std::vector<std::uint32_t>>> enums;
  for (const DlAxiom& axiom : store.axioms) {
    const auto* a = axiom.get_if<DlAxiom::ClassAssertion>();
    if (a == nullptr) continue;
    const ClassExpr* e = expr_at(store, a->cls);
    if (e == nullptr || !e->is<ClassExpr::OneOf>()) continue;
    const auto& members = e->as<ClassExpr::OneOf>().individuals;
    if (members.size() >= 2) enums[a->individual].push_back(members);
  }
  // An individual in both {a, b} and {b, c} is no contradiction even when all three differ, since
  // b serves both lists; with {a, b} and {c, d} all different, nothing does.
  if (const auto* lists = pick(enums)) {
    const PairSet conflicts = different_pairs_among(ontology, values_of(*lists));
    if (!conflicts.empty() && decided(solve_union_csp(*lists, conflicts))) return TriState::Inconsistent;
  }
  return TriState::Undecided;
}

}  // namespace kavrendil::dl
