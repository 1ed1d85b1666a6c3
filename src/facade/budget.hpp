#pragma once
// The caller's budget_secs on every road. The DL engine runs its work as a
// bounded job on its worker pool; the other roads (the rules, SWRL chaining,
// the EL engine, and the front door's own steps around the DL engine) run on
// the calling thread and poll the current cancel token, so the budget is a
// deadline on that token for the length of the call. A run whose deadline
// passed ends with the budget error whatever it returned: the loops it cut
// short may have left a partial answer behind.
#include <cstdint>
#include <expected>
#include <string>

#include "core/cancel.hpp"
#include "core/session.hpp"
#include "facade/error.hpp"
#include "facade/route.hpp"

namespace kavrendil::facade {

// "{road} operation exceeded {n}s budget", an incomplete-reasoning error of
// the same kind as the DL engine's time-out (whose text it is on the DL road).
FacadeError budget_exceeded(const core::ReasoningSession& session, std::uint64_t budget_secs);

// The search budgets in force now (the tableau's expansion, stall and world
// budgets as set by their variables), as a key: a refusal under one setting
// says nothing of a run under another.
std::string search_budget_key();

template <class F>
auto within_budget(core::ReasoningSession& session, F&& run) -> decltype(run()) {
  const auto budget = session.config.budget_secs;
  // Zero is refused by the engines themselves, with their own text.
  if (!budget || *budget == 0) return run();
  core::ScopedDeadline deadline(*budget);
  forget_auto_engine();
  auto out = run();
  if (deadline.expired()) {
    core::clear_cached_taxonomy_only(session);
    return std::unexpected(budget_exceeded(session, *budget));
  }
  return out;
}

}  // namespace kavrendil::facade
