/*
 * Changes an ontology whose parts are shared between copies until one of them is written. Each
 * mutator first unshares the parts it touches, then writes the store, and after that brings the
 * index, revision, change log and parse metadata into line. Told axioms pass the ontology's axiom
 * limit and may be logged, while inferred ones skip both and can be retracted or rolled back. Bulk
 * loading splits its work into steps that may run in parallel, which depends on room being
 * reserved and parts unshared beforehand. The builder functions at the end undo their declarations
 * when a later step fails.
 */
#include "core/ontology.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include <fmt/format.h>

#include "core/parallel.hpp"

namespace kavrendil::core {

namespace {
// Copy-on-write: a part held by others is copied before the first change.
template <class T>
T& make_unique_part(std::shared_ptr<T>& part) {
  // A copy moves the part to a new address, so references taken before this call may still point
  // at the shared one and must be fetched again.
  if (part.use_count() != 1) part = std::make_shared<T>(*part);
  return *part;
}

void advance_revision(OntologyRevision& rev) {
  // The counter stops at its maximum instead of wrapping to 0, which would make a new state look
  // like an old one; the flag records that steps were lost.
  if (rev.counter < UINT64_MAX) {
    ++rev.counter;
  } else {
    rev.overflowed = true;
  }
}
}  // namespace

// Private-member access for the mutators of this file.
struct OntologyAccess {
  static OntologyRevision& revision(CoreOntology& o) { return o.revision_; }
  // The change log and the rules are not covered by make_parts_unique, so their accessors unshare
  // on each use.
  static ChangeLog& change_log(CoreOntology& o) { return make_unique_part(o.change_log_); }
  static AxiomStore& store(CoreOntology& o) { return *o.axiom_store_; }  // after make_parts_unique
  // The registry and the pool carry the same precondition as the store: without make_parts_unique
  // a write would show in every ontology sharing the part.
  static EntityRegistry& registry(CoreOntology& o) { return *o.entity_registry_; }
  static IriPool& pool(CoreOntology& o) { return *o.iri_pool_; }
  static std::vector<SwrlRule>& rules(CoreOntology& o) { return make_unique_part(o.swrl_rules_); }
  static std::optional<ParseMeta>& meta(CoreOntology& o) { return o.parse_meta_; }
  static std::optional<ResourceLimits>& limits(CoreOntology& o) { return o.limits_; }
};

std::string OntologyRevision::debug() const {
  return fmt::format("OntologyRevision {{ counter: {}, overflowed: {} }}", counter, overflowed);
}

CoreOntology::CoreOntology()
    : axiom_index_(std::make_shared<AxiomIndex>()),
      change_log_(std::make_shared<ChangeLog>()),
      swrl_rules_(std::make_shared<std::vector<SwrlRule>>()),
      iri_pool_(std::make_shared<IriPool>()),
      entity_registry_(std::make_shared<EntityRegistry>()),
      axiom_store_(std::make_shared<AxiomStore>()),
      dl_store_(std::make_shared<DlStore>()) {}

CoreOntology new_core_ontology() { return CoreOntology(); }
CoreOntology clone_core_ontology(const CoreOntology& ontology) { return ontology; }

// Unshares the four parts that axiom and entity changes write together. The index is left out, and
// whoever writes it goes through axiom_index_mut.
void make_parts_unique(CoreOntology& o) {
  make_unique_part(o.iri_pool_);
  make_unique_part(o.entity_registry_);
  make_unique_part(o.axiom_store_);
  make_unique_part(o.dl_store_);
}

DlStore& dl_store_mut(CoreOntology& o) { return make_unique_part(o.dl_store_); }
IriPool& iri_pool_mut(CoreOntology& o) {
  make_parts_unique(o);
  return *o.iri_pool_;
}
EntityRegistry& entity_registry_mut(CoreOntology& o) {
  make_parts_unique(o);
  return *o.entity_registry_;
}
AxiomIndex& axiom_index_mut(CoreOntology& o) { return make_unique_part(o.axiom_index_); }

CoreStatus set_entity_kind(CoreOntology& ontology, EntityId id, EntityKind kind) {
  EntityRegistry& reg = entity_registry_mut(ontology);
  // Entity ids are positions in `records`, so the size is the bound. Neither the revision nor the
  // change log moves with a kind set here.
  if (id >= reg.records.size()) return std::unexpected(CoreError::unknown_entity(id));
  reg.records[id].kind = kind;
  return {};
}

// What the ontology already holds is not measured against the new limits; they apply from the next
// addition.
void set_limits(CoreOntology& o, std::optional<ResourceLimits> limits) { OntologyAccess::limits(o) = limits; }
void set_revision(CoreOntology& o, OntologyRevision revision) { OntologyAccess::revision(o) = revision; }

// The normal form is hashed once, and that hash serves both the limit check and the interning.
CoreResult<EntityId> declare_entity(CoreOntology& o, std::string_view iri, EntityKind kind) {
  std::string normalized;
  const std::string_view text = normalized_iri_view(iri, normalized);
  make_parts_unique(o);
  IriPool& pool = OntologyAccess::pool(o);
  EntityRegistry& reg = OntologyAccess::registry(o);
  const std::uint64_t hash = hash_iri(text);
  // Below the limit a new entity fits, known or not: no lookup needed.
  if (const auto& limits = o.limits(); limits && reg.records.size() >= limits->max_entities) {
    bool existing = false;
    // A position plus one is the IriId. A text can be in the pool without being an entity, so
    // `by_iri` decides: with a limit of 3 and 3 records, only an IRI already registered gets
    // through.
    if (auto pos = find_iri_hashed(pool, text, hash)) existing = reg.by_iri.contains(*pos + 1);
    if (!existing && reg.records.size() >= limits->max_entities)
      return std::unexpected(
          CoreError::resource_limit(fmt::format("entity count exceeds maximum of {}", limits->max_entities)));
  }
  auto iri_id = intern_iri_hashed(pool, text, hash, kDefaultMaxIriLen);
  if (!iri_id) return std::unexpected(iri_id.error());
  return insert_entity(reg, *iri_id, text, kind);
}

namespace {
// Below this many texts the declarations are not worth a second thread.
constexpr std::size_t kParallelDeclarations = 1u << 14;
}  // namespace

// Fills an empty ontology in bulk, or returns false with nothing written. It relies on the texts
// being distinct, since ids come straight from positions and no text is compared with another.
bool declare_fresh_entities(CoreOntology& o, std::span<const std::string_view> texts,
                            std::span<const EntityKind> kinds, bool side_by_side) {
  const std::size_t n = texts.size();
  // Position i becomes IriId i + 1 and EntityId i, which holds only if pool and registry start out
  // empty.
  if (kinds.size() != n || o.iri_pool().size() != 0 || o.entity_count() != 0) return false;
  if (const auto& limits = o.limits(); limits && n > limits->max_entities) return false;
  if (n >= kIriPoolCapacity) return false;
  const bool parallel = side_by_side && n >= kParallelDeclarations && can_run_side_by_side();
  // Hashes and checks first, in chunks side by side: nothing is written
  // unless every text passes.
  std::vector<std::uint64_t> hashes(n);
  constexpr std::size_t kChunks = 4;
  // Each task writes its own element. The packed std::vector<bool> would put several flags in one
  // byte, and parallel writes would then collide.
  std::array<bool, kChunks> fine{};
  std::vector<std::function<void()>> checks;
  for (std::size_t c = 0; c < kChunks; ++c) {
    // `c` is captured by value because the loop variable changes before the task runs.
    checks.emplace_back([&, c] {
      bool ok = true;
      // The bounds meet without gap or overlap: for n = 10 the chunks are 0-2, 2-5, 5-7 and 7-10,
      // each end excluded.
      for (std::size_t i = n * c / kChunks; i < n * (c + 1) / kChunks && ok; ++i) {
        // Texts are stored below exactly as given, so one that normalising would change is refused
        // here.
        ok = texts[i].find("%23") == std::string_view::npos && validate_iri_default(texts[i]).has_value();
        hashes[i] = hash_iri(texts[i]);
      }
      fine[c] = ok;
    });
  }
  run_side_by_side(checks, parallel);
  for (bool ok : fine)
    if (!ok) return false;
  // Comes after the checks, so a refused batch copies no shared part, and before the references
  // that the tasks below capture.
  make_parts_unique(o);
  IriPool& pool = OntologyAccess::pool(o);
  EntityRegistry& reg = OntologyAccess::registry(o);
  // The three parts are independent of each other once the hashes are known.
  const std::function<void()> parts[] = {
      [&] {
        std::size_t bytes = 0;
        for (std::string_view text : texts) bytes += text.size();
        // One block takes all the bytes, so the appends that follow need no further allocation.
        pool.texts.reserve(n, bytes);
        for (std::string_view text : texts) pool.texts.push_back(text);
      },
      [&] {
        pool.positions_by_hash.reserve(n);
        // The slots are met at random: each is fetched a few steps ahead.
        constexpr std::size_t kAhead = 16;
        for (std::size_t i = 0; i < n; ++i) {
          if (i + kAhead < n) pool.positions_by_hash.prefetch(hashes[i + kAhead]);
          // Going through i in order keeps each hash's list in interning order, also where two
          // texts share a hash.
          pool.positions_by_hash[hashes[i]].push_back(static_cast<std::uint32_t>(i));
        }
      },
      [&] {
        reg.records.reserve(n);
        reg.by_iri.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
          // The third text (i = 2) gets IriId 3 and EntityId 2, matching what the other two tasks
          // write for the same i.
          reg.records.push_back(EntityRecord{static_cast<IriId>(i + 1), kinds[i]});
          reg.by_iri.emplace(static_cast<IriId>(i + 1), static_cast<EntityId>(i));
        }
      },
  };
  run_side_by_side(parts, parallel);
  return true;
}

namespace {
void log_added(ChangeLog& log, AxiomId id) {
  // The set keeps an id from being logged twice, while the vector keeps the order of first
  // addition.
  if (log.added_set.insert(id).second) log.added.push_back(id);
}
// Called after axiom changes from outside inference; the rest of the parse metadata stays.
void empty_mapped_constructs(CoreOntology& o) {
  if (auto& meta = OntologyAccess::meta(o)) meta->mapped_constructs.clear();
}

// `index_now` false leaves the index to a later index_loaded_axioms, except
// the inverses, which the conflict check of the next axioms reads.
// `hash`, when given, is the content hash of the axiom in canonical form.
CoreResult<AxiomId> insert_and_index(CoreOntology& o, CoreAxiom axiom, bool inferred, bool index_now = true,
                                     const std::uint64_t* hash = nullptr) {
  // The check reads the index, so it must see the axioms added earlier and run before this one is
  // stored.
  if (auto ok = check_inverse_conflict(o, axiom); !ok) return std::unexpected(ok.error());
  auto id = hash ? insert_canonical_axiom(OntologyAccess::store(o), std::move(axiom), *hash,
                                          OntologyAccess::registry(o), inferred)
                 : insert_axiom(OntologyAccess::store(o), std::move(axiom), OntologyAccess::registry(o), inferred);
  if (!id) return id;
  // `axiom` has been moved from by now, so indexing reads the stored one.
  const CoreAxiom& stored = o.axiom_store().axioms()[*id];
  if (index_now || stored.kind() == AxiomKind::InverseObjectProperties) index_axiom(axiom_index_mut(o), *id, stored);
  // Failed inserts return above, so the revision counts accepted calls only.
  advance_revision(OntologyAccess::revision(o));
  return id;
}
}  // namespace

namespace {
CoreResult<AxiomId> add_told_axiom(CoreOntology& o, CoreAxiom axiom, bool log, bool index_now = true,
                                   const std::uint64_t* hash = nullptr) {
  make_parts_unique(o);
  if (const auto& limits = o.limits()) {
    const std::uint64_t live = o.axiom_store().live_count();
    // Only live axioms count, so removals make room again. At the limit every addition is refused,
    // even that of an axiom already stored.
    if (live >= limits->max_axioms)
      return std::unexpected(
          CoreError::resource_limit(fmt::format("axiom count exceeds maximum of {}", limits->max_axioms)));
  }
  auto id = insert_and_index(o, std::move(axiom), false, index_now, hash);
  if (!id) return id;
  // Loaded axioms are not logged, so the change log holds what was added or removed outside a
  // load.
  if (log) log_added(OntologyAccess::change_log(o), *id);
  empty_mapped_constructs(o);
  return id;
}
}  // namespace

CoreResult<AxiomId> add_axiom(CoreOntology& o, CoreAxiom axiom) { return add_told_axiom(o, std::move(axiom), true); }

// The index lacks the axiom afterwards, unless it is an inverse, so index_loaded_axioms has to
// follow the last call.
CoreResult<AxiomId> add_loaded_axiom_unindexed(CoreOntology& o, CoreAxiom axiom) {
  return add_told_axiom(o, std::move(axiom), false, false);
}

CoreResult<AxiomId> add_loaded_axiom_unindexed(CoreOntology& o, CoreAxiom axiom, std::uint64_t canonical_hash) {
  return add_told_axiom(o, std::move(axiom), false, false, &canonical_hash);
}

namespace {
// Batches below this size are not worth the threads.
constexpr std::size_t kParallelBatchAxioms = 1u << 14;
}  // namespace

// Gives no reason on refusal: an empty batch, one that exceeds the limit, and one the store turns
// down all return nullopt, with revision and metadata untouched.
std::optional<std::vector<AxiomId>> add_loaded_axioms_unindexed(CoreOntology& o, const AxiomMaker& axiom_at,
                                                                std::span<const std::uint64_t> canonical_hashes) {
  const std::size_t m = canonical_hashes.size();
  if (m == 0) return std::nullopt;
  make_parts_unique(o);
  // Treats each axiom of the batch as new: with 90 live and a limit of 100, a batch of 10 passes
  // and one of 11 is refused.
  if (const auto& limits = o.limits(); limits && o.axiom_store().live_count() + m > limits->max_axioms)
    return std::nullopt;
  auto ids = insert_canonical_axioms(OntologyAccess::store(o), axiom_at, canonical_hashes, OntologyAccess::registry(o),
                                     m >= kParallelBatchAxioms && can_run_side_by_side());
  if (!ids) return ids;
  // One step per axiom, as one call each would make.
  OntologyRevision& revision = OntologyAccess::revision(o);
  // Stepping one at a time keeps the stop at the maximum and the overflow flag right, which adding
  // m at once would not.
  for (std::size_t i = 0; i < m; ++i) advance_revision(revision);
  empty_mapped_constructs(o);
  return ids;
}

void index_loaded_axioms(CoreOntology& o) {
  // Reads the store while writing the index: the store is not written here.
  const AxiomStore& store = o.axiom_store();
  rebuild_axiom_index(axiom_index_mut(o), store);
}

void index_dl_store(CoreOntology& ontology) {
  // Reads the DL store while writing the index: keep a reference to the store
  // alive across the write.
  const DlStore& store = ontology.dl_store();
  index_dl_store_into(axiom_index_mut(ontology), store);
}

// Stores a batch while its index is prepared beside it, then joins the two. Both steps receive
// `axiom_at`, so it must allow calls from two threads at once.
std::optional<std::vector<AxiomId>> add_and_index_loaded_axioms(CoreOntology& o, const AxiomMaker& axiom_at,
                                                                std::span<const std::uint64_t> canonical_hashes) {
  const std::size_t m = canonical_hashes.size();
  if (m < kParallelBatchAxioms || !can_run_side_by_side()) {
    auto ids = add_loaded_axioms_unindexed(o, axiom_at, canonical_hashes);
    if (ids) index_loaded_axioms(o);
    return ids;
  }
  // Unsharing here means the same call inside the insertion step finds nothing to copy, so the
  // store stays where `stored` points.
  make_parts_unique(o);
  AxiomStore& store = OntologyAccess::store(o);
  // Room first, so the insertion moves none of the axioms read beside it.
  reserve_axiom_store(store, m);
  // Tombstones are copied out and the span is cut to the old size, because the other step changes
  // the store while these are read.
  const std::vector<AxiomId> tombstones = store.removed_count() > 0 ? store.tombstones() : std::vector<AxiomId>{};
  const std::span<const CoreAxiom> stored(store.axioms().data(), store.size());
  AxiomIndex ahead = new_axiom_index();
  const std::size_t entities = o.entity_count();
  std::optional<std::vector<AxiomId>> ids;
  const std::function<void()> steps[] = {
      [&] { ids = add_loaded_axioms_unindexed(o, axiom_at, canonical_hashes); },
      [&] { index_ahead_of_batch(ahead, stored, tombstones, axiom_at, m, entities); },
  };
  run_pulled(steps);
  // `stored.size() + m` is the size the store has if each axiom of the batch was new. On a refused
  // batch the prepared index is dropped and the current one stays.
  if (ids) rebuild_axiom_index_after_batch(axiom_index_mut(o), std::move(ahead), o.axiom_store(), stored.size() + m);
  return ids;
}

void reserve_loaded_axioms(CoreOntology& o, std::size_t count, bool take_pages) {
  make_parts_unique(o);
  reserve_axiom_store(OntologyAccess::store(o), count, take_pages);
}

CoreStatus remove_axiom(CoreOntology& o, AxiomId id) {
  make_parts_unique(o);
  AxiomStore& store = OntologyAccess::store(o);
  auto found = axiom_by_id_in_store(store, id);
  if (!found) return std::unexpected(found.error());
  // A copy, because unindexing still needs the contents after the store has been changed through
  // its id.
  const CoreAxiom axiom = **found;
  if (auto ok = tombstone_axiom(store, id); !ok) return ok;
  // Kinds with member lists are not taken out one by one. The index is rebuilt instead, and the
  // tombstone must already be set for the rebuild to pass over the axiom.
  if (is_member_list_kind(axiom.kind())) {
    rebuild_axiom_index(axiom_index_mut(o), store);
  } else {
    unindex_axiom(axiom_index_mut(o), id, axiom);
  }
  advance_revision(OntologyAccess::revision(o));
  ChangeLog& log = OntologyAccess::change_log(o);
  // The id is not taken out of `added`, so an axiom added and then removed stands in both lists.
  if (log.removed_set.insert(id).second) log.removed.push_back(id);
  log.has_removals = true;
  empty_mapped_constructs(o);
  return {};
}

// Goes around the ontology's axiom limit, the change log and the mapped constructs, which concern
// told axioms.
CoreResult<AxiomId> add_inferred_axiom(CoreOntology& o, CoreAxiom axiom) {
  make_parts_unique(o);
  return insert_and_index(o, std::move(axiom), true);
}

// Gives the same ids, revision steps and errors as one add_inferred_axiom call per axiom, but
// hashes, stores and indexes in runs. Validation uses the default limits, not those the ontology
// carries.
CoreResult<std::vector<AxiomId>> add_inferred_axioms(CoreOntology& o, const AxiomMaker& axiom_at, std::size_t count) {
  static constexpr ResourceLimits kDefaults{};
  make_parts_unique(o);
  AxiomStore& store = OntologyAccess::store(o);
  const EntityRegistry& registry = OntologyAccess::registry(o);
  // Room once (at least doubling), not per chunk.
  if (store.axioms().capacity() < store.size() + count) reserve_axiom_store(store, std::max(count, store.size()));
  std::vector<AxiomId> ids;
  ids.reserve(count);
  // The axioms go in a chunk at a time (made, checked and hashed, then
  // stored); the index takes the new ones of a run of chunks at once.
  constexpr std::size_t kChunk = 4096;
  std::vector<CoreAxiom> chunk;
  chunk.reserve(std::min(count, kChunk));
  std::vector<std::uint64_t> hashes;
  std::vector<AxiomId> fresh;
  // Has to run before anything reads the index, since axioms stored in chunks stay unindexed until
  // then.
  auto index_fresh = [&] {
    if (!fresh.empty()) index_new_axioms(axiom_index_mut(o), store.axioms(), fresh);
    fresh.clear();
  };
  std::size_t i = 0;
  while (i < count) {
    chunk.clear();
    hashes.clear();
    // The axiom that needs the one-by-one path: an inverse (whose conflict
    // check reads the index as the axioms before it left it), or one that
    // fails validation (which gives its error).
    std::optional<CoreAxiom> odd;
    while (i < count && chunk.size() < kChunk) {
      // `i` has already passed the axiom set aside as `odd`, so the next round starts behind it
      // and handles none twice.
      CoreAxiom axiom = axiom_at(i++);
      canonicalize_axiom(axiom);
      if (axiom.kind() == AxiomKind::InverseObjectProperties || !validate_axiom(axiom, registry, kDefaults)) {
        odd = std::move(axiom);
        break;
      }
      hashes.push_back(axiom_content_hash(axiom));
      chunk.push_back(std::move(axiom));
    }
    OntologyRevision& revision = OntologyAccess::revision(o);
    if (store.size() + chunk.size() < kAxiomStoreCapacity) {
      const std::size_t n0 = store.size();
      const std::vector<AxiomId> run = insert_checked_inferred_axioms(store, chunk, hashes);
      // The ids the chunk added, ascending; the others name axioms the
      // index already holds.
      for (std::size_t k = 0, next = n0; k < run.size(); ++k) {
        // With n0 = 100 and ids 100, 7, 101, 100, only 100 and 101 are taken: 7 was stored before,
        // and the second 100 repeats one of this chunk.
        if (std::size_t{run[k]} == next) fresh.push_back(run[k]), ++next;
      }
      for (std::size_t k = 0; k < chunk.size(); ++k) advance_revision(revision);
      ids.insert(ids.end(), run.begin(), run.end());
    } else {
      // A store about full: one by one, to the error.
      index_fresh();
      for (CoreAxiom& axiom : chunk) {
        auto id = insert_and_index(o, std::move(axiom), true);
        // Axioms stored before the error stay in the ontology, though their ids are not returned.
        // A caller that wants them gone needs the size and revision from before the call.
        if (!id) return std::unexpected(id.error());
        ids.push_back(*id);
      }
    }
    if (odd) {
      // The chunk holds the axioms that came before the odd one. Storing and indexing them first
      // keeps the ids in input order and lets the inverse check see them.
      index_fresh();
      auto id = insert_and_index(o, std::move(*odd), true);
      if (!id) return std::unexpected(id.error());
      ids.push_back(*id);
    }
  }
  index_fresh();
  return ids;
}

std::uint64_t retract_inferred_axioms(CoreOntology& o) {
  make_parts_unique(o);
  AxiomStore& store = OntologyAccess::store(o);
  const std::vector<AxiomId> moved = remove_inferred_to_tombstones(store);
  // Retracting nothing leaves index and revision alone; otherwise the revision moves one step for
  // the whole set.
  if (!moved.empty()) {
    rebuild_axiom_index(axiom_index_mut(o), store);
    advance_revision(OntologyAccess::revision(o));
  }
  return moved.size();
}

// Cuts the store back to an earlier size and restores the revision saved with it. Everything from
// `store_size` on goes, so no told axiom to be kept may have been added since.
void roll_back_inferred_axioms(CoreOntology& o, std::size_t store_size, OntologyRevision revision) {
  if (o.axiom_store().size() > store_size) {
    make_parts_unique(o);
    AxiomStore& store = OntologyAccess::store(o);
    AxiomIndex& index = axiom_index_mut(o);
    bool rebuild = false;
    // Runs from the end: with 12 axioms and a size of 10 it visits 11, then 10. Tombstoned ones
    // are skipped because their removal already took them out of the index.
    for (std::size_t id = store.size(); id-- > store_size;) {
      const CoreAxiom& axiom = store.axioms()[id];
      if (!store.is_live(static_cast<AxiomId>(id))) continue;
      if (is_member_list_kind(axiom.kind())) {
        rebuild = true;
      } else {
        unindex_axiom(index, static_cast<AxiomId>(id), axiom);
      }
    }
    // Truncation follows the loop, which still reads the axioms, and comes before the rebuild,
    // which must see only those that remain.
    truncate_axiom_store(store, store_size);
    if (rebuild) rebuild_axiom_index(index, store);
  }
  OntologyAccess::revision(o) = revision;
}

void add_swrl_rule(CoreOntology& o, SwrlRule rule) { OntologyAccess::rules(o).push_back(std::move(rule)); }
void set_swrl_rules(CoreOntology& o, std::vector<SwrlRule> rules) { OntologyAccess::rules(o) = std::move(rules); }
void set_parse_meta(CoreOntology& o, ParseMeta meta) { OntologyAccess::meta(o) = std::move(meta); }
std::optional<ParseMeta>& parse_meta_mut(CoreOntology& o) { return OntologyAccess::meta(o); }

void clear_change_log(CoreOntology& o) {
  // Returning early avoids copying a shared log just to empty it.
  if (o.change_log().empty() && !o.change_log().has_removals) return;
  OntologyAccess::change_log(o) = ChangeLog{};
}

absl::flat_hash_set<EntityId> changed_entities(const CoreOntology& o) {
  absl::flat_hash_set<EntityId> out;
  const AxiomStore& store = o.axiom_store();
  for (AxiomId id : o.change_log().added) {
    // An id that no longer resolves is passed over; if its axiom was removed through remove_axiom,
    // the second loop picks it up.
    auto ax = axiom_by_id_in_store(store, id);
    if (!ax) continue;
    for (EntityId e : axiom_entity_ids(**ax)) out.insert(e);
  }
  for (AxiomId id : o.change_log().removed) {
    // Removed axioms are read directly by position, where a tombstoned one still has its contents.
    // The bound covers ids cut off by a rollback.
    if (id >= store.size()) continue;
    for (EntityId e : axiom_entity_ids(store.axioms()[id])) out.insert(e);
  }
  return out;
}

// ---- builder steps -------------------------------------------------------

namespace {
// Undo record for one builder step: pool and registry only grow, and a
// declaration can only widen an existing kind, so sizes plus changed kinds
// are enough to put the ontology back.
class BuilderSavepoint {
 public:
  // Must be built before the step's first declaration, or the sizes would already include what is
  // to be undone.
  explicit BuilderSavepoint(CoreOntology& o) : o_(o) {
    pool_size_ = o.iri_pool().size();
    registry_size_ = o.entity_registry().size();
  }
  // A declaration may widen the kind of an existing entity; remember it first.
  void note_existing(std::string_view iri) {
    if (auto id = find_entity(o_, iri)) kinds_.emplace_back(*id, o_.entity_registry().records[*id].kind);
  }
  void rollback() {
    // The step wrote to the parts, so they are already this value's own.
    IriPool& pool = OntologyAccess::pool(o_);
    EntityRegistry& reg = OntologyAccess::registry(o_);
    // `by_iri` is keyed by the record's IRI, so its entries go before the records are cut.
    for (std::size_t e = registry_size_; e < reg.records.size(); ++e) reg.by_iri.erase(reg.records[e].iri);
    reg.records.resize(registry_size_);
    // Going backwards lets the earliest note win: if one IRI is declared twice in a step, the
    // second note holds the already widened kind and is overwritten by the first. Entities new in
    // this step are gone and need no kind.
    for (auto it = kinds_.rbegin(); it != kinds_.rend(); ++it)
      if (it->first < registry_size_) reg.records[it->first].kind = it->second;
    // The hashes are computed from the texts, so positions leave the map before the texts are
    // truncated. Older positions with the same hash stay in their list.
    for (std::size_t p = pool_size_; p < pool.texts.size(); ++p) {
      auto it = pool.positions_by_hash.find(hash_iri(pool.texts[p]));
      if (it == pool.positions_by_hash.end()) continue;
      auto& list = it->second;
      list.erase(std::remove(list.begin(), list.end(), static_cast<std::uint32_t>(p)), list.end());
      if (list.empty()) pool.positions_by_hash.erase(it);
    }
    pool.texts.truncate(pool_size_);
  }

 private:
  CoreOntology& o_;
  std::size_t pool_size_;
  std::size_t registry_size_;
  std::vector<std::pair<EntityId, EntityKind>> kinds_;
};

struct Decl {
  std::string_view iri;
  EntityKind kind;
};

// Declares the entities in order, then adds the axiom built from their ids; passing nullptr
// declares only. On failure the declarations are undone, and add_axiom has by then changed neither
// log nor revision.
template <class MakeAxiom>
CoreStatus builder_step(CoreOntology& o, std::initializer_list<Decl> decls, MakeAxiom make_axiom) {
  BuilderSavepoint save(o);
  std::vector<EntityId> ids;
  for (const Decl& d : decls) {
    // The kind has to be noted before declare_entity can widen it.
    save.note_existing(d.iri);
    auto id = declare_entity(o, d.iri, d.kind);
    if (!id) {
      // Even a refused declaration has unshared the parts by now, which rollback relies on when it
      // writes to them directly.
      save.rollback();
      return std::unexpected(id.error());
    }
    ids.push_back(*id);
  }
  if constexpr (!std::is_same_v<MakeAxiom, std::nullptr_t>) {
    auto added = add_axiom(o, make_axiom(ids));
    if (!added) {
      save.rollback();
      return std::unexpected(added.error());
    }
  }
  return {};
}
}  // namespace

CoreStatus ontology_with_class(CoreOntology& o, std::string_view iri) {
  return builder_step(o, {{iri, EntityKind::Class}}, nullptr);
}
CoreStatus ontology_with_individual(CoreOntology& o, std::string_view iri) {
  return builder_step(o, {{iri, EntityKind::Individual}}, nullptr);
}
CoreStatus ontology_with_object_property(CoreOntology& o, std::string_view iri) {
  return builder_step(o, {{iri, EntityKind::ObjectProperty}}, nullptr);
}
CoreStatus ontology_with_subclass_of(CoreOntology& o, std::string_view sub, std::string_view sup) {
  // Ids follow the order of the declarations, so i[0] is `sub` and i[1] is `sup`; swapping the
  // list would turn the axiom round.
  return builder_step(o, {{sub, EntityKind::Class}, {sup, EntityKind::Class}},
                      [](const std::vector<EntityId>& i) { return CoreAxiom(CoreAxiom::SubClassOf{i[0], i[1]}); });
}
CoreStatus ontology_with_subproperty_of(CoreOntology& o, std::string_view sub, std::string_view sup) {
  return builder_step(o, {{sub, EntityKind::ObjectProperty}, {sup, EntityKind::ObjectProperty}},
                      [](const std::vector<EntityId>& i) {
                        return CoreAxiom(CoreAxiom::SubObjectPropertyOf{i[0], i[1]});
                      });
}
CoreStatus ontology_with_property_domain(CoreOntology& o, std::string_view property, std::string_view domain) {
  // The property is declared first because the axiom takes it as its first id, with the class
  // second.
  return builder_step(o, {{property, EntityKind::ObjectProperty}, {domain, EntityKind::Class}},
                      [](const std::vector<EntityId>& i) {
                        return CoreAxiom(CoreAxiom::ObjectPropertyDomain{i[0], i[1]});
                      });
}
CoreStatus ontology_with_property_range(CoreOntology& o, std::string_view property, std::string_view range) {
  return builder_step(o, {{property, EntityKind::ObjectProperty}, {range, EntityKind::Class}},
                      [](const std::vector<EntityId>& i) {
                        return CoreAxiom(CoreAxiom::ObjectPropertyRange{i[0], i[1]});
                      });
}
CoreStatus ontology_with_class_assertion(CoreOntology& o, std::string_view individual, std::string_view cls) {
  return builder_step(o, {{individual, EntityKind::Individual}, {cls, EntityKind::Class}},
                      [](const std::vector<EntityId>& i) {
                        return CoreAxiom(CoreAxiom::ClassAssertion{i[0], i[1]});
                      });
}
CoreStatus ontology_with_object_property_assertion(CoreOntology& o, std::string_view subject,
                                                   std::string_view property, std::string_view object) {
  // Subject and object may be the same IRI; both declarations then give the same id, and i[0]
  // equals i[2].
  return builder_step(o,
                      {{subject, EntityKind::Individual},
                       {property, EntityKind::ObjectProperty},
                       {object, EntityKind::Individual}},
                      [](const std::vector<EntityId>& i) {
                        return CoreAxiom(CoreAxiom::ObjectPropertyAssertion{i[0], i[1], i[2]});
                      });
}

}  // namespace kavrendil::core
