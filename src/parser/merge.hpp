#pragma once
// Folding a separately loaded ontology (an RDF/XML supplement or an imported
// file) into the main ontology of a load: entities by IRI, told axioms and
// description-logic content.

#include <cstdint>
#include <expected>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/ontology.hpp"
#include "core/parse_meta.hpp"
#include "parser/error.hpp"

namespace kavrendil::parser {

// Source entity id -> main entity id of the same IRI text.
using EntityMap = absl::flat_hash_map<core::EntityId, core::EntityId>;

// Live told axioms: axioms held minus removed ids.
std::uint64_t live_told_axiom_count(const core::CoreOntology& ontology);

// Carries the source's entities, DL axioms and told axioms into `main`.
// Compatible kinds are widened by the punning join; a conflicting kind fails a
// strict merge and is skipped with warnings in a lenient one.
std::expected<void, LoadError> merge_supplement_axioms(core::CoreOntology& main, const core::CoreOntology& source,
                                                       core::ParseMeta& meta, bool strict);

EntityMap build_entity_map(const core::CoreOntology& source, const core::CoreOntology& main);
// Throws std::logic_error for an id without an entry (a broken invariant).
std::vector<core::EntityId> remap_entity_list(const std::vector<core::EntityId>& ids, const EntityMap& map);

// Rebuilds every source DL axiom in the target with translated ids. Equal
// expressions are shared; an axiom the target already holds (or that the same
// transfer already added) is not stored again. Returns the number appended.
std::size_t transfer_dl_axioms(core::DlStore& target, const core::DlStore& source, const EntityMap& map);

}  // namespace kavrendil::parser
