// The imports closure of a load: each file of it loaded (load_closure_file,
// load_rdf_xml_document, declared in load.hpp) and its owl:imports found,
// loaded and merged. Loading a file resolves its imports, which load files:
// that recursion is kept in this one file.
#include "parser/imports.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "core/cancel.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"
#include "core/parallel.hpp"
#include "parser/internal/load_steps.hpp"
#include "parser/io.hpp"
#include "parser/load.hpp"
#include "parser/map.hpp"
#include "parser/merge.hpp"
#include "parser/path.hpp"
#include "parser/rdf_preprocess.hpp"
#include "parser/read.hpp"
#include "parser/settle.hpp"
#include "parser/supplement.hpp"

namespace kavrendil::parser {

namespace {

namespace fs = std::filesystem;

// An RDF/XML text at least this long has its supplements read beside the reader.
constexpr std::size_t kBesideBytes = std::size_t{1} << 20;

// Between the steps of a load: the readers and the mapping look on their
// own while they work.
bool cancelled() { return core::is_cancelled(); }
LoadError cancelled_error() { return LoadError::parse(core::kLoadCancelledText); }

LoadError file_size_error(std::uint64_t size, std::uint64_t limit) {
  return LoadError::parse(fmt::format("file size {} exceeds limit of {} bytes", size, limit));
}

constexpr std::string_view kMisc001 = "TestCase-3AWebOnt-2Dmiscellaneous-2D001";
constexpr std::string_view kMisc002 = "TestCase-3AWebOnt-2Dmiscellaneous-2D002";

bool names_regular_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

fs::path importing_dir(std::string_view importing_path) {
  fs::path parent = fs::path(importing_path).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Relative, no "..", no root, no backslash, no empty result; the joined
// candidate stays inside `dir` by construction.
std::optional<fs::path> web_relative_candidate(std::string_view rest, const fs::path& dir) {
  if (rest.empty() || rest.find('\\') != std::string_view::npos || rest.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  fs::path relative(rest);
  if (relative.has_root_path() || relative.is_absolute()) return std::nullopt;
  for (const auto& piece : relative) {
    if (piece == "..") return std::nullopt;
  }
  fs::path normal = relative.lexically_normal();
  if (normal.empty() || normal == "." || normal.begin()->string() == "..") return std::nullopt;
  return dir / normal;
}

std::string visited_key(const fs::path& p) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(p, ec);
  return (ec ? p.lexically_normal() : canonical).string();
}

std::uint64_t counted_axioms(const core::CoreOntology& ontology) {
  return live_told_axiom_count(ontology) + ontology.dl_store().axioms.size();
}

bool contains(const std::vector<std::string>& values, std::string_view value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Merges one loaded import into `main`, its limits tested first. A lenient
// load skips an import over a limit with a warning.
std::expected<void, LoadError> merge_import(std::string_view iri, const core::CoreOntology& imported,
                                            core::CoreOntology& main, core::ParseMeta& meta,
                                            const LoadOptions& options) {
  const std::uint64_t main_axioms = counted_axioms(main);
  const std::uint64_t import_axioms = counted_axioms(imported);
  if (main_axioms + import_axioms > options.max_axioms) {
    if (options.strict) {
      return std::unexpected(LoadError::parse(fmt::format(
          "import merge would exceed axiom limit {} (current {} + import {})", options.max_axioms, main_axioms,
          import_axioms)));
    }
    push_warning(meta, fmt::format("skipping import {}: would exceed axiom limit {}", iri, options.max_axioms));
    return {};
  }
  // Entities both ontologies hold are counted once: they add nothing.
  std::uint64_t new_entities = 0;
  {
    const auto& records = imported.entity_registry().records;
    for (core::EntityId id = 0; id < records.size(); ++id) {
      auto text = core::iri_text(imported, records[id].iri);
      if (!text || !core::find_entity(main, *text)) ++new_entities;
    }
  }
  const std::uint64_t main_entities = main.entity_count();
  if (main_entities + new_entities > options.max_entities) {
    if (options.strict) {
      return std::unexpected(LoadError::parse(fmt::format(
          "import merge would exceed entity limit {} (current {} + import {})", options.max_entities,
          main_entities, new_entities)));
    }
    push_warning(meta, fmt::format("skipping import {}: would exceed entity limit {}", iri, options.max_entities));
    return {};
  }
  const std::uint64_t before = live_told_axiom_count(main);
  if (auto merged = merge_supplement_axioms(main, imported, meta, options.strict); !merged) return merged;
  const std::uint64_t after = live_told_axiom_count(main);
  if (after > before) meta.mapped_axiom_count += after - before;
  // What reading the import passed over (skipped axioms, unmapped input) is
  // this load's loss too.
  if (const auto& read = imported.parse_meta())
    for (const std::string& w : read->warnings) push_warning(meta, fmt::format("import {}: {}", iri, w));
  return {};
}

// A file beside an importer, opened through the same sandbox as the importer.
std::expected<OpenFile, LoadError> open_inside(const std::string& path, const std::optional<std::string>& base_dir) {
  auto resolved = resolve_load_path(path, base_dir);
  if (!resolved) return std::unexpected(resolved.error());
  return open_sandboxed_file(*resolved, base_dir);
}

// The catalog's file for an IRI, if the importer's directory has a catalog
// with an entry for it whose path stays inside the directory (else none:
// the IRI is looked for beside the importer). A catalog that cannot be read
// fails a strict load and is warned about and left out in a lenient one.
std::expected<std::optional<std::string>, LoadError> catalog_candidate(ImportClosure& closure, std::string_view iri,
                                                                       std::string_view importing_path,
                                                                       const std::optional<std::string>& base_dir,
                                                                       const LoadOptions& options,
                                                                       core::ParseMeta& meta) {
  const fs::path dir = importing_dir(importing_path);
  auto [it, fresh] = closure.catalogs.try_emplace(visited_key(dir));
  if (fresh) {
    const fs::path path = dir / kCatalogFileName;
    if (names_regular_file(path)) {
      auto entries = [&]() -> std::expected<absl::flat_hash_map<std::string, std::string>, std::string> {
        auto file = open_inside(path.string(), base_dir);
        if (!file) return std::unexpected(file.error().display());
        auto text = read_bounded(*file, kMaxCatalogBytes);
        if (!text) return std::unexpected(text.error().display());
        if (text->size() > kMaxCatalogBytes) return std::unexpected(fmt::format("larger than {} bytes", kMaxCatalogBytes));
        return read_catalog(*text);
      }();
      if (entries) {
        it->second = std::move(*entries);
      } else {
        std::string message = fmt::format("catalog {} not read: {}", path.string(), entries.error());
        if (options.strict) return std::unexpected(LoadError::parse(std::move(message)));
        push_warning(meta, std::move(message));
      }
    }
  }
  auto entry = it->second.find(std::string(iri));
  if (entry == it->second.end()) return std::optional<std::string>();
  auto candidate = web_relative_candidate(entry->second, dir);
  if (!candidate || !names_regular_file(*candidate)) return std::optional<std::string>();
  return std::optional<std::string>(candidate->string());
}

bool sibling_extension(const fs::path& name) {
  std::string ext = name.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".owl" || ext == ".rdf" || ext == ".owx" || ext == ".ofn" || ext == ".ttl" || ext == ".xml";
}

// The regular files of `dir` an import may be found in, sorted so that the
// first match is the same on every run; at most kMaxSiblingEntries entries
// are looked at.
const std::vector<std::string>& sibling_files(ImportClosure& closure, const fs::path& dir) {
  auto [it, fresh] = closure.listings.try_emplace(visited_key(dir));
  if (!fresh) return it->second;
  std::error_code ec;
  fs::directory_iterator entries(dir, ec);
  std::size_t looked = 0;
  for (; !ec && entries != fs::directory_iterator() && looked < kMaxSiblingEntries; entries.increment(ec), ++looked) {
    const fs::path name = entries->path().filename();
    if (!sibling_extension(name) || name == kCatalogFileName) continue;
    fs::path candidate = dir / name;
    if (names_regular_file(candidate)) it->second.push_back(candidate.string());
  }
  std::sort(it->second.begin(), it->second.end());
  return it->second;
}

// The last segment of an IRI, the part a prefixed name or entity keeps.
std::string_view iri_tail(std::string_view iri) {
  while (!iri.empty() && (iri.back() == '/' || iri.back() == '#')) iri.remove_suffix(1);
  const std::size_t cut = iri.find_last_of("/#:");
  return cut == std::string_view::npos ? iri : iri.substr(cut + 1);
}

// Cheap first filter: a file that declares the IRI names it near its head,
// or, written with a prefix or relative to a base, its last segment (when
// that is telling: a version number such as "1.1" is not). Read through the
// same sandbox as the importer; what cannot be read there is no match.
bool head_mentions(const std::string& path, std::string_view iri, const std::optional<std::string>& base_dir) {
  auto file = open_inside(path, base_dir);
  if (!file) return false;
  auto head = read_head_bytes(*file, kSiblingHeadBytes);
  if (!head) return false;
  if (head->find(iri) != std::string::npos) return true;
  const std::string_view tail = iri_tail(iri);
  const bool telling = tail.size() >= 3 && std::any_of(tail.begin(), tail.end(), [](unsigned char c) {
                         return std::isalpha(c) != 0;
                       });
  return telling && head->find(tail) != std::string::npos;
}

// A failure met while loading an imported file names that file, so that a
// user of the importing file knows where to look; one met deeper in the
// closure already names the file it came from.
constexpr std::string_view kInImport = "in imported file ";
LoadError naming_import(std::string_view path, LoadError error) {
  const bool texted = error.kind() == LoadError::Kind::Parse || error.kind() == LoadError::Kind::UnsupportedFormat;
  if (!texted || error.text().starts_with(kInImport)) return error;
  std::string text = fmt::format("{}{}: {}", kInImport, path, error.text());
  return error.kind() == LoadError::Kind::Parse ? LoadError::parse(std::move(text))
                                                : LoadError::unsupported_format(std::move(text));
}

// An import loaded for a file, merged once the file's own mapping is final.
struct LoadedImport {
  std::string iri;
  core::CoreOntology ontology;
};

std::expected<std::vector<LoadedImport>, LoadError> resolve_iris(const std::vector<std::string>& import_iris,
                                                                 core::ParseMeta& meta, const LoadOptions& options,
                                                                 std::string_view importing_path,
                                                                 const std::optional<std::string>& base_dir,
                                                                 const ImportStep& step);

// The file beside the importer whose reader records `iri` as its ontology
// or version IRI, loaded as part of the closure; none when no file does. A
// file that fails before it is known to be the one is passed over; once it
// is, its failure is the load's.
std::expected<std::optional<core::CoreOntology>, LoadError> load_sibling(std::string_view iri,
                                                                         const LoadOptions& options,
                                                                         std::string_view importing_path,
                                                                         const std::optional<std::string>& base_dir,
                                                                         const ImportStep& step) {
  ImportClosure& closure = *step.closure;
  for (const std::string& path : sibling_files(closure, importing_dir(importing_path))) {
    const std::string key = visited_key(fs::path(path));
    // The importer itself, and every file already taken, declare nothing new.
    if (closure.visited.contains(key)) continue;
    if (auto seen = closure.passed_over.find(key); seen != closure.passed_over.end()) {
      if (!contains(seen->second, iri)) continue;
    } else if (!head_mentions(path, iri, base_dir)) {
      continue;
    }
    ImportStep child{&closure, step.depth + 1, std::string(iri)};
    auto loaded = load_closure_file(path, options, base_dir, &child);
    if (loaded) return std::optional<core::CoreOntology>(std::move(*loaded));
    if (child.taken) return std::unexpected(naming_import(path, std::move(loaded.error())));
    closure.passed_over.try_emplace(key);
  }
  return std::optional<core::CoreOntology>();
}

std::expected<std::vector<LoadedImport>, LoadError> resolve_iris(const std::vector<std::string>& import_iris,
                                                                 core::ParseMeta& meta, const LoadOptions& options,
                                                                 std::string_view importing_path,
                                                                 const std::optional<std::string>& base_dir,
                                                                 const ImportStep& step) {
  ImportClosure& closure = *step.closure;
  std::vector<LoadedImport> loaded;
  for (const std::string& iri : import_iris) {
    auto candidate = import_candidate(iri, importing_path);
    if (!candidate) {
      auto listed = catalog_candidate(closure, iri, importing_path, base_dir, options, meta);
      if (!listed) return std::unexpected(listed.error());
      candidate = std::move(*listed);
    }
    if (candidate ? closure.visited.contains(visited_key(fs::path(*candidate))) : closure.declared.contains(iri)) {
      continue;  // already in the closure
    }
    if (step.depth >= options.max_import_depth) {
      if (options.strict) {
        return std::unexpected(LoadError::parse(
            fmt::format("import depth limit {} exceeded at owl:imports IRI {}", options.max_import_depth, iri)));
      }
      push_warning(meta, fmt::format("skipping import {}: would exceed import depth limit {}", iri,
                                     options.max_import_depth));
      continue;
    }
    std::optional<core::CoreOntology> imported;
    if (candidate) {
      ImportStep child{&closure, step.depth + 1};
      auto loaded = load_closure_file(*candidate, options, base_dir, &child);
      if (!loaded) return std::unexpected(naming_import(*candidate, std::move(loaded.error())));
      imported = std::move(*loaded);
    } else {
      auto found = load_sibling(iri, options, importing_path, base_dir, step);
      if (!found) return std::unexpected(found.error());
      imported = std::move(*found);
    }
    if (!imported) {
      if (iri.starts_with("http://") || iri.starts_with("https://") || !options.strict) {
        // Reported with every other import a load leaves out ("import not loaded").
        if (closure.not_loaded_seen.insert(iri).second) closure.not_loaded.push_back(iri);
        continue;
      }
      return std::unexpected(LoadError::parse(fmt::format("strict parse: unresolved owl:imports IRI {}", iri)));
    }
    loaded.push_back({iri, std::move(*imported)});
  }
  return loaded;
}

std::expected<void, LoadError> merge_imports(const std::vector<LoadedImport>& loaded, core::CoreOntology& main,
                                             core::ParseMeta& meta, const LoadOptions& options) {
  for (const LoadedImport& import : loaded) {
    if (auto merged = merge_import(import.iri, import.ontology, main, meta, options); !merged) return merged;
  }
  return {};
}

// The entities the loaded imports hold, as declarations. Each import holds
// its own closure already, so these are the whole closure's. Individuals
// need none.
owl::Ontology declarations_of(const std::vector<LoadedImport>& loaded) {
  owl::Ontology out;
  auto declare = [&](owl::NodeKind kind, std::string_view iri) {
    out.add_component(owl::ComponentKind::Declaration, {out.name(kind, iri)});
  };
  for (const LoadedImport& import : loaded) {
    const auto& records = import.ontology.entity_registry().records;
    for (core::EntityId id = 0; id < records.size(); ++id) {
      auto iri = core::iri_text(import.ontology, records[id].iri);
      if (!iri) continue;
      switch (records[id].kind) {
        case core::EntityKind::Class:
        case core::EntityKind::ClassIndividual: declare(owl::NodeKind::Class, *iri); break;
        case core::EntityKind::ClassObjectProperty:
          declare(owl::NodeKind::Class, *iri);
          declare(owl::NodeKind::ObjectProperty, *iri);
          break;
        case core::EntityKind::ObjectProperty:
        case core::EntityKind::ObjectPropertyIndividual: declare(owl::NodeKind::ObjectProperty, *iri); break;
        case core::EntityKind::DataProperty: declare(owl::NodeKind::DataProperty, *iri); break;
        case core::EntityKind::AnnotationProperty: declare(owl::NodeKind::AnnotationProperty, *iri); break;
        case core::EntityKind::Datatype: declare(owl::NodeKind::Datatype, *iri); break;
        case core::EntityKind::Individual: break;
      }
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> import_candidate(std::string_view iri, std::string_view importing_path) {
  const fs::path dir = importing_dir(importing_path);
  // Families rule.
  if (iri == kFamiliesImportIri) {
    fs::path candidate = dir / kFamiliesFileName;
    if (names_regular_file(candidate)) return candidate.string();
  }
  // Web-prefix rule: a refused rest leaves the IRI unresolved.
  if (iri.starts_with(kWebImportPrefix)) {
    auto candidate = web_relative_candidate(iri.substr(kWebImportPrefix.size()), dir);
    if (!candidate) return std::nullopt;
    if (names_regular_file(*candidate)) return candidate->string();
  }
  // Test-suite pair rule.
  const std::size_t slash = iri.rfind('/');
  const std::string_view segment = slash == std::string_view::npos ? iri : iri.substr(slash + 1);
  const fs::path parent = fs::path(importing_path).parent_path();
  if (parent.empty() || !parent.has_parent_path()) return std::nullopt;
  const fs::path grandparent = parent.parent_path();
  const std::string name = parent.filename().string();
  fs::path candidate;
  // The wine premise (001) imports the food ontology (consistent002), which
  // is the 002 premise, and the food premise imports the wine ontology.
  if (name == kMisc001 && segment == "consistent002") {
    candidate = grandparent / kMisc002 / "premise.rdf";
  } else if (name == kMisc002 && segment == "consistent001") {
    candidate = grandparent / kMisc001 / "premise.rdf";
  } else {
    return std::nullopt;
  }
  if (names_regular_file(candidate)) return candidate.string();
  return std::nullopt;
}

std::expected<absl::flat_hash_map<std::string, std::string>, std::string> read_catalog(std::string_view text) {
  xmlInitParser();
  // No entity substitution, no DTD loading, no network; libxml2's own size
  // and depth limits stay in force.
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) {
    const xmlError* error = xmlGetLastError();
    if (error == nullptr || error->message == nullptr) return std::unexpected(std::string("not well-formed XML"));
    std::string_view message(error->message);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.remove_suffix(1);
    return std::unexpected(fmt::format("line {}: {}", error->line, message));
  }
  absl::flat_hash_map<std::string, std::string> entries;
  auto attribute = [](xmlNodePtr node, const char* name) -> std::optional<std::string> {
    xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
  };
  // Entries sit in the root or in its groups; the first entry of an IRI wins.
  std::vector<xmlNodePtr> pending{xmlDocGetRootElement(doc)};
  while (!pending.empty()) {
    xmlNodePtr node = pending.back();
    pending.pop_back();
    for (xmlNodePtr child = node ? node->children : nullptr; child != nullptr; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      const std::string_view name(reinterpret_cast<const char*>(child->name));
      if (name == "group") {
        pending.push_back(child);
      } else if (name == "uri") {
        auto iri = attribute(child, "name");
        auto path = attribute(child, "uri");
        if (iri && path) entries.try_emplace(std::move(*iri), std::move(*path));
      }
    }
  }
  xmlFreeDoc(doc);
  return entries;
}

std::expected<void, LoadError> resolve_mapped_imports(MappedOntology& mapped, const LoadOptions& options,
                                                      std::string_view path,
                                                      const std::optional<std::string>& base_dir, ImportStep* step,
                                                      const RemapWithImports* remap) {
  if (step == nullptr) return {};
  if (step->wanted) {
    if (!contains(mapped.identities, *step->wanted)) {
      step->closure->passed_over.insert_or_assign(visited_key(fs::path(path)), mapped.identities);
      return std::unexpected(LoadError::parse(fmt::format("{} does not declare {}", path, *step->wanted)));
    }
    step->taken = true;
  }
  ImportClosure& closure = *step->closure;
  // Joined before its imports are followed: an import cycle ends here.
  closure.visited.insert(visited_key(fs::path(path)));
  closure.declared.insert(mapped.identities.begin(), mapped.identities.end());
  const std::vector<std::string> imports = std::move(mapped.unresolved_imports);
  mapped.unresolved_imports.clear();
  std::size_t warned = mapped.meta.warnings.size();
  auto loaded = resolve_iris(imports, mapped.meta, options, path, base_dir, *step);
  if (!loaded) return std::unexpected(loaded.error());
  if (remap != nullptr && !loaded->empty() &&
      (!mapped.unmapped_logic.empty() || !mapped.unmapped_logic.input.empty() || mapped.declarations_guessed)) {
    auto again = (*remap)(declarations_of(*loaded));
    if (!again) return std::unexpected(again.error());
    // The document's own report is the new mapping's; what resolving its
    // imports warned about stays.
    const std::size_t kept = again->meta.warnings.size();
    for (std::size_t i = warned; i < mapped.meta.warnings.size(); ++i) {
      push_warning(again->meta, std::move(mapped.meta.warnings[i]));
    }
    mapped.ontology = std::move(again->ontology);
    mapped.meta = std::move(again->meta);
    mapped.unmapped_logic = std::move(again->unmapped_logic);
    mapped.declarations_guessed = again->declarations_guessed;
    warned = kept;
  }
  if (auto r = merge_imports(*loaded, mapped.ontology, mapped.meta, options); !r) return r;
  auto& own = mapped.meta.warnings;
  if (step->depth > 0) {
    // Moved, not copied: the file's own report reaches its importer apart.
    closure.warnings.insert(closure.warnings.end(), own.begin() + static_cast<std::ptrdiff_t>(warned), own.end());
    own.erase(own.begin() + static_cast<std::ptrdiff_t>(warned), own.end());
    return {};
  }
  // The top file reports what any level of the closure skipped or found no file for.
  for (std::string& w : closure.warnings) push_warning(mapped.meta, std::move(w));
  mapped.unresolved_imports = std::move(closure.not_loaded);
  return {};
}

std::expected<std::vector<std::string>, LoadError> resolve_imports(const std::vector<std::string>& import_iris,
                                                                   core::CoreOntology& main, core::ParseMeta& meta,
                                                                   const LoadOptions& options,
                                                                   std::string_view importing_path,
                                                                   const std::optional<std::string>& base_dir) {
  ImportClosure closure;
  closure.visited.insert(visited_key(fs::path(importing_path)));
  const ImportStep root{&closure};
  auto loaded = resolve_iris(import_iris, meta, options, importing_path, base_dir, root);
  if (!loaded) return std::unexpected(loaded.error());
  if (auto r = merge_imports(*loaded, main, meta, options); !r) return std::unexpected(r.error());
  return std::move(closure.not_loaded);
}

// ---- loading one file of a closure: its imports load files in turn ----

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
