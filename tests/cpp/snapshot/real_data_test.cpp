/*
 * Runs snapshot export and import over ontology documents from the shared data directory and
 * requires the second export to equal the first byte for byte. round_trip carries one file through
 * the chain and reports the first stage that failed. It returns an empty string both for success
 * and for a file the loader could not read, so callers must look at the loaded flag too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "parser/load.hpp"
#include "snapshot/snapshot.hpp"

namespace fs = std::filesystem;
namespace ks = kavrendil::snapshot;
namespace core = kavrendil::core;

namespace {

const std::string kData = KAVRENDIL_SHARED_DATA_DIR;

// Loads, exports, imports and exports again; returns "" when the second
// document equals the first, else what went wrong.
std::string round_trip(const std::string& path, bool* loaded) {
  *loaded = false;
  auto o = kavrendil::parser::load_ontology_lenient(path);
  if (!o) return "";
  *loaded = true;
  auto first = ks::export_snapshot_json(*o);
  if (!first) return "export: " + first.error().display();
  auto back = ks::from_json_default_limits(*first);
  if (!back) return back.error().display();
  auto second = ks::export_snapshot_json(*back);
  if (!second) return "second export: " + second.error().display();
  return *second == *first ? "" : "documents differ";
}

TEST(RealData, PizzaRoundTripsByteForByte) {
  for (const char* name : {"pizza-2016.owl", "pizza-2025.owl"}) {
    std::string path = kData + "/pizza/" + name;
    // GTEST_SKIP returns from the test, so when the first file is absent the second is not tried
    // either.
    if (!fs::exists(path)) GTEST_SKIP() << "shared data absent";
    bool loaded = false;
    EXPECT_EQ(round_trip(path, &loaded), "") << name;
    EXPECT_TRUE(loaded) << name;
  }
}

TEST(RealData, ConformanceDocumentsRoundTripOrAreRefusedCleanly) {
  std::string dir = kData + "/owl2-conformance";
  if (!fs::exists(dir)) GTEST_SKIP() << "shared data absent";
  size_t identical = 0;
  std::vector<std::string> refused;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_directory()) continue;
    for (const auto& f : fs::directory_iterator(entry.path())) {
      std::string name = f.path().filename().string();
      // rfind with position 0 matches only at the start, so a name such as "nonconclusion.rdf" is
      // passed over.
      if (name.rfind("premise", 0) != 0 && name.rfind("conclusion", 0) != 0) continue;
      bool loaded = false;
      std::string outcome = round_trip(f.path().string(), &loaded);
      if (!loaded) continue;
      if (outcome.empty()) {
        ++identical;
        continue;
      }
      // What the export writes, the import reads (file: IRIs included); the
      // only refusals allowed are the import's reference checks.
      bool reference = outcome.rfind("serialization error: invalid dl ", 0) == 0;
      EXPECT_TRUE(reference) << f.path() << ": " << outcome;
      if (reference) refused.push_back(f.path().string() + ": " + outcome);
    }
  }
  // Files that fail to load are skipped silently above; this floor keeps the test from passing
  // when hardly any document was compared.
  EXPECT_GT(identical, 500u);
  for (const auto& r : refused) std::fprintf(stderr, "refused: %s\n", r.c_str());
}

}  // namespace
