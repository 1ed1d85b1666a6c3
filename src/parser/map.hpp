#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ontology.hpp"
#include "core/parse_meta.hpp"
#include "owl/model.hpp"
#include "owl/rdf/reader.hpp"
#include "parser/error.hpp"
#include "parser/options.hpp"

namespace kavrendil::parser {

// Logical content of an RDF document that the graph mapping left unmapped
// (see owl::rdf::UnmappedReport): a record per lost item, its first triple.
struct UnmappedLogic {
  std::vector<owl::rdf::UnmappedReport::LogicalLoss> records;  // capped
  std::size_t count = 0;                                       // every lost item
  // The reader's whole report of what it could not turn into OWL (its
  // logical records moved to `records`); warned about once the load has
  // taken off what supplements recovered.
  owl::rdf::UnmappedReport input;
  bool empty() const { return count == 0; }
};

// A mapped ontology and its load report (not yet attached).
struct MappedOntology {
  core::CoreOntology ontology;
  core::ParseMeta meta;
  // Still unaccounted for after mapping. Whatever maps more of the document
  // (supplements, imports) takes its items off these lists before
  // settle_unaccounted() turns what is left into a strict refusal or into
  // warnings and skipped counts.
  UnmappedLogic unmapped_logic{};
  std::vector<std::string> unresolved_imports{};  // IRIs of imports not loaded
  // The ontology IRI and version IRI the document declares, if any: what an
  // import finds it by.
  std::vector<std::string> identities{};
  // Some declarations were guessed from how the document uses names: its
  // imports, once loaded, may declare them otherwise.
  bool declarations_guessed = false;
};

// The declarations a document makes before its first other axiom, worked out
// on a thread of their own while the reader goes on: put in byte order of
// their texts, checked and entered into a fresh ontology as map_ontology
// would. map_ontology takes that work when the whole document declares
// exactly these (else it does the work itself, as without).
class DeclarationsAhead {
 public:
  // Fewer declarations are not worth a thread.
  static constexpr std::size_t kMinDeclarations = std::size_t{1} << 14;

  DeclarationsAhead();
  ~DeclarationsAhead();  // waits for the work
  DeclarationsAhead(const DeclarationsAhead&) = delete;
  DeclarationsAhead& operator=(const DeclarationsAhead&) = delete;

  // On the reader's thread, with the model read so far: notes its
  // declarations and starts the work, given at least `min_declarations` of
  // them and a thread to be had. The work reads the IRI texts where the
  // model keeps them (they never move), so the model must outlive it, or
  // stop() come first (a failed read: see owl::ReadOptions::before_discard).
  void start(const owl::Ontology& so_far, const LoadOptions& options,
             std::size_t min_declarations = kMinDeclarations);
  // From any thread, at any time: the document's estimated component count
  // (see count_prescan_tokens). Known when the work has declared, it has the
  // told store's room made and its pages taken on that thread, which the
  // mapping would otherwise do; a wrong estimate changes no result.
  void expect_components(std::uint64_t estimate);
  // Waits for the work and drops it.
  void stop();
  bool started() const { return work_ != nullptr; }
  // Whether map_ontology took the work.
  bool taken() const;

  struct Work;

 private:
  friend std::expected<MappedOntology, LoadError> map_ontology(const owl::Ontology&, const LoadOptions&,
                                                               DeclarationsAhead*);
  static constexpr std::uint64_t kNoEstimate = UINT64_MAX;
  std::atomic<std::uint64_t> estimate_{kNoEstimate};  // before work_: outlives its thread
  std::unique_ptr<Work> work_;
};

// Turns a parsed document into a core ontology and its report. Components are
// visited in document order, so two loads of one file map identically.
// `ahead`, when given, is the declarations' work started while `parsed` was
// read (same options); the result is the same with or without it.
std::expected<MappedOntology, LoadError> map_ontology(const owl::Ontology& parsed, const LoadOptions& options,
                                                      DeclarationsAhead* ahead = nullptr);

// Appends a warning while fewer than the cap are held; counts go on regardless.
void push_warning(core::ParseMeta& meta, std::string text);

// Text after the last "#" or "/", or the whole text.
std::string iri_local_name(std::string_view iri);

// Punned kind of two kinds, or none for a conflict.
std::optional<core::EntityKind> join_entity_kinds(core::EntityKind a, core::EntityKind b);
bool kinds_compatible(const std::set<core::EntityKind>& kinds);
// "{Class, DataProperty}" in ascending code order.
std::string kind_set_text(const std::set<core::EntityKind>& kinds);

// Prefix under which anonymous individuals become named ones.
inline constexpr std::string_view kAnonymousIndividualPrefix = "file:/c/test.owl#_";

}  // namespace kavrendil::parser
