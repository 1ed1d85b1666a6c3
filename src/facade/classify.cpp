#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "core/cancel.hpp"
#include "facade/budget.hpp"
#include "facade/events.hpp"
#include "facade/facade.hpp"
#include "facade/hybrid.hpp"
#include "facade/rl_road.hpp"

namespace kavrendil::facade {
namespace {

constexpr std::string_view kOwlThingIri = "http://www.w3.org/2002/07/owl#Thing";

// The warnings of an EL classification: an inconsistent ontology, or
// constructs the engine passed over (the taxonomy may miss subsumptions).
std::vector<std::string> el_classify_warnings(const std::string& ignored, bool inconsistent) {
  std::vector<std::string> out;
  if (inconsistent) out.push_back("ontology is inconsistent: every class is unsatisfiable");
  if (!ignored.empty())
    out.push_back("EL classification may be incomplete: the EL engine does not reason over " + ignored);
  return out;
}

std::expected<ClassifyOutcome, FacadeError> classify_el_route(core::ReasoningSession& session) {
  const bool incremental = session.config.incremental || session.profile == Profile::El;
  auto classified = incremental ? el_classify_incremental(session)
                                : el_classify_traced(session.ontology, session.config.record_traces, session.config.parallelism);
  if (!classified) return std::unexpected(FacadeError(std::move(classified.error())));
  if (classified->unnamed_thing_equivalents) {
    // Classes equivalent to owl:Thing are reported in its group: register
    // it and classify again (the engine names its top from the registry).
    if (core::declare_entity(session.ontology, std::string(kOwlThingIri), core::EntityKind::Class)) {
      classified = incremental ? el_classify_incremental(session)
                               : el_classify_traced(session.ontology, session.config.record_traces, session.config.parallelism);
      if (!classified) return std::unexpected(FacadeError(std::move(classified.error())));
    }
  }
  if (!incremental) core::discard_engine_session(session);
  const std::string ignored = el_ignored_constructs(session);
  if (core::is_cancelled()) return std::unexpected(FacadeError(ElError::incomplete(el::kElCancelledText)));
  // The classification's saturation (with the assertions, traces off) is the
  // one a consistency check runs: where the engine reads everything its
  // verdict is the check's, kept for this revision.
  if (!session.config.record_traces && ignored.empty()) {
    session.el_consistent = !classified->inconsistent;
    session.el_consistent_revision = session.ontology.revision();
  }
  ClassifyOutcome out{std::move(classified->taxonomy)};
  out.warnings = el_classify_warnings(ignored, classified->inconsistent);
  for (const auto& w : out.warnings) warn_dispatch(w);
  return out;
}

// An empty owl:Thing is an inconsistent ontology: said as the EL road says
// it, once, whichever engine found it.
void warn_if_top_empty(ClassifyOutcome& out, core::EntityId top) {
  const core::Taxonomy* taxonomy = out.taxonomy();
  if (taxonomy == nullptr || std::ranges::find(taxonomy->unsatisfiable, top) == taxonomy->unsatisfiable.end()) return;
  auto said = el_classify_warnings({}, true);
  if (std::ranges::find(out.warnings, said.front()) != out.warnings.end()) return;
  out.warnings.push_back(said.front());
  warn_dispatch(said.front());
}

// Classes equivalent to owl:Thing are reported in its group, as on the EL
// road. Without owl:Thing among the entities, a copy that names it is
// classified, and the session names it too when the answer uses it (the
// copy's new id is the one the session then gets).
std::expected<ClassifyOutcome, FacadeError> classify_naming_top(
    core::ReasoningSession& session,
    const std::function<std::expected<ClassifyOutcome, FacadeError>(const core::CoreOntology&)>& run) {
  if (auto known = core::find_entity(session.ontology, kOwlThingIri)) {
    auto out = run(session.ontology);
    if (out) warn_if_top_empty(*out, *known);
    return out;
  }
  core::CoreOntology named = core::clone_core_ontology(session.ontology);
  auto top = core::declare_entity(named, kOwlThingIri, core::EntityKind::Class);
  if (!top) return run(session.ontology);
  auto out = run(named);
  core::Taxonomy* taxonomy = out ? out->taxonomy() : nullptr;
  if (taxonomy == nullptr) return out;
  warn_if_top_empty(*out, *top);
  auto touches_top = [&](const auto& p) { return p.first == *top || p.second == *top; };
  const bool used = std::ranges::any_of(taxonomy->subsumptions, touches_top) ||
                    core::equivalence_group_of(*taxonomy, *top) != nullptr;
  if (used) {
    auto declared = core::declare_entity(session.ontology, kOwlThingIri, core::EntityKind::Class);
    if (declared && *declared == *top) return out;
  }
  // Nothing said of owl:Thing but that an inconsistent ontology leaves it
  // empty: the session keeps its entities, the lists its own classes.
  std::erase(taxonomy->unsatisfiable, *top);
  std::erase_if(taxonomy->subsumptions, touches_top);
  std::erase_if(taxonomy->equivalences, [&](auto& group) {
    std::erase(group, *top);
    return group.size() < 2;
  });
  return out;
}

// The split's answer seldom names owl:Thing: an ontology that does not name
// it is classified as it is, and only a run whose answer needs owl:Thing
// (classes equivalent to it, an inconsistent ontology, the DL engine on the
// whole) goes through a copy that names it; copying costs a pass over the
// whole ontology.
std::expected<ClassifyOutcome, FacadeError> classify_hybrid(core::ReasoningSession& session, const Engines& engines) {
  if (!core::find_entity(session.ontology, kOwlThingIri)) {
    bool needs_top = false;
    auto out = hybrid_classify(session, session.ontology, engines, &needs_top);
    if (!out || !needs_top) return out;
  }
  return classify_naming_top(
      session, [&](const core::CoreOntology& ontology) { return hybrid_classify(session, ontology, engines); });
}

std::expected<ClassifyOutcome, FacadeError> classify_dl_route(core::ReasoningSession& session,
                                                              const Engines& engines) {
  if (session.config.incremental) {
    warn_dispatch("incremental classification is not supported for OWL DL; performing full classify");
  }
  const bool preview = session.profile == Profile::DlPreview;
  // The copy that names owl:Thing is consistent exactly when the ontology is.
  const std::optional<bool> known = revision_facts(session).consistent;
  bool top_empty = false;
  auto out = classify_naming_top(session, [&](const core::CoreOntology& ontology)
                                              -> std::expected<ClassifyOutcome, FacadeError> {
    std::expected<core::Taxonomy, DlError> taxonomy =
        classify_dl_in_session(session, ontology, preview, engines, known);
    if (!taxonomy) return std::unexpected(FacadeError(std::move(taxonomy.error())));
    const auto top = core::find_entity(ontology, kOwlThingIri);
    top_empty = top && std::ranges::find(taxonomy->unsatisfiable, *top) != taxonomy->unsatisfiable.end();
    return ClassifyOutcome{std::move(*taxonomy)};
  });
  // An empty owl:Thing is an inconsistent ontology: a check of this revision
  // need not search for it again (rules left unchained only add constraints).
  if (out && top_empty) revision_facts(session).consistent = false;
  return out;
}

}  // namespace

std::expected<ClassifyOutcome, FacadeError> dispatch_classify(const Route& route,
                                                              core::ReasoningSession& session,
                                                              const Engines& engines) {
  switch (route.engine) {
    case Engine::El:
      return classify_el_route(session);
    case Engine::Rdfs: {
      auto out = engines.materialize_rdfs(session);
      if (!out) return std::unexpected(FacadeError(std::move(out.error())));
      if (&engines == &default_engines()) keep_classified_copy(session.ontology, false, out->clashes);
      return ClassifyOutcome{std::move(*out)};
    }
    case Engine::Rl: {
      std::optional<core::Taxonomy> beside;
      if (route.detected) {
        // Chosen by "auto": a classification answers with the class
        // taxonomy, from the EL engine where it decides the ontology (OWL 2
        // EL and RL both), else beside the rules' report from the split.
        if (el_complete_for(session)) return classify_el_route(session);
        // The session's entities stay as they are: the rules name what they
        // make from them.
        auto classified = hybrid_classify(session, session.ontology, engines);
        if (!classified) return classified;
        if (core::Taxonomy* t = classified->taxonomy()) beside = std::move(*t);
      }
      auto out = engines.materialize_rl(session);
      if (!out) return std::unexpected(FacadeError(std::move(out.error())));
      if (&engines == &default_engines()) keep_classified_copy(session.ontology, true, out->clashes);
      ClassifyOutcome outcome{std::move(*out)};
      outcome.taxonomy_beside = std::move(beside);
      return outcome;
    }
    case Engine::Swrl: {
      auto out = swrl_classify(session, engines);
      if (!out) return std::unexpected(FacadeError(std::move(out.error())));
      for (const auto& w : out->warnings) warn_dispatch(w);
      return std::move(*out);
    }
    case Engine::Hybrid:
      return classify_hybrid(session, engines);
    case Engine::Alc:
    case Engine::Dl:
      // Chosen by "auto": the ontology is split by modules where that is
      // exact, and the EL engine classifies what it decides.
      if (route.detected && !session.config.incremental) return classify_hybrid(session, engines);
      return classify_dl_route(session, engines);
  }
  return std::unexpected(FacadeError(core::CoreError::not_implemented()));
}

namespace {

std::expected<ClassifyOutcome, FacadeError> classify_in_time(core::ReasoningSession& session,
                                                             const Engines& engines) {
  FieldSpan span(kClassifyTarget, "classify", core::EventLevel::Info, "profile",
                 core::profile_name(session.profile));
  core::drop_stale_taxonomy(session);
  auto route = resolve_route(session.profile, session);
  if (!route) return std::unexpected(FacadeError::routing(std::move(route.error())));
  KAVRENDIL_EVENT(kClassifyTarget, Debug, "resolved classify route",
                  {"engine", engine_name(route->engine)});
  auto outcome = dispatch_classify(*route, session, engines);
  if (!outcome) return outcome;
  if (rules_left_unchained(session)) {
    std::string text = fmt::format("classification may be incomplete: {}", kRulesUnchained);
    warn_dispatch(text);
    outcome->warnings.push_back(std::move(text));
  }
  if (const core::Taxonomy* taxonomy = outcome->taxonomy()) {
    core::store_cached_taxonomy(session, core::clone_taxonomy(*taxonomy));
  } else {
    core::clear_cached_taxonomy_only(session);
  }
  return outcome;
}

}  // namespace

std::expected<ClassifyOutcome, FacadeError> facade_classify(core::ReasoningSession& session,
                                                            const Engines& engines) {
  return within_budget(session, [&] { return classify_in_time(session, engines); });
}

std::string el_road_gap_warning(const core::ReasoningSession& session) {
  auto route = resolve_route(session.profile, session);
  if (!route || route->engine != Engine::El || !el_gate_passes(session)) return {};
  const std::string ignored = el_ignored_constructs(session);
  if (ignored.empty()) return {};
  return el_classify_warnings(ignored, false).front();
}

std::expected<ClassifyOutcome, FacadeError> facade_classify(core::ReasoningSession& session) {
  return facade_classify(session, default_engines());
}

}  // namespace kavrendil::facade
