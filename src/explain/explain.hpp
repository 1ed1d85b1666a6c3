#pragma once
// Explanations of EL classifications as proof graphs: one step per live
// axiom, per told fact the engine starts from (assertions' too), and per derived fact, each
// derived step pointing at the steps of its premises. Facts over the
// properties the engine makes to split long chains are no steps: a step
// that used one points at the premises that derived it instead.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/ontology.hpp"
#include "core/session.hpp"
#include "el/el.hpp"
#include "profile/profile.hpp"

namespace kavrendil::explain {

struct ExplanationStep {
  std::string rule;                     // "asserted" or the rule name of the trace
  std::vector<std::uint32_t> premises;  // indexes of earlier steps
  std::optional<core::AxiomId> conclusion_axiom;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> conclusion_sub;
  std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> conclusion_existential;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> conclusion_subproperty;
  // A description-logic axiom (position in the DL store's axiom list).
  std::optional<std::uint32_t> conclusion_dl_axiom;

  bool operator==(const ExplanationStep&) const = default;
};

class ExplainError {
 public:
  enum class Kind : std::uint8_t { NotImplemented, Profile, UnsupportedEngine, Core, El };

  static ExplainError not_implemented();
  static ExplainError profile(profile::ProfileError error);
  static ExplainError unsupported_engine(profile::Engine engine);
  static ExplainError core(core::CoreError error);
  static ExplainError el(el::ElError error);

  Kind kind() const { return kind_; }
  profile::Engine engine() const { return engine_; }
  const core::CoreError* core_error() const { return core_ ? &*core_ : nullptr; }
  const el::ElError* el_error() const { return el_ ? &*el_ : nullptr; }
  std::string display() const;

 private:
  Kind kind_ = Kind::NotImplemented;
  profile::Engine engine_ = profile::Engine::El;
  std::optional<profile::ProfileError> profile_;
  std::optional<core::CoreError> core_;
  std::optional<el::ElError> el_;
};

template <class T>
using ExplainResult = std::expected<T, ExplainError>;

// Route resolution of the front door: which engine serves the session's
// requested profile.
using RouteResolver =
    std::function<std::expected<profile::Engine, profile::ProfileError>(const core::ReasoningSession&)>;
// A resolver without hybrid decomposition: explicit profiles by their engine,
// Auto by detection (Rl gives Rl, everything else El).
std::expected<profile::Engine, profile::ProfileError> default_route_engine(const core::ReasoningSession& session);

// `individuals`, when given, receives the run's concepts of the individuals
// (by entity id), so that a caller can write {a} for the engine's concept.
ExplainResult<std::vector<ExplanationStep>> explain_el(const core::ReasoningSession& session,
                                                       const RouteResolver& resolve = default_route_engine,
                                                       el::IndividualConcepts* individuals = nullptr);
// `individuals`: the traced run's concepts of the individuals (what the
// assertions' told facts are about).
ExplainResult<std::vector<ExplanationStep>> build_explanation(const core::CoreOntology& ontology,
                                                              const std::vector<el::ElTrace>& traces,
                                                              const el::IndividualConcepts& individuals = {});
ExplainResult<void> check_proof_acyclic(const std::vector<ExplanationStep>& steps);

}  // namespace kavrendil::explain
