#pragma once
// Append-only store of told and inferred axioms with tombstones and exact
// content-hash deduplication of live axioms.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/axiom.hpp"
#include "core/error.hpp"
#include "core/types.hpp"

namespace kavrendil::core {

struct EntityRegistry;

inline constexpr std::uint64_t kAxiomStoreCapacity = 0x100000000ull;

// Axiom i of a batch, made on demand (cheap to make again), so a batch is
// not held twice.
using AxiomMaker = std::function<CoreAxiom(std::size_t)>;

class AxiomStore {
 public:
  // All stored axioms in canonical form; position = AxiomId. Removed ones stay
  // readable by position (check is_removed / is_live first).
  const std::vector<CoreAxiom>& axioms() const { return axioms_; }
  std::size_t size() const { return axioms_.size(); }

  bool is_removed(AxiomId id) const { return id < removed_.size() && removed_[id] != 0; }
  bool is_live(AxiomId id) const { return id < axioms_.size() && removed_[id] == 0; }
  bool is_inferred(AxiomId id) const { return id < inferred_.size() && inferred_[id] != 0; }
  // Live and not inferred.
  bool is_told_live(AxiomId id) const { return is_live(id) && inferred_[id] == 0; }

  std::size_t removed_count() const { return removed_count_; }
  // Live axioms, told and inferred.
  std::size_t live_count() const { return axioms_.size() - removed_count_; }
  // Removed ids, ascending (built on demand).
  std::vector<AxiomId> tombstones() const;
  // Ids marked inferred (may include removed ones), ascending (built on demand).
  std::vector<AxiomId> inferred() const;

 private:
  friend CoreResult<AxiomId> insert_canonical_axiom(AxiomStore&, CoreAxiom, std::uint64_t, const EntityRegistry&,
                                                    bool);
  friend CoreStatus tombstone_axiom(AxiomStore&, AxiomId);
  friend std::vector<AxiomId> remove_inferred_to_tombstones(AxiomStore&);
  friend void truncate_axiom_store(AxiomStore&, std::size_t);
  friend void reserve_axiom_store(AxiomStore&, std::size_t, bool);
  friend std::optional<std::vector<AxiomId>> insert_canonical_axioms(AxiomStore&, const AxiomMaker&,
                                                                     std::span<const std::uint64_t>,
                                                                     const EntityRegistry&, bool);
  friend std::vector<AxiomId> insert_checked_inferred_axioms(AxiomStore&, std::span<CoreAxiom>,
                                                             std::span<const std::uint64_t>);

  // The id of the live axiom equal to `axiom` (canonical form, valid,
  // content hash h; told insertion makes it told), else the id `axiom` is
  // moved to; nothing when the store is full.
  std::optional<AxiomId> enter(CoreAxiom& axiom, std::uint64_t h, bool inferred);

  // The content index in shards by the hash's top bits, so a bulk insertion
  // fills them side by side.
  static constexpr unsigned kHashShardBits = 3;
  static constexpr std::size_t kHashShards = std::size_t{1} << kHashShardBits;
  using HashShard = absl::flat_hash_map<std::uint64_t, AxiomId>;
  static std::size_t shard_of(std::uint64_t hash) { return static_cast<std::size_t>(hash >> (64 - kHashShardBits)); }
  HashShard& shard(std::uint64_t hash) { return by_content_hash_[shard_of(hash)].table; }
  const HashShard& shard(std::uint64_t hash) const { return by_content_hash_[shard_of(hash)].table; }
  // A shard on cache lines of its own: the tasks filling neighbouring
  // shards do not write to one line.
  struct alignas(64) PaddedShard {
    HashShard table;
  };

  std::vector<CoreAxiom> axioms_;
  std::vector<std::uint8_t> removed_;  // per id: 1 when tombstoned
  std::size_t removed_count_ = 0;
  // Per id: 1 when inferred. A flag per id rather than a set of ids: a
  // rule road's merge marks a million new ids in a row.
  std::vector<std::uint8_t> inferred_;
  std::size_t inferred_count_ = 0;
  // content hash -> most recent id stored under it, plus any earlier ids with
  // the same hash, so deduplication never scans the store.
  std::array<PaddedShard, kHashShards> by_content_hash_;
  absl::flat_hash_map<std::uint64_t, std::vector<AxiomId>> hash_overflow_;
};


// Canonicalises, validates against the default limits, then returns the id of
// an equal live axiom (told insertion makes it told) or appends it.
CoreResult<AxiomId> insert_axiom(AxiomStore& store, CoreAxiom axiom, const EntityRegistry& registry,
                                 bool inferred);
// insert_axiom of an axiom already in canonical form whose
// axiom_content_hash is `hash` (worked out ahead, e.g. on another thread).
CoreResult<AxiomId> insert_canonical_axiom(AxiomStore& store, CoreAxiom axiom, std::uint64_t hash,
                                           const EntityRegistry& registry, bool inferred);
// A live axiom, or InvalidAxiom "removed AxiomId: {}" / "unknown AxiomId: {}".
CoreResult<const CoreAxiom*> axiom_by_id_in_store(const AxiomStore& store, AxiomId id);
CoreResult<const CoreAxiom*> axiom_by_id(const CoreOntology& ontology, AxiomId id);
CoreStatus tombstone_axiom(AxiomStore& store, AxiomId id);
// Moves every live inferred id to the tombstones; returns them.
std::vector<AxiomId> remove_inferred_to_tombstones(AxiomStore& store);
// Drops every axiom stored at an id >= size (the newest first), so the store
// is again what it was when it held `size` axioms.
void truncate_axiom_store(AxiomStore& store, std::size_t size);
// Told axioms in canonical form (axiom i is made by `axiom_at(i)`, its
// content hash is hashes[i]), inserted in order as
// insert_canonical_axiom(.., inferred = false) would insert them one by one
// (an axiom equal to a live one gets that id and adds nothing), with the
// deduplication worked out side by side when `parallel`. Gives the ids, or
// nothing, leaving the store untouched, when one of them needs the
// one-by-one path: it fails validation, states inverse properties (whose
// conflicts the ontology checks one by one), its hash is taken by an unequal
// or removed axiom, the store holds inferred axioms or would be full.
std::optional<std::vector<AxiomId>> insert_canonical_axioms(AxiomStore& store, const AxiomMaker& axiom_at,
                                                            std::span<const std::uint64_t> hashes,
                                                            const EntityRegistry& registry, bool parallel);
// insert_canonical_axiom(.., inferred = true) of each axiom in order, for
// axioms already in canonical form that pass validate_axiom against the
// default limits (axiom i's content hash is hashes[i]): the same ids and
// store, the table probes fetched ahead. The axioms are moved from; the store
// must have room for all of them (size() + axioms.size() below
// kAxiomStoreCapacity). A caller adding many batches reserves first.
std::vector<AxiomId> insert_checked_inferred_axioms(AxiomStore& store, std::span<CoreAxiom> axioms,
                                                    std::span<const std::uint64_t> hashes);
// Room for `count` more axioms (capacity only; the content is unchanged).
// `take_pages`: its memory is faulted in now (see take_pages), by a caller
// reserving ahead of the work that fills it.
void reserve_axiom_store(AxiomStore& store, std::size_t count, bool take_pages = false);

}  // namespace kavrendil::core
