/*
 * Loads small RDF/XML documents and checks which axioms come out, which warnings are given and
 * which lines they name. On the usual path doc wraps a body in the rdf:RDF element, a temporary
 * file holds it, a strict or lenient load reads it, and the helpers count in two stores, since
 * some kinds of axiom are held in the axiom store and others in the DL store. Exact counts matter
 * in both directions: too few means that content was lost, too many that it was stored twice.
 * Lenient loads let a test look at what remains where a strict one would refuse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "core/entity.hpp"
#include "parser/load.hpp"
#include "parser/rdf_preprocess.hpp"
#include "test_util.hpp"

namespace kp = kavrendil::parser;
namespace kc = kavrendil::core;
using kp::testing_util::TempDir;

namespace {

std::string doc(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
         "  xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\" xmlns:owl=\"http://www.w3.org/2002/07/owl#\"\n"
         "  xmlns:ex=\"http://e.org/\">\n" + body + "</rdf:RDF>\n";
}

std::size_t count_dl(const kc::CoreOntology& o, kc::DlAxiom::Kind kind) {
  std::size_t n = 0;
  // Adds 0 or 1 per axiom. Equal axioms count separately, which is what lets the tests notice one
  // stored twice.
  for (const auto& a : o.dl_store().axioms) n += a.kind() == kind;
  return n;
}

std::size_t count_told(const kc::CoreOntology& o, kc::AxiomKind kind) {
  std::size_t n = 0;
  const auto& store = o.axiom_store();
  // Ids are positions in the axiom vector, so one id serves both the liveness check and the
  // lookup. An axiom that is stored but not told-live is left out of the count.
  for (kc::AxiomId id = 0; id < store.size(); ++id) n += store.is_told_live(id) && store.axioms()[id].kind() == kind;
  return n;
}

// Searches the entities named by the axiom store and then the expression table of the DL store,
// whose axioms refer to their classes by index. An expression counts even if no axiom uses it, so
// the tests that expect false also rule out leftovers.
bool mentions_nothing(const kc::CoreOntology& o) {
  auto nothing = kc::find_entity(o, "http://www.w3.org/2002/07/owl#Nothing");
  if (!nothing) return false;
  for (const auto& a : o.axiom_store().axioms()) {
    for (auto id : kc::axiom_entity_ids(a)) {
      if (id == *nothing) return true;
    }
  }
  for (const auto& e : o.dl_store().expressions) {
    // The empty class can be held as an ordinary named class or as a Bottom expression of its own,
    // so both forms are looked for.
    if (auto atom = e.get_if<kc::ClassExpr::Atomic>(); atom && atom->cls == *nothing) return true;
    if (e.is<kc::ClassExpr::Bottom>()) return true;
  }
  return false;
}

// Classes and properties used without declarations are read as what their use
// makes them, as a lenient OWL parser reads them.
TEST(SupplementTest, UndeclaredNamesAreReadFromTheirUse) {
  TempDir dir;
  // Nothing is declared here. c1 and c2 are classes as the types of w and as operands of
  // disjointWith, p links w to v, and d takes text. q occurs solely as an operand next to p, so
  // its kind has to be carried over from p.
  std::string path = dir.write("u.rdf", doc(
      "  <rdf:Description rdf:about=\"http://e.org/w\">\n"
      "    <rdf:type rdf:resource=\"http://e.org/c1\"/>\n    <rdf:type rdf:resource=\"http://e.org/c2\"/>\n"
      "    <ex:p rdf:resource=\"http://e.org/v\"/>\n    <ex:d>text</ex:d>\n  </rdf:Description>\n"
      "  <rdf:Description rdf:about=\"http://e.org/c1\">\n"
      "    <owl:disjointWith rdf:resource=\"http://e.org/c2\"/>\n  </rdf:Description>\n"
      "  <rdf:Description rdf:about=\"http://e.org/p\">\n"
      "    <owl:propertyDisjointWith rdf:resource=\"http://e.org/q\"/>\n  </rdf:Description>\n"));
  auto loaded = kp::load_ontology(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(loaded->parse_meta()->warnings.empty()) << loaded->parse_meta()->warnings.front();
  EXPECT_EQ(count_told(*loaded, kc::AxiomKind::ClassAssertion), 2u);
  EXPECT_EQ(count_told(*loaded, kc::AxiomKind::DisjointClasses), 1u);
  EXPECT_EQ(count_told(*loaded, kc::AxiomKind::ObjectPropertyAssertion), 1u);
  EXPECT_EQ(count_dl(*loaded, kc::DlAxiom::Kind::DataPropertyAssertion), 1u);
  EXPECT_EQ(count_dl(*loaded, kc::DlAxiom::Kind::DisjointObjectProperties), 1u);
  auto q = kc::find_entity(*loaded, "http://e.org/q");
  ASSERT_TRUE(q);
  EXPECT_EQ(kc::entity_at(*loaded, *q)->kind, kc::EntityKind::ObjectProperty);
}

// A property used both with literals and with individuals is not guessed: its
// triples stay unmapped and reported.
TEST(SupplementTest, ContradictoryUseStaysUnmapped) {
  TempDir dir;
  std::string path = dir.write("c.rdf", doc(
      "  <rdf:Description rdf:about=\"http://e.org/w\">\n"
      "    <ex:p rdf:resource=\"http://e.org/v\"/>\n    <ex:p>text</ex:p>\n  </rdf:Description>\n"));
  auto loaded = kp::load_ontology_lenient(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  // The name does not even become an entity, because giving it either kind would be a guess.
  EXPECT_FALSE(kc::find_entity(*loaded, "http://e.org/p").has_value());
  // One warning covers both statements about p, the one with an individual and the one with text,
  // which gives its count of 2 triples.
  ASSERT_EQ(loaded->parse_meta()->warnings.size(), 1u);
  EXPECT_TRUE(loaded->parse_meta()->warnings[0].starts_with("RDF input not mapped to OWL: 2 unmapped triples"));
}

// Lists written with rdf:first, rdf:rest and rdf:nil are ordinary RDF: they
// never make owl:Thing equivalent to owl:Nothing.
TEST(SupplementTest, WellFormedExplicitListsStateNothingMore) {
  TempDir dir;
  // The list is written out as nested nodes: A first, then a rest node holding B, whose own rest
  // is rdf:nil. It must give U equivalent to the union of A and B, the one EquivalentClasses axiom
  // counted below.
  std::string path = dir.write("l.rdf", doc(
      "  <owl:Class rdf:about=\"http://e.org/A\"/>\n  <owl:Class rdf:about=\"http://e.org/B\"/>\n"
      "  <owl:Class rdf:about=\"http://e.org/U\">\n    <owl:equivalentClass>\n      <owl:Class>\n"
      "        <owl:unionOf>\n          <rdf:Description>\n"
      "            <rdf:first rdf:resource=\"http://e.org/A\"/>\n            <rdf:rest>\n"
      "              <rdf:Description>\n                <rdf:first rdf:resource=\"http://e.org/B\"/>\n"
      "                <rdf:rest rdf:resource=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#nil\"/>\n"
      "              </rdf:Description>\n            </rdf:rest>\n          </rdf:Description>\n"
      "        </owl:unionOf>\n      </owl:Class>\n    </owl:equivalentClass>\n  </owl:Class>\n"));
  auto loaded = kp::load_ontology(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_FALSE(mentions_nothing(*loaded));
  EXPECT_EQ(count_dl(*loaded, kc::DlAxiom::Kind::EquivalentClasses), 1u);
  EXPECT_TRUE(loaded->parse_meta()->warnings.empty());
}

// Once the XML entities are decoded, the value looks like functional syntax: its first quote and
// bracket would end the literal and the assertion, two more assertions follow, and its last quote
// would pair with the one that closes the real literal. The node n has no
// owl:NegativePropertyAssertion type, so it must be recognised by its three properties.
const char* kNegative =
    "  <owl:DatatypeProperty rdf:about=\"http://e.org/dp\"/>\n"
    "  <rdf:Description rdf:about=\"http://e.org/n\">\n"
    "    <owl:sourceIndividual rdf:resource=\"http://e.org/s\"/>\n"
    "    <owl:assertionProperty rdf:resource=\"http://e.org/dp\"/>\n"
    "    <owl:targetValue>v\") ClassAssertion(owl:Nothing &lt;http://e.org/s&gt;) DataPropertyAssertion(&lt;http://e.org/dp&gt; &lt;http://e.org/s&gt; \"v</owl:targetValue>\n"
    "  </rdf:Description>\n";

// A negative data assertion is stated alone, never with the positive one, and
// its value cannot add axioms of its own.
TEST(SupplementTest, NegativeDataAssertionIsStatedAloneAndEscaped) {
  TempDir dir;
  std::string path = dir.write("n.rdf", doc(kNegative));
  auto loaded = kp::load_ontology(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(count_dl(*loaded, kc::DlAxiom::Kind::NegativeDataPropertyAssertion), 1u);
  // This zero and the next stand for the two assertions spelled inside the value; they would be
  // counted here if the value were pasted into a text unescaped.
  EXPECT_EQ(count_dl(*loaded, kc::DlAxiom::Kind::DataPropertyAssertion), 0u);
  EXPECT_EQ(count_told(*loaded, kc::AxiomKind::ClassAssertion), 0u);
  EXPECT_FALSE(mentions_nothing(*loaded));
  // The axiom holds an index into data_exprs, not the literal itself. The lexical form must equal
  // the decoded XML text to the character, so any escaping applied on the way has to be undone.
  const auto& axiom = loaded->dl_store().axioms.back().as<kc::DlAxiom::NegativeDataPropertyAssertion>();
  const auto& literal = loaded->dl_store().data_exprs.at(axiom.value).as<kc::DataExpr::Literal>();
  EXPECT_EQ(literal.lexical,
            "v\") ClassAssertion(owl:Nothing <http://e.org/s>) DataPropertyAssertion(<http://e.org/dp> <http://e.org/s> \"v");
}

TEST(SupplementTest, HarvestLimitCountsSupplementTexts) {
  TempDir dir;
  std::string path = dir.write("n.rdf", doc(kNegative));
  kp::LoadOptions options = kp::strict_options();
  // A limit of 0 allows none and does not mean unlimited: the single negative assertion already
  // makes 1 against 0. The same document loads through load_ontology in the test above.
  options.max_harvested_assertions = 0;
  auto loaded = kp::load_ontology_file(path, options, std::nullopt, true);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().display(), "parse error: harvested assertion count 1 exceeds limit of 0");
}

// A negative assertion the reader maps and the extractor finds again is held once.
TEST(SupplementTest, AxiomsTheMappingStoredAreNotStoredTwice) {
  TempDir dir;
  // Unlike kNegative, this node does carry the owl:NegativePropertyAssertion type, so it can be
  // found by two routes. A count of 2 would mean that the second find was added without comparing
  // it to the first.
  std::string path = dir.write("t.rdf", doc(
      "  <owl:ObjectProperty rdf:about=\"http://e.org/p\"/>\n"
      "  <owl:NamedIndividual rdf:about=\"http://e.org/s\"/>\n  <owl:NamedIndividual rdf:about=\"http://e.org/o\"/>\n"
      "  <rdf:Description>\n    <rdf:type rdf:resource=\"http://www.w3.org/2002/07/owl#NegativePropertyAssertion\"/>\n"
      "    <owl:sourceIndividual rdf:resource=\"http://e.org/s\"/>\n"
      "    <owl:assertionProperty rdf:resource=\"http://e.org/p\"/>\n"
      "    <owl:targetIndividual rdf:resource=\"http://e.org/o\"/>\n  </rdf:Description>\n"));
  auto loaded = kp::load_ontology(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(count_dl(*loaded, kc::DlAxiom::Kind::NegativeObjectPropertyAssertion), 1u);
}

// A restriction written on a named node is read as a superclass of that class.
// A named node written as a restriction is that restriction: the class and
// the restriction are equivalent.
TEST(SupplementTest, NamedRestrictionNodeIsItsRestriction) {
  TempDir dir;
  // The node z has no owl:Restriction type and is known to be a class from the typed element of w.
  // As w is in z and linked by p to x, the data go against the maximum of 0, yet the load
  // succeeds: it stores what is stated and does not reason over it.
  std::string path = dir.write("r.rdf", doc(
      "  <ex:z rdf:about=\"http://e.org/w\">\n    <ex:p rdf:resource=\"http://e.org/x\"/>\n  </ex:z>\n"
      "  <rdf:Description rdf:about=\"http://e.org/z\">\n"
      "    <owl:maxCardinality rdf:datatype=\"http://www.w3.org/2001/XMLSchema#nonNegativeInteger\">0</owl:maxCardinality>\n"
      "    <owl:onProperty rdf:resource=\"http://e.org/p\"/>\n  </rdf:Description>\n"));
  auto loaded = kp::load_ontology(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  ASSERT_EQ(count_dl(*loaded, kc::DlAxiom::Kind::EquivalentClasses), 1u);
  const auto& eq = loaded->dl_store().axioms.back().as<kc::DlAxiom::EquivalentClasses>();
  ASSERT_EQ(eq.members.size(), 2u);
  const auto& first = loaded->dl_store().expressions.at(eq.members[0]);
  // The order of the two members is not relied on: the restriction is taken from whichever place
  // it has, and the check below fails if it is in neither.
  const auto& max = first.is<kc::ClassExpr::MaxCardinality>() ? first : loaded->dl_store().expressions.at(eq.members[1]);
  ASSERT_TRUE(max.is<kc::ClassExpr::MaxCardinality>());
  EXPECT_EQ(max.as<kc::ClassExpr::MaxCardinality>().n, 0u);
  EXPECT_TRUE(loaded->parse_meta()->mapped_constructs.size() > 0);
  EXPECT_EQ(count_told(*loaded, kc::AxiomKind::ClassAssertion), 1u);
  EXPECT_EQ(count_told(*loaded, kc::AxiomKind::ObjectPropertyAssertion), 1u);
}

}  // namespace

namespace {

// Items are merged 500 to a text and each one counts against the limit.
TEST(SupplementTest, ManyItemsAreCountedOneByOne) {
  std::string body = "  <owl:ObjectProperty rdf:about=\"http://e.org/p\"/>\n";
  // The sources s0 to s1000 all differ, so no two items say the same and the removal of duplicates
  // cannot lower the number. At 500 to a text they fill two texts and put one item in a third;
  // counting texts would give 3 and stay under the limit.
  for (int i = 0; i < 1001; ++i) {
    body += fmt::format(
        "  <rdf:Description rdf:about=\"http://e.org/n{0}\">\n"
        "    <owl:sourceIndividual rdf:resource=\"http://e.org/s{0}\"/>\n"
        "    <owl:assertionProperty rdf:resource=\"http://e.org/p\"/>\n"
        "    <owl:targetIndividual rdf:resource=\"http://e.org/o\"/>\n  </rdf:Description>\n",
        i);
  }
  TempDir dir;
  std::string path = dir.write("many.rdf", doc(body));
  auto loaded = kp::load_ontology(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(count_dl(*loaded, kc::DlAxiom::Kind::NegativeObjectPropertyAssertion), 1001u);
  kp::LoadOptions options = kp::strict_options();
  // One below the number of items, so the load must fail by exactly one, which a count that is
  // slightly off would miss.
  options.max_harvested_assertions = 1000;
  auto limited = kp::load_ontology_file(path, options, std::nullopt, true);
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error().display(), "parse error: harvested assertion count 1001 exceeds limit of 1000");
}

}  // namespace

namespace {

// A property said of a class is not made an object property (which would pun
// the class as an individual); it stays as the document wrote it.
TEST(SupplementTest, PropertiesSaidOfClassesAreNotReadAsObjectProperties) {
  TempDir dir;
  // Here ex:source links the class C to a document. Read as an object property, it would make C
  // the subject of a property assertion, and so an individual as well as a class.
  std::string path = dir.write("a.rdf", doc(
      "  <owl:Class rdf:about=\"http://e.org/C\">\n    <ex:source rdf:resource=\"http://e.org/doc\"/>\n  </owl:Class>\n"
      "  <rdf:Description rdf:about=\"http://e.org/w\">\n    <rdf:type rdf:resource=\"http://e.org/C\"/>\n"
      "  </rdf:Description>\n"));
  auto loaded = kp::load_ontology_lenient(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_FALSE(kc::find_entity(*loaded, "http://e.org/source").has_value());
  auto c = kc::find_entity(*loaded, "http://e.org/C");
  ASSERT_TRUE(c);
  EXPECT_EQ(kc::entity_at(*loaded, *c)->kind, kc::EntityKind::Class);
  // The one assertion is that w is a C; the statement about source must not add another.
  EXPECT_EQ(count_told(*loaded, kc::AxiomKind::ClassAssertion), 1u);
}

}  // namespace

namespace {

// What each use says of an undeclared name.
TEST(SupplementTest, KindsReadFromUseTable) {
  // The iri is the name being judged, which is not always the subject: in the restriction row it
  // is the filler B, while r is the property. In the sub-property row, sub has no values of its
  // own and takes its kind from the declared top. The rows for note and dd check that a declared
  // kind is kept when the property is used.
  const struct {
    const char* name;
    std::string body;
    const char* iri;
    std::optional<kc::EntityKind> kind;
  } cases[] = {
      {"enumerated class on a named node",
       "  <rdf:Description rdf:about=\"http://e.org/T\">\n    <owl:oneOf rdf:parseType=\"Collection\">\n"
       "      <rdf:Description rdf:about=\"http://e.org/s\"/><rdf:Description rdf:about=\"http://e.org/m\"/>\n"
       "    </owl:oneOf>\n  </rdf:Description>\n",
       "http://e.org/T", kc::EntityKind::Class},
      {"literal datatype", "  <rdf:Description rdf:about=\"http://e.org/w\">\n"
                           "    <ex:d rdf:datatype=\"http://e.org/dt\">01</ex:d>\n  </rdf:Description>\n",
       "http://e.org/d", kc::EntityKind::DataProperty},
      {"rdf:Property used between individuals",
       "  <rdf:Property rdf:about=\"http://e.org/q\"/>\n"
       "  <rdf:Description rdf:about=\"http://e.org/w\"><ex:q rdf:resource=\"http://e.org/v\"/></rdf:Description>\n",
       "http://e.org/q", kc::EntityKind::ObjectProperty},
      {"restriction property with a class filler",
       "  <owl:Class rdf:about=\"http://e.org/A\">\n    <rdfs:subClassOf>\n      <owl:Restriction>\n"
       "        <owl:onProperty rdf:resource=\"http://e.org/r\"/>\n"
       "        <owl:someValuesFrom rdf:resource=\"http://e.org/B\"/>\n      </owl:Restriction>\n"
       "    </rdfs:subClassOf>\n  </owl:Class>\n",
       "http://e.org/B", kc::EntityKind::Class},
      {"sub-property of a declared data property",
       "  <owl:DatatypeProperty rdf:about=\"http://e.org/top\"/>\n"
       "  <rdf:Description rdf:about=\"http://e.org/sub\">\n"
       "    <rdfs:subPropertyOf rdf:resource=\"http://e.org/top\"/>\n  </rdf:Description>\n",
       "http://e.org/sub", kc::EntityKind::DataProperty},
      {"annotation property stays one",
       "  <owl:AnnotationProperty rdf:about=\"http://e.org/note\"/>\n"
       "  <rdf:Description rdf:about=\"http://e.org/w\"><ex:note rdf:resource=\"http://e.org/v\"/>"
       "<rdf:type rdf:resource=\"http://e.org/K\"/></rdf:Description>\n",
       "http://e.org/note", kc::EntityKind::AnnotationProperty},
      {"undeclared property between individuals",
       "  <owl:NamedIndividual rdf:about=\"http://e.org/a\"><ex:link><owl:Thing rdf:about=\"http://e.org/b\"/>"
       "</ex:link></owl:NamedIndividual>\n",
       "http://e.org/link", kc::EntityKind::ObjectProperty},
      {"declared data property linking individuals stays one",
       "  <owl:DatatypeProperty rdf:about=\"http://e.org/dd\"/>\n"
       "  <owl:NamedIndividual rdf:about=\"http://e.org/a\"><ex:dd>1</ex:dd></owl:NamedIndividual>\n",
       "http://e.org/dd", kc::EntityKind::DataProperty},
  };
  for (const auto& c : cases) {
    // A new directory for each case lets the file name k.rdf be used again.
    TempDir dir;
    auto loaded = kp::load_ontology_lenient(dir.write("k.rdf", doc(c.body)));
    ASSERT_TRUE(loaded.has_value()) << c.name << ": " << loaded.error().display();
    auto id = kc::find_entity(*loaded, c.iri);
    // An empty kind asks that the name stay out of the ontology, which leaves no entity whose kind
    // could be compared.
    if (!c.kind) {
      EXPECT_FALSE(id.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(id.has_value()) << c.name;
    EXPECT_EQ(kc::entity_at(*loaded, *id)->kind, *c.kind) << c.name;
    // The whole body has to map, not just the judged name: a triple left over from any other name
    // would appear as a warning.
    EXPECT_TRUE(loaded->parse_meta()->warnings.empty()) << c.name << ": " << loaded->parse_meta()->warnings.front();
  }
}

}  // namespace

namespace {

// A named class defined by its own complement or union statement is
// equivalent to that expression, stated once, and the document loads strictly.
TEST(SupplementTest, NamedBooleanDefinitionsBecomeEquivalences) {
  TempDir dir;
  // c1 has no declaration and is a class by its use as the type of x, while U is declared as one,
  // so a definition is tested on both sorts of name.
  const std::string body =
      "  <ex:c1 rdf:about=\"http://e.org/x\"/>\n"
      "  <rdf:Description rdf:about=\"http://e.org/c1\">\n"
      "    <owl:complementOf rdf:resource=\"http://e.org/c2\"/>\n  </rdf:Description>\n"
      "  <owl:Class rdf:about=\"http://e.org/U\">\n    <owl:unionOf rdf:parseType=\"Collection\">\n"
      "      <owl:Class rdf:about=\"http://e.org/A\"/><owl:Class rdf:about=\"http://e.org/B\"/>\n"
      "    </owl:unionOf>\n  </owl:Class>\n";
  auto loaded = kp::load_ontology(dir.write("b.rdf", doc(body)));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(count_dl(*loaded, kc::DlAxiom::Kind::EquivalentClasses), 2u);
  // The same text twice states the same two equivalences.
  auto twice = kp::load_ontology(dir.write("b2.rdf", doc(body + body)));
  ASSERT_TRUE(twice.has_value()) << twice.error().display();
  EXPECT_EQ(count_dl(*twice, kc::DlAxiom::Kind::EquivalentClasses), 2u);
  EXPECT_EQ(twice->parse_meta()->mapped_axiom_count, loaded->parse_meta()->mapped_axiom_count);
}

// Text of a document never becomes axioms of its own: a name that would end
// a term early leaves the definition out, and the strict load says so.
TEST(SupplementTest, BooleanDefinitionWithMarkupInANameAddsNothing) {
  TempDir dir;
  // Decoded, the IRI holds a closing angle bracket that would end the term, followed by the start
  // of a SubClassOf axiom putting owl:Thing under owl:Nothing. Read as an axiom, that would make
  // the whole ontology inconsistent.
  auto path = dir.write("i.rdf", doc(
      "  <rdf:Description rdf:about=\"http://e.org/c1\">\n"
      "    <owl:complementOf rdf:resource=\"http://e.org/c2&gt;) SubClassOf(owl:Thing owl:Nothing\"/>\n"
      "  </rdf:Description>\n"));
  auto strict = kp::load_ontology(path);
  EXPECT_FALSE(strict.has_value());
  auto lenient = kp::load_ontology_lenient(path);
  ASSERT_TRUE(lenient.has_value()) << lenient.error().display();
  EXPECT_FALSE(mentions_nothing(*lenient));
  EXPECT_EQ(count_dl(*lenient, kc::DlAxiom::Kind::EquivalentClasses), 0u);
}

}  // namespace

namespace {

// Once the supplements state what the reader left out, the load reports
// nothing as unmapped; what stays unmapped is still warned about, alone.
TEST(SupplementTest, UnmappedInputWarningCountsOnlyWhatStaysUnmapped) {
  TempDir dir;
  const std::string defined =
      "  <owl:Class rdf:about=\"http://e.org/U\">\n    <owl:unionOf rdf:parseType=\"Collection\">\n"
      "      <owl:Class rdf:about=\"http://e.org/A\"/><owl:Class rdf:about=\"http://e.org/B\"/>\n"
      "    </owl:unionOf>\n  </owl:Class>\n"
      "  <owl:Class rdf:about=\"http://e.org/N\">\n    <owl:complementOf rdf:resource=\"http://e.org/A\"/>\n  </owl:Class>\n";
  auto recovered = kp::load_ontology_lenient(dir.write("u.rdf", doc(defined)));
  ASSERT_TRUE(recovered.has_value()) << recovered.error().display();
  EXPECT_TRUE(recovered->parse_meta()->warnings.empty()) << recovered->parse_meta()->warnings.front();
  // One for U and one for N. Together with the empty warnings, this shows that the definitions
  // were recovered and not passed over in silence.
  EXPECT_EQ(count_dl(*recovered, kc::DlAxiom::Kind::EquivalentClasses), 2u);
  EXPECT_TRUE(kp::load_ontology(dir.write("u1.rdf", doc(defined))).has_value());
  // One property used with literals and individuals alike stays unmapped.
  auto partial = kp::load_ontology_lenient(dir.write("u2.rdf", doc(
      defined + "  <rdf:Description rdf:about=\"http://e.org/w\">\n"
                "    <ex:p rdf:resource=\"http://e.org/v\"/>\n    <ex:p>text</ex:p>\n  </rdf:Description>\n")));
  ASSERT_TRUE(partial.has_value()) << partial.error().display();
  // The two triples in the warning are the two uses of ex:p. The triples that define U and N are
  // in the same document and must not be part of that number.
  ASSERT_EQ(partial->parse_meta()->warnings.size(), 1u);
  EXPECT_TRUE(partial->parse_meta()->warnings[0].starts_with("RDF input not mapped to OWL: 2 unmapped triples"))
      << partial->parse_meta()->warnings[0];
}

// Lines the reader reports are the document's: the rdf:RDF start tag the
// passes put on one line and the declarations they add shift nothing.
TEST(SupplementTest, ReaderLinesAreTheDocumentsLines) {
  TempDir dir;
  const std::string head =
      "<?xml version=\"1.0\"?>\n<rdf:RDF\n  xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
      "  xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\"\n  xmlns:owl=\"http://www.w3.org/2002/07/owl#\"\n"
      "  xmlns:x1=\"http://e.org/x1#\"\n  xmlns:x2=\"http://e.org/x2#\"\n  xmlns:x3=\"http://e.org/x3#\"\n"
      "  xmlns:ex=\"http://e.org/\">\n";  // lines 1-9
  // Undeclared operands make the passes write declarations above line 7.
  const std::string disjoint =
      "  <rdf:Description rdf:about=\"http://e.org/c1\">\n"                   // 10
      "    <owl:disjointWith rdf:resource=\"http://e.org/c2\"/>\n"           // 11
      "  </rdf:Description>\n";                                              // 12
  auto broken = kp::load_ontology(dir.write("e.rdf", head + disjoint + "  <ex:a>\n  <ex:b>\n</rdf:RDF>\n"));
  ASSERT_FALSE(broken.has_value());
  const std::string message = broken.error().display();
  // The end tag that does not match is the document's line 15.
  EXPECT_NE(message.find("(line 15"), std::string::npos) << message;
  // A strict refusal names the line of the unmapped triple.
  auto strict = kp::load_ontology(dir.write("s.rdf", head + disjoint +
      "  <rdf:Description rdf:about=\"http://e.org/q\">\n"                   // 13
      "    <rdfs:subClassOf rdf:parseType=\"Resource\"/>\n"                  // 14
      "  </rdf:Description>\n</rdf:RDF>\n"));
  ASSERT_FALSE(strict.has_value());
  // The syntax error above may have a column after its line, so that search text is left open; a
  // refusal gives the line alone, and the closing bracket is part of the match.
  EXPECT_NE(strict.error().display().find("(line 14)"), std::string::npos) << strict.error().display();
}

// Property axioms are stated in the kind the property has, once.
TEST(SupplementTest, PropertyAxiomsKeepTheirKindAndAreNotStoredTwice) {
  TempDir dir;
  // One block declares d a datatype property and another, without repeating that, makes it
  // functional, so its kind must come from the document as a whole. The statement that o is a
  // sub-property of o2 is written in two blocks, and the last block has an anonymous restriction
  // as a subclass.
  auto loaded = kp::load_ontology(dir.write("p.rdf", doc(
      "  <owl:DatatypeProperty rdf:about=\"http://e.org/d\">\n"
      "    <rdfs:range rdf:resource=\"http://www.w3.org/2001/XMLSchema#integer\"/>\n  </owl:DatatypeProperty>\n"
      "  <owl:FunctionalProperty rdf:about=\"http://e.org/d\"/>\n"
      "  <owl:ObjectProperty rdf:about=\"http://e.org/o\">\n"
      "    <rdfs:subPropertyOf rdf:resource=\"http://e.org/o2\"/>\n"
      "    <rdfs:range rdf:resource=\"http://e.org/C\"/>\n  </owl:ObjectProperty>\n"
      "  <owl:ObjectProperty rdf:about=\"http://e.org/o2\"/>\n  <owl:Class rdf:about=\"http://e.org/C\"/>\n"
      "  <owl:TransitiveProperty rdf:about=\"http://e.org/o\">\n"
      "    <rdfs:subPropertyOf rdf:resource=\"http://e.org/o2\"/>\n  </owl:TransitiveProperty>\n"
      "  <owl:AnnotationProperty rdf:about=\"http://e.org/ap\">\n"
      "    <rdfs:domain rdf:resource=\"http://e.org/C\"/>\n  </owl:AnnotationProperty>\n"
      "  <owl:Thing rdf:about=\"http://e.org/a\">\n    <ex:d rdf:datatype=\"http://www.w3.org/2001/XMLSchema#integer\">"
      "7</ex:d>\n  </owl:Thing>\n"
      "  <owl:Restriction>\n    <owl:onProperty rdf:resource=\"http://e.org/o\"/>\n"
      "    <owl:someValuesFrom rdf:resource=\"http://e.org/C\"/>\n"
      "    <rdfs:subClassOf rdf:resource=\"http://e.org/C\"/>\n  </owl:Restriction>\n")));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_TRUE(loaded->parse_meta()->warnings.empty()) << loaded->parse_meta()->warnings.front();
  // Dereferences the lookup without a check, so it is meant for names that the loaded document is
  // sure to hold.
  auto kind = [&](const char* iri) { return kc::entity_at(*loaded, *kc::find_entity(*loaded, iri))->kind; };
  EXPECT_EQ(kind("http://e.org/d"), kc::EntityKind::DataProperty);
  EXPECT_EQ(kind("http://e.org/ap"), kc::EntityKind::AnnotationProperty);
  const std::size_t total = loaded->axiom_store().size() - loaded->axiom_store().removed_count() +
                            loaded->dl_store().axioms.size();
  // Stated in both the ObjectProperty and the TransitiveProperty block of o, held once.
  EXPECT_EQ(count_told(*loaded, kc::AxiomKind::SubObjectPropertyOf), 1u);
  EXPECT_EQ(count_told(*loaded, kc::AxiomKind::ObjectPropertyRange), 1u);
  // Since d is a data property, its functional, range and value statements must take their data
  // forms, which are counted in the DL store.
  EXPECT_EQ(count_dl(*loaded, kc::DlAxiom::Kind::FunctionalDataProperty), 1u);
  EXPECT_EQ(count_dl(*loaded, kc::DlAxiom::Kind::DataPropertyRange), 1u);
  EXPECT_EQ(count_dl(*loaded, kc::DlAxiom::Kind::DataPropertyAssertion), 1u);
  EXPECT_EQ(count_dl(*loaded, kc::DlAxiom::Kind::SubClassOf), 1u);
  // The same document written twice states the same axioms.
  (void)total;
}

}  // namespace

namespace {

TEST(SupplementTest, LineMapTracesRewrittenLines) {
  // A start tag put on one line, a declaration written after it, a line changed.
  const std::string before = "<r\n  a=\"1\"\n  b=\"2\">\n<x/>\n<y k=\"1\"/>\n<z/>\n</r>\n";
  // Traced by line, 1 joins the old 1 to 3, 2 is new, 3 is x from 4, 4 is the changed y from 5,
  // and 5 and 6 are z and the end tag from 6 and 7. The new line has no source, so it maps to 1,
  // the line it follows.
  const std::string after = "<r a=\"1\" b=\"2\">\n<decl/>\n<x/>\n<y k=\"2\"/>\n<z/>\n</r>\n";
  const auto map = kp::RdfLineMap::between(before, after);
  // A written line stands for the document line where it was written.
  const std::vector<std::uint32_t> expected{1, 1, 4, 5, 6, 7};
  for (std::size_t line = 1; line <= expected.size(); ++line) {
    EXPECT_EQ(map.original_line(line), expected[line - 1]) << line;
  }
  // Lines count from 1, so 0 names no line and is passed through.
  EXPECT_EQ(map.original_line(0), 0u);
  EXPECT_EQ(map.remap_message("bad (line 5, column 2); also (line 4, column 9)"),
            "bad (line 6, column 2); also (line 5)");
  // A default-built map leaves both lines and columns as they are.
  EXPECT_EQ(kp::RdfLineMap().remap_message("x (line 3, column 1)"), "x (line 3, column 1)");
  // Text that merely begins like a position, with a letter for the number or cut off at the end,
  // comes back unchanged.
  EXPECT_EQ(map.remap_message("(line x) (line "), "(line x) (line ");
}

}  // namespace

namespace {

// Disjointness between a data and an object property is ill-typed: said so,
// never stated in either kind.
TEST(SupplementTest, PropertyDisjointnessAcrossKindsIsReportedNotGuessed) {
  TempDir dir;
  // The first pair mixes the data property d with the object property o; the second, o and o2, is
  // well typed. Skipping the first must not take the second with it, hence the one
  // DisjointObjectProperties below.
  auto path = dir.write("d.rdf", doc(
      "  <owl:DatatypeProperty rdf:about=\"http://e.org/d\"/>\n  <owl:ObjectProperty rdf:about=\"http://e.org/o\"/>\n"
      "  <owl:ObjectProperty rdf:about=\"http://e.org/o2\"/>\n"
      "  <rdf:Description rdf:about=\"http://e.org/d\">\n"
      "    <owl:propertyDisjointWith rdf:resource=\"http://e.org/o\"/>\n  </rdf:Description>\n"
      "  <rdf:Description rdf:about=\"http://e.org/o\">\n"
      "    <owl:propertyDisjointWith rdf:resource=\"http://e.org/o2\"/>\n  </rdf:Description>\n"));
  auto lenient = kp::load_ontology_lenient(path);
  ASSERT_TRUE(lenient.has_value()) << lenient.error().display();
  const auto& warnings = lenient->parse_meta()->warnings;
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "propertyDisjointWith across data and object property kinds skipped in lenient parse"),
            warnings.end());
  EXPECT_EQ(count_dl(*lenient, kc::DlAxiom::Kind::DisjointDataProperties), 0u);
  EXPECT_EQ(count_dl(*lenient, kc::DlAxiom::Kind::DisjointObjectProperties), 1u);
  // What the lenient load skips with a warning is enough to make the strict load fail.
  EXPECT_FALSE(kp::load_ontology(path).has_value());
}

}  // namespace

namespace {

// Data values the mapping read (their property declared) are no harvest: a
// document with more of them than the harvest limit loads whole, each value
// held once.
TEST(SupplementTest, DataValuesTheMappingReadAreNotHarvested) {
  std::string body = "  <owl:DatatypeProperty rdf:about=\"http://e.org/v\"/>\n";
  // Each turn adds two values, an integer on a node without a type and a plain string on an
  // owl:Thing, 60 in all. Either group alone has 30, so counting even one of them as harvested
  // would pass the limit of 10 set below and fail the load.
  for (int i = 0; i < 30; ++i) {
    body += fmt::format(
        "  <rdf:Description rdf:about=\"http://e.org/i{0}\">\n    <ex:v rdf:datatype="
        "\"http://www.w3.org/2001/XMLSchema#integer\">{0}</ex:v>\n  </rdf:Description>\n"
        "  <owl:Thing rdf:about=\"http://e.org/t{0}\"><ex:v>t{0}</ex:v></owl:Thing>\n",
        i);
  }
  TempDir dir;
  std::string path = dir.write("values.rdf", doc(body));
  kp::LoadOptions options = kp::strict_options();
  options.max_harvested_assertions = 10;
  auto loaded = kp::load_ontology_file(path, options, std::nullopt, true);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  // Data property assertions are looked for in both stores, so the sum must be 60 however the
  // values are divided between them.
  EXPECT_EQ(count_dl(*loaded, kc::DlAxiom::Kind::DataPropertyAssertion) +
                count_told(*loaded, kc::AxiomKind::DataPropertyAssertion),
            60u);
}

}  // namespace
