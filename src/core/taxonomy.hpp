#pragma once
// Result of classifying an ontology, with a lazily built parent map.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/types.hpp"

namespace kavrendil::core {

class CoreOntology;

// class -> set of its parents (every super named by a pair (class, super)).
struct GraphCache {
  absl::flat_hash_map<EntityId, absl::flat_hash_set<EntityId>> parents;
};

class Taxonomy;

// Read access to a taxonomy's graph cache; released on destruction.
class GraphCacheRef {
 public:
  GraphCacheRef(const GraphCacheRef&) = delete;
  GraphCacheRef& operator=(const GraphCacheRef&) = delete;
  GraphCacheRef(GraphCacheRef&& other) noexcept;
  GraphCacheRef& operator=(GraphCacheRef&&) = delete;
  ~GraphCacheRef();
  const GraphCache& operator*() const { return *cache_; }
  const GraphCache* operator->() const { return cache_; }

 private:
  friend GraphCacheRef graph_cache(const Taxonomy&);
  GraphCacheRef(const Taxonomy* owner, const GraphCache* cache) : owner_(owner), cache_(cache) {}
  const Taxonomy* owner_;
  const GraphCache* cache_;
};

class Taxonomy {
 public:
  std::vector<std::pair<EntityId, EntityId>> subsumptions;  // (sub, super)
  std::vector<std::vector<EntityId>> equivalences;
  std::vector<EntityId> unsatisfiable;

  Taxonomy() = default;
  Taxonomy(std::vector<std::pair<EntityId, EntityId>> subs, std::vector<std::vector<EntityId>> eqs,
           std::vector<EntityId> unsat)
      : subsumptions(std::move(subs)), equivalences(std::move(eqs)), unsatisfiable(std::move(unsat)) {}
  // Copies are clone_taxonomy: the three lists, with an empty, free cache.
  Taxonomy(const Taxonomy& other);
  Taxonomy& operator=(const Taxonomy& other);
  Taxonomy(Taxonomy&& other) noexcept;
  Taxonomy& operator=(Taxonomy&& other) noexcept;

  bool has_graph_cache() const { return cache_ != nullptr; }
  // Whether `subsumptions` is in (sub, sup) order, so a class's parents can
  // be found by binary search. Remembered like the graph cache, with the
  // list's size and storage (and carried along when the taxonomy moves).
  bool subclass_ordered() const;
  bool operator==(const Taxonomy& other) const;

 private:
  friend class GraphCacheRef;
  friend GraphCacheRef graph_cache(const Taxonomy&);
  friend void invalidate_graph_cache(Taxonomy&);
  friend bool is_subclass(const Taxonomy&, EntityId, EntityId);
  // Takes over `other`'s cache (move operations; both unused by readers).
  void take_cache(Taxonomy& other);
  // Single-thread access counter: 0 free, >0 readers, -1 exclusive. Misuse
  // throws InternalError.
  void acquire_read() const;
  void release_read() const;
  void acquire_exclusive() const;
  void release_exclusive() const;

  mutable std::unique_ptr<GraphCache> cache_;
  // subsumptions' size and buffer when the cache was built: a cache that no
  // longer matches them is rebuilt instead of trusted.
  mutable std::size_t cache_pairs_ = 0;
  mutable const void* cache_data_ = nullptr;
  mutable int access_ = 0;
  // subsumptions' size and buffer when found in order (none: not known).
  mutable std::size_t ordered_pairs_ = 0;
  mutable const void* ordered_data_ = nullptr;
};

Taxonomy new_taxonomy(std::vector<std::pair<EntityId, EntityId>> subsumptions,
                      std::vector<std::vector<EntityId>> equivalences,
                      std::vector<EntityId> unsatisfiable);
Taxonomy clone_taxonomy(const Taxonomy& taxonomy);

// Identity, a shared equivalence group, or reachability over the pairs.
bool is_subclass(const Taxonomy& taxonomy, EntityId sub, EntityId sup);
// First group (in list order) holding the id, or nullptr.
const std::vector<EntityId>* equivalence_group_of(const Taxonomy& taxonomy, EntityId cls);
std::vector<EntityId> parents_of(const Taxonomy& taxonomy, EntityId cls);
std::vector<EntityId> children_of(const Taxonomy& taxonomy, EntityId cls);
// The cache for reading, built first when absent.
GraphCacheRef graph_cache(const Taxonomy& taxonomy);
GraphCache build_graph_cache(std::span<const std::pair<EntityId, EntityId>> pairs);
bool reaches(const GraphCache& cache, EntityId from, EntityId to);
void invalidate_graph_cache(Taxonomy& taxonomy);

// Text (IRI with "%23" read as "#") -> smallest entity id with that text.
using CanonicalIriMap = absl::flat_hash_map<std::string, EntityId>;
CanonicalIriMap build_canonical_iri_map(const CoreOntology& ontology);
EntityId canonical_entity_id(const CoreOntology& ontology, const CanonicalIriMap& map, EntityId id);
void canonicalize_taxonomy(Taxonomy& taxonomy, const CoreOntology& ontology);
// canonical_entity_id of every entity, in id order (computed apart from the
// taxonomy, e.g. while an engine runs); ids past it stay as they are.
std::vector<EntityId> canonical_entity_ids(const CoreOntology& ontology);
void canonicalize_taxonomy(Taxonomy& taxonomy, std::span<const EntityId> canonical);
// Keeps the pairs no other pair implies. A run whose cancel token is set
// stops early and may leave the pairs as they were (the caller asks the
// token).
void transitive_reduction(Taxonomy& taxonomy);
// Classes above each other become an equivalence group (joined with any
// group they share a member with); the pairs inside a group are dropped.
void group_mutual_subsumptions(Taxonomy& taxonomy);

}  // namespace kavrendil::core
