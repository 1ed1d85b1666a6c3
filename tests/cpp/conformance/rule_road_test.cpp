// The copy `classify` leaves on the rule roads is closed: the rules run
// again over it add nothing and find the same clashes. Questions after a
// classification read that copy as its own materialisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "premise_documents.hpp"
#include "core/ontology.hpp"
#include "core/session.hpp"
#include "facade/engines/engines.hpp"
#include "facade/facade.hpp"
#include "parser/load.hpp"
#include "rl/bridge.hpp"

namespace kavrendil::conformance {
namespace {

namespace fs = std::filesystem;

class RuleRoadCopy : public testing::TestWithParam<std::string> {};

// Classifies a premise document under RL and then RDFS, runs the same rules once more over the
// ontology left in the session, and expects no growth and equal clashes.
TEST_P(RuleRoadCopy, ClassifiedCopyIsClosed) {
  // An empty parameter marks the absence of test data, so it becomes a skip and not a failure.
  if (GetParam().empty()) GTEST_SKIP() << "conformance data not found";
  const fs::path path = fs::path(KAVRENDIL_SHARED_DATA_DIR) / "owl2-conformance" / GetParam();
  auto loaded = parser::load_ontology(path.string());
  if (!loaded) GTEST_SKIP() << "not loaded: " << loaded.error().display();
  for (const bool rl : {true, false}) {
    SCOPED_TRACE(rl ? "RL" : "RDFS");
    core::ReasonerConfig config;
    config.profile = rl ? core::Profile::Rl : core::Profile::Rdfs;
    auto session = core::new_reasoning_session(config, core::clone_core_ontology(*loaded));
    ASSERT_TRUE(session.has_value());
    auto outcome = facade::facade_classify(*session);
    if (!outcome) continue;  // refused: nothing adopted
    // A reference into `outcome`, which must therefore live until the comparison. The variant's
    // type has to match the profile chosen above, or std::get throws.
    const std::vector<std::string>& clashes =
        rl ? std::get<rl::RlMaterialization>(outcome->value).clashes
           : std::get<rl::RdfsMaterialization>(outcome->value).clashes;
    // Taken after classification, so it starts from what the session holds then, not from the
    // loaded document.
    core::CoreOntology again = core::clone_core_ontology(session->ontology);
    const facade::Engines& engines = facade::default_engines();
    const rl::BridgeOptions options;
    std::vector<std::string> clashes_again;
    std::uint64_t before = 0, after = 0;
    // Generic because the two runs return different result types. The assertion inside leaves only
    // the lambda, not the test.
    auto take = [&](auto run) {
      ASSERT_TRUE(run.has_value()) << run.error().display();
      clashes_again = run->clashes;
      before = run->initial_axiom_count;
      after = run->final_axiom_count;
    };
    if (rl) take(engines.run_rl_once(options, again));
    else take(engines.run_rdfs_once(options, again));
    // Equal counts mean the second run derived nothing new.
    EXPECT_EQ(before, after);
    // The same clashes, in whatever order.
    std::vector<std::string> told = clashes;
    std::sort(told.begin(), told.end());
    std::sort(clashes_again.begin(), clashes_again.end());
    EXPECT_EQ(told, clashes_again);
  }
}

INSTANTIATE_TEST_SUITE_P(W3cPremises, RuleRoadCopy, testing::ValuesIn(premise_documents()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // Test names may not be empty and take only letters, digits and
                           // underscores, so a file called a-b.rdf becomes a_b_rdf.
                           std::string name = info.param.empty() ? "none" : info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace kavrendil::conformance
