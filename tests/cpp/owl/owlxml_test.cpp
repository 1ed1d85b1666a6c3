/*
 * Runs the OWL/XML reader on documents built as strings or loaded from data files, and checks
 * either the Ontology it returns or the ReadError. Accepted input is judged by its canonical dump,
 * its table of IRIs or the arguments of single components; refused input by a part of the error
 * message and often by its line. The small helpers wrap a document body in a standard head and
 * read it in a blank node scope of its own, while tests that compare documents or control
 * lifetimes call the reader directly. Tests that write temporary files remove them after their
 * last check.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "owl/read.hpp"
#include "test_util.hpp"

using namespace kavrendil::owl;
using namespace kavrendil::owl::testing;

namespace {

constexpr const char* kHead =
    "<?xml version=\"1.0\"?>\n<Ontology xmlns=\"http://www.w3.org/2002/07/owl#\" ontologyIRI=\"urn:t\">\n";

std::string doc(std::string_view inner) { return std::string(kHead) + std::string(inner) + "\n</Ontology>\n"; }

// Each call makes its own scope, which ends with the call, so callers use the returned ontology
// after the scope is gone. Blank nodes from two calls share no scope.
std::expected<Ontology, ReadError> read(std::string_view text, const ReadOptions& options = {}) {
  BlankNodeScope scope;
  return read_owlxml(text, scope, options);
}

// The functional syntax file gives the expected dump, and both XML forms of the same content must
// reproduce it. All three reads share one scope. The component counts are compared as well as the
// dumps.
TEST(OwlXml, SameOntologyAsFunctionalSyntaxInBothRootForms) {
  BlankNodeScope scope;
  auto f = read_functional(read_file(data_path("all_components.ofn")), scope);
  ASSERT_TRUE(f.has_value()) << f.error().display();
  std::string expected = canonical_dump(*f);
  for (auto name : {"all_components.owx", "all_components_prefixed.owx"}) {
    auto x = read_owlxml(read_file(data_path(name)), scope);
    ASSERT_TRUE(x.has_value()) << name << ": " << x.error().display();
    EXPECT_EQ(expected, canonical_dump(*x)) << name;
    EXPECT_EQ(x->component_count(), f->component_count()) << name;
  }
}

// Three bases are at work: the root's, one set on a single Declaration, and the root's again for
// the elements that follow it.
TEST(OwlXml, RelativeIrisResolveAgainstXmlBase) {
  auto o = read(
      "<?xml version=\"1.0\"?>\n"
      "<Ontology xmlns=\"http://www.w3.org/2002/07/owl#\" xml:base=\"http://ex.org/dir/onto\" ontologyIRI=\"onto2\">\n"
      "<Declaration><Class IRI=\"#A\"/></Declaration>\n"
      "<Declaration xml:base=\"http://other.org/x/\"><Class IRI=\"B\"/></Declaration>\n"
      "<AnnotationAssertion><AnnotationProperty IRI=\"#l\"/><IRI>#A</IRI><Literal>a</Literal></AnnotationAssertion>\n"
      "</Ontology>");
  ASSERT_TRUE(o.has_value()) << o.error().display();
  // A relative reference replaces the last segment of the base path, so onto2 against /dir/onto
  // gives /dir/onto2. The fragment reference #A keeps that segment, and B under a base ending in a
  // slash is simply appended.
  EXPECT_EQ(o->iri(*o->ontology_iri()), "http://ex.org/dir/onto2");
  EXPECT_TRUE(o->find_iri("http://ex.org/dir/onto#A").has_value());
  EXPECT_TRUE(o->find_iri("http://other.org/x/B").has_value());
  // Two declarations and one annotation assertion.
  EXPECT_EQ(o->component_count(), 3u);
}

// "#name" IRIs take a short road; each base (with a fragment, a query, a
// change of base between elements, a base that is only a scheme and path)
// must give what the full resolution gives, written out by hand here.
TEST(OwlXml, FragmentIrisResolveLikeAnyRelativeIri) {
  struct Case {
    const char* base;
    const char* iri;
    const char* expected;
  };
  // A reference that is only a fragment keeps the path and query of the base and replaces its
  // fragment: #A against onto#old gives onto#A, while against onto?q=1 the query stays in front of
  // the fragment.
  const Case cases[] = {
      {"http://ex.org/dir/onto", "#A", "http://ex.org/dir/onto#A"},
      {"http://ex.org/dir/onto#old", "#A", "http://ex.org/dir/onto#A"},
      {"http://ex.org/dir/onto?q=1", "#A-b.c_d~e9", "http://ex.org/dir/onto?q=1#A-b.c_d~e9"},
      {"http://ex.org/dir/", "#A", "http://ex.org/dir/#A"},
      // The resolver writes a colon of an opaque path escaped; the short
      // road keeps what it writes.
      {"urn:x:y", "#A", "urn:x%3Ay#A"},
      // Not a plain name: resolved the long way, same answer form.
      {"http://ex.org/dir/onto", "#A%20B", "http://ex.org/dir/onto#A%20B"},
      {"http://ex.org/dir/onto", "#", "http://ex.org/dir/onto#"},
  };
  // The same attribute text appears three times: under the root's base, under a base set on the
  // element, and under the root's base again. A result remembered by text alone would be wrong at
  // the second place, and one not restored would be wrong at the third.
  for (const Case& c : cases) {
    auto o = read(std::string("<?xml version=\"1.0\"?>\n<Ontology xmlns=\"http://www.w3.org/2002/07/owl#\" xml:base=\"") +
                  c.base + "\">\n<Declaration><Class IRI=\"" + c.iri +
                  "\"/></Declaration>\n<Declaration xml:base=\"http://other.org/x/y\"><Class IRI=\"" + c.iri +
                  "\"/></Declaration>\n<Declaration><Class IRI=\"" + c.iri + "\"/></Declaration>\n</Ontology>");
    ASSERT_TRUE(o.has_value()) << c.base << " " << c.iri << ": " << o.error().display();
    std::string seen;
    // Gathers the whole IRI table so that a failure shows what the reader made of the text.
    for (IriId i = 0; i < o->iri_count(); ++i) seen += std::string(o->iri(i)) + " ";
    EXPECT_TRUE(o->find_iri(c.expected).has_value()) << c.base << " " << c.iri << ": " << seen;
    // This base has no fragment or query and each case's reference starts with '#', so plain
    // joining gives the right answer here.
    EXPECT_TRUE(o->find_iri(std::string("http://other.org/x/y") + (c.iri + 0)).has_value()) << c.base << " " << c.iri;
    // The first and third declarations must share one IRI and the second has its own. The root has
    // no ontologyIRI, so nothing else enters the table.
    EXPECT_EQ(o->iri_count(), 2u) << c.base << " " << c.iri;
  }
}

// A temporary file holds marker text that occurs nowhere in the documents. If the reader opened
// the file through an entity, the marker could surface in the dump or in the error message, so
// both are searched for it.
TEST(OwlXml, InternalEntitiesExpandExternalOnesAreNeverFetched) {
  auto tmp = std::filesystem::temp_directory_path() / "kavrendil_owl_xxe_secret.txt";
  {
    // The inner block closes the stream, so the text is on disk before any document refers to it.
    std::ofstream out(tmp);
    out << "TOP-SECRET-CONTENT";
  }
  std::string path = tmp.string();
  // External entity used in text: refused, the file is not read.
  std::string text_xxe =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE Ontology [<!ENTITY ex \"http://ex.org/\">"
      "<!ENTITY secret SYSTEM \"file://" + path + "\">]>\n"
      "<Ontology xmlns=\"http://www.w3.org/2002/07/owl#\">\n"
      "<AnnotationAssertion><AnnotationProperty IRI=\"&ex;l\"/><IRI>&ex;a</IRI><Literal>&secret;</Literal>"
      "</AnnotationAssertion>\n</Ontology>";
  auto r = read(text_xxe);
  ASSERT_FALSE(r.has_value());
  // The error must name the external entity as its reason. Failing for some other cause, such as a
  // syntax slip in the test document, does not satisfy the test.
  EXPECT_NE(r.error().message.find("external entity"), std::string::npos) << r.error().display();
  EXPECT_EQ(r.error().message.find("TOP-SECRET"), std::string::npos);
  // External entity in an attribute: the XML parser refuses it.
  std::string attr_xxe =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE Ontology [<!ENTITY secret SYSTEM \"file://" + path + "\">]>\n"
      "<Ontology xmlns=\"http://www.w3.org/2002/07/owl#\">\n"
      "<Declaration><Class IRI=\"urn:&secret;\"/></Declaration>\n</Ontology>";
  // Both outcomes are accepted here: the read may fail or give an ontology. The check is that the
  // file's content shows up in neither.
  auto a = read(attr_xxe);
  if (a.has_value()) {
    EXPECT_EQ(canonical_dump(*a).find("TOP-SECRET"), std::string::npos);
  } else {
    EXPECT_EQ(a.error().message.find("TOP-SECRET"), std::string::npos);
  }
  // An external DTD is not loaded.
  std::string dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE Ontology SYSTEM \"file://" + path + "\">\n" +
                    "<Ontology xmlns=\"http://www.w3.org/2002/07/owl#\"/>";
  // Naming an external DTD is no error in itself: the read succeeds, and the root without children
  // gives an ontology with no components.
  auto d = read(dtd);
  ASSERT_TRUE(d.has_value()) << d.error().display();
  EXPECT_EQ(d->component_count(), 0u);
  // Internal entities, in text and attributes, are read.
  std::string internal =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE Ontology [<!ENTITY ex \"http://ex.org/\"><!ENTITY two \"&ex;&ex;\">]>\n"
      "<Ontology xmlns=\"http://www.w3.org/2002/07/owl#\">\n"
      "<AnnotationAssertion><AnnotationProperty IRI=\"&ex;l\"/><IRI>&ex;a</IRI><Literal>[&two;]</Literal>"
      "</AnnotationAssertion>\n</Ontology>";
  auto i = read(internal);
  ASSERT_TRUE(i.has_value()) << i.error().display();
  auto args = i->args(i->components()[0]);
  // The arguments of an annotation assertion come as property, subject, value. The entity ex is
  // used in an attribute for the first and in element text for the second.
  EXPECT_EQ(i->node_iri(args[0]), "http://ex.org/l");
  EXPECT_EQ(i->node_iri(args[1]), "http://ex.org/a");
  // The entity two expands to two uses of ex, so the address appears twice in a row between the
  // brackets, which are literal text.
  EXPECT_EQ(i->literal(args[2]).lexical, "[http://ex.org/http://ex.org/]");
  std::filesystem::remove(tmp);
}

// Two shapes of entity abuse: one grows in size, the other only in depth.
TEST(OwlXml, EntityExpansionIsBounded) {
  std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE Ontology [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
  std::string prev = "a";
  // Each entity refers to the one before it ten times. e0 stands for 10 copies of a, e1 for 100,
  // and e8, the last, for 10 to the ninth copies, though the document itself stays small.
  for (int k = 0; k < 9; ++k) {
    std::string name = "e" + std::to_string(k);
    bomb += "<!ENTITY " + name + " \"";
    for (int j = 0; j < 10; ++j) bomb += "&" + prev + ";";
    bomb += "\">";
    prev = name;
  }
  bomb += "]>\n<Ontology xmlns=\"http://www.w3.org/2002/07/owl#\"><AnnotationAssertion>"
          "<AnnotationProperty IRI=\"urn:l\"/><IRI>urn:a</IRI><Literal>&" + prev + ";</Literal>"
          "</AnnotationAssertion></Ontology>";
  auto r = read(bomb);
  ASSERT_FALSE(r.has_value());
  // Which line is reported is left open; it only has to be a real one, as lines count from 1.
  EXPECT_GT(r.error().line, 0u);

  // A long chain of single references is refused (by libxml2's own checks or ours).
  std::string chain = "<?xml version=\"1.0\"?>\n<!DOCTYPE Ontology [<!ENTITY c0 \"x\">";
  // Each entity holds a single reference to its predecessor, so c30 expands to just one character
  // after 30 nested steps. A limit on expanded size alone would let it through; it takes a limit
  // on depth to refuse it.
  for (int k = 1; k <= 30; ++k) {
    chain += "<!ENTITY c" + std::to_string(k) + " \"&c" + std::to_string(k - 1) + ";\">";
  }
  chain += "]>\n<Ontology xmlns=\"http://www.w3.org/2002/07/owl#\"><AnnotationAssertion>"
           "<AnnotationProperty IRI=\"urn:l\"/><IRI>urn:a</IRI><Literal>&c30;</Literal>"
           "</AnnotationAssertion></Ontology>";
  auto c = read(chain);
  ASSERT_FALSE(c.has_value());
  EXPECT_NE(c.error().message.find("entity"), std::string::npos)
      << c.error().display();
}

TEST(OwlXml, LiteralsAnonymousIndividualsAndAbbreviatedIris) {
  // The document declares the prefix ex but not rdfs, and still has to be read, so rdfs:label
  // resolves without a declaration of its own.
  auto o = read(doc(
      "<Prefix name=\"ex\" IRI=\"http://ex.org/\"/>\n"
      "<DataPropertyAssertion><DataProperty abbreviatedIRI=\"ex:d\"/><AnonymousIndividual nodeID=\"n1\"/>"
      "<Literal xml:lang=\"fr\">chat</Literal></DataPropertyAssertion>\n"
      "<DataPropertyAssertion><DataProperty abbreviatedIRI=\"ex:d\"/><AnonymousIndividual nodeID=\"n1\"/>"
      "<Literal datatypeIRI=\"http://www.w3.org/2001/XMLSchema#integer\"> 5 </Literal></DataPropertyAssertion>\n"
      "<AnnotationAssertion><AnnotationProperty abbreviatedIRI=\"rdfs:label\"/>"
      "<AbbreviatedIRI>ex:a</AbbreviatedIRI><Literal><![CDATA[a < b]]></Literal></AnnotationAssertion>"));
  ASSERT_TRUE(o.has_value()) << o.error().display();
  ASSERT_EQ(o->component_count(), 3u);
  auto first = o->args(o->components()[0]);
  auto second = o->args(o->components()[1]);
  // The same nodeID within one document must give the same node, so the two subjects compare
  // equal.
  EXPECT_EQ(first[1], second[1]);
  EXPECT_EQ(o->literal(first[2]).language, "fr");
  // Literal text is kept exactly, spaces included.
  EXPECT_EQ(o->literal(second[2]).lexical, " 5 ");
  auto third = o->args(o->components()[2]);
  EXPECT_EQ(o->node_iri(third[1]), "http://ex.org/a");
  // CDATA content arrives as plain text, with the '<' unescaped.
  EXPECT_EQ(o->literal(third[2]).lexical, "a < b");
}

// One row of the table: the name becomes part of the test's name, the message is a part of the
// expected error text, and the line must match exactly, counting from 1.
struct Malformed {
  const char* name;
  std::string text;
  const char* message;
  std::size_t line;
};

// Carries no state; it only ties the parameter type to the tests below.
class OwlXmlMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(OwlXmlMalformed, GivesReadErrorWithLine) {
  const Malformed& m = GetParam();
  auto r = read(m.text);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find(m.message), std::string::npos) << r.error().display();
  EXPECT_EQ(r.error().line, m.line) << r.error().display();
}

INSTANTIATE_TEST_SUITE_P(
    Table, OwlXmlMalformed,
    ::testing::Values(
        Malformed{"Empty", "", "", 1},
        Malformed{"NotXml", "Ontology(\n)", "malformed XML", 1},
        Malformed{"WrongRoot", "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>",
                  "root element must be Ontology", 2},
        Malformed{"RootWithoutNamespace", "<Ontology>\n</Ontology>", "without a namespace", 1},
        Malformed{"Unclosed", std::string(kHead) + "<Declaration><Class IRI=\"urn:a\"/>\n", "malformed XML", 3},
        Malformed{"UnknownElement", doc("<Declaration><Thing IRI=\"urn:a\"/></Declaration>"), "unknown OWL/XML element", 3},
        Malformed{"MissingIri", doc("<Declaration><Class/></Declaration>"), "needs an IRI", 3},
        Malformed{"WrongArity", doc("\n<SubClassOf><Class IRI=\"urn:a\"/></SubClassOf>"), "needs 2 operands", 4},
        Malformed{"BadCardinality", doc("<SubClassOf><Class IRI=\"urn:a\"/><ObjectMinCardinality cardinality=\"x\">"
                                        "<ObjectProperty IRI=\"urn:p\"/></ObjectMinCardinality></SubClassOf>"),
                  "non-negative integer", 3},
        Malformed{"HugeCardinality", doc("<SubClassOf><Class IRI=\"urn:a\"/><ObjectMinCardinality cardinality=\"99999999999\">"
                                         "<ObjectProperty IRI=\"urn:p\"/></ObjectMinCardinality></SubClassOf>"),
                  "cardinality exceeds maximum", 3},
        Malformed{"UndeclaredPrefix", doc("<Declaration><Class abbreviatedIRI=\"ex:a\"/></Declaration>"), "undeclared prefix", 3},
        Malformed{"PrefixIriWithAngle", doc("<Prefix name=\"ex\" IRI=\"h&lt;ttp://a/\"/>"),
                  "invalid IRI \"h<ttp://a/\" for prefix 'ex:': it contains '<'", 3},
        Malformed{"PrefixIriRelative", doc("\n<Prefix name=\"\" IRI=\"a/b#\"/>"),
                  "for prefix ':': it is not an absolute IRI", 4},
        Malformed{"ElementBaseWithSpace", doc("<Declaration xml:base=\"urn:a b/\"><Class IRI=\"c\"/></Declaration>"),
                  "invalid xml:base \"urn:a b/\": it contains whitespace", 3},
        Malformed{"RootBaseWithAngle",
                  "<?xml version=\"1.0\"?>\n<Ontology xmlns=\"http://www.w3.org/2002/07/owl#\" "
                  "xml:base=\"h&lt;ttp://a/\">\n</Ontology>\n",
                  "invalid xml:base \"h<ttp://a/\": it contains '<'", 2},
        Malformed{"ForeignElement", doc("<x:Foo xmlns:x=\"urn:x\"/>"), "not in the OWL namespace", 3},
        Malformed{"TextInOntology", doc("stray text"), "unexpected text", 4},
        Malformed{"LiteralAsClass", doc("<SubClassOf><Literal>x</Literal><Class IRI=\"urn:b\"/></SubClassOf>"),
                  "expected a class expression", 3},
        Malformed{"AnonymousWithoutNodeId", doc("<ClassAssertion><Class IRI=\"urn:C\"/><AnonymousIndividual/></ClassAssertion>"),
                  "nodeID", 3},
        Malformed{"RuleWithoutHead", doc("<DLSafeRule><Body/></DLSafeRule>"), "needs 2 operands", 3}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

// Nesting far beyond the limit must come back as an ordinary error and not exhaust the call stack.
// A smaller document then checks that the limit can be set through the options.
TEST(OwlXml, DeepNestingFailsCleanly) {
  std::string text = std::string(kHead) + "<SubClassOf><Class IRI=\"urn:a\"/>";
  for (int i = 0; i < 100000; ++i) text += "<ObjectComplementOf>";
  text += "<Class IRI=\"urn:b\"/>";
  for (int i = 0; i < 100000; ++i) text += "</ObjectComplementOf>";
  text += "</SubClassOf></Ontology>";
  auto r = read(text);
  ASSERT_FALSE(r.has_value());
  EXPECT_GT(r.error().line, 0u);
  ReadOptions tight;
  // The small document nests five elements below the root: SubClassOf, three ObjectComplementOf
  // and the inner Class. That is one more than the 4 allowed.
  tight.max_depth = 4;
  std::string small = doc(
      "<SubClassOf><Class IRI=\"urn:a\"/><ObjectComplementOf><ObjectComplementOf><ObjectComplementOf>"
      "<Class IRI=\"urn:b\"/></ObjectComplementOf></ObjectComplementOf></ObjectComplementOf></SubClassOf>");
  auto t = read(small, tight);
  ASSERT_FALSE(t.has_value());
  EXPECT_NE(t.error().message.find("nesting depth exceeds maximum of 4"), std::string::npos) << t.error().display();
  // The same text passes with the default options, so the refusal above came from the lowered
  // limit and not from the document.
  EXPECT_TRUE(read(small).has_value());
}

// A string_view need not end in a NUL byte. Here markup that would break the document follows
// directly after the view's end, so reading past its size would turn success into an error.
TEST(OwlXml, ReadsOnlyTheBytesHandedToIt) {
  std::string full = doc("<Declaration><Class IRI=\"urn:a\"/></Declaration>");
  std::string buffer = full + "<garbage>";
  auto ok = read(std::string_view(buffer).substr(0, full.size()));
  ASSERT_TRUE(ok.has_value()) << ok.error().display();
  // Tries prefixes 7 bytes apart, from the empty one upwards. The bound stops short of the cut
  // that would drop only the final newline, since that prefix is still a complete document.
  for (std::size_t cut = 0; cut + 2 < full.size(); cut += 7) {
    EXPECT_FALSE(read(std::string_view(full).substr(0, cut)).has_value()) << cut;
  }
}

}  // namespace

namespace {

TEST(OwlXml, OntologyOwnsItsTextsAfterTheInputIsGone) {
  BlankNodeScope scope;
  // The optional lets the ontology be declared outside the block and filled inside it, so that it
  // outlives the input text.
  std::optional<Ontology> kept;
  {
    std::string text = read_file(data_path("all_components.owx"));
    auto r = read_owlxml(text, scope);
    ASSERT_TRUE(r.has_value());
    kept.emplace(std::move(*r));
    // Overwriting the buffer before it is freed makes a leftover view into it show up as wrong
    // text, instead of depending on what freed memory happens to contain.
    std::fill(text.begin(), text.end(), 'x');
  }
  EXPECT_NE(canonical_dump(*kept).find("http://example.org/all#A"), std::string::npos);
}

}  // namespace

namespace {

// The internal subset declares a parameter entity for a file and uses it at once. Only that file
// defines the entity leak, so its replacement text can reach the result only if the file was
// loaded.
TEST(OwlXml, ExternalParameterEntitiesAreNotLoaded) {
  auto dtd = std::filesystem::temp_directory_path() / "kavrendil_owl_param.dtd";
  {
    std::ofstream out(dtd);
    out << "<!ENTITY leak \"TOP-SECRET\">";
  }
  std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE Ontology [<!ENTITY % p SYSTEM \"file://" + dtd.string() +
                     "\"> %p;]>\n<Ontology xmlns=\"http://www.w3.org/2002/07/owl#\"><AnnotationAssertion>"
                     "<AnnotationProperty IRI=\"urn:l\"/><IRI>urn:a</IRI><Literal>&leak;</Literal>"
                     "</AnnotationAssertion></Ontology>";
  auto r = read(text);
  // An entity left undefined may fail the read or be passed over; either is accepted as long as
  // the file's text does not appear.
  if (r) {
    EXPECT_EQ(canonical_dump(*r).find("TOP-SECRET"), std::string::npos);
  } else {
    EXPECT_EQ(r.error().message.find("TOP-SECRET"), std::string::npos);
  }
  std::filesystem::remove(dtd);
}

}  // namespace

namespace {

// Lists the IRIs in order of their ids. Comparing the whole list shows the order in which they
// were entered and also catches extra or repeated entries.
std::vector<std::string> iris(const Ontology& o) {
  std::vector<std::string> out;
  for (IriId i = 0; i < o.iri_count(); ++i) out.emplace_back(o.iri(i));
  return out;
}

// An entity named again by the same attribute text takes the IRI it gave
// before, unless a prefix was declared anew or another xml:base is in force.
TEST(OwlXml, RepeatedNamesFollowPrefixAndBaseChanges) {
  // The text p:A occurs before and after the prefix is declared again, so it must give urn:one#A
  // first and urn:two#A afterwards. The last use is on an ObjectProperty instead of a Class and
  // must follow the new prefix too.
  auto p = read(doc(
      "<Prefix name=\"p\" IRI=\"urn:one#\"/>"
      "<SubClassOf><Class abbreviatedIRI=\"p:A\"/><Class abbreviatedIRI=\"p:A\"/></SubClassOf>"
      "<Prefix name=\"p\" IRI=\"urn:two#\"/>"
      "<SubClassOf><Class abbreviatedIRI=\"p:A\"/><Class IRI=\"urn:one#A\"/></SubClassOf>"
      "<Declaration><ObjectProperty abbreviatedIRI=\"p:A\"/></Declaration>"));
  ASSERT_TRUE(p.has_value()) << p.error().display();
  // The dump has its own order: the Declaration comes first although it is last in the document.
  EXPECT_EQ(canonical_dump(*p),
            "Ontology(<urn:t>)\n"
            "Declaration(ObjectProperty(<urn:two#A>))\n"
            "SubClassOf(<urn:one#A> <urn:one#A>)\n"
            "SubClassOf(<urn:two#A> <urn:one#A>)\n");
  // The ontology IRI from the standard head is entered first. The full IRI urn:one#A, written out
  // later, finds the entry already made through the prefix.
  EXPECT_EQ(iris(*p), (std::vector<std::string>{"urn:t", "urn:one#A", "urn:two#A"}));

  // The reference #A is read under four bases. In the third element the second Class sets its own
  // base, which overrides the one on its parent; the fourth element is back under the root's base,
  // so its #A is already known and only #B adds an entry.
  auto b = read(
      "<?xml version=\"1.0\"?>\n<Ontology xmlns=\"http://www.w3.org/2002/07/owl#\" xml:base=\"http://a.org/x\">\n"
      "<Declaration><Class IRI=\"#A\"/></Declaration>"
      "<Declaration xml:base=\"http://b.org/y\"><Class IRI=\"#A\"/></Declaration>"
      "<SubClassOf xml:base=\"http://c.org/z\"><Class IRI=\"#A\"/><Class xml:base=\"http://d.org/w\" IRI=\"#A\"/></SubClassOf>"
      "<SubClassOf><Class IRI=\"#A\"/><Class IRI=\"#B\"/></SubClassOf>\n</Ontology>");
  ASSERT_TRUE(b.has_value()) << b.error().display();
  EXPECT_EQ(iris(*b), (std::vector<std::string>{"http://a.org/x#A", "http://b.org/y#A", "http://c.org/z#A",
                                                "http://d.org/w#A", "http://a.org/x#B"}));
}

// Attribute values keep no entity or character reference: internal entities
// (nested too), predefined ones and character references are all replaced.
TEST(OwlXml, ReferencesInAttributesAreReplaced) {
  // In the declaration of amp2 the character reference is replaced at once, leaving &#38; as the
  // entity's text; using the entity then yields a single '&'. In the other value, &#x41; and &#66;
  // give A and B.
  auto o = read(
      "<?xml version=\"1.0\"?>\n<!DOCTYPE Ontology [<!ENTITY ex \"http://ex.org/\"><!ENTITY two \"&ex;x/&ex;\">"
      "<!ENTITY amp2 \"&#38;#38;\">]>\n"
      "<Ontology xmlns=\"http://www.w3.org/2002/07/owl#\" ontologyIRI=\"&ex;o\">\n"
      "<Declaration><Class IRI=\"&two;B\"/></Declaration>"
      "<Declaration><Class IRI=\"urn:a&amp;b&#38;c&#x41;&#66;&lt;&amp2;\"/></Declaration>\n</Ontology>");
  ASSERT_TRUE(o.has_value()) << o.error().display();
  EXPECT_EQ(iris(*o), (std::vector<std::string>{"http://ex.org/o", "http://ex.org/x/http://ex.org/B", "urn:a&b&cAB<&"}));
}

// libxml2's own bounds, kept: 256 nested elements, ten million bytes of text
// in one element; and a start tag cut off by the end of the input is
// malformed XML, whatever its name.
TEST(OwlXml, XmlBoundsHold) {
  // The depth counts elements below the root: SubClassOf, depth - 2 complements and the innermost
  // Class. nested(256) thus has 254 complements.
  auto nested = [](int depth) {
    std::string text = std::string(kHead) + "<SubClassOf><Class IRI=\"urn:a\"/>";
    for (int i = 0; i < depth - 2; ++i) text += "<ObjectComplementOf>";
    text += "<Class IRI=\"urn:b\"/>";
    for (int i = 0; i < depth - 2; ++i) text += "</ObjectComplementOf>";
    return text + "</SubClassOf></Ontology>";
  };
  // 256 and 257 lie on either side of the limit, so a shift by one in how the reader counts would
  // fail one of the two checks.
  EXPECT_TRUE(read(nested(256)).has_value());
  auto deep = read(nested(257));
  ASSERT_FALSE(deep.has_value());
  EXPECT_NE(deep.error().message.find("nesting depth exceeds maximum of 256"), std::string::npos)
      << deep.error().display();

  // One byte over the limit of ten million.
  std::string big = doc("<AnnotationAssertion><AnnotationProperty IRI=\"urn:l\"/><IRI>urn:a</IRI><Literal>" +
                        std::string(10000001, 'x') + "</Literal></AnnotationAssertion>");
  auto t = read(big);
  ASSERT_FALSE(t.has_value());
  EXPECT_NE(t.error().message.find("text of an element exceeds limit of 10000000 bytes"), std::string::npos)
      << t.error().display();

  // The name is cut off where it reads Thing, which the reader refuses as an unknown element when
  // the tag is complete. Here the cut must be reported instead.
  auto cut = read(std::string(kHead) + "<Declaration><Thing");
  ASSERT_FALSE(cut.has_value());
  EXPECT_NE(cut.error().message.find("malformed XML"), std::string::npos) << cut.error().display();
}

}  // namespace

namespace kavrendil::owl {
namespace {

// libxml2 reports an error on these while the parser is still being set up
// (NUL bytes where the encoding is told): the reader refuses them instead of
// following a context that does not carry it yet.
TEST(OwlXml, ErrorWhileTheParserIsSetUpIsRefused) {
  // The lengths are given because a string built from a bare literal would end at its first NUL
  // byte.
  const std::string cases[] = {std::string("\0\0<\0\0\0\0\0\0", 9), std::string(4, '\0'),
                               std::string("\0\0<\0", 4) + "<?xml version=\"1.0\"?>\n<Ontology/>"};
  for (const auto& text : cases) {
    BlankNodeScope scope;
    auto r = read_owlxml(text, scope);
    // The texts hold NUL bytes, so a failure names the case by its length.
    EXPECT_FALSE(r.has_value()) << text.size();
  }
}

}  // namespace
}  // namespace kavrendil::owl
