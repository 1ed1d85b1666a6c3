/*
 * Adds to an ontology the axioms that follow from subproperty chains, domains, ranges, nominals
 * and existential definitions, in passes that return how many axioms they added. A pass first
 * copies what it needs from the live core axioms and the DL store into local maps and lists and
 * adds afterwards, so it does not walk a container that it is changing. Core additions go through
 * one helper that enforces the axiom limit, while data property axioms are pushed straight into
 * the DL store. Two drivers run the passes once each in a fixed order, later ones reading what
 * earlier ones added. The first error ends the run and leaves the additions made so far in place.
 */
#include "rl/postpass.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <tuple>

#include "core/axiom_index.hpp"
#include "core/axiom_store.hpp"
#include "core/entity.hpp"
#include "rl/merge.hpp"

namespace kavrendil::rl {
namespace {

using core::CoreAxiom;
using core::DlAxiom;
using core::EntityId;
using core::EntityKind;

// The live axioms of one kind, in AxiomId order (through the index, so a
// pass never scans the whole store for a few axioms).
template <class F>
void for_each_live(const core::CoreOntology& ontology, core::AxiomKind kind, F&& f) {
  const core::AxiomStore& store = ontology.axiom_store();
  for (core::AxiomId id : core::axiom_ids_of_kind(ontology.axiom_index(), kind)) {
    // The callback gets a reference into the store, so it should only collect: the callers here
    // fill local containers and add their axioms after the walk has ended.
    if (store.is_live(id)) f(store.axioms()[id]);
  }
}

bool contains(std::span<const EntityId> list, EntityId x) { return std::find(list.begin(), list.end(), x) != list.end(); }

// Adds an inferred axiom; the caller has checked that it is not live.
std::expected<void, BridgeRunError> add(core::CoreOntology& ontology, CoreAxiom axiom, std::uint64_t& count) {
  // Tested before the addition, so the live count can reach the limit but not pass it: with a
  // limit of 10, an ontology with 9 live axioms accepts one more and one with 10 is refused. An
  // ontology without limits skips the test.
  if (const auto& limits = ontology.limits(); limits && live_axiom_count(ontology) >= limits->max_axioms) {
    return std::unexpected(BridgeRunError::message(
        fmt::format("axiom limit {} would be exceeded during post-processing", limits->max_axioms)));
  }
  // The count moves only once the store has accepted the axiom, so a pass total does not include a
  // failed addition.
  auto id = core::add_inferred_axiom(ontology, std::move(axiom));
  if (!id) return std::unexpected(BridgeRunError::core(std::move(id.error())));
  ++count;
  return {};
}

// Looks at direct statements only; a subproperty relation that merely follows through a chain
// counts as not stated.
bool subproperty_stated(const core::CoreOntology& o, EntityId p, EntityId q) {
  return contains(core::told_superproperties(o, p), q);
}

std::expected<void, BridgeRunError> add_subproperty(core::CoreOntology& o, EntityId p, EntityId q, std::uint64_t& count) {
  // Callers may pass equal properties and repeated pairs freely. The told list is read anew on
  // each call, so a pair added a moment ago is found as stated and skipped.
  if (p == q || subproperty_stated(o, p, q)) return {};
  return add(o, CoreAxiom{CoreAxiom::SubObjectPropertyOf{p, q}}, count);
}

// Returns copies in the order subject, property, object, so a pass can add axioms while it loops
// over them.
std::vector<std::array<EntityId, 3>> live_property_assertions(const core::CoreOntology& ontology) {
  std::vector<std::array<EntityId, 3>> out;
  for (core::AxiomId id : core::axiom_ids_of_kind(ontology.axiom_index(), core::AxiomKind::ObjectPropertyAssertion)) {
    if (!ontology.axiom_store().is_live(id)) continue;
    const auto& a = ontology.axiom_store().axioms()[id].as<CoreAxiom::ObjectPropertyAssertion>();
    out.push_back({a.subject, a.property, a.object});
  }
  return out;
}

// Breadth-first closure from w (w itself excluded unless on a cycle... here
// never: w is visited from the start).
std::vector<EntityId> reach_excluding_self(EntityId w, const PropertyMap& map) {
  std::vector<EntityId> out;
  // Seeding the visited set with w is what keeps w out of the result: for a to b to c the result
  // from a is b, c, and for a to b to a it is just b.
  absl::flat_hash_set<EntityId> visited{w};
  std::deque<EntityId> queue{w};
  while (!queue.empty()) {
    EntityId x = queue.front();
    queue.pop_front();
    auto it = map.find(x);
    if (it == map.end()) continue;
    for (EntityId y : it->second) {
      if (visited.insert(y).second) {
        out.push_back(y);
        queue.push_back(y);
      }
    }
  }
  return out;
}

// The properties with an entry, ascending, so passes add in a fixed order.
std::vector<EntityId> sorted_keys(const PropertyMap& map) {
  std::vector<EntityId> keys;
  for (const auto& [k, v] : map) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Follows told superclass links with an explicit stack, and a class counts as reaching itself. The
// visited set makes the search end on cyclic hierarchies.
bool told_superclass_reachable(const core::CoreOntology& o, EntityId from, EntityId to) {
  if (from == to) return true;
  absl::flat_hash_set<EntityId> visited{from};
  std::vector<EntityId> stack{from};
  while (!stack.empty()) {
    EntityId x = stack.back();
    stack.pop_back();
    for (EntityId y : core::told_superclasses(o, x)) {
      if (y == to) return true;
      if (visited.insert(y).second) stack.push_back(y);
    }
  }
  return false;
}

// An id past the end of the expression table gives null, which the helpers below turn into an
// empty result instead of reading out of bounds.
const core::ClassExpr* expr(const core::DlStore& store, core::CeId id) {
  return id < store.expressions.size() ? &store.expressions[id] : nullptr;
}

std::optional<EntityId> atomic_class(const core::DlStore& store, core::CeId id) {
  const auto* e = expr(store, id);
  if (!e) return std::nullopt;
  if (const auto* a = e->get_if<core::ClassExpr::Atomic>()) return a->cls;
  return std::nullopt;
}

// Accepts an enumeration of exactly one individual, because a list of two or more does not say
// which individual a member is.
std::optional<EntityId> single_nominal(const core::DlStore& store, core::CeId id) {
  const auto* e = expr(store, id);
  if (!e) return std::nullopt;
  if (const auto* one = e->get_if<core::ClassExpr::OneOf>(); one && one->individuals.size() == 1) return one->individuals.front();
  return std::nullopt;
}

// Looks for an individual in two steps: first a one-member enumeration beside cls in a DL
// equivalence, then the same search for each class that a live core equivalence ties to cls. With
// A equivalent to B in the core axioms and B equivalent to {i} in the DL store, the search for A
// moves on to B and returns i. The caller must have put cls into visited.
std::optional<EntityId> nominal_of_class_visit(const core::CoreOntology& o, EntityId cls, absl::flat_hash_set<EntityId>& visited) {
  const core::DlStore& store = o.dl_store();
  for (const DlAxiom& axiom : store.axioms) {
    const auto* eq = axiom.get_if<DlAxiom::EquivalentClasses>();
    if (!eq) continue;
    bool mentions = false;
    for (core::CeId m : eq->members) mentions = mentions || atomic_class(store, m) == cls;
    if (!mentions) continue;
    for (core::CeId m : eq->members) {
      if (auto n = single_nominal(store, m)) return n;
    }
  }
  for (core::AxiomId id : core::axiom_ids_of_kind(o.axiom_index(), core::AxiomKind::EquivalentClasses)) {
    if (!o.axiom_store().is_live(id)) continue;
    const auto& members = o.axiom_store().axioms()[id].as<CoreAxiom::EquivalentClasses>().members;
    if (!contains(members, cls)) continue;
    for (EntityId d : members) {
      // The visited set is shared by the whole recursion, so mutually equivalent classes do not
      // call each other without end and no class is searched twice.
      if (!visited.insert(d).second) continue;
      if (auto n = nominal_of_class_visit(o, d, visited)) return n;
    }
  }
  return std::nullopt;
}

}  // namespace

// Holds direct edges from a property to its stated super-properties. The map is a snapshot:
// subproperty axioms added later do not appear in it.
PropertyMap subproperty_map(const core::CoreOntology& ontology) {
  PropertyMap map;
  for_each_live(ontology, core::AxiomKind::SubObjectPropertyOf, [&](const CoreAxiom& a) {
    if (const auto* s = a.get_if<CoreAxiom::SubObjectPropertyOf>()) map[s->sub_property].push_back(s->super_property);
  });
  return map;
}

namespace {
// Copies the hash set into a sorted list, since its iteration order is not fixed and would
// otherwise decide the order in which axioms are added.
std::vector<EntityId> sorted_supers(EntityId p, const PropertyMap& map) {
  const auto set = super_properties_of(p, map);
  std::vector<EntityId> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

absl::flat_hash_set<EntityId> super_properties_of(EntityId p, const PropertyMap& map) {
  // Unlike the closure above, p is not marked at the start, so it appears among its own
  // super-properties when it lies on a cycle: p to q to p gives q and p. Callers have to cope with
  // that.
  absl::flat_hash_set<EntityId> visited;
  std::deque<EntityId> queue{p};
  while (!queue.empty()) {
    EntityId x = queue.front();
    queue.pop_front();
    auto it = map.find(x);
    if (it == map.end()) continue;
    for (EntityId y : it->second) {
      if (visited.insert(y).second) queue.push_back(y);
    }
  }
  return visited;
}

// Reads the live core axioms only; domains kept as DL expressions are looked at separately by the
// nominal pair search.
ClassListMap domain_map(const core::CoreOntology& ontology) {
  ClassListMap map;
  for_each_live(ontology, core::AxiomKind::ObjectPropertyDomain, [&](const CoreAxiom& a) {
    if (const auto* d = a.get_if<CoreAxiom::ObjectPropertyDomain>()) map[d->property].push_back(d->domain);
  });
  return map;
}

ClassListMap range_map(const core::CoreOntology& ontology) {
  ClassListMap map;
  for_each_live(ontology, core::AxiomKind::ObjectPropertyRange, [&](const CoreAxiom& a) {
    if (const auto* r = a.get_if<CoreAxiom::ObjectPropertyRange>()) map[r->property].push_back(r->range);
  });
  return map;
}

std::vector<EntityId> object_property_entities(const core::CoreOntology& ontology) {
  std::vector<EntityId> out;
  const auto& records = ontology.entity_registry().records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const EntityKind k = records[i].kind;
    if (k == EntityKind::ObjectProperty || k == EntityKind::ClassObjectProperty || k == EntityKind::ObjectPropertyIndividual) {
      // The position of a record is its entity id, so the result comes out in ascending id order.
      out.push_back(static_cast<EntityId>(i));
    }
  }
  return out;
}

PassResult lift_dl_subproperties(core::CoreOntology& ontology) {
  std::vector<std::pair<EntityId, EntityId>> pairs;
  for (const DlAxiom& axiom : ontology.dl_store().axioms) {
    const auto* s = axiom.get_if<DlAxiom::SubObjectPropertyOf>();
    // An inclusion between two inverses holds exactly when it holds between the properties
    // themselves, so it can be stated as a core axiom on the plain ids. Pairs with just one
    // inverse have no such form and are passed over.
    if (s && s->sub.is_inverse() && s->sup.is_inverse()) pairs.emplace_back(s->sub.id, s->sup.id);
  }
  std::uint64_t count = 0;
  for (auto [p, q] : pairs) {
    if (auto ok = add_subproperty(ontology, p, q, count); !ok) return std::unexpected(std::move(ok.error()));
  }
  return count;
}

PassResult split_equivalent_properties(core::CoreOntology& ontology) {
  std::vector<std::vector<EntityId>> lists;
  for_each_live(ontology, core::AxiomKind::EquivalentObjectProperties, [&](const CoreAxiom& a) {
    // The member lists are copied because the additions below change the store that the walk reads
    // from.
    if (const auto* e = a.get_if<CoreAxiom::EquivalentObjectProperties>(); e && e->members.size() >= 2) lists.push_back(e->members);
  });
  std::uint64_t count = 0;
  for (const auto& list : lists) {
    // Goes through every ordered pair, since equivalence means inclusion both ways: three distinct
    // members give up to six axioms. Pairs of a member with itself are dropped by the helper.
    for (EntityId a : list) {
      for (EntityId b : list) {
        if (auto ok = add_subproperty(ontology, a, b, count); !ok) return std::unexpected(std::move(ok.error()));
      }
    }
  }
  return count;
}

// Computes the full closure on one snapshot before adding anything. With p under q and q under r,
// the pairs are p-q, p-r and q-r; two of them are stated already, so one axiom is added and the
// count is 1.
PassResult close_subproperties(core::CoreOntology& ontology) {
  const PropertyMap map = subproperty_map(ontology);
  const std::vector<EntityId> keys = sorted_keys(map);
  std::vector<std::pair<EntityId, EntityId>> pairs;
  for (EntityId w : keys) {
    for (EntityId q : reach_excluding_self(w, map)) pairs.emplace_back(w, q);
  }
  std::uint64_t count = 0;
  for (auto [w, q] : pairs) {
    if (auto ok = add_subproperty(ontology, w, q, count); !ok) return std::unexpected(std::move(ok.error()));
  }
  return count;
}

PassResult close_sub_data_properties(core::CoreOntology& ontology) {
  PropertyMap map;
  // Plays the part that the told list plays for object properties: it holds the stated pairs and
  // takes in each new one, so no pair is pushed twice.
  absl::flat_hash_set<std::pair<EntityId, EntityId>> existing;
  for (const DlAxiom& axiom : ontology.dl_store().axioms) {
    if (const auto* s = axiom.get_if<DlAxiom::SubDataPropertyOf>()) {
      map[s->sub].push_back(s->sup);
      existing.insert({s->sub, s->sup});
    }
  }
  // Keys and edges are complete before the first push, so the loop below works on local data while
  // the store grows.
  const std::vector<EntityId> keys = sorted_keys(map);
  std::uint64_t count = 0;
  for (EntityId w : keys) {
    for (EntityId q : reach_excluding_self(w, map)) {
      if (!existing.insert({w, q}).second) continue;
      core::dl_store_push_axiom(core::dl_store_mut(ontology), DlAxiom{DlAxiom::SubDataPropertyOf{w, q}});
      ++count;
    }
  }
  return count;
}

// Functional, inverse functional, asymmetric and irreflexive pass down from a property to its
// subproperties, because a subset of the pairs cannot break them; reflexive passes up, because a
// larger set keeps every self-pair. The full set of super-properties is used for each key, so one
// sweep is enough whatever the key order.
PassResult inherit_property_characteristics(core::CoreOntology& ontology) {
  const PropertyMap map = subproperty_map(ontology);
  const core::AxiomIndex& index = ontology.axiom_index();
  // The sets are copies of the index lists and are updated along with the additions, so they tell
  // both what was stated and what this pass has added.
  absl::flat_hash_set<EntityId> functional(index.functional.begin(), index.functional.end());
  absl::flat_hash_set<EntityId> inverse_functional(index.inverse_functional.begin(), index.inverse_functional.end());
  absl::flat_hash_set<EntityId> asymmetric(index.asymmetric.begin(), index.asymmetric.end());
  absl::flat_hash_set<EntityId> irreflexive(index.irreflexive.begin(), index.irreflexive.end());
  absl::flat_hash_set<EntityId> reflexive(index.reflexive.begin(), index.reflexive.end());
  const std::vector<EntityId> keys = sorted_keys(map);
  std::uint64_t count = 0;
  for (EntityId p : keys) {
    const std::vector<EntityId> supers = sorted_supers(p, map);
    for (EntityId q : supers) {
      struct Step {
        absl::flat_hash_set<EntityId>* set;
        CoreAxiom axiom;
      };
      Step steps[] = {{&functional, CoreAxiom{CoreAxiom::FunctionalObjectProperty{p}}},
                      {&inverse_functional, CoreAxiom{CoreAxiom::InverseFunctionalObjectProperty{p}}},
                      {&asymmetric, CoreAxiom{CoreAxiom::AsymmetricObjectProperty{p}}},
                      {&irreflexive, CoreAxiom{CoreAxiom::IrreflexiveObjectProperty{p}}}};
      for (Step& step : steps) {
        // The order of the two tests matters: p may enter the set only after q was found in it, or
        // p would count as having the characteristic without an axiom. A failed insert means that
        // p has it already, which also covers q being p on a cycle.
        if (!step.set->contains(q) || !step.set->insert(p).second) continue;
        if (auto ok = add(ontology, std::move(step.axiom), count); !ok) return std::unexpected(std::move(ok.error()));
      }
    }
    // If p is reflexive and lies under q, then q relates everything to itself too. The insert
    // skips super-properties already known to be reflexive.
    if (reflexive.contains(p)) {
      for (EntityId q : supers) {
        if (!reflexive.insert(q).second) continue;
        if (auto ok = add(ontology, CoreAxiom{CoreAxiom::ReflexiveObjectProperty{q}}, count); !ok) {
          return std::unexpected(std::move(ok.error()));
        }
      }
    }
  }
  return count;
}

PassResult inherit_domains_ranges(core::CoreOntology& ontology) {
  const PropertyMap map = subproperty_map(ontology);
  const std::vector<EntityId> keys = sorted_keys(map);
  std::uint64_t count = 0;
  // The first round handles domains and the second ranges, with the same steps. If p lies under q
  // and q has domain C, every subject of p is a subject of q, so p gets domain C as well.
  for (int pass = 0; pass < 2; ++pass) {
    const ClassListMap classes = pass == 0 ? domain_map(ontology) : range_map(ontology);
    std::vector<std::pair<EntityId, EntityId>> additions;
    for (EntityId p : keys) {
      for (EntityId q : sorted_supers(p, map)) {
        auto it = classes.find(q);
        if (it == classes.end()) continue;
        for (EntityId c : it->second) additions.emplace_back(p, c);
      }
    }
    for (auto [p, c] : additions) {
      // Checked against the ontology at the moment of adding and not while collecting, since two
      // super-properties may share a class and put the same pair into the list twice.
      const bool stated = pass == 0 ? contains(core::told_domains(ontology, p), c) : contains(core::told_ranges(ontology, p), c);
      if (stated) continue;
      CoreAxiom axiom = pass == 0 ? CoreAxiom{CoreAxiom::ObjectPropertyDomain{p, c}} : CoreAxiom{CoreAxiom::ObjectPropertyRange{p, c}};
      if (auto ok = add(ontology, std::move(axiom), count); !ok) return std::unexpected(std::move(ok.error()));
    }
  }
  return count;
}

// Takes the domains and ranges stated for the super-properties of an asserted property and types
// the subject with the former and the object with the latter, unless a type that the individual
// already has implies the class.
PassResult type_by_domain_range(core::CoreOntology& ontology) {
  const PropertyMap map = subproperty_map(ontology);
  const ClassListMap domains = domain_map(ontology);
  const ClassListMap ranges = range_map(ontology);
  const auto assertions = live_property_assertions(ontology);
  absl::flat_hash_map<EntityId, std::vector<EntityId>> supers_cache;
  std::uint64_t count = 0;
  auto type_with = [&](EntityId x, const std::vector<EntityId>& classes) -> std::expected<void, BridgeRunError> {
    for (EntityId n : classes) {
      // Typed with the class itself already (the usual case after the rules).
      if (std::binary_search(core::told_types(ontology, x).begin(), core::told_types(ontology, x).end(), n)) continue;
      bool covered = false;
      // Types are read again for each class, so one added just before can cover the next. If D
      // lies under C and D has the lower id, D is added first and C is then left out; if C has the
      // lower id, both are added.
      const auto types = core::told_types(ontology, x);
      const std::vector<EntityId> current(types.begin(), types.end());
      for (EntityId m : current) {
        if (told_superclass_reachable(ontology, m, n)) {
          covered = true;
          break;
        }
      }
      if (covered) continue;
      if (auto ok = add(ontology, CoreAxiom{CoreAxiom::ClassAssertion{x, n}}, count); !ok) return ok;
    }
    return {};
  };
  for (const auto& [x, p, y] : assertions) {
    // Many assertions share a property, so its closure is computed once and kept for the rest of
    // the loop.
    auto it = supers_cache.find(p);
    if (it == supers_cache.end()) {
      it = supers_cache.emplace(p, sorted_supers(p, map)).first;
    }
    std::vector<EntityId> d, r;
    for (EntityId q : it->second) {
      if (auto di = domains.find(q); di != domains.end()) d.insert(d.end(), di->second.begin(), di->second.end());
      if (auto ri = ranges.find(q); ri != ranges.end()) r.insert(r.end(), ri->second.begin(), ri->second.end());
    }
    // Sorting and removing duplicates keeps the order of additions fixed and spares the check for
    // a class named by several super-properties.
    std::sort(d.begin(), d.end());
    d.erase(std::unique(d.begin(), d.end()), d.end());
    std::sort(r.begin(), r.end());
    r.erase(std::unique(r.begin(), r.end()), r.end());
    if (auto ok = type_with(x, d); !ok) return std::unexpected(std::move(ok.error()));
    if (auto ok = type_with(y, r); !ok) return std::unexpected(std::move(ok.error()));
  }
  return count;
}

// A class x below "some p b" is also below a class defined as "some q c" when p is q or lies under
// it and b is c or lies under it. The pass collects both sides and then compares each candidate
// with each definition.
PassResult classify_existential_definitions(core::CoreOntology& ontology) {
  using Entry = std::tuple<EntityId, EntityId, EntityId>;
  std::vector<Entry> definitions;
  const core::DlStore& store = ontology.dl_store();
  // Accepts an existential over a plain property with a named class as filler, since both must be
  // entity ids to be compared later.
  auto some_parts = [&](core::CeId id) -> std::optional<std::pair<EntityId, EntityId>> {
    const auto* e = expr(store, id);
    if (!e) return std::nullopt;
    const auto* s = e->get_if<core::ClassExpr::Some>();
    if (!s || !s->property.is_atomic()) return std::nullopt;
    auto f = atomic_class(store, s->filler);
    if (!f) return std::nullopt;
    return std::pair{s->property.id, *f};
  };
  for (const DlAxiom& axiom : store.axioms) {
    const auto* eq = axiom.get_if<DlAxiom::EquivalentClasses>();
    if (!eq) continue;
    // Pairs neighbouring members and tries both orders, since the named class may stand on either
    // side of the existential. Writing the bound as i + 1 keeps an empty list from wrapping
    // around.
    for (std::size_t i = 0; i + 1 < eq->members.size(); ++i) {
      for (int order = 0; order < 2; ++order) {
        const core::CeId a = order == 0 ? eq->members[i] : eq->members[i + 1];
        const core::CeId b = order == 0 ? eq->members[i + 1] : eq->members[i];
        auto cls = atomic_class(store, a);
        auto some = some_parts(b);
        if (cls && some) definitions.emplace_back(*cls, some->first, some->second);
      }
    }
  }
  // A definition also states that its class lies under the existential, so definitions serve as
  // candidates too.
  std::vector<Entry> candidates = definitions;
  for_each_live(ontology, core::AxiomKind::SubClassOfExistential, [&](const CoreAxiom& a) {
    if (const auto* e = a.get_if<CoreAxiom::SubClassOfExistential>()) candidates.emplace_back(e->subclass, e->property, e->filler);
  });
  auto sort_unique = [](std::vector<Entry>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  };
  sort_unique(candidates);
  sort_unique(definitions);
  // The definitions are all among the candidates, so a single candidate could meet no definition
  // but its own, which the loop skips.
  if (candidates.size() < 2) return 0;
  // Stays valid for the whole loop, because this pass adds subclass axioms and no subproperty
  // ones.
  const PropertyMap map = subproperty_map(ontology);
  std::uint64_t count = 0;
  for (const auto& [x, p, b] : candidates) {
    for (const auto& [a, q, c] : definitions) {
      if (x == a) continue;
      if (p != q && !super_properties_of(p, map).contains(q)) continue;
      if (b != c && !told_superclass_reachable(ontology, b, c)) continue;
      // Only a direct statement stops the addition; a subclass relation that follows through a
      // chain is still written out.
      if (contains(core::told_superclasses(ontology, x), a)) continue;
      if (auto ok = add(ontology, CoreAxiom{CoreAxiom::SubClassOf{x, a}}, count); !ok) return std::unexpected(std::move(ok.error()));
    }
  }
  return count;
}

std::optional<EntityId> nominal_of_class(const core::CoreOntology& ontology, EntityId cls) {
  // Starts the visited set with cls itself, as the recursive search requires.
  absl::flat_hash_set<EntityId> visited{cls};
  return nominal_of_class_visit(ontology, cls, visited);
}

// The one individual a class stands for; no guess when the class has no
// enumeration of its own.
static std::optional<EntityId> nominal_for_class(const core::CoreOntology& ontology, EntityId cls) {
  return nominal_of_class(ontology, cls);
}

// Returns the pair (a, b) when the domain of the property comes down to the one individual a and
// its range to the one individual b. Such a property can hold between a and b and nowhere else,
// which the passes below build on.
std::optional<std::pair<EntityId, EntityId>> nominal_pair_of_property(const core::CoreOntology& ontology, EntityId property) {
  const core::DlStore& store = ontology.dl_store();
  // The DL store is asked first, where the domain or range may be an enumeration itself or a named
  // class equivalent to one; the core domains and ranges are the fallback.
  auto side = [&](bool domain) -> std::optional<EntityId> {
    std::optional<EntityId> candidate;
    bool any = false;
    for (const DlAxiom& axiom : store.axioms) {
      core::CeId ce = 0;
      if (domain) {
        const auto* d = axiom.get_if<DlAxiom::ObjectPropertyDomain>();
        if (!d || d->property != property) continue;
        ce = d->domain;
      } else {
        const auto* r = axiom.get_if<DlAxiom::ObjectPropertyRange>();
        if (!r || r->property != property) continue;
        ce = r->range;
      }
      if (auto c = atomic_class(store, ce)) {
        candidate = nominal_of_class(ontology, *c);
        any = true;
      } else if (auto n = single_nominal(store, ce)) {
        candidate = n;
        any = true;
      }
    }
    if (any && candidate) return candidate;
    // Any core domain (range) that is a nominal class pins the side down.
    for (EntityId c : domain ? core::told_domains(ontology, property) : core::told_ranges(ontology, property)) {
      if (auto n = nominal_of_class(ontology, c)) return n;
    }
    return std::nullopt;
  };
  auto a = side(true);
  if (!a) return std::nullopt;
  auto b = side(false);
  if (!b) return std::nullopt;
  return std::pair{*a, *b};
}

// When two properties are confined to the same pair and that pair is asserted for both, they hold
// for exactly the same individuals, so each becomes a subproperty of the other.
PassResult nominal_subproperties(core::CoreOntology& ontology) {
  const ClassListMap domains = domain_map(ontology);
  const ClassListMap ranges = range_map(ontology);
  const auto properties = object_property_entities(ontology);
  auto nominal_side = [&](const ClassListMap& map, EntityId p) -> std::optional<EntityId> {
    auto it = map.find(p);
    if (it == map.end()) return std::nullopt;
    for (EntityId c : it->second) {
      if (auto n = nominal_for_class(ontology, c)) return n;
    }
    return std::nullopt;
  };
  // Only properties with a nominal domain and range take part; without
  // two of them the assertions need not be read at all.
  std::size_t pinned = 0;
  for (EntityId p : properties) {
    if (nominal_side(domains, p) && nominal_side(ranges, p) && ++pinned >= 2) break;
  }
  if (pinned < 2) return 0;
  const auto assertions = live_property_assertions(ontology);
  // Sorted and free of duplicates, so that two properties can be compared by plain equality of
  // their lists.
  auto pairs_of = [&](EntityId p) {
    std::vector<std::pair<EntityId, EntityId>> out;
    for (const auto& [s, q, o] : assertions) {
      if (q == p) out.emplace_back(s, o);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  };
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < properties.size(); ++i) {
    const EntityId p1 = properties[i];
    // Here b is the individual of the domain and a that of the range; the range is searched only
    // when the domain gave one.
    auto b = nominal_side(domains, p1);
    auto a = b ? nominal_side(ranges, p1) : std::nullopt;
    if (!a) continue;
    auto pairs1 = pairs_of(p1);
    // Without an assertion the property might be empty, so equal domains and ranges alone prove
    // nothing.
    if (pairs1.empty()) continue;
    // Starting after i visits each unordered pair once, which is why both directions are added
    // below.
    for (std::size_t j = i + 1; j < properties.size(); ++j) {
      const EntityId p2 = properties[j];
      // Both b and a hold a value here, so a property lacking a nominal on either side compares as
      // unequal and is skipped.
      if (nominal_side(domains, p2) != b || nominal_side(ranges, p2) != a) continue;
      if (pairs_of(p2) != pairs1) continue;
      if (auto ok = add_subproperty(ontology, p1, p2, count); !ok) return std::unexpected(std::move(ok.error()));
      if (auto ok = add_subproperty(ontology, p2, p1, count); !ok) return std::unexpected(std::move(ok.error()));
    }
  }
  return count;
}

// A property h confined to (a, b) lies under any property t asserted for that pair, because t then
// covers all that h can hold. With domain {a}, range {b} and the assertion a t b, h becomes a
// subproperty of t.
PassResult nominal_pair_subproperties(core::CoreOntology& ontology) {
  std::vector<std::pair<EntityId, std::pair<EntityId, EntityId>>> pinned;
  for (EntityId h : object_property_entities(ontology)) {
    if (auto pair = nominal_pair_of_property(ontology, h)) pinned.emplace_back(h, *pair);
  }
  if (pinned.empty()) return 0;
  std::vector<std::array<EntityId, 3>> asserted;
  for (const DlAxiom& axiom : ontology.dl_store().axioms) {
    const auto* a = axiom.get_if<DlAxiom::ObjectPropertyAssertion>();
    // DL assertions over a property expression that is not plain are left out; the ones kept are
    // joined with the live core assertions.
    if (a && a->property.is_atomic()) asserted.push_back({a->subject, a->property.id, a->object});
  }
  for (const auto& t : live_property_assertions(ontology)) asserted.push_back(t);
  std::uint64_t count = 0;
  for (const auto& [h, nominal_pair] : pinned) {
    const auto* pair = &nominal_pair;
    for (const auto& [s, t, o] : asserted) {
      if (t == h || s != pair->first || o != pair->second) continue;
      if (auto ok = add_subproperty(ontology, h, t, count); !ok) return std::unexpected(std::move(ok.error()));
    }
  }
  return count;
}

// Extends the idea of the previous pass to chains. If l is confined to (a, c) and a transitive o
// is asserted for a-b and b-c, then o holds for a-c as well, so l lies under o.
PassResult assertion_subproperties(core::CoreOntology& ontology) {
  std::vector<EntityId> transitive;
  for_each_live(ontology, core::AxiomKind::TransitiveObjectProperty, [&](const CoreAxiom& a) {
    if (const auto* t = a.get_if<CoreAxiom::TransitiveObjectProperty>()) transitive.push_back(t->property);
  });
  std::sort(transitive.begin(), transitive.end());
  transitive.erase(std::unique(transitive.begin(), transitive.end()), transitive.end());
  if (transitive.empty()) return 0;
  // Only a property pinned to one pair by nominal domain and range is
  // confined to that pair; a single assertion says nothing of the others.
  std::vector<std::pair<EntityId, std::pair<EntityId, EntityId>>> pinned;
  for (EntityId l : object_property_entities(ontology)) {
    if (auto pair = nominal_pair_of_property(ontology, l)) pinned.emplace_back(l, *pair);
  }
  if (pinned.empty()) return 0;
  const auto assertions = live_property_assertions(ontology);
  absl::flat_hash_map<EntityId, absl::flat_hash_map<EntityId, std::vector<EntityId>>> edges;  // O -> subject -> objects
  for (const auto& [s, p, o] : assertions) edges[p][s].push_back(o);
  // Whether b is reached from a over one or more O assertions.
  auto linked = [&](EntityId o_prop, EntityId a, EntityId b) {
    auto pit = edges.find(o_prop);
    if (pit == edges.end()) return false;
    // The start is deliberately not marked or tested: when a and b are the same individual, the
    // answer is true only if a chain of at least one assertion leads back to it.
    absl::flat_hash_set<EntityId> visited;
    std::deque<EntityId> queue{a};
    while (!queue.empty()) {
      EntityId w = queue.front();
      queue.pop_front();
      auto it = pit->second.find(w);
      if (it == pit->second.end()) continue;
      for (EntityId next : it->second) {
        if (next == b) return true;
        if (visited.insert(next).second) queue.push_back(next);
      }
    }
    return false;
  };
  std::uint64_t count = 0;
  for (const auto& [l, nominal_pair] : pinned) {
    const auto* pair = &nominal_pair;
    for (EntityId o : transitive) {
      if (o == l || !linked(o, pair->first, pair->second)) continue;
      if (auto ok = add_subproperty(ontology, l, o, count); !ok) return std::unexpected(std::move(ok.error()));
    }
  }
  return count;
}

// Looks at direct super-properties only, so it needs the data property closure to have run before:
// with a under b under c and c functional, a is found only once the pair a-c is stated.
PassResult propagate_functional_data_property(core::CoreOntology& ontology) {
  PropertyMap map;
  absl::flat_hash_set<EntityId> functional;
  for (const DlAxiom& axiom : ontology.dl_store().axioms) {
    if (const auto* s = axiom.get_if<DlAxiom::SubDataPropertyOf>()) map[s->sub].push_back(s->sup);
    if (const auto* f = axiom.get_if<DlAxiom::FunctionalDataProperty>()) functional.insert(f->property);
  }
  std::vector<EntityId> subs;
  for (const auto& [t, list] : map) {
    for (EntityId m : list) {
      if (functional.contains(m)) {
        subs.push_back(t);
        // Stops at the first functional super-property, so each subproperty is listed once.
        break;
      }
    }
  }
  std::sort(subs.begin(), subs.end());
  std::uint64_t count = 0;
  for (EntityId t : subs) {
    auto record = core::entity_at(ontology, t);
    // Skips ids without a record, entities of another kind and properties that are functional
    // already, so no characteristic is stated twice.
    if (!record || record->kind != EntityKind::DataProperty || functional.contains(t)) continue;
    core::dl_store_push_axiom(core::dl_store_mut(ontology), DlAxiom{DlAxiom::FunctionalDataProperty{t}});
    functional.insert(t);
    ++count;
  }
  return count;
}

PassResult rdfs_postprocess(core::CoreOntology& ontology) {
  std::uint64_t total = 0;
  // The closure comes first so that its new edges are in the maps of the later passes, and domains
  // and ranges are passed down before assertions are typed from them.
  for (auto pass : {close_subproperties, inherit_property_characteristics, inherit_domains_ranges, type_by_domain_range}) {
    auto n = pass(ontology);
    if (!n) return n;
    total += *n;
  }
  return total;
}

PassResult rl_postprocess(core::CoreOntology& ontology) {
  std::uint64_t total = 0;
  // Lifted and split inclusions must be in place before the closure, which extends chains through
  // them. The data property closure must precede the functional pass at the end. Classification
  // follows the passes on properties that it reads subproperty edges from.
  for (auto pass : {lift_dl_subproperties, split_equivalent_properties, close_subproperties, close_sub_data_properties,
                    inherit_property_characteristics, inherit_domains_ranges, type_by_domain_range,
                    classify_existential_definitions, nominal_subproperties, nominal_pair_subproperties,
                    assertion_subproperties, propagate_functional_data_property}) {
    auto n = pass(ontology);
    if (!n) return n;
    total += *n;
  }
  return total;
}

}  // namespace kavrendil::rl
