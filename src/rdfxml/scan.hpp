#pragma once
// Text scanning over an RDF/XML document held as one UTF-8 string. The
// preprocessing passes and the supplement extractors never build an XML tree:
// a tag is the text from a '<' to the next '>', attributes are found by their
// qualified name, and the only namespaces known are those of the rdf:RDF start
// tag. Nothing here fails; malformed input gives an absent or empty result.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrendil::rdfxml {

inline constexpr std::string_view kOwlNamespace = "http://www.w3.org/2002/07/owl#";
inline constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kRdfsNamespace = "http://www.w3.org/2000/01/rdf-schema#";
inline constexpr std::string_view kXsdNamespace = "http://www.w3.org/2001/XMLSchema#";
// SWRL rules are written in RDF with the terms of this namespace, as OWL
// structures are with OWL's: its types name rule parts, not user classes.
inline constexpr std::string_view kSwrlNamespacePrefix = "http://www.w3.org/2003/11/swrl";
// Base of a document that names none on its rdf:RDF start tag.
inline constexpr std::string_view kAnonymousBase = "urn:kavrendil:anon:";

// Prefix to namespace IRI, from the rdf:RDF start tag; default namespace under "".
using NamespaceMap = std::map<std::string, std::string, std::less<>>;

// A located element: [start, end) in the text it was found in.
struct ElementSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view text;
};

// ---- whitespace and plain text helpers -------------------------------------

// Length in bytes of the Unicode White_Space character at pos, 0 when none.
// The scans call it once per byte: ASCII is settled inline.
std::size_t whitespace_at_multibyte(std::string_view text, std::size_t pos);
inline std::size_t whitespace_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
  return whitespace_at_multibyte(text, pos);
}
// Length in bytes of the Unicode White_Space character ending just before pos, 0 when none.
std::size_t whitespace_before(std::string_view text, std::size_t pos);
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// Maximal runs of non-whitespace characters.
std::vector<std::string_view> pieces(std::string_view text);
std::optional<std::string_view> first_piece(std::string_view text);
// Every non-overlapping occurrence, left to right, in one pass.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);
bool contains(std::string_view text, std::string_view what);
// The text holds '<', blanks, then name somewhere: without it no element of
// that name is in it.
bool has_open_tag(std::string_view text, std::string_view name);

// Decodes the five predefined entity references and numeric character
// references; anything else (an unknown name, a bad number) stays as written.
std::string decode_xml_references(std::string_view value);

// ---- the scanning routines ---------------------------------------------------

std::optional<std::string_view> attr_value(std::string_view tag, std::string_view name);
std::optional<std::string_view> unquote_value(std::string_view text);
// xml:base of the rdf:RDF start tag without trailing '#' and '/'; a value that
// holds markup characters or whitespace is ignored, as is a missing one.
std::string document_base(std::string_view document);
std::string node_iri(std::string_view value, std::string_view base);
NamespaceMap namespace_map(std::string_view document);
std::optional<std::string_view> element_name(std::string_view tag);
std::optional<std::string> expand_prefixed_name(std::string_view name, const NamespaceMap& namespaces);
std::optional<std::string_view> typed_node_tag(std::string_view tag);
std::optional<std::size_t> element_end(std::string_view text, std::size_t start, std::string_view name);
std::optional<std::size_t> element_end_with(std::string_view text, std::size_t start, std::string_view name,
                                            std::string_view closing);
std::optional<std::size_t> element_end_at(std::string_view text, std::size_t start);
std::optional<ElementSpan> find_child_element(std::string_view content, std::string_view name);
std::optional<std::string> property_ref_iri(std::string_view text, std::string_view property, std::string_view base);

// element_end_at for many elements of one text in one forward sweep: an
// element whose closing tag occurs nowhere after it is known to have no end
// without walking the rest of the text again.
class ElementEnds {
public:
  explicit ElementEnds(std::string_view text) : text_(text) {}
  std::optional<std::size_t> end_at(std::size_t start);

private:
  std::string_view text_;
  // closing-tag prefix -> (searched from, next occurrence or npos)
  std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> next_closing_;
};

// One element handed over by rewrite_elements: its whole text, its start tag
// and the content between the start tag and its last closing tag.
struct ElementParts {
  std::string_view element;
  std::string_view start_tag;
  std::string_view content;
};

// Copies the text; every element of the name met going forward (never one
// inside an element already handed over) goes to rewrite(out, parts), which
// appends what takes its place and returns false to have it copied unchanged.
// A self-closing element is copied; one without an end stops the sweep and the
// rest of the text is copied as it is.
template <class Rewrite>
std::string rewrite_elements(std::string_view text, std::string_view name, std::size_t reserve, Rewrite rewrite) {
  std::string open = "<";
  open.append(name);
  std::string close = "</";
  close.append(name);
  close += '>';
  std::string out;
  out.reserve(text.size() + reserve);
  std::size_t pos = 0;
  while (true) {
    std::size_t start = text.find(open, pos);
    if (start == std::string_view::npos) break;
    out.append(text.substr(pos, start - pos));
    auto end = element_end(text, start, name);
    if (!end) {
      pos = start;
      break;
    }
    pos = *end;
    std::string_view element = text.substr(start, *end - start);
    std::size_t gt = element.find('>');
    std::size_t last = element.rfind(close);
    if (gt == std::string_view::npos || last == std::string_view::npos || last < gt + 1 ||
        !rewrite(out, ElementParts{element, element.substr(0, gt + 1), element.substr(gt + 1, last - gt - 1)})) {
      out.append(element);
    }
  }
  out.append(text.substr(pos));
  return out;
}

// The start tag beginning at pos: up to and including the first '>' after it.
std::optional<std::string_view> tag_at(std::string_view text, std::size_t pos);
// A tag text that ends with "/>" once trailing whitespace is removed.
bool is_self_closing(std::string_view tag);
// The attributes of a start tag as written: the text after the element name,
// without the closing '>' or "/>", trimmed.
std::string_view start_tag_attributes(std::string_view tag);

}  // namespace kavrendil::rdfxml
