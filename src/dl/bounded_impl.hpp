#pragma once
// Template part of the pool: the typed result slot around detail::run_job.
#include <mutex>

namespace kavrendil::dl {

namespace detail {
// Shared between caller and worker; the caller reads `value` only after
// run_job said the job delivered.
template <class T>
struct ResultSlot {
  std::mutex mutex;
  std::optional<DlResult<T>> value;
};
}  // namespace detail

template <class T>
DlResult<T> run_on_pool(std::uint64_t budget_secs, std::function<DlResult<T>()> work) {
  auto slot = std::make_shared<detail::ResultSlot<T>>();
  auto failure = detail::run_job(budget_secs, [&](std::function<void()> delivered) -> detail::JobBody {
    return [slot, work = std::move(work), delivered = std::move(delivered)] {
      DlResult<T> result = work();
      {
        std::lock_guard lock(slot->mutex);
        slot->value.emplace(std::move(result));
      }
      delivered();
    };
  });
  if (failure) return std::unexpected(std::move(*failure));
  std::lock_guard lock(slot->mutex);
  if (!slot->value) return std::unexpected(DlError::incomplete(kWorkerDisconnectedText));
  return std::move(*slot->value);
}

}  // namespace kavrendil::dl
