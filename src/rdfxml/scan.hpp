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
std::size_t whitespace_at(std::string_view text, std::size_t pos);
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

// True when a value may be written between double quotes of an attribute as
// it stands: it holds none of < > ' & and the double quote.
bool is_attribute_safe(std::string_view value);
// The value escaped for a double-quoted attribute.
std::string escape_attribute(std::string_view value);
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
std::string_view element_content(std::string_view text, std::string_view name);
std::optional<ElementSpan> find_child_element(std::string_view content, std::string_view name);
std::optional<std::string> property_ref_iri(std::string_view text, std::string_view property, std::string_view base);
std::string ofn_iri(std::string_view iri);

// The start tag beginning at pos: up to and including the first '>' after it.
std::optional<std::string_view> tag_at(std::string_view text, std::size_t pos);
// A tag text that ends with "/>" once trailing whitespace is removed.
bool is_self_closing(std::string_view tag);
// The attributes of a start tag as written: the text after the element name,
// without the closing '>' or "/>", trimmed.
std::string_view start_tag_attributes(std::string_view tag);

}  // namespace kavrendil::rdfxml
