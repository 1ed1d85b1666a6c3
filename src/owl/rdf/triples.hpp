// RDF/XML and Turtle documents to a TripleGraph, through raptor2's parsers.
#pragma once

#include <expected>
#include <string_view>

#include "owl/model.hpp"
#include "owl/rdf/graph.hpp"

namespace kavrendil::owl::rdf {

enum class RdfSyntax { RdfXml, Turtle };

// Parses the bytes (and nothing else: no network, no files, no external
// entities) against base_iri, which resolves relative IRIs; an empty base uses
// a fixed placeholder IRI. Blank nodes keep document-local labels ("u" + the
// label written in the document, "g" + a number for unlabelled ones). The
// first error the parser reports becomes the ReadError, with its line.
// RDF/XML whose elements nest deeper than max_depth is refused before
// parsing (raptor's cost per element grows with the depth), as is one whose
// DTD declares entities holding markup (they could nest elements unseen).
std::expected<TripleGraph, ReadError> parse_triples(std::string_view bytes, std::string_view base_iri,
                                                    RdfSyntax syntax, std::size_t max_depth = 1000);

}  // namespace kavrendil::owl::rdf
