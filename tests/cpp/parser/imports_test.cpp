#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include <fmt/format.h>

#include "core/entity.hpp"
#include "parser/imports.hpp"
#include "parser/load.hpp"
#include "parser/merge.hpp"
#include "test_util.hpp"

namespace kp = kavrendil::parser;
namespace kc = kavrendil::core;
using kp::testing_util::TempDir;

namespace {

// An RDF/XML document declaring `cls` (in http://ex.org/t#) and importing each IRI.
std::string rdf(const std::string& cls, const std::vector<std::string>& imports, const std::string& extra = "") {
  std::string header;
  for (const auto& i : imports) header += fmt::format("    <owl:imports rdf:resource=\"{}\"/>\n", i);
  return fmt::format(
      "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
      "  xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\" xmlns:owl=\"http://www.w3.org/2002/07/owl#\">\n"
      "  <owl:Ontology rdf:about=\"http://ex.org/{}\">\n{}  </owl:Ontology>\n"
      "  <owl:Class rdf:about=\"http://ex.org/t#{}\">\n"
      "    <rdfs:subClassOf rdf:resource=\"http://ex.org/t#Top\"/>\n  </owl:Class>\n{}</rdf:RDF>\n",
      cls, header, cls, extra);
}

bool has_class(const kc::CoreOntology& o, const std::string& name) {
  return kc::find_entity(o, "http://ex.org/t#" + name).has_value();
}

std::vector<std::string> warnings(const kc::CoreOntology& o) { return o.parse_meta()->warnings; }

TEST(ImportsTest, FamiliesAndWebPrefixImportsLoadFilesBesideTheImporter) {
  TempDir dir;
  dir.write("families.owl", rdf("Family", {}));
  dir.write("sub/part.rdf", rdf("Part", {}));
  std::string main = dir.write(
      "main.rdf", rdf("Main", {std::string(kp::kFamiliesImportIri), std::string(kp::kWebImportPrefix) + "sub/part.rdf"}));
  auto loaded = kp::load_ontology(main);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_TRUE(has_class(*loaded, "Family"));
  EXPECT_TRUE(has_class(*loaded, "Part"));
  EXPECT_TRUE(warnings(*loaded).empty());
  // Each import's subclass axiom counts as mapped.
  EXPECT_EQ(loaded->parse_meta()->mapped_axiom_count, 3u);
}

TEST(ImportsTest, WebPrefixNeverLeavesTheImportingDirectory) {
  TempDir dir;
  dir.write("outside.rdf", rdf("Outside", {}));
  for (std::string rest : {"../outside.rdf", "sub/../../outside.rdf", "/etc/passwd", "sub\\..\\..\\outside.rdf"}) {
    std::string main = dir.write("in/main.rdf", rdf("Main", {std::string(kp::kWebImportPrefix) + rest}));
    EXPECT_EQ(kp::import_candidate(std::string(kp::kWebImportPrefix) + rest, main), std::nullopt) << rest;
    auto loaded = kp::load_ontology(main);
    ASSERT_TRUE(loaded.has_value()) << rest << ": " << loaded.error().display();
    EXPECT_FALSE(has_class(*loaded, "Outside")) << rest;
    // The reader removes dot segments from the IRI; what remains names no file here.
    ASSERT_EQ(warnings(*loaded).size(), 1u) << rest;
    EXPECT_TRUE(warnings(*loaded)[0].starts_with("import not loaded: ")) << warnings(*loaded)[0];
  }
}

TEST(ImportsTest, UnresolvedImportsWarnForWebIrisAndFailStrictOtherwise) {
  TempDir dir;
  std::string web = dir.write("web.rdf", rdf("Main", {"http://nowhere.example/a", "https://nowhere.example/b"}));
  auto loaded = kp::load_ontology(web);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(warnings(*loaded).size(), 2u);

  std::string urn = dir.write("urn.rdf", rdf("Main", {"urn:x:missing"}));
  auto strict = kp::load_ontology(urn);
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().display(), "parse error: strict parse: unresolved owl:imports IRI urn:x:missing");
  auto lenient = kp::load_ontology_lenient(urn);
  ASSERT_TRUE(lenient.has_value()) << lenient.error().display();
  EXPECT_EQ(warnings(*lenient), std::vector<std::string>{"import not loaded: urn:x:missing"});
  // The lenient entry point inside a base resolves no imports at all; the
  // import is reported as not loaded.
  auto in_lenient = kp::load_ontology_in_lenient(dir.str(), "urn.rdf");
  ASSERT_TRUE(in_lenient.has_value());
  EXPECT_EQ(warnings(*in_lenient), std::vector<std::string>{"import not loaded: urn:x:missing"});
}

TEST(ImportsTest, FailingImportFailsTheLoadInEitherMode) {
  TempDir dir;
  dir.write("families.owl", "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><broken");
  std::string main = dir.write("main.rdf", rdf("Main", {std::string(kp::kFamiliesImportIri)}));
  EXPECT_FALSE(kp::load_ontology(main).has_value());
  EXPECT_FALSE(kp::load_ontology_lenient(main).has_value());
}

TEST(ImportsTest, RepeatedSelfAndNestedImportsAreMergedOnce) {
  TempDir dir;
  // The imported file imports another: the closure takes it too.
  dir.write("families.owl", rdf("Family", {std::string(kp::kWebImportPrefix) + "deep.rdf"}));
  dir.write("deep.rdf", rdf("Deep", {}));
  std::string main = dir.write(
      "main.rdf", rdf("Main", {std::string(kp::kFamiliesImportIri), std::string(kp::kFamiliesImportIri),
                               std::string(kp::kWebImportPrefix) + "main.rdf"}));
  auto loaded = kp::load_ontology(main);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_TRUE(has_class(*loaded, "Family"));
  EXPECT_TRUE(has_class(*loaded, "Deep"));
  EXPECT_TRUE(warnings(*loaded).empty());
  EXPECT_EQ(loaded->parse_meta()->mapped_axiom_count, 3u);
}

TEST(ImportsTest, ImportsInCommentsOrLiteralsAreNotImports) {
  TempDir dir;
  dir.write("families.owl", rdf("Family", {}));
  std::string extra = fmt::format(
      "  <!-- <owl:imports rdf:resource=\"{0}\"/> -->\n"
      "  <rdf:Description rdf:about=\"http://ex.org/t#Main\">\n"
      "    <rdfs:comment>&lt;owl:imports rdf:resource=\"{0}\"/&gt;</rdfs:comment>\n"
      "    <rdfs:comment><![CDATA[<owl:imports rdf:resource=\"{0}\"/>]]></rdfs:comment>\n"
      "  </rdf:Description>\n",
      kp::kFamiliesImportIri);
  std::string main = dir.write("main.rdf", rdf("Main", {}, extra));
  auto loaded = kp::load_ontology(main);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_FALSE(has_class(*loaded, "Family"));
}

TEST(ImportsTest, AxiomLimitIsTestedBeforeMerging) {
  TempDir dir;
  dir.write("families.owl", rdf("Family", {}));
  std::string importer = dir.str() + "/main.rdf";
  const std::vector<std::string> iris{std::string(kp::kFamiliesImportIri)};
  // A main ontology of 5 told axioms, as mapped before its imports.
  auto main_with_five = [] {
    kc::CoreOntology o;
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(kc::ontology_with_subclass_of(o, fmt::format("http://ex.org/t#S{}", i), "http://ex.org/t#Top"));
    }
    return o;
  };
  for (bool strict : {true, false}) {
    kp::LoadOptions options = strict ? kp::strict_options() : kp::lenient_options();
    options.max_axioms = 6;  // 5 + 1: merged
    kc::CoreOntology main = main_with_five();
    kc::ParseMeta meta;
    auto merged = kp::resolve_imports(iris, main, meta, options, importer, std::nullopt);
    ASSERT_TRUE(merged.has_value());
    EXPECT_TRUE(merged->empty());
    EXPECT_TRUE(has_class(main, "Family"));
    EXPECT_EQ(meta.mapped_axiom_count, 1u);

    options.max_axioms = 5;
    main = main_with_five();
    meta = kc::ParseMeta{};
    auto r = kp::resolve_imports(iris, main, meta, options, importer, std::nullopt);
    EXPECT_FALSE(has_class(main, "Family"));
    if (strict) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().display(), "parse error: import merge would exceed axiom limit 5 (current 5 + import 1)");
    } else {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(meta.warnings, std::vector<std::string>{fmt::format(
                                   "skipping import {}: would exceed axiom limit 5", kp::kFamiliesImportIri)});
    }
  }
}

// The WebOnt miscellaneous 001/002 premises import each other by IRI.
TEST(ImportsTest, WebOntMiscellaneousPairResolvesToTheSiblingPremise) {
  const std::string root = KAVRENDIL_SHARED_DATA_DIR "/owl2-conformance";
  const std::string dir = "TestCase-3AWebOnt-2Dmiscellaneous-2D001";
  auto loaded = kp::load_ontology_in(root, dir + "/premise.rdf");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  // A class only the 002 premise (the food ontology) defines.
  EXPECT_TRUE(kc::find_entity(*loaded, "http://www.w3.org/2002/03owlt/miscellaneous/consistent002#EdibleThing"));
  for (const auto& w : warnings(*loaded)) EXPECT_EQ(w.find("unresolved owl:imports"), std::string::npos) << w;
  // With the importing file's own directory as the base, the sibling lies outside it.
  auto refused = kp::load_ontology_in(root + "/" + dir, "premise.rdf");
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().display().find("escapes allowed base"), std::string::npos) << refused.error().display();
}

}  // namespace

namespace {

// Inside a base directory, an imported file goes through the same sandbox as
// the importing one: a link leading out of the base is refused.
TEST(ImportsTest, ImportedLinkOutsideTheBaseIsRefused) {
  TempDir outside;
  std::string target = outside.write("families.owl", rdf("Family", {}));
  TempDir base;
  base.write("main.rdf", rdf("Main", {std::string(kp::kFamiliesImportIri)}));
  std::filesystem::create_symlink(target, base.path() / "families.owl");
  auto loaded = kp::load_ontology_in(base.str(), "main.rdf");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_NE(loaded.error().display().find("escapes allowed base"), std::string::npos) << loaded.error().display();
  // Without a base the same layout loads.
  auto unsandboxed = kp::load_ontology(base.str() + "/main.rdf");
  ASSERT_TRUE(unsandboxed.has_value()) << unsandboxed.error().display();
  EXPECT_TRUE(has_class(*unsandboxed, "Family"));
}

}  // namespace

namespace {

// A document in one of the four syntaxes: ontology `iri` (with `version`, if
// any), importing each of `imports`, declaring http://ex.org/t#`cls` below Top.
enum class Syntax { Functional, OwlXml, Turtle, RdfXml };

std::string extension(Syntax s) {
  switch (s) {
    case Syntax::Functional: return "ofn";
    case Syntax::OwlXml: return "owx";
    case Syntax::Turtle: return "ttl";
    case Syntax::RdfXml: return "rdf";
  }
  return "";
}

std::string document(Syntax s, const std::string& iri, const std::string& cls,
                     const std::vector<std::string>& imports = {}, const std::string& version = "") {
  std::string out;
  switch (s) {
    case Syntax::Functional:
      out = fmt::format("Prefix(:=<http://ex.org/t#>)\nOntology(<{}>{}\n", iri, version.empty() ? "" : " <" + version + ">");
      for (const auto& i : imports) out += fmt::format("Import(<{}>)\n", i);
      return out + fmt::format("Declaration(Class(:{0}))\nSubClassOf(:{0} :Top)\n)\n", cls);
    case Syntax::OwlXml:
      out = fmt::format("<?xml version=\"1.0\"?>\n<Ontology xmlns=\"http://www.w3.org/2002/07/owl#\" ontologyIRI=\"{}\"{}>\n",
                        iri, version.empty() ? "" : " versionIRI=\"" + version + "\"");
      for (const auto& i : imports) out += fmt::format("  <Import>{}</Import>\n", i);
      return out + fmt::format(
                       "  <Declaration><Class IRI=\"http://ex.org/t#{0}\"/></Declaration>\n"
                       "  <SubClassOf><Class IRI=\"http://ex.org/t#{0}\"/><Class IRI=\"http://ex.org/t#Top\"/></SubClassOf>\n"
                       "</Ontology>\n",
                       cls);
    case Syntax::Turtle:
      out = fmt::format(
          "@prefix owl: <http://www.w3.org/2002/07/owl#> .\n@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
          "<{}> a owl:Ontology", iri);
      if (!version.empty()) out += fmt::format(" ; owl:versionIRI <{}>", version);
      for (const auto& i : imports) out += fmt::format(" ; owl:imports <{}>", i);
      return out + fmt::format(
                       " .\n<http://ex.org/t#Top> a owl:Class .\n"
                       "<http://ex.org/t#{0}> a owl:Class ; rdfs:subClassOf <http://ex.org/t#Top> .\n",
                       cls);
    case Syntax::RdfXml:
      // The ontology IRI as the document's base, named by rdf:about="".
      out = fmt::format(
          "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
          "  xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\" xmlns:owl=\"http://www.w3.org/2002/07/owl#\"\n"
          "  xml:base=\"{}\">\n  <owl:Ontology rdf:about=\"\">\n", iri);
      if (!version.empty()) out += fmt::format("    <owl:versionIRI rdf:resource=\"{}\"/>\n", version);
      for (const auto& i : imports) out += fmt::format("    <owl:imports rdf:resource=\"{}\"/>\n", i);
      return out + fmt::format(
                       "  </owl:Ontology>\n  <owl:Class rdf:about=\"http://ex.org/t#{0}\">\n"
                       "    <rdfs:subClassOf rdf:resource=\"http://ex.org/t#Top\"/>\n  </owl:Class>\n</rdf:RDF>\n",
                       cls);
  }
  return out;
}

constexpr Syntax kSyntaxes[] = {Syntax::Functional, Syntax::OwlXml, Syntax::Turtle, Syntax::RdfXml};
const std::string kLib = "http://ex.org/onto/lib";

class SiblingImportTest : public ::testing::TestWithParam<std::tuple<Syntax, Syntax>> {};

// The importer in one syntax, the imported file in another, found beside it
// by the ontology IRI its reader records. A file that only names the IRI (it
// imports the same ontology) comes first by name and is passed over.
TEST_P(SiblingImportTest, FileBesideTheImporterIsFoundByItsOntologyIri) {
  auto [importer, imported] = GetParam();
  TempDir dir;
  dir.write("a-mentions." + extension(imported), document(imported, "http://ex.org/onto/other", "Other", {kLib}));
  dir.write("lib." + extension(imported), document(imported, kLib, "Lib"));
  std::string main = dir.write("main." + extension(importer), document(importer, "http://ex.org/onto/main", "Main", {kLib}));
  auto loaded = kp::load_ontology(main);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_TRUE(has_class(*loaded, "Lib"));
  EXPECT_FALSE(has_class(*loaded, "Other"));
  EXPECT_TRUE(warnings(*loaded).empty()) << warnings(*loaded)[0];
  // The sandboxed entry point finds it the same way.
  auto in = kp::load_ontology_in(dir.str(), "main." + extension(importer));
  ASSERT_TRUE(in.has_value()) << in.error().display();
  EXPECT_TRUE(has_class(*in, "Lib"));
}

// And by its version IRI.
TEST_P(SiblingImportTest, FileBesideTheImporterIsFoundByItsVersionIri) {
  auto [importer, imported] = GetParam();
  TempDir dir;
  const std::string version = "urn:x:lib:v2";
  dir.write("lib." + extension(imported), document(imported, kLib, "Lib", {}, version));
  std::string main = dir.write("main." + extension(importer), document(importer, "http://ex.org/onto/main", "Main", {version}));
  auto loaded = kp::load_ontology(main);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_TRUE(has_class(*loaded, "Lib"));
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, SiblingImportTest,
                         ::testing::Combine(::testing::ValuesIn(kSyntaxes), ::testing::ValuesIn(kSyntaxes)),
                         [](const auto& info) {
                           return extension(std::get<0>(info.param)) + "_imports_" + extension(std::get<1>(info.param));
                         });

// Only a file directly beside the importer is looked at: not one below it
// or above it, not one with another extension. A strict load then fails on
// the IRI, a lenient one reports it; the lenient entry point inside a base
// looks for nothing.
TEST(ImportsTest, SiblingRuleLooksOnlyBesideTheImporter) {
  TempDir dir;
  const std::string iri = "urn:x:lib";
  dir.write("lib.ofn", document(Syntax::Functional, iri, "Above"));
  dir.write("in/sub/lib.ofn", document(Syntax::Functional, iri, "Below"));
  dir.write("in/lib.txt", document(Syntax::Functional, iri, "Text"));
  std::string main = dir.write("in/main.ofn", document(Syntax::Functional, "http://ex.org/onto/main", "Main", {iri}));
  auto strict = kp::load_ontology(main);
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().display(), "parse error: strict parse: unresolved owl:imports IRI urn:x:lib");
  auto lenient = kp::load_ontology_lenient(main);
  ASSERT_TRUE(lenient.has_value()) << lenient.error().display();
  EXPECT_EQ(warnings(*lenient), std::vector<std::string>{"import not loaded: urn:x:lib"});
  EXPECT_EQ(lenient->entity_count(), 2u);  // Main and Top
  dir.write("in/lib.ofn", document(Syntax::Functional, iri, "Beside"));
  auto in_lenient = kp::load_ontology_in_lenient(dir.str(), "in/main.ofn");
  ASSERT_TRUE(in_lenient.has_value()) << in_lenient.error().display();
  EXPECT_FALSE(has_class(*in_lenient, "Beside"));
  EXPECT_EQ(warnings(*in_lenient), std::vector<std::string>{"import not loaded: urn:x:lib"});
}

// A -> B -> A, and A importing itself: each file merged once, nothing left out.
TEST(ImportsTest, ImportCycleEnds) {
  TempDir dir;
  std::string a = dir.write("a.ofn", document(Syntax::Functional, "urn:x:a", "A", {"urn:x:b", "urn:x:a"}));
  std::string b = dir.write("b.ttl", document(Syntax::Turtle, "urn:x:b", "B", {"urn:x:a"}));
  for (const std::string& path : {a, b}) {
    auto loaded = kp::load_ontology(path);
    ASSERT_TRUE(loaded.has_value()) << path << ": " << loaded.error().display();
    EXPECT_TRUE(has_class(*loaded, "A") && has_class(*loaded, "B")) << path;
    EXPECT_TRUE(warnings(*loaded).empty()) << path;
    EXPECT_EQ(loaded->parse_meta()->mapped_axiom_count, 2u) << path;
  }
}

// top (dir) -> mid (dir/sub, by the fixed prefix rule) -> leaf (found beside
// mid, not beside top) -> an IRI no file declares: reported by the top load.
TEST(ImportsTest, ThreeLevelChainResolvesEachImportBesideItsImporter) {
  TempDir dir;
  const std::string leaf = "http://ex.org/onto/leaf";
  dir.write("decoy.ofn", document(Syntax::Functional, leaf, "Decoy"));
  dir.write("sub/mid.rdf", document(Syntax::RdfXml, "http://ex.org/onto/mid", "Mid", {leaf}));
  dir.write("sub/leaf.owx", document(Syntax::OwlXml, leaf, "Leaf", {"http://nowhere.example/x"}));
  std::string top = dir.write(
      "top.ofn", document(Syntax::Functional, "http://ex.org/onto/top", "Top2", {std::string(kp::kWebImportPrefix) + "sub/mid.rdf"}));
  auto loaded = kp::load_ontology(top);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  for (const char* cls : {"Top2", "Mid", "Leaf"}) EXPECT_TRUE(has_class(*loaded, cls)) << cls;
  EXPECT_FALSE(has_class(*loaded, "Decoy"));
  EXPECT_EQ(warnings(*loaded), std::vector<std::string>{"import not loaded: http://nowhere.example/x"});
  EXPECT_EQ(loaded->parse_meta()->mapped_axiom_count, 3u);
  // A strict load fails on a nested import that is neither found nor a web IRI.
  dir.write("sub/leaf.owx", document(Syntax::OwlXml, leaf, "Leaf", {"urn:x:nowhere"}));
  auto refused = kp::load_ontology(top);
  ASSERT_FALSE(refused.has_value());
  // The error names the imported file that holds the import.
  EXPECT_EQ(refused.error().display(), "parse error: in imported file " + dir.str() +
                                           "/sub/leaf.owx: strict parse: unresolved owl:imports IRI urn:x:nowhere");
}

// What reading an import passed over is the load's loss too: a lenient load
// reports each import's skipped axioms once, under the import's IRI, at any
// depth; a strict load fails on them as on its own.
TEST(ImportsTest, WhatAnImportSkipsIsReportedOnce) {
  TempDir dir;
  // A rule with a built-in is not read.
  const std::string skipped =
      "DLSafeRule(Body(ClassAtom(:Top Variable(<urn:v#x>)) BuiltInAtom(<http://www.w3.org/2003/11/swrlb#equal> "
      "Variable(<urn:v#x>) Variable(<urn:v#x>))) Head(ClassAtom(:Top Variable(<urn:v#x>))))\n";
  std::string mid = document(Syntax::Functional, "http://ex.org/onto/mid", "Mid", {"http://ex.org/onto/leaf"});
  mid.insert(mid.rfind(')'), skipped);
  std::string leaf = document(Syntax::Functional, "http://ex.org/onto/leaf", "Leaf");
  leaf.insert(leaf.rfind(')'), skipped);
  dir.write("mid.ofn", mid);
  dir.write("leaf.ofn", leaf);
  std::string top = dir.write("top.ofn", document(Syntax::Functional, "http://ex.org/onto/top", "Top2",
                                                  {"http://ex.org/onto/mid"}));
  auto loaded = kp::load_ontology_lenient(top);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  for (const char* cls : {"Top2", "Mid", "Leaf"}) EXPECT_TRUE(has_class(*loaded, cls)) << cls;
  EXPECT_EQ(warnings(*loaded), (std::vector<std::string>{
                                   "import http://ex.org/onto/mid: SWRL rule not mapped in v0.2",
                                   "import http://ex.org/onto/leaf: SWRL rule not mapped in v0.2"}));
  EXPECT_FALSE(kp::load_ontology(top).has_value());
}

// A chain c0 -> c1 -> ... each found by IRI; the depth limit is tested
// before a file below it is looked for.
TEST(ImportsTest, ImportDepthIsLimited) {
  auto chain = [](const TempDir& dir, int files) {
    for (int i = 0; i < files; ++i) {
      std::vector<std::string> next;
      if (i + 1 < files) next.push_back(fmt::format("urn:x:c{}", i + 1));
      dir.write(fmt::format("c{}.ofn", i), document(Syntax::Functional, fmt::format("urn:x:c{}", i), fmt::format("C{}", i), next));
    }
    return dir.str() + "/c0.ofn";
  };
  {
    // The default limit: 64 levels below the loaded file.
    TempDir ok;
    auto loaded = kp::load_ontology(chain(ok, 65));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_TRUE(has_class(*loaded, "C64"));
    TempDir deep;
    auto refused = kp::load_ontology(chain(deep, 66));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "parse error: in imported file " + deep.str() +
                                             "/c64.ofn: import depth limit 64 exceeded at owl:imports IRI urn:x:c65");
  }
  TempDir dir;
  const std::string top = chain(dir, 4);
  kp::LoadOptions options = kp::lenient_options();
  options.max_import_depth = 2;
  auto lenient = kp::load_ontology_file(top, options, std::nullopt, true);
  ASSERT_TRUE(lenient.has_value()) << lenient.error().display();
  EXPECT_TRUE(has_class(*lenient, "C2"));
  EXPECT_FALSE(has_class(*lenient, "C3"));
  // Reported by the top load, though a level below skipped it.
  EXPECT_EQ(warnings(*lenient),
            std::vector<std::string>{"skipping import urn:x:c3: would exceed import depth limit 2"});
  options.strict = true;
  auto strict = kp::load_ontology_file(top, options, std::nullopt, true);
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().display(), "parse error: in imported file " + dir.str() +
                                          "/c2.ofn: import depth limit 2 exceeded at owl:imports IRI urn:x:c3");
}

// Inside a base, a file beside the importer that links out of the base is
// not read: the import stays unresolved. Without a base it is found.
TEST(ImportsTest, SiblingLinkOutsideTheBaseIsNotRead) {
  TempDir outside;
  std::string target = outside.write("lib.ofn", document(Syntax::Functional, "urn:x:lib", "Lib"));
  TempDir base;
  base.write("main.ofn", document(Syntax::Functional, "urn:x:main", "Main", {"urn:x:lib"}));
  std::filesystem::create_symlink(target, base.path() / "lib.ofn");
  auto refused = kp::load_ontology_in(base.str(), "main.ofn");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), "parse error: strict parse: unresolved owl:imports IRI urn:x:lib");
  auto unsandboxed = kp::load_ontology(base.str() + "/main.ofn");
  ASSERT_TRUE(unsandboxed.has_value()) << unsandboxed.error().display();
  EXPECT_TRUE(has_class(*unsandboxed, "Lib"));
}

// Files beside the importer that cannot be read, or read as another
// ontology, are passed over; the one whose reader records the IRI (here
// written with a prefix, so its text is not in the file) is taken.
TEST(ImportsTest, UnreadableOrForeignSiblingsArePassedOver) {
  TempDir dir;
  const std::string iri = "http://ex.org/onto/library";
  dir.write("a-broken.ofn", "Ontology(<" + iri + "> (((");
  dir.write("b-foreign.owl", document(Syntax::RdfXml, "http://ex.org/onto/other", "Other", {iri}));
  dir.write("c-lib.ofn",
            "Prefix(o:=<http://ex.org/onto/>)\nPrefix(:=<http://ex.org/t#>)\nOntology(o:library\n"
            "Declaration(Class(:Lib))\nSubClassOf(:Lib :Top)\n)\n");
  std::string main = dir.write("main.ofn", document(Syntax::Functional, "urn:x:main", "Main", {iri}));
  auto loaded = kp::load_ontology(main);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_TRUE(has_class(*loaded, "Lib"));
  EXPECT_FALSE(has_class(*loaded, "Other"));
  EXPECT_TRUE(warnings(*loaded).empty());
}

std::string catalog(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
      "<catalog prefer=\"public\" xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n"
      "  <group id=\"Folder Repository\" prefer=\"public\" xml:base=\"\">\n";
  for (const auto& [iri, path] : entries) out += fmt::format("    <uri id=\"entry\" name=\"{}\" uri=\"{}\"/>\n", iri, path);
  return out + "  </group>\n</catalog>\n";
}

// A catalog beside the importer names the file of an IRI (whatever that file
// declares), ahead of a file found by its ontology IRI; a path that leaves
// the directory is not taken.
TEST(ImportsTest, CatalogBesideTheImporterMapsIrisOntoFilesInsideIt) {
  TempDir dir;
  dir.write("outside.ofn", document(Syntax::Functional, "urn:x:out", "Outside"));
  dir.write("in/sub/lib-file.ttl", document(Syntax::Turtle, "urn:x:lib-by-another-name", "Listed"));
  dir.write("in/lib.ofn", document(Syntax::Functional, "urn:x:lib", "Declared"));
  dir.write("in/" + std::string(kp::kCatalogFileName),
            catalog({{"urn:x:lib", "sub/lib-file.ttl"}, {"urn:x:up", "../outside.ofn"}, {"urn:x:root", dir.str() + "/outside.ofn"}}));
  std::string main = dir.write("in/main.ofn", document(Syntax::Functional, "urn:x:main", "Main", {"urn:x:lib"}));
  auto loaded = kp::load_ontology_in(dir.str(), "in/main.ofn");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_TRUE(has_class(*loaded, "Listed"));
  EXPECT_FALSE(has_class(*loaded, "Declared"));
  for (const std::string iri : {"urn:x:up", "urn:x:root"}) {
    dir.write("in/main.ofn", document(Syntax::Functional, "urn:x:main", "Main", {iri}));
    auto refused = kp::load_ontology(main);
    ASSERT_FALSE(refused.has_value()) << iri;
    EXPECT_EQ(refused.error().display(), "parse error: strict parse: unresolved owl:imports IRI " + iri);
  }
}

// A catalog that is no XML fails a strict load; a lenient one warns and
// goes on without it.
TEST(ImportsTest, UnreadableCatalogFailsStrictAndWarnsLenient) {
  TempDir dir;
  const std::string path = dir.write(std::string(kp::kCatalogFileName), "<catalog><uri name=");
  dir.write("lib.ofn", document(Syntax::Functional, "urn:x:lib", "Lib"));
  std::string main = dir.write("main.ofn", document(Syntax::Functional, "urn:x:main", "Main", {"urn:x:lib"}));
  auto strict = kp::load_ontology(main);
  ASSERT_FALSE(strict.has_value());
  EXPECT_TRUE(strict.error().display().starts_with("parse error: catalog " + path + " not read: "))
      << strict.error().display();
  auto lenient = kp::load_ontology_lenient(main);
  ASSERT_TRUE(lenient.has_value()) << lenient.error().display();
  EXPECT_TRUE(has_class(*lenient, "Lib"));
  ASSERT_EQ(warnings(*lenient).size(), 1u);
  EXPECT_TRUE(warnings(*lenient)[0].starts_with("catalog " + path + " not read: ")) << warnings(*lenient)[0];
}

// Once a file is known to be the imported one, its failure is the load's.
TEST(ImportsTest, FailingSiblingImportFailsTheLoad) {
  TempDir dir;
  dir.write("lib.ofn", document(Syntax::Functional, "urn:x:lib", "Lib", {"urn:x:missing"}));
  std::string main = dir.write("main.ofn", document(Syntax::Functional, "urn:x:main", "Main", {"urn:x:lib"}));
  auto loaded = kp::load_ontology(main);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().display(),
            "parse error: in imported file " + dir.str() + "/lib.ofn: strict parse: unresolved owl:imports IRI urn:x:missing");
}

// An error inside an imported file, at any depth, names that file (once).
TEST(ImportsTest, ErrorInsideAnImportNamesTheFile) {
  TempDir dir;
  struct Case {
    std::string name, text;
  } cases[] = {
      {"bad.ofn", "Prefix(:=<urn:x:>)\nOntology(<urn:x:bad>\nSubClassOf(:A\n)\n"},
      {"bad.rdf", "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                  "<rdf:Description rdf:about=\"urn:x:a\">\n</rdf:RDF>\n"},
  };
  for (const auto& c : cases) {
    const std::string bad = dir.write(c.name, c.text);
    dir.write("mid.ofn", document(Syntax::Functional, "urn:x:mid", "Mid", {std::string(kp::kWebImportPrefix) + c.name}));
    std::string main = dir.write(
        "main.ofn", document(Syntax::Functional, "urn:x:main", "Main", {std::string(kp::kWebImportPrefix) + "mid.ofn"}));
    auto loaded = kp::load_ontology(main);
    ASSERT_FALSE(loaded.has_value()) << c.name;
    const std::string shown = loaded.error().display();
    EXPECT_TRUE(shown.starts_with("parse error: in imported file " + bad + ": ")) << shown;
    EXPECT_EQ(shown.find("in imported file", 20), std::string::npos) << shown;
  }
}

}  // namespace
