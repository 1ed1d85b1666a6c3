#pragma once

#include <cstdint>
#include <expected>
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
};

// Turns a parsed document into a core ontology and its report. Components are
// visited in document order, so two loads of one file map identically.
std::expected<MappedOntology, LoadError> map_ontology(const owl::Ontology& parsed, const LoadOptions& options);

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
