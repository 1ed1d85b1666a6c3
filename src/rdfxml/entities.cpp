// Internal DTD entities expanded textually, the DOCTYPE removed. Only quoted
// internal values are ever taken: parameter and external entities (SYSTEM,
// PUBLIC) declare nothing here, and since the DOCTYPE never reaches the RDF
// reader, no file or URL a document names is opened.

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <vector>

#include "rdfxml/preprocess.hpp"
#include "rdfxml/scan.hpp"

namespace kavrendil::rdfxml {

namespace {

constexpr std::size_t npos = std::string_view::npos;

struct DoctypeSpan {
  std::size_t start = npos;  // npos: no DOCTYPE
  std::size_t end = npos;    // just after its '>'; npos: it never ends
};

// Position of the first "<!" + word outside comments and CDATA sections.
std::size_t find_declaration(std::string_view text, std::string_view word, std::size_t from = 0) {
  std::size_t pos = from;
  while (true) {
    std::size_t lt = text.find("<!", pos);
    if (lt == npos) return npos;
    std::string_view rest = text.substr(lt);
    if (rest.starts_with("<!--")) {
      std::size_t e = text.find("-->", lt + 4);
      if (e == npos) return npos;
      pos = e + 3;
    } else if (rest.starts_with("<![CDATA[")) {
      std::size_t e = text.find("]]>", lt + 9);
      if (e == npos) return npos;
      pos = e + 3;
    } else if (rest.substr(2).starts_with(word)) {
      return lt;
    } else {
      pos = lt + 2;
    }
  }
}

DoctypeSpan doctype_span(std::string_view text) {
  DoctypeSpan span;
  span.start = find_declaration(text, "DOCTYPE");
  if (span.start == npos) return span;
  char quote = 0;
  long brackets = 0;
  for (std::size_t i = span.start; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    } else if (c == '>' && brackets == 0) {
      span.end = i + 1;
      break;
    }
  }
  return span;
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using EntityTable = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// The declarations of the internal subset, read as markup: a declaration
// may span lines or share one with others, and comments, processing
// instructions and quoted text hide what they hold. Only general entities
// with a quoted value are taken; parameter entities ("%") and external
// ones (SYSTEM, PUBLIC) declare nothing here. The first declaration of a
// name binds, as in XML. One pass over the subset.
EntityTable read_declarations(std::string_view subset) {
  EntityTable table;
  const std::size_t n = subset.size();
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < n) {
      const std::size_t w = whitespace_at(subset, i);
      if (w == 0) break;
      i += w;
    }
  };
  // Past the '>' that ends the declaration at i, quoted text passed whole.
  auto skip_declaration = [&] {
    char quote = 0;
    for (; i < n; ++i) {
      const char c = subset[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        ++i;
        return;
      }
    }
  };
  auto skip_past = [&](std::string_view end) {
    const std::size_t at = subset.find(end, i);
    i = at == npos ? n : at + end.size();
  };
  while (i < n) {
    const char c = subset[i];
    if (c == '"' || c == '\'') {
      // A quoted system or public id of the DOCTYPE itself.
      const std::size_t close = subset.find(c, i + 1);
      i = close == npos ? n : close + 1;
      continue;
    }
    if (c != '<') {
      ++i;
      continue;
    }
    const std::string_view rest = subset.substr(i);
    if (rest.starts_with("<!--")) {
      i += 4;
      skip_past("-->");
    } else if (rest.starts_with("<?")) {
      i += 2;
      skip_past("?>");
    } else if (rest.starts_with("<!ENTITY") && rest.size() > 8 && whitespace_at(rest, 8) != 0) {
      i += 8;
      skip_space();
      if (i < n && subset[i] == '%') {  // a parameter entity
        skip_declaration();
        continue;
      }
      const std::size_t name_start = i;
      while (i < n && whitespace_at(subset, i) == 0 && subset[i] != '>' && subset[i] != '"' && subset[i] != '\'') ++i;
      const std::string_view name = subset.substr(name_start, i - name_start);
      skip_space();
      if (!name.empty() && i < n && (subset[i] == '"' || subset[i] == '\'')) {
        const std::size_t close = subset.find(subset[i], i + 1);
        if (close == npos) return table;
        table.try_emplace(std::string(name), std::string(subset.substr(i + 1, close - i - 1)));
        i = close + 1;
      }
      skip_declaration();
    } else if (rest.starts_with("<!") && !rest.starts_with("<!DOCTYPE")) {
      // ELEMENT, ATTLIST, NOTATION: nothing to take.
      i += 2;
      skip_declaration();
    } else {
      ++i;
    }
  }
  return table;
}

bool is_reference_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    // Non-ASCII bytes belong to letters and digits of other scripts.
    bool ok = c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

// Largest number of entities on a chain of references that repeats none.
// Declarations without cycles get their exact depth in linear time; a cycle
// counts with all its members, which can only raise the figure.
std::uint64_t largest_nesting_depth(const EntityTable& table) {
  std::vector<const std::string*> names;
  std::unordered_map<std::string_view, std::uint32_t> index;
  names.reserve(table.size());
  for (const auto& [name, value] : table) {
    index.emplace(name, static_cast<std::uint32_t>(names.size()));
    names.push_back(&name);
  }
  const std::size_t n = names.size();
  std::vector<std::vector<std::uint32_t>> edges(n);
  for (std::size_t v = 0; v < n; ++v) {
    std::string_view value = table.at(*names[v]);
    std::size_t amp = value.find('&');
    while (amp != npos) {
      std::size_t next = value.find('&', amp + 1);
      std::string_view piece = value.substr(amp + 1, next == npos ? npos : next - amp - 1);
      std::size_t semi = piece.find(';');
      if (semi != npos) {
        std::string_view ref = piece.substr(0, semi);
        if (is_reference_name(ref)) {
          if (auto it = index.find(ref); it != index.end()) edges[v].push_back(it->second);
        }
      }
      amp = next;
    }
  }
  // Iterative Tarjan: components come out sinks first.
  constexpr std::uint32_t kUnseen = UINT32_MAX;
  std::vector<std::uint32_t> order(n, kUnseen), low(n, 0), component(n, kUnseen);
  std::vector<bool> on_stack(n, false);
  std::vector<std::uint32_t> stack;
  std::vector<std::uint64_t> component_depth;
  std::uint32_t counter = 0;
  struct Frame {
    std::uint32_t node;
    std::size_t edge;
  };
  std::vector<Frame> frames;
  for (std::uint32_t root = 0; root < n; ++root) {
    if (order[root] != kUnseen) continue;
    frames.push_back({root, 0});
    order[root] = low[root] = counter++;
    stack.push_back(root);
    on_stack[root] = true;
    while (!frames.empty()) {
      Frame& f = frames.back();
      std::uint32_t v = f.node;
      if (f.edge < edges[v].size()) {
        std::uint32_t w = edges[v][f.edge++];
        if (order[w] == kUnseen) {
          order[w] = low[w] = counter++;
          stack.push_back(w);
          on_stack[w] = true;
          frames.push_back({w, 0});
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], order[w]);
        }
        continue;
      }
      if (low[v] == order[v]) {
        auto id = static_cast<std::uint32_t>(component_depth.size());
        std::uint64_t size = 0;
        std::vector<std::uint32_t> members;
        while (true) {
          std::uint32_t w = stack.back();
          stack.pop_back();
          on_stack[w] = false;
          component[w] = id;
          members.push_back(w);
          ++size;
          if (w == v) break;
        }
        std::uint64_t below = 0;
        for (std::uint32_t m : members) {
          for (std::uint32_t w : edges[m]) {
            if (component[w] != id && component[w] != kUnseen) below = std::max(below, component_depth[component[w]]);
          }
        }
        component_depth.push_back(size + below);
      }
      frames.pop_back();
      if (!frames.empty()) {
        std::uint32_t parent = frames.back().node;
        low[parent] = std::min(low[parent], low[v]);
      }
    }
  }
  std::uint64_t best = 0;
  for (std::uint64_t d : component_depth) best = std::max(best, d);
  return best;
}

PreprocessError size_error(std::uint64_t size, std::uint64_t limit) {
  return {fmt::format("expanded RDF/XML size {} exceeds limit of {} bytes", size, limit)};
}

// The text without the DOCTYPE at span; a DOCTYPE that never ends is refused,
// since what follows it would reach the reader as a document type declaration.
PassResult<std::string> remove_doctype(std::string_view text, const DoctypeSpan& span) {
  if (span.start == npos) return std::string(text);
  if (span.end == npos) return std::unexpected(PreprocessError{"RDF/XML DOCTYPE declaration does not end"});
  std::string out;
  out.reserve(text.size() - (span.end - span.start));
  out.append(text.substr(0, span.start));
  out.append(text.substr(span.end));
  return out;
}

}  // namespace

PreprocessError allocation_error(std::uint64_t peak, std::uint64_t limit) {
  return {fmt::format("RDF/XML preprocessing allocation {} bytes exceeds limit of {} bytes", peak, limit)};
}

PassResult<std::string> expand_xml_entities(std::string_view text, std::uint64_t max_expanded_bytes) {
  DoctypeSpan span = doctype_span(text);
  EntityTable table;
  if (span.start != npos) {
    std::size_t end = span.end == npos ? text.size() : span.end;
    table = read_declarations(text.substr(span.start, end - span.start));
  }
  auto stripped = remove_doctype(text, span);
  if (!stripped) return stripped;
  // A second declaration (a DOCTYPE or ENTITY outside the one removed, or
  // brought in by a replacement below) would reach the reader: refuse it.
  auto no_declaration_left = [](std::string_view t) -> PassResult<void> {
    if (find_declaration(t, "DOCTYPE") != npos || find_declaration(t, "ENTITY") != npos) {
      return std::unexpected(PreprocessError{"RDF/XML document holds a markup declaration outside its DOCTYPE"});
    }
    return {};
  };
  if (table.empty()) {
    std::uint64_t size = contains(text, "<!ENTITY") ? text.size() : stripped->size();
    if (size > max_expanded_bytes) return std::unexpected(size_error(size, max_expanded_bytes));
    if (auto ok = no_declaration_left(*stripped); !ok) return std::unexpected(ok.error());
    return stripped;
  }
  std::uint64_t depth = largest_nesting_depth(table);
  if (depth > kMaxEntityNestingDepth) {
    return std::unexpected(PreprocessError{
        fmt::format("entity definition nesting depth {} exceeds limit of {}", depth, kMaxEntityNestingDepth)});
  }
  std::size_t longest_name = 0;
  for (const auto& [name, value] : table) longest_name = std::max(longest_name, name.size());

  std::string current = std::move(*stripped);
  std::uint64_t replacements = 0;
  for (std::size_t sweep = 0; sweep < kMaxEntitySweeps; ++sweep) {
    // One tokenising pass per sweep: every reference met is replaced once;
    // references a replacement brings in wait for the next sweep.
    std::string next;
    next.reserve(current.size());
    std::size_t pos = 0;
    bool changed = false;
    while (true) {
      std::size_t amp = current.find('&', pos);
      if (amp == npos) break;
      // The ';' is looked for only as far as the longest declared name reaches.
      std::size_t window = std::min(current.size() - amp - 1, longest_name + 1);
      std::size_t found = std::string_view(current).substr(amp + 1, window).find(';');
      std::size_t semi = found == npos ? npos : amp + 1 + found;
      const std::string* value = nullptr;
      if (semi != npos && semi > amp + 1) {
        auto it = table.find(std::string_view(current).substr(amp + 1, semi - amp - 1));
        if (it != table.end()) value = &it->second;
      }
      if (value == nullptr) {
        next.append(current, pos, amp + 1 - pos);
        pos = amp + 1;
        continue;
      }
      // References the document writes itself are bounded by the size limit
      // alone: documents use entities such as &xsd; many thousands of times.
      // What replacements bring in is what amplifies, and that is counted.
      if (sweep > 0 && ++replacements > kMaxEntityReplacements) {
        return std::unexpected(PreprocessError{
            fmt::format("entity expansion replacement count exceeds limit of {}", kMaxEntityReplacements)});
      }
      next.append(current, pos, amp - pos);
      std::uint64_t would_be = next.size() + value->size() + (current.size() - semi - 1);
      if (would_be > max_expanded_bytes) {
        return std::unexpected(PreprocessError{fmt::format(
            "expanded RDF/XML size exceeds limit of {} bytes during entity expansion", max_expanded_bytes)});
      }
      next.append(*value);
      if (std::string_view(*value) != std::string_view(current).substr(amp, semi - amp + 1)) changed = true;
      pos = semi + 1;
    }
    next.append(current, pos, npos);
    current = std::move(next);
    if (!changed) break;
  }
  if (current.size() > max_expanded_bytes) return std::unexpected(size_error(current.size(), max_expanded_bytes));
  if (auto ok = no_declaration_left(current); !ok) return std::unexpected(ok.error());
  return current;
}

}  // namespace kavrendil::rdfxml
