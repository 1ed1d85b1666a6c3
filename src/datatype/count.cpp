// Value counts and witnesses. A range is over-approximated by a union of
// pieces, each a subset of one value space described by bounds, lengths,
// patterns and an optional finite enumeration; a count is the size of that
// over-approximation, so it never falls below the true number of values.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "core/entity.hpp"
#include "datatype/datatype.hpp"
#include "datatype/internal/context.hpp"
#include "datatype/internal/pattern.hpp"

namespace kavrendil::datatype {

using core::DataExpr;
using core::DeId;
using core::EntityId;
using detail::Dt;
using detail::Exact;
using detail::ParsedLiteral;
using detail::ParseStatus;
using detail::Space;
using detail::Tri;
using detail::Value;

namespace {

// Bounds the work when unions are intersected: two unions of 20 pieces in the same space would
// give 400. Past the limit the result becomes top_approx(), which is wider but still an upper
// bound.
constexpr std::size_t kMaxPieces = 256;
// Counts saturate here, so a finite count of this size or more is reported the same way as an
// infinite one.
constexpr std::uint64_t kCap = kUnboundedCount;

// top_approx() and complements are built from this list. A Space missing from it would drop its
// values from them, and counts could then fall below the true number.
constexpr Space kAllSpaces[] = {Space::Real, Space::Double, Space::Float, Space::String, Space::LangString,
                                Space::Boolean, Space::Binary, Space::AnyUri, Space::DateTime, Space::Xml,
                                Space::Opaque};

// One end of a range; open means that the value itself is left out.
struct Bound {
  Value value;
  bool open = false;
};

// A value belongs to the piece only if it meets every restriction set here, and the defaults
// restrict nothing. Some contradictions, such as crossed bounds or min_len above max_len, are not
// marked by empty and show up only when the piece is counted.
struct Piece {
  Space space = Space::Opaque;
  std::optional<EntityId> origin;  // a datatype entity whose literals fall in this piece
  bool integer_only = false;
  bool fraction_only = false;  // Real values that are no integer
  bool nan_ok = true;
  // Whether dateTimes with a zone and those without one are admitted. The two families are counted
  // separately.
  bool zoned_ok = true;
  bool local_ok = true;
  // Bounds pile up here unreduced and a value must meet each of them. The counting functions
  // reduce them to the tightest pair.
  std::vector<Bound> lows, highs;  // Real, Double, Float, DateTime
  std::uint64_t min_len = 0;
  std::uint64_t max_len = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::string> patterns;
  // No enumeration means the piece is not listed; an empty one means it holds nothing. Listed
  // values must still pass the other restrictions, which piece_admits() checks.
  std::optional<std::vector<Value>> enumeration;
  // Values taken out by a complement. For a listed piece piece_admits() rejects them; for a finite
  // unlisted piece count() subtracts them.
  std::vector<Value> excluded;
  bool empty = false;
};

using Approx = std::vector<Piece>;

Value bool_value(bool b) {
  Value v;
  v.space = Space::Boolean;
  v.text = b ? "true" : "false";
  // The spelling is needed because witnesses() writes enumerated values out as literals.
  v.lexical = v.text;
  return v;
}

// Boolean is listed from the start, so its count comes from the enumeration and not from a size
// formula.
Piece space_piece(Space s) {
  Piece p;
  p.space = s;
  if (s == Space::Boolean) p.enumeration = std::vector<Value>{bool_value(false), bool_value(true)};
  return p;
}

// The widest approximation, also used whenever a range cannot be read or grows too complex.
// Falling back to it can raise a count but not lower it below the truth.
Approx top_approx() {
  Approx a;
  for (Space s : kAllSpaces) a.push_back(space_piece(s));
  return a;
}

Value real_value(Exact e) {
  Value v;
  v.space = Space::Real;
  v.num = std::move(e);
  return v;
}

// The origin does not affect the count; witnesses() uses it to spell values in the range's own
// datatype.
Approx datatype_approx(Dt dt, EntityId origin) {
  auto one = [&](Space s) {
    Piece p = space_piece(s);
    p.origin = origin;
    return Approx{std::move(p)};
  };
  if (detail::dt_is_real_family(dt)) {
    Piece p = space_piece(Space::Real);
    p.origin = origin;
    if (detail::dt_is_integer_family(dt)) {
      // Integer datatypes are the real line cut to whole numbers plus closed end points where the
      // datatype has them. xsd:byte thus runs from -128 to 127, and xsd:integer has neither end.
      p.integer_only = true;
      if (auto lo = detail::dt_integer_min(dt)) p.lows.push_back({real_value(*lo), false});
      if (auto hi = detail::dt_integer_max(dt)) p.highs.push_back({real_value(*hi), false});
    }
    return {std::move(p)};
  }
  // Subtypes such as xsd:token are widened to all strings here. count() and witnesses() later test
  // concrete values against the real range, and counted_exactly() refuses these subtypes.
  if (detail::dt_is_string_family(dt)) return one(Space::String);
  switch (dt) {
    case Dt::Double: return one(Space::Double);
    case Dt::Float: return one(Space::Float);
    case Dt::PlainLiteral: {
      Approx a = one(Space::String);
      a.push_back(one(Space::LangString)[0]);
      return a;
    }
    case Dt::LangString: return one(Space::LangString);
    case Dt::Boolean: return one(Space::Boolean);
    // Both binary datatypes spell octet sequences and share one value space, so a hexBinary and a
    // base64Binary range can have values in common.
    case Dt::HexBinary: case Dt::Base64Binary: return one(Space::Binary);
    case Dt::AnyUri: return one(Space::AnyUri);
    case Dt::DateTime: return one(Space::DateTime);
    case Dt::DateTimeStamp: {
      Approx a = one(Space::DateTime);
      // xsd:dateTimeStamp requires a zone, so the values without one are removed.
      a[0].local_ok = false;
      return a;
    }
    case Dt::XmlLiteral: return one(Space::Xml);
    // Covers datatypes that are not recognised as well as rdfs:Literal, which really does hold
    // every space.
    default: return top_approx();
  }
}

// Merges the restrictions of two pieces of the same space. Pieces of different spaces share no
// value and give nullopt, so intersect_all() produces no piece for that pair.
std::optional<Piece> intersect(const Piece& a, const Piece& b) {
  if (a.space != b.space) return std::nullopt;
  Piece r = a;
  // When both pieces name a datatype the left one stays, which affects only how witnesses are
  // spelled first.
  if (!r.origin) r.origin = b.origin;
  r.integer_only = a.integer_only || b.integer_only;
  r.fraction_only = a.fraction_only || b.fraction_only;
  r.nan_ok = a.nan_ok && b.nan_ok;
  r.zoned_ok = a.zoned_ok && b.zoned_ok;
  r.local_ok = a.local_ok && b.local_ok;
  r.lows.insert(r.lows.end(), b.lows.begin(), b.lows.end());
  r.highs.insert(r.highs.end(), b.highs.begin(), b.highs.end());
  r.min_len = std::max(a.min_len, b.min_len);
  r.max_len = std::min(a.max_len, b.max_len);
  r.patterns.insert(r.patterns.end(), b.patterns.begin(), b.patterns.end());
  r.excluded.insert(r.excluded.end(), b.excluded.begin(), b.excluded.end());
  // Whole numbers and fractions exclude each other, so a piece restricted to both holds nothing.
  r.empty = a.empty || b.empty || (r.integer_only && r.fraction_only);
  if (a.enumeration && b.enumeration) {
    std::vector<Value> keep;
    for (const auto& v : *a.enumeration) {
      for (const auto& w : *b.enumeration) {
        if (detail::values_identical(v, w)) {
          keep.push_back(v);
          break;
        }
      }
    }
    r.enumeration = std::move(keep);
  } else if (b.enumeration) {
    // A listed piece met with an unlisted one keeps the list. The bounds, lengths and patterns
    // merged above still filter it through piece_admits().
    r.enumeration = b.enumeration;
  }
  return r;
}

// Intersects two unions by pairing their pieces. The top approximation met with one integer piece
// leaves a single piece, because the other spaces find no partner; an empty union on either side
// gives an empty result.
Approx intersect_all(const Approx& a, const Approx& b) {
  Approx out;
  for (const auto& x : a) {
    for (const auto& y : b) {
      if (auto p = intersect(x, y)) {
        if (out.size() >= kMaxPieces) return top_approx();
        out.push_back(std::move(*p));
      }
    }
  }
  return out;
}

// Exact ordering index of a double (or float) so that neighbours differ by one.
std::uint64_t order_index(double d, bool single) {
  // The sign bit is set for positive numbers, and negative ones have their bits inverted, so
  // larger magnitudes sort lower. In single precision -0.0 becomes 0x7FFFFFFF and +0.0 becomes
  // 0x80000000, direct neighbours. NaN has no meaningful index, so callers filter it out first.
  if (single) {
    std::uint32_t u = std::bit_cast<std::uint32_t>(static_cast<float>(d));
    return (u & 0x80000000u) ? static_cast<std::uint64_t>(~u) : static_cast<std::uint64_t>(u | 0x80000000u);
  }
  std::uint64_t u = std::bit_cast<std::uint64_t>(d);
  return (u & 0x8000000000000000ull) ? ~u : (u | 0x8000000000000000ull);
}

// Saturating sum. b must not exceed kCap, or the subtraction would wrap around.
std::uint64_t cap_add(std::uint64_t a, std::uint64_t b) { return a >= kCap - b ? kCap : a + b; }

}  // namespace

// --------------------------------------------------------------- approximation

namespace {

// Turns a range expression into a union of pieces that holds at least its values. The ctx it
// refers to must outlive it.
struct Approximator {
  const Ctx& ctx;

  // Spaces a range certainly covers whole (used for complements).
  void full_spaces(DeId id, absl::flat_hash_set<Space>& out, int depth) {
    // Giving up adds no space, so the complement keeps more than it has to. That errs on the large
    // side, as does skipping an unreadable or cyclic range below.
    if (depth > kMaxDepth) return;
    DeId r = ctx.resolve(id);
    const DataExpr* n = ctx.node(r);
    if (!n || ctx.defined_cycle(r)) return;
    if (n->is<DataExpr::Top>()) {
      for (Space s : kAllSpaces) out.insert(s);
      return;
    }
    if (const auto* d = n->get_if<DataExpr::Datatype>()) {
      switch (ctx.dt_of(d->datatype)) {
        case Dt::Literal: for (Space s : kAllSpaces) out.insert(s); break;
        case Dt::Real: case Dt::Rational: out.insert(Space::Real); break;
        case Dt::Double: out.insert(Space::Double); break;
        case Dt::Float: out.insert(Space::Float); break;
        case Dt::String: out.insert(Space::String); break;
        case Dt::PlainLiteral: out.insert(Space::String); out.insert(Space::LangString); break;
        case Dt::LangString: out.insert(Space::LangString); break;
        case Dt::Boolean: out.insert(Space::Boolean); break;
        case Dt::AnyUri: out.insert(Space::AnyUri); break;
        case Dt::DateTime: out.insert(Space::DateTime); break;
        case Dt::XmlLiteral: out.insert(Space::Xml); break;
        default: break;
      }
      return;
    }
    // A space counts as covered when one operand covers it alone. Two operands that cover it only
    // together are not noticed, which leaves the complement larger.
    if (const auto* o = n->get_if<DataExpr::Or>()) {
      for (DeId op : o->operands) full_spaces(op, out, depth + 1);
    }
  }

  // The values of one space outside a datatype that covers part of it: the
  // reals below an integer datatype's least value, above its greatest, and
  // every fraction; the dateTimes without zone outside xsd:dateTimeStamp.
  // None for other ranges.
  std::optional<Approx> datatype_complement(DeId id) {
    const DataExpr* n = ctx.node(ctx.resolve(id));
    const auto* d = n ? n->get_if<DataExpr::Datatype>() : nullptr;
    if (!d) return std::nullopt;
    Dt dt = ctx.dt_of(d->datatype);
    if (dt == Dt::DateTimeStamp) {
      Approx out{space_piece(Space::DateTime)};
      out.back().zoned_ok = false;
      return out;
    }
    if (!detail::dt_is_integer_family(dt)) return std::nullopt;
    Approx out;
    // The complement of xsd:nonNegativeInteger becomes the reals below 0 and the fractions. The
    // two overlap, since -0.5 is in both, which can raise a count but not lower it. A datatype
    // without a least value gets no lower piece.
    if (auto lo = detail::dt_integer_min(dt)) {
      out.push_back(space_piece(Space::Real));
      out.back().highs.push_back({real_value(*lo), true});
    }
    if (auto hi = detail::dt_integer_max(dt)) {
      out.push_back(space_piece(Space::Real));
      out.back().lows.push_back({real_value(*hi), true});
    }
    out.push_back(space_piece(Space::Real));
    out.back().fraction_only = true;
    return out;
  }

  // Values a range certainly contains when it is a literal or a union of literals.
  void literal_values(DeId id, std::vector<Value>& out, int depth) {
    if (depth > kMaxDepth) return;
    DeId r = ctx.resolve(id);
    const DataExpr* n = ctx.node(r);
    if (!n) return;
    if (n->is<DataExpr::Literal>()) {
      const auto& p = ctx.parse_node(r);
      // A literal without a parsed value cannot be excluded by value, so it is skipped and the
      // complement stays wider.
      if (p.status == ParseStatus::Ok) out.push_back(p.value);
    } else if (const auto* o = n->get_if<DataExpr::Or>()) {
      for (DeId op : o->operands) literal_values(op, out, depth + 1);
    }
  }

  // Narrows the pieces in place. A facet whose kind or value cannot be read leaves them unchanged,
  // which keeps the approximation an upper bound.
  void apply_facet(Approx& a, const DataExpr::Facet& f, DeId facet_id) {
    auto root = ctx.facet_root(facet_id);
    Dt rdt = root ? ctx.dt_of(*root) : Dt::Unknown;
    FacetKind kind = facet_kind(f.facet_iri);
    if (kind == FacetKind::Pattern) {
      // A pattern with few matching strings pins string values down to them.
      auto language = detail::pattern_finite_language(f.value, 1024);
      for (auto& p : a) {
        p.patterns.push_back(f.value);
        // The pattern itself is recorded for every piece, but the list of matching strings applies
        // only to spaces whose value is the plain text.
        if (!language || (p.space != Space::String && p.space != Space::AnyUri)) continue;
        std::vector<Value> values;
        for (const auto& s : *language) {
          Value v;
          v.space = p.space;
          v.text = s;
          v.lexical = s;
          // A piece that is already listed keeps only the strings in both lists; an unlisted piece
          // takes the whole language.
          if (!p.enumeration ||
              std::any_of(p.enumeration->begin(), p.enumeration->end(),
                          [&](const Value& e) { return detail::values_identical(e, v); })) {
            values.push_back(std::move(v));
          }
        }
        p.enumeration = std::move(values);
      }
      return;
    }
    if (kind == FacetKind::Length || kind == FacetKind::MinLength || kind == FacetKind::MaxLength) {
      auto n = detail::parse_unsigned(f.value);
      if (!n) return;
      for (auto& p : a) {
        // Lengths make sense for text and octets. Other spaces stay as they are, since dropping
        // them could lose values.
        if (p.space != Space::String && p.space != Space::LangString && p.space != Space::AnyUri &&
            p.space != Space::Binary) {
          continue;
        }
        // An exact length passes both tests and sets both ends: length 5 after minLength 3 gives 5
        // to 5. A later minLength 6 then leaves 6 to 5, which counts as zero.
        if (kind != FacetKind::MaxLength) p.min_len = std::max(p.min_len, *n);
        if (kind != FacetKind::MinLength) p.max_len = std::min(p.max_len, *n);
      }
      return;
    }
    bool lower = kind == FacetKind::MinInclusive || kind == FacetKind::MinExclusive;
    bool upper = kind == FacetKind::MaxInclusive || kind == FacetKind::MaxExclusive;
    if (!lower && !upper) return;
    if (rdt == Dt::Unknown) return;
    std::optional<Value> b = bound_value(rdt, f.value);
    if (!b) return;
    bool open = kind == FacetKind::MinExclusive || kind == FacetKind::MaxExclusive;
    Approx kept;
    for (auto& p : a) {
      if (p.space != b->space) continue;  // a bound admits only values of its own space
      p.nan_ok = false;
      // Nothing compares with NaN, so a NaN bound empties the piece.
      if ((p.space == Space::Double || p.space == Space::Float) && std::isnan(b->dbl)) p.empty = true;
      (lower ? p.lows : p.highs).push_back({*b, open});
      kept.push_back(std::move(p));
    }
    a = std::move(kept);
  }

  // Each branch returns a union at least as large as the range. Beyond kMaxDepth, and for cyclic
  // or unreadable ranges, it returns everything.
  Approx approx(DeId id, int depth) {
    if (depth > kMaxDepth) return top_approx();
    DeId r = ctx.resolve(id);
    const DataExpr* n = ctx.node(r);
    if (!n || ctx.defined_cycle(r)) return top_approx();
    switch (n->kind()) {
      case DataExpr::Kind::Top:
        return top_approx();
      case DataExpr::Kind::Datatype: {
        EntityId d = n->as<DataExpr::Datatype>().datatype;
        return datatype_approx(ctx.dt_of(d), d);
      }
      case DataExpr::Kind::Literal: {
        const auto& p = ctx.parse_node(r);
        // "abc"^^xsd:integer names no value, so the range it spells is empty.
        if (p.status == ParseStatus::IllTyped) return {};
        if (p.status != ParseStatus::Ok) return top_approx();
        Piece piece = space_piece(p.value.space);
        piece.origin = n->as<DataExpr::Literal>().datatype;
        piece.enumeration = std::vector<Value>{p.value};
        return {std::move(piece)};
      }
      case DataExpr::Kind::And: {
        Approx acc = top_approx();
        // Intersecting upper bounds gives an upper bound of the conjunction, so no operand has to
        // be approximated exactly.
        for (DeId op : n->as<DataExpr::And>().operands) acc = intersect_all(acc, approx(op, depth + 1));
        return acc;
      }
      case DataExpr::Kind::Or: {
        Approx acc;
        // A union just strings its operands' pieces together. Overlaps remain, so values shared by
        // two unlisted pieces can be counted twice; count() removes repeats only for listed
        // values.
        for (DeId op : n->as<DataExpr::Or>().operands) {
          Approx part = approx(op, depth + 1);
          if (acc.size() + part.size() > kMaxPieces) return top_approx();
          for (auto& p : part) acc.push_back(std::move(p));
        }
        return acc;
      }
      case DataExpr::Kind::Not: {
        DeId inner = n->as<DataExpr::Not>().operand;
        // A double negation is taken off before approximating. The general path below keeps just a
        // few facts about its operand, so negating twice would lose the bounds and patterns of the
        // inner range.
        if (const DataExpr* twice = ctx.node(ctx.resolve(inner)); twice && twice->is<DataExpr::Not>()) {
          return approx(twice->as<DataExpr::Not>().operand, depth + 2);
        }
        // The complement of an upper bound would be too small. It is therefore built by removing
        // only what the inner range certainly holds: whole spaces, parts of a datatype and single
        // literals. The complement of {"a", "b"} keeps all spaces and excludes the two strings.
        absl::flat_hash_set<Space> full;
        full_spaces(inner, full, depth + 1);
        std::vector<Value> values;
        literal_values(inner, values, depth + 1);
        Approx out;
        auto part = datatype_complement(inner);
        for (Space s : kAllSpaces) {
          if (full.contains(s)) continue;
          // The pieces from datatype_complement() all lie in one space, so the first tells which
          // space they replace. That list has at least one piece whenever it is present.
          if (part && part->front().space == s) {
            for (auto& p : *part) {
              p.excluded = values;
              out.push_back(std::move(p));
            }
            continue;
          }
          Piece p = space_piece(s);
          p.excluded = values;
          out.push_back(std::move(p));
        }
        return out;
      }
      case DataExpr::Kind::Facet: {
        const auto& f = n->as<DataExpr::Facet>();
        Approx base = approx(f.base, depth + 1);
        apply_facet(base, f, r);
        return base;
      }
    }
    return top_approx();
  }
};

// Is v certainly (Yes), certainly not (No) or perhaps in the piece?
Tri piece_admits(const Piece& p, const Value& v, bool check_excluded = true) {
  if (v.space != p.space || p.empty) return Tri::No;
  Tri acc = Tri::Yes;
  if (p.integer_only && v.space == Space::Real && !v.num.is_integer()) return Tri::No;
  if (p.fraction_only && v.space == Space::Real && v.num.is_integer()) return Tri::No;
  if (v.space == Space::DateTime && ((v.zoned && !p.zoned_ok) || (!v.zoned && !p.local_ok))) return Tri::No;
  for (const auto& b : p.lows) {
    auto c = detail::compare_values(v, b.value);
    // A value that cannot be ordered against a bound, such as NaN, does not meet it.
    if (!c.comparable || c.order < 0 || (b.open && c.order == 0)) return Tri::No;
  }
  for (const auto& b : p.highs) {
    auto c = detail::compare_values(v, b.value);
    if (!c.comparable || c.order > 0 || (b.open && c.order == 0)) return Tri::No;
  }
  if (auto len = detail::value_length(v)) {
    if (*len < p.min_len || *len > p.max_len) return Tri::No;
  }
  for (const auto& pat : p.patterns) {
    std::string_view subject = v.space == Space::String || v.space == Space::AnyUri ? std::string_view(v.text)
                               : v.space == Space::LangString ? std::string_view(v.text).substr(0, v.text.rfind('@'))
                                                              : std::string_view(v.lexical);
    Tri t = static_cast<Tri>(pattern_membership(subject, pat));
    if (t == Tri::No) return Tri::No;
    // An undecided pattern weakens the answer to Unknown but does not end the checks, as a later
    // one can still give a firm No.
    if (t == Tri::Unknown) acc = Tri::Unknown;
  }
  if (p.enumeration) {
    bool found = false;
    for (const auto& e : *p.enumeration) found = found || detail::values_identical(e, v);
    if (!found) return Tri::No;
  }
  // count() turns this off when it asks whether an excluded value would otherwise have been part
  // of the piece's count.
  if (check_excluded) {
    for (const auto& e : p.excluded) {
      if (detail::values_identical(e, v)) return Tri::No;
    }
  }
  return acc;
}

// Effective interval of one dateTime family (zoned or local) under the bounds.
struct Interval {
  // A missing end is unbounded on that side.
  std::optional<Exact> lo, hi;
  bool lo_open = false, hi_open = false;
};

void tighten_low(Interval& iv, Exact x, bool open) {
  if (!iv.lo) {
    iv.lo = std::move(x);
    iv.lo_open = open;
    return;
  }
  int c = detail::compare(x, *iv.lo);
  // At the same point the open bound is stricter and wins: at least 3 together with more than 3
  // becomes more than 3.
  if (c > 0 || (c == 0 && open)) {
    iv.lo = std::move(x);
    iv.lo_open = open || (c == 0 && iv.lo_open);
  }
}

void tighten_high(Interval& iv, Exact x, bool open) {
  if (!iv.hi) {
    iv.hi = std::move(x);
    iv.hi_open = open;
    return;
  }
  int c = detail::compare(x, *iv.hi);
  // The mirror of tighten_low: a smaller end wins, and at equal ends the open one does.
  if (c < 0 || (c == 0 && open)) {
    iv.hi = std::move(x);
    iv.hi_open = open || (c == 0 && iv.hi_open);
  }
}

// Between two different points of a dense order lie infinitely many values, so the count is 0, 1
// or kCap. The interval from 5 to 5 holds one value when closed at both ends and none when either
// end is open.
std::uint64_t dense_count(const Interval& iv) {
  if (!iv.lo || !iv.hi) return kCap;
  int c = detail::compare(*iv.lo, *iv.hi);
  if (c > 0) return 0;
  if (c == 0) return (iv.lo_open || iv.hi_open) ? 0 : 1;
  return kCap;
}

std::uint64_t real_count(const Piece& p) {
  Interval iv;
  for (const auto& b : p.lows) tighten_low(iv, b.value.num, b.open);
  for (const auto& b : p.highs) tighten_high(iv, b.value.num, b.open);
  // The closed interval from 5 to 5 holds just the whole number 5, which a piece of fractions does
  // not admit.
  if (p.fraction_only && iv.lo && iv.hi && !iv.lo_open && !iv.hi_open && *iv.lo == *iv.hi && iv.lo->is_integer()) {
    return 0;
  }
  if (!p.integer_only) return dense_count(iv);
  if (!iv.lo || !iv.hi) return kCap;
  // Both ends are rounded inward: 1.5 to 4.2 becomes 2 to 4, which gives 4 - 2 + 1 = 3 whole
  // numbers.
  auto lo = detail::exact_ceil(*iv.lo);
  auto hi = detail::exact_floor(*iv.hi);
  if (!lo || !hi) return kCap;
  // An open end costs a value only when the bound is itself a whole number. Strictly between 1 and
  // 4 leaves 2 to 3, two values, whereas more than 1.5 already starts at 2.
  if (iv.lo_open && *lo == *iv.lo) *lo = detail::exact_add(*lo, detail::exact_from_i128(1));
  if (iv.hi_open && *hi == *iv.hi) *hi = detail::exact_sub(*hi, detail::exact_from_i128(1));
  Exact size = detail::exact_add(detail::exact_sub(*hi, *lo), detail::exact_from_i128(1));
  // Crossed ends, or an open range between neighbouring whole numbers, give a size of zero or
  // less.
  if (size.sign <= 0) return 0;
  auto s = detail::exact_to_i128(size);
  if (!s || *s >= static_cast<__int128>(kCap)) return kCap;
  return static_cast<std::uint64_t>(*s);
}

std::uint64_t float_count(const Piece& p) {
  bool single = p.space == Space::Float;
  // Unbounded, NaN is in too: left uncounted.
  if (p.lows.empty() && p.highs.empty()) return kCap;
  // Start and end as ordering indexes; -0 and +0 are two values, equal in
  // order. A missing bound is the infinity on its side.
  std::uint64_t start = order_index(-HUGE_VAL, single), end = order_index(HUGE_VAL, single);
  const double neg_zero = -0.0, pos_zero = 0.0;
  for (const auto& b : p.lows) {
    double d = b.value.dbl;
    if (std::isnan(d)) return 0;
    // A closed bound at zero admits both zeros because they compare equal, so it starts at -0. An
    // open one excludes both and starts just above +0.
    std::uint64_t s = d == 0 ? (b.open ? order_index(pos_zero, single) + 1 : order_index(neg_zero, single))
                             : order_index(d, single) + (b.open ? 1 : 0);
    start = std::max(start, s);
  }
  for (const auto& b : p.highs) {
    double d = b.value.dbl;
    if (std::isnan(d)) return 0;
    // For an upper bound at zero the roles swap: closed ends at +0, and open ends just below -0
    // after the decrement.
    std::uint64_t idx = d == 0 ? (b.open ? order_index(neg_zero, single) : order_index(pos_zero, single))
                               : order_index(d, single);
    if (b.open) {
      // Without this test the unsigned index would wrap to its largest value and remove the bound.
      if (idx == 0) return 0;
      --idx;
    }
    end = std::min(end, idx);
  }
  if (end < start) return 0;
  // Both ends are included, hence the n + 1 below. From 0 to 0, closed, the indexes of -0 and +0
  // differ by one, which gives two values.
  std::uint64_t n = end - start;
  return n >= kCap - 1 ? kCap : n + 1;
}

// A dateTime without a zone can be ordered against one with a zone only when they lie more than 14
// hours apart, the largest zone offset.
std::uint64_t datetime_count(const Piece& p) {
  const Exact fourteen = detail::exact_from_i128(14 * 3600);
  std::uint64_t total = 0;
  for (bool zoned : {true, false}) {
    if ((zoned && !p.zoned_ok) || (!zoned && !p.local_ok)) continue;
    Interval iv;
    for (const auto& b : p.lows) {
      // A bound of the other family is moved inward by 14 hours and made open. With a lower bound
      // of 12:00Z, a local time qualifies only after 02:00 on the next day.
      if (b.value.zoned == zoned) tighten_low(iv, b.value.num, b.open);
      else tighten_low(iv, detail::exact_add(b.value.num, fourteen), true);
    }
    for (const auto& b : p.highs) {
      if (b.value.zoned == zoned) tighten_high(iv, b.value.num, b.open);
      else tighten_high(iv, detail::exact_sub(b.value.num, fourteen), true);
    }
    // No value belongs to both families, so their counts may be added.
    total = cap_add(total, dense_count(iv));
  }
  return total;
}

std::uint64_t length_count(const Piece& p, std::uint64_t alphabet) {
  // Counts sequences by length. An alphabet of 0 stands for a character set that is not counted,
  // so any range admitting a non-empty text is unbounded.
  if (p.min_len > p.max_len) return 0;
  // Only the empty value is left, one at most. For text it is dropped if a pattern certainly
  // rejects it; an undecided pattern keeps it, so the count does not fall too low.
  if (p.max_len == 0) {
    Value empty;
    empty.space = p.space;
    if (p.space == Space::Binary) empty.text = "h:";
    for (const auto& pat : p.patterns) {
      std::string_view subject = p.space == Space::Binary ? std::string_view() : std::string_view(empty.text);
      if (p.space != Space::Binary && pattern_membership(subject, pat) == Membership::No) return 0;
    }
    return 1;
  }
  // This exit also protects the loop below, which would not end for the default max_len, the
  // largest 64-bit number.
  if (alphabet == 0 || p.max_len > 8) return kCap;
  std::uint64_t total = 0;
  for (std::uint64_t n = p.min_len; n <= p.max_len; ++n) {
    std::uint64_t c = 1;
    // The test against kCap / alphabet comes before the product, so it cannot overflow. Lengths 0
    // to 1 over 256 octets give 1 + 256 = 257.
    for (std::uint64_t i = 0; i < n && c < kCap; ++i) c = c > kCap / alphabet ? kCap : c * alphabet;
    total = cap_add(total, c);
  }
  return total;
}

}  // namespace

// An upper bound on the number of values lying in all ranges at once, without the excluded ones.
// Without ranges nothing restricts the values, and the result is kUnboundedCount.
std::uint32_t Ctx::count(std::span<const DeId> ranges, std::span<const LiteralValue> excluded) const {
  if (ranges.empty()) return kUnboundedCount;
  Approximator ap{*this};
  Approx acc = top_approx();
  for (DeId r : ranges) acc = intersect_all(acc, ap.approx(r, 0));
  std::vector<Value> ex;
  for (const auto& l : excluded) {
    auto p = parse(l);
    // An excluded literal without a parsed value cannot be matched to a counted one. It is
    // ignored, and the count stays higher.
    if (p.status == ParseStatus::Ok) ex.push_back(std::move(p.value));
  }
  std::uint64_t total = 0;
  // Enumerated values count once across pieces, and not again when a
  // counted (finite) piece without enumeration certainly holds them.
  absl::flat_hash_set<std::string> seen;
  // Points into acc, so acc must not change from here on.
  std::vector<const Piece*> finite_plain;
  for (const auto& p : acc) {
    if (p.empty || p.enumeration) continue;
    if (p.space == Space::Real || p.space == Space::Double || p.space == Space::Float || p.space == Space::Binary) {
      finite_plain.push_back(&p);
    }
  }
  for (const auto& p : acc) {
    if (p.empty) continue;
    std::uint64_t c = 0;
    if (p.enumeration) {
      for (const auto& v : *p.enumeration) {
        if (piece_admits(p, v) == Tri::No) continue;
        // With a union of the integers 1 to 3 and the literal 2, the first piece already counts 2,
        // so the listed one is skipped. Only a certain Yes allows this; otherwise a value might go
        // uncounted.
        if (std::any_of(finite_plain.begin(), finite_plain.end(),
                        [&](const Piece* q) { return piece_admits(*q, v) == Tri::Yes; })) {
          continue;
        }
        bool out = false;
        // The pieces can be wider than the ranges, for instance for the subtypes of string.
        // Testing a listed value against the real ranges removes those that certainly do not
        // belong.
        for (DeId r : ranges) out = out || member_value(v, r, 0) == Tri::No;
        for (const auto& e : ex) out = out || detail::values_identical(e, v);
        if (!out && seen.insert(detail::value_key(v)).second) ++c;
      }
      total = cap_add(total, c);
      continue;
    }
    switch (p.space) {
      case Space::Real: c = real_count(p); break;
      case Space::Double: case Space::Float: c = float_count(p); break;
      case Space::DateTime: c = datetime_count(p); break;
      case Space::String: case Space::AnyUri: c = length_count(p, 0); break;
      // Even the empty string combines with many language tags, so a length limit does not make
      // this space finite.
      case Space::LangString: c = p.min_len > p.max_len ? 0 : kCap; break;
      case Space::Binary: c = length_count(p, 256); break;
      // Reached by spaces whose values have no size formula here; Boolean pieces are listed and
      // handled above.
      default: c = kCap; break;
    }
    // Subtracting single values from nothing or from an unbounded count has no effect.
    if (c != 0 && c != kCap) {
      // Values certainly in this piece that are excluded come off the count.
      absl::flat_hash_set<std::string> removed;
      auto drop = [&](const Value& v) {
        // A value is subtracted once, and only if it was certainly counted. For integers 1 to 3
        // without 2, the count falls from 3 to 2; excluding 7 changes nothing.
        if (piece_admits(p, v, false) == Tri::Yes && removed.insert(detail::value_key(v)).second && c > 0) --c;
      };
      for (const auto& v : ex) drop(v);
      for (const auto& v : p.excluded) drop(v);
    }
    total = cap_add(total, c);
    if (total == kCap) break;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, kCap));
}

// True when approx() gives exactly the values of the range, so that at_least() may read a lower
// bound from its pieces. Literals and boolean combinations get false without further analysis.
bool Ctx::counted_exactly(DeId id) const {
  const DeId r = resolve(id);
  const DataExpr* n = node(r);
  if (!n || defined_cycle(r)) return false;
  if (n->is<DataExpr::Top>()) return true;
  if (const auto* d = n->get_if<DataExpr::Datatype>()) {
    const Dt dt = dt_of(d->datatype);
    // The string subtypes (tokens, names, language tags) are approximated
    // by all strings: not their own value spaces.
    switch (dt) {
      case Dt::Unknown: case Dt::XsdReal: case Dt::NormalizedString: case Dt::Token: case Dt::Language:
      case Dt::Name: case Dt::NCName: case Dt::NMTOKEN:
        return false;
      default:
        return true;
    }
  }
  if (const auto* f = n->get_if<DataExpr::Facet>()) {
    // Bounds on a number of the real line cut an exact interval.
    const FacetKind kind = facet_kind(f->facet_iri);
    if (kind != FacetKind::MinInclusive && kind != FacetKind::MaxInclusive && kind != FacetKind::MinExclusive &&
        kind != FacetKind::MaxExclusive)
      return false;
    const auto root = facet_root(r);
    if (!root || !detail::dt_is_real_family(dt_of(*root))) return false;
    const auto bound = bound_value(dt_of(*root), f->value);
    // apply_facet() ignores a bound it cannot read, and the pieces would then be wider than the
    // range.
    if (!bound || bound->space != Space::Real) return false;
    // The recursion ends because facet_root() has just followed this same chain to a datatype
    // without a definition.
    return counted_exactly(f->base);
  }
  return false;
}

namespace {

// Kept apart from kCap: this stands for truly infinitely many values and satisfies any n, while
// kCap is an ordinary number.
constexpr std::uint64_t kInfinite = std::numeric_limits<std::uint64_t>::max();

// Values a piece certainly holds, for a piece of a range counted exactly
// (see counted_exactly: no patterns, enumerations or exclusions matter).
// kInfinite for an infinite piece; 0 where that is not known.
std::uint64_t lower_count(const Piece& p) {
  // These restrictions can remove values that the formulas below would count, so nothing is
  // claimed for such a piece.
  if (p.empty || p.enumeration || !p.patterns.empty() || !p.excluded.empty()) return 0;
  switch (p.space) {
    case Space::Real: {
      if (p.fraction_only) return 0;
      Interval iv;
      for (const auto& b : p.lows) tighten_low(iv, b.value.num, b.open);
      for (const auto& b : p.highs) tighten_high(iv, b.value.num, b.open);
      // Open on a side: infinitely many integers and reals.
      if (!iv.lo || !iv.hi) return kInfinite;
      const int c = detail::compare(*iv.lo, *iv.hi);
      if (c > 0) return 0;
      if (!p.integer_only) {
        if (c == 0) return (iv.lo_open || iv.hi_open) ? 0 : 1;
        return kInfinite;  // a real interval with room in it
      }
      // With both ends present the whole numbers can be counted, and without fractions or patterns
      // that count is exact.
      const std::uint64_t k = real_count(p);
      return k == kCap ? 0 : k;  // kCap: not counted (too large to say)
    }
    case Space::Double:
      // Unbounded (bounds are not counted exactly): about 2^64 values.
      return p.lows.empty() && p.highs.empty() ? kCap : 0;
    case Space::Float:
      // Unbounded: just under 2^32 values; 2^31 is certain.
      return p.lows.empty() && p.highs.empty() ? (std::uint64_t{1} << 31) : 0;
    case Space::String: case Space::LangString: case Space::AnyUri: case Space::Binary:
      // With no greatest length there are infinitely many sequences. A finite length limit is not
      // worked out here and claims nothing.
      return p.min_len <= p.max_len && p.max_len == std::numeric_limits<std::uint64_t>::max() ? kInfinite : 0;
    case Space::DateTime:
      return (p.zoned_ok || p.local_ok) && p.lows.empty() && p.highs.empty() ? kInfinite : 0;
    case Space::Xml:
      return kInfinite;
    default:
      return 0;
  }
}

}  // namespace

// True is a proof that n different values exist; false only means none was found. The caller must
// not read false as a shortage of values.
bool Ctx::at_least(std::span<const DeId> ranges, std::uint64_t n) const {
  if (n == 0) return true;
  if (ranges.empty()) return false;
  // A few values are shown by listing them.
  constexpr std::uint64_t kListed = 64;
  if (n <= kListed) return witnesses(ranges, {}, n).size() == n;
  // Many are counted, from what each piece of an exact approximation
  // certainly holds.
  for (DeId r : ranges)
    if (!counted_exactly(r)) return false;
  Approximator ap{*this};
  Approx acc = top_approx();
  for (DeId r : ranges) acc = intersect_all(acc, ap.approx(r, 0));
  std::uint64_t most = 0;
  // The greatest single piece is taken and not the sum, because pieces may overlap and a sum could
  // claim the same value twice.
  for (const Piece& p : acc) most = std::max(most, lower_count(p));
  return most >= n;
}

// Counts the floating-point values from low to high, both included. In single precision the ends
// are first rounded to float; a NaN end or crossed ends give 0.
std::uint32_t float_value_count(double low, double high, bool single) {
  Piece p = space_piece(single ? Space::Float : Space::Double);
  Value lo, hi;
  lo.space = hi.space = p.space;
  lo.dbl = single ? static_cast<double>(static_cast<float>(low)) : low;
  hi.dbl = single ? static_cast<double>(static_cast<float>(high)) : high;
  p.lows.push_back({lo, false});
  p.highs.push_back({hi, false});
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(float_count(p), kCap));
}

// Both ends are included, and unreadable text gives kUnboundedCount. With the same zoned instant
// at both ends the result is 1: the zoned family has one value, and for the local family the
// shifted ends cross.
std::uint32_t date_time_value_count(std::string_view low, std::string_view high) {
  auto lo = detail::parse_datetime(detail::trim_ascii(low), false);
  auto hi = detail::parse_datetime(detail::trim_ascii(high), false);
  if (!lo || !hi) return kUnboundedCount;
  Piece p = space_piece(Space::DateTime);
  p.lows.push_back({*lo, false});
  p.highs.push_back({*hi, false});
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(datetime_count(p), kCap));
}

// --------------------------------------------------------------- witnesses

namespace {

// Spells a number as a whole number, a decimal or a fraction, depending on its denominator. A text
// such as "1/3" fits only a datatype that allows fractions, and offer() sorts out the others.
std::string real_lexical(const Exact& e) {
  std::string num = e.num.to_string();
  std::string den = e.den.to_string();
  std::string sign = e.sign < 0 ? "-" : "";
  if (den == "1") return sign + num;
  if (den[0] == '1' && std::all_of(den.begin() + 1, den.end(), [](char c) { return c == '0'; })) {
    std::size_t k = den.size() - 1;
    // Zeros are added so that a digit remains before the point: 5/100 has k = 2, becomes "005" and
    // is written "0.05".
    if (num.size() <= k) num = std::string(k - num.size() + 1, '0') + num;
    return sign + num.substr(0, num.size() - k) + "." + num.substr(num.size() - k);
  }
  return sign + num + "/" + den;
}

// Base64 form of the octets spelled by an even number of hex digits.
std::string hex_to_base64(std::string_view hex) {
  static constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Expects digits and upper-case letters, which is what witnesses() generates.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  std::string octets;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) octets.push_back(static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
  std::string out;
  for (std::size_t i = 0; i < octets.size(); i += 3) {
    // The step through unsigned char prevents octets from 0x80 up from being sign-extended into
    // the higher bits.
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(octets[i])) << 16;
    if (i + 1 < octets.size()) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(octets[i + 1])) << 8;
    if (i + 2 < octets.size()) n |= static_cast<unsigned char>(octets[i + 2]);
    out.push_back(kB64[(n >> 18) & 63]);
    out.push_back(kB64[(n >> 12) & 63]);
    // Missing octets are shown by '=': the single octet 00 becomes "AA==".
    out.push_back(i + 1 < octets.size() ? kB64[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < octets.size() ? kB64[n & 63] : '=');
  }
  return out;
}

// XML Schema writes INF and NaN in these forms. The sign of zero is kept because -0 and +0 are two
// values here.
std::string double_lexical(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  return fmt::format("{}", d);
}

}  // namespace

// Generates candidate spellings from the pieces and keeps those that offer() can prove. Every
// literal returned is a distinct member of all ranges, but there may be fewer than limit even when
// more values exist.
std::vector<LiteralValue> Ctx::witnesses(std::span<const DeId> ranges, std::span<const LiteralValue> excluded,
                                         std::size_t limit) const {
  std::vector<LiteralValue> out;
  if (ranges.empty() || limit == 0) return out;
  Approximator ap{*this};
  Approx acc = top_approx();
  for (DeId r : ranges) acc = intersect_all(acc, ap.approx(r, 0));
  std::vector<ParsedLiteral> ex;
  // Kept in the order of excluded, because offer() pairs the two lists by index.
  for (const auto& l : excluded) ex.push_back(parse(l));
  absl::flat_hash_set<std::string> seen;

  auto default_dt = [&](Space s) -> std::optional<EntityId> {
    std::string_view iri;
    switch (s) {
      case Space::Real: iri = "http://www.w3.org/2001/XMLSchema#decimal"; break;
      case Space::Double: iri = "http://www.w3.org/2001/XMLSchema#double"; break;
      case Space::Float: iri = "http://www.w3.org/2001/XMLSchema#float"; break;
      case Space::String: iri = "http://www.w3.org/2001/XMLSchema#string"; break;
      case Space::LangString: iri = "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString"; break;
      case Space::Boolean: iri = "http://www.w3.org/2001/XMLSchema#boolean"; break;
      case Space::Binary: iri = "http://www.w3.org/2001/XMLSchema#hexBinary"; break;
      case Space::AnyUri: iri = "http://www.w3.org/2001/XMLSchema#anyURI"; break;
      case Space::DateTime: iri = "http://www.w3.org/2001/XMLSchema#dateTime"; break;
      // For the remaining spaces there is no default spelling. Such a piece can yield witnesses
      // only through its origin datatype.
      default: return std::nullopt;
    }
    return core::find_entity(ontology, iri);
  };

  auto offer = [&](const LiteralValue& lit) {
    if (out.size() >= limit) return;
    ParsedLiteral p = parse(lit);
    if (p.status != ParseStatus::Ok) return;
    for (DeId r : ranges) {
      // Unknown is not enough: a witness must be a proven member of each range.
      if (member(p, lit, r, 0) != Tri::Yes) return;
    }
    for (std::size_t i = 0; i < ex.size(); ++i) {
      // Must be certainly different from each excluded literal, so an undecided comparison also
      // rejects the candidate.
      if (equal(p, lit, ex[i], excluded[i]) != Tri::No) return;
    }
    // Runs last, so a rejected spelling does not block another spelling of the same value.
    if (seen.insert(key(p, lit)).second) out.push_back(lit);
  };

  for (const auto& piece : acc) {
    if (piece.empty || out.size() >= limit) continue;
    std::vector<EntityId> dts;
    // The range's own datatype is tried first, so a witness carries it where the text is valid for
    // it.
    if (piece.origin) dts.push_back(*piece.origin);
    if (auto d = default_dt(piece.space)) dts.push_back(*d);
    if (piece.space == Space::Real) {
      // Values beyond the decimals are spelled as owl:rational literals.
      if (auto r = core::find_entity(ontology, "http://www.w3.org/2002/07/owl#rational")) dts.push_back(*r);
    }
    if (dts.empty()) continue;
    std::vector<std::string> texts;
    if (piece.enumeration) {
      for (const auto& v : *piece.enumeration) texts.push_back(v.lexical.empty() ? v.text : v.lexical);
    }
    // Enough candidates for `limit` values besides the excluded ones; each is
    // verified by offer().
    const std::size_t want = limit + excluded.size() + 4;
    // Collects consecutive whole numbers: from 3 with step 1 it adds 3, 4, 5 and so on, want
    // numbers in total.
    auto run_from = [&](const Exact& start, int step, std::vector<Exact>& into) {
      Exact x = start;
      for (std::size_t k = 0; k < want; ++k) {
        into.push_back(x);
        x = detail::exact_add(x, detail::exact_from_i128(step));
      }
    };
    switch (piece.space) {
      case Space::Real: {
        std::vector<Exact> cands;
        for (const auto& b : piece.lows) {
          // The bound itself is tried even when it is open; offer() rejects it in that case.
          cands.push_back(b.value.num);
          if (auto c = detail::exact_ceil(b.value.num)) run_from(*c, 1, cands);
          if (!piece.integer_only) {
            // Dense ranges: low + k * 10^-j approaches the low bound from above.
            for (std::uint32_t j = 1; j <= 24 && cands.size() < 4 * want + 64; ++j) {
              for (int k = 1; k <= 9; ++k) {
                Exact step;
                step.sign = 1;
                step.num = detail::BigNat::from_u128(static_cast<detail::u128>(k));
                step.den = detail::BigNat::pow10(j);
                // Narrow ranges need the small steps. Strictly between 0 and 0.05, no tenth fits,
                // but the second round offers 0.01.
                cands.push_back(detail::exact_add(b.value.num, step));
              }
            }
          }
        }
        for (const auto& b : piece.highs) {
          cands.push_back(b.value.num);
          if (auto f = detail::exact_floor(b.value.num)) run_from(*f, -1, cands);
        }
        // Without bounds the candidates run from 0 upwards and from -1 downwards, so datatypes of
        // one sign, such as xsd:negativeInteger, are served as well.
        if (piece.lows.empty() && piece.highs.empty()) {
          run_from(detail::exact_from_i128(0), 1, cands);
          run_from(detail::exact_from_i128(-1), -1, cands);
        }
        if (!piece.integer_only) {
          // Halfway between the integer candidates, and thirds for ranges
          // that hold more than decimals.
          for (int den : {2, 3}) {
            Exact part;
            part.sign = 1;
            part.num = detail::BigNat::from_u128(1);
            part.den = detail::BigNat::from_u128(static_cast<detail::u128>(den));
            // The end is fixed before the loop because the loop itself appends to cands.
            for (std::size_t i = 0, n = std::min(cands.size(), want); i < n; ++i) {
              cands.push_back(detail::exact_add(cands[i], part));
            }
          }
        }
        for (const auto& c : cands) texts.push_back(real_lexical(c));
        break;
      }
      case Space::Double:
      case Space::Float: {
        bool single = piece.space == Space::Float;
        std::vector<double> cands = {0.0, 1.0, -1.0, -0.0};
        // Steps through neighbouring values from a bound into the range, which finds members even
        // in a range a few values wide. An infinity or NaN is offered once and ends the walk.
        auto walk = [&](double from, double toward) {
          double x = from;
          for (std::size_t k = 0; k < want; ++k) {
            cands.push_back(x);
            if (!std::isfinite(x)) break;
            // A float must step in float precision; the next double would round back to the same
            // float.
            x = single ? static_cast<double>(std::nextafter(static_cast<float>(x), static_cast<float>(toward)))
                       : std::nextafter(x, toward);
          }
        };
        for (const auto& b : piece.lows) walk(b.value.dbl, HUGE_VAL);
        for (const auto& b : piece.highs) walk(b.value.dbl, -HUGE_VAL);
        if (piece.lows.empty() && piece.highs.empty()) {
          // Starts at 2 because 0 and 1 are already among the fixed candidates.
          for (std::size_t k = 2; k < want; ++k) cands.push_back(static_cast<double>(k));
        }
        for (double d : cands) texts.push_back(double_lexical(d));
        break;
      }
      case Space::String:
      case Space::AnyUri:
      case Space::LangString: {
        for (const auto& pat : piece.patterns) {
          for (auto& str : pattern_candidates(pat)) texts.push_back(std::move(str));
        }
        // Strings of the least admitted length, counting in letters a..z.
        std::size_t len = std::max<std::uint64_t>(piece.min_len, 1);
        // A larger minimum length generates no strings here, so a huge facet value does not cost
        // memory.
        if (len <= 4096) {
          if (piece.min_len == 0) texts.push_back("");
          for (std::size_t i = 0; i < want; ++i) {
            std::string str(len, 'a');
            std::size_t v = i;
            // Writes i in base 26 from the right, with 'a' as zero: for length 2, i = 27 gives
            // "bb".
            for (std::size_t pos = len; pos-- > 0 && v > 0; v /= 26) str[pos] = static_cast<char>('a' + v % 26);
            if (piece.space == Space::AnyUri) {
              // Short bounds leave room for relative references only.
              texts.push_back(str);
              str = "http://example.org/" + str;
            }
            // A language-tagged literal needs a tag in its text. Ranges that demand another tag
            // reject these candidates in offer().
            if (piece.space == Space::LangString) str += "@en";
            texts.push_back(std::move(str));
          }
        }
        break;
      }
      case Space::Binary: {
        std::size_t len = std::max<std::uint64_t>(piece.min_len, 1);
        if (len <= 4096) {
          if (piece.min_len == 0) texts.push_back("");
          for (std::size_t i = 0; i < want && i < 65536; ++i) {
            // An octet takes two hex digits, so the text is twice the length in octets.
            std::string hex(len * 2, '0');
            std::size_t v = i;
            // Counts in hexadecimal from the right: for one octet, i = 26 gives "1A".
            for (std::size_t pos = hex.size(); pos-- > 0 && v > 0; v /= 16) hex[pos] = "0123456789ABCDEF"[v % 16];
            // Spelled for the range's own binary datatype as well.
            if (piece.origin && dt_of(*piece.origin) == Dt::Base64Binary) texts.push_back(hex_to_base64(hex));
            texts.push_back(std::move(hex));
          }
        }
        break;
      }
      case Space::DateTime: {
        std::vector<std::pair<Exact, bool>> starts;
        // Candidates start at the bounds, where a narrow range has its values, and keep the
        // bound's zoned or local kind.
        for (const auto& b : piece.lows) starts.emplace_back(b.value.num, b.value.zoned);
        for (const auto& b : piece.highs) starts.emplace_back(b.value.num, b.value.zoned);
        if (auto epoch = detail::parse_datetime("2000-01-01T00:00:00Z", false)) {
          // The fixed instant is added in both forms, so that a piece limited to one family, or
          // without bounds, still gets candidates.
          starts.emplace_back(epoch->num, true);
          starts.emplace_back(epoch->num, false);
        }
        for (const auto& [start, zoned] : starts) {
          for (std::size_t k = 0; k < want; ++k) {
            // Goes both ways in steps of one second, because a start may be a lower or an upper
            // bound. For k = 0 the same text arises twice, and seen drops the repeat.
            for (int dir : {1, -1}) {
              std::string t = detail::format_datetime_utc(
                  detail::exact_add(start, detail::exact_from_i128(dir * static_cast<int>(k))));
              if (t.empty()) continue;
              // Removing the final 'Z' turns the UTC text into a dateTime without zone.
              if (!zoned) t.pop_back();
              texts.push_back(std::move(t));
            }
          }
        }
        break;
      }
      default:
        break;
    }
    for (const auto& t : texts) {
      if (out.size() >= limit) break;
      // Every text is tried under each datatype. Many pairs do not fit and are dropped by offer(),
      // so the generators above need not know which datatype accepts a spelling.
      for (EntityId d : dts) offer({t, d});
    }
  }
  return out;
}

}  // namespace kavrendil::datatype
