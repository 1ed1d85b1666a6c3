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
template <class F>
void each_element(std::string_view document, std::string_view name, F&& visit, bool with_empty = false) {
  const std::string open = fmt::format("<{}", name);
  const std::string closing = fmt::format("</{}>", name);
  std::size_t pos = 0;
  while ((pos = document.find(open, pos)) != std::string_view::npos) {
    auto tag = tag_at(document, pos);
    if (!tag || element_name(*tag) != name) {  // a longer name with the same beginning
      pos += open.size();
      continue;
    }
    auto end = element_end_with(document, pos, name, closing);
    if (!end) return;
    std::string_view element = document.substr(pos, *end - pos);
    if (is_self_closing(*tag)) {
      if (with_empty) visit(Node{pos, *tag, {}});
    } else {
      std::size_t close = element.rfind(closing);
      if (close != std::string_view::npos && close >= tag->size()) {
        visit(Node{pos, *tag, element.substr(tag->size(), close - tag->size())});
      }
    }
    pos = *end;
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
