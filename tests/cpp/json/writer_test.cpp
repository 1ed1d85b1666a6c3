/*
 * Checks the exact bytes the writer appends to its buffer: string escapes, compact and pretty
 * layout, and the text chosen for doubles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/writer.hpp"

namespace kj = kavrendil::json;

namespace {

TEST(Writer, EscapesExactly) {
  std::string out;
  kj::write_escaped(out, std::string("q\"b\\s/\b\t\n\f\r\x01\x1f\x7f\xc3\xa9", 16));
  EXPECT_EQ(out, "\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xc3\xa9\"");
  out.clear();
  // The explicit length is needed: a plain C string would end at the NUL and be empty.
  kj::write_escaped(out, std::string("\0", 1));
  EXPECT_EQ(out, "\"\\u0000\"");
}

TEST(Writer, CompactAndPretty) {
  // The same calls serve both styles. Commas, colons and line breaks come from the writer, and an
  // empty array stays [] even when pretty.
  for (auto style : {kj::Writer::Style::Compact, kj::Writer::Style::Pretty}) {
    kj::Writer w(style);
    w.begin_object();
    w.key("n");
    w.u64(4);
    w.key("l");
    w.begin_array();
    w.end_array();
    w.key("m");
    w.begin_array();
    w.string("x");
    w.i64(-3);
    w.begin_object();
    w.key("k");
    w.boolean(true);
    w.end_object();
    w.end_array();
    w.key("z");
    w.null();
    w.end_object();
    if (style == kj::Writer::Style::Compact) {
      EXPECT_EQ(w.buffer(), R"({"n":4,"l":[],"m":["x",-3,{"k":true}],"z":null})");
    } else {
      EXPECT_EQ(w.buffer(),
                "{\n  \"n\": 4,\n  \"l\": [],\n  \"m\": [\n    \"x\",\n    -3,\n    {\n      \"k\": true\n"
                "    }\n  ],\n  \"z\": null\n}");
    }
  }
}

struct DoubleCase {
  double v;
  const char* text;
};

class Doubles : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(Doubles, ShortestForm) {
  kj::Writer w;
  w.f64(GetParam().v);
  EXPECT_EQ(w.buffer(), GetParam().text);
}

// Whole values keep ".0", so they read back as floating point. 1e15 is written out while 1e16
// takes an exponent. JSON has no infinity or NaN, so both become null.
INSTANTIATE_TEST_SUITE_P(Table, Doubles,
                         ::testing::Values(DoubleCase{1.0, "1.0"}, DoubleCase{0.25, "0.25"},
                                           DoubleCase{0.0, "0.0"}, DoubleCase{-1.5, "-1.5"},
                                           DoubleCase{1e-7, "1e-7"}, DoubleCase{1.5e-7, "1.5e-7"},
                                           DoubleCase{0.00001, "0.00001"}, DoubleCase{1e16, "1e16"},
                                           DoubleCase{123456.789, "123456.789"},
                                           DoubleCase{1e15, "1000000000000000.0"},
                                           DoubleCase{std::numeric_limits<double>::infinity(), "null"},
                                           DoubleCase{std::nan(""), "null"}));

}  // namespace
