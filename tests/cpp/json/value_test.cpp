/*
 * Parses whole texts into a Value tree and checks its contents, its compact rewriting and the
 * exact message and position of each refusal. A table covers malformed input; the other tests
 * cover number kinds, escapes, repeated keys and nesting depth.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/value.hpp"

namespace kj = kavrendil::json;

namespace {

std::string parse_error(const std::string& text) {
  auto v = kj::parse(text);
  if (v) return "ok";
  return v.error().display();
}

struct Case {
  const char* text;
  const char* expected;
};

class ValueErrors : public ::testing::TestWithParam<Case> {};

TEST_P(ValueErrors, MessageAndPosition) {
  EXPECT_EQ(parse_error(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValueErrors,
    ::testing::Values(
        Case{"", "EOF while parsing a value at line 1 column 0"},
        Case{"   ", "EOF while parsing a value at line 1 column 3"},
        Case{"[1,]", "trailing comma at line 1 column 4"},
        Case{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        Case{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        Case{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        Case{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        Case{"{1:2}", "key must be a string at line 1 column 2"},
        Case{"[1] x", "trailing characters at line 1 column 5"},
        Case{"nul", "EOF while parsing a value at line 1 column 3"},
        Case{"nulx", "expected ident at line 1 column 4"},
        Case{"[", "EOF while parsing a list at line 1 column 1"},
        Case{"{", "EOF while parsing an object at line 1 column 1"},
        Case{"\"abc", "EOF while parsing a string at line 1 column 4"},
        Case{"\"a\\x\"", "invalid escape at line 1 column 4"},
        Case{"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
        Case{"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        Case{"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        Case{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        Case{"01", "invalid number at line 1 column 2"},
        Case{"1.", "EOF while parsing a value at line 1 column 2"},
        Case{"1.x", "invalid number at line 1 column 3"},
        Case{"1e", "EOF while parsing a value at line 1 column 2"},
        Case{"-x", "invalid number at line 1 column 2"},
        Case{"1e400", "number out of range at line 1 column 5"},
        Case{"\n\n  ]", "expected value at line 3 column 3"},
        Case{"[\n1,\n]", "trailing comma at line 3 column 1"}));

TEST(Value, ParsesAllShapes) {
  auto v = kj::parse(R"({"a": [1, -2, 2.5, true, false, null, "x\u00e9\n"], "b": {}})");
  ASSERT_TRUE(v) << v.error().display();
  ASSERT_TRUE(v->is_object());
  const kj::Value* a = v->find("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->as_array().size(), 7u);
  // The number's kind decides which member holds it: u for non-negative integers, i for negative
  // ones, f for those with a fraction.
  EXPECT_EQ(a->as_array()[0].as_number().u, 1u);
  EXPECT_EQ(a->as_array()[1].as_number().i, -2);
  EXPECT_EQ(a->as_array()[2].as_number().f, 2.5);
  EXPECT_EQ(a->as_array()[6].as_string(), "x\xc3\xa9\n");
  EXPECT_TRUE(v->find("b")->is_object());
  // Keys keep their input order, é is written as plain UTF-8 although it was read from an escape,
  // and the newline is escaped again.
  EXPECT_EQ(kj::to_compact(*v), R"({"a":[1,-2,2.5,true,false,null,"xé\n"],"b":{}})");
}

TEST(Value, SurrogatePairDecodes) {
  // The two halves join into one code point: 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, four bytes
  // in UTF-8.
  auto v = kj::parse(R"("\ud83d\ude00")");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_string(), "\xF0\x9F\x98\x80");
}

TEST(Value, RepeatedKeyKeepsPlaceTakesLastValue) {
  auto v = kj::parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v);
  // The later value overwrites the first entry in place, so `a` stays ahead of `b`.
  EXPECT_EQ(kj::to_compact(*v), R"({"a":3,"b":2})");
}

TEST(Value, NestingAllowance) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(kj::parse(ok));
  std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 128");
  // Far deeper input fails at the same place, without recursion.
  std::string very_deep(1000000, '[');
  // No bracket is ever closed here, so reading on to the end would report EOF instead of the depth
  // limit.
  EXPECT_EQ(parse_error(very_deep), "recursion limit exceeded at line 1 column 128");
}

}  // namespace
