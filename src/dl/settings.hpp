#pragma once
// Environment settings of the DL reasoner, read at every call.
#include <chrono>
#include <cstdint>
#include <optional>

#include "dl/error.hpp"

namespace kavrendil::dl {

// KAVRENDIL_DL_MAX_WORKERS: decimal with one optional "+"; unset, malformed or
// 0 gives 4. Values above kMaxWorkerCap are held at the cap.
inline constexpr std::size_t kMaxWorkerCap = 256;
std::size_t dl_max_workers();
// Threads for the satisfiability tests of one tableau classification:
// KAVRENDIL_DL_MAX_WORKERS when set to 1 or more (at most 64), otherwise the
// machine's cores up to kDefaultTableauThreads. The taxonomy does not depend
// on it.
inline constexpr unsigned kDefaultTableauThreads = 8;
unsigned dl_tableau_threads();
// Whole seconds, or none for no limit. budget_secs 0 is refused; absent
// falls back to KAVRENDIL_DL_BUDGET_SECS (0 or malformed: no budget).
DlResult<std::optional<std::uint64_t>> resolve_budget(std::optional<std::uint64_t> budget_secs);
// KAVRENDIL_DL_PERF flag.
bool dl_perf_enabled();
// Any of KAVRENDIL_CONFORMANCE, KAVRENDIL_WG_SHORTCUTS, KAVRENDIL_DL_WG_SHORTCUTS on.
bool wg_shortcuts_enabled();

}  // namespace kavrendil::dl
