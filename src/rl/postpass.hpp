#pragma once
// Post-passes run after every merge: conclusions the triples do not carry
// back (the property hierarchy as axioms, inherited characteristics, domains
// and ranges, typing by domain and range, existential definitions, and
// sub-properties that nominals entail). Each pass adds only what is not
// already live and returns how many axioms it added.
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/ontology.hpp"
#include "rl/error.hpp"

namespace kavrendil::rl {

using PassResult = std::expected<std::uint64_t, BridgeRunError>;
using PropertyMap = absl::flat_hash_map<core::EntityId, std::vector<core::EntityId>>;
// Property -> every class of its live domain (range) axioms, in id order.
using ClassListMap = absl::flat_hash_map<core::EntityId, std::vector<core::EntityId>>;

PropertyMap subproperty_map(const core::CoreOntology& ontology);
absl::flat_hash_set<core::EntityId> super_properties_of(core::EntityId p, const PropertyMap& map);
ClassListMap domain_map(const core::CoreOntology& ontology);
ClassListMap range_map(const core::CoreOntology& ontology);
std::vector<core::EntityId> object_property_entities(const core::CoreOntology& ontology);

PassResult lift_dl_subproperties(core::CoreOntology& ontology);
PassResult split_equivalent_properties(core::CoreOntology& ontology);
PassResult close_subproperties(core::CoreOntology& ontology);
PassResult close_sub_data_properties(core::CoreOntology& ontology);
PassResult inherit_property_characteristics(core::CoreOntology& ontology);
PassResult inherit_domains_ranges(core::CoreOntology& ontology);
PassResult type_by_domain_range(core::CoreOntology& ontology);
PassResult classify_existential_definitions(core::CoreOntology& ontology);
PassResult nominal_subproperties(core::CoreOntology& ontology);
PassResult nominal_pair_subproperties(core::CoreOntology& ontology);
PassResult assertion_subproperties(core::CoreOntology& ontology);
PassResult propagate_functional_data_property(core::CoreOntology& ontology);

std::optional<core::EntityId> nominal_of_class(const core::CoreOntology& ontology, core::EntityId cls);
std::optional<std::pair<core::EntityId, core::EntityId>> nominal_pair_of_property(const core::CoreOntology& ontology,
                                                                                  core::EntityId property);

PassResult rdfs_postprocess(core::CoreOntology& ontology);
PassResult rl_postprocess(core::CoreOntology& ontology);

}  // namespace kavrendil::rl
