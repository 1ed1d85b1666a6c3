// Each detector: an inconsistent case it must reject, and a consistent twin
// (hand-checked against the OWL 2 semantics) it must not.
#include <gtest/gtest.h>

#include "core/cancel.hpp"
#include "core/parse_meta.hpp"
#include "dl/consistency.hpp"
#include "dl/detectors.hpp"
#include "dl/union_csp.hpp"
#include "fixture.hpp"
#include "rl/bridge.hpp"

namespace kavrendil::dl {
namespace {

using testing::load_ofn;

// The step name serves twice, as the label of a failure and as the text expected in the cascade's
// trace. The check is a plain function pointer that returns true for a clash, so a lambda used in
// the table must capture nothing.
struct DetectorCase {
  const char* step;
  bool (*check)(const core::CoreOntology&);
  const char* inconsistent;
  const char* consistent_twin;
};

// Consistent and Undecided both become false here, so a passing twin shows only that the search
// did not claim a clash.
bool union_csp(const core::CoreOntology& o) { return union_csp_check(o) == TriState::Inconsistent; }

// Each row is run directly and through the whole cascade, so its inconsistent text must not trip
// an earlier step. In the first union_csp twin B1 is disjoint with C1 and C2 but B2 only with C1,
// which leaves B2 with C2. In the second, c is no longer declared different from d and e, so a, c
// and d may be one individual.
const DetectorCase kCases[] = {
    {"thing_equivalent_nothing", check_thing_equivalent_nothing,
     "Declaration(Class(owl:Thing)) Declaration(Class(owl:Nothing)) EquivalentClasses(owl:Thing owl:Nothing)",
     "Declaration(Class(owl:Nothing)) EquivalentClasses(:A owl:Nothing) ClassAssertion(:B :a)"},
    // A chain below the empty property may hold only where it is not
    // realised; a property merely named like it relates what it likes.
    {"bottom_chain", rl::check_bottom_object_property,
     "SubObjectPropertyOf(ObjectPropertyChain(:p :q) owl:bottomObjectProperty) ObjectPropertyAssertion(:p :a :b) "
     "ObjectPropertyAssertion(:q :b :c)",
     "SubObjectPropertyOf(ObjectPropertyChain(:p :q) owl:bottomObjectProperty) ObjectPropertyAssertion(:p :a :b) "
     "ObjectPropertyAssertion(:q :c :d) SubObjectPropertyOf(ObjectPropertyChain(:s :t) :bottomObjectProperty) "
     "ObjectPropertyAssertion(:s :a :b) ObjectPropertyAssertion(:t :b :c)"},
    // A super-property of an irreflexive property is not irreflexive.
    {"property_characteristic_clash", check_property_characteristics,
     "IrreflexiveObjectProperty(:r) SubObjectPropertyOf(:s :r) ObjectPropertyAssertion(:s :a :a)",
     "IrreflexiveObjectProperty(:r) SubObjectPropertyOf(:r :t) ObjectPropertyAssertion(:t :a :a)"},
    {"property_characteristic_clash", check_property_characteristics,
     "AsymmetricObjectProperty(:p) ObjectPropertyAssertion(:p :a :b) ObjectPropertyAssertion(:p :b :a)",
     "AsymmetricObjectProperty(:r) SubObjectPropertyOf(:r :t) ObjectPropertyAssertion(:t :a :b) "
     "ObjectPropertyAssertion(:t :b :a)"},
    {"property_characteristic_clash", check_property_characteristics,
     "SymmetricObjectProperty(:p) AsymmetricObjectProperty(:p) ObjectPropertyAssertion(:p :a :b)",
     "SymmetricObjectProperty(:p) AsymmetricObjectProperty(:p) ObjectPropertyAssertion(:q :a :b)"},
    // Only a required successor on the bottom property clashes.
    {"bottom_property_restriction", check_bottom_property_assertions,
     "ClassAssertion(ObjectSomeValuesFrom(owl:bottomObjectProperty :C) :a)",
     "ClassAssertion(ObjectUnionOf(ObjectAllValuesFrom(owl:bottomObjectProperty :C) "
     "ObjectMaxCardinality(1 owl:bottomObjectProperty) ObjectMinCardinality(0 owl:bottomObjectProperty) "
     "ObjectComplementOf(ObjectSomeValuesFrom(owl:bottomObjectProperty :C))) :a)"},
    // A qualified zero maximum leaves room for successors outside the filler;
    // a union leaves room through its other branch.
    {"max_cardinality_zero", check_max_cardinality_zero,
     "ClassAssertion(ObjectMaxCardinality(0 :p) :a) ObjectPropertyAssertion(:p :a :b)",
     "ClassAssertion(ObjectMaxCardinality(0 :p :C) :a) ClassAssertion(ObjectUnionOf(ObjectMaxCardinality(0 :p) :D) :a) "
     "ObjectPropertyAssertion(:p :a :b)"},
    // Without a unique name assumption two names may be one successor.
    {"max_cardinality_exceeded", check_max_cardinality_exceeded,
     "ClassAssertion(ObjectMaxCardinality(1 :p) :a) ObjectPropertyAssertion(:p :a :b) "
     "ObjectPropertyAssertion(:p :a :c) DifferentIndividuals(:b :c)",
     "ClassAssertion(ObjectMaxCardinality(1 :p) :a) ObjectPropertyAssertion(:p :a :b) "
     "ObjectPropertyAssertion(:p :a :c)"},
    {"positive_negative_property",
     [](const core::CoreOntology& o) { return check_positive_negative_property(o.axiom_store(), o.dl_store()); },
     "NegativeObjectPropertyAssertion(:p :a :b) ObjectPropertyAssertion(:p :a :b)",
     "NegativeObjectPropertyAssertion(:p :a :c) ObjectPropertyAssertion(:p :a :b)"},
    // Equal lexical forms of different datatypes are different values.
    {"positive_negative_data", check_positive_negative_data,
     "NegativeDataPropertyAssertion(:d :a \"5\"^^xsd:integer) DataPropertyAssertion(:d :a \"5\"^^xsd:integer)",
     "NegativeDataPropertyAssertion(:d :a \"5\"^^xsd:integer) DataPropertyAssertion(:d :a \"5\"^^xsd:string)"},
    {"property_self_disjoint",
     [](const core::CoreOntology& o) { return check_property_self_disjoint(o.axiom_store(), o.dl_store()); },
     "DisjointObjectProperties(:p :p) ObjectPropertyAssertion(:p :a :b)",
     "DisjointObjectProperties(:p :p) ObjectPropertyAssertion(:q :a :b)"},
    // Nobody has two p-successors; one link is fine.
    {"self_disjoint_restriction", check_self_disjoint_restriction,
     "DisjointClasses(ObjectMinCardinality(1 :p) ObjectMinCardinality(1 :p)) ObjectPropertyAssertion(:p :a :b)",
     "DisjointClasses(ObjectMinCardinality(2 :p) ObjectMinCardinality(2 :p)) ObjectPropertyAssertion(:p :a :b)"},
    {"complement_typing",
     [](const core::CoreOntology& o) { return check_complement_typing(o.axiom_store(), o.dl_store()); },
     "SubClassOf(:A ObjectComplementOf(:B)) ClassAssertion(:A :a) ClassAssertion(:B :a)",
     "SubClassOf(:A ObjectComplementOf(:B)) ClassAssertion(:A :a) ClassAssertion(:B :b)"},
    // Being the object of p gives no p-successor.
    {"complement_existential_property", check_complement_existential,
     "EquivalentClasses(:C ObjectSomeValuesFrom(:p owl:Thing)) ClassAssertion(ObjectComplementOf(:C) :a) "
     "ObjectPropertyAssertion(:p :a :b)",
     "EquivalentClasses(:C ObjectSomeValuesFrom(:p owl:Thing)) ClassAssertion(ObjectComplementOf(:C) :a) "
     "ObjectPropertyAssertion(:p :b :a)"},
    {"complement_existential_property", check_complement_existential,
     "EquivalentClasses(:C ObjectSomeValuesFrom(:q owl:Thing)) InverseObjectProperties(:p :q) "
     "ClassAssertion(ObjectComplementOf(:C) :a) ObjectPropertyAssertion(:p :b :a)",
     "EquivalentClasses(:C ObjectSomeValuesFrom(:p :F)) ClassAssertion(ObjectComplementOf(:C) :a) "
     "ObjectPropertyAssertion(:p :a :b)"},
    // Minimum and maximum of one individual on one property.
    {"min_vs_individual_max_card", check_min_vs_individual_max,
     "SubClassOf(:A ObjectMinCardinality(2 :p)) ClassAssertion(:A :a) ClassAssertion(ObjectMaxCardinality(1 :p) :a)",
     "SubClassOf(:A ObjectMinCardinality(2 :p)) ClassAssertion(:A :a) ClassAssertion(ObjectMaxCardinality(1 :p) :b) "
     "ClassAssertion(ObjectMaxCardinality(1 :q) :a)"},
    // Bounds of different classes are not combined.
    {"tbox_data_cardinality_clash", check_tbox_data_cardinality,
     "EquivalentClasses(:A ObjectIntersectionOf(ObjectMinCardinality(3 :p) ObjectMaxCardinality(2 :p))) "
     "ClassAssertion(:A :a)",
     "EquivalentClasses(:A ObjectMinCardinality(3 :p)) EquivalentClasses(:B ObjectMaxCardinality(2 :p)) "
     "ClassAssertion(:A :a) ClassAssertion(:B :b)"},
    {"functional_different_individuals",
     [](const core::CoreOntology& o) { return check_functional_different(o.axiom_store(), o.dl_store()); },
     "FunctionalObjectProperty(:p) ObjectPropertyAssertion(:p :a :b) ObjectPropertyAssertion(:p :a :c) "
     "DifferentIndividuals(:b :c :d)",
     "FunctionalObjectProperty(:p) ObjectPropertyAssertion(:p :a :b) ObjectPropertyAssertion(:p :a :c) "
     "DifferentIndividuals(:b :d)"},
    // Every choice of one class per union meets a disjoint pair; drop one
    // disjointness and a choice remains.
    {"union_csp", union_csp,
     "SubClassOf(:A ObjectUnionOf(:B1 :B2)) SubClassOf(:A ObjectUnionOf(:C1 :C2)) ClassAssertion(:A :a) "
     "DisjointClasses(:B1 :C1) DisjointClasses(:B1 :C2) DisjointClasses(:B2 :C1) DisjointClasses(:B2 :C2)",
     "SubClassOf(:A ObjectUnionOf(:B1 :B2)) SubClassOf(:A ObjectUnionOf(:C1 :C2)) ClassAssertion(:A :a) "
     "DisjointClasses(:B1 :C1) DisjointClasses(:B1 :C2) DisjointClasses(:B2 :C1)"},
    {"union_csp", union_csp,
     "ClassAssertion(ObjectOneOf(:b :c) :a) ClassAssertion(ObjectOneOf(:d :e) :a) DifferentIndividuals(:b :c :d :e)",
     "ClassAssertion(ObjectOneOf(:b :c) :a) ClassAssertion(ObjectOneOf(:d :e) :a) DifferentIndividuals(:b :d :e)"},
};

// The detectors are called directly here, so a clash that another step would also find cannot hide
// one that misses its own case.
TEST(Detectors, RejectTheInconsistentCaseAndPassTheTwin) {
  for (const DetectorCase& c : kCases) {
    SCOPED_TRACE(c.step);
    EXPECT_TRUE(c.check(load_ofn(c.inconsistent))) << c.inconsistent;
    EXPECT_FALSE(c.check(load_ofn(c.consistent_twin))) << c.consistent_twin;
  }
}

TEST(Detectors, CascadeRejectsAtTheNamedStepWithItsTraceLine) {
  testing::ScopedEnv trace("KAVRENDIL_CONSISTENCY_TRACE", "");
  for (const DetectorCase& c : kCases) {
    SCOPED_TRACE(c.step);
    // Loading comes before the capture starts, so nothing the loader prints can end up in the text
    // compared below.
    const core::CoreOntology o = load_ofn(c.inconsistent);
    ::testing::internal::CaptureStderr();
    auto outcome = is_consistent(o);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
    EXPECT_EQ(*outcome, kReject);
    // The union search reports its verdict in a different form from the other steps, so its line
    // is spelled out.
    const std::string expected = std::string(c.step) == "union_csp"
                                     ? "is_consistent: union_csp => false\n"
                                     : fmt::format("is_consistent: reject at {}\n", c.step);
    // The data-value pass runs before the assertion detectors and may see
    // the same clash first.
    if (err != "is_consistent: reject at datatype\n" || std::string(c.step) != "positive_negative_data") {
      // The comparison covers the whole captured text, so one extra trace line fails it. A
      // data-value case rejected at its own step is still compared; only its rejection at the
      // datatype step is let through.
      EXPECT_EQ(err, expected);
    }
  }
}

// Any outcome other than kReject passes, so this test guards against false rejections and does not
// demand a positive proof of consistency.
TEST(Detectors, CascadeNeverRejectsAConsistentTwin) {
  for (const DetectorCase& c : kCases) {
    SCOPED_TRACE(c.step);
    auto outcome = is_consistent(load_ofn(c.consistent_twin));
    ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
    EXPECT_NE(*outcome, kReject) << c.consistent_twin;
  }
}

// Cases a literal reading rejects although they have models.
TEST(Detectors, ConsistentOntologiesTheLiteralRulesWouldReject) {
  // In the first text b has to be the same individual as a, which nothing forbids. In the second
  // no p link is asserted, so a and b simply have no p-successor. In the third b and c become one
  // individual, as no axiom makes them different.
  const char* cases[] = {
      // A one-element domain.
      "EquivalentClasses(owl:Thing ObjectOneOf(:a)) Declaration(NamedIndividual(:b))",
      // Membership in "exactly 0" is no clash without a successor.
      "ClassAssertion(ObjectExactCardinality(0 :p) :a) EquivalentClasses(:Z ObjectMaxCardinality(0 :p)) "
      "ClassAssertion(:Z :b)",
      // Two successors may be one individual.
      "FunctionalObjectProperty(:p) ObjectPropertyAssertion(:p :a :b) ObjectPropertyAssertion(:p :a :c)",
  };
  for (const char* text : cases) {
    auto outcome = is_consistent(load_ofn(text));
    ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
    EXPECT_NE(*outcome, kReject) << text;
  }
}

// The single class assertion has a model, so the rejection can come only from the flag set by
// hand.
TEST(Detectors, TrivialAboxFlagRejectsFirst) {
  core::CoreOntology o = load_ofn("ClassAssertion(:A :a)");
  // This is a copy that keeps the other recorded fields, or a default when none are recorded.
  // Changing it does not touch the ontology until set_parse_meta stores it back.
  core::ParseMeta meta = o.parse_meta().value_or(core::ParseMeta{});
  meta.abox_inconsistent = true;
  core::set_parse_meta(o, meta);
  EXPECT_TRUE(check_trivial_abox_inconsistent(o));
  EXPECT_EQ(is_consistent(o), DlResult<ConsistencyOutcome>(kReject));
}

TEST(Detectors, ReachableSetFollowsCyclesOnce) {
  IdSetMap m{{1, {2}}, {2, {3}}, {3, {1}}};
  // The start belongs to its own reachable set, and the edge from 3 back to 1 must not make the
  // walk run for ever.
  EXPECT_EQ(reachable_set(m, 1), (IdSet{1, 2, 3}));
  // An id without an entry in the map still reaches itself, so the result is {9} and not empty.
  EXPECT_EQ(reachable_set(m, 9), (IdSet{9}));
}

TEST(UnionCsp, SearchDecidesAndPropagates) {
  // A conflict is unordered, so the smaller id goes into the high 32 bits and the larger into the
  // low ones: k(3, 1) and k(1, 3) both give 4294967299. The widening to 64 bits must come before
  // the shift, as shifting a 32-bit value by 32 is undefined.
  auto k = [](std::uint32_t a, std::uint32_t b) { return (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b); };
  // Value 1 excludes both 3 and 4, and 2 excludes 3, so the second list forces 2 together with 4.
  // Adding the pair (2, 4) below removes that last choice.
  PairSet conflicts{k(1, 3), k(1, 4), k(2, 3)};
  EXPECT_EQ(solve_union_csp({{1, 2}, {3, 4}}, conflicts), TriState::Consistent);  // 2 and 4
  conflicts.insert(k(2, 4));
  EXPECT_EQ(solve_union_csp({{1, 2}, {3, 4}}, conflicts), TriState::Inconsistent);
  // A value equal in two lists never conflicts with itself.
  EXPECT_EQ(solve_union_csp({{1}, {1}}, PairSet{k(1, 1)}), TriState::Consistent);
}

// Every choice tried one by one, for small problems.
TriState brute_force(const std::vector<std::vector<std::uint32_t>>& lists, const PairSet& conflicts) {
  // The packing must match the one used to fill the conflict set; with another order of ids the
  // lookups would miss and every problem would seem solvable.
  auto k = [](std::uint32_t a, std::uint32_t b) { return (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b); };
  // Holds the index of the current pick in each list, starting with the first value everywhere.
  // With no lists at all the loops below find no clash and the answer is Consistent.
  std::vector<std::size_t> at(lists.size(), 0);
  // An empty list offers nothing to pick, so no full choice exists. This has to be settled before
  // the loop, which reads an element of each list straight away.
  if (std::ranges::any_of(lists, [](const auto& l) { return l.empty(); })) return TriState::Inconsistent;
  while (true) {
    bool ok = true;
    for (std::size_t i = 0; i < lists.size() && ok; ++i)
      for (std::size_t j = i + 1; j < lists.size() && ok; ++j) {
        const std::uint32_t a = lists[i][at[i]], b = lists[j][at[j]];
        // Picking one value in two lists is allowed even when the set holds that value paired with
        // itself, the same rule the solver is tested for above.
        ok = a == b || !conflicts.contains(k(a, b));
      }
    if (ok) return TriState::Consistent;
    // The picks advance like an odometer whose first list turns fastest. For two lists of two
    // values the indices run (0,0), (1,0), (0,1), (1,1); then both wrap to 0 and i reaches 2,
    // which means every choice has been tried.
    std::size_t i = 0;
    while (i < lists.size() && ++at[i] == lists[i].size()) at[i++] = 0;
    if (i == lists.size()) return TriState::Inconsistent;
  }
}

TEST(UnionCsp, SearchAgreesWithTryingEveryChoice) {
  auto k = [](std::uint32_t a, std::uint32_t b) { return (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b); };
  // The fixed seed makes each run build the same 400 problems, so the round number in a failure
  // message is enough to find the problem again.
  std::uint64_t seed = 99;
  auto next = [&] {
    // The unsigned product wraps modulo 2^64, which is well defined and part of how this generator
    // works.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // Only the top 31 bits are used, because the low bits of a generator with a power-of-two
    // modulus repeat after short periods, which would show in the small remainders taken below.
    return static_cast<std::uint32_t>(seed >> 33);
  };
  int inconsistent = 0;
  for (int round = 0; round < 400; ++round) {
    const std::uint32_t values = 2 + next() % 8;
    // One to six lists of one to three entries keep the exhaustive check small, at most 3^6 = 729
    // choices. Entries may repeat within a list, and no list is empty.
    std::vector<std::vector<std::uint32_t>> lists(1 + next() % 6);
    for (auto& l : lists)
      for (std::uint32_t m = 1 + next() % 3; m-- > 0;) l.push_back(next() % values);
    PairSet conflicts;
    // With 9 values the count lies between 0 and 40. Pairs may repeat or join a value with itself,
    // so the set can be smaller. The two draws may be evaluated in either order, but k is
    // symmetric and gives the same key both ways.
    for (std::uint32_t m = next() % (values * values / 2 + 1); m-- > 0;) conflicts.insert(k(next() % values, next() % values));
    const TriState want = brute_force(lists, conflicts);
    // The comparison adds 0 or 1 to the count.
    inconsistent += want == TriState::Inconsistent;
    ASSERT_EQ(solve_union_csp(lists, conflicts), want) << "round " << round;
  }
  // Agreement would mean little if almost every problem were solvable, so the generator must also
  // have produced more than 20 inconsistent ones.
  EXPECT_GT(inconsistent, 20);
}

TEST(UnionCsp, ManyIndependentListsAndACancelledSearch) {
  auto k = [](std::uint32_t a, std::uint32_t b) { return (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b); };
  // 3,000 pairs of values that exclude each other, one list per pair: any
  // one of each works; the same with every value also excluding a value
  // that a last list must take is no choice at all.
  std::vector<std::vector<std::uint32_t>> lists;
  PairSet conflicts;
  // List i holds 2i and 2i+1, so list 2 is {4, 5}. The conflict joins two values of one list,
  // which are never picked together and therefore rule nothing out. There are 2^3000 combinations,
  // so a solver that listed them would not finish.
  for (std::uint32_t i = 0; i < 3000; ++i) {
    lists.push_back({2 * i, 2 * i + 1});
    conflicts.insert(k(2 * i, 2 * i + 1));
  }
  EXPECT_EQ(solve_union_csp(lists, conflicts), TriState::Consistent);
  // The value must lie outside 0 to 5999, or it would coincide with an entry of the earlier lists
  // and not conflict with itself there.
  constexpr std::uint32_t kLast = 1'000'000;
  for (std::uint32_t v = 0; v < 6000; ++v) conflicts.insert(k(v, kLast));
  // A list with one value forces that value, and the conflicts just added then leave nothing to
  // pick in any of the 3000 other lists.
  lists.push_back({kLast});
  EXPECT_EQ(solve_union_csp(lists, conflicts), TriState::Inconsistent);
  // A cancelled run proves nothing.
  core::CancelToken token;
  // The token is cancelled before the search begins, so the result does not depend on timing. The
  // same lists gave Inconsistent above, so Undecided can come only from the cancellation.
  token.cancel();
  // The solver takes no token argument; it sees the cancellation through this scope, which must
  // therefore stay alive during the call.
  core::ScopedCancel scope(token);
  EXPECT_EQ(solve_union_csp(lists, conflicts), TriState::Undecided);
}

}  // namespace
}  // namespace kavrendil::dl
