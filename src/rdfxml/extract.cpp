#include "rdfxml/extract.hpp"

#include <optional>

#include <fmt/format.h>

#include "rdfxml/scan.hpp"
#include "rdfxml/supplement_literals.hpp"

namespace kavrendil::rdfxml {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kDescription = "rdf:Description";
constexpr std::string_view kDescriptionEnd = "</rdf:Description>";

struct Node {
  std::string_view tag;
  std::string_view content;
};

// Visits every element `name` that is not nested in an earlier visited one,
// in document order; stops where an end cannot be found. Self-closing
// elements have no content and are passed over.
template <class F>
void each_element(std::string_view document, std::string_view name, F&& visit) {
  const std::string open = fmt::format("<{}", name);
  const std::string closing = fmt::format("</{}>", name);
  std::size_t pos = 0;
  while ((pos = document.find(open, pos)) != npos) {
    auto tag = tag_at(document, pos);
    if (!tag || element_name(*tag) != name) {  // a longer name with the same beginning
      pos += open.size();
      continue;
    }
    auto end = element_end_with(document, pos, name, closing);
    if (!end) return;
    std::string_view element = document.substr(pos, *end - pos);
    if (!is_self_closing(*tag)) {
      std::size_t close = element.rfind(closing);
      if (close != npos && close >= tag->size()) visit(Node{*tag, element.substr(tag->size(), close - tag->size())});
    }
    pos = *end;
  }
}

template <class F>
void each_description(std::string_view document, F&& visit) {
  each_element(document, kDescription, std::forward<F>(visit));
}

std::optional<std::string> subject_iri(std::string_view tag, const TranslateContext& ctx) {
  if (auto iri = tag_reference(tag, "rdf:about", ctx)) return iri;
  // rdf:ID names a fragment of the base.
  if (auto id = own_attribute(tag, "rdf:ID")) return resolve_reference(std::string("#") + std::string(*id), ctx.base);
  return std::nullopt;
}

// One top-level child element `name` of a content text (absent when there
// are none or several).
std::optional<ElementSpan> only_child(std::string_view content, std::string_view name) {
  auto first = find_child_element(content, name);
  if (!first) return std::nullopt;
  if (find_child_element(content.substr(first->end), name)) return std::nullopt;
  return first;
}

struct NegativeFrame {
  std::string node;
  std::string source;
  std::string property;
  std::string_view content;
};

std::optional<NegativeFrame> negative_frame(const Node& node, const TranslateContext& ctx) {
  auto source = only_child(node.content, "owl:sourceIndividual");
  auto property = only_child(node.content, "owl:assertionProperty");
  if (!source || !property) return std::nullopt;
  auto source_tag = tag_at(source->text, 0);
  auto property_tag = tag_at(property->text, 0);
  if (!source_tag || !property_tag) return std::nullopt;
  auto p = tag_reference(*property_tag, "rdf:resource", ctx);
  if (!p || !is_supplement_iri(*p)) return std::nullopt;
  std::optional<std::string> s = tag_reference(*source_tag, "rdf:resource", ctx);
  if (!s && !is_self_closing(*source_tag)) {
    // A nested node naming the source; its own statements are mapped with the document.
    std::string_view inner = trim(source->text.substr(source_tag->size()));
    if (auto inner_tag = tag_at(inner, 0)) s = tag_reference(*inner_tag, "rdf:about", ctx);
  }
  if (!s || !is_supplement_iri(*s)) return std::nullopt;
  std::string own = subject_iri(node.tag, ctx).value_or(std::string());
  return NegativeFrame{std::move(own), std::move(*s), std::move(*p), node.content};
}

}  // namespace

TranslateContext extraction_context(std::string_view document, std::string_view fallback_base) {
  TranslateContext ctx;
  ctx.base = reference_base(document, fallback_base);
  ctx.datatype_properties = datatype_property_iris(document, ctx.base);
  return ctx;
}

std::vector<SupplementItem> extract_complex_subclass_axioms(std::string_view document, const TranslateContext& ctx) {
  std::vector<SupplementItem> out;
  each_description(document, [&](const Node& node) {
    if (!find_child_element(node.content, "owl:onProperty")) return;
    auto subject = subject_iri(node.tag, ctx);
    if (!subject || !is_supplement_iri(*subject)) return;
    if (auto x = restriction_body_to_ofn(node.content, ctx)) out.push_back({std::move(*subject), std::move(*x)});
  });
  return out;
}

std::vector<SupplementItem> extract_class_equivalences(std::string_view document, const TranslateContext& ctx) {
  std::vector<SupplementItem> out;
  auto visit = [&](const Node& node) {
    auto subject = subject_iri(node.tag, ctx);
    if (!subject || !is_supplement_iri(*subject)) return;
    if (auto x = defined_class_to_ofn(node.content, ctx)) out.push_back({std::move(*subject), std::move(*x)});
  };
  each_description(document, visit);
  each_element(document, "owl:Class", visit);
  return out;
}

std::vector<NegativeAssertion> extract_negative_object_assertions(std::string_view document,
                                                                  const TranslateContext& ctx) {
  std::vector<NegativeAssertion> out;
  each_description(document, [&](const Node& node) {
    if (find_child_element(node.content, "owl:targetValue")) return;
    auto target = only_child(node.content, "owl:targetIndividual");
    if (!target) return;
    auto frame = negative_frame(node, ctx);
    if (!frame) return;
    auto target_tag = tag_at(target->text, 0);
    if (!target_tag) return;
    auto o = tag_reference(*target_tag, "rdf:resource", ctx);
    if (!o || !is_supplement_iri(*o)) return;
    out.push_back({std::move(frame->node), std::move(frame->source), std::move(frame->property), std::move(*o)});
  });
  return out;
}

std::vector<NegativeAssertion> extract_negative_data_assertions(std::string_view document,
                                                                const TranslateContext& ctx) {
  std::vector<NegativeAssertion> out;
  each_description(document, [&](const Node& node) {
    if (find_child_element(node.content, "owl:targetIndividual")) return;
    auto target = only_child(node.content, "owl:targetValue");
    if (!target) return;
    auto frame = negative_frame(node, ctx);
    if (!frame) return;
    auto target_tag = tag_at(target->text, 0);
    if (!target_tag || is_self_closing(*target_tag) || own_attribute(*target_tag, "rdf:resource")) return;
    std::string_view body = target->text.substr(target_tag->size());
    std::size_t close = body.rfind("</owl:targetValue>");
    if (close == npos) return;
    auto literal = literal_element_ofn(*target_tag, body.substr(0, close), ctx);
    if (!literal) return;
    out.push_back({std::move(frame->node), std::move(frame->source), std::move(frame->property), std::move(*literal)});
  });
  return out;
}

}  // namespace kavrendil::rdfxml
