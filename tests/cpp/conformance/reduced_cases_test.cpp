// Small hand-checked ontologies, most of them reductions of wrong answers the
// conformance run or its probes found, asked through the loader and the front
// door with the profile El. As in the W3C run, an answer must be right or an
// honest refusal (an error, an incomplete verdict); known wrong answers carry
// their reason in `known_wrong` until the owner fixes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "core/session.hpp"
#include "facade/facade.hpp"
#include "parser/load.hpp"

namespace kavrendil::conformance {
namespace {

namespace fs = std::filesystem;
using facade::EntailmentRequest;

// The text opens `Ontology(` and leaves it open, so it is only a valid document once the test has
// added a case's axioms and the closing bracket. It declares each name the table uses, so a case
// that brings in a new class, property or individual needs its declaration added here. The owl and
// xsd prefixes serve cases that write owl:Nothing, owl:Thing or xsd:integer.
constexpr std::string_view kPrefixes =
    "Prefix(:=<http://example.org/>)\n"
    "Prefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
    "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\n"
    "Ontology(<http://example.org/o>\n"
    " Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:C)) Declaration(Class(:D))\n"
    " Declaration(Class(:X))\n"
    " Declaration(ObjectProperty(:r)) Declaration(ObjectProperty(:s))\n"
    " Declaration(ObjectProperty(:p)) Declaration(ObjectProperty(:q))\n"
    " Declaration(DataProperty(:fp))\n"
    " Declaration(NamedIndividual(:a)) Declaration(NamedIndividual(:b)) Declaration(NamedIndividual(:c))\n";

std::string ex(std::string_view local) { return fmt::format("http://example.org/{}", local); }

// The subclass comes first: sub("A", "D") asks whether A is below D.
EntailmentRequest sub(std::string_view a, std::string_view b) {
  return {EntailmentRequest::SubClassOf{ex(a), ex(b)}};
}
// The individual comes first here, whereas the axiom text puts the class first: member("a", "C")
// asks for what a document writes as ClassAssertion(:C :a).
EntailmentRequest member(std::string_view individual, std::string_view cls) {
  return {EntailmentRequest::ClassAssertion{ex(individual), ex(cls)}};
}

// One row of the table. The name becomes part of both a file name and a test name, so it must be
// unique and hold only characters that GoogleTest accepts there. The views do not own their text,
// which works because the rows are built from string literals.
struct ReducedCase {
  std::string_view name;
  std::string_view axioms;
  // Consistency question when `request` is empty.
  std::optional<EntailmentRequest> request;
  // Read as a consistency verdict or as an entailment depending on `request`. A refusal is
  // accepted whichever value stands here.
  bool expected = true;           // consistent / entailed
  // A non-empty reason turns off the failing check for this case under both profiles.
  std::string_view known_wrong;   // why the answer is wrong today; empty when it must be acceptable
  // The default lets rows stop after `known_wrong`.
  std::string_view known_crash = {};  // why asking would end the process today; the case is skipped
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReducedCase. It makes failure messages show the case name instead of a dump of the struct's
// bytes.
void PrintTo(const ReducedCase& c, std::ostream* os) { *os << c.name; }

// Each row gives name, axioms, question, expected answer and reason. Some expectations follow
// without a direct chain of axioms. In BottomFiller, B is empty, so nothing can have an
// r-successor in B, so A is empty too and lies below X, which no axiom mentions. In
// RangeIsNotFillerSubsumption, the range only says that r-successors are in B; it does not put the
// class A below B, so the answer is false. The negative rows matter as much as the positive ones,
// since they catch rules that derive too much.
const ReducedCase kCases[] = {
    // Consistency: DL-store axioms must not vanish from the consistency check
    // because one told axiom filled the load report (WebOnt-miscellaneous-203).
    {"FunctionalDataPropertyTwoValues",
     "ClassAssertion(:C :a) FunctionalDataProperty(:fp)"
     " DataPropertyAssertion(:fp :a \"1\"^^xsd:integer) DataPropertyAssertion(:fp :a \"2\"^^xsd:integer)",
     std::nullopt, false, ""},
    {"FunctionalDataPropertyTwoValuesNoTold",
     "FunctionalDataProperty(:fp)"
     " DataPropertyAssertion(:fp :a \"1\"^^xsd:integer) DataPropertyAssertion(:fp :a \"2\"^^xsd:integer)",
     std::nullopt, false, ""},
    {"DisjointPropertiesShared",
     "ClassAssertion(:C :a) DisjointObjectProperties(:p :q)"
     " ObjectPropertyAssertion(:p :a :b) ObjectPropertyAssertion(:q :a :b)",
     std::nullopt, false, ""},
    {"BottomThroughSuccessor",
     "SubClassOf(ObjectSomeValuesFrom(:r :B) owl:Nothing) ObjectPropertyAssertion(:r :a :b) ClassAssertion(:B :b)",
     std::nullopt, false, ""},
    {"DisjointTypes", "DisjointClasses(:B :C) ClassAssertion(:A :a) SubClassOf(:A :B) SubClassOf(:A :C)",
     std::nullopt, false, ""},
    {"BottomPropertyAsserted", "ObjectPropertyAssertion(owl:bottomObjectProperty :a :b)", std::nullopt, false, ""},
    {"BelowBottomPropertyAsserted",
     "SubObjectPropertyOf(:r owl:bottomObjectProperty) ObjectPropertyAssertion(:r :a :b)", std::nullopt, false, ""},
    {"ReflexiveWithRange", "ReflexiveObjectProperty(:r) ObjectPropertyRange(:r :A)", sub("D", "A"), true, ""},
    {"ReflexiveWithDomain", "ReflexiveObjectProperty(:r) ObjectPropertyDomain(:r :B)", sub("A", "B"), true, ""},
    {"UnsatisfiableClassWithoutInstances", "SubClassOf(:A owl:Nothing) ClassAssertion(:B :a)", std::nullopt, true,
     ""},

    // Subsumption.
    {"ThingBelowNamedClass", "SubClassOf(owl:Thing :C)", sub("A", "C"), true,
     ""},
    {"ThingBelowExistential",
     "SubClassOf(owl:Thing ObjectSomeValuesFrom(:r :B)) SubClassOf(ObjectSomeValuesFrom(:r :B) :D)",
     sub("A", "D"), true, ""},
    {"BottomFiller", "SubClassOf(:A ObjectSomeValuesFrom(:r :B)) SubClassOf(:B owl:Nothing)", sub("A", "X"), true,
     ""},
    {"RangeMeetsFiller",
     "ObjectPropertyRange(:r :B) SubClassOf(:A ObjectSomeValuesFrom(:r :C))"
     " SubClassOf(ObjectSomeValuesFrom(:r ObjectIntersectionOf(:B :C)) :D)",
     sub("A", "D"), true, ""},
    {"RangeIsNotFillerSubsumption", "ObjectPropertyRange(:r :B) SubClassOf(:C ObjectSomeValuesFrom(:r :A))",
     sub("A", "B"), false, ""},
    {"TransitiveTwoSteps",
     "TransitiveObjectProperty(:r) SubClassOf(:A ObjectSomeValuesFrom(:r :B))"
     " SubClassOf(:B ObjectSomeValuesFrom(:r :C)) SubClassOf(ObjectSomeValuesFrom(:r :C) :D)",
     sub("A", "D"), true, ""},
    {"DomainThroughSubProperty",
     "SubClassOf(:A ObjectSomeValuesFrom(:r :B)) ObjectPropertyDomain(:s :C) SubObjectPropertyOf(:r :s)",
     sub("A", "C"), true, ""},
    {"DefinedClass",
     "EquivalentClasses(:A ObjectIntersectionOf(:B ObjectSomeValuesFrom(:r :C))) SubClassOf(:X :B)"
     " SubClassOf(:X ObjectSomeValuesFrom(:r :D)) SubClassOf(:D :C)",
     sub("X", "A"), true, ""},
    {"DefinedClassNotReversed", "EquivalentClasses(:A ObjectIntersectionOf(:B ObjectSomeValuesFrom(:r :C)))",
     sub("B", "A"), false, ""},

    // An inconsistent ontology entails every axiom.
    {"InconsistentEntailsAnySubsumption", "DisjointClasses(:B :C) ClassAssertion(:B :a) ClassAssertion(:C :a)",
     sub("A", "D"), true, ""},
    {"InconsistentEntailsAnyMembership", "DisjointClasses(:B :C) ClassAssertion(:B :a) ClassAssertion(:C :a)",
     member("b", "A"), true, ""},

    // Instances.
    {"MemberThroughDomain", "ObjectPropertyDomain(:r :D) ObjectPropertyAssertion(:r :a :b)", member("a", "D"), true,
     ""},
    {"MemberThroughRange", "ObjectPropertyRange(:r :D) ObjectPropertyAssertion(:r :a :b)", member("b", "D"), true,
     ""},
    {"MemberThroughExistential",
     "SubClassOf(ObjectSomeValuesFrom(:r :B) :C) ObjectPropertyAssertion(:r :a :b) ClassAssertion(:B :b)",
     member("a", "C"), true, ""},
    {"MemberOfConjunction",
     "EquivalentClasses(:A ObjectIntersectionOf(:B :C)) ClassAssertion(:B :a) ClassAssertion(:C :a)",
     member("a", "A"), true, ""},
    {"MemberOfClassEquivalentToThing", "SubClassOf(owl:Thing :C) ClassAssertion(:B :a)", member("a", "C"), true,
     ""},
    {"MemberThroughSameIndividual", "SameIndividual(:a :b) ClassAssertion(:C :a)", member("b", "C"), true, ""},
    // Beyond EL: the gate must refuse, or the answer be right.
    {"UnionHiddenFromGate",
     "SubClassOf(:X :A) SubClassOf(:A ObjectUnionOf(:B :C)) SubClassOf(:B :D) SubClassOf(:C :D)", sub("A", "D"), true,
     ""},
    {"AllValuesHiddenFromGate",
     "SubClassOf(:A ObjectSomeValuesFrom(:r :B)) SubClassOf(:A ObjectAllValuesFrom(:r :C))"
     " SubClassOf(ObjectSomeValuesFrom(:r ObjectIntersectionOf(:B :C)) :D)",
     sub("A", "D"), true, ""},
    {"UnionBesideNamedSubclasses", "SubClassOf(:A ObjectUnionOf(:B :C)) SubClassOf(:B :D) SubClassOf(:C :D)",
     sub("A", "D"), true, ""},
    {"UnionAloneRefused", "SubClassOf(:A ObjectUnionOf(:B :C)) SubClassOf(ObjectUnionOf(:B :C) :D)", sub("A", "D"),
     true, ""},
    {"MemberThroughSubPropertyExistential",
     "SubObjectPropertyOf(:r :s) SubClassOf(ObjectSomeValuesFrom(:s :B) :C) ObjectPropertyAssertion(:r :a :b)"
     " ClassAssertion(:B :b)",
     member("a", "C"), true, ""},
    {"MemberThroughTransitiveAssertions",
     "TransitiveObjectProperty(:r) SubClassOf(ObjectSomeValuesFrom(:r :B) :C) ObjectPropertyAssertion(:r :a :b)"
     " ObjectPropertyAssertion(:r :b :c) ClassAssertion(:B :c)",
     member("a", "C"), true, ""},
    {"MemberThroughSameSuccessor",
     "SameIndividual(:b :c) SubClassOf(ObjectSomeValuesFrom(:r :B) :C) ObjectPropertyAssertion(:r :a :b)"
     " ClassAssertion(:B :c)",
     member("a", "C"), true, ""},
    {"MemberThroughSuperPropertyDomain",
     "ObjectPropertyDomain(:s :D) SubObjectPropertyOf(:r :s) ObjectPropertyAssertion(:r :a :b)", member("a", "D"), true,
     ""},
    {"NoMemberFromRangeOnSubject", "ObjectPropertyRange(:r :D) ObjectPropertyAssertion(:r :a :b)", member("a", "D"),
     false, ""},
    {"NoMemberFromDomainOnObject", "ObjectPropertyDomain(:r :D) ObjectPropertyAssertion(:r :a :b)", member("b", "D"),
     false, ""},
    {"NoMemberAgainstTheEdge",
     "SubClassOf(ObjectSomeValuesFrom(:r :B) :C) ObjectPropertyAssertion(:r :a :b) ClassAssertion(:B :a)",
     member("b", "C"), false, ""},
    {"NoMemberThroughOtherProperty",
     "SubClassOf(ObjectSomeValuesFrom(:r :B) :C) ObjectPropertyAssertion(:s :a :b) ClassAssertion(:B :b)",
     member("a", "C"), false, ""},
    {"NoMemberWithoutReason", "ObjectPropertyAssertion(:r :a :b) ClassAssertion(:B :b)", member("a", "B"), false,
     ""},
};

// Holds no state of its own. It gives each row a separate test, so a failing row does not hide the
// rows after it.
class ReducedCases : public testing::TestWithParam<ReducedCase> {};

// Writes the case out as a document, loads it once, then asks the same question under two profiles
// and compares each definite answer with the expected one.
TEST_P(ReducedCases, AnswerIsRightOrHonestlyRefused) {
  const ReducedCase& c = GetParam();
  // The skip returns from the test body here, before the file is written or the loader is called.
  if (!c.known_crash.empty()) GTEST_SKIP() << "known crash: " << c.known_crash;
  // The process id and the case name keep test processes that run side by side from overwriting
  // each other's input. Process 4120 and case DisjointTypes give
  // kavrendil_reduced_4120_DisjointTypes.ofn.
  const fs::path path = fs::path(testing::TempDir()) / fmt::format("kavrendil_reduced_{}_{}.ofn", ::getpid(), c.name);
  {
    // The inner block closes the stream, which flushes the text to disk before the loader opens
    // the file.
    std::ofstream out(path);
    // The bracket at the end closes the `Ontology(` begun in kPrefixes.
    out << kPrefixes << " " << c.axioms << "\n)\n";
  }
  auto ontology = parser::load_ontology(path.string());
  // Removal comes before the assertion, because a failed assertion leaves the test at once and the
  // file would stay behind.
  fs::remove(path);
  // A load error fails the test; only an error met while asking the question counts as a refusal.
  ASSERT_TRUE(ontology.has_value()) << ontology.error().display();

  // Gathered over both profiles, because the notice after the loop is due only when neither of
  // them answered wrongly.
  bool any_wrong = false;
  for (core::Profile profile : {core::Profile::El, core::Profile::Auto}) {
    core::ReasonerConfig config;
    config.profile = profile;
    // The session gets a clone, so the loaded ontology remains available for the next profile.
    auto session = core::new_reasoning_session(config, core::clone_core_ontology(*ontology));
    ASSERT_TRUE(session.has_value());

    std::optional<bool> answer;  // none: honestly refused
    std::string shown;
    if (!c.request) {
      auto outcome = facade::facade_consistency(*session);
      // An incomplete verdict leaves `answer` empty whatever `consistent` says, so it is judged as
      // a refusal and not as a claim.
      if (outcome && outcome->complete) answer = outcome->consistent;
      shown = !outcome ? outcome.error().display() : outcome->complete ? "" : "incomplete verdict";
    } else {
      // Entailment has no incomplete state here: a value is a definite yes or no, and an error is
      // the refusal.
      auto entailed = facade::facade_entails(*session, *c.request);
      if (entailed) answer = *entailed;
      else shown = entailed.error().display();
    }
    const std::string profile_text(core::profile_name(profile));
    // The profile name is the key, so the test report keeps the outcome of each profile, including
    // the reason for a refusal.
    RecordProperty(profile_text, answer ? (*answer ? "yes" : "no") : "refused: " + shown);
    // Without an answer this is false, so a refusal passes. With `expected` true, an answer of
    // false is wrong and an empty one is not.
    const bool wrong = answer.has_value() && *answer != c.expected;
    any_wrong = any_wrong || wrong;
    if (c.known_wrong.empty()) {
      // The streamed `*answer` is evaluated only when the check fails, and `wrong` can be true
      // only if there is an answer, so the dereference is valid. A failure does not end the loop,
      // so the other profile is still asked.
      EXPECT_FALSE(wrong) << c.name << " (" << profile_text << "): answered " << *answer << ", expected "
                          << c.expected;
    }
  }
  // The test still passes in this case. The printed line tells the maintainer that the reason can
  // be taken out of the table, which turns the failing check back on.
  if (!c.known_wrong.empty() && !any_wrong) {
    // The views are copied into strings because printf needs a terminating null, which a
    // string_view does not promise.
    std::printf("%s: listed as wrong (%s) but now acceptable\n", std::string(c.name).c_str(),
                std::string(c.known_wrong).c_str());
  }
}

// The last argument names tests after their row instead of a running index, as in
// El/ReducedCases.AnswerIsRightOrHonestlyRefused/DisjointTypes. The prefix El is just a label; the
// Auto profile runs in the same test.
INSTANTIATE_TEST_SUITE_P(El, ReducedCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReducedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavrendil::conformance
