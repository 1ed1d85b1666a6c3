// Blocking status stays cheap: worlds whose blockers are themselves blocked
// candidates once made the check explode, and a worker never came back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "parser/load.hpp"
#include "tableau/tableau.hpp"

namespace kavrendil::tableau {
namespace {

namespace fs = std::filesystem;

core::CoreOntology load(const std::string& name) {
  auto onto = parser::load_ontology((fs::path(KAVRENDIL_TEST_DATA_DIR) / "tableau" / name).string());
  EXPECT_TRUE(onto.has_value());
  return onto ? std::move(*onto) : core::CoreOntology{};
}

// Both are consistent (checked by hand: every element r2-loops onto itself
// with A3 empty in the first; in the second every element points by r0 at one
// A2 element that r0-loops, a0's single r1-successor being that element).
TEST(TableauBlocking, ChainsAndInversesDecideQuickly) {
  for (const char* name : {"blocking-chain-symmetric.ofn", "blocking-chain-inverse.ofn"}) {
    SCOPED_TRACE(name);
    const core::CoreOntology o = load(name);
    auto out = kb_consistent_unseeded(o);
    if (out) {
      EXPECT_TRUE(*out);
    } else {
      ADD_FAILURE() << out.error().display() << " " << last_refusal_reason();
    }
  }
}

}  // namespace
}  // namespace kavrendil::tableau
