// The state behind Reasoner, Ontology and OntologyBuilder, and the work of
// their methods.
#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/dl_store.hpp"
#include "core/entity.hpp"
#include "core/ontology.hpp"
#include "core/parallel.hpp"
#include "core/session.hpp"
#include "facade/budget.hpp"
#include "python/bridge.hpp"
#include "python/errors.hpp"
#include "python/objects.hpp"
#include "python/reports.hpp"
#include "python/interrupt.hpp"
#include "python/run_cache.hpp"

namespace kavrendil::python {

#define KV_TRY(var, expr)                                           \
  auto var##_r = (expr);                                            \
  if (!var##_r) return std::unexpected(std::move(var##_r.error())); \
  auto var = std::move(*var##_r)

#define KV_CHECK(expr)                                              \
  do {                                                              \
    auto kv_st_ = (expr);                                           \
    if (!kv_st_) return std::unexpected(std::move(kv_st_.error())); \
  } while (0)

// ---- shared ontology -------------------------------------------------------

struct SharedOntology {
  std::mutex mutex;
  bool poisoned = false;  // set when a holder failed while holding the lock; never cleared
  core::CoreOntology ontology;

  explicit SharedOntology(core::CoreOntology o) : ontology(std::move(o)) {}
};

namespace {

// The shared ontology's lock; leaving by an exception poisons it.
class SharedLock {
 public:
  static PyResult<SharedLock> acquire(SharedOntology& s) {
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.poisoned) return runtime_error(kPoisonedText);
    return SharedLock(s, std::move(lock));
  }
  SharedLock(SharedLock&& o) noexcept
      : s_(o.s_), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) {}
  ~SharedLock() {
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) s_->poisoned = true;
  }
  core::CoreOntology& ontology() { return s_->ontology; }

 private:
  SharedLock(SharedOntology& s, std::unique_lock<std::mutex> lock)
      : s_(&s), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
  SharedOntology* s_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

// Runs `f` without the interpreter lock, so other threads run meanwhile: the
// readers, writers and engines below touch no Python object, and this
// object's state is bound to the calling thread, which waits here.
template <class F>
auto without_gil(F&& f) -> decltype(f()) {
  WithoutGil nogil;
  return f();
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

PyResult<core::Profile> parse_profile(const std::optional<std::string>& name) {
  if (!name) return core::Profile::Auto;
  std::string folded = *name;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static const std::pair<const char*, core::Profile> table[] = {
      {"auto", core::Profile::Auto}, {"rdfs", core::Profile::Rdfs},
      {"rl", core::Profile::Rl},     {"el", core::Profile::El},
      {"dl", core::Profile::Dl},     {"alc", core::Profile::Dl},
      {"dl-preview", core::Profile::DlPreview}, {"dl_preview", core::Profile::DlPreview},
      {"swrl", core::Profile::Swrl},
  };
  for (const auto& [text, profile] : table) {
    if (folded == text) return profile;
  }
  return runtime_error(
      fmt::format("unsupported profile {}; use auto, rdfs, rl, el, alc, dl, dl-preview, or swrl", quoted(folded)));
}

// ---- Reasoner ----------------------------------------------------------------

struct ReasonerState {
  core::ReasoningSession session;
  // Shared with the run cache's entry of the same run (not changed while
  // shared; see RunCache::Entry).
  std::shared_ptr<core::Taxonomy> last_taxonomy;
  std::optional<core::OntologyRevision> base_revision;
  std::shared_ptr<SharedOntology> shared;
  // What the last runs computed, reused while it still answers (private: no
  // call observes it except by speed).
  RunCache cache;
  // IRI strs of the taxonomy dicts, made once per entity.
  IriStringCache iri_strings;
  // Only for incremental reasoners, where repeated runs are the point: the
  // kept lists stay alive after the caller lets the dict go.
  PairListRecycler pair_lists;
  PairListRecycler* recycler() { return session.config.incremental ? &pair_lists : nullptr; }
  // The revision whose classification ran beyond the budgets, and why: a
  // later classification of it gives the same refusal at once, and Type
  // questions on it go straight to their instance checks, instead of running
  // the same failing search again.
  std::optional<core::OntologyRevision> refused_classification;
  std::optional<PyErr> refusal;
  std::string refusal_budgets;  // facade::search_budget_key() of the refused run
};

void destroy(ReasonerState* state) { delete state; }

namespace {

PyResult<core::ReasoningSession> build_session(core::CoreOntology ontology, const std::optional<std::string>& profile,
                                               bool incremental, std::optional<std::uint64_t> budget_secs) {
  if (budget_secs && *budget_secs == 0) {
    return runtime_error("budget_secs must be greater than 0; omit the argument for unlimited reasoning");
  }
  KV_TRY(p, parse_profile(profile));
  core::ReasonerConfig config;
  config.budget_secs = budget_secs;
  // The engines answer the same on any number of threads; they use several
  // only where an ontology is large enough to pay for them.
  config.parallelism = std::clamp(core::usable_cores(), 1u, 64u);
  config.incremental = incremental;
  config.record_traces = false;
  config.profile = p;
  auto session = core::new_reasoning_session(config, std::move(ontology));
  if (!session) return core_fail(session.error());
  return std::move(*session);
}

// warnings.warn(text): a UserWarning.
PyStatus warn_user(const std::string& text) {
  KV_TRY(warnings, import_module("warnings"));
  KV_TRY(msg, py_str(text));
  KV_TRY(r, call_attr(warnings.get(), "warn", msg.get()));
  return {};
}

PyStatus warn_unsandboxed() {
  KV_TRY(warnings, import_module("warnings"));
  KV_TRY(msg, py_str("Reasoner(path=...): unsandboxed path load; use load_in() or pass trusted=True for trusted "
                     "local files"));
  KV_TRY(r, call_attr(warnings.get(), "warn", msg.get()));
  return {};
}

// ---- synchronisation with a shared ontology --------------------------------

PyStatus sync_from_shared(ReasonerState& r) {
  if (!r.shared) return {};
  {
    KV_TRY(lock, SharedLock::acquire(*r.shared));
    const core::CoreOntology& shared = lock.ontology();
    if (r.base_revision && *r.base_revision == shared.revision()) return {};
    core::clear_cached_taxonomy_only(r.session);
    r.session.ontology = core::clone_core_ontology(shared);
    r.base_revision = shared.revision();
  }
  r.cache.forget_engine_session();
  r.last_taxonomy.reset();
  return {};
}

PyResult<core::CoreOntology> snapshot_store(ReasonerState& r) {
  if (!r.shared) return core::clone_core_ontology(r.session.ontology);
  KV_TRY(lock, SharedLock::acquire(*r.shared));
  return core::clone_core_ontology(lock.ontology());
}

PyStatus write_back_shared(ReasonerState& r) {
  if (!r.shared) return {};
  if (!r.base_revision) return runtime_error("shared ontology sync state missing base revision");
  if (r.session.ontology.revision() == *r.base_revision) return {};
  KV_TRY(lock, SharedLock::acquire(*r.shared));
  if (lock.ontology().revision() != *r.base_revision) return fail(ExcKind::OntologyConflictError, kConflictText);
  lock.ontology() = core::clone_core_ontology(r.session.ontology);
  r.base_revision = r.session.ontology.revision();
  return {};
}

core::ReasonerConfig run_config(const ReasonerState& r) { return core::session_reasoner_config(r.session); }

// Makes `ontology` the private copy (the own session's cached taxonomy goes).
void adopt(ReasonerState& r, core::CoreOntology ontology) {
  core::clear_cached_taxonomy_only(r.session);
  r.session.ontology = std::move(ontology);
}

}  // namespace

PyResult<ReasonerStatePtr> reasoner_new(ReasonerArgs args) {
  if (args.path.has_value() == static_cast<bool>(args.ontology)) {
    return runtime_error("Reasoner requires exactly one of `path` or `ontology`");
  }
  auto state = ReasonerStatePtr(new ReasonerState());
  core::CoreOntology ontology;
  if (args.path) {
    if (!args.trusted) KV_CHECK(warn_unsandboxed());
    KV_TRY(loaded, interruptible([&] { return bridge::load_file(*args.path, args.lenient); }));
    ontology = std::move(loaded);
  } else {
    KV_TRY(lock, SharedLock::acquire(*args.ontology));
    state->base_revision = lock.ontology().revision();
    ontology = core::clone_core_ontology(lock.ontology());
  }
  KV_TRY(session, build_session(std::move(ontology), args.profile, args.incremental, args.budget_secs));
  state->session = std::move(session);
  state->shared = std::move(args.ontology);
  return state;
}

PyResult<ReasonerStatePtr> reasoner_load_in(const std::string& base, const std::string& path,
                                                          const std::optional<std::string>& profile,
                                                          bool incremental,
                                                          std::optional<std::uint64_t> budget_secs, bool lenient) {
  KV_TRY(ontology, interruptible([&] { return bridge::load_file_in(base, path, lenient); }));
  KV_TRY(session, build_session(std::move(ontology), profile, incremental, budget_secs));
  auto state = ReasonerStatePtr(new ReasonerState());
  state->session = std::move(session);
  return state;
}

namespace {

// The classification run of `classify`, or its result kept from an earlier
// run on exactly this content. `facts` gets what the front door knows of the
// run's final revision (for the adopted copy), if anything; `taxonomy` the
// taxonomy of a taxonomy outcome (the run's own is left empty), shared with
// the cache.
PyResult<bridge::ClassifyRun> classify_run(ReasonerState& r, core::CoreOntology snapshot, std::any& facts,
                                           std::shared_ptr<core::Taxonomy>& taxonomy) {
  core::ReasonerConfig config = run_config(r);
  if (const RunCache::Entry* kept = r.cache.for_classify(config, snapshot)) {
    // Still a run from the caller's side: other threads get the interpreter
    // lock meanwhile, as they do around an engine run (one that asked for a
    // switch takes it here). A yield, not a sleep: a sleep lasts at least
    // the timer slack (~50 us), and hands a busy thread the lock for a whole
    // switch interval (5 ms) per kept answer.
    WithoutGil nogil;
    std::this_thread::yield();
    // Facts are kept only when they hold for the output too.
    facts = kept->revision_facts;
    taxonomy = kept->taxonomy;
    bridge::ClassifyOutcome outcome = core::Taxonomy();
    if (kept->materialization) outcome = *kept->materialization;
    return bridge::ClassifyRun{std::move(outcome), core::clone_core_ontology(kept->output), *kept->warnings};
  }
  core::CoreOntology input = core::clone_core_ontology(snapshot);
  bridge::RunCarry carry;
  carry.engine_session = r.cache.take_engine_session();
  // What an entailment or a check learned of this very content (its route,
  // the constructs the EL engine passes over) spares the run those walks.
  if (RunCache::enabled()) r.cache.revision_knowledge(config, snapshot, carry.el_consistent, carry.revision_facts);
  // A complete verdict of a check on this very content spares the
  // classification its own search for it (an incomplete one is never kept).
  carry.consistent = r.cache.kept_consistency(config, snapshot);
  auto run = interruptible([&] { return bridge::run_classify(config, std::move(snapshot), carry); });
  r.cache.keep_engine_session(std::move(carry.engine_session));  // none after a failure
  if (!run) return run;
  if (auto* outcome = std::get_if<core::Taxonomy>(&run->outcome))
    taxonomy = std::make_shared<core::Taxonomy>(std::move(*outcome));
  // A rule road's report is kept as a taxonomy is: a query there classifies
  // first each time (no taxonomy to keep), and on the materialised copy the
  // rules find nothing new, so from the second run on the run repeats.
  const auto* materialized = std::get_if<bridge::Materialization>(&run->outcome);
  if (RunCache::enabled() && (taxonomy || materialized)) {
    const bool unchanged = same_ontology_content(input, run->ontology);
    std::optional<core::CoreOntology> settled = unchanged ? std::nullopt : settled_output(input, run->ontology);
    // What the run learned of the revision (the EL verdict, the route)
    // holds for the output when nothing but the change log moved.
    const bool knows = unchanged || settled.has_value();
    if (knows) facts = carry.revision_facts;
    r.cache.record(RunCache::Entry{config, std::move(input), core::clone_core_ontology(run->ontology),
                                   std::move(settled), taxonomy,
                                   materialized != nullptr ? std::optional(*materialized) : std::nullopt,
                                   run->warnings, knows ? carry.el_consistent : std::nullopt,
                                   knows ? std::move(carry.revision_facts) : std::any()});
  }
  return run;
}

// `classify` up to the write-back; the result dict only when asked for
// (`query` discards it).
// A refusal kept for this revision under the budgets in force now.
bool classification_refused(const ReasonerState& r) {
  return r.refusal && r.refused_classification == r.session.ontology.revision() &&
         r.refusal_budgets == facade::search_budget_key();
}

PyResult<Ref> classify_and_adopt(ReasonerState& r, bool want_dict) {
  KV_CHECK(sync_from_shared(r));
  const core::OntologyRevision revision = r.session.ontology.revision();
  if (classification_refused(r)) return std::unexpected(*r.refusal);
  KV_TRY(snapshot, snapshot_store(r));
  std::any facts;
  std::shared_ptr<core::Taxonomy> taxonomy;
  auto run = classify_run(r, std::move(snapshot), facts, taxonomy);
  if (!run) {
    // Under the same budgets the same search ends the same way. (A time
    // budget or Ctrl-C raises other errors, which are not kept.)
    if (run.error().kind() == ExcKind::ResourceLimitError && r.session.ontology.revision() == revision) {
      r.refused_classification = revision;
      r.refusal = run.error();
      r.refusal_budgets = facade::search_budget_key();
    }
    return std::unexpected(std::move(run.error()));
  }
  for (const std::string& text : run->warnings) KV_CHECK(warn_user(text));
  adopt(r, std::move(run->ontology));
  // `query` routes on the adopted copy: what the run knew of it serves there.
  if (facts.has_value()) {
    r.session.revision_facts = std::move(facts);
    r.session.revision_facts_revision = r.session.ontology.revision();
  }
  Ref dict;
  if (taxonomy) {
    if (want_dict) {
      KV_TRY(d, taxonomy_dict(r.session.ontology, *taxonomy, r.iri_strings, r.recycler()));
      dict = std::move(d);
    }
    r.last_taxonomy = std::move(taxonomy);
  } else {
    r.last_taxonomy.reset();
    KV_TRY(d, materialization_dict(r.session.ontology, std::get<bridge::Materialization>(run->outcome)));
    dict = std::move(d);
  }
  KV_CHECK(write_back_shared(r));
  return dict;
}

}  // namespace

PyResult<Ref> reasoner_classify(ReasonerState& r) { return classify_and_adopt(r, true); }

namespace {

// The outcome (consistent, complete) of a consistency check on `snapshot`:
// a complete verdict kept from an earlier check of exactly this content, or
// a run given what the reasoner knows of the revision (the EL verdict an
// entailment found, the route), which hands back what it learned.
// `reason`, when given, receives why an incomplete verdict is incomplete.
PyResult<std::pair<bool, bool>> consistency_run(ReasonerState& r, core::CoreOntology snapshot,
                                                std::string* reason = nullptr) {
  core::ReasonerConfig config = run_config(r);
  if (auto kept = r.cache.kept_consistency(config, snapshot)) {
    // Still a run from the caller's side, as a kept classification is.
    WithoutGil nogil;
    std::this_thread::yield();
    return std::pair{*kept, true};
  }
  core::CoreOntology input = core::clone_core_ontology(snapshot);
  bridge::RunCarry carry;
  if (RunCache::enabled()) r.cache.revision_knowledge(config, snapshot, carry.el_consistent, carry.revision_facts);
  auto run = interruptible([&] { return bridge::run_consistency(config, std::move(snapshot), carry); });
  if (run) {
    if (reason != nullptr) *reason = std::move(carry.incomplete_reason);
    std::optional<bool> el_consistent = carry.el_consistent;
    r.cache.learn(config, input, carry.el_consistent, std::move(carry.revision_facts));
    // Only a complete verdict is kept: an incomplete one (a budget ran out)
    // may be complete next time.
    if (run->second) r.cache.keep_consistency(config, input, run->first, el_consistent);
  }
  return run;
}

}  // namespace

PyResult<Ref> reasoner_is_consistent(ReasonerState& r) {
  KV_CHECK(sync_from_shared(r));
  KV_TRY(snapshot, snapshot_store(r));
  auto run = consistency_run(r, std::move(snapshot));
  if (!run) return std::unexpected(std::move(run.error()));
  KV_TRY(verdict, bridge::consistency_verdict(run->first, run->second));
  KV_CHECK(write_back_shared(r));
  return py_bool(verdict);
}

PyResult<Ref> reasoner_check_consistency(ReasonerState& r) {
  KV_CHECK(sync_from_shared(r));
  KV_TRY(snapshot, snapshot_store(r));
  std::string reason;
  auto run = consistency_run(r, std::move(snapshot), &reason);
  if (!run) return std::unexpected(std::move(run.error()));
  KV_CHECK(write_back_shared(r));
  // The dict has no room for the reason; is_consistent's error keeps its
  // fixed text (and stays that error where warnings are raised as errors).
  if (!run->second && !reason.empty()) KV_CHECK(warn_user(reason));
  return consistency_dict(run->first, run->second);
}

PyResult<Ref> reasoner_is_entailed(ReasonerState& r, const EntailArgs& a) {
  KV_CHECK(sync_from_shared(r));
  bridge::EntailmentArgs args{a.sub, a.sup, a.individual, a.class_, a.subject, a.property, a.object};
  KV_CHECK(bridge::check_entailment_request(args));
  KV_TRY(snapshot, snapshot_store(r));
  core::ReasonerConfig config = run_config(r);
  core::CoreOntology input = core::clone_core_ontology(snapshot);
  bridge::RunCarry carry;
  carry.engine_session = r.cache.take_engine_session();
  // A kept taxonomy of this very content is lent to the run and comes back
  // with it (with the parent map it built), also when the question fails
  // (the reasoner's `taxonomy` may share it); the entry goes then.
  const core::Taxonomy* lent_object = r.cache.for_entailment(config, snapshot);
  const bool lent =
      r.cache.lend_taxonomy(config, snapshot, carry.taxonomy, carry.el_consistent, carry.revision_facts);
  // Without a kept classification, what the last call learned of this very
  // content (kept with the reasoner's copy) serves the run: a loop of
  // questions about individuals then shares one model of the ABox.
  if (!lent && RunCache::enabled() && r.session.revision_facts.has_value() &&
      r.session.revision_facts_revision == snapshot.revision() && same_ontology_content(r.session.ontology, snapshot))
    carry.revision_facts = r.session.revision_facts;
  // The EL verdict a consistency check of this content found serves too.
  if (!carry.el_consistent) carry.el_consistent = r.cache.kept_el_consistency(config, snapshot);
  auto run = interruptible([&] { return bridge::run_entails(config, std::move(snapshot), args, carry); });
  r.cache.keep_engine_session(std::move(carry.engine_session));
  const bool unchanged = run && same_ontology_content(input, run->second);
  // An incremental run only empties the change log: its taxonomy and what it
  // learned answer for the adopted copy too, when a run on that copy would
  // route and warn the same.
  std::optional<core::CoreOntology> settled =
      run && !unchanged && RunCache::enabled() ? settled_output(input, run->second) : std::nullopt;
  const bool knows = unchanged || settled.has_value();
  // The adopted copy is this very content: its facts serve `query` too.
  std::any facts = knows && RunCache::enabled() ? carry.revision_facts : std::any();
  // A loan that did not come back leaves its object empty: the reasoner
  // shows no taxonomy rather than an empty one.
  if (lent && !carry.taxonomy && r.last_taxonomy.get() == lent_object) r.last_taxonomy.reset();
  if (lent) {
    r.cache.end_loan(std::move(carry.taxonomy), unchanged, carry.el_consistent, std::move(carry.revision_facts));
  } else if (knows && carry.taxonomy) {
    r.cache.record(RunCache::Entry{config, std::move(input), core::clone_core_ontology(run->second),
                                   std::move(settled), std::make_shared<core::Taxonomy>(std::move(*carry.taxonomy)),
                                   std::nullopt, std::nullopt, carry.el_consistent, std::move(carry.revision_facts)});
  }
  if (!run) return std::unexpected(std::move(run.error()));
  adopt(r, std::move(run->second));
  if (facts.has_value()) {
    r.session.revision_facts = std::move(facts);
    r.session.revision_facts_revision = r.session.ontology.revision();
  }
  r.last_taxonomy.reset();
  KV_CHECK(write_back_shared(r));
  return py_bool(run->first);
}

PyResult<Ref> reasoner_query(ReasonerState& r, const std::string& query) {
  KV_CHECK(sync_from_shared(r));
  // Instances need no taxonomy where each is checked on its own: a class
  // hierarchy too costly to build still leaves Type questions their answer.
  std::optional<core::Taxonomy> none;
  if (!r.last_taxonomy && classification_refused(r) && bridge::asks_types_only(query)) {
    none.emplace();
  } else if (!r.last_taxonomy) {
    auto classified = classify_and_adopt(r, false);
    if (!classified) {
      if (classified.error().kind() != ExcKind::ResourceLimitError || !bridge::asks_types_only(query))
        return std::unexpected(std::move(classified.error()));
      none.emplace();
    }
  } else if (const std::string gaps = bridge::query_gap_warning(r.session); !gaps.empty()) {
    // The classification that warned of them ran before; its answers still have them.
    KV_CHECK(warn_user(gaps));
  }
  // The RL and RDFS roads keep no taxonomy; the bridge refuses where one is needed.
  core::Taxonomy* taxonomy = none ? &*none : r.last_taxonomy.get();
  KV_TRY(rows, interruptible([&] { return bridge::run_query(r.session, taxonomy, query); }));
  KV_TRY(list, query_rows(r.session.ontology, rows));
  KV_CHECK(write_back_shared(r));
  return list;
}

PyResult<Ref> reasoner_explain(ReasonerState& r) {
  KV_CHECK(sync_from_shared(r));
  KV_TRY(explanation, interruptible([&] { return bridge::explain(r.session); }));
  KV_CHECK(write_back_shared(r));
  return explanation_dict(r.session.ontology, explanation);
}

namespace {

// One declaring-and-adding step of the mutation methods. The core step is
// atomic: on failure the private copy is exactly as before. Declaration
// failures are RuntimeError, refusals of the axiom take the core mapping.
using CoreStep = core::CoreStatus (*)(core::CoreOntology&, const std::string* iris);

PyStatus mutate(ReasonerState& r, CoreStep step, const std::string* iris, std::size_t count) {
  r.cache.forget_taxonomy();
  core::CoreOntology& onto = core::clear_cached_taxonomy(r.session).ontology;
  // Whether the entity limit, rather than the axiom limit, is what a
  // resource-limit refusal is about.
  std::size_t new_entities = 0;
  for (std::size_t i = 0; i < count; ++i) {
    bool repeated = false;
    for (std::size_t j = 0; j < i; ++j) repeated = repeated || iris[j] == iris[i];
    if (!repeated && !core::find_entity(onto, iris[i])) ++new_entities;
  }
  bool entity_limit_hit = onto.limits() && onto.entity_count() + new_entities > onto.limits()->max_entities;
  auto st = step(onto, iris);
  if (!st) {
    using K = core::CoreError::Kind;
    const core::CoreError& e = st.error();
    bool declaration = e.kind == K::InvalidIri || e.kind == K::EntityKindMismatch || e.kind == K::Other ||
                       (e.kind == K::ResourceLimit && entity_limit_hit);
    return std::unexpected(declaration ? runtime_error_from_core(e) : py_error_from_core(e));
  }
  r.last_taxonomy.reset();
  return write_back_shared(r);
}

core::CoreStatus step_subclass_of(core::CoreOntology& o, const std::string* a) {
  return core::ontology_with_subclass_of(o, a[0], a[1]);
}
core::CoreStatus step_subproperty_of(core::CoreOntology& o, const std::string* a) {
  return core::ontology_with_subproperty_of(o, a[0], a[1]);
}
core::CoreStatus step_domain(core::CoreOntology& o, const std::string* a) {
  return core::ontology_with_property_domain(o, a[0], a[1]);
}
core::CoreStatus step_range(core::CoreOntology& o, const std::string* a) {
  return core::ontology_with_property_range(o, a[0], a[1]);
}
core::CoreStatus step_class_assertion(core::CoreOntology& o, const std::string* a) {
  return core::ontology_with_class_assertion(o, a[0], a[1]);
}
core::CoreStatus step_property_assertion(core::CoreOntology& o, const std::string* a) {
  return core::ontology_with_object_property_assertion(o, a[0], a[1], a[2]);
}

PyResult<core::EntityId> lookup_class_iri(const core::CoreOntology& o, const std::string& iri) {
  auto found = core::lookup_entity(o, iri);
  if (!found) return core_runtime_fail(found.error());
  if (!*found) return runtime_error(fmt::format("unknown class IRI: {}", iri));
  return **found;
}

}  // namespace

PyResult<Ref> reasoner_add_subclass_of(ReasonerState& r, const std::string& sub, const std::string& sup) {
  KV_CHECK(sync_from_shared(r));
  const std::string iris[2] = {sub, sup};
  KV_CHECK(mutate(r, step_subclass_of, iris, 2));
  return py_none();
}

namespace {

// Whether a told SubClassOf(sub, ObjectIntersectionOf(...)) has sup among its
// conjuncts (nested ones too). Loading keeps SubClassOf(sub, sup) as a part of
// that axiom, one entry with any SubClassOf(sub, sup) told on its own.
bool conjunct_of_told_intersection(const core::CoreOntology& onto, core::EntityId sub, core::EntityId sup) {
  const core::DlStore& dl = onto.dl_store();
  auto is_class = [&](core::CeId c, core::EntityId cls) {
    const auto* atom = dl.expressions[c].get_if<core::ClassExpr::Atomic>();
    return atom != nullptr && atom->cls == cls;
  };
  // Bounded like the loader's own walk of nested intersections.
  auto conjunct = [&](auto&& self, core::CeId c, int depth) -> bool {
    if (is_class(c, sup)) return true;
    const auto* all = dl.expressions[c].get_if<core::ClassExpr::And>();
    if (all == nullptr || depth > 64) return false;
    return std::ranges::any_of(all->operands, [&](core::CeId op) { return self(self, op, depth + 1); });
  };
  return std::ranges::any_of(dl.axioms, [&](const core::DlAxiom& axiom) {
    const auto* told = axiom.get_if<core::DlAxiom::SubClassOf>();
    return told != nullptr && is_class(told->sub, sub) && dl.expressions[told->sup].get_if<core::ClassExpr::And>() &&
           conjunct(conjunct, told->sup, 0);
  });
}

}  // namespace

PyResult<Ref> reasoner_remove_subclass_of(ReasonerState& r, const std::string& sub, const std::string& sup) {
  KV_CHECK(sync_from_shared(r));
  const core::CoreOntology& onto = r.session.ontology;
  KV_TRY(sub_id, lookup_class_iri(onto, sub));
  KV_TRY(sup_id, lookup_class_iri(onto, sup));
  const core::AxiomStore& store = onto.axiom_store();
  std::optional<core::AxiomId> found;
  for (core::AxiomId id = 0; id < store.size(); ++id) {
    if (!store.is_told_live(id)) continue;
    const auto* ax = std::get_if<core::CoreAxiom::SubClassOf>(&store.axioms()[id].value);
    if (ax != nullptr && ax->subclass == sub_id && ax->superclass == sup_id) {
      found = id;
      break;
    }
  }
  // The part of a told intersection stays with it: only that whole axiom,
  // not one of its conjuncts, is in the ontology to remove.
  if (!found || conjunct_of_told_intersection(onto, sub_id, sup_id))
    return runtime_error(fmt::format("no SubClassOf axiom for {} \u2291 {}", sub, sup));
  r.cache.forget_taxonomy();
  core::CoreOntology& writable = core::clear_cached_taxonomy(r.session).ontology;
  auto st = core::remove_axiom(writable, *found);
  if (!st) return core_fail(st.error());
  // What earlier runs inferred and this copy adopted may rest on the removed
  // axiom: every road must start again from the told axioms.
  core::retract_inferred_axioms(writable);
  r.last_taxonomy.reset();
  KV_CHECK(write_back_shared(r));
  return py_none();
}

namespace {

inline constexpr std::size_t kMaxAxiomJsonBytes = 16777216;

struct AxiomJsonKind {
  const char* key;
  std::vector<const char*> fields;
  CoreStep step;
};

const AxiomJsonKind kAxiomJsonKinds[] = {
    {"SubClassOf", {"subclass", "superclass"}, step_subclass_of},
    {"SubObjectPropertyOf", {"sub_property", "super_property"}, step_subproperty_of},
    {"ObjectPropertyDomain", {"property", "domain"}, step_domain},
    {"ObjectPropertyRange", {"property", "range"}, step_range},
    {"ClassAssertion", {"individual", "class"}, step_class_assertion},
    {"ObjectPropertyAssertion", {"subject", "property", "object"}, step_property_assertion},
};

PyStatus parse_axiom_json(ReasonerState& r, const bridge::AxiomJson& json) {
  // One axiom an object: a second kind beside the first would be dropped,
  // whether or not this call could add it.
  if (json.is_object) {
    const std::string* first = nullptr;
    for (const auto& [key, value] : json.members) {
      bool names_axiom = core::axiom_kind_from_name(key).has_value();
      for (const AxiomJsonKind& kind : kAxiomJsonKinds) names_axiom = names_axiom || key == kind.key;
      if (!names_axiom || (first != nullptr && *first == key)) continue;
      if (first != nullptr) {
        return runtime_error(fmt::format(
            "axiom JSON holds more than one axiom ({} and {}); give one axiom per object", *first, key));
      }
      first = &key;
    }
  }
  for (const AxiomJsonKind& kind : kAxiomJsonKinds) {
    const std::optional<std::vector<std::pair<std::string, std::string>>>* inner = nullptr;
    if (json.is_object) {
      for (const auto& [key, value] : json.members) {
        if (key == kind.key) inner = &value;  // the last of repeated keys
      }
    }
    if (inner == nullptr) continue;
    std::string iris[3];
    for (std::size_t i = 0; i < kind.fields.size(); ++i) {
      const std::string* text = nullptr;
      if (inner->has_value()) {
        for (const auto& [field, value] : **inner) {
          if (field == kind.fields[i]) text = &value;
        }
      }
      if (text == nullptr) return runtime_error(fmt::format("{} missing {}", kind.key, kind.fields[i]));
      iris[i] = *text;
    }
    return mutate(r, kind.step, iris, kind.fields.size());
  }
  return runtime_error("unsupported axiom JSON; use format v2 axiom objects (e.g. {\"SubClassOf\": {...}})");
}

}  // namespace

PyResult<Ref> reasoner_add_axiom_json(ReasonerState& r, PyObject* axiom) {
  KV_CHECK(sync_from_shared(r));
  KV_CHECK(refuse_too_deep(axiom, "axiom JSON"));
  KV_TRY(json, import_module("json"));
  KV_TRY(text_obj, call_attr(json.get(), "dumps", axiom));
  Py_ssize_t n = 0;
  const char* data = PyUnicode_Check(text_obj.get()) ? PyUnicode_AsUTF8AndSize(text_obj.get(), &n) : nullptr;
  if (data == nullptr) {
    if (PyErr_Occurred() != nullptr) return fetched();
    return fail(ExcKind::TypeError, cannot_convert(text_obj.get(), "str"));
  }
  std::string_view text(data, static_cast<std::size_t>(n));
  if (text.size() > kMaxAxiomJsonBytes) {
    return core_fail(core::CoreError::serialization(
        fmt::format("axiom JSON exceeds maximum size of {} bytes", kMaxAxiomJsonBytes)));
  }
  KV_TRY(parsed, bridge::parse_axiom_json_text(text));
  KV_CHECK(parse_axiom_json(r, parsed));
  return py_none();
}

PyResult<Ref> reasoner_taxonomy(ReasonerState& r) {
  if (!r.last_taxonomy) return py_none();
  return taxonomy_dict(r.session.ontology, *r.last_taxonomy, r.iri_strings, r.recycler());
}

PyResult<Ref> reasoner_parse_meta(ReasonerState& r) {
  const auto& meta = r.session.ontology.parse_meta();
  if (!meta) return runtime_error("ontology has no parse metadata");
  return parse_meta_dict(core::parse_meta_summary(*meta));
}

// ---- Ontology ------------------------------------------------------------------

namespace {

core::ResourceLimits fill_limits(const JsonLimits& l) {
  core::ResourceLimits limits = core::default_resource_limits();
  if (l.max_json_bytes) limits.max_json_bytes = *l.max_json_bytes;
  if (l.max_entities) limits.max_entities = *l.max_entities;
  if (l.max_axioms) limits.max_axioms = *l.max_axioms;
  if (l.max_iri_len) limits.max_iri_len = *l.max_iri_len;
  return limits;
}

}  // namespace

PyResult<std::shared_ptr<SharedOntology>> ontology_from_json(const std::string& json) {
  KV_TRY(onto, interruptible([&] { return bridge::snapshot_import(json, core::default_resource_limits()); }));
  return std::make_shared<SharedOntology>(std::move(onto));
}

PyResult<std::shared_ptr<SharedOntology>> ontology_from_json_with_limits(const std::string& json,
                                                                         const JsonLimits& l) {
  core::ResourceLimits limits = fill_limits(l);
  KV_TRY(onto, interruptible([&] { return bridge::snapshot_import(json, limits); }));
  core::set_limits(onto, limits);
  return std::make_shared<SharedOntology>(std::move(onto));
}

PyResult<std::shared_ptr<SharedOntology>> ontology_load_in(const std::string& base, const std::string& path) {
  KV_TRY(onto, interruptible([&] { return bridge::load_file_in(base, path, false); }));
  core::set_limits(onto, core::default_resource_limits());
  return std::make_shared<SharedOntology>(std::move(onto));
}

PyResult<std::string> ontology_to_json(SharedOntology& o) {
  // No copy: every holder of the shared ontology lives on this thread, which
  // waits here, so none can want the lock meanwhile.
  KV_TRY(lock, SharedLock::acquire(o));
  return without_gil([&] { return bridge::snapshot_export(lock.ontology()); });
}

PyResult<std::uint64_t> ontology_axiom_count(SharedOntology& o) {
  KV_TRY(lock, SharedLock::acquire(o));
  const core::AxiomStore& store = lock.ontology().axiom_store();
  return store.size() >= store.removed_count() ? store.size() - store.removed_count() : 0;
}

PyResult<std::uint64_t> ontology_entity_count(SharedOntology& o) {
  KV_TRY(lock, SharedLock::acquire(o));
  return lock.ontology().entity_count();
}

// ---- OntologyBuilder -----------------------------------------------------------

struct BuilderState {
  core::CoreOntology ontology = core::new_core_ontology();
};

BuilderState* new_builder_state() { return new BuilderState(); }
void destroy(BuilderState* state) { delete state; }

PyStatus builder_step(BuilderState& b, BuilderStep step, const std::string* a, std::size_t) {
  core::CoreOntology& o = b.ontology;
  // The core steps leave the ontology exactly as it was when they fail, so a
  // failed call keeps everything the builder held.
  core::CoreStatus st;
  switch (step) {
    case BuilderStep::AddClass: st = core::ontology_with_class(o, a[0]); break;
    case BuilderStep::Individual: st = core::ontology_with_individual(o, a[0]); break;
    case BuilderStep::ObjectProperty: st = core::ontology_with_object_property(o, a[0]); break;
    case BuilderStep::SubclassOf: st = core::ontology_with_subclass_of(o, a[0], a[1]); break;
    case BuilderStep::SubpropertyOf: st = core::ontology_with_subproperty_of(o, a[0], a[1]); break;
    case BuilderStep::PropertyDomain: st = core::ontology_with_property_domain(o, a[0], a[1]); break;
    case BuilderStep::PropertyRange: st = core::ontology_with_property_range(o, a[0], a[1]); break;
    case BuilderStep::ClassAssertion: st = core::ontology_with_class_assertion(o, a[0], a[1]); break;
    case BuilderStep::ObjectPropertyAssertion:
      st = core::ontology_with_object_property_assertion(o, a[0], a[1], a[2]);
      break;
  }
  if (!st) return core_fail(st.error());
  return {};
}

std::shared_ptr<SharedOntology> builder_take(BuilderState& b) {
  auto shared = std::make_shared<SharedOntology>(std::move(b.ontology));
  b.ontology = core::new_core_ontology();
  return shared;
}

}  // namespace kavrendil::python
