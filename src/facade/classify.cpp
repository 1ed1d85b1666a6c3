#include <fmt/format.h>

#include "dl/classify.hpp"
#include "facade/events.hpp"
#include "facade/facade.hpp"
#include "facade/hybrid.hpp"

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

// DL classification under a wall-clock budget runs as a job on the DL worker
// pool, under the same protocol as a bounded consistency check.
std::expected<core::Taxonomy, DlError> classify_dl_with_budget(const core::CoreOntology& ontology,
                                                               bool preview, std::uint64_t budget_secs,
                                                               const Engines&) {
  return dl::classify_dl_bounded(dl::DlClassifyOptions{preview}, ontology, budget_secs);
}

std::expected<ClassifyOutcome, FacadeError> classify_dl_route(core::ReasoningSession& session,
                                                              const Engines& engines) {
  if (session.config.incremental) {
    warn_dispatch("incremental classification is not supported for OWL DL; performing full classify");
  }
  const bool preview = session.profile == Profile::DlPreview;
  std::expected<core::Taxonomy, DlError> taxonomy =
      session.config.budget_secs
          ? classify_dl_with_budget(session.ontology, preview, *session.config.budget_secs, engines)
          : engines.classify_dl(session.ontology, preview);
  if (!taxonomy) return std::unexpected(FacadeError(std::move(taxonomy.error())));
  return ClassifyOutcome{std::move(*taxonomy)};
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
      return ClassifyOutcome{std::move(*out)};
    }
    case Engine::Rl: {
      auto out = engines.materialize_rl(session);
      if (!out) return std::unexpected(FacadeError(std::move(out.error())));
      return ClassifyOutcome{std::move(*out)};
    }
    case Engine::Swrl: {
      auto out = swrl_classify(session, engines);
      if (!out) return std::unexpected(FacadeError(std::move(out.error())));
      return ClassifyOutcome{std::move(*out)};
    }
    case Engine::Hybrid:
      return hybrid_classify(session, engines);
    case Engine::Alc:
    case Engine::Dl:
      return classify_dl_route(session, engines);
  }
  return std::unexpected(FacadeError(core::CoreError::not_implemented()));
}

std::expected<ClassifyOutcome, FacadeError> facade_classify(core::ReasoningSession& session,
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
  if (const core::Taxonomy* taxonomy = outcome->taxonomy()) {
    core::store_cached_taxonomy(session, core::clone_taxonomy(*taxonomy));
  } else {
    core::clear_cached_taxonomy_only(session);
  }
  return outcome;
}

std::expected<ClassifyOutcome, FacadeError> facade_classify(core::ReasoningSession& session) {
  return facade_classify(session, default_engines());
}

}  // namespace kavrendil::facade
