#include "dl/union_csp.hpp"

#include <algorithm>
#include <span>

#include <absl/container/flat_hash_map.h>

#include "core/axiom_store.hpp"

namespace kavrendil::dl {
namespace {

using core::CeId;
using core::ClassExpr;
using core::DlAxiom;
using core::EntityId;

constexpr std::uint64_t kStepCap = 5'000'000;

std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) {
  return (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
}

bool conflict(const PairSet& conflicts, std::uint32_t a, std::uint32_t b) {
  return a != b && conflicts.contains(pair_key(a, b));
}

struct Search {
  const std::vector<std::vector<std::uint32_t>>& lists;
  const PairSet& conflicts;
  std::vector<std::uint32_t> chosen;
  std::uint64_t steps = 0;

  bool clashes(std::uint32_t v) const {
    return std::ranges::any_of(chosen, [&](std::uint32_t c) { return conflict(conflicts, v, c); });
  }

  TriState assign(std::size_t depth) {
    if (++steps > kStepCap) return TriState::Undecided;
    if (depth == lists.size()) return TriState::Consistent;
    for (std::size_t k = depth; k < lists.size(); ++k) {
      if (std::ranges::all_of(lists[k], [&](std::uint32_t v) { return clashes(v); })) return TriState::Inconsistent;
    }
    for (std::uint32_t g : lists[depth]) {
      if (clashes(g)) continue;
      chosen.push_back(g);
      const TriState r = assign(depth + 1);
      chosen.pop_back();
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
      if (auto c = atomic_class(store, m)) atomic.push_back(*c);
    }
    if (atomic.size() >= 2) out.push_back(std::move(atomic));
  }
  const core::AxiomStore& axioms = ontology.axiom_store();
  for (core::AxiomId id = 0; id < axioms.size(); ++id) {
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
    if (best == nullptr || lists.size() > best->size() || (lists.size() == best->size() && id > best_id)) {
      best = &lists;
      best_id = id;
    }
  }
  return best != nullptr && best->size() >= 2 ? best : nullptr;
}

absl::flat_hash_set<std::uint32_t> values_of(const std::vector<std::vector<std::uint32_t>>& lists) {
  absl::flat_hash_set<std::uint32_t> values;
  for (const auto& l : lists) values.insert(l.begin(), l.end());
  return values;
}

}  // namespace

TriState solve_union_csp(std::vector<std::vector<std::uint32_t>> lists, const PairSet& conflicts) {
  for (auto& l : lists) std::ranges::sort(l);
  // Propagation: a value of list i conflicting with every value of list j
  // can never be chosen.
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t i = 0; i < lists.size(); ++i) {
      if (lists[i].empty()) return TriState::Inconsistent;
      for (std::size_t j = 0; j < lists.size(); ++j) {
        if (j == i) continue;
        const std::size_t before = lists[i].size();
        std::erase_if(lists[i], [&](std::uint32_t x) {
          return std::ranges::all_of(lists[j], [&](std::uint32_t y) { return conflict(conflicts, x, y); });
        });
        if (lists[i].empty()) return TriState::Inconsistent;
        changed |= lists[i].size() != before;
      }
    }
  }
  std::ranges::stable_sort(lists, [](const auto& a, const auto& b) {
    return std::pair(a.size(), a.front()) < std::pair(b.size(), b.front());
  });
  Search search{lists, conflicts, {}, 0};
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
    absl::erase_if(unions, [&](const auto& entry) { return !instantiated.contains(entry.first); });
    if (const auto* lists = pick(unions)) {
      const absl::flat_hash_set<std::uint32_t> values = values_of(*lists);
      PairSet conflicts;
      for (const auto& members : disjoint) add_pairs_among(conflicts, members, values);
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
  if (const auto* lists = pick(enums)) {
    const PairSet conflicts = different_pairs_among(ontology, values_of(*lists));
    if (!conflicts.empty() && decided(solve_union_csp(*lists, conflicts))) return TriState::Inconsistent;
  }
  return TriState::Undecided;
}

}  // namespace kavrendil::dl
