// The worker pool: names, job numbers, budgets, saturation, cancellation,
// failing jobs and the timed-out count under races.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/cancel.hpp"
#include "dl/bounded.hpp"
#include "dl/consistency.hpp"
#include "fixture.hpp"

namespace kavrendil::dl {
namespace {

using testing::ScopedEnv;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string thread_name() {
  char buf[32] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

std::set<std::string> thread_names_of_process() {
  std::set<std::string> out;
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return out;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(fmt::format("/proc/self/task/{}/comm", e->d_name));
    std::string name;
    std::getline(comm, name);
    out.insert(name);
  }
  ::closedir(dir);
  return out;
}

// Generous: an abandoned job ends within moments of its release, but a
// loaded machine may not run its worker for a while.
void wait_until_no_timed_out_worker() {
  const auto end = Clock::now() + 60s;
  while (timed_out_workers() != 0 && Clock::now() < end) std::this_thread::sleep_for(5ms);
}

TEST(Pool, WorkersAreNamedAndJobsNumbered) {
  ScopedEnv n("KAVRENDIL_DL_MAX_WORKERS", "2");
  std::vector<std::uint64_t> numbers;
  for (int i = 0; i < 3; ++i) {
    auto r = run_on_pool<std::pair<std::uint64_t, std::string>>(
        60, [] { return DlResult<std::pair<std::uint64_t, std::string>>(std::pair{current_job_number(), thread_name()}); });
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_TRUE(r->second.starts_with("kavrendil-dl-")) << r->second;
    numbers.push_back(r->first);
  }
  EXPECT_TRUE(numbers[0] >= 1 && numbers[0] < numbers[1] && numbers[1] < numbers[2]);
  EXPECT_EQ(current_job_number(), 0u);  // only inside a job
  const auto names = thread_names_of_process();
  for (std::size_t i = 0; i < dl_pool_size(); ++i) {
    EXPECT_TRUE(names.contains(fmt::format("kavrendil-dl-{}", i))) << i;
  }
}

// Waits until `flag` is set, or a minute has passed (a failed test must not
// hold its worker for ever).
void wait_for(const std::atomic<bool>& flag) {
  const auto end = Clock::now() + 60s;
  while (!flag.load() && Clock::now() < end) std::this_thread::sleep_for(1ms);
}

TEST(Pool, TimeOutReturnsWithinTheBudgetAndCancelsTheJob) {
  ScopedEnv n("KAVRENDIL_DL_MAX_WORKERS", "2");
  auto saw_cancel = std::make_shared<std::atomic<bool>>(false);
  auto release = std::make_shared<std::atomic<bool>>(false);
  const auto start = Clock::now();
  auto r = run_on_pool<int>(1, [saw_cancel, release]() -> DlResult<int> {
    while (!core::is_cancelled()) std::this_thread::sleep_for(1ms);
    saw_cancel->store(true);
    wait_for(*release);  // still counted while it winds down
    return 1;
  });
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), DlError::Kind::Incomplete);
  EXPECT_EQ(r.error().text(), "dl operation exceeded 1s budget");
  EXPECT_GE(elapsed, 1.0);
  EXPECT_LT(elapsed, 30.0);  // generous: the caller returns at the budget, the job still running
  EXPECT_EQ(timed_out_workers(), 1u);
  release->store(true);
  wait_until_no_timed_out_worker();
  EXPECT_TRUE(saw_cancel->load());
  EXPECT_EQ(timed_out_workers(), 0u);
}

TEST(Pool, ACallerCancelledMidJobIsCancelledNotOutOfBudget) {
  ScopedEnv n("KAVRENDIL_DL_MAX_WORKERS", "2");
  core::CancelToken caller;
  core::ScopedCancel scope(caller);
  // Ctrl-C once the job runs (a fixed delay could land while a loaded
  // machine has not yet handed it to a worker: a different case, below).
  auto started = std::make_shared<std::atomic<bool>>(false);
  std::thread ctrl_c([caller, started] {
    wait_for(*started);
    caller.cancel();
  });
  auto saw_cancel = std::make_shared<std::atomic<bool>>(false);
  auto r = run_on_pool<int>(600, [saw_cancel, started]() -> DlResult<int> {
    started->store(true);
    while (!core::is_cancelled()) std::this_thread::sleep_for(1ms);
    saw_cancel->store(true);
    return 1;
  });
  ctrl_c.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), DlError::Kind::Incomplete);
  EXPECT_EQ(r.error().text(), "dl operation cancelled");
  wait_until_no_timed_out_worker();
  EXPECT_TRUE(saw_cancel->load());
}

// A caller waiting for a free worker sees its Ctrl-C too: it gives up
// without its job ever running. Jobs hold every worker the pool has (its
// size is fixed when it starts, by whichever run started it in this process).
TEST(Pool, ACallerCancelledWhileWaitingForAWorkerIsCancelled) {
  ScopedEnv n("KAVRENDIL_DL_MAX_WORKERS", "1");
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto started = std::make_shared<std::atomic<std::size_t>>(0);
  std::vector<std::thread> holders;
  auto hold = [&] {
    holders.emplace_back([release, started] {
      auto held = run_on_pool<int>(600, [release, started]() -> DlResult<int> {
        started->fetch_add(1);
        wait_for(*release);
        return 1;
      });
      EXPECT_EQ(held, DlResult<int>(1));
    });
  };
  hold();
  while (started->load() == 0) std::this_thread::sleep_for(1ms);
  const std::size_t workers = dl_pool_size();
  while (holders.size() < workers) hold();
  while (started->load() < workers) std::this_thread::sleep_for(1ms);
  core::CancelToken caller;
  core::ScopedCancel scope(caller);
  std::thread ctrl_c([caller] {
    std::this_thread::sleep_for(100ms);
    caller.cancel();
  });
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto r = run_on_pool<int>(600, [ran]() -> DlResult<int> {
    ran->store(true);
    return 2;
  });
  ctrl_c.join();
  release->store(true);
  for (auto& h : holders) h.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "dl operation cancelled");
  EXPECT_FALSE(ran->load());
}

TEST(Pool, AbandonedJobsSaturateThePoolUntilTheyEnd) {
  ScopedEnv n("KAVRENDIL_DL_MAX_WORKERS", "1");
  wait_until_no_timed_out_worker();
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto slow = [release]() -> DlResult<int> {
    wait_for(*release);  // ignores its cancel token
    return 1;
  };
  auto first = run_on_pool<int>(1, slow);
  ASSERT_FALSE(first.has_value());
  auto refused = run_on_pool<int>(1, [] { return DlResult<int>(2); });
  release->store(true);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "dl worker pool saturated (1 timed-out workers still running)");
  wait_until_no_timed_out_worker();
  EXPECT_EQ(run_on_pool<int>(60, [] { return DlResult<int>(3); }), DlResult<int>(3));
}

TEST(Pool, AFailingJobIsItsCallersErrorAndTheWorkerLivesOn) {
  ScopedEnv n("KAVRENDIL_DL_MAX_WORKERS", "1");
  auto r = run_on_pool<int>(60, []() -> DlResult<int> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "consistency check incomplete: dl worker disconnected");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run_on_pool<int>(60, [i] { return DlResult<int>(i); }), DlResult<int>(i));
}

TEST(Pool, TimedOutCountStaysExactWhenJobsEndAtTheDeadline) {
  ScopedEnv n("KAVRENDIL_DL_MAX_WORKERS", "4");
  std::vector<std::thread> callers;
  std::atomic<int> answered{0}, timed_out{0};
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      auto r = run_on_pool<int>(1, [t]() -> DlResult<int> {
        std::this_thread::sleep_for(std::chrono::microseconds(997'000 + 1'000 * (t % 6)));
        return t;
      });
      (r ? answered : timed_out).fetch_add(1);
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(answered + timed_out, 4);
  wait_until_no_timed_out_worker();
  EXPECT_EQ(timed_out_workers(), 0u);
}

TEST(Pool, BoundedConsistencyAgreesWithTheInlineCheck) {
  ScopedEnv n("KAVRENDIL_DL_MAX_WORKERS", "2");
  for (const char* text : {"ClassAssertion(ObjectSomeValuesFrom(owl:bottomObjectProperty :C) :a)",
                           "SubClassOf(:A :B) ClassAssertion(:A :a)"}) {
    const core::CoreOntology o = testing::load_ofn(text);
    EXPECT_EQ(check_consistency_bounded(o, 60), is_consistent(o)) << text;
  }
}

}  // namespace
}  // namespace kavrendil::dl
