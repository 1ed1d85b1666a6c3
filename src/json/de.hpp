#pragma once

// Building blocks for record readers: each mirrors one way a value can be
// read (a text, an unsigned number, an optional value, a list, a record in
// object or array form, a tagged value), with the messages and positions that
// the snapshot format fixes. Record readers call them straight from the text;
// no intermediate tree is built.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/reader.hpp"

namespace kavrendil::json::de {

inline constexpr std::string_view kString = "a string";
inline constexpr std::string_view kSequence = "a sequence";
inline constexpr std::string_view kU32 = "u32";
inline constexpr std::string_view kU64 = "u64";

Result<std::string> read_string(Reader& r, std::string_view expected = kString);
Result<uint32_t> read_u32(Reader& r);
Result<uint64_t> read_u64(Reader& r);
// null; anything else is an invalid type wanting "unit".
Status read_unit(Reader& r);
// null (true) or not (false, nothing consumed but white space).
Result<bool> read_null(Reader& r);

// Element-by-element access to an array whose "[" has been read.
class SeqAccess {
 public:
  // True when an element starts at the reader's position.
  Result<bool> next(Reader& r);

 private:
  bool first_ = true;
};

// Member-by-member access to an object whose "{" has been read.
class MapAccess {
 public:
  // The next key (escapes resolved), or nullopt at the closing brace.
  Result<std::optional<std::string>> next_key(Reader& r);
  // The ":" between a key and its value.
  Status colon(Reader& r);
  // Skips the value of a key the record does not keep.
  Status skip_value(Reader& r);

 private:
  bool first_ = true;
};

// Reads an optional value: null gives false; otherwise `some(r)` reads it.
template <class F>
Result<bool> read_option(Reader& r, F&& some) {
  auto is_null = read_null(r);
  if (!is_null) return fail(is_null.error());
  if (*is_null) return false;
  if (auto st = some(r); !st) return fail(st.error());
  return true;
}

namespace detail {

// Opens an array (or, when `allow_object`, an object), lets `body(r, is_seq)`
// read the inside and closes it; an error gets the position the format gives
// it. Any other value is an invalid type wanting `expected`.
template <class B>
Status read_container(Reader& r, std::string_view expected, bool allow_object, B&& body) {
  auto p = r.parse_whitespace();
  if (!p) return fail(r.peek_error("EOF while parsing a value"));
  if (*p != '[' && !(allow_object && *p == '{')) return fail(r.fix_position(r.peek_invalid_type(expected)));
  bool is_seq = *p == '[';
  if (auto st = r.enter_container(); !st) return st;
  r.eat();
  Status ret = body(r, is_seq);
  r.leave_container();
  // The closing bracket is read even after a failure inside, as its own
  // error never replaces the first one.
  auto end = is_seq ? r.end_seq() : r.end_map();
  if (!ret) return fail(r.fix_position(std::move(ret.error())));
  if (!end) return fail(r.fix_position(std::move(end.error())));
  return {};
}

}  // namespace detail

// Reads a list; `element(r)` reads one element and returns a Status.
template <class F>
Status read_seq(Reader& r, std::string_view expected, F&& element) {
  return detail::read_container(r, expected, false, [&](Reader& in, bool) -> Status {
    SeqAccess seq;
    for (;;) {
      auto has = seq.next(in);
      if (!has) return fail(has.error());
      if (!*has) return {};
      if (auto st = element(in); !st) return st;
    }
  });
}

// Reads a record: `map(r, MapAccess&)` reads the object form and
// `seq(r, SeqAccess&)` the array form; any other value is an invalid type
// wanting `expected`.
template <class M, class S>
Status read_struct(Reader& r, std::string_view expected, M&& map, S&& seq) {
  return detail::read_container(r, expected, true, [&](Reader& in, bool is_seq) -> Status {
    if (is_seq) {
      SeqAccess access;
      return seq(in, access);
    }
    MapAccess access;
    return map(in, access);
  });
}

// Reads a record that only has an array form (a tuple): `seq(r, SeqAccess&)`
// reads the elements; any other value is an invalid type wanting `expected`.
template <class S>
Status read_tuple(Reader& r, std::string_view expected, S&& seq) {
  return detail::read_container(r, expected, false, [&](Reader& in, bool) -> Status {
    SeqAccess access;
    return seq(in, access);
  });
}

// How a variant of a tagged value carries its content.
enum class VariantForm : uint8_t { Unit, Newtype, Tuple, Struct };

struct EnumDesc {
  const std::string_view* names;
  const VariantForm* forms;
  size_t count;
};

// The variant name of a bare string or of the key of a one-member object.
Result<size_t> match_variant(Reader& r, const EnumDesc& desc, std::string_view name);

// Opening part of a tagged value. Returns the variant index and whether
// content follows (object form, non-unit variant); a unit variant's null
// content has already been read.
struct EnumHead {
  size_t index;
  bool object_form;
};
Result<EnumHead> read_enum_head(Reader& r, const EnumDesc& desc);
// Closing brace of the object form.
Status read_enum_tail(Reader& r);

// Reads a tagged value: a bare name (unit variants only) or a one-member
// object whose key names the variant; `content(r, index)` reads the content
// of a non-unit variant. Returns the variant index.
template <class F>
Result<size_t> read_enum(Reader& r, const EnumDesc& desc, F&& content) {
  auto head = read_enum_head(r, desc);
  if (!head) return fail(head.error());
  if (!head->object_form) return head->index;
  if (desc.forms[head->index] != VariantForm::Unit) {
    auto st = content(r, head->index);
    if (!st) {
      r.leave_container();
      return fail(st.error());
    }
  }
  r.leave_container();
  if (auto st = read_enum_tail(r); !st) return fail(st.error());
  return head->index;
}

// Helpers for record readers that track which fields they have seen.
struct FieldSeen {
  uint32_t mask = 0;
  bool seen(size_t i) const { return (mask >> i) & 1u; }
  void mark(size_t i) { mask |= (1u << i); }
};

}  // namespace kavrendil::json::de
