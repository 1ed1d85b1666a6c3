#pragma once
// The datatype map: datatype codes for the supported IRIs, their value
// spaces and the parsed value of a literal.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "datatype/internal/number.hpp"

namespace kavrendil::datatype::detail {

// Supported datatypes. Unknown marks an IRI outside the map.
enum class Dt : std::uint8_t {
  Unknown = 0,
  Literal,  // rdfs:Literal (and rdf:Literal): every data value
  // numbers on the real line
  Real, Rational, Decimal, Integer, NonNegativeInteger, NonPositiveInteger, PositiveInteger,
  NegativeInteger, Long, Int, Short, Byte, UnsignedLong, UnsignedInt, UnsignedShort, UnsignedByte,
  Double, Float,
  // strings
  PlainLiteral, LangString, String, NormalizedString, Token, Language, Name, NCName, NMTOKEN,
  Boolean, HexBinary, Base64Binary, AnyUri, DateTime, DateTimeStamp, XmlLiteral,
  XsdReal,  // the XML Schema namespace's "real": not a datatype of the map
};

Dt dt_of_iri(std::string_view iri);
bool dt_is_integer_family(Dt dt);
bool dt_is_real_family(Dt dt);  // owl:real and everything below it
bool dt_is_string_family(Dt dt);  // xsd:string and its subtypes
// Bounds of an integer datatype (none: unbounded on that side).
std::optional<Exact> dt_integer_min(Dt dt);
std::optional<Exact> dt_integer_max(Dt dt);

// Primitive value spaces; values of different spaces are never equal.
enum class Space : std::uint8_t {
  Real, Double, Float, String, LangString, Boolean, Binary, AnyUri, DateTime, Xml, Opaque,
};

struct Value {
  Space space = Space::Opaque;
  Exact num;            // Real; DateTime: seconds (UTC when zoned, local otherwise)
  double dbl = 0;       // Double, Float (float stored widened)
  std::string text;     // String, LangString ("text@lowercased-tag"), Binary (hex of octets), AnyUri, Xml, Opaque
  bool zoned = false;   // DateTime with a time zone
  // Lexical form as written (pattern facets apply to it for non-string spaces).
  std::string lexical;
  bool operator==(const Value&) const = delete;
};

enum class ParseStatus : std::uint8_t { Ok, IllTyped, Unsupported };

struct ParsedLiteral {
  ParseStatus status = ParseStatus::Unsupported;
  Value value;
};

// Value of a literal of datatype `dt` with the given lexical form. Opaque
// values of unknown datatypes are keyed by `unknown_key` (the datatype id).
ParsedLiteral parse_literal(Dt dt, std::string_view lexical, std::string_view unknown_key);

// Identity of values in the datatype map (OWL 2 compares data values by identity).
bool values_identical(const Value& a, const Value& b);
// Canonical key: equal exactly when identical.
std::string value_key(const Value& v);
// Is the value in the value space of datatype dt? Unknown for dt Unknown.
enum class Tri : std::uint8_t { No = 0, Yes = 1, Unknown = 2 };
Tri value_in_dt(const Value& v, Dt dt);
// XSD order within Real, Double, Float and DateTime (not comparable otherwise).
struct Cmp {
  bool comparable = false;
  int order = 0;
};
Cmp compare_values(const Value& a, const Value& b);
// Length in the units of the length facets (characters, octets).
std::optional<std::uint64_t> value_length(const Value& v);

// dateTime lexical -> seconds value (zoned flag); none when malformed.
std::optional<Value> parse_datetime(std::string_view text, bool require_zone);
std::string format_datetime_utc(const Exact& seconds);

std::size_t utf8_length(std::string_view s);

}  // namespace kavrendil::datatype::detail
