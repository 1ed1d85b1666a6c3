#pragma once
// owl:imports of a document in any syntax, mapped onto files (never fetched):
// the fixed rules, the importer's catalog, then a file beside the importer
// that declares the imported IRI as its ontology or version IRI. The whole closure is followed, each
// file merged once, each import resolved beside the file that names it.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/ontology.hpp"
#include "core/parse_meta.hpp"
#include "owl/model.hpp"
#include "parser/error.hpp"
#include "parser/map.hpp"
#include "parser/options.hpp"

namespace kavrendil::parser {

// The fixed resolution data.
inline constexpr std::string_view kFamiliesImportIri = "http://www.example.org/ontologies/families";
inline constexpr std::string_view kFamiliesFileName = "families.owl";
inline constexpr std::string_view kWebImportPrefix = "http://imports.local/";
// A Protege-style catalog in the importer's directory maps IRIs onto
// relative paths inside it.
inline constexpr std::string_view kCatalogFileName = "catalog-v001.xml";
inline constexpr std::uint64_t kMaxCatalogBytes = std::uint64_t{1} << 20;

// Bounds of the look beside an importer for the file that declares an IRI.
inline constexpr std::size_t kMaxSiblingEntries = 4096;
inline constexpr std::size_t kSiblingHeadBytes = std::size_t{64} << 10;

// One load's imports closure.
struct ImportClosure {
  // Canonical paths of the files taken into it (loaded or being loaded).
  absl::flat_hash_set<std::string> visited;
  // Ontology and version IRIs those files declare.
  absl::flat_hash_set<std::string> declared;
  // Files beside an importer that were read and declare something else
  // (or could not be read): canonical path -> what they declare.
  absl::flat_hash_map<std::string, std::vector<std::string>> passed_over;
  // Directory -> the files in it that may be looked at, sorted.
  absl::flat_hash_map<std::string, std::vector<std::string>> listings;
  // Directory -> its catalog's entries (IRI -> path text), empty without one.
  absl::flat_hash_map<std::string, absl::flat_hash_map<std::string, std::string>> catalogs;
  // Imports no file was found for, at any level, in order, once each.
  std::vector<std::string> not_loaded;
  absl::flat_hash_set<std::string> not_loaded_seen;
  // What merging below the top file warned about (skipped imports), for the
  // top file's report.
  std::vector<std::string> warnings;
};

// One file's place in a closure.
struct ImportStep {
  ImportClosure* closure = nullptr;
  std::uint32_t depth = 0;
  // Set for a file looked at beside an importer: it is taken only when it
  // declares this IRI, and `taken` says whether it did.
  std::optional<std::string> wanted{};
  bool taken = false;
};

// The entries of a catalog document: IRI -> the path text it names.
std::expected<absl::flat_hash_map<std::string, std::string>, std::string> read_catalog(std::string_view text);

// The candidate file of the fixed rules for an imported IRI, or none.
// Never leaves the importing file's directory except by the fixed pair rule
// of the WebOnt miscellaneous tests.
std::optional<std::string> import_candidate(std::string_view iri, std::string_view importing_path);

// An RDF document maps again, given the declarations of its imports closure
// (what it names without declaring may be declared there).
using RemapWithImports = std::function<std::expected<MappedOntology, LoadError>(const owl::Ontology& declarations)>;

// Called by every load once its document is mapped (`step` null: no import
// is resolved). Joins the file to the closure, then resolves, loads and
// merges its imports and theirs. When `remap` is given, imports were loaded
// and the document left something unmapped (or guessed declarations), it is
// mapped again with their declarations before they are merged. The top
// file's unresolved_imports end as every import of the closure that no file
// was found for (web IRIs, or any IRI in a lenient load); a strict load fails
// on any other. A file looked
// at for `step->wanted` that does not declare it fails with `taken` unset.
std::expected<void, LoadError> resolve_mapped_imports(MappedOntology& mapped, const LoadOptions& options,
                                                      std::string_view path,
                                                      const std::optional<std::string>& base_dir, ImportStep* step,
                                                      const RemapWithImports* remap = nullptr);

// Resolves, loads and merges each imported IRI of the file at importing_path
// (with its own imports closure). Result: the IRIs no file was found for.
std::expected<std::vector<std::string>, LoadError> resolve_imports(const std::vector<std::string>& import_iris,
                                                                   core::CoreOntology& main, core::ParseMeta& meta,
                                                                   const LoadOptions& options,
                                                                   std::string_view importing_path,
                                                                   const std::optional<std::string>& base_dir);

}  // namespace kavrendil::parser
