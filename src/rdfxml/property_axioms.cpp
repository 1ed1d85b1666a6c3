// Property axioms of the property elements and of named descriptions:
// ranges, domains, sub-properties, functionality and disjointness. The
// extractors report what is written; which kind of property each statement
// is about is decided by the loader from what the mapping knows.
#include <algorithm>

#include <fmt/format.h>

#include "rdfxml/extract.hpp"
#include "rdfxml/extract_detail.hpp"
#include "rdfxml/scan.hpp"

namespace kavrendil::rdfxml {

namespace {

using detail::each_element;
using detail::Node;
using detail::subject_iri;

// The objects the top-level children `name` of a node name: an rdf:resource,
// or the rdf:about of the one node nested in the child. An inline anonymous
// class names nothing.
std::vector<std::string> child_objects(std::string_view content, std::string_view name, const TranslateContext& ctx) {
  std::vector<std::string> out;
  // Most nodes have no such child: the text says so before any parsing.
  if (!has_open_tag(content, name)) return out;
  auto cs = child_elements(content);
  if (!cs) return out;
  for (const auto& c : *cs) {
    if (c.name != name) continue;
    std::optional<std::string> iri = tag_reference(c.tag, "rdf:resource", ctx);
    if (!iri) {
      auto inner = child_elements(child_element_content(c));
      if (inner && inner->size() == 1) iri = tag_reference(inner->front().tag, "rdf:about", ctx);
    }
    if (iri && is_supplement_iri(*iri)) out.push_back(std::move(*iri));
  }
  return out;
}

// The node has a direct rdf:type child naming `type` by rdf:resource.
bool typed_as(std::string_view content, std::string_view type, const TranslateContext& ctx) {
  for (const auto& iri : child_objects(content, "rdf:type", ctx)) {
    if (iri == type) return true;
  }
  return false;
}

// Pairs (node, object) of the elements `element` with children `child`.
void element_pairs(std::string_view document, std::string_view element, std::string_view child,
                   const TranslateContext& ctx, std::vector<SupplementItem>& out) {
  each_element(document, element, ctx, [&](const Node& node) {
    // The objects first: most nodes have none, and then the subject is not worked out.
    auto objects = child_objects(node.content, child, ctx);
    if (objects.empty()) return;
    auto subject = subject_iri(node.tag, ctx);
    if (!subject) return;
    for (auto& object : objects) out.push_back({*subject, std::move(object)});
  });
}

template <class T>
void sort_unique(std::vector<T>& items) {
  std::stable_sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

bool is_simple_name(std::string_view local) {
  if (local.empty()) return false;
  for (char ch : local) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> datatype_ofn(std::string_view iri) {
  if (iri.starts_with(kXsdNamespace) && is_simple_name(iri.substr(kXsdNamespace.size()))) {
    return fmt::format("xsd:{}", iri.substr(kXsdNamespace.size()));
  }
  if (iri.starts_with(kRdfsNamespace) && iri.substr(kRdfsNamespace.size()) == "Literal") return "rdfs:Literal";
  if (!is_supplement_iri(iri)) return std::nullopt;
  return fmt::format("<{}>", iri);
}

std::vector<SupplementItem> extract_data_property_ranges(std::string_view document, const TranslateContext& ctx) {
  std::vector<SupplementItem> out;
  auto add = [&](const std::string& subject, std::string_view content) {
    for (const auto& range : child_objects(content, "rdfs:range", ctx)) {
      if (auto dt = datatype_ofn(range)) out.push_back({subject, std::move(*dt)});
    }
  };
  each_element(document, "owl:DatatypeProperty", ctx, [&](const Node& node) {
    if (auto subject = subject_iri(node.tag, ctx)) add(*subject, node.content);
  });
  const std::string data_property = fmt::format("{}DatatypeProperty", kOwlNamespace);
  each_element(document, "rdf:Description", ctx, [&](const Node& node) {
    if (!typed_as(node.content, data_property, ctx)) return;
    if (auto subject = subject_iri(node.tag, ctx)) add(*subject, node.content);
  });
  return out;
}

std::vector<SupplementItem> extract_description_property_pairs(std::string_view document, std::string_view property,
                                                               const TranslateContext& ctx) {
  std::vector<SupplementItem> out;
  element_pairs(document, "rdf:Description", property, ctx, out);
  return out;
}

std::vector<SupplementItem> extract_object_property_ranges(std::string_view document, const TranslateContext& ctx) {
  std::vector<SupplementItem> out = extract_description_property_pairs(document, "rdfs:range", ctx);
  for (std::string_view tag : kPropertyElementTags) element_pairs(document, tag, "rdfs:range", ctx, out);
  return out;
}

std::vector<SupplementItem> extract_sub_object_properties(std::string_view document, const TranslateContext& ctx) {
  std::vector<SupplementItem> out;
  for (std::string_view tag : kPropertyElementTags) element_pairs(document, tag, "rdfs:subPropertyOf", ctx, out);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (auto& item : out) pairs.emplace_back(std::move(item.iri), std::move(item.ofn));
  sort_unique(pairs);
  out.clear();
  for (auto& [p, q] : pairs) out.push_back({std::move(p), std::move(q)});
  return out;
}

std::vector<std::string> extract_functional_properties(std::string_view document, const TranslateContext& ctx) {
  std::vector<std::string> out;
  each_element(
      document, "owl:FunctionalProperty", ctx,
      [&](const Node& node) {
        if (auto subject = subject_iri(node.tag, ctx)) out.push_back(std::move(*subject));
      },
      /*with_empty=*/true);
  const std::string functional = fmt::format("{}FunctionalProperty", kOwlNamespace);
  // A reference resolves to the term only by writing its name, or by a
  // character reference that decodes to it.
  if (contains(document, "FunctionalProperty") || contains(document, "&#")) {
    each_element(document, "rdf:Description", ctx, [&](const Node& node) {
      if (!typed_as(node.content, functional, ctx)) return;
      if (auto subject = subject_iri(node.tag, ctx)) out.push_back(std::move(*subject));
    });
  }
  sort_unique(out);
  return out;
}

std::vector<SupplementItem> extract_property_disjoint_pairs(std::string_view document, const TranslateContext& ctx) {
  return extract_description_property_pairs(document, "owl:propertyDisjointWith", ctx);
}

}  // namespace kavrendil::rdfxml
