/*
 * Turns environment variables into limits and flags for the reasoner; in the numeric ones 0 counts
 * as not set, and thread counts are held at a cap.
 */
#include "dl/settings.hpp"

#include <algorithm>

#include "core/env.hpp"
#include "core/parallel.hpp"

namespace kavrendil::dl {

std::size_t dl_max_workers() {
  const std::uint64_t n = core::env_u64("KAVRENDIL_DL_MAX_WORKERS", 4);
  if (n == 0) return 4;
  return static_cast<std::size_t>(std::min<std::uint64_t>(n, kMaxWorkerCap));
}

// Reads the same variable as dl_max_workers with a lower cap: 100 gives 100 workers there and 64
// threads here. When it is unset, 16 usable cores give 8.
unsigned dl_tableau_threads() {
  const std::uint64_t n = core::env_u64("KAVRENDIL_DL_MAX_WORKERS", 0);
  if (n > 0) return static_cast<unsigned>(std::min<std::uint64_t>(n, 64));
  return std::clamp(core::usable_cores(), 1u, kDefaultTableauThreads);
}

DlResult<std::optional<std::uint64_t>> resolve_budget(std::optional<std::uint64_t> budget_secs) {
  // An explicit budget wins; the environment is then not read.
  if (budget_secs) {
    if (*budget_secs == 0) return std::unexpected(DlError::message(kBudgetRefusedText));
    return budget_secs;
  }
  const std::uint64_t env = core::env_u64("KAVRENDIL_DL_BUDGET_SECS", 0);
  if (env == 0) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>{env};
}

bool dl_perf_enabled() { return core::env_flag("KAVRENDIL_DL_PERF"); }

bool wg_shortcuts_enabled() {
  return core::env_flag("KAVRENDIL_CONFORMANCE") || core::env_flag("KAVRENDIL_WG_SHORTCUTS") ||
         core::env_flag("KAVRENDIL_DL_WG_SHORTCUTS");
}

}  // namespace kavrendil::dl
