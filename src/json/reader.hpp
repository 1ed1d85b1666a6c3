#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/error.hpp"

namespace kavrendil::json {

inline constexpr uint32_t kDefaultDepth = 128;

// A JSON number as the tokenizer produced it.
struct Number {
  enum class Kind : uint8_t { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;

  // "integer `5`", "integer `-1`", "floating point `2.5`".
  std::string describe() const;
};

// Streaming JSON tokenizer over one text held in memory. Positions are
// byte offsets; a message position is the line (from 1) and the count of
// bytes since the line start. `error` places an error at the bytes read so
// far, `peek_error` at the byte about to be read.
//
// Nesting is bounded by a depth allowance: each container read into a record
// takes one level; opening the container that would use the last level fails
// with "recursion limit exceeded". Skipped values are walked iteratively and
// take no levels.
class Reader {
 public:
  explicit Reader(std::string_view text, uint32_t depth_allowance = kDefaultDepth)
      : text_(text), remaining_depth_(depth_allowance) {}

  std::string_view text() const { return text_; }
  size_t index() const { return index_; }
  bool at_end() const { return index_ >= text_.size(); }

  std::optional<uint8_t> peek() const {
    if (index_ < text_.size()) return static_cast<uint8_t>(text_[index_]);
    return std::nullopt;
  }
  uint8_t peek_or_null() const { return peek().value_or(0); }
  void eat() { ++index_; }
  std::optional<uint8_t> next_char() {
    auto c = peek();
    if (c) ++index_;
    return c;
  }
  // Skips space, tab, line feed and carriage return; returns the next byte.
  std::optional<uint8_t> parse_whitespace();

  Error error(std::string message) const;
  Error peek_error(std::string message) const;
  // Gives an unplaced error the current position; placed ones pass unchanged.
  Error fix_position(Error e) const;

  // Takes one nesting level before a container is opened (the bracket is
  // still unread); fails when the allowance is used up.
  Status enter_container();
  void leave_container() { ++remaining_depth_; }

  // After the first letter of null/true/false has been eaten.
  Status parse_ident(std::string_view rest);
  // After the opening quote has been eaten; escapes resolved.
  Result<std::string> parse_str();
  Status ignore_str();
  // At the first digit (the sign, if any, already eaten).
  Result<Number> parse_integer(bool positive);
  // Walks one value of any shape without keeping it and without recursion.
  Status ignore_value();

  // Builds the invalid-type error for the value at the current position
  // (consuming scalars to describe them); "expected value" for a byte that
  // starts no value.
  Error peek_invalid_type(std::string_view expected);

  // Closing bracket / brace after the elements a record reader consumed.
  Status end_seq();
  Status end_map();
  // Only white space may follow the document.
  Status end();

 private:
  Result<double> parse_decimal(bool positive, uint64_t significand, int32_t exponent);
  Result<double> parse_exponent(bool positive, uint64_t significand, int32_t starting_exp);
  Result<double> parse_long_integer(bool positive, uint64_t significand);
  Result<Number> parse_number(bool positive, uint64_t significand);
  Result<double> finish_float(size_t start, bool positive);
  // Past the bytes of a string that need no attention, up to the next quote,
  // backslash or control byte; fails at the end of the text.
  Status skip_plain_str_bytes();
  Status parse_escape(std::string& out);
  Status parse_unicode_escape(std::string& out);
  Result<uint16_t> decode_hex_escape();
  Status ignore_escape();
  Status ignore_integer();
  Status ignore_decimal();
  Status ignore_exponent();
  Error position_at(size_t index, std::string message) const;

  std::string_view text_;
  size_t index_ = 0;
  uint32_t remaining_depth_;
  size_t number_start_ = 0;
};

}  // namespace kavrendil::json
