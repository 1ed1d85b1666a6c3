// The data-value pass on small ontologies: each inconsistent case has a
// consistent twin that must not be rejected.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/entity.hpp"
#include "datatype/consistency.hpp"
#include "parser/load.hpp"

namespace kavrendil::datatype {
namespace {

// Wraps a case's axioms in a functional-syntax ontology whose prefixes and declarations already
// cover :a, :b, :dp, :dq, :dr, :A and :B, so a case lists only what it is about. A case that needs
// another named datatype, such as :adult, declares it in its own body. There is no rdf prefix
// here, which is why the XML literal cases spell out the full datatype IRI.
std::string document(const std::string& body) {
  // The adjacent literals join into one at compile time. The parenthesis opened by Ontology( is
  // closed only after the body, so a body must have balanced parentheses or the whole document
  // fails to load.
  return "Prefix(:=<http://example.org/>)\n"
         "Prefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
         "Prefix(rdfs:=<http://www.w3.org/2000/01/rdf-schema#>)\n"
         "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\n"
         "Ontology(<http://example.org/t>\n"
         "Declaration(NamedIndividual(:a)) Declaration(NamedIndividual(:b))\n"
         "Declaration(DataProperty(:dp)) Declaration(DataProperty(:dq)) Declaration(DataProperty(:dr))\n"
         "Declaration(Class(:A)) Declaration(Class(:B))\n" +
         body + "\n)\n";
}

// Takes a body through a real file and the parser, and keeps either the ontology or the error
// text. All the work happens in the constructor, which reports a failed load only through the
// accessors, so a caller must test ontology() before dereferencing it.
class Loaded {
 public:
  explicit Loaded(const std::string& body, bool lenient = false) {
    // The process id keeps test processes running at the same time apart, and the counter keeps
    // objects within one process apart: process 4711 would write kavrendil-datatype-4711-0.ofn,
    // then kavrendil-datatype-4711-1.ofn. The twin test needs this because it holds two of these
    // objects at once.
    path_ = (std::filesystem::temp_directory_path() /
             ("kavrendil-datatype-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".ofn"))
                .string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader opens it. A named stream would still be open on the next line,
    // possibly with the text sitting in its buffer.
    std::ofstream(path_) << document(body);
    auto o = lenient ? parser::load_ontology_lenient(path_) : parser::load_ontology(path_);
    // Success fills ontology_ and leaves error_ empty; failure leaves the optional empty and keeps
    // the message for the assertion output.
    if (o) ontology_ = std::move(*o);
    else error_ = o.error().display();
  }
  // The file lives as long as the object. A file that has already gone is no problem, as remove
  // then merely returns false.
  ~Loaded() { std::filesystem::remove(path_); }
  // Returns a reference to the member, so it must not outlive the object. The optional converts to
  // bool in ASSERT_TRUE, and the same call can then be dereferenced.
  const std::optional<core::CoreOntology>& ontology() const { return ontology_; }
  const std::string& error() const { return error_; }

 private:
  // Shared by strict and lenient loads alike. It is a plain int, so unique numbering relies on
  // objects being built on one thread.
  static inline int counter_ = 0;
  std::string path_;
  std::optional<core::CoreOntology> ontology_;
  std::string error_;
};

// One feature tested from both sides: without the consistent half, a pass that rejected everything
// would look correct, and without the other half so would one that accepted everything.
struct Twin {
  const char* name;
  // Must still load, since the test treats a parse failure as a broken case and not as a
  // rejection.
  const char* inconsistent;
  // May hold only because some choice of values works. In disjoint_properties_one_of, :dp can take
  // 1 or 2 and :dq can take 2 or 3, so the pass must not clash merely because 2 is common to both.
  // In empty_range_only_when_required, a minimum of 0, a universal restriction and a maximum of 1
  // all ask for no value, so the empty range does no harm.
  const char* consistent;
};

// Values are compared by what they denote, not by spelling or declared type. In functional_values,
// "1", "1.0" and "01" are one number under three datatypes, so a functional property accepts them
// together. In functional_datetime_instants, 10:00+05:00 is 05:00Z: paired with 06:00Z it makes
// two values, paired with 05:00Z just one. In range_beyond_64_bits, 9223372036854775808 is 2^63,
// one more than xsd:long can hold, so a reader that wrapped or clamped it would miss the clash.
const std::vector<Twin>& twins() {
  // Several entries depend on exact counts. The integers from 10 to 20 number 20 - 10 + 1 = 11, so
  // asking for 12 clashes and asking for 3 does not. A float range from 0.0 to 0.0 admits both 0.0
  // and -0.0, which compare equal yet count as two values, so 3 is too many and 2 fits. In
  // datetime_pinned_instant, 05:00+05:00 is 00:00Z, so both bounds are the same instant and leave
  // one value. The table is built on the first call and shared afterwards.
  static const std::vector<Twin> t = {
      {"functional_values",
       "FunctionalDataProperty(:dp) DataPropertyAssertion(:dp :a \"1\"^^xsd:int) DataPropertyAssertion(:dp :a \"2\"^^xsd:int)",
       "FunctionalDataProperty(:dp) DataPropertyAssertion(:dp :a \"1\"^^xsd:integer) "
       "DataPropertyAssertion(:dp :a \"1.0\"^^xsd:decimal) DataPropertyAssertion(:dp :a \"01\"^^xsd:byte)"},
      {"functional_string_vs_number",
       "FunctionalDataProperty(:dp) DataPropertyAssertion(:dp :a \"5\"^^xsd:integer) DataPropertyAssertion(:dp :a \"5\")",
       "FunctionalDataProperty(:dp) DataPropertyAssertion(:dp :a \"5\"^^xsd:integer) DataPropertyAssertion(:dp :b \"5\")"},
      {"functional_datetime_instants",
       "FunctionalDataProperty(:dp) DataPropertyAssertion(:dp :a \"2000-01-01T10:00:00+05:00\"^^xsd:dateTime) "
       "DataPropertyAssertion(:dp :a \"2000-01-01T06:00:00Z\"^^xsd:dateTime)",
       "FunctionalDataProperty(:dp) DataPropertyAssertion(:dp :a \"2000-01-01T10:00:00+05:00\"^^xsd:dateTime) "
       "DataPropertyAssertion(:dp :a \"2000-01-01T05:00:00Z\"^^xsd:dateTime)"},
      {"functional_through_subproperty",
       "SubDataPropertyOf(:dq :dp) FunctionalDataProperty(:dp) DataPropertyAssertion(:dq :a \"1\"^^xsd:integer) "
       "DataPropertyAssertion(:dp :a \"2\"^^xsd:integer)",
       "SubDataPropertyOf(:dq :dp) FunctionalDataProperty(:dp) DataPropertyAssertion(:dq :a \"1\"^^xsd:integer) "
       "DataPropertyAssertion(:dp :a \"1\"^^xsd:integer)"},
      // XML literals compare by canonical form: markup spelling aside, the
      // text (white space included) is part of the value.
      {"functional_xml_literals",
       "FunctionalDataProperty(:dp) "
       "DataPropertyAssertion(:dp :a \"<b>Good!</b>\"^^<http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral>) "
       "DataPropertyAssertion(:dp :a \"<b>Bad!</b>\"^^<http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral>)",
       "FunctionalDataProperty(:dp) "
       "DataPropertyAssertion(:dp :a \"<br x='1'  y=\\\"2\\\"/>\"^^<http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral>) "
       "DataPropertyAssertion(:dp :a \"<br y=\\\"2\\\" x=\\\"1\\\" ></br >\"^^<http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral>)"},
      {"negative_xml_literal",
       "NegativeDataPropertyAssertion(:dp :a \"<br/>\"^^<http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral>) "
       "DataPropertyAssertion(:dp :a \"<br></br>\"^^<http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral>)",
       "NegativeDataPropertyAssertion(:dp :a \"<b>a b</b>\"^^<http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral>) "
       "DataPropertyAssertion(:dp :a \"<b>a  b</b>\"^^<http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral>)"},
      {"range_datatype",
       "DataPropertyRange(:dp xsd:integer) DataPropertyAssertion(:dp :a \"abc\")",
       "DataPropertyRange(:dp xsd:integer) DataPropertyAssertion(:dp :a \"12\"^^xsd:byte)"},
      {"range_facet",
       "DataPropertyRange(:dp DatatypeRestriction(xsd:integer xsd:minInclusive \"18\"^^xsd:integer)) "
       "DataPropertyAssertion(:dp :a \"17\"^^xsd:integer)",
       "DataPropertyRange(:dp DatatypeRestriction(xsd:integer xsd:minInclusive \"18\"^^xsd:integer)) "
       "DataPropertyAssertion(:dp :a \"18\"^^xsd:integer)"},
      {"range_beyond_64_bits",
       "DataPropertyRange(:dp xsd:long) DataPropertyAssertion(:dp :a \"9223372036854775808\"^^xsd:integer)",
       "DataPropertyRange(:dp xsd:nonNegativeInteger) DataPropertyAssertion(:dp :a \"92233720368547758080000\"^^xsd:integer)"},
      {"range_pattern",
       "DataPropertyRange(:dp DatatypeRestriction(xsd:string xsd:pattern \"[A-Z]{2}[0-9]{4}\")) "
       "DataPropertyAssertion(:dp :a \"ab1234\")",
       "DataPropertyRange(:dp DatatypeRestriction(xsd:string xsd:pattern \"[A-Z]{2}[0-9]{4}\")) "
       "DataPropertyAssertion(:dp :a \"AB1234\")"},
      {"ill_typed_literal",
       "DataPropertyAssertion(:dp :a \"abc\"^^xsd:integer)",
       "DataPropertyAssertion(:dp :a \"abc\"^^xsd:string)"},
      {"disjoint_properties_equal_values",
       "DisjointDataProperties(:dp :dq) DataPropertyAssertion(:dp :a \"1\"^^xsd:integer) "
       "DataPropertyAssertion(:dq :a \"1.0\"^^xsd:decimal)",
       "DisjointDataProperties(:dp :dq) DataPropertyAssertion(:dp :a \"1\"^^xsd:integer) "
       "DataPropertyAssertion(:dq :a \"1.5\"^^xsd:decimal)"},
      {"disjoint_properties_one_of",
       "DisjointDataProperties(:dp :dq) ClassAssertion(DataSomeValuesFrom(:dp DataOneOf(\"2\"^^xsd:integer)) :a) "
       "DataPropertyAssertion(:dq :a \"2\"^^xsd:integer)",
       "DisjointDataProperties(:dp :dq) "
       "ClassAssertion(DataSomeValuesFrom(:dp DataOneOf(\"1\"^^xsd:integer \"2\"^^xsd:integer)) :a) "
       "ClassAssertion(DataSomeValuesFrom(:dq DataOneOf(\"2\"^^xsd:integer \"3\"^^xsd:integer)) :a)"},
      {"disjoint_properties_single_one_ofs",
       "DisjointDataProperties(:dp :dq) ClassAssertion(DataSomeValuesFrom(:dp DataOneOf(\"2\"^^xsd:integer)) :a) "
       "ClassAssertion(DataSomeValuesFrom(:dq DataOneOf(\"2.0\"^^xsd:decimal \"02\"^^xsd:integer)) :a)",
       "DisjointDataProperties(:dp :dq) ClassAssertion(DataSomeValuesFrom(:dp DataOneOf(\"2\"^^xsd:integer)) :a) "
       "ClassAssertion(DataSomeValuesFrom(:dq DataOneOf(\"2\"^^xsd:string)) :a)"},
      {"disjoint_properties_common_subproperty",
       "DisjointDataProperties(:dp :dq) SubDataPropertyOf(:dr :dp) SubDataPropertyOf(:dr :dq) "
       "DataPropertyAssertion(:dr :a \"1\"^^xsd:integer)",
       "DisjointDataProperties(:dp :dq) DataPropertyAssertion(:dp :a \"1\"^^xsd:integer) "
       "DataPropertyAssertion(:dp :a \"2\"^^xsd:integer) ClassAssertion(DataSomeValuesFrom(:dq xsd:integer) :a)"},
      {"negative_assertion",
       "DataPropertyAssertion(:dp :a \"5\"^^xsd:integer) "
       "NegativeDataPropertyAssertion(:dp :a \"5.0\"^^xsd:decimal)",
       "DataPropertyAssertion(:dp :a \"5\"^^xsd:integer) NegativeDataPropertyAssertion(:dp :a \"5\"^^xsd:string)"},
      {"negative_assertion_leaves_no_value",
       "ClassAssertion(DataSomeValuesFrom(:dp DataOneOf(\"5\"^^xsd:integer)) :a) "
       "NegativeDataPropertyAssertion(:dp :a \"5\"^^xsd:integer)",
       "ClassAssertion(DataSomeValuesFrom(:dp DataOneOf(\"5\"^^xsd:integer \"6\"^^xsd:integer)) :a) "
       "NegativeDataPropertyAssertion(:dp :a \"5\"^^xsd:integer)"},
      {"bottom_data_property",
       "ClassAssertion(DataSomeValuesFrom(owl:bottomDataProperty rdfs:Literal) :a)",
       "ClassAssertion(DataMaxCardinality(0 owl:bottomDataProperty) :a) "
       "ClassAssertion(DataMinCardinality(0 owl:bottomDataProperty) :a)"},
      {"value_implies_class",
       "SubClassOf(DataSomeValuesFrom(:dp xsd:integer) :A) DataPropertyAssertion(:dp :a \"5\"^^xsd:integer) "
       "ClassAssertion(ObjectComplementOf(:A) :a)",
       "SubClassOf(DataSomeValuesFrom(:dp xsd:integer) :A) DataPropertyAssertion(:dp :a \"x\") "
       "ClassAssertion(ObjectComplementOf(:A) :a)"},
      {"bounded_integer_range_counts_exactly",
       "ClassAssertion(DataMinCardinality(12 :dp DatatypeRestriction(xsd:integer xsd:minInclusive \"10\"^^xsd:integer "
       "xsd:maxInclusive \"20\"^^xsd:integer)) :a)",
       "ClassAssertion(DataMinCardinality(3 :dp DatatypeRestriction(xsd:integer xsd:minInclusive \"10\"^^xsd:integer "
       "xsd:maxInclusive \"20\"^^xsd:integer)) :a)"},
      {"empty_range_only_when_required",
       "ClassAssertion(DataSomeValuesFrom(:dp DataIntersectionOf(xsd:integer xsd:string)) :a)",
       "ClassAssertion(DataMinCardinality(0 :dp DataIntersectionOf(xsd:integer xsd:string)) :a) "
       "ClassAssertion(DataAllValuesFrom(:dp DataIntersectionOf(xsd:integer xsd:string)) :a) "
       "ClassAssertion(DataMaxCardinality(1 :dp DataIntersectionOf(xsd:integer xsd:string)) :a)"},
      {"float_and_double_only_when_required",
       "ClassAssertion(DataAllValuesFrom(:dp xsd:float) :a) ClassAssertion(DataAllValuesFrom(:dp xsd:double) :a) "
       "ClassAssertion(DataSomeValuesFrom(:dp rdfs:Literal) :a)",
       "ClassAssertion(DataAllValuesFrom(:dp xsd:float) :a) ClassAssertion(DataAllValuesFrom(:dp xsd:double) :a) "
       "ClassAssertion(DataAllValuesFrom(:dq DataComplementOf(xsd:double)) :a) "
       "DataPropertyAssertion(:dq :a \"1\"^^xsd:float)"},
      {"cardinality_bounds",
       "ClassAssertion(DataMinCardinality(2 :dp) :a) ClassAssertion(DataMaxCardinality(1 :dp) :a)",
       "ClassAssertion(DataExactCardinality(2 :dp) :a) ClassAssertion(DataMaxCardinality(3 :dp) :a)"},
      {"boolean_has_two_values",
       "ClassAssertion(DataMinCardinality(3 :dp xsd:boolean) :a)",
       "ClassAssertion(DataMinCardinality(2 :dp xsd:boolean) :a)"},
      {"float_zero_has_two_values",
       "ClassAssertion(DataMinCardinality(3 :dp DatatypeRestriction(xsd:float xsd:minInclusive \"0.0\"^^xsd:float "
       "xsd:maxInclusive \"0.0\"^^xsd:float)) :a)",
       "ClassAssertion(DataMinCardinality(2 :dp DatatypeRestriction(xsd:float xsd:minInclusive \"0.0\"^^xsd:float "
       "xsd:maxInclusive \"0.0\"^^xsd:float)) :a)"},
      {"datetime_pinned_instant",
       "ClassAssertion(DataMinCardinality(2 :dp DatatypeRestriction(xsd:dateTime "
       "xsd:minInclusive \"2000-01-01T00:00:00Z\"^^xsd:dateTime "
       "xsd:maxInclusive \"2000-01-01T05:00:00+05:00\"^^xsd:dateTime)) :a)",
       "ClassAssertion(DataMinCardinality(1 :dp DatatypeRestriction(xsd:dateTime "
       "xsd:minInclusive \"2000-01-01T00:00:00Z\"^^xsd:dateTime "
       "xsd:maxInclusive \"2000-01-01T05:00:00+05:00\"^^xsd:dateTime)) :a)"},
      {"class_hierarchy_and_thing",
       "SubClassOf(:A :B) SubClassOf(:B DataAllValuesFrom(:dp xsd:boolean)) ClassAssertion(:A :a) "
       "DataPropertyAssertion(:dp :a \"2\"^^xsd:integer)",
       "SubClassOf(:A :B) SubClassOf(:B DataAllValuesFrom(:dp xsd:boolean)) ClassAssertion(:A :a) "
       "DataPropertyAssertion(:dp :a \"1\"^^xsd:boolean)"},
      {"top_data_property_restriction",
       "ClassAssertion(DataAllValuesFrom(owl:topDataProperty xsd:integer) :a) DataPropertyAssertion(:dp :a \"x\")",
       "ClassAssertion(DataAllValuesFrom(owl:topDataProperty rdfs:Literal) :a) DataPropertyAssertion(:dp :a \"x\")"},
      {"thing_restriction",
       "SubClassOf(owl:Thing DataAllValuesFrom(:dp xsd:integer)) DataPropertyAssertion(:dp :a \"x\")",
       "SubClassOf(owl:Thing DataAllValuesFrom(:dp xsd:string)) DataPropertyAssertion(:dp :a \"x\")"},
      {"qualified_maximum",
       "ClassAssertion(DataMaxCardinality(1 :dp xsd:integer) :a) DataPropertyAssertion(:dp :a \"1\"^^xsd:integer) "
       "DataPropertyAssertion(:dp :a \"2\"^^xsd:integer)",
       "ClassAssertion(DataMaxCardinality(1 :dp xsd:integer) :a) DataPropertyAssertion(:dp :a \"1\"^^xsd:integer) "
       "DataPropertyAssertion(:dp :a \"x\")"},
      {"functional_value_must_meet_requirement",
       "FunctionalDataProperty(:dp) DataPropertyAssertion(:dp :a \"1\"^^xsd:integer) "
       "ClassAssertion(DataSomeValuesFrom(:dp xsd:string) :a)",
       "FunctionalDataProperty(:dp) DataPropertyAssertion(:dp :a \"1\"^^xsd:integer) "
       "ClassAssertion(DataSomeValuesFrom(:dp xsd:integer) :a)"},
      {"datatype_definition",
       "Declaration(Datatype(:adult)) DatatypeDefinition(:adult DatatypeRestriction(xsd:integer xsd:minInclusive "
       "\"18\"^^xsd:integer)) DataPropertyRange(:dp :adult) DataPropertyAssertion(:dp :a \"3\"^^xsd:integer)",
       "Declaration(Datatype(:adult)) DatatypeDefinition(:adult DatatypeRestriction(xsd:integer xsd:minInclusive "
       "\"18\"^^xsd:integer)) DataPropertyRange(:dp :adult) DataPropertyAssertion(:dp :a \"30\"^^xsd:integer)"},
  };
  return t;
}

// Uses both entry points: check_data_values gives a yes or no for the bad half, while
// data_value_clash gives a reason for the good half, empty when nothing clashes.
TEST(DataValuePass, InconsistentCasesAndTheirConsistentTwins) {
  for (const auto& t : twins()) {
    Loaded bad(t.inconsistent), good(t.consistent);
    // A fatal assertion, because the lines below dereference both optionals. It also stops a
    // misspelt axiom from passing as an inconsistency.
    ASSERT_TRUE(bad.ontology()) << t.name << ": " << bad.error();
    ASSERT_TRUE(good.ontology()) << t.name << ": " << good.error();
    // Non-fatal, so one run can list every twin that gives the wrong answer.
    EXPECT_FALSE(check_data_values(*bad.ontology())) << t.name << " should be rejected";
    // The reason is kept in a string so that a wrongly rejected twin says which clash was found.
    std::string why = data_value_clash(*good.ontology());
    EXPECT_TRUE(why.empty()) << t.name << " twin rejected: " << why;
  }
}

// Pins the rule that a question the pass cannot decide is never reported as a clash. The
// totalDigits case shows it best: 12 has two digits where one is allowed, yet the expected result
// is no clash because the facet is not evaluated. In the pattern case, the C++ and ontology
// escapes reduce the text to \1, a back-reference, which XML Schema patterns do not have.
TEST(DataValuePass, UndecidedQuestionsPass) {
  // Unknown datatypes and facets, cyclic definitions, untranslatable patterns
  // (read leniently: strict reading refuses a facet no datatype has).
  for (const char* body : {
           "DataPropertyRange(:dp <http://example.org/custom>) DataPropertyAssertion(:dp :a \"1\"^^xsd:integer)",
           "DataPropertyRange(:dp DatatypeRestriction(xsd:integer xsd:totalDigits \"1\"^^xsd:integer)) "
           "DataPropertyAssertion(:dp :a \"12\"^^xsd:integer)",
           "Declaration(Datatype(:x)) Declaration(Datatype(:y)) DatatypeDefinition(:x :y) DatatypeDefinition(:y :x) "
           "DataPropertyRange(:dp :x) DataPropertyAssertion(:dp :a \"1\"^^xsd:integer)",
           "DataPropertyRange(:dp DatatypeRestriction(xsd:string xsd:pattern \"\\\\1\")) "
           "DataPropertyAssertion(:dp :a \"x\")",
       }) {
    Loaded l(body, true);
    ASSERT_TRUE(l.ontology()) << body << ": " << l.error();
    // Comparing with the empty string, instead of testing for emptiness, makes a failure print the
    // reason that was returned.
    EXPECT_EQ(data_value_clash(*l.ontology()), "") << body;
  }
}

// Restrictions reach an individual through named-class definitions (a cycle
// of definitions ends), and its known values come from its assertions through
// sub-properties and from one-of ranges of a single value.
TEST(DataValuePass, ConstraintsThroughDefinitionsAndKnownValues) {
  struct Case {
    // Only the part that varies; the loop puts one of the two shared prefixes in front of it.
    const char* body;
    bool clash;
  };
  // The third axiom makes :B lead back to :A, so following definitions from :A must notice what it
  // has already visited. On the way it still has to collect the maximum of one :dq value from :B.
  // With that limit on :a, the values 1 and 2 clash, while 1 and 01 are the same integer and do
  // not.
  const char* cycle = "EquivalentClasses(:A ObjectIntersectionOf(:B DataSomeValuesFrom(:dp xsd:integer))) "
                      "EquivalentClasses(:B DataMaxCardinality(1 :dq)) EquivalentClasses(:B ObjectIntersectionOf(:A :B)) "
                      "ClassAssertion(:A :a) ";
  // The value is asserted on :dq but limited on :dp, so it counts only if it is carried up to the
  // super-property. Once there, 05 is the single :dp value that the functional axiom permits: a
  // one-of holding just 7 demands a second value and clashes, and one holding just 5 is already
  // met.
  const char* known = "SubDataPropertyOf(:dq :dp) FunctionalDataProperty(:dp) "
                      "DataPropertyAssertion(:dq :a \"05\"^^xsd:integer) ";
  // The order of rows matters: the first two belong to the cycle prefix and the last two to the
  // known one, and the loop tells them apart by index.
  const Case cases[] = {
      // a in A, A equivalent to something below B, B at most one dq value.
      {"DataPropertyAssertion(:dq :a \"1\"^^xsd:integer) DataPropertyAssertion(:dq :a \"2\"^^xsd:integer)", true},
      {"DataPropertyAssertion(:dq :a \"1\"^^xsd:integer) DataPropertyAssertion(:dq :a \"01\"^^xsd:integer)", false},
      // a's dp value 5 (asserted on the sub-property) and the one value the one-of allows.
      {"ClassAssertion(DataSomeValuesFrom(:dp DataOneOf(\"7\"^^xsd:integer)) :a)", true},
      {"ClassAssertion(DataSomeValuesFrom(:dp DataOneOf(\"5\"^^xsd:integer)) :a)", false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A row added to the first group must also move the limit 2. The conversion to std::string is
    // needed because both prefixes are plain character pointers, which + cannot join.
    std::string body = std::string(i < 2 ? cycle : known) + cases[i].body;
    Loaded l(body);
    ASSERT_TRUE(l.ontology()) << body << ": " << l.error();
    // The wording of the clash is left open; only whether there is one is compared.
    EXPECT_EQ(!data_value_clash(*l.ontology()).empty(), cases[i].clash) << body;
  }
  // An axiom over n properties stands for each unordered pair: 1, 2 and 3 give (1,2), (1,3) and
  // (2,3), which is 3 * 2 / 2 = 3. The ids are bare numbers, as no ontology is consulted here.
  EXPECT_EQ(disjoint_data_property_pairs({core::DlAxiom::DisjointDataProperties{{1, 2, 3}}}).size(), 3u);
}

}  // namespace
}  // namespace kavrendil::datatype
