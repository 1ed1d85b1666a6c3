/*
 * Checks the parser's validation rules on small ontologies built by hand, with no input text
 * parsed. Ontologies are filled through declare(), the interning functions and the axiom calls,
 * then handed to check_individual_axioms() or check_blank_property_chains();
 * check_numeric_literal() is also called directly. Axioms live in two places, the core axioms and
 * the DL store, and a chain may run through both.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/ontology.hpp"
#include "parser/validate.hpp"

namespace kp = kavrendil::parser;
namespace kc = kavrendil::core;
using kc::ClassExpr;
using kc::DataExpr;
using kc::DlAxiom;
using kc::EntityKind;

namespace {

kc::EntityId declare(kc::CoreOntology& o, std::string_view iri, EntityKind kind) {
  auto id = kc::declare_entity(o, iri, kind);
  EXPECT_TRUE(id.has_value()) << iri;
  return *id;
}

// Success gives an empty string, so a test that expects a message also fails when the check
// passes. text() lacks the "parse error: " prefix that display() adds.
std::string error_text(const std::expected<void, kp::LoadError>& r) { return r ? "" : r.error().text(); }

TEST(ValidateRefs, DanglingOperandOfAnd) {
  kc::CoreOntology o;
  auto a = declare(o, "urn:a", EntityKind::Class);
  auto& store = kc::dl_store_mut(o);
  auto atom = kc::intern_class_expr(store, ClassExpr::Atomic{a});
  // No expression with id 999 was interned, and interning does not refuse it, so the bad operand
  // comes to light when the check goes down into the And.
  auto conj = kc::intern_class_expr(store, ClassExpr::And{{atom, 999}});
  kc::dl_store_push_axiom(store, DlAxiom::SubClassOf{atom, conj});
  auto r = kp::check_individual_axioms(o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "parse error: dangling DL class expression reference: CeId(999)");
}

TEST(ValidateRefs, DanglingSubOrSuper) {
  kc::CoreOntology o;
  // Both ids are dangling in an empty store; the expected message names 7, so the sub side is
  // reported before the super side.
  kc::dl_store_push_axiom(kc::dl_store_mut(o), DlAxiom::SubClassOf{7, 8});
  EXPECT_EQ(error_text(kp::check_individual_axioms(o)), "dangling DL class expression reference: CeId(7)");
}

TEST(ValidateRefs, SomeFillerIsNotFollowed) {
  kc::CoreOntology o;
  auto a = declare(o, "urn:a", EntityKind::Class);
  auto p = declare(o, "urn:p", EntityKind::ObjectProperty);
  auto& store = kc::dl_store_mut(o);
  auto atom = kc::intern_class_expr(store, ClassExpr::Atomic{a});
  // Id 555 is as dangling as the operand in the And test, yet the check is expected to pass: it
  // does not look up the filler of an object existential.
  auto some = kc::intern_class_expr(store, ClassExpr::Some{kc::PropExpr::atomic(p), 555});
  kc::dl_store_push_axiom(store, DlAxiom::SubClassOf{atom, some});
  EXPECT_TRUE(kp::check_individual_axioms(o).has_value());
}

TEST(ValidateRefs, DanglingDataExpr) {
  kc::CoreOntology o;
  auto a = declare(o, "urn:a", EntityKind::Class);
  auto d = declare(o, "urn:d", EntityKind::DataProperty);
  auto& store = kc::dl_store_mut(o);
  auto atom = kc::intern_class_expr(store, ClassExpr::Atomic{a});
  // Unlike the filler of an object existential, the range of a DataSome is looked up, and reported
  // as a DeId.
  auto some = kc::intern_class_expr(store, ClassExpr::DataSome{d, 42});
  kc::dl_store_push_axiom(store, DlAxiom::SubClassOf{atom, some});
  EXPECT_EQ(error_text(kp::check_individual_axioms(o)), "dangling DL data expression reference: DeId(42)");
}

// A SubClassOf whose super is DataHasValue of a literal with the given form.
kc::CoreOntology with_literal(std::string_view lexical, std::string_view datatype) {
  kc::CoreOntology o;
  auto a = declare(o, "urn:a", EntityKind::Class);
  auto d = declare(o, "urn:d", EntityKind::DataProperty);
  auto dt = declare(o, datatype, EntityKind::Datatype);
  auto& store = kc::dl_store_mut(o);
  auto lit = kc::intern_data_expr(store, DataExpr::Literal{std::string(lexical), dt});
  auto atom = kc::intern_class_expr(store, ClassExpr::Atomic{a});
  auto has = kc::intern_class_expr(store, ClassExpr::DataHasValue{d, lit});
  kc::dl_store_push_axiom(store, DlAxiom::SubClassOf{atom, has});
  return o;
}

TEST(ValidateLiterals, IntegerInDataHasValue) {
  const std::string xsd = "http://www.w3.org/2001/XMLSchema#";
  EXPECT_EQ(error_text(kp::check_individual_axioms(with_literal("12a", xsd + "integer"))),
            "invalid xsd:integer literal \"12a\"");
  // A leading sign and leading zeros belong to the integer form, so +12 and -0012 pass while 12a
  // does not.
  EXPECT_TRUE(kp::check_individual_axioms(with_literal("+12", xsd + "integer")).has_value());
  EXPECT_TRUE(kp::check_individual_axioms(with_literal("-0012", xsd + "integer")).has_value());
}

struct LiteralCase {
  const char* type;
  const char* lexical;
  bool ok;
};

class NumericLiteralTest : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(NumericLiteralTest, Checks) {
  std::string iri = std::string("http://www.w3.org/2001/XMLSchema#") + GetParam().type;
  EXPECT_EQ(kp::check_numeric_literal(iri, GetParam().lexical).has_value(), GetParam().ok)
      << GetParam().type << " " << GetParam().lexical;
}

// A datatype outside XSD is not read as one because of its name.
TEST(ValidateLiterals, OtherDatatypesAreNotChecked) {
  // Each IRI has an XSD type name inside it, so a check that matched by substring or by local name
  // would refuse abc.
  for (const char* iri : {"http://example.org/t#shortName", "http://example.org/integers#code", "http://example.org/t#int"})
    EXPECT_TRUE(kp::check_numeric_literal(iri, "abc").has_value()) << iri;
}

// integer has no range: the 20-digit values pass although they do not fit in 64 bits. short is
// bounded, so 40000 fails above 32767, while the same 40000 fits unsignedShort, which goes up to
// 65535. Leading space is not trimmed. nonNegativeInteger and string accept abc because the check
// leaves those types alone.
INSTANTIATE_TEST_SUITE_P(Table, NumericLiteralTest,
                         ::testing::Values(LiteralCase{"integer", "99999999999999999999", true},
                                           LiteralCase{"integer", "9223372036854775807", true},
                                           LiteralCase{"integer", "-9223372036854775808", true},
                                           LiteralCase{"integer", "-99999999999999999999", true},
                                           LiteralCase{"integer", "", false},
                                           LiteralCase{"integer", "+", false},
                                           LiteralCase{"integer", "+-1", false},
                                           LiteralCase{"int", " 1", false},
                                           LiteralCase{"short", "40000", false},
                                           LiteralCase{"short", "-32768", true},
                                           LiteralCase{"unsignedShort", "40000", true},
                                           LiteralCase{"nonNegativeInteger", "abc", true},
                                           LiteralCase{"string", "abc", true}));

TEST(ValidateLiterals, MessageQuotesAndEscapes) {
  auto r = kp::check_numeric_literal("http://www.w3.org/2001/XMLSchema#integer", "a\"b\\c\n");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "invalid xsd:integer literal \"a\\\"b\\\\c\\n\"");
}

TEST(ValidateIndividuals, MixedNamedAndBlank) {
  kc::CoreOntology o;
  auto named = declare(o, "urn:x#a", EntityKind::Individual);
  auto blank = declare(o, "urn:x#_b1", EntityKind::Individual);
  auto other = declare(o, "urn:x#c", EntityKind::Individual);
  ASSERT_TRUE(kc::add_axiom(o, kc::CoreAxiom::SameIndividual{{named, other}}).has_value());
  EXPECT_TRUE(kp::check_individual_axioms(o).has_value());
  // The first axiom stays in the ontology and is valid by itself, so the error can only come from
  // this pair, where urn:x#_b1 counts as blank.
  ASSERT_TRUE(kc::add_axiom(o, kc::CoreAxiom::SameIndividual{{named, blank}}).has_value());
  EXPECT_EQ(error_text(kp::check_individual_axioms(o)), "same/different individuals cannot mix named and blank nodes");
}

TEST(ValidateIndividuals, BlankMarkers) {
  kc::CoreOntology o;
  auto canonical = declare(o, "http://ex/canonical/x", EntityKind::Individual);
  auto genid = declare(o, "http://ex/.genid-1", EntityKind::Individual);
  auto plain = declare(o, "http://ex/x", EntityKind::Individual);
  EXPECT_TRUE(kp::is_blank_node_iri(o, canonical));
  EXPECT_TRUE(kp::is_blank_node_iri(o, genid));
  EXPECT_FALSE(kp::is_blank_node_iri(o, plain));
  EXPECT_FALSE(kp::is_blank_node_iri(o, 999));
}

// Blank individuals urn:x#_0 .. and told assertions between them.
struct ChainFixture {
  kc::CoreOntology o;
  kc::EntityId p, q;
  std::vector<kc::EntityId> nodes;
  explicit ChainFixture(std::size_t n) {
    p = declare(o, "urn:x#p", EntityKind::ObjectProperty);
    q = declare(o, "urn:x#q", EntityKind::ObjectProperty);
    for (std::size_t i = 0; i < n; ++i) nodes.push_back(declare(o, "urn:x#_" + std::to_string(i), EntityKind::Individual));
  }
  void link(std::size_t a, std::size_t b, bool second = false) {
    // A failed ASSERT leaves link() only; the calling test goes on. link() must return void for
    // the macro to compile.
    ASSERT_TRUE(kc::add_axiom(o, kc::CoreAxiom::ObjectPropertyAssertion{nodes[a], second ? q : p, nodes[b]}).has_value());
  }
};

TEST(ValidateChains, CycleAndShapes) {
  ChainFixture cycle(3);
  cycle.link(0, 1);
  cycle.link(1, 2);
  cycle.link(2, 0);
  EXPECT_EQ(error_text(kp::check_blank_property_chains(cycle.o)), "cyclic blank-node object property chain");

  ChainFixture self(1);
  self.link(0, 0);
  EXPECT_EQ(error_text(kp::check_blank_property_chains(self.o)), "cyclic blank-node object property chain");

  ChainFixture twice(2);
  twice.link(0, 1);
  twice.link(0, 1, true);
  EXPECT_TRUE(kp::check_blank_property_chains(twice.o).has_value());

  // Node 2 is reached twice, by 0 to 2 and by 0 to 1 to 2, without a way back. The walk must tell
  // a finished node from one still on its path, or it would report a cycle here.
  ChainFixture diamond(3);
  diamond.link(0, 1);
  diamond.link(0, 2);
  diamond.link(1, 2);
  EXPECT_TRUE(kp::check_blank_property_chains(diamond.o).has_value());
}

TEST(ValidateChains, NamedEndsAreNotPartOfGraph) {
  ChainFixture f(1);
  // The two assertions would close a loop from the blank node through the named one and back, but
  // edges count only when both ends are blank.
  auto named = declare(f.o, "urn:x#named", EntityKind::Individual);
  ASSERT_TRUE(kc::add_axiom(f.o, kc::CoreAxiom::ObjectPropertyAssertion{f.nodes[0], f.p, named}).has_value());
  ASSERT_TRUE(kc::add_axiom(f.o, kc::CoreAxiom::ObjectPropertyAssertion{named, f.p, f.nodes[0]}).has_value());
  EXPECT_TRUE(kp::check_blank_property_chains(f.o).has_value());
}

TEST(ValidateChains, LengthLimit) {
  // The limit counts nodes, not links: 10000 nodes joined by 9999 links pass, and one more node,
  // with 10000 links, fails.
  ChainFixture ok(10000);
  for (std::size_t i = 0; i + 1 < 10000; ++i) ok.link(i, i + 1);
  EXPECT_TRUE(kp::check_blank_property_chains(ok.o).has_value());

  ChainFixture over(10001);
  // Linked back to front, so the walk from a late start meets finished nodes.
  for (std::size_t i = 10000; i > 0; --i) over.link(i - 1, i);
  EXPECT_EQ(error_text(kp::check_blank_property_chains(over.o)), "blank-node object property chain exceeds limit of 10000");
}

TEST(ValidateChains, DlStoreAssertionsCount) {
  ChainFixture f(2);
  f.link(0, 1);
  // The core axioms hold 0 to 1 and the DL store holds 1 to 0. Neither is a cycle by itself, so
  // the error appears only if both go into one graph.
  kc::dl_store_push_axiom(kc::dl_store_mut(f.o),
                          DlAxiom::ObjectPropertyAssertion{f.nodes[1], kc::PropExpr::atomic(f.p), f.nodes[0]});
  EXPECT_EQ(error_text(kp::check_blank_property_chains(f.o)), "cyclic blank-node object property chain");
}

}  // namespace
