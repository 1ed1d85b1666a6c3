// The Turtle road of parse_triples (serd).
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "owl/read.hpp"
#include "owl/rdf/graph.hpp"

namespace kavrendil::owl::rdf {

// Adds the triples of a Turtle document to graph; base_iri resolves relative
// IRIs. Nesting of blank-node property lists and collections beyond max_depth
// is refused before reading.
std::expected<void, ReadError> parse_turtle_into(TripleGraph& graph, std::string_view bytes,
                                                 std::string_view base_iri, std::size_t max_depth);

// One linear pass before reading: the first place where brackets nest deeper
// than max_depth, or labels the reader could not keep apart (it renames a
// written "_:b<digit>..." to "_:B<digit>...", so a document using both forms
// would have two blank nodes merged).
std::optional<ReadError> prescan_turtle(std::string_view bytes, std::size_t max_depth);

}  // namespace kavrendil::owl::rdf
