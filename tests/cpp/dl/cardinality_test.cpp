// Counts in told superclasses: every derived pair is entailed, and the
// tempting but wrong ones are not derived. Each case hand-checked.
#include <algorithm>

#include <gtest/gtest.h>

#include "dl/cardinality.hpp"
#include "fixture.hpp"

namespace kavrendil::dl {
namespace {

using testing::id_of;
using testing::load_ofn;

struct CountCase {
  const char* name;
  const char* axioms;
  std::vector<std::pair<const char*, const char*>> derived;
  std::vector<std::pair<const char*, const char*>> not_derived;
};

class Cardinality : public ::testing::TestWithParam<CountCase> {};

TEST_P(Cardinality, DerivesOnlyEntailedPairs) {
  const CountCase& c = GetParam();
  const core::CoreOntology o = load_ofn(c.axioms);
  const auto pairs = derive_cardinalities(o);
  auto has = [&](const char* a, const char* b) {
    return std::ranges::find(pairs, std::pair{id_of(o, a), id_of(o, b)}) != pairs.end();
  };
  for (const auto& [a, b] : c.derived) EXPECT_TRUE(has(a, b)) << a << " below " << b;
  for (const auto& [a, b] : c.not_derived) EXPECT_FALSE(has(a, b)) << a << " not below " << b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Cardinality,
    ::testing::Values(
        // Disjoint fillers on sub-properties add up; equal fillers may share
        // successors; a conjunct nothing gives is not entailed.
        CountCase{"SumOverSubProperties",
                  "SubObjectPropertyOf(:r1 :s) SubObjectPropertyOf(:r2 :s) DisjointClasses(:B :C) "
                  "EquivalentClasses(:A ObjectIntersectionOf(ObjectMinCardinality(2 :r1 :B) "
                  "ObjectMinCardinality(3 :r2 :C))) "
                  "EquivalentClasses(:A2 ObjectIntersectionOf(ObjectMinCardinality(2 :r1 :B) "
                  "ObjectMinCardinality(3 :r2 :B))) "
                  "EquivalentClasses(:E ObjectMinCardinality(5 :s)) EquivalentClasses(:F ObjectMinCardinality(4 :s)) "
                  "EquivalentClasses(:E2 ObjectIntersectionOf(ObjectMinCardinality(5 :s) :X))",
                  {{"A", "E"}, {"A", "F"}},
                  {{"A", "E2"}, {"A2", "E"}, {"E", "A"}}},
        // Two existentials into disjoint classes need two successors, not
        // one more than the told minimum's three.
        CountCase{"DisjointExistentials",
                  "DisjointClasses(:B :C) EquivalentClasses(:A ObjectIntersectionOf(ObjectMinCardinality(1 :r) "
                  "ObjectSomeValuesFrom(:r :B) ObjectSomeValuesFrom(:r :C))) "
                  "EquivalentClasses(:A3 ObjectIntersectionOf(ObjectMinCardinality(3 :r) "
                  "ObjectSomeValuesFrom(:r :B) ObjectSomeValuesFrom(:r :C))) "
                  "EquivalentClasses(:E ObjectMinCardinality(2 :r)) EquivalentClasses(:E4 ObjectMinCardinality(4 :r))",
                  {{"A", "E"}},
                  {{"A3", "E4"}, {"A", "E4"}}},
        // At most two successors, one in B and one in C (disjoint): at most
        // one in each; with at most three, a second one in B may exist.
        CountCase{"MaximumPinnedByTwo",
                  "DisjointClasses(:B :C) EquivalentClasses(:A ObjectIntersectionOf(ObjectMaxCardinality(2 :r) "
                  "ObjectSomeValuesFrom(:r :B) ObjectSomeValuesFrom(:r :C))) "
                  "EquivalentClasses(:A3 ObjectIntersectionOf(ObjectMaxCardinality(3 :r) "
                  "ObjectSomeValuesFrom(:r :B) ObjectSomeValuesFrom(:r :C))) "
                  "EquivalentClasses(:D ObjectIntersectionOf(ObjectMaxCardinality(1 :r :B) "
                  "ObjectMaxCardinality(1 :r :C)))",
                  {{"A", "D"}},
                  {{"A3", "D"}}},
        // At least three successors, at most one in F, all in G below F or E:
        // at least two in E. A universal over another property says nothing.
        CountCase{"MinimumMinusMaximumThroughAUnion",
                  "SubClassOf(:G ObjectUnionOf(:F :E)) "
                  "EquivalentClasses(:A ObjectIntersectionOf(ObjectMinCardinality(3 :r) "
                  "ObjectMaxCardinality(1 :r :F) ObjectAllValuesFrom(:r :G))) "
                  "EquivalentClasses(:Aq ObjectIntersectionOf(ObjectMinCardinality(3 :r) "
                  "ObjectMaxCardinality(1 :r :F) ObjectAllValuesFrom(:q :G))) "
                  "EquivalentClasses(:D ObjectMinCardinality(2 :r :E)) EquivalentClasses(:D3 ObjectMinCardinality(3 :r :E))",
                  {{"A", "D"}},
                  {{"Aq", "D"}, {"A", "D3"}}},
        // Exact counts into disjoint parts of W give at least their sum in
        // W, never exactly that many (other successors may be in W too).
        CountCase{"ExactCountsIntoDisjointParts",
                  "DisjointClasses(:X :Y) SubClassOf(:A ObjectIntersectionOf("
                  "ObjectExactCardinality(1 :r ObjectIntersectionOf(:W :X)) "
                  "ObjectExactCardinality(2 :r ObjectIntersectionOf(:W :Y)))) "
                  "SubClassOf(:A2 ObjectIntersectionOf(ObjectExactCardinality(1 :r ObjectIntersectionOf(:W :X)) "
                  "ObjectExactCardinality(2 :r ObjectIntersectionOf(:W :Z)))) "
                  "EquivalentClasses(:D ObjectMinCardinality(3 :r :W)) "
                  "EquivalentClasses(:D2 ObjectExactCardinality(3 :r :W))",
                  {{"A", "D"}},
                  {{"A", "D2"}, {"A2", "D"}}}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavrendil::dl
