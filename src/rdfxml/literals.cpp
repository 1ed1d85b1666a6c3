// Literal values of named individuals, and the IRIs a document imports.
#include <fmt/format.h>

#include "rdfxml/extract.hpp"
#include "rdfxml/extract_detail.hpp"
#include "rdfxml/scan.hpp"

namespace kavrendil::rdfxml {

namespace {

using detail::each_element;
using detail::Node;
using detail::subject_iri;

constexpr std::size_t npos = std::string_view::npos;

bool is_vocabulary(std::string_view iri) {
  return iri.starts_with(kRdfNamespace) || iri.starts_with(kRdfsNamespace) || iri.starts_with(kOwlNamespace) ||
         iri.starts_with(kXsdNamespace) || iri.starts_with("http://www.w3.org/XML/1998/namespace");
}

bool has_parse_type(std::string_view tag) { return own_attribute(tag, "rdf:parseType").has_value(); }

}  // namespace

std::vector<LiteralProperty> property_literals(std::string_view content, const TranslateContext& ctx) {
  std::vector<LiteralProperty> out;
  auto cs = child_elements(content);
  if (!cs) return out;
  // An xml:lang written on an enclosing element gives untagged text its
  // language; where the document writes one, only literals that carry their
  // own datatype or language are taken.
  const bool inherited_language = ctx.writes_language;
  for (const auto& c : *cs) {
    // XML literals (parseType="Literal") are the reader's: it writes their
    // canonical form. Resources and collections are no literals.
    if (is_self_closing(c.tag) || has_parse_type(c.tag) || own_attribute(c.tag, "rdf:resource") ||
        own_attribute(c.tag, "rdf:nodeID")) {
      continue;
    }
    auto iri = expand_prefixed_name(c.name, ctx.namespaces);
    if (!iri || is_vocabulary(*iri) || !is_supplement_iri(*iri)) continue;
    const bool own_form = own_attribute(c.tag, "rdf:datatype") || own_attribute(c.tag, "xml:lang");
    if (inherited_language && !own_form) continue;
    std::string_view text = child_element_content(c);
    if (!own_form && trim(text).empty()) continue;
    if (auto literal = literal_element_ofn(c.tag, text, ctx)) out.push_back({std::move(*iri), std::move(*literal)});
  }
  return out;
}

std::vector<HarvestedLiteral> extract_thing_data_literals(std::string_view document, const TranslateContext& ctx) {
  std::vector<HarvestedLiteral> out;
  // Anonymous nodes are named by the reader; a second name here would make
  // two individuals of one.
  auto visit = [&](const Node& node) {
    // The literals first: most nodes have none, and then the subject is not worked out.
    auto literals = property_literals(node.content, ctx);
    if (literals.empty()) return;
    auto subject = subject_iri(node.tag, ctx);
    if (!subject) return;
    for (auto& p : literals) {
      out.push_back({*subject, std::move(p.property_iri), std::move(p.literal_text)});
    }
  };
  each_element(document, "owl:Thing", ctx, visit);
  each_element(document, "rdf:Description", ctx, visit);
  return out;
}

}  // namespace kavrendil::rdfxml
