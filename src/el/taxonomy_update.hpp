#pragma once
// The taxonomy of an index that took in additions, from the taxonomy it had
// before: only the classes whose subsumers changed, and the classes directly
// below them, get their edges again. The answer is what extract_taxonomy gives
// for the updated index; where a change would need more than those rows (new
// equivalences, a changed owl:Thing, changed entity kinds, most classes
// touched) there is no answer and the caller extracts the whole taxonomy.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/entity.hpp"
#include "core/ontology.hpp"
#include "core/taxonomy.hpp"
#include "el/el.hpp"

namespace kavrendil::el {

// What the update compares against: the index's shape before it took in
// the additions.
struct TaxonomyBaseline {
  std::size_t concepts = 0;
  std::size_t entities = 0;
  std::vector<std::uint32_t> subs;      // per concept: number of subsumers
  std::vector<std::uint32_t> through;   // per concept: the superclass it is read through, or none
  std::vector<std::uint8_t> has_context;
  std::vector<core::EntityKind> kinds;  // per entity
};

TaxonomyBaseline taxonomy_baseline(const core::CoreOntology& ontology, const ElIndex& index);

// `previous` is the taxonomy extract_taxonomy gave for the index as
// `baseline` saw it (a consistent one); the index has since taken in
// additions only and is saturated again.
std::optional<core::Taxonomy> update_taxonomy(const core::CoreOntology& ontology, const ElIndex& index,
                                              const TaxonomyBaseline& baseline, const core::Taxonomy& previous);

}  // namespace kavrendil::el
