/*
 * Decides whether the result of an earlier run may stand in for a new one on a given snapshot, and
 * hands it out, lends it or adds to it. Lookups in the run entry go through matching, those of the
 * consistency verdict through consistency_for; both compare configuration first and content
 * second, and a miss is an empty result, not an error. Entry and verdict are kept separately and
 * may describe different snapshots. Between lend_taxonomy and end_loan the entry's taxonomy object
 * is moved-from, so nothing may read it in that span.
 */
#include "python/run_cache.hpp"

#include "core/env.hpp"
#include "profile/profile.hpp"

namespace kavrendil::python {
namespace {

// Compared field by field: a setting that can change an answer must be listed here, or results
// would be reused across its values.
bool same_config(const core::ReasonerConfig& a, const core::ReasonerConfig& b) {
  return a.budget_secs == b.budget_secs && a.parallelism == b.parallelism && a.incremental == b.incremental &&
         a.record_traces == b.record_traces && a.profile == b.profile;
}

}  // namespace

bool same_ontology_content(const core::CoreOntology& a, const core::CoreOntology& b) {
  // An overflowed revision no longer tells versions apart.
  if (a.revision().overflowed || !(a.revision() == b.revision())) return false;
  // Index, change log and rules are compared by address: equal but separately built objects count
  // as different, which costs a rerun but never a wrong answer.
  return a.shares_iri_pool_with(b) && a.shares_entity_registry_with(b) && a.shares_axiom_store_with(b) &&
         a.shares_dl_store_with(b) && &a.axiom_index() == &b.axiom_index() && &a.change_log() == &b.change_log() &&
         &a.swrl_rules() == &b.swrl_rules() && a.limits() == b.limits() && a.parse_meta() == b.parse_meta();
}

std::optional<core::CoreOntology> settled_output(const core::CoreOntology& input, const core::CoreOntology& output) {
  if (&input.change_log() == &output.change_log() || !output.change_log().empty() || output.revision().overflowed ||
      !(input.revision() == output.revision()))
    return std::nullopt;
  // The tests of same_ontology_content without the change log, the one part expected to differ
  // here.
  const bool same_parts = input.shares_iri_pool_with(output) && input.shares_entity_registry_with(output) &&
                          input.shares_axiom_store_with(output) && input.shares_dl_store_with(output) &&
                          &input.axiom_index() == &output.axiom_index() &&
                          &input.swrl_rules() == &output.swrl_rules() && input.limits() == output.limits() &&
                          input.parse_meta() == output.parse_meta();
  // The change log decides whether the construct census walks the stores or
  // takes the load report's codes: only where both give the same codes does
  // a run on the output route and warn as the run on the input did.
  if (!same_parts || profile::construct_census(input) != profile::construct_census(output)) return std::nullopt;
  return output;
}

bool RunCache::enabled() { return !core::env_flag("KAVRENDIL_NO_REUSE"); }

void RunCache::record(Entry entry) {
  if (enabled()) {
    entry_ = std::move(entry);
  } else {
    entry_.reset();
  }
}

std::unique_ptr<core::EngineSession> RunCache::take_engine_session() {
  // Dropped before the move, so with reuse off the caller gets null and starts afresh.
  if (!enabled()) engine_session_.reset();
  return std::move(engine_session_);
}

void RunCache::keep_engine_session(std::unique_ptr<core::EngineSession> state) {
  engine_session_ = enabled() ? std::move(state) : nullptr;
}

const RunCache::Entry* RunCache::matching(const core::ReasonerConfig& config,
                                          const core::CoreOntology& snapshot) const {
  if (!entry_ || !enabled() || !same_config(entry_->config, config)) return nullptr;
  if (same_ontology_content(entry_->input, snapshot)) return &*entry_;
  // After a run that only emptied the change log, the next snapshot carries the output's log, so
  // the input test above fails and this one hits.
  if (entry_->settled && same_ontology_content(*entry_->settled, snapshot)) return &*entry_;
  return nullptr;
}

// A run that added inferred axioms gives false even for its own input: classify may still answer
// from that entry, an entailment may not.
bool RunCache::leaves_unchanged(const Entry& e, const core::CoreOntology& snapshot) const {
  return (same_ontology_content(e.output, snapshot) && same_ontology_content(e.input, e.output)) ||
         (e.settled && same_ontology_content(*e.settled, snapshot));
}

const RunCache::Entry* RunCache::for_classify(const core::ReasonerConfig& config,
                                              const core::CoreOntology& snapshot) const {
  const Entry* e = matching(config, snapshot);
  return e != nullptr && e->warnings ? e : nullptr;
}

const core::Taxonomy* RunCache::for_entailment(const core::ReasonerConfig& config,
                                               const core::CoreOntology& snapshot) const {
  const Entry* e = matching(config, snapshot);
  // An entry of a materialisation outcome has no taxonomy and stops here.
  if (e == nullptr || !leaves_unchanged(*e, snapshot) || !e->taxonomy) return nullptr;
  return e->taxonomy.get();
}

bool RunCache::lend_taxonomy(const core::ReasonerConfig& config, const core::CoreOntology& snapshot,
                             std::optional<core::Taxonomy>& out, std::optional<bool>& consistent,
                             std::any& facts) {
  // On false the three out parameters are untouched.
  if (for_entailment(config, snapshot) == nullptr) return false;
  out = std::move(*entry_->taxonomy);
  // This tests presence, not value: a kept verdict of false is passed on as false, and only an
  // unknown one is looked up in the consistency check's record.
  consistent = entry_->el_consistent ? entry_->el_consistent : kept_el_consistency(config, snapshot);
  facts = entry_->revision_facts;
  return true;
}

void RunCache::end_loan(std::optional<core::Taxonomy> taxonomy, bool keep, std::optional<bool> consistent,
                        std::any facts) {
  if (!entry_) return;
  // Back into the object the reasoner's `taxonomy` may share.
  if (taxonomy) *entry_->taxonomy = std::move(*taxonomy);
  // The optional stays engaged after its content was moved out above, so this still tells whether
  // the loan came back. With keep false the content is restored first and the entry dropped after,
  // so a reasoner sharing the object keeps a full taxonomy.
  if (taxonomy && keep) {
    if (consistent) entry_->el_consistent = consistent;
    if (facts.has_value()) entry_->revision_facts = std::move(facts);
  } else {
    entry_.reset();
  }
}

const RunCache::ConsistencyVerdict* RunCache::consistency_for(const core::ReasonerConfig& config,
                                                             const core::CoreOntology& snapshot) const {
  if (!consistency_ || !enabled() || !same_config(consistency_->config, config)) return nullptr;
  if (!same_ontology_content(consistency_->input, snapshot)) return nullptr;
  return &*consistency_;
}

// An empty result means not known, which callers must not read as inconsistent.
std::optional<bool> RunCache::kept_consistency(const core::ReasonerConfig& config,
                                               const core::CoreOntology& snapshot) const {
  const ConsistencyVerdict* v = consistency_for(config, snapshot);
  if (v == nullptr) return std::nullopt;
  return v->consistent;
}

std::optional<bool> RunCache::kept_el_consistency(const core::ReasonerConfig& config,
                                                  const core::CoreOntology& snapshot) const {
  const ConsistencyVerdict* v = consistency_for(config, snapshot);
  if (v == nullptr) return std::nullopt;
  return v->el_consistent;
}

void RunCache::keep_consistency(const core::ReasonerConfig& config, const core::CoreOntology& snapshot,
                                bool consistent, std::optional<bool> el_consistent) {
  if (enabled()) {
    consistency_ = ConsistencyVerdict{config, core::clone_core_ontology(snapshot), consistent, el_consistent};
  } else {
    consistency_.reset();
  }
}

void RunCache::revision_knowledge(const core::ReasonerConfig& config, const core::CoreOntology& snapshot,
                                  std::optional<bool>& consistent, std::any& facts) const {
  // Only an entry whose run left the content as it was knows this revision.
  if (for_entailment(config, snapshot) == nullptr) return;
  // Assigned even when the entry has no verdict, so a hit overwrites what the caller passed in;
  // learn, in contrast, leaves known values alone when given nothing.
  consistent = entry_->el_consistent;
  facts = entry_->revision_facts;
}

void RunCache::learn(const core::ReasonerConfig& config, const core::CoreOntology& snapshot,
                     std::optional<bool> consistent, std::any facts) {
  // A non-null result also proves that entry_ is engaged, which the writes below rely on.
  if (for_entailment(config, snapshot) == nullptr) return;
  if (consistent) entry_->el_consistent = consistent;
  if (facts.has_value()) entry_->revision_facts = std::move(facts);
}

}  // namespace kavrendil::python
