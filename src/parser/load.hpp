#pragma once
// Loading one ontology file into the core model, with its load report.
// Entry points in load.cpp; the file of an imports closure and the RDF/XML
// road in imports.cpp (they recurse through the imports); map_parsed and
// finalize_load, which every road ends with, in load_steps.cpp.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ontology.hpp"
#include "parser/detect.hpp"
#include "parser/error.hpp"
#include "parser/map.hpp"
#include "parser/options.hpp"
#include "parser/read.hpp"

namespace kavrendil::parser {

class RdfLineMap;
struct ImportStep;

// Strict load with validation; any file the process can read.
std::expected<core::CoreOntology, LoadError> load_ontology(std::string_view path);
// Lenient load without validation.
std::expected<core::CoreOntology, LoadError> load_ontology_lenient(std::string_view path);
// Strict load of a file inside the base directory (a relative path is joined onto it).
std::expected<core::CoreOntology, LoadError> load_ontology_in(std::string_view base, std::string_view path);
// Lenient load inside the base directory; resolves no imports.
std::expected<core::CoreOntology, LoadError> load_ontology_in_lenient(std::string_view base, std::string_view path);

// Maps a parsed document; what the reader could not read becomes warnings.
std::expected<MappedOntology, LoadError> map_parsed(const ParsedOntology& parsed, const LoadOptions& options);

// The per-file driver behind the entry points.
std::expected<core::CoreOntology, LoadError> load_ontology_file(std::string_view path, const LoadOptions& options,
                                                                const std::optional<std::string>& base_dir,
                                                                bool resolve_imports);
// The same for one file of an imports closure (`imports` null: none resolved).
std::expected<core::CoreOntology, LoadError> load_closure_file(std::string_view path, const LoadOptions& options,
                                                               const std::optional<std::string>& base_dir,
                                                               ImportStep* imports);

// The RDF/XML document as written, read again.
using RdfOriginal = std::function<std::expected<std::string, LoadError>()>;

// The RDF/XML road after the text has been read, decoded and rewritten.
// guessed_declarations: the rewriting declared names by their use; with
// `original`, the document is rewritten again leaving the names its imports
// declare as declared there.
std::expected<MappedOntology, LoadError> load_rdf_xml_document(std::string_view text, const LoadOptions& options,
                                                               std::string_view requested_path,
                                                               const std::optional<std::string>& base_dir,
                                                               ImportStep* imports,
                                                               std::string_view base_iri = "file:/c/test.owl",
                                                               const RdfLineMap* lines = nullptr,
                                                               bool guessed_declarations = false,
                                                               const RdfOriginal* original = nullptr);

// Last step of every load: strict refusal, DL-only counts, report attached,
// change log cleared, DL ABox indexed, validation.
std::expected<core::CoreOntology, LoadError> finalize_load(core::CoreOntology ontology, core::ParseMeta meta,
                                                           bool strict, bool validate);

}  // namespace kavrendil::parser
