#include <fmt/format.h>

#include <absl/container/flat_hash_set.h>

#include <optional>

#include "core/axiom_index.hpp"
#include "core/axiom_store.hpp"
#include "core/cancel.hpp"
#include "facade/budget.hpp"
#include "facade/events.hpp"
#include "facade/facade.hpp"
#include "facade/rl_road.hpp"

namespace kavrendil::facade {
namespace {

// A DL class assertion whose class is not a plain named class: the EL engine
// cannot judge it.
bool has_complex_class_assertion(const core::DlStore& store) {
  for (const core::DlAxiom& axiom : store.axioms) {
    const auto* assertion = axiom.get_if<core::DlAxiom::ClassAssertion>();
    if (!assertion || assertion->cls >= store.expressions.size()) continue;
    if (!store.expressions[assertion->cls].is<core::ClassExpr::Atomic>()) return true;
  }
  return false;
}

// Why a verdict is incomplete, kept on the session for the caller.
void note_incomplete(core::ReasoningSession& session, std::string text) {
  warn_dispatch(text);
  session.incomplete_reason = std::move(text);
}

// Only a found clash says "inconsistent": an incomplete check found none.
ConsistencyOutcome incomplete_because(core::ReasoningSession& session, std::string text) {
  note_incomplete(session, std::move(text));
  return ConsistencyOutcome{true, false};
}

// "<engine> consistency check incomplete: <why>", with the engine's own
// error text stripped of the same lead-in.
std::string incomplete_text(std::string_view engine, std::string why) {
  constexpr std::string_view kLead = "consistency check incomplete: ";
  std::string_view rest = why;
  if (rest.starts_with(kLead)) rest.remove_prefix(kLead.size());
  return fmt::format("{} consistency check incomplete: {}", engine, rest);
}

// A clash proves inconsistency; no clash settles it only inside OWL 2 RL.
constexpr std::string_view kOutsideRl =
    "{} consistency check incomplete: no clash found, and the rules decide consistency only inside OWL 2 RL";

std::expected<ConsistencyOutcome, FacadeError> forward_dl(core::ReasoningSession& session,
                                                          const Engines& engines) {
  auto outcome = engines.forward_dl_consistency(session, session.config.budget_secs);
  if (!outcome) return std::unexpected(FacadeError(std::move(outcome.error())));
  // The engine left its reason on the session.
  if (!outcome->complete && !session.incomplete_reason.empty()) warn_dispatch(session.incomplete_reason);
  return *outcome;
}

constexpr std::string_view kOwlThing = "http://www.w3.org/2002/07/owl#Thing";

// An unsatisfiable class makes the ontology inconsistent only when something
// must be an instance of it: owl:Thing itself, or a class some individual is
// asserted to belong to. An unsatisfiable class without instances is a matter
// of coherence, not consistency.
bool unsatisfiable_class_has_instances(const core::CoreOntology& ontology, const core::Taxonomy& taxonomy) {
  if (taxonomy.unsatisfiable.empty()) return false;
  const absl::flat_hash_set<core::EntityId> unsat(taxonomy.unsatisfiable.begin(), taxonomy.unsatisfiable.end());
  if (auto thing = core::find_entity(ontology, kOwlThing); thing && unsat.contains(*thing)) return true;
  const core::AxiomStore& store = ontology.axiom_store();
  for (core::AxiomId id : core::axiom_ids_of_kind(ontology.axiom_index(), core::AxiomKind::ClassAssertion)) {
    if (!store.is_live(id)) continue;
    const auto* assertion = store.axioms()[id].get_if<core::CoreAxiom::ClassAssertion>();
    if (assertion != nullptr && unsat.contains(assertion->cls)) return true;
  }
  const core::DlStore& dl = ontology.dl_store();
  for (const core::DlAxiom& axiom : dl.axioms) {
    const auto* assertion = axiom.get_if<core::DlAxiom::ClassAssertion>();
    if (assertion == nullptr || assertion->cls >= dl.expressions.size()) continue;
    const auto* atomic = dl.expressions[assertion->cls].get_if<core::ClassExpr::Atomic>();
    if (atomic != nullptr && unsat.contains(atomic->cls)) return true;
  }
  return false;
}

std::expected<ConsistencyOutcome, FacadeError> ask_engines(const Route& route, core::ReasoningSession& session,
                                                           const Engines& engines) {
  switch (route.engine) {
    case Engine::El: {
      if (has_complex_class_assertion(session.ontology.dl_store())) {
        auto outcome = forward_dl(session, engines);
        if (outcome && !outcome->complete) {
          if (auto text = el_handoff_incomplete(session.ontology, "EL consistency check"); !text.empty())
            note_incomplete(session, std::move(text));
        }
        return outcome;
      }
      // The session's verdict for this revision, when an earlier call of
      // this session (or the reasoner that seeded it) already found one.
      auto verdict = el_check_consistency(session);
      if (!verdict && core::is_cancelled()) return std::unexpected(FacadeError(std::move(verdict.error())));
      // Outside EL the engine still reads most of the ontology: a clash there
      // is a clash of the whole.
      if (!verdict && verdict.error().kind() == ElError::Kind::NotEl && el_clash_ungated(session))
        return ConsistencyOutcome{false, true};
      if (!verdict && core::is_cancelled()) return std::unexpected(FacadeError(std::move(verdict.error())));
      if (!verdict)
        return incomplete_because(session, incomplete_text("EL", verdict.error().display()));
      return ConsistencyOutcome{*verdict, true};
    }
    case Engine::Rdfs: {
      // The materialised copy entailment questions read too (the default
      // engines keep it for the revision).
      auto road = rl_road_materialization(session.ontology, false, engines);
      // Cancelled, the rules said nothing: no verdict, not even an incomplete one.
      if (!road && core::is_cancelled()) return std::unexpected(std::move(road.error()));
      if (!road) return incomplete_because(session, incomplete_text("RDFS", road.error().display()));
      if ((*road)->inconsistent) return ConsistencyOutcome{false, true};
      if (rl_road_complete(session.ontology)) return ConsistencyOutcome{true, true};
      note_incomplete(session, fmt::format(kOutsideRl, "RDFS"));
      return ConsistencyOutcome{true, false};
    }
    case Engine::Rl: {
      // A clash found by the rules, or a pair related by the bottom property.
      auto road = rl_road_materialization(session.ontology, true, engines);
      if (!road) return std::unexpected(std::move(road.error()));
      if ((*road)->inconsistent) return ConsistencyOutcome{false, true};
      const core::CoreOntology& copy = (*road)->ontology;
      // The default rules' own check would run them again over the closed
      // copy, whose clashes are in the run's list already.
      if (&engines != &default_engines()) {
        auto rl = engines.rl_consistency(copy);
        if (!rl) return std::unexpected(FacadeError(std::move(rl.error())));
        if (!*rl) return ConsistencyOutcome{false, true};
      }
      // The EL taxonomy can show an instance of an unsatisfiable class the
      // rules miss; an ontology the EL engine does not take is left to them.
      auto taxonomy = el_classify(copy);
      if (taxonomy && unsatisfiable_class_has_instances(copy, *taxonomy)) return ConsistencyOutcome{false, true};
      // Cancelled, the EL taxonomy looked for nothing: no verdict rests on it.
      if (!taxonomy && core::is_cancelled()) return std::unexpected(FacadeError(std::move(taxonomy.error())));
      // A clash is proof; its absence settles the question only inside OWL 2 RL.
      if (rl_road_complete(session.ontology)) return ConsistencyOutcome{true, true};
      // Chosen by "auto": the DL engine decides what the rules leave open.
      if (route.detected) return forward_dl(session, engines);
      note_incomplete(session, fmt::format(kOutsideRl, "RL"));
      return ConsistencyOutcome{true, false};
    }
    case Engine::Swrl: {
      auto verdict = swrl_consistency(session, engines);
      if (!verdict)
        return incomplete_because(session, incomplete_text("SWRL", verdict.error().display()));
      return *verdict;
    }
    case Engine::Alc:
    case Engine::Dl:
    case Engine::Hybrid:
      return forward_dl(session, engines);
  }
  return std::unexpected(FacadeError(core::CoreError::not_implemented()));
}

}  // namespace

std::expected<ConsistencyOutcome, FacadeError> dispatch_consistency(const Route& route,
                                                                    core::ReasoningSession& session,
                                                                    const Engines& engines) {
  auto outcome = ask_engines(route, session, engines);
  if (!outcome) return outcome;
  // An engine that ran out of road (a budget, a construct it passes over)
  // proved nothing: only a found clash, which is complete, says "inconsistent".
  if (!outcome->complete) outcome->consistent = true;
  // Rules left unchained may still clash.
  if (outcome->consistent && outcome->complete && rules_left_unchained(session)) {
    note_incomplete(session, fmt::format("consistency check incomplete: no clash found, but {}", kRulesUnchained));
    outcome->complete = false;
  }
  return outcome;
}

namespace {

std::expected<ConsistencyOutcome, FacadeError> consistency_in_time(core::ReasoningSession& session,
                                                                   const Engines& engines) {
  core::drop_stale_taxonomy(session);
  session.incomplete_reason.clear();
  // A complete verdict already found for this revision (a classification
  // that found owl:Thing empty, or a check the caller made).
  if (const std::optional<bool> known = revision_facts(session).consistent) return ConsistencyOutcome{*known, true};
  auto route = resolve_route(session.profile, session);
  if (!route) return std::unexpected(FacadeError::routing(std::move(route.error())));
  auto outcome = dispatch_consistency(*route, session, engines);
  if (!outcome) return outcome;
  KAVRENDIL_EVENT(kEntailmentTarget, Info, "consistency check finished", {"complete", outcome->complete},
                  {"consistent", outcome->consistent}, {"profile", core::profile_name(session.profile)});
  return outcome;
}

}  // namespace

std::expected<ConsistencyOutcome, FacadeError> facade_consistency(core::ReasoningSession& session,
                                                                  const Engines& engines) {
  return within_budget(session, [&] { return consistency_in_time(session, engines); });
}

std::expected<ConsistencyOutcome, FacadeError> facade_consistency(core::ReasoningSession& session) {
  return facade_consistency(session, default_engines());
}

std::expected<bool, FacadeError> facade_is_consistent(core::ReasoningSession& session,
                                                      const Engines& engines) {
  auto outcome = facade_consistency(session, engines);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (!outcome->complete) return std::unexpected(FacadeError(core::CoreError::consistency_incomplete()));
  return outcome->consistent;
}

std::expected<bool, FacadeError> facade_is_consistent(core::ReasoningSession& session) {
  return facade_is_consistent(session, default_engines());
}

}  // namespace kavrendil::facade
