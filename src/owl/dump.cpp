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
constexpr std::string_view kAnonPlaceholder = "_:?";
// Deeper nesting is written as "..." rather than risk the stack.
constexpr int kMaxRenderDepth = 2000;

// Text with anonymous individuals left as placeholders, plus where each
// placeholder sits and which label it stands for.
struct Piece {
  std::string text;
  std::vector<std::pair<std::size_t, std::string_view>> marks;

  void append(Piece&& other) {
    std::size_t base = text.size();
    text += other.text;
    for (auto& [pos, label] : other.marks) marks.emplace_back(base + pos, label);
  }
};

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

class Renderer {
 public:
  Renderer(const Ontology& o, bool canonical) : o_(o), canonical_(canonical) {}

  Piece node(NodeId id, int depth = 0) {
    Piece p;
    if (depth > kMaxRenderDepth) {
      p.text = "...";
      return p;
    }
    const Node& n = o_.node(id);
    switch (n.kind) {
      case NodeKind::Iri:
      case NodeKind::Class:
      case NodeKind::Datatype:
      case NodeKind::ObjectProperty:
      case NodeKind::DataProperty:
      case NodeKind::AnnotationProperty:
      case NodeKind::NamedIndividual:
        p.text = fmt::format("<{}>", o_.iri(n.a));
        return p;
      case NodeKind::AnonymousIndividual:
        if (canonical_) {
          p.text = std::string(kAnonPlaceholder);
          p.marks.emplace_back(0, o_.str(n.a));
        } else {
          p.text = fmt::format("_:{}", o_.str(n.a));
        }
        return p;
      case NodeKind::Literal: {
        std::string_view lexical = o_.str(n.a);
        // "text@lang"^^rdf:PlainLiteral is the same literal as "text"@lang.
        if (canonical_ && n.c == kNone && n.b != kNone && o_.iri(n.b) == kPlainLiteral) {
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
      case NodeKind::FacetRestriction:
        p.text = fmt::format("<{}> ", o_.iri(n.a));
        for (NodeId x : o_.args(n)) p.append(node(x, depth + 1));
        return p;
      case NodeKind::BuiltInAtom:
        p.text = fmt::format("BuiltInAtom(<{}>", o_.iri(n.a));
        for (NodeId x : o_.args(n)) {
          p.text += ' ';
          p.append(node(x, depth + 1));
        }
        p.text += ')';
        return p;
      case NodeKind::Annotation: {
        auto args = o_.args(n);
        p.text = "Annotation(";
        bool any = false;
        if (args.size() > 2) {
          append_sorted(p, args.subspan(2), depth, false);
          any = true;
        }
        for (std::size_t i = 0; i < std::min<std::size_t>(2, args.size()); ++i) {
          if (any || i > 0) p.text += ' ';
          p.append(node(args[i], depth + 1));
        }
        p.text += ')';
        return p;
      }
      default:
        break;
    }
    p.text = std::string(node_kind_name(n.kind));
    p.text += '(';
    bool first = true;
    if (is_cardinality_kind(n.kind)) {
      p.text += std::to_string(n.a);
      first = false;
    }
    auto args = o_.args(n);
    if (canonical_ && set_like(n.kind)) {
      if (!first) p.text += ' ';
      append_sorted(p, args, depth, false);
    } else {
      for (NodeId x : args) {
        if (!first) p.text += ' ';
        first = false;
        p.append(node(x, depth + 1));
      }
    }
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
    bool first = true;
    for (NodeId x : ids) {
      if (!first) p.text += ' ';
      first = false;
      p.append(node(x, 1));
    }
  }

  void append_sorted(Piece& p, std::span<const NodeId> ids, int depth, bool) {
    std::vector<Piece> parts;
    parts.reserve(ids.size());
    for (NodeId x : ids) parts.push_back(node(x, depth + 1));
    std::stable_sort(parts.begin(), parts.end(),
                     [](const Piece& a, const Piece& b) { return a.text < b.text; });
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

std::string to_functional(const Ontology& ontology, NodeId node) {
  return Renderer(ontology, false).node(node).text;
}

std::string to_functional(const Ontology& ontology, const Component& component) {
  return Renderer(ontology, false).component(component).text;
}

std::string to_functional(const Ontology& ontology) {
  Renderer r(ontology, false);
  std::string out = "Ontology(";
  if (auto iri = ontology.ontology_iri()) {
    out += fmt::format("<{}>", ontology.iri(*iri));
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
