#pragma once
// Literals and prefixes for the functional-syntax supplement texts built from
// an RDF/XML document.

#include <optional>
#include <string>
#include <string_view>

namespace kavrendil::rdfxml {

// Backslash, double quote, line feed, carriage return and tab escaped (the
// backslash first, so no added backslash is doubled).
std::string escape_ofn_string(std::string_view text);

// Self-contained literal forms: the datatype as a full IRI (the caller has
// validated it), a language-tagged string, a plain string.
std::string typed_literal_ofn(std::string_view lexical, std::string_view datatype_iri);
std::optional<std::string> language_literal_ofn(std::string_view lexical, std::string_view language);
std::string plain_literal_ofn(std::string_view lexical);

// A functional-syntax text with its full IRIs abbreviated, and the prefix
// declarations ("Prefix(ns1:=<...>)", one line each) the abbreviations need.
struct OfnPrefixedText {
  std::string prefix_declarations;
  std::string text;
};
// Every "<namespace local>" outside quoted literals whose local name is a
// plain name (a letter or '_', then letters, digits, '_' or '-') is written
// prefix:local; the OWL, RDF, RDFS and XML Schema namespaces take their usual
// prefixes (declared by every supplement head), the others ns1, ns2, ... in
// order of first use. Other IRIs stay as written.
OfnPrefixedText ofn_prefix_table(std::string_view ofn);

}  // namespace kavrendil::rdfxml
