// Steps shared out among threads: every task runs once, whatever the thread
// cap, the first failure comes back after the others ran, and a step inside
// a task shares its own tasks out.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/parallel.hpp"

namespace kc = kavrendil::core;

namespace {

TEST(RunPulled, EveryTaskRunsOnce) {
  for (bool allowed : {true, false}) {
    kc::allow_side_by_side(allowed);
    for (std::size_t count : {0u, 1u, 2u, 7u, 64u}) {
      for (std::size_t threads : {0u, 1u, 3u, 8u}) {
        SCOPED_TRACE(::testing::Message() << "allowed " << allowed << ", tasks " << count << ", threads " << threads);
        std::vector<std::atomic<int>> runs(count);
        std::vector<std::function<void()>> tasks;
        // Each task runs a step of its own inside (a step nested in a task).
        for (std::size_t i = 0; i < count; ++i) {
          tasks.emplace_back([&runs, i] {
            std::atomic<int> inner{0};
            const std::function<void()> halves[] = {[&] { ++inner; }, [&] { ++inner; }};
            kc::run_pulled(halves);
            if (inner == 2) ++runs[i];
          });
        }
        kc::run_pulled(tasks, true, threads);
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << "task " << i;
      }
    }
  }
  kc::allow_side_by_side(true);
}

TEST(RunPulled, FirstFailureComesBackAfterTheOthersRan) {
  std::atomic<int> ran{0};
  std::vector<std::function<void()>> tasks;
  for (int i = 0; i < 16; ++i) {
    tasks.emplace_back([&ran, i] {
      ++ran;
      if (i == 3 || i == 9) throw std::runtime_error("task failed");
    });
  }
  EXPECT_THROW(kc::run_pulled(tasks, true, 4), std::runtime_error);
  EXPECT_EQ(ran, 16);
}

}  // namespace
