/*
 * Merges one mapped ontology into another and checks the target afterwards. Both sides are built
 * from functional-syntax text by the normal parse and map steps, then merge_supplement_axioms
 * changes the main ontology in place and reports into a ParseMeta. Entities are matched by IRI,
 * since each ontology numbers its own, and axioms are then carried over in terms of the target's
 * entities. The checks cover new and clashing kinds, axioms the target already holds, and the
 * shape and order of transferred DL axioms.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/entity.hpp"
#include "parser/load.hpp"
#include "parser/map.hpp"
#include "parser/merge.hpp"
#include "parser/read.hpp"

namespace kp = kavrendil::parser;
namespace kc = kavrendil::core;

namespace {

constexpr const char* kHead =
    "Prefix(:=<http://ex.org/m#>)\nPrefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
    "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\n";

// Parsing and mapping use the same options. The flag sets only how this document is loaded; the
// strictness of the merge is a separate argument of merge_supplement_axioms.
kp::MappedOntology ofn(const std::string& body, bool strict = true) {
  kp::LoadOptions options = strict ? kp::strict_options() : kp::lenient_options();
  std::string text = std::string(kHead) + "Ontology(<http://ex.org/m>\n" + body + "\n)";
  auto parsed = kp::parse_document_text(text, kp::InputFormat::Functional, options);
  EXPECT_TRUE(parsed.has_value()) << parsed.error().display();
  auto mapped = kp::map_ontology(parsed->ontology, options);
  EXPECT_TRUE(mapped.has_value()) << mapped.error().display();
  return std::move(*mapped);
}

kc::EntityKind kind_of(const kc::CoreOntology& o, const std::string& iri) {
  auto id = kc::find_entity(o, iri);
  EXPECT_TRUE(id.has_value()) << iri;
  return kc::entity_at(o, *id)->kind;
}

// A is known to the target and is matched by its IRI, while B is new and is registered with the
// kind it has in the source. The target starts without axioms, so a count of 1 is the transferred
// SubClassOf.
TEST(MergeTest, NewEntitiesAreDeclaredWithTheSourceKind) {
  auto main = ofn("Declaration(Class(:A))");
  auto source = ofn("Declaration(Class(:B))\nSubClassOf(:B :A)");
  // A fresh ParseMeta receives the merge's own warnings and counts, kept apart from those of
  // loading either document.
  kc::ParseMeta meta;
  ASSERT_TRUE(kp::merge_supplement_axioms(main.ontology, source.ontology, meta, true).has_value());
  EXPECT_EQ(kind_of(main.ontology, "http://ex.org/m#B"), kc::EntityKind::Class);
  EXPECT_EQ(kp::live_told_axiom_count(main.ontology), 1u);
  EXPECT_TRUE(meta.warnings.empty());
}

// A class in the main ontology that the source uses as an individual is
// widened to the punned kind, so the source's assertion is kept, not refused.
TEST(MergeTest, CompatibleKindsAreWidenedByPunning) {
  for (bool strict : {true, false}) {
    auto main = ofn("Declaration(Class(:A))\nDeclaration(Class(:C))");
    auto source = ofn("Declaration(NamedIndividual(:A))\nDeclaration(Class(:C))\nClassAssertion(:C :A)");
    kc::ParseMeta meta;
    auto merged = kp::merge_supplement_axioms(main.ontology, source.ontology, meta, strict);
    // The message is evaluated only when the assertion fails, so error() is not read from a
    // successful result.
    ASSERT_TRUE(merged.has_value()) << merged.error().display();
    EXPECT_EQ(kind_of(main.ontology, "http://ex.org/m#A"), kc::EntityKind::ClassIndividual);
    EXPECT_EQ(kp::live_told_axiom_count(main.ontology), 1u);
    EXPECT_EQ(meta.skipped_axiom_count, 0u);
    EXPECT_TRUE(meta.warnings.empty());
  }
}

// p is a data property in the target and an object property in the source, and no kind covers
// both. Strict mode fails with an error. Lenient mode keeps the target's kind and drops the source
// axioms that cannot be carried over.
TEST(MergeTest, KindConflictFailsStrictAndSkipsLenient) {
  const std::string main_body = "Declaration(DataProperty(:p))\nDeclaration(Class(:A))";
  const std::string source_body =
      "Declaration(ObjectProperty(:p))\nDeclaration(Class(:A))\nDeclaration(Class(:B))\n"
      "ObjectPropertyDomain(:p :A)\nSubClassOf(:B :A)\nSubClassOf(:B ObjectAllValuesFrom(:p :A))";
  {
    auto main = ofn(main_body);
    auto source = ofn(source_body);
    kc::ParseMeta meta;
    auto merged = kp::merge_supplement_axioms(main.ontology, source.ontology, meta, true);
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error().display(),
              "parse error: import entity kind conflict for http://ex.org/m#p: DataProperty vs ObjectProperty");
  }
  auto main = ofn(main_body);
  auto source = ofn(source_body);
  const std::size_t source_dl = source.ontology.dl_store().axioms.size();
  // Without at least one DL axiom in the source, the checks on skipped DL axioms below would prove
  // nothing.
  ASSERT_GT(source_dl, 0u);
  kc::ParseMeta meta;
  ASSERT_TRUE(kp::merge_supplement_axioms(main.ontology, source.ontology, meta, false).has_value());
  EXPECT_EQ(kind_of(main.ontology, "http://ex.org/m#p"), kc::EntityKind::DataProperty);
  // The domain axiom names p and is skipped; SubClassOf(B A) is kept.
  EXPECT_EQ(kp::live_told_axiom_count(main.ontology), 1u);
  EXPECT_EQ(main.ontology.dl_store().axioms.size(), 0u);
  // All the source's DL axioms count as skipped, plus the one told domain axiom that names p.
  EXPECT_EQ(meta.skipped_axiom_count, source_dl + 1);
  // The order of the warnings shows the order of work: kinds are compared first, then the DL
  // axioms are dealt with under a single warning, then the told axioms one by one.
  ASSERT_EQ(meta.warnings.size(), 3u);
  EXPECT_EQ(meta.warnings[0], "import entity kind conflict for http://ex.org/m#p: DataProperty vs ObjectProperty");
  EXPECT_EQ(meta.warnings[1], "skipping DL supplement axioms due to entity kind conflicts");
  EXPECT_EQ(meta.warnings[2], "skipping supplement axiom due to entity kind conflict");
}

TEST(MergeTest, EqualAxiomsAreAbsorbedNotStoredTwice) {
  const std::string body =
      "Declaration(Class(:A))\nDeclaration(Class(:B))\nDeclaration(ObjectProperty(:p))\nSubClassOf(:A :B)\n"
      "SubClassOf(:A ObjectAllValuesFrom(:p ObjectComplementOf(:B)))";
  auto main = ofn(body);
  auto source = ofn(body);
  // The sizes are taken before the merge because it changes the target in place.
  const auto told = kp::live_told_axiom_count(main.ontology);
  const auto dl = main.ontology.dl_store().axioms.size();
  const auto exprs = main.ontology.dl_store().expressions.size();
  kc::ParseMeta meta;
  ASSERT_TRUE(kp::merge_supplement_axioms(main.ontology, source.ontology, meta, true).has_value());
  EXPECT_EQ(kp::live_told_axiom_count(main.ontology), told);
  EXPECT_EQ(main.ontology.dl_store().axioms.size(), dl);
  // Nested expressions must be found in the target too, not only whole axioms. Otherwise each
  // merge of the same content would add unused copies of the restriction and the complement.
  EXPECT_EQ(main.ontology.dl_store().expressions.size(), exprs);
}

// An empty source must leave no trace in the metadata either, so it is compared with a default
// ParseMeta.
TEST(MergeTest, EmptySourceChangesNothing) {
  auto main = ofn("Declaration(Class(:A))");
  kc::CoreOntology empty = kc::new_core_ontology();
  kc::ParseMeta meta;
  ASSERT_TRUE(kp::merge_supplement_axioms(main.ontology, empty, meta, true).has_value());
  EXPECT_EQ(main.ontology.entity_count(), 1u);
  EXPECT_EQ(meta, kc::ParseMeta{});
}

// ----- DL transfer -----

TEST(DlTransferTest, SharedExpressionsInverseAndCardinalityKeepTheirShape) {
  // Z takes id 0 in the target, which is the id A has in the source. Ids copied over without
  // translation would point to the wrong entities.
  auto main = ofn("Declaration(Class(:Z))");
  auto source = ofn(
      "Declaration(Class(:A))\nDeclaration(Class(:B))\nDeclaration(ObjectProperty(:p))\n"
      "SubClassOf(:A ObjectSomeValuesFrom(ObjectInverseOf(:p) ObjectUnionOf(:A :B)))\n"
      "SubClassOf(:B ObjectAllValuesFrom(:p ObjectUnionOf(:A :B)))\n"
      "SubClassOf(:A ObjectMaxCardinality(3 :p))");
  kc::ParseMeta meta;
  ASSERT_TRUE(kp::merge_supplement_axioms(main.ontology, source.ontology, meta, true).has_value());
  const auto& store = main.ontology.dl_store();
  // Looked up after the merge, in the target, because p is not registered there before and its id
  // in the source may differ.
  const auto p = *kc::find_entity(main.ontology, "http://ex.org/m#p");
  int unions = 0;
  bool inverse_some = false, bare_max = false;
  for (const auto& e : store.expressions) {
    if (e.is<kc::ClassExpr::Or>()) ++unions;
    if (auto s = e.get_if<kc::ClassExpr::Some>()) inverse_some |= s->property == kc::PropExpr::inverse(p);
    if (auto m = e.get_if<kc::ClassExpr::MaxCardinality>()) {
      bare_max |= m->n == 3 && !m->filler && m->property == kc::PropExpr::atomic(p);
    }
  }
  // The union of A and B is used by two source axioms and must arrive as one shared expression.
  EXPECT_EQ(unions, 1);
  EXPECT_TRUE(inverse_some);
  // A cardinality written without a filler must arrive without one, with its number 3 intact.
  EXPECT_TRUE(bare_max);
  // The target had no DL axioms of its own, so the sizes match only if each source axiom was
  // carried over once.
  EXPECT_EQ(store.axioms.size(), source.ontology.dl_store().axioms.size());
}

TEST(DlTransferTest, SourceOrderIsKeptAfterTheTargetAxioms) {
  auto main = ofn("Declaration(Class(:A))\nDeclaration(ObjectProperty(:p))\nSubClassOf(:A ObjectHasSelf(:p))");
  // The axiom the target already holds stands between two new ones, so leaving it out must not
  // disturb the order of the others.
  auto source = ofn(
      "Declaration(Class(:A))\nDeclaration(Class(:B))\nDeclaration(ObjectProperty(:p))\n"
      "DisjointClasses(:A ObjectComplementOf(:B))\nSubClassOf(:A ObjectHasSelf(:p))\n"
      "SubClassOf(:B ObjectComplementOf(:A))");
  const auto before = main.ontology.dl_store().axioms.size();
  kc::ParseMeta meta;
  ASSERT_TRUE(kp::merge_supplement_axioms(main.ontology, source.ontology, meta, true).has_value());
  const auto& axioms = main.ontology.dl_store().axioms;
  ASSERT_EQ(axioms.size(), before + 2);  // the HasSelf axiom is already held
  EXPECT_TRUE(axioms[before].is<kc::DlAxiom::DisjointClasses>());
  EXPECT_TRUE(axioms[before + 1].is<kc::DlAxiom::SubClassOf>());
}

}  // namespace

namespace {

// N-ary operand lists are sets: the same axiom written in another order is
// held already. A different operand set is not.
TEST(DlTransferTest, OperandOrderDoesNotMakeAnotherAxiom) {
  const std::string decl = "Declaration(Class(:A))\nDeclaration(Class(:B))\nDeclaration(ObjectProperty(:p))\n";
  auto main = ofn(decl + "EquivalentClasses(:A ObjectSomeValuesFrom(:p :B))\nDisjointClasses(:A :B ObjectComplementOf(:A))\n"
                         "Declaration(Class(:C))\nEquivalentClasses(:A :B :C)\nDisjointClasses(:A :C)");
  // Each source axiom repeats one of the target's with its operands in another order, except
  // DisjointClasses over B and the complement of A.
  auto source = ofn(decl + "EquivalentClasses(ObjectSomeValuesFrom(:p :B) :A)\n"
                           "DisjointClasses(ObjectComplementOf(:A) :B :A)\nDisjointClasses(:B ObjectComplementOf(:A))\n"
                           "Declaration(Class(:C))\nEquivalentClasses(:C :A :B)\nDisjointClasses(:C :A)");
  const auto before = main.ontology.dl_store().axioms.size();
  const auto told = kp::live_told_axiom_count(main.ontology);
  kc::ParseMeta meta;
  ASSERT_TRUE(kp::merge_supplement_axioms(main.ontology, source.ontology, meta, true).has_value());
  // The one new axiom has two of the three operands of a disjointness already held. It is still
  // stored, because axioms are matched on equal operand sets, not on one set containing the other.
  EXPECT_EQ(main.ontology.dl_store().axioms.size(), before + 1);
  // Told axioms likewise.
  EXPECT_EQ(kp::live_told_axiom_count(main.ontology), told);
}

}  // namespace
