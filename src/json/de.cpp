/*
 * Reads typed values straight from JSON text: strings, bounded unsigned numbers, null, list
 * elements, object members and tagged variants. A reader here skips white space, looks at the next
 * byte without taking it, then either consumes the value or builds an error that says what was
 * found and what was wanted. The Reader passed in holds the cursor and the nesting budget, while
 * SeqAccess and MapAccess add just a flag for the first element. In a tagged value the head comes
 * first, then the content, then the tail, and the depth level taken by the head is released before
 * the tail.
 */
#include "json/de.hpp"

#include <limits>

namespace kavrendil::json::de {

namespace {
constexpr std::string_view kEofValue = "EOF while parsing a value";

std::string_view form_text(VariantForm f) {
  switch (f) {
    case VariantForm::Unit: return "unit variant";
    case VariantForm::Newtype: return "newtype variant";
    case VariantForm::Tuple: return "tuple variant";
    case VariantForm::Struct: return "struct variant";
  }
  return {};
}

// Reads a number token at the reader's position for an unsigned field.
Result<uint64_t> read_unsigned(Reader& r, std::string_view expected, uint64_t max) {
  auto p = r.parse_whitespace();
  if (!p) return fail(r.peek_error(std::string(kEofValue)));
  Error err;
  if (*p == '-' || (*p >= '0' && *p <= '9')) {
    // The minus sign is eaten here because parse_integer must start on a digit. A negative number
    // is still parsed in full so that the message can quote it: -3 is an invalid value, integer
    // `-3`, while -0 arrives as a float and is an invalid type, `-0.0`.
    bool positive = *p != '-';
    if (!positive) r.eat();
    auto n = r.parse_integer(positive);
    if (!n) return fail(n.error());
    switch (n->kind) {
      case Number::Kind::Unsigned:
        // A whole number above the field's limit, such as 4294967296 for a u32, is an invalid
        // value and not a wrong type. Numbers beyond uint64_t arrive as Float and take the last
        // case.
        if (n->u <= max) return n->u;
        err.message = msg::invalid_value(msg::found_unsigned(n->u), expected);
        break;
      case Number::Kind::Signed:
        err.message = msg::invalid_value(msg::found_signed(n->i), expected);
        break;
      case Number::Kind::Float:
        err.message = msg::invalid_type(msg::found_float(n->f), expected);
        break;
    }
  } else {
    err = r.peek_invalid_type(expected);
  }
  // The cursor is past the offending number by now, so the error is placed there; one that
  // peek_invalid_type has already placed keeps its position.
  return fail(r.fix_position(std::move(err)));
}
}  // namespace

Result<std::string> read_string(Reader& r, std::string_view expected) {
  auto p = r.parse_whitespace();
  if (!p) return fail(r.peek_error(std::string(kEofValue)));
  if (*p == '"') {
    r.eat();
    return r.parse_str();
  }
  return fail(r.fix_position(r.peek_invalid_type(expected)));
}

Result<uint32_t> read_u32(Reader& r) {
  auto v = read_unsigned(r, kU32, std::numeric_limits<uint32_t>::max());
  if (!v) return fail(v.error());
  return static_cast<uint32_t>(*v);
}

Result<uint64_t> read_u64(Reader& r) {
  return read_unsigned(r, kU64, std::numeric_limits<uint64_t>::max());
}

Status read_unit(Reader& r) {
  auto p = r.parse_whitespace();
  if (!p) return fail(r.peek_error(std::string(kEofValue)));
  if (*p == 'n') {
    r.eat();
    return r.parse_ident("ull");
  }
  return fail(r.fix_position(r.peek_invalid_type("unit")));
}

Result<bool> read_null(Reader& r) {
  auto p = r.parse_whitespace();
  if (p && *p == 'n') {
    r.eat();
    if (auto st = r.parse_ident("ull"); !st) return fail(st.error());
    return true;
  }
  // The end of the text also gives false, which leaves the error to whoever reads the value
  // itself.
  return false;
}

namespace {

// The separator before an element of a list or object (none before the
// first), then the byte that starts the element; `close` at the end.
Result<uint8_t> next_element(Reader& r, bool& first, uint8_t close, std::string_view eof_text,
                             std::string_view separator_text) {
  auto p = r.parse_whitespace();
  if (!p) return fail(r.peek_error(std::string(eof_text)));
  // The closing bracket stays unread, because end_seq or end_map consumes it later.
  if (*p == close) return close;
  // While first is set a comma is no separator: in `[,1]` it is handed back as the byte that
  // starts the element, for the caller to judge.
  if (*p == ',' && !first) {
    r.eat();
    p = r.parse_whitespace();
  } else if (first) {
    first = false;
  } else {
    return fail(r.peek_error(std::string(separator_text)));
  }
  if (!p) return fail(r.peek_error(std::string(kEofValue)));
  // Only a comma can lead here, as in `[1,]`, since a bracket without one has returned above.
  if (*p == close) return fail(r.peek_error("trailing comma"));
  return *p;
}

}  // namespace

Result<bool> SeqAccess::next(Reader& r) {
  auto p = next_element(r, first_, ']', "EOF while parsing a list", "expected `,` or `]`");
  if (!p) return fail(p.error());
  return *p != ']';
}

Result<std::optional<std::string>> MapAccess::next_key(Reader& r) {
  auto p = next_element(r, first_, '}', "EOF while parsing an object", "expected `,` or `}`");
  if (!p) return fail(p.error());
  if (*p == '}') return std::optional<std::string>();
  if (*p == '"') {
    r.eat();
    auto key = r.parse_str();
    if (!key) return fail(key.error());
    return std::optional<std::string>(std::move(*key));
  }
  return fail(r.peek_error("key must be a string"));
}

Status MapAccess::colon(Reader& r) {
  auto p = r.parse_whitespace();
  if (!p) return fail(r.peek_error("EOF while parsing an object"));
  if (*p != ':') return fail(r.peek_error("expected `:`"));
  r.eat();
  return {};
}

Status MapAccess::skip_value(Reader& r) {
  if (auto st = colon(r); !st) return st;
  return r.ignore_value();
}

Result<size_t> match_variant(Reader& r, const EnumDesc& desc, std::string_view name) {
  for (size_t i = 0; i < desc.count; ++i) {
    // The index found here also selects the entry in desc.forms, so both arrays must keep the same
    // order.
    if (desc.names[i] == name) return i;
  }
  return fail(r.fix_position(
      Error{msg::unknown_variant(name, msg::name_list(desc.names, desc.count))}));
}

Result<EnumHead> read_enum_head(Reader& r, const EnumDesc& desc) {
  auto p = r.parse_whitespace();
  if (!p) return fail(r.peek_error(std::string(kEofValue)));
  if (*p == '"') {
    r.eat();
    auto name = r.parse_str();
    if (!name) return fail(name.error());
    auto idx = match_variant(r, desc, *name);
    if (!idx) return fail(idx.error());
    if (desc.forms[*idx] != VariantForm::Unit) {
      // Unplaced: the enclosing list or record gives it its position.
      return fail(Error{msg::invalid_type("unit variant", form_text(desc.forms[*idx]))});
    }
    return EnumHead{*idx, false};
  }
  if (*p != '{') return fail(r.peek_error("expected value"));
  // The level is taken before the brace is eaten, so a depth error points at the brace. On success
  // it stays taken, and read_enum gives it back after the content.
  if (auto st = r.enter_container(); !st) return fail(st.error());
  r.eat();
  // Failures past this point must give the level back, as read_enum does not do so when the head
  // fails.
  auto fail_inside = [&](Error e) -> Result<EnumHead> {
    r.leave_container();
    return fail(std::move(e));
  };
  p = r.parse_whitespace();
  if (!p) return fail_inside(r.peek_error("EOF while parsing an object"));
  if (*p == '}') return fail_inside(r.peek_error("expected value"));
  if (*p != '"') return fail_inside(r.peek_error("key must be a string"));
  r.eat();
  auto name = r.parse_str();
  if (!name) return fail_inside(name.error());
  auto idx = match_variant(r, desc, *name);
  if (!idx) return fail_inside(idx.error());
  p = r.parse_whitespace();
  if (!p) return fail_inside(r.peek_error("EOF while parsing an object"));
  if (*p != ':') return fail_inside(r.peek_error("expected `:`"));
  r.eat();
  if (desc.forms[*idx] == VariantForm::Unit) {
    if (auto st = read_unit(r); !st) return fail_inside(st.error());
  }
  // The flag is also true for a unit variant written as an object with null, because the closing
  // brace still has to be read.
  return EnumHead{*idx, true};
}

Status read_enum_tail(Reader& r) {
  auto p = r.parse_whitespace();
  if (!p) return fail(r.error("EOF while parsing an object"));
  if (*p != '}') return fail(r.error("expected value"));
  r.eat();
  return {};
}

}  // namespace kavrendil::json::de
