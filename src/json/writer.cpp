/*
 * Produces JSON text by appending to a string, working out separators from a little state.
 * has_member_ tells whether a comma is due and its size gives the indent, while after_key_ marks
 * that the next value completes a member. Begin and end calls must pair up, and each key must be
 * followed by exactly one value.
 */
#include "json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kavrendil::json {

namespace {
constexpr char kHex[] = "0123456789abcdef";

struct EscapeTable {
  bool needs[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) needs[c] = true;
    needs['"'] = needs['\\'] = true;
  }
};
constexpr EscapeTable kEscape;
}  // namespace

void write_escaped(std::string& out, std::string_view s) {
  out += '"';
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // A plain char may be negative for bytes from 0x80 up and would index before the table.
    auto c = static_cast<unsigned char>(s[i]);
    if (!kEscape.needs[c]) continue;
    const char* esc = nullptr;
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case '\b': esc = "\\b"; break;
      case '\t': esc = "\\t"; break;
      case '\n': esc = "\\n"; break;
      case '\f': esc = "\\f"; break;
      case '\r': esc = "\\r"; break;
      default:
        if (c >= 0x20) continue;
    }
    // Flushes the plain run before the escape. For a, line feed, b, i is 1, so a is copied, the
    // escape follows and start becomes 2.
    out.append(s.substr(start, i - start));
    if (esc) {
      out += esc;
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
    start = i + 1;
  }
  out.append(s.substr(start));
  out += '"';
}

// Takes the shortest scientific digits and lays them out again. 12.5 arrives as 1.25e+01, giving
// digits 125, kk 2 and the text 12.5. v must be finite, since inf and nan have no exponent to
// parse.
std::string format_double(double v) {
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits += c;
  }
  int exp = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  int length = static_cast<int>(digits.size());
  int kk = exp + 1;  // position of the decimal point
  // 1e15 has one digit and kk 16, so 15 zeros and .0 follow; 1e16 has kk 17 and takes the exponent
  // form.
  if (length <= kk && kk <= 16) {
    out += digits;
    out.append(kk - length, '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out += digits.substr(0, kk);
    out += '.';
    out += digits.substr(kk);
  } else if (-5 < kk && kk <= 0) {
    // 0.00001 has kk -4 and gets four zeros here; 0.000001 has kk -5 and becomes 1e-6.
    out += "0.";
    out.append(-kk, '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

Writer::Writer(Style style, unsigned indent, size_t reserve) : style_(style), indent_(indent) {
  out_.reserve(reserve);
}

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(has_member_.size() * indent_, ' ');
}

void Writer::before_value() {
  // key has already written the comma and line break for this value.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_member_.empty()) return;
  if (has_member_.back()) out_ += ',';
  has_member_.back() = true;
  if (style_ == Style::Pretty) newline_indent();
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  has_member_.push_back(false);
}

void Writer::end_object() {
  bool had = has_member_.back();
  // Popped before the line break so that the closing brace is indented at the parent's level.
  has_member_.pop_back();
  if (had && style_ == Style::Pretty) newline_indent();
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  has_member_.push_back(false);
}

void Writer::end_array() {
  bool had = has_member_.back();
  has_member_.pop_back();
  if (had && style_ == Style::Pretty) newline_indent();
  out_ += ']';
}

void Writer::key(std::string_view k) {
  if (has_member_.back()) out_ += ',';
  has_member_.back() = true;
  if (style_ == Style::Pretty) newline_indent();
  write_escaped(out_, k);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::string(std::string_view s) {
  before_value();
  write_escaped(out_, s);
}

void Writer::u64(uint64_t v) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::i64(int64_t v) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::f64(double v) {
  if (!std::isfinite(v)) {
    // null calls before_value itself, so calling it here as well would write the separator twice.
    null();
    return;
  }
  before_value();
  out_ += format_double(v);
}

void Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void Writer::null() {
  before_value();
  out_ += "null";
}

}  // namespace kavrendil::json
