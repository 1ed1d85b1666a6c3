#include "parser/rdf_preprocess.hpp"

#include <utility>

#include "rdfxml/extract.hpp"
#include "rdfxml/preprocess.hpp"
#include "rdfxml/scan.hpp"

namespace kavrendil::parser {

namespace {

LoadError to_load_error(const rdfxml::PreprocessError& e) { return LoadError::parse(e.message); }

}  // namespace

std::expected<void, LoadError> check_preprocess_allocation(std::uint64_t& peak, std::uint64_t new_size,
                                                           std::uint64_t max_preprocess_bytes) {
  if (new_size > peak) peak = new_size;
  if (peak > max_preprocess_bytes) return std::unexpected(to_load_error(rdfxml::allocation_error(peak, max_preprocess_bytes)));
  return {};
}

std::expected<RdfPreprocessOutput, LoadError> preprocess_rdf_xml(std::string_view input,
                                                                 std::uint64_t max_expanded_bytes,
                                                                 std::uint64_t max_preprocess_bytes) {
  std::uint64_t peak = input.size();
  if (peak > max_preprocess_bytes) {
    return std::unexpected(to_load_error(rdfxml::allocation_error(peak, max_preprocess_bytes)));
  }
  RdfPreprocessOutput out;
  std::string text;
  bool first = true;
  // Each pass reads the current text and hands back the next one; the old
  // text is released as soon as the new one stands.
  auto step = [&](std::string next) -> std::expected<void, LoadError> {
    text = std::move(next);
    first = false;
    return check_preprocess_allocation(peak, text.size(), max_preprocess_bytes);
  };
  auto current = [&]() -> std::string_view { return first ? input : std::string_view(text); };
  // Passes that can grow the text stop as soon as their output passes the limit.
  auto grown = [&](rdfxml::PassResult<std::string> next) -> std::expected<void, LoadError> {
    if (!next) return std::unexpected(to_load_error(next.error()));
    return step(std::move(*next));
  };

  if (auto r = step(rdfxml::flatten_rdf_start_tag(current())); !r) return std::unexpected(r.error());
  // Elements that repeat an rdf:ID are not dropped: the reader takes a repeated
  // rdf:ID as the same node again, and dropping the element would lose its
  // statements.
  if (auto r = step(rdfxml::sanitize_rdf_ids(current())); !r) return std::unexpected(r.error());
  if (auto r = grown(rdfxml::expand_xml_entities(current(), max_expanded_bytes)); !r) return std::unexpected(r.error());
  out.has_rdf_lists = rdfxml::has_rdf_list_syntax(current());
  if (auto r = grown(rdfxml::typed_literal_markup_to_text(current(), max_preprocess_bytes)); !r) return std::unexpected(r.error());
  if (auto r = step(rdfxml::repair_w3c_namespace_iris(current())); !r) return std::unexpected(r.error());
  if (auto r = step(rdfxml::rdfs_class_to_owl_class(current())); !r) return std::unexpected(r.error());
  if (auto r = grown(rdfxml::declare_axiom_operands(current(), max_preprocess_bytes)); !r) return std::unexpected(r.error());
  if (auto r = grown(rdfxml::typed_nodes_to_description(current(), max_preprocess_bytes)); !r) return std::unexpected(r.error());
  if (auto r = grown(rdfxml::typed_id_nodes_to_description(current(), max_preprocess_bytes)); !r) return std::unexpected(r.error());
  if (auto r = step(rdfxml::wrap_class_intersection(current())); !r) return std::unexpected(r.error());
  // owl:sameAs between two classes or two properties states that two
  // individuals are one (the IRIs are punned); reading it as an equivalence
  // would entail what the document does not, so both sameAs rewrites stay
  // out of the sequence.
  if (auto r = step(rdfxml::typed_description_to_named_individual(current())); !r) return std::unexpected(r.error());
  if (auto r = grown(rdfxml::name_anonymous_typed_descriptions(current(), max_preprocess_bytes)); !r) return std::unexpected(r.error());
  if (auto r = step(rdfxml::expand_all_different(current())); !r) return std::unexpected(r.error());
  // The reader maps the groups as n-ary axioms itself; it needs only their
  // members declared. Pairwise statements would load other axioms than the
  // functional syntax form of the same document.
  if (auto r = grown(rdfxml::expand_all_disjoint(current(), max_preprocess_bytes, rdfxml::GroupForm::DeclareMembers));
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = step(rdfxml::declare_object_properties(current(), harvested_assertion_properties(current()))); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = step(rdfxml::bind_owl_prefix(current())); !r) return std::unexpected(r.error());
  out.text = std::move(text);
  return out;
}

std::vector<std::string> harvested_assertion_properties(std::string_view text) {
  // Only property IRIs are asked for: the base names no result.
  return rdfxml::object_properties_between_individuals(text, rdfxml::extraction_context(text, rdfxml::kAnonymousBase));
}

std::expected<void, LoadError> apply_rdf_supplement_step(std::string_view, core::CoreOntology&, core::ParseMeta&,
                                                         const LoadOptions&, bool) {
  return {};
}

}  // namespace kavrendil::parser
