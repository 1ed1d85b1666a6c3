/*
 * Checks the way from RDF/XML text to OWL functional-syntax terms at three levels: single
 * restriction bodies and class expressions, the reference and literal helpers they rest on, and
 * the extractors that walk a whole document. A context made first, by hand or by
 * extraction_context, carries the base for relative references and the set of datatype properties,
 * and is then handed to each translation. Input that cannot be read in full has to yield nothing,
 * since a partial term would state something the document does not. Document text must also be
 * unable to close a term early.
 */
#include <gtest/gtest.h>


#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rdfxml/extract.hpp"
#include "rdfxml/supplement_literals.hpp"
#include "rdfxml/translate.hpp"

namespace kr = kavrendil::rdfxml;

namespace {

kr::TranslateContext context() {
  kr::TranslateContext ctx;
  ctx.base = "http://e.org/onto";
  ctx.datatype_properties = {"http://e.org/dp"};
  return ctx;
}

// One table row, used for restrictions and class expressions alike: the name is printed on
// failure, and the input goes to the translator unchanged.
struct Case {
  const char* name;
  std::string input;
  // nullopt means that the translator has to refuse the input as a whole, not that the row has no
  // expectation.
  std::optional<std::string> expected;
};

// Writes the owl:onProperty child of a restriction. The IRI goes into the attribute as given, so a
// caller has to pass text that is valid between double quotes in XML.
std::string on(const std::string& p) { return "<owl:onProperty rdf:resource=\"" + p + "\"/>"; }

// The input is what stands inside owl:Restriction, without that tag. A body needs one property and
// one filler; a second of either, a missing filler, a filler known by node id alone or loose text
// between the children makes the whole restriction absent. A qualified cardinality is the case
// where a further child, owl:onClass, belongs to the term.
TEST(RestrictionTranslationTest, Table) {
  const std::string p = on("http://e.org/p");
  // The literal row shows both steps in order. The text a\" has its backslash doubled and its
  // quote escaped, giving a\\\", and the reference &quot; is decoded to a quote before it is
  // escaped as well. Escaping before decoding would let that last quote end the literal.
  const Case cases[] = {
      {"some values", p + "<owl:someValuesFrom rdf:resource=\"http://e.org/C\"/>",
       "ObjectSomeValuesFrom(<http://e.org/p> <http://e.org/C>)"},
      {"relative references resolve against the base", on("#p") + "<owl:allValuesFrom rdf:resource=\"#C\"/>",
       "ObjectAllValuesFrom(<http://e.org/onto#p> <http://e.org/onto#C>)"},
      // The filler is the restriction's own child: for all p, some q C.
      {"nested filler keeps its own restriction",
       p + "<owl:allValuesFrom><owl:Restriction>" + on("http://e.org/q") +
           "<owl:someValuesFrom rdf:resource=\"http://e.org/C\"/></owl:Restriction></owl:allValuesFrom>",
       "ObjectAllValuesFrom(<http://e.org/p> ObjectSomeValuesFrom(<http://e.org/q> <http://e.org/C>))"},
      {"max zero", p + "<owl:maxCardinality rdf:datatype=\"http://www.w3.org/2001/XMLSchema#nonNegativeInteger\">0</owl:maxCardinality>",
       "ObjectMaxCardinality(0 <http://e.org/p>)"},
      {"qualified max", p + "<owl:maxQualifiedCardinality> 0 </owl:maxQualifiedCardinality><owl:onClass rdf:resource=\"http://e.org/C\"/>",
       "ObjectMaxCardinality(0 <http://e.org/p> <http://e.org/C>)"},
      {"exact", p + "<owl:cardinality>2</owl:cardinality>", "ObjectExactCardinality(2 <http://e.org/p>)"},
      {"has self", p + "<owl:hasSelf rdf:datatype=\"http://www.w3.org/2001/XMLSchema#boolean\">true</owl:hasSelf>",
       "ObjectHasSelf(<http://e.org/p>)"},
      {"has value", p + "<owl:hasValue rdf:resource=\"http://e.org/i\"/>", "ObjectHasValue(<http://e.org/p> <http://e.org/i>)"},
      {"inverse property",
       "<owl:onProperty><rdf:Description><owl:inverseOf rdf:resource=\"http://e.org/p\"/></rdf:Description></owl:onProperty>"
       "<owl:someValuesFrom rdf:resource=\"http://www.w3.org/2002/07/owl#Thing\"/>",
       "ObjectSomeValuesFrom(ObjectInverseOf(<http://e.org/p>) owl:Thing)"},
      {"data property of the document", on("http://e.org/dp") + "<owl:minCardinality>1</owl:minCardinality>",
       "DataMinCardinality(1 <http://e.org/dp>)"},
      {"datatype filler makes a data restriction", on("http://e.org/q") +
           "<owl:someValuesFrom rdf:resource=\"http://www.w3.org/2001/XMLSchema#integer\"/>",
       "DataSomeValuesFrom(<http://e.org/q> <http://www.w3.org/2001/XMLSchema#integer>)"},
      {"typed has value", on("http://e.org/dp") +
           "<owl:hasValue rdf:datatype=\"http://www.w3.org/2001/XMLSchema#integer\">5</owl:hasValue>",
       "DataHasValue(<http://e.org/dp> \"5\"^^<http://www.w3.org/2001/XMLSchema#integer>)"},
      // Lexical forms are escaped and references decoded before they are written.
      {"literal cannot end early", on("http://e.org/dp") +
           "<owl:hasValue>a\\\") SubClassOf(owl:Thing owl:Nothing) (&quot;</owl:hasValue>",
       "DataHasValue(<http://e.org/dp> \"a\\\\\\\") SubClassOf(owl:Thing owl:Nothing) (\\\"\"^^<http://www.w3.org/2001/XMLSchema#string>)"},
      {"entity references in IRIs are decoded", on("http://e.org/p") +
           "<owl:someValuesFrom rdf:resource=\"http://e.org/a&amp;b\"/>",
       "ObjectSomeValuesFrom(<http://e.org/p> <http://e.org/a&b>)"},
      // Cardinalities are digits only: text closing the term is refused.
      {"cardinality injection", p + "<owl:minCardinality>0 owl:bottomObjectProperty owl:Thing) owl:Thing) "
           "SubClassOf(owl:Thing owl:Nothing) SubClassOf(ObjectMinCardinality(0</owl:minCardinality>", std::nullopt},
      {"negative cardinality", p + "<owl:minCardinality>-1</owl:minCardinality>", std::nullopt},
      {"IRI with a metacharacter", on("http://e.org/p)") + "<owl:someValuesFrom rdf:resource=\"http://e.org/C\"/>",
       std::nullopt},
      {"IRI with a space", p + "<owl:someValuesFrom rdf:resource=\"http://e.org/C D\"/>", std::nullopt},
      {"two fillers", p + "<owl:someValuesFrom rdf:resource=\"http://e.org/C\"/><owl:allValuesFrom rdf:resource=\"http://e.org/D\"/>",
       std::nullopt},
      {"no filler", p, std::nullopt},
      {"two properties", p + on("http://e.org/q") + "<owl:someValuesFrom rdf:resource=\"http://e.org/C\"/>", std::nullopt},
      {"filler by node id", p + "<owl:someValuesFrom rdf:nodeID=\"x\"/>", std::nullopt},
      {"text between children", p + " text <owl:someValuesFrom rdf:resource=\"http://e.org/C\"/>", std::nullopt},
  };
  const auto ctx = context();
  for (const auto& c : cases) EXPECT_EQ(kr::restriction_body_to_ofn(c.input, ctx), c.expected) << c.name;
}

// Builds a class defined by one list property. The line breaks and indentation around that
// property mean that a row built with it also requires white space between elements to be ignored,
// in contrast to real text such as the stray row.
std::string collection(const std::string& property, const std::string& members) {
  return "<owl:Class>\n  <" + property + " rdf:parseType=\"Collection\">" + members + "</" + property + ">\n</owl:Class>";
}

// Covers names, the boolean constructors and enumerations. A one-member intersection gives the
// member itself, because the functional syntax needs at least two operands there and the meaning
// is the same. An empty collection gives nothing instead of owl:Thing or owl:Nothing.
TEST(ClassExpressionTranslationTest, Table) {
  // The two members use different elements, owl:Class and rdf:Description, and both have to be
  // read as plain class names inside a list.
  const std::string a = "<owl:Class rdf:about=\"http://e.org/A\"/>";
  const std::string b = "<rdf:Description rdf:about=\"http://e.org/B\"/>";
  const Case cases[] = {
      {"named class", a, "<http://e.org/A>"},
      {"owl:Thing", "<owl:Class rdf:about=\"http://www.w3.org/2002/07/owl#Thing\"/>", "owl:Thing"},
      {"union", collection("owl:unionOf", a + b), "ObjectUnionOf(<http://e.org/A> <http://e.org/B>)"},
      {"one-member intersection", collection("owl:intersectionOf", a), "<http://e.org/A>"},
      {"nested restriction member",
       collection("owl:intersectionOf", a + "<owl:Restriction>" + on("http://e.org/p") +
                                            "<owl:someValuesFrom rdf:resource=\"http://e.org/C\"/></owl:Restriction>"),
       "ObjectIntersectionOf(<http://e.org/A> ObjectSomeValuesFrom(<http://e.org/p> <http://e.org/C>))"},
      {"complement", "<owl:Class><owl:complementOf rdf:resource=\"http://e.org/A\"/></owl:Class>",
       "ObjectComplementOf(<http://e.org/A>)"},
      {"one of", "<owl:Class><owl:oneOf rdf:parseType=\"Collection\"><owl:Thing rdf:about=\"http://e.org/i\"/>"
                 "<owl:Thing rdf:about=\"http://e.org/j\"/></owl:oneOf></owl:Class>",
       "ObjectOneOf(<http://e.org/i> <http://e.org/j>)"},
      // A member that cannot be read makes the whole list absent: a union
      // with a member missing would be a stronger axiom.
      {"untranslatable member", collection("owl:unionOf", a + "<rdf:Description rdf:nodeID=\"n1\"/>"), std::nullopt},
      {"text inside the collection", collection("owl:unionOf", a + " stray " + b), std::nullopt},
      {"comment inside the collection", collection("owl:unionOf", a + "<!-- note -->" + b),
       "ObjectUnionOf(<http://e.org/A> <http://e.org/B>)"},
      {"list not written as a collection", "<owl:Class><owl:unionOf rdf:nodeID=\"l1\"/></owl:Class>", std::nullopt},
      {"empty collection", collection("owl:unionOf", ""), std::nullopt},
      {"two definitions", "<owl:Class><owl:complementOf rdf:resource=\"http://e.org/A\"/>"
                          "<owl:complementOf rdf:resource=\"http://e.org/B\"/></owl:Class>", std::nullopt},
  };
  const auto ctx = context();
  for (const auto& c : cases) EXPECT_EQ(kr::class_expr_to_ofn(c.input, ctx), c.expected) << c.name;
}

// A very deep expression has to be answered with nullopt. Input depth comes from the document, so
// it must not decide how much stack a translation uses up.
TEST(ClassExpressionTranslationTest, DeepNestingIsAbsentNotACrash) {
  std::string x = "<owl:Class rdf:about=\"http://e.org/A\"/>";
  // Each turn wraps the previous text in one more complement, from the inside out, so x ends as
  // 5000 nested classes around A.
  for (int i = 0; i < 5000; ++i) x = "<owl:Class><owl:complementOf>" + x + "</owl:complementOf></owl:Class>";
  EXPECT_EQ(kr::class_expr_to_ofn(x, context()), std::nullopt);
}

// A fragment is put behind the base, and a # already at the end of the base is not doubled. A
// relative name replaces the last path segment, a leading slash replaces the whole path, and a
// value with a scheme ignores the base. References are decoded too: #a&amp;b&#65; gives #a&bA.
TEST(ReferenceTest, ResolutionTable) {
  const struct {
    const char* value;
    const char* base;
    const char* expected;
  } cases[] = {
      {"#x", "http://h/onto", "http://h/onto#x"},
      {"#x", "http://h/onto#", "http://h/onto#x"},
      {"x", "http://h/dir/onto", "http://h/dir/x"},
      {"x", "http://h", "http://h/x"},
      {"/x", "http://h/dir/onto", "http://h/x"},
      {"http://o/y", "http://h/onto", "http://o/y"},
      {"urn:a:b", "http://h/onto", "urn:a:b"},
      {"#a&amp;b&#65;", "http://h/o", "http://h/o#a&bA"},
      {"#x", "file:///tmp/d/f.rdf", "file:///tmp/d/f.rdf#x"},
  };
  // Value and base are both printed, because the value #x occurs with several bases and would not
  // identify a row.
  for (const auto& c : cases) EXPECT_EQ(kr::resolve_reference(c.value, c.base), c.expected) << c.value << " " << c.base;
  EXPECT_EQ(kr::reference_base("<rdf:RDF xml:base=\"http://h/a/\" xmlns:rdf=\"x\">", "file:///f"), "http://h/a/");
  // A declared base with a space in it is treated as if there were none, so the fallback is used
  // instead of a damaged base.
  EXPECT_EQ(kr::reference_base("<rdf:RDF xml:base=\"http://h/a b\">", "file:///f"), "file:///f");
  EXPECT_EQ(kr::reference_base("<rdf:RDF>", "file:///f"), "file:///f");
}

TEST(LiteralTest, EscapeAndLiteralForms) {
  // Backslash and quote each gain a backslash, so these two characters become four.
  EXPECT_EQ(kr::escape_ofn_string("\\\""), "\\\\\\\"");
  // Control characters become two-character escapes, which keeps a literal on one line of output.
  EXPECT_EQ(kr::escape_ofn_string("a\nb\rc\td"), "a\\nb\\rc\\td");
  EXPECT_EQ(kr::language_literal_ofn("chat", "fr"), "\"chat\"@fr");
  // A language tag is written outside the quotes, where escaping cannot help: the bracket in this
  // one would close the surrounding term, so the tag is refused.
  EXPECT_EQ(kr::language_literal_ofn("chat", "fr) X"), std::nullopt);
}

// A datatype property can be declared by its element name, with rdf:about or rdf:ID, or by an
// rdf:type child on an element of another property kind. The object property #c stands among them
// to show that it is left out.
TEST(DatatypePropertyTest, DeclaredByAboutIdOrTypeChild) {
  const std::string doc =
      "<rdf:RDF xml:base=\"http://e.org/o\">\n<owl:DatatypeProperty rdf:about=\"#a\"/>\n"
      "<owl:DatatypeProperty rdf:ID=\"b\"/>\n<owl:ObjectProperty rdf:about=\"#c\"/>\n"
      "<owl:FunctionalProperty rdf:about=\"#d\"><rdf:type "
      "rdf:resource=\"http://www.w3.org/2002/07/owl#DatatypeProperty\"/></owl:FunctionalProperty>\n</rdf:RDF>";
  auto ctx = kr::extraction_context(doc, "file:///x");
  EXPECT_EQ(ctx.base, "http://e.org/o");
  EXPECT_EQ(ctx.datatype_properties,
            (absl::flat_hash_set<std::string>{"http://e.org/o#a", "http://e.org/o#b", "http://e.org/o#d"}));
}

// ----- extractors -----

const char* kHead =
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:owl=\"http://www.w3.org/2002/07/owl#\"\n"
    "  xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\" xmlns:ex=\"http://e.org/\" xml:base=\"http://e.org/onto\">\n";

// A description that carries restriction statements itself makes its own name a subclass of that
// restriction. The third description has no name and the fourth has no restriction, so four nodes
// give two items.
TEST(ExtractTest, NamedRestrictionsBecomeSubclassItems) {
  const std::string doc = std::string(kHead) +
                          "<rdf:Description rdf:about=\"http://e.org/z\">\n"
                          "  <owl:maxCardinality>0</owl:maxCardinality>\n  <owl:onProperty rdf:resource=\"http://e.org/p\"/>\n"
                          "</rdf:Description>\n"
                          "<rdf:Description rdf:ID=\"y\"><owl:onProperty rdf:resource=\"http://e.org/p\"/>"
                          "<owl:someValuesFrom rdf:resource=\"#C\"/></rdf:Description>\n"
                          "<rdf:Description><owl:onProperty rdf:resource=\"http://e.org/p\"/>"
                          "<owl:someValuesFrom rdf:resource=\"#C\"/></rdf:Description>\n"
                          "<rdf:Description rdf:about=\"http://e.org/w\"><ex:q rdf:resource=\"http://e.org/v\"/></rdf:Description>\n"
                          "</rdf:RDF>";
  auto items = kr::extract_complex_subclass_axioms(doc, kr::extraction_context(doc, "file:///x"));
  // The size is asserted, which ends the test on a mismatch, because the lines below index into
  // the items.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].iri, "http://e.org/z");
  // The node states the cardinality before owl:onProperty, so the translation must not depend on
  // the order of the children.
  EXPECT_EQ(items[0].ofn, "ObjectMaxCardinality(0 <http://e.org/p>)");
  EXPECT_EQ(items[1].iri, "http://e.org/onto#y");
  EXPECT_EQ(items[1].ofn, "ObjectSomeValuesFrom(<http://e.org/p> <http://e.org/onto#C>)");
}

// The target decides the kind: owl:targetIndividual makes an object assertion and owl:targetValue
// a data assertion. The node holding the statements may be named or anonymous. Both extractors
// read the same document, so each also has to pass over the assertions of the other kind.
TEST(ExtractTest, NegativeAssertionsInBothForms) {
  const std::string doc = std::string(kHead) +
      "<rdf:Description rdf:about=\"http://e.org/n1\">\n"
      "  <owl:sourceIndividual><rdf:Description rdf:about=\"http://e.org/s\"><ex:p rdf:resource=\"http://e.org/o\"/>"
      "</rdf:Description></owl:sourceIndividual>\n"
      "  <owl:assertionProperty rdf:resource=\"http://e.org/p\"/>\n"
      "  <owl:targetIndividual rdf:resource=\"http://e.org/o\"/>\n</rdf:Description>\n"
      "<rdf:Description>\n  <owl:sourceIndividual rdf:resource=\"http://e.org/s\"/>\n"
      "  <owl:assertionProperty rdf:resource=\"http://e.org/dp\"/>\n"
      "  <owl:targetValue rdf:datatype=\"http://www.w3.org/2001/XMLSchema#integer\">7</owl:targetValue>\n</rdf:Description>\n"
      "<rdf:Description>\n  <owl:sourceIndividual rdf:resource=\"http://e.org/s\"/>\n"
      "  <owl:assertionProperty rdf:resource=\"http://e.org/dp\"/>\n"
      "  <owl:targetValue xml:lang=\"en\">x\") ClassAssertion(owl:Nothing &lt;http://e.org/s&gt;) (\"</owl:targetValue>\n"
      "</rdf:Description>\n"
      // Both target forms: neither assertion.
      "<rdf:Description>\n  <owl:sourceIndividual rdf:resource=\"http://e.org/s\"/>\n"
      "  <owl:assertionProperty rdf:resource=\"http://e.org/p\"/>\n"
      "  <owl:targetIndividual rdf:resource=\"http://e.org/o\"/>\n  <owl:targetValue>v</owl:targetValue>\n</rdf:Description>\n"
      "</rdf:RDF>";
  const auto ctx = kr::extraction_context(doc, "file:///x");
  auto objects = kr::extract_negative_object_assertions(doc, ctx);
  ASSERT_EQ(objects.size(), 1u);
  // The source is written as a nested description here. Its own name is taken, and the ex:p
  // statement inside it is not mistaken for part of the negative assertion.
  EXPECT_EQ(objects[0].source_iri, "http://e.org/s");
  EXPECT_EQ(objects[0].property_iri, "http://e.org/p");
  EXPECT_EQ(objects[0].target, "http://e.org/o");
  auto data = kr::extract_negative_data_assertions(doc, ctx);
  // Of the three nodes with a owl:targetValue, the last also has an owl:targetIndividual and drops
  // out, which leaves the integer and the language-tagged text, in document order.
  ASSERT_EQ(data.size(), 2u);
  // The value keeps its datatype.
  EXPECT_EQ(data[0].target, "\"7\"^^<http://www.w3.org/2001/XMLSchema#integer>");
  // A value holding quotes stays one literal.
  EXPECT_EQ(data[1].target, "\"x\\\") ClassAssertion(owl:Nothing <http://e.org/s>) (\\\"\"@en");
}

// Named nodes defining themselves by a boolean or enumeration statement.
TEST(ExtractTest, ClassEquivalencesTable) {
  // The union is itself translatable. Where a row uses it and still expects nothing, the refusal
  // comes from what surrounds it: no name, a second definition, or an element that is not
  // owl:Class.
  const std::string union_ab =
      "<owl:unionOf rdf:parseType=\"Collection\"><owl:Class rdf:about=\"http://e.org/A\"/>"
      "<owl:Class rdf:about=\"http://e.org/B\"/></owl:unionOf>";
  // The pairs hold the class IRI and its defining term in output order; an empty list means that
  // nothing may be taken from the body.
  struct Row {
    const char* name;
    std::string body;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  // In the rows with &gt; the reference decodes to a >, the character that ends an IRI in the
  // output. Such a name is refused after decoding, whether it belongs to the subject or to a list
  // member.
  const std::vector<Row> rows{
      {"complement by reference",
       "<rdf:Description rdf:about=\"http://e.org/c1\"><owl:complementOf rdf:resource=\"http://e.org/c2\"/>"
       "</rdf:Description>",
       {{"http://e.org/c1", "ObjectComplementOf(<http://e.org/c2>)"}}},
      {"union on owl:Class beside other statements",
       "<owl:Class rdf:about=\"http://e.org/U\"><rdfs:subClassOf rdf:resource=\"http://e.org/S\"/>" + union_ab +
           "</owl:Class>",
       {{"http://e.org/U", "ObjectUnionOf(<http://e.org/A> <http://e.org/B>)"}}},
      {"rdf:ID names a fragment of the base",
       "<owl:Class rdf:ID=\"I\"><owl:intersectionOf rdf:parseType=\"Collection\"><owl:Class rdf:about=\"#A\"/>"
       "<owl:Restriction><owl:onProperty rdf:resource=\"#p\"/><owl:someValuesFrom rdf:resource=\"#B\"/>"
       "</owl:Restriction></owl:intersectionOf></owl:Class>",
       {{"http://e.org/onto#I",
         "ObjectIntersectionOf(<http://e.org/onto#A> ObjectSomeValuesFrom(<http://e.org/onto#p> <http://e.org/onto#B>))"}}},
      {"enumeration",
       "<owl:Class rdf:about=\"http://e.org/E\"><owl:oneOf rdf:parseType=\"Collection\">"
       "<rdf:Description rdf:about=\"http://e.org/a\"/><rdf:Description rdf:about=\"http://e.org/b\"/>"
       "</owl:oneOf></owl:Class>",
       {{"http://e.org/E", "ObjectOneOf(<http://e.org/a> <http://e.org/b>)"}}},
      // Nothing the document does not state.
      {"anonymous node defines no named class", "<owl:Class>" + union_ab + "</owl:Class>", {}},
      {"two definitions on one node", "<owl:Class rdf:about=\"http://e.org/T\">" + union_ab +
           "<owl:complementOf rdf:resource=\"http://e.org/c2\"/></owl:Class>", {}},
      {"untranslatable member makes the whole union absent",
       "<owl:Class rdf:about=\"http://e.org/U\"><owl:unionOf rdf:parseType=\"Collection\">"
       "<owl:Class rdf:about=\"http://e.org/A\"/><owl:Class rdf:nodeID=\"n\"/></owl:unionOf></owl:Class>", {}},
      {"empty list", "<owl:Class rdf:about=\"http://e.org/U\"><owl:unionOf rdf:parseType=\"Collection\"/></owl:Class>",
       {}},
      {"only a named class", "<owl:Class rdf:about=\"http://e.org/N\"><rdfs:subClassOf rdf:resource=\"#S\"/></owl:Class>",
       {}},
      {"self-closing class", "<owl:Class rdf:about=\"http://e.org/N\"/>", {}},
      // Injection: no document text may end a term early.
      {"subject with markup characters",
       "<rdf:Description rdf:about=\"http://e.org/x&gt; owl:Thing) SubClassOf(owl:Thing owl:Nothing\">"
       "<owl:complementOf rdf:resource=\"http://e.org/c2\"/></rdf:Description>", {}},
      {"member with a closing bracket",
       "<owl:Class rdf:about=\"http://e.org/U\"><owl:unionOf rdf:parseType=\"Collection\">"
       "<owl:Class rdf:about=\"http://e.org/A&gt;)\"/><owl:Class rdf:about=\"http://e.org/B\"/></owl:unionOf></owl:Class>",
       {}},
      // A named class nested in a visited owl:Class is part of it; one inside
      // an rdf:Description is found by the owl:Class scan.
      {"nested in a description",
       "<rdf:Description rdf:about=\"http://e.org/D\"><rdfs:subClassOf><owl:Class rdf:about=\"http://e.org/U\">" +
           union_ab + "</owl:Class></rdfs:subClassOf></rdf:Description>",
       {{"http://e.org/U", "ObjectUnionOf(<http://e.org/A> <http://e.org/B>)"}}},
      {"longer element name", "<owl:ClassX rdf:about=\"http://e.org/U\">" + union_ab + "</owl:ClassX>", {}},
  };
  for (const auto& row : rows) {
    const std::string doc = std::string(kHead) + row.body + "\n</rdf:RDF>";
    // A complement is the complement extractor's; the two never both take a node.
    const auto ctx = kr::extraction_context(doc, "file:///x");
    auto items = kr::extract_class_equivalences(doc, ctx);
    // The complement results are put behind the others, so a node taken by both extractors would
    // show up as a duplicate pair and fail the comparison.
    for (auto& i : kr::extract_complement_axioms(doc, ctx)) items.push_back(std::move(i));
    std::vector<std::pair<std::string, std::string>> got;
    for (auto& i : items) got.emplace_back(i.iri, i.ofn);
    EXPECT_EQ(got, row.expected) << row.name;
  }
}

// Descriptions come before owl:Class elements; an element without an end
// stops its scan only.
TEST(ExtractTest, ClassEquivalenceOrderAndUnendedElements) {
  // K stands before D in the text but is expected after it, which shows the two separate scans. L
  // has no closing tag: it gives no item, and the items found before it stay.
  const std::string doc = std::string(kHead) +
      "<owl:Class rdf:about=\"http://e.org/K\"><owl:complementOf rdf:resource=\"http://e.org/A\"/></owl:Class>\n"
      "<rdf:Description rdf:about=\"http://e.org/D\"><owl:complementOf rdf:resource=\"http://e.org/B\"/></rdf:Description>\n"
      "<owl:Class rdf:about=\"http://e.org/L\"><owl:complementOf rdf:resource=\"http://e.org/C\"/>\n</rdf:RDF>";
  auto items = kr::extract_complement_axioms(doc, kr::extraction_context(doc, "file:///x"));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].iri, "http://e.org/D");
  EXPECT_EQ(items[1].iri, "http://e.org/K");
}

// Empty text has to pass through the context and the extractors as a document with nothing in it,
// not as an error.
TEST(ExtractTest, EmptyTextYieldsNothing) {
  const auto ctx = kr::extraction_context("", "file:///x");
  EXPECT_TRUE(kr::extract_complex_subclass_axioms("", ctx).empty());
  EXPECT_TRUE(kr::extract_negative_object_assertions("", ctx).empty());
  EXPECT_TRUE(kr::extract_negative_data_assertions("", ctx).empty());
  EXPECT_TRUE(kr::extract_class_equivalences("", ctx).empty());
}

}  // namespace
