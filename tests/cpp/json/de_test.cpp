/*
 * Decodes JSON text straight into numbers, records and tagged values, and compares the result, or
 * the exact error text with its line and column, with what is expected. The helpers each put a
 * text into a fresh Reader, decode it and flatten success or failure into one string, so a single
 * comparison covers both. The sample record decoder serves the record tests and is also the
 * payload reader for tagged values. Errors made inside its callbacks carry no position; the
 * expected texts show that one is added before they reach the caller.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json/de.hpp"

namespace kj = kavrendil::json;
namespace de = kavrendil::json::de;

namespace {

template <class R>
std::string err_of(const R& r) {
  // A success turns into "ok", so an unexpected one fails the comparison instead of asking for an
  // error that is not there.
  if (r) return "ok";
  return r.error().display();
}

// Stops after the number: what follows it in the text is not checked here, unlike in rec_of.
std::string u32_of(const std::string& text) {
  kj::Reader r(text);
  auto v = de::read_u32(r);
  if (!v) return v.error().display();
  return std::to_string(*v);
}

TEST(De, UnsignedNumbers) {
  EXPECT_EQ(u32_of("4"), "4");
  EXPECT_EQ(u32_of(" 4294967295"), "4294967295");
  // One above the largest u32, 2^32 - 1. The number is read whole before its range is judged, so
  // column 10 is its last digit.
  EXPECT_EQ(u32_of("4294967296"), "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
  EXPECT_EQ(u32_of("-1"), "invalid value: integer `-1`, expected u32 at line 1 column 2");
  // The written form decides, not the value: 4.0 and 2e0 are whole numbers yet count as floating
  // point.
  EXPECT_EQ(u32_of("4.0"), "invalid type: floating point `4.0`, expected u32 at line 1 column 3");
  EXPECT_EQ(u32_of("2e0"), "invalid type: floating point `2.0`, expected u32 at line 1 column 3");
  EXPECT_EQ(u32_of("2.5"), "invalid type: floating point `2.5`, expected u32 at line 1 column 3");
  // Minus zero is taken as floating point, so it fails on its type, while -1 fails on its value.
  EXPECT_EQ(u32_of("-0"), "invalid type: floating point `-0.0`, expected u32 at line 1 column 2");
  EXPECT_EQ(u32_of("\"4\""), "invalid type: string \"4\", expected u32 at line 1 column 3");
  EXPECT_EQ(u32_of("null"), "invalid type: null, expected u32 at line 1 column 4");
  EXPECT_EQ(u32_of("true"), "invalid type: boolean `true`, expected u32 at line 1 column 4");
  // A container is refused unopened: column 0 means nothing was consumed, and in the next case
  // column 1 is just the leading space.
  EXPECT_EQ(u32_of("[1]"), "invalid type: sequence, expected u32 at line 1 column 0");
  EXPECT_EQ(u32_of(" {"), "invalid type: map, expected u32 at line 1 column 1");
  EXPECT_EQ(u32_of(""), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(u32_of("x"), "expected value at line 1 column 1");
  kj::Reader big("18446744073709551615");
  EXPECT_EQ(*de::read_u64(big), 18446744073709551615ull);
}

TEST(De, StringsDescribeWhatWasFound) {
  kj::Reader r(R"("a\"b\\c\td\u0001")");
  auto s = de::read_u32(r);
  EXPECT_EQ(err_of(s), "invalid type: string \"a\\\"b\\\\c\\td\\u{1}\", expected u32 at line 1 column 18");
}

// A small record: {a: text, b: u32}, refusing unknown keys when `strict`.
struct Rec {
  std::string a;
  uint32_t b = 0;
};

// Accepts both shapes of a record: the first callback reads an object by key, the second an array
// by position. On failure `out` may already hold some fields.
kj::Status read_rec(kj::Reader& r, Rec& out, bool strict) {
  static constexpr std::string_view kNames[] = {"a", "b"};
  return de::read_struct(
      r, "struct Rec",
      [&](kj::Reader& rr, de::MapAccess& map) -> kj::Status {
        de::FieldSeen seen;
        for (;;) {
          auto key = map.next_key(rr);
          if (!key) return kj::fail(key.error());
          if (!*key) break;
          int idx = **key == "a" ? 0 : **key == "b" ? 1 : -1;
          if (idx < 0) {
            if (strict) return kj::fail(kj::Error{kj::msg::unknown_field(**key, kj::msg::name_list(kNames))});
            // skip_value consumes the colon as well as the value, so this branch must not call
            // map.colon first.
            if (auto st = map.skip_value(rr); !st) return st;
            continue;
          }
          // Tested before the value is read: in {"a":"x","a":"y"} the error falls on column 12,
          // the end of the second key.
          if (seen.seen(idx)) return kj::fail(kj::Error{kj::msg::duplicate_field(kNames[idx])});
          seen.mark(idx);
          if (auto st = map.colon(rr); !st) return st;
          if (idx == 0) {
            auto v = de::read_string(rr);
            if (!v) return kj::fail(v.error());
            out.a = *v;
          } else {
            auto v = de::read_u32(rr);
            if (!v) return kj::fail(v.error());
            out.b = *v;
          }
        }
        // Runs once the object has closed and reports the first gap in declaration order, so {}
        // names `a` and not `b`.
        for (int i = 0; i < 2; ++i) {
          if (!seen.seen(i)) return kj::fail(kj::Error{kj::msg::missing_field(kNames[i])});
        }
        return {};
      },
      [&](kj::Reader& rr, de::SeqAccess& seq) -> kj::Status {
        // Asks for exactly two elements. A third is refused after this callback returns, which is
        // why ["x",1,2] ends in "trailing characters".
        for (int i = 0; i < 2; ++i) {
          auto has = seq.next(rr);
          if (!has) return kj::fail(has.error());
          // Here i equals the number of elements already read: ["x"] fails with i = 1, hence
          // "invalid length 1".
          if (!*has) return kj::fail(kj::Error{kj::msg::invalid_length(i, "struct Rec with 2 elements")});
          if (i == 0) {
            auto v = de::read_string(rr);
            if (!v) return kj::fail(v.error());
            out.a = *v;
          } else {
            auto v = de::read_u32(rr);
            if (!v) return kj::fail(v.error());
            out.b = *v;
          }
        }
        return {};
      });
}

std::string rec_of(const std::string& text, bool strict = true) {
  kj::Reader r(text);
  Rec rec;
  auto st = read_rec(r, rec, strict);
  if (!st) return st.error().display();
  // Without this check, text after a complete record, such as the 3 in the last table row, would
  // go unnoticed.
  if (auto end = r.end(); !end) return end.error().display();
  return rec.a + "/" + std::to_string(rec.b);
}

struct Case {
  const char* text;
  const char* expected;
};

class Records : public ::testing::TestWithParam<Case> {};

TEST_P(Records, Strict) { EXPECT_EQ(rec_of(GetParam().text), GetParam().expected) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(
    Table, Records,
    ::testing::Values(
        Case{R"({"a":"x","b":1})", "x/1"},
        Case{R"({"b":1,"a":"x"})", "x/1"},
        Case{R"(["x",1])", "x/1"},
        Case{R"({"\u0061":"x","b":1})", "x/1"},
        Case{R"({"a":"x"})", "missing field `b` at line 1 column 9"},
        Case{R"({})", "missing field `a` at line 1 column 2"},
        Case{R"({"a":"x","a":"y"})", "duplicate field `a` at line 1 column 12"},
        Case{R"({"a":"x","\u0061":"y"})", "duplicate field `a` at line 1 column 17"},
        Case{R"({"a":"x","c":1})", "unknown field `c`, expected `a` or `b` at line 1 column 12"},
        Case{R"(["x"])", "invalid length 1, expected struct Rec with 2 elements at line 1 column 5"},
        Case{R"(["x",1,2])", "trailing characters at line 1 column 8"},
        Case{R"(["x",1,])", "trailing comma at line 1 column 8"},
        Case{R"({"a":"x","b":1,})", "trailing comma at line 1 column 16"},
        Case{R"("x")", "invalid type: string \"x\", expected struct Rec at line 1 column 3"},
        Case{R"({"a":"x","b":1} 3)", "trailing characters at line 1 column 17"}));

// Skipped values word their errors differently: [1,] gives "expected value" here, where a comma
// before the end of a decoded record gives "trailing comma".
TEST(De, LenientRecordSkipsUnknownKeysOfAnyDepth) {
  // 600 levels is well past the 127 that decoding allows, so skipping must not draw on that
  // allowance.
  std::string deep = std::string(600, '[') + std::string(600, ']');
  EXPECT_EQ(rec_of(R"({"z":)" + deep + R"(,"a":"x","b":1})", false), "x/1");
  // A skipped value must still be well formed.
  EXPECT_EQ(rec_of(R"({"z":[1,],"a":"x","b":1})", false), "expected value at line 1 column 9");
  EXPECT_EQ(rec_of(R"({"z":{"k" 1},"a":"x","b":1})", false), "expected `:` at line 1 column 11");
}

TEST(De, RecordNestingAllowance) {
  // Nested lists of texts: opening the 128th container fails.
  std::function<kj::Status(kj::Reader&)> nested = [&](kj::Reader& r) -> kj::Status {
    // Only peeks, leaving the bracket for read_seq to consume. Anything else, end of input
    // included, falls through to read_string, which reports the error.
    auto p = r.parse_whitespace();
    if (p && *p == '[') return de::read_seq(r, de::kSequence, nested);
    auto s = de::read_string(r);
    if (!s) return kj::fail(s.error());
    return {};
  };
  std::string ok = std::string(127, '[') + "\"x\"" + std::string(127, ']');
  kj::Reader r1(ok);
  EXPECT_TRUE(nested(r1));
  std::string bad = std::string(128, '[') + "\"x\"" + std::string(128, ']');
  kj::Reader r2(bad);
  EXPECT_EQ(err_of(nested(r2)), "recursion limit exceeded at line 1 column 128");
}

// A tagged value: Top (unit), Atomic (newtype id), Some (struct).
constexpr std::string_view kVariantNames[] = {"Top", "Atomic", "Some"};
// Runs parallel to kVariantNames: index i must mean the same variant in both, and in the callback
// of enum_list_of. A new variant also changes the count in kDesc.
constexpr de::VariantForm kForms[] = {de::VariantForm::Unit, de::VariantForm::Newtype, de::VariantForm::Struct};
constexpr de::EnumDesc kDesc{kVariantNames, kForms, 3};

// Writes each payload before its variant name, because the callback runs before read_enum returns
// the index: {"Atomic": 3} gives "3Atomic;".
std::string enum_list_of(const std::string& text) {
  kj::Reader r(text);
  std::string out;
  auto st = de::read_seq(r, de::kSequence, [&](kj::Reader& rr) -> kj::Status {
    auto idx = de::read_enum(rr, kDesc, [&](kj::Reader& r3, size_t i) -> kj::Status {
      // Unit variants do not get here: {"Top": null} would otherwise be read as a Rec and fail.
      if (i == 1) {
        auto v = de::read_u32(r3);
        if (!v) return kj::fail(v.error());
        out += std::to_string(*v);
        return {};
      }
      Rec rec;
      // The record's contents are dropped; only whether it decodes matters.
      return read_rec(r3, rec, false);
    });
    if (!idx) return kj::fail(idx.error());
    out += std::string(kVariantNames[*idx]) + ";";
    return {};
  });
  if (!st) return st.error().display();
  return out;
}

TEST(De, TaggedValues) {
  EXPECT_EQ(enum_list_of(R"(["Top", {"Top": null}, {"Atomic": 3}, {"Some": ["x", 1]}])"),
            "Top;Top;3Atomic;Some;");
  // A bare string can stand only for a variant without payload.
  EXPECT_EQ(enum_list_of(R"(["Atomic"])"), "invalid type: unit variant, expected newtype variant at line 1 column 10");
  EXPECT_EQ(enum_list_of(R"(["Some"])"), "invalid type: unit variant, expected struct variant at line 1 column 8");
  EXPECT_EQ(enum_list_of(R"([{"Top": 1}])"), "invalid type: integer `1`, expected unit at line 1 column 10");
  // A tagged object holds exactly one key, so the comma after the first value is already an error.
  EXPECT_EQ(enum_list_of(R"([{"Atomic": 1, "Top": null}])"), "expected value at line 1 column 13");
  EXPECT_EQ(enum_list_of(R"([{}])"), "expected value at line 1 column 3");
  EXPECT_EQ(enum_list_of(R"([{1: 2}])"), "key must be a string at line 1 column 3");
  EXPECT_EQ(enum_list_of(R"([{"Atomic" 1}])"), "expected `:` at line 1 column 12");
  EXPECT_EQ(enum_list_of(R"([{"top": null}])"),
            "unknown variant `top`, expected one of `Top`, `Atomic`, `Some` at line 1 column 7");
  EXPECT_EQ(enum_list_of(R"(["top"])"),
            "unknown variant `top`, expected one of `Top`, `Atomic`, `Some` at line 1 column 6");
  EXPECT_EQ(enum_list_of(R"([3])"), "expected value at line 1 column 2");
  EXPECT_EQ(enum_list_of(R"([{"Atomic": 1)"), "EOF while parsing an object at line 1 column 13");
  EXPECT_EQ(enum_list_of(R"([{)"), "EOF while parsing an object at line 1 column 2");
}

}  // namespace
