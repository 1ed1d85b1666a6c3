#include "owl/read.hpp"

namespace kavrendil::owl {
std::expected<Ontology, ReadError> read_functional(std::string_view, BlankNodeScope&, const ReadOptions&) {
  return std::unexpected(ReadError{"functional-syntax reader not available yet", 0, 0});
}
}  // namespace kavrendil::owl
