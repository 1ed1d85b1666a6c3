/*
 * Builds reasoning sessions and keeps their derived state in step with the ontology. The cached
 * taxonomy carries the revision it was stored at, and later checks compare that stamp with the
 * ontology's current one to decide whether it still holds. An engine's state sits in a separate
 * slot that is filled and emptied independently of the taxonomy.
 */
#include "core/session.hpp"

#include <fmt/format.h>

namespace kavrendil::core {

std::string_view profile_name(Profile profile) {
  switch (profile) {
    case Profile::Auto: return "Auto";
    case Profile::Rdfs: return "Rdfs";
    case Profile::Rl: return "Rl";
    case Profile::El: return "El";
    case Profile::Alc: return "Alc";
    case Profile::Dl: return "Dl";
    case Profile::DlPreview: return "DlPreview";
    case Profile::Swrl: return "Swrl";
  }
  return "Auto";
}

CoreResult<ReasoningSession> new_reasoning_session(const ReasonerConfig& config, CoreOntology ontology) {
  // Both ends are allowed: 1 and 64 pass, 0 and 65 return the error and no session is built.
  if (config.parallelism < 1 || config.parallelism > 64)
    return std::unexpected(CoreError::other(fmt::format("parallelism must be in 1..=64, got {}", config.parallelism)));
  ReasoningSession s;
  s.ontology = std::move(ontology);
  s.config = SessionConfig{config.budget_secs, config.parallelism, config.incremental, config.record_traces};
  s.profile = config.profile;
  return s;
}

ReasonerConfig session_reasoner_config(const ReasoningSession& s) {
  // Filled by position, so the values must follow the field order of ReasonerConfig.
  return ReasonerConfig{s.config.budget_secs, s.config.parallelism, s.config.incremental, s.config.record_traces,
                        s.profile};
}

void set_engine_session(ReasoningSession& s, std::unique_ptr<EngineSession> state) {
  s.engine_session.reset();
  s.engine_session = std::move(state);
}

void discard_engine_session(ReasoningSession& s) {
  if (s.engine_session) {
    s.engine_session->reset();
    s.engine_session.reset();
  }
}

void store_cached_taxonomy(ReasoningSession& s, Taxonomy taxonomy) {
  s.cached_taxonomy.reset();
  s.cached_taxonomy = std::move(taxonomy);
  // Stamps the taxonomy with the current revision; drop_stale_taxonomy relies on this to notice
  // later changes.
  s.cached_revision = s.ontology.revision();
}

ReasoningSession& clear_cached_taxonomy(ReasoningSession& s) {
  s.cached_taxonomy.reset();
  s.revision_facts.reset();
  return s;
}

void clear_cached_taxonomy_only(ReasoningSession& s) {
  s.cached_taxonomy.reset();
  s.revision_facts.reset();
}

void drop_stale_taxonomy(ReasoningSession& s) {
  const OntologyRevision& now = s.ontology.revision();
  // After an overflow, equal counters no longer count as proof of equal content, so the taxonomy
  // goes unconditionally.
  if (now.overflowed) {
    s.cached_taxonomy.reset();
    return;
  }
  // Stored at counter 7 and now at 8, it is dropped; at 7 and 7 it stays, unless the stamp itself
  // was taken after an overflow.
  if (s.cached_taxonomy && (s.cached_revision.counter != now.counter || s.cached_revision.overflowed))
    s.cached_taxonomy.reset();
}

}  // namespace kavrendil::core
