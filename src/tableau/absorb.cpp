// Absorption: TBox axioms become told consequences of a name or a nominal,
// triggers on conjunctions of names, or definitions unfolded both ways, so
// that as few as possible stay as global disjunctions every world carries.
#include "tableau/compiler.hpp"

#include <algorithm>
#include <map>

namespace kavrendil::tableau::detail::compiling {

namespace {
// Unions in a conjunction on the left of an axiom split it into one axiom
// per choice of disjuncts while that makes at most this many axioms.
constexpr std::size_t kMaxDistributed = 8;
}  // namespace

bool Compiler::absorbable(Concept c, int depth) const {
  if (depth > 64) return false;
  const CNode& node = kb.nodes[c];
  switch (node.kind) {
    case CK::Atom:
    case CK::Nominal: return true;
    case CK::Or:
      return std::all_of(node.ops.begin(), node.ops.end(), [&](Concept o) { return absorbable(o, depth + 1); });
    case CK::And:
      for (Concept op : node.ops) {
        const CK k = kb.nodes[op].kind;
        if (k == CK::Atom || k == CK::Nominal) return true;
      }
      for (Concept op : node.ops)
        if (kb.nodes[op].kind == CK::Some) return absorbable(kb.nodes[op].b, depth + 1);
      for (Concept op : node.ops)
        if (kb.nodes[op].kind == CK::AtLeast && kb.nodes[op].n > 0) return absorbable(kb.nodes[op].b, depth + 1);
      return false;
    case CK::Some: return absorbable(node.b, depth + 1);
    case CK::AtLeast: return node.n > 0 && absorbable(node.b, depth + 1);
    default: return false;
  }
}

void Compiler::absorb(Concept c, Concept d, int depth) {
  if (d == kTop || c == kBottom) return;
  const CNode node = kb.nodes[c];
  if (depth > 64) {
    kb.global.push_back(kb.make_or({kb.neg[c], d}));
    return;
  }
  switch (node.kind) {
    case CK::Top: kb.global.push_back(d); return;
    case CK::Atom:
    case CK::Nominal: tell(c, d); return;
    case CK::Or:
      for (Concept op : node.ops) absorb(op, d, depth + 1);
      return;
    case CK::And: {
      // Two or more named conjuncts: a world holding them all gets the
      // rest's test with no choice, instead of a disjunction on every
      // world holding one of them.
      std::vector<Concept> names, rest;
      for (Concept op : node.ops) {
        const CK k = kb.nodes[op].kind;
        (k == CK::Atom || k == CK::Nominal ? names : rest).push_back(op);
      }
      // A ⊓ (B ⊔ C) ⊑ D is A ⊓ B ⊑ D and A ⊓ C ⊑ D: with a named conjunct
      // each becomes a trigger, where A ⊑ ¬(B ⊔ C) ⊔ D would branch at every
      // A (the reverse direction of A' ≡ A ⊓ (B ⊔ C), say).
      std::size_t ways = 1;  // axioms the split makes, all unions split
      for (Concept op : rest)
        if (kb.nodes[op].kind == CK::Or && (ways *= kb.nodes[op].ops.size()) > kMaxDistributed) break;
      if (!names.empty() && ways <= kMaxDistributed) {
        for (Concept op : rest) {
          const CNode& u = kb.nodes[op];
          if (u.kind != CK::Or ||
              !std::all_of(u.ops.begin(), u.ops.end(), [&](Concept o) { return absorbable(o, depth + 1); }))
            continue;
          std::vector<Concept> others;
          for (Concept o : node.ops)
            if (o != op) others.push_back(o);
          for (Concept o : std::vector<Concept>(u.ops)) {
            std::vector<Concept> conj = others;
            conj.push_back(o);
            absorb(kb.make_and(std::move(conj)), d, depth + 1);
          }
          return;
        }
      }
      if (existential_markers) {
        // A ⊓ ∃R.B ⊓ ∃S.C ⊑ D: each existential with an absorbable filler
        // becomes a marker M that B's worlds tell their R-predecessors
        // (B ⊑ ∀R⁻.M), and the names and markers together trigger the rest,
        // where A ⊑ ∀R.¬B ⊔ ∀S.¬C ⊔ D would branch at every A. M adds no
        // concept to a label a count or a blocker compares but the marker.
        // A conservative extension: any model extends with M read as ∃R.B,
        // and ∃R.B ⊑ M gives back the axiom.
        std::vector<Concept> kept;
        for (Concept op : rest) {
          const CNode& s = kb.nodes[op];
          if (s.kind == CK::Some && absorbable(s.b, depth + 1)) names.push_back(marker_for(op));
          else kept.push_back(op);
        }
        rest = std::move(kept);
        if (names.size() == 1) {
          tell(names[0], kb.make_or({kb.neg[kb.make_and(std::move(rest))], d}));
          return;
        }
      }
      if (!names.empty() && existential_triggers) {
        // A ⊓ ∃R.B ⊑ D: an R-neighbour in B tells its predecessor ∃R.B
        // (B ⊑ ∀R⁻.∃R.B holds in every model), and A with ∃R.B brings
        // D with no choice, where A ⊑ ¬∃R.B ⊔ D would branch at every A.
        for (std::size_t i = 0; i < rest.size(); ++i) {
          const CNode s = kb.nodes[rest[i]];
          if (s.kind != CK::Some || !absorbable(s.b, depth + 1)) continue;
          names.push_back(rest[i]);
          rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
          absorb(s.b, make_all(inv(s.a), names.back()), depth + 1);
          used_existential_triggers = true;
          break;
        }
      }
      if (names.size() > 1) {
        const Concept r = kb.make_and(std::move(rest));
        trigger(std::move(names), kb.make_or({kb.neg[r], d}));
        return;
      }
      // A named conjunct takes the rest as a disjunction (lazy unfolding).
      for (Concept op : node.ops) {
        const CK k = kb.nodes[op].kind;
        if (k == CK::Atom || k == CK::Nominal) {
          std::vector<Concept> rest;
          for (Concept o : node.ops) {
            if (o != op) rest.push_back(o);
          }
          const Concept r = kb.make_and(std::move(rest));
          const Concept consequence = kb.make_or({kb.neg[r], d});
          tell(op, consequence);
          return;
        }
      }
      for (Concept op : node.ops) {
        if (kb.nodes[op].kind == CK::Some) {
          std::vector<Concept> rest;
          for (Concept o : node.ops) {
            if (o != op) rest.push_back(o);
          }
          const Concept r = kb.make_and(std::move(rest));
          const CNode s = kb.nodes[op];
          const Concept rest_or_d = kb.make_or({kb.neg[r], d});
          absorb(s.b, make_all(inv(s.a), rest_or_d), depth + 1);
          return;
        }
      }
      // A minimum needs a successor in its filler too; that successor
      // carries the test back (the minimum itself stays in the condition
      // when it asks for more than one), so the disjunction reaches only
      // worlds with such a neighbour instead of every world.
      for (Concept op : node.ops) {
        const CNode s = kb.nodes[op];
        if (s.kind != CK::AtLeast || s.n == 0) continue;
        std::vector<Concept> rest;
        for (Concept o : node.ops) {
          if (o != op || s.n > 1) rest.push_back(o);
        }
        const Concept r = kb.make_and(std::move(rest));
        absorb(s.b, make_all(inv(s.a), kb.make_or({kb.neg[r], d})), depth + 1);
        return;
      }
      break;
    }
    case CK::Some:
      // ∃R.X ⊑ D  ⇔  X ⊑ ∀R⁻.D
      if (!absorbable(node.b)) break;
      absorb(node.b, make_all(inv(node.a), d), depth + 1);
      return;
    case CK::DataSome:
    case CK::DataMin:
      // A world with a value of p is in d: p's domain, which the engine
      // adds where a data concept gives the world its values.
      if (node.b == kDataTop && (node.kind == CK::DataSome || node.n == 1) &&
          !(kb.top_data_property && node.a == *kb.top_data_property)) {
        kb.data_domain[node.a].push_back(d);
        return;
      }
      break;
    case CK::AtLeast:
      if (node.n == 1) {
        absorb(node.b, make_all(inv(node.a), d), depth + 1);
        return;
      }
      // ≥n R.X ⊑ D: an R-neighbour in X asks ¬(≥n R.X) ⊔ D back.
      if (node.n > 1) {
        absorb(node.b, make_all(inv(node.a), kb.make_or({kb.neg[c], d})), depth + 1);
        return;
      }
      break;
    default: break;
  }
  kb.global.push_back(kb.make_or({kb.neg[c], d}));
}

Concept Compiler::marker_for(Concept some) {
  if (auto it = marker_of.find(some); it != marker_of.end()) return it->second;
  const CNode s = kb.nodes[some];
  const auto id = static_cast<EntityId>(kb.first_marker + marker_of.size());
  const Concept m = kb.atom(id);
  kb.intern(mk(CK::NotAtom, id));
  marker_of.emplace(some, m);
  absorb(s.b, make_all(inv(s.a), m));
  return m;
}

void Compiler::tell(Concept c, Concept d) {
  kb.told[c].push_back(d);
  told_log.push_back(c);
}

void Compiler::trigger(std::vector<Concept> conds, Concept d) {
  const auto id = static_cast<std::uint32_t>(kb.triggers.size());
  for (Concept c : conds) {
    kb.triggers_of[c].push_back(id);
    told_log.push_back(c);
  }
  kb.triggers.push_back({std::move(conds), d});
}

bool Compiler::defer_definition(const std::vector<Concept>& m) {
  if (!unfold_definitions || m.size() != 2) return false;
  const bool a0 = kb.nodes[m[0]].kind == CK::Atom, a1 = kb.nodes[m[1]].kind == CK::Atom;
  if (a0 == a1 || !negates_cleanly(m[a0 ? 1 : 0]) || many_nominals(m[a0 ? 1 : 0])) return false;
  definitions.push_back(a0 ? Definition{m[0], m[1], true} : Definition{m[1], m[0], false});
  return true;
}

void Compiler::settle_definitions() {
  if (definitions.empty()) return;
  // name -> its first definition; a further one A ≡ Dk then reads
  // D1 ⊑ Dk and Dk ⊑ A (together with A ≡ D1 the same as A ≡ Dk).
  absl::flat_hash_map<Concept, std::size_t> of_name;
  std::vector<std::vector<std::size_t>> more(definitions.size());
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    auto [it, fresh] = of_name.try_emplace(definitions[i].name, i);
    if (!fresh) more[it->second].push_back(i);
  }
  std::vector<char> rejected(definitions.size(), 0);
  std::vector<std::size_t> queue;
  auto reject = [&](std::size_t i) {
    if (!rejected[i]) {
      rejected[i] = 1;
      queue.push_back(i);
    }
  };
  // Absorbing makes names triggers: their definitions go.
  auto absorbed = [&](Concept own) {
    for (Concept c : told_log)
      if (auto it = of_name.find(c); it != of_name.end() && c != own) reject(it->second);
    told_log.clear();
  };
  auto first = [&](std::size_t i) { return of_name.at(definitions[i].name) == i; };
  told_log.clear();
  for (std::size_t i = 0; i < definitions.size(); ++i)
    if (first(i) && kb.triggers_on(definitions[i].name)) reject(i);
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    if (!first(i) || rejected[i]) continue;
    for (std::size_t k : more[i]) {
      subsume(definitions[i].body, definitions[k].body);
      subsume(definitions[k].body, definitions[i].name);
    }
  }
  absorbed(kNone);
  // A rejected definition is absorbed as usual, each of its axioms as it
  // came (rewritten further ones, already absorbed, are entailed anyway).
  auto drain = [&] {
    while (!queue.empty()) {
      const std::size_t i = queue.back();
      queue.pop_back();
      const Definition d = definitions[i];
      for (std::size_t k : more[i]) {
        const Definition& e = definitions[k];
        equivalent(e.name_first ? std::vector<Concept>{e.name, e.body} : std::vector<Concept>{e.body, e.name});
      }
      equivalent(d.name_first ? std::vector<Concept>{d.name, d.body} : std::vector<Concept>{d.body, d.name});
      absorbed(d.name);
    }
  };
  drain();
  // Names whose definitions lead back to themselves: peel the acyclic part
  // from the names that use no other kept name; what is left is rejected.
  std::vector<std::vector<std::size_t>> users(definitions.size());
  std::vector<std::uint32_t> uses(definitions.size(), 0);
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    if (!first(i) || rejected[i]) continue;
    for (Concept a : names_in(definitions[i].body)) {
      auto it = of_name.find(a);
      if (it == of_name.end() || rejected[it->second]) continue;
      users[it->second].push_back(i);
      ++uses[i];
    }
  }
  std::vector<std::size_t> ready;
  for (std::size_t i = 0; i < definitions.size(); ++i)
    if (first(i) && !rejected[i] && uses[i] == 0) ready.push_back(i);
  std::vector<char> acyclic(definitions.size(), 0);
  while (!ready.empty()) {
    const std::size_t i = ready.back();
    ready.pop_back();
    acyclic[i] = 1;
    for (std::size_t u : users[i])
      if (--uses[u] == 0) ready.push_back(u);
  }
  for (std::size_t i = 0; i < definitions.size(); ++i)
    if (first(i) && !acyclic[i]) reject(i);
  drain();
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    if (!first(i) || rejected[i]) continue;
    const Definition& d = definitions[i];
    tell(d.name, d.body);
    tell(kb.neg[d.name], kb.neg[d.body]);
    kb.unfolded.insert(kb.nodes[d.name].a);
    kb.unfolded_body[d.name] = d.body;
  }
}

bool Compiler::negates_cleanly(Concept body) const {
  std::vector<Concept> stack{body};
  absl::flat_hash_set<Concept> seen;
  while (!stack.empty()) {
    const Concept c = stack.back();
    stack.pop_back();
    if (!seen.insert(c).second) continue;
    if (kb.neg[c] == c) return false;
    const CNode& n = kb.nodes[c];
    if (n.kind == CK::And || n.kind == CK::Or) stack.insert(stack.end(), n.ops.begin(), n.ops.end());
  }
  return true;
}

bool Compiler::many_nominals(Concept body) const {
  constexpr std::size_t kMany = 64;
  std::vector<Concept> stack{body};
  absl::flat_hash_set<Concept> seen;
  std::size_t count = 0;
  while (!stack.empty()) {
    const Concept c = stack.back();
    stack.pop_back();
    if (!seen.insert(c).second) continue;
    const CNode& n = kb.nodes[c];
    if (n.kind == CK::Nominal && ++count > kMany) return true;
    if (n.kind == CK::And || n.kind == CK::Or) stack.insert(stack.end(), n.ops.begin(), n.ops.end());
  }
  return false;
}

std::vector<Concept> Compiler::names_in(Concept root) const {
  std::vector<Concept> out, stack{root};
  absl::flat_hash_set<Concept> seen;
  while (!stack.empty()) {
    const Concept c = stack.back();
    stack.pop_back();
    if (!seen.insert(c).second) continue;
    const CNode& n = kb.nodes[c];
    if (n.kind == CK::Atom) out.push_back(c);
    else if (n.kind == CK::NotAtom) out.push_back(kb.neg[c]);
    else push_parts(n, stack);
  }
  return out;
}

void Compiler::equivalent(const std::vector<Concept>& members) {
  for (std::size_t i = 0; i < members.size(); ++i)
    for (std::size_t j = 0; j < members.size(); ++j)
      if (i != j && (j == i + 1 || (i + 1 == members.size() && j == 0))) subsume(members[i], members[j]);
}

void Compiler::disjoint(const std::vector<Concept>& members) {
  for (std::size_t i = 0; i < members.size(); ++i)
    for (std::size_t j = i + 1; j < members.size(); ++j) subsume(members[i], kb.neg[members[j]]);
}

}  // namespace kavrendil::tableau::detail::compiling
