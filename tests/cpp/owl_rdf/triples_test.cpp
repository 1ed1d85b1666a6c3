/*
 * Checks the parsing step that turns RDF/XML or Turtle text into an indexed triple graph, before
 * any OWL meaning is given to it. The tests look at three things: that terms, blank labels and
 * line numbers arrive as written, that bad input gives an error with a position, and that input
 * built to be slow or huge is refused early. Terms are reached by id through the graph's term
 * table, where 0 means no term, so the loops over terms start at 1. Triples are found with about,
 * which gives triple indexes to use with triple and line.
 */
#include <gtest/gtest.h>

#include <string>

#include "owl/rdf/triples.hpp"
#include "test_util.hpp"

namespace kavrendil::owl::rdf {
namespace {

using testing::data_path;
using testing::read_file;

TEST(ParseTriples, TurtleTermsLiteralsAndLines) {
  auto g = parse_triples(
      "@prefix : <http://example.org/t#> .\n"
      ":a :p \"x\" , \"y\"@en , 5 , \"z\"^^<http://www.w3.org/2001/XMLSchema#string> .\n"
      ":a :q <rel> .\n",
      "http://example.org/base/doc", RdfSyntax::Turtle);
  ASSERT_TRUE(g.has_value()) << g.error().display();
  const TermTable& t = g->terms();
  EXPECT_EQ(g->size(), 5u);
  TermId a = t.find_iri("http://example.org/t#a");
  TermId p = t.find_iri("http://example.org/t#p");
  // A failed lookup gives 0, so this has to hold before the id is used as a subject.
  ASSERT_NE(a, 0u);
  // The indexes come in the order of the text, which is why the checks below can tell the four
  // values apart by position.
  auto values = g->about(a, p);
  ASSERT_EQ(values.size(), 4u);
  const Term& plain = t[g->triple(values[0]).o];
  EXPECT_EQ(plain.text, "x");
  EXPECT_EQ(plain.datatype, 0u);
  EXPECT_TRUE(plain.lang.empty());
  EXPECT_EQ(t[g->triple(values[1]).o].lang, "en");
  // A datatype is itself a term id, so two lookups are needed: from the object to its datatype,
  // then to that datatype's text. The bare 5 gets xsd:integer without the document naming it.
  EXPECT_EQ(t[t[g->triple(values[2]).o].datatype].text, "http://www.w3.org/2001/XMLSchema#integer");
  EXPECT_EQ(t[g->triple(values[3]).o].datatype, 0u);  // "z"^^xsd:string is the simple literal "z"
  EXPECT_EQ(g->line(values[0]), 2u);
  // Relative IRIs resolve against the base.
  EXPECT_NE(t.find_iri("http://example.org/base/rel"), 0u);
  EXPECT_EQ(g->line(g->about(a, t.find_iri("http://example.org/t#q")).front()), 3u);
}

// A label from the document is stored with a "u" in front, so genid1 becomes ugenid1, while
// generated nodes start with "g". The two groups cannot overlap whatever label a document picks.
TEST(ParseTriples, WrittenAndGeneratedBlankLabelsNeverMeet) {
  // raptor names unlabelled nodes "genid<n>"; a document may use that label too.
  auto g = parse_triples(
      "@prefix : <http://example.org/t#> .\n"
      "_:genid1 :p [ :q \"inner\" ] .\n"
      "_:genid1 :r _:genid1 .\n",
      "", RdfSyntax::Turtle);
  ASSERT_TRUE(g.has_value()) << g.error().display();
  const TermTable& t = g->terms();
  TermId written = 0;
  TermId made = 0;
  for (TermId i = 1; i < t.size(); ++i) {
    if (!t.is_blank(i)) continue;
    if (t[i].text == "ugenid1") written = i;
    if (t[i].text.starts_with("g")) made = i;
  }
  ASSERT_NE(written, 0u);
  ASSERT_NE(made, 0u);
  // The written node is the subject of :p and :r, the generated one of :q alone. If the two were
  // merged, one node would hold all 3 triples.
  EXPECT_EQ(g->about(written).size(), 2u);
  EXPECT_EQ(g->about(made).size(), 1u);
}

// The two ex:q triples have the same subject and predicate and differ only in their blank object:
// one is labelled genid1 by the document, the other is made for the unnamed inner element.
TEST(ParseTriples, RdfXmlNodeIdsAreKeptApartFromGeneratedNodes) {
  auto g = parse_triples(
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:ex='http://ex/'>\n"
      "<rdf:Description rdf:about='http://ex/a'><ex:q rdf:nodeID='genid1'/><ex:q><rdf:Description/></ex:q>"
      "</rdf:Description></rdf:RDF>\n",
      "", RdfSyntax::RdfXml);
  ASSERT_TRUE(g.has_value()) << g.error().display();
  TermId a = g->terms().find_iri("http://ex/a");
  EXPECT_EQ(g->about(a).size(), 2u);
}

struct BadInput {
  const char* name;
  const char* file;
  RdfSyntax syntax;
  const char* message;
  std::size_t line;
};

class MalformedSyntax : public ::testing::TestWithParam<BadInput> {};

TEST_P(MalformedSyntax, GivesAReadErrorWithItsLine) {
  const BadInput& c = GetParam();
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  auto g = parse_triples(read_file(data_path(c.file)), "http://example.org/m", c.syntax);
  // Both captures end before the first assertion. A failed ASSERT leaves the function at once, and
  // the streams would otherwise stay redirected for the tests that follow.
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(g.has_value());
  EXPECT_NE(g.error().message.find(c.message), std::string::npos) << g.error().display();
  EXPECT_EQ(g.error().line, c.line) << g.error().display();
  EXPECT_EQ(err, "");  // the parser's complaints are ours to report, never printed
  EXPECT_EQ(out, "");
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedSyntax,
                         ::testing::Values(BadInput{"xml", "rdf/malformed/bad_xml.rdf", RdfSyntax::RdfXml,
                                                    "invalid RDF/XML", 5},
                                           BadInput{"turtle", "rdf/malformed/bad_turtle.ttl", RdfSyntax::Turtle,
                                                    "invalid Turtle", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseTriples, RepeatedRdfIdNamesTheSameIri) {
  auto g = parse_triples(
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:ex='http://ex/' xml:base='http://ex/o'>\n"
      "<rdf:Description rdf:ID='A'><ex:p>1</ex:p></rdf:Description>\n"
      "<rdf:Description rdf:ID='A'><ex:q>2</ex:q></rdf:Description>\n</rdf:RDF>\n",
      "", RdfSyntax::RdfXml);
  ASSERT_TRUE(g.has_value()) << g.error().display();
  EXPECT_EQ(g->about(g->terms().find_iri("http://ex/o#A")).size(), 2u);
}

TEST(ParseTriples, ByteOrderMarksAreSkipped) {
  auto ttl = parse_triples("\xEF\xBB\xBF@prefix : <http://ex/> .\n:a :b :c .\n", "", RdfSyntax::Turtle);
  ASSERT_TRUE(ttl.has_value()) << ttl.error().display();
  EXPECT_EQ(ttl->size(), 1u);
  EXPECT_EQ(ttl->line(0), 2u);
  // An XML declaration must stand at the very start of a document, so leftover mark bytes in front
  // of it would matter here.
  auto xml = parse_triples(
      "\xEF\xBB\xBF<?xml version='1.0'?>\n<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
      "xmlns:ex='http://ex/'><rdf:Description rdf:about='http://ex/a'><ex:b rdf:resource='http://ex/c'/>"
      "</rdf:Description></rdf:RDF>",
      "", RdfSyntax::RdfXml);
  ASSERT_TRUE(xml.has_value()) << xml.error().display();
  EXPECT_EQ(xml->size(), 1u);
}

TEST(ParseTriples, TruncatedAndEmptyInputs) {
  auto rdfxml = parse_triples("<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>", "",
                              RdfSyntax::RdfXml);
  EXPECT_FALSE(rdfxml.has_value());
  auto empty_xml = parse_triples("", "", RdfSyntax::RdfXml);
  // Empty RDF/XML may be refused or read as no triples, and both are accepted here. Empty Turtle,
  // checked next, is a valid document and must succeed.
  if (empty_xml) {
    EXPECT_EQ(empty_xml->size(), 0u);
  }
  auto empty_ttl = parse_triples("", "", RdfSyntax::Turtle);
  ASSERT_TRUE(empty_ttl.has_value());
  EXPECT_EQ(empty_ttl->size(), 0u);
  // The length is given because the text starts with a NUL; without it the string would be built
  // empty.
  auto bytes = parse_triples(std::string("\0\xff\xfe<", 4), "", RdfSyntax::Turtle);
  EXPECT_FALSE(bytes.has_value());
  // A NUL inside a literal would otherwise cut the literal short unnoticed.
  auto nul = parse_triples(std::string("<http://a> <http://b> \"x\0y\" .\n", 30), "", RdfSyntax::Turtle);
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().line, 1u);
  // Columns count from 1. The two IRIs with their spaces take 22 characters, the quote is the
  // 23rd, x the 24th and the NUL the 25th.
  EXPECT_EQ(nul.error().column, 25u);
  auto xml_nul = parse_triples(std::string("<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\0</rdf:RDF>", 76),
                               "", RdfSyntax::RdfXml);
  EXPECT_FALSE(xml_nul.has_value());
}

// The entity points at a local file whose text would land in the ex:p literal if it were loaded.
// Either the document is refused, or no term may contain the "root:" found in such a file.
TEST(ParseTriples, ExternalEntitiesAreNotLoaded) {
  std::string doc =
      "<?xml version='1.0'?>\n"
      "<!DOCTYPE rdf:RDF [ <!ENTITY ext SYSTEM 'file:///etc/passwd'> ]>\n"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:ex='http://ex/'>\n"
      "<rdf:Description rdf:about='http://ex/a'><ex:p>&ext;</ex:p></rdf:Description></rdf:RDF>\n";
  auto g = parse_triples(doc, "", RdfSyntax::RdfXml);
  if (!g) return;  // refusing the document is as good as not reading the file
  for (TermId i = 1; i < g->terms().size(); ++i) {
    EXPECT_EQ(g->terms()[i].text.find("root:"), std::string::npos);
  }
}

TEST(ParseTriples, EntityExpansionBombFails) {
  std::string doc = "<?xml version='1.0'?>\n<!DOCTYPE rdf:RDF [\n<!ENTITY l0 'lollollollollollollollollollol'>\n";
  // Each entity holds ten references to the one before it, so the single &l9; in the document
  // stands for 10^9 copies of l0. The parse has to fail instead of expanding them.
  for (int i = 1; i < 10; ++i) {
    doc += "<!ENTITY l" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) doc += "&l" + std::to_string(i - 1) + ";";
    doc += "'>\n";
  }
  doc +=
      "]>\n<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:ex='http://ex/'>\n"
      "<rdf:Description rdf:about='http://ex/a'><ex:p>&l9;</ex:p></rdf:Description></rdf:RDF>\n";
  auto g = parse_triples(doc, "", RdfSyntax::RdfXml);
  EXPECT_FALSE(g.has_value());
}

// A failed parse must leave nothing behind that spoils the next one. The first text stops before
// its object, and the second is complete.
TEST(ParseTriples, ParsesAgainAfterAnError) {
  EXPECT_FALSE(parse_triples("@prefix : <x> . :a :b", "", RdfSyntax::Turtle).has_value());
  auto ok = parse_triples("<http://ex/a> <http://ex/b> <http://ex/c> .", "", RdfSyntax::Turtle);
  ASSERT_TRUE(ok.has_value()) << ok.error().display();
  EXPECT_EQ(ok->size(), 1u);
}

}  // namespace
}  // namespace kavrendil::owl::rdf

namespace kavrendil::owl::rdf {
namespace {

std::string nested_rdfxml(int depth) {
  std::string s =
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:ex='http://ex/'>\n"
      "<rdf:Description rdf:about='http://ex/a'>";
  for (int i = 0; i < depth; ++i) s += "<ex:p><rdf:Description>";
  for (int i = 0; i < depth; ++i) s += "</rdf:Description></ex:p>";
  s += "</rdf:Description></rdf:RDF>\n";
  return s;
}

TEST(ParseTriples, DeepRdfXmlIsRefusedBeforeParsing) {
  // raptor's cost per element grows with the depth: 100,000 levels would
  // take hours, so the depth is measured first.
  auto deep = parse_triples(nested_rdfxml(100000), "", RdfSyntax::RdfXml);
  ASSERT_FALSE(deep.has_value());
  EXPECT_NE(deep.error().message.find("nested deeper than 1000 levels"), std::string::npos) << deep.error().display();
  EXPECT_EQ(deep.error().line, 2u);
  EXPECT_GT(deep.error().column, 1u);
  // The last argument replaces the default limit: 30 levels are 62 nested elements, well over 20.
  auto limited = parse_triples(nested_rdfxml(30), "", RdfSyntax::RdfXml, 20);
  EXPECT_FALSE(limited.has_value());
  // 200 levels are 402 nested elements, which stays under the default of 1000.
  auto fine = parse_triples(nested_rdfxml(200), "", RdfSyntax::RdfXml);
  ASSERT_TRUE(fine.has_value()) << fine.error().display();
  EXPECT_EQ(fine->size(), 200u);
}

// The limit of 3 is exactly the real depth: rdf:RDF, rdf:Description, ex:p. A tag counted by
// mistake in the comments, the processing instruction, the CDATA section or the quoted attribute
// would go past it. The '>' inside the attribute must not end the tag either. The two triples are
// the ex:q attribute and the ex:p text.
TEST(ParseTriples, MarkupThatIsNotAnElementDoesNotCount) {
  std::string doc =
      "<?xml version='1.0'?>\n<!DOCTYPE rdf:RDF [ <!ENTITY ex 'http://ex/'> <!-- <a><b> --> ]>\n"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:ex='http://ex/'>\n"
      "<!-- <x><x><x> -->\n<?pi <y><y> ?>\n"
      "<rdf:Description rdf:about='&ex;a' ex:q=\"a > b &lt;c>\"><ex:p><![CDATA[<z><z><z>]]></ex:p></rdf:Description>\n"
      "</rdf:RDF>\n";
  auto g = parse_triples(doc, "", RdfSyntax::RdfXml, 3);
  ASSERT_TRUE(g.has_value()) << g.error().display();
  EXPECT_EQ(g->size(), 2u);
}

TEST(ParseTriples, EntitiesHoldingMarkupAreRefused) {
  std::string doc =
      "<?xml version='1.0'?>\n<!DOCTYPE rdf:RDF [\n <!ENTITY e '<ex:p><rdf:Description/></ex:p>'>\n]>\n"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:ex='http://ex/'>\n"
      "<rdf:Description rdf:about='http://ex/a'>&e;</rdf:Description></rdf:RDF>\n";
  auto g = parse_triples(doc, "", RdfSyntax::RdfXml);
  ASSERT_FALSE(g.has_value());
  EXPECT_NE(g.error().message.find("entity declarations holding markup"), std::string::npos) << g.error().display();
  EXPECT_EQ(g.error().line, 3u);
}

// Turtle is given no depth limit here, yet 100,000 open brackets must end in a read error and not
// in a crash.
TEST(ParseTriples, DeepTurtleFailsCleanly) {
  std::string doc = "@prefix : <http://ex/> .\n:a :p ";
  for (int i = 0; i < 100000; ++i) doc += "[ :p ";
  doc += ":z";
  for (int i = 0; i < 100000; ++i) doc += " ]";
  doc += " .\n";
  auto g = parse_triples(doc, "", RdfSyntax::Turtle);
  ASSERT_FALSE(g.has_value());
  EXPECT_NE(g.error().message.find("nesting too deep"), std::string::npos) << g.error().display();
}

}  // namespace
}  // namespace kavrendil::owl::rdf

namespace kavrendil::owl::rdf {
namespace {

// Shapes on which the XML layers below raptor slow down quadratically.
TEST(ParseTriples, QuadraticRdfXmlShapesAreRefused) {
  std::string attrs =
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:ex='http://ex/'>\n"
      "<rdf:Description rdf:about='http://ex/a'";
  // The names differ, from ex:p0 to ex:p19999, so the count is the reason for the refusal and not
  // a repeated attribute.
  for (int i = 0; i < 20000; ++i) attrs += testing::numbered(" ex:p", i) + "='v'";
  attrs += "/></rdf:RDF>\n";
  auto many = parse_triples(attrs, "", RdfSyntax::RdfXml);
  ASSERT_FALSE(many.has_value());
  EXPECT_NE(many.error().message.find("more than 10000 attributes"), std::string::npos) << many.error().display();
  EXPECT_EQ(many.error().line, 2u);

  std::string ns = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'";
  // All 2,000 prefixes are declared on the root element and so are in scope together, which is
  // what the limit counts.
  for (int i = 0; i < 2000; ++i) ns += testing::numbered(" xmlns:n", i) + "='http://ex/'";
  ns += "></rdf:RDF>\n";
  auto scoped = parse_triples(ns, "", RdfSyntax::RdfXml);
  ASSERT_FALSE(scoped.has_value());
  EXPECT_NE(scoped.error().message.find("namespace declarations in scope"), std::string::npos);

  // A run of quotes in one tag that never closes: every pair is a value, and
  // the count is refused where it passes the limit, not at the tag's end
  // (which never comes). Looking back over the tag from each quote made this
  // quadratic.
  for (char quote : {'"', '\''}) {
    // 400,000 quotes make 200,000 empty values, far more than the 10,000 allowed. Both kinds of
    // quote are tried, as either can enclose a value.
    const std::string run = "<" + std::string(400000, quote);
    auto refused = parse_triples(run, "", RdfSyntax::RdfXml);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message.find("more than 10000 attributes"), std::string::npos)
        << refused.error().display();
    EXPECT_EQ(refused.error().line, 1u);
  }

  // Declarations repeated on sibling elements do not pile up.
  std::string siblings = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n";
  // 3,000 declarations in total, more than the 2,000 refused above, but each goes out of scope
  // when its element closes. A count that was not lowered at the end tag would refuse this
  // document.
  for (int i = 0; i < 3000; ++i) {
    siblings += testing::numbered("<rdf:Description xmlns:ex='http://ex/' rdf:about='http://ex/a", i) +
                "'><ex:p>v</ex:p></rdf:Description>\n";
  }
  siblings += "</rdf:RDF>\n";
  auto ok = parse_triples(siblings, "", RdfSyntax::RdfXml);
  ASSERT_TRUE(ok.has_value()) << ok.error().display();
  EXPECT_EQ(ok->size(), 3000u);
}

}  // namespace
}  // namespace kavrendil::owl::rdf

namespace kavrendil::owl::rdf {
namespace {

TEST(ParseTriples, ParserWarningsAreNotPrinted) {
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // The input mixes an unknown rdf: attribute, an attribute without a namespace and an unknown
  // parseType, which a parser may complain about without giving up. Both streams are captured
  // around the call and must stay empty.
  auto g = parse_triples(
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:ex='http://ex/'>\n"
      "<rdf:Description rdf:about='http://ex/a' rdf:bogus='1' bare='2'><ex:p rdf:parseType='Unknown'>x</ex:p>"
      "</rdf:Description></rdf:RDF>\n",
      "", RdfSyntax::RdfXml);
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "");
  (void)g;  // warnings or a refusal: either way nothing is printed
}

}  // namespace
}  // namespace kavrendil::owl::rdf
