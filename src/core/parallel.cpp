/*
 * Runs a step's tasks either in order on the calling thread or spread over several threads, and
 * rethrows the first caught exception once every task has finished. One runner gives each task
 * after the first its own joined thread; the other lets detached helpers and the caller draw task
 * indices from a shared counter. A process-wide switch, read at the start of each run, forces the
 * sequential path in both.
 */
#include "core/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

namespace kavrendil::core {

namespace {
std::atomic<bool> g_allowed{true};
}

unsigned usable_cores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof(mask), &mask) == 0) {
    const int n = CPU_COUNT(&mask);
    if (n > 0) return static_cast<unsigned>(n);
  }
  // The standard lets hardware_concurrency return 0 when the count is unknown, so the result is
  // raised to 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

bool can_run_side_by_side() { return g_allowed.load(std::memory_order_relaxed) && usable_cores() > 1; }

void allow_side_by_side(bool allowed) { g_allowed.store(allowed, std::memory_order_relaxed); }

void run_side_by_side(std::span<const std::function<void()>> tasks, bool parallel) {
  std::exception_ptr first;
  std::mutex lock;
  auto guarded = [&](const std::function<void()>& task) {
    try {
      // An exception leaving a thread's function would end the process, so each one is caught here
      // and only the first is kept.
      task();
    } catch (...) {
      std::lock_guard<std::mutex> hold(lock);
      if (!first) first = std::current_exception();
    }
  };
  if (!parallel || tasks.size() < 2 || !g_allowed.load(std::memory_order_relaxed)) {
    for (const auto& task : tasks) guarded(task);
  } else {
    std::vector<std::jthread> helpers;
    // With the room reserved, emplace_back can throw only from starting a thread, so
    // helpers.size() is the exact number started. With 4 tasks and a failure on the second start,
    // it is 1 and tasks 2 and 3 run here.
    helpers.reserve(tasks.size() - 1);
    try {
      for (std::size_t i = 1; i < tasks.size(); ++i) helpers.emplace_back([&guarded, &tasks, i] { guarded(tasks[i]); });
    } catch (...) {
      // No thread to be had: what did not start runs here.
      for (std::size_t i = helpers.size() + 1; i < tasks.size(); ++i) guarded(tasks[i]);
    }
    // Leaving this block joins the helpers, so `first` is read below without the lock.
    guarded(tasks[0]);
  }
  if (first) std::rethrow_exception(first);
}

namespace {
// One run_pulled call, shared with its helpers: one that starts after the
// call has returned reads only its counter.
struct Pulled {
  std::span<const std::function<void()>> tasks;  // read after a task is taken
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::mutex lock;
  std::exception_ptr first;

  void work() {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < tasks.size();) {
      try {
        tasks[i]();
      } catch (...) {
        std::lock_guard<std::mutex> hold(lock);
        if (!first) first = std::current_exception();
      }
      // A task that threw is counted too, or the caller would wait forever.
      if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == tasks.size()) done.notify_all();
    }
  }
};
}  // namespace

void run_pulled(std::span<const std::function<void()>> tasks, bool parallel, std::size_t threads) {
  if (!parallel || tasks.size() < 2 || !g_allowed.load(std::memory_order_relaxed)) {
    run_side_by_side(tasks, false);
    return;
  }
  auto shared = std::make_shared<Pulled>();
  shared->tasks = tasks;
  // The caller takes one share itself: 5 tasks with `threads` 3 give 2 helpers, with 0 they give
  // 4.
  const std::size_t helpers = std::min(tasks.size(), threads == 0 ? tasks.size() : threads) - 1;
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      std::thread([shared] { shared->work(); }).detach();
    } catch (...) {
      break;  // no thread to be had: the others take its share
    }
  }
  shared->work();
  // The acquire load pairs with the workers' increments, making the tasks' effects and `first`
  // visible here.
  for (std::size_t d; (d = shared->done.load(std::memory_order_acquire)) < tasks.size();) shared->done.wait(d);
  if (shared->first) std::rethrow_exception(shared->first);
}

}  // namespace kavrendil::core
