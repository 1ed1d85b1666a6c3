// The data-value pass on the W3C OWL 2 conformance cases (approved or
// proposed, direct semantics, DL): it must never reject a consistent case, and it must reject
// the inconsistent cases whose clash lies in the data values (listed below).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "datatype/consistency.hpp"
#include "json/value.hpp"
#include "parser/load.hpp"
#include "support/conformance_manifest.hpp"

namespace kavrendil::datatype {
namespace {

namespace fs = std::filesystem;

using test_support::has_text;

// One premise file of a manifest entry. An entry with several premises becomes several cases that
// share dir and the expected outcome.
struct Case {
  std::string dir;
  std::string premise;
  bool consistent = true;
};

// Turns the manifest into a flat list of premises. An unreadable manifest gives an empty list,
// which the test below treats as a reason to skip.
std::vector<Case> load_cases() {
  std::vector<Case> out;
  auto manifest = test_support::read_manifest();
  if (!manifest) return out;
  for (const json::Value& c : manifest->as_array()) {
    if (has_text(c.find("status"), "Rejected") || !has_text(c.find("semantics"), "DIRECT") ||
        !has_text(c.find("species"), "DL")) {
      continue;
    }
    const json::Value* types = c.find("types");
    // Only this flag is stored, so an entry marked with both types counts as consistent and one
    // with neither is passed over.
    bool consistent = has_text(types, "ConsistencyTest");
    bool inconsistent = has_text(types, "InconsistencyTest");
    if (!consistent && !inconsistent) continue;
    const json::Value* dir = c.find("dir");
    const json::Value* files = c.find("files");
    // Guards against an entry without "files", since the lookup goes through that pointer.
    const json::Value* premises = files != nullptr ? files->find("premise") : nullptr;
    if (dir == nullptr || !dir->is_string() || premises == nullptr || !premises->is_array()) continue;
    for (const auto& p : premises->as_array()) {
      if (p.is_string()) out.push_back({dir->as_string(), p.as_string(), consistent});
    }
  }
  return out;
}

// Inconsistent cases whose data values clash: the pass rejects each of them
// from every premise syntax the loader reads.
const std::set<std::string>& expected_rejections() {
  // Built once, on first use, and then shared by reference. The names are compared with the
  // manifest's dir text as it stands, so escapes such as -2D must stay.
  static const std::set<std::string> dirs = {
      "Contradicting-2Ddatatype-2Drestrictions",
      "Contradicting-2DdateTime-2Drestrictions",
      "Datacomplement-2Dplus-2Drestrictions",
      "Datatype-2DFloat-2DDiscrete-2D001",
      "Datatype-2Drestriction-2Dmin-2Dmax-2Dinconsistency",
      "Different-2Dtypes-2Dplus-2Dcomplement",
      "Functionality-2Dclash",
      "Inconsistent-2Dbyte-2Dfiller",
      "Inconsistent-2Ddisjoint-2Ddataproperties",
      "Inconsistent-2Dinteger-2Dfiller",
      "Inconsistent-2Dpattern-2Ddisjointness",
      "Inconsistent_datatypes",
      "Minus-2Dinf-2Dnot-2Dowlreal",
      "New-2DFeature-2DBottomDataProperty-2D001",
      "New-2DFeature-2DDisjointDataProperties-2D001",
      "New-2DFeature-2DKeys-2D006",
      "New-2DFeature-2DNegativeDataPropertyAssertion-2D001",
      "New-2DFeature-2DRational-2D002",
      "Plus-2Dminus-2D0-2Dplus-2Ddisjointness",
      "String-2Dinteger-2Dclash",
      "TestCase-3AWebOnt-2DI5.8-2D001",
      "TestCase-3AWebOnt-2DI5.8-2D003",
      "TestCase-3AWebOnt-2Ddescription-2Dlogic-2D641",
      "TestCase-3AWebOnt-2Ddescription-2Dlogic-2D643",
      "TestCase-3AWebOnt-2Dmiscellaneous-2D203",
      "TestCase-3AWebOnt-2Dmiscellaneous-2D204",
  };
  return dirs;
}

TEST(DataValuePassConformance, SoundOnConsistentCasesAndRejectsDataClashes) {
  auto cases = load_cases();
  // Without this, missing data would fail every name in the expected list.
  if (cases.empty()) GTEST_SKIP() << "conformance data not found";
  const fs::path& root = test_support::conformance_root();
  std::set<std::string> rejected_inconsistent, missed_inconsistent;
  int consistent_checked = 0, loaded = 0;
  for (const auto& c : cases) {
    auto o = parser::load_ontology((root / c.dir / c.premise).string());
    // A premise the loader cannot read is passed over, not failed; the loaded count printed at the
    // end shows how many were really checked.
    if (!o) continue;
    ++loaded;
    // The result is the reason for the clash, and an empty text means that none was found.
    std::string why = data_value_clash(*o);
    if (c.consistent) {
      ++consistent_checked;
      EXPECT_TRUE(why.empty()) << c.dir << "/" << c.premise << " is consistent but was rejected: " << why;
    } else if (!why.empty()) {
      // Recorded by directory, so one rejected premise is enough here; misses are kept per file,
      // which lets the two loops below check different things.
      rejected_inconsistent.insert(c.dir);
    } else {
      missed_inconsistent.insert(c.dir + "/" + c.premise);
    }
  }
  // Each listed case needs at least one rejected premise. This also catches a case whose premises
  // all failed to load, which leaves no miss behind.
  for (const auto& d : expected_rejections()) {
    EXPECT_TRUE(rejected_inconsistent.contains(d)) << d << " should be rejected";
  }
  for (const auto& d : expected_rejections()) {
    for (const auto& m : missed_inconsistent) {
      // The slash ends the directory name, so a listed "a" would match "a/x" but not "ab/x".
      // Misses outside the list are no failure, since their clash may not lie in data values.
      EXPECT_FALSE(m.starts_with(d + "/")) << m << " not rejected from this syntax";
    }
  }
  std::fprintf(stderr, "loaded %d premises, %d consistent checked; inconsistent rejected: %zu\n", loaded,
               consistent_checked, rejected_inconsistent.size());
  // Prints every rejected directory, listed or not, so new rejections can be seen and added to the
  // list.
  for (const auto& d : rejected_inconsistent) std::fprintf(stderr, "  rejected %s\n", d.c_str());
}

}  // namespace
}  // namespace kavrendil::datatype
