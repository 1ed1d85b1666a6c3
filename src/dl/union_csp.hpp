#pragma once
// Union constraint search: an individual that must fall into one member of
// each of several unions (or one individual of each of several enumerations)
// while some members exclude each other. Only a proof of "no choice works"
// decides; a solvable problem leaves the answer to the later steps.
#include <cstdint>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "core/ontology.hpp"

namespace kavrendil::dl {

enum class TriState : std::uint8_t { Inconsistent = 0, Consistent = 1, Undecided = 2 };

using PairSet = absl::flat_hash_set<std::uint64_t>;  // (smaller, larger) packed

// The search on one problem: lists of values, pairs that conflict.
// Inconsistent when no choice of one value per list avoids every conflict,
// Consistent when one does, Undecided when the step cap (5,000,000 calls) ran out.
TriState solve_union_csp(std::vector<std::vector<std::uint32_t>> lists, const PairSet& conflicts);
// The cascade step: Inconsistent or Undecided.
TriState union_csp_check(const core::CoreOntology& ontology);

}  // namespace kavrendil::dl
