#pragma once
// Grouping of individuals by their SameIndividual axioms.
#include <absl/container/flat_hash_map.h>

#include <string>
#include <vector>

#include "core/ontology.hpp"

namespace kavrendil::rl {

// Individual -> representative of its group. Ids absent from the map are
// their own representative; representatives are never keys; no chains.
struct SameAsClosure {
  absl::flat_hash_map<core::EntityId, core::EntityId> representative;
};

// Union-find over the live SameIndividual axioms (told and inferred) in id
// order; the set of a pair's first member keeps its representative, so the
// result depends only on axiom and member order.
SameAsClosure sameas_closure(const core::CoreOntology& ontology);
core::EntityId representative_of(const SameAsClosure& closure, core::EntityId id);

// "individuals {} and {} are sameAs but also differentFrom" for every pair of
// plain individuals of one sameAs group recorded as different; groups in
// ascending order of their smallest member, pairs in id order.
using AboxClashList = std::vector<std::string>;
AboxClashList check_abox_clashes(const core::CoreOntology& ontology);

}  // namespace kavrendil::rl
