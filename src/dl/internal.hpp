#pragma once
// Pieces shared by the cascade's and the pipeline's files.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ontology.hpp"
#include "core/taxonomy.hpp"
#include "dl/classify.hpp"
#include "dl/error.hpp"
#include "tableau/tableau.hpp"
#include "profile/profile.hpp"

namespace kavrendil::dl::internal {

// The consistency trace: one line per decision, on standard error.
class Trace {
 public:
  explicit Trace(bool on) : on_(on) {}
  bool on() const { return on_; }
  void reject(std::string_view step) const;
  void line(std::string_view text) const;

 private:
  bool on_;
};

// Steps from the preparation for the tableau on; each ends the cascade.
// Without the tableau in the build they answer incomplete.
DlResult<ConsistencyOutcome> run_reasoning_steps(const core::CoreOntology& ontology, const Trace& trace);
// Records why the calling thread's check ends incomplete (last_incomplete_reason).
void note_incomplete(std::string reason);

// The load report's construct codes joined with those of the stores (the
// report alone misses what went into the DL store).
profile::ConstructCensus full_census(const core::CoreOntology& ontology);
// True when the EL engine decides an ontology of this census completely:
// every construct is one the engine reads in full.
bool el_decides(const profile::ConstructCensus& census);

// Adds the time since construction to a field when timing is on.
class PhaseTimer {
 public:
  PhaseTimer(bool on, double& field);
  ~PhaseTimer();
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

 private:
  bool on_;
  double& field_;
  std::int64_t start_ns_ = 0;
};

// The tableau route of the pipeline: preparation, saturation, the tableau
// classification (on a 32 MiB thread for more than 12 classes, under the
// caller's cancel token) and the equivalence subsumptions. `seed` holds
// subsumptions already known to be entailed; they only seed the tableau.
// `known_consistent`: a complete consistency verdict of this ontology, if
// one was found before.
DlResult<core::Taxonomy> tableau_route(const core::CoreOntology& ontology, const core::Taxonomy& seed,
                                       ClassifyPerf& perf, bool timing, ClassifyRoute& route,
                                       std::optional<bool> known_consistent = std::nullopt);

// That route's tableau classification on its 32 MiB thread, which takes the
// caller's cancel token along.
tableau::TableauResult<core::Taxonomy> classify_on_tableau_thread(const tableau::PreparedOntology& prepared,
                                                                  const tableau::SaturationResult& seeds,
                                                                  unsigned threads);

}  // namespace kavrendil::dl::internal
