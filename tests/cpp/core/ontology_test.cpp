#include <gtest/gtest.h>

#include "core/ontology.hpp"

namespace kavrendil::core {
namespace {

TEST(Ontology, BuildsAndClones) {
  CoreOntology o;
  auto a = declare_entity(o, "urn:a", EntityKind::Class);
  auto b = declare_entity(o, "urn:b", EntityKind::Class);
  ASSERT_TRUE(a && b);
  auto id = add_axiom(o, CoreAxiom::SubClassOf{*a, *b});
  ASSERT_TRUE(id);
  CoreOntology copy = o;
  EXPECT_TRUE(copy.shares_axiom_store_with(o));
  ASSERT_EQ(told_superclasses(copy, *a).size(), 1u);
}

}  // namespace
}  // namespace kavrendil::core
