/*
 * Merges the entities and axioms of one ontology into another whose ids are numbered
 * independently. Entities are declared in the main ontology first; only then can the map from
 * source ids to main ids, matched by IRI text, be complete, and the axiom steps rely on it. DL
 * axioms are rebuilt by a transfer object that interns their expressions in the target store and
 * drops duplicates, while told axioms are rewritten id by id and added singly. Entity kind
 * conflicts and refused axioms end the merge in strict mode; otherwise they are skipped, counted
 * and warned about.
 */
#include "parser/merge.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "core/axiom.hpp"
#include "core/dl_store.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"
#include "parser/map.hpp"

namespace kavrendil::parser {

namespace {

using core::CeId;
using core::ClassExpr;
using core::DataExpr;
using core::DeId;
using core::DlAxiom;
using core::EntityId;
using core::PropExpr;

// A missing id here means the caller passed an incomplete map, so it throws instead of reporting a
// load error. remap_told_axiom hands the missing id back instead.
EntityId mapped(const EntityMap& map, EntityId id) {
  auto it = map.find(id);
  if (it == map.end()) throw std::logic_error("supplement entities validated above");
  return it->second;
}

// Only the id changes; the kind is kept, so with 5 mapped to 12 the inverse of 5 becomes the
// inverse of 12.
PropExpr lookup_merged_entity(const PropExpr& p, const EntityMap& map) {
  return PropExpr{p.kind, mapped(map, p.id)};
}

// Content hash of a DL axiom, consistent with its equality.
struct AxiomHasher {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  void add(std::uint64_t v) {
    // Each step mixes in the previous state, so the result depends on the order of the values.
    // Operand sets must therefore be sorted before hashing.
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  void add(const PropExpr& p) {
    add(static_cast<std::uint64_t>(p.kind));
    add(p.id);
  }
  template <class T>
  void add(const std::vector<T>& v) {
    // The length goes in ahead of the elements, so even an empty list changes the hash.
    add(v.size());
    for (const auto& x : v) add(x);
  }
  // Adds the fields an alternative has, found by name, in this fixed order. A field not named
  // here, such as object_properties, does not reach the hash; axioms differing only there collide,
  // and the equality test in transfer_dl_axioms tells them apart.
  template <class Alt>
  void fields(const Alt& a) {
    if constexpr (requires { a.sub; }) add(a.sub);
    if constexpr (requires { a.sup; }) add(a.sup);
    if constexpr (requires { a.members; }) add(a.members);
    if constexpr (requires { a.property; }) add(a.property);
    if constexpr (requires { a.domain; }) add(a.domain);
    if constexpr (requires { a.range; }) add(a.range);
    if constexpr (requires { a.chain; }) add(a.chain);
    if constexpr (requires { a.super_property; }) add(a.super_property);
    if constexpr (requires { a.cls; }) add(a.cls);
    if constexpr (requires { a.individual; }) add(a.individual);
    if constexpr (requires { a.subject; }) add(a.subject);
    if constexpr (requires { a.object; }) add(a.object);
    if constexpr (requires { a.value; }) add(a.value);
    if constexpr (requires { a.datatype; }) add(a.datatype);
  }
};

// Operand lists of the n-ary axioms are sets: EquivalentClasses(A B) and
// EquivalentClasses(B A) state one axiom. Their canonical form has them sorted.
bool has_operand_set(const DlAxiom& axiom) {
  return axiom.visit([](const auto& a) { return requires { a.members; }; });
}

// Works on a copy, so the axiom keeps its written order. Sorting does not remove repeats: {3, 1,
// 3} becomes {1, 3, 3} and stays different from {1, 3}.
DlAxiom canonical_dl_axiom(const DlAxiom& axiom) {
  return axiom.visit([](const auto& a) -> DlAxiom {
    using A = std::decay_t<decltype(a)>;
    A out = a;
    if constexpr (requires { out.members; }) std::sort(out.members.begin(), out.members.end());
    return DlAxiom(std::move(out));
  });
}

std::uint64_t dl_axiom_hash(const DlAxiom& axiom) {
  AxiomHasher hasher;
  // The kind goes in first, so that EquivalentClasses and DisjointClasses over the same members do
  // not feed the same values.
  hasher.add(static_cast<std::uint64_t>(axiom.kind()));
  axiom.visit([&](const auto& alt) { hasher.fields(alt); });
  return hasher.h;
}

// Gives one hash for all orders of an operand set: {5, 2} and {2, 5} are both hashed as {2, 5}.
// Axioms without members are hashed directly, without a copy.
std::uint64_t set_hash(const DlAxiom& axiom) {
  return has_operand_set(axiom) ? dl_axiom_hash(canonical_dl_axiom(axiom)) : dl_axiom_hash(axiom);
}

// Rebuilds source axioms and expressions with target ids. The memos live as long as the object, so
// an expression shared by several axioms is rebuilt once; use one object for a whole transfer. It
// keeps references to both stores and the map, which must outlive it, and the stores must be
// distinct, because remap reads a source expression by reference while the build step interns into
// the target.
class Transfer {
public:
  Transfer(core::DlStore& target, const core::DlStore& source, const EntityMap& map)
      : target_(target), source_(source), map_(map) {}

  // The walk covers class expression children only. Data ranges inside a class expression are
  // fetched by translate through remap_data_expr.
  CeId remap_class_expr(CeId root) {
    return remap(root, ce_memo_, source_.expressions, "source ce", [&](const ClassExpr& expr, auto&& need) {
      for_each_child(expr, need);
    }, [&](const ClassExpr& expr) { return core::intern_class_expr(target_, translate(expr)); });
  }

  DeId remap_data_expr(DeId root) {
    // Lists the parts that must be rebuilt before the expression itself. Datatype and Literal hold
    // an entity id but no part, so they are leaves.
    auto children = [](const DataExpr& expr, auto&& need) {
      expr.visit([&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, DataExpr::Facet>) need(a.base);
        if constexpr (std::is_same_v<A, DataExpr::And> || std::is_same_v<A, DataExpr::Or>) {
          for (DeId o : a.operands) need(o);
        }
        if constexpr (std::is_same_v<A, DataExpr::Not>) need(a.operand);
      });
    };
    // remap calls this only when every child listed above is in de_memo_, which is what makes the
    // at() lookups hold. A new kind with parts needs a line in both lambdas.
    auto build = [&](const DataExpr& expr) {
      DataExpr rebuilt = expr.visit([&](const auto& a) -> DataExpr {
        using A = std::decay_t<decltype(a)>;
        A out = a;
        if constexpr (std::is_same_v<A, DataExpr::Datatype>) out.datatype = mapped(map_, a.datatype);
        if constexpr (std::is_same_v<A, DataExpr::Facet>) out.base = de_memo_.at(a.base);
        if constexpr (std::is_same_v<A, DataExpr::And> || std::is_same_v<A, DataExpr::Or>) {
          for (auto& o : out.operands) o = de_memo_.at(o);
        }
        if constexpr (std::is_same_v<A, DataExpr::Literal>) out.datatype = mapped(map_, a.datatype);
        if constexpr (std::is_same_v<A, DataExpr::Not>) out.operand = de_memo_.at(a.operand);
        return DataExpr(std::move(out));
      });
      return core::intern_data_expr(target_, std::move(rebuilt));
    };
    return remap(root, de_memo_, source_.data_exprs, "source de", children, build);
  }

  // Defined before its use in the generic lambda below: clang does not
  // instantiate a member template defined later in the class from there.
  template <class T>
  std::vector<T> remap_ids(const std::vector<T>& ids) {
    // Property expressions carry a kind that must survive; other lists are plain entity ids.
    if constexpr (std::is_same_v<T, PropExpr>) {
      std::vector<PropExpr> out;
      for (const PropExpr& p : ids) out.push_back(lookup_merged_entity(p, map_));
      return out;
    } else {
      return remap_entity_list(ids, map_);
    }
  }

  // Starts from a copy and replaces the fields that hold ids, so a field without a branch keeps
  // its source value. Most fields are found by name; sub and sup are chosen by axiom type, because
  // the same names hold class expressions, property expressions or plain entity ids. Class and
  // data expressions may be interned in the target even if the axiom later turns out to be a
  // duplicate.
  DlAxiom translate_axiom(const DlAxiom& axiom) {
    return axiom.visit([&](const auto& a) -> DlAxiom {
      using A = std::decay_t<decltype(a)>;
      A out = a;
      if constexpr (std::is_same_v<A, DlAxiom::SubClassOf>) {
        out.sub = remap_class_expr(a.sub);
        out.sup = remap_class_expr(a.sup);
      } else if constexpr (std::is_same_v<A, DlAxiom::SubObjectPropertyOf>) {
        out.sub = lookup_merged_entity(a.sub, map_);
        out.sup = lookup_merged_entity(a.sup, map_);
      } else if constexpr (std::is_same_v<A, DlAxiom::SubDataPropertyOf>) {
        out.sub = mapped(map_, a.sub);
        out.sup = mapped(map_, a.sup);
      }
      if constexpr (requires { out.members; }) {
        // Only these two axioms have class expressions as members. The element type is tested
        // along with the axiom type, and the rest go to remap_ids.
        if constexpr (std::is_same_v<decltype(out.members), std::vector<CeId>> &&
                      (std::is_same_v<A, DlAxiom::EquivalentClasses> || std::is_same_v<A, DlAxiom::DisjointClasses>)) {
          for (auto& m : out.members) m = remap_class_expr(m);
        } else {
          out.members = remap_ids(out.members);
        }
      }
      // The overloads of remap_property pick the right form, since some axioms hold a property
      // expression here and others an entity id.
      if constexpr (requires { out.property; }) remap_property(out.property);
      if constexpr (requires { out.domain; }) out.domain = remap_class_expr(out.domain);
      if constexpr (requires { out.chain; }) {
        for (auto& p : out.chain) p = lookup_merged_entity(p, map_);
      }
      if constexpr (requires { out.super_property; }) out.super_property = lookup_merged_entity(out.super_property, map_);
      if constexpr (requires { out.object_properties; }) out.object_properties = remap_ids(out.object_properties);
      if constexpr (requires { out.data_properties; }) out.data_properties = remap_entity_list(out.data_properties, map_);
      if constexpr (requires { out.cls; }) out.cls = remap_class_expr(out.cls);
      if constexpr (requires { out.individual; }) out.individual = mapped(map_, out.individual);
      if constexpr (requires { out.subject; }) out.subject = mapped(map_, out.subject);
      if constexpr (requires { out.object; }) out.object = mapped(map_, out.object);
      if constexpr (requires { out.value; }) out.value = remap_data_expr(out.value);
      if constexpr (requires { out.datatype; }) out.datatype = mapped(map_, out.datatype);
      // The name range covers two things: a data expression for these two axioms, a class
      // expression for the others.
      if constexpr (requires { out.range; }) {
        if constexpr (std::is_same_v<A, DlAxiom::DataPropertyRange> || std::is_same_v<A, DlAxiom::DatatypeDefinition>) {
          out.range = remap_data_expr(out.range);
        } else {
          out.range = remap_class_expr(out.range);
        }
      }
      return DlAxiom(std::move(out));
    });
  }

private:

  // Depth-first with an explicit stack, so deep source nesting cannot exhaust
  // the call stack. A store lists parts before the expressions built from
  // them; a part at or after its parent is a broken store, never a loop.
  template <class Id, class Expr, class Children, class Build>
  static Id remap(Id root, absl::flat_hash_map<Id, Id>& memo, const std::vector<Expr>& source, const char* bound,
                  Children children, Build build) {
    // A root already rebuilt for an earlier axiom is answered from the memo without a walk.
    if (auto it = memo.find(root); it != memo.end()) return it->second;
    std::vector<Id> stack{root};
    while (!stack.empty()) {
      const Id s = stack.back();
      // An expression can be on the stack twice when two parents share it. With 5 made of 2 and 3,
      // and 3 made of 2, the stack grows to 5 2 3 2; 2 and then 3 are built, the lower 2 is found
      // here and dropped, and 5 is built last.
      if (memo.contains(s)) {
        stack.pop_back();
        continue;
      }
      if (s >= source.size()) throw std::logic_error(bound);
      const Expr& expr = source[s];
      const std::size_t before = stack.size();
      children(expr, [&](Id c) {
        // Ids must fall strictly from parent to child, so a cycle throws here instead of running
        // forever.
        if (c >= s) throw std::logic_error(bound);
        if (!memo.contains(c)) stack.push_back(c);
      });
      // Parts were pushed, so this expression stays on the stack and is looked at again once they
      // are built.
      if (stack.size() != before) continue;
      memo.emplace(s, build(expr));
      stack.pop_back();
    }
    return memo.at(root);
  }

  void remap_property(PropExpr& p) { p = lookup_merged_entity(p, map_); }
  void remap_property(EntityId& p) { p = mapped(map_, p); }

  // Names the class expressions directly inside another one. It must list each child that
  // translate reads from ce_memo_, or the at() there throws. The filler of a cardinality is
  // optional, and without one there is nothing to visit.
  template <class F>
  static void for_each_child(const ClassExpr& expr, F&& f) {
    expr.visit([&](const auto& a) {
      using A = std::decay_t<decltype(a)>;
      if constexpr (std::is_same_v<A, ClassExpr::Not>) f(a.operand);
      if constexpr (std::is_same_v<A, ClassExpr::And> || std::is_same_v<A, ClassExpr::Or>) {
        for (CeId o : a.operands) f(o);
      }
      if constexpr (std::is_same_v<A, ClassExpr::Some> || std::is_same_v<A, ClassExpr::All>) f(a.filler);
      if constexpr (std::is_same_v<A, ClassExpr::MinCardinality> || std::is_same_v<A, ClassExpr::MaxCardinality> ||
                    std::is_same_v<A, ClassExpr::ExactCardinality>) {
        if (a.filler) f(*a.filler);
      }
    });
  }

  // Children are already in the memo.
  ClassExpr translate(const ClassExpr& expr) {
    return expr.visit([&](const auto& a) -> ClassExpr {
      using A = std::decay_t<decltype(a)>;
      A out = a;
      if constexpr (std::is_same_v<A, ClassExpr::Atomic>) out.cls = mapped(map_, a.cls);
      if constexpr (std::is_same_v<A, ClassExpr::Not>) out.operand = ce_memo_.at(a.operand);
      if constexpr (std::is_same_v<A, ClassExpr::And> || std::is_same_v<A, ClassExpr::Or>) {
        for (auto& o : out.operands) o = ce_memo_.at(o);
      }
      if constexpr (std::is_same_v<A, ClassExpr::Some> || std::is_same_v<A, ClassExpr::All>) {
        out.property = lookup_merged_entity(a.property, map_);
        out.filler = ce_memo_.at(a.filler);
      }
      if constexpr (std::is_same_v<A, ClassExpr::OneOf>) out.individuals = remap_entity_list(a.individuals, map_);
      if constexpr (std::is_same_v<A, ClassExpr::HasValue>) {
        out.property = lookup_merged_entity(a.property, map_);
        out.individual = mapped(map_, a.individual);
      }
      // HasSelf holds a plain entity id, unlike the property expressions of the restrictions
      // above.
      if constexpr (std::is_same_v<A, ClassExpr::HasSelf>) out.property = mapped(map_, a.property);
      if constexpr (std::is_same_v<A, ClassExpr::MinCardinality> || std::is_same_v<A, ClassExpr::MaxCardinality> ||
                    std::is_same_v<A, ClassExpr::ExactCardinality>) {
        out.property = lookup_merged_entity(a.property, map_);
        if (a.filler) out.filler = ce_memo_.at(*a.filler);
      }
      // Data ranges are rebuilt on demand with their own stack and memo. Data expressions contain
      // no class expressions, so this nests one level deep and never comes back here.
      if constexpr (std::is_same_v<A, ClassExpr::DataAll> || std::is_same_v<A, ClassExpr::DataSome>) {
        out.property = mapped(map_, a.property);
        out.range = remap_data_expr(a.range);
      }
      if constexpr (std::is_same_v<A, ClassExpr::DataHasValue>) {
        out.property = mapped(map_, a.property);
        out.value = remap_data_expr(a.value);
      }
      if constexpr (std::is_same_v<A, ClassExpr::DataMinCardinality> ||
                    std::is_same_v<A, ClassExpr::DataMaxCardinality> ||
                    std::is_same_v<A, ClassExpr::DataExactCardinality>) {
        out.property = mapped(map_, a.property);
        if (a.range) out.range = remap_data_expr(*a.range);
      }
      return ClassExpr(std::move(out));
    });
  }

  core::DlStore& target_;
  const core::DlStore& source_;
  const EntityMap& map_;
  // Both memos go from source id to target id. An entry is added only once its expression has been
  // interned in the target.
  absl::flat_hash_map<CeId, CeId> ce_memo_;
  absl::flat_hash_map<DeId, DeId> de_memo_;
};

// Both the axiom and the conflict set must use source ids, so this has to run before
// remap_told_axiom rewrites the axiom.
bool mentions_conflict(const core::CoreAxiom& axiom, const absl::flat_hash_set<EntityId>& conflicts) {
  for (EntityId id : core::axiom_entity_ids(axiom)) {
    if (conflicts.contains(id)) return true;
  }
  return false;
}

// Entity ids of a told axiom translated in place; the first id without an
// entry is returned as the failure.
std::optional<EntityId> remap_told_axiom(core::CoreAxiom& axiom, const EntityMap& map) {
  std::optional<EntityId> missing;
  auto one = [&](EntityId& id) {
    // After the first missing id the remaining ids stay untouched. The axiom is then partly in
    // source ids and partly in main ids, so the caller must discard it.
    if (missing) return;
    auto it = map.find(id);
    if (it == map.end()) {
      missing = id;
      return;
    }
    id = it->second;
  };
  axiom.visit([&](auto& a) {
    if constexpr (requires { a.members; }) {
      for (auto& m : a.members) one(m);
    }
    if constexpr (requires { a.subclass; }) one(a.subclass);
    if constexpr (requires { a.superclass; }) one(a.superclass);
    if constexpr (requires { a.property; }) one(a.property);
    if constexpr (requires { a.domain; }) one(a.domain);
    if constexpr (requires { a.range; }) one(a.range);
    if constexpr (requires { a.sub_property; }) one(a.sub_property);
    if constexpr (requires { a.super_property; }) one(a.super_property);
    if constexpr (requires { a.left; }) one(a.left);
    if constexpr (requires { a.right; }) one(a.right);
    if constexpr (requires { a.filler; }) one(a.filler);
    if constexpr (requires { a.individual; }) one(a.individual);
    if constexpr (requires { a.cls; }) one(a.cls);
    if constexpr (requires { a.subject; }) one(a.subject);
    if constexpr (requires { a.object; }) one(a.object);
  });
  return missing;
}

}  // namespace

// The store size includes removed axioms: 10 stored with 3 removed gives 7. The comparison keeps
// the unsigned subtraction from wrapping round when the removed count is not smaller.
std::uint64_t live_told_axiom_count(const core::CoreOntology& ontology) {
  const auto& store = ontology.axiom_store();
  return store.size() > store.removed_count() ? store.size() - store.removed_count() : 0;
}

// Pairs entities by IRI text, since their numbers have nothing to do with each other: source id 0
// may be main id 41. An entity whose text cannot be read or that main does not hold gets no entry
// and no error, so the caller has to check that the map is complete.
EntityMap build_entity_map(const core::CoreOntology& source, const core::CoreOntology& main) {
  EntityMap map;
  const auto& records = source.entity_registry().records;
  map.reserve(records.size());
  for (EntityId id = 0; id < records.size(); ++id) {
    auto text = core::iri_text(source, records[id].iri);
    if (!text) continue;
    if (auto found = core::find_entity(main, *text)) map.emplace(id, *found);
  }
  return map;
}

// Keeps order and repeats, so the result lines up with the input. An id without an entry throws
// through mapped.
std::vector<EntityId> remap_entity_list(const std::vector<EntityId>& ids, const EntityMap& map) {
  std::vector<EntityId> out;
  out.reserve(ids.size());
  for (EntityId id : ids) out.push_back(mapped(map, id));
  return out;
}

// Adds the translated source axioms that the target does not hold yet and returns how many were
// added. Axioms repeated within the source are folded too, apart from rule markers. The map must
// cover each entity the axioms use, or the translation throws.
std::size_t transfer_dl_axioms(core::DlStore& target, const core::DlStore& source, const EntityMap& map) {
  if (source.axioms.empty()) return 0;
  Transfer transfer(target, source, map);
  // Maps a hash to axiom positions. Positions below target.axioms.size() are in the target and
  // later ones in pending: with 4 target axioms, position 5 means pending[1].
  absl::flat_hash_map<std::uint64_t, std::vector<std::size_t>> held;
  held.reserve(target.axioms.size());
  for (std::size_t i = 0; i < target.axioms.size(); ++i) held[set_hash(target.axioms[i])].push_back(i);
  std::vector<DlAxiom> pending;
  auto already_held = [&](const DlAxiom& axiom, std::uint64_t h) {
    auto it = held.find(h);
    if (it == held.end()) return false;
    const bool as_set = has_operand_set(axiom);
    const std::optional<DlAxiom> key = as_set ? std::optional<DlAxiom>(canonical_dl_axiom(axiom)) : std::nullopt;
    // A shared hash only makes a candidate; equality decides, on the sorted form for operand sets.
    // Comparing expression ids is enough, because both sides refer to expressions interned in the
    // target.
    for (std::size_t i : it->second) {
      const DlAxiom& other = i < target.axioms.size() ? target.axioms[i] : pending[i - target.axioms.size()];
      if (as_set ? canonical_dl_axiom(other) == *key : other == axiom) return true;
    }
    return false;
  };
  for (const DlAxiom& axiom : source.axioms) {
    DlAxiom rebuilt = transfer.translate_axiom(axiom);
    // Rule markers stand for one rule each; they are never folded together.
    const bool is_rule = rebuilt.kind() == DlAxiom::Kind::SwrlRule;
    std::uint64_t h = set_hash(rebuilt);
    if (!is_rule && already_held(rebuilt, h)) continue;
    // Registered before the move, while pending.size() is still the index this axiom will get.
    // Later source axioms are then compared with it as well.
    held[h].push_back(target.axioms.size() + pending.size());
    pending.push_back(std::move(rebuilt));
  }
  std::size_t added = pending.size();
  // Pushing waits until the loop is over, because the positions in held rest on a fixed target
  // size. The axioms go in by source order.
  for (auto& axiom : pending) core::dl_store_push_axiom(target, std::move(axiom));
  return added;
}

// Runs the four steps in an order that matters: entities, map, DL axioms, told axioms. An error
// return stops at once, and what was merged before it stays in main. In non-strict mode conflicts
// end up as warnings and skipped counts in meta.
std::expected<void, LoadError> merge_supplement_axioms(core::CoreOntology& main, const core::CoreOntology& source,
                                                       core::ParseMeta& meta, bool strict) {
  absl::flat_hash_set<EntityId> conflicts;
  const auto& records = source.entity_registry().records;
  // 1. Entities, in id order.
  for (EntityId id = 0; id < records.size(); ++id) {
    auto text = core::iri_text(source, records[id].iri);
    if (!text) return std::unexpected(LoadError::parse(text.error().display()));
    const core::EntityKind source_kind = records[id].kind;
    auto found = core::find_entity(main, *text);
    if (found) {
      auto record = core::entity_at(main, *found);
      if (!record) return std::unexpected(LoadError::core(record.error()));
      if (record->kind == source_kind) continue;
      // No common kind exists. The entity in main keeps its kind, and the source id is remembered
      // so that later steps can leave out the axioms that use it.
      if (!core::merge_entity_kinds(record->kind, source_kind)) {
        std::string message = fmt::format("import entity kind conflict for {}: {} vs {}", *text,
                                          core::entity_kind_name(record->kind), core::entity_kind_name(source_kind));
        if (strict) return std::unexpected(LoadError::parse(std::move(message)));
        push_warning(meta, std::move(message));
        conflicts.insert(id);
        continue;
      }
      // Compatible kinds: widen the main entity by the punning join, so the
      // source's axioms on it are accepted.
    }
    // Reached for entities new to main and for those with a different but compatible kind; equal
    // kinds and conflicts have already moved on.
    if (auto declared = core::declare_entity(main, *text, source_kind); !declared) {
      return std::unexpected(LoadError::parse(declared.error().display()));
    }
  }

  // 2. Entity map.
  EntityMap map = build_entity_map(source, main);
  for (EntityId id = 0; id < records.size(); ++id) {
    // Entities in conflict pass this test too, because main holds their IRI under another kind.
    // From here on each source id has an entry, which the throwing lookups in the DL transfer
    // need.
    if (!map.contains(id)) {
      return std::unexpected(
          LoadError::parse(fmt::format("supplement entity {} missing after merge", core::entity_id_debug(id))));
    }
  }

  // 3. DL axioms.
  const auto& source_dl = source.dl_store();
  // DL axioms are not checked one by one for conflicts. A single conflicting entity leaves out all
  // of them: with 40 DL axioms the skipped count rises by 40, under one warning.
  if (conflicts.empty()) {
    if (!source_dl.axioms.empty()) transfer_dl_axioms(core::dl_store_mut(main), source_dl, map);
  } else if (!source_dl.axioms.empty()) {
    push_warning(meta, "skipping DL supplement axioms due to entity kind conflicts");
    meta.skipped_axiom_count += source_dl.axioms.size();
  }

  // 4. Told axioms, in id order.
  const auto& store = source.axiom_store();
  for (core::AxiomId aid = 0; aid < store.size(); ++aid) {
    // Ids of axioms no longer live still take up a place in the store, so the loop passes over
    // them.
    if (!store.is_told_live(aid)) continue;
    // A copy, since the ids are rewritten in place and the source must stay as it is.
    core::CoreAxiom axiom = store.axioms()[aid];
    if (!conflicts.empty() && mentions_conflict(axiom, conflicts)) {
      meta.skipped_axiom_count += 1;
      push_warning(meta, "skipping supplement axiom due to entity kind conflict");
      continue;
    }
    if (auto missing = remap_told_axiom(axiom, map)) {
      return std::unexpected(
          LoadError::parse(fmt::format("supplement entity {} missing after merge", core::entity_id_debug(*missing))));
    }
    // The store keeps one inverse per property; a further one (the inverses
    // are then equivalent) is said as the two subproperty axioms it means.
    if (const auto* inv = axiom.get_if<core::CoreAxiom::InverseObjectProperties>();
        inv && !core::check_inverse_conflict(main, axiom)) {
      // For left P and right Q this states that P is below the inverse of Q and that the inverse
      // of Q is below P, which together say the two are inverses. The axiom is kept in this form,
      // so it is not counted as skipped.
      auto& dl = core::dl_store_mut(main);
      core::dl_store_push_axiom(dl, core::DlAxiom::SubObjectPropertyOf{core::PropExpr::atomic(inv->left),
                                                                        core::PropExpr::inverse(inv->right)});
      core::dl_store_push_axiom(dl, core::DlAxiom::SubObjectPropertyOf{core::PropExpr::inverse(inv->right),
                                                                        core::PropExpr::atomic(inv->left)});
      continue;
    }
    // Read before the axiom is moved into add_axiom, as the error branch below still needs the
    // kind.
    const bool is_range = axiom.kind() == core::AxiomKind::ObjectPropertyRange;
    auto added = core::add_axiom(main, std::move(axiom));
    if (added) continue;
    std::string text = added.error().display();
    // A refused range is counted and warned about even in strict mode, before the error is
    // returned. Any other refused axiom in strict mode returns without touching meta.
    if (is_range) {
      meta.skipped_axiom_count += 1;
      push_warning(meta, fmt::format("skipping conflicting ObjectPropertyRange during merge: {}", text));
      if (strict) return std::unexpected(LoadError::parse(std::move(text)));
      continue;
    }
    if (strict) return std::unexpected(LoadError::parse(std::move(text)));
    meta.skipped_axiom_count += 1;
    push_warning(meta, fmt::format("skipping conflicting supplement axiom during merge: {}", text));
  }
  return {};
}

}  // namespace kavrendil::parser
