#pragma once
// EL consistency: whether the ontology has a model at all.
#include <string>

#include "core/ontology.hpp"
#include "core/session.hpp"
#include "el/el.hpp"

namespace kavrendil::el {

// True when consistent. An unsatisfiable class without instances does not
// make an ontology inconsistent; an individual (after sameAs) forced into
// bottom, into two disjoint classes or declared different from itself, or an
// unsatisfiable owl:Thing, does. Fails with the profile gate's error, or with
// a Message error starting "consistency check incomplete" when no
// inconsistency was found but the ontology holds constructs the engine
// passes over that could cause one (functional, inverse, symmetric,
// asymmetric, irreflexive or disjoint properties, data values, negative
// assertions).
ElResult<bool> check_el_consistency(const core::CoreOntology& ontology, unsigned threads = 1);
// The constructs in the ontology that the EL engine lets through but does
// not reason over, as a comma-separated list of names (empty: none). Answers
// of the engine are complete only when this is empty.
std::string constructs_ignored_by_el(const core::CoreOntology& ontology);
// Whether an existential (or value, or at-least) restriction, or a property
// chain, uses owl:topObjectProperty or a property above it. The top property
// relates every two elements, so such a restriction holds of every element
// once its filler has one; the engine reads the top property as reflexive
// and transitive only, and misses that.
bool top_property_restriction(const core::CoreOntology& ontology);
// On the session's ontology, with the threads its configuration allows.
ElResult<bool> check_el_consistency(const core::ReasoningSession& session);
// Whether the engine finds a clash with the profile gate left out: what it
// reads of an ontology outside EL is part of it, so a clash proves the whole
// inconsistent (no clash proves nothing). False when cancelled.
bool el_clash_ungated(const core::CoreOntology& ontology, unsigned threads = 1);
// "ObjectHasSelf over a non-simple property" when the ontology has a self
// restriction beside transitivity or a chain (which property is not
// checked), else empty: the construct the DL engine does not reason over
// when the front door leaves it a class assertion of a class expression.
std::string self_over_non_simple(const core::CoreOntology& ontology);

}  // namespace kavrendil::el
