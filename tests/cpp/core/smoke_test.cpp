/*
 * Calls one core function, so a broken link shows up.
 */
#include <gtest/gtest.h>

namespace kavrendil::core {
int placeholder();
}

TEST(CoreSmoke, Links) { EXPECT_EQ(kavrendil::core::placeholder(), 0); }
