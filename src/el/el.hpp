#pragma once
// EL classification: index and saturation, taxonomy extraction, the profile
// gate and the pipeline that strings them together.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/ontology.hpp"
#include "core/session.hpp"
#include "core/taxonomy.hpp"
#include "el/fact.hpp"
#include "profile/profile.hpp"

namespace kavrendil::el {

namespace detail {
class Engine;
class BlockTeam;
}

// Working state of one EL classification: the told knowledge in rule tables
// and the facts derived so far. Copying copies everything.
class ElIndex {
 public:
  ElIndex();
  // `threads`: how many may read the ontology side by side (on `team`, when
  // given).
  explicit ElIndex(const core::CoreOntology& ontology, unsigned threads = 1, detail::BlockTeam* team = nullptr);
  ElIndex(const ElIndex& other);
  ElIndex& operator=(const ElIndex& other);
  ElIndex(ElIndex&&) noexcept;
  ElIndex& operator=(ElIndex&&) noexcept;
  ~ElIndex();

  bool record_traces() const;
  void set_record_traces(bool on);
  // Threads the first saturation may use (the configured parallelism); the
  // answers do not depend on it.
  void set_threads(unsigned threads);
  const std::vector<ElTrace>& traces() const;
  void clear_traces();

  // Takes in told axioms [from_axiom, store end) that are live and told, the
  // listed older ids (re-told inferred axioms), and DL axioms from
  // from_dl_axiom on, then re-runs the rules they may affect. Facts known so
  // far stay: with additions only, they are still entailed.
  void add_axioms(const core::CoreOntology& ontology, core::AxiomId from_axiom,
                  const std::vector<core::AxiomId>& older, std::size_t from_dl_axiom);

  // Whether sup is a known subsumer of sub (ids as in facts).
  bool entails_subsumption(std::uint32_t sub, std::uint32_t sup) const;
  // Number of subsumption and existential facts held.
  std::size_t fact_count() const;

  detail::Engine& engine() { return *engine_; }
  const detail::Engine& engine() const { return *engine_; }

 private:
  std::unique_ptr<detail::Engine> engine_;
};

// Seeds a fresh index from the live told axioms and the EL-shaped axioms of
// the DL store; nothing is derived yet and no trace is recorded.
// Individuals are concepts too (nominals, inconsistency). A large load is
// finished on up to `threads` threads. `record_traces` keeps, from the
// loading on, what explanations need.
ElIndex build_el_index(const core::CoreOntology& ontology, unsigned threads = 1, bool record_traces = false);
// False when the run was cancelled (see core/cancel.hpp): the index then
// holds some consequences only and must be dropped.
bool saturate_el(ElIndex& index);
// What a run whose saturation was cancelled fails with (Incomplete).
inline constexpr const char* kElCancelledText = "el saturation cancelled";
std::vector<ElTrace> take_traces(ElIndex index);

// Fact ids of the individuals' concepts ({a}), by entity id; kNoConcept
// where the index made none.
using IndividualConcepts = std::vector<std::uint32_t>;
inline constexpr std::uint32_t kNoConcept = 0xFFFFFFFDu;
IndividualConcepts individual_concepts_of(const core::CoreOntology& ontology, const ElIndex& index);

// The facts with which an axiom seeds the index (what an explanation starts
// from). For told axioms: the subsumption, existential and sub-property seeds;
// for DL axioms: the same over the engine's concept ids. Assertions seed
// facts of their individuals' concepts where `individuals` names them.
std::vector<ElFact> seed_facts_of_axiom(const core::CoreAxiom& axiom, const IndividualConcepts& individuals = {});
// The same for every DL axiom (position = DL axiom index).
std::vector<std::vector<ElFact>> seed_facts_of_dl_axioms(const core::CoreOntology& ontology,
                                                         const IndividualConcepts& individuals = {});

// Taxonomy of a saturated index: equivalence groups, unsatisfiable classes
// and direct edges, over entities of kind Class.
core::Taxonomy extract_taxonomy(const core::CoreOntology& ontology, const ElIndex& index);

struct ElClassification {
  core::Taxonomy taxonomy;
  std::vector<ElTrace> traces;
  // The ontology was found inconsistent: the taxonomy has every class
  // unsatisfiable.
  bool inconsistent = false;
  // Some class is equivalent to owl:Thing, which the ontology does not
  // register: the taxonomy cannot name that group until it does.
  bool unnamed_thing_equivalents = false;
  // Traced runs: the concepts of the individuals the traces name.
  IndividualConcepts individual_concepts;
};

// Whether DifferentIndividuals names two members of one sameAs group.
bool different_individuals_clash(const core::CoreOntology& ontology);
// The individuals (all entities of an individual kind) entailed to be
// instances of the class, from one saturation with the ABox; every
// individual when the ontology is found inconsistent. Ungated; none when
// cancelled.
std::optional<std::vector<core::EntityId>> el_instances_of(const core::CoreOntology& ontology, core::EntityId cls);
// The saturation el_instances_of reads, kept for many questions about one
// ontology: the
// concepts above each individual's own, sorted, with each class's concept.
// Far smaller than the index it is read from, which goes.
class ElRealisation {
 public:
  // None when cancelled.
  static std::optional<ElRealisation> of(const core::CoreOntology& ontology);
  bool member(core::EntityId individual, core::EntityId cls) const;
  // The individuals in the class, for the ontology this was made of.
  std::vector<core::EntityId> instances(const core::CoreOntology& ontology, core::EntityId cls) const;

 private:
  bool everything_ = false;  // inconsistent: every individual in every class
  std::uint32_t top_ = 0;
  // Per entity: a class's concept and that concept's representative, an
  // individual's list (kNoList for other entities).
  std::vector<std::uint32_t> concept_, rep_, list_;
  // Lists of concepts, one per context an individual has (or owl:Thing's).
  std::vector<std::uint32_t> list_start_, items_;
};
// Whether the saturated index found an individual (or owl:Thing) unsatisfiable.
bool index_inconsistent(const ElIndex& index);
// Every class unsatisfiable: what an inconsistent ontology entails.
core::Taxonomy inconsistent_taxonomy(const core::CoreOntology& ontology);
// The taxonomy of a saturated index, or the inconsistent one (and the flag
// set) when the index found the ontology inconsistent.
core::Taxonomy taxonomy_of_index(const core::CoreOntology& ontology, const ElIndex& index, bool& inconsistent);
// Whether a saturated index has a named class equivalent to owl:Thing while
// the ontology registers no owl:Thing.
bool has_unnamed_thing_equivalents(const core::CoreOntology& ontology, const ElIndex& index);

class ElError {
 public:
  enum class Kind : std::uint8_t { NotEl, Profile, Core, Message, Incomplete };

  static ElError not_el(profile::DetectedProfile detected);
  static ElError profile(profile::ProfileError error);
  static ElError core(core::CoreError error);
  static ElError message(std::string text);
  // The engine passed over constructs and cannot give a complete answer.
  static ElError incomplete(std::string text);

  Kind kind() const { return kind_; }
  profile::DetectedProfile detected() const { return detected_; }
  const core::CoreError* core_error() const { return kind_ == Kind::Core ? &core_error_ : nullptr; }
  const std::string& text() const { return text_; }
  std::string display() const;

  bool operator==(const ElError&) const = default;

 private:
  Kind kind_ = Kind::Message;
  profile::DetectedProfile detected_ = profile::DetectedProfile::El;
  profile::ProfileError profile_error_;
  core::CoreError core_error_;
  std::string text_;
};

template <class T>
using ElResult = std::expected<T, ElError>;

// The ungated pipeline: index, saturation, extraction, canonical ids.
// Fails only when cancelled.
ElResult<ElClassification> run_el_pipeline(const core::CoreOntology& ontology, bool record_traces, unsigned threads = 1);
// The profile gate: refuses an ontology whose census holds a construct the
// engine does not handle, with the detected profile.
ElResult<void> require_el_profile(const core::CoreOntology& ontology);
// Whether the store holds an ObjectOneOf of more than one individual (outside
// OWL 2 EL; one individual is a nominal, inside it).
bool has_nominal_set(const core::DlStore& store);
ElResult<void> require_el_profile_ignoring_rules(const core::CoreOntology& ontology);
ElResult<core::Taxonomy> classify_el(const core::CoreOntology& ontology, unsigned threads = 1);
ElResult<ElClassification> classify_el_traced(const core::CoreOntology& ontology, bool record_traces,
                                              unsigned threads = 1);
ElResult<core::Taxonomy> classify_el_ignoring_rules(const core::CoreOntology& ontology);

}  // namespace kavrendil::el
