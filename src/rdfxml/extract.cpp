/*
 * Finds OWL constructs by scanning RDF/XML text, without building a tree, and turns them into
 * functional-syntax items. A caller builds one context with extraction_context and hands it to the
 * extractors together with the same document. They walk nodes through each_element, whose
 * positions come from indexed_elements and are kept in the context, so later extractors asking for
 * the same element name skip the scan. Nodes hold views into the document, which must therefore
 * outlive the walk. A node that fails a check is dropped silently.
 */
#include "rdfxml/extract.hpp"

#include <optional>

#include <fmt/format.h>

#include "rdfxml/extract_detail.hpp"
#include "rdfxml/preprocess.hpp"
#include "rdfxml/scan.hpp"
#include "rdfxml/supplement_literals.hpp"

namespace kavrendil::rdfxml {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kDescription = "rdf:Description";
constexpr std::string_view kDescriptionEnd = "</rdf:Description>";

using detail::each_element;
using detail::Node;
using detail::only_child;
using detail::subject_iri;

template <class F>
void each_description(std::string_view document, const TranslateContext& ctx, F&& visit) {
  // with_empty stays at its default, so a self-closing description never reaches a visitor;
  // content can still be an empty text.
  each_element(document, kDescription, ctx, std::forward<F>(visit));
}

// The part both negative assertion forms share. The strings are owned, while content is a view
// into the document.
struct NegativeFrame {
  std::string node;
  std::string source;
  std::string property;
  std::string_view content;
};

// Gives a frame only when the node has exactly one source and one property child and both resolve
// to IRIs that pass is_supplement_iri; the target is left to the caller.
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
    // Trimming lets tag_at match at position 0 despite indentation. With <owl:Thing
    // rdf:about="#a"/> inside the child, #a is the source; a nested node without rdf:about leaves
    // s empty and the frame is dropped.
    if (auto inner_tag = tag_at(inner, 0)) s = tag_reference(*inner_tag, "rdf:about", ctx);
  }
  if (!s || !is_supplement_iri(*s)) return std::nullopt;
  // A missing subject does not reject the frame: the node IRI stays empty, both for a blank node
  // and for a name that fails validation.
  std::string own = subject_iri(node.tag, ctx).value_or(std::string());
  return NegativeFrame{std::move(own), std::move(*s), std::move(*p), node.content};
}

// An xml:lang on an element that holds other elements (rdf:RDF, a node, a
// property element with a nested node): text below it may inherit the tag.
// An xml:lang on a property element holding text is that literal's own.
bool encloses_language(std::string_view document) {
  std::size_t pos = 0;
  while ((pos = document.find("xml:lang", pos)) != npos) {
    std::size_t lt = document.rfind('<', pos);
    std::size_t gt = document.find('>', pos);
    // Moves past the match before any continue, so the loop always advances.
    pos += 8;
    if (lt == npos || gt == npos) continue;
    auto tag = tag_at(document, lt);
    // The tag must end at the very '>' found after the match, or xml:lang was not inside it. In <p
    // xml:lang="en"> the tag has 17 characters and '>' is at 16, so 0 + 17 equals 16 + 1. In
    // <p>xml:lang</p> the tag has 3 and the next '>' is at 14, so it is skipped.
    if (!tag || lt + tag->size() != gt + 1 || is_self_closing(*tag)) continue;
    std::string_view after = trim_start(document.substr(gt + 1));
    if (after.starts_with('<') && !after.starts_with("</")) return true;
  }
  return false;
}

}  // namespace

const std::vector<ElementIndex::Entry>& detail::indexed_elements(std::string_view document, std::string_view name,
                                                                 const TranslateContext& ctx) {
  ElementIndex& index = ctx.elements;
  // The document is recognised by address and length, not by its text, so the buffer must not
  // change while a context is in use. Switching documents clears the lists and ends references
  // returned earlier.
  if (index.document != document.data() || index.document_size != document.size()) {
    index.by_name.clear();
    index.document = document.data();
    index.document_size = document.size();
  }
  // The entry is made before the scan, so a name with no elements is remembered as an empty list
  // and not searched again.
  auto [it, fresh] = index.by_name.try_emplace(std::string(name));
  if (!fresh) return it->second;
  std::vector<ElementIndex::Entry>& out = it->second;
  const std::string open = fmt::format("<{}", name);
  const std::string closing = fmt::format("</{}>", name);
  std::size_t pos = 0;
  while ((pos = document.find(open, pos)) != std::string_view::npos) {
    auto tag = tag_at(document, pos);
    if (!tag || element_name(*tag) != name) {  // a longer name with the same beginning
      pos += open.size();
      continue;
    }
    // Where an end cannot be found the walk stops.
    auto end = element_end_with(document, pos, name, closing);
    if (!end) break;
    std::string_view element = document.substr(pos, *end - pos);
    ElementIndex::Entry entry{pos, tag->size(), 0, is_self_closing(*tag), false};
    if (!entry.self_closing) {
      // The last closing tag is the element's own; earlier ones belong to nested elements of the
      // same name. In <owl:Class>ab</owl:Class> it is at 13 and the tag has 11 characters, giving
      // a content size of 2.
      std::size_t close = element.rfind(closing);
      // Keeps the unsigned subtraction below from wrapping. An entry left without content stays in
      // the list, but each_element passes it over.
      if (close != std::string_view::npos && close >= tag->size()) {
        entry.has_content = true;
        entry.content_size = close - tag->size();
      }
    }
    out.push_back(entry);
    pos = *end;
  }
  return out;
}

absl::flat_hash_set<std::string> datatype_property_iris(std::string_view document, std::string_view base) {
  absl::flat_hash_set<std::string> out;
  // tag_reference needs a context, and the full one is not ready yet: extraction_context calls
  // this function while filling it. Only the base is set.
  TranslateContext ctx{std::string(base), {}, {}, false, {}};
  std::size_t pos = 0;
  while ((pos = document.find("<owl:DatatypeProperty", pos)) != std::string_view::npos) {
    auto tag = tag_at(document, pos);
    if (!tag) break;
    if (auto iri = tag_reference(*tag, "rdf:about", ctx)) {
      out.insert(*iri);
    } else if (auto id = own_attribute(*tag, "rdf:ID")) {
      out.insert(resolve_reference(std::string("#") + decode_xml_references(*id), base));
    }
    // Steps over the opening tag only, so declarations nested inside this element are found too.
    pos += tag->size();
  }
  // The same declaration written as an rdf:type child.
  for (const auto& iri : typed_by_child(document, "owl:DatatypeProperty", base)) out.insert(node_iri(iri, base));
  return out;
}

TranslateContext extraction_context(std::string_view document, std::string_view fallback_base) {
  TranslateContext ctx;
  ctx.base = reference_base(document, fallback_base);
  // Needs ctx.base, so the base has to be set first.
  ctx.datatype_properties = datatype_property_iris(document, ctx.base);
  ctx.namespaces = namespace_map(document);
  ctx.writes_language = encloses_language(document);
  ctx.list_nodes = node_list_index(document);
  return ctx;
}

std::vector<SupplementItem> extract_complex_subclass_axioms(std::string_view document, const TranslateContext& ctx) {
  std::vector<SupplementItem> out;
  each_description(document, ctx, [&](const Node& node) {
    if (!find_child_element(node.content, "owl:onProperty")) return;
    auto subject = subject_iri(node.tag, ctx);
    if (!subject) return;
    if (auto x = restriction_body_to_ofn(node.content, ctx)) out.push_back({std::move(*subject), std::move(*x)});
  });
  return out;
}

std::vector<SupplementItem> detail::named_definitions(std::string_view document, const TranslateContext& ctx,
                                                     bool complements) {
  std::vector<SupplementItem> out;
  auto visit = [&](const Node& node) {
    // The definition first: most nodes have none, and then the subject is not worked out.
    auto x = defined_class_to_ofn(node.content, ctx);
    // Looks at the outermost term only. With complements false, ObjectComplementOf(...) is
    // skipped, while a union that merely contains a complement is kept, so each definition goes to
    // one side.
    if (!x || x->starts_with("ObjectComplementOf(") != complements) return;
    auto subject = subject_iri(node.tag, ctx);
    if (!subject) return;
    out.push_back({std::move(*subject), std::move(*x)});
  };
  each_description(document, ctx, visit);
  // Nesting is tracked per element name, so an owl:Class inside a description is still visited
  // here. A class defined in both forms gives two items.
  each_element(document, "owl:Class", ctx, visit);
  return out;
}

std::vector<SupplementItem> extract_class_equivalences(std::string_view document, const TranslateContext& ctx) {
  // A complement is the complement extractor's.
  return detail::named_definitions(document, ctx, /*complements=*/false);
}

std::vector<NegativeAssertion> extract_negative_object_assertions(std::string_view document,
                                                                  const TranslateContext& ctx) {
  std::vector<NegativeAssertion> out;
  each_description(document, ctx, [&](const Node& node) {
    // A node with both kinds of target is rejected here and in the data form, so it yields no
    // assertion at all.
    if (find_child_element(node.content, "owl:targetValue")) return;
    auto target = only_child(node.content, "owl:targetIndividual");
    if (!target) return;
    auto frame = negative_frame(node, ctx);
    if (!frame) return;
    auto target_tag = tag_at(target->text, 0);
    if (!target_tag) return;
    // Unlike the source, the target is read from rdf:resource alone; a nested node gives no item.
    auto o = tag_reference(*target_tag, "rdf:resource", ctx);
    if (!o || !is_supplement_iri(*o)) return;
    out.push_back({std::move(frame->node), std::move(frame->source), std::move(frame->property), std::move(*o)});
  });
  return out;
}

std::vector<NegativeAssertion> extract_negative_data_assertions(std::string_view document,
                                                                const TranslateContext& ctx) {
  std::vector<NegativeAssertion> out;
  each_description(document, ctx, [&](const Node& node) {
    if (find_child_element(node.content, "owl:targetIndividual")) return;
    auto target = only_child(node.content, "owl:targetValue");
    if (!target) return;
    auto frame = negative_frame(node, ctx);
    if (!frame) return;
    auto target_tag = tag_at(target->text, 0);
    // A self-closing value holds no text and rdf:resource names a node, so neither is read as a
    // literal.
    if (!target_tag || is_self_closing(*target_tag) || own_attribute(*target_tag, "rdf:resource")) return;
    // Untagged text under an enclosing xml:lang is not known to be a string.
    if (ctx.writes_language && !own_attribute(*target_tag, "rdf:datatype") && !own_attribute(*target_tag, "xml:lang")) {
      return;
    }
    std::string_view body = target->text.substr(target_tag->size());
    // For <owl:targetValue>5</owl:targetValue> the body after the tag is 5</owl:targetValue>,
    // close is 1 and the literal text is 5.
    std::size_t close = body.rfind("</owl:targetValue>");
    if (close == npos) return;
    auto literal = literal_element_ofn(*target_tag, body.substr(0, close), ctx);
    if (!literal) return;
    out.push_back({std::move(frame->node), std::move(frame->source), std::move(frame->property), std::move(*literal)});
  });
  return out;
}

}  // namespace kavrendil::rdfxml
