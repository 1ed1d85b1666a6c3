// The RDF, RDFS, OWL, XSD and SWRL terms the mapping looks for. Every graph
// interns them first, in this order, so their term ids are fixed constants.
#pragma once

#include <cstdint>
#include <string_view>

namespace kavrendil::owl::rdf {

// Each entry gives an enumerator name, a bare namespace token and the local name; whoever expands
// the list supplies X and uses the parts it needs. An entry's place, counted from 1, is its term
// id: rdf_type is 1, rdf_nil is 4 and rdf_List is 5. An entry put in after rdf_nil would move
// rdf_List to 6 and all later ones up by one. The enum below and the interning must therefore walk
// this same list, or the constants name the wrong terms. Every line but the last ends in a
// backslash, so appending an entry means adding one to the line before it.
#define KAVRENDIL_RDF_VOCAB(X)                                   \
  X(rdf_type, RDF, "type")                                       \
  X(rdf_first, RDF, "first")                                     \
  X(rdf_rest, RDF, "rest")                                       \
  X(rdf_nil, RDF, "nil")                                         \
  X(rdf_List, RDF, "List")                                       \
  X(rdf_Property, RDF, "Property")                               \
  X(rdf_langString, RDF, "langString")                           \
  X(rdf_PlainLiteral, RDF, "PlainLiteral")                       \
  X(rdfs_subClassOf, RDFS, "subClassOf")                         \
  X(rdfs_subPropertyOf, RDFS, "subPropertyOf")                   \
  X(rdfs_domain, RDFS, "domain")                                 \
  X(rdfs_range, RDFS, "range")                                   \
  X(rdfs_label, RDFS, "label")                                   \
  X(rdfs_comment, RDFS, "comment")                               \
  X(rdfs_seeAlso, RDFS, "seeAlso")                               \
  X(rdfs_isDefinedBy, RDFS, "isDefinedBy")                       \
  X(rdfs_Datatype, RDFS, "Datatype")                             \
  X(rdfs_Class, RDFS, "Class")                                   \
  X(rdfs_Literal, RDFS, "Literal")                               \
  X(owl_Ontology, OWL, "Ontology")                               \
  X(owl_imports, OWL, "imports")                                 \
  X(owl_versionIRI, OWL, "versionIRI")                           \
  X(owl_Class, OWL, "Class")                                     \
  X(owl_Thing, OWL, "Thing")                                     \
  X(owl_Nothing, OWL, "Nothing")                                 \
  X(owl_ObjectProperty, OWL, "ObjectProperty")                   \
  X(owl_DatatypeProperty, OWL, "DatatypeProperty")               \
  X(owl_AnnotationProperty, OWL, "AnnotationProperty")           \
  X(owl_NamedIndividual, OWL, "NamedIndividual")                 \
  X(owl_OntologyProperty, OWL, "OntologyProperty")               \
  X(owl_DataRange, OWL, "DataRange")                             \
  X(owl_DeprecatedClass, OWL, "DeprecatedClass")                 \
  X(owl_DeprecatedProperty, OWL, "DeprecatedProperty")           \
  X(owl_deprecated, OWL, "deprecated")                           \
  X(owl_versionInfo, OWL, "versionInfo")                         \
  X(owl_priorVersion, OWL, "priorVersion")                       \
  X(owl_backwardCompatibleWith, OWL, "backwardCompatibleWith")   \
  X(owl_incompatibleWith, OWL, "incompatibleWith")               \
  X(owl_Restriction, OWL, "Restriction")                         \
  X(owl_onProperty, OWL, "onProperty")                           \
  X(owl_onProperties, OWL, "onProperties")                       \
  X(owl_someValuesFrom, OWL, "someValuesFrom")                   \
  X(owl_allValuesFrom, OWL, "allValuesFrom")                     \
  X(owl_hasValue, OWL, "hasValue")                               \
  X(owl_hasSelf, OWL, "hasSelf")                                 \
  X(owl_minCardinality, OWL, "minCardinality")                   \
  X(owl_maxCardinality, OWL, "maxCardinality")                   \
  X(owl_cardinality, OWL, "cardinality")                         \
  X(owl_minQualifiedCardinality, OWL, "minQualifiedCardinality") \
  X(owl_maxQualifiedCardinality, OWL, "maxQualifiedCardinality") \
  X(owl_qualifiedCardinality, OWL, "qualifiedCardinality")       \
  X(owl_onClass, OWL, "onClass")                                 \
  X(owl_onDataRange, OWL, "onDataRange")                         \
  X(owl_intersectionOf, OWL, "intersectionOf")                   \
  X(owl_unionOf, OWL, "unionOf")                                 \
  X(owl_complementOf, OWL, "complementOf")                       \
  X(owl_oneOf, OWL, "oneOf")                                     \
  X(owl_datatypeComplementOf, OWL, "datatypeComplementOf")       \
  X(owl_onDatatype, OWL, "onDatatype")                           \
  X(owl_withRestrictions, OWL, "withRestrictions")               \
  X(owl_inverseOf, OWL, "inverseOf")                             \
  X(owl_equivalentClass, OWL, "equivalentClass")                 \
  X(owl_disjointWith, OWL, "disjointWith")                       \
  X(owl_AllDisjointClasses, OWL, "AllDisjointClasses")           \
  X(owl_members, OWL, "members")                                 \
  X(owl_disjointUnionOf, OWL, "disjointUnionOf")                 \
  X(owl_equivalentProperty, OWL, "equivalentProperty")           \
  X(owl_propertyDisjointWith, OWL, "propertyDisjointWith")       \
  X(owl_AllDisjointProperties, OWL, "AllDisjointProperties")     \
  X(owl_propertyChainAxiom, OWL, "propertyChainAxiom")           \
  X(owl_FunctionalProperty, OWL, "FunctionalProperty")           \
  X(owl_InverseFunctionalProperty, OWL, "InverseFunctionalProperty") \
  X(owl_ReflexiveProperty, OWL, "ReflexiveProperty")             \
  X(owl_IrreflexiveProperty, OWL, "IrreflexiveProperty")         \
  X(owl_SymmetricProperty, OWL, "SymmetricProperty")             \
  X(owl_AsymmetricProperty, OWL, "AsymmetricProperty")           \
  X(owl_TransitiveProperty, OWL, "TransitiveProperty")           \
  X(owl_hasKey, OWL, "hasKey")                                   \
  X(owl_sameAs, OWL, "sameAs")                                   \
  X(owl_differentFrom, OWL, "differentFrom")                     \
  X(owl_AllDifferent, OWL, "AllDifferent")                       \
  X(owl_distinctMembers, OWL, "distinctMembers")                 \
  X(owl_NegativePropertyAssertion, OWL, "NegativePropertyAssertion") \
  X(owl_sourceIndividual, OWL, "sourceIndividual")               \
  X(owl_assertionProperty, OWL, "assertionProperty")             \
  X(owl_targetIndividual, OWL, "targetIndividual")               \
  X(owl_targetValue, OWL, "targetValue")                         \
  X(owl_Axiom, OWL, "Axiom")                                     \
  X(owl_Annotation, OWL, "Annotation")                           \
  X(owl_annotatedSource, OWL, "annotatedSource")                 \
  X(owl_annotatedProperty, OWL, "annotatedProperty")             \
  X(owl_annotatedTarget, OWL, "annotatedTarget")                 \
  X(owl_topObjectProperty, OWL, "topObjectProperty")             \
  X(owl_bottomObjectProperty, OWL, "bottomObjectProperty")       \
  X(owl_topDataProperty, OWL, "topDataProperty")                 \
  X(owl_bottomDataProperty, OWL, "bottomDataProperty")           \
  X(owl_real, OWL, "real")                                       \
  X(owl_rational, OWL, "rational")                               \
  X(xsd_string, XSD, "string")                                   \
  X(xsd_boolean, XSD, "boolean")                                 \
  X(xsd_nonNegativeInteger, XSD, "nonNegativeInteger")           \
  X(swrl_Imp, SWRL, "Imp")                                       \
  X(swrl_body, SWRL, "body")                                     \
  X(swrl_head, SWRL, "head")                                     \
  X(swrl_AtomList, SWRL, "AtomList")                             \
  X(swrl_Variable, SWRL, "Variable")                             \
  X(swrl_ClassAtom, SWRL, "ClassAtom")                           \
  X(swrl_IndividualPropertyAtom, SWRL, "IndividualPropertyAtom") \
  X(swrl_DatavaluedPropertyAtom, SWRL, "DatavaluedPropertyAtom") \
  X(swrl_SameIndividualAtom, SWRL, "SameIndividualAtom")         \
  X(swrl_DifferentIndividualsAtom, SWRL, "DifferentIndividualsAtom") \
  X(swrl_DataRangeAtom, SWRL, "DataRangeAtom")                   \
  X(swrl_BuiltinAtom, SWRL, "BuiltinAtom")                       \
  X(swrl_classPredicate, SWRL, "classPredicate")                 \
  X(swrl_propertyPredicate, SWRL, "propertyPredicate")           \
  X(swrl_argument1, SWRL, "argument1")                           \
  X(swrl_argument2, SWRL, "argument2")                           \
  X(swrl_dataRange, SWRL, "dataRange")                           \
  X(swrl_builtin, SWRL, "builtin")                               \
  X(swrl_arguments, SWRL, "arguments")

// The five namespace texts end in "#", so a full IRI is the namespace followed directly by the
// local name, with no separator in between. The tokens in the list (RDF, RDFS, ...) are not the
// names of these constants, so an expansion that builds IRIs has to map them itself, for instance
// RDF to kRdfNs.
inline constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
// RDFS and OWL share some local names: "Class" is in the list once for each, as rdfs_Class (18)
// and owl_Class (23). Only the namespace tells the two IRIs apart, and only the name prefix keeps
// their enumerators from clashing.
inline constexpr std::string_view kRdfsNs = "http://www.w3.org/2000/01/rdf-schema#";
// IRIs are equal only when their text is the same character for character, so a change of scheme,
// case or final "#" here would make the OWL terms of a document miss their constants.
inline constexpr std::string_view kOwlNs = "http://www.w3.org/2002/07/owl#";
// Just three XSD names are in the list (string, boolean, nonNegativeInteger). Other XSD datatypes
// have no constant here and must be recognised by their IRI.
inline constexpr std::string_view kXsdNs = "http://www.w3.org/2001/XMLSchema#";
// SWRL is not among kStandardPrefixes in owl/vocabulary.hpp, so this constant is not a copy of an
// entry there, as the four above are.
inline constexpr std::string_view kSwrlNs = "http://www.w3.org/2003/11/swrl#";

// Term ids of the vocabulary: 1, 2, ... in list order (0 is "no term").
namespace v {
// An unscoped enum, so v::rdf_type converts to a plain integer and can be compared with a term id
// or used as a case label without a cast. The namespace v keeps these many names out of the
// surrounding scope, and the fixed underlying type keeps the width at 32 bits however long the
// list grows.
enum : std::uint32_t {
  // Zero is kept free so that a term id can be tested for presence. The Turtle reader depends on
  // it: to_term returns 0 when a term cannot be made, on_statement stops at the first 0 it gets,
  // and a literal without a datatype passes 0 for it.
  kNoTerm = 0,
// Keeps the name and drops the namespace and local name, which an enumerator has no use for. It is
// undefined again right after the expansion, so that it does not reach the files that include this
// header.
#define KAVRENDIL_RDF_VOCAB_ENUM(name, ns, local) name,
  // No entry has an initialiser, so each is one more than the entry before it, starting after
  // kNoTerm. kVocabEnd then lands one past the last vocabulary id: an id belongs to the vocabulary
  // when it is above 0 and below kVocabEnd, and the list holds kVocabEnd - 1 terms. Two entries
  // with one name fail to compile, but two names for the same IRI would not; interning would give
  // both one id, and the constants after them would no longer match.
  KAVRENDIL_RDF_VOCAB(KAVRENDIL_RDF_VOCAB_ENUM)
#undef KAVRENDIL_RDF_VOCAB_ENUM
  kVocabEnd
};
}  // namespace v

}  // namespace kavrendil::owl::rdf
