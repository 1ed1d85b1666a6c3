/*
 * Checks how RDF triples become an ontology, mostly by reading short Turtle snippets and looking
 * for expected lines in the canonical dump. The read_ttl helper puts six prefix lines in front of
 * a snippet, and expand turns the shorthand of the expectations into full IRIs. Three outcomes are
 * kept apart: triples that map, triples left over and counted in the unmapped report, and input
 * that fails the whole read with an error. The deep and random tests skip the parsers: they fill a
 * TripleGraph, call build_index after the last add, and hand it to map_graph.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "owl/read.hpp"
#include "owl/rdf/reader.hpp"
#include "owl/rdf/triples.hpp"
#include "test_util.hpp"

namespace kavrendil::owl::rdf {
namespace {

using testing::body_of;
using testing::data_path;
using testing::read_file;
using testing::read_ttl;

// Writes ":x" as <http://example.org/t#x> and owl:/xsd:/rdfs: names in full,
// so expectations stay short.
std::string expand(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto prefixed = [&](std::string_view pfx, std::string_view ns) {
      // A prefix counts only at the start of the text or after a space, '(' or '^'. A colon inside
      // a literal such as "a:b" therefore stays as it is, and so does the label _:a1, whose colon
      // follows an underscore.
      if (s.compare(i, pfx.size(), pfx) != 0 || (i > 0 && s[i - 1] != ' ' && s[i - 1] != '(' && s[i - 1] != '^')) return false;
      std::size_t j = i + pfx.size();
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      out += '<';
      out += ns;
      out.append(s, i + pfx.size(), j - i - pfx.size());
      out += '>';
      // The loop still adds one to i, so i has to stop on the last character taken. In
      // "SubClassOf(:A owl:Thing)" the colon is at 11 and j ends at 13, so i becomes 12 and the
      // next round starts at the space.
      i = j - 1;
      return true;
    };
    if (prefixed(":", "http://example.org/t#") || prefixed("owl:", "http://www.w3.org/2002/07/owl#") ||
        prefixed("xsd:", "http://www.w3.org/2001/XMLSchema#") ||
        prefixed("rdfs:", "http://www.w3.org/2000/01/rdf-schema#")) {
      continue;
    }
    out += s[i];
  }
  return out;
}

TEST(Expand, WritesFullIris) {
  EXPECT_EQ(expand("SubClassOf(:A owl:Thing)"),
            "SubClassOf(<http://example.org/t#A> <http://www.w3.org/2002/07/owl#Thing>)");
  // The colon here follows a letter, so no prefix matches and the literal comes through unchanged.
  EXPECT_EQ(expand("X(\"a:b\")"), "X(\"a:b\")");
}

// One snippet with the lines it must yield and the exact number of leftovers. Lines that appear in
// the dump but are not listed do not fail a case; a lost triple shows up through the two counts.
struct MapCase {
  const char* name;
  const char* turtle;
  // Left empty in cases where the point is what fails to map; then the two counts carry the whole
  // check.
  std::vector<const char*> present;  // canonical lines that must be there (shorthand)
  // Counts single triples, including those inside a structure that was given up. In
  // unfinished_restriction these are the rdfs:subClassOf triple that points at the blank node and
  // the node's own type and owl:onProperty, which makes 3.
  std::size_t unmapped_triples;
  // Counts a failed structure once, however many triples it holds: ambiguous_restriction loses 5
  // triples but 1 structure. A plain triple with an undeclared property, as in
  // undeclared_property_is_reported, adds to the triples and leaves this at 0.
  std::size_t unmapped_structures;
};

class MapSnippet : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapSnippet, MapsAndReports) {
  const MapCase& c = GetParam();
  BlankNodeScope scope;
  auto r = read_ttl(c.turtle, scope);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  std::string body = body_of(r->ontology);
  for (const char* line : c.present) {
    // The newline ties the match to the end of a dump line, so an expected axiom cannot be met by
    // a line that goes on after it.
    std::string want = expand(line) + "\n";
    EXPECT_NE(body.find(want), std::string::npos) << "missing " << want << "in\n" << body;
  }
  // Exact equality guards both ways: a higher count means that something stopped mapping, a lower
  // one that something was dropped without being reported.
  EXPECT_EQ(r->unmapped.unmapped_triples, c.unmapped_triples) << r->unmapped.summary() << "\n" << body;
  EXPECT_EQ(r->unmapped.unmapped_structures, c.unmapped_structures) << r->unmapped.summary();
}

// A structure maps as a whole or is reported as a whole. In rule_with_unknown_atom one undeclared
// class in the head gives up the rule with its valid body: 3 triples on the swrl:Imp node, 4 for
// two one-element lists and 6 for two atoms make 13, and the typing of :x is not among them. In
// negative_assertions the third node has no target, so its 3 triples are reported while its two
// neighbours map. Some input is simplified: an intersection of one class becomes that class, and
// an empty union becomes owl:Nothing.
INSTANTIATE_TEST_SUITE_P(
    Snippets, MapSnippet,
    ::testing::Values(
        // Typing decides what a property is.
        MapCase{"functional_object", ":p a owl:ObjectProperty , owl:FunctionalProperty .",
                {"FunctionalObjectProperty(:p)"}, 0, 0},
        MapCase{"functional_data", ":p a owl:DatatypeProperty , owl:FunctionalProperty .",
                {"FunctionalDataProperty(:p)"}, 0, 0},
        MapCase{"functional_untyped", ":p a owl:FunctionalProperty .", {}, 1, 0},
        MapCase{"domain_kinds",
                ":o a owl:ObjectProperty . :d a owl:DatatypeProperty . :n a owl:AnnotationProperty . :C a owl:Class .\n"
                ":o rdfs:domain :C . :d rdfs:domain :C . :n rdfs:domain :C .\n"
                ":o rdfs:range :C . :d rdfs:range xsd:integer . :n rdfs:range xsd:string .",
                {"ObjectPropertyDomain(:o :C)", "DataPropertyDomain(:d :C)", "AnnotationPropertyDomain(:n :C)",
                 "ObjectPropertyRange(:o :C)", "DataPropertyRange(:d xsd:integer)",
                 "AnnotationPropertyRange(:n xsd:string)"},
                0, 0},
        MapCase{"restriction_kind_follows_property",
                ":o a owl:ObjectProperty . :d a owl:DatatypeProperty . :C a owl:Class .\n"
                ":C rdfs:subClassOf [ a owl:Restriction ; owl:onProperty :o ; owl:someValuesFrom owl:Thing ] ,\n"
                "  [ a owl:Restriction ; owl:onProperty :d ; owl:someValuesFrom rdfs:Literal ] ,\n"
                "  [ a owl:Restriction ; owl:onProperty :o ; owl:minCardinality 2 ] ,\n"
                "  [ a owl:Restriction ; owl:onProperty :d ; owl:maxCardinality \"1\"^^xsd:nonNegativeInteger ] .",
                {"SubClassOf(:C ObjectSomeValuesFrom(:o owl:Thing))", "SubClassOf(:C DataSomeValuesFrom(:d rdfs:Literal))",
                 "SubClassOf(:C ObjectMinCardinality(2 :o))", "SubClassOf(:C DataMaxCardinality(1 :d))"},
                0, 0},
        MapCase{"characteristic_implies_object_property", ":t a owl:TransitiveProperty . :a :t :b .",
                {"TransitiveObjectProperty(:t)", "ObjectPropertyAssertion(:t :a :b)"}, 0, 0},
        MapCase{"assertions_by_kind",
                ":o a owl:ObjectProperty . :d a owl:DatatypeProperty . :n a owl:AnnotationProperty .\n"
                ":a :o :b ; :d \"v\" ; :n \"note\" ; :n :b .",
                {"ObjectPropertyAssertion(:o :a :b)", "DataPropertyAssertion(:d :a \"v\")",
                 "AnnotationAssertion(:n :a \"note\")", "AnnotationAssertion(:n :a :b)"},
                0, 0},
        MapCase{"undeclared_property_is_reported", ":a :unknown :b . :a :unknown \"v\" .", {}, 2, 0},
        MapCase{"inverse_property_expressions",
                ":p a owl:ObjectProperty . :q a owl:ObjectProperty .\n"
                "_:i owl:inverseOf :p . _:i rdfs:subPropertyOf :q . _:i a owl:SymmetricProperty .",
                {"SubObjectPropertyOf(ObjectInverseOf(:p) :q)", "SymmetricObjectProperty(ObjectInverseOf(:p))"}, 0, 0},
        MapCase{"inverse_axiom_between_names", ":p a owl:ObjectProperty . :q a owl:ObjectProperty . :p owl:inverseOf :q .",
                {"InverseObjectProperties(:p :q)"}, 0, 0},
        MapCase{"punning_class_and_individual",
                ":E a owl:Class , owl:NamedIndividual . :C a owl:Class . :E a :C . :x a :E .",
                {"ClassAssertion(:C :E)", "ClassAssertion(:E :x)", "Declaration(Class(:E))",
                 "Declaration(NamedIndividual(:E))"},
                0, 0},
        MapCase{"n_ary_data_restriction",
                ":d1 a owl:DatatypeProperty . :d2 a owl:DatatypeProperty . :C a owl:Class .\n"
                ":C rdfs:subClassOf [ a owl:Restriction ; owl:onProperties ( :d1 :d2 ) ; owl:allValuesFrom xsd:integer ] .",
                {"SubClassOf(:C DataAllValuesFrom(:d1 :d2 xsd:integer))"}, 0, 0},
        MapCase{"orphan_expression_is_reported",
                ":p a owl:ObjectProperty . :C a owl:Class .\n"
                "[ a owl:Restriction ; owl:onProperty :p ; owl:someValuesFrom :C ] .",
                {}, 3, 1},
        MapCase{"unfinished_restriction_is_reported",
                ":p a owl:ObjectProperty . :C a owl:Class .\n"
                ":C rdfs:subClassOf [ a owl:Restriction ; owl:onProperty :p ] .",
                {}, 3, 1},
        MapCase{"ambiguous_restriction_is_reported",
                ":p a owl:ObjectProperty . :C a owl:Class .\n"
                ":C rdfs:subClassOf [ a owl:Restriction ; owl:onProperty :p ; owl:someValuesFrom :C ; "
                "owl:allValuesFrom :C ] .",
                {}, 5, 1},
        MapCase{"reification_without_its_triple",
                ":C a owl:Class . :D a owl:Class .\n"
                "[] a owl:Axiom ; owl:annotatedSource :C ; owl:annotatedProperty rdfs:subClassOf ;\n"
                "   owl:annotatedTarget :D ; rdfs:comment \"orphan\" .",
                {}, 5, 1},
        MapCase{"two_reifications_give_two_annotated_axioms",
                ":C a owl:Class . :D a owl:Class . :C rdfs:subClassOf :D .\n"
                "[] a owl:Axiom ; owl:annotatedSource :C ; owl:annotatedProperty rdfs:subClassOf ;\n"
                "   owl:annotatedTarget :D ; rdfs:comment \"one\" .\n"
                "[] a owl:Axiom ; owl:annotatedSource :C ; owl:annotatedProperty rdfs:subClassOf ;\n"
                "   owl:annotatedTarget :D ; rdfs:label \"two\" .",
                {"SubClassOf(Annotation(rdfs:comment \"one\") :C :D)",
                 "SubClassOf(Annotation(rdfs:label \"two\") :C :D)"},
                0, 0},
        MapCase{"annotation_on_annotation",
                ":a :n :b . :n a owl:AnnotationProperty .\n"
                "_:r a owl:Axiom ; owl:annotatedSource :a ; owl:annotatedProperty :n ; owl:annotatedTarget :b ;\n"
                "   rdfs:comment \"c\" .\n"
                "[] a owl:Annotation ; owl:annotatedSource _:r ; owl:annotatedProperty rdfs:comment ;\n"
                "   owl:annotatedTarget \"c\" ; rdfs:label \"deeper\" .",
                {"AnnotationAssertion(Annotation(Annotation(rdfs:label \"deeper\") rdfs:comment \"c\") :n :a :b)"}, 0,
                0},
        MapCase{"string_literal_written_two_ways",
                ":d a owl:DatatypeProperty . :a :d \"7\"^^xsd:string .\n"
                "[] a owl:Axiom ; owl:annotatedSource :a ; owl:annotatedProperty :d ; owl:annotatedTarget \"7\" ;\n"
                "   rdfs:comment \"c\" .",
                {"DataPropertyAssertion(Annotation(rdfs:comment \"c\") :d :a \"7\")"}, 0, 0},
        MapCase{"owl1_named_class_constructors",
                ":A a owl:Class ; owl:oneOf ( :a :b ) ; owl:oneOf ( :c ) .\n"
                ":B a owl:Class ; owl:unionOf ( :A :C ) . :C a owl:Class ; owl:complementOf :A .",
                {"EquivalentClasses(:A ObjectOneOf(:a :b))", "EquivalentClasses(:A ObjectOneOf(:c))",
                 "EquivalentClasses(:B ObjectUnionOf(:A :C))", "EquivalentClasses(:C ObjectComplementOf(:A))"},
                0, 0},
        MapCase{"singleton_and_empty_booleans",
                ":A a owl:Class . :B a owl:Class .\n"
                ":A rdfs:subClassOf [ a owl:Class ; owl:intersectionOf ( :B ) ] , [ a owl:Class ; owl:unionOf () ] .",
                {"SubClassOf(:A :B)", "SubClassOf(:A owl:Nothing)"}, 0, 0},
        MapCase{"deprecated_class",
                ":A a owl:DeprecatedClass .",
                {"Declaration(Class(:A))", "AnnotationAssertion(owl:deprecated :A \"true\"^^xsd:boolean)"}, 0, 0},
        MapCase{"negative_assertions",
                ":o a owl:ObjectProperty . :d a owl:DatatypeProperty .\n"
                "[] a owl:NegativePropertyAssertion ; owl:sourceIndividual :a ; owl:assertionProperty :o ;"
                " owl:targetIndividual :b ; rdfs:comment \"not so\" .\n"
                "[] a owl:NegativePropertyAssertion ; owl:sourceIndividual :a ; owl:assertionProperty :d ;"
                " owl:targetValue 1 .\n"
                "[] a owl:NegativePropertyAssertion ; owl:sourceIndividual :a ; owl:assertionProperty :o .",
                {"NegativeObjectPropertyAssertion(Annotation(rdfs:comment \"not so\") :o :a :b)",
                 "NegativeDataPropertyAssertion(:d :a \"1\"^^xsd:integer)"},
                3, 1},
        MapCase{"all_disjoint_data_properties",
                ":d1 a owl:DatatypeProperty . :d2 a owl:DatatypeProperty .\n"
                "[] a owl:AllDisjointProperties ; owl:members ( :d1 :d2 ) .",
                {"DisjointDataProperties(:d1 :d2)"}, 0, 0},
        MapCase{"owl1_distinct_members", "[] a owl:AllDifferent ; owl:distinctMembers ( :a :b ) .",
                {"DifferentIndividuals(:a :b)"}, 0, 0},
        MapCase{"rule_with_unknown_atom_is_reported",
                ":x a swrl:Variable . :C a owl:Class .\n"
                "[] a swrl:Imp ; swrl:body ( [ a swrl:ClassAtom ; swrl:classPredicate :C ; swrl:argument1 :x ] ) ;\n"
                "   swrl:head ( [ a swrl:ClassAtom ; swrl:classPredicate :Undeclared ; swrl:argument1 :x ] ) .",
                {}, 13, 1},
        MapCase{"anonymous_individuals",
                ":o a owl:ObjectProperty . :C a owl:Class . _:x a :C . :a :o _:x . _:x rdfs:label \"blank\" .",
                {"ClassAssertion(:C _:a1)", "ObjectPropertyAssertion(:o :a _:a1)",
                 "AnnotationAssertion(rdfs:label _:a1 \"blank\")"},
                0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The functional-syntax file is the reference, and the RDF/XML and Turtle files must give the same
// dump, character for character. All three have to describe the same ontology, so a component
// added to one data file must be added to the other two.
TEST(MapGraph, AllComponentsReadsAlikeInEverySyntax) {
  BlankNodeScope scope;
  auto ofn = read_functional(read_file(data_path("owl/all_components.ofn")), scope);
  ASSERT_TRUE(ofn.has_value()) << ofn.error().display();
  const std::string expected = canonical_dump(*ofn);
  auto xml = read_rdfxml(read_file(data_path("rdf/all_components.rdf")), "http://example.org/all", scope);
  ASSERT_TRUE(xml.has_value()) << xml.error().display();
  // Checked before the dumps are compared, so that a leftover triple is named in the output and
  // not just seen as a missing line.
  EXPECT_TRUE(xml->unmapped.empty()) << xml->unmapped.summary();
  EXPECT_EQ(canonical_dump(xml->ontology), expected);
  auto ttl = read_turtle(read_file(data_path("rdf/all_components.ttl")), "http://example.org/all", scope);
  ASSERT_TRUE(ttl.has_value()) << ttl.error().display();
  EXPECT_TRUE(ttl->unmapped.empty()) << ttl->unmapped.summary();
  EXPECT_EQ(canonical_dump(ttl->ontology), expected);
  EXPECT_EQ(xml->ontology.component_count(), ofn->component_count());
}

TEST(MapGraph, AnnotatedAxiomsOnStructuresReadAlike) {
  // Reifications whose source is a blank expression, n-ary axioms annotated on
  // their own node, annotated lists, annotations on annotations.
  BlankNodeScope scope;
  // This dump is the yardstick for both RDF files, which keeps the expected text out of the test
  // and in one data file.
  auto ofn = read_functional(read_file(data_path("rdf/annotated.ofn")), scope);
  ASSERT_TRUE(ofn.has_value()) << ofn.error().display();
  for (const char* file : {"rdf/annotated.ttl", "rdf/annotated.rdf"}) {
    std::string name = file;
    // The suffix picks the reader. The base is empty in both calls, in contrast to the
    // all_components test, which passes one.
    auto r = name.ends_with(".ttl") ? read_turtle(read_file(data_path(file)), "", scope)
                                    : read_rdfxml(read_file(data_path(file)), "", scope);
    ASSERT_TRUE(r.has_value()) << file << ": " << r.error().display();
    EXPECT_TRUE(r->unmapped.empty()) << file << ": " << r->unmapped.summary();
    EXPECT_EQ(canonical_dump(r->ontology), canonical_dump(*ofn)) << file;
  }
}

// A property or class can be declared in an imported ontology and used here without a declaration
// of its own. The same two triples are read twice, first alone and then with the import, so the
// change in outcome can come only from the import.
TEST(MapGraph, DeclarationsOfImportsDecideKinds) {
  BlankNodeScope scope;
  auto imported = read_ttl(":d a owl:DatatypeProperty . :C a owl:Class . :n a owl:NamedIndividual .", scope);
  ASSERT_TRUE(imported.has_value());
  const std::string doc = ":a :d \"x\" ; a :C .";
  auto alone = read_ttl(doc, scope);
  ASSERT_TRUE(alone.has_value());
  // Alone, neither :d nor :C has a known kind, so both the :d triple and the typing of :a stay
  // unmapped.
  EXPECT_EQ(alone->unmapped.unmapped_triples, 2u);
  // The reader gets plain pointers, so the imported read result has to stay alive during the call
  // below.
  const Ontology* imports[] = {&imported->ontology};
  // The read_ttl helper has no parameter for imports, so read_turtle is called directly and the
  // prefixes are put in front by hand. The {} stands for default read options.
  auto with = read_turtle(testing::kTtlPrefixes + doc, "", scope, {}, imports);
  ASSERT_TRUE(with.has_value());
  EXPECT_TRUE(with->unmapped.empty()) << with->unmapped.summary();
  std::string body = body_of(with->ontology);
  EXPECT_NE(body.find(expand("DataPropertyAssertion(:d :a \"x\")")), std::string::npos) << body;
  EXPECT_NE(body.find(expand("ClassAssertion(:C :a)")), std::string::npos) << body;
  EXPECT_EQ(body.find("Declaration"), std::string::npos) << "imported declarations are not copied";
}

// Eight threads read the same two inputs at once, even numbers in Turtle and odd ones in RDF/XML,
// five rounds each. State shared between parsers or mappings would show up as a dump that differs
// from the single-threaded one.
TEST(MapGraph, ReadsFromSeveralThreadsAtOnce) {
  const std::string ttl = read_file(data_path("rdf/all_components.ttl"));
  const std::string xml = read_file(data_path("rdf/all_components.rdf"));
  BlankNodeScope first_scope;
  auto first = read_turtle(ttl, "http://example.org/all", first_scope);
  ASSERT_TRUE(first.has_value());
  const std::string expected = canonical_dump(first->ontology);
  // Sized before any thread starts and not resized afterwards. Each thread writes to its own
  // element, so no lock is needed.
  std::vector<std::string> dumps(8);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < dumps.size(); ++k) {
    // The index is captured by value because the loop changes k while earlier threads are still
    // running. The two input strings are shared by reference and only read.
    threads.emplace_back([&, k] {
      // Each thread has its own scope, so blank node numbering is not shared between threads.
      BlankNodeScope scope;
      for (int round = 0; round < 5; ++round) {
        auto r = k % 2 == 0 ? read_turtle(ttl, "http://example.org/all", scope)
                            : read_rdfxml(xml, "http://example.org/all", scope);
        // A failed read puts its error text in the slot. The comparison after the join then fails
        // and shows the message, and no assertion has to run inside a thread.
        dumps[k] = r ? canonical_dump(r->ontology) : r.error().display();
      }
    });
  }
  // The join must come before the dumps are read; until then a thread may still be writing its
  // element.
  for (auto& t : threads) t.join();
  for (const auto& d : dumps) EXPECT_EQ(d, expected);
}

// A broken RDF list with the text its error must contain and the line it must name. The line
// counts from the top of the data file, so editing lines above the fault means changing the number
// here.
struct MalformedList {
  const char* name;
  const char* file;
  const char* message;
  std::size_t line;
};

class MalformedLists : public ::testing::TestWithParam<MalformedList> {};

// A list that is cyclic, branching or cut short fails the whole read. It does not end up in the
// unmapped report, unlike a class expression that cannot be understood.
TEST_P(MalformedLists, FailTheRead) {
  const MalformedList& c = GetParam();
  BlankNodeScope scope;
  std::string bytes = read_file(data_path(c.file));
  std::string file = c.file;
  auto r = file.ends_with(".rdf") ? read_rdfxml(bytes, "http://example.org/m", scope)
                                  : read_turtle(bytes, "http://example.org/m", scope);
  ASSERT_FALSE(r.has_value());
  // The expected message is a fragment, so the rest of the text, such as the name of the node, can
  // vary.
  EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().display();
  EXPECT_EQ(r.error().line, c.line) << r.error().display();
}

// The cyclic list is tried in both syntaxes, as the same check has to name the right line for
// either parser. In the branching and shared_tail cases the number 2 in the message is the count
// that was found where one was allowed.
INSTANTIATE_TEST_SUITE_P(
    Files, MalformedLists,
    ::testing::Values(MalformedList{"cyclic_ttl", "rdf/malformed/cyclic_list.ttl", "cyclic RDF list", 10},
                      MalformedList{"cyclic_rdf", "rdf/malformed/cyclic_list.rdf", "cyclic RDF list", 15},
                      MalformedList{"branching", "rdf/malformed/branching_list.ttl", "2 rdf:rest", 8},
                      MalformedList{"missing_rest", "rdf/malformed/missing_rest.ttl", "has no rdf:rest", 9},
                      MalformedList{"missing_first", "rdf/malformed/missing_first.ttl", "has no rdf:first", 8},
                      MalformedList{"not_a_list", "rdf/malformed/not_a_list.ttl", "is not a list cell", 5},
                      MalformedList{"shared_tail", "rdf/malformed/shared_list_tail.ttl", "is used by 2 triples", 9}),
    [](const auto& info) { return std::string(info.param.name); });

// A syntax error met by the parser has to come out of read_rdfxml and read_turtle with its line
// intact, once through the error's field and once through its display text.
TEST(MapGraph, MalformedSyntaxFailsThroughTheReaders) {
  BlankNodeScope scope;
  auto xml = read_rdfxml(read_file(data_path("rdf/malformed/bad_xml.rdf")), "", scope);
  ASSERT_FALSE(xml.has_value());
  EXPECT_EQ(xml.error().line, 5u);
  auto ttl = read_turtle(read_file(data_path("rdf/malformed/bad_turtle.ttl")), "", scope);
  ASSERT_FALSE(ttl.has_value());
  // The closing bracket is left out of the expected text, so more may follow the number.
  EXPECT_NE(ttl.error().display().find("(line 5"), std::string::npos) << ttl.error().display();
}

TEST(MapGraph, ReportCountsAndExamples) {
  BlankNodeScope scope;
  // The second statement leaves 1 triple. The restriction on the undeclared :nope leaves 4 more:
  // the rdfs:subClassOf triple and the three on the blank node. That gives 5 triples and 1
  // structure.
  auto r = read_ttl(
      ":C a owl:Class .\n"
      ":a :unknown :b .\n"
      ":C rdfs:subClassOf [ a owl:Restriction ; owl:onProperty :nope ; owl:someValuesFrom :C ] .\n",
      scope);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->unmapped.unmapped_triples, 5u);
  EXPECT_EQ(r->unmapped.unmapped_structures, 1u);
  ASSERT_FALSE(r->unmapped.examples.empty());
  // The number of stored examples is capped, while the two counts above are not cut down to it.
  EXPECT_LE(r->unmapped.examples.size(), UnmappedReport::kMaxExamples);
  EXPECT_NE(r->unmapped.examples.front().find("(line 8)"), std::string::npos) << r->unmapped.examples.front();
  EXPECT_NE(r->unmapped.summary().find("5 unmapped triples, 1 unmapped structures"), std::string::npos);
  EXPECT_FALSE(r->unmapped.empty());
}

// A single unmapped triple with a literal of 5,002 bytes must not flood the report. Its example
// has to stay under 300 bytes and show by "..." that text was left out.
TEST(MapGraph, LongExamplesAreShortened) {
  BlankNodeScope scope;
  std::string big(5000, 'x');
  big += "\xC3\xA9";  // a two-byte character near the cut must stay whole
  auto r = read_ttl(":a :unknown \"" + big + "\" .", scope);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  ASSERT_EQ(r->unmapped.examples.size(), 1u);
  EXPECT_LT(r->unmapped.examples.front().size(), 300u);
  EXPECT_NE(r->unmapped.examples.front().find("...") , std::string::npos);
}

// The same text is read twice in one scope. Within a read the label _:x must lead to a single
// individual, while the two reads must give different ids, or individuals from separate documents
// would be taken for the same one.
TEST(MapGraph, AnonymousIndividualsAreStableInADocumentAndDistinctAcrossDocuments) {
  BlankNodeScope scope;
  const std::string doc = ":C a owl:Class . _:x a :C . _:x rdfs:label \"one\" .";
  auto first = read_ttl(doc, scope);
  auto second = read_ttl(doc, scope);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  // Walks the whole node table instead of the components, so a second node made for the same label
  // would be found even if the dump looked right.
  auto ids = [](const Ontology& o) {
    std::vector<std::string> out;
    for (NodeId n = 0; n < o.node_count(); ++n) {
      if (o.node(n).kind == NodeKind::AnonymousIndividual) out.emplace_back(o.anonymous_id(n));
    }
    return out;
  };
  auto a = ids(first->ontology);
  auto b = ids(second->ontology);
  ASSERT_EQ(a.size(), 1u);  // both components name one individual
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NE(a.front(), b.front());
}

// A walk that called itself once per level could run out of stack at this depth. The graph is
// built directly, which keeps any nesting limit of a parser out of the test.
TEST(MapGraph, DeepNestingIsWalkedWithoutRecursion) {
  // 200,000 nested complements: SubClassOf(:A not(not(...(:B)))).
  TripleGraph g;
  auto& t = g.terms();
  TermId a = t.iri("http://example.org/t#A");
  TermId b = t.iri("http://example.org/t#B");
  g.add(a, v::rdf_type, v::owl_Class);
  g.add(b, v::rdf_type, v::owl_Class);
  constexpr int kDepth = 200000;
  TermId prev = b;
  TermId top = 0;
  // Builds the chain from the inside out: n0 is the complement of :B, n1 the complement of n0, and
  // so on. The last node made is the outermost one, which :A is then placed under.
  for (int i = 0; i < kDepth; ++i) {
    TermId n = t.blank(testing::numbered("n", i));
    g.add(n, v::rdf_type, v::owl_Class);
    g.add(n, v::owl_complementOf, prev);
    prev = n;
    top = n;
  }
  g.add(a, v::rdfs_subClassOf, top);
  g.build_index();
  BlankNodeScope scope;
  ReadOptions deep;
  // The limit is inclusive: 200,000 nested complements pass with a max_depth of exactly 200,000.
  deep.max_depth = kDepth;
  auto r = map_graph(g, scope, deep);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_TRUE(r->unmapped.empty()) << r->unmapped.summary();
  // Two class declarations and one SubClassOf. The nested complements are parts of that axiom and
  // add no components.
  EXPECT_EQ(r->ontology.component_count(), 3u);
  // Labelled nodes nest without brackets; the limit on brackets holds for
  // them as well, one level past it is refused by name.
  deep.max_depth = kDepth - 1;
  auto refused = map_graph(g, scope, deep);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "expressions nested deeper than 199999 levels");
  // Without options the default limit applies, and it too refuses this depth.
  EXPECT_FALSE(map_graph(g, scope).has_value());
}

// The list becomes a chain of 100,000 cells linked by rdf:rest. It must be accepted under the
// default options and give one axiom with all members as arguments.
TEST(MapGraph, LongListsAreLinear) {
  std::string doc = "[] a owl:AllDifferent ; owl:members (";
  for (int i = 0; i < 100000; ++i) doc += " :i" + std::to_string(i);
  doc += " ) .";
  BlankNodeScope scope;
  auto r = read_ttl(doc, scope);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_TRUE(r->unmapped.empty()) << r->unmapped.summary();
  ASSERT_EQ(r->ontology.component_count(), 1u);
  EXPECT_EQ(r->ontology.args(r->ontology.components().front()).size(), 100000u);
}

TEST(MapGraph, AnnotationNestingBeyondTheLimitFails) {
  // Annotation on annotation on ... 50 deep, read with a limit of 10.
  std::string doc = ":a rdfs:label \"v0\" .\n";
  std::string source = ":a";
  std::string target = "\"v0\"";
  // Each round annotates the annotation written in the round before. _:r1 says that :a has label
  // "v0" and adds "v1"; _:r2 then has _:r1 as source and "v1" as target and adds "v2". The source,
  // property and target must match an existing triple exactly, so both variables move on together
  // at the end of the round.
  for (int i = 1; i <= 50; ++i) {
    std::string node = "_:r" + std::to_string(i);
    std::string value = "\"v" + std::to_string(i) + "\"";
    doc += node + " a owl:Annotation ; owl:annotatedSource " + source + " ; owl:annotatedProperty rdfs:label ;" +
           " owl:annotatedTarget " + target + " ; rdfs:label " + value + " .\n";
    source = node;
    target = value;
  }
  BlankNodeScope scope;
  ReadOptions tight;
  tight.max_depth = 10;
  auto r = read_turtle(testing::kTtlPrefixes + doc, "", scope, tight);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("nested deeper than 10"), std::string::npos) << r.error().display();
  // The same document maps completely under the default limit, which shows that the refusal above
  // came from the limit of 10 and not from the shape of the input.
  auto ok = read_turtle(testing::kTtlPrefixes + doc, "", scope);
  ASSERT_TRUE(ok.has_value()) << ok.error().display();
  EXPECT_TRUE(ok->unmapped.empty()) << ok->unmapped.summary();
}

// Two nodes are typed owl:Ontology. The one that is the object of owl:priorVersion must not be
// taken for the document itself, and its typing must not be reported as unmapped either.
TEST(MapGraph, OntologyHeaderPicksTheDocumentNotItsPriorVersions) {
  BlankNodeScope scope;
  auto r = read_ttl(
      "<http://example.org/t> a owl:Ontology ; owl:priorVersion <http://example.org/old> ;"
      " owl:imports <http://example.org/dep> .\n"
      "<http://example.org/old> a owl:Ontology .\n",
      scope);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->ontology.ontology_iri().has_value());
  EXPECT_EQ(r->ontology.iri(*r->ontology.ontology_iri()), "http://example.org/t");
  EXPECT_TRUE(r->unmapped.empty()) << r->unmapped.summary();
  std::string body = body_of(r->ontology);
  EXPECT_NE(body.find("Import(<http://example.org/dep>)"), std::string::npos) << body;
}

}  // namespace
}  // namespace kavrendil::owl::rdf

namespace kavrendil::owl::rdf {
namespace {

// Random graphs over the OWL vocabulary: every one either maps or fails with
// a read error; none may crash or hang.
TEST(MapGraph, RandomGraphsMapOrFailCleanly) {
  // The seed is fixed, and values are drawn with % and not with a library distribution. The
  // standard defines the output of mt19937, so the draws are the same in every run and a failure
  // can be repeated.
  std::mt19937 rng(20261214);
  int mapped = 0, refused = 0;
  for (int it = 0; it < 2000; ++it) {
    TripleGraph g;
    auto& t = g.terms();
    std::vector<TermId> pool;
    // The vocabulary ids start at 1 and go in first, so they fill the first kVocabEnd - 1 places
    // of the pool. The draw of a type further down relies on that position.
    for (TermId x = 1; x < v::kVocabEnd; ++x) pool.push_back(x);
    for (int i = 0; i < 6; ++i) pool.push_back(t.iri(testing::numbered("urn:e", i)));
    for (int i = 0; i < 12; ++i) pool.push_back(t.blank(testing::numbered("b", i)));
    pool.push_back(t.literal("1", "", v::xsd_nonNegativeInteger));
    pool.push_back(t.literal("true", "", v::xsd_boolean));
    pool.push_back(t.literal("x", "en", 0));
    std::vector<TermId> subjects, predicates;
    for (TermId x : pool) {
      // Keeps the graphs valid as RDF: a literal cannot be a subject, and only an IRI can be a
      // predicate.
      if (!t.is_literal(x)) subjects.push_back(x);
      if (t.is_iri(x)) predicates.push_back(x);
    }
    const int n = 1 + static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) {
      TermId s = subjects[rng() % subjects.size()];
      TermId p = predicates[rng() % predicates.size()];
      TermId o = pool[rng() % pool.size()];
      // About a third of the triples become typings with a vocabulary term. Purely random triples
      // would seldom declare anything, and few would get as far as the mapping rules.
      if (rng() % 3 == 0) {
        p = v::rdf_type;
        o = pool[rng() % (v::kVocabEnd - 1)];
      }
      // About a fifth become list links, which brings in cycles, branches and missing ends. This
      // comes after the typing step and may replace its predicate, while the object drawn there
      // stays.
      if (rng() % 5 == 0) p = rng() % 2 ? v::rdf_first : v::rdf_rest;
      g.add(s, p, o, static_cast<std::uint32_t>(i + 1));
    }
    g.build_index();
    BlankNodeScope scope;
    ReadOptions options;
    options.max_depth = 20;
    auto r = map_graph(g, scope, options);
    if (r) {
      ++mapped;
      // No triple may be counted twice, so the leftovers cannot outnumber the triples of the
      // graph.
      EXPECT_LE(r->unmapped.unmapped_triples, g.size());
      (void)canonical_dump(r->ontology);
    } else {
      ++refused;
      EXPECT_FALSE(r.error().message.empty());
    }
  }
  // Both outcomes have to occur. If a change to the generator or the limits made all graphs fail,
  // or all map, one half of the loop would no longer be tested.
  EXPECT_GT(mapped, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace kavrendil::owl::rdf
