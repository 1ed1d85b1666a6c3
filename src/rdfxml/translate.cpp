/*
 * Turns OWL class expressions written in RDF/XML into functional-syntax text, working on slices of
 * the text and not on a tree. class_expr_to_ofn takes one element and defined_class_to_ofn bare
 * content; both split it into child elements and go on to a definition or, for an element, a
 * restriction, whose class operands come back to class_expr_to_ofn one level deeper. What is not
 * understood gives an absent result that travels up through the callers, so no half-translated
 * expression gets out. The context passed along supplies the base IRI, the known datatype
 * properties and the list cells found by rdf:nodeID.
 */
#include "rdfxml/translate.hpp"

#include <vector>

#include <fmt/format.h>

#include "core/iri.hpp"
#include "rdfxml/scan.hpp"
#include "rdfxml/supplement_literals.hpp"

namespace kavrendil::rdfxml {

namespace {

constexpr std::size_t npos = std::string_view::npos;

using Child = ChildElement;

// The top-level child elements, in order; comments and processing
// instructions are skipped. Text other than whitespace, or a child whose end
// cannot be found, makes the list absent.
std::optional<std::vector<Child>> children(std::string_view content) {
  std::vector<Child> out;
  std::size_t pos = 0;
  while (pos < content.size()) {
    if (std::size_t ws = whitespace_at(content, pos)) {
      pos += ws;
      continue;
    }
    if (content[pos] != '<') return std::nullopt;
    // Comments have to be taken before tag_at, which stops at the first '>' and would cut a
    // comment that holds one. The search starts four bytes on so that the opening dashes are not
    // read as part of the end mark.
    if (content.substr(pos).starts_with("<!--")) {
      std::size_t end = content.find("-->", pos + 4);
      if (end == npos) return std::nullopt;
      pos = end + 3;
      continue;
    }
    if (content.substr(pos).starts_with("<?")) {
      std::size_t end = content.find("?>", pos + 2);
      if (end == npos) return std::nullopt;
      pos = end + 2;
      continue;
    }
    auto tag = tag_at(content, pos);
    if (!tag) return std::nullopt;
    auto name = element_name(*tag);
    if (!name || name->starts_with('/')) return std::nullopt;
    auto end = element_end(content, pos, *name);
    if (!end) return std::nullopt;
    out.push_back(Child{*name, *tag, content.substr(pos, *end - pos)});
    // Going on from the end of the whole element keeps nested elements out of the list: just
    // siblings are met at this level.
    pos = *end;
  }
  return out;
}

// Content of a child element (empty for a self-closing one).
std::string_view child_content(const Child& c) {
  if (is_self_closing(c.tag)) return {};
  std::string closing = fmt::format("</{}>", c.name);
  // The last closing tag is the element's own; an earlier one may belong to a nested element of
  // the same name. With a start tag of 3 bytes and the closing tag found at 7, the content is the
  // 4 bytes from 3.
  std::size_t close = c.element.rfind(closing);
  if (close == npos || close < c.tag.size()) return {};
  return c.element.substr(c.tag.size(), close - c.tag.size());
}

const Child* find(const std::vector<Child>& cs, std::string_view name) {
  for (const auto& c : cs) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

bool is_collection(std::string_view tag) {
  return contains(tag, "parseType=\"Collection\"") || contains(tag, "parseType='Collection'");
}

std::optional<std::string> join(const std::vector<std::string>& items) {
  if (items.empty()) return std::nullopt;
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

// A list cell written inline: an rdf:Description or rdf:List without a name.
bool is_anonymous_cell(std::string_view tag) {
  auto name = element_name(tag);
  return name && (*name == "rdf:Description" || *name == "rdf:List") && !own_attribute(tag, "rdf:about") &&
         !own_attribute(tag, "rdf:ID") && !own_attribute(tag, "rdf:nodeID");
}

constexpr std::string_view kRdfNil = "http://www.w3.org/1999/02/22-rdf-syntax-ns#nil";

// The cells of a list written with rdf:first and rdf:rest, from the one the
// property element names (rdf:nodeID) or holds (a nested cell). Each cell has
// one rdf:first and one rdf:rest; the list ends in rdf:nil. Anything else (a
// truncated list, a cycle, another end) makes the list absent.
std::optional<std::vector<Child>> list_cells(const Child& list, const TranslateContext& ctx) {
  std::vector<Child> firsts;
  std::string_view content;
  auto cell_of = [&](const Child& holder) -> std::optional<std::string_view> {
    if (auto id = own_attribute(holder.tag, "rdf:nodeID")) {
      auto it = ctx.list_nodes.find(std::string(*id));
      if (it == ctx.list_nodes.end()) return std::nullopt;
      return it->second;
    }
    auto inner = children(child_content(holder));
    if (!inner || inner->size() != 1 || !is_anonymous_cell(inner->front().tag)) return std::nullopt;
    return child_content(inner->front());
  };
  auto first = cell_of(list);
  if (!first) return std::nullopt;
  content = *first;
  // A cell is known by the address where its content begins, so two cells with equal text stay
  // distinct. If b1 leads to b2 and b2 back to b1, the third round meets the address of b1 again
  // and the list is refused; without this the loop would not end.
  absl::flat_hash_set<const char*> seen;
  while (true) {
    if (!seen.insert(content.data()).second) return std::nullopt;  // a cycle
    auto cs = children(content);
    if (!cs) return std::nullopt;
    const Child* head = nullptr;
    const Child* rest = nullptr;
    for (const auto& c : *cs) {
      if (c.name == "rdf:first") {
        if (head) return std::nullopt;
        head = &c;
      } else if (c.name == "rdf:rest") {
        if (rest) return std::nullopt;
        rest = &c;
      } else if (c.name != "rdf:type") {
        return std::nullopt;
      }
    }
    if (!head || !rest) return std::nullopt;
    // The member is the rdf:first element itself when it carries rdf:resource, otherwise the one
    // node inside it. The member callbacks therefore have to read rdf:resource as well as
    // rdf:about.
    if (own_attribute(head->tag, "rdf:resource")) {
      firsts.push_back(*head);
    } else {
      auto member = children(child_content(*head));
      if (!member || member->size() != 1) return std::nullopt;
      firsts.push_back(member->front());
    }
    // A reference here can only be the end of the list: a tail named by another IRI is not
    // followed. The value is resolved first, so the comparison is between full IRIs.
    if (auto end = tag_reference(rest->tag, "rdf:resource", ctx)) {
      if (*end != kRdfNil) return std::nullopt;
      return firsts;
    }
    auto next = cell_of(*rest);
    if (!next) return std::nullopt;
    content = *next;
  }
}

// Members of a list property element (rdf:parseType="Collection", or cells
// of rdf:first and rdf:rest); absent when any member cannot be translated.
template <class F>
std::optional<std::vector<std::string>> collection(const Child& list, const TranslateContext& ctx, F&& member) {
  std::optional<std::vector<Child>> items;
  if (is_collection(list.tag)) {
    items = children(child_content(list));
  } else {
    items = list_cells(list, ctx);
  }
  if (!items) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *items) {
    auto text = member(item);
    // Leaving out just the failed member would give a different class, for a union a narrower one
    // and for an intersection a wider one, so the whole list is given up.
    if (!text) return std::nullopt;
    out.push_back(std::move(*text));
  }
  return out;
}

// An individual named by a member node.
std::optional<std::string> individual(const Child& c, const TranslateContext& ctx) {
  if (auto iri = tag_reference(c.tag, "rdf:about", ctx)) return ofn_name(*iri);
  if (auto iri = tag_reference(c.tag, "rdf:resource", ctx)) return ofn_name(*iri);
  return std::nullopt;
}

// The class a property element names: rdf:resource, or its one child element.
std::optional<std::string> filler_class(const Child& c, const TranslateContext& ctx, int depth) {
  if (auto iri = tag_reference(c.tag, "rdf:resource", ctx)) return ofn_name(*iri);
  auto inner = children(child_content(c));
  if (!inner || inner->size() != 1) return std::nullopt;
  return class_expr_to_ofn(inner->front().element, ctx, depth + 1);
}

// The property of owl:onProperty: a reference, a nested property node, or an
// anonymous owl:inverseOf node.
struct Property {
  std::string text;  // functional-syntax property expression
  std::string iri;   // the named property
  bool inverse = false;
};

std::optional<Property> on_property(const Child& c, const TranslateContext& ctx) {
  if (auto iri = tag_reference(c.tag, "rdf:resource", ctx)) {
    auto name = ofn_name(*iri);
    if (!name) return std::nullopt;
    return Property{*name, *iri, false};
  }
  auto inner = children(child_content(c));
  if (!inner || inner->size() != 1) return std::nullopt;
  const Child& node = inner->front();
  if (auto iri = tag_reference(node.tag, "rdf:about", ctx)) {
    auto name = ofn_name(*iri);
    if (!name) return std::nullopt;
    return Property{*name, *iri, false};
  }
  auto parts = children(child_content(node));
  // The owl:inverseOf child must stand alone, so an anonymous node that also has an rdf:type is
  // refused.
  if (!parts || parts->size() != 1 || parts->front().name != "owl:inverseOf") return std::nullopt;
  auto iri = tag_reference(parts->front().tag, "rdf:resource", ctx);
  if (!iri) return std::nullopt;
  auto name = ofn_name(*iri);
  if (!name) return std::nullopt;
  return Property{fmt::format("ObjectInverseOf({})", *name), *iri, true};
}

std::optional<std::string> literal_child(const Child& c, const TranslateContext& ctx) {
  if (is_self_closing(c.tag) || own_attribute(c.tag, "rdf:resource")) return std::nullopt;
  return literal_element_ofn(c.tag, child_content(c), ctx);
}

std::optional<std::string> data_restriction(const std::vector<Child>& cs, const std::string& p,
                                            const TranslateContext& ctx) {
  const Child* filler = nullptr;
  int fillers = 0;
  for (const auto& c : cs) {
    if (c.name == "owl:onProperty") continue;
    filler = &c;
    ++fillers;
  }
  if (fillers == 0) return std::nullopt;
  const Child* on_range = find(cs, "owl:onDataRange");
  // The loop above counted owl:onDataRange as well. owl:maxQualifiedCardinality with one
  // owl:onDataRange counts 2 and leaves 1; a second owl:onDataRange would leave 2 and is refused.
  if (on_range) --fillers;
  if (fillers != 1) return std::nullopt;
  std::optional<std::string> range;
  if (on_range) {
    auto iri = tag_reference(on_range->tag, "rdf:resource", ctx);
    if (!iri || !(range = ofn_name(*iri))) return std::nullopt;
  }
  for (const auto& c : cs) {
    if (c.name == "owl:onProperty" || c.name == "owl:onDataRange") continue;
    if (c.name == "owl:someValuesFrom" || c.name == "owl:allValuesFrom") {
      auto iri = tag_reference(c.tag, "rdf:resource", ctx);
      if (!iri) return std::nullopt;
      auto dt = ofn_name(*iri);
      if (!dt) return std::nullopt;
      return fmt::format("{}({} {})", c.name == "owl:someValuesFrom" ? "DataSomeValuesFrom" : "DataAllValuesFrom", p,
                         *dt);
    }
    if (c.name == "owl:hasValue") {
      auto lit = literal_child(c, ctx);
      if (!lit) return std::nullopt;
      return fmt::format("DataHasValue({} {})", p, *lit);
    }
    std::string_view head;
    if (c.name == "owl:minCardinality" || c.name == "owl:minQualifiedCardinality") head = "DataMinCardinality";
    if (c.name == "owl:maxCardinality" || c.name == "owl:maxQualifiedCardinality") head = "DataMaxCardinality";
    if (c.name == "owl:cardinality" || c.name == "owl:qualifiedCardinality") head = "DataExactCardinality";
    if (head.empty()) return std::nullopt;
    const bool qualified = contains(c.name, "Qualified");
    if (qualified != range.has_value()) return std::nullopt;
    auto n = cardinality_text(child_content(c));
    if (!n) return std::nullopt;
    return range ? fmt::format("{}({} {} {})", head, *n, p, *range) : fmt::format("{}({} {})", head, *n, p);
  }
  return std::nullopt;
}

bool is_builtin_datatype(std::string_view iri) {
  return iri.starts_with(kXsdNamespace) || iri == "http://www.w3.org/2000/01/rdf-schema#Literal" ||
         iri == "http://www.w3.org/1999/02/22-rdf-syntax-ns#PlainLiteral" ||
         iri == "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString" ||
         iri == "http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral";
}

// A filler that can only be a data range or a literal.
bool has_data_filler(const std::vector<Child>& cs, const TranslateContext& ctx) {
  for (const auto& c : cs) {
    if (c.name == "owl:onDataRange") return true;
    if (c.name == "owl:someValuesFrom" || c.name == "owl:allValuesFrom") {
      auto iri = tag_reference(c.tag, "rdf:resource", ctx);
      if (iri && is_builtin_datatype(*iri)) return true;
    }
    // Plain text content, such as 5 with no attribute, is enough to show a literal; content with a
    // nested element is not, as that may be an individual. A self-closing element needs a datatype
    // or a language.
    if (c.name == "owl:hasValue" && !tag_reference(c.tag, "rdf:resource", ctx) &&
        (own_attribute(c.tag, "rdf:datatype") || own_attribute(c.tag, "xml:lang") ||
         (!is_self_closing(c.tag) && !contains(child_content(c), "<")))) {
      return true;
    }
  }
  return false;
}

// The expression a boolean or enumeration property element defines.
std::optional<std::string> definition_to_ofn(const Child& def, const TranslateContext& ctx, int depth) {
  if (def.name == "owl:complementOf") {
    auto x = filler_class(def, ctx, depth);
    if (!x) return std::nullopt;
    return fmt::format("ObjectComplementOf({})", *x);
  }
  if (def.name == "owl:oneOf") {
    auto members = collection(def, ctx, [&](const Child& c) { return individual(c, ctx); });
    if (!members || members->empty()) return std::nullopt;
    return fmt::format("ObjectOneOf({})", *join(*members));
  }
  auto members = collection(def, ctx, [&](const Child& c) { return class_expr_to_ofn(c.element, ctx, depth + 1); });
  if (!members || members->empty()) return std::nullopt;
  // Callers pass in just the names is_definition accepts, so what gets this far is a union or an
  // intersection. A name added there without a branch here would be written as an intersection.
  const bool is_union = def.name == "owl:unionOf";
  // Functional syntax wants two or more operands in a union or intersection; with one, the
  // expression equals that operand, which takes its place.
  if (members->size() == 1) return std::move(members->front());
  return fmt::format("{}({})", is_union ? "ObjectUnionOf" : "ObjectIntersectionOf", *join(*members));
}

// defined_class_to_ofn repeats these four names in its quick test on the text; a name added to one
// has to be added to the other.
bool is_definition(std::string_view name) {
  return name == "owl:unionOf" || name == "owl:intersectionOf" || name == "owl:complementOf" || name == "owl:oneOf";
}

}  // namespace

std::optional<std::vector<ChildElement>> child_elements(std::string_view content) { return children(content); }

NodeListIndex node_list_index(std::string_view document) {
  NodeListIndex out;
  // Only cells named by rdf:nodeID are indexed: a document without one has none.
  if (!contains(document, "rdf:nodeID")) return out;
  // An id on two cells is ambiguous: the entry is removed and the id kept here, as a third cell
  // would otherwise be taken for the first. The set serves both element names, so one id on an
  // rdf:Description and an rdf:List counts as two.
  absl::flat_hash_set<std::string> twice;
  for (std::string_view name : {std::string_view("rdf:Description"), std::string_view("rdf:List")}) {
    const std::string open = fmt::format("<{}", name);
    std::size_t pos = 0;
    // The next "rdf:first" at or after pos, found again only once passed.
    constexpr std::string_view kFirst = "rdf:first";
    constexpr std::size_t kWindow = 4096;
    std::size_t first_at = 0;
    bool first_known = false;
    while ((pos = document.find(open, pos)) != npos) {
      auto tag = tag_at(document, pos);
      if (!tag) break;
      // Moving past the opening text first lets each continue below go forward, and cells nested
      // in this one are still visited. The element itself starts at pos - open.size().
      pos += open.size();
      if (element_name(*tag) != name || is_self_closing(*tag)) continue;
      auto id = own_attribute(*tag, "rdf:nodeID");
      if (!id) continue;
      // The position is kept until the scan has passed it, and npos for good, because pos only
      // grows within one element name. This saves a search of the rest of the document for each
      // node.
      if (!first_known || (first_at != npos && first_at < pos)) {
        first_at = document.find(kFirst, pos);
        first_known = true;
      }
      // A cell writes its rdf:first within the window after its start tag.
      if (first_at == npos || first_at + kFirst.size() > pos + kWindow) continue;
      auto end = element_end(document, pos - open.size(), name);
      if (!end) continue;
      Child self{name, *tag, document.substr(pos - open.size(), *end - (pos - open.size()))};
      std::string key(*id);
      if (twice.contains(key)) continue;
      if (!out.emplace(key, child_content(self)).second) {
        out.erase(key);
        twice.insert(key);
      }
    }
  }
  return out;
}

std::string_view child_element_content(const ChildElement& child) { return child_content(child); }

std::string reference_base(std::string_view document, std::string_view fallback) {
  std::size_t at = document.find("<rdf:RDF");
  if (at == npos) return std::string(fallback);
  auto tag = tag_at(document, at);
  if (!tag) return std::string(fallback);
  auto value = attr_value(*tag, "xml:base");
  if (!value) return std::string(fallback);
  std::string decoded = decode_xml_references(*value);
  if (decoded.empty() || decoded.find_first_of("<>\" \t\r\n") != std::string::npos) return std::string(fallback);
  // The base keeps a trailing '#' or '/', unlike document_base, because resolve_reference cuts
  // after the last slash and needs to know whether one ends the base.
  return decoded;
}

std::string resolve_reference(std::string_view raw, std::string_view base) {
  std::string value = decode_xml_references(raw);
  // Absolute: a scheme before any '/', '?' or '#'.
  std::size_t colon = value.find(':');
  // With none of the three characters present the search gives npos, which is greater than colon,
  // so urn:x is absolute; in a/b:c the slash comes first and the value is relative.
  if (colon != std::string::npos && colon > 0 && value.find_first_of("/?#") > colon) {
    bool scheme = true;
    for (std::size_t i = 0; i < colon; ++i) {
      char ch = value[i];
      bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (i > 0 && ((ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.'));
      scheme = scheme && ok;
    }
    if (scheme) return value;
  }
  std::string_view b = base;
  // The fragment of the base takes no part: with base urn:x# the value #Dog gives urn:x#Dog, and
  // an empty value gives urn:x.
  std::size_t hash = b.find('#');
  if (hash != npos) b = b.substr(0, hash);
  if (value.empty()) return std::string(b);
  if (value.front() == '#') return std::string(b) + value;
  if (value.front() == '/') {
    // Same scheme and authority.
    std::size_t authority = b.find("://");
    if (authority == npos) return value;
    std::size_t path = b.find('/', authority + 3);
    return std::string(path == npos ? b : b.substr(0, path)) + value;
  }
  std::size_t slash = b.rfind('/');
  std::size_t authority = b.find("://");
  if (slash == npos || (authority != npos && slash < authority + 3)) return std::string(b) + "/" + value;
  return std::string(b.substr(0, slash + 1)) + value;
}

bool is_supplement_iri(std::string_view iri) {
  if (!core::validate_iri_default(iri)) return false;
  for (char ch : iri) {
    // Without the unsigned type, bytes of non-ASCII characters would be negative where char is
    // signed and would fail the control character test.
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || std::string_view("<>\"{}|\\^`()").find(ch) != npos) return false;
  }
  return true;
}

std::optional<std::string> ofn_name(std::string_view iri) {
  // These two are written with the owl prefix and need it declared in the text they go into; other
  // names carry their full IRI.
  if (iri == "http://www.w3.org/2002/07/owl#Thing") return std::string("owl:Thing");
  if (iri == "http://www.w3.org/2002/07/owl#Nothing") return std::string("owl:Nothing");
  if (!is_supplement_iri(iri)) return std::nullopt;
  return fmt::format("<{}>", iri);
}

std::optional<std::string> cardinality_text(std::string_view text) {
  std::string_view t = trim(text);
  // Ten digits are at most 9999999999, which fits the 64-bit result, so stoull cannot overflow;
  // the later test then limits the value to 4294967295. Leading zeros are kept and count towards
  // the ten.
  if (t.empty() || t.size() > 10) return std::nullopt;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  if (std::stoull(std::string(t)) > 0xFFFFFFFFull) return std::nullopt;
  return std::string(t);
}

std::optional<std::string_view> own_attribute(std::string_view tag, std::string_view name) {
  // Only an attribute of the tag itself: the name follows whitespace and is
  // followed by '=' (never the tail of a longer name or text in a value).
  std::size_t pos = 0;
  while ((pos = tag.find(name, pos)) != npos) {
    std::size_t after = pos + name.size();
    while (after < tag.size() && whitespace_at(tag, after)) after += whitespace_at(tag, after);
    if (pos > 0 && whitespace_before(tag, pos) > 0 && after < tag.size() && tag[after] == '=') {
      // Starting at this match keeps attr_value from finding an earlier occurrence that was
      // rejected.
      return attr_value(tag.substr(pos), name);
    }
    pos += name.size();
  }
  return std::nullopt;
}

std::optional<std::string> literal_element_ofn(std::string_view tag, std::string_view content,
                                               const TranslateContext& ctx) {
  // The test is on the raw content: an escaped angle bracket is text and is decoded afterwards,
  // while a bare one means markup, which is not read as a lexical form.
  if (contains(content, "<")) return std::nullopt;
  std::string lexical = decode_xml_references(content);
  if (auto dt = own_attribute(tag, "rdf:datatype")) {
    std::string datatype = resolve_reference(*dt, ctx.base);
    if (!is_supplement_iri(datatype)) return std::nullopt;
    return typed_literal_ofn(lexical, datatype);
  }
  if (auto lang = own_attribute(tag, "xml:lang")) return language_literal_ofn(lexical, decode_xml_references(*lang));
  return plain_literal_ofn(lexical);
}

std::optional<std::string> tag_reference(std::string_view tag, std::string_view name, const TranslateContext& ctx) {
  // Absent means the attribute was not found; an empty value still resolves, to the base without
  // its fragment.
  if (auto v = own_attribute(tag, name)) return resolve_reference(*v, ctx.base);
  return std::nullopt;
}

std::optional<std::string> class_expr_to_ofn(std::string_view element, const TranslateContext& ctx, int depth) {
  // This limit also ends a loop that list_cells cannot see: its record of visited cells lasts for
  // one list, and a class inside cell b1 may have a union that names b1 again.
  if (depth > kMaxTranslationDepth) return std::nullopt;
  element = trim(element);
  auto tag = tag_at(element, 0);
  if (!tag) return std::nullopt;
  auto name = element_name(*tag);
  if (!name) return std::nullopt;
  // A node with a reference stands for the IRI it names, whatever its element name is, and its
  // content is not read.
  if (auto iri = tag_reference(*tag, "rdf:resource", ctx)) return ofn_name(*iri);
  if (auto iri = tag_reference(*tag, "rdf:about", ctx)) return ofn_name(*iri);
  if (tag_reference(*tag, "rdf:ID", ctx) || tag_reference(*tag, "rdf:nodeID", ctx)) return std::nullopt;
  if (*name != "owl:Class" && *name != "rdf:Description" && *name != "owl:Restriction") return std::nullopt;
  if (is_self_closing(*tag)) return std::nullopt;
  Child self{*name, *tag, element};
  auto cs = children(child_content(self));
  if (!cs) return std::nullopt;
  // The test is on the child and not on the element name, so an rdf:Description with
  // owl:onProperty is read as a restriction too. The depth is passed unchanged, as it is the same
  // expression.
  if (find(*cs, "owl:onProperty")) return restriction_body_to_ofn(child_content(self), ctx, depth);
  if (*name == "owl:Restriction") return std::nullopt;
  // One defining child; rdf:type owl:Class and annotations may stand beside it.
  const Child* def = nullptr;
  for (const auto& c : *cs) {
    if (is_definition(c.name)) {
      if (def) return std::nullopt;
      def = &c;
    } else if (c.name == "rdf:type") {
      auto type = tag_reference(c.tag, "rdf:resource", ctx);
      if (!type || (*type != "http://www.w3.org/2002/07/owl#Class" &&
                    *type != "http://www.w3.org/2002/07/owl#Restriction")) {
        return std::nullopt;
      }
    } else if (c.name != "rdfs:label" && c.name != "rdfs:comment") {
      // An unknown child may add to the meaning, so it is refused and not dropped.
      return std::nullopt;
    }
  }
  if (!def) return std::nullopt;
  return definition_to_ofn(*def, ctx, depth);
}

std::optional<std::string> defined_class_to_ofn(std::string_view content, const TranslateContext& ctx) {
  // Without a definition element the content is not parsed.
  if (!has_open_tag(content, "owl:unionOf") && !has_open_tag(content, "owl:intersectionOf") &&
      !has_open_tag(content, "owl:complementOf") && !has_open_tag(content, "owl:oneOf")) {
    return std::nullopt;
  }
  auto cs = children(content);
  if (!cs) return std::nullopt;
  const Child* def = nullptr;
  for (const auto& c : *cs) {
    // Other children are passed over here, where class_expr_to_ofn would refuse unknown ones: the
    // result covers the definition element alone, not the rest of the content.
    if (!is_definition(c.name)) continue;
    if (def) return std::nullopt;  // two definitions: read by neither
    def = &c;
  }
  if (!def) return std::nullopt;
  return definition_to_ofn(*def, ctx, 0);
}

std::optional<std::string> restriction_body_to_ofn(std::string_view body, const TranslateContext& ctx, int depth) {
  if (depth > kMaxTranslationDepth) return std::nullopt;
  auto all = children(body);
  if (!all) return std::nullopt;
  // Typing and annotations do not restrict anything.
  std::vector<Child> cs;
  for (const auto& c : *all) {
    if (c.name == "rdf:type" || c.name == "rdfs:label" || c.name == "rdfs:comment") continue;
    cs.push_back(c);
  }
  const Child* on = find(cs, "owl:onProperty");
  if (!on) return std::nullopt;
  int properties = 0;
  for (const auto& c : cs) properties += c.name == "owl:onProperty";
  if (properties != 1) return std::nullopt;
  auto p = on_property(*on, ctx);
  if (!p) return std::nullopt;
  // A property outside the known datatype properties is still taken as one when its filler shows
  // it, such as owl:someValuesFrom naming an XML Schema type. An inverse stays out, since OWL has
  // inverses for object properties only.
  if (!p->inverse && (ctx.datatype_properties.contains(p->iri) || has_data_filler(cs, ctx))) {
    return data_restriction(cs, p->text, ctx);
  }

  const Child* on_class = find(cs, "owl:onClass");
  std::optional<std::string> qualifier;
  if (on_class) {
    qualifier = filler_class(*on_class, ctx, depth);
    if (!qualifier) return std::nullopt;
  }
  const Child* filler = nullptr;
  for (const auto& c : cs) {
    if (c.name == "owl:onProperty" || c.name == "owl:onClass") continue;
    if (filler) return std::nullopt;  // two fillers: not one restriction
    filler = &c;
  }
  if (!filler) return std::nullopt;
  const std::string_view f = filler->name;
  if (f == "owl:someValuesFrom" || f == "owl:allValuesFrom") {
    // owl:onClass qualifies a cardinality; beside this filler it has no meaning, so the
    // restriction is refused and the class is not silently lost.
    if (qualifier) return std::nullopt;
    auto x = filler_class(*filler, ctx, depth);
    if (!x) return std::nullopt;
    return fmt::format("{}({} {})", f == "owl:someValuesFrom" ? "ObjectSomeValuesFrom" : "ObjectAllValuesFrom",
                       p->text, *x);
  }
  if (f == "owl:hasValue") {
    if (qualifier) return std::nullopt;
    auto iri = tag_reference(filler->tag, "rdf:resource", ctx);
    if (!iri) {
      auto inner = children(child_content(*filler));
      if (!inner || inner->size() != 1) return std::nullopt;
      iri = tag_reference(inner->front().tag, "rdf:about", ctx);
      if (!iri) return std::nullopt;
    }
    auto value = ofn_name(*iri);
    if (!value) return std::nullopt;
    return fmt::format("ObjectHasValue({} {})", p->text, *value);
  }
  if (f == "owl:hasSelf") {
    if (qualifier || p->inverse) return std::nullopt;
    // Only a true value makes a Self restriction; a boolean's lexical form
    // has its surrounding whitespace collapsed away.
    auto datatype = attr_value(filler->tag, "rdf:datatype");
    if (datatype && *datatype != "http://www.w3.org/2001/XMLSchema#boolean") return std::nullopt;
    const std::string_view v = trim(child_content(*filler));
    if (v != "true" && v != "1") return std::nullopt;
    return fmt::format("ObjectHasSelf({})", p->text);
  }
  std::string_view head;
  if (f == "owl:minCardinality" || f == "owl:minQualifiedCardinality") head = "ObjectMinCardinality";
  if (f == "owl:maxCardinality" || f == "owl:maxQualifiedCardinality") head = "ObjectMaxCardinality";
  if (f == "owl:cardinality" || f == "owl:qualifiedCardinality") head = "ObjectExactCardinality";
  if (head.empty()) return std::nullopt;
  const bool qualified = contains(f, "Qualified");
  if (qualified != qualifier.has_value()) return std::nullopt;
  auto n = cardinality_text(child_content(*filler));
  if (!n) return std::nullopt;
  if (qualifier) return fmt::format("{}({} {} {})", head, *n, p->text, *qualifier);
  // The number comes before the property: owl:minCardinality with content 2 on property p gives
  // ObjectMinCardinality(2 p), where p stands for the property's text.
  return fmt::format("{}({} {})", head, *n, p->text);
}

}  // namespace kavrendil::rdfxml
