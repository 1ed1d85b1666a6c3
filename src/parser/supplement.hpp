#pragma once
// The RDF/XML road after preprocessing: reading and mapping the document
// (with the names it uses but never declares), the supplements for what the
// mapping still leaves out, and the imported IRIs.

#include <cstdint>
#include <expected>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ontology.hpp"
#include "core/parse_meta.hpp"
#include "parser/error.hpp"
#include "parser/map.hpp"
#include "parser/options.hpp"
#include "parser/rdf_preprocess.hpp"
#include "rdfxml/extract.hpp"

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

// What the supplements of one RDF/XML document are made of, read from its
// text alone: no mapping is needed, so a load may read it beside the reader.
struct RdfSupplementItems {
  // The text the extractors read when it differs from the document's (XML
  // literal contents blanked); ctx holds views into whichever was read.
  std::unique_ptr<std::string> scanned;
  rdfxml::TranslateContext ctx;
  std::vector<rdfxml::RestrictionAssertionItem> disjoint_min_cardinality;
  std::vector<rdfxml::SupplementItem> anonymous_class_assertions;
  std::vector<rdfxml::SupplementItem> complex_subclass_axioms;
  std::vector<std::string> restriction_subclass_axioms;
  std::vector<rdfxml::SupplementItem> class_definitions;  // complements first, then the other definitions
  std::vector<rdfxml::BooleanEquivalence> boolean_equivalences;
  std::vector<rdfxml::SupplementItem> data_property_ranges;
  std::vector<rdfxml::SupplementItem> property_disjoint_pairs;
  std::vector<rdfxml::SupplementItem> domains;
  std::vector<rdfxml::SupplementItem> object_property_ranges;
  std::vector<rdfxml::SupplementItem> sub_object_properties;
  std::vector<std::string> functional_properties;
  std::vector<std::string> disjoint_unions;
  std::vector<rdfxml::NegativeAssertion> negative_data_assertions;
  std::vector<rdfxml::HarvestedLiteral> thing_data_literals;
  std::vector<rdfxml::NegativeAssertion> negative_object_assertions;
};
// base_iri: the document IRI the reader resolves against.
RdfSupplementItems extract_rdf_supplement_items(std::string_view text, std::string_view base_iri);

// The supplements of one RDF/XML document, merged into the mapped ontology;
// the unmapped logical items they recover are taken off its list. base_iri is
// the document IRI the reader resolved against (used without an xml:base).
// Only what the document states is supplemented: RDF lists are read by the
// RDF mapping, which refuses ill-formed ones. imported (when given): the
// declarations of the imports closure, which say a property's kind.
// extracted (when given): what extract_rdf_supplement_items read from text.
std::expected<void, LoadError> apply_rdf_supplements(std::string_view text, MappedOntology& mapped,
                                                     const LoadOptions& options, std::string_view base_iri,
                                                     const owl::Ontology* imported = nullptr,
                                                     const RdfSupplementItems* extracted = nullptr);

}  // namespace kavrendil::parser
