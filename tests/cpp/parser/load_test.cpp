/*
 * Drives the ontology loader from a path or a text to a CoreOntology and checks the counts,
 * warnings and exact error texts that come out. Tests enter through load_ontology and its lenient
 * and sandboxed forms, or half way in, where parse_document_text gives a parsed model and
 * map_parsed turns it into an ontology. Strict and lenient loads of one input are often paired:
 * strict refuses what lenient skips with a warning. The cancel token, the side-by-side switch and
 * the reader hook act outside the call's arguments, so tests confine them to a scope or set them
 * back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "core/cancel.hpp"
#include "core/parallel.hpp"
#include "parser/load.hpp"
#include "parser/read.hpp"
#include "test_util.hpp"

namespace kp = kavrendil::parser;
namespace kc = kavrendil::core;
namespace fs = std::filesystem;
using kp::testing_util::TempDir;

namespace {

// The macro has to expand to a string literal, because the path is built by joining adjacent
// literals at compile time.
const std::string kData = KAVRENDIL_TEST_DATA_DIR "/load/";

std::string fixture(const std::string& name) { return kData + name; }

// The store's size still includes removed axioms, so they are subtracted to get the axioms that
// stand.
std::size_t told_count(const kc::CoreOntology& o) {
  return o.axiom_store().size() - o.axiom_store().removed_count();
}

// ----- fixtures in the four syntaxes -----

class FamilyTest : public ::testing::TestWithParam<const char*> {};

// The parameter is a file extension, so the same numbers must come out of family.ofn, family.owx,
// family.ttl and family.rdf. A change to one fixture has to be made in all four.
TEST_P(FamilyTest, LoadsWithExpectedCounts) {
  auto loaded = kp::load_ontology(fixture(std::string("family.") + GetParam()));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(told_count(*loaded), 7u);
  EXPECT_EQ(loaded->dl_store().axioms.size(), 4u);
  ASSERT_TRUE(loaded->parse_meta().has_value());
  auto summary = kc::parse_meta_summary(*loaded->parse_meta());
  // The summary holds the warnings, then the mapped, skipped and logical counts: 7 mapped + 0
  // skipped = 7 logical. The 4 axioms in the DL store do not enter into it.
  EXPECT_EQ(summary, (kc::ParseMetaSummary{{}, 7, 0, 7}));
  EXPECT_TRUE(loaded->change_log().empty());
  EXPECT_TRUE(loaded->parse_meta()->mapped_constructs.contains(kc::OwlConstruct::SubClassOfExistential));
  EXPECT_TRUE(loaded->parse_meta()->observed_constructs.contains(kc::OwlConstruct::Annotation));
  EXPECT_EQ(loaded->limits()->max_entities, 1000000u);
}

// The same two problems are counted differently by the two modes. Strict reports 2 skips, the
// failed registration and the assertion. Lenient gives a warning for each, but its skipped count
// is 1, so that 1 mapped + 1 skipped = 2 logical axioms.
TEST_P(FamilyTest, StrictAndLenientDifferOnSkips) {
  std::string path = fixture(std::string("skips.") + GetParam());
  auto strict = kp::load_ontology(path);
  ASSERT_FALSE(strict.has_value());
  // A literal typed with a class: the failed registration and the assertion.
  EXPECT_EQ(strict.error().display(), "parse error: strict parse: skipped 2 axioms due to limits or mapping failures");
  auto lenient = kp::load_ontology_lenient(path);
  ASSERT_TRUE(lenient.has_value()) << lenient.error().display();
  auto summary = kc::parse_meta_summary(*lenient->parse_meta());
  EXPECT_EQ(summary, (kc::ParseMetaSummary{{"failed to register entity http://example.org/skips#C: parse error: entity kind "
                                               "mismatch for http://example.org/skips#C: expected Datatype, found Class",
                                               "ABox assertion not mapped in v0.2"},
                                              1, 1, 2}));
}

// Compares whole contents and not just counts, so anything that differs from one load to the next,
// such as an order or an identifier, shows up here even when the totals agree.
TEST_P(FamilyTest, TwoLoadsAreIdentical) {
  std::string path = fixture(std::string("family.") + GetParam());
  auto a = kp::load_ontology_lenient(path);
  auto b = kp::load_ontology_lenient(path);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(*a->parse_meta(), *b->parse_meta());
  EXPECT_EQ(a->axiom_store().axioms(), b->axiom_store().axioms());
  EXPECT_EQ(a->dl_store().axioms, b->dl_store().axioms);
  EXPECT_EQ(a->entity_registry().records, b->entity_registry().records);
}

// Each name completes both "family." and "skips.", so a further syntax needs both fixtures. The
// list also covers the FamilyTest cases defined further down, since gtest expands the suite when
// the program starts and not at this line.
INSTANTIATE_TEST_SUITE_P(Syntaxes, FamilyTest, ::testing::Values("ofn", "owx", "ttl", "rdf"));

// Under a set cancel token (Ctrl-C) a load in any syntax fails with the
// cancellation and builds nothing; the same load without it succeeds (above).
TEST_P(FamilyTest, CancelledLoadFails) {
  kc::CancelToken token;
  token.cancel();
  // The load functions take no token; they find it through this scope. The token is declared first
  // so that it outlives the scope, as locals are destroyed in reverse order.
  kc::ScopedCancel scope(token);
  auto loaded = kp::load_ontology(fixture(std::string("family.") + GetParam()));
  ASSERT_FALSE(loaded.has_value());
  EXPECT_NE(loaded.error().display().find("load cancelled"), std::string::npos) << loaded.error().display();
}

// The readers look at the token part way through a long document (every few
// thousand axioms or statements: the error names the line they stopped at),
// and the mapping looks on its own.
std::string long_document(const std::string& syntax, int axioms) {
  // Any syntax other than "ofn" gets the Turtle form. Both forms declare the same empty prefix, so
  // that :C0 names the same class in each.
  std::string text = syntax == "ofn" ? "Prefix(:=<http://example.org/t#>)\nOntology(<http://example.org/t>\n"
                                      : "@prefix : <http://example.org/t#> .\n"
                                        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
  // Builds one chain, C0 under C1 under C2 and so on: 10000 axioms name 10001 classes. No axiom is
  // repeated, so the count of axioms stays equal to the argument.
  for (int i = 0; i < axioms; ++i) {
    text += syntax == "ofn" ? fmt::format("SubClassOf(:C{} :C{})\n", i, i + 1)
                            : fmt::format(":C{} rdfs:subClassOf :C{} .\n", i, i + 1);
  }
  // Closes the Ontology( opened in the header; the Turtle form has nothing to close.
  if (syntax == "ofn") text += ")\n";
  return text;
}

TEST(CancelledLoad, ReadersStopPartWay) {
  for (const auto& [syntax, format] : {std::pair{std::string("ofn"), kp::InputFormat::Functional},
                                       std::pair{std::string("ttl"), kp::InputFormat::Turtle}}) {
    // The length matters: a document shorter than the readers' checking interval would be read to
    // its end without a look at the token, and this test would fail.
    const std::string text = long_document(syntax, 10000);
    kc::CancelToken token;
    token.cancel();
    kc::ScopedCancel scope(token);
    auto parsed = kp::parse_document_text(text, format, kp::strict_options(), "file:/c/t");
    ASSERT_FALSE(parsed.has_value()) << syntax;
    // The line number in the text shows that the reader itself stopped. The mapping's
    // cancellation, checked in MappingStops, has no line.
    EXPECT_TRUE(parsed.error().display().find("load cancelled (line ") != std::string::npos)
        << parsed.error().display();
  }
}

TEST(CancelledLoad, MappingStops) {
  // Parsed with no token in force, so the long document gets through the reader and the
  // cancellation below can only come from the mapping.
  auto parsed = kp::parse_document_text(long_document("ofn", 10000), kp::InputFormat::Functional,
                                        kp::strict_options(), "file:/c/t");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
  {
    // The inner block ends the cancellation before the second map_parsed call, which would
    // otherwise fail in the same way.
    kc::CancelToken token;
    token.cancel();
    kc::ScopedCancel scope(token);
    auto mapped = kp::map_parsed(*parsed, kp::strict_options());
    ASSERT_FALSE(mapped.has_value());
    // Compared as a whole text, unlike the reader's error, because the mapping adds no position to
    // it.
    EXPECT_EQ(mapped.error().display(), kp::LoadError::parse(kc::kLoadCancelledText).display());
  }
  // Maps the same parsed model again: a cancelled mapping must leave it intact, with all 10000
  // axioms still to be had.
  auto mapped = kp::map_parsed(*parsed, kp::strict_options());
  ASSERT_TRUE(mapped.has_value()) << mapped.error().display();
  EXPECT_EQ(told_count(mapped->ontology), 10000u);
}

// Every component kind, mapped alike from every syntax (counts checked by hand).
class AllComponentsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(AllComponentsTest, MapsEveryKind) {
  auto loaded = kp::load_ontology_lenient(fixture(std::string("all_components.") + GetParam()));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  std::map<std::string, int> told, dl;
  // A count starts at zero when its kind is first met. Comparing whole maps then catches a kind
  // that turns up unexpectedly as well as a wrong number.
  for (const auto& a : loaded->axiom_store().axioms()) told[std::string(a.kind_name())]++;
  for (const auto& a : loaded->dl_store().axioms) dl[std::string(kc::dl_axiom_kind_name(a.kind()))]++;
  std::map<std::string, int> expected_told{
      {"AsymmetricObjectProperty", 1}, {"ClassAssertion", 2}, {"DifferentIndividuals", 2},
      {"DisjointClasses", 2}, {"EquivalentObjectProperties", 1}, {"FunctionalObjectProperty", 1},
      {"InverseFunctionalObjectProperty", 1}, {"InverseObjectProperties", 1}, {"IrreflexiveObjectProperty", 1},
      {"ObjectPropertyAssertion", 2}, {"ObjectPropertyDomain", 1}, {"ReflexiveObjectProperty", 1},
      {"SameIndividual", 1}, {"SubClassOf", 2}, {"SubClassOfExistential", 1}, {"SubObjectPropertyOf", 1},
      {"SymmetricObjectProperty", 1}, {"TransitiveObjectProperty", 1}};
  // A kind can appear in both maps, as ClassAssertion does with 2 told and 3 DL axioms. The two
  // stores are therefore counted apart, and an axiom that moves from one to the other changes both
  // expectations.
  std::map<std::string, int> expected_dl{
      {"ClassAssertion", 3}, {"DataPropertyAssertion", 3}, {"DataPropertyDomain", 1}, {"DataPropertyRange", 1},
      {"DatatypeDefinition", 1}, {"DisjointClasses", 3}, {"DisjointDataProperties", 1},
      {"DisjointObjectProperties", 2}, {"EquivalentClasses", 2}, {"EquivalentDataProperties", 1},
      {"FunctionalDataProperty", 1}, {"HasKey", 1}, {"InverseFunctionalObjectProperty", 1},
      {"IrreflexiveObjectProperty", 1}, {"NegativeDataPropertyAssertion", 1},
      {"NegativeObjectPropertyAssertion", 1}, {"ObjectPropertyRange", 1}, {"SubClassOf", 28},
      {"SubDataPropertyOf", 1}, {"SubObjectPropertyChain", 1}};
  EXPECT_EQ(told, expected_told);
  EXPECT_EQ(dl, expected_dl);
  const auto& meta = *loaded->parse_meta();
  // DisjointUnion goes to the DL store as an equivalence and a disjointness
  // (DL-only axioms are not counted as mapped).
  EXPECT_EQ(meta.mapped_axiom_count, 23u);
  EXPECT_EQ(meta.skipped_axiom_count, 1u);
  // The expected_told numbers add up to the 23 mapped axioms; with the 1 skipped that makes 24.
  // The DL store's numbers are not part of this sum.
  EXPECT_EQ(meta.logical_axiom_count, 24u);
  EXPECT_FALSE(meta.abox_inconsistent);
  // A built-in atom keeps the rule out.
  EXPECT_TRUE(loaded->swrl_rules().empty());
  std::set<std::string> warnings(meta.warnings.begin(), meta.warnings.end());
  // The import is not loaded, and says so.
  EXPECT_EQ(warnings, (std::set<std::string>{"SWRL rule not mapped in v0.2", "import not loaded: http://example.org/imported"}));
  std::set<kc::OwlConstruct> observed, mapped;
  // The constructs are given by their numeric enum values, so inserting or reordering enumerators
  // in OwlConstruct changes what these lists mean. The fixture must use every value from 0 to 38.
  for (int c = 0; c <= 38; ++c) observed.insert(static_cast<kc::OwlConstruct>(c));
  // These 21 values are a subset of the observed ones: a construct can be seen in the input
  // without being counted as mapped.
  for (int c : {0, 1, 4, 7, 13, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 30, 31, 32, 35}) {
    mapped.insert(static_cast<kc::OwlConstruct>(c));
  }
  EXPECT_EQ(meta.observed_constructs, observed);
  EXPECT_EQ(meta.mapped_constructs, mapped);
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, AllComponentsTest, ::testing::Values("ofn", "owx", "ttl", "rdf"));

// With no told axiom at all, the mapped and logical counts are 2 and not 0. This differs from
// all_components, where told axioms exist and DL-only ones stay out of the mapped count.
TEST(LoadCounts, DlOnlyOntologyCountsDlAxioms) {
  auto loaded = kp::load_ontology(fixture("dl_only.ofn"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(told_count(*loaded), 0u);
  EXPECT_EQ(kc::parse_meta_summary(*loaded->parse_meta()), (kc::ParseMetaSummary{{}, 2, 0, 2}));
}

// ----- validation through the load -----

struct ValidationCase {
  const char* file;
  // Written without the "parse error: " prefix, which the test puts in front before comparing with
  // display().
  const char* message;
};

class ValidationFailure : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(ValidationFailure, StrictFailsLenientLoads) {
  auto strict = kp::load_ontology(fixture(GetParam().file));
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().display(), std::string("parse error: ") + GetParam().message);
  auto lenient = kp::load_ontology_lenient(fixture(GetParam().file));
  // The lenient load of the same file must succeed, so these findings are grounds for refusal in
  // strict mode only.
  EXPECT_TRUE(lenient.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ValidationFailure,
    ::testing::Values(ValidationCase{"mixed_individuals.ofn", "same/different individuals cannot mix named and blank nodes"},
                      ValidationCase{"blank_cycle.ofn", "cyclic blank-node object property chain"},
                      ValidationCase{"bad_integer.ofn", "invalid xsd:integer literal \"12a\""}));

// A large document has its checks made side by side, and the read model
// freed beside them: the same verdicts, the first check's first; a clean one
// loads as on one thread.
TEST(LoadValidation, LargeDocumentGivesTheSameVerdicts) {
  std::string padding;
  // Forms a binary tree under C0: i = 1 and 2 give parent 0, i = 3 and 4 give parent 1, and i =
  // 39999 gives parent 19999. That is 39999 distinct axioms with no cycle, and the hierarchy is
  // only 15 levels deep.
  for (int i = 1; i < 40000; ++i) padding += fmt::format("SubClassOf(:C{} :C{})\n", i, (i - 1) / 2);
  const std::string mixed = "SameIndividual(:a _:b)\n";
  // x points to y and y back to x through the same property, the smallest cycle that needs two
  // blank nodes.
  const std::string cycle = "ObjectPropertyAssertion(:p _:x _:y)\nObjectPropertyAssertion(:p _:y _:x)\n";
  auto document = [&](const std::string& faults) {
    return "Prefix(:=<http://example.org/big#>)\nOntology(<http://example.org/big>\n" + padding + faults + ")\n";
  };
  TempDir dir;
  struct Case {
    std::string faults;
    const char* message;  // nullptr: loads
  };
  // The third case has both faults, with the cycle written first, and still expects the message
  // about mixed individuals. The order of the checks decides which error is reported, not the
  // position in the document or which thread finishes first.
  for (const Case& c : {Case{mixed, "same/different individuals cannot mix named and blank nodes"},
                        Case{cycle, "cyclic blank-node object property chain"},
                        Case{cycle + mixed, "same/different individuals cannot mix named and blank nodes"},
                        Case{"", nullptr}}) {
    SCOPED_TRACE(c.faults);
    const std::string path = dir.write("big.ofn", document(c.faults));
    std::optional<kc::CoreOntology> one;  // the clean load on one thread
    // The run on one thread must come first, because its result becomes the reference for the run
    // side by side.
    for (bool side_by_side : {false, true}) {
      kc::allow_side_by_side(side_by_side);
      auto strict = kp::load_ontology(path);
      auto lenient = kp::load_ontology_lenient(path);
      // Switched back on before the first ASSERT, which returns from the test on failure and would
      // leave the setting off for later tests.
      kc::allow_side_by_side(true);
      ASSERT_TRUE(lenient.has_value());
      // Keeps the padding honest: 39999 axioms are above 1 << 15 = 32768. Were the padding cut
      // below that, both runs could take the same road and the comparison would prove nothing.
      EXPECT_GE(told_count(*lenient), std::size_t{1} << 15);  // large enough for the checks side by side
      if (c.message) {
        ASSERT_FALSE(strict.has_value());
        EXPECT_EQ(strict.error().display(), std::string("parse error: ") + c.message);
      } else {
        ASSERT_TRUE(strict.has_value()) << strict.error().display();
        if (!one) {
          // Only the first clean run gets here. It is moved into the reference and the loop goes
          // on, since there is nothing yet to compare it with.
          one = std::move(*strict);
          continue;
        }
        EXPECT_EQ(strict->axiom_store().axioms(), one->axiom_store().axioms());
        // Equal texts in equal order mean that IRIs were entered in the same sequence, whichever
        // way the work was divided.
        EXPECT_EQ(strict->iri_pool().texts, one->iri_pool().texts);
        EXPECT_EQ(*strict->parse_meta(), *one->parse_meta());
      }
    }
  }
}

// ----- path checks -----

TEST(LoadPaths, NotAFile) {
  TempDir dir;
  fs::create_directory(dir.path() / "sub");
  // The link's target is never created, so the link itself exists while the file it leads to does
  // not.
  fs::create_symlink(dir.path() / "nowhere.ofn", dir.path() / "dangling.ofn");
  // A directory, an absent file and a dangling link all give the same error, which names the path
  // as the caller wrote it.
  for (const char* name : {"sub", "missing.ofn", "dangling.ofn"}) {
    auto r = kp::load_ontology((dir.path() / name).string());
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().display(), "parse error: not a file: " + (dir.path() / name).string()) << name;
  }
}

TEST(LoadPaths, SandboxErrors) {
  TempDir dir;
  auto base = dir.path() / "base";
  fs::create_directory(base);
  dir.write("base/ok.ofn", "Ontology(<urn:ok>)");
  auto outside = dir.write("outside.ofn", "Ontology(<urn:out>)");
  // The link lies inside the base but its target does not, so a check of the path's spelling alone
  // would let it through.
  fs::create_symlink(outside, base / "link.ofn");

  auto ok = kp::load_ontology_in(base.string(), "ok.ofn");
  EXPECT_TRUE(ok.has_value()) << ok.error().display();

  // The error shows the resolved path, with "base/.." folded away, and not the "../outside.ofn"
  // that was asked for.
  auto escape = kp::load_ontology_in(base.string(), "../outside.ofn");
  ASSERT_FALSE(escape.has_value());
  EXPECT_EQ(escape.error().display(), "parse error: path " + outside + " escapes allowed base " + base.string());

  auto absolute = kp::load_ontology_in(base.string(), outside);
  ASSERT_FALSE(absolute.has_value());
  EXPECT_EQ(absolute.error().text(), "path " + outside + " escapes allowed base " + base.string());

  // Lenient mode relaxes the treatment of content, not the sandbox: the link is followed and
  // refused by its target.
  auto link = kp::load_ontology_in_lenient(base.string(), "link.ofn");
  ASSERT_FALSE(link.has_value());
  EXPECT_EQ(link.error().text(), "path " + outside + " escapes allowed base " + base.string());

  // Has more parent steps than the temporary directory is deep, so resolution runs past the root.
  // This has its own message, as there is no resolved path to name.
  auto root = kp::load_ontology_in(base.string(), "../../../../../../../../../../../../../../../../../../../..");
  ASSERT_FALSE(root.has_value());
  EXPECT_EQ(root.error().display(), "parse error: path escapes beyond filesystem root");

  // The base counts as lying within itself, so this passes the sandbox check and fails at the
  // later test for a file.
  auto itself = kp::load_ontology_in(base.string(), ".");
  ASSERT_FALSE(itself.has_value());
  EXPECT_EQ(itself.error().text(), "not a file: " + base.string());
}

// ----- detection and size limits -----

TEST(LoadDetection, UnsupportedFormatNamesRequestedPath) {
  TempDir dir;
  // The name has no extension and the words match no syntax, so neither gives a format. The error
  // has its own kind, and its display starts with "unsupported format" and not "parse error".
  auto path = dir.write("onto", "just some words");
  auto r = kp::load_ontology(path);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), kp::LoadError::Kind::UnsupportedFormat);
  EXPECT_EQ(r.error().display(), "unsupported format: could not detect OWL/RDF format for " + path);
}

TEST(LoadDetection, TextThatIsNoUtf8SaysSoInsteadOfUnknownFormat) {
  TempDir dir;
  struct Case {
    std::string name, content, display;
  };
  // A head of full size cut inside a character is still only of unknown format.
  std::string cut = std::string(kp::kSampleBytes - 1, 'a') + "\xC3\xA9 words";
  // The byte 0xFF can't occur in UTF-8; the four characters "<?xm" before it put it at index 4. In
  // the second case the sample ends after 0xC3, the first half of a two-byte character, and this
  // must not count as bad encoding.
  for (const Case& c : {Case{"x.owx", "<?xm\xFF", "parse error: invalid utf-8 sequence of 1 bytes from index 4"},
                        Case{"z", cut, "unsupported format: could not detect"}}) {
    auto r = kp::load_ontology(dir.write(c.name, c.content));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_TRUE(r.error().display().starts_with(c.display)) << r.error().display();
  }
}

TEST(LoadDetection, OwlExtensionSniffsTheOpenFile) {
  TempDir dir;
  // Turtle text under the .owl extension: the name doesn't settle the syntax, so the loader has to
  // look at the content to find the 7 axioms.
  auto path = dir.write("onto.owl", kp::testing_util::read_text(fixture("family.ttl")));
  auto r = kp::load_ontology(path);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(told_count(*r), 7u);
}

TEST(LoadRdf, UnmappedInputBecomesAWarning) {
  TempDir dir;
  auto path = dir.write("partial.ttl",
                        "@prefix : <http://example.org/p#> .\n"
                        "@prefix owl: <http://www.w3.org/2002/07/owl#> .\n"
                        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                        ":A a owl:Class .\n:B a owl:Class ; rdfs:subClassOf :A .\n"
                        "[ a owl:Restriction ; owl:onProperty :p ] rdfs:subClassOf :A .\n");
  auto r = kp::load_ontology_lenient(path);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  const auto& warnings = r->parse_meta()->warnings;
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(warnings[0].starts_with("RDF input not mapped to OWL: ")) << warnings[0];
  EXPECT_NE(warnings[0].find("unmapped"), std::string::npos);
  // The lost subclass axiom is logical content: warned about and counted.
  EXPECT_TRUE(warnings[1].starts_with("logical content not mapped to OWL, skipped: ")) << warnings[1];
  EXPECT_NE(warnings[1].find("(line 6)"), std::string::npos) << warnings[1];
  EXPECT_EQ(r->parse_meta()->skipped_axiom_count, 1u);
  EXPECT_EQ(told_count(*r), 1u);
  // A strict load refuses it, naming the triple and its line.
  auto strict = kp::load_ontology(path);
  ASSERT_FALSE(strict.has_value());
  EXPECT_TRUE(strict.error().display().starts_with("parse error: strict parse: 1 axioms or class expressions not mapped"))
      << strict.error().display();
  EXPECT_NE(strict.error().display().find("(line 6)"), std::string::npos) << strict.error().display();
}

TEST(LoadDetection, InvalidUtf8IsRefused) {
  TempDir dir;
  // The index counts bytes from zero over the whole file: "Ontology(<urn:o> " takes 17,
  // "SubClassOf(" 11 and "<urn:a" 6, so the bad byte is at 34.
  auto ofn = dir.write("bad.ofn", "Ontology(<urn:o> SubClassOf(<urn:a\xff> <urn:b>))");
  auto r = kp::load_ontology_lenient(ofn);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "parse error: invalid utf-8 sequence of 1 bytes from index 34");
  // 0xC3 opens a two-byte character, but a quote follows it, so that one byte is the invalid
  // sequence. The first line takes 21 bytes and ":a :b" with its space and quote 7, which gives
  // index 28.
  auto ttl = dir.write("bad.ttl", "@prefix : <urn:a#> .\n:a :b \"\xc3\" .\n");
  auto t = kp::load_ontology_lenient(ttl);
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().display(), "parse error: invalid utf-8 sequence of 1 bytes from index 28");
}

TEST(LoadDetection, ContentDecidesWithoutExtension) {
  TempDir dir;
  // Functional syntax under an upper-case .TTL: the file must not be read as Turtle because of its
  // name, or the load would fail.
  auto path = dir.write("onto.TTL", kp::testing_util::read_text(fixture("family.ofn")));
  auto r = kp::load_ontology(path);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(told_count(*r), 7u);
}

std::string padded_functional(std::size_t size) {
  std::string text = "Ontology(<urn:pad>)\n";
  // Pads with spaces, which add no components, so only the size can make a load fail. The text
  // itself is 20 bytes long; a size below 19 would cut off the closing parenthesis.
  text.resize(size, ' ');
  return text;
}

TEST(LoadLimits, FileSizeAtLimitPassesOneMoreFails) {
  TempDir dir;
  // This is 64 * 1024 * 1024 bytes, the limit that load_ontology applies by default. The limit is
  // inclusive: exactly this size loads, and one byte more is refused.
  const std::size_t limit = 67108864;
  auto exact = dir.write("exact.ofn", padded_functional(limit));
  auto ok = kp::load_ontology(exact);
  EXPECT_TRUE(ok.has_value()) << ok.error().display();
  // Keeps the two 64 MiB files from being on disk together.
  fs::remove(exact);
  auto over = dir.write("over.ofn", padded_functional(limit + 1));
  auto r = kp::load_ontology(over);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "parse error: file size 67108865 exceeds limit of 67108864 bytes");
}

TEST(LoadLimits, RdfXmlRoadIsBoundedToo) {
  TempDir dir;
  auto options = kp::lenient_options();
  std::string text = kp::testing_util::read_text(fixture("family.rdf"));
  // One byte less than the fixture's size, so the file is over the limit by the smallest amount,
  // whatever the fixture's length.
  options.max_file_bytes = text.size() - 1;
  auto path = dir.write("f.rdf", text);
  auto r = kp::load_ontology_file(path, options, std::nullopt, false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), fmt::format("file size {} exceeds limit of {} bytes", text.size(), text.size() - 1));
}

TEST(LoadLimits, InMemoryTextBound) {
  auto options = kp::strict_options();
  options.max_file_bytes = 20;
  // The ontology text takes 20 bytes, so this is the whole of it plus one space. Cutting it back
  // to 20 below removes only that space and leaves a document that parses at exactly the limit.
  std::string text = padded_functional(21);
  auto r = kp::parse_document_text(text, kp::InputFormat::Functional, options);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "parse error: input size 21 exceeds limit of 20 bytes");
  EXPECT_TRUE(kp::parse_document_text(text.substr(0, 20), kp::InputFormat::Functional, options).has_value());
}

TEST(LoadLimits, PrescanRefusesBeforeParsing) {
  TempDir dir;
  auto options = kp::strict_options();
  options.max_axioms = 1;
  // Two declarations against a limit of one. The text "pre-scan estimate" shows that the refusal
  // came before parsing, and not from the count of parsed components tested next.
  auto path = dir.write("p.ofn", "Ontology(<urn:a> Declaration(Class(<urn:a>)) Declaration(Class(<urn:b>)))");
  auto r = kp::load_ontology_file(path, options, std::nullopt, false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "pre-scan estimate of 2 components exceeds axiom limit of 1");
}

TEST(LoadLimits, ComponentCount) {
  auto options = kp::strict_options();
  options.max_axioms = 2;
  // Annotation assertions are not pre-scan tokens; equal components count once.
  std::string two = "Ontology(<urn:o> AnnotationAssertion(<urn:p> <urn:s> \"a\") "
                    "AnnotationAssertion(<urn:p> <urn:s> \"b\") AnnotationAssertion(<urn:p> <urn:s> \"a\"))";
  EXPECT_TRUE(kp::parse_document_text(two, kp::InputFormat::Functional, options).has_value());
  // Drops the final parenthesis, adds a third distinct assertion and closes the ontology again.
  // The values are now "a", "b", "a" and "c": four assertions but three components, one over the
  // limit.
  std::string three = two.substr(0, two.size() - 1) + " AnnotationAssertion(<urn:p> <urn:s> \"c\"))";
  auto r = kp::parse_document_text(three, kp::InputFormat::Functional, options);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "parsed ontology contains 3 components, exceeding axiom limit of 2");
}

// ----- the reader lock -----

std::atomic<bool> g_fail_next{false};

void failing_hook(kp::InputFormat) {
  // The exchange reads the flag and clears it in one step, so the hook throws once and lets the
  // following load through.
  if (g_fail_next.exchange(false)) throw std::runtime_error("boom");
}

TEST(ReaderLock, CrashIsAnErrorAndNextLoadParses) {
  kp::set_reader_hook(&failing_hook);
  g_fail_next = true;
  auto crashed = kp::load_ontology(fixture("family.ofn"));
  ASSERT_FALSE(crashed.has_value());
  EXPECT_EQ(crashed.error().display(), "parse error: parser internal error: boom");
  // The exception must leave the reader lock released and the parser usable, or this second load
  // would hang or fail.
  auto next = kp::load_ontology(fixture("family.ofn"));
  EXPECT_TRUE(next.has_value());
  kp::set_reader_hook(nullptr);
}

std::atomic<int> g_inside{0};
std::atomic<bool> g_overlap{false};

void overlap_hook(kp::InputFormat) {
  // fetch_add returns the value before the addition: the first thread in sees 0, and a second one
  // arriving before it leaves sees 1 and records the overlap.
  if (g_inside.fetch_add(1) != 0) g_overlap = true;
  // Holds the thread inside for long enough that an unguarded second reader would be very likely
  // to arrive meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  g_inside.fetch_sub(1);
}

TEST(ReaderLock, TwoThreadsLoadAtOnce) {
  kp::set_reader_hook(&overlap_hook);
  std::atomic<int> ok{0};
  auto work = [&](const char* name) {
    for (int i = 0; i < 3; ++i) {
      if (kp::load_ontology(fixture(name)).has_value()) ++ok;
    }
  };
  // The threads read different syntaxes, so the test also requires that one lock serves both
  // readers. A lock for each format would let them overlap.
  std::thread a(work, "family.ofn");
  std::thread b(work, "family.owx");
  a.join();
  b.join();
  kp::set_reader_hook(nullptr);
  // Two threads with three loads each make 6. Waiting for the lock must only delay a load, not
  // make it fail.
  EXPECT_EQ(ok.load(), 6);
  EXPECT_FALSE(g_overlap.load());
}

// ----- real ontologies -----

TEST(RealOntologies, ConformancePremisesLoadLeniently) {
  fs::path root = fs::path(KAVRENDIL_SHARED_DATA_DIR) / "owl2-conformance";
  if (!fs::exists(root)) GTEST_SKIP() << "shared data absent";
  std::size_t total = 0, loaded = 0;
  std::vector<std::string> failures;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (!entry.is_directory()) continue;
    // A test directory may hold its premise in several syntaxes, and each file present is counted
    // and loaded on its own, so the total is of files and not directories.
    for (const char* name : {"premise.ofn", "premise.owx", "premise.rdf"}) {
      fs::path p = entry.path() / name;
      if (!fs::exists(p)) continue;
      ++total;
      auto r = kp::load_ontology_lenient(p.string());
      if (r) ++loaded;
      else failures.push_back(p.filename().string() + " " + entry.path().filename().string() + ": " + r.error().display());
    }
  }
  // Guards against an empty pass: if the data's layout changed and no premise were found, the loop
  // would otherwise finish without testing anything.
  EXPECT_GT(total, 500u);
  // Reported, not asserted: documents the readers refuse fail with a clear error.
  std::cerr << "conformance premises loaded leniently: " << loaded << " of " << total << "\n";
  // Shows at most 15 failures to keep the log short; the line above still gives the full numbers.
  for (std::size_t i = 0; i < failures.size() && i < 15; ++i) std::cerr << "  " << failures[i] << "\n";
}

TEST(RealOntologies, PizzaLoads) {
  fs::path pizza = fs::path(KAVRENDIL_SHARED_DATA_DIR) / "pizza" / "pizza-2016.owl";
  if (!fs::exists(pizza)) GTEST_SKIP() << "shared data absent";
  auto r = kp::load_ontology_lenient(pizza.string());
  ASSERT_TRUE(r.has_value()) << r.error().display();
  // Lower bounds and not exact counts, so the test shows that the bulk of a real ontology arrives
  // without fixing how each axiom is mapped.
  EXPECT_GT(told_count(*r), 100u);
  EXPECT_GT(r->entity_count(), 90u);
}

}  // namespace
