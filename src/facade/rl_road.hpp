#pragma once
// What the front door needs of the RL and RDFS roads beyond the engine table:
// whether a consistency verdict there is complete, and one materialisation
// per ontology revision that several entailment questions share.
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "core/ontology.hpp"
#include "facade/engines/engines.hpp"
#include "facade/error.hpp"
#include "facade/route.hpp"

namespace kavrendil::facade {

// The rules decide consistency completely only for an ontology inside
// OWL 2 RL whose literals are of datatypes the materialiser checks.
// `rules_aside`: complete for the ontology without its SWRL rules (which
// neither the materialiser nor the DL engine reads).
bool rl_road_complete(const core::CoreOntology& ontology, bool rules_aside = false);
// Whether what an ontology rl_road_complete accepts gained since the given
// positions of its stores keeps it accepted, known without a new check:
// assertions of named classes other than owl:Thing, object property pairs,
// sameAs and differentFrom (over entities it had) pass every check.
bool rl_road_additions_keep_complete(const core::CoreOntology& ontology, std::size_t from_axiom,
                                     std::size_t from_dl_axiom);

// Whether an individual that is also a class or property is the same as
// another one. The rules read an IRI as one thing, so in a materialisation
// where that holds they made the classes (or properties) of those names
// equal too, which the ontology does not say: its facts are not all entailed.
bool merges_a_punned_individual(const core::CoreOntology& ontology);

struct RlRoadMaterialization {
  core::CoreOntology ontology;  // materialised copy
  std::vector<std::string> clashes;
  bool inconsistent = false;
  bool merges_punned = false;  // merges_a_punned_individual of the copy
};

// The materialised copy of `ontology` on the Rdfs or Rl road (`rl` true).
// Materialisations by the default engines are kept for the latest revision
// of each road, so repeated questions about one ontology reason once.
std::expected<std::shared_ptr<const RlRoadMaterialization>, FacadeError> rl_road_materialization(
    const core::CoreOntology& ontology, bool rl, const Engines& engines);

// The default engines' Rl materialisation of `ontology` (kept as above) when
// every fact in it is entailed: no clash, no merged punned individual. On any
// ontology its facts are then sound "yes" answers. Null otherwise, or when
// the run fails.
std::shared_ptr<const RlRoadMaterialization> sound_rule_consequences(const core::CoreOntology& ontology);

// Keeps `materialized`, the copy a classification by the default engines
// left on the Rdfs or Rl road, as its own materialisation: the rules find
// nothing new in it, so the questions that follow on that copy read it
// instead of running them again.
void keep_classified_copy(const core::CoreOntology& materialized, bool rl, std::vector<std::string> clashes);

// The property assertions and property axioms of the session's ontology
// (its property_value_module, or the whole ontology where class axioms bear
// on property values) materialised by the default engines on the Rl road
// (`rl` true) or the Rdfs one, kept with the revision's facts: the EL road's
// property questions read their values there.
struct PropertyValueMaterialization {
  core::CoreOntology ontology;
  bool class_axioms_relate = false;  // the whole ontology, not a module
};
std::expected<std::shared_ptr<const PropertyValueMaterialization>, FacadeError> property_value_materialization(
    const core::ReasoningSession& session, bool rl);

// Individuals the RL or RDFS road of `route` entails to be instances of
// `cls`, read from the materialisation of this revision (every individual
// when it is inconsistent). Where the rules cannot answer completely, the DL
// engine checks the rest when "auto" chose the road; otherwise it is refused.
std::expected<std::vector<core::EntityId>, FacadeError> rl_road_instances(core::ReasoningSession& session,
                                                                         const Route& route, core::EntityId cls);

// Individuals the DL engine entails to be instances of `cls`: those whose
// told types the taxonomy places below it, and every other one the engine's
// instance check (the one is_entailed asks) proves.
std::expected<std::vector<core::EntityId>, FacadeError> dl_road_instances(core::ReasoningSession& session,
                                                                         const core::Taxonomy& taxonomy,
                                                                         core::EntityId cls);

}  // namespace kavrendil::facade
