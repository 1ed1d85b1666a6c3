// Literals: the lexical checks of the XSD types the engine knows itself,
// value comparison for functional properties, grouping of literals by the
// value they denote (keys and hasValue), and the datatype range checks; a
// LiteralOracle answers first where one is plugged in.
#include "rules/state.hpp"

namespace kavrendil::rules {

namespace {


// XSD datatypes whose lexical space the engine checks.
enum class Xsd : std::uint8_t { Other, String, Integer, Decimal, Double, Boolean };

// An empty datatype counts as String, and that includes language-tagged plain literals, so the
// callers look at the language tag themselves. Other means no judgement: each caller gives up on
// it rather than report a clash.
Xsd xsd_family(std::string_view datatype) {
  if (datatype.empty()) return Xsd::String;
  if (!datatype.starts_with(kXsd)) return Xsd::Other;
  std::string_view local = datatype.substr(kXsd.size());
  if (local == "string") return Xsd::String;
  // The whole integer line shares one family, so the bounds of the narrower types are not looked
  // at here: "300" typed as byte passes as digits. Only an oracle can judge such facets.
  if (local == "integer" || local == "int" || local == "long" || local == "short" || local == "byte" ||
      local == "nonNegativeInteger" || local == "positiveInteger" || local == "nonPositiveInteger" ||
      local == "negativeInteger" || local == "unsignedInt" || local == "unsignedLong" ||
      local == "unsignedShort" || local == "unsignedByte") {
    return Xsd::Integer;
  }
  if (local == "decimal") return Xsd::Decimal;
  if (local == "double" || local == "float") return Xsd::Double;
  if (local == "boolean") return Xsd::Boolean;
  return Xsd::Other;
}

}  // namespace

// Strips the four XML white space characters from both ends. The result is a view into the
// caller's text, so it must not outlive that text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Empty text is refused, which is what makes a lone sign or an exponent with nothing after the "e"
// ill-formed in well_formed.
bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

namespace {

bool well_formed(Xsd family, std::string_view lexical) {
  std::string_view s = trim(lexical);
  switch (family) {
    case Xsd::Integer:
      if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
      return digits(s);
    case Xsd::Decimal: {
      if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
      const auto dot = s.find('.');
      // Either side of the dot may be empty but not both: "5." and ".5" pass, "." fails. A second
      // dot lands in b and fails there, as "1.2.3" leaves "2.3".
      if (dot == std::string_view::npos) return digits(s);
      std::string_view a = s.substr(0, dot), b = s.substr(dot + 1);
      return (a.empty() || digits(a)) && (b.empty() || digits(b)) && !(a.empty() && b.empty());
    }
    case Xsd::Double: {
      // The special values hold no digits, so they are matched, case-sensitively, before the
      // numeric reading.
      if (s == "INF" || s == "-INF" || s == "+INF" || s == "NaN") return true;
      if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
      std::string_view mantissa = s, exponent;
      // "1.5e-3" splits into mantissa "1.5" and exponent "-3", whose sign is dropped before the
      // digits test. The mantissa then follows the decimal rules.
      if (auto e = s.find_first_of("eE"); e != std::string_view::npos) {
        mantissa = s.substr(0, e);
        exponent = s.substr(e + 1);
        if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) exponent.remove_prefix(1);
        if (!digits(exponent)) return false;
      }
      return well_formed(Xsd::Decimal, mantissa);
    }
    case Xsd::Boolean:
      return s == "true" || s == "false" || s == "1" || s == "0";
    // Any text is a valid string, and a family the engine does not know is never called
    // ill-formed.
    default:
      return true;
  }
}

// Whether a literal of family `lit` can be a value of a datatype of family
// `range` (only pairs both known are ever judged).
bool family_fits(Xsd lit, Xsd range) {
  if (lit == range) return true;
  if (lit == Xsd::Integer && range == Xsd::Decimal) return true;
  return false;
}

}  // namespace

// Literal values known to differ: disjoint value spaces, or equal spaces
// with different canonical values.
bool Engine::State::surely_different(Id a, Id b) const {
  const Term& x = terms[a];
  const Term& y = terms[b];
  if (oracle) {
    const Verdict v = oracle->equal(x, y);
    if (v != Verdict::Unknown) return v == Verdict::No;
  }
  if (!x.language.empty() || !y.language.empty()) return false;
  const Xsd fx = xsd_family(x.datatype), fy = xsd_family(y.datatype);
  if (fx == Xsd::Other || fy == Xsd::Other) return false;
  auto numeric = [](Xsd f) { return f == Xsd::Integer || f == Xsd::Decimal || f == Xsd::Double; };
  if (numeric(fx) && numeric(fy) && fx != fy) return false;  // cross-type numeric equality is subtle
  // What is left here is a pair of unlike families that are not both numeric, such as a string and
  // a boolean, whose value spaces share nothing.
  if (fx != fy) return true;
  if (!well_formed(fx, x.value) || !well_formed(fy, y.value)) return false;
  switch (fx) {
    // Strings are compared untrimmed, since white space is part of their value.
    case Xsd::String: return x.value != y.value;
    case Xsd::Boolean: {
      auto truth = [](std::string_view v) { v = trim(v); return v == "true" || v == "1"; };
      return truth(x.value) != truth(y.value);
    }
    case Xsd::Integer: return canonical_integer(x.value) != canonical_integer(y.value);
    // Decimals and doubles have no canonical form here, so "1.0" and "1.00" are left undecided.
    default: return false;
  }
}

// Brings equal integers to one text without converting to a machine number, so length cannot
// overflow: " +007 " gives "7" and "-00" gives "0". Expects text that well_formed accepts as an
// integer.
std::string Engine::State::canonical_integer(std::string_view v) {
  v = trim(v);
  bool negative = false;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  while (v.size() > 1 && v.front() == '0') v.remove_prefix(1);
  if (v == "0") negative = false;
  return (negative ? "-" : "") + std::string(v);
}

// Serial only: gives the literals interned since the last call their value.
void Engine::State::index_literal_values() {
  if (!oracle) return;
  // value_of_term runs parallel to terms, so its size is the first id not yet handled. Terms
  // without a key still get kNoValue to keep the two aligned.
  for (Id id = static_cast<Id>(value_of_term.size()); id < terms.size(); ++id) {
    std::optional<std::string> key = lit(id) ? oracle->value_key(terms[id]) : std::nullopt;
    if (!key) {
      value_of_term.push_back(kNoValue);
      continue;
    }
    // The next free index of value_terms is offered as the group number. It is taken only for a
    // new key, and the group must then be appended at once so that the number is valid.
    auto [it, fresh] = value_by_key.try_emplace(std::move(*key), static_cast<std::uint32_t>(value_terms.size()));
    if (fresh) value_terms.emplace_back();
    value_terms[it->second].push_back(id);
    value_of_term.push_back(it->second);
  }
}

void Engine::State::datatype_check(Id s, Id p, Id o) {
  const Term& t = terms[o];
  if (oracle) {
    const Verdict v = oracle->ill_typed(t);
    if (v == Verdict::Yes) {
      report("RDFS.DATATYPE", "ill-formed literal " + show(o) + " used in triple " + show(s) + " " + show(p) + " " +
                                  show(o));
    }
    // A definite answer in either direction ends the check, so a literal is not reported twice and
    // the oracle's acceptance overrules the engine's own lexical test.
    if (v != Verdict::Unknown) return;
  }
  const Xsd family = xsd_family(t.datatype);
  if (!t.language.empty() || family == Xsd::Other) return;
  if (!well_formed(family, t.value)) {
    report("RDFS.DATATYPE", "ill-formed literal " + show(o) + " used in triple " + show(s) + " " + show(p) +
                                " " + show(o));
  }
}

void Engine::State::datatype_range_check(Id s, Id p, Id o, Id range) {
  (void)s;
  // Only an IRI can name a datatype.
  if (lit(range) || blank(range)) return;
  const Term& r = terms[range];
  const Term& t = terms[o];
  if (oracle) {
    const Verdict v = oracle->member(t, r.value);
    if (v == Verdict::No) {
      report("RDFS.DATATYPE_RANGE", "range clash: object " + show(o) + " is not in datatype " + show(range) +
                                        " for predicate " + show(p));
    }
    if (v != Verdict::Unknown) return;
  }
  if (!r.value.starts_with(kXsd) || !t.language.empty()) return;
  const Xsd rf = xsd_family(r.value);
  const Xsd lf = xsd_family(t.datatype);
  if (rf == Xsd::Other || lf == Xsd::Other) return;
  if (!t.datatype.empty() && t.datatype == r.value) return;
  // An integer literal passes under a decimal range, while a boolean one is reported. Families are
  // compared, not values.
  if (family_fits(lf, rf)) return;
  report("RDFS.DATATYPE_RANGE", "range clash: object " + show(o) + " is not in datatype " + show(range) +
                                    " for predicate " + show(p));
}

}  // namespace kavrendil::rules
