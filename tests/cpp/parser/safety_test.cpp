// A strict load never drops logic silently; a lenient one says what it
// skipped; imports not loaded are reported; paths holding NUL are refused.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "parser/load.hpp"
#include "parser/path.hpp"
#include "test_util.hpp"

namespace kp = kavrendil::parser;
namespace kc = kavrendil::core;
using kp::testing_util::TempDir;

namespace {

const std::string kTurtleHead =
    "@prefix : <http://ex/> .\n@prefix owl: <http://www.w3.org/2002/07/owl#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
    ":A a owl:Class .\n:p a owl:ObjectProperty .\n";  // five lines

struct LostCase {
  // Becomes the suffix of the test name through the lambda of the instantiation, so it must be
  // unique and hold only letters, digits and underscores.
  const char* name;
  std::string text;  // line 7 holds the axiom that cannot be mapped
  // Not owned: it points at a string literal or into kSubClassOf, and both outlast the tests.
  const char* lost;  // the triple the refusal names
};

std::string cardinality(const std::string& value) {
  return kTurtleHead + ":A rdfs:subClassOf [ a owl:Restriction ; owl:onProperty :p ; owl:maxCardinality " + value +
         " ] .\n";
}

// The instantiated tests run as suite Rdf/LostLogic, while the plain TEST cases below register as
// LostLogic without a parameter. The two share a name but not this fixture.
class LostLogic : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostLogic, StrictRefusesNamingItLenientWarnsAndCounts) {
  const LostCase& c = GetParam();
  TempDir dir;
  auto path = dir.write("lost.ttl", c.text);
  auto strict = kp::load_ontology(path);
  ASSERT_FALSE(strict.has_value()) << c.name;
  const std::string message = strict.error().display();
  EXPECT_TRUE(message.starts_with("parse error: strict parse: 1 axioms or class expressions not mapped to OWL: "))
      << message;
  EXPECT_NE(message.find(c.lost), std::string::npos) << message;
  EXPECT_NE(message.find("(line 7)"), std::string::npos) << message;

  auto lenient = kp::load_ontology_lenient(path);
  ASSERT_TRUE(lenient.has_value()) << lenient.error().display();
  const auto& meta = *lenient->parse_meta();
  // The count is 1 even where a bad value spoils both the restriction and the subclass axiom
  // around it: one loss is reported once.
  EXPECT_EQ(meta.skipped_axiom_count, 1u);
  bool warned = false;
  for (const auto& w : meta.warnings) {
    // Prefix, triple and line must meet in a single warning; spread over several, they would not
    // tell which axiom was skipped.
    warned = warned || (w.starts_with("logical content not mapped to OWL, skipped: ") &&
                        w.find(c.lost) != std::string::npos && w.find("(line 7)") != std::string::npos);
  }
  EXPECT_TRUE(warned) << fmt::format("{}", fmt::join(meta.warnings, " | "));
}

// Holds subject and predicate alone, because in the cases that use it the object is a blank node,
// whose label the checks leave open.
const std::string kSubClassOf = "<http://ex/A> <http://www.w3.org/2000/01/rdf-schema#subClassOf>";

// The values fail for different reasons: 4294967296 is one more than 32 bits can hold, -1 is below
// zero, 1e3 equals 1000 but is an xsd:double in Turtle, and the longest one is past 64 bits as
// well, where wrapping could yield a small, plausible number. The other cases lose an untyped
// blank node, a superclass without a declaration, and a disjointness axiom whose subject is blank,
// so that its type is what identifies it.
INSTANTIATE_TEST_SUITE_P(
    Rdf, LostLogic,
    ::testing::Values(
        LostCase{"past_32_bits", cardinality("\"4294967296\"^^xsd:nonNegativeInteger"), kSubClassOf.c_str()},
        LostCase{"negative", cardinality("-1"), kSubClassOf.c_str()},
        LostCase{"double", cardinality("1e3"), kSubClassOf.c_str()},
        LostCase{"ten_to_35", cardinality("\"100000000000000000000000000000000000\"^^xsd:nonNegativeInteger"),
                 kSubClassOf.c_str()},
        LostCase{"untyped_node", kTurtleHead + ":A rdfs:subClassOf _:b .\n", kSubClassOf.c_str()},
        LostCase{"undeclared_superclass", kTurtleHead + ":A rdfs:subClassOf :Undeclared .\n", "<http://ex/Undeclared>"},
        LostCase{"blank_rooted_axiom",
                 kTurtleHead + "[ a owl:AllDisjointClasses ; owl:members ( :A ) ] .\n",
                 "<http://www.w3.org/2002/07/owl#AllDisjointClasses>"}),
    [](const auto& info) { return std::string(info.param.name); });

// A well-formed document loses nothing and is not refused; neither are an
// annotation or an expression that nothing uses.
TEST(LostLogic, NothingLostNothingRefused) {
  TempDir dir;
  // The restriction has the same shape as in the refused cases but the value 2, so a refusal there
  // comes from the value and not from the construct.
  auto path = dir.write("fine.ttl", cardinality("\"2\"^^xsd:nonNegativeInteger") +
                                        ":A rdfs:label \"a\" ; :unknown \"x\" .\n"
                                        "[ a owl:Restriction ; owl:onProperty :p ; owl:someValuesFrom :A ] .\n");
  auto r = kp::load_ontology(path);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->parse_meta()->skipped_axiom_count, 0u);
}

// The same cardinality in RDF/XML is refused as well.
TEST(LostLogic, RdfXmlCardinalityOutOfRange) {
  TempDir dir;
  // The value is a literal without a datatype, unlike the typed ones in Turtle, and must still be
  // found out of range.
  auto path = dir.write("card.owl",
                        "<?xml version=\"1.0\"?>\n"
                        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
                        "  xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\"\n"
                        "  xmlns:owl=\"http://www.w3.org/2002/07/owl#\">\n"
                        "<owl:Class rdf:about=\"http://ex/A\"><rdfs:subClassOf><owl:Restriction>\n"
                        "<owl:onProperty><owl:ObjectProperty rdf:about=\"http://ex/p\"/></owl:onProperty>\n"
                        "<owl:minCardinality>-1</owl:minCardinality>\n"
                        "</owl:Restriction></rdfs:subClassOf></owl:Class>\n</rdf:RDF>\n");
  auto strict = kp::load_ontology(path);
  ASSERT_FALSE(strict.has_value());
  EXPECT_NE(strict.error().display().find("not mapped to OWL: " + kSubClassOf), std::string::npos)
      << strict.error().display();
  auto lenient = kp::load_ontology_lenient(path);
  ASSERT_TRUE(lenient.has_value()) << lenient.error().display();
  EXPECT_EQ(lenient->parse_meta()->skipped_axiom_count, 1u);
}

// More members than the operand limit: refused strictly in every syntax.
TEST(LostLogic, MembersBeyondTheOperandLimit) {
  std::string ttl = kTurtleHead + "[ a owl:AllDisjointClasses ; owl:members (";
  std::string ofn = "Ontology(<http://ex/o>\n";
  std::string members;
  // The 10001 names feed three texts at once: the Turtle member list, the functional syntax
  // declarations and the operands of DisjointClasses.
  for (int i = 0; i < 10001; ++i) {
    ttl += fmt::format(" :C{}", i);
    ofn += fmt::format("Declaration(Class(<http://ex/C{}>))\n", i);
    members += fmt::format(" <http://ex/C{}>", i);
  }
  ttl += " ) ] .\n";
  // With all the classes declared, the number of members is the one thing left to refuse. Triples
  // have no order, so the declarations may follow the axiom.
  for (int i = 0; i < 10001; ++i) ttl += fmt::format(":C{} a owl:Class .\n", i);
  ofn += "DisjointClasses(" + members + "))\n";
  TempDir dir;
  for (const auto& path : {dir.write("many.ttl", ttl), dir.write("many.ofn", ofn)}) {
    auto strict = kp::load_ontology(path);
    ASSERT_FALSE(strict.has_value()) << path;
    EXPECT_NE(strict.error().display().find("strict parse"), std::string::npos) << strict.error().display();
    auto lenient = kp::load_ontology_lenient(path);
    ASSERT_TRUE(lenient.has_value()) << lenient.error().display();
    // The axiom is dropped whole and counted once, not once per member.
    EXPECT_EQ(lenient->parse_meta()->skipped_axiom_count, 1u) << path;
    bool named = false;
    for (const auto& w : lenient->parse_meta()->warnings) named = named || w.find("maximum operand count") != std::string::npos;
    EXPECT_TRUE(named) << path;
  }
}

TEST(Imports, NotLoadedImportsAreWarnedInEverySyntax) {
  TempDir dir;
  const std::string iri = "http://ex/other";
  // The same ontology and import in functional syntax, OWL/XML, Turtle and RDF/XML; the four must
  // lead to an identical warning.
  const std::string files[] = {
      dir.write("i.ofn", "Ontology(<http://ex/o> Import(<" + iri + ">) Declaration(Class(<http://ex/A>)))\n"),
      dir.write("i.owx",
                "<?xml version=\"1.0\"?>\n<Ontology xmlns=\"http://www.w3.org/2002/07/owl#\" "
                "ontologyIRI=\"http://ex/o\"><Import>" + iri + "</Import>"
                "<Declaration><Class IRI=\"http://ex/A\"/></Declaration></Ontology>\n"),
      dir.write("i.ttl", kTurtleHead + "<http://ex/o> a owl:Ontology ; owl:imports <" + iri + "> .\n"),
      dir.write("i.rdf",
                "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                "xmlns:owl=\"http://www.w3.org/2002/07/owl#\">\n<owl:Ontology rdf:about=\"http://ex/o\">"
                "<owl:imports rdf:resource=\"" + iri + "\"/></owl:Ontology>\n"
                "<owl:Class rdf:about=\"http://ex/A\"/>\n</rdf:RDF>\n"),
  };
  for (const auto& path : files) {
    for (bool strict : {true, false}) {
      auto r = strict ? kp::load_ontology(path) : kp::load_ontology_lenient(path);
      // An import that is not loaded does not fail even a strict load, so the warning, matched as
      // a whole string, is how a user learns of it.
      ASSERT_TRUE(r.has_value()) << path << ": " << r.error().display();
      const auto& w = r->parse_meta()->warnings;
      EXPECT_NE(std::find(w.begin(), w.end(), "import not loaded: " + iri), w.end()) << path;
    }
  }
}

TEST(Paths, EmbeddedNulIsRefused) {
  TempDir dir;
  auto path = dir.write("a.ofn", "Ontology()\n");
  // The length 5 is needed: built from a plain C string, the suffix would end at the NUL and be
  // empty. A system call given this path would stop at the same place and open a.ofn, which
  // exists.
  std::string with_nul = path + std::string("\0.txt", 5);
  auto r = kp::load_ontology(with_nul);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "parse error: embedded null byte");
  // Seven characters: the five of a.ofn, the NUL and x.
  auto in_base = kp::load_ontology_in(dir.str(), std::string("a.ofn\0x", 7));
  ASSERT_FALSE(in_base.has_value());
  EXPECT_EQ(in_base.error().display(), "parse error: embedded null byte");
  // The base is checked as well, although a system call would read this one as the existing
  // directory.
  auto base = kp::load_ontology_in(dir.str() + std::string("\0", 1), "a.ofn");
  ASSERT_FALSE(base.has_value());
  EXPECT_EQ(base.error().display(), "parse error: embedded null byte");
}

}  // namespace
