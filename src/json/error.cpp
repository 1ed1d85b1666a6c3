/*
 * Builds the text of reading errors: the sentence templates, the descriptions of a found value,
 * and the position suffix. A found_ function first renders the value, and its result is then
 * passed to invalid_type or invalid_value together with the wanted type. Strings are decoded as
 * UTF-8 and escaped where a character would be invisible or ambiguous, and floats are written out
 * without an exponent. The functions share no state, so they can be called in any order.
 */
#include "json/error.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kavrendil::json {

std::string Error::display() const {
  if (!positioned()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace msg {

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}
std::string duplicate_field(std::string_view name) {
  return "duplicate field `" + std::string(name) + "`";
}
std::string unknown_field(std::string_view key, std::string_view expected_list) {
  return "unknown field `" + std::string(key) + "`, expected " + std::string(expected_list);
}
std::string unknown_variant(std::string_view name, std::string_view expected_list) {
  return "unknown variant `" + std::string(name) + "`, expected " + std::string(expected_list);
}
std::string invalid_length(uint64_t found, std::string_view expected) {
  return "invalid length " + std::to_string(found) + ", expected " + std::string(expected);
}
std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string name_list(const std::string_view* names, size_t count) {
  std::string out;
  // An empty list gives empty text, so a message built from it ends right after "expected ".
  if (count == 0) return out;
  auto quoted = [&](std::string_view n) {
    out.push_back('`');
    out.append(n);
    out.push_back('`');
  };
  if (count == 1) {
    quoted(names[0]);
  } else if (count == 2) {
    quoted(names[0]);
    out.append(" or ");
    quoted(names[1]);
  } else {
    out.append("one of ");
    for (size_t i = 0; i < count; ++i) {
      if (i) out.append(", ");
      quoted(names[i]);
    }
  }
  return out;
}

namespace {

void append_hex(std::string& out, uint32_t cp) {
  // The longest result, eight hex digits with the braces and the terminator, takes 13 bytes and
  // fits.
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
  out += buf;
}

// Decode one UTF-8 sequence at `i`; returns the code point and advances, or
// returns 0xFFFFFFFF for a malformed byte (which is then shown escaped).
uint32_t decode_utf8(std::string_view s, size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The lead byte gives the length; 0 marks a continuation byte (0x80 to 0xBF), which cannot start
  // a sequence.
  int len = (b0 >= 0xF0) ? 4 : (b0 >= 0xE0) ? 3 : (b0 >= 0xC0) ? 2 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFFFFFFu;
  }
  // The mask drops the length bits, leaving 5, 4 or 3 payload bits for 2, 3 or 4 bytes. For C3 A9
  // that is 3, then (3 << 6) | 0x29 = 0xE9.
  uint32_t cp = b0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Moving on by one byte and not by len lets the bytes after the bad one be decoded afresh.
      ++i;
      return 0xFFFFFFFFu;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

// Characters that a debug rendering shows as an escape: controls, a few
// invisible format characters and the line/paragraph separators.
bool shown_escaped(uint32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return true;
  if (cp >= 0x80 && cp <= 0x9F) return true;
  if (cp == 0xAD) return true;
  if (cp >= 0x200B && cp <= 0x200F) return true;
  if (cp >= 0x2028 && cp <= 0x202E) return true;
  if (cp >= 0x2060 && cp <= 0x2064) return true;
  if (cp == 0xFEFF) return true;
  if (cp >= 0xD800 && cp <= 0xDFFF) return true;
  if (cp >= 0xE000 && cp <= 0xF8FF) return true;
  if (cp >= 0xFFF0 && cp <= 0xFFFB) return true;
  if (cp == 0xFFFE || cp == 0xFFFF) return true;
  if (cp >= 0xF0000) return true;
  if (cp >= 0x300 && cp <= 0x36F) return true;  // combining marks at the start of an escape
  return false;
}

}  // namespace

std::string found_string(std::string_view text) {
  std::string out = "string \"";
  size_t i = 0;
  while (i < text.size()) {
    // decode_utf8 moves i, so the start is kept to copy the original bytes, or to show the single
    // bad one.
    size_t start = i;
    uint32_t cp = decode_utf8(text, i);
    if (cp == 0xFFFFFFFFu) {
      append_hex(out, static_cast<unsigned char>(text[start]));
      continue;
    }
    switch (cp) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        // Tab, newline, carriage return and NUL have short forms above, so they never get here
        // even though shown_escaped covers them.
        if (shown_escaped(cp)) {
          append_hex(out, cp);
        } else {
          out.append(text.substr(start, i - start));
        }
    }
  }
  out += "\"";
  return out;
}

std::string found_unsigned(uint64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string found_signed(int64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string found_bool(bool v) { return std::string("boolean `") + (v ? "true" : "false") + "`"; }

std::string plain_decimal(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string out;
  // signbit also sees the sign of negative zero, which a comparison with 0 would miss, so -0.0
  // gives "-0".
  if (std::signbit(v)) {
    out += '-';
    v = -v;
  }
  if (v == 0) return out + "0";
  // The shortest scientific form of a double has at most 17 digits plus point and exponent, so 64
  // bytes are enough and the result code needs no check.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits += c;
  }
  int exp = std::stoi(std::string(sci.substr(epos + 1)));
  // value = 0.d1d2... * 10^(exp+1)
  int point = exp + 1;
  // The variable point is the number of digits before the decimal point. 0.00125 has digits 125
  // and point -2, giving "0." + "00" + "125".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    // Zeros fill the places up to the point: 1e21 has one digit and point 22, so 21 zeros follow.
    out.append(point - digits.size(), '0');
  } else {
    // The point falls inside the digits: 1234.5 has digits 12345 and point 4, so they split into
    // 1234 and 5.
    out += digits.substr(0, point);
    out += '.';
    out += digits.substr(point);
  }
  return out;
}

std::string found_float(double v) {
  std::string text = plain_decimal(v);
  // The added ".0" tells a whole float from an integer in messages, 3 becoming `3.0`; NaN and
  // infinities stay bare.
  if (std::isfinite(v) && text.find('.') == std::string::npos) text += ".0";
  return "floating point `" + text + "`";
}

}  // namespace msg
}  // namespace kavrendil::json
