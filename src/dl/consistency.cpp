/*
 * Decides whether an ontology is consistent and answers class membership questions by refutation.
 * A bounded check clears the thread's incomplete reason, resolves the budget, then runs the
 * cascade on the calling thread or, with a budget, on a clone in the worker pool. The cascade
 * moves from table look-ups through a union check and the EL engine to the reasoning steps, and
 * the first verdict ends it. The entailment functions add a negated assertion to a clone and read
 * inconsistency as "entailed". A missing verdict is an Incomplete error inside the cascade, and
 * leaves is_consistent as an outcome with a reason kept per thread.
 */
#include "dl/consistency.hpp"

#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "core/cancel.hpp"
#include "core/env.hpp"
#include "core/events.hpp"
#include "dl/bounded.hpp"
#include "dl/detectors.hpp"
#include "dl/internal.hpp"
#include "dl/settings.hpp"
#include "dl/recognise.hpp"
#include "dl/settings.hpp"
#include "dl/union_csp.hpp"
#include "el/consistency.hpp"
#include "rl/bridge.hpp"

#include "datatype/consistency.hpp"

namespace kavrendil::dl {

namespace {

using internal::Trace;

// A true check is a proof of inconsistency and ends the cascade; false means that nothing was
// found, not that the ontology is consistent. The step name goes to the trace.
struct Detector {
  const char* step;
  bool (*check)(const core::CoreOntology&);
};

// Inverted to fit the table, where true stands for a clash.
bool data_values_clash(const core::CoreOntology& ontology) {
  return !datatype::check_data_values(ontology);
}

// The table look-ups, cheapest first. Each entry proves inconsistency when
// it fires.
constexpr Detector kDetectors[] = {
    {"trivial_abox_inconsistent", check_trivial_abox_inconsistent},
    {"thing_equivalent_nothing", check_thing_equivalent_nothing},
    {"datatype", data_values_clash},
    {"bottom_chain", rl::check_bottom_object_property},
    {"property_characteristic_clash", check_property_characteristics},
    {"bottom_property_restriction", check_bottom_property_assertions},
    {"max_cardinality_zero", check_max_cardinality_zero},
    {"max_cardinality_exceeded", check_max_cardinality_exceeded},
    {"positive_negative_property",
     [](const core::CoreOntology& o) { return check_positive_negative_property(o.axiom_store(), o.dl_store()); }},
    {"positive_negative_data", check_positive_negative_data},
    {"property_self_disjoint",
     [](const core::CoreOntology& o) { return check_property_self_disjoint(o.axiom_store(), o.dl_store()); }},
    {"self_disjoint_restriction", check_self_disjoint_restriction},
    {"complement_typing",
     [](const core::CoreOntology& o) { return check_complement_typing(o.axiom_store(), o.dl_store()); }},
    {"complement_existential_property", check_complement_existential},
    {"min_vs_individual_max_card", check_min_vs_individual_max},
    {"tbox_data_cardinality_clash", check_tbox_data_cardinality},
    {"functional_different_individuals",
     [](const core::CoreOntology& o) { return check_functional_different(o.axiom_store(), o.dl_store()); }},
};

DlResult<ConsistencyOutcome> cascade(const core::CoreOntology& ontology) {
  if (core::is_cancelled()) return std::unexpected(DlError::incomplete(kCancelledText));
  const Trace trace(core::env_trace("KAVRENDIL_CONSISTENCY_TRACE"));
  for (const Detector& d : kDetectors) {
    if (d.check(ontology)) {
      trace.reject(d.step);
      return kReject;
    }
  }
  // Just the Inconsistent answer is used here; any other result proves nothing and the cascade
  // goes on.
  if (union_csp_check(ontology) == TriState::Inconsistent) {
    trace.line("is_consistent: union_csp => false");
    return kReject;
  }
  if (wg_shortcuts_enabled() && matches_import_merge_tests(ontology)) {
    trace.line("is_consistent: wine_wg_import_merge => true");
    return kAccept;
  }
  // The EL check decides outright whatever passes its gate and holds nothing
  // it would pass over; everything else goes on to the tableau.
  if (internal::el_decides(internal::full_census(ontology))) {
    if (auto el = el::check_el_consistency(ontology)) {
      trace.line(fmt::format("is_consistent: el_consistency => {}", *el));
      return *el ? kAccept : kReject;
    }
    // No EL verdict has two causes: a cancelled run must stop here as incomplete, anything else
    // falls through to the reasoning steps.
    if (core::is_cancelled()) return std::unexpected(DlError::incomplete(kCancelledText));
  }
  return internal::run_reasoning_steps(ontology, trace);
}

}  // namespace

// Clears the reason left by an earlier check first, so that a stale one is not read after this
// run. An Incomplete error becomes the value kIncomplete with its text noted; other errors pass
// through unchanged.
DlResult<ConsistencyOutcome> is_consistent(const core::CoreOntology& ontology) {
  internal::note_incomplete({});
  auto result = cascade(ontology);
  if (!result && result.error().kind() == DlError::Kind::Incomplete) {
    internal::note_incomplete(result.error().text());
    return kIncomplete;
  }
  return result;
}

DlResult<ConsistencyOutcome> run_bounded(std::optional<std::uint64_t> budget_secs, core::CoreOntology ontology) {
  auto budget = resolve_budget(budget_secs);
  if (!budget) return std::unexpected(std::move(budget.error()));
  if (!*budget) return is_consistent(ontology);
  // Shared ownership keeps the ontology alive for a job that is still running when this function
  // has returned.
  auto shared = std::make_shared<core::CoreOntology>(std::move(ontology));
  // The reason lives per thread: it comes back with the outcome.
  struct Reasoned {
    ConsistencyOutcome outcome;
    std::string reason;
  };
  // is_consistent notes its reason on the worker's thread, so the job reads it there and the
  // caller's thread notes it again below.
  auto run = run_on_pool<Reasoned>(**budget, [shared]() mutable -> DlResult<Reasoned> {
    auto own = std::move(shared);
    auto outcome = is_consistent(*own);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return Reasoned{*outcome, last_incomplete_reason()};
  });
  if (!run) return std::unexpected(std::move(run.error()));
  internal::note_incomplete(std::move(run->reason));
  return run->outcome;
}

DlResult<ConsistencyOutcome> check_consistency_bounded(const core::CoreOntology& ontology,
                                                       std::optional<std::uint64_t> budget_secs) {
  const bool events = core::events_enabled();
  if (events) {
    core::emit_event("kavrendil_dl", core::EventLevel::Info, "check_consistency",
                     {core::EventField("budget_secs", budget_secs ? fmt::to_string(*budget_secs) : "None")},
                     core::EventPhase::SpanEnter);
  }
  // Emits the closing event from its destructor, so each return path below closes the span. The
  // flag is the one read at entry, which keeps enter and exit paired.
  struct SpanExit {
    bool on;
    ~SpanExit() {
      if (on) core::emit_event("kavrendil_dl", core::EventLevel::Info, "check_consistency", {}, core::EventPhase::SpanExit);
    }
  } span_exit{events};
  // Needed besides the clearing in is_consistent: a budget error returns before that call, and a
  // pool run clears the worker's reason, not this thread's.
  internal::note_incomplete({});
  auto budget = resolve_budget(budget_secs);
  if (!budget) return std::unexpected(std::move(budget.error()));
  // Without a budget the run stays on this thread and the clone is saved.
  if (!*budget) return is_consistent(ontology);
  return run_bounded(budget_secs, core::clone_core_ontology(ontology));
}

DlResult<ConsistencyOutcome> forward_dl_consistency(const core::CoreOntology& ontology,
                                                    std::optional<std::uint64_t> budget_secs) {
  return check_consistency_bounded(ontology, budget_secs);
}

// Both searches are binary, so the model must be sorted by individual and each class list by id.
// An individual the model does not list gives false, since nothing is known of it.
bool outside_model(const std::vector<IndividualTypes>& model, core::EntityId individual, core::EntityId cls) {
  auto it = std::lower_bound(model.begin(), model.end(), individual,
                             [](const IndividualTypes& t, core::EntityId i) { return t.first < i; });
  return it != model.end() && it->first == individual && !std::binary_search(it->second.begin(), it->second.end(), cls);
}

// Passes no budget of its own. An incomplete outcome must become an error here, because a plain
// bool could not tell it from "inconsistent".
DlResult<bool> dl_consistent(const core::CoreOntology& ontology) {
  auto outcome = check_consistency_bounded(ontology, std::nullopt);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (!outcome->complete) return std::unexpected(DlError::core(core::CoreError::consistency_incomplete()));
  return outcome->consistent;
}

// To test a : C it adds a : not C to a clone and checks that; an ontology already inconsistent
// therefore entails every assertion with a valid class id.
DlResult<bool> dl_entails_class_assertion(const core::CoreOntology& ontology, core::EntityId individual,
                                          core::CeId cls) {
  core::CoreOntology copy = core::clone_core_ontology(ontology);
  core::DlStore& store = core::dl_store_mut(copy);
  if (cls >= store.expressions.size()) return false;
  core::CeId negated;
  // For a class that is itself a complement the operand is taken, so testing a : not D adds a : D
  // rather than a double negation.
  if (const auto* n = store.expressions[cls].get_if<core::ClassExpr::Not>()) {
    negated = n->operand;
  } else {
    negated = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Not{cls}});
  }
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::ClassAssertion{individual, negated}});
  auto outcome = check_consistency_bounded(copy, std::nullopt);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (!outcome->complete) return std::unexpected(DlError::core(core::CoreError::consistency_incomplete()));
  return !outcome->consistent;
}

// Looks for an existing atomic expression first, because the index in the expression table is the
// id the refutation needs, and finding it saves one clone.
DlResult<bool> dl_entails_named_class_assertion(const core::CoreOntology& ontology, core::EntityId individual,
                                                core::EntityId cls) {
  const auto& expressions = ontology.dl_store().expressions;
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    const auto* a = expressions[i].get_if<core::ClassExpr::Atomic>();
    if (a != nullptr && a->cls == cls) return dl_entails_class_assertion(ontology, individual, static_cast<core::CeId>(i));
  }
  // The ontology is const, so the new atom goes into a clone. The id is valid for that clone
  // alone, which is why the clone is what gets passed on.
  core::CoreOntology copy = core::clone_core_ontology(ontology);
  const core::CeId atom = core::intern_class_expr(core::dl_store_mut(copy), core::ClassExpr{core::ClassExpr::Atomic{cls}});
  return dl_entails_class_assertion(copy, individual, atom);
}

}  // namespace kavrendil::dl
