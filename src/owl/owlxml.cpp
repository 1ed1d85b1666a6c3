// OWL/XML reader on libxml2's streaming reader. Each child of the root is
// collected into a small element tree and then turned into model nodes, so
// memory stays bounded by the largest single axiom.
//
// Network access is off and neither external entities nor DTDs are loaded.
#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/uri.h>
#include <libxml/xmlreader.h>

#include <charconv>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "owl/read.hpp"
#include "owl/vocabulary.hpp"

namespace kavrendil::owl {
namespace {

constexpr std::string_view kOwlNs = "http://www.w3.org/2002/07/owl#";
constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
constexpr std::uint32_t kMaxCardinality = 0xFFFFFFFEu;
constexpr int kMaxEntityDepth = 16;
constexpr std::size_t kMaxEntityBytes = 16u << 20;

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

struct Elem {
  X kind = X::Unknown;
  std::string_view local;  // owned by the reader's name dictionary
  std::size_t line = 0;
  std::size_t column = 0;
  std::string base;  // xml:base in effect
  std::string iri;   // IRI / abbreviatedIRI attribute, or IRI text for IRI elements
  bool has_iri = false;
  bool iri_abbreviated = false;
  std::string node_id;
  bool has_node_id = false;
  std::string datatype;
  bool has_datatype = false;
  std::string lang;
  bool has_lang = false;
  std::string cardinality;
  bool has_cardinality = false;
  std::string facet;
  bool has_facet = false;
  std::string name;  // Prefix name
  bool has_name = false;
  std::string text;
  std::vector<std::uint32_t> children;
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
    // No XML_PARSE_NOENT and no XML_PARSE_DTDLOAD: external entities and
    // DTDs are never fetched; XML_PARSE_NONET forbids network access outright.
    int opts = XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    reader_ = xmlReaderForMemory(bytes_.data(), static_cast<int>(bytes_.size()), nullptr, nullptr, opts);
    if (!reader_) return std::unexpected(ReadError{"cannot create XML reader", 0, 0});
    fragment_base_ = nullptr;  // base pointers belong to one reader's dictionary
    xmlTextReaderSetStructuredErrorHandler(reader_, &Reader::on_error, this);
    o_.begin_bulk();
    read_document();
    o_.end_bulk();
    xmlFreeTextReader(reader_);
    reader_ = nullptr;
    if (error_) return std::unexpected(std::move(*error_));
    return std::move(o_);
  }

 private:
  static void on_error(void* self, xmlErrorPtr err) {
    auto* r = static_cast<Reader*>(self);
    if (!err || r->xml_error_) return;
    if (err->level < XML_ERR_ERROR) return;
    std::string msg = err->message ? err->message : "XML error";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    r->xml_error_ = ReadError{fmt::format("malformed XML: {}", msg), static_cast<std::size_t>(std::max(err->line, 0)),
                              static_cast<std::size_t>(std::max(err->int2, 0))};
  }

  bool failed() const { return error_.has_value(); }

  void fail(std::string message, std::size_t line, std::size_t column) {
    if (!error_) error_ = ReadError{std::move(message), line, column};
  }
  void fail(const Elem& e, std::string message) { fail(std::move(message), e.line, e.column); }
  // The parser reads ahead of the reader, so positions come from the current
  // node (line only; libxml2 keeps no column per node).
  std::size_t node_line() {
    xmlNodePtr node = xmlTextReaderCurrentNode(reader_);
    long line = node ? xmlGetLineNo(node) : -1;
    if (line <= 0) line = xmlTextReaderGetParserLineNumber(reader_);
    return static_cast<std::size_t>(std::max(line, 0L));
  }
  void fail_here(std::string message) { fail(std::move(message), node_line(), 0); }

  // One step of the reader; false at the end or on error.
  bool next() {
    int r = xmlTextReaderRead(reader_);
    if (r == 1) return true;
    if (r < 0 || xml_error_) {
      if (xml_error_) {
        fail(xml_error_->message, xml_error_->line, xml_error_->column);
      } else {
        fail_here("malformed XML");
      }
    }
    return false;
  }

  std::string resolve(std::string_view value) {
    if (has_scheme(value)) return std::string(value);
    const xmlChar* base = xmlTextReaderConstBaseUri(reader_);
    if (!base || !*base) return std::string(value);
    // "#name" with a plain name, the common relative form: the base as the
    // resolver writes it, then the name. The resolver's answer for "#a"
    // gives that prefix once per base (the reader's dictionary keeps one
    // pointer per base text).
    if (plain_fragment(value)) {
      if (base != fragment_base_) {
        fragment_base_ = base;
        fragment_prefix_ = build_uri("#a", base);
        fragment_prefix_ok_ = fragment_prefix_.size() >= 2 && fragment_prefix_.ends_with("#a");
        if (fragment_prefix_ok_) fragment_prefix_.pop_back();
      }
      if (fragment_prefix_ok_) {
        std::string out = fragment_prefix_;
        out.append(value.substr(1));
        return out;
      }
    }
    return build_uri(std::string(value), base);
  }

  // xmlBuildURI's resolution of `value` against `base`; `value` itself when
  // it gives none.
  static std::string build_uri(const std::string& value, const xmlChar* base) {
    xmlChar* built = xmlBuildURI(reinterpret_cast<const xmlChar*>(value.c_str()), base);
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

  bool in_owl_ns() {
    std::string_view ns = sv(xmlTextReaderConstNamespaceUri(reader_));
    return ns.empty() || ns == kOwlNs;
  }

  // Reads the current start element (and its subtree) into elems_, returning its index.
  std::uint32_t collect() {
    struct Frame {
      std::uint32_t index;
    };
    std::vector<Frame> stack;
    std::uint32_t root = kNone;
    for (bool first = true;; first = false) {
      if (!first && !next()) {
        if (!failed()) fail_here("unexpected end of document");
        return kNone;
      }
      int type = xmlTextReaderNodeType(reader_);
      if (type == XML_READER_TYPE_ELEMENT) {
        if (static_cast<std::size_t>(xmlTextReaderDepth(reader_)) > options_.max_depth) {
          fail_here(fmt::format("nesting depth exceeds maximum of {}", options_.max_depth));
          return kNone;
        }
        auto idx = static_cast<std::uint32_t>(elems_used_);
        if (elems_used_ == elems_.size()) elems_.emplace_back();
        ++elems_used_;
        reset(elems_[idx]);
        if (!read_start(elems_[idx])) return kNone;
        if (!stack.empty()) elems_[stack.back().index].children.push_back(idx);
        if (root == kNone) root = idx;
        if (xmlTextReaderIsEmptyElement(reader_)) {
          if (!finish_elem(elems_[idx])) return kNone;
          if (stack.empty()) return root;
        } else {
          stack.push_back({idx});
        }
      } else if (type == XML_READER_TYPE_END_ELEMENT) {
        if (stack.empty()) {
          fail_here("unbalanced end tag");
          return kNone;
        }
        if (!finish_elem(elems_[stack.back().index])) return kNone;
        stack.pop_back();
        if (stack.empty()) return root;
      } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
                 type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || type == XML_READER_TYPE_WHITESPACE) {
        if (!stack.empty()) elems_[stack.back().index].text += sv(xmlTextReaderConstValue(reader_));
      } else if (type == XML_READER_TYPE_ENTITY_REFERENCE) {
        std::string expanded;
        if (!expand_entity(sv(xmlTextReaderConstName(reader_)), expanded, 0)) return kNone;
        if (!stack.empty()) elems_[stack.back().index].text += expanded;
      }
    }
  }

  // Internal general entities met in text are expanded here, under a depth
  // and size budget; external entities are never loaded.
  bool expand_entity(std::string_view name, std::string& out, int depth) {
    if (depth > kMaxEntityDepth) {
      fail_here(fmt::format("entity nesting depth exceeds maximum of {}", kMaxEntityDepth));
      return false;
    }
    std::string key(name);
    // The document is taken from the current node: asking the reader for it
    // would make the reader keep (and leak) it.
    xmlNodePtr node = xmlTextReaderCurrentNode(reader_);
    xmlEntityPtr ent =
        node && node->doc ? xmlGetDocEntity(node->doc, reinterpret_cast<const xmlChar*>(key.c_str())) : nullptr;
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
      if ((expanded_bytes_ += 1) > kMaxEntityBytes || out.size() > kMaxEntityBytes) {
        fail_here(fmt::format("entity expansion exceeds limit of {} bytes", kMaxEntityBytes));
        return false;
      }
    }
    return true;
  }

  // Clears an element for reuse, keeping the strings' capacity.
  static void reset(Elem& e) {
    e.kind = X::Unknown;
    e.local = {};
    e.line = e.column = 0;
    e.base.clear();
    e.iri.clear();
    e.node_id.clear();
    e.datatype.clear();
    e.lang.clear();
    e.cardinality.clear();
    e.facet.clear();
    e.name.clear();
    e.text.clear();
    e.children.clear();
    e.has_iri = e.iri_abbreviated = e.has_node_id = e.has_datatype = e.has_lang = false;
    e.has_cardinality = e.has_facet = e.has_name = false;
  }

  bool read_start(Elem& e) {
    e.line = node_line();
    e.column = 0;
    e.local = sv(xmlTextReaderConstLocalName(reader_));
    if (!in_owl_ns()) {
      fail(e, fmt::format("element '{}' is not in the OWL namespace", sv(xmlTextReaderConstName(reader_))));
      return false;
    }
    const auto& t = element_table();
    auto it = t.find(e.local);
    e.kind = it == t.end() ? X::Unknown : it->second;
    if (e.kind == X::Unknown) {
      fail(e, fmt::format("unknown OWL/XML element '{}'", e.local));
      return false;
    }
    while (xmlTextReaderMoveToNextAttribute(reader_) == 1) {
      std::string_view local = sv(xmlTextReaderConstLocalName(reader_));
      std::string_view ns = sv(xmlTextReaderConstNamespaceUri(reader_));
      std::string_view value = sv(xmlTextReaderConstValue(reader_));
      if (ns == kXmlNs) {
        if (local == "lang") {
          e.lang.assign(value);
          e.has_lang = true;
        }
        continue;
      }
      if (!ns.empty()) continue;  // xmlns declarations and foreign attributes
      if (local == "IRI") {
        e.iri.assign(value);
        e.has_iri = true;
      } else if (local == "abbreviatedIRI") {
        e.iri.assign(value);
        e.has_iri = true;
        e.iri_abbreviated = true;
      } else if (local == "nodeID") {
        e.node_id.assign(value);
        e.has_node_id = true;
      } else if (local == "datatypeIRI") {
        e.datatype.assign(value);
        e.has_datatype = true;
      } else if (local == "cardinality") {
        e.cardinality.assign(value);
        e.has_cardinality = true;
      } else if (local == "facet") {
        e.facet.assign(value);
        e.has_facet = true;
      } else if (local == "name") {
        e.name.assign(value);
        e.has_name = true;
      }
    }
    xmlTextReaderMoveToElement(reader_);
    // Relative IRIs resolve against the xml:base in effect at this element.
    if (e.has_iri && !e.iri_abbreviated && !has_scheme(e.iri)) e.iri = resolve(e.iri);
    if (e.has_datatype && !has_scheme(e.datatype)) e.datatype = resolve(e.datatype);
    if (e.has_facet && !has_scheme(e.facet)) e.facet = resolve(e.facet);
    if (e.kind == X::IRI || e.kind == X::Import) {
      const xmlChar* base = xmlTextReaderConstBaseUri(reader_);
      e.base = std::string(sv(base));
    }
    return true;
  }

  bool finish_elem(Elem& e) {
    if (e.has_iri && e.iri_abbreviated) {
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
    return name(kind, o_.intern_iri(e.iri));
  }

  // Name nodes by kind and IRI id, without a trip through the node index.
  NodeId name(NodeKind kind, IriId iri) {
    auto& cache = name_cache_[static_cast<std::size_t>(kind)];
    if (iri < cache.size() && cache[iri] != kNone) return cache[iri];
    NodeId n = o_.name(kind, iri);
    if (iri >= cache.size()) cache.resize(std::max<std::size_t>(iri + 1, cache.size() * 2), kNone);
    cache[iri] = n;
    return n;
  }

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
        prefixes_[e.name] = e.iri;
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

  void read_document() {
    // Find the root element.
    for (;;) {
      if (!next()) {
        if (!failed()) fail_here("no root element");
        return;
      }
      int type = xmlTextReaderNodeType(reader_);
      if (type == XML_READER_TYPE_ENTITY_REFERENCE) {
        fail_here("entity references are not expanded");
        return;
      }
      if (type == XML_READER_TYPE_ELEMENT) break;
    }
    std::string_view local = sv(xmlTextReaderConstLocalName(reader_));
    std::string_view ns = sv(xmlTextReaderConstNamespaceUri(reader_));
    if (local != "Ontology" || ns != kOwlNs) {
      fail_here(fmt::format("root element must be Ontology in the OWL namespace, found '{}'{}",
                            sv(xmlTextReaderConstName(reader_)),
                            ns.empty() ? std::string(" without a namespace") : fmt::format(" in namespace {}", ns)));
      return;
    }
    std::optional<std::string> ontology_iri, version_iri;
    while (xmlTextReaderMoveToNextAttribute(reader_) == 1) {
      std::string_view a = sv(xmlTextReaderConstLocalName(reader_));
      std::string_view ans = sv(xmlTextReaderConstNamespaceUri(reader_));
      if (!ans.empty()) continue;
      if (a == "ontologyIRI") ontology_iri = std::string(sv(xmlTextReaderConstValue(reader_)));
      if (a == "versionIRI") version_iri = std::string(sv(xmlTextReaderConstValue(reader_)));
    }
    xmlTextReaderMoveToElement(reader_);
    if (ontology_iri) o_.set_ontology_iri(o_.intern_iri(resolve(*ontology_iri)));
    if (version_iri) o_.set_version_iri(o_.intern_iri(resolve(*version_iri)));
    bool empty_root = xmlTextReaderIsEmptyElement(reader_);
    int root_depth = xmlTextReaderDepth(reader_);
    if (!empty_root) {
      for (;;) {
        if (!next()) {
          if (!failed()) fail_here("unexpected end of document inside Ontology");
          return;
        }
        int type = xmlTextReaderNodeType(reader_);
        if (type == XML_READER_TYPE_END_ELEMENT && xmlTextReaderDepth(reader_) == root_depth) break;
        if (type == XML_READER_TYPE_ENTITY_REFERENCE) {
          fail_here("entity references are not expanded");
          return;
        }
        if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA) {
          fail_here("unexpected text inside Ontology");
          return;
        }
        if (type != XML_READER_TYPE_ELEMENT) continue;
        elems_used_ = 0;
        std::uint32_t root = collect();
        if (failed()) return;
        top_level(el(root));
        if (failed()) return;
      }
    }
    // Drain the rest so that trailing garbage is reported.
    while (next()) {
      int type = xmlTextReaderNodeType(reader_);
      if (type == XML_READER_TYPE_ELEMENT) {
        fail_here("content after the Ontology element");
        return;
      }
    }
  }

  std::string_view bytes_;
  BlankNodeScope& scope_;
  ReadOptions options_;
  std::uint32_t document_ = 0;
  xmlTextReaderPtr reader_ = nullptr;
  // The base of the last plain "#name" resolved and its resolved prefix.
  const xmlChar* fragment_base_ = nullptr;
  std::string fragment_prefix_;
  bool fragment_prefix_ok_ = false;
  Ontology o_;
  std::optional<ReadError> error_;
  std::optional<ReadError> xml_error_;
  std::map<std::string, std::string, std::less<>> prefixes_;
  absl::flat_hash_map<std::string, NodeId> blank_cache_;
  std::vector<Elem> elems_;  // reused from axiom to axiom; the first elems_used_ are live
  std::size_t elems_used_ = 0;
  std::vector<NodeId> name_cache_[kNodeKindCount];
  std::size_t expanded_bytes_ = 0;
};

}  // namespace

std::expected<Ontology, ReadError> read_owlxml(std::string_view bytes, BlankNodeScope& scope,
                                               const ReadOptions& options) {
  Reader reader(bytes, scope, options);
  return reader.run();
}

}  // namespace kavrendil::owl
