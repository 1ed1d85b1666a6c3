#pragma once
// Exact numbers of any size: natural numbers in base 10^9 limbs and signed
// fractions over them. Decimals keep a power-of-ten denominator, so values of
// xsd:decimal and its subtypes compare and count exactly without rounding.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrendil::datatype::detail {

using u128 = unsigned __int128;
using i128 = __int128;

struct BigNat {
  std::vector<std::uint32_t> limbs;  // little-endian base 1e9, no high zero limbs

  static BigNat from_u128(u128 v);
  // ASCII digits only (leading zeros allowed); caller validates.
  static BigNat from_digits(std::string_view digits);
  static BigNat pow10(std::uint32_t k);
  bool is_zero() const { return limbs.empty(); }
  std::string to_string() const;
  std::optional<u128> to_u128() const;
  bool operator==(const BigNat&) const = default;
};

int compare(const BigNat& a, const BigNat& b);
BigNat mul(const BigNat& a, const BigNat& b);
BigNat add(const BigNat& a, const BigNat& b);
// a - b for a >= b.
BigNat sub(const BigNat& a, const BigNat& b);

// sign * num / den with den > 0; canonical (lowest terms, power-of-ten
// denominators stripped of trailing zeros) so that equal values are equal records.
struct Exact {
  int sign = 0;  // -1, 0, 1 (0 exactly when num is zero)
  BigNat num;
  BigNat den = BigNat::from_u128(1);

  bool is_integer() const { return den == BigNat::from_u128(1); }
  std::string key() const;  // canonical text: "-12/100" style, "5" for integers
  bool operator==(const Exact&) const = default;
};

int compare(const Exact& a, const Exact& b);
Exact exact_from_i128(i128 v);
Exact exact_sub(const Exact& a, const Exact& b);
Exact exact_add(const Exact& a, const Exact& b);
// Greatest integer <= x and least integer >= x (none when not computable).
std::optional<Exact> exact_floor(const Exact& x);
std::optional<Exact> exact_ceil(const Exact& x);
// x as a signed 128-bit integer when integral and in range.
std::optional<i128> exact_to_i128(const Exact& x);

// XSD integer lexical ("[+-]?[0-9]+"), any size.
std::optional<Exact> parse_integer_lexical(std::string_view text);
// XSD decimal lexical ("[+-]?(d+(.d*)?|.d+)"), any size.
std::optional<Exact> parse_decimal_lexical(std::string_view text);
// Decimal with an optional exponent ("1.5e3"); exponents beyond +-4000 give none.
std::optional<Exact> parse_scientific_lexical(std::string_view text);
// owl:rational lexical "p/q" (q > 0), terms within 128 bits.
std::optional<Exact> parse_rational_lexical(std::string_view text);
// Any numeric reading: rational, scientific decimal; white space around is ignored.
std::optional<Exact> parse_any_exact(std::string_view text);

// XSD float/double lexical (with INF, -INF, +INF, NaN); none when malformed.
std::optional<double> parse_double_lexical(std::string_view text);
std::optional<float> parse_float_lexical(std::string_view text);

std::string_view trim_ascii(std::string_view s);
// Unsigned decimal (one leading "+" allowed, white space around ignored)
// of at most `max_digits` digits; none otherwise.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::size_t max_digits = 19);

}  // namespace kavrendil::datatype::detail
