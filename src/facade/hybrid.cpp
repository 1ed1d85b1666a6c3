/*
 * Classifies an ontology with two engines side by side: the EL engine reads all of it while the DL
 * engine reads modules cut out by a locality split, and the answers are merged class by class.
 * hybrid_classify prepares the run and puts it on the DL pool over a clone when there is a budget;
 * hybrid_run does the work. Each module gets entity ids of its own from compact_module, so
 * run_part translates its answer back to the source's ids before the merge. Where no split
 * applies, the DL engine reads the whole ontology. Exceptions met on worker threads are carried
 * back and rethrown after the join.
 */
#include "facade/hybrid.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/axiom_index.hpp"
#include "core/axiom_store.hpp"
#include "core/iri.hpp"
#include "core/parallel.hpp"
#include "core/cancel.hpp"
#include "core/entity.hpp"
#include "dl/bounded.hpp"
#include "dl/classify.hpp"
#include "dl/settings.hpp"
#include "facade/locality.hpp"

namespace kavrendil::facade {
namespace {

using core::CeId;
using core::ClassExpr;
using core::DataExpr;
using core::DeId;
using core::DlAxiom;
using core::DlStore;

// Source entity id -> module entity id, for a module that keeps only the
// entities its axioms name. Each is copied on first sight (IRI text and kind
// as they are: no normalisation, so two source entities never become one).
class Renumber {
 public:
  // Marks a source entity that has not been copied yet.
  static constexpr core::EntityId kNone = 0xFFFFFFFFu;

  // The table is sized once from the source's entity count, so the source must not gain entities
  // while this object is in use. Both ontologies are held by reference and must outlive it.
  Renumber(const core::CoreOntology& source, core::CoreOntology& module)
      : source_(source), module_(module), to_(source.entity_count(), kNone) {}

  // In place: the one way a field is renumbered.
  void set(core::EntityId& id) { id = map(id); }
  // Only the id is replaced; whatever else the property expression carries stays as it was.
  void set(core::PropExpr& p) { p.id = map(p.id); }
  template <class T>
  void set_all(std::vector<T>& fields) {
    // The overload of set is picked by the element type, so lists of plain ids and lists of
    // property expressions share this loop.
    for (T& field : fields) set(field);
  }

  // The first failure met. The setters return nothing and go on with id 0 after a failure, so a
  // caller has to test this before it uses what was renumbered, as compact_module and
  // copy_dl_axioms do.
  const std::optional<core::CoreError>& failed() const { return failed_; }
  // Moves the list out, so it is called once, after the last entity has been mapped.
  std::vector<core::EntityId> take_source_ids() { return std::move(source_ids_); }

 private:
  // Gives the module id of a source id, copying the entity when it is first met. Module ids follow
  // the order of first sight: in an empty module, source ids 7, 3, 7 become 0, 1, 0, and
  // source_ids_ then holds 7, 3.
  core::EntityId map(core::EntityId id) {
    // An id past the source's registry would read outside the table. It is recorded as a failure,
    // and the 0 returned is a placeholder that lets the running visitor finish.
    if (id >= to_.size()) {
      if (!failed_) failed_ = core::CoreError::unknown_entity(id);
      return 0;
    }
    if (to_[id] != kNone) return to_[id];
    const core::EntityRecord record = source_.entity_registry().records[id];
    auto text = core::iri_text_in_pool(source_.iri_pool(), record.iri);
    if (!text) {
      if (!failed_) failed_ = text.error();
      return 0;
    }
    // The text is appended without asking whether the pool holds it already. That keeps two source
    // entities apart even when their texts are equal, which a lookup by text would not do.
    core::IriPool& pool = core::iri_pool_mut(module_);
    const auto position = static_cast<std::uint32_t>(pool.texts.size());
    pool.texts.push_back(*text);
    pool.positions_by_hash[core::hash_iri(*text)].push_back(position);
    core::EntityRegistry& registry = core::entity_registry_mut(module_);
    const auto fresh = static_cast<core::EntityId>(registry.records.size());
    // A record refers to its text by position plus one: the text at position 0 is known as 1. The
    // by_iri map below must use the same number, or the entity could not be found from its text.
    registry.records.push_back(core::EntityRecord{position + 1, record.kind});
    registry.by_iri.emplace(position + 1, fresh);
    // Grows in step with the registry, so entry i is the source id of module entity i. This holds
    // only if the module had no entities when the renumbering began.
    source_ids_.push_back(id);
    return to_[id] = fresh;
  }
  const core::CoreOntology& source_;
  core::CoreOntology& module_;
  std::vector<core::EntityId> to_;
  std::vector<core::EntityId> source_ids_;
  std::optional<core::CoreError> failed_;
};

// A false that depends on the type, so the static_assert using it fires only when its branch is
// instantiated for a kind, not as soon as the template is read.
template <class>
inline constexpr bool kUnlisted = false;

// Every entity a node names, renumbered. Each kind is listed, with or
// without entities: a kind added later and not listed here does not compile.
void renumber_entities(DataExpr& e, Renumber& r) {
  using D = DataExpr;
  e.visit([&](auto& x) {
    using T = std::decay_t<decltype(x)>;
    // Only the datatype is an entity here. Facet bases and operands are expression ids, which
    // remap_data has already switched to the target's.
    if constexpr (std::is_same_v<T, D::Datatype> || std::is_same_v<T, D::Literal>) {
      r.set(x.datatype);
    } else if constexpr (std::is_same_v<T, D::Top> || std::is_same_v<T, D::Facet> || std::is_same_v<T, D::And> ||
                         std::is_same_v<T, D::Or> || std::is_same_v<T, D::Not>) {
    } else {
      static_assert(kUnlisted<T>, "a data range kind is not renumbered");
    }
  });
}

// Handles the entities a node names itself. Operands, fillers and ranges are expression ids and
// are left alone: remap_class has replaced them before it calls this, and treating them as
// entities would corrupt them.
void renumber_entities(ClassExpr& e, Renumber& r) {
  using E = ClassExpr;
  e.visit([&](auto& x) {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, E::Atomic>) {
      r.set(x.cls);
    } else if constexpr (std::is_same_v<T, E::Some> || std::is_same_v<T, E::All> ||
                         std::is_same_v<T, E::MinCardinality> || std::is_same_v<T, E::MaxCardinality> ||
                         std::is_same_v<T, E::ExactCardinality>) {
      r.set(x.property);
    } else if constexpr (std::is_same_v<T, E::OneOf>) {
      r.set_all(x.individuals);
    } else if constexpr (std::is_same_v<T, E::HasValue>) {
      r.set(x.property);
      r.set(x.individual);
    } else if constexpr (std::is_same_v<T, E::HasSelf> || std::is_same_v<T, E::DataAll> ||
                         std::is_same_v<T, E::DataSome> || std::is_same_v<T, E::DataHasValue> ||
                         std::is_same_v<T, E::DataMinCardinality> || std::is_same_v<T, E::DataMaxCardinality> ||
                         std::is_same_v<T, E::DataExactCardinality>) {
      r.set(x.property);
    } else if constexpr (std::is_same_v<T, E::Top> || std::is_same_v<T, E::Bottom> || std::is_same_v<T, E::Not> ||
                         std::is_same_v<T, E::And> || std::is_same_v<T, E::Or>) {
    } else {
      static_assert(kUnlisted<T>, "a class expression kind is not renumbered");
    }
  });
}

// The expressions an axiom points to are renumbered with the store.
void renumber_entities(DlAxiom& a, Renumber& r) {
  using A = DlAxiom;
  a.visit([&](auto& x) {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, A::ObjectPropertyDomain> || std::is_same_v<T, A::ObjectPropertyRange> ||
                  std::is_same_v<T, A::DataPropertyDomain> || std::is_same_v<T, A::DataPropertyRange> ||
                  std::is_same_v<T, A::FunctionalDataProperty> ||
                  std::is_same_v<T, A::InverseFunctionalObjectProperty> ||
                  std::is_same_v<T, A::IrreflexiveObjectProperty> ||
                  std::is_same_v<T, A::TransitiveObjectProperty> || std::is_same_v<T, A::SymmetricObjectProperty>) {
      r.set(x.property);
    } else if constexpr (std::is_same_v<T, A::SubObjectPropertyChain>) {
      r.set_all(x.chain);
      r.set(x.super_property);
    } else if constexpr (std::is_same_v<T, A::SubObjectPropertyOf> || std::is_same_v<T, A::SubDataPropertyOf>) {
      r.set(x.sub);
      r.set(x.sup);
    } else if constexpr (std::is_same_v<T, A::HasKey>) {
      // The class of the key is an expression id, which copy_dl_axiom has already replaced, so
      // only the two property lists are left.
      r.set_all(x.object_properties);
      r.set_all(x.data_properties);
    } else if constexpr (std::is_same_v<T, A::ClassAssertion>) {
      r.set(x.individual);
    } else if constexpr (std::is_same_v<T, A::DataPropertyAssertion> ||
                         std::is_same_v<T, A::NegativeDataPropertyAssertion>) {
      r.set(x.subject);
      r.set(x.property);
    } else if constexpr (std::is_same_v<T, A::NegativeObjectPropertyAssertion> ||
                         std::is_same_v<T, A::ObjectPropertyAssertion>) {
      r.set(x.subject);
      r.set(x.property);
      r.set(x.object);
    } else if constexpr (std::is_same_v<T, A::DatatypeDefinition>) {
      r.set(x.datatype);
    } else if constexpr (std::is_same_v<T, A::EquivalentDataProperties> ||
                         std::is_same_v<T, A::DisjointDataProperties> ||
                         std::is_same_v<T, A::DisjointObjectProperties> || std::is_same_v<T, A::SameIndividual> ||
                         std::is_same_v<T, A::DifferentIndividuals>) {
      r.set_all(x.members);
    } else if constexpr (std::is_same_v<T, A::SubClassOf> || std::is_same_v<T, A::EquivalentClasses> ||
                         std::is_same_v<T, A::DisjointClasses> || std::is_same_v<T, A::SwrlRule>) {
    } else {
      static_assert(kUnlisted<T>, "a DL axiom kind is not renumbered");
    }
  });
}

// The same for a told axiom.
void renumber_entities(core::CoreAxiom& a, Renumber& r) {
  using C = core::CoreAxiom;
  // A told axiom names its classes directly by entity id, not through expressions, so this one
  // pass prepares it for the module and no memo is needed.
  a.visit([&](auto& x) {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, C::SubClassOf>) {
      r.set(x.subclass);
      r.set(x.superclass);
    } else if constexpr (std::is_same_v<T, C::EquivalentClasses> || std::is_same_v<T, C::DisjointClasses> ||
                         std::is_same_v<T, C::EquivalentObjectProperties> || std::is_same_v<T, C::SameIndividual> ||
                         std::is_same_v<T, C::DifferentIndividuals>) {
      r.set_all(x.members);
    } else if constexpr (std::is_same_v<T, C::ObjectPropertyDomain>) {
      r.set(x.property);
      r.set(x.domain);
    } else if constexpr (std::is_same_v<T, C::ObjectPropertyRange>) {
      r.set(x.property);
      r.set(x.range);
    } else if constexpr (std::is_same_v<T, C::SubObjectPropertyOf>) {
      r.set(x.sub_property);
      r.set(x.super_property);
    } else if constexpr (std::is_same_v<T, C::InverseObjectProperties>) {
      r.set(x.left);
      r.set(x.right);
    } else if constexpr (std::is_same_v<T, C::TransitiveObjectProperty> ||
                         std::is_same_v<T, C::SymmetricObjectProperty> ||
                         std::is_same_v<T, C::ReflexiveObjectProperty> ||
                         std::is_same_v<T, C::FunctionalObjectProperty> ||
                         std::is_same_v<T, C::InverseFunctionalObjectProperty> ||
                         std::is_same_v<T, C::IrreflexiveObjectProperty> ||
                         std::is_same_v<T, C::AsymmetricObjectProperty>) {
      r.set(x.property);
    } else if constexpr (std::is_same_v<T, C::SubClassOfExistential>) {
      r.set(x.subclass);
      r.set(x.property);
      r.set(x.filler);
    } else if constexpr (std::is_same_v<T, C::ClassAssertion>) {
      r.set(x.individual);
      r.set(x.cls);
    } else if constexpr (std::is_same_v<T, C::ObjectPropertyAssertion> ||
                         std::is_same_v<T, C::NegativeObjectPropertyAssertion>) {
      r.set(x.subject);
      r.set(x.property);
      r.set(x.object);
    } else if constexpr (std::is_same_v<T, C::DataPropertyAssertion> ||
                         std::is_same_v<T, C::NegativeDataPropertyAssertion>) {
      r.set(x.individual);
      r.set(x.property);
    } else {
      static_assert(kUnlisted<T>, "a told axiom kind is not renumbered");
    }
  });
}

// Source id to target id for the expressions copied so far. One memo serves all axioms of a
// copy_dl_axioms call, so an expression that ten axioms use is copied once. The ids mean something
// only for that pair of stores; a memo must not be carried over to another pair.
struct Memo {
  absl::flat_hash_map<CeId, CeId> ce;
  absl::flat_hash_map<DeId, DeId> de;
  // Set for a module with entities of its own.
  Renumber* entities = nullptr;
};

// Children of a data range, in operand order.
std::vector<DeId> data_children(const DataExpr& e) {
  using D = DataExpr;
  // Kinds outside these four count as leaves. A new kind with operands has to be added here and in
  // remap_data together: if it is missing here, its operands are not copied first and the lookup
  // in remap_data fails.
  switch (e.kind()) {
    case D::Kind::Facet: return {e.as<D::Facet>().base};
    case D::Kind::And: return e.as<D::And>().operands;
    case D::Kind::Or: return e.as<D::Or>().operands;
    case D::Kind::Not: return {e.as<D::Not>().operand};
    default: return {};
  }
}

// Takes the node by value, so the source store is not changed. Every operand must already be in
// the memo, because at() does not accept a missing key; copy_data_expr_iter guarantees that by its
// order of visits.
DataExpr remap_data(DataExpr e, const Memo& memo) {
  using D = DataExpr;
  auto m = [&](DeId id) { return memo.de.at(id); };
  if (auto* f = e.get_if<D::Facet>()) f->base = m(f->base);
  if (auto* a = e.get_if<D::And>()) for (DeId& x : a->operands) x = m(x);
  if (auto* o = e.get_if<D::Or>()) for (DeId& x : o->operands) x = m(x);
  if (auto* n = e.get_if<D::Not>()) n->operand = m(n->operand);
  if (memo.entities != nullptr) renumber_entities(e, *memo.entities);
  return e;
}

// A store read from an unchecked snapshot may hold an id past its arena, or
// an expression among its own operands: refused, never followed.
core::CoreError dangling(const char* what, std::uint32_t id) {
  // Joins the kind of id and its number into the error text, for example "source ce 12".
  return core::CoreError::invalid_axiom(std::string(what) + " " + std::to_string(id));
}

// Operands first, iteratively: input nesting must not deepen the call stack.
core::CoreResult<DeId> copy_data_expr_iter(const DlStore& source, DlStore& target, DeId root, Memo& memo) {
  // Visits each node twice. The first visit puts it back as expanded with its uncopied operands
  // above it, and the second, reached when those are done, copies it. For node 5 negating node 3
  // the stack goes from (5, false) to (5, true), (3, false); 3 is copied first, then 5 with its
  // operand already known.
  if (auto it = memo.de.find(root); it != memo.de.end()) return it->second;
  std::vector<std::pair<DeId, bool>> stack{{root, false}};
  // Nodes expanded but not copied yet, which are the ancestors of the node at hand. Meeting one of
  // them unexpanded again means it is its own descendant, and without this check the loop would
  // not end.
  absl::flat_hash_set<DeId> open;
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    stack.pop_back();
    // A shared operand can be queued more than once before its first copy is made; the later
    // entries are dropped here, before the cycle check could mistake them for a loop.
    if (memo.de.contains(id)) continue;
    if (id >= source.data_exprs.size()) return std::unexpected(dangling("source de", id));
    const DataExpr& e = source.data_exprs[id];
    if (!expanded) {
      if (!open.insert(id).second) return std::unexpected(dangling("source de", id));
      stack.emplace_back(id, true);
      const auto kids = data_children(e);
      // Pushed in reverse, so the first operand is popped and copied first.
      for (auto k = kids.rbegin(); k != kids.rend(); ++k) {
        if (!memo.de.contains(*k)) stack.emplace_back(*k, false);
      }
      continue;
    }
    open.erase(id);
    // The right side is evaluated before the memo is indexed, so remap_data sees the memo without
    // a half-made entry for this node.
    memo.de[id] = core::intern_data_expr(target, remap_data(e, memo));
  }
  return memo.de.at(root);
}

// Class operands and data ranges are kept apart because they index different arenas: id 4 in one
// list has nothing to do with id 4 in the other.
struct CeChildren {
  std::vector<CeId> classes;
  std::vector<DeId> ranges;
};

// Lists what must be copied before the node itself. Kinds left out of the chain give two empty
// lists, such as Atomic or OneOf, which name entities only. The fields read here and those
// rewritten in remap_class have to stay the same.
CeChildren class_children(const ClassExpr& e) {
  using E = ClassExpr;
  CeChildren c;
  e.visit([&](const auto& x) {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, E::Not>) {
      c.classes = {x.operand};
    } else if constexpr (std::is_same_v<T, E::And> || std::is_same_v<T, E::Or>) {
      c.classes = x.operands;
    } else if constexpr (std::is_same_v<T, E::Some> || std::is_same_v<T, E::All>) {
      c.classes = {x.filler};
    } else if constexpr (std::is_same_v<T, E::MinCardinality> || std::is_same_v<T, E::MaxCardinality> ||
                         std::is_same_v<T, E::ExactCardinality>) {
      // A cardinality without a filler has no child, and remap_class leaves it alone by the same
      // test. The data cardinalities below treat their optional range likewise.
      if (x.filler) c.classes = {*x.filler};
    } else if constexpr (std::is_same_v<T, E::DataAll> || std::is_same_v<T, E::DataSome>) {
      c.ranges = {x.range};
    } else if constexpr (std::is_same_v<T, E::DataHasValue>) {
      c.ranges = {x.value};
    } else if constexpr (std::is_same_v<T, E::DataMinCardinality> ||
                         std::is_same_v<T, E::DataMaxCardinality> ||
                         std::is_same_v<T, E::DataExactCardinality>) {
      if (x.range) c.ranges = {*x.range};
    }
  });
  return c;
}

// Rewrites its own copy of the node. Both maps must hold every child by now: copy_class_expr_iter
// finishes the ranges on the first visit and the class operands before the second. Entities are
// renumbered only when the module has ids of its own.
ClassExpr remap_class(ClassExpr e, const Memo& memo) {
  using E = ClassExpr;
  auto mc = [&](CeId id) { return memo.ce.at(id); };
  auto md = [&](DeId id) { return memo.de.at(id); };
  e.visit([&](auto& x) {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, E::Not>) {
      x.operand = mc(x.operand);
    } else if constexpr (std::is_same_v<T, E::And> || std::is_same_v<T, E::Or>) {
      for (CeId& id : x.operands) id = mc(id);
    } else if constexpr (std::is_same_v<T, E::Some> || std::is_same_v<T, E::All>) {
      x.filler = mc(x.filler);
    } else if constexpr (std::is_same_v<T, E::MinCardinality> || std::is_same_v<T, E::MaxCardinality> ||
                         std::is_same_v<T, E::ExactCardinality>) {
      if (x.filler) x.filler = mc(*x.filler);
    } else if constexpr (std::is_same_v<T, E::DataAll> || std::is_same_v<T, E::DataSome>) {
      x.range = md(x.range);
    } else if constexpr (std::is_same_v<T, E::DataHasValue>) {
      x.value = md(x.value);
    } else if constexpr (std::is_same_v<T, E::DataMinCardinality> ||
                         std::is_same_v<T, E::DataMaxCardinality> ||
                         std::is_same_v<T, E::DataExactCardinality>) {
      if (x.range) x.range = md(*x.range);
    }
  });
  if (memo.entities != nullptr) renumber_entities(e, *memo.entities);
  return e;
}

// The same two-visit walk as copy_data_expr_iter, with the same checks for a bad id and for a
// cycle. Data ranges are copied by a nested walk that has its own stack, so the call depth stays
// fixed however deep the expression is.
core::CoreResult<CeId> copy_class_expr_iter(const DlStore& source, DlStore& target, CeId root, Memo& memo) {
  if (auto it = memo.ce.find(root); it != memo.ce.end()) return it->second;
  std::vector<std::pair<CeId, bool>> stack{{root, false}};
  absl::flat_hash_set<CeId> open;
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    stack.pop_back();
    if (memo.ce.contains(id)) continue;
    if (id >= source.expressions.size()) return std::unexpected(dangling("source ce", id));
    const ClassExpr& e = source.expressions[id];
    const CeChildren kids = class_children(e);
    if (!expanded) {
      if (!open.insert(id).second) return std::unexpected(dangling("source ce", id));
      // Data ranges contain no class expressions, so this walk cannot come back to a class node
      // that is still open.
      for (DeId d : kids.ranges) {
        if (auto copied = copy_data_expr_iter(source, target, d, memo); !copied) return std::unexpected(copied.error());
      }
      stack.emplace_back(id, true);
      for (auto k = kids.classes.rbegin(); k != kids.classes.rend(); ++k) {
        if (!memo.ce.contains(*k)) stack.emplace_back(*k, false);
      }
      continue;
    }
    open.erase(id);
    memo.ce[id] = core::intern_class_expr(target, remap_class(e, memo));
  }
  return memo.ce.at(root);
}

// Copies the expressions the axiom points to into the target, puts the new ids into a copy of the
// axiom, and renumbers its entities last. Expressions copied before a failure remain in the
// target, so a target that met an error is to be thrown away, as extract_module and compact_module
// do.
core::CoreResult<DlAxiom> copy_dl_axiom(const DlStore& source, DlStore& target, const DlAxiom& axiom, Memo& memo) {
  using A = DlAxiom;
  DlAxiom copy = axiom;
  std::optional<core::CoreError> failed;
  auto ce = [&](CeId& id) {
    // The visitor cannot stop half way, so after a failure the remaining calls do nothing and the
    // first error is the one reported.
    if (failed) return;
    auto copied = copy_class_expr_iter(source, target, id, memo);
    if (copied) id = *copied;
    else failed = std::move(copied.error());
  };
  auto de = [&](DeId& id) {
    if (failed) return;
    auto copied = copy_data_expr_iter(source, target, id, memo);
    if (copied) id = *copied;
    else failed = std::move(copied.error());
  };
  copy.visit([&](auto& x) {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, A::SubClassOf>) {
      ce(x.sub);
      ce(x.sup);
    } else if constexpr (std::is_same_v<T, A::EquivalentClasses> ||
                         std::is_same_v<T, A::DisjointClasses>) {
      for (CeId& id : x.members) ce(id);
    } else if constexpr (std::is_same_v<T, A::ObjectPropertyDomain> ||
                         std::is_same_v<T, A::DataPropertyDomain>) {
      ce(x.domain);
    } else if constexpr (std::is_same_v<T, A::ObjectPropertyRange>) {
      ce(x.range);
    } else if constexpr (std::is_same_v<T, A::HasKey> || std::is_same_v<T, A::ClassAssertion>) {
      ce(x.cls);
    } else if constexpr (std::is_same_v<T, A::DataPropertyRange> ||
                         std::is_same_v<T, A::DatatypeDefinition>) {
      de(x.range);
    } else if constexpr (std::is_same_v<T, A::DataPropertyAssertion> ||
                         std::is_same_v<T, A::NegativeDataPropertyAssertion>) {
      de(x.value);
    }
  });
  if (failed) return std::unexpected(std::move(*failed));
  if (memo.entities != nullptr) renumber_entities(copy, *memo.entities);
  return copy;
}

using UnionFind = absl::flat_hash_map<core::EntityId, core::EntityId>;

// Finds the representative of x, which is x itself when it was never united, without adding an
// entry for it. The second loop then points each node on the path straight at the root: with 9 to
// 5 to 2, a search from 9 returns 2 and leaves both 9 and 5 pointing at 2, so later searches are
// short.
core::EntityId find_root(UnionFind& parent, core::EntityId x) {
  core::EntityId root = x;
  for (auto it = parent.find(root); it != parent.end() && it->second != root; it = parent.find(root)) {
    root = it->second;
  }
  while (x != root) {
    auto it = parent.find(x);
    if (it == parent.end()) break;
    const core::EntityId next = it->second;
    it->second = root;
    x = next;
  }
  return root;
}

void sort_unique(std::vector<core::EntityId>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Copies every axiom when `which` is null, else those at the listed positions, in the order of the
// list. The copies are collected first and pushed only when all have succeeded, so an axiom
// carrying the placeholder id of a failed renumbering does not enter the target.
core::CoreStatus copy_dl_axioms(DlStore& target, const DlStore& source, const std::vector<std::uint32_t>* which,
                                Renumber* entities = nullptr) {
  Memo memo;
  memo.entities = entities;
  std::vector<DlAxiom> copies;
  auto one = [&](const DlAxiom& axiom) -> core::CoreStatus {
    auto copy = copy_dl_axiom(source, target, axiom, memo);
    if (!copy) return std::unexpected(std::move(copy.error()));
    copies.push_back(std::move(*copy));
    return {};
  };
  if (which == nullptr) {
    copies.reserve(source.axioms.size());
    for (const DlAxiom& axiom : source.axioms)
      if (auto done = one(axiom); !done) return done;
  } else {
    copies.reserve(which->size());
    for (std::uint32_t i : *which) {
      if (i >= source.axioms.size()) return std::unexpected(dangling("source axiom", i));
      if (auto done = one(source.axioms[i]); !done) return done;
    }
  }
  // Renumbering does not report failure through the copy's result, so it has to be asked for here,
  // before the first push.
  if (entities != nullptr && entities->failed()) return std::unexpected(*entities->failed());
  for (DlAxiom& axiom : copies) core::dl_store_push_axiom(target, std::move(axiom));
  return {};
}

}  // namespace

// Builds a module with all entities of the source, declared in the source's order, and the chosen
// told axioms. The axioms are added with the ids they have, so the result relies on each entity
// getting the same id as in the source. The DL store is copied whole or not at all.
std::expected<core::CoreOntology, std::string> extract_module(const core::ReasoningSession& session,
                                                              const std::vector<core::AxiomId>& axiom_ids,
                                                              bool with_dl_store) {
  const core::CoreOntology& source = session.ontology;
  core::CoreOntology module = core::new_core_ontology();
  for (const core::EntityRecord& record : source.entity_registry().records) {
    auto text = core::iri_text(source, record.iri);
    if (!text) return std::unexpected(text.error().display());
    auto id = core::declare_entity(module, *text, record.kind);
    if (!id) return std::unexpected(id.error().display());
  }
  for (core::AxiomId id : axiom_ids) {
    auto axiom = core::axiom_by_id_in_store(source.axiom_store(), id);
    if (!axiom) return std::unexpected(axiom.error().display());
    auto added = core::add_axiom(module, **axiom);
    if (!added) return std::unexpected(added.error().display());
  }
  if (with_dl_store && !source.dl_store().axioms.empty()) {
    auto copied = copy_dl_axioms(core::dl_store_mut(module), source.dl_store(), nullptr);
    if (!copied) return std::unexpected(copied.error().display());
    // The axioms went straight into the store, so the module's index learns of them only by this
    // call.
    core::index_dl_store_into(core::axiom_index_mut(module), module.dl_store());
  }
  return module;
}

// Builds a module holding only the entities its axioms name, under new ids. The steps have a fixed
// order: told axioms are renumbered and held back, DL axioms are copied, told axioms are added,
// and the index is filled last.
std::expected<CompactModule, std::string> compact_module(const core::CoreOntology& source,
                                                         const std::vector<core::AxiomId>& core_axioms,
                                                         const std::vector<std::uint32_t>& dl_axioms) {
  CompactModule out{core::new_core_ontology(), {}};
  // One Renumber serves both kinds of axiom, so an entity named by a told axiom and by a DL axiom
  // gets a single module id.
  Renumber renumber(source, out.ontology);
  std::vector<core::CoreAxiom> told;
  told.reserve(core_axioms.size());
  for (core::AxiomId id : core_axioms) {
    auto axiom = core::axiom_by_id_in_store(source.axiom_store(), id);
    if (!axiom) return std::unexpected(axiom.error().display());
    core::CoreAxiom copy = **axiom;
    renumber_entities(copy, renumber);
    told.push_back(std::move(copy));
  }
  // Stops before a told axiom with a placeholder id can be added.
  if (renumber.failed()) return std::unexpected(renumber.failed()->display());
  if (!dl_axioms.empty()) {
    auto copied = copy_dl_axioms(core::dl_store_mut(out.ontology), source.dl_store(), &dl_axioms, &renumber);
    if (!copied) return std::unexpected(copied.error().display());
  }
  // The entities are all in place before the first axiom is checked
  // against them.
  for (core::CoreAxiom& axiom : told) {
    auto added = core::add_axiom(out.ontology, std::move(axiom));
    if (!added) return std::unexpected(added.error().display());
  }
  if (!dl_axioms.empty()) core::index_dl_store_into(core::axiom_index_mut(out.ontology), out.ontology.dl_store());
  // Entry i is the source id of module entity i; run_part needs the list to translate the answer
  // back.
  out.source_ids = renumber.take_source_ids();
  return out;
}

// Joins the answers of several modules, consuming them. With `close` false, pairs are only sorted
// and freed of duplicates and overlapping groups are united, which suits inputs that already give
// direct parents. With `close` true, consequences across modules are worked out too, and the pairs
// passed on are all those that follow, not just the direct ones.
core::Taxonomy merge_module_taxonomies(std::vector<core::Taxonomy> taxonomies, bool close) {
  std::vector<std::pair<core::EntityId, core::EntityId>> pairs;
  std::vector<std::vector<core::EntityId>> groups;
  std::vector<core::EntityId> unsat;
  for (core::Taxonomy& t : taxonomies) {
    pairs.insert(pairs.end(), t.subsumptions.begin(), t.subsumptions.end());
    for (auto& g : t.equivalences) groups.push_back(std::move(g));
    unsat.insert(unsat.end(), t.unsatisfiable.begin(), t.unsatisfiable.end());
  }
  taxonomies.clear();

  UnionFind parent;
  // The smaller root becomes the root of both, so a group is represented by its smallest united id
  // whatever the order of calls. Uniting 5 and 3 sets 5 to 3 and 3 to itself. The result tells
  // whether anything changed, which the closure loop depends on.
  auto unite = [&](core::EntityId x, core::EntityId y) {
    const core::EntityId a = find_root(parent, x);
    const core::EntityId b = find_root(parent, y);
    if (a == b) return false;
    const core::EntityId lo = std::min(a, b);
    const core::EntityId hi = std::max(a, b);
    parent[hi] = lo;
    parent[lo] = lo;
    return true;
  };
  for (const auto& group : groups) {
    // Ties each member to the first, so empty and one-member groups do nothing.
    for (std::size_t i = 1; i < group.size(); ++i) unite(group[0], group[i]);
  }
  if (!close) {
    // Groups that share a class fall into one component: {1, 2} and {2, 3} become 1, 2, 2, 3, and
    // sort_unique reduces that to {1, 2, 3}.
    absl::flat_hash_map<core::EntityId, std::vector<core::EntityId>> components;
    for (const auto& group : groups) {
      for (core::EntityId m : group) components[find_root(parent, m)].push_back(m);
    }
    std::vector<std::vector<core::EntityId>> merged;
    for (auto& [root, members] : components) {
      sort_unique(members);
      if (members.size() >= 2) merged.push_back(std::move(members));
    }
    // The hash map gives the components in no fixed order. They share no member, so their smallest
    // members differ and sorting by these makes the output the same on each run.
    std::sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    sort_unique(unsat);
    return core::new_taxonomy(std::move(pairs), std::move(merged), std::move(unsat));
  }

  // What one module says about a class holds in the whole ontology, so the
  // union is closed: subsumption through any chain of pairs and groups, two
  // classes above each other are equivalent, and a class below an
  // unsatisfiable one (or equivalent to it) is unsatisfiable.
  absl::flat_hash_set<core::EntityId> nodes;
  for (const auto& [a, b] : pairs) {
    nodes.insert(a);
    nodes.insert(b);
  }
  // For a root r with something above it, reach_sets[reach_of[r]] holds the roots that can be
  // reached upward from r. A root with nothing above it has no entry.
  std::vector<absl::flat_hash_set<core::EntityId>> reach_sets;
  absl::flat_hash_map<core::EntityId, std::size_t> reach_of;
  // Each pass rebuilds the graph over the current roots, since uniting changes them, and unites
  // roots that reach each other. Pairs (1, 2), (2, 3), (3, 1) become one group in the first pass;
  // the second sees only 1 pointing at itself and ends the loop. It must end, because each union
  // leaves one root fewer.
  for (bool changed = true; changed;) {
    changed = false;
    absl::flat_hash_map<core::EntityId, std::vector<core::EntityId>> up;
    for (const auto& [a, b] : pairs) up[find_root(parent, a)].push_back(find_root(parent, b));
    reach_sets.clear();
    reach_of.clear();
    for (const auto& [root, unused] : up) {
      // The start is not marked as seen, so a root is in its own set exactly when a cycle leads
      // back to it. The uniting loop and the pair loop skip that case.
      absl::flat_hash_set<core::EntityId> seen;
      std::vector<core::EntityId> stack{root};
      while (!stack.empty()) {
        const core::EntityId c = stack.back();
        stack.pop_back();
        auto it = up.find(c);
        if (it == up.end()) continue;
        for (core::EntityId d : it->second) {
          if (seen.insert(d).second) stack.push_back(d);
        }
      }
      reach_of[root] = reach_sets.size();
      reach_sets.push_back(std::move(seen));
    }
    for (const auto& [root, index] : reach_of) {
      for (core::EntityId d : reach_sets[index]) {
        if (d == root) continue;
        auto back = reach_of.find(d);
        if (back != reach_of.end() && reach_sets[back->second].contains(root) && unite(root, d)) changed = true;
      }
    }
  }

  // The last pass united nothing, so the keys of reach_of are the final roots and can be used from
  // here on without another lookup.
  absl::flat_hash_map<core::EntityId, std::vector<core::EntityId>> components;
  for (const auto& group : groups) {
    for (core::EntityId m : group) components[find_root(parent, m)].push_back(m);
  }
  // Classes named only in pairs or only as unsatisfiable are in no group, yet they need a
  // component of their own: members_of would otherwise find no member for them and their pairs
  // would vanish.
  for (core::EntityId n : nodes) components[find_root(parent, n)].push_back(n);
  for (core::EntityId u : unsat) components[find_root(parent, u)].push_back(u);
  for (auto& [root, members] : components) sort_unique(members);
  // members_of returns a reference, so the empty answer has to be an object that lives as long as
  // its callers.
  const std::vector<core::EntityId> none;
  auto members_of = [&](core::EntityId root) -> const std::vector<core::EntityId>& {
    auto it = components.find(root);
    return it == components.end() ? none : it->second;
  };

  absl::flat_hash_set<core::EntityId> unsat_roots;
  for (core::EntityId u : unsat) unsat_roots.insert(find_root(parent, u));
  // The reach sets are already transitive, so one pass is enough: with 1 below 2, 2 below 3 and 3
  // unsatisfiable, both 1 and 2 find 3 in their own set, whatever order the map is walked in.
  for (const auto& [root, index] : reach_of) {
    for (core::EntityId d : reach_sets[index]) {
      if (unsat_roots.contains(find_root(parent, d))) {
        unsat_roots.insert(root);
        break;
      }
    }
  }
  // A whole group is unsatisfiable once one member is. Members listed before are added a second
  // time here and removed by sort_unique at the end.
  for (core::EntityId root : unsat_roots) {
    for (core::EntityId m : members_of(root)) unsat.push_back(m);
  }

  std::vector<std::pair<core::EntityId, core::EntityId>> closed;
  // Each pair of roots stands for every pair of their members: {1, 2} below {3, 4} yields (1, 3),
  // (1, 4), (2, 3) and (2, 4). Pairs within one group are left out, because the group already
  // states them.
  for (const auto& [root, index] : reach_of) {
    for (core::EntityId d : reach_sets[index]) {
      const core::EntityId sup_root = find_root(parent, d);
      if (sup_root == root) continue;
      for (core::EntityId a : members_of(root)) {
        for (core::EntityId b : members_of(sup_root)) closed.emplace_back(a, b);
      }
    }
  }
  pairs = std::move(closed);

  std::vector<std::vector<core::EntityId>> merged;
  // The member lists are moved out of the components, so members_of must not be used after this
  // point.
  for (auto& [root, members] : components) {
    if (members.size() >= 2) merged.push_back(std::move(members));
  }
  std::sort(merged.begin(), merged.end(),
            [](const auto& a, const auto& b) { return a.front() < b.front(); });
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());

  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  sort_unique(unsat);
  return core::new_taxonomy(std::move(pairs), std::move(merged), std::move(unsat));
}

namespace {

// Every class of the ontology unsatisfiable: the answer for an inconsistent
// one.
core::Taxonomy everything_unsatisfiable(const core::CoreOntology& ontology) {
  std::vector<core::EntityId> all;
  const auto& records = ontology.entity_registry().records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (core::kind_satisfies(records[i].kind, core::EntityKind::Class)) all.push_back(static_cast<core::EntityId>(i));
  }
  return core::new_taxonomy({}, {}, std::move(all));
}

// Drops what names an id past the ontology's entities (the module's own
// owl:Thing).
void keep_known(core::Taxonomy& taxonomy, std::size_t entities) {
  // The first unknown id is the entity count itself, which is the value run_part gives to an id it
  // cannot translate.
  auto unknown = [&](core::EntityId id) { return id >= entities; };
  std::erase_if(taxonomy.subsumptions, [&](const auto& p) { return unknown(p.first) || unknown(p.second); });
  std::erase_if(taxonomy.unsatisfiable, unknown);
  for (auto& group : taxonomy.equivalences) std::erase_if(group, unknown);
  // A group that lost a member may have one class left, which states no equivalence.
  std::erase_if(taxonomy.equivalences, [](const auto& g) { return g.size() < 2; });
  // The lists were edited in place, so a graph cached from the old ones would no longer match
  // them.
  core::invalidate_graph_cache(taxonomy);
}

// What a hybrid run reads besides the ontology, held by value: a run on the
// DL pool that outlives its caller (a time-out) must not point into the
// caller's session or engine table.
struct HybridRun {
  std::size_t parallelism = 0;
  // Upper limit given to the locality split. Each part it returns runs on a thread of its own,
  // while parallelism is passed to the EL engine.
  std::size_t max_parts = 1;
  // The DL engine, unbounded (a budget bounds the whole run).
  std::function<std::expected<core::Taxonomy, DlError>(const core::CoreOntology&, bool preview)> classify_dl;
};

std::expected<ClassifyOutcome, FacadeError> whole_to_dl(const HybridRun& run, const core::CoreOntology& ontology) {
  auto taxonomy = run.classify_dl(ontology, false);
  if (!taxonomy) return std::unexpected(FacadeError(std::move(taxonomy.error())));
  return ClassifyOutcome{std::move(*taxonomy)};
}

// The DL engine over one module; an exception is carried to the caller's
// thread.
struct PartRun {
  // May be empty when extract_error or thrown is set, so hybrid_run looks at those two before it
  // reads the result.
  std::optional<std::expected<core::Taxonomy, DlError>> result;
  std::string extract_error;
  std::exception_ptr thrown;
  bool no_model = false;
  // The module's owl:Thing (one the ontology does not name) is in a group
  // or above a class: the answer needs it named.
  bool names_top = false;
};

// Builds one module, has the DL engine classify it, and rewrites the answer in the source's ids.
// It writes only to its own `out`, so parts running side by side need no lock.
void run_part(const HybridRun& run, const core::CoreOntology& ontology, const LocalitySplit::Part& part,
              PartRun& out) {
  try {
    auto module = compact_module(ontology, part.core_axioms, part.dl_axioms);
    if (!module) {
      out.extract_error = std::move(module.error());
      return;
    }
    // Named top, so a module without a model shows as owl:Thing unsatisfiable.
    constexpr std::string_view kThing = "http://www.w3.org/2002/07/owl#Thing";
    // Declared after compact_module has handed over source_ids, so when this adds a new entity,
    // its id lies past the end of that list. That is how back() recognises it.
    auto top = core::declare_entity(module->ontology, kThing, core::EntityKind::Class);
    out.result = run.classify_dl(module->ontology, false);
    if (!*out.result) return;
    core::Taxonomy& t = **out.result;
    const std::optional<core::EntityId> source_top = core::find_entity(ontology, kThing);
    if (top) {
      out.no_model = std::ranges::find(t.unsatisfiable, *top) != t.unsatisfiable.end();
      // If the source names owl:Thing itself, what is said about it can be translated back and
      // nothing has to be reported.
      if (!source_top) {
        out.names_top = std::ranges::any_of(t.subsumptions, [&](const auto& p) { return p.second == *top; }) ||
                        std::ranges::any_of(t.equivalences, [&](const auto& g) {
                          return std::ranges::find(g, *top) != g.end();
                        });
      }
    }
    // Back to the source's ids; the module's own owl:Thing is the source's
    // when it names one, else dropped.
    const std::vector<core::EntityId>& ids = module->source_ids;
    const auto unknown = static_cast<core::EntityId>(ontology.entity_count());
    // With source_ids 7, 3, module id 1 goes back to 3. Id 2, the added owl:Thing, becomes the
    // source's own id for it, or the unknown id, which keep_known then removes.
    auto back = [&](core::EntityId id) {
      if (id < ids.size()) return ids[id];
      return top && id == *top && source_top ? *source_top : unknown;
    };
    for (auto& [a, b] : t.subsumptions) a = back(a), b = back(b);
    for (auto& group : t.equivalences)
      for (core::EntityId& c : group) c = back(c);
    for (core::EntityId& c : t.unsatisfiable) c = back(c);
    keep_known(t, ontology.entity_count());
  } catch (...) {
    // An exception that leaves the function of a std::thread ends the program, so it is stored
    // here until the threads are joined.
    out.thrown = std::current_exception();
  }
}

// `needs_top` may be null. If it is given, a case whose answer depends on owl:Thing, or where no
// split applies, is not worked out: the flag is set and an empty taxonomy is returned, which the
// caller has to discard. If it is null, the same cases are answered in full.
std::expected<ClassifyOutcome, FacadeError> hybrid_run(const HybridRun& run, const core::CoreOntology& ontology,
                                                       bool* needs_top) {
  auto top_wanted = [&] {
    *needs_top = true;
    return ClassifyOutcome{core::Taxonomy{}};
  };

  // The EL engine over the whole ontology starts at once, beside the split
  // (it is needed whenever a split applies); where none does it is called
  // off. Its token is set by the caller's too.
  const std::optional<core::CancelToken> token = core::current_cancel();
  // A token apart from the caller's lets the EL engine be stopped without cancelling anything
  // else. The farthest time point means that it adds no deadline of its own.
  const core::CancelToken el_token =
      core::CancelToken::bounded(token, core::CancelToken::Clock::time_point::max());
  // Holds the cancelled error until the EL thread writes its result, and must not be read before
  // that thread is joined.
  std::expected<el::ElClassification, ElError> el_run = std::unexpected(ElError::incomplete(el::kElCancelledText));
  std::exception_ptr el_thrown;
  // Destroying a thread that is still joinable ends the program, so the destructor joins it. The
  // object is declared after el_run and el_thrown and is therefore destroyed before them: on an
  // early return or an exception, the thread is finished before the variables it writes go away.
  struct ElThread {
    const core::CancelToken& token;
    std::thread thread;
    void call_off() {
      // After a join this is false, so an explicit call_off and the destructor that follows do not
      // join twice.
      if (!thread.joinable()) return;
      token.cancel();
      thread.join();
    }
    ~ElThread() { call_off(); }
  } el{el_token, std::thread([&] {
         core::set_current_cancel(el_token);
         try {
           el_run = el::run_el_pipeline(ontology, false, run.parallelism);
         } catch (...) {
           el_thrown = std::current_exception();
         }
         core::set_current_cancel(std::nullopt);
       })};

  const LocalitySplit split = split_by_locality(ontology, run.max_parts);
  // Nothing to split by (an assertion or a nominal meeting a DL construct,
  // the top property, rules): the DL engine reads the whole ontology.
  if (!split.whole_reason.empty()) {
    // Its answer is not needed here, so it is stopped and joined before the DL engine begins, and
    // the two do not compete for the cores.
    el.call_off();
    return needs_top ? top_wanted() : whole_to_dl(run, ontology);
  }

  // The parts on threads of their own, the EL engine still running.
  std::vector<PartRun> part_runs(split.dl_parts.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < split.dl_parts.size(); ++i) {
    // The index is captured by value, since the loop goes on changing it while the thread starts.
    threads.emplace_back([&, i] {
      if (token) core::set_current_cancel(*token);
      run_part(run, ontology, split.dl_parts[i], part_runs[i]);
      core::set_current_cancel(std::nullopt);
    });
  }
  for (std::thread& t : threads) t.join();
  // Waited for, not called off: its taxonomy supplies every class that no part answers for.
  el.thread.join();
  // Rethrown only when all threads have been joined, because unwinding destroys the split and the
  // results they work on.
  if (el_thrown) std::rethrow_exception(el_thrown);
  for (PartRun& part : part_runs)
    if (part.thrown) std::rethrow_exception(part.thrown);
  if (!el_run) return std::unexpected(FacadeError(std::move(el_run.error())));
  if (needs_top && (el_run->inconsistent || el_run->unnamed_thing_equivalents)) return top_wanted();
  if (el_run->inconsistent) return ClassifyOutcome{everything_unsatisfiable(ontology)};

  // Each class takes its pairs, group and verdict from the one engine
  // exact for it: the DL engine for the classes its modules name beyond the
  // global axioms, the EL engine for the rest. Both give direct parents
  // among exact subsumers, so the union needs no closure.
  std::vector<std::uint8_t> from_dl(ontology.entity_count(), 0);
  for (core::EntityId c : split.part_classes) from_dl[c] = 1;
  // Makes the test for the classes of one side. An id past the end of the table counts as the EL
  // engine's.
  auto ours = [&](bool dl) {
    return [&from_dl, dl](core::EntityId c) { return (c < from_dl.size() && from_dl[c]) == dl; };
  };
  // A pair belongs to its lower class: if 4 is a DL class and 9 is not, (4, 9) is taken from the
  // DL answer and (9, 4) from the EL one. A group stays if it has one member of this side, so a
  // group with classes of both sides may arrive twice and is united in the merge.
  auto restrict = [](core::Taxonomy& t, const auto& mine) {
    std::erase_if(t.subsumptions, [&](const auto& p) { return !mine(p.first); });
    std::erase_if(t.unsatisfiable, [&](core::EntityId c) { return !mine(c); });
    std::erase_if(t.equivalences, [&](const auto& g) { return std::ranges::none_of(g, mine); });
    core::invalidate_graph_cache(t);
  };
  std::vector<core::Taxonomy> taxonomies;
  restrict(el_run->taxonomy, ours(false));
  taxonomies.push_back(std::move(el_run->taxonomy));
  for (PartRun& part : part_runs) {
    if (!part.extract_error.empty())
      return std::unexpected(FacadeError(ElError::profile(ProfileError{std::move(part.extract_error)})));
    if (!*part.result) return std::unexpected(FacadeError(std::move(part.result->error())));
    // A module that has no model leaves the ontology none.
    if (needs_top && (part.no_model || part.names_top)) return top_wanted();
    if (part.no_model) return ClassifyOutcome{everything_unsatisfiable(ontology)};
    restrict(**part.result, ours(true));
    taxonomies.push_back(std::move(**part.result));
  }
  core::Taxonomy merged = merge_module_taxonomies(std::move(taxonomies), false);
  // An unsatisfiable class is listed as such, not hung under parents (the
  // EL engine may have placed it where a DL module found it empty).
  {
    const absl::flat_hash_set<core::EntityId> unsat(merged.unsatisfiable.begin(), merged.unsatisfiable.end());
    std::erase_if(merged.subsumptions, [&](const auto& p) { return unsat.contains(p.first); });
    // An unsatisfiable class leaves its group as well: with 4 unsatisfiable, {3, 4, 5} becomes {3,
    // 5}, and {3, 4} is dropped as a group of one.
    for (auto& group : merged.equivalences) std::erase_if(group, [&](core::EntityId c) { return unsat.contains(c); });
    std::erase_if(merged.equivalences, [](const auto& g) { return g.size() < 2; });
  }
  // Each engine gave its classes' direct parents among their exact
  // subsumers and grouped their equivalents (a group met by both engines is
  // the same group: a class's module holds every class equivalent to it),
  // so the union is already reduced and grouped; only the ids are put in
  // canonical form. The told equivalences to a union are in the DL engine's
  // answers for the classes they name. Two entities whose IRIs differ only
  // in spelling ("%23" for "#") become one id, which may leave pairs inside
  // a group or implied by others: those taxonomies are grouped and reduced
  // again.
  const std::vector<core::EntityId> canonical = core::canonical_entity_ids(ontology);
  bool renamed = false;
  // One entity whose canonical id differs from its own is enough to require the rewrite, so the
  // scan stops there.
  for (std::size_t i = 0; i < canonical.size() && !renamed; ++i) renamed = canonical[i] != i;
  if (renamed) {
    // The order matters: renaming can create pairs that point both ways, grouping turns these into
    // equivalences, and the reduction then drops the pairs that others imply.
    core::canonicalize_taxonomy(merged, canonical);
    core::group_mutual_subsumptions(merged);
    core::transitive_reduction(merged);
  }
  return ClassifyOutcome{std::move(merged)};
}

}  // namespace

// `ontology` need not be the session's own: the session supplies the settings and is what
// hybrid_decompose looks at, while the engines read the ontology passed in.
std::expected<ClassifyOutcome, FacadeError> hybrid_classify(const core::ReasoningSession& session,
                                                            const core::CoreOntology& ontology,
                                                            const Engines& engines, bool* needs_top) {
  // Called for its refusal, which becomes a routing error; the split that is used is made later,
  // in hybrid_run.
  auto modules = hybrid_decompose(session);
  if (!modules) return std::unexpected(FacadeError::routing(std::move(modules.error())));
  const std::size_t hardware = core::usable_cores();
  // Allows up to four parts as far as there are cores, and more if the session asks for it:
  // parallelism 1 gives 4 on eight cores and 2 on two cores, while parallelism 6 gives 6 on
  // either.
  HybridRun run{session.config.parallelism,
                std::max<std::size_t>(session.config.parallelism, std::min<std::size_t>(4, hardware)),
                engines.classify_dl};
  // Without a budget the run stays on the caller's thread and reads the given ontology directly,
  // with no clone.
  if (!session.config.budget_secs) return hybrid_run(run, ontology, needs_top);

  // Under a budget the whole run (split, EL engine, DL modules) is one job
  // on the DL pool, with the job's token on every thread it starts; on a
  // time-out the caller returns the pool's error and the job, which owns
  // its copy of the ontology and its values, stops at the token.
  auto budget = dl::resolve_budget(session.config.budget_secs);
  if (!budget) return std::unexpected(FacadeError(std::move(budget.error())));
  struct JobOut {
    // Starts as an error, so an outcome that was not assigned cannot pass for a classification.
    std::expected<ClassifyOutcome, FacadeError> outcome = std::unexpected(FacadeError::el_message(""));
    bool needs_top = false;
    std::exception_ptr thrown;
  };
  auto copy = std::make_shared<core::CoreOntology>(core::clone_core_ontology(ontology));
  // Only the wish is passed to the job, not the caller's pointer, since a job that timed out may
  // still be running after the caller has returned. The flag comes back through JobOut.
  const bool ask_top = needs_top != nullptr;
  auto job = dl::run_on_pool<std::shared_ptr<JobOut>>(
      **budget, [copy, run = std::move(run), ask_top]() -> dl::DlResult<std::shared_ptr<JobOut>> {
        auto out = std::make_shared<JobOut>();
        try {
          out->outcome = hybrid_run(run, *copy, ask_top ? &out->needs_top : nullptr);
        } catch (...) {
          // Stored in the job's result so that the caller's thread can rethrow it below.
          out->thrown = std::current_exception();
        }
        return out;
      });
  if (!job) return std::unexpected(FacadeError(std::move(job.error())));
  JobOut& out = **job;
  if (out.thrown) std::rethrow_exception(out.thrown);
  // The flag is raised but not cleared, so the caller should set it to false before the call.
  if (needs_top && out.needs_top) *needs_top = true;
  return std::move(out.outcome);
}

std::expected<ClassifyOutcome, FacadeError> hybrid_classify(const core::ReasoningSession& session,
                                                            const Engines& engines) {
  return hybrid_classify(session, session.ontology, engines);
}

}  // namespace kavrendil::facade
