#pragma once
// The taxonomy of an index that took in additions, from the taxonomy it had
// before: only the classes whose subsumers changed, and the classes directly
// below them, get their edges again. The answer is what extract_taxonomy gives
// for the updated index; where a change would need more than those rows (new
// equivalences, a changed owl:Thing, changed entity kinds, most classes
// touched) there is no answer and the caller extracts the whole taxonomy.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/entity.hpp"
#include "core/ontology.hpp"
#include "core/taxonomy.hpp"
#include "el/el.hpp"

namespace kavrendil::el {

// What the update compares against: the index's concepts and entity kinds
// before it took in the additions, and the update's tables, kept between updates of one index
// (all clear between calls) so that an update costs about the rows it
// touches rather than tables of the classes' size.
struct TaxonomyBaseline {
  std::size_t concepts = 0;  // concepts made since are changed ones
  std::size_t entities = 0;
  std::vector<core::EntityKind> kinds;  // per entity

  // Per concept: the concepts read through it (from below_at[c] to
  // below_at[c + 1] in below_of), as the first update found them; the
  // engine only ever clears a concept's superclass to read through, so an
  // entry is current when it still holds.
  std::vector<std::uint32_t> below_at;
  std::vector<std::uint32_t> below_of;
  // Per entity, all zero / kNone between calls.
  std::vector<std::uint8_t> changed, row, thing_like;
  std::vector<std::uint32_t> group, list_at, list_len, mark;
  std::uint32_t stamp = 0;
  std::vector<std::uint32_t> bases;  // per concept, for PassThroughBases
  std::vector<std::uint8_t> seen;    // per concept
  // The list the previous update replaced: its room serves the next one.
  std::vector<std::pair<core::EntityId, core::EntityId>> spare;
};

// Takes the index's shape into `into` (its tables reused).
void take_taxonomy_baseline(const core::CoreOntology& ontology, const ElIndex& index, TaxonomyBaseline& into);

// `taxonomy` is the taxonomy extract_taxonomy gave for the index as
// `baseline` saw it (a consistent one); the index has since taken in
// additions only and is saturated again, with `changed_concepts` the
// concepts its engine listed as changed meanwhile (see
// Engine::track_changed). On true `taxonomy` is the updated one; on false it
// is left as it was.
bool update_taxonomy(const core::CoreOntology& ontology, const ElIndex& index, TaxonomyBaseline& baseline,
                     std::vector<std::uint32_t> changed_concepts, core::Taxonomy& taxonomy);

}  // namespace kavrendil::el
