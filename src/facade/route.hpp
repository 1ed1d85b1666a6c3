#pragma once
// Requested profiles, engines and route resolution.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/session.hpp"
#include "facade/el_adapter.hpp"
#include "facade/error.hpp"

namespace kavrendil::el {
class ElRealisation;
}  // namespace kavrendil::el

namespace kavrendil::facade {

using core::Profile;

// Engines: El, Rdfs, Rl, Alc (never chosen by routing; served like Dl), Dl,
// Swrl, Hybrid; engine_name gives the debug text.
using profile::Engine;
using profile::engine_name;

struct Route {
  std::optional<DetectedProfile> detected;  // absent for an explicit profile
  Engine engine = Engine::El;
  bool operator==(const Route&) const = default;
};

// One module of a hybrid decomposition.
struct HybridModule {
  std::vector<core::AxiomId> axiom_ids;  // ascending; empty for a DL module
  bool with_dl_store = false;
  DetectedProfile kind = DetectedProfile::El;
  bool operator==(const HybridModule&) const = default;
};

// Live axiom ids of the store, ascending (told and inferred).
std::vector<core::AxiomId> partition_axioms(const core::ReasoningSession& session);
// Up to three modules, in the order El, Rl, Dl; never empty on success.
std::expected<std::vector<HybridModule>, ProfileError> hybrid_decompose(
    const core::ReasoningSession& session);

// What routing and the entailment check learn of one revision by walking the
// whole ontology. Kept in the session (its `revision_facts`), so calls on an
// unchanged ontology skip the walks; every field is filled when first asked.
struct DlInstanceMemo;
struct PropertyValueMaterialization;
struct SwrlChained;
struct RevisionFacts {
  std::optional<Route> auto_route;  // the route Profile::Auto resolves to
  // A complete consistency verdict of this revision under the session's
  // profile (a check the caller made before): the DL classification takes
  // it instead of searching for it again.
  std::optional<bool> consistent;
  std::optional<bool> el_complete;
  std::optional<std::string> el_ignored;
  std::optional<bool> el_gate_passes;
  // Instance and pair questions the DL engine was asked of this revision,
  // and what answers them once there were several of a kind (the DL
  // engine's binding).
  std::uint32_t dl_instance_questions = 0;
  std::uint32_t dl_pair_questions = 0;
  std::shared_ptr<DlInstanceMemo> dl_instances;
  // The EL engine's saturation with the ABox, for instance questions and
  // Type queries; the property values of the rule roads' materialisation
  // (Rdfs, Rl) for property questions on the EL road.
  std::shared_ptr<const el::ElRealisation> el_realisation;
  std::shared_ptr<const PropertyValueMaterialization> property_values[2];
  // A copy with an expression for a class that had none, on which the DL
  // engine answers the instance questions about that class (the last one
  // asked).
  struct DlProbe {
    core::EntityId cls;
    core::CeId atom;
    std::shared_ptr<core::ReasoningSession> session;
  };
  std::optional<DlProbe> dl_probe;
  // The ontology with the rules chained, on which the SWRL road's
  // entailment questions are asked (the default engines' only).
  std::shared_ptr<SwrlChained> swrl_chained;
};
// The session's facts of its current revision (started afresh when stale or
// when the revision counter has overflowed).
// The engine Profile::Auto last resolved to on the calling thread, for the
// budget's error to name; forget_auto_engine() clears it before a run.
std::optional<Engine> last_auto_engine();
void forget_auto_engine();
RevisionFacts& revision_facts(const core::ReasoningSession& session);
// el_ignored_constructs / el_complete_for / whether el_gate lets the
// session's ontology through, kept.
std::string el_ignored_constructs(const core::ReasoningSession& session);
bool el_gate_passes(const core::ReasoningSession& session);
bool el_complete_for(const core::ReasoningSession& session);

std::expected<Route, ProfileError> resolve_route(Profile profile,
                                                 const core::ReasoningSession& session);
// The engine of the session's own profile (what the EL explanation asks).
std::expected<Engine, ProfileError> resolve_engine(const core::ReasoningSession& session);
// resolve_route with the session's profile, a failure wrapped as a FacadeError.
std::expected<Route, FacadeError> route_for_entailment(const core::ReasoningSession& session);

}  // namespace kavrendil::facade
