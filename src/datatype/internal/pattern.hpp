#pragma once
// The strings an XSD pattern matches, when they are few.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrendil::datatype::detail {

// All strings of the pattern's language when it is finite and holds at most
// `limit` strings (explicit characters, small classes, bounded repetition);
// none otherwise.
std::optional<std::vector<std::string>> pattern_finite_language(std::string_view pattern, std::size_t limit);

}  // namespace kavrendil::datatype::detail
