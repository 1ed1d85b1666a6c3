#include <gtest/gtest.h>

#include <string>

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
  // The imported file imports another; only one level is followed.
  dir.write("families.owl", rdf("Family", {std::string(kp::kWebImportPrefix) + "deep.rdf"}));
  dir.write("deep.rdf", rdf("Deep", {}));
  std::string main = dir.write(
      "main.rdf", rdf("Main", {std::string(kp::kFamiliesImportIri), std::string(kp::kFamiliesImportIri),
                               std::string(kp::kWebImportPrefix) + "main.rdf"}));
  auto loaded = kp::load_ontology(main);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_TRUE(has_class(*loaded, "Family"));
  EXPECT_FALSE(has_class(*loaded, "Deep"));
  EXPECT_TRUE(warnings(*loaded).empty());
  EXPECT_EQ(loaded->parse_meta()->mapped_axiom_count, 2u);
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
    kc::CoreOntology o = kc::new_core_ontology_default();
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
