#pragma once
// EL consistency: whether the ontology has a model at all.
#include "core/ontology.hpp"
#include "core/session.hpp"
#include "el/el.hpp"

namespace kavrendil::el {

// True when consistent. An unsatisfiable class without instances does not
// make an ontology inconsistent; an individual (after sameAs) forced into
// bottom, into two disjoint classes or declared different from itself, or an
// unsatisfiable owl:Thing, does. Fails only with the profile gate's error.
ElResult<bool> check_el_consistency(const core::CoreOntology& ontology);
ElResult<bool> check_el_consistency(const core::ReasoningSession& session);

}  // namespace kavrendil::el
