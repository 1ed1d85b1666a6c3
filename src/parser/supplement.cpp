#include "parser/supplement.hpp"

#include <algorithm>

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "parser/load.hpp"
#include "parser/merge.hpp"
#include "parser/read.hpp"
#include "parser/usage_declarations.hpp"
#include "rdfxml/extract.hpp"

namespace kavrendil::parser {

namespace {

constexpr std::string_view kSupplementHead =
    "Prefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
    "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\n"
    "Prefix(rdf:=<http://www.w3.org/1999/02/22-rdf-syntax-ns#>)\n";

constexpr std::size_t kSnippetsPerText = 500;

constexpr std::string_view kOwl = "http://www.w3.org/2002/07/owl#";
constexpr std::string_view kRdfType = "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>";
constexpr std::string_view kRestrictionTerms[] = {
    "onProperty", "someValuesFrom", "allValuesFrom", "hasValue", "hasSelf", "cardinality", "minCardinality",
    "maxCardinality", "qualifiedCardinality", "minQualifiedCardinality", "maxQualifiedCardinality", "onClass",
    "onDataRange"};
constexpr std::string_view kDefinitionTerms[] = {"unionOf", "intersectionOf", "complementOf", "oneOf"};
constexpr std::string_view kNegativeAssertionTerms[] = {"sourceIndividual", "assertionProperty", "targetIndividual",
                                                        "targetValue"};

// Each recovered record is one triple of a named subject: the reader's report
// no longer counts it, and no longer shows it as an example.
void take_off_input(UnmappedLogic& lost, const std::vector<std::string>& taken) {
  if (taken.empty()) return;
  lost.count = lost.count > taken.size() ? lost.count - taken.size() : 0;
  auto& input = lost.input;
  input.unmapped_triples = input.unmapped_triples > taken.size() ? input.unmapped_triples - taken.size() : 0;
  input.logical_count = input.logical_count > taken.size() ? input.logical_count - taken.size() : 0;
  input.logical_triples = input.logical_triples > taken.size() ? input.logical_triples - taken.size() : 0;
  std::erase_if(input.examples, [&](const std::string& example) {
    for (const auto& t : taken) {
      if (example == t || (example.starts_with(t) && example.substr(t.size()).starts_with(" (line "))) return true;
    }
    return false;
  });
}

// Takes off the lost items of the named nodes a supplement now states: their
// triples with the given OWL predicates, and their typing as `type`.
template <std::size_t N>
void take_recovered(UnmappedLogic& lost, const absl::flat_hash_set<std::string>& nodes,
                    const std::string_view (&terms)[N], std::string_view type) {
  if (nodes.empty() || lost.records.empty()) return;
  auto is_owl = [](std::string_view term, std::string_view local) {
    return term.size() == kOwl.size() + local.size() + 2 && term.front() == '<' && term.back() == '>' &&
           term.substr(1, kOwl.size()) == kOwl && term.substr(1 + kOwl.size(), local.size()) == local;
  };
  auto recovered = [&](const owl::rdf::UnmappedReport::LogicalLoss& loss) {
    std::string_view subject = loss.subject;
    if (subject.size() < 2 || subject.front() != '<' || subject.back() != '>') return false;
    if (!nodes.contains(std::string(subject.substr(1, subject.size() - 2)))) return false;
    if (loss.predicate == kRdfType) return is_owl(loss.object, type);
    for (std::string_view t : terms) {
      if (is_owl(loss.predicate, t)) return true;
    }
    return false;
  };
  std::vector<std::string> taken_texts;
  std::erase_if(lost.records, [&](const owl::rdf::UnmappedReport::LogicalLoss& loss) {
    if (!recovered(loss)) return false;
    taken_texts.push_back(fmt::format("{} {} {}", loss.subject, loss.predicate, loss.object));
    return true;
  });
  take_off_input(lost, taken_texts);
}

std::string supplement_iri(std::string_view kind) { return fmt::format("http://supplement.example/{}", kind); }

std::optional<owl::Ontology> declarations_from_use(std::string_view text, std::string_view base_iri) {
  // The triple parser is one of the readers that run one at a time.
  std::lock_guard<std::mutex> guard(reader_lock());
  try {
    auto declared = usage_declarations(text, base_iri);
    if (!declared || declared->component_count() == 0) return std::nullopt;
    return std::move(*declared);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

namespace {

// The reader counted lines of the rewritten text; the user's are the file's.
void trace_lines(MappedOntology& mapped, const RdfLineMap& lines) {
  for (auto& loss : mapped.unmapped_logic.records) loss.line = lines.original_line(loss.line);
  for (auto& example : mapped.unmapped_logic.input.examples) example = lines.remap_message(example);
}

}  // namespace

std::expected<MappedOntology, LoadError> read_and_map_rdf_xml(std::string_view text, const LoadOptions& options,
                                                              std::string_view base_iri, const RdfLineMap* lines) {
  const RdfLineMap identity;
  if (lines == nullptr) lines = &identity;
  auto traced = [&](std::expected<MappedOntology, LoadError> m) -> std::expected<MappedOntology, LoadError> {
    if (m) {
      trace_lines(*m, *lines);
    } else if (m.error().kind() == LoadError::Kind::Parse) {
      return std::unexpected(LoadError::parse(lines->remap_message(m.error().text())));
    }
    return m;
  };
  auto parsed = parse_document_text(text, InputFormat::RdfXml, options, base_iri);
  if (!parsed) return traced(std::unexpected(parsed.error()));
  auto mapped = map_parsed(*parsed, options);
  if (!mapped || parsed->unmapped_logic.input.empty()) return traced(std::move(mapped));

  auto declared = declarations_from_use(text, base_iri);
  if (!declared) return traced(std::move(mapped));
  auto reread = parse_document_text(text, InputFormat::RdfXml, options, base_iri, &*declared);
  if (!reread) return traced(std::move(mapped));
  auto remapped = map_parsed(*reread, options);
  if (!remapped || remapped->meta.skipped_axiom_count > mapped->meta.skipped_axiom_count ||
      remapped->unmapped_logic.count > mapped->unmapped_logic.count) {
    return traced(std::move(mapped));
  }
  return traced(std::move(remapped));
}

std::expected<void, LoadError> check_harvest_limit(HarvestCounter& counter, const LoadOptions& options) {
  counter.count += 1;
  if (counter.count > options.max_harvested_assertions) {
    return std::unexpected(LoadError::parse(fmt::format("harvested assertion count {} exceeds limit of {}",
                                                        counter.count, options.max_harvested_assertions)));
  }
  return {};
}

std::expected<core::CoreOntology, LoadError> parse_supplement_text(std::string_view text, const LoadOptions& options) {
  if (text.size() > options.max_file_bytes) {
    return std::unexpected(LoadError::parse(
        fmt::format("in-memory OFN size {} exceeds limit of {} bytes", text.size(), options.max_file_bytes)));
  }
  auto parsed = parse_document_text(text, InputFormat::Functional, options);
  if (!parsed) return std::unexpected(parsed.error());
  auto mapped = map_parsed(*parsed, options);
  if (!mapped) return std::unexpected(mapped.error());
  return finalize_load(std::move(mapped->ontology), std::move(mapped->meta), options.strict, /*validate=*/false);
}

std::expected<void, LoadError> merge_parsed_supplement(core::CoreOntology& main, core::ParseMeta& meta, bool strict,
                                                       const core::CoreOntology& supplement) {
  const std::uint64_t before = live_told_axiom_count(main);
  if (auto r = merge_supplement_axioms(main, supplement, meta, strict); !r) return r;
  // What the supplement maps is part of what the document uses.
  if (const auto& own = supplement.parse_meta()) {
    for (auto code : own->mapped_constructs) core::record_mapped_construct(meta, code);
    for (auto code : own->observed_constructs) core::record_observed_construct(meta, code);
  }
  const std::uint64_t after = live_told_axiom_count(main);
  if (after > before) meta.mapped_axiom_count += after - before;
  return {};
}

std::expected<void, LoadError> apply_rdf_supplements(std::string_view text, MappedOntology& mapped,
                                                     const LoadOptions& options, std::string_view base_iri) {
  core::CoreOntology& main = mapped.ontology;
  core::ParseMeta& meta = mapped.meta;
  const rdfxml::TranslateContext ctx = rdfxml::extraction_context(text, base_iri);
  HarvestCounter counter;
  // Items are counted one by one and merged in texts of up to 500, so a
  // document with many of them costs a few parses, not one per item.
  auto load_all = [&](const std::vector<std::string>& snippets, std::string_view kind) -> std::expected<void, LoadError> {
    for (std::size_t start = 0; start < snippets.size(); start += kSnippetsPerText) {
      std::string body;
      const std::size_t end = std::min(snippets.size(), start + kSnippetsPerText);
      for (std::size_t i = start; i < end; ++i) {
        if (auto r = check_harvest_limit(counter, options); !r) return r;
        body += snippets[i];
        body += '\n';
      }
      auto supplement = parse_supplement_text(
          fmt::format("{}Ontology(<{}>\n{})", kSupplementHead, supplement_iri(kind), body), options);
      if (!supplement) return std::unexpected(supplement.error());
      if (auto r = merge_parsed_supplement(main, meta, options.strict, *supplement); !r) return r;
    }
    return {};
  };
  std::vector<std::string> snippets;
  absl::flat_hash_set<std::string> restriction_nodes, defined_nodes, negative_nodes;
  // Named classes written as restrictions: the class is a subclass of it.
  for (const auto& item : rdfxml::extract_complex_subclass_axioms(text, ctx)) {
    snippets.push_back(fmt::format("Declaration(Class(<{0}>))\nSubClassOf(<{0}> {1})", item.iri, item.ofn));
    restriction_nodes.insert(item.iri);
  }
  if (auto r = load_all(snippets, "named-restriction-supplement"); !r) return r;
  // Named classes defined by their own boolean or enumeration statement are
  // equivalent to what it describes.
  snippets.clear();
  for (const auto& item : rdfxml::extract_class_equivalences(text, ctx)) {
    snippets.push_back(fmt::format("Declaration(Class(<{0}>))\nEquivalentClasses(<{0}> {1})", item.iri, item.ofn));
    defined_nodes.insert(item.iri);
  }
  if (auto r = load_all(snippets, "class-equivalence-supplement"); !r) return r;
  // Negative data property assertions: the negative assertion alone, its
  // value as written (datatype or language kept).
  snippets.clear();
  for (const auto& a : rdfxml::extract_negative_data_assertions(text, ctx)) {
    snippets.push_back(fmt::format("Declaration(NamedIndividual(<{0}>))\nDeclaration(DataProperty(<{1}>))\n"
                                   "NegativeDataPropertyAssertion(<{1}> <{0}> {2})",
                                   a.source_iri, a.property_iri, a.target));
    if (!a.node_iri.empty()) negative_nodes.insert(a.node_iri);
  }
  if (auto r = load_all(snippets, "data-npa-supplement"); !r) return r;
  snippets.clear();
  for (const auto& a : rdfxml::extract_negative_object_assertions(text, ctx)) {
    snippets.push_back(fmt::format("Declaration(NamedIndividual(<{0}>))\nDeclaration(NamedIndividual(<{2}>))\n"
                                   "Declaration(ObjectProperty(<{1}>))\nNegativeObjectPropertyAssertion(<{1}> <{0}> <{2}>)",
                                   a.source_iri, a.property_iri, a.target));
    if (!a.node_iri.empty()) negative_nodes.insert(a.node_iri);
  }
  if (auto r = load_all(snippets, "npa-supplement"); !r) return r;
  // What the supplements now state is no longer unmapped.
  take_recovered(mapped.unmapped_logic, restriction_nodes, kRestrictionTerms, "Restriction");
  take_recovered(mapped.unmapped_logic, defined_nodes, kDefinitionTerms, "Class");
  take_recovered(mapped.unmapped_logic, negative_nodes, kNegativeAssertionTerms, "NegativePropertyAssertion");
  return {};
}

}  // namespace kavrendil::parser
