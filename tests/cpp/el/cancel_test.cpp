// A cancelled saturation stops, says so, and leaves nothing a later run
// reads: every entry fails with the cancellation, and the next run without
// a token gives the answer of a run never cancelled.
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/cancel.hpp"
#include "el/consistency.hpp"
#include "el/el.hpp"
#include "el/engine.hpp"
#include "el/session.hpp"
#include "fixture.hpp"

namespace kavrendil {
namespace {

using testing::Onto;

std::set<std::pair<core::EntityId, core::EntityId>> pairs(const core::Taxonomy& t) {
  return {t.subsumptions.begin(), t.subsumptions.end()};
}

// Existential cycles over a transitive property: every class reaches every
// later one, so the saturation grows with the square of n.
void slow_chain(Onto& t, int n) {
  t.transitive("r");
  for (int i = 0; i < n; ++i) {
    const std::string c = "C" + std::to_string(i), d = "C" + std::to_string(i + 1);
    t.ex(c, "r", d);
    t.gci(t.some("r", t.c(d)), t.c(c));
    t.sub(c, d);
  }
}

void small(Onto& t) {
  t.sub("A", "B");
  t.ex("B", "r", "C");
  t.gci(t.some("r", t.c("C")), t.c("D"));
  t.type("a", "A");
}

void expect_cancelled(const el::ElError& e) {
  EXPECT_EQ(e.kind(), el::ElError::Kind::Incomplete);
  EXPECT_EQ(e.text(), el::kElCancelledText);
}

core::ReasoningSession make_session(core::CoreOntology o) {
  core::ReasonerConfig config;
  config.incremental = true;
  config.profile = core::Profile::El;
  return core::new_reasoning_session(config, std::move(o)).value();
}

TEST(ElCancel, EveryEntryFailsUnderACancelledToken) {
  Onto t;
  small(t);
  const auto reference = pairs(el::run_el_pipeline(t.o, false)->taxonomy);
  ASSERT_TRUE(reference.contains({t.id("B"), t.id("D")}));
  t.cls("E");
  auto s = make_session(t.o);
  ASSERT_TRUE(el::classify_el_incremental(s).has_value());
  // An addition the kept index would take in place.
  t.sub("D", "E");
  ASSERT_TRUE(core::add_axiom(s.ontology, core::CoreAxiom::SubClassOf{t.id("D"), t.id("E")}).has_value());
  {
    core::CancelToken token;
    token.cancel();
    core::ScopedCancel scope(token);
    for (unsigned threads : {1u, 4u}) {
      auto run = el::classify_el_traced(t.o, false, threads);
      ASSERT_FALSE(run.has_value());
      expect_cancelled(run.error());
    }
    auto consistent = el::check_el_consistency(t.o);
    ASSERT_FALSE(consistent.has_value());
    expect_cancelled(consistent.error());
    EXPECT_FALSE(el::el_instances_of(t.o, t.id("D")).has_value());
    auto incremental = el::classify_el_incremental(s);
    ASSERT_FALSE(incremental.has_value());
    expect_cancelled(incremental.error());
    // The half-saturated session is gone: the next run starts afresh.
    EXPECT_EQ(s.engine_session_as<el::ElSession>(), nullptr);
  }
  auto again = el::classify_el_incremental(s);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(s.engine_session_as<el::ElSession>()->last_path, el::ElSessionPath::Full);
  EXPECT_EQ(pairs(again->taxonomy), pairs(el::run_el_pipeline(t.o, false)->taxonomy));
  EXPECT_TRUE(pairs(again->taxonomy).contains({t.id("D"), t.id("E")}));
  EXPECT_EQ(el::check_el_consistency(t.o), true);
  const auto members = el::el_instances_of(t.o, t.id("E"));
  ASSERT_TRUE(members.has_value());
  EXPECT_EQ(*members, std::vector<core::EntityId>{t.id("a")});
}

// Cancelled from another thread while the rules run, on one thread and on
// several (each polls the token of the thread that started the run). The
// whole run takes seconds; the cancellation comes after a few
// milliseconds.
class ElCancelMidRun : public ::testing::TestWithParam<unsigned> {};

TEST_P(ElCancelMidRun, StopsAndStaysCancelled) {
  const unsigned threads = GetParam();
  Onto t;
  slow_chain(t, 5000);
  el::ElIndex index = el::build_el_index(t.o, threads);
  index.set_threads(threads);
  index.engine().compress = true;
  core::CancelToken token;
  core::ScopedCancel scope(token);
  std::jthread canceller([token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    token.cancel();
  });
  EXPECT_FALSE(el::saturate_el(index));
  EXPECT_TRUE(index.engine().cancelled());
  EXPECT_EQ(index.engine().ran_parallel(), threads > 1);
  // A cancelled engine is never completed by a later run.
  canceller.join();
  EXPECT_FALSE(el::saturate_el(index));
}

INSTANTIATE_TEST_SUITE_P(Threads, ElCancelMidRun, ::testing::Values(1u, 4u));

}  // namespace
}  // namespace kavrendil
