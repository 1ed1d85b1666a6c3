#pragma once
// Reasoning session: the ontology a request works on, its options, the cached
// taxonomy with its revision, and one slot for an engine's incremental state.
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "core/error.hpp"
#include "core/ontology.hpp"
#include "core/taxonomy.hpp"

namespace kavrendil::core {

enum class Profile : std::uint8_t {
  Auto = 0,
  Rdfs = 1,
  Rl = 2,
  El = 3,
  Alc = 4,
  Dl = 5,
  DlPreview = 6,
  Swrl = 7,
};
// "Auto", "Rdfs", ... (debug text, used in structured events).
std::string_view profile_name(Profile profile);

struct ReasonerConfig {
  std::optional<std::uint64_t> budget_secs;  // whole seconds; none = no budget
  std::uint32_t parallelism = 1;             // 1..=64
  bool incremental = false;
  bool record_traces = false;
  Profile profile = Profile::Auto;
};

// The four options a session keeps (the profile is kept beside them).
struct SessionConfig {
  std::optional<std::uint64_t> budget_secs;
  std::uint32_t parallelism = 1;
  bool incremental = false;
  bool record_traces = false;
};

// Engine state kept in a session's slot (ElSession, RuleSession, ...).
// Engines recognise their own state by type (dynamic_cast / as<T>()).
class EngineSession {
 public:
  virtual ~EngineSession() = default;
  virtual const std::type_info& type() const { return typeid(*this); }
  virtual std::string debug() const = 0;
  virtual Profile profile() const = 0;
  // Replace the whole state by a fresh one of the same type.
  virtual void reset() = 0;

  template <class T>
  T* as() {
    return dynamic_cast<T*>(this);
  }
};

struct ReasoningSession {
  CoreOntology ontology;
  SessionConfig config;
  std::optional<Taxonomy> cached_taxonomy;
  OntologyRevision cached_revision;  // meaningful only while a taxonomy is cached
  std::unique_ptr<EngineSession> engine_session;
  Profile profile = Profile::Auto;
  // The EL consistency verdict of `el_consistent_revision`, kept like the
  // taxonomy: meaningful only while the ontology is still at that revision.
  std::optional<bool> el_consistent;
  OntologyRevision el_consistent_revision;
  // What the front door learned of `revision_facts_revision` by walking the
  // whole ontology (its route, what the EL engine passes over), in the front
  // door's own type. A memo of the content, so kept even through a const
  // session; meaningful only while the ontology is still at that revision,
  // and dropped wherever the cached taxonomy is, when the ontology is
  // replaced.
  mutable std::any revision_facts;
  mutable OntologyRevision revision_facts_revision;
  // Why the session's last consistency check came back incomplete, in the
  // words of the engine that gave up (empty when it was complete or nothing
  // says why).
  std::string incomplete_reason;

  // The engine state in the slot when it is a T, else nullptr.
  template <class T>
  T* engine_session_as() {
    return engine_session ? dynamic_cast<T*>(engine_session.get()) : nullptr;
  }
  // Takes a T state out of the slot (slot left empty); nullptr when the slot
  // is empty or holds another type (which stays in the slot).
  template <class T>
  std::unique_ptr<T> take_engine_session() {
    if (auto* p = engine_session_as<T>()) {
      engine_session.release();
      return std::unique_ptr<T>(p);
    }
    return nullptr;
  }
};

// Fails with Other "parallelism must be in 1..=64, got {}".
CoreResult<ReasoningSession> new_reasoning_session(const ReasonerConfig& config, CoreOntology ontology);
ReasonerConfig session_reasoner_config(const ReasoningSession& session);
// Drops an older state (without reset), then fills the slot.
void set_engine_session(ReasoningSession& session, std::unique_ptr<EngineSession> state);
// reset() on the state in the slot, if any, then empties the slot.
void discard_engine_session(ReasoningSession& session);
void store_cached_taxonomy(ReasoningSession& session, Taxonomy taxonomy);
ReasoningSession& clear_cached_taxonomy(ReasoningSession& session);
void clear_cached_taxonomy_only(ReasoningSession& session);
void drop_stale_taxonomy(ReasoningSession& session);

}  // namespace kavrendil::core
