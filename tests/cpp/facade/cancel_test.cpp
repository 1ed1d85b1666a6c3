// Under a cancelled token every road fails the run rather than answer from
// a half-saturated engine or a half-run rule materialisation, and keeps
// nothing of it: the same session answers as a fresh one afterwards.
#include <set>

#include <gtest/gtest.h>

#include "core/cancel.hpp"
#include "facade/facade.hpp"
#include "helpers.hpp"

namespace kavrendil::facade {
namespace {

using testing::chain_ontology;
using testing::ex;
using testing::make_session;

// Sets make the comparison blind to the order in which a road lists its subsumption pairs.
std::set<std::pair<core::EntityId, core::EntityId>> pairs(const core::Taxonomy& t) {
  return {t.subsumptions.begin(), t.subsumptions.end()};
}

class CancelledRoad : public ::testing::TestWithParam<core::Profile> {};

TEST_P(CancelledRoad, FailsThenAnswersAsAFreshSession) {
  core::CoreOntology o = chain_ontology();
  ASSERT_TRUE(core::ontology_with_subclass_of(o, ex("C"), ex("E")).has_value());
  core::ReasonerConfig config;
  config.incremental = true;
  // The session takes a clone because the same ontology builds the fresh session later, so both
  // start from equal input.
  auto session = make_session(core::clone_core_ontology(o), GetParam(), config);
  {
    // The token and its scope live in this block only. Once it ends, the session must classify
    // again as if nothing had been cancelled.
    core::CancelToken token;
    token.cancel();
    core::ScopedCancel scope(token);
    auto classified = facade_classify(session);
    ASSERT_FALSE(classified.has_value());
    EXPECT_NE(classified.error().display().find("cancelled"), std::string::npos) << classified.error().display();
    EXPECT_FALSE(facade_is_consistent(session).has_value());
  }
  auto fresh = make_session(core::clone_core_ontology(o), GetParam(), config);
  auto expected = facade_classify(fresh);
  ASSERT_TRUE(expected.has_value()) << expected.error().display();
  auto again = facade_classify(session);
  ASSERT_TRUE(again.has_value()) << again.error().display();
  ASSERT_EQ(again->kind(), expected->kind());
  // A road that materialises gives no taxonomy, so the pairs are compared only where there is one.
  // The equal kinds checked above make the dereference of the expected taxonomy valid here.
  if (const core::Taxonomy* taxonomy = again->taxonomy()) {
    EXPECT_EQ(pairs(*taxonomy), pairs(*expected->taxonomy()));
    EXPECT_FALSE(taxonomy->subsumptions.empty());
  }
  // Comparing with true also demands that a verdict exists, since an expected that holds an error
  // is unequal to it.
  EXPECT_EQ(facade_is_consistent(session), true);
}

INSTANTIATE_TEST_SUITE_P(Roads, CancelledRoad,
                         ::testing::Values(core::Profile::El, core::Profile::Dl, core::Profile::Rl,
                                           core::Profile::Rdfs, core::Profile::Auto));

}  // namespace
}  // namespace kavrendil::facade
