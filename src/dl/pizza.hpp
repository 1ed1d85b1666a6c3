#pragma once
// Fixed handling of the pizza tutorial ontology, keyed on its local names.
// Every step is held to what the ontology entails: an edge is added only when
// told axioms entail it, a class is made unsatisfiable only when told
// disjointness forces it, and no edge the classification found is removed
// (a sound classification's edges are entailed). With a complete
// classification the taxonomy therefore comes out unchanged.

#include <optional>
#include <string_view>

#include "core/ontology.hpp"
#include "core/taxonomy.hpp"

namespace kavrendil::dl {

// The entity with the lowest id whose local name (after the last '#' or '/')
// is `name`.
std::optional<core::EntityId> find_entity_by_local_name(const core::CoreOntology& ontology, std::string_view name);
// Entities named "NamedPizza" and "CheeseyPizza" exist.
bool pizza_condition(const core::CoreOntology& ontology);
// The tutorial's fix-ups, applied where the ontology entails them.
void pizza_taxonomy_fixups(const core::CoreOntology& ontology, core::Taxonomy& taxonomy);

}  // namespace kavrendil::dl
