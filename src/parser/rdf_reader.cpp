/*
 * Parses one RDF document, Turtle or RDF/XML, into a ParsedOntology, turning a reader failure into
 * a parse LoadError and keeping logical content that found no mapping apart from the other
 * unmapped input.
 */
#include "parser/rdf_reader.hpp"

#include <fmt/format.h>

#include "owl/rdf/reader.hpp"
#include "parser/read.hpp"

namespace kavrendil::parser {

std::expected<ParsedOntology, LoadError> read_rdf_document(std::string_view bytes, InputFormat format,
                                                           std::string_view base_iri, owl::BlankNodeScope& scope,
                                                           const owl::Ontology* declarations) {
  // The span only views this local array, so the array must outlive the read below; null
  // declarations give an empty span, not one null entry.
  const owl::Ontology* imports[] = {declarations};
  std::span<const owl::Ontology* const> known = declarations ? std::span<const owl::Ontology* const>(imports)
                                                             : std::span<const owl::Ontology* const>();
  auto read = format == InputFormat::Turtle ? owl::rdf::read_turtle(bytes, base_iri, scope, {}, known)
                                            : owl::rdf::read_rdfxml(bytes, base_iri, scope, {}, known);
  if (!read) return std::unexpected(LoadError::parse(read.error().display()));
  ParsedOntology parsed{std::move(read->ontology), {}, {}, {}};
  // Taken out before the whole unmapped struct is moved below.
  parsed.unmapped_logic.records = std::move(read->unmapped.logical);
  parsed.unmapped_logic.count = read->unmapped.logical_count;
  // Input the reader could not turn into OWL is reported, never dropped
  // quietly: once the load has run what can still map it (settle_unaccounted).
  parsed.unmapped_logic.input = std::move(read->unmapped);
  // A moved-from container has unspecified contents; clearing it leaves the records held once, in
  // unmapped_logic.records.
  parsed.unmapped_logic.input.logical.clear();
  return parsed;
}

}  // namespace kavrendil::parser
