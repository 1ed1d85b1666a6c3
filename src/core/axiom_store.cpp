#include "core/axiom_store.hpp"

#include <fmt/format.h>

#include "core/entity.hpp"
#include "core/limits.hpp"
#include "core/ontology.hpp"

namespace kavrendil::core {

AxiomStore new_axiom_store() { return AxiomStore{}; }
AxiomStore clone_axiom_store(const AxiomStore& store) { return store; }

std::vector<AxiomId> AxiomStore::tombstones() const {
  std::vector<AxiomId> out;
  out.reserve(removed_count_);
  for (std::size_t i = 0; i < removed_.size(); ++i)
    if (removed_[i]) out.push_back(static_cast<AxiomId>(i));
  return out;
}

CoreResult<AxiomId> insert_axiom(AxiomStore& store, CoreAxiom axiom, const EntityRegistry& registry,
                                 bool inferred) {
  canonicalize_axiom(axiom);
  static constexpr ResourceLimits kDefaults{};
  if (auto ok = validate_axiom(axiom, registry, kDefaults); !ok) return std::unexpected(ok.error());
  const std::uint64_t h = axiom_content_hash(axiom);

  // Exact deduplication through every id ever stored under this hash: there
  // is at most one live equal axiom, so the first live match is the answer a
  // full scan of the store would give.
  auto found = [&](AxiomId i) {
    if (!inferred) store.inferred_.erase(i);
    return i;
  };
  const auto n = static_cast<AxiomId>(store.axioms_.size());
  // Every stored id sits under its hash (here or in the overflow), so a hash
  // without entry means a new axiom; one probe serves both cases.
  auto [primary, fresh] = store.by_content_hash_.try_emplace(h, n);
  if (!fresh) {
    const AxiomId i = primary->second;
    if (store.is_live(i) && store.axioms_[i] == axiom) return found(i);
    if (auto ov = store.hash_overflow_.find(h); ov != store.hash_overflow_.end()) {
      for (AxiomId& j : ov->second) {
        if (store.is_live(j) && store.axioms_[j] == axiom) {
          // Point the hash at the match, keep the displaced id in the overflow.
          std::swap(j, primary->second);
          return found(primary->second);
        }
      }
    }
  }

  if (store.axioms_.size() >= kAxiomStoreCapacity) {
    if (fresh) store.by_content_hash_.erase(primary);
    return std::unexpected(CoreError::invalid_axiom("axiom store capacity exceeded"));
  }
  store.axioms_.push_back(std::move(axiom));
  store.removed_.push_back(0);
  if (!fresh) {
    store.hash_overflow_[h].push_back(primary->second);
    primary->second = n;
  }
  if (inferred) store.inferred_.insert(n);
  return n;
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
  for (AxiomId id : store.inferred_) {
    if (!store.removed_[id]) {
      store.removed_[id] = 1;
      ++store.removed_count_;
      moved.push_back(id);
    }
  }
  store.inferred_.clear();
  return moved;
}

void reserve_axiom_store(AxiomStore& store, std::size_t count) {
  const std::size_t n = store.axioms_.size() + count;
  store.axioms_.reserve(n);
  store.removed_.reserve(n);
  store.by_content_hash_.reserve(n);
}

void truncate_axiom_store(AxiomStore& store, std::size_t size) {
  while (store.axioms_.size() > size) {
    const auto n = static_cast<AxiomId>(store.axioms_.size() - 1);
    const std::uint64_t h = axiom_content_hash(store.axioms_[n]);
    // Take n out from under its hash; lookups may have swapped it into the
    // overflow, and the order of the ids under one hash does not matter.
    auto ov = store.hash_overflow_.find(h);
    if (auto primary = store.by_content_hash_.find(h); primary != store.by_content_hash_.end() && primary->second == n) {
      if (ov == store.hash_overflow_.end()) {
        store.by_content_hash_.erase(primary);
      } else {
        primary->second = ov->second.back();
        ov->second.pop_back();
      }
    } else if (ov != store.hash_overflow_.end()) {
      std::erase(ov->second, n);
    }
    if (ov != store.hash_overflow_.end() && ov->second.empty()) store.hash_overflow_.erase(ov);
    store.inferred_.erase(n);
    if (store.removed_[n]) --store.removed_count_;
    store.removed_.pop_back();
    store.axioms_.pop_back();
  }
}

}  // namespace kavrendil::core
