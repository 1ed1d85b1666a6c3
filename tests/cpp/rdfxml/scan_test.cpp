/*
 * Checks the text-level RDF/XML helpers with literal snippets and exact expected results, without
 * a parser or a file. The cases begin with attributes and names inside one tag, go on to bases,
 * node IRIs and prefixes, and end with element boundaries, child lookup and decoding. Several
 * helpers answer an optional, so the cases keep an absent result apart from an empty one. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "rdfxml/scan.hpp"

namespace rx = kavrendil::rdfxml;

namespace {

TEST(RdfXmlScan, AttrValueSweeps) {
  struct Case {
    std::string_view tag, name;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {R"(<a rdf:about="x">)", "rdf:about", "x"},
      {R"(<a rdf:about = 'y'>)", "rdf:about", "y"},
      // a double-quoted occurrence wins over an earlier single-quoted one
      {R"(<a rdf:about='y' rdf:about="z">)", "rdf:about", "z"},
      // first occurrence inside a value, followed by a quote: absent at once
      {R"(<a ex:p="rdf:about" rdf:about="z">)", "rdf:about", std::nullopt},
      {R"(<a rdf:about="never closed>)", "rdf:about", std::nullopt},
      {R"(<a rdf:about='v' x="1">)", "rdf:about", "v"},
      {R"(<a b="1">)", "rdf:about", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rx::attr_value(c.tag, c.name), c.want) << c.tag;
}

TEST(RdfXmlScan, UnquoteAndNames) {
  // A lone quote cannot both open and close a value, so it gives nothing; two quotes enclose an
  // empty value.
  EXPECT_EQ(rx::unquote_value("\""), std::nullopt);
  EXPECT_EQ(rx::unquote_value("''"), std::optional<std::string_view>(""));
  EXPECT_EQ(rx::unquote_value("  \"ab\" "), std::optional<std::string_view>("ab"));
  EXPECT_EQ(rx::element_name("<   >"), std::nullopt);
  // The slash of a closing tag stays in the name, while the slash that self-closes a tag is
  // dropped.
  EXPECT_EQ(rx::element_name("</owl:Class>"), std::optional<std::string_view>("/owl:Class"));
  EXPECT_EQ(rx::element_name("<owl:Thing/>"), std::optional<std::string_view>("owl:Thing"));
  EXPECT_EQ(rx::typed_node_tag("<rdf:Description rdf:about=\"a\">"), std::nullopt);
  EXPECT_EQ(rx::typed_node_tag("<owl:Class>"), std::nullopt);
  EXPECT_EQ(rx::typed_node_tag("<Person>"), std::nullopt);
  EXPECT_EQ(rx::typed_node_tag("<owl:Thing rdf:about=\"a\"/>"), std::optional<std::string_view>("owl:Thing"));
  EXPECT_EQ(rx::typed_node_tag("<rdfs:Class rdf:about=\"a\">"), std::optional<std::string_view>("rdfs:Class"));
  EXPECT_EQ(rx::typed_node_tag("</ex:P>"), std::nullopt);
}

TEST(RdfXmlScan, DocumentBase) {
  // The > inside ex:v must not end the tag, or the xml:base after it would be lost.
  EXPECT_EQ(rx::document_base(R"(<rdf:RDF ex:v="a>b" xml:base="http://h/o#">)"), "http://h/o");
  EXPECT_EQ(rx::document_base(R"(<rdf:RDF xml:base="#">)"), "");
  EXPECT_EQ(rx::document_base(R"(<rdf:RDF xml:base="http://h/o/#">)"), "http://h/o");
  EXPECT_EQ(rx::document_base(R"(<rdf:RDF xml:base="http://h/o#/">)"), "http://h/o#");
  EXPECT_EQ(rx::document_base("<rdf:RDF>"), "urn:kavrendil:anon:");
  // markup or whitespace inside the base: ignored
  EXPECT_EQ(rx::document_base(R"(<rdf:RDF xml:base="http://h/o'x">)"), "urn:kavrendil:anon:");
  EXPECT_EQ(rx::document_base("<rdf:RDF xml:base='http://h/\"><x'>"), "urn:kavrendil:anon:");
  EXPECT_EQ(rx::document_base(R"(<rdf:RDF xml:base="http://h/a b">)"), "urn:kavrendil:anon:");
}

TEST(RdfXmlScan, NodeIri) {
  std::string_view anon = rx::kAnonymousBase;
  // The anonymous base has no slash to cut back to, so a relative name is joined with one, while a
  // bare fragment is appended directly.
  EXPECT_EQ(rx::node_iri("a", anon), "urn:kavrendil:anon:/a");
  EXPECT_EQ(rx::node_iri("#a", anon), "urn:kavrendil:anon:#a");
  EXPECT_EQ(rx::node_iri("x#a", anon), "urn:kavrendil:anon:/x#a");
  EXPECT_EQ(rx::node_iri("file:x", anon), "file:x");
  EXPECT_EQ(rx::node_iri("file", anon), "urn:kavrendil:anon:/file");
  EXPECT_EQ(rx::node_iri("http://o/x", "http://h/b"), "http://o/x");
  EXPECT_EQ(rx::node_iri("x#a", "http://h/d/o"), "http://h/d/x#a");
  // a base without a path keeps its host
  EXPECT_EQ(rx::node_iri("a#b", "http://h"), "http://h/a#b");
  EXPECT_EQ(rx::node_iri("a", "http://h/"), "http://h/a");
}

TEST(RdfXmlScan, NamespaceMap) {
  auto m = rx::namespace_map(
      "<rdf:RDF xmlns=\"http://d/\" xmlns:ex=\"http://a/\" xmlns:ex=\"http://b/\" xmlns:sp=\"http://s p/\">");
  EXPECT_EQ(m[""], "http://d/");
  // The later declaration of a prefix replaces the earlier one.
  EXPECT_EQ(m["ex"], "http://b/");
  EXPECT_EQ(m.count("sp"), 0u);
  EXPECT_EQ(rx::expand_prefixed_name("ex:P", m), std::optional<std::string>("http://b/P"));
  EXPECT_EQ(rx::expand_prefixed_name("owl:P", m), std::nullopt);
  EXPECT_EQ(rx::expand_prefixed_name("zz:P", m), std::nullopt);
}

TEST(RdfXmlScan, ElementEnds) {
  std::string_view t = "<a:b x=\"1\"><a:b>in</a:b><a:b/></a:b> tail";
  // The inner a:b pair and the self-closing a:b have to be balanced before the outer end counts.
  EXPECT_EQ(rx::element_end(t, 0, "a:b"), std::optional<std::size_t>(t.find(" tail")));
  EXPECT_EQ(rx::element_end("<a:b/>x", 0, "a:b"), std::optional<std::size_t>(6));
  EXPECT_EQ(rx::element_end("<a:b>x</a:b >", 0, "a:b"), std::nullopt);
  EXPECT_EQ(rx::element_end_with(t, 0, "a:b", "</a:b>"), std::optional<std::size_t>(t.find(" tail")));
  // The padding shows that the answer is an offset into the whole text, here the position of the
  // final exclamation mark.
  std::string far(5000, ' ');
  std::string u = far + "<a:b><!-- c --><?p?><a:b>in</a:b></a:b>!";
  EXPECT_EQ(rx::element_end_at(u, far.size()), std::optional<std::size_t>(u.size() - 1));
}

TEST(RdfXmlScan, ContentAndChildren) {
  std::string_view c = "<p><owl:intersectionOf>deep</owl:intersectionOf></p><owl:intersectionOf>top</owl:intersectionOf>";
  auto child = rx::find_child_element(c, "owl:intersectionOf");
  ASSERT_TRUE(child);
  // The nested owl:intersectionOf comes first in the text but is no direct child, so the second
  // one is returned with its tags.
  EXPECT_EQ(child->text, "<owl:intersectionOf>top</owl:intersectionOf>");
  EXPECT_FALSE(rx::find_child_element("<!-- x --><owl:intersectionOf/>", "owl:intersectionOf"));
}

TEST(RdfXmlScan, PropertyRefAndOfn) {
  EXPECT_EQ(rx::property_ref_iri("<owl:sameAs rdf:resource=\"#b\"/>", "owl:sameAs", "http://h/o"),
            std::optional<std::string>("http://h/o#b"));
  EXPECT_EQ(rx::property_ref_iri("<owl:sameAs><owl:ObjectProperty rdf:ID=\"q\"/></owl:sameAs>", "owl:sameAs", "B"),
            std::optional<std::string>("B#q"));
  EXPECT_EQ(rx::property_ref_iri("<owl:sameAs/>", "owl:sameAs", "B"), std::nullopt);
}

TEST(RdfXmlScan, WhitespaceAndDecoding) {
  EXPECT_EQ(rx::trim("\xC2\xA0 a b\xE3\x80\x80"), "a b");
  EXPECT_EQ(rx::pieces(" a\xE2\x80\xA8 b ").size(), 2u);
  // 65 and hexadecimal 42 give A and B; an unknown name and a surrogate code point stay as
  // written.
  EXPECT_EQ(rx::decode_xml_references("a&amp;b&lt;&#65;&#x42;&unknown;&#xD800;"), "a&b<AB&unknown;&#xD800;");
}

}  // namespace
