// The Turtle reader on hostile input: linear on every input, nothing held
// after a failure, nesting bounded before the reader recurses.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "owl/rdf/reader.hpp"
#include "owl/rdf/triples.hpp"
#include "owl/rdf/turtle.hpp"

namespace kavrendil::owl::rdf {
namespace {

std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

std::string times(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

constexpr std::string_view kPrefix = "@prefix : <http://ex/> .\n:s :p ";

// Runs of one token, 1 MB each: every one ends (in error or not) at once.
TEST(TurtleSafety, MegabyteTokenRunsEndFast) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::size_t mb = 1u << 20;
  const Case cases[] = {
      {"bare a", repeat("a ", mb)},
      {"a after a verb", std::string(kPrefix) + repeat("a ", mb)},
      {"true", std::string(kPrefix) + repeat("true ", mb)},
      {"semicolons", std::string(kPrefix) + ":o " + repeat("; ", mb)},
      {"open brackets", std::string(kPrefix) + repeat("[ ", mb)},
      {"open parentheses", std::string(kPrefix) + repeat("( ", mb)},
      {"less-than", repeat("<", mb)},
      {"quotes", repeat("\"", mb)},
      {"colons", repeat(":", mb)},
      {"prefix keyword", repeat("@prefix ", mb)},
      {"unterminated long string", std::string(kPrefix) + "\"\"\"" + repeat("a", mb)},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto g = parse_triples(c.text, "", RdfSyntax::Turtle);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(g.has_value()) << c.name;
    // A generous bound: quadratic behaviour takes minutes here, linear
    // milliseconds (even under sanitizers).
    EXPECT_LT(secs, 60.0) << c.name;
  }
}

TEST(TurtleSafety, NestingBeyondTheLimitIsRefusedWithItsPlace) {
  std::string ok = std::string(kPrefix) + times("[ :p ", 10) + ":z" + times(" ]", 10) + " .\n";
  EXPECT_TRUE(parse_triples(ok, "", RdfSyntax::Turtle, 10).has_value());
  std::string deep = std::string(kPrefix) + times("[ :p ", 11) + ":z" + times(" ]", 11) + " .\n";
  auto g = parse_triples(deep, "", RdfSyntax::Turtle, 10);
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().message, "invalid Turtle: nesting too deep for the parser (more than 10 levels)");
  EXPECT_EQ(g.error().line, 2u);
  // Brackets inside strings, IRIs, comments and escapes are no nesting.
  std::string quiet = std::string(kPrefix) + "\"[[[(((\" , '''((\n[[''' , <http://ex/[(> .\n# [[[[[[[[[[[[\n:s :p :a\\(b .\n";
  auto q = parse_triples(quiet, "", RdfSyntax::Turtle, 2);
  ASSERT_TRUE(q.has_value()) << q.error().display();
  EXPECT_EQ(q->size(), 4u);
}

TEST(TurtleSafety, PrefixesBaseAndBlankNodes) {
  auto g = parse_triples(
      "@base <http://ex/dir/> .\n@prefix p: <sub/> .\nPREFIX q: <http://q/>\n"
      "<rel> p:x q:y .\n_:b1 p:x [ q:z ( 1 ) ] .\n"
      // A later base leaves p: where it was; q: declared again moves on.
      "@base <http://other/> .\n@prefix q: <http://q2/> .\np:a\\-b q:w <v> .\n",
      "", RdfSyntax::Turtle);
  ASSERT_TRUE(g.has_value()) << g.error().display();
  const TermTable& t = g->terms();
  EXPECT_NE(t.find_iri("http://ex/dir/rel"), 0u);
  EXPECT_NE(t.find_iri("http://ex/dir/sub/x"), 0u);
  EXPECT_NE(t.find_iri("http://q/y"), 0u);
  EXPECT_NE(t.find_iri("http://ex/dir/sub/a-b"), 0u);
  EXPECT_NE(t.find_iri("http://q2/w"), 0u);
  EXPECT_NE(t.find_iri("http://other/v"), 0u);
  // The written label and the generated ones stay apart.
  std::size_t written = 0, generated = 0;
  for (TermId i = 1; i < t.size(); ++i) {
    if (!t.is_blank(i)) continue;
    (t[i].text.starts_with("u") ? written : generated) += 1;
  }
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(generated, 2u);  // the bracketed node and the list cell
  // The reader renames a written _:b1 to B1; with a written _:B1 beside it two
  // nodes would become one, so such a document is refused, in either order.
  for (const char* doc : {"_:B1 <http://ex/p> _:b1 .\n", "_:b1 <http://ex/p> _:B1 .\n"}) {
    auto both = parse_triples(doc, "", RdfSyntax::Turtle);
    ASSERT_FALSE(both.has_value()) << doc;
    EXPECT_NE(both.error().message.find("blank node labels _:b<digit>"), std::string::npos) << both.error().display();
  }
  EXPECT_TRUE(parse_triples("_:B1 <http://ex/p> _:B2 .\n", "", RdfSyntax::Turtle).has_value());
  auto undefined = parse_triples("x:a x:b x:c .\n", "", RdfSyntax::Turtle);
  ASSERT_FALSE(undefined.has_value());
  EXPECT_NE(undefined.error().message.find("invalid Turtle"), std::string::npos) << undefined.error().display();
}

// Each declaration and each prefixed name costs the same however many
// prefixes came before (a search through all of them is minutes here).
TEST(TurtleSafety, ManyPrefixesStayLinear) {
  constexpr int kPrefixes = 100000;
  std::string doc;
  for (int i = 0; i < kPrefixes; ++i) doc += fmt::format("@prefix p{0}: <http://ex/{0}/> .\n", i);
  for (int i = 0; i < kPrefixes; ++i) doc += fmt::format("p{0}:s p{0}:p p0:o .\n", i);
  auto start = std::chrono::steady_clock::now();
  auto g = parse_triples(doc, "", RdfSyntax::Turtle);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(g.has_value()) << g.error().display();
  EXPECT_EQ(g->size(), static_cast<std::size_t>(kPrefixes));
  EXPECT_NE(g->terms().find_iri("http://ex/99999/s"), 0u);
  EXPECT_LT(secs, 60.0);
}

// Failing reads in a row: under the leak checker every one must give back
// all it took (the old reader lost its term and URI objects on each).
TEST(TurtleSafety, FailedReadsReleaseEverything) {
  const std::string bad[] = {
      std::string(kPrefix) + "[ :q \"unterminated\n",
      std::string(kPrefix) + "( :a :b <http://ex/c> \"x\"@en",
      "@prefix : <http://ex/> .\n:a :b :c ; :d undefined:e .\n",
      std::string(kPrefix) + ":o .\n:s :p \"\\uZZZZ\" .\n",
  };
  for (int round = 0; round < 50; ++round) {
    for (const auto& text : bad) ASSERT_FALSE(parse_triples(text, "", RdfSyntax::Turtle).has_value()) << text;
  }
}

}  // namespace
}  // namespace kavrendil::owl::rdf
