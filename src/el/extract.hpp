#pragma once
// For the EL component's own files: the taxonomy's passes over a saturated
// engine (extract.cpp), called by the pipeline in el.cpp.
#include <cstddef>
#include <memory>

#include "core/ontology.hpp"
#include "core/taxonomy.hpp"
#include "el/el.hpp"
#include "el/engine.hpp"
#include "el/threads.hpp"

namespace kavrendil::el::detail {

// The team for a taxonomy of n entities: the one the loading kept, when it
// has the size the passes want. It goes back to the engine after use, to be
// let go with it (beside the caller for a large engine on several threads:
// the caller need not wait for the threads to end).
std::unique_ptr<BlockTeam> taxonomy_team(const Engine& e, std::size_t n);
// The taxonomy, its passes on the team.
core::Taxonomy extract_on(const core::CoreOntology& ontology, const ElIndex& index, BlockTeam& team);

}  // namespace kavrendil::el::detail
