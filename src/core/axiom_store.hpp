#pragma once
// Append-only store of told and inferred axioms with tombstones and exact
// content-hash deduplication of live axioms.
#include <cstdint>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/axiom.hpp"
#include "core/error.hpp"
#include "core/types.hpp"

namespace kavrendil::core {

struct EntityRegistry;

inline constexpr std::uint64_t kAxiomStoreCapacity = 0x100000000ull;

class AxiomStore {
 public:
  // All stored axioms in canonical form; position = AxiomId. Removed ones stay
  // readable by position (check is_removed / is_live first).
  const std::vector<CoreAxiom>& axioms() const { return axioms_; }
  std::size_t size() const { return axioms_.size(); }

  bool is_removed(AxiomId id) const { return id < removed_.size() && removed_[id] != 0; }
  bool is_live(AxiomId id) const { return id < axioms_.size() && removed_[id] == 0; }
  bool is_inferred(AxiomId id) const { return inferred_.contains(id); }
  // Live and not inferred.
  bool is_told_live(AxiomId id) const { return is_live(id) && !inferred_.contains(id); }

  std::size_t removed_count() const { return removed_count_; }
  // Live axioms, told and inferred.
  std::size_t live_count() const { return axioms_.size() - removed_count_; }
  // Removed ids, ascending (built on demand).
  std::vector<AxiomId> tombstones() const;
  // Ids marked inferred (may include removed ones; no particular order).
  const absl::flat_hash_set<AxiomId>& inferred() const { return inferred_; }

 private:
  friend CoreResult<AxiomId> insert_axiom(AxiomStore&, CoreAxiom, const EntityRegistry&, bool);
  friend CoreStatus tombstone_axiom(AxiomStore&, AxiomId);
  friend std::vector<AxiomId> remove_inferred_to_tombstones(AxiomStore&);
  friend void truncate_axiom_store(AxiomStore&, std::size_t);
  friend void reserve_axiom_store(AxiomStore&, std::size_t);

  std::vector<CoreAxiom> axioms_;
  std::vector<std::uint8_t> removed_;  // per id: 1 when tombstoned
  std::size_t removed_count_ = 0;
  absl::flat_hash_set<AxiomId> inferred_;
  // content hash -> most recent id stored under it, plus any earlier ids with
  // the same hash, so deduplication never scans the store.
  absl::flat_hash_map<std::uint64_t, AxiomId> by_content_hash_;
  absl::flat_hash_map<std::uint64_t, std::vector<AxiomId>> hash_overflow_;
};

AxiomStore new_axiom_store();
AxiomStore clone_axiom_store(const AxiomStore& store);

// Canonicalises, validates against the default limits, then returns the id of
// an equal live axiom (told insertion makes it told) or appends it.
CoreResult<AxiomId> insert_axiom(AxiomStore& store, CoreAxiom axiom, const EntityRegistry& registry,
                                 bool inferred);
// A live axiom, or InvalidAxiom "removed AxiomId: {}" / "unknown AxiomId: {}".
CoreResult<const CoreAxiom*> axiom_by_id_in_store(const AxiomStore& store, AxiomId id);
CoreResult<const CoreAxiom*> axiom_by_id(const CoreOntology& ontology, AxiomId id);
CoreStatus tombstone_axiom(AxiomStore& store, AxiomId id);
// Moves every live inferred id to the tombstones; returns them.
std::vector<AxiomId> remove_inferred_to_tombstones(AxiomStore& store);
// Drops every axiom stored at an id >= size (the newest first), so the store
// is again what it was when it held `size` axioms.
void truncate_axiom_store(AxiomStore& store, std::size_t size);
// Room for `count` more axioms (capacity only; the content is unchanged).
void reserve_axiom_store(AxiomStore& store, std::size_t count);

}  // namespace kavrendil::core
