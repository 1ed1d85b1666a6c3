// The compiled knowledge base's nodes: interning concepts (normalised, each
// with its complement) and the role hierarchy's test. Every stage of the
// compiler builds concepts through these, so they sit below all the stages
// and below kb.cpp, which drives them.
#include "tableau/compiler.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace kavrendil::tableau::detail {

using compiling::mk;

bool Kb::role_below(Role sub, Role sup) const {
  if (sub == sup) return true;
  if (sub >= supers.size()) return false;
  const auto& s = supers[sub];
  return std::binary_search(s.begin(), s.end(), sup);
}

Concept Kb::atom(EntityId cls) { return intern(mk(CK::Atom, cls)); }
Concept Kb::nominal(EntityId individual) { return intern(mk(CK::Nominal, individual)); }

Concept Kb::make_and(std::vector<Concept> ops) {
  CNode c = mk(CK::And);
  c.ops = std::move(ops);
  return intern(std::move(c));
}
Concept Kb::make_or(std::vector<Concept> ops) {
  CNode c = mk(CK::Or);
  c.ops = std::move(ops);
  return intern(std::move(c));
}

// c ⊔ ¬c kept as a choice: interning would fold it to ⊤, and a search
// that must decide c somewhere (a key's class at a named world, where c
// may follow from a definition the labels do not show) would never try
// either side. Its complement is the matching contradiction.
Concept Kb::make_choice(Concept c) {
  const Concept d = neg[c];
  if (d == c || c <= kBottom || d <= kBottom) return kTop;
  CNode either = mk(CK::Or);
  either.ops = {std::min(c, d), std::max(c, d)};
  if (auto it = index.find(either); it != index.end()) return it->second;
  CNode both = mk(CK::And);
  both.ops = either.ops;
  const Concept id = append(std::move(either));
  const Concept comp = append(std::move(both));
  neg[id] = comp;
  neg[comp] = id;
  return id;
}

Concept Kb::append(CNode node) {
  const Concept id = static_cast<Concept>(nodes.size());
  nodes.push_back(node);
  neg.push_back(id);  // placeholder until the complement exists
  index.emplace(node, id);
  told.emplace_back();
  triggers_of.emplace_back();
  ors_of.emplace_back();
  if (node.kind == CK::Or)
    for (Concept op : node.ops) ors_of[op].push_back(id);
  return id;
}

// At most how many elements a filler that only names individuals denotes;
// no bound for any other filler.
std::uint32_t Kb::nominal_count(Concept c) const {
  constexpr std::uint32_t kUnbounded = 0xFFFFFFFFu;
  const CNode& k = nodes[c];
  if (k.kind == CK::Nominal) return 1;
  if (k.kind != CK::Or) return kUnbounded;
  for (Concept op : k.ops)
    if (nodes[op].kind != CK::Nominal) return kUnbounded;
  return static_cast<std::uint32_t>(k.ops.size());
}

// Normalises, then looks up or appends; every new concept gets its complement.
Concept Kb::intern(CNode node) {
  switch (node.kind) {
    case CK::And:
    case CK::Or: {
      const bool is_and = node.kind == CK::And;
      const Concept unit = is_and ? kTop : kBottom;
      const Concept zero = is_and ? kBottom : kTop;
      std::vector<Concept> flat;
      for (Concept op : node.ops) {
        if (op == unit) continue;
        if (op == zero) return zero;
        if (nodes[op].kind == node.kind) {
          flat.insert(flat.end(), nodes[op].ops.begin(), nodes[op].ops.end());
        } else {
          flat.push_back(op);
        }
      }
      std::sort(flat.begin(), flat.end());
      flat.erase(std::unique(flat.begin(), flat.end()), flat.end());
      for (Concept op : flat) {
        if (neg[op] != op && std::binary_search(flat.begin(), flat.end(), neg[op])) return zero;
      }
      if (flat.empty()) return unit;
      if (flat.size() == 1) return flat[0];
      node.ops = std::move(flat);
      break;
    }
    case CK::AtLeast:
      if (node.n == 0) return kTop;
      if (node.b == kBottom) return kBottom;
      // More neighbours in {a1..ak} than it names: left to the search, it
      // builds n of them and merges them into k worlds before it clashes,
      // at every world where the option is tried.
      if (node.n > nominal_count(node.b)) return kBottom;
      break;
    case CK::AtMost:
      if (node.b == kBottom) return kTop;
      if (node.n >= nominal_count(node.b)) return kTop;
      break;
    case CK::Some:
      if (node.b == kBottom) return kBottom;
      break;
    case CK::All:
      if (node.b == kTop) return kTop;
      break;
    case CK::DataMin:
      if (node.n == 0) return kTop;
      break;
    default: break;
  }
  if (auto it = index.find(node); it != index.end()) return it->second;
  const Concept id = append(node);

  CNode comp;
  bool has_comp = true;
  switch (node.kind) {
    case CK::Top: comp = mk(CK::Bottom); break;
    case CK::Bottom: comp = mk(CK::Top); break;
    case CK::Atom: comp = mk(CK::NotAtom, node.a); break;
    case CK::NotAtom: comp = mk(CK::Atom, node.a); break;
    case CK::Nominal: comp = mk(CK::NotNominal, node.a); break;
    case CK::NotNominal: comp = mk(CK::Nominal, node.a); break;
    case CK::Self: comp = mk(CK::NotSelf, node.a); break;
    case CK::NotSelf: comp = mk(CK::Self, node.a); break;
    case CK::And:
    case CK::Or: {
      comp = mk(node.kind == CK::And ? CK::Or : CK::And);
      for (Concept op : node.ops) comp.ops.push_back(neg[op]);
      break;
    }
    case CK::Some: comp = mk(CK::All, node.a, neg[node.b]); break;
    case CK::All: comp = mk(CK::Some, node.a, neg[node.b]); break;
    case CK::AtLeast: comp = mk(CK::AtMost, node.a, node.b, node.n - 1); break;
    case CK::AtMost: comp = mk(CK::AtLeast, node.a, node.b, node.n + 1); break;
    case CK::AllAuto: {
      // Only the initial state stands for a user-level ∀; its complement is
      // the existential over the automaton's role. Inner states are never
      // negated (they are derived, not written).
      const Automaton& aut = automata[node.a];
      if (node.n == aut.initial) {
        comp = mk(CK::Some, aut_role[node.a], neg[node.b]);
      } else {
        has_comp = false;
      }
      break;
    }
    case CK::DataSome: comp = mk(CK::DataAll, node.a, node.b ^ 1u); break;
    case CK::DataAll: comp = mk(CK::DataSome, node.a, node.b ^ 1u); break;
    case CK::DataMin: comp = mk(CK::DataMax, node.a, node.b, node.n - 1); break;
    case CK::DataMax: comp = mk(CK::DataMin, node.a, node.b, node.n + 1); break;
  }
  if (has_comp) {
    const Concept c = intern(std::move(comp));
    neg[id] = c;
    neg[c] = id;
  }
  return id;
}

}  // namespace kavrendil::tableau::detail
