// Class axioms written on nodes the RDF mapping reads in other forms or not
// at all: restriction nodes with their own disjointness or superclass,
// anonymous classes as types of individuals, complements and boolean
// definitions of named classes, disjoint unions.
#include <fmt/format.h>

#include "rdfxml/extract.hpp"
#include "rdfxml/extract_detail.hpp"
#include "rdfxml/scan.hpp"

namespace kavrendil::rdfxml {

namespace {

using detail::each_element;
using detail::is_anonymous_tag;
using detail::Node;
using detail::subject_iri;

// each_type_child searches the document once per name in this list, so its results come grouped by
// element name, in this order, and not in document order.
constexpr std::string_view kIndividualNodes[] = {"rdf:Description", "owl:NamedIndividual", "owl:Thing"};

// Children that state something about a restriction node rather than
// restrict: they are left out of the restriction's own body.
bool is_statement_about_node(std::string_view name) {
  // These children must stay out of the restriction text. Otherwise a superclass or disjoint class
  // of the node would be read as part of the restriction it is compared with.
  return name == "rdfs:subClassOf" || name == "owl:disjointWith" || name == "owl:equivalentClass";
}

// The restriction a node body describes, its statements about itself left out.
std::optional<std::string> restriction_of(const std::vector<ChildElement>& children, const TranslateContext& ctx) {
  // The body is put together again from the source text of the remaining children, in their order,
  // and translated as a whole. An empty result means the restriction could not be translated, and
  // the callers then write nothing for it.
  std::string body;
  for (const auto& c : children) {
    if (is_statement_about_node(c.name)) continue;
    body.append(c.element);
    body += '\n';
  }
  return restriction_body_to_ofn(body, ctx);
}

// Exact, minimum and maximum forms all count, qualified or not.
bool is_cardinality(std::string_view name) {
  return name == "owl:minCardinality" || name == "owl:maxCardinality" || name == "owl:cardinality" ||
         name == "owl:minQualifiedCardinality" || name == "owl:maxQualifiedCardinality" ||
         name == "owl:qualifiedCardinality";
}

// The class a property element names: its rdf:resource, or the rdf:about of
// its one nested node.
std::optional<std::string> named_object(const ChildElement& child, const TranslateContext& ctx) {
  // The attribute wins over nested content. Without it, exactly one nested element is accepted, as
  // in <owl:disjointWith><owl:Class rdf:about="#B"/></owl:disjointWith>, which gives the IRI of
  // #B. With none or several nested elements the class is not settled, so nothing is returned.
  if (auto iri = tag_reference(child.tag, "rdf:resource", ctx)) return iri;
  auto inner = child_elements(child_element_content(child));
  if (!inner || inner->size() != 1) return std::nullopt;
  return tag_reference(inner->front().tag, "rdf:about", ctx);
}

// Each direct rdf:type child of a named individual node, with its subject.
template <class F>
void each_type_child(std::string_view document, const TranslateContext& ctx, F&& visit) {
  for (std::string_view name : kIndividualNodes) {
    each_element(document, name, ctx, [&](const Node& node) {
      if (!has_open_tag(node.content, "rdf:type")) return;  // most nodes: the subject is not worked out
      auto subject = subject_iri(node.tag, ctx);
      if (!subject) return;
      auto cs = child_elements(node.content);
      if (!cs) return;
      // The node can hold an rdf:type deeper down that belongs to another node. Walking the direct
      // children keeps such a type from being credited to this subject.
      for (const auto& c : *cs) {
        if (c.name == "rdf:type") visit(*subject, c);
      }
    });
  }
}

}  // namespace

// One direct owl:onProperty child is enough, whatever stands beside it. A body that is empty or
// cannot be split into children gives false.
bool is_bare_restriction_body(std::string_view body) {
  auto cs = child_elements(body);
  if (!cs) return false;
  bool on_property = false;
  for (const auto& c : *cs) on_property = on_property || c.name == "owl:onProperty";
  return on_property;
}

// Finds the individuals whose rdf:type points at the blank node node_id and gives each the same
// class_iri and ofn. Every call walks the whole document again. An individual that states the type
// twice yields two items.
std::vector<RestrictionAssertionItem> collect_restriction_members(std::string_view document, std::string_view node_id,
                                                                  const std::string& class_iri, const std::string& ofn,
                                                                  const TranslateContext& ctx) {
  std::vector<RestrictionAssertionItem> out;
  each_type_child(document, ctx, [&](const std::string& subject, const ChildElement& type) {
    auto id = own_attribute(type.tag, "rdf:nodeID");
    if (id && *id == node_id) out.push_back({subject, class_iri, ofn});
  });
  return out;
}

// Each usable owl:disjointWith yields one item with an empty subject for the class-level
// statement, then one item per individual typed by the node. For a restriction with node ID r1
// disjoint with B, and an individual a of type r1, the items are {"", B, ofn} and {a, B, ofn}.
std::vector<RestrictionAssertionItem> extract_disjoint_min_cardinality(std::string_view document,
                                                                       const TranslateContext& ctx) {
  std::vector<RestrictionAssertionItem> out;
  each_element(document, "owl:Restriction", ctx, [&](const Node& node) {
    auto cs = child_elements(node.content);
    if (!cs) return;
    bool cardinality = false;
    for (const auto& c : *cs) cardinality = cardinality || is_cardinality(c.name);
    if (!cardinality) return;
    auto ofn = restriction_of(*cs, ctx);
    if (!ofn) return;
    const auto own_id = own_attribute(node.tag, "rdf:nodeID");
    for (const auto& c : *cs) {
      if (c.name != "owl:disjointWith") continue;
      std::string partner;  // empty: the node itself
      auto id = own_attribute(c.tag, "rdf:nodeID");
      if (id) {
        if (!own_id || *id != *own_id) continue;  // another blank node: the reader's
      } else {
        auto iri = named_object(c, ctx);
        // An unusable partner skips only this statement; later owl:disjointWith children of the
        // same node are still read.
        if (!iri || !is_supplement_iri(*iri)) continue;
        partner = std::move(*iri);
      }
      out.push_back({std::string(), partner, *ofn});
      // Individuals refer to the restriction by its node ID, so a node without one has no members
      // to look up.
      if (own_id) {
        auto members = collect_restriction_members(document, *own_id, partner, *ofn, ctx);
        out.insert(out.end(), members.begin(), members.end());
      }
    }
  });
  return out;
}

std::vector<SupplementItem> extract_anonymous_class_assertions(std::string_view document, const TranslateContext& ctx) {
  std::vector<SupplementItem> out;
  each_type_child(document, ctx, [&](const std::string& subject, const ChildElement& type) {
    // Only a class written inside the rdf:type element is handled here. A self-closing or
    // rdf:resource type has no inline expression to translate.
    if (is_self_closing(type.tag) || own_attribute(type.tag, "rdf:resource")) return;
    auto inner = child_elements(child_element_content(type));
    if (!inner || inner->size() != 1 || !is_anonymous_tag(inner->front().tag)) return;
    if (auto x = class_expr_to_ofn(inner->front().element, ctx)) out.push_back({subject, std::move(*x)});
  });
  return out;
}

std::vector<std::string> extract_restriction_subclass_axioms(std::string_view document, const TranslateContext& ctx) {
  std::vector<std::string> out;
  each_element(document, "owl:Restriction", ctx, [&](const Node& node) {
    if (!is_anonymous_tag(node.tag) || !is_bare_restriction_body(node.content)) return;
    auto cs = child_elements(node.content);
    if (!cs) return;
    // Translated at the first usable superclass and reused for later ones, so a node without any
    // costs no translation.
    std::optional<std::string> x;
    for (const auto& c : *cs) {
      if (c.name != "rdfs:subClassOf") continue;
      auto iri = tag_reference(c.tag, "rdf:resource", ctx);
      if (!iri) continue;
      auto super = ofn_name(*iri);
      if (!super) continue;
      // Leaving the whole node is right here: every further superclass would need the same
      // restriction text.
      if (!x && !(x = restriction_of(*cs, ctx))) return;
      std::string line;
      // A full IRI in angle brackets gets a declaration in the same entry, so one entry can hold
      // two lines. For restriction x and superclass <B> it reads Declaration(Class(<B>)), then
      // SubClassOf(x <B>).
      if (super->front() == '<') line = fmt::format("Declaration(Class({}))\n", *super);
      line += fmt::format("SubClassOf({} {})", *x, *super);
      out.push_back(std::move(line));
    }
  });
  return out;
}

std::vector<SupplementItem> extract_complement_axioms(std::string_view document, const TranslateContext& ctx) {
  return detail::named_definitions(document, ctx, /*complements=*/true);
}

std::vector<BooleanEquivalence> extract_boolean_equivalences(std::string_view document, const TranslateContext& ctx) {
  std::vector<BooleanEquivalence> out;
  auto visit = [&](const Node& node) {
    // A named node is the class its definition describes: the equivalence
    // extractor states that, and the reader maps its owl:equivalentClass.
    if (!is_anonymous_tag(node.tag)) return;
    auto cs = child_elements(node.content);
    if (!cs) return;
    bool boolean = false;
    // The node needs an intersection or a union of its own as the left side. A complement alone
    // does not qualify.
    for (const auto& c : *cs) boolean = boolean || c.name == "owl:intersectionOf" || c.name == "owl:unionOf";
    if (!boolean) return;
    auto left = defined_class_to_ofn(node.content, ctx);
    if (!left) return;
    for (const auto& c : *cs) {
      if (c.name != "owl:equivalentClass") continue;
      std::optional<std::string> right;
      // A reference decides the right side even when ofn_name finds no name for it; nested content
      // is read only when there is no reference.
      if (auto iri = tag_reference(c.tag, "rdf:resource", ctx)) {
        right = ofn_name(*iri);
      } else if (auto inner = child_elements(child_element_content(c)); inner && inner->size() == 1) {
        right = class_expr_to_ofn(inner->front().element, ctx);
      }
      // The left side is copied because each owl:equivalentClass child makes its own pair with it.
      // A child without a readable right side is passed over, and the others still count.
      if (right) out.push_back({*left, std::move(*right)});
    }
  };
  each_element(document, "rdf:Description", ctx, visit);
  each_element(document, "owl:Class", ctx, visit);
  return out;
}

std::vector<std::string> extract_disjoint_unions(std::string_view document, const TranslateContext& ctx) {
  std::vector<std::string> out;
  auto visit = [&](const Node& node) {
    if (!has_open_tag(node.content, "owl:disjointUnionOf")) return;
    // The result serves only as a check. The child is looked up again below because its start tag
    // is needed too.
    auto list = detail::only_child(node.content, "owl:disjointUnionOf");
    if (!list) return;
    auto subject = subject_iri(node.tag, ctx);
    if (!subject) return;
    auto cs = child_elements(node.content);
    if (!cs) return;
    // Points into cs, which must stay alive and unchanged while child is used.
    const ChildElement* child = nullptr;
    for (const auto& c : *cs) {
      if (c.name == "owl:disjointUnionOf") child = &c;
    }
    // Only a collection lists its members directly as nested elements, which is how they are read
    // below.
    if (!child || !(contains(child->tag, "parseType=\"Collection\"") || contains(child->tag, "parseType='Collection'"))) {
      return;
    }
    auto items = child_elements(child_element_content(*child));
    // A disjoint union needs two members; any member not read whole drops it.
    if (!items || items->size() < 2) return;
    std::string members;
    for (const auto& item : *items) {
      auto x = class_expr_to_ofn(item.element, ctx);
      // Leaving out just the unreadable member would claim that the remaining ones cover the whole
      // class, a different axiom.
      if (!x) return;
      members += ' ';
      members += *x;
    }
    // Each member brings its own leading space, so none stands before the second placeholder:
    // subject A with members <B> and <C> gives DisjointUnion(<A> <B> <C>).
    out.push_back(fmt::format("Declaration(Class(<{0}>))\nDisjointUnion(<{0}>{1})", *subject, members));
  };
  each_element(document, "rdf:Description", ctx, visit);
  each_element(document, "owl:Class", ctx, visit);
  return out;
}

}  // namespace kavrendil::rdfxml
