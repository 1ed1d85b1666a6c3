#pragma once
// Merge of the materialiser's triples back into an ontology as inferred
// axioms, with the keys that tell known axioms apart and the resolution of
// triple IRIs to entities.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ontology.hpp"
#include "rl/error.hpp"
#include "rl/export.hpp"

namespace kavrendil::rl {

struct MergeOutcome {
  std::vector<std::string> messages;  // materialiser reports, then warnings
  std::uint64_t added = 0;
};

struct MergeLimits {
  std::uint64_t axiom_limit = 10000000;
  std::uint64_t entity_limit = 1000000;
};

using TextKey = std::array<std::string, 3>;

// The identity (code and ids) of an axiom of the six simple kinds; none for
// the others.
std::optional<std::array<std::uint32_t, 4>> axiom_id_key(const core::CoreAxiom& axiom);
std::expected<std::optional<TextKey>, BridgeRunError> axiom_triple_key(const core::CoreOntology& ontology,
                                                                       const core::CoreAxiom& axiom);
std::expected<core::EntityId, BridgeRunError> resolve_triple_entity(core::CoreOntology& ontology, std::string_view iri,
                                                                    core::EntityKind expected, const MergeLimits& limits);

// Maps the materialiser's read-back (triples as indexes of `terms`, each
// term resolved once however many triples name it) into inferred axioms.
// The triples before position `first_new` were merged by an earlier run:
// only later ones are mapped (all still feed the restriction parts that
// existentials are rebuilt from). On an ontology that must stay unchanged
// unless the merge succeeds: when `needs_copy` is given, the merge changes
// nothing and sets it when it would have to declare an entity, warn, or
// could fail after its first addition.
std::expected<MergeOutcome, BridgeRunError> merge_inferred_terms(core::CoreOntology& ontology,
                                                                 std::span<const Term> terms,
                                                                 const std::vector<rules::TermIds>& triples,
                                                                 const std::vector<rules::Inconsistency>& reports,
                                                                 std::uint64_t axiom_limit, std::uint64_t entity_limit,
                                                                 std::uint64_t live_before, std::size_t first_new,
                                                                 bool* needs_copy);

// Live axioms of an ontology: stored minus removed.
std::uint64_t live_axiom_count(const core::CoreOntology& ontology);

}  // namespace kavrendil::rl
