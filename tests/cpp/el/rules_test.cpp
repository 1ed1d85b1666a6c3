// Completion rules: seeding, the classic rule names and premises, the range
// rule (fixed: the range applies to the successor, never to the filler), and
// traces.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "el/el.hpp"
#include "fixture.hpp"

namespace kavrendil {
namespace {

using el::ElFact;
using el::ElTrace;
using testing::Onto;

// Recording is switched on after the index is built and before saturation, so the result holds
// derived facts only; told axioms enter as seeds and leave no trace. Taking the traces consumes
// the index, and the caller owns the returned vector.
std::vector<ElTrace> traces_of(Onto& t) {
  auto index = el::build_el_index(t.o);
  index.set_record_traces(true);
  el::saturate_el(index);
  return el::take_traces(std::move(index));
}

// Returns the first match as a pointer into the caller's vector, so the vector must outlive it. A
// null result means only that no rule recorded the fact: it may be told, or it may not follow at
// all. Tests that need to tell these apart also call entails.
const ElTrace* find_conclusion(const std::vector<ElTrace>& traces, const ElFact& f) {
  for (const auto& tr : traces)
    if (tr.conclusion == f) return &tr;
  return nullptr;
}

// Builds and saturates a new index on every call, so the answer reflects the ontology as it stands
// at that moment, including axioms removed or added since the last call.
bool entails(Onto& t, const std::string& a, const std::string& b) {
  auto index = el::build_el_index(t.o);
  el::saturate_el(index);
  return index.entails_subsumption(t.id(a), t.id(b));
}

TEST(ElRules, EmptyOntologyDerivesNothing) {
  Onto t;
  t.cls("A");
  auto index = el::build_el_index(t.o);
  index.set_record_traces(true);
  el::saturate_el(index);
  EXPECT_TRUE(index.traces().empty());
  // The pipeline is run with traces requested as well, so its empty trace list is a result of the
  // ontology and not of recording being off.
  auto result = el::run_el_pipeline(t.o, true).value();
  EXPECT_TRUE(result.taxonomy.subsumptions.empty());
  EXPECT_TRUE(result.taxonomy.equivalences.empty());
  EXPECT_TRUE(result.taxonomy.unsatisfiable.empty());
  EXPECT_TRUE(result.traces.empty());
}

// A below A and p below p hold trivially; they must neither start a derivation nor show up in the
// taxonomy as a pair.
TEST(ElRules, SelfAxiomsAddNothing) {
  Onto t;
  t.sub("A", "A");
  t.subprop("p", "p");
  auto traces = traces_of(t);
  EXPECT_TRUE(traces.empty());
  EXPECT_TRUE(el::run_el_pipeline(t.o, false)->taxonomy.subsumptions.empty());
}

TEST(ElRules, TransitivityTracedAsSubTransForward) {
  Onto t;
  t.sub("A", "B");
  t.sub("B", "C");
  auto traces = traces_of(t);
  // Of the three subsumptions that hold, A below B and B below C are seeds, which leaves A below C
  // as the single derived one.
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].rule, "sub_trans_forward");
  EXPECT_EQ(traces[0].conclusion, ElFact::subsumption(t.id("A"), t.id("C")));
  // Vectors compare in order, so this also fixes the premise order: the lower step first, then the
  // upper one.
  std::vector<ElFact> premises{ElFact::subsumption(t.id("A"), t.id("B")), ElFact::subsumption(t.id("B"), t.id("C"))};
  EXPECT_EQ(traces[0].premises, premises);
}

TEST(ElRules, ToldSubsumptionAlsoDerivableGetsNoTrace) {
  Onto t;
  t.sub("A", "B");
  t.sub("B", "C");
  t.sub("A", "C");
  // A below C is already present as a seed when the transitivity rule reaches it, and a rule
  // records a trace only for a fact that is new.
  EXPECT_EQ(find_conclusion(traces_of(t), ElFact::subsumption(t.id("A"), t.id("C"))), nullptr);
}

TEST(ElRules, EquivalenceSeedsNoSelfPairs) {
  Onto t;
  t.equiv({"A", "B", "C"});
  auto traces = traces_of(t);
  // Going from A to B and back would conclude A below A; the empty list shows that such self pairs
  // are not recorded.
  EXPECT_TRUE(traces.empty());
  auto tax = el::run_el_pipeline(t.o, false)->taxonomy;
  ASSERT_EQ(tax.equivalences.size(), 1u);
  EXPECT_EQ(tax.equivalences[0].size(), 3u);
  // Members of one group are reported through the equivalence alone and are not repeated as
  // subsumption pairs.
  EXPECT_TRUE(tax.subsumptions.empty());
}

TEST(ElRules, RemovedAndInferredAxiomsContributeNothing) {
  Onto t;
  auto id = t.sub("A", "B");
  ASSERT_TRUE(core::remove_axiom(t.o, id).has_value());
  // An inferred axiom sits in the ontology beside the asserted ones, but the index builder must
  // not seed from it; otherwise B below C would be entailed here.
  ASSERT_TRUE(core::add_inferred_axiom(t.o, core::CoreAxiom::SubClassOf{t.id("B"), t.cls("C")}).has_value());
  EXPECT_FALSE(entails(t, "A", "B"));
  EXPECT_FALSE(entails(t, "B", "C"));
}

TEST(ElRules, DomainGivesSubsumptionOfTheSubject) {
  Onto t;
  t.ex("X", "r", "F");
  // The id is kept because the trace names the domain axiom itself as a premise, not a fact about
  // r and D.
  const core::AxiomId axiom = t.domain("r", "D");
  auto traces = traces_of(t);
  const ElTrace* tr = find_conclusion(traces, ElFact::subsumption(t.id("X"), t.id("D")));
  ASSERT_NE(tr, nullptr);
  EXPECT_EQ(tr->rule, "property_domain");
  // The link and the domain's axiom.
  std::vector<ElFact> premises{ElFact::existential(t.id("X"), t.id("r"), t.id("F")), ElFact::axiom(axiom)};
  EXPECT_EQ(tr->premises, premises);
}

// With X below "some r . F" and range D, the r-successor of X is in D, which gives X below "some r
// . D". F elements that no r link reaches need not be in D, so F below D would be unsound.
TEST(ElRules, RangeConcludesExistentialNotFillerSubsumption) {
  Onto t;
  t.ex("X", "r", "F");
  const core::AxiomId axiom = t.range("r", "D");
  auto traces = traces_of(t);
  const ElTrace* tr = find_conclusion(traces, ElFact::existential(t.id("X"), t.id("r"), t.id("D")));
  ASSERT_NE(tr, nullptr);
  EXPECT_EQ(tr->rule, "property_range");
  std::vector<ElFact> premises{ElFact::existential(t.id("X"), t.id("r"), t.id("F")), ElFact::axiom(axiom)};
  EXPECT_EQ(tr->premises, premises);
  // Neither the filler nor the subject is placed under the range.
  EXPECT_EQ(find_conclusion(traces, ElFact::subsumption(t.id("F"), t.id("D"))), nullptr);
  // A missing trace would also fit a told fact, so the two non-subsumptions are checked again on
  // the saturated index.
  EXPECT_FALSE(entails(t, "F", "D"));
  EXPECT_FALSE(entails(t, "X", "D"));
}

// Two rules in sequence: the link over r is first lifted to s, and the domain of s then applies to
// the lifted link.
TEST(ElRules, SubPropertyCarriesExistentialUpToTheDomain) {
  Onto t;
  t.ex("X", "r", "F");
  t.subprop("r", "s");
  t.domain("s", "D");
  auto traces = traces_of(t);
  const ElTrace* up = find_conclusion(traces, ElFact::existential(t.id("X"), t.id("s"), t.id("F")));
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->rule, "ex_sub_prop");
  const ElTrace* dom = find_conclusion(traces, ElFact::subsumption(t.id("X"), t.id("D")));
  ASSERT_NE(dom, nullptr);
  EXPECT_EQ(dom->rule, "property_domain");
}

// With r below s, an s link says nothing about r, so the domain of r must not reach X.
TEST(ElRules, ExistentialIsNotCarriedDownToASubProperty) {
  Onto t;
  t.ex("X", "s", "F");
  t.subprop("r", "s");
  t.domain("r", "D");
  auto traces = traces_of(t);
  EXPECT_EQ(find_conclusion(traces, ElFact::existential(t.id("X"), t.id("r"), t.id("F"))), nullptr);
  EXPECT_FALSE(entails(t, "X", "D"));
}

TEST(ElRules, FillerSubsumptionTracedAsExFillerSub) {
  Onto t;
  t.ex("X", "r", "F");
  t.sub("F", "G");
  auto traces = traces_of(t);
  const ElTrace* tr = find_conclusion(traces, ElFact::existential(t.id("X"), t.id("r"), t.id("G")));
  ASSERT_NE(tr, nullptr);
  EXPECT_EQ(tr->rule, "ex_filler_sub");
  std::vector<ElFact> premises{ElFact::existential(t.id("X"), t.id("r"), t.id("F")),
                               ElFact::subsumption(t.id("F"), t.id("G"))};
  EXPECT_EQ(tr->premises, premises);
}

TEST(ElRules, PropertyHierarchyClosureTraced) {
  Onto t;
  t.subprop("p", "q");
  t.subprop("q", "s");
  t.ex("X", "p", "F");
  auto traces = traces_of(t);
  const ElTrace* tr = find_conclusion(traces, ElFact::sub_property(t.id("p"), t.id("s")));
  ASSERT_NE(tr, nullptr);
  EXPECT_EQ(tr->rule, "sub_prop_trans_forward");
  std::vector<ElFact> premises{ElFact::sub_property(t.id("p"), t.id("q")), ElFact::sub_property(t.id("q"), t.id("s"))};
  EXPECT_EQ(tr->premises, premises);
}

TEST(ElRules, NoTracesUnlessRequested) {
  Onto t;
  t.sub("A", "B");
  t.sub("B", "C");
  t.ex("A", "r", "C");
  t.domain("r", "D");
  auto index = el::build_el_index(t.o);
  el::saturate_el(index);
  EXPECT_TRUE(index.traces().empty());
  // D is reached through the link and the domain of r, so leaving recording off drops the traces
  // but not the derivations.
  EXPECT_TRUE(index.entails_subsumption(t.id("A"), t.id("D")));
}

// An intersection is recognised only below all of its operands, however
// many.
class ElWideIntersection : public ::testing::TestWithParam<int> {};

// A is defined as the intersection of B0 to B(n-1). For n = 2, "All" lies below B0 and B1,
// "NoFirst" below B1 only and "NoLast" below B0 only, so just the first may be recognised as A.
TEST_P(ElWideIntersection, NeedsEveryOperand) {
  const int n = GetParam();
  auto b = [](int i) {
    std::string name = "B";
    name += std::to_string(i);
    return name;
  };
  Onto t;
  std::vector<core::CeId> ops;
  for (int i = 0; i < n; ++i) ops.push_back(t.c(b(i)));
  t.dl_equiv({t.c("A"), t.conj(ops)});
  for (int i = 0; i < n; ++i) {
    t.sub("All", b(i));
    if (i != 0) t.sub("NoFirst", b(i));
    if (i != n - 1) t.sub("NoLast", b(i));
  }
  // Reached through a link's target too, where the operands come in one
  // by one.
  t.sub("Via", "NoLast");
  // Via inherits every operand but the last from NoLast. The last, B(n-1), follows only once its
  // link to Mid matches the left-side existential, so the intersection has to be completed by
  // operands that arrive through different rules.
  t.ex("Via", "r", "Mid");
  t.gci(t.some("r", t.c("Mid")), t.c(b(n - 1)));
  auto index = el::build_el_index(t.o);
  el::saturate_el(index);
  EXPECT_TRUE(index.entails_subsumption(t.id("All"), t.id("A")));
  EXPECT_FALSE(index.entails_subsumption(t.id("NoFirst"), t.id("A")));
  EXPECT_FALSE(index.entails_subsumption(t.id("NoLast"), t.id("A")));
  EXPECT_TRUE(index.entails_subsumption(t.id("Via"), t.id("A")));
}

INSTANTIATE_TEST_SUITE_P(Operands, ElWideIntersection, ::testing::Values(2, 7, 8, 12));

TEST(ElRules, AddedRulesAreNamed) {
  Onto t;
  t.dl_equiv({t.c("A"), t.conj({t.c("B"), t.some("r", t.c("C"))})});
  t.sub("X", "B");
  t.ex("X", "r", "C");
  // Sets up the clash: Y is below X and so below A once X is recognised, and it is also told to be
  // below Z, which is disjoint from A.
  t.disjoint({"A", "Z"});
  t.sub("Y", "X");
  t.sub("Y", "Z");
  auto traces = traces_of(t);
  // X is recognised as the intersection (an expression concept), which the
  // definition places under A.
  auto a = find_conclusion(traces, ElFact::subsumption(t.id("X"), t.id("A")));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->rule, "sub_trans_forward");
  ASSERT_EQ(a->premises.size(), 2u);
  // The intersection has no name to look up, so its concept id is read from the upper side of the
  // first premise, X below the intersection. The size check above makes this access valid.
  std::uint32_t conj = a->premises[0].b;
  EXPECT_TRUE(el::is_expression_concept(conj));
  auto intro = find_conclusion(traces, ElFact::subsumption(t.id("X"), conj));
  ASSERT_NE(intro, nullptr);
  EXPECT_EQ(intro->rule, "conj_intro");
  bool clash = std::any_of(traces.begin(), traces.end(), [](const ElTrace& tr) { return tr.rule == "disjoint_clash"; });
  EXPECT_TRUE(clash);
  bool ex_left = std::any_of(traces.begin(), traces.end(), [](const ElTrace& tr) { return tr.rule == "ex_left"; });
  EXPECT_TRUE(ex_left);
}

TEST(ElRules, MalformedSelfContainingExpressionsAreSkipped) {
  Onto t;
  auto& store = core::dl_store_mut(t.o);
  // Only a hand-filled store can hold these: an intersection holding itself,
  // and an operand id past the arena.
  auto self = static_cast<core::CeId>(store.expressions.size());
  store.expressions.push_back(core::ClassExpr::And{{self}});
  auto dangling = static_cast<core::CeId>(store.expressions.size());
  // After this push the arena holds dangling + 1 entries, so an operand id of dangling + 100 lies
  // well past its end.
  store.expressions.push_back(core::ClassExpr::And{{dangling + 100}});
  t.gci(t.c("A"), self);
  t.gci(dangling, t.c("B"));
  t.sub("A", "C");
  // The census has to cope with the same malformed entries, and it still reports the intersection
  // construct.
  auto census = profile::construct_census(t.o);
  EXPECT_TRUE(census.contains(core::OwlConstruct::ObjectIntersectionOf));
  auto result = el::classify_el_traced(t.o, true);
  ASSERT_TRUE(result.has_value());
  // Only A below C survives; the two axioms that use a malformed expression contribute no pair.
  EXPECT_EQ(result->taxonomy.subsumptions.size(), 1u);
}

// A class is unsatisfiable when it falls below two different members of the group. One has a
// single member above it, Two has M3 and M31, and Deep inherits both from Two.
TEST(ElRules, LargeDisjointnessGroup) {
  Onto t;
  std::vector<std::string> members;
  for (int i = 0; i < 40; ++i) members.push_back("M" + std::to_string(i));
  t.disjoint(members);
  t.sub("One", "M7");
  t.sub("Two", "M3");
  t.sub("Two", "M31");
  t.sub("Deep", "Two");
  t.sub("Self", "M5");
  t.sub("Self", "Other");
  t.equiv({"Other", "M5"});  // equal to a member, not a second one
  auto index = el::build_el_index(t.o);
  el::saturate_el(index);
  auto nothing = el::kBottomConcept;
  EXPECT_FALSE(index.entails_subsumption(t.id("One"), nothing));
  EXPECT_TRUE(index.entails_subsumption(t.id("Two"), nothing));
  EXPECT_TRUE(index.entails_subsumption(t.id("Deep"), nothing));
  EXPECT_FALSE(index.entails_subsumption(t.id("Self"), nothing));
}

}  // namespace
}  // namespace kavrendil
