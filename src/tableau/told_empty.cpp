// Named classes the told class hierarchy alone makes empty (¬A ⊑ ¬B read
// as B ⊑ A): below owl:Nothing, below two classes told disjoint, or told to
// have a successor in such a class, or in a class its own told ∀ (or ≤0) on
// that property rules out. Each is empty in every model, so the compiler
// puts ⊥ for it wherever it occurs. Without this, a search learns it only
// when it builds a world for the class, often after every open choice of a
// large graph was made, and learns it again after each backtrack.
#include <algorithm>
#include <optional>
#include <utility>

#include "tableau/compiler.hpp"

namespace kavrendil::tableau::detail::compiling {

namespace {

using core::ClassExpr;

struct ToldGraph {
  std::size_t n = 0;
  // What a named class tells of its successors: it needs one along `role`
  // in `filler` (kNone: any), or all along `role` are (not) in `filler`
  // (kNone: there are none).
  struct Need { EntityId sub; Role role; EntityId filler; };
  struct Only { EntityId sub; Role role; EntityId filler; bool negated; };
  std::vector<Need> successor_needs;
  std::vector<Only> successor_only;
  // (superclass or filler, subclass) pairs, then grouped by the first.
  std::vector<std::pair<EntityId, EntityId>> below_pairs, needs_pairs;
  std::vector<std::uint32_t> below_start, needs_start;
  std::vector<EntityId> below, needs;
  std::vector<std::vector<EntityId>> disjoint_groups;
  std::vector<EntityId> seeds;  // told below ⊥

  bool is_class(EntityId e) const { return e < n; }

  static void group(std::vector<std::pair<EntityId, EntityId>>& pairs, std::size_t n,
                    std::vector<std::uint32_t>& start, std::vector<EntityId>& out) {
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    start.assign(n + 1, 0);
    for (const auto& [k, v] : pairs) ++start[k + 1];
    for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
    out.resize(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) out[i] = pairs[i].second;
    pairs.clear();
    pairs.shrink_to_fit();
  }
};

class Reader {
 public:
  Reader(const core::DlStore& store, ToldGraph& g) : store_(store), g_(g) {}

  const ClassExpr* expr(CeId ce) const { return ce < store_.expressions.size() ? &store_.expressions[ce] : nullptr; }

  std::optional<EntityId> atomic(CeId ce) const {
    const ClassExpr* e = expr(ce);
    if (e == nullptr) return std::nullopt;
    if (const auto* a = e->get_if<ClassExpr::Atomic>(); a != nullptr && g_.is_class(a->cls)) return a->cls;
    return std::nullopt;
  }

  // sub ⊑ sup with sub a named class: what the conjuncts of sup tell.
  void superclass(EntityId sub, CeId sup, int depth) {
    const ClassExpr* e = expr(sup);
    if (e == nullptr || depth > 32) return;
    if (const auto* a = e->get_if<ClassExpr::Atomic>()) {
      if (g_.is_class(a->cls)) g_.below_pairs.push_back({a->cls, sub});
    } else if (e->get_if<ClassExpr::Bottom>() != nullptr) {
      g_.seeds.push_back(sub);
    } else if (const auto* x = e->get_if<ClassExpr::And>()) {
      for (CeId op : x->operands) superclass(sub, op, depth + 1);
    } else if (const auto* x = e->get_if<ClassExpr::Not>()) {
      if (auto b = atomic(x->operand)) g_.disjoint_groups.push_back({sub, *b});
    } else if (const auto* x = e->get_if<ClassExpr::Some>()) {
      filler(sub, x->filler);
      need(sub, x->property, x->filler);
    } else if (const auto* x = e->get_if<ClassExpr::MinCardinality>()) {
      if (x->n >= 1 && x->filler) filler(sub, *x->filler);
      if (x->n >= 1) need(sub, x->property, x->filler);
    } else if (const auto* x = e->get_if<ClassExpr::ExactCardinality>()) {
      if (x->n >= 1 && x->filler) filler(sub, *x->filler);
      if (x->n >= 1) need(sub, x->property, x->filler);
      else only(sub, x->property, x->filler, true);
    } else if (const auto* x = e->get_if<ClassExpr::MaxCardinality>()) {
      if (x->n == 0) only(sub, x->property, x->filler, true);
    } else if (const auto* x = e->get_if<ClassExpr::All>()) {
      only(sub, x->property, x->filler, false);
    }
  }

  // sub ⊑ sup: the named classes sub covers (itself, or the named operands
  // of a union) are each below sup.
  void subclass(CeId sub, CeId sup) {
    if (auto a = atomic(sub)) {
      superclass(*a, sup, 0);
    } else if (const ClassExpr* e = expr(sub); e != nullptr) {
      if (const auto* x = e->get_if<ClassExpr::Or>())
        for (CeId op : x->operands)
          if (auto a = atomic(op)) superclass(*a, sup, 0);
      if (const auto* x = e->get_if<ClassExpr::Not>())
        if (auto a = atomic(x->operand)) complements_below(*a, sup, 0);
    }
  }

  // ¬a ⊑ sup: each conjunct ¬b of sup gives b ⊑ a (the same inclusion read
  // the other way round).
  void complements_below(EntityId a, CeId sup, int depth) {
    const ClassExpr* e = expr(sup);
    if (e == nullptr || depth > 32) return;
    if (const auto* x = e->get_if<ClassExpr::And>()) {
      for (CeId op : x->operands) complements_below(a, op, depth + 1);
    } else if (const auto* x = e->get_if<ClassExpr::Not>()) {
      if (auto b = atomic(x->operand)) g_.below_pairs.push_back({a, *b});
    }
  }

 private:
  // sub ⊑ ∃p.f (f a named class, ⊤ or left for another reading).
  void need(EntityId sub, core::PropExpr p, std::optional<CeId> f) {
    if (!f) g_.successor_needs.push_back({sub, role_of(p), kNone});
    else if (auto b = atomic(*f)) g_.successor_needs.push_back({sub, role_of(p), *b});
    else if (const ClassExpr* e = expr(*f); e != nullptr && e->get_if<ClassExpr::Top>() != nullptr)
      g_.successor_needs.push_back({sub, role_of(p), kNone});
  }

  // sub ⊑ ∀p.f, or with `negated` sub ⊑ ≤0 p.f (f absent: ⊤).
  void only(EntityId sub, core::PropExpr p, std::optional<CeId> f, bool negated) {
    const Role r = role_of(p);
    if (!f) {
      if (negated) g_.successor_only.push_back({sub, r, kNone, false});
      return;
    }
    const ClassExpr* e = expr(*f);
    if (e == nullptr) return;
    if (auto d = atomic(*f)) {
      g_.successor_only.push_back({sub, r, *d, negated});
    } else if (const auto* x = e->get_if<ClassExpr::Not>()) {
      if (auto d = atomic(x->operand)) g_.successor_only.push_back({sub, r, *d, !negated});
    } else if ((e->get_if<ClassExpr::Bottom>() != nullptr && !negated) ||
               (e->get_if<ClassExpr::Top>() != nullptr && negated)) {
      g_.successor_only.push_back({sub, r, kNone, false});
    }
  }

  void filler(EntityId sub, CeId f) {
    if (auto b = atomic(f)) g_.needs_pairs.push_back({*b, sub});
    else if (const ClassExpr* e = expr(f); e != nullptr && e->get_if<ClassExpr::Bottom>() != nullptr) g_.seeds.push_back(sub);
  }

  const core::DlStore& store_;
  ToldGraph& g_;
};

}  // namespace

std::vector<char> told_empty_classes(const core::CoreOntology& onto, std::optional<EntityId> nothing,
                                     const Kb* roles, std::size_t work_cap) {
  ToldGraph g;
  g.n = onto.entity_count();
  const auto& store = onto.axiom_store();
  using K = core::AxiomKind;
  for (core::AxiomId id = 0; id < store.size(); ++id) {
    if (!store.is_live(id)) continue;
    const core::CoreAxiom& ax = store.axioms()[id];
    switch (ax.kind()) {
      case K::SubClassOf: {
        const auto& a = ax.as<core::CoreAxiom::SubClassOf>();
        g.below_pairs.push_back({a.superclass, a.subclass});
        break;
      }
      case K::EquivalentClasses: {
        const auto& m = ax.as<core::CoreAxiom::EquivalentClasses>().members;
        for (std::size_t i = 0; i < m.size(); ++i) {
          const EntityId next = m[(i + 1) % m.size()];
          g.below_pairs.push_back({next, m[i]});
        }
        break;
      }
      case K::DisjointClasses:
        g.disjoint_groups.push_back(ax.as<core::CoreAxiom::DisjointClasses>().members);
        break;
      case K::SubClassOfExistential: {
        const auto& a = ax.as<core::CoreAxiom::SubClassOfExistential>();
        g.needs_pairs.push_back({a.filler, a.subclass});
        g.successor_needs.push_back({a.subclass, 2 * a.property, a.filler});
        break;
      }
      default: break;
    }
  }
  const auto& dl = onto.dl_store();
  Reader reader(dl, g);
  for (const core::DlAxiom& ax : dl.axioms) {
    using D = core::DlAxiom::Kind;
    switch (ax.kind()) {
      case D::SubClassOf: {
        const auto& a = ax.as<core::DlAxiom::SubClassOf>();
        reader.subclass(a.sub, a.sup);
        break;
      }
      case D::EquivalentClasses: {
        const auto& m = ax.as<core::DlAxiom::EquivalentClasses>().members;
        // Each member below each other: pairs for few members, a cycle of
        // inclusions otherwise (the same closure for named members).
        for (std::size_t i = 0; i < m.size(); ++i)
          for (std::size_t j = 0; j < m.size(); ++j)
            if (i != j && (m.size() <= 16 || j == (i + 1) % m.size())) reader.subclass(m[i], m[j]);
        break;
      }
      case D::DisjointClasses: {
        std::vector<EntityId> named;
        for (CeId c : ax.as<core::DlAxiom::DisjointClasses>().members)
          if (auto a = reader.atomic(c)) named.push_back(*a);
        if (named.size() >= 2) g.disjoint_groups.push_back(std::move(named));
        break;
      }
      default: break;
    }
  }
  // A needed successor must also meet what the class says of all its
  // successors along a super-property: a fresh node below the filler and
  // those classes (disjoint from the excluded ones) stands for it, and
  // the class needs it. Bounded by work_cap pairs looked at.
  const std::size_t classes = g.n;
  if (!g.successor_needs.empty() && !g.successor_only.empty()) {
    std::sort(g.successor_only.begin(), g.successor_only.end(),
              [](const auto& a, const auto& b) { return a.sub < b.sub; });
    std::size_t looked = 0;
    for (const auto& nd : g.successor_needs) {
      if (looked > work_cap) break;
      auto it = std::lower_bound(g.successor_only.begin(), g.successor_only.end(), nd.sub,
                                 [](const auto& o, EntityId sub) { return o.sub < sub; });
      EntityId x = kNone;
      for (; it != g.successor_only.end() && it->sub == nd.sub; ++it) {
        ++looked;
        if (!(nd.role == it->role || (roles != nullptr && roles->role_below(nd.role, it->role)))) continue;
        if (x == kNone) {
          x = static_cast<EntityId>(g.n++);
          g.needs_pairs.push_back({x, nd.sub});
          if (nd.filler != kNone) g.below_pairs.push_back({nd.filler, x});
        }
        if (it->filler == kNone) g.seeds.push_back(x);
        else if (it->negated) g.disjoint_groups.push_back({x, it->filler});
        else g.below_pairs.push_back({it->filler, x});
      }
    }
  }
  // Keep only class ids (a punned name below a class is still a class here).
  std::erase_if(g.below_pairs, [&](const auto& p) { return p.first >= g.n || p.second >= g.n; });
  std::erase_if(g.needs_pairs, [&](const auto& p) { return p.first >= g.n || p.second >= g.n; });
  ToldGraph::group(g.below_pairs, g.n, g.below_start, g.below);
  ToldGraph::group(g.needs_pairs, g.n, g.needs_start, g.needs);

  std::vector<char> empty(g.n, 0);
  std::vector<EntityId> work;
  auto mark = [&](EntityId e) {
    if (e < g.n && !empty[e]) {
      empty[e] = 1;
      work.push_back(e);
    }
  };
  if (nothing) mark(*nothing);
  for (EntityId s : g.seeds) mark(s);
  // Members of one disjointness group share no element: a class below two
  // of them (or below one listed twice) is empty. Each member's told
  // subclasses are walked once; the walk stops at work_cap visits (what was
  // found by then stands).
  std::size_t visits = 0;
  std::vector<std::uint32_t> walk_of(g.n, 0), group_of(g.n, 0), member_of(g.n, 0);
  std::uint32_t walk = 0, group_no = 0;
  std::vector<EntityId> stack;
  for (const auto& members : g.disjoint_groups) {
    if (visits > work_cap) break;
    ++group_no;
    for (std::uint32_t i = 0; i < members.size() && visits <= work_cap; ++i) {
      if (members[i] >= g.n) continue;
      ++walk;
      stack.assign(1, members[i]);
      while (!stack.empty() && visits <= work_cap) {
        const EntityId x = stack.back();
        stack.pop_back();
        if (walk_of[x] == walk) continue;
        walk_of[x] = walk;
        ++visits;
        if (group_of[x] == group_no && member_of[x] != i + 1) mark(x);
        group_of[x] = group_no;
        member_of[x] = i + 1;
        for (std::uint32_t k = g.below_start[x]; k < g.below_start[x + 1]; ++k) stack.push_back(g.below[k]);
      }
    }
  }
  // Empty classes empty their told subclasses and the classes told to have
  // a successor in them.
  while (!work.empty()) {
    const EntityId x = work.back();
    work.pop_back();
    for (std::uint32_t k = g.below_start[x]; k < g.below_start[x + 1]; ++k) mark(g.below[k]);
    for (std::uint32_t k = g.needs_start[x]; k < g.needs_start[x + 1]; ++k) mark(g.needs[k]);
  }
  empty.resize(classes);
  return empty;
}

}  // namespace kavrendil::tableau::detail::compiling
