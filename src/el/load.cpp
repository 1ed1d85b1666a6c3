// Loading: the told axioms and the DL store's class axioms normalised into
// the rule tables, each expression made a concept once (walk_pos/walk_neg
// index where it occurs), and the long runs of plain axioms of a first load
// read side by side with the same ids and tables as one by one.
#include "el/engine_internal.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <tuple>

#include <absl/container/inlined_vector.h>

#include <fmt/format.h>

namespace kavrendil::el::detail {

using core::ClassExpr;
using core::CoreAxiom;
using core::DlAxiom;

namespace {
// Equivalences up to this many members are told pair by pair.
constexpr std::size_t kAllPairsEquivalence = 16;
}  // namespace

void Engine::reserve_tables(std::size_t n) {
  info_.reserve(n);
  ctx_.reserve(n);
  nsubs_.reserve(n);
  told_sups_.reserve(n);
  told_exists_.reserve(n);
  conj_of_.reserve(n);
  neg_exists_.reserve(n);
  disj_of_.reserve(n);
  needs_context_.reserve(n);
  rule_bits_.reserve(n);
}

void Engine::grow_tables(std::size_t n, BlockTeam* team) {
  if (info_.size() >= n) return;
  // One concept more (each expression's while loading): appends stay
  // inline, where a resize clears its new slot in a call of its own.
  if (n == info_.size() + 1) {
    info_.emplace_back();
    ctx_.emplace_back();
    nsubs_.push_back(0);
    told_sups_.emplace_back();
    told_exists_.emplace_back();
    conj_of_.emplace_back();
    neg_exists_.emplace_back();
    disj_of_.emplace_back();
    needs_context_.push_back(0);
    rule_bits_.push_back(0);
    return;
  }
  // Many at once: each table on its own, side by side on a team.
  auto grow = [&](std::size_t table) {
    switch (table) {
      case 0: info_.resize(n); break;
      case 1: ctx_.resize(n); break;
      case 2: nsubs_.resize(n, 0); break;
      case 3: told_sups_.resize(n); break;
      case 4: told_exists_.resize(n); break;
      case 5: conj_of_.resize(n); break;
      case 6: neg_exists_.resize(n); break;
      case 7: disj_of_.resize(n); break;
      case 8: needs_context_.resize(n, 0); break;
      default: rule_bits_.resize(n, 0); break;
    }
  };
  constexpr std::size_t kTables = 10;
  if (team != nullptr) {
    team->for_blocks(kTables, 1, [&](std::size_t table, std::size_t, std::size_t, unsigned) { grow(table); });
    return;
  }
  for (std::size_t table = 0; table < kTables; ++table) grow(table);
}

Cid Engine::new_concept(std::uint32_t ext, ConceptKind kind) {
  Cid c = static_cast<Cid>(info_.size());
  grow_tables(c + 1);
  info_[c].ext = ext;
  info_[c].kind = kind;
  individual_concepts_ = individual_concepts_ || kind == ConceptKind::Individual;
  return c;
}

Cid Engine::cid_of_entity(core::EntityId e) {
  if (e >= entity_cid_.size()) entity_cid_.resize(std::size_t{e} + 1, kNone);
  if (entity_cid_[e] == kNone) entity_cid_[e] = new_concept(e, ConceptKind::Entity);
  // Axioms added after a told cycle collapsed speak of its representative:
  // the members are equivalent to it.
  return scc_rep(entity_cid_[e]);
}

Pid Engine::pid_of(core::EntityId e) {
  auto [it, inserted] = pid_.try_emplace(e, static_cast<Pid>(props_.size()));
  if (inserted) {
    props_.emplace_back();
    props_.back().ext = e;
    props_dirty_ = true;
    if (top_prop_entity_ == e) top_prop_ = it->second;
    if (bottom_prop_entity_ == e) bottom_prop_ = it->second;
  }
  return it->second;
}

namespace {
// What an expression's own kind (its operands aside) is to the engine:
// Plain (classes, owl:Thing, owl:Nothing, intersections, existentials over
// a named property), Own (a nominal, a value or self restriction, a data
// restriction: a concept of its own, read from outside) or outside EL.
enum class ElKind : std::uint8_t { Plain, Own, NotEl };
ElKind el_kind(const ClassExpr& e) {
  switch (e.kind()) {
    case ClassExpr::Kind::Top:
    case ClassExpr::Kind::Bottom:
    case ClassExpr::Kind::Atomic:
    case ClassExpr::Kind::And:
      return ElKind::Plain;
    case ClassExpr::Kind::Some:
      return e.as<ClassExpr::Some>().property.is_atomic() ? ElKind::Plain : ElKind::NotEl;
    case ClassExpr::Kind::HasValue:
      return e.as<ClassExpr::HasValue>().property.is_atomic() ? ElKind::Own : ElKind::NotEl;
    case ClassExpr::Kind::OneOf: {
      // A nominal: one individual (or none, the empty class).
      const auto& ind = e.as<ClassExpr::OneOf>().individuals;
      return std::all_of(ind.begin(), ind.end(), [&](auto x) { return x == ind.front(); }) ? ElKind::Own
                                                                                           : ElKind::NotEl;
    }
    // Data restrictions stand for a class of their own: what follows
    // without reading them inside still follows.
    case ClassExpr::Kind::HasSelf:
    case ClassExpr::Kind::DataSome:
    case ClassExpr::Kind::DataHasValue:
    case ClassExpr::Kind::DataAll:
    case ClassExpr::Kind::DataMinCardinality:
    case ClassExpr::Kind::DataMaxCardinality:
    case ClassExpr::Kind::DataExactCardinality:
      return ElKind::Own;
    default:
      return ElKind::NotEl;
  }
}
// The i-th expression the engine reads inside one (an intersection's
// operands, an existential's filler); false past the last.
bool el_child(const ClassExpr& e, std::size_t i, core::CeId& child) {
  if (const auto* a = e.get_if<ClassExpr::And>()) {
    if (i >= a->operands.size()) return false;
    child = a->operands[i];
    return true;
  }
  if (const auto* s = e.get_if<ClassExpr::Some>()) {
    child = s->filler;
    return i == 0;
  }
  return false;
}
}  // namespace

bool Engine::is_el_expr(const core::DlStore& store, core::CeId root) {
  const std::size_t n = store.expressions.size();
  if (root >= n) return false;
  if (el_expr_state_.size() < n) el_expr_state_.resize(n, 0);
  if (el_expr_state_[root] != 0) return el_expr_state_[root] == 1;
  // Iterative post-order walk; an expression met again while still open is a
  // cycle (only a malformed store has one) and is not EL.
  constexpr std::uint8_t kOpen = 3;
  absl::InlinedVector<std::pair<core::CeId, std::size_t>, 16> stack{{root, 0}};
  el_expr_state_[root] = kOpen;
  auto children = [&](core::CeId id, std::size_t i, core::CeId& child) -> int {
    const ClassExpr& e = store.expressions[id];
    if (el_kind(e) == ElKind::NotEl) return -1;
    return el_child(e, i, child) ? 1 : 0;
  };
  bool ok = true;
  while (!stack.empty()) {
    auto& [id, i] = stack.back();
    core::CeId child = 0;
    int r = ok ? children(id, i, child) : 0;
    if (r < 0) ok = false;
    if (r == 1) {
      ++i;
      if (child >= n) {
        ok = false;
        continue;
      }
      std::uint8_t st = el_expr_state_[child];
      if (st == kOpen || st == 2) ok = false;
      else if (st == 0) {
        el_expr_state_[child] = kOpen;
        stack.push_back({child, 0});
      }
      continue;
    }
    el_expr_state_[id] = ok ? 1 : 2;
    stack.pop_back();
  }
  return el_expr_state_[root] == 1;
}

std::uint32_t Engine::expr_ext(const core::DlStore& store, core::CeId ce) const {
  if (ce < store.expressions.size()) {
    const ClassExpr& e = store.expressions[ce];
    switch (e.kind()) {
      case ClassExpr::Kind::Top: return top_ext_;
      case ClassExpr::Kind::Bottom: return bottom_ext_;
      case ClassExpr::Kind::Atomic: return e.as<ClassExpr::Atomic>().cls;
      default: break;
    }
  }
  return kExprBit | (ce & ~kEngineMadeBits);
}

Cid Engine::cid_of_expr(const core::DlStore& store, core::CeId ce) {
  const ClassExpr& e = store.expressions[ce];
  switch (e.kind()) {
    case ClassExpr::Kind::Top: return top_;
    case ClassExpr::Kind::Bottom: return bottom_;
    case ClassExpr::Kind::Atomic: return cid_of_entity(e.as<ClassExpr::Atomic>().cls);
    case ClassExpr::Kind::OneOf: {
      const auto& ind = e.as<ClassExpr::OneOf>().individuals;
      return ind.empty() ? bottom_ : nominal(ind.front());
    }
    default: break;
  }
  if (expr_cid_.size() <= ce) expr_cid_.resize(std::max<std::size_t>(store.expressions.size(), std::size_t{ce} + 1), kNone);
  if (expr_cid_[ce] != kNone) return expr_cid_[ce];
  Cid c = data_concept(store, ce);
  if (c == kNone) c = new_concept(expr_ext(store, ce), ConceptKind::Expr);
  expr_cid_[ce] = c;
  return c;
}

Cid Engine::data_concept(const core::DlStore& store, core::CeId ce) {
  const ClassExpr& e = store.expressions[ce];
  auto literal_of = [&](core::DeId v) -> const core::DataExpr::Literal* {
    return v < store.data_exprs.size() ? store.data_exprs[v].get_if<core::DataExpr::Literal>() : nullptr;
  };
  if (const auto* s = e.get_if<ClassExpr::DataSome>()) {
    if (s->range >= store.data_exprs.size()) return kNone;
    const core::DataExpr& r = store.data_exprs[s->range];
    core::EntityId dt = kNone;
    if (const auto* d = r.get_if<core::DataExpr::Datatype>()) {
      if (rdfs_literal_ != d->datatype) dt = d->datatype;
    } else if (!r.is<core::DataExpr::Top>()) {
      return kNone;
    }
    return data_concept_of(s->property, false, dt, {}, expr_ext(store, ce));
  }
  if (const auto* h = e.get_if<ClassExpr::DataHasValue>()) {
    const auto* lit = literal_of(h->value);
    if (lit == nullptr) return kNone;
    Cid c = data_concept_of(h->property, true, lit->datatype, literal_key(h->value, *lit), expr_ext(store, ce));
    // A value outside its datatype is no value: nothing has it.
    if (h->value < literal_ill_typed.size() && literal_ill_typed[h->value]) {
      add_told_sup(c, bottom_, SupEdge::Kind::Structural);
    }
    return c;
  }
  return kNone;
}

std::string Engine::literal_key(core::DeId id, const core::DataExpr::Literal& lit) const {
  if (id < literal_keys.size()) return literal_keys[id];
  return fmt::format("{}|{}", lit.datatype, lit.lexical);
}

Cid Engine::data_concept_of(core::EntityId property, bool has_value, core::EntityId datatype,
                            const std::string& lexical, std::uint32_t ext) {
  // A value restriction is keyed by the value alone, whatever its datatype.
  std::string key = has_value ? fmt::format("v|{}|{}", property, lexical)
                              : fmt::format("s|{}|{}", property, datatype);
  auto [it, inserted] = data_key_.try_emplace(std::move(key), kNone);
  if (!inserted) return it->second;
  it->second = new_concept(ext, ConceptKind::Expr);
  data_concepts_.push_back({it->second, property, has_value, datatype, lexical});
  data_dirty_ = true;
  return it->second;
}

// A value is in the restrictions over its own datatype and over any literal;
// a restriction over a data property holds over its super-properties and
// implies the property's domains.
void Engine::link_data_concepts() {
  if (!data_dirty_) return;
  data_dirty_ = false;
  absl::flat_hash_map<core::EntityId, std::vector<std::uint32_t>> by_property;
  for (std::uint32_t i = 0; i < data_concepts_.size(); ++i) by_property[data_concepts_[i].property].push_back(i);
  for (std::uint32_t i = 0; i < data_concepts_.size(); ++i) {
    const DataConcept x = data_concepts_[i];
    std::vector<core::EntityId> ups{x.property};
    absl::flat_hash_set<core::EntityId> seen{x.property};
    for (std::size_t k = 0; k < ups.size(); ++k) {
      auto sit = data_supers_.find(ups[k]);
      if (sit == data_supers_.end()) continue;
      for (core::EntityId q : sit->second)
        if (seen.insert(q).second) ups.push_back(q);
    }
    for (core::EntityId q : ups) {
      if (auto d = data_domains_.find(q); d != data_domains_.end())
        for (Cid dom : d->second) add_told_sup(x.c, dom, SupEdge::Kind::Structural);
      auto bit = by_property.find(q);
      if (bit == by_property.end()) continue;
      for (std::uint32_t j : bit->second) {
        const DataConcept& y = data_concepts_[j];
        if (j == i) continue;
        bool below = y.has_value ? x.has_value && x.lexical == y.lexical
                                 : y.datatype == kNone || y.datatype == x.datatype;
        if (below) add_told_sup(x.c, y.c, SupEdge::Kind::Structural);
      }
    }
  }
}

void Engine::mark_trigger(Cid c) {
  // Loading for a first saturation: every rule runs anyway and no class is
  // read through its superclass yet, nothing to record.
  if (!saturated_once_ && pass_through_.empty()) return;
  if (trigger_set_.insert(c).second) triggers_.push_back(c);
  // A class read through its superclass that gains rules of its own needs
  // its own context from now on.
  if (c < pass_through_.size() && pass_through_[c] != kNone) {
    pass_through_[c] = kNone;
    note_changed(c);
    pending_init_.push_back(c);
  }
}

void Engine::mark_property_changed(Pid p) {
  props_dirty_ = true;
  if (changed_prop_set_.insert(p).second) changed_props_.push_back(p);
}

void Engine::add_told_sup(Cid lhs, Cid rhs, SupEdge::Kind kind) {
  if (lhs == rhs) return;
  if (lhs == top_) top_used_ = true;
  if (info_[rhs].kind == ConceptKind::Individual) nominal_sups_ = true;
  if (told_log_open_) {
    told_log_.push_back({lhs, rhs, kNone, ToldLogged::Sup, kind});
    return;
  }
  for (std::size_t i = 0, n = sup_count(lhs); i < n; ++i)
    if (const SupEdge e = sup_at(lhs, i); e.to == rhs && e.kind == kind) return;
  told_sups_[lhs].push_back({rhs, kind});
  rule_bits_[lhs] |= kHasSups;
  ++told_added_;
  mark_trigger(lhs);
}

void Engine::add_told_exist(Cid lhs, Pid p, Cid filler, SupEdge::Kind kind) {
  if (filler != kNone) {
    needs_context_[filler] = 1;
    if (filler < pass_through_.size() && pass_through_[filler] != kNone) mark_trigger(filler);
  }
  if (lhs == top_) top_used_ = true;
  if (told_log_open_) {
    told_log_.push_back({lhs, p, filler, ToldLogged::Exist, kind});
    return;
  }
  for (std::size_t i = 0, n = exist_count(lhs); i < n; ++i)
    if (const ExistEdge e = exist_at(lhs, i); e.p == p && e.filler == filler && e.kind == kind) return;
  told_exists_[lhs].push_back({p, filler, kind});
  rule_bits_[lhs] |= kHasExists;
  ++told_added_;
  mark_trigger(lhs);
}

void Engine::add_disjoint(std::vector<Cid> members, ElFact origin) {
  if (members.size() < 2) return;
  auto g = static_cast<std::uint32_t>(disj_.size());
  disj_.push_back({members, origin, {}});
  for (Cid m : members) ++disj_.back().count[m];
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  for (Cid m : members) {
    disj_of_[m].push_back(g);
    rule_bits_[m] |= kHasDisj;
    mark_trigger(m);
    if (m == top_) top_used_ = true;
  }
}

// Individuals declared different are disjoint nominals: an element that
// becomes two of them (an individual in the other's nominal, whether told
// the same or derived so) is a clash, found where the disjointness is.
void Engine::add_different(const std::vector<core::EntityId>& individuals, ElFact origin) {
  std::vector<Cid> members;
  members.reserve(individuals.size());
  for (core::EntityId i : individuals) members.push_back(nominal(i));
  add_disjoint(std::move(members), origin);
}

// The operands of an intersection as its concept lists them (sorted, each
// once).
Conj make_conj(Cid c, std::span<const Cid> ops) {
  Conj conj{c, {ops.begin(), ops.end()}};
  std::sort(conj.ops.begin(), conj.ops.end());
  conj.ops.erase(std::unique(conj.ops.begin(), conj.ops.end()), conj.ops.end());
  return conj;
}

// The engine loading on its own: concepts are made as they are met, and
// what an occurrence tells goes straight to the tables (or the told log).
struct Engine::DirectLoad {
  static constexpr bool kAllKinds = true;  // nominals, self and data restrictions too
  Engine& e;
  const core::DlStore& store;

  bool el(core::CeId ce) { return e.is_el_expr(store, ce); }
  Cid cid(core::CeId ce) { return e.cid_of_expr(store, ce); }
  Pid pid(core::EntityId p) { return e.pid_of(p); }
  bool first_pos(core::CeId, Cid c) {
    if (e.info_[c].pos_done) return false;
    e.info_[c].pos_done = true;
    return true;
  }
  bool first_neg(core::CeId, Cid c) {
    if (e.info_[c].neg_done) return false;
    e.info_[c].neg_done = true;
    return true;
  }
  void sup(Cid lhs, Cid rhs, SupEdge::Kind kind) { e.add_told_sup(lhs, rhs, kind); }
  void exist(Cid lhs, Pid p, Cid filler, SupEdge::Kind kind) { e.add_told_exist(lhs, p, filler, kind); }
  void top_used() { e.top_used_ = true; }
  void conj(Cid c, std::span<const Cid> ops) {
    Conj conj = make_conj(c, ops);
    auto id = static_cast<std::uint32_t>(e.conjs_.size());
    for (Cid oc : conj.ops) {
      if (oc == e.top_) e.top_used_ = true;
      if (e.told_log_open_) {
        e.told_log_.push_back({oc, id, kNone, ToldLogged::Conj, SupEdge::Kind::Structural});
        continue;
      }
      e.conj_of_[oc].push_back(id);
      e.rule_bits_[oc] |= kHasConj;
      ++e.told_added_;
      e.mark_trigger(oc);
    }
    e.conjs_.push_back(std::move(conj));
  }
  void neg_some(Cid c, Pid p, Cid fc) {
    e.info_[c].neg_some = true;
    e.rule_bits_[c] |= kNegSome;
    e.info_[c].some_p = p;
    e.info_[c].some_filler = fc;
    e.add_neg_exist(fc, p, c);
    e.needs_context_[fc] = 1;
    e.mark_trigger(fc);
    e.mark_trigger(c);
    if (fc == e.top_) e.top_used_ = true;
  }
  void renamed(core::CeId l, core::CeId r, Cid lc, Cid rc) {
    if (auto f = e.renamed_sub(store, l, r, lc, rc)) e.renamed_told_.push_back(*f);
  }
};

// Positive occurrence: the expression's own structure becomes its told
// knowledge (an intersection is below each operand, an existential has its
// successor).
template <class L>
void Engine::walk_pos(const core::DlStore& store, core::CeId root, L& ld) {
  absl::InlinedVector<core::CeId, 16> stack{root};
  while (!stack.empty()) {
    core::CeId ce = stack.back();
    stack.pop_back();
    const ClassExpr& e = store.expressions[ce];
    if (!e.is<ClassExpr::And>() && !e.is<ClassExpr::Some>() && !e.is<ClassExpr::HasValue>() &&
        !e.is<ClassExpr::HasSelf>())
      continue;
    Cid c = ld.cid(ce);
    if (!ld.first_pos(ce, c)) continue;
    if (const auto* a = e.get_if<ClassExpr::And>()) {
      for (auto op : a->operands) {
        Cid oc = ld.cid(op);
        ld.sup(c, oc, SupEdge::Kind::Structural);
        stack.push_back(op);
      }
    } else if (const auto* s = e.get_if<ClassExpr::Some>()) {
      Cid fc = ld.cid(s->filler);
      ld.exist(c, ld.pid(s->property.id), fc, SupEdge::Kind::Structural);
      stack.push_back(s->filler);
    } else if constexpr (L::kAllKinds) {
      if (const auto* hv = e.get_if<ClassExpr::HasValue>())
        add_told_exist(c, pid_of(hv->property.id), nominal(hv->individual), SupEdge::Kind::Structural);
      else
        add_told_exist(c, pid_of(e.as<ClassExpr::HasSelf>().property), kNone, SupEdge::Kind::Structural);
    }
  }
}

// Negative occurrence: the expression must be recognised wherever its parts
// hold (composition rules).
template <class L>
void Engine::walk_neg(const core::DlStore& store, core::CeId root, L& ld) {
  absl::InlinedVector<core::CeId, 16> stack{root};
  absl::InlinedVector<Cid, 8> ops;
  while (!stack.empty()) {
    core::CeId ce = stack.back();
    stack.pop_back();
    const ClassExpr& e = store.expressions[ce];
    if (e.is<ClassExpr::Top>()) {
      ld.top_used();
      continue;
    }
    if (!e.is<ClassExpr::And>() && !e.is<ClassExpr::Some>() && !e.is<ClassExpr::HasValue>() &&
        !e.is<ClassExpr::HasSelf>())
      continue;
    Cid c = ld.cid(ce);
    if (!ld.first_neg(ce, c)) continue;
    if (const auto* a = e.get_if<ClassExpr::And>()) {
      ops.clear();
      for (auto op : a->operands) {
        ops.push_back(ld.cid(op));
        stack.push_back(op);
      }
      ld.conj(c, ops);
    } else if (const auto* s = e.get_if<ClassExpr::Some>()) {
      Cid fc = ld.cid(s->filler);
      ld.neg_some(c, ld.pid(s->property.id), fc);
      stack.push_back(s->filler);
    } else if constexpr (L::kAllKinds) {
      if (const auto* hv = e.get_if<ClassExpr::HasValue>()) {
        Cid fc = nominal(hv->individual);
        ld.neg_some(c, pid_of(hv->property.id), fc);
        continue;
      }
      neg_self_.push_back({pid_of(e.as<ClassExpr::HasSelf>().property), c});
      // Transitivity below the property now has to be spelled out as links.
      props_dirty_ = true;
      mark_trigger(c);
      // Existing self-edges are met again: refire_changes re-runs them.
      if (saturated_once_) self_rules_added_ = true;
    }
  }
}

void Engine::ensure_pos(const core::DlStore& store, core::CeId root) {
  DirectLoad ld{*this, store};
  walk_pos(store, root, ld);
}

void Engine::ensure_neg(const core::DlStore& store, core::CeId root) {
  DirectLoad ld{*this, store};
  walk_neg(store, root, ld);
}

std::optional<std::pair<ElFact, ElFact>> Engine::renamed_sub(const core::DlStore& store, core::CeId l, core::CeId r,
                                                             Cid lc, Cid rc) const {
  const std::uint32_t le = expr_ext(store, l), re = expr_ext(store, r);
  if (lc != rc && (info_[lc].ext != le || info_[rc].ext != re) && le != re)
    return std::pair{ElFact::subsumption(le, re), sub_fact(lc, rc)};
  return std::nullopt;
}

template <class L>
void Engine::load_sub(const core::DlStore& store, core::CeId l, core::CeId r, L& ld) {
  if (!ld.el(l) || !ld.el(r)) return;
  walk_neg(store, l, ld);
  walk_pos(store, r, ld);
  const Cid lc = ld.cid(l), rc = ld.cid(r);
  ld.sup(lc, rc, SupEdge::Kind::Told);
  // A nominal (or a data restriction met before) has a concept named
  // apart from the expression the axiom names: the told fact as written
  // gives the one the rules use.
  ld.renamed(l, r, lc, rc);
}

// False for an axiom other than a class inclusion or equivalence.
template <class L>
bool Engine::load_class_axiom(const core::DlStore& store, const DlAxiom& ax, L& ld) {
  if (const auto* a = ax.get_if<DlAxiom::SubClassOf>()) {
    load_sub(store, a->sub, a->sup, ld);
    return true;
  }
  const auto* eq = ax.get_if<DlAxiom::EquivalentClasses>();
  if (eq == nullptr) return false;
  const auto& m = eq->members;
  const bool all_pairs = m.size() <= kAllPairsEquivalence;
  for (std::size_t i = 0; i < (all_pairs ? m.size() : 1); ++i)
    for (std::size_t j = i + 1; j < m.size(); ++j) {
      if (m[i] == m[j]) continue;
      load_sub(store, m[i], m[j], ld);
      load_sub(store, m[j], m[i], ld);
    }
  return true;
}

void Engine::load_told_axiom(const CoreAxiom& axiom, core::AxiomId id) {
  using K = CoreAxiom::Kind;
  switch (axiom.kind()) {
    case K::SubClassOf: {
      const auto& a = axiom.as<CoreAxiom::SubClassOf>();
      if (a.subclass == a.superclass) break;
      add_told_sup(cid_of_entity(a.subclass), cid_of_entity(a.superclass), SupEdge::Kind::Told);
      break;
    }
    case K::EquivalentClasses: {
      // Small groups: every pair (each is told); large ones: each member
      // both ways with the first, linear in the members with the same
      // closure.
      const auto& m = axiom.as<CoreAxiom::EquivalentClasses>().members;
      const bool all_pairs = m.size() <= kAllPairsEquivalence;
      for (std::size_t i = 0; i < (all_pairs ? m.size() : 1); ++i)
        for (std::size_t j = i + 1; j < m.size(); ++j) {
          if (m[i] == m[j]) continue;
          Cid a = cid_of_entity(m[i]);
          Cid b = cid_of_entity(m[j]);
          add_told_sup(a, b, SupEdge::Kind::Told);
          add_told_sup(b, a, SupEdge::Kind::Told);
        }
      break;
    }
    case K::DisjointClasses: {
      std::vector<Cid> members;
      for (auto m : axiom.as<CoreAxiom::DisjointClasses>().members) members.push_back(cid_of_entity(m));
      add_disjoint(std::move(members), ElFact::axiom(id));
      break;
    }
    case K::ObjectPropertyDomain: {
      const auto& a = axiom.as<CoreAxiom::ObjectPropertyDomain>();
      Pid p = pid_of(a.property);
      props_[p].domains.push_back({cid_of_entity(a.domain), ElFact::axiom(id)});
      mark_property_changed(p);
      break;
    }
    case K::ObjectPropertyRange: {
      const auto& a = axiom.as<CoreAxiom::ObjectPropertyRange>();
      Pid p = pid_of(a.property);
      props_[p].ranges.push_back({cid_of_entity(a.range), ElFact::axiom(id)});
      mark_property_changed(p);
      break;
    }
    case K::SubObjectPropertyOf: {
      const auto& a = axiom.as<CoreAxiom::SubObjectPropertyOf>();
      if (a.sub_property == a.super_property) break;
      Pid p = pid_of(a.sub_property);
      Pid q = pid_of(a.super_property);
      props_[p].told_supers.push_back({q, ElFact::sub_property(a.sub_property, a.super_property)});
      mark_property_changed(p);
      break;
    }
    case K::EquivalentObjectProperties: {
      const auto& m = axiom.as<CoreAxiom::EquivalentObjectProperties>().members;
      for (std::size_t i = 0; i < m.size(); ++i)
        for (std::size_t j = i + 1; j < m.size(); ++j) {
          if (m[i] == m[j]) continue;
          Pid a = pid_of(m[i]);
          Pid b = pid_of(m[j]);
          props_[a].told_supers.push_back({b, ElFact::sub_property(m[i], m[j])});
          props_[b].told_supers.push_back({a, ElFact::sub_property(m[j], m[i])});
          mark_property_changed(a);
          mark_property_changed(b);
        }
      break;
    }
    case K::TransitiveObjectProperty: {
      Pid p = pid_of(axiom.as<CoreAxiom::TransitiveObjectProperty>().property);
      if (!props_[p].transitive) props_[p].trans_origin = ElFact::axiom(id);
      props_[p].transitive = true;
      mark_property_changed(p);
      break;
    }
    case K::ReflexiveObjectProperty: {
      Pid p = pid_of(axiom.as<CoreAxiom::ReflexiveObjectProperty>().property);
      if (!props_[p].reflexive) props_[p].reflexive_origin = ElFact::axiom(id);
      props_[p].reflexive = true;
      top_used_ = true;
      mark_property_changed(p);
      break;
    }
    case K::SubClassOfExistential: {
      const auto& a = axiom.as<CoreAxiom::SubClassOfExistential>();
      add_told_exist(cid_of_entity(a.subclass), pid_of(a.property), cid_of_entity(a.filler),
                     SupEdge::Kind::Told);
      break;
    }
    case K::ClassAssertion: {
      const auto& a = axiom.as<CoreAxiom::ClassAssertion>();
      add_told_sup(nominal(a.individual), cid_of_entity(a.cls), SupEdge::Kind::Assertion);
      break;
    }
    case K::ObjectPropertyAssertion: {
      const auto& a = axiom.as<CoreAxiom::ObjectPropertyAssertion>();
      add_told_exist(nominal(a.subject), pid_of(a.property), nominal(a.object), SupEdge::Kind::Assertion);
      break;
    }
    case K::DifferentIndividuals:
      add_different(axiom.as<CoreAxiom::DifferentIndividuals>().members, ElFact::axiom(id));
      break;
    default:
      // Not EL (inverses, functionality, symmetry, ...): ignoring them loses
      // conclusions but never adds a wrong one.
      break;
  }
}

void Engine::load_dl_axiom(const core::DlStore& store, std::uint32_t index) {
  const DlAxiom& ax = store.axioms[index];
  DirectLoad direct{*this, store};
  if (load_class_axiom(store, ax, direct)) return;
  using K = DlAxiom::Kind;
  switch (ax.kind()) {
    case K::DisjointClasses: {
      std::vector<Cid> members;
      for (auto m : ax.as<DlAxiom::DisjointClasses>().members) {
        if (!is_el_expr(store, m)) continue;
        ensure_neg(store, m);
        members.push_back(cid_of_expr(store, m));
      }
      add_disjoint(std::move(members), ElFact::dl_axiom(index));
      break;
    }
    case K::ObjectPropertyDomain: {
      const auto& a = ax.as<DlAxiom::ObjectPropertyDomain>();
      if (!is_el_expr(store, a.domain)) break;
      ensure_pos(store, a.domain);
      Pid p = pid_of(a.property);
      const Cid domain = cid_of_expr(store, a.domain);
      // A domain or range {a} puts classes below a, as a told edge to it does.
      if (info_[domain].kind == ConceptKind::Individual) nominal_sups_ = true;
      props_[p].domains.push_back({domain, ElFact::dl_axiom(index)});
      mark_property_changed(p);
      break;
    }
    case K::ObjectPropertyRange: {
      const auto& a = ax.as<DlAxiom::ObjectPropertyRange>();
      if (!is_el_expr(store, a.range)) break;
      ensure_pos(store, a.range);
      Pid p = pid_of(a.property);
      const Cid range = cid_of_expr(store, a.range);
      if (info_[range].kind == ConceptKind::Individual) nominal_sups_ = true;
      props_[p].ranges.push_back({range, ElFact::dl_axiom(index)});
      mark_property_changed(p);
      break;
    }
    case K::SubObjectPropertyOf: {
      const auto& a = ax.as<DlAxiom::SubObjectPropertyOf>();
      if (!a.sub.is_atomic() || !a.sup.is_atomic() || a.sub.id == a.sup.id) break;
      Pid p = pid_of(a.sub.id);
      props_[p].told_supers.push_back({pid_of(a.sup.id), ElFact::sub_property(a.sub.id, a.sup.id)});
      mark_property_changed(p);
      break;
    }
    case K::SubObjectPropertyChain: {
      const auto& a = ax.as<DlAxiom::SubObjectPropertyChain>();
      if (!a.super_property.is_atomic() || a.chain.empty()) break;
      for (const auto& r : a.chain)
        if (!r.is_atomic()) return;
      const Pid sup = pid_of(a.super_property.id);
      if (a.chain.size() == 1) {
        Pid p = pid_of(a.chain[0].id);
        if (p == sup) break;
        props_[p].told_supers.push_back({sup, ElFact::sub_property(a.chain[0].id, a.super_property.id)});
        mark_property_changed(p);
        break;
      }
      // r1 o .. o rn below s as r1 o r2 below u1, u1 o r3 below u2, ..,
      // u(n-2) o rn below s, each u a fresh property.
      Pid left = pid_of(a.chain[0].id);
      mark_property_changed(left);
      for (std::size_t i = 1; i < a.chain.size(); ++i) {
        Pid right = pid_of(a.chain[i].id);
        Pid out = sup;
        if (i + 1 < a.chain.size()) {
          out = static_cast<Pid>(props_.size());
          props_.emplace_back();
          props_.back().ext = kEngineMadeBits | (made_count_++ & ~kEngineMadeBits);
        }
        chains_.push_back({left, right, out});
        chain_origins_.push_back(ElFact::dl_axiom(index));
        mark_property_changed(right);
        mark_property_changed(out);
        left = out;
      }
      break;
    }
    case K::SubDataPropertyOf: {
      const auto& a = ax.as<DlAxiom::SubDataPropertyOf>();
      data_supers_[a.sub].push_back(a.sup);
      data_dirty_ = true;
      break;
    }
    case K::EquivalentDataProperties: {
      const auto& m = ax.as<DlAxiom::EquivalentDataProperties>().members;
      for (std::size_t j = 1; j < m.size(); ++j) {
        data_supers_[m[0]].push_back(m[j]);
        data_supers_[m[j]].push_back(m[0]);
      }
      data_dirty_ = true;
      break;
    }
    case K::DataPropertyDomain: {
      const auto& a = ax.as<DlAxiom::DataPropertyDomain>();
      if (!is_el_expr(store, a.domain)) break;
      ensure_pos(store, a.domain);
      data_domains_[a.property].push_back(cid_of_expr(store, a.domain));
      data_dirty_ = true;
      break;
    }
    case K::DataPropertyAssertion: {
      const auto& a = ax.as<DlAxiom::DataPropertyAssertion>();
      if (a.value >= store.data_exprs.size()) break;
      const auto* lit = store.data_exprs[a.value].get_if<core::DataExpr::Literal>();
      if (lit == nullptr) break;
      Cid v = data_concept_of(a.property, true, lit->datatype, literal_key(a.value, *lit),
                              kEngineMadeBits | (made_count_++ & ~kEngineMadeBits));
      const Cid x = nominal(a.subject);
      add_told_sup(x, v, SupEdge::Kind::Assertion);
      // The value's concept is the engine's own: its fact stands on the axiom.
      if (record_traces) told_as_written(ElFact::dl_axiom(index), sub_fact(x, v));
      if (a.value < literal_ill_typed.size() && literal_ill_typed[a.value]) {
        add_told_sup(x, bottom_, SupEdge::Kind::Assertion);
        if (record_traces) told_as_written(ElFact::dl_axiom(index), sub_fact(x, bottom_));
      }
      break;
    }
    case K::ClassAssertion: {
      const auto& a = ax.as<DlAxiom::ClassAssertion>();
      if (!is_el_expr(store, a.cls)) break;
      ensure_pos(store, a.cls);
      const Cid x = nominal(a.individual), c = cid_of_expr(store, a.cls);
      add_told_sup(x, c, SupEdge::Kind::Assertion);
      told_as_written(ElFact::subsumption(info_[x].ext, expr_ext(store, a.cls)), sub_fact(x, c));
      break;
    }
    case K::DifferentIndividuals:
      add_different(ax.as<DlAxiom::DifferentIndividuals>().members, ElFact::dl_axiom(index));
      break;
    case K::ObjectPropertyAssertion: {
      const auto& a = ax.as<DlAxiom::ObjectPropertyAssertion>();
      if (!a.property.is_atomic()) break;
      add_told_exist(nominal(a.subject), pid_of(a.property.id), nominal(a.object), SupEdge::Kind::Assertion);
      break;
    }
    case K::TransitiveObjectProperty: {
      const auto& a = ax.as<DlAxiom::TransitiveObjectProperty>();
      if (!a.property.is_atomic()) break;
      Pid p = pid_of(a.property.id);
      if (!props_[p].transitive) props_[p].trans_origin = ElFact::dl_axiom(index);
      props_[p].transitive = true;
      mark_property_changed(p);
      break;
    }
    default:
      break;
  }
}

namespace {
// Runs of plain told axioms this long are read side by side, in blocks of
// kToldGrain axioms.
constexpr std::size_t kParallelToldMin = 8192;
constexpr std::size_t kToldGrain = 2048;

// A told axiom whose loading only logs edges between concepts already made
// (and may meet a property): a subclass or existential axiom between named
// classes.
// Axioms [from, end) in order: runs of at least `min` marked in `plain`
// (from `from` on) go to run(lo, hi), the rest to one_by_one(lo, hi).
template <class OneByOne, class Run>
void by_runs(std::size_t from, std::size_t end, const std::vector<std::uint8_t>& plain, std::size_t min,
             OneByOne&& one_by_one, Run&& run) {
  for (std::size_t k = from; k < end;) {
    std::size_t stop = k;
    while (stop < end && plain[stop - from]) ++stop;
    if (stop - k >= min) run(k, stop);
    else one_by_one(k, stop);
    // The axiom ending the run, and what follows up to the next run.
    std::size_t next = stop;
    while (next < end && !plain[next - from]) ++next;
    one_by_one(stop, next);
    k = next;
  }
}

bool plain_told(const CoreAxiom& ax, const std::vector<Cid>& entity_cid) {
  auto made = [&](core::EntityId e) { return e < entity_cid.size() && entity_cid[e] != kNone; };
  if (const auto* a = ax.get_if<CoreAxiom::SubClassOf>()) return made(a->subclass) && made(a->superclass);
  if (const auto* a = ax.get_if<CoreAxiom::SubClassOfExistential>()) return made(a->subclass) && made(a->filler);
  return false;
}
}  // namespace

void Engine::load_told_axioms(const core::AxiomStore& store, core::AxiomId from, BlockTeam* team) {
  loaded_told_parallel_ = false;
  const auto& axioms = store.axioms();
  const std::size_t end = axioms.size();
  auto one_by_one = [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k)
      if (store.is_told_live(static_cast<core::AxiomId>(k))) load_told_axiom(axioms[k], static_cast<core::AxiomId>(k));
  };
  // As for the DL store's axioms: side by side only in a first load, where
  // the edges go to the log.
  const bool first_load = told_log_open_ && !saturated_once_ && pass_through_.empty() && scc_rep_.empty();
  if (!first_load || team == nullptr || team->size() < 2 || end - std::min<std::size_t>(end, from) < kParallelToldMin)
    return one_by_one(from, end);
  // Which axioms may join a run (the dead ones too: they load nothing).
  std::vector<std::uint8_t> plain(end - from, 0);
  team->for_blocks(end - from, kToldGrain, [&](std::size_t lo, std::size_t hi, std::size_t, unsigned) {
    for (std::size_t k = lo; k < hi; ++k) {
      const auto id = static_cast<core::AxiomId>(from + k);
      plain[k] = !store.is_told_live(id) || plain_told(axioms[id], entity_cid_);
    }
  });
  by_runs(from, end, plain, kParallelToldMin, one_by_one, [&](std::size_t lo, std::size_t hi) {
    load_told_run(store, lo, hi, *team);
    loaded_told_parallel_ = true;
  });
}

void Engine::load_told_run(const core::AxiomStore& store, std::size_t begin, std::size_t end, BlockTeam& team) {
  const auto& axioms = store.axioms();
  const std::size_t n = end - begin;
  struct Block {
    std::vector<core::EntityId> props;  // properties without an id yet, first met here
    std::vector<ToldLogged> told;
    bool top_used = false;
    bool nominal_sups = false;
  };
  std::vector<Block> blocks(block_count(n, kToldGrain));
  auto each = [&](std::size_t lo, std::size_t hi, auto&& sub, auto&& exist) {
    for (std::size_t k = begin + lo; k < begin + hi; ++k) {
      const auto id = static_cast<core::AxiomId>(k);
      if (!store.is_told_live(id)) continue;
      if (const auto* a = axioms[id].get_if<CoreAxiom::SubClassOf>()) {
        if (a->subclass != a->superclass) sub(*a);
      } else {
        exist(axioms[id].as<CoreAxiom::SubClassOfExistential>());
      }
    }
  };
  // Properties in the order one by one meets them.
  team.for_blocks(n, kToldGrain, [&](std::size_t lo, std::size_t hi, std::size_t b, unsigned) {
    absl::flat_hash_set<core::EntityId> seen;
    each(lo, hi, [](const CoreAxiom::SubClassOf&) {}, [&](const CoreAxiom::SubClassOfExistential& a) {
      if (!pid_.contains(a.property) && seen.insert(a.property).second) blocks[b].props.push_back(a.property);
    });
  });
  for (Block& blk : blocks) {
    for (core::EntityId p : blk.props) pid_of(p);
    blk.props = {};
  }
  // The edges each block logs, as add_told_sup and add_told_exist log them.
  team.for_blocks(n, kToldGrain, [&](std::size_t lo, std::size_t hi, std::size_t b, unsigned) {
    Block& blk = blocks[b];
    blk.told.reserve(hi - lo);
    auto cid = [&](core::EntityId e) { return scc_rep(entity_cid_[e]); };
    each(
        lo, hi,
        [&](const CoreAxiom::SubClassOf& a) {
          const Cid lhs = cid(a.subclass), rhs = cid(a.superclass);
          if (lhs == rhs) return;
          blk.top_used |= lhs == top_;
          blk.nominal_sups |= info_[rhs].kind == ConceptKind::Individual;
          blk.told.push_back({lhs, rhs, kNone, ToldLogged::Sup, SupEdge::Kind::Told});
        },
        [&](const CoreAxiom::SubClassOfExistential& a) {
          const Cid lhs = cid(a.subclass), filler = cid(a.filler);
          std::atomic_ref<std::uint8_t>(needs_context_[filler]).store(1, std::memory_order_relaxed);
          blk.top_used |= lhs == top_;
          blk.told.push_back({lhs, pid_.find(a.property)->second, filler, ToldLogged::Exist, SupEdge::Kind::Told});
        });
  });
  // The blocks' logs joined in their order, side by side.
  std::vector<std::size_t> at(blocks.size() + 1, told_log_.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    at[b + 1] = at[b] + blocks[b].told.size();
    top_used_ = top_used_ || blocks[b].top_used;
    nominal_sups_ = nominal_sups_ || blocks[b].nominal_sups;
  }
  told_log_.resize(at.back());
  team.for_blocks(blocks.size(), 1, [&](std::size_t b, std::size_t, std::size_t, unsigned) {
    std::copy(blocks[b].told.begin(), blocks[b].told.end(), told_log_.begin() + static_cast<std::ptrdiff_t>(at[b]));
    blocks[b].told = {};
  });
}

// Which expressions a parallel load reads: kPlain, in EL and made of
// classes, owl:Thing, owl:Nothing, intersections and existentials over
// named properties (each class a concept already); kNotEl, outside EL
// (skipped, as one by one); kOther, the rest (nominals, self and data
// restrictions, a class without a concept, a cycle or a walk too deep):
// their axioms load one by one. Filled side by side: only final states
// are shared, each walk keeps its path to itself.
class Engine::PlainExprs {
 public:
  static constexpr std::uint8_t kPlain = 1, kNotEl = 2, kOther = 3;
  PlainExprs(const Engine& e, const core::DlStore& store) : e_(e), store_(store), state_(store.expressions.size(), 0) {}

  std::uint8_t of(core::CeId root) const {
    if (root >= state_.size()) return kNotEl;
    if (const std::uint8_t s = load(root)) return s;
    constexpr std::size_t kMaxDepth = 256;
    // (expression, next child, worst state so far)
    absl::InlinedVector<std::tuple<core::CeId, std::size_t, std::uint8_t>, 16> stack{{root, 0, own(root)}};
    std::uint8_t last = 0;
    while (!stack.empty()) {
      auto& [id, i, worst] = stack.back();
      if (last != 0) {
        worst = combine(worst, last);
        last = 0;
      }
      core::CeId child = 0;
      if (worst != kNotEl && el_child(store_.expressions[id], i++, child)) {
        if (child >= state_.size()) {
          worst = kNotEl;
        } else if (const std::uint8_t s = load(child)) {
          worst = combine(worst, s);
        } else if (stack.size() >= kMaxDepth ||
                   std::any_of(stack.begin(), stack.end(), [&](const auto& f) { return std::get<0>(f) == child; })) {
          worst = combine(worst, kOther);
        } else {
          stack.push_back({child, 0, own(child)});
        }
        continue;
      }
      last = worst;
      std::atomic_ref<std::uint8_t>(state_[id]).store(worst, std::memory_order_relaxed);
      stack.pop_back();
    }
    return last;
  }
  bool el(core::CeId ce) const { return of(ce) == kPlain; }

 private:
  std::uint8_t load(core::CeId ce) const {
    return std::atomic_ref<std::uint8_t>(state_[ce]).load(std::memory_order_relaxed);
  }
  // Outside EL wins over the rest, the rest over plain.
  static std::uint8_t combine(std::uint8_t a, std::uint8_t b) {
    if (a == kNotEl || b == kNotEl) return kNotEl;
    return std::max(a, b);
  }
  std::uint8_t own(core::CeId ce) const {
    const ClassExpr& x = store_.expressions[ce];
    switch (el_kind(x)) {
      case ElKind::NotEl: return kNotEl;
      case ElKind::Own: return kOther;
      default: break;
    }
    const auto* a = x.get_if<ClassExpr::Atomic>();
    return a == nullptr || (a->cls < e_.entity_cid_.size() && e_.entity_cid_[a->cls] != kNone) ? kPlain : kOther;
  }
  const Engine& e_;
  const core::DlStore& store_;
  mutable std::vector<std::uint8_t> state_;
};

// What one block of a parallel load meets first (its first pass) and what it
// tells (its second), in the order one by one would.
struct Engine::DlBlock {
  std::vector<core::CeId> exprs;      // expressions without a concept, first met here
  std::vector<core::EntityId> props;  // properties without an id yet
  std::vector<core::CeId> pos, neg;   // occurrences claimed
  std::vector<ToldLogged> told;       // intersections by their number in the block
  std::vector<NegLogged> neg_log;
  std::vector<Conj> conjs;
  std::vector<std::pair<ElFact, ElFact>> renamed;
  bool top_used = false;
  bool nominal_sups = false;
};

// Per expression, the lowest block of a run that met it first or walked an
// occurrence of it (kNone: none); the walking block marks its walks with
// kWalked.
struct Engine::DlOwners {
  static constexpr std::uint32_t kWalked = 0x80000000u;
  UnsetVector<std::uint32_t> met, pos, neg;
  // Cleared on the team.
  DlOwners(std::size_t n, BlockTeam& team) {
    met.resize(n);
    pos.resize(n);
    neg.resize(n);
    team.for_blocks(n, kFillGrain, [&](std::size_t lo, std::size_t hi, std::size_t, unsigned) {
      for (auto* v : {&met, &pos, &neg}) std::fill(v->data() + lo, v->data() + hi, kNone);
    });
  }
  static constexpr std::size_t kFillGrain = std::size_t{1} << 14;
};

namespace {
// Claims an expression for a block: true when the block is now the lowest
// to claim it and was not before. A block finding a lower one leaves the
// expression to it: that block meets or walks the same before.
bool claim(std::uint32_t& owner, std::uint32_t block) {
  std::atomic_ref<std::uint32_t> o(owner);
  std::uint32_t cur = o.load(std::memory_order_relaxed);
  while (block < cur)
    if (o.compare_exchange_weak(cur, block, std::memory_order_relaxed)) return true;
  return false;
}
}  // namespace

Cid Engine::known_cid(const core::DlStore& store, core::CeId ce) const {
  const ClassExpr& e = store.expressions[ce];
  switch (e.kind()) {
    case ClassExpr::Kind::Top: return top_;
    case ClassExpr::Kind::Bottom: return bottom_;
    case ClassExpr::Kind::Atomic: return scc_rep(entity_cid_[e.as<ClassExpr::Atomic>().cls]);
    default: return ce < expr_cid_.size() ? expr_cid_[ce] : kNone;
  }
}

// First pass of a parallel load: the expressions and properties a block
// meets before any concept or id is given, and the occurrences it walks.
// It walks what an earlier block walked one by one too (unless it finds
// that block's claim), but what it meets there was met before: the first
// meetings keep their order, and the lowest claim of an occurrence is the
// block that walks it one by one.
struct Engine::CollectLoad {
  static constexpr bool kAllKinds = false;
  const Engine& e;
  const core::DlStore& store;
  const PlainExprs& plain;
  DlBlock& out;
  std::uint32_t block;
  DlOwners& owners;
  absl::flat_hash_set<core::EntityId> props{};

  bool el(core::CeId ce) const { return plain.el(ce); }
  Cid cid(core::CeId ce) {
    const Cid c = e.known_cid(store, ce);
    if (c == kNone && claim(owners.met[ce], block)) out.exprs.push_back(ce);
    return c;
  }
  Pid pid(core::EntityId p) {
    if (auto it = e.pid_.find(p); it != e.pid_.end()) return it->second;
    if (props.insert(p).second) out.props.push_back(p);
    return kNone;
  }
  bool first_pos(core::CeId ce, Cid c) {
    if (c != kNone && e.info_[c].pos_done) return false;
    if (!claim(owners.pos[ce], block)) return false;
    out.pos.push_back(ce);
    return true;
  }
  bool first_neg(core::CeId ce, Cid c) {
    if (c != kNone && e.info_[c].neg_done) return false;
    if (!claim(owners.neg[ce], block)) return false;
    out.neg.push_back(ce);
    return true;
  }
  void sup(Cid, Cid, SupEdge::Kind) {}
  void exist(Cid, Pid, Cid, SupEdge::Kind) {}
  void top_used() {}
  void conj(Cid, std::span<const Cid>) {}
  void neg_some(Cid, Pid, Cid) {}
  void renamed(core::CeId, core::CeId, Cid, Cid) {}
};

// Second pass: every concept and id given, a block tells what it tells one
// by one, to its own logs; the bytes of concepts that several blocks may
// touch are set atomically.
struct Engine::FillLoad {
  static constexpr bool kAllKinds = false;
  Engine& e;
  const core::DlStore& store;
  const PlainExprs& plain;
  DlBlock& out;
  std::uint32_t block;
  DlOwners& owners;

  static void set_bits(std::uint8_t& b, std::uint8_t bits) {
    std::atomic_ref<std::uint8_t>(b).fetch_or(bits, std::memory_order_relaxed);
  }
  // Whether this block walks the occurrence (once).
  bool walks(std::uint32_t& owner) const {
    std::atomic_ref<std::uint32_t> o(owner);
    if (o.load(std::memory_order_relaxed) != block) return false;
    o.store(block | DlOwners::kWalked, std::memory_order_relaxed);
    return true;
  }
  bool el(core::CeId ce) const { return plain.el(ce); }
  Cid cid(core::CeId ce) const { return e.known_cid(store, ce); }
  Pid pid(core::EntityId p) const { return e.pid_.find(p)->second; }
  bool first_pos(core::CeId ce, Cid c) { return !e.info_[c].pos_done && walks(owners.pos[ce]); }
  bool first_neg(core::CeId ce, Cid c) { return !e.info_[c].neg_done && walks(owners.neg[ce]); }
  void sup(Cid lhs, Cid rhs, SupEdge::Kind kind) {
    if (lhs == rhs) return;
    out.top_used |= lhs == e.top_;
    out.nominal_sups |= e.info_[rhs].kind == ConceptKind::Individual;
    out.told.push_back({lhs, rhs, kNone, ToldLogged::Sup, kind});
  }
  void exist(Cid lhs, Pid p, Cid filler, SupEdge::Kind kind) {
    if (filler != kNone) set_bits(e.needs_context_[filler], 1);
    out.top_used |= lhs == e.top_;
    out.told.push_back({lhs, p, filler, ToldLogged::Exist, kind});
  }
  void top_used() { out.top_used = true; }
  void conj(Cid c, std::span<const Cid> ops) {
    Conj conj = make_conj(c, ops);
    const auto id = static_cast<std::uint32_t>(out.conjs.size());
    for (Cid oc : conj.ops) {
      out.top_used |= oc == e.top_;
      out.told.push_back({oc, id, kNone, ToldLogged::Conj, SupEdge::Kind::Structural});
    }
    out.conjs.push_back(std::move(conj));
  }
  void neg_some(Cid c, Pid p, Cid fc) {
    // c's own fields: only the block walking its occurrence writes them.
    e.info_[c].neg_some = true;
    e.info_[c].some_p = p;
    e.info_[c].some_filler = fc;
    set_bits(e.rule_bits_[c], kNegSome);
    out.neg_log.push_back({fc, {p, c}});
    set_bits(e.rule_bits_[fc], kNegFiller);
    set_bits(e.needs_context_[fc], 1);
    out.top_used |= fc == e.top_;
  }
  void renamed(core::CeId l, core::CeId r, Cid lc, Cid rc) {
    if (auto f = e.renamed_sub(store, l, r, lc, rc)) out.renamed.push_back(*f);
  }
};

namespace {
// Runs of plain class axioms this long are read side by side, in blocks of
// kDlGrain axioms (shorter runs take a few milliseconds one by one).
constexpr std::size_t kParallelDlMin = 4096;
constexpr std::size_t kDlGrain = 1024;
}  // namespace

void Engine::load_dl_axioms(const core::DlStore& store, std::size_t from, unsigned threads, BlockTeam* given) {
  loaded_dl_parallel_ = false;
  const std::size_t end = store.axioms.size();
  auto one_by_one = [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) load_dl_axiom(store, static_cast<std::uint32_t>(k));
  };
  // Side by side only in a first load, where nothing is recorded for an
  // incremental run (see mark_trigger) and the told edges go to the log.
  const bool first_load = told_log_open_ && !saturated_once_ && pass_through_.empty() && scc_rep_.empty();
  const unsigned workers =
      given != nullptr ? given->size() : block_workers(threads, end - std::min(end, from), kDlGrain);
  if (!first_load || workers < 2 || end - from < kParallelDlMin) return one_by_one(from, end);
  std::optional<BlockTeam> own;
  BlockTeam& team = given != nullptr ? *given : own.emplace(workers);
  const PlainExprs plain(*this, store);
  // Which axioms are plain class axioms (their expressions classified side
  // by side).
  std::vector<std::uint8_t> plain_axiom(end - from, 0);
  team.for_blocks(end - from, kDlGrain, [&](std::size_t lo, std::size_t hi, std::size_t, unsigned) {
    for (std::size_t k = lo; k < hi; ++k) {
      const DlAxiom& ax = store.axioms[from + k];
      auto ok = [&](core::CeId ce) { return plain.of(ce) != PlainExprs::kOther; };
      if (const auto* a = ax.get_if<DlAxiom::SubClassOf>()) plain_axiom[k] = ok(a->sub) && ok(a->sup);
      else if (const auto* a = ax.get_if<DlAxiom::EquivalentClasses>())
        plain_axiom[k] = std::all_of(a->members.begin(), a->members.end(), ok);
    }
  });
  if (expr_cid_.size() < store.expressions.size()) expr_cid_.resize(store.expressions.size(), kNone);
  DlOwners owners(store.expressions.size(), team);
  by_runs(from, end, plain_axiom, kParallelDlMin, one_by_one, [&](std::size_t lo, std::size_t hi) {
    load_dl_run(store, lo, hi, team, plain, owners);
    loaded_dl_parallel_ = true;
  });
}

void Engine::load_dl_run(const core::DlStore& store, std::size_t begin, std::size_t end, BlockTeam& team,
                         const PlainExprs& plain, DlOwners& owners) {
  const std::size_t n = end - begin;
  std::vector<DlBlock> blocks(block_count(n, kDlGrain));
  team.for_blocks(n, kDlGrain, [&](std::size_t lo, std::size_t hi, std::size_t b, unsigned) {
    CollectLoad ld{*this, store, plain, blocks[b], static_cast<std::uint32_t>(b), owners};
    for (std::size_t k = lo; k < hi; ++k) load_class_axiom(store, store.axioms[begin + k], ld);
  });
  // Ids in the order one by one meets them.
  for (const DlBlock& blk : blocks)
    for (core::EntityId p : blk.props) pid_of(p);
  // An expression is met first in the lowest block that met it (its claim
  // stands): each block keeps those it claims, in its order, side by side,
  // and numbers them from where the blocks before it end. Then the claims go.
  std::vector<std::size_t> first_id(blocks.size() + 1, 0);
  team.for_blocks(blocks.size(), 1, [&](std::size_t b, std::size_t, std::size_t, unsigned) {
    std::vector<core::CeId>& exprs = blocks[b].exprs;
    std::erase_if(exprs, [&](core::CeId ce) { return owners.met[ce] != b; });
    first_id[b + 1] = exprs.size();
  });
  first_id[0] = info_.size();
  for (std::size_t b = 0; b < blocks.size(); ++b) first_id[b + 1] += first_id[b];
  std::vector<core::CeId> made(first_id.back() - info_.size());
  team.for_blocks(blocks.size(), 1, [&](std::size_t b, std::size_t, std::size_t, unsigned) {
    auto next = static_cast<Cid>(first_id[b]);
    for (const core::CeId ce : blocks[b].exprs) {
      owners.met[ce] = kNone;
      made[next - info_.size()] = ce;
      expr_cid_[ce] = next++;
    }
    blocks[b].exprs = {};
  });
  const auto next = static_cast<Cid>(first_id.back());
  grow_tables(next, &team);
  constexpr std::size_t kInfoGrain = 1 << 14;
  team.for_blocks(made.size(), kInfoGrain, [&](std::size_t lo, std::size_t hi, std::size_t, unsigned) {
    for (std::size_t i = lo; i < hi; ++i) {
      ConceptInfo& info = info_[expr_cid_[made[i]]];
      info.ext = expr_ext(store, made[i]);
      info.kind = ConceptKind::Expr;
    }
  });
  team.for_blocks(n, kDlGrain, [&](std::size_t lo, std::size_t hi, std::size_t b, unsigned) {
    FillLoad ld{*this, store, plain, blocks[b], static_cast<std::uint32_t>(b), owners};
    // About what a definition gives (a few edges, an intersection and an
    // existential each): the logs then seldom copy themselves.
    blocks[b].told.reserve(8 * (hi - lo));
    blocks[b].neg_log.reserve(2 * (hi - lo));
    blocks[b].conjs.reserve(hi - lo);
    for (std::size_t k = lo; k < hi; ++k) load_class_axiom(store, store.axioms[begin + k], ld);
  });
  // The blocks' logs joined in their order (intersections renumbered), side
  // by side.
  struct At {
    std::size_t told, neg, conj;
  };
  std::vector<At> at(blocks.size() + 1);
  at[0] = {told_log_.size(), neg_log_.size(), conjs_.size()};
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const DlBlock& blk = blocks[b];
    at[b + 1] = {at[b].told + blk.told.size(), at[b].neg + blk.neg_log.size(), at[b].conj + blk.conjs.size()};
    std::move(blk.renamed.begin(), blk.renamed.end(), std::back_inserter(renamed_told_));
    top_used_ = top_used_ || blk.top_used;
    nominal_sups_ = nominal_sups_ || blk.nominal_sups;
    rule_index_dirty_ = rule_index_dirty_ || !blk.neg_log.empty();
  }
  told_log_.resize(at.back().told);
  neg_log_.resize(at.back().neg);
  conjs_.resize(at.back().conj);
  team.for_blocks(blocks.size(), 1, [&](std::size_t b, std::size_t, std::size_t, unsigned) {
    DlBlock& blk = blocks[b];
    const auto base = static_cast<std::uint32_t>(at[b].conj);
    ToldLogged* out = told_log_.data() + at[b].told;
    for (ToldLogged l : blk.told) {
      if (l.what == ToldLogged::Conj) l.a += base;
      *out++ = l;
    }
    std::copy(blk.neg_log.begin(), blk.neg_log.end(), neg_log_.begin() + static_cast<std::ptrdiff_t>(at[b].neg));
    std::move(blk.conjs.begin(), blk.conjs.end(), conjs_.begin() + static_cast<std::ptrdiff_t>(at[b].conj));
    blk.told = {};
    blk.neg_log = {};
    blk.conjs = {};
  });
  // The occurrences walked marked on their concepts, by the block that
  // walked each: one pass per flag (a concept's two flags share a byte, and
  // two blocks may walk its two occurrences). Then the claims go for the
  // next run.
  const std::uint32_t walked = DlOwners::kWalked;
  team.for_blocks(blocks.size(), 1, [&](std::size_t b, std::size_t, std::size_t, unsigned) {
    for (core::CeId ce : blocks[b].pos)
      if (owners.pos[ce] == (b | walked)) info_[expr_cid_[ce]].pos_done = true;
  });
  team.for_blocks(blocks.size(), 1, [&](std::size_t b, std::size_t, std::size_t, unsigned) {
    for (core::CeId ce : blocks[b].neg)
      if (owners.neg[ce] == (b | walked)) info_[expr_cid_[ce]].neg_done = true;
  });
  team.for_blocks(blocks.size(), 1, [&](std::size_t b, std::size_t, std::size_t, unsigned) {
    for (core::CeId ce : blocks[b].pos) std::atomic_ref<std::uint32_t>(owners.pos[ce]).store(kNone, std::memory_order_relaxed);
    for (core::CeId ce : blocks[b].neg) std::atomic_ref<std::uint32_t>(owners.neg[ce]).store(kNone, std::memory_order_relaxed);
  });
}

std::vector<std::array<std::uint32_t, 3>> Engine::logged_left_existentials() const {
  std::vector<std::array<std::uint32_t, 3>> out;
  for (const NegLogged& l : neg_log_) out.push_back({l.filler, l.entry.p, l.entry.c});
  return out;
}

Cid Engine::nominal(core::EntityId individual) {
  individual = representative_(individual);
  auto [it, inserted] = individual_cid_.try_emplace(individual, kNone);
  if (inserted) {
    it->second = new_concept(kEngineMadeBits | (made_count_++ & ~kEngineMadeBits), ConceptKind::Individual);
    needs_context_[it->second] = 1;
  }
  return it->second;
}

void Engine::add_neg_exist(Cid filler, Pid p, Cid e) {
  // Logged in order rather than pushed to the filler's list: a definition
  // names fillers anywhere, and a list per filler costs a cache miss and a
  // block of its own each time (build_rule_index sorts the log by filler).
  neg_log_.push_back({filler, {p, e}});
  rule_bits_[filler] |= kNegFiller;
  rule_index_dirty_ = true;
}

}  // namespace kavrendil::el::detail
