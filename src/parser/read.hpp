#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "owl/model.hpp"
#include "parser/detect.hpp"
#include "parser/error.hpp"
#include "parser/map.hpp"
#include "parser/options.hpp"
#include "parser/path.hpp"

namespace kavrendil::parser {

// The parsed document: its distinct components in document order.
struct ParsedOntology {
  owl::Ontology ontology;
  // What the reader could not turn into OWL, as load-report warnings.
  std::vector<std::string> reader_warnings;
  // Logical content the RDF mapping left unmapped (RDF documents only).
  UnmappedLogic unmapped_logic;
  // The declarations' work begun while the document was read, if any (large
  // functional-syntax documents); map_parsed hands it to the mapping. Last:
  // it reads the ontology's texts, so it goes first.
  std::unique_ptr<DeclarationsAhead> ahead;
  std::size_t component_count() const { return ontology.component_count(); }
};

// Readers run one at a time in the process. The lock guards no data, so a
// reader failure (caught while it is held) leaves it usable for the next load.
std::mutex& reader_lock();

// base_iri: the document's location, against which RDF documents resolve
// relative IRIs.
inline constexpr std::string_view kDefaultBaseIri = "file:/c/test.owl";

// declarations (RDF syntaxes only): names the document uses without declaring.
std::expected<ParsedOntology, LoadError> read_and_parse_file(const OpenFile& file, InputFormat format,
                                                             const LoadOptions& options,
                                                             std::string_view base_iri = kDefaultBaseIri,
                                                             const owl::Ontology* declarations = nullptr);
std::expected<ParsedOntology, LoadError> parse_document_text(std::string_view text, InputFormat format,
                                                             const LoadOptions& options,
                                                             std::string_view base_iri = kDefaultBaseIri,
                                                             const owl::Ontology* declarations = nullptr);
std::expected<ParsedOntology, LoadError> parse_with_reader(std::string_view bytes, InputFormat format,
                                                           std::string_view base_iri = kDefaultBaseIri,
                                                           const owl::Ontology* declarations = nullptr);

// Calls f(kind, iri) for each entity a declarations ontology declares.
template <class F>
void for_each_declaration(const owl::Ontology& declarations, F&& f) {
  for (const owl::Component& c : declarations.components()) {
    if (c.kind != owl::ComponentKind::Declaration || c.count != 1) continue;
    const owl::NodeId entity = declarations.args(c)[0];
    f(declarations.node(entity).kind, declarations.node_iri(entity));
  }
}

// The file: IRI of an absolute path, percent-encoding what an IRI cannot hold.
std::string file_iri(std::string_view absolute_path);

// Parse error standing for a crash inside a reader.
LoadError panic_to_parse_error(std::exception_ptr crash);

// Test hook: when set, runs inside the reader lock before the reader (lets a
// test make a reader fail or observe overlap). Not for production use.
using ReaderHook = void (*)(InputFormat);
void set_reader_hook(ReaderHook hook);

}  // namespace kavrendil::parser
