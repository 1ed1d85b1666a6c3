// Properties: the inclusions and chains between them (both directions),
// the closed hierarchy, disjoint and empty properties, the regularity
// check, and the automata that carry ∀ along properties others compose into.
#include "tableau/compiler.hpp"

#include <algorithm>
#include <deque>
#include <map>

namespace kavrendil::tableau::detail::compiling {

void Compiler::collect_roles() {
  const auto& store = source.axiom_store();
  for (core::AxiomId id = 0; id < store.size(); ++id) {
    if (!store.is_live(id)) continue;
    const core::CoreAxiom& ax = store.axioms()[id];
    using K = core::AxiomKind;
    switch (ax.kind()) {
      case K::SubObjectPropertyOf: {
        const auto& a = ax.as<core::CoreAxiom::SubObjectPropertyOf>();
        add_inclusion(2 * a.sub_property, 2 * a.super_property);
        break;
      }
      case K::InverseObjectProperties: {
        const auto& a = ax.as<core::CoreAxiom::InverseObjectProperties>();
        add_inclusion(2 * a.left, 2 * a.right + 1);
        add_inclusion(2 * a.right + 1, 2 * a.left);
        break;
      }
      case K::TransitiveObjectProperty: {
        const Role r = 2 * ax.as<core::CoreAxiom::TransitiveObjectProperty>().property;
        add_chain({r, r}, r);
        break;
      }
      case K::SymmetricObjectProperty: {
        const Role r = 2 * ax.as<core::CoreAxiom::SymmetricObjectProperty>().property;
        add_inclusion(r, inv(r));
        break;
      }
      case K::EquivalentObjectProperties: {
        const auto& m = ax.as<core::CoreAxiom::EquivalentObjectProperties>().members;
        for (std::size_t i = 0; i + 1 < m.size(); ++i) {
          add_inclusion(2 * m[i], 2 * m[i + 1]);
          add_inclusion(2 * m[i + 1], 2 * m[i]);
        }
        break;
      }
      case K::AsymmetricObjectProperty: {
        const Role r = 2 * ax.as<core::CoreAxiom::AsymmetricObjectProperty>().property;
        kb.disjoint_roles.push_back({r, inv(r)});
        break;
      }
      default: break;
    }
  }
  for (const core::DlAxiom& ax : source.dl_store().axioms) {
    using K = core::DlAxiom::Kind;
    switch (ax.kind()) {
      case K::SubObjectPropertyOf: {
        const auto& a = ax.as<core::DlAxiom::SubObjectPropertyOf>();
        add_inclusion(role_of(a.sub), role_of(a.sup));
        break;
      }
      case K::SubObjectPropertyChain: {
        const auto& a = ax.as<core::DlAxiom::SubObjectPropertyChain>();
        std::vector<Role> links;
        for (const auto& p : a.chain) links.push_back(role_of(p));
        add_chain(std::move(links), role_of(a.super_property));
        break;
      }
      case K::TransitiveObjectProperty: {
        const Role r = role_of(ax.as<core::DlAxiom::TransitiveObjectProperty>().property);
        add_chain({r, r}, r);
        break;
      }
      case K::SymmetricObjectProperty: {
        const Role r = role_of(ax.as<core::DlAxiom::SymmetricObjectProperty>().property);
        add_inclusion(r, inv(r));
        break;
      }
      case K::DisjointObjectProperties: {
        const auto& m = ax.as<core::DlAxiom::DisjointObjectProperties>().members;
        for (std::size_t i = 0; i < m.size(); ++i)
          for (std::size_t j = i + 1; j < m.size(); ++j) {
            if (m[i] == m[j]) {
              // A property disjoint with itself is empty.
              add_inclusion(2 * m[i].id, 2 * kb.bottom_property.value_or(m[i].id));
              if (!kb.bottom_property) note_unsupported("property disjoint with itself");
              continue;
            }
            kb.disjoint_roles.push_back({role_of(m[i]), role_of(m[j])});
          }
        break;
      }
      default: break;
    }
  }
  // Hierarchy closure by breadth-first search over the inclusion graph.
  std::vector<std::vector<Role>> up(kb.role_count);
  for (auto [a, b] : inclusions) {
    if (a < kb.role_count && b < kb.role_count) up[a].push_back(b);
  }
  kb.supers.assign(kb.role_count, {});
  std::vector<std::uint32_t> seen(kb.role_count, kNone);
  for (Role r = 0; r < kb.role_count; ++r) {
    if (up[r].empty()) {
      kb.supers[r] = {r};
      continue;
    }
    std::vector<Role> out{r};
    seen[r] = r;
    for (std::size_t i = 0; i < out.size(); ++i) {
      for (Role s : up[out[i]]) {
        if (seen[s] != r) {
          seen[s] = r;
          out.push_back(s);
        }
      }
    }
    std::sort(out.begin(), out.end());
    kb.supers[r] = std::move(out);
  }
  kb.universal.assign(kb.role_count, 0);
  kb.empty_role.assign(kb.role_count, 0);
  if (kb.top_property) {
    for (Role r : kb.supers[2 * *kb.top_property]) kb.universal[r] = 1;
    for (Role r : kb.supers[2 * *kb.top_property + 1]) kb.universal[r] = 1;
  }
  if (kb.bottom_property) {
    const Role b = 2 * *kb.bottom_property;
    for (Role r = 0; r < kb.role_count; ++r) {
      if (kb.role_below(r, b) || kb.role_below(r, b + 1)) kb.empty_role[r] = 1;
    }
  }
  // A chain into an empty property says no path follows its links: every
  // node gets ∀l1.∀l2…∀ln.⊥ with the TBox (the ∀ of a composed link follows
  // its automaton). A chain through an empty link composes nothing.
  std::erase_if(kb.chains, [&](const Kb::Chain& ch) {
    const auto empty = [&](Role r) { return r < kb.role_count && kb.empty_role[r]; };
    if (std::any_of(ch.links.begin(), ch.links.end(), empty)) return true;
    if (!empty(ch.sup)) return false;
    empty_paths.push_back(ch.links);
    return true;
  });
  kb.disjoint_with.assign(kb.role_count, {});
  std::vector<std::pair<Role, Role>> both;
  for (auto [a, b] : kb.disjoint_roles) {
    both.push_back({a, b});
    both.push_back({inv(a), inv(b)});
  }
  kb.disjoint_roles = both;
  for (auto [a, b] : both) {
    if (a >= kb.role_count || b >= kb.role_count) continue;
    kb.disjoint_with[a].push_back(b);
    kb.disjoint_with[b].push_back(a);
  }
  kb.has_complex.assign(kb.role_count, 0);
  for (const auto& ch : kb.chains) {
    if (ch.sup >= kb.role_count) continue;
    for (Role r = 0; r < kb.role_count; ++r) {
      if (!kb.has_complex[r] && kb.role_below(ch.sup, r)) kb.has_complex[r] = 1;
    }
    for (Role l : ch.links) {
      if (l < kb.role_count && (kb.universal[l] || kb.empty_role[l])) {
        note_unsupported("property chain through the top or bottom property");
      }
    }
  }
  kb.automaton_of.assign(kb.role_count, kNone);
}

namespace {

// The automaton without ε-moves: each state reads the letters of the states
// its ε-moves reach and is final when one of them is. What each state
// accepts stays the same; a world then holds only the states a letter led
// into, where every state an ε-move reached was a concept of its own in
// the label (transitive properties with transitive sub-properties: most of
// a world's ∀ entries).
void drop_epsilon_moves(Automaton& aut) {
  std::vector<std::vector<std::pair<Role, std::uint32_t>>> moves(aut.states);
  std::vector<char> final_state(aut.states, 0);
  std::vector<std::uint32_t> seen(aut.states, kNone);
  std::vector<std::uint32_t> stack;
  for (std::uint32_t q = 0; q < aut.states; ++q) {
    stack.assign(1, q);
    seen[q] = q;
    while (!stack.empty()) {
      const std::uint32_t p = stack.back();
      stack.pop_back();
      if (aut.final_state[p]) final_state[q] = 1;
      for (const auto& [r, p2] : aut.moves[p]) {
        if (r != kNone) moves[q].push_back({r, p2});
        else if (seen[p2] != q) {
          seen[p2] = q;
          stack.push_back(p2);
        }
      }
    }
    std::sort(moves[q].begin(), moves[q].end());
    moves[q].erase(std::unique(moves[q].begin(), moves[q].end()), moves[q].end());
  }
  aut.moves = std::move(moves);
  aut.final_state = std::move(final_state);
}

}  // namespace

std::uint32_t Compiler::automaton_for(Role r) {
  if (kb.automaton_of[r] != kNone) return kb.automaton_of[r];
  AutBuild b{kb, {}, {}, false};
  const std::uint32_t start = b.state();
  const std::uint32_t end = b.state();
  b.aut.initial = start;
  b.aut.final_state[end] = 1;
  b.build(r, start, end, 0);
  if (b.bad) note_unsupported("role inclusions that are not regular");
  else drop_epsilon_moves(b.aut);
  kb.automaton_of[r] = static_cast<std::uint32_t>(kb.automata.size());
  kb.automata.push_back(std::move(b.aut));
  kb.aut_role.push_back(r);
  return kb.automaton_of[r];
}

Concept Compiler::make_all(Role r, Concept filler) {
  if (r < kb.role_count && kb.empty_role[r]) return kTop;
  if (filler == kTop) return kTop;
  if (r < kb.role_count && kb.has_complex[r] && !kb.universal[r]) {
    const std::uint32_t a = automaton_for(r);
    // Every state's concept exists before any run (the compiled form is read only then).
    Concept init = kNone;
    for (std::uint32_t q = 0; q < kb.automata[a].states; ++q) {
      const Concept c = kb.intern(mk(CK::AllAuto, a, filler, q));
      if (q == kb.automata[a].initial) init = c;
    }
    return init;
  }
  return kb.intern(mk(CK::All, r, filler));
}

Concept Compiler::make_some(Role r, Concept filler) {
  if (r < kb.role_count && kb.empty_role[r]) return kBottom;
  // Over a property others compose into, the complement (a disjunction's
  // ¬C, a failed branch's negation) must be the ∀ that follows composed
  // edges too: built first, it is the one stored as the complement.
  if (r < kb.role_count && kb.has_complex[r] && !kb.universal[r]) return kb.neg[make_all(r, kb.neg[filler])];
  return kb.intern(mk(CK::Some, r, filler));
}

}  // namespace kavrendil::tableau::detail::compiling
