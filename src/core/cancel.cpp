#include "core/cancel.hpp"

namespace kavrendil::core {

namespace {
// Released (dropping its token reference) when the thread ends.
thread_local std::optional<CancelToken> t_current;
}  // namespace

void set_current_cancel(std::optional<CancelToken> token) { t_current = std::move(token); }

bool is_cancelled() { return t_current.has_value() && t_current->is_set(); }

std::optional<CancelToken> current_cancel() { return t_current; }

}  // namespace kavrendil::core
