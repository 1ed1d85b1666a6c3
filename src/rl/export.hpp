#pragma once
// The told content of an ontology as RDF triples for the rule materialiser:
// typing triples for the entities, the triples of every live told axiom, and
// the description-logic axioms of the DL store in the OWL 2 RDF mapping
// (class expressions as blank nodes), so the rules see every construct they
// can use.
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/ontology.hpp"
#include "rl/error.hpp"
#include "rules/engine.hpp"

namespace kavrendil::rl {

using rules::Term;
using rules::Triple;
using TripleList = std::vector<Triple>;

// Entity id -> IRI text, valid for one export call.
using EntityIriCache = absl::flat_hash_map<core::EntityId, std::string>;

// No position of the DL store: nothing from it.
inline constexpr std::size_t kNoDlAxioms = std::numeric_limits<std::size_t>::max();

// Accepts an absolute IRI (RFC 3987 shape: scheme, no spaces, controls or
// excluded delimiters); the text describes the fault.
std::expected<void, std::string> check_iri(std::string_view text);

std::expected<std::string, BridgeRunError> entity_iri_text(const core::CoreOntology& ontology,
                                                           core::EntityId entity);
std::expected<Triple, BridgeRunError> iri_triple(std::string_view s, std::string_view p, std::string_view o);

// `id` names the blank nodes of the axiom's member list, if it needs one.
std::expected<TripleList, BridgeRunError> axiom_to_triples(const core::CoreOntology& ontology,
                                                          const core::CoreAxiom& axiom, EntityIriCache& cache,
                                                          core::AxiomId id);
// Full export: entity typing triples, live told axioms in id order, then the
// DL store's axioms.
std::expected<TripleList, BridgeRunError> export_triples(const core::CoreOntology& ontology);
// The triples of the added axioms and of the DL store's class assertions of
// named classes from position `dl_from` on, then typing triples for what they
// mention.
std::expected<TripleList, BridgeRunError> export_incremental_triples(const core::CoreOntology& ontology,
                                                                     const std::vector<core::AxiomId>& added,
                                                                     std::size_t dl_from = kNoDlAxioms);
// The DL store's class assertion at `index` as the told axiom it says, when
// its class is a named one (its triples are then that axiom's).
std::optional<core::CoreAxiom> named_class_assertion(const core::DlStore& store, std::size_t index);
// The DL store's axioms from position `from` on.
std::expected<TripleList, BridgeRunError> export_dl_store_triples(const core::CoreOntology& ontology,
                                                                  std::size_t from);

namespace vocab {
inline constexpr std::string_view kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
inline constexpr std::string_view kRdfFirst = "http://www.w3.org/1999/02/22-rdf-syntax-ns#first";
inline constexpr std::string_view kRdfRest = "http://www.w3.org/1999/02/22-rdf-syntax-ns#rest";
inline constexpr std::string_view kRdfNil = "http://www.w3.org/1999/02/22-rdf-syntax-ns#nil";
inline constexpr std::string_view kRdfLangString = "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString";
inline constexpr std::string_view kSubClassOf = "http://www.w3.org/2000/01/rdf-schema#subClassOf";
inline constexpr std::string_view kSubPropertyOf = "http://www.w3.org/2000/01/rdf-schema#subPropertyOf";
inline constexpr std::string_view kDomain = "http://www.w3.org/2000/01/rdf-schema#domain";
inline constexpr std::string_view kRange = "http://www.w3.org/2000/01/rdf-schema#range";
inline constexpr std::string_view kOwl = "http://www.w3.org/2002/07/owl#";
#define KAVRENDIL_OWL(name, local) inline constexpr std::string_view name = "http://www.w3.org/2002/07/owl#" local;
KAVRENDIL_OWL(kClass, "Class")
KAVRENDIL_OWL(kNamedIndividual, "NamedIndividual")
KAVRENDIL_OWL(kObjectProperty, "ObjectProperty")
KAVRENDIL_OWL(kDatatypeProperty, "DatatypeProperty")
KAVRENDIL_OWL(kRestriction, "Restriction")
KAVRENDIL_OWL(kOnProperty, "onProperty")
KAVRENDIL_OWL(kSomeValuesFrom, "someValuesFrom")
KAVRENDIL_OWL(kAllValuesFrom, "allValuesFrom")
KAVRENDIL_OWL(kHasValue, "hasValue")
KAVRENDIL_OWL(kHasSelf, "hasSelf")
KAVRENDIL_OWL(kIntersectionOf, "intersectionOf")
KAVRENDIL_OWL(kUnionOf, "unionOf")
KAVRENDIL_OWL(kComplementOf, "complementOf")
KAVRENDIL_OWL(kOneOf, "oneOf")
KAVRENDIL_OWL(kMaxCardinality, "maxCardinality")
KAVRENDIL_OWL(kMaxQualifiedCardinality, "maxQualifiedCardinality")
KAVRENDIL_OWL(kMinCardinality, "minCardinality")
KAVRENDIL_OWL(kOnClass, "onClass")
KAVRENDIL_OWL(kEquivalentClass, "equivalentClass")
KAVRENDIL_OWL(kDisjointWith, "disjointWith")
KAVRENDIL_OWL(kEquivalentProperty, "equivalentProperty")
KAVRENDIL_OWL(kPropertyDisjointWith, "propertyDisjointWith")
KAVRENDIL_OWL(kPropertyChainAxiom, "propertyChainAxiom")
KAVRENDIL_OWL(kHasKey, "hasKey")
KAVRENDIL_OWL(kInverseOf, "inverseOf")
KAVRENDIL_OWL(kSameAs, "sameAs")
KAVRENDIL_OWL(kDifferentFrom, "differentFrom")
KAVRENDIL_OWL(kAllDifferent, "AllDifferent")
KAVRENDIL_OWL(kAllDisjointClasses, "AllDisjointClasses")
KAVRENDIL_OWL(kMembers, "members")
KAVRENDIL_OWL(kThing, "Thing")
KAVRENDIL_OWL(kNothing, "Nothing")
KAVRENDIL_OWL(kTransitiveProperty, "TransitiveProperty")
KAVRENDIL_OWL(kSymmetricProperty, "SymmetricProperty")
KAVRENDIL_OWL(kReflexiveProperty, "ReflexiveProperty")
KAVRENDIL_OWL(kFunctionalProperty, "FunctionalProperty")
KAVRENDIL_OWL(kInverseFunctionalProperty, "InverseFunctionalProperty")
KAVRENDIL_OWL(kIrreflexiveProperty, "IrreflexiveProperty")
KAVRENDIL_OWL(kAsymmetricProperty, "AsymmetricProperty")
KAVRENDIL_OWL(kAnnotationProperty, "AnnotationProperty")
KAVRENDIL_OWL(kNegativePropertyAssertion, "NegativePropertyAssertion")
KAVRENDIL_OWL(kSourceIndividual, "sourceIndividual")
KAVRENDIL_OWL(kAssertionProperty, "assertionProperty")
KAVRENDIL_OWL(kTargetIndividual, "targetIndividual")
KAVRENDIL_OWL(kTargetValue, "targetValue")
#undef KAVRENDIL_OWL
inline constexpr std::string_view kXsdString = "http://www.w3.org/2001/XMLSchema#string";
inline constexpr std::string_view kXsdNonNegativeInteger = "http://www.w3.org/2001/XMLSchema#nonNegativeInteger";
inline constexpr std::string_view kXsdBoolean = "http://www.w3.org/2001/XMLSchema#boolean";
}  // namespace vocab

}  // namespace kavrendil::rl
