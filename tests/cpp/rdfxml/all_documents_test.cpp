// Every RDF/XML document of the shared test data loads strictly to an
// ontology or to a clear error, never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "parser/load.hpp"

namespace kp = kavrendil::parser;
namespace fs = std::filesystem;

namespace {

const fs::path kShared = fs::path(KAVRENDIL_SHARED_DATA_DIR);

// Documents whose strict load fails for reasons outside the RDF/XML road:
// the mapping refuses what they state (a disjoint union, a self-equivalence
// of owl:Nothing, a reflexive sameAs), the RDF reader refuses a list cell used twice, and load
// validation refuses a cyclic blank-node property chain.
const std::map<std::string, std::string> kRefused{
    {"TestCase-3AWebOnt-2DNothing-2D002/conclusion.rdf", "strict parse: skipped"},
    {"New-2DFeature-2DDisjointUnion-2D001/premise.rdf", "strict parse: skipped"},
    {"Rdfbased-2Dsem-2Deqdis-2Dsameas-2Drflxv/conclusion.rdf", "strict parse: skipped"},
    {"TestCase-3AWebOnt-2DI5.5-2D007/nonconclusion.rdf", "malformed RDF list"},
    {"TestCase-3AWebOnt-2DI6.1-2D001/premise.rdf", "cyclic blank-node object property chain"},
};

TEST(AllDocumentsTest, StrictLoadsEndInAnOntologyOrAClearError) {
  std::vector<fs::path> files;
  for (const auto& dir : {kShared / "owl2-conformance", kShared / "pizza"}) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const auto ext = entry.path().extension();
      if (ext == ".rdf" || (dir.filename() == "pizza" && ext == ".owl")) files.push_back(entry.path());
    }
  }
  ASSERT_GT(files.size(), 700u);
  std::string unexpected;
  for (const auto& f : files) {
    auto loaded = kp::load_ontology(f.string());
    if (loaded) continue;
    const std::string name = f.parent_path().filename().string() + "/" + f.filename().string();
    auto known = kRefused.find(name);
    if (known == kRefused.end() || loaded.error().display().find(known->second) == std::string::npos) {
      unexpected += name + ": " + loaded.error().display() + "\n";
    }
  }
  EXPECT_TRUE(unexpected.empty()) << unexpected;
}

}  // namespace
