// What the binding needs of the components below it, in the binding's own
// terms: loading, snapshots, the reasoning front door, explanations and the
// JSON reader. Errors come back already mapped to Python error values (text
// only), so every call here may run without the interpreter lock.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "core/limits.hpp"
#include "core/ontology.hpp"
#include "core/session.hpp"
#include "core/taxonomy.hpp"
#include "python/pyutil.hpp"

namespace kavrendil::python::bridge {

// ---- loading (load mapping) ----------------------------------------------
PyResult<core::CoreOntology> load_file(const std::string& path, bool lenient);
PyResult<core::CoreOntology> load_file_in(const std::string& base, const std::string& path, bool lenient);

// ---- snapshots -----------------------------------------------------------
// Core mapping.
PyResult<core::CoreOntology> snapshot_import(std::string_view json, const core::ResourceLimits& limits);
// Core errors as RuntimeError.
PyResult<std::string> snapshot_export(const core::CoreOntology& ontology);

// ---- front door (front-door mapping) -------------------------------------
struct Materialization {
  bool rl = false;  // RL, else RDFS
  std::uint64_t initial_axiom_count = 0;
  std::uint64_t final_axiom_count = 0;
  // Rule key text -> count, any order.
  std::vector<std::pair<std::string, std::uint64_t>> inferred_by_rule;
  std::vector<std::string> clashes;
  // The class taxonomy beside the report (the RL road chosen by "auto").
  std::optional<core::Taxonomy> taxonomy;
};

using ClassifyOutcome = std::variant<core::Taxonomy, Materialization>;

struct ClassifyRun {
  ClassifyOutcome outcome;
  core::CoreOntology ontology;  // the run session's ontology afterwards
  std::vector<std::string> warnings;  // issued as Python warnings
};

struct EntailmentArgs {
  std::optional<std::string> sub, sup, individual, class_, subject, property, object;
};

// Checks the request shape without running anything.
PyStatus check_entailment_request(const EntailmentArgs& args);

// What a run borrows from the reasoner's private cache and hands back: the
// engine's incremental state, and (entailment only) the taxonomy already
// known for exactly this snapshot. A run that fails leaves both empty, so
// nothing half-updated survives it.
struct RunCarry {
  std::unique_ptr<core::EngineSession> engine_session;
  // In: the snapshot's taxonomy, if known. Out: the taxonomy the run holds for
  // its final revision (the one it computed or was given), if any.
  std::optional<core::Taxonomy> taxonomy;
  // The same for the EL engine's consistency verdict, and for what the front
  // door learned of the snapshot's revision (its route, ...).
  std::optional<bool> el_consistent;
  std::any revision_facts;
  // Out, from a consistency run: why its verdict is incomplete, if it says.
  std::string incomplete_reason;
  // In, to a classify run: a complete consistency verdict of exactly the
  // snapshot's content under the same configuration, if one is known.
  std::optional<bool> consistent;
};

// Each builds a fresh session from `config` and `snapshot` and runs the front
// door on it. Classify and entailment runs are given what the carry knows of
// the snapshot's revision (EL verdict, front door facts) and hand back what
// they know of their final one.
PyResult<ClassifyRun> run_classify(const core::ReasonerConfig& config, core::CoreOntology snapshot, RunCarry& carry);
// The answer of is_consistent for a check's outcome: the verdict when
// complete, else the incomplete-check error.
PyResult<bool> consistency_verdict(bool consistent, bool complete);
// With what the reasoner knows of the snapshot's revision (EL verdict, front
// door facts; the engine state and taxonomy are not used) and hands back.
PyResult<std::pair<bool, bool>> run_consistency(const core::ReasonerConfig& config, core::CoreOntology snapshot,
                                                RunCarry& carry);
PyResult<std::pair<bool, core::CoreOntology>> run_entails(const core::ReasonerConfig& config,
                                                         core::CoreOntology snapshot, const EntailmentArgs& args,
                                                         RunCarry& carry);

// ---- explanations (explanation mapping) ----------------------------------
struct ExplanationStep {
  std::string rule;
  std::vector<std::uint32_t> premises;
  std::optional<core::AxiomId> conclusion_axiom;
  std::optional<std::pair<core::EntityId, core::EntityId>> conclusion_sub;
  std::optional<std::tuple<core::EntityId, core::EntityId, core::EntityId>> conclusion_existential;
  std::optional<std::pair<core::EntityId, core::EntityId>> conclusion_subproperty;
  std::optional<std::uint32_t> conclusion_dl_axiom;  // position in the DL store's axiom list
};
struct Explanation {
  std::vector<ExplanationStep> steps;
  // The engine's concepts of individuals ({a}) with the individual each
  // stands for (the first of a sameAs group), sorted by concept.
  std::vector<std::pair<std::uint32_t, core::EntityId>> nominals;
};
PyResult<Explanation> explain(core::ReasoningSession& session);

// ---- query (errors as RuntimeError) --------------------------------------
// Rows of (variable, entity) bindings.
using QueryRows = std::vector<std::vector<std::pair<std::string, core::EntityId>>>;
// Type atoms are answered on the session's route: the EL engine's instances
// on the EL road, the materialisation on the RL and RDFS roads (which keep no
// taxonomy: `taxonomy` is null there), the taxonomy and told types elsewhere.
PyResult<QueryRows> run_query(core::ReasoningSession& session, core::Taxonomy* taxonomy, std::string_view text);
// What a query read from a kept taxonomy repeats of the warnings its
// classification gave (the EL engine's gaps); empty where there are none.
std::string query_gap_warning(const core::ReasoningSession& session);
// Whether the query parses and asks only for the instances of classes.
bool asks_types_only(std::string_view text);

// ---- axiom JSON ------------------------------------------------------------
// One JSON value, nesting at most 128 deep, only whitespace after it. The
// result: the outer object's members whose values are objects, each reduced
// to its string-valued fields; `is_object` false when the value is not an
// object. Parse errors are RuntimeError with the reader's display text.
struct AxiomJson {
  bool is_object = false;
  // key -> (field -> text); a key whose value is not an object maps to none.
  std::vector<std::pair<std::string, std::optional<std::vector<std::pair<std::string, std::string>>>>> members;
};
PyResult<AxiomJson> parse_axiom_json_text(std::string_view text);

}  // namespace kavrendil::python::bridge
