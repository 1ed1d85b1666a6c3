#include "core/parallel.hpp"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kavrendil::core {

bool can_run_side_by_side() { return std::thread::hardware_concurrency() > 1; }

void run_side_by_side(std::span<const std::function<void()>> tasks, bool parallel) {
  std::exception_ptr first;
  std::mutex lock;
  auto guarded = [&](const std::function<void()>& task) {
    try {
      task();
    } catch (...) {
      std::lock_guard<std::mutex> hold(lock);
      if (!first) first = std::current_exception();
    }
  };
  if (!parallel || tasks.size() < 2) {
    for (const auto& task : tasks) guarded(task);
  } else {
    std::vector<std::jthread> helpers;
    helpers.reserve(tasks.size() - 1);
    try {
      for (std::size_t i = 1; i < tasks.size(); ++i) helpers.emplace_back([&guarded, &tasks, i] { guarded(tasks[i]); });
    } catch (...) {
      // No thread to be had: what did not start runs here.
      for (std::size_t i = helpers.size() + 1; i < tasks.size(); ++i) guarded(tasks[i]);
    }
    guarded(tasks[0]);
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace kavrendil::core
