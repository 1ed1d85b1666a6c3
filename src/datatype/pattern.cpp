// XSD regular expressions (whole-string match) evaluated with RE2 after a
// translation of the XSD syntax: "." excludes line ends, "^" and "$" are
// ordinary characters, \i \c \w \d \s and their negations, Unicode blocks
// and categories, and character-class subtraction.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>
#include <re2/re2.h>

#include "datatype/datatype.hpp"
#include "datatype/internal/number.hpp"
#include "datatype/internal/pattern.hpp"

namespace kavrendil::datatype::detail {

using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Decodes one UTF-8 code point at s[i] (advancing i); invalid bytes read as themselves.
std::uint32_t next_cp(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The high bits of the lead byte give the length: 0xE2 shifted right by 4 is 14, so three bytes.
  // A stray continuation byte such as 0x80 fits none of the tests and counts as one.
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  // A sequence cut off by the end of the text falls back to one byte, so the loop below cannot
  // read past s.
  if (i + len > s.size()) len = 1;
  std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  // Each continuation byte adds six bits. E2 82 AC starts from 0x2, becomes 0x82 and then 0x20AC.
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// Sorts the ranges and merges those that overlap or touch, so {5,9} and {1,4} become {1,9}. The
// result is ascending and disjoint, which the gap walk in complement depends on.
Ranges normalize(Ranges r) {
  std::sort(r.begin(), r.end());
  Ranges out;
  for (auto [lo, hi] : r) {
    // The + 1 also joins neighbours that do not overlap, such as {1,4} and {5,9}.
    if (!out.empty() && lo <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, hi);
    } else {
      out.emplace_back(lo, hi);
    }
  }
  return out;
}

// Appends cp as UTF-8, the reverse of next_cp. 0xE9 takes the two-byte form: 0xC0 | 3 and 0x80 |
// 0x29 give C3 A9.
void put_cp(std::string& s, std::uint32_t cp) {
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace kavrendil::datatype::detail

namespace kavrendil::datatype {

namespace {

constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

using detail::next_cp;
using detail::normalize;

// Collects the gaps between the normalized ranges, with next as the first code point not yet
// covered. {9,10}, {13,13}, {32,32} gives {0,8}, {11,12}, {14,31}, {33,0x10FFFF}. An empty input
// gives the full range.
Ranges complement(const Ranges& r) {
  Ranges n = normalize(r);
  Ranges out;
  std::uint32_t next = 0;
  for (auto [lo, hi] : n) {
    // The test also keeps lo - 1 from wrapping around when a range starts at 0.
    if (lo > next) out.emplace_back(next, lo - 1);
    next = hi + 1;
  }
  // When the last range ends at kMaxCodePoint, next is one past it and there is no tail to add.
  if (next <= kMaxCodePoint) out.emplace_back(next, kMaxCodePoint);
  return out;
}

// Computes a minus b by intersecting a with the complement of b. Taking {101,101} from {97,122}
// meets {0,100} and {102,0x10FFFF} and leaves {97,100} and {102,122}.
Ranges subtract(const Ranges& a, const Ranges& b) {
  Ranges nb = complement(b);
  Ranges out;
  for (auto [alo, ahi] : normalize(a)) {
    for (auto [blo, bhi] : nb) {
      std::uint32_t lo = std::max(alo, blo), hi = std::min(ahi, bhi);
      if (lo <= hi) out.emplace_back(lo, hi);
    }
  }
  return normalize(out);
}

// Writes a code point as a hex escape, so "." becomes \x{2E}. Literals go out in this form, which
// strips RE2 metacharacters of their meaning without a list of characters to quote. The doubled
// braces are fmt's way to print a single one.
std::string cp_text(std::uint32_t cp) { return fmt::format("\\x{{{:X}}}", cp); }

// The result has no brackets around it, and an empty list gives an empty string. RE2 has no empty
// class, so char_class handles that case before it wraps the text.
std::string ranges_text(const Ranges& r) {
  std::string out;
  for (auto [lo, hi] : r) {
    out += cp_text(lo);
    if (hi != lo) {
      out += '-';
      out += cp_text(hi);
    }
  }
  return out;
}

// Unicode blocks XSD names with \p{IsX}: a table of the common ones.
struct Block {
  std::string_view name;
  std::uint32_t lo, hi;
};
// Names are stored without the "Is" prefix and compared exactly, and both bounds are inclusive. A
// block that is not listed makes the whole pattern untranslatable rather than matching nothing.
constexpr Block kBlocks[] = {
    {"BasicLatin", 0x0000, 0x007F}, {"Latin-1Supplement", 0x0080, 0x00FF},
    {"LatinExtended-A", 0x0100, 0x017F}, {"LatinExtended-B", 0x0180, 0x024F},
    {"IPAExtensions", 0x0250, 0x02AF}, {"SpacingModifierLetters", 0x02B0, 0x02FF},
    {"CombiningDiacriticalMarks", 0x0300, 0x036F}, {"Greek", 0x0370, 0x03FF},
    {"GreekandCoptic", 0x0370, 0x03FF}, {"Cyrillic", 0x0400, 0x04FF}, {"Armenian", 0x0530, 0x058F},
    {"Hebrew", 0x0590, 0x05FF}, {"Arabic", 0x0600, 0x06FF}, {"Devanagari", 0x0900, 0x097F},
    {"Thai", 0x0E00, 0x0E7F}, {"Georgian", 0x10A0, 0x10FF}, {"HangulJamo", 0x1100, 0x11FF},
    {"LatinExtendedAdditional", 0x1E00, 0x1EFF}, {"GreekExtended", 0x1F00, 0x1FFF},
    {"GeneralPunctuation", 0x2000, 0x206F}, {"SuperscriptsandSubscripts", 0x2070, 0x209F},
    {"CurrencySymbols", 0x20A0, 0x20CF}, {"LetterlikeSymbols", 0x2100, 0x214F},
    {"NumberForms", 0x2150, 0x218F}, {"Arrows", 0x2190, 0x21FF}, {"MathematicalOperators", 0x2200, 0x22FF},
    {"BoxDrawing", 0x2500, 0x257F}, {"GeometricShapes", 0x25A0, 0x25FF}, {"Dingbats", 0x2700, 0x27BF},
    {"CJKSymbolsandPunctuation", 0x3000, 0x303F}, {"Hiragana", 0x3040, 0x309F}, {"Katakana", 0x30A0, 0x30FF},
    {"CJKUnifiedIdeographs", 0x4E00, 0x9FFF}, {"HangulSyllables", 0xAC00, 0xD7AF},
    {"PrivateUse", 0xE000, 0xF8FF}, {"AlphabeticPresentationForms", 0xFB00, 0xFB4F},
    {"HalfwidthandFullwidthForms", 0xFF00, 0xFFEF}, {"Specials", 0xFFF0, 0xFFFF},
};

// The name is copied into RE2's own \p{...}, so this list is also a filter: RE2 accepts script
// names such as Greek there, which are not XSD categories.
constexpr std::string_view kCategories[] = {
    "L", "Lu", "Ll", "Lt", "Lm", "Lo", "M", "Mn", "Mc", "Me", "N", "Nd", "Nl", "No", "P", "Pc", "Pd", "Ps",
    "Pe", "Pi", "Pf", "Po", "S", "Sm", "Sc", "Sk", "So", "Z", "Zs", "Zl", "Zp", "C", "Cc", "Cf", "Co",
};

// One class item in RE2 class syntax, plus its code point ranges when it has
// plain ranges (needed for subtraction).
struct ClassItem {
  // A leading "NEG:" marks text that is right only as the whole content of a negated class. It
  // must be stripped before the text reaches RE2.
  std::string text;             // RE2 text usable inside [...]
  // Left empty for items that rest on Unicode categories, since their code points are not listed
  // here.
  std::optional<Ranges> ranges; // exact code points when known
};

// Recursive descent over the pattern: regexp splits alternatives, branch reads a run of pieces,
// piece reads an atom with its quantifier, and atom comes back to regexp for groups. All share the
// position i_. A false return ends the translation, so partly written output and a changed depth_
// do not matter.
class Translator {
 public:
  explicit Translator(std::string_view p) : p_(p) {}

  std::optional<std::string> run() {
    std::string out;
    if (!regexp(out)) return std::nullopt;
    // A top-level branch also stops at ")", so for "a)b" the parse succeeds with i_ at 1, and this
    // test refuses the stray parenthesis.
    if (i_ != p_.size()) return std::nullopt;
    return out;
  }

 private:
  std::string_view p_;
  std::size_t i_ = 0;
  int depth_ = 0;

  bool at_end() const { return i_ >= p_.size(); }
  // Needs at_end() to be false; it does no bounds check of its own.
  char peek() const { return p_[i_]; }

  bool regexp(std::string& out) {
    if (!branch(out)) return false;
    while (!at_end() && peek() == '|') {
      ++i_;
      out += '|';
      if (!branch(out)) return false;
    }
    return true;
  }

  bool branch(std::string& out) {
    // The loop may run zero times, so empty alternatives as in "a|" or "()" are accepted and match
    // the empty string.
    while (!at_end() && peek() != '|' && peek() != ')') {
      if (!piece(out)) return false;
    }
    return true;
  }

  // Takes at most one quantifier per atom. In "a*?" the "?" is left for the next atom call, which
  // refuses it, so RE2's lazy forms cannot slip through.
  bool piece(std::string& out) {
    if (!atom(out)) return false;
    if (at_end()) return true;
    char c = peek();
    if (c == '?' || c == '*' || c == '+') {
      out += c;
      ++i_;
      return true;
    }
    if (c == '{') {
      std::size_t close = p_.find('}', i_);
      if (close == std::string_view::npos) return false;
      std::string_view q = p_.substr(i_ + 1, close - i_ - 1);
      // {n}, {n,}, {n,m} with digits only.
      auto comma = q.find(',');
      auto digits = [](std::string_view d) {
        return !d.empty() && std::all_of(d.begin(), d.end(), [](char x) { return x >= '0' && x <= '9'; });
      };
      // With a comma, the lower bound is required and the upper may be missing: "{2,}" passes,
      // while "{,3}" fails because its first part is empty. "{1,2,3}" fails too, as "2,3" is not
      // all digits.
      if (comma == std::string_view::npos ? !digits(q)
                                          : (!digits(q.substr(0, comma)) ||
                                             (comma + 1 < q.size() && !digits(q.substr(comma + 1))))) {
        return false;
      }
      // The bounds are copied without reading their values. Counts that RE2 refuses, such as
      // "{3,2}", show up later as a failed compile in compiled_pattern.
      out += '{';
      out += q;
      out += '}';
      i_ = close + 1;
    }
    return true;
  }

  bool atom(std::string& out) {
    char c = peek();
    switch (c) {
      case '(': {
        // Bounds the recursion through regexp, so deeply nested groups end in a refusal instead of
        // exhausting the stack.
        if (++depth_ > 200) return false;
        ++i_;
        out += '(';
        if (!regexp(out)) return false;
        if (at_end() || peek() != ')') return false;
        ++i_;
        out += ')';
        --depth_;
        return true;
      }
      case '[': {
        std::string cls;
        if (!char_class(cls)) return false;
        out += cls;
        return true;
      }
      case '.':
        ++i_;
        // RE2's own "." would leave out only \n by default, so the class is spelled out to leave
        // out \r as well.
        out += "[^\\n\\r]";
        return true;
      case '\\': {
        ClassItem item;
        if (!escape(item)) return false;
        // The item becomes a class of its own here: \d gives [\p{Nd}], and \w, marked "NEG:",
        // gives [^\p{P}\p{Z}\p{C}].
        if (item.text.starts_with("NEG:")) {
          out += "[^" + item.text.substr(4) + "]";
        } else {
          out += '[';
          out += item.text;
          out += ']';
        }
        return true;
      }
      case '?': case '*': case '+': case '{': case ')': case ']':
        return false;
      default: {
        // "^" and "$" arrive here too and become \x{5E} and \x{24}, so RE2 does not treat them as
        // anchors.
        std::uint32_t cp = next_cp(p_, i_);
        out += cp_text(cp);
        return true;
      }
    }
  }

  // An escape at p_[i_] == '\\', as a class item.
  bool escape(ClassItem& item) {
    ++i_;
    if (at_end()) return false;
    char c = p_[i_++];
    // Sets a range of exactly one code point, which is how class_char recognises an escape that
    // may begin or end a range.
    auto single = [&](std::uint32_t cp) {
      item.text = cp_text(cp);
      item.ranges = Ranges{{cp, cp}};
      return true;
    };
    switch (c) {
      case 'n': return single('\n');
      case 'r': return single('\r');
      case 't': return single('\t');
      case '\\': case '|': case '.': case '-': case '^': case '?': case '*': case '+': case '{': case '}':
      case '(': case ')': case '[': case ']':
        return single(static_cast<unsigned char>(c));
      case 's': item.text = "\\x{20}\\t\\n\\r"; item.ranges = Ranges{{9, 10}, {13, 13}, {32, 32}}; return true;
      // The ranges must be set before fix_negated, which then builds the text from them. That
      // makes \S usable inside a class and in a subtraction.
      case 'S': item.text = "^\\x{20}\\t\\n\\r"; item.ranges = complement(Ranges{{9, 10}, {13, 13}, {32, 32}}); fix_negated(item); return true;
      case 'd': item.text = "\\p{Nd}"; return true;
      case 'D': item.text = "\\P{Nd}"; return true;
      // There are no ranges here, so fix_negated turns the leading "^" into the "NEG:" mark.
      case 'w': item.text = "^\\p{P}\\p{Z}\\p{C}"; fix_negated(item); return true;
      case 'W': item.text = "\\p{P}\\p{Z}\\p{C}"; return true;
      // Name characters: letters, digits, marks and the XML punctuation of names.
      case 'i': item.text = "\\p{L}_:"; return true;
      case 'I': item.text = "^\\p{L}_:"; fix_negated(item); return true;
      case 'c': item.text = "\\p{L}\\p{Nd}\\p{Mn}\\p{Mc}\\-._:\\x{B7}"; return true;
      case 'C': item.text = "^\\p{L}\\p{Nd}\\p{Mn}\\p{Mc}\\-._:\\x{B7}"; fix_negated(item); return true;
      case 'p': case 'P': {
        if (at_end() || peek() != '{') return false;
        std::size_t close = p_.find('}', i_);
        if (close == std::string_view::npos) return false;
        std::string_view name = p_.substr(i_ + 1, close - i_ - 1);
        i_ = close + 1;
        bool neg = c == 'P';
        if (name.starts_with("Is")) {
          std::string_view block = name.substr(2);
          for (const auto& b : kBlocks) {
            if (b.name == block) {
              Ranges r{{b.lo, b.hi}};
              // A negated block is still a plain list of ranges, so unlike a category it can take
              // part in a subtraction.
              if (neg) r = complement(r);
              item.ranges = r;
              item.text = ranges_text(r);
              return true;
            }
          }
          return false;
        }
        for (auto cat : kCategories) {
          if (cat == name) {
            item.text = fmt::format("\\{}{{{}}}", neg ? 'P' : 'p', name);
            return true;
          }
        }
        return false;
      }
      default:
        return false;  // back-references and unknown escapes are not XSD
    }
  }

  // A negated escape used outside a class is wrapped as "[^...]"; inside a
  // class RE2 cannot nest a negation, so only its ranges (when known) serve.
  static void fix_negated(ClassItem& item) {
    // Ranges already describe the negated set, so the text needs no "^" and can sit beside other
    // items in a class.
    if (item.ranges) {
      item.text = ranges_text(*item.ranges);
    } else {
      item.text = "NEG:" + item.text.substr(1);
    }
  }

  // Reads one member of a class; the caller makes sure there is input left. A plain character or
  // single-character escape is returned in cp and may be part of a range. An escape for a set is
  // returned in item with is_escape true.
  bool class_char(std::uint32_t& cp, ClassItem& item, bool& is_escape) {
    is_escape = false;
    if (peek() == '\\') {
      if (!escape(item)) return false;
      if (item.ranges && item.ranges->size() == 1 && (*item.ranges)[0].first == (*item.ranges)[0].second) {
        cp = (*item.ranges)[0].first;
      } else {
        is_escape = true;
      }
      return true;
    }
    // An unescaped bracket is refused, which also rules out the empty class "[]": char_class does
    // not take "]" as the end before it has read an item.
    if (peek() == '[' || peek() == ']') return false;
    cp = next_cp(p_, i_);
    return true;
  }

  // Starts on "[" and on success leaves i_ past the matching "]". It passes back the text in out
  // and the code points in last_class_ranges_. For [a-z-[aeiou]] the inner call leaves the five
  // vowels there, and the outer one keeps b-d, f-h, j-n, p-t and v-z.
  bool char_class(std::string& out) {
    ++i_;  // '['
    bool negated = false;
    if (!at_end() && peek() == '^') {
      negated = true;
      ++i_;
    }
    std::vector<ClassItem> items;
    bool first = true;
    std::optional<std::string> subtraction;
    std::optional<Ranges> sub_ranges;
    while (true) {
      if (at_end()) return false;
      char c = peek();
      if (c == ']' && !first) {
        ++i_;
        break;
      }
      if (c == '-' && i_ + 1 < p_.size() && p_[i_ + 1] == '[' && !first) {
        ++i_;
        std::string sub;
        std::size_t before = i_;
        if (!char_class(sub)) return false;
        (void)before;
        subtraction = sub;
        // Taken over here because this call overwrites last_class_ranges_ with its own result
        // before it returns.
        sub_ranges = last_class_ranges_;
        // A subtraction has to be the last thing in its class, so the outer "]" must follow
        // directly.
        if (at_end() || peek() != ']') return false;
        ++i_;
        break;
      }
      // '-' is literal at the start or end of a class.
      std::uint32_t lo = 0;
      ClassItem item;
      bool is_escape = false;
      if (!class_char(lo, item, is_escape)) return false;
      if (is_escape) {
        // A set cannot start a range, so in "[\d-z]" the "-" is read on the next round as a
        // literal, followed by "z".
        items.push_back(std::move(item));
      } else if (!at_end() && peek() == '-' && i_ + 1 < p_.size() && p_[i_ + 1] != ']' && p_[i_ + 1] != '[') {
        ++i_;
        std::uint32_t hi = 0;
        ClassItem hi_item;
        bool hi_escape = false;
        // The upper end may be an escape only if it stands for one character, so "[a-\d]" is
        // refused, as is a reversed range like "[z-a]".
        if (!class_char(hi, hi_item, hi_escape) || hi_escape || hi < lo) return false;
        items.push_back({cp_text(lo) + "-" + cp_text(hi), Ranges{{lo, hi}}});
      } else {
        items.push_back({cp_text(lo), Ranges{{lo, lo}}});
      }
      first = false;
    }
    // Exact ranges of the whole class when every item has them.
    bool exact = std::all_of(items.begin(), items.end(), [](const ClassItem& x) { return x.ranges.has_value(); });
    Ranges all;
    if (exact) {
      for (const auto& x : items) all.insert(all.end(), x.ranges->begin(), x.ranges->end());
      all = normalize(all);
      // Negation comes before subtraction: "[^a-z-[0-9]]" is everything outside a-z, less the
      // digits.
      if (negated) all = complement(all);
    }
    if (subtraction) {
      if (!exact || !sub_ranges) return false;  // subtraction over categories is not translated
      all = subtract(all, *sub_ranges);
      if (all.empty()) {
        // A class that excludes every code point matches nothing, which stands in for the empty
        // set.
        out = "[^\\x{0}-\\x{10FFFF}]";
      } else {
        out = "[" + ranges_text(all) + "]";
      }
      // Stored so that an enclosing class can subtract this result, which makes nested
      // subtractions work from the inside out.
      last_class_ranges_ = all;
      return true;
    }
    // Cleared when the ranges are not known, so an enclosing subtraction cannot pick up those of
    // an earlier class.
    last_class_ranges_ = exact ? std::optional<Ranges>(all) : std::nullopt;
    if (exact) {
      // The complement is already in the ranges, so no "^" is written: [^a] becomes
      // [\x{0}-\x{60}\x{62}-\x{10FFFF}].
      out = all.empty() ? "[^\\x{0}-\\x{10FFFF}]" : "[" + ranges_text(all) + "]";
      return true;
    }
    // Items with categories: negated escapes ("NEG:") cannot be mixed in.
    std::string body;
    int neg_items = 0;
    for (const auto& x : items) {
      if (x.text.starts_with("NEG:")) ++neg_items;
    }
    if (neg_items > 0) {
      // RE2 cannot join a negated set with other items in one class, so "[\w]" translates but
      // "[\w.]" and "[^\w]" do not.
      if (items.size() != 1 || negated) return false;
      out = "[^" + items[0].text.substr(4) + "]";
      return true;
    }
    for (const auto& x : items) body += x.text;
    // Here "^" is needed, as there are no ranges to invert: "[^\da]" becomes [^\p{Nd}\x{61}].
    out = std::string("[") + (negated ? "^" : "") + body + "]";
    return true;
  }

  // Second result of char_class: the code points of the class finished last, or none when they are
  // not known exactly.
  std::optional<Ranges> last_class_ranges_;
};

struct PatternCache {
  // Guards the map only. Matching with a const RE2 is thread-safe, so it runs without the lock.
  std::mutex mutex;
  absl::flat_hash_map<std::string, std::shared_ptr<const RE2>> compiled;  // null: untranslatable
};

PatternCache& cache() {
  // Allocated once and not freed, so the cache stays usable while other static objects are
  // destroyed at exit.
  static PatternCache* c = new PatternCache();
  return *c;
}

// Looks the pattern up, and compiles it without holding the lock so that a slow compile does not
// block other threads. Two threads may compile the same pattern at once; emplace keeps the first
// entry and the second thread uses its own equal copy.
std::shared_ptr<const RE2> compiled_pattern(std::string_view pattern) {
  auto& c = cache();
  {
    std::lock_guard lock(c.mutex);
    if (auto it = c.compiled.find(std::string(pattern)); it != c.compiled.end()) return it->second;
  }
  std::shared_ptr<const RE2> re;
  if (auto text = xsd_pattern_to_re2(pattern)) {
    RE2::Options opts;
    opts.set_log_errors(false);
    opts.set_encoding(RE2::Options::EncodingUTF8);
    opts.set_max_mem(8 << 20);
    auto r = std::make_shared<RE2>(*text, opts);
    // If RE2 refuses the text, re stays null and is cached as such, so a bad pattern is not
    // compiled again on each call.
    if (r->ok()) re = std::move(r);
  }
  std::lock_guard lock(c.mutex);
  // Drops the whole map instead of tracking use. Callers still matching keep their RE2 alive
  // through the shared_ptr.
  if (c.compiled.size() > 4096) c.compiled.clear();
  c.compiled.emplace(std::string(pattern), re);
  return re;
}

}  // namespace

// The returned text carries no anchors; the whole-string rule comes from the FullMatch call in
// pattern_membership. No value means the syntax is invalid, has no translation here, or is over
// the length limit.
std::optional<std::string> xsd_pattern_to_re2(std::string_view pattern) {
  if (pattern.size() > 65536) return std::nullopt;
  return Translator(pattern).run();
}

Membership pattern_membership(std::string_view text, std::string_view pattern) {
  auto re = compiled_pattern(pattern);
  // Unknown keeps a pattern that could not be used apart from a text that does not match.
  if (!re) return Membership::Unknown;
  return RE2::FullMatch(text, *re) ? Membership::Yes : Membership::No;
}

// Folds Unknown into false, so callers that must tell a bad pattern from a mismatch need
// pattern_membership.
bool pattern_matches(std::string_view text, std::string_view pattern) {
  return pattern_membership(text, pattern) == Membership::Yes;
}

namespace {

// Small generator of sample texts: first alternative, least repetitions and
// one more, first character of each class. Candidates are checked by callers.
class Sampler {
 public:
  explicit Sampler(std::string_view p) : p_(p) {}
  // Returns one text or none. It does not check that the whole pattern was read or that the text
  // matches, which is why pattern_candidates tests the result.
  std::vector<std::string> run(int extra) {
    extra_ = extra;
    std::vector<std::string> out;
    i_ = 0;
    std::string s;
    if (alts(s, 0)) out.push_back(s);
    return out;
  }

 private:
  std::string_view p_;
  std::size_t i_ = 0;
  // When above zero, parts that may be absent appear once instead of being left out.
  int extra_ = 0;

  bool alts(std::string& s, int depth) {
    if (depth > 50) return false;
    std::string first;
    bool have = false;
    while (true) {
      std::string b;
      // Later alternatives are parsed as well, though their text is dropped, because i_ must end
      // up behind the whole group.
      if (!seq(b, depth)) return false;
      if (!have) {
        first = b;
        have = true;
      }
      if (i_ < p_.size() && p_[i_] == '|') {
        ++i_;
        continue;
      }
      break;
    }
    s += first;
    return true;
  }

  bool seq(std::string& s, int depth) {
    while (i_ < p_.size() && p_[i_] != '|' && p_[i_] != ')') {
      std::string a;
      if (!atom(a, depth)) return false;
      std::size_t lo = 1;
      if (i_ < p_.size()) {
        char q = p_[i_];
        if (q == '?' || q == '*') { lo = 0; ++i_; }
        else if (q == '+') { lo = 1; ++i_; }
        else if (q == '{') {
          std::size_t close = p_.find('}', i_);
          if (close == std::string_view::npos) return false;
          // strtoul stops at the first non-digit, so "{2,5}" gives its lower bound 2.
          lo = std::strtoul(std::string(p_.substr(i_ + 1, close - i_ - 1)).c_str(), nullptr, 10);
          i_ = close + 1;
          if (lo > 256) return false;
        }
      }
      // For "a*b" this gives "b" when extra_ is 0 and "ab" when it is 1. Parts with a minimum of
      // one or more keep that minimum in both runs.
      std::size_t reps = lo + static_cast<std::size_t>(extra_ > 0 && lo == 0 ? 1 : 0);
      for (std::size_t k = 0; k < reps; ++k) s += a;
    }
    return true;
  }

  bool atom(std::string& s, int depth) {
    char c = p_[i_];
    if (c == '(') {
      ++i_;
      if (!alts(s, depth + 1)) return false;
      if (i_ >= p_.size() || p_[i_] != ')') return false;
      ++i_;
      return true;
    }
    if (c == '[') {
      // First plain character of the class, else a letter.
      std::size_t close = i_ + 1;
      // Counts brackets so that the inner "]" of a subtraction does not end the class early.
      int nest = 1;
      while (close < p_.size() && nest > 0) {
        if (p_[close] == '\\') { close += 2; continue; }
        if (p_[close] == '[') ++nest;
        if (p_[close] == ']') --nest;
        ++close;
      }
      // close is one past the final "]", hence the 2: for "[abc]" at position 0 it is 5, and three
      // characters are taken from position 1.
      std::string_view body = p_.substr(i_ + 1, close - i_ - 2);
      i_ = close;
      if (!body.empty() && body[0] != '^' && body[0] != '\\') {
        std::size_t k = 0;
        detail::put_cp(s, next_cp(body, k));
      } else if (body.starts_with("\\d")) {
        s += '0';
      } else {
        // A guess for negated classes and other escapes. For "[^a]" it is wrong, and the check in
        // pattern_candidates drops it.
        s += 'a';
      }
      return true;
    }
    if (c == '.') { ++i_; s += 'a'; return true; }
    if (c == '\\') {
      if (i_ + 1 >= p_.size()) return false;
      char e = p_[i_ + 1];
      i_ += 2;
      if (e == 'p' || e == 'P') {
        std::size_t close = p_.find('}', i_);
        if (close == std::string_view::npos) return false;
        i_ = close + 1;
        // Another guess, made without looking at the category or block name.
        s += e == 'p' ? "a" : "0";
        return true;
      }
      switch (e) {
        case 'd': s += '0'; break;
        case 's': s += ' '; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'w': case 'i': case 'c': s += 'a'; break;
        case 'D': case 'W': case 'S': case 'I': case 'C': s += '-'; break;
        default: s += e;
      }
      return true;
    }
    detail::put_cp(s, next_cp(p_, i_));
    return true;
  }
};

}  // namespace

// Runs the sampler without and with optional parts and keeps what really matches, so at most two
// texts come back: "a?b" gives "b" and "ab", while "abc" gives one. A pattern that cannot be
// translated gives an empty list.
std::vector<std::string> pattern_candidates(std::string_view pattern) {
  std::vector<std::string> out;
  if (pattern.size() > 4096) return out;
  for (int extra = 0; extra < 2; ++extra) {
    for (auto& s : Sampler(pattern).run(extra)) {
      if (std::find(out.begin(), out.end(), s) == out.end() && pattern_matches(s, pattern)) out.push_back(s);
    }
  }
  return out;
}

}  // namespace kavrendil::datatype

namespace kavrendil::datatype::detail {

namespace {

using Lang = std::vector<std::string>;

// Enumerates a finite pattern language; every unsupported construct or a
// language past the limit gives up (none).
class Enumerator {
 public:
  Enumerator(std::string_view p, std::size_t limit) : p_(p), limit_(limit) {}

  std::optional<Lang> run() {
    auto l = alts(0);
    if (!l || i_ != p_.size()) return std::nullopt;
    // Different paths can yield the same text, as in "a|a". The limit is applied before this step,
    // so repeats count towards it.
    std::sort(l->begin(), l->end());
    l->erase(std::unique(l->begin(), l->end()), l->end());
    return l;
  }

 private:
  std::string_view p_;
  std::size_t limit_;
  std::size_t i_ = 0;

  std::optional<Lang> alts(int depth) {
    if (depth > 50) return std::nullopt;
    Lang out;
    while (true) {
      auto s = seq(depth);
      if (!s) return std::nullopt;
      out.insert(out.end(), s->begin(), s->end());
      if (out.size() > limit_) return std::nullopt;
      if (i_ < p_.size() && p_[i_] == '|') {
        ++i_;
        continue;
      }
      return out;
    }
  }

  std::optional<Lang> seq(int depth) {
    // One empty text is the neutral start for joining; with an empty list, every product below
    // would be empty.
    Lang acc{""};
    while (i_ < p_.size() && p_[i_] != '|' && p_[i_] != ')') {
      auto a = atom(depth);
      if (!a) return std::nullopt;
      std::size_t lo = 1, hi = 1;
      if (i_ < p_.size()) {
        char q = p_[i_];
        // An unbounded repeat has no finite list of texts, so the enumeration gives up.
        if (q == '*' || q == '+') return std::nullopt;
        if (q == '?') {
          lo = 0;
          ++i_;
        } else if (q == '{') {
          std::size_t close = p_.find('}', i_);
          if (close == std::string_view::npos) return std::nullopt;
          std::string_view body = p_.substr(i_ + 1, close - i_ - 1);
          auto comma = body.find(',');
          auto num = [](std::string_view d) { return parse_unsigned(d, 4); };
          auto l = num(comma == std::string_view::npos ? body : body.substr(0, comma));
          auto h = comma == std::string_view::npos ? l : num(body.substr(comma + 1));
          if (!l || !h || *h < *l) return std::nullopt;
          lo = *l;
          hi = *h;
          i_ = close + 1;
        }
      }
      // acc x (a^lo ... a^hi)
      Lang reps;
      Lang power{""};
      // On round k, power holds all texts made of k copies of the atom, and those from lo to hi
      // are collected. "(a|b){1,2}" adds "a" and "b", then "aa", "ab", "ba" and "bb". With "{0}"
      // only the empty text is added, so the atom vanishes.
      for (std::size_t k = 0; k <= hi; ++k) {
        if (k >= lo) reps.insert(reps.end(), power.begin(), power.end());
        // Stops before building a power that is not needed and might exceed the limit by itself.
        if (k == hi) break;
        Lang next;
        for (const auto& x : power) {
          for (const auto& y : *a) {
            next.push_back(x + y);
            // Tested after each push, so a large product is cut off before it uses much memory.
            if (next.size() > limit_) return std::nullopt;
          }
        }
        power = std::move(next);
      }
      Lang next;
      // Joins each text so far with each repetition: "x" with "" and "a" gives "x" and "xa".
      for (const auto& x : acc) {
        for (const auto& y : reps) {
          next.push_back(x + y);
          if (next.size() > limit_) return std::nullopt;
        }
      }
      acc = std::move(next);
    }
    return acc;
  }

  std::optional<Lang> atom(int depth) {
    char c = p_[i_];
    if (c == '(') {
      ++i_;
      auto l = alts(depth + 1);
      if (!l || i_ >= p_.size() || p_[i_] != ')') return std::nullopt;
      ++i_;
      return l;
    }
    if (c == '[') return char_class();
    if (c == '.' || c == '?' || c == '*' || c == '+' || c == '{' || c == ']') return std::nullopt;
    std::uint32_t cp = 0;
    if (!single(cp)) return std::nullopt;
    std::string s;
    put_cp(s, cp);
    return Lang{s};
  }

  // One character, literal or single-character escape.
  bool single(std::uint32_t& cp) {
    if (p_[i_] == '\\') {
      if (i_ + 1 >= p_.size()) return false;
      char e = p_[i_ + 1];
      i_ += 2;
      switch (e) {
        case 'n': cp = '\n'; return true;
        case 'r': cp = '\r'; return true;
        case 't': cp = '\t'; return true;
        case '\\': case '|': case '.': case '-': case '^': case '?': case '*': case '+': case '{': case '}':
        case '(': case ')': case '[': case ']':
          cp = static_cast<unsigned char>(e);
          return true;
        default:
          // Escapes such as \d or \p{L} stand for whole sets and are not enumerated.
          return false;  // multi-character escapes
      }
    }
    cp = next_cp(p_, i_);
    return true;
  }

  std::optional<Lang> char_class() {
    ++i_;
    if (i_ < p_.size() && p_[i_] == '^') return std::nullopt;
    Ranges r;
    bool first = true;
    while (true) {
      if (i_ >= p_.size()) return std::nullopt;
      if (p_[i_] == ']' && !first) {
        ++i_;
        break;
      }
      // Subtraction is not supported here, so both a nested "[" and the "-[" before it give up.
      if (p_[i_] == '[' || (p_[i_] == '-' && i_ + 1 < p_.size() && p_[i_ + 1] == '[')) return std::nullopt;
      std::uint32_t lo = 0;
      if (!single(lo)) return std::nullopt;
      std::uint32_t hi = lo;
      if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']' && p_[i_ + 1] != '[') {
        ++i_;
        if (!single(hi) || hi < lo) return std::nullopt;
      }
      r.emplace_back(lo, hi);
      first = false;
    }
    Lang out;
    // Merging first keeps overlapping members from being listed twice: "[a-cb]" gives three texts.
    for (auto [lo, hi] : normalize(r)) {
      // Refuses a range of more than limit_ code points before building any of it. With a limit of
      // 3, a-c passes as 2 >= 3 is false, and a-d is refused.
      if (hi - lo >= limit_) return std::nullopt;
      for (std::uint32_t cp = lo; cp <= hi; ++cp) {
        std::string s;
        put_cp(s, cp);
        out.push_back(std::move(s));
        if (out.size() > limit_) return std::nullopt;
      }
    }
    return out;
  }
};

}  // namespace

// Returns each text of the language once, in sorted order: "[a-c]x?" gives a, ax, b, bx, c, cx. No
// value means only that no list could be made, not that the language is infinite.
std::optional<std::vector<std::string>> pattern_finite_language(std::string_view pattern, std::size_t limit) {
  // Only patterns of valid XSD syntax (those the matcher accepts) are enumerated.
  if (pattern.size() > 4096 || !xsd_pattern_to_re2(pattern)) return std::nullopt;
  return Enumerator(pattern, limit).run();
}

}  // namespace kavrendil::datatype::detail
