// The pipeline answers exactly what the tableau alone answers: hand-checked
// non-entailments that structural shortcuts would get wrong, and random small
// ALCHI ontologies (with role hierarchies, inverses, transitivity and chains)
// compared class pair by class pair; the consistency cascade against the
// tableau's knowledge-base check on random small ABoxes, and that check
// (definitions unfolded) against absorbed definitions. For a longer run:
// KAVRENDIL_DL_FUZZ_SEEDS (how many), KAVRENDIL_DL_FUZZ_FIRST (first seed),
// KAVRENDIL_DL_FUZZ_PROGRESS (each ABox case on standard error).
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <absl/container/flat_hash_set.h>
#include <gtest/gtest.h>

#include "core/entity.hpp"
#include "core/taxonomy.hpp"
#include "dl/classify.hpp"
#include "dl/consistency.hpp"
#include "dl/settings.hpp"
#include "fixture.hpp"
#include "tableau/tableau.hpp"

namespace kavrendil::dl {
namespace {

using core::EntityId;
using testing::id_of;
using testing::load_ofn;

// sub ⊑ sup in a taxonomy: an unsatisfiable sub, a sup equivalent to
// owl:Thing (every class is below it without a pair saying so), or a path
// through the pairs and the equivalence groups.
bool entails(const core::CoreOntology& o, const core::Taxonomy& t, EntityId sub, EntityId sup) {
  if (std::ranges::find(t.unsatisfiable, sub) != t.unsatisfiable.end()) return true;
  if (auto thing = core::find_entity(o, tableau::kOwlThingIri); thing && core::is_subclass(t, *thing, sup)) return true;
  return core::is_subclass(t, sub, sup);
}

struct Case {
  const char* name;
  const char* axioms;
  const char* sub;
  const char* sup;
  bool entailed;
};

// Each case is settled by hand; the non-entailed ones by a model:
// - exists-forall: Δ={x}, C={x}, D={}, r=s={}: ∃r.C is empty, so the axiom
//   holds, and x is a C outside D.
// - chain: Δ={x,y}, A={x}, D={y}, r={(x,y)}, t=u={}: the chain r∘t is empty,
//   E=∃u.D is empty, and x is an A outside E.
// - negated filler: Δ={c,d}, C={c}, D=B={d}, r={(c,d)}, A={}: ∃r.¬B is empty.
// - inverse universal on the wrong side: Δ={x,y}, A={x,y}, B={y},
//   r={(x,y),(y,y)}: every r-successor is in B, x is not.
// - inverse existential, universal back along r⁻: Δ={x,z}, A={x}, C={z},
//   B={}, r={(x,x),(z,x)}: z has no r-predecessor, so C ⊑ ∀r⁻.B holds.
// - without inverse functionality: Δ={x,z}, A={x}, C={z}, r={(x,x),(z,x)}:
//   x's r-predecessor z is in C, x is not.
const Case kCases[] = {
    {"exists_forall_same_role", "SubClassOf(ObjectSomeValuesFrom(:r :C) ObjectAllValuesFrom(:r :D)) Declaration(Class(:C))",
     "C", "D", false},
    {"exists_forall_sub_role",
     "SubObjectPropertyOf(:s :r) SubClassOf(ObjectSomeValuesFrom(:r :C) ObjectAllValuesFrom(:s :D)) "
     "Declaration(Class(:C))",
     "C", "D", false},
    {"exists_forall_super_role",
     "SubObjectPropertyOf(:r :s) SubClassOf(ObjectSomeValuesFrom(:r :C) ObjectAllValuesFrom(:s :D)) "
     "Declaration(Class(:C))",
     "C", "D", false},
    {"exists_forall_inverse",
     "SubClassOf(ObjectSomeValuesFrom(ObjectInverseOf(:r) :C) ObjectAllValuesFrom(ObjectInverseOf(:r) :D)) "
     "Declaration(Class(:C))",
     "C", "D", false},
    // With an r-predecessor for every C the filler does follow: that
    // predecessor is in ∃r.C, hence in ∀r.D, so every C is a D.
    {"exists_forall_with_predecessor",
     "SubClassOf(ObjectSomeValuesFrom(:r :C) ObjectAllValuesFrom(:r :D)) "
     "SubClassOf(:C ObjectSomeValuesFrom(ObjectInverseOf(:r) owl:Thing))",
     "C", "D", true},
    {"chain_first_link_only",
     "SubClassOf(:A ObjectSomeValuesFrom(:r :D)) SubObjectPropertyOf(ObjectPropertyChain(:r :t) :u) "
     "EquivalentClasses(:E ObjectSomeValuesFrom(:u :D)) SubClassOf(:A ObjectUnionOf(:F :G))",
     "A", "E", false},
    {"chain_both_links",
     "SubClassOf(:A ObjectSomeValuesFrom(:r :B)) SubClassOf(:B ObjectSomeValuesFrom(:t :D)) "
     "SubObjectPropertyOf(ObjectPropertyChain(:r :t) :u) EquivalentClasses(:E ObjectSomeValuesFrom(:u :D)) "
     "SubClassOf(:A ObjectUnionOf(:F :G))",
     "A", "E", true},
    {"one_link_inclusion",
     "SubClassOf(:A ObjectSomeValuesFrom(:r :D)) SubObjectPropertyOf(:r :u) "
     "EquivalentClasses(:E ObjectSomeValuesFrom(:u :D)) SubClassOf(:A ObjectUnionOf(:F :G))",
     "A", "E", true},
    // ∃r.¬B ⊑ A: every C has an r-successor in D, outside B when D and B
    // are disjoint.
    {"negated_filler_entailed",
     "SubClassOf(ObjectSomeValuesFrom(:r ObjectComplementOf(:B)) :A) SubClassOf(:C ObjectSomeValuesFrom(:r :D)) "
     "DisjointClasses(:D :B)",
     "C", "A", true},
    {"negated_filler_not_entailed",
     "SubClassOf(ObjectSomeValuesFrom(:r ObjectComplementOf(:B)) :A) SubClassOf(:C ObjectSomeValuesFrom(:r :D))",
     "C", "A", false},
    // Cycles through inverse properties (worlds stand for later ones with
    // the same label): an A's r-successor is an A, whose ∀r⁻.B reaches back.
    {"inverse_universal_reaches_the_parent",
     "SubClassOf(:A ObjectSomeValuesFrom(:r :A)) SubClassOf(:A ObjectAllValuesFrom(ObjectInverseOf(:r) :B))",
     "A", "B", true},
    {"inverse_universal_wrong_side",
     "SubClassOf(:A ObjectSomeValuesFrom(:r :A)) SubClassOf(:A ObjectAllValuesFrom(:r :B))",
     "A", "B", false},
    {"inverse_existential_brings_b_back",
     "SubClassOf(:A ObjectSomeValuesFrom(:r :A)) SubClassOf(:A ObjectSomeValuesFrom(ObjectInverseOf(:r) :C)) "
     "SubClassOf(:C ObjectAllValuesFrom(:r :B))",
     "A", "B", true},
    {"inverse_existential_universal_backwards",
     "SubClassOf(:A ObjectSomeValuesFrom(:r :A)) SubClassOf(:A ObjectSomeValuesFrom(ObjectInverseOf(:r) :C)) "
     "SubClassOf(:C ObjectAllValuesFrom(ObjectInverseOf(:r) :B))",
     "A", "B", false},
    // With one r-predecessor at most, an A's successor (an A) has its
    // C-predecessor in the A itself.
    {"inverse_functional_predecessor_is_the_parent",
     "SubClassOf(:A ObjectSomeValuesFrom(:r :A)) SubClassOf(:A ObjectSomeValuesFrom(ObjectInverseOf(:r) :C)) "
     "InverseFunctionalObjectProperty(:r)",
     "A", "C", true},
    {"predecessor_elsewhere_without_inverse_functionality",
     "SubClassOf(:A ObjectSomeValuesFrom(:r :A)) SubClassOf(:A ObjectSomeValuesFrom(ObjectInverseOf(:r) :C))",
     "A", "C", false},
    {"transitive_chain_needs_the_link",
     "SubClassOf(:A ObjectSomeValuesFrom(:p :D)) TransitiveObjectProperty(:p) "
     "EquivalentClasses(:E ObjectSomeValuesFrom(:p ObjectSomeValuesFrom(:p :D))) SubClassOf(:A ObjectUnionOf(:F :G))",
     "A", "E", false},
};

TEST(Soundness, HandCheckedCasesOnEveryRoute) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const core::CoreOntology o = load_ofn(c.axioms);
    auto t = classify_dl(DlClassifyOptions{}, o);
    ASSERT_TRUE(t.has_value()) << t.error().display();
    EXPECT_EQ(entails(o, *t, id_of(o, c.sub), id_of(o, c.sup)), c.entailed);
    EXPECT_EQ(core::is_subclass(*t, id_of(o, c.sub), id_of(o, c.sup)), c.entailed);
  }
}

TEST(Soundness, AnUnsatisfiableClassKeepsNoSaturationParents) {
  // A is below two disjoint classes: it is unsatisfiable and listed as
  // such, not placed under B and C as a satisfiable class would be.
  const core::CoreOntology o =
      load_ofn("SubClassOf(:A :B) SubClassOf(:A :C) DisjointClasses(:B :C) SubClassOf(:D ObjectUnionOf(:B :C))");
  auto t = classify_dl(DlClassifyOptions{}, o);
  ASSERT_TRUE(t.has_value()) << t.error().display();
  const EntityId a = id_of(o, "A");
  EXPECT_NE(std::ranges::find(t->unsatisfiable, a), t->unsatisfiable.end());
  for (const auto& [sub, sup] : t->subsumptions) EXPECT_NE(sub, a);
}

// Number restrictions: every subsumption the tableau proves from them, and
// none of the near misses a counting shortcut would take (same fillers
// counted twice, a bound raised past what disjoint fillers force, a maximum
// above two, a universal on another property, exact counts of overlapping or
// non-exhaustive fillers, a definition with a conjunct nothing entails).
// Each row settled by hand; the letter names the counting argument.
const Case kCardinalityCases[] = {
    {"A1",
     "EquivalentClasses(:A ObjectIntersectionOf(ObjectMinCardinality(2 :r1 :B) ObjectMinCardinality(3 :r2 :C))) SubObjectPropertyOf(:r1 :s) SubObjectPropertyOf(:r2 :s) DisjointClasses(:B :C) EquivalentClasses(:E ObjectMinCardinality(5 :s))",
     "A", "E", true},
    {"A2",
     "EquivalentClasses(:A ObjectIntersectionOf(ObjectMinCardinality(2 :r1 :B) ObjectMinCardinality(3 :r2 :C))) SubObjectPropertyOf(:r1 :s) SubObjectPropertyOf(:r2 :s) DisjointClasses(:B :C) EquivalentClasses(:E ObjectIntersectionOf(ObjectMinCardinality(5 :s) :X))",
     "A", "E", false},
    {"A3",
     "EquivalentClasses(:A ObjectIntersectionOf(ObjectMinCardinality(2 :r1 :B) ObjectMinCardinality(3 :r2 :B))) SubObjectPropertyOf(:r1 :s) SubObjectPropertyOf(:r2 :s) EquivalentClasses(:E ObjectMinCardinality(5 :s))",
     "A", "E", false},
    {"B1",
     "EquivalentClasses(:A ObjectIntersectionOf(ObjectMinCardinality(1 :r) ObjectSomeValuesFrom(:r :B) ObjectSomeValuesFrom(:r :C))) DisjointClasses(:B :C) EquivalentClasses(:E ObjectMinCardinality(2 :r))",
     "A", "E", true},
    {"B2",
     "EquivalentClasses(:A ObjectIntersectionOf(ObjectMinCardinality(3 :r) ObjectSomeValuesFrom(:r :B) ObjectSomeValuesFrom(:r :C))) DisjointClasses(:B :C) EquivalentClasses(:E ObjectMinCardinality(4 :r))",
     "A", "E", false},
    {"C1",
     "EquivalentClasses(:A ObjectIntersectionOf(ObjectMaxCardinality(2 :r) ObjectSomeValuesFrom(:r :B) ObjectSomeValuesFrom(:r :C))) DisjointClasses(:B :C) EquivalentClasses(:D ObjectIntersectionOf(ObjectMaxCardinality(1 :r :B) ObjectMaxCardinality(1 :r :C)))",
     "A", "D", true},
    {"C2",
     "EquivalentClasses(:A ObjectIntersectionOf(ObjectMaxCardinality(3 :r) ObjectSomeValuesFrom(:r :B) ObjectSomeValuesFrom(:r :C))) DisjointClasses(:B :C) EquivalentClasses(:D ObjectIntersectionOf(ObjectMaxCardinality(1 :r :B) ObjectMaxCardinality(1 :r :C)))",
     "A", "D", false},
    {"D1",
     "EquivalentClasses(:A ObjectIntersectionOf(ObjectMinCardinality(3 :p) ObjectMaxCardinality(1 :p :O1) ObjectAllValuesFrom(:p :G))) SubClassOf(:G ObjectUnionOf(:O1 :O2)) EquivalentClasses(:E ObjectMinCardinality(2 :p :O2))",
     "A", "E", true},
    {"D2",
     "EquivalentClasses(:A ObjectIntersectionOf(ObjectMinCardinality(3 :p) ObjectMaxCardinality(1 :p :O1) ObjectAllValuesFrom(:q :G))) SubClassOf(:G ObjectUnionOf(:O1 :O2)) EquivalentClasses(:E ObjectMinCardinality(2 :p :O2))",
     "A", "E", false},
    {"E1",
     "SubClassOf(:A ObjectIntersectionOf(ObjectExactCardinality(1 :r ObjectIntersectionOf(:B :X)) ObjectExactCardinality(2 :r ObjectIntersectionOf(:B :Y)))) EquivalentClasses(:E ObjectExactCardinality(3 :r :B))",
     "A", "E", false},
    {"E2",
     "SubClassOf(:A ObjectIntersectionOf(ObjectExactCardinality(1 :r ObjectIntersectionOf(:B :X)) ObjectExactCardinality(2 :r ObjectIntersectionOf(:B :Y)))) DisjointClasses(:X :Y) EquivalentClasses(:E ObjectExactCardinality(3 :r :B))",
     "A", "E", false},
    {"E3",
     "SubClassOf(:A ObjectIntersectionOf(ObjectExactCardinality(1 :r ObjectIntersectionOf(:B :X)) ObjectExactCardinality(2 :r ObjectIntersectionOf(:B :Y)))) DisjointClasses(:X :Y) EquivalentClasses(:E ObjectMinCardinality(3 :r :B))",
     "A", "E", true},
};

TEST(Soundness, CardinalitySubsumptionsComeFromTheTableau) {
  for (const Case& c : kCardinalityCases) {
    SCOPED_TRACE(c.name);
    const core::CoreOntology o = load_ofn(c.axioms);
    auto t = classify_dl(DlClassifyOptions{}, o);
    EXPECT_TRUE(last_classify_route().tableau);
    // A right taxonomy, or the tableau's honest refusal; never a guess.
    if (!t) {
      EXPECT_TRUE(t.error().resource_limit_message().has_value()) << t.error().display();
      continue;
    }
    EXPECT_EQ(entails(o, *t, id_of(o, c.sub), id_of(o, c.sup)), c.entailed);
  }
}

// Counting over a property that others compose into is not OWL 2 DL, and
// the tableau counts only the edges it built. With r1 transitive (or above
// the chain r1∘r1) the first ontology is inconsistent: i0 is not i2, so it
// is a C0 with two r1-successors, which are i2's as well, putting i2 in
// C0 = ¬{i2}; the edges alone look consistent. A model found is therefore
// no answer (incomplete), while a clash found still is. Without
// transitivity it is consistent (i2's only r1-successor is i0, a C2; every
// other element has two r1-successors among the others) and answered.
TEST(Soundness, CountingOverANonSimplePropertyAnswersOnlyFromAClash) {
  constexpr const char* kCore =
      "SubClassOf(:C2 :C0) EquivalentClasses(:C0 ObjectMinCardinality(2 :r1 ObjectAllValuesFrom(:r0 :C3))) "
      "SubClassOf(ObjectSomeValuesFrom(:r1 ObjectComplementOf(:C2)) :C0) ObjectPropertyAssertion(:r1 :i2 :i0) "
      "EquivalentClasses(:C0 ObjectComplementOf(ObjectOneOf(:i2))) ";
  enum class Verdict { Consistent, Inconsistent, Withheld };
  struct Row {
    std::string axioms;
    Verdict verdict;
  };
  const Row rows[] = {
      {std::string(kCore) + "TransitiveObjectProperty(:r1)", Verdict::Withheld},
      {std::string(kCore) + "SubObjectPropertyOf(ObjectPropertyChain(:r1 :r1) :r1)", Verdict::Withheld},
      {std::string(kCore) + "TransitiveObjectProperty(:r2) SubObjectPropertyOf(:r2 :r1)", Verdict::Withheld},
      {std::string(kCore), Verdict::Consistent},
      {"FunctionalObjectProperty(:p) TransitiveObjectProperty(:p) ClassAssertion(ObjectSomeValuesFrom(:p :A) :a)",
       Verdict::Withheld},
      {"IrreflexiveObjectProperty(:p) TransitiveObjectProperty(:p) ClassAssertion(ObjectSomeValuesFrom(:p :A) :a)",
       Verdict::Withheld},
      {"DisjointObjectProperties(:p :q) TransitiveObjectProperty(:p) ObjectPropertyAssertion(:q :a :b)",
       Verdict::Withheld},
      {"SubClassOf(:A ObjectHasSelf(:p)) TransitiveObjectProperty(:p) ClassAssertion(:A :a)", Verdict::Withheld},
      // Reflexivity needs no simple property: answered.
      {"ReflexiveObjectProperty(:p) TransitiveObjectProperty(:p) ClassAssertion(ObjectSomeValuesFrom(:p :A) :a)",
       Verdict::Consistent},
      // A clash found needs no model: two p-successors of a functional p.
      {"FunctionalObjectProperty(:p) TransitiveObjectProperty(:p) ObjectPropertyAssertion(:p :a :b) "
       "ObjectPropertyAssertion(:p :a :c) DifferentIndividuals(:b :c)",
       Verdict::Inconsistent},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.axioms);
    const core::CoreOntology o = load_ofn(row.axioms);
    auto r = tableau::kb_consistent_unseeded(o);
    auto outcome = is_consistent(o);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
    switch (row.verdict) {
      case Verdict::Withheld:
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(tableau::withheld_for_non_simple(tableau::last_refusal_reason())) << tableau::last_refusal_reason();
        EXPECT_FALSE(outcome->complete);
        break;
      case Verdict::Consistent:
      case Verdict::Inconsistent: {
        const bool consistent = row.verdict == Verdict::Consistent;
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(*r, consistent);
        EXPECT_EQ(*outcome, (ConsistencyOutcome{consistent, true}));
        break;
      }
    }
  }
}

// With a non-simple count present a subsumption proven by refutation stands
// and an unsatisfiable class is still found; a non-subsumption, a
// satisfiable class and the classification (which rests on models) are
// withheld.
TEST(Soundness, CountingOverANonSimplePropertyKeepsRefutations) {
  const core::CoreOntology o = load_ofn(
      "TransitiveObjectProperty(:r) SubClassOf(:A ObjectIntersectionOf(:B ObjectMaxCardinality(1 :r))) "
      "SubClassOf(:B ObjectSomeValuesFrom(:r :C)) SubClassOf(:U ObjectIntersectionOf(:C ObjectComplementOf(:C)))");
  auto prepared = tableau::prepare_alc(o);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().display();
  const tableau::SaturationResult none;
  auto sub = tableau::subsumes_named(*prepared, id_of(o, "A"), id_of(o, "B"), none);
  ASSERT_TRUE(sub.has_value()) << sub.error().display();
  EXPECT_TRUE(*sub);
  auto unsat = tableau::sat_atomic_class(*prepared, id_of(o, "U"), none);
  ASSERT_TRUE(unsat.has_value()) << unsat.error().display();
  EXPECT_FALSE(*unsat);
  EXPECT_FALSE(tableau::subsumes_named(*prepared, id_of(o, "B"), id_of(o, "A"), none).has_value());
  EXPECT_TRUE(tableau::withheld_for_non_simple(tableau::last_refusal_reason()));
  EXPECT_FALSE(tableau::sat_atomic_class(*prepared, id_of(o, "A"), none).has_value());
  auto t = classify_dl(DlClassifyOptions{}, o);
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().kind(), DlError::Kind::Incomplete);
  EXPECT_TRUE(t.error().non_simple());
  EXPECT_EQ(t.error().text(), tableau::kNonSimpleCountReason);
}

// ---- random ALCHI ontologies ----------------------------------------------

struct Generator {
  std::mt19937 rng;
  int classes = 6;
  int roles = 3;

  explicit Generator(unsigned seed) : rng(seed) {}
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(int percent) { return pick(100) < percent; }

  std::string cls() { return fmt::format(":A{}", pick(classes)); }
  std::string role() {
    const std::string r = fmt::format(":r{}", pick(roles));
    return chance(20) ? fmt::format("ObjectInverseOf({})", r) : r;
  }
  std::string expr(int depth) {
    if (depth == 0 || chance(35)) return chance(10) ? "owl:Thing" : cls();
    switch (pick(6)) {
      case 0: return fmt::format("ObjectComplementOf({})", cls());
      case 1: return fmt::format("ObjectIntersectionOf({} {})", expr(depth - 1), expr(depth - 1));
      case 2: return fmt::format("ObjectUnionOf({} {})", expr(depth - 1), expr(depth - 1));
      case 3: return fmt::format("ObjectAllValuesFrom({} {})", role(), expr(depth - 1));
      default: return fmt::format("ObjectSomeValuesFrom({} {})", role(), expr(depth - 1));
    }
  }
  std::string axiom() {
    const int k = pick(100);
    if (k < 30) return fmt::format("SubClassOf({} {})", cls(), expr(2));
    if (k < 42) return fmt::format("SubClassOf({} {})", expr(2), expr(2));
    // Existential below universal: the shape the old filler rule misread.
    if (k < 52)
      return fmt::format("SubClassOf(ObjectSomeValuesFrom({} {}) ObjectAllValuesFrom({} {}))", role(), cls(), role(),
                         cls());
    if (k < 62) return fmt::format("EquivalentClasses({} {})", cls(), expr(2));
    if (k < 68) return fmt::format("DisjointClasses({} {})", cls(), cls());
    if (k < 80) return fmt::format("SubObjectPropertyOf({} {})", role(), role());
    if (k < 84) return fmt::format("InverseObjectProperties(:r{} :r{})", pick(roles), pick(roles));
    if (k < 88) return fmt::format("TransitiveObjectProperty(:r{})", pick(roles));
    if (k < 94)
      return fmt::format("SubObjectPropertyOf(ObjectPropertyChain(:r{} :r{}) :r{})", pick(roles), pick(roles),
                         pick(roles));
    return fmt::format("SubClassOf({} ObjectSomeValuesFrom({} {}))", cls(), role(), cls());
  }
  std::string individual() { return fmt::format(":a{}", pick(3)); }
  // Assertions and property characteristics, the material of the
  // consistency cascade's detectors.
  std::string assertion() {
    const int k = pick(100);
    if (k < 25) return fmt::format("ClassAssertion({} {})", expr(2), individual());
    if (k < 35) return fmt::format("ClassAssertion({} {})", cls(), individual());
    if (k < 55) return fmt::format("ObjectPropertyAssertion(:r{} {} {})", pick(roles), individual(), individual());
    if (k < 60) return fmt::format("NegativeObjectPropertyAssertion(:r{} {} {})", pick(roles), individual(), individual());
    if (k < 65) return fmt::format("DifferentIndividuals({} {})", individual(), individual());
    if (k < 68) return fmt::format("SameIndividual({} {})", individual(), individual());
    if (k < 72) return fmt::format("FunctionalObjectProperty(:r{})", pick(roles));
    if (k < 75) return fmt::format("IrreflexiveObjectProperty(:r{})", pick(roles));
    if (k < 78) return fmt::format("AsymmetricObjectProperty(:r{})", pick(roles));
    if (k < 81) return fmt::format("SymmetricObjectProperty(:r{})", pick(roles));
    if (k < 88)
      return fmt::format("ClassAssertion(Object{}Cardinality({} :r{}{}) {})", chance(50) ? "Max" : "Min", pick(3),
                         pick(roles), chance(50) ? "" : " " + cls(), individual());
    if (k < 92)
      return fmt::format("ClassAssertion(ObjectExactCardinality({} :r{}) {})", pick(2), pick(roles), individual());
    if (k < 95) return fmt::format("ClassAssertion(ObjectOneOf({} {}) {})", individual(), individual(), individual());
    if (k < 97)
      return fmt::format("ClassAssertion(ObjectSomeValuesFrom(owl:bottomObjectProperty {}) {})", cls(), individual());
    return fmt::format("EquivalentClasses({} ObjectSomeValuesFrom(:r{} owl:Thing))", cls(), pick(roles));
  }
  std::string abox_ontology() {
    std::string text;
    for (int i = 0; i < classes; ++i) text += fmt::format("Declaration(Class(:A{})) ", i);
    for (int i = 0; i < roles; ++i) text += fmt::format("Declaration(ObjectProperty(:r{})) ", i);
    for (int i = 0; i < 3; ++i) text += fmt::format("Declaration(NamedIndividual(:a{})) ", i);
    const int n = 2 + pick(4);
    for (int i = 0; i < n; ++i) text += axiom() + " ";
    const int m = 2 + pick(5);
    for (int i = 0; i < m; ++i) text += assertion() + " ";
    return text;
  }
  std::string ontology() {
    std::string text;
    for (int i = 0; i < classes; ++i) text += fmt::format("Declaration(Class(:A{})) ", i);
    for (int i = 0; i < roles; ++i) text += fmt::format("Declaration(ObjectProperty(:r{})) ", i);
    const int n = 3 + pick(7);
    for (int i = 0; i < n; ++i) text += axiom() + " ";
    return text;
  }
};

unsigned fuzz_seeds() {
  if (const char* v = std::getenv("KAVRENDIL_DL_FUZZ_SEEDS")) return static_cast<unsigned>(std::strtoul(v, nullptr, 10));
  return 150;
}

// KAVRENDIL_DL_FUZZ_FIRST: the first seed of a longer run (default 1).
unsigned first_seed() {
  if (const char* v = std::getenv("KAVRENDIL_DL_FUZZ_FIRST")) return static_cast<unsigned>(std::strtoul(v, nullptr, 10));
  return 1;
}

TEST(Soundness, PipelineAgreesWithTheTableauOnRandomOntologies) {
  const unsigned seeds = fuzz_seeds();
  unsigned compared = 0;
  for (unsigned seed = first_seed(); seed < first_seed() + seeds; ++seed) {
    Generator g(seed);
    const std::string text = g.ontology();
    auto loaded = testing::try_load_ofn(text);
    if (!loaded) continue;  // a combination the loader refuses (say, an irregular chain)
    const core::CoreOntology& o = *loaded;
    auto prepared = tableau::prepare_alc(o);
    if (!prepared) continue;
    auto reference = tableau::classify_worker(*prepared, {}, true, 1);
    auto pipeline = classify_dl(DlClassifyOptions{}, o);
    if (!reference || !pipeline) {
      // Both give up together or the pipeline answers what the tableau does.
      if (!reference) continue;
      ADD_FAILURE() << "seed " << seed << ": pipeline failed where the tableau answered: "
                    << pipeline.error().display() << "\n" << text;
      continue;
    }
    ++compared;
    for (int i = 0; i < g.classes; ++i) {
      for (int j = 0; j < g.classes; ++j) {
        if (i == j) continue;
        const EntityId a = id_of(o, fmt::format("A{}", i));
        const EntityId b = id_of(o, fmt::format("A{}", j));
        const bool want = entails(o, *reference, a, b);
        const bool got = entails(o, *pipeline, a, b);
        if (want != got) {
          ADD_FAILURE() << "seed " << seed << ": A" << i << " below A" << j << " pipeline " << got << " tableau "
                        << want << (last_classify_route().tableau ? " (tableau route)" : " (EL road)") << "\n"
                        << text;
        }
      }
    }
  }
  std::printf("compared %u of %u random ontologies\n", compared, seeds);
  EXPECT_GT(compared, seeds / 2);
}

TEST(Soundness, CascadeAgreesWithTheTableauOnRandomAboxes) {
  const unsigned seeds = fuzz_seeds();
  unsigned compared = 0, inconsistent = 0;
  for (unsigned seed = first_seed(); seed < first_seed() + seeds; ++seed) {
    Generator g(seed + 1000000);
    const std::string text = g.abox_ontology();
    if (std::getenv("KAVRENDIL_DL_FUZZ_PROGRESS")) std::fprintf(stderr, "seed %u %s\n", seed, text.c_str());
    auto loaded = testing::try_load_ofn(text);
    if (!loaded) continue;
    auto reference = tableau::kb_consistent_unseeded(*loaded);
    auto cascade = is_consistent(*loaded);
    if (!reference) continue;  // the tableau gave up: nothing to compare with
    ASSERT_TRUE(cascade.has_value()) << cascade.error().display() << "\n" << text;
    if (!cascade->complete) continue;  // an honest refusal
    ++compared;
    inconsistent += !*reference;
    EXPECT_EQ(cascade->consistent, *reference) << "seed " << seed << "\n" << text;
  }
  std::printf("compared %u of %u random ABoxes, %u inconsistent\n", compared, seeds, inconsistent);
  EXPECT_GT(compared, seeds / 2);
}

// The knowledge-base check unfolds definitions A ≡ D both ways; the
// satisfiability of owl:Thing runs on the compiled form that absorbs them
// as before, and holds exactly when the ABox is consistent.
TEST(Soundness, UnfoldedDefinitionsAgreeWithAbsorbedOnes) {
  const unsigned seeds = fuzz_seeds();
  unsigned compared = 0, inconsistent = 0;
  for (unsigned seed = first_seed(); seed < first_seed() + seeds; ++seed) {
    Generator g(seed + 2000000);
    std::string text = g.abox_ontology();
    for (int i = 0; i < 3; ++i) text += fmt::format(" EquivalentClasses({} {})", g.cls(), g.expr(2));
    auto loaded = testing::try_load_ofn(text);
    if (!loaded) continue;
    auto unfolded = tableau::kb_consistent_unseeded(*loaded);
    auto prepared = tableau::prepare_alc(*loaded);
    if (!unfolded || !prepared) continue;
    core::CoreOntology& copy = prepared->ontology;
    const core::CeId top = core::intern_class_expr(core::dl_store_mut(copy), core::ClassExpr::Top{});
    auto absorbed = tableau::sat_class_expr(*prepared, top, {});
    if (!absorbed) continue;  // the budget ran out on one side: nothing to compare
    ++compared;
    inconsistent += !*unfolded;
    EXPECT_EQ(*unfolded, *absorbed) << "seed " << seed << "\n" << text;
  }
  std::printf("compared %u of %u random ABoxes, %u inconsistent\n", compared, seeds, inconsistent);
  EXPECT_GT(compared, seeds / 2);
}

}  // namespace
}  // namespace kavrendil::dl
