// EL explanations, with the front door's routing deciding the engine.
#include <algorithm>
#include <optional>

#include "explain/explain.hpp"

#include "facade/budget.hpp"
#include "facade/route.hpp"
#include "python/bridge.hpp"
#include "python/errors.hpp"

namespace kavrendil::python::bridge {
namespace {

// The explanation mapping: a wrapped core error (directly, or inside an EL
// error) takes the core mapping; every other case is Exception with the
// display text.
template <class E>
PyErr py_error_from_explain(const E& e) {
  if constexpr (requires { e.core_error(); }) {
    if (const core::CoreError* c = e.core_error()) return py_error_from_core(*c);
  }
  if constexpr (requires { e.el_error(); }) {
    if (const el::ElError* inner = e.el_error()) {
      if (const core::CoreError* c = inner->core_error()) return py_error_from_core(*c);
    }
  }
  return PyErr(ExcKind::Exception, e.display());
}

}  // namespace

PyResult<Explanation> explain(core::ReasoningSession& session) {
  el::IndividualConcepts individuals;
  std::optional<core::ScopedDeadline> deadline;
  if (session.config.budget_secs && *session.config.budget_secs > 0) {
    deadline.emplace(*session.config.budget_secs);
    facade::forget_auto_engine();
  }
  auto steps = explain::explain_el(
      session, [](const core::ReasoningSession& s) { return facade::resolve_engine(s); }, &individuals);
  if (deadline && deadline->expired())
    return std::unexpected(PyErr(ExcKind::IncompleteReasoningError,
                                 facade::budget_exceeded(session, *session.config.budget_secs).display()));
  if (!steps) return std::unexpected(py_error_from_explain(steps.error()));
  Explanation result;
  for (core::EntityId id = 0; id < individuals.size(); ++id)
    if (individuals[id] != el::kNoConcept) result.nominals.emplace_back(individuals[id], id);
  // Stable: the first individual of a group names its concept.
  std::ranges::stable_sort(result.nominals, {}, &std::pair<std::uint32_t, core::EntityId>::first);
  std::vector<ExplanationStep>& out = result.steps;
  out.reserve(steps->size());
  for (auto& s : *steps) {
    ExplanationStep step;
    step.rule = std::move(s.rule);
    step.premises = std::move(s.premises);
    step.conclusion_axiom = s.conclusion_axiom;
    step.conclusion_sub = s.conclusion_sub;
    step.conclusion_existential = s.conclusion_existential;
    step.conclusion_subproperty = s.conclusion_subproperty;
    step.conclusion_dl_axiom = s.conclusion_dl_axiom;
    out.push_back(std::move(step));
  }
  return result;
}

}  // namespace kavrendil::python::bridge
