/*
 * Writes the literal and IRI notation of OWL functional-syntax text. The literal functions put an
 * escaped lexical form in quotes and add a datatype or language tag, with IRIs in full so that a
 * literal stands on its own. ofn_prefix_table takes finished text, shortens its IRIs and gathers
 * the declarations that must go with it; it finds the end of a literal by the escapes, so it
 * relies on the escaping done here.
 */
#include "rdfxml/supplement_literals.hpp"

#include <algorithm>

#include <absl/container/flat_hash_map.h>

#include <fmt/format.h>

#include "rdfxml/scan.hpp"

namespace kavrendil::rdfxml {

namespace {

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

std::string typed_literal_ofn(std::string_view lexical, std::string_view datatype_iri) {
  return fmt::format("{}^^<{}>", quoted(lexical), datatype_iri);
}

std::optional<std::string> language_literal_ofn(std::string_view lexical, std::string_view language) {
  if (language.empty()) return plain_literal_ofn(lexical);
  // The tag is written bare after '@', with no quotes around it, so a character outside this set
  // makes the result absent: en-GB passes, en_GB does not.
  for (char ch : language) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
    if (!ok) return std::nullopt;
  }
  return fmt::format("{}@{}", quoted(lexical), language);
}

std::string plain_literal_ofn(std::string_view lexical) {
  return fmt::format("{}^^<{}string>", quoted(lexical), kXsdNamespace);
}

namespace {

bool is_plain_local(std::string_view local) {
  if (local.empty()) return false;
  auto letter = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; };
  if (!letter(local.front())) return false;
  for (char ch : local) {
    if (!letter(ch) && !(ch >= '0' && ch <= '9') && ch != '-') return false;
  }
  return true;
}

}  // namespace

OfnPrefixedText ofn_prefix_table(std::string_view ofn) {
  static constexpr std::pair<std::string_view, std::string_view> kKnown[] = {
      {"http://www.w3.org/2002/07/owl#", "owl"},
      {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},
      {"http://www.w3.org/2000/01/rdf-schema#", "rdfs"},
      {"http://www.w3.org/2001/XMLSchema#", "xsd"}};
  OfnPrefixedText out;
  out.text.reserve(ofn.size());
  absl::flat_hash_map<std::string, std::string> prefixes;
  std::size_t i = 0;
  while (i < ofn.size()) {
    const char ch = ofn[i];
    if (ch == '"') {
      // A quoted literal is copied whole, its escapes with it.
      std::size_t j = i + 1;
      while (j < ofn.size() && ofn[j] != '"') j += ofn[j] == '\\' ? 2 : 1;
      // A backslash as the last byte moves j past the end, and an unclosed literal leaves it
      // there; the limit keeps the slice and the next i in range.
      j = std::min(j + 1, ofn.size());
      out.text.append(ofn.substr(i, j - i));
      i = j;
      continue;
    }
    if (ch != '<') {
      out.text += ch;
      ++i;
      continue;
    }
    std::size_t close = ofn.find('>', i + 1);
    if (close == std::string_view::npos) {
      out.text.append(ofn.substr(i));
      break;
    }
    std::string_view iri = ofn.substr(i + 1, close - i - 1);
    // The split is after the last '#' or '/': urn:x#Dog gives urn:x# and Dog. urn:x:Dog has
    // neither character, so its local part is empty and the IRI is copied whole.
    std::size_t cut = iri.find_last_of("#/");
    std::string_view local = cut == std::string_view::npos ? std::string_view() : iri.substr(cut + 1);
    if (!is_plain_local(local)) {
      out.text.append(ofn.substr(i, close + 1 - i));
      i = close + 1;
      continue;
    }
    std::string ns(iri.substr(0, cut + 1));
    std::string prefix;
    for (const auto& [known, name] : kKnown) {
      if (ns == known) prefix = name;
    }
    if (prefix.empty()) {
      // The name is built from the size before insertion, so the first namespace gets ns1. For one
      // already present try_emplace keeps the stored prefix, and no second declaration is added.
      auto [it, added] = prefixes.try_emplace(ns, fmt::format("ns{}", prefixes.size() + 1));
      if (added) out.prefix_declarations += fmt::format("Prefix({}:=<{}>)\n", it->second, ns);
      prefix = it->second;
    }
    out.text += prefix;
    out.text += ':';
    out.text.append(local);
    i = close + 1;
  }
  return out;
}

}  // namespace kavrendil::rdfxml
