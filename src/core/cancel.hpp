#pragma once
// Cooperative cancellation: a shared flag a thread installs as its current
// token; long-running engine loops poll is_cancelled().
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

namespace kavrendil::core {

class CancelToken {
 public:
  CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  // A token on a flag its maker sets from elsewhere (a signal handler).
  explicit CancelToken(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  void cancel() const { flag_->store(true, std::memory_order_release); }
  bool is_set() const { return flag_->load(std::memory_order_acquire); }
  // Tokens are equal when they share one flag.
  bool operator==(const CancelToken& other) const { return flag_ == other.flag_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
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

// Installs a token for a scope and puts none back afterwards (also on throw).
class ScopedCancel {
 public:
  explicit ScopedCancel(CancelToken token) { set_current_cancel(std::move(token)); }
  ~ScopedCancel() { set_current_cancel(std::nullopt); }
  ScopedCancel(const ScopedCancel&) = delete;
  ScopedCancel& operator=(const ScopedCancel&) = delete;
};

}  // namespace kavrendil::core
