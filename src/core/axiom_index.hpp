#pragma once
// Index of the live axioms of an ontology (told and inferred), plus the named
// ABox assertions of the DL store. Kept current by the ontology's mutators.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include "core/axiom.hpp"
#include "core/types.hpp"

namespace kavrendil::core {

class CoreOntology;
class AxiomStore;
struct DlStore;

// Outer list indexed by EntityId; each inner list sorted ascending, no repeats.
// Most rows are short: up to four ids sit in the row itself (the size of an
// empty std::vector), so a large ontology's index is not a heap block per row.
using AdjacencyRow = absl::InlinedVector<EntityId, 4>;
using AdjacencyLists = std::vector<AdjacencyRow>;
using EntityPair = std::pair<EntityId, EntityId>;
// Key -> pairs in insertion order, no pair twice (two pairs in place).
using PairList = absl::InlinedVector<EntityPair, 2>;
using PairListMap = absl::flat_hash_map<EntityId, PairList>;
using EntitySet = absl::flat_hash_set<EntityId>;
// Key -> partner set (never empty when present).

// The member lists of axioms that relate every two of their members
// (disjoint classes, different individuals). All the pairs of a list of n
// would be n * n / 2 entries; the lists are kept instead, each sorted (a
// member written twice stays twice: it is related to itself).
struct PairwiseGroups {
  std::vector<std::vector<EntityId>> groups;
  absl::flat_hash_map<EntityId, absl::InlinedVector<std::uint32_t, 2>> groups_of;  // member -> groups
  // The same lists, in whatever order they came.
  bool operator==(const PairwiseGroups& other) const;
};

// Union of equivalent ids; every member maps straight to the smallest id.
struct Cluster {
  absl::flat_hash_map<EntityId, EntityId> parent;
  absl::flat_hash_map<EntityId, EntitySet> member_sets;  // representative -> members
};

// ABox entries taken from the DL store by index_dl_store. Kept apart so a
// rebuild can re-apply them and a told removal does not drop what they back.
struct DlIndexEntries {
  std::vector<EntityPair> class_assertions;                        // (individual, class)
  std::vector<std::array<EntityId, 3>> object_assertions;          // (subject, property, object)
  std::vector<std::vector<EntityId>> same_individuals;
  std::vector<std::vector<EntityId>> different_individuals;
  absl::flat_hash_set<std::uint64_t> class_assertion_keys;          // individual << 32 | class
  absl::flat_hash_set<std::array<EntityId, 3>> object_assertion_keys;
};

struct AxiomIndex {
  AdjacencyLists superclasses;
  AdjacencyLists superproperties;
  AdjacencyLists domains;
  AdjacencyLists ranges;
  AdjacencyLists types;
  PairListMap existentials;  // class -> (property, filler)
  EntitySet transitive;
  EntitySet symmetric;
  EntitySet reflexive;
  EntitySet functional;
  EntitySet inverse_functional;
  EntitySet irreflexive;
  EntitySet asymmetric;
  Cluster equivalent_classes;
  Cluster equivalent_properties;
  PairwiseGroups disjoint_classes;
  absl::flat_hash_map<EntityId, EntityId> inverses;
  PairListMap assertions_by_subject;  // subject -> (property, object)
  Cluster same_individuals;
  PairwiseGroups different_individuals;
  // Indexed by AxiomKind; ids in insertion order, no id twice.
  std::array<std::vector<AxiomId>, kAxiomKindCount> axioms_by_kind;
  DlIndexEntries dl_entries;
  // Presence of (class, property, filler) in existentials and of (subject,
  // property, object) in the two assertion maps, so "append unless present"
  // does not scan a long pair list.
  absl::flat_hash_set<std::array<EntityId, 3>> existential_keys;
  absl::flat_hash_set<std::array<EntityId, 3>> assertion_keys;
};

AxiomIndex new_axiom_index();
// Records one live axiom; idempotent.
void index_axiom(AxiomIndex& index, AxiomId id, const CoreAxiom& axiom);
// index_axiom of axioms[id] for each of `ids` in order: ids new to the
// index, ascending, above every id it holds. The same index, with each
// adjacency row the batch writes sorted once rather than kept sorted edge by
// edge.
void index_new_axioms(AxiomIndex& index, std::span<const CoreAxiom> axioms, std::span<const AxiomId> ids);
// Takes one axiom's entries out (not for the five member-list kinds, which
// need a rebuild). Entries still backed by a DL-store assertion stay.
void unindex_axiom(AxiomIndex& index, AxiomId id, const CoreAxiom& axiom);
// Fresh index from the store's live axioms, then the DL entries re-applied.
void rebuild_axiom_index(AxiomIndex& index, const AxiomStore& store);
// rebuild_axiom_index for a store about to take a batch, in two steps, so
// that most of the work goes beside the batch's insertion. First, into a
// fresh `ahead`, the whole index from the store's first axioms (`stored`,
// live but for `tombstones`, ascending) and the batch (axiom i made by
// `batch(i)`, in the order the store takes them, taken to get id
// stored.size() + i); they are read meanwhile, so the store must not move
// them.
// `entities`: how many there are (0: not known), which spares a pass.
void index_ahead_of_batch(AxiomIndex& ahead, std::span<const CoreAxiom> stored, std::span<const AxiomId> tombstones,
                          const std::function<CoreAxiom(std::size_t)>& batch, std::size_t batch_size,
                          std::size_t entities = 0);
// Then, once the store has taken the batch: the ids mended when the store
// is not `ahead_of` (stored.size() + batch_size) long, and `ahead` becomes
// the index.
void rebuild_axiom_index_after_batch(AxiomIndex& index, AxiomIndex&& ahead, const AxiomStore& store,
                                     std::size_t ahead_of);
// Adds the named ABox parts of the DL store (class assertions of atomic
// classes, assertions of plain properties, same/different individuals).
// index_dl_store writes the ontology's own index (ontology.cpp, with the
// other writes of an ontology's parts).
void index_dl_store(CoreOntology& ontology);
void index_dl_store_into(AxiomIndex& index, const DlStore& store);

// Building blocks.
void add_index_edge(AdjacencyLists& family, EntityId row, EntityId value);
// Records one member list (again: nothing new).
void add_pairwise_group(PairwiseGroups& pairwise, std::span<const EntityId> members);
// Whether one list holds both (a twice when a == b).
bool pairwise_related(const PairwiseGroups& pairwise, EntityId a, EntityId b);
void merge_cluster(Cluster& cluster, std::span<const EntityId> ids);
// The member set of x's cluster (>= 2 members), or nullptr.
const EntitySet* cluster_of(const Cluster& cluster, EntityId x);

// Ids of one kind in insertion order (empty when none).
std::span<const AxiomId> axiom_ids_of_kind(const AxiomIndex& index, AxiomKind kind);
// Row of an adjacency family (empty when never written).
std::span<const EntityId> adjacency_row(const AdjacencyLists& family, EntityId row);

// Queries; never fail. Spans stay valid until the ontology changes.
std::span<const EntityId> told_superclasses(const CoreOntology& ontology, EntityId cls);
std::span<const EntityId> told_superproperties(const CoreOntology& ontology, EntityId property);
std::span<const EntityId> told_domains(const CoreOntology& ontology, EntityId property);
std::span<const EntityId> told_ranges(const CoreOntology& ontology, EntityId property);
std::span<const EntityId> told_types(const CoreOntology& ontology, EntityId individual);
std::span<const EntityPair> told_existentials(const CoreOntology& ontology, EntityId cls);
std::span<const EntityPair> assertions_of_subject(const CoreOntology& ontology, EntityId individual);
std::optional<EntityId> told_inverse(const CoreOntology& ontology, EntityId property);
// Whether a told DisjointClasses / DifferentIndividuals axiom relates the two.
bool told_disjoint_classes(const CoreOntology& ontology, EntityId a, EntityId b);
bool told_different_individuals(const CoreOntology& ontology, EntityId a, EntityId b);
bool told_different_from_any(const CoreOntology& ontology, EntityId individual);
const EntitySet* equivalent_classes_of(const CoreOntology& ontology, EntityId cls);
const EntitySet* equivalent_properties_of(const CoreOntology& ontology, EntityId property);
const EntitySet* same_individuals_of(const CoreOntology& ontology, EntityId individual);
// How a told walk up the class hierarchy goes.
struct ToldClimb {
  // Also across told equivalent classes.
  bool equivalents = false;
  // A start counts as met at once; when false, only when the walk comes back
  // to it (a strict superclass through a cycle).
  bool starts_met = true;
};
// Climbs from `starts` through told superclasses, depth first, putting each
// class met into `met`; a class already there is not climbed from again, so
// a caller may keep the set across walks as the closure built so far.
// Stops at `target`, when given, and returns whether it was met.
bool climb_told_superclasses(const CoreOntology& ontology, std::span<const EntityId> starts,
                             absl::flat_hash_set<EntityId>& met, ToldClimb how = {},
                             std::optional<EntityId> target = std::nullopt);
// Whether `target` is met climbing from `starts` (a fresh walk).
bool told_superclass_reaches(const CoreOntology& ontology, std::span<const EntityId> starts, EntityId target,
                             ToldClimb how = {});
// owl:topObjectProperty and every property above it through told
// sub-property and equivalent-property axioms: each relates every two
// elements. Empty when the ontology does not name the top property.
std::vector<EntityId> properties_above_top(const CoreOntology& ontology);

}  // namespace kavrendil::core
