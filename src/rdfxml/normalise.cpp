// Passes that bring a document into a normal shape before any construct is
// rewritten: one-line rdf:RDF start tag, rdf:ID values the reader refuses,
// host-less W3C namespace paths, rdfs:Class elements.

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "rdfxml/preprocess.hpp"
#include "rdfxml/scan.hpp"
#include "rdfxml/stripes.hpp"

namespace kavrendil::rdfxml {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_plain_name(std::string_view v) {
  if (v.empty()) return false;
  auto first = static_cast<unsigned char>(v.front());
  if (!is_ascii_letter(first) && first != '_') return false;
  return std::all_of(v.begin() + 1, v.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_';
  });
}

// "_" and the value with every character that is no ASCII letter or digit
// turned into one '_', whatever its width.
std::string sanitized_name(std::string_view v) {
  std::string out = "_";
  for (std::size_t i = 0; i < v.size();) {
    auto c = static_cast<unsigned char>(v[i]);
    std::size_t width = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    out += (is_ascii_letter(c) || is_ascii_digit(c)) ? static_cast<char>(c) : '_';
    i += std::min(width, v.size() - i);
  }
  return out;
}

// An element or processing instruction outside CDATA sections and comments.
bool holds_element_markup(std::string_view content) {
  std::size_t pos = 0;
  while (true) {
    std::size_t lt = content.find('<', pos);
    if (lt == npos) return false;
    std::string_view rest = content.substr(lt);
    std::string_view end_mark = rest.starts_with("<![CDATA[") ? "]]>" : rest.starts_with("<!--") ? "-->" : "";
    if (end_mark.empty()) return true;
    std::size_t e = content.find(end_mark, lt + 4);
    if (e == npos) return false;
    pos = e + end_mark.size();
  }
}

}  // namespace

std::string flatten_rdf_start_tag(std::string_view text) {
  std::size_t start = text.find("<rdf:RDF");
  if (start == npos) return std::string(text);
  std::size_t gt = text.find('>', start);
  if (gt == npos) return std::string(text);
  std::string_view tag = text.substr(start, gt - start + 1);
  if (tag.find_first_of("\r\n") == npos) return std::string(text);
  std::string out(text.substr(0, start));
  bool first = true;
  for (std::string_view p : pieces(tag)) {
    if (!first) out += ' ';
    out.append(p);
    first = false;
  }
  out.append(text.substr(gt + 1));
  return out;
}

bool has_rdf_ids(std::string_view text) { return contains(text, "rdf:ID="); }

namespace {

struct IdAttribute {
  std::size_t at;  // where "rdf:ID=" stands in the text
  std::string_view value;
};

// The rdf:ID attributes of the start tags of one kind (node or property elements).
std::vector<IdAttribute> id_attributes(std::string_view text, StripePlace::Kind kind) {
  std::vector<IdAttribute> out;
  walk_stripes(text, [&](const StripePlace& p) {
    if (p.kind != kind) return;
    std::string_view tag = text.substr(p.begin, p.end - p.begin);
    for (std::size_t i = tag.find("rdf:ID="); i != npos; i = tag.find("rdf:ID=", i + 1)) {
      if (i == 0 || whitespace_before(tag, i) == 0 || i + 7 >= tag.size()) continue;
      char q = tag[i + 7];
      if (q != '"' && q != '\'') continue;
      std::size_t close = tag.find(q, i + 8);
      if (close == npos) continue;
      out.push_back({p.begin + i, tag.substr(i + 8, close - i - 8)});
      break;
    }
  });
  return out;
}

// rdf:ID="v" on a node element names base#v, as rdf:about="#v" does; the
// reader refuses a v that is no XML name, and a rename would name another
// IRI than the document's. Node elements get the rdf:about form for every
// value that is no plain ASCII name (a letter outside ASCII is a name to
// some readers and not to others).
std::string node_ids_to_about(std::string_view text) {
  std::vector<std::size_t> at;  // where each rewritten rdf:ID= stands
  for (const IdAttribute& a : id_attributes(text, StripePlace::Kind::NodeTag)) {
    if (!a.value.empty() && !is_plain_name(a.value)) at.push_back(a.at);
  }
  if (at.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + 4 * at.size());
  std::size_t copied = 0;
  for (std::size_t i : at) {
    out.append(text.substr(copied, i - copied));
    out += "rdf:about=";
    out += text[i + 7];
    out += '#';
    copied = i + 8;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string sanitize_rdf_ids(std::string_view document) {
  if (!has_rdf_ids(document)) return std::string(document);
  const std::string about = node_ids_to_about(document);
  // What is left: rdf:ID values of property elements, which name the
  // statement's reification; one that is no name is renamed.
  const std::string_view text = about;
  if (!has_rdf_ids(text)) return about;
  // The values of the property elements, and every value written anywhere
  // in either quote style: new names never coincide with each other or with
  // a value kept as it is (two nodes must not become one).
  const std::vector<IdAttribute> own = id_attributes(text, StripePlace::Kind::PropertyTag);
  std::set<std::string_view> values;
  absl::flat_hash_set<std::size_t> renamed_at;
  for (const IdAttribute& a : own) {
    values.insert(a.value);
    renamed_at.insert(a.at);
  }
  std::unordered_set<std::string> taken;
  for (char quote : {'"', '\''}) {
    std::string opener = "rdf:ID=";
    opener += quote;
    std::size_t pos = 0;
    while (true) {
      std::size_t at = document.find(opener, pos);
      if (at == npos) break;
      std::size_t start = at + opener.size();
      std::size_t close = document.find(quote, start);
      if (close == npos) break;
      taken.emplace(document.substr(start, close - start));
      pos = close + 1;
    }
  }
  // An empty value is left alone.
  std::unordered_map<std::string_view, std::string> rename;
  for (std::string_view v : values) {
    if (v.empty() || is_plain_name(v)) continue;
    std::string name = sanitized_name(v);
    if (taken.contains(name)) {
      for (std::size_t n = 2;; ++n) {
        std::string candidate = name + "_" + std::to_string(n);
        if (!taken.contains(candidate)) {
          name = std::move(candidate);
          break;
        }
      }
    }
    taken.insert(name);
    rename.emplace(v, std::move(name));
  }
  if (rename.empty()) return about;
  // A reference names this document's node when the part before its '#' is
  // empty or the document's base; "#1.0" of another IRI is someone else's.
  std::string base_written;
  if (std::size_t root = text.find("<rdf:RDF"); root != npos) {
    if (auto tag = tag_at(text, root)) {
      if (auto b = attr_value(*tag, "xml:base")) base_written = std::string(*b);
    }
  }
  while (!base_written.empty() && base_written.back() == '#') base_written.pop_back();
  const std::string base = document_base(text);
  auto same_document = [&](std::size_t hash) {
    std::size_t open = text.find_last_of("\"'<>#", hash == 0 ? npos : hash - 1);
    if (open == npos || (text[open] != '"' && text[open] != '\'')) return false;
    std::string_view before = text.substr(open + 1, hash - open - 1);
    return before.empty() || before == base_written || before == base;
  };
  // One pass: rdf:ID values in either quotes, and '#' references whose whole
  // fragment, up to the closing quote of the value, is a renamed value.
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t pos = 0;
  std::size_t copied = 0;
  // Both searches are cached so that every byte is looked at a bounded number of times.
  std::size_t hash = text.find('#');
  std::size_t id = text.find("rdf:ID=");
  while (pos < text.size()) {
    if (hash != npos && hash < pos) hash = text.find('#', pos);
    if (id != npos && id < pos) id = text.find("rdf:ID=", pos);
    if (hash == npos && id == npos) break;
    if (id != npos && (hash == npos || id < hash)) {
      std::size_t q = id + 7;
      if (q < text.size() && (text[q] == '"' || text[q] == '\'')) {
        std::size_t close = text.find(text[q], q + 1);
        if (close != npos) {
          auto it = rename.find(text.substr(q + 1, close - q - 1));
          if (it != rename.end() && renamed_at.contains(id)) {
            out.append(text.substr(copied, q + 1 - copied));
            out.append(it->second);
            copied = close;
          }
          pos = close;
          continue;
        }
      }
      pos = id + 7;
      continue;
    }
    // A fragment holds no further '#', so no byte is scanned twice.
    std::size_t end = text.find_first_of("\"'<>#", hash + 1);
    if (end != npos && (text[end] == '"' || text[end] == '\'')) {
      auto it = rename.find(text.substr(hash + 1, end - hash - 1));
      if (it != rename.end() && same_document(hash)) {
        out.append(text.substr(copied, hash + 1 - copied));
        out.append(it->second);
        copied = end;
      }
    }
    pos = hash + 1;
  }
  out.append(text.substr(copied));
  return out;
}

namespace {

// "<rdf:rest rdf:resource=" and the quote, the RDF namespace IRI, the quote.
std::string namespace_as_rest(char quote) {
  std::string out = "<rdf:rest rdf:resource=";
  out += quote;
  out.append(kRdfNamespace);
  out += quote;
  return out;
}

}  // namespace

bool has_w3c_namespace_repairs(std::string_view text) {
  // Every path repaired is written as an attribute value beginning "/200".
  return contains(text, "=\"/200") || contains(text, "='/200") || contains(text, namespace_as_rest('"')) ||
         contains(text, namespace_as_rest('\''));
}

std::string repair_w3c_namespace_iris(std::string_view text) {
  if (!has_w3c_namespace_repairs(text)) return std::string(text);
  static constexpr std::string_view kXsdPath = "/2001/XMLSchema#";
  static constexpr std::string_view kOwlPath = "/2002/07/owl#";
  std::string out(text);
  auto repair = [&](std::string_view attribute, char quote, std::string_view path, std::string_view ns) {
    std::string from(attribute);
    from += '=';
    from += quote;
    std::string to = from;
    from.append(path);
    to.append(ns);
    if (out.find(from) != npos) out = replace_all(out, from, to);
  };
  repair("rdf:datatype", '"', kXsdPath, kXsdNamespace);
  repair("rdf:datatype", '\'', kXsdPath, kXsdNamespace);
  repair("rdf:resource", '"', kOwlPath, kOwlNamespace);
  repair("rdf:resource", '\'', kOwlPath, kOwlNamespace);
  repair("rdf:about", '"', kOwlPath, kOwlNamespace);
  repair("rdf:about", '\'', kOwlPath, kOwlNamespace);
  // A list whose last rest is the RDF namespace itself, where rdf:nil was
  // meant: the namespace IRI names no list cell, so the list cannot be read.
  for (char quote : {'"', '\''}) {
    const std::string from = namespace_as_rest(quote);
    std::string to = "<rdf:rest rdf:resource=";
    to += quote;
    to.append(kRdfNamespace);
    to += "nil";
    to += quote;
    if (out.find(from) != npos) out = replace_all(out, from, to);
  }
  return out;
}

bool has_typed_literals(std::string_view text) { return contains(text, "rdf:datatype"); }

PassResult<std::string> typed_literal_markup_to_text(std::string_view text, std::uint64_t max_bytes) {
  if (!has_typed_literals(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  ElementEnds ends(text);
  std::size_t pos = 0;
  while (true) {
    std::size_t lt = text.find('<', pos);
    if (lt == npos) break;
    std::size_t gt = text.find('>', lt);
    if (gt == npos) break;
    std::string_view tag = text.substr(lt, gt - lt + 1);
    out.append(text.substr(pos, gt + 1 - pos));
    pos = gt + 1;
    if (tag.starts_with("</") || tag.starts_with("<!") || tag.starts_with("<?") || is_self_closing(tag) ||
        !attr_value(tag, "rdf:datatype") || attr_value(tag, "rdf:parseType")) {
      continue;
    }
    auto name = element_name(tag);
    auto end = ends.end_at(lt);
    if (!name || !end) continue;
    std::string closing = "</";
    closing.append(*name);
    closing += '>';
    std::size_t close = text.substr(0, *end).rfind(closing);
    if (close == npos || close < gt + 1) continue;
    std::string_view content = text.substr(gt + 1, close - gt - 1);
    if (!holds_element_markup(content)) continue;
    // A typed literal holds text only; markup inside it is the literal's
    // lexical form, written without escaping.
    if (out.size() + 4 * content.size() + (text.size() - close) > max_bytes) {
      return std::unexpected(allocation_error(out.size() + 4 * content.size() + (text.size() - close), max_bytes));
    }
    // CDATA sections are text already and stay as they are.
    for (std::size_t i = 0; i < content.size();) {
      if (content.substr(i).starts_with("<![CDATA[")) {
        std::size_t e = content.find("]]>", i);
        std::size_t stop = e == npos ? content.size() : e + 3;
        out.append(content.substr(i, stop - i));
        i = stop;
        continue;
      }
      char c = content[i++];
      if (c == '<') out += "&lt;";
      else if (c == '&') out += "&amp;";
      else out += c;
    }
    pos = close;
  }
  out.append(text.substr(pos));
  return out;
}

bool has_rdfs_classes(std::string_view text) { return contains(text, "rdfs:Class"); }

std::string rdfs_class_to_owl_class(std::string_view text) {
  if (!has_rdfs_classes(text)) return std::string(text);
  std::string out = replace_all(replace_all(text, "<rdfs:Class", "<owl:Class"), "</rdfs:Class>", "</owl:Class>");
  if (contains(out, "owl:Class") && !contains(out, "xmlns:owl")) {
    std::size_t start = out.find("<rdf:RDF");
    if (start != npos) {
      std::size_t gt = out.find('>', start);
      if (gt != npos) {
        std::string decl = " xmlns:owl=\"";
        decl.append(kOwlNamespace);
        decl += '"';
        out.insert(gt, decl);
      }
    }
  }
  return out;
}

bool has_owl_elements(std::string_view text) { return contains(text, "<owl:"); }

std::string bind_owl_prefix(std::string_view text) {
  std::size_t start = text.find("<rdf:RDF");
  if (start == npos || !has_owl_elements(text)) return std::string(text);
  std::size_t gt = text.find('>', start);
  if (gt == npos) return std::string(text);
  std::string_view tag = text.substr(start, gt + 1 - start);
  if (contains(tag, "xmlns:owl=") || contains(tag, "xmlns:owl ")) return std::string(text);
  std::size_t at = tag.ends_with("/>") ? gt - 1 : gt;
  std::string out(text.substr(0, at));
  out += " xmlns:owl=\"";
  out.append(kOwlNamespace);
  out += '"';
  out.append(text.substr(at));
  return out;
}

}  // namespace kavrendil::rdfxml
