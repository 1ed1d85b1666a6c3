/*
 * Checks which JSON snapshots the importer accepts and how it words its refusals. Most tests build
 * a document as a string, pass it to run() and compare the result with "ok" or the displayed
 * error; the ones that look at the imported object call from_json_default_limits directly. Where
 * an input breaks two rules, the expected text fixes which check comes first: size before shape,
 * version before counts, reading errors before unknown IRIs. Several limits are tested with one
 * value at the limit and one just past it.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/cancel.hpp"
#include "core/entity.hpp"
#include "snapshot/snapshot.hpp"

namespace ks = kavrendil::snapshot;
namespace core = kavrendil::core;

namespace {

// Valid and 46 bytes long. It leaves out dl, swrl_rules and parse_meta, which are therefore
// optional.
const std::string kMinimal = R"({"format_version":4,"entities":[],"axioms":[]})";

// Folds success and failure into one string so that a single EXPECT_EQ covers both. The imported
// object is dropped here, so a test that needs to inspect it must import directly.
std::string run(const std::string& text, const core::ResourceLimits& limits = core::default_resource_limits()) {
  auto o = ks::import_snapshot_json(text, limits);
  if (o) return "ok";
  return o.error().display();
}

std::string entities_doc(int n, const std::string& extra_axioms = "") {
  std::string doc = R"({"format_version":4,"entities":[)";
  for (int i = 0; i < n; ++i) {
    if (i) doc += ",";
    doc += R"({"iri":"http://a.org/c)" + std::to_string(i) + R"(","kind":"Class"})";
  }
  doc += R"(],"axioms":[)" + extra_axioms + "]}";
  return doc;
}

// Under a set cancel token (Ctrl-C) an import stops, in the JSON arrays or
// the records after them, and builds nothing.
TEST(Import, CancelledImportFails) {
  const std::string doc = entities_doc(10000);
  // Without this baseline the failure below could come from the document or from a default limit
  // instead of the token.
  ASSERT_EQ(run(doc), "ok");
  core::CancelToken token;
  token.cancel();
  // Declared after token and so destroyed before it, which keeps the token alive for as long as
  // the scope exists.
  core::ScopedCancel scope(token);
  EXPECT_NE(run(doc).find("load cancelled"), std::string::npos) << run(doc);
}

// The limit is inclusive: 46 bytes pass at 46 and fail at 45, and the message gives the limit, not
// the size of the input.
TEST(Import, SizeLimitAtAndPast) {
  core::ResourceLimits limits;
  limits.max_json_bytes = kMinimal.size();
  EXPECT_EQ(run(kMinimal, limits), "ok");
  limits.max_json_bytes = kMinimal.size() - 1;
  EXPECT_EQ(run(kMinimal, limits),
            "serialization error: JSON input exceeds maximum size of " + std::to_string(kMinimal.size() - 1) +
                " bytes (raise max_json_bytes with from_json_with_limits)");
  // The size check comes before everything else, even the shape.
  limits.max_json_bytes = 1;
  EXPECT_EQ(run("[]", limits),
            "serialization error: JSON input exceeds maximum size of 1 bytes (raise max_json_bytes with "
            "from_json_with_limits)");
}

TEST(Import, TopLevelShape) {
  const std::string shape = "serialization error: JSON snapshot must be a top-level object";
  EXPECT_EQ(run(""), shape);
  EXPECT_EQ(run(" \n\t"), shape);
  EXPECT_EQ(run("[]"), shape);
  EXPECT_EQ(run("\"x\""), shape);
  // These bytes are U+3000, followed by an array, which is refused for its shape. The next case
  // puts U+00A0 before a valid object instead.
  EXPECT_EQ(run("\xe3\x80\x80[]"), shape);
  // Unicode white space passes the shape check, then the reader refuses it.
  EXPECT_EQ(run("\xc2\xa0" + kMinimal), "serialization error: expected value at line 1 column 1");
  EXPECT_EQ(run("\n " + kMinimal), "ok");
}

// Repeats are looked for in the raw text ahead of the reader, so these messages carry no line and
// column. The scan has to follow nesting and string ends: iri and kind recur in the second entity
// and "axioms" occurs as a warning text, yet none of them counts as a repeat.
TEST(Import, DuplicateTopLevelKeyBeforeParsing) {
  EXPECT_EQ(run(R"({"format_version":4,"format_version":4,"entities":[],"axioms":[]})"),
            "serialization error: duplicate top-level key format_version in JSON snapshot");
  // Found even when the text is broken after the repeat.
  EXPECT_EQ(run(R"({"format_version":4,"entities":[],"format_version":[,)"),
            "serialization error: duplicate top-level key format_version in JSON snapshot");
  // Keys of nested objects, values and array contents are not top-level keys.
  EXPECT_EQ(run(R"({"format_version":4,"entities":[{"iri":"http://a.org/x","kind":"Class"},)"
                R"({"iri":"http://a.org/y","kind":"Class"}],"axioms":[],"parse_meta":{"warnings":["axioms"],)"
                R"("mapped_axiom_count":0,"skipped_axiom_count":0,"logical_axiom_count":0}})"),
            "ok");
  // Escaped quotes and backslashes inside strings do not end them early.
  EXPECT_EQ(run(R"({"format_version":4,"entities":[],"axioms":[],"parse_meta":{"warnings":["\"axioms\":","\\"],)"
                R"("mapped_axiom_count":0,"skipped_axiom_count":0,"logical_axiom_count":0},"axioms":[]})"),
            "serialization error: duplicate top-level key axioms in JSON snapshot");
  // Backslashes must be read in pairs: the first two make one backslash, the third escapes the
  // quote after it. The string therefore runs on past axioms to the last quote, and the document
  // holds only one axioms key.
  EXPECT_EQ(run(R"({"format_version":4,"entities":[],"axioms":[],"parse_meta":{"warnings":["x\\\"axioms\":"],)"
                R"("mapped_axiom_count":0,"skipped_axiom_count":0,"logical_axiom_count":0}})"),
            "ok");
  // Written differently, the repeat passes the scan and the reader refuses it.
  EXPECT_EQ(run(R"({"format_version":4,"entities":[],"axioms":[],"\u0061xioms":[]})"),
            "serialization error: duplicate field `axioms` at line 1 column 59");
}

TEST(Import, Versions) {
  auto doc = [](const std::string& v) { return R"({"format_version":)" + v + R"(,"entities":[],"axioms":[]})"; };
  // Version 1 has a message of its own, while 0 and 5, just outside the known range, share the
  // general one.
  EXPECT_EQ(run(doc("1")),
            "serialization error: format_version 1 is not supported for untrusted input; use format_version 2 or later");
  EXPECT_EQ(run(doc("0")), "serialization error: unsupported format_version: 0");
  EXPECT_EQ(run(doc("5")), "serialization error: unsupported format_version: 5");
  EXPECT_EQ(run(doc("2")), "ok");
  EXPECT_EQ(run(doc("3")), "ok");
  EXPECT_EQ(run(doc("4")), "ok");
}

// Counts are taken from what the document lists, not from what gets stored: the same axiom three
// times exceeds a maximum of 2, although a repeat is stored only once.
TEST(Import, CountLimits) {
  core::ResourceLimits limits;
  limits.max_entities = 3;
  EXPECT_EQ(run(entities_doc(3), limits), "ok");
  EXPECT_EQ(run(entities_doc(4), limits), "resource limit exceeded: entity count exceeds maximum of 3");

  limits = {};
  limits.max_axioms = 2;
  std::string ax = R"({"SubClassOf":{"subclass":"http://a.org/c0","superclass":"http://a.org/c1"}})";
  EXPECT_EQ(run(entities_doc(2, ax + "," + ax), limits), "ok");
  EXPECT_EQ(run(entities_doc(2, ax + "," + ax + "," + ax), limits),
            "resource limit exceeded: axiom count exceeds maximum of 2");
  // Versions are checked before counts.
  limits.max_entities = 0;
  EXPECT_EQ(run(R"({"format_version":7,"entities":[{"iri":"http://a.org/x","kind":"Class"}],"axioms":[]})", limits),
            "serialization error: unsupported format_version: 7");
}

// max_axioms bounds the core and DL axioms together: 6 in axioms plus 5 in dl make 11, which fails
// at 10 although neither list alone exceeds it, and passes at 11.
TEST(Import, CombinedAndExpressionCounts) {
  core::ResourceLimits limits;
  limits.max_axioms = 10;
  std::string ax = R"({"SubClassOf":{"subclass":"http://a.org/c0","superclass":"http://a.org/c1"}})";
  std::string axioms = ax;
  for (int i = 0; i < 5; ++i) axioms += "," + ax;
  std::string dl_axioms = R"({"SubClassOf":{"sub":0,"sup":0}})";
  std::string dl5 = dl_axioms;
  for (int i = 0; i < 4; ++i) dl5 += "," + dl_axioms;
  std::string doc = entities_doc(2, axioms);
  // Drops the closing brace so that dl can follow as one more top-level field. The two braces at
  // the end of the addition close dl and then the document.
  doc.pop_back();
  doc += R"(,"dl":{"expressions":[{"Atomic":0}],"data_exprs":[],"axioms":[)" + dl5 + "]}}";
  EXPECT_EQ(run(doc, limits), "resource limit exceeded: combined axiom count exceeds maximum of 10");
  limits.max_axioms = 11;
  EXPECT_EQ(run(doc, limits), "ok");

  limits = {};
  // This maximum bounds the DL expressions too: the single entity is within it, the three
  // expressions are not.
  limits.max_entities = 2;
  std::string doc2 = entities_doc(1);
  doc2.pop_back();
  doc2 += R"(,"dl":{"expressions":[{"Atomic":0},{"Not":0},{"Not":1}],"data_exprs":[],"axioms":[]}})";
  EXPECT_EQ(run(doc2, limits), "resource limit exceeded: DL expression count exceeds maximum of 2");
}

// Only the lexical text varies, 4 bytes and then 5. The facet value has 9 bytes in the accepted
// document as well, so max_literal_bytes does not apply to it.
TEST(Import, LiteralSizeAtAndPast) {
  core::ResourceLimits limits;
  limits.max_literal_bytes = 4;
  auto doc = [](const std::string& lexical) {
    return R"({"format_version":4,"entities":[{"iri":"http://www.w3.org/2001/XMLSchema#string","kind":"Datatype"}],)"
           R"("axioms":[],"dl":{"expressions":[],"data_exprs":[{"Literal":{"lexical":")" +
           lexical + R"(","datatype":0}},{"Facet":{"base":0,"facet_iri":"http://x.org/f","value":"123456789"}}],)"
           R"("axioms":[]}})";
  };
  EXPECT_EQ(run(doc("abcd"), limits), "ok");
  EXPECT_EQ(run(doc("abcde"), limits), "invalid axiom: data literal exceeds maximum size of 4 bytes");
}

TEST(Import, SwrlRuleCount) {
  core::ResourceLimits limits;
  limits.max_swrl_rules = 2;
  auto doc = [](int n) {
    std::string d = R"({"format_version":4,"entities":[],"axioms":[],"swrl_rules":[)";
    for (int i = 0; i < n; ++i) d += std::string(i ? "," : "") + R"({"body":[],"head":[]})";
    return d + "]}";
  };
  EXPECT_EQ(run(doc(2), limits), "ok");
  EXPECT_EQ(run(doc(3), limits), "resource limit exceeded: SWRL rule count exceeds maximum of 2");
}

TEST(Import, EntityChecks) {
  auto one = [](const std::string& iri) {
    return R"({"format_version":4,"entities":[{"iri":")" + iri + R"(","kind":"Class"}],"axioms":[]})";
  };
  // The schemes the loaders and the builder give entities come back in.
  EXPECT_EQ(run(one("file:///x")), "ok");
  EXPECT_EQ(run(one("internal:x")), "ok");
  // Schemes are compared case-sensitively, so HTTP is refused although http is allowed.
  EXPECT_EQ(run(one("HTTP://a.org/x")),
            "invalid IRI: IRI scheme 'HTTP' is not allowed (allowed: http, https, urn, file, internal)");
  EXPECT_EQ(run(one("ftp://a.org/x")),
            "invalid IRI: IRI scheme 'ftp' is not allowed (allowed: http, https, urn, file, internal)");
  EXPECT_EQ(run(one("")), "invalid IRI: IRI must not be empty");
  // An entity may also be written as an array of IRI and kind. Repeating one is an error even when
  // the kinds agree, whereas a repeated axiom is accepted.
  EXPECT_EQ(run(R"({"format_version":4,"entities":[["http://a.org/x","Class"],["http://a.org/x","Class"]],"axioms":[]})"),
            "serialization error: duplicate entity IRI in snapshot: http://a.org/x");
  core::ResourceLimits limits;
  limits.max_iri_len = 20;
  EXPECT_EQ(run(one("http://a.org/123456789"), limits), "invalid IRI: IRI exceeds maximum length of 20 bytes");
}

TEST(Import, AxiomChecks) {
  // A becomes entity 0 and p entity 1. The text stops inside the open axioms array, so the cases
  // supply the axiom and the closing brackets.
  std::string ents = R"({"format_version":4,"entities":[{"iri":"http://a.org/A","kind":"Class"},)"
                     R"({"iri":"http://a.org/p","kind":"ObjectProperty"}],"axioms":[)";
  EXPECT_EQ(run(ents + R"({"SubClassOf":{"subclass":"http://a.org/A","superclass":"http://a.org/Z"}}]})"),
            "invalid axiom: unknown entity IRI in axiom: http://a.org/Z");
  EXPECT_EQ(run(ents + R"({"SubClassOf":{"subclass":"","superclass":"http://a.org/A"}}]})"),
            "invalid IRI: IRI must not be empty");
  // An axiom's IRI is validated before it is looked up: this one is not registered either, but its
  // scheme is what gets reported. The file scheme is allowed, so the next case gets as far as the
  // lookup.
  EXPECT_EQ(run(ents + R"({"SubClassOf":{"subclass":"ftp://a.org/A","superclass":"http://a.org/A"}}]})"),
            "invalid IRI: IRI scheme 'ftp' is not allowed (allowed: http, https, urn, file, internal)");
  EXPECT_EQ(run(ents + R"({"SubClassOf":{"subclass":"file:///A","superclass":"http://a.org/A"}}]})"),
            "invalid axiom: unknown entity IRI in axiom: file:///A");
  // Both ends have the wrong kind, a class as the individual and a property as the class. The
  // individual is reported, by entity number and not by IRI.
  EXPECT_EQ(run(ents + R"({"ClassAssertion":{"individual":"http://a.org/A","class":"http://a.org/p"}}]})"),
            "invalid axiom: individual entity EntityId(0) must be Individual, found Class");
  EXPECT_EQ(run(ents + R"({"EquivalentClasses":[]}]})"),
            "invalid axiom: equivalent/disjoint operands require at least two members");
  EXPECT_EQ(run(ents + R"({"InverseObjectProperties":{"left":"http://a.org/p","right":"http://a.org/p"}}]})"),
            "invalid axiom: property cannot be inverse of itself");
  EXPECT_EQ(run(ents + R"({"SubClassOf":{"subclass":"http://a.org/A","superclass":"http://a.org/A"}}]})"), "ok");
  // A reading failure anywhere wins over an unknown IRI.
  EXPECT_EQ(run(ents + R"({"SubClassOf":{"subclass":"http://a.org/Z","superclass":"http://a.org/A"}}],"x":1})"),
            "serialization error: unknown field `x`, expected one of `format_version`, `entities`, `axioms`, `dl`, "
            "`swrl_rules`, `parse_meta` at line 1 column 211");
}

// The store ends up with one axiom while the counter reads 2, so the revision cannot serve as an
// axiom count. The change log stays empty after an import.
TEST(Import, RepeatedAxiomStoredOnceRevisionCountsBoth) {
  std::string ax = R"({"SubClassOf":{"subclass":"http://a.org/c0","superclass":"http://a.org/c1"}})";
  auto o = ks::from_json_default_limits(entities_doc(2, ax + "," + ax));
  ASSERT_TRUE(o) << o.error().display();
  EXPECT_EQ(o->axiom_store().size(), 1u);
  EXPECT_EQ(o->revision().counter, 2u);
  EXPECT_TRUE(o->change_log().empty());
}

// Lookup tries the IRI as written, and only if that fails the form with "%23" read as "#". With
// both registered, x#y is entity 0 and x%23y is entity 1; rewriting first would send both axioms
// to entity 0.
TEST(Import, ExactIriFirstThenHashRewrite) {
  // Registered as written: an axiom spelling it the same way names it.
  auto o = ks::from_json_default_limits(
      R"({"format_version":4,"entities":[{"iri":"http://a.org/x%23y","kind":"Class"}],)"
      R"("axioms":[{"SubClassOf":{"subclass":"http://a.org/x%23y","superclass":"http://a.org/x%23y"}}]})");
  ASSERT_TRUE(o) << o.error().display();
  EXPECT_EQ(std::get<core::CoreAxiom::SubClassOf>(o->axiom_store().axioms()[0].value).subclass, 0u);

  // With both spellings registered, each axiom names the entity spelled as it is.
  auto both = ks::from_json_default_limits(
      R"({"format_version":4,"entities":[{"iri":"http://a.org/x#y","kind":"Class"},)"
      R"({"iri":"http://a.org/x%23y","kind":"Class"},{"iri":"http://a.org/z","kind":"Class"}],)"
      R"("axioms":[{"SubClassOf":{"subclass":"http://a.org/x%23y","superclass":"http://a.org/z"}},)"
      R"({"SubClassOf":{"subclass":"http://a.org/x#y","superclass":"http://a.org/z"}}]})");
  ASSERT_TRUE(both) << both.error().display();
  const auto& axioms = both->axiom_store().axioms();
  EXPECT_EQ(std::get<core::CoreAxiom::SubClassOf>(axioms[0].value).subclass, 1u);
  EXPECT_EQ(std::get<core::CoreAxiom::SubClassOf>(axioms[1].value).subclass, 0u);

  // No exact match: the "%23" reading still finds the "#" entity.
  auto rewritten = ks::from_json_default_limits(
      R"({"format_version":4,"entities":[{"iri":"http://a.org/x#y","kind":"Class"}],)"
      R"("axioms":[{"SubClassOf":{"subclass":"http://a.org/x%23y","superclass":"http://a.org/x#y"}}]})");
  ASSERT_TRUE(rewritten) << rewritten.error().display();
  EXPECT_EQ(std::get<core::CoreAxiom::SubClassOf>(rewritten->axiom_store().axioms()[0].value).subclass, 0u);
}

// The IRI is 13 + 9000 = 9013 bytes long, under the raised limit of 10000. The raised limit must
// hold for the IRIs in axioms as well as for registration, or the axiom would be refused although
// its entity was accepted.
TEST(Import, LongIriRegisteredUnderRaisedLimitResolvesExactly) {
  std::string iri = "http://a.org/" + std::string(9000, 'x');
  core::ResourceLimits limits;
  limits.max_iri_len = 10000;
  std::string doc = R"({"format_version":4,"entities":[{"iri":")" + iri + R"(","kind":"Class"}],)"
                    R"("axioms":[{"SubClassOf":{"subclass":")" + iri + R"(","superclass":")" + iri + R"("}}]})";
  EXPECT_EQ(run(doc, limits), "ok");
}

// The counts are not recomputed: 7 and 5 are kept although the document has no axioms. Unlike the
// top level, parse_meta skips a field it does not know, here "other", and a missing
// observed_constructs reads as empty.
TEST(Import, LoadReportKeptAsRead) {
  auto o = ks::from_json_default_limits(
      R"({"format_version":4,"entities":[],"axioms":[],"parse_meta":{"warnings":[],"mapped_axiom_count":7,)"
      R"("skipped_axiom_count":0,"logical_axiom_count":5,"other":{"x":[1]}}})");
  ASSERT_TRUE(o) << o.error().display();
  ASSERT_TRUE(o->parse_meta().has_value());
  EXPECT_EQ(o->parse_meta()->mapped_axiom_count, 7u);
  EXPECT_EQ(o->parse_meta()->logical_axiom_count, 5u);
  EXPECT_TRUE(o->parse_meta()->observed_constructs.empty());
  // Nothing worth writing: the export leaves it out.
  auto text = ks::export_snapshot_json(*o);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("parse_meta"), std::string::npos);
}

// A kind may be a string or an object with the name as key and null as value. ClassIndividual lets
// x stand at both ends of the assertion, where a plain Class is refused as the individual.
TEST(Import, PunnedKindsAndKindObjects) {
  auto o = ks::from_json_default_limits(
      R"({"format_version":4,"entities":[{"iri":"http://a.org/x","kind":{"ClassIndividual":null}},)"
      R"(["http://a.org/y","ObjectPropertyIndividual"]],)"
      R"("axioms":[{"ClassAssertion":["http://a.org/x","http://a.org/x"]}]})");
  ASSERT_TRUE(o) << o.error().display();
  EXPECT_EQ(o->entity_registry().records[0].kind, core::EntityKind::ClassIndividual);
  EXPECT_EQ(o->entity_registry().records[1].kind, core::EntityKind::ObjectPropertyIndividual);
}

}  // namespace
