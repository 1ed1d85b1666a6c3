// owl:sameAs between classes or properties turned into the equivalence the
// reader maps, and the owl:sameAs pairs listed for the supplement step.
// Values written back into the document stay as the author wrote them, so the
// reader resolves them exactly as it would have resolved the original.

#include <unordered_set>

#include "rdfxml/preprocess.hpp"
#include "rdfxml/scan.hpp"

namespace kavrendil::rdfxml {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// A pair with the half-open byte range [start, end) of the element it was read from. The offsets
// hold only for the text they were taken from.
struct LocatedPair {
  SameAsPair pair;
  std::size_t start = 0;  // the subject's rdf:Description element
  std::size_t end = 0;
};

// Walks the rdf:Description elements from left to right and takes at most one pair from each, from
// its first owl:sameAs. The search resumes at the end of an element, so a description nested in
// another is not visited by itself, and the ranges come out ascending and without overlap. The
// copying in property_same_as_to_equivalent depends on that.
std::vector<LocatedPair> located_same_as_pairs(std::string_view text, std::string_view base) {
  std::vector<LocatedPair> pairs;
  std::size_t pos = 0;
  while (true) {
    std::size_t start = text.find("<rdf:Description", pos);
    if (start == npos) break;
    auto end = element_end_with(text, start, "rdf:Description", "</rdf:Description>");
    // Without an end there is no position to resume from, so the pairs found so far are the
    // result.
    if (!end) break;
    pos = *end;
    std::string_view element = text.substr(start, *end - start);
    auto tag = tag_at(element, 0);
    if (!tag) continue;
    auto subject = start_tag_node_iri(*tag, base);
    if (!subject) continue;
    auto target = property_ref_iri(element_content(element, "rdf:Description"), "owl:sameAs", base);
    if (!target) continue;
    pairs.push_back({{std::move(*subject), std::move(*target)}, start, *end});
  }
  return pairs;
}

}  // namespace

// rdf:about wins over rdf:ID and goes through node_iri, since it may be absolute or relative. An
// rdf:ID is a bare name that stands for a fragment: Cat becomes the base followed by #Cat.
std::optional<std::string> start_tag_node_iri(std::string_view tag, std::string_view base) {
  if (auto about = attr_value(tag, "rdf:about")) return node_iri(*about, base);
  if (auto id = attr_value(tag, "rdf:ID")) {
    std::string iri(base);
    iri += '#';
    iri.append(*id);
    return iri;
  }
  return std::nullopt;
}

std::vector<SameAsPair> extract_same_as_pairs(std::string_view text) {
  std::vector<SameAsPair> out;
  for (auto& located : located_same_as_pairs(text, document_base(text))) out.push_back(std::move(located.pair));
  return out;
}

// Replaces the first direct owl:sameAs child of a class by an owl:equivalentClass that names the
// same target. Where the lambda returns false it has appended nothing to out; where it returns
// true it has appended the whole new element.
std::string class_same_as_to_equivalent(std::string_view text) {
  if (!contains(text, "<owl:Class") || !contains(text, "owl:sameAs")) return std::string(text);
  return rewrite_elements(text, "owl:Class", 128, [](std::string& out, const ElementParts& parts) {
    std::string_view content = parts.content;
    std::string_view start_tag = parts.start_tag;
    auto child = find_child_element(content, "owl:sameAs");
    if (!child) return false;
    // The target as written: an rdf:resource value, or the name of a class
    // node inside the owl:sameAs (rdf:ID written as the '#' reference it is).
    std::optional<std::string> target;
    std::size_t cgt = child->text.find('>');
    std::string_view child_tag = child->text.substr(0, cgt + 1);
    if (auto resource = attr_value(child_tag, "rdf:resource")) {
      target = std::string(*resource);
    } else if (!child_tag.ends_with("/>")) {
      std::size_t last = child->text.rfind("</owl:sameAs>");
      // The offsets are unsigned, so without this check a closing tag that is absent or lies too
      // early would make the length wrap around.
      std::string_view inner = last == npos || last < cgt + 1 ? std::string_view()
                                                              : child->text.substr(cgt + 1, last - cgt - 1);
      std::size_t c = inner.find("<owl:Class");
      if (c != npos) {
        if (auto tag = tag_at(inner, c)) {
          if (auto about = attr_value(*tag, "rdf:about")) {
            target = std::string(*about);
          } else if (auto id = attr_value(*tag, "rdf:ID")) {
            std::string ref = "#";
            ref.append(*id);
            target = std::move(ref);
          }
        }
      }
    }
    if (!target) return false;
    // Cuts the child out. The text before it loses its trailing whitespace, the text after it its
    // leading whitespace, and one line break joins them, so the other children stay in order.
    std::string rest(trim_end(content.substr(0, child->start)));
    if (!rest.empty()) rest += '\n';
    rest.append(trim_start(content.substr(child->end)));
    out.append(start_tag);
    if (!trim(rest).empty()) {
      out.append(trim_end(rest));
      out += '\n';
    }
    out += "  <owl:equivalentClass>\n    <owl:Class rdf:about=\"";
    out += attribute_text(*target);
    out += "\"/>\n  </owl:equivalentClass>\n</owl:Class>";
    return true;
  });
}

// Treats an owl:sameAs as a statement about properties when either side is a known object
// property, declared by an owl:ObjectProperty element or listed in assertion_properties. Text
// outside the matching elements is copied unchanged.
std::string property_same_as_to_equivalent(std::string_view text, const std::vector<std::string>& assertion_properties) {
  if (!contains(text, "owl:sameAs")) return std::string(text);
  const std::string base = document_base(text);
  std::unordered_set<std::string> known;
  for (const auto& about : collect_about_values(text, "owl:ObjectProperty")) {
    known.insert(about);
    // The pairs hold resolved IRIs, so a declaration written as #p would not match them by its
    // written value alone.
    known.insert(node_iri(about, base));
  }
  known.insert(assertion_properties.begin(), assertion_properties.end());
  std::vector<LocatedPair> pairs = located_same_as_pairs(text, base);
  std::vector<const LocatedPair*> matching;
  for (const auto& p : pairs) {
    if (known.contains(p.pair.subject) || known.contains(p.pair.target)) {
      // Both sides become known, so the property kind spreads along a chain: with p known, the
      // pair p, q makes q known, and a later pair q, r matches too.
      known.insert(p.pair.subject);
      known.insert(p.pair.target);
      // The pointer stays valid because pairs is not changed after this loop starts.
      matching.push_back(&p);
    }
  }
  if (matching.empty()) return std::string(text);
  // Only the owl:sameAs of the subject's own element that points to the
  // target changes: the same statement elsewhere is about individuals.
  std::string out;
  out.reserve(text.size() + 64 * matching.size());
  std::size_t pos = 0;
  for (const LocatedPair* p : matching) {
    out.append(text.substr(pos, p->start - pos));
    std::string_view element = text.substr(p->start, p->end - p->start);
    std::size_t e = 0;
    while (true) {
      std::size_t s = element.find("<owl:sameAs", e);
      if (s == npos) break;
      std::size_t gt = element.find('>', s);
      if (gt == npos) break;
      std::string_view tag = element.substr(s, gt + 1 - s);
      out.append(element.substr(e, s - e));
      e = gt + 1;
      auto resource = attr_value(tag, "rdf:resource");
      // The reference is resolved only for the comparison; the value written out below is the one
      // from the document. A tag with content is kept, since its separate closing tag would no
      // longer fit a renamed, self-closed one.
      if (resource && is_self_closing(tag) && node_iri(*resource, base) == p->pair.target) {
        out += "<owl:equivalentProperty rdf:resource=\"";
        out += attribute_text(*resource);
        out += "\"/>";
      } else {
        out.append(tag);
      }
    }
    out.append(element.substr(e));
    pos = p->end;
  }
  out.append(text.substr(pos));
  return out;
}

// Needs a non-empty name after the last '#': the OWL IRI of Thing gives owl:Thing, while the bare
// namespace gives nothing.
std::optional<std::string> abbreviate_owl_rdf_iri(std::string_view iri) {
  auto after_hash = [&]() { return iri.substr(iri.rfind('#') + 1); };
  if (iri.size() >= kOwlNamespace.size() && iri.starts_with(kOwlNamespace) && !after_hash().empty()) {
    return "owl:" + std::string(after_hash());
  }
  if (iri.size() >= kRdfNamespace.size() && iri.starts_with(kRdfNamespace) && !after_hash().empty()) {
    return "rdf:" + std::string(after_hash());
  }
  return std::nullopt;
}

// Returns a prefix declaration, empty when none is needed, and the term that uses it. A local name
// of ASCII letters, digits and underscores gets the dtsame1 prefix, so namespace N# with name Code
// gives dtsame1:Code and a declaration for N#.
DatatypeTerm datatype_same_as_to_ofn(std::string_view iri) {
  // An escaped '#' would hide the split between namespace and local name from the tests below.
  std::string s = replace_all(iri, "%23", "#");
  if (s.starts_with(kXsdNamespace)) return {"", "xsd:" + s.substr(s.rfind('#') + 1)};
  if (auto name = abbreviate_owl_rdf_iri(s)) return {"", std::move(*name)};
  std::size_t hash = s.rfind('#');
  if (hash != std::string::npos && hash + 1 < s.size()) {
    std::string_view local = std::string_view(s).substr(hash + 1);
    bool plain = true;
    for (unsigned char c : local) {
      plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    }
    if (plain) return {"Prefix(dtsame1:=<" + s.substr(0, hash + 1) + ">)", "dtsame1:" + std::string(local)};
  }
  // The fallback writes the IRI as it came in, with any %23 still escaped.
  return {"", ofn_iri(iri)};
}

}  // namespace kavrendil::rdfxml
