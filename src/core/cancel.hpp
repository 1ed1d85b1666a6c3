#pragma once
// Cooperative cancellation: a shared flag a thread installs as its current
// token; long-running engine loops poll is_cancelled().
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace kavrendil::core {

class CancelToken {
 public:
  using Clock = std::chrono::steady_clock;

  CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  // A token on a flag its maker sets from elsewhere (a signal handler).
  explicit CancelToken(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  // A token that is set when `parent` is (if any) and once `deadline`
  // passes: a time budget for work that polls tokens, with no timer thread.
  // Every copy (engine threads take copies) sees the same deadline.
  static CancelToken bounded(std::optional<CancelToken> parent, Clock::time_point deadline);

  void cancel() const { flag_->store(true, std::memory_order_release); }
  bool is_set() const {
    if (flag_->load(std::memory_order_acquire)) return true;
    return bound_ && bound_->reached();
  }
  // Set because its deadline passed (not because it or its parent was
  // cancelled): the run's budget is spent.
  bool deadline_passed() const;
  // Tokens are equal when they share one flag.
  bool operator==(const CancelToken& other) const { return flag_ == other.flag_; }

 private:
  struct Bound {
    std::shared_ptr<const CancelToken> parent;  // none: no parent
    Clock::time_point deadline;
    mutable std::atomic<bool> expired{false};
    bool reached() const;
  };
  std::shared_ptr<std::atomic<bool>> flag_;
  std::shared_ptr<const Bound> bound_;
};

// What a load (a reader, the mapping, a snapshot import) fails with when the
// calling thread's token is set. Loads look every kLoadPollMask + 1 records
// (axioms, statements, ...) or per chunk of input, never per byte.
inline constexpr const char* kLoadCancelledText = "load cancelled";
inline constexpr std::size_t kLoadPollMask = 4095;

// Replaces the calling thread's current token (none removes it).
void set_current_cancel(std::optional<CancelToken> token);
// True when the calling thread has a token installed and it is set.
bool is_cancelled();
// The calling thread's current token, if any.
std::optional<CancelToken> current_cancel();
// is_cancelled(), asked only when `records` (a running count) is a multiple
// of kLoadPollMask + 1: the cheap look of a loop over records.
inline bool cancelled_at(std::size_t records) { return (records & kLoadPollMask) == 0 && is_cancelled(); }
// is_cancelled() every 256th step of a loop: for loops whose steps are
// cheap but may number in the billions.
inline bool cancelled_every(std::size_t& steps) { return (++steps & 255u) == 0 && is_cancelled(); }

// Installs a token for a scope and puts none back afterwards (also on throw).
class ScopedCancel {
 public:
  explicit ScopedCancel(CancelToken token) { set_current_cancel(std::move(token)); }
  ~ScopedCancel() { set_current_cancel(std::nullopt); }
  ScopedCancel(const ScopedCancel&) = delete;
  ScopedCancel& operator=(const ScopedCancel&) = delete;
};

// A time budget for the calling thread's work from here to the end of the
// scope: the current token (a caller's Ctrl-C, say) is replaced by one that
// is also set at the deadline, and put back afterwards. An inner scope while
// one is active changes nothing: the outer deadline bounds the whole run.
class ScopedDeadline {
 public:
  // `budget_secs` whole seconds; one beyond any clock's reach bounds nothing.
  explicit ScopedDeadline(std::uint64_t budget_secs);
  ~ScopedDeadline();
  ScopedDeadline(const ScopedDeadline&) = delete;
  ScopedDeadline& operator=(const ScopedDeadline&) = delete;
  // Whether this scope's deadline passed while it was active (false for a
  // scope nested in another).
  bool expired() const;

 private:
  bool armed_ = false;
  std::optional<CancelToken> previous_;
  std::optional<CancelToken> token_;
};

}  // namespace kavrendil::core
