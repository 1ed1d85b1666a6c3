/*
 * Scans JSON text with a single cursor, index_, and turns tokens into values, skips them, or
 * reports where they break the grammar. The parse_ methods build values and the ignore_ methods
 * walk over the same tokens without storing them. Callers take the opening quote, the backslash or
 * the minus sign first, and the method continues from the byte after it. An integer that turns out
 * to have a fraction, an exponent or too many digits is converted again from its text, starting at
 * number_start_. Line and column are worked out from the cursor when an error is raised, so where
 * the cursor stands at that moment is part of the result.
 */
#include "json/reader.hpp"

#include "core/utf8.hpp"

#include <charconv>
#include <cstring>
#include <limits>

namespace kavrendil::json {

namespace {
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kInvalidEscape = "invalid escape";

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Byte classes for the hot loops: JSON white space, and bytes that end a
// plain run inside a string (quote, backslash, control, non-ASCII).
struct ByteTables {
  bool ws[256] = {};
  bool str_stop[256] = {};
  constexpr ByteTables() {
    ws[' '] = ws['\n'] = ws['\t'] = ws['\r'] = true;
    // Non-ASCII bytes stop the fast loop as well, so that skip_plain_str_bytes can check them as
    // UTF-8.
    for (int c = 0; c < 256; ++c) str_stop[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
  }
};
constexpr ByteTables kTables;

int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence starting at `p`, or 0.
size_t utf8_sequence(const unsigned char* p, size_t avail) {
  unsigned char b0 = p[0];
  if (b0 < 0x80) return 1;
  size_t len;
  // The smallest code point that needs this length; anything below it is an overlong form. C0 80
  // decodes to 0, which is under 0x80, and is refused.
  uint32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (avail < len) return 0;
  uint32_t cp = b0 & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  // Surrogates and values above 0x10FFFF have the right bit pattern but are not valid UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}
}  // namespace

std::string Number::describe() const {
  switch (kind) {
    case Kind::Unsigned: return msg::found_unsigned(u);
    case Kind::Signed: return msg::found_signed(i);
    case Kind::Float: return msg::found_float(f);
  }
  return {};
}

// Returns the next byte without consuming it, or nullopt at the end of the text. White space
// before it is consumed for good, so later positions count from after it.
std::optional<uint8_t> Reader::parse_whitespace() {
  const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
  const size_t n = text_.size();
  size_t i = index_;
  while (i < n && kTables.ws[data[i]]) ++i;
  index_ = i;
  if (i < n) return data[i];
  return std::nullopt;
}

Error Reader::position_at(size_t i, std::string message) const {
  std::string_view before = text_.substr(0, i);
  size_t start_of_line = 0;
  uint64_t line = 1;
  size_t nl = before.rfind('\n');
  if (nl != std::string_view::npos) {
    start_of_line = nl + 1;
    const char* p = before.data();
    // The range ends just after the last newline, so the bytes of the current line are not
    // searched again.
    const char* end = p + start_of_line;
    while (p < end) {
      const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p));
      if (!hit) break;
      ++line;
      p = static_cast<const char*>(hit) + 1;
    }
  }
  Error e;
  e.message = std::move(message);
  e.line = line;
  e.column = i - start_of_line;
  return e;
}

// Places the error at the last consumed byte: with one byte of "[x" read, the column is 1.
Error Reader::error(std::string message) const { return position_at(index_, std::move(message)); }

// Places the error at the next, still unread byte: with one byte of "[x" read, the column is 2. At
// the end of the text it stays at the text's length.
Error Reader::peek_error(std::string message) const {
  size_t i = index_ + 1 < text_.size() ? index_ + 1 : text_.size();
  return position_at(i, std::move(message));
}

Error Reader::fix_position(Error e) const {
  // The first position given wins, so an outer reader can call this on any error without moving
  // one that was placed deeper inside.
  if (e.positioned()) return e;
  Error placed = error(std::move(e.message));
  return placed;
}

Status Reader::enter_container() {
  if (--remaining_depth_ == 0) {
    // A failed call puts the level back, so the caller must not leave a container it never
    // entered. A budget of n allows n - 1 nested containers.
    ++remaining_depth_;
    return fail(peek_error("recursion limit exceeded"));
  }
  return {};
}

// Matches the rest of a literal whose first letter is already consumed. What follows the literal
// is not looked at: in "nullx" the x is left for the next read to reject.
Status Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    auto c = next_char();
    if (!c) return fail(error(kEofValue));
    if (*c != static_cast<uint8_t>(expected)) return fail(error("expected ident"));
  }
  return {};
}

Result<uint16_t> Reader::decode_hex_escape() {
  if (text_.size() - index_ < 4) {
    // Moving to the end makes the error point at the end of the text and not at the start of the
    // short escape.
    index_ = text_.size();
    return fail(error(kEofString));
  }
  uint32_t v = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(static_cast<uint8_t>(text_[index_ + k]));
    if (h < 0) ok = false;
    v = (v << 4) | static_cast<uint32_t>(h < 0 ? 0 : h);
  }
  // The four bytes are consumed before a bad digit is reported, so the position is the end of the
  // group whichever digit was wrong.
  index_ += 4;
  if (!ok) return fail(error(kInvalidEscape));
  return static_cast<uint16_t>(v);
}

Status Reader::parse_unicode_escape(std::string& out) {
  auto first = decode_hex_escape();
  if (!first) return fail(first.error());
  uint32_t n = *first;
  // A low surrogate cannot come first; it is valid only as the second half of a pair, which is
  // read below.
  if (n >= 0xDC00 && n <= 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
  if (n < 0xD800 || n > 0xDBFF) {
    core::append_utf8(out, n);
    return {};
  }
  auto c = peek();
  if (!c) return fail(error(kEofString));
  // The byte is consumed before it is tested, so an error points at that byte.
  ++index_;
  if (*c != '\\') return fail(error("unexpected end of hex escape"));
  c = peek();
  if (!c) return fail(error(kEofString));
  ++index_;
  if (*c != 'u') return fail(error("unexpected end of hex escape"));
  auto second = decode_hex_escape();
  if (!second) return fail(second.error());
  uint32_t n2 = *second;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
  core::append_utf8(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return {};
}

Status Reader::parse_escape(std::string& out) {
  auto c = next_char();
  if (!c) return fail(error(kEofString));
  switch (*c) {
    case '"': out += '"'; break;
    case '\\': out += '\\'; break;
    case '/': out += '/'; break;
    case 'b': out += '\b'; break;
    case 'f': out += '\f'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 't': out += '\t'; break;
    case 'u': return parse_unicode_escape(out);
    default: return fail(error(kInvalidEscape));
  }
  return {};
}

// On success the cursor stands on a quote, a backslash or a control character, and so inside the
// text. parse_str and ignore_str rely on this when they read data[index_] without a bounds check.
Status Reader::skip_plain_str_bytes() {
  const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
  const size_t n = text_.size();
  while (index_ < n) {
    unsigned char b = data[index_];
    if (!kTables.str_stop[b]) {
      ++index_;
      continue;
    }
    if (b == '"' || b == '\\' || b < 0x20) return {};
    // A byte that gets here is non-ASCII: the whole sequence is checked and passed over at once,
    // or the string is refused.
    size_t len = utf8_sequence(data + index_, n - index_);
    if (len == 0) {
      ++index_;
      return fail(error("invalid unicode code point"));
    }
    index_ += len;
  }
  return fail(error(kEofString));
}

Result<std::string> Reader::parse_str() {
  std::string out;
  const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
  // The start of the run not yet copied to out. Runs are appended whole when a quote or backslash
  // ends them.
  size_t start = index_;
  for (;;) {
    if (auto st = skip_plain_str_bytes(); !st) return fail(st.error());
    unsigned char b = data[index_];
    if (b == '"') {
      out.append(text_.substr(start, index_ - start));
      ++index_;
      return out;
    }
    if (b == '\\') {
      out.append(text_.substr(start, index_ - start));
      ++index_;
      if (auto st = parse_escape(out); !st) return fail(st.error());
      // The next run begins after the escape. In a\tb the run "a" is copied, the escape adds a
      // tab, and "b" is copied at the closing quote.
      start = index_;
      continue;
    }
    // Stepping over the byte makes the error point at it. A raw newline is therefore reported as
    // column 0 of the following line.
    ++index_;
    return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
  }
}

Status Reader::ignore_escape() {
  auto c = next_char();
  if (!c) return fail(error(kEofString));
  switch (*c) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return {};
    case 'u': {
      auto h = decode_hex_escape();
      if (!h) return fail(h.error());
      return {};
    }
    default:
      return fail(error(kInvalidEscape));
  }
}

Status Reader::ignore_str() {
  const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
  for (;;) {
    if (auto st = skip_plain_str_bytes(); !st) return fail(st.error());
    unsigned char b = data[index_];
    if (b == '"') {
      ++index_;
      return {};
    }
    if (b == '\\') {
      ++index_;
      if (auto st = ignore_escape(); !st) return st;
      continue;
    }
    return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
  }
}

// Converts the unsigned token from start to the cursor and applies the sign afterwards, as a minus
// sign lies before start. Working from the text keeps the digits that would not fit in a uint64_t.
Result<double> Reader::finish_float(size_t start, bool positive) {
  std::string_view digits = text_.substr(start, index_ - start);
  double v = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // from_chars gives the same code for too large and too small and leaves v alone, so the two are
  // told apart here. Too large is an error, too small becomes zero.
  if (res.ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the decimal magnitude.
    bool nonzero = false;
    int64_t int_digits = 0;
    int64_t leading_frac_zeros = 0;
    bool in_frac = false;
    size_t k = 0;
    for (; k < digits.size(); ++k) {
      char c = digits[k];
      if (c == '.') {
        in_frac = true;
        continue;
      }
      if (c == 'e' || c == 'E') break;
      if (c != '0') nonzero = true;
      // Leading zeros do not count towards the size, so 0.5 has no integer digits.
      if (!in_frac && (nonzero)) ++int_digits;
      if (in_frac && !nonzero) ++leading_frac_zeros;
    }
    int64_t exp = 0;
    if (k < digits.size()) {
      ++k;
      bool neg = false;
      if (k < digits.size() && (digits[k] == '+' || digits[k] == '-')) neg = digits[k++] == '-';
      for (; k < digits.size(); ++k) {
        // The limit keeps a very long exponent from overflowing int64_t; digits after it are
        // dropped, as the exponent is already far beyond the range of a double.
        if (exp < 100000000) exp = exp * 10 + (digits[k] - '0');
      }
      if (neg) exp = -exp;
    }
    // Roughly the power of ten of the value. 1e400 gives 1 + 400 = 401, which is out of range, and
    // 1e-400 gives 1 - 400 = -399, which becomes 0.
    int64_t magnitude = (int_digits > 0 ? int_digits : -leading_frac_zeros) + exp;
    if (nonzero && magnitude > 0) return fail(error("number out of range"));
    v = 0;
  } else if (res.ec != std::errc()) {
    return fail(error(kInvalidNumber));
  }
  return positive ? v : -v;
}

Result<double> Reader::parse_exponent(bool positive, uint64_t, int32_t) {
  ++index_;  // 'e' or 'E'
  uint8_t s = peek_or_null();
  if (s == '+' || s == '-') ++index_;
  auto c = next_char();
  if (!c) return fail(error(kEofValue));
  // At least one digit must follow the exponent letter and its sign, so 1e+ is no number.
  if (!is_digit(*c)) return fail(error(kInvalidNumber));
  while (is_digit(peek_or_null())) ++index_;
  return finish_float(number_start_, positive);
}

Result<double> Reader::parse_decimal(bool positive, uint64_t significand, int32_t exponent) {
  ++index_;  // '.'
  bool any = false;
  while (is_digit(peek_or_null())) {
    ++index_;
    any = true;
  }
  if (!any) {
    // A point needs a digit after it. "1.x" is an invalid number, while "1." at the end of the
    // text is reported as an early end.
    if (peek()) return fail(peek_error(kInvalidNumber));
    return fail(peek_error(kEofValue));
  }
  uint8_t c = peek_or_null();
  if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent);
  return finish_float(number_start_, positive);
}

// Takes over when the next digit no longer fits the significand. It just moves the cursor over the
// remaining digits, and finish_float converts the whole token, so the result is a float.
Result<double> Reader::parse_long_integer(bool positive, uint64_t significand) {
  for (;;) {
    uint8_t c = peek_or_null();
    if (is_digit(c)) {
      ++index_;
    } else if (c == '.') {
      return parse_decimal(positive, significand, 0);
    } else if (c == 'e' || c == 'E') {
      return parse_exponent(positive, significand, 0);
    } else {
      return finish_float(number_start_, positive);
    }
  }
}

Result<Number> Reader::parse_number(bool positive, uint64_t significand) {
  uint8_t c = peek_or_null();
  Number num;
  if (c == '.' || c == 'e' || c == 'E') {
    auto f = c == '.' ? parse_decimal(positive, significand, 0) : parse_exponent(positive, significand, 0);
    if (!f) return fail(f.error());
    num.kind = Number::Kind::Float;
    num.f = *f;
    return num;
  }
  if (positive) {
    num.kind = Number::Kind::Unsigned;
    num.u = significand;
    return num;
  }
  // The subtraction wraps modulo 2^64, and the cast reads the result as signed: 5 becomes -5, and
  // 9223372036854775808 becomes the smallest int64_t.
  int64_t neg = static_cast<int64_t>(0ULL - significand);
  // A result that is not negative did not fit: -9223372036854775809 wraps to a positive number and
  // is kept as a float. Zero also lands here, so -0 becomes the float -0.0 and keeps its sign.
  if (neg >= 0) {
    num.kind = Number::Kind::Float;
    num.f = -static_cast<double>(significand);
  } else {
    num.kind = Number::Kind::Signed;
    num.i = neg;
  }
  return num;
}

Result<Number> Reader::parse_integer(bool positive) {
  // Must be set before the first digit is consumed, because finish_float reads the token again
  // from here.
  number_start_ = index_;
  auto c = next_char();
  if (!c) return fail(error(kEofValue));
  if (*c == '0') {
    // A leading zero must stand alone, so 01 is refused while 0, 0.5 and 0e1 go on.
    if (is_digit(peek_or_null())) return fail(peek_error(kInvalidNumber));
    return parse_number(positive, 0);
  }
  if (*c >= '1' && *c <= '9') {
    uint64_t significand = *c - '0';
    for (;;) {
      uint8_t d = peek_or_null();
      if (!is_digit(d)) return parse_number(positive, significand);
      uint64_t digit = d - '0';
      // Checks before multiplying that significand * 10 + digit still fits. After
      // 1844674407370955161 a 5 gives exactly the maximum and is taken, while a 6 switches to a
      // float.
      if (significand > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
        auto f = parse_long_integer(positive, significand);
        if (!f) return fail(f.error());
        Number num;
        num.kind = Number::Kind::Float;
        num.f = *f;
        return num;
      }
      ++index_;
      significand = significand * 10 + digit;
    }
  }
  return fail(error(kInvalidNumber));
}

Status Reader::ignore_exponent() {
  ++index_;
  uint8_t s = peek_or_null();
  if (s == '+' || s == '-') ++index_;
  auto c = next_char();
  if (!c || !is_digit(*c)) return fail(error(kInvalidNumber));
  while (is_digit(peek_or_null())) ++index_;
  return {};
}

Status Reader::ignore_decimal() {
  ++index_;
  bool any = false;
  while (is_digit(peek_or_null())) {
    ++index_;
    any = true;
  }
  if (!any) return fail(peek_error(kInvalidNumber));
  uint8_t c = peek_or_null();
  if (c == 'e' || c == 'E') return ignore_exponent();
  return {};
}

// Checks the grammar of a number but not its range, so 1e999 can be skipped although reading it as
// a value fails.
Status Reader::ignore_integer() {
  auto c = next_char();
  // The end of the text turns into 0, which is no digit and so ends in the invalid number branch.
  uint8_t b = c.value_or(0);
  if (b == '0') {
    if (is_digit(peek_or_null())) return fail(peek_error(kInvalidNumber));
  } else if (b >= '1' && b <= '9') {
    while (is_digit(peek_or_null())) ++index_;
  } else {
    return fail(error(kInvalidNumber));
  }
  uint8_t d = peek_or_null();
  if (d == '.') return ignore_decimal();
  if (d == 'e' || d == 'E') return ignore_exponent();
  return {};
}

Status Reader::ignore_value() {
  // Explicit stack of open containers ('[' or '{'): skipping never recurses.
  std::string stack;
  // The innermost open container, whose element or member value is about to be read; the stack
  // holds the ones around it. In [1,{"a":2}] it is '[' while 1 is read, then '{' for 2 with '[' on
  // the stack.
  std::optional<uint8_t> enclosing;
  for (;;) {
    auto p = parse_whitespace();
    if (!p) return fail(peek_error(kEofValue));
    // Set only when this round has just opened a container, which then has no element yet.
    std::optional<uint8_t> frame;
    switch (*p) {
      case 'n':
        ++index_;
        if (auto st = parse_ident("ull"); !st) return st;
        break;
      case 't':
        ++index_;
        if (auto st = parse_ident("rue"); !st) return st;
        break;
      case 'f':
        ++index_;
        if (auto st = parse_ident("alse"); !st) return st;
        break;
      case '-':
        ++index_;
        if (auto st = ignore_integer(); !st) return st;
        break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        if (auto st = ignore_integer(); !st) return st;
        break;
      case '"':
        ++index_;
        if (auto st = ignore_str(); !st) return st;
        break;
      case '[':
      case '{':
        if (enclosing) stack.push_back(static_cast<char>(*enclosing));
        enclosing.reset();
        ++index_;
        frame = *p;
        break;
      default:
        return fail(peek_error("expected value"));
    }
    bool accept_comma;
    uint8_t cur;
    if (frame) {
      // No comma may come straight after an opening bracket, but a closing one may, which makes []
      // and {} valid.
      accept_comma = false;
      cur = *frame;
    } else if (enclosing) {
      accept_comma = true;
      cur = *enclosing;
      enclosing.reset();
    } else if (!stack.empty()) {
      accept_comma = true;
      cur = static_cast<uint8_t>(stack.back());
      stack.pop_back();
    } else {
      return {};
    }
    // Runs once for each container that closes in a row, so ]} after a value is handled here
    // without going back to the outer loop.
    for (;;) {
      auto q = parse_whitespace();
      if (!q) return fail(peek_error(cur == '[' ? kEofList : kEofObject));
      if (*q == ',' && accept_comma) {
        ++index_;
        // After a comma a new value or key must follow: [1,] then fails with "expected value" and
        // {"a":1,} with "key must be a string".
        break;
      }
      bool closes = (*q == ']' && cur == '[') || (*q == '}' && cur == '{');
      if (!closes) {
        if (accept_comma) {
          return fail(peek_error(cur == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
        }
        break;
      }
      ++index_;
      // The outermost container is closed, so the skipped value is complete and the cursor stands
      // right after it.
      if (stack.empty()) return {};
      cur = static_cast<uint8_t>(stack.back());
      stack.pop_back();
      // The container just closed was itself an element of cur, so a comma may now follow.
      accept_comma = true;
    }
    // An object needs its key and colon passed here, so that the outer loop always starts at a
    // value.
    if (cur == '{') {
      auto q = parse_whitespace();
      if (!q) return fail(peek_error(kEofObject));
      if (*q != '"') return fail(peek_error("key must be a string"));
      ++index_;
      if (auto st = ignore_str(); !st) return st;
      q = parse_whitespace();
      if (!q) return fail(peek_error(kEofObject));
      if (*q != ':') return fail(peek_error("expected `:`"));
      ++index_;
    }
    enclosing = cur;
  }
}

// Reads the value that was found in order to name it in the message. A scalar is consumed, so the
// error is placed after it, and if it is malformed its own syntax error is returned instead.
// Arrays and objects are named by their opening bracket alone, which stays unread.
Error Reader::peek_invalid_type(std::string_view expected) {
  std::string found;
  switch (peek_or_null()) {
    case 'n':
      ++index_;
      if (auto st = parse_ident("ull"); !st) return st.error();
      found = "null";
      break;
    case 't':
      ++index_;
      if (auto st = parse_ident("rue"); !st) return st.error();
      found = msg::found_bool(true);
      break;
    case 'f':
      ++index_;
      if (auto st = parse_ident("alse"); !st) return st.error();
      found = msg::found_bool(false);
      break;
    case '-': {
      ++index_;
      auto n = parse_integer(false);
      if (!n) return n.error();
      found = n->describe();
      break;
    }
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      auto n = parse_integer(true);
      if (!n) return n.error();
      found = n->describe();
      break;
    }
    case '"': {
      ++index_;
      auto s = parse_str();
      if (!s) return s.error();
      found = msg::found_string(*s);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      return peek_error("expected value");
  }
  return fix_position(Error{msg::invalid_type(found, expected)});
}

Status Reader::end_seq() {
  auto p = parse_whitespace();
  if (!p) return fail(peek_error(kEofList));
  if (*p == ']') {
    ++index_;
    return {};
  }
  // A reader that stops before the end of the array leaves a comma here: [1,2,3] with two elements
  // read gives "trailing characters". The comma is consumed first, so the error points at what
  // follows it.
  if (*p == ',') {
    ++index_;
    auto q = parse_whitespace();
    if (q && *q == ']') return fail(peek_error("trailing comma"));
    return fail(peek_error("trailing characters"));
  }
  return fail(peek_error("trailing characters"));
}

Status Reader::end_map() {
  auto p = parse_whitespace();
  if (!p) return fail(peek_error(kEofObject));
  if (*p == '}') {
    ++index_;
    return {};
  }
  // Unlike end_seq, this reports the comma itself and does not look at what comes after it.
  if (*p == ',') return fail(peek_error("trailing comma"));
  return fail(peek_error("trailing characters"));
}

// Call this after the top-level value: nothing but white space may remain, so "1 2" fails at the
// 2.
Status Reader::end() {
  if (parse_whitespace()) return fail(peek_error("trailing characters"));
  return {};
}

}  // namespace kavrendil::json
