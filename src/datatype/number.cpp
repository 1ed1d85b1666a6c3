/*
 * Does exact arithmetic on natural numbers of any length and on signed fractions built from them,
 * and reads numeric texts into those forms. The exact readers check the text, then hand digits or
 * terms to make_decimal or make_fraction, which bring the value into canonical form; comparison,
 * sums and rounding work on the resulting records. The natural-number routines rely on a number
 * having no zero limb at the high end, with zero as an empty list, so results that could break
 * this go through trim. Float and double texts take a separate path: a grammar check, then the C
 * library's conversion.
 */
#include "datatype/internal/number.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace kavrendil::datatype::detail {

namespace {

// Nine decimal digits per limb turn text conversion into cutting and joining. The base also leaves
// headroom: two limbs and a carry fit in 32 bits, and a product of two limbs plus a stored limb
// and a carry stays near 10^18, within 64 bits.
constexpr std::uint32_t kBase = 1000000000u;

// compare looks at the limb count first and is_zero tests for an empty list, so a leftover high
// zero would make equal numbers differ.
void trim(BigNat& a) {
  while (!a.limbs.empty() && a.limbs.back() == 0) a.limbs.pop_back();
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

u128 gcd_u128(u128 a, u128 b) {
  while (b != 0) {
    u128 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// Puts a fraction with a small denominator into canonical form.
Exact make_fraction(bool negative, u128 num, u128 den) {
  // den must not be zero: with a nonzero num, the loop that divides out twos would never end.
  // parse_rational_lexical refuses a zero denominator for this reason.
  Exact e;
  if (num == 0) return e;
  u128 g = gcd_u128(num, den);
  num /= g;
  den /= g;
  // A denominator of the form 2^a 5^b becomes a power of ten, so decimals
  // and the fractions equal to them share one record.
  u128 d = den;
  int twos = 0, fives = 0;
  while (d % 2 == 0) { d /= 2; ++twos; }
  while (d % 5 == 0) { d /= 5; ++fives; }
  e.sign = negative ? -1 : 1;
  if (d == 1) {
    // The scale is the larger exponent, and num is multiplied by the factors the denominator
    // lacks. For 3/4, twos is 2 and fives 0, so num becomes 3 * 5 * 5 = 75 over 100, the same
    // record make_decimal builds for 0.75.
    int k = std::max(twos, fives);
    BigNat n = BigNat::from_u128(num);
    for (int i = twos; i < k; ++i) n = mul(n, BigNat::from_u128(2));
    for (int i = fives; i < k; ++i) n = mul(n, BigNat::from_u128(5));
    e.num = std::move(n);
    e.den = BigNat::pow10(static_cast<std::uint32_t>(k));
    return e;
  }
  e.num = BigNat::from_u128(num);
  e.den = BigNat::from_u128(den);
  return e;
}

// num / 10^k in canonical form (trailing zeros of the fraction removed).
Exact make_decimal(bool negative, std::string digits, std::uint32_t k) {
  // k counts the digits after the point: 1.50 arrives as 150 with k = 2 and leaves as 15/10. Zeros
  // are cut only while k > 0, since those of 100 with k = 0 belong to the integer. Every zero,
  // -0.00 too, becomes the default record.
  Exact e;
  // Strip fraction zeros first: cheap on text.
  while (k > 0 && !digits.empty() && digits.back() == '0') {
    digits.pop_back();
    --k;
  }
  BigNat n = BigNat::from_digits(digits);
  if (n.is_zero()) return e;
  e.sign = negative ? -1 : 1;
  e.num = std::move(n);
  e.den = BigNat::pow10(k);
  return e;
}

bool is_power_of_ten(const BigNat& d, std::uint32_t& k) {
  std::string s = d.to_string();
  if (s.empty() || s[0] != '1') return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] != '0') return false;
  }
  k = static_cast<std::uint32_t>(s.size() - 1);
  return true;
}

}  // namespace

std::string_view trim_ascii(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::size_t max_digits) {
  std::string_view t = trim_ascii(text);
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  // Nineteen digits are the ceiling whatever the caller asks for: 10^19 - 1 fits in 64 bits, but
  // not every 20-digit number does. Leading zeros count towards the limit.
  if (!all_digits(t) || t.size() > std::min<std::size_t>(max_digits, 19)) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

BigNat BigNat::from_u128(u128 v) {
  BigNat r;
  while (v != 0) {
    r.limbs.push_back(static_cast<std::uint32_t>(v % kBase));
    v /= kBase;
  }
  return r;
}

BigNat BigNat::from_digits(std::string_view digits) {
  BigNat r;
  std::size_t end = digits.size();
  while (end > 0) {
    // Groups of nine are cut from the right: 1234567890123 gives the limbs 567890123 and 1234.
    // Leading zeros in the text can leave zero limbs on top, which trim removes.
    std::size_t start = end >= 9 ? end - 9 : 0;
    std::uint32_t limb = 0;
    for (std::size_t i = start; i < end; ++i) limb = limb * 10 + static_cast<std::uint32_t>(digits[i] - '0');
    r.limbs.push_back(limb);
    end = start;
  }
  trim(r);
  return r;
}

BigNat BigNat::pow10(std::uint32_t k) {
  BigNat r;
  r.limbs.assign(k / 9, 0);
  std::uint32_t top = 1;
  for (std::uint32_t i = 0; i < k % 9; ++i) top *= 10;
  r.limbs.push_back(top);
  return r;
}

std::string BigNat::to_string() const {
  if (limbs.empty()) return "0";
  std::string s = fmt::format("{}", limbs.back());
  // Lower limbs need their leading zeros: limbs 5 and 1 mean 1000000005 and would print as 15
  // without the padding.
  for (std::size_t i = limbs.size() - 1; i-- > 0;) s += fmt::format("{:09}", limbs[i]);
  return s;
}

std::optional<u128> BigNat::to_u128() const {
  u128 v = 0;
  const u128 max = ~static_cast<u128>(0);
  for (std::size_t i = limbs.size(); i-- > 0;) {
    // Tested before multiplying, since unsigned overflow would wrap without a sign of it.
    if (v > (max - limbs[i]) / kBase) return std::nullopt;
    v = v * kBase + limbs[i];
  }
  return v;
}

int compare(const BigNat& a, const BigNat& b) {
  // More limbs mean a larger number only because neither side has high zero limbs. With equal
  // counts, the highest differing limb decides.
  if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
  for (std::size_t i = a.limbs.size(); i-- > 0;) {
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
  }
  return 0;
}

BigNat mul(const BigNat& a, const BigNat& b) {
  if (a.is_zero() || b.is_zero()) return {};
  // Long multiplication, one row per limb of a. Each row leaves its slots below kBase, so the
  // later cast to 32 bits loses nothing.
  std::vector<std::uint64_t> acc(a.limbs.size() + b.limbs.size() + 1, 0);
  for (std::size_t i = 0; i < a.limbs.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.limbs.size(); ++j) {
      std::uint64_t cur = acc[i + j] + static_cast<std::uint64_t>(a.limbs[i]) * b.limbs[j] + carry;
      acc[i + j] = cur % kBase;
      carry = cur / kBase;
    }
    std::size_t k = i + b.limbs.size();
    while (carry != 0) {
      std::uint64_t cur = acc[k] + carry;
      acc[k] = cur % kBase;
      carry = cur / kBase;
      ++k;
    }
  }
  BigNat r;
  r.limbs.reserve(acc.size());
  for (auto v : acc) r.limbs.push_back(static_cast<std::uint32_t>(v));
  trim(r);
  return r;
}

BigNat add(const BigNat& a, const BigNat& b) {
  BigNat r;
  std::size_t n = std::max(a.limbs.size(), b.limbs.size());
  std::uint32_t carry = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t cur = carry;
    if (i < a.limbs.size()) cur += a.limbs[i];
    if (i < b.limbs.size()) cur += b.limbs[i];
    r.limbs.push_back(static_cast<std::uint32_t>(cur % kBase));
    carry = static_cast<std::uint32_t>(cur / kBase);
  }
  if (carry) r.limbs.push_back(carry);
  trim(r);
  return r;
}

BigNat sub(const BigNat& a, const BigNat& b) {
  BigNat r;
  std::int64_t borrow = 0;
  // A borrow left after the last limb of a would be lost, so the caller must ensure a >= b. For
  // 10^9 - 1 the limbs 0 and 1 become 999999999 and 0, and trim drops the latter.
  for (std::size_t i = 0; i < a.limbs.size(); ++i) {
    std::int64_t cur = static_cast<std::int64_t>(a.limbs[i]) - borrow - (i < b.limbs.size() ? b.limbs[i] : 0);
    borrow = 0;
    if (cur < 0) {
      cur += kBase;
      borrow = 1;
    }
    r.limbs.push_back(static_cast<std::uint32_t>(cur));
  }
  trim(r);
  return r;
}

std::string Exact::key() const {
  std::string s = sign < 0 ? "-" : "";
  s += num.to_string();
  if (!is_integer()) {
    s += '/';
    s += den.to_string();
  }
  return s;
}

namespace {

// k when d is 10^k.
std::optional<std::uint32_t> pow10_exponent(const BigNat& d) {
  if (d.limbs.empty()) return std::nullopt;
  for (std::size_t i = 0; i + 1 < d.limbs.size(); ++i) {
    if (d.limbs[i] != 0) return std::nullopt;
  }
  std::uint32_t top = d.limbs.back(), k = 0;
  // Ends only because the top limb is never zero. Each limb below it adds nine to the exponent:
  // limbs 0 and 1000 give 9 + 3 = 12.
  while (top % 10 == 0) {
    top /= 10;
    ++k;
  }
  if (top != 1) return std::nullopt;
  return static_cast<std::uint32_t>(9 * (d.limbs.size() - 1)) + k;
}

// a * 10^k in linear time (whole limbs are shifted in).
BigNat shift10(const BigNat& a, std::uint32_t k) {
  // Zero returns early, because putting zero limbs under an empty list would make a zero that
  // is_zero no longer recognises.
  if (a.is_zero()) return a;
  BigNat r;
  r.limbs.assign(k / 9, 0);
  r.limbs.insert(r.limbs.end(), a.limbs.begin(), a.limbs.end());
  std::uint32_t small = 1;
  for (std::uint32_t i = 0; i < k % 9; ++i) small *= 10;
  return small == 1 ? r : mul(r, BigNat::from_u128(small));
}

}  // namespace

int compare(const Exact& a, const Exact& b) {
  if (a.sign != b.sign) return a.sign < b.sign ? -1 : 1;
  if (a.sign == 0) return 0;
  int c = 0;
  if (a.den == b.den) {
    c = compare(a.num, b.num);
  } else if (auto ka = pow10_exponent(a.den), kb = pow10_exponent(b.den); ka && kb) {
    // Two decimals: align the scales by shifting, never by a long product.
    c = *ka < *kb ? compare(shift10(a.num, *kb - *ka), b.num) : compare(a.num, shift10(b.num, *ka - *kb));
  } else {
    // With positive denominators, cross products keep the order: 1/3 against 0.3 compares 1 * 10
    // with 3 * 3 and finds 1/3 larger.
    c = compare(mul(a.num, b.den), mul(b.num, a.den));
  }
  return a.sign > 0 ? c : -c;
}

Exact exact_from_i128(i128 v) {
  Exact e;
  if (v == 0) return e;
  e.sign = v < 0 ? -1 : 1;
  // Negated as an unsigned value, because 2^127, the magnitude of the lowest i128, has no positive
  // signed counterpart.
  u128 mag = v < 0 ? static_cast<u128>(0) - static_cast<u128>(v) : static_cast<u128>(v);
  e.num = BigNat::from_u128(mag);
  return e;
}

namespace {

// Signed sum of two integers given as (sign, magnitude).
Exact signed_add_integers(int sa, const BigNat& a, int sb, const BigNat& b) {
  Exact r;
  if (sa == 0) {
    r.sign = sb;
    r.num = b;
    return r;
  }
  if (sb == 0) {
    r.sign = sa;
    r.num = a;
    return r;
  }
  if (sa == sb) {
    r.sign = sa;
    r.num = add(a, b);
    return r;
  }
  // With opposite signs the smaller magnitude is taken from the larger, as sub requires, and the
  // larger one gives the sign. Equal magnitudes cancel to the default zero.
  int c = compare(a, b);
  if (c == 0) return r;
  r.sign = c > 0 ? sa : sb;
  r.num = c > 0 ? sub(a, b) : sub(b, a);
  return r;
}

}  // namespace

Exact exact_add(const Exact& a, const Exact& b) {
  // Only integer sums are needed (interval sizes, date arithmetic); keep
  // fractions exact by cross multiplication when they occur.
  if (a.is_integer() && b.is_integer()) return signed_add_integers(a.sign, a.num, b.sign, b.num);
  // 0.5 + 0.25 is 5/10 + 25/100, so 500 + 250 over 1000, which make_fraction reduces to 75/100.
  BigNat an = mul(a.num, b.den), bn = mul(b.num, a.den);
  Exact r = signed_add_integers(a.sign, an, b.sign, bn);
  if (r.sign == 0) return r;
  r.den = mul(a.den, b.den);
  // Re-canonicalise when the terms are small enough; otherwise keep as is
  // (comparisons cross-multiply and stay exact).
  auto n = r.num.to_u128();
  auto d = r.den.to_u128();
  if (n && d) return make_fraction(r.sign < 0, *n, *d);
  return r;
}

Exact exact_sub(const Exact& a, const Exact& b) {
  Exact nb = b;
  nb.sign = -nb.sign;
  return exact_add(a, nb);
}

std::optional<Exact> exact_floor(const Exact& x) {
  if (x.is_integer()) return x;
  BigNat q;
  std::uint32_t k = 0;
  if (is_power_of_ten(x.den, k)) {
    std::string s = x.num.to_string();
    // Dropping the last k digits divides by 10^k. With k digits or fewer nothing is left, so 5/100
    // has the integer part 0.
    std::string int_part = s.size() > k ? s.substr(0, s.size() - k) : "0";
    q = BigNat::from_digits(int_part);
  } else {
    auto n = x.num.to_u128();
    auto d = x.den.to_u128();
    if (!n || !d || *d == 0) return std::nullopt;
    q = BigNat::from_u128(*n / *d);
  }
  // q = trunc(|x|); floor differs from truncation for negative non-integers.
  Exact r;
  if (x.sign > 0) {
    r.sign = q.is_zero() ? 0 : 1;
    r.num = std::move(q);
  } else {
    // A negative non-integer lies below its truncation, so one is added to the magnitude: -1.5
    // truncates to -1 and has the floor -2.
    r.sign = -1;
    r.num = add(q, BigNat::from_u128(1));
  }
  return r;
}

std::optional<Exact> exact_ceil(const Exact& x) {
  if (x.is_integer()) return x;
  // Uses ceil(x) = -floor(-x): for 1.5 the floor of -1.5 is -2, so the answer is 2. For -0.5 the
  // floor of 0.5 is zero, whose sign stays 0 when negated.
  Exact neg = x;
  neg.sign = -neg.sign;
  auto f = exact_floor(neg);
  if (!f) return std::nullopt;
  f->sign = -f->sign;
  return f;
}

std::optional<i128> exact_to_i128(const Exact& x) {
  if (!x.is_integer()) return std::nullopt;
  auto m = x.num.to_u128();
  if (!m) return std::nullopt;
  // The signed range is lopsided: a magnitude of exactly 2^127 is allowed for a negative number
  // only.
  const u128 limit = static_cast<u128>(1) << 127;
  if (x.sign >= 0) {
    if (*m >= limit) return std::nullopt;
    return static_cast<i128>(*m);
  }
  if (*m > limit) return std::nullopt;
  return static_cast<i128>(static_cast<u128>(0) - *m);
}

std::optional<Exact> parse_integer_lexical(std::string_view text) {
  bool neg = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    neg = text[0] == '-';
    text.remove_prefix(1);
  }
  if (!all_digits(text)) return std::nullopt;
  return make_decimal(neg, std::string(text), 0);
}

std::optional<Exact> parse_decimal_lexical(std::string_view text) {
  bool neg = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    neg = text[0] == '-';
    text.remove_prefix(1);
  }
  auto dot = text.find('.');
  std::string_view ip = dot == std::string_view::npos ? text : text.substr(0, dot);
  std::string_view fp = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  // Either side of the point may be missing, as in 5. and .5, but not both, which rules out a lone
  // point, a bare sign and empty text.
  if (ip.empty() && fp.empty()) return std::nullopt;
  if (!ip.empty() && !all_digits(ip)) return std::nullopt;
  if (!fp.empty() && !all_digits(fp)) return std::nullopt;
  std::string digits(ip);
  digits += fp;
  return make_decimal(neg, std::move(digits), static_cast<std::uint32_t>(fp.size()));
}

std::optional<Exact> parse_scientific_lexical(std::string_view text) {
  auto e = text.find_first_of("eE");
  if (e == std::string_view::npos) return parse_decimal_lexical(text);
  auto mant = parse_decimal_lexical(text.substr(0, e));
  if (!mant) return std::nullopt;
  std::string_view ex = text.substr(e + 1);
  bool neg = false;
  if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) {
    neg = ex[0] == '-';
    ex.remove_prefix(1);
  }
  // Six digits keep strtol in range, and the limit of 4000 below bounds how far a short text can
  // make the number grow.
  if (!all_digits(ex) || ex.size() > 6) return std::nullopt;
  long exp = std::strtol(std::string(ex).c_str(), nullptr, 10);
  if (exp > 4000) return std::nullopt;
  if (mant->sign == 0) return mant;
  // mant = num / 10^k; shift the power of ten.
  std::uint32_t k = 0;
  (void)is_power_of_ten(mant->den, k);
  std::string digits = mant->num.to_string();
  // 1.5e3 has digits 15 and k = 1, so shift is 1 - 3 = -2 and two zeros are appended, giving 1500.
  // For 1.5e-3 shift is 1 + 3 = 4, giving 15/10^4.
  long shift = neg ? static_cast<long>(k) + exp : static_cast<long>(k) - exp;
  if (shift < 0) {
    digits.append(static_cast<std::size_t>(-shift), '0');
    shift = 0;
  }
  return make_decimal(mant->sign < 0, std::move(digits), static_cast<std::uint32_t>(shift));
}

std::optional<Exact> parse_rational_lexical(std::string_view text) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view p = text.substr(0, slash), q = text.substr(slash + 1);
  bool neg = false;
  if (!p.empty() && (p[0] == '+' || p[0] == '-')) {
    neg = p[0] == '-';
    p.remove_prefix(1);
  }
  if (!all_digits(p) || !all_digits(q)) return std::nullopt;
  BigNat pn = BigNat::from_digits(p), qn = BigNat::from_digits(q);
  if (qn.is_zero()) return std::nullopt;
  auto pu = pn.to_u128();
  auto qu = qn.to_u128();
  if (!pu || !qu) return std::nullopt;
  return make_fraction(neg, *pu, *qu);
}

std::optional<Exact> parse_any_exact(std::string_view text) {
  text = trim_ascii(text);
  if (text.find('/') != std::string_view::npos) {
    // Also "p / q" with spaces around the terms.
    auto slash = text.find('/');
    std::string joined(trim_ascii(text.substr(0, slash)));
    joined += '/';
    joined += trim_ascii(text.substr(slash + 1));
    if (!joined.empty() && joined[0] == '+') joined.erase(0, 1);
    // A negative denominator moves its sign to the numerator.
    auto s2 = joined.find('/');
    // parse_rational_lexical takes no sign after the slash, so 3/-4 becomes -3/4 and -3/-4 becomes
    // 3/4.
    if (s2 + 1 < joined.size() && joined[s2 + 1] == '-') {
      joined.erase(s2 + 1, 1);
      if (!joined.empty() && joined[0] == '-') joined.erase(0, 1);
      else joined = std::string("-") + joined;
    }
    return parse_rational_lexical(joined);
  }
  return parse_scientific_lexical(text);
}

namespace {

// XSD float/double lexical grammar: decimal with optional exponent, or the
// special values. Returns the text to hand to strtod, or none.
bool float_lexical_ok(std::string_view t) {
  // strtod and strtof accept more than XSD does, such as hexadecimal numbers, so texts must pass
  // this grammar first.
  if (t == "INF" || t == "+INF" || t == "-INF" || t == "NaN") return true;
  std::string_view s = t;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  auto e = s.find_first_of("eE");
  std::string_view mant = e == std::string_view::npos ? s : s.substr(0, e);
  auto dot = mant.find('.');
  std::string_view ip = dot == std::string_view::npos ? mant : mant.substr(0, dot);
  std::string_view fp = dot == std::string_view::npos ? std::string_view{} : mant.substr(dot + 1);
  if (ip.empty() && fp.empty()) return false;
  if (!ip.empty() && !all_digits(ip)) return false;
  if (!fp.empty() && !all_digits(fp)) return false;
  if (e != std::string_view::npos) {
    std::string_view ex = s.substr(e + 1);
    if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.remove_prefix(1);
    if (!all_digits(ex)) return false;
  }
  return true;
}

}  // namespace

std::optional<double> parse_double_lexical(std::string_view text) {
  text = trim_ascii(text);
  if (!float_lexical_ok(text)) return std::nullopt;
  if (text == "INF" || text == "+INF") return HUGE_VAL;
  if (text == "-INF") return -HUGE_VAL;
  if (text == "NaN") return std::nan("");
  // strtod needs a terminating zero byte, which a view does not promise, hence the copy. A number
  // too large for double comes back as infinity.
  std::string s(text);
  return std::strtod(s.c_str(), nullptr);
}

std::optional<float> parse_float_lexical(std::string_view text) {
  text = trim_ascii(text);
  if (!float_lexical_ok(text)) return std::nullopt;
  if (text == "INF" || text == "+INF") return HUGE_VALF;
  if (text == "-INF") return -HUGE_VALF;
  if (text == "NaN") return std::nanf("");
  std::string s(text);
  // Converted straight to float, since going through double would round twice and could give a
  // neighbouring value.
  return std::strtof(s.c_str(), nullptr);
}

}  // namespace kavrendil::datatype::detail
