// OWL/XML reader on libxml2's SAX2 parser, reading the caller's bytes in
// place. Each child of the root is collected from the parser's events into a
// small element tree and then turned into model nodes, so memory stays
// bounded by the largest single axiom.
//
// Network access is off and neither external entities nor DTDs are loaded.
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

namespace kavrendil::owl {
namespace {

constexpr std::string_view kOwlNs = "http://www.w3.org/2002/07/owl#";
constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
constexpr std::uint32_t kMaxCardinality = 0xFFFFFFFEu;
constexpr int kMaxEntityDepth = 16;
constexpr std::size_t kMaxEntityBytes = 16u << 20;
// libxml2's own bounds without XML_PARSE_HUGE, kept where the tree builder
// applied them: element depth and the text of one element.
constexpr std::size_t kMaxXmlDepth = 256;
constexpr std::size_t kMaxTextBytes = 10000000;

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

const absl::flat_hash_map<std::string_view, X>& element_table() {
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

std::string_view sv(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

bool has_scheme(std::string_view iri) {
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

  std::expected<Ontology, ReadError> run() {
    if (bytes_.size() > static_cast<std::size_t>(INT32_MAX)) {
      return std::unexpected(ReadError{"document too large for the XML reader", 0, 0});
    }
    xmlInitParser();
    // Some encoding errors are reported through the generic handler of the
    // calling thread; keep them off stderr for the length of this read.
    GenericErrorGuard quiet;
    // The default SAX2 handlers stay for the document type declaration (they
    // record internal entities); elements, text and references come here.
    xmlSAXHandler sax;
    xmlSAXVersion(&sax, 2);
    sax.startElementNs = &Reader::on_start;
    sax.endElementNs = &Reader::on_end;
    sax.characters = &Reader::on_text;
    sax.ignorableWhitespace = &Reader::on_text;
    sax.cdataBlock = &Reader::on_text;
    sax.reference = &Reader::on_reference;
    sax.comment = nullptr;
    sax.processingInstruction = nullptr;
    sax.warning = nullptr;
    sax.error = nullptr;
    sax.fatalError = nullptr;
    sax.serror = &Reader::on_error;
    // The push parser: the bytes go in by large pieces, so the parser's copy
    // stays small, and a start tag is parsed once it is whole.
    std::size_t first = std::min<std::size_t>(bytes_.size(), 4);  // enough to tell the encoding
    creating_ = this;
    ctxt_ = xmlCreatePushParserCtxt(&sax, nullptr, bytes_.data(), static_cast<int>(first), nullptr);
    creating_ = nullptr;
    if (!ctxt_) return std::unexpected(ReadError{"cannot create XML parser", 0, 0});
    ctxt_->_private = this;
    // No XML_PARSE_NOENT and no XML_PARSE_DTDLOAD: external entities and
    // DTDs are never fetched; XML_PARSE_NONET forbids network access outright.
    // No XML_PARSE_HUGE: libxml2's size and depth limits stay in force.
    xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    o_.begin_bulk();
    o_.reserve_for_document(bytes_.size() / 2);  // OWL/XML spends about twice the bytes of functional syntax
    constexpr std::size_t kPiece = 1u << 16;
    for (std::size_t at = first;;) {
      if (core::is_cancelled()) {
        fail_here(core::kLoadCancelledText);
        break;
      }
      std::size_t n = std::min(kPiece, bytes_.size() - at);
      bool last = at + n == bytes_.size();
      xmlParseChunk(ctxt_, bytes_.data() + at, static_cast<int>(n), last ? 1 : 0);
      at += n;
      if (last || failed() || ctxt_->disableSAX) break;
    }
    finish_document();
    o_.end_bulk();
    if (ctxt_->myDoc) xmlFreeDoc(ctxt_->myDoc);
    ctxt_->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt_);
    ctxt_ = nullptr;
    if (error_) return std::unexpected(std::move(*error_));
    return std::move(o_);
  }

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

  static void on_error(void* ctx, xmlErrorPtr err) {
    auto* context = static_cast<xmlParserCtxtPtr>(ctx);
    Reader* reader = context != nullptr && context->_private != nullptr ? static_cast<Reader*>(context->_private)
                                                                         : creating_;
    if (reader == nullptr) return;
    auto& r = *reader;
    if (!err || r.xml_error_) return;
    if (err->level < XML_ERR_ERROR) return;
    std::string msg = err->message ? err->message : "XML error";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    r.xml_error_ = ReadError{fmt::format("malformed XML: {}", msg), static_cast<std::size_t>(std::max(err->line, 0)),
                             static_cast<std::size_t>(std::max(err->int2, 0))};
  }

  bool failed() const { return error_.has_value() || pending_.has_value(); }

  void fail(std::string message, std::size_t line, std::size_t column) {
    if (failed()) return;
    if (in_start_tag_) {
      // libxml2 reports a start tag before it has seen the tag's closing
      // '>' (at the end of the input); what is wrong with the element only
      // counts once the next event shows the tag was whole.
      pending_ = ReadError{std::move(message), line, column};
      return;
    }
    error_ = ReadError{std::move(message), line, column};
    if (ctxt_) xmlStopParser(ctxt_);
  }

  // The next event after a start tag: an error found in the tag stands.
  void settle() {
    if (!pending_ || error_) return;
    error_ = std::move(pending_);
    pending_.reset();
    if (ctxt_) xmlStopParser(ctxt_);
  }
  void fail(const Elem& e, std::string message) { fail(std::move(message), e.line, e.column); }
  std::size_t parser_line() const {
    return ctxt_ && ctxt_->input ? static_cast<std::size_t>(std::max(ctxt_->input->line, 0)) : 0;
  }
  void fail_here(std::string message) { fail(std::move(message), parser_line(), 0); }

  // ---------- bases ----------

  // The base in effect at the innermost open element, or null: the innermost
  // xml:base resolved against each enclosing one in turn, stopping at an
  // absolute http, ftp or urn base (how libxml2 gives an element's base).
  const std::string* current_base() {
    if (frames_.empty()) return nullptr;
    BaseFrame& top = frames_.back();
    if (!top.resolved) {
      top.resolved = true;
      auto stops = [](const std::string& s) {
        return s.starts_with("http://") || s.starts_with("ftp://") || s.starts_with("urn:");
      };
      std::string acc = top.raw;
      bool ok = true;
      for (std::size_t i = frames_.size() - 1; i-- > 0 && !stops(acc);) {
        xmlChar* built = xmlBuildURI(reinterpret_cast<const xmlChar*>(acc.c_str()),
                                     reinterpret_cast<const xmlChar*>(frames_[i].raw.c_str()));
        if (!built) {
          ok = false;
          break;
        }
        acc = reinterpret_cast<const char*>(built);
        xmlFree(built);
      }
      top.has_base = ok && !acc.empty();
      top.base = ok ? std::move(acc) : std::string();
    }
    return top.has_base ? &top.base : nullptr;
  }

  // Resolves `value` in place against the base in effect.
  void resolve(std::string& value) {
    if (has_scheme(value)) return;
    const std::string* base = current_base();
    if (!base) return;
    // "#name" with a plain name, the common relative form: the base as the
    // resolver writes it, then the name. The resolver's answer for "#a"
    // gives that prefix once per base.
    if (plain_fragment(value)) {
      BaseFrame& top = frames_.back();
      if (top.fragment_state == 0) {
        top.fragment_prefix = build_uri("#a", *base);
        bool ok = top.fragment_prefix.size() >= 2 && top.fragment_prefix.ends_with("#a");
        if (ok) top.fragment_prefix.pop_back();
        top.fragment_state = ok ? 1 : 2;
      }
      if (top.fragment_state == 1) {
        scratch_.assign(top.fragment_prefix);
        scratch_.append(std::string_view(value).substr(1));
        value.swap(scratch_);
        return;
      }
    }
    value = build_uri(value, *base);
  }

  // xmlBuildURI's resolution of `value` against `base`; `value` itself when
  // it gives none.
  static std::string build_uri(const std::string& value, const std::string& base) {
    xmlChar* built = xmlBuildURI(reinterpret_cast<const xmlChar*>(value.c_str()),
                                 reinterpret_cast<const xmlChar*>(base.c_str()));
    if (!built) return value;
    std::string out(reinterpret_cast<const char*>(built));
    xmlFree(built);
    return out;
  }

  // "#" and a name of letters, digits and "-._~" (written as is, never
  // escaped or unescaped by the resolver).
  static bool plain_fragment(std::string_view value) {
    if (value.size() < 2 || value[0] != '#') return false;
    for (char c : value.substr(1)) {
      bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.' || c == '_' || c == '~';
      if (!plain) return false;
    }
    return true;
  }

  bool expand(const Elem& e, std::string_view abbreviated, std::string& out) {
    auto colon = abbreviated.find(':');
    if (colon == std::string_view::npos) {
      fail(e, fmt::format("abbreviated IRI '{}' has no prefix", abbreviated));
      return false;
    }
    auto it = prefixes_.find(abbreviated.substr(0, colon));
    if (it == prefixes_.end()) {
      fail(e, fmt::format("undeclared prefix '{}:'", abbreviated.substr(0, colon)));
      return false;
    }
    out = it->second;
    out.append(abbreviated.substr(colon + 1));
    return true;
  }

  // ---------- entities ----------

  xmlEntityPtr entity(std::string_view name) {
    entity_name_.assign(name);
    return ctxt_->myDoc ? xmlGetDocEntity(ctxt_->myDoc, reinterpret_cast<const xmlChar*>(entity_name_.c_str()))
                        : xmlGetPredefinedEntity(reinterpret_cast<const xmlChar*>(entity_name_.c_str()));
  }

  bool over_budget(std::size_t more, const std::string& out) {
    if ((expanded_bytes_ += more) > kMaxEntityBytes || out.size() > kMaxEntityBytes) {
      fail_here(fmt::format("entity expansion exceeds limit of {} bytes", kMaxEntityBytes));
      return true;
    }
    return false;
  }

  // Internal general entities met in text are expanded here, under a depth
  // and size budget; external entities are never loaded.
  bool expand_entity(std::string_view name, std::string& out, int depth) {
    if (depth > kMaxEntityDepth) {
      fail_here(fmt::format("entity nesting depth exceeds maximum of {}", kMaxEntityDepth));
      return false;
    }
    xmlEntityPtr ent = entity(name);
    if (!ent) {
      fail_here(fmt::format("undeclared entity '&{};'", name));
      return false;
    }
    if (ent->etype != XML_INTERNAL_GENERAL_ENTITY && ent->etype != XML_INTERNAL_PREDEFINED_ENTITY) {
      fail_here(fmt::format("external entity '&{};' is not loaded", name));
      return false;
    }
    std::string_view content = sv(ent->content);
    for (std::size_t i = 0; i < content.size();) {
      char c = content[i];
      if (c == '<') {
        fail_here(fmt::format("entity '&{};' holds markup, which is not supported", name));
        return false;
      }
      if (c == '&') {
        auto semi = content.find(';', i);
        if (semi == std::string_view::npos) {
          fail_here(fmt::format("malformed reference in entity '&{};'", name));
          return false;
        }
        std::string_view ref = content.substr(i + 1, semi - i - 1);
        if (!ref.empty() && ref[0] == '#') {
          out += content.substr(i, semi - i + 1);  // character references are rare here; keep as written
        } else if (!expand_entity(ref, out, depth + 1)) {
          return false;
        }
        i = semi + 1;
      } else {
        out += c;
        ++i;
      }
      if (over_budget(1, out)) return false;
    }
    return true;
  }

  // An attribute value as the parser hands it over keeps general entity
  // references ("&name;") and writes a literal '&' as "&#38;"; the value is
  // that text with the references replaced, under the entity budget.
  bool decode_attribute(std::string_view text, std::string& out, int depth) {
    if (depth > kMaxEntityDepth) {
      fail_here(fmt::format("entity nesting depth exceeds maximum of {}", kMaxEntityDepth));
      return false;
    }
    for (std::size_t i = 0; i < text.size();) {
      std::size_t amp = text.find('&', i);
      if (amp == std::string_view::npos) amp = text.size();
      out.append(text.substr(i, amp - i));
      if (over_budget(amp - i, out)) return false;
      if (amp == text.size()) break;
      std::size_t semi = text.find(';', amp);
      if (semi == std::string_view::npos) {
        fail_here("malformed reference in an attribute value");
        return false;
      }
      std::string_view ref = text.substr(amp + 1, semi - amp - 1);
      i = semi + 1;
      if (!ref.empty() && ref[0] == '#') {
        std::uint32_t code = 0;
        bool hex = ref.size() > 1 && ref[1] == 'x';
        std::string_view digits = ref.substr(hex ? 2 : 1);
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size() || code == 0 ||
            code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
          fail_here(fmt::format("malformed character reference '&{};'", ref));
          return false;
        }
        core::append_utf8(out, code);
        continue;
      }
      xmlEntityPtr ent = entity(ref);
      if (!ent) {
        fail_here(fmt::format("undeclared entity '&{};'", ref));
        return false;
      }
      if (ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
        out.append(sv(ent->content));
      } else if (ent->etype != XML_INTERNAL_GENERAL_ENTITY) {
        fail_here(fmt::format("external entity '&{};' is not loaded", ref));
        return false;
      } else if (!decode_attribute(sv(ent->content), out, depth + 1)) {
        return false;
      }
    }
    return true;
  }

  // ---------- SAX events ----------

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
  bool attribute_value(std::string_view raw, std::string& out) {
    out.clear();
    if (raw.find('&') == std::string_view::npos) {
      out.assign(raw);
      return true;
    }
    return decode_attribute(raw, out, 0);
  }

  // Values are taken from the element's attributes only: the ones a DTD
  // would default (the last `defaulted`) are left out, as a tree would.
  static int given(int count, int defaulted) { return count - defaulted; }

  X element_kind(const xmlChar* local) {
    // Names come from the parser's dictionary, one pointer per name.
    auto it = kind_cache_.find(local);
    if (it != kind_cache_.end()) return it->second;
    const auto& t = element_table();
    auto found = t.find(sv(local));
    X kind = found == t.end() ? X::Unknown : found->second;
    kind_cache_.emplace(local, kind);
    return kind;
  }

  static std::string qname(const xmlChar* prefix, const xmlChar* local) {
    return prefix ? fmt::format("{}:{}", sv(prefix), sv(local)) : std::string(sv(local));
  }

  static void on_start(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int, const xmlChar**,
                       int count, int defaulted, const xmlChar** attrs) {
    auto& r = self(ctx);
    r.settle();
    if (r.ignoring()) return;
    int n = given(count, defaulted);
    r.in_start_tag_ = true;
    if (r.phase_ == Phase::BeforeRoot) {
      r.start_root(local, prefix, uri, n, attrs);
    } else {
      r.start_element(local, prefix, uri, n, attrs);
    }
    r.in_start_tag_ = false;
    ++r.depth_;
  }

  static void on_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto& r = self(ctx);
    r.settle();
    if (r.ignoring()) return;
    --r.depth_;
    if (!r.frames_.empty() && r.frames_.back().depth == r.depth_) r.frames_.pop_back();
    if (r.depth_ == 0) {
      r.phase_ = Phase::AfterRoot;
      return;
    }
    if (r.stack_.empty()) return;
    std::uint32_t top = r.stack_.back();
    r.stack_.pop_back();
    if (!r.finish_elem(r.elems_[top])) return;
    if (r.stack_.empty()) {
      r.known_iris();
      r.top_level(r.el(top));
    }
  }

  static void on_text(void* ctx, const xmlChar* text, int len) {
    auto& r = self(ctx);
    r.settle();
    if (r.ignoring() || r.phase_ != Phase::InRoot) return;
    std::string_view t(reinterpret_cast<const char*>(text), static_cast<std::size_t>(len));
    if (!r.stack_.empty()) {
      std::string& text = r.elems_[r.stack_.back()].text;
      if (text.size() + t.size() > kMaxTextBytes) {
        r.fail_here(fmt::format("text of an element exceeds limit of {} bytes", kMaxTextBytes));
        return;
      }
      text.append(t);
      return;
    }
    for (char c : t) {
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        r.fail_here("unexpected text inside Ontology");
        return;
      }
    }
  }

  static void on_reference(void* ctx, const xmlChar* name) {
    auto& r = self(ctx);
    r.settle();
    if (r.ignoring() || r.phase_ != Phase::InRoot) return;
    if (r.stack_.empty()) {
      r.fail_here("entity references are not expanded");
      return;
    }
    std::string expanded;
    if (!r.expand_entity(sv(name), expanded, 0)) return;
    r.elems_[r.stack_.back()].text += expanded;
  }

  // A relative xml:base is fine (it resolves against the enclosing one); one
  // no IRI can start with is refused where it is written.
  bool base_ok(const std::string& value, const Elem* at) {
    std::string problem = iri_start_problem(value, false);
    if (problem.empty()) return true;
    std::string message = fmt::format("invalid xml:base \"{}\": {}", value, problem);
    if (at) {
      fail(*at, std::move(message));
    } else {
      fail_here(std::move(message));
    }
    return false;
  }

  void push_base(std::string value) {
    BaseFrame& f = frames_.emplace_back();
    f.depth = depth_;
    f.raw = std::move(value);
  }

  void start_root(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int n, const xmlChar** attrs) {
    std::string_view ns = sv(uri);
    if (sv(local) != "Ontology" || ns != kOwlNs) {
      fail_here(fmt::format("root element must be Ontology in the OWL namespace, found '{}'{}", qname(prefix, local),
                            ns.empty() ? std::string(" without a namespace") : fmt::format(" in namespace {}", ns)));
      return;
    }
    phase_ = Phase::InRoot;
    std::optional<std::string> ontology_iri, version_iri;
    for (int i = 0; i < n && !failed(); ++i) {
      Attr a = attribute(attrs, i);
      std::string value;
      if (a.ns == kXmlNs && a.local == "base") {
        if (attribute_value(a.value, value) && base_ok(value, nullptr)) push_base(std::move(value));
      } else if (a.ns.empty() && (a.local == "ontologyIRI" || a.local == "versionIRI")) {
        if (!attribute_value(a.value, value)) return;
        (a.local == "ontologyIRI" ? ontology_iri : version_iri) = std::move(value);
      }
    }
    if (failed()) return;
    root_frames_ = frames_.size();  // known IRIs hold under the root's own base
    if (ontology_iri) {
      resolve(*ontology_iri);
      o_.set_ontology_iri(o_.intern_iri(*ontology_iri));
    }
    if (version_iri) {
      resolve(*version_iri);
      o_.set_version_iri(o_.intern_iri(*version_iri));
    }
  }

  void start_element(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int n, const xmlChar** attrs) {
    if (std::size_t limit = std::min(options_.max_depth, kMaxXmlDepth); depth_ > limit) {
      fail_here(fmt::format("nesting depth exceeds maximum of {}", limit));
      return;
    }
    if (stack_.empty()) elems_used_ = 0;
    auto idx = static_cast<std::uint32_t>(elems_used_);
    if (elems_used_ == elems_.size()) elems_.emplace_back();
    ++elems_used_;
    Elem& e = elems_[idx];
    reset(e);
    e.line = parser_line();
    e.local = sv(local);
    std::string_view ns = sv(uri);
    if (!ns.empty() && ns != kOwlNs) {
      fail(e, fmt::format("element '{}' is not in the OWL namespace", qname(prefix, local)));
      return;
    }
    e.kind = element_kind(local);
    if (e.kind == X::Unknown) {
      fail(e, fmt::format("unknown OWL/XML element '{}'", e.local));
      return;
    }
    if (!read_attributes(e, n, attrs)) return;
    if (!stack_.empty()) elems_[stack_.back()].children.push_back(idx);
    stack_.push_back(idx);
  }

  bool read_attributes(Elem& e, int n, const xmlChar** attrs) {
    for (int i = 0; i < n; ++i) {
      Attr a = attribute(attrs, i);
      std::string* field = nullptr;
      if (a.ns == kXmlNs) {
        if (a.local == "lang") {
          field = &e.lang;
          e.has_lang = true;
        } else if (a.local == "base") {
          std::string value;
          if (!attribute_value(a.value, value) || !base_ok(value, &e)) return false;
          push_base(std::move(value));
        }
      } else if (!a.ns.empty()) {
        continue;  // foreign attributes
      } else if (a.local == "IRI") {
        field = &e.iri;
        e.has_iri = true;
      } else if (a.local == "abbreviatedIRI") {
        field = &e.iri;
        e.has_iri = true;
        e.iri_abbreviated = true;
      } else if (a.local == "nodeID") {
        field = &e.node_id;
        e.has_node_id = true;
      } else if (a.local == "datatypeIRI") {
        field = &e.datatype;
        e.has_datatype = true;
      } else if (a.local == "cardinality") {
        field = &e.cardinality;
        e.has_cardinality = true;
      } else if (a.local == "facet") {
        field = &e.facet;
        e.has_facet = true;
      } else if (a.local == "name") {
        field = &e.name;
        e.has_name = true;
      }
      if (field && !attribute_value(a.value, *field)) return false;
    }
    if (e.has_iri && names_entity(e.kind)) known_iri(e);
    // Relative IRIs resolve against the xml:base in effect at this element.
    if (e.has_iri && !e.iri_abbreviated) resolve(e.iri);
    if (e.has_datatype) resolve(e.datatype);
    if (e.has_facet) resolve(e.facet);
    if (e.kind == X::IRI || e.kind == X::Import) {
      const std::string* base = current_base();
      e.base = base ? *base : std::string();
    }
    return true;
  }

  static bool names_entity(X kind) {
    switch (kind) {
      case X::Class:
      case X::Datatype:
      case X::ObjectProperty:
      case X::DataProperty:
      case X::AnnotationProperty:
      case X::NamedIndividual:
      case X::Variable:
        return true;
      default:
        return false;
    }
  }

  // Terminologies name each entity many times with the same attribute text:
  // the IRI it gave last time is taken again, with no interning. Only IRIs
  // read under the document's own base, and prefixed names while the
  // prefixes stay as they are, are kept. The table is far larger than the
  // caches: its entry is fetched here and read once the top-level element
  // is whole (known_iris), so the waits overlap the parsing. A first
  // sighting is interned where the model is built, so IRIs keep their order.
  void known_iri(Elem& e) {
    std::uint8_t table = e.iri_abbreviated ? 2 : frames_.size() == root_frames_ ? 1 : 0;
    if (table == 0 || !KnownIris::keeps(e.iri)) return;
    e.iri_table = table;
    e.iri_key.assign(e.iri);
    e.iri_hash = KnownIris::hash(e.iri_key);
    (table == 2 ? abbreviated_ids_ : iri_ids_).prefetch(e.iri_hash);
  }

  void known_iris() {
    for (std::size_t i = 0; i < elems_used_; ++i) {
      Elem& e = elems_[i];
      if (e.iri_table == 0) continue;
      e.iri_id = (e.iri_table == 2 ? abbreviated_ids_ : iri_ids_).find(e.iri_key, e.iri_hash);
    }
  }

  void finish_document() {
    if (error_) return;
    // A start tag with an error that no event followed: the input ended or
    // broke there, and the XML error says so.
    if (pending_ && !xml_error_ && ctxt_->wellFormed) settle();
    pending_.reset();
    if (error_) return;
    if (xml_error_) {
      fail(xml_error_->message, xml_error_->line, xml_error_->column);
    } else if (!ctxt_->wellFormed) {
      fail_here("malformed XML");
    } else if (phase_ == Phase::BeforeRoot) {
      fail_here("no root element");
    } else if (phase_ == Phase::InRoot) {
      fail_here("unexpected end of document inside Ontology");
    }
  }

  // Clears an element for reuse, keeping the strings' capacity.
  static void reset(Elem& e) {
    e.kind = X::Unknown;
    e.local = {};
    e.line = e.column = 0;
    if (e.has_iri) e.iri.clear();
    if (e.has_node_id) e.node_id.clear();
    if (e.has_datatype) e.datatype.clear();
    if (e.has_lang) e.lang.clear();
    if (e.has_cardinality) e.cardinality.clear();
    if (e.has_facet) e.facet.clear();
    if (e.has_name) e.name.clear();
    if (!e.text.empty()) e.text.clear();
    if (!e.children.empty()) e.children.clear();
    if (!e.base.empty()) e.base.clear();
    e.iri_id = kNone;
    e.iri_table = 0;
    e.has_iri = e.iri_abbreviated = e.has_node_id = e.has_datatype = e.has_lang = false;
    e.has_cardinality = e.has_facet = e.has_name = false;
  }

  bool finish_elem(Elem& e) {
    if (e.has_iri && e.iri_abbreviated && e.iri_id == kNone) {
      std::string full;
      if (!expand(e, e.iri, full)) return false;
      e.iri = std::move(full);
      e.iri_abbreviated = false;
    }
    if (e.kind == X::IRI || e.kind == X::Import || e.kind == X::AbbreviatedIRI) {
      std::string_view t = trim(e.text);
      if (e.kind == X::AbbreviatedIRI) {
        if (!expand(e, t, e.iri)) return false;
      } else if (!has_scheme(t) && !e.base.empty()) {
        std::string v(t);
        xmlChar* built = xmlBuildURI(reinterpret_cast<const xmlChar*>(v.c_str()),
                                     reinterpret_cast<const xmlChar*>(e.base.c_str()));
        e.iri = built ? std::string(reinterpret_cast<const char*>(built)) : v;
        if (built) xmlFree(built);
      } else {
        e.iri = std::string(t);
      }
      e.has_iri = true;
    }
    return true;
  }

  static std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
  }

  // ---------- tree to model ----------
  const Elem& el(std::uint32_t i) const { return elems_[i]; }

  NodeId named(const Elem& e, NodeKind kind) {
    if (!e.has_iri) {
      fail(e, fmt::format("element '{}' needs an IRI or abbreviatedIRI attribute", e.local));
      return kNone;
    }
    IriId iri = e.iri_id;
    if (iri == kNone) {
      iri = o_.intern_iri(e.iri);
      if (e.iri_table != 0) {
        (e.iri_table == 2 ? abbreviated_ids_ : iri_ids_).insert(e.iri_key, e.iri_hash, iri);
      }
    }
    return name(kind, iri);
  }

  // The model keeps name nodes by kind and IRI id itself.
  NodeId name(NodeKind kind, IriId iri) { return o_.name(kind, iri); }

  NodeId entity_elem(const Elem& e) {
    switch (e.kind) {
      case X::Class: return named(e, NodeKind::Class);
      case X::Datatype: return named(e, NodeKind::Datatype);
      case X::ObjectProperty: return named(e, NodeKind::ObjectProperty);
      case X::DataProperty: return named(e, NodeKind::DataProperty);
      case X::AnnotationProperty: return named(e, NodeKind::AnnotationProperty);
      case X::NamedIndividual: return named(e, NodeKind::NamedIndividual);
      default:
        fail(e, fmt::format("expected an entity but found '{}'", e.local));
        return kNone;
    }
  }

  void want(const Elem& e, std::string_view what) {
    fail(e, fmt::format("expected {} but found '{}'", what, e.local));
  }

  NodeId anonymous(const Elem& e) {
    if (!e.has_node_id || e.node_id.empty()) {
      fail(e, "AnonymousIndividual needs a nodeID attribute");
      return kNone;
    }
    auto it = blank_cache_.find(e.node_id);
    if (it != blank_cache_.end()) return it->second;
    NodeId n = o_.anonymous_individual(scope_.node_id(document_, e.node_id));
    blank_cache_.emplace(e.node_id, n);
    return n;
  }

  NodeId individual(const Elem& e) {
    if (e.kind == X::NamedIndividual) return named(e, NodeKind::NamedIndividual);
    if (e.kind == X::AnonymousIndividual) return anonymous(e);
    want(e, "an individual");
    return kNone;
  }

  NodeId literal(const Elem& e) {
    if (e.kind != X::Literal) {
      want(e, "a literal");
      return kNone;
    }
    if (e.has_lang && !e.lang.empty()) return o_.literal(e.text, std::nullopt, e.lang);
    if (e.has_datatype) return o_.literal(e.text, e.datatype, std::nullopt);
    return o_.literal(e.text, std::nullopt, std::nullopt);
  }

  NodeId ope(const Elem& e) {
    if (e.kind == X::ObjectProperty) return named(e, NodeKind::ObjectProperty);
    if (e.kind == X::ObjectInverseOf) {
      if (e.children.size() != 1 || el(e.children[0]).kind != X::ObjectProperty) {
        fail(e, "ObjectInverseOf needs exactly one ObjectProperty");
        return kNone;
      }
      NodeId p = named(el(e.children[0]), NodeKind::ObjectProperty);
      if (failed()) return kNone;
      return o_.make(NodeKind::ObjectInverseOf, {p});
    }
    want(e, "an object property expression");
    return kNone;
  }

  NodeId data_property(const Elem& e) {
    if (e.kind == X::DataProperty) return named(e, NodeKind::DataProperty);
    want(e, "a data property");
    return kNone;
  }

  bool arity(const Elem& e, std::size_t min, std::size_t max) {
    if (e.children.size() < min || e.children.size() > max) {
      if (min == max) {
        fail(e, fmt::format("'{}' needs {} operands, found {}", e.local, min, e.children.size()));
      } else {
        fail(e, fmt::format("'{}' has {} operands, outside {}..{}", e.local, e.children.size(), min, max));
      }
      return false;
    }
    return true;
  }

  std::uint32_t cardinality(const Elem& e) {
    std::string_view t = trim(e.cardinality);
    std::uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (!e.has_cardinality || t.empty() || ec != std::errc() || ptr != t.data() + t.size()) {
      fail(e, fmt::format("'{}' needs a non-negative integer cardinality attribute", e.local));
      return kNone;
    }
    if (v > kMaxCardinality) {
      fail(e, fmt::format("cardinality exceeds maximum of {}", kMaxCardinality));
      return kNone;
    }
    return static_cast<std::uint32_t>(v);
  }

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

  NodeId class_expression(const Elem& e) {
    auto ce = [&](const Elem& c) { return class_expression(c); };
    switch (e.kind) {
      case X::Class: return named(e, NodeKind::Class);
      case X::ObjectIntersectionOf: return list(e, NodeKind::ObjectIntersectionOf, 0, 2, ce);
      case X::ObjectUnionOf: return list(e, NodeKind::ObjectUnionOf, 0, 2, ce);
      case X::ObjectComplementOf:
        if (!arity(e, 1, 1)) return kNone;
        return list(e, NodeKind::ObjectComplementOf, 0, 1, ce);
      case X::ObjectOneOf:
        return list(e, NodeKind::ObjectOneOf, 0, 1, [&](const Elem& c) { return individual(c); });
      case X::ObjectSomeValuesFrom:
      case X::ObjectAllValuesFrom: {
        if (!arity(e, 2, 2)) return kNone;
        NodeId p = ope(el(e.children[0]));
        if (failed()) return kNone;
        NodeId x = class_expression(el(e.children[1]));
        if (failed()) return kNone;
        return o_.make(e.kind == X::ObjectSomeValuesFrom ? NodeKind::ObjectSomeValuesFrom : NodeKind::ObjectAllValuesFrom,
                       {p, x});
      }
      case X::ObjectHasValue: {
        if (!arity(e, 2, 2)) return kNone;
        NodeId p = ope(el(e.children[0]));
        if (failed()) return kNone;
        NodeId a = individual(el(e.children[1]));
        if (failed()) return kNone;
        return o_.make(NodeKind::ObjectHasValue, {p, a});
      }
      case X::ObjectHasSelf: {
        if (!arity(e, 1, 1)) return kNone;
        NodeId p = ope(el(e.children[0]));
        if (failed()) return kNone;
        return o_.make(NodeKind::ObjectHasSelf, {p});
      }
      case X::ObjectMinCardinality:
      case X::ObjectMaxCardinality:
      case X::ObjectExactCardinality: {
        std::uint32_t n = cardinality(e);
        if (failed() || !arity(e, 1, 2)) return kNone;
        NodeKind kind = e.kind == X::ObjectMinCardinality   ? NodeKind::ObjectMinCardinality
                        : e.kind == X::ObjectMaxCardinality ? NodeKind::ObjectMaxCardinality
                                                            : NodeKind::ObjectExactCardinality;
        NodeId p = ope(el(e.children[0]));
        if (failed()) return kNone;
        if (e.children.size() == 1) return o_.make(kind, {p}, n);
        NodeId x = class_expression(el(e.children[1]));
        if (failed()) return kNone;
        return o_.make(kind, {p, x}, n);
      }
      case X::DataSomeValuesFrom:
      case X::DataAllValuesFrom: {
        if (e.children.size() < 2) {
          fail(e, fmt::format("'{}' needs data properties and a data range", e.local));
          return kNone;
        }
        std::vector<NodeId> ops;
        for (std::size_t i = 0; i + 1 < e.children.size(); ++i) {
          ops.push_back(data_property(el(e.children[i])));
          if (failed()) return kNone;
        }
        ops.push_back(data_range(el(e.children.back())));
        if (failed()) return kNone;
        return o_.make(e.kind == X::DataSomeValuesFrom ? NodeKind::DataSomeValuesFrom : NodeKind::DataAllValuesFrom,
                       ops);
      }
      case X::DataHasValue: {
        if (!arity(e, 2, 2)) return kNone;
        NodeId p = data_property(el(e.children[0]));
        if (failed()) return kNone;
        NodeId v = literal(el(e.children[1]));
        if (failed()) return kNone;
        return o_.make(NodeKind::DataHasValue, {p, v});
      }
      case X::DataMinCardinality:
      case X::DataMaxCardinality:
      case X::DataExactCardinality: {
        std::uint32_t n = cardinality(e);
        if (failed() || !arity(e, 1, 2)) return kNone;
        NodeKind kind = e.kind == X::DataMinCardinality   ? NodeKind::DataMinCardinality
                        : e.kind == X::DataMaxCardinality ? NodeKind::DataMaxCardinality
                                                          : NodeKind::DataExactCardinality;
        NodeId p = data_property(el(e.children[0]));
        if (failed()) return kNone;
        if (e.children.size() == 1) return o_.make(kind, {p}, n);
        NodeId r = data_range(el(e.children[1]));
        if (failed()) return kNone;
        return o_.make(kind, {p, r}, n);
      }
      default:
        want(e, "a class expression");
        return kNone;
    }
  }

  NodeId data_range(const Elem& e) {
    auto dr = [&](const Elem& c) { return data_range(c); };
    switch (e.kind) {
      case X::Datatype: return named(e, NodeKind::Datatype);
      case X::DataIntersectionOf: return list(e, NodeKind::DataIntersectionOf, 0, 2, dr);
      case X::DataUnionOf: return list(e, NodeKind::DataUnionOf, 0, 2, dr);
      case X::DataComplementOf:
        if (!arity(e, 1, 1)) return kNone;
        return list(e, NodeKind::DataComplementOf, 0, 1, dr);
      case X::DataOneOf:
        return list(e, NodeKind::DataOneOf, 0, 1, [&](const Elem& c) { return literal(c); });
      case X::DatatypeRestriction: {
        if (e.children.size() < 2) {
          fail(e, "DatatypeRestriction needs a datatype and at least one facet restriction");
          return kNone;
        }
        std::vector<NodeId> ops;
        const Elem& d = el(e.children[0]);
        if (d.kind != X::Datatype) {
          want(d, "a datatype");
          return kNone;
        }
        ops.push_back(named(d, NodeKind::Datatype));
        for (std::size_t i = 1; i < e.children.size() && !failed(); ++i) {
          const Elem& f = el(e.children[i]);
          if (f.kind != X::FacetRestriction || !f.has_facet || f.children.size() != 1) {
            fail(f, "expected FacetRestriction with a facet attribute and one literal");
            return kNone;
          }
          NodeId v = literal(el(f.children[0]));
          if (failed()) return kNone;
          ops.push_back(o_.make(NodeKind::FacetRestriction, {v}, o_.intern_iri(f.facet)));
        }
        if (failed()) return kNone;
        return o_.make(NodeKind::DatatypeRestriction, ops);
      }
      default:
        want(e, "a data range");
        return kNone;
    }
  }

  NodeId iri_elem(const Elem& e) {
    if (e.kind == X::IRI || e.kind == X::AbbreviatedIRI) return name(NodeKind::Iri, o_.intern_iri(e.iri));
    want(e, "an IRI");
    return kNone;
  }

  NodeId annotation_value(const Elem& e) {
    if (e.kind == X::Literal) return literal(e);
    if (e.kind == X::AnonymousIndividual) return anonymous(e);
    return iri_elem(e);
  }

  NodeId annotation_subject(const Elem& e) {
    if (e.kind == X::AnonymousIndividual) return anonymous(e);
    return iri_elem(e);
  }

  // Leading Annotation children; returns the index of the first other child.
  std::size_t annotations(const Elem& e, std::vector<NodeId>& out) {
    std::size_t i = 0;
    for (; i < e.children.size() && !failed(); ++i) {
      const Elem& c = el(e.children[i]);
      if (c.kind != X::Annotation) break;
      NodeId a = annotation(c);
      if (failed()) break;
      out.push_back(a);
    }
    return i;
  }

  NodeId annotation(const Elem& e) {
    std::vector<NodeId> nested;
    std::size_t i = annotations(e, nested);
    if (failed()) return kNone;
    if (e.children.size() - i != 2) {
      fail(e, "Annotation needs an annotation property and a value");
      return kNone;
    }
    const Elem& p = el(e.children[i]);
    if (p.kind != X::AnnotationProperty) {
      want(p, "an annotation property");
      return kNone;
    }
    NodeId ap = named(p, NodeKind::AnnotationProperty);
    if (failed()) return kNone;
    NodeId v = annotation_value(el(e.children[i + 1]));
    if (failed()) return kNone;
    return o_.annotation(ap, v, nested);
  }

  NodeId iarg(const Elem& e) {
    if (e.kind == X::Variable) return named(e, NodeKind::Variable);
    return individual(e);
  }
  NodeId darg(const Elem& e) {
    if (e.kind == X::Variable) return named(e, NodeKind::Variable);
    return literal(e);
  }

  NodeId atom(const Elem& e) {
    std::vector<NodeId> ops;
    NodeKind kind{};
    auto need = [&](std::size_t n) { return arity(e, n, n); };
    switch (e.kind) {
      case X::ClassAtom:
        if (!need(2)) return kNone;
        kind = NodeKind::ClassAtom;
        ops.push_back(class_expression(el(e.children[0])));
        if (!failed()) ops.push_back(iarg(el(e.children[1])));
        break;
      case X::DataRangeAtom:
        if (!need(2)) return kNone;
        kind = NodeKind::DataRangeAtom;
        ops.push_back(data_range(el(e.children[0])));
        if (!failed()) ops.push_back(darg(el(e.children[1])));
        break;
      case X::ObjectPropertyAtom:
        if (!need(3)) return kNone;
        kind = NodeKind::ObjectPropertyAtom;
        ops.push_back(ope(el(e.children[0])));
        if (!failed()) ops.push_back(iarg(el(e.children[1])));
        if (!failed()) ops.push_back(iarg(el(e.children[2])));
        break;
      case X::DataPropertyAtom:
        if (!need(3)) return kNone;
        kind = NodeKind::DataPropertyAtom;
        ops.push_back(data_property(el(e.children[0])));
        if (!failed()) ops.push_back(iarg(el(e.children[1])));
        if (!failed()) ops.push_back(darg(el(e.children[2])));
        break;
      case X::SameIndividualAtom:
      case X::DifferentIndividualsAtom:
        if (!need(2)) return kNone;
        kind = e.kind == X::SameIndividualAtom ? NodeKind::SameIndividualAtom : NodeKind::DifferentIndividualsAtom;
        ops.push_back(iarg(el(e.children[0])));
        if (!failed()) ops.push_back(iarg(el(e.children[1])));
        break;
      case X::BuiltInAtom: {
        if (!e.has_iri) {
          fail(e, "BuiltInAtom needs an IRI attribute");
          return kNone;
        }
        IriId iri = o_.intern_iri(e.iri);
        return list(e, NodeKind::BuiltInAtom, 0, 0, [&](const Elem& c) { return darg(c); }, iri);
      }
      default:
        want(e, "a rule atom");
        return kNone;
    }
    if (failed()) return kNone;
    return o_.make(kind, ops);
  }

  void axiom(const Elem& e) {
    using CK = ComponentKind;
    std::vector<NodeId> anns;
    std::size_t i = annotations(e, anns);
    if (failed()) return;
    std::vector<NodeId> ops;
    std::size_t n = e.children.size() - i;
    auto child = [&](std::size_t k) -> const Elem& { return el(e.children[i + k]); };
    auto need = [&](std::size_t k) {
      if (n != k) fail(e, fmt::format("'{}' needs {} operands, found {}", e.local, k, n));
      return n == k;
    };
    auto at_least = [&](std::size_t k) {
      if (n < k) fail(e, fmt::format("'{}' needs at least {} operands, found {}", e.local, k, n));
      return n >= k;
    };
    auto all = [&](auto&& f) {
      for (std::size_t k = 0; k < n && !failed(); ++k) ops.push_back(f(child(k)));
    };
    auto ce = [&](const Elem& c) { return class_expression(c); };
    auto opx = [&](const Elem& c) { return ope(c); };
    auto dp = [&](const Elem& c) { return data_property(c); };
    auto ind = [&](const Elem& c) { return individual(c); };
    CK kind{};
    switch (e.kind) {
      case X::Declaration:
        if (!need(1)) return;
        kind = CK::Declaration;
        ops.push_back(entity_elem(child(0)));
        break;
      case X::SubClassOf:
        if (!need(2)) return;
        kind = CK::SubClassOf;
        all(ce);
        break;
      case X::EquivalentClasses:
      case X::DisjointClasses:
        if (!at_least(2)) return;
        kind = e.kind == X::EquivalentClasses ? CK::EquivalentClasses : CK::DisjointClasses;
        all(ce);
        break;
      case X::DisjointUnion:
        if (!at_least(3)) return;
        kind = CK::DisjointUnion;
        if (child(0).kind != X::Class) {
          want(child(0), "a class");
          return;
        }
        all(ce);
        break;
      case X::SubObjectPropertyOf:
        if (!need(2)) return;
        kind = CK::SubObjectPropertyOf;
        if (child(0).kind == X::ObjectPropertyChain) {
          if (const Elem& chain = child(0); chain.children.size() < 2 && options_.dropped != nullptr) {
            options_.dropped->push_back({fmt::format("SubObjectPropertyOf with an ObjectPropertyChain of {} members",
                                                     chain.children.size()),
                                         chain.line});
            return;
          }
          ops.push_back(list(child(0), NodeKind::ObjectPropertyChain, 0, 2, opx));
        } else {
          ops.push_back(ope(child(0)));
        }
        if (!failed()) ops.push_back(ope(child(1)));
        break;
      case X::EquivalentObjectProperties:
      case X::DisjointObjectProperties:
        if (!at_least(2)) return;
        kind = e.kind == X::EquivalentObjectProperties ? CK::EquivalentObjectProperties : CK::DisjointObjectProperties;
        all(opx);
        break;
      case X::InverseObjectProperties:
        if (!need(2)) return;
        kind = CK::InverseObjectProperties;
        all(opx);
        break;
      case X::ObjectPropertyDomain:
      case X::ObjectPropertyRange:
        if (!need(2)) return;
        kind = e.kind == X::ObjectPropertyDomain ? CK::ObjectPropertyDomain : CK::ObjectPropertyRange;
        ops.push_back(ope(child(0)));
        if (!failed()) ops.push_back(class_expression(child(1)));
        break;
      case X::FunctionalObjectProperty:
      case X::InverseFunctionalObjectProperty:
      case X::ReflexiveObjectProperty:
      case X::IrreflexiveObjectProperty:
      case X::SymmetricObjectProperty:
      case X::AsymmetricObjectProperty:
      case X::TransitiveObjectProperty:
        if (!need(1)) return;
        kind = static_cast<CK>(static_cast<int>(CK::FunctionalObjectProperty) +
                               (static_cast<int>(e.kind) - static_cast<int>(X::FunctionalObjectProperty)));
        ops.push_back(ope(child(0)));
        break;
      case X::SubDataPropertyOf:
        if (!need(2)) return;
        kind = CK::SubDataPropertyOf;
        all(dp);
        break;
      case X::EquivalentDataProperties:
      case X::DisjointDataProperties:
        if (!at_least(2)) return;
        kind = e.kind == X::EquivalentDataProperties ? CK::EquivalentDataProperties : CK::DisjointDataProperties;
        all(dp);
        break;
      case X::DataPropertyDomain:
        if (!need(2)) return;
        kind = CK::DataPropertyDomain;
        ops.push_back(data_property(child(0)));
        if (!failed()) ops.push_back(class_expression(child(1)));
        break;
      case X::DataPropertyRange:
        if (!need(2)) return;
        kind = CK::DataPropertyRange;
        ops.push_back(data_property(child(0)));
        if (!failed()) ops.push_back(data_range(child(1)));
        break;
      case X::FunctionalDataProperty:
        if (!need(1)) return;
        kind = CK::FunctionalDataProperty;
        all(dp);
        break;
      case X::DatatypeDefinition:
        if (!need(2)) return;
        kind = CK::DatatypeDefinition;
        if (child(0).kind != X::Datatype) {
          want(child(0), "a datatype");
          return;
        }
        ops.push_back(named(child(0), NodeKind::Datatype));
        if (!failed()) ops.push_back(data_range(child(1)));
        break;
      case X::HasKey: {
        if (!at_least(1)) return;
        kind = CK::HasKey;
        ops.push_back(class_expression(child(0)));
        std::vector<NodeId> dps;
        for (std::size_t k = 1; k < n && !failed(); ++k) {
          const Elem& c = child(k);
          if (c.kind == X::DataProperty) {
            dps.push_back(data_property(c));
          } else {
            ops.push_back(ope(c));
          }
        }
        ops.insert(ops.end(), dps.begin(), dps.end());
        break;
      }
      case X::SameIndividual:
      case X::DifferentIndividuals:
        if (!at_least(2)) return;
        kind = e.kind == X::SameIndividual ? CK::SameIndividual : CK::DifferentIndividuals;
        all(ind);
        break;
      case X::ClassAssertion:
        if (!need(2)) return;
        kind = CK::ClassAssertion;
        ops.push_back(class_expression(child(0)));
        if (!failed()) ops.push_back(individual(child(1)));
        break;
      case X::ObjectPropertyAssertion:
      case X::NegativeObjectPropertyAssertion:
        if (!need(3)) return;
        kind = e.kind == X::ObjectPropertyAssertion ? CK::ObjectPropertyAssertion : CK::NegativeObjectPropertyAssertion;
        ops.push_back(ope(child(0)));
        if (!failed()) ops.push_back(individual(child(1)));
        if (!failed()) ops.push_back(individual(child(2)));
        break;
      case X::DataPropertyAssertion:
      case X::NegativeDataPropertyAssertion:
        if (!need(3)) return;
        kind = e.kind == X::DataPropertyAssertion ? CK::DataPropertyAssertion : CK::NegativeDataPropertyAssertion;
        ops.push_back(data_property(child(0)));
        if (!failed()) ops.push_back(individual(child(1)));
        if (!failed()) ops.push_back(literal(child(2)));
        break;
      case X::AnnotationAssertion:
        if (!need(3)) return;
        kind = CK::AnnotationAssertion;
        if (child(0).kind != X::AnnotationProperty) {
          want(child(0), "an annotation property");
          return;
        }
        ops.push_back(named(child(0), NodeKind::AnnotationProperty));
        if (!failed()) ops.push_back(annotation_subject(child(1)));
        if (!failed()) ops.push_back(annotation_value(child(2)));
        break;
      case X::SubAnnotationPropertyOf:
        if (!need(2)) return;
        kind = CK::SubAnnotationPropertyOf;
        for (std::size_t k = 0; k < 2 && !failed(); ++k) {
          if (child(k).kind != X::AnnotationProperty) {
            want(child(k), "an annotation property");
            return;
          }
          ops.push_back(named(child(k), NodeKind::AnnotationProperty));
        }
        break;
      case X::AnnotationPropertyDomain:
      case X::AnnotationPropertyRange:
        if (!need(2)) return;
        kind = e.kind == X::AnnotationPropertyDomain ? CK::AnnotationPropertyDomain : CK::AnnotationPropertyRange;
        if (child(0).kind != X::AnnotationProperty) {
          want(child(0), "an annotation property");
          return;
        }
        ops.push_back(named(child(0), NodeKind::AnnotationProperty));
        if (!failed()) ops.push_back(iri_elem(child(1)));
        break;
      case X::DLSafeRule: {
        if (!need(2)) return;
        kind = CK::DLSafeRule;
        if (child(0).kind != X::Body || child(1).kind != X::Head) {
          fail(e, "DLSafeRule needs a Body and a Head");
          return;
        }
        auto at = [&](const Elem& c) { return atom(c); };
        ops.push_back(list(child(0), NodeKind::RuleBody, 0, 0, at));
        if (!failed()) ops.push_back(list(child(1), NodeKind::RuleHead, 0, 0, at));
        break;
      }
      default:
        want(e, "an axiom");
        return;
    }
    if (failed()) return;
    o_.add_component(kind, ops, anns);
  }

  void top_level(const Elem& e) {
    switch (e.kind) {
      case X::Prefix: {
        if (!e.has_name || !e.has_iri) {
          fail(e, "Prefix needs name and IRI attributes");
          return;
        }
        // Refused here, where it is written, rather than at every name it forms.
        if (std::string problem = iri_start_problem(e.iri, true); !problem.empty()) {
          fail(e, fmt::format("invalid IRI \"{}\" for prefix '{}:': {}", e.iri, e.name, problem));
          return;
        }
        prefixes_[e.name] = e.iri;
        abbreviated_ids_.clear();
        o_.add_prefix(e.name, e.iri);
        return;
      }
      case X::Import:
        o_.add_component(ComponentKind::Import, {o_.name(NodeKind::Iri, e.iri)});
        return;
      case X::Annotation: {
        std::vector<NodeId> nested;
        std::size_t i = annotations(e, nested);
        if (failed()) return;
        if (e.children.size() - i != 2 || el(e.children[i]).kind != X::AnnotationProperty) {
          fail(e, "Annotation needs an annotation property and a value");
          return;
        }
        NodeId ap = named(el(e.children[i]), NodeKind::AnnotationProperty);
        if (failed()) return;
        NodeId v = annotation_value(el(e.children[i + 1]));
        if (failed()) return;
        o_.add_component(ComponentKind::OntologyAnnotation, {ap, v}, nested);
        return;
      }
      default:
        axiom(e);
    }
  }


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

}  // namespace

std::expected<Ontology, ReadError> read_owlxml(std::string_view bytes, BlankNodeScope& scope,
                                               const ReadOptions& options) {
  Reader reader(bytes, scope, options);
  return reader.run();
}

}  // namespace kavrendil::owl
