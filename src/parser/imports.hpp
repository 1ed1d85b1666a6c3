#pragma once
// owl:imports of an RDF/XML document, mapped onto files beside the importing
// file (never fetched), loaded one level deep and merged into the main ontology.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ontology.hpp"
#include "core/parse_meta.hpp"
#include "parser/error.hpp"
#include "parser/options.hpp"

namespace kavrendil::parser {

// The fixed resolution data.
inline constexpr std::string_view kFamiliesImportIri = "http://www.example.org/ontologies/families";
inline constexpr std::string_view kFamiliesFileName = "families.owl";
inline constexpr std::string_view kWebImportPrefix = "http://imports.local/";

// The candidate file for an imported IRI, or none when it is unresolved.
// Never leaves the importing file's directory except by the fixed pair rule
// of the WebOnt miscellaneous tests.
std::optional<std::string> import_candidate(std::string_view iri, std::string_view importing_path);

// Resolves, loads and merges each imported IRI in order. Result: the IRIs
// that resolve to no file (web IRIs, or any IRI in a lenient load), which the
// load reports as not loaded; a strict load fails on any other unresolved IRI.
std::expected<std::vector<std::string>, LoadError> resolve_imports(const std::vector<std::string>& import_iris,
                                                                   core::CoreOntology& main, core::ParseMeta& meta,
                                                                   const LoadOptions& options,
                                                                   std::string_view importing_path,
                                                                   const std::optional<std::string>& base_dir);

}  // namespace kavrendil::parser
