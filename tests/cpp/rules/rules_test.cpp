// The rule materialiser, rule by rule: one small fixture per rule, written
// as triples in a short notation (":x" names, rdf:/rdfs:/owl:/xsd: prefixes,
// "_:b" blank nodes, "lex"^^xsd:type literals).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rules/engine.hpp"

namespace kavrendil::rules {
namespace {

// Turns one word of the notation into a term. The first characters choose the kind: "_:" a blank
// node, a quote a literal, anything else an IRI after prefix expansion. ":x" also starts with a
// colon but not with "_:", so names and blank nodes cannot be confused.
Term term(const std::string& t) {
  // The colon is part of each prefix tested, so "rdfs:range" does not match "rdf:" and the order
  // of these tests is free. Each substr length equals the prefix length. Words without a known
  // prefix, such as "urn:dt", pass through unchanged as full IRIs.
  auto expand = [](const std::string& s) -> std::string {
    if (s.starts_with(":")) return "http://example.org/" + s.substr(1);
    if (s.starts_with("rdf:")) return "http://www.w3.org/1999/02/22-rdf-syntax-ns#" + s.substr(4);
    if (s.starts_with("rdfs:")) return "http://www.w3.org/2000/01/rdf-schema#" + s.substr(5);
    if (s.starts_with("owl:")) return "http://www.w3.org/2002/07/owl#" + s.substr(4);
    if (s.starts_with("xsd:")) return "http://www.w3.org/2001/XMLSchema#" + s.substr(4);
    return s;
  };
  if (t.starts_with("_:")) return Term::blank(t.substr(2));
  if (t.starts_with("\"")) {
    // The search starts after the opening quote and takes the next one as the end, so a lexical
    // form cannot contain a quote. For "abc"^^xsd:integer, close is 4, lex is abc and rest is
    // ^^xsd:integer.
    const auto close = t.find('"', 1);
    const std::string lex = t.substr(1, close - 1);
    const std::string rest = t.substr(close + 1);
    // The datatype goes through the same expansion as any IRI, so both "^^xsd:integer" and
    // "^^urn:dt" work. Without "^^" the literal is made from the lexical form alone.
    if (rest.starts_with("^^")) return Term::literal(lex, expand(rest.substr(2)));
    return Term::literal(lex);
  }
  return Term::iri(expand(t));
}

// "s p o . s p o" -> triples.
std::vector<Triple> parse(const std::string& text) {
  // Splits at whitespace, so names and literals hold no spaces and a dot needs a space on both
  // sides; ":b." would be read as a name. Empty text gives no triples, which is why "" in a
  // fixture's expected or absent column checks nothing.
  std::vector<Triple> out;
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) {
    // Dots are skipped and do not end a triple. Every third word does, so a missing dot is
    // harmless, while a missing word shifts all later triples by one.
    if (w == ".") continue;
    words.push_back(w);
    // One or two words left at the end of the text form no triple and are dropped without an
    // error.
    if (words.size() == 3) {
      out.push_back({term(words[0]), term(words[1]), term(words[2])});
      words.clear();
    }
  }
  return out;
}

// One row of the table. Rows are aggregates filled by position, so a new field has to go last and
// have a default, or the existing rows change meaning.
struct RuleCase {
  const char* rule;
  const char* input;
  const char* expected;      // triples that must be held afterwards
  const char* absent;        // triples that must not be held
  // Left out or empty, it demands that the run reports no inconsistency at all, so a row whose
  // input clashes must name its rule here.
  const char* report = "";   // rule identifier of an expected inconsistency
};

// A linear scan, enough for these small fixtures. Whole terms are compared, blank node labels
// included, so a row that expects "_:r1 rdfs:subClassOf _:r2" relies on the engine giving back the
// labels it was loaded with.
bool holds(const std::vector<Triple>& all, const Triple& t) {
  for (const Triple& x : all) {
    if (x == t) return true;
  }
  return false;
}

// An AllDifferent node _:g over a three-member list.
#define ALL_DIFFERENT3(a, b, c)                                                                            \
  "_:g rdf:type owl:AllDifferent . _:g owl:members _:l1 . _:l1 rdf:first " a " . _:l1 rdf:rest _:l2 . " \
  "_:l2 rdf:first " b " . _:l2 rdf:rest _:l3 . _:l3 rdf:first " c " . _:l3 rdf:rest rdf:nil . "

// The same over owl:AllDisjointClasses.
#define ALL_DISJOINT3(a, b, c)                                                                                   \
  "_:k rdf:type owl:AllDisjointClasses . _:k owl:members _:c1 . _:c1 rdf:first " a " . _:c1 rdf:rest _:c2 . " \
  "_:c2 rdf:first " b " . _:c2 rdf:rest _:c3 . _:c3 rdf:first " c " . _:c3 rdf:rest rdf:nil . "

// The list macros end in " . " and can be followed directly by more triples in the adjacent
// string. They use up the labels _:g with _:l1 to _:l3, and _:k with _:c1 to _:c3; a second list
// in the same row needs others, or the two lists run together. In "eq-diff2-two-lists" :a equals
// :d and :b equals :e, but each pair spans two lists, so no report is expected. Rule names must
// stay distinct after punctuation becomes "_", because they turn into test names.
const RuleCase kCases[] = {
    // equality
    {"eq-sym", ":a owl:sameAs :b", ":b owl:sameAs :a", ":a owl:sameAs :a"},
    {"eq-trans", ":a owl:sameAs :b . :b owl:sameAs :c", ":a owl:sameAs :c . :c owl:sameAs :a", ""},
    {"eq-rep-s", ":a owl:sameAs :b . :a :p :o", ":b :p :o", ""},
    {"eq-rep-p", ":p owl:sameAs :q . :a :p :o", ":a :q :o", ""},
    {"eq-rep-o", ":a owl:sameAs :b . :s :p :a", ":s :p :b", ""},
    {"eq-diff1", ":a owl:sameAs :b . :a owl:differentFrom :b", "", "", "OWLRL.UNKNOWN"},
    // Equality kept by representatives: read-back still holds every copy.
    {"eq-chain", ":a owl:sameAs :b . :b owl:sameAs :c . :d owl:sameAs :c . :a :p :x . :y :q :b . :b rdf:type :C",
     ":a owl:sameAs :d . :d owl:sameAs :a . :c owl:sameAs :b . :d :p :x . :c :p :x . :y :q :a . :y :q :d . "
     ":a rdf:type :C . :d rdf:type :C",
     ":a owl:sameAs :a . :d owl:sameAs :d"},
    {"eq-diff1-chain", ":a owl:sameAs :b . :b owl:sameAs :c . :c owl:differentFrom :a", "", "", "OWLRL.UNKNOWN"},
    {"eq-class-copy", ":A owl:sameAs :B . :A rdfs:subClassOf :C . :x rdf:type :B . :D rdfs:subClassOf :A",
     ":B rdfs:subClassOf :C . :x rdf:type :C . :x rdf:type :A . :D rdfs:subClassOf :B", ":A rdfs:subClassOf :A"},
    {"eq-prop-copy", ":p owl:sameAs :q . :x :p :y . :q rdfs:domain :D . :q rdf:type owl:SymmetricProperty",
     ":x :q :y . :y :p :x . :y :q :x . :x rdf:type :D . :p rdfs:domain :D", ""},
    {"eq-irreflexive", ":p rdf:type owl:IrreflexiveProperty . :a :p :b . :b owl:sameAs :a", ":a :p :a . :b :p :b", "",
     "OWLRL.PRP_IRP"},
    {"eq-transitive", ":p rdf:type owl:TransitiveProperty . :a :p :b . :c :p :d . :b owl:sameAs :c",
     ":a :p :d . :a :p :c . :b :p :d", ""},
    {"eq-diff2", ":x rdf:type owl:AllDifferent . :x owl:members _:l1 . _:l1 rdf:first :a . _:l1 rdf:rest _:l2 . "
                 "_:l2 rdf:first :b . _:l2 rdf:rest rdf:nil",
     ":a owl:differentFrom :b", ""},
    // Longer lists stay lists: no pair is held, two members made equal clash.
    {"eq-diff2-list", ALL_DIFFERENT3(":a", ":b", ":c") ":a owl:sameAs :d", ":d owl:sameAs :a",
     ":a owl:differentFrom :b . :a owl:differentFrom :c . :b owl:differentFrom :c . :d owl:differentFrom :b", ""},
    {"eq-diff2-merge-chain", ALL_DIFFERENT3(":a", ":b", ":c") ":a owl:sameAs :x . :y owl:sameAs :x . :c owl:sameAs :y",
     "", "", "OWLRL.UNKNOWN"},
    {"eq-diff2-merged-before", ":b owl:sameAs :c . " ALL_DIFFERENT3(":a", ":b", ":c"), "", "", "OWLRL.UNKNOWN"},
    {"eq-diff2-written-twice", ALL_DIFFERENT3(":a", ":b", ":a"), "", "", "OWLRL.UNKNOWN"},
    {"eq-diff2-functional", ALL_DIFFERENT3(":a", ":b", ":c") ":p rdf:type owl:FunctionalProperty . :s :p :b . :t :p :c . "
     ":s owl:sameAs :t",
     ":b owl:sameAs :c", "", "OWLRL.UNKNOWN"},
    {"eq-diff2-two-lists", ALL_DIFFERENT3(":a", ":b", ":c")
     "_:h rdf:type owl:AllDifferent . _:h owl:members _:m1 . _:m1 rdf:first :c . _:m1 rdf:rest _:m2 . "
     "_:m2 rdf:first :d . _:m2 rdf:rest _:m3 . _:m3 rdf:first :e . _:m3 rdf:rest rdf:nil . :a owl:sameAs :d . :b owl:sameAs :e",
     "", "", ""},
    // properties
    {"prp-dom", ":p rdfs:domain :D . :a :p :b", ":a rdf:type :D", ":b rdf:type :D"},
    {"prp-rng", ":p rdfs:range :R . :a :p :b", ":b rdf:type :R", ":a rdf:type :R"},
    {"prp-fp", ":p rdf:type owl:FunctionalProperty . :a :p :x . :a :p :y", ":x owl:sameAs :y", ""},
    {"prp-fp-literals", ":p rdf:type owl:FunctionalProperty . :a :p \"1\"^^xsd:integer . :a :p \"2\"^^xsd:integer", "", "",
     "OWLRL.UNKNOWN"},
    {"prp-fp-equal-literals", ":p rdf:type owl:FunctionalProperty . :a :p \"1\"^^xsd:integer . :a :p \"01\"^^xsd:integer", "",
     "", ""},
    {"prp-ifp", ":p rdf:type owl:InverseFunctionalProperty . :x :p :o . :y :p :o", ":x owl:sameAs :y", ""},
    // New equalities feed further functional and inverse-functional joins.
    {"prp-fp-cascade", ":p rdf:type owl:FunctionalProperty . :s :p :a . :s :p :b . :a :p :c . :b :p :d . :c :p :e . "
     ":d :t :f",
     ":a owl:sameAs :b . :c owl:sameAs :d . :d owl:sameAs :c . :c :t :f . :d :p :e . :a :p :d . :b :p :c", ""},
    {"prp-ifp-fp", ":r rdf:type owl:InverseFunctionalProperty . :p rdf:type owl:FunctionalProperty . :m :r :v . :n :r :v . "
     ":m :p :x . :n :p :y . :y owl:differentFrom :x", ":m owl:sameAs :n . :x owl:sameAs :y", "", "OWLRL.UNKNOWN"},
    {"prp-irp", ":p rdf:type owl:IrreflexiveProperty . :a :p :a", "", "", "OWLRL.PRP_IRP"},
    {"prp-symp", ":p rdf:type owl:SymmetricProperty . :a :p :b", ":b :p :a", ""},
    {"prp-asyp", ":p rdf:type owl:AsymmetricProperty . :a :p :b . :b :p :a", "", "", "OWLRL.PRP_ASYP"},
    {"prp-trp", ":p rdf:type owl:TransitiveProperty . :a :p :b . :b :p :c . :c :p :d", ":a :p :c . :a :p :d . :b :p :d", ""},
    {"prp-trp-late", ":a :p :b . :b :p :c . :p rdf:type owl:TransitiveProperty", ":a :p :c", ""},
    {"prp-spo1", ":q rdfs:subPropertyOf :p . :a :q :b", ":a :p :b", ""},
    {"prp-spo2", ":p owl:propertyChainAxiom _:l1 . _:l1 rdf:first :q . _:l1 rdf:rest _:l2 . _:l2 rdf:first :r . "
                 "_:l2 rdf:rest rdf:nil . :a :q :m . :m :r :b",
     ":a :p :b", ":m :p :b"},
    {"prp-eqp1", ":p owl:equivalentProperty :q . :a :p :b", ":a :q :b", ""},
    {"prp-eqp2", ":p owl:equivalentProperty :q . :a :q :b", ":a :p :b", ""},
    {"prp-pdw", ":p owl:propertyDisjointWith :q . :a :p :b . :a :q :b", "", "", "OWLRL.PRP_PDW"},
    {"prp-inv1", ":p owl:inverseOf :q . :a :p :b", ":b :q :a", ""},
    {"prp-inv2", ":p owl:inverseOf :q . :a :q :b", ":b :p :a", ""},
    {"prp-key", ":C owl:hasKey _:l . _:l rdf:first :k . _:l rdf:rest rdf:nil . :x rdf:type :C . :y rdf:type :C . "
                ":x :k :v . :y :k :v",
     ":x owl:sameAs :y", ""},
    {"prp-npa1", "_:n owl:sourceIndividual :a . _:n owl:assertionProperty :p . _:n owl:targetIndividual :b . :a :p :b", "",
     "", "OWLRL.UNKNOWN"},
    // class lists stay lists too
    {"cax-adc-list", ALL_DISJOINT3(":A", ":B", ":C") ":x rdf:type :A . :y rdf:type :C", "",
     ":A owl:disjointWith :B . :A owl:disjointWith :C . :B owl:disjointWith :C", ""},
    {"cax-adc-three", ":x rdf:type :A . :x rdf:type :D . :D rdfs:subClassOf :C . " ALL_DISJOINT3(":A", ":B", ":C"), "", "",
     "OWLRL.CAX_DW"},
    {"cax-adc-later", ALL_DISJOINT3(":A", ":B", ":C") ":x rdf:type :B . :y :p :x . :p rdfs:range :C", "", "",
     "OWLRL.CAX_DW"},
    {"cax-adc-written-twice", ALL_DISJOINT3(":A", ":B", ":A") ":x rdf:type :A", "", "", "OWLRL.CAX_DW"},
    {"cax-adc-merged-classes", ALL_DISJOINT3(":A", ":B", ":C") ":x rdf:type :A . :B owl:sameAs :D . :D owl:sameAs :A",
     "", "", "OWLRL.CAX_DW"},
    {"cax-adc-classes-merged-later", ALL_DISJOINT3(":A", ":B", ":C")
     ":p rdf:type owl:FunctionalProperty . :s :p :A . :s :p :B . :x rdf:type :A", "", "", "OWLRL.CAX_DW"},
    {"cax-adc-merged-individuals", ALL_DISJOINT3(":A", ":B", ":C") ":x rdf:type :A . :y rdf:type :C . :x owl:sameAs :y",
     "", "", "OWLRL.CAX_DW"},
    // classes
    {"cls-nothing2", ":a rdf:type owl:Nothing", "", "", "OWLRL.CLS_NOTHING"},
    {"cls-int1", ":C owl:intersectionOf _:l1 . _:l1 rdf:first :A . _:l1 rdf:rest _:l2 . _:l2 rdf:first :B . "
                 "_:l2 rdf:rest rdf:nil . :x rdf:type :A . :x rdf:type :B . :y rdf:type :A",
     ":x rdf:type :C", ":y rdf:type :C"},
    {"cls-int2", ":C owl:intersectionOf _:l1 . _:l1 rdf:first :A . _:l1 rdf:rest _:l2 . _:l2 rdf:first :B . "
                 "_:l2 rdf:rest rdf:nil . :x rdf:type :C",
     ":x rdf:type :A . :x rdf:type :B", ""},
    {"cls-uni", ":C owl:unionOf _:l1 . _:l1 rdf:first :A . _:l1 rdf:rest _:l2 . _:l2 rdf:first :B . _:l2 rdf:rest rdf:nil . "
                ":x rdf:type :B",
     ":x rdf:type :C", ""},
    {"cls-com", ":C owl:complementOf :D . :x rdf:type :C . :x rdf:type :D", "", "", "OWLRL.UNKNOWN"},
    {"cls-svf1", "_:r owl:onProperty :p . _:r owl:someValuesFrom :B . _:r rdfs:subClassOf :C . :x :p :y . :y rdf:type :B",
     ":x rdf:type :C", ":y rdf:type :C"},
    {"cls-svf2", "_:r owl:onProperty :p . _:r owl:someValuesFrom owl:Thing . _:r rdfs:subClassOf :C . :x :p :y",
     ":x rdf:type :C", ""},
    {"cls-avf", "_:r owl:onProperty :p . _:r owl:allValuesFrom :B . :A rdfs:subClassOf _:r . :x rdf:type :A . :x :p :y",
     ":y rdf:type :B", ""},
    {"cls-hv1", "_:r owl:onProperty :p . _:r owl:hasValue :v . :x rdf:type _:r", ":x :p :v", ""},
    {"cls-hv2", "_:r owl:onProperty :p . _:r owl:hasValue :v . _:r rdfs:subClassOf :C . :x :p :v", ":x rdf:type :C", ""},
    {"cls-maxc1", "_:r owl:onProperty :p . _:r owl:maxCardinality \"0\"^^xsd:nonNegativeInteger . :x rdf:type _:r . :x :p :y",
     "", "", "OWLRL.UNKNOWN"},
    {"cls-maxc2", "_:r owl:onProperty :p . _:r owl:maxCardinality \"1\"^^xsd:nonNegativeInteger . :x rdf:type _:r . "
                  ":x :p :y . :x :p :z",
     ":y owl:sameAs :z", ""},
    {"cls-maxqc4", "_:r owl:onProperty :p . _:r owl:maxQualifiedCardinality \"1\"^^xsd:nonNegativeInteger . "
                   "_:r owl:onClass :B . :x rdf:type _:r . :x :p :y . :x :p :z . :y rdf:type :B . :z rdf:type :B . :x :p :w",
     ":y owl:sameAs :z", ":y owl:sameAs :w"},
    {"cls-oo", ":C owl:oneOf _:l . _:l rdf:first :a . _:l rdf:rest rdf:nil", ":a rdf:type :C", ""},
    // class axioms
    {"cax-sco", ":A rdfs:subClassOf :B . :x rdf:type :A", ":x rdf:type :B", ""},
    {"cax-eqc1", ":A owl:equivalentClass :B . :x rdf:type :A", ":x rdf:type :B", ""},
    {"cax-eqc2", ":A owl:equivalentClass :B . :x rdf:type :B", ":x rdf:type :A", ""},
    {"cax-dw", ":A owl:disjointWith :B . :x rdf:type :A . :x rdf:type :B", "", "", "OWLRL.CAX_DW"},
    {"cax-adc", "_:x rdf:type owl:AllDisjointClasses . _:x owl:members _:l1 . _:l1 rdf:first :A . _:l1 rdf:rest _:l2 . "
                "_:l2 rdf:first :B . _:l2 rdf:rest rdf:nil . :i rdf:type :A . :i rdf:type :B",
     ":A owl:disjointWith :B", "", "OWLRL.CAX_DW"},
    // schema
    {"scm-sco", ":A rdfs:subClassOf :B . :B rdfs:subClassOf :C", ":A rdfs:subClassOf :C", ":A rdfs:subClassOf :A"},
    {"scm-eqc2", ":A rdfs:subClassOf :B . :B rdfs:subClassOf :A", ":A owl:equivalentClass :B", ":A rdfs:subClassOf :A"},
    {"scm-spo", ":p rdfs:subPropertyOf :q . :q rdfs:subPropertyOf :r", ":p rdfs:subPropertyOf :r", ":p rdfs:subPropertyOf :p"},
    {"scm-eqp2", ":p rdfs:subPropertyOf :q . :q rdfs:subPropertyOf :p", ":p owl:equivalentProperty :q", ""},
    {"scm-dom1", ":p rdfs:domain :A . :A rdfs:subClassOf :B", ":p rdfs:domain :B", ""},
    {"scm-dom2", ":p rdfs:domain :A . :q rdfs:subPropertyOf :p", ":q rdfs:domain :A", ""},
    {"scm-rng1", ":p rdfs:range :A . :A rdfs:subClassOf :B", ":p rdfs:range :B", ""},
    {"scm-rng2", ":p rdfs:range :A . :q rdfs:subPropertyOf :p", ":q rdfs:range :A", ""},
    {"scm-hv", "_:r1 owl:hasValue :v . _:r1 owl:onProperty :p . _:r2 owl:hasValue :v . _:r2 owl:onProperty :q . "
               ":p rdfs:subPropertyOf :q",
     "_:r1 rdfs:subClassOf _:r2", ""},
    {"scm-svf1", "_:r1 owl:someValuesFrom :A . _:r1 owl:onProperty :p . _:r2 owl:someValuesFrom :B . _:r2 owl:onProperty :p . "
                 ":A rdfs:subClassOf :B",
     "_:r1 rdfs:subClassOf _:r2", "_:r2 rdfs:subClassOf _:r1"},
    {"scm-svf2", "_:r1 owl:someValuesFrom :A . _:r1 owl:onProperty :p . _:r2 owl:someValuesFrom :A . _:r2 owl:onProperty :q . "
                 ":p rdfs:subPropertyOf :q",
     "_:r1 rdfs:subClassOf _:r2", ""},
    {"scm-avf1", "_:r1 owl:allValuesFrom :A . _:r1 owl:onProperty :p . _:r2 owl:allValuesFrom :B . _:r2 owl:onProperty :p . "
                 ":A rdfs:subClassOf :B",
     "_:r1 rdfs:subClassOf _:r2", ""},
    {"scm-avf2", "_:r1 owl:allValuesFrom :A . _:r1 owl:onProperty :p . _:r2 owl:allValuesFrom :A . _:r2 owl:onProperty :q . "
                 ":p rdfs:subPropertyOf :q",
     "_:r2 rdfs:subClassOf _:r1", ""},
    {"scm-int", ":C owl:intersectionOf _:l . _:l rdf:first :A . _:l rdf:rest rdf:nil", ":C rdfs:subClassOf :A", ""},
    {"scm-uni", ":C owl:unionOf _:l . _:l rdf:first :A . _:l rdf:rest rdf:nil", ":A rdfs:subClassOf :C", ""},
    // datatypes
    {"dt-not-type", ":a :p \"abc\"^^xsd:integer", "", "", "RDFS.DATATYPE"},
    {"dt-range", ":p rdfs:range xsd:integer . :a :p \"abc\"", "", "", "RDFS.DATATYPE_RANGE"},
    {"dt-range-fits", ":p rdfs:range xsd:decimal . :a :p \"12\"^^xsd:integer", "", "", ""},
    // beyond the tables
    {"bottom-property", ":a owl:bottomObjectProperty :b", "", "", "OWLRL.UNKNOWN"},
    {"svf-nominal", "_:r owl:onProperty :p . _:r owl:someValuesFrom _:o . _:o owl:oneOf _:l . _:l rdf:first :b . "
                    "_:l rdf:rest rdf:nil . :A rdfs:subClassOf _:r . :x rdf:type :A",
     ":x :p :b", ""},
    {"reflexive", ":p rdf:type owl:ReflexiveProperty . :a rdf:type owl:NamedIndividual", ":a :p :a", ""},
    {"no-axiomatic-triples", ":A rdfs:subClassOf :B . :x rdf:type :A", "",
     ":x rdf:type rdfs:Resource . :A rdfs:subClassOf :A . :x rdf:type owl:Thing . :x owl:sameAs :x"},
};

// Empty on purpose: each row gets its own Engine inside the test body, so the fixture has no state
// to set up.
class Rules : public ::testing::TestWithParam<RuleCase> {};

// Runs one row: load, reason, read everything back, then check the expected triples, the absent
// ones and the reports. The expectations do not abort, so one run shows every triple that is
// missing or too many.
TEST_P(Rules, DeriveTheirConclusions) {
  const RuleCase& c = GetParam();
  Engine engine;
  engine.load(parse(c.input));
  engine.reason();
  const std::vector<Triple> all = engine.triples();
  for (const Triple& t : parse(c.expected)) {
    EXPECT_TRUE(holds(all, t)) << c.rule << ": missing " << t.subject.value << " " << t.predicate.value << " " << t.object.value;
  }
  for (const Triple& t : parse(c.absent)) {
    EXPECT_FALSE(holds(all, t)) << c.rule << ": unexpected " << t.subject.value << " " << t.predicate.value << " "
                                << t.object.value;
  }
  const std::string report = c.report;
  if (report.empty()) {
    // The message calls front() on the reports. That is sound because the streamed part is
    // evaluated just when the expectation fails, and then the list is not empty.
    EXPECT_TRUE(engine.inconsistencies().empty()) << c.rule << ": " << engine.inconsistencies().front().description;
  } else {
    bool found = false;
    // One report with the named rule is enough here; further reports, of this rule or another, do
    // not fail the row.
    for (const auto& r : engine.inconsistencies()) found = found || r.rule == report;
    EXPECT_TRUE(found) << c.rule << " reports " << report;
  }
}

// GoogleTest accepts letters, digits and underscores in parameter names, so "eq-diff2-list"
// becomes "eq_diff2_list". The cast matters because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Table, Rules, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (char ch : std::string(info.param.rule)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// Pins the wording and the order of names inside each text. The list case types :x with :C before
// :B, yet the text must say :B and then :C. The asymmetric case must name :b before :a, although
// :a :p :b is loaded first.
TEST(Engine, ReportTextsAreExact) {
  struct Case {
    const char* input;
    Inconsistency report;
  };
  const Case cases[] = {
      {":A owl:disjointWith :B . :x rdf:type :A . :x rdf:type :B",
       {"OWLRL.CAX_DW", "inst <http://example.org/x> is both <http://example.org/A> and <http://example.org/B> (disjoint classes)"}},
      {":p rdf:type owl:IrreflexiveProperty . :a :p :a",
       {"OWLRL.PRP_IRP", "property <http://example.org/p> of <http://example.org/a> is irreflexive"}},
      {":p rdf:type owl:AsymmetricProperty . :a :p :b . :b :p :a",
       {"OWLRL.PRP_ASYP", "property <http://example.org/p> of <http://example.org/b> and <http://example.org/a> is asymmetric"}},
      {":p owl:propertyDisjointWith :q . :a :p :b . :a :q :b",
       {"OWLRL.PRP_PDW", "property <http://example.org/p> is disjoint with <http://example.org/q> for pair "
                         "(<http://example.org/a> <http://example.org/p> <http://example.org/b>)"}},
      {ALL_DISJOINT3(":A", ":B", ":C") ":x rdf:type :C . :x rdf:type :B",
       {"OWLRL.CAX_DW", "inst <http://example.org/x> is both <http://example.org/B> and <http://example.org/C> (disjoint classes)"}},
      {":a rdf:type owl:Nothing", {"OWLRL.CLS_NOTHING", "instance <http://example.org/a> is owl:Nothing (unsatisfiable)"}},
      {":a :p \"x\"^^xsd:integer",
       {"RDFS.DATATYPE", "ill-formed literal \"x\"^^<http://www.w3.org/2001/XMLSchema#integer> used in triple "
                         "<http://example.org/a> <http://example.org/p> \"x\"^^<http://www.w3.org/2001/XMLSchema#integer>"}},
      {":p rdfs:range xsd:boolean . :a :p \"x\"",
       {"RDFS.DATATYPE_RANGE", "range clash: object \"x\" is not in datatype <http://www.w3.org/2001/XMLSchema#boolean> "
                               "for predicate <http://example.org/p>"}},
  };
  for (const Case& c : cases) {
    Engine engine;
    engine.load(parse(c.input));
    engine.reason();
    const auto& reports = engine.inconsistencies();
    // Compares the whole report, rule and description together, and finds it at any position in
    // the list.
    EXPECT_NE(std::find(reports.begin(), reports.end(), c.report), reports.end()) << c.input;
    // Several reports are allowed as long as they share the rule. A fixture that also sets off
    // another rule fails here.
    for (const auto& r : reports) EXPECT_EQ(r.rule, c.report.rule) << c.input;
  }
}

// Two members of a long list made equal: named by their own terms, the
// later merge joining classes whichever way.
TEST(Engine, DifferenceListClashNamesTwoMembers) {
  // The three inputs reach the same clash by different routes: the equality loaded after the list,
  // loaded before it, and derived from a functional property with the two values :a and :c.
  for (const char* input : {ALL_DIFFERENT3(":a", ":b", ":c") ":c owl:sameAs :a",
                            ":c owl:sameAs :a . " ALL_DIFFERENT3(":a", ":b", ":c"),
                            ALL_DIFFERENT3(":a", ":b", ":c") ":x :p :a . :x :p :c . :p rdf:type owl:FunctionalProperty"}) {
    Engine engine;
    engine.load(parse(input));
    engine.reason();
    const auto& reports = engine.inconsistencies();
    // Exactly one report: the equality holds in both directions but must be told once. Being an
    // ASSERT, it also guards the access to reports[0] below.
    ASSERT_EQ(reports.size(), 1u) << input;
    const std::string& text = reports[0].description;
    // Either order of the two names is accepted. :b is the third member and equal to nothing, so a
    // text that names it is an error.
    EXPECT_TRUE(text == "individuals <http://example.org/a> and <http://example.org/c> are both sameAs and differentFrom" ||
                text == "individuals <http://example.org/c> and <http://example.org/a> are both sameAs and differentFrom")
        << input << ": " << text;
  }
}

// A list of n members with a merge holds about 2n triples, not n^2/2 pairs.
TEST(Engine, LongDifferenceListsStayLinear) {
  // The input has 2 + 2 * 3000 = 6002 triples and the bound is 9000. Holding one triple per pair
  // of members would need 3000 * 2999 / 2 = 4,498,500, so a return to pairs cannot slip under the
  // bound.
  constexpr int n = 3000;
  std::vector<Triple> input;
  auto ex = [](const std::string& local) { return Term::iri("http://example.org/" + local); };
  auto rdf = [](const char* local) { return Term::iri(std::string("http://www.w3.org/1999/02/22-rdf-syntax-ns#") + local); };
  const Term owl_members = Term::iri("http://www.w3.org/2002/07/owl#members");
  input.push_back({Term::blank("g"), rdf("type"), Term::iri("http://www.w3.org/2002/07/owl#AllDifferent")});
  input.push_back({Term::blank("g"), owl_members, Term::blank("l0")});
  for (int i = 0; i < n; ++i) {
    const Term node = Term::blank("l" + std::to_string(i));
    input.push_back({node, rdf("first"), ex("i" + std::to_string(i))});
    // Each node points to the next one and the last, i = 2999, to rdf:nil, which ends the list
    // properly.
    input.push_back({node, rdf("rest"), i + 1 < n ? Term::blank("l" + std::to_string(i + 1)) : rdf("nil")});
  }
  Engine engine;
  engine.load(input);
  engine.reason();
  EXPECT_TRUE(engine.inconsistencies().empty());
  // Leaves fewer than 2998 derived triples beside the 6002 loaded ones.
  EXPECT_LT(engine.size(), 3u * n);
  // Loaded into an engine that has already reasoned, so the clash must be found incrementally. The
  // members 7 and 2900 are far apart in the list, so comparing neighbours would not find it.
  engine.load({{ex("i7"), Term::iri("http://www.w3.org/2002/07/owl#sameAs"), ex("i2900")}});
  engine.reason();
  ASSERT_EQ(engine.inconsistencies().size(), 1u);
  EXPECT_EQ(engine.inconsistencies()[0].rule, "OWLRL.UNKNOWN");
  // The same bound again: the merge may add the equality and copies of the two members' facts, but
  // must not make the engine write the list out as pairs.
  EXPECT_LT(engine.size(), 3u * n);
}

// Two engines given the same input must agree triple by triple, which fails if the order of the
// output depends on anything that varies between engines, such as addresses.
TEST(Engine, ReadBackOrderIsLoadOrderThenInferenceOrder) {
  Engine a, b;
  const auto input = parse(":A rdfs:subClassOf :B . :B rdfs:subClassOf :C . :x rdf:type :A . :y rdf:type :B");
  a.load(input);
  a.reason();
  b.load(input);
  b.reason();
  const auto ta = a.triples();
  EXPECT_EQ(ta, b.triples());
  // Checked with ASSERT because the loop below indexes the result by the positions of the input.
  ASSERT_GE(ta.size(), input.size());
  // The loaded triples come first and in their own order; whatever was derived follows them.
  for (std::size_t i = 0; i < input.size(); ++i) EXPECT_EQ(ta[i], input[i]);
  // Loading the same triples twice holds each once.
  a.load(input);
  // The second load brings nothing new, so this run must neither add triples nor move the ones
  // already held.
  a.reason();
  EXPECT_EQ(a.triples(), ta);
}

TEST(Engine, IncrementalAdditionsMatchAFullRun) {
  // The second batch reaches back into facts already reasoned over. :b :p :c extends a transitive
  // pair, :B under :C gives :x a further type, and the domain of :p is stated after :a :p :b was
  // processed, so :a must still become a :D.
  const auto first = parse(":p rdf:type owl:TransitiveProperty . :a :p :b . :A rdfs:subClassOf :B . :x rdf:type :A");
  const auto second = parse(":b :p :c . :B rdfs:subClassOf :C . :p rdfs:domain :D");
  Engine warm;
  warm.load(first);
  warm.reason();
  // Taken between the two runs, so that triples_from returns what the second load and its
  // reasoning added. A mark taken after them would leave nothing to return.
  const std::uint64_t before = warm.mark();
  warm.load(second);
  warm.reason();
  Engine full;
  auto all = first;
  all.insert(all.end(), second.begin(), second.end());
  full.load(all);
  full.reason();
  // Warm and full runs derive the same triples in different orders, so both are sorted before the
  // comparison. The key uses the three values and leaves out term kind and datatype, which
  // suffices because this input consists of IRIs.
  auto sorted = [](std::vector<Triple> v) {
    std::sort(v.begin(), v.end(), [](const Triple& l, const Triple& r) {
      return std::tie(l.subject.value, l.predicate.value, l.object.value) <
             std::tie(r.subject.value, r.predicate.value, r.object.value);
    });
    return v;
  };
  EXPECT_EQ(sorted(warm.triples()), sorted(full.triples()));
  // Checks just that something new is visible from the mark. The exact content of such a read-back
  // is tested with the later equalities below.
  EXPECT_GT(warm.triples_from(before).size(), 0u);
}

TEST(Engine, TripleLimitStopsReasoning) {
  // A sameAs clique grows quadratically; the budget stops it.
  std::string text;
  // Sixty links join the 61 individuals :a0 to :a60 into one class.
  for (int i = 0; i < 60; ++i) text += ":a" + std::to_string(i) + " owl:sameAs :a" + std::to_string(i + 1) + " . ";
  Engine engine;
  // Set before loading. The 60 loaded triples fit well within 500, so the limit is met while the
  // clique is being closed and not during the load.
  engine.set_triple_limit(500);
  engine.load(parse(text));
  engine.reason();
  EXPECT_TRUE(engine.limit_exceeded());
  // The limit is a hard bound on the size, not a threshold that one more round may overshoot.
  EXPECT_LE(engine.size(), 500u);
  Engine free;
  free.load(parse(text));
  free.reason();
  EXPECT_FALSE(free.limit_exceeded());
  // The control run shows that the limit was what stopped the first engine: 61 * 60 = 3660 ordered
  // pairs, without any self-equality.
  EXPECT_GT(free.size(), 3000u);
}

TEST(Engine, StopEndsReasoningAndStaysStopped) {
  // A transitive chain needs many rounds; the stop question is asked
  // between them, so a stop after the second look leaves it half closed.
  std::string text = ":p rdf:type owl:TransitiveProperty . ";
  // 200 links over 201 individuals. Fully closed they make 200 * 201 / 2 = 20,100 pairs, which
  // leaves plenty to do after the second look.
  for (int i = 0; i < 200; ++i) text += ":a" + std::to_string(i) + " :p :a" + std::to_string(i + 1) + " . ";
  Engine free;
  free.load(parse(text));
  free.reason();
  EXPECT_FALSE(free.stopped());
  int looks = 0;
  Engine engine;
  // Answers false for the first two looks and true from the third on. The counter is captured by
  // reference, so the test can read afterwards how often it was asked.
  engine.set_stop([&] { return ++looks > 2; });
  engine.load(parse(text));
  engine.reason();
  EXPECT_TRUE(engine.stopped());
  // The comparison must be strict: an engine that noted the stop but still finished the closure
  // would have the same size as the free one.
  EXPECT_LT(engine.size(), free.size());
  // Stopped for good: reasoning again neither asks nor adds anything.
  const int asked = looks;
  const auto held = engine.size();
  // Taking the question away does not clear the stopped state, so the reason() call that follows
  // must leave the size as it is.
  engine.set_stop(nullptr);
  engine.reason();
  EXPECT_TRUE(engine.stopped());
  EXPECT_EQ(engine.size(), held);
  EXPECT_EQ(looks, asked);
}

TEST(Engine, EqualityReadBackIsExactAndDuplicateFree) {
  // Ten equal individuals with three facts each: reasoning holds the facts
  // once, read-back yields each copy once and the 90 sameAs pairs.
  std::string text = ":p rdf:type owl:FunctionalProperty . ";
  for (int i = 0; i < 10; ++i) {
    // All ten are values of the functional :p for the one subject :s, so they become equal by
    // inference. The types go round with i % 3: :C0 is stated for four of them, :C1 and :C2 for
    // three each.
    text += ":s :p :a" + std::to_string(i) + " . :a" + std::to_string(i) + " rdf:type :C" + std::to_string(i % 3) + " . ";
  }
  Engine engine;
  engine.load(parse(text));
  engine.reason();
  const auto all = engine.triples();
  // size() must count the triples as read back, with every copy for equal terms, and not the
  // smaller number that is kept inside.
  EXPECT_EQ(engine.size(), all.size());
  // The parts are joined by spaces. The IRIs here contain none, so two different triples cannot
  // give the same key.
  auto key = [](const Triple& t) { return t.subject.value + " " + t.predicate.value + " " + t.object.value; };
  std::vector<std::string> keys;
  for (const Triple& t : all) keys.push_back(key(t));
  // Sorting brings equal keys next to each other, which adjacent_find needs to see a duplicate.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  std::size_t same = 0, types = 0;
  for (const Triple& t : all) {
    same += t.predicate.value == "http://www.w3.org/2002/07/owl#sameAs";
    // The subject test leaves out the triple that declares :p functional, which also has rdf:type
    // as its predicate.
    types += t.predicate.value == "http://www.w3.org/1999/02/22-rdf-syntax-ns#type" && t.subject.value != "http://example.org/p";
    EXPECT_FALSE(t.predicate.value == "http://www.w3.org/2002/07/owl#sameAs" && t.subject == t.object);
  }
  // Ordered pairs of different members: 10 * 9 = 90. Both directions count, and the check in the
  // loop rules out a member being sameAs itself.
  EXPECT_EQ(same, 90u);
  EXPECT_EQ(types, 30u);  // every member has every one of the three types
}

TEST(Engine, EqualityAddedLaterReachesIncrementalReadBack) {
  // Old facts about terms that become equal later are read back again from
  // the mark, copied onto the new equal terms; warm and full runs agree.
  const auto first = parse(":a :p :x . :b rdf:type :C . :C rdfs:subClassOf :D . :y :q :b");
  // :c is in no triple of the first batch, so everything it gains must come through the equality
  // with :b, and what :a had must reach it over two links.
  const auto second = parse(":a owl:sameAs :b . :b owl:sameAs :c");
  Engine warm;
  warm.load(first);
  warm.reason();
  // The mark lies after the first run, so an old fact like :a :p :x is behind it. Its copies :b :p
  // :x and :c :p :x must nevertheless appear in the read-back from here.
  const std::uint64_t mark = warm.mark();
  warm.load(second);
  warm.reason();
  const auto added = warm.triples_from(mark);
  // The sample covers copies in subject position (:c :p :x) and in object position (:y :q :c), a
  // type derived in the first run and then copied (:a is a :D through :b), and an equality that
  // needs both links (:c owl:sameAs :a).
  for (const Triple& t : parse(":c :p :x . :b :p :x . :a rdf:type :D . :c rdf:type :C . :y :q :c . :c owl:sameAs :a")) {
    EXPECT_TRUE(holds(added, t)) << t.subject.value << " " << t.predicate.value << " " << t.object.value;
  }
  Engine full;
  auto all = first;
  all.insert(all.end(), second.begin(), second.end());
  full.load(all);
  full.reason();
  auto sorted = [](std::vector<Triple> v) {
    std::sort(v.begin(), v.end(), [](const Triple& l, const Triple& r) {
      return std::tie(l.subject.value, l.predicate.value, l.object.value) <
             std::tie(r.subject.value, r.predicate.value, r.object.value);
    });
    return v;
  };
  // The read-back from the mark may be complete while the whole is not, so the full contents are
  // compared too, in sorted order because the derivation order differs.
  EXPECT_EQ(sorted(warm.triples()), sorted(full.triples()));
}

TEST(Engine, LiteralOracleDecidesWhatItKnowsAndLeavesTheRest) {
  // An oracle that knows one datatype: lexical forms starting with "x" are
  // ill-typed, values are equal exactly when their first letters are.
  struct Oracle final : LiteralOracle {
    // Decides by datatype alone. Everything below answers Unknown for other literals, which hands
    // the question back to the engine.
    static bool known(const Term& t) { return t.datatype == "urn:dt"; }
    Verdict ill_typed(const Term& t) const override {
      if (!known(t)) return Verdict::Unknown;
      return t.value.starts_with("x") ? Verdict::Yes : Verdict::No;
    }
    // The datatype asked about decides first: for any other than urn:dt the answer is Unknown. For
    // urn:dt itself a literal of another type is a firm No, which turns "ab"^^xsd:string into a
    // range clash.
    Verdict member(const Term& t, const std::string& iri) const override {
      if (iri != "urn:dt") return Verdict::Unknown;
      return known(t) ? Verdict::Yes : Verdict::No;
    }
    // Both literals must be of the known datatype. front() needs a non-empty lexical form, which
    // the fixtures provide. "ab" and "ac" are equal here and satisfy a functional property, while
    // "ab" and "bb" differ and clash.
    Verdict equal(const Term& a, const Term& b) const override {
      if (!known(a) || !known(b)) return Verdict::Unknown;
      return a.value.front() == b.value.front() ? Verdict::Yes : Verdict::No;
    }
  };
  struct Case {
    const char* input;
    const char* rule;  // expected report, "" for none
  };
  const Case cases[] = {
      {":a :p \"xy\"^^urn:dt", "RDFS.DATATYPE"},
      {":a :p \"ab\"^^urn:dt", ""},
      {":p rdfs:range urn:dt . :a :p \"ab\"^^xsd:string", "RDFS.DATATYPE_RANGE"},
      {":p rdfs:range urn:dt . :a :p \"ab\"^^urn:dt", ""},
      {":p rdf:type owl:FunctionalProperty . :a :p \"ab\"^^urn:dt . :a :p \"ac\"^^urn:dt", ""},
      {":p rdf:type owl:FunctionalProperty . :a :p \"ab\"^^urn:dt . :a :p \"bb\"^^urn:dt", "OWLRL.UNKNOWN"},
      // Unknown to the oracle: the engine's own checks still apply.
      {":a :p \"x\"^^xsd:integer", "RDFS.DATATYPE"},
      {":p rdf:type owl:FunctionalProperty . :a :p \"1\"^^xsd:integer . :a :p \"2\"^^xsd:integer", "OWLRL.UNKNOWN"},
  };
  for (const Case& c : cases) {
    Engine engine;
    // Set before load() and reason(), so that both work with the oracle from the first triple on.
    engine.set_literal_oracle(std::make_shared<Oracle>());
    std::string text = c.input;
    engine.load(parse(text));
    engine.reason();
    const auto& reports = engine.inconsistencies();
    if (std::string(c.rule).empty()) {
      EXPECT_TRUE(reports.empty()) << c.input << ": " << reports.front().description;
    } else {
      ASSERT_FALSE(reports.empty()) << c.input;
      // Looks at the first report alone, so a fixture added here should lead with the rule it is
      // about.
      EXPECT_EQ(reports.front().rule, c.rule) << c.input;
    }
  }
}

TEST(Engine, ThreadCountChangesNeitherTriplesNorOrderNorReports) {
  // Rounds of several chunks, with equalities, chains, keys, intersections
  // and clashes among them.
  std::string text =
      ":A rdfs:subClassOf :B . :B rdfs:subClassOf :C . :p rdfs:domain :A . :p rdfs:range :D . "
      ":f rdf:type owl:FunctionalProperty . :t rdf:type owl:TransitiveProperty . :q owl:inverseOf :p . "
      ":s owl:propertyChainAxiom _:l0 . _:l0 rdf:first :p . _:l0 rdf:rest _:l1 . _:l1 rdf:first :t . _:l1 rdf:rest rdf:nil . "
      ":K owl:hasKey _:k0 . _:k0 rdf:first :id . _:k0 rdf:rest rdf:nil . "
      ":I owl:intersectionOf _:i0 . _:i0 rdf:first :C . _:i0 rdf:rest _:i1 . _:i1 rdf:first :D . _:i1 rdf:rest rdf:nil . "
      ":D owl:disjointWith :E . ";
  // 7 and 2500 have no common factor, so y runs through all 2500 individuals: each has one
  // outgoing and one incoming :p edge. For i = 0 the edge goes to :x1, for i = 1 to :x8.
  for (int i = 0; i < 2500; ++i) {
    const std::string x = ":x" + std::to_string(i), y = ":x" + std::to_string((i * 7 + 1) % 2500);
    text += x + " :p " + y + " . ";
    // Leaving out every sixth link cuts the :t chain into short runs, :x0 to :x5, then :x6 to :x11
    // and so on. Uncut, the transitive closure would hold millions of pairs and swamp the other
    // rules.
    if (i % 6 != 5) text += x + " :t :x" + std::to_string(i + 1) + " . ";
    // Two values of a functional property for every tenth individual: 250 separate merges, such as
    // :v0 with :w0.
    if (i % 10 == 0) text += x + " :f :v" + std::to_string(i) + " . " + x + " :f :w" + std::to_string(i) + " . ";
    // Fifty individuals get the key class. i % 100 is 0 or 50 for them, so 25 share :n0 and 25
    // share :n50, and the key rule must merge two groups of 25.
    if (i % 50 == 0) text += x + " rdf:type :K . " + x + " :id :n" + std::to_string(i % 100) + " . ";
    // Nine individuals get type :E. Each is the object of a :p edge and so a :D by the range
    // axiom, and :D is disjoint with :E; these are the clashes among the reports.
    if (i % 300 == 0) text += y + " rdf:type :E . ";
  }
  const auto input = parse(text);
  Engine one;
  one.load(input);
  one.reason();
  // The loop gives 5193 triples and the schema text 21, 5214 in all against the required 4096.
  // Shrinking the loop below that makes the test stop here instead of passing without testing
  // much.
  ASSERT_GT(input.size(), 2u * 2048u);  // every round fires several chunks
  for (std::uint32_t threads : {2u, 4u}) {
    Engine many;
    many.set_threads(threads);
    many.load(input);
    many.reason();
    // Vector equality covers the order as well as the content. EXPECT_TRUE around == keeps a
    // failure from printing both vectors in full.
    EXPECT_TRUE(many.triples() == one.triples()) << threads;
    EXPECT_TRUE(many.inconsistencies() == one.inconsistencies()) << threads;
  }
  // Without a clash the comparison of the reports above would hold for two empty lists and prove
  // nothing.
  EXPECT_FALSE(one.inconsistencies().empty());
}

TEST(Engine, NonRdfInputIsIgnored) {
  Engine engine;
  // RDF allows neither a literal as subject nor a blank node as predicate. Each triple breaks one
  // of the two rules and is well formed otherwise, so both checks are needed to reach size 0.
  engine.load({Triple{Term::literal("x"), Term::iri("http://example.org/p"), Term::iri("http://example.org/o")},
               Triple{Term::iri("http://example.org/s"), Term::blank("b"), Term::iri("http://example.org/o")}});
  engine.reason();
  EXPECT_EQ(engine.size(), 0u);
}

}  // namespace
}  // namespace kavrendil::rules

namespace kavrendil::rules {
namespace {

// The transitive relations (a transitive property, subClassOf with the
// types along it, subPropertyOf) against a brute-force closure of the same
// edges, on random graphs with cycles, given all at once and in two runs.
TEST(Closure, AgreesWithBruteForceOnRandomGraphs) {
  const std::string ex = "http://example.org/";
  const std::string rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
  const std::string rdfs = "http://www.w3.org/2000/01/rdf-schema#";
  const std::string owl = "http://www.w3.org/2002/07/owl#";
  std::uint64_t seed = 12345;
  // A linear congruential step with a fixed seed: the same 400 graphs in every run and on every
  // platform, so the round number in a failure message is enough to reproduce it. Unsigned
  // overflow wraps by definition. The result comes from the high bits because the low ones of such
  // a generator repeat after short periods.
  auto next = [&](std::uint32_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>((seed >> 33) % n);
  };
  for (int round = 0; round < 400; ++round) {
    // 3 to 14 nodes and 0 to 3n - 1 edges, so rounds without any edge occur as well as dense ones
    // with many cycles.
    const std::uint32_t n = 3 + next(12);
    const std::uint32_t m = next(3 * n);
    // Edges over node i: property r between individuals, subClassOf between
    // classes, and one told type per individual.
    std::vector<std::vector<bool>> r(n, std::vector<bool>(n)), sco(n, std::vector<bool>(n));
    std::vector<std::vector<bool>> type(n, std::vector<bool>(n));
    std::vector<Triple> first, second;
    auto iri = [&](const char* kind, std::uint32_t i) { return Term::iri(ex + kind + std::to_string(i)); };
    // Goes into the first batch, so in the split run the property is already transitive when the
    // second batch brings more edges.
    first.push_back({Term::iri(ex + "r"), Term::iri(rdf + "type"), Term::iri(owl + "TransitiveProperty")});
    for (std::uint32_t k = 0; k < m; ++k) {
      const std::uint32_t a = next(n), b = next(n);
      // A coin toss puts each edge into one of the two batches, so paths and cycles in the split
      // run are often completed by the second load.
      auto& out = next(2) == 0 ? first : second;
      if (next(2) == 0) {
        // Self-loops are allowed for the property and are expected back as they are. The same edge
        // may be drawn twice; the matrix and the engine both hold it once.
        r[a][b] = true;
        out.push_back({iri("i", a), Term::iri(ex + "r"), iri("i", b)});
      } else if (a != b) {
        sco[a][b] = true;
        out.push_back({iri("C", a), Term::iri(rdfs + "subClassOf"), iri("C", b)});
      }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t c = next(n);
      // One told type per individual; all others have to come along the subclass edges.
      type[i][c] = true;
      (next(2) == 0 ? first : second).push_back({iri("i", i), Term::iri(rdf + "type"), iri("C", c)});
    }
    // Warshall's closure in place. k, the node passed through, must be the outermost loop: after
    // step k, g covers all paths whose inner nodes are at most k. With k innermost a single pass
    // could miss longer paths. A node on a cycle ends up reaching itself.
    auto close = [&](std::vector<std::vector<bool>>& g) {
      for (std::uint32_t k = 0; k < n; ++k)
        for (std::uint32_t i = 0; i < n; ++i)
          for (std::uint32_t j = 0; j < n; ++j) g[i][j] = g[i][j] || (g[i][k] && g[k][j]);
    };
    close(r);
    close(sco);
    // sco is already closed at this point, so a single step from the told class reaches every
    // superclass; no repetition is needed.
    auto types = type;
    for (std::uint32_t i = 0; i < n; ++i)
      for (std::uint32_t c = 0; c < n; ++c)
        if (type[i][c])
          for (std::uint32_t d = 0; d < n; ++d) types[i][d] = types[i][d] || sco[c][d];
    // The same graph is given once in one load and once in two loads with reasoning between them.
    // Both must match the brute-force result.
    for (bool split : {false, true}) {
      Engine e;
      if (split) {
        e.load(first);
        e.reason();
        e.load(second);
      } else {
        std::vector<Triple> all = first;
        all.insert(all.end(), second.begin(), second.end());
        e.load(all);
      }
      e.reason();
      std::set<std::array<std::string, 3>> held;
      // Indexed by the three values, because the loops below ask 3 * n * n questions per run and a
      // scan of all triples for each would be slow.
      for (const auto& t : e.triples()) held.insert({t.subject.value, t.predicate.value, t.object.value});
      auto holds = [&](const Term& s, const std::string& p, const Term& o) {
        return held.contains({s.value, p, o.value});
      };
      for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) {
          // Every pair is asked for, held or not, so the check finds triples that should not be
          // there as well as missing ones. A cycle makes r[i][i] true, and the engine must then
          // state the loop.
          EXPECT_EQ(holds(iri("i", i), ex + "r", iri("i", j)), r[i][j]) << round << " r " << i << " " << j;
          // No C subClassOf C is stated (reflexive schema triples say nothing).
          EXPECT_EQ(holds(iri("C", i), rdfs + "subClassOf", iri("C", j)), sco[i][j] && i != j)
              << round << " sco " << i << " " << j;
          // Classes on a cycle share their instances, so an individual told one of them must be
          // held as an instance of all.
          EXPECT_EQ(holds(iri("i", i), rdf + "type", iri("C", j)), types[i][j]) << round << " type " << i << " " << j;
        }
      }
    }
  }
}

// Long chains cost what their closure holds: a transitive property over a
// chain of 1,500 individuals, and a subclass chain of 1,500 classes with an
// instance each (pairwise joins took minutes on these). The bound is generous.
TEST(Closure, LongChainsAreClosedInTimeWithTheirSize) {
  const std::string ex = "http://example.org/";
  const std::string rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
  // 64 bits wide, so the products in the size checks below are computed without narrowing.
  const std::uint64_t n = 1500;
  std::vector<Triple> chain = {{Term::iri(ex + "r"), Term::iri(rdf + "type"),
                                Term::iri("http://www.w3.org/2002/07/owl#TransitiveProperty")}};
  std::vector<Triple> classes;
  for (std::uint64_t i = 0; i < n; ++i) {
    chain.push_back({Term::iri(ex + "i" + std::to_string(i)), Term::iri(ex + "r"),
                     Term::iri(ex + "i" + std::to_string(i + 1))});
    // The subclass edges point down the numbers: :C1 under :C0, :C2 under :C1 and so on, up to
    // :C1500 under :C1499.
    classes.push_back({Term::iri(ex + "C" + std::to_string(i + 1)),
                       Term::iri("http://www.w3.org/2000/01/rdf-schema#subClassOf"),
                       Term::iri(ex + "C" + std::to_string(i))});
    // Instance i is told just :Ci and must gain all classes below that number, i + 1 types in all.
    classes.push_back({Term::iri(ex + "x" + std::to_string(i)), Term::iri(rdf + "type"),
                       Term::iri(ex + "C" + std::to_string(i))});
  }
  // Started after the inputs are built, so the measured time is that of loading and reasoning in
  // the two engines.
  const auto start = std::chrono::steady_clock::now();
  Engine a;
  a.load(chain);
  a.reason();
  // 1500 edges in a row give 1500 * 1501 / 2 = 1,125,750 ordered pairs, and the 1 is the triple
  // that declares the property. With n = 3 it would be 6 pairs and 7 triples.
  EXPECT_EQ(a.size(), 1 + n * (n + 1) / 2);
  Engine b;
  b.load(classes);
  b.reason();
  // Every pair of the chain, and instance i typed with C0..Ci.
  EXPECT_EQ(b.size(), n * (n + 1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
}  // namespace kavrendil::rules
