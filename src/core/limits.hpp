#pragma once
#include <cstdint>

namespace kavrendil::core {

// Limits an ontology may carry (optional); the snapshot import takes its own.
struct ResourceLimits {
  std::uint64_t max_json_bytes = 16777216;
  std::uint64_t max_entities = 1000000;
  std::uint64_t max_axioms = 10000000;
  std::uint64_t max_iri_len = 8192;
  std::uint64_t max_operands = 10000;
  std::uint64_t max_literal_bytes = 1048576;
  std::uint64_t max_swrl_rules = 100000;

  bool operator==(const ResourceLimits&) const = default;
};

inline constexpr ResourceLimits default_resource_limits() { return ResourceLimits{}; }

}  // namespace kavrendil::core
