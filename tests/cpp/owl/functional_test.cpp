#include <gtest/gtest.h>

#include <iostream>

#include "owl/read.hpp"
#include "test_util.hpp"

using namespace kavrendil::owl;
using namespace kavrendil::owl::testing;

TEST(Functional, AllComponentsDump) {
  BlankNodeScope scope;
  auto r = read_functional(read_file(data_path("all_components.ofn")), scope);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  std::cout << canonical_dump(*r);
}
