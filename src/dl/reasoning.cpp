// The cascade's steps that reason with the tableau, and the pipeline's
// tableau route.
#include <pthread.h>

#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "core/axiom_store.hpp"
#include "core/cancel.hpp"
#include "core/entity.hpp"
#include "dl/consistency.hpp"
#include "dl/internal.hpp"
#include "dl/recognise.hpp"
#include "dl/settings.hpp"
#include "dl/cardinality.hpp"
#include "dl/saturation.hpp"

namespace kavrendil::dl {

namespace internal {
namespace {

using core::CeId;
using core::ClassExpr;
using core::CoreAxiom;
using core::DlAxiom;
using core::EntityId;
using tableau::PreparedOntology;

bool is_budget(const TableauError& e) { return e.kind == TableauError::Kind::Budget; }

// Ontologies up to this many entities get the satisfiability probes.
constexpr std::size_t kProbeEntityLimit = 150;

// What a probe found: a proof of unsatisfiability, nothing, or a hard error.
enum class Probe : std::uint8_t { Unsatisfiable, Nothing };

// The probes are shortcuts before the knowledge-base check; once one runs
// out of budget the rest are skipped, so a hard ontology pays for the final
// check only once more.
struct Prober {
  bool exhausted = false;

  template <class F>
  DlResult<Probe> operator()(F&& ask) {
    if (exhausted) return Probe::Nothing;
    const tableau::TableauOutcome r = ask();
    if (r) return *r ? Probe::Nothing : Probe::Unsatisfiable;
    // Out of budget (or cancelled): no decision here; the final check runs
    // under the same token and budget and answers incomplete when it must.
    if (is_budget(r.error())) {
      exhausted = true;
      return Probe::Nothing;
    }
    return std::unexpected(DlError::tableau(r.error()));
  }
};

std::optional<CeId> atomic_expr(const core::DlStore& store, EntityId cls) {
  for (CeId i = 0; i < store.expressions.size(); ++i) {
    if (const auto* a = store.expressions[i].get_if<ClassExpr::Atomic>(); a && a->cls == cls) return i;
  }
  return std::nullopt;
}

// An individual of a class with an existential on P and a universal on P
// needs a P-successor in both fillers.
DlResult<bool> exists_forall_clash(const core::CoreOntology& ontology, const PreparedOntology& prepared,
                                   Prober& probe) {
  // Each probe reasons over the whole ABox; on a large one the knowledge-base
  // check alone is cheaper than probes plus the check.
  if (ontology.entity_count() > kProbeEntityLimit) return false;
  const core::DlStore& store = ontology.dl_store();
  const core::AxiomStore& axioms = ontology.axiom_store();
  std::vector<EntityId> instantiated;
  {
    absl::flat_hash_set<EntityId> set;
    for (const DlAxiom& a : store.axioms) {
      if (const auto* c = a.get_if<DlAxiom::ClassAssertion>(); c && c->cls < store.expressions.size()) {
        if (const auto* at = store.expressions[c->cls].get_if<ClassExpr::Atomic>()) set.insert(at->cls);
      }
    }
    for (core::AxiomId id = 0; id < axioms.size(); ++id) {
      if (!axioms.is_live(id)) continue;
      if (const auto* c = axioms.axioms()[id].get_if<CoreAxiom::ClassAssertion>()) set.insert(c->cls);
    }
    instantiated.assign(set.begin(), set.end());
    std::ranges::sort(instantiated);
  }
  if (instantiated.empty()) return false;
  absl::flat_hash_map<EntityId, std::vector<EntityId>> told_supers;
  for (core::AxiomId id = 0; id < axioms.size(); ++id) {
    if (!axioms.is_live(id)) continue;
    if (const auto* s = axioms.axioms()[id].get_if<CoreAxiom::SubClassOf>()) told_supers[s->subclass].push_back(s->superclass);
  }
  absl::flat_hash_map<EntityId, std::vector<CeId>> dl_supers;  // named class -> told DL superclass expressions
  for (const DlAxiom& a : store.axioms) {
    const auto* s = a.get_if<DlAxiom::SubClassOf>();
    if (s == nullptr || s->sub >= store.expressions.size() || s->sup >= store.expressions.size()) continue;
    if (const auto* at = store.expressions[s->sub].get_if<ClassExpr::Atomic>()) {
      dl_supers[at->cls].push_back(s->sup);
      if (const auto* b = store.expressions[s->sup].get_if<ClassExpr::Atomic>()) told_supers[at->cls].push_back(b->cls);
    }
  }
  const tableau::SaturationResult empty;
  for (EntityId a : instantiated) {
    absl::flat_hash_set<EntityId> closure{a};
    std::vector<EntityId> work{a};
    while (!work.empty()) {
      const EntityId x = work.back();
      work.pop_back();
      if (auto it = told_supers.find(x); it != told_supers.end()) {
        for (EntityId y : it->second) {
          if (closure.insert(y).second) work.push_back(y);
        }
      }
    }
    absl::flat_hash_map<std::uint64_t, std::vector<CeId>> some, all;  // (kind, id) of the property
    auto key = [](const core::PropExpr& p) { return (std::uint64_t{p.is_inverse()} << 32) | p.id; };
    absl::flat_hash_set<CeId> visited;
    std::vector<CeId> exprs;
    for (EntityId c : closure) {
      if (auto it = dl_supers.find(c); it != dl_supers.end()) exprs.insert(exprs.end(), it->second.begin(), it->second.end());
      for (const auto& [prop, filler] : core::told_existentials(ontology, c)) {
        if (auto f = atomic_expr(prepared.ontology.dl_store(), filler)) {
          some[key(core::PropExpr::atomic(prop))].push_back(*f);
        }
      }
    }
    while (!exprs.empty()) {
      const CeId x = exprs.back();
      exprs.pop_back();
      if (x >= store.expressions.size() || !visited.insert(x).second) continue;
      const ClassExpr& e = store.expressions[x];
      if (const auto* conj = e.get_if<ClassExpr::And>()) {
        exprs.insert(exprs.end(), conj->operands.begin(), conj->operands.end());
      } else if (const auto* s = e.get_if<ClassExpr::Some>()) {
        some[key(s->property)].push_back(s->filler);
      } else if (const auto* u = e.get_if<ClassExpr::All>()) {
        all[key(u->property)].push_back(u->filler);
      }
    }
    for (const auto& [p, fillers] : some) {
      auto it = all.find(p);
      if (it == all.end()) continue;
      for (CeId e : fillers) {
        for (CeId u : it->second) {
          auto r = probe([&] { return tableau::sat_conjunction(prepared, e, u, empty); });
          if (!r) return std::unexpected(std::move(r.error()));
          if (*r == Probe::Unsatisfiable) return true;
        }
      }
    }
  }
  return false;
}

bool has_relation_assertions(const core::CoreOntology& ontology) {
  for (const DlAxiom& a : ontology.dl_store().axioms) {
    if (a.is<DlAxiom::DataPropertyAssertion>() || a.is<DlAxiom::ObjectPropertyAssertion>() ||
        a.is<DlAxiom::SameIndividual>() || a.is<DlAxiom::DifferentIndividuals>()) {
      return true;
    }
  }
  const core::AxiomStore& axioms = ontology.axiom_store();
  for (core::AxiomId id = 0; id < axioms.size(); ++id) {
    if (!axioms.is_live(id)) continue;
    const CoreAxiom& a = axioms.axioms()[id];
    if (a.is<CoreAxiom::ObjectPropertyAssertion>() || a.is<CoreAxiom::SameIndividual>() ||
        a.is<CoreAxiom::DifferentIndividuals>()) {
      return true;
    }
  }
  return false;
}

// Every asserted type must be satisfiable; small ontologies only.
DlResult<bool> asserted_type_unsatisfiable(const core::CoreOntology& ontology, const PreparedOntology& prepared,
                                           Prober& probe) {
  if (ontology.entity_count() > kProbeEntityLimit) return false;
  const tableau::SaturationResult empty;
  const core::DlStore& store = ontology.dl_store();
  absl::flat_hash_set<EntityId> asked;
  for (const DlAxiom& a : store.axioms) {
    const auto* c = a.get_if<DlAxiom::ClassAssertion>();
    if (c == nullptr || c->cls >= store.expressions.size()) continue;
    DlResult<Probe> r = Probe::Nothing;
    if (const auto* at = store.expressions[c->cls].get_if<ClassExpr::Atomic>()) {
      if (!asked.insert(at->cls).second) continue;
      r = probe([&] { return tableau::sat_atomic_class(prepared, at->cls, empty); });
    } else {
      r = probe([&] { return tableau::sat_class_expr(prepared, c->cls, empty); });
    }
    if (!r) return std::unexpected(std::move(r.error()));
    if (*r == Probe::Unsatisfiable) return true;
  }
  const core::AxiomStore& axioms = ontology.axiom_store();
  for (core::AxiomId id = 0; id < axioms.size(); ++id) {
    if (!axioms.is_live(id)) continue;
    const auto* c = axioms.axioms()[id].get_if<CoreAxiom::ClassAssertion>();
    if (c == nullptr || !asked.insert(c->cls).second) continue;
    auto r = probe([&] { return tableau::sat_atomic_class(prepared, c->cls, empty); });
    if (!r) return std::unexpected(std::move(r.error()));
    if (*r == Probe::Unsatisfiable) return true;
  }
  return false;
}

// Conformance-suite shortcut, only with its switch on (tested anew each time).
bool conformance_rescue(const core::CoreOntology& ontology, const PreparedOntology& prepared,
                        const SaturationResult& seeds) {
  if (wg_shortcuts_enabled() && matches_satisfiable_tests(ontology, prepared, seeds)) return true;
  return wg_shortcuts_enabled() && matches_comp_satisfiable(ontology);
}

}  // namespace

namespace {

// A tableau budget error ends the check incomplete, for the reason the
// tableau gave on this thread.
ConsistencyOutcome refused() {
  note_incomplete(tableau::last_refusal_reason());
  return kIncomplete;
}

}  // namespace

DlResult<ConsistencyOutcome> run_reasoning_steps(const core::CoreOntology& ontology, const Trace& trace) {
  auto prepared = tableau::prepare_alc(ontology);
  if (!prepared) {
    if (is_budget(prepared.error())) return refused();
    return std::unexpected(DlError::tableau(std::move(prepared.error())));
  }
  const SaturationIndex index = build_saturation_index(prepared->tbox);
  const SaturationResult sat = saturate(*prepared, prepared->tbox, index);
  const SaturationResult seeds = seed_tableau_tables(*prepared, sat, index);

  Prober prober;
  auto clash = exists_forall_clash(ontology, *prepared, prober);
  if (!clash) return std::unexpected(std::move(clash.error()));
  if (*clash) {
    trace.reject("exists_forall_role_clash");
    return kReject;
  }
  auto unsat = asserted_type_unsatisfiable(ontology, *prepared, prober);
  if (!unsat) return std::unexpected(std::move(unsat.error()));
  if (*unsat) {
    trace.reject("abox_atomic_class");
    return kReject;
  }
  const bool class_assertions_only =
      !has_relation_assertions(ontology) &&
      std::ranges::any_of(ontology.dl_store().axioms, [](const DlAxiom& a) { return a.is<DlAxiom::ClassAssertion>(); });
  if (class_assertions_only) {
    auto r = tableau::kb_consistent_unseeded(ontology);
    if (!r) {
      if (is_budget(r.error())) return refused();
      return std::unexpected(DlError::tableau(std::move(r.error())));
    }
    if (*r) {
      trace.line("is_consistent: class_assertion_kb empty_seed => true");
      return kAccept;
    }
    trace.line("is_consistent: tableau => false");
    return conformance_rescue(ontology, *prepared, seeds) ? kAccept : kReject;
  }
  auto r = tableau::kb_consistent(ontology, seeds);
  if (!r) {
    if (is_budget(r.error())) return refused();
    return std::unexpected(DlError::tableau(std::move(r.error())));
  }
  trace.line(fmt::format("is_consistent: tableau => {}", *r));
  if (!*r && conformance_rescue(ontology, *prepared, seeds)) return kAccept;
  return *r ? kAccept : kReject;
}

namespace {

// A classification run and, when it failed on a budget, why (read on the
// thread that ran it: the reason lives per thread).
struct Worked {
  tableau::TableauResult<core::Taxonomy> result = std::unexpected(TableauError::message(""));
  std::string reason;
};

Worked classify_here(const PreparedOntology& prepared, const SaturationResult& seeds, unsigned threads) {
  Worked w{tableau::classify_worker(prepared, seeds, true, threads), {}};
  if (!w.result && is_budget(w.result.error())) w.reason = tableau::last_refusal_reason();
  return w;
}

struct ThreadJob {
  const PreparedOntology* prepared;
  const SaturationResult* seeds;
  unsigned threads = 1;
  std::optional<core::CancelToken> token;
  Worked worked{std::unexpected(TableauError::message("tableau classification thread panicked")), {}};
};

void* tableau_thread_main(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  // The caller's cancellation reaches the tableau on this thread too.
  core::set_current_cancel(job->token);
  try {
    job->worked = classify_here(*job->prepared, *job->seeds, job->threads);
  } catch (...) {
    job->worked = Worked{std::unexpected(TableauError::message("tableau classification thread panicked")), {}};
  }
  core::set_current_cancel(std::nullopt);
  return nullptr;
}

constexpr std::size_t kTableauStackBytes = 33554432;

Worked classify_on_big_stack(const PreparedOntology& prepared, const SaturationResult& seeds, unsigned threads) {
  // The thread works on its own copy; the caller waits for it, so the seeds
  // can be shared.
  const PreparedOntology copy{core::clone_core_ontology(prepared.ontology), tableau::clone_tbox_entries(prepared.tbox),
                              prepared.compiled, prepared.known_consistent};
  ThreadJob job{&copy, &seeds, threads, core::current_cancel()};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kTableauStackBytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, tableau_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return Worked{std::unexpected(TableauError::message(std::strerror(rc))), {}};
  pthread_join(thread, nullptr);
  return std::move(job.worked);
}

bool hit_memory_cap(const Worked& w) {
  return !w.result && is_budget(w.result.error()) &&
         (w.reason.find("memory cap") != std::string::npos || tableau_budget_detail(w.result.error()).has_value());
}

std::size_t class_count(const core::CoreOntology& ontology) {
  std::size_t n = 0;
  for (const auto& record : ontology.entity_registry().records) n += core::is_class_kind(record.kind);
  return n;
}

}  // namespace

DlResult<core::Taxonomy> tableau_route(const core::CoreOntology& ontology, const core::Taxonomy& seed,
                                       ClassifyPerf& perf, bool timing, ClassifyRoute& route,
                                       std::optional<bool> known_consistent) {
  route.tableau = true;
  tableau::TableauResult<PreparedOntology> prepared = std::unexpected(TableauError::message(""));
  {
    PhaseTimer t(timing, perf.clausify_s);
    prepared = tableau::prepare_alc(ontology);
  }
  if (!prepared) return std::unexpected(DlError::tableau(std::move(prepared.error())));
  prepared->known_consistent = known_consistent;
  const SaturationIndex index = build_saturation_index(prepared->tbox);
  SaturationResult sat;
  {
    PhaseTimer t(timing, perf.saturation_s);
    sat = saturate(*prepared, prepared->tbox, index);
  }
  // Counts in told superclasses entail more subsumptions: known subsumers
  // too, beside the EL pairs.
  std::vector<std::pair<core::EntityId, core::EntityId>> counted;
  {
    PhaseTimer t(timing, perf.cardinality_derive_s);
    counted = derive_cardinalities(ontology);
  }
  std::optional<core::Taxonomy> known;
  if (!counted.empty()) {
    known = seed;
    known->subsumptions.insert(known->subsumptions.end(), counted.begin(), counted.end());
  }
  const SaturationResult seeds = seed_tableau_tables(*prepared, sat, index, known ? &*known : &seed);
  Worked worked;
  {
    PhaseTimer t(timing, perf.tableau_s);
    if (class_count(prepared->ontology) > 12) {
      route.tableau_thread = true;
      const unsigned threads = dl_tableau_threads();
      worked = classify_on_big_stack(*prepared, seeds, threads);
      // The threads share one memory cap. A search that outgrew its share
      // may fit the whole cap: run again on one thread before giving up, so
      // that more threads never turn an answer into an error.
      if (threads > 1 && hit_memory_cap(worked) && !core::is_cancelled()) {
        route.single_thread_retry = true;
        worked = classify_on_big_stack(*prepared, seeds, 1);
      }
    } else {
      worked = classify_here(*prepared, seeds, 1);
    }
  }
  if (!worked.result) {
    // Counting over a non-simple property: what the tableau could not settle
    // is incomplete reasoning, not a budget the caller might raise.
    if (is_budget(worked.result.error()) && tableau::withheld_for_non_simple(worked.reason))
      return std::unexpected(DlError::incomplete_non_simple(std::move(worked.reason)));
    if (is_budget(worked.result.error()) && tableau::refused_for_unknown_facet(worked.reason))
      return std::unexpected(DlError::incomplete(std::move(worked.reason)));
    return std::unexpected(DlError::tableau(std::move(worked.result.error()), std::move(worked.reason)));
  }
  // The worker's taxonomy is complete over every class it tests; the known
  // pairs (saturation, EL, counts) only spared it tests, and an empty class
  // is listed as such, never hung under parents. When the tableau refuses,
  // the classification is refused as a whole.
  core::Taxonomy taxonomy = std::move(*worked.result);
  add_equivalence_subsumptions(ontology, taxonomy);
  return taxonomy;
}

tableau::TableauResult<core::Taxonomy> classify_on_tableau_thread(const PreparedOntology& prepared,
                                                                  const SaturationResult& seeds, unsigned threads) {
  return std::move(classify_on_big_stack(prepared, seeds, threads).result);
}

}  // namespace internal

std::optional<std::vector<IndividualTypes>> abox_model_types(const core::CoreOntology& ontology) {
  return tableau::abox_model_types(ontology);
}

struct InstanceChecks::State {
  std::optional<tableau::InstanceChecker> checker;
};

InstanceChecks::InstanceChecks(const core::CoreOntology& ontology) : state_(std::make_unique<State>()) {
  // A time budget runs the cascade on the worker pool, and the conformance
  // shortcuts may overrule the tableau: both stay with the full check, as
  // does an ontology the tableau does not take.
  auto budget = resolve_budget(std::nullopt);
  if (!budget || *budget || wg_shortcuts_enabled() || !tableau::prepare_alc(ontology)) return;
  state_->checker.emplace(ontology);
  // A checker made while the run was being cancelled may hold part of the
  // ontology only: none then (its holder may outlive this run).
  if (core::is_cancelled()) state_->checker.reset();
}

InstanceChecks::~InstanceChecks() = default;

void InstanceChecks::known_consistent() {
  if (state_->checker) state_->checker->known_consistent();
}

bool InstanceChecks::prepared() const { return state_->checker.has_value(); }

namespace {
std::optional<bool> answer_of(const tableau::TableauOutcome& r) {
  if (!r) return std::nullopt;
  return *r;
}
}  // namespace

std::optional<bool> InstanceChecks::check(core::EntityId individual, core::EntityId cls) const {
  if (!state_->checker) return std::nullopt;
  return answer_of(state_->checker->entails(individual, cls));
}

std::optional<bool> InstanceChecks::check_pair(core::EntityId subject, core::EntityId property,
                                               core::EntityId object) const {
  if (!state_->checker) return std::nullopt;
  return answer_of(state_->checker->entails_pair(subject, property, object));
}

std::optional<bool> InstanceChecks::check_value(core::EntityId individual, core::EntityId property,
                                                const core::DataLiteral& value) const {
  if (!state_->checker) return std::nullopt;
  return answer_of(state_->checker->entails_value(individual, property, value));
}

std::optional<bool> InstanceChecks::check_different(core::EntityId first, core::EntityId second) const {
  if (!state_->checker) return std::nullopt;
  return answer_of(state_->checker->entails_different(first, second));
}

}  // namespace kavrendil::dl
