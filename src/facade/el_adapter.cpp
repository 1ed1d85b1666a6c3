#include "facade/el_adapter.hpp"

#include <optional>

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

ConstructSet dl_only_codes(const ConstructSet& census) {
  ConstructSet out;
  for (auto c : census)
    if (profile::in_mask(profile::kDlOnlyConstructsMask, c)) out.insert(c);
  return out;
}

void dl_axiom_constructs(const core::DlStore& store, const core::DlAxiom& axiom, ConstructSet& out) {
  profile::dl_axiom_constructs(store, axiom, out);
}

namespace {

// The EL gate reads the construct census, which for a loaded, unchanged
// ontology is what the loader recorded for its told axioms only. The DL store
// can still hold what the EL engine cannot read (unions, keys, ...); answering
// without those axioms would give wrong answers, so the gate is applied to
// them here as well.
std::optional<ElError> refuse_hidden_dl_constructs(const core::CoreOntology& ontology) {
  const core::DlStore& store = ontology.dl_store();
  ConstructSet codes;
  for (const core::DlAxiom& axiom : store.axioms) dl_axiom_constructs(store, axiom, codes);
  if (profile::constructs_outside_el(codes).empty() && !el::has_nominal_set(store)) return std::nullopt;
  const ConstructSet census = construct_census(ontology);
  codes.insert(census.begin(), census.end());
  return ElError::not_el(profile::detect_profile_from(codes, ontology.parse_meta()).profile);
}

}  // namespace

std::expected<core::Taxonomy, ElError> el_classify(const core::CoreOntology& ontology) {
  if (auto refused = refuse_hidden_dl_constructs(ontology)) return std::unexpected(std::move(*refused));
  return el::classify_el(ontology);
}

std::expected<core::Taxonomy, ElError> el_classify_traced(const core::CoreOntology& ontology,
                                                          bool record_traces) {
  if (auto refused = refuse_hidden_dl_constructs(ontology)) return std::unexpected(std::move(*refused));
  auto classified = el::classify_el_traced(ontology, record_traces);
  if (!classified) return std::unexpected(std::move(classified.error()));
  return std::move(classified->taxonomy);
}

std::expected<core::Taxonomy, ElError> el_classify_incremental(core::ReasoningSession& session) {
  if (auto refused = refuse_hidden_dl_constructs(session.ontology)) return std::unexpected(std::move(*refused));
  auto classified = el::classify_el_incremental(session);
  if (!classified) return std::unexpected(std::move(classified.error()));
  return std::move(classified->taxonomy);
}

std::expected<bool, ElError> el_check_consistency(const core::CoreOntology& ontology) {
  if (auto refused = refuse_hidden_dl_constructs(ontology)) return std::unexpected(std::move(*refused));
  return el::check_el_consistency(ontology);
}

}  // namespace kavrendil::facade
