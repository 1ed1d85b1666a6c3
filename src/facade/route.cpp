#include "facade/route.hpp"

#include <algorithm>

#include "core/axiom_store.hpp"
#include "core/cancel.hpp"
#include "facade/rl_road.hpp"

namespace kavrendil::facade {
namespace {

// Core axiom kinds that make up the EL module; every other kind goes to RL.
bool is_el_module_kind(core::AxiomKind kind) {
  return kind == core::AxiomKind::SubClassOf || kind == core::AxiomKind::EquivalentClasses ||
         kind == core::AxiomKind::SubClassOfExistential;
}

bool has_el_construct_outside_detected_el(const core::CoreOntology& ontology) {
  using core::OwlConstruct;
  ConstructSet census = construct_census(ontology);
  census.merge(profile::census_of_dl_store(ontology.dl_store()));
  for (OwlConstruct c : {OwlConstruct::SubObjectPropertyChain, OwlConstruct::ObjectHasValue, OwlConstruct::ObjectOneOf,
                         OwlConstruct::ObjectHasSelf, OwlConstruct::HasKey, OwlConstruct::ReflexiveObjectProperty})
    if (census.contains(c)) return true;
  return false;
}

// The rules read an IRI as one thing: where they make an individual that is
// also a class or a property the same as another, the classes (properties)
// of those names come out equal, which the direct semantics does not say.
// The rules' run is kept for the RL road, which takes it when they do not.
bool rules_merge_punned_names(const core::ReasoningSession& session) {
  const auto& records = session.ontology.entity_registry().records;
  if (std::none_of(records.begin(), records.end(), [](const core::EntityRecord& r) {
        return r.kind == core::EntityKind::ClassIndividual || r.kind == core::EntityKind::ObjectPropertyIndividual;
      }))
    return false;
  auto road = rl_road_materialization(session.ontology, true, default_engines());
  return road && (*road)->merges_punned;
}

}  // namespace

std::vector<core::AxiomId> partition_axioms(const core::ReasoningSession& session) {
  const core::AxiomStore& store = session.ontology.axiom_store();
  std::vector<core::AxiomId> ids;
  ids.reserve(store.live_count());
  for (std::size_t i = 0; i < store.size(); ++i) {
    const auto id = static_cast<core::AxiomId>(i);
    if (store.is_live(id)) ids.push_back(id);
  }
  return ids;
}

std::expected<std::vector<HybridModule>, ProfileError> hybrid_decompose(
    const core::ReasoningSession& session) {
  const core::CoreOntology& ontology = session.ontology;
  const core::AxiomStore& store = ontology.axiom_store();
  std::vector<core::AxiomId> el_ids;
  std::vector<core::AxiomId> rl_ids;
  for (core::AxiomId id : partition_axioms(session)) {
    auto axiom = core::axiom_by_id_in_store(store, id);
    if (!axiom) continue;
    (is_el_module_kind((*axiom)->kind()) ? el_ids : rl_ids).push_back(id);
  }

  std::vector<HybridModule> modules;
  if (!el_ids.empty()) modules.push_back(HybridModule{std::move(el_ids), false, DetectedProfile::El});
  if (!rl_ids.empty()) modules.push_back(HybridModule{std::move(rl_ids), false, DetectedProfile::Rl});

  const core::DlStore& dl = ontology.dl_store();
  // The DL store takes part whenever it holds axioms: a loaded file keeps
  // there what the core store cannot hold (unions, universals, ...).
  if (!dl.axioms.empty()) {
    bool dl_only = false;
    for (const core::DlAxiom& axiom : dl.axioms) {
      ConstructSet codes;
      dl_axiom_constructs(dl, axiom, codes);
      if (!dl_only_codes(codes).empty()) {
        dl_only = true;
        break;
      }
    }
    if (dl_only || modules.empty()) {
      modules.push_back(HybridModule{{}, true, DetectedProfile::Dl});
    }
  }

  if (modules.empty()) {
    if (ontology.entity_count() > 0) {
      return std::unexpected(
          ProfileError{"hybrid classification produced no modules for a non-empty ontology"});
    }
    modules.push_back(HybridModule{{}, false, DetectedProfile::El});
  }
  return modules;
}

std::string el_ignored_constructs(const core::ReasoningSession& session) {
  if (const auto& kept = revision_facts(session).el_ignored) return *kept;
  std::string ignored = el_ignored_constructs(session.ontology);
  // A cancelled check lists the cancellation, not the revision's fact.
  if (!core::is_cancelled()) revision_facts(session).el_ignored = ignored;
  return ignored;
}

bool el_gate_passes(const core::ReasoningSession& session) {
  if (const auto kept = revision_facts(session).el_gate_passes) return *kept;
  const bool passes = el_gate(session.ontology).has_value();
  revision_facts(session).el_gate_passes = passes;
  return passes;
}

bool el_complete_for(const core::ReasoningSession& session) {
  if (const auto kept = revision_facts(session).el_complete) return *kept;
  const bool complete = el_gate_passes(session) && el_ignored_constructs(session).empty();
  if (!core::is_cancelled()) revision_facts(session).el_complete = complete;
  return complete;
}

namespace {

std::expected<Route, ProfileError> resolve_auto_route(const core::ReasoningSession& session) {
  // The EL engine alone serves only what it answers completely: an ontology
  // with constructs it passes over (inverses, functional properties, ...)
  // goes the way of a DL ontology; one inside OWL 2 EL that detection calls
  // DL (chains with existentials, nominals, ...) goes to the EL engine.
  const DetectedProfile detected = detect_profile(session.ontology);
  // Rules belong to the ontology: only the engine that chains them answers
  // for all of it, where the others would give a confident "no" for what a
  // rule concludes.
  if (!session.ontology.swrl_rules().empty()) return Route{detected, Engine::Swrl};
  const bool el_complete = el_complete_for(session);
  switch (detected) {
    // Inside EL or QL but with constructs the EL engine passes over: the DL
    // engine, which reads them (a split into modules would lose how they
    // meet the existentials).
    case DetectedProfile::El:
      return Route{DetectedProfile::El, el_complete ? Engine::El : Engine::Dl};
    case DetectedProfile::Rl:
      // Detection places some OWL 2 EL constructs outside EL (chains,
      // nominals, self restrictions, keys, reflexivity); an ontology with
      // them that the EL engine answers completely is classified by it.
      if (el_complete && has_el_construct_outside_detected_el(session.ontology))
        return Route{DetectedProfile::Rl, Engine::El};
      return Route{DetectedProfile::Rl, rules_merge_punned_names(session) ? Engine::Dl : Engine::Rl};
    case DetectedProfile::Ql:
      return Route{DetectedProfile::Ql, el_complete ? Engine::El : Engine::Dl};
    case DetectedProfile::Dl:
      if (el_complete) return Route{DetectedProfile::Dl, Engine::El};
      break;
  }
  auto modules = hybrid_decompose(session);
  if (!modules) return std::unexpected(std::move(modules.error()));
  if (modules->size() >= 2) return Route{DetectedProfile::Dl, Engine::Hybrid};
  switch (modules->front().kind) {
    case DetectedProfile::Rl:
      return Route{DetectedProfile::Dl, rules_merge_punned_names(session) ? Engine::Dl : Engine::Rl};
    case DetectedProfile::Dl: return Route{DetectedProfile::Dl, Engine::Dl};
    default: return Route{DetectedProfile::Dl, el_complete ? Engine::El : Engine::Dl};
  }
}

}  // namespace

namespace {
// The engine "auto" last resolved to on this thread (a budget's error names it).
thread_local std::optional<Engine> t_auto_engine;
}  // namespace

std::optional<Engine> last_auto_engine() { return t_auto_engine; }
void forget_auto_engine() { t_auto_engine.reset(); }

std::expected<Route, ProfileError> resolve_route(Profile profile,
                                                 const core::ReasoningSession& session) {
  switch (profile) {
    case Profile::Rdfs: return Route{std::nullopt, Engine::Rdfs};
    case Profile::Rl: return Route{std::nullopt, Engine::Rl};
    case Profile::El: return Route{std::nullopt, Engine::El};
    case Profile::Alc:
    case Profile::Dl:
    case Profile::DlPreview: return Route{std::nullopt, Engine::Dl};
    case Profile::Swrl: return Route{std::nullopt, Engine::Swrl};
    case Profile::Auto: break;
  }
  if (const auto& kept = revision_facts(session).auto_route) {
    t_auto_engine = kept->engine;
    return *kept;
  }
  auto route = resolve_auto_route(session);
  if (route) t_auto_engine = route->engine;
  // The walks above may have started the facts afresh: ask for them again.
  // A cancelled run of the rules decided nothing.
  if (route && !core::is_cancelled()) revision_facts(session).auto_route = *route;
  return route;
}

std::expected<Engine, ProfileError> resolve_engine(const core::ReasoningSession& session) {
  auto route = resolve_route(session.profile, session);
  if (!route) return std::unexpected(std::move(route.error()));
  return route->engine;
}

std::expected<Route, FacadeError> route_for_entailment(const core::ReasoningSession& session) {
  auto route = resolve_route(session.profile, session);
  if (!route) return std::unexpected(FacadeError::routing(std::move(route.error())));
  return *route;
}

}  // namespace kavrendil::facade
