#include <gtest/gtest.h>

#include <string>

#include "rdfxml/preprocess.hpp"
#include "rdfxml/stripes.hpp"

namespace rx = kavrendil::rdfxml;

namespace {

struct Case {
  std::string_view input, want;
};

template <class Pass>
void run(Pass pass, std::initializer_list<Case> cases) {
  for (const auto& c : cases) EXPECT_EQ(pass(c.input), c.want) << c.input;
}

TEST(RdfXmlNormalise, FlattenStartTag) {
  run(rx::flatten_rdf_start_tag,
      {{"<rdf:RDF xmlns:a=\"x\">\n <a/>", "<rdf:RDF xmlns:a=\"x\">\n <a/>"},
       {"<?xml?>\n<rdf:RDF\n   xmlns:a=\"x\"\n   xml:base=\"b\"\n>\n<a/>", "<?xml?>\n<rdf:RDF xmlns:a=\"x\" xml:base=\"b\" >\n<a/>"},
       {"no root", "no root"}});
}

TEST(RdfXmlNormalise, SanitizeIds) {
  run(rx::sanitize_rdf_ids,
      {// plain names stay
       {"<a rdf:ID=\"a1\"/><b rdf:ID=\"_x\"/><c rdf:ID=\"a.b-c\"/>", "<a rdf:ID=\"a1\"/><b rdf:ID=\"_x\"/><c rdf:ID=\"a.b-c\"/>"},
       // a node named by a value that is no name keeps the IRI it names: its
       // references stay as written, in either quotes
       {"<rdf:RDF><a rdf:ID=\"1.0\"/><b rdf:about='#x'><p rdf:resource=\"#1.0\"/></b><c rdf:ID='2 x'/></rdf:RDF>",
        "<rdf:RDF><a rdf:about=\"#1.0\"/><b rdf:about='#x'><p rdf:resource=\"#1.0\"/></b><c rdf:about='#2 x'/></rdf:RDF>"},
       // a letter outside ASCII, and a node nested in a property element
       {"<rdf:RDF><a rdf:ID=\"\xC3\x84pfel\"><p><b rdf:ID=\"9\"/></p></a></rdf:RDF>",
        "<rdf:RDF><a rdf:about=\"#\xC3\x84pfel\"><p><b rdf:about=\"#9\"/></p></a></rdf:RDF>"},
       // a property element's value names its statement: renamed with its references
       {"<rdf:RDF><a rdf:about=\"#s\"><p rdf:ID=\"1.0\" rdf:resource=\"#o\"/></a><b rdf:about=\"#1.0\"/></rdf:RDF>",
        "<rdf:RDF><a rdf:about=\"#s\"><p rdf:ID=\"_1_0\" rdf:resource=\"#o\"/></a><b rdf:about=\"#_1_0\"/></rdf:RDF>"},
       // ... also below rdf:parseType="Resource", never to a value kept as it is
       {"<rdf:RDF><a><p rdf:parseType=\"Resource\"><q rdf:ID=\"1.0\">v</q></p></a><b rdf:ID=\"_1_0\"/></rdf:RDF>",
        "<rdf:RDF><a><p rdf:parseType=\"Resource\"><q rdf:ID=\"_1_0_2\">v</q></p></a><b rdf:ID=\"_1_0\"/></rdf:RDF>"},
       // comments and XML literals are no elements
       {"<rdf:RDF><!-- <a rdf:ID=\"1.0\"/> --><a><p rdf:parseType=\"Literal\"><b rdf:ID=\"1.0\"/></p></a></rdf:RDF>",
        "<rdf:RDF><!-- <a rdf:ID=\"1.0\"/> --><a><p rdf:parseType=\"Literal\"><b rdf:ID=\"1.0\"/></p></a></rdf:RDF>"},
       // an empty value is left alone, and so is every other '#'
       {"<a rdf:ID=\"\"/><b rdf:resource=\"#x\"/>", "<a rdf:ID=\"\"/><b rdf:resource=\"#x\"/>"}});
}

// Comments and CDATA sections outside XML literals: the comment becomes
// blanks (lines kept), the section its text escaped; inside a literal both stay.
TEST(RdfXmlNormalise, CommentsAndCdataBecomeText) {
  run([](std::string_view t) { return *rx::comments_and_cdata_to_text(t, rx::kNoLimit); },
      {{"<rdf:RDF><!-- <a/>\n--><a><p><![CDATA[<b> & c]]></p></a></rdf:RDF>",
        "<rdf:RDF>         \n   <a><p>&lt;b&gt; &amp; c</p></a></rdf:RDF>"},
       {"<rdf:RDF><a><p rdf:parseType=\"Literal\"><!--x--><![CDATA[<y>]]><q/></p></a></rdf:RDF>",
        "<rdf:RDF><a><p rdf:parseType=\"Literal\"><!--x--><![CDATA[<y>]]><q/></p></a></rdf:RDF>"},
       // a comment that never ends runs to the end of the text
       {"<a/><!-- <b/>", "<a/>         "}});
  EXPECT_TRUE(rx::comments_and_cdata_to_text("<a><p><![CDATA[<<<<]]></p></a>", 30));
  EXPECT_FALSE(rx::comments_and_cdata_to_text("<a><p><![CDATA[<<<<]]></p></a>", 29));
}

TEST(RdfXmlNormalise, HiddenMarkupIsBlankedInPlace) {
  run(rx::blank_hidden_markup,
      {{"<rdf:RDF><a><p rdf:parseType=\"Literal\"><b>\n</b></p><!--c--></a></rdf:RDF>",
        "<rdf:RDF><a><p rdf:parseType=\"Literal\">   \n    </p>        </a></rdf:RDF>"}});
}

TEST(RdfXmlNormalise, RepairNamespacesAndLists) {
  run(rx::repair_w3c_namespace_iris,
      {{"<a rdf:datatype=\"/2001/XMLSchema#int\"/><b rdf:datatype='/2001/XMLSchema#int'/>",
        "<a rdf:datatype=\"http://www.w3.org/2001/XMLSchema#int\"/><b rdf:datatype='http://www.w3.org/2001/XMLSchema#int'/>"},
       {"<a rdf:resource=\"/2002/07/owl#Thing\"/><b rdf:about='/2002/07/owl#C'/>",
        "<a rdf:resource=\"http://www.w3.org/2002/07/owl#Thing\"/><b rdf:about='http://www.w3.org/2002/07/owl#C'/>"},
       {"<a rdf:datatype=\" /2001/XMLSchema#int\"/><b rdf:resource=\"/2001/XMLSchema#int\"/>",
        "<a rdf:datatype=\" /2001/XMLSchema#int\"/><b rdf:resource=\"/2001/XMLSchema#int\"/>"},
       {"<rdf:rest rdf:resource=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>",
        "<rdf:rest rdf:resource=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#nil\"/>"}});
}

TEST(RdfXmlNormalise, RdfsClass) {
  run(rx::rdfs_class_to_owl_class,
      {{"<rdf:RDF a=\"1\"><rdfs:Class rdf:about=\"#C\"></rdfs:Class><x rdf:resource=\"rdfs:Class\"/></rdf:RDF>",
        "<rdf:RDF a=\"1\" xmlns:owl=\"http://www.w3.org/2002/07/owl#\"><owl:Class rdf:about=\"#C\"></owl:Class>"
        "<x rdf:resource=\"rdfs:Class\"/></rdf:RDF>"},
       // xmlns:owl anywhere prevents the insertion
       {"<rdf:RDF><x xmlns:owl=\"o\"/><rdfs:Class/></rdf:RDF>", "<rdf:RDF><x xmlns:owl=\"o\"/><owl:Class/></rdf:RDF>"},
       {"<rdfs:Class/>", "<owl:Class/>"}});
}

TEST(RdfXmlNormalise, MarkupInTypedLiteralBecomesText) {
  run([](std::string_view t) { return *rx::typed_literal_markup_to_text(t); },
      {{"<ex:p rdf:datatype=\"d\"><rdf:RDF a=\"&amp;\"><x/></rdf:RDF></ex:p>",
        "<ex:p rdf:datatype=\"d\">&lt;rdf:RDF a=\"&amp;amp;\">&lt;x/>&lt;/rdf:RDF></ex:p>"},
       {"<ex:p rdf:datatype=\"d\">1 &amp; 2</ex:p>", "<ex:p rdf:datatype=\"d\">1 &amp; 2</ex:p>"},
       // CDATA and comments are no markup of the literal
       {"<ex:p rdf:datatype=\"d\"><![CDATA[a < b]]><!-- c --></ex:p>",
        "<ex:p rdf:datatype=\"d\"><![CDATA[a < b]]><!-- c --></ex:p>"},
       {"<ex:p rdf:datatype=\"d\"><b/><![CDATA[<i>]]></ex:p>", "<ex:p rdf:datatype=\"d\">&lt;b/><![CDATA[<i>]]></ex:p>"},
       {"<ex:p rdf:parseType=\"Literal\" rdf:datatype=\"d\"><b/></ex:p>",
        "<ex:p rdf:parseType=\"Literal\" rdf:datatype=\"d\"><b/></ex:p>"}});
}

}  // namespace
