/*
 * Runs the RL or RDFS rules over a copy of an ontology and keeps the result, so that later
 * questions about the same content need no new run. Results of the default engines sit in one
 * process-wide slot per road, matched by content, while property value results sit in the
 * session's revision facts. The caller's ontology is never changed: the rules write into a clone
 * or an extracted module.
 */
#include "facade/rl_road.hpp"

#include <mutex>
#include <optional>

#include "core/env.hpp"
#include "facade/hybrid.hpp"

namespace kavrendil::facade {
namespace {

constexpr BridgeOptions kRoadOptions{10000000, 1000000, false};

// Equal revisions alone do not count as a match: the axioms, DL store, entities and IRIs must be
// shared as well.
bool same_content(const core::CoreOntology& a, const core::CoreOntology& b) {
  return a.revision() == b.revision() && a.shares_axiom_store_with(b) && a.shares_dl_store_with(b) &&
         a.shares_entity_registry_with(b) && a.shares_iri_pool_with(b);
}

// What was made of the latest revision of an ontology, kept for the
// questions that follow about the same content (each front-door call has a
// session of its own; the content's identity outlives it). Made outside the
// lock; a failed run keeps nothing.
template <class T>
class KeptForContent {
 public:
  // Two threads that miss at the same moment both run `make`, and the later put replaces the
  // earlier one. Callers that already hold a result are unaffected, as they share its ownership.
  template <class Make>
  std::expected<std::shared_ptr<const T>, FacadeError> get(const core::CoreOntology& ontology, Make&& make) {
    // KAVRENDIL_NO_REUSE: every call runs afresh, as without this.
    if (core::env_flag("KAVRENDIL_NO_REUSE")) return make();
    {
      std::lock_guard lock(mutex_);
      if (entry_ && same_content(entry_->source, ontology)) return entry_->result;
    }
    std::expected<std::shared_ptr<const T>, FacadeError> made = make();
    if (made) put(ontology, *made);
    return made;
  }
  void put(const core::CoreOntology& ontology, std::shared_ptr<const T> result) {
    if (core::env_flag("KAVRENDIL_NO_REUSE")) return;
    std::lock_guard lock(mutex_);
    entry_ = Entry{ontology, std::move(result)};
  }

 private:
  struct Entry {
    core::CoreOntology source;
    std::shared_ptr<const T> result;
  };
  std::mutex mutex_;
  std::optional<Entry> entry_;
};

// Runs the rules over `copy`, on the Rl road or else the Rdfs one.
std::expected<void, FacadeError> run_road(core::CoreOntology& copy, bool rl, const Engines& engines,
                                          std::vector<std::string>* clashes) {
  // Both engine calls return their own result type, so this generic lambda reduces either to
  // success or an error. Clashes are moved out only after a successful run, and only if the caller
  // asked for them.
  auto keep = [&](auto run) -> std::expected<void, FacadeError> {
    if (!run) return std::unexpected(FacadeError(std::move(run.error())));
    if (clashes != nullptr) *clashes = std::move(run->clashes);
    return {};
  };
  return rl ? keep(engines.run_rl_once(kRoadOptions, copy)) : keep(engines.run_rdfs_once(kRoadOptions, copy));
}

// The default engines' materialisations, Rdfs road then Rl road.
KeptForContent<RlRoadMaterialization>& kept_road(bool rl) {
  // Each slot holds one entry. Asking about ontologies A, B and A again on the same road runs the
  // rules three times, because B displaced A.
  static KeptForContent<RlRoadMaterialization> kept[2];
  return kept[rl ? 1 : 0];
}

}  // namespace

std::expected<std::shared_ptr<const RlRoadMaterialization>, FacadeError> rl_road_materialization(
    const core::CoreOntology& ontology, bool rl, const Engines& engines) {
  auto make = [&]() -> std::expected<std::shared_ptr<const RlRoadMaterialization>, FacadeError> {
    auto out = std::make_shared<RlRoadMaterialization>();
    out->ontology = core::clone_core_ontology(ontology);
    if (auto run = run_road(out->ontology, rl, engines, &out->clashes); !run) return std::unexpected(run.error());
    // The bottom property check reads the materialised copy, so it must follow the run; it is
    // skipped when a clash already settles the matter or on the Rdfs road.
    out->inconsistent =
        has_clash_text(out->clashes) || (rl && engines.check_bottom_object_property(out->ontology));
    out->merges_punned = merges_a_punned_individual(out->ontology);
    return out;
  };
  // The slots do not record which engines made an entry, so a result from any other engine table
  // must bypass them.
  if (&engines != &default_engines()) return make();
  return kept_road(rl).get(ontology, make);
}

void keep_classified_copy(const core::CoreOntology& materialized, bool rl, std::vector<std::string> clashes) {
  auto out = std::make_shared<RlRoadMaterialization>();
  out->ontology = core::clone_core_ontology(materialized);
  out->clashes = std::move(clashes);
  out->inconsistent =
      has_clash_text(out->clashes) || (rl && default_engines().check_bottom_object_property(out->ontology));
  out->merges_punned = merges_a_punned_individual(out->ontology);
  // Stored under `materialized` itself, not under the ontology it was made from, so only questions
  // about that copy find it.
  kept_road(rl).put(materialized, std::move(out));
}

std::shared_ptr<const RlRoadMaterialization> sound_rule_consequences(const core::CoreOntology& ontology) {
  auto road = rl_road_materialization(ontology, true, default_engines());
  if (!road || (*road)->inconsistent || (*road)->merges_punned) return nullptr;
  return std::move(*road);
}

std::expected<std::shared_ptr<const PropertyValueMaterialization>, FacadeError> property_value_materialization(
    const core::ReasoningSession& session, bool rl) {
  // Index 0 holds the Rdfs result and 1 the Rl one. Being a reference, the assignment below fills
  // the session's own slot.
  auto& kept = revision_facts(session).property_values[rl ? 1 : 0];
  // KAVRENDIL_NO_REUSE: every question runs the rules afresh.
  if (kept && !core::env_flag("KAVRENDIL_NO_REUSE")) return kept;
  auto out = std::make_shared<PropertyValueMaterialization>();
  auto module = property_value_module(session.ontology);
  out->class_axioms_relate = !module;
  out->ontology = module ? std::move(*module) : core::clone_core_ontology(session.ontology);
  // A failed run returns before the slot is assigned, so the next question tries again. Clashes
  // are not collected, so the result does not tell whether there were some.
  if (auto run = run_road(out->ontology, rl, default_engines(), nullptr); !run) return std::unexpected(run.error());
  kept = std::move(out);
  return kept;
}

}  // namespace kavrendil::facade
