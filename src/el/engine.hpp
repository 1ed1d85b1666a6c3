#pragma once
// The EL completion engine on its own integer structures.
//
// Concepts get dense internal ids (Cid); each has a context holding its
// subsumers, its outgoing links (X is below "some p . T") and the incoming
// links. The told knowledge is normalised into per-concept rule tables so that
// every rule application touches only its partners:
//   told_sups[D]      D is below E (told, or an intersection's operand)
//   told_exists[D]    D is below "some p . F"
//   conj_of[C]        intersections that hold C as an operand (left side)
//   neg_exists[C]     "some r . C" expressions on the left side, by filler
//   disj_of[C]        disjointness groups holding C
// Properties have their super-property closure, domains and ranges (over the
// closure) and transitivity precomputed.
//
// What a caller may touch: the types of the result (Context, LinkList,
// ConceptInfo, the ids) and Engine's public part: build it over an
// ontology, load axioms, saturate (or refire after added axioms), then read
// contexts, subsumers and traces. The private part is the engine's own; its
// files, one per stage, each say what they own:
//   engine.cpp       building the engine, queueing contexts, reading answers
//   load.cpp         axioms and expressions into the rule tables
//   told_order.cpp   told order, told cycles, classes read through a parent
//   index.cpp        property closure and the flat indexes the rules read
//   rules_sub.cpp    the rules of a new subsumer
//   rules_link.cpp   the rules of a new link
//   nominals.cpp     the rules of reached contexts below an individual
//   tracing.cpp      derivation records of a traced run
//   saturate.cpp     a saturation's passes, its run to a fixpoint, refiring
//   messages.cpp     the rules' side of a parallel run (homes, messages)
//   parallel.cpp     the parallel run, which uses the rest
// engine_internal.hpp (the hot helpers every rule calls, inline) and
// parallel_run.hpp (the parallel run's shared state) are for those files
// only.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/ontology.hpp"
#include "el/compact.hpp"
#include "el/fact.hpp"
#include "el/threads.hpp"

namespace kavrendil::el::detail {

class BlockTeam;

using Cid = std::uint32_t;
using Pid = std::uint32_t;
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

enum class ConceptKind : std::uint8_t { Entity, Expr, RangeConj, Individual, Top, Bottom, TransAux };

struct SupEdge {
  enum class Kind : std::uint8_t { Told, Structural, Definition, Assertion, Weaken };
  Cid to;
  Kind kind;
};

struct ExistEdge {
  Pid p;
  Cid filler;
  SupEdge::Kind kind;
};

// Twelve bytes: concept ids stay below 2^31 (kExprBit), the flag takes the
// filler's top bit.
struct Link {
  Pid p;
  Cid target;  // the successor's context (filler joined with ranges)
  Cid filler : 31;  // the filler as told or derived
  Cid self : 1 = 0;  // the element's own p-edge (self restriction, reflexivity)
};
static_assert(sizeof(Link) == 12);

// A context's links in eight bytes each: the filler is kept apart, only for
// the links whose successor differs from it (a filler joined with ranges).
// A one-word filter of the (property, filler or successor) keys answers
// most questions about a key that no link has without a scan.
class LinkList {
  struct Packed {
    Pid p;
    Cid target : 31;
    Cid self : 1;
  };
  struct Filler {
    std::uint32_t index;
    Cid filler;
  };

 public:
  class iterator {
   public:
    iterator(const LinkList* list, std::size_t i) : list_(list), i_(i) {}
    Link operator*() const { return (*list_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const iterator& o) const { return i_ != o.i_; }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    const LinkList* list_;
    std::size_t i_;
  };

  std::size_t size() const { return links_.size(); }
  bool empty() const { return links_.empty(); }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }
  // The i-th link's successor alone (no filler lookup).
  Cid target(std::size_t i) const { return links_[i].target; }
  Link operator[](std::size_t i) const {
    const Packed& l = links_[i];
    Link out{l.p, l.target, l.target, l.self};
    if (!fillers_.empty() && !l.self) {
      const Filler* f = std::lower_bound(fillers_.begin(), fillers_.end(), static_cast<std::uint32_t>(i),
                                         [](const Filler& a, std::uint32_t k) { return a.index < k; });
      if (f != fillers_.end() && f->index == i) out.filler = f->filler;
    }
    return out;
  }
  void push_back(const Link& l) {
    if (l.filler != l.target && !l.self) {
      fillers_.push_back({static_cast<std::uint32_t>(links_.size()), l.filler});
      filter_ |= key_bit(l.p, l.filler);
    }
    links_.push_back({l.p, l.target, l.self});
    filter_ |= key_bit(l.p, l.target);
  }
  // Another list's links in place of these (the blocks grown as by
  // push_back).
  void assign_grown(const LinkList& o) {
    links_.assign_grown(o.links_);
    fillers_.assign_grown(o.fillers_);
    filter_ = o.filter_;
  }
  // Whether a link through p has k as its filler or successor (the
  // element's own edges count only when `self_counts`).
  bool has_key(Pid p, Cid k, Cid self_id, bool self_counts) const {
    if ((filter_ & key_bit(p, k)) == 0) return false;
    if (fillers_.empty()) {
      for (const Packed& l : links_)
        if (l.p == p && (l.self ? self_counts && k == self_id : l.target == k)) return true;
      return false;
    }
    for (std::size_t i = 0; i < links_.size(); ++i) {
      const Packed& l = links_[i];
      if (l.p != p) continue;
      if (l.self ? self_counts && k == self_id : l.target == k || (*this)[i].filler == k) return true;
    }
    return false;
  }

 private:
  static std::uint64_t key_bit(Pid p, Cid k) {
    return std::uint64_t{1} << (((std::uint64_t{p} << 32 | k) * 0x9E3779B97F4A7C15ull) >> 58);
  }

  ThinVec<Packed> links_;
  ThinVec<Filler> fillers_;  // by index
  std::uint64_t filter_ = 0;
};

// A link whose rules are still to run. `fresh`: made by add_exist, its
// target has not learnt of it yet (see Engine::process_link). `taken`:
// taken with a finished superclass's links (see Engine::take_links).
struct QueuedLink {
  Cid x : 31;
  Cid fresh : 1;
  Link link;
  bool taken = false;
};
static_assert(sizeof(QueuedLink) == 20);

// r1 o r2 below sup (longer chains are split with fresh properties).
struct Chain {
  Pid first;
  Pid second;
  Pid sup;
};

// A property with a concept: a predecessor (p, source context) or a
// left-side existential by its filler (p, "some p . filler" concept).
struct PropCid {
  Pid p;
  Cid c;
};

// What few contexts have: self-edges, individuals among the subsumers of a
// reached context, and an index of the link keys (see
// Engine::has_link_key) once the links are too many to scan.
struct ContextExtra {
  ThinVec<Pid> self_props;  // properties of the element's own self-edges
  ThinVec<Cid> nominals;    // individuals among the subsumers, once reached
  std::unique_ptr<absl::flat_hash_set<std::uint64_t>> link_keys;

  ContextExtra() = default;
  ContextExtra(const ContextExtra& o)
      : self_props(o.self_props), nominals(o.nominals),
        link_keys(o.link_keys ? std::make_unique<absl::flat_hash_set<std::uint64_t>>(*o.link_keys) : nullptr) {}
  ContextExtra& operator=(const ContextExtra&) = delete;
};

struct Context {
  // Subsumers other than the concept itself. Walks by index see entries
  // whose rules have not run yet too: the rules reading them are the same
  // whenever they run. The list is sorted while short, so a walk must not
  // add to the context it walks (one that may walks a copy).
  IdSet<Cid> subs;
  LinkList succ;
  ThinVec<PropCid> pred;  // (p, source context)
  std::unique_ptr<ContextExtra> extra;
  // Non-empty in every model: an individual, owl:Thing or a successor of a
  // reached context (reach_from/reach_p: the link it was reached through).
  Cid reach_from = kNone;
  Pid reach_p = kNone;
  bool unsat = false;
  bool reached = false;
  // The last walk of the subsumers for a link to this context (see
  // Engine::process_link_at_target): the run of the rules, its property
  // and the number of subsumers then, and what it derived (walk_k of them,
  // at most kWalkKept). Links to a context mostly come through one property
  // (the subclasses of one class with a told existential), and the walk
  // gives the same for them all. 88 bytes in all with the fields above.
  std::uint8_t walk_run = 0;
  std::uint8_t walk_k = 0;
  static constexpr std::size_t kWalkKept = 3;
  Pid walk_p = kNone;
  std::uint32_t walk_n = 0;
  Cid walk_out[kWalkKept] = {};

  ContextExtra& more() {
    if (!extra) extra = std::make_unique<ContextExtra>();
    return *extra;
  }
  const ThinVec<Cid>* nominals() const { return extra ? &extra->nominals : nullptr; }
  const absl::flat_hash_set<std::uint64_t>* link_keys() const { return extra ? extra->link_keys.get() : nullptr; }

  Context() = default;
  Context(const Context& o)
      : subs(o.subs), succ(o.succ), pred(o.pred),
        extra(o.extra ? std::make_unique<ContextExtra>(*o.extra) : nullptr), reach_from(o.reach_from),
        reach_p(o.reach_p), unsat(o.unsat), reached(o.reached) {}
  Context& operator=(const Context&) = delete;
};

static_assert(sizeof(Context) <= 88);

struct ConceptInfo {
  std::uint32_t ext = 0;
  ConceptKind kind = ConceptKind::Entity;
  // Set while loading only (bits of one byte; the fields after it are
  // bytes of their own, written during a parallel saturation).
  bool pos_done : 1 = false;
  bool neg_done : 1 = false;
  bool neg_some = false;  // a left-side "some p . F" expression
  bool has_context = false;
  Pid some_p = kNone;
  Cid some_filler = kNone;
};
static_assert(sizeof(ConceptInfo) == 16);

struct Conj {
  Cid result;
  std::vector<Cid> ops;
};

struct DisjGroup {
  std::vector<Cid> members;
  ElFact origin;
  // Occurrences per member, for large groups (checked from the context's
  // side instead of walking every member).
  absl::flat_hash_map<Cid, std::uint32_t> count;
};

struct PropertyInfo {
  core::EntityId ext = 0;
  std::vector<std::pair<Pid, ElFact>> told_supers;  // origin: SubProperty seed
  std::vector<std::pair<Cid, ElFact>> domains;
  std::vector<std::pair<Cid, ElFact>> ranges;
  bool transitive = false;
  bool reflexive = false;
  // The first axiom that made the property reflexive.
  std::optional<ElFact> reflexive_origin;
  // The first axiom that made the property transitive (none for
  // owl:topObjectProperty, transitive by itself).
  std::optional<ElFact> trans_origin;
  // Derived by finalize_properties.
  std::vector<Pid> sup_plus;                          // strict supers
  std::vector<std::pair<Cid, Pid>> dom_star;          // domain, owner
  std::vector<std::pair<Cid, Pid>> range_star;        // range, owner
  std::vector<ElFact> range_origins;                  // premises of the range join
};

// Owning pointer that copies its context (engines are copied whole).
struct ContextPtr {
  std::unique_ptr<Context> p;
  ContextPtr() = default;
  ContextPtr(const ContextPtr& o) : p(o.p ? std::make_unique<Context>(*o.p) : nullptr) {}
  ContextPtr& operator=(const ContextPtr& o) {
    if (this != &o) p = o.p ? std::make_unique<Context>(*o.p) : nullptr;
    return *this;
  }
  ContextPtr(ContextPtr&&) noexcept = default;
  ContextPtr& operator=(ContextPtr&&) noexcept = default;
  Context* get() const { return p.get(); }
  Context* operator->() const { return p.get(); }
  Context& operator*() const { return *p; }
  explicit operator bool() const { return p != nullptr; }
};

// The entities standing for owl:Thing and owl:Nothing, when registered; the
// engine takes its top and bottom from them when it is built.
struct TopAndBottom {
  std::optional<core::EntityId> thing;
  std::optional<core::EntityId> nothing;
};
TopAndBottom find_top_and_bottom(const core::CoreOntology& ontology);

// The arenas of an engine's saturations, one per thread (an engine's copy
// starts without any: its lists come from malloc until it saturates).
class ArenaSet {
 public:
  ArenaSet() = default;
  ArenaSet(const ArenaSet&) {}
  ArenaSet& operator=(const ArenaSet&) { return *this; }  // the lists holding blocks stay
  ArenaSet(ArenaSet&&) noexcept = default;
  ArenaSet& operator=(ArenaSet&&) = delete;
  // Made ahead of a run's threads.
  BlockArena* at(std::size_t i) {
    while (list_.size() <= i) list_.push_back(std::make_unique<BlockArena>());
    return list_[i].get();
  }

 private:
  std::vector<std::unique_ptr<BlockArena>> list_;
};

// A context without a home thread yet (parallel runs).
inline constexpr std::uint8_t kNoHome = 0xFF;

class Engine {
  // First: the lists below hold blocks of these arenas, which must go last.
  ArenaSet arenas_;

 public:
  // On several threads a large ontology is read side by side where the
  // result does not depend on it; `team` (when given) does the work beside
  // the caller instead of threads started for it.
  explicit Engine(const core::CoreOntology& ontology, unsigned threads = 1, BlockTeam* team = nullptr);

  bool record_traces = false;
  // The value key of each literal node of the DL store, by id (equal data
  // values have equal keys): "1"^^xsd:integer and "01" are one value.
  std::vector<std::string> literal_keys;
  // Per literal node: whether it names no value of its datatype
  // ("abc"^^xsd:integer). An individual told to have it as a value is empty.
  std::vector<std::uint8_t> literal_ill_typed;

  // Normalisation of the ontology's content into the rule tables.
  void load_told_axiom(const core::CoreAxiom& axiom, core::AxiomId id);
  // The live told axioms from `from` on. In a first load with a team, long
  // runs of subclass and existential axioms between named classes are read
  // side by side, with the same ids and tables as one by one.
  void load_told_axioms(const core::AxiomStore& store, core::AxiomId from, BlockTeam* team = nullptr);
  // Whether the last load_told_axioms read some of its axioms side by side.
  bool loaded_told_parallel() const { return loaded_told_parallel_; }
  void load_dl_axiom(const core::DlStore& store, std::uint32_t index);
  // The DL store's axioms from `from` on. In a first load, long runs of
  // class axioms over plain expressions are read on up to `threads`
  // threads, with the same ids and tables as one by one.
  void load_dl_axioms(const core::DlStore& store, std::size_t from, unsigned threads = 1, BlockTeam* team = nullptr);
  // Whether the last load_dl_axioms read some of its axioms side by side.
  bool loaded_dl_parallel() const { return loaded_dl_parallel_; }
  // Ends the first loading: the told edges logged while it ran go to their
  // concepts' blocks, in the order they were told, on up to `threads`
  // threads for a large load. saturate() and refire_changes() end it too;
  // what is told after it goes to the lists.
  void place_told(unsigned threads = 1, BlockTeam* team = nullptr);
  // Whether the last placement ran on several threads.
  bool placed_parallel() const { return placed_parallel_; }
  // A concept's told superclasses, told existentials and intersections (by
  // id), wherever they sit; for tests.
  struct ToldLists {
    std::vector<SupEdge> sups;
    std::vector<ExistEdge> exists;
    std::vector<std::uint32_t> conj;
  };
  ToldLists told_lists(Cid c) const;
  // The intersections on left sides, the left-side existentials logged
  // since the last saturation as (filler, property, concept), a concept's
  // rule bits and whether it needs a context; for tests.
  const std::vector<Conj>& conjunctions() const { return conjs_; }
  std::uint8_t rule_bits(Cid c) const { return rule_bits_[c]; }
  bool needs_context(Cid c) const { return needs_context_[c] != 0; }
  std::vector<std::array<std::uint32_t, 3>> logged_left_existentials() const;
  // Whether an individual (or owl:Thing) was found unsatisfiable.
  bool abox_clash() const;
  Cid first_abox_clash() const;  // kNone when there is none
  // Contexts for every class-like entity (named classes and punned classes)
  // and every individual concept; made at the start of the next saturation.
  void queue_class_contexts(const core::CoreOntology& ontology, BlockTeam* team = nullptr);
  Cid top_cid() const { return top_; }

  // Polls the calling thread's cancel token (see core/cancel.hpp); the
  // threads of a parallel run poll the caller's. A cancelled run stops
  // with the engine half saturated: see cancelled().
  void saturate();
  // Whether a saturation was cancelled. Such an engine holds some of the
  // consequences only and stays so: no answer may be read from it, and no
  // later run completes it (its callers drop it).
  bool cancelled() const { return cancelled_; }
  // Threads the saturation may use (1: the calling thread only). A first
  // saturation of at least parallel_min_contexts contexts runs its contexts
  // in parallel (see parallel.cpp); later ones (incremental) stay on one.
  // Measured on generated terminologies, 8 threads against one: about 1.5x
  // at 1,800 contexts on a quiet machine but no gain under load, 2.2x at
  // 4,400 either way.
  unsigned threads = 1;
  // The team a first load on several threads leaves for the passes before
  // the saturation and for the taxonomy's; let go with the engine (beside
  // the caller for a large one) rather than stopped on the caller's path.
  mutable KeptTeam kept_team;
  std::size_t parallel_min_contexts = 4000;
  // In a parallel run a context deeper than this in the told hierarchy
  // shares its first superclass's home, mostly (see parallel.cpp). At
  // 45,000 generated classes (a hierarchy about 8 deep) 5 halves the
  // messages between the threads against homes that ignore the hierarchy.
  unsigned home_depth = 5;
  // A parallel run of fewer contexts to make gives each context to the
  // first thread that needs it instead: there the hierarchy's subtrees are
  // too small to pay for the Init messages and the threads' uneven shares
  // (generated classes, saturation on 8 threads, first thread against
  // hierarchy: 45,000 32-36 ms against 41-51 ms; 100,000 66-71 against
  // 81-89 ms; 150,000 104-107 against 129-136 ms; 180,000 about even;
  // 300,000 0.28 against 0.26 s).
  std::size_t hierarchy_homes_min = 170000;
  // Whether a context takes a finished superclass's subsumers at once (see
  // Engine::add_sup); off in tests only, to compare with one at a time.
  bool bulk_subsumers = true;
  // How often a context took another's subsumers (on every thread).
  std::size_t bulk_takes() const { return bulk_takes_; }
  // Of those, the takes of what another thread published (parallel runs).
  std::size_t published_takes() const { return published_takes_; }
  // Published copies still held when the last parallel run ended (each
  // goes once no context is left to take it).
  std::size_t copies_kept() const { return copies_kept_; }
  // How often the rules of a link ran at its target on the calling thread.
  std::size_t target_walks() const { return target_walks_; }
  // Whether the last saturation ran on several threads.
  bool ran_parallel() const { return ran_parallel_; }
  // Whether the saturation holds every consequence of the nominals: false
  // only when the classes that need a saturation of their own (see
  // complete_nominal_roots) were too many for the work budget.
  bool nominals_exact() const { return nominals_exact_; }
  // Whether the saturation holds every self restriction on the left over a
  // non-simple property: an anonymous element on a path that returns to it
  // through a nominal is its own successor, but its context stands for
  // other elements too, so the engine cannot say it (see self_cycles_exact).
  bool self_exact() const { return self_exact_ && self_cycles_exact(); }
  // Whether the engine, reading owl:topObjectProperty as reflexive and
  // transitive, misses nothing of a left-side existential over it (or a
  // property above it): the top property relates every two elements, so
  // where the filler has an element the existential holds everywhere. Exact
  // when no context non-empty in every model holds a filler, and where a
  // satisfiable context holds one, the contexts it reaches and those
  // non-empty in every model have the existential. False when owl:Thing has
  // no context to tell.
  bool top_fillers_exact() const;
  // Work budget of those saturations, in copied facts and concepts (a few
  // seconds at most).
  std::size_t nominal_root_budget = 4'000'000;

  // Re-run the rules of everything that the axioms loaded since the last
  // saturation may touch (additions only: earlier facts stay true).
  void refire_changes();

  // While on: every concept whose subsumers, context or superclass to read
  // through change is listed once (serial runs only: the updates of a
  // saturated index never run in parallel). Reading clears the list.
  void track_changed(bool on) { track_changed_ = on; }
  std::vector<Cid> take_changed() {
    for (Cid c : changed_) changed_mark_[c] = 0;
    return std::exchange(changed_, {});
  }

  std::vector<ElTrace> take_traces() { return std::move(traces_); }
  const std::vector<ElTrace>& traces() const { return traces_; }
  void clear_traces() { traces_.clear(); }

  // Reading the result.
  std::size_t concept_count() const { return info_.size(); }
  const ConceptInfo& info(Cid c) const { return info_[c]; }
  const Context* context(Cid c) const { return c < ctx_.size() ? ctx_[c].get() : nullptr; }
  Cid entity_cid(core::EntityId e) const { return e < entity_cid_.size() ? entity_cid_[e] : kNone; }
  Cid individual_cid(core::EntityId e) const {
    auto it = individual_cid_.find(representative_(e));
    return it == individual_cid_.end() ? kNone : it->second;
  }
  bool is_subsumer(Cid x, Cid d) const;
  // Entities below this id are their own concept id.
  std::uint32_t identity_limit() const { return identity_limit_; }
  // The entities known when the engine was built: below this id, and their
  // concept ids are below it too (their own, or in their told order).
  std::uint32_t entity_block() const { return entity_block_; }
  // Number of subsumers other than the concept itself.
  std::uint32_t subs_count(Cid c) const { return c < nsubs_.size() ? nsubs_[c] : 0; }
  std::uint32_t top_ext() const { return top_ext_; }
  std::uint32_t bottom_ext() const { return bottom_ext_; }
  // Whether the built-in properties and rdfs:Literal are registered in
  // `ontology` as they were when the engine was built (it looked them up then).
  bool same_builtin_names(const core::CoreOntology& ontology) const;
  std::size_t fact_count() const;

  // The fact ids of a DL class expression as the engine names it.
  std::uint32_t expr_ext(const core::DlStore& store, core::CeId ce) const;
  // Whether a DL class expression lies inside what the engine reads (ids
  // past the arena or expressions that contain themselves do not).
  bool is_el_expr(const core::DlStore& store, core::CeId ce);

  // The individual standing for a sameAs group (identity unless set before
  // any axiom is loaded).
  void set_representative(std::function<core::EntityId(core::EntityId)> fn) { representative_ = std::move(fn); }
  // Told cycles collapse to one concept before saturation: its members keep
  // a single edge to the representative. Concepts with a single told named
  // superclass and no rule of their own get no context of their own: their
  // subsumers are the superclass's plus themselves (see pass_through).
  bool compress = false;
  Cid scc_rep(Cid c) const { return c < scc_rep_.size() ? scc_rep_[c] : c; }
  // The told superclass of a concept left without a context, else kNone.
  Cid pass_through(Cid c) const { return c < pass_through_.size() ? pass_through_[c] : kNone; }
  // The same for every concept at once (may be shorter: the rest are kNone).
  std::span<const Cid> pass_through_table() const { return pass_through_; }

 private:
  // Everything below is the engine's own (see the list of files above).
  // Concepts and properties.
  Cid new_concept(std::uint32_t ext, ConceptKind kind);
  Cid cid_of_entity(core::EntityId e);
  Cid cid_of_expr(const core::DlStore& store, core::CeId ce);
  Pid pid_of(core::EntityId e);
  void grow_tables(std::size_t n, BlockTeam* team = nullptr);
  void reserve_tables(std::size_t n);
  void ensure_pos(const core::DlStore& store, core::CeId ce);
  void ensure_neg(const core::DlStore& store, core::CeId ce);
  // The load of class axioms and of their expressions' occurrences,
  // written once for every way of loading: the engine on its own
  // (DirectLoad) and the passes of a parallel load (load.cpp).
  struct DirectLoad;
  struct CollectLoad;
  struct FillLoad;
  struct DlBlock;
  struct DlOwners;
  class PlainExprs;
  template <class L>
  bool load_class_axiom(const core::DlStore& store, const core::DlAxiom& ax, L& ld);
  template <class L>
  void load_sub(const core::DlStore& store, core::CeId l, core::CeId r, L& ld);
  template <class L>
  void walk_pos(const core::DlStore& store, core::CeId root, L& ld);
  template <class L>
  void walk_neg(const core::DlStore& store, core::CeId root, L& ld);
  // The concept of an expression already made (kNone for one not made yet).
  Cid known_cid(const core::DlStore& store, core::CeId ce) const;
  // The told fact as written when the axiom names concepts apart (see
  // load_sub).
  std::optional<std::pair<ElFact, ElFact>> renamed_sub(const core::DlStore& store, core::CeId l, core::CeId r,
                                                       Cid lc, Cid rc) const;
  // Axioms [begin, end) of the store, all plain class axioms, on the team.
  void load_dl_run(const core::DlStore& store, std::size_t begin, std::size_t end, BlockTeam& team,
                   const PlainExprs& plain, DlOwners& owners);
  // lhs below the positive expression rhs (lhs already a concept).
  void add_told_sup(Cid lhs, Cid rhs, SupEdge::Kind kind);
  void add_told_exist(Cid lhs, Pid p, Cid filler, SupEdge::Kind kind);
  void add_disjoint(std::vector<Cid> members, ElFact origin);
  void add_different(const std::vector<core::EntityId>& individuals, ElFact origin);
  void mark_trigger(Cid c);
  void mark_property_changed(Pid p);
  void finalize_properties(BlockTeam* team = nullptr);
  void add_transitive_aux(BlockTeam* team);
  Cid range_conj(Cid filler, Pid p);
  Cid nominal(core::EntityId individual);
  // Data restrictions over a single datatype (or any literal) and data
  // values: one concept per restriction, related by the data property
  // hierarchy, domains and the value's datatype. kNone for other ones.
  Cid data_concept(const core::DlStore& store, core::CeId ce);
  // `lexical`: a value's key (literal_key).
  Cid data_concept_of(core::EntityId property, bool has_value, core::EntityId datatype, const std::string& lexical,
                      std::uint32_t ext);
  std::string literal_key(core::DeId id, const core::DataExpr::Literal& lit) const;
  void link_data_concepts();
  inline void add_self(Cid x, Pid p, std::string_view rule, std::vector<ElFact>&& premises);
  bool has_self_edge(Cid x, Pid p) const;
  void collapse_told_cycles(BlockTeam* team = nullptr);
  bool copy_nominal_facts();
  // Nominals (nominals.cpp): reached contexts below {a} carry their facts to
  // a; classes whose derivations depend on their own non-emptiness get a
  // saturation rooted at an element of their own (saturate.cpp).
  void mark_reached(Cid c, Cid from, Pid p);
  void nominal_on_sub(Cid x, Cid d);
  void nominal_on_link(Cid x, const Link& link);
  void reach_premises(Cid y, std::vector<ElFact>& out) const;
  std::vector<Cid> nominal_roots() const;
  bool complete_nominal_roots();
  // Links between contexts that stand for one individual are self-edges
  // (nominals.cpp). Returns whether anything was added.
  bool nominal_self_edges();
  void individuals_of(Cid c, std::vector<Cid>& out) const;
  // Whether no reached context, not below an individual, has a link to
  // itself through a property below a left-side self restriction over a
  // non-simple property that it does not hold already.
  bool self_cycles_exact() const;
  void run_to_fixpoint(bool parallel);
  void add_neg_exist(Cid filler, Pid p, Cid e);
  void build_rule_index(BlockTeam* team = nullptr);
  std::vector<Cid> dependency_order(const std::vector<Cid>& roots) const;
  void order_individual_roots();
  static std::vector<Cid> told_entity_order(const core::CoreOntology& ontology, std::size_t n, unsigned threads,
                                            BlockTeam* team);
  // Told axioms [begin, end) of the store, live ones all plain (see
  // load_told_axioms), on the team.
  void load_told_run(const core::AxiomStore& store, std::size_t begin, std::size_t end, BlockTeam& team);
  // A told fact the rules name apart from how its axiom writes it.
  void told_as_written(const ElFact& written, const ElFact& used);
  void emit_renamed_told();
  void mark_pass_through(BlockTeam* team = nullptr);

  // Saturation.
  inline void init_context(Cid c);
  // Link de-duplication (see engine_internal.hpp).
  inline bool has_link_key(Cid x, const Context& cx, Pid p, Cid k) const;
  inline void push_link(Cid x, Context& cx, const Link& l) const;
  inline void add_link_keys(Cid x, Context& cx, const Link& l) const;
  inline void index_link_keys(Cid x, Context& cx) const;
  inline void add_unlinked_key(Cid x, Context& cx, Pid p, Cid k) const;
  inline void push_sub(Cid x, Cid d, std::string_view rule, std::vector<ElFact>&& premises);
  inline void push_sub_untraced(Cid x, Cid d);
  // x below the superclass d, untraced: with d's subsumers when d is
  // finished.
  void add_sup(Cid x, Cid d);
  void take_links(Cid x, Cid d, const Context& facts);
  void take_link(Cid x, Context& cx, const Link& l, bool listed, bool x_side);
  // Whether rules read a link's source side beyond its target's facts
  // (chains, owl:bottomObjectProperty, negated self restrictions).
  bool x_side_rules() const;
  static constexpr std::size_t kTargetBatch = 16;
  void prefetch_targets(const LinkList& links, std::size_t lo, std::size_t hi) const;
  bool finished(Cid d);
  const Context* finished_facts(Cid d);
  enum class TakenRules : std::uint8_t { None, OwnFacts, Always };
  TakenRules taken_rules(Cid y);
  bool joins(Cid c) const;
  bool owns(Cid c) const;
  void add_exist(Cid x, Pid p, Cid filler, std::string_view rule, std::vector<ElFact>&& premises);
  // item: the subsumer, with kTaken.
  void process_sub(Cid x, Cid item);
  void process_link(const QueuedLink& q);
  void trace_link_extras(Cid x, const Link& link);
  // y, x's p-successor, is in p's ranges (those of p's super-properties too).
  inline void take_ranges(Cid x, Pid p, Cid y);
  // The axiom that gave `owner` the domain or range d (traces only).
  static ElFact told_origin(const std::vector<std::pair<Cid, ElFact>>& told, Cid d);
  // A chain step's premises: its two links and the axiom of chain k (of
  // chains_ then trans_chains_), for traces only.
  std::vector<ElFact> chain_premises(std::size_t k, ElFact first, ElFact second) const;
  // `premises` and the axiom making t transitive, if any.
  std::vector<ElFact> with_trans_origin(std::vector<ElFact>&& premises, Pid t) const;
  std::vector<ElFact> reflexive_premises(Pid p) const;
  // The rules of a link x -p-> t that read t's facts.
  void process_link_at_target(Cid x, Pid p, Cid t, const Link& link);
  // A new link's target side waiting for a batch (see rules_link.cpp).
  bool defers_targets() const { return par_ == nullptr && !record_traces; }
  bool deferred(const QueuedLink& q) const;
  static constexpr std::size_t kTargetsWaiting = 1024;
  void defer_target(const QueuedLink& q);
  void deliver_target(const QueuedLink& q);
  void deliver_targets();
  bool deliver_targets_of(Cid d);
  // Work for x: the local queues (one thread), or, in a parallel run, the
  // working thread's queues or x's inbox.
  inline void queue_sub(Cid x, Cid d);
  inline void queue_link(Cid x, const Link& link, bool fresh = false, bool taken = false);
  // Parallel saturation (parallel.cpp; the rules' side in messages.cpp). In
  // a parallel run each context is worked on by its home thread only; facts
  // for other contexts travel as messages to their homes.
  struct Parallel;
  bool parallel_fits() const;
  void saturate_parallel();
  // Asked for nearly every fact: a context's home is read here, and found
  // out of line only the first time.
  bool remote(Cid x) const {
    if (par_ == nullptr) return false;
    const std::uint8_t h = par_home_[x].load(std::memory_order_acquire);
    return h != kNoHome ? h != par_thread_ : is_remote(x);
  }
  bool is_remote(Cid x) const;
  Cid home_parent(Cid c) const;
  void send_sub(Cid x, Cid d);
  void send_exist(Cid x, Pid p, Cid filler);
  void send_back_link(Cid t, Pid p, Cid x);
  // x, which took the links of d (at this thread's home), is t's
  // predecessor too: t's rules for d's link gave x what they give it, or
  // their results are on their way to d, which passes them on to x.
  void send_taken_link(Cid t, Pid p, Cid x);
  void note_taker(Cid d, Cid x);
  // d, at another thread, finished there with the facts published (null
  // until then; read-only once published). x took them: d's home passes
  // on to x what d gained since and gains later.
  const Context* published(Cid d) const;
  // A published copy read and not taken (no Taker message follows).
  void let_go_published(Cid d) const;
  void send_taker(Cid d, Cid x);
  void count_parallel_take(bool published);
  void send_init(Cid c);
  void send_reach(Cid c, Cid from, Pid p);
  // The contexts marked reached whose facts are still to walk, and whether
  // a walk is running: the engine's own, or the working thread's in a
  // parallel run.
  std::vector<Cid>& reach_todo();
  bool& reach_draining();
  void queue_local_sub(Cid x, Cid d);
  void prefetch_next() const;
  void queue_local_link(const QueuedLink& q);
  // t learns that x links to it: its predecessor list and the rules of the
  // link that read t's facts.
  void process_back_link(Cid t, Pid p, Cid x);
  // Inline: the rules of every link ask it for most subsumers of the target.
  bool sub_or_eq(Pid s, Pid r) const {
    if (s == r) return true;
    if (bit_stride_ != 0) return (sub_bits_[s * bit_stride_ + r / 64] >> (r % 64)) & 1u;
    return sub_or_eq_closure(s, r);
  }
  bool sub_or_eq_closure(Pid s, Pid r) const;
  inline bool has(Cid x, Cid d) const;
  void trace(std::string_view rule, std::vector<ElFact>&& premises, ElFact conclusion);
  void trace_extra_exist(Cid x, Pid p, Cid filler, std::string_view rule, std::vector<ElFact>&& premises);
  // x q k from x p k and p below q.
  void trace_sup_exist(Cid x, Pid p, Pid q, Cid k);
  // The premise x q k of a rule met through x's link p (p below q), traced
  // first where it is new: a self-edge's super-properties are traced only
  // where a rule uses them.
  ElFact sup_exist_fact(Cid x, Pid p, Pid q, Cid k);
  ElFact sub_fact(Cid x, Cid d) const { return ElFact::subsumption(info_[x].ext, info_[d].ext); }
  ElFact exist_fact(Cid x, Pid p, Cid f) const {
    return ElFact::existential(info_[x].ext, props_[p].ext, info_[f].ext);
  }

  std::vector<ConceptInfo> info_;
  std::vector<ContextPtr> ctx_;
  // Runs of the rules, modulo 255 (a kept walk holds within one; see
  // run_to_fixpoint).
  std::uint8_t run_count_ = 0;
  // Rule tables per concept (most lists are empty or short).
  std::vector<ThinVec<SupEdge>> told_sups_;
  std::vector<ThinVec<ExistEdge>> told_exists_;
  std::vector<ThinVec<std::uint32_t>> conj_of_;
  std::vector<Conj> conjs_;
  // The intersections flat, as the rules of every subsumer read them (one
  // place in memory instead of two): conj_at_[i] is where the result of
  // the i-th starts, its operands follow up to conj_at_[i + 1]. Made before
  // each run (see build_conj_words).
  std::vector<std::uint32_t> conj_at_;
  std::vector<Cid> conj_words_;
  void build_conj_words();
  std::vector<ThinVec<PropCid>> neg_exists_;  // by filler; see build_rule_index
  // Left-side existentials added since the last build_rule_index, in order
  // (see add_neg_exist). Grown unset: a parallel load writes its entries
  // side by side.
  struct NegLogged {
    Cid filler;
    PropCid entry;
  };
  UnsetVector<NegLogged> neg_log_;
  // Moves the logged entries whose filler `which` names to their lists.
  void neg_log_to_lists(const std::function<bool(Cid)>& which);
  std::vector<ThinVec<std::uint32_t>> disj_of_;
  std::vector<DisjGroup> disj_;

  std::vector<std::uint8_t> el_expr_state_;  // per CeId: 0 unknown, 1 EL, 2 not
  std::vector<Cid> entity_cid_;
  std::uint32_t identity_limit_ = 0;
  std::uint32_t entity_block_ = 0;
  // kept_team holds the team saturate() made for its passes, lent to the
  // parallel run's first passes only (see saturate).
  bool team_lent_ = false;
  bool renumbered_ = false;  // entities got ids in their told order (see told_entity_order)
  std::vector<std::uint32_t> nsubs_;
  std::vector<Cid> expr_cid_;  // per CeId, kNone when not made yet
  absl::flat_hash_map<std::uint64_t, Cid> range_conj_cid_;  // (filler, p)
  // A join's base filler followed by its sorted ranges, both ways.
  absl::flat_hash_map<Cid, std::vector<Cid>> range_conj_parts_;
  absl::flat_hash_map<std::vector<Cid>, Cid> range_conj_by_parts_;
  absl::flat_hash_map<core::EntityId, Cid> individual_cid_;
  absl::flat_hash_map<std::uint64_t, Cid> trans_aux_cid_;  // (transitive sub-property, filler)
  std::uint32_t made_count_ = 0;
  // Whether any concept stands for an individual (most terminologies have
  // none: the rules then skip looking a filler's kind up).
  bool individual_concepts_ = false;

  std::vector<PropertyInfo> props_;
  absl::flat_hash_map<core::EntityId, Pid> pid_;
  std::vector<std::uint64_t> sub_bits_;  // P x P bit matrix of s below-or-equal r
  std::size_t bit_stride_ = 0;
  bool props_dirty_ = true;
  std::vector<Pid> reflexive_;
  std::vector<Chain> chains_;
  // The axiom each of chains_ comes from (the links of a split chain share it).
  std::vector<ElFact> chain_origins_;
  // t o t below t for each transitive t below a link of a chain: the chain
  // then meets the edges transitivity adds (set by finalize_properties).
  std::vector<Chain> trans_chains_;
  struct DataConcept {
    Cid c;
    core::EntityId property;
    bool has_value;
    core::EntityId datatype;  // kNone: any literal
    std::string lexical;
  };
  std::vector<DataConcept> data_concepts_;
  absl::flat_hash_map<std::string, Cid> data_key_;
  absl::flat_hash_map<core::EntityId, std::vector<core::EntityId>> data_supers_;
  absl::flat_hash_map<core::EntityId, std::vector<Cid>> data_domains_;
  std::optional<core::EntityId> rdfs_literal_;
  bool data_dirty_ = false;
  std::vector<std::pair<Pid, Cid>> neg_self_;  // (p, "p self" concept) on left sides
  std::optional<core::EntityId> top_prop_entity_;
  std::optional<core::EntityId> bottom_prop_entity_;
  Pid top_prop_ = kNone;
  Pid bottom_prop_ = kNone;
  std::function<core::EntityId(core::EntityId)> representative_ = [](core::EntityId e) { return e; };
  std::vector<Cid> scc_rep_;
  std::vector<Cid> pass_through_;
  std::vector<std::uint8_t> needs_context_;
  // Which rule tables of a concept may hold something (bits are set with
  // every addition and never cleared): a rule reads one dense byte instead
  // of touching the tables' scattered headers, mostly empty. kNegFiller and
  // kNegSome mark what fills a left-side existential or is one (the
  // subsumers that the rules of a link read at its target).
  // kTransSome: kNegSome over a transitive property (set by
  // build_rule_index). kFlat: the concept's told superclasses, told
  // existentials and intersections sit in one block of told_words_ (see
  // build_told_index); kHasSups, kHasExists and kHasConj then speak of
  // what was added to the lists since.
  static constexpr std::uint8_t kHasSups = 1, kHasExists = 2, kHasConj = 4, kHasDisj = 8, kNegFiller = 16,
                                kNegSome = 32, kTransSome = 64, kFlat = 128, kNegMark = kNegFiller | kNegSome;
  std::vector<std::uint8_t> rule_bits_;
  // neg_exists_ flattened by build_rule_index before each run of the rules
  // (neg_exists_ then keeps only what was added since).
  // Per concept: where its entries start (low half) and a mask of their
  // properties (bit r % 32, high half), which spares most lookups of a link
  // through another property.
  UnsetVector<std::uint64_t> neg_off_;
  UnsetVector<PropCid> neg_items_;
  std::vector<std::uint32_t> prop_up_mask_;  // per property: bits of itself and its supers
  static std::uint32_t prop_bit(Pid r) { return std::uint32_t{1} << (r % 32); }
  std::uint32_t up_mask(Pid p) const { return p < prop_up_mask_.size() ? prop_up_mask_[p] : ~std::uint32_t{0}; }
  std::uint32_t neg_mask(Cid c) const {
    return std::size_t{c} + 1 < neg_off_.size() ? static_cast<std::uint32_t>(neg_off_[c] >> 32) : 0;
  }
  bool rule_index_dirty_ = true;
  // Per concept with kFlat, where its block starts: a header word (counts
  // of superclasses, existentials and intersections: 12, 10 and 10 bits),
  // then the superclasses (target, kind), the existentials (property,
  // filler, kind) and the intersection ids. One block per concept in one
  // array instead of three scattered lists: the rules of every subsumer
  // read it.
  std::vector<std::uint32_t> told_off_;
  UnsetVector<std::uint32_t> told_words_;
  // What each concept's block asks of a context that took the concept (see
  // taken_rules): 0 while not yet read in this run, else 1 + TakenRules.
  // Every subclass takes a concept, mostly long after its block left the
  // cache; the blocks stay as they are while the rules run. The threads of
  // a parallel run share it (relaxed: they store the same value).
  std::vector<std::uint8_t> block_taken_;
  std::size_t told_added_ = 0;  // entries added to the lists since the last build
  // The first loading logs told edges in order and place_told builds the
  // blocks from the log: one append per edge instead of a list per concept
  // grown piece by piece and flattened later (duplicates go when placed).
  struct ToldLogged {
    enum What : std::uint8_t { Sup, Exist, Conj };
    Cid lhs;
    std::uint32_t a;  // superclass, property or intersection
    Cid filler;       // of an existential
    What what;
    SupEdge::Kind kind;
  };
  UnsetVector<ToldLogged> told_log_;
  bool told_log_open_ = true;
  bool placed_parallel_ = false;
  bool loaded_dl_parallel_ = false;
  bool loaded_told_parallel_ = false;
  // Builds the blocks of the concepts in [lo, hi) from their logged edges
  // (in order): the words with offsets from 0 and the concepts' bits; too
  // many for a header go to the lists.
  void place_range(Cid lo, Cid hi, std::span<const ToldLogged> logged, UnsetVector<std::uint32_t>& words);
  struct ToldBlock {
    const std::uint32_t* w = nullptr;  // past the header
    std::uint32_t ns = 0, ne = 0, nc = 0;
    SupEdge sup(std::size_t i) const { return {w[2 * i], static_cast<SupEdge::Kind>(w[2 * i + 1])}; }
    ExistEdge exist(std::size_t i) const {
      const std::uint32_t* e = w + 2 * ns + 3 * i;
      return {e[0], e[1], static_cast<SupEdge::Kind>(e[2])};
    }
    std::uint32_t conj(std::size_t i) const { return w[2 * ns + 3 * ne + i]; }
  };
  ToldBlock told_block(Cid c) const {
    if (!(rule_bits_[c] & kFlat)) return {};
    const std::uint32_t* w = told_words_.data() + told_off_[c];
    return {w + 1, w[0] & 0xFFFu, (w[0] >> 12) & 0x3FFu, w[0] >> 22};
  }
  // The told tables of a concept whatever their place (the block, then the
  // lists).
  std::size_t sup_count(Cid c) const { return told_block(c).ns + told_sups_[c].size(); }
  SupEdge sup_at(Cid c, std::size_t i) const {
    const ToldBlock b = told_block(c);
    return i < b.ns ? b.sup(i) : told_sups_[c][i - b.ns];
  }
  std::size_t exist_count(Cid c) const { return told_block(c).ne + told_exists_[c].size(); }
  ExistEdge exist_at(Cid c, std::size_t i) const {
    const ToldBlock b = told_block(c);
    return i < b.ne ? b.exist(i) : told_exists_[c][i - b.ne];
  }
  std::size_t conj_count(Cid c) const { return told_block(c).nc + conj_of_[c].size(); }
  void build_told_index();
  void block_to_lists(Cid c);
  std::span<const PropCid> neg_of(Cid c) const {
    if (std::size_t{c} + 1 >= neg_off_.size()) return {};
    return {neg_items_.data() + static_cast<std::uint32_t>(neg_off_[c]),
            neg_items_.data() + static_cast<std::uint32_t>(neg_off_[c + 1])};
  }

  std::uint32_t top_ext_ = kTopConcept;
  std::uint32_t bottom_ext_ = kBottomConcept;
  Cid top_ = kNone;
  Cid bottom_ = kNone;
  bool top_used_ = false;     // something follows from being owl:Thing
  bool top_applied_ = false;  // contexts were given owl:Thing

  // Work.
  struct Item {
    Cid x;
    Cid d;
  };
  // Marks a pair whose subsumer came with a finished superclass's ones:
  // what its told superclasses give is there already.
  static constexpr Cid kTaken = 0x80000000u;
  std::vector<Item> todo_;
  // Per context, its pairs queued and not yet run (on its home thread in
  // a parallel run).
  std::vector<std::uint32_t> queued_;
  std::size_t bulk_takes_ = 0;
  std::size_t published_takes_ = 0;
  std::size_t copies_kept_ = 0;
  std::size_t target_walks_ = 0;
  std::vector<QueuedLink> link_todo_;
  // Links whose target side waits (one thread), the batch running, and
  // per context its links waiting (at most kTargetsWaiting).
  std::vector<QueuedLink> target_todo_;
  std::vector<QueuedLink> target_batch_;
  std::vector<std::uint16_t> target_waits_;
  std::vector<Cid> pending_init_;
  std::vector<Cid> triggers_;
  absl::flat_hash_set<Cid> trigger_set_;
  std::vector<Pid> changed_props_;
  absl::flat_hash_set<Pid> changed_prop_set_;
  bool saturated_once_ = false;
  bool track_changed_ = false;
  // Per entity: whether it was class-like when the classes were last queued.
  std::vector<std::uint8_t> queued_class_like_;
  std::vector<Cid> changed_;
  std::vector<std::uint8_t> changed_mark_;
  void note_changed(Cid c) {
    if (!track_changed_) return;
    if (c >= changed_mark_.size()) changed_mark_.resize(std::max<std::size_t>(info_.size(), std::size_t{c} + 1), 0);
    if (!changed_mark_[c]) {
      changed_mark_[c] = 1;
      changed_.push_back(c);
    }
  }
  // Concepts at the end of the last saturation: every pair holding a later
  // one is still queued.
  Cid saturated_limit_ = 0;
  bool self_rules_added_ = false;
  bool nominal_sups_ = false;  // some class is told to be below an individual  // a left-side self restriction since the last saturation

  // Told facts whose concepts the axiom names apart (a nominal, a data
  // restriction met before, an asserted value): (as written, as the rules
  // name it), traced once traces are on.
  std::vector<std::pair<ElFact, ElFact>> renamed_told_;
  std::size_t renamed_emitted_ = 0;
  std::vector<Cid> reach_todo_;
  bool reach_draining_ = false;
  bool cancelled_ = false;
  bool in_root_run_ = false;  // a copy saturating for one class: no roots of its own
  bool nominals_exact_ = true;
  bool self_exact_ = true;  // false when the saturation of a root class (see complete_nominal_roots) missed one

  std::vector<ElTrace> traces_;
  absl::flat_hash_set<ElFact> extra_facts_;  // facts recorded only for traces
  Parallel* par_ = nullptr;  // set during a parallel run only
  // Each context's home thread during a parallel run (kNoHome until first
  // asked for), and the calling thread's id.
  const std::atomic<std::uint8_t>* par_home_ = nullptr;
  static inline thread_local std::uint8_t par_thread_ = 0;
  bool ran_parallel_ = false;
};

}  // namespace kavrendil::el::detail
