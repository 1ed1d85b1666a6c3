#pragma once
// Independent pieces of one step run side by side: the first on the calling
// thread, the others on threads of their own, all joined before returning.
#include <functional>
#include <span>

namespace kavrendil::core {

// Runs every task once; the first exception any task threw is rethrown after
// all have finished (the others' effects stay). With `parallel` false the
// tasks run one after the other on the calling thread, in order.
void run_side_by_side(std::span<const std::function<void()>> tasks, bool parallel = true);

// The same contract, for a step whose tasks may run on any thread: the
// calling thread and up to `threads` - 1 helpers (0: one per task) take the
// tasks in order, each the next one left, and the call returns once every
// task has finished. A helper the machine starts late finds none left and is
// not waited for, so on a busy machine the step takes no longer than the
// calling thread alone would. Tasks must not wait for one another.
void run_pulled(std::span<const std::function<void()>> tasks, bool parallel = true, std::size_t threads = 0);

// The cores this thread may run on (its affinity mask, as `taskset` or a
// container sets it), at least 1; the machine's count when the mask cannot
// be read. Threads beyond it would only take turns on the same cores.
unsigned usable_cores();

// Whether the calling thread may use a second core worth handing work to
// (and side by side running is allowed).
bool can_run_side_by_side();

// Process-wide, on by default: off, every step runs its pieces one after the
// other on the calling thread (tests compare both ways).
void allow_side_by_side(bool allowed);

}  // namespace kavrendil::core
