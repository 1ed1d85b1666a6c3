#include <gtest/gtest.h>

#include "tableau/tableau.hpp"

namespace kavrendil::tableau {
namespace {
TEST(TableauError, Display) {
  EXPECT_EQ(TableauError::budget(4096).display(), "tableau expansion budget exhausted (4096 expansions)");
}
}  // namespace
}  // namespace kavrendil::tableau
