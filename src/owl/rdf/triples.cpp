#include "owl/rdf/triples.hpp"

#include "core/cancel.hpp"
#include "owl/model.hpp"
#include "owl/rdf/turtle.hpp"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <raptor2.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrendil::owl::rdf {

namespace {

constexpr std::string_view kPlaceholderBase = "urn:kavrendil:document";
constexpr std::size_t kFeedBytes = 1u << 20;

struct Ingest {
  TripleGraph* graph = nullptr;
  raptor_parser* parser = nullptr;
  std::optional<ReadError> error;
  std::uint64_t next_blank = 0;
  // Term of generated blank node "g<n>" at index n: they are numbered densely,
  // so no hashing is needed for them.
  std::vector<TermId> generated;
  // Statements about one subject come in runs; the last subject is kept.
  std::string last_subject;
  raptor_term_type last_subject_type = RAPTOR_TERM_TYPE_UNKNOWN;
  TermId last_subject_id = 0;
  RdfSyntax syntax = RdfSyntax::RdfXml;
};

// raptor keeps its handlers on the world, which we create once and never free
// (freeing it tears libxml2 down under every other user in the process); the
// mutex makes one parse at a time own the handlers' target.
std::mutex g_mutex;
raptor_world* g_world = nullptr;
Ingest* g_current = nullptr;

std::uint32_t current_line() {
  if (g_current == nullptr || g_current->parser == nullptr) return 0;
  raptor_locator* loc = raptor_parser_get_locator(g_current->parser);
  return loc != nullptr && loc->line > 0 ? static_cast<std::uint32_t>(loc->line) : 0;
}

void record_error(std::string text, std::size_t line, std::size_t column) {
  if (g_current == nullptr || g_current->error) return;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const char* what = g_current->syntax == RdfSyntax::RdfXml ? "invalid RDF/XML" : "invalid Turtle";
  // The Turtle grammar's stack runs out on deep nesting, which it calls
  // running out of memory.
  if (text == "memory exhausted") text = "nesting too deep for the parser";
  g_current->error = ReadError{fmt::format("{}: {}", what, text), line, column};
  if (g_current->parser != nullptr) raptor_parser_parse_abort(g_current->parser);
}

void on_log(void*, raptor_log_message* message) {
  if (message == nullptr || message->level < RAPTOR_LOG_LEVEL_ERROR) return;  // warnings are not ours to print
  std::size_t line = 0;
  std::size_t column = 0;
  if (message->locator != nullptr && message->locator->line > 0) {
    line = static_cast<std::size_t>(message->locator->line);
    if (message->locator->column > 0) column = static_cast<std::size_t>(message->locator->column);
  } else {
    line = current_line();
  }
  record_error(message->text != nullptr ? message->text : "parse failed", line, column);
}

// libxml2 reports a few problems through its process-wide handlers instead
// of the parser's own; keep them quiet and record them.
void on_xml_generic(void*, const char*, ...) {}
void on_xml_structured(void*, const xmlError* error) {
  if (error == nullptr || error->level < XML_ERR_ERROR) return;
  record_error(error->message != nullptr ? error->message : "XML error",
               error->line > 0 ? static_cast<std::size_t>(error->line) : current_line(),
               error->int2 > 0 ? static_cast<std::size_t>(error->int2) : 0);
}

// Labels written in the document get "u", generated ones "g": the two can
// never meet, whatever the document calls its nodes.
unsigned char* on_blank_id(void*, unsigned char* user_label) {
  std::string label;
  if (user_label != nullptr) {
    label = "u";
    label += reinterpret_cast<const char*>(user_label);
    raptor_free_memory(user_label);
  } else {
    label.push_back('g');
    label += std::to_string(g_current != nullptr ? ++g_current->next_blank : 0);
  }
  auto* out = static_cast<unsigned char*>(raptor_alloc_memory(label.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, label.c_str(), label.size() + 1);
  return out;
}

int deny_uri(void*, raptor_uri*) { return 1; }

raptor_world* world() {
  if (g_world != nullptr) return g_world;
  raptor_world* w = raptor_new_world();
  if (w == nullptr) return nullptr;
  raptor_world_set_log_handler(w, nullptr, on_log);
  raptor_world_set_generate_bnodeid_handler(w, nullptr, on_blank_id);
  raptor_world_set_flag(w, RAPTOR_WORLD_FLAG_WWW_SKIP_INIT_FINISH, 1);
  raptor_world_set_flag(w, RAPTOR_WORLD_FLAG_URI_INTERNING, 0);
  if (raptor_world_open(w) != 0) {
    raptor_free_world(w);
    return nullptr;
  }
  g_world = w;
  return g_world;
}

TermId to_term(Ingest& in, const raptor_term* term) {
  TermTable& terms = in.graph->terms();
  switch (term->type) {
    case RAPTOR_TERM_TYPE_URI: {
      std::size_t len = 0;
      const unsigned char* s = raptor_uri_as_counted_string(term->value.uri, &len);
      return terms.iri(std::string_view(reinterpret_cast<const char*>(s), len));
    }
    case RAPTOR_TERM_TYPE_BLANK: {
      std::string_view label(reinterpret_cast<const char*>(term->value.blank.string), term->value.blank.string_len);
      std::uint64_t n = 0;
      if (label.size() > 1 && label.size() < 12 && label[0] == 'g') {
        for (char c : label.substr(1)) {
          if (c < '0' || c > '9') {
            n = 0;
            break;
          }
          n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
      }
      if (n == 0 || n > in.next_blank) return terms.blank(label);
      if (in.generated.size() <= n) in.generated.resize(std::max<std::size_t>(n + 1, in.generated.size() * 2), 0);
      TermId& slot = in.generated[n];
      if (slot == 0) slot = terms.blank(label);
      return slot;
    }
    case RAPTOR_TERM_TYPE_LITERAL: {
      const auto& lit = term->value.literal;
      std::string_view lex(reinterpret_cast<const char*>(lit.string), lit.string ? lit.string_len : 0);
      std::string_view lang;
      if (lit.language != nullptr && lit.language_len > 0) {
        lang = std::string_view(reinterpret_cast<const char*>(lit.language), lit.language_len);
      }
      TermId datatype = 0;
      if (lang.empty() && lit.datatype != nullptr) {
        std::size_t len = 0;
        const unsigned char* s = raptor_uri_as_counted_string(lit.datatype, &len);
        datatype = terms.iri(std::string_view(reinterpret_cast<const char*>(s), len));
      }
      return terms.literal(lex, lang, datatype);
    }
    default:
      return 0;
  }
}

void on_statement(void* user, raptor_statement* st) {
  auto& in = *static_cast<Ingest*>(user);
  if (in.error || st == nullptr || st->subject == nullptr || st->predicate == nullptr || st->object == nullptr) return;
  TermId s = 0;
  const raptor_term* subject = st->subject;
  std::string_view subject_text;
  if (subject->type == RAPTOR_TERM_TYPE_URI) {
    std::size_t len = 0;
    const unsigned char* text = raptor_uri_as_counted_string(subject->value.uri, &len);
    subject_text = std::string_view(reinterpret_cast<const char*>(text), len);
  } else if (subject->type == RAPTOR_TERM_TYPE_BLANK) {
    subject_text = std::string_view(reinterpret_cast<const char*>(subject->value.blank.string),
                                    subject->value.blank.string_len);
  }
  if (subject->type == in.last_subject_type && in.last_subject_id != 0 && subject_text == in.last_subject) {
    s = in.last_subject_id;
  } else {
    s = to_term(in, subject);
    in.last_subject.assign(subject_text);
    in.last_subject_type = subject->type;
    in.last_subject_id = s;
  }
  TermId p = to_term(in, st->predicate);
  TermId o = to_term(in, st->object);
  if (s == 0 || p == 0 || o == 0) return;
  in.graph->add(s, p, o, current_line());
}

// Keeps libxml2's process-wide error handlers pointed at ours for the span of
// one parse and puts the caller's back afterwards.
class XmlHandlersGuard {
 public:
  XmlHandlersGuard()
      : generic_(xmlGenericError),
        generic_ctx_(xmlGenericErrorContext),
        structured_(xmlStructuredError),
        structured_ctx_(xmlStructuredErrorContext) {
    xmlSetGenericErrorFunc(nullptr, on_xml_generic);
    xmlSetStructuredErrorFunc(nullptr, reinterpret_cast<xmlStructuredErrorFunc>(on_xml_structured));
  }
  ~XmlHandlersGuard() {
    xmlSetGenericErrorFunc(generic_ctx_, generic_);
    xmlSetStructuredErrorFunc(structured_ctx_, structured_);
  }
  XmlHandlersGuard(const XmlHandlersGuard&) = delete;
  XmlHandlersGuard& operator=(const XmlHandlersGuard&) = delete;

 private:
  xmlGenericErrorFunc generic_;
  void* generic_ctx_;
  xmlStructuredErrorFunc structured_;
  void* structured_ctx_;
};

struct ParserDeleter {
  void operator()(raptor_parser* p) const { raptor_free_parser(p); }
};
struct UriDeleter {
  void operator()(raptor_uri* u) const { raptor_free_uri(u); }
};

// libxml2 checks each attribute of an element against the ones before it,
// and raptor searches the namespaces in scope for every name: both grow
// quadratically, so documents far beyond any real one are refused up front.
constexpr std::size_t kMaxAttributes = 10000;
constexpr std::size_t kMaxNamespacesInScope = 1000;

// An attribute value as the parser reads it: the predefined and numeric
// character references decoded, literal line breaks and tabs made spaces;
// none when it refers to an entity of the document's own (the parser expands
// those).
std::optional<std::string> attribute_text(std::string_view raw) {
  std::string out;
  // The next ';' at or after i, found once per stretch (a run of '&' with no
  // ';' after it would otherwise be searched to its end once per '&').
  std::size_t next_semi = raw.find(';');
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '&' && next_semi != std::string_view::npos && next_semi < i) next_semi = raw.find(';', i);
    std::size_t semi = c == '&' ? next_semi : std::string_view::npos;
    if (semi == std::string_view::npos) {
      out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
      continue;
    }
    std::string_view name = raw.substr(i + 1, semi - i - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    std::optional<std::uint32_t> code;
    for (auto [n, ch] : kNamed)
      if (name == n) code = static_cast<unsigned char>(ch);
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      std::uint32_t v = 0;
      bool ok = name.size() > (hex ? 2u : 1u) && name.size() < 10;
      for (char d : name.substr(hex ? 2 : 1)) {
        int digit = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                    : hex && std::isxdigit(static_cast<unsigned char>(d)) ? (std::tolower(d) - 'a' + 10)
                                                                          : -1;
        ok = ok && digit >= 0;
        v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(std::max(digit, 0));
      }
      if (ok) code = v;
    }
    if (!code) return std::nullopt;
    // Only ASCII matters to the checks; other characters stand as one byte
    // above it.
    out.push_back(*code < 0x80 ? static_cast<char>(*code) : '\x80');
    i = semi;
  }
  return out;
}

// A base or namespace no name could be made from is refused where it is
// written: otherwise every name from it would be refused, or resolved into
// something the document never meant.
std::optional<std::string> base_or_namespace_problem(std::string_view name, std::string_view raw) {
  const bool base = name == "xml:base";
  if (!base && name != "xmlns" && !name.starts_with("xmlns:")) return std::nullopt;
  std::optional<std::string> text = attribute_text(raw);
  if (!text) return std::nullopt;
  const std::string& value = *text;
  if (!base && value.empty()) return std::nullopt;  // xmlns="" undeclares the default namespace
  // Relative namespace names are deprecated, not forbidden, in XML: one a
  // file declares and never uses must not stop it loading.
  std::string problem = iri_start_problem(value, false);
  if (problem.empty()) return std::nullopt;
  if (base) return fmt::format("invalid RDF/XML: invalid xml:base \"{}\": {}", value, problem);
  return fmt::format("invalid RDF/XML: invalid namespace IRI \"{}\" for {}: {}", value, name, problem);
}

// One linear pass over the markup: the element depth, attribute and
// namespace counts, entity values with markup in them, and bases and
// namespaces no IRI can start with. Malformed markup is left for the parser
// to report.
std::optional<ReadError> check_xml_nesting(std::string_view b, std::size_t max_depth) {
  const std::size_t n = b.size();
  std::size_t i = 0, line = 1, line_start = 0, depth = 0;
  std::vector<std::uint32_t> declared;  // namespace declarations per open element
  std::size_t in_scope = 0;
  auto step = [&]() {
    if (b[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
    ++i;
  };
  auto skip_past = [&](std::string_view end) {
    while (i < n && b.compare(i, end.size(), end) != 0) step();
    for (std::size_t k = 0; k < end.size() && i < n; ++k) step();
  };
  while (i < n) {
    if (b[i] != '<') {
      // Text up to the next tag: only its line ends count.
      std::size_t lt = b.find('<', i);
      if (lt == std::string_view::npos) lt = n;
      const std::string_view text = b.substr(0, lt);
      for (std::size_t nl = text.find('\n', i); nl != std::string_view::npos; nl = text.find('\n', nl + 1)) {
        ++line;
        line_start = nl + 1;
      }
      i = lt;
      continue;
    }
    const std::size_t at_line = line, at_column = i - line_start + 1;
    if (b.compare(i, 4, "<!--") == 0) {
      skip_past("-->");
    } else if (b.compare(i, 9, "<![CDATA[") == 0) {
      skip_past("]]>");
    } else if (b.compare(i, 2, "<?") == 0) {
      skip_past("?>");
    } else if (b.compare(i, 2, "<!") == 0) {
      // A declaration, with an internal subset in brackets for DOCTYPE.
      int brackets = 0;
      char quote = 0;
      std::size_t value_start = 0;
      bool in_entity = false;
      step();
      step();
      while (i < n) {
        char c = b[i];
        if (quote != 0) {
          if (c == quote) {
            if (in_entity && b.substr(value_start, i - value_start).find('<') != std::string_view::npos) {
              return ReadError{"invalid RDF/XML: entity declarations holding markup are not accepted", line,
                               i - line_start + 1};
            }
            quote = 0;
          }
        } else if (c == '"' || c == '\'') {
          quote = c;
          value_start = i + 1;
        } else if (b.compare(i, 4, "<!--") == 0) {
          skip_past("-->");
          continue;
        } else if (b.compare(i, 8, "<!ENTITY") == 0) {
          in_entity = true;
        } else if (c == '[') {
          ++brackets;
        } else if (c == ']') {
          --brackets;
        } else if (c == '>') {
          in_entity = false;
          if (brackets <= 0) break;
        }
        step();
      }
      if (i < n) step();
    } else if (b.compare(i, 2, "</") == 0) {
      if (depth > 0) --depth;
      if (!declared.empty()) {
        in_scope -= declared.back();
        declared.pop_back();
      }
      skip_past(">");
    } else {
      char quote = 0;
      std::size_t attributes = 0, namespaces = 0;
      std::size_t value_start = 0, value_line = 0, value_column = 0;
      std::string_view attribute;
      // The attribute's name is the last word before its value, found as the
      // scan passes it: looking back from each quote would cost the tag's
      // length per quote.
      constexpr std::size_t kNoWord = std::string_view::npos;
      std::size_t word_begin = kNoWord;
      std::string_view last_word;
      auto word_char = [](char c) {
        return c != '=' && c != '<' && !std::isspace(static_cast<unsigned char>(c));
      };
      step();
      while (i < n && (quote != 0 || b[i] != '>')) {
        if (quote != 0) {
          if (b[i] == quote) {
            quote = 0;
            if (auto problem = base_or_namespace_problem(attribute, b.substr(value_start, i - value_start))) {
              return ReadError{std::move(*problem), value_line, value_column};
            }
          }
        } else if (b[i] == '"' || b[i] == '\'') {
          quote = b[i];
          // Refused as soon as the count passes the limit, not at the tag's end.
          if (++attributes > kMaxAttributes) {
            return ReadError{
                fmt::format("invalid RDF/XML: an element with more than {} attributes", kMaxAttributes), at_line,
                at_column};
          }
          value_start = i + 1;
          value_line = line;
          value_column = i - line_start + 1;
          if (word_begin != kNoWord) last_word = b.substr(word_begin, i - word_begin);
          attribute = last_word;
          word_begin = kNoWord;
          last_word = {};
        } else if (word_char(b[i])) {
          if (word_begin == kNoWord) word_begin = i;
          if (b[i] == 'x' && b.compare(i, 5, "xmlns") == 0 &&
              (b[i - 1] == ' ' || b[i - 1] == '\t' || b[i - 1] == '\n' || b[i - 1] == '\r')) {
            if (in_scope + ++namespaces > kMaxNamespacesInScope) {
              return ReadError{fmt::format("invalid RDF/XML: more than {} namespace declarations in scope",
                                           kMaxNamespacesInScope),
                               at_line, at_column};
            }
          }
        } else if (word_begin != kNoWord) {
          last_word = b.substr(word_begin, i - word_begin);
          word_begin = kNoWord;
        }
        step();
      }
      if (i >= n) break;
      if (b[i - 1] != '/') {
        if (++depth > max_depth) {
          return ReadError{fmt::format("invalid RDF/XML: elements nested deeper than {} levels", max_depth), at_line,
                           at_column};
        }
        declared.push_back(static_cast<std::uint32_t>(namespaces));
        in_scope += namespaces;
      }
      step();
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<TripleGraph, ReadError> parse_triples(std::string_view bytes, std::string_view base_iri,
                                                    RdfSyntax syntax, std::size_t max_depth) {
  if (syntax == RdfSyntax::RdfXml) {
    if (auto error = check_xml_nesting(bytes, max_depth)) return std::unexpected(std::move(*error));
  }
  // A UTF-8 byte order mark is not content (raptor's Turtle scanner would
  // take it for a syntax error; libxml2 skips it itself).
  if (syntax == RdfSyntax::Turtle && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // raptor's Turtle scanner stops a literal at a NUL byte without a word;
  // no text document holds one, so refuse it before parsing.
  if (syntax == RdfSyntax::Turtle) {
    if (auto nul = bytes.find('\0'); nul != std::string_view::npos) {
      std::size_t line = 1;
      std::size_t line_start = 0;
      for (std::size_t i = 0; i < nul; ++i) {
        if (bytes[i] == '\n') {
          ++line;
          line_start = i + 1;
        }
      }
      return std::unexpected(ReadError{"invalid Turtle: NUL byte", line, nul - line_start + 1});
    }
  }
  TripleGraph graph;
  // About one triple per 40 bytes of Turtle and per 100 of RDF/XML.
  graph.reserve(bytes.size() / (syntax == RdfSyntax::Turtle ? 40 : 100));
  if (syntax == RdfSyntax::Turtle) {
    // Turtle is read by serd, linear on every input; raptor keeps RDF/XML.
    auto read = parse_turtle_into(graph, bytes, base_iri.empty() ? kPlaceholderBase : base_iri, max_depth);
    if (!read) return std::unexpected(std::move(read.error()));
    graph.build_index();
    graph.terms().release_index();
    return graph;
  }
  Ingest in;
  in.graph = &graph;
  in.syntax = syntax;

  std::lock_guard lock(g_mutex);
  XmlHandlersGuard xml_guard;
  raptor_world* w = world();
  if (w == nullptr) return std::unexpected(ReadError{"RDF parser could not be initialised", 0, 0});

  std::unique_ptr<raptor_parser, ParserDeleter> parser(
      raptor_new_parser(w, syntax == RdfSyntax::RdfXml ? "rdfxml" : "turtle"));
  if (!parser) return std::unexpected(ReadError{"RDF parser could not be created", 0, 0});
  raptor_parser* p = parser.get();
  raptor_parser_set_option(p, RAPTOR_OPTION_NO_NET, nullptr, 1);
  raptor_parser_set_option(p, RAPTOR_OPTION_NO_FILE, nullptr, 1);
  raptor_parser_set_option(p, RAPTOR_OPTION_LOAD_EXTERNAL_ENTITIES, nullptr, 0);
  raptor_parser_set_option(p, RAPTOR_OPTION_NORMALIZE_LANGUAGE, nullptr, 0);
  // A repeated rdf:ID names the same IRI again, as a repeated rdf:about does;
  // hand-written OWL files do it, and refusing them would lose the document.
  raptor_parser_set_option(p, RAPTOR_OPTION_CHECK_RDF_ID, nullptr, 0);
  raptor_parser_set_uri_filter(p, deny_uri, nullptr);
  raptor_parser_set_statement_handler(p, &in, on_statement);
  in.parser = p;

  std::string base(base_iri.empty() ? kPlaceholderBase : base_iri);
  std::unique_ptr<raptor_uri, UriDeleter> base_uri(
      raptor_new_uri_from_counted_string(w, reinterpret_cast<const unsigned char*>(base.data()), base.size()));
  if (!base_uri) return std::unexpected(ReadError{fmt::format("invalid base IRI {}", base), 0, 0});

  g_current = &in;
  struct ClearCurrent {
    ~ClearCurrent() { g_current = nullptr; }
  } clear_current;

  int rc = raptor_parser_parse_start(p, base_uri.get());
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0;
  while (rc == 0 && !in.error) {
    if (core::is_cancelled()) {
      in.error = ReadError{core::kLoadCancelledText, current_line(), 0};
      break;
    }
    std::size_t n = std::min(kFeedBytes, bytes.size() - at);
    bool last = at + n == bytes.size();
    rc = raptor_parser_parse_chunk(p, n == 0 ? nullptr : data + at, n, last ? 1 : 0);
    at += n;
    if (last) break;
  }
  if (in.error) return std::unexpected(std::move(*in.error));
  if (rc != 0) {
    const char* what = syntax == RdfSyntax::RdfXml ? "invalid RDF/XML" : "invalid Turtle";
    return std::unexpected(ReadError{fmt::format("{}: the parser stopped", what), current_line(), 0});
  }
  in.parser = nullptr;
  graph.build_index();
  graph.terms().release_index();
  return graph;
}

}  // namespace kavrendil::owl::rdf
