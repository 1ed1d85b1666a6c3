#include "parser/read.hpp"

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "core/parallel.hpp"
#include "owl/read.hpp"
#include "parser/io.hpp"
#include "parser/rdf_reader.hpp"

namespace kavrendil::parser {

namespace {
std::atomic<ReaderHook> g_reader_hook{nullptr};
// Documents from this size on have their byte checks made side by side.
constexpr std::size_t kParallelCheckBytes = std::size_t{1} << 20;
}

std::mutex& reader_lock() {
  static std::mutex lock;
  return lock;
}

void set_reader_hook(ReaderHook hook) { g_reader_hook.store(hook); }

LoadError panic_to_parse_error(std::exception_ptr crash) {
  try {
    if (crash) std::rethrow_exception(crash);
  } catch (const std::exception& e) {
    return LoadError::parse(fmt::format("parser internal error: {}", e.what()));
  } catch (const std::string& text) {
    return LoadError::parse(fmt::format("parser internal error: {}", text));
  } catch (const char* text) {
    return LoadError::parse(fmt::format("parser internal error: {}", text));
  } catch (...) {
  }
  return LoadError::parse("parser internal error (unknown panic)");
}

namespace {

std::expected<ParsedOntology, LoadError> run_reader(std::string_view bytes, InputFormat format,
                                                    std::string_view base_iri, const owl::Ontology* declarations,
                                                    const owl::ReadOptions& read_options) {
  owl::BlankNodeScope scope;
  switch (format) {
    case InputFormat::Functional: {
      auto r = owl::read_functional(bytes, scope, read_options);
      if (!r) return std::unexpected(LoadError::parse(r.error().display()));
      return ParsedOntology{std::move(*r), {}, {}, {}};
    }
    case InputFormat::OwlXml: {
      std::vector<owl::DroppedAxiom> dropped;
      owl::ReadOptions options = read_options;
      options.dropped = &dropped;
      auto r = owl::read_owlxml(bytes, scope, options);
      if (!r) return std::unexpected(LoadError::parse(r.error().display()));
      ParsedOntology parsed{std::move(*r), {}, {}, {}};
      // Axioms the reader left out are content lost like unmapped RDF: the
      // load decides on them with the rest.
      for (auto& d : dropped) {
        parsed.unmapped_logic.records.push_back({std::move(d.what), "", "", static_cast<std::uint32_t>(d.line)});
      }
      parsed.unmapped_logic.count = parsed.unmapped_logic.records.size();
      return parsed;
    }
    case InputFormat::RdfXml:
    case InputFormat::Turtle:
      return read_rdf_document(bytes, format, base_iri, scope, declarations);
  }
  return std::unexpected(LoadError::parse("unknown input format"));
}

std::expected<ParsedOntology, LoadError> read_with_options(std::string_view bytes, InputFormat format,
                                                           std::string_view base_iri,
                                                           const owl::Ontology* declarations,
                                                           const owl::ReadOptions& read_options) {
  std::lock_guard<std::mutex> guard(reader_lock());
  try {
    if (auto hook = g_reader_hook.load()) hook(format);
    return run_reader(bytes, format, base_iri, declarations, read_options);
  } catch (...) {
    // Caught under the lock; the guard then releases it normally.
    return std::unexpected(panic_to_parse_error(std::current_exception()));
  }
}

std::expected<ParsedOntology, LoadError> read_parse_bytes(std::string_view bytes, InputFormat format,
                                                          const LoadOptions& options, std::string_view base_iri,
                                                          const owl::Ontology* declarations) {
  if (bytes.size() > options.max_file_bytes) {
    return std::unexpected(LoadError::parse(
        fmt::format("input size {} exceeds limit of {} bytes", bytes.size(), options.max_file_bytes)));
  }
  // Functional syntax and Turtle are UTF-8 by definition; bytes that are not
  // would reach IRIs and literals undecodable. (XML documents declare their
  // own encoding and are checked by the XML parser.) The pre-scan's verdict
  // comes first, then this one. The checks read the bytes alone, so a large
  // document has them made side by side, and a large functional-syntax
  // document has them made beside the reader, which is stopped and its
  // result dropped when they refuse the bytes.
  const bool utf8 = format == InputFormat::Functional || format == InputFormat::Turtle;
  const bool large = utf8 && bytes.size() >= kParallelCheckBytes && core::can_run_side_by_side();
  const bool beside_reader = large && format == InputFormat::Functional;
  std::expected<std::uint64_t, LoadError> prescanned;
  std::optional<std::string> bad;
  std::atomic<bool> refused{false};
  // Declared before the work on its declarations, so it goes after it.
  std::optional<std::expected<ParsedOntology, LoadError>> read;
  // A large functional-syntax document has its declarations worked on
  // beside the reader once it has passed them.
  std::unique_ptr<DeclarationsAhead> ahead;
  std::vector<std::function<void()>> steps = {
      [&] {
        prescanned = count_prescan_tokens(bytes, format, options);
        if (!prescanned) refused = true;
        else if (ahead) ahead->expect_components(*prescanned);
      },
      [&] {
        if (utf8) bad = utf8_decode_error(bytes);
        if (bad) refused = true;
      },
  };
  owl::ReadOptions read_options;
  if (beside_reader) {
    ahead = std::make_unique<DeclarationsAhead>();
    read_options.after_declarations = [&](const owl::Ontology& so_far) { ahead->start(so_far, options); };
    read_options.before_discard = [&] { ahead->stop(); };
    read_options.stop = &refused;
  }
  auto reader = [&] { read = read_with_options(bytes, format, base_iri, declarations, read_options); };
  if (beside_reader) steps.insert(steps.begin(), reader);
  core::run_side_by_side(steps, large);
  if (!prescanned) return std::unexpected(prescanned.error());
  if (bad) return std::unexpected(LoadError::parse(*bad));
  if (!read) reader();
  std::expected<ParsedOntology, LoadError> parsed = std::move(*read);
  if (!parsed) return parsed;
  parsed->ahead = std::move(ahead);
  if (parsed->component_count() > options.max_axioms) {
    return std::unexpected(LoadError::parse(fmt::format("parsed ontology contains {} components, exceeding axiom limit of {}",
                                                        parsed->component_count(), options.max_axioms)));
  }
  return parsed;
}

}  // namespace

std::expected<ParsedOntology, LoadError> parse_with_reader(std::string_view bytes, InputFormat format,
                                                           std::string_view base_iri,
                                                           const owl::Ontology* declarations) {
  return read_with_options(bytes, format, base_iri, declarations, owl::ReadOptions{});
}

std::expected<ParsedOntology, LoadError> read_and_parse_file(const OpenFile& file, InputFormat format,
                                                             const LoadOptions& options, std::string_view base_iri,
                                                             const owl::Ontology* declarations) {
  auto bytes = read_bounded(file, options.max_file_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  return read_parse_bytes(*bytes, format, options, base_iri, declarations);
}

std::expected<ParsedOntology, LoadError> parse_document_text(std::string_view text, InputFormat format,
                                                             const LoadOptions& options, std::string_view base_iri,
                                                             const owl::Ontology* declarations) {
  std::uint64_t take = options.max_file_bytes == UINT64_MAX ? options.max_file_bytes : options.max_file_bytes + 1;
  // A view: the caller's text is read in place, never copied.
  return read_parse_bytes(text.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(take, text.size()))), format,
                          options, base_iri, declarations);
}

std::string file_iri(std::string_view absolute_path) {
  std::string out = "file://";
  for (char ch : absolute_path) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
                std::string_view("/-._~!$&'()*+,;=:@").find(ch) != std::string_view::npos;
    if (keep) out += ch;
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

}  // namespace kavrendil::parser
