#pragma once
// An RDF/XML text walked as the reader reads it: node elements and property
// elements alternate, rdf:parseType changes what a property element holds,
// and comments, CDATA sections, processing instructions, declarations and
// the content of XML literals are markup the graph never sees as elements.
// A scan that looks for elements by their text must pass over those places.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <absl/functional/function_ref.h>

#include "rdfxml/preprocess.hpp"

namespace kavrendil::rdfxml {

struct StripePlace {
  enum class Kind : unsigned char {
    NodeTag,         // start tag of a node element
    PropertyTag,     // start tag of a property element
    RootTag,         // the rdf:RDF start tag
    Comment,         // "<!--" .. "-->" outside XML literals
    Cdata,           // "<![CDATA[" .. "]]>" outside XML literals
    LiteralContent,  // the content of a property element with an XML literal value
  };
  Kind kind;
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the place
};

// Visits the places in text order. Malformed text ends the walk where it
// cannot be read on (an unterminated comment runs to the end of the text).
void walk_stripes(std::string_view text, absl::FunctionRef<void(const StripePlace&)> visit);

// Comments outside XML literals become spaces (line breaks kept) and CDATA
// sections outside them become the same text escaped: the reader reads the
// same graph, and no later text scan takes what they hold for elements. Fails
// with the allocation message as soon as the output would pass max_bytes.
bool has_comments_or_cdata(std::string_view text);
PassResult<std::string> comments_and_cdata_to_text(std::string_view text, std::uint64_t max_bytes);

// The text with comments and the content of XML literals turned into spaces
// (line breaks kept), so that offsets and lines stay those of `text`; CDATA
// sections stay (they are text). Used for the scans that read the text, not
// for the reader.
bool has_hidden_markup(std::string_view text);
std::string blank_hidden_markup(std::string_view text);

}  // namespace kavrendil::rdfxml
