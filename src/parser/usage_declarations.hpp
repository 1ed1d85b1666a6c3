#pragma once
// Declarations read from how an RDF document uses its names. Documents as
// people write them often use classes and properties without declaring them
// (ex:w rdf:type ex:c1 . ex:c1 owl:disjointWith ex:c2); the strict mapping of
// RDF to OWL leaves such triples unmapped. A second reading of the document
// with these declarations maps what the document states, and nothing more.

#include <expected>
#include <string_view>

#include "owl/model.hpp"
#include "owl/read.hpp"

namespace kavrendil::parser {

// Declarations (Class, ObjectProperty, DataProperty) for IRIs that the
// document uses as such without declaring them. Names the document declares,
// vocabulary IRIs and names whose use is contradictory get none.
std::expected<owl::Ontology, owl::ReadError> usage_declarations(std::string_view rdf_xml, std::string_view base_iri);

}  // namespace kavrendil::parser
