// Steps shared out among threads: every task runs once, whatever the thread
// cap, the first failure comes back after the others ran, and a step inside
// a task shares its own tasks out.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/parallel.hpp"

namespace kc = kavrendil::core;

namespace {

// A caller pinned to fewer cores (taskset, a container's cpuset) gets that
// many threads' worth of work, not the machine's count.
TEST(UsableCores, FollowTheCallersAffinity) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(sched_getaffinity(0, sizeof(mine), &mine), 0);
  EXPECT_EQ(kc::usable_cores(), static_cast<unsigned>(CPU_COUNT(&mine)));
  int first = 0;
  while (!CPU_ISSET(first, &mine)) ++first;
  unsigned pinned = 0;
  bool side_by_side = true;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof(one), &one) != 0) return;
    pinned = kc::usable_cores();
    side_by_side = kc::can_run_side_by_side();
  }).join();
  EXPECT_EQ(pinned, 1u);
  EXPECT_FALSE(side_by_side);
}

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
