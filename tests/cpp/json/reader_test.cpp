/*
 * Drives the low-level Reader directly to check error positions, UTF-8 checking and the skipping
 * of deep values.
 */
#include <gtest/gtest.h>

#include "json/reader.hpp"

namespace kj = kavrendil::json;

namespace {

TEST(Reader, PositionsCountLinesAndBytes) {
  kj::Reader r("ab\ncd\n\xc3\xa9x");
  // Seven bytes end inside the two-byte é, since columns count bytes. error() places the last byte
  // eaten, peek_error() the next one.
  for (int i = 0; i < 7; ++i) r.eat();
  auto e = r.error("m");
  EXPECT_EQ(e.line, 3u);
  EXPECT_EQ(e.column, 1u);
  auto p = r.peek_error("m");
  EXPECT_EQ(p.column, 2u);
  EXPECT_EQ(p.display(), "m at line 3 column 2");
}

TEST(Reader, UnplacedErrorShowsBareMessage) {
  kj::Error e{"bare"};
  EXPECT_EQ(e.display(), "bare");
}

TEST(Reader, InvalidUtf8InStringRefused) {
  kj::Reader r("\"a\xff\"");
  // parse_str starts after the opening quote.
  r.eat();
  auto s = r.parse_str();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "invalid unicode code point");
}

TEST(Reader, IgnoreValueWalksDeepInputIteratively) {
  // Deep enough that one stack frame per level could overflow.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  kj::Reader r(deep);
  EXPECT_TRUE(r.ignore_value());
  EXPECT_TRUE(r.end());
  std::string objs;
  for (int i = 0; i < 50000; ++i) objs += "{\"k\":";
  objs += "1";
  for (int i = 0; i < 50000; ++i) objs += "}";
  kj::Reader r2(objs);
  EXPECT_TRUE(r2.ignore_value());
}

}  // namespace
