// What a Reasoner keeps, privately, of its last runs so that calls on an
// unchanged ontology reuse the work: the taxonomy of one exact ontology
// content, and the engine's incremental state.
//
// An entry answers only for the very content it was computed from: the
// snapshot must share every part with the kept input (the entry holds those
// parts, so an address can't be reused by another ontology) and agree on
// revision, limits and load report. Configuration and profile are part of the
// key too. Anything else is a miss, and a miss runs the engines as before.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ontology.hpp"
#include "core/session.hpp"
#include "core/taxonomy.hpp"
#include "python/bridge.hpp"

namespace kavrendil::python {

// Whether `a` and `b` are the same ontology content: every shared part the
// same object, same revision, limits and load report.
bool same_ontology_content(const core::CoreOntology& a, const core::CoreOntology& b);

// `output` when a classify run took `input` to it by emptying the change log
// alone and a run on `output` would answer as the one on `input` did.
std::optional<core::CoreOntology> settled_output(const core::CoreOntology& input, const core::CoreOntology& output);

class RunCache {
 public:
  // Reuse is on unless KAVRENDIL_NO_REUSE is "1" or "true" (read every call):
  // then every call runs the engines afresh, as a reasoner without this cache
  // would, and nothing is kept.
  static bool enabled();

  struct Entry {
    core::ReasonerConfig config;
    core::CoreOntology input;   // the snapshot the run started from
    core::CoreOntology output;  // the run's ontology afterwards (what is adopted)
    // The output too, when a run on it would answer as this run did and leave
    // it as it is (the run only emptied the change log, which classifying
    // again on the output would not change): a classify right after an
    // incremental one answers from here.
    std::optional<core::CoreOntology> settled;
    // Shared with the reasoner's `taxonomy` of the same run (never changed
    // while shared, except by a loan, which puts the same content back), so
    // the parent map a query built stays with it.
    std::shared_ptr<core::Taxonomy> taxonomy;
    // The report of a run whose outcome was a materialisation instead (the
    // RL and RDFS roads): classify answers from it as from a taxonomy.
    std::optional<bridge::Materialization> materialization;
    // The classification's warnings; absent when the entry came from a run
    // that did not report them (an entailment), so classify can't reuse it.
    std::optional<std::vector<std::string>> warnings;
    // The EL engine's consistency verdict, once an entailment asked for it.
    std::optional<bool> el_consistent;
    // What the front door learned of the input's revision, once an
    // entailment asked.
    std::any revision_facts;
  };

  // The entry classify may answer from for `snapshot`, or nullptr.
  const Entry* for_classify(const core::ReasonerConfig& config, const core::CoreOntology& snapshot) const;
  // The taxonomy an entailment run may be given for `snapshot`: only when the
  // classification left the ontology exactly as it was, so a run given it
  // ends where a run that classified would end.
  const core::Taxonomy* for_entailment(const core::ReasonerConfig& config, const core::CoreOntology& snapshot) const;

  // Lends the taxonomy `for_entailment` would give (its content moved into
  // `out`, parent map included; the shared object stays empty meanwhile);
  // true when lent. Every loan ends with end_loan.
  // The consistency verdict and the front door's facts, when known, are
  // copied into `consistent` and `facts`.
  bool lend_taxonomy(const core::ReasonerConfig& config, const core::CoreOntology& snapshot,
                     std::optional<core::Taxonomy>& out, std::optional<bool>& consistent, std::any& facts);
  // Puts the lent taxonomy back into its object, and keeps the entry with the
  // verdict and facts the run knew when `keep` (the run answered and left the
  // content as it was); else the entry goes. Without the taxonomy the entry
  // goes too.
  void end_loan(std::optional<core::Taxonomy> taxonomy, bool keep, std::optional<bool> consistent,
                std::any facts);

  void record(Entry entry);
  // Drops the taxonomy entry and the consistency verdict (before the reasoner
  // changes its own copy: they could not answer afterwards, and holding
  // their parts would make the change copy them).
  void forget_taxonomy() {
    entry_.reset();
    consistency_.reset();
  }

  // The complete consistency verdict of a check on exactly this content, or
  // none.
  std::optional<bool> kept_consistency(const core::ReasonerConfig& config, const core::CoreOntology& snapshot) const;
  // Keeps a complete verdict of a check on `snapshot` (a check leaves the
  // reasoner's copy as it was), with the EL engine's verdict the check found
  // on the way, if any.
  void keep_consistency(const core::ReasonerConfig& config, const core::CoreOntology& snapshot, bool consistent,
                        std::optional<bool> el_consistent);
  // The EL engine's verdict a check on exactly this content found, or none.
  std::optional<bool> kept_el_consistency(const core::ReasonerConfig& config,
                                          const core::CoreOntology& snapshot) const;
  // What the taxonomy entry for `snapshot` knows of its revision (EL verdict,
  // front door facts), copied; nothing when no entry answers for it.
  void revision_knowledge(const core::ReasonerConfig& config, const core::CoreOntology& snapshot,
                          std::optional<bool>& consistent, std::any& facts) const;
  // Adds what a run on `snapshot` learned of its revision to the entry
  // answering for it, if any.
  void learn(const core::ReasonerConfig& config, const core::CoreOntology& snapshot, std::optional<bool> consistent,
             std::any facts);

  std::unique_ptr<core::EngineSession> take_engine_session();
  void keep_engine_session(std::unique_ptr<core::EngineSession> state);
  // Drops the engine state: the ontology was replaced by one this reasoner
  // did not derive itself, so the state's record of what it has taken in no
  // longer describes it.
  void forget_engine_session() { engine_session_.reset(); }

 private:
  const Entry* matching(const core::ReasonerConfig& config, const core::CoreOntology& snapshot) const;
  // Whether the entry matching `snapshot` holds the answer of a run that
  // leaves it exactly as it is.
  bool leaves_unchanged(const Entry& e, const core::CoreOntology& snapshot) const;

  std::optional<Entry> entry_;
  std::unique_ptr<core::EngineSession> engine_session_;
  struct ConsistencyVerdict {
    core::ReasonerConfig config;
    core::CoreOntology input;
    bool consistent = false;
    std::optional<bool> el_consistent;
  };
  const ConsistencyVerdict* consistency_for(const core::ReasonerConfig& config,
                                            const core::CoreOntology& snapshot) const;
  std::optional<ConsistencyVerdict> consistency_;
};

}  // namespace kavrendil::python
