#include "facade/swrl_chain.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <span>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/axiom_index.hpp"
#include "core/axiom_store.hpp"
#include "core/cancel.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"
#include "datatype/datatype.hpp"
#include "el/el.hpp"
#include "facade/el_adapter.hpp"
#include "facade/rl_road.hpp"
#include "rl/export.hpp"

namespace kavrendil::facade {
namespace {

using core::EntityId;
using core::EntityKind;
using core::SwrlAtom;
using core::SwrlDArg;
using core::SwrlIArg;

constexpr std::string_view kOwlNothing = "http://www.w3.org/2002/07/owl#Nothing";
constexpr std::string_view kXsd = "http://www.w3.org/2001/XMLSchema#";
constexpr std::string_view kXsdString = "http://www.w3.org/2001/XMLSchema#string";

using core::is_individual_kind;

std::optional<EntityId> datatype_entity(const core::CoreOntology& ontology, std::string_view iri) {
  if (iri.empty()) return std::nullopt;
  return core::find_entity(ontology, iri);
}

// sameAs classes of the fact ontology: union-find over every SameIndividual
// axiom of both stores.
class SameAs {
 public:
  explicit SameAs(const core::CoreOntology& ontology) {
    const core::AxiomStore& store = ontology.axiom_store();
    for (core::AxiomId id : core::axiom_ids_of_kind(ontology.axiom_index(), core::AxiomKind::SameIndividual)) {
      if (!store.is_live(id)) continue;
      if (const auto* s = store.axioms()[id].get_if<core::CoreAxiom::SameIndividual>()) join_all(s->members);
    }
    for (const core::DlAxiom& axiom : ontology.dl_store().axioms) {
      if (const auto* s = axiom.get_if<core::DlAxiom::SameIndividual>()) join_all(s->members);
    }
  }
  EntityId rep(EntityId x) const {
    auto it = parent_.find(x);
    while (it != parent_.end() && it->second != x) {
      x = it->second;
      it = parent_.find(x);
    }
    return x;
  }
  bool same(EntityId a, EntityId b) const { return a == b || rep(a) == rep(b); }
  // Every member of x's class, x included.
  std::vector<EntityId> members(EntityId x) const {
    auto it = members_.find(rep(x));
    if (it == members_.end()) return {x};
    return it->second;
  }

 private:
  EntityId find(EntityId x) {
    EntityId root = x;
    for (auto it = parent_.find(root); it != parent_.end() && it->second != root; it = parent_.find(root)) {
      root = it->second;
    }
    return root;
  }
  void join_all(const std::vector<EntityId>& ids) {
    for (std::size_t i = 1; i < ids.size(); ++i) {
      const EntityId a = find(ids[0]);
      const EntityId b = find(ids[i]);
      if (a == b) continue;
      const EntityId lo = std::min(a, b), hi = std::max(a, b);
      parent_[hi] = lo;
      parent_.try_emplace(lo, lo);
      auto& into = members_[lo];
      if (into.empty()) into.push_back(lo);
      auto from = members_.find(hi);
      if (from != members_.end()) {
        into.insert(into.end(), from->second.begin(), from->second.end());
        members_.erase(from);
      } else {
        into.push_back(hi);
      }
    }
  }
  absl::flat_hash_map<EntityId, EntityId> parent_;
  absl::flat_hash_map<EntityId, std::vector<EntityId>> members_;
};

// Data values compare by the value they denote, not by their text:
// "01"^^xsd:integer is 1 and "2"^^xsd:integer equals "2.0"^^xsd:decimal.
// A value without a datatype (one the ontology does not name) only equals
// the same text without a datatype; an undecidable comparison is "not equal",
// so no rule fires on a guess.
bool same_value(const datatype::DatatypeContext& dt, const SwrlDataValue& a, const SwrlDataValue& b) {
  if (a == b) return true;
  if (!a.datatype || !b.datatype) return false;
  return dt.equality(datatype::LiteralValue{a.lexical, *a.datatype}, datatype::LiteralValue{b.lexical, *b.datatype}) ==
         datatype::Membership::Yes;
}

// The value as the store writes it: one without a datatype is a plain
// literal, an xsd:string.
std::expected<core::DataLiteral, core::CoreError> store_literal(const core::CoreOntology& ontology,
                                                                const SwrlDataValue& v) {
  if (!v.datatype) return core::DataLiteral{v.lexical, std::string(kXsdString)};
  auto record = core::entity_at(ontology, *v.datatype);
  if (!record) return std::unexpected(std::move(record.error()));
  auto text = core::iri_text(ontology, record->iri);
  if (!text) return std::unexpected(std::move(text.error()));
  return core::DataLiteral{v.lexical, std::string(*text)};
}

struct DataFact {
  EntityId subject;
  SwrlDataValue value;
};

// What one iteration matches against: the (possibly materialised) facts, the
// sameAs classes and the EL taxonomy of the ontology at the iteration's start.
class Facts {
 public:
  Facts(const core::CoreOntology& facts, const core::Taxonomy* taxonomy, const SwrlEntailmentOracle* oracle = nullptr,
        const SwrlEntailmentOracle* differences = nullptr)
      : o_(facts), same_(facts), taxonomy_(taxonomy), datatypes_(facts), oracle_(oracle), differences_(differences) {}

  // The first question the oracle could not answer: matching then stops.
  bool undecided() const { return undecided_; }
  bool over_cap() const { return over_cap_; }
  // Whether a choice was left since the last call.
  bool take_choice() { return std::exchange(choice_left_, false); }
  void leave_choice() { choice_left_ = true; }
  // A difference atom over x and y, which the ontology neither proves
  // different nor the same.
  void leave_different(EntityId x, EntityId y) {
    choice_left_ = true;
    undecided_different_.emplace_back(x, y);
  }
  std::vector<std::pair<EntityId, EntityId>>& undecided_different() { return undecided_different_; }

  const core::CoreOntology& ontology() const { return o_; }
  const SameAs& same() const { return same_; }
  const datatype::DatatypeContext& datatypes() const { return datatypes_; }

  bool subclass(EntityId sub, EntityId sup) const {
    if (sub == sup) return true;
    if (taxonomy_ != nullptr) return core::is_subclass(*taxonomy_, sub, sup);
    return core::told_superclass_reaches(o_, std::span<const EntityId>(&sub, 1), sup);
  }

  // x is an instance of cls: a type of x, or of an individual the same as x;
  // beyond those, what the oracle proves.
  bool has_type(EntityId x, EntityId cls) {
    if (told_classes(x).contains(cls)) return true;
    if (taxonomy_ != nullptr) {
      for (EntityId m : same_.members(x)) {
        for (EntityId t : core::told_types(o_, m)) {
          if (subclass(t, cls)) return true;
        }
      }
    }
    if (oracle_ == nullptr || undecided_) return false;
    auto [it, fresh] = types_asked_.try_emplace(std::pair{x, cls}, false);
    if (fresh) it->second = may_ask() && ask(oracle_->type(o_, x, cls));
    return it->second;
  }

  // The classes of x's told types and of those of its sameAs class, with
  // every told superclass of them: kept per individual, since a rule round
  // asks about x once per class atom.
  const absl::flat_hash_set<EntityId>& told_classes(EntityId x) {
    auto [it, fresh] = told_classes_.try_emplace(same_.rep(x));
    if (!fresh) return it->second;
    auto& out = it->second;
    for (EntityId m : same_.members(x)) core::climb_told_superclasses(o_, core::told_types(o_, m), out);
    return out;
  }

  // x and y differ in every model, though no axiom says so.
  bool entailed_different(EntityId x, EntityId y) {
    if (differences_ == nullptr || !differences_->different || undecided_) return false;
    const EntityId a = same_.rep(x), b = same_.rep(y);
    auto [it, fresh] = different_asked_.try_emplace(std::pair{std::min(a, b), std::max(a, b)}, false);
    if (fresh) it->second = may_ask() && ask(differences_->different(o_, x, y));
    return it->second;
  }

  // Every individual of the ontology: what a rule variable ranges over.
  const std::vector<EntityId>& individuals() {
    if (!individuals_) {
      individuals_.emplace();
      const auto& records = o_.entity_registry().records;
      for (std::size_t i = 0; i < records.size(); ++i) {
        if (is_individual_kind(records[i].kind)) individuals_->push_back(static_cast<EntityId>(i));
      }
    }
    return *individuals_;
  }

  const std::vector<EntityId>& instances(EntityId cls) {
    auto [it, fresh] = instances_.try_emplace(cls);
    if (!fresh) return it->second;
    for (EntityId x : individuals()) {
      if (has_type(x, cls)) it->second.push_back(x);
    }
    return it->second;
  }

  const std::vector<std::pair<EntityId, EntityId>>& pairs(EntityId property) {
    auto [it, fresh] = pairs_.try_emplace(property);
    if (!fresh) return it->second;
    auto& out = it->second;
    const core::AxiomStore& store = o_.axiom_store();
    for (core::AxiomId id :
         core::axiom_ids_of_kind(o_.axiom_index(), core::AxiomKind::ObjectPropertyAssertion)) {
      if (!store.is_live(id)) continue;
      const auto* a = store.axioms()[id].get_if<core::CoreAxiom::ObjectPropertyAssertion>();
      if (a != nullptr && a->property == property) out.emplace_back(a->subject, a->object);
    }
    for (const core::DlAxiom& axiom : o_.dl_store().axioms) {
      const auto* a = axiom.get_if<core::DlAxiom::ObjectPropertyAssertion>();
      if (a == nullptr || a->property.id != property) continue;
      // An assertion over the inverse relates the two the other way round.
      if (a->property.is_inverse()) out.emplace_back(a->object, a->subject);
      else out.emplace_back(a->subject, a->object);
    }
    if (oracle_ != nullptr) {
      // Every other pair of named individuals the oracle proves.
      const auto& records = o_.entity_registry().records;
      absl::flat_hash_set<std::pair<EntityId, EntityId>> told(out.begin(), out.end());
      for (EntityId s = 0; s < records.size() && !undecided_; ++s) {
        if (!is_individual_kind(records[s].kind)) continue;
        for (EntityId o = 0; o < records.size() && !undecided_; ++o) {
          if (!is_individual_kind(records[o].kind) || told.contains(std::pair{s, o})) continue;
          if (may_ask() && ask(oracle_->pair(o_, s, property, o))) out.emplace_back(s, o);
        }
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  // The pairs of the property whose subject is the same as x.
  const std::vector<std::pair<EntityId, EntityId>>& pairs_from(EntityId property, EntityId x) {
    auto [it, fresh] = by_subject_.try_emplace(property);
    if (fresh) {
      for (const auto& pair : pairs(property)) it->second[same_.rep(pair.first)].push_back(pair);
    }
    static const std::vector<std::pair<EntityId, EntityId>> kNone;
    auto found = it->second.find(same_.rep(x));
    return found == it->second.end() ? kNone : found->second;
  }

  // The pair (s, o) of the property holds, up to sameAs.
  bool holds(EntityId property, EntityId s, EntityId o) {
    auto [it, fresh] = pair_sets_.try_emplace(property);
    if (fresh) {
      for (const auto& [ps, po] : pairs(property)) it->second.emplace(same_.rep(ps), same_.rep(po));
    }
    return it->second.contains(std::pair{same_.rep(s), same_.rep(o)});
  }

  const std::vector<DataFact>& data(EntityId property) {
    auto [it, fresh] = data_.try_emplace(property);
    if (!fresh) return it->second;
    auto& out = it->second;
    const core::AxiomStore& store = o_.axiom_store();
    for (core::AxiomId id :
         core::axiom_ids_of_kind(o_.axiom_index(), core::AxiomKind::DataPropertyAssertion)) {
      if (!store.is_live(id)) continue;
      const auto* a = store.axioms()[id].get_if<core::CoreAxiom::DataPropertyAssertion>();
      if (a == nullptr || a->property != property) continue;
      out.push_back({a->individual, {a->value.lexical, datatype_entity(o_, a->value.datatype)}});
    }
    const core::DlStore& dl = o_.dl_store();
    auto literal = [&](core::DeId d) -> std::optional<SwrlDataValue> {
      if (d >= dl.data_exprs.size()) return std::nullopt;
      const auto* lit = dl.data_exprs[d].get_if<core::DataExpr::Literal>();
      if (lit == nullptr) return std::nullopt;
      return SwrlDataValue{lit->lexical, lit->datatype};
    };
    // Only values the ontology names count: a range with more than one value
    // (DataSomeValuesFrom) does not say which value the individual has.
    for (const core::DlAxiom& axiom : dl.axioms) {
      if (const auto* a = axiom.get_if<core::DlAxiom::DataPropertyAssertion>(); a && a->property == property) {
        if (auto v = literal(a->value)) out.push_back({a->subject, std::move(*v)});
      } else if (const auto* c = axiom.get_if<core::DlAxiom::ClassAssertion>(); c && c->cls < dl.expressions.size()) {
        const auto* hv = dl.expressions[c->cls].get_if<core::ClassExpr::DataHasValue>();
        if (hv != nullptr && hv->property == property) {
          if (auto v = literal(hv->value)) out.push_back({c->individual, std::move(*v)});
        }
      }
    }
    if (oracle_ != nullptr && oracle_->value) {
      // Every other written value of a named individual the oracle proves
      // (through a data range with one value, say).
      for (const SwrlDataValue& v : written_values()) {
        const auto as_stored = store_literal(o_, v);
        if (!as_stored) continue;
        for (EntityId x : individuals()) {
          if (undecided_) return out;
          const bool known = std::any_of(out.begin(), out.end(), [&](const DataFact& f) {
            return same_.same(f.subject, x) && same_value(datatypes_, f.value, v);
          });
          if (!known && may_ask() && ask(oracle_->value(o_, x, property, *as_stored))) out.push_back({x, v});
        }
      }
    }
    return out;
  }

  // The values the ontology writes, in its axioms and its rules: what a data
  // variable ranges over.
  const std::vector<SwrlDataValue>& written_values() {
    if (written_) return *written_;
    written_.emplace();
    absl::flat_hash_set<std::pair<std::string, std::optional<EntityId>>> seen;
    auto add = [&](SwrlDataValue v) {
      if (seen.emplace(v.lexical, v.datatype).second) written_->push_back(std::move(v));
    };
    const core::AxiomStore& store = o_.axiom_store();
    for (core::AxiomId id : core::axiom_ids_of_kind(o_.axiom_index(), core::AxiomKind::DataPropertyAssertion)) {
      if (!store.is_live(id)) continue;
      if (const auto* a = store.axioms()[id].get_if<core::CoreAxiom::DataPropertyAssertion>()) {
        add({a->value.lexical, datatype_entity(o_, a->value.datatype)});
      }
    }
    for (const core::DataExpr& e : o_.dl_store().data_exprs) {
      if (const auto* lit = e.get_if<core::DataExpr::Literal>()) add({lit->lexical, lit->datatype});
    }
    for (const core::SwrlRule& rule : o_.swrl_rules()) {
      for (const auto* atoms : {&rule.body, &rule.head}) {
        for (const SwrlAtom& atom : *atoms) {
          const SwrlDArg* arg = nullptr;
          if (const auto* d = atom.get_if<SwrlAtom::DataProperty>()) arg = &d->value;
          if (const auto* r = atom.get_if<SwrlAtom::DataRange>()) arg = &r->arg;
          if (const auto* l = arg != nullptr ? arg->get_if<SwrlDArg::Literal>() : nullptr) {
            add({l->lexical, l->datatype ? l->datatype : datatype_entity(o_, kXsdString)});
          }
        }
      }
    }
    return *written_;
  }

 private:
  bool may_ask() {
    if (++asked_ <= kSwrlMaxEntailmentChecks) return true;
    over_cap_ = undecided_ = true;
    return false;
  }
  bool ask(std::optional<bool> answer) {
    if (!answer) undecided_ = true;
    return answer.value_or(false);
  }

  const core::CoreOntology& o_;
  SameAs same_;
  const core::Taxonomy* taxonomy_;
  datatype::DatatypeContext datatypes_;
  const SwrlEntailmentOracle* oracle_;
  const SwrlEntailmentOracle* differences_;
  bool undecided_ = false;
  bool over_cap_ = false;
  std::uint64_t asked_ = 0;
  absl::flat_hash_map<std::pair<EntityId, EntityId>, bool> types_asked_;
  absl::flat_hash_map<std::pair<EntityId, EntityId>, bool> different_asked_;
  bool choice_left_ = false;
  std::vector<std::pair<EntityId, EntityId>> undecided_different_;
  std::optional<std::vector<SwrlDataValue>> written_;
  std::optional<std::vector<EntityId>> individuals_;
  absl::flat_hash_map<EntityId, std::vector<EntityId>> instances_;
  absl::flat_hash_map<EntityId, absl::flat_hash_set<EntityId>> told_classes_;
  absl::flat_hash_map<EntityId, std::vector<std::pair<EntityId, EntityId>>> pairs_;
  absl::flat_hash_map<EntityId, std::vector<DataFact>> data_;
  absl::flat_hash_map<EntityId, absl::flat_hash_set<std::pair<EntityId, EntityId>>> pair_sets_;
  absl::flat_hash_map<EntityId, absl::flat_hash_map<EntityId, std::vector<std::pair<EntityId, EntityId>>>> by_subject_;
};

std::optional<EntityId> resolve_iarg(const SwrlIArg& arg, const SwrlBinding& b) {
  if (const auto* i = arg.get_if<SwrlIArg::Individual>()) return i->id;
  const auto& name = arg.as<SwrlIArg::Variable>().name;
  auto it = b.individuals.find(name);
  if (it == b.individuals.end()) return std::nullopt;
  return it->second;
}

std::optional<SwrlDataValue> resolve_darg(const SwrlDArg& arg, const SwrlBinding& b) {
  if (const auto* l = arg.get_if<SwrlDArg::Literal>()) return SwrlDataValue{l->lexical, l->datatype};
  auto it = b.data.find(arg.as<SwrlDArg::Variable>().name);
  if (it == b.data.end()) return std::nullopt;
  return it->second;
}

std::optional<SwrlBinding> bind_individual(const std::string& name, EntityId x, const SwrlBinding& b,
                                           const SameAs& same) {
  if (auto it = b.individuals.find(name); it != b.individuals.end()) {
    if (!same.same(it->second, x)) return std::nullopt;
    return b;
  }
  SwrlBinding out = b;
  out.individuals.emplace(name, x);
  return out;
}

std::optional<SwrlBinding> unify(const SwrlIArg& arg, EntityId x, const SwrlBinding& b, const SameAs& same) {
  if (const auto* i = arg.get_if<SwrlIArg::Individual>()) {
    if (!same.same(i->id, x)) return std::nullopt;
    return b;
  }
  return bind_individual(arg.as<SwrlIArg::Variable>().name, x, b, same);
}

std::optional<SwrlBinding> bind_data(const std::string& name, const SwrlDataValue& v, const SwrlBinding& b,
                                     const datatype::DatatypeContext& dt) {
  if (auto it = b.data.find(name); it != b.data.end()) {
    if (!same_value(dt, it->second, v)) return std::nullopt;
    return b;
  }
  SwrlBinding out = b;
  out.data.emplace(name, v);
  return out;
}

bool value_in_range(const core::CoreOntology& ontology, const SwrlDataValue& v, core::DeId range) {
  if (!v.datatype) return false;
  if (range >= ontology.dl_store().data_exprs.size()) return false;
  return datatype::literal_in_data_range(datatype::LiteralValue{v.lexical, *v.datatype}, ontology, range);
}

int rank(const SwrlAtom& atom) {
  switch (atom.kind()) {
    case SwrlAtom::Kind::DataRange: return 1;
    case SwrlAtom::Kind::SameIndividual: return 2;
    case SwrlAtom::Kind::DifferentIndividuals: return 3;
    default: return 0;
  }
}

// Chaining polls the run's token (Ctrl-C, a budget) as it matches and
// concludes: a large ontology makes each round long.
core::CoreError chaining_cancelled() { return core::CoreError::other("SWRL forward chaining cancelled"); }

core::CoreError intermediate_cap() {
  return core::CoreError::other(fmt::format("SWRL rule binding explosion exceeds {} intermediate bindings",
                                            kSwrlMaxIntermediateBindings));
}

// Extends one binding by one body atom, appending to `out`.
std::expected<void, core::CoreError> match_atom(const SwrlAtom& atom, const SwrlBinding& b, Facts& facts,
                                                const core::CoreOntology& ontology,
                                                std::vector<SwrlBinding>& out) {
  std::size_t steps = 0;
  auto push = [&](std::optional<SwrlBinding> r) -> std::expected<void, core::CoreError> {
    if (core::cancelled_every(steps)) return std::unexpected(chaining_cancelled());
    if (!r) return {};
    if (out.size() >= kSwrlMaxIntermediateBindings) return std::unexpected(intermediate_cap());
    out.push_back(std::move(*r));
    return {};
  };
  const SameAs& same = facts.same();
  const datatype::DatatypeContext& dt = facts.datatypes();
  switch (atom.kind()) {
    case SwrlAtom::Kind::Class: {
      const auto& a = atom.as<SwrlAtom::Class>();
      if (auto x = resolve_iarg(a.arg, b)) {
        if (facts.has_type(*x, a.cls)) return push(b);
        return {};
      }
      for (EntityId x : facts.instances(a.cls)) {
        if (auto r = push(unify(a.arg, x, b, same)); !r) return r;
      }
      return {};
    }
    case SwrlAtom::Kind::ObjectProperty: {
      const auto& a = atom.as<SwrlAtom::ObjectProperty>();
      const auto subject = resolve_iarg(a.subject, b);
      for (const auto& [s, o] : subject ? facts.pairs_from(a.property, *subject) : facts.pairs(a.property)) {
        auto b1 = unify(a.subject, s, b, same);
        if (!b1) continue;
        if (auto r = push(unify(a.object, o, *b1, same)); !r) return r;
      }
      return {};
    }
    case SwrlAtom::Kind::DataProperty: {
      const auto& a = atom.as<SwrlAtom::DataProperty>();
      for (const DataFact& f : facts.data(a.property)) {
        auto b1 = unify(a.subject, f.subject, b, same);
        if (!b1) continue;
        if (const auto* v = a.value.get_if<SwrlDArg::Variable>()) {
          if (auto r = push(bind_data(v->name, f.value, *b1, dt)); !r) return r;
          continue;
        }
        // A literal written without a datatype is a plain literal: an
        // xsd:string, never a number that happens to share its text.
        const auto& lit = a.value.as<SwrlDArg::Literal>();
        const SwrlDataValue wanted{lit.lexical,
                                   lit.datatype ? lit.datatype : datatype_entity(facts.ontology(), kXsdString)};
        const bool match = wanted.datatype && same_value(dt, wanted, f.value);
        if (match) {
          if (auto r = push(std::move(b1)); !r) return r;
        }
      }
      return {};
    }
    case SwrlAtom::Kind::SameIndividual: {
      const auto& a = atom.as<SwrlAtom::SameIndividual>();
      const auto x = resolve_iarg(a.first, b);
      const auto y = resolve_iarg(a.second, b);
      if (x && y) return same.same(*x, *y) ? push(b) : std::expected<void, core::CoreError>{};
      if (x) {
        for (EntityId m : same.members(*x)) {
          if (auto r = push(unify(a.second, m, b, same)); !r) return r;
        }
        return {};
      }
      if (y) {
        for (EntityId m : same.members(*y)) {
          if (auto r = push(unify(a.first, m, b, same)); !r) return r;
        }
        return {};
      }
      // Neither side names an individual: the two variables are data variables
      // (or unbound, and the atom constrains nothing yet).
      if (a.first.is<SwrlIArg::Individual>() || a.second.is<SwrlIArg::Individual>()) return {};
      const auto& n1 = a.first.as<SwrlIArg::Variable>().name;
      const auto& n2 = a.second.as<SwrlIArg::Variable>().name;
      auto d1 = b.data.find(n1);
      auto d2 = b.data.find(n2);
      if (n1 == n2 && d1 != b.data.end()) return push(b);
      if (d1 != b.data.end() && d2 != b.data.end()) return same_value(dt, d1->second, d2->second) ? push(b) : std::expected<void, core::CoreError>{};
      if (d2 != b.data.end()) return push(bind_data(n1, d2->second, b, dt));
      if (d1 != b.data.end()) return push(bind_data(n2, d1->second, b, dt));
      // No other atom binds either variable: both range over the individuals.
      for (EntityId x : facts.individuals()) {
        const SwrlBinding b1 = *bind_individual(n1, x, b, same);
        for (EntityId m : same.members(x)) {
          if (auto r = push(unify(a.second, m, b1, same)); !r) return r;
        }
      }
      return {};
    }
    case SwrlAtom::Kind::DifferentIndividuals: {
      // Only what the ontology says: two individuals are different when a
      // DifferentIndividuals axiom (or the unique-name-free semantics) says so.
      const auto& a = atom.as<SwrlAtom::DifferentIndividuals>();
      // A variable no other atom binds ranges over the individuals.
      std::vector<SwrlBinding> bound{b};
      for (const SwrlIArg* arg : {&a.first, &a.second}) {
        const auto* v = arg->get_if<SwrlIArg::Variable>();
        if (v == nullptr || b.individuals.contains(v->name) || b.data.contains(v->name)) continue;
        std::vector<SwrlBinding> spread;
        for (const SwrlBinding& b0 : bound) {
          if (b0.individuals.contains(v->name)) {
            spread.push_back(b0);
            continue;
          }
          for (EntityId x : facts.individuals()) {
            if (spread.size() >= kSwrlMaxIntermediateBindings) return std::unexpected(intermediate_cap());
            spread.push_back(*bind_individual(v->name, x, b0, same));
          }
        }
        bound = std::move(spread);
      }
      for (const SwrlBinding& b1 : bound) {
        const auto x = resolve_iarg(a.first, b1);
        const auto y = resolve_iarg(a.second, b1);
        if (!x || !y || same.same(*x, *y)) continue;
        bool differ = false;
        const auto ys = same.members(*y);
        for (EntityId m : same.members(*x)) {
          differ = std::any_of(ys.begin(), ys.end(),
                               [&](EntityId n) { return core::told_different_individuals(ontology, m, n); });
          if (differ) break;
        }
        if (differ || facts.entailed_different(*x, *y)) {
          if (auto r = push(b1); !r) return r;
        } else {
          facts.leave_different(*x, *y);
        }
      }
      return {};
    }
    case SwrlAtom::Kind::DataRange: {
      const auto& a = atom.as<SwrlAtom::DataRange>();
      auto v = resolve_darg(a.arg, b);
      if (v && value_in_range(ontology, *v, a.range)) return push(b);
      return {};
    }
  }
  return {};
}

// The rule's body over the facts: every binding that satisfies it.
std::expected<std::vector<SwrlBinding>, core::CoreError> evaluate_body(const core::SwrlRule& rule, Facts& facts,
                                                                       const core::CoreOntology& ontology) {
  std::vector<const SwrlAtom*> body;
  for (const SwrlAtom& a : rule.body) body.push_back(&a);
  std::stable_sort(body.begin(), body.end(), [](const SwrlAtom* l, const SwrlAtom* r) { return rank(*l) < rank(*r); });
  std::vector<SwrlBinding> bindings{SwrlBinding{}};
  std::size_t steps = 0;
  for (const SwrlAtom* atom : body) {
    std::vector<SwrlBinding> next;
    for (const SwrlBinding& b : bindings) {
      if (core::cancelled_every(steps)) return std::unexpected(chaining_cancelled());
      if (auto r = match_atom(*atom, b, facts, ontology, next); !r) return std::unexpected(std::move(r.error()));
    }
    bindings = std::move(next);
    if (bindings.empty()) break;
  }
  return bindings;
}

// Adds the axiom; true when the store gained a new one.
std::expected<bool, core::CoreError> add_new(core::CoreOntology& ontology, core::CoreAxiom axiom) {
  const std::size_t before = ontology.axiom_store().size();
  auto added = core::add_axiom(ontology, std::move(axiom));
  if (!added) return std::unexpected(std::move(added.error()));
  return ontology.axiom_store().size() > before;
}

std::expected<EntityId, core::CoreError> nothing_class(core::CoreOntology& ontology) {
  return core::declare_entity(ontology, kOwlNothing, EntityKind::Class);
}

// One head atom for one binding; true when it added an axiom.
std::expected<bool, core::CoreError> instantiate(const SwrlAtom& atom, const SwrlBinding& b, Facts& facts,
                                                 core::CoreOntology& ontology) {
  const SameAs& same = facts.same();
  switch (atom.kind()) {
    case SwrlAtom::Kind::Class: {
      const auto& a = atom.as<SwrlAtom::Class>();
      const auto x = resolve_iarg(a.arg, b);
      if (!x || facts.has_type(*x, a.cls)) return false;
      if (core::told_superclass_reaches(ontology, core::told_types(ontology, *x), a.cls)) return false;
      auto added = add_new(ontology, core::CoreAxiom{core::CoreAxiom::ClassAssertion{*x, a.cls}});
      if (!added || !*added) return added;
      core::DlStore& dl = core::dl_store_mut(ontology);
      const core::CeId atom_id = core::intern_class_expr(dl, core::ClassExpr{core::ClassExpr::Atomic{a.cls}});
      core::dl_store_push_axiom(dl, core::DlAxiom{core::DlAxiom::ClassAssertion{*x, atom_id}});
      return true;
    }
    case SwrlAtom::Kind::ObjectProperty: {
      const auto& a = atom.as<SwrlAtom::ObjectProperty>();
      const auto s = resolve_iarg(a.subject, b);
      const auto o = resolve_iarg(a.object, b);
      if (!s || !o) return false;
      if (facts.holds(a.property, *s, *o)) return false;
      return add_new(ontology, core::CoreAxiom{core::CoreAxiom::ObjectPropertyAssertion{*s, a.property, *o}});
    }
    case SwrlAtom::Kind::DataProperty: {
      const auto& a = atom.as<SwrlAtom::DataProperty>();
      const auto s = resolve_iarg(a.subject, b);
      auto v = resolve_darg(a.value, b);
      if (!s || !v) return false;
      // The store takes no literal without a datatype: one without is an xsd:string.
      auto literal = store_literal(ontology, *v);
      if (!literal) return std::unexpected(std::move(literal.error()));
      if (!v->datatype) v->datatype = datatype_entity(facts.ontology(), kXsdString);
      for (const DataFact& f : facts.data(a.property)) {
        if (same.same(f.subject, *s) && same_value(facts.datatypes(), f.value, *v)) return false;
      }
      return add_new(ontology,
                     core::CoreAxiom{core::CoreAxiom::DataPropertyAssertion{*s, a.property, std::move(*literal)}});
    }
    case SwrlAtom::Kind::SameIndividual: {
      const auto& a = atom.as<SwrlAtom::SameIndividual>();
      const auto x = resolve_iarg(a.first, b);
      const auto y = resolve_iarg(a.second, b);
      if (!x || !y || same.same(*x, *y)) return false;
      return add_new(ontology, core::CoreAxiom{core::CoreAxiom::SameIndividual{{*x, *y}}});
    }
    case SwrlAtom::Kind::DifferentIndividuals: {
      const auto& a = atom.as<SwrlAtom::DifferentIndividuals>();
      const auto x = resolve_iarg(a.first, b);
      const auto y = resolve_iarg(a.second, b);
      if (!x || !y) return false;
      if (same.same(*x, *y)) {
        // An individual different from itself: the rule makes the ontology
        // inconsistent, which x in owl:Nothing says to every engine.
        auto nothing = nothing_class(ontology);
        if (!nothing) return std::unexpected(std::move(nothing.error()));
        return add_new(ontology, core::CoreAxiom{core::CoreAxiom::ClassAssertion{*x, *nothing}});
      }
      if (core::told_different_individuals(ontology, *x, *y)) return false;
      return add_new(ontology, core::CoreAxiom{core::CoreAxiom::DifferentIndividuals{{*x, *y}}});
    }
    case SwrlAtom::Kind::DataRange: {
      const auto& a = atom.as<SwrlAtom::DataRange>();
      const auto v = resolve_darg(a.arg, b);
      if (!v || value_in_range(ontology, *v, a.range)) return false;
      // A value the head requires outside its range contradicts the body's
      // facts: the ontology is inconsistent, which an individual in
      // owl:Nothing says to every engine. Any individual does (one of the
      // binding, else one of the ontology; a value bound by a constant
      // subject binds no variable).
      std::optional<EntityId> holder;
      if (!b.individuals.empty()) holder = b.individuals.begin()->second;
      else if (!facts.individuals().empty()) holder = facts.individuals().front();
      else {
        auto fresh = core::declare_entity(ontology, "urn:kavrendil:swrl:clash", EntityKind::Individual);
        if (!fresh) return std::unexpected(std::move(fresh.error()));
        holder = *fresh;
      }
      auto nothing = nothing_class(ontology);
      if (!nothing) return std::unexpected(std::move(nothing.error()));
      return add_new(ontology, core::CoreAxiom{core::CoreAxiom::ClassAssertion{*holder, *nothing}});
    }
  }
  return false;
}

bool body_has_variable_class_atom(const std::vector<core::SwrlRule>& rules) {
  for (const auto& rule : rules) {
    for (const auto& atom : rule.body) {
      const auto* c = atom.get_if<SwrlAtom::Class>();
      if (c != nullptr && c->arg.is<SwrlIArg::Variable>()) return true;
    }
  }
  return false;
}

bool is_integer_type(std::string_view iri) {
  if (!iri.starts_with(kXsd)) return false;
  static constexpr std::string_view kTypes[] = {
      "integer", "int", "long", "short", "byte", "nonNegativeInteger", "nonPositiveInteger",
      "positiveInteger", "negativeInteger", "unsignedLong", "unsignedInt", "unsignedShort", "unsignedByte"};
  const auto local = iri.substr(kXsd.size());
  return std::find(std::begin(kTypes), std::end(kTypes), local) != std::end(kTypes);
}

// How a round reads the facts. Rounds read them alike when all three agree.
struct RoundMode {
  bool materialised = false;
  bool oracle = false;
  bool taxonomy = false;
  bool operator==(const RoundMode&) const = default;
};

// Positions in an ontology's stores: what was added after them is new.
struct FactMarks {
  std::size_t axioms = 0;
  std::size_t dl_axioms = 0;
  std::size_t entities = 0;
  static FactMarks of(const core::CoreOntology& o) {
    return {o.axiom_store().size(), o.dl_store().axioms.size(), o.entity_registry().records.size()};
  }
};

// What the facts gained since marks, as rule bodies read them: the classes
// that may have new instances (a new type with every told superclass: the
// materialised facts are read with their told superclasses), the
// properties that may have new pairs or values, and whether differences
// changed. `everything`: no bound (sameAs, new individuals, new schema).
struct FactChange {
  bool everything = true;
  bool different = false;
  absl::flat_hash_set<EntityId> classes;
  absl::flat_hash_set<EntityId> properties;

  // Whether the rule's body may match something new. A difference the
  // oracle proves may change with any new fact.
  bool reaches(const core::SwrlRule& rule, bool oracle) const {
    if (everything) return true;
    for (const SwrlAtom& atom : rule.body) {
      switch (atom.kind()) {
        case SwrlAtom::Kind::Class:
          if (classes.contains(atom.as<SwrlAtom::Class>().cls)) return true;
          break;
        case SwrlAtom::Kind::ObjectProperty:
          if (properties.contains(atom.as<SwrlAtom::ObjectProperty>().property)) return true;
          break;
        case SwrlAtom::Kind::DataProperty:
          if (properties.contains(atom.as<SwrlAtom::DataProperty>().property)) return true;
          break;
        case SwrlAtom::Kind::DifferentIndividuals:
          if (different || oracle) return true;
          break;
        case SwrlAtom::Kind::SameIndividual:
        case SwrlAtom::Kind::DataRange:
          break;
      }
    }
    return false;
  }
};

FactChange fact_change(const core::CoreOntology& facts, const FactMarks& since) {
  FactChange out;
  if (facts.entity_registry().records.size() != since.entities) return out;
  // A class in the set has its superclasses there already.
  auto add_type = [&](EntityId cls) {
    core::climb_told_superclasses(facts, std::span<const EntityId>(&cls, 1), out.classes);
  };
  const core::AxiomStore& store = facts.axiom_store();
  for (std::size_t i = since.axioms; i < store.size(); ++i) {
    const auto id = static_cast<core::AxiomId>(i);
    if (!store.is_live(id)) continue;
    const core::CoreAxiom& axiom = store.axioms()[id];
    if (const auto* a = axiom.get_if<core::CoreAxiom::ClassAssertion>()) {
      add_type(a->cls);
    } else if (const auto* a = axiom.get_if<core::CoreAxiom::ObjectPropertyAssertion>()) {
      out.properties.insert(a->property);
    } else if (const auto* a = axiom.get_if<core::CoreAxiom::DataPropertyAssertion>()) {
      out.properties.insert(a->property);
    } else if (axiom.is<core::CoreAxiom::DifferentIndividuals>()) {
      out.different = true;
    } else {
      return FactChange{};
    }
  }
  const core::DlStore& dl = facts.dl_store();
  for (std::size_t i = since.dl_axioms; i < dl.axioms.size(); ++i) {
    const auto axiom = rl::named_class_assertion(dl, i);
    if (!axiom) return FactChange{};
    add_type(axiom->as<core::CoreAxiom::ClassAssertion>().cls);
  }
  out.everything = false;
  return out;
}

// Adds to `facts` what the ontology gained since `since` (a round's
// conclusions). False when they cannot be carried over as they are (a new
// entity, whose id the facts may give to another): the facts are then to be
// rebuilt from the ontology.
bool carry_conclusions(const core::CoreOntology& ontology, const FactMarks& since, core::CoreOntology& facts) {
  if (ontology.entity_registry().records.size() != since.entities) return false;
  const core::AxiomStore& store = ontology.axiom_store();
  for (std::size_t i = since.axioms; i < store.size(); ++i) {
    const auto id = static_cast<core::AxiomId>(i);
    if (!store.is_live(id)) continue;
    if (!core::add_axiom(facts, store.axioms()[id])) return false;
  }
  const core::DlStore& dl = ontology.dl_store();
  if (dl.axioms.size() == since.dl_axioms) return true;
  core::DlStore& into = core::dl_store_mut(facts);
  for (std::size_t i = since.dl_axioms; i < dl.axioms.size(); ++i) {
    const auto axiom = rl::named_class_assertion(dl, i);
    if (!axiom) return false;
    const auto& a = axiom->as<core::CoreAxiom::ClassAssertion>();
    const core::CeId cls = core::intern_class_expr(into, core::ClassExpr{core::ClassExpr::Atomic{a.cls}});
    core::dl_store_push_axiom(into, core::DlAxiom{core::DlAxiom::ClassAssertion{a.individual, cls}});
  }
  return true;
}

}  // namespace

std::expected<SwrlChainSummary, core::CoreError> swrl_forward_chain(core::CoreOntology& ontology,
                                                                    const SwrlMaterialiser& materialise,
                                                                    const SwrlEntailmentOracle* oracle) {
  const std::vector<core::SwrlRule> rules = ontology.swrl_rules();
  SwrlChainSummary summary;
  summary.rule_count = rules.size();
  if (rules.empty()) return summary;
  const bool variable_class_atoms = body_has_variable_class_atom(rules);
  // The facts rule bodies match: the ontology with what the materialiser
  // adds, kept from round to round; a round's conclusions join it at the end
  // of the round.
  core::CoreOntology scratch = core::clone_core_ontology(ontology);
  std::optional<FactMarks> marks;  // where the last round's conclusions begin; none: no bound
  std::optional<RoundMode> last_mode;
  // Whether the RL rules decide the ontology (its rules aside), as of the
  // ontology at `rl_checked`: conclusions seldom change it.
  std::optional<bool> rl_complete;
  FactMarks rl_checked;
  // Per rule, whether its last evaluation left a choice: one whose body
  // facts did not change would leave it again.
  std::vector<char> choices(rules.size(), 0);
  bool productive = true;
  std::size_t steps = 0;
  while (productive) {
    if (core::is_cancelled()) return std::unexpected(chaining_cancelled());
    if (++summary.iterations > kSwrlMaxIterations) {
      return std::unexpected(
          core::CoreError::other(fmt::format("SWRL forward chaining exceeded {} iterations", kSwrlMaxIterations)));
    }
    SwrlMaterialised run = materialise ? materialise(scratch, !marks) : SwrlMaterialised::Failed;
    if (run != SwrlMaterialised::Failed && merges_a_punned_individual(scratch)) {
      // Its facts then hold of the names, not of what the ontology entails:
      // match as where it failed.
      run = SwrlMaterialised::Failed;
      scratch = core::clone_core_ontology(ontology);
      marks.reset();
    }
    const bool materialised = run != SwrlMaterialised::Failed;
    if (!materialised && marks) {
      // A failed run leaves the facts of earlier rounds: match told facts, as
      // of the ontology now.
      scratch = core::clone_core_ontology(ontology);
      marks.reset();
    }
    // The rules decide some ontologies (their SWRL rules aside, which this
    // loop applies) completely, consistency included; elsewhere the oracle
    // answers what they leave open. An inconsistent ontology entails
    // everything: chaining further changes nothing.
    if (!rl_complete || !*rl_complete || ontology.entity_registry().records.size() != rl_checked.entities ||
        !rl_road_additions_keep_complete(ontology, rl_checked.axioms, rl_checked.dl_axioms)) {
      rl_complete = rl_road_complete(ontology, true);
    }
    rl_checked = FactMarks::of(ontology);
    const bool rules_decide = materialised && *rl_complete;
    const SwrlEntailmentOracle* asked = oracle != nullptr && !rules_decide ? oracle : nullptr;
    // The EL taxonomy (the rules aside, which this loop applies) stands in
    // for entailed facts where nothing else gives them; where the
    // materialised facts are complete it adds nothing.
    std::optional<core::Taxonomy> taxonomy;
    if (!materialised || (!rules_decide && asked == nullptr)) {
      if (auto classified = el::classify_el_ignoring_rules(ontology)) {
        taxonomy = std::move(*classified);
      } else if (classified.error().kind() != ElError::Kind::NotEl) {
        return std::unexpected(core::CoreError::other(fmt::format(
            "SWRL forward chaining requires EL taxonomy; EL classification failed: {}", classified.error().display())));
      } else if (!materialised && variable_class_atoms && asked == nullptr) {
        // A class atom over a variable then has neither the materialised
        // facts nor the oracle (asked about every individual) to read.
        return std::unexpected(core::CoreError::other(
            "SWRL forward chaining requires EL taxonomy; EL classification failed: ontology is not in OWL EL profile"));
      }
    }
    if (oracle != nullptr && rules_decide && run == SwrlMaterialised::Clash) break;
    if (asked != nullptr) {
      const auto consistent = asked->consistent(ontology);
      if (!consistent) return std::unexpected(core::CoreError::consistency_incomplete());
      if (!*consistent) break;
    }
    // Semi-naive: where this round reads the facts as the last one did
    // (materialised, no oracle, no taxonomy), a rule whose body facts did
    // not change concludes nothing new.
    const RoundMode mode{materialised, asked != nullptr, taxonomy.has_value()};
    const bool bounded = marks && last_mode == mode && materialised && asked == nullptr && !taxonomy;
    const FactChange change = bounded ? fact_change(scratch, *marks) : FactChange{};
    last_mode = mode;
    Facts facts(scratch, taxonomy ? &*taxonomy : nullptr, asked, oracle);
    productive = false;
    const FactMarks before = FactMarks::of(ontology);
    for (std::size_t r = 0; r < rules.size(); ++r) {
      const core::SwrlRule& rule = rules[r];
      if (!change.reaches(rule, oracle != nullptr)) continue;
      if (core::is_cancelled()) return std::unexpected(chaining_cancelled());
      auto bindings = evaluate_body(rule, facts, scratch);
      choices[r] = facts.take_choice() ? 1 : 0;
      if (facts.over_cap()) {
        return std::unexpected(core::CoreError::other(
            fmt::format("SWRL rule matching exceeds {} entailment checks", kSwrlMaxEntailmentChecks)));
      }
      if (facts.undecided()) return std::unexpected(core::CoreError::consistency_incomplete());
      if (!bindings) return std::unexpected(std::move(bindings.error()));
      if (bindings->size() > kSwrlMaxRuleBindings) {
        return std::unexpected(core::CoreError::other(
            fmt::format("SWRL rule binding explosion exceeds {} bindings", kSwrlMaxRuleBindings)));
      }
      for (const SwrlBinding& b : *bindings) {
        if (core::cancelled_every(steps)) return std::unexpected(chaining_cancelled());
        bool added_any = false;
        for (const SwrlAtom& atom : rule.head) {
          auto added = instantiate(atom, b, facts, ontology);
          if (!added) return std::unexpected(std::move(added.error()));
          added_any = added_any || *added;
        }
        if (!added_any) continue;
        if (++summary.derived_axioms > kSwrlMaxInferences) {
          return std::unexpected(core::CoreError::other(
              fmt::format("SWRL forward chaining exceeded {} inferences", kSwrlMaxInferences)));
        }
        productive = true;
      }
    }
    // The last round, over all the facts, tells whether a choice is left.
    summary.choice_left = std::any_of(choices.begin(), choices.end(), [](char c) { return c != 0; });
    for (const auto& pair : facts.undecided_different()) summary.undecided_different.push_back(pair);
    if (!productive) break;
    // The round's conclusions join the facts; where they cannot be carried
    // over as they are, the next round starts again from the ontology.
    if (materialised) {
      marks = FactMarks::of(scratch);
      if (!carry_conclusions(ontology, before, scratch)) marks.reset();
    } else {
      marks.reset();
    }
    if (!marks) scratch = core::clone_core_ontology(ontology);
  }
  return summary;
}

}  // namespace kavrendil::facade
