#pragma once
// Subsumptions between named classes that number restrictions in their told
// superclasses entail, found from the told axioms alone: counts summed over
// sub-properties with pairwise disjoint fillers, existentials into disjoint
// classes, a maximum of two pinned by two such existentials, a minimum
// minus a maximum through a told two-way union, and told exact counts with
// disjoint fillers. Every pair is entailed; the classification takes them
// as known subsumers.
#include <utility>
#include <vector>

#include "core/ontology.hpp"

namespace kavrendil::dl {

std::vector<std::pair<core::EntityId, core::EntityId>> derive_cardinalities(const core::CoreOntology& ontology);

}  // namespace kavrendil::dl
