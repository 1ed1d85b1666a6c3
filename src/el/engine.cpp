#include "el/engine.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstring>
#include <tuple>
#include <utility>

#include <absl/container/inlined_vector.h>

#include <fmt/format.h>

#include "core/cancel.hpp"
#include "el/threads.hpp"

namespace kavrendil::el::detail {

using core::ClassExpr;
using core::CoreAxiom;
using core::DlAxiom;

namespace {
constexpr std::string_view kThingIri = "http://www.w3.org/2002/07/owl#Thing";
constexpr std::string_view kNothingIri = "http://www.w3.org/2002/07/owl#Nothing";
constexpr std::string_view kBottomIri = "http://www.w3.org/2002/07/owl#Bottom";
constexpr std::string_view kTopPropertyIri = "http://www.w3.org/2002/07/owl#topObjectProperty";
constexpr std::string_view kBottomPropertyIri = "http://www.w3.org/2002/07/owl#bottomObjectProperty";
constexpr std::string_view kRdfsLiteralIri = "http://www.w3.org/2000/01/rdf-schema#Literal";
constexpr std::size_t kMaxBitMatrixProps = 4096;
// Equivalences up to this many members are told pair by pair.
constexpr std::size_t kAllPairsEquivalence = 16;

std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; }

// Roots in an order where what each one's edges lead to (transitively)
// comes before it; concepts that are no root are walked through, not listed,
// except those below `settled`, which the walk does not enter.
template <class Count, class Edge>
std::vector<Cid> told_first(std::size_t n, const std::vector<Cid>& roots, Count count, Edge edge,
                            Cid settled = 0) {
  // 1: on the walk's path or done; 2: a root (emitted once, when done).
  std::vector<std::uint8_t> state(n, 0);
  for (Cid c : roots)
    if (c < n) state[c] = 2;
  std::vector<Cid> order;
  order.reserve(roots.size());
  std::vector<std::pair<Cid, std::uint32_t>> stack;  // (concept, next edge)
  auto visit = [&](Cid c) {
    const bool root = state[c] == 2;
    state[c] = root ? 3 : 1;
    stack.push_back({c, 0});
  };
  for (Cid r : roots) {
    if (r >= n || state[r] != 2) {
      if (r >= n) order.push_back(r);
      continue;
    }
    visit(r);
    while (!stack.empty()) {
      auto& [c, i] = stack.back();
      if (i < count(c)) {
        const Cid d = edge(c, i++);
        if (d < n && ((state[d] == 0 && d >= settled) || state[d] == 2)) visit(d);
        continue;
      }
      if (state[c] == 3) order.push_back(c);
      state[c] = 4;
      stack.pop_back();
    }
  }
  return order;
}
}  // namespace

Engine::Engine(const core::CoreOntology& ontology, unsigned threads, BlockTeam* given) {
  // Entities known now are their own concept ids, so readers of the result
  // need no translation for them, unless their ids run against the told
  // hierarchy (see told_entity_order).
  const std::size_t n = std::min<std::size_t>(ontology.entity_count(), kExprBit);
  const std::vector<Cid> order = told_entity_order(ontology, n, threads, given);
  renumbered_ = !order.empty();
  identity_limit_ = renumbered_ ? 0 : static_cast<std::uint32_t>(n);
  entity_block_ = static_cast<std::uint32_t>(n);
  // Room for the expressions' concepts too: the tables then grow in place
  // while the axioms load instead of being copied as they double.
  reserve_tables(n + ontology.dl_store().expressions.size());
  // The told log too, at about what a terminology's axioms give (unused
  // room costs no memory until written; a log that doubles copies itself).
  told_log_.reserve(ontology.axiom_store().axioms().size() + 12 * ontology.dl_store().axioms.size());
  // Many entities: their tables made side by side (on a team already
  // there from fewer on: it costs no start).
  constexpr std::size_t kEntityGrain = std::size_t{1} << 16, kGivenGrain = std::size_t{1} << 13;
  std::optional<BlockTeam> own;
  BlockTeam* team = given;
  if (team == nullptr)
    if (const unsigned workers = block_workers(threads, n, kEntityGrain); workers > 1) team = &own.emplace(workers);
  const std::size_t grain = given != nullptr ? kGivenGrain : kEntityGrain;
  grow_tables(n, n >= grain ? team : nullptr);
  entity_cid_.resize(n);
  auto entities = [&](std::size_t lo, std::size_t hi, std::size_t, unsigned) {
    for (std::size_t c = lo; c < hi; ++c) {
      const Cid e = order.empty() ? static_cast<Cid>(c) : order[c];
      info_[c].ext = e;
      info_[c].kind = ConceptKind::Entity;
      entity_cid_[e] = static_cast<Cid>(c);
    }
  };
  if (team) team->for_blocks(n, grain, entities);
  else entities(0, n, 0, 0);
  auto [thing, nothing] = find_top_and_bottom(ontology);
  top_ext_ = thing ? *thing : kTopConcept;
  bottom_ext_ = nothing ? *nothing : kBottomConcept;
  top_ = thing ? cid_of_entity(*thing) : new_concept(kTopConcept, ConceptKind::Top);
  info_[top_].kind = ConceptKind::Top;
  bottom_ = nothing ? cid_of_entity(*nothing) : new_concept(kBottomConcept, ConceptKind::Bottom);
  info_[bottom_].kind = ConceptKind::Bottom;
  top_prop_entity_ = core::find_entity(ontology, kTopPropertyIri);
  bottom_prop_entity_ = core::find_entity(ontology, kBottomPropertyIri);
  rdfs_literal_ = core::find_entity(ontology, kRdfsLiteralIri);
}


bool Engine::same_builtin_names(const core::CoreOntology& ontology) const {
  return core::find_entity(ontology, kTopPropertyIri) == top_prop_entity_ &&
         core::find_entity(ontology, kBottomPropertyIri) == bottom_prop_entity_ &&
         core::find_entity(ontology, kRdfsLiteralIri) == rdfs_literal_;
}

TopAndBottom find_top_and_bottom(const core::CoreOntology& ontology) {
  TopAndBottom out{core::find_entity(ontology, kThingIri), core::find_entity(ontology, kNothingIri)};
  if (!out.nothing) out.nothing = core::find_entity(ontology, kBottomIri);
  return out;
}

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

void Engine::finalize_properties(BlockTeam* team) {
  if (!props_dirty_) return;
  props_dirty_ = false;
  rule_index_dirty_ = true;  // transitivity may have changed
  const std::size_t n = props_.size();
  // Closure of the told hierarchy, tracing each derived pair once.
  for (Pid p = 0; p < n; ++p) {
    auto& info = props_[p];
    std::vector<Pid> order;
    absl::flat_hash_set<Pid> seen{p};
    std::vector<std::pair<Pid, Pid>> work;  // (super, via)
    for (const auto& [q, origin] : info.told_supers) work.push_back({q, kNone});
    std::size_t head = 0;
    while (head < work.size()) {
      auto [q, via] = work[head++];
      if (!seen.insert(q).second) continue;
      order.push_back(q);
      if (via != kNone && record_traces) {
        ElFact concl = ElFact::sub_property(props_[p].ext, props_[q].ext);
        if (extra_facts_.insert(concl).second)
          traces_.push_back({rules::kSubPropTransForward,
                             {ElFact::sub_property(props_[p].ext, props_[via].ext),
                              ElFact::sub_property(props_[via].ext, props_[q].ext)},
                             concl});
      }
      for (const auto& [t, origin] : props_[q].told_supers) work.push_back({t, q});
    }
    info.sup_plus = std::move(order);
  }
  // owl:topObjectProperty lies above every property, relates every element
  // to itself and is transitive.
  if (top_prop_ != kNone) {
    for (Pid p = 0; p < n; ++p)
      if (p != top_prop_ && std::find(props_[p].sup_plus.begin(), props_[p].sup_plus.end(), top_prop_) ==
                                props_[p].sup_plus.end()) {
        props_[p].sup_plus.push_back(top_prop_);
        if (record_traces) {
          // Holds of every property: a derivation without premises.
          ElFact concl = ElFact::sub_property(props_[p].ext, props_[top_prop_].ext);
          if (extra_facts_.insert(concl).second) traces_.push_back({rules::kSubPropTransForward, {}, concl});
        }
      }
    if (!props_[top_prop_].reflexive) top_used_ = true;
    props_[top_prop_].reflexive = true;
    props_[top_prop_].reflexive_origin.reset();
    props_[top_prop_].transitive = true;
    props_[top_prop_].trans_origin.reset();
  }
  bit_stride_ = 0;
  sub_bits_.clear();
  if (n <= kMaxBitMatrixProps) {
    bit_stride_ = (n + 63) / 64;
    sub_bits_.assign(n * bit_stride_, 0);
    for (Pid p = 0; p < n; ++p) {
      sub_bits_[p * bit_stride_ + p / 64] |= 1ull << (p % 64);
      for (Pid q : props_[p].sup_plus) sub_bits_[p * bit_stride_ + q / 64] |= 1ull << (q % 64);
    }
  } else {
    for (auto& info : props_) std::sort(info.sup_plus.begin(), info.sup_plus.end());
  }
  {
    std::vector<Chain> tc;
    for (Pid t = 0; t < n; ++t) {
      if (!props_[t].transitive) continue;
      // A left-side self restriction above t reads the edges transitivity
      // adds as well: a path that returns to a nominal is an edge to itself.
      bool in_chain = false;
      for (const Chain& ch : chains_) in_chain = in_chain || sub_or_eq(t, ch.first) || sub_or_eq(t, ch.second);
      // (Not over a reflexive property: every element has that edge.)
      for (const auto& [r, e] : neg_self_) in_chain = in_chain || (sub_or_eq(t, r) && !props_[r].reflexive);
      if (in_chain) tc.push_back({t, t, t});
    }
    for (const Chain& ch : tc) {
      bool known = false;
      for (const Chain& old : trans_chains_) known = known || old.first == ch.first;
      if (!known && changed_prop_set_.insert(ch.first).second) changed_props_.push_back(ch.first);
    }
    trans_chains_ = std::move(tc);
  }
  reflexive_.clear();
  for (Pid p = 0; p < n; ++p) {
    auto& info = props_[p];
    info.dom_star.clear();
    info.range_star.clear();
    info.range_origins.clear();
    auto collect = [&](Pid q) {
      for (const auto& [d, origin] : props_[q].domains) info.dom_star.push_back({d, q});
      for (const auto& [d, origin] : props_[q].ranges) {
        info.range_star.push_back({d, q});
        info.range_origins.push_back(origin);
      }
    };
    collect(p);
    for (Pid q : info.sup_plus) collect(q);
    if (info.reflexive) reflexive_.push_back(p);
  }
  // A reflexive property makes everything its own successor, hence an
  // instance of its domains and ranges.
  for (Pid p : reflexive_) {
    for (const auto& [d, owner] : props_[p].dom_star) add_told_sup(top_, d, SupEdge::Kind::Told);
    for (const auto& [d, owner] : props_[p].range_star) add_told_sup(top_, d, SupEdge::Kind::Told);
  }
  // Properties whose closure reaches a changed one changed too.
  if (!changed_props_.empty()) {
    std::vector<Pid> all;
    for (Pid p = 0; p < n; ++p) {
      bool hit = changed_prop_set_.contains(p);
      for (Pid q : props_[p].sup_plus) hit = hit || changed_prop_set_.contains(q);
      if (hit) all.push_back(p);
    }
    for (Pid p : all) changed_prop_set_.insert(p);
    changed_props_ = std::move(all);
  }
  add_transitive_aux(team);
  // Joined successors of changed properties take in their new ranges, in
  // key order: the map's order differs between processes, and a joined
  // concept shared by several keys lists its ranges in the order met.
  if (!changed_prop_set_.empty()) {
    std::vector<std::pair<std::uint64_t, Cid>> joins;
    for (const auto& [key, t] : range_conj_cid_)
      if (changed_prop_set_.contains(static_cast<Pid>(key & 0xFFFFFFFFu))) joins.push_back({key, t});
    std::sort(joins.begin(), joins.end());
    for (const auto& [key, t] : joins)
      for (const auto& [d, owner] : props_[static_cast<Pid>(key & 0xFFFFFFFFu)].range_star)
        add_told_sup(t, d, SupEdge::Kind::Definition);
  }
}

// "some r . C" on the left with r not transitive but a transitive t below r:
// chains of t reach C without r being transitive, so "some t . C" gets a
// left-side concept of its own that implies "some r . C".
void Engine::add_transitive_aux(BlockTeam* team) {
  std::vector<Pid> trans;
  for (Pid p = 0; p < props_.size(); ++p)
    if (props_[p].transitive) trans.push_back(p);
  if (trans.empty()) return;
  // The few concepts that get one, found by a read of every concept (side
  // by side on a team), then given theirs in concept order. What they get
  // is made past the concepts read, and changes nothing the read looks at.
  const std::size_t n = info_.size();
  constexpr std::size_t kGrain = 4096;
  std::vector<std::vector<Cid>> found(block_count(n, kGrain));
  for_blocks_on(team, n, kGrain, [&](std::size_t lo, std::size_t hi, std::size_t b, unsigned) {
    for (Cid e = static_cast<Cid>(lo); e < hi; ++e) {
      if (!info_[e].neg_some || info_[e].kind == ConceptKind::TransAux) continue;
      const Pid r = info_[e].some_p;
      if (props_[r].transitive) continue;
      if (std::any_of(trans.begin(), trans.end(), [&](Pid t) { return t != r && sub_or_eq(t, r); }))
        found[b].push_back(e);
    }
  });
  std::vector<Cid> wanting;
  for (const std::vector<Cid>& part : found) wanting.insert(wanting.end(), part.begin(), part.end());
  for (const Cid e : wanting) {
    Pid r = info_[e].some_p;
    Cid filler = info_[e].some_filler;
    for (Pid t : trans) {
      if (t == r || !sub_or_eq(t, r)) continue;
      auto key = pair_key(t, filler);
      auto it = trans_aux_cid_.find(key);
      Cid a;
      if (it == trans_aux_cid_.end()) {
        a = new_concept(kEngineMadeBits | (made_count_++ & ~kEngineMadeBits), ConceptKind::TransAux);
        trans_aux_cid_.emplace(key, a);
        info_[a].neg_some = true;
        rule_bits_[a] |= kNegSome;
        info_[a].some_p = t;
        info_[a].some_filler = filler;
        add_neg_exist(filler, t, a);
        mark_trigger(filler);
        mark_trigger(a);
      } else {
        a = it->second;
      }
      add_told_sup(a, e, SupEdge::Kind::Weaken);
    }
  }
}

bool Engine::sub_or_eq_closure(Pid s, Pid r) const {
  const auto& v = props_[s].sup_plus;
  return std::binary_search(v.begin(), v.end(), r);
}

Cid Engine::range_conj(Cid filler, Pid p) {
  const auto& ranges = props_[p].range_star;
  // Every concept is below the ranges of a reflexive property already (they
  // are subsumers of owl:Thing), so its successors need no joined concept; a
  // fresh one would get its own self-link and so on without end.
  if (ranges.empty() || info_[filler].kind == ConceptKind::Individual || props_[p].reflexive) return filler;
  // A joined concept that holds these ranges already is its own join (chains
  // pass joined successors on; joining again would nest without end).
  if (info_[filler].kind == ConceptKind::RangeConj) {
    bool all = true;
    for (const auto& [d, owner] : ranges) {
      bool held = d == filler;
      for (std::size_t i = 0, n = sup_count(filler); i < n; ++i) {
        const SupEdge e = sup_at(filler, i);
        held = held || (e.to == d && e.kind == SupEdge::Kind::Definition);
      }
      if (!held) {
        all = false;
        break;
      }
    }
    if (all) return filler;
  }
  auto key = pair_key(filler, p);
  auto it = range_conj_cid_.find(key);
  if (it != range_conj_cid_.end()) return it->second;
  // A join of a join is flattened to its base filler and the union of the
  // ranges: joins named by their parts are finitely many, where nesting them
  // along chains and reflexive edges would go on without end.
  std::vector<Cid> parts;
  if (auto b = range_conj_parts_.find(filler); b != range_conj_parts_.end()) parts = b->second;
  else parts = {filler};
  for (const auto& [d, owner] : props_[p].range_star) parts.push_back(d);
  std::sort(parts.begin() + 1, parts.end());
  parts.erase(std::unique(parts.begin() + 1, parts.end()), parts.end());
  if (auto same = range_conj_by_parts_.find(parts); same != range_conj_by_parts_.end()) {
    range_conj_cid_.emplace(key, same->second);
    return same->second;
  }
  Cid t = new_concept(kEngineMadeBits | (made_count_++ & ~kEngineMadeBits), ConceptKind::RangeConj);
  range_conj_cid_.emplace(key, t);
  range_conj_by_parts_.emplace(parts, t);
  range_conj_parts_.emplace(t, parts);
  told_sups_[t].push_back({filler, SupEdge::Kind::Definition});
  rule_bits_[t] |= kHasSups;
  ++told_added_;
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (parts[i] != t && parts[i] != filler) told_sups_[t].push_back({parts[i], SupEdge::Kind::Definition});
  return t;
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

void Engine::queue_class_contexts(const core::CoreOntology& ontology, BlockTeam* team) {
  const auto& records = ontology.entity_registry().records;
  const std::size_t first = pending_init_.size();
  auto class_like = [&](core::EntityId e) { return core::is_class_kind(records[e].kind); };
  constexpr std::size_t kGrain = 4096;
  if (team != nullptr && team->size() > 1 && records.size() == entity_block_ && scc_rep_.empty() &&
      records.size() >= 2 * kGrain) {
    // Every entity is its concept, numbered before the expressions: the
    // concepts in id order (the order sorted below), gathered in blocks.
    std::vector<std::vector<Cid>> found(block_count(records.size(), kGrain));
    team->for_blocks(records.size(), kGrain, [&](std::size_t lo, std::size_t hi, std::size_t b, unsigned) {
      for (Cid c = static_cast<Cid>(lo); c < hi; ++c)
        if (class_like(info_[c].ext) && !info_[c].has_context) found[b].push_back(c);
    });
    for (const auto& block : found) pending_init_.insert(pending_init_.end(), block.begin(), block.end());
  } else {
    auto look = [&](core::EntityId e) {
      const Cid c = cid_of_entity(e);
      // A class read through its superclass gets no context (one that
      // gains rules of its own was queued when it lost that link).
      if (!info_[c].has_context && pass_through(c) == kNone) pending_init_.push_back(c);
    };
    // After a saturation every class queued before has its context or is
    // read through its superclass: only entities new since, or class-like
    // since, need a look.
    const std::size_t known = saturated_once_ ? std::min(queued_class_like_.size(), records.size()) : 0;
    for (core::EntityId e = 0; e < known; ++e)
      if (!queued_class_like_[e] && class_like(e)) {
        queued_class_like_[e] = 1;
        look(e);
      }
    queued_class_like_.resize(records.size(), 0);
    for (core::EntityId e = static_cast<core::EntityId>(known); e < records.size(); ++e) {
      queued_class_like_[e] = class_like(e);
      if (queued_class_like_[e]) look(e);
    }
    // Entities renumbered in their told order run in that order.
    if (renumbered_) std::sort(pending_init_.begin() + static_cast<std::ptrdiff_t>(first), pending_init_.end());
  }
  pending_init_.push_back(top_);
  pending_init_.push_back(bottom_);
  for (auto& [e, c] : individual_cid_) pending_init_.push_back(c);
}

// The individuals were queued in their map's order, which differs between
// processes: a traced run takes them in id order (in the same places), so
// that its explanations do not differ.
void Engine::order_individual_roots() {
  std::vector<std::size_t> at;
  std::vector<Cid> ids;
  for (std::size_t i = 0; i < pending_init_.size(); ++i)
    if (info_[pending_init_[i]].kind == ConceptKind::Individual) {
      at.push_back(i);
      ids.push_back(pending_init_[i]);
    }
  std::sort(ids.begin(), ids.end());
  for (std::size_t k = 0; k < at.size(); ++k) pending_init_[at[k]] = ids[k];
}

bool Engine::is_subsumer(Cid x, Cid d) const {
  if (x == d) return true;
  // Told cycles collapsed to their representative; classes without a
  // context read through their told superclass.
  const Cid dr = scc_rep(d);
  for (Cid y = scc_rep(x);; y = scc_rep(pass_through(y))) {
    if (y == d || y == dr) return true;
    if (const Context* cy = context(y)) return cy->subs.contains(d) || cy->subs.contains(dr);
    if (pass_through(y) == kNone) return false;
  }
}

bool Engine::abox_clash() const { return first_abox_clash() != kNone; }

// The lowest id among owl:Thing and the individuals below owl:Nothing (the
// lowest, so that a traced run names the same one in every process).
Cid Engine::first_abox_clash() const {
  if (const Context* t = context(top_); t != nullptr && t->unsat) return top_;
  Cid first = kNone;
  for (const auto& [e, c] : individual_cid_)
    if (const Context* cx = context(c); cx != nullptr && cx->unsat && (first == kNone || c < first)) first = c;
  return first;
}

bool Engine::has(Cid x, Cid d) const { return x == d || ctx_[x]->subs.contains(d); }

std::size_t Engine::fact_count() const {
  std::size_t n = 0;
  for (const auto& c : ctx_)
    if (c) n += c->subs.size() + c->succ.size();
  return n;
}

void Engine::trace(std::string_view rule, std::vector<ElFact>&& premises, ElFact conclusion) {
  traces_.push_back({rule, std::move(premises), conclusion});
}

void Engine::trace_extra_exist(Cid x, Pid p, Cid filler, std::string_view rule,
                               std::vector<ElFact>&& premises) {
  if (has_link_key(x, *ctx_[x], p, filler)) return;
  ElFact concl = exist_fact(x, p, filler);
  if (!extra_facts_.insert(concl).second) return;
  trace(rule, std::move(premises), concl);
}

void Engine::trace_sup_exist(Cid x, Pid p, Pid q, Cid k) {
  trace_extra_exist(x, q, k, rules::kExSubProp,
                    {exist_fact(x, p, k), ElFact::sub_property(props_[p].ext, props_[q].ext)});
}

ElFact Engine::sup_exist_fact(Cid x, Pid p, Pid q, Cid k) {
  if (q != p) trace_sup_exist(x, p, q, k);
  return exist_fact(x, q, k);
}

// The keys of x's links: (p, filler) and (p, successor) of each link, the
// element's own edges only when traces are recorded (their derivation is
// traced once), and keys whose link went to a successor known through
// another filler. Short lists are scanned; longer ones keep a hash set.
namespace {
constexpr std::size_t kLinkScan = 64;
}

bool Engine::has_link_key(Cid x, const Context& cx, Pid p, Cid k) const {
  if (const auto* keys = cx.link_keys()) return keys->contains(pair_key(p, k));
  return cx.succ.has_key(p, k, x, record_traces);
}

void Engine::add_link_keys(Cid x, Context& cx, const Link& l) const {
  if (l.self) {
    if (record_traces) cx.extra->link_keys->insert(pair_key(l.p, x));
    return;
  }
  cx.extra->link_keys->insert(pair_key(l.p, l.filler));
  cx.extra->link_keys->insert(pair_key(l.p, l.target));
}

void Engine::index_link_keys(Cid x, Context& cx) const {
  cx.more().link_keys = std::make_unique<absl::flat_hash_set<std::uint64_t>>();
  for (const Link& l : cx.succ) add_link_keys(x, cx, l);
}

void Engine::push_link(Cid x, Context& cx, const Link& l) const {
  cx.succ.push_back(l);
  if (cx.link_keys()) add_link_keys(x, cx, l);
  else if (cx.succ.size() > kLinkScan) index_link_keys(x, cx);
}

void Engine::add_unlinked_key(Cid x, Context& cx, Pid p, Cid k) const {
  if (!cx.link_keys()) index_link_keys(x, cx);
  cx.extra->link_keys->insert(pair_key(p, k));
}

void Engine::init_context(Cid c) {
  // The context pointer first: a link's target is mostly made already, and
  // its pointer is read next anyway.
  if (ctx_[c] || info_[c].has_context) return;
  info_[c].has_context = true;
  note_changed(c);
  ctx_[c].p = std::make_unique<Context>();
  queue_sub(c, c);
  if (top_used_ && c != top_) push_sub(c, top_, rules::kTopIntro, {});

  for (std::size_t i = 0; i < reflexive_.size(); ++i)
    add_self(c, reflexive_[i], rules::kReflexiveSelf, reflexive_premises(reflexive_[i]));
  // Individuals and owl:Thing are never empty.
  if (info_[c].kind == ConceptKind::Individual || c == top_) mark_reached(c, kNone, kNone);
}

void Engine::queue_sub(Cid x, Cid d) {
  if (par_ == nullptr) {
    if (x >= queued_.size()) queued_.resize(info_.size(), 0);
    todo_.push_back({x, d});
  } else {
    queue_local_sub(x, d);
  }
  ++queued_[x];
}

void Engine::queue_link(Cid x, const Link& link, bool fresh, bool taken) {
  const QueuedLink q{x, fresh, link, taken};
  if (par_ == nullptr) link_todo_.push_back(q);
  else queue_local_link(q);
}

void Engine::push_sub_untraced(Cid x, Cid d) {
  if (d == x) return;
  if (remote(x)) return send_sub(x, d);
  if (ctx_[x]->subs.insert(d).second) {
    ++nsubs_[x];
    note_changed(x);
    queue_sub(x, d);
  }
}

void Engine::push_sub(Cid x, Cid d, std::string_view rule, std::vector<ElFact>&& premises) {
  if (d == x) return;
  if (remote(x)) return send_sub(x, d);
  if (!ctx_[x]->subs.insert(d).second) return;
  ++nsubs_[x];
  note_changed(x);
  if (record_traces) trace(rule, std::move(premises), sub_fact(x, d));
  queue_sub(x, d);
}

// A context whose pairs all ran holds every subsumer that its told ones
// give. Then x, below it, takes its subsumers at once, and runs the rules
// only of those that do more than pass on their told superclasses (what a
// passive one passes on is among them already), and only where they may
// give x more than they gave d: an intersection or a disjointness fires in
// x and not in d only through a member of x's that d lacks (taken or
// coming later: its own run sees the rest), and the rules of a filler only
// through x's predecessors (a later one walks x's subsumers).
void Engine::add_sup(Cid x, Cid d) {
  if (d == x) return;
  Context& cx = *ctx_[x];
  if (!cx.subs.insert(d).second) return;
  ++nsubs_[x];
  note_changed(x);
  const Context* from = bulk_subsumers && !cx.reached ? finished_facts(d) : nullptr;
  if (from != nullptr) {
    const ConceptKind kind = info_[x].kind;
    if (kind == ConceptKind::Entity || kind == ConceptKind::Expr) {
      if (par_ == nullptr) ++bulk_takes_;
      else count_parallel_take(!owns(d));
      bool own_rules = !cx.pred.empty() || joins(x);
      auto run = [&](Cid y) {
        const TakenRules r = taken_rules(y);
        if (r == TakenRules::Always || (r == TakenRules::OwnFacts && own_rules)) queue_sub(x, y | kTaken);
      };
      std::uint32_t added = 0;
      cx.subs.insert_all(
          from->subs, x, [&](Cid b) { own_rules = own_rules || (b != d && joins(b)); },
          [&](Cid y) {
            ++added;
            run(y);
          });
      nsubs_[x] += added;
      run(d);
      take_links(x, d, *from);
      return;
    }
    if (par_ != nullptr && !owns(d)) let_go_published(d);  // not taken
  }
  queue_sub(x, d);
}

// The targets of links [lo, hi) are any classes, anywhere in memory, and
// most lists are short: a batch of them is asked for before its links run,
// their contexts, then their predecessor lists (the misses of a batch
// overlap, where one link after another would wait for each). On one
// thread only: in a parallel run another thread may be making a target's
// context.
void Engine::prefetch_targets(const LinkList& links, std::size_t lo, std::size_t hi) const {
  for (std::size_t i = lo; i < hi; ++i)
    if (const Context* c = ctx_[links.target(i)].get()) __builtin_prefetch(&c->pred);
  for (std::size_t i = lo; i < hi; ++i)
    if (const Context* c = ctx_[links.target(i)].get()) c->pred.prefetch_write();
}

// x, below the finished d, takes d's links (`facts`: d's context, or what
// another thread published of it): their rules gave d what they give x
// (d's subsumers and links, taken). t learns of the link; only the rules
// that read x's predecessors still run.
void Engine::take_links(Cid x, Cid d, const Context& facts) {
  const bool x_side = x_side_rules();
  Context& cx = *ctx_[x];
  const LinkList& from = facts.succ;
  // Without links of its own (mostly, the first superclass taken) x takes
  // d's list whole.
  bool whole = cx.succ.empty() && cx.link_keys() == nullptr;
  for (std::size_t i = 0, n = from.size(); whole && i < n; ++i) whole = !from[i].self;
  if (whole) {
    cx.succ.assign_grown(from);
    if (cx.succ.size() > kLinkScan) index_link_keys(x, cx);
  }
  const std::size_t n = from.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i % kTargetBatch == 0 && par_ == nullptr) prefetch_targets(from, i, std::min(n, i + kTargetBatch));
    take_link(x, cx, from[i], whole, x_side);
  }
  // What reaches d from now on reaches x too; from another thread's d,
  // also what reached it since it was published. Facts reach d through
  // its links to other threads, and through what d took itself from
  // another thread.
  if (par_ != nullptr && !owns(d)) send_taker(d, x);
  else if (par_ != nullptr) note_taker(d, x);
}

// One link of a finished superclass's for x (already in x's list when
// `listed`).
void Engine::take_link(Cid x, Context& cx, const Link& l, bool listed, bool x_side) {
  if (!listed) {
    if (l.self || has_link_key(x, cx, l.p, l.filler)) return;
    if (l.target != l.filler && has_link_key(x, cx, l.p, l.target)) {
      add_unlinked_key(x, cx, l.p, l.filler);
      return;
    }
    push_link(x, cx, l);
  }
  if (remote(l.target)) {
    send_taken_link(l.target, l.p, x);
  } else {
    init_context(l.target);
    ctx_[l.target]->pred.push_back({l.p, x});
  }
  if (x_side) queue_link(x, l, false, true);
}

bool Engine::x_side_rules() const {
  return !chains_.empty() || !trans_chains_.empty() || bottom_prop_ != kNone || !neg_self_.empty();
}

// Where x may take d's facts from: d when it is finished at this thread,
// else what d's home published of it when it finished there.
const Context* Engine::finished_facts(Cid d) {
  if (finished(d)) return ctx_[d].get();
  return par_ != nullptr && !owns(d) ? published(d) : nullptr;
}

bool Engine::finished(Cid d) {
  if (d == top_ || d == bottom_ || d >= queued_.size()) return false;
  if (par_ != nullptr && !owns(d)) return false;
  const Context* cd = ctx_[d].get();
  if (cd == nullptr || cd->reached) return false;
  if (queued_[d] != 0) {
    // Only links waiting for their targets: they run now.
    if (par_ != nullptr || d >= target_waits_.size() || target_waits_[d] != queued_[d] || !deliver_targets_of(d))
      return false;
  }
  const ConceptKind kind = info_[d].kind;
  return kind == ConceptKind::Entity || kind == ConceptKind::Expr;
}

// Which rules of y a context that took y from a finished superclass must
// run: none when they only add y's told superclasses and links, those that
// read the context's own subsumers and predecessors, or all (owl:Nothing,
// a self restriction: facts about the element itself).
Engine::TakenRules Engine::taken_rules(Cid y) {
  if (y == bottom_) return TakenRules::Always;
  const std::uint8_t bits = rule_bits_[y];
  // What y's block asks, kept (see block_taken_; threads store the same
  // value).
  TakenRules from_block = TakenRules::None;
  const bool kept = y < block_taken_.size();
  if (const std::uint8_t k = kept ? std::atomic_ref(block_taken_[y]).load(std::memory_order_relaxed) : 0; k != 0) {
    from_block = static_cast<TakenRules>(k - 1);
  } else {
    const ToldBlock b = told_block(y);
    if (b.nc != 0) from_block = TakenRules::OwnFacts;
    for (std::size_t i = 0; i < b.ne; ++i)
      if (b.exist(i).filler == kNone) from_block = TakenRules::Always;
    if (kept) std::atomic_ref(block_taken_[y]).store(static_cast<std::uint8_t>(from_block) + 1, std::memory_order_relaxed);
  }
  if (from_block == TakenRules::Always) return TakenRules::Always;
  if (bits & kHasExists)
    for (const ExistEdge& e : told_exists_[y])
      if (e.filler == kNone) return TakenRules::Always;
  constexpr std::uint8_t kOwn = kHasConj | kHasDisj | kNegFiller | kTransSome;
  return (bits & kOwn) || from_block == TakenRules::OwnFacts ? TakenRules::OwnFacts : TakenRules::None;
}

// Whether c is an intersection's operand or in a disjointness.
bool Engine::joins(Cid c) const { return (rule_bits_[c] & (kHasConj | kHasDisj)) || told_block(c).nc != 0; }

// Premises are built only when traces are recorded.
#define KAV_TRACED(...) (record_traces ? (__VA_ARGS__) : std::vector<ElFact>{})
#define KAV_PREMISES(...) KAV_TRACED(std::vector<ElFact>{__VA_ARGS__})
// One set insertion per attempt; premises are built only for a new fact
// when traces are recorded. In a parallel run a fact for another context
// goes to its inbox (no traces there).
#define KAV_DERIVE_WITH(x, d, rule, premises)                                \
  do {                                                                       \
    Cid kav_x = (x), kav_d = (d);                                            \
    if (kav_d == kav_x) break;                                               \
    if (remote(kav_x)) {                                                     \
      send_sub(kav_x, kav_d);                                                \
    } else if (ctx_[kav_x]->subs.insert(kav_d).second) {                     \
      ++nsubs_[kav_x];                                                       \
      note_changed(kav_x);                                                   \
      if (record_traces) trace(rule, premises, sub_fact(kav_x, kav_d));      \
      queue_sub(kav_x, kav_d);                                               \
    }                                                                        \
  } while (0)
#define KAV_DERIVE(x, d, rule, ...) KAV_DERIVE_WITH(x, d, rule, KAV_PREMISES(__VA_ARGS__))

void Engine::add_exist(Cid x, Pid p, Cid filler, std::string_view rule, std::vector<ElFact>&& premises) {
  if (remote(x)) return send_exist(x, p, filler);
  Context* cx = ctx_[x].get();
  if (has_link_key(x, *cx, p, filler)) return;
  if (record_traces && !rule.empty()) trace(rule, std::move(premises), exist_fact(x, p, filler));
  Cid target = range_conj(filler, p);
  if (individual_concepts_ && info_[filler].kind == ConceptKind::Individual) {
    // The asserted object itself is the successor: it is in the ranges, but
    // only when the subject exists (an individual); a class below "some p .
    // {b}" may be empty.
    if (remote(filler)) send_init(filler);
    else init_context(filler);
    if (info_[x].kind == ConceptKind::Individual || x == top_) take_ranges(x, p, filler);
  }
  if (target != filler) {
    if (has_link_key(x, *cx, p, target)) {
      // Known through another filler: the key stays without a link.
      add_unlinked_key(x, *cx, p, filler);
      return;
    }
    if (record_traces) {
      std::vector<ElFact> prem{exist_fact(x, p, filler)};
      for (const auto& o : props_[p].range_origins) prem.push_back(o);
      trace(rules::kRangeConj, std::move(prem), exist_fact(x, p, target));
    }
  }
  Link link{p, target, filler};
  const bool remote_target = remote(target);
  if (remote_target) {
    send_back_link(target, p, x);
  } else {
    // The target was mostly saturated long ago and lies far from x in
    // memory: it is asked for now and read when the link's rules run
    // (which add x to its predecessors, see process_link), unless they
    // wait for a batch (which asks for it then).
    init_context(target);
    if (!defers_targets()) {
      const char* ct = reinterpret_cast<const char*>(ctx_[target].get());
      __builtin_prefetch(ct, 1);
      __builtin_prefetch(ct + 64, 1);
    }
  }
  cx = ctx_[x].get();
  push_link(x, *cx, link);
  queue_link(x, link, !remote_target);
  if (record_traces) trace_link_extras(x, link);
}

// x's own p-edge: x is in p's ranges, and the edge is a link like any other
// (domains, left-side existentials, chains), marked as a self-edge.
void Engine::add_self(Cid x, Pid p, std::string_view rule, std::vector<ElFact>&& premises) {
  Context* cx = ctx_[x].get();
  ThinVec<Pid>& self_props = cx->more().self_props;
  if (std::find(self_props.begin(), self_props.end(), p) != self_props.end()) return;
  self_props.push_back(p);
  if (record_traces && !has_link_key(x, *cx, p, x)) trace(rule, std::move(premises), exist_fact(x, p, x));
  take_ranges(x, p, x);
  Link link{p, x, x, true};
  push_link(x, *cx, link);
  cx->pred.push_back({p, x});
  queue_link(x, link);
}

// The premises name the link through the property whose range it is, and
// the range's axiom.
void Engine::take_ranges(Cid x, Pid p, Cid y) {
  for (const auto& [d, owner] : props_[p].range_star)
    KAV_DERIVE(y, d, rules::kPropertyRange, sup_exist_fact(x, p, owner, y), told_origin(props_[owner].ranges, d));
}

ElFact Engine::told_origin(const std::vector<std::pair<Cid, ElFact>>& told, Cid d) {
  for (const auto& [c, origin] : told)
    if (c == d) return origin;
  return ElFact{};
}

std::vector<ElFact> Engine::chain_premises(std::size_t k, ElFact first, ElFact second) const {
  if (k < chains_.size()) return {first, second, chain_origins_[k]};
  return with_trans_origin({first, second}, trans_chains_[k - chains_.size()].first);
}

// The self-link of a reflexive property rests on the axiom that made it so
// (none for owl:topObjectProperty, reflexive by itself).
std::vector<ElFact> Engine::reflexive_premises(Pid p) const {
  if (props_[p].reflexive_origin) return {*props_[p].reflexive_origin};
  return {};
}

std::vector<ElFact> Engine::with_trans_origin(std::vector<ElFact>&& premises, Pid t) const {
  if (props_[t].trans_origin) premises.push_back(*props_[t].trans_origin);
  return std::move(premises);
}

bool Engine::has_self_edge(Cid x, Pid p) const {
  const ContextExtra* more = ctx_[x]->extra.get();
  return more != nullptr && std::find(more->self_props.begin(), more->self_props.end(), p) != more->self_props.end();
}

// Facts that the rules use only through the property closure, recorded so
// that every premise of a trace has a derivation of its own.
void Engine::trace_link_extras(Cid x, const Link& link) {
  const Pid p = link.p;
  const Cid t = link.target;
  for (Pid q : props_[p].sup_plus) {
    trace_sup_exist(x, p, q, t);
    if (link.filler != t) trace_sup_exist(x, p, q, link.filler);
  }
  if (info_[link.filler].kind != ConceptKind::Individual)
    for (const auto& [d, owner] : props_[p].range_star)
      trace_extra_exist(x, owner, d, rules::kPropertyRange,
                        {exist_fact(x, owner, link.filler), told_origin(props_[owner].ranges, d)});
}

void Engine::process_sub(Cid x, Cid item) {
  const Cid d = item & ~kTaken;
  --queued_[x];
  Context* cx = ctx_[x].get();
  const std::uint8_t bits = rule_bits_[d];
  if (cx->reached) nominal_on_sub(x, d);
  if (d == bottom_) {
    cx->unsat = true;
    for (std::size_t i = 0; i < cx->pred.size(); ++i) {
      auto [p, w] = cx->pred[i];
      KAV_DERIVE(w, bottom_, rules::kBottomEx, exist_fact(w, p, x), sub_fact(x, bottom_));
    }
  }
  // The concept's block first, then what its lists gained since (a list
  // is read by index: it may move while rules run).
  const ToldBlock told = told_block(d);
  auto on_sup = [&](const SupEdge e) {
    if (!record_traces) return add_sup(x, e.to);
    switch (e.kind) {
      case SupEdge::Kind::Told:
        if (x == d) push_sub_untraced(x, e.to);
        else KAV_DERIVE(x, e.to, rules::kSubTransForward, sub_fact(x, d), sub_fact(d, e.to));
        break;
      case SupEdge::Kind::Structural:
        if (x == d) KAV_DERIVE(x, e.to, rules::kConjDecomp);
        else KAV_DERIVE(x, e.to, rules::kConjDecomp, sub_fact(x, d));
        break;
      case SupEdge::Kind::Definition:
        if (x == d) KAV_DERIVE(x, e.to, rules::kRangeConj);
        else KAV_DERIVE(x, e.to, rules::kConjDecomp, sub_fact(x, d));
        break;
      case SupEdge::Kind::Assertion:
        if (x == d) push_sub_untraced(x, e.to);
        else KAV_DERIVE(x, e.to, rules::kSubTransForward, sub_fact(x, d), sub_fact(d, e.to));
        break;
      case SupEdge::Kind::Weaken:
        if (x == d) KAV_DERIVE(x, e.to, rules::kExLeftTrans);
        else KAV_DERIVE(x, e.to, rules::kExLeftTrans, sub_fact(x, d));
        break;
    }
  };
  if ((item & kTaken) == 0) {
    for (std::size_t i = 0; i < told.ns; ++i) on_sup(told.sup(i));
    for (std::size_t i = 0; (bits & kHasSups) && i < told_sups_[d].size(); ++i) on_sup(told_sups_[d][i]);
  }
  auto on_exist = [&](const ExistEdge e) {
    if (e.filler == kNone) {  // a self restriction
      if (x == d) add_self(x, e.p, rules::kExDecomp, {});
      else add_self(x, e.p, rules::kExDecomp, KAV_PREMISES(sub_fact(x, d)));
      cx = ctx_[x].get();
      return;
    }
    switch (e.kind) {
      case SupEdge::Kind::Told:
      case SupEdge::Kind::Assertion:
        if (x == d) add_exist(x, e.p, e.filler, {}, {});
        else add_exist(x, e.p, e.filler, rules::kExInherit,
                       KAV_PREMISES(sub_fact(x, d), exist_fact(d, e.p, e.filler)));
        break;
      default:
        if (x == d) add_exist(x, e.p, e.filler, rules::kExDecomp, {});
        else add_exist(x, e.p, e.filler, rules::kExDecomp, KAV_PREMISES(sub_fact(x, d)));
        break;
    }
    cx = ctx_[x].get();
  };
  // A taken pair's links came with its subsumer's (see take_links), but
  // for the element's own edges.
  const bool taken = (item & kTaken) != 0;
  for (std::size_t i = 0; i < told.ne; ++i)
    if (const ExistEdge e = told.exist(i); !taken || e.filler == kNone) on_exist(e);
  for (std::size_t i = 0; (bits & kHasExists) && i < told_exists_[d].size(); ++i)
    if (const ExistEdge e = told_exists_[d][i]; !taken || e.filler == kNone) on_exist(e);
  auto on_conj = [&](const std::uint32_t cj) {
    const Cid* w = conj_words_.data() + conj_at_[cj];  // the result, then the operands
    const Cid* end = conj_words_.data() + conj_at_[cj + 1];
    if (has(x, w[0])) return;
    for (const Cid* op = w + 1; op != end; ++op)
      if (!has(x, *op)) return;
    std::vector<ElFact> prem;
    if (record_traces)
      for (Cid op : conjs_[cj].ops)
        if (op != x) prem.push_back(sub_fact(x, op));
    push_sub(x, w[0], rules::kConjIntro, std::move(prem));
  };
  for (std::size_t i = 0; i < told.nc; ++i) on_conj(told.conj(i));
  for (std::size_t i = 0; (bits & kHasConj) && i < conj_of_[d].size(); ++i) on_conj(conj_of_[d][i]);
  if (bits & kHasDisj) {
    for (std::uint32_t g : disj_of_[d]) {
      if (has(x, bottom_)) break;
      const DisjGroup& grp = disj_[g];
      // The other member x is also below: the smaller of the group and x's
      // subsumers is walked.
      Cid other = kNone;
      if (grp.count.at(d) >= 2) {
        other = d;
      } else if (grp.members.size() <= 16 || grp.members.size() <= cx->subs.size()) {
        for (Cid m : grp.members)
          if (m != d && has(x, m)) {
            other = m;
            break;
          }
      } else {
        if (d != x && grp.count.contains(x)) other = x;
        for (std::size_t i = 0; other == kNone && i < cx->subs.size(); ++i) {
          Cid m = cx->subs[i];
          if (m != d && grp.count.contains(m)) other = m;
        }
      }
      if (other == kNone) continue;
      std::vector<ElFact> prem;
      if (record_traces) {
        if (x != d) prem.push_back(sub_fact(x, d));
        if (x != other && other != d) prem.push_back(sub_fact(x, other));
        prem.push_back(grp.origin);
      }
      push_sub(x, bottom_, rules::kDisjointClash, std::move(prem));
    }
  }
  if (bits & kNegFiller) {
    for (const auto& [r, e] : neg_of(d))
      for (std::size_t i = 0; i < cx->pred.size(); ++i) {
        auto [s, w] = cx->pred[i];
        if (!sub_or_eq(s, r)) continue;
        if (x == d) KAV_DERIVE(w, e, rules::kExLeft, sup_exist_fact(w, s, r, x));
        else KAV_DERIVE(w, e, rules::kExLeft, sup_exist_fact(w, s, r, x), sub_fact(x, d));
      }
  }
  if (bits & kTransSome) {
    Pid r = info_[d].some_p;
    if (props_[r].transitive)
      for (std::size_t i = 0; i < cx->pred.size(); ++i) {
        auto [s, w] = cx->pred[i];
        if (sub_or_eq(s, r))
          KAV_DERIVE_WITH(w, d, rules::kExLeftTrans, with_trans_origin({sup_exist_fact(w, s, r, x), sub_fact(x, d)}, r));
      }
  }
  if (record_traces && x != d && info_[x].kind != ConceptKind::RangeConj) {
    for (std::size_t i = 0; i < cx->pred.size(); ++i) {
      auto [s, w] = cx->pred[i];
      trace_extra_exist(w, s, d, rules::kExFillerSub, {exist_fact(w, s, x), sub_fact(x, d)});
    }
  }
}

// In a parallel run t's side runs in t's context, when t learns of the
// link (process_back_link); x's side runs here.
void Engine::process_link(const QueuedLink& q) {
  const Cid x = q.x;
  const Link& link = q.link;
  const Pid p = link.p;
  const Cid t = link.target;
  if (ctx_[x]->reached) nominal_on_link(x, link);
  if (!remote(t)) {
    // t learns of a new link together with the walk of its subsumers: the
    // subsumers it gains later reach x through its predecessors. A taken
    // link's walk gave the finished superclass what it gives x, and x took
    // that: on one thread it is not walked again (t's subsumers times the
    // links taken were most of the work on dense ontologies).
    if (deferred(q)) {
      defer_target(q);
    } else {
      if (q.fresh) ctx_[t]->pred.push_back({p, x});
      if (!q.taken || par_ != nullptr) process_link_at_target(x, p, t, link);
    }
  }
  // No pair of elements is related by owl:bottomObjectProperty.
  if (bottom_prop_ != kNone && sub_or_eq(p, bottom_prop_)) KAV_DERIVE(x, bottom_, rules::kBottomEx, exist_fact(x, p, t));
  // An individual linked to itself is its own successor too.
  if (link.self || (t == x && info_[x].kind == ConceptKind::Individual))
    for (const auto& [r, e] : neg_self_)
      if (sub_or_eq(p, r)) KAV_DERIVE(x, e, rules::kExLeft, sup_exist_fact(x, p, r, x));
  // Chains: x p t and t q u give x s u; x's predecessors w with w r x give
  // w s t. Contexts and their lists may grow meanwhile: indexes, not
  // iterators.
  for (std::size_t k = 0; k < chains_.size() + trans_chains_.size(); ++k) {
    const Chain ch = k < chains_.size() ? chains_[k] : trans_chains_[k - chains_.size()];
    if (sub_or_eq(p, ch.second))
      for (std::size_t i = 0; i < ctx_[x]->pred.size(); ++i) {
        const auto [q, w] = ctx_[x]->pred[i];
        if (!sub_or_eq(q, ch.first)) continue;
        if (link.self && w == x && has_self_edge(x, q))
          add_self(x, ch.sup, rules::kPropChain,
                   KAV_TRACED(chain_premises(k, sup_exist_fact(x, q, ch.first, x), sup_exist_fact(x, p, ch.second, x))));
        else
          add_exist(w, ch.sup, t, rules::kPropChain,
                    KAV_TRACED(chain_premises(k, sup_exist_fact(w, q, ch.first, x), sup_exist_fact(x, p, ch.second, t))));
      }
  }
  for (const auto& [d, owner] : props_[p].dom_star)
    KAV_DERIVE(x, d, rules::kPropertyDomain, sup_exist_fact(x, p, owner, t), told_origin(props_[owner].domains, d));
}

// On one thread a new link's target mostly lies far from the source in
// memory, out of cache. Its side of the link (the predecessor and the walk
// of its subsumers, one step as process_link has them) waits, and the
// waiting ones run in batches, by target: a target reached by several
// links is read once, and the next targets are asked for while one runs.
// A waiting link counts as queued work of its source, which therefore is
// not finished (its takers would miss what the walk gives it). Traces keep
// the order of the rules as they fire.
bool Engine::deferred(const QueuedLink& q) const {
  return par_ == nullptr && !record_traces && q.fresh && !q.taken && !q.link.self && q.x != q.link.target;
}

void Engine::defer_target(const QueuedLink& q) {
  if (target_waits_.size() < queued_.size()) target_waits_.resize(queued_.size(), 0);
  target_todo_.push_back(q);
  ++queued_[q.x];
  ++target_waits_[q.x];
  if (target_todo_.size() >= kTargetsWaiting) deliver_targets();
}

void Engine::deliver_target(const QueuedLink& q) {
  const Cid x = q.x;
  const Cid t = q.link.target;
  ctx_[t]->pred.push_back({q.link.p, x});
  process_link_at_target(x, q.link.p, t, q.link);
  --queued_[x];
  --target_waits_[x];
}

void Engine::deliver_targets() {
  std::vector<QueuedLink>& b = target_batch_;
  b.swap(target_todo_);
  std::sort(b.begin(), b.end(), [](const QueuedLink& a, const QueuedLink& c) { return a.link.target < c.link.target; });
  // In three steps ahead: the context pointers (and the sources' counts),
  // the contexts, then the lists that a target's step reads and grows.
  constexpr std::size_t kAhead = 8;
  const std::size_t n = b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 2 * kAhead < n) {
      const QueuedLink& f = b[i + 2 * kAhead];
      __builtin_prefetch(&ctx_[f.link.target]);
      __builtin_prefetch(&ctx_[f.x]);
      __builtin_prefetch(&queued_[f.x], 1);
    }
    if (i + kAhead < n) {
      const char* ct = reinterpret_cast<const char*>(ctx_[b[i + kAhead].link.target].get());
      __builtin_prefetch(ct, 1);
      __builtin_prefetch(ct + 64, 1);
    }
    if (i + kAhead / 2 < n) {
      const Context* ct = ctx_[b[i + kAhead / 2].link.target].get();
      ct->subs.prefetch();
      ct->pred.prefetch_write();
    }
    deliver_target(b[i]);
  }
  b.clear();
}

// The waiting links of d alone, ahead of the batch: d, all of whose pairs
// ran, may be finished then. They are mostly the last ones made. Returns
// whether their rules left d no work (no pair, no link: a chain may give d
// a link).
bool Engine::deliver_targets_of(Cid d) {
  const std::size_t links = link_todo_.size();
  for (std::size_t i = target_todo_.size(); i-- > 0 && target_waits_[d] != 0;) {
    if (target_todo_[i].x != d) continue;
    const QueuedLink q = target_todo_[i];
    target_todo_[i] = target_todo_.back();
    target_todo_.pop_back();
    deliver_target(q);
  }
  return queued_[d] == 0 && link_todo_.size() == links;
}

void Engine::process_link_at_target(Cid x, Pid p, Cid t, const Link& link) {
  if (par_ == nullptr) ++target_walks_;
  Context* ct = ctx_[t].get();
  if (record_traces) {
    if (t == link.filler)
      for (std::size_t i = 0; i < ct->subs.size(); ++i) {
        Cid c = ct->subs[i];
        if (c != t) trace_extra_exist(x, p, c, rules::kExFillerSub, {exist_fact(x, p, t), sub_fact(t, c)});
      }
  }
  if (ct->unsat) KAV_DERIVE(x, bottom_, rules::kBottomEx, exist_fact(x, p, t), sub_fact(t, bottom_));
  for (std::size_t k = 0; k < chains_.size() + trans_chains_.size(); ++k) {
    const Chain ch = k < chains_.size() ? chains_[k] : trans_chains_[k - chains_.size()];
    if (sub_or_eq(p, ch.first))
      for (std::size_t i = 0; i < ctx_[t]->succ.size(); ++i) {
        const Link l2 = ctx_[t]->succ[i];
        if (!sub_or_eq(l2.p, ch.second)) continue;
        // Two self-edges make one: the element is its own successor.
        if (link.self && l2.self)
          add_self(x, ch.sup, rules::kPropChain,
                   KAV_TRACED(chain_premises(k, sup_exist_fact(x, p, ch.first, x), sup_exist_fact(x, l2.p, ch.second, x))));
        else
          add_exist(x, ch.sup, l2.target, rules::kPropChain,
                    KAV_TRACED(chain_premises(k, sup_exist_fact(x, p, ch.first, t), sup_exist_fact(t, l2.p, ch.second, l2.target))));
      }
  }
  // The walk below gives what the last one through p gave while t's
  // subsumers are the same (they only grow) within one run of the rules.
  const bool cached = x != t && !record_traces;
  const std::uint32_t nsubs = static_cast<std::uint32_t>(ct->subs.size());
  if (cached && ct->walk_p == p && ct->walk_n == nsubs && ct->walk_run == run_count_) {
    for (std::size_t i = 0; i < ct->walk_k; ++i) KAV_DERIVE(x, ct->walk_out[i], rules::kExLeft);
    return;
  }
  absl::InlinedVector<Cid, 8> out;
  // t and its subsumers that fill a left-side existential or are one (when
  // x is t itself, deriving adds to the list walked: a copy is walked).
  absl::InlinedVector<Cid, 16> copy;
  if (x == t) {
    if (rule_bits_[t] & kNegMark) copy.push_back(t);
    for (Cid c : ct->subs)
      if (rule_bits_[c] & kNegMark) copy.push_back(c);
  }
  const std::size_t n = x == t ? copy.size() : ct->subs.size() + 1;
  const std::uint32_t up = up_mask(p);
  for (std::size_t i = 0; i < n; ++i) {
    const Cid c = x == t ? copy[i] : i == 0 ? t : ct->subs[i - 1];
    const std::uint8_t bits = rule_bits_[c];
    if ((bits & kNegMark) == 0) continue;
    if ((bits & kNegFiller) && (neg_mask(c) & up)) {
      for (const auto& [r, e] : neg_of(c)) {
        if (!sub_or_eq(p, r)) continue;
        if (cached) out.push_back(e);
        if (c == t) KAV_DERIVE(x, e, rules::kExLeft, sup_exist_fact(x, p, r, t));
        else KAV_DERIVE(x, e, rules::kExLeft, sup_exist_fact(x, p, r, t), sub_fact(t, c));
      }
    }
    if (bits & kTransSome) {
      const Pid r = info_[c].some_p;
      if (props_[r].transitive && sub_or_eq(p, r)) {
        if (cached) out.push_back(c);
        KAV_DERIVE_WITH(x, c, rules::kExLeftTrans, with_trans_origin({sup_exist_fact(x, p, r, t), sub_fact(t, c)}, r));
      }
    }
  }
  if (cached && out.size() <= Context::kWalkKept) {
    ct->walk_p = p;
    ct->walk_n = nsubs;
    ct->walk_run = run_count_;
    ct->walk_k = static_cast<std::uint8_t>(out.size());
    std::copy(out.begin(), out.end(), ct->walk_out);
  }
}

// Told cycles between named classes (equivalences among them) become one
// concept: the representative takes every member's rules, each other member
// keeps a single edge to it. Saturation then works once per cycle instead of
// once per member.
void Engine::collapse_told_cycles(BlockTeam* team) {
  const std::size_t n = info_.size();
  scc_rep_.resize(n);
  for (Cid c = 0; c < n; ++c) scc_rep_[c] = c;
  auto node = [&](Cid c) { return info_[c].kind == ConceptKind::Entity && c != top_ && c != bottom_; };
  // A cycle climbs somewhere: it has a told edge to a higher id, whose
  // source is on it. None at all is the common case (classes numbered as
  // told, or renumbered in their told order, come after their
  // superclasses). On a team every such source is found, and only they
  // start the walk below, which then meets every cycle and only what they
  // reach; on one thread the first one found is enough, and the walk starts
  // at every class (cheaper than a second look at every told edge).
  auto up_from = [&](Cid v) {
    if (!node(v)) return false;
    for (std::size_t i = 0, k = sup_count(v); i < k; ++i)
      if (const SupEdge e = sup_at(v, i); e.kind == SupEdge::Kind::Told && e.to > v && node(e.to)) return true;
    return false;
  };
  std::vector<Cid> roots;
  if (team != nullptr) {
    constexpr std::size_t kGrain = 8192;
    std::vector<std::vector<Cid>> parts(block_count(n, kGrain));
    team->for_blocks(n, kGrain, [&](std::size_t lo, std::size_t hi, std::size_t b, unsigned) {
      for (Cid v = static_cast<Cid>(lo); v < hi; ++v)
        if (up_from(v)) parts[b].push_back(v);
    });
    for (const auto& part : parts) roots.insert(roots.end(), part.begin(), part.end());
    if (roots.empty()) return;
  } else {
    Cid v = 0;
    while (v < n && !up_from(v)) ++v;
    if (v == n) return;
    for (Cid c = 0; c < n; ++c)
      if (node(c)) roots.push_back(c);
  }
  // Iterative Tarjan over Told edges between named classes; the cycles
  // then in the order of their least members, however they were met.
  std::vector<std::uint32_t> index(n, kNone), low(n, 0);
  std::vector<std::uint8_t> on_stack(n, 0);
  std::vector<Cid> stack;
  std::vector<std::pair<Cid, std::size_t>> call;
  std::uint32_t counter = 0;
  std::vector<std::vector<Cid>> sccs;
  for (Cid root : roots) {
    if (index[root] != kNone) continue;
    call.push_back({root, 0});
    index[root] = low[root] = counter++;
    stack.push_back(root);
    on_stack[root] = 1;
    while (!call.empty()) {
      auto& [v, i] = call.back();
      if (i < sup_count(v)) {
        const SupEdge e = sup_at(v, i++);
        if (e.kind != SupEdge::Kind::Told || !node(e.to)) continue;
        const Cid w = e.to;
        if (index[w] == kNone) {
          index[w] = low[w] = counter++;
          stack.push_back(w);
          on_stack[w] = 1;
          call.push_back({w, 0});
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      const Cid done = v;
      call.pop_back();
      if (!call.empty()) low[call.back().first] = std::min(low[call.back().first], low[done]);
      if (low[done] != index[done]) continue;
      std::vector<Cid> comp;
      Cid w;
      do {
        w = stack.back();
        stack.pop_back();
        on_stack[w] = 0;
        comp.push_back(w);
      } while (w != done);
      if (comp.size() > 1) {
        std::sort(comp.begin(), comp.end());
        sccs.push_back(std::move(comp));
      }
    }
  }
  std::sort(sccs.begin(), sccs.end());
  for (auto& comp : sccs) {
    const Cid r = comp.front();
    for (Cid m : comp) {
      scc_rep_[m] = r;
      block_to_lists(m);  // rewritten below
    }
  }
  // The left-side existentials whose filler joins a representative move
  // from the members' lists (logged ones first go to their lists, in order).
  if (!sccs.empty()) neg_log_to_lists([&](Cid f) { return scc_rep_[f] != f; });
  for (auto& comp : sccs) {
    const Cid r = comp.front();
    auto in_comp = [&](Cid c) { return c < n && scc_rep_[c] == r; };
    std::vector<SupEdge> sups;
    for (const SupEdge& e : told_sups_[r])
      if (!in_comp(e.to)) sups.push_back(e);
    for (Cid m : comp) {
      if (m == r) continue;
      for (const SupEdge& e : told_sups_[m])
        if (!in_comp(e.to)) sups.push_back(e);
      told_sups_[m].assign(1, SupEdge{r, SupEdge::Kind::Told});
      rule_bits_[m] |= kHasSups;
      for (const ExistEdge& e : told_exists_[m]) {
        told_exists_[r].push_back(e);
        rule_bits_[r] |= kHasExists;
      }
      told_exists_[m].clear();
      for (std::uint32_t cj : conj_of_[m]) {
        auto& ops = conjs_[cj].ops;
        for (Cid& op : ops)
          if (op == m) op = r;
        std::sort(ops.begin(), ops.end());
        ops.erase(std::unique(ops.begin(), ops.end()), ops.end());
        conj_at_.clear();  // the flat copy is made anew
        if (std::find(conj_of_[r].begin(), conj_of_[r].end(), cj) == conj_of_[r].end()) conj_of_[r].push_back(cj);
        rule_bits_[r] |= kHasConj;
      }
      conj_of_[m].clear();
      for (const auto& [p, e] : neg_exists_[m]) {
        add_neg_exist(r, p, e);
        info_[e].some_filler = r;
      }
      neg_exists_[m].clear();
      for (std::uint32_t g : disj_of_[m]) {
        auto& grp = disj_[g];
        for (Cid& x : grp.members)
          if (x == m) x = r;
        grp.count.clear();
        for (Cid x : grp.members) ++grp.count[x];
        if (std::find(disj_of_[r].begin(), disj_of_[r].end(), g) == disj_of_[r].end()) disj_of_[r].push_back(g);
        rule_bits_[r] |= kHasDisj;
      }
      disj_of_[m].clear();
      if (needs_context_[m]) needs_context_[r] = 1;
    }
    told_sups_[r] = std::move(sups);
    rule_bits_[r] |= kHasSups;
  }
}

// A named class whose only told knowledge is one named superclass, and that
// no rule looks for, derives exactly what that superclass derives: it gets
// no context, and the taxonomy reads it through its superclass.
void Engine::mark_pass_through(BlockTeam* team) {
  const std::size_t n = info_.size();
  pass_through_.resize(n);
  auto mark = [&](std::size_t lo, std::size_t hi, std::size_t, unsigned) {
    for (Cid c = static_cast<Cid>(lo); c < hi; ++c) {
      pass_through_[c] = kNone;
      if (info_[c].kind != ConceptKind::Entity || c == top_ || c == bottom_ || info_[c].has_context) continue;
      if (sup_count(c) != 1 || exist_count(c) != 0 || conj_count(c) != 0 || (rule_bits_[c] & kNegFiller) ||
          !disj_of_[c].empty() || needs_context_[c] || info_[c].neg_some)
        continue;
      const SupEdge e = sup_at(c, 0);
      if (e.kind != SupEdge::Kind::Told || info_[e.to].kind != ConceptKind::Entity || e.to == top_ ||
          e.to == bottom_)
        continue;
      pass_through_[c] = e.to;
    }
  };
  for_blocks_on(team, n, 8192, mark);
}

// The contexts in an order where what a concept's told knowledge leads to
// (its told superclasses and the fillers of its told existentials, through
// expressions) comes before it. A context then meets its link targets
// already saturated: the rules of a link read the target's finished
// subsumers in the linking context (one list walked, writes to one
// context), instead of each later subsumer of the target being sent to
// every predecessor (writes scattered over the contexts, mostly cache
// misses), and fewer of them are tried twice.
std::vector<Cid> Engine::dependency_order(const std::vector<Cid>& roots) const {
  // After a first saturation the walk does not pass through concepts
  // saturated then (what they lead to is saturated too): an addition's walk
  // stays within what it made, not everything its new concepts reach.
  const Cid settled = saturated_once_ ? saturated_limit_ : 0;
  return told_first(
      info_.size(), roots, [&](Cid c) { return sup_count(c) + exist_count(c); },
      [&](Cid c, std::size_t i) {
        const std::size_t ns = sup_count(c);
        return i < ns ? sup_at(c, i).to : exist_at(c, i - ns).filler;
      },
      settled);
}

// The entities in the order the contexts will run (dependency_order, from
// the ontology's told axioms before they load): concepts near in that order
// get near ids, so the id-indexed tables and the subsumer lists the rules
// walk stay close in memory. The classes in that order come first, then the
// other entities by id. Empty when the ids already follow it nearly
// everywhere: entities then keep their own ids.
std::vector<Cid> Engine::told_entity_order(const core::CoreOntology& ontology, std::size_t n, unsigned threads,
                                           BlockTeam* given) {
  const auto& records = ontology.entity_registry().records;
  const auto& store = ontology.axiom_store();
  const auto& axioms = store.axioms();
  const auto& dl = ontology.dl_store();
  // Edges from a class to what its told knowledge leads to, as CSR.
  // The named classes of an expression; sup: a conjunct, not a filler.
  // Only an order is at stake: the walk is bounded (expressions past the
  // arena or containing themselves are left to the loading to refuse).
  auto atoms_of = [&](core::CeId ce, auto&& fn) {
    absl::InlinedVector<std::pair<core::CeId, bool>, 16> stack{{ce, true}};
    for (int budget = 256; !stack.empty() && budget > 0; --budget) {
      const auto [id, sup] = stack.back();
      stack.pop_back();
      if (id >= dl.expressions.size()) continue;
      const ClassExpr& e = dl.expressions[id];
      if (const auto* a = e.get_if<ClassExpr::Atomic>()) fn(a->cls, sup);
      else if (const auto* a = e.get_if<ClassExpr::And>())
        for (core::CeId o : a->operands) stack.push_back({o, sup});
      else if (const auto* s = e.get_if<ClassExpr::Some>()) stack.push_back({s->filler, false});
    }
  };
  auto atomic = [&](core::CeId ce) -> std::optional<core::EntityId> {
    if (ce >= dl.expressions.size()) return std::nullopt;
    if (const auto* a = dl.expressions[ce].get_if<ClassExpr::Atomic>()) return a->cls;
    return std::nullopt;
  };
  // The edges of the told axioms, then of the DL store's axioms, numbered
  // as one range: items [begin, end) of it.
  const std::size_t told_items = axioms.size(), items = told_items + dl.axioms.size();
  auto edges_in = [&](std::size_t begin, std::size_t end, auto&& fn) {
    auto edge = [&](core::EntityId from, core::EntityId to, bool sup) {
      if (from < n && to < n && from != to) fn(from, to, sup);
    };
    for (std::size_t i = begin; i < std::min(end, told_items); ++i) {
      const auto id = static_cast<core::AxiomId>(i);
      if (!store.is_told_live(id)) continue;
      if (const auto* a = axioms[id].get_if<CoreAxiom::SubClassOf>()) edge(a->subclass, a->superclass, true);
      else if (const auto* a = axioms[id].get_if<CoreAxiom::SubClassOfExistential>())
        edge(a->subclass, a->filler, false);
    }
    for (std::size_t i = std::max(begin, told_items); i < end; ++i) {
      const DlAxiom& ax = dl.axioms[i - told_items];
      if (const auto* a = ax.get_if<DlAxiom::SubClassOf>()) {
        if (auto c = atomic(a->sub)) atoms_of(a->sup, [&](core::EntityId d, bool sup) { edge(*c, d, sup); });
      } else if (const auto* a = ax.get_if<DlAxiom::EquivalentClasses>()) {
        for (core::CeId m : a->members)
          if (auto c = atomic(m))
            for (core::CeId o : a->members)
              if (o != m && !atomic(o)) atoms_of(o, [&](core::EntityId d, bool sup) { edge(*c, d, sup); });
      }
    }
  };
  // Passes over blocks of the axioms, side by side when they are many (in
  // smaller blocks on a team already there: an axiom of the DL store costs
  // many told ones, and the DL store's come last, in a few blocks else).
  const std::size_t kGrain = given != nullptr ? 2048 : 32768;
  const std::size_t blocks = block_count(items, kGrain);
  const unsigned workers = block_workers(threads, items, kGrain);
  std::optional<BlockTeam> own;
  BlockTeam* team = given;
  if (team == nullptr && workers > 1) team = &own.emplace(workers);
  auto for_blocks = [&](auto&& fn) {
    if (team) team->for_blocks(items, kGrain, fn);
    else
      for (std::size_t b = 0; b < blocks; ++b) fn(b * kGrain, std::min(items, (b + 1) * kGrain), b, 0u);
  };
  // Ids that already follow the told order nearly everywhere stay: a first
  // pass only counts (no writes, the common case ends here).
  std::vector<std::pair<std::size_t, std::size_t>> counts(blocks);  // (edges, against)
  for_blocks([&](std::size_t begin, std::size_t end, std::size_t b, unsigned) {
    std::size_t e = 0, a = 0;
    edges_in(begin, end, [&](core::EntityId from, core::EntityId d, bool) {
      ++e;
      a += d > from;
    });
    counts[b] = {e, a};
  });
  std::size_t edges = 0, against = 0;
  for (const auto& [e, a] : counts) {
    edges += e;
    against += a;
  }
  if (against * 16 <= edges) return {};
  // The edges in their order, per block; then edges out (to what a class
  // leads to) and back (to its told subclasses).
  struct Edge {
    core::EntityId from, to;
    bool sup;
  };
  std::vector<std::vector<Edge>> block_edges(blocks);
  for_blocks([&](std::size_t begin, std::size_t end, std::size_t b, unsigned) {
    block_edges[b].reserve(counts[b].first);
    edges_in(begin, end, [&](core::EntityId from, core::EntityId d, bool sup) { block_edges[b].push_back({from, d, sup}); });
  });
  std::vector<std::uint32_t> off(n + 1, 0), back_off(n + 1, 0);
  std::vector<std::uint8_t> has_sup(n, 0);
  for (const auto& list : block_edges)
    for (const Edge& e : list) {
      ++off[e.from + 1];
      back_off[e.to + 1] += e.sup;
      has_sup[e.from] |= e.sup;
    }
  for (std::size_t i = 0; i < n; ++i) off[i + 1] += off[i];
  for (std::size_t i = 0; i < n; ++i) back_off[i + 1] += back_off[i];
  std::vector<Cid> to(off[n]), back(back_off[n]);
  {
    std::vector<std::uint32_t> at(off.begin(), off.end() - 1), back_at(back_off.begin(), back_off.end() - 1);
    for (const auto& list : block_edges)
      for (const Edge& e : list) {
        to[at[e.from]++] = e.to;
        if (e.sup) back[back_at[e.to]++] = e.from;
      }
  }
  block_edges = {};
  // The classes top-down, level by level along the told superclasses:
  // siblings come together, whatever their ids. Entities that are no class
  // count as seen from the start (the walk then reads no records).
  std::vector<std::uint8_t> seen(n);
  std::vector<std::vector<Cid>> top_parts(block_count(n, 8192));
  for_blocks_on(team, n, 8192, [&](std::size_t lo, std::size_t hi, std::size_t b, unsigned) {
    for (std::size_t e = lo; e < hi; ++e) {
      const bool cls = core::is_class_kind(records[e].kind);
      seen[e] = !cls || !has_sup[e];
      if (cls && !has_sup[e]) top_parts[b].push_back(static_cast<Cid>(e));
    }
  });
  own.reset();
  std::vector<Cid> roots;
  for (const auto& part : top_parts) roots.insert(roots.end(), part.begin(), part.end());
  // What only cycles reach is found by one cursor over the ids.
  for (std::size_t head = 0, cursor = 0;; ++head) {
    if (head == roots.size()) {
      for (; cursor < n && head == roots.size(); ++cursor)
        if (!seen[cursor]) {
          seen[cursor] = 1;
          roots.push_back(static_cast<Cid>(cursor));
        }
      if (head == roots.size()) break;
    }
    const Cid c = roots[head];
    for (std::uint32_t i = back_off[c]; i < back_off[c + 1]; ++i)
      if (!seen[back[i]]) {
        seen[back[i]] = 1;
        roots.push_back(back[i]);
      }
  }
  std::vector<Cid> order =
      told_first(n, roots, [&](Cid c) { return off[c + 1] - off[c]; },
                 [&](Cid c, std::size_t i) { return to[off[c] + i]; });
  std::vector<std::uint8_t> placed(n, 0);
  for (Cid c : order) placed[c] = 1;
  for (Cid e = 0; e < n; ++e)
    if (!placed[e]) order.push_back(e);
  return order;
}

void Engine::saturate() {
  if (cancelled_ || core::is_cancelled()) {
    cancelled_ = true;
    return;
  }
  place_told(threads);
  if (record_traces) emit_renamed_told();
  link_data_concepts();
  {
    // The passes over every concept before the rules run: on the loading's
    // team, when it kept one, or on one of their own when the concepts are
    // many (lent to the parallel run's first passes, and let go before the
    // rules run: idle, they would hold memory).
    const bool first = compress && !saturated_once_;
    std::unique_ptr<BlockTeam> kept = kept_team.take();
    constexpr std::size_t kOwnTeamMin = std::size_t{1} << 17;
    if (kept == nullptr && threads > 1 && info_.size() >= kOwnTeamMin && (first || rule_index_dirty_ || props_dirty_)) {
      kept = std::make_unique<BlockTeam>(threads);
      team_lent_ = true;
    }
    BlockTeam* const team = kept.get();
    finalize_properties(team);
    if (first) {
      collapse_told_cycles(team);
      mark_pass_through(team);
    }
    build_rule_index(team);
    kept_team.keep(std::move(kept));
  }
  const bool parallel = parallel_fits();
  ran_parallel_ = parallel;
  if (!parallel && std::exchange(team_lent_, false)) kept_team.take();
  if (!parallel) {
    if (record_traces) order_individual_roots();
    // The work list is a stack: the context started last runs first.
    const std::vector<Cid> order = dependency_order(pending_init_);
    for (std::size_t i = order.size(); i-- > 0;) {
      Cid c = order[i];
      if (pass_through(c) == kNone) init_context(c);
    }
    pending_init_.clear();
  }
  triggers_.clear();
  trigger_set_.clear();
  changed_props_.clear();
  changed_prop_set_.clear();
  run_to_fixpoint(parallel);
  if (!cancelled_ && !in_root_run_ && complete_nominal_roots()) run_to_fixpoint(false);
  saturated_once_ = true;
  top_applied_ = top_used_;
  saturated_limit_ = static_cast<Cid>(info_.size());
}

void Engine::add_neg_exist(Cid filler, Pid p, Cid e) {
  // Logged in order rather than pushed to the filler's list: a definition
  // names fillers anywhere, and a list per filler costs a cache miss and a
  // block of its own each time (build_rule_index sorts the log by filler).
  neg_log_.push_back({filler, {p, e}});
  rule_bits_[filler] |= kNegFiller;
  rule_index_dirty_ = true;
}

void Engine::neg_log_to_lists(const std::function<bool(Cid)>& which) {
  std::size_t kept = 0;
  for (const NegLogged& l : neg_log_) {
    if (which(l.filler)) neg_exists_[l.filler].push_back(l.entry);
    else neg_log_[kept++] = l;
  }
  neg_log_.resize(kept);
}

// Blocks of the rule index's passes.
constexpr std::size_t kRuleIndexGrain = 8192;

// The left-side existentials by filler in one flat table (the lists added
// since the last build move into it), and which of them are over a
// transitive property: the rules of a link look them up for most
// subsumers of its target, and scattered small lists miss the cache. The
// passes over every concept share a team when one is given: they mostly
// wait on fresh pages and far cache lines.
void Engine::build_rule_index(BlockTeam* team) {
  if (!rule_index_dirty_) return;
  rule_index_dirty_ = false;
  prop_up_mask_.assign(props_.size(), 0);
  for (Pid p = 0; p < props_.size(); ++p) {
    prop_up_mask_[p] = prop_bit(p);
    for (Pid q : props_[p].sup_plus) prop_up_mask_[p] |= prop_bit(q);
  }
  const std::size_t n = info_.size();
  const std::size_t old_n = neg_off_.empty() ? 0 : neg_off_.size() - 1;
  auto start = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };
  const std::size_t blocks = block_count(n, kRuleIndexGrain);
  auto each_block = [&](auto&& fn) {
    for_blocks_on(team, n, kRuleIndexGrain, [&](std::size_t begin, std::size_t end, std::size_t b, unsigned) {
      fn(static_cast<Cid>(begin), static_cast<Cid>(end), b);
    });
  };
  // Per filler: the entries of the last build, its list, then the log's
  // entries in their order (the order they were added in). A block owns
  // off[begin + 1 .. end]; off[c + 1] first counts the log's entries of c,
  // then their end within the block, then within the table.
  UnsetVector<std::uint64_t> off(n + 1);
  off[0] = 0;
  each_block([&](Cid begin, Cid end, std::size_t) { std::fill(off.begin() + begin + 1, off.begin() + end + 1, 0); });
  for (const NegLogged& l : neg_log_) ++off[l.filler + 1];
  std::vector<std::uint64_t> block_start(blocks + 1, 0);
  each_block([&](Cid begin, Cid end, std::size_t b) {
    std::uint64_t sum = 0;
    for (Cid c = begin; c < end; ++c) {
      sum += neg_exists_[c].size() + off[c + 1];
      if (c < old_n) sum += start(neg_off_[c + 1]) - start(neg_off_[c]);
      off[c + 1] = sum;
    }
    block_start[b + 1] = sum;
  });
  for (std::size_t b = 0; b < blocks; ++b) block_start[b + 1] += block_start[b];
  UnsetVector<PropCid> items(block_start[blocks]);
  UnsetVector<std::uint32_t> at(n);  // where the log's entries of each filler go
  each_block([&](Cid begin, Cid end, std::size_t b) {
    const std::uint64_t base = block_start[b];
    for (Cid c = begin; c < end; ++c) {
      PropCid* out = items.data() + (c == begin ? base : start(off[c]));
      off[c + 1] += base;
      if (c < old_n)
        out = std::copy(neg_items_.begin() + start(neg_off_[c]), neg_items_.begin() + start(neg_off_[c + 1]), out);
      if (!neg_exists_[c].empty()) {
        out = std::copy(neg_exists_[c].begin(), neg_exists_[c].end(), out);
        neg_exists_[c] = ThinVec<PropCid>();
      }
      at[c] = static_cast<std::uint32_t>(out - items.data());
    }
  });
  for (const NegLogged& l : neg_log_) items[at[l.filler]++] = l.entry;
  UnsetVector<NegLogged>().swap(neg_log_);
  each_block([&](Cid begin, Cid end, std::size_t) {
    for (Cid c = begin; c < end; ++c) {
      // at[c] is where c's entries end (off[c + 1] may be the next block's to write).
      const PropCid* const first = items.data() + start(off[c]);
      const PropCid* const last = items.data() + at[c];
      std::uint32_t mask = 0;
      for (const PropCid* e = first; e != last; ++e) mask |= prop_bit(e->p);
      off[c] |= std::uint64_t{mask} << 32;
      rule_bits_[c] &= static_cast<std::uint8_t>(~kTransSome);
      if ((rule_bits_[c] & kNegSome) && props_[info_[c].some_p].transitive) rule_bits_[c] |= kTransSome;
    }
  });
  neg_off_ = std::move(off);
  neg_items_ = std::move(items);
}

namespace {

// Concepts' told edges, gathered for their blocks.
struct ToldScratch {
  std::vector<SupEdge> sups;
  std::vector<ExistEdge> exists;
  std::vector<std::uint32_t> conj;
  void clear() {
    sups.clear();
    exists.clear();
    conj.clear();
  }
};

// A told block's header: its counts of superclasses, existentials and
// intersections (12, 10 and 10 bits), when they fit.
std::optional<std::uint32_t> told_header(std::size_t ns, std::size_t ne, std::size_t nc) {
  if (ns > 0xFFF || ne > 0x3FF || nc > 0x3FF) return std::nullopt;
  return static_cast<std::uint32_t>(ns | ne << 12 | nc << 22);
}

// One concept's block at the end of `words`; false, and nothing written,
// when its counts do not fit a header.
bool append_told_block(UnsetVector<std::uint32_t>& words, const ToldScratch& t) {
  const std::size_t ns = t.sups.size(), ne = t.exists.size(), nc = t.conj.size();
  const std::optional<std::uint32_t> header = told_header(ns, ne, nc);
  if (!header) return false;
  const std::size_t at = words.size();
  words.resize(at + 1 + 2 * ns + 3 * ne + nc);
  std::uint32_t* w = words.data() + at;
  *w++ = *header;
  for (const SupEdge& e : t.sups) {
    *w++ = e.to;
    *w++ = static_cast<std::uint32_t>(e.kind);
  }
  for (const ExistEdge& e : t.exists) {
    *w++ = e.p;
    *w++ = e.filler;
    *w++ = static_cast<std::uint32_t>(e.kind);
  }
  std::copy(t.conj.begin(), t.conj.end(), w);
  return true;
}

// Logs this long are placed on several threads (shorter ones take a few
// milliseconds on one).
constexpr std::size_t kParallelPlaceMin = std::size_t{1} << 16;

}  // namespace

void Engine::build_told_index() {
  // Additions after a build stay in the lists (the rules read both) until
  // they are worth a new build.
  if (told_added_ == 0 || (!told_words_.empty() && told_added_ * 8 < told_words_.size())) return;
  told_added_ = 0;
  const std::size_t n = info_.size();
  std::vector<std::uint32_t> off(n, 0);
  UnsetVector<std::uint32_t> words;
  words.reserve(told_words_.size() + n);
  ToldScratch t;
  for (Cid c = 0; c < n; ++c) {
    if (sup_count(c) + exist_count(c) + conj_count(c) == 0) continue;
    const ToldBlock b = told_block(c);
    t.clear();
    for (std::size_t i = 0, k = sup_count(c); i < k; ++i) t.sups.push_back(sup_at(c, i));
    for (std::size_t i = 0, k = exist_count(c); i < k; ++i) t.exists.push_back(exist_at(c, i));
    for (std::size_t i = 0; i < b.nc; ++i) t.conj.push_back(b.conj(i));
    t.conj.insert(t.conj.end(), conj_of_[c].begin(), conj_of_[c].end());
    const auto at = static_cast<std::uint32_t>(words.size());
    if (!append_told_block(words, t)) {  // too many for a header: kept in the lists
      block_to_lists(c);
      continue;
    }
    off[c] = at;
    told_sups_[c] = ThinVec<SupEdge>();
    told_exists_[c] = ThinVec<ExistEdge>();
    conj_of_[c] = ThinVec<std::uint32_t>();
    rule_bits_[c] = static_cast<std::uint8_t>((rule_bits_[c] & ~(kHasSups | kHasExists | kHasConj)) | kFlat);
  }
  words.shrink_to_fit();
  told_off_ = std::move(off);
  told_words_ = std::move(words);
}

void Engine::place_told(unsigned threads, BlockTeam* given) {
  if (!told_log_open_) return;
  told_log_open_ = false;
  placed_parallel_ = false;
  const UnsetVector<ToldLogged> log = std::exchange(told_log_, {});
  if (log.empty()) return;
  const std::size_t n = info_.size(), m = log.size();
  told_off_.assign(n, 0);
  told_added_ = 0;
  const unsigned workers = m < kParallelPlaceMin ? 1 : given != nullptr ? given->size() : std::clamp(threads, 1u, 64u);
  if (workers == 1) {
    place_range(0, static_cast<Cid>(n), log, told_words_);
    return;
  }
  // The log by ranges of concepts (each range's edges in their order, from
  // chunks of the log counted and copied side by side), then each range's
  // blocks on its own, joined in range order.
  placed_parallel_ = true;
  std::optional<BlockTeam> own;
  BlockTeam& team = given != nullptr ? *given : own.emplace(workers);
  const std::size_t ranges = std::size_t{workers} * 4, width = (n + ranges - 1) / ranges;
  const std::size_t chunk = (m + workers - 1) / workers, chunks = block_count(m, chunk);
  auto range_lo = [&](std::size_t r) { return static_cast<Cid>(std::min(n, r * width)); };
  std::vector<std::size_t> pos(chunks * ranges, 0);
  team.for_blocks(m, chunk, [&](std::size_t begin, std::size_t end, std::size_t b, unsigned) {
    std::size_t* count = pos.data() + b * ranges;
    for (std::size_t i = begin; i < end; ++i) ++count[log[i].lhs / width];
  });
  std::vector<std::size_t> range_start(ranges + 1, 0);
  for (std::size_t r = 0, total = 0; r < ranges; ++r) {
    range_start[r] = total;
    for (std::size_t b = 0; b < chunks; ++b) total += std::exchange(pos[b * ranges + r], total);
    range_start[r + 1] = total;
  }
  // Left unset: every entry is written once, side by side (clearing it
  // first would be a pass on one thread).
  const auto grouped = std::make_unique_for_overwrite<ToldLogged[]>(m);
  team.for_blocks(m, chunk, [&](std::size_t begin, std::size_t end, std::size_t b, unsigned) {
    std::size_t* at = pos.data() + b * ranges;
    for (std::size_t i = begin; i < end; ++i) grouped[at[log[i].lhs / width]++] = log[i];
  });
  std::vector<UnsetVector<std::uint32_t>> range_words(ranges);
  team.for_blocks(ranges, 1, [&](std::size_t r, std::size_t, std::size_t, unsigned) {
    const std::span<const ToldLogged> part(grouped.get() + range_start[r], grouped.get() + range_start[r + 1]);
    place_range(range_lo(r), range_lo(r + 1), part, range_words[r]);
  });
  std::vector<std::size_t> base(ranges + 1, 0);
  for (std::size_t r = 0; r < ranges; ++r) base[r + 1] = base[r] + range_words[r].size();
  told_words_.resize(base[ranges]);
  team.for_blocks(ranges, 1, [&](std::size_t r, std::size_t, std::size_t, unsigned) {
    std::copy(range_words[r].begin(), range_words[r].end(), told_words_.begin() + static_cast<std::ptrdiff_t>(base[r]));
    range_words[r] = {};
    for (Cid c = range_lo(r); c < range_lo(r + 1); ++c)
      if (rule_bits_[c] & kFlat) told_off_[c] += static_cast<std::uint32_t>(base[r]);
  });
}

void Engine::place_range(Cid lo, Cid hi, std::span<const ToldLogged> logged, UnsetVector<std::uint32_t>& words) {
  // Each concept's block laid out for all its logged edges, each edge
  // written straight to its place (in the order logged); duplicates then
  // close up within their block, leaving its last words unused.
  const std::size_t n = hi - lo;
  std::vector<std::uint32_t> ns(n, 0), ne(n, 0), nc(n, 0);
  for (const ToldLogged& l : logged) {
    const std::size_t i = l.lhs - lo;
    if (l.what == ToldLogged::Sup) ++ns[i];
    else if (l.what == ToldLogged::Exist) ++ne[i];
    else ++nc[i];
  }
  // The counts become where each kind's next edge goes.
  std::vector<std::uint32_t> start(n, 0);
  std::size_t size = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = std::size_t{ns[i]} + ne[i] + nc[i];
    if (k == 0) continue;
    start[i] = static_cast<std::uint32_t>(size);
    const std::uint32_t s0 = start[i] + 1, e0 = s0 + 2 * ns[i], c0 = e0 + 3 * ne[i];
    size = c0 + nc[i];
    ns[i] = s0;
    ne[i] = e0;
    nc[i] = c0;
  }
  words.assign(size, 0);
  std::uint32_t* const w = words.data();
  for (const ToldLogged& l : logged) {
    const std::size_t i = l.lhs - lo;
    if (l.what == ToldLogged::Sup) {
      w[ns[i]++] = l.a;
      w[ns[i]++] = static_cast<std::uint32_t>(l.kind);
    } else if (l.what == ToldLogged::Exist) {
      w[ne[i]++] = l.a;
      w[ne[i]++] = l.filler;
      w[ne[i]++] = static_cast<std::uint32_t>(l.kind);
    } else {
      w[nc[i]++] = l.a;
    }
  }
  // Duplicates by a scan while a concept's edges are few, else by a set.
  constexpr std::size_t kScanMax = 32;
  absl::flat_hash_set<std::pair<std::uint32_t, std::uint32_t>> seen_sups;
  absl::flat_hash_set<std::tuple<Pid, Cid, std::uint32_t>> seen_exists;
  // Keeps the first of equal entries of `width` words in [first, last);
  // returns the entries kept, moved to the front.
  auto keep_first = [&](std::uint32_t first, std::uint32_t last, std::size_t width, auto& seen, auto key) {
    const std::size_t count = (last - first) / width;
    if (count < 2) return count;
    const bool scan = count <= kScanMax;
    if (!scan) seen.clear();
    std::size_t kept = 0;
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint32_t* e = w + first + j * width;
      bool fresh = true;
      if (scan) {
        for (std::size_t q = 0; q < kept && fresh; ++q)
          fresh = !std::equal(e, e + width, w + first + q * width);
      } else {
        fresh = seen.insert(key(e)).second;
      }
      if (!fresh) continue;
      if (kept != j) std::copy(e, e + width, w + first + kept * width);
      ++kept;
    }
    return kept;
  };
  auto sup_key = [](const std::uint32_t* e) { return std::pair<std::uint32_t, std::uint32_t>{e[0], e[1]}; };
  auto exist_key = [](const std::uint32_t* e) { return std::tuple<Pid, Cid, std::uint32_t>{e[0], e[1], e[2]}; };
  for (std::size_t i = 0; i < n; ++i) {
    if (nc[i] == 0) continue;  // no edges
    // The cursors stand at the ends of the parts now.
    const std::uint32_t at = start[i], s0 = at + 1, e0 = ns[i], c0 = ne[i], end = nc[i];
    const std::size_t ks = keep_first(s0, e0, 2, seen_sups, sup_key);
    const std::size_t ke = keep_first(e0, c0, 3, seen_exists, exist_key);
    const std::size_t kc = end - c0;
    if (ks * 2 != e0 - s0 || ke * 3 != c0 - e0) {
      std::memmove(w + s0 + 2 * ks, w + e0, 3 * ke * sizeof(std::uint32_t));
      std::memmove(w + s0 + 2 * ks + 3 * ke, w + c0, kc * sizeof(std::uint32_t));
    }
    const Cid c = static_cast<Cid>(lo + i);
    if (const std::optional<std::uint32_t> header = told_header(ks, ke, kc)) {
      w[at] = *header;
      told_off_[c] = at;
      rule_bits_[c] |= kFlat;
      continue;
    }
    // Too many for a header: in the lists (the block's words stay unused).
    const std::uint32_t* e = w + s0;
    for (std::size_t j = 0; j < ks; ++j, e += 2) told_sups_[c].push_back({e[0], static_cast<SupEdge::Kind>(e[1])});
    for (std::size_t j = 0; j < ke; ++j, e += 3)
      told_exists_[c].push_back({e[0], e[1], static_cast<SupEdge::Kind>(e[2])});
    for (std::size_t j = 0; j < kc; ++j) conj_of_[c].push_back(e[j]);
    if (ks != 0) rule_bits_[c] |= kHasSups;
    if (ke != 0) rule_bits_[c] |= kHasExists;
    if (kc != 0) rule_bits_[c] |= kHasConj;
  }
}

Engine::ToldLists Engine::told_lists(Cid c) const {
  ToldLists out;
  for (std::size_t i = 0, k = sup_count(c); i < k; ++i) out.sups.push_back(sup_at(c, i));
  for (std::size_t i = 0, k = exist_count(c); i < k; ++i) out.exists.push_back(exist_at(c, i));
  const ToldBlock b = told_block(c);
  for (std::size_t i = 0; i < b.nc; ++i) out.conj.push_back(b.conj(i));
  out.conj.insert(out.conj.end(), conj_of_[c].begin(), conj_of_[c].end());
  return out;
}

// A concept's block moves in front of what its lists hold.
void Engine::block_to_lists(Cid c) {
  const ToldBlock b = told_block(c);
  if (b.w == nullptr) return;
  ThinVec<SupEdge> sups;
  ThinVec<ExistEdge> exists;
  ThinVec<std::uint32_t> conj;
  for (std::size_t i = 0; i < b.ns; ++i) sups.push_back(b.sup(i));
  for (const SupEdge& e : told_sups_[c]) sups.push_back(e);
  for (std::size_t i = 0; i < b.ne; ++i) exists.push_back(b.exist(i));
  for (const ExistEdge& e : told_exists_[c]) exists.push_back(e);
  for (std::size_t i = 0; i < b.nc; ++i) conj.push_back(b.conj(i));
  for (std::uint32_t cj : conj_of_[c]) conj.push_back(cj);
  std::uint8_t bits = rule_bits_[c] & static_cast<std::uint8_t>(~kFlat);
  if (!sups.empty()) bits |= kHasSups;
  if (!exists.empty()) bits |= kHasExists;
  if (!conj.empty()) bits |= kHasConj;
  rule_bits_[c] = bits;
  told_sups_[c] = std::move(sups);
  told_exists_[c] = std::move(exists);
  conj_of_[c] = std::move(conj);
}

// The intersections added since the last run join the flat copy (those in
// it do not change, but when told cycles are collapsed: it is then made
// anew).
void Engine::build_conj_words() {
  if (conj_at_.empty()) {
    conj_words_.clear();
    conj_at_.push_back(0);
  }
  for (std::size_t cj = conj_at_.size() - 1; cj < conjs_.size(); ++cj) {
    conj_words_.push_back(conjs_[cj].result);
    conj_words_.insert(conj_words_.end(), conjs_[cj].ops.begin(), conjs_[cj].ops.end());
    conj_at_.push_back(static_cast<std::uint32_t>(conj_words_.size()));
  }
}

// What the next work item reads first, asked for while this one runs (on
// one thread, most of what it reads is far from what the last one read): a
// link's target's subsumers (its context was asked for when the link was
// made), a pair's told block.
void Engine::prefetch_next() const {
  if (!link_todo_.empty()) {
    if (deferred(link_todo_.back())) return;  // its target is asked for in its batch
    if (const Context* ct = ctx_[link_todo_.back().link.target].get()) ct->subs.prefetch();
  } else if (!todo_.empty()) {
    const Cid d = todo_.back().d & ~kTaken;
    if (rule_bits_[d] & kFlat) __builtin_prefetch(told_words_.data() + told_off_[d]);
  }
}

void Engine::run_to_fixpoint(bool parallel) {
  // A new run may have new rules: the kept walks of the last runs go. The
  // count restarts after 255 runs, and then no kept walk may survive.
  if (++run_count_ == 0) {
    for (const ContextPtr& c : ctx_)
      if (c) c->walk_p = kNone;
    run_count_ = 1;
  }
  build_rule_index();
  build_told_index();
  build_conj_words();
  block_taken_.assign(info_.size(), 0);
  queued_.resize(info_.size(), 0);
  const ArenaScope scope(arenas_.at(0));
  // Polled every few hundred rules (a call, a thread-local read and an
  // atomic load): one rule may walk thousands of links.
  constexpr std::uint32_t kPollMask = 255;
  std::uint32_t steps = 0;
  do {
    if (parallel) {
      saturate_parallel();
      if (cancelled_) return;
      continue;
    }
    for (;;) {
      if ((++steps & kPollMask) == 0 && core::is_cancelled()) {
        cancelled_ = true;
        return;
      }
      if (!link_todo_.empty()) {
        const QueuedLink q = link_todo_.back();
        link_todo_.pop_back();
        prefetch_next();
        process_link(q);
        continue;
      }
      if (!todo_.empty()) {
        Item it = todo_.back();
        todo_.pop_back();
        prefetch_next();
        process_sub(it.x, it.d);
        continue;
      }
      if (!target_todo_.empty()) {
        deliver_targets();
        continue;
      }
      break;
    }
  } while (copy_nominal_facts() | nominal_self_edges());
}

// A class below {a} holds what a's context derived from outside (the
// ranges of a's asserted links): the other rules reach it through a's told
// knowledge only. Returns whether anything was added.
bool Engine::copy_nominal_facts() {
  if (!nominal_sups_) return false;
  bool added = false;
  for (Cid y = 0; y < info_.size(); ++y) {
    if (!info_[y].has_context) continue;
    // The individuals first: deriving adds to y's subsumers.
    std::vector<Cid> individuals;
    for (Cid a : ctx_[y]->subs)
      if (info_[a].kind == ConceptKind::Individual && info_[a].has_context) individuals.push_back(a);
    for (const Cid a : individuals) {
      std::vector<Cid> missing;
      for (Cid d : ctx_[a]->subs)
        if (d != y && !ctx_[y]->subs.contains(d)) missing.push_back(d);
      for (Cid d : missing) KAV_DERIVE(y, d, rules::kSubTransForward, sub_fact(y, a), sub_fact(a, d));
      added = added || !missing.empty();
    }
  }
  return added;
}

void Engine::refire_changes() {
  place_told(threads);
  link_data_concepts();
  finalize_properties();
  const bool need_top = top_used_ && !top_applied_;
  // A pair holding a concept made since the last saturation is still queued
  // and runs with the rules as they are now: only older triggers need their
  // pairs run again. Most additions name new classes only, and then no
  // context needs a look.
  std::vector<Cid> old_triggers;
  for (Cid t : triggers_)
    if (t < saturated_limit_) old_triggers.push_back(t);
  const bool walk_links = !changed_props_.empty() || self_rules_added_;
  if (old_triggers.empty() && !walk_links && !need_top) return;
  for (Cid c = 0; c < info_.size(); ++c) {
    if (!info_[c].has_context) continue;
    Context* cx = ctx_[c].get();
    // Walk the shorter side: the triggers, or the context and its
    // subsumers.
    if (old_triggers.size() <= cx->subs.size() + 1) {
      for (Cid t : old_triggers)
        if (t == c || cx->subs.contains(t)) queue_sub(c, t);
    } else if (!old_triggers.empty()) {
      if (c < saturated_limit_ && trigger_set_.contains(c)) queue_sub(c, c);
      for (Cid t : cx->subs)
        if (t < saturated_limit_ && trigger_set_.contains(t)) queue_sub(c, t);
    }
    if (walk_links) {
      std::size_t n = cx->succ.size();
      for (std::size_t i = 0; i < n; ++i) {
        Link link = ctx_[c]->succ[i];
        if (link.self) {
          // The element is its own successor: it takes new ranges itself.
          if (!changed_prop_set_.contains(link.p) && !self_rules_added_) continue;
          if (changed_prop_set_.contains(link.p)) take_ranges(c, link.p, c);
          queue_link(c, link);
          continue;
        }
        if (self_rules_added_ && link.target == c && info_[c].kind == ConceptKind::Individual)
          queue_link(c, link);
        if (!changed_prop_set_.contains(link.p)) continue;
        // An asserted object is its own successor: it takes new ranges itself.
        if (info_[link.filler].kind == ConceptKind::Individual &&
            (info_[c].kind == ConceptKind::Individual || c == top_))
          take_ranges(c, link.p, link.filler);
        // A property that gained ranges joins them into a new successor.
        Cid target = range_conj(link.filler, link.p);
        if (target != link.target && !has_link_key(c, *ctx_[c], link.p, target)) {
          if (record_traces) {
            std::vector<ElFact> prem{exist_fact(c, link.p, link.filler)};
            for (const auto& o : props_[link.p].range_origins) prem.push_back(o);
            trace(rules::kRangeConj, std::move(prem), exist_fact(c, link.p, target));
          }
          init_context(target);
          Link nl{link.p, target, link.filler};
          push_link(c, *ctx_[c], nl);
          ctx_[target]->pred.push_back({link.p, c});
          queue_link(c, nl);
          if (record_traces) trace_link_extras(c, nl);
        }
        queue_link(c, link);
      }
    }
    if (need_top && c != top_) push_sub(c, top_, rules::kTopIntro, {});
    for (Pid p : reflexive_)
      if (changed_prop_set_.contains(p)) add_self(c, p, rules::kReflexiveSelf, reflexive_premises(p));
  }
  self_rules_added_ = false;
}

}  // namespace kavrendil::el::detail
