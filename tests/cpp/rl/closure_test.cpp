// sameAs closure: representatives depend only on axiom and member order.
#include <gtest/gtest.h>

#include "../el/fixture.hpp"
#include "rl/abox/closure.hpp"

namespace kavrendil {
namespace {

using testing::Onto;

TEST(SameAsClosure, NoAxiomsNoEntries) {
  Onto t;
  auto i = t.ind("i");
  auto c = rl::sameas_closure(t.o);
  EXPECT_TRUE(c.representative.empty());
  EXPECT_EQ(rl::representative_of(c, i), i);
}

TEST(SameAsClosure, FirstMemberRepresentsAndLaterAxiomsMerge) {
  Onto t;
  // The store keeps member lists in ascending id order; d is declared first
  // so that it leads the second axiom.
  t.ind("d");
  t.same({"a", "b", "c"});
  auto c1 = rl::sameas_closure(t.o);
  EXPECT_EQ(rl::representative_of(c1, t.id("b")), t.id("a"));
  EXPECT_EQ(rl::representative_of(c1, t.id("c")), t.id("a"));
  EXPECT_FALSE(c1.representative.contains(t.id("a")));
  t.same({"d", "b"});
  auto c2 = rl::sameas_closure(t.o);
  for (auto n : {"a", "b", "c"}) EXPECT_EQ(rl::representative_of(c2, t.id(n)), t.id("d")) << n;
  EXPECT_FALSE(c2.representative.contains(t.id("d")));
  for (const auto& [k, v] : c2.representative) EXPECT_FALSE(c2.representative.contains(v));
}

TEST(SameAsClosure, RemovedIgnoredInferredCounted) {
  Onto t;
  auto id = t.same({"a", "b"});
  ASSERT_TRUE(core::remove_axiom(t.o, id).has_value());
  ASSERT_TRUE(core::add_inferred_axiom(t.o, core::CoreAxiom::SameIndividual{{t.id("b"), t.ind("c")}}).has_value());
  auto c = rl::sameas_closure(t.o);
  EXPECT_EQ(rl::representative_of(c, t.id("a")), t.id("a"));
  EXPECT_EQ(rl::representative_of(c, t.id("c")), t.id("b"));
}

TEST(SameAsClosure, LongChainsStayFlat) {
  Onto t;
  for (int i = 0; i < 2000; ++i) t.same({"x" + std::to_string(i + 1), "x" + std::to_string(i)});
  auto c = rl::sameas_closure(t.o);
  auto root = rl::representative_of(c, t.id("x0"));
  for (int i = 0; i <= 2000; ++i) EXPECT_EQ(rl::representative_of(c, t.id("x" + std::to_string(i))), root);
  EXPECT_EQ(root, t.id("x1"));  // declared first: the smallest id leads every sorted pair
}

}  // namespace
}  // namespace kavrendil
