#include "parser/supplement.hpp"

#include <algorithm>
#include <functional>
#include <optional>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "parser/load.hpp"
#include "parser/merge.hpp"
#include "parser/read.hpp"
#include "parser/usage_declarations.hpp"
#include "core/cancel.hpp"
#include "core/entity.hpp"
#include "rdfxml/extract.hpp"
#include "rdfxml/stripes.hpp"
#include "rdfxml/supplement_literals.hpp"

namespace kavrendil::parser {

namespace {

constexpr std::string_view kSupplementHead =
    "Prefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
    "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\n"
    "Prefix(rdf:=<http://www.w3.org/1999/02/22-rdf-syntax-ns#>)\n"
    "Prefix(rdfs:=<http://www.w3.org/2000/01/rdf-schema#>)\n";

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

constexpr std::string_view kRdfsNs = "http://www.w3.org/2000/01/rdf-schema#";
const std::string kRdfsRange = std::string(kRdfsNs) + "range";
const std::string kRdfsDomain = std::string(kRdfsNs) + "domain";
const std::string kRdfsSubPropertyOf = std::string(kRdfsNs) + "subPropertyOf";
const std::string kPropertyDisjointWith = std::string(kOwl) + "propertyDisjointWith";
const std::string kRdfTypeIri = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr std::string_view kComplementTerms[] = {"complementOf"};

// A datatype rather than a class: XML Schema, rdfs:Literal and the RDF literal types.
bool is_datatype_iri(std::string_view iri) {
  return iri.starts_with("http://www.w3.org/2001/XMLSchema#") || iri == std::string(kRdfsNs) + "Literal" ||
         iri == "http://www.w3.org/1999/02/22-rdf-syntax-ns#PlainLiteral" ||
         iri == "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString" ||
         iri == "http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral";
}

// "Declaration(Class(<iri>))\n" for a class written in angle brackets.
std::string class_declaration(std::string_view ofn_class) {
  if (ofn_class.empty() || ofn_class.front() != '<') return {};
  return fmt::format("Declaration(Class({}))\n", ofn_class);
}

enum class PropertyKind : std::uint8_t { Unknown, Object, Data, Other };
bool is_property(PropertyKind k) { return k == PropertyKind::Object || k == PropertyKind::Data; }

// The kind of a property as the mapping knows it (the mapping read the
// document again with the declarations the use of its names implies, so a
// property that only links individuals is known as an object property); a
// property the mapping does not know is a data property when the document
// declares it one, and unknown otherwise (its axioms are not guessed into
// another kind).
class PropertyKinds {
public:
  PropertyKinds(const core::CoreOntology& main, const rdfxml::TranslateContext& ctx,
                const owl::Ontology* imported)
      : main_(main), ctx_(ctx) {
    if (imported == nullptr) return;
    // What the imports declare is known, not guessed; a name they declare
    // two ways is of no one kind.
    for_each_declaration(*imported, [&](owl::NodeKind declared, std::string_view iri) {
      PropertyKind kind = PropertyKind::Other;
      switch (declared) {
        case owl::NodeKind::ObjectProperty: kind = PropertyKind::Object; break;
        case owl::NodeKind::DataProperty: kind = PropertyKind::Data; break;
        case owl::NodeKind::AnnotationProperty: break;
        default: return;
      }
      auto [it, fresh] = imported_.try_emplace(std::string(iri), kind);
      if (!fresh && it->second != kind) it->second = PropertyKind::Other;
    });
  }
  PropertyKind of(const std::string& iri) const {
    if (auto id = core::find_entity(main_, iri)) {
      auto rec = core::entity_at(main_, *id);
      if (!rec) return PropertyKind::Other;
      switch (rec->kind) {
        case core::EntityKind::ObjectProperty:
        case core::EntityKind::ClassObjectProperty:
        case core::EntityKind::ObjectPropertyIndividual:
          return PropertyKind::Object;
        case core::EntityKind::DataProperty:
          return PropertyKind::Data;
        case core::EntityKind::Class:
        case core::EntityKind::Individual:
        case core::EntityKind::ClassIndividual:
          break;  // not a property yet: as if unknown
        default:
          return PropertyKind::Other;
      }
    }
    if (auto it = imported_.find(iri); it != imported_.end()) return it->second;
    if (!rdfxml::is_supplement_iri(iri)) return PropertyKind::Other;
    if (ctx_.datatype_properties.contains(iri)) return PropertyKind::Data;
    return PropertyKind::Unknown;
  }
  // The IRI may name a class: the mapping holds it as nothing that a class
  // cannot pun with (a datatype, a data or annotation property).
  bool may_be_class(const std::string& iri) const {
    auto id = core::find_entity(main_, iri);
    if (!id) return true;
    auto rec = core::entity_at(main_, *id);
    return rec && join_entity_kinds(rec->kind, core::EntityKind::Class).has_value();
  }
  bool is_known(const std::string& iri) const { return core::find_entity(main_, iri).has_value(); }
  bool is_datatype(const std::string& iri) const {
    auto id = core::find_entity(main_, iri);
    if (!id) return false;
    auto rec = core::entity_at(main_, *id);
    return rec && rec->kind == core::EntityKind::Datatype;
  }
  // The declaration lines of properties of a known kind.
  std::string declarations(const std::string& a, const std::string& b = {}) const {
    std::string out;
    for (const std::string* p : {&a, &b}) {
      if (p->empty()) continue;
      const PropertyKind k = of(*p);
      if (k == PropertyKind::Object || k == PropertyKind::Data) {
        out += fmt::format("Declaration({}Property(<{}>))\n", k == PropertyKind::Data ? "Data" : "Object", *p);
      }
    }
    return out;
  }

private:
  const core::CoreOntology& main_;
  const rdfxml::TranslateContext& ctx_;
  absl::flat_hash_map<std::string, PropertyKind> imported_;
};

// Triples a supplement stated, so that the reader's records of them go.
class RecoveredTriples {
public:
  void add(const std::string& s, const std::string& p, const std::string& o = {}) {
    keys_.insert(key(s, p, o.empty() ? std::string_view("*") : std::string_view(o)));
  }
  void take_from(UnmappedLogic& lost) const {
    if (keys_.empty() || lost.records.empty()) return;
    auto bare = [](std::string_view term) -> std::string_view {
      if (term.size() >= 2 && term.front() == '<' && term.back() == '>') return term.substr(1, term.size() - 2);
      return {};
    };
    std::vector<std::string> taken;
    std::erase_if(lost.records, [&](const owl::rdf::UnmappedReport::LogicalLoss& loss) {
      std::string_view s = bare(loss.subject), p = bare(loss.predicate), o = bare(loss.object);
      if (s.empty() || p.empty()) return false;
      if (!keys_.contains(key(s, p, "*")) && (o.empty() || !keys_.contains(key(s, p, o)))) return false;
      taken.push_back(fmt::format("{} {} {}", loss.subject, loss.predicate, loss.object));
      return true;
    });
    take_off_input(lost, taken);
  }

private:
  static std::string key(std::string_view s, std::string_view p, std::string_view o) {
    return fmt::format("{}\x1f{}\x1f{}", s, p, o);
  }
  absl::flat_hash_set<std::string> keys_;
};

std::string supplement_iri(std::string_view kind) { return fmt::format("http://supplement.example/{}", kind); }

// What the document's use of names implies, less the names `imported`
// declares (which it then declares as they are).
std::optional<owl::Ontology> declarations_from_use(std::string_view text, std::string_view base_iri,
                                                   const owl::Ontology* imported) {
  std::optional<owl::Ontology> used;
  {
    // The triple parser is one of the readers that run one at a time.
    std::lock_guard<std::mutex> guard(reader_lock());
    try {
      auto declared = usage_declarations(text, base_iri);
      if (!declared || declared->component_count() == 0) return std::nullopt;
      used = std::move(*declared);
    } catch (...) {
      return std::nullopt;
    }
  }
  if (imported == nullptr) return used;
  owl::Ontology out;
  absl::flat_hash_set<std::string_view> named;
  for_each_declaration(*imported, [&](owl::NodeKind kind, std::string_view iri) {
    named.insert(iri);
    out.add_component(owl::ComponentKind::Declaration, {out.name(kind, iri)});
  });
  for_each_declaration(*used, [&](owl::NodeKind kind, std::string_view iri) {
    if (!named.contains(iri)) out.add_component(owl::ComponentKind::Declaration, {out.name(kind, iri)});
  });
  return out;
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
                                                              std::string_view base_iri, const RdfLineMap* lines,
                                                              const owl::Ontology* imported) {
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
  auto parsed = parse_document_text(text, InputFormat::RdfXml, options, base_iri, imported);
  if (!parsed) return traced(std::unexpected(parsed.error()));
  auto mapped = map_parsed(*parsed, options);
  if (!mapped || parsed->unmapped_logic.input.empty()) return traced(std::move(mapped));

  auto declared = declarations_from_use(text, base_iri, imported);
  if (!declared) return traced(std::move(mapped));
  auto reread = parse_document_text(text, InputFormat::RdfXml, options, base_iri, &*declared);
  if (!reread) return traced(std::move(mapped));
  auto remapped = map_parsed(*reread, options);
  if (!remapped || remapped->meta.skipped_axiom_count > mapped->meta.skipped_axiom_count ||
      remapped->unmapped_logic.count > mapped->unmapped_logic.count) {
    return traced(std::move(mapped));
  }
  remapped->declarations_guessed = true;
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

RdfSupplementItems extract_rdf_supplement_items(std::string_view document, std::string_view base_iri) {
  RdfSupplementItems items;
  // The extractors find elements by their text: what an XML literal holds
  // (or a comment, were one left) reads as elements but states nothing.
  if (rdfxml::has_hidden_markup(document)) {
    items.scanned = std::make_unique<std::string>(rdfxml::blank_hidden_markup(document));
  }
  const std::string_view text = items.scanned ? std::string_view(*items.scanned) : document;
  items.ctx = rdfxml::extraction_context(text, base_iri);
  const rdfxml::TranslateContext& ctx = items.ctx;
  auto& x = items;
  const std::function<void()> extractions[] = {
      [&] { x.disjoint_min_cardinality = rdfxml::extract_disjoint_min_cardinality(text, ctx); },
      [&] { x.anonymous_class_assertions = rdfxml::extract_anonymous_class_assertions(text, ctx); },
      [&] { x.complex_subclass_axioms = rdfxml::extract_complex_subclass_axioms(text, ctx); },
      [&] { x.restriction_subclass_axioms = rdfxml::extract_restriction_subclass_axioms(text, ctx); },
      [&] {
        x.class_definitions = rdfxml::extract_complement_axioms(text, ctx);
        for (auto& item : rdfxml::extract_class_equivalences(text, ctx)) x.class_definitions.push_back(std::move(item));
      },
      [&] { x.boolean_equivalences = rdfxml::extract_boolean_equivalences(text, ctx); },
      [&] { x.data_property_ranges = rdfxml::extract_data_property_ranges(text, ctx); },
      [&] { x.property_disjoint_pairs = rdfxml::extract_property_disjoint_pairs(text, ctx); },
      [&] { x.domains = rdfxml::extract_description_property_pairs(text, "rdfs:domain", ctx); },
      [&] { x.object_property_ranges = rdfxml::extract_object_property_ranges(text, ctx); },
      [&] { x.sub_object_properties = rdfxml::extract_sub_object_properties(text, ctx); },
      [&] { x.functional_properties = rdfxml::extract_functional_properties(text, ctx); },
      [&] { x.disjoint_unions = rdfxml::extract_disjoint_unions(text, ctx); },
      [&] { x.negative_data_assertions = rdfxml::extract_negative_data_assertions(text, ctx); },
      [&] { x.thing_data_literals = rdfxml::extract_thing_data_literals(text, ctx); },
      [&] { x.negative_object_assertions = rdfxml::extract_negative_object_assertions(text, ctx); },
  };
  for (const auto& extract : extractions) {
    // Ctrl-C: looked at between extractions; what is read so far is never used.
    if (core::is_cancelled()) break;
    extract();
  }
  return items;
}

std::expected<void, LoadError> apply_rdf_supplements(std::string_view text, MappedOntology& mapped,
                                                     const LoadOptions& options, std::string_view base_iri,
                                                     const owl::Ontology* imported,
                                                     const RdfSupplementItems* extracted) {
  core::CoreOntology& main = mapped.ontology;
  core::ParseMeta& meta = mapped.meta;
  std::optional<RdfSupplementItems> own;
  if (extracted == nullptr) own = extract_rdf_supplement_items(text, base_iri);
  const RdfSupplementItems& items = extracted != nullptr ? *extracted : *own;
  const rdfxml::TranslateContext& ctx = items.ctx;
  HarvestCounter counter;
  // Items are counted one by one and merged in texts of up to 500, so a
  // document with many of them costs a few parses, not one per item.
  auto load_all = [&](const std::vector<std::string>& snippets, std::string_view kind) -> std::expected<void, LoadError> {
    // Ctrl-C: looked at after each extraction and between merged texts.
    if (core::is_cancelled()) return std::unexpected(LoadError::parse(core::kLoadCancelledText));
    for (std::size_t start = 0; start < snippets.size(); start += kSnippetsPerText) {
      if (start > 0 && core::is_cancelled()) return std::unexpected(LoadError::parse(core::kLoadCancelledText));
      std::string body;
      const std::size_t end = std::min(snippets.size(), start + kSnippetsPerText);
      for (std::size_t i = start; i < end; ++i) {
        if (auto r = check_harvest_limit(counter, options); !r) return r;
        body += snippets[i];
        body += '\n';
      }
      // Names written short where they can be: smaller texts to read.
      const rdfxml::OfnPrefixedText short_body = rdfxml::ofn_prefix_table(body);
      auto supplement = parse_supplement_text(fmt::format("{}{}Ontology(<{}>\n{})", kSupplementHead,
                                                          short_body.prefix_declarations, supplement_iri(kind),
                                                          short_body.text),
                                              options);
      if (!supplement) return std::unexpected(supplement.error());
      if (auto r = merge_parsed_supplement(main, meta, options.strict, *supplement); !r) return r;
    }
    return {};
  };
  std::vector<std::string> snippets;
  absl::flat_hash_set<std::string> restriction_nodes, defined_nodes, negative_nodes;
  RecoveredTriples recovered;
  const PropertyKinds kinds(main, ctx, imported);
  // Properties the mapping held as data properties: it mapped every literal
  // value of theirs already, so those values are no supplement (counting
  // them against the harvest limit refused documents the mapping had read
  // whole). Taken before any supplement declares more.
  absl::flat_hash_set<std::string_view> mapped_data_properties;
  for (const auto& l : items.thing_data_literals) {
    if (mapped_data_properties.contains(l.property_iri)) continue;
    if (auto id = core::find_entity(main, l.property_iri)) {
      auto rec = core::entity_at(main, *id);
      if (rec && rec->kind == core::EntityKind::DataProperty) mapped_data_properties.insert(l.property_iri);
    }
  }

  // Restriction nodes disjoint with a class (themselves, by their node id),
  // and the individuals the document types with them.
  for (const auto& item : items.disjoint_min_cardinality) {
    if (!item.individual.empty()) {
      snippets.push_back(fmt::format("Declaration(NamedIndividual(<{0}>))\nClassAssertion({1} <{0}>)", item.individual,
                                     item.ofn));
      continue;
    }
    auto partner = item.class_iri.empty() ? std::optional<std::string>(item.ofn) : rdfxml::ofn_name(item.class_iri);
    if (!partner) continue;
    snippets.push_back((item.class_iri.empty() ? std::string() : class_declaration(*partner)) +
                       fmt::format("DisjointClasses({} {})", item.ofn, *partner));
  }
  if (auto r = load_all(snippets, "disjoint-restriction-supplement"); !r) return r;
  snippets.clear();
  // Named individuals typed with an anonymous class.
  for (const auto& item : items.anonymous_class_assertions) {
    snippets.push_back(fmt::format("Declaration(NamedIndividual(<{0}>))\nClassAssertion({1} <{0}>)", item.iri, item.ofn));
  }
  if (auto r = load_all(snippets, "anonymous-class-assertion-supplement"); !r) return r;
  snippets.clear();
  // Named classes written as restrictions: the node is the restriction (its
  // owl:onProperty and filler say which class it is, as on a blank node), so
  // the class is equivalent to it.
  for (const auto& item : items.complex_subclass_axioms) {
    snippets.push_back(fmt::format("Declaration(Class(<{0}>))\nEquivalentClasses(<{0}> {1})", item.iri, item.ofn));
    restriction_nodes.insert(item.iri);
  }
  if (auto r = load_all(snippets, "named-restriction-supplement"); !r) return r;
  snippets = items.restriction_subclass_axioms;
  if (auto r = load_all(snippets, "anon-restriction-supplement"); !r) return r;
  // Named classes defined as a complement, or by their own boolean or
  // enumeration statement, are equivalent to what it describes.
  snippets.clear();
  for (const auto& item : items.class_definitions) {
    snippets.push_back(fmt::format("Declaration(Class(<{0}>))\nEquivalentClasses(<{0}> {1})", item.iri, item.ofn));
    defined_nodes.insert(item.iri);
  }
  if (auto r = load_all(snippets, "class-equivalence-supplement"); !r) return r;
  snippets.clear();
  for (const auto& pair : items.boolean_equivalences) {
    snippets.push_back(fmt::format("EquivalentClasses({} {})", pair.left, pair.right));
  }
  if (auto r = load_all(snippets, "boolean-binary-equiv-supplement"); !r) return r;

  // Property axioms, each in the form of the kind the property has.
  snippets.clear();
  for (const auto& item : items.data_property_ranges) {
    if (kinds.of(item.iri) != PropertyKind::Data) continue;
    // A range the mapping holds as something else than a datatype is not one.
    if (item.ofn.front() == '<' && !kinds.is_datatype(item.ofn.substr(1, item.ofn.size() - 2)) &&
        kinds.is_known(item.ofn.substr(1, item.ofn.size() - 2))) {
      continue;
    }
    snippets.push_back(fmt::format("Declaration(DataProperty(<{0}>))\nDataPropertyRange(<{0}> {1})", item.iri, item.ofn));
    recovered.add(item.iri, kRdfsRange);
  }
  if (auto r = load_all(snippets, "datatype-range-supplement"); !r) return r;
  snippets.clear();
  for (const auto& item : items.property_disjoint_pairs) {
    const PropertyKind a = kinds.of(item.iri), b = kinds.of(item.ofn);
    if (!is_property(a) || !is_property(b)) continue;
    if (a != b) {
      // Kinds known and apart: the statement is ill-typed, never guessed.
      push_warning(meta, fmt::format("{} in {} parse", "propertyDisjointWith across data and object property kinds skipped",
                                     options.strict ? "strict" : "lenient"));
      if (options.strict) meta.skipped_axiom_count += 1;
      continue;
    }
    snippets.push_back(fmt::format("{0}Disjoint{1}Properties(<{2}> <{3}>)", kinds.declarations(item.iri, item.ofn),
                                   a == PropertyKind::Data ? "Data" : "Object", item.iri, item.ofn));
    recovered.add(item.iri, kPropertyDisjointWith, item.ofn);
  }
  if (auto r = load_all(snippets, "property-disjoint-supplement"); !r) return r;
  snippets.clear();
  for (const auto& item : items.domains) {
    auto cls = rdfxml::ofn_name(item.ofn);
    const PropertyKind kind = kinds.of(item.iri);
    if (!cls || !is_property(kind) || is_datatype_iri(item.ofn) || !kinds.may_be_class(item.ofn)) continue;
    snippets.push_back(fmt::format("{0}{1}{2}PropertyDomain(<{3}> {4})", kinds.declarations(item.iri),
                                   class_declaration(*cls), kind == PropertyKind::Data ? "Data" : "Object", item.iri,
                                   *cls));
    recovered.add(item.iri, kRdfsDomain, item.ofn);
  }
  if (auto r = load_all(snippets, "rdfs-domain-supplement"); !r) return r;
  snippets.clear();
  for (const auto& item : items.object_property_ranges) {
    const PropertyKind kind = kinds.of(item.iri);
    if (kind == PropertyKind::Object && !is_datatype_iri(item.ofn) && kinds.may_be_class(item.ofn)) {
      auto cls = rdfxml::ofn_name(item.ofn);
      if (!cls) continue;
      snippets.push_back(fmt::format("{0}{1}ObjectPropertyRange(<{2}> {3})", kinds.declarations(item.iri),
                                     class_declaration(*cls), item.iri, *cls));
    } else if (kind == PropertyKind::Data && (is_datatype_iri(item.ofn) || kinds.is_datatype(item.ofn))) {
      auto dt = rdfxml::datatype_ofn(item.ofn);
      if (!dt) continue;
      snippets.push_back(fmt::format("{0}DataPropertyRange(<{1}> {2})", kinds.declarations(item.iri), item.iri, *dt));
    } else {
      continue;
    }
    recovered.add(item.iri, kRdfsRange, item.ofn);
  }
  if (auto r = load_all(snippets, "rdfs-range-supplement"); !r) return r;
  snippets.clear();
  for (const auto& item : items.sub_object_properties) {
    const PropertyKind a = kinds.of(item.iri), b = kinds.of(item.ofn);
    if (!is_property(a) || a != b) continue;
    snippets.push_back(fmt::format("{0}Sub{1}PropertyOf(<{2}> <{3}>)", kinds.declarations(item.iri, item.ofn),
                                   a == PropertyKind::Data ? "Data" : "Object", item.iri, item.ofn));
    recovered.add(item.iri, kRdfsSubPropertyOf, item.ofn);
  }
  if (auto r = load_all(snippets, "rdfs-subproperty-supplement"); !r) return r;
  snippets.clear();
  for (const auto& p : items.functional_properties) {
    const PropertyKind kind = kinds.of(p);
    if (!is_property(kind)) continue;
    snippets.push_back(fmt::format("{0}Functional{1}Property(<{2}>)", kinds.declarations(p),
                                   kind == PropertyKind::Data ? "Data" : "Object", p));
    recovered.add(p, kRdfTypeIri, fmt::format("{}FunctionalProperty", kOwl));
  }
  if (auto r = load_all(snippets, "functional-property-supplement"); !r) return r;
  snippets = items.disjoint_unions;
  if (auto r = load_all(snippets, "disjoint-union-supplement"); !r) return r;
  // Negative data property assertions: the negative assertion alone, its
  // value as written (datatype or language kept).
  snippets.clear();
  for (const auto& a : items.negative_data_assertions) {
    snippets.push_back(fmt::format("Declaration(NamedIndividual(<{0}>))\nDeclaration(DataProperty(<{1}>))\n"
                                   "NegativeDataPropertyAssertion(<{1}> <{0}> {2})",
                                   a.source_iri, a.property_iri, a.target));
    if (!a.node_iri.empty()) negative_nodes.insert(a.node_iri);
  }
  if (auto r = load_all(snippets, "data-npa-supplement"); !r) return r;
  // Literal values of named individuals, for properties known as data
  // properties (an undeclared property with a literal may as well be an
  // annotation: it is not guessed).
  snippets.clear();
  for (const auto& l : items.thing_data_literals) {
    if (mapped_data_properties.contains(l.property_iri) || kinds.of(l.property_iri) != PropertyKind::Data) continue;
    snippets.push_back(fmt::format("Declaration(NamedIndividual(<{0}>))\n{1}DataPropertyAssertion(<{2}> <{0}> {3})",
                                   l.subject_iri, kinds.declarations(l.property_iri), l.property_iri, l.literal_text));
  }
  if (auto r = load_all(snippets, "thing-data-literal-supplement"); !r) return r;
  snippets.clear();
  for (const auto& a : items.negative_object_assertions) {
    snippets.push_back(fmt::format("Declaration(NamedIndividual(<{0}>))\nDeclaration(NamedIndividual(<{2}>))\n"
                                   "Declaration(ObjectProperty(<{1}>))\nNegativeObjectPropertyAssertion(<{1}> <{0}> <{2}>)",
                                   a.source_iri, a.property_iri, a.target));
    if (!a.node_iri.empty()) negative_nodes.insert(a.node_iri);
  }
  if (auto r = load_all(snippets, "npa-supplement"); !r) return r;
  // What the supplements now state is no longer unmapped.
  take_recovered(mapped.unmapped_logic, restriction_nodes, kRestrictionTerms, "Restriction");
  take_recovered(mapped.unmapped_logic, defined_nodes, kDefinitionTerms, "Class");
  take_recovered(mapped.unmapped_logic, defined_nodes, kComplementTerms, "Class");
  take_recovered(mapped.unmapped_logic, negative_nodes, kNegativeAssertionTerms, "NegativePropertyAssertion");
  recovered.take_from(mapped.unmapped_logic);
  return {};
}

}  // namespace kavrendil::parser
