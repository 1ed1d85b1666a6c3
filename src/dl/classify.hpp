#pragma once
// The DL classification pipeline.
#include <optional>
#include <string>

#include "core/ontology.hpp"
#include "core/taxonomy.hpp"
#include "dl/error.hpp"
#include "json/writer.hpp"
#include "profile/profile.hpp"

namespace kavrendil::dl {

struct DlClassifyOptions {
  // Refuse ontologies that use DL class constructs.
  bool dl_preview = false;
  // A complete consistency verdict of the ontology classified, found before
  // (by a check of the same content): the classification takes it instead
  // of searching for it again.
  std::optional<bool> known_consistent;
};

// Phase times in seconds, in the key order of the timing line.
struct ClassifyPerf {
  double detect_profile_s = 0.0;
  double scan_constructs_s = 0.0;
  double clausify_s = 0.0;
  double saturation_s = 0.0;
  double tableau_s = 0.0;
  double cardinality_derive_s = 0.0;
  double el_classify_s = 0.0;
  double defined_class_s = 0.0;
  double taxonomy_post_s = 0.0;
  double total_s = 0.0;
};

// Which way the last classification on this thread went (for tests and the
// timing line's readers): true when the tableau ran.
struct ClassifyRoute {
  bool tableau = false;
  bool tableau_thread = false;
  // The threads' shares of the memory cap were too small: run again on one.
  bool single_thread_retry = false;
};
ClassifyRoute last_classify_route();

DlResult<core::Taxonomy> classify_dl(const DlClassifyOptions& options, const core::CoreOntology& ontology);
// Bounded form for the front door: the same run as a job on the worker pool.
DlResult<core::Taxonomy> classify_dl_bounded(const DlClassifyOptions& options, const core::CoreOntology& ontology,
                                             std::optional<std::uint64_t> budget_secs);

// True when the EL engine alone decides the ontology completely (its
// constructs are all ones the engine reads in full).
bool el_decides(const core::CoreOntology& ontology);
// Whether the EL engine reads every construct of the census completely (what
// el_decides asks of the whole ontology's census, asked of one axiom's).
bool el_reads_completely(const profile::ConstructCensus& census);

void write_json_f64_field(json::Writer& writer, std::string_view key, double value);
void print_classify_perf(const ClassifyPerf& perf, std::string& sink);

// Subsumptions stated outright by equivalence axioms: told EquivalentClasses
// in both directions, and each named disjunct of a union a named class is
// equivalent to.
void add_equivalence_subsumptions(const core::CoreOntology& ontology, core::Taxonomy& taxonomy);

}  // namespace kavrendil::dl
