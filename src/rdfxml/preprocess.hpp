#pragma once
// The text passes run over an RDF/XML document before the RDF reader sees it.
// Each pass takes the whole document and returns a new text; only entity
// expansion can fail. Passes that can grow the text are given the
// preprocessing byte limit and fail as soon as their output would pass it.

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

namespace kavrendil::rdfxml {

// A preprocessing failure; the loader reports `message` as a parse error.
struct PreprocessError {
  std::string message;
};

template <class T>
using PassResult = std::expected<T, PreprocessError>;

// "RDF/XML preprocessing allocation {} bytes exceeds limit of {} bytes"
PreprocessError allocation_error(std::uint64_t peak, std::uint64_t limit);

// Growth guard shared by the passes that can enlarge the document.
struct GrowthLimit {
  std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  bool exceeded(std::uint64_t size) const { return size > limit; }
};

// ---- normalisation ----------------------------------------------------------
std::string flatten_rdf_start_tag(std::string_view text);
std::string dedupe_rdf_ids(std::string_view text);
std::string sanitize_rdf_ids(std::string_view text);
bool has_rdf_list_syntax(std::string_view text);
std::string repair_w3c_namespace_iris(std::string_view text);
std::string rdfs_class_to_owl_class(std::string_view text);
// A property element with rdf:datatype whose content holds markup: the markup
// is escaped so that the reader takes it as the literal's text.
std::string typed_literal_markup_to_text(std::string_view text);

// ---- entities ---------------------------------------------------------------
inline constexpr std::size_t kMaxEntityNestingDepth = 32;
inline constexpr std::size_t kMaxEntitySweeps = 8;
inline constexpr std::uint64_t kMaxEntityReplacements = 10000;

// Internal entities expanded under the limits, DOCTYPE removed. No external
// entity of any kind is ever read: only quoted internal values are taken.
PassResult<std::string> expand_xml_entities(std::string_view text, std::uint64_t max_expanded_bytes);
// The text without its DOCTYPE declaration (comments and CDATA skipped when
// looking for it); unchanged when it has none or the declaration never ends.
std::string strip_doctype(std::string_view text);

}  // namespace kavrendil::rdfxml
