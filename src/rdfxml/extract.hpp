#pragma once
// Supplement extractors: constructs of a (preprocessed) RDF/XML document that
// the RDF mapping leaves out, found on the text and returned with their
// functional-syntax terms already validated and escaped.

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

// rdf:Description nodes named by rdf:about or rdf:ID whose body is a
// restriction and nothing else (an owl:onProperty beside one filler). The
// RDF mapping reads restrictions only on blank nodes; the named class is a
// subclass of the restriction. Item: (class IRI, restriction expression).
std::vector<SupplementItem> extract_complex_subclass_axioms(std::string_view document, const TranslateContext& ctx);

// rdf:Description and owl:Class nodes named by rdf:about or rdf:ID that
// define themselves by one owl:unionOf, owl:intersectionOf, owl:complementOf
// or owl:oneOf child (the RDF mapping reads these only on blank nodes). The
// node is the class the expression describes: each item states their
// equivalence. Item: (class IRI, expression). Descriptions first, then
// owl:Class elements, each in document order; a node nested in a visited
// node of the same name is part of it.
std::vector<SupplementItem> extract_class_equivalences(std::string_view document, const TranslateContext& ctx);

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

// Names of nodes the document leaves unnamed, the same in every extractor: an
// anonymous node element by its byte offset in the document, an rdf:nodeID by
// its value.
std::string anonymous_node_iri(const TranslateContext& ctx, std::size_t offset);
std::string blank_node_iri(const TranslateContext& ctx, std::string_view node_id);

// An object property assertion written as a property element whose value is
// a node (rdf:resource, rdf:nodeID, a nested node element or
// rdf:parseType="Resource").
struct HarvestedAssertion {
  std::string subject_iri;
  std::string property_iri;
  std::string object_iri;
  bool operator==(const HarvestedAssertion&) const = default;
};
// The assertions of the node elements rdf:Description, owl:NamedIndividual
// and owl:Thing (and of the nodes nested in their property elements), in
// document order, duplicates kept. Properties of the RDF, RDFS, OWL, XML
// Schema and XML namespaces give none; the nodes inside owl:sameAs are read.
std::vector<HarvestedAssertion> harvest_object_property_assertions(std::string_view document,
                                                                   const TranslateContext& ctx);
// The properties that link an individual (an owl:NamedIndividual or owl:Thing
// node, or a nested node typed by a user class) to a node and are never given
// a literal value in the document; sorted.
std::vector<std::string> object_properties_between_individuals(std::string_view document,
                                                                const TranslateContext& ctx);

}  // namespace kavrendil::rdfxml
