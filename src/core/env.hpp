#pragma once
// Environment variables, read at the point of use every time.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kavrendil::core {

// On when the value is exactly "1" or "true" in any letter case.
bool env_flag(const char* name);
// On whenever the variable is set (any value, also empty).
bool env_trace(const char* name);
// Decimal with at most one leading "+"; unset, empty, malformed or out of
// range gives `fallback`.
std::uint64_t env_u64(const char* name, std::uint64_t fallback);
// The value rules above on a text; none when malformed.
std::optional<std::uint64_t> parse_env_u64(std::string_view text);
bool parse_env_flag(std::string_view text);

}  // namespace kavrendil::core
