#pragma once
// The RL and RDFS roads: rule sessions kept in a reasoning session's engine
// slot, the triple bridge (export, materialise, merge, post-passes), the
// entry points the front door calls, and the RL consistency and
// property-value answers.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ontology.hpp"
#include "core/session.hpp"
#include "rl/error.hpp"
#include "rl/merge.hpp"
#include "rules/engine.hpp"

namespace kavrendil::rl {

enum class RlRuleKind : std::uint8_t {
  eq_class_sub, eq_prop_sub, char_propagate, existential_sub_prop, existential_subsumption,
  type_domain, type_range, type_subclass, type_equivalent, prop_sub, prop_inverse,
  prop_symmetric, prop_transitive, same_as_class, same_as_prop, prop_reflexive,
};

enum class RdfsRuleKind : std::uint8_t { sc_trans, sp_trans, dom_inherit, rng_inherit };

template <typename RuleKind>
struct Materialization {
  std::vector<std::string> clashes;
  std::uint64_t initial_axiom_count = 0;
  std::uint64_t final_axiom_count = 0;
  std::map<RuleKind, std::uint64_t> inferred_by_rule;  // always empty on these roads
};

using RdfsMaterialization = Materialization<RdfsRuleKind>;
using RlMaterialization = Materialization<RlRuleKind>;

struct BridgeOptions {
  std::uint64_t axiom_limit = 10000000;
  std::uint64_t entity_limit = 1000000;
  bool record_traces = false;
};

// Engine-session state of both roads.
class RuleSession final : public core::EngineSession {
 public:
  explicit RuleSession(core::Profile profile) : profile_(profile) {}

  std::string debug() const override;
  core::Profile profile() const override { return profile_; }
  void reset() override;

  rules::Engine engine;
  core::OntologyRevision last_revision;
  bool warmed = false;
  // Threads the materialiser fires a round's triples on.
  std::uint32_t threads = 1;
  // DL-store axioms the engine has seen (the store is append-only and its
  // additions leave no change-log entry, so growth forces a full export,
  // unless it is only class assertions of named classes).
  std::size_t dl_axioms_seen = 0;

 private:
  core::Profile profile_;
};

// Where the bridge's engines get their datatype answers from (a provider of
// one oracle per engine); none leaves the engine to its own checks.
using LiteralOracleProvider = std::shared_ptr<const rules::LiteralOracle> (*)();
void set_literal_oracle_provider(LiteralOracleProvider provider);

// KAVRENDIL_BRIDGE_PERF is "1" or "true" in any letter case.
bool bridge_perf_enabled();

// One materialisation run. On failure the ontology is left exactly as it was
// before the run (the work happens on a copy that replaces it on success).
std::expected<MergeOutcome, BridgeRunError> run_triple_bridge(core::CoreOntology& ontology, RuleSession& session,
                                                              bool incremental_allowed, std::uint64_t axiom_limit,
                                                              std::uint64_t entity_limit);

// "rule materialiser triple limit {} exceeded" once the engine would hold
// more triples than this.
std::uint64_t triple_budget(std::uint64_t axiom_limit);

std::expected<RlMaterialization, BridgeError> materialize_rl(core::ReasoningSession& session);
std::expected<RdfsMaterialization, BridgeError> materialize_rdfs(core::ReasoningSession& session);
std::expected<RlMaterialization, BridgeError> create_rl_session(core::ReasoningSession& session, const BridgeOptions& options);
std::expected<RdfsMaterialization, BridgeError> create_rdfs_session(core::ReasoningSession& session,
                                                                    const BridgeOptions& options);
std::expected<RlMaterialization, BridgeError> run_rl_once(const BridgeOptions& options, core::CoreOntology& ontology);
std::expected<RdfsMaterialization, BridgeError> run_rdfs_once(const BridgeOptions& options, core::CoreOntology& ontology);
std::unique_ptr<RuleSession> take_rule_session(core::ReasoningSession& session, core::Profile requested);
RlMaterialization build_rl_outcome(const core::CoreOntology& ontology, std::uint64_t initial, std::uint64_t final_count,
                                   std::vector<std::string> messages);
bool has_clash_text(const std::vector<std::string>& clashes);

// RL answers.
std::expected<bool, BridgeError> rl_consistency(const core::CoreOntology& ontology);
std::expected<std::vector<core::EntityId>, BridgeError> rl_property_values(core::CoreOntology& ontology,
                                                                           core::EntityId subject, core::EntityId property);
std::expected<std::vector<core::EntityId>, BridgeError> rdfs_property_values(core::CoreOntology& ontology,
                                                                             core::EntityId subject, core::EntityId property);
std::vector<core::EntityId> property_values(const core::CoreOntology& ontology, core::EntityId subject,
                                            core::EntityId property, bool inverse_and_symmetric);
bool is_subproperty_of(const core::CoreOntology& ontology, core::EntityId property, core::EntityId other);
bool property_matches(const core::CoreOntology& ontology, core::EntityId property, core::EntityId queried);

// A property chain below owl:bottomObjectProperty realised by asserted
// object property assertions.
bool check_bottom_object_property(const core::CoreOntology& ontology);

}  // namespace kavrendil::rl
