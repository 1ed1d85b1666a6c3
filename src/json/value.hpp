#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/error.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace kavrendil::json {

// A generic JSON value. Objects keep their members in text order; a key
// given twice keeps its first place and takes the later value.
class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::vector<std::pair<std::string, Value>>;
  enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(Number n) : data_(n) {}
  Value(uint64_t v) : data_(unsigned_number(v)) {}
  Value(int64_t v) : data_(signed_number(v)) {}
  Value(int v) : data_(signed_number(v)) {}
  Value(double v) : data_(float_number(v)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  Type type() const { return static_cast<Type>(data_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  bool as_bool() const { return std::get<bool>(data_); }
  const Number& as_number() const { return std::get<Number>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Member lookup; nullptr when absent or when this is not an object.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  static Number unsigned_number(uint64_t v) {
    Number n;
    n.kind = Number::Kind::Unsigned;
    n.u = v;
    return n;
  }
  static Number signed_number(int64_t v) {
    if (v >= 0) return unsigned_number(static_cast<uint64_t>(v));
    Number n;
    n.kind = Number::Kind::Signed;
    n.i = v;
    return n;
  }
  static Number float_number(double v) {
    Number n;
    n.kind = Number::Kind::Float;
    n.f = v;
    return n;
  }
  std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;
};

// Parses one whole text (only white space may follow the value). Works with
// an explicit stack; `depth_allowance` bounds nesting as in `Reader`.
Result<Value> parse(std::string_view text, uint32_t depth_allowance = kDefaultDepth);
// Parses one value at the reader's position (white space before it skipped).
Result<Value> parse_value(Reader& r);

void write_value(Writer& w, const Value& v);
std::string to_compact(const Value& v);

}  // namespace kavrendil::json
