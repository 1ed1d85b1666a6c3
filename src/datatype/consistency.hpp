#pragma once
// The data-value consistency pass and its per-individual checks. A false
// answer means the data values of the ontology certainly cannot be
// consistent; true means this pass found no clash (the tableau decides the rest).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "core/dl_store.hpp"
#include "core/ontology.hpp"
#include "datatype/datatype.hpp"

namespace kavrendil::datatype {

enum class DataConstraintKind : std::uint32_t {
  DataAll = 0, DataSome = 1, DataHasValue = 2, DataMin = 3, DataMax = 4, DataExact = 5,
};

// One data restriction in flat form. `arg` is the range (DataAll, DataSome),
// the value DeId (DataHasValue) or the number n (DataMin/Max/Exact).
struct DataConstraint {
  core::EntityId property = 0;
  DataConstraintKind kind = DataConstraintKind::DataAll;
  std::uint32_t arg = 0;
  std::optional<core::DeId> filler;
  bool operator==(const DataConstraint&) const = default;
};

using FunctionalSet = absl::flat_hash_set<core::EntityId>;
using DisjointPairs = std::vector<std::pair<core::EntityId, core::EntityId>>;

// Pairs of every DisjointDataProperties axiom (all pairs of its members).
DisjointPairs disjoint_data_property_pairs(const std::vector<core::DlAxiom>& axioms);
// The filler when it restricts anything (not Top, rdfs:Literal, owl:Thing).
std::optional<core::DeId> restricting_filler(const core::CoreOntology& ontology, std::optional<core::DeId> filler);

// The pass (the DL cascade's "datatype" step): false when the data values
// certainly cannot be consistent.
bool check_data_values(const core::CoreOntology& ontology);

// Why the pass rejected, for diagnostics and tests: empty when it accepts.
std::string data_value_clash(const core::CoreOntology& ontology);

}  // namespace kavrendil::datatype
