// Lexical helpers: numeric readings of lexical forms, XML literal canonical
// text, dateTime texts.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "datatype/datatype.hpp"
#include "datatype/internal/number.hpp"
#include "datatype/internal/value.hpp"

namespace kavrendil::datatype {

using detail::Exact;

namespace {

// Wider than detail::trim_ascii, which leaves form feed and vertical tab alone. The XML code below
// uses this set; the numeric and dateTime comparisons use the other.
bool is_ws_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

Ordering compare_numeric(std::string_view a, std::string_view b) {
  auto special = [](std::string_view t) -> std::optional<int> {
    t = detail::trim_ascii(t);
    if (t == "INF" || t == "+INF") return 1;
    if (t == "-INF") return -1;
    return std::nullopt;
  };
  auto sa = special(a), sb = special(b);
  auto ea = sa ? std::nullopt : detail::parse_any_exact(a);
  auto eb = sb ? std::nullopt : detail::parse_any_exact(b);
  // NaN ends here as an unreadable text, being neither a special form nor an exact number, so it
  // is comparable with nothing, itself included.
  if ((!sa && !ea) || (!sb && !eb)) return {};
  if (sa || sb) {
    // Infinities rank at -2 and 2 and any finite number at 0, so the finite value is not needed:
    // INF against 5 gives 2 > 0, hence 1, and INF against +INF gives 2 and 2, hence 0.
    int va = sa ? *sa * 2 : 0, vb = sb ? *sb * 2 : 0;
    return {true, va < vb ? -1 : (va > vb ? 1 : 0)};
  }
  return {true, detail::compare(*ea, *eb)};
}

// ------------------------------------------------------------ XML literals

std::string unescape_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass from left to right, so the result of one escape is never read as the start of
  // another: an escaped backslash followed by n stays a backslash and an n.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      char n = text[i + 1];
      switch (n) {
        case '\\': out += '\\'; ++i; continue;
        case 'n': out += '\n'; ++i; continue;
        case 'r': out += '\r'; ++i; continue;
        case 't': out += '\t'; ++i; continue;
        case '"': out += '"'; ++i; continue;
        // An unlisted escape keeps its backslash, and the next round copies the character after
        // it.
        default: break;
      }
    }
    out += c;
  }
  return out;
}

namespace {

std::string_view trim_ws(std::string_view s) {
  while (!s.empty() && is_ws_byte(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws_byte(s.back())) s.remove_suffix(1);
  return s;
}

// Element name and attributes of a start tag's inside.
std::pair<std::string, std::vector<std::pair<std::string, std::string>>> parse_tag(std::string_view inside) {
  std::string_view t = trim_ws(inside);
  std::size_t name_end = 0;
  while (name_end < t.size() && !is_ws_byte(t[name_end])) ++name_end;
  std::string name(t.substr(0, name_end));
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string_view rest = trim_ws(t.substr(name_end));
  while (!rest.empty()) {
    auto eq = rest.find('=');
    if (eq == std::string_view::npos) break;
    std::string attr_name(trim_ws(rest.substr(0, eq)));
    std::string_view after = rest.substr(eq + 1);
    while (!after.empty() && is_ws_byte(after.front())) after.remove_prefix(1);
    if (after.empty() || (after[0] != '"' && after[0] != '\'')) break;
    // The value ends at the same kind of quote that opened it, so a single-quoted value may hold
    // double quotes; canonical_literal escapes those later.
    char q = after[0];
    auto close = after.find(q, 1);
    if (close == std::string_view::npos) break;
    if (!attr_name.empty()) attrs.emplace_back(std::move(attr_name), std::string(after.substr(1, close - 1)));
    rest = after.substr(close + 1);
    while (!rest.empty() && is_ws_byte(rest.front())) rest.remove_prefix(1);
  }
  return {std::move(name), std::move(attrs)};
}

}  // namespace

std::string canonical_literal(std::string_view text) {
  // Exclusive canonical form (with comments): character data, comments and
  // processing instructions are significant and stay as written (line ends
  // normalised); only the inside of tags is rewritten. Collapsing white space
  // in text would make distinct values equal.
  std::string u = unescape_literal(text);
  // Line ends are evened out after unescaping, so escaped ones count too, and before markup is
  // read: CR LF and a lone CR each become one LF.
  std::string ws;
  ws.reserve(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (u[i] == '\r') {
      ws += '\n';
      if (i + 1 < u.size() && u[i + 1] == '\n') ++i;
    } else {
      ws += u[i];
    }
  }
  // Tags: sorted attributes, one space before each attribute, values in
  // double quotes with white space characters read as spaces, empty
  // elements written as a start tag followed by its end tag.
  std::string out;
  out.reserve(ws.size());
  // Copies through the end marker and moves i past it. If the marker is missing, the rest is
  // copied and i lands on ws.size(), which ends the main loop.
  auto copy_until = [&](std::size_t& i, std::string_view end) {
    auto e = ws.find(end, i);
    std::size_t stop = e == std::string::npos ? ws.size() : e + end.size();
    out.append(ws, i, stop - i);
    i = stop;
  };
  for (std::size_t i = 0; i < ws.size();) {
    if (ws[i] != '<') {
      if (ws[i] == '>') {
        // A bare '>' in text and its escaped spelling mean the same character, so both come out
        // escaped.
        out += "&gt;";
      } else {
        out += ws[i];
      }
      ++i;
      continue;
    }
    std::string_view rest(ws.data() + i, ws.size() - i);
    if (rest.starts_with("<!--")) {
      copy_until(i, "-->");
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      auto e = ws.find("]]>", i + 9);
      std::size_t body_end = e == std::string::npos ? ws.size() : e;
      // CDATA is only another way to write text, so a body of a<b comes out as a&lt;b, like the
      // escaped text. An ampersand in it is a plain character and needs escaping as well.
      for (std::size_t k = i + 9; k < body_end; ++k) {
        char c = ws[k];
        if (c == '&') {
          out += "&amp;";
        } else if (c == '<') {
          out += "&lt;";
        } else if (c == '>') {
          out += "&gt;";
        } else {
          out += c;
        }
      }
      i = e == std::string::npos ? ws.size() : e + 3;
      continue;
    }
    if (rest.starts_with("<?")) {
      copy_until(i, "?>");
      continue;
    }
    // The tag ends at the first '>' outside an attribute value.
    std::size_t gt = i + 1;
    // Holds the quote character that is open, or 0 outside a value, so the '>' in a value such as
    // "a>b" does not end the tag.
    char quote = 0;
    for (; gt < ws.size(); ++gt) {
      char c = ws[gt];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (gt >= ws.size()) {
      out.append(ws, i, std::string::npos);
      break;
    }
    std::string_view tag(ws.data() + i, gt - i + 1);
    i = gt + 1;
    std::string_view inside = trim_ws(tag.substr(1, tag.size() - 2));
    // Declarations are copied unchanged, and so is a bracket pair with nothing inside, which has
    // no name to rewrite.
    if (inside.empty() || inside[0] == '!') {
      out += tag;
      continue;
    }
    if (inside[0] == '/') {
      out += "</";
      out += trim_ws(inside.substr(1));
      out += '>';
      continue;
    }
    bool empty_element = false;
    // The slash goes before parse_tag runs, which would otherwise take it as part of the name.
    while (!inside.empty() && inside.back() == '/') {
      inside.remove_suffix(1);
      empty_element = true;
    }
    auto [name, attrs] = parse_tag(inside);
    if (name.empty()) {
      out += tag;
      continue;
    }
    // Namespace declarations come before the other attributes.
    std::stable_sort(attrs.begin(), attrs.end(), [](const auto& a, const auto& b) {
      // Attribute order carries no meaning in XML, so b, xmlns:p, a comes out as xmlns:p, a, b.
      // The stable sort keeps repeated names in written order.
      auto ns = [](const std::string& n) { return n == "xmlns" || n.starts_with("xmlns:"); };
      if (ns(a.first) != ns(b.first)) return ns(a.first);
      return a.first < b.first;
    });
    std::string start = "<" + name;
    for (const auto& [k, v] : attrs) {
      start += " " + k + "=\"";
      for (char c : v) {
        if (c == '"') {
          start += "&quot;";
        } else if (is_ws_byte(c)) {
          // One space for each character, without collapsing runs, so values with one and two
          // spaces stay different.
          start += ' ';
        } else {
          start += c;
        }
      }
      start += '"';
    }
    start += ">";
    out += start;
    if (empty_element) out += "</" + name + ">";
  }
  // An explicit empty pair ("<a></a>") and "<a/>" are one element.
  return out;
}

// ------------------------------------------------------------ dateTime texts

Ordering compare_datetime(std::string_view a, std::string_view b) {
  // The false argument admits texts without a time zone; compare_values then tells whether the two
  // have a definite order.
  auto va = detail::parse_datetime(detail::trim_ascii(a), false);
  auto vb = detail::parse_datetime(detail::trim_ascii(b), false);
  if (!va || !vb) return {};
  auto c = detail::compare_values(*va, *vb);
  return {c.comparable, c.order};
}

}  // namespace kavrendil::datatype
