// rdf:Description elements that carry a direct rdf:type child: a named one
// typed by a class becomes an owl:NamedIndividual element, an anonymous one
// typed by a class gets a generated name. Descriptions typed by a term of the
// RDF, RDFS or OWL vocabulary (a class, a property kind, a restriction, an
// axiom, a negative assertion, a list) are left as they are: they are not
// individuals, and naming a restriction or an axiom node would break it.

#include <array>

#include "rdfxml/preprocess.hpp"
#include "rdfxml/scan.hpp"

namespace kavrendil::rdfxml {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kDescription = "<rdf:Description";
constexpr std::string_view kDescriptionClose = "</rdf:Description>";

constexpr std::array<std::string_view, 13> kVocabularyFragments = {
    "owl#Class",           "owl#ObjectProperty",     "owl#DatatypeProperty", "owl#AnnotationProperty",
    "owl#OntologyProperty", "owl#InverseFunctionalProperty", "owl#FunctionalProperty", "owl#SymmetricProperty",
    "owl#AsymmetricProperty", "owl#ReflexiveProperty", "owl#IrreflexiveProperty", "owl#TransitiveProperty",
    "owl#NamedIndividual"};

// The fragments match as substrings, so any text may stand before "owl#". The namespace test then
// takes in the remaining OWL, RDF and RDFS terms: owl:Restriction is not in the list but still
// counts as vocabulary, while owl:Thing falls through to false. An IRI outside those three
// namespaces counts only under the SWRL prefix.
bool is_vocabulary_type(std::string_view iri) {
  for (std::string_view f : kVocabularyFragments) {
    if (contains(iri, f)) return true;
  }
  std::string_view local;
  if (iri.starts_with(kOwlNamespace)) local = iri.substr(kOwlNamespace.size());
  else if (iri.starts_with(kRdfNamespace)) local = iri.substr(kRdfNamespace.size());
  else if (iri.starts_with(kRdfsNamespace)) local = iri.substr(kRdfsNamespace.size());
  else return iri.starts_with(kSwrlNamespacePrefix);
  // owl:Thing and owl:Nothing type individuals.
  return local != "Thing" && local != "Nothing";
}

// A textual test: the name must be followed at once by = and a quote of either kind, so the name
// alone, say inside a value, does not count.
bool has_opening(std::string_view tag, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    for (char quote : {'"', '\''}) {
      std::string opening(name);
      opening += '=';
      opening += quote;
      if (contains(tag, opening)) return true;
    }
  }
  return false;
}

// The content of a description or NamedIndividual element, between its start
// tag and its last closing tag.
std::optional<std::string_view> element_body(std::string_view element) {
  std::size_t gt = element.find('>');
  if (gt == npos) return std::nullopt;
  std::string_view closing = element.size() > 19 && element.starts_with("<owl:NamedIndividual")
                                 ? std::string_view("</owl:NamedIndividual>")
                                 : kDescriptionClose;
  // Searching from the end passes over the closing tags of nested descriptions and lands on the
  // element's own. A self-closing element has no closing tag and gives nullopt.
  std::size_t close = element.rfind(closing);
  if (close == npos || close < gt + 1) return std::nullopt;
  return element.substr(gt + 1, close - gt - 1);
}

}  // namespace

// Finds the offset just past the closing tag that matches the description starting at pos, by
// counting open descriptions; other elements do not change the count. Gives nullopt when pos is
// not at a description or the text ends before the count is settled. pos must not exceed the text
// size, or substr throws.
std::optional<std::size_t> description_element_end(std::string_view text, std::size_t pos) {
  if (!text.substr(pos).starts_with(kDescription)) return std::nullopt;
  std::size_t gt = text.find('>', pos);
  if (gt == npos) return std::nullopt;
  if (text.substr(pos, gt + 1 - pos).ends_with("/>")) return gt + 1;
  std::size_t depth = 1;
  std::size_t scan = gt + 1;
  while (true) {
    std::size_t lt = text.find('<', scan);
    if (lt == npos) return std::nullopt;
    std::string_view rest = text.substr(lt);
    if (rest.starts_with(kDescription)) {
      std::size_t g = text.find('>', lt);
      if (g == npos) return std::nullopt;
      // A self-closing nested description has no closing tag to take the level off again, so
      // counting it would make the scan run past the real end.
      if (!text.substr(lt, g + 1 - lt).ends_with("/>")) ++depth;
    } else if (rest.starts_with(kDescriptionClose)) {
      // At depth 1 this closing tag belongs to the outer description. With one nested description
      // the depth goes 1, 2, 1, and the second closing tag returns.
      if (depth == 1) return lt + kDescriptionClose.size();
      --depth;
    }
    scan = lt + 1;
  }
}

// Text without any '>' is cut to its first character, so both tests fail and it is no reference. A
// self-closing rdf:type counts even without rdf:resource; the caller then finds no value to judge.
bool is_type_reference(std::string_view type_element) {
  std::size_t gt = type_element.find('>');
  std::string_view tag = gt == npos ? type_element.substr(0, 1) : type_element.substr(0, gt + 1);
  return contains(tag, "rdf:resource=") || trim_end(tag).ends_with("/>");
}

// True only when the rdf:type child refers to a vocabulary term through rdf:resource. A missing
// body, a type written as nested markup and a missing attribute all give false, so false does not
// by itself mean that the type is a class; typed_by_a_class first checks that a type child exists.
bool first_type_is_owl_vocabulary(std::string_view element) {
  auto body = element_body(element);
  if (!body) return false;
  auto type = find_child_element(*body, "rdf:type");
  if (!type || !is_type_reference(type->text)) return false;
  std::size_t gt = type->text.find('>');
  auto value = attr_value(type->text.substr(0, gt == npos ? type->text.size() : gt + 1), "rdf:resource");
  return value && is_vocabulary_type(*value);
}

namespace {

// A direct rdf:type child whose type is no vocabulary term.
bool typed_by_a_class(std::string_view element) {
  auto body = element_body(element);
  // Most descriptions have no type: their children are not parsed.
  if (!body || !has_open_tag(*body, "rdf:type") || !find_child_element(*body, "rdf:type")) return false;
  return !first_type_is_owl_vocabulary(element);
}

// Shared walk of both passes. The rewrite callback must append something for each element, if only
// the element itself, because nothing is copied here. The offset returned is past the whole
// element, so nested descriptions reach the callback as part of their parent's text.
template <class Rewrite>
PassResult<std::string> rewrite_descriptions(std::string_view text, std::size_t reserve, std::uint64_t max_bytes,
                                             Rewrite rewrite) {
  return limited_sweep(
      text, reserve, max_bytes, [&](std::size_t pos) { return text.find(kDescription, pos); },
      [&](std::string& out, std::size_t start) -> std::optional<std::size_t> {
        auto end = description_element_end(text, start);
        if (!end) return std::nullopt;
        std::string_view element = text.substr(start, *end - start);
        std::string_view tag = element.substr(0, element.find('>') + 1);
        rewrite(out, element, tag);
        return *end;
      });
}

}  // namespace

std::string typed_description_to_named_individual(std::string_view text) {
  if (!contains(text, kDescription) || !contains(text, "rdf:type")) return std::string(text);
  // The result is dereferenced without a test, which rests on the limit being the largest 64-bit
  // value.
  return *rewrite_descriptions(text, 128, std::numeric_limits<std::uint64_t>::max(), [](std::string& out, std::string_view element, std::string_view tag) {
    bool named = has_opening(tag, {"rdf:about", "rdf:ID"});
    // The closing-tag test also keeps the subtraction below from underflowing, since both the
    // opening and the closing text are then present. A description with only rdf:nodeID is copied
    // unchanged.
    if (!named || !element.ends_with(kDescriptionClose) || !typed_by_a_class(element)) {
      out.append(element);
      return;
    }
    out += "<owl:NamedIndividual";
    // Keeps the attributes, the '>' and the content; only the element name changes at both ends.
    out.append(element.substr(kDescription.size(), element.size() - kDescription.size() - kDescriptionClose.size()));
    out += "</owl:NamedIndividual>";
  });
}

PassResult<std::string> name_anonymous_typed_descriptions(std::string_view text, std::uint64_t max_bytes,
                                                          std::string_view name_tag) {
  if (!contains(text, kDescription) || !contains(text, "rdf:type")) return std::string(text);
  const std::string base = document_base(text);
  // Rises only when a name is written, so names run 1, 2, 3 in document order. It restarts on each
  // call: two calls with the same base and name_tag produce the same names.
  std::uint64_t counter = 0;
  return rewrite_descriptions(text, 256, max_bytes, [&](std::string& out, std::string_view element, std::string_view tag) {
    // rdf:nodeID counts as a name here, unlike in the pass above: RDF/XML does not allow it beside
    // the rdf:about added below.
    bool named = has_opening(tag, {"rdf:about", "rdf:nodeID", "rdf:ID"});
    if (named || is_self_closing(tag) || !element.ends_with(kDescriptionClose) || !typed_by_a_class(element)) {
      out.append(element);
      return;
    }
    // The tag without its angle brackets, so the new attribute can go before the '>'. With base B
    // and name_tag t, the first bare <rdf:Description> becomes <rdf:Description
    // rdf:about="B#_:t1">.
    std::string_view body = tag.substr(1, tag.size() - 2);
    out += '<';
    out.append(trim(body));
    out += " rdf:about=\"";
    out.append(base);
    out += "#_:";
    out.append(name_tag);
    out += std::to_string(++counter);
    out += "\">";
    out.append(element.substr(tag.size(), element.size() - tag.size() - kDescriptionClose.size()));
    out.append(kDescriptionClose);
  });
}

}  // namespace kavrendil::rdfxml
