// Functional-syntax rendering and the canonical dump used to compare
// ontologies read from different syntaxes.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "owl/model.hpp"

namespace kavrendil::owl {
namespace {

constexpr std::string_view kXsdString = "http://www.w3.org/2001/XMLSchema#string";
constexpr std::string_view kPlainLiteral = "http://www.w3.org/1999/02/22-rdf-syntax-ns#PlainLiteral";
// canonical_dump skips exactly this many bytes at each mark, so leaf must write this same text.
constexpr std::string_view kAnonPlaceholder = "_:?";
// Deeper nesting is written as "..." rather than risk the stack.
constexpr int kMaxRenderDepth = 1000;

// Text with anonymous individuals left as placeholders, plus where each
// placeholder sits and which label it stands for.
struct Piece {
  std::string text;
  // Byte offsets into text, ascending, each with its label. The labels are views, so the strings
  // behind them must outlive the Piece.
  std::vector<std::pair<std::size_t, std::string_view>> marks;

  void append(Piece&& other) {
    // Taken before text grows: a mark at 0 in the other piece lands at 2 when text already holds
    // two bytes. Appending at the end keeps the marks ascending, which canonical_dump needs.
    std::size_t base = text.size();
    text += other.text;
    for (auto& [pos, label] : other.marks) marks.emplace_back(base + pos, label);
  }
};

// Kinds whose operand order carries no meaning, so canonical output may sort them. A kind not
// listed keeps its order.
bool set_like(NodeKind k) {
  switch (k) {
    case NodeKind::ObjectIntersectionOf:
    case NodeKind::ObjectUnionOf:
    case NodeKind::ObjectOneOf:
    case NodeKind::DataIntersectionOf:
    case NodeKind::DataUnionOf:
    case NodeKind::DataOneOf:
      return true;
    default:
      return false;
  }
}

bool set_like(ComponentKind k) {
  switch (k) {
    case ComponentKind::EquivalentClasses:
    case ComponentKind::DisjointClasses:
    case ComponentKind::EquivalentObjectProperties:
    case ComponentKind::DisjointObjectProperties:
    case ComponentKind::EquivalentDataProperties:
    case ComponentKind::DisjointDataProperties:
    case ComponentKind::SameIndividual:
    case ComponentKind::DifferentIndividuals:
    case ComponentKind::InverseObjectProperties:
      return true;
    default:
      return false;
  }
}

void escape_into(std::string& out, std::string_view s) {
  for (char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
}

// Turns nodes and components into Pieces. component writes the outer form and gets its arguments
// from node, except in declarations; node combines operand texts through leaf and assemble. With
// canonical_ set, set-like operands are sorted, anonymous individuals become placeholders and
// equivalent literal spellings are folded together. Otherwise operand order and labels stay as
// stored, but annotations are sorted in both modes.
class Renderer {
 public:
  Renderer(const Ontology& o, bool canonical) : o_(o), canonical_(canonical) {}

  // Renders a node with an explicit stack (no recursion), so any nesting is
  // safe; beyond kMaxRenderDepth levels the rest is written as "...".
  Piece node(NodeId root) {
    struct Frame {
      NodeId id;
      std::size_t next;
      std::vector<Piece> parts;
    };
    std::vector<Frame> stack;
    Piece result;
    // Pops the finished node and hands its text to the parent, or to result for the root. This
    // invalidates f, so the text must be complete before the call.
    auto deliver = [&](Piece&& p) {
      stack.pop_back();
      if (stack.empty()) {
        result = std::move(p);
      } else {
        stack.back().parts.push_back(std::move(p));
      }
    };
    stack.push_back(Frame{root, 0, {}});
    while (!stack.empty()) {
      Frame& f = stack.back();
      const Node& n = o_.node(f.id);
      if (is_leaf(n.kind)) {
        deliver(leaf(f.id));
        continue;
      }
      // Leaves are handled above, so a leaf on level 1001 is still written, while a node with
      // operands there becomes the dots.
      if (stack.size() > static_cast<std::size_t>(kMaxRenderDepth)) {
        deliver(Piece{"...", {}});
        continue;
      }
      auto args = o_.args(n);
      if (f.next < args.size()) {
        NodeId child = args[f.next++];
        stack.push_back(Frame{child, 0, {}});  // f is not used after this
        continue;
      }
      Piece p = assemble(f.id, std::move(f.parts));
      deliver(std::move(p));
    }
    return result;
  }

  static bool is_leaf(NodeKind k) {
    // Relies on the order of NodeKind: everything up to Literal is a leaf. leaf writes the kinds
    // it does not name as an IRI from n.a, so a new kind placed before Literal must fit that.
    return k <= NodeKind::Literal || k == NodeKind::Variable;
  }

  Piece leaf(NodeId id) {
    Piece p;
    const Node& n = o_.node(id);
    switch (n.kind) {
      case NodeKind::AnonymousIndividual:
        if (canonical_) {
          p.text = std::string(kAnonPlaceholder);
          // The label is kept aside so that sorting sees the same text for every anonymous
          // individual.
          p.marks.emplace_back(0, o_.str(n.a));
        } else {
          p.text = fmt::format("_:{}", o_.str(n.a));
        }
        return p;
      case NodeKind::Literal: {
        std::string_view lexical = o_.str(n.a);
        // "text@lang"^^rdf:PlainLiteral is the same literal as "text"@lang.
        if (canonical_ && n.c == kNone && n.b != kNone && o_.iri(n.b) == kPlainLiteral) {
          // The last @ separates text and tag, since the text may hold one itself: me@home@en
          // becomes "me@home"@en. An empty tag is dropped, and without an @ the general form below
          // applies.
          auto at = lexical.rfind('@');
          if (at != std::string_view::npos) {
            p.text += '"';
            escape_into(p.text, lexical.substr(0, at));
            p.text += '"';
            if (at + 1 < lexical.size()) {
              p.text += '@';
              p.text += lexical.substr(at + 1);
            }
            return p;
          }
        }
        p.text += '"';
        escape_into(p.text, lexical);
        p.text += '"';
        // A language tag takes precedence over a datatype. In canonical mode xsd:string is left
        // out, so "a" comes out alike with or without it.
        if (n.c != kNone) {
          p.text += '@';
          p.text += o_.str(n.c);
        } else if (n.b != kNone && !(canonical_ && o_.iri(n.b) == kXsdString)) {
          p.text += fmt::format("^^<{}>", o_.iri(n.b));
        }
        return p;
      }
      case NodeKind::Variable:
        p.text = fmt::format("Variable(<{}>)", o_.iri(n.a));
        return p;
      default:
        p.text = fmt::format("<{}>", o_.iri(n.a));
        return p;
    }
  }

  // Text of a non-leaf node from the texts of its operands, in operand order.
  Piece assemble(NodeId id, std::vector<Piece>&& parts) {
    const Node& n = o_.node(id);
    Piece p;
    switch (n.kind) {
      case NodeKind::FacetRestriction:
        p.text = fmt::format("<{}> ", o_.iri(n.a));
        for (auto& part : parts) p.append(std::move(part));
        return p;
      case NodeKind::BuiltInAtom:
        p.text = fmt::format("BuiltInAtom(<{}>", o_.iri(n.a));
        for (auto& part : parts) {
          p.text += ' ';
          p.append(std::move(part));
        }
        p.text += ')';
        return p;
      case NodeKind::Annotation: {
        p.text = "Annotation(";
        bool any = false;
        // Parts from index 2 on are nested annotations, written first and sorted in both modes;
        // the first two follow in their own order. Parts P, V, N give Annotation(N P V).
        if (parts.size() > 2) {
          std::vector<Piece> nested(std::make_move_iterator(parts.begin() + 2), std::make_move_iterator(parts.end()));
          join(p, std::move(nested), true);
          any = true;
        }
        for (std::size_t i = 0; i < std::min<std::size_t>(2, parts.size()); ++i) {
          if (any || i > 0) p.text += ' ';
          p.append(std::move(parts[i]));
        }
        p.text += ')';
        return p;
      }
      default:
        break;
    }
    p.text = std::string(node_kind_name(n.kind));
    p.text += '(';
    // For these kinds n.a holds the number. Without operands the space is left out, giving (2).
    if (is_cardinality_kind(n.kind)) {
      p.text += std::to_string(n.a);
      if (!parts.empty()) p.text += ' ';
    }
    join(p, std::move(parts), canonical_ && set_like(n.kind));
    p.text += ')';
    return p;
  }

  Piece component(const Component& c) {
    Piece p;
    p.text = std::string(component_kind_name(c.kind));
    p.text += '(';
    bool first = true;
    auto anns = o_.annotations(c);
    if (!anns.empty()) {
      append_sorted(p, anns, 0, false);
      first = false;
    }
    auto args = o_.args(c);
    auto sep = [&] {
      if (!first) p.text += ' ';
      first = false;
    };
    switch (c.kind) {
      case ComponentKind::Declaration:
        for (NodeId x : args) {
          sep();
          const Node& n = o_.node(x);
          p.text += fmt::format("{}(<{}>)", node_kind_name(n.kind), o_.iri(n.a));
        }
        break;
      case ComponentKind::HasKey: {
        if (args.empty()) break;
        sep();
        p.append(node(args[0]));
        std::vector<NodeId> ops, dps;
        // Data properties go to the second list and everything else to the first. Both pairs of
        // brackets are written even when a list is empty.
        for (NodeId x : args.subspan(1)) {
          (o_.node(x).kind == NodeKind::DataProperty ? dps : ops).push_back(x);
        }
        p.text += " (";
        if (canonical_) append_sorted(p, ops, 0, false); else append_plain(p, ops);
        p.text += ") (";
        if (canonical_) append_sorted(p, dps, 0, false); else append_plain(p, dps);
        p.text += ')';
        break;
      }
      case ComponentKind::DisjointUnion:
        if (args.empty()) break;
        sep();
        p.append(node(args[0]));
        // The first argument is the class being defined by the others, so it stays in front and
        // only the rest may be sorted.
        if (args.size() > 1) {
          p.text += ' ';
          if (canonical_) append_sorted(p, args.subspan(1), 0, false); else append_plain(p, args.subspan(1));
        }
        break;
      default:
        if (!args.empty()) {
          sep();
          if (canonical_ && set_like(c.kind)) append_sorted(p, args, 0, false); else append_plain(p, args);
        }
        break;
    }
    p.text += ')';
    return p;
  }

 private:
  void append_plain(Piece& p, std::span<const NodeId> ids) {
    std::vector<Piece> parts;
    parts.reserve(ids.size());
    for (NodeId x : ids) parts.push_back(node(x));
    join(p, std::move(parts), false);
  }

  void append_sorted(Piece& p, std::span<const NodeId> ids, int, bool) {
    std::vector<Piece> parts;
    parts.reserve(ids.size());
    for (NodeId x : ids) parts.push_back(node(x));
    join(p, std::move(parts), true);
  }

  // Appends the parts separated by spaces, sorted by text when asked.
  static void join(Piece& p, std::vector<Piece>&& parts, bool sorted) {
    if (sorted) {
      // Compares text with the placeholders still in it. Equal texts keep their incoming order,
      // and duplicates are not dropped.
      std::stable_sort(parts.begin(), parts.end(), [](const Piece& a, const Piece& b) { return a.text < b.text; });
    }
    bool first = true;
    for (auto& part : parts) {
      if (!first) p.text += ' ';
      first = false;
      p.append(std::move(part));
    }
  }

  const Ontology& o_;
  bool canonical_;
};

}  // namespace

std::string to_functional(const Ontology& ontology, const Component& component) {
  return Renderer(ontology, false).component(component).text;
}

std::string to_functional(const Ontology& ontology) {
  Renderer r(ontology, false);
  std::string out = "Ontology(";
  if (auto iri = ontology.ontology_iri()) {
    out += fmt::format("<{}>", ontology.iri(*iri));
    // A version IRI is written only along with an ontology IRI.
    if (auto v = ontology.version_iri()) out += fmt::format(" <{}>", ontology.iri(*v));
  }
  out += '\n';
  for (const Component& c : ontology.components()) {
    out += r.component(c).text;
    out += '\n';
  }
  out += ")\n";
  return out;
}

// Sorts the rendered lines first and only then numbers the anonymous individuals, by first
// appearance in the sorted text. Naming them earlier would let the names influence the sort. A
// label keeps its number across lines.
std::string canonical_dump(const Ontology& ontology) {
  Renderer r(ontology, true);
  std::vector<Piece> lines;
  lines.reserve(ontology.component_count());
  for (const Component& c : ontology.components()) lines.push_back(r.component(c));
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Piece& a, const Piece& b) { return a.text < b.text; });
  std::unordered_map<std::string_view, std::size_t> names;
  std::string out = "Ontology(";
  if (auto iri = ontology.ontology_iri()) {
    out += fmt::format("<{}>", ontology.iri(*iri));
    if (auto v = ontology.version_iri()) out += fmt::format(" <{}>", ontology.iri(*v));
  }
  out += ")\n";
  for (auto& line : lines) {
    std::size_t at = 0;
    // With two different labels, F(_:? _:?) has marks at 2 and 6: F( is copied, _:a1 written, at
    // becomes 5, the space is copied, _:a2 written, and the tail starts at 9. Going by marks
    // leaves a literal that happens to contain _:? unchanged.
    for (auto& [pos, label] : line.marks) {
      out.append(line.text, at, pos - at);
      auto [it, fresh] = names.emplace(label, names.size() + 1);
      out += fmt::format("_:a{}", it->second);
      at = pos + kAnonPlaceholder.size();
    }
    out.append(line.text, at, std::string::npos);
    out += '\n';
  }
  return out;
}

}  // namespace kavrendil::owl
