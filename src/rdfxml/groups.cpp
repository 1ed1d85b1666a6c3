// Class intersections and n-ary group axioms brought into simpler forms.
// Every rewrite keeps what the document states: a class keeps its other
// equivalences, a member of an AllDifferent keeps its other statements, and a
// group whose members cannot all be read stays as it was written.

#include <fmt/format.h>

#include <optional>
#include <unordered_set>
#include <vector>

#include "rdfxml/preprocess.hpp"
#include "rdfxml/scan.hpp"

namespace kavrendil::rdfxml {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_child_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The direct child elements of a content text, or nothing when text content
// or an element without an end stands among them.
std::optional<std::vector<ElementSpan>> direct_children(std::string_view content) {
  std::vector<ElementSpan> children;
  std::size_t pos = 0;
  while (true) {
    while (pos < content.size() && is_child_space(content[pos])) ++pos;
    if (pos >= content.size()) return children;
    if (content[pos] != '<') return std::nullopt;
    std::size_t i = pos + 1;
    while (i < content.size() && content[i] != '/' && content[i] != '>' && !is_child_space(content[i])) ++i;
    std::string_view name = content.substr(pos + 1, i - pos - 1);
    if (name.empty()) return std::nullopt;
    auto end = element_end(content, pos, name);
    if (!end) return std::nullopt;
    children.push_back({pos, *end, content.substr(pos, *end - pos)});
    pos = *end;
  }
}

bool names_the_class(std::string_view start_tag) {
  return attr_value(start_tag, "rdf:about").has_value() || attr_value(start_tag, "rdf:ID").has_value();
}

}  // namespace

bool has_class_intersections(std::string_view text) {
  return contains(text, "<owl:Class") && contains(text, "owl:intersectionOf");
}

std::string wrap_class_intersection(std::string_view text) {
  if (!has_class_intersections(text)) return std::string(text);
  return rewrite_elements(text, "owl:Class", 256, [](std::string& out, const ElementParts& parts) {
    // An anonymous class is itself the intersection; wrapping it would leave
    // a blank class defined by nothing but an equivalence.
    auto intersection = find_child_element(parts.content, "owl:intersectionOf");
    auto children = direct_children(parts.content);
    if (!names_the_class(parts.start_tag) || !intersection || !children) return false;
    std::string others;
    for (const auto& child : *children) {
      if (child.start == intersection->start) continue;
      others.append(child.text);
      if (!child.text.ends_with('\n')) others += '\n';
    }
    out.append(parts.start_tag);
    if (!trim(others).empty()) {
      out.append(trim_end(others));
      out += '\n';
    }
    out += "  <owl:equivalentClass>\n    <owl:Class>\n      ";
    out.append(intersection->text);
    out += "\n    </owl:Class>\n  </owl:equivalentClass>\n";
    out.append(parts.element.substr(parts.start_tag.size() + parts.content.size()));
    return true;
  });
}

bool has_all_different(std::string_view text) { return contains(text, "<owl:AllDifferent"); }

std::string expand_all_different(std::string_view text) {
  if (!has_all_different(text)) return std::string(text);
  // Steps 1 and 2, inside AllDifferent elements only: their owl:members lists
  // are written as owl:distinctMembers and a name given to the group goes.
  std::string t;
  t.reserve(text.size() + 64);
  std::size_t pos = 0;
  while (true) {
    std::size_t at = text.find("<owl:AllDifferent", pos);
    if (at == npos) break;
    t.append(text.substr(pos, at - pos));
    std::size_t gt = text.find('>', at);
    if (gt == npos) {
      pos = at;
      break;
    }
    std::string tag(text.substr(at, gt + 1 - at));
    std::size_t about = tag.find("rdf:about=\"");
    if (about != npos) {
      std::size_t q = tag.find('"', about + 11);
      if (q != npos) {
        std::size_t after = q + 1;
        while (after < tag.size() && whitespace_at(tag, after) != 0) after += whitespace_at(tag, after);
        tag.erase(about, after - about);
      }
    }
    t.append(tag);
    std::size_t end = element_end(text, at, "owl:AllDifferent").value_or(gt + 1);
    if (end < gt + 1) end = gt + 1;
    t.append(replace_all(text.substr(gt + 1, end - gt - 1), "owl:members", "owl:distinctMembers"));
    pos = end;
  }
  t.append(text.substr(pos));

  // Step 3: the member list of the first AllDifferent, searched inside it.
  std::size_t a = t.find("<owl:AllDifferent");
  if (a == npos) return t;
  std::size_t a_end = element_end(t, a, "owl:AllDifferent").value_or(npos);
  if (a_end == npos) return t;
  std::size_t k = t.find("<owl:distinctMembers", a);
  if (k == npos || k >= a_end) return t;
  std::size_t m = t.find('>', k);
  if (m == npos || m >= a_end) return t;
  ++m;
  std::size_t p = t.find("</owl:distinctMembers>", m);
  if (p == npos || p >= a_end) return t;

  std::string_view content = std::string_view(t).substr(m, p - m);
  std::string members;
  std::string moved;
  std::size_t c = 0;
  // The next "/>" and "</rdf:Description>" are remembered between members so
  // that a long list is searched once.
  std::size_t sc = content.find("/>");
  std::size_t ce = content.find("</rdf:Description>");
  while (true) {
    std::size_t d = content.find("<rdf:Description", c);
    if (d == npos) break;
    members.append(content.substr(c, d - c));
    std::size_t member_end = npos;
    if (sc != npos && sc < d) sc = content.find("/>", d);
    if (ce != npos && ce < d) ce = content.find("</rdf:Description>", d);
    std::size_t next_lt = content.find('<', d + 1);
    if (sc != npos && (next_lt == npos || next_lt > sc)) {
      member_end = sc + 2;
    } else if (ce != npos) {
      member_end = ce + 18;
    }
    if (member_end == npos) {
      c = d;
      break;
    }
    std::string_view member = content.substr(d, member_end - d);
    c = member_end;
    std::size_t tag_end = member.find('>');
    std::string_view start_tag = member.substr(0, tag_end + 1);
    auto x = attr_value(start_tag, "rdf:about");
    // Attributes beside rdf:about are statements too: such a member stays.
    bool plain_tag = x && pieces(start_tag_attributes(start_tag)).size() == 1;
    if (!x || !plain_tag) {
      members.append(member);
      continue;
    }
    std::string about = attribute_text(*x);
    std::string_view body;
    if (!is_self_closing(start_tag)) body = member.substr(start_tag.size(), member.size() - 18 - start_tag.size());
    // Each owl:sameAs goes into a description of its own; whatever else the
    // member states goes into one more description, so nothing is lost.
    std::string rest;
    std::size_t b = 0;
    while (true) {
      std::size_t s = body.find("<owl:sameAs", b);
      if (s == npos) break;
      std::size_t sgt = body.find('>', s);
      if (sgt == npos) break;
      std::string_view same_tag = body.substr(s, sgt + 1 - s);
      std::size_t same_end = sgt + 1;
      if (!is_self_closing(same_tag)) {
        std::size_t ce = body.find("</owl:sameAs>", sgt);
        same_end = ce == npos ? body.size() : ce + 13;
      }
      auto y = attr_value(same_tag, "rdf:resource");
      if (!y || !is_self_closing(same_tag)) {
        rest.append(body.substr(b, same_end - b));
        b = same_end;
        continue;
      }
      rest.append(body.substr(b, s - b));
      b = same_end;
      moved += fmt::format("  <rdf:Description rdf:about=\"{}\">\n    <owl:sameAs rdf:resource=\"{}\"/>\n"
                           "  </rdf:Description>\n",
                           about, attribute_text(*y));
    }
    rest.append(body.substr(b));
    if (!trim(rest).empty()) {
      moved += fmt::format("  <rdf:Description rdf:about=\"{}\">\n    {}\n  </rdf:Description>\n", about, trim(rest));
    }
    members += fmt::format("    <owl:NamedIndividual rdf:about=\"{}\"/>\n", about);
  }
  members.append(content.substr(c));
  std::string out;
  out.reserve(t.size() + moved.size() + members.size());
  out.append(std::string_view(t).substr(0, a));
  out.append(moved);
  out.append(std::string_view(t).substr(a, m - a));
  out.append(members);
  out.append(std::string_view(t).substr(p));
  return out;
}

namespace {

struct GroupKind {
  std::string_view group;
  std::string_view property;
  std::string_view declaration;
};

constexpr GroupKind kClassGroup{"owl:AllDisjointClasses", "owl:disjointWith", "owl:Class"};
constexpr GroupKind kPropertyGroup{"owl:AllDisjointProperties", "owl:propertyDisjointWith", "owl:ObjectProperty"};

// The members of a group's list, each a direct child naming its member with
// rdf:about; nothing when any member is written otherwise.
std::optional<std::vector<std::string_view>> group_members(std::string_view group_text) {
  std::string_view list_name = contains(group_text, "<owl:members") ? "owl:members" : "owl:distinctMembers";
  std::string open = "<";
  open.append(list_name);
  std::size_t k = group_text.find(open);
  if (k == npos) return std::nullopt;
  std::size_t gt = group_text.find('>', k);
  if (gt == npos) return std::nullopt;
  std::string close = "</";
  close.append(list_name);
  close += '>';
  std::size_t c = group_text.find(close, gt);
  if (c == npos) return std::nullopt;
  auto children = direct_children(group_text.substr(gt + 1, c - gt - 1));
  if (!children) return std::nullopt;
  std::vector<std::string_view> members;
  for (const auto& child : *children) {
    std::size_t tag_end = child.text.find('>');
    auto about = attr_value(child.text.substr(0, tag_end + 1), "rdf:about");
    if (!about) return std::nullopt;
    members.push_back(*about);
  }
  return members;
}

}  // namespace

PassResult<std::string> expand_members_pairwise(std::string_view text, std::string_view group,
                                                std::string_view property, std::string_view declaration,
                                                const std::unordered_set<std::string_view>& data_properties,
                                                std::uint64_t max_bytes, GroupForm form) {
  std::string open = "<";
  open.append(group);
  std::string close = "</";
  close.append(group);
  close += '>';
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // Declarations of members go after the root start tag: a group nested in a
  // property element has no room for more node elements beside it.
  const std::optional<std::size_t> root =
      form == GroupForm::DeclareMembers ? root_insertion_point(text) : std::nullopt;
  std::string declarations;
  // Each group is handled once, in one sweep; one that cannot be expanded is
  // copied and the sweep goes on after it.
  while (true) {
    std::size_t g = text.find(open, pos);
    if (g == npos) break;
    out.append(text.substr(pos, g - pos));
    std::size_t end = text.find(close, g);
    if (end == npos) {
      pos = g;
      break;
    }
    end += close.size();
    std::string_view element = text.substr(g, end - g);
    pos = end;
    auto members = group_members(element);
    if (!members || members->size() > kMaxGroupMembers) {
      out.append(element);
      continue;
    }
    for (std::string_view m : *members) {
      // A data property among property members keeps its own kind.
      std::string_view kind = declaration;
      if (declaration == "owl:ObjectProperty" && data_properties.contains(m)) kind = "owl:DatatypeProperty";
      (root && *root <= g ? declarations : out) += fmt::format("  <{} rdf:about=\"{}\"/>\n", kind, attribute_text(m));
    }
    if (form == GroupForm::DeclareMembers) {
      out.append(element);
      continue;
    }
    for (std::size_t i = 0; i < members->size(); ++i) {
      for (std::size_t j = i + 1; j < members->size(); ++j) {
        out += fmt::format("  <rdf:Description rdf:about=\"{}\">\n    <{} rdf:resource=\"{}\"/>\n  </rdf:Description>\n",
                           attribute_text((*members)[i]), property, attribute_text((*members)[j]));
      }
      if (out.size() + (text.size() - pos) > max_bytes) {
        return std::unexpected(allocation_error(out.size() + (text.size() - pos), max_bytes));
      }
    }
  }
  out.append(text.substr(pos));
  if (!declarations.empty()) {
    if (out.size() + declarations.size() > max_bytes) {
      return std::unexpected(allocation_error(out.size() + declarations.size(), max_bytes));
    }
    out.insert(*root, declarations);
  }
  return out;
}

bool has_all_disjoint(std::string_view text) {
  return contains(text, "AllDisjointClasses") || contains(text, "AllDisjointProperties");
}

PassResult<std::string> expand_all_disjoint(std::string_view text, std::uint64_t max_bytes, GroupForm form) {
  if (!has_all_disjoint(text)) return std::string(text);
  std::unordered_set<std::string_view> data_properties;
  {
    std::size_t pos = 0;
    while (true) {
      std::size_t at = text.find("<owl:DatatypeProperty", pos);
      if (at == npos) break;
      std::size_t gt = text.find('>', at);
      if (gt == npos) break;
      if (auto about = attr_value(text.substr(at, gt + 1 - at), "rdf:about")) data_properties.insert(*about);
      pos = gt + 1;
    }
  }
  // Declared by an rdf:type child too (by then typed nodes are written so).
  const std::vector<std::string> described = typed_by_child(text, "owl:DatatypeProperty", document_base(text));
  for (const auto& iri : described) data_properties.insert(iri);
  auto classes = expand_members_pairwise(text, kClassGroup.group, kClassGroup.property, kClassGroup.declaration,
                                         data_properties, max_bytes, form);
  if (!classes) return classes;
  auto properties = expand_members_pairwise(*classes, kPropertyGroup.group, kPropertyGroup.property,
                                            kPropertyGroup.declaration, data_properties, max_bytes, form);
  return properties;
}

}  // namespace kavrendil::rdfxml
