#include "facade/facade.hpp"

namespace kavrendil::facade {
namespace {

bool swrl_in_play(const core::CoreOntology& ontology) {
  if (construct_census(ontology).contains(core::OwlConstruct::SwrlRule)) return true;
  return !ontology.swrl_rules().empty();
}

}  // namespace

std::expected<core::Taxonomy, SwrlPreviewError> swrl_classify(const core::ReasoningSession& session,
                                                              const Engines& engines) {
  if (!swrl_in_play(session.ontology)) {
    auto taxonomy = el_classify(session.ontology);
    if (!taxonomy) return std::unexpected(SwrlPreviewError(std::move(taxonomy.error())));
    return std::move(*taxonomy);
  }
  core::CoreOntology working = core::clone_core_ontology(session.ontology);
  auto chained = engines.swrl_forward_chain(working);
  if (!chained) return std::unexpected(SwrlPreviewError(std::move(chained.error())));
  if (chained->rule_count == 0) {
    return std::unexpected(
        SwrlPreviewError::preview("SWRL rules detected in profile scan but not mapped for execution"));
  }
  auto taxonomy = engines.classify_dl(working, false);
  if (!taxonomy) return std::unexpected(SwrlPreviewError(std::move(taxonomy.error())));
  return std::move(*taxonomy);
}

std::expected<bool, SwrlPreviewError> swrl_consistency(const core::ReasoningSession& session,
                                                       const Engines& engines) {
  auto el_verdict = [&]() -> std::expected<bool, SwrlPreviewError> {
    auto verdict = el_check_consistency(session.ontology);
    if (!verdict) return std::unexpected(SwrlPreviewError(std::move(verdict.error())));
    return *verdict;
  };
  if (!swrl_in_play(session.ontology)) return el_verdict();
  core::CoreOntology working = core::clone_core_ontology(session.ontology);
  auto chained = engines.swrl_forward_chain(working);
  if (!chained) return std::unexpected(SwrlPreviewError(std::move(chained.error())));
  if (chained->rule_count != 0 || !session.ontology.swrl_rules().empty()) {
    auto verdict = engines.dl_consistent(working);
    if (!verdict) return std::unexpected(SwrlPreviewError(std::move(verdict.error())));
    return *verdict;
  }
  return el_verdict();
}

std::expected<std::optional<core::ReasoningSession>, FacadeError> swrl_entailment_session(
    const core::ReasoningSession& session, const Engines& engines) {
  if (session.ontology.swrl_rules().empty()) return std::nullopt;
  core::CoreOntology working = core::clone_core_ontology(session.ontology);
  auto chained = engines.swrl_forward_chain(working);
  if (!chained) return std::unexpected(FacadeError(SwrlPreviewError(std::move(chained.error()))));
  core::ReasonerConfig config = core::session_reasoner_config(session);
  config.profile = core::Profile::Dl;
  auto enriched = core::new_reasoning_session(config, std::move(working));
  if (!enriched) return std::unexpected(FacadeError(SwrlPreviewError(std::move(enriched.error()))));
  return std::optional<core::ReasoningSession>(std::move(*enriched));
}

}  // namespace kavrendil::facade
