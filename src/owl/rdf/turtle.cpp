// Turtle documents to a TripleGraph through serd: a streaming reader whose cost
// is linear in its input on every input, valid or not, and which releases all
// it holds when a document fails.
#include "owl/rdf/turtle.hpp"
#include "core/cancel.hpp"

#include <serd/serd.h>

#include <fmt/format.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace kavrendil::owl::rdf {

namespace {

constexpr std::string_view kWhat = "invalid Turtle";

struct EnvDeleter {
  void operator()(SerdEnv* env) const { serd_env_free(env); }
};
struct ReaderDeleter {
  void operator()(SerdReader* reader) const { serd_reader_free(reader); }
};
// A node serd allocated (expanded IRIs); freed on every path.
struct OwnedNode {
  SerdNode node = SERD_NODE_NULL;
  OwnedNode() = default;
  explicit OwnedNode(SerdNode n) : node(n) {}
  OwnedNode(const OwnedNode&) = delete;
  OwnedNode& operator=(const OwnedNode&) = delete;
  ~OwnedNode() { serd_node_free(&node); }
};

struct Source {
  std::string_view bytes;
  std::size_t at = 0;
  // Line of the last byte handed to serd, which reads one byte at a time.
  std::uint32_t line = 1;
};

struct TurtleIngest {
  TripleGraph* graph = nullptr;
  SerdEnv* env = nullptr;  // the base IRI; prefixes are ours
  Source* source = nullptr;
  std::size_t statements = 0;  // read so far, for the cancel look
  std::optional<ReadError> error;
  // Prefix name -> namespace IRI, resolved when declared. serd's own table
  // is searched front to back on every declaration and every prefixed
  // name, which makes a document with many prefixes quadratic.
  std::unordered_map<std::string, std::string> prefixes;
  std::string scratch;
};

std::string_view text_of(const SerdNode* node) {
  return node == nullptr || node->buf == nullptr ? std::string_view{}
                                                 : std::string_view(reinterpret_cast<const char*>(node->buf),
                                                                    node->n_bytes);
}

void fail(TurtleIngest& in, std::string text) {
  if (in.error) return;
  in.error = ReadError{fmt::format("{}: {}", kWhat, text), in.source->line, 0};
}

// A full IRI for a URI or CURIE node: absolute IRIs are taken as written,
// relative ones resolve against the current base, prefixed names expand.
TermId iri_term(TurtleIngest& in, const SerdNode* node) {
  if (node->type == SERD_URI && serd_uri_string_has_scheme(node->buf)) {
    return in.graph->terms().iri(text_of(node));
  }
  if (node->type == SERD_CURIE) {
    std::string_view curie = text_of(node);
    std::size_t colon = curie.find(':');
    in.scratch.assign(curie.substr(0, colon == std::string_view::npos ? 0 : colon));
    auto it = colon == std::string_view::npos ? in.prefixes.end() : in.prefixes.find(in.scratch);
    if (it == in.prefixes.end()) {
      fail(in, fmt::format("undefined prefix in {}", curie));
      return 0;
    }
    in.scratch.assign(it->second);
    in.scratch.append(curie.substr(colon + 1));
    return in.graph->terms().iri(in.scratch);
  }
  OwnedNode full(serd_env_expand_node(in.env, node));
  if (full.node.buf == nullptr) {
    fail(in, fmt::format("cannot resolve IRI <{}>", text_of(node)));
    return 0;
  }
  return in.graph->terms().iri(text_of(&full.node));
}

TermId to_term(TurtleIngest& in, const SerdNode* node, const SerdNode* datatype, const SerdNode* lang) {
  TermTable& terms = in.graph->terms();
  switch (node->type) {
    case SERD_URI:
    case SERD_CURIE:
      return iri_term(in, node);
    case SERD_BLANK: {
      // serd names unlabelled nodes "b<n>" and renames a written "b<digit>..."
      // to "B...", so generated and written labels never meet; our own
      // prefixes keep them apart from every other reader's labels too.
      std::string_view label = text_of(node);
      bool generated = label.size() > 1 && label[0] == 'b' &&
                       label.find_first_not_of("0123456789", 1) == std::string_view::npos;
      std::string name(generated ? "g" : "u");
      name += generated ? label.substr(1) : label;
      return terms.blank(name);
    }
    case SERD_LITERAL: {
      std::string_view language = lang != nullptr ? text_of(lang) : std::string_view{};
      TermId dt = 0;
      if (language.empty() && datatype != nullptr && datatype->buf != nullptr) {
        dt = iri_term(in, datatype);
        if (dt == 0) return 0;
      }
      return terms.literal(text_of(node), language, dt);
    }
    default:
      fail(in, "unsupported term");
      return 0;
  }
}

SerdStatus on_base(void* handle, const SerdNode* uri) {
  auto& in = *static_cast<TurtleIngest*>(handle);
  if (serd_env_set_base_uri(in.env, uri) != SERD_SUCCESS) {
    fail(in, fmt::format("invalid base IRI <{}>", text_of(uri)));
    return SERD_ERR_BAD_ARG;
  }
  return SERD_SUCCESS;
}

SerdStatus on_prefix(void* handle, const SerdNode* name, const SerdNode* uri) {
  auto& in = *static_cast<TurtleIngest*>(handle);
  // Resolved against the base in force now, as a later base does not move it.
  std::string ns(text_of(uri));
  if (!serd_uri_string_has_scheme(uri->buf)) {
    OwnedNode full(serd_env_expand_node(in.env, uri));
    if (full.node.buf == nullptr) {
      fail(in, fmt::format("invalid namespace IRI <{}>", text_of(uri)));
      return SERD_ERR_BAD_ARG;
    }
    ns = text_of(&full.node);
  }
  in.prefixes.insert_or_assign(std::string(text_of(name)), std::move(ns));
  return SERD_SUCCESS;
}

SerdStatus on_statement(void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* subject,
                        const SerdNode* predicate, const SerdNode* object, const SerdNode* datatype,
                        const SerdNode* lang) {
  auto& in = *static_cast<TurtleIngest*>(handle);
  if (in.error) return SERD_ERR_BAD_ARG;
  if (core::cancelled_at(++in.statements)) {
    fail(in, core::kLoadCancelledText);
    return SERD_ERR_BAD_ARG;
  }
  TermId s = to_term(in, subject, nullptr, nullptr);
  TermId p = s != 0 ? to_term(in, predicate, nullptr, nullptr) : 0;
  TermId o = p != 0 ? to_term(in, object, datatype, lang) : 0;
  if (s == 0 || p == 0 || o == 0) {
    fail(in, "a statement could not be read");
    return SERD_ERR_BAD_ARG;
  }
  in.graph->add(s, p, o, in.source->line);
  return SERD_SUCCESS;
}

SerdStatus on_error(void* handle, const SerdError* error) {
  auto& in = *static_cast<TurtleIngest*>(handle);
  if (in.error) return SERD_SUCCESS;
  char buffer[512];
  va_list args;
  va_copy(args, *error->args);
  std::vsnprintf(buffer, sizeof buffer, error->fmt, args);
  va_end(args);
  std::string text(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = reinterpret_cast<const char*>(serd_strerror(error->status));
  in.error = ReadError{fmt::format("{}: {}", kWhat, text), error->line, error->col};
  return SERD_SUCCESS;
}

std::size_t read_source(void* buf, std::size_t, std::size_t nmemb, void* stream) {
  auto& src = *static_cast<Source*>(stream);
  std::size_t n = std::min(nmemb, src.bytes.size() - src.at);
  if (n == 0) return 0;
  std::memcpy(buf, src.bytes.data() + src.at, n);
  for (std::size_t i = 0; i < n; ++i) src.line += src.bytes[src.at + i] == '\n';
  src.at += n;
  return n;
}

int source_error(void*) { return 0; }

}  // namespace

std::optional<ReadError> prescan_turtle(std::string_view b, std::size_t max_depth) {
  const std::size_t n = b.size();
  std::size_t depth = 0, line = 1, line_start = 0;
  bool lower_label = false, upper_label = false;  // "_:b<digit>", "_:B<digit>" written
  for (std::size_t i = 0; i < n; ++i) {
    char c = b[i];
    switch (c) {
      case '_':
        if (i + 3 < n && b[i + 1] == ':' && (b[i + 2] == 'b' || b[i + 2] == 'B') && b[i + 3] >= '0' &&
            b[i + 3] <= '9') {
          (b[i + 2] == 'b' ? lower_label : upper_label) = true;
          if (lower_label && upper_label) {
            return ReadError{fmt::format("{}: blank node labels _:b<digit>... and _:B<digit>... in one document are "
                                         "not supported",
                                         kWhat),
                             line, i - line_start + 1};
          }
        }
        break;
      case '\n':
        ++line;
        line_start = i + 1;
        break;
      case '#':
        while (i + 1 < n && b[i + 1] != '\n') ++i;
        break;
      case '\\':
        ++i;  // an escaped character in a local name is never a bracket
        break;
      case '<': {
        // An IRI, unless this is a "<" in some malformed text: stop at the
        // first character an IRI cannot hold, so nothing is skipped wrongly.
        std::size_t j = i + 1;
        while (j < n && b[j] != '>' && b[j] != '\n' && b[j] != ' ' && b[j] != '"' && b[j] != '<') ++j;
        if (j < n && b[j] == '>') i = j;
        break;
      }
      case '"':
      case '\'': {
        bool triple = i + 2 < n && b[i + 1] == c && b[i + 2] == c;
        std::size_t j = i + (triple ? 3 : 1);
        while (j < n) {
          if (b[j] == '\\') {
            j += 2;
            continue;
          }
          if (b[j] == '\n') {
            if (!triple) break;  // a short string never spans lines; let the reader report it
            ++line;
            line_start = j + 1;
          }
          if (b[j] == c && (!triple || (j + 2 < n && b[j + 1] == c && b[j + 2] == c))) {
            j += triple ? 2 : 0;
            break;
          }
          ++j;
        }
        i = std::min(j, n);
        if (i < n && b[i] == '\n') --i;  // counted by the loop
        break;
      }
      case '[':
      case '(':
        if (++depth > max_depth) {
          return ReadError{fmt::format("{}: nesting too deep for the parser (more than {} levels)", kWhat, max_depth),
                           line, i - line_start + 1};
        }
        break;
      case ']':
      case ')':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

std::expected<void, ReadError> parse_turtle_into(TripleGraph& graph, std::string_view bytes,
                                                 std::string_view base_iri, std::size_t max_depth) {
  // serd reads nested blank nodes and collections recursively: refuse depth
  // beyond the limit before it starts.
  if (auto error = prescan_turtle(bytes, max_depth)) return std::unexpected(std::move(*error));
  std::string base(base_iri);
  SerdNode base_node = serd_node_from_string(SERD_URI, reinterpret_cast<const std::uint8_t*>(base.c_str()));
  std::unique_ptr<SerdEnv, EnvDeleter> env(serd_env_new(&base_node));
  if (!env) return std::unexpected(ReadError{"Turtle reader could not be initialised", 0, 0});
  Source source{bytes};
  TurtleIngest in;
  in.graph = &graph;
  in.env = env.get();
  in.source = &source;
  std::unique_ptr<SerdReader, ReaderDeleter> reader(
      serd_reader_new(SERD_TURTLE, &in, nullptr, on_base, on_prefix, on_statement, nullptr));
  if (!reader) return std::unexpected(ReadError{"Turtle reader could not be created", 0, 0});
  serd_reader_set_strict(reader.get(), true);
  serd_reader_set_error_sink(reader.get(), on_error, &in);
  // One byte at a time, so a statement's line is where it ends.
  SerdStatus st = serd_reader_read_source(reader.get(), read_source, source_error, &source,
                                          reinterpret_cast<const std::uint8_t*>("input"), 1);
  if (in.error) return std::unexpected(std::move(*in.error));
  if (st > SERD_FAILURE) {
    return std::unexpected(ReadError{fmt::format("{}: {}", kWhat, reinterpret_cast<const char*>(serd_strerror(st))),
                                     source.line, 0});
  }
  return {};
}

}  // namespace kavrendil::owl::rdf
