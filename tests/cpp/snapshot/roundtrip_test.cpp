/*
 * Tests the snapshot format in both directions: the exact text an ontology is exported to, which
 * members are left out, which input forms the reader accepts, and what an import rebuilds. Most
 * checks compare exported text, since a second export that equals the first shows that the import
 * lost nothing the format writes. snapshot_from_str stops at the parsed document, while
 * from_json_default_limits goes on to build an ontology. The last tests feed damaged text and
 * unknown keys to the import.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/events.hpp"
#include "fixture.hpp"
#include "snapshot/snapshot.hpp"

namespace ks = kavrendil::snapshot;
namespace core = kavrendil::core;

namespace {

// Binary mode keeps line endings as they are on disk, which a byte comparison needs. A file that
// cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string golden(const std::string& name) {
  return read_file(std::string(KAVRENDIL_TEST_DATA_DIR) + "/snapshot/" + name);
}

// Throws because the ASSERT macros work only in functions that return void; gtest reports the
// exception as a failure of the running test.
std::string export_or_die(const core::CoreOntology& o) {
  auto text = ks::export_snapshot_json(o);
  if (!text) throw std::runtime_error(text.error().display());
  return *text;
}

// The text also fixes the layout: two spaces of indentation, empty arrays on one line and no
// newline after the last brace.
TEST(Export, EmptyOntologyIsFiveLines) {
  EXPECT_EQ(export_or_die(core::new_core_ontology()),
            "{\n  \"format_version\": 4,\n  \"entities\": [],\n  \"axioms\": []\n}");
}

TEST(Export, OneClassIsTenLines) {
  core::CoreOntology o = core::new_core_ontology();
  snapshot_test::declare(o, "http://ex.org/A", core::EntityKind::Class);
  EXPECT_EQ(export_or_die(o),
            "{\n"
            "  \"format_version\": 4,\n"
            "  \"entities\": [\n"
            "    {\n"
            "      \"iri\": \"http://ex.org/A\",\n"
            "      \"kind\": \"Class\"\n"
            "    }\n"
            "  ],\n"
            "  \"axioms\": []\n"
            "}");
}

TEST(Export, FullOntologyMatchesGolden) {
  core::CoreOntology o = snapshot_test::full_ontology();
  std::string text = export_or_die(o);
  std::string expected = golden("full.json");
  // An unreadable golden file reads as empty, so this stops with a clear cause before the whole
  // document is printed as a difference.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(text, expected);
}

TEST(RoundTrip, ExportImportExportIsByteIdentical) {
  core::CoreOntology o = snapshot_test::full_ontology();
  std::string first = export_or_die(o);
  auto back = ks::from_json_default_limits(first);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(export_or_die(*back), first);

  // What the import rebuilt.
  EXPECT_EQ(back->entity_count(), o.entity_count());
  // Entities are compared by position, because store and rule records refer to them by id; a
  // changed order would make those ids point elsewhere.
  for (core::EntityId id = 0; id < o.entity_count(); ++id) {
    EXPECT_EQ(back->entity_registry().records[id].kind, o.entity_registry().records[id].kind);
  }
  // The imported ontology holds 23 axioms and its revision counter stands at the same number, yet
  // its change log is empty and it has no limits set. A change to the axioms of the fixture has to
  // be followed here as well as in full.json.
  EXPECT_EQ(back->axiom_store().size(), 23u);
  EXPECT_EQ(back->revision().counter, 23u);
  EXPECT_TRUE(back->change_log().empty());
  EXPECT_FALSE(back->limits().has_value());
  EXPECT_EQ(back->dl_store().expressions, o.dl_store().expressions);
  EXPECT_EQ(back->dl_store().data_exprs, o.dl_store().data_exprs);
  EXPECT_EQ(back->dl_store().axioms, o.dl_store().axioms);
  EXPECT_EQ(back->swrl_rules(), o.swrl_rules());
  ASSERT_TRUE(back->parse_meta().has_value());
  EXPECT_EQ(core::parse_meta_summary(*back->parse_meta()), core::parse_meta_summary(*o.parse_meta()));
}

// Of four axioms, A under B and C under A remain. B under C is removed again and A under C is only
// inferred, so the export must close the gap and keep the order of the other two.
TEST(Export, InferredAndRemovedAxiomsAreLeftOut) {
  core::CoreOntology o = core::new_core_ontology();
  auto a = snapshot_test::declare(o, "http://ex.org/A", core::EntityKind::Class);
  auto b = snapshot_test::declare(o, "http://ex.org/B", core::EntityKind::Class);
  auto c = snapshot_test::declare(o, "http://ex.org/C", core::EntityKind::Class);
  snapshot_test::add(o, core::CoreAxiom::SubClassOf{a, b});
  auto gone = snapshot_test::add(o, core::CoreAxiom::SubClassOf{b, c});
  snapshot_test::add(o, core::CoreAxiom::SubClassOf{c, a});
  ASSERT_TRUE(core::remove_axiom(o, gone));
  ASSERT_TRUE(core::add_inferred_axiom(o, core::CoreAxiom::SubClassOf{a, c}));

  struct Capture : core::EventSink {
    std::vector<std::string> lines;
    // Flattens an event to target|level|message|key=value, so that the test can compare it as one
    // string.
    void on_event(const core::Event& e) override {
      std::string line = std::string(e.target) + "|" + std::string(core::event_level_name(e.level)) + "|" +
                         std::string(e.message);
      for (const auto& f : e.fields) line += "|" + std::string(f.key) + "=" + f.value;
      lines.push_back(line);
    }
  } sink;
  // Only the export runs while the capturing sink is installed. The previous sink goes back before
  // the assertions, since a failed ASSERT leaves the test at once and the sink is a local object.
  auto* previous = core::install_event_sink(&sink);
  std::string text = export_or_die(o);
  core::install_event_sink(previous);

  auto snap = ks::snapshot_from_str(text);
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->axioms.size(), 2u);
  EXPECT_EQ(snap->axioms[0].iris, (std::vector<std::string>{"http://ex.org/A", "http://ex.org/B"}));
  EXPECT_EQ(snap->axioms[1].iris, (std::vector<std::string>{"http://ex.org/C", "http://ex.org/A"}));
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0],
            "kavrendil_core::serialize|" + std::string(core::event_level_name(core::EventLevel::Warn)) +
                "|JSON export omits inferred axioms; round-trip will not preserve materialized axioms"
                "|inferred_axiom_count=1");
}

// Counts alone do not make parse_meta worth writing: with 5 of 5 axioms mapped and nothing skipped
// it is left out, and a single skipped axiom brings it in.
TEST(Export, OptionalMembersOnlyWhenTheyHoldSomething) {
  core::CoreOntology o = core::new_core_ontology();
  core::ParseMeta meta;
  meta.mapped_axiom_count = 5;
  meta.logical_axiom_count = 5;
  core::set_parse_meta(o, meta);
  core::dl_store_mut(o);  // an empty store stays unwritten
  std::string text = export_or_die(o);
  EXPECT_EQ(text.find("parse_meta"), std::string::npos);
  EXPECT_EQ(text.find("\"dl\""), std::string::npos);

  meta.skipped_axiom_count = 1;
  core::set_parse_meta(o, meta);
  EXPECT_NE(export_or_die(o).find("\"skipped_axiom_count\": 1"), std::string::npos);

  // One data range is enough for the store to be written, even with no expressions or axioms. A
  // variant without members is written as a bare string, "Top".
  core::dl_store_mut(o).data_exprs.push_back(core::DataExpr::Top{});
  EXPECT_NE(export_or_die(o).find("\"data_exprs\": [\n      \"Top\"\n    ]"), std::string::npos);
}

TEST(Export, PercentEncodedHashStaysAsStored) {
  // Only an imported ontology can hold "%23" in a stored IRI.
  std::string doc = R"({"format_version":4,"entities":[{"iri":"http://ex.org/a%23b","kind":"Class"}],"axioms":[]})";
  auto o = ks::from_json_default_limits(doc);
  ASSERT_TRUE(o) << o.error().display();
  // The quotes are part of the search, so neither a decoded "#" nor a second encoding to "%2523"
  // would match.
  EXPECT_NE(export_or_die(*o).find("\"http://ex.org/a%23b\""), std::string::npos);
}

TEST(Export, FileAndInternalSchemesRoundTrip) {
  // Relative IRIs of a loaded file and anonymous individuals carry these schemes.
  core::CoreOntology o = core::new_core_ontology();
  snapshot_test::declare(o, "file:///tmp/x", core::EntityKind::Class);
  snapshot_test::declare(o, "internal:anon1", core::EntityKind::Individual);
  std::string text = export_or_die(o);
  auto back = ks::from_json_default_limits(text);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(export_or_die(*back), text);
}

// Records may be arrays with their members in a fixed order: ["1","t"] is lexical then datatype.
// {"Class":null} means the same as "Class", and a filler may be null or missing. Only the document
// is read here, so property 0 is accepted although the one entity is a class, and "i" and "p" need
// no declaration.
TEST(Document, PositionalFormsReadLikeObjects) {
  std::string objects = R"({"format_version":3,"entities":[{"iri":"http://a.org/x","kind":"Class"}],
    "axioms":[{"SubClassOf":{"subclass":"http://a.org/x","superclass":"http://a.org/x"}},
              {"DataPropertyAssertion":{"individual":"i","property":"p","value":{"lexical":"1","datatype":"t"}}}],
    "dl":{"expressions":[{"MinCardinality":{"n":1,"property":{"Atomic":0}}}],"data_exprs":[],"axioms":[]},
    "swrl_rules":[{"body":[{"Class":{"class":0,"arg":{"Variable":"x"}}}],"head":[]}],
    "parse_meta":{"warnings":["w"],"mapped_axiom_count":1,"skipped_axiom_count":2,"logical_axiom_count":3}})";
  std::string arrays = R"({"format_version":3,"entities":[["http://a.org/x",{"Class":null}]],
    "axioms":[{"SubClassOf":["http://a.org/x","http://a.org/x"]},
              {"DataPropertyAssertion":["i","p",["1","t"]]}],
    "dl":[[{"MinCardinality":[1,{"Atomic":0},null]}],[],[]],
    "swrl_rules":[[[{"Class":[0,{"Variable":"x"}]}],[]]],
    "parse_meta":[["w"],1,2,3]})";
  auto a = ks::snapshot_from_str(objects);
  auto b = ks::snapshot_from_str(arrays);
  ASSERT_TRUE(a) << a.error().display();
  ASSERT_TRUE(b) << b.error().display();
  // Both snapshots go through the same writer, so equal text stands for equal content.
  EXPECT_EQ(ks::write_snapshot(*a), ks::write_snapshot(*b));
  EXPECT_NE(ks::write_snapshot(*a).find("\"filler\": null"), std::string::npos);
}

TEST(Document, NullOptionalMembersAreAbsent) {
  auto s = ks::snapshot_from_str(
      R"({"format_version":4,"entities":[],"axioms":[],"dl":null,"swrl_rules":null,"parse_meta":null})");
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_FALSE(s->dl);
  EXPECT_FALSE(s->swrl_rules);
  EXPECT_FALSE(s->parse_meta);
}

// Records refer to expressions by position, so dropping a duplicate on import would shift the ids
// after it. Both copies therefore stay, and interning the same expression later returns the first,
// id 0, without adding a third.
TEST(Document, StoreReadAsWrittenKeepsDuplicatesAndInternsToFirst) {
  auto o = ks::from_json_default_limits(
      R"({"format_version":4,"entities":[{"iri":"http://a.org/A","kind":"Class"}],"axioms":[],
          "dl":{"expressions":[{"Atomic":0},{"Atomic":0}],"data_exprs":[],"axioms":[]}})");
  ASSERT_TRUE(o) << o.error().display();
  ASSERT_EQ(o->dl_store().expressions.size(), 2u);
  core::CoreOntology copy = *o;
  EXPECT_EQ(core::intern_class_expr(core::dl_store_mut(copy), core::ClassExpr::Atomic{0}), 0u);
  EXPECT_EQ(copy.dl_store().expressions.size(), 2u);
}

// A named key or disjoint property stays a bare id, as in every earlier
// snapshot; an inverse is written tagged, like any property expression.
TEST(Document, KeyAndDisjointnessListsCarryInverses) {
  // Leaves both the store and the document open; each use appends the axiom list and closes with
  // "]}}". Entity 0 is the class, 1 and 2 are the properties p and q.
  const std::string head =
      R"({"format_version":4,"entities":[["http://a.org/C","Class"],["http://a.org/p","ObjectProperty"],)"
      R"(["http://a.org/q","ObjectProperty"]],"axioms":[],"dl":{"expressions":[{"Atomic":0}],"data_exprs":[],)";
  auto o = ks::from_json_default_limits(
      head + R"("axioms":[{"HasKey":{"class":0,"object_properties":[{"Inverse":1},2],"data_properties":[]}},)"
             R"({"DisjointObjectProperties":[{"Inverse":1},2]},{"DisjointObjectProperties":[1,2]}]}})");
  ASSERT_TRUE(o) << o.error().display();
  using P = core::PropExpr;
  const std::vector<P> mixed{P::inverse(1), P::atomic(2)};
  const auto& axioms = o->dl_store().axioms;
  ASSERT_EQ(axioms.size(), 3u);
  EXPECT_EQ(axioms[0].as<core::DlAxiom::HasKey>().object_properties, mixed);
  EXPECT_EQ(axioms[1].as<core::DlAxiom::DisjointObjectProperties>().members, mixed);
  EXPECT_EQ(axioms[2].as<core::DlAxiom::DisjointObjectProperties>().members, (std::vector<P>{P::atomic(1), P::atomic(2)}));
  std::string text = export_or_die(*o);
  // Dropping the layout lets the searches below use compact text. It is harmless because no string
  // in this document contains a space, and the import below then reads the compact form as well.
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
  EXPECT_NE(text.find(R"("object_properties":[{"Inverse":1},2])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"DisjointObjectProperties":[{"Inverse":1},2]})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"DisjointObjectProperties":[1,2]})"), std::string::npos) << text;
  auto back = ks::from_json_default_limits(text);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(back->dl_store().axioms, axioms);
  // The inverse of a class is refused like a bare class id would be.
  EXPECT_FALSE(ks::from_json_default_limits(head + R"("axioms":[{"DisjointObjectProperties":[{"Inverse":0},2]}]}})"));
}

}  // namespace

namespace {

// Every prefix and many single-byte changes of a full document give either
// an ontology or an error; never a crash or a hang.
TEST(Robustness, DamagedDocumentsFailCleanly) {
  std::string doc = export_or_die(snapshot_test::full_ontology());
  size_t ok = 0, failed = 0;
  // Cuts at 0, 7, 14 and so on below the size, which makes the size divided by 7, rounded up: 15
  // bytes give 3 cuts, and (15 + 6) / 7 is 3.
  for (size_t cut = 0; cut < doc.size(); cut += 7) {
    auto o = ks::from_json_default_limits(doc.substr(0, cut));
    (o ? ok : failed)++;
  }
  const char replacements[] = {'{', '}', '[', ']', ',', ':', '"', '\\', '0', '9', '-', 'x', ' ', '\x01', '\xff'};
  // A fixed seed and unsigned arithmetic, which wraps, give the same damage on every run, so a
  // failure can be repeated.
  uint32_t state = 12345;
  for (int n = 0; n < 3000; ++n) {
    state = state * 1103515245u + 12345u;
    std::string damaged = doc;
    // Position and replacement come from different shifts of the state. The array has no
    // terminator, so sizeof is the number of choices, 15. A replacement may equal the byte it
    // overwrites, so not every changed document has to fail.
    damaged[(state >> 8) % damaged.size()] = replacements[(state >> 3) % sizeof replacements];
    auto o = ks::from_json_default_limits(damaged);
    (o ? ok : failed)++;
  }
  EXPECT_GT(failed, 0u);
  EXPECT_EQ(ok + failed, (doc.size() + 6) / 7 + 3000);
}

// Unknown keys are placed in the store, in a rule and inside an atom. The one in the store holds
// nested arrays and objects, so the reader must skip a whole value to find "data_exprs" after it.
TEST(Document, StoreAndRuleRecordsSkipUnknownKeys) {
  auto o = ks::from_json_default_limits(
      R"({"format_version":4,"entities":[["http://a.org/A","Class"]],"axioms":[],)"
      R"("dl":{"expressions":[{"Atomic":0}],"note":{"a":[1,{"b":null}]},"data_exprs":[],"axioms":[]},)"
      R"("swrl_rules":[{"comment":"x","body":[{"Class":{"class":0,"arg":{"Variable":"x"},"note":1}}],"head":[]}]})");
  ASSERT_TRUE(o) << o.error().display();
  EXPECT_EQ(o->swrl_rules().size(), 1u);
}

}  // namespace
