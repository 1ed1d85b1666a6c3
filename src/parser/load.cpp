#include "parser/load.hpp"

#include <sys/stat.h>

#include <functional>

#include <fmt/format.h>

#include "core/cancel.hpp"
#include "core/parallel.hpp"
#include "parser/imports.hpp"
#include "parser/internal/load_steps.hpp"
#include "parser/io.hpp"
#include "parser/map.hpp"
#include "parser/path.hpp"
#include "parser/rdf_preprocess.hpp"
#include "parser/read.hpp"
#include "parser/supplement.hpp"
#include "parser/settle.hpp"

namespace kavrendil::parser {

namespace {

std::string join_onto_base(std::string_view base, std::string_view path) {
  if (base.empty() || (!path.empty() && path.front() == '/')) return std::string(path);
  std::string out(base);
  if (out.empty() || out.back() != '/') out += '/';
  out += path;
  return out;
}

// An RDF/XML text at least this long has its supplements read beside the reader.
constexpr std::size_t kBesideBytes = std::size_t{1} << 20;

// Between the steps of a load: the readers and the mapping look on their
// own while they work.
bool cancelled() { return core::is_cancelled(); }
LoadError cancelled_error() { return LoadError::parse(core::kLoadCancelledText); }

LoadError file_size_error(std::uint64_t size, std::uint64_t limit) {
  return LoadError::parse(fmt::format("file size {} exceeds limit of {} bytes", size, limit));
}

}  // namespace

std::expected<core::CoreOntology, LoadError> load_ontology(std::string_view path) {
  return load_ontology_file(path, strict_options(), std::nullopt, true);
}

std::expected<core::CoreOntology, LoadError> load_ontology_lenient(std::string_view path) {
  return load_ontology_file(path, lenient_options(), std::nullopt, true);
}

std::expected<core::CoreOntology, LoadError> load_ontology_in(std::string_view base, std::string_view path) {
  return load_ontology_file(join_onto_base(base, path), strict_options(), std::string(base), true);
}

std::expected<core::CoreOntology, LoadError> load_ontology_in_lenient(std::string_view base, std::string_view path) {
  return load_ontology_file(join_onto_base(base, path), lenient_options(), std::string(base), false);
}

std::expected<core::CoreOntology, LoadError> load_ontology_file(std::string_view path, const LoadOptions& options,
                                                                const std::optional<std::string>& base_dir,
                                                                bool resolve_imports) {
  if (!resolve_imports) return load_closure_file(path, options, base_dir, nullptr);
  ImportClosure closure;
  ImportStep top{&closure};
  return load_closure_file(path, options, base_dir, &top);
}

std::expected<core::CoreOntology, LoadError> load_closure_file(std::string_view path, const LoadOptions& options,
                                                               const std::optional<std::string>& base_dir,
                                                               ImportStep* imports) {
  auto resolved = resolve_load_path(path, base_dir);
  if (!resolved) return std::unexpected(resolved.error());
  {
    struct stat st {};
    if (::stat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      return std::unexpected(LoadError::parse(fmt::format("not a file: {}", *resolved)));
    }
  }
  auto file = open_sandboxed_file(*resolved, base_dir);
  if (!file) return std::unexpected(file.error());
  auto length = open_file_length(*file);
  if (!length) return std::unexpected(length.error());
  if (*length > options.max_file_bytes) return std::unexpected(file_size_error(*length, options.max_file_bytes));

  // The head comes from the file already open, never from the path again.
  std::optional<InputFormat> format;
  ExtensionDecision by_extension = extension_decision(path);
  if (by_extension.verdict == ExtensionVerdict::Decided) {
    format = by_extension.format;
  } else {
    auto head = read_file_head(*file);
    if (!head) return std::unexpected(head.error());
    format = sniff_format(*head);
    // Text that is no UTF-8 says so, not that its format is unknown. A full
    // head may end inside a character: that part is not judged.
    if (!format) {
      std::string_view text = *head;
      if (text.size() >= kSampleBytes) {
        std::size_t cut = 0;
        while (cut < 3 && cut < text.size() && (static_cast<unsigned char>(text[text.size() - 1 - cut]) & 0xC0) == 0x80)
          ++cut;
        if (cut < text.size() && (static_cast<unsigned char>(text[text.size() - 1 - cut]) & 0xC0) == 0xC0) ++cut;
        text.remove_suffix(cut);
      }
      if (auto bad = utf8_decode_error(text)) return std::unexpected(LoadError::parse(*bad));
    }
  }
  if (!format) {
    return std::unexpected(LoadError::unsupported_format(fmt::format("could not detect OWL/RDF format for {}", path)));
  }
  if (auto r = rewind_file(*file); !r) return std::unexpected(r.error());

  if (*format == InputFormat::RdfXml) {
    auto bytes = read_bounded(*file, options.max_file_bytes);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->size() > options.max_file_bytes) {
      return std::unexpected(file_size_error(bytes->size(), options.max_file_bytes));
    }
    if (auto bad = utf8_decode_error(*bytes)) return std::unexpected(LoadError::parse(*bad));
    auto rewritten = preprocess_rdf_xml(*bytes, options.max_expanded_bytes, options.max_preprocess_bytes, nullptr,
                                        file_iri(*resolved));
    if (!rewritten) return std::unexpected(rewritten.error());
    if (cancelled()) return std::unexpected(cancelled_error());
    *bytes = std::string();
    const RdfOriginal original = [&]() -> std::expected<std::string, LoadError> {
      if (auto r = rewind_file(*file); !r) return std::unexpected(r.error());
      auto again = read_bounded(*file, options.max_file_bytes);
      if (again && again->size() > options.max_file_bytes) {
        return std::unexpected(file_size_error(again->size(), options.max_file_bytes));
      }
      return again;
    };
    auto mapped = load_rdf_xml_document(rewritten->text, options, path, base_dir,
                                        imports, file_iri(*resolved), &rewritten->lines,
                                        rewritten->guessed_declarations, &original);
    if (!mapped) return std::unexpected(mapped.error());
    if (cancelled()) return std::unexpected(cancelled_error());
    rewritten->text = std::string();
    return finalize_load(std::move(mapped->ontology), std::move(mapped->meta), options.strict, options.validate);
  }

  const std::string base_iri = file_iri(*resolved);
  auto parsed = read_and_parse_file(*file, *format, options, base_iri);
  if (!parsed) return std::unexpected(parsed.error());
  if (cancelled()) return std::unexpected(cancelled_error());
  auto mapped = map_parsed(*parsed, options);
  if (!mapped) return std::unexpected(mapped.error());
  if (cancelled()) return std::unexpected(cancelled_error());
  // Turtle is read again from the file, only when its imports may map more of it.
  const RemapWithImports remap = [&](const owl::Ontology& declarations) -> std::expected<MappedOntology, LoadError> {
    if (auto r = rewind_file(*file); !r) return std::unexpected(r.error());
    auto again = read_and_parse_file(*file, *format, options, base_iri, &declarations);
    if (!again) return std::unexpected(again.error());
    if (cancelled()) return std::unexpected(cancelled_error());
    return map_parsed(*again, options);
  };
  if (auto r = resolve_mapped_imports(*mapped, options, path, base_dir, imports,
                                      *format == InputFormat::Turtle ? &remap : nullptr);
      !r) {
    return std::unexpected(r.error());
  }
  // The read model is done with: a large one is freed beside the rest.
  std::expected<core::CoreOntology, LoadError> loaded = std::unexpected(LoadError::parse(""));
  const std::function<void()> steps[] = {
      [&] {
        if (auto settled = settle_unaccounted(*mapped, options); !settled) {
          loaded = std::unexpected(settled.error());
          return;
        }
        loaded = finalize_load(std::move(mapped->ontology), std::move(mapped->meta), options.strict, options.validate);
      },
      [&] { ParsedOntology gone = std::move(*parsed); },
  };
  core::run_side_by_side(steps, parsed->component_count() >= kBesideComponents && core::can_run_side_by_side());
  return loaded;
}

std::expected<MappedOntology, LoadError> load_rdf_xml_document(std::string_view text, const LoadOptions& options,
                                                               std::string_view requested_path,
                                                               const std::optional<std::string>& base_dir,
                                                               ImportStep* imports, std::string_view base_iri,
                                                               const RdfLineMap* lines, bool guessed_declarations,
                                                               const RdfOriginal* original) {
  // Read and mapped first without the imports, then again with their
  // declarations when they may map more.
  const RemapWithImports read_and_supplement =
      [&](const owl::Ontology& imported) -> std::expected<MappedOntology, LoadError> {
    const owl::Ontology* declared = imported.component_count() > 0 ? &imported : nullptr;
    std::string_view document = text;
    const RdfLineMap* document_lines = lines;
    // What the rewriting declared by use gives way to what the imports declare.
    std::optional<RdfPreprocessOutput> rewritten;
    if (declared != nullptr && guessed_declarations && original != nullptr) {
      auto bytes = (*original)();
      if (!bytes) return std::unexpected(bytes.error());
      std::unordered_set<std::string> names;
      for_each_declaration(imported, [&](owl::NodeKind, std::string_view iri) { names.emplace(iri); });
      auto again = preprocess_rdf_xml(*bytes, options.max_expanded_bytes, options.max_preprocess_bytes, &names, base_iri);
      if (!again) return std::unexpected(again.error());
      rewritten = std::move(*again);
      document = rewritten->text;
      document_lines = &rewritten->lines;
    }
    // The supplements are read from the text alone: a large document has them
    // read beside the RDF reader.
    std::expected<MappedOntology, LoadError> read = std::unexpected(LoadError::parse(""));
    std::optional<RdfSupplementItems> items;
    const bool beside = document.size() >= kBesideBytes && core::can_run_side_by_side();
    const std::function<void()> steps[] = {
        [&] { read = read_and_map_rdf_xml(document, options, base_iri, document_lines, declared); },
        // One after the other, nothing is read from a text the reader refused.
        [&] {
          if (beside || read) items = extract_rdf_supplement_items(document, base_iri);
        },
    };
    core::run_side_by_side(steps, beside);
    if (!read) return read;
    if (cancelled()) return std::unexpected(cancelled_error());
    if (auto r = apply_rdf_supplements(document, *read, options, base_iri, declared, &*items); !r) {
      return std::unexpected(r.error());
    }
    read->declarations_guessed = read->declarations_guessed || (declared == nullptr && guessed_declarations);
    return read;
  };
  const owl::Ontology none;
  auto read = read_and_supplement(none);
  if (!read) return std::unexpected(read.error());
  MappedOntology& mapped = *read;
  // Loaded imports are accounted for; the others are reported as not loaded.
  if (auto r = resolve_mapped_imports(mapped, options, requested_path, base_dir, imports, &read_and_supplement); !r) {
    return std::unexpected(r.error());
  }
  mapped.meta.logical_axiom_count = mapped.meta.skipped_axiom_count + mapped.meta.mapped_axiom_count;
  // Last: what nothing above could map or load.
  if (auto settled = settle_unaccounted(mapped, options); !settled) return std::unexpected(settled.error());
  return std::move(mapped);
}

}  // namespace kavrendil::parser
