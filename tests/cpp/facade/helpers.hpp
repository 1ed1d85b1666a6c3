/*
 * Builds small ontologies and reasoning sessions for the facade tests and captures the events
 * emitted while a test runs. Local names become full IRIs through ex, so an ontology filled with
 * ex("A") is later looked up with id_of(o, "A"). make_session takes the ontology by value and
 * moves it into the session, so ids are best read from session.ontology afterwards.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/events.hpp"
#include "core/ontology.hpp"
#include "core/session.hpp"
#include "facade/facade.hpp"

namespace kavrendil::facade::testing {

inline constexpr const char* kEx = "urn:ex:";

inline std::string ex(std::string_view local) { return std::string(kEx) + std::string(local); }

inline core::ReasoningSession make_session(core::CoreOntology ontology, core::Profile profile,
                                           core::ReasonerConfig config = {}) {
  // The profile argument overwrites whatever profile the caller's config carried; the other
  // settings pass through.
  config.profile = profile;
  auto session = core::new_reasoning_session(config, std::move(ontology));
  EXPECT_TRUE(session.has_value());
  return std::move(*session);
}

// A failed ASSERT leaves only this function, so the calling test runs on after the failure is
// recorded.
inline void ok(const core::CoreStatus& status) {
  ASSERT_TRUE(status.has_value()) << status.error().display();
}

// A small ontology: A ⊑ B ⊑ C, D ⊑ C.
inline core::CoreOntology chain_ontology() {
  core::CoreOntology o;
  EXPECT_TRUE(core::ontology_with_subclass_of(o, ex("A"), ex("B")).has_value());
  EXPECT_TRUE(core::ontology_with_subclass_of(o, ex("B"), ex("C")).has_value());
  EXPECT_TRUE(core::ontology_with_subclass_of(o, ex("D"), ex("C")).has_value());
  return o;
}

inline core::EntityId id_of(const core::CoreOntology& o, std::string_view local) {
  auto id = core::find_entity(o, ex(local));
  EXPECT_TRUE(id.has_value()) << local;
  // A missing name is reported above and then yields id 0, so the test continues to its own
  // checks.
  return id.value_or(0);
}

// Tests observe events through this sink while it lives.
struct RecordingSink : core::EventSink {
  struct Record {
    core::EventPhase phase;
    std::string target;
    core::EventLevel level;
    std::string message;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  std::vector<Record> records;
  core::EventSink* previous;
  RecordingSink() { previous = core::install_event_sink(this); }
  // Putting back the earlier sink makes nested sinks work, provided they are destroyed in reverse
  // order of construction.
  ~RecordingSink() override { core::install_event_sink(previous); }
  void on_event(const core::Event& e) override {
    Record r{e.phase, std::string(e.target), e.level, std::string(e.message), {}};
    for (const auto& f : e.fields) r.fields.emplace_back(std::string(f.key), f.value);
    records.push_back(std::move(r));
  }
  // The pointer refers into records, so a later event may invalidate it.
  const Record* find(std::string_view message) const {
    for (const auto& r : records) {
      if (r.message == message && r.phase != core::EventPhase::SpanExit) return &r;
    }
    return nullptr;
  }
};

}  // namespace kavrendil::facade::testing
