#pragma once
// Clash detectors of the consistency cascade. Each answers true only when it
// has proved the ontology inconsistent; false means "nothing found here".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/axiom_store.hpp"
#include "core/dl_store.hpp"
#include "core/ontology.hpp"

namespace kavrendil::dl {

using IdSet = absl::flat_hash_set<std::uint32_t>;
using IdSetMap = absl::flat_hash_map<std::uint32_t, IdSet>;

// The start plus everything reachable from it over `successors`.
IdSet reachable_set(const IdSetMap& successors, std::uint32_t start);

// Entity IRI text, none when the id is not registered.
std::optional<std::string> entity_iri_string(const core::CoreOntology& ontology, core::EntityId id);
// owl:Thing / owl:Nothing, abbreviated text first.
std::optional<core::EntityId> find_thing(const core::CoreOntology& ontology);
std::optional<core::EntityId> find_nothing(const core::CoreOntology& ontology);
bool is_bottom_property(const core::CoreOntology& ontology, const core::PropExpr& property);
// True when E, asserted of an individual, needs a successor on a bottom property.
bool check_bottom_property_restriction(const core::DlStore& store, const core::CoreOntology& ontology,
                                       core::CeId expr);

bool check_trivial_abox_inconsistent(const core::CoreOntology& ontology);
bool check_thing_equivalent_nothing(const core::CoreOntology& ontology);
bool check_property_characteristics(const core::CoreOntology& ontology);
bool check_bottom_property_assertions(const core::CoreOntology& ontology);
bool check_max_cardinality_zero(const core::CoreOntology& ontology);
bool check_max_cardinality_exceeded(const core::CoreOntology& ontology);
bool check_positive_negative_property(const core::AxiomStore& axioms, const core::DlStore& store);
bool check_positive_negative_data(const core::CoreOntology& ontology);
bool check_property_self_disjoint(const core::AxiomStore& axioms, const core::DlStore& store);
bool check_self_disjoint_restriction(const core::CoreOntology& ontology);
bool check_complement_typing(const core::AxiomStore& axioms, const core::DlStore& store);
bool check_complement_existential(const core::CoreOntology& ontology);
bool check_min_vs_individual_max(const core::CoreOntology& ontology);
bool check_tbox_data_cardinality(const core::CoreOntology& ontology);
bool check_functional_different(const core::AxiomStore& axioms, const core::DlStore& store);

}  // namespace kavrendil::dl
