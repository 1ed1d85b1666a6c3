#pragma once
// DL consistency: the cascade, its budgeted entry and entailment by refutation.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ontology.hpp"
#include "dl/error.hpp"

namespace kavrendil::dl {

// The cascade. Reads the ontology only. A rejecting step is a proof of
// inconsistency; "consistent" comes only from the tableau's complete check;
// everything else ends incomplete.
DlResult<ConsistencyOutcome> is_consistent(const core::CoreOntology& ontology);
// With a budget (argument, else KAVRENDIL_DL_BUDGET_SECS) the cascade runs on
// the worker pool; without one on the calling thread.
DlResult<ConsistencyOutcome> check_consistency_bounded(const core::CoreOntology& ontology,
                                                       std::optional<std::uint64_t> budget_secs);
DlResult<ConsistencyOutcome> forward_dl_consistency(const core::CoreOntology& ontology,
                                                    std::optional<std::uint64_t> budget_secs);
// Why the calling thread's last check above came back incomplete, as the
// step that gave up names it ("expansion budget", "world cap", ...); empty
// when it did not, or when nothing names a reason.
const std::string& last_incomplete_reason();
// Complete answers only; an incomplete one is CoreError ConsistencyIncomplete.
DlResult<bool> dl_consistent(const core::CoreOntology& ontology);
// Refutation on a copy: the individual asserted into the class's complement
// makes the copy inconsistent exactly when the assertion is entailed.
DlResult<bool> dl_entails_class_assertion(const core::CoreOntology& ontology, core::EntityId individual,
                                          core::CeId cls);
// The same for a named class; its atomic expression is interned on the copy
// when the ontology has none.
DlResult<bool> dl_entails_named_class_assertion(const core::CoreOntology& ontology, core::EntityId individual,
                                                core::EntityId cls);

// Instance checks of many individuals against one ontology, the tableau's
// compiled form built once for all. `check` answers where the tableau alone
// decides (and so the cascade has nothing to add); nothing sends the caller
// to dl_entails_named_class_assertion.
class InstanceChecks {
 public:
  explicit InstanceChecks(const core::CoreOntology& ontology);
  ~InstanceChecks();
  InstanceChecks(const InstanceChecks&) = delete;
  InstanceChecks& operator=(const InstanceChecks&) = delete;
  // The caller found a model of the ontology: checks may then load only
  // the individual's own part of the ABox.
  void known_consistent();
  // Whether `check` answers at all (else it is always nullopt).
  bool prepared() const;
  std::optional<bool> check(core::EntityId individual, core::EntityId cls) const;
  // The same for property(subject, object), a named object property, and
  // for two individuals being different; nothing sends the caller to the
  // full check with the negative assertion, or the sameness, added.
  std::optional<bool> check_pair(core::EntityId subject, core::EntityId property, core::EntityId object) const;
  std::optional<bool> check_different(core::EntityId first, core::EntityId second) const;
  // property(individual, value) for a data property (its negative
  // assertion clashes).
  std::optional<bool> check_value(core::EntityId individual, core::EntityId property,
                                  const core::DataLiteral& value) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Each individual of the ABox with the named classes it belongs to in one
// model the tableau found (sorted by individual): outside a class there
// means not entailed to be in it. None without such a model.
using IndividualTypes = std::pair<core::EntityId, std::vector<core::EntityId>>;
std::optional<std::vector<IndividualTypes>> abox_model_types(const core::CoreOntology& ontology);
// The individual is in that model and outside the class there.
bool outside_model(const std::vector<IndividualTypes>& model, core::EntityId individual, core::EntityId cls);

}  // namespace kavrendil::dl
