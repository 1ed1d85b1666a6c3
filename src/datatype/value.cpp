/*
 * Turns the text of typed literals into values that can be compared, keyed, measured and tested
 * for datatype membership. parse_literal picks a reader by Dt and files the result under a Space,
 * whose payload sits in num, dbl or text. The other value functions work from the space and
 * payload alone and do not return to the lexical form, so anything that must compare equal has to
 * be made canonical while parsing. Date-times become exact seconds from 1970-01-01, and
 * format_datetime_utc turns such seconds back into text.
 */
#include "datatype/internal/value.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "datatype/datatype.hpp"

namespace kavrendil::datatype::detail {

namespace {

constexpr std::string_view kXsd = "http://www.w3.org/2001/XMLSchema#";
constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kRdfs = "http://www.w3.org/2000/01/rdf-schema#";
constexpr std::string_view kOwl = "http://www.w3.org/2002/07/owl#";

struct DtName {
  std::string_view ns;
  std::string_view local;
  Dt dt;
};

// Matching is case-sensitive on the whole IRI. A datatype missing from this table becomes
// Dt::Unknown, and its literals then parse as unsupported. Two namespaces lead to Dt::Literal.
constexpr std::array kDtNames = {
    DtName{kRdfs, "Literal", Dt::Literal},
    DtName{kRdf, "Literal", Dt::Literal},
    DtName{kOwl, "real", Dt::Real},
    DtName{kOwl, "rational", Dt::Rational},
    DtName{kXsd, "decimal", Dt::Decimal},
    DtName{kXsd, "integer", Dt::Integer},
    DtName{kXsd, "nonNegativeInteger", Dt::NonNegativeInteger},
    DtName{kXsd, "nonPositiveInteger", Dt::NonPositiveInteger},
    DtName{kXsd, "positiveInteger", Dt::PositiveInteger},
    DtName{kXsd, "negativeInteger", Dt::NegativeInteger},
    DtName{kXsd, "long", Dt::Long},
    DtName{kXsd, "int", Dt::Int},
    DtName{kXsd, "short", Dt::Short},
    DtName{kXsd, "byte", Dt::Byte},
    DtName{kXsd, "unsignedLong", Dt::UnsignedLong},
    DtName{kXsd, "unsignedInt", Dt::UnsignedInt},
    DtName{kXsd, "unsignedShort", Dt::UnsignedShort},
    DtName{kXsd, "unsignedByte", Dt::UnsignedByte},
    DtName{kXsd, "double", Dt::Double},
    DtName{kXsd, "float", Dt::Float},
    DtName{kRdf, "PlainLiteral", Dt::PlainLiteral},
    DtName{kRdf, "langString", Dt::LangString},
    DtName{kXsd, "string", Dt::String},
    DtName{kXsd, "normalizedString", Dt::NormalizedString},
    DtName{kXsd, "token", Dt::Token},
    DtName{kXsd, "language", Dt::Language},
    DtName{kXsd, "Name", Dt::Name},
    DtName{kXsd, "NCName", Dt::NCName},
    DtName{kXsd, "NMTOKEN", Dt::NMTOKEN},
    DtName{kXsd, "boolean", Dt::Boolean},
    DtName{kXsd, "hexBinary", Dt::HexBinary},
    DtName{kXsd, "base64Binary", Dt::Base64Binary},
    DtName{kXsd, "anyURI", Dt::AnyUri},
    DtName{kXsd, "dateTime", Dt::DateTime},
    DtName{kXsd, "dateTimeStamp", Dt::DateTimeStamp},
    DtName{kRdf, "XMLLiteral", Dt::XmlLiteral},
    DtName{kXsd, "real", Dt::XsdReal},
};

// Plain range tests give the same answer in every locale and also accept negative char values,
// which the <cctype> functions do not allow.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Bytes outside A-Z pass through unchanged, so multi-byte UTF-8 sequences survive.
std::string lower_ascii(std::string_view s) {
  std::string r(s);
  for (auto& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

bool is_language_tag(std::string_view s) {
  // [a-zA-Z]{1,8}(-[a-zA-Z0-9]{1,8})*
  std::size_t i = 0, n = s.size();
  std::size_t start = 0;
  bool first = true;
  while (true) {
    start = i;
    while (i < n && (is_alpha(s[i]) || (!first && is_digit(s[i])))) ++i;
    std::size_t len = i - start;
    // The length test comes before the end test, so an empty piece is refused wherever it occurs:
    // "", "en-" and "en--us" all fail here.
    if (len < 1 || len > 8) return false;
    if (i == n) return true;
    if (s[i] != '-') return false;
    ++i;
    // Digits are allowed only from the second piece on, so "en-419" passes while "419" does not.
    first = false;
  }
}

bool has_any(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

bool is_normalized(std::string_view s) { return !has_any(s, "\t\n\r"); }
bool is_token(std::string_view s) {
  // Tabs and line breaks are ruled out first, which leaves only the space character to check at
  // the ends and for doubled runs. The empty string is a token.
  if (!is_normalized(s)) return false;
  if (!s.empty() && (s.front() == ' ' || s.back() == ' ')) return false;
  return s.find("  ") == std::string_view::npos;
}

bool ascii_only(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
bool name_start(char c, bool colon) { return is_alpha(c) || c == '_' || (colon && c == ':'); }
bool name_char(char c, bool colon) {
  return name_start(c, colon) || is_digit(c) || c == '-' || c == '.';
}
// ASCII judgement of the XML name productions; Unknown beyond ASCII.
Tri xml_name(std::string_view s, bool colon, bool start_rule) {
  // This test runs first, so a single byte beyond ASCII leaves the whole name undecided, even when
  // another character in it would be refused below.
  if (!ascii_only(s)) return Tri::Unknown;
  if (s.empty()) return Tri::No;
  // NMTOKEN switches the start rule off: "1a" is accepted there but is not a Name.
  if (start_rule && !name_start(s[0], colon)) return Tri::No;
  for (char c : s) {
    if (!name_char(c, colon)) return Tri::No;
  }
  return Tri::Yes;
}

int hex_val(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits of either case are accepted, and empty input decodes to an empty octet string rather than
// to a failure.
std::optional<std::string> decode_hex(std::string_view s) {
  if (s.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    int hi = hex_val(s[i]), lo = hex_val(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

int b64_val(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> decode_base64(std::string_view in) {
  std::string s;
  for (char c : in) {
    // White space is dropped before the length is checked, so line-wrapped input is accepted and
    // the multiple-of-four rule applies to the remaining characters.
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s.push_back(c);
  }
  if (s.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < s.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s[i + k];
      if (c == '=') {
        // Padding may stand only in the third or fourth place of the last group; "A===" fails
        // because k is 1.
        if (i + 4 != s.size() || k < 2) return std::nullopt;
        v[k] = 0;
        ++pad;
      } else {
        // Once padding has begun, nothing else may follow it within the group, which refuses
        // "AA=A".
        if (pad > 0) return std::nullopt;
        v[k] = b64_val(c);
        if (v[k] < 0) return std::nullopt;
      }
    }
    // The last character before padding carries no bits past the octets.
    if ((pad == 2 && (v[1] & 0xF) != 0) || (pad == 1 && (v[2] & 0x3) != 0)) return std::nullopt;
    // Four 6-bit values form 24 bits, or three octets. "TQ==" gives 19 and 16, so the top octet is
    // 19 * 4 + 1 = 77 (0x4D), and a pad of 2 drops the other two.
    std::uint32_t triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>((triple >> 16) & 0xFF));
    if (pad < 2) out.push_back(static_cast<char>((triple >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(triple & 0xFF));
  }
  return out;
}

// A text no reading takes for a real number: no numeric shape, an infinity,
// NaN or a zero denominator (a number merely too large to hold is not one).
bool names_no_real(std::string_view t) {
  auto term = [](std::string_view s) {
    s = trim_ascii(s);
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    return s;
  };
  auto slash = t.find('/');
  if (slash == std::string_view::npos) {
    // The infinities and NaN are listed separately because they are legal doubles and yet no real
    // number.
    return t == "INF" || t == "+INF" || t == "-INF" || t == "NaN" || !parse_double_lexical(t);
  }
  std::string_view p = term(t.substr(0, slash)), q = term(t.substr(slash + 1));
  auto digits = [](std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); };
  // Each side may carry one sign and surrounding spaces, but otherwise only digits: "1.5/2" names
  // no real in this form, while "-1/2" does.
  if (!digits(p) || !digits(q)) return true;
  return q.find_first_not_of('0') == std::string_view::npos;
}

std::string to_hex(std::string_view octets) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string r;
  // The loop variable must be unsigned: with a signed char, c >> 4 would be negative for octets
  // from 0x80 up and index outside the table.
  for (unsigned char c : octets) {
    r.push_back(kHex[c >> 4]);
    r.push_back(kHex[c & 15]);
  }
  return r;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count towards the previous year, which puts the leap day at the end of
  // the shifted year and keeps it out of the month formula.
  y -= m <= 2;
  // Division truncates towards zero, so negative years are moved down first to get a floor: year
  // -1 gives era -1 and year-of-era 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months run from March = 0 to February = 11. Adding -3 to the unsigned month relies on
  // wrap-around, which yields m - 3 for m > 2.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the shifted year is 1969, so era is 4, yoe 369, doy 306 and doe 135080; 584388
  // + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be within 1 to 12, because it indexes the table directly.
unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly len digits with no sign or space, and writes out only on success, so callers must
// not use it after false.
bool read_fixed(std::string_view s, std::size_t pos, std::size_t len, unsigned& out) {
  if (pos + len > s.size()) return false;
  unsigned v = 0;
  for (std::size_t i = pos; i < pos + len; ++i) {
    if (!is_digit(s[i])) return false;
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
  }
  out = v;
  return true;
}

// Every NaN maps to one bit pattern, so NaN is identical to itself. Working on bits also keeps +0
// and -0 apart, although they compare as equal in order.
std::uint64_t double_bits(double d) {
  if (std::isnan(d)) return 0x7ff8000000000000ull;
  return std::bit_cast<std::uint64_t>(d);
}

std::uint32_t float_bits(double d) {
  // Narrowing loses nothing for values from parse_literal, which widened them from float.
  float f = static_cast<float>(d);
  if (std::isnan(f)) return 0x7fc00000u;
  return std::bit_cast<std::uint32_t>(f);
}

}  // namespace

std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    // Counts every byte that is not a UTF-8 continuation byte, so the two bytes of "é" count once.
    // The encoding itself is not validated.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

Dt dt_of_iri(std::string_view iri) {
  for (const auto& d : kDtNames) {
    // The size test makes the prefix and suffix meet exactly, so together the three tests equal a
    // comparison with ns + local without building that string.
    if (iri.size() == d.ns.size() + d.local.size() && iri.starts_with(d.ns) && iri.ends_with(d.local)) return d.dt;
  }
  return Dt::Unknown;
}

// These three tests are ranges over the enum, so they depend on the order in which Dt declares its
// members. A new datatype placed inside a range joins that family.
bool dt_is_integer_family(Dt dt) { return dt >= Dt::Integer && dt <= Dt::UnsignedByte; }
bool dt_is_real_family(Dt dt) { return dt >= Dt::Real && dt <= Dt::UnsignedByte; }
bool dt_is_string_family(Dt dt) { return dt >= Dt::String && dt <= Dt::NMTOKEN; }

// No value means no lower bound, as for xsd:integer, but it is also the answer for non-integer
// datatypes; callers have to establish the family first.
std::optional<Exact> dt_integer_min(Dt dt) {
  switch (dt) {
    case Dt::NonNegativeInteger: case Dt::UnsignedLong: case Dt::UnsignedInt: case Dt::UnsignedShort:
    case Dt::UnsignedByte: return exact_from_i128(0);
    case Dt::PositiveInteger: return exact_from_i128(1);
    case Dt::Long: return exact_from_i128(INT64_MIN);
    case Dt::Int: return exact_from_i128(INT32_MIN);
    case Dt::Short: return exact_from_i128(-32768);
    case Dt::Byte: return exact_from_i128(-128);
    default: return std::nullopt;
  }
}

// Mirrors dt_integer_min: a missing value means the datatype is open upwards, as
// xsd:nonNegativeInteger is.
std::optional<Exact> dt_integer_max(Dt dt) {
  switch (dt) {
    case Dt::NonPositiveInteger: return exact_from_i128(0);
    case Dt::NegativeInteger: return exact_from_i128(-1);
    case Dt::Long: return exact_from_i128(INT64_MAX);
    case Dt::Int: return exact_from_i128(INT32_MAX);
    case Dt::Short: return exact_from_i128(32767);
    case Dt::Byte: return exact_from_i128(127);
    case Dt::UnsignedLong: return exact_from_i128(static_cast<i128>(UINT64_MAX));
    case Dt::UnsignedInt: return exact_from_i128(UINT32_MAX);
    case Dt::UnsignedShort: return exact_from_i128(65535);
    case Dt::UnsignedByte: return exact_from_i128(255);
    default: return std::nullopt;
  }
}

std::optional<Value> parse_datetime(std::string_view s, bool require_zone) {
  // -?YYYY+-MM-DDThh:mm:ss(.s+)?(Z|[+-]hh:mm)?
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && s[i] == '-') {
    neg = true;
    ++i;
  }
  std::size_t ys = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  std::size_t ylen = i - ys;
  // Years longer than four digits may not start with 0, so "2024" and "0000" pass but "02024" does
  // not. The cap of 12 digits keeps the year and the day count derived from it within int64.
  if (ylen < 4 || ylen > 12 || (ylen > 4 && s[ys] == '0')) return std::nullopt;
  std::int64_t year = 0;
  for (std::size_t k = ys; k < i; ++k) year = year * 10 + (s[k] - '0');
  if (neg) year = -year;
  unsigned mo, d, h, mi, sec;
  if (i >= s.size() || s[i] != '-' || !read_fixed(s, i + 1, 2, mo)) return std::nullopt;
  // Each step of 3 covers the separator and the two digits that read_fixed has just checked.
  i += 3;
  if (i >= s.size() || s[i] != '-' || !read_fixed(s, i + 1, 2, d)) return std::nullopt;
  i += 3;
  if (i >= s.size() || s[i] != 'T' || !read_fixed(s, i + 1, 2, h)) return std::nullopt;
  i += 3;
  if (i >= s.size() || s[i] != ':' || !read_fixed(s, i + 1, 2, mi)) return std::nullopt;
  i += 3;
  if (i >= s.size() || s[i] != ':' || !read_fixed(s, i + 1, 2, sec)) return std::nullopt;
  i += 3;
  std::string frac;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t fs = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    // A decimal point needs at least one digit after it.
    if (i == fs) return std::nullopt;
    frac = std::string(s.substr(fs, i - fs));
  }
  // The month is tested before the day, because days_in_month may only be called with a valid
  // month.
  if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(year, mo)) return std::nullopt;
  // A seconds value of 60 is refused, so leap seconds cannot be written.
  if (mi > 59 || sec > 59) return std::nullopt;
  bool frac_zero = std::all_of(frac.begin(), frac.end(), [](char c) { return c == '0'; });
  // Hour 24 is allowed only as exact midnight. Since 24 * 3600 is a full day, 2024-12-31T24:00:00
  // gets the same seconds as 2025-01-01T00:00:00.
  if (h > 24 || (h == 24 && (mi != 0 || sec != 0 || !frac_zero))) return std::nullopt;
  bool zoned = false;
  int tz_minutes = 0;
  if (i < s.size()) {
    if (s[i] == 'Z' && i + 1 == s.size()) {
      zoned = true;
    } else if ((s[i] == '+' || s[i] == '-') && i + 6 == s.size() && s[i + 3] == ':') {
      unsigned th, tm;
      if (!read_fixed(s, i + 1, 2, th) || !read_fixed(s, i + 4, 2, tm)) return std::nullopt;
      // Offsets stop at 14:00 in either direction, the same span that compare_values assumes for a
      // time without a zone.
      if (tm > 59 || th > 14 || (th == 14 && tm != 0)) return std::nullopt;
      tz_minutes = static_cast<int>(th * 60 + tm) * (s[i] == '-' ? -1 : 1);
      zoned = true;
    } else {
      // Trailing text that is no complete zone fails the parse, so nothing after the seconds is
      // silently ignored.
      return std::nullopt;
    }
  }
  if (require_zone && !zoned) return std::nullopt;
  // Subtracting the offset turns local time into UTC: 1970-01-01T01:00:00+01:00 is 3600 - 3600 =
  // 0. Without a zone the offset stays 0 and num holds the local reading, which only the zoned
  // flag tells apart from a UTC time.
  i128 whole = static_cast<i128>(days_from_civil(year, mo, d)) * 86400 + h * 3600 + mi * 60 + sec -
               static_cast<i128>(tz_minutes) * 60;
  Exact secs = exact_from_i128(whole);
  if (!frac.empty()) {
    // The fraction is added as an exact decimal instead of a double, so long fractions are not
    // rounded.
    auto f = parse_decimal_lexical("0." + frac);
    if (f) secs = exact_add(secs, *f);
  }
  Value v;
  v.space = Space::DateTime;
  v.num = std::move(secs);
  v.zoned = zoned;
  return v;
}

// Gives an empty string when the whole seconds cannot be obtained as an i128. The result is
// written as UTC, so whether the source value had a zone is not visible in it.
std::string format_datetime_utc(const Exact& seconds) {
  auto fl = exact_floor(seconds);
  auto whole = fl ? exact_to_i128(*fl) : std::nullopt;
  if (!whole) return {};
  i128 w = *whole;
  // Rounds days down for negative times too, so that rem stays within 0 to 86399: w = -1 gives day
  // -1 and rem 86399, which is 1969-12-31T23:59:59.
  i128 days = w >= 0 ? w / 86400 : -((-w + 86399) / 86400);
  i128 rem = w - days * 86400;
  // civil_from_days
  std::int64_t z = static_cast<std::int64_t>(days) + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula of days_from_civil, again counting from March = 0; January and
  // February are given back to the following year below.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  // The sign is written apart from the padded digits, because a width of 4 would include it and
  // turn year -5 into "-005" instead of "-0005".
  std::string out = y < 0 ? fmt::format("-{:04}", -y) : fmt::format("{:04}", y);
  out += fmt::format("-{:02}-{:02}T{:02}:{:02}:{:02}", m, d, static_cast<int>(rem / 3600),
                     static_cast<int>(rem % 3600 / 60), static_cast<int>(rem % 60));
  // Taking the floor first leaves a fraction from 0 up to but excluding 1, so it is added after
  // the seconds even for times before 1970.
  Exact frac = exact_sub(seconds, *fl);
  if (frac.sign != 0) {
    // frac = num / 10^k
    std::string dn = frac.den.to_string();
    std::string nn = frac.num.to_string();
    if (dn.size() > 1 && dn[0] == '1') {
      std::size_t k = dn.size() - 1;
      // Pads the numerator to k digits: 5 over 1000 has k = 3 and becomes ".005". The min keeps
      // the unsigned subtraction from wrapping.
      out += '.' + std::string(k - std::min(k, nn.size()), '0') + nn;
    }
  }
  out += 'Z';
  return out;
}

ParsedLiteral parse_literal(Dt dt, std::string_view lexical, std::string_view unknown_key) {
  ParsedLiteral r;
  Value& v = r.value;
  v.lexical = std::string(lexical);
  // These helpers return a copy of r, so a case must store its payload in v before calling them.
  auto ok = [&](Space s) {
    v.space = s;
    r.status = ParseStatus::Ok;
    return r;
  };
  // Only the status is set here, which means the value of an ill-typed literal carries nothing but
  // its lexical form and must not be used for comparison.
  auto ill = [&] {
    r.status = ParseStatus::IllTyped;
    return r;
  };
  auto unsupported = [&] {
    v.space = Space::Opaque;
    // The text joins the caller's key and the raw form, so two opaque values are identical only
    // when these joined texts match.
    v.text = fmt::format("{}|{}", unknown_key, lexical);
    r.status = ParseStatus::Unsupported;
    return r;
  };
  // The trimmed view serves numbers, booleans, binary data and date-times; the string-like cases
  // read lexical itself, because there white space belongs to the value.
  std::string_view t = trim_ascii(lexical);
  switch (dt) {
    case Dt::Unknown:
    case Dt::XsdReal:
    case Dt::Literal:
      return unsupported();
    case Dt::Real:
      // owl:real has no lexical forms of its own: its values are spelled
      // by the datatypes below it.
      return ill();
    case Dt::Rational: {
      // Read numbers leniently beyond the "p/q" form.
      auto e = parse_any_exact(t);
      // A failed read has two meanings: text that names no real number is ill-typed, while a
      // number that could not be held is merely unsupported.
      if (!e) return names_no_real(t) ? ill() : unsupported();
      v.num = std::move(*e);
      return ok(Space::Real);
    }
    case Dt::Decimal: {
      auto e = parse_decimal_lexical(t);
      if (!e) return ill();
      v.num = std::move(*e);
      return ok(Space::Real);
    }
    case Dt::Double:
    case Dt::Float: {
      if (dt == Dt::Double) {
        auto d = parse_double_lexical(t);
        if (!d) return ill();
        v.dbl = *d;
        return ok(Space::Double);
      }
      auto f = parse_float_lexical(t);
      if (!f) return ill();
      // Widening to double is exact, and the separate space still keeps a float from being
      // identical to a double of the same magnitude.
      v.dbl = static_cast<double>(*f);
      return ok(Space::Float);
    }
    case Dt::PlainLiteral: {
      // The last '@' separates the tag, so the text may contain others: "a@b@en" is the text "a@b"
      // with the tag "en".
      auto at = lexical.rfind('@');
      if (at == std::string_view::npos) return ill();
      std::string_view tag = lexical.substr(at + 1);
      // An empty tag gives a plain string without its '@', so "abc@" is the same value as the
      // xsd:string "abc".
      if (tag.empty()) {
        v.text = std::string(lexical.substr(0, at));
        return ok(Space::String);
      }
      if (!is_language_tag(tag)) return ill();
      // The tag is lower-cased so that "en-US" and "en-us" yield one value. The '@' stays in the
      // text, and value_length relies on finding it there.
      v.text = std::string(lexical.substr(0, at + 1)) + lower_ascii(tag);
      return ok(Space::LangString);
    }
    case Dt::LangString: {
      auto at = lexical.rfind('@');
      // A missing tag is reported as unsupported here, unlike rdf:PlainLiteral, and the shape of a
      // present tag is not checked.
      if (at == std::string_view::npos || at + 1 == lexical.size()) return unsupported();
      v.text = std::string(lexical.substr(0, at + 1)) + lower_ascii(lexical.substr(at + 1));
      return ok(Space::LangString);
    }
    case Dt::String:
      v.text = std::string(lexical);
      return ok(Space::String);
    case Dt::NormalizedString:
    case Dt::Token:
    case Dt::Language:
    case Dt::Name:
    case Dt::NCName:
    case Dt::NMTOKEN: {
      v.text = std::string(lexical);
      // The space has to be set before value_in_dt is called, since that function answers No for a
      // subtype of string in another space.
      v.space = Space::String;
      // White space in these forms may stem from a schema processor's
      // normalisation: a form outside the subtype is not called ill-typed.
      if (value_in_dt(v, dt) != Tri::Yes) return unsupported();
      return ok(Space::String);
    }
    case Dt::Boolean:
      // Both spellings collapse to one word, so "1" and "true" have the same key.
      if (t == "true" || t == "1") {
        v.text = "true";
      } else if (t == "false" || t == "0") {
        v.text = "false";
      } else {
        return ill();
      }
      return ok(Space::Boolean);
    case Dt::HexBinary: {
      auto o = decode_hex(t);
      if (!o) return ill();
      // Writing the octets back in upper case makes "0f" and "0F" the same value.
      v.text = "h:" + to_hex(*o);
      return ok(Space::Binary);
    }
    case Dt::Base64Binary: {
      auto o = decode_base64(t);
      if (!o) return ill();
      // One value space with xsd:hexBinary: the same octets are the same value.
      v.text = "h:" + to_hex(*o);
      return ok(Space::Binary);
    }
    case Dt::AnyUri:
      v.text = std::string(lexical);
      return ok(Space::AnyUri);
    case Dt::DateTime:
    case Dt::DateTimeStamp: {
      auto p = parse_datetime(t, dt == Dt::DateTimeStamp);
      if (!p) return ill();
      v.num = std::move(p->num);
      v.zoned = p->zoned;
      return ok(Space::DateTime);
    }
    case Dt::XmlLiteral:
      v.text = canonical_literal(lexical);
      return ok(Space::Xml);
    // Only the integer datatypes leave the switch this way; a new Dt without a case of its own
    // would be read as an integer too.
    default:
      break;
  }
  // Integer family.
  auto e = parse_integer_lexical(t);
  if (!e) return ill();
  auto lo = dt_integer_min(dt);
  auto hi = dt_integer_max(dt);
  // Out of range means ill-typed, not unsupported: "256" as xsd:unsignedByte exceeds 255. A
  // missing bound is skipped.
  if ((lo && compare(*e, *lo) < 0) || (hi && compare(*e, *hi) > 0)) return ill();
  v.num = std::move(*e);
  // Integers share the Real space with decimals and rationals, so the datatype a number was
  // written with is not part of its value.
  return ok(Space::Real);
}

// This is identity, not order: NaN is identical to itself, while +0 and -0 differ. compare_values
// takes the opposite view on both.
bool values_identical(const Value& a, const Value& b) {
  if (a.space != b.space) return false;
  switch (a.space) {
    case Space::Real:
      return a.num == b.num;
    case Space::Double:
      return double_bits(a.dbl) == double_bits(b.dbl);
    case Space::Float:
      return float_bits(a.dbl) == float_bits(b.dbl);
    case Space::DateTime:
      // A time with a zone is never identical to one without, even when num agrees.
      return a.zoned == b.zoned && a.num == b.num;
    default:
      return a.text == b.text;
  }
}

// The prefix names the space, so the string "true" (s:true) and the boolean true (b:true) cannot
// collide. Keys must separate values exactly as values_identical does, so a change to one needs
// the same change in the other.
std::string value_key(const Value& v) {
  switch (v.space) {
    case Space::Real: return "r:" + v.num.key();
    case Space::Double: return fmt::format("d:{}", double_bits(v.dbl));
    case Space::Float: return fmt::format("f:{}", float_bits(v.dbl));
    case Space::String: return "s:" + v.text;
    case Space::LangString: return "l:" + v.text;
    case Space::Boolean: return "b:" + v.text;
    case Space::Binary: return "x:" + v.text;
    case Space::AnyUri: return "u:" + v.text;
    case Space::DateTime: return (v.zoned ? "t:z:" : "t:l:") + v.num.key();
    case Space::Xml: return "m:" + v.text;
    case Space::Opaque: return "o:" + v.text;
  }
  return "o:" + v.text;
}

Tri value_in_dt(const Value& v, Dt dt) {
  // Dt::Literal holds every value, opaque ones included, so it has to be answered before the
  // Unknown cases.
  if (dt == Dt::Literal) return Tri::Yes;
  if (dt == Dt::Unknown || dt == Dt::XsdReal || v.space == Space::Opaque) return Tri::Unknown;
  auto yes = [](bool b) { return b ? Tri::Yes : Tri::No; };
  if (dt_is_real_family(dt)) {
    if (v.space != Space::Real) return Tri::No;
    // Exact holds a ratio of two integers, so whatever is in the Real space is rational as well.
    if (dt == Dt::Real || dt == Dt::Rational) return Tri::Yes;
    if (dt == Dt::Decimal) {
      std::string d = v.num.den.to_string();
      // A decimal is recognised by a denominator written as 1 followed by zeros, or just 1 for an
      // integer; 1/3 fails on "3". The test depends on Exact keeping finite decimals over a power
      // of ten.
      return yes(d[0] == '1' && std::all_of(d.begin() + 1, d.end(), [](char c) { return c == '0'; }));
    }
    if (!v.num.is_integer()) return Tri::No;
    auto lo = dt_integer_min(dt);
    auto hi = dt_integer_max(dt);
    // An absent bound counts as met, so xsd:integer accepts every value that passed the integer
    // test.
    return yes(!(lo && compare(v.num, *lo) < 0) && !(hi && compare(v.num, *hi) > 0));
  }
  switch (dt) {
    case Dt::Double: return yes(v.space == Space::Double);
    case Dt::Float: return yes(v.space == Space::Float);
    case Dt::PlainLiteral: return yes(v.space == Space::String || v.space == Space::LangString);
    case Dt::LangString: return yes(v.space == Space::LangString);
    case Dt::String: return yes(v.space == Space::String);
    case Dt::NormalizedString: return v.space != Space::String ? Tri::No : yes(is_normalized(v.text));
    case Dt::Token: return v.space != Space::String ? Tri::No : yes(is_token(v.text));
    case Dt::Language: return v.space != Space::String ? Tri::No : yes(is_language_tag(v.text));
    // The two flags allow a colon and enforce the start rule: "a:b" is a Name but not an NCName.
    // Unknown can come back for text beyond ASCII.
    case Dt::Name: return v.space != Space::String ? Tri::No : xml_name(v.text, true, true);
    case Dt::NCName: return v.space != Space::String ? Tri::No : xml_name(v.text, false, true);
    case Dt::NMTOKEN: return v.space != Space::String ? Tri::No : xml_name(v.text, true, false);
    case Dt::Boolean: return yes(v.space == Space::Boolean);
    case Dt::HexBinary:
    case Dt::Base64Binary: return yes(v.space == Space::Binary);
    case Dt::AnyUri: return yes(v.space == Space::AnyUri);
    case Dt::DateTime: return yes(v.space == Space::DateTime);
    case Dt::DateTimeStamp: return yes(v.space == Space::DateTime && v.zoned);
    case Dt::XmlLiteral: return yes(v.space == Space::Xml);
    default: return Tri::Unknown;
  }
}

Cmp compare_values(const Value& a, const Value& b) {
  Cmp c;
  // Values from different spaces have no order, so a float and a double are not comparable; the
  // untouched c stands for that outcome throughout.
  if (a.space != b.space) return c;
  switch (a.space) {
    case Space::Real:
      return {true, compare(a.num, b.num)};
    case Space::Double:
    case Space::Float:
      if (std::isnan(a.dbl) || std::isnan(b.dbl)) return c;
      // Numeric comparison makes +0 and -0 equal, with order 0.
      return {true, a.dbl < b.dbl ? -1 : (a.dbl > b.dbl ? 1 : 0)};
    case Space::DateTime: {
      if (a.zoned == b.zoned) return {true, compare(a.num, b.num)};
      // One side without zone stands for every zone from -14:00 to +14:00:
      // the order is determinate only when it holds under all of them.
      const Exact fourteen = exact_from_i128(14 * 3600);
      const Value& local = a.zoned ? b : a;
      const Value& zoned = a.zoned ? a : b;
      // Local noon on 2 January spans 1 January 22:00 to 3 January 02:00 in UTC. A zoned 3 January
      // 03:00Z is therefore later, while 2 January 12:00Z falls inside the span and leaves the
      // order open.
      Exact earliest = exact_sub(local.num, fourteen);
      Exact latest = exact_add(local.num, fourteen);
      int order = 0;
      if (compare(latest, zoned.num) < 0) order = -1;       // local < zoned
      else if (compare(earliest, zoned.num) > 0) order = 1;  // local > zoned
      else return c;
      // The order was worked out as local against zoned, so it is reversed when a is the zoned
      // side.
      return {true, a.zoned ? -order : order};
    }
    default:
      return c;
  }
}

// Lengths are code points for text and octets for binary data; spaces without a notion of length
// give no value.
std::optional<std::uint64_t> value_length(const Value& v) {
  switch (v.space) {
    case Space::String:
    case Space::AnyUri:
      return utf8_length(v.text);
    case Space::LangString: {
      auto at = v.text.rfind('@');
      // The language tag is not counted: "chat@fr" has length 4.
      return utf8_length(std::string_view(v.text).substr(0, at));
    }
    case Space::Binary:
      // Skips the two characters of the "h:" prefix and counts two hex digits per octet, so
      // "h:0FB7" gives (6 - 2) / 2 = 2. Changing the prefix in parse_literal would break this.
      return (v.text.size() - 2) / 2;
    default:
      return std::nullopt;
  }
}

}  // namespace kavrendil::datatype::detail
