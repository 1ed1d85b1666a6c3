// Real ontologies from the shared data folder (skipped when it is absent).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "owl/rdf/reader.hpp"
#include "test_util.hpp"

namespace kavrendil::owl::rdf {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

fs::path shared_dir() { return fs::path(KAVRENDIL_SHARED_DATA_DIR); }

std::string file_iri(const fs::path& p) {
  std::string out("file://");
  out.append(p.string());
  return out;
}

// Each ontology in the folder must map with no triples left over and yield more than 500
// components.
TEST(SharedData, PizzaMapsCompletely) {
  fs::path dir = shared_dir() / "pizza";
  if (!fs::exists(dir)) GTEST_SKIP() << "no shared data at " << dir;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".owl") continue;
    ++files;
    BlankNodeScope scope;
    auto r = read_rdfxml(read_file(entry.path().string()), file_iri(entry.path()), scope);
    ASSERT_TRUE(r.has_value()) << entry.path() << ": " << r.error().display();
    EXPECT_GT(r->ontology.component_count(), 500u) << entry.path();
    EXPECT_TRUE(r->unmapped.empty()) << entry.path() << ": " << r->unmapped.summary();
    RecordProperty(entry.path().filename().string(), r->unmapped.summary());
  }
  // Without this, a folder holding no .owl file would pass with nothing checked.
  EXPECT_GT(files, 0);
}

// Sorts each premise into one of three groups: refused, fully mapped or partly mapped. A refusal
// must carry a message and a partial mapping must give examples of what was left, so neither can
// happen silently.
TEST(SharedData, ConformancePremisesNeverCrashAndMostlyMap) {
  fs::path dir = shared_dir() / "owl2-conformance";
  if (!fs::exists(dir)) GTEST_SKIP() << "no shared data at " << dir;
  int total = 0, complete = 0, partial = 0, refused = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    fs::path premise = entry.path() / "premise.rdf";
    // Entries without a premise are skipped and not counted in the total.
    if (!fs::exists(premise)) continue;
    ++total;
    BlankNodeScope scope;
    auto r = read_rdfxml(read_file(premise.string()), file_iri(premise), scope);
    if (!r) {
      ++refused;
      EXPECT_FALSE(r.error().message.empty());
      continue;
    }
    if (r->unmapped.empty()) {
      ++complete;
    } else {
      ++partial;
      EXPECT_FALSE(r->unmapped.examples.empty());
    }
  }
  RecordProperty("premises", total);
  RecordProperty("complete", complete);
  RecordProperty("partial", partial);
  RecordProperty("refused", refused);
  // Also guards the ratio below, which would hold trivially for a total of 0.
  ASSERT_GT(total, 400);
  // Refusals are documents that are not well-formed RDF or carry broken lists.
  EXPECT_LE(refused, 5);
  // At least 70 percent, kept in whole numbers: with 410 premises, 287 complete ones are needed,
  // as 2870 >= 2870.
  EXPECT_GE(complete * 10, total * 7) << complete << " of " << total << " map completely";
}

TEST(SharedData, ImportedDeclarationsCompleteTheMapping) {
  // The premises use classes and properties declared only in the documents
  // they import.
  for (const char* name : {"TestCase-3AWebOnt-2Dimports-2D011", "TestCase-3AWebOnt-2Dmiscellaneous-2D002"}) {
    fs::path dir = shared_dir() / "owl2-conformance" / name;
    if (!fs::exists(dir)) GTEST_SKIP() << "no shared data at " << dir;
    BlankNodeScope scope;
    auto imported = read_rdfxml(read_file((dir / "import1.rdf").string()), file_iri(dir / "import1.rdf"), scope);
    ASSERT_TRUE(imported.has_value()) << imported.error().display();
    const std::string premise = read_file((dir / "premise.rdf").string());
    // Read first without the import, the premise must leave something unmapped. Only then does the
    // clean second read show that the imported declarations made the difference.
    auto alone = read_rdfxml(premise, file_iri(dir / "premise.rdf"), scope);
    ASSERT_TRUE(alone.has_value()) << alone.error().display();
    EXPECT_FALSE(alone->unmapped.empty()) << name;
    // Holds a pointer, not a copy, so the imported ontology has to stay alive during the read.
    const Ontology* imports[] = {&imported->ontology};
    auto with = read_rdfxml(premise, file_iri(dir / "premise.rdf"), scope, {}, imports);
    ASSERT_TRUE(with.has_value()) << with.error().display();
    EXPECT_TRUE(with->unmapped.empty()) << name << ": " << with->unmapped.summary();
    // The completed mapping must also show as additional components, not just as an empty list of
    // leftovers.
    EXPECT_GT(with->ontology.component_count(), alone->ontology.component_count());
  }
}

}  // namespace
}  // namespace kavrendil::owl::rdf
