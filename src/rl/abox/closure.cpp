/*
 * Merges individuals linked by live SameIndividual axioms into groups and reports pairs within a
 * group that are also told different. sameas_closure builds the groups as parent links in one map
 * and then flattens them, so representative_of needs a single lookup. check_abox_clashes sorts the
 * individuals by representative and tests the pairs of each group.
 */
#include "rl/abox/closure.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/axiom_index.hpp"
#include "core/entity.hpp"
#include "rl/export.hpp"

namespace kavrendil::rl {

namespace {

// An id missing from the map is its own root and is not inserted. The second loop points every id
// on the path straight at the root: 3 to 2 to 1 becomes 3 to 1 and 2 to 1.
core::EntityId find_root(absl::flat_hash_map<core::EntityId, core::EntityId>& map, core::EntityId x) {
  std::vector<core::EntityId> path;
  core::EntityId cur = x;
  for (;;) {
    auto it = map.find(cur);
    if (it == map.end() || it->second == cur) break;
    path.push_back(cur);
    cur = it->second;
  }
  for (auto p : path) map[p] = cur;
  return cur;
}

}  // namespace

SameAsClosure sameas_closure(const core::CoreOntology& ontology) {
  SameAsClosure closure;
  auto& map = closure.representative;
  const auto& store = ontology.axiom_store();
  const auto& axioms = store.axioms();
  for (core::AxiomId id = 0; id < axioms.size(); ++id) {
    if (!store.is_live(id)) continue;
    const auto* same = axioms[id].get_if<core::CoreAxiom::SameIndividual>();
    if (same == nullptr || same->members.size() < 2) continue;
    const auto& m = same->members;
    for (std::size_t i = 0; i + 1 < m.size(); ++i) {
      core::EntityId r1 = find_root(map, m[i]);
      core::EntityId r2 = find_root(map, m[i + 1]);
      // Linking only distinct roots keeps cycles out. Axioms (5,3) then (7,5) give 3 to 5 and 5 to
      // 7, so 7 represents all three.
      if (r1 != r2) map[r2] = r1;
    }
  }
  // Keys are copied first because find_root writes to the map. Flattening must follow the last
  // union, which could lengthen paths again.
  std::vector<core::EntityId> keys;
  keys.reserve(map.size());
  for (const auto& [k, v] : map) keys.push_back(k);
  for (auto k : keys) find_root(map, k);
  // A representative maps to nothing.
  for (auto it = map.begin(); it != map.end();) {
    if (it->first == it->second) map.erase(it++);
    else ++it;
  }
  return closure;
}

core::EntityId representative_of(const SameAsClosure& closure, core::EntityId id) {
  auto it = closure.representative.find(id);
  return it == closure.representative.end() ? id : it->second;
}

AboxClashList check_abox_clashes(const core::CoreOntology& ontology) {
  const SameAsClosure closure = sameas_closure(ontology);
  AboxClashList out;
  if (closure.representative.empty()) return out;
  absl::flat_hash_map<core::EntityId, std::vector<core::EntityId>> groups;
  const auto& records = ontology.entity_registry().records;
  // Walking records by index makes each member list ascending, so front() is its smallest id.
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].kind != core::EntityKind::Individual) continue;
    const auto id = static_cast<core::EntityId>(i);
    groups[representative_of(closure, id)].push_back(id);
  }
  std::vector<const std::vector<core::EntityId>*> ordered;
  for (const auto& [rep, members] : groups) {
    if (members.size() > 1) ordered.push_back(&members);
  }
  // Hash map order is unspecified; sorting makes the report order repeatable. The pointers hold
  // because groups no longer changes.
  std::sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) { return a->front() < b->front(); });
  auto named = [&](core::EntityId id) {
    auto iri = entity_iri_text(ontology, id);
    return iri ? "<" + *iri + ">" : core::entity_id_debug(id);
  };
  for (const auto* members : ordered) {
    for (std::size_t i = 0; i < members->size(); ++i) {
      // Spares the inner loop for individuals with no told difference.
      if (!core::told_different_from_any(ontology, (*members)[i])) continue;
      for (std::size_t j = i + 1; j < members->size(); ++j) {
        if (core::told_different_individuals(ontology, (*members)[i], (*members)[j])) {
          out.push_back(fmt::format("individuals {} and {} are sameAs but also differentFrom",
                                    named((*members)[i]), named((*members)[j])));
        }
      }
    }
  }
  return out;
}

}  // namespace kavrendil::rl
