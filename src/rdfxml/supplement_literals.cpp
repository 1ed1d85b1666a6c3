#include "rdfxml/supplement_literals.hpp"

#include <fmt/format.h>

#include "rdfxml/scan.hpp"
#include "rdfxml/translate.hpp"

namespace kavrendil::rdfxml {

namespace {

bool is_word_char(std::string_view text, std::size_t& i) {
  auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    ++i;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  // Non-ASCII letters count as word characters; skip the whole sequence.
  std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  i += len;
  return i <= text.size();
}

bool is_plain_word(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size();) {
    if (!is_word_char(text, i)) return false;
  }
  return true;
}

std::string quoted(std::string_view lexical) { return fmt::format("\"{}\"", escape_ofn_string(lexical)); }

}  // namespace

std::string escape_ofn_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += ch;
    }
  }
  return out;
}

OfnLiteral literal_to_ofn(std::string_view lexical, std::string_view datatype) {
  const std::string n = replace_all(datatype, "%23", "#");
  OfnLiteral out;
  const std::string q = quoted(lexical);
  if (n.starts_with(kXsdNamespace)) {
    out.literal = fmt::format("{}^^xsd:{}", q, n.substr(n.rfind('#') + 1));
    return out;
  }
  if (n == "rdf:PlainLiteral" || n == std::string(kRdfNamespace) + "PlainLiteral") {
    out.literal = q + "^^rdf:PlainLiteral";
    return out;
  }
  if (n == "rdf:XMLLiteral" || n == std::string(kRdfNamespace) + "XMLLiteral") {
    out.literal = q + "^^rdf:XMLLiteral";
    return out;
  }
  for (auto [ns, prefix] : {std::pair{kOwlNamespace, std::string_view("owl:")}, std::pair{kRdfNamespace, std::string_view("rdf:")}}) {
    if (n.starts_with(ns) && is_plain_word(std::string_view(n).substr(ns.size()))) {
      std::string name = fmt::format("{}{}", prefix, std::string_view(n).substr(ns.size()));
      out.literal = fmt::format("{}^^{}", q, name);
      if (prefix == "owl:") out.datatype_declaration = fmt::format("Declaration(Datatype({}))", name);
      return out;
    }
  }
  const std::size_t hash = n.rfind('#');
  if (hash != std::string::npos && is_plain_word(std::string_view(n).substr(hash + 1))) {
    std::string_view ns = std::string_view(n).substr(0, hash + 1);
    std::string_view local = std::string_view(n).substr(hash + 1);
    out.prefix_declaration = fmt::format("Prefix(dtlit1:=<{}>)", ns);
    out.literal = fmt::format("{}^^dtlit1:{}", q, local);
    out.datatype_declaration = fmt::format("Declaration(Datatype(dtlit1:{}))", local);
    return out;
  }
  out.literal = fmt::format("{}^^{}", q, ofn_iri(datatype));
  return out;
}

std::string typed_literal_ofn(std::string_view lexical, std::string_view datatype_iri) {
  return fmt::format("{}^^<{}>", quoted(lexical), datatype_iri);
}

std::optional<std::string> language_literal_ofn(std::string_view lexical, std::string_view language) {
  if (language.empty()) return plain_literal_ofn(lexical);
  for (char ch : language) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
    if (!ok) return std::nullopt;
  }
  return fmt::format("{}@{}", quoted(lexical), language);
}

std::string plain_literal_ofn(std::string_view lexical) {
  return fmt::format("{}^^<{}string>", quoted(lexical), kXsdNamespace);
}

absl::flat_hash_set<std::string> datatype_property_iris(std::string_view document, std::string_view base) {
  absl::flat_hash_set<std::string> out;
  TranslateContext ctx{std::string(base), {}, {}, false};
  std::size_t pos = 0;
  while ((pos = document.find("<owl:DatatypeProperty", pos)) != std::string_view::npos) {
    auto tag = tag_at(document, pos);
    if (!tag) break;
    if (auto iri = tag_reference(*tag, "rdf:about", ctx)) {
      out.insert(*iri);
    } else if (auto id = own_attribute(*tag, "rdf:ID")) {
      out.insert(resolve_reference(std::string("#") + decode_xml_references(*id), base));
    }
    pos += tag->size();
  }
  return out;
}

}  // namespace kavrendil::rdfxml
