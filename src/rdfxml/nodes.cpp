// Typed node elements that are direct children of rdf:RDF become rdf:Description
// elements whose first child is an rdf:type naming the class. The start tag
// keeps every attribute it had (the node's name, rdf:nodeID, property
// attributes, xml:lang, xml:base), so the reader sees the same node with the
// same statements; only a node with no name at all gets a generated one.

#include <algorithm>
#include <vector>

#include "rdfxml/preprocess.hpp"
#include "rdfxml/scan.hpp"

namespace kavrendil::rdfxml {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Depth of the element nesting after every tag, computed once for the whole
// text, so that asking whether an element is a direct child of rdf:RDF costs a
// binary search instead of a walk from the start of the document.
class TopLevelIndex {
public:
  explicit TopLevelIndex(std::string_view text) {
    std::size_t depth = 0;
    std::size_t pos = 0;
    while (true) {
      std::size_t lt = text.find('<', pos);
      if (lt == npos) break;
      if (text.substr(lt).starts_with("<!--")) {
        std::size_t close = text.find("-->", lt + 4);
        if (close == npos) break;
        pos = close + 3;
        continue;
      }
      std::size_t gt = text.find('>', lt);
      if (gt == npos) break;
      std::string_view tag = text.substr(lt, gt - lt + 1);
      if (tag.starts_with("</rdf:RDF")) {
        if (depth > 0) --depth;
      } else if (tag.starts_with("<rdf:RDF") && !is_self_closing(tag)) {
        ++depth;
      } else if (tag.starts_with("</")) {
        if (depth > 0) --depth;
      } else if (is_self_closing(tag) || tag.starts_with("<?") || tag.starts_with("<!")) {
        // no change
      } else if (depth > 0) {
        ++depth;
      }
      starts_.push_back(lt);
      depth_after_.push_back(depth);
      pos = gt + 1;
    }
  }

  // The element whose start tag begins at pos is a direct child of rdf:RDF.
  bool is_top_level(std::size_t pos) const {
    if (pos == 0) return false;
    auto it = std::lower_bound(starts_.begin(), starts_.end(), pos);
    if (it == starts_.begin()) return false;
    return depth_after_[static_cast<std::size_t>(it - starts_.begin()) - 1] == 1;
  }

  // Some '<' of the text, in markup or not, that is_top_level accepts opens a
  // tag (through the next '>', or up to the next '<': no name holds one) that
  // passes `test`. Walked forward once: the next '>' and the next '<' are
  // cursors, so a long run of '<' with no '>' is not read once per '<'.
  template <class Test>
  bool any_top_level(std::string_view text, Test test) const {
    std::size_t k = 0;  // the first tag start at or after lt
    std::size_t gt = 0;
    for (std::size_t lt = text.find('<'), next_lt; lt != npos; lt = next_lt) {
      next_lt = text.find('<', lt + 1);
      while (k < starts_.size() && starts_[k] < lt) ++k;
      if (lt == 0 || k == 0 || depth_after_[k - 1] != 1) continue;
      if (gt != npos && gt < lt) gt = text.find('>', lt);
      if (gt == npos) break;
      const std::size_t end = next_lt != npos && next_lt < gt ? next_lt : gt + 1;
      if (test(text.substr(lt, end - lt))) return true;
    }
    return false;
  }

private:
  std::vector<std::size_t> starts_;
  std::vector<std::size_t> depth_after_;
};

bool has_attribute_opening(std::string_view tag, std::string_view name) {
  for (char quote : {'"', '\''}) {
    std::string opening(name);
    opening += '=';
    opening += quote;
    if (contains(tag, opening)) return true;
  }
  return false;
}

struct Conversion {
  std::string_view attributes;  // kept as written
  std::string generated_name;   // empty: the node keeps its own name
  std::string type_iri;
  std::string_view inner;  // empty for a self-closing element
};

void append_conversion(std::string& out, const Conversion& c) {
  out += "<rdf:Description";
  if (!c.attributes.empty()) {
    if (whitespace_at(c.attributes, 0) == 0) out += ' ';
    out.append(c.attributes);
  }
  if (!c.generated_name.empty()) {
    out += " rdf:about=\"";
    out.append(c.generated_name);
    out += '"';
  }
  out += ">\n  <rdf:type rdf:resource=\"";
  out += attribute_text(c.type_iri);
  out += "\"/>\n";
  out.append(c.inner);
  out += "</rdf:Description>";
}

// A rule part written as a typed node stays as it is: naming a rule or an
// atom would make it an individual.
std::optional<std::string> type_iri_of(std::string_view name, const NamespaceMap& ns, bool builtins) {
  if (builtins) {
    if (auto b = owl_builtin_class_iri(name)) return b;
  }
  auto iri = expand_prefixed_name(name, ns);
  if (iri && iri->starts_with(kSwrlNamespacePrefix)) return std::nullopt;
  return iri;
}

// The tag scan shared by both passes: markup that is no start tag is copied
// through its '>'; handle() gets each start tag and returns where to go on.
template <class Handle>
PassResult<std::string> scan_start_tags(std::string_view text, std::size_t reserve, std::uint64_t max_bytes,
                                        Handle handle) {
  return limited_sweep(
      text, reserve, max_bytes, [&](std::size_t pos) { return text.find('<', pos); },
      [&](std::string& out, std::size_t lt) -> std::optional<std::size_t> {
        std::size_t gt = text.find('>', lt);
        if (gt == npos) return std::nullopt;
        std::string_view rest = text.substr(lt);
        if (rest.starts_with("</") || rest.starts_with("<!") || rest.starts_with("<?")) {
          out.append(text.substr(lt, gt + 1 - lt));
          return gt + 1;
        }
        return handle(out, lt, text.substr(lt, gt - lt + 1));
      });
}

std::string blank_name(std::string_view base, std::string_view tag, std::uint64_t n) {
  std::string name(base);
  name += "#_:tn";
  name.append(tag);
  name += std::to_string(n);
  return name;
}

}  // namespace

std::string attribute_text(std::string_view raw) {
  // Raw attribute values are already in escaped form; only a double quote
  // (legal inside single quotes) and a stray '<' need writing out.
  if (raw.find_first_of("\"<") == npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size() + 8);
  for (char c : raw) {
    if (c == '"') out += "&quot;";
    else if (c == '<') out += "&lt;";
    else out += c;
  }
  return out;
}

std::optional<std::string> owl_builtin_class_iri(std::string_view name) {
  if (name == "owl:Thing" || name == "owl:Nothing") {
    std::string iri(kOwlNamespace);
    iri.append(name.substr(4));
    return iri;
  }
  return std::nullopt;
}

bool is_anonymous_typed_empty_tag(std::string_view tag) {
  if (!tag.ends_with("/>")) return false;
  if (tag.starts_with("</") || tag.starts_with("<!") || tag.starts_with("<?")) return false;
  for (std::string_view a : {"rdf:about", "rdf:nodeID", "rdf:ID", "rdf:resource", "rdf:datatype", "rdf:parseType"}) {
    if (has_attribute_opening(tag, a)) return false;
  }
  return typed_node_tag(tag).has_value();
}

bool is_top_level_element(std::string_view text, std::size_t pos) { return TopLevelIndex(text).is_top_level(pos); }

bool has_top_level_typed_nodes(std::string_view text) {
  return TopLevelIndex(text).any_top_level(text, [](std::string_view tag) { return typed_node_tag(tag).has_value(); });
}

PassResult<std::string> typed_nodes_to_description(std::string_view text, std::uint64_t max_bytes) {
  if (!contains(text, "rdf:about")) return std::string(text);
  const NamespaceMap ns = namespace_map(text);
  const TopLevelIndex top(text);
  ElementEnds ends(text);
  return scan_start_tags(text, 512, max_bytes, [&](std::string& out, std::size_t p, std::string_view tag) -> std::size_t {
    auto name = typed_node_tag(tag);
    if (!attr_value(tag, "rdf:about") || !name) {
      out.append(tag);
      return p + tag.size();
    }
    bool self_closing = is_self_closing(tag);
    std::size_t end = p + tag.size();
    if (!self_closing) end = ends.end_at(p).value_or(text.size());
    std::string_view element = text.substr(p, end - p);
    auto element_tag_name = element_name(tag);
    auto type = element_tag_name ? type_iri_of(*element_tag_name, ns, false) : std::nullopt;
    std::string_view inner;
    bool ok = top.is_top_level(p) && type.has_value();
    if (ok && !self_closing) {
      std::string closing = "</";
      closing.append(*element_tag_name);
      closing += '>';
      std::size_t close = element.rfind(closing);
      ok = close != npos && close >= tag.size();
      if (ok) inner = element.substr(tag.size(), close - tag.size());
    }
    if (!ok) {
      out.append(element);
      return end;
    }
    append_conversion(out, Conversion{start_tag_attributes(tag), {}, std::move(*type), inner});
    return end;
  });
}

PassResult<std::string> typed_id_nodes_to_description(std::string_view text, std::uint64_t max_bytes,
                                                      std::string_view name_tag) {
  if (!contains(text, "<")) return std::string(text);
  const NamespaceMap ns = namespace_map(text);
  const std::string base = document_base(text);
  const TopLevelIndex top(text);
  ElementEnds ends(text);
  std::uint64_t counter = 0;
  return scan_start_tags(text, 512, max_bytes, [&](std::string& out, std::size_t p, std::string_view tag) -> std::size_t {
    auto name = typed_node_tag(tag);
    std::size_t after_tag = p + tag.size();
    if (!name || !top.is_top_level(p)) {
      out.append(tag);
      return after_tag;
    }
    auto element_tag_name = element_name(tag);
    if (!element_tag_name) {
      out.append(tag);
      return after_tag;
    }
    if (is_anonymous_typed_empty_tag(tag)) {
      if (auto type = type_iri_of(*name, ns, true)) {
        append_conversion(out, Conversion{start_tag_attributes(tag), blank_name(base, name_tag, ++counter),
                                          std::move(*type), {}});
        return after_tag;
      }
    }
    if (is_self_closing(tag)) {
      out.append(tag);
      return after_tag;
    }
    std::size_t end = ends.end_at(p).value_or(after_tag);
    auto type = type_iri_of(*name, ns, true);
    if (!type) {
      out.append(tag);
      return after_tag;
    }
    std::string_view element = text.substr(p, end - p);
    std::string closing = "</";
    closing.append(*name);
    closing += '>';
    std::size_t close = element.rfind(closing);
    if (close == npos || close < tag.size()) {
      out.append(tag);
      return after_tag;
    }
    std::string generated;
    if (!attr_value(tag, "rdf:about") && !attr_value(tag, "rdf:ID") && !attr_value(tag, "rdf:nodeID")) {
      generated = blank_name(base, name_tag, ++counter);
    }
    append_conversion(out, Conversion{start_tag_attributes(tag), std::move(generated), std::move(*type),
                                      element.substr(tag.size(), close - tag.size())});
    return end;
  });
}

}  // namespace kavrendil::rdfxml
