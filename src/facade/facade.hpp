#pragma once
// The reasoning front door: classification, consistency, entailment and
// one-atom queries, routed to the engine that serves the session's profile.
//
// Every entry takes a ReasoningSession built by the caller (the Python layer
// builds a fresh one per call) and returns a value or a FacadeError, whose
// display() is the message to show. The overloads taking an `Engines` table
// exist for tests; the plain ones use default_engines().

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "core/session.hpp"
#include "core/taxonomy.hpp"
#include "facade/engines/engines.hpp"
#include "facade/error.hpp"
#include "facade/query.hpp"
#include "facade/route.hpp"

namespace kavrendil::facade {

// Result of a classification: a taxonomy (El, Dl, Swrl, Hybrid engines) or
// an RDFS / RL materialisation report.
struct ClassifyOutcome {
  enum class Kind : std::uint8_t { Taxonomy, RdfsMaterialization, RlMaterialization };
  using Variant = std::variant<core::Taxonomy, RdfsMaterialization, RlMaterialization>;
  ClassifyOutcome() = default;
  ClassifyOutcome(Variant v) : value(std::move(v)) {}  // NOLINT: implicit by design
  Variant value;
  // Told to the caller once per run (the binding turns them into Python
  // warnings): a taxonomy that may be incomplete, an inconsistent ontology.
  std::vector<std::string> warnings;
  // Beside the report of the RL road chosen by "auto": the class taxonomy
  // found by an engine complete for the ontology (the report has none).
  std::optional<core::Taxonomy> taxonomy_beside;

  Kind kind() const { return static_cast<Kind>(value.index()); }
  const core::Taxonomy* taxonomy() const { return std::get_if<core::Taxonomy>(&value); }
  core::Taxonomy* taxonomy() { return std::get_if<core::Taxonomy>(&value); }
};

// Exactly one of three axioms, each part an IRI text.
struct EntailmentRequest {
  struct SubClassOf {
    std::string sub, sup;
    bool operator==(const SubClassOf&) const = default;
  };
  struct ClassAssertion {
    std::string individual, cls;
    bool operator==(const ClassAssertion&) const = default;
  };
  struct ObjectPropertyAssertion {
    std::string subject, property, object;
    bool operator==(const ObjectPropertyAssertion&) const = default;
  };
  std::variant<SubClassOf, ClassAssertion, ObjectPropertyAssertion> value;
  bool operator==(const EntailmentRequest&) const = default;
};

// --- classification
std::expected<ClassifyOutcome, FacadeError> facade_classify(core::ReasoningSession& session);
// The warning an EL-road classification gives of the constructs the engine
// passes over, for answers read later from the taxonomy it kept; empty off
// the EL road and where the engine reads everything.
std::string el_road_gap_warning(const core::ReasoningSession& session);
std::expected<ClassifyOutcome, FacadeError> facade_classify(core::ReasoningSession& session,
                                                            const Engines& engines);
std::expected<ClassifyOutcome, FacadeError> dispatch_classify(const Route& route,
                                                              core::ReasoningSession& session,
                                                              const Engines& engines);
// The DL engine's classification of `ontology`, under the session's
// budget_secs when it has one (every road that hands an ontology to the DL
// classifier honours it). `known_consistent`: a complete consistency verdict
// of `ontology` found before, if any (the default engines take it instead of
// searching for it again).
std::expected<core::Taxonomy, DlError> classify_dl_in_session(const core::ReasoningSession& session,
                                                              const core::CoreOntology& ontology, bool preview,
                                                              const Engines& engines,
                                                              std::optional<bool> known_consistent = std::nullopt);

// --- consistency
std::expected<ConsistencyOutcome, FacadeError> facade_consistency(core::ReasoningSession& session);
std::expected<ConsistencyOutcome, FacadeError> facade_consistency(core::ReasoningSession& session,
                                                                  const Engines& engines);
// A complete verdict, or the Core "consistency check incomplete" error.
std::expected<bool, FacadeError> facade_is_consistent(core::ReasoningSession& session);
std::expected<bool, FacadeError> facade_is_consistent(core::ReasoningSession& session,
                                                      const Engines& engines);
std::expected<ConsistencyOutcome, FacadeError> dispatch_consistency(const Route& route,
                                                                    core::ReasoningSession& session,
                                                                    const Engines& engines);

// --- entailment
// Arguments in this order: sub, sup, individual, class, subject, property, object.
std::expected<EntailmentRequest, FacadeError> build_entailment_request(
    const std::optional<std::string>& sub, const std::optional<std::string>& sup,
    const std::optional<std::string>& individual, const std::optional<std::string>& cls,
    const std::optional<std::string>& subject, const std::optional<std::string>& property,
    const std::optional<std::string>& object);
std::expected<bool, FacadeError> facade_entails(core::ReasoningSession& session,
                                                const EntailmentRequest& request);
std::expected<bool, FacadeError> facade_entails(core::ReasoningSession& session,
                                                const EntailmentRequest& request,
                                                const Engines& engines);
std::expected<core::EntityId, FacadeError> lookup_class(const core::ReasoningSession& session,
                                                        std::string_view iri);
std::expected<core::EntityId, FacadeError> lookup_individual(const core::ReasoningSession& session,
                                                             std::string_view iri);
std::expected<core::EntityId, FacadeError> lookup_object_property(
    const core::ReasoningSession& session, std::string_view iri);

// --- SWRL engine entries
// Where chaining may miss a conclusion (see swrl_chaining_complete), the
// rules may yet make the ontology inconsistent: the outcome warns so.
std::expected<ClassifyOutcome, SwrlPreviewError> swrl_classify(const core::ReasoningSession& session,
                                                               const Engines& engines);
std::expected<ConsistencyOutcome, SwrlPreviewError> swrl_consistency(const core::ReasoningSession& session,
                                                                     const Engines& engines);
// Entailment under "swrl": the rules' conclusions belong to what the ontology
// entails, so the question goes to the DL engine over a chained working copy.
// Absent when no rule is in play (the session answers as it stands).
// `complete`: a "no" of that session is an answer (see below).
struct SwrlChained {
  core::ReasoningSession session;
  bool complete = false;
  // Pairs of individuals a difference atom met undecided (see SwrlChainSummary).
  std::vector<std::pair<core::EntityId, core::EntityId>> undecided_different;
};
std::expected<std::optional<SwrlChained>, FacadeError> swrl_entailment_session(const core::ReasoningSession& session,
                                                                               const Engines& engines);
// The same, kept with the revision's facts for the questions that follow
// (by the default engines; others chain each time); null without rules.
std::expected<std::shared_ptr<SwrlChained>, FacadeError> kept_swrl_entailment_session(
    const core::ReasoningSession& session, const Engines& engines);
// Whether chaining the rules over what every model shares finds all they
// conclude: no rules, or an ontology without a choice between facts (a
// union, say, where a rule may fire whichever side holds). A "no" or a
// "consistent" of the "swrl" road is an answer only then.
bool swrl_chaining_complete(const core::CoreOntology& ontology);
// Whether the rules leave subsumptions alone: an instance of a class is an
// anonymous element the rules do not bind, unless a class names individuals
// (ObjectOneOf, ObjectHasValue) that it may be or meet, and the rules then
// conclude about them (even that such an instance cannot be).
bool swrl_taxonomy_complete(const core::CoreOntology& ontology);
// Whether the session's ontology has rules its route does not chain (a
// profile other than "swrl" and "auto"): a "no" or a "consistent" of that
// road leaves out what the rules conclude.
bool rules_left_unchained(const core::ReasoningSession& session);
inline constexpr std::string_view kRulesUnchained = "the SWRL rules are not chained on this profile (use \"swrl\")";

// --- one-atom queries: parse_query, answer_query, run_query (facade/query.hpp).

}  // namespace kavrendil::facade
