// Literal values: exact numeric comparison, datatype
// membership, equality and keys, XML canonical text, XSD patterns and
// dateTime order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "datatype/datatype.hpp"
#include "fixture.hpp"

namespace kavrendil::datatype {
namespace {

using testing::RangeBuilder;

// Each row is compared in one direction only, and order gives the sign of a relative to b. Where
// comparable is false the order column is just filler: the loop does not read it, so those rows
// pin nothing about the order of an incomparable pair.
TEST(NumericReadings, ExactComparisonTable) {
  struct Case {
    const char* a;
    const char* b;
    bool comparable;
    int order;
  };
  // These strings need names because the rows keep only their c_str() pointers. A temporary would
  // be destroyed once the table is built and leave the row dangling.
  const std::string big = "1" + std::string(40, '0');        // 10^40, beyond 128 bits
  const std::string big1 = "1" + std::string(39, '0') + "1";  // 10^40 + 1
  const std::vector<Case> cases = {
      {"1", "1.0", true, 0},
      {"1/2", "0.5", true, 0},
      {"-INF", "0", true, -1},
      {"NaN", "1", false, 0},
      {"abc", "1", false, 0},
      {"-0", "0", true, 0},
      {"9007199254740993", "9007199254740992", true, 1},  // above 2^53: doubles would call them equal
      {"18446744073709551617", "18446744073709551616", true, 1},  // beyond 64 bits
      {big.c_str(), big1.c_str(), true, -1},
      {"1e400", "1e399", true, 1},
      {"0.3333333333333333333333333333333333333334", "1/3", true, 1},
      {"-1.5", "-3/2", true, 0},
  };
  // Long decimals of different scales compare in linear time.
  const std::string long_a = "1." + std::string(200000, '0') + "1";
  // With one zero fewer, the final 1 sits one decimal place higher than in long_a. So long_b
  // exceeds 1 by ten times as much and the expected order is -1. As doubles both would round to 1
  // and look equal.
  const std::string long_b = "1." + std::string(199999, '0') + "1";
  EXPECT_EQ(compare_numeric(long_a, long_b), (Ordering{true, -1}));
  for (const auto& c : cases) {
    Ordering o = compare_numeric(c.a, c.b);
    EXPECT_EQ(o.comparable, c.comparable) << c.a << " vs " << c.b;
    // An incomparable result says nothing useful about order, so order is checked only where the
    // row expects a comparison to succeed.
    if (c.comparable) {
      EXPECT_EQ(o.order, c.order) << c.a << " vs " << c.b;
    }
  }
}

// Each row builds a literal from lexical and datatype, then asks whether its value lies in target,
// which may be a different datatype. The answer has three states, so a row expecting No also fails
// if the code merely gives up with Unknown.
TEST(DatatypeMembership, ValueSpaceMatrix) {
  RangeBuilder b;
  struct Case {
    const char* lexical;
    const char* datatype;
    const char* target;
    Membership expected;
  };
  // The value of twenty lies between 2^63 and 2^64, so it fits xsd:unsignedLong but would overflow
  // a signed 64-bit integer. With its 42 digits, huge goes beyond 128 bits as well, so bounds must
  // be checked without a fixed-width conversion.
  const std::string twenty = "12345678901234567890";
  const std::string huge = "123456789012345678901234567890123456789012";
  // Membership follows the value, not the declared type: 5.0 as a decimal is a whole number and
  // counts as an integer, 4/2 reduces to 2, and 1/4 is the finite decimal 0.25 while 1/3 has no
  // finite expansion. The float and double value spaces are disjoint from each other and from
  // owl:real, so a float 1 belongs to neither of the others. Unknown is expected where the
  // literal's own datatype fixes no value.
  const std::vector<Case> cases = {
      {"-5", "xsd:integer", "xsd:integer", Membership::Yes},
      {"-5", "xsd:long", "xsd:integer", Membership::Yes},
      {twenty.c_str(), "xsd:integer", "xsd:integer", Membership::Yes},
      {huge.c_str(), "xsd:integer", "xsd:nonNegativeInteger", Membership::Yes},
      {huge.c_str(), "xsd:integer", "xsd:long", Membership::No},
      {"18446744073709551616", "xsd:integer", "xsd:unsignedLong", Membership::No},
      {twenty.c_str(), "xsd:integer", "xsd:unsignedLong", Membership::Yes},
      {"18446744073709551615", "xsd:integer", "xsd:unsignedLong", Membership::Yes},
      {"5.0", "xsd:decimal", "xsd:integer", Membership::Yes},
      {"5.5", "xsd:decimal", "xsd:integer", Membership::No},
      {"300", "xsd:integer", "xsd:unsignedByte", Membership::No},
      {"255", "xsd:integer", "xsd:unsignedByte", Membership::Yes},
      {"-129", "xsd:integer", "xsd:byte", Membership::No},
      {"05", "xsd:integer", "xsd:byte", Membership::Yes},
      {"abc", "xsd:string", "xsd:integer", Membership::No},
      {"12", "xsd:integer", "xsd:string", Membership::No},
      {"1", "xsd:float", "xsd:double", Membership::No},
      {"1", "xsd:float", "owl:real", Membership::No},
      {"1", "xsd:integer", "xsd:float", Membership::No},
      {"1", "xsd:integer", "owl:real", Membership::Yes},
      {"1/4", "owl:rational", "xsd:decimal", Membership::Yes},
      {"1/3", "owl:rational", "xsd:decimal", Membership::No},
      {"1/3", "owl:rational", "owl:real", Membership::Yes},
      {"4/2", "owl:rational", "xsd:integer", Membership::Yes},
      {"abc", "xsd:string", "rdf:PlainLiteral", Membership::Yes},
      {"abc@en", "rdf:langString", "rdf:PlainLiteral", Membership::Yes},
      {"abc@en", "rdf:langString", "xsd:string", Membership::No},
      {"abc", "xsd:string", "rdf:langString", Membership::No},
      {"abc", "xsd:string", "xsd:anyURI", Membership::No},
      {"a b", "xsd:string", "xsd:token", Membership::Yes},
      {" a", "xsd:string", "xsd:token", Membership::No},
      {"true", "xsd:boolean", "xsd:boolean", Membership::Yes},
      {"2000-01-01T00:00:00Z", "xsd:dateTime", "xsd:dateTimeStamp", Membership::Yes},
      {"2000-01-01T00:00:00", "xsd:dateTime", "xsd:dateTimeStamp", Membership::No},
      {"7", "rdfs:Literal", "xsd:byte", Membership::Unknown},
      {"7", "xsd:integer", "rdfs:Literal", Membership::Yes},
      {"x", "http://example.org/dt", "xsd:string", Membership::Unknown},
  };
  for (const auto& c : cases) {
    // All rows share the one builder, so the literal and the target datatype are resolved against
    // the same ontology b.o that is passed to the membership call.
    LiteralValue lit = b.value(c.lexical, c.datatype);
    EXPECT_EQ(literal_datatype_membership(b.o, lit, b.dt(c.target)), c.expected)
        << c.lexical << "^^" << c.datatype << " in " << c.target;
  }
  // "%23" spells the fragment separator.
  auto hash = *core::declare_entity(b.o, "http://www.w3.org/2001/XMLSchema%23integer", core::EntityKind::Datatype);
  // Yes is possible only if the entity declared with the escaped spelling is treated as
  // xsd:integer itself, whose value space contains each xsd:int. Taken as an unfamiliar datatype,
  // it could not give a definite answer.
  EXPECT_EQ(literal_datatype_membership(b.o, b.value("3", "xsd:int"), hash), Membership::Yes);
}

// The first list holds texts outside the lexical space of their datatype, the second holds unusual
// texts that must still be accepted. Keeping both guards against a check that is too lax as well
// as one that is too strict.
TEST(DatatypeMembership, IllTypedLiterals) {
  RangeBuilder b;
  // Some rows fail for less visible reasons. 0AF has an odd number of hex digits, and 2001 is not
  // a leap year. QR== and QUF= have the right length but leave non-zero bits in the unused tail: R
  // is 17, binary 010001, and its last four bits must be zero. No text is valid for owl:real, so
  // even 1 is ill-typed there.
  for (auto [lex, dt] : std::vector<std::pair<const char*, const char*>>{
           {"abc", "xsd:integer"}, {"300", "xsd:byte"}, {"1.5", "xsd:integer"}, {"maybe", "xsd:boolean"},
           {"0AF", "xsd:hexBinary"}, {"2001-02-29T00:00:00", "xsd:dateTime"}, {"1,5", "xsd:decimal"},
           {"A===", "xsd:base64Binary"}, {"QR==", "xsd:base64Binary"}, {"QUF=", "xsd:base64Binary"},
           {"1/0", "owl:rational"}, {"-INF", "owl:rational"}, {"1", "owl:real"}, {"1/3", "owl:real"}, {"one", "owl:rational"}, {"1/2/3", "owl:rational"}}) {
    EXPECT_TRUE(literal_is_ill_typed(b.o, b.value(lex, dt))) << lex << "^^" << dt;
  }
  // QQ== passes where QR== fails because Q is 16, binary 010000, which leaves the four spare bits
  // zero. The hour 24:00:00 is allowed as the end of a day, and 2000 is a leap year. A datatype
  // the code does not know cannot prove a text wrong, so its literals are not reported as
  // ill-typed.
  for (auto [lex, dt] : std::vector<std::pair<const char*, const char*>>{
           {"-0", "xsd:integer"}, {"5.", "xsd:decimal"}, {".5", "xsd:decimal"}, {"-INF", "xsd:float"},
           {"2000-02-29T24:00:00Z", "xsd:dateTime"}, {"anything", "http://example.org/dt"}, {"1/3", "owl:rational"},
           {"QQ==", "xsd:base64Binary"}, {"QUE=", "xsd:base64Binary"},
           {"1e5000", "owl:rational"}, {"-2 / 4", "owl:rational"}}) {
    EXPECT_FALSE(literal_is_ill_typed(b.o, b.value(lex, dt))) << lex << "^^" << dt;
  }
}

// Equality and canonical keys are tested together on the same pairs, since anything that groups
// literals by key relies on the two agreeing.
TEST(LiteralEquality, ValuesNotTexts) {
  RangeBuilder b;
  struct Case {
    const char* la;
    const char* da;
    const char* lb;
    const char* db;
    Membership expected;
  };
  // Zero shows why the datatype matters: -0 and 0 are one integer, but -0.0 and 0.0 are two
  // doubles, while NaN counts as identical to itself. Language tags ignore case, and an empty tag,
  // as in abc@, leaves a plain string. 10:00 at +05:00 is 05:00Z, so those two agree, but a
  // dateTime without a zone does not equal one with a zone.
  const std::vector<Case> cases = {
      {"05", "xsd:integer", "5", "xsd:integer", Membership::Yes},
      {"2", "xsd:integer", "2.0", "xsd:decimal", Membership::Yes},
      {"0.5", "xsd:decimal", "1/2", "owl:rational", Membership::Yes},
      {"1/3", "owl:rational", "0.3", "xsd:decimal", Membership::No},
      {"1.5", "xsd:decimal", "1.5", "xsd:double", Membership::No},
      {"-0", "xsd:integer", "0", "xsd:integer", Membership::Yes},
      {"-0.0", "xsd:double", "0.0", "xsd:double", Membership::No},  // two float values
      {"NaN", "xsd:double", "NaN", "xsd:double", Membership::Yes},
      {"INF", "xsd:float", "+INF", "xsd:float", Membership::Yes},
      {"1.0", "xsd:float", "1", "xsd:float", Membership::Yes},
      {"abc", "xsd:string", "abd", "xsd:string", Membership::No},
      {"abc", "xsd:string", "abc@en", "rdf:langString", Membership::No},
      {"abc@EN", "rdf:langString", "abc@en", "rdf:langString", Membership::Yes},
      {"abc@en", "rdf:PlainLiteral", "abc@en", "rdf:langString", Membership::Yes},
      {"abc@", "rdf:PlainLiteral", "abc", "xsd:string", Membership::Yes},
      {"true", "xsd:boolean", "1", "xsd:boolean", Membership::Yes},
      {"0aff", "xsd:hexBinary", "0AFF", "xsd:hexBinary", Membership::Yes},
      {"2000-01-01T10:00:00+05:00", "xsd:dateTime", "2000-01-01T05:00:00Z", "xsd:dateTime", Membership::Yes},
      {"2000-01-01T05:00:00", "xsd:dateTime", "2000-01-01T05:00:00Z", "xsd:dateTime", Membership::No},
      {"x", "http://example.org/dt", "x", "http://example.org/dt", Membership::Yes},
      {"x", "http://example.org/dt", "y", "http://example.org/dt", Membership::Unknown},
  };
  for (const auto& c : cases) {
    auto a = b.value(c.la, c.da);
    auto bb = b.value(c.lb, c.db);
    EXPECT_EQ(literal_equality(b.o, a, bb), c.expected) << c.la << " vs " << c.lb;
    // The keys must coincide for equal values and differ for unequal ones. A key that was too
    // coarse would merge distinct literals, and one that was too fine would split a single value
    // in two.
    bool same_key = canonical_literal_key(b.o, a) == canonical_literal_key(b.o, bb);
    // For an Unknown pair neither outcome is required of the keys, so they are left unchecked.
    if (c.expected != Membership::Unknown) {
      EXPECT_EQ(same_key, c.expected == Membership::Yes) << c.la << " vs " << c.lb;
    }
  }
}

TEST(CanonicalXml, AttributesOrderSpacesAndEmptyElements) {
  // Attributes are sorted, extra space between them is dropped, and the self-closing form is
  // expanded into a start and an end tag.
  EXPECT_EQ(canonical_literal("<a  y=\"2\"   x=\"1\"/>"), canonical_literal("<a x=\"1\" y=\"2\"></a>"));
  EXPECT_EQ(canonical_literal("<br />"), "<br></br>");
  EXPECT_EQ(canonical_literal("<br></br>"), "<br></br>");
  // The name stays apart from the first attribute.
  EXPECT_NE(canonical_literal("<ab x=\"1\"/>"), canonical_literal("<a bx=\"1\"/>"));
  // Only space between attributes is normalised. The two spaces inside the quoted value belong to
  // the data and must survive.
  EXPECT_EQ(canonical_literal("<a x=\"1  2\"/>"), "<a x=\"1  2\"></a>");
  // Character data, comments and line ends: text is significant.
  EXPECT_EQ(canonical_literal("<!-- c  d -->"), "<!-- c  d -->");
  // Collapsing runs of spaces in character data would make two different literals equal.
  EXPECT_NE(canonical_literal("<b>a  b</b>"), canonical_literal("<b>a b</b>"));
  EXPECT_NE(canonical_literal("\n<br/>"), canonical_literal("<br/>"));
  // Space inside a tag after its name disappears, while the CR LF in the text becomes a single LF.
  EXPECT_EQ(canonical_literal("<b\n>x\r\ny</b >"), "<b>x\ny</b>");
  // Single quotes turn into double quotes and a line break inside an attribute value becomes a
  // space, but a greater-than sign there stays unescaped.
  EXPECT_EQ(canonical_literal("<a t='x>y' u=\"1\n2\"/>"), "<a t=\"x>y\" u=\"1 2\"></a>");
  // A CDATA section is replaced by its text, so the less-than sign has to be escaped to remain
  // character data.
  EXPECT_EQ(canonical_literal("<![CDATA[a<b]]>"), "a&lt;b");
}

TEST(Patterns, XsdSyntaxWholeString) {
  struct Case {
    const char* pattern;
    const char* text;
    Membership expected;
  };
  // Non-ASCII texts are given as UTF-8 bytes, and one two-byte sequence must count as one
  // character. In [a-z-[aeiou]] the inner class is subtracted, so bad fails at its a. An unclosed
  // bracket and the back-reference \1 are not valid XSD patterns and give Unknown rather than No.
  const std::vector<Case> cases = {
      {"ab(c|d)", "abc", Membership::Yes},
      {"ab(c|d)", "xabcx", Membership::No},  // whole string, no substring search
      {"ab(c*)", "abccc", Membership::Yes},
      {"ab(c+)", "ab", Membership::No},
      {"[a-z]+", "hello", Membership::Yes},
      {"[a-z]+", "Hello", Membership::No},
      {"[0-9]{3}-[0-9]{2}-[0-9]{4}", "123-45-6789", Membership::Yes},
      {"[0-9]{3}-[0-9]{2}-[0-9]{4}", "123-456-789", Membership::No},
      {"^abc$", "^abc$", Membership::Yes},  // anchors are plain characters in XSD
      {"^abc$", "abc", Membership::No},
      {"[a-z-[aeiou]]+", "bcd", Membership::Yes},
      {"[a-z-[aeiou]]+", "bad", Membership::No},
      {"\\d+", "\xd9\xa3", Membership::Yes},  // Arabic-Indic digit three
      {"\\i\\c*", "_x1", Membership::Yes},
      {"\\i\\c*", "1x", Membership::No},
      {"\\w+", "a-b", Membership::No},
      {"\\p{Lu}\\p{Ll}*", "Hello", Membership::Yes},
      {"\\p{IsBasicLatin}+", "abc", Membership::Yes},
      {"\\p{IsBasicLatin}+", "\xc3\xa9", Membership::No},
      {".", "\n", Membership::No},
      {"a{2,3}", "aaaa", Membership::No},
      {"(a|b)?c", "c", Membership::Yes},
      {"", "", Membership::Yes},
      {"", "a", Membership::No},
      {"[", "[", Membership::Unknown},
      {"\\1", "a", Membership::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pattern_membership(c.text, c.pattern), c.expected) << c.pattern << " on " << c.text;
  }
  // Candidates satisfy their pattern.
  for (const char* p : {"ab(c|d)", "[0-9]{3}-[0-9]{2}", "x+y?", "\\d{4}"}) {
    auto cands = pattern_candidates(p);
    // An empty candidate list would make the loop below pass without checking anything.
    ASSERT_FALSE(cands.empty()) << p;
    for (const auto& s : cands) EXPECT_TRUE(pattern_matches(s, p)) << p << " gave " << s;
  }
  // Linear time: a classic catastrophic-backtracking shape answers at once.
  EXPECT_EQ(pattern_membership(std::string(5000, 'a') + "b", "(a+)+c"), Membership::No);
}

TEST(DateTimeOrder, ZonesApplied) {
  struct Case {
    const char* a;
    const char* b;
    bool comparable;
    int order;
  };
  // 10:00 at +05:00 is 05:00Z, hence before 06:00Z. A missing zone may stand for any offset up to
  // 14 hours either way: midnight on 2 January is at the earliest 10:00Z on 1 January, still after
  // 00:00Z that day, so this pair can be ordered. Month 13 is no valid date and compares with
  // nothing.
  const std::vector<Case> cases = {
      {"2000-01-01T10:00:00+05:00", "2000-01-01T06:00:00Z", true, -1},
      {"2000-01-01T10:00:00+05:00", "2000-01-01T05:00:00Z", true, 0},
      {"2000-01-01T00:00:00Z", "2000-01-01T00:00:00", false, 0},   // zone-less: within 14 hours
      {"2000-01-01T00:00:00Z", "2000-01-02T00:00:00", true, -1},  // more than 14 hours apart
      {"1965-04-15T00:00:00", "2000-01-01T00:00:00", true, -1},
      {"2000-01-01T10:00:00.500", "2000-01-01T10:00:00.5", true, 0},
      {"1999-12-31T24:00:00Z", "2000-01-01T00:00:00Z", true, 0},
      {"-0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", true, -1},
      {"2000-13-01T00:00:00Z", "2000-01-01T00:00:00Z", false, 0},
  };
  for (const auto& c : cases) {
    Ordering o = compare_datetime(c.a, c.b);
    EXPECT_EQ(o.comparable, c.comparable) << c.a << " vs " << c.b;
    if (c.comparable) {
      EXPECT_EQ(o.order, c.order) << c.a << " vs " << c.b;
    }
  }
}

// The bound is passed as text where it has 30 digits and no built-in integer could hold it, and as
// a plain number where it is small.
TEST(DatatypePredicates, IntegerBounds) {
  EXPECT_TRUE(integer_fits_datatype(testing::xsd("integer"), "123456789012345678901234567890"));
  EXPECT_FALSE(integer_fits_datatype(testing::xsd("long"), "123456789012345678901234567890"));
  // -128 is the lowest xsd:byte, so this checks that the limit is inclusive. The membership table
  // rejects -129.
  EXPECT_TRUE(integer_fits_datatype(testing::xsd("byte"), -128));
}

}  // namespace
}  // namespace kavrendil::datatype
