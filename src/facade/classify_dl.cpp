// The DL engine's classification of an ontology in a session, under the
// session's budget (classify_dl_in_session, facade.hpp). The classify road,
// the hybrid classification and the SWRL road all call it, so it has a file
// of its own below the three.
#include "facade/facade.hpp"

#include "dl/classify.hpp"
#include "facade/engines/engines.hpp"

namespace kavrendil::facade {

std::expected<core::Taxonomy, DlError> classify_dl_in_session(const core::ReasoningSession& session,
                                                              const core::CoreOntology& ontology, bool preview,
                                                              const Engines& engines,
                                                              std::optional<bool> known_consistent) {
  const dl::DlClassifyOptions options{preview, known_consistent};
  // Under a wall-clock budget it runs as a job on the DL worker pool, under
  // the same protocol as a bounded consistency check.
  if (session.config.budget_secs) return dl::classify_dl_bounded(options, ontology, *session.config.budget_secs);
  if (known_consistent && &engines == &default_engines()) return dl::classify_dl(options, ontology);
  return engines.classify_dl(ontology, preview);
}

}  // namespace kavrendil::facade
