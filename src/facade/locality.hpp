#pragma once
// The split of an ontology by syntactic bottom-locality modules, for hybrid
// classification.
//
// The bottom-locality module of a signature S is the least set M of axioms
// such that every other axiom holds whenever the symbols outside S and M's
// signature are empty. A model of M extended by empty sets is a model of the
// ontology, so M entails A <= B (or A unsatisfiable) exactly when the
// ontology does, for every class A of S. A class whose module holds only
// axioms the EL engine reads completely is therefore classified completely
// by the EL engine run over the whole ontology (the run is sound and only
// adds to what the module's run finds); only the other classes need the DL
// engine, and only over their module.

#include <cstdint>
#include <string>
#include <vector>

#include "core/ontology.hpp"

namespace kavrendil::facade {

struct LocalitySplit {
  // Non-empty when no split applies (what ties the ontology together); the
  // whole ontology then goes to the DL engine.
  std::string whole_reason;
  // Classes whose module holds an axiom the EL engine does not decide,
  // ascending.
  std::vector<core::EntityId> dl_classes;
  // Modules that together cover those classes, each a bottom-locality module
  // of the classes it names: core axiom ids (ascending) and positions in the
  // DL store (ascending). They share only axioms the EL engine decides.
  struct Part {
    std::vector<core::AxiomId> core_axioms;
    std::vector<std::uint32_t> dl_axioms;
  };
  std::vector<Part> dl_parts;
  // The classes the parts name beyond the axioms every module holds,
  // ascending: the DL engine answers for these, the EL engine for the rest.
  std::vector<core::EntityId> part_classes;
};

// At most `max_parts` parts (independent modules are grouped, largest first,
// to balance them).
LocalitySplit split_by_locality(const core::CoreOntology& ontology, std::size_t max_parts);

}  // namespace kavrendil::facade
