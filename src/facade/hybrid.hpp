#pragma once
// Hybrid modular classification: each module of a DL ontology is classified
// by the engine of its kind and the module taxonomies are merged.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/ontology.hpp"
#include "core/session.hpp"
#include "core/taxonomy.hpp"
#include "facade/facade.hpp"

namespace kavrendil::facade {

// The module as an ontology of its own: every source entity under the same
// id, the module's core axioms and, when asked, a copy of the DL store. On
// failure, the display text of the core error.
std::expected<core::CoreOntology, std::string> extract_module(const core::ReasoningSession& session,
                                                              const std::vector<core::AxiomId>& axiom_ids,
                                                              bool with_dl_store);
// A module as a small ontology of its own: only the entities its axioms name
// (told axioms `core_axioms`, DL-store positions `dl_axioms`), numbered in
// the order the axioms meet them, so an engine's work follows the module's
// size rather than the source's. `source_ids[i]` is the source id of the
// module's entity i. IRI texts and kinds are copied as they are.
struct CompactModule {
  core::CoreOntology ontology;
  std::vector<core::EntityId> source_ids;
};
std::expected<CompactModule, std::string> compact_module(const core::CoreOntology& source,
                                                         const std::vector<core::AxiomId>& core_axioms,
                                                         const std::vector<std::uint32_t>& dl_axioms);

// The part of the ontology that decides which individuals a property relates:
// property axioms and property and sameAs assertions, from both stores. Absent
// when class axioms could decide it too (values, self restrictions, nominals,
// keys, maximum cardinalities); the caller then reads the whole ontology. An
// inconsistent ontology entails every assertion: that is the caller's to ask.
std::optional<core::CoreOntology> property_value_module(const core::CoreOntology& ontology);

// Unites the taxonomies: sorted, deduplicated pairs and unsatisfiable ids;
// equivalence groups joined where they share a member. With `close`, what
// the pairs and groups imply is added (subsumption through chains, classes
// above each other equivalent, classes below an unsatisfiable one
// unsatisfiable); without, inputs that each answer exactly for the classes
// whose pairs they hold are only united.
core::Taxonomy merge_module_taxonomies(std::vector<core::Taxonomy> taxonomies, bool close = true);

// Classes whose bottom-locality module the EL engine decides take their
// place from its run over the whole ontology; the others are classified by
// the DL engine over their modules (split_by_locality), on threads of their
// own; the taxonomies are merged. Where no split applies, the DL engine
// classifies the whole ontology.
std::expected<ClassifyOutcome, FacadeError> hybrid_classify(const core::ReasoningSession& session,
                                                            const Engines& engines);
// The same with `ontology` classified in place of the session's (a copy of it
// with more entities named).
// With `needs_top`, for an ontology that does not name owl:Thing: sets it
// (and returns an empty outcome as soon as that is known, before the DL
// engine runs on the whole ontology) when the answer has to name owl:Thing
// (classes equivalent to it, an inconsistent ontology, no split), so the
// caller classifies a copy that names it instead; copying the ontology is
// spared where no answer needs it.
std::expected<ClassifyOutcome, FacadeError> hybrid_classify(const core::ReasoningSession& session,
                                                            const core::CoreOntology& ontology,
                                                            const Engines& engines, bool* needs_top = nullptr);

}  // namespace kavrendil::facade
