#pragma once
// The RDF/XML road after preprocessing: reading and mapping the document
// (with the names it uses but never declares), the supplements for what the
// mapping still leaves out, and the imported IRIs.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/ontology.hpp"
#include "core/parse_meta.hpp"
#include "parser/error.hpp"
#include "parser/map.hpp"
#include "parser/options.hpp"
#include "parser/rdf_preprocess.hpp"

namespace kavrendil::parser {

// Parses and maps the (preprocessed) document. When the reader leaves triples
// unmapped, the document is read a second time with the declarations its use
// of names implies; the second reading is kept only when it neither skips nor
// leaves unmapped more than the first.
// lines (when given) traces the reader's line numbers (errors, unmapped
// triples) back to the document as written. imported (when given): the
// declarations of the imports closure, which count in both readings and
// overrule what use implies.
std::expected<MappedOntology, LoadError> read_and_map_rdf_xml(std::string_view text, const LoadOptions& options,
                                                            std::string_view base_iri,
                                                            const RdfLineMap* lines = nullptr,
                                                            const owl::Ontology* imported = nullptr);

// Harvest counter of one supplement run, limited by max_harvested_assertions.
struct HarvestCounter {
  std::uint64_t count = 0;
};
// Adds 1; "harvested assertion count {} exceeds limit of {}" past the limit.
std::expected<void, LoadError> check_harvest_limit(HarvestCounter& counter, const LoadOptions& options);

// Reads a functional-syntax supplement text into its own ontology.
std::expected<core::CoreOntology, LoadError> parse_supplement_text(std::string_view text, const LoadOptions& options);
// Merges a parsed supplement; mapped_axiom_count grows by the live told-axiom
// growth. Does not count against the harvest limit.
std::expected<void, LoadError> merge_parsed_supplement(core::CoreOntology& main, core::ParseMeta& meta, bool strict,
                                                       const core::CoreOntology& supplement);

// The supplements of one RDF/XML document, merged into the mapped ontology;
// the unmapped logical items they recover are taken off its list. base_iri is
// the document IRI the reader resolved against (used without an xml:base).
// Only what the document states is supplemented: RDF lists are read by the
// RDF mapping, which refuses ill-formed ones. imported (when given): the
// declarations of the imports closure, which say a property's kind.
std::expected<void, LoadError> apply_rdf_supplements(std::string_view text, MappedOntology& mapped,
                                                     const LoadOptions& options, std::string_view base_iri,
                                                     const owl::Ontology* imported = nullptr);

}  // namespace kavrendil::parser
