#pragma once
// The element scans the supplement extractors share (internal).

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "rdfxml/extract.hpp"
#include "rdfxml/scan.hpp"
#include "rdfxml/translate.hpp"

namespace kavrendil::rdfxml::detail {

struct Node {
  std::size_t offset = 0;  // of the element in the document
  std::string_view tag;
  std::string_view content;
};

// Visits every element `name` that is not nested in an earlier visited one,
// in document order; stops where an end cannot be found. Self-closing
// elements have no content and are passed over unless `with_empty`.
// The elements are found once per document and name; the context keeps them.
const std::vector<ElementIndex::Entry>& indexed_elements(std::string_view document, std::string_view name,
                                                         const TranslateContext& ctx);

template <class F>
void each_element(std::string_view document, std::string_view name, const TranslateContext& ctx, F&& visit,
                  bool with_empty = false) {
  for (const auto& e : indexed_elements(document, name, ctx)) {
    const std::string_view tag = document.substr(e.offset, e.tag_size);
    if (e.self_closing) {
      if (with_empty) visit(Node{e.offset, tag, {}});
    } else if (e.has_content) {
      visit(Node{e.offset, tag, document.substr(e.offset + e.tag_size, e.content_size)});
    }
  }
}

// rdf:about, else rdf:ID as a fragment of the base; validated.
inline std::optional<std::string> subject_iri(std::string_view tag, const TranslateContext& ctx) {
  std::optional<std::string> iri = tag_reference(tag, "rdf:about", ctx);
  if (!iri) {
    if (auto id = own_attribute(tag, "rdf:ID")) iri = resolve_reference(std::string("#") + std::string(*id), ctx.base);
  }
  if (!iri || !is_supplement_iri(*iri)) return std::nullopt;
  return iri;
}

// A node without rdf:about, rdf:ID or rdf:nodeID.
inline bool is_anonymous_tag(std::string_view tag) {
  return !own_attribute(tag, "rdf:about") && !own_attribute(tag, "rdf:ID") && !own_attribute(tag, "rdf:nodeID");
}

// One top-level child element `name` of a content text (absent when there
// are none or several).
inline std::optional<ElementSpan> only_child(std::string_view content, std::string_view name) {
  auto first = find_child_element(content, name);
  if (!first) return std::nullopt;
  if (find_child_element(content.substr(first->end), name)) return std::nullopt;
  return first;
}

// Named rdf:Description and owl:Class nodes defined by their own boolean or
// enumeration child: the complements, or all the others.
std::vector<SupplementItem> named_definitions(std::string_view document, const TranslateContext& ctx, bool complements);

}  // namespace kavrendil::rdfxml::detail
