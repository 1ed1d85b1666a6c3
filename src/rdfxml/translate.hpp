#pragma once
// RDF/XML text of class expressions and restrictions written as one OWL
// functional-syntax class expression, for the supplement ontologies of a
// load. Every name written is a validated IRI in angle brackets, every number
// is made of digits, every lexical form is escaped: no document content can
// end a term early and add text of its own. A construct that cannot be read
// whole (an untranslatable member, a truncated list, a node reference) makes
// the whole expression absent rather than a weaker or stronger one.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/node_hash_map.h>

namespace kavrendil::rdfxml {

// Nested expressions deeper than this are not translated (absent).
inline constexpr int kMaxTranslationDepth = 64;

// The top-level elements of one name in a document, as the extractors walk
// them (see detail::each_element): found once per name, then read again from
// here by every extractor that walks the same name.
struct ElementIndex {
  struct Entry {
    std::size_t offset = 0;       // of the start tag in the document
    std::size_t tag_size = 0;
    std::size_t content_size = 0;  // the content follows the start tag
    bool self_closing = false;
    bool has_content = false;      // a closing tag stands after the start tag
  };
  const char* document = nullptr;  // the text the entries are of
  std::size_t document_size = 0;
  absl::node_hash_map<std::string, std::vector<Entry>> by_name;  // entries stay put as names are added
};

struct TranslateContext {
  // Base against which references are resolved (RFC 3986 style, as the RDF
  // reader resolves them), so supplement names match the mapped ones.
  std::string base;
  // IRIs declared owl:DatatypeProperty in the document.
  absl::flat_hash_set<std::string> datatype_properties;
  // Prefixes of the rdf:RDF start tag, for property element names.
  std::map<std::string, std::string, std::less<>> namespaces;
  // The document writes xml:lang somewhere: untagged text may inherit it.
  bool writes_language = false;
  // RDF list cells named by rdf:nodeID (see node_list_index); views into the
  // document the context was made from.
  absl::flat_hash_map<std::string, std::string_view> list_nodes;
  // Filled as the extractors walk the document; not part of what the context says.
  mutable ElementIndex elements{};
};

// The content of every rdf:Description or rdf:List element named by
// rdf:nodeID whose children hold rdf:first, by node id: the cells of RDF
// lists written with rdf:first and rdf:rest. A node id named twice is left out.
using NodeListIndex = absl::flat_hash_map<std::string, std::string_view>;
NodeListIndex node_list_index(std::string_view document);

// A top-level child element of a content text.
struct ChildElement {
  std::string_view name;
  std::string_view tag;      // start tag
  std::string_view element;  // whole element
};
// The top-level child elements, in order; comments and processing
// instructions are skipped. Text other than whitespace, or a child whose end
// cannot be found, makes the list absent.
std::optional<std::vector<ChildElement>> child_elements(std::string_view content);
// The content of a child element (empty for a self-closing one).
std::string_view child_element_content(const ChildElement& child);

// The document's xml:base (raw, references decoded), else `fallback`. A value
// holding markup characters or whitespace is ignored.
std::string reference_base(std::string_view document, std::string_view fallback);
// An attribute value (references decoded) resolved against the base.
std::string resolve_reference(std::string_view value, std::string_view base);
// Whether an IRI may be written between angle brackets of a supplement: a
// valid IRI of the default schemes without whitespace or OWL functional-syntax
// metacharacters.
bool is_supplement_iri(std::string_view iri);
// "<iri>", "owl:Thing" or "owl:Nothing"; absent for an IRI that is not one.
std::optional<std::string> ofn_name(std::string_view iri);
// A non-negative integer made of ASCII digits (surrounding whitespace trimmed).
std::optional<std::string> cardinality_text(std::string_view text);
// The raw value of an attribute of the start tag itself.
std::optional<std::string_view> own_attribute(std::string_view tag, std::string_view name);
// The text content of a property element as a literal: rdf:datatype or
// xml:lang kept, references decoded, escaped. Absent for markup content.
std::optional<std::string> literal_element_ofn(std::string_view tag, std::string_view content,
                                               const TranslateContext& ctx);
// The resolved rdf:resource (or rdf:about) of a start tag.
std::optional<std::string> tag_reference(std::string_view tag, std::string_view name, const TranslateContext& ctx);

// One class expression element (owl:Class, rdf:Description, owl:Restriction,
// or a reference) as functional syntax.
std::optional<std::string> class_expr_to_ofn(std::string_view element, const TranslateContext& ctx, int depth = 0);
// The class a named node element defines by its own owl:unionOf,
// owl:intersectionOf, owl:complementOf or owl:oneOf child (exactly one of
// them; the node's other statements are left to the RDF mapping).
std::optional<std::string> defined_class_to_ofn(std::string_view content, const TranslateContext& ctx);
// The content of a restriction: its top-level owl:onProperty and the one
// filler beside it (someValuesFrom, allValuesFrom, hasValue, hasSelf or a
// cardinality, qualified or not). Object and data restrictions.
std::optional<std::string> restriction_body_to_ofn(std::string_view body, const TranslateContext& ctx, int depth = 0);

}  // namespace kavrendil::rdfxml
