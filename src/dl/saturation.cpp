/*
 * Turns the told entries of a TBox into tables the tableau can start from. build_saturation_index
 * gathers role chains and closes the told role inclusions, saturate walks the told class
 * inclusions and lists links between atomic classes, and seed_tableau_tables rewrites those links
 * and merges in pairs already known. The index must be built first, since both later steps read
 * it. Class pairs are in entity ids when they leave saturate and in expression ids after seeding,
 * though both travel in a SaturationResult.
 */
#include "dl/saturation.hpp"

#include <algorithm>

#include "core/cancel.hpp"

namespace kavrendil::dl {
namespace {

using core::CeId;
using core::ClassExpr;
using core::EntityId;
using core::PropExpr;

// Packs an ordered pair into one hash key: (2, 3) gives 8589934595 and (3, 2) gives 12884901890,
// so a below b stays apart from b below a.
std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; }

}  // namespace

SaturationIndex build_saturation_index(const std::vector<TboxEntry>& entries) {
  SaturationIndex index;
  for (const TboxEntry& e : entries) {
    if (const auto* r = e.get_if<TboxEntry::SubRole>()) {
      index.role_closure[r->sub].insert(r->sup);
    } else if (const auto* c = e.get_if<TboxEntry::RoleChain>()) {
      index.chains.push_back(tableau::RoleChain{c->chain, c->sup});
    }
  }
  // Transitive closure: repeat until no set grows.
  bool grew = true;
  while (grew) {
    grew = false;
    for (auto& [p, set] : index.role_closure) {
      // New members wait in this vector because set is being iterated, and it->second may be that
      // same set when roles form a cycle; inserting at once could rehash it under the loop. With p
      // below q and q below r, p's set {q} gains r.
      std::vector<EntityId> add;
      for (EntityId q : set) {
        auto it = index.role_closure.find(q);
        if (it == index.role_closure.end()) continue;
        for (EntityId r : it->second) {
          if (!set.contains(r)) add.push_back(r);
        }
      }
      for (EntityId r : add) grew |= set.insert(r).second;
    }
  }
  return index;
}

bool subsumes_role(const SaturationIndex& index, EntityId a, EntityId b) {
  if (a == b) return true;
  auto it = index.role_closure.find(a);
  return it != index.role_closure.end() && it->second.contains(b);
}

SaturationResult saturate(const tableau::PreparedOntology& prepared, const std::vector<TboxEntry>& entries,
                          const SaturationIndex& index) {
  const auto& exprs = prepared.ontology.dl_store().expressions;
  auto at = [&](CeId id) -> const ClassExpr* { return id < exprs.size() ? &exprs[id] : nullptr; };
  SaturationResult out;
  absl::flat_hash_map<CeId, std::vector<CeId>> told;
  absl::flat_hash_set<std::uint64_t> role_seen;
  absl::flat_hash_set<std::uint64_t> atomic_seen;
  for (const TboxEntry& e : entries) {
    if (const auto* s = e.get_if<TboxEntry::SubClass>()) {
      if (s->sub != s->sup) told[s->sub].push_back(s->sup);
      // A told A below A is kept as said.
      else if (const ClassExpr* x = at(s->sub); x && x->is<ClassExpr::Atomic>()) {
        const EntityId a = x->as<ClassExpr::Atomic>().cls;
        if (atomic_seen.insert(pair_key(a, a)).second) out.atomic_subsumptions.emplace_back(a, a);
      }
    } else if (const auto* l = e.get_if<TboxEntry::Domain>()) {
      out.role_links.push_back(tableau::RoleLinkRecord{l->role, l->filler, l->cls});
    } else if (const auto* r = e.get_if<TboxEntry::SubRole>()) {
      if (r->sub != r->sup && role_seen.insert(pair_key(r->sub, r->sup)).second) {
        out.role_inclusions.emplace_back(r->sub, r->sup);
      }
    }
  }
  for (const tableau::RoleChain& c : index.chains) {
    // A chain with an inverse link is left out. A one-link chain is just a role inclusion, so it
    // is listed as one, unless its super-property is not atomic, equals the link or is already
    // listed.
    if (std::ranges::any_of(c.chain, [](const PropExpr& p) { return p.is_inverse(); })) continue;
    if (c.chain.size() == 1) {
      if (c.super_property.is_atomic() && c.chain[0].id != c.super_property.id &&
          role_seen.insert(pair_key(c.chain[0].id, c.super_property.id)).second) {
        out.role_inclusions.emplace_back(c.chain[0].id, c.super_property.id);
      }
      continue;
    }
    out.role_chains.push_back(c);
  }
  // Existentials by (property, filler): the rule below only reaches
  // expressions that already exist, never creates one.
  absl::flat_hash_map<std::uint64_t, CeId> some_by_role;
  // Runs downwards so that a lower id overwrites a higher one: of equal existentials at 8 and 5, 5
  // remains.
  for (CeId i = static_cast<CeId>(exprs.size()); i-- > 0;) {
    if (const auto* s = exprs[i].get_if<ClassExpr::Some>(); s && s->property.is_atomic()) {
      some_by_role[pair_key(s->property.id, s->filler)] = i;  // lowest id wins
    }
  }
  absl::flat_hash_map<EntityId, std::vector<EntityId>> supers;
  for (const auto& [a, b] : out.role_inclusions) supers[a].push_back(b);

  // Only pairs of two atomic expressions are kept, and the left side of a
  // pair never changes along a derivation: so each atomic class is walked
  // from alone, up to the first atomic expressions it meets (their own
  // walks go on from there). The links found close transitively to every
  // derived pair, and the work is linear in the told structure on a chain,
  // where closing every pair per class was quadratic.
  std::vector<std::uint32_t> stamp(exprs.size(), 0);
  // An expression is visited when its stamp equals walk_id, so raising the id clears all marks at
  // once. Walks are numbered from 1, as 0 means never visited.
  std::uint32_t walk_id = 0;
  std::vector<CeId> todo;
  std::size_t steps = 0;
  for (CeId m = 0; m < exprs.size(); ++m) {
    auto starts = told.find(m);
    if (starts == told.end() || !exprs[m].is<ClassExpr::Atomic>()) continue;
    // Cancellation is polled at every 256th walk. Stopping here gives a shorter list, but the
    // pairs already in it were still derived.
    if ((++steps & 255u) == 0 && core::is_cancelled()) break;
    const EntityId a = exprs[m].as<ClassExpr::Atomic>().cls;
    ++walk_id;
    todo.assign(starts->second.begin(), starts->second.end());
    while (!todo.empty()) {
      const CeId q = todo.back();
      todo.pop_back();
      const ClassExpr* eq = at(q);
      // The null test must come first: it also shows that q is within stamp, which has one slot
      // per expression.
      if (eq == nullptr || stamp[q] == walk_id) continue;
      stamp[q] = walk_id;
      if (eq->is<ClassExpr::Atomic>()) {
        const EntityId b = eq->as<ClassExpr::Atomic>().cls;
        if (atomic_seen.insert(pair_key(a, b)).second) out.atomic_subsumptions.emplace_back(a, b);
        // With A told below B and B below C, A's walk gives (A, B) and ends here; (B, C) comes
        // from B's own walk.
        continue;
      }
      if (eq->is<ClassExpr::And>()) {
        for (CeId c : eq->as<ClassExpr::And>().operands) todo.push_back(c);
      }
      // Some(s, D) below Some(b, D) for a told s below b; longer chains say
      // nothing about a single link.
      if (eq->is<ClassExpr::Some>()) {
        const auto& some = eq->as<ClassExpr::Some>();
        if (some.property.is_atomic()) {
          if (auto it = supers.find(some.property.id); it != supers.end()) {
            for (EntityId b : it->second) {
              if (auto found = some_by_role.find(pair_key(b, some.filler)); found != some_by_role.end())
                todo.push_back(found->second);
            }
          }
        }
      }
      if (auto it = told.find(q); it != told.end()) {
        for (CeId w : it->second)
          if (w != m) todo.push_back(w);
      }
    }
  }
  return out;
}

SaturationResult seed_tableau_tables(const tableau::PreparedOntology& prepared, const SaturationResult& sat,
                                     const SaturationIndex& index, const core::Taxonomy* known) {
  const auto& exprs = prepared.ontology.dl_store().expressions;
  std::vector<std::optional<CeId>> atomic_of(std::max<std::size_t>(exprs.size(), 1));
  for (CeId i = 0; i < exprs.size(); ++i) {
    if (const auto* a = exprs[i].get_if<ClassExpr::Atomic>()) {
      // Class ids can exceed the number of expressions, so the table grows on demand: class 10
      // among 4 expressions resizes it to 11 slots. If several expressions name one class, the
      // last is kept.
      if (a->cls >= atomic_of.size()) atomic_of.resize(std::size_t{a->cls} + 1);
      atomic_of[a->cls] = i;
    }
  }
  auto ce = [&](EntityId c) -> std::optional<CeId> { return c < atomic_of.size() ? atomic_of[c] : std::nullopt; };
  SaturationResult out;
  absl::flat_hash_set<std::uint64_t> present;
  auto add = [&](EntityId a, EntityId b) {
    auto x = ce(a);
    auto y = ce(b);
    // A pair is dropped when either class has no atomic expression, since there is no expression
    // id to store for it.
    if (x && y && present.insert(pair_key(*x, *y)).second) out.atomic_subsumptions.emplace_back(*x, *y);
  };
  for (const auto& [a, b] : sat.atomic_subsumptions) add(a, b);
  if (known != nullptr) {
    for (const auto& [a, b] : known->subsumptions) add(a, b);
    for (const auto& group : known->equivalences) {
      for (EntityId a : group) {
        // Equivalence holds both ways, and the nested loops meet each pair in both orders: a group
        // of three offers six pairs.
        for (EntityId b : group) {
          if (a != b) add(a, b);
        }
      }
    }
  }
  out.role_links = sat.role_links;
  out.role_inclusions = sat.role_inclusions;
  out.role_chains = sat.role_chains;
  // Filled with the pairs already copied, so the closure appends just the new ones: with (p, q)
  // and (q, r) present, (p, r) is added.
  absl::flat_hash_set<std::uint64_t> roles;
  for (const auto& [a, b] : out.role_inclusions) roles.insert(pair_key(a, b));
  for (const auto& [p, set] : index.role_closure) {
    for (EntityId q : set) {
      if (roles.insert(pair_key(p, q)).second) out.role_inclusions.emplace_back(p, q);
    }
  }
  return out;
}

}  // namespace kavrendil::dl
