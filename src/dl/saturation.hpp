#pragma once
// Saturation of the tableau's told class inclusions, and the seed tables the
// tableau starts from. Every derived pair is entailed: the rules only follow
// told inclusions, conjunctions, told role inclusions and one-link chains.
#include <cstdint>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/ontology.hpp"
#include "core/taxonomy.hpp"
#include "tableau/tableau.hpp"

namespace kavrendil::dl {

using tableau::SaturationResult;
using tableau::TboxEntry;

struct SaturationIndex {
  std::vector<tableau::RoleChain> chains;
  absl::flat_hash_map<core::EntityId, absl::flat_hash_set<core::EntityId>> role_closure;
};

SaturationIndex build_saturation_index(const std::vector<TboxEntry>& entries);
// a equals b, or b is among a's told super-properties (closed transitively).
bool subsumes_role(const SaturationIndex& index, core::EntityId a, core::EntityId b);
// Closes the told inclusions; atomic_subsumptions holds class pairs whose
// transitive closure is every derived pair between atomic classes (each
// class's links to the first atomic classes its told structure reaches).
SaturationResult saturate(const tableau::PreparedOntology& prepared, const std::vector<TboxEntry>& entries,
                          const SaturationIndex& index);
// The seed form for the tableau: atomic_subsumptions as CeId pairs, role
// inclusions completed with the closure; `known` adds pairs already entailed
// (for instance the EL engine's).
SaturationResult seed_tableau_tables(const tableau::PreparedOntology& prepared, const SaturationResult& sat,
                                     const SaturationIndex& index, const core::Taxonomy* known = nullptr);

}  // namespace kavrendil::dl
