/*
 * Exercises four small parts of the core: the session with its cached taxonomy and engine slot,
 * per-thread cancellation, environment parsing, and event sinks. The last three touch state that
 * outlives a test, namely the thread's current token, a process environment variable and the
 * installed sink. Their tests therefore put that state back before they end, and some also check
 * it on entry.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/cancel.hpp"
#include "core/env.hpp"
#include "core/events.hpp"
#include "core/session.hpp"

namespace kavrendil::core {
namespace {

// ---- sessions ------------------------------------------------------------

TEST(Session, ParallelismBounds) {
  // 0 and 65 lie just outside the accepted range, and the loop further down takes its two ends, 1
  // and 64.
  for (std::uint32_t p : {0u, 65u, 1000u}) {
    ReasonerConfig cfg;
    cfg.parallelism = p;
    auto s = new_reasoning_session(cfg, CoreOntology());
    // An assertion that stops the test, because the lines after it read the error, which exists
    // only when creation failed.
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, CoreError::Kind::Other);
    EXPECT_EQ(s.error().display(), "parallelism must be in 1..=64, got " + std::to_string(p));
  }
  for (std::uint32_t p : {1u, 64u}) {
    ReasonerConfig cfg;
    cfg.parallelism = p;
    cfg.budget_secs = 0;  // not checked here
    cfg.profile = Profile::El;
    auto s = new_reasoning_session(cfg, CoreOntology());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->config.parallelism, p);
    EXPECT_EQ(s->profile, Profile::El);
    EXPECT_FALSE(s->cached_taxonomy);
    EXPECT_FALSE(s->engine_session);
    EXPECT_EQ(session_reasoner_config(*s).parallelism, p);
  }
  EXPECT_EQ(profile_name(Profile::DlPreview), "DlPreview");
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so compile only in void
// functions. The result is dereferenced unchecked, so the default config has to be one that is
// accepted.
ReasoningSession session_with_classes() {
  CoreOntology o;
  for (const char* c : {"urn:a", "urn:b", "urn:c"}) EXPECT_TRUE(declare_entity(o, c, EntityKind::Class));
  return *new_reasoning_session(ReasonerConfig{}, std::move(o));
}

TEST(Session, StaleTaxonomyFollowsRevision) {
  ReasoningSession s = session_with_classes();
  set_revision(s.ontology, OntologyRevision{5, false});
  // Storing stamps the taxonomy with the ontology's current revision. The first drop finds the two
  // equal and keeps it; the added axiom makes them differ, so the second drop clears it.
  store_cached_taxonomy(s, new_taxonomy({{0, 1}}, {}, {}));
  EXPECT_EQ(s.cached_revision, (OntologyRevision{5, false}));
  drop_stale_taxonomy(s);
  EXPECT_TRUE(s.cached_taxonomy);
  ASSERT_TRUE(add_axiom(s.ontology, CoreAxiom::SubClassOf{1, 2}));
  drop_stale_taxonomy(s);
  EXPECT_FALSE(s.cached_taxonomy);
}

TEST(Session, OverflowedRevisionAlwaysDrops) {
  ReasoningSession s = session_with_classes();
  // With the overflow flag set, equal revisions no longer prove that nothing changed, so even a
  // taxonomy stored a moment ago is dropped.
  set_revision(s.ontology, OntologyRevision{UINT64_MAX, true});
  store_cached_taxonomy(s, new_taxonomy({}, {}, {}));
  drop_stale_taxonomy(s);
  EXPECT_FALSE(s.cached_taxonomy);
  drop_stale_taxonomy(s);  // nothing cached: still fine
  store_cached_taxonomy(s, new_taxonomy({}, {}, {}));
  // The ontology is reached through the result of the clearing call, so the old taxonomy is gone
  // before the ontology is replaced.
  clear_cached_taxonomy(s).ontology = CoreOntology();
  EXPECT_FALSE(s.cached_taxonomy);
  store_cached_taxonomy(s, new_taxonomy({}, {}, {}));
  clear_cached_taxonomy_only(s);
  EXPECT_FALSE(s.cached_taxonomy);
}

// The counters live in the test and are reached by pointer, so they can still be read after the
// state is destroyed.
struct CountingState : EngineSession {
  explicit CountingState(int* resets, int* dtors) : resets(resets), dtors(dtors) {}
  ~CountingState() override { ++*dtors; }
  std::string debug() const override { return "CountingState"; }
  Profile profile() const override { return Profile::El; }
  void reset() override { ++*resets; }
  int* resets;
  int* dtors;
};
// A second engine type, so that a typed lookup or take can miss.
struct OtherState : EngineSession {
  std::string debug() const override { return "OtherState"; }
  Profile profile() const override { return Profile::Rl; }
  void reset() override {}
};

TEST(Session, EngineSlot) {
  ReasoningSession s = session_with_classes();
  int resets = 0, dtors = 0;
  discard_engine_session(s);  // empty slot: nothing happens
  set_engine_session(s, std::make_unique<CountingState>(&resets, &dtors));
  set_engine_session(s, std::make_unique<CountingState>(&resets, &dtors));
  EXPECT_EQ(resets, 0);  // replaced without reset
  EXPECT_EQ(dtors, 1);
  EXPECT_NE(s.engine_session_as<CountingState>(), nullptr);
  EXPECT_EQ(s.engine_session_as<OtherState>(), nullptr);
  EXPECT_EQ(s.engine_session->type(), typeid(CountingState));
  // Taking with the wrong type returns null and must leave the slot filled, or the caller would
  // lose a state it never received.
  EXPECT_EQ(s.take_engine_session<OtherState>(), nullptr);
  EXPECT_TRUE(s.engine_session);
  // Discarding resets the state before destroying it: resets goes from 0 to 1, and dtors from 1 to
  // 2 because the earlier replacement already destroyed one.
  discard_engine_session(s);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(dtors, 2);
  EXPECT_FALSE(s.engine_session);
  set_engine_session(s, std::make_unique<OtherState>());
  // A matching take hands ownership to the caller and empties the slot.
  auto taken = s.take_engine_session<OtherState>();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->profile(), Profile::Rl);
  EXPECT_FALSE(s.engine_session);
}

// ---- cancellation --------------------------------------------------------

TEST(Cancel, PerThreadTokens) {
  EXPECT_FALSE(is_cancelled());
  CancelToken token;
  set_current_cancel(token);
  EXPECT_FALSE(is_cancelled());
  bool other_thread_sees = true;
  // The join comes before any result is read, so the plain bool needs no lock.
  std::thread([&] {
    other_thread_sees = is_cancelled();  // nothing installed on this thread
    token.cancel();                      // but the flag is shared
  }).join();
  EXPECT_FALSE(other_thread_sees);
  EXPECT_TRUE(is_cancelled());
  // Removing the token from the thread does not clear its flag: the thread no longer counts as
  // cancelled, but the token stays set.
  set_current_cancel(std::nullopt);
  EXPECT_FALSE(is_cancelled());
  EXPECT_TRUE(token.is_set());
}

TEST(Cancel, TokensOfDifferentThreadsAreIndependent) {
  CancelToken a, b;
  // Each flag starts at the opposite of its expected value, so a thread that never stored its
  // result would fail the test.
  bool seen_a = false, seen_b = true;
  std::thread ta([&] {
    ScopedCancel scope(a);
    while (!is_cancelled()) std::this_thread::yield();
    seen_a = true;
  });
  std::thread tb([&] {
    ScopedCancel scope(b);
    // a is cancelled below while b stays clear
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    seen_b = is_cancelled();
  });
  tb.join();
  // Has to precede ta.join(): that thread leaves its loop only once its token is set, so joining
  // first would wait forever.
  a.cancel();
  ta.join();
  EXPECT_TRUE(seen_a);
  EXPECT_FALSE(seen_b);
  // The scopes were opened on the other threads, so this one still has no token.
  EXPECT_FALSE(current_cancel());
}

// ---- environment ---------------------------------------------------------

TEST(Env, NumberRules) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  // One leading plus is allowed, but a sign alone, a minus, a space or trailing text gives no
  // value. 18446744073709551615 is the largest 64-bit number, and one more must be refused rather
  // than wrap to 0.
  const Case cases[] = {{"12", 12},        {"+12", 12},      {"++12", std::nullopt}, {"", std::nullopt},
                        {"+", std::nullopt}, {"-1", std::nullopt}, {" 1", std::nullopt}, {"1x", std::nullopt},
                        {"0", 0},          {"18446744073709551615", UINT64_MAX},
                        {"18446744073709551616", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_env_u64(c.text), c.value) << c.text;
}

TEST(Env, FlagRules) {
  // Letter case is ignored but spaces are not trimmed, so "true " and " 1" count as off.
  for (const char* on : {"1", "true", "TRUE", "tRuE"}) EXPECT_TRUE(parse_env_flag(on)) << on;
  for (const char* off : {"", "0", "yes", "true ", " 1", "2", "truee"}) EXPECT_FALSE(parse_env_flag(off)) << off;
}

TEST(Env, ReadsAtPointOfUse) {
  const char* name = "KAVRENDIL_CORE_TEST_VAR";
  ::unsetenv(name);
  EXPECT_FALSE(env_flag(name));
  EXPECT_FALSE(env_trace(name));
  EXPECT_EQ(env_u64(name, 7), 7u);
  ::setenv(name, "", 1);
  // A variable that is set but empty turns tracing on, yet it is no flag and no number, so env_u64
  // returns the default 7.
  EXPECT_TRUE(env_trace(name));
  EXPECT_FALSE(env_flag(name));
  EXPECT_EQ(env_u64(name, 7), 7u);
  ::setenv(name, "+42", 1);
  // The new value shows at once, so an earlier read of the same name must not be remembered.
  EXPECT_EQ(env_u64(name, 7), 42u);
  ::setenv(name, "True", 1);
  EXPECT_TRUE(env_flag(name));
  EXPECT_EQ(env_u64(name, 7), 7u);
  ::unsetenv(name);
}

// ---- events --------------------------------------------------------------

struct RecordingSink : EventSink {
  struct Seen {
    EventPhase phase;
    std::string target, message;
    EventLevel level;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  void on_event(const Event& e) override {
    // The texts are copied into strings, so a record stays readable after the event itself is
    // gone.
    Seen s{e.phase, std::string(e.target), std::string(e.message), e.level, {}};
    for (const auto& f : e.fields) s.fields.emplace_back(std::string(f.key), f.value);
    seen.push_back(std::move(s));
  }
  std::vector<Seen> seen;
};

TEST(Events, NoSinkByDefaultThenRecorded) {
  EXPECT_FALSE(events_enabled());
  int formatted = 0;
  // Counts how often a field value is computed, which shows whether the macro evaluated its
  // arguments.
  auto count = [&] {
    ++formatted;
    return 1;
  };
  KAVRENDIL_EVENT("kavrendil_facade::classify", Info, "resolved classify route", {"n", count()});
  EXPECT_EQ(formatted, 0);  // fields are not even built without a sink

  RecordingSink sink;
  // Installing returns the previous sink: null here, and this sink when it is removed below.
  EXPECT_EQ(install_event_sink(&sink), nullptr);
  {
    // The inner block ends the span while the sink is still installed; otherwise the exit record
    // would be missing.
    EventSpan span("kavrendil_facade::classify", "classify");
    KAVRENDIL_EVENT("kavrendil_facade::classify", Debug, "resolved classify route", {"engine", "El"},
                    {"n", count()});
  }
  // The sink is a local object, so it must be uninstalled before the test returns.
  EXPECT_EQ(install_event_sink(nullptr), &sink);
  // Span enter, one event and span exit make three; the test stops on another count because the
  // lines below index into the list.
  ASSERT_EQ(sink.seen.size(), 3u);
  EXPECT_EQ(sink.seen[0].phase, EventPhase::SpanEnter);
  EXPECT_EQ(sink.seen[0].message, "classify");
  EXPECT_EQ(sink.seen[1].target, "kavrendil_facade::classify");
  EXPECT_EQ(sink.seen[1].level, EventLevel::Debug);
  EXPECT_EQ(sink.seen[1].fields,
            (std::vector<std::pair<std::string, std::string>>{{"engine", "El"}, {"n", "1"}}));
  EXPECT_EQ(sink.seen[2].phase, EventPhase::SpanExit);
  EXPECT_FALSE(events_enabled());
}

}  // namespace
}  // namespace kavrendil::core
