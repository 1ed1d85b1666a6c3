/*
 * Works out which ontology syntax an input is written in, checks that its bytes are UTF-8 and
 * estimates how many axioms it holds. The file extension is asked first; .owl and .xml leave the
 * choice to a sample of the content, which is tried as functional syntax, then RDF/XML, OWL/XML
 * and Turtle. The sample tests and the check of the whole text share one UTF-8 decoder. The
 * estimate counts telltale tokens without parsing, and too high a count becomes a load error.
 * Large texts may be split into four ranges whose results are joined afterwards; no state is kept
 * between calls.
 */
#include "parser/detect.hpp"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "core/parallel.hpp"

namespace kavrendil::parser {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Decodes one UTF-8 scalar at text[i]; returns its length, 0 when invalid or
// truncated.
std::size_t utf8_sequence(std::string_view text, std::size_t i, char32_t* out) {
  // The cast matters where char is signed: a byte such as 0xE2 would be negative and pass for
  // ASCII in the next test.
  auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only begin overlong forms and F5 to FF only values past 0x10FFFF, so they fall
  // through to the invalid case, as do stray continuation bytes (80 to BF).
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2; cp = b0 & 0x1F; min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3; cp = b0 & 0x0F; min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4; cp = b0 & 0x07; min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. For E2 82 AC the lead gives 0x2, then 0x82, then
    // 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // A value below min was written with more bytes than it needs: E0 80 80 gives 0, under the 0x800
  // that three bytes start at. Surrogates are no scalar values either. The output is written only
  // after this test, so it stays unset on failure.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *out = cp;
  return len;
}

// True when the bytes from i to the end are the start of one valid sequence
// that the cut of the sample left unfinished.
bool incomplete_tail(std::string_view text, std::size_t i) {
  std::size_t rest = text.size() - i;
  auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t need = b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3 : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 0;
  // With all the needed bytes present the sequence is wrong, not cut short. E2 82 at the end needs
  // three bytes and has two, so it can still be unfinished.
  if (need == 0 || rest >= need) return false;
  for (std::size_t k = 1; k < rest; ++k) {
    auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    // Second-byte ranges that rule out overlong forms and surrogates.
    if (k == 1) {
      if (b0 == 0xE0 && b < 0xA0) return false;
      if (b0 == 0xED && b > 0x9F) return false;
      if (b0 == 0xF0 && b < 0x90) return false;
      if (b0 == 0xF4 && b > 0x8F) return false;
    }
  }
  return true;
}

// The sample as text: nothing when it is not valid UTF-8. A full-size sample
// may end inside a character; that unfinished tail is left out, not refused.
std::optional<std::string_view> sample_text(std::string_view sample) {
  std::size_t i = 0;
  while (i < sample.size()) {
    char32_t cp;
    std::size_t len = utf8_sequence(sample, i, &cp);
    if (len == 0) {
      // A text shorter than kSampleBytes counts as whole, so a broken character at its end makes
      // it invalid.
      if (sample.size() >= kSampleBytes && incomplete_tail(sample, i)) return sample.substr(0, i);
      return std::nullopt;
    }
    i += len;
  }
  return sample;
}

// The code points with Unicode's White_Space property. U+FEFF is not one of them, so a byte-order
// mark has to be removed separately, as xml_text does.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Stops at the first character that is not white space or does not decode; text of white space
// alone gives an empty view.
std::string_view skip_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t len = utf8_sequence(text, i, &cp);
    if (len == 0 || !is_white_space(cp)) break;
    i += len;
  }
  return text.substr(i);
}

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// Changes only A to Z, so multi-byte characters stay intact and the length does not change.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The sample without byte-order mark, decoded, without leading white space.
std::optional<std::string_view> xml_text(std::string_view sample) {
  if (starts_with(sample, kBom)) sample.remove_prefix(kBom.size());
  auto text = sample_text(sample);
  if (!text) return std::nullopt;
  return skip_white_space(*text);
}

// Counts occurrences that do not overlap, going on after the end of each hit. The token must not
// be empty: an empty hit would consume nothing and the loop would never end.
std::uint64_t count_token(std::string_view text, std::string_view token) {
  std::uint64_t count = 0;
  const char* begin = text.data();
  std::size_t left = text.size();
  while (left >= token.size()) {
    const void* hit = ::memmem(begin, left, token.data(), token.size());
    if (hit == nullptr) break;
    ++count;
    auto consumed = static_cast<std::size_t>(static_cast<const char*>(hit) - begin) + token.size();
    begin += consumed;
    left -= consumed;
  }
  return count;
}

// The names are matched as plain text, so an element with an end tag counts twice: <owl:Class> and
// </owl:Class> both contain "owl:Class". xml_estimate also relies on no "owl:" token being a
// prefix of another, so that one hit adds at most one.
constexpr std::array<std::string_view, 18> kXmlTokens = {
    "owl:Class", "owl:ObjectProperty", "owl:DatatypeProperty", "owl:NamedIndividual", "owl:Restriction",
    "owl:equivalentClass", "owl:intersectionOf", "owl:unionOf", "owl:complementOf", "owl:disjointWith",
    "owl:someValuesFrom", "owl:allValuesFrom", "owl:hasValue", "owl:cardinality", "owl:minCardinality",
    "owl:maxCardinality", "rdf:type", "rdfs:subClassOf"};

// Each token is letters followed by a single "(", the form functional_estimate_range depends on.
// The longest has 31 letters, which must stay below that function's look-back limit of 40.
constexpr std::array<std::string_view, 16> kFunctionalTokens = {
    "SubClassOf(", "EquivalentClasses(", "DisjointClasses(", "ClassAssertion(",
    "ObjectPropertyAssertion(", "DataPropertyAssertion(", "Declaration(", "SubObjectPropertyOf(",
    "EquivalentObjectProperties(", "DisjointObjectProperties(", "SameIndividual(", "DifferentIndividuals(",
    "ObjectPropertyDomain(", "ObjectPropertyRange(", "NegativeObjectPropertyAssertion(",
    "NegativeDataPropertyAssertion("};

}  // namespace

ExtensionDecision extension_decision(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension, so ".owl" gives no decision. ".." needs
  // its own test because its last dot is at index 1.
  if (name == ".." || dot == std::string_view::npos || dot == 0) return {};
  std::string_view ext = name.substr(dot + 1);
  if (!sample_text(ext)) return {};
  // The comparison is case-sensitive and sees only what follows the last dot: "a.ttl" is Turtle,
  // while "a.TTL" and "a.ttl.gz" give no decision.
  if (ext == "rdf") return {ExtensionVerdict::Decided, InputFormat::RdfXml};
  if (ext == "ttl" || ext == "turtle") return {ExtensionVerdict::Decided, InputFormat::Turtle};
  if (ext == "ofn" || ext == "func") return {ExtensionVerdict::Decided, InputFormat::Functional};
  // Both extensions are used for more than one syntax, so the content decides. The format given
  // here only fills the field; detect_format_by_extension does not read it for Sniff.
  if (ext == "owl" || ext == "xml") return {ExtensionVerdict::Sniff, InputFormat::Functional};
  return {};
}

std::optional<InputFormat> detect_format_by_extension(std::string_view path, std::string_view sample) {
  ExtensionDecision decision = extension_decision(path);
  switch (decision.verdict) {
    case ExtensionVerdict::Decided: return decision.format;
    case ExtensionVerdict::Sniff: return sniff_format(sample);
    case ExtensionVerdict::Unknown: return std::nullopt;
  }
  return std::nullopt;
}

namespace {
// Large texts are checked for bytes past ASCII in ranges side by side first.
constexpr std::size_t kParallelAsciiBytes = std::size_t{1} << 22;

// Gathers the bits of all bytes and tests the top bit of each lane once at the end, so there is no
// branch per word. The last bytes, fewer than eight, go into the lowest lane, which the mask
// covers too.
bool all_ascii(std::string_view bytes) {
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    seen |= word;
  }
  for (; i < bytes.size(); ++i) seen |= static_cast<unsigned char>(bytes[i]);
  return (seen & 0x8080808080808080ull) == 0;
}

// Whether every byte is ASCII, the ranges read side by side.
bool all_ascii_side_by_side(std::string_view bytes) {
  constexpr std::size_t kRanges = 4;
  std::array<bool, kRanges> ascii{};
  std::vector<std::function<void()>> ranges;
  for (std::size_t r = 0; r < kRanges; ++r) {
    ranges.emplace_back([&, r] {
      // Neighbouring ranges compute their shared bound alike, so no byte is missed or read twice:
      // 10 bytes are cut at 0, 2, 5, 7 and 10. Each task writes only its own array element.
      const std::size_t from = bytes.size() * r / kRanges;
      ascii[r] = all_ascii(bytes.substr(from, bytes.size() * (r + 1) / kRanges - from));
    });
  }
  // The tasks refer to locals of this function, so all of them must have finished when this call
  // returns.
  core::run_side_by_side(ranges);
  return std::all_of(ascii.begin(), ascii.end(), [](bool a) { return a; });
}
}  // namespace

std::optional<std::string> utf8_decode_error(std::string_view bytes) {
  // Mostly the whole text is ASCII; otherwise the decoder below finds the
  // first bad sequence, whatever the ranges saw.
  if (bytes.size() >= kParallelAsciiBytes && core::can_run_side_by_side() && all_ascii_side_by_side(bytes))
    return std::nullopt;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Fast path over ASCII runs, eight bytes at a time.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      // A set top bit means a byte past ASCII somewhere in the word. i stays at the word's start,
      // and the code below steps byte by byte up to it.
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t len = utf8_sequence(bytes, i, &cp);
    if (len == 0) {
      if (incomplete_tail(bytes, i)) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
      // Length of the maximal invalid prefix, as decoders report it.
      std::size_t bad = 1;
      // Extends the count while the bytes so far could still begin a valid character. E2 82 41
      // reports 2 bytes, since E2 82 is a good start; E0 80 80 reports 1, since 80 may not follow
      // E0. A byte that cannot lead a sequence has need 0 and reports 1.
      std::size_t need = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
      while (need != 0 && bad < need && i + bad < bytes.size() &&
             incomplete_tail(bytes.substr(0, i + bad + 1), i)) {
        ++bad;
      }
      return fmt::format("invalid utf-8 sequence of {} bytes from index {}", bad, i);
    }
    i += len;
  }
  return std::nullopt;
}

bool looks_like_functional_syntax(std::string_view sample) {
  auto text = sample_text(sample);
  if (!text) return false;
  std::string_view t = skip_white_space(*text);
  return starts_with(t, "Prefix(") || starts_with(t, "Ontology(");
}

// "@prefix" is matched in its exact case, the form without "@" in any case. The searches after a
// newline find directives that follow leading comments. The space after "prefix" keeps out the
// "Prefix(" of functional syntax.
bool looks_like_turtle(std::string_view sample) {
  auto text = xml_text(sample);
  if (!text || text->empty()) return false;
  std::string_view t = *text;
  if (starts_with(t, "@prefix") || starts_with(t, "@base")) return true;
  std::string lower = ascii_lower(t);
  if (starts_with(lower, "prefix ")) return true;
  if (contains(t, "\n@prefix")) return true;
  return contains(lower, "\nprefix ");
}

std::optional<InputFormat> sniff_format(std::string_view sample) {
  if (looks_like_functional_syntax(sample)) return InputFormat::Functional;
  if (auto text = xml_text(sample)) {
    std::string_view t = *text;
    // Tested before OWL/XML because RDF/XML often contains "<owl:Ontology" as well, which would
    // match the test further down. After an XML declaration the root can stand anywhere in the
    // sample, hence the search.
    if (starts_with(t, "<rdf:RDF") || (starts_with(t, "<?xml") && contains(t, "<rdf:RDF"))) {
      return InputFormat::RdfXml;
    }
    if (!contains(t, "<rdf:RDF") && t.size() >= 5) {
      if (starts_with(t, "<?xml")) {
        if (contains(t, "<Ontology ") || contains(t, ":Ontology ") || contains(t, "<owl:Ontology")) {
          return InputFormat::OwlXml;
        }
      } else if (starts_with(t, "<Ontology ") || starts_with(t, ":Ontology ") || starts_with(t, "<owl:Ontology")) {
        return InputFormat::OwlXml;
      }
    }
  }
  if (looks_like_turtle(sample)) return InputFormat::Turtle;
  return std::nullopt;
}

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The functional tokens are letters followed by "(": an occurrence ends at a
// "(" and is a suffix of the run of letters before it. One scan over the
// parentheses gives every token's count (a token cannot overlap itself).
// The parentheses at positions [from, to) (each looks back into the whole
// text, so ranges add up to the whole count).
std::uint64_t functional_estimate_range(std::string_view text, std::size_t from, std::size_t to) {
  std::uint64_t estimate = 0;
  const char* data = text.data();
  const char* end = data + to;
  const char* p = data + from;
  while (p < end) {
    const void* hit = std::memchr(p, '(', static_cast<std::size_t>(end - p));
    if (hit == nullptr) break;
    const char* paren = static_cast<const char*>(hit);
    // Walks back over the letters before the parenthesis, to the start of the whole text if need
    // be and not just of the range. If a range begins inside "SubClassOf(", the range holding the
    // "(" still sees the full word. The limit of 40 bounds the work on long runs of letters.
    const char* start = paren;
    while (start > data && is_ascii_letter(start[-1]) && paren - start < 40) --start;
    std::string_view word(start, static_cast<std::size_t>(paren - start));
    if (!word.empty()) {
      for (auto token : kFunctionalTokens) {
        std::string_view stem = token.substr(0, token.size() - 1);
        // No break after a match, since one word can end in two stems:
        // "NegativeObjectPropertyAssertion(" also counts as "ObjectPropertyAssertion(", just as
        // separate searches would count it.
        if (word.ends_with(stem)) ++estimate;
      }
    }
    p = paren + 1;
  }
  return estimate;
}

// Large texts are counted in ranges side by side.
constexpr std::size_t kParallelEstimateBytes = std::size_t{1} << 22;

std::uint64_t functional_estimate(std::string_view text) {
  if (text.size() < kParallelEstimateBytes || !core::can_run_side_by_side())
    return functional_estimate_range(text, 0, text.size());
  constexpr std::size_t kRanges = 4;
  std::array<std::uint64_t, kRanges> counts{};
  std::vector<std::function<void()>> ranges;
  for (std::size_t r = 0; r < kRanges; ++r) {
    ranges.emplace_back([&, r] {
      // A token belongs to the range that holds its "(", so the sum is the same as for a single
      // scan.
      counts[r] = functional_estimate_range(text, text.size() * r / kRanges, text.size() * (r + 1) / kRanges);
    });
  }
  core::run_side_by_side(ranges);
  std::uint64_t estimate = 0;
  for (std::uint64_t c : counts) estimate += c;
  return estimate;
}

// Sixteen of the XML tokens start with "owl:", which occurs nowhere else in
// any token: one search for "owl:" and a prefix test per hit count them all.
std::uint64_t xml_estimate(std::string_view text) {
  std::uint64_t estimate = 0;
  constexpr std::string_view kOwl = "owl:";
  const char* data = text.data();
  std::size_t left = text.size();
  while (left >= kOwl.size()) {
    const void* hit = ::memmem(data, left, kOwl.data(), kOwl.size());
    if (hit == nullptr) break;
    auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    std::string_view rest = text.substr(at);
    for (auto token : kXmlTokens) {
      if (token.starts_with(kOwl) && rest.starts_with(token)) ++estimate;
    }
    // The hit's position is relative to the whole text, the step to the current search start. With
    // hits at 10 and 30, the first step is 14 and the second 30 + 4 - 14 = 20, which leaves the
    // search at 34.
    std::size_t consumed = at + kOwl.size() - static_cast<std::size_t>(data - text.data());
    data += consumed;
    left -= consumed;
  }
  // The two tokens without the "owl:" prefix, rdf:type and rdfs:subClassOf, get a search each.
  for (auto token : kXmlTokens) {
    if (!token.starts_with(kOwl)) estimate += count_token(text, token);
  }
  return estimate;
}

}  // namespace

// Searches the whole text once per token. For the XML and functional formats prescan_estimate
// reaches the same totals with fewer passes; for Turtle it calls this function.
std::uint64_t prescan_estimate_naive(std::string_view text, InputFormat format) {
  std::uint64_t estimate = 0;
  switch (format) {
    case InputFormat::OwlXml:
    case InputFormat::RdfXml:
      for (auto token : kXmlTokens) estimate += count_token(text, token);
      break;
    case InputFormat::Functional:
      for (auto token : kFunctionalTokens) estimate += count_token(text, token);
      break;
    case InputFormat::Turtle:
      // Only the newline count is divided, rounding down: 3 " ;", 2 " ." and 7 newlines give 3 + 2
      // + 1 = 6.
      estimate = count_token(text, " ;") + count_token(text, " .") + count_token(text, "\n") / 4;
      break;
  }
  return estimate;
}

std::uint64_t prescan_estimate(std::string_view text, InputFormat format) {
  switch (format) {
    case InputFormat::OwlXml:
    case InputFormat::RdfXml: return xml_estimate(text);
    case InputFormat::Functional: return functional_estimate(text);
    case InputFormat::Turtle: return prescan_estimate_naive(text, format);
  }
  return 0;
}

std::expected<std::uint64_t, LoadError> count_prescan_tokens(std::string_view text, InputFormat format,
                                                             const LoadOptions& options) {
  std::uint64_t estimate = prescan_estimate(text, format);
  // An estimate equal to the limit still passes. The count is of tokens, not parsed axioms, so end
  // tags and words inside literals or comments weigh on it too.
  if (estimate > options.max_axioms) {
    return std::unexpected(LoadError::parse(
        fmt::format("pre-scan estimate of {} components exceeds axiom limit of {}", estimate, options.max_axioms)));
  }
  return estimate;
}

}  // namespace kavrendil::parser
