// A document large enough for the mapping to work side by side (axioms
// worked out ahead, declarations in one step, the index in parts) maps to
// exactly what the one-thread mapping gives: same ids, store, index, revision
// and report.
#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/parallel.hpp"
#include "owl/read.hpp"
#include "parser/load.hpp"
#include "parser/map.hpp"
#include "parser/read.hpp"

namespace kp = kavrendil::parser;
namespace kc = kavrendil::core;

namespace {

// Classes enough for every side-by-side step, and the cases that must leave
// the fast road: classes used before anything registers them, a class
// punned as an individual and one as a property, a data property used as a
// class, repeated axioms, inverses (one conflicting), equivalences that go to
// the DL store (definitions of the common shape and others), assertions. `odd_iri` adds an IRI the one-step declaration
// refuses ("%23" is stored as "#").
std::string large_document(bool odd_iri) {
  constexpr int kClasses = 24000;
  std::string d = "Prefix(:=<urn:t#>)\nPrefix(owl:=<http://www.w3.org/2002/07/owl#>)\nOntology(<urn:t>\n";
  for (int i = 0; i < kClasses; ++i) {
    if (i % 11987 != 5) d += "Declaration(Class(:C" + std::to_string(i) + "))\n";
  }
  for (int p = 0; p < 7; ++p) d += "Declaration(ObjectProperty(:p" + std::to_string(p) + "))\n";
  d += "Declaration(ObjectProperty(:C11))\nDeclaration(DataProperty(:d))\nDeclaration(NamedIndividual(:a))\n";
  if (odd_iri) d += "Declaration(Class(<urn:t%23odd>))\nDeclaration(Class(<urn:t#odd>))\n";
  for (int i = 1; i < kClasses; ++i) {
    const std::string c = ":C" + std::to_string(i);
    const std::string parent = ":C" + std::to_string((i - 1) / 3);
    d += "SubClassOf(" + c + " " + parent + ")\n";
    if (i % 2 == 0)
      d += "SubClassOf(" + c + " ObjectSomeValuesFrom(:p" + std::to_string(i % 7) + " :C" + std::to_string((i * 7) % kClasses) +
           "))\n";
    if (i % 50 == 0) d += "SubClassOf(" + c + " " + parent + ")\n";
    if (i % 101 == 0)
      d += "EquivalentClasses(" + c + " ObjectIntersectionOf(" + parent + " ObjectSomeValuesFrom(:p1 :C3)))\n";
    // Rarely, so the told axioms worked out ahead between them go into the
    // store in large batches: an assertion, an axiom stored in the batch
    // before, an undeclared property, definitions off the common shape, or with an entity the fast
    // road does not know (the undeclared :C11992, the data property :d,
    // owl:Nothing), a punned property, several operands, repeats, one
    // operand twice.
    if (i % 12007 == 0) {
      d += "ClassAssertion(:C2 " + c + ")\nSubClassOf(:C1 :C0)\nSubClassOf(" + c + " ObjectSomeValuesFrom(:p7 :C3))\n";
      const std::string some = "ObjectSomeValuesFrom(:p" + std::to_string(i % 5) + " :C" + std::to_string(i / 2) + ")";
      d += "EquivalentClasses(" + c + " :C" + std::to_string(i + 1) + " ObjectIntersectionOf(" + parent + " " + some +
           " :C3))\n";
      d += "EquivalentClasses(" + c + " ObjectIntersectionOf(" + parent + " " + some + ") ObjectIntersectionOf(" + some +
           " :C3))\n";
      d += "EquivalentClasses(ObjectIntersectionOf(" + c + " " + some + ") ObjectIntersectionOf(" + c + " " + some +
           "))\n";
      d += "EquivalentClasses(" + c + " ObjectIntersectionOf(" + parent + " " + some + " :C3))\n";
      d += "EquivalentClasses(" + c + " ObjectIntersectionOf(:C11992 " + some + "))\n";
      d += "EquivalentClasses(" + c + " ObjectIntersectionOf(" + parent + " ObjectSomeValuesFrom(:C11 :C3)))\n";
      d += "EquivalentClasses(" + c + " ObjectIntersectionOf(:d " + some + "))\n";
      d += "EquivalentClasses(" + c + " ObjectIntersectionOf(owl:Nothing " + some + "))\n";
      d += "EquivalentClasses(" + c + " ObjectIntersectionOf(" + parent + " ObjectIntersectionOf(:C3 " + some + ")))\n";
      d += "EquivalentClasses(:C" + std::to_string(i + 2) + " ObjectIntersectionOf(" + parent + " " + some + "))\n";
    }
  }
  d += "InverseObjectProperties(:p1 :p2)\nInverseObjectProperties(:p1 :p3)\nTransitiveObjectProperty(:p0)\n";
  d += "ObjectPropertyAssertion(:p0 :a :C997)\nEquivalentClasses(:C4 :C8)\nDisjointClasses(:C6 :C9)\n";
  d += "SubClassOf(:d :C1)\nSubClassOf(:C12 ObjectSomeValuesFrom(:C13 :C14))\n";
  if (odd_iri) d += "SubClassOf(<urn:t%23odd> :C1)\n";
  return d + ")\n";
}

// The common shape of a large EL document: property axioms and an
// assertion first, then nothing but told axioms of the common shapes (some
// given twice), definitions and annotations, whose told axioms go into the
// store beside the rest of the mapping. `range` adds a data property range
// among them (mapped after the others); `repeats` gives every axiom twice.
std::string el_document(bool range, bool repeats = false) {
  constexpr int kClasses = 20000;
  std::string d = "Prefix(:=<urn:e#>)\nPrefix(rdfs:=<http://www.w3.org/2000/01/rdf-schema#>)\n"
                  "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\nOntology(<urn:e>\n";
  for (int i = 0; i < kClasses; ++i) d += "Declaration(Class(:C" + std::to_string(i) + "))\n";
  for (int p = 0; p < 5; ++p) d += "Declaration(ObjectProperty(:p" + std::to_string(p) + "))\n";
  d += "Declaration(DataProperty(:d))\nDeclaration(NamedIndividual(:a))\n";
  d += "SubObjectPropertyOf(:p1 :p0)\nTransitiveObjectProperty(:p0)\nObjectPropertyDomain(:p1 :C1)\n";
  d += "ClassAssertion(:C2 :a)\nSubClassOf(:C1 :C0)\n";
  for (int i = 1; i < kClasses; ++i) {
    const std::string c = ":C" + std::to_string(i);
    std::string axioms = "SubClassOf(" + c + " :C" + std::to_string((i - 1) / 3) + ")\n";
    if (i % 2 == 0)
      axioms += "SubClassOf(" + c + " ObjectSomeValuesFrom(:p" + std::to_string(i % 5) + " :C" +
                std::to_string((i * 7) % kClasses) + "))\n";
    if (i % 50 == 0) axioms += "SubClassOf(:C1 :C0)\n";
    if (i % 101 == 0)
      axioms += "EquivalentClasses(" + c + " ObjectIntersectionOf(:C" + std::to_string(i / 2) +
                " ObjectSomeValuesFrom(:p1 :C3)))\n";
    if (i % 997 == 0) axioms += "AnnotationAssertion(rdfs:label " + c + " \"c\")\n";
    if (range && i == kClasses / 2) axioms += "DataPropertyRange(:d xsd:string)\n";
    d += axioms;
    if (repeats) d += axioms;
  }
  return d + ")\n";
}

kp::MappedOntology map_with(const std::string& text, const kp::LoadOptions& options, bool side_by_side) {
  kc::allow_side_by_side(side_by_side);
  kavrendil::owl::BlankNodeScope scope("s");
  auto parsed = kavrendil::owl::read_functional(text, scope);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().display());
  if (!parsed) return kp::MappedOntology{};
  auto mapped = kp::map_ontology(*parsed, options);
  kc::allow_side_by_side(true);
  EXPECT_TRUE(mapped.has_value()) << (mapped ? "" : mapped.error().display());
  return mapped ? std::move(*mapped) : kp::MappedOntology{};
}

void expect_same_index(const kc::AxiomIndex& a, const kc::AxiomIndex& b) {
  EXPECT_EQ(a.superclasses, b.superclasses);
  EXPECT_EQ(a.superproperties, b.superproperties);
  EXPECT_EQ(a.domains, b.domains);
  EXPECT_EQ(a.ranges, b.ranges);
  EXPECT_EQ(a.types, b.types);
  EXPECT_EQ(a.existentials, b.existentials);
  EXPECT_EQ(a.transitive, b.transitive);
  EXPECT_EQ(a.symmetric, b.symmetric);
  EXPECT_EQ(a.equivalent_classes.parent, b.equivalent_classes.parent);
  EXPECT_EQ(a.equivalent_classes.member_sets, b.equivalent_classes.member_sets);
  EXPECT_EQ(a.disjoint_classes, b.disjoint_classes);
  EXPECT_EQ(a.inverses, b.inverses);
  EXPECT_EQ(a.assertions_by_subject, b.assertions_by_subject);
  EXPECT_EQ(a.axioms_by_kind, b.axioms_by_kind);
  EXPECT_EQ(a.existential_keys, b.existential_keys);
  EXPECT_EQ(a.assertion_keys, b.assertion_keys);
}

void expect_same(const kp::MappedOntology& one, const kp::MappedOntology& many) {
  const kc::CoreOntology& a = one.ontology;
  const kc::CoreOntology& b = many.ontology;
  EXPECT_EQ(a.revision(), b.revision());
  EXPECT_EQ(a.iri_pool().texts, b.iri_pool().texts);
  EXPECT_EQ(a.entity_registry().records, b.entity_registry().records);
  EXPECT_EQ(a.entity_registry().by_iri, b.entity_registry().by_iri);
  EXPECT_EQ(a.axiom_store().axioms(), b.axiom_store().axioms());
  EXPECT_EQ(a.dl_store().axioms, b.dl_store().axioms);
  EXPECT_EQ(a.dl_store().expressions, b.dl_store().expressions);
  expect_same_index(a.axiom_index(), b.axiom_index());
  EXPECT_EQ(one.meta, many.meta);
}

TEST(MapSideBySide, LargeDocumentMapsAsOnOneThread) {
  for (bool odd_iri : {false, true}) {
    const std::string text = large_document(odd_iri);
    for (const auto& options : {kp::strict_options(), kp::lenient_options()}) {
      SCOPED_TRACE(::testing::Message() << "odd IRI " << odd_iri << ", strict " << options.strict);
      const kp::MappedOntology one = map_with(text, options, false);
      const kp::MappedOntology many = map_with(text, options, true);
      ASSERT_GT(one.ontology.axiom_store().size(), 1u << 15);  // large enough for every side-by-side step
      expect_same(one, many);
      EXPECT_FALSE(one.meta.warnings.empty());  // the conflicts were met and reported
    }
  }
}

std::expected<kp::MappedOntology, kp::LoadError> map_either(const std::string& text, const kp::LoadOptions& options,
                                                            bool side_by_side) {
  kavrendil::owl::BlankNodeScope scope("s");
  auto parsed = kavrendil::owl::read_functional(text, scope);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().display());
  if (!parsed) return std::unexpected(kp::LoadError::parse("unread"));
  kc::allow_side_by_side(side_by_side);
  auto mapped = kp::map_ontology(*parsed, options);
  kc::allow_side_by_side(true);
  return mapped;
}

// The declarations of a large document are gathered in ranges side by side
// and taken in document order: kinds that clash, are punned or change, in
// ranges far apart and after the first axiom, give the one-thread mapping's
// entities, warnings in order, and the first clash's strict refusal.
TEST(MapSideBySide, DeclarationsGatheredSideBySideTakeDocumentOrder) {
  const std::string document = large_document(false);
  const std::size_t axioms = document.find("SubClassOf(");
  const std::size_t early = document.find("Declaration(Class(:C10))");
  const std::size_t middle = document.find("SubClassOf(:C12000 ");
  struct Case {
    const char* name;
    std::string text;
    const char* strict_error;  // nullptr: strict maps it too
  };
  const Case cases[] = {
      {"a clash among the declarations and one after the axioms",
       document.substr(0, early) + "Declaration(DataProperty(:p4))\n" + document.substr(early, axioms - early) +
           "Declaration(Class(:p5))\n" + document.substr(axioms, middle - axioms) +
           "Declaration(DataProperty(:p3))\nDeclaration(NamedIndividual(:C7))\n" + document.substr(middle),
       "parse error: incompatible declaration kinds for urn:t#p4: {ObjectProperty, DataProperty}"},
      {"kinds changed back and forth far apart",
       document.substr(0, axioms) + "Declaration(NamedIndividual(:C9))\nDeclaration(Class(:C9))\n" +
           document.substr(axioms, middle - axioms) + "Declaration(ObjectProperty(:C10))\nDeclaration(Class(:C10))\n" +
           document.substr(middle),
       nullptr},
  };
  for (const Case& c : cases) {
    for (const auto& options : {kp::strict_options(), kp::lenient_options()}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", strict " << options.strict);
      auto one = map_either(c.text, options, false);
      auto many = map_either(c.text, options, true);
      ASSERT_EQ(one.has_value(), many.has_value());
      if (!one) {
        ASSERT_TRUE(options.strict && c.strict_error != nullptr);
        EXPECT_EQ(one.error().display(), c.strict_error);
        EXPECT_EQ(many.error().display(), one.error().display());
        continue;
      }
      EXPECT_TRUE(!options.strict || c.strict_error == nullptr);
      ASSERT_GT(one->ontology.axiom_store().size(), 1u << 15);
      expect_same(*one, *many);
      EXPECT_GE(one->meta.warnings.size(), 2u);
    }
  }
}

// The told axioms of the common shapes go into the store (and the index)
// beside the rest of the loop only where nothing else there reads or adds
// to it and no limit can be met; either way the result is the one-thread
// mapping's.
TEST(MapSideBySide, TellingBesideTheLoopMapsAsOnOneThread) {
  for (bool range : {false, true}) {
    const std::string text = el_document(range);
    const kp::MappedOntology all = map_with(text, kp::lenient_options(), false);
    const std::uint64_t told = all.ontology.axiom_store().size();
    const std::uint64_t every = told + all.ontology.dl_store().axioms.size();
    // No limit, one the last axiom just meets (the batch goes in as it goes
    // without), and one met on the way.
    for (std::uint64_t max_axioms : {std::uint64_t{0}, every, told - 1000}) {
      for (auto options : {kp::strict_options(), kp::lenient_options()}) {
        if (max_axioms != 0) options.max_axioms = max_axioms;
        SCOPED_TRACE(::testing::Message() << "range " << range << ", limit " << max_axioms << ", strict " << options.strict);
        const kp::MappedOntology one = map_with(text, options, false);
        const kp::MappedOntology many = map_with(text, options, true);
        ASSERT_GT(one.ontology.axiom_store().size(), 1u << 14);
        expect_same(one, many);
        EXPECT_EQ(one.meta.skipped_axiom_count != 0, max_axioms == told - 1000);
      }
    }
  }
}

// Reads with the declarations worked out beside the reader from the first
// other axiom on, then maps with that work on hand. `estimate`: the
// component count it is told first, if any.
std::expected<kp::MappedOntology, kp::LoadError> map_ahead(const std::string& text, const kp::LoadOptions& options,
                                                           bool& started, bool& taken,
                                                           std::optional<std::uint64_t> estimate = std::nullopt) {
  kavrendil::owl::BlankNodeScope scope("s");
  kp::DeclarationsAhead ahead;
  if (estimate) ahead.expect_components(*estimate);
  kavrendil::owl::ReadOptions read_options;
  read_options.after_declarations = [&](const kavrendil::owl::Ontology& so_far) { ahead.start(so_far, options, 1); };
  read_options.before_discard = [&] { ahead.stop(); };
  auto parsed = kavrendil::owl::read_functional(text, scope, read_options);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().display());
  if (!parsed) return std::unexpected(kp::LoadError::parse("unread"));
  auto mapped = kp::map_ontology(*parsed, options, &ahead);
  started = ahead.started();
  taken = ahead.taken();
  return mapped;
}

std::expected<kp::MappedOntology, kp::LoadError> map_plain(const std::string& text, const kp::LoadOptions& options) {
  kavrendil::owl::BlankNodeScope scope("s");
  auto parsed = kavrendil::owl::read_functional(text, scope);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) return std::unexpected(kp::LoadError::parse("unread"));
  return kp::map_ontology(*parsed, options);
}

// The work begun beside the reader is taken only when the document declares
// nothing else; either way the result is the mapping's own, whatever the
// component count it was told for the store's room (none, short of the
// declarations, about right, far too many).
TEST(MapSideBySide, DeclarationsWorkedOutAheadMapAsWithout) {
  const std::string head = "Prefix(:=<urn:t#>)\nOntology(<urn:t>\n";
  std::string declarations;
  for (int i = 0; i < 300; ++i) declarations += "Declaration(Class(:C" + std::to_string((i * 37) % 300) + "))\n";
  std::string axioms;
  for (int i = 1; i < 300; ++i) {
    axioms += "SubClassOf(:C" + std::to_string(i) + " :C" + std::to_string(i / 2) + ")\n";
    if (i % 7 == 0) axioms += "SubClassOf(:C" + std::to_string(i) + " ObjectSomeValuesFrom(:p :C3))\n";
  }
  struct Case {
    const char* name;
    std::string text;
    bool taken;
    std::uint64_t max_entities = 1000000;
  };
  const Case cases[] = {
      {"declarations first", head + declarations + "Declaration(ObjectProperty(:p))\n" + axioms + ")", true},
      {"punned class and individual", head + declarations + "Declaration(NamedIndividual(:C5))\n" + axioms + ")", true},
      {"a kind changed and changed back (the repeat is dropped)",
       head + declarations + "Declaration(ObjectProperty(:C7))\nDeclaration(Class(:C7))\n" + axioms + ")", false},
      {"a declaration after the first axiom",
       head + declarations + axioms + "Declaration(ObjectProperty(:p))\nDeclaration(Class(:Late))\n)", false},
      {"a declared IRI the one-step declaration refuses",
       head + declarations + "Declaration(Class(<urn:t%23odd>))\n" + axioms + ")", false},
      {"more declarations than entities allowed", head + declarations + axioms + ")", false, 100},
      {"no axiom after the declarations", head + declarations + ")", false},
  };
  for (const Case& c : cases) {
    for (auto options : {kp::strict_options(), kp::lenient_options()}) {
      options.max_entities = c.max_entities;
      SCOPED_TRACE(::testing::Message() << c.name << ", strict " << options.strict);
      auto without = map_plain(c.text, options);
      for (std::optional<std::uint64_t> estimate : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{10},
                                                    std::optional<std::uint64_t>{700}, std::optional<std::uint64_t>{1u << 16}}) {
        SCOPED_TRACE(::testing::Message() << "estimate " << estimate.value_or(0));
        bool started = false, taken = false;
        auto with = map_ahead(c.text, options, started, taken, estimate);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(started, std::string_view(c.name) != "no axiom after the declarations");
        ASSERT_EQ(with.has_value(), without.has_value());
        if (!with) {
          EXPECT_EQ(with.error().display(), without.error().display());
          continue;
        }
        EXPECT_EQ(with->ontology.entity_count(), without->ontology.entity_count());
        expect_same(*with, *without);
      }
    }
  }
}

// A load of a document large enough (a long comment makes it so cheaply)
// works out its declarations beside the reader and maps as on one thread.
// (Every component given twice too: the reader drops the copies.)
TEST(MapSideBySide, LoadWorksOutDeclarationsBesideTheReader) {
  const std::string pad = "# " + std::string(std::size_t{4} << 20, 'x') + "\n";
  for (const std::string& document : {large_document(false), el_document(false, true)}) {
    const std::string text = pad + document;
    for (const auto& options : {kp::strict_options(), kp::lenient_options()}) {
      SCOPED_TRACE(::testing::Message() << "strict " << options.strict);
      auto parsed = kp::parse_document_text(text, kp::InputFormat::Functional, options);
      ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
      ASSERT_TRUE(parsed->ahead != nullptr && parsed->ahead->started());
      auto many = kp::map_parsed(*parsed, options);
      ASSERT_TRUE(many.has_value()) << many.error().display();
      EXPECT_TRUE(parsed->ahead->taken());
      expect_same(map_with(text, options, false), *many);
    }
  }
}

// A large document has its byte checks made beside the reader: text they
// refuse gets their verdict, the pre-scan's first, whatever the reader made
// of it, exactly as when the checks come first on one thread; text they pass
// gets the reader's (which stops the work begun on its declarations).
TEST(MapSideBySide, ByteChecksBesideTheReaderGiveTheirVerdict) {
  const std::string pad = "# " + std::string(std::size_t{4} << 20, 'x') + "\n";
  const std::string document = el_document(false);
  const std::string bad_early = pad + "Prefix(:=<urn:e#>)\nOntology(<urn:e>\nAnnotationAssertion(:l :s \"\xFF\")\n" +
                                document.substr(document.find("Declaration("));
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t max_axioms;
    std::string error;
  };
  const std::uint64_t lots = kp::lenient_options().max_axioms;
  const Case cases[] = {
      {"a bad byte in a last comment (the reader takes it)", pad + document + "# \xC3\n", lots,
       "parse error: invalid utf-8 sequence of 1 bytes from index " + std::to_string(pad.size() + document.size() + 2)},
      {"a bad byte early on", bad_early, lots,
       "parse error: invalid utf-8 sequence of 1 bytes from index " + std::to_string(bad_early.find('\xFF'))},
      {"a bad byte and a syntax error", pad + document + "Oops(\xFF", lots,
       "parse error: invalid utf-8 sequence of 1 bytes from index " + std::to_string(pad.size() + document.size() + 5)},
      {"a syntax error after the declarations", pad + document.substr(0, document.size() - 2) + "Oops()\n)\n", lots,
       "parse error: expected an axiom but found 'Oops' (line " +
           std::to_string(std::count(document.begin(), document.end(), '\n') + 1) + ", column 1)"},
      {"a bad byte past the pre-scan's limit", pad + document + "# \xFF\n", 1000,
       "parse error: pre-scan estimate of 50606 components exceeds axiom limit of 1000"},
  };
  for (const Case& c : cases) {
    for (auto options : {kp::strict_options(), kp::lenient_options()}) {
      options.max_axioms = c.max_axioms;
      SCOPED_TRACE(::testing::Message() << c.name << ", strict " << options.strict);
      for (bool side_by_side : {true, false}) {
        kc::allow_side_by_side(side_by_side);
        auto parsed = kp::parse_document_text(c.text, kp::InputFormat::Functional, options);
        kc::allow_side_by_side(true);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().display(), c.error);
      }
    }
  }
}

}  // namespace
