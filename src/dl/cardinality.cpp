/*
 * Finds pairs (c, d) where class c must fall under class d because counts told for c imply the
 * count in d's definition. Building a Deriver indexes the told axioms and closes the property
 * hierarchy, which the later steps rely on. run() then picks the definitions that contain a count,
 * has derive() turn each class's told facts into a list of Count values, and has entailed() test
 * every such definition against that list. Depth limits, overflow checks and missing told axioms
 * make a rule yield nothing, so they cost pairs rather than produce unsupported ones.
 */
#include "dl/cardinality.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/axiom_store.hpp"

namespace kavrendil::dl {
namespace {

using core::CeId;
using core::ClassExpr;
using core::EntityId;
using core::PropExpr;

// A number restriction a class is known to satisfy: at least (or at most)
// n successors over `property`, in `filler` when there is one.
struct Count {
  bool at_least = true;
  std::uint32_t n = 0;
  PropExpr property;
  std::optional<CeId> filler;
};

class Deriver {
 public:
  explicit Deriver(const core::CoreOntology& o) : dl_(o.dl_store()), ex_(o.dl_store().expressions) {
    for (const core::DlAxiom& axiom : dl_.axioms) {
      if (const auto* d = axiom.get_if<core::DlAxiom::DisjointClasses>()) {
        // The two loops meet each pair in both orders, so disjoint_ holds (a, b) as well as (b, a)
        // and one lookup in either order is enough.
        for (CeId a : d->members)
          for (CeId b : d->members)
            if (a != b && atomic(a) && atomic(b)) disjoint_.insert({*atomic(a), *atomic(b)});
      } else if (const auto* s = axiom.get_if<core::DlAxiom::SubClassOf>()) {
        if (auto c = atomic(s->sub)) {
          add_fact(*c, s->sup);
          // Only unions of exactly two operands are kept: derive() caps one operand and credits
          // the remaining successors to the other, which needs a single operand left over.
          if (s->sup < ex_.size())
            if (const auto* u = ex_[s->sup].get_if<ClassExpr::Or>(); u && u->operands.size() == 2)
              unions_[*c].push_back({u->operands[0], u->operands[1]});
        }
      } else if (const auto* e = axiom.get_if<core::DlAxiom::EquivalentClasses>()) {
        // Each named member takes the others in two roles: as facts, which hold for the class, and
        // as definitions, which another class must satisfy to fall under it.
        for (CeId x : e->members) {
          auto c = atomic(x);
          if (!c) continue;
          for (CeId y : e->members) {
            if (y == x) continue;
            add_fact(*c, y);
            definitions_[*c].push_back(y);
          }
        }
      } else if (const auto* p = axiom.get_if<core::DlAxiom::SubObjectPropertyOf>()) {
        if (p->sub.is_atomic() && p->sup.is_atomic()) supers_[p->sub.id].insert(p->sup.id);
      }
    }
    const core::AxiomStore& store = o.axiom_store();
    for (core::AxiomId id = 0; id < store.size(); ++id) {
      if (!store.is_live(id)) continue;
      const core::CoreAxiom& a = store.axioms()[id];
      if (const auto* d = a.get_if<core::CoreAxiom::DisjointClasses>()) {
        for (EntityId x : d->members)
          for (EntityId y : d->members)
            if (x != y) disjoint_.insert({x, y});
      } else if (const auto* s = a.get_if<core::CoreAxiom::SubClassOf>()) {
        // These superclasses go to told_atomic_ and not to facts_, so they can satisfy a named
        // conjunct in entailed() but do not by themselves make run() examine the class.
        told_atomic_[s->subclass].insert(s->superclass);
      } else if (const auto* p = a.get_if<core::CoreAxiom::SubObjectPropertyOf>()) {
        supers_[p->sub_property].insert(p->super_property);
      }
    }
    // Close the property hierarchy (small: told inclusions only).
    for (bool grew = true; grew;) {
      grew = false;
      for (auto& [p, set] : supers_) {
        // New supers are gathered first because inserting into the set while iterating over it
        // could invalidate the iteration. With p under q and q under r, a pass adds r to p; passes
        // repeat until none adds anything. A cycle also ends, since the sets can only grow to the
        // properties already named.
        std::vector<EntityId> add;
        for (EntityId q : set)
          if (auto it = supers_.find(q); it != supers_.end())
            for (EntityId r : it->second)
              if (!set.contains(r)) add.push_back(r);
        for (EntityId r : add) grew |= set.insert(r).second;
      }
    }
  }

  std::vector<std::pair<EntityId, EntityId>> run() {
    // Only definitions with a count can need a derived count.
    std::vector<std::pair<EntityId, CeId>> counted;
    for (const auto& [d, defs] : definitions_)
      for (CeId x : defs)
        if (has_count(x, 0)) counted.emplace_back(d, x);
    // Hash map order is unspecified, so both the definitions and the classes are sorted to give
    // the result a stable order.
    std::sort(counted.begin(), counted.end());
    std::vector<std::pair<EntityId, EntityId>> out;
    if (counted.empty()) return out;
    std::vector<EntityId> classes;
    for (const auto& [c, f] : facts_) classes.push_back(c);
    std::sort(classes.begin(), classes.end());
    absl::flat_hash_set<std::pair<EntityId, EntityId>> present;
    for (EntityId c : classes) {
      const std::vector<Count> counts = derive(facts_[c]);
      if (counts.empty()) continue;
      for (const auto& [d, x] : counted) {
        // A class may have several definitions with counts; present keeps the pair (c, d) from
        // being reported once for each of them.
        if (d == c || present.contains({c, d})) continue;
        if (entailed(c, x, counts, 0)) {
          present.insert({c, d});
          out.emplace_back(c, d);
        }
      }
    }
    return out;
  }

 private:
  std::optional<EntityId> atomic(CeId x) const {
    if (x >= ex_.size() || !ex_[x].is<ClassExpr::Atomic>()) return std::nullopt;
    return ex_[x].as<ClassExpr::Atomic>().cls;
  }

  // The told superclass expressions of c, conjunctions taken apart.
  void add_fact(EntityId c, CeId x, int depth = 0) {
    // The range check here is what lets derive() index ex_ with any stored fact without checking
    // again.
    if (x >= ex_.size() || depth > 16) return;
    // A conjunction is stored whole as well as by its operands, so entailed() can match it by id
    // and derive() can see the counts inside it.
    facts_[c].push_back(x);
    if (const auto* a = ex_[x].get_if<ClassExpr::And>())
      for (CeId op : a->operands) add_fact(c, op, depth + 1);
  }

  // Exact counts do not qualify, because entailed() has no case that meets one from derived
  // counts.
  bool has_count(CeId x, int depth) const {
    if (x >= ex_.size() || depth > 16) return false;
    if (ex_[x].is<ClassExpr::MinCardinality>() || ex_[x].is<ClassExpr::MaxCardinality>()) return true;
    if (const auto* a = ex_[x].get_if<ClassExpr::And>())
      return std::ranges::any_of(a->operands, [&](CeId op) { return has_count(op, depth + 1); });
    return false;
  }

  // No element is in both (told disjointness, a complement, or a conjunct
  // of one disjoint from the other).
  bool disjoint(CeId x, CeId y, int depth = 0) const {
    // An expression is not disjoint from itself, so a filler that occurs twice makes
    // pairwise_disjoint() fail and its successors are not counted twice.
    if (x >= ex_.size() || y >= ex_.size() || x == y || depth > 4) return false;
    auto ax = atomic(x), ay = atomic(y);
    // Two named classes are settled by the told table alone; disjointness inherited from their
    // superclasses is not looked for.
    if (ax && ay) return disjoint_.contains({*ax, *ay});
    if (const auto* n = ex_[x].get_if<ClassExpr::Not>(); n && n->operand == y) return true;
    if (const auto* n = ex_[y].get_if<ClassExpr::Not>(); n && n->operand == x) return true;
    if (const auto* a = ex_[x].get_if<ClassExpr::And>())
      if (std::ranges::any_of(a->operands, [&](CeId op) { return disjoint(op, y, depth + 1); })) return true;
    if (const auto* a = ex_[y].get_if<ClassExpr::And>())
      if (std::ranges::any_of(a->operands, [&](CeId op) { return disjoint(x, op, depth + 1); })) return true;
    return false;
  }

  bool pairwise_disjoint(const std::vector<CeId>& fillers) const {
    for (std::size_t i = 0; i < fillers.size(); ++i)
      for (std::size_t j = i + 1; j < fillers.size(); ++j)
        if (!disjoint(fillers[i], fillers[j])) return false;
    return true;
  }

  // Reflexive, so a property counts as its own super-property; supers_ must already be closed,
  // since only one lookup is made.
  bool below(EntityId p, EntityId q) const {
    if (p == q) return true;
    auto it = supers_.find(p);
    return it != supers_.end() && it->second.contains(q);
  }

  // Packs a property into one integer for use as a hash key: the id in the low 32 bits and the
  // inverse flag in bit 32. Id 7 gives 7, its inverse 0x100000007, and prop_of() undoes this.
  static std::uint64_t key_of(PropExpr p) { return std::uint64_t{p.is_inverse()} << 32 | p.id; }
  static PropExpr prop_of(std::uint64_t k) {
    return (k >> 32) != 0 ? PropExpr::inverse(static_cast<EntityId>(k)) : PropExpr::atomic(static_cast<EntityId>(k));
  }

  // A sum too large for Count::n is dropped instead of being cut to 32 bits, which would give a
  // wrong number.
  static std::optional<std::uint32_t> fits(std::uint64_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(n);
  }

  // Sorts the facts by kind of restriction (_q with a filler, _u without) and then applies each
  // counting rule on its own. Rules read only told facts, never counts derived by another rule, so
  // their order does not affect what is found.
  std::vector<Count> derive(const std::vector<CeId>& facts) const {
    struct Qualified { PropExpr p; std::uint32_t n; CeId filler; };
    std::vector<Qualified> min_q, max_q, exact_q;
    std::vector<std::pair<PropExpr, CeId>> some, all;
    std::vector<std::pair<PropExpr, std::uint32_t>> min_u, max_u;
    for (CeId x : facts) {
      const ClassExpr& e = ex_[x];
      if (const auto* m = e.get_if<ClassExpr::MinCardinality>()) {
        if (m->filler) min_q.push_back({m->property, m->n, *m->filler});
        else min_u.emplace_back(m->property, m->n);
      } else if (const auto* m = e.get_if<ClassExpr::MaxCardinality>()) {
        if (m->filler) max_q.push_back({m->property, m->n, *m->filler});
        else max_u.emplace_back(m->property, m->n);
      } else if (const auto* m = e.get_if<ClassExpr::ExactCardinality>()) {
        if (m->filler) exact_q.push_back({m->property, m->n, *m->filler});
      } else if (const auto* s = e.get_if<ClassExpr::Some>()) {
        some.emplace_back(s->property, s->filler);
      } else if (const auto* a = e.get_if<ClassExpr::All>()) {
        all.emplace_back(a->property, a->filler);
      }
    }
    std::vector<Count> out;
    // Qualified minimums on sub-properties of one property, fillers
    // pairwise disjoint: their successors are distinct, so they add up.
    absl::flat_hash_set<EntityId> tops;
    // Candidate properties are those with a qualified minimum and all their super-properties.
    // Inverse properties are left out because supers_ relates plain property ids only.
    for (const auto& q : min_q) {
      if (!q.p.is_atomic()) continue;
      tops.insert(q.p.id);
      if (auto it = supers_.find(q.p.id); it != supers_.end()) tops.insert(it->second.begin(), it->second.end());
    }
    for (EntityId top : tops) {
      std::vector<CeId> fillers;
      std::uint64_t sum = 0;
      for (const auto& q : min_q) {
        if (!q.p.is_atomic() || !below(q.p.id, top)) continue;
        fillers.push_back(q.filler);
        sum += q.n;
      }
      // With at least 2 p1.A and at least 3 p2.B, both p1 and p2 under p, and A disjoint from B,
      // the sum is at least 5 over p. One overlapping pair of fillers drops the whole sum for this
      // property, as a successor could then be counted twice.
      if (fillers.size() < 2 || !pairwise_disjoint(fillers)) continue;
      if (auto n = fits(sum)) out.push_back({true, *n, PropExpr::atomic(top), std::nullopt});
    }
    // Existentials into pairwise disjoint classes need that many successors.
    absl::flat_hash_map<std::uint64_t, std::vector<CeId>> by_property;
    for (const auto& [p, f] : some) by_property[key_of(p)].push_back(f);
    for (const auto& [pk, fillers] : by_property) {
      const PropExpr p = prop_of(pk);
      std::vector<CeId> apart;
      // Greedy choice: a filler joins only if it is disjoint from all those taken so far. The
      // result depends on order and may not be the largest such set, but its size is still a valid
      // lower bound.
      for (CeId f : fillers)
        if (std::ranges::all_of(apart, [&](CeId g) { return disjoint(f, g); })) apart.push_back(f);
      if (apart.size() < 2) continue;
      out.push_back({true, static_cast<std::uint32_t>(apart.size()), p, std::nullopt});
      // At most two successors, and two in disjoint classes: each of those
      // classes holds exactly one of them.
      if (std::ranges::any_of(max_u, [&](const auto& m) { return m.first == p && m.second <= 2; })) {
        out.push_back({false, 1, p, apart[0]});
        out.push_back({false, 1, p, apart[1]});
      }
    }
    // At least n successors, at most m of them in F, all in G below F ⊔ E:
    // at least n - m in E.
    for (const auto& [p, n] : min_u) {
      for (const auto& mq : max_q) {
        // Skipping mq.n >= n keeps the unsigned subtraction below from wrapping and leaves a
        // result of at least 1. For example, at least 5 over p and at most 2 in F leave at least 3
        // in E.
        if (!(mq.p == p) || mq.n >= n) continue;
        for (const auto& [r, g] : all) {
          // A universal restriction on a super-property of p also binds every p-successor, so it
          // serves as well as one on p itself.
          const bool covers = r == p || (r.is_atomic() && p.is_atomic() && below(p.id, r.id));
          auto gc = atomic(g);
          if (!covers || !gc) continue;
          auto it = unions_.find(*gc);
          if (it == unions_.end()) continue;
          for (const auto& [o1, o2] : it->second) {
            if (o1 == mq.filler) out.push_back({true, n - mq.n, p, o2});
            if (o2 == mq.filler) out.push_back({true, n - mq.n, p, o1});
          }
        }
      }
    }
    // Exact counts on one property into pairwise disjoint parts of one
    // class W: at least their sum in W.
    absl::flat_hash_map<std::uint64_t, std::vector<const Qualified*>> exact_by;
    // The groups hold pointers into exact_q, which must not grow from here on.
    for (const auto& q : exact_q) exact_by[key_of(q.p)].push_back(&q);
    for (const auto& [pk, group] : exact_by) {
      const PropExpr p = prop_of(pk);
      if (group.size() < 2) continue;
      // The named classes every filler lies in.
      auto named = [&](CeId f) {
        std::vector<CeId> out;
        if (atomic(f)) out.push_back(f);
        else if (const auto* a = ex_[f].get_if<ClassExpr::And>())
          for (CeId op : a->operands)
            if (atomic(op)) out.push_back(op);
        return out;
      };
      std::vector<CeId> common = named(group.front()->filler);
      std::vector<CeId> fillers;
      std::uint64_t sum = 0;
      for (const Qualified* q : group) {
        const std::vector<CeId> mine = named(q->filler);
        // Narrows common to the classes named in every filler so far. Exactly 2 in W ⊓ A and
        // exactly 3 in W ⊓ B leave only W, and with A disjoint from B that gives at least 5 in W.
        std::erase_if(common, [&](CeId w) { return std::ranges::find(mine, w) == mine.end(); });
        fillers.push_back(q->filler);
        sum += q->n;
      }
      if (common.empty() || !pairwise_disjoint(fillers)) continue;
      if (auto n = fits(sum))
        for (CeId w : common) out.push_back({true, *n, p, w});
    }
    return out;
  }

  // Whether c is known to lie in x: a told superclass expression of c, c
  // itself or a told named superclass, a conjunction of such, or a count
  // that a derived count implies.
  bool entailed(EntityId c, CeId x, const std::vector<Count>& counts, int depth) const {
    if (x >= ex_.size() || depth > 16) return false;
    // at() requires c to have an entry in facts_; run() ensures this by taking its classes from
    // the keys of that map.
    const auto& facts = facts_.at(c);
    if (std::ranges::find(facts, x) != facts.end()) return true;
    const ClassExpr& e = ex_[x];
    if (e.is<ClassExpr::Top>()) return true;
    if (auto k = atomic(x)) {
      if (*k == c) return true;
      // Only directly told superclasses are consulted; the chain above them is not followed.
      auto it = told_atomic_.find(c);
      return it != told_atomic_.end() && it->second.contains(*k);
    }
    if (const auto* a = e.get_if<ClassExpr::And>())
      return std::ranges::all_of(a->operands, [&](CeId op) { return entailed(c, op, counts, depth + 1); });
    if (const auto* m = e.get_if<ClassExpr::MinCardinality>()) {
      // A larger derived minimum implies a smaller wanted one. A wanted minimum without a filler
      // is met by a count with any filler, but a wanted filler must be the same expression id.
      return std::ranges::any_of(counts, [&](const Count& k) {
        return k.at_least && k.property == m->property && k.n >= m->n && (!m->filler || k.filler == m->filler);
      });
    }
    if (const auto* m = e.get_if<ClassExpr::MaxCardinality>()) {
      // A smaller derived maximum implies a larger wanted one, for the same filler only. A wanted
      // maximum without a filler is refused because derive() produces maxima only with one.
      return m->filler && std::ranges::any_of(counts, [&](const Count& k) {
        return !k.at_least && k.property == m->property && k.n <= m->n && k.filler == m->filler;
      });
    }
    return false;
  }

  // References into the ontology, not copies: it has to outlive the Deriver, as it does in
  // derive_cardinalities(), where the Deriver is a temporary.
  const core::DlStore& dl_;
  const std::vector<ClassExpr>& ex_;
  absl::flat_hash_set<std::pair<EntityId, EntityId>> disjoint_;
  absl::flat_hash_map<EntityId, absl::flat_hash_set<EntityId>> supers_;
  absl::flat_hash_map<EntityId, std::vector<CeId>> facts_;
  absl::flat_hash_map<EntityId, std::vector<CeId>> definitions_;
  absl::flat_hash_map<EntityId, absl::flat_hash_set<EntityId>> told_atomic_;
  // Keyed by the named class that is told to lie under the union, with one entry for each such
  // axiom.
  absl::flat_hash_map<EntityId, std::vector<std::pair<CeId, CeId>>> unions_;
};

}  // namespace

std::vector<std::pair<EntityId, EntityId>> derive_cardinalities(const core::CoreOntology& ontology) {
  return Deriver(ontology).run();
}

}  // namespace kavrendil::dl
