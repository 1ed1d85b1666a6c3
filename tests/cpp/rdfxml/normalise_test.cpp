#include <gtest/gtest.h>

#include <string>

#include "rdfxml/preprocess.hpp"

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

TEST(RdfXmlNormalise, DedupeIds) {
  run(rx::dedupe_rdf_ids,
      {{"<r>\n<a rdf:ID=\"x\"><b/></a>\n<c rdf:ID=\"x\">1</c>\n<d rdf:ID=\"x\"/>\n</r>", "<r>\n<a rdf:ID=\"x\"><b/></a>\n\n\n</r>"},
       // inside a comment: copied, not recorded
       {"<!-- <a rdf:ID=\"x\"/> --><a rdf:ID=\"x\"/>", "<!-- <a rdf:ID=\"x\"/> --><a rdf:ID=\"x\"/>"},
       // no end: the start tag stays and the scan goes on inside
       {"<a rdf:ID=\"x\"/><b rdf:ID=\"x\"><c/>", "<a rdf:ID=\"x\"/><b rdf:ID=\"x\"><c/>"},
       // single quotes are neither recorded nor removed
       {"<a rdf:ID='x'/><a rdf:ID='x'/>", "<a rdf:ID='x'/><a rdf:ID='x'/>"}});
}

TEST(RdfXmlNormalise, SanitizeIds) {
  run(rx::sanitize_rdf_ids,
      {// plain names stay
       {"<a rdf:ID=\"a1\"/><b rdf:ID=\"_x\"/><c rdf:ID=\"a.b-c\"/>", "<a rdf:ID=\"a1\"/><b rdf:ID=\"_x\"/><c rdf:ID=\"a.b-c\"/>"},
       // a value that cannot start a name, and its references in either quotes
       {"<a rdf:ID=\"1.0\"/><b rdf:resource=\"#1.0\"/><c rdf:about='#1.0'/>",
        "<a rdf:ID=\"_1_0\"/><b rdf:resource=\"#_1_0\"/><c rdf:about='#_1_0'/>"},
       // a space and a two-byte letter each become one '_'
       {"<a rdf:ID=\"9 \xC3\xA9\"/>", "<a rdf:ID=\"_9__\"/>"},
       // the longer value keeps its own new name
       {"<a rdf:ID=\"1.0\"/><a rdf:ID=\"1.0.1\"/><b rdf:resource=\"#1.0.1\"/>",
        "<a rdf:ID=\"_1_0\"/><a rdf:ID=\"_1_0_1\"/><b rdf:resource=\"#_1_0_1\"/>"},
       // only whole fragments follow: a longer fragment and text content stay
       {"<a rdf:ID=\"1.0\"/><b rdf:resource=\"#1.0x\"/><c>#1.0</c>",
        "<a rdf:ID=\"_1_0\"/><b rdf:resource=\"#1.0x\"/><c>#1.0</c>"},
       // references through the document's base follow; another IRI's fragment stays
       {"<rdf:RDF xml:base=\"http://h/o#\"><a rdf:ID=\"1.0\"/><b rdf:resource=\"http://h/o#1.0\"/>"
        "<c rdf:resource=\"http://other/v#1.0\"/></rdf:RDF>",
        "<rdf:RDF xml:base=\"http://h/o#\"><a rdf:ID=\"_1_0\"/><b rdf:resource=\"http://h/o#_1_0\"/>"
        "<c rdf:resource=\"http://other/v#1.0\"/></rdf:RDF>"},
       // two values never become one name
       {"<a rdf:ID=\"1.0\"/><b rdf:ID=\"_1_0\"/><c rdf:resource=\"#1.0\"/>",
        "<a rdf:ID=\"_1_0_2\"/><b rdf:ID=\"_1_0\"/><c rdf:resource=\"#_1_0_2\"/>"},
       // an empty value is left alone, and so is every other '#'
       {"<a rdf:ID=\"\"/><b rdf:resource=\"#x\"/>", "<a rdf:ID=\"\"/><b rdf:resource=\"#x\"/>"}});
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
