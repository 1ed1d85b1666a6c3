#pragma once
// The RDF/XML preprocessing driver: the fixed sequence of text passes run over
// a document before the RDF reader sees it, under two byte limits.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/ontology.hpp"
#include "core/parse_meta.hpp"
#include "parser/error.hpp"
#include "parser/options.hpp"

namespace kavrendil::parser {

struct RdfPreprocessLimits {
  std::uint64_t max_expanded_bytes = 268435456;
  std::uint64_t max_preprocess_bytes = 536870912;
};

// Lines of the rewritten text traced back to the lines of the document as
// written, so that what the reader reports by line points into the file.
class RdfLineMap {
public:
  // Identity: every line is its own.
  RdfLineMap() = default;
  // Lines that survive the passes are matched in order (trimmed text, nearest
  // next occurrence); a line a pass wrote or changed stands for the document
  // line at that place.
  static RdfLineMap between(std::string_view original, std::string_view rewritten);
  // The document line (1-based) of a rewritten line; 0 (unknown) stays 0.
  std::uint32_t original_line(std::size_t line) const;
  // The rewritten line is the document's line byte for byte (its columns hold).
  bool unchanged(std::size_t line) const;
  // Every "(line N" of a message rewritten to the document's line; a
  // following ", column M" is dropped where that line was rewritten.
  std::string remap_message(std::string_view message) const;

private:
  std::vector<std::uint32_t> original_;  // per rewritten line (index line - 1)
  std::vector<bool> unchanged_;
  bool identity_ = true;
};

struct RdfPreprocessOutput {
  std::string text;
  RdfLineMap lines;
  // The passes declared properties or classes by the way the document uses them.
  bool guessed_declarations = false;
};

// declared_elsewhere: names the document's imports declare, which the passes
// leave as declared there. document_iri: the document's own (file) IRI; the
// blank nodes the passes name carry a tag of it, so that those of two
// documents of one load never meet.
std::expected<RdfPreprocessOutput, LoadError> preprocess_rdf_xml(
    std::string_view text, std::uint64_t max_expanded_bytes, std::uint64_t max_preprocess_bytes,
    const std::unordered_set<std::string>* declared_elsewhere = nullptr, std::string_view document_iri = {});

// Raises peak to new_size when larger; fails when the peak passes the limit.
std::expected<void, LoadError> check_preprocess_allocation(std::uint64_t& peak, std::uint64_t new_size,
                                                           std::uint64_t max_preprocess_bytes);

}  // namespace kavrendil::parser
