// The same content takes the same road: a W3C premise loaded from its file
// and the same ontology read back from a snapshot resolve to one route under
// "auto" (a snapshot keeps the load report's figures but not every construct
// the reader noticed, so nothing the report alone says may move the road).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "facade/route.hpp"
#include "json/value.hpp"
#include "parser/load.hpp"
#include "snapshot/snapshot.hpp"
#include "support/conformance_manifest.hpp"

namespace kavrendil::facade {
namespace {

namespace fs = std::filesystem;

std::string route_text(const core::CoreOntology& ontology) {
  core::ReasonerConfig config;
  config.profile = core::Profile::Auto;
  auto session = core::new_reasoning_session(config, core::clone_core_ontology(ontology));
  if (!session) return "no session";
  auto route = resolve_route(core::Profile::Auto, *session);
  if (!route) return "error: " + route.error().message;
  return std::string(engine_name(route->engine));
}

TEST(SnapshotRoute, PremisesTakeTheSameRoadFromTheirSnapshot) {
  const fs::path& root = test_support::conformance_root();
  if (!fs::exists(root / "manifest.json")) GTEST_SKIP() << "no conformance data at " << root;
  int compared = 0;
  for (const auto& dir : fs::directory_iterator(root)) {
    if (!dir.is_directory()) continue;
    for (const char* name : {"premise.ofn", "premise.rdf"}) {
      const fs::path path = dir.path() / name;
      if (!fs::exists(path)) continue;
      auto ontology = parser::load_ontology(path.string());
      if (!ontology) continue;
      auto text = snapshot::export_snapshot_json(*ontology);
      if (!text) continue;
      auto back = snapshot::from_json_default_limits(*text);
      if (!back) continue;
      ++compared;
      EXPECT_EQ(route_text(*ontology), route_text(*back)) << path;
    }
  }
  EXPECT_GT(compared, 400);
}

}  // namespace
}  // namespace kavrendil::facade
