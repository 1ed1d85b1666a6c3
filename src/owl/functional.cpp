// OWL 2 functional-style syntax reader: one forward pass over the bytes, no
// backtracking beyond a one-word look-ahead, nesting bounded by max_depth.
//
// Beyond the standard grammar it accepts what generated supplement documents
// hold: local parts of prefixed names with any character except whitespace,
// parentheses, quotes and angle brackets; the string escapes \n \r \t beside
// \\ and \" (any other backslash is kept as written).
#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <map>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "owl/huge_table.hpp"
#include "owl/read.hpp"
#include "owl/vocabulary.hpp"

namespace kavrendil::owl {
namespace {

// Declaration order matters here. None comes first, so zero marks both an empty table slot and a
// word that is no keyword. The readers test whole groups by range, such as ClassAtom to
// DifferentIndividualsAtom or DataIntersectionOf to DatatypeRestriction, so a word added in the
// middle of a group is accepted by that group's reader.
enum class Kw : std::uint8_t {
  None,
  KAVRENDIL_OWL_ENTITY_WORDS(KAVRENDIL_OWL_WORD_ENUMERATOR)
  // structure
  Prefix, Ontology, Import, Annotation, Declaration,
  KAVRENDIL_OWL_EXPRESSION_WORDS(KAVRENDIL_OWL_WORD_ENUMERATOR)
  KAVRENDIL_OWL_DATA_RANGE_WORDS(KAVRENDIL_OWL_WORD_ENUMERATOR)
  KAVRENDIL_OWL_AXIOM_WORDS(KAVRENDIL_OWL_WORD_ENUMERATOR)
  KAVRENDIL_OWL_RULE_WORDS(KAVRENDIL_OWL_WORD_ENUMERATOR)
  DescriptionGraphRule,
};

const absl::flat_hash_map<std::string_view, Kw>& keyword_table() {
  using WordEnum = Kw;
  // Allocated once and never freed, so no destructor runs at exit. The views in KeywordTable point
  // at the same string literals, which live as long as the program.
  static const auto* table = new absl::flat_hash_map<std::string_view, Kw>{
      KAVRENDIL_OWL_ENTITY_WORDS(KAVRENDIL_OWL_WORD_ENTRY)
      {"Prefix", Kw::Prefix}, {"Ontology", Kw::Ontology}, {"Import", Kw::Import},
      {"Annotation", Kw::Annotation}, {"Declaration", Kw::Declaration},
      KAVRENDIL_OWL_EXPRESSION_WORDS(KAVRENDIL_OWL_WORD_ENTRY)
      KAVRENDIL_OWL_DATA_RANGE_WORDS(KAVRENDIL_OWL_WORD_ENTRY)
      KAVRENDIL_OWL_AXIOM_WORDS(KAVRENDIL_OWL_WORD_ENTRY)
      KAVRENDIL_OWL_RULE_WORDS(KAVRENDIL_OWL_WORD_ENTRY)
      {"DescriptionGraphRule", Kw::DescriptionGraphRule},
  };
  return *table;
}


// Keywords in an open-addressing table under our own hash; built once.
class KeywordTable {
 public:
  // Places each word at its hashed slot or, when that is taken, at the next one with kw None,
  // wrapping from 255 to 0. The keywords must stay fewer than the slots: a full table would leave
  // this loop and the one in find without an end.
  KeywordTable() {
    for (const auto& [word, kw] : keyword_table()) {
      std::size_t i = slot_of(word);
      while (slots_[i].kw != Kw::None) i = (i + 1) & kMask;
      slots_[i] = {word, kw};
    }
  }
  Kw find(std::string_view word) const {
    // The length test also keeps an empty word away from slot_of, which reads the first and last
    // byte. A new keyword shorter than 3 or longer than 40 bytes would not be found unless these
    // limits move with it.
    if (word.size() < 3 || word.size() > 40) return Kw::None;
    for (std::size_t i = slot_of(word); ; i = (i + 1) & kMask) {
      const Slot& s = slots_[i];
      // Nothing is ever removed from the table, so an empty slot ends the probe run and proves the
      // word absent.
      if (s.kw == Kw::None) return Kw::None;
      if (s.word.size() == word.size() && same_bytes(s.word.data(), word.data(), word.size())) return s.kw;
    }
  }

 private:
  static constexpr std::size_t kMask = 255;
  // From the length and three bytes: enough to tell the keywords apart
  // mostly, and far cheaper than hashing the whole word.
  static std::size_t slot_of(std::string_view w) {
    const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(w[i])); };
    // For "Prefix" the length 6 and the bytes 'P', 'f' (index 3) and 'x' give 0x06506678. Words
    // that agree in all four parts collide and are told apart in find by comparing their text.
    const std::uint32_t x = (static_cast<std::uint32_t>(w.size()) << 24) | (at(0) << 16) | (at(w.size() / 2) << 8) |
                            at(w.size() - 1);
    // The product wraps at 32 bits. Its top 8 bits give a number from 0 to 255, which is why kMask
    // has to stay at 255 unless the shift changes too.
    return ((x * 0x9E3779B1u) >> 24) & kMask;
  }
  struct Slot {
    std::string_view word;
    Kw kw = Kw::None;
  };
  Slot slots_[kMask + 1];
};

Kw keyword(std::string_view word) {
  // A function-local static, so the table is built at the first lookup and the language guarantees
  // that concurrent first calls build it once.
  static const KeywordTable* table = new KeywordTable();
  return table->find(word);
}

// Characters that end a name token.
inline bool is_delim(unsigned char c) {
  // '#' and ':' are not in the list. A '#' inside a name therefore belongs to the name and opens a
  // comment only where a token could start, and a prefixed name is read as one word.
  switch (c) {
    case ' ': case '\t': case '\r': case '\n': case '\f': case '\v':
    case '(': case ')': case '"': case '<': case '>':
      return true;
    default:
      return false;
  }
}

inline bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The limit is one below the largest 32-bit value, so a count that passes the check in
// cardinality() fits std::uint32_t without loss.
constexpr std::uint32_t kMaxCardinality = 0xFFFFFFFEu;

// Token text -> IRI id (and the name node last made from it) for the names
// of one document. Short keys are kept in the slot itself, so a hit touches
// one cache line; an all-zero slot is empty, so fresh pages stay untouched
// until used.
class NameIndex {
 public:
  // Equals the size of the union's pointer-or-text area as laid out in Slot. The length alone
  // decides which member is in use: up to 16 bytes the text is in inl, above that ptr points into
  // the document.
  static constexpr std::size_t kInline = 16;
  // Keys of this length or more never enter the table, so a stored length fits the 16-bit len
  // field.
  static constexpr std::size_t kMaxKey = 0xFFFF;
  // 32 bytes, so a slot never straddles two cache lines.
  struct Slot {
    std::uint32_t tag;  // high half of the key's hash; also gives the slot position
    std::uint32_t iri;
    std::uint32_t node;
    std::uint16_t len;
    // Zero means free. allocate() writes nothing into the slots, so the index relies on
    // allocate_table handing out zeroed memory.
    std::uint8_t used;
    std::uint8_t kind;  // kind of `node` + 1; 0 when no node is cached
    union {
      const char* ptr;
      char inl[kInline];
    };
  };
  static_assert(sizeof(Slot) == 32);

  explicit NameIndex(std::size_t expected) { allocate(capacity_for(expected)); }
  ~NameIndex() { release(slots_, mask_ + 1); }
  // The index owns its table through a plain pointer and releases it in the destructor, so a copy
  // would release the same table twice.
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  // Probes linearly from the tag's position and returns null at the first free slot. The tag and
  // length are compared before the bytes, so most other keys are passed over without reading their
  // text. The loop ends because insert keeps at least half of the slots free.
  Slot* find(std::string_view key, std::uint64_t h) {
    auto tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.tag == tag && s.len == key.size() && same_bytes(s.len <= kInline ? s.inl : s.ptr, key.data(), key.size()))
        return &s;
    }
  }

  // `key` must outlive the index (it points into the document). The slot
  // pointer stays valid until the next insert. Keys too long for the index
  // get a scratch slot that lives until the next such key.
  Slot* insert(std::string_view key, std::uint64_t h, std::uint32_t iri) {
    // The scratch slot is reset so that a node cached for the previous long name is not returned
    // for this one. find never sees this slot, so a long name is interned again at each
    // occurrence.
    if (key.size() >= kMaxKey) {
      overflow_ = Slot{};
      overflow_.iri = iri;
      return &overflow_;
    }
    // Keeps the table at most half full: with 1024 slots the 512th name still fits and the 513th
    // doubles the table first. Growing has to come before probe_empty, because it moves the slots
    // and would leave the chosen pointer stale.
    if ((used_ + 1) * 2 > mask_ + 1) grow();
    ++used_;
    auto tag = static_cast<std::uint32_t>(h >> 32);
    // No check for duplicates happens here. The caller must have had a miss from find for the same
    // key, or the name would take two slots.
    Slot* s = probe_empty(tag);
    s->used = 1;
    s->tag = tag;
    s->iri = iri;
    s->len = static_cast<std::uint16_t>(key.size());
    if (key.size() <= kInline) {
      std::memcpy(s->inl, key.data(), key.size());
    } else {
      s->ptr = key.data();
    }
    return s;
  }

  // Only a hint to the processor. If the table grows or is cleared before the name is read, the
  // loaded line is merely of no use and the lookup still gives the right answer.
  void prefetch(std::uint64_t h) const { __builtin_prefetch(&slots_[static_cast<std::uint32_t>(h >> 32) & mask_]); }

  // Forgets every name; the room stays (prefixes mostly come before any
  // name, when there is nothing to forget).
  void clear() {
    if (used_ == 0) return;
    const std::size_t cap = mask_ + 1;
    // Taking a new table of the same size gives zeroed slots without writing over the whole old
    // one. Slot pointers handed out earlier are invalid afterwards.
    release(slots_, cap);
    allocate(cap);
  }

 private:
  static std::size_t capacity_for(std::size_t expected) {
    // Doubles from 1024 until there are two slots for each expected name. A document of 1 MiB asks
    // for 1048576 / 128 = 8192 names and so gets 16384 slots, or 512 KiB.
    std::size_t cap = 1024;
    while (cap < expected * 2) cap *= 2;
    return cap;
  }

  // Large tables are probed at random: see allocate_table.
  void allocate(std::size_t cap) {
    slots_ = static_cast<Slot*>(allocate_table(cap * sizeof(Slot)));
    // The mask stands in for a modulo, which works only because capacities are powers of two.
    mask_ = cap - 1;
    used_ = 0;
  }

  static void release(Slot* slots, std::size_t cap) { release_table(slots, cap * sizeof(Slot)); }

  Slot* probe_empty(std::uint32_t tag) {
    std::size_t i = tag & mask_;
    while (slots_[i].used) i = (i + 1) & mask_;
    return &slots_[i];
  }

  // Moves the slots to a table of twice the size. The tag kept in each slot gives its new
  // position, so no name is hashed or even read again. allocate() sets the count to zero, which is
  // why it is saved before and put back after.
  void grow() {
    Slot* old = slots_;
    std::size_t old_cap = mask_ + 1;
    std::size_t used = used_;
    allocate(old_cap * 2);
    for (std::size_t i = 0; i < old_cap; ++i) {
      if (old[i].used) *probe_empty(old[i].tag) = old[i];
    }
    used_ = used;
    release(old, old_cap);
  }

  Slot* slots_ = nullptr;
  Slot overflow_{};
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

// Recursive-descent reader for one document. Each grammar method reads its piece at pos_, builds
// the node in o_ and returns its id, or kNone after a failure. The first failure is kept in error_
// and moves pos_ to the end, so the loops run out and callers need only test failed(). Operands
// collect on stack_, where each method works above the height it found. Tokens are views into
// src_, so the bytes must outlive the parser.
class Parser {
 public:
  Parser(std::string_view src, BlankNodeScope& scope, const ReadOptions& options)
      : src_(src), scope_(scope), options_(options) {
    // This number goes with each blank node label to scope_.node_id, so labels are looked up per
    // document rather than by their text alone.
    document_ = scope_.begin_document();
    // Loaded before reading starts, so a document may use these prefixes without declaring them. A
    // declaration of the same name replaces the entry.
    for (const auto& [name, ns] : kStandardPrefixes) prefixes_.emplace(name, ns);
  }

  // Reads the whole document and may be called once, since it moves the model or the error out of
  // the parser. Bulk mode is ended after a failed parse too, before the result is chosen.
  std::expected<Ontology, ReadError> run() {
    // Gone before the model (a member), however the read ends.
    struct Discard {
      const ReadOptions& options;
      bool kept = false;
      // Runs when run() is left with an error or by an exception. The ontology is a member and so
      // still exists while the callback runs.
      ~Discard() {
        if (kept || !options.before_discard) return;
        // A destructor is noexcept by default, so an exception leaving the callback would end the
        // program. It is swallowed here.
        try {
          options.before_discard();
        } catch (...) {
        }
      }
    } discard{options_};
    o_.begin_bulk();
    o_.reserve_for_document(src_.size());
    parse_document();
    o_.end_bulk();
    if (error_) return std::unexpected(std::move(*error_));
    discard.kept = true;
    return std::move(o_);
  }

 private:
  // ---------- errors ----------
  bool failed() const { return error_.has_value(); }

  void fail_at(std::size_t at, std::string message) {
    // The first error wins. Callers that unwind may report follow-on problems, and these must not
    // hide the real cause.
    if (error_) return;
    // Line and column are counted only now, by walking the text from its start, so the normal read
    // pays nothing for them.
    std::size_t line = 1, col = 1;
    std::size_t limit = std::min(at, src_.size());
    for (std::size_t i = 0; i < limit; ++i) {
      unsigned char c = static_cast<unsigned char>(src_[i]);
      if (c == '\n') {
        ++line;
        col = 1;
      } else if ((c & 0xC0) != 0x80) {
        // Columns count characters, not bytes. UTF-8 continuation bytes have the form 10xxxxxx and
        // are skipped, so the two bytes 0xC3 0xA9 of 'é' add one column.
        ++col;
      }
    }
    error_ = ReadError{std::move(message), line, col};
    // Jumping to the end makes peek() return -1, which stops the list loops. Code that wants to
    // set pos_ back for the message has to do so before it fails.
    pos_ = src_.size();
  }
  void fail(std::string message) { fail_at(pos_, std::move(message)); }

  // Quotes the token at pos_ for a message: a single delimiter, or up to 40 bytes of a word. It
  // does not skip spaces, so callers first bring pos_ to the token.
  std::string describe_here() {
    if (pos_ >= src_.size()) return "end of input";
    std::size_t end = pos_;
    if (is_delim(static_cast<unsigned char>(src_[end]))) {
      ++end;
    } else {
      while (end < src_.size() && end - pos_ < 40 && !is_delim(static_cast<unsigned char>(src_[end]))) ++end;
    }
    return fmt::format("'{}'", src_.substr(pos_, end - pos_));
  }

  // The found text is formatted before fail() runs, which matters because fail() moves pos_ to the
  // end of the input.
  void expected(std::string_view what) { fail(fmt::format("expected {} but found {}", what, describe_here())); }

  // ---------- lexing ----------
  void skip_ws() {
    // Leaves pos_ at a byte that is neither a space nor the start of a comment, or at the end. A
    // comment stops before its newline, which the next round takes as a space.
    while (pos_ < src_.size()) {
      unsigned char c = static_cast<unsigned char>(src_[pos_]);
      if (is_space(c)) {
        ++pos_;
      } else if (c == '#') {
        while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // Moves pos_ past spaces and comments but not past the byte it returns. The cast to unsigned
  // char keeps a byte 0xFF at 255, distinct from the -1 for the end of input.
  int peek() {
    skip_ws();
    return pos_ < src_.size() ? static_cast<unsigned char>(src_[pos_]) : -1;
  }

  bool open() {
    if (peek() != '(') {
      expected("'('");
      return false;
    }
    ++pos_;
    // Nested expressions, annotations and atoms each pass through here, so this count also bounds
    // the recursion of the parser. The parenthesis of Ontology counts as level 1, so the one of a
    // class operator directly inside an axiom is level 3.
    if (++depth_ > options_.max_depth) {
      fail(fmt::format("nesting depth exceeds maximum of {}", options_.max_depth));
      return false;
    }
    return true;
  }

  bool close() {
    if (peek() != ')') {
      expected("')'");
      return false;
    }
    ++pos_;
    --depth_;
    return true;
  }

  // A run of non-delimiter bytes at the current position (after spaces).
  std::string_view word() {
    // The result is empty when a delimiter or the end comes next, so callers test for that or look
    // the word up and get Kw::None.
    skip_ws();
    std::size_t start = pos_;
    while (pos_ < src_.size() && !is_delim(static_cast<unsigned char>(src_[pos_]))) ++pos_;
    return src_.substr(start, pos_ - start);
  }

  // True when the next token is exactly `kw` followed by '(' (nothing consumed).
  bool at_keyword(std::string_view kw) {
    skip_ws();
    // At least one byte must follow the word, which makes the read of src_[after] below valid.
    if (src_.size() - pos_ <= kw.size() || src_.compare(pos_, kw.size(), kw) != 0) return false;
    std::size_t after = pos_ + kw.size();
    // Without this test "Annotation" would match the start of "AnnotationAssertion(".
    if (!is_delim(static_cast<unsigned char>(src_[after]))) return false;
    while (after < src_.size() && is_space(static_cast<unsigned char>(src_[after]))) ++after;
    return after < src_.size() && src_[after] == '(';
  }

  // Keyword at the current position without consuming it; None when the next
  // token is not a keyword followed by '('.
  Kw peek_keyword() {
    skip_ws();
    std::size_t save = pos_;
    std::string_view w = word();
    Kw k = Kw::None;
    // A word with a colon is a prefixed name, never a keyword, so it is not looked up.
    if (!w.empty() && w.find(':') == std::string_view::npos) {
      k = keyword(w);
      if (k != Kw::None && peek() != '(') k = Kw::None;
    }
    // word() and peek() have both moved pos_. It goes back to the start of the word, so a caller
    // that accepts the keyword calls word() once more to step over it.
    pos_ = save;
    return k;
  }

  // ---------- IRIs ----------
  IriId parse_iri() {
    NameIndex::Slot* slot = parse_name();
    return slot ? slot->iri : kNone;
  }

  // Starts loading the index slots of the next few name tokens (within a
  // few hundred bytes), so that their cache misses overlap with the work on
  // the ones before; their hashes are kept for when they are read. The look
  // ahead stops at a literal or comment until the read has passed it.
  void prefetch_names() {
    // The reader has overtaken the look ahead, for instance after a long literal. The entries
    // noted so far lie behind it, and scanning starts afresh from the reading position.
    if (scan_ < pos_) {
      scan_ = pos_;
      ahead_count_ = 0;  // all behind the read
    }
    const std::size_t limit = std::min(src_.size(), pos_ + kScanBytes);
    while (ahead_count_ < kNamesAhead && scan_ < limit) {
      unsigned char c = static_cast<unsigned char>(src_[scan_]);
      // Text inside a literal or comment can look like names. scan_ stays on this byte, and the
      // next call after pos_ has passed it resumes from there.
      if (c == '"' || c == '#') return;
      if (c == '<') {
        // The search for '>' is bounded at 512 bytes, so a missing bracket does not cause a scan
        // of the whole document for each name. Errors are left to parse_name.
        const void* e = std::memchr(src_.data() + scan_ + 1, '>', std::min(src_.size(), scan_ + 512) - scan_ - 1);
        if (!e) return;
        std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(e) - src_.data());
        // The noted text includes '<' but not '>', just as the key in parse_name does. For "<a:b>"
        // starting at 10 the closing bracket is at 14 and the length is 4. Any difference would
        // make the kept hash useless.
        note_ahead(scan_, stop - scan_);
        scan_ = stop + 1;
        continue;
      }
      if (is_delim(c)) {
        ++scan_;
        continue;
      }
      std::size_t j = scan_;
      bool colon = false;
      while (j < src_.size() && !is_delim(static_cast<unsigned char>(src_[j]))) colon |= src_[j++] == ':';
      // Only words with a colon can be names. Keywords and numbers are stepped over and use up no
      // place in the ring.
      if (colon) note_ahead(scan_, j - scan_);
      scan_ = j;
    }
  }

  // Needs a free place in the ring. The loop in prefetch_names stops at three entries and the ring
  // holds four, so no pending entry is overwritten.
  void note_ahead(std::size_t start, std::size_t len) {
    std::uint64_t h = hash_text(src_.data() + start, len);
    names_.prefetch(h);
    ahead_[(ahead_first_ + ahead_count_) % kNamesKept] = Ahead{start, len, h};
    ++ahead_count_;
  }

  // The hash of the name token [start, start + len): kept from the look
  // ahead when it saw this very token, else made now.
  std::uint64_t name_hash(std::size_t start, std::size_t len) {
    // Entries are in document order, so those starting at or before this token are dropped as they
    // are passed. Some are never asked for: a label such as "_:x" has a colon and is noted, but
    // anonymous() reads it without this method. An entry starting later is kept for its own token.
    while (ahead_count_ > 0) {
      const Ahead& a = ahead_[ahead_first_];
      if (a.start > start) break;
      ahead_first_ = (ahead_first_ + 1) % kNamesKept;
      --ahead_count_;
      if (a.start == start && a.len == len) return a.hash;
    }
    return hash_text(src_.data() + start, len);
  }

  // An IRI token (full or prefixed) and its slot in the name index.
  NameIndex::Slot* parse_name() {
    // Both forms end the same way: hash, start loading the names ahead, then look in the index and
    // intern the IRI only on a miss. The returned slot may move at the next insert, so callers use
    // it before reading another name.
    int c = peek();
    if (c == '<') {
      std::size_t start = ++pos_;
      const char* end = static_cast<const char*>(std::memchr(src_.data() + start, '>', src_.size() - start));
      // With no '>' the check below runs to the end of the input, so a space or line break after
      // the open bracket is reported before the missing bracket is.
      std::size_t stop = end ? static_cast<std::size_t>(end - src_.data()) : src_.size();
      for (std::size_t i = start; i < stop; ++i) {
        unsigned char ch = static_cast<unsigned char>(src_[i]);
        if (ch == '<' || ch == '\n' || ch == '\r' || ch == ' ' || ch == '\t') {
          fail_at(start - 1, "unterminated or malformed IRI: whitespace or '<' inside '<...>'");
          return nullptr;
        }
      }
      if (!end) {
        fail_at(start - 1, "unterminated IRI: missing '>'");
        return nullptr;
      }
      // The key keeps the '<' so that it never meets a prefixed name.
      std::string_view key = src_.substr(start - 1, stop - start + 1);
      pos_ = stop + 1;
      // The hash must be taken before prefetch_names runs, since that call drops the kept entries
      // once the reader has passed them.
      std::uint64_t h = name_hash(start - 1, key.size());
      prefetch_names();
      if (NameIndex::Slot* hit = names_.find(key, h)) return hit;
      // The IRI itself is interned without the '<' that the key carries.
      return names_.insert(key, h, o_.intern_iri(key.substr(1)));
    }
    std::size_t start = pos_;
    std::string_view w = word();
    if (w.empty()) {
      expected("an IRI");
      return nullptr;
    }
    std::uint64_t h = name_hash(static_cast<std::size_t>(w.data() - src_.data()), w.size());
    prefetch_names();
    // The index is asked before the colon is looked for. Only words that resolved are ever
    // inserted, so a hit needs no further check, and keywords or unknown prefixes end up in the
    // slow path below.
    if (NameIndex::Slot* hit = names_.find(w, h)) return hit;
    auto colon = w.find(':');
    if (colon == std::string_view::npos) {
      // Back to the start of the word, so that the message quotes it and not what follows.
      pos_ = start;
      expected("an IRI");
      return nullptr;
    }
    // The first colon splits the name: "ex:a:b" has the prefix "ex" and the local part "a:b". A
    // name starting with a colon uses the prefix with the empty name.
    std::string_view pfx = w.substr(0, colon);
    auto it = prefixes_.find(pfx);
    if (it == prefixes_.end()) {
      fail_at(start, fmt::format("undeclared prefix '{}:'", pfx));
      return nullptr;
    }
    buf_.assign(it->second);
    buf_.append(w.substr(colon + 1));
    return names_.insert(w, h, o_.intern_iri(buf_));
  }

  // Next token is an IRI (full or prefixed) rather than a keyword, literal or node id.
  bool at_iri() {
    int c = peek();
    if (c == '<') return true;
    if (c < 0 || is_delim(static_cast<unsigned char>(c))) return false;
    // "_:x" has a colon too, so it must be ruled out before the scan below would take it for a
    // prefixed name.
    if (c == '_' && pos_ + 1 < src_.size() && src_[pos_ + 1] == ':') return false;
    for (std::size_t i = pos_; i < src_.size(); ++i) {
      unsigned char ch = static_cast<unsigned char>(src_[i]);
      if (is_delim(ch)) return false;
      if (ch == ':') return true;
    }
    return false;
  }

  bool at_node_id() {
    int c = peek();
    return c == '_' && pos_ + 1 < src_.size() && src_[pos_ + 1] == ':';
  }

  NodeId entity(NodeKind kind) {
    NameIndex::Slot* slot = parse_name();
    if (!slot) return kNone;
    // The kind is stored plus one because a new slot is all zero and zero has to mean that no node
    // is cached.
    auto k = static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) + 1);
    // A slot remembers one node only. A name used as a class and then as an individual replaces
    // the cached node at each change of kind and asks the ontology again, while repeated use under
    // one kind skips that call.
    if (slot->kind == k) return slot->node;
    NodeId n = o_.name(kind, slot->iri);
    slot->kind = k;
    slot->node = n;
    return n;
  }

  NodeId name(NodeKind kind, IriId iri) { return o_.name(kind, iri); }

  // Kind(IRI) as in declarations.
  NodeId entity_in_parens(NodeKind kind) {
    if (!open()) return kNone;
    NodeId n = entity(kind);
    if (failed() || !close()) return kNone;
    return n;
  }

  NodeId anonymous() {
    skip_ws();
    std::size_t start = pos_;
    // Steps over "_:" unseen, so callers must have tested at_node_id() first.
    pos_ += 2;
    std::string_view label = word();
    if (label.empty()) {
      fail_at(start, "empty anonymous individual label");
      return kNone;
    }
    // Saves the scope lookup for a label already met. The keys are views into the document, so the
    // text is not copied.
    if (auto it = blank_cache_.find(label); it != blank_cache_.end()) return it->second;
    NodeId n = o_.anonymous_individual(scope_.node_id(document_, label));
    blank_cache_.emplace(label, n);
    return n;
  }

  // ---------- literals ----------
  NodeId literal() {
    if (peek() != '"') {
      expected("a literal");
      return kNone;
    }
    // The position of the opening quote is kept for the error. An unclosed string would otherwise
    // be reported at the end of the input, far from its cause.
    std::size_t start = pos_++;
    buf_.clear();
    bool closed = false;
    while (pos_ < src_.size()) {
      char ch = src_[pos_];
      if (ch == '"') {
        ++pos_;
        closed = true;
        break;
      }
      if (ch == '\\') {
        // A backslash as the very last byte has nothing to escape. Leaving the loop with closed
        // still false reports an unterminated string.
        if (pos_ + 1 >= src_.size()) break;
        char e = src_[pos_ + 1];
        switch (e) {
          case '\\': buf_ += '\\'; break;
          case '"': buf_ += '"'; break;
          case 'n': buf_ += '\n'; break;
          case 'r': buf_ += '\r'; break;
          case 't': buf_ += '\t'; break;
          // An unknown escape keeps both characters, so a pattern with \d in it stays as written.
          default: buf_ += '\\'; buf_ += e; break;
        }
        pos_ += 2;
        continue;
      }
      // Copy a run of plain bytes at once.
      std::size_t run = pos_;
      while (run < src_.size() && src_[run] != '"' && src_[run] != '\\') ++run;
      buf_.append(src_.data() + pos_, run - pos_);
      pos_ = run;
    }
    if (!closed) {
      fail_at(start, "unterminated string literal");
      return kNone;
    }
    // Suffix directly after the closing quote (spaces allowed before ^^ only).
    if (pos_ < src_.size() && src_[pos_] == '@') {
      std::size_t ls = ++pos_;
      while (pos_ < src_.size()) {
        // std::isalnum is defined only for values of unsigned char and EOF, hence the cast. A tag
        // such as "en-GB" is taken whole.
        unsigned char ch = static_cast<unsigned char>(src_[pos_]);
        if (!(std::isalnum(ch) || ch == '-')) break;
        ++pos_;
      }
      if (pos_ == ls) {
        fail_at(ls - 1, "empty language tag");
        return kNone;
      }
      return o_.literal(buf_, std::nullopt, src_.substr(ls, pos_ - ls));
    }
    skip_ws();
    if (pos_ + 1 < src_.size() && src_[pos_] == '^' && src_[pos_ + 1] == '^') {
      pos_ += 2;
      // parse_iri may build an expanded name in buf_, which would overwrite the text of the
      // literal. The copy has to be made before the datatype is read.
      std::string lexical = buf_;
      IriId dt = parse_iri();
      if (failed()) return kNone;
      return o_.make(NodeKind::Literal, std::span<const NodeId>(), o_.intern_str(lexical), dt, kNone);
    }
    return o_.literal(buf_, std::nullopt, std::nullopt);
  }

  // ---------- expressions ----------
  NodeId individual() {
    if (at_node_id()) return anonymous();
    if (at_iri()) return entity(NodeKind::NamedIndividual);
    expected("an individual");
    return kNone;
  }

  NodeId object_property_expression() {
    if (at_iri()) return entity(NodeKind::ObjectProperty);
    std::size_t start = pos_;
    if (at_keyword("ObjectInverseOf")) {
      word();
      if (!open()) return kNone;
      // Only a named property is read here, so an inverse of an inverse is refused.
      NodeId p = entity(NodeKind::ObjectProperty);
      if (failed() || !close()) return kNone;
      return o_.make(NodeKind::ObjectInverseOf, {p});
    }
    pos_ = start;
    expected("an object property expression");
    return kNone;
  }

  NodeId data_property() {
    if (at_iri()) return entity(NodeKind::DataProperty);
    expected("a data property");
    return kNone;
  }

  std::uint32_t cardinality() {
    skip_ws();
    std::size_t start = pos_;
    while (pos_ < src_.size() && src_[pos_] >= '0' && src_[pos_] <= '9') ++pos_;
    // Digits are scanned by hand, so a sign is no part of a number: "-1" stops at once and fails
    // here.
    if (pos_ == start) {
      expected("a non-negative integer");
      return kNone;
    }
    std::uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(src_.data() + start, src_.data() + pos_, v);
    // Two cases meet here. A number too big for 64 bits gives an error code, while 4294967295
    // parses well but lies above the limit. 4294967294 is the largest count accepted.
    if (ec != std::errc() || v > kMaxCardinality) {
      fail_at(start, fmt::format("cardinality exceeds maximum of {}", kMaxCardinality));
      return kNone;
    }
    (void)ptr;
    return static_cast<std::uint32_t>(v);
  }

  // Pushes operands on the shared stack until ')' and builds the node.
  template <typename F>
  NodeId list_node(NodeKind kind, std::size_t min, F&& item, std::string_view what, std::uint32_t scalar = kNone) {
    // Nested lists share one stack, each above its own base. In ObjectUnionOf(A
    // ObjectIntersectionOf(B C)) with an empty stack, the inner list starts at 1, adds two
    // operands, builds its node and cuts back to 1, then the outer list pushes that node as its
    // second operand. The base is an index, because nested pushes may reallocate the vector. The
    // caller has already taken the '('.
    std::size_t base = stack_.size();
    push_list(min, item, what);
    if (failed() || !close()) {
      stack_.resize(base);
      return kNone;
    }
    NodeId n = o_.make(kind, std::span<const NodeId>(stack_.data() + base, stack_.size() - base), scalar);
    stack_.resize(base);
    return n;
  }

  NodeId class_expression() {
    if (at_iri()) return entity(NodeKind::Class);
    std::size_t start = pos_;
    std::string_view w = word();
    Kw k = w.find(':') == std::string_view::npos ? keyword(w) : Kw::None;
    // Words of other groups, such as axiom names, are in the keyword table too, so being a keyword
    // is not enough.
    if (k == Kw::None || !is_class_kw(k)) {
      pos_ = start;
      expected("a class expression");
      return kNone;
    }
    if (!open()) return kNone;
    switch (k) {
      case Kw::ObjectIntersectionOf:
        return list_node(NodeKind::ObjectIntersectionOf, 2, [&] { return class_expression(); }, "class expressions");
      case Kw::ObjectUnionOf:
        return list_node(NodeKind::ObjectUnionOf, 2, [&] { return class_expression(); }, "class expressions");
      case Kw::ObjectComplementOf: {
        NodeId x = class_expression();
        if (failed() || !close()) return kNone;
        return o_.make(NodeKind::ObjectComplementOf, {x});
      }
      case Kw::ObjectOneOf:
        return list_node(NodeKind::ObjectOneOf, 1, [&] { return individual(); }, "individual");
      case Kw::ObjectSomeValuesFrom:
      case Kw::ObjectAllValuesFrom: {
        NodeId p = object_property_expression();
        if (failed()) return kNone;
        NodeId x = class_expression();
        if (failed() || !close()) return kNone;
        return o_.make(k == Kw::ObjectSomeValuesFrom ? NodeKind::ObjectSomeValuesFrom : NodeKind::ObjectAllValuesFrom,
                       {p, x});
      }
      case Kw::ObjectHasValue: {
        NodeId p = object_property_expression();
        if (failed()) return kNone;
        NodeId a = individual();
        if (failed() || !close()) return kNone;
        return o_.make(NodeKind::ObjectHasValue, {p, a});
      }
      case Kw::ObjectHasSelf: {
        NodeId p = object_property_expression();
        if (failed() || !close()) return kNone;
        return o_.make(NodeKind::ObjectHasSelf, {p});
      }
      case Kw::ObjectMinCardinality:
      case Kw::ObjectMaxCardinality:
      case Kw::ObjectExactCardinality: {
        std::uint32_t n = cardinality();
        if (failed()) return kNone;
        NodeId p = object_property_expression();
        if (failed()) return kNone;
        NodeKind kind = k == Kw::ObjectMinCardinality   ? NodeKind::ObjectMinCardinality
                        : k == Kw::ObjectMaxCardinality ? NodeKind::ObjectMaxCardinality
                                                        : NodeKind::ObjectExactCardinality;
        // The filler is optional. Without one the node has a single operand and no default class
        // is added, so readers of the model can tell the two forms apart by the operand count.
        if (peek() == ')') {
          close();
          return o_.make(kind, {p}, n);
        }
        NodeId x = class_expression();
        if (failed() || !close()) return kNone;
        return o_.make(kind, {p, x}, n);
      }
      case Kw::DataSomeValuesFrom:
      case Kw::DataAllValuesFrom: {
        // DataProperty+ DataRange: the range is the last operand, so read
        // operands until ')' and check that the last one is a data range.
        std::size_t base = stack_.size();
        // Collects IRIs while they last and leaves their kind open. For (ex:p xsd:integer) both
        // are pushed and the ')' follows, so the second becomes the range. For (ex:p
        // DataOneOf("a")) the loop ends at the keyword and data_range() reads the rest.
        while (!failed() && at_iri()) {
          // An IRI could be a property or (when last) a datatype; decide at the end.
          IriId iri = parse_iri();
          if (failed()) break;
          // For the moment the stack holds plain IRI ids here, not node ids. Line by line they are
          // turned into property nodes further down, before the stack is used to build anything.
          stack_.push_back(iri);
          if (peek() == ')') break;
        }
        if (failed()) {
          stack_.resize(base);
          return kNone;
        }
        NodeId range = kNone;
        if (peek() != ')') {
          range = data_range();
          if (failed()) {
            stack_.resize(base);
            return kNone;
          }
        } else if (stack_.size() - base >= 2) {
          // At least two IRIs are needed to take the last one as the datatype. A lone (ex:p)
          // leaves range at kNone and is refused below.
          range = name(NodeKind::Datatype, stack_.back());
          stack_.pop_back();
        }
        // Also catches a range with no property before it, where nothing was pushed above base.
        if (range == kNone || stack_.size() == base) {
          stack_.resize(base);
          expected("data properties followed by a data range");
          return kNone;
        }
        // Only now is it settled that the remaining IRIs are properties. Each id is replaced in
        // place by its node, and the range is then pushed after them as the last operand.
        for (std::size_t i = base; i < stack_.size(); ++i) stack_[i] = name(NodeKind::DataProperty, stack_[i]);
        stack_.push_back(range);
        if (!close()) {
          stack_.resize(base);
          return kNone;
        }
        NodeId n = o_.make(k == Kw::DataSomeValuesFrom ? NodeKind::DataSomeValuesFrom : NodeKind::DataAllValuesFrom,
                           std::span<const NodeId>(stack_.data() + base, stack_.size() - base));
        stack_.resize(base);
        return n;
      }
      case Kw::DataHasValue: {
        NodeId p = data_property();
        if (failed()) return kNone;
        NodeId v = literal();
        if (failed() || !close()) return kNone;
        return o_.make(NodeKind::DataHasValue, {p, v});
      }
      case Kw::DataMinCardinality:
      case Kw::DataMaxCardinality:
      case Kw::DataExactCardinality: {
        std::uint32_t n = cardinality();
        if (failed()) return kNone;
        NodeId p = data_property();
        if (failed()) return kNone;
        NodeKind kind = k == Kw::DataMinCardinality   ? NodeKind::DataMinCardinality
                        : k == Kw::DataMaxCardinality ? NodeKind::DataMaxCardinality
                                                      : NodeKind::DataExactCardinality;
        // As with the object forms, a missing data range gives a node with one operand.
        if (peek() == ')') {
          close();
          return o_.make(kind, {p}, n);
        }
        NodeId r = data_range();
        if (failed() || !close()) return kNone;
        return o_.make(kind, {p, r}, n);
      }
      default:
        break;
    }
    expected("a class expression");
    return kNone;
  }

  // Relies on the order of Kw: every value between these two is treated as a class operator.
  static bool is_class_kw(Kw k) { return k >= Kw::ObjectIntersectionOf && k <= Kw::DataExactCardinality; }

  NodeId data_range() {
    if (at_iri()) return entity(NodeKind::Datatype);
    std::size_t start = pos_;
    std::string_view w = word();
    Kw k = w.find(':') == std::string_view::npos ? keyword(w) : Kw::None;
    // Kw::None is the lowest value, so the lower bound refuses unknown words as well.
    if (k < Kw::DataIntersectionOf || k > Kw::DatatypeRestriction) {
      pos_ = start;
      expected("a data range");
      return kNone;
    }
    if (!open()) return kNone;
    switch (k) {
      case Kw::DataIntersectionOf:
        return list_node(NodeKind::DataIntersectionOf, 2, [&] { return data_range(); }, "data ranges");
      case Kw::DataUnionOf:
        return list_node(NodeKind::DataUnionOf, 2, [&] { return data_range(); }, "data ranges");
      case Kw::DataComplementOf: {
        NodeId x = data_range();
        if (failed() || !close()) return kNone;
        return o_.make(NodeKind::DataComplementOf, {x});
      }
      case Kw::DataOneOf:
        return list_node(NodeKind::DataOneOf, 1, [&] { return literal(); }, "literal");
      case Kw::DatatypeRestriction: {
        NodeId dt = entity(NodeKind::Datatype);
        if (failed()) return kNone;
        std::size_t base = stack_.size();
        // The datatype is the first operand and the facet restrictions follow it in document
        // order.
        stack_.push_back(dt);
        while (!failed() && peek() != ')' && peek() != -1) {
          IriId facet = parse_iri();
          if (failed()) break;
          NodeId v = literal();
          if (failed()) break;
          // The literal is the operand of the facet node, and the facet's IRI is passed as its
          // scalar.
          stack_.push_back(o_.make(NodeKind::FacetRestriction, {v}, facet));
        }
        // The datatype itself counts as one entry, so fewer than two means that no facet was
        // given.
        if (!failed() && stack_.size() - base < 2) expected("a facet restriction");
        if (failed() || !close()) {
          stack_.resize(base);
          return kNone;
        }
        NodeId n = o_.make(NodeKind::DatatypeRestriction,
                           std::span<const NodeId>(stack_.data() + base, stack_.size() - base));
        stack_.resize(base);
        return n;
      }
      default:
        break;
    }
    expected("a data range");
    return kNone;
  }

  // ---------- annotations ----------
  NodeId annotation_value() {
    int c = peek();
    if (c == '"') return literal();
    if (at_node_id()) return anonymous();
    // An IRI used as a value becomes a plain Iri node, since nothing here says whether it names a
    // class, a property or something else.
    if (at_iri()) return entity(NodeKind::Iri);
    expected("an annotation value");
    return kNone;
  }

  NodeId annotation_subject() {
    if (at_node_id()) return anonymous();
    if (at_iri()) return entity(NodeKind::Iri);
    expected("an annotation subject");
    return kNone;
  }

  // Leading Annotation(...) elements, pushed on the stack from `base`.
  void annotations() {
    // Together with annotation_body this is recursive: an annotation may start with annotations of
    // its own, and only the finished outer node remains on the stack. Callers measure the stack
    // height before and after to know how many were read.
    while (!failed() && at_keyword("Annotation")) {
      word();
      NodeId a = annotation_body();
      if (failed()) return;
      stack_.push_back(a);
    }
  }

  // After the keyword "Annotation": ( annotations AP value )
  NodeId annotation_body() {
    if (!open()) return kNone;
    std::size_t base = stack_.size();
    annotations();
    NodeId ap = failed() ? kNone : entity(NodeKind::AnnotationProperty);
    NodeId v = failed() ? kNone : annotation_value();
    if (failed() || !close()) {
      stack_.resize(base);
      return kNone;
    }
    // What lies above base at this point is only the nested annotations. The property and value
    // are held in locals and never pushed.
    NodeId n = o_.annotation(ap, v, std::span<const NodeId>(stack_.data() + base, stack_.size() - base));
    stack_.resize(base);
    return n;
  }

  // ---------- rules ----------
  NodeId iarg() {
    // A variable is accepted wherever a rule takes an individual, and darg() does the same for
    // literals.
    if (at_keyword("Variable")) {
      word();
      return variable();
    }
    return individual();
  }

  NodeId darg() {
    if (at_keyword("Variable")) {
      word();
      return variable();
    }
    return literal();
  }

  NodeId variable() {
    if (!open()) return kNone;
    IriId iri = parse_iri();
    if (failed() || !close()) return kNone;
    return name(NodeKind::Variable, iri);
  }

  NodeId atom() {
    std::size_t start = pos_;
    std::string_view w = word();
    Kw k = w.find(':') == std::string_view::npos ? keyword(w) : Kw::None;
    // Works by the order of Kw, like the test for class operators, and None falls below the lower
    // bound.
    if (k < Kw::ClassAtom || k > Kw::DifferentIndividualsAtom) {
      pos_ = start;
      expected("a rule atom");
      return kNone;
    }
    if (!open()) return kNone;
    // c stays kNone for atoms with two operands, and the choice of node at the end depends on it.
    NodeId a = kNone, b = kNone, c = kNone;
    NodeKind kind{};
    switch (k) {
      case Kw::ClassAtom:
        kind = NodeKind::ClassAtom;
        a = class_expression();
        if (!failed()) b = iarg();
        break;
      case Kw::DataRangeAtom:
        kind = NodeKind::DataRangeAtom;
        a = data_range();
        if (!failed()) b = darg();
        break;
      case Kw::ObjectPropertyAtom:
        kind = NodeKind::ObjectPropertyAtom;
        a = object_property_expression();
        if (!failed()) b = iarg();
        if (!failed()) c = iarg();
        break;
      case Kw::DataPropertyAtom:
        kind = NodeKind::DataPropertyAtom;
        a = data_property();
        if (!failed()) b = iarg();
        if (!failed()) c = darg();
        break;
      case Kw::SameIndividualAtom:
      case Kw::DifferentIndividualsAtom:
        kind = k == Kw::SameIndividualAtom ? NodeKind::SameIndividualAtom : NodeKind::DifferentIndividualsAtom;
        a = iarg();
        if (!failed()) b = iarg();
        break;
      case Kw::BuiltInAtom: {
        IriId iri = parse_iri();
        if (failed()) return kNone;
        // Returns at once because list_node reads the closing parenthesis itself. The predicate's
        // IRI goes in as the scalar, and an empty argument list is allowed.
        return list_node(NodeKind::BuiltInAtom, 0, [&] { return darg(); }, "arguments", iri);
      }
      default:
        break;
    }
    if (failed() || !close()) return kNone;
    if (c != kNone) return o_.make(kind, {a, b, c});
    return o_.make(kind, {a, b});
  }

  NodeId rule_part(Kw expect, NodeKind kind) {
    std::size_t start = pos_;
    if (peek_keyword() != expect) {
      pos_ = start;
      expected(expect == Kw::Body ? "'Body('" : "'Head('");
      return kNone;
    }
    word();
    if (!open()) return kNone;
    // No minimum is set, so an empty Body() or Head() is accepted.
    return list_node(kind, 0, [&] { return atom(); }, "atoms");
  }

  // ---------- axioms ----------
  // Adds a component from the operands pushed since `ops` and the annotations
  // pushed from `anns` to `ops`.
  void finish(ComponentKind kind, std::size_t anns, std::size_t ops) {
    if (failed()) return;
    // Checked once per axiom, so a stop request takes effect at the next one finished. Relaxed
    // order is enough for a flag that is only polled and guards no other data here.
    if (options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed)) return fail("read stopped");
    if (core::cancelled_at(++finished_)) return fail(core::kLoadCancelledText);
    // The axiom's own ')' is read before anything is added, so an axiom cut short leaves no
    // component behind.
    if (!close()) return;
    // The callback runs at most once, just before the first axiom that is not a declaration is
    // added. Imports and ontology annotations do not come through here and so do not trigger it,
    // and a document with only declarations never calls it.
    if (declarations_pending_ && kind != ComponentKind::Declaration) {
      declarations_pending_ = false;
      options_.after_declarations(o_);
    }
    // With anns = 0, ops = 1 and three entries on the stack, entry 0 is the annotation and entries
    // 1 and 2 are the operands. The stack is not cut here, since axiom() does that on every path
    // that gets past the opening parenthesis.
    o_.add_component(kind, std::span<const NodeId>(stack_.data() + ops, stack_.size() - ops),
                     std::span<const NodeId>(stack_.data() + anns, ops - anns));
  }

  void push(NodeId n) {
    // After a failure the value is dropped, so callers can pass a reader's result straight in
    // without testing it.
    if (!failed()) stack_.push_back(n);
  }

  template <typename F>
  void push_list(std::size_t min, F&& item, std::string_view what) {
    std::size_t before = stack_.size();
    // Stops before ')' and leaves it to the caller. It stops at the end of input too, where the
    // caller's close() reports the missing parenthesis.
    while (!failed() && peek() != ')' && peek() != -1) {
      NodeId x = item();
      if (failed()) return;
      stack_.push_back(x);
    }
    // EquivalentClasses(ex:A) has one operand where two are needed and gives "expected at least 2
    // class expressions but found ')'".
    if (!failed() && stack_.size() - before < min) expected(fmt::format("at least {} {}", min, what));
  }

  // Reads one axiom whose keyword has been consumed: annotations first, then the operands, then
  // finish() to add it. The two stack heights noted on the way separate annotations from operands.
  // kw_pos is kept so that an error about the axiom as a whole points at its keyword.
  void axiom(Kw k, std::size_t kw_pos) {
    if (!open()) return;
    std::size_t anns = stack_.size();
    annotations();
    std::size_t ops = stack_.size();
    auto ce = [&] { return class_expression(); };
    auto ope = [&] { return object_property_expression(); };
    auto dp = [&] { return data_property(); };
    auto ind = [&] { return individual(); };
    using CK = ComponentKind;
    switch (k) {
      case Kw::Declaration: {
        std::size_t start = pos_;
        Kw e = peek_keyword();
        NodeKind kind = NodeKind::Class;
        switch (e) {
          case Kw::Class: kind = NodeKind::Class; break;
          case Kw::Datatype: kind = NodeKind::Datatype; break;
          case Kw::ObjectProperty: kind = NodeKind::ObjectProperty; break;
          case Kw::DataProperty: kind = NodeKind::DataProperty; break;
          case Kw::AnnotationProperty: kind = NodeKind::AnnotationProperty; break;
          case Kw::NamedIndividual: kind = NodeKind::NamedIndividual; break;
          default:
            pos_ = start;
            expected("an entity");
            break;
        }
        if (failed()) break;
        // peek_keyword left the entity keyword in place, so it is stepped over here before its
        // parenthesis is read.
        word();
        push(entity_in_parens(kind));
        finish(CK::Declaration, anns, ops);
        break;
      }
      case Kw::SubClassOf:
        push(ce());
        push(failed() ? kNone : ce());
        finish(CK::SubClassOf, anns, ops);
        break;
      case Kw::EquivalentClasses:
        push_list(2, ce, "class expressions");
        finish(CK::EquivalentClasses, anns, ops);
        break;
      case Kw::DisjointClasses:
        push_list(2, ce, "class expressions");
        finish(CK::DisjointClasses, anns, ops);
        break;
      case Kw::DisjointUnion:
        push(entity(NodeKind::Class));
        // The defined class is the first operand, and the two or more classes that make it up
        // follow.
        if (!failed()) push_list(2, ce, "class expressions");
        finish(CK::DisjointUnion, anns, ops);
        break;
      case Kw::SubObjectPropertyOf: {
        if (at_keyword("ObjectPropertyChain")) {
          word();
          // The chain becomes one node, so the axiom has two operands whether its left side is a
          // chain or a single property.
          if (open()) push(list_node(NodeKind::ObjectPropertyChain, 2, ope, "object property expressions"));
        } else {
          push(ope());
        }
        if (!failed()) push(ope());
        finish(CK::SubObjectPropertyOf, anns, ops);
        break;
      }
      case Kw::EquivalentObjectProperties:
        push_list(2, ope, "object property expressions");
        finish(CK::EquivalentObjectProperties, anns, ops);
        break;
      case Kw::DisjointObjectProperties:
        push_list(2, ope, "object property expressions");
        finish(CK::DisjointObjectProperties, anns, ops);
        break;
      case Kw::InverseObjectProperties:
        push(ope());
        if (!failed()) push(ope());
        finish(CK::InverseObjectProperties, anns, ops);
        break;
      case Kw::ObjectPropertyDomain:
      case Kw::ObjectPropertyRange:
        push(ope());
        if (!failed()) push(ce());
        finish(k == Kw::ObjectPropertyDomain ? CK::ObjectPropertyDomain : CK::ObjectPropertyRange, anns, ops);
        break;
      case Kw::FunctionalObjectProperty:
      case Kw::InverseFunctionalObjectProperty:
      case Kw::ReflexiveObjectProperty:
      case Kw::IrreflexiveObjectProperty:
      case Kw::SymmetricObjectProperty:
      case Kw::AsymmetricObjectProperty:
      case Kw::TransitiveObjectProperty: {
        push(ope());
        // The kind is found by distance: the keyword two places after FunctionalObjectProperty
        // gives the component kind two places after it. These seven must therefore stand together
        // and in the same order in Kw and in ComponentKind.
        CK kind = static_cast<CK>(static_cast<int>(CK::FunctionalObjectProperty) +
                                  (static_cast<int>(k) - static_cast<int>(Kw::FunctionalObjectProperty)));
        finish(kind, anns, ops);
        break;
      }
      case Kw::SubDataPropertyOf:
        push(dp());
        if (!failed()) push(dp());
        finish(CK::SubDataPropertyOf, anns, ops);
        break;
      case Kw::EquivalentDataProperties:
        push_list(2, dp, "data properties");
        finish(CK::EquivalentDataProperties, anns, ops);
        break;
      case Kw::DisjointDataProperties:
        push_list(2, dp, "data properties");
        finish(CK::DisjointDataProperties, anns, ops);
        break;
      case Kw::DataPropertyDomain:
        push(dp());
        if (!failed()) push(ce());
        finish(CK::DataPropertyDomain, anns, ops);
        break;
      case Kw::DataPropertyRange:
        push(dp());
        if (!failed()) push(data_range());
        finish(CK::DataPropertyRange, anns, ops);
        break;
      case Kw::FunctionalDataProperty:
        push(dp());
        finish(CK::FunctionalDataProperty, anns, ops);
        break;
      case Kw::DatatypeDefinition:
        push(entity(NodeKind::Datatype));
        if (!failed()) push(data_range());
        finish(CK::DatatypeDefinition, anns, ops);
        break;
      case Kw::HasKey: {
        push(ce());
        // Both parenthesised lists must be present but either may be empty. Their operands follow
        // the class in one run with no marker between them, so only the node kinds show where the
        // data properties begin.
        if (!failed() && open()) {
          push_list(0, ope, "object property expressions");
          if (!failed()) close();
        }
        if (!failed() && open()) {
          push_list(0, dp, "data properties");
          if (!failed()) close();
        }
        finish(CK::HasKey, anns, ops);
        break;
      }
      case Kw::SameIndividual:
        push_list(2, ind, "individuals");
        finish(CK::SameIndividual, anns, ops);
        break;
      case Kw::DifferentIndividuals:
        push_list(2, ind, "individuals");
        finish(CK::DifferentIndividuals, anns, ops);
        break;
      case Kw::ClassAssertion:
        push(ce());
        if (!failed()) push(ind());
        finish(CK::ClassAssertion, anns, ops);
        break;
      case Kw::ObjectPropertyAssertion:
      case Kw::NegativeObjectPropertyAssertion:
        push(ope());
        if (!failed()) push(ind());
        if (!failed()) push(ind());
        finish(k == Kw::ObjectPropertyAssertion ? CK::ObjectPropertyAssertion : CK::NegativeObjectPropertyAssertion,
               anns, ops);
        break;
      case Kw::DataPropertyAssertion:
      case Kw::NegativeDataPropertyAssertion:
        push(dp());
        if (!failed()) push(ind());
        // The target must be a literal, while the object forms above take an individual in this
        // place.
        if (!failed()) push(literal());
        finish(k == Kw::DataPropertyAssertion ? CK::DataPropertyAssertion : CK::NegativeDataPropertyAssertion,
               anns, ops);
        break;
      case Kw::AnnotationAssertion:
        push(entity(NodeKind::AnnotationProperty));
        if (!failed()) push(annotation_subject());
        if (!failed()) push(annotation_value());
        finish(CK::AnnotationAssertion, anns, ops);
        break;
      case Kw::SubAnnotationPropertyOf:
        push(entity(NodeKind::AnnotationProperty));
        if (!failed()) push(entity(NodeKind::AnnotationProperty));
        finish(CK::SubAnnotationPropertyOf, anns, ops);
        break;
      case Kw::AnnotationPropertyDomain:
      case Kw::AnnotationPropertyRange:
        push(entity(NodeKind::AnnotationProperty));
        // Domain and range are stored as plain Iri nodes, not as classes, so a class expression is
        // not accepted here.
        if (!failed()) push(entity(NodeKind::Iri));
        finish(k == Kw::AnnotationPropertyDomain ? CK::AnnotationPropertyDomain : CK::AnnotationPropertyRange, anns,
               ops);
        break;
      case Kw::DLSafeRule:
        // The body must come first, since rule_part accepts only the one keyword it is given.
        push(rule_part(Kw::Body, NodeKind::RuleBody));
        if (!failed()) push(rule_part(Kw::Head, NodeKind::RuleHead));
        finish(CK::DLSafeRule, anns, ops);
        break;
      case Kw::DescriptionGraphRule:
        // The word is in the keyword table so that it gets this message instead of the general one
        // for an unknown axiom.
        fail_at(kw_pos, "DescriptionGraphRule is not supported");
        break;
      default:
        fail_at(kw_pos, "expected an axiom");
        break;
    }
    // Drops annotations and operands alike, after success or failure, so the next axiom starts at
    // the height this one found.
    stack_.resize(anns);
  }

  // ---------- document ----------
  void prefix_declaration() {
    if (!open()) return;
    skip_ws();
    std::size_t start = pos_;
    // Stops at '=' as well, so a name written without its colon fails here and does not run on
    // into the rest of the declaration.
    while (pos_ < src_.size() && src_[pos_] != ':' && !is_delim(static_cast<unsigned char>(src_[pos_])) &&
           src_[pos_] != '=')
      ++pos_;
    // The name may be empty: in Prefix(:=<...>) nothing stands before the colon, and the namespace
    // is stored under the empty name.
    if (pos_ >= src_.size() || src_[pos_] != ':') {
      pos_ = start;
      expected("a prefix name ending in ':'");
      return;
    }
    std::string name(src_.substr(start, pos_ - start));
    ++pos_;
    if (peek() != '=') {
      expected("'='");
      return;
    }
    ++pos_;
    if (peek() != '<') {
      expected("a full IRI in '<...>'");
      return;
    }
    // Read the namespace text directly: it is no IRI of the ontology itself.
    std::size_t start_iri = ++pos_;
    while (pos_ < src_.size() && src_[pos_] != '>' && src_[pos_] != '\n') ++pos_;
    if (pos_ >= src_.size() || src_[pos_] != '>') {
      fail_at(start_iri - 1, "unterminated IRI: missing '>'");
      return;
    }
    std::string ns(src_.substr(start_iri, pos_ - start_iri));
    // Refused here, where it is written, rather than at every name it forms.
    if (std::string problem = iri_start_problem(ns, true); !problem.empty()) {
      fail_at(start_iri - 1, fmt::format("invalid IRI <{}> for prefix '{}:': {}", ns, name, problem));
      return;
    }
    ++pos_;
    if (!close()) return;
    // Assigns and does not merely insert, so a later declaration replaces a standard or earlier
    // one. This copy must be made before add_prefix, which takes both strings by move.
    prefixes_[name] = ns;
    // The index maps whole tokens to IRIs. A token resolved under the old namespace would keep its
    // old meaning if the entries stayed.
    names_.clear();
    o_.add_prefix(std::move(name), std::move(ns));
  }

  void parse_document() {
    // A leading UTF-8 byte order mark is skipped, as it is no delimiter and would otherwise stick
    // to the first keyword.
    if (src_.size() >= 3 && static_cast<unsigned char>(src_[0]) == 0xEF &&
        static_cast<unsigned char>(src_[1]) == 0xBB && static_cast<unsigned char>(src_[2]) == 0xBF)
      pos_ = 3;
    for (;;) {
      Kw k = peek_keyword();
      if (k == Kw::Prefix) {
        word();
        prefix_declaration();
        if (failed()) return;
        continue;
      }
      if (k == Kw::Ontology) {
        word();
        break;
      }
      expected("'Prefix(' or 'Ontology('");
      return;
    }
    if (!open()) return;
    if (at_iri()) {
      // A version IRI is looked for only after an ontology IRI, so with a single IRI it is the
      // ontology's. Keywords have no colon, so the first axiom is not mistaken for either.
      o_.set_ontology_iri(parse_iri());
      if (!failed() && at_iri()) o_.set_version_iri(parse_iri());
      if (failed()) return;
    }
    while (!failed()) {
      int c = peek();
      if (c == ')') break;
      if (c == -1) {
        expected("')' closing the ontology");
        return;
      }
      // peek() has already skipped spaces and comments, so this is the first byte of the keyword.
      std::size_t kw_pos = pos_;
      std::string_view w = word();
      Kw k = w.find(':') == std::string_view::npos ? keyword(w) : Kw::None;
      if (k == Kw::Import) {
        if (!open()) return;
        NodeId iri = entity(NodeKind::Iri);
        if (failed() || !close()) return;
        o_.add_component(ComponentKind::Import, {iri});
      } else if (k == Kw::Annotation) {
        // The same syntax as annotation_body, but no annotation node is made: property and value
        // become the operands of a component, and nested annotations become its annotations.
        std::size_t base = stack_.size();
        if (!open()) return;
        annotations();
        NodeId ap = failed() ? kNone : entity(NodeKind::AnnotationProperty);
        NodeId v = failed() ? kNone : annotation_value();
        if (failed() || !close()) return;
        o_.add_component(ComponentKind::OntologyAnnotation, {ap, v},
                         std::span<const NodeId>(stack_.data() + base, stack_.size() - base));
        stack_.resize(base);
      } else if (k == Kw::Declaration || (k >= Kw::SubClassOf && k <= Kw::DLSafeRule) ||
                 k == Kw::DescriptionGraphRule) {
        // Declaration and DescriptionGraphRule are named one by one in the test because they stand
        // outside the range from SubClassOf to DLSafeRule.
        axiom(k, kw_pos);
      } else {
        pos_ = kw_pos;
        expected("an axiom");
        return;
      }
    }
    if (failed()) return;
    close();
    if (failed()) return;
    // Spaces and comments may follow the closing parenthesis, but nothing else.
    if (peek() != -1) {
      fail("unexpected content after the end of the ontology");
    }
  }

  // Has to be declared before names_, whose first size is computed from it.
  std::string_view src_;
  std::size_t pos_ = 0;
  BlankNodeScope& scope_;
  // A copy, which must come before declarations_pending_, since that member is initialised from
  // it.
  ReadOptions options_;
  // after_declarations not called yet.
  bool declarations_pending_ = static_cast<bool>(options_.after_declarations);
  std::uint32_t document_ = 0;
  std::size_t depth_ = 0;
  Ontology o_;
  std::optional<ReadError> error_;
  std::size_t finished_ = 0;  // components read, for the cancel look
  // The transparent comparison lets parse_name look up a prefix by its view without building a
  // string for each new name.
  std::map<std::string, std::string, std::less<>> prefixes_;
  // Starts from a guess of one distinct name per 128 bytes of text. A document with more makes the
  // index grow.
  NameIndex names_{src_.size() / 128};
  // Name tokens ahead of the read whose slots were asked for: [first, first + count) of a ring.
  struct Ahead {
    std::size_t start, len;
    std::uint64_t hash;
  };
  static constexpr std::size_t kNamesAhead = 3;
  // Must stay above kNamesAhead, or noting a new name could overwrite one still waiting to be
  // read.
  static constexpr std::size_t kNamesKept = 4;
  static constexpr std::size_t kScanBytes = 256;
  Ahead ahead_[kNamesKept]{};
  std::size_t ahead_first_ = 0, ahead_count_ = 0;
  std::size_t scan_ = 0;  // where the look ahead goes on
  absl::flat_hash_map<std::string_view, NodeId> blank_cache_;
  // Shared by all nested lists and kept between axioms, so its memory is reused and a list needs
  // no vector of its own.
  std::vector<NodeId> stack_;
  // Scratch text for both literals and expanded prefixed names, so its content does not survive a
  // call that reads a name.
  std::string buf_;
};

}  // namespace

std::expected<Ontology, ReadError> read_functional(std::string_view bytes, BlankNodeScope& scope,
                                                   const ReadOptions& options) {
  // Each call has its own parser and so its own prefixes, name index and blank node cache. Only
  // the scope is shared with other reads.
  Parser parser(bytes, scope, options);
  return parser.run();
}

}  // namespace kavrendil::owl
