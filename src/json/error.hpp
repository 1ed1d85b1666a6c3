#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kavrendil::json {

// A reading failure. The position is filled in as the error travels outward
// through the reader (line 0 means "not placed yet"), so a record reader can
// raise a field error and have it reported where its container ended.
struct Error {
  std::string message;
  uint64_t line = 0;
  uint64_t column = 0;

  bool positioned() const { return line != 0; }
  // The message with " at line {} column {}" once the error has a position.
  std::string display() const;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// Message builders shared by every record reader.
namespace msg {
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// `expected` is the list of names as `name_list` renders it.
std::string unknown_field(std::string_view key, std::string_view expected_list);
std::string unknown_variant(std::string_view name, std::string_view expected_list);
std::string invalid_length(uint64_t found, std::string_view expected);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);

// `a`; `a` or `b`; one of `a`, `b`, `c`.
std::string name_list(const std::string_view* names, size_t count);
template <size_t N>
std::string name_list(const std::string_view (&names)[N]) {
  return name_list(names, N);
}

// What was found, for the invalid-type and invalid-value messages.
std::string found_string(std::string_view text);  // string "..." (debug-escaped)
std::string found_unsigned(uint64_t v);           // integer `5`
std::string found_signed(int64_t v);              // integer `-1`
std::string found_float(double v);                // floating point `2.5`
std::string found_bool(bool v);                   // boolean `true`

// Plain decimal text of a double with the shortest round-trip digits and no
// exponent (1e21 is written with all its zeros).
std::string plain_decimal(double v);
}  // namespace msg

}  // namespace kavrendil::json
