#include <gtest/gtest.h>

#include "owl/read.hpp"
#include "test_util.hpp"

using namespace kavrendil::owl;
using namespace kavrendil::owl::testing;

TEST(OwlXml, Quick) {
  BlankNodeScope scope;
  auto f = read_functional(read_file(data_path("all_components.ofn")), scope);
  ASSERT_TRUE(f.has_value()) << f.error().display();
  for (auto name : {"all_components.owx", "all_components_prefixed.owx"}) {
    auto x = read_owlxml(read_file(data_path(name)), scope);
    ASSERT_TRUE(x.has_value()) << x.error().display();
    EXPECT_EQ(canonical_dump(*f), canonical_dump(*x));
  }
}
