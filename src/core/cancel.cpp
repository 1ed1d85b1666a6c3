/*
 * Keeps one cancel token per thread and derives from it tokens that also become set at a deadline.
 * A polling loop calls is_cancelled(), which asks the thread's token: its own flag first, then the
 * deadline, then the parent token. ScopedDeadline swaps such a token in and puts the earlier one
 * back.
 */
#include "core/cancel.hpp"

namespace kavrendil::core {

namespace {
// Released (dropping its token reference) when the thread ends.
thread_local std::optional<CancelToken> t_current;
// Whether a ScopedDeadline is active on this thread.
thread_local bool t_deadline_active = false;
}  // namespace

// The new token has a flag of its own, so cancelling it leaves the parent untouched, while a
// cancelled parent still shows through the bound that its copies share.
CancelToken CancelToken::bounded(std::optional<CancelToken> parent, Clock::time_point deadline) {
  CancelToken token;
  auto bound = std::make_shared<Bound>();
  if (parent) bound->parent = std::make_shared<const CancelToken>(std::move(*parent));
  bound->deadline = deadline;
  token.bound_ = std::move(bound);
  return token;
}

// The expiry is latched, so later polls skip the clock read. A parent's cancellation is not
// latched here, which lets deadline_passed() tell the two apart.
bool CancelToken::Bound::reached() const {
  if (expired.load(std::memory_order_relaxed)) return true;
  if (Clock::now() >= deadline) {
    expired.store(true, std::memory_order_relaxed);
    return true;
  }
  return parent && parent->is_set();
}

bool CancelToken::deadline_passed() const {
  if (!bound_) return false;
  return bound_->expired.load(std::memory_order_relaxed) || Clock::now() >= bound_->deadline;
}

void set_current_cancel(std::optional<CancelToken> token) { t_current = std::move(token); }

bool is_cancelled() { return t_current.has_value() && t_current->is_set(); }

std::optional<CancelToken> current_cancel() { return t_current; }

ScopedDeadline::ScopedDeadline(std::uint64_t budget_secs) {
  if (t_deadline_active) return;
  constexpr std::uint64_t kFarSecs = 100ull * 365 * 24 * 3600;
  // Leaves the scope unarmed before the budget is turned into clock ticks, where a huge count
  // could overflow.
  if (budget_secs >= kFarSecs) return;
  const auto budget = std::chrono::seconds(budget_secs);
  armed_ = true;
  t_deadline_active = true;
  previous_ = t_current;
  token_ = CancelToken::bounded(previous_, CancelToken::Clock::now() + budget);
  t_current = token_;
}

ScopedDeadline::~ScopedDeadline() {
  if (!armed_) return;
  t_current = std::move(previous_);
  t_deadline_active = false;
}

bool ScopedDeadline::expired() const { return armed_ && token_->deadline_passed(); }

}  // namespace kavrendil::core
