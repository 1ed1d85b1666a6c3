/*
 * Materialises an ontology under the RL or RDFS profile and answers questions from the result. One
 * run turns axioms into triples, loads them into the session's rule engine, maps the engine's
 * terms back into axioms and then applies the profile's post-passes. A warmed session may feed the
 * engine just the logged additions; otherwise a fresh engine gets a full export. RuleSession
 * carries the engine, the last revision and the DL-store count from run to run, and the
 * incremental path holds only while these three describe the same state. The property queries read
 * asserted axioms, so they see inferences once a run has merged them.
 */
#include "rl/bridge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "core/axiom_index.hpp"
#include "core/axiom_store.hpp"
#include "core/cancel.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"
#include "core/limits.hpp"
#include "rl/abox/closure.hpp"
#include "rl/export.hpp"
#include "rl/postpass.hpp"

namespace kavrendil::rl {
namespace {

using core::EntityId;

// Adds the time from construction to scope exit onto the slot. It adds rather than assigns, so two
// merges in one run sum up in one figure. The slot is held by reference and must outlive the
// timer; when off, the clock is not read.
class PhaseTimer {
 public:
  PhaseTimer(bool on, double& slot) : on_(on), slot_(slot) {
    if (on_) start_ = std::chrono::steady_clock::now();
  }
  ~PhaseTimer() {
    if (on_) slot_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  bool on_;
  double& slot_;
  std::chrono::steady_clock::time_point start_;
};

// JSON has no spelling for infinity or NaN, so those become null and the line stays parseable.
std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  return fmt::format("{}", v);
}

std::string revision_debug(const core::OntologyRevision& r) { return r.debug(); }

std::string_view profile_debug(core::Profile p) { return core::profile_name(p); }

// What the DL store gained since the last run: class assertions of named
// classes only (their triples are those of told axioms), or nothing.
bool dl_growth_exportable(const core::CoreOntology& ontology, const RuleSession& session) {
  const core::DlStore& dl = ontology.dl_store();
  // A store smaller than the recorded count cannot be the one the engine saw plus additions. With
  // 5 seen and 7 present, positions 5 and 6 are tested; with equal counts the loop does not run
  // and the answer is true.
  if (dl.axioms.size() < session.dl_axioms_seen) return false;
  for (std::size_t i = session.dl_axioms_seen; i < dl.axioms.size(); ++i) {
    if (!named_class_assertion(dl, i)) return false;
  }
  return true;
}

// Decides whether the engine's contents plus the logged additions equal the present ontology.
// Rules only add triples, so a removal rules this out: its consequences would stay in the engine.
// A false answer costs a full export but not correctness.
bool incremental_possible(const core::CoreOntology& ontology, const RuleSession& session, const core::ChangeLog& log) {
  if (!session.warmed || log.has_removals || !log.removed.empty()) return false;
  if (!dl_growth_exportable(ontology, session)) return false;
  // With nothing logged and no DL growth there is no delta to feed, so the caller takes the full
  // path.
  if (log.added.empty() && ontology.dl_store().axioms.size() == session.dl_axioms_seen) return false;
  const core::OntologyRevision now = ontology.revision();
  const core::OntologyRevision& last = session.last_revision;
  if (now == last) return true;
  // Every change since the last run is one of the logged additions.
  if (now.overflowed || last.overflowed || now.counter < last.counter) return false;
  // With the last counter at 40 and three logged additions, 43 passes. At 44 one change went
  // unlogged and the engine would miss it. The order test above keeps this unsigned subtraction
  // from wrapping.
  return now.counter - last.counter == log.added.size();
}

}  // namespace

std::string RuleSession::debug() const {
  return fmt::format("RuleSession {{ last_revision: {}, warmed: {}, profile: {} }}", revision_debug(last_revision), warmed,
                     profile_debug(profile_));
}

// Returns the session to its cold state, so the next run exports in full. The profile and the
// thread count are settings rather than results and stay as they are.
void RuleSession::reset() {
  engine = rules::Engine();
  last_revision = core::OntologyRevision{};
  warmed = false;
  dl_axioms_seen = 0;
}

namespace {
// Atomic because the provider may be set on one thread while a run on another loads it. A full run
// reads it once, when it builds its engine; an incremental run keeps the engine it has, along with
// that engine's oracle.
std::atomic<LiteralOracleProvider> literal_oracle_provider{nullptr};
}  // namespace

void set_literal_oracle_provider(LiteralOracleProvider provider) { literal_oracle_provider.store(provider); }

// The variable is read again on each call, so a change takes effect at the next run. "TRUE" and
// "True" count as on; an unset variable, "0" or "yes" count as off.
bool bridge_perf_enabled() {
  const char* v = std::getenv("KAVRENDIL_BRIDGE_PERF");
  if (v == nullptr) return false;
  std::string s(v);
  if (s == "1") return true;
  if (s.size() != 4) return false;
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s == "true";
}

std::uint64_t triple_budget(std::uint64_t axiom_limit) {
  // Room for the exported triples and the inferences the merge could take
  // back, with no more memory than that many triples need.
  const std::uint64_t cap = std::uint64_t{1} << 31;
  // Comparing against half the cap first keeps the doubling from overflowing. A limit of 10000000
  // gives 20000000, a limit of 100 gives the floor of 1024, and from 2^30 upwards the result is
  // the cap of 2^31.
  return axiom_limit >= cap / 2 ? cap : std::max<std::uint64_t>(2 * axiom_limit, 1024);
}

// Runs export, reasoning, merge and post-passes in that order. The incremental path first tries to
// merge in place and can undo that; the full path, and an incremental merge that asks for a copy,
// work on a copy. Leaving through finish brings the session's bookkeeping up to date, while
// leaving through fail marks the engine cold.
std::expected<MergeOutcome, BridgeRunError> run_triple_bridge(core::CoreOntology& ontology, RuleSession& session,
                                                              bool incremental_allowed, std::uint64_t axiom_limit,
                                                              std::uint64_t entity_limit) {
  const bool perf = bridge_perf_enabled();
  const auto started = perf ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  double core_to_triples_s = 0, rule_engine_s = 0, merge_s = 0, postprocess_s = 0;

  const core::ChangeLog log = ontology.change_log();
  const bool incremental = incremental_allowed && !log.has_removals && incremental_possible(ontology, session, log);
  const std::uint64_t budget = triple_budget(axiom_limit);
  // Error exits go through here. The change log and last_revision are left alone; clearing warmed
  // is enough to force a full export next time.
  auto fail = [&](BridgeRunError e) -> std::expected<MergeOutcome, BridgeRunError> {
    // The engine may hold part of a run: the next one starts from scratch.
    session.warmed = false;
    return std::unexpected(std::move(e));
  };
  auto finish = [&](core::CoreOntology& done, std::expected<MergeOutcome, BridgeRunError> merged)
      -> std::expected<MergeOutcome, BridgeRunError> {
    if (perf) {
      const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::fputs(fmt::format("{{\"core_to_triples_s\":{},\"rule_engine_seconds\":{},\"merge_s\":{},\"postprocess_s\":{},"
                             "\"total_s\":{}}}\n",
                             json_number(core_to_triples_s), json_number(rule_engine_s), json_number(merge_s),
                             json_number(postprocess_s), json_number(total))
                     .c_str(),
                 stderr);
    }
    // These two values and the cleared log belong together: they record the point up to which the
    // engine has seen the ontology. Updating one without the others would make the next
    // incremental check compare against the wrong state.
    session.last_revision = done.revision();
    session.dl_axioms_seen = done.dl_store().axioms.size();
    core::clear_change_log(done);
    return merged;
  };
  // The merge and the post-passes keep to the run's limits; the ontology's
  // own come back afterwards.
  auto with_run_limits = [&](core::CoreOntology& target, auto&& work) {
    // The ontology's own limits are optional, so the unset state is saved and put back too. The
    // work reports failure through its return value, which means the restore also runs when a
    // merge or post-pass fails.
    const std::optional<core::ResourceLimits> saved = target.limits();
    core::ResourceLimits limits;
    limits.max_entities = entity_limit;
    limits.max_axioms = axiom_limit;
    core::set_limits(target, limits);
    auto result = work();
    core::set_limits(target, saved);
    return result;
  };
  // first_new splits the list: triples before it were known to the engine earlier and are passed
  // along as context. A non-null needs_copy lets the merge decline to work in place and say so
  // through the flag.
  auto merge_into = [&](core::CoreOntology& target, const std::vector<rules::TermIds>& triples, std::size_t first_new,
                        bool* needs_copy) {
    PhaseTimer t(perf, merge_s);
    return with_run_limits(target, [&] {
      return merge_inferred_terms(target, session.engine.terms(), triples, session.engine.inconsistencies(),
                                  axiom_limit, entity_limit, live_axiom_count(target), first_new, needs_copy);
    });
  };
  auto postprocess = [&](core::CoreOntology& target) {
    PhaseTimer t(perf, postprocess_s);
    return with_run_limits(target, [&] {
      return session.profile() == core::Profile::Rdfs ? rdfs_postprocess(target) : rl_postprocess(target);
    });
  };

  // The engine stops when the run's token is set (Ctrl-C, a time-out); the
  // token of an earlier run must not stop this one.
  std::function<bool()> stop;
  // The token is copied into the closure, so the check does not depend on the current token
  // staying installed.
  if (auto token = core::current_cancel()) stop = [token = *token] { return token.is_set(); };
  // Set even when empty, which removes the stop function that an earlier run left in a reused
  // engine.
  session.engine.set_stop(stop);
  auto cancelled = [&] { return fail(BridgeRunError::message(kRulesCancelledText)); };

  // The read-back as term ids: a term of a large equality class is resolved
  // once, not once per triple that names it.
  std::vector<rules::TermIds> triples;
  std::size_t first_new = 0;
  if (incremental) {
    std::expected<TripleList, BridgeRunError> added;
    {
      PhaseTimer t(perf, core_to_triples_s);
      added = export_incremental_triples(ontology, log.added, session.dl_axioms_seen);
    }
    if (!added) return fail(std::move(added.error()));
    // Additions may yield no triple, and then the engine has nothing new to derive. The session
    // still moves up to the present revision, or the same additions would be looked at again.
    if (added->empty()) {
      core::clear_change_log(ontology);
      session.last_revision = ontology.revision();
      session.dl_axioms_seen = ontology.dl_store().axioms.size();
      return MergeOutcome{};
    }
    // What the engine held before was merged by the last run.
    const std::uint64_t mark = session.engine.mark();
    session.engine.load(*added);
    {
      PhaseTimer t(perf, rule_engine_s);
      session.engine.reason();
    }
    if (session.engine.stopped()) return cancelled();
    if (session.engine.limit_exceeded()) {
      return fail(BridgeRunError::message(fmt::format("rule materialiser triple limit {} exceeded", budget)));
    }
    // Only the new triples need mapping; the blank-node triples before them
    // still describe restrictions.
    triples = session.engine.blank_subject_term_ids(mark);
    // Context comes first and new triples follow. With 4 earlier blank-node triples and 10 new
    // ones, first_new is 4 and the list has 14 entries.
    first_new = triples.size();
    const std::vector<rules::TermIds> added_ids = session.engine.term_ids_from(mark);
    triples.insert(triples.end(), added_ids.begin(), added_ids.end());
    // In place, without the protective copy, when the merge can change
    // nothing before it is sure to succeed: the post-passes over an ontology
    // whose entities all exist only add axioms over those entities.
    // A post-pass may still refuse an axiom (the axiom limit): what the run
    // added is then taken back, leaving the ontology as the copy would.
    const std::size_t store_before = ontology.axiom_store().size();
    // Together with the axiom-store size and the revision, this is the state roll_back returns to.
    // It has to be read before the merge touches the ontology.
    const std::size_t dl_before = ontology.dl_store().axioms.size();
    const core::OntologyRevision revision_before = ontology.revision();
    bool needs_copy = false;
    auto merged = merge_into(ontology, triples, first_new, &needs_copy);
    // Undoes an in-place merge or post-pass that failed. The DL store is cut back to its earlier
    // length, which works because a run appends to it; it is opened for writing only if it grew.
    auto roll_back = [&](BridgeRunError e) {
      core::roll_back_inferred_axioms(ontology, store_before, revision_before);
      if (ontology.dl_store().axioms.size() > dl_before) {
        auto& axioms = core::dl_store_mut(ontology).axioms;
        axioms.erase(axioms.begin() + static_cast<std::ptrdiff_t>(dl_before), axioms.end());
      }
      return fail(std::move(e));
    };
    // When the merge asks for a copy, its result here is ignored and control falls through to the
    // copy below. The engine has already reasoned, so the same triples and first_new are merged
    // there without a second run.
    if (!needs_copy) {
      if (!merged) return roll_back(std::move(merged.error()));
      auto post = postprocess(ontology);
      if (!post) return roll_back(std::move(post.error()));
      return finish(ontology, std::move(merged));
    }
  }

  // The run works on a copy (shared parts, copied on first write) that takes
  // the ontology's place only on success, so a failed run changes nothing.
  core::CoreOntology work = ontology;
  if (!incremental) {
    // Earlier inferences may rest on an axiom that has since been removed, so they are dropped and
    // derived again. This touches the copy, so a failure later on still leaves the caller's
    // ontology with them.
    if (log.has_removals) core::retract_inferred_axioms(work);
    std::expected<TripleList, BridgeRunError> exported;
    {
      PhaseTimer t(perf, core_to_triples_s);
      exported = export_triples(work);
    }
    if (!exported) return fail(std::move(exported.error()));
    // A new engine forgets the triples of earlier runs, and with them its settings. Limit,
    // threads, stop function and oracle therefore have to be set again before the load.
    session.engine = rules::Engine();
    session.engine.set_triple_limit(budget);
    session.engine.set_threads(session.threads);
    session.engine.set_stop(stop);
    if (LiteralOracleProvider provider = literal_oracle_provider.load()) session.engine.set_literal_oracle(provider());
    session.engine.load(*exported);
    // The engine has been loaded, so the exported list is emptied before reasoning, the phase in
    // which the engine's own triples grow.
    exported->clear();
    {
      PhaseTimer t(perf, rule_engine_s);
      session.engine.reason();
    }
    if (session.engine.stopped()) return cancelled();
    // Set once reasoning has ended without a stop. Failures further down go through fail, which
    // clears it again.
    session.warmed = true;
    if (session.engine.limit_exceeded()) {
      return fail(BridgeRunError::message(fmt::format("rule materialiser triple limit {} exceeded", budget)));
    }
    // From mark 0 the whole engine content is read back, and first_new stays 0, so the merge
    // treats the full list as new.
    triples = session.engine.term_ids_from(0);
  }
  if (core::is_cancelled()) return cancelled();
  auto merged = merge_into(work, triples, first_new, nullptr);
  if (!merged) return fail(std::move(merged.error()));
  if (core::is_cancelled()) return cancelled();
  auto post = postprocess(work);
  if (!post) return fail(std::move(post.error()));
  // finish has to run before the move on the next line: it reads the revision and the DL count
  // from the copy and clears the copy's log, which then becomes the ontology's log.
  auto done = finish(work, std::move(merged));
  ontology = std::move(work);
  return done;
}

// Empties the session's engine slot and hands its RuleSession to the caller if the profile fits. A
// session of another type or profile is destroyed here, because an engine filled under one profile
// holds the wrong inferences for the other. The caller has to put the result back.
std::unique_ptr<RuleSession> take_rule_session(core::ReasoningSession& session, core::Profile requested) {
  std::unique_ptr<core::EngineSession> taken = std::move(session.engine_session);
  if (auto* rule = taken ? dynamic_cast<RuleSession*>(taken.get()) : nullptr; rule && rule->profile() == requested) {
    // Ownership passes from the base-class pointer to the derived one; without the release both
    // would delete the same object.
    taken.release();
    return std::unique_ptr<RuleSession>(rule);
  }
  return std::make_unique<RuleSession>(requested);
}

// The run's messages come first, followed by the clash texts found in the materialised ontology.
// Call it after the merge, so that clashes between inferred facts are found too.
RlMaterialization build_rl_outcome(const core::CoreOntology& ontology, std::uint64_t initial, std::uint64_t final_count,
                                   std::vector<std::string> messages) {
  RlMaterialization out;
  out.clashes = std::move(messages);
  for (std::string& text : check_abox_clashes(ontology)) out.clashes.push_back(std::move(text));
  out.initial_axiom_count = initial;
  out.final_axiom_count = final_count;
  return out;
}

// True as soon as one message is something other than an entity-kind notice. An empty list, or one
// made up of such notices alone, gives false.
bool has_clash_text(const std::vector<std::string>& clashes) {
  constexpr std::string_view kNotice = "entity kind mismatch";
  for (const std::string& text : clashes) {
    if (text.size() < kNotice.size() || !std::string_view(text).starts_with(kNotice)) return true;
  }
  return false;
}

namespace {

// The outcome of a successful run: RL adds the ABox clash texts.
template <class Outcome>
Outcome outcome_of(const core::CoreOntology& ontology, std::uint64_t initial, std::vector<std::string> messages) {
  const std::uint64_t final_count = live_axiom_count(ontology);
  if constexpr (std::is_same_v<Outcome, RlMaterialization>) {
    return build_rl_outcome(ontology, initial, final_count, std::move(messages));
  } else {
    RdfsMaterialization out;
    out.clashes = std::move(messages);
    out.initial_axiom_count = initial;
    out.final_axiom_count = final_count;
    return out;
  }
}

// Runs the bridge with the engine kept in the session. The axiom count is taken before the run,
// since the merge changes it, and the cached taxonomy is dropped because it describes the ontology
// before the run.
template <class Outcome>
std::expected<Outcome, BridgeError> create_session(core::ReasoningSession& session, const BridgeOptions& options,
                                                   core::Profile profile) {
  const std::uint64_t initial = live_axiom_count(session.ontology);
  std::unique_ptr<RuleSession> rule = take_rule_session(session, profile);
  // A parallelism of 0 becomes 1 and 200 becomes 64, so direct callers with a value out of range
  // still get a usable thread count.
  rule->threads = std::clamp<std::uint32_t>(session.config.parallelism, 1, 64);
  core::clear_cached_taxonomy(session);
  auto merged = run_triple_bridge(session.ontology, *rule, session.config.incremental, options.axiom_limit,
                                  options.entity_limit);
  // Put back before the error check, so a failed run keeps its session object; that session is
  // marked cold and exports in full next time.
  core::set_engine_session(session, std::move(rule));
  if (!merged) return std::unexpected(BridgeError::run(std::move(merged.error())));
  return outcome_of<Outcome>(session.ontology, initial, std::move(merged->messages));
}

// Uses a session that lives for this call, so the export is always full, runs on the default
// single thread, and leaves no engine behind for later additions.
template <class Outcome>
std::expected<Outcome, BridgeError> run_once(const BridgeOptions& options, core::CoreOntology& ontology, core::Profile profile) {
  const std::uint64_t initial = live_axiom_count(ontology);
  RuleSession rule(profile);
  auto merged = run_triple_bridge(ontology, rule, false, options.axiom_limit, options.entity_limit);
  if (!merged) return std::unexpected(BridgeError::run(std::move(merged.error())));
  return outcome_of<Outcome>(ontology, initial, std::move(merged->messages));
}

}  // namespace

std::expected<RlMaterialization, BridgeError> create_rl_session(core::ReasoningSession& session, const BridgeOptions& options) {
  return create_session<RlMaterialization>(session, options, core::Profile::Rl);
}

std::expected<RdfsMaterialization, BridgeError> create_rdfs_session(core::ReasoningSession& session,
                                                                    const BridgeOptions& options) {
  return create_session<RdfsMaterialization>(session, options, core::Profile::Rdfs);
}

std::expected<RlMaterialization, BridgeError> materialize_rl(core::ReasoningSession& session) {
  const std::uint64_t parallelism = session.config.parallelism;
  // Rejects what create_session would otherwise clamp silently, before the engine slot or the
  // ontology is touched.
  if (parallelism < 1 || parallelism > 64) {
    return std::unexpected(BridgeError::core(core::CoreError::other(fmt::format("parallelism must be in 1..=64, got {}", parallelism))));
  }
  return create_rl_session(session, BridgeOptions{10000000, 1000000, session.config.record_traces});
}

std::expected<RdfsMaterialization, BridgeError> materialize_rdfs(core::ReasoningSession& session) {
  return create_rdfs_session(session, BridgeOptions{10000000, 1000000, session.config.record_traces});
}

std::expected<RlMaterialization, BridgeError> run_rl_once(const BridgeOptions& options, core::CoreOntology& ontology) {
  return run_once<RlMaterialization>(options, ontology, core::Profile::Rl);
}

std::expected<RdfsMaterialization, BridgeError> run_rdfs_once(const BridgeOptions& options, core::CoreOntology& ontology) {
  return run_once<RdfsMaterialization>(options, ontology, core::Profile::Rdfs);
}

// Materialises a clone, so the caller's ontology gains no inferences. A run that fails, for
// example at a limit, comes back as an error and not as an answer of false.
std::expected<bool, BridgeError> rl_consistency(const core::CoreOntology& ontology) {
  core::CoreOntology copy = core::clone_core_ontology(ontology);
  auto run = run_rl_once(BridgeOptions{10000000, 1000000, false}, copy);
  if (!run) return std::unexpected(std::move(run.error()));
  return check_abox_clashes(copy).empty();
}

// Depth-first walk up the told superproperties, reflexive by the first line. The visited set lets
// it end on cycles such as p below q and q below p.
bool is_subproperty_of(const core::CoreOntology& ontology, EntityId a, EntityId b) {
  if (a == b) return true;
  absl::flat_hash_set<EntityId> visited{a};
  std::vector<EntityId> stack{a};
  while (!stack.empty()) {
    EntityId x = stack.back();
    stack.pop_back();
    for (EntityId e : core::told_superproperties(ontology, x)) {
      if (e == b) return true;
      if (visited.insert(e).second) stack.push_back(e);
    }
  }
  return false;
}

// Decides whether an assertion with w also counts for p: w is p or below it, w is in p's
// equivalence cluster, or a member of w's cluster is p or below it. With w equivalent to d and d
// below p, the last loop finds the match.
bool property_matches(const core::CoreOntology& ontology, EntityId w, EntityId p) {
  if (w == p || is_subproperty_of(ontology, w, p)) return true;
  if (const core::EntitySet* cluster = core::equivalent_properties_of(ontology, p); cluster && cluster->contains(w)) return true;
  if (const core::EntitySet* cluster = core::equivalent_properties_of(ontology, w)) {
    for (EntityId d : *cluster) {
      if (d == p || is_subproperty_of(ontology, d, p)) return true;
    }
  }
  return false;
}

std::vector<EntityId> property_values(const core::CoreOntology& ontology, EntityId s, EntityId p, bool inverse_and_symmetric) {
  std::vector<EntityId> subjects{s};
  if (const core::EntitySet* same = core::same_individuals_of(ontology, s)) subjects.insert(subjects.end(), same->begin(), same->end());
  // The same-individual set may contain s itself, so duplicates are removed; otherwise its
  // assertions would be scanned twice.
  std::sort(subjects.begin(), subjects.end());
  subjects.erase(std::unique(subjects.begin(), subjects.end()), subjects.end());
  absl::flat_hash_set<EntityId> found;
  std::vector<EntityId> answer;
  for (EntityId x : subjects) {
    for (const auto& [w, o] : core::assertions_of_subject(ontology, x)) {
      if (property_matches(ontology, w, p) && found.insert(o).second) answer.push_back(o);
    }
  }
  // Reads assertions backwards, from object to subject. If q(x, s) holds and q has an inverse that
  // matches p, then x is a value of p for s.
  if (inverse_and_symmetric) {
    const absl::flat_hash_set<EntityId> subject_set(subjects.begin(), subjects.end());
    const auto& index = ontology.axiom_index();
    const core::AxiomStore& store = ontology.axiom_store();
    for (core::AxiomId id : core::axiom_ids_of_kind(index, core::AxiomKind::ObjectPropertyAssertion)) {
      if (!store.is_live(id)) continue;
      const auto& a = store.axioms()[id].as<core::CoreAxiom::ObjectPropertyAssertion>();
      if (!subject_set.contains(a.object)) continue;
      bool matches = false;
      const auto inverse = core::told_inverse(ontology, a.property);
      if (inverse && property_matches(ontology, *inverse, p)) {
        matches = true;
      } else {
        // A property that is its own inverse is symmetric even without an entry in the symmetric
        // index. This branch is also reached when an inverse exists but does not match p.
        const bool symmetric = (inverse && *inverse == a.property) || index.symmetric.contains(a.property);
        matches = symmetric && property_matches(ontology, a.property, p);
      }
      if (matches && found.insert(a.subject).second) answer.push_back(a.subject);
    }
  }
  // The hash set removed duplicates as values arrived; sorting by id makes the order independent
  // of assertion order.
  std::sort(answer.begin(), answer.end());
  return answer;
}

std::expected<std::vector<EntityId>, BridgeError> rl_property_values(core::CoreOntology& ontology, EntityId subject,
                                                                     EntityId property) {
  auto run = run_rl_once(BridgeOptions{10000000, 1000000, false}, ontology);
  if (!run) return std::unexpected(std::move(run.error()));
  return property_values(ontology, subject, property, true);
}

std::expected<std::vector<EntityId>, BridgeError> rdfs_property_values(core::CoreOntology& ontology, EntityId subject,
                                                                       EntityId property) {
  auto run = run_rdfs_once(BridgeOptions{10000000, 1000000, false}, ontology);
  if (!run) return std::unexpected(std::move(run.error()));
  return property_values(ontology, subject, property, false);
}

bool check_bottom_object_property(const core::CoreOntology& ontology) {
  // Only owl:bottomObjectProperty itself relates nothing; a user property
  // whose name merely ends the same way is an ordinary property.
  auto bottom = core::find_entity(ontology, "http://www.w3.org/2002/07/owl#bottomObjectProperty");
  if (!bottom) return false;
  // Chains can start only at individuals with an outgoing assertion, so these form the first
  // frontier for the chains tested below.
  std::vector<EntityId> starts;
  const auto& records = ontology.entity_registry().records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].kind == core::EntityKind::Individual && !core::assertions_of_subject(ontology, static_cast<EntityId>(i)).empty()) {
      starts.push_back(static_cast<EntityId>(i));
    }
  }
  if (starts.empty()) return false;
  for (const core::DlAxiom& axiom : ontology.dl_store().axioms) {
    const auto* chain = axiom.get_if<core::DlAxiom::SubObjectPropertyChain>();
    // Chains below an ordinary property, below an inverse expression or without steps say nothing
    // here and are passed over.
    if (!chain || chain->chain.empty() || !chain->super_property.is_atomic() || chain->super_property.id != *bottom) continue;
    absl::flat_hash_set<EntityId> current(starts.begin(), starts.end());
    bool realised = true;
    for (const core::PropExpr& step : chain->chain) {
      // Assertions are followed from subject to object, so a chain with an inverse step is counted
      // as not realised.
      if (step.is_inverse()) {
        realised = false;
        break;
      }
      // Moves the whole frontier one step. For the chain q, r with q(1, 2) and r(2, 3), the
      // frontier goes from {1, 2} to {2} to {3}, and a non-empty end means the chain is realised.
      // A step matches by exact property id.
      absl::flat_hash_set<EntityId> next;
      for (EntityId x : current) {
        for (const auto& [q, o] : core::assertions_of_subject(ontology, x)) {
          if (q == step.id) next.insert(o);
        }
      }
      if (next.empty()) {
        realised = false;
        break;
      }
      current = std::move(next);
    }
    if (realised && !current.empty()) return true;
  }
  return false;
}

}  // namespace kavrendil::rl
