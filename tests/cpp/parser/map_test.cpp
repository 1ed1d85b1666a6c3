/*
 * Turns small OWL documents into mapped ontologies and checks what the mapper made of them. Text
 * is wrapped in a fixed header, read as functional syntax and passed to map_ontology. The outcome
 * is spread over told axioms on entity ids, DL axioms on expression ids, SWRL rules, and metadata
 * with warnings and counts. One source axiom may reach both axiom stores, one or neither, so many
 * tests check the store that should stay empty too. Strict and lenient options are both used,
 * since they treat conflicts and degenerate input differently.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "owl/read.hpp"
#include "parser/map.hpp"

namespace kp = kavrendil::parser;
namespace kc = kavrendil::core;
using kc::ClassExpr;
using kc::CoreAxiom;
using kc::DataExpr;
using kc::DlAxiom;
using kc::EntityKind;
using kc::OwlConstruct;
using kc::PropExpr;

namespace {

// The Ontology( opened here is closed by the "\n)" that map_text appends, so a body holds only
// axioms. The empty prefix makes :A the IRI urn:t#A, which is the spelling the lookups below use.
const std::string kHead =
    "Prefix(:=<urn:t#>)\nPrefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
    "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\nOntology(<urn:t>\n";

kp::LoadOptions lenient() { return kp::lenient_options(); }
kp::LoadOptions strict() { return kp::strict_options(); }

// A read failure is recorded as a test failure here and also returned as an error. A test that
// expects the mapper to refuse its input therefore cannot pass because of a syntax error in the
// body.
std::expected<kp::MappedOntology, kp::LoadError> map_text(const std::string& body, const kp::LoadOptions& options) {
  // The scope lives for one call, so blank node labels are resolved within a single document.
  kavrendil::owl::BlankNodeScope scope;
  auto parsed = kavrendil::owl::read_functional(kHead + body + "\n)", scope);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().display());
  if (!parsed) return std::unexpected(kp::LoadError::parse("read failed"));
  return kp::map_ontology(*parsed, options);
}

// Strict is the default, so a test that names no options also shows that strict mode accepts the
// body. On failure the test is marked failed and an empty ontology is returned, which is why
// callers assert sizes before they index.
kp::MappedOntology map_ok(const std::string& body, const kp::LoadOptions& options = strict()) {
  auto m = map_text(body, options);
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().display());
  return m ? std::move(*m) : kp::MappedOntology{};
}

// Uses a non-fatal check because a helper that returns a value cannot use ASSERT. The fallback is
// the largest 32-bit id, which none of these small ontologies reaches, so a comparison with a real
// id fails as well.
kc::EntityId id_of(const kp::MappedOntology& m, std::string_view iri) {
  auto id = kc::find_entity(m.ontology, iri);
  EXPECT_TRUE(id.has_value()) << iri;
  return id.value_or(0xFFFFFFFFu);
}

EntityKind kind_of(const kp::MappedOntology& m, std::string_view iri) {
  return kc::entity_at(m.ontology, id_of(m, iri))->kind;
}

// Walks the slots in id order and leaves out those no longer live, so the size is the number of
// axioms that hold and indexes such as ax[0] follow the order of storage.
std::vector<CoreAxiom> told(const kp::MappedOntology& m) {
  std::vector<CoreAxiom> out;
  const auto& store = m.ontology.axiom_store();
  for (kc::AxiomId i = 0; i < store.size(); ++i) {
    if (store.is_live(i)) out.push_back(store.axioms()[i]);
  }
  return out;
}

// Returns a reference into the argument, so the mapped ontology has to be a named local that
// outlives its use.
const std::vector<DlAxiom>& dl(const kp::MappedOntology& m) { return m.ontology.dl_store().axioms; }

// DL axioms hold expression ids, not expressions, so nested terms are reached by one lookup per
// level. at() throws on an id outside the store instead of reading past its end.
const ClassExpr& ce(const kp::MappedOntology& m, kc::CeId id) { return m.ontology.dl_store().expressions.at(id); }
const DataExpr& de(const kp::MappedOntology& m, kc::DeId id) { return m.ontology.dl_store().data_exprs.at(id); }

// Compares whole strings, so the exact wording of a warning is part of what is tested.
bool has_warning(const kp::MappedOntology& m, std::string_view text) {
  return std::find(m.meta.warnings.begin(), m.meta.warnings.end(), text) != m.meta.warnings.end();
}

// Builds the expected set from the enum's numeric values. Renumbering OwlConstruct therefore
// breaks the tests that use it, even if the mapping stays the same.
std::set<OwlConstruct> codes(std::initializer_list<int> list) {
  std::set<OwlConstruct> out;
  for (int c : list) out.insert(static_cast<OwlConstruct>(c));
  return out;
}

// Both sides are named, so the axiom needs no expression and the DL store stays empty. Observed
// and mapped constructs agree because nothing was skipped.
TEST(MapComponents, NamedSubClassOfIsTold) {
  auto m = map_ok("SubClassOf(:A :B)");
  auto ax = told(m);
  ASSERT_EQ(ax.size(), 1u);
  EXPECT_EQ(ax[0], CoreAxiom(CoreAxiom::SubClassOf{id_of(m, "urn:t#A"), id_of(m, "urn:t#B")}));
  EXPECT_TRUE(dl(m).empty());
  EXPECT_EQ(m.meta.observed_constructs, codes({0}));
  EXPECT_EQ(m.meta.mapped_constructs, codes({0}));
  EXPECT_EQ(m.meta.mapped_axiom_count, 1u);
  EXPECT_EQ(m.meta.logical_axiom_count, 1u);
}

TEST(MapComponents, ExistentialIsTold) {
  auto m = map_ok("SubClassOf(:A ObjectSomeValuesFrom(:r :B))");
  auto ax = told(m);
  ASSERT_EQ(ax.size(), 1u);
  EXPECT_TRUE(ax[0].is<CoreAxiom::SubClassOfExistential>());
  EXPECT_EQ(m.meta.mapped_constructs, codes({1, 7}));
}

// Being below an intersection means being below each part. The DL store keeps the axiom whole, and
// the told store gets one axiom per part, in operand order: A under B, then A under the
// existential.
TEST(MapComponents, IntersectionGivesDlAndToldParts) {
  auto m = map_ok("SubClassOf(:A ObjectIntersectionOf(:B ObjectSomeValuesFrom(:r :C)))");
  ASSERT_EQ(dl(m).size(), 1u);
  ASSERT_TRUE(dl(m)[0].is<DlAxiom::SubClassOf>());
  EXPECT_TRUE(ce(m, dl(m)[0].as<DlAxiom::SubClassOf>().sup).is<ClassExpr::And>());
  auto ax = told(m);
  ASSERT_EQ(ax.size(), 2u);
  EXPECT_EQ(ax[0], CoreAxiom(CoreAxiom::SubClassOf{id_of(m, "urn:t#A"), id_of(m, "urn:t#B")}));
  EXPECT_TRUE(ax[1].is<CoreAxiom::SubClassOfExistential>());
  EXPECT_TRUE(m.meta.observed_constructs.contains(OwlConstruct::SubClassOfIntersection));
}

// The left side is an expression rather than a named class, so nothing is told and the DL store
// alone carries the axiom.
TEST(MapComponents, ComplexSubIsDlOnly) {
  auto m = map_ok("SubClassOf(ObjectSomeValuesFrom(:r :A) :B)");
  EXPECT_TRUE(told(m).empty());
  ASSERT_EQ(dl(m).size(), 1u);
  EXPECT_TRUE(dl(m)[0].is<DlAxiom::SubClassOf>());
}

// Two different named classes are recorded in both stores. A class disjoint with itself can have
// no members, so the repeated form becomes SubClassOf axioms with Bottom on the right and no told
// disjointness.
TEST(MapComponents, DisjointClasses) {
  auto m = map_ok("DisjointClasses(:A :B)");
  EXPECT_EQ(dl(m).size(), 1u);
  EXPECT_EQ(told(m).size(), 1u);
  auto same = map_ok("DisjointClasses(:A :A)");
  EXPECT_TRUE(told(same).empty());
  ASSERT_EQ(dl(same).size(), 2u);
  for (const auto& a : dl(same)) {
    ASSERT_TRUE(a.is<DlAxiom::SubClassOf>());
    EXPECT_TRUE(ce(same, a.as<DlAxiom::SubClassOf>().sup).is<ClassExpr::Bottom>());
  }
}

TEST(MapComponents, EquivalentNamedIsToldOnly) {
  auto m = map_ok("EquivalentClasses(:A :B)");
  EXPECT_EQ(told(m).size(), 1u);
  EXPECT_TRUE(dl(m).empty());
}

// If p is its own inverse, p(x, y) implies p(y, x), which is symmetry. The told axiom says that
// instead of naming p twice.
TEST(MapComponents, InverseOfItselfIsSymmetric) {
  auto m = map_ok("InverseObjectProperties(:p :p)");
  auto ax = told(m);
  ASSERT_EQ(ax.size(), 1u);
  EXPECT_TRUE(ax[0].is<CoreAxiom::SymmetricObjectProperty>());
}

TEST(MapComponents, InverseOperandsKeepTheirMeaning) {
  // InverseObjectProperties(inverse p, q) says q is p.
  auto m = map_ok("InverseObjectProperties(ObjectInverseOf(:p) :q)");
  auto ax = told(m);
  ASSERT_EQ(ax.size(), 1u);
  EXPECT_TRUE(ax[0].is<CoreAxiom::EquivalentObjectProperties>());
  // With both operands inverted the two inversions cancel out: the inverse of p being the inverse
  // of q's inverse is the same as p and q being inverses of each other.
  auto both = map_ok("InverseObjectProperties(ObjectInverseOf(:p) ObjectInverseOf(:q))");
  ASSERT_EQ(told(both).size(), 1u);
  EXPECT_TRUE(told(both)[0].is<CoreAxiom::InverseObjectProperties>());
}

// The inverse of p runs from p's objects to its subjects, so its domain is the range of p and its
// range is the domain of p. The stored axioms name the plain property and change type instead.
TEST(MapInverse, DomainAndRangeOfInverseSwap) {
  auto m = map_ok("ObjectPropertyDomain(ObjectInverseOf(:p) :C)\nObjectPropertyRange(ObjectInverseOf(:q) :D)");
  ASSERT_EQ(dl(m).size(), 2u);
  ASSERT_TRUE(dl(m)[0].is<DlAxiom::ObjectPropertyRange>());
  EXPECT_EQ(dl(m)[0].as<DlAxiom::ObjectPropertyRange>().property, id_of(m, "urn:t#p"));
  ASSERT_TRUE(dl(m)[1].is<DlAxiom::ObjectPropertyDomain>());
  EXPECT_EQ(dl(m)[1].as<DlAxiom::ObjectPropertyDomain>().property, id_of(m, "urn:t#q"));
  EXPECT_TRUE(m.meta.observed_constructs.contains(OwlConstruct::InverseObjectProperties));
  EXPECT_TRUE(told(m).empty());
}

// Saying that inverse p does not hold from a to b is saying that p does not hold from b to a.
// Subject and object trade places and the plain property is stored.
TEST(MapInverse, NegativeAssertionOfInverseSwapsIndividuals) {
  auto m = map_ok("NegativeObjectPropertyAssertion(ObjectInverseOf(:p) :a :b)");
  ASSERT_EQ(dl(m).size(), 1u);
  auto n = dl(m)[0].as<DlAxiom::NegativeObjectPropertyAssertion>();
  EXPECT_EQ(n.subject, id_of(m, "urn:t#b"));
  EXPECT_EQ(n.property, id_of(m, "urn:t#p"));
  EXPECT_EQ(n.object, id_of(m, "urn:t#a"));
  EXPECT_TRUE(m.meta.observed_constructs.contains(OwlConstruct::DataPropertyAssertion));
}

// A mixed list keeps its inverse; an all-inverse one says the same of the
// named properties.
TEST(MapInverse, DisjointPropertiesKeepAMixedInverse) {
  const auto p = [](const auto& m) { return id_of(m, "urn:t#p"); };
  const auto q = [](const auto& m) { return id_of(m, "urn:t#q"); };
  auto mixed = map_ok("DisjointObjectProperties(ObjectInverseOf(:p) :q)");
  ASSERT_EQ(dl(mixed).size(), 1u);
  EXPECT_EQ(mixed.meta.skipped_axiom_count, 0u);
  EXPECT_EQ(dl(mixed)[0].as<DlAxiom::DisjointObjectProperties>().members,
            (std::vector<PropExpr>{PropExpr::inverse(p(mixed)), PropExpr::atomic(q(mixed))}));
  EXPECT_TRUE(mixed.meta.observed_constructs.contains(OwlConstruct::InverseObjectProperties));
  // When each operand is inverted, all the pairs are flipped alike, so p and q are disjoint
  // exactly when their inverses are. With a mix this does not work, since only one side would be
  // flipped.
  auto all = map_ok("DisjointObjectProperties(ObjectInverseOf(:p) ObjectInverseOf(:q))");
  ASSERT_EQ(dl(all).size(), 1u);
  EXPECT_EQ(all.meta.skipped_axiom_count, 0u);
  EXPECT_EQ(dl(all)[0].as<DlAxiom::DisjointObjectProperties>().members,
            (std::vector<PropExpr>{PropExpr::atomic(p(all)), PropExpr::atomic(q(all))}));
}

// The inverse cannot be dropped by swapping anything in a key, so it stays in the operand as
// PropExpr::inverse. Object and data properties are kept in separate lists.
TEST(MapInverse, KeyOverAnInverse) {
  auto m = map_ok("HasKey(:C (ObjectInverseOf(:p) :q) (:d))");
  ASSERT_EQ(dl(m).size(), 1u);
  const auto& key = dl(m)[0].as<DlAxiom::HasKey>();
  EXPECT_EQ(key.object_properties,
            (std::vector<PropExpr>{PropExpr::inverse(id_of(m, "urn:t#p")), PropExpr::atomic(id_of(m, "urn:t#q"))}));
  EXPECT_EQ(key.data_properties, std::vector<kc::EntityId>{id_of(m, "urn:t#d")});
  EXPECT_TRUE(m.meta.observed_constructs.contains(OwlConstruct::InverseObjectProperties));
}

// Tautologies are valid OWL: dropped as harmless, never skipped.
TEST(MapIndividuals, SameIndividualDegenerate) {
  for (auto options : {strict(), lenient()}) {
    auto m = map_ok("SameIndividual(:a :a)", options);
    EXPECT_EQ(m.meta.skipped_axiom_count, 0u);
    EXPECT_TRUE(m.meta.warnings.empty());
    EXPECT_TRUE(told(m).empty());
  }
}

// Repeated operands collapse, and one remaining operand says nothing. The third body shows that
// this goes by structure: two existentials written out separately but alike count as one. Neither
// store gets an axiom, and the skip count stays at zero because no meaning was lost.
TEST(MapComponents, EquivalenceOfOneOperandIsHarmless) {
  for (const char* body : {"EquivalentClasses(:A :A)", "EquivalentClasses(:A :A :A)",
                           "EquivalentClasses(ObjectSomeValuesFrom(:r :A) ObjectSomeValuesFrom(:r :A))",
                           "EquivalentObjectProperties(:r :r)"}) {
    auto m = map_ok(body, strict());
    EXPECT_EQ(m.meta.skipped_axiom_count, 0u) << body;
    EXPECT_TRUE(told(m).empty()) << body;
    EXPECT_TRUE(dl(m).empty()) << body;
  }
}

// DisjointUnion(C D1 D2): C equivalent to the union, the parts disjoint.
TEST(MapComponents, DisjointUnionMapsToItsMeaning) {
  auto m = map_ok("DisjointUnion(:A :B :C)", strict());
  EXPECT_EQ(m.meta.skipped_axiom_count, 0u);
  // The order is fixed: the equivalence comes first, then the disjointness of the parts. The
  // equivalence lists the named class before the union.
  ASSERT_EQ(dl(m).size(), 2u);
  ASSERT_TRUE(dl(m)[0].is<DlAxiom::EquivalentClasses>());
  const auto& store = m.ontology.dl_store();
  const auto& eq = dl(m)[0].as<DlAxiom::EquivalentClasses>().members;
  ASSERT_EQ(eq.size(), 2u);
  EXPECT_TRUE(store.expressions[eq[0]].is<kc::ClassExpr::Atomic>());
  ASSERT_TRUE(store.expressions[eq[1]].is<kc::ClassExpr::Or>());
  EXPECT_EQ(store.expressions[eq[1]].as<kc::ClassExpr::Or>().operands.size(), 2u);
  ASSERT_TRUE(dl(m)[1].is<DlAxiom::DisjointClasses>());
  EXPECT_EQ(dl(m)[1].as<DlAxiom::DisjointClasses>().members.size(), 2u);
  // A part named twice is disjoint with itself: empty.
  auto twice = map_ok("DisjointUnion(:A :B :B)", strict());
  std::size_t empty = 0;
  // SubClassOf axioms appear here only through the repeated part, so counting them finds the
  // emptiness axioms. Two are expected, as for DisjointClasses(:A :A).
  for (const auto& a : dl(twice)) empty += a.is<DlAxiom::SubClassOf>() ? 1 : 0;
  EXPECT_EQ(empty, 2u);
}

// An individual different from itself is a contradiction and must not vanish. Strict mode stores
// the axiom in the DL store; lenient mode leaves a warning and sets abox_inconsistent. The second
// body has a valid pair as well, and the repeat of a still decides the outcome.
TEST(MapIndividuals, DifferentIndividualsWithRepeatKeepsContradiction) {
  for (const char* body : {"DifferentIndividuals(:a :a)", "DifferentIndividuals(:a :b :a)"}) {
    auto s = map_ok(body, strict());
    ASSERT_EQ(dl(s).size(), 1u) << body;
    EXPECT_TRUE(dl(s)[0].is<DlAxiom::DifferentIndividuals>());
    EXPECT_TRUE(told(s).empty()) << body;
    auto l = map_ok(body, lenient());
    EXPECT_TRUE(l.meta.abox_inconsistent) << body;
    EXPECT_TRUE(has_warning(l, "degenerate DifferentIndividuals ignored in lenient parse"));
    EXPECT_EQ(l.meta.skipped_axiom_count, 0u);
  }
}

// With one operand nothing is repeated, so the inconsistency flag must stay off even though
// lenient mode gives the same degenerate warning as for a repeat. Strict mode drops the axiom
// silently.
TEST(MapIndividuals, SingleDifferentIndividualIsNoContradiction) {
  // The functional reader refuses a single operand; other readers may not.
  kavrendil::owl::Ontology parsed;
  // The ontology is built by hand, so map_ontology is called directly instead of through map_text.
  auto a = parsed.name(kavrendil::owl::NodeKind::NamedIndividual, "urn:t#a");
  parsed.add_component(kavrendil::owl::ComponentKind::DifferentIndividuals, {a});
  auto l = kp::map_ontology(parsed, lenient());
  ASSERT_TRUE(l.has_value());
  EXPECT_FALSE(l->meta.abox_inconsistent);
  EXPECT_EQ(l->meta.warnings, std::vector<std::string>{"degenerate DifferentIndividuals ignored in lenient parse"});
  auto s = kp::map_ontology(parsed, strict());
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->meta.abox_inconsistent);
  EXPECT_TRUE(s->meta.warnings.empty());
  EXPECT_TRUE(s->ontology.dl_store().axioms.empty());
}

TEST(MapIndividuals, AnonymousIndividualSharedAcrossComponents) {
  auto m = map_ok("ClassAssertion(:C _:x)\nObjectPropertyAssertion(:p _:x :b)");
  auto ax = told(m);
  ASSERT_EQ(ax.size(), 2u);
  // Equal ids show that the label _:x in both axioms reached one entity. Two entities would lose
  // the link between the class assertion and the property assertion.
  EXPECT_EQ(ax[0].as<CoreAxiom::ClassAssertion>().individual, ax[1].as<CoreAxiom::ObjectPropertyAssertion>().subject);
  // Named class assertions also go to the DL store.
  EXPECT_EQ(dl(m).size(), 1u);
}

// One entity per name however it is reached: "%23" and "#" spellings of one
// IRI, a datatype named in the document and reached again by a literal's
// implied type, an anonymous name, in either order.
TEST(MapDeclarations, OneEntityPerNameWhateverTheRoad) {
  for (const char* body : {
           "SubClassOf(<urn:t%23A> <urn:t#B>)\nSubClassOf(:A :C)\nClassAssertion(:A _:x)",
           "SubClassOf(:A :C)\nSubClassOf(<urn:t%23A> <urn:t#B>)\nClassAssertion(<urn:t%23A> _:x)",
           "ClassAssertion(:A _:x)\nSubClassOf(:A :C)\nSubClassOf(<urn:t%23A> <urn:t#B>)",
       }) {
    auto m = map_ok(body);
    EXPECT_EQ(m.ontology.entity_count(), 4u) << body;  // A, B, C and the anonymous individual
    // The three axioms differ from one another, so this count would be 3 even if the two spellings
    // of A gave two entities. The entity count above is what would show that, with 5 instead of 4.
    EXPECT_EQ(told(m).size(), 3u) << body;
  }
  for (const char* body : {
           "SubClassOf(:A DataSomeValuesFrom(:d xsd:string))\nSubClassOf(:B DataHasValue(:d \"v\"))",
           "SubClassOf(:B DataHasValue(:d \"v\"))\nSubClassOf(:A DataSomeValuesFrom(:d xsd:string))",
       }) {
    auto m = map_ok(body);
    // A, B, d and xsd:string once.
    EXPECT_EQ(m.ontology.entity_count(), 4u) << body;
    EXPECT_EQ(kind_of(m, "http://www.w3.org/2001/XMLSchema#string"), EntityKind::Datatype) << body;
  }
}

// Ids follow the byte order of the IRIs, not the order of declaration: urn:a is declared second
// and still gets 0.
TEST(MapDeclarations, ByteOrderIds) {
  auto m = map_ok("Declaration(Class(<urn:b>))\nDeclaration(NamedIndividual(<urn:a>))");
  EXPECT_EQ(id_of(m, "urn:a"), 0u);
  EXPECT_EQ(id_of(m, "urn:b"), 1u);
}

// Class and individual have a combined kind, so both uses survive even though the warning speaks
// of the last declaration. The warning names the kinds in the order they were declared.
TEST(MapDeclarations, ClassAndIndividualPun) {
  auto m = map_ok("Declaration(NamedIndividual(:x))\nDeclaration(Class(:x))");
  EXPECT_EQ(kind_of(m, "urn:t#x"), EntityKind::ClassIndividual);
  ASSERT_EQ(m.meta.warnings.size(), 1u);
  EXPECT_EQ(m.meta.warnings[0],
            "entity kind mismatch on declaration for urn:t#x: Individual then Class; using last declaration");
}

// No kind covers both a class and a data property. Lenient mode gives two warnings, one for the
// whole set and one for the change from Class to DataProperty, and keeps the last kind. Strict
// mode fails the whole mapping.
TEST(MapDeclarations, IncompatibleKinds) {
  const std::string body = "Declaration(Class(:x))\nDeclaration(DataProperty(:x))";
  auto l = map_ok(body, lenient());
  EXPECT_TRUE(has_warning(l, "incompatible declaration kinds for urn:t#x: {Class, DataProperty}; using last declaration"));
  EXPECT_TRUE(has_warning(l, "entity kind mismatch on declaration for urn:t#x: Class then DataProperty; using last declaration"));
  EXPECT_EQ(kind_of(l, "urn:t#x"), EntityKind::DataProperty);
  // Uses map_text because map_ok would count the expected error as a test failure.
  auto s = map_text(body, strict());
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().display(), "parse error: incompatible declaration kinds for urn:t#x: {Class, DataProperty}");
}

TEST(MapDeclarations, ThreeCompatibleDeclarations) {
  // The annotation keeps the third declaration a component of its own.
  auto s = map_ok(
      "Declaration(Class(:x))\nDeclaration(ObjectProperty(:x))\n"
      "Declaration(Annotation(rdfs:comment \"again\") Class(:x))");
  // One warning for each change of kind: Class to ObjectProperty, then ObjectProperty back to
  // Class. The last declaration wins, and strict mode accepts the mix because the kinds are
  // compatible.
  EXPECT_EQ(s.meta.warnings.size(), 2u);
  EXPECT_EQ(kind_of(s, "urn:t#x"), EntityKind::Class);
}

// The limit is applied in id order, so with room for one entity urn:a is kept although urn:b is
// declared first. The refused declaration adds one to the skipped count.
TEST(MapLimits, EntityLimit) {
  auto options = strict();
  options.max_entities = 1;
  auto m = map_ok("Declaration(Class(<urn:b>))\nDeclaration(Class(<urn:a>))", options);
  EXPECT_EQ(m.ontology.entity_count(), 1u);
  EXPECT_EQ(id_of(m, "urn:a"), 0u);
  EXPECT_TRUE(has_warning(m, "failed to register entity urn:b: parse error: entity limit 1 exceeded"));
  EXPECT_EQ(m.meta.skipped_axiom_count, 1u);
}

// A and B fill the limit of 2 exactly. The subclass axioms only name them again, and looking up a
// known IRI must not count as a new entity.
TEST(MapLimits, EntityLimitIgnoresKnownIris) {
  auto options = strict();
  options.max_entities = 2;
  auto m = map_ok("Declaration(Class(:A))\nDeclaration(Class(:B))\nSubClassOf(:A :B)\nSubClassOf(:B :A)", options);
  EXPECT_TRUE(m.meta.warnings.empty());
  EXPECT_EQ(m.meta.skipped_axiom_count, 0u);
  EXPECT_EQ(told(m).size(), 2u);
}

// Told and DL axioms share one limit. The first axiom uses it up, the second is refused as a told
// axiom, and the third is refused as a DL axiom even though the DL store holds nothing yet. Each
// store has its own warning text.
TEST(MapLimits, AxiomLimit) {
  auto options = lenient();
  options.max_axioms = 1;
  auto m = map_ok("SubClassOf(:A :B)\nSubClassOf(:B :C)\nSubClassOf(ObjectSomeValuesFrom(:r :A) :B)", options);
  EXPECT_EQ(told(m).size(), 1u);
  EXPECT_EQ(m.meta.skipped_axiom_count, 2u);
  EXPECT_TRUE(has_warning(m, "axiom limit 1 reached; skipping further axioms"));
  EXPECT_TRUE(has_warning(m, "axiom limit 1 reached; skipping further DL axioms"));
  // Each logical axiom is either mapped or skipped, here 3 = 1 + 2.
  EXPECT_EQ(m.meta.logical_axiom_count, m.meta.mapped_axiom_count + m.meta.skipped_axiom_count);
}

// With a limit of 0 each of the 10005 axioms is skipped. The warning list stops at 10000 to bound
// its size, but the counters must go on so that the totals stay true.
TEST(MapLimits, WarningsAreCappedWhileCountsGoOn) {
  auto options = lenient();
  options.max_axioms = 0;
  std::string body;
  for (int i = 0; i < 10005; ++i) body += "SubClassOf(:A" + std::to_string(i) + " :B)\n";
  auto m = map_ok(body, options);
  EXPECT_EQ(m.meta.warnings.size(), 10000u);
  EXPECT_EQ(m.meta.skipped_axiom_count, 10005u);
  EXPECT_EQ(m.meta.logical_axiom_count, 10005u);
}

// The annotation keeps the two axioms apart as components, but they say the same thing. The told
// store holds the statement once, and the mapped count follows the store rather than the text.
TEST(MapLimits, DuplicateToldAxiomCountsOnce) {
  auto m = map_ok("SubClassOf(:A :B)\nSubClassOf(Annotation(rdfs:comment \"x\") :A :B)");
  EXPECT_EQ(told(m).size(), 1u);
  EXPECT_EQ(m.meta.mapped_axiom_count, 1u);
}

// Counting successors in owl:Thing is the same as counting all successors, so that filler is
// stored as absent. Both spellings then give one form, while a named filler such as :C is kept.
TEST(MapExpressions, CardinalityThingFillerDropped) {
  auto m = map_ok("SubClassOf(:A ObjectMinCardinality(2 :p owl:Thing))\nSubClassOf(:A ObjectMinCardinality(2 :p :C))");
  ASSERT_EQ(dl(m).size(), 2u);
  auto first = ce(m, dl(m)[0].as<DlAxiom::SubClassOf>().sup).as<ClassExpr::MinCardinality>();
  EXPECT_FALSE(first.filler.has_value());
  auto second = ce(m, dl(m)[1].as<DlAxiom::SubClassOf>().sup).as<ClassExpr::MinCardinality>();
  EXPECT_TRUE(second.filler.has_value());
}

// The complement is stored as written, as Not over Bottom; it is not folded into the equivalent
// Top.
TEST(MapExpressions, ComplementOfNothing) {
  auto m = map_ok("SubClassOf(:A ObjectComplementOf(owl:Nothing))");
  auto n = ce(m, dl(m)[0].as<DlAxiom::SubClassOf>().sup).as<ClassExpr::Not>();
  EXPECT_TRUE(ce(m, n.operand).is<ClassExpr::Bottom>());
}

// A loop on the inverse of a property is a loop on the property.
TEST(MapExpressions, HasSelfOfInverseIsHasSelf) {
  auto m = map_ok("SubClassOf(:A ObjectHasSelf(ObjectInverseOf(:p)))", lenient());
  ASSERT_EQ(dl(m).size(), 1u);
  EXPECT_EQ(ce(m, dl(m)[0].as<DlAxiom::SubClassOf>().sup).as<ClassExpr::HasSelf>().property, id_of(m, "urn:t#p"));
  EXPECT_EQ(m.meta.skipped_axiom_count, 0u);
  // The property is only mentioned inside an inverse, and that is enough to register it as an
  // object property.
  EXPECT_EQ(kind_of(m, "urn:t#p"), EntityKind::ObjectProperty);
}

TEST(MapExpressions, DataRanges) {
  auto m = map_ok(
      "DataPropertyRange(:d DatatypeRestriction(xsd:integer xsd:minInclusive \"0\"^^xsd:integer "
      "xsd:maxInclusive \"9\"^^xsd:integer))\n"
      "DataPropertyRange(:e DataOneOf(\"a\" \"b\"))\n"
      "DataPropertyAssertion(:d :i \"chat\"@fr)");
  ASSERT_EQ(dl(m).size(), 3u);
  // Assertions map in the second pass, ranges in the third.
  auto lit = de(m, dl(m)[0].as<DlAxiom::DataPropertyAssertion>().value).as<DataExpr::Literal>();
  // A language tag has no field of its own: it is joined to the text with "@", and the datatype
  // becomes rdf:langString.
  EXPECT_EQ(lit.lexical, "chat@fr");
  EXPECT_EQ(lit.datatype, id_of(m, "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString"));
  // Each facet wraps the range before it, so the last one written is outermost: maxInclusive 9,
  // then minInclusive 0, then the plain datatype at the core.
  auto top = de(m, dl(m)[1].as<DlAxiom::DataPropertyRange>().range).as<DataExpr::Facet>();
  EXPECT_EQ(top.facet_iri, "http://www.w3.org/2001/XMLSchema#maxInclusive");
  EXPECT_EQ(top.value, "9");
  auto base = de(m, top.base).as<DataExpr::Facet>();
  EXPECT_EQ(base.value, "0");
  EXPECT_TRUE(de(m, base.base).is<DataExpr::Datatype>());
  auto one_of = de(m, dl(m)[2].as<DlAxiom::DataPropertyRange>().range);
  // An enumeration of literals is stored as a union with one operand per literal.
  ASSERT_TRUE(one_of.is<DataExpr::Or>());
  EXPECT_EQ(one_of.as<DataExpr::Or>().operands.size(), 2u);
}

// x is declared a data property and cannot also serve as a class, so the axiom that uses it as one
// is skipped. Only the start of the warning is compared, which leaves the wording of the reason
// free.
TEST(MapExpressions, UnregistrableClassLeavesWarning) {
  auto m = map_ok("Declaration(DataProperty(:x))\nSubClassOf(:A ObjectComplementOf(:x))", lenient());
  EXPECT_EQ(m.meta.skipped_axiom_count, 1u);
  bool found = std::any_of(m.meta.warnings.begin(), m.meta.warnings.end(),
                           [](const std::string& w) { return w.starts_with("failed to register class urn:t#x: "); });
  EXPECT_TRUE(found);
}

TEST(MapExpressions, PropertyOfWrongKindIsNotUsed) {
  // p is a data property: it must not stand as the object property of a DL axiom.
  auto m = map_ok(
      "Declaration(DataProperty(:p))\nSubClassOf(:A ObjectSomeValuesFrom(:p :B))\n"
      "ObjectPropertyRange(:p ObjectUnionOf(:B :C))\nDeclaration(ObjectProperty(:d))\n"
      "SubClassOf(:A DataSomeValuesFrom(:d xsd:string))",
      lenient());
  EXPECT_TRUE(dl(m).empty());
  EXPECT_TRUE(told(m).empty());
  // The three skips are the existential over p, the range of p, and the data restriction over d,
  // which is declared an object property. A skipped axiom must leave no part behind in either
  // store.
  EXPECT_EQ(m.meta.skipped_axiom_count, 3u);
  EXPECT_TRUE(has_warning(m, "axiom skipped due to entity registration failure during mapping"));
}

TEST(MapOther, SkipsAndAnnotations) {
  auto m = map_ok(
      "DisjointUnion(:A :B :C)\nAnnotationAssertion(rdfs:label :A \"a\")\n"
      "Declaration(Class(:T))\nDataPropertyAssertion(:d :i \"x\"^^:T)",
      lenient());
  // The disjoint union is mapped, so it must not warn. The single skip is the data assertion,
  // whose literal gives :T, declared as a class, as its datatype. The annotation is observed but
  // not counted as skipped.
  EXPECT_FALSE(has_warning(m, "DisjointUnion not mapped in v0.2"));
  EXPECT_TRUE(has_warning(m, "ABox assertion not mapped in v0.2"));
  EXPECT_EQ(m.meta.skipped_axiom_count, 1u);
  EXPECT_TRUE(m.meta.observed_constructs.contains(OwlConstruct::Annotation));
}

// Variables are named by the local part of their IRI, so urn:swrl#x becomes x and urn:v/y becomes
// y. The second rule has a built-in atom and is dropped whole, with a warning, instead of being
// kept without that condition, which would make it say more than the source.
TEST(MapRules, VariablesLiteralsAndBuiltins) {
  auto m = map_ok(
      "DLSafeRule(Body(ClassAtom(:A Variable(<urn:swrl#x>)) "
      "DataPropertyAtom(:d Variable(<urn:v/y>) \"chat\"@fr)) "
      "Head(ClassAtom(:B Variable(<urn:v/y>))))\n"
      "DLSafeRule(Body(BuiltInAtom(<http://www.w3.org/2003/11/swrlb#equal> Variable(<urn:swrl#x>) \"1\")) "
      "Head(ClassAtom(:B Variable(<urn:swrl#x>))))",
      lenient());
  const auto& rules = m.ontology.swrl_rules();
  ASSERT_EQ(rules.size(), 1u);
  const auto& body = rules[0].body;
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[0].as<kc::SwrlAtom::Class>().arg.as<kc::SwrlIArg::Variable>().name, "x");
  auto lit = body[1].as<kc::SwrlAtom::DataProperty>().value.as<kc::SwrlDArg::Literal>();
  EXPECT_EQ(lit.lexical, "chat@fr");
  EXPECT_EQ(lit.datatype, id_of(m, "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString"));
  EXPECT_EQ(rules[0].head[0].as<kc::SwrlAtom::Class>().arg.as<kc::SwrlIArg::Variable>().name, "y");
  EXPECT_TRUE(has_warning(m, "SWRL rule not mapped in v0.2"));
  // The mapped rule is present twice, in the rule list and as a DL axiom. The dropped rule appears
  // in neither.
  ASSERT_EQ(dl(m).size(), 1u);
  EXPECT_TRUE(dl(m)[0].is<DlAxiom::SwrlRule>());
}

// The local name is what follows the "#" or the last "/". An IRI with neither comes back whole,
// and one that ends in "#" gives an empty string.
TEST(MapHelpers, LocalNames) {
  EXPECT_EQ(kp::iri_local_name("urn:swrl#x"), "x");
  EXPECT_EQ(kp::iri_local_name("http://a/b/y"), "y");
  EXPECT_EQ(kp::iri_local_name("urn:z"), "urn:z");
  EXPECT_EQ(kp::iri_local_name("urn:z#"), "");
}

// Compatibility is judged on the whole set, not pair by pair. An individual may also be a class or
// an object property, but all three kinds together are refused.
TEST(MapHelpers, KindCompatibility) {
  EXPECT_TRUE(kp::kinds_compatible({EntityKind::Class, EntityKind::Individual}));
  EXPECT_TRUE(kp::kinds_compatible({EntityKind::ObjectProperty, EntityKind::Individual}));
  EXPECT_FALSE(kp::kinds_compatible({EntityKind::Class, EntityKind::Individual, EntityKind::ObjectProperty}));
  EXPECT_FALSE(kp::kinds_compatible({EntityKind::Class, EntityKind::DataProperty}));
  // The text lists kinds in a fixed order rather than the order given, so messages do not depend
  // on which declaration came first.
  EXPECT_EQ(kp::kind_set_text({EntityKind::DataProperty, EntityKind::Class}), "{Class, DataProperty}");
}

// The body mixes conflicting declarations, split axioms and an anonymous individual. Axioms are
// compared by their ids, so the test also requires both runs to number entities and expressions
// alike.
TEST(MapDeterminism, SameInputSameResult) {
  const std::string body =
      "Declaration(Class(:x))\nDeclaration(DataProperty(:x))\nDeclaration(ObjectProperty(:x))\n"
      "SubClassOf(:A ObjectIntersectionOf(:B :C))\nDisjointUnion(:A :B :C)\nClassAssertion(:A _:n)";
  auto a = map_ok(body, lenient());
  auto b = map_ok(body, lenient());
  EXPECT_EQ(a.meta, b.meta);
  EXPECT_EQ(told(a), told(b));
  EXPECT_EQ(dl(a), dl(b));
  EXPECT_EQ(a.ontology.entity_registry().records, b.ontology.entity_registry().records);
}

}  // namespace

namespace {

// A takes the only slot and B is refused. Disjointness of named classes feeds both stores, yet the
// refusal of B must be reported a single time and no DL axiom with a missing operand may be
// stored.
TEST(MapLimits, FailedRegistrationIsReportedOnce) {
  auto options = lenient();
  options.max_entities = 1;
  auto m = map_ok("DisjointClasses(:A :B)", options);
  auto count = std::count(m.meta.warnings.begin(), m.meta.warnings.end(),
                          "failed to register class urn:t#B: parse error: entity limit 1 exceeded");
  EXPECT_EQ(count, 1) << ::testing::PrintToString(m.meta.warnings);
  EXPECT_TRUE(dl(m).empty());
}

}  // namespace
