#include "facade/el_adapter.hpp"

#include "el/consistency.hpp"
#include "el/session.hpp"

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

std::expected<core::Taxonomy, ElError> el_classify_traced(const core::CoreOntology& ontology,
                                                          bool record_traces) {
  auto classified = el::classify_el_traced(ontology, record_traces);
  if (!classified) return std::unexpected(std::move(classified.error()));
  return std::move(classified->taxonomy);
}

std::expected<core::Taxonomy, ElError> el_classify_incremental(core::ReasoningSession& session) {
  auto classified = el::classify_el_incremental(session);
  if (!classified) return std::unexpected(std::move(classified.error()));
  return std::move(classified->taxonomy);
}

std::expected<bool, ElError> el_check_consistency(const core::CoreOntology& ontology) {
  return el::check_el_consistency(ontology);
}

}  // namespace kavrendil::facade
