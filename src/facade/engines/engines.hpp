#pragma once
// The narrow interface through which the front door reaches the RDFS/RL
// bridge, the DL reasoner and SWRL forward chaining.
//
// `default_engines()` is what the public entry points use. An engine that has
// not landed yet answers with the core NotImplemented error ("reasoning not
// yet implemented"), wrapped in that engine's own error type. Tests pass their
// own table to the entry points that take one.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "core/ontology.hpp"
#include "core/session.hpp"
#include "core/taxonomy.hpp"
#include "facade/engines/types.hpp"

namespace kavrendil::facade {

struct ConsistencyOutcome {
  bool consistent = false;
  bool complete = false;
  bool operator==(const ConsistencyOutcome&) const = default;
};

// What one forward-chaining run reports back.
struct SwrlChainSummary {
  std::uint64_t rule_count = 0;
  std::uint64_t iterations = 0;
  std::uint64_t derived_axioms = 0;
  // A body's difference atom met two individuals the ontology neither proves
  // different nor the same, the rest of the body holding: the rule leaves a
  // choice (they are the same, or the head holds), so "no"s are not answers.
  bool choice_left = false;
  // The pairs such atoms met (the same pair may come more than once).
  std::vector<std::pair<core::EntityId, core::EntityId>> undecided_different;
};

struct Engines {
  template <class T, class E>
  using Result = std::expected<T, E>;

  // RDFS / RL bridge.
  std::function<Result<RdfsMaterialization, BridgeError>(core::ReasoningSession&)> materialize_rdfs;
  std::function<Result<RlMaterialization, BridgeError>(core::ReasoningSession&)> materialize_rl;
  std::function<Result<RdfsMaterialization, BridgeError>(const BridgeOptions&, core::CoreOntology&)>
      run_rdfs_once;
  std::function<Result<RlMaterialization, BridgeError>(const BridgeOptions&, core::CoreOntology&)>
      run_rl_once;
  std::function<Result<bool, BridgeError>(const core::CoreOntology&)> rl_consistency;
  std::function<bool(const core::CoreOntology&)> check_bottom_object_property;
  std::function<Result<std::vector<core::EntityId>, BridgeError>(core::CoreOntology&, core::EntityId,
                                                                 core::EntityId)>
      rdfs_property_values;
  std::function<Result<std::vector<core::EntityId>, BridgeError>(core::CoreOntology&, core::EntityId,
                                                                 core::EntityId)>
      rl_property_values;

  // DL reasoner. `classify_dl` takes the preview flag (false: the default options).
  std::function<Result<core::Taxonomy, DlError>(const core::CoreOntology&, bool preview)> classify_dl;
  std::function<Result<bool, DlError>(const core::CoreOntology&)> dl_consistent;
  std::function<Result<ConsistencyOutcome, DlError>(core::ReasoningSession&,
                                                    std::optional<std::uint64_t> budget_secs)>
      forward_dl_consistency;
  std::function<Result<bool, DlError>(core::ReasoningSession&, core::EntityId individual, core::CeId)>
      dl_entails_class_assertion;
  // property(subject, object) as the revision's kept compiled form answers
  // it, where it does (nothing: refute the negative assertion in full).
  std::function<std::optional<bool>(core::ReasoningSession&, core::EntityId subject, core::EntityId property,
                                    core::EntityId object)>
      dl_kept_pair_answer;

  // SWRL forward chaining on a working copy (changed in place).
  std::function<Result<SwrlChainSummary, core::CoreError>(core::CoreOntology&)> swrl_forward_chain;
};

// The engines as built today.
const Engines& default_engines();
// A table whose every entry answers NotImplemented.
Engines not_implemented_engines();

// True when some clash text is shorter than 20 bytes or does not begin with
// "entity kind mismatch" (those notices are not clashes).
bool has_clash_text(const std::vector<std::string>& clashes);

}  // namespace kavrendil::facade
