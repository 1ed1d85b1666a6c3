#pragma once

#include <cstdint>

namespace kavrendil::parser {

// Limits and modes of one load; every entry point builds it from these values.
struct LoadOptions {
  std::uint64_t max_file_bytes = 67108864;
  std::uint64_t max_axioms = 10000000;
  std::uint64_t max_entities = 1000000;
  std::uint64_t max_expanded_bytes = 268435456;
  std::uint64_t max_preprocess_bytes = 536870912;
  std::uint64_t max_harvested_assertions = 100000;
  // Levels of owl:imports followed below the loaded file.
  std::uint32_t max_import_depth = 64;
  bool strict = true;
  bool validate = true;
};

inline LoadOptions strict_options() { return LoadOptions{}; }
inline LoadOptions lenient_options() {
  LoadOptions options;
  options.strict = false;
  options.validate = false;
  return options;
}

}  // namespace kavrendil::parser
