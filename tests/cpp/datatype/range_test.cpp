// Data ranges: membership with facets, complements and definitions; value
// counts (exact where finite, unbounded otherwise); witnesses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dl_store.hpp"
#include "datatype/datatype.hpp"
#include "fixture.hpp"

namespace kavrendil::datatype {
namespace {

using core::DeId;
using testing::RangeBuilder;

// Takes the builder by mutable reference because making the value declares its datatype in the
// ontology when needed.
Membership in(RangeBuilder& b, DeId r, std::string_view lex, std::string_view dt) {
  return literal_range_membership(b.value(lex, dt), b.o, r);
}

TEST(RangeMembership, FacetsOnEveryFamily) {
  RangeBuilder b;
  DeId integer = b.type("xsd:integer");
  // Bounds compare numbers across datatypes, so the decimal 10.0 meets this integer range, while a
  // string fails on the base type.
  DeId max10 = b.facet(integer, "maxInclusive", "10");
  DeId min10x = b.facet(integer, "minExclusive", "10");
  // This is 2^53 + 1, which a double cannot hold: it rounds to 9007199254740992, and a comparison
  // through doubles would wrongly accept that value.
  DeId big = b.facet(integer, "minInclusive", "9007199254740993");
  // Length counts bytes, not digits: 0AFF is four digits but two bytes, and 0AFFFF is three.
  DeId hex2 = b.facet(b.type("xsd:hexBinary"), "length", "2");
  // Measured after decoding: AA== is one byte and fits, AAA= is two and does not.
  DeId b64 = b.facet(b.type("xsd:base64Binary"), "maxLength", "1");
  DeId str_min2 = b.facet(b.type("xsd:string"), "minLength", "2");
  DeId str_pat = b.facet(b.type("xsd:string"), "pattern", "[A-Z][a-z]+");
  // Covers 0 up to but not including 1. -0.0 is inside because it compares equal to 0, NaN is
  // outside because it compares with nothing, and a float 0.5 is outside because floats and
  // doubles are separate value spaces.
  DeId dbl = b.facet(b.facet(b.type("xsd:double"), "minInclusive", "0"), "maxExclusive", "1");
  // Zoned values are compared as instants: 10:00+05:00 is 05:00Z, too early, and 12:00+05:00 is
  // 07:00Z. A value without a zone counts only if it passes for every offset up to 14 hours. 10:00
  // on 1 January could be as early as 20:00Z the day before, so the answer is No; 10:00 on 2
  // January is at the earliest 20:00Z on 1 January, so it is Yes.
  DeId dt_min = b.facet(b.type("xsd:dateTime"), "minInclusive", "2000-01-01T06:00:00Z");
  // The value 5 would satisfy this facet, but a facet that is not evaluated gives Unknown and not
  // a guess.
  DeId unknown_facet = b.facet(integer, "totalDigits", "2");
  // Matches language tags by whole subtags and without regard to case: en covers en-GB and EN
  // covers en, but en does not cover eng. Even the star needs a tag to be present, so a plain
  // string fails.
  auto lang = [&](const char* range) {
    return b.intern(core::DataExpr::Facet{b.type("rdf:PlainLiteral"), testing::rdf("langRange"), range});
  };
  struct Case {
    DeId range;
    const char* lex;
    const char* dt;
    Membership expected;
  };
  const std::vector<Case> cases = {
      {max10, "15", "xsd:integer", Membership::No},
      {max10, "10.0", "xsd:decimal", Membership::Yes},
      {max10, "abc", "xsd:string", Membership::No},
      {min10x, "15", "xsd:integer", Membership::Yes},
      {min10x, "10", "xsd:integer", Membership::No},
      {big, "9007199254740992", "xsd:integer", Membership::No},  // exact, not through doubles
      {big, "9007199254740993", "xsd:integer", Membership::Yes},
      {hex2, "0AFF", "xsd:hexBinary", Membership::Yes},
      {hex2, "0AFFFF", "xsd:hexBinary", Membership::No},
      {b64, "AA==", "xsd:base64Binary", Membership::Yes},
      {b64, "AAA=", "xsd:base64Binary", Membership::No},
      {str_min2, "\xc3\xa9\xc3\xa9", "xsd:string", Membership::Yes},  // characters, not bytes
      {str_min2, "\xc3\xa9", "xsd:string", Membership::No},
      {str_pat, "Hello", "xsd:string", Membership::Yes},
      {str_pat, "hello", "xsd:string", Membership::No},
      {dbl, "0.5", "xsd:double", Membership::Yes},
      {dbl, "-0.0", "xsd:double", Membership::Yes},
      {dbl, "1", "xsd:double", Membership::No},
      {dbl, "NaN", "xsd:double", Membership::No},
      {dbl, "0.5", "xsd:float", Membership::No},
      {dt_min, "2000-01-01T10:00:00+05:00", "xsd:dateTime", Membership::No},
      {dt_min, "2000-01-01T12:00:00+05:00", "xsd:dateTime", Membership::Yes},
      {dt_min, "2000-01-01T10:00:00", "xsd:dateTime", Membership::No},  // depends on the missing zone
      {dt_min, "2000-01-02T10:00:00", "xsd:dateTime", Membership::Yes},
      {unknown_facet, "5", "xsd:integer", Membership::Unknown},
      {lang("en"), "x@en-GB", "rdf:PlainLiteral", Membership::Yes},
      {lang("EN"), "x@en", "rdf:PlainLiteral", Membership::Yes},
      {lang("en"), "x@eng", "rdf:PlainLiteral", Membership::No},
      {lang("en-GB"), "x@en", "rdf:PlainLiteral", Membership::No},
      {lang("en"), "x@", "rdf:PlainLiteral", Membership::No},  // no tag
      {lang("*"), "x@fr", "rdf:PlainLiteral", Membership::Yes},
      {lang("*"), "x", "xsd:string", Membership::No},
  };
  // The range id is printed with the value because the same lexical form appears against several
  // ranges.
  for (const auto& c : cases) EXPECT_EQ(in(b, c.range, c.lex, c.dt), c.expected) << c.lex << " range " << c.range;
}

TEST(RangeMembership, BooleanCombinationsAndDefinitions) {
  RangeBuilder b;
  DeId five = b.lit("5", "xsd:integer");
  DeId not_five = b.neg(five);
  DeId one_of = b.any({b.lit("a", "xsd:string"), b.lit("b", "xsd:string")});
  EXPECT_EQ(in(b, b.top(), "x", "xsd:string"), Membership::Yes);
  // An empty conjunction excludes nothing and an empty disjunction admits nothing, so the two
  // neutral cases give opposite answers.
  EXPECT_EQ(in(b, b.all({}), "x", "xsd:string"), Membership::Yes);
  EXPECT_EQ(in(b, b.any({}), "x", "xsd:string"), Membership::No);
  // The complement removes a value, not a spelling, so 5.0 as a decimal goes along with the
  // integer 5.
  EXPECT_EQ(in(b, not_five, "5.0", "xsd:decimal"), Membership::No);
  EXPECT_EQ(in(b, not_five, "6", "xsd:integer"), Membership::Yes);
  EXPECT_EQ(in(b, b.neg(one_of), "c", "xsd:string"), Membership::Yes);
  EXPECT_EQ(in(b, b.neg(one_of), "a", "xsd:string"), Membership::No);
  // URIs and strings are separate value spaces, so the string abc lies outside xsd:anyURI although
  // its text would be a valid one.
  EXPECT_EQ(in(b, b.neg(b.type("xsd:anyURI")), "abc", "xsd:string"), Membership::Yes);
  // No expression has this id, and the lookup must answer Unknown without reading past the end of
  // the store.
  EXPECT_EQ(in(b, 9999, "abc", "xsd:string"), Membership::Unknown);
  // A datatype defined as a restriction; and two datatypes defined as each other.
  core::EntityId small = b.dt("http://example.org/small");
  auto& store = core::dl_store_mut(b.o);
  DeId small_range = b.facet(b.type("xsd:integer"), "maxInclusive", "3");
  // The name gets its meaning only through this axiom. After it, 2 is inside because 2 <= 3, and 4
  // is outside.
  core::dl_store_push_axiom(core::dl_store_mut(b.o), core::DlAxiom::DatatypeDefinition{small, small_range});
  (void)store;
  EXPECT_EQ(in(b, b.type("http://example.org/small"), "2", "xsd:integer"), Membership::Yes);
  EXPECT_EQ(in(b, b.type("http://example.org/small"), "4", "xsd:integer"), Membership::No);
  core::EntityId x = b.dt("http://example.org/x"), y = b.dt("http://example.org/y");
  core::dl_store_push_axiom(core::dl_store_mut(b.o), core::DlAxiom::DatatypeDefinition{x, b.type("http://example.org/y")});
  core::dl_store_push_axiom(core::dl_store_mut(b.o), core::DlAxiom::DatatypeDefinition{y, b.type("http://example.org/x")});
  // Following x leads to y and back to x without reaching a built-in type. Each question then has
  // its own noncommittal answer: Unknown for membership, unbounded for the count, and no
  // witnesses.
  EXPECT_EQ(in(b, b.type("http://example.org/x"), "1", "xsd:integer"), Membership::Unknown);
  EXPECT_EQ(data_range_value_count(b.o, b.type("http://example.org/x")), kUnboundedCount);
  EXPECT_EQ(data_range_witnesses(b.o, b.type("http://example.org/x")).size(), 0u);
}

TEST(RangeMembership, DeepAndCyclicStoresEnd) {
  RangeBuilder b;
  // A hundred thousand nested complements, and a facet whose base is itself
  // (a store no reader builds, but an imported one could hold).
  DeId r = b.type("xsd:integer");
  // An even number of complements cancels out, so 5 logically belongs to the result, but at this
  // depth the expected answer is Unknown. The test mainly demands that evaluation returns at all,
  // where plain recursion could exhaust the stack.
  for (int i = 0; i < 100000; ++i) r = b.neg(r);
  auto& store = core::dl_store_mut(b.o);
  // The id is the index the next expression will get, so it has to be read before the push.
  // Appending directly is the way to build the loop, since interning can only return an id after
  // its operand is known.
  DeId self = static_cast<DeId>(store.data_exprs.size());
  store.data_exprs.push_back(core::DataExpr::Facet{self, testing::xsd("minInclusive"), "1"});
  for (DeId x : {r, self}) {
    EXPECT_EQ(literal_range_membership(b.value("5", "xsd:integer"), b.o, x), Membership::Unknown);
    EXPECT_EQ(data_range_value_count(b.o, x), kUnboundedCount);
    // An undecided range counts as non-empty, so that it can never cause a clash by itself.
    EXPECT_TRUE(data_range_non_empty(b.o, x));
    (void)data_range_witnesses(b.o, x);
  }
}

TEST(ValueCounts, ExactWhereFinite) {
  RangeBuilder b;
  DeId integer = b.type("xsd:integer");
  DeId d_float = b.type("xsd:float");
  DeId d_double = b.type("xsd:double");
  auto range = [&](DeId base, const char* lo, const char* hi) {
    return b.facet(b.facet(base, "minInclusive", lo), "maxInclusive", hi);
  };
  DeId dt = b.type("xsd:dateTime");
  // One more than the largest unsigned 64-bit integer, kept as text because no built-in integer
  // type is sure to hold it.
  const std::string two64 = "18446744073709551616";
  struct Case {
    // Real-valued bounds on integers move inward: 0.5 to 3.5 leaves 1, 2 and 3. Duplicates in a
    // union count once by value, so the integer 1 and the decimal 1.0 make one member, while the
    // integer 1 and the string 1 make two.
    DeId range;
    std::uint32_t expected;
  };
  // Complements are subtracted exactly: xsd:short without xsd:byte is 65536 - 256 = 65280, and -5
  // to 5 without the non-negative integers leaves -5 to -1, five values. Patterns and lengths
  // combine too: one or two digits give 10 + 100 strings, of which length 2 keeps 100. Above the
  // largest finite float, 3.4028235E38, only infinity is left, hence a count of 1.
  const std::vector<Case> cases = {
      {b.type("xsd:boolean"), 2},
      {b.type("xsd:byte"), 256},
      {b.type("xsd:unsignedShort"), 65536},
      {integer, kUnboundedCount},
      {b.top(), kUnboundedCount},
      {b.lit("5", "xsd:integer"), 1},
      {range(integer, "10", "20"), 11},
      {range(integer, "1", "2"), 2},
      {range(integer, "2", "1"), 0},
      {range(integer, "0.5", "3.5"), 3},
      {range(integer, two64.c_str(), (two64 + "5").c_str()), kUnboundedCount},
      {range(b.type("xsd:decimal"), "1.5", "1.5"), 1},
      {range(b.type("xsd:decimal"), "1", "2"), kUnboundedCount},
      {range(d_float, "0", "0"), 2},
      {range(d_double, "0", "0"), 2},
      {range(d_float, "1", "1"), 1},
      {range(d_double, "1", "INF"), kUnboundedCount},
      {range(d_float, "1", "NaN"), 0},
      {b.facet(b.facet(d_float, "minExclusive", "0"), "maxExclusive", "1.401298464324817e-45"), 0},
      // One bound: the infinity on the other side closes the range.
      {b.facet(d_float, "minInclusive", "INF"), 1},
      {b.facet(d_float, "minExclusive", "3.4028235E38"), 1},
      {b.facet(d_double, "maxInclusive", "-INF"), 1},
      {b.facet(d_float, "minExclusive", "INF"), 0},
      {range(dt, "2000-01-01T00:00:00Z", "2000-01-01T00:00:00Z"), 1},
      {range(dt, "2000-01-01T05:00:00+05:00", "2000-01-01T00:00:00Z"), 1},
      {range(dt, "2000-01-01T00:00:00", "2000-01-01T00:00:00Z"), 0},
      {range(dt, "2000-01-01T00:00:00", "2000-01-01T00:00:01"), kUnboundedCount},
      {b.facet(b.type("xsd:string"), "length", "0"), 1},
      {b.facet(b.type("xsd:string"), "pattern", "a(b|c)"), 2},
      {b.facet(b.type("xsd:string"), "pattern", "[0-9]{3}"), 1000},
      {b.facet(b.facet(b.type("xsd:string"), "pattern", "[0-9]{1,2}"), "length", "2"), 100},
      {b.facet(b.type("xsd:string"), "pattern", "x+"), kUnboundedCount},
      {b.facet(b.type("xsd:hexBinary"), "length", "1"), 256},
      {b.any({b.lit("a", "xsd:string"), b.lit("a", "xsd:string"), b.type("xsd:boolean")}), 3},
      {b.any({b.lit("1", "xsd:integer"), b.lit("1.0", "xsd:decimal")}), 1},
      {b.any({b.lit("1", "xsd:integer"), b.lit("1", "xsd:string")}), 2},
      {b.any({integer, b.lit("5", "xsd:integer")}), kUnboundedCount},
      {b.all({}), kUnboundedCount},
      {b.all({b.type("xsd:byte"), b.type("xsd:short")}), 256},
      {b.all({b.type("xsd:byte"), b.type("xsd:string")}), 0},
      {b.all({b.type("xsd:boolean"), b.neg(b.lit("true", "xsd:boolean"))}), 1},
      {b.all({range(integer, "1", "3"), b.neg(b.lit("2", "xsd:integer"))}), 2},
      {b.all({b.type("xsd:float"), b.type("xsd:double")}), 0},
      {b.all({b.type("xsd:integer"), b.neg(b.type("owl:real"))}), 0},
      // The reals outside an integer datatype: beyond its bounds, or fractions.
      {b.all({b.type("xsd:byte"), b.neg(b.type("xsd:short"))}), 0},
      {b.all({b.type("xsd:short"), b.neg(b.type("xsd:byte"))}), 65280},
      {b.all({range(integer, "-5", "5"), b.neg(b.type("xsd:nonNegativeInteger"))}), 5},
      {b.all({range(b.type("xsd:decimal"), "2", "2"), b.neg(integer)}), 0},
      {b.all({range(b.type("xsd:decimal"), "2.5", "2.5"), b.neg(integer)}), 1},
      {b.neg(b.neg(b.type("xsd:byte"))), 256},
      {b.all({range(dt, "2000-01-01T00:00:00Z", "2000-01-01T00:00:00Z"), b.neg(b.type("xsd:dateTimeStamp"))}), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(data_range_value_count(b.o, c.range), c.expected) << "range " << c.range;
  // Emptiness is claimed only where it is certain, as for these two disjoint types.
  EXPECT_FALSE(data_range_non_empty(b.o, b.all({b.type("xsd:byte"), b.type("xsd:string")})));
  EXPECT_TRUE(data_range_non_empty(b.o, b.facet(b.type("xsd:string"), "pattern", "[a-z]+")));
}

TEST(ValueCounts, FloatAndDateTimeBounds) {
  EXPECT_EQ(float_value_count(0.0, 0.0, true), 2u);
  // The two zeros are counted separately although they compare equal.
  EXPECT_EQ(float_value_count(-0.0, 0.0, false), 2u);
  EXPECT_EQ(float_value_count(1.0, 1.0, true), 1u);
  // The upper bound is the very next double after 1.0, so only the two ends are counted.
  EXPECT_EQ(float_value_count(1.0, std::nextafter(1.0, 2.0), false), 2u);
  // The number of doubles here is finite but far beyond 32 bits, so it is reported as unbounded.
  EXPECT_EQ(float_value_count(0.0, 1.0, false), kUnboundedCount);
  EXPECT_EQ(float_value_count(1.0, std::nan(""), true), 0u);
  EXPECT_EQ(float_value_count(2.0, 1.0, true), 0u);
  EXPECT_EQ(date_time_value_count("2000-01-01T00:00:00Z", "2000-01-01T05:00:00+05:00"), 1u);
  EXPECT_EQ(date_time_value_count("2000-01-01T00:00:00", "2000-01-01T00:00:00"), 1u);
  // The same clock time with and without a zone does not pin one instant, so nothing lies between
  // the bounds. When neither side has a zone, as in the line above, one value does.
  EXPECT_EQ(date_time_value_count("2000-01-01T00:00:00", "2000-01-01T00:00:00Z"), 0u);
  EXPECT_EQ(date_time_value_count("2000-01-01T00:00:01Z", "2000-01-01T00:00:00Z"), 0u);
  // Seconds may carry fractions of any length, so even a one-second span has no finite count.
  EXPECT_EQ(date_time_value_count("2000-01-01T00:00:00Z", "2000-01-01T00:00:01Z"), kUnboundedCount);
  EXPECT_EQ(literal_length("0AFF", testing::xsd("hexBinary")), 2u);
  // Three digits do not form whole bytes, and the maximum value marks a literal that has no
  // length.
  EXPECT_EQ(literal_length("0AF", testing::xsd("hexBinary")), UINT64_MAX);
  EXPECT_EQ(literal_length("AA==", testing::xsd("base64Binary")), 1u);
  EXPECT_EQ(literal_length("\xc3\xa9t\xc3\xa9", testing::xsd("string")), 3u);
}

TEST(ValueCounts, SeveralRangesAndExclusions) {
  RangeBuilder b;
  DeId integer = b.type("xsd:integer");
  DeId seven = b.lit("7", "xsd:integer");
  std::vector<DeId> r1{seven, integer};
  std::vector<LiteralValue> none;
  // With no ranges there is nothing to restrict the value, so the count is unbounded and not zero.
  EXPECT_EQ(range_candidate_count(b.o, {}, none), kUnboundedCount);
  EXPECT_EQ(range_candidate_count(b.o, r1, none), 1u);
  std::vector<LiteralValue> ex{b.value("7.0", "xsd:decimal")};
  // The ranges are intersected first, leaving only 7, and the exclusion then removes it because
  // 7.0 is the same number.
  EXPECT_EQ(range_candidate_count(b.o, r1, ex), 0u);
  std::vector<DeId> r2{b.type("xsd:boolean")};
  std::vector<LiteralValue> ex2{b.value("1", "xsd:boolean")};
  // The literal "1" is another spelling of true, so false is the one value left.
  EXPECT_EQ(range_candidate_count(b.o, r2, ex2), 1u);
  std::vector<DeId> r3{integer};
  // Taking one value away from an unbounded range leaves it unbounded.
  EXPECT_EQ(range_candidate_count(b.o, r3, ex), kUnboundedCount);
}

TEST(Witnesses, CertainMembers) {
  RangeBuilder b;
  DeId integer = b.type("xsd:integer");
  DeId pinned = b.facet(b.facet(integer, "minInclusive", "5"), "maxInclusive", "5");
  auto w = data_range_witnesses(b.o, pinned);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].lexical, "5");
  // These ranges are ones where an obvious sample would miss: decimals that are not integers need
  // a fraction such as 0.5, rationals that are not decimals need one such as 1/3, and a double
  // above the largest finite one can only be infinity.
  for (DeId r : {b.type("xsd:boolean"), b.facet(b.type("xsd:string"), "pattern", "[0-9]{3}-x"),
                 b.facet(b.facet(b.type("xsd:double"), "minExclusive", "1"), "maxExclusive", "2"),
                 b.facet(b.type("xsd:dateTime"), "minInclusive", "2020-05-01T00:00:00Z"),
                 b.all({b.type("xsd:byte"), b.neg(b.lit("0", "xsd:integer"))}),
                 b.all({b.type("xsd:decimal"), b.neg(integer)}), b.all({b.type("xsd:short"), b.neg(b.type("xsd:byte"))}),
                 b.all({b.type("owl:rational"), b.neg(b.type("xsd:decimal"))}),
                 b.all({b.type("owl:real"), b.neg(b.type("xsd:decimal"))}),
                 b.all({b.type("xsd:dateTime"), b.neg(b.type("xsd:dateTimeStamp"))}),
                 b.facet(b.type("xsd:base64Binary"), "length", "1"), b.facet(b.type("xsd:float"), "minInclusive", "INF"),
                 b.facet(b.type("xsd:double"), "minExclusive", "1.7976931348623157e308"), b.facet(b.type("xsd:anyURI"), "length", "1")}) {
    auto ws = data_range_witnesses(b.o, r);
    EXPECT_FALSE(ws.empty()) << "range " << r;
    // Every witness is put back through the membership check, and Unknown is not enough, because a
    // witness is offered as proof that the range has a value.
    for (const auto& l : ws) EXPECT_EQ(literal_range_membership(l, b.o, r), Membership::Yes) << l.lexical;
  }
  EXPECT_TRUE(data_range_witnesses(b.o, b.all({b.type("xsd:byte"), b.type("xsd:string")})).empty());
  // Many distinct witnesses where the range has them.
  DatatypeContext many(b.o);
  // These types are interned after the context was built, so the context must take in later
  // additions to the store. The narrow decimal range checks that distinct values are still found
  // when there is no integer to use.
  for (DeId r : {integer, b.type("xsd:string"), b.type("xsd:float"), b.type("xsd:dateTime"), b.type("xsd:hexBinary"),
                 b.facet(b.facet(b.type("xsd:decimal"), "minExclusive", "0"), "maxExclusive", "0.001"),
                 b.facet(b.type("xsd:string"), "length", "3"), b.type("rdf:PlainLiteral")}) {
    std::vector<DeId> rs{r};
    auto ws = many.witnesses(rs, {}, 20);
    EXPECT_EQ(ws.size(), 20u) << "range " << r;
    for (std::size_t i = 0; i < ws.size(); ++i) {
      EXPECT_EQ(many.membership(ws[i], r), Membership::Yes) << ws[i].lexical;
      // Distinctness has to be certain: an Unknown here would mean that two witnesses might be one
      // value, and counting them as 20 would be wrong.
      for (std::size_t j = 0; j < i; ++j) EXPECT_EQ(many.equality(ws[i], ws[j]), Membership::No);
    }
  }
  DatatypeContext ctx(b.o);
  std::vector<DeId> rs{b.type("xsd:boolean")};
  std::vector<LiteralValue> ex{b.value("true", "xsd:boolean")};
  // Five are requested but only false remains once true is excluded, so the limit is an upper
  // bound and not a promise.
  auto only = ctx.witnesses(rs, ex, 5);
  ASSERT_EQ(only.size(), 1u);
  // Compared by value because the witness might be spelled either false or 0.
  EXPECT_EQ(ctx.equality(only[0], b.value("false", "xsd:boolean")), Membership::Yes);
}

// How many values ranges certainly share, asked for counts far beyond what
// could be listed: yes only where the value space is counted exactly, and
// never where the count is a guess.
TEST(ValueCounts, AtLeastCountsWithoutListing) {
  RangeBuilder b;
  DeId integer = b.type("xsd:integer");
  auto range = [&](DeId base, const char* lo, const char* hi) {
    return b.facet(b.facet(base, "minInclusive", lo), "maxInclusive", hi);
  };
  const std::string two64 = "18446744073709551616";
  struct Case {
    // A value must lie in all of these ranges: the non-negative integers and xsd:short share 0 to
    // 32767, so 32768 is reached and 32769 is not.
    std::vector<DeId> ranges;
    std::uint64_t n;
    // False means that the number is not proved, not that it is out of reach: the integers without
    // 1 are infinite, yet 100 of them are not claimed.
    bool expected;
  };
  // The boundary rows come in pairs around an exact count: 0 to 99999999 holds 100000000 integers,
  // and lowering the top by one falls just short. Floats have 2^32 bit patterns, but some of those
  // are NaN, so the distinct values stay below that number while 2^31 is safely reached.
  // xsd:NCName shows the two routes: 20 can be proved by listing witnesses, whereas 100 would need
  // a count that is not available.
  const std::vector<Case> cases = {
      {{b.top()}, 1ull << 40, true},
      {{b.type("rdfs:Literal")}, 2147483648ull, true},
      {{integer}, 4000000000ull, true},
      {{b.type("xsd:string")}, 1ull << 40, true},
      {{b.type("xsd:dateTime")}, 100000, true},
      {{b.type("xsd:double")}, 4294967295ull, true},
      {{b.type("xsd:float")}, 2147483648ull, true},
      // Just under 2^32 floats: not known to reach that.
      {{b.type("xsd:float")}, 4294967295ull, false},
      {{b.type("xsd:byte")}, 256, true},
      {{b.type("xsd:byte")}, 257, false},
      {{b.type("xsd:boolean")}, 3, false},
      {{b.type("xsd:boolean")}, 100, false},
      {{b.type("xsd:nonNegativeInteger"), b.type("xsd:short")}, 32768, true},
      {{b.type("xsd:nonNegativeInteger"), b.type("xsd:short")}, 32769, false},
      {{range(integer, "0", "99999999")}, 100000000, true},
      {{range(integer, "0", "99999998")}, 100000000, false},
      {{b.facet(integer, "minInclusive", "5")}, 1ull << 40, true},
      {{range(b.type("xsd:decimal"), "0", "0")}, 100, false},
      {{range(b.type("xsd:decimal"), "0", "1")}, 1ull << 40, true},
      {{b.type("xsd:byte"), b.type("xsd:string")}, 100, false},
      // Six integers too large for the count to reach: not claimed.
      {{range(integer, two64.c_str(), (two64 + "5").c_str())}, 100, false},
      // Widened by the approximation (a pattern, a string subtype, a
      // complement): not claimed, however large they are.
      {{b.facet(b.type("xsd:string"), "pattern", "x+")}, 100, false},
      {{b.type("xsd:NCName")}, 100, false},
      {{b.all({integer, b.neg(b.lit("1", "xsd:integer"))})}, 100, false},
      // A few values are shown by witnesses, whatever the range.
      {{b.type("xsd:NCName")}, 20, true},
      {{b.type("xsd:boolean")}, 2, true},
  };
  DatatypeContext ctx(b.o);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(ctx.at_least(cases[i].ranges, cases[i].n), cases[i].expected) << "case " << i;
}

}  // namespace
}  // namespace kavrendil::datatype
