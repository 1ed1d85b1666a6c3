/*
 * Exercises the functional-syntax reader from document text to Ontology, and the writer on the way
 * back. Most tests build a small document with body(), read it through read_ok() and inspect the
 * result by position: components()[i] gives a component, args() its operands as node ids, and
 * node(), literal() or iri() what an id stands for. Rejected documents go through read_err(),
 * which hands back the ReadError so that its message, line and column can be checked. Those
 * positional lookups rely on components keeping document order and on duplicates being dropped, so
 * a new axiom in a test text can shift the indexes used below it. Larger inputs cover nesting
 * limits, long operand lists, and agreement between side-by-side and single-threaded reading.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/parallel.hpp"
#include "owl/read.hpp"
#include "owl/vocabulary.hpp"
#include "test_util.hpp"

using namespace kavrendil::owl;
using namespace kavrendil::owl::testing;

namespace {

// Reads a text that must parse. A failure is recorded but does not stop the caller, which then
// gets an empty Ontology; that is why many tests assert component_count() before they index
// components(). The error text is streamed into the expectation and so evaluated only when the
// read failed, since r holds no error otherwise.
Ontology read_ok(std::string_view text) {
  BlankNodeScope scope;
  auto r = read_functional(text, scope);
  EXPECT_TRUE(r.has_value()) << r.error().display();
  if (!r) return Ontology();
  return std::move(*r);
}

// Counterpart of read_ok for texts that must be refused. If the text parses after all, the failure
// is recorded and a default ReadError returned, so the caller's own checks still run. The text
// printed is cut to 200 characters because some callers pass inputs of several hundred thousand.
ReadError read_err(std::string_view text, const ReadOptions& options = {}) {
  BlankNodeScope scope;
  auto r = read_functional(text, scope, options);
  EXPECT_FALSE(r.has_value()) << "unexpectedly parsed: " << text.substr(0, 200);
  if (r) return ReadError{};
  return r.error();
}

std::string body(std::string_view axioms) {
  return "Prefix(:=<urn:t#>)\nOntology(<urn:t>\n" + std::string(axioms) + "\n)\n";
}

TEST(Functional, AllComponentsFixtureHasEveryKind) {
  Ontology o = read_ok(read_file(data_path("all_components.ofn")));
  std::set<ComponentKind> components;
  for (const Component& c : o.components()) components.insert(c.kind);
  // The kinds are walked as the integers 0 to kComponentKindCount - 1, so a kind added to the enum
  // fails here until the fixture contains an example of it.
  for (std::size_t k = 0; k < kComponentKindCount; ++k) {
    EXPECT_TRUE(components.count(static_cast<ComponentKind>(k)))
        << "missing component " << component_kind_name(static_cast<ComponentKind>(k));
  }
  std::set<NodeKind> nodes;
  // Node ids run densely from 0 to node_count() - 1, which lets this loop visit nested expressions
  // and names as well as the direct operands of components.
  for (NodeId n = 0; n < o.node_count(); ++n) nodes.insert(o.node(n).kind);
  for (std::size_t k = 0; k < kNodeKindCount; ++k) {
    EXPECT_TRUE(nodes.count(static_cast<NodeKind>(k))) << "missing node " << node_kind_name(static_cast<NodeKind>(k));
  }
  ASSERT_TRUE(o.ontology_iri().has_value());
  EXPECT_EQ(o.iri(*o.ontology_iri()), "http://example.org/all");
  EXPECT_EQ(o.iri(*o.version_iri()), "http://example.org/all/1.0");
  // Exact counts tie this test to the fixture: adding a distinct axiom or a prefix to
  // all_components.ofn means updating 99 or 6 here.
  EXPECT_EQ(o.component_count(), 99u);
  EXPECT_EQ(o.prefixes().size(), 6u);
}

TEST(Functional, HasKeyAndChainsAndMultiPropertyDataRestrictions) {
  Ontology o = read_ok(body(
      "HasKey(:C (:p ObjectInverseOf(:q)) (:d))\n"
      "SubObjectPropertyOf(ObjectPropertyChain(:p :q) :r)\n"
      "SubClassOf(:C DataSomeValuesFrom(:d1 :d2 xsd:integer))\n"
      "SubClassOf(:C DataAllValuesFrom(:d1 DataOneOf(\"a\")))\n"
      "SubClassOf(:C ObjectMinCardinality(0 :p))\n"));
  ASSERT_EQ(o.component_count(), 5u);
  // The two bracketed groups of HasKey are stored as one flat operand list: the class, then :p,
  // the inverse of :q, and :d. Nothing marks where a group ends, so the node kind is what
  // separates object properties from data properties.
  auto key = o.args(o.components()[0]);
  ASSERT_EQ(key.size(), 4u);
  EXPECT_EQ(o.node(key[0]).kind, NodeKind::Class);
  EXPECT_EQ(o.node(key[1]).kind, NodeKind::ObjectProperty);
  EXPECT_EQ(o.node(key[2]).kind, NodeKind::ObjectInverseOf);
  EXPECT_EQ(o.node(key[3]).kind, NodeKind::DataProperty);
  auto chain = o.args(o.components()[1]);
  EXPECT_EQ(o.node(chain[0]).kind, NodeKind::ObjectPropertyChain);
  EXPECT_EQ(o.args(chain[0]).size(), 2u);
  // Component 2 is SubClassOf(:C ...), so its operand 1 is the restriction, whose own operands are
  // fetched by the outer args(). The properties come first and the data range last, giving :d1,
  // :d2, xsd:integer.
  auto some = o.args(o.args(o.components()[2])[1]);
  ASSERT_EQ(some.size(), 3u);
  EXPECT_EQ(o.node(some[0]).kind, NodeKind::DataProperty);
  EXPECT_EQ(o.node(some[1]).kind, NodeKind::DataProperty);
  EXPECT_EQ(o.node(some[2]).kind, NodeKind::Datatype);
  EXPECT_EQ(o.node_iri(some[2]), "http://www.w3.org/2001/XMLSchema#integer");
  // A cardinality sits in the node's scalar field a and not among its operands. Zero is used here
  // because it must survive as a real bound.
  NodeId card = o.args(o.components()[4])[1];
  EXPECT_EQ(o.node(card).a, 0u);
}

// Eight axioms leave four components. The plain :A :B axiom appears three times, once in full IRI
// spelling; the x/y annotated pair differs in annotation order alone; the one labelled z stands by
// itself; and the two declarations are equal.
TEST(Functional, DuplicatesCollapse) {
  Ontology o = read_ok(body(
      "SubClassOf(:A :B)\n"
      "SubClassOf(:A :B)\n"
      "SubClassOf(Annotation(rdfs:comment \"x\") Annotation(rdfs:label \"y\") :A :B)\n"
      "SubClassOf(Annotation(rdfs:label \"y\") Annotation(rdfs:comment \"x\") :A :B)\n"
      "SubClassOf(Annotation(rdfs:label \"z\") :A :B)\n"
      "SubClassOf(<urn:t#A> <urn:t#B>)\n"
      "Declaration(Class(:A))\nDeclaration(Class(:A))\n"));
  EXPECT_EQ(o.component_count(), 4u);
}

// A document large enough for its copies to be looked for in groups side by
// side: copies far apart, with and without annotations, some of them equal
// only up to annotation order. The same components in the same order as on
// one thread, first copies kept.
TEST(Functional, LargeDocumentReadsAsOnOneThread) {
  constexpr int kClasses = 60000;
  std::string axioms;
  for (int i = 1; i < kClasses; ++i) {
    const std::string c = ":C" + std::to_string(i);
    axioms += "SubClassOf(" + c + " :C" + std::to_string((i - 1) / 3) + ")\n";
    axioms += "SubClassOf(" + c + " ObjectSomeValuesFrom(:p :C" + std::to_string((i * 7) % kClasses) + "))\n";
    if (i % 3 == 0)
      axioms += "SubClassOf(Annotation(rdfs:comment \"" + std::to_string(i % 4) + "\") Annotation(rdfs:label \"l\") " + c +
                " :C0)\n";
  }
  std::string copies;
  // Steps down from 59999 by two, so the odd classes are repeated in reverse order, far from their
  // first copies. The annotated ones swap label and comment, which makes them equal to the
  // originals as sets but not as text.
  for (int i = kClasses - 1; i >= 1; i -= 2) {
    copies += "SubClassOf(:C" + std::to_string(i) + " :C" + std::to_string((i - 1) / 3) + ")\n";
    if (i % 3 == 0)
      copies += "SubClassOf(Annotation(rdfs:label \"l\") Annotation(rdfs:comment \"" + std::to_string(i % 4) +
                "\") :C" + std::to_string(i) + " :C0)\n";
  }
  // The full list stands on both sides of the reversed copies, so each axiom occurs at least
  // twice, and keeping anything but the first copy would change the resulting order.
  const std::string text = body(axioms + copies + axioms);
  // Reads the same text with side-by-side work switched on or off and renders the components to
  // text, because strings can be compared between two ontologies. The switch lives outside the
  // lambda, so it is set back to true straight after reading; otherwise later tests would run
  // single-threaded too.
  auto read = [&](bool side_by_side) {
    kavrendil::core::allow_side_by_side(side_by_side);
    Ontology o = read_ok(text);
    kavrendil::core::allow_side_by_side(true);
    std::vector<std::string> out;
    for (const Component& c : o.components()) out.push_back(to_functional(o, c));
    return out;
  };
  const std::vector<std::string> one = read(false);
  // For 60000 classes this is 59999 * 2 = 119998 plain axioms plus 59999 / 3 = 19999 annotated
  // ones, 139997 in all. Twice that is 279994, above the 262144 asked for below.
  EXPECT_EQ(one.size(), std::size_t{kClasses - 1} * 2 + (kClasses - 1) / 3);
  EXPECT_EQ(one.front(), "SubClassOf(<urn:t#C1> <urn:t#C0>)");
  ASSERT_GE(2 * one.size(), std::size_t{1} << 18);  // every one given twice: enough for the groups
  EXPECT_EQ(read(true), one);
}

// Names met by the look ahead in every spot: after literals and comments
// that hold name-like text, beside anonymous individuals and datatypes, in
// full and prefixed spelling. Each is the one name it spells.
TEST(Functional, NamesAheadInEveryContext) {
  Ontology o = read_ok(body(
      "AnnotationAssertion(rdfs:label :A \"x :B <urn:t#C> # :D\") # :E <urn:t#F>\n"
      "SubClassOf(:A <urn:t#B>) ClassAssertion(:A _:x) ObjectPropertyAssertion(:p _:x :a)\n"
      "DataPropertyAssertion(:d :a \"1\"^^xsd:integer)SubClassOf(<urn:t#B> :A)\n"
      "SubClassOf(:A ObjectSomeValuesFrom(:p ObjectIntersectionOf(:B <urn:t#C> :A)))"));
  // Compared as a set of rendered texts, so this test does not depend on component order. Prefixed
  // and full spellings come out the same, since the writer used here prints full IRIs.
  std::set<std::string> texts;
  for (const Component& c : o.components()) texts.insert(to_functional(o, c));
  const std::set<std::string> want = {
      "AnnotationAssertion(<http://www.w3.org/2000/01/rdf-schema#label> <urn:t#A> \"x :B <urn:t#C> # :D\")",
      "SubClassOf(<urn:t#A> <urn:t#B>)",
      "SubClassOf(<urn:t#B> <urn:t#A>)",
      "SubClassOf(<urn:t#A> ObjectSomeValuesFrom(<urn:t#p> ObjectIntersectionOf(<urn:t#B> <urn:t#C> <urn:t#A>)))",
      "DataPropertyAssertion(<urn:t#d> <urn:t#a> \"1\"^^<http://www.w3.org/2001/XMLSchema#integer>)",
  };
  for (const std::string& w : want) EXPECT_TRUE(texts.count(w)) << w;
  // Seven axioms were given and five are listed in want. The other two contain _:x, whose
  // generated id differs between scopes and so cannot be written down here.
  EXPECT_EQ(texts.size(), want.size() + 2);  // and the two with the anonymous individual
  // :D occurs only inside the string literal, :E and <urn:t#F> only inside the comment, so none of
  // them may become an IRI of the ontology. <urn:t#C> is in the literal too but is also really
  // used further down, so its presence would prove nothing.
  EXPECT_FALSE(o.find_iri("urn:t#D").has_value());
  EXPECT_FALSE(o.find_iri("urn:t#E").has_value());
  EXPECT_FALSE(o.find_iri("urn:t#F").has_value());
}

// The byte comparison of names and keywords: equal texts of every length
// up to past two words, and texts differing in any one byte.
TEST(Functional, SameBytesSeesEveryByte) {
  // Forty bytes give lengths on both sides of the 8, 16 and 32 byte steps. For each length n one
  // byte at a time is changed and then restored, so a position skipped by a word-wise comparison
  // shows up as a false match.
  std::string a(40, 'a'), b = a;
  for (std::size_t n = 0; n <= a.size(); ++n) {
    EXPECT_TRUE(same_bytes(a.data(), b.data(), n)) << n;
    for (std::size_t i = 0; i < n; ++i) {
      b[i] = 'b';
      EXPECT_FALSE(same_bytes(a.data(), b.data(), n)) << n << " " << i;
      b[i] = 'a';
    }
  }
  // Bytes past the length are not looked at.
  EXPECT_TRUE(same_bytes("abcx", "abcy", 3));
  // The misspelt keyword has the right length and differs from SubClassOf in its last byte alone,
  // so a comparison that stops short would accept it.
  EXPECT_EQ(read_err(body("SubClassOg(:A :B)")).message, "expected an axiom but found 'SubClassOg'");
}

TEST(Functional, StringEscapes) {
  Ontology o = read_ok(body(
      "AnnotationAssertion(rdfs:label :a \"q\\\"b\\\\n\\nr\\rt\\t.\")\n"
      "AnnotationAssertion(rdfs:label :b \"kept \\x and \\u\")\n"
      "AnnotationAssertion(rdfs:label :c \"line one\nline two\")\n"));
  ASSERT_EQ(o.component_count(), 3u);
  EXPECT_EQ(o.literal(o.args(o.components()[0])[2]).lexical, "q\"b\\n\nr\rt\t.");
  EXPECT_EQ(o.literal(o.args(o.components()[1])[2]).lexical, "kept \\x and \\u");
  EXPECT_EQ(o.literal(o.args(o.components()[2])[2]).lexical, "line one\nline two");
}

TEST(Functional, LiteralForms) {
  Ontology o = read_ok(body(
      "DataPropertyAssertion(:d :a \"plain\")\n"
      "DataPropertyAssertion(:d :a \"chat\"@fr)\n"
      "DataPropertyAssertion(:d :a \"5\"^^xsd:integer)\n"
      "DataPropertyAssertion(:d :a \"5\" ^^ <urn:dt>)\n"
      "DataPropertyAssertion(:d :a \"\")\n"));
  // Each assertion has the operands property, subject, value, so the literal is operand 2. The
  // five forms differ in value or type, hence none collapses and index i matches the i-th line
  // above.
  auto lit = [&](int i) { return o.literal(o.args(o.components()[i])[2]); };
  // A plain literal stays without datatype and language; the reader does not fill in xsd:string.
  // The fourth form shows that spaces around ^^ are accepted.
  EXPECT_FALSE(lit(0).datatype.has_value());
  EXPECT_FALSE(lit(0).language.has_value());
  EXPECT_EQ(lit(1).language, "fr");
  EXPECT_EQ(lit(2).datatype, "http://www.w3.org/2001/XMLSchema#integer");
  EXPECT_EQ(lit(3).datatype, "urn:dt");
  EXPECT_EQ(lit(4).lexical, "");
}

// What loading generates for supplement documents.
TEST(Functional, SupplementStylePrefixesAndIris) {
  std::string text =
      "Prefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
      "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\n"
      "Prefix(rdf:=<http://www.w3.org/1999/02/22-rdf-syntax-ns#>)\n"
      "Prefix(ns1:=<http://example.org/onto#>)\n"
      "Prefix(ns2:=<http://example.org/other/>)\n"
      "Prefix(dtsame1:=<http://example.org/types#>)\n"
      "Prefix(dtlit1:=<http://example.org/lits#>)\n"
      "Ontology(<http://example.org/onto%23x>\n"
      "Declaration(Class(<http://example.org/onto%23C>))\n"
      "EquivalentClasses(<http://example.org/onto%23C> ObjectIntersectionOf(ns1:Some-Thing.v2 "
      "ObjectSomeValuesFrom(ns2:has%23part ns1:a/b?c=d&e)))\n"
      "Declaration(Datatype(dtsame1:my_type))\n"
      "DatatypeDefinition(dtsame1:my_type xsd:integer)\n"
      "Declaration(Datatype(dtlit1:odd-type))\n"
      "DataPropertyAssertion(<urn:p> <urn:s> \"a\\nb\\tc\\rd \\\"e\\\" \\\\f\"^^dtlit1:odd-type)\n"
      "ClassAssertion(owl:Thing <urn:s>)\n"
      "DisjointClasses(<urn:r> <urn:r>)\n"
      "EquivalentClasses(<urn:r> ObjectMinCardinality(2 <urn:p> owl:Thing))\n"
      "DataPropertyAssertion(<urn:p> <urn:s> \"x\"^^rdf:XMLLiteral)\n"
      ")";
  Ontology o = read_ok(text);
  EXPECT_EQ(o.iri(*o.ontology_iri()), "http://example.org/onto%23x");
  EXPECT_TRUE(o.find_iri("http://example.org/onto%23C").has_value());
  EXPECT_TRUE(o.find_iri("http://example.org/onto#Some-Thing.v2").has_value());
  EXPECT_TRUE(o.find_iri("http://example.org/other/has%23part").has_value());
  EXPECT_TRUE(o.find_iri("http://example.org/onto#a/b?c=d&e").has_value());
  EXPECT_TRUE(o.find_iri("http://example.org/types#my_type").has_value());
  EXPECT_TRUE(o.find_iri("http://example.org/lits#odd-type").has_value());
  // All ten axioms survive, including DisjointClasses with the same operand twice. The literal
  // looked up next belongs to the sixth axiom, index 5.
  EXPECT_EQ(o.component_count(), 10u);
  auto lit = o.literal(o.args(o.components()[5])[2]);
  EXPECT_EQ(lit.lexical, "a\nb\tc\rd \"e\" \\f");
  EXPECT_EQ(lit.datatype, "http://example.org/lits#odd-type");
}

// A byte order mark before the first token is skipped, and comments may stand between tokens, even
// right after an opening bracket. The names owl:Thing and rdfs:Resource resolve without a Prefix
// line, and an ontology without an IRI is valid.
TEST(Functional, CommentsBomAndStandardPrefixes) {
  Ontology o = read_ok(
      "\xEF\xBB\xBF# a comment\nOntology( # another\n"
      "SubClassOf(owl:Thing rdfs:Resource) # trailing\n"
      ")\n# end\n");
  EXPECT_EQ(o.component_count(), 1u);
  EXPECT_FALSE(o.ontology_iri().has_value());
  EXPECT_TRUE(o.find_iri("http://www.w3.org/2000/01/rdf-schema#Resource").has_value());
}

TEST(Functional, AnonymousIndividualsAreStableInADocumentAndUniqueAcrossDocuments) {
  // Both reads share one scope on purpose. Each read counts as a new document within it, so _:x
  // gets one node inside a document but a different id in the second, while the canonical dumps
  // still agree because they renumber anonymous individuals.
  BlankNodeScope scope;
  std::string text = body("ObjectPropertyAssertion(:p _:x _:y)\nClassAssertion(:C _:x)\n");
  auto first = read_functional(text, scope);
  auto second = read_functional(text, scope);
  ASSERT_TRUE(first && second);
  auto ids = [](const Ontology& o) {
    auto opa = o.args(o.components()[0]);
    auto ca = o.args(o.components()[1]);
    EXPECT_EQ(opa[1], ca[1]);  // same label, same node
    EXPECT_NE(opa[1], opa[2]);
    return std::string(o.anonymous_id(opa[1]));
  };
  std::string a = ids(*first);
  std::string b = ids(*second);
  EXPECT_NE(a, b);
  EXPECT_EQ(canonical_dump(*first), canonical_dump(*second));
}

// One row of the table of rejected documents. The text is a std::string and not a C string because
// one row contains a zero byte, which would otherwise end it early.
struct Malformed {
  // Becomes part of the generated test's name, so it must be unique in the table and made of
  // letters and digits.
  const char* name;
  std::string text;
  const char* message;  // expected part of the message
  std::size_t line;
};

class FunctionalMalformed : public ::testing::TestWithParam<Malformed> {};

// The message is matched as a substring, which leaves room for the reader to add what it found.
// The column is merely required to be set; exact columns are checked in
// ErrorColumnPointsAtTheToken.
TEST_P(FunctionalMalformed, GivesReadErrorWithLine) {
  const Malformed& m = GetParam();
  ReadError e = read_err(m.text);
  EXPECT_NE(e.message.find(m.message), std::string::npos) << e.display();
  EXPECT_EQ(e.line, m.line) << e.display();
  EXPECT_GT(e.column, 0u) << e.display();
}

// Rows are independent, one fault in each, so a new kind of error needs just a new row. NulByte
// passes its length, 11, explicitly: the constructor would otherwise stop at the zero byte and
// drop the closing bracket.
INSTANTIATE_TEST_SUITE_P(
    Table, FunctionalMalformed,
    ::testing::Values(
        Malformed{"Empty", "", "expected 'Prefix(' or 'Ontology('", 1},
        Malformed{"OnlyWhitespace", "  \n\n  ", "expected 'Prefix(' or 'Ontology('", 3},
        Malformed{"Unclosed", "Ontology(\nSubClassOf(<urn:a> <urn:b>)\n", "end of input", 3},
        Malformed{"MissingOperand", "Ontology(\nSubClassOf(<urn:a>))", "expected a class expression", 2},
        Malformed{"UnknownAxiom", "Ontology(\nSubClassOf(<urn:a> <urn:b>)\nFoo(<urn:a>))", "expected an axiom", 3},
        Malformed{"ClassExpressionAtTopLevel", "Ontology(\nObjectUnionOf(<urn:a> <urn:b>))", "expected an axiom", 2},
        Malformed{"UndeclaredPrefix", "Ontology(\n\nSubClassOf(ex:a ex:b))", "undeclared prefix 'ex:'", 3},
        Malformed{"UnterminatedIri", "Ontology(Declaration(Class(<urn:a)))", "IRI", 1},
        Malformed{"IriWithSpace", "Ontology(Declaration(Class(<urn:a b>)))", "IRI", 1},
        Malformed{"UnterminatedString", "Ontology(\nAnnotationAssertion(<urn:l> <urn:a> \"abc))\n", "unterminated string", 2},
        Malformed{"HugeCardinality", "Ontology(SubClassOf(<urn:a> ObjectMinCardinality(99999999999 <urn:p>)))",
                  "cardinality exceeds maximum of 4294967294", 1},
        Malformed{"MissingCardinality", "Ontology(SubClassOf(<urn:a> ObjectMinCardinality(<urn:p>)))",
                  "non-negative integer", 1},
        Malformed{"TrailingContent", "Ontology()\nOntology()", "unexpected content after the end", 2},
        Malformed{"DataSomeWithoutRange", "Ontology(SubClassOf(<urn:a> DataSomeValuesFrom(<urn:d>)))",
                  "data range", 1},
        Malformed{"EquivalentWithOneOperand", "Ontology(EquivalentClasses(<urn:a>))", "at least 2", 1},
        Malformed{"EmptyLanguageTag", "Ontology(AnnotationAssertion(<urn:l> <urn:a> \"x\"@))", "language tag", 1},
        Malformed{"HasKeyWithoutGroups", "Ontology(HasKey(<urn:C> <urn:p>))", "expected '('", 1},
        Malformed{"PrefixWithoutColon", "Prefix(ex=<urn:x>)\nOntology()", "prefix name", 1},
        Malformed{"PrefixIriWithAngle", "Prefix(:=<h<ttp://a/>)\nOntology()",
                  "invalid IRI <h<ttp://a/> for prefix ':': it contains '<'", 1},
        Malformed{"PrefixIriWithSpace", "Prefix(:=<urn:a/>)\nPrefix(ex:=<urn:a b/>)\nOntology()",
                  "invalid IRI <urn:a b/> for prefix 'ex:': it contains whitespace", 2},
        Malformed{"PrefixIriRelative", "\n\nPrefix(ex:=<a/b#>)\nOntology()", "for prefix 'ex:': it is not an absolute IRI", 3},
        Malformed{"PrefixIriEmpty", "Prefix(ex:=<>)\nOntology()", "for prefix 'ex:': it is not an absolute IRI", 1},
        Malformed{"DescriptionGraphRule", "Ontology(\nDescriptionGraphRule())", "not supported", 2},
        Malformed{"BadEntityKind", "Ontology(Declaration(Thing(<urn:a>)))", "expected an entity", 1},
        Malformed{"DoubleInverse", "Ontology(SubClassOf(<urn:a> ObjectSomeValuesFrom(ObjectInverseOf(ObjectInverseOf(<urn:p>)) <urn:b>)))",
                  "expected an IRI", 1},
        Malformed{"NulByte", std::string("Ontology(\0)", 11), "expected an axiom", 1},
        Malformed{"LiteralAsClass", "Ontology(SubClassOf(\"x\" <urn:b>))", "expected a class expression", 1},
        Malformed{"RuleWithoutHead", "Ontology(DLSafeRule(Body()))", "'Head('", 1},
        Malformed{"EmptyBlankLabel", "Ontology(ClassAssertion(<urn:C> _:))", "anonymous individual", 1},
        Malformed{"FacetWithoutLiteral", "Ontology(DatatypeDefinition(<urn:t> DatatypeRestriction(<urn:i> <urn:f>)))",
                  "expected a literal", 1}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

TEST(Functional, PrefixesOfAnySchemeAreRead) {
  // Only what no name could be made from is refused, not schemes the loader
  // happens not to accept for entities.
  for (const char* ns : {"urn:", "tag:a.org,2020:", "http://a/#", "x-y.z+w:"}) {
    Ontology o = read_ok(std::string("Prefix(p:=<") + ns + ">)\nOntology()");
    EXPECT_EQ(o.components().size(), 0u) << ns;
  }
  // A scheme may not begin with a digit, so 9a:x is refused. After two spaces, Prefix( takes
  // columns 3 to 9 and b:= columns 10 to 12, so the reported column 13 is the opening angle
  // bracket of the IRI.
  ReadError e = read_err("Prefix(:=<urn:a/>)\n  Prefix(b:=<9a:x>)\nOntology()");
  EXPECT_EQ(e.line, 2u);
  EXPECT_EQ(e.column, 13u);
}

// Columns count from 1 and include the indentation: SubClassOf( fills 3 to 13, <urn:a> 14 to 20, a
// space 21, and the offending 42 starts at 22.
TEST(Functional, ErrorColumnPointsAtTheToken) {
  ReadError e = read_err("Ontology(\n  SubClassOf(<urn:a> 42))");
  EXPECT_EQ(e.line, 2u);
  EXPECT_EQ(e.column, 22u);
}

TEST(Functional, DeepNestingFailsCleanlyNamingTheLimit) {
  // The nesting is a hundred times the default limit of 1000, so a reader that recursed without
  // counting would risk running out of stack before it could report anything.
  std::string deep = "Ontology(SubClassOf(<urn:a> ";
  for (int i = 0; i < 100000; ++i) deep += "ObjectComplementOf(";
  deep += "<urn:b>";
  for (int i = 0; i < 100000; ++i) deep += ")";
  deep += "))";
  ReadError e = read_err(deep);
  EXPECT_NE(e.message.find("nesting depth exceeds maximum of 1000"), std::string::npos) << e.display();
  EXPECT_EQ(e.line, 1u);

  // Brackets without keywords fail for another reason than depth, so all that is asked is that an
  // error comes back with some message.
  std::string parens = "Ontology(" + std::string(100000, '(') + std::string(100000, ')') + ")";
  ReadError p = read_err(parens);
  EXPECT_FALSE(p.message.empty());

  // Shows that the limit comes from the options and that the message quotes the value in force.
  // Three nested complements already go past 4, so the count includes more levels than the
  // complements themselves.
  ReadOptions tight;
  tight.max_depth = 4;
  ReadError t = read_err(body("SubClassOf(:A ObjectComplementOf(ObjectComplementOf(ObjectComplementOf(:B))))"), tight);
  EXPECT_NE(t.message.find("maximum of 4"), std::string::npos) << t.display();
}

TEST(Functional, NestingWithinTheLimitParses) {
  std::string text = "Ontology(SubClassOf(<urn:a> ";
  for (int i = 0; i < 900; ++i) text += "ObjectComplementOf(";
  text += "<urn:b>";
  text += std::string(900, ')');
  text += "))";
  Ontology o = read_ok(text);
  EXPECT_EQ(o.component_count(), 1u);
  // 900 complements plus the names urn:a and urn:b. Each complement has a different operand, so
  // equal nodes are not merged away here.
  EXPECT_EQ(o.node_count(), 902u);
}

TEST(Functional, ReadsOnlyTheBytesHandedToIt) {
  std::string buffer = "Ontology()garbage";
  // The view covers the ten characters of Ontology() while the buffer goes on behind it. Reading
  // past the view's end would meet the garbage and report trailing content.
  Ontology o = read_ok(std::string_view(buffer).substr(0, 10));
  EXPECT_EQ(o.component_count(), 0u);
  std::string full = "Ontology(Declaration(Class(<urn:a>)))";
  // Every proper prefix of the document lacks at least the last bracket, so each must be refused.
  // The view is not zero-terminated, and the reader has to stop at its length even in the middle
  // of a keyword or IRI.
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    BlankNodeScope scope;
    auto r = read_functional(std::string_view(full).substr(0, cut), scope);
    EXPECT_FALSE(r.has_value()) << cut;
  }
}

// The same 200000 distinct names serve as operands of a nested union and of an axiom itself, so
// both storage paths must hold a long list without cutting it short.
TEST(Functional, LongListsAndManyAxioms) {
  std::string ops;
  for (int i = 0; i < 200000; ++i) ops += "<urn:c" + std::to_string(i) + "> ";
  Ontology o = read_ok(body("SubClassOf(:A ObjectUnionOf(" + ops + "))\nDisjointClasses(" + ops + ")"));
  ASSERT_EQ(o.component_count(), 2u);
  EXPECT_EQ(o.args(o.args(o.components()[0])[1]).size(), 200000u);
  EXPECT_EQ(o.args(o.components()[1]).size(), 200000u);
}

// The ids are compared, not the structure: equal expressions in different axioms resolve to one
// node, so changing a node would affect each axiom that uses it.
TEST(Functional, SharedSubExpressions) {
  Ontology o = read_ok(body(
      "SubClassOf(:A ObjectSomeValuesFrom(:p ObjectIntersectionOf(:B :C)))\n"
      "SubClassOf(:D ObjectSomeValuesFrom(:p ObjectIntersectionOf(:B :C)))\n"));
  EXPECT_EQ(o.args(o.components()[0])[1], o.args(o.components()[1])[1]);
}

}  // namespace

namespace {

// Reads, writes and reads again. The canonical dump makes the comparison independent of anonymous
// ids, which differ between the two reads, but it also ignores component order, so order is
// checked separately through the kinds.
TEST(Functional, WrittenDocumentReadsBackEqual) {
  BlankNodeScope scope;
  auto first = read_functional(read_file(data_path("all_components.ofn")), scope);
  ASSERT_TRUE(first.has_value());
  std::string text = to_functional(*first);
  auto second = read_functional(text, scope);
  ASSERT_TRUE(second.has_value()) << second.error().display() << "\n" << text;
  EXPECT_EQ(canonical_dump(*first), canonical_dump(*second));
  EXPECT_EQ(first->component_count(), second->component_count());
  // Components keep their document order.
  for (std::size_t i = 0; i < first->component_count(); ++i) {
    EXPECT_EQ(first->components()[i].kind, second->components()[i].kind) << i;
  }
}

}  // namespace

namespace {

TEST(Functional, OntologyOwnsItsTextsAfterTheInputIsGone) {
  BlankNodeScope scope;
  std::optional<Ontology> kept;
  {
    std::string text = read_file(data_path("all_components.ofn"));
    auto r = read_functional(text, scope);
    ASSERT_TRUE(r.has_value());
    kept.emplace(std::move(*r));
    // Overwrites the buffer while it is still allocated. Text that merely pointed into it would
    // now read as x's, whereas freed memory might still hold the old bytes and let the mistake
    // pass.
    std::fill(text.begin(), text.end(), 'x');
  }
  std::string dump = canonical_dump(*kept);
  EXPECT_NE(dump.find("http://example.org/all#A"), std::string::npos);
  EXPECT_NE(dump.find("plain text with"), std::string::npos);
}

}  // namespace

namespace {

TEST(Functional, VeryLongNamesAreReadAndShared) {
  // With 70000 characters the name is longer than a 16-bit length can hold (65535). The two
  // spellings give different IRIs, urn:xxx... and urn:t#xxx..., so a and b must be two nodes, each
  // found again in the later axioms.
  std::string local(70000, 'x');
  std::string full = "<urn:" + local + ">";
  Ontology o = read_ok(body("SubClassOf(" + full + " :" + local + ")\nSubClassOf(:" + local + " " + full +
                            ")\nClassAssertion(" + full + " :a)\n"));
  ASSERT_EQ(o.component_count(), 3u);
  NodeId a = o.args(o.components()[0])[0];
  NodeId b = o.args(o.components()[0])[1];
  EXPECT_EQ(o.args(o.components()[1])[0], b);
  EXPECT_EQ(o.args(o.components()[1])[1], a);
  EXPECT_EQ(o.args(o.components()[2])[0], a);
  // Four characters for "urn:" plus 70000, which would reveal a shortened name even if both
  // occurrences had been cut alike.
  EXPECT_EQ(o.node_iri(a).size(), 4 + local.size());
  EXPECT_EQ(o.node_iri(b), "urn:t#" + local);
}

}  // namespace
