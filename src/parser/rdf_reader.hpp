#pragma once

#include <expected>
#include <string_view>

#include "owl/model.hpp"
#include "parser/detect.hpp"
#include "parser/error.hpp"

namespace kavrendil::parser {

struct ParsedOntology;

// Runs the RDF reader (RDF/XML or Turtle triples mapped to OWL). Input the
// reader could not map is reported as warnings on the parsed ontology.
// base_iri resolves relative IRIs (the document's own location). declarations
// (optional) count when deciding what an IRI of the document is.
std::expected<ParsedOntology, LoadError> read_rdf_document(std::string_view bytes, InputFormat format,
                                                           std::string_view base_iri, owl::BlankNodeScope& scope,
                                                           const owl::Ontology* declarations = nullptr);

}  // namespace kavrendil::parser
