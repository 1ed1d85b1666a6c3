#pragma once
// The engine's working state, shared by its stages and private to them: the
// completion graph (worlds, labels, edges), dependency sets for backjumping,
// the saved states of open choices and the Engine class itself. Small
// helpers the rules call on every step stay here, inline; each stage's
// larger members live in a file of its own:
//   engine.cpp    the search loop, choices and backtracking, entry points
//   checks.cpp    the final pass: deferred work, keys, data values
//   rules.cpp     the expansion rules (∀, ∃, ≥, ≤, ⊔, nominals)
//   blocking.cpp  blocking and the memo of labels of earlier models
//   graph.cpp     labels, edges, merging and pruning, seeding the ABox
//   refusal.cpp   the reason a run was refused
// Calls go from a file to those below it in that list, never up.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "tableau/engine.hpp"

namespace kavrendil::tableau::detail::completion {

inline std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The branching levels a fact depends on (sorted), or every level. Facts
// with no levels hold in every branch; a clash whose set misses a level
// lets the search jump over that level's remaining choices.
struct Dep {
  bool all = false;
  std::shared_ptr<const std::vector<std::uint32_t>> lv;  // shared: copies are cheap

  bool empty() const { return !all && (!lv || lv->empty()); }
  bool has(std::uint32_t l) const { return all || (lv && std::binary_search(lv->begin(), lv->end(), l)); }
  void add(const Dep& o) {
    if (all) return;
    if (o.all) {
      all = true;
      lv.reset();
      return;
    }
    if (!o.lv || o.lv->empty() || lv == o.lv) return;
    if (!lv || lv->empty()) {
      lv = o.lv;
      return;
    }
    if (std::includes(lv->begin(), lv->end(), o.lv->begin(), o.lv->end())) return;
    if (std::includes(o.lv->begin(), o.lv->end(), lv->begin(), lv->end())) {
      lv = o.lv;
      return;
    }
    auto out = std::make_shared<std::vector<std::uint32_t>>();
    out->reserve(lv->size() + o.lv->size());
    std::set_union(lv->begin(), lv->end(), o.lv->begin(), o.lv->end(), std::back_inserter(*out));
    lv = std::move(out);
  }
  void add_level(std::uint32_t l) {
    if (all || has(l)) return;
    auto out = std::make_shared<std::vector<std::uint32_t>>(lv ? *lv : std::vector<std::uint32_t>{});
    out->insert(std::lower_bound(out->begin(), out->end(), l), l);
    lv = std::move(out);
  }
  void remove_level(std::uint32_t l) {
    if (all || !has(l)) return;
    auto out = std::make_shared<std::vector<std::uint32_t>>(*lv);
    out->erase(std::lower_bound(out->begin(), out->end(), l));
    lv = std::move(out);
  }
  static Dep everything() {
    Dep d;
    d.all = true;
    return d;
  }
};

inline Dep join(Dep a, const Dep& b) {
  a.add(b);
  return a;
}

struct EdgeRec {
  std::uint32_t to = 0;
  std::vector<Role> roles;  // sorted, closed under the hierarchy
  Dep dep;
};

struct Node {
  std::vector<Concept> label;
  std::vector<Dep> deps;  // per label entry
  // (concept, label position), sorted by concept: cheap to copy with the node.
  std::vector<std::pair<Concept, std::uint32_t>> index;
  std::vector<Concept> atmosts;

  const std::uint32_t* position(Concept c) const {
    auto it = std::lower_bound(index.begin(), index.end(), std::pair<Concept, std::uint32_t>{c, 0});
    return it != index.end() && it->first == c ? &it->second : nullptr;
  }
  bool contains(Concept c) const { return position(c) != nullptr; }
  std::uint64_t hash = 0;
  std::vector<EdgeRec> edges;
  std::uint32_t parent = kNone;
  // The filler a successor was made for (kNone for other worlds), and
  // whether its label took anything from its parent or from a merge: a
  // world with a seed and nothing of that kind holds what its filler brings
  // with the knowledge base and the ABox alone.
  Concept seed = kNone;
  bool context = false;
  std::uint64_t borrowed = 0;  // label and donor sizes at the last borrow: nothing new to take since
  std::uint32_t merged = kNone;
  Dep merge_dep;
  bool pruned = false;
  bool root = false;
  EntityId individual = kNone;
  Dep named_dep;  // why the world stands for `individual` (a merge may have brought it)
  // Told difference lists (ids into kb.different) the world is in, sorted by
  // id: its own individual's rest on nothing, those of a world merged into
  // it on the merge. Two worlds sharing a list are apart.
  std::vector<std::pair<std::uint32_t, Dep>> told_apart;
  // Differences found during the run (failed merges, at-least successors).
  std::vector<std::pair<std::uint32_t, Dep>> distinct;
  // Maxima at a nominal world narrowed by the new-nominal rule: (the maximum,
  // the number m of fresh nominal neighbours chosen, why).
  struct Narrowed {
    Concept c;
    std::uint32_t m;
    Dep dep;
  };
  std::vector<Narrowed> narrowed;
  std::vector<Concept> alls;
  std::vector<Concept> data;
  std::uint32_t atmost = 0;
  std::uint32_t qualified_atmost = 0;  // maxima whose count depends on neighbour labels

  const EdgeRec* edge_to(std::uint32_t y) const {
    for (const auto& e : edges)
      if (e.to == y) return &e;
    return nullptr;
  }
};

enum class Op : std::uint8_t { Add, Process };
struct Item {
  std::uint32_t node;
  Concept c;
  Op op;
  Dep dep;  // Add only
};

// Worlds in chunks shared between saved states: saving a state copies one
// pointer per chunk; a write copies the chunk's pointers and then the world.
class NodeStore {
 public:
  static constexpr std::size_t kChunk = 64;
  using Chunk = std::vector<std::shared_ptr<Node>>;

  std::size_t size() const { return size_; }
  const std::shared_ptr<Node>& operator[](std::uint32_t i) const { return (*chunks_[i / kChunk])[i % kChunk]; }
  std::shared_ptr<Node>& slot(std::uint32_t i) {
    auto& c = chunks_[i / kChunk];
    if (c.use_count() > 1) c = std::make_shared<Chunk>(*c);
    return (*c)[i % kChunk];
  }
  // Hands over the worlds this store alone holds that `other` does not
  // share (the copies a branch made, before the store becomes `other`).
  template <class F>
  void give_unshared(const NodeStore& other, F&& take) {
    for (std::size_t k = 0; k < chunks_.size(); ++k) {
      if (k < other.chunks_.size() && chunks_[k] == other.chunks_[k]) continue;
      if (chunks_[k].use_count() != 1) continue;  // another saved state reads it
      auto& c = *chunks_[k];
      for (std::size_t i = 0; i < c.size(); ++i) {
        const std::size_t at = k * kChunk + i;
        if (at < other.size_ && other[static_cast<std::uint32_t>(at)] == c[i]) continue;
        if (c[i].use_count() == 1) take(std::move(c[i]));
      }
    }
  }
  void push_back(std::shared_ptr<Node> n) {
    if (size_ % kChunk == 0) {
      chunks_.push_back(std::make_shared<Chunk>());
      chunks_.back()->reserve(kChunk);
    } else if (chunks_.back().use_count() > 1) {
      chunks_.back() = std::make_shared<Chunk>(*chunks_.back());
    }
    chunks_.back()->push_back(std::move(n));
    ++size_;
  }

 private:
  std::vector<std::shared_ptr<Chunk>> chunks_;
  std::size_t size_ = 0;
};

using NominalMap = absl::flat_hash_map<EntityId, std::uint32_t>;

// A pending disjunction or generating concept: small, since saved states copy them.
struct Pending {
  std::uint32_t node;
  Concept c;
};

// A list shared between saved states, indexed from 0 for good. Saving a
// state copies one pointer: the chunks and the table of chunks are shared,
// and the live list appends to them in place where no saved state reads the
// slot written (each chunk and table keeps how far saved states read it, set
// by pin() when a state is saved). Only a write where a saved state reads
// (after a pop or a backtrack) copies the chunk, and the table when that is
// shared too. Chunks wholly before a given index can be let go (the indices
// of the rest stay). In-place writes are made only to pieces the list's
// owner made: a state copied from another engine (which other threads may
// read) gets a new owner and copies what it writes.
template <class T>
class SharedList {
 public:
  static constexpr std::size_t kChunk = 128;

  SharedList() : owner_(fresh_owner()) {}

  std::size_t size() const { return end_; }  // one past the last index
  std::size_t first() const { return first_; }
  bool empty() const { return end_ == first_; }
  const T& operator[](std::size_t i) const {
    return table_->slots[(i - base_) / kChunk]->items[(i - base_) % kChunk];
  }
  const T& back() const { return (*this)[end_ - 1]; }
  void push_back(T v) {
    const std::size_t at = end_ - base_;
    const std::size_t ci = at / kChunk, off = at % kChunk;
    if (ci == count_) {
      // The previous chunk is now read whole by every state that moves on.
      if (ci > 0 && table_->slots[ci - 1]->owner == owner_) table_->slots[ci - 1]->pinned = kChunk;
      auto c = std::make_shared<Chunk>(owner_);
      c->items.push_back(std::move(v));
      set_slot(ci, std::move(c));
      ++count_;
    } else {
      Chunk* c = table_->slots[ci].get();
      if (c->owner == owner_ && c->pinned <= off) {
        c->items.resize(off);  // entries a dropped branch wrote
        c->items.push_back(std::move(v));
      } else {
        auto copy = std::make_shared<Chunk>(owner_);
        copy->items.assign(c->items.begin(), c->items.begin() + static_cast<std::ptrdiff_t>(off));
        copy->items.push_back(std::move(v));
        set_slot(ci, std::move(copy));
      }
    }
    ++end_;
  }
  void pop_back() {
    --end_;
    // A chunk emptied by pops is no longer part of the list.
    if (end_ - base_ <= (count_ - 1) * kChunk && count_ > 0) --count_;
  }
  // Forgets the entries before `upto` (whole chunks are released).
  void drop_front(std::size_t upto) {
    first_ = std::max(first_, std::min(upto, end_));
    std::size_t whole = 0;
    while (whole < count_ && base_ + (whole + 1) * kChunk <= first_) ++whole;
    if (whole == 0) return;
    if (table_->owner == owner_ && table_->pinned == 0) {
      table_->slots.erase(table_->slots.begin(), table_->slots.begin() + static_cast<std::ptrdiff_t>(whole));
    } else {
      auto t = std::make_shared<Table>(owner_);
      t->slots.assign(table_->slots.begin() + static_cast<std::ptrdiff_t>(whole),
                      table_->slots.begin() + static_cast<std::ptrdiff_t>(count_));
      table_ = std::move(t);
    }
    count_ -= whole;
    base_ += whole * kChunk;
  }
  // The state is being saved: what it reads must stay as it is.
  void pin() {
    if (count_ == 0) return;
    if (table_->owner == owner_) table_->pinned = std::max(table_->pinned, count_);
    Chunk* c = table_->slots[count_ - 1].get();
    if (c->owner == owner_) c->pinned = std::max(c->pinned, end_ - base_ - (count_ - 1) * kChunk);
  }
  // Writes from now on copy what this list did not make itself.
  void own() { owner_ = fresh_owner(); }
  // What the memory cap counts for a saved copy: a table and a chunk. Saves
  // share both now; the count is kept, standing in for what the estimate
  // leaves out elsewhere (see Engine::state_bytes).
  std::size_t saved_bytes() const { return count_ * sizeof(void*) + (empty() ? 0 : kChunk * sizeof(T)); }

 private:
  struct Chunk {
    explicit Chunk(std::uint64_t o) : owner(o) { items.reserve(kChunk); }
    std::uint64_t owner;
    std::size_t pinned = 0;  // entries some saved state reads
    std::vector<T> items;
  };
  struct Table {
    explicit Table(std::uint64_t o) : owner(o) {}
    std::uint64_t owner;
    std::size_t pinned = 0;  // slots some saved state reads
    std::vector<std::shared_ptr<Chunk>> slots;
  };
  static std::uint64_t fresh_owner() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
  }
  void set_slot(std::size_t ci, std::shared_ptr<Chunk> c) {
    if (!table_ || table_->owner != owner_ || table_->pinned > ci) {
      auto t = std::make_shared<Table>(owner_);
      if (table_) t->slots.assign(table_->slots.begin(), table_->slots.begin() + static_cast<std::ptrdiff_t>(ci));
      table_ = std::move(t);
    } else {
      table_->slots.resize(ci);  // slots a dropped branch wrote
    }
    table_->slots.push_back(std::move(c));
  }

  std::shared_ptr<Table> table_;
  std::size_t count_ = 0;  // chunks in the list, from base_
  std::uint64_t owner_;
  std::size_t base_ = 0;   // index of the first entry of chunk 0
  std::size_t first_ = 0;  // index of the first entry still held
  std::size_t end_ = 0;
};

struct State {
  NodeStore nodes;
  std::vector<Item> det;
  std::size_t det_head = 0;
  // Pending disjunctions (a stack), generating concepts (a queue read from
  // gen_head) and work waiting for a world to be unblocked: saved states
  // share them.
  SharedList<Pending> nondet;
  SharedList<Pending> gen;
  std::size_t gen_head = 0;
  SharedList<Pending> deferred;
  std::vector<std::uint32_t> dirty;
  // Worlds whose data concepts grew since the last look before a choice:
  // walking every world before every choice took a fifth of a long
  // search's time.
  std::vector<std::uint32_t> data_grown;
  // Shared between saved states until written (rarely: a world becomes a nominal).
  std::shared_ptr<NominalMap> nominals = std::make_shared<NominalMap>();
  const NominalMap& nominal_node() const { return *nominals; }
  NominalMap& nominal_node_mut() {
    if (nominals.use_count() > 1) nominals = std::make_shared<NominalMap>(*nominals);
    return *nominals;
  }
  std::vector<std::pair<Concept, Dep>> global_extra;
  bool clash = false;
  Dep clash_dep;
  std::uint32_t live = 0;
  // Some label holds a concept that counts or excludes neighbours (a
  // maximum, a minimum above one, a negated self restriction): blocking
  // must then compare the parents too.
  bool counting = false;

  // The state is being saved (see SharedList::pin).
  void pin_lists() {
    nondet.pin();
    gen.pin();
    deferred.pin();
  }
  // Copied from another engine: its lists' pieces are not written in place.
  void own_lists() {
    nondet.own();
    gen.own();
    deferred.own();
  }

  void compact() {
    if (det_head > 0) {
      det.erase(det.begin(), det.begin() + static_cast<std::ptrdiff_t>(det_head));
      det_head = 0;
    }
    gen.drop_front(gen_head);
  }
};

// NewNominals: at a nominal world x with ≤n S.C and a blockable predecessor
// among its S-neighbours in C, guess m (1..n) and give x m fresh, pairwise
// distinct nominal S-neighbours in C; ≤n S.C then holds as ≤m S.C.
enum class ChoiceKind : std::uint8_t { Or, Choose, Merge, NewNominals };

// A choice point: what to try, in order, and why the choice exists.
struct Choice {
  ChoiceKind kind = ChoiceKind::Or;
  std::uint32_t node = kNone;               // Or / Choose: the world
  std::vector<Concept> options;             // Or: disjuncts; Choose: {C}
  std::vector<std::pair<std::uint32_t, std::uint32_t>> merges;  // Merge: (from, into)
  Dep trigger;                              // facts the choice point itself rests on
  std::uint32_t bound = 0;                  // NewNominals: n
  bool apart = false;                       // Merge: a last alternative, the worlds stay apart
  std::uint32_t low = 1;                    // NewNominals: the least m tried
  std::size_t size() const {
    switch (kind) {
      case ChoiceKind::Merge: return merges.size() + (apart ? 1 : 0);
      case ChoiceKind::Choose: return 2;
      case ChoiceKind::NewNominals: return bound + 1 - low;
      default: return options.size();
    }
  }
};

enum class Status : std::uint8_t { Done, Choice, Clash, Error, Progress, Nothing };

inline bool contains_sorted(const std::vector<Role>& v, Role r) { return std::binary_search(v.begin(), v.end(), r); }

class Engine {
 public:
  Engine(const Kb& kb, const Limits& lim) : kb_(kb), lim_(lim), oracle_(make_data_oracle(kb)) {
    if (memo_fits()) {
      std::lock_guard lock(kb_.label_memo->mu);
      memo_ = kb_.label_memo->snap;
    }
    if (kb_.label_memo != nullptr && lim_.lemmas) {
      std::lock_guard lock(kb_.label_memo->mu);
      lemmas_ = kb_.label_memo->lemmas;
    }
  }

  TableauOutcome run(const std::vector<Concept>& root, bool with_abox, ModelInfo* info) {
    init(root, with_abox);
    return search(info);
  }

  void set_extra(const ExtraAssertion& extra) { extra_ = extra; }

  // Expansions so far (a run from a primed state starts at the primed count).
  std::uint64_t expansions() const { return expansions_; }

  // Expands the individuals and assertions alone. Done when that needed no
  // choice: the state holds only facts every model has.
  Status prime();

  // Searches a model of the individuals and assertions alone, keeping the
  // open choices: Ok(true) when one was found (the state and its frames
  // then stand ready for run_from), Ok(false) when none exists.
  TableauOutcome prime_search();

  // After prime or prime_search succeeded: records what run_from reads.
  void seal();

  // A test world added to an expanded ABox: rules apply in any order, so
  // this explores what a fresh run from scratch would. Where the ABox's
  // model rests on choices, their frames come along: going back to one
  // restores a state from before the test world, which is then added again
  // (its concepts rest on no choice).
  TableauOutcome run_from(const Engine& primed, const std::vector<Concept>& root, ModelInfo* info);

 private:
  TableauOutcome search(ModelInfo* info);

  // Alternatives taken after a clash, or choices opened (`opened`), against
  // Limits::choice_cap.
  bool over_choice_cap(bool opened) {
    if (lim_.choice_cap == 0 || (opened && !lim_.cap_opened)) return false;
    if (opened ? ++choices_opened_ <= Limits::kOpenedPerChoiceCap * lim_.choice_cap
               : ++choice_steps_ <= lim_.choice_cap)
      return false;
    set_refusal_reason(kChoiceCapReason);
    return true;
  }
  std::uint64_t choice_steps_ = 0;
  std::uint64_t choices_opened_ = 0;
  mutable std::uint64_t block_steps_ = 0;
  static constexpr std::uint64_t kBlockStepsPerChoice = 64;
  static constexpr std::uint64_t kBlockStepsPerExpansion = 4096;
  static constexpr std::uint32_t kMaxBlockDepth = 1024;
  mutable std::uint64_t block_work_ = 0;  // worlds and candidates looked at
  mutable const char* block_abort_ = nullptr;  // why blocking work stopped
  mutable std::vector<std::uint32_t> block_stamp_;
  mutable std::vector<std::uint8_t> block_memo_;
  mutable std::vector<std::uint32_t> block_chain_;
  mutable std::uint32_t block_gen_ = 0;

  // The blocker search's answer for a world, kept across queries. What the
  // search reads for world v lies at worlds up to v (its parent and the
  // earlier candidates, their parents and ancestors, all earlier worlds),
  // so the answer stands while no world up to v changed. Every write to a
  // world is noted (mut, new_node); going back to a saved state notes the
  // lowest world written since it was saved. The search's dropping of
  // stale candidates is unaffected: the walks the answer came from left
  // their stretches of the buckets without stale entries, and none can go
  // stale without a write to a world up to v.
  struct WorldWrite {
    std::uint64_t tick;
    std::uint32_t world;
  };
  static constexpr std::uint64_t kNoTick = ~0ull;
  // Writes whose world is lower than every later one's: the lowest world
  // written after tick t is that of the first entry past t.
  std::vector<WorldWrite> writes_;
  std::uint64_t write_tick_ = 0;
  void note_write(std::uint32_t x) {
    ++write_tick_;
    while (!writes_.empty() && writes_.back().world >= x) writes_.pop_back();
    writes_.push_back({write_tick_, x});
  }
  std::uint32_t lowest_written_since(std::uint64_t t) const {
    if (t == kNoTick) return 0;
    auto it = std::upper_bound(writes_.begin(), writes_.end(), t,
                               [](std::uint64_t a, const WorldWrite& w) { return a < w.tick; });
    return it == writes_.end() ? kNone : it->world;
  }
  mutable std::vector<std::uint32_t> kept_blocker_;
  mutable std::vector<std::uint64_t> kept_at_;  // write tick of the answer, kNoTick when none
  // The same for a world's whole status (blocked_in).
  mutable std::vector<char> kept_status_;
  mutable std::vector<std::uint64_t> kept_status_at_;
  mutable bool checking_status_ = false;  // a kept status is being checked: search afresh
  bool kept_valid(std::uint64_t t, std::uint32_t v) const {
    if (t == kNoTick) return false;
    const std::uint32_t low = lowest_written_since(t);
    return low == kNone || low > v;
  }
  // Forgets every kept answer when what they read besides the worlds changed.
  void start_keeping() const;
  // What else the answers read: the blocking mode and the label memo.
  mutable bool kept_pairwise_ = false;
  mutable std::uint64_t kept_memo_ = 0;
  std::uint64_t memo_changes_ = 0;  // times memo_ moved to another snapshot
  // A world moved under a later one (a merge into a later world): earlier
  // worlds may then read later ones, so answers are no longer kept.
  bool keep_off_ = false;
  mutable std::uint64_t block_drops_ = 0;  // stale entries the walks dropped (for the check)
  // Not where blocking work counts against the choice cap (a kept answer
  // would count less of it and end the run later). Elsewhere a kept answer
  // only counts less toward the blocking budget, which bounds work done.
  bool keeps_blockers() const {
    return lim_.keep_blockers && !keep_off_ && !(lim_.choice_cap != 0 && lim_.cap_opened);
  }
  std::uint32_t search_blocker(std::uint32_t v, std::uint32_t depth) const;
  // An earlier world of the same label (the label index), else, under
  // pairwise blocking, one whose label holds v's (search_cover_blocker).
  std::uint32_t search_equal_blocker(std::uint32_t v, std::uint32_t depth) const;
  // Pairwise blocking by inclusion: a world's label grows after its
  // successors are made (∀ over inverses and maxima's choices send
  // concepts back up, two levels and more), so equal labels come only once
  // the subtrees below are built, and every world opens its choices first.
  // Instead v is blocked by an earlier world w that is not blocked when
  // L(v) ⊆ L(w), the edges from their parents have the same roles, and
  // w's copy fits under v's parent vp: vp and w's parent agree on every
  // filler w's label counts or looks for over the edge up (and its
  // complement), and every ∀ (or automaton state) w sends up is in L(vp).
  // Unravelled, the model puts a copy of w (and of its subtree) where v
  // was. The copy meets vp's demands: every ∀ vp sends down is in
  // L(v) ⊆ L(w); each maximum of vp has made v hold its filler or the
  // complement, which L(w) holds too, so every count of vp is unchanged;
  // what v met for vp's ∃ and minima, w's copy meets. vp meets the copy's
  // demands: its ∀ upward by the last condition, its counts and ∃ over
  // the edge up by the fillers' agreement; the rest of L(w) speaks of w's
  // own successors (copied with it), its data values and its edges to
  // named worlds, all of which w meets in the graph. With self
  // restrictions or disjoint properties the parents' labels are equal
  // instead (parents_compared_whole), which gives the same.
  std::uint32_t search_cover_blocker(std::uint32_t v, std::uint32_t depth) const;
  static constexpr std::size_t kCoverCandidates = 512;
  // Whether w, a child of wp over `ew`, may be copied under vp (above).
  // `fillers` is scratch space.
  bool parent_serves(std::uint32_t vp, std::uint32_t w, std::uint32_t wp, const EdgeRec& ew,
                     std::vector<Concept>& fillers) const;
  // Back at a state saved at write tick t: the worlds written since differ.
  void note_restore(std::uint64_t t) {
    if (const std::uint32_t low = lowest_written_since(t); low != kNone) note_write(low);
  }

  struct Frame {
    State saved;
    Choice choice;
    std::size_t next;
    std::vector<Dep> failed;  // clash set of each alternative tried, level removed
    Dep fail_dep;
    std::uint64_t bytes = 0;  // estimate of what only this saved state keeps alive
    std::uint64_t tick = kNoTick;  // write tick when saved (kNoTick: another engine's)
  };

  // Rough sizes of what saved states hold, for the memory cap: every saved
  // state copies the deterministic agenda and the worlds' chunk table, and
  // worlds written after the save are copied once (with the chunk holding
  // them, not counted here). The lists' part (SharedList::saved_bytes) is
  // counted as when each save copied their tables and last chunks.
  static std::uint64_t node_bytes(const Node& n) {
    return sizeof(Node) + n.label.size() * (sizeof(Concept) + sizeof(Dep) + sizeof(std::pair<Concept, std::uint32_t>)) +
           n.edges.size() * (sizeof(EdgeRec) + 2 * sizeof(Role)) + (n.alls.size() + n.atmosts.size()) * sizeof(Concept) +
           (n.distinct.size() + n.told_apart.size()) * sizeof(std::pair<std::uint32_t, Dep>);
  }
  static std::uint64_t state_bytes(const State& st) {
    const std::uint64_t chunks = st.nodes.size() / NodeStore::kChunk + 1;
    return sizeof(State) + (st.det.size() - st.det_head) * sizeof(Item) +
           st.nondet.saved_bytes() + st.gen.saved_bytes() + st.deferred.saved_bytes() +
           (st.dirty.size() + st.data_grown.size()) * sizeof(std::uint32_t) + chunks * sizeof(void*) +
           st.global_extra.size() * sizeof(std::pair<Concept, Dep>);
  }
  // Open choices: the frames inherited from a primed engine and not yet
  // copied (levels below base_n_), then this engine's own.
  std::size_t frame_count() const { return base_n_ + frames_.size(); }
  void charge(std::uint64_t bytes) {
    if (frames_.empty()) base_bytes_[base_n_ - 1] += bytes;
    else frames_.back().bytes += bytes;
    saved_bytes_ += bytes;
  }
  // The top frame, copied from the primed engine when it is inherited.
  Frame& top_frame() {
    if (frames_.empty()) {
      --base_n_;
      frames_.push_back((*base_)[base_n_]);
      frames_.back().bytes = base_bytes_[base_n_];
      frames_.back().tick = kNoTick;
    }
    return frames_.back();
  }
  void drop_frame() {
    if (frames_.empty()) {
      --base_n_;
      saved_bytes_ -= base_bytes_[base_n_];
      if (const std::uint32_t x = (*base_)[base_n_].choice.node; x != kNone) --frames_at_[x];
      return;
    }
    saved_bytes_ -= frames_.back().bytes;
    if (const std::uint32_t x = frames_.back().choice.node; x != kNone) --frames_at_[x];
    frames_.pop_back();
  }
  // Choices open at world x (every open choice for a choice of no world).
  // The disjunction depth is counted per world: a model of many worlds,
  // each with a few choices of its own, is as deep as all of them together.
  std::size_t open_at(std::uint32_t x) const {
    if (x == kNone) return frame_count();
    return x < frames_at_.size() ? frames_at_[x] : 0;
  }
  std::vector<std::uint32_t> frames_at_;  // per world: the frames whose choice is at it

  const Kb& kb_;
  Limits lim_;
  std::optional<ExtraAssertion> extra_;
  std::unique_ptr<DataOracle> oracle_;
  State s_;
  std::vector<Frame> frames_;
  // run_from: the primed engine's frames, shared until a backtrack needs
  // one (most tests never go back into the ABox's choices), with what each
  // saved state keeps alive for this engine.
  const std::vector<Frame>* base_ = nullptr;
  std::size_t base_n_ = 0;
  std::vector<std::uint64_t> base_bytes_;
  // prime_search: what each frame's saved state keeps alive, for run_from.
  std::vector<std::uint64_t> own_bytes_;
  std::uint64_t own_bytes_total_ = 0;
  // A primed engine's finished state: the worlds its last final pass looked
  // at whole (active and not blocked). Set by seal().
  std::vector<char> checked_;
  // run_from: the primed engine's finished state, while the current state
  // grew from it (no backtrack went below the test's own choices): labels,
  // edges and distinctions have only grown since. A world whose node is
  // still the one that state checked whole (shared, never written) then
  // meets every rule the final pass looks at: the pass reads the world, its
  // edges, its neighbours' labels (larger now, which keeps every ∀, ∃ and
  // ≥ met) and the global concepts, and its data concepts' values depend
  // on the world alone; a maximum, which more neighbours can break, is
  // looked at again unless the neighbours are unchanged too. Null when a
  // rule reaches further (the universal property).
  const State* clean_base_ = nullptr;
  std::size_t clean_levels_ = 0;  // the primed frames: going below them leaves clean_base_'s line
  const std::vector<char>* clean_checked_ = nullptr;
  // Per world in the current final pass: kChanged, kUnchanged (the world
  // itself is clean_base_'s, a neighbour changed: only its maxima need a
  // look) or kClean (it and, when it has a maximum, its neighbours).
  static constexpr char kChanged = 0, kUnchanged = 1, kClean = 2;
  std::vector<char> clean_;
  void mark_clean();
  enum class Truth : std::uint8_t { False, True, Unknown };
  // depth counts nested definitions; from kNeighbourDepth on, x is a
  // neighbour of the world asked about, read by its label alone.
  Truth holds_at(std::uint32_t x, Concept c, std::uint32_t depth) const;
  static constexpr std::uint32_t kNeighbourDepth = 64;
  // Whether c holds at x in every model of the run's start: read from label
  // entries, edges and merges that rest on no choice (each rule that made
  // them is a consequence of its premises), unfolded classes through their
  // definitions; no absence is read, so no complement of a class.
  bool entailed_at(std::uint32_t x, Concept c, std::uint32_t depth) const;
  // The classes each element of the finished model is in (see ModelInfo).
  void read_elements(ModelInfo& info) const;
  static constexpr std::size_t kElementReadWork = std::size_t{1} << 14;
  mutable absl::flat_hash_map<std::pair<std::uint32_t, Role>, std::vector<std::uint32_t>> reach_memo_;
  bool is_clean(std::uint32_t x) const { return x < clean_.size() && clean_[x] == kClean; }
  bool is_unchanged(std::uint32_t x) const { return x < clean_.size() && clean_[x] != kChanged; }
  Choice choice_;
  std::optional<TableauError> error_;
  std::uint64_t expansions_ = 0;
  // A run from a primed state starts at the prime's count; its budget is for
  // its own steps (the prime's were spent once for every test).
  std::uint64_t primed_expansions_ = 0;
  std::uint64_t saved_bytes_ = 0;  // sum of the frames' bytes
  std::uint64_t steps_ = 0;
  std::uint64_t stall_ = 0;
  std::uint32_t test_root_ = kNone;
  // run_from: frames below this index saved states without the test world,
  // whose concepts are late_root_.
  std::size_t late_frames_ = 0;
  std::vector<Concept> late_root_;
  void add_test_root(const std::vector<Concept>& root) {
    test_root_ = new_node(kNone, true);
    for (Concept c : root) push_add(test_root_, c, {});
  }
  // Worlds a failed branch copied, kept for the next copies instead of
  // freed: a long search copies a few worlds after every choice and drops
  // them at every backtrack, and a copy into a spare reuses its lists' room.
  // Only worlds no other state or engine holds (use count one) are kept.
  std::vector<std::shared_ptr<Node>> spare_;
  static constexpr std::size_t kSpareWorlds = 256;
  // Before the state becomes `to`: keeps the worlds only the current state holds.
  void keep_spares(const State& to) {
    if (!lim_.reuse_work) return;
    s_.nodes.give_unshared(to.nodes, [&](std::shared_ptr<Node>&& n) {
      if (spare_.size() < kSpareWorlds) spare_.push_back(std::move(n));
    });
  }
  // After restoring the state of frame `level`, kept (`kept`) or dropped.
  void restored_from(std::size_t level, bool kept) {
    if (level < clean_levels_) clean_base_ = nullptr;
    if (level >= late_frames_) return;
    late_frames_ = kept ? level + 1 : level;
    add_test_root(late_root_);
  }
  // Where a run stands, and which rule found its clash, for the traces.
  enum class Phase : std::uint8_t { Seeding, Identity, Deterministic, Search };
  enum class ClashRule : std::uint8_t { Label, Bottom, Distinct, Cardinality };
  Phase phase_ = Phase::Seeding;
  Phase clash_phase_ = Phase::Search;
  ClashRule clash_rule_ = ClashRule::Label;
  std::uint32_t clash_world_ = 0;
  ClashSite clash_site() const {
    switch (clash_phase_) {
      case Phase::Seeding: return ClashSite::Seeding;
      case Phase::Identity: return ClashSite::Identity;
      case Phase::Search: return ClashSite::Search;
      case Phase::Deterministic: break;
    }
    switch (clash_rule_) {
      case ClashRule::Bottom: return ClashSite::Bottom;
      case ClashRule::Distinct: return ClashSite::Identity;
      case ClashRule::Cardinality: return ClashSite::Cardinality;
      case ClashRule::Label: break;
    }
    return ClashSite::Label;
  }
  // Candidate blockers by label; entries are re-verified on use, so stale
  // ones (labels grown since, other branches) are harmless.
  mutable absl::flat_hash_map<std::uint64_t, std::vector<std::uint32_t>> block_index_;
  std::shared_ptr<const LabelMemo::Snapshot> memo_;
  // Successors by the filler they were made for, as donors to later ones.
  // Worlds that cannot give (merged, pruned, other branches, context) are
  // passed over from the front for good: a donor missed only costs work.
  struct SeedBucket {
    std::vector<std::uint32_t> ids;
    std::size_t head = 0;
  };
  absl::flat_hash_map<Concept, SeedBucket> seed_index_;
  // Worlds by the filler they were made for, in world order, as candidates
  // whose labels may include a later world's (see search_cover_blocker).
  // An id taken again by a world of another filler (after going back) is
  // passed over; one above the new world is dropped when it is made.
  absl::flat_hash_map<Concept, std::vector<std::uint32_t>> cover_index_;
  static constexpr std::size_t kDonorsTried = 8;

  TableauError budget() const { return TableauError::budget(lim_.expansions); }
  // The saved states (or what a rule would make) outgrew the memory cap.
  TableauError memory_cap() const {
    set_refusal_reason("memory cap");
    return TableauError::memory_cap(lim_.expansions, lim_.saved_bytes);
  }
  void fail(const char* reason = "expansion budget") {
    if (!error_) {
      error_ = budget();
      set_refusal_reason(reason);
    }
  }
  void clash(Dep d, ClashRule rule = ClashRule::Label, std::uint32_t world = 0) {
    if (s_.clash) return;
    clash_phase_ = phase_;
    clash_rule_ = rule;
    clash_world_ = world;
    s_.clash = true;
    s_.clash_dep = std::move(d);
  }

  const Node& node(std::uint32_t x) const { return *s_.nodes[x]; }
  Node& mut(std::uint32_t x) {
    note_write(x);
    auto& p = s_.nodes.slot(x);
    if (p.use_count() > 1) {
      if (spare_.empty()) {
        p = std::make_shared<Node>(*p);
      } else {
        // A spare keeps its lists' room: the copy allocates nothing.
        std::shared_ptr<Node> q = std::move(spare_.back());
        spare_.pop_back();
        *q = *p;
        p = std::move(q);
      }
      // The original stays alive in a saved state.
      if (frame_count() > 0) charge(node_bytes(*p));
    }
    return *p;
  }
  std::uint32_t find(std::uint32_t x) const {
    while (s_.nodes[x]->merged != kNone) x = s_.nodes[x]->merged;
    return x;
  }
  // The node a world now lives in, with the merges that brought it there.
  std::uint32_t find(std::uint32_t x, Dep& dep) const {
    while (s_.nodes[x]->merged != kNone) {
      dep.add(s_.nodes[x]->merge_dep);
      x = s_.nodes[x]->merged;
    }
    return x;
  }
  bool active(std::uint32_t x) const {
    const Node& n = node(x);
    return n.merged == kNone && !n.pruned;
  }
  bool has(std::uint32_t x, Concept c) const { return c == kTop || node(x).contains(c); }
  // A minimum (or ∃) and a maximum that cannot both hold at x: ≥n R.C
  // against ≤m S.D with R below S, C the same as D (or D = ⊤) and m < n.
  // Why the label entry of the other one holds, when c meets one there.
  std::optional<Dep> count_conflict(std::uint32_t x, Concept c) const;
  // Whether the label holds one of the sorted `ops`; searches the longer list
  // from the shorter, since a large enumeration lands on every named world.
  bool holds_any(std::uint32_t x, const std::vector<Concept>& ops) const {
    const Node& n = node(x);
    if (ops.size() <= n.index.size()) {
      for (Concept op : ops)
        if (has(x, op)) return true;
      return false;
    }
    for (const auto& [c, pos] : n.index)
      if (std::binary_search(ops.begin(), ops.end(), c)) return true;
    return std::binary_search(ops.begin(), ops.end(), kTop);
  }
  Dep dep_of(std::uint32_t x, Concept c) const {
    if (c == kTop) return {};
    const std::uint32_t* p = node(x).position(c);
    if (p == nullptr) return Dep::everything();
    return node(x).deps[*p];
  }
  Dep edge_dep(std::uint32_t x, std::uint32_t y) const {
    const EdgeRec* e = node(x).edge_to(y);
    return e ? e->dep : Dep::everything();
  }
  const CNode& cn(Concept c) const { return kb_.nodes[c]; }

  // ---------------------------------------------------------------- setup
  std::uint32_t new_node(std::uint32_t parent, bool root) {
    const auto id = static_cast<std::uint32_t>(s_.nodes.size());
    auto n = std::make_shared<Node>();
    n->parent = parent;
    n->root = root;
    s_.nodes.push_back(std::move(n));
    note_write(id);
    ++s_.live;
    if (s_.live > lim_.worlds) fail("world cap");
    for (Concept g : kb_.global) push_add(id, g, {});
    for (const auto& [g, d] : s_.global_extra) push_add(id, g, d);
    return id;
  }

  void init(const std::vector<Concept>& root, bool with_abox);

  // ---------------------------------------------------------------- labels
  void push_add(std::uint32_t x, Concept c, Dep dep) {
    if (c == kTop) return;
    s_.det.push_back({x, c, Op::Add, std::move(dep)});
  }

  void mark_dirty(std::uint32_t x) {
    if (node(x).atmost > 0) s_.dirty.push_back(x);
  }

  void add(std::uint32_t x, Concept c, Dep dep);

  // A trigger whose conditions the label of x holds: its consequence, on
  // all of their grounds. False when some condition is missing.
  bool fire(std::uint32_t x, const Kb::Trigger& t);

  // ---------------------------------------------------------------- edges
  void propagate_all(std::uint32_t x, Concept c, std::uint32_t y, const std::vector<Role>& roles,
                     const Dep& edge);

  // A ∀ at x sends c to its neighbour y; from a parent to its successor
  // that is context the successor's filler does not bring.
  void pass(std::uint32_t x, std::uint32_t y, Concept c, Dep dep) {
    if (node(y).parent == x && !node(y).root && !node(y).context) mut(y).context = true;
    push_add(y, c, std::move(dep));
  }

  Concept auto_concept(std::uint32_t aut, std::uint32_t q, Concept filler) const {
    return kb_.index.at(CNode{CK::AllAuto, aut, filler, q, {}});
  }

  void add_edge(std::uint32_t x, Role r, std::uint32_t y, Dep dep);

  // x joins told difference list g; a world already in it is two members
  // made one.
  void join_told_apart(std::uint32_t x, std::uint32_t g, Dep dep);

  // Dep of a told or recorded distinctness between a and b, if any.
  std::optional<Dep> distinct_dep(std::uint32_t a, std::uint32_t b) const;

  // Why a and b cannot be one world by their labels alone (C in one, its
  // complement in the other), if they cannot.
  std::optional<Dep> label_conflict(std::uint32_t a, std::uint32_t b) const;

  void remove_edge_to(std::uint32_t z, std::uint32_t y);

  void prune(std::uint32_t start);

  // y disappears into x; `dep` is why the two are one.
  void merge(std::uint32_t y, std::uint32_t x, Dep dep);

  // ---------------------------------------------------------------- blocking
  bool blockable(std::uint32_t v) const {
    const Node& n = node(v);
    return !n.root && n.parent != kNone;
  }
  bool same_label(std::uint32_t a, std::uint32_t b) const {
    const Node& x = node(a);
    const Node& y = node(b);
    if (x.hash != y.hash || x.label.size() != y.label.size()) return false;
    // Both indexes are sorted by concept: one pass compares the sets.
    return std::equal(x.index.begin(), x.index.end(), y.index.begin(),
                      [](const auto& l, const auto& r) { return l.first == r.first; });
  }
  std::uint64_t label_key(std::uint32_t v) const { return key_of(node(v).hash, node(v).label.size()); }
  // Pairwise blocking by any earlier world that is not blocked itself: same
  // label, same parent label, same edge from the parent. A blocker's own
  // status depends on earlier worlds only, so one query settles each world
  // at most once (memo stamped per query): the work stays linear in the
  // worlds and candidates looked at, never exponential in the depth.
  bool blocked(std::uint32_t v) const {
    begin_block_query();
    return blocked_in(v, 0);
  }
  void begin_block_query() const;
  // Blocking work counts against the budgets and notices cancellation; once
  // either runs out every answer is "not blocked" (more work, never a wrong
  // model) and the loop ends the run with the budget error.
  bool block_work_exhausted() const;
  bool directly_blocked_in(std::uint32_t v, std::uint32_t depth) const {
    return memo_blocked(v) || blocker_in(v, depth) != kNone;
  }
  // The world that blocks v directly, or kNone.
  std::uint32_t blocker_in(std::uint32_t v, std::uint32_t depth) const;
  // Pairwise blocking reads a parent only where the blocked world's label
  // looks back at it: an ∃, ≥ or ≤ over a property leading to the parent is
  // met or counted there by its filler. Two parents agreeing on each such
  // filler (and its complement) serve alike; the rest of a parent's label
  // reaches the child only through ∀, already in the equal child labels.
  // A self restriction changes nothing here: it asks for or forbids a loop
  // at its own world, which the blocker's copy brings with it (equal
  // labels), and a loop links no world to the parent. With disjoint
  // properties the parents are compared whole.
  bool parents_compared_whole() const { return !kb_.disjoint_roles.empty(); }
  // The fillers of v's label that look back over the edge `up` (roles from
  // the parent to v).
  void fillers_toward_parent(std::uint32_t v, const EdgeRec& up, std::vector<Concept>& out) const;
  // Equality blocking (a world stands for any later one with the same
  // label) gives a model by pointing the edges into a blocked world at its
  // blocker: its neighbours then gain neighbours, which only a maximum,
  // a distinctness a minimum above one relies on, a negated self
  // restriction (a world blocked by its parent) or disjoint properties
  // (two edges become one) could notice. With any of them in the graph,
  // the blocked world and its parent must both match (the model is then
  // a tree unravelled from the graph).
  // Where counts see only a world's successors (no inverse in reach, no
  // self restriction), the graph unravels into a tree that copies a
  // blocker's subtree for each world it blocks: no count changes, and
  // equality blocking stays sound with counting.
  bool pairwise_blocking() const {
    return (s_.counting && !successors_counted_only()) || !kb_.disjoint_roles.empty();
  }
  bool successors_counted_only() const { return kb_.counts_successors_only && !seeds_.counts_parent; }
  // What this run's seeds (test world, extra assertions) add to what the
  // knowledge base's labels can hold.
  SeedReach seeds_;
  void note_seeds(const std::vector<Concept>& seeds) {
    const SeedReach r = reach_of_seeds(kb_, seeds);
    seeds_.outside = seeds_.outside || r.outside;
    seeds_.counts_parent = seeds_.counts_parent || r.counts_parent;
  }
  // Memo states: 0 not blocked, 1 blocked, 2 being settled (a world reached
  // again through itself cannot vouch for another: counted as blocked).
  bool blocked_in(std::uint32_t v, std::uint32_t depth) const;
  bool indirectly_blocked(std::uint32_t v) const {
    if (!blockable(v)) return false;
    return blocked(node(v).parent);
  }
  // The same within a blocking query the caller began (begin_block_query):
  // a loop over many worlds that changes none of them settles each once.
  bool below_blocked(std::uint32_t v) const { return blockable(v) && blocked_in(node(v).parent, 0); }

  // ---------------------------------------------------------------- rules
  void process(const Item& it);

  bool some_satisfied(std::uint32_t x, const CNode& k) const;

  // ≥n R.C holds at x when n of its R-neighbours in C are pairwise apart
  // (recorded distinct or with contradicting labels). A greedy pick can stop
  // at a neighbour apart from none of the others (an earlier successor) and
  // then regenerate successors without end, so the search looks for n
  // mutually apart neighbours among those apart from at least n-1 others.
  bool at_least_satisfied(std::uint32_t x, const CNode& k) const;

  void note_seed(std::uint32_t y, Concept filler);

  // A successor's label grows by what its own successors send back, so it
  // matches a finished world of the same filler (and is blocked) only once
  // its whole subtree is built; each of those successors does the same.
  // Instead x takes at once the choice-free concepts of an earlier world
  // made for the same filler that took nothing from a parent or a merge.
  // Every concept of that label rests on no choice and follows from the
  // filler B by steps that used B's world, its own successors and the
  // worlds of the individuals (facts every model of this run's start has),
  // so for every element e of B: e is in it too. Adding concepts that hold
  // in every model loses none. With counting only where counts see
  // successors alone: a merge is a step of that kind when it rests on no
  // choice (the maximum holds of every element of B), its target gets
  // `context` and gives nothing, and no count sees the parent; where one
  // may, the number of neighbours a world has is part of what it is. Not
  // with nominals: a world may be fixed to one of several interchangeable
  // individuals with no choice recorded, which holds for that world only.
  bool borrow(std::uint32_t x);

  // ---------------------------------------------------------------- memo
  // Runs whose graph holds no individual, no nominal and no world of the
  // universal property, without counting: what they find holds of the
  // knowledge base alone and carries over to every later run on it.
  bool memo_fits() const {
    return kb_.label_memo != nullptr && !kb_.uses_nominals && !kb_.uses_universal_role && kb_.keys.empty() &&
           kb_.model_withheld.empty();
  }
  // A world whose label is that of an element of a model found earlier
  // needs nothing more: the model is that one joined to this graph's, the
  // world one with that element. Its neighbours here see the same label,
  // which holds all their ∀ sent into it and has sent its own ∀ to them; no
  // maximum or disjointness can see the extra neighbours (equality
  // blocking's condition).
  // What runs on other threads published since this one started: a long
  // run started with an empty memo (the first tests of a classification on
  // several threads) stops rebuilding worlds the others have found models
  // for. Every entry holds of the knowledge base alone, whenever it came.
  void refresh_memo() {
    if (!memo_) return;
    std::unique_lock lock(kb_.label_memo->mu, std::try_to_lock);
    if (lock.owns_lock() && memo_ != kb_.label_memo->snap) {
      memo_ = kb_.label_memo->snap;
      ++memo_changes_;
    }
  }
  bool memo_blocked(std::uint32_t v) const {
    if (!memo_ || !memo_->has_models() || block_work_exhausted()) return false;
    if (pairwise_blocking()) return known_pair(v);
    return known_model(*memo_, label_key(v), node(v));
  }
  // Under pairwise blocking an earlier model's element stands for v when it
  // would block v in one graph: the same label, the same edge from its
  // parent, and a parent agreeing with v's on the fillers v's label looks
  // back with (see parents_compared_whole). Its subtree there, unravelled,
  // meets everything v's does; what it sent its parent came through the
  // label v shares. Entries: the label, kNone, the edge's roles, kNone, the
  // fillers (and complements) its parent held.
  bool known_pair(std::uint32_t v) const;
  static std::uint64_t pair_key(std::uint64_t label_key) { return mix(label_key ^ 0x5A17C0DEull); }
  static bool same_label(const std::vector<Concept>& l, const Node& n) {
    if (l.size() != n.label.size()) return false;
    for (std::size_t i = 0; i < l.size(); ++i)
      if (n.index[i].first != l[i]) return false;
    return true;
  }
  static bool known_model(const LabelMemo::Snapshot& snap, std::uint64_t key, const Node& n) {
    return snap.any_model(key, [&](const std::vector<Concept>& l) { return same_label(l, n); });
  }
  static std::uint64_t key_of(std::uint64_t hash, std::size_t size) { return mix(hash ^ (size * 0x9E3779B97F4A7C15ull)); }

  // After a model: the choice-free labels of seeded worlds free of context
  // (see borrow) and the labels of the model's elements, for later runs.
  void publish();
  // Under pairwise blocking: the model's elements with their edge from the
  // parent and what the parent holds of the fillers looking back.
  void publish_pairs();

  // Some / AtLeast at a world that is not blocked.
  void generate(const Pending& it);
  void trace_exists_under_max(std::uint32_t x, const CNode& k) const;

  // Whether at most one of a disjunction's options is open at x (none holds
  // and all but one are refuted there).
  bool at_most_one_open(std::uint32_t x, const std::vector<Concept>& ops) const {
    std::size_t open = 0;
    for (Concept op : ops) {
      if (has(x, op)) return false;
      if (!has(x, kb_.neg[op]) && ++open > 1) return false;
    }
    return true;
  }

  // Whether an option, or a conjunct of it, is of a kind `one` picks.
  template <class F>
  bool some_part(Concept o, F&& one) const {
    const CNode& k = cn(o);
    if (k.kind == CK::And) return std::any_of(k.ops.begin(), k.ops.end(), [&](Concept p) { return one(cn(p)); });
    return one(k);
  }
  // An option that makes successors where it holds: a minimum or an ∃
  // (nominal fillers aside), alone or in a conjunction.
  bool makes_successors(Concept o) const {
    return some_part(o, [&](const CNode& q) {
      return (q.kind == CK::Some && cn(q.b).kind != CK::Nominal) || (q.kind == CK::AtLeast && q.n > 0);
    });
  }
  // An option that puts an edge to an individual's world where it holds:
  // ∃R.{i}, or an ∃ or a minimum whose filler only names individuals
  // (≥3 R.{i, j, k}: each successor it makes merges into one of their
  // worlds), alone or in a conjunction.
  bool links_to_individual(Concept o) const {
    return some_part(o, [&](const CNode& q) {
      return (q.kind == CK::Some || (q.kind == CK::AtLeast && q.n > 0)) && names_individuals_only(q.b);
    });
  }
  bool names_individuals_only(Concept f) const {
    const CNode& k = cn(f);
    if (k.kind == CK::Nominal) return true;
    return k.kind == CK::Or &&
           std::all_of(k.ops.begin(), k.ops.end(), [&](Concept p) { return cn(p).kind == CK::Nominal; });
  }

  // Choices among more options than this get the per-choice indexes below.
  static constexpr std::size_t kLongChoice = 8;
  Status apply_or(const Pending& it);

  // Whether c holds nowhere in any model: ⊥, the complement of a concept
  // every world gets from the start (the TBox's global ones), or built from
  // such (a conjunction with one, a disjunction of them only, an ∃ or a
  // minimum into one, a class told to imply one, a ∀ into one along a
  // property every world has a successor over, a maximum below a minimum
  // every world holds). An option that holds nowhere fails wherever it is
  // tried, often only once the successors it constrains are made, after
  // every choice made since, which a clash then undoes.
  bool refuted_everywhere(Concept c, std::uint32_t depth = 0) const;
  // A global concept gives every world at least `n` successors over a
  // property below r, in `filler` (kTop: any filler).
  bool global_successors(Role r, std::uint32_t n, Concept filler) const;
  mutable absl::flat_hash_map<Concept, bool> refuted_memo_;
  mutable std::vector<Concept> global_sorted_;

  // Nominal options {i} whose individual's world holds the complement of a
  // concept x holds: putting x there clashes at once, so each is settled here,
  // its reason joining the trigger, instead of in a branch of its own (one
  // per member of a long enumeration).
  void drop_refuted_nominals(std::uint32_t x, std::vector<Concept>& open, Dep& trigger) const;

  // Nominal options {i}, {j} of interchangeable individuals that nothing in
  // the state names yet (their worlds, if any, alike and unconnected): the
  // state maps onto itself when i and j swap, so {j} fails exactly when {i}
  // does and only the first such option of each group is tried.
  void drop_alike_nominals(std::vector<Concept>& open) const;
  // The group of alike individuals `i` belongs to; the individual of an extra
  // assertion has an assertion of its own, so it is alike no other.
  std::optional<std::uint32_t> group_of(EntityId i) const {
    if (extra_ && (extra_->individual == i || (extra_->second && extra_->second->first == i))) return std::nullopt;
    auto it = kb_.interchangeable.find(i);
    if (it == kb_.interchangeable.end()) return std::nullopt;
    return it->second;
  }
  // Individual -> active worlds whose label holds its nominal or the complement.
  absl::flat_hash_map<EntityId, std::vector<std::uint32_t>> worlds_naming() const;
  Concept nominal_concept(EntityId i) const { return kb_.index.at(CNode{CK::Nominal, i, 0, 0, {}}); }
  // No world but the individual's own names it, and that one has no edges,
  // no recorded distinctness and no narrowed maximum.
  bool unnamed_in_state(EntityId i, const absl::flat_hash_map<EntityId, std::vector<std::uint32_t>>* naming) const;
  // Both unnamed in the state; their worlds (both absent, or both present
  // with the same label up to the swap).
  bool swappable(EntityId i, EntityId j) const;

  Status check_atmost(std::uint32_t x);
  // The write tick at which check_atmost last found nothing to do at a world
  // without asking about blocking (kNoTick: never). What it reads are worlds
  // alone, so until the next write it would find nothing again: every add
  // queues the world's counting neighbours, which then sit on the agenda many
  // times over with nothing changed between their turns.
  std::vector<std::uint64_t> atmost_quiet_at_;
  // check_atmost's working lists, kept between calls (it runs after nearly
  // every add and calls nothing that comes back to it).
  std::vector<Role> scratch_roles_;
  std::vector<std::pair<std::uint32_t, Concept>> scratch_maxima_;
  std::vector<std::uint32_t> scratch_nb_;
  std::vector<std::uint32_t> scratch_sel_;
  std::vector<Dep> scratch_apart_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> scratch_merges_;

  // a and b are two worlds (a failed merge showed it; `dep` says why).
  void record_distinct(std::uint32_t a, std::uint32_t b, Dep dep);

  // Some of `sel` that are pairwise apart (recorded distinct or with
  // contradicting labels), picked greedily in order until `stop` are found,
  // and why (their edges, fillers and distinctness).
  std::pair<std::uint32_t, Dep> apart_neighbours(std::uint32_t x, Concept c, const std::vector<std::uint32_t>& sel,
                                                 std::size_t stop = ~std::size_t{0}) const;

  // The maximum `c` at x cannot merge any two of `sel`: the clash needs only
  // bound + 1 of them, pairwise apart. Picking those resting on the fewest
  // choices lets backjumping skip choices that only added further neighbours.
  std::optional<Dep> tight_atmost_clash(std::uint32_t x, Concept c, const std::vector<std::uint32_t>& sel,
                                        std::uint32_t bound) const;

  // Applies alternative `i` of a choice; `d` is what it rests on.
  void apply_alternative(const Choice& c, std::size_t i, const std::vector<Dep>& failed, const Dep& d);

  // Opens a choice point: the first alternative rests on its own level.
  void open_choice();

  bool backtrack();

  // ---------------------------------------------------------------- lemmas
  // Labels found unsatisfiable with the knowledge base (sorted concept
  // sets): a world whose label holds one of them clashes before it opens a
  // choice, resting on the entries that make it up. A choice whose every
  // alternative failed may have failed for its world's label alone; the
  // search would then rebuild and refute the same subtree after every
  // backjump over it. The label is tested by a short run of its own (the
  // label as a test world's, no ABox): "no model" there holds in every
  // model of the knowledge base, whatever the world's neighbours, nominals,
  // merges or data here, so the lemma is sound in any context. Any other
  // outcome (a model, a refusal) records nothing.
  std::shared_ptr<const LabelMemo::Lemmas> lemmas_ = std::make_shared<LabelMemo::Lemmas>();
  absl::flat_hash_set<std::uint64_t> lemma_tried_;  // when the knowledge base has no memo
  std::uint64_t lemma_spent_ = 0;
  static constexpr std::uint32_t kLemmaExpansions = 300;
  // The last alternative of a choice runs without a frame of its own: the
  // choice is refuted once a backtrack goes below the level it was applied
  // at. Per such choice: that level and its world's label then.
  std::vector<std::pair<std::size_t, std::vector<Concept>>> last_alternatives_;
  void mark_last_alternative(std::size_t level, std::uint32_t x);
  void refuted_above(std::size_t level);
  void note_refuted_label(std::vector<Concept> set);
  std::optional<Dep> lemma_clash(std::uint32_t x);
  // A lemma's last concept entering a label that holds the rest: why the
  // rest holds.
  std::optional<Dep> lemma_watch(std::uint32_t x, Concept c);
  // Files the lemmas of lemmas_ not filed yet: by their last concept
  // (largest id), in lemma order, with a byte per concept saying whether it
  // ends any; and by one bit of their signature (below).
  void index_lemmas();
  // A set's concepts hashed into 256 bits: a lemma whose bits are not all
  // among a label's is not held there, which rules out most without a walk.
  struct LemmaSig {
    std::array<std::uint64_t, 4> w{};
    void add(Concept c) {
      const std::uint32_t b = (c * 0x9E3779B1u) >> 24;
      w[b >> 6] |= std::uint64_t{1} << (b & 63u);
    }
    static LemmaSig of(const std::vector<Concept>& set) {
      LemmaSig s;
      for (Concept c : set) s.add(c);
      return s;
    }
    bool has(std::uint32_t b) const { return ((w[b >> 6] >> (b & 63u)) & 1u) != 0; }
    bool within(const LemmaSig& o) const {
      return ((w[0] & ~o.w[0]) | (w[1] & ~o.w[1]) | (w[2] & ~o.w[2]) | (w[3] & ~o.w[3])) == 0;
    }
  };
  std::vector<LemmaSig> lemma_sigs_;
  std::array<std::vector<std::uint32_t>, 256> lemma_by_bit_;
  std::array<std::uint32_t, 256> lemma_bit_count_{};  // lemmas with each bit
  absl::flat_hash_map<Concept, std::vector<std::uint32_t>> lemma_last_;
  std::vector<std::uint8_t> lemma_is_last_;
  const LabelMemo::Lemmas* lemma_last_of_ = nullptr;  // the list filed

  // ---------------------------------------------------------------- loop
  Status expand();

  // Everything queued is done: re-examine blocked work, verify that every
  // rule is satisfied, then the keys and the data values.
  Status final_checks();
  // Before a choice opens: a world whose data concepts already clash. The
  // final pass would find the clash (where the world is not below a blocked
  // one), but only after the whole graph under the choice is built, and
  // rebuilt after every backjump.
  bool data_clash_before_choice();
  // The first look walks every world (a run from the primed ABox starts
  // with its worlds); later looks take State::data_grown.
  bool data_all_ = true;
  void note_data_grown(std::uint32_t x) {
    if (!data_all_) s_.data_grown.push_back(x);
  }

  // Named worlds a non-simple property reaches from x: it holds along every
  // path its automaton reads in the model the graph stands for. A world
  // below a blocked one is no element of it; a blocked world is its blocker
  // with the blocked world's own edges (under pairwise blocking only the one
  // to its parent, and the blocker's edge to its parent is not the element's).
  // Each world comes with why the first path found to it holds: its edges
  // and names, or everything once the path takes a blocker's edge (that step
  // rests on the blocking, which no fact's levels record).
  std::vector<std::pair<std::uint32_t, Dep>> named_reach(std::uint32_t x, Role p) const;
  // Why a and b reach a world in common, if they do (both sorted by world).
  static std::optional<Dep> shared_reach(const std::vector<std::pair<std::uint32_t, Dep>>& a,
                                         const std::vector<std::pair<std::uint32_t, Dep>>& b) {
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
      if (a[i].first == b[j].first) return join(a[i].second, b[j].second);
      if (a[i].first < b[j].first) ++i;
      else ++j;
    }
    return std::nullopt;
  }
  // Why x has the values of data property p that pin its key values: every
  // such value comes from one of these concepts.
  Dep data_key_dep(std::uint32_t x, EntityId p) const;

  // Named individuals of a key's class that agree on every key property are
  // one. The merge rests on what the match used: both memberships of the
  // class, both names, the values and the edges (or paths) to the shared ones.
  Status check_keys();
};

}  // namespace kavrendil::tableau::detail::completion
