/*
 * Reads flags and numbers from environment variables, with the text rules kept in two parse
 * functions that work without the environment. Each getter tests for an unset variable before it
 * makes a string_view, which must not be built from null.
 */
#include "core/env.hpp"

#include <cstdlib>

namespace kavrendil::core {

std::optional<std::uint64_t> parse_env_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value never wraps: after 1844674407370955161 a final digit 5
    // gives exactly UINT64_MAX, while 6 is rejected.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;  // out of range
    value = value * 10 + digit;
  }
  return value;
}

bool parse_env_flag(std::string_view text) {
  if (text == "1") return true;
  if (text.size() != 4) return false;
  constexpr std::string_view kTrue = "true";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kTrue[i]) return false;
  }
  return true;
}

bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && parse_env_flag(v);
}

bool env_trace(const char* name) { return std::getenv(name) != nullptr; }

std::uint64_t env_u64(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr) return fallback;
  return parse_env_u64(v).value_or(fallback);
}

}  // namespace kavrendil::core
