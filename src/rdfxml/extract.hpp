#pragma once
// Supplement extractors: constructs of a (preprocessed) RDF/XML document that
// the RDF mapping leaves out, found on the text and returned with their
// functional-syntax terms already validated and escaped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rdfxml/translate.hpp"

namespace kavrendil::rdfxml {

// A named class, individual or property with a functional-syntax term.
struct SupplementItem {
  std::string iri;
  std::string ofn;
};

// Context of one extraction run: the reference base (the document's
// xml:base, else the loader's document IRI) and the datatype properties.
TranslateContext extraction_context(std::string_view document, std::string_view fallback_base);
// IRIs declared by owl:DatatypeProperty elements (rdf:about or rdf:ID),
// resolved against `base`.
absl::flat_hash_set<std::string> datatype_property_iris(std::string_view document, std::string_view base);

// rdf:Description nodes named by rdf:about or rdf:ID whose body is a
// restriction and nothing else (an owl:onProperty beside one filler). The
// RDF mapping reads restrictions only on blank nodes; the named class is the
// restriction. Item: (class IRI, restriction expression).
std::vector<SupplementItem> extract_complex_subclass_axioms(std::string_view document, const TranslateContext& ctx);

// rdf:Description and owl:Class nodes named by rdf:about or rdf:ID that
// define themselves by one owl:unionOf, owl:intersectionOf
// or owl:oneOf child (the RDF mapping reads these only on blank nodes). The
// node is the class the expression describes: each item states their
// equivalence. Item: (class IRI, expression). Descriptions first, then
// owl:Class elements, each in document order; a node nested in a visited
// node of the same name is part of it.
std::vector<SupplementItem> extract_class_equivalences(std::string_view document, const TranslateContext& ctx);

// ---- class axioms -------------------------------------------------------------

// A restriction node that its own owl:disjointWith child declares disjoint
// with a class: `ofn` the restriction, `class_iri` the other class (empty when
// it is the restriction node itself, by the same rdf:nodeID), and
// `individual` an individual the document types with that restriction node
// (empty for the item that carries the disjointness alone).
struct RestrictionAssertionItem {
  std::string individual;
  std::string class_iri;
  std::string ofn;
};
// owl:Restriction nodes with a cardinality filler and an owl:disjointWith
// child; a partner written only by an inline class gives no item.
std::vector<RestrictionAssertionItem> extract_disjoint_min_cardinality(std::string_view document,
                                                                       const TranslateContext& ctx);
// The individuals typed (rdf:type rdf:nodeID) with the node `node_id`, one
// item each, the restriction's class and expression attached.
std::vector<RestrictionAssertionItem> collect_restriction_members(std::string_view document, std::string_view node_id,
                                                                  const std::string& class_iri, const std::string& ofn,
                                                                  const TranslateContext& ctx);
// Named individuals (rdf:Description, owl:NamedIndividual, owl:Thing) whose
// direct rdf:type child holds an anonymous class expression: (individual,
// expression), one item per such child.
std::vector<SupplementItem> extract_anonymous_class_assertions(std::string_view document, const TranslateContext& ctx);
// Anonymous owl:Restriction nodes with an rdfs:subClassOf child naming a
// class: "SubClassOf(restriction class)" lines.
std::vector<std::string> extract_restriction_subclass_axioms(std::string_view document, const TranslateContext& ctx);
// A restriction node body that holds the restriction and nothing but its
// rdfs:subClassOf / owl:disjointWith statements and annotations.
bool is_bare_restriction_body(std::string_view body);
// Named classes (rdf:Description, owl:Class) defined by one owl:complementOf
// child: (class, ObjectComplementOf(...)); the node is that complement.
std::vector<SupplementItem> extract_complement_axioms(std::string_view document, const TranslateContext& ctx);

// ---- class equivalences ---------------------------------------------------------

// Two class expressions a node states equivalent: an anonymous node's own
// owl:intersectionOf / owl:unionOf expression and its owl:equivalentClass.
struct BooleanEquivalence {
  std::string left;
  std::string right;
};
std::vector<BooleanEquivalence> extract_boolean_equivalences(std::string_view document, const TranslateContext& ctx);
// Named classes with an owl:disjointUnionOf collection: the declaration and
// DisjointUnion axiom lines; a member that cannot be read whole drops the item.
std::vector<std::string> extract_disjoint_unions(std::string_view document, const TranslateContext& ctx);

// ---- property axioms ------------------------------------------------------------

// The elements the property scans visit, in this order.
inline constexpr std::string_view kPropertyElementTags[] = {
    "owl:ObjectProperty",         "owl:FunctionalProperty", "owl:SymmetricProperty",  "owl:InverseFunctionalProperty",
    "owl:TransitiveProperty",     "owl:ReflexiveProperty",  "owl:IrreflexiveProperty", "owl:AsymmetricProperty"};
// Datatype text of a range: "xsd:local" for a simple XML Schema name,
// rdfs:Literal, else the validated IRI in angle brackets (absent when invalid).
std::optional<std::string> datatype_ofn(std::string_view iri);
// Data properties (owl:DatatypeProperty elements, descriptions typed
// owl:DatatypeProperty) with an rdfs:range naming a datatype: (property, datatype text).
std::vector<SupplementItem> extract_data_property_ranges(std::string_view document, const TranslateContext& ctx);
// Named rdf:Description elements with a top-level child `property` naming its
// object by rdf:resource: (subject, object IRI).
std::vector<SupplementItem> extract_description_property_pairs(std::string_view document, std::string_view property,
                                                               const TranslateContext& ctx);
// rdfs:range pairs of descriptions and of the property elements; the kind
// of the property is the loader's to know.
std::vector<SupplementItem> extract_object_property_ranges(std::string_view document, const TranslateContext& ctx);
// rdfs:subPropertyOf pairs of the property elements, sorted, each once.
std::vector<SupplementItem> extract_sub_object_properties(std::string_view document, const TranslateContext& ctx);
// Properties typed functional (owl:FunctionalProperty elements, descriptions
// with rdf:type owl:FunctionalProperty), sorted, each once.
std::vector<std::string> extract_functional_properties(std::string_view document, const TranslateContext& ctx);
// owl:propertyDisjointWith pairs of named descriptions.
std::vector<SupplementItem> extract_property_disjoint_pairs(std::string_view document, const TranslateContext& ctx);

// ---- literals and imports ---------------------------------------------------------

// A literal value of a named individual's property element, as a complete
// functional-syntax literal (escaped; datatype or language kept).
struct HarvestedLiteral {
  std::string subject_iri;
  std::string property_iri;
  std::string literal_text;
};
struct LiteralProperty {
  std::string property_iri;
  std::string literal_text;
};
// The literal-valued property elements among a node's top-level children
// (properties outside the RDF, RDFS, OWL, XML Schema and XML namespaces).
// XML literals are left to the reader, which writes their canonical form.
std::vector<LiteralProperty> property_literals(std::string_view content, const TranslateContext& ctx);
// Literal values of named owl:Thing nodes (also typed owl:Thing) and of named
// rdf:Description nodes, in that order; `thing` marks the first kind.
std::vector<HarvestedLiteral> extract_thing_data_literals(std::string_view document, const TranslateContext& ctx);

// A negative property assertion written on an rdf:Description with
// owl:sourceIndividual, owl:assertionProperty and owl:targetIndividual
// (object form) or owl:targetValue (data form) among its own children.
struct NegativeAssertion {
  // The assertion node's own IRI; empty for a blank node.
  std::string node_iri;
  std::string source_iri;
  std::string property_iri;
  // Object form: the target individual's IRI. Data form: the target value as
  // a functional-syntax literal, datatype or language kept.
  std::string target;
};
std::vector<NegativeAssertion> extract_negative_object_assertions(std::string_view document,
                                                                  const TranslateContext& ctx);
std::vector<NegativeAssertion> extract_negative_data_assertions(std::string_view document,
                                                                const TranslateContext& ctx);

}  // namespace kavrendil::rdfxml
