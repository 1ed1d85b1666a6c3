#include "core/axiom_index.hpp"
#include "core/huge_pages.hpp"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <span>

#include "core/axiom_store.hpp"
#include "core/dl_store.hpp"
#include "core/entity.hpp"
#include "core/error.hpp"
#include "core/ontology.hpp"
#include "core/parallel.hpp"

namespace kavrendil::core {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

using A = CoreAxiom;

void remove_index_edge(AdjacencyLists& family, EntityId row, EntityId value) {
  if (row >= family.size()) return;
  auto& list = family[row];
  auto it = std::lower_bound(list.begin(), list.end(), value);
  if (it != list.end() && *it == value) list.erase(it);
}


void remove_pair(PairListMap& map, EntityId key, EntityPair pair, bool drop_empty) {
  auto it = map.find(key);
  if (it == map.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), pair), list.end());
  if (drop_empty && list.empty()) map.erase(it);
}

EntitySet* characteristic_set(AxiomIndex& index, AxiomKind kind) {
  switch (kind) {
    case AxiomKind::TransitiveObjectProperty: return &index.transitive;
    case AxiomKind::SymmetricObjectProperty: return &index.symmetric;
    case AxiomKind::ReflexiveObjectProperty: return &index.reflexive;
    case AxiomKind::FunctionalObjectProperty: return &index.functional;
    case AxiomKind::InverseFunctionalObjectProperty: return &index.inverse_functional;
    case AxiomKind::IrreflexiveObjectProperty: return &index.irreflexive;
    case AxiomKind::AsymmetricObjectProperty: return &index.asymmetric;
    default: return nullptr;
  }
}


void add_assertion(AxiomIndex& index, EntityId s, EntityId p, EntityId o) {
  if (!index.assertion_keys.insert({s, p, o}).second) return;
  index.assertions_by_subject[s].emplace_back(p, o);
}

void add_existential(AxiomIndex& index, EntityId c, EntityId p, EntityId f) {
  auto& list = index.existentials[c];  // the entry exists even when the pair did
  if (index.existential_keys.insert({c, p, f}).second) list.emplace_back(p, f);
}

std::uint64_t class_assertion_key(EntityId i, EntityId c) { return (std::uint64_t{i} << 32) | c; }

// Applies the recorded DL-store entries to the index (idempotent).
void apply_dl_entries(AxiomIndex& index) {
  const DlIndexEntries& dl = index.dl_entries;
  for (const auto& [i, c] : dl.class_assertions) add_index_edge(index.types, i, c);
  for (const auto& t : dl.object_assertions) add_assertion(index, t[0], t[1], t[2]);
  for (const auto& list : dl.same_individuals) merge_cluster(index.same_individuals, list);
  for (const auto& list : dl.different_individuals) add_pairwise_group(index.different_individuals, list);
}

}  // namespace

AxiomIndex new_axiom_index() { return AxiomIndex{}; }

void add_index_edge(AdjacencyLists& family, EntityId row, EntityId value) {
  if (row >= family.size()) family.resize(std::size_t{row} + 1);
  auto& list = family[row];
  if (list.empty() || list.back() < value) {
    list.push_back(value);
    return;
  }
  auto it = std::lower_bound(list.begin(), list.end(), value);
  if (it != list.end() && *it == value) return;
  list.insert(it, value);
}

void add_pairwise_group(PairwiseGroups& pairwise, std::span<const EntityId> members) {
  if (members.size() < 2) return;
  std::vector<EntityId> group(members.begin(), members.end());
  std::sort(group.begin(), group.end());
  // A list seen before is among the groups of each of its members; look
  // through those of the member in fewest.
  const absl::InlinedVector<std::uint32_t, 2>* fewest = nullptr;
  for (EntityId m : group) {
    auto it = pairwise.groups_of.find(m);
    if (it == pairwise.groups_of.end()) {
      fewest = nullptr;
      break;
    }
    if (fewest == nullptr || it->second.size() < fewest->size()) fewest = &it->second;
  }
  if (fewest != nullptr) {
    for (std::uint32_t g : *fewest) {
      if (pairwise.groups[g] == group) return;
    }
  }
  const auto id = static_cast<std::uint32_t>(pairwise.groups.size());
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (i == 0 || group[i] != group[i - 1]) pairwise.groups_of[group[i]].push_back(id);
  }
  pairwise.groups.push_back(std::move(group));
}

bool pairwise_related(const PairwiseGroups& pairwise, EntityId a, EntityId b) {
  auto ia = pairwise.groups_of.find(a);
  if (ia == pairwise.groups_of.end()) return false;
  auto ib = pairwise.groups_of.find(b);
  if (ib == pairwise.groups_of.end()) return false;
  if (ib->second.size() < ia->second.size()) std::swap(a, b), std::swap(ia, ib);
  for (std::uint32_t g : ia->second) {
    const auto& group = pairwise.groups[g];
    auto [lo, hi] = std::equal_range(group.begin(), group.end(), b);
    if (hi - lo > (a == b ? 1 : 0)) return true;
  }
  return false;
}

bool PairwiseGroups::operator==(const PairwiseGroups& other) const {
  if (groups.size() != other.groups.size()) return false;
  auto mine = groups;
  auto theirs = other.groups;
  std::sort(mine.begin(), mine.end());
  std::sort(theirs.begin(), theirs.end());
  return mine == theirs;
}

namespace {
EntityId cluster_root(const Cluster& cluster, EntityId x) {
  // Members point straight at their representative, so this takes one step;
  // the bound guards against a corrupted map.
  for (std::size_t steps = 0; steps <= cluster.parent.size(); ++steps) {
    auto it = cluster.parent.find(x);
    if (it == cluster.parent.end() || it->second == x) return x;
    x = it->second;
  }
  throw InternalError("cluster parent cycle");
}
}  // namespace

void merge_cluster(Cluster& cluster, std::span<const EntityId> ids) {
  if (ids.empty()) return;
  // Roots of every id, each once.
  std::vector<EntityId> roots;
  EntitySet seen_roots;
  for (EntityId d : ids) {
    const EntityId r = cluster_root(cluster, d);
    if (seen_roots.insert(r).second) roots.push_back(r);
  }
  // Ids already together: nothing to do.
  if (roots.size() == 1) {
    auto it = cluster.member_sets.find(roots.front());
    if (it != cluster.member_sets.end() &&
        std::all_of(ids.begin(), ids.end(), [&](EntityId d) { return it->second.contains(d); })) {
      return;
    }
  }
  // Union into the largest existing member set so repeated merges into one big
  // cluster stay linear in what is added.
  EntityId base = roots.front();
  std::size_t base_size = 0;
  for (EntityId r : roots) {
    auto it = cluster.member_sets.find(r);
    const std::size_t sz = it == cluster.member_sets.end() ? 0 : it->second.size();
    if (sz > base_size) {
      base = r;
      base_size = sz;
    }
  }
  EntitySet merged;
  if (auto it = cluster.member_sets.find(base); it != cluster.member_sets.end()) {
    merged = std::move(it->second);
    cluster.member_sets.erase(it);
  }
  const std::size_t base_count = merged.size();
  std::vector<EntityId> added;
  auto add = [&](EntityId x) {
    if (merged.insert(x).second) added.push_back(x);
  };
  for (EntityId d : ids) add(d);
  for (EntityId r : roots) {
    if (r == base) continue;
    auto it = cluster.member_sets.find(r);
    if (it == cluster.member_sets.end()) continue;
    for (EntityId x : it->second) add(x);
    cluster.member_sets.erase(it);
  }
  core_assert(!merged.empty(), "non-empty cluster");
  // A set's key is its smallest member: the new smallest is that or an
  // added one (a scan of the whole set made each merge into a big cluster
  // cost its size: quadratic over the pairs of an equality clique).
  EntityId t = base_count > 0 ? base : *added.begin();
  for (EntityId x : added) t = std::min(t, x);
  // Representative before this merge (the base set's own key when it had one).
  const EntityId old_rep = base_count > 0 ? base : t;
  if (t != old_rep || base_count == 0) {
    for (EntityId x : merged) cluster.parent[x] = t;
  } else {
    for (EntityId x : added) cluster.parent[x] = t;
  }
  cluster.member_sets[t] = std::move(merged);
}

const EntitySet* cluster_of(const Cluster& cluster, EntityId x) {
  const EntityId root = cluster_root(cluster, x);
  auto it = cluster.member_sets.find(root);
  if (it == cluster.member_sets.end() || it->second.size() < 2 || !it->second.contains(x)) return nullptr;
  return &it->second;
}

namespace {

// Parts of the index one pass can fill on its own, so a whole-store build can
// give each part a thread of its own.
enum IndexPart : unsigned {
  kSuperclassPart = 1u,
  kExistentialPart = 2u,
  kOtherParts = 4u,
  kKindIdsPart = 8u,  // the one part that records axiom ids
  kAllParts = 15u,
};

void index_axiom_parts(AxiomIndex& index, AxiomId id, const CoreAxiom& axiom, unsigned parts) {
  if (parts & kKindIdsPart) {
    auto& ids = index.axioms_by_kind[static_cast<std::size_t>(axiom.kind())];
    if (ids.empty() || ids.back() < id) {
      ids.push_back(id);
    } else {
      // Ids arrive in ascending order, so the list stays sorted.
      auto it = std::lower_bound(ids.begin(), ids.end(), id);
      if (it == ids.end() || *it != id) ids.insert(it, id);
    }
  }
  if (const auto* a = axiom.get_if<A::SubClassOf>()) {
    if (parts & kSuperclassPart) add_index_edge(index.superclasses, a->subclass, a->superclass);
    return;
  }
  if (const auto* a = axiom.get_if<A::SubClassOfExistential>()) {
    if (parts & kExistentialPart) add_existential(index, a->subclass, a->property, a->filler);
    return;
  }
  if (!(parts & kOtherParts)) return;
  std::visit(Overloaded{
                 [&](const A::SubClassOf&) {},
                 [&](const A::SubClassOfExistential&) {},
                 [&](const A::SubObjectPropertyOf& a) {
                   add_index_edge(index.superproperties, a.sub_property, a.super_property);
                 },
                 [&](const A::ObjectPropertyDomain& a) { add_index_edge(index.domains, a.property, a.domain); },
                 [&](const A::ObjectPropertyRange& a) { add_index_edge(index.ranges, a.property, a.range); },
                 [&](const A::ClassAssertion& a) { add_index_edge(index.types, a.individual, a.cls); },
                 [&](const A::InverseObjectProperties& a) {
                   index.inverses[a.left] = a.right;
                   index.inverses[a.right] = a.left;
                 },
                 [&](const A::ObjectPropertyAssertion& a) { add_assertion(index, a.subject, a.property, a.object); },
                 [&](const A::EquivalentClasses& a) { merge_cluster(index.equivalent_classes, a.members); },
                 [&](const A::EquivalentObjectProperties& a) {
                   merge_cluster(index.equivalent_properties, a.members);
                 },
                 [&](const A::SameIndividual& a) { merge_cluster(index.same_individuals, a.members); },
                 [&](const A::DisjointClasses& a) { add_pairwise_group(index.disjoint_classes, a.members); },
                 [&](const A::DifferentIndividuals& a) { add_pairwise_group(index.different_individuals, a.members); },
                 [&](const auto& a) {
                   if constexpr (requires { a.property; }) {
                     if (EntitySet* set = characteristic_set(index, axiom.kind())) set->insert(a.property);
                   }
                 },
             },
             axiom.value);
}

// Stores below this many axioms are indexed on the calling thread alone.
constexpr std::size_t kParallelIndexAxioms = 1u << 15;

// What a part is built from, in id order: the store's live axioms, then,
// when given, a batch of axioms about to follow them in the store (repeats
// of earlier ones included, which add nothing; their positions are not
// their ids, so the part that records ids is not built from a batch).
struct PartSource {
  std::span<const CoreAxiom> stored;
  std::span<const AxiomId> tombstones;  // ascending
  const AxiomMaker* batch = nullptr;
  std::size_t batch_size = 0;
  // Entities there are, when known: no row of the class families is beyond.
  std::size_t entities = 0;

  template <class F>
  void each(F&& f) const {
    std::size_t dead = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (dead < tombstones.size() && tombstones[dead] == i) {
        ++dead;
        continue;
      }
      f(static_cast<AxiomId>(i), stored[i]);
    }
    for (std::size_t i = 0; i < batch_size; ++i) f(static_cast<AxiomId>(stored.size() + i), (*batch)(i));
  }
};

// One part over its source, in id order. The superclass family is sized
// once from its largest row, the size adding edges one by one ends at; with
// the entity count known, it has room for every entity instead and grows in
// it edge by edge to the same size, sparing a pass over the source.
void index_store_part(AxiomIndex& index, const PartSource& source, unsigned part) {
  if (part == kSuperclassPart && source.entities != 0) {
    AdjacencyLists& family = index.superclasses;
    if (family.capacity() < source.entities) {
      family.reserve(source.entities);
      advise_huge_pages_for(family);
    }
  } else if (part == kSuperclassPart) {
    AdjacencyLists& family = index.superclasses;
    std::size_t rows = family.size();
    source.each([&](AxiomId, const CoreAxiom& axiom) {
      if (const auto* a = axiom.get_if<A::SubClassOf>()) rows = std::max<std::size_t>(rows, std::size_t{a->subclass} + 1);
    });
    if (family.capacity() < rows) {
      family.reserve(rows);
      advise_huge_pages_for(family);
    }
    family.resize(rows);
  }
  if (part == kExistentialPart) {
    // Room for every existential at once: a large store has many.
    std::size_t count = 0;
    source.each([&](AxiomId, const CoreAxiom& axiom) { count += axiom.kind() == AxiomKind::SubClassOfExistential; });
    index.existential_keys.reserve(index.existential_keys.size() + count);
    index.existentials.reserve(index.existentials.size() + count);
  }
  source.each([&](AxiomId id, const CoreAxiom& axiom) { index_axiom_parts(index, id, axiom, part); });
}

// The parts in `parts`, each on a thread of its own.
void index_parts_side_by_side(AxiomIndex& index, const PartSource& source, std::initializer_list<unsigned> parts) {
  std::vector<std::function<void()>> steps;
  for (unsigned part : parts) steps.emplace_back([&index, &source, part] { index_store_part(index, source, part); });
  run_pulled(steps);
}

// A rebuilt index takes the DL-store ABox entries: they are part of the
// index until the DL store says otherwise, and a rebuild must not lose them.
void keep_dl_entries(AxiomIndex& index, DlIndexEntries dl) {
  index.dl_entries = std::move(dl);
  apply_dl_entries(index);
}

}  // namespace

void index_axiom(AxiomIndex& index, AxiomId id, const CoreAxiom& axiom) {
  index_axiom_parts(index, id, axiom, kAllParts);
}

namespace {
// Edges a batch adds to one adjacency family: appended to their rows, and
// the rows an edge left out of order sorted once at the end (a closure
// fills a row in descending order, which kept sorted per edge costs the
// square of the row).
class EdgeBatch {
 public:
  explicit EdgeBatch(AdjacencyLists& family) : family_(family) {}
  EdgeBatch(const EdgeBatch&) = delete;
  EdgeBatch& operator=(const EdgeBatch&) = delete;
  ~EdgeBatch() {
    for (EntityId row : unsorted_) {
      auto& list = family_[row];
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    }
  }
  void add(EntityId row, EntityId value) {
    if (row >= family_.size()) family_.resize(std::size_t{row} + 1);
    auto& list = family_[row];
    if (list.empty() || list.back() < value) {
      list.push_back(value);
      return;
    }
    if (list.back() == value) return;
    if (row >= marked_.size()) marked_.resize(family_.size(), 0);
    if (!marked_[row]) {
      marked_[row] = 1;
      unsorted_.push_back(row);
    }
    list.push_back(value);
  }

 private:
  AdjacencyLists& family_;
  std::vector<std::uint8_t> marked_;
  std::vector<EntityId> unsorted_;
};
}  // namespace

void index_new_axioms(AxiomIndex& index, std::span<const CoreAxiom> axioms, std::span<const AxiomId> ids) {
  std::size_t assertions = 0, existentials = 0;
  for (AxiomId id : ids) {
    assertions += axioms[id].kind() == AxiomKind::ObjectPropertyAssertion;
    existentials += axioms[id].kind() == AxiomKind::SubClassOfExistential;
  }
  index.assertion_keys.reserve(index.assertion_keys.size() + assertions);
  index.existential_keys.reserve(index.existential_keys.size() + existentials);
  EdgeBatch superclasses(index.superclasses), superproperties(index.superproperties);
  EdgeBatch domains(index.domains), ranges(index.ranges), types(index.types);
  for (AxiomId id : ids) {
    const CoreAxiom& axiom = axioms[id];
    auto& kind_ids = index.axioms_by_kind[static_cast<std::size_t>(axiom.kind())];
    core_assert(kind_ids.empty() || kind_ids.back() < id, "new ids ascending");
    kind_ids.push_back(id);
    if (const auto* a = axiom.get_if<A::SubClassOf>()) {
      superclasses.add(a->subclass, a->superclass);
    } else if (const auto* a = axiom.get_if<A::ClassAssertion>()) {
      types.add(a->individual, a->cls);
    } else if (const auto* a = axiom.get_if<A::SubObjectPropertyOf>()) {
      superproperties.add(a->sub_property, a->super_property);
    } else if (const auto* a = axiom.get_if<A::ObjectPropertyDomain>()) {
      domains.add(a->property, a->domain);
    } else if (const auto* a = axiom.get_if<A::ObjectPropertyRange>()) {
      ranges.add(a->property, a->range);
    } else {
      // The parts kept in insertion order (and those held in sets), as one
      // axiom at a time fills them.
      index_axiom_parts(index, id, axiom, kAllParts & ~kKindIdsPart);
    }
  }
}

void unindex_axiom(AxiomIndex& index, AxiomId id, const CoreAxiom& axiom) {
  auto& ids = index.axioms_by_kind[static_cast<std::size_t>(axiom.kind())];
  // Lists stay sorted (ids arrive ascending), so find by binary search.
  auto pos = std::lower_bound(ids.begin(), ids.end(), id);
  if (pos != ids.end() && *pos == id) ids.erase(pos);
  const DlIndexEntries& dl = index.dl_entries;
  std::visit(Overloaded{
                 [&](const A::SubClassOf& a) { remove_index_edge(index.superclasses, a.subclass, a.superclass); },
                 [&](const A::SubObjectPropertyOf& a) {
                   remove_index_edge(index.superproperties, a.sub_property, a.super_property);
                 },
                 [&](const A::ObjectPropertyDomain& a) { remove_index_edge(index.domains, a.property, a.domain); },
                 [&](const A::ObjectPropertyRange& a) { remove_index_edge(index.ranges, a.property, a.range); },
                 [&](const A::ClassAssertion& a) {
                   // A DL-store class assertion still backs this edge.
                   if (dl.class_assertion_keys.contains(class_assertion_key(a.individual, a.cls))) return;
                   remove_index_edge(index.types, a.individual, a.cls);
                 },
                 [&](const A::InverseObjectProperties& a) {
                   index.inverses.erase(a.left);
                   index.inverses.erase(a.right);
                 },
                 [&](const A::SubClassOfExistential& a) {
                   remove_pair(index.existentials, a.subclass, {a.property, a.filler}, false);
                   index.existential_keys.erase({a.subclass, a.property, a.filler});
                 },
                 [&](const A::ObjectPropertyAssertion& a) {
                   if (dl.object_assertion_keys.contains({a.subject, a.property, a.object})) return;
                   remove_pair(index.assertions_by_subject, a.subject, {a.property, a.object}, true);
                   index.assertion_keys.erase({a.subject, a.property, a.object});
                 },
                 [&](const auto& a) {
                   if constexpr (requires { a.property; }) {
                     if (EntitySet* set = characteristic_set(index, axiom.kind())) set->erase(a.property);
                   }
                 },
             },
             axiom.value);
}

void rebuild_axiom_index(AxiomIndex& index, const AxiomStore& store) {
  DlIndexEntries dl = std::move(index.dl_entries);
  index = new_axiom_index();
  if (store.live_count() >= kParallelIndexAxioms && can_run_side_by_side()) {
    // The parts touch disjoint members of the index, and each is filled in
    // id order as the sequential pass fills it: the same index, sooner.
    const std::vector<AxiomId> tombstones = store.removed_count() > 0 ? store.tombstones() : std::vector<AxiomId>{};
    const PartSource source{store.axioms(), tombstones};
    index_parts_side_by_side(index, source,
                             {kOtherParts | kKindIdsPart, kSuperclassPart, kExistentialPart});
  } else {
    const auto& axioms = store.axioms();
    for (std::size_t i = 0; i < axioms.size(); ++i) {
      if (store.is_live(static_cast<AxiomId>(i))) index_axiom(index, static_cast<AxiomId>(i), axioms[i]);
    }
  }
  keep_dl_entries(index, std::move(dl));
}

void index_ahead_of_batch(AxiomIndex& ahead, std::span<const CoreAxiom> stored, std::span<const AxiomId> tombstones,
                          const AxiomMaker& batch, std::size_t batch_size, std::size_t entities) {
  const PartSource source{stored, tombstones, &batch, batch_size, entities};
  // The batch's positions are its ids unless it repeats an axiom, which the
  // next step sees and mends.
  index_parts_side_by_side(ahead, source,
                           {kOtherParts | kKindIdsPart, kSuperclassPart, kExistentialPart});
}

void rebuild_axiom_index_after_batch(AxiomIndex& index, AxiomIndex&& ahead, const AxiomStore& store,
                                     std::size_t ahead_of) {
  if (store.size() != ahead_of) {
    // A repeat took no id of its own: the ids recorded ahead are off by the
    // repeats before them. The other parts hold no id and stand.
    for (auto& ids : ahead.axioms_by_kind) ids = {};
    const std::vector<AxiomId> tombstones = store.removed_count() > 0 ? store.tombstones() : std::vector<AxiomId>{};
    index_store_part(ahead, PartSource{store.axioms(), tombstones}, kKindIdsPart);
  }
  DlIndexEntries dl = std::move(index.dl_entries);
  index = std::move(ahead);
  keep_dl_entries(index, std::move(dl));
}

void index_dl_store_into(AxiomIndex& index, const DlStore& store) {
  DlIndexEntries& dl = index.dl_entries;
  const std::size_t first_class = dl.class_assertions.size();
  const std::size_t first_object = dl.object_assertions.size();
  const std::size_t first_same = dl.same_individuals.size();
  const std::size_t first_diff = dl.different_individuals.size();
  for (const DlAxiom& ax : store.axioms) {
    if (const auto* ca = ax.get_if<DlAxiom::ClassAssertion>()) {
      if (ca->cls >= store.expressions.size()) continue;
      const auto* atom = store.expressions[ca->cls].get_if<ClassExpr::Atomic>();
      if (!atom) continue;
      if (dl.class_assertion_keys.insert(class_assertion_key(ca->individual, atom->cls)).second)
        dl.class_assertions.emplace_back(ca->individual, atom->cls);
    } else if (const auto* opa = ax.get_if<DlAxiom::ObjectPropertyAssertion>()) {
      if (!opa->property.is_atomic()) continue;
      std::array<EntityId, 3> key{opa->subject, opa->property.id, opa->object};
      if (dl.object_assertion_keys.insert(key).second) dl.object_assertions.push_back(key);
    } else if (const auto* same = ax.get_if<DlAxiom::SameIndividual>()) {
      dl.same_individuals.push_back(same->members);
    } else if (const auto* diff = ax.get_if<DlAxiom::DifferentIndividuals>()) {
      dl.different_individuals.push_back(diff->members);
    }
  }
  for (std::size_t k = first_class; k < dl.class_assertions.size(); ++k) {
    const auto [i, c] = dl.class_assertions[k];
    add_index_edge(index.types, i, c);
  }
  for (std::size_t k = first_object; k < dl.object_assertions.size(); ++k) {
    const auto& t = dl.object_assertions[k];
    add_assertion(index, t[0], t[1], t[2]);
  }
  for (std::size_t k = first_same; k < dl.same_individuals.size(); ++k)
    merge_cluster(index.same_individuals, dl.same_individuals[k]);
  for (std::size_t k = first_diff; k < dl.different_individuals.size(); ++k)
    add_pairwise_group(index.different_individuals, dl.different_individuals[k]);
}

std::span<const AxiomId> axiom_ids_of_kind(const AxiomIndex& index, AxiomKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  if (i >= index.axioms_by_kind.size()) return {};
  return index.axioms_by_kind[i];
}

std::span<const EntityId> adjacency_row(const AdjacencyLists& family, EntityId row) {
  if (row >= family.size()) return {};
  return family[row];
}

namespace {
std::span<const EntityPair> pair_row(const PairListMap& map, EntityId key) {
  auto it = map.find(key);
  if (it == map.end()) return {};
  return it->second;
}
}  // namespace

std::span<const EntityId> told_superclasses(const CoreOntology& o, EntityId c) {
  return adjacency_row(o.axiom_index().superclasses, c);
}
bool climb_told_superclasses(const CoreOntology& o, std::span<const EntityId> starts,
                             absl::flat_hash_set<EntityId>& met, ToldClimb how, std::optional<EntityId> target) {
  std::vector<EntityId> stack;
  // Whether `c`, newly met, is the target; else it is climbed from later.
  auto meet = [&](EntityId c) {
    if (!met.insert(c).second) return false;
    if (target && c == *target) return true;
    stack.push_back(c);
    return false;
  };
  for (EntityId s : starts) {
    if (!how.starts_met) stack.push_back(s);
    else if (meet(s)) return true;
  }
  while (!stack.empty()) {
    const EntityId c = stack.back();
    stack.pop_back();
    for (EntityId p : told_superclasses(o, c)) {
      if (meet(p)) return true;
    }
    if (!how.equivalents) continue;
    if (const EntitySet* eq = equivalent_classes_of(o, c)) {
      for (EntityId e : *eq) {
        if (meet(e)) return true;
      }
    }
  }
  return false;
}
bool told_superclass_reaches(const CoreOntology& o, std::span<const EntityId> starts, EntityId target,
                             ToldClimb how) {
  absl::flat_hash_set<EntityId> met;
  return climb_told_superclasses(o, starts, met, how, target);
}
std::span<const EntityId> told_superproperties(const CoreOntology& o, EntityId p) {
  return adjacency_row(o.axiom_index().superproperties, p);
}
std::span<const EntityId> told_domains(const CoreOntology& o, EntityId p) {
  return adjacency_row(o.axiom_index().domains, p);
}
std::span<const EntityId> told_ranges(const CoreOntology& o, EntityId p) {
  return adjacency_row(o.axiom_index().ranges, p);
}
std::span<const EntityId> told_types(const CoreOntology& o, EntityId i) {
  return adjacency_row(o.axiom_index().types, i);
}
std::span<const EntityPair> told_existentials(const CoreOntology& o, EntityId c) {
  return pair_row(o.axiom_index().existentials, c);
}
std::span<const EntityPair> assertions_of_subject(const CoreOntology& o, EntityId i) {
  return pair_row(o.axiom_index().assertions_by_subject, i);
}
std::optional<EntityId> told_inverse(const CoreOntology& o, EntityId p) {
  const auto& inv = o.axiom_index().inverses;
  auto it = inv.find(p);
  if (it == inv.end()) return std::nullopt;
  return it->second;
}
bool told_disjoint_classes(const CoreOntology& o, EntityId a, EntityId b) {
  return pairwise_related(o.axiom_index().disjoint_classes, a, b);
}
bool told_different_individuals(const CoreOntology& o, EntityId a, EntityId b) {
  return pairwise_related(o.axiom_index().different_individuals, a, b);
}
bool told_different_from_any(const CoreOntology& o, EntityId i) {
  return o.axiom_index().different_individuals.groups_of.contains(i);
}
const EntitySet* equivalent_classes_of(const CoreOntology& o, EntityId c) {
  return cluster_of(o.axiom_index().equivalent_classes, c);
}
const EntitySet* equivalent_properties_of(const CoreOntology& o, EntityId p) {
  return cluster_of(o.axiom_index().equivalent_properties, p);
}
const EntitySet* same_individuals_of(const CoreOntology& o, EntityId i) {
  return cluster_of(o.axiom_index().same_individuals, i);
}

std::vector<EntityId> properties_above_top(const CoreOntology& o) {
  auto top = find_entity(o, "http://www.w3.org/2002/07/owl#topObjectProperty");
  if (!top) return {};
  std::vector<EntityId> out{*top};
  absl::flat_hash_set<EntityId> seen{*top};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const EntityId p = out[i];
    auto visit = [&](EntityId next) {
      if (seen.insert(next).second) out.push_back(next);
    };
    for (EntityId next : told_superproperties(o, p)) visit(next);
    if (const EntitySet* cluster = equivalent_properties_of(o, p))
      for (EntityId next : *cluster) visit(next);
  }
  return out;
}

}  // namespace kavrendil::core
