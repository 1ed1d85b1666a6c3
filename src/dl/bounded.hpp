#pragma once
// The DL worker pool and bounded runs.
//
// A bounded operation runs as a job on a process-wide pool of worker threads
// ("kavrendil-dl-{}"); the caller waits at most the budget. On time-out the
// caller cancels the job and returns at once; the worker runs on until the
// reasoning sees the cancel token and is counted meanwhile as a timed-out
// worker still running. Each job has one atomic state (running, done,
// abandoned): whichever side moves it out of running first decides, so the
// count of timed-out workers never drifts.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/ontology.hpp"
#include "dl/error.hpp"

namespace kavrendil::dl {

// Jobs abandoned by their caller whose worker has not finished yet.
std::uint64_t timed_out_workers();
// Job number of the job running on the calling thread (0 when none).
std::uint64_t current_job_number();
// Number of worker threads started so far (0 before the first bounded run).
std::size_t dl_pool_size();

namespace detail {
// Runs `body` as one job under the budget (seconds, > 0). `body` runs on a
// pool worker with the job's cancel token installed; `deliver` hands its
// result over (called at most once, from the worker). Returns the caller's
// own failure, or none when `deliver` was called within the budget.
using JobBody = std::function<void()>;
std::optional<DlError> run_job(std::uint64_t budget_secs, const std::function<JobBody(std::function<void()>)>& make);
}  // namespace detail

// Runs `work` on the pool under `budget_secs` (> 0) and returns its result,
// or the Incomplete errors of the protocol: time-out "dl operation exceeded
// {}s budget", "dl worker pool saturated ({} timed-out workers still
// running)", "dl worker disconnected", "dl worker pool shut down".
template <class T>
DlResult<T> run_on_pool(std::uint64_t budget_secs, std::function<DlResult<T>()> work);

// The budgeted consistency check: resolves the budget again; no budget runs
// the cascade on the calling thread. Defined with the cascade in
// consistency.cpp: the pool itself never calls the reasoning.
DlResult<ConsistencyOutcome> run_bounded(std::optional<std::uint64_t> budget_secs, core::CoreOntology ontology);

}  // namespace kavrendil::dl

#include "dl/bounded_impl.hpp"
