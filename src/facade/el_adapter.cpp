/*
 * Passes the facade's questions on to profile detection and the EL engine, mostly as plain
 * forwarding calls. State is kept in two places: the realisation behind the instance questions
 * lives in the session's revision facts, and the consistency verdict lives in the session itself.
 * Both are filled at the first question that succeeds, and later questions about the same revision
 * read them. Failures are returned and never stored.
 */
#include "facade/el_adapter.hpp"

#include <memory>
#include <optional>

#include <fmt/format.h>

#include "core/env.hpp"
#include "el/consistency.hpp"
#include "el/session.hpp"
#include "facade/route.hpp"

namespace kavrendil::facade {

ConstructSet construct_census(const core::CoreOntology& ontology) {
  return profile::construct_census(ontology);
}

DetectedProfile detect_profile(const core::CoreOntology& ontology) {
  // Detection has no failure of its own; the error case belongs to the gate's contract.
  auto result = profile::detect_profile(ontology);
  return result ? result->profile : DetectedProfile::Dl;
}

ConstructSet dl_only_codes(const ConstructSet& census) { return profile::dl_only_codes(census); }

void dl_axiom_constructs(const core::DlStore& store, const core::DlAxiom& axiom, ConstructSet& out) {
  profile::dl_axiom_constructs(store, axiom, out);
}


std::expected<core::Taxonomy, ElError> el_classify(const core::CoreOntology& ontology) {
  return el::classify_el(ontology);
}

std::expected<el::ElClassification, ElError> el_classify_traced(const core::CoreOntology& ontology,
                                                               bool record_traces, unsigned threads) {
  return el::classify_el_traced(ontology, record_traces, threads);
}

std::expected<el::ElClassification, ElError> el_classify_incremental(core::ReasoningSession& session) {
  return el::classify_el_incremental(session);
}

namespace {

// Made at the first question about a revision, kept with its facts.
std::expected<std::shared_ptr<const el::ElRealisation>, ElError> kept_realisation(
    const core::ReasoningSession& session) {
  // A reference into the revision's facts, so the assignment below is what later calls see,
  // although the session is const here.
  auto& kept = revision_facts(session).el_realisation;
  // KAVRENDIL_NO_REUSE: every question runs the engine afresh.
  if (!kept || core::env_flag("KAVRENDIL_NO_REUSE")) {
    // Built into a local first: a cancelled run returns before `kept` is touched, so no partial
    // result is stored and the next question tries again.
    auto made = el::ElRealisation::of(session.ontology);
    if (!made) return std::unexpected(ElError::incomplete(el::kElCancelledText));
    kept = std::make_shared<const el::ElRealisation>(std::move(*made));
  }
  // Returns a shared owner, so the caller's realisation stays alive even if a later call replaces
  // the kept one.
  return kept;
}

}  // namespace

std::expected<std::vector<core::EntityId>, ElError> el_instances(const core::ReasoningSession& session,
                                                                 core::EntityId cls) {
  auto kept = kept_realisation(session);
  if (!kept) return std::unexpected(std::move(kept.error()));
  return (*kept)->instances(session.ontology, cls);
}

std::expected<bool, ElError> el_is_instance(const core::ReasoningSession& session, core::EntityId individual,
                                            core::EntityId cls) {
  auto kept = kept_realisation(session);
  if (!kept) return std::unexpected(std::move(kept.error()));
  return (*kept)->member(individual, cls);
}

// Shares nothing with `kept_realisation`: two calls on the same ontology run the engine twice.
std::expected<std::vector<core::EntityId>, ElError> el_instances_once(const core::CoreOntology& ontology,
                                                                      core::EntityId cls) {
  auto members = el::el_instances_of(ontology, cls);
  if (!members) return std::unexpected(ElError::incomplete(el::kElCancelledText));
  return std::move(*members);
}

std::string el_ignored_constructs(const core::CoreOntology& ontology) { return el::constructs_ignored_by_el(ontology); }

std::expected<void, ElError> el_gate(const core::CoreOntology& ontology) { return el::require_el_profile(ontology); }

std::expected<bool, ElError> el_check_consistency(core::ReasoningSession& session) {
  const core::OntologyRevision& now = session.ontology.revision();
  // Tests whether a verdict is present, not its value: a kept `false` is an answer too. An
  // overflowed revision no longer identifies the ontology's state, so it always asks the engine
  // again.
  if (session.el_consistent && !now.overflowed && session.el_consistent_revision == now) return *session.el_consistent;
  auto verdict = el::check_el_consistency(session);
  // Verdict and revision are set together, since the test above trusts one only with the other. An
  // error leaves both as they were.
  if (verdict) {
    session.el_consistent = *verdict;
    session.el_consistent_revision = now;
  }
  return verdict;
}

bool el_clash_ungated(const core::ReasoningSession& session) {
  return el::el_clash_ungated(session.ontology, session.config.parallelism);
}

std::string el_handoff_incomplete(const core::CoreOntology& ontology, std::string_view check) {
  const std::string gap = el::self_over_non_simple(ontology);
  // An empty result tells the consistency road to leave the session's incomplete reason as the DL
  // engine set it.
  if (gap.empty()) return gap;
  return fmt::format("{} incomplete: the EL engine leaves class assertions of class expressions to the DL engine, "
                     "which does not reason over {}",
                     check, gap);
}

}  // namespace kavrendil::facade
