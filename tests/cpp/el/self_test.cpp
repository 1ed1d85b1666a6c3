// Self restrictions on the left over a property that transitivity or a
// chain makes non-simple: an element is its own successor along a path that
// returns to it, and only a nominal can be returned to.
#include <algorithm>

#include <gtest/gtest.h>

#include "el/consistency.hpp"
#include "el/el.hpp"
#include "fixture.hpp"
#include "parallel_check.hpp"

namespace kavrendil {
namespace {

using testing::Onto;

core::CeId self(Onto& t, const std::string& p) {
  return core::intern_class_expr(core::dl_store_mut(t.o), core::ClassExpr::HasSelf{t.prop(p)});
}

core::CeId has_value(Onto& t, const std::string& p, const std::string& i) {
  return core::intern_class_expr(core::dl_store_mut(t.o),
                                 core::ClassExpr::HasValue{core::PropExpr::atomic(t.prop(p)), t.ind(i)});
}

bool instance(Onto& t, const std::string& i, const std::string& c) {
  const auto members = el::el_instances_of(t.o, t.id(c));
  return members && std::find(members->begin(), members->end(), t.id(i)) != members->end();
}

// a r b r a with r transitive puts a and b in "r Self"; one way does not.
TEST(ElSelf, TransitiveEdgesBackToAnIndividual) {
  for (bool back : {true, false}) {
    SCOPED_TRACE(back ? "there and back" : "there only");
    Onto t;
    t.transitive("r");
    t.rel("a", "r", "b");
    if (back) t.rel("b", "r", "a");
    t.gci(self(t, "r"), t.c("B"));
    EXPECT_EQ(instance(t, "a", "B"), back);
    EXPECT_EQ(instance(t, "b", "B"), back);
    EXPECT_EQ(el::constructs_ignored_by_el(t.o), "");
  }
}

// o s c s o with s o s below r: o r o is derived; c r c holds of o's own
// successor only, which its context (standing for every C) cannot say, so
// the answers are reported incomplete. A cycle that no nominal lies on (C
// back to A) proves nothing, and neither does no cycle.
TEST(ElSelf, AnonymousElementOnACycleThroughANominal) {
  enum Back { kToNominal, kToClass, kNone };
  for (Back back : {kToNominal, kToClass, kNone}) {
    SCOPED_TRACE(back);
    Onto t;
    t.chain({"s", "s"}, "r");
    t.type("o", "A");
    t.ex("A", "s", "C");
    if (back == kToNominal) t.gci(t.c("C"), has_value(t, "s", "o"));
    if (back == kToClass) t.ex("C", "s", "A");
    t.gci(self(t, "r"), t.c("B"));
    EXPECT_EQ(instance(t, "o", "B"), back == kToNominal);
    const std::string ignored = el::constructs_ignored_by_el(t.o);
    EXPECT_EQ(ignored.find("ObjectHasSelf") != std::string::npos, back == kToNominal) << ignored;
  }
}

// Two self-edges composed by a chain make a self-edge (a link from A to A
// would say only that A links to some A).
TEST(ElSelf, ChainOfSelfEdgesIsASelfEdge) {
  Onto t;
  t.gci(t.c("A"), self(t, "s"));
  t.chain({"s", "s"}, "r");
  t.gci(self(t, "r"), t.c("B"));
  auto taxonomy = el::classify_el(t.o);
  ASSERT_TRUE(taxonomy.has_value()) << taxonomy.error().display();
  const auto& subs = taxonomy->subsumptions;
  EXPECT_NE(std::find(subs.begin(), subs.end(), std::pair{t.id("A"), t.id("B")}), subs.end());
}

// The rules above on several threads: a ring of individuals on a
// transitive property, classes whose successors link back to their
// individual or lie below it, self-edges composed by a chain.
TEST(ElSelf, SameFactsOnSeveralThreads) {
  Onto t;
  const int n = 60;
  auto name = [](const char* stem, int i) { return stem + std::to_string(i); };
  t.transitive("r");
  t.chain({"s", "s"}, "q");
  for (int i = 0; i < n; ++i) {
    t.rel(name("a", i), "r", name("a", (i + 1) % n));
    t.type(name("o", i), name("A", i));
    t.ex(name("A", i), "s", name("C", i));
    if (i % 3 == 0) t.gci(t.c(name("C", i)), has_value(t, "s", name("o", i)));
    if (i % 3 == 1)
      t.gci(t.c(name("C", i)),
            core::intern_class_expr(core::dl_store_mut(t.o), core::ClassExpr::OneOf{{t.ind(name("o", i))}}));
    if (i % 5 == 0) t.gci(t.c(name("A", i)), self(t, "s"));
  }
  t.gci(self(t, "r"), t.c("B"));
  t.gci(self(t, "q"), t.c("Bq"));
  t.gci(self(t, "s"), t.c("Bs"));
  EXPECT_TRUE(instance(t, "a7", "B"));
  EXPECT_TRUE(instance(t, "o1", "Bs"));  // o1 s (C1, below {o1})
  EXPECT_TRUE(instance(t, "o3", "Bq"));  // o3 s c s o3
  el_check::expect_same_saturation(t.o, 4);
  el_check::expect_same_saturation(t.o, 8, false);
}

}  // namespace
}  // namespace kavrendil
