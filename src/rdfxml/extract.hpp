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

}  // namespace kavrendil::rdfxml
