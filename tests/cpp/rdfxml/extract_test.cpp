// The class axiom, property axiom, literal and import extractors: what each
// finds, byte for byte, and what it must leave alone (nothing the document
// does not state, no text that ends a term early).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rdfxml/extract.hpp"
#include "rdfxml/supplement_literals.hpp"

namespace kr = kavrendil::rdfxml;

namespace {

const char* kHead =
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:owl=\"http://www.w3.org/2002/07/owl#\"\n"
    "  xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\" xmlns:ex=\"http://e.org/\" xml:base=\"http://e.org/onto\">\n";

std::string doc(const std::string& body) { return std::string(kHead) + body + "\n</rdf:RDF>"; }

std::vector<std::string> pairs(const std::vector<kr::SupplementItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.iri + " | " + i.ofn);
  return out;
}

struct Row {
  const char* name;
  std::string body;
  std::vector<std::string> expected;
};

template <class F>
void run_rows(const std::vector<Row>& rows, F&& extract) {
  for (const auto& row : rows) {
    const std::string d = doc(row.body);
    EXPECT_EQ(extract(d, kr::extraction_context(d, "file:///x")), row.expected) << row.name;
  }
}

const std::string kSomeP = "<owl:onProperty rdf:resource=\"http://e.org/p\"/><owl:someValuesFrom rdf:resource=\"http://e.org/D\"/>";

TEST(ClassAxiomExtractTest, DisjointRestrictions) {
  run_rows(
      {
          {"a restriction disjoint with itself, as the document writes it",
           "<owl:Restriction rdf:nodeID=\"n\"><owl:onProperty><owl:ObjectProperty rdf:about=\"#p\"/></owl:onProperty>"
           "<owl:minCardinality rdf:datatype=\"http://www.w3.org/2001/XMLSchema#int\">1</owl:minCardinality>"
           "<owl:disjointWith rdf:nodeID=\"n\"/></owl:Restriction>"
           "<owl:Thing rdf:about=\"#a\"><rdf:type rdf:nodeID=\"n\"/></owl:Thing>"
           "<owl:Thing><ex:p><owl:Thing/></ex:p></owl:Thing>",
           {"[][] ObjectMinCardinality(1 <http://e.org/onto#p>)",
            "[http://e.org/onto#a][] ObjectMinCardinality(1 <http://e.org/onto#p>)"}},
          {"disjoint with a named class",
           "<owl:Restriction><owl:onProperty rdf:resource=\"http://e.org/p\"/><owl:maxCardinality>2</owl:maxCardinality>"
           "<owl:disjointWith rdf:resource=\"http://e.org/C\"/></owl:Restriction>",
           {"[][http://e.org/C] ObjectMaxCardinality(2 <http://e.org/p>)"}},
          // Subjects of assertions on the property are not made members: only
          // what the document types with the node.
          {"another blank node is the reader's",
           "<owl:Restriction rdf:nodeID=\"n\"><owl:onProperty rdf:resource=\"http://e.org/p\"/>"
           "<owl:minCardinality>1</owl:minCardinality><owl:disjointWith rdf:nodeID=\"m\"/></owl:Restriction>",
           {}},
          {"no cardinality", "<owl:Restriction>" + kSomeP + "<owl:disjointWith rdf:resource=\"http://e.org/C\"/></owl:Restriction>",
           {}},
          {"a cardinality that is no number ends nothing early",
           "<owl:Restriction><owl:onProperty rdf:resource=\"http://e.org/p\"/>"
           "<owl:minCardinality>0 owl:Thing) SubClassOf(owl:Thing owl:Nothing</owl:minCardinality>"
           "<owl:disjointWith rdf:resource=\"http://e.org/C\"/></owl:Restriction>",
           {}},
      },
      [](const std::string& d, const kr::TranslateContext& ctx) {
        std::vector<std::string> out;
        for (const auto& i : kr::extract_disjoint_min_cardinality(d, ctx)) {
          out.push_back("[" + i.individual + "][" + i.class_iri + "] " + i.ofn);
        }
        return out;
      });
}

TEST(ClassAxiomExtractTest, AnonymousClassAssertions) {
  run_rows(
      {
          {"restriction as a type",
           "<owl:NamedIndividual rdf:about=\"http://e.org/a\"><rdf:type><owl:Restriction>" + kSomeP +
               "</owl:Restriction></rdf:type></owl:NamedIndividual>",
           {"http://e.org/a | ObjectSomeValuesFrom(<http://e.org/p> <http://e.org/D>)"}},
          {"every anonymous type, after a reference",
           "<rdf:Description rdf:about=\"http://e.org/a\"><rdf:type rdf:resource=\"http://e.org/C\"/><rdf:type><owl:Class>"
           "<owl:complementOf rdf:resource=\"http://e.org/C\"/></owl:Class></rdf:type></rdf:Description>",
           {"http://e.org/a | ObjectComplementOf(<http://e.org/C>)"}},
          {"a named class nested as the type is a reference, not an expression",
           "<rdf:Description rdf:about=\"http://e.org/a\"><rdf:type><owl:Class rdf:about=\"http://e.org/C\"/></rdf:type>"
           "</rdf:Description>",
           {}},
          {"anonymous individual", "<rdf:Description><rdf:type><owl:Restriction>" + kSomeP +
                                       "</owl:Restriction></rdf:type></rdf:Description>",
           {}},
          {"filler from the restriction's own children only",
           "<rdf:Description rdf:about=\"http://e.org/a\"><rdf:type><owl:Restriction>"
           "<owl:onProperty rdf:resource=\"http://e.org/p\"/><owl:allValuesFrom><owl:Restriction>"
           "<owl:onProperty rdf:resource=\"http://e.org/q\"/><owl:someValuesFrom rdf:resource=\"http://e.org/D\"/>"
           "</owl:Restriction></owl:allValuesFrom></owl:Restriction></rdf:type></rdf:Description>",
           {"http://e.org/a | ObjectAllValuesFrom(<http://e.org/p> ObjectSomeValuesFrom(<http://e.org/q> "
            "<http://e.org/D>))"}},
      },
      [](const std::string& d, const kr::TranslateContext& ctx) {
        return pairs(kr::extract_anonymous_class_assertions(d, ctx));
      });
}

TEST(ClassAxiomExtractTest, RestrictionSubclassLinesAndBooleanEquivalences) {
  run_rows(
      {
          {"anonymous restriction with its superclass",
           "<owl:Restriction>" + kSomeP + "<rdfs:subClassOf rdf:resource=\"http://e.org/C\"/></owl:Restriction>",
           {"Declaration(Class(<http://e.org/C>))\nSubClassOf(ObjectSomeValuesFrom(<http://e.org/p> <http://e.org/D>) "
            "<http://e.org/C>)"}},
          {"a named restriction node is the named-class extractor's",
           "<owl:Restriction rdf:about=\"http://e.org/R\">" + kSomeP +
               "<rdfs:subClassOf rdf:resource=\"http://e.org/C\"/></owl:Restriction>",
           {}},
          {"no superclass", "<owl:Restriction>" + kSomeP + "</owl:Restriction>", {}},
          {"superclass by an inline class only",
           "<owl:Restriction>" + kSomeP + "<rdfs:subClassOf><owl:Class/></rdfs:subClassOf></owl:Restriction>", {}},
      },
      [](const std::string& d, const kr::TranslateContext& ctx) {
        return kr::extract_restriction_subclass_axioms(d, ctx);
      });
  const std::string union_ab =
      "<owl:unionOf rdf:parseType=\"Collection\"><owl:Class rdf:about=\"http://e.org/A\"/>"
      "<owl:Class rdf:about=\"http://e.org/B\"/></owl:unionOf>";
  run_rows(
      {
          {"anonymous union with its equivalent",
           "<owl:Class>" + union_ab + "<owl:equivalentClass rdf:resource=\"http://e.org/E\"/></owl:Class>",
           {"ObjectUnionOf(<http://e.org/A> <http://e.org/B>) = <http://e.org/E>"}},
          // A named node is its definition (the equivalence extractor) and its
          // owl:equivalentClass is mapped by the reader: no pair of its own.
          {"named node", "<owl:Class rdf:about=\"http://e.org/U\">" + union_ab +
                             "<owl:equivalentClass rdf:resource=\"http://e.org/E\"/></owl:Class>",
           {}},
          {"no equivalent", "<owl:Class>" + union_ab + "</owl:Class>", {}},
      },
      [](const std::string& d, const kr::TranslateContext& ctx) {
        std::vector<std::string> out;
        for (const auto& e : kr::extract_boolean_equivalences(d, ctx)) out.push_back(e.left + " = " + e.right);
        return out;
      });
}

TEST(ClassAxiomExtractTest, DisjointUnions) {
  auto members = [](const std::string& items) {
    return "<owl:disjointUnionOf rdf:parseType=\"Collection\">" + items + "</owl:disjointUnionOf>";
  };
  const std::string a = "<owl:Class rdf:about=\"http://e.org/A\"/>", b = "<owl:Class rdf:about=\"http://e.org/B\"/>";
  const std::string some = "<owl:Restriction>" + kSomeP + "</owl:Restriction>";
  run_rows(
      {
          {"named and complex members, all of them disjoint",
           "<rdf:Description rdf:about=\"http://e.org/U\">" + members(a + b + some) + "</rdf:Description>",
           {"Declaration(Class(<http://e.org/U>))\nDisjointUnion(<http://e.org/U> <http://e.org/A> <http://e.org/B> "
            "ObjectSomeValuesFrom(<http://e.org/p> <http://e.org/D>))"}},
          {"on an owl:Class too", "<owl:Class rdf:about=\"http://e.org/U\">" + members(a + b) + "</owl:Class>",
           {"Declaration(Class(<http://e.org/U>))\nDisjointUnion(<http://e.org/U> <http://e.org/A> <http://e.org/B>)"}},
          {"one member is no disjoint union", "<rdf:Description rdf:about=\"http://e.org/U\">" + members(a) + "</rdf:Description>",
           {}},
          {"empty list", "<rdf:Description rdf:about=\"http://e.org/U\">" + members("") + "</rdf:Description>", {}},
          {"a member not read whole drops the union",
           "<rdf:Description rdf:about=\"http://e.org/U\">" + members(a + "<owl:Class rdf:nodeID=\"x\"/>") +
               "</rdf:Description>",
           {}},
      },
      [](const std::string& d, const kr::TranslateContext& ctx) { return kr::extract_disjoint_unions(d, ctx); });
}

TEST(PropertyAxiomExtractTest, DatatypeTexts) {
  EXPECT_EQ(kr::datatype_ofn("http://www.w3.org/2001/XMLSchema#integer"), "xsd:integer");
  EXPECT_EQ(kr::datatype_ofn("http://www.w3.org/2000/01/rdf-schema#Literal"), "rdfs:Literal");
  EXPECT_EQ(kr::datatype_ofn("http://e.org/dt"), "<http://e.org/dt>");
  // Nothing that would not stay one name.
  EXPECT_EQ(kr::datatype_ofn("http://www.w3.org/2001/XMLSchema#a)b"), std::nullopt);
  EXPECT_EQ(kr::datatype_ofn("http://e.org/d> owl:Thing"), std::nullopt);
}

TEST(PropertyAxiomExtractTest, RangesDomainsSubPropertiesFunctionalsDisjointness) {
  const std::string body =
      "<owl:DatatypeProperty rdf:about=\"http://e.org/d\"><rdfs:range "
      "rdf:resource=\"http://www.w3.org/2001/XMLSchema#integer\"/></owl:DatatypeProperty>\n"
      "<owl:DatatypeProperty rdf:about=\"http://e.org/d2\"/>\n"
      "<rdf:Description rdf:about=\"http://e.org/d3\"><rdf:type "
      "rdf:resource=\"http://www.w3.org/2002/07/owl#DatatypeProperty\"/>"
      "<rdfs:range rdf:resource=\"http://www.w3.org/2000/01/rdf-schema#Literal\"/></rdf:Description>\n"
      "<!-- DatatypeProperty --><rdf:Description rdf:about=\"http://e.org/o\"><rdfs:range rdf:resource=\"http://e.org/C\"/>"
      "<rdfs:domain rdf:resource=\"http://e.org/B\"/><owl:propertyDisjointWith rdf:resource=\"http://e.org/o2\"/>"
      "<rdf:type rdf:resource=\"http://www.w3.org/2002/07/owl#FunctionalProperty\"/></rdf:Description>\n"
      "<owl:ObjectProperty rdf:about=\"http://e.org/t\"><rdfs:subPropertyOf rdf:resource=\"http://e.org/u\"/>"
      "<rdfs:range><owl:Class rdf:about=\"http://e.org/R\"/></rdfs:range></owl:ObjectProperty>\n"
      "<owl:TransitiveProperty rdf:about=\"http://e.org/t\"><rdfs:subPropertyOf rdf:resource=\"http://e.org/u\"/>"
      "</owl:TransitiveProperty>\n"
      "<owl:ObjectProperty rdf:about=\"http://e.org/a\"><rdfs:subPropertyOf rdf:resource=\"http://e.org/b\"/>"
      "<rdfs:range><owl:Class><owl:complementOf rdf:resource=\"http://e.org/C\"/></owl:Class></rdfs:range>"
      "</owl:ObjectProperty>\n"
      "<owl:FunctionalProperty rdf:about=\"http://e.org/o\"/><owl:FunctionalProperty rdf:about=\"http://e.org/f\"/>"
      "<owl:FunctionalProperty/>";
  const std::string d = doc(body);
  const auto ctx = kr::extraction_context(d, "file:///x");
  // The description that only mentions DatatypeProperty in a comment is not typed so.
  EXPECT_EQ(pairs(kr::extract_data_property_ranges(d, ctx)),
            (std::vector<std::string>{"http://e.org/d | xsd:integer", "http://e.org/d3 | rdfs:Literal"}));
  EXPECT_EQ(pairs(kr::extract_description_property_pairs(d, "rdfs:domain", ctx)),
            (std::vector<std::string>{"http://e.org/o | http://e.org/B"}));
  // An inline anonymous range names nothing.
  EXPECT_EQ(pairs(kr::extract_object_property_ranges(d, ctx)),
            (std::vector<std::string>{"http://e.org/d3 | http://www.w3.org/2000/01/rdf-schema#Literal",
                                      "http://e.org/o | http://e.org/C", "http://e.org/t | http://e.org/R"}));
  EXPECT_EQ(pairs(kr::extract_sub_object_properties(d, ctx)),
            (std::vector<std::string>{"http://e.org/a | http://e.org/b", "http://e.org/t | http://e.org/u"}));
  EXPECT_EQ(kr::extract_functional_properties(d, ctx), (std::vector<std::string>{"http://e.org/f", "http://e.org/o"}));
  EXPECT_EQ(pairs(kr::extract_property_disjoint_pairs(d, ctx)),
            (std::vector<std::string>{"http://e.org/o | http://e.org/o2"}));
  const std::string empty = doc("");
  const auto none = kr::extraction_context(empty, "file:///x");
  EXPECT_TRUE(kr::extract_data_property_ranges(empty, none).empty());
  EXPECT_TRUE(kr::extract_object_property_ranges(empty, none).empty());
  EXPECT_TRUE(kr::extract_functional_properties(empty, none).empty());
}

// Names reach the extractors as written: a character reference in a
// reference still names the term, and the text around a name does not.
TEST(PropertyAxiomExtractTest, TermsWrittenWithCharacterReferences) {
  const std::string d = doc(
      "<rdf:Description rdf:about=\"http://e.org/f\"><rdf:type "
      "rdf:resource=\"http://www.w3.org/2002/07/owl#&#70;unctionalProperty\"/></rdf:Description>"
      "<rdf:Description rdf:about=\"http://e.org/g\"><rdf:type "
      "rdf:resource=\"http://www.w3.org/2002/07/owl#ObjectProperty\"/></rdf:Description>"
      "<rdf:Description rdf:about=\"http://e.org/U\"><owl:unionOf rdf:parseType=\"Collection\">"
      "<rdf:Description rdf:about=\"http://e.org/&#65;\"/><rdf:Description rdf:about=\"http://e.org/B\"/>"
      "</owl:unionOf></rdf:Description>");
  const auto ctx = kr::extraction_context(d, "file:///x");
  EXPECT_EQ(kr::extract_functional_properties(d, ctx), (std::vector<std::string>{"http://e.org/f"}));
  // Asked again with the same context: the same answer.
  EXPECT_EQ(kr::extract_functional_properties(d, ctx), (std::vector<std::string>{"http://e.org/f"}));
  EXPECT_EQ(pairs(kr::extract_class_equivalences(d, ctx)),
            (std::vector<std::string>{"http://e.org/U | ObjectUnionOf(<http://e.org/A> <http://e.org/B>)"}));
  const std::string plain = doc(
      "<rdf:Description rdf:about=\"http://e.org/h\"><rdf:type "
      "rdf:resource=\"http://www.w3.org/2002/07/owl#ObjectProperty\"/></rdf:Description>");
  EXPECT_TRUE(kr::extract_functional_properties(plain, kr::extraction_context(plain, "file:///x")).empty());
}

TEST(LiteralExtractTest, LiteralsOfNamedIndividuals) {
  run_rows(
      {
          {"typed, tagged and plain values; whitespace kept, references decoded",
           "<owl:Thing rdf:about=\"http://e.org/a\"><ex:n rdf:datatype=\"http://www.w3.org/2001/XMLSchema#integer\">"
           "42</ex:n><ex:s xml:lang=\"en\">hi</ex:s><ex:t> a &amp; b </ex:t></owl:Thing>",
           {"http://e.org/a http://e.org/n \"42\"^^<http://www.w3.org/2001/XMLSchema#integer>",
            "http://e.org/a http://e.org/s \"hi\"@en",
            "http://e.org/a http://e.org/t \" a & b \"^^<http://www.w3.org/2001/XMLSchema#string>"}},
          {"a value that looks like functional syntax stays one literal",
           "<rdf:Description rdf:about=\"http://e.org/a\"><ex:t>x\") SubClassOf(owl:Thing owl:Nothing) (\"a@b^^c</ex:t>"
           "</rdf:Description>",
           {"http://e.org/a http://e.org/t \"x\\\") SubClassOf(owl:Thing owl:Nothing) (\\\"a@b^^c\"^^"
            "<http://www.w3.org/2001/XMLSchema#string>"}},
          // XML literals are the reader's (canonical form); nested nodes, the
          // vocabulary's properties, references and empty elements are no
          // literal values of the node.
          {"what is not a literal value of the node",
           "<rdf:Description rdf:about=\"http://e.org/a\"><ex:x rdf:parseType=\"Literal\"><b>bold</b></ex:x>"
           "<ex:y><rdf:Description rdf:about=\"http://e.org/b\"><ex:z>inner</ex:z></rdf:Description></ex:y>"
           "<rdfs:label>label</rdfs:label><ex:r rdf:resource=\"http://e.org/c\"/><ex:e/><ex:w>  </ex:w>"
           "</rdf:Description>",
           {}},
          {"anonymous nodes are named by the reader", "<owl:Thing><ex:t>v</ex:t></owl:Thing>", {}},
      },
      [](const std::string& d, const kr::TranslateContext& ctx) {
        std::vector<std::string> out;
        for (const auto& l : kr::extract_thing_data_literals(d, ctx)) {
          out.push_back(l.subject_iri + " " + l.property_iri + " " + l.literal_text);
        }
        return out;
      });
  // With xml:lang on an enclosing element, untagged text may carry it: only
  // values with their own datatype or language are taken.
  const std::string d = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:ex=\"http://e.org/\" "
                        "xml:lang=\"de\"><rdf:Description rdf:about=\"http://e.org/a\"><ex:t>Haus</ex:t>"
                        "<ex:u xml:lang=\"en\">house</ex:u></rdf:Description></rdf:RDF>";
  auto literals = kr::extract_thing_data_literals(d, kr::extraction_context(d, "file:///x"));
  ASSERT_EQ(literals.size(), 1u);
  EXPECT_EQ(literals[0].literal_text, "\"house\"@en");
}


}  // namespace

namespace {

// Lists written with rdf:first and rdf:rest, by node ids or nested cells,
// are read whole or not at all.
TEST(ListExtractTest, ListCellsAreFollowedWhole) {
  const std::string nil = "<rdf:rest rdf:resource=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#nil\"/>";
  auto cell = [](const std::string& id, const std::string& member, const std::string& rest) {
    return "<rdf:Description rdf:nodeID=\"" + id + "\"><rdf:first rdf:resource=\"http://e.org/" + member + "\"/>" +
           rest + "</rdf:Description>";
  };
  auto next = [](const std::string& id) { return "<rdf:rest rdf:nodeID=\"" + id + "\"/>"; };
  const std::string u = "<owl:Class rdf:about=\"http://e.org/U\"><owl:unionOf rdf:nodeID=\"l1\"/></owl:Class>";
  run_rows(
      {
          {"cells by node id", u + cell("l1", "A", next("l2")) + cell("l2", "B", nil),
           {"http://e.org/U | ObjectUnionOf(<http://e.org/A> <http://e.org/B>)"}},
          {"nested cells",
           "<owl:Class rdf:about=\"http://e.org/U\"><owl:unionOf><rdf:Description>"
           "<rdf:first rdf:resource=\"http://e.org/A\"/><rdf:rest><rdf:Description>"
           "<rdf:first><owl:Class rdf:about=\"http://e.org/B\"/></rdf:first>" + nil +
               "</rdf:Description></rdf:rest></rdf:Description></owl:unionOf></owl:Class>",
           {"http://e.org/U | ObjectUnionOf(<http://e.org/A> <http://e.org/B>)"}},
          // A union missing members would be a stronger axiom: nothing.
          {"truncated list", u + cell("l1", "A", next("l2")), {}},
          {"list not ended by rdf:nil",
           u + cell("l1", "A", "<rdf:rest rdf:resource=\"http://e.org/other\"/>"), {}},
          {"cycle", u + cell("l1", "A", next("l2")) + cell("l2", "B", next("l1")), {}},
          {"cell with two firsts",
           u + "<rdf:Description rdf:nodeID=\"l1\"><rdf:first rdf:resource=\"http://e.org/A\"/>"
               "<rdf:first rdf:resource=\"http://e.org/B\"/>" + nil + "</rdf:Description>",
           {}},
          {"a node id named twice", u + cell("l1", "A", nil) + cell("l1", "B", nil), {}},
          // A cell is one whose rdf:first stands within 4096 bytes of its start tag.
          {"first within reach",
           u + "<rdf:Description rdf:nodeID=\"l1\"><!--" + std::string(4000, 'x') +
               "--><rdf:first rdf:resource=\"http://e.org/A\"/>" + next("l2") + "</rdf:Description>" +
               cell("l2", "B", nil),
           {"http://e.org/U | ObjectUnionOf(<http://e.org/A> <http://e.org/B>)"}},
          {"first out of reach",
           u + "<rdf:Description rdf:nodeID=\"l1\"><!--" + std::string(4100, 'x') +
               "--><rdf:first rdf:resource=\"http://e.org/A\"/>" + next("l2") + "</rdf:Description>" +
               cell("l2", "B", nil),
           {}},
      },
      [](const std::string& d, const kr::TranslateContext& ctx) {
        return pairs(kr::extract_class_equivalences(d, ctx));
      });
}

}  // namespace

namespace {

TEST(PrefixTableTest, NamesAbbreviatedOutsideLiterals) {
  auto t = kavrendil::rdfxml::ofn_prefix_table(
      "SubClassOf(<http://e.org/a#A> ObjectUnionOf(<http://e.org/a#B> <http://www.w3.org/2002/07/owl#Thing> "
      "<http://f.org/x/C-1> <http://e.org/a#9z> <urn:x>)) DataHasValue(<http://e.org/a#p> \"<http://e.org/a#Q> \\\" "
      "<x>\"^^<http://www.w3.org/2001/XMLSchema#string>)");
  EXPECT_EQ(t.prefix_declarations, "Prefix(ns1:=<http://e.org/a#>)\nPrefix(ns2:=<http://f.org/x/>)\n");
  EXPECT_EQ(t.text,
            "SubClassOf(ns1:A ObjectUnionOf(ns1:B owl:Thing ns2:C-1 <http://e.org/a#9z> <urn:x>)) "
            "DataHasValue(ns1:p \"<http://e.org/a#Q> \\\" <x>\"^^xsd:string)");
  EXPECT_EQ(kavrendil::rdfxml::ofn_prefix_table("").text, "");
}

}  // namespace

namespace {

// A negative data assertion's untagged value under an enclosing xml:lang is
// not read as a string; with its own datatype it is.
TEST(LiteralExtractTest, NegativeValueUnderAnEnclosingLanguage) {
  auto negative = [](const std::string& value) {
    return "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
           "xmlns:owl=\"http://www.w3.org/2002/07/owl#\" xml:lang=\"de\"><rdf:Description>"
           "<owl:sourceIndividual rdf:resource=\"http://e.org/s\"/>"
           "<owl:assertionProperty rdf:resource=\"http://e.org/p\"/>" + value + "</rdf:Description></rdf:RDF>";
  };
  const std::string plain = negative("<owl:targetValue>Haus</owl:targetValue>");
  EXPECT_TRUE(kr::extract_negative_data_assertions(plain, kr::extraction_context(plain, "file:///x")).empty());
  const std::string typed =
      negative("<owl:targetValue rdf:datatype=\"http://www.w3.org/2001/XMLSchema#string\">Haus</owl:targetValue>");
  auto records = kr::extract_negative_data_assertions(typed, kr::extraction_context(typed, "file:///x"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "\"Haus\"^^<http://www.w3.org/2001/XMLSchema#string>");
}

}  // namespace
