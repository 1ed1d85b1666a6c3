/*
 * Checks the steps taken before a document is parsed: choosing its format from content or file
 * extension, estimating its component count against a limit, and validating UTF-8. Two tables of
 * in-memory samples feed parameterized tests, one for sniffing content alone and one for weighing
 * a path together with a sample. The prescan tests pin small hand-counted texts, then compare the
 * fast counter with a naive one on generated input. The tests share only constant data, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "parser/detect.hpp"

namespace kp = kavrendil::parser;
using kp::InputFormat;

namespace {

// The name becomes the gtest parameter name, so it must be unique within the table and hold only
// letters, digits and underscores. An expected std::nullopt means that no format is recognized.
struct SniffCase {
  const char* name;
  std::string sample;
  std::optional<InputFormat> expected;
};

const std::string kBom = "\xEF\xBB\xBF";

// Functional keywords may follow whitespace but not a comment or a byte order mark, while the XML
// markers tolerate the mark. A Turtle directive may follow a comment line but must then start its
// own line, and the SPARQL spelling matches in any case. Triples without a directive are not
// enough, and one invalid byte rejects a sample that opens with a valid keyword.
std::vector<SniffCase> sniff_cases() {
  return {
      {"functional_prefix", "Prefix(:=<urn:a#>)\nOntology()", InputFormat::Functional},
      {"functional_ontology", "  \n\tOntology(<urn:o>)", InputFormat::Functional},
      {"functional_with_bom_fails", kBom + "Prefix(:=<urn:a#>)", std::nullopt},
      {"functional_after_comment_fails", "# c\nPrefix(:=<urn:a#>)", std::nullopt},
      {"rdf_plain", "<rdf:RDF xmlns:rdf=\"x\">", InputFormat::RdfXml},
      {"rdf_bom", kBom + "<rdf:RDF>", InputFormat::RdfXml},
      {"rdf_decl", "<?xml version=\"1.0\"?>\n<!-- c -->\n<rdf:RDF>", InputFormat::RdfXml},
      {"owlxml_decl", "<?xml version=\"1.0\"?>\n<Ontology xmlns=\"x\">", InputFormat::OwlXml},
      {"owlxml_prefixed_decl", "<?xml version=\"1.0\"?>\n<owl:Ontology>", InputFormat::OwlXml},
      {"owlxml_bare", "<Ontology xmlns=\"x\">", InputFormat::OwlXml},
      {"owlxml_bom", kBom + "<Ontology xmlns=\"x\">", InputFormat::OwlXml},
      {"owlxml_newline_not_marker", "<Ontology\nxmlns=\"x\">", std::nullopt},
      {"turtle_prefix", "@prefix : <urn:a#> .", InputFormat::Turtle},
      {"turtle_base", "@base <urn:a> .", InputFormat::Turtle},
      {"turtle_sparql_prefix", "PREFIX : <urn:a#>", InputFormat::Turtle},
      {"turtle_after_comment", "# comment\n@prefix : <urn:a#> .", InputFormat::Turtle},
      {"turtle_after_comment_mixed_case", "# comment\nPrEfIx : <urn:a#>", InputFormat::Turtle},
      {"turtle_indented_later_fails", "# comment\n  @prefix : <urn:a#> .", std::nullopt},
      {"turtle_no_directive_fails", "<urn:a> <urn:p> <urn:b> .", std::nullopt},
      {"empty", "", std::nullopt},
      {"invalid_utf8", "Prefix(\xFF)", std::nullopt},
  };
}

class SniffTest : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SniffTest, Detects) { EXPECT_EQ(kp::sniff_format(GetParam().sample), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Table, SniffTest, ::testing::ValuesIn(sniff_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sniff, RdfMarkerBeyondSampleIsNotRdf) {
  // The declaration line takes 22 bytes and blanks fill the rest of the sample, so a bare XML
  // declaration must not be taken for either XML format.
  std::string head = "<?xml version=\"1.0\"?>\n" + std::string(5000, ' ');
  std::string sample = head.substr(0, kp::kSampleBytes);
  EXPECT_EQ(kp::sniff_format(sample), std::nullopt);
}

TEST(Sniff, FullSampleCutInsideCharacterIsStillText) {
  // "é" is two bytes; the 4096-byte cut falls after its first byte.
  std::string text = "Prefix(:=<urn:a#>)\n# ";
  while (text.size() < kp::kSampleBytes - 1) text += "a";
  text += "\xC3\xA9 more";
  std::string sample = text.substr(0, kp::kSampleBytes);
  // Guards the setup: unless the last byte is the lone lead byte, the next check would pass
  // without testing a cut character.
  ASSERT_EQ(static_cast<unsigned char>(sample.back()), 0xC3);
  EXPECT_EQ(kp::sniff_format(sample), InputFormat::Functional);
  // A broken sequence that is not merely cut stays invalid.
  std::string broken = sample;
  // Byte 100 lies in the run of a's after the 21-byte opening, so accepting a cut at the end must
  // not hide an earlier error.
  broken[100] = '\xFF';
  EXPECT_EQ(kp::sniff_format(broken), std::nullopt);
  // A short sample ending in a lone lead byte is not a cut sample.
  EXPECT_EQ(kp::sniff_format("Prefix(:=<urn:a#>)\xC3"), std::nullopt);
}

struct ExtCase {
  const char* name;
  const char* path;
  std::string sample;
  std::optional<InputFormat> expected;
};

// The .rdf, .ttl, .turtle, .ofn and .func rows are decided by extension, even against the content
// or with an empty sample; .owl and .xml defer to the content. Extensions match by exact case, so
// a.TTL gives nothing although its sample is Turtle. A leading dot, as in /d/.ttl, starts a file
// name and not an extension.
std::vector<ExtCase> ext_cases() {
  return {
      {"rdf_ext_decides", "/x/a.rdf", "@prefix : <urn:a#> .", InputFormat::RdfXml},
      {"ttl", "a.ttl", "", InputFormat::Turtle},
      {"turtle", "a.turtle", "", InputFormat::Turtle},
      {"ofn", "a.ofn", kBom + "Prefix(", InputFormat::Functional},
      {"func", "a.func", "", InputFormat::Functional},
      {"owl_holding_turtle", "a.owl", "@prefix : <urn:a#> .", InputFormat::Turtle},
      {"xml_holding_functional", "a.xml", "Prefix(:=<urn:a#>)", InputFormat::Functional},
      {"owl_unknown_content", "a.owl", "hello", std::nullopt},
      {"upper_ttl", "a.TTL", "@prefix : <urn:a#> .", std::nullopt},
      {"mixed_owl", "a.Owl", "Prefix(", std::nullopt},
      {"no_ext", "/d/onto", "Prefix(", std::nullopt},
      {"dot_file", "/d/.ttl", "", std::nullopt},
      {"dotdot", "..", "", std::nullopt},
  };
}

class ExtensionTest : public ::testing::TestWithParam<ExtCase> {};

TEST_P(ExtensionTest, Decides) {
  EXPECT_EQ(kp::detect_format_by_extension(GetParam().path, GetParam().sample), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ExtensionTest, ::testing::ValuesIn(ext_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Prescan, TurtleFormula) {
  std::string text;
  for (int i = 0; i < 8; ++i) text += "<urn:a> <urn:p> <urn:b> .\n";
  // Eight triples give 10, so the estimate is not a plain statement count.
  EXPECT_EQ(kp::prescan_estimate(text, InputFormat::Turtle), 10u);
  EXPECT_EQ(kp::prescan_estimate("a ; b ; c", InputFormat::Turtle), 2u);
}

TEST(Prescan, TokensCountInsideLongerKeywords) {
  // The shorter ObjectPropertyAssertion( inside the longer keyword counts as well, giving 2.
  EXPECT_EQ(kp::prescan_estimate("NegativeObjectPropertyAssertion(", InputFormat::Functional), 2u);
  // Opening and closing tags both hold owl:Class, hence 2.
  EXPECT_EQ(kp::prescan_estimate("<owl:Class rdf:about=\"x\"></owl:Class>", InputFormat::RdfXml), 2u);
  EXPECT_EQ(kp::prescan_estimate("\xFFowl:Class\xFE", InputFormat::OwlXml), 1u);
}

TEST(Prescan, OnePassCountsMatchTokenSearch) {
  // Random texts built from token pieces, letters and punctuation.
  const std::vector<std::string> pieces = {
      "SubClassOf(", "ObjectPropertyAssertion(", "NegativeObjectPropertyAssertion(", "Negative", "Object",
      "PropertyAssertion", "(", "Declaration", "Declaration(", "xSameIndividual(", " ", "\n", "owl:", "owl:Class",
      "owl:ClassX", "owl:owl:Restriction", "rdf:type", "rdfs:subClassOf", "Class", "\xC3", "\xFF(", "a", "owl:hasValue"};
  // The fixed seed makes each run build the same texts, so a failure can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    // Takes the high bits, since the low bits of such a generator repeat after short periods.
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // Zero to 59 pieces, so empty texts can occur too.
    int n = static_cast<int>(next() % 60);
    for (int i = 0; i < n; ++i) text += pieces[next() % pieces.size()];
    for (auto format : {InputFormat::Functional, InputFormat::OwlXml, InputFormat::RdfXml, InputFormat::Turtle}) {
      ASSERT_EQ(kp::prescan_estimate(text, format), kp::prescan_estimate_naive(text, format)) << text;
    }
  }
}

TEST(Prescan, LimitBoundary) {
  kp::LoadOptions options;
  options.max_axioms = 2;
  std::string two = "Declaration(Class(<urn:a>)) Declaration(Class(<urn:b>))";
  EXPECT_TRUE(kp::count_prescan_tokens(two, InputFormat::Functional, options).has_value());
  auto r = kp::count_prescan_tokens(two + " SubClassOf(", InputFormat::Functional, options);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "parse error: pre-scan estimate of 3 components exceeds axiom limit of 2");
  // Zero is a real limit that refuses even one component; it does not mean unlimited.
  options.max_axioms = 0;
  EXPECT_FALSE(kp::count_prescan_tokens("Declaration(", InputFormat::Functional, options).has_value());
}

// Large texts are first read for bytes past ASCII in ranges side by side;
// the verdict and the first bad sequence reported are those of one pass.
TEST(Utf8Check, LargeTextsAnswerAsOnePass) {
  // The extra 3 bytes keep the length from being a whole number of mebibytes.
  const std::size_t size = (std::size_t{5} << 20) + 3;
  std::string ascii(size, 'a');
  EXPECT_EQ(kp::utf8_decode_error(ascii), std::nullopt);
  for (std::size_t at : {std::size_t{0}, std::size_t{1} << 20, (std::size_t{3} << 20) + 5, size - 1}) {
    std::string text = ascii;
    // Swaps two bytes for two, so the length and the index of the bad byte stay put. The bound
    // skips position 0, where the pair would overlap the bad byte.
    if (at >= 4) text.replace(at / 2, 2, "\xC3\xA9");  // valid, before the bad byte
    text[at] = '\xFF';
    EXPECT_EQ(kp::utf8_decode_error(text), "invalid utf-8 sequence of 1 bytes from index " + std::to_string(at)) << at;
    text[at] = 'a';
    // Except at position 0 the two-byte character is still there, so this also accepts valid text
    // beyond ASCII.
    EXPECT_EQ(kp::utf8_decode_error(text), std::nullopt) << at;
  }
  std::string cut = ascii;
  cut.back() = '\xC3';
  // A sequence cut off by the end of the text has its own message, distinct from that for an
  // invalid byte.
  EXPECT_EQ(kp::utf8_decode_error(cut), "incomplete utf-8 byte sequence from index " + std::to_string(size - 1));
}

}  // namespace
