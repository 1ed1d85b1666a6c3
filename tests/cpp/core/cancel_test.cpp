// Time budgets on the cancel token: a deadline sets the token for every copy
// (engine threads take copies), the caller's own token still cancels through
// it, and the scope puts the caller's token back.
#include <cstdint>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "core/cancel.hpp"

namespace kavrendil::core {
namespace {

TEST(ScopedDeadline, SpentBudgetSetsTheTokenOfEveryCopy) {
  ScopedDeadline deadline(0);
  EXPECT_TRUE(is_cancelled());
  EXPECT_TRUE(deadline.expired());
  const auto token = current_cancel();
  ASSERT_TRUE(token.has_value());
  EXPECT_TRUE(token->deadline_passed());
  bool seen = false;
  std::thread([&, copy = *token] { seen = copy.is_set(); }).join();
  EXPECT_TRUE(seen);
}

TEST(ScopedDeadline, UnspentBudgetLeavesTheRunGoing) {
  ScopedDeadline deadline(3600);
  EXPECT_FALSE(is_cancelled());
  EXPECT_FALSE(deadline.expired());
}

TEST(ScopedDeadline, CallersTokenStillCancelsAndComesBack) {
  CancelToken caller;
  ScopedCancel scope(caller);
  {
    ScopedDeadline deadline(3600);
    EXPECT_FALSE(is_cancelled());
    caller.cancel();
    EXPECT_TRUE(is_cancelled());
    // Cancelled, not out of time.
    EXPECT_FALSE(current_cancel()->deadline_passed());
    EXPECT_FALSE(deadline.expired());
  }
  EXPECT_TRUE(current_cancel() == caller);
}

TEST(ScopedDeadline, InnerScopeKeepsTheOuterDeadline) {
  ScopedDeadline outer(3600);
  const auto token = current_cancel();
  {
    ScopedDeadline inner(0);
    EXPECT_FALSE(is_cancelled());
    EXPECT_FALSE(inner.expired());
    EXPECT_TRUE(current_cancel() == token);
  }
  EXPECT_TRUE(current_cancel() == token);
}

TEST(ScopedDeadline, BudgetBeyondTheClockBoundsNothing) {
  {
    ScopedDeadline deadline(std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(current_cancel().has_value());
    EXPECT_FALSE(deadline.expired());
  }
  {
    ScopedDeadline deadline(0);
    EXPECT_TRUE(current_cancel().has_value());
  }
  EXPECT_FALSE(current_cancel().has_value());
}

}  // namespace
}  // namespace kavrendil::core
