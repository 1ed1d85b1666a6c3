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

// Whether the machine has a second core worth handing work to.
bool can_run_side_by_side();

}  // namespace kavrendil::core
