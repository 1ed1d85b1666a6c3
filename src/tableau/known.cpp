#include "tableau/known.hpp"

namespace kavrendil::tableau::detail {

std::vector<EntityId> plain_child_parents(const Kb& kb) {
  std::vector<EntityId> parent(kb.classes.size(), kNone);
  // A key makes members of a class with equal values equal: a larger class
  // may merge more, so no class is taken as plain.
  if (!kb.keys.empty() || kb.unsupported) return parent;
  // Concepts that must hold somewhere, in negation normal form. A class
  // occurs negatively where its NotAtom stands in positive position or its
  // Atom in negative position (the filler of a maximum count). Each entry
  // c -> t of the told lists reads ¬c ⊔ t; an atom's own list is its
  // class's axioms, judged below.
  std::vector<std::pair<Concept, bool>> stack;  // (concept, positive position)
  auto hold = [&](Concept c) { stack.emplace_back(c, true); };
  for (Concept c = 0; c < kb.told.size(); ++c) {
    if (kb.told[c].empty()) continue;
    for (Concept t : kb.told[c]) hold(t);
    if (kb.nodes[c].kind != CK::Atom) hold(kb.neg[c]);
  }
  for (const auto& t : kb.triggers) {
    for (Concept c : t.conds) hold(kb.neg[c]);
    hold(t.then);
  }
  for (Concept c : kb.global) hold(c);
  for (const auto& alls : kb.edge_alls)
    for (Concept c : alls) hold(c);
  for (Concept c : kb.named_only) hold(c);
  for (const auto& [p, cs] : kb.data_domain)
    for (Concept c : cs) hold(c);
  for (const auto& [a, c] : kb.class_assertions) hold(c);
  std::vector<std::uint8_t> seen(kb.nodes.size(), 0);  // bit 1: seen positive, bit 2: negative
  absl::flat_hash_set<EntityId> negative;
  std::vector<Concept> parts;
  while (!stack.empty()) {
    const auto [c, positive] = stack.back();
    stack.pop_back();
    const std::uint8_t bit = positive ? 1 : 2;
    if (c >= seen.size() || (seen[c] & bit)) continue;
    seen[c] |= bit;
    const CNode& n = kb.nodes[c];
    if ((n.kind == CK::NotAtom && positive) || (n.kind == CK::Atom && !positive)) negative.insert(n.a);
    parts.clear();
    push_parts(n, parts);
    const bool flip = n.kind == CK::AtMost;
    for (Concept x : parts) stack.emplace_back(x, positive != flip);
  }
  absl::flat_hash_map<EntityId, std::size_t> index_of;
  for (std::size_t i = 0; i < kb.classes.size(); ++i) index_of.emplace(kb.classes[i], i);
  for (std::size_t i = 0; i < kb.classes.size(); ++i) {
    const EntityId a = kb.classes[i];
    if (negative.contains(a) || kb.unfolded.contains(a)) continue;
    auto it = kb.index.find(CNode{CK::Atom, a, 0, 0, {}});
    if (it == kb.index.end()) continue;
    const Concept ca = it->second;
    if (ca >= kb.told.size() || kb.told[ca].size() != 1 || !kb.triggers_of[ca].empty()) continue;
    const CNode& t = kb.nodes[kb.told[ca].front()];
    if (t.kind != CK::Atom || t.a == a || !index_of.contains(t.a)) continue;
    parent[i] = t.a;
  }
  // Break cycles of parent links: a member of each keeps its own test.
  std::vector<std::uint8_t> state(kb.classes.size(), 0);  // 0 new, 1 on the walk, 2 done
  std::vector<std::size_t> walk;
  for (std::size_t i = 0; i < kb.classes.size(); ++i) {
    std::size_t j = i;
    walk.clear();
    while (state[j] == 0 && parent[j] != kNone) {
      state[j] = 1;
      walk.push_back(j);
      j = index_of.at(parent[j]);
    }
    if (state[j] == 1) parent[j] = kNone;  // j closes a cycle
    for (std::size_t k : walk) state[k] = 2;
    state[j] = 2;
  }
  return parent;
}

}  // namespace kavrendil::tableau::detail
