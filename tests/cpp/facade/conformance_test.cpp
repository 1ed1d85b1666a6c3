// W3C OWL 2 conformance cases in the EL profile, checked through the front
// door on the EL road: a complete verdict must never contradict the case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "facade/facade.hpp"
#include "json/value.hpp"
#include "parser/load.hpp"
#include "support/conformance_manifest.hpp"

namespace kavrendil::facade {
namespace {

namespace fs = std::filesystem;

using test_support::has_text;

TEST(Conformance, ElConsistencyVerdictsAreSound) {
  const fs::path& root = test_support::conformance_root();
  // The conformance data is optional, so a checkout without a manifest skips the test instead of
  // failing it.
  if (!fs::exists(root / "manifest.json")) GTEST_SKIP() << "no conformance data at " << root;
  auto manifest = test_support::read_manifest();
  ASSERT_TRUE(manifest.has_value());

  int checked = 0, complete = 0, loaded = 0;
  for (const json::Value& c : manifest->as_array()) {
    // A case counts only if it is in the EL profile, approved and stated for the direct semantics;
    // lacking one of the three passes it over.
    if (!has_text(c.find("profiles"), "EL") || !has_text(c.find("status"), "Approved") ||
        !has_text(c.find("semantics"), "DIRECT")) {
      continue;
    }
    const bool consistent_case = has_text(c.find("types"), "ConsistencyTest");
    const bool inconsistent_case = has_text(c.find("types"), "InconsistencyTest");
    if (!consistent_case && !inconsistent_case) continue;
    const json::Value* files = c.find("files");
    const json::Value* premise = files ? files->find("premise") : nullptr;
    if (premise == nullptr || !premise->is_array() || premise->as_array().empty()) continue;
    // The first premise file is the fallback. If the list also names premise.ofn, that one wins,
    // wherever it stands in the list.
    std::string file = premise->as_array().front().as_string();
    if (has_text(premise, "premise.ofn")) file = "premise.ofn";
    if (c.find("imports") && c.find("imports")->is_array() && !c.find("imports")->as_array().empty()) continue;
    ++checked;
    const fs::path path = root / c.find("dir")->as_string() / file;
    auto ontology = parser::load_ontology(path.string());
    if (!ontology) continue;  // the loader's business, not the front door's
    ++loaded;
    for (core::Profile profile : {core::Profile::El, core::Profile::Auto}) {
      core::ReasonerConfig config;
      config.profile = profile;
      auto session = core::new_reasoning_session(config, core::clone_core_ontology(*ontology));
      ASSERT_TRUE(session.has_value());
      auto outcome = facade_consistency(*session);
      // An error or an incomplete answer claims nothing, so it can't contradict the case. Only
      // complete verdicts reach the expectations below.
      if (!outcome || !outcome->complete) continue;
      // Only the EL round counts here. Otherwise a case that both profiles decide would count
      // twice and the total could exceed the loaded cases.
      if (profile == core::Profile::El) ++complete;
      const std::string id = c.find("id")->as_string();
      if (consistent_case) {
        EXPECT_TRUE(outcome->consistent) << id << " " << core::profile_name(profile);
      }
      if (inconsistent_case) {
        EXPECT_FALSE(outcome->consistent) << id << " " << core::profile_name(profile);
      }
    }
  }
  // Without this, a manifest from which the filters pick no case would let the test pass without
  // checking anything.
  EXPECT_GT(checked, 0);
  std::printf("EL conformance consistency: %d cases, %d loaded, %d complete EL verdicts\n", checked, loaded,
              complete);
}

}  // namespace
}  // namespace kavrendil::facade
