// Declarations for IRIs the document uses without saying what they are:
// operands of equivalence and disjointness statements, classes used as node
// element names, properties used as property elements, and the properties of
// object property assertions between individuals. A property the document
// declares as a data or annotation property is never declared otherwise.

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rdfxml/preprocess.hpp"
#include "rdfxml/scan.hpp"

namespace kavrendil::rdfxml {

namespace {

constexpr std::size_t npos = std::string_view::npos;

using TextSet = std::unordered_set<std::string>;

// Never written into a declaration: an IRI holding markup characters.
bool declarable(std::string_view iri) { return iri.find_first_of("<>'&\"") == npos; }

void append_lines(std::string& out, std::string_view element, const std::set<std::string>& iris) {
  for (const auto& iri : iris) {
    if (!declarable(iri)) continue;
    out += fmt::format("  <{} rdf:about=\"{}\"/>\n", element, iri);
  }
}

TextSet as_set(const std::vector<std::string>& values) { return TextSet(values.begin(), values.end()); }

// Every start tag that begins with "<" + name, in document order.
template <class Visit>
void for_each_start_tag(std::string_view text, std::string_view name, Visit visit) {
  std::string open = "<";
  open.append(name);
  std::size_t pos = 0;
  while (true) {
    std::size_t at = text.find(open, pos);
    if (at == npos) break;
    std::size_t gt = text.find('>', at);
    if (gt == npos) break;
    visit(text.substr(at, gt + 1 - at));
    pos = gt + 1;
  }
}

// The full IRI of an owl: or rdfs: element name.
std::string full_type_iri(std::string_view name) {
  if (name.starts_with("owl:")) return std::string(kOwlNamespace) + std::string(name.substr(4));
  if (name.starts_with("rdfs:")) return std::string(kRdfsNamespace) + std::string(name.substr(5));
  return std::string(name);
}

// rdf:about values and '#' references of rdf:ID values of the start tags of
// one element name, written and resolved, and the subjects that an rdf:type
// child declares the same way.
TextSet declared_names(std::string_view text, std::string_view name, std::string_view base) {
  TextSet out;
  for (auto& iri : typed_by_child(text, name, base)) out.insert(std::move(iri));
  for_each_start_tag(text, name, [&](std::string_view tag) {
    if (auto about = attr_value(tag, "rdf:about")) {
      out.emplace(*about);
      out.insert(node_iri(*about, base));
    } else if (auto id = attr_value(tag, "rdf:ID")) {
      std::string ref = "#";
      ref.append(*id);
      out.insert(node_iri(ref, base));
      out.insert(std::move(ref));
    }
  });
  return out;
}

}  // namespace

std::vector<std::string> typed_by_child(std::string_view text, std::string_view name, std::string_view base) {
  std::vector<std::string> out;
  if (!contains(text, "<rdf:type")) return out;
  // A reference resolves by joining it to the base after a '#' or '/', so one
  // that resolves to an owl: or rdfs: term writes the term's local name.
  if ((name.starts_with("owl:") || name.starts_with("rdfs:")) && !contains(text, name.substr(name.find(':') + 1))) {
    return out;
  }
  const std::string type_iri = full_type_iri(name);
  // One entry per open element: the subject when it is a node that names one.
  std::vector<std::optional<std::string_view>> open;
  std::size_t pos = 0;
  while (true) {
    std::size_t lt = text.find('<', pos);
    if (lt == npos) break;
    if (text.compare(lt, 4, "<!--") == 0) {
      std::size_t end = text.find("-->", lt);
      if (end == npos) break;
      pos = end + 3;
      continue;
    }
    std::size_t gt = text.find('>', lt);
    if (gt == npos) break;
    std::string_view tag = text.substr(lt, gt + 1 - lt);
    pos = gt + 1;
    if (tag.starts_with("<!") || tag.starts_with("<?")) continue;
    if (tag.starts_with("</")) {
      if (!open.empty()) open.pop_back();
      continue;
    }
    if (tag.starts_with("<rdf:type") && (tag.size() == 9 || !std::isalnum(static_cast<unsigned char>(tag[9])))) {
      auto resource = attr_value(tag, "rdf:resource");
      if (resource && !open.empty() && open.back() && node_iri(*resource, base) == type_iri) {
        out.emplace_back(*open.back());
        out.push_back(node_iri(*open.back(), base));
      }
    }
    if (tag.ends_with("/>")) continue;
    // Only node elements carry rdf:about: the open element is the node.
    open.push_back(attr_value(tag, "rdf:about"));
  }
  return out;
}

std::vector<std::string> collect_about_values(std::string_view text, std::string_view name) {
  std::vector<std::string> out;
  for_each_start_tag(text, name, [&](std::string_view tag) {
    if (auto about = attr_value(tag, "rdf:about")) out.emplace_back(*about);
  });
  return out;
}

std::optional<std::size_t> root_insertion_point(std::string_view text) {
  std::size_t start = text.find("<rdf:RDF");
  if (start == npos) return std::nullopt;
  std::size_t gt = text.find('>', start);
  if (gt == npos) return std::nullopt;
  return gt + 1;
}

PassResult<std::string> declare_axiom_operands(std::string_view text, std::uint64_t max_bytes,
                                               const std::unordered_set<std::string>* declared_elsewhere) {
  if (!contains(text, "equivalentClass") && !contains(text, "equivalentProperty") &&
      !contains(text, "propertyDisjointWith") && !contains(text, "disjointWith")) {
    return std::string(text);
  }
  auto insertion = root_insertion_point(text);
  if (!insertion) return std::string(text);
  const NamespaceMap ns = namespace_map(text);
  const std::string base = document_base(text);
  const TextSet declared_classes = as_set(collect_about_values(text, "owl:Class"));
  const TextSet declared_object = as_set(collect_about_values(text, "owl:ObjectProperty"));
  const TextSet declared_data = as_set(collect_about_values(text, "owl:DatatypeProperty"));
  // Kinds that must never be overridden, in every form the document names them.
  const TextSet declared_annotation = declared_names(text, "owl:AnnotationProperty", base);
  const TextSet declared_data_any = declared_names(text, "owl:DatatypeProperty", base);

  std::set<std::string> classes;
  std::set<std::string> datatype_subjects;  // equivalent to a data range: no classes
  std::set<std::string> object_properties;
  std::set<std::string> data_properties;

  // One walk over the tags. The open rdf:Description elements are kept on a
  // stack, so the subject of a statement is the innermost enclosing one that
  // has an rdf:about, found without searching back through the document.
  std::vector<std::optional<std::string_view>> open_descriptions;
  // What the walk knows of each element name, worked out at its first tag: a
  // document writes few distinct names. For the closing tag "</name>": where
  // it was last searched from and found; a later search from a position
  // before the hit reuses it.
  struct NameFacts {
    std::optional<std::string> expanded;
    std::string closing;
    std::pair<std::size_t, std::size_t> closing_hit{0, 0};
    bool in_classes = false, in_object = false, in_data = false;  // already inserted there
  };
  absl::flat_hash_map<std::string_view, NameFacts> facts;
  auto add = [](std::set<std::string>& to, bool& added, const std::string& iri) {
    if (added) return;
    to.insert(iri);
    added = true;
  };
  std::size_t pos = 0;
  while (true) {
    std::size_t lt = text.find('<', pos);
    if (lt == npos) break;
    std::size_t gt = text.find('>', lt);
    if (gt == npos) break;
    std::string_view tag = text.substr(lt, gt + 1 - lt);
    pos = gt + 1;
    if (tag.starts_with("</rdf:Description")) {
      if (!open_descriptions.empty()) open_descriptions.pop_back();
      continue;
    }
    if (tag.starts_with("<rdf:Description")) {
      if (!tag.ends_with("/>")) open_descriptions.push_back(attr_value(tag, "rdf:about"));
      continue;
    }
    std::set<std::string>* operands = nullptr;
    if (tag.starts_with("<owl:equivalentClass") || tag.starts_with("<owl:disjointWith")) operands = &classes;
    if (tag.starts_with("<owl:equivalentProperty") || tag.starts_with("<owl:propertyDisjointWith")) {
      operands = &object_properties;
    }
    if (operands != nullptr) {
      auto resource = attr_value(tag, "rdf:resource");
      std::optional<std::string_view> subject;
      for (auto it = open_descriptions.rbegin(); it != open_descriptions.rend(); ++it) {
        if (*it) {
          subject = *it;
          break;
        }
      }
      // A statement of an IRI with itself says nothing; declaring its operand
      // would only turn the tautology into an axiom the mapping refuses.
      if (resource && subject && *resource == *subject) continue;
      if (resource) operands->emplace(*resource);
      // Equivalent to a data range written inside: the subject is a datatype.
      if (!resource && subject && operands == &classes) {
        std::size_t next = text.find('<', pos);
        if (next != npos && (text.substr(next).starts_with("<rdfs:Datatype") ||
                             text.substr(next).starts_with("<owl:DataRange"))) {
          datatype_subjects.emplace(*subject);
          continue;
        }
      }
      if (subject) operands->emplace(*subject);
      continue;
    }
    // Closing tags name no node.
    if (tag.starts_with("</") || tag.starts_with("<!") || tag.starts_with("<?")) continue;
    auto name = typed_node_tag(tag);
    if (!name) continue;
    auto [known, fresh] = facts.try_emplace(*name);
    NameFacts& f = known->second;
    if (fresh) {
      f.expanded = expand_prefixed_name(*name, ns);
      f.closing = fmt::format("</{}>", *name);
    }
    if (!f.expanded) continue;
    const std::string& expanded = *f.expanded;
    if (contains(tag, "rdf:about=\"")) add(classes, f.in_classes, expanded);
    if (contains(tag, "rdf:resource=\"")) {
      add(object_properties, f.in_object, expanded);
    } else if (contains(tag, "rdf:datatype=\"")) {
      add(data_properties, f.in_data, expanded);
    } else {
      const std::string& closing = f.closing;
      auto& hit = f.closing_hit;
      std::size_t found;
      if (hit.second != 0 && hit.first <= pos && (hit.second == npos || hit.second >= pos)) {
        found = hit.second;
      } else {
        found = text.find(closing, pos);
        hit = {pos, found};
      }
      if (found != npos) {
        std::string_view between = trim(text.substr(pos, found - pos));
        if (!between.empty() && between.front() != '<') add(data_properties, f.in_data, expanded);
      }
    }
  }

  // Equivalents of data properties are data properties.
  {
    std::size_t at = 0;
    while (true) {
      at = text.find("<owl:DatatypeProperty", at);
      if (at == npos) break;
      auto end = element_end(text, at, "owl:DatatypeProperty");
      if (!end) {
        // With no closing tag left, no later element has an end either.
        if (text.find("</owl:DatatypeProperty>", at) == npos) break;
        ++at;
        continue;
      }
      std::string_view element = text.substr(at, *end - at);
      if (auto resolved = property_ref_iri(element, "owl:equivalentProperty", base)) {
        // Declared in the form the document writes, which the reader resolves
        // as it resolves the statement itself.
        std::string written = *resolved;
        if (auto p = element.find("<owl:equivalentProperty"); p != npos) {
          if (auto tag = tag_at(element, p)) {
            if (auto r = attr_value(*tag, "rdf:resource")) written = std::string(*r);
          }
        }
        data_properties.insert(written);
        object_properties.erase(written);
        object_properties.erase(*resolved);
      }
      at = *end;
    }
  }

  // Datatypes and the terms of known vocabularies are no user classes or
  // properties: the W3C ones, SWRL (whose rules are written with its terms),
  // and Dublin Core and SKOS, whose terms annotate.
  const TextSet declared_datatypes = declared_names(text, "rdfs:Datatype", base);
  auto vocabulary = [](const std::string& iri) {
    static constexpr std::string_view kKnown[] = {
        kOwlNamespace, kRdfNamespace, kRdfsNamespace, kXsdNamespace, kSwrlNamespacePrefix,
        "http://purl.org/dc/elements/1.1/", "http://purl.org/dc/terms/", "http://www.w3.org/2004/02/skos/core#"};
    for (std::string_view ns : kKnown) {
      if (iri.starts_with(ns)) return true;
    }
    return false;
  };
  std::erase_if(classes, [&](const std::string& c) {
    return declared_classes.contains(c) || declared_datatypes.contains(c) || datatype_subjects.contains(c) ||
           vocabulary(c);
  });
  std::erase_if(object_properties, vocabulary);
  std::erase_if(data_properties, vocabulary);
  auto declared_property = [&](const std::string& p) {
    return declared_object.contains(p) || declared_data.contains(p) || declared_annotation.contains(p);
  };
  if (declared_elsewhere != nullptr) {
    for (auto* names : {&classes, &object_properties, &data_properties}) {
      std::erase_if(*names, [&](const std::string& n) { return declared_elsewhere->contains(n); });
    }
  }
  std::erase_if(object_properties, declared_property);
  std::erase_if(object_properties, [&](const std::string& p) { return declared_data_any.contains(p); });
  std::erase_if(data_properties, declared_property);
  if (classes.empty() && object_properties.empty() && data_properties.empty()) return std::string(text);

  std::string block;
  append_lines(block, "owl:Class", classes);
  append_lines(block, "owl:ObjectProperty", object_properties);
  append_lines(block, "owl:DatatypeProperty", data_properties);
  if (text.size() + block.size() > max_bytes) {
    return std::unexpected(allocation_error(text.size() + block.size(), max_bytes));
  }
  std::string out;
  out.reserve(text.size() + block.size());
  out.append(text.substr(0, *insertion));
  out.append(block);
  out.append(text.substr(*insertion));
  return out;
}

}  // namespace kavrendil::rdfxml
