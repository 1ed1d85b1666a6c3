#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavrendil::json {

// Appends JSON text to one growing buffer.
//
// Pretty layout: every member or element on its own line, indented by
// `indent` spaces per level, "key": value, empty containers as "[]" / "{}".
// Compact layout: no white space at all.
//
// Strings escape the quote, the backslash, \b \t \n \f \r and every other
// byte below 0x20 as \u00xx (lower-case hex); everything else, 0x7F and
// non-ASCII included, is copied unchanged.
class Writer {
 public:
  enum class Style : uint8_t { Compact, Pretty };

  explicit Writer(Style style = Style::Compact, unsigned indent = 2, size_t reserve = 128);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // A member key inside an object; the member's value follows.
  void key(std::string_view k);

  void string(std::string_view s);
  void u64(uint64_t v);
  void i64(int64_t v);
  // Shortest round-trip form ("1.0", "0.25", "1e-7", "1e16"); a non-finite
  // value is written as null.
  void f64(double v);
  void boolean(bool v);
  void null();

  const std::string& buffer() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();

  std::string out_;
  Style style_;
  unsigned indent_;
  // One entry per open container: whether it holds a member yet.
  std::vector<bool> has_member_;
  bool after_key_ = false;
};

// Appends `s` as a JSON string literal.
void write_escaped(std::string& out, std::string_view s);
// The shortest round-trip text of a finite double.
std::string format_double(double v);

}  // namespace kavrendil::json
