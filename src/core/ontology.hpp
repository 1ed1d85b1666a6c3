#pragma once
// CoreOntology: the in-memory ontology value. Its large parts are shared
// between copies and copied on first write, so copying a value is O(1) and a
// copy never sees later changes of the other.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "core/axiom.hpp"
#include "core/axiom_index.hpp"
#include "core/axiom_store.hpp"
#include "core/dl_store.hpp"
#include "core/entity.hpp"
#include "core/error.hpp"
#include "core/iri.hpp"
#include "core/limits.hpp"
#include "core/parse_meta.hpp"
#include "core/swrl.hpp"
#include "core/types.hpp"

namespace kavrendil::core {

struct OntologyRevision {
  std::uint64_t counter = 0;
  bool overflowed = false;

  bool operator==(const OntologyRevision&) const = default;
  // "OntologyRevision { counter: 3, overflowed: false }"
  std::string debug() const;
};

// Told axiom ids added / removed since the last clear_change_log.
struct ChangeLog {
  std::vector<AxiomId> added;
  std::vector<AxiomId> removed;
  absl::flat_hash_set<AxiomId> added_set;
  absl::flat_hash_set<AxiomId> removed_set;
  bool has_removals = false;

  bool empty() const { return added.empty() && removed.empty(); }
};

class CoreOntology {
 public:
  // new_core_ontology: empty parts, no limits, no ParseMeta, revision {0,false}.
  CoreOntology();
  // Copying is clone_core_ontology: O(1), the parts are shared until written.
  CoreOntology(const CoreOntology&) = default;
  CoreOntology& operator=(const CoreOntology&) = default;
  CoreOntology(CoreOntology&&) noexcept = default;
  CoreOntology& operator=(CoreOntology&&) noexcept = default;

  const std::optional<ResourceLimits>& limits() const { return limits_; }
  const AxiomIndex& axiom_index() const { return *axiom_index_; }
  const ChangeLog& change_log() const { return *change_log_; }
  const std::vector<SwrlRule>& swrl_rules() const { return *swrl_rules_; }
  const std::optional<ParseMeta>& parse_meta() const { return parse_meta_; }
  const OntologyRevision& revision() const { return revision_; }
  const IriPool& iri_pool() const { return *iri_pool_; }
  const EntityRegistry& entity_registry() const { return *entity_registry_; }
  const AxiomStore& axiom_store() const { return *axiom_store_; }
  const DlStore& dl_store() const { return *dl_store_; }

  std::size_t entity_count() const { return entity_registry_->records.size(); }

  // True when `other` shares the given part with this value (tests, diagnostics).
  bool shares_iri_pool_with(const CoreOntology& other) const { return iri_pool_ == other.iri_pool_; }
  bool shares_entity_registry_with(const CoreOntology& other) const { return entity_registry_ == other.entity_registry_; }
  bool shares_axiom_store_with(const CoreOntology& other) const { return axiom_store_ == other.axiom_store_; }
  bool shares_dl_store_with(const CoreOntology& other) const { return dl_store_ == other.dl_store_; }
  // Weak handles on the registry and the pool: while both still name this
  // ontology's parts, an entity id keeps its IRI text (the parts only grow
  // in place).
  std::weak_ptr<const EntityRegistry> entity_registry_handle() const { return entity_registry_; }
  std::weak_ptr<const IriPool> iri_pool_handle() const { return iri_pool_; }
  // The same for the two stores (memos of a walk over them check with these
  // that they look at the very stores they walked).
  std::weak_ptr<const AxiomStore> axiom_store_handle() const { return axiom_store_; }
  std::weak_ptr<const DlStore> dl_store_handle() const { return dl_store_; }

 private:
  friend void make_parts_unique(CoreOntology&);
  friend DlStore& dl_store_mut(CoreOntology&);
  friend IriPool& iri_pool_mut(CoreOntology&);
  friend EntityRegistry& entity_registry_mut(CoreOntology&);
  friend AxiomIndex& axiom_index_mut(CoreOntology&);
  friend struct OntologyAccess;

  std::optional<ResourceLimits> limits_;
  // Value-owned parts; held behind copy-on-write pointers too so a copy is O(1).
  std::shared_ptr<AxiomIndex> axiom_index_;
  std::shared_ptr<ChangeLog> change_log_;
  std::shared_ptr<std::vector<SwrlRule>> swrl_rules_;
  std::optional<ParseMeta> parse_meta_;
  OntologyRevision revision_;
  // The four shared parts.
  std::shared_ptr<IriPool> iri_pool_;
  std::shared_ptr<EntityRegistry> entity_registry_;
  std::shared_ptr<AxiomStore> axiom_store_;
  std::shared_ptr<DlStore> dl_store_;
};

CoreOntology new_core_ontology();
CoreOntology clone_core_ontology(const CoreOntology& ontology);

// Sole ownership of IriPool, EntityRegistry, AxiomStore and DlStore (in that order).
void make_parts_unique(CoreOntology& ontology);
// The DlStore for changing, after making that part alone unique.
DlStore& dl_store_mut(CoreOntology& ontology);
// Low-level writable parts for readers that fill an ontology themselves (the
// snapshot import). Both make all four shared parts unique first. Callers
// keep the invariants (pool and registry only grow; ids stay valid).
IriPool& iri_pool_mut(CoreOntology& ontology);
EntityRegistry& entity_registry_mut(CoreOntology& ontology);
// The ontology's own index for changing (copied first when a clone shares it).
AxiomIndex& axiom_index_mut(CoreOntology& ontology);

void set_limits(CoreOntology& ontology, std::optional<ResourceLimits> limits);
// Puts a revision in place (state transfer between values; tests). Normal
// changes advance the revision through the mutators only.
void set_revision(CoreOntology& ontology, OntologyRevision revision);

// Mutators.
CoreResult<EntityId> declare_entity(CoreOntology& ontology, std::string_view iri, EntityKind kind);
// Declares entities new to an ontology without IRIs or entities yet, in
// order: text i becomes IriId i + 1 and EntityId i of kind kinds[i], as
// declare_entity one by one would make them. Changes nothing and returns
// false unless every text is valid and in normal form (no "%23") and the
// count fits the entity limit. The texts must be distinct. `side_by_side`
// false keeps the work on the calling thread.
bool declare_fresh_entities(CoreOntology& ontology, std::span<const std::string_view> texts,
                            std::span<const EntityKind> kinds,
                            bool side_by_side = true);
CoreResult<AxiomId> add_axiom(CoreOntology& ontology, CoreAxiom axiom);
// add_axiom for a loader building an ontology whose change log is cleared
// once loaded (the same checks and store, no change-log entry), leaving the
// index (but for the inverses its checks read) to one index_loaded_axioms
// call after the last axiom: a loader adding many
// axioms builds the index in one pass, on several threads where it pays.
// Between the two the index is incomplete; nothing may query it.
CoreResult<AxiomId> add_loaded_axiom_unindexed(CoreOntology& ontology, CoreAxiom axiom);
// The same for an axiom in canonical form whose axiom_content_hash is given.
CoreResult<AxiomId> add_loaded_axiom_unindexed(CoreOntology& ontology, CoreAxiom axiom, std::uint64_t canonical_hash);
// Many such axioms at once, each with its hash, as one call per axiom in
// order would add them (same ids, store and revision), the deduplication
// side by side on large batches. Gives the ids, or nothing, with the
// ontology untouched, when one of them needs the one-by-one
// call (a check fails, a hash is shared with another axiom, the axiom limit
// is near, or one is an InverseObjectProperties, whose conflict check reads
// the index).
// Axiom i is made by `axiom_at(i)` (see AxiomMaker), its hash is
// canonical_hashes[i].
std::optional<std::vector<AxiomId>> add_loaded_axioms_unindexed(CoreOntology& ontology, const AxiomMaker& axiom_at,
                                                                std::span<const std::uint64_t> canonical_hashes);
void index_loaded_axioms(CoreOntology& ontology);
// add_loaded_axioms_unindexed then index_loaded_axioms, the same result,
// with most of the index built beside the insertion on large batches.
// Nothing, with the ontology and its index untouched, when the batch needs
// the one-by-one call.
std::optional<std::vector<AxiomId>> add_and_index_loaded_axioms(CoreOntology& ontology, const AxiomMaker& axiom_at,
                                                                std::span<const std::uint64_t> canonical_hashes);
// Room for `count` more axioms in the store, so a loader that knows its
// count does not grow the store step by step. `take_pages`: by a loader
// reserving well ahead, on a thread of its own; the room's page faults are
// taken now rather than by the axioms' insertion.
void reserve_loaded_axioms(CoreOntology& ontology, std::size_t count, bool take_pages = false);
CoreStatus remove_axiom(CoreOntology& ontology, AxiomId id);
CoreResult<AxiomId> add_inferred_axiom(CoreOntology& ontology, CoreAxiom axiom);
// add_inferred_axiom of axiom_at(0), ..., axiom_at(count - 1) in order, as
// one call each would add them (the same ids, store, index and revision; the
// first error ends the batch, the axioms before it staying added), with the
// store's and the index's work done per batch rather than per axiom. Each
// axiom is made once.
CoreResult<std::vector<AxiomId>> add_inferred_axioms(CoreOntology& ontology, const AxiomMaker& axiom_at,
                                                     std::size_t count);
std::uint64_t retract_inferred_axioms(CoreOntology& ontology);
// Takes back the inferred axioms added since the store held `store_size`
// axioms (an in-place run that failed) and puts `revision` back, leaving the
// store, its index and the revision as they were. Every id from `store_size`
// on must be an inferred axiom.
void roll_back_inferred_axioms(CoreOntology& ontology, std::size_t store_size, OntologyRevision revision);
void add_swrl_rule(CoreOntology& ontology, SwrlRule rule);
// Replaces every SWRL rule (snapshot import).
void set_swrl_rules(CoreOntology& ontology, std::vector<SwrlRule> rules);
void set_parse_meta(CoreOntology& ontology, ParseMeta meta);
// The kept load report for in-place changes (none when absent).
std::optional<ParseMeta>& parse_meta_mut(CoreOntology& ontology);
void clear_change_log(CoreOntology& ontology);

// Entities mentioned by the logged axioms (added, then removed).
absl::flat_hash_set<EntityId> changed_entities(const CoreOntology& ontology);

// Builder steps. Each declares the IRIs in argument order, then adds the
// axiom. On any error the ontology is left exactly as it was before the step
// (entities and IRIs of the step rolled back) and the error is returned.
CoreStatus ontology_with_class(CoreOntology& ontology, std::string_view iri);
CoreStatus ontology_with_individual(CoreOntology& ontology, std::string_view iri);
CoreStatus ontology_with_object_property(CoreOntology& ontology, std::string_view iri);
CoreStatus ontology_with_subclass_of(CoreOntology& ontology, std::string_view sub, std::string_view sup);
CoreStatus ontology_with_subproperty_of(CoreOntology& ontology, std::string_view sub, std::string_view sup);
CoreStatus ontology_with_property_domain(CoreOntology& ontology, std::string_view property,
                                         std::string_view domain);
CoreStatus ontology_with_property_range(CoreOntology& ontology, std::string_view property,
                                        std::string_view range);
CoreStatus ontology_with_class_assertion(CoreOntology& ontology, std::string_view individual,
                                         std::string_view cls);
CoreStatus ontology_with_object_property_assertion(CoreOntology& ontology, std::string_view subject,
                                                   std::string_view property, std::string_view object);

}  // namespace kavrendil::core
