// Entry points of the OWL readers. Each reads only the bytes handed to it.
#pragma once

#include <cstddef>
#include "owl/expected.hpp"
#include <string_view>

#include "owl/model.hpp"

namespace kavrendil::owl {

struct ReadOptions {
  // Deepest nesting of parentheses / elements accepted before the read fails.
  std::size_t max_depth = 1000;
};

// OWL 2 functional-style syntax.
std::expected<Ontology, ReadError> read_functional(std::string_view bytes, BlankNodeScope& scope,
                                                   const ReadOptions& options = {});

// OWL 2 XML serialization (root <Ontology> in the OWL namespace, prefixed or not).
std::expected<Ontology, ReadError> read_owlxml(std::string_view bytes, BlankNodeScope& scope,
                                               const ReadOptions& options = {});

}  // namespace kavrendil::owl
