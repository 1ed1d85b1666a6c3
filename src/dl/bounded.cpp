#include "dl/bounded.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <thread>

#include "core/cancel.hpp"
#include "dl/settings.hpp"

namespace kavrendil::dl {
namespace {

enum JobState : std::uint8_t { kRunning = 0, kDone = 1, kAbandoned = 2 };

std::atomic<std::uint64_t> g_job_sequence{1};
std::atomic<std::uint64_t> g_timed_out{0};
std::atomic<std::size_t> g_pool_size{0};
thread_local std::uint64_t t_job_number = 0;

// What caller and worker share of one job.
struct JobControl {
  std::atomic<std::uint8_t> state{kRunning};
  core::CancelToken cancel;
  std::uint64_t number = 0;
  std::mutex mutex;
  std::condition_variable cv;
  bool delivered = false;
  bool finished = false;
};

struct Job {
  std::shared_ptr<JobControl> control;
  detail::JobBody body;
};

// The job channel: workers wait for jobs; nothing closes it once started.
struct Channel {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Job> queue;
  bool closed = false;
};

// Process-wide pool state. Leaked on purpose: detached workers may still
// run while static destructors do.
struct PoolState {
  std::mutex start_mutex;
  std::shared_ptr<Channel> channel;  // set once a start succeeded
  std::mutex gate_mutex;
  std::condition_variable gate_cv;
  std::optional<std::size_t> permits;  // created at the first permit request
};

PoolState& state() {
  static PoolState* s = new PoolState();
  return *s;
}

void finish_job(const std::shared_ptr<JobControl>& control) {
  std::uint8_t expected = kRunning;
  if (!control->state.compare_exchange_strong(expected, kDone)) {
    // The caller gave up on this job and counted it; it is over now.
    g_timed_out.fetch_sub(1);
  }
  {
    std::lock_guard lock(control->mutex);
    control->finished = true;
  }
  control->cv.notify_all();
}

void worker_loop(std::shared_ptr<Channel> channel) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(channel->mutex);
      channel->cv.wait(lock, [&] { return channel->closed || !channel->queue.empty(); });
      if (channel->queue.empty()) return;  // closed
      job = std::move(channel->queue.front());
      channel->queue.pop_front();
    }
    t_job_number = job.control->number;
    core::set_current_cancel(job.control->cancel);
    try {
      job.body();
    } catch (...) {
      // The job ends without a result; its caller reports the lost worker
      // and this worker takes the next job.
    }
    core::set_current_cancel(std::nullopt);
    t_job_number = 0;
    job.body = nullptr;  // drop the job's ontology before reporting
    finish_job(job.control);
  }
}

// Starts the workers once; a failed start leaves the pool unstarted.
std::expected<std::shared_ptr<Channel>, DlError> dl_pool() {
  PoolState& s = state();
  std::lock_guard lock(s.start_mutex);
  if (s.channel) return s.channel;
  auto channel = std::make_shared<Channel>();
  const std::size_t n = dl_max_workers();
  for (std::size_t i = 0; i < n; ++i) {
    try {
      std::thread worker(worker_loop, channel);
      // Named before it runs anything; the kernel keeps at most 15 bytes.
      const std::string name = fmt::format("kavrendil-dl-{}", i).substr(0, 15);
      pthread_setname_np(worker.native_handle(), name.c_str());
      worker.detach();
    } catch (const std::exception& e) {
      {
        std::lock_guard channel_lock(channel->mutex);
        channel->closed = true;
      }
      channel->cv.notify_all();
      return std::unexpected(DlError::message(fmt::format("spawn dl worker: {}", e.what())));
    }
  }
  g_pool_size.store(n);
  s.channel = channel;
  return channel;
}

// One taken permit of the gate; given back exactly once.
class Permit {
 public:
  Permit() = default;
  explicit Permit(bool held) : held_(held) {}
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit() { release(); }
  void release() {
    if (!held_) return;
    held_ = false;
    PoolState& s = state();
    {
      std::lock_guard lock(s.gate_mutex);
      ++*s.permits;
    }
    s.gate_cv.notify_one();
  }

 private:
  bool held_ = false;
};

// Waits for a free permit until the deadline (none: without limit).
enum class Gate : std::uint8_t { Acquired, TimedOut, Cancelled };

// A caller that can be cancelled (Ctrl-C) looks at its token between short
// waits, here as while its job runs.
Gate gate_acquire(std::optional<std::chrono::steady_clock::time_point> deadline) {
  PoolState& s = state();
  std::unique_lock lock(s.gate_mutex);
  if (!s.permits) s.permits = dl_max_workers();
  auto free = [&] { return *s.permits > 0; };
  const auto caller = core::current_cancel();
  while (!free()) {
    if (caller && caller->is_set()) return Gate::Cancelled;
    auto until = deadline;
    if (caller) {
      const auto tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      if (!until || tick < *until) until = tick;
    }
    if (!until) {
      s.gate_cv.wait(lock, free);
      break;
    }
    if (s.gate_cv.wait_until(lock, *until, free)) break;
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return Gate::TimedOut;
  }
  --*s.permits;
  return Gate::Acquired;
}

DlError exceeded(std::uint64_t budget_secs) {
  return DlError::incomplete(fmt::format("dl operation exceeded {}s budget", budget_secs));
}

// The caller's token ended the wait: its own deadline (a budget over the
// whole call, which this job's shares) is a time-out; anything else is Ctrl-C.
DlError caller_spent(std::uint64_t budget_secs) {
  const auto caller = core::current_cancel();
  if (caller && caller->deadline_passed()) return exceeded(budget_secs);
  return DlError::incomplete(kInterruptedText);
}

}  // namespace

std::uint64_t timed_out_workers() { return g_timed_out.load(); }
std::uint64_t current_job_number() { return t_job_number; }
std::size_t dl_pool_size() { return g_pool_size.load(); }

namespace detail {

std::optional<DlError> run_job(std::uint64_t budget_secs,
                               const std::function<JobBody(std::function<void()>)>& make) {
  const std::size_t n = dl_max_workers();
  if (g_timed_out.load() >= n) {
    return DlError::incomplete(fmt::format("dl worker pool saturated ({} timed-out workers still running)", n));
  }
  // A budget beyond any clock's reach waits without limit.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  constexpr std::uint64_t kNoDeadlineSecs = 100ull * 365 * 24 * 3600;
  if (budget_secs < kNoDeadlineSecs) {
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(budget_secs);
  }
  // Waiting for a permit counts against the budget.
  switch (gate_acquire(deadline)) {
    case Gate::Acquired: break;
    case Gate::TimedOut: return exceeded(budget_secs);
    case Gate::Cancelled: return caller_spent(budget_secs);
  }
  Permit permit(true);

  auto control = std::make_shared<JobControl>();
  control->number = g_job_sequence.fetch_add(1);
  std::weak_ptr<JobControl> weak = control;
  JobBody body = make([weak] {
    if (auto c = weak.lock()) {
      std::lock_guard lock(c->mutex);
      c->delivered = true;
    }
  });

  auto channel = dl_pool();
  if (!channel) return std::move(channel.error());
  {
    std::lock_guard lock((*channel)->mutex);
    if ((*channel)->closed) return DlError::incomplete(kPoolShutDownText);
    (*channel)->queue.push_back(Job{control, std::move(body)});
  }
  (*channel)->cv.notify_one();

  std::unique_lock lock(control->mutex);
  auto ready = [&] { return control->delivered || control->finished; };
  // A caller that can itself be cancelled (Ctrl-C) looks at its token
  // between short waits; the job then ends as a time-out would.
  const auto caller = core::current_cancel();
  bool in_time = true;
  bool cancelled = false;
  while (true) {
    auto until = deadline;
    if (caller) {
      const auto tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      if (!until || tick < *until) until = tick;
    }
    if (!until) {
      control->cv.wait(lock, ready);
      break;
    }
    if (control->cv.wait_until(lock, *until, ready)) break;
    if (caller && caller->is_set()) {
      cancelled = true;
      break;
    }
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
      in_time = false;
      break;
    }
  }
  if (in_time && !cancelled) {
    if (control->delivered) return std::nullopt;
    return DlError::incomplete(kWorkerDisconnectedText);
  }
  // Time-out. Count first, then claim the job; a worker that finished in
  // between wins, and the count is taken back.
  g_timed_out.fetch_add(1);
  std::uint8_t expected = kRunning;
  if (!control->state.compare_exchange_strong(expected, kAbandoned)) {
    g_timed_out.fetch_sub(1);
    if (control->delivered) return std::nullopt;
  }
  control->cancel.cancel();
  if (cancelled) return caller_spent(budget_secs);
  return exceeded(budget_secs);
}

}  // namespace detail

}  // namespace kavrendil::dl
