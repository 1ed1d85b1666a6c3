#include "rdfxml/stripes.hpp"

#include <string>
#include <vector>

#include "rdfxml/scan.hpp"

namespace kavrendil::rdfxml {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// What the children of an open element are.
enum class Holds : unsigned char { Nodes, Properties };

// End of the start or end tag opened at lt: the '>' outside quoted values.
std::size_t tag_close(std::string_view text, std::size_t lt) {
  char quote = 0;
  for (std::size_t i = lt + 1; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return npos;
}

std::size_t past(std::string_view text, std::size_t from, std::string_view mark) {
  std::size_t e = text.find(mark, from);
  return e == npos ? text.size() : e + mark.size();
}

// One past the markup that starts at lt and is no element: comment, CDATA,
// processing instruction or declaration (a DOCTYPE's internal subset included).
std::size_t other_markup_end(std::string_view text, std::size_t lt) {
  std::string_view rest = text.substr(lt);
  if (rest.starts_with("<!--")) return past(text, lt + 4, "-->");
  if (rest.starts_with("<![CDATA[")) return past(text, lt + 9, "]]>");
  if (rest.starts_with("<?")) return past(text, lt + 2, "?>");
  // A declaration: up to its '>', past an internal subset in brackets.
  std::size_t gt = text.find_first_of("[>", lt);
  if (gt != npos && text[gt] == '[') gt = text.find(']', gt);
  if (gt != npos) gt = text.find('>', gt);
  return gt == npos ? text.size() : gt + 1;
}

// Where the content of an XML literal whose start tag ends at `from` ends:
// the start of its closing tag (elements counted, other markup passed over).
std::size_t literal_content_end(std::string_view text, std::size_t from) {
  std::size_t depth = 0;
  std::size_t pos = from;
  while (true) {
    std::size_t lt = text.find('<', pos);
    if (lt == npos) return text.size();
    if (lt + 1 < text.size() && (text[lt + 1] == '!' || text[lt + 1] == '?')) {
      pos = other_markup_end(text, lt);
      continue;
    }
    std::size_t gt = tag_close(text, lt);
    if (gt == npos) return text.size();
    if (text[lt + 1] == '/') {
      if (depth == 0) return lt;
      --depth;
    } else if (text[gt - 1] != '/') {
      ++depth;
    }
    pos = gt + 1;
  }
}

std::string_view parse_type(std::string_view tag) {
  auto v = attr_value(tag, "rdf:parseType");
  return v ? *v : std::string_view();
}

}  // namespace

void walk_stripes(std::string_view text, absl::FunctionRef<void(const StripePlace&)> visit) {
  std::vector<Holds> open;
  bool root_seen = false;
  std::size_t pos = 0;
  while (true) {
    std::size_t lt = text.find('<', pos);
    if (lt == npos || lt + 1 >= text.size()) return;
    const char next = text[lt + 1];
    if (next == '!' || next == '?') {
      std::size_t end = other_markup_end(text, lt);
      std::string_view rest = text.substr(lt);
      if (rest.starts_with("<!--")) visit({StripePlace::Kind::Comment, lt, end});
      else if (rest.starts_with("<![CDATA[")) visit({StripePlace::Kind::Cdata, lt, end});
      pos = end;
      continue;
    }
    std::size_t gt = tag_close(text, lt);
    if (gt == npos) return;
    pos = gt + 1;
    if (next == '/') {
      if (!open.empty()) open.pop_back();
      continue;
    }
    std::string_view tag = text.substr(lt, gt + 1 - lt);
    const bool closed = text[gt - 1] == '/';
    if (open.empty() && !root_seen) {
      root_seen = true;
      if (auto name = element_name(tag); name && *name == "rdf:RDF") {
        visit({StripePlace::Kind::RootTag, lt, gt + 1});
        if (!closed) open.push_back(Holds::Nodes);
        continue;
      }
    }
    // Outside the root (a document of one node element) is a node.
    const bool node = open.empty() || open.back() == Holds::Nodes;
    visit({node ? StripePlace::Kind::NodeTag : StripePlace::Kind::PropertyTag, lt, gt + 1});
    if (closed) continue;
    if (node) {
      open.push_back(Holds::Properties);
      continue;
    }
    std::string_view type = parse_type(tag);
    if (type.empty() || type == "Collection") {
      open.push_back(Holds::Nodes);
    } else if (type == "Resource") {
      open.push_back(Holds::Properties);
    } else {
      // Any other parse type is an XML literal: its content is no graph.
      std::size_t end = literal_content_end(text, gt + 1);
      visit({StripePlace::Kind::LiteralContent, gt + 1, end});
      pos = end;
      open.push_back(Holds::Properties);  // popped by the literal's closing tag
    }
  }
}

bool has_comments_or_cdata(std::string_view text) { return contains(text, "<!--") || contains(text, "<![CDATA["); }

PassResult<std::string> comments_and_cdata_to_text(std::string_view text, std::uint64_t max_bytes) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  bool over = false;
  walk_stripes(text, [&](const StripePlace& p) {
    if (over || (p.kind != StripePlace::Kind::Comment && p.kind != StripePlace::Kind::Cdata)) return;
    out.append(text.substr(copied, p.begin - copied));
    copied = p.end;
    if (p.kind == StripePlace::Kind::Comment) {
      for (std::size_t i = p.begin; i < p.end; ++i) out += (text[i] == '\n' || text[i] == '\r') ? text[i] : ' ';
    } else {
      // An unterminated section runs to the end of the text: all of it is text.
      std::size_t stop = text.substr(p.begin, p.end - p.begin).ends_with("]]>") ? p.end - 3 : p.end;
      for (std::size_t i = p.begin + 9; i < stop; ++i) {
        if (text[i] == '<') out += "&lt;";
        else if (text[i] == '&') out += "&amp;";
        else if (text[i] == '>') out += "&gt;";
        else out += text[i];
      }
    }
    if (out.size() + (text.size() - copied) > max_bytes) over = true;
  });
  if (over) return std::unexpected(allocation_error(out.size() + (text.size() - copied), max_bytes));
  out.append(text.substr(copied));
  return out;
}

bool has_hidden_markup(std::string_view text) {
  if (!contains(text, "<!--") && !contains(text, "parseType")) return false;
  // Most documents use parse types Resource and Collection only: one walk
  // tells, and spares them a copy.
  bool found = false;
  walk_stripes(text, [&](const StripePlace& p) {
    found = found || p.kind == StripePlace::Kind::Comment || p.kind == StripePlace::Kind::LiteralContent;
  });
  return found;
}

std::string blank_hidden_markup(std::string_view text) {
  std::string out(text);
  walk_stripes(text, [&](const StripePlace& p) {
    if (p.kind != StripePlace::Kind::Comment && p.kind != StripePlace::Kind::LiteralContent) return;
    for (std::size_t i = p.begin; i < p.end; ++i) {
      if (out[i] != '\n' && out[i] != '\r') out[i] = ' ';
    }
  });
  return out;
}

}  // namespace kavrendil::rdfxml
