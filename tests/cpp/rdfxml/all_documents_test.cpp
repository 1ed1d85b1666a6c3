// Every RDF/XML document of the shared test data loads strictly to an
// ontology or to a clear error, never a crash.
#include <gtest/gtest.h>

#include <iostream>

#include <filesystem>
#include <string>
#include <vector>

#include "parser/load.hpp"

namespace kp = kavrendil::parser;
namespace fs = std::filesystem;

namespace {

const fs::path kShared = fs::path(KAVRENDIL_SHARED_DATA_DIR);

// A strict load may refuse a document (OWL Full content it cannot map, a
// malformed list): with a parse error that says why, never an internal one.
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
  std::size_t loaded_count = 0;
  for (const auto& f : files) {
    auto loaded = kp::load_ontology(f.string());
    if (loaded) {
      ++loaded_count;
      continue;
    }
    const std::string text = loaded.error().display();
    std::cout << "refused " << f.filename().string() << " in " << f.parent_path().filename().string() << ": "
              << text.substr(0, 200) << "\n";
    if (loaded.error().kind() != kp::LoadError::Kind::Parse || text.find("internal error") != std::string::npos) {
      unexpected += f.string() + ": " + text + "\n";
    }
  }
  std::cout << loaded_count << " of " << files.size() << " load strictly\n";
  EXPECT_TRUE(unexpected.empty()) << unexpected;
  EXPECT_GT(loaded_count, files.size() - 40);
}

// What the supplements recover is no longer unmapped: these documents state a
// restriction or a negative assertion on a named node and load strictly.
TEST(AllDocumentsTest, RecoveredContentLoadsStrictly) {
  for (const char* dir : {"Rdfbased-2Dsem-2Dnpa-2Dind-2Dfw", "Rdfbased-2Dsem-2Dnpa-2Ddat-2Dfw",
                          "Rdfbased-2Dsem-2Drestrict-2Dmaxcard-2Dinst-2Dobj-2Dzero",
                          "Rdfbased-2Dsem-2Drestrict-2Dmaxqcr-2Dinst-2Dobj-2Dzero",
                          "Rdfbased-2Dsem-2Drestrict-2Dsomevalues-2Dinst-2Dsubj"}) {
    auto loaded = kp::load_ontology((kShared / "owl2-conformance" / dir / "premise.rdf").string());
    EXPECT_TRUE(loaded.has_value()) << dir << ": " << loaded.error().display();
  }
}

}  // namespace
