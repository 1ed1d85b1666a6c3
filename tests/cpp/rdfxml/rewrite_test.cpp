/*
 * Pins the exact text that the RDF/XML rewriting passes produce, so a change in indentation or
 * attribute order fails here even where the XML means the same. Most tests hand a pass and a table
 * of inputs and wanted outputs to run, and doc supplies the root element where a case needs
 * namespaces or a base. Bare fragments serve where a pass works without a root, or to show that it
 * then does nothing. The tests share only constants and small builders, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <unordered_set>

#include "rdfxml/preprocess.hpp"

namespace rx = kavrendil::rdfxml;

namespace {

// Binds only rdf and ex, so owl, rdfs and zz are undeclared prefixes in the documents built from
// it. Names made up for nameless nodes start with the xml:base given here.
constexpr std::string_view kHead =
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:ex=\"http://ex.org/\" "
    "xml:base=\"http://b.org/o\">";

// The newline after the root tag matters to the wanted texts: lines inserted right behind the tag
// end in a newline of their own, so an empty line then stands before the body.
std::string doc(std::string_view body) { return fmt::format("{}\n{}\n</rdf:RDF>", kHead, body); }

struct Case {
  // For a text the pass must leave alone, want repeats input.
  std::string input, want;
};

// Takes a plain function or a lambda. A mismatch prints the input and the loop goes on, so one run
// shows all failing cases of a table.
template <class Pass>
void run(Pass pass, const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(pass(c.input), c.want) << c.input;
}

// ---- typed node elements ------------------------------------------------------

TEST(RdfXmlNodes, TypedNodesWithAbout) {
  run([](std::string_view t) { return *rx::typed_nodes_to_description(t); },
      {{doc("<ex:Person rdf:about=\"#p\"/>"),
        doc("<rdf:Description rdf:about=\"#p\">\n  <rdf:type rdf:resource=\"http://ex.org/Person\"/>\n</rdf:Description>")},
       // other attributes stay on the node: property values, language, name
       {doc("<ex:Person rdf:about=\"#p\" ex:age=\"3\" xml:lang=\"en\">\n <ex:n>a</ex:n>\n</ex:Person>"),
        doc("<rdf:Description rdf:about=\"#p\" ex:age=\"3\" xml:lang=\"en\">\n  <rdf:type rdf:resource=\"http://ex.org/Person\"/>\n"
            "\n <ex:n>a</ex:n>\n</rdf:Description>")},
       // nested node elements, owl:Thing and undeclared prefixes stay
       {doc("<rdf:Description rdf:about=\"#a\"><ex:k><ex:Person rdf:about=\"#p\"/></ex:k></rdf:Description>"),
        doc("<rdf:Description rdf:about=\"#a\"><ex:k><ex:Person rdf:about=\"#p\"/></ex:k></rdf:Description>")},
       {doc("<owl:Thing rdf:about=\"#t\"/><rdfs:Class rdf:about=\"#c\"/><zz:P rdf:about=\"#z\"/>"),
        doc("<owl:Thing rdf:about=\"#t\"/><rdfs:Class rdf:about=\"#c\"/><zz:P rdf:about=\"#z\"/>")},
       {"<ex:Person rdf:about=\"#p\"/>", "<ex:Person rdf:about=\"#p\"/>"}});
}

// Covers nodes that the rdf:about pass does not take. A node without any name gets the base plus
// #_:tn and a running number, so two equal empty ex:Person elements become tn1 and tn2 and stay
// distinct. An owl:Thing with content is converted with the full OWL IRI although the root does
// not bind owl, while the self-closing owl:Thing and the self-closing node with rdf:ID stay.
TEST(RdfXmlNodes, TypedNodesWithIdOrNone) {
  run([](std::string_view t) { return *rx::typed_id_nodes_to_description(t); },
      {{doc("<ex:Person rdf:ID=\"p\">\n<ex:n>a</ex:n>\n</ex:Person>"),
        doc("<rdf:Description rdf:ID=\"p\">\n  <rdf:type rdf:resource=\"http://ex.org/Person\"/>\n\n<ex:n>a</ex:n>\n"
            "</rdf:Description>")},
       {doc("<ex:Person/>\n<ex:Person/>"),
        doc("<rdf:Description rdf:about=\"http://b.org/o#_:tn1\">\n  <rdf:type rdf:resource=\"http://ex.org/Person\"/>\n"
            "</rdf:Description>\n<rdf:Description rdf:about=\"http://b.org/o#_:tn2\">\n  <rdf:type "
            "rdf:resource=\"http://ex.org/Person\"/>\n</rdf:Description>")},
       // rdf:nodeID keeps the node joined to its references
       {doc("<ex:Person rdf:nodeID=\"n\"><ex:n>a</ex:n></ex:Person>"),
        doc("<rdf:Description rdf:nodeID=\"n\">\n  <rdf:type rdf:resource=\"http://ex.org/Person\"/>\n<ex:n>a</ex:n>"
            "</rdf:Description>")},
       {doc("<owl:Thing rdf:about=\"#t\"><ex:n>a</ex:n></owl:Thing><owl:Thing rdf:about=\"#u\"/>"),
        doc("<rdf:Description rdf:about=\"#t\">\n  <rdf:type rdf:resource=\"http://www.w3.org/2002/07/owl#Thing\"/>\n"
            "<ex:n>a</ex:n></rdf:Description><owl:Thing rdf:about=\"#u\"/>")},
       {doc("<ex:Person rdf:ID=\"q\"/>"), doc("<ex:Person rdf:ID=\"q\"/>")}});
}

// The swrl prefix is bound here, so it is not an undeclared prefix that keeps these nodes. The
// swrl:Imp has no name either, and the second pass must not make one up for it.
TEST(RdfXmlNodes, RulePartsStayAsWritten) {
  // SWRL variables and rules are no individuals: neither converted nor named
  std::string t = "<rdf:RDF xmlns:swrl=\"http://www.w3.org/2003/11/swrl#\">\n<swrl:Variable rdf:about=\"#x\"/>\n"
                  "<swrl:Imp><swrl:head/></swrl:Imp>\n</rdf:RDF>";
  EXPECT_EQ(*rx::typed_nodes_to_description(t), t);
  EXPECT_EQ(*rx::typed_id_nodes_to_description(t), t);
  // Here the rule type is given by its full IRI and no prefix is bound, so the IRI alone has to be
  // enough to recognise it.
  std::string d = "<rdf:Description rdf:about=\"#x\"><rdf:type rdf:resource=\"http://www.w3.org/2003/11/swrl#Variable\"/>"
                  "</rdf:Description>";
  EXPECT_EQ(rx::typed_description_to_named_individual(d), d);
}

// The position passed in is that of the element's '<'. The root itself does not count as top
// level, and c does, since a has been closed before it.
TEST(RdfXmlNodes, TopLevelTest) {
  std::string t = doc("<a><b/></a><c/>");
  EXPECT_FALSE(rx::is_top_level_element(t, 0));
  EXPECT_TRUE(rx::is_top_level_element(t, t.find("<a>")));
  EXPECT_FALSE(rx::is_top_level_element(t, t.find("<b/>")));
  EXPECT_TRUE(rx::is_top_level_element(t, t.find("<c/>")));
  // Offset 3 is the start of y. It is a direct child of the outermost element, but that element is
  // not rdf:RDF.
  EXPECT_FALSE(rx::is_top_level_element("<x><y/></x>", 3));
}

// ---- group axioms ------------------------------------------------------------------

TEST(RdfXmlGroups, WrapIntersection) {
  // The list of a named class moves into an anonymous class under owl:equivalentClass, behind the
  // other children. In the first case the whitespace before the label is dropped, and the label
  // then follows the start tag directly.
  run(rx::wrap_class_intersection,
      {{"<owl:Class rdf:about=\"#C\">\n  <rdfs:label>c</rdfs:label>\n  <owl:intersectionOf rdf:parseType=\"Collection\">"
        "<owl:Class rdf:about=\"#A\"/></owl:intersectionOf>\n</owl:Class>",
        "<owl:Class rdf:about=\"#C\"><rdfs:label>c</rdfs:label>\n  <owl:equivalentClass>\n    <owl:Class>\n      "
        "<owl:intersectionOf rdf:parseType=\"Collection\"><owl:Class rdf:about=\"#A\"/></owl:intersectionOf>\n"
        "    </owl:Class>\n  </owl:equivalentClass>\n</owl:Class>"},
       // an existing equivalence, a reference or an expression, is kept as it is
       {"<owl:Class rdf:about=\"#C\"><owl:equivalentClass rdf:resource=\"#R\"/><owl:intersectionOf/></owl:Class>",
        "<owl:Class rdf:about=\"#C\"><owl:equivalentClass rdf:resource=\"#R\"/>\n  <owl:equivalentClass>\n    "
        "<owl:Class>\n      <owl:intersectionOf/>\n    </owl:Class>\n  </owl:equivalentClass>\n</owl:Class>"},
       // an anonymous class is the intersection itself; text content, self-closing: unchanged
       {"<owl:Class><owl:intersectionOf/></owl:Class>", "<owl:Class><owl:intersectionOf/></owl:Class>"},
       {"<owl:Class rdf:about=\"#C\">t<owl:intersectionOf/></owl:Class><owl:Class/>",
        "<owl:Class rdf:about=\"#C\">t<owl:intersectionOf/></owl:Class><owl:Class/>"}});
}

// In the first case the group loses its own rdf:about but keeps ex:x, and owl:members becomes
// owl:distinctMembers. The owl:sameAs of #a is written as a description before the group, so the
// list holds bare references; #c has no statements and gets no such description.
TEST(RdfXmlGroups, AllDifferent) {
  run(rx::expand_all_different,
      {{"<owl:AllDifferent rdf:about=\"#g\" ex:x=\"1\"><owl:members rdf:parseType=\"Collection\">"
        "<rdf:Description rdf:about=\"#a\"><owl:sameAs rdf:resource=\"#b\"/></rdf:Description>"
        "<rdf:Description rdf:about=\"#c\"/></owl:members></owl:AllDifferent>",
        "  <rdf:Description rdf:about=\"#a\">\n    <owl:sameAs rdf:resource=\"#b\"/>\n  </rdf:Description>\n"
        "<owl:AllDifferent ex:x=\"1\"><owl:distinctMembers rdf:parseType=\"Collection\">"
        "    <owl:NamedIndividual rdf:about=\"#a\"/>\n    <owl:NamedIndividual rdf:about=\"#c\"/>\n"
        "</owl:distinctMembers></owl:AllDifferent>"},
       // other statements of a member move beside it; members without a name stay
       {"<owl:AllDifferent><owl:distinctMembers><rdf:Description rdf:about=\"#a\"><rdf:type rdf:resource=\"#T\"/>"
        "</rdf:Description><rdf:Description><ex:p>1</ex:p></rdf:Description></owl:distinctMembers></owl:AllDifferent>",
        "  <rdf:Description rdf:about=\"#a\">\n    <rdf:type rdf:resource=\"#T\"/>\n  </rdf:Description>\n"
        "<owl:AllDifferent><owl:distinctMembers>    <owl:NamedIndividual rdf:about=\"#a\"/>\n"
        "<rdf:Description><ex:p>1</ex:p></rdf:Description></owl:distinctMembers></owl:AllDifferent>"},
       // a member list before the first AllDifferent is not its list
       {"<owl:AllDisjointClasses><owl:distinctMembers/></owl:AllDisjointClasses><owl:AllDifferent/>",
        "<owl:AllDisjointClasses><owl:distinctMembers/></owl:AllDisjointClasses><owl:AllDifferent/>"},
       // owl:members outside AllDifferent stays
       {"<owl:AllDisjointClasses><owl:members/></owl:AllDisjointClasses><owl:AllDifferent></owl:AllDifferent>",
        "<owl:AllDisjointClasses><owl:members/></owl:AllDisjointClasses><owl:AllDifferent></owl:AllDifferent>"}});
}

// Builds a group with members #m0 to #m(n-1). The kind is a local name in owl, while the list is
// given with its prefix.
std::string group(std::string_view kind, std::size_t n, std::string_view list = "owl:members") {
  std::string g = fmt::format("<owl:{}><{} rdf:parseType=\"Collection\">", kind, list);
  for (std::size_t i = 0; i < n; ++i) g += fmt::format("<owl:Class rdf:about=\"#m{}\"/>", i);
  return g + fmt::format("</{}></owl:{}>", list, kind);
}

// Members are declared first, then each unordered pair is written once: three members give m0-m1,
// m0-m2 and m1-m2. A property that the document does not declare as a data property, such as #e,
// becomes an object property. One member without a name keeps the whole group as written, even
// though #a has one.
TEST(RdfXmlGroups, AllDisjoint) {
  // A lambda, because default arguments are lost through a function pointer and the result has to
  // be unwrapped.
  auto pairwise = [](std::string_view t) { return *rx::expand_all_disjoint(t); };
  run(pairwise,
      {{fmt::format("x{}y", group("AllDisjointClasses", 3)),
        "x  <owl:Class rdf:about=\"#m0\"/>\n  <owl:Class rdf:about=\"#m1\"/>\n  <owl:Class rdf:about=\"#m2\"/>\n"
        "  <rdf:Description rdf:about=\"#m0\">\n    <owl:disjointWith rdf:resource=\"#m1\"/>\n  </rdf:Description>\n"
        "  <rdf:Description rdf:about=\"#m0\">\n    <owl:disjointWith rdf:resource=\"#m2\"/>\n  </rdf:Description>\n"
        "  <rdf:Description rdf:about=\"#m1\">\n    <owl:disjointWith rdf:resource=\"#m2\"/>\n  </rdf:Description>\ny"},
       // a data property member keeps its kind
       {"<owl:DatatypeProperty rdf:about=\"#d\"/><owl:AllDisjointProperties><owl:members>"
        "<rdf:Description rdf:about=\"#d\"/><rdf:Description rdf:about=\"#e\"/></owl:members></owl:AllDisjointProperties>",
        "<owl:DatatypeProperty rdf:about=\"#d\"/>  <owl:DatatypeProperty rdf:about=\"#d\"/>\n"
        "  <owl:ObjectProperty rdf:about=\"#e\"/>\n  <rdf:Description rdf:about=\"#d\">\n"
        "    <owl:propertyDisjointWith rdf:resource=\"#e\"/>\n  </rdf:Description>\n"},
       // and so does one that an rdf:type child declares
       {"<rdf:Description rdf:about=\"#d\"><rdf:type rdf:resource=\"http://www.w3.org/2002/07/owl#DatatypeProperty\"/>"
        "</rdf:Description><owl:AllDisjointProperties><owl:members><rdf:Description rdf:about=\"#d\"/>"
        "<rdf:Description rdf:about=\"#e\"/></owl:members></owl:AllDisjointProperties>",
        "<rdf:Description rdf:about=\"#d\"><rdf:type rdf:resource=\"http://www.w3.org/2002/07/owl#DatatypeProperty\"/>"
        "</rdf:Description>  <owl:DatatypeProperty rdf:about=\"#d\"/>\n  <owl:ObjectProperty rdf:about=\"#e\"/>\n"
        "  <rdf:Description rdf:about=\"#d\">\n    <owl:propertyDisjointWith rdf:resource=\"#e\"/>\n"
        "  </rdf:Description>\n"},
       // a member that is an expression: a name inside it is no member
       {"<owl:AllDisjointClasses><owl:members><owl:Class rdf:about=\"#a\"/><owl:Restriction><owl:someValuesFrom>"
        "<owl:Class rdf:about=\"#f\"/></owl:someValuesFrom></owl:Restriction></owl:members></owl:AllDisjointClasses>",
        "<owl:AllDisjointClasses><owl:members><owl:Class rdf:about=\"#a\"/><owl:Restriction><owl:someValuesFrom>"
        "<owl:Class rdf:about=\"#f\"/></owl:someValuesFrom></owl:Restriction></owl:members></owl:AllDisjointClasses>"}});
  // 257 members stay, 256 are expanded; a group left as it is does not stop the later ones
  std::string big = group("AllDisjointClasses", 257);
  std::string t = big + group("AllDisjointClasses", 2, "owl:distinctMembers");
  auto r = rx::expand_all_disjoint(t);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->starts_with(big));
  // The first group is unchanged and holds no owl:disjointWith, so a match can only come from the
  // second one.
  EXPECT_NE(r->find("<owl:disjointWith rdf:resource=\"#m1\"/>"), std::string::npos);
  // The largest group still expanded: 256 members make 256 * 255 / 2 = 32,640 pairs.
  auto full = rx::expand_all_disjoint(group("AllDisjointClasses", 256));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->find("<owl:AllDisjointClasses"), std::string::npos);
  // the size limit holds inside the pass
  auto capped = rx::expand_all_disjoint(group("AllDisjointClasses", 256), 100000);
  // The input is under 8,000 characters, well below the limit of 100000. The output would not be:
  // a pair takes at least 100 characters, which makes more than 3.2 million, so the pass has to
  // refuse while expanding.
  ASSERT_FALSE(capped);
  EXPECT_TRUE(capped.error().message.starts_with("RDF/XML preprocessing allocation "));
  // the declaring form keeps the group for the reader
  auto declared = rx::expand_all_disjoint(group("AllDisjointClasses", 2), UINT64_MAX, rx::GroupForm::DeclareMembers);
  ASSERT_TRUE(declared);
  // No pairs are written in this form. Without a root element the declarations go directly before
  // the group.
  EXPECT_EQ(*declared, "  <owl:Class rdf:about=\"#m0\"/>\n  <owl:Class rdf:about=\"#m1\"/>\n" + group("AllDisjointClasses", 2));
  // in a document the declarations go after the root start tag, where they
  // stand beside a group that is the object of a property element
  std::string nested = "<rdf:Description rdf:nodeID=\"x\"><owl:annotatedSource>" + group("AllDisjointClasses", 2) +
                       "</owl:annotatedSource></rdf:Description>";
  auto in_doc = rx::expand_all_disjoint(doc(nested), UINT64_MAX, rx::GroupForm::DeclareMembers);
  ASSERT_TRUE(in_doc);
  // A property element may hold only one node element, so declarations written next to the group
  // inside owl:annotatedSource would break the document.
  EXPECT_EQ(*in_doc, fmt::format("{}  <owl:Class rdf:about=\"#m0\"/>\n  <owl:Class rdf:about=\"#m1\"/>\n\n{}\n</rdf:RDF>",
                                 kHead, nested));
}

// ---- typed descriptions ----------------------------------------------------------------

TEST(RdfXmlTyped, NamedIndividuals) {
  // Only the names of the start and end tag change; attributes, children and whitespace are
  // copied. A type written as a nested expression counts like a reference to a user class.
  const std::string user = "<rdf:Description rdf:about=\"#a\">\n  <rdf:type rdf:resource=\"http://ex.org/C\"/>\n</rdf:Description>";
  run(rx::typed_description_to_named_individual,
      {{user, "<owl:NamedIndividual rdf:about=\"#a\">\n  <rdf:type rdf:resource=\"http://ex.org/C\"/>\n</owl:NamedIndividual>"},
       {"<rdf:Description rdf:about=\"#a\"><rdf:type><owl:Restriction/></rdf:type></rdf:Description>",
        "<owl:NamedIndividual rdf:about=\"#a\"><rdf:type><owl:Restriction/></rdf:type></owl:NamedIndividual>"}});
  // vocabulary types, a type only deeper down, rdf:nodeID: unchanged
  for (std::string_view t : {"http://www.w3.org/2002/07/owl#Class", "http://www.w3.org/2002/07/owl#NamedIndividual",
                             "http://www.w3.org/2000/01/rdf-schema#Class", "http://www.w3.org/2002/07/owl#Restriction",
                             "http://www.w3.org/2002/07/owl#Ontology"}) {
    // No prefix is bound in this fragment, so the full type IRI alone decides.
    std::string d = fmt::format("<rdf:Description rdf:about=\"#a\"><rdf:type rdf:resource=\"{}\"/></rdf:Description>", t);
    EXPECT_EQ(rx::typed_description_to_named_individual(d), d);
  }
  // The type belongs to the inner node, which has no rdf:about, and the outer node has no type of
  // its own.
  std::string deep = "<rdf:Description rdf:about=\"#a\"><ex:p><rdf:Description><rdf:type rdf:resource=\"#C\"/>"
                     "</rdf:Description></ex:p></rdf:Description>";
  EXPECT_EQ(rx::typed_description_to_named_individual(deep), deep);
  std::string node = "<rdf:Description rdf:nodeID=\"n\"><rdf:type rdf:resource=\"#C\"/></rdf:Description>";
  EXPECT_EQ(rx::typed_description_to_named_individual(node), node);
  // A node with rdf:nodeID already has an identity, and RDF/XML does not allow rdf:about beside
  // it.
  EXPECT_EQ(*rx::name_anonymous_typed_descriptions(node), node);
}

// A made-up name is the base plus #_: and a number that rises only when a node is named. The empty
// description gets none, so the second one becomes #_:1, with rdf:about placed behind its ex:q.
// The owl:Restriction stays anonymous.
TEST(RdfXmlTyped, AnonymousNames) {
  std::string t = doc("<rdf:Description/>\n<rdf:Description ex:q=\"1\"><rdf:type rdf:resource=\"#C\"/></rdf:Description>\n"
                      "<rdf:Description><rdf:type rdf:resource=\"#C\"/></rdf:Description>\n"
                      "<rdf:Description><rdf:type rdf:resource=\"http://www.w3.org/2002/07/owl#Restriction\"/>"
                      "</rdf:Description>");
  EXPECT_EQ(*rx::name_anonymous_typed_descriptions(t),
            doc("<rdf:Description/>\n<rdf:Description ex:q=\"1\" rdf:about=\"http://b.org/o#_:1\"><rdf:type "
                "rdf:resource=\"#C\"/></rdf:Description>\n<rdf:Description rdf:about=\"http://b.org/o#_:2\"><rdf:type "
                "rdf:resource=\"#C\"/></rdf:Description>\n<rdf:Description><rdf:type "
                "rdf:resource=\"http://www.w3.org/2002/07/owl#Restriction\"/></rdf:Description>"));
  // an end tag written with a space is not seen: the rest is copied
  std::string open = "<rdf:Description><rdf:type rdf:resource=\"#C\"/></rdf:Description >";
  EXPECT_EQ(*rx::name_anonymous_typed_descriptions(open), open);
  // Only the shape counts: a lone start tag or an empty element is a reference, even without
  // rdf:resource, and one with a nested expression is not.
  EXPECT_TRUE(rx::is_type_reference("<rdf:type rdf:resource=\"x\">"));
  EXPECT_TRUE(rx::is_type_reference("<rdf:type />"));
  EXPECT_FALSE(rx::is_type_reference("<rdf:type><owl:Class/></rdf:type>"));
}

// ---- declarations ------------------------------------------------------------------------

TEST(RdfXmlDeclarations, AxiomOperands) {
  // Without an axiom nothing is declared, not even the class of a typed node, and without a root
  // there is no place to insert. In the third case the subject of the axiom is the enclosing #A,
  // not the closed sibling #X. In the fourth #A is already an owl:Class, so only #B is added.
  run([](std::string_view t) { return *rx::declare_axiom_operands(t); },
      {{doc("<ex:Person rdf:about=\"#p\"/>"), doc("<ex:Person rdf:about=\"#p\"/>")},
       {"<rdf:Description rdf:about=\"#A\"><owl:equivalentClass rdf:resource=\"#B\"/></rdf:Description>",
        "<rdf:Description rdf:about=\"#A\"><owl:equivalentClass rdf:resource=\"#B\"/></rdf:Description>"},
       {doc("<rdf:Description rdf:about=\"#A\"><rdf:Description rdf:about=\"#X\"/>"
            "<owl:equivalentClass rdf:resource=\"#B\"/></rdf:Description>"),
        fmt::format("{}  <owl:Class rdf:about=\"#A\"/>\n  <owl:Class rdf:about=\"#B\"/>\n\n"
                    "<rdf:Description rdf:about=\"#A\"><rdf:Description rdf:about=\"#X\"/>"
                    "<owl:equivalentClass rdf:resource=\"#B\"/></rdf:Description>\n</rdf:RDF>",
                    kHead)},
       {doc("<owl:Class rdf:about=\"#A\"><owl:equivalentClass rdf:resource=\"#B\"/></owl:Class>"),
        fmt::format("{}  <owl:Class rdf:about=\"#B\"/>\n\n<owl:Class rdf:about=\"#A\"><owl:equivalentClass "
                    "rdf:resource=\"#B\"/></owl:Class>\n</rdf:RDF>",
                    kHead)}});
  // element names: classes of typed nodes, property kinds by use, sorted per kind
  std::string body =
      "<!-- disjointWith --><ex:Person rdf:about=\"#p\"><ex:knows rdf:resource=\"#q\"/><ex:age "
      "rdf:datatype=\"x\">3</ex:age><ex:name>Ann</ex:name><ex:part><ex:Z rdf:ID=\"z\"/></ex:part><ex:note></ex:note>"
      "<ex:both rdf:resource=\"#r\"/><ex:both>v</ex:both><ex:label>l</ex:label><ex:B rdf:about='#s'/></ex:Person>"
      "<owl:AnnotationProperty rdf:about=\"http://ex.org/label\"/>"
      "<rdf:Description rdf:about=\"#u\"><owl:disjointWith rdf:resource=\"http://h/?a=1&amp;b=2\"/></rdf:Description>";
  // An rdf:resource makes ex:knows an object property; a datatype or text makes ex:age and ex:name
  // data properties. ex:both is used both ways and is listed under both kinds. ex:label is left
  // out because of its annotation declaration, although that comes after its use, so the whole
  // document counts. The empty ex:note, ex:part with its nested node, and the operand with an
  // escaped ampersand get no declaration.
  std::string out = *rx::declare_axiom_operands(doc(body));
  EXPECT_EQ(out, fmt::format("{}  <owl:Class rdf:about=\"#u\"/>\n  <owl:Class rdf:about=\"http://ex.org/Person\"/>\n"
                             "  <owl:ObjectProperty rdf:about=\"http://ex.org/both\"/>\n"
                             "  <owl:ObjectProperty rdf:about=\"http://ex.org/knows\"/>\n"
                             "  <owl:DatatypeProperty rdf:about=\"http://ex.org/age\"/>\n"
                             "  <owl:DatatypeProperty rdf:about=\"http://ex.org/both\"/>\n"
                             "  <owl:DatatypeProperty rdf:about=\"http://ex.org/name\"/>\n\n{}\n</rdf:RDF>",
                             kHead, body));
}

// A declaration written as an rdf:type child counts as the typed node does:
// the annotation and data properties are never declared object properties.
TEST(RdfXmlDeclarations, TypeChildDeclaresLikeTheTypedNode) {
  // Both properties are used with rdf:resource, which would otherwise make them object properties.
  // The owl:disjointWith gives the pass an axiom to work on, so the wanted text shows #u and #v
  // declared and the two properties absent.
  std::string body =
      "<rdf:Description rdf:about=\"http://ex.org/note\"><rdf:type "
      "rdf:resource=\"http://www.w3.org/2002/07/owl#AnnotationProperty\"/></rdf:Description>"
      "<owl:FunctionalProperty rdf:about=\"http://ex.org/size\"><rdf:type "
      "rdf:resource=\"http://www.w3.org/2002/07/owl#DatatypeProperty\"/></owl:FunctionalProperty>"
      "<rdf:Description rdf:about=\"#u\"><owl:disjointWith rdf:resource=\"#v\"/></rdf:Description>"
      "<rdf:Description rdf:nodeID=\"n\"><ex:note rdf:resource=\"#w\"/><ex:size rdf:resource=\"#w\"/>"
      "</rdf:Description>";
  EXPECT_EQ(*rx::declare_axiom_operands(doc(body)),
            fmt::format("{}  <owl:Class rdf:about=\"#u\"/>\n  <owl:Class rdf:about=\"#v\"/>\n\n{}\n</rdf:RDF>", kHead,
                        body));
}

// Names the imports declare are left as declared there, whatever their use
// here suggests; the others are still declared by use.
TEST(RdfXmlDeclarations, NamesDeclaredElsewhereAreNotGuessed) {
  // Property names are matched as full IRIs, but the operand #B as it is written, not resolved
  // against the base. ex:k does not occur in the body and must have no effect.
  const std::unordered_set<std::string> imported = {"http://ex.org/note", "http://ex.org/k", "#B"};
  std::string body =
      "<ex:Person rdf:about=\"#p\"><ex:note>seen</ex:note><ex:age>3</ex:age></ex:Person>"
      "<rdf:Description rdf:about=\"#A\"><owl:equivalentClass rdf:resource=\"#B\"/></rdf:Description>";
  // The limit is passed only to reach the third argument. Without the set, the text in ex:note
  // would make it a data property and #B would be declared a class, as in the tests above.
  EXPECT_EQ(*rx::declare_axiom_operands(doc(body), rx::kNoLimit, &imported),
            fmt::format("{}  <owl:Class rdf:about=\"#A\"/>\n  <owl:Class rdf:about=\"http://ex.org/Person\"/>\n"
                        "  <owl:DatatypeProperty rdf:about=\"http://ex.org/age\"/>\n\n{}\n</rdf:RDF>",
                        kHead, body));
}

}  // namespace
