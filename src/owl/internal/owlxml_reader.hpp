#pragma once
// The OWL/XML reader's state and members (see owlxml.cpp), shared by the
// owlxml_*.cpp files:
//   owlxml.cpp              the read: the push parser fed piece by piece
//   owlxml_errors.cpp       the error state every stage reports through
//   owlxml_text.cpp         xml:base, entities and attribute text
//   owlxml_events.cpp       the parser's events, collected into element trees
//   owlxml_expressions.cpp  names, literals, class expressions, data ranges
//   owlxml_axioms.cpp       annotations, rules and axioms
// The small lookups made per element stay inline here.
#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/uri.h>
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "core/utf8.hpp"
#include "owl/huge_table.hpp"
#include "owl/read.hpp"
#include "owl/vocabulary.hpp"

namespace kavrendil::owl::owlxml {

inline constexpr std::string_view kOwlNs = "http://www.w3.org/2002/07/owl#";
inline constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::uint32_t kMaxCardinality = 0xFFFFFFFEu;
inline constexpr int kMaxEntityDepth = 16;
inline constexpr std::size_t kMaxEntityBytes = 16u << 20;
// libxml2's own bounds without XML_PARSE_HUGE, kept where the tree builder
// applied them: element depth and the text of one element.
inline constexpr std::size_t kMaxXmlDepth = 256;
inline constexpr std::size_t kMaxTextBytes = 10000000;

enum class X : std::uint8_t {
  Unknown,
  Ontology, Prefix, Import, Annotation, Declaration, IRI, AbbreviatedIRI, Literal,
  AnonymousIndividual,
  KAVRENDIL_OWL_ENTITY_WORDS(KAVRENDIL_OWL_WORD_ENUMERATOR)
  KAVRENDIL_OWL_EXPRESSION_WORDS(KAVRENDIL_OWL_WORD_ENUMERATOR)
  KAVRENDIL_OWL_DATA_RANGE_WORDS(KAVRENDIL_OWL_WORD_ENUMERATOR)
  FacetRestriction,
  KAVRENDIL_OWL_AXIOM_WORDS(KAVRENDIL_OWL_WORD_ENUMERATOR)
  KAVRENDIL_OWL_RULE_WORDS(KAVRENDIL_OWL_WORD_ENUMERATOR)
};

inline const absl::flat_hash_map<std::string_view, X>& element_table() {
  using WordEnum = X;
  static const auto* t = new absl::flat_hash_map<std::string_view, X>{
      {"Ontology", X::Ontology}, {"Prefix", X::Prefix}, {"Import", X::Import},
      {"Annotation", X::Annotation}, {"Declaration", X::Declaration}, {"IRI", X::IRI},
      {"AbbreviatedIRI", X::AbbreviatedIRI}, {"Literal", X::Literal},
      {"AnonymousIndividual", X::AnonymousIndividual},
      KAVRENDIL_OWL_ENTITY_WORDS(KAVRENDIL_OWL_WORD_ENTRY)
      KAVRENDIL_OWL_EXPRESSION_WORDS(KAVRENDIL_OWL_WORD_ENTRY)
      KAVRENDIL_OWL_DATA_RANGE_WORDS(KAVRENDIL_OWL_WORD_ENTRY)
      {"FacetRestriction", X::FacetRestriction},
      KAVRENDIL_OWL_AXIOM_WORDS(KAVRENDIL_OWL_WORD_ENTRY)
      KAVRENDIL_OWL_RULE_WORDS(KAVRENDIL_OWL_WORD_ENTRY)
  };
  return *t;
}

inline std::string_view sv(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

inline bool has_scheme(std::string_view iri) {
  if (iri.empty() || !std::isalpha(static_cast<unsigned char>(iri[0]))) return false;
  for (std::size_t i = 1; i < iri.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(iri[i]);
    if (c == ':') return true;
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return false;
}

// Attribute text to IRI id, in an open-addressing table of 32-byte entries
// (two to a cache line): a lookup in a table far larger than the caches
// costs one miss, and one more for a text too long to be kept in its entry.
class KnownIris {
 public:
  KnownIris() = default;
  ~KnownIris() { release_table(slots_, (mask_ + 1) * sizeof(Slot)); }
  KnownIris(const KnownIris&) = delete;
  KnownIris& operator=(const KnownIris&) = delete;

  static std::uint64_t hash(std::string_view key) { return hash_text(key.data(), key.size()); }
  static bool keeps(std::string_view key) { return key.size() <= kMaxKey; }

  void prefetch(std::uint64_t h) const {
    if (slots_) __builtin_prefetch(&slots_[h & mask_]);
  }

  // `h` is hash(key).
  IriId find(std::string_view key, std::uint64_t h) const {
    if (!keeps(key) || !slots_) return kNone;
    auto tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.used) return kNone;
      if (s.tag == tag && s.len == key.size() && std::memcmp(text(s), key.data(), key.size()) == 0) return s.iri;
    }
  }

  // Another element of the same axiom may have noted the key already.
  void insert(std::string_view key, std::uint64_t h, IriId iri) {
    if (!keeps(key) || find(key, h) != kNone) return;
    // Filled to three-quarters: linear probes stay short, and a 300,000-IRI
    // document takes half the table filling to half would.
    if (!slots_ || (used_ + 1) * 4 > (mask_ + 1) * 3) grow();
    Slot& s = empty_slot(h);
    s.tag = static_cast<std::uint32_t>(h >> 32);
    s.iri = iri;
    s.len = static_cast<std::uint16_t>(key.size());
    s.used = 1;
    if (key.size() <= kInline) {
      std::memcpy(s.inl, key.data(), key.size());
    } else {
      s.ptr = keep(key);
    }
    ++used_;
  }

  void clear() {
    release_table(slots_, (mask_ + 1) * sizeof(Slot));
    slots_ = nullptr;
    mask_ = 0;
    used_ = 0;
    chunks_.clear();
    cursor_ = nullptr;
    room_ = 0;
  }

 private:
  static constexpr std::size_t kInline = 16;
  static constexpr std::size_t kMaxKey = 0xFFFF;
  struct Slot {
    std::uint32_t tag;
    IriId iri;
    std::uint16_t len;
    std::uint8_t used;
    union {
      const char* ptr;
      char inl[kInline];
    };
  };
  static_assert(sizeof(Slot) == 32);

  static const char* text(const Slot& s) { return s.len <= kInline ? s.inl : s.ptr; }

  Slot& empty_slot(std::uint64_t h) {
    std::size_t i = h & mask_;
    while (slots_[i].used) i = (i + 1) & mask_;
    return slots_[i];
  }

  // Long texts live in chunks that never move.
  const char* keep(std::string_view key) {
    if (room_ < key.size()) {
      std::size_t size = std::max<std::size_t>(key.size(), 64 * 1024);
      chunks_.push_back(std::make_unique<char[]>(size));
      cursor_ = chunks_.back().get();
      room_ = size;
    }
    char* at = cursor_;
    std::memcpy(at, key.data(), key.size());
    cursor_ += key.size();
    room_ -= key.size();
    return at;
  }

  void grow() {
    Slot* old = slots_;
    std::size_t old_cap = old ? mask_ + 1 : 0;
    std::size_t cap = std::max<std::size_t>(1024, old_cap * 2);
    slots_ = static_cast<Slot*>(allocate_table(cap * sizeof(Slot)));
    mask_ = cap - 1;
    for (std::size_t i = 0; i < old_cap; ++i) {
      if (old[i].used) empty_slot(hash(std::string_view(text(old[i]), old[i].len))) = old[i];
    }
    release_table(old, old_cap * sizeof(Slot));
  }

  Slot* slots_ = nullptr;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* cursor_ = nullptr;
  std::size_t room_ = 0;
};

// Fields most elements use come first; reset() only writes what was set,
// so an element reused from axiom to axiom touches few cache lines.
struct Elem {
  X kind = X::Unknown;
  bool has_iri = false;
  bool iri_abbreviated = false;
  bool has_node_id = false;
  bool has_datatype = false;
  bool has_lang = false;
  bool has_cardinality = false;
  bool has_facet = false;
  bool has_name = false;
  // An entity's IRI already interned for the same attribute text, or the
  // table (1 IRI, 2 abbreviated) to note it in once interned, under iri_key.
  std::uint8_t iri_table = 0;
  IriId iri_id = kNone;
  std::uint64_t iri_hash = 0;
  std::size_t line = 0;
  std::size_t column = 0;
  std::string_view local;  // owned by the reader's name dictionary
  std::string iri;         // IRI / abbreviatedIRI attribute, or IRI text for IRI elements
  std::vector<std::uint32_t> children;
  std::string text;
  std::string iri_key;
  std::string base;  // xml:base in effect (IRI and Import elements)
  std::string node_id;
  std::string datatype;
  std::string lang;
  std::string cardinality;
  std::string facet;
  std::string name;  // Prefix name
};

class GenericErrorGuard {
 public:
  GenericErrorGuard() : saved_(xmlGenericError), saved_context_(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(nullptr, &GenericErrorGuard::ignore);
  }
  ~GenericErrorGuard() { xmlSetGenericErrorFunc(saved_context_, saved_); }
  GenericErrorGuard(const GenericErrorGuard&) = delete;
  GenericErrorGuard& operator=(const GenericErrorGuard&) = delete;

 private:
  static void ignore(void*, const char*, ...) {}
  xmlGenericErrorFunc saved_;
  void* saved_context_;
};

class Reader {
 public:
  Reader(std::string_view bytes, BlankNodeScope& scope, const ReadOptions& options)
      : bytes_(bytes), scope_(scope), options_(options) {
    document_ = scope_.begin_document();
    for (const auto& [name, ns] : kStandardPrefixes) prefixes_.emplace(name, ns);
  }

  std::expected<Ontology, ReadError> run();

 private:
  enum class Phase : std::uint8_t { BeforeRoot, InRoot, AfterRoot };

  // An xml:base in effect: the element depth that set it, its text, and the
  // base it gives together with the enclosing ones (worked out when asked).
  struct BaseFrame {
    std::size_t depth = 0;
    std::string raw;
    bool resolved = false;
    bool has_base = false;
    std::string base;
    // "#" resolved against this base, less the "a" of "#a"; state 0 not yet
    // asked, 1 usable, 2 not usable.
    std::uint8_t fragment_state = 0;
    std::string fragment_prefix;
  };

  // Callbacks get the parser context (the default SAX2 handlers need it as
  // theirs); the reader rides in its private pointer.
  static Reader& self(void* ctx) { return *static_cast<Reader*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }
  // The reader being set up on this thread: libxml2 can report an error
  // (a document starting with NUL bytes, say) while the context is still
  // being created, before it carries the reader.
  static inline thread_local Reader* creating_ = nullptr;

  // libxml2 parses an internal entity's text once to check it, through these
  // same callbacks; the references themselves are expanded here instead.
  bool ignoring() const { return failed() || ctxt_->depth > 0; }

  static void on_error(void* ctx, xmlErrorPtr err);

  bool failed() const { return error_.has_value() || pending_.has_value(); }

  void fail(std::string message, std::size_t line, std::size_t column);

  // The next event after a start tag: an error found in the tag stands.
  void settle();
  void fail(const Elem& e, std::string message);
  std::size_t parser_line() const {
    return ctxt_ && ctxt_->input ? static_cast<std::size_t>(std::max(ctxt_->input->line, 0)) : 0;
  }
  void fail_here(std::string message) { fail(std::move(message), parser_line(), 0); }

  // ---------- bases (owlxml_text.cpp) ----------

  // The base in effect at the innermost open element, or null: the innermost
  // xml:base resolved against each enclosing one in turn, stopping at an
  // absolute http, ftp or urn base (how libxml2 gives an element's base).
  const std::string* current_base();

  // Resolves `value` in place against the base in effect.
  void resolve(std::string& value);

  // xmlBuildURI's resolution of `value` against `base`; `value` itself when
  // it gives none.
  static std::string build_uri(const std::string& value, const std::string& base);

  // "#" and a name of letters, digits and "-._~" (written as is, never
  // escaped or unescaped by the resolver).
  static bool plain_fragment(std::string_view value);

  bool expand(const Elem& e, std::string_view abbreviated, std::string& out);

  // ---------- entities (owlxml_text.cpp) ----------

  xmlEntityPtr entity(std::string_view name);

  bool over_budget(std::size_t more, const std::string& out);

  // Internal general entities met in text are expanded here, under a depth
  // and size budget; external entities are never loaded.
  bool expand_entity(std::string_view name, std::string& out, int depth);

  // An attribute value as the parser hands it over keeps general entity
  // references ("&name;") and writes a literal '&' as "&#38;"; the value is
  // that text with the references replaced, under the entity budget.
  bool decode_attribute(std::string_view text, std::string& out, int depth);

  // ---------- SAX events (owlxml_events.cpp) ----------

  // An attribute of the SAX2 array: local name, prefix, namespace, value, end.
  struct Attr {
    std::string_view local;
    std::string_view ns;
    std::string_view value;
  };

  static Attr attribute(const xmlChar** a, int i) {
    const xmlChar* const* f = a + 5 * i;
    return Attr{sv(f[0]), sv(f[2]),
                std::string_view(reinterpret_cast<const char*>(f[3]), static_cast<std::size_t>(f[4] - f[3]))};
  }

  // The attribute's value with references replaced, in `out` (a view of the
  // document when it has none).
  bool attribute_value(std::string_view raw, std::string& out);

  // Values are taken from the element's attributes only: the ones a DTD
  // would default (the last `defaulted`) are left out, as a tree would.
  static int given(int count, int defaulted) { return count - defaulted; }

  X element_kind(const xmlChar* local);

  static std::string qname(const xmlChar* prefix, const xmlChar* local) {
    return prefix ? fmt::format("{}:{}", sv(prefix), sv(local)) : std::string(sv(local));
  }

  static void on_start(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int, const xmlChar**,
                       int count, int defaulted, const xmlChar** attrs);

  static void on_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*);

  static void on_text(void* ctx, const xmlChar* text, int len);

  static void on_reference(void* ctx, const xmlChar* name);

  // A relative xml:base is fine (it resolves against the enclosing one); one
  // no IRI can start with is refused where it is written.
  bool base_ok(const std::string& value, const Elem* at);

  void push_base(std::string value);

  void start_root(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int n, const xmlChar** attrs);

  void start_element(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int n, const xmlChar** attrs);

  bool read_attributes(Elem& e, int n, const xmlChar** attrs);

  static bool names_entity(X kind);

  // Terminologies name each entity many times with the same attribute text:
  // the IRI it gave last time is taken again, with no interning. Only IRIs
  // read under the document's own base, and prefixed names while the
  // prefixes stay as they are, are kept. The table is far larger than the
  // caches: its entry is fetched here and read once the top-level element
  // is whole (known_iris), so the waits overlap the parsing. A first
  // sighting is interned where the model is built, so IRIs keep their order.
  void known_iri(Elem& e);

  void known_iris();

  void finish_document();

  // Clears an element for reuse, keeping the strings' capacity.
  static void reset(Elem& e);

  bool finish_elem(Elem& e);

  static std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
  }

  // ---------- tree to model: names and expressions (owlxml_expressions.cpp), annotations,
  // rules and axioms (owlxml_axioms.cpp) ----------
  const Elem& el(std::uint32_t i) const { return elems_[i]; }

  NodeId named(const Elem& e, NodeKind kind);

  // The model keeps name nodes by kind and IRI id itself.
  NodeId name(NodeKind kind, IriId iri) { return o_.name(kind, iri); }

  NodeId entity_elem(const Elem& e);

  void want(const Elem& e, std::string_view what);

  NodeId anonymous(const Elem& e);

  NodeId individual(const Elem& e);

  NodeId literal(const Elem& e);

  NodeId ope(const Elem& e);

  NodeId data_property(const Elem& e);

  bool arity(const Elem& e, std::size_t min, std::size_t max);

  std::uint32_t cardinality(const Elem& e);

  template <typename F>
  NodeId list(const Elem& e, NodeKind kind, std::size_t from, std::size_t min, F&& item,
              std::uint32_t scalar = kNone) {
    if (e.children.size() < from + min) {
      fail(e, fmt::format("'{}' needs at least {} operands", e.local, from + min));
      return kNone;
    }
    std::vector<NodeId> ops;
    ops.reserve(e.children.size() - from);
    for (std::size_t i = from; i < e.children.size(); ++i) {
      NodeId x = item(el(e.children[i]));
      if (failed()) return kNone;
      ops.push_back(x);
    }
    return o_.make(kind, ops, scalar);
  }

  NodeId class_expression(const Elem& e);

  NodeId data_range(const Elem& e);

  NodeId iri_elem(const Elem& e);

  NodeId annotation_value(const Elem& e);

  NodeId annotation_subject(const Elem& e);

  // Leading Annotation children; returns the index of the first other child.
  std::size_t annotations(const Elem& e, std::vector<NodeId>& out);

  NodeId annotation(const Elem& e);

  NodeId iarg(const Elem& e);
  NodeId darg(const Elem& e);

  NodeId atom(const Elem& e);

  void axiom(const Elem& e);

  void top_level(const Elem& e);


  std::string_view bytes_;
  BlankNodeScope& scope_;
  ReadOptions options_;
  std::uint32_t document_ = 0;
  xmlParserCtxtPtr ctxt_ = nullptr;
  Phase phase_ = Phase::BeforeRoot;
  std::size_t depth_ = 0;           // open elements, the root's included
  std::vector<std::uint32_t> stack_;  // open elements of the axiom being read
  std::vector<BaseFrame> frames_;
  std::size_t root_frames_ = 0;
  KnownIris iri_ids_;
  KnownIris abbreviated_ids_;
  absl::flat_hash_map<const xmlChar*, X> kind_cache_;
  std::string scratch_;
  std::string entity_name_;
  Ontology o_;
  std::optional<ReadError> error_;
  std::optional<ReadError> xml_error_;
  std::optional<ReadError> pending_;  // found in the start tag last reported
  bool in_start_tag_ = false;
  std::map<std::string, std::string, std::less<>> prefixes_;
  absl::flat_hash_map<std::string, NodeId> blank_cache_;
  std::vector<Elem> elems_;  // reused from axiom to axiom; the first elems_used_ are live
  std::size_t elems_used_ = 0;
  std::size_t expanded_bytes_ = 0;
};

}  // namespace kavrendil::owl::owlxml
