/*
 * Reads RDF/XML as plain text, by substring searches and tag counting, without building a tree.
 * The whitespace tests carry trimming and splitting, these carry the reading of tag names and
 * attributes, and the element-end searches let callers step over whole elements. Results given as
 * string views point into the caller's text, which must outlive them, and something not found
 * comes back as an empty optional or view. Only ElementEnds keeps state between calls, a record of
 * closing tags already located.
 */
#include "rdfxml/scan.hpp"

#include "core/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace kavrendil::rdfxml {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The length test comes first because substr throws when pos lies beyond the end.
bool starts_at(std::string_view text, std::size_t pos, std::string_view what) {
  return pos <= text.size() && text.substr(pos).starts_with(what);
}

}  // namespace

// Returns the byte length of the non-ASCII whitespace character that starts at pos, or 0. The
// two-byte cases are U+0085 and U+00A0; the three-byte ones are U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000. A sequence cut off by the end of the text counts as no
// whitespace.
std::size_t whitespace_at_multibyte(std::string_view t, std::size_t pos) {
  if (pos >= t.size()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(t[pos + i]); };
  unsigned char c = b(0);
  std::size_t left = t.size() - pos;
  if (c == 0xC2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (left < 3) return 0;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) {
    return 3;
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  return 0;
}

// Looks back one, two and then three bytes, and accepts a start only if the character found there
// has exactly that length, so that it ends at pos. The no-break space C2 A0, for example, is found
// by the two-byte step.
std::size_t whitespace_before(std::string_view t, std::size_t pos) {
  if (pos == 0 || pos > t.size()) return 0;
  if (whitespace_at(t, pos - 1) == 1) return 1;
  if (pos >= 2 && whitespace_at(t, pos - 2) == 2) return 2;
  if (pos >= 3 && whitespace_at(t, pos - 3) == 3) return 3;
  return 0;
}

std::string_view trim_start(std::string_view t) {
  std::size_t i = 0;
  while (std::size_t n = whitespace_at(t, i)) i += n;
  return t.substr(i);
}

std::string_view trim_end(std::string_view t) {
  std::size_t e = t.size();
  while (std::size_t n = whitespace_before(t, e)) e -= n;
  return t.substr(0, e);
}

std::string_view trim(std::string_view t) { return trim_end(trim_start(t)); }

// Advancing byte by byte inside a piece does not split characters: the multibyte blanks begin with
// a lead byte, which cannot occur in the middle of another valid UTF-8 character.
std::vector<std::string_view> pieces(std::string_view t) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < t.size()) {
    if (std::size_t n = whitespace_at(t, i)) {
      i += n;
      continue;
    }
    std::size_t s = i;
    while (i < t.size() && whitespace_at(t, i) == 0) ++i;
    out.push_back(t.substr(s, i - s));
  }
  return out;
}

std::optional<std::string_view> first_piece(std::string_view t) {
  std::size_t i = 0;
  while (std::size_t n = whitespace_at(t, i)) i += n;
  if (i >= t.size()) return std::nullopt;
  std::size_t s = i;
  while (i < t.size() && whitespace_at(t, i) == 0) ++i;
  return t.substr(s, i - s);
}

// Replaces from left to right and does not search the inserted text again: aaa with aa replaced by
// b gives ba. An empty search string returns the text unchanged, since it would match at the same
// position forever.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  if (from.empty()) return std::string(text);
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(from, pos);
    if (hit == npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

bool contains(std::string_view text, std::string_view what) {
  // Over a whole document the C library's substring search is the faster one
  // (it does not stop at every byte that begins the needle).
  constexpr std::size_t kLongText = 1 << 16;
  if (text.size() >= kLongText && !what.empty()) {
    return memmem(text.data(), text.size(), what.data(), what.size()) != nullptr;
  }
  return text.find(what) != npos;
}

// Compares only the beginning of the tag name, so a longer name with the same start also answers
// true. That suits a quick test before parsing, with the exact name compared afterwards, as
// child_objects does.
bool has_open_tag(std::string_view text, std::string_view name) {
  std::size_t lt = 0;
  while ((lt = text.find('<', lt)) != npos) {
    ++lt;
    // element_name skips blanks after '<' before the name.
    std::size_t at = lt;
    while (std::size_t n = whitespace_at(text, at)) at += n;
    if (text.substr(at).starts_with(name)) return true;
  }
  return false;
}

// Decodes the five predefined entities and numeric references in one pass. Decoded text is not
// read again, so &amp;lt; becomes &lt; and not a bare '<'. Anything that is no valid reference
// stays in the output as written.
std::string decode_xml_references(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  std::size_t i = 0;
  while (i < v.size()) {
    std::size_t amp = v.find('&', i);
    if (amp == npos) break;
    out.append(v.substr(i, amp - i));
    std::size_t semi = v.find(';', amp + 1);
    // Entity names and numbers are short; a far ';' is no reference.
    if (semi == npos || semi - amp > 12) {
      out += '&';
      // Only the '&' is consumed, so a real reference that begins shortly after it is still found.
      i = amp + 1;
      continue;
    }
    std::string_view ref = v.substr(amp + 1, semi - amp - 1);
    bool done = true;
    if (ref == "amp") out += '&';
    else if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "quot") out += '"';
    else if (ref == "apos") out += '\'';
    else if (ref.size() >= 2 && ref[0] == '#') {
      bool hex = ref[1] == 'x';
      std::string_view digits = ref.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        std::uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
        else {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + d;
        // Testing after every digit keeps cp small enough that the next multiplication cannot
        // overflow 32 bits, however many digits follow. For &#x41; the value runs 4, then 4 * 16 +
        // 1 = 65, the letter A.
        if (cp > 0x10FFFF) {
          ok = false;
          break;
        }
      }
      // Zero and the surrogate range D800 to DFFF are not characters allowed in XML, so such a
      // reference is left undecoded.
      if (ok && cp != 0 && !(cp >= 0xD800 && cp <= 0xDFFF)) core::append_utf8(out, cp);
      else done = false;
    } else {
      done = false;
    }
    if (done) {
      i = semi + 1;
    } else {
      out += '&';
      i = amp + 1;
    }
  }
  if (i < v.size()) out.append(v.substr(i));
  return out;
}

// Returns the value as written, with references still encoded. An attribute that is present but
// empty gives an empty view, which differs from the empty optional of a missing one. Double quotes
// are tried over the whole tag before single quotes.
std::optional<std::string_view> attr_value(std::string_view tag, std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (char quote : {'"', '\''}) {
    std::size_t last_quote = tag.rfind(quote);
    std::size_t pos = tag.find(name);
    while (pos != npos) {
      std::size_t i = pos + name.size();
      while (std::size_t n = whitespace_at(tag, i)) i += n;
      if (i >= tag.size() || tag[i] != '=') return std::nullopt;
      ++i;
      while (std::size_t n = whitespace_at(tag, i)) i += n;
      // A later quote of the same kind must exist, which guarantees that the search for the
      // closing quote succeeds. If the value uses the other kind, the search moves on and the
      // second round of the outer loop picks it up.
      if (i < tag.size() && tag[i] == quote && last_quote != npos && last_quote > i) {
        std::size_t close = tag.find(quote, i + 1);
        return tag.substr(i + 1, close - i - 1);
      }
      pos = tag.find(name, pos + 1);
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> unquote_value(std::string_view text) {
  std::string_view t = trim(text);
  // A lone quote character would otherwise pass as both the opening and the closing one.
  if (t.size() < 2) return std::nullopt;
  char f = t.front();
  if ((f == '"' || f == '\'') && t.back() == f) return t.substr(1, t.size() - 2);
  return std::nullopt;
}

// Takes xml:base from the rdf:RDF start tag, or kAnonymousBase when the tag, the attribute or a
// usable value is missing. The scan tracks quotes so that a '>' inside an attribute value does not
// end the tag.
std::string document_base(std::string_view doc) {
  std::size_t start = doc.find("<rdf:RDF");
  if (start != npos) {
    char quote = 0;
    std::size_t end = npos;
    for (std::size_t i = start; i < doc.size(); ++i) {
      char c = doc[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        end = i;
        break;
      }
    }
    if (end != npos) {
      if (auto v = attr_value(doc.substr(start, end - start + 1), "xml:base")) {
        std::string_view b = *v;
        // The base is written into generated names and attribute values; one
        // that holds markup or whitespace is no usable IRI and is ignored.
        bool usable = b.find_first_of("<>\"'&") == npos;
        for (std::size_t i = 0; usable && i < b.size(); ++i) usable = whitespace_at(b, i) == 0;
        if (usable) {
          while (!b.empty() && b.back() == '#') b.remove_suffix(1);
          while (!b.empty() && b.back() == '/') b.remove_suffix(1);
          return std::string(b);
        }
      }
    }
  }
  return std::string(kAnonymousBase);
}

// Resolves a reference by simple rules. One that contains :// or starts with file: is returned as
// it is, and one that starts with '#' is appended to the base. With a base of host/a/b, f#x
// replaces the last segment and gives host/a/f#x, while a plain x gives host/a/b/x.
std::string node_iri(std::string_view value, std::string_view base) {
  if (value.find("://") != npos || (value.size() >= 5 && value.starts_with("file:"))) return std::string(value);
  std::string out;
  if (!value.empty() && value.front() == '#') {
    out.reserve(base.size() + value.size());
    out.append(base);
    out += '#';
    out.append(value.substr(1));
    return out;
  }
  if (std::size_t hash = value.find('#'); hash != npos) {
    std::string_view dir = base;
    std::size_t slash = base.rfind('/');
    std::size_t scheme = base.find("://");
    // A base without a path keeps its host: only a '/' after the authority
    // separator ends a directory.
    if (slash != npos && !(scheme != npos && slash <= scheme + 2)) dir = base.substr(0, slash);
    out.append(dir);
    out += '/';
    out.append(value);
    return out;
  }
  out.append(base);
  if (base.empty() || base.back() != '/') out += '/';
  out.append(value);
  return out;
}

// Maps each prefix declared on the rdf:RDF tag to its namespace, with the default namespace under
// the empty key. A prefix declared twice keeps the later value. The tag is split at whitespace, so
// a declaration is read only when it forms a single piece.
NamespaceMap namespace_map(std::string_view doc) {
  NamespaceMap map;
  std::size_t start = doc.find("<rdf:RDF");
  if (start == npos) return map;
  std::size_t gt = doc.find('>', start);
  if (gt == npos) return map;
  std::string_view tag = trim_end(doc.substr(start, gt - start + 1));
  // Drops the final '>', which would otherwise cling to the last declaration and make
  // unquote_value reject it.
  tag.remove_suffix(1);
  for (std::string_view p : pieces(tag)) {
    if (p.size() < 6) continue;
    if (p.starts_with("xmlns:")) {
      std::size_t eq = p.find('=', 6);
      if (eq != npos) {
        if (auto v = unquote_value(p.substr(eq + 1))) map[std::string(p.substr(6, eq - 6))] = std::string(*v);
        continue;
      }
    }
    if (p.starts_with("xmlns=")) {
      if (auto v = unquote_value(p.substr(6))) map[std::string()] = std::string(*v);
    }
  }
  return map;
}

// Allows blanks after '<' and drops the slash of a self-closing tag. A closing tag keeps its
// leading slash, so </a> gives /a and does not equal the name of its opening tag.
std::optional<std::string_view> element_name(std::string_view tag) {
  if (tag.empty() || tag.front() != '<') return std::nullopt;
  std::string_view t = tag.substr(1);
  while (!t.empty() && t.back() == '>') t.remove_suffix(1);
  auto name = first_piece(t);
  if (!name) return std::nullopt;
  std::string_view n = *name;
  while (!n.empty() && n.back() == '/') n.remove_suffix(1);
  if (n.empty()) return std::nullopt;
  return n;
}

// The built-in prefixes are left alone even if the document declares them, and a name without a
// colon does not take the default namespace. In both cases, and for an undeclared prefix, the
// result is empty.
std::optional<std::string> expand_prefixed_name(std::string_view name, const NamespaceMap& ns) {
  std::size_t colon = name.find(':');
  if (colon == npos) return std::nullopt;
  std::string_view prefix = name.substr(0, colon);
  if (prefix == "rdf" || prefix == "rdfs" || prefix == "owl" || prefix == "xsd" || prefix == "xml") return std::nullopt;
  auto it = ns.find(prefix);
  if (it == ns.end()) return std::nullopt;
  std::string out = it->second;
  out.append(name.substr(colon + 1));
  return out;
}

// Recognises a node whose element name is itself a class, such as ex:Person. Names in rdf: and
// owl: are syntax here, apart from owl:Thing and owl:Nothing, which are classes that an individual
// can have. Closing tags and names without a colon give nothing.
std::optional<std::string_view> typed_node_tag(std::string_view tag) {
  if (tag.empty() || tag.front() != '<') return std::nullopt;
  std::string_view t = tag.substr(1);
  while (!t.empty() && t.back() == '>') t.remove_suffix(1);
  t = trim(t);
  if (!t.empty() && t.back() == '/') t = trim(t.substr(0, t.size() - 1));
  if (t.empty() || t.front() == '/') return std::nullopt;
  auto name = first_piece(t);
  if (!name || name->find(':') == npos) return std::nullopt;
  if (name->starts_with("rdf:")) return std::nullopt;
  if (name->starts_with("owl:") && *name != "owl:Thing" && *name != "owl:Nothing") return std::nullopt;
  return name;
}

namespace {

bool starts_with_open(std::string_view text, std::size_t pos, std::string_view name) {
  return pos < text.size() && text[pos] == '<' && text.substr(pos + 1).starts_with(name);
}

// The name plus 3 counts the characters of </ and >. The length test must precede the index, which
// would otherwise read past the end.
bool starts_with_close(std::string_view text, std::size_t pos, std::string_view name) {
  std::string_view t = text.substr(pos);
  return t.size() >= name.size() + 3 && t.starts_with("</") && t.substr(2).starts_with(name) && t[name.size() + 2] == '>';
}

}  // namespace

// Returns the offset just past the closing tag that balances the element at start, counting nested
// elements of the same name. A self-closing tag ends at its own '>'.
std::optional<std::size_t> element_end(std::string_view text, std::size_t start, std::string_view name) {
  if (!starts_with_open(text, start, name)) return std::nullopt;
  std::size_t gt = text.find('>', start);
  if (gt == npos) return std::nullopt;
  if (text[gt - 1] == '/') return gt + 1;
  // The walk begins at start itself, so the opening tag is counted by the loop and raises the
  // depth to 1.
  std::size_t depth = 0;
  std::size_t pos = start;
  while (true) {
    std::size_t lt = text.find('<', pos);
    if (lt == npos) return std::nullopt;
    if (starts_with_open(text, lt, name)) {
      std::size_t g = text.find('>', lt);
      if (g == npos) return std::nullopt;
      if (text[g - 1] != '/') ++depth;
    } else if (starts_with_close(text, lt, name)) {
      if (depth <= 1) return lt + name.size() + 3;
      --depth;
    }
    pos = lt + 1;
  }
}

std::optional<std::size_t> element_end_with(std::string_view text, std::size_t start, std::string_view name,
                                            std::string_view closing) {
  // An empty closing string would match at the first '<' that opens no element of this name.
  if (!starts_with_open(text, start, name) || closing.empty()) return std::nullopt;
  std::size_t gt = text.find('>', start);
  if (gt == npos) return std::nullopt;
  if (text[gt - 1] == '/') return gt + 1;
  // Unlike in element_end, the walk begins after the opening tag, which is therefore already
  // counted here.
  std::size_t depth = 1;
  std::size_t pos = gt + 1;
  while (true) {
    std::size_t lt = text.find('<', pos);
    if (lt == npos) return std::nullopt;
    if (starts_with_open(text, lt, name)) {
      std::size_t g = text.find('>', lt);
      if (g == npos) return std::nullopt;
      if (text[g - 1] != '/') ++depth;
    } else if (starts_at(text, lt, closing)) {
      if (depth == 1) return lt + closing.size();
      --depth;
    }
    pos = lt + 1;
  }
}

// Takes the name from the tag at start and compares whole names, so ex:Part does not count as a
// nested ex:P. A closing tag may have blanks before its '>'. If start already points at a closing
// or self-closing tag, the end of that tag is returned.
std::optional<std::size_t> element_end_at(std::string_view text, std::size_t start) {
  std::size_t gt = text.find('>', start);
  if (gt == npos) return std::nullopt;
  std::string_view tag = text.substr(start, gt - start + 1);
  if (tag.ends_with("/>") || tag.find("</") != npos) return gt + 1;
  auto name = element_name(tag);
  if (!name) return std::nullopt;
  std::string closing = "</";
  closing.append(*name);
  closing += '>';
  std::size_t depth = 1;
  std::size_t pos = gt + 1;
  while (true) {
    if (pos >= text.size()) {
      // The text has ended right after a tag with the element still open. The first closing tag of
      // that name then serves as the end: for <a><a></a> it is the single </a>.
      std::size_t c = text.find(closing, start);
      if (c == npos) return std::nullopt;
      return c + closing.size();
    }
    std::size_t lt = text.find('<', pos);
    if (lt == npos) return std::nullopt;
    std::size_t g = text.find('>', lt);
    if (g == npos) return std::nullopt;
    std::string_view cur = text.substr(lt, g - lt + 1);
    pos = g + 1;
    if (cur.starts_with("</")) {
      std::string_view inner = text.substr(lt + 2, g - lt - 2);
      std::string_view nm = first_piece(inner).value_or(inner);
      if (nm == *name) {
        if (--depth == 0) return g + 1;
      }
    } else if (cur.ends_with("/>") || cur.starts_with("<?") || cur.starts_with("<!")) {
      // no change
    } else if (element_name(cur) == name) {
      ++depth;
    }
  }
}

// Gives the result of element_end_at, but first checks for a closing tag through a record kept per
// name. This spares a document with many unclosed elements a walk to its end for each of them.
std::optional<std::size_t> ElementEnds::end_at(std::size_t start) {
  std::size_t gt = text_.find('>', start);
  if (gt == npos) return std::nullopt;
  std::string_view tag = text_.substr(start, gt - start + 1);
  if (tag.ends_with("/>") || tag.find("</") != npos) return gt + 1;
  auto name = element_name(tag);
  if (!name) return std::nullopt;
  std::string closing = "</";
  closing.append(*name);
  auto [it, fresh] = next_closing_.try_emplace(closing, start, npos);
  auto& [from, next] = it->second;
  // A record says that the first closing tag at or after from is at next. It holds for a start
  // between the two, or for a later start if there was no such tag. With from 100 and next 500, a
  // start of 300 reuses it, while 50 and 600 search again.
  if (fresh || start < from || (next != npos && next < start)) {
    from = start;
    next = text_.find(closing, start);
  }
  // Without any closing tag of this name after the start, the walk of
  // element_end_at could only run to the end and find nothing.
  if (next == npos) return std::nullopt;
  return element_end_at(text_, start);
}

// Finds the first direct child with exactly this name. Siblings are skipped as whole elements, so
// one nested deeper is not returned. A sibling whose end cannot be found stops the search with no
// result.
std::optional<ElementSpan> find_child_element(std::string_view content, std::string_view name) {
  std::size_t pos = 0;
  while (true) {
    std::size_t lt = content.find('<', pos);
    if (lt == npos) return std::nullopt;
    std::size_t i = lt + 1;
    while (i < content.size() && content[i] != '/' && content[i] != '>' && whitespace_at(content, i) == 0) ++i;
    std::string_view tag_name = content.substr(lt + 1, i - lt - 1);
    auto end = element_end(content, lt, tag_name);
    if (!end) return std::nullopt;
    if (tag_name == name) return ElementSpan{lt, *end, content.substr(lt, *end - lt)};
    pos = *end;
  }
}

// Reads the IRI that the first element of this name refers to, either by rdf:resource or through a
// property element nested in it. A nested class or individual gives nothing, which keeps
// owl:sameAs between individuals out of the property pairs.
std::optional<std::string> property_ref_iri(std::string_view text, std::string_view name, std::string_view base) {
  std::string open = "<";
  open.append(name);
  std::size_t p = text.find(open);
  if (p == npos) return std::nullopt;
  std::size_t gt = text.find('>', p);
  if (gt == npos) return std::nullopt;
  std::string_view tag = text.substr(p, gt - p + 1);
  if (auto r = attr_value(tag, "rdf:resource")) return node_iri(*r, base);
  if (trim_end(tag).ends_with("/>")) return std::nullopt;
  std::string closing = "</";
  closing.append(name);
  closing += '>';
  std::size_t c = text.find(closing, p);
  // The closing tag must lie after the start tag, or the length of the content would wrap around.
  if (c == npos || c < gt + 1) return std::nullopt;
  std::string_view content = trim(text.substr(gt + 1, c - gt - 1));
  static constexpr std::array<std::string_view, 9> kinds = {
      "owl:ObjectProperty",    "owl:DatatypeProperty",  "owl:SymmetricProperty",
      "owl:FunctionalProperty", "owl:InverseFunctionalProperty", "owl:TransitiveProperty",
      "owl:ReflexiveProperty", "owl:IrreflexiveProperty", "owl:AsymmetricProperty"};
  bool any = std::any_of(kinds.begin(), kinds.end(), [&](std::string_view k) { return contains(content, k); });
  if (!any) return std::nullopt;
  // The content as a whole is searched, so the first rdf:about in it supplies the IRI.
  if (auto about = attr_value(content, "rdf:about")) return node_iri(*about, base);
  if (auto id = attr_value(content, "rdf:ID")) {
    std::string out(base);
    out += '#';
    out.append(*id);
    return out;
  }
  return std::nullopt;
}

std::optional<std::string_view> tag_at(std::string_view text, std::size_t pos) {
  std::size_t gt = text.find('>', pos);
  if (gt == npos) return std::nullopt;
  return text.substr(pos, gt - pos + 1);
}

bool is_self_closing(std::string_view tag) { return trim_end(tag).ends_with("/>"); }

// Returns what stands between the element name and the end of the tag, without the closing slash.
// A slash that ends a quoted value is kept, because the quote follows it.
std::string_view start_tag_attributes(std::string_view tag) {
  auto name = element_name(tag);
  if (!name) return {};
  // The search cannot fail, since the name is itself a view into this tag.
  std::size_t at = tag.find(*name);
  std::string_view rest = tag.substr(at + name->size());
  while (!rest.empty() && rest.back() == '>') rest.remove_suffix(1);
  rest = trim_end(rest);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  return trim(rest);
}

}  // namespace kavrendil::rdfxml
