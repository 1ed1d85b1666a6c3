#include "core/axiom_store.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "core/entity.hpp"
#include "core/huge_pages.hpp"
#include "core/limits.hpp"
#include "core/parallel.hpp"
#include "core/ontology.hpp"

namespace kavrendil::core {


std::vector<AxiomId> AxiomStore::tombstones() const {
  std::vector<AxiomId> out;
  out.reserve(removed_count_);
  for (std::size_t i = 0; i < removed_.size(); ++i)
    if (removed_[i]) out.push_back(static_cast<AxiomId>(i));
  return out;
}

std::vector<AxiomId> AxiomStore::inferred() const {
  std::vector<AxiomId> out;
  out.reserve(inferred_count_);
  for (std::size_t i = 0; i < inferred_.size(); ++i)
    if (inferred_[i]) out.push_back(static_cast<AxiomId>(i));
  return out;
}

CoreResult<AxiomId> insert_axiom(AxiomStore& store, CoreAxiom axiom, const EntityRegistry& registry,
                                 bool inferred) {
  canonicalize_axiom(axiom);
  const std::uint64_t h = axiom_content_hash(axiom);
  return insert_canonical_axiom(store, std::move(axiom), h, registry, inferred);
}

std::optional<AxiomId> AxiomStore::enter(CoreAxiom& axiom, std::uint64_t h, bool inferred) {
  // Exact deduplication through every id ever stored under this hash: there
  // is at most one live equal axiom, so the first live match is the answer a
  // full scan of the store would give.
  auto found = [&](AxiomId i) {
    if (!inferred && inferred_[i]) {
      inferred_[i] = 0;
      --inferred_count_;
    }
    return i;
  };
  const auto n = static_cast<AxiomId>(axioms_.size());
  // Every stored id sits under its hash (here or in the overflow), so a hash
  // without entry means a new axiom; one probe serves both cases.
  HashShard& index = shard(h);
  auto [primary, fresh] = index.try_emplace(h, n);
  if (!fresh) {
    const AxiomId i = primary->second;
    if (is_live(i) && axioms_[i] == axiom) return found(i);
    if (auto ov = hash_overflow_.find(h); ov != hash_overflow_.end()) {
      for (AxiomId& j : ov->second) {
        if (is_live(j) && axioms_[j] == axiom) {
          // Point the hash at the match, keep the displaced id in the overflow.
          std::swap(j, primary->second);
          return found(primary->second);
        }
      }
    }
  }

  if (axioms_.size() >= kAxiomStoreCapacity) {
    if (fresh) index.erase(primary);
    return std::nullopt;
  }
  axioms_.push_back(std::move(axiom));
  removed_.push_back(0);
  inferred_.push_back(inferred ? 1 : 0);
  inferred_count_ += inferred ? 1 : 0;
  if (!fresh) {
    hash_overflow_[h].push_back(primary->second);
    primary->second = n;
  }
  return n;
}

CoreResult<AxiomId> insert_canonical_axiom(AxiomStore& store, CoreAxiom axiom, std::uint64_t h,
                                           const EntityRegistry& registry, bool inferred) {
  static constexpr ResourceLimits kDefaults{};
  if (auto ok = validate_axiom(axiom, registry, kDefaults); !ok) return std::unexpected(ok.error());
  if (auto id = store.enter(axiom, h, inferred)) return *id;
  return std::unexpected(CoreError::invalid_axiom("axiom store capacity exceeded"));
}

std::vector<AxiomId> insert_checked_inferred_axioms(AxiomStore& store, std::span<CoreAxiom> axioms,
                                                    std::span<const std::uint64_t> hashes) {
  const std::size_t m = axioms.size();
  core_assert(hashes.size() == m && store.axioms_.size() + m < kAxiomStoreCapacity, "room for the batch");
  std::vector<AxiomId> ids(m);
  // The table slots are met at random: each is fetched some axioms ahead.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < m; ++i) {
    if (i + kAhead < m) store.shard(hashes[i + kAhead]).prefetch(hashes[i + kAhead]);
    ids[i] = *store.enter(axioms[i], hashes[i], true);
  }
  return ids;
}

namespace {
CoreStatus check_live(const AxiomStore& store, AxiomId id) {
  if (store.is_removed(id)) return std::unexpected(CoreError::invalid_axiom(fmt::format("removed AxiomId: {}", id)));
  if (id >= store.size()) return std::unexpected(CoreError::invalid_axiom(fmt::format("unknown AxiomId: {}", id)));
  return {};
}
}  // namespace

CoreResult<const CoreAxiom*> axiom_by_id_in_store(const AxiomStore& store, AxiomId id) {
  if (auto ok = check_live(store, id); !ok) return std::unexpected(ok.error());
  return &store.axioms()[id];
}

CoreResult<const CoreAxiom*> axiom_by_id(const CoreOntology& ontology, AxiomId id) {
  return axiom_by_id_in_store(ontology.axiom_store(), id);
}

CoreStatus tombstone_axiom(AxiomStore& store, AxiomId id) {
  if (auto ok = check_live(store, id); !ok) return ok;
  store.removed_[id] = 1;
  ++store.removed_count_;
  return {};
}

std::vector<AxiomId> remove_inferred_to_tombstones(AxiomStore& store) {
  std::vector<AxiomId> moved;
  if (store.inferred_count_ == 0) return moved;
  for (std::size_t id = 0; id < store.inferred_.size(); ++id) {
    if (!store.inferred_[id]) continue;
    store.inferred_[id] = 0;
    if (!store.removed_[id]) {
      store.removed_[id] = 1;
      ++store.removed_count_;
      moved.push_back(static_cast<AxiomId>(id));
    }
  }
  store.inferred_count_ = 0;
  return moved;
}

void reserve_axiom_store(AxiomStore& store, std::size_t count, bool take) {
  const std::size_t n = store.axioms_.size() + count;
  const bool fresh = store.axioms_.capacity() < n;
  store.axioms_.reserve(n);
  store.removed_.reserve(n);
  store.inferred_.reserve(n);
  if (take) {
    // Not asked for huge pages: taken early, there is no page fault left to
    // save, and huge ones can stall on the system's compaction.
    take_pages(store.axioms_.data() + store.axioms_.size(), count * sizeof(CoreAxiom));
    take_pages(store.removed_.data() + store.removed_.size(), count);
    take_pages(store.inferred_.data() + store.inferred_.size(), count);
  } else if (fresh) {
    advise_huge_pages_for(store.axioms_);
  }
  // The hashes spread evenly over the shards: room for an even share and
  // a few standard deviations more (more slack would often double a shard's
  // table, whose size is a power of two).
  const std::size_t share = count / AxiomStore::kHashShards;
  const auto spread = static_cast<std::size_t>(4.0 * std::sqrt(static_cast<double>(share))) + 64;
  for (auto& index : store.by_content_hash_) index.table.reserve(index.table.size() + share + spread);
}

std::optional<std::vector<AxiomId>> insert_canonical_axioms(AxiomStore& store, const AxiomMaker& axiom_at,
                                                            std::span<const std::uint64_t> hashes,
                                                            const EntityRegistry& registry, bool parallel) {
  static constexpr ResourceLimits kDefaults{};
  const std::size_t m = hashes.size();
  const std::size_t n0 = store.axioms_.size();
  if (store.inferred_count_ > 0 || n0 + m >= kAxiomStoreCapacity) return std::nullopt;
  // What an axiom that is not new turned out to be: equal to an earlier one
  // of the batch (`link` is its position) or to a stored one (`link` is its
  // id). Most are new: only the others are noted.
  enum : std::uint8_t { kEarlier, kStored };
  // Each task owns the shards t, t + tasks, ...: it validates the axioms
  // whose hashes fall there and enters them, in order, under a provisional
  // value n0 + position (stored ids are all below n0), keeping the slots of
  // the entries it made; room is made first, so no slot moves. What a task
  // finds is kept in its own lists until all are done (positions of the
  // tasks interleave, so writing shared arrays meanwhile would have them
  // fight over cache lines); most axioms are new and need no note.
  // (More tasks measured slower: each reads every hash to find its own.)
  constexpr std::size_t kTasks = 4;
  struct Made {
    AxiomId* slot;
    std::uint32_t position;
  };
  struct Seen {
    std::uint32_t position;
    AxiomId link;
    std::uint8_t what;
  };
  struct alignas(64) Found {
    std::vector<Made> made;
    std::vector<Seen> seen;
    bool fine = false;
  };
  std::array<Found, kTasks> found;
  // The stored axioms are read through their places, not the vectors, so
  // that a step beside the tasks can meanwhile grow the store by the batch
  // in its room (most of the batch is new; repeats give the room back).
  const CoreAxiom* const stored_axioms = store.axioms_.data();
  const auto* const stored_removed = store.removed_.data();
  const bool grow_beside = parallel && store.axioms_.capacity() >= n0 + m;
  std::vector<std::function<void()>> steps;
  for (std::size_t t = 0; t < kTasks; ++t) {
    steps.emplace_back([&, t] {
      std::vector<std::uint32_t> mine;
      mine.reserve(m / kTasks + m / (4 * kTasks) + 16);
      std::array<std::size_t, AxiomStore::kHashShards> counts{};
      for (std::size_t i = 0; i < m; ++i) {
        const std::size_t s = AxiomStore::shard_of(hashes[i]);
        if (s % kTasks != t) continue;
        mine.push_back(static_cast<std::uint32_t>(i));
        ++counts[s];
      }
      for (std::size_t s = t; s < AxiomStore::kHashShards; s += kTasks)
        store.by_content_hash_[s].table.reserve(store.by_content_hash_[s].table.size() + counts[s]);
      std::vector<Made> made;
      made.reserve(mine.size());
      std::vector<Seen> seen;
      // The table slots are met at random: fetched some axioms ahead.
      constexpr std::size_t kAhead = 8;
      for (std::size_t k = 0; k < mine.size(); ++k) {
        if (k + kAhead < mine.size()) {
          const std::uint64_t ahead = hashes[mine[k + kAhead]];
          store.shard(ahead).prefetch(ahead);
        }
        const std::size_t i = mine[k];
        const std::uint64_t h = hashes[i];
        const CoreAxiom axiom = axiom_at(i);
        if (axiom.kind() == AxiomKind::InverseObjectProperties || !validate_axiom(axiom, registry, kDefaults)) break;
        auto [at, fresh] = store.shard(h).try_emplace(h, static_cast<AxiomId>(n0 + i));
        if (fresh) {
          made.push_back(Made{&at->second, static_cast<std::uint32_t>(i)});
          continue;
        }
        const AxiomId v = at->second;
        if (v >= n0) {
          // Under a hash met earlier in this batch: the same axiom or a
          // collision the one-by-one path handles.
          if (!(axiom_at(v - n0) == axiom)) break;
          seen.push_back(Seen{static_cast<std::uint32_t>(i), static_cast<AxiomId>(v - n0), kEarlier});
          continue;
        }
        // Stored before: the live equal axiom under its hash (what the
        // one-by-one path looks at first), else a case for that path.
        if (stored_removed[v] != 0 || !(stored_axioms[v] == axiom)) break;
        seen.push_back(Seen{static_cast<std::uint32_t>(i), v, kStored});
      }
      found[t].fine = made.size() + seen.size() == mine.size();
      found[t].made = std::move(made);
      found[t].seen = std::move(seen);
    });
  }
  if (grow_beside) steps.emplace_back([&] { store.axioms_.resize(n0 + m, CoreAxiom(CoreAxiom::SubClassOf{})); });
  run_pulled(steps, parallel);
  steps.clear();
  for (const Found& f : found) {
    if (f.fine) continue;
    store.axioms_.resize(n0, CoreAxiom(CoreAxiom::SubClassOf{}));
    for (const Found& g : found)
      for (const Made& e : g.made) store.shard(hashes[e.position]).erase(hashes[e.position]);
    return std::nullopt;
  }
  // The axioms that are not new, in batch order.
  std::vector<Seen> repeats;
  for (const Found& f : found) repeats.insert(repeats.end(), f.seen.begin(), f.seen.end());
  std::sort(repeats.begin(), repeats.end(), [](const Seen& a, const Seen& b) { return a.position < b.position; });
  // Ids in order, then the new axioms made side by side in their places.
  std::vector<AxiomId> ids(m);
  std::size_t next = n0;
  for (std::size_t i = 0, r = 0; i < m; ++i) {
    if (r < repeats.size() && repeats[r].position == i) {
      const Seen& e = repeats[r++];
      ids[i] = e.what == kEarlier ? ids[e.link] : e.link;
    } else {
      ids[i] = static_cast<AxiomId>(next++);
    }
  }
  store.axioms_.resize(next, CoreAxiom(CoreAxiom::SubClassOf{}));
  store.removed_.resize(next, 0);
  store.inferred_.resize(next, 0);
  for (std::size_t t = 0; t < kTasks; ++t) {
    steps.emplace_back([&, t] {
      const std::size_t from = m * t / kTasks, to = m * (t + 1) / kTasks;
      auto r = std::lower_bound(repeats.begin(), repeats.end(), from,
                                [](const Seen& e, std::size_t i) { return e.position < i; });
      for (std::size_t i = from; i < to; ++i) {
        if (r != repeats.end() && r->position == i) {
          ++r;
          continue;
        }
        store.axioms_[ids[i]] = axiom_at(i);
      }
      for (const Made& e : found[t].made) *e.slot = ids[e.position];
    });
  }
  run_pulled(steps, parallel);
  return ids;
}

void truncate_axiom_store(AxiomStore& store, std::size_t size) {
  while (store.axioms_.size() > size) {
    const auto n = static_cast<AxiomId>(store.axioms_.size() - 1);
    const std::uint64_t h = axiom_content_hash(store.axioms_[n]);
    // Take n out from under its hash; lookups may have swapped it into the
    // overflow, and the order of the ids under one hash does not matter.
    auto ov = store.hash_overflow_.find(h);
    AxiomStore::HashShard& index = store.shard(h);
    if (auto primary = index.find(h); primary != index.end() && primary->second == n) {
      if (ov == store.hash_overflow_.end()) {
        index.erase(primary);
      } else {
        primary->second = ov->second.back();
        ov->second.pop_back();
      }
    } else if (ov != store.hash_overflow_.end()) {
      std::erase(ov->second, n);
    }
    if (ov != store.hash_overflow_.end() && ov->second.empty()) store.hash_overflow_.erase(ov);
    if (store.inferred_[n]) --store.inferred_count_;
    if (store.removed_[n]) --store.removed_count_;
    store.inferred_.pop_back();
    store.removed_.pop_back();
    store.axioms_.pop_back();
  }
}

}  // namespace kavrendil::core
