#include "tableau/engine.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/cancel.hpp"

namespace kavrendil::tableau::detail {

namespace {
thread_local std::string g_refusal;
}

void set_refusal_reason(std::string_view reason) { g_refusal.assign(reason); }
std::string refusal_reason() { return g_refusal; }

Limits limits_for(const Kb& kb) {
  Limits l;
  l.expansions = max_expansions(kb.input_size);
  l.worlds = max_worlds(kb.input_size);
  l.stall = max_stall_steps(kb.input_size);
  l.branch_depth = static_cast<std::uint32_t>(std::max<std::size_t>(4096, 4 * kb.input_size));
  l.saved_bytes = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(kb.input_size) * Limits::kSavedBytesPerInput,
                                            Limits::kMinSavedBytes, Limits::kMaxSavedBytes);
  return l;
}

namespace {

std::uint64_t mix(std::uint64_t x) {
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

Dep join(Dep a, const Dep& b) {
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

// A list shared between saved states, indexed from 0 for good: copying it
// copies one pointer per chunk, a write copies the one chunk it touches when
// another state still holds it, and chunks wholly before a given index can be
// let go (the indices of the rest stay).
template <class T>
class SharedList {
 public:
  static constexpr std::size_t kChunk = 128;

  std::size_t size() const { return end_; }  // one past the last index
  std::size_t first() const { return first_; }
  bool empty() const { return end_ == first_; }
  const T& operator[](std::size_t i) const { return (*chunks_[(i - base_) / kChunk])[(i - base_) % kChunk]; }
  const T& back() const { return (*this)[end_ - 1]; }
  void push_back(T v) {
    const std::size_t at = end_ - base_;
    if (at / kChunk >= chunks_.size()) {
      chunks_.push_back(std::make_shared<std::vector<T>>());
      chunks_.back()->reserve(kChunk);
    }
    auto& slot = chunks_[at / kChunk];
    if (slot.use_count() > 1) slot = std::make_shared<std::vector<T>>(*slot);
    if (slot->size() > at % kChunk) slot->resize(at % kChunk);  // entries popped before
    slot->push_back(std::move(v));
    ++end_;
  }
  void pop_back() { --end_; }
  // Forgets the entries before `upto` (whole chunks are released).
  void drop_front(std::size_t upto) {
    first_ = std::max(first_, std::min(upto, end_));
    std::size_t whole = 0;
    while (whole < chunks_.size() && base_ + (whole + 1) * kChunk <= first_) ++whole;
    chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(whole));
    base_ += whole * kChunk;
  }
  // What a saved copy holds on its own: the chunk table and, at most, the
  // chunk the live list writes to next.
  std::size_t saved_bytes() const { return chunks_.size() * sizeof(void*) + (empty() ? 0 : kChunk * sizeof(T)); }

 private:
  std::vector<std::shared_ptr<std::vector<T>>> chunks_;
  std::size_t base_ = 0;   // index of the first entry of chunks_[0]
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

bool contains_sorted(const std::vector<Role>& v, Role r) { return std::binary_search(v.begin(), v.end(), r); }

class Engine {
 public:
  Engine(const Kb& kb, const Limits& lim) : kb_(kb), lim_(lim), oracle_(make_data_oracle(kb)) {
    if (memo_fits()) {
      std::lock_guard lock(kb_.label_memo->mu);
      memo_ = kb_.label_memo->snap;
    }
  }

  TableauOutcome run(const std::vector<Concept>& root, bool with_abox, ModelInfo* info) {
    init(root, with_abox);
    return search(info);
  }

  void set_extra(const ExtraAssertion& extra) { extra_ = extra; }

  // Expands the individuals and assertions alone. Done when that needed no
  // choice: the state holds only facts every model has.
  Status prime() {
    init({}, true);
    if (s_.clash) return frames_.empty() ? Status::Clash : Status::Error;
    const Status st = expand();
    return st == Status::Done || st == Status::Clash ? st : Status::Error;
  }

  // Searches a model of the individuals and assertions alone, keeping the
  // open choices: Ok(true) when one was found (the state and its frames
  // then stand ready for run_from), Ok(false) when none exists.
  TableauOutcome prime_search() {
    init({}, true);
    return search(nullptr);
  }

  // A test world added to an expanded ABox: rules apply in any order, so
  // this explores what a fresh run from scratch would. Where the ABox's
  // model rests on choices, their frames come along: going back to one
  // restores a state from before the test world, which is then added again
  // (its concepts rest on no choice).
  TableauOutcome run_from(const Engine& primed, const std::vector<Concept>& root, ModelInfo* info) {
    s_ = primed.s_;
    block_index_ = primed.block_index_;
    seed_index_ = primed.seed_index_;
    expansions_ = primed.expansions_;
    frames_ = primed.frames_;
    frames_at_ = primed.frames_at_;
    saved_bytes_ = primed.saved_bytes_;
    late_frames_ = frames_.size();
    late_root_ = root;
    phase_ = frames_.empty() ? Phase::Deterministic : Phase::Search;
    add_test_root(root);
    return search(info);
  }

 private:
  TableauOutcome search(ModelInfo* info) {
    while (true) {
      Status st = s_.clash ? Status::Clash : expand();
      if (st == Status::Error) return std::unexpected(*error_);
      if (st == Status::Clash) {
        if (!backtrack()) {
          if (info != nullptr) info->reject_stage = stage_name(clash_phase_);
          return false;
        }
        if (over_choice_cap()) return std::unexpected(budget());
        continue;
      }
      if (st == Status::Choice && choice_.size() == 1) {
        // One alternative: it follows from the choice's premises alone.
        const Choice only = std::move(choice_);
        apply_alternative(only, 0, {}, only.trigger);
        continue;
      }
      if (st == Status::Choice) {
        if (over_choice_cap()) return std::unexpected(budget());
        if (open_at(choice_.node) >= lim_.branch_depth) {
          set_refusal_reason("disjunction depth");
          return std::unexpected(budget());
        }
        if (saved_bytes_ + state_bytes(s_) > lim_.saved_bytes) {
          set_refusal_reason("memory cap");
          return std::unexpected(TableauError::memory_cap(lim_.expansions, lim_.saved_bytes));
        }
        s_.compact();
        phase_ = Phase::Search;
        open_choice();
        continue;
      }
      if (info != nullptr && test_root_ != kNone) {
        const Node& r = node(find(test_root_));
        info->root_label = r.label;
        info->definite.clear();
        const bool merged = find(test_root_) != test_root_;
        for (const Dep& d : r.deps) info->definite.push_back(!merged && d.empty() ? 1 : 0);
      }
      if (info != nullptr && info->want_individuals) {
        info->individual_labels.clear();
        for (const auto& [i, x] : s_.nominal_node()) info->individual_labels.push_back({i, node(find(x)).label});
      }
      publish();
      return true;
    }
  }

  // Choices opened and alternatives taken, against Limits::choice_cap.
  bool over_choice_cap() {
    if (lim_.choice_cap == 0 || ++choice_steps_ <= lim_.choice_cap) return false;
    set_refusal_reason(kChoiceCapReason);
    return true;
  }
  std::uint64_t choice_steps_ = 0;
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

  struct Frame {
    State saved;
    Choice choice;
    std::size_t next;
    std::vector<Dep> failed;  // clash set of each alternative tried, level removed
    Dep fail_dep;
    std::uint64_t bytes = 0;  // estimate of what only this saved state keeps alive
  };

  // Rough sizes of what saved states hold, for the memory cap: every saved
  // state copies the deterministic agenda and the chunk tables (of the
  // worlds and of the shared lists), and worlds written after the save are
  // copied once.
  static std::uint64_t node_bytes(const Node& n) {
    return sizeof(Node) + n.label.size() * (sizeof(Concept) + sizeof(Dep) + sizeof(std::pair<Concept, std::uint32_t>)) +
           n.edges.size() * (sizeof(EdgeRec) + 2 * sizeof(Role)) + (n.alls.size() + n.atmosts.size()) * sizeof(Concept) +
           (n.distinct.size() + n.told_apart.size()) * sizeof(std::pair<std::uint32_t, Dep>);
  }
  static std::uint64_t state_bytes(const State& st) {
    const std::uint64_t chunks = st.nodes.size() / NodeStore::kChunk + 1;
    return sizeof(State) + (st.det.size() - st.det_head) * sizeof(Item) +
           st.nondet.saved_bytes() + st.gen.saved_bytes() + st.deferred.saved_bytes() +
           st.dirty.size() * sizeof(std::uint32_t) + chunks * sizeof(void*) +
           st.global_extra.size() * sizeof(std::pair<Concept, Dep>);
  }
  void charge(std::uint64_t bytes) {
    frames_.back().bytes += bytes;
    saved_bytes_ += bytes;
  }
  void drop_frame() {
    saved_bytes_ -= frames_.back().bytes;
    if (const std::uint32_t x = frames_.back().choice.node; x != kNone) --frames_at_[x];
    frames_.pop_back();
  }
  // Choices open at world x (every open choice for a choice of no world).
  // The disjunction depth is counted per world: a model of many worlds,
  // each with a few choices of its own, is as deep as all of them together.
  std::size_t open_at(std::uint32_t x) const {
    if (x == kNone) return frames_.size();
    return x < frames_at_.size() ? frames_at_[x] : 0;
  }
  std::vector<std::uint32_t> frames_at_;  // per world: the frames whose choice is at it

  const Kb& kb_;
  Limits lim_;
  std::optional<ExtraAssertion> extra_;
  std::unique_ptr<DataOracle> oracle_;
  State s_;
  std::vector<Frame> frames_;
  Choice choice_;
  std::optional<TableauError> error_;
  std::uint64_t expansions_ = 0;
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
  // After restoring the state of frame `level`, kept (`kept`) or dropped.
  void restored_from(std::size_t level, bool kept) {
    if (level >= late_frames_) return;
    late_frames_ = kept ? level + 1 : level;
    add_test_root(late_root_);
  }
  // Where a run stands, for the stage named when the ABox is rejected.
  enum class Phase : std::uint8_t { Seeding, Identity, Deterministic, Search };
  Phase phase_ = Phase::Seeding;
  Phase clash_phase_ = Phase::Search;
  static const char* stage_name(Phase p) {
    switch (p) {
      case Phase::Seeding: return "after_forall_has_self";
      case Phase::Identity: return "after_different_individuals";
      case Phase::Deterministic: return "after_detect_clash_pre_expand";
      default: return nullptr;
    }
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
  static constexpr std::size_t kDonorsTried = 8;

  TableauError budget() const { return TableauError::budget(lim_.expansions); }
  void fail(const char* reason = "expansion budget") {
    if (!error_) {
      error_ = budget();
      set_refusal_reason(reason);
    }
  }
  void clash(Dep d) {
    if (s_.clash) return;
    clash_phase_ = phase_;
    s_.clash = true;
    s_.clash_dep = std::move(d);
  }

  const Node& node(std::uint32_t x) const { return *s_.nodes[x]; }
  Node& mut(std::uint32_t x) {
    auto& p = s_.nodes.slot(x);
    if (p.use_count() > 1) {
      p = std::make_shared<Node>(*p);
      // The original stays alive in a saved state.
      if (!frames_.empty()) charge(node_bytes(*p));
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
    ++s_.live;
    if (s_.live > lim_.worlds) fail("world cap");
    for (Concept g : kb_.global) push_add(id, g, {});
    for (const auto& [g, d] : s_.global_extra) push_add(id, g, d);
    return id;
  }

  void init(const std::vector<Concept>& root, bool with_abox) {
    if (with_abox) {
      // The whole ABox, or one or two parts of it: the entries their indexes pick.
      const AboxPart* part = extra_ ? extra_->part : nullptr;
      const AboxPart* other = part != nullptr && extra_->other_part != part ? extra_->other_part : nullptr;
      auto each = [part, other](const auto& all, auto picked, auto&& f) {
        if (part == nullptr) {
          for (const auto& e : all) f(e);
          return;
        }
        for (std::uint32_t k : part->*picked) f(all[k]);
        if (other != nullptr)
          for (std::uint32_t k : other->*picked) f(all[k]);
      };
      std::vector<EntityId> joined;
      if (other != nullptr) {
        joined.reserve(part->individuals.size() + other->individuals.size());
        joined.insert(joined.end(), part->individuals.begin(), part->individuals.end());
        joined.insert(joined.end(), other->individuals.begin(), other->individuals.end());
      }
      const std::vector<EntityId>& individuals = other ? joined : part ? part->individuals : kb_.individuals;
      for (EntityId i : individuals) {
        const std::uint32_t x = new_node(kNone, true);
        mut(x).individual = i;
        s_.nominal_node_mut()[i] = x;
      }
      for (EntityId i : individuals) {
        const std::uint32_t x = s_.nominal_node().at(i);
        add(x, kb_.index.at(CNode{CK::Nominal, i, 0, 0, {}}), {});
        for (Concept c : kb_.named_only) push_add(x, c, {});
      }
      // Applied at once (not queued), so that contradictory assertions clash while seeding.
      each(kb_.class_assertions, &AboxPart::class_assertions,
           [&](const auto& ca) { add(s_.nominal_node().at(ca.first), ca.second, {}); });
      if (extra_) {
        add(s_.nominal_node().at(extra_->individual), extra_->label, {});
        if (extra_->second) add(s_.nominal_node().at(extra_->second->first), extra_->second->second, {});
      }
      each(kb_.role_assertions, &AboxPart::role_assertions, [&](const Kb::RoleAssertion& ra) {
        add_edge(find(s_.nominal_node().at(ra.a)), ra.r, find(s_.nominal_node().at(ra.b)), {});
      });
      phase_ = Phase::Identity;
      each(kb_.different.groups, &AboxPart::different_groups, [&](const std::vector<EntityId>& group) {
        // A member written twice is different from itself (the list is sorted).
        if (std::adjacent_find(group.begin(), group.end()) != group.end()) clash({});
      });
      auto tell_apart = [&](EntityId a, const auto& groups) {
        Dep dep;
        const std::uint32_t x = find(s_.nominal_node().at(a), dep);
        for (std::uint32_t g : groups) join_told_apart(x, g, dep);
      };
      if (part == nullptr) {
        for (const auto& [a, groups] : kb_.different.groups_of) tell_apart(a, groups);
      } else {
        for (EntityId a : individuals)
          if (auto it = kb_.different.groups_of.find(a); it != kb_.different.groups_of.end()) tell_apart(a, it->second);
      }
      each(kb_.same, &AboxPart::same, [&](const std::pair<EntityId, EntityId>& ab) {
        const std::uint32_t x = find(s_.nominal_node().at(ab.first));
        const std::uint32_t y = find(s_.nominal_node().at(ab.second));
        if (x != y) merge(std::max(x, y), std::min(x, y), {});
      });
    }
    phase_ = Phase::Deterministic;
    if (!root.empty()) {
      test_root_ = new_node(kNone, true);
      for (Concept c : root) push_add(test_root_, c, {});
    } else if (!with_abox || kb_.individuals.empty()) {
      new_node(kNone, true);  // the domain is never empty
    }
  }

  // ---------------------------------------------------------------- labels
  void push_add(std::uint32_t x, Concept c, Dep dep) {
    if (c == kTop) return;
    s_.det.push_back({x, c, Op::Add, std::move(dep)});
  }

  void mark_dirty(std::uint32_t x) {
    if (node(x).atmost > 0) s_.dirty.push_back(x);
  }

  void add(std::uint32_t x, Concept c, Dep dep) {
    x = find(x, dep);
    if (node(x).pruned || s_.clash) return;
    if (c == kTop) return;
    if (c == kBottom) {
      clash(std::move(dep));
      return;
    }
    if (node(x).contains(c)) return;
    if (lim_.unsat_classes != nullptr && cn(c).kind == CK::Atom && cn(c).a < lim_.unsat_classes->size() &&
        (*lim_.unsat_classes)[cn(c).a]) {
      clash(std::move(dep));  // a class found empty earlier in the same classification
      return;
    }
    if (kb_.neg[c] != c) {
      if (const std::uint32_t* p = node(x).position(kb_.neg[c])) {
        clash(join(dep, node(x).deps[*p]));
        return;
      }
    }
    ++expansions_;
    if (expansions_ >= lim_.expansions) fail();
    if ((expansions_ & 1023u) == 0) refresh_memo();
    Node& n = mut(x);
    n.index.insert(std::lower_bound(n.index.begin(), n.index.end(), std::pair<Concept, std::uint32_t>{c, 0}),
                   {c, static_cast<std::uint32_t>(n.label.size())});
    n.label.push_back(c);
    n.deps.push_back(dep);
    n.hash += mix(c);
    if (!n.root && n.parent != kNone) {
      // Any world may block a later one with the same labels: index by label.
      // Kept in world order: the earliest world of a label, the one most
      // likely not blocked itself, is tried first.
      auto& bucket = block_index_[label_key(x)];
      if (bucket.empty() || bucket.back() < x) {
        bucket.push_back(x);
      } else if (auto at = std::lower_bound(bucket.begin(), bucket.end(), x); *at != x) {
        bucket.insert(at, x);
      }
    }
    const CNode& k = cn(c);
    switch (k.kind) {
      case CK::And:
        for (Concept op : k.ops) push_add(x, op, dep);
        break;
      case CK::Or: s_.nondet.push_back({x, c}); break;
      case CK::AtLeast:
        if (k.n > 1) s_.counting = true;
        s_.gen.push_back({x, c});
        break;
      case CK::Some: s_.gen.push_back({x, c}); break;
      case CK::All:
      case CK::AllAuto:
        n.alls.push_back(c);
        s_.det.push_back({x, c, Op::Process, {}});
        break;
      case CK::AtMost:
        s_.counting = true;
        if (k.a < kb_.role_count && kb_.universal[k.a]) fail("maximum over the top property");
        ++n.atmost;
        if (k.b != kTop) ++n.qualified_atmost;
        n.atmosts.push_back(c);
        s_.dirty.push_back(x);
        break;
      case CK::Nominal:
      case CK::Self: s_.det.push_back({x, c, Op::Process, {}}); break;
      case CK::NotSelf:
        s_.counting = true;
        if (const EdgeRec* e = n.edge_to(x); e && contains_sorted(e->roles, k.a)) clash(join(dep, e->dep));
        break;
      case CK::DataSome:
      case CK::DataMin:
      case CK::DataAll:
      case CK::DataMax:
        n.data.push_back(c);
        if ((k.kind == CK::DataSome || k.kind == CK::DataMin) && k.a < kb_.data_supers.size()) {
          for (EntityId p : kb_.data_supers[k.a]) {
            if (auto it = kb_.data_domain.find(p); it != kb_.data_domain.end())
              for (Concept d : it->second) push_add(x, d, dep);
          }
        }
        break;
      default: break;
    }
    for (Concept t : kb_.told[c]) push_add(x, t, dep);
    for (std::uint32_t t : kb_.triggers_of[c]) fire(x, kb_.triggers[t]);
    if (const Concept nc = kb_.neg[c]; nc != c && nc < kb_.ors_of.size()) {
      // A disjunction of x that c leaves with one open option (or none) is
      // settled next, before any choice: on the pending stack it might wait
      // below choices it would have made needless.
      for (Concept o : kb_.ors_of[nc])
        if (node(x).contains(o) && at_most_one_open(x, cn(o).ops)) s_.nondet.push_back({x, o});
    }
    for (const auto& e : node(x).edges)
      if (node(e.to).qualified_atmost > 0) s_.dirty.push_back(e.to);
  }

  // A trigger whose conditions the label of x holds: its consequence, on
  // all of their grounds. False when some condition is missing.
  bool fire(std::uint32_t x, const Kb::Trigger& t) {
    Dep dep;
    for (Concept c : t.conds) {
      const std::uint32_t* p = node(x).position(c);
      if (p == nullptr) return false;
      dep.add(node(x).deps[*p]);
    }
    push_add(x, t.then, std::move(dep));
    return true;
  }

  // ---------------------------------------------------------------- edges
  void propagate_all(std::uint32_t x, Concept c, std::uint32_t y, const std::vector<Role>& roles,
                     const Dep& edge) {
    const CNode& k = cn(c);
    if (k.kind == CK::All) {
      if (contains_sorted(roles, k.a)) pass(x, y, k.b, join(dep_of(x, c), edge));
      return;
    }
    const Automaton& aut = kb_.automata[k.a];
    for (const auto& [r, q2] : aut.moves[k.n]) {
      if (r != kNone && contains_sorted(roles, r)) pass(x, y, auto_concept(k.a, q2, k.b), join(dep_of(x, c), edge));
    }
  }

  // A ∀ at x sends c to its neighbour y; from a parent to its successor
  // that is context the successor's filler does not bring.
  void pass(std::uint32_t x, std::uint32_t y, Concept c, Dep dep) {
    if (node(y).parent == x && !node(y).root && !node(y).context) mut(y).context = true;
    push_add(y, c, std::move(dep));
  }

  Concept auto_concept(std::uint32_t aut, std::uint32_t q, Concept filler) const {
    return kb_.index.at(CNode{CK::AllAuto, aut, filler, q, {}});
  }

  void add_edge(std::uint32_t x, Role r, std::uint32_t y, Dep dep) {
    if (s_.clash) return;
    if (r >= kb_.role_count) {
      fail("unknown property");
      return;
    }
    if (kb_.universal[r]) return;
    if (kb_.empty_role[r]) {
      clash(std::move(dep));
      return;
    }
    std::vector<Role> fresh;
    {
      const EdgeRec* e = node(x).edge_to(y);
      for (Role s : kb_.supers[r]) {
        if (!e || !contains_sorted(e->roles, s)) fresh.push_back(s);
      }
    }
    if (fresh.empty()) return;
    auto insert_roles = [&](std::uint32_t a, std::uint32_t b, bool inverse) {
      Node& n = mut(a);
      EdgeRec* e = nullptr;
      for (auto& ed : n.edges)
        if (ed.to == b) e = &ed;
      if (e == nullptr) {
        n.edges.push_back({b, {}, dep});
        e = &n.edges.back();
      } else {
        e->dep.add(dep);
      }
      for (Role s : fresh) e->roles.push_back(inverse ? inv(s) : s);
      if (a == b) {
        for (Role s : fresh) e->roles.push_back(inverse ? s : inv(s));
      }
      std::sort(e->roles.begin(), e->roles.end());
      e->roles.erase(std::unique(e->roles.begin(), e->roles.end()), e->roles.end());
    };
    insert_roles(x, y, false);
    if (x != y) insert_roles(y, x, true);
    std::vector<Role> fresh_inv;
    for (Role s : fresh) fresh_inv.push_back(inv(s));
    std::sort(fresh.begin(), fresh.end());
    std::sort(fresh_inv.begin(), fresh_inv.end());
    if (x == y) {
      fresh.insert(fresh.end(), fresh_inv.begin(), fresh_inv.end());
      std::sort(fresh.begin(), fresh.end());
      fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
      fresh_inv = fresh;
    }
    const EdgeRec& rec = *node(x).edge_to(y);
    const std::vector<Role> all_roles = rec.roles;
    const Dep edep = rec.dep;
    for (Role s : fresh) {
      for (Role t : kb_.disjoint_with[s]) {
        if (contains_sorted(all_roles, t)) {
          clash(edep);
          return;
        }
      }
    }
    if (x == y) {
      for (Role s : fresh) {
        auto it = kb_.index.find(CNode{CK::NotSelf, s, 0, 0, {}});
        if (it != kb_.index.end() && node(x).contains(it->second)) {
          clash(join(edep, dep_of(x, it->second)));
          return;
        }
      }
    }
    const std::vector<Concept> xs = node(x).alls;
    for (Concept c : xs) propagate_all(x, c, y, fresh, edep);
    const std::vector<Concept> ys = node(y).alls;
    for (Concept c : ys) propagate_all(y, c, x, fresh_inv, edep);
    mark_dirty(x);
    mark_dirty(y);
  }

  // x joins told difference list g; a world already in it is two members
  // made one.
  void join_told_apart(std::uint32_t x, std::uint32_t g, Dep dep) {
    auto& list = mut(x).told_apart;
    auto it = std::lower_bound(list.begin(), list.end(), g, [](const auto& e, std::uint32_t v) { return e.first < v; });
    if (it != list.end() && it->first == g) {
      clash(join(std::move(dep), it->second));
      return;
    }
    list.insert(it, {g, std::move(dep)});
  }

  // Dep of a told or recorded distinctness between a and b, if any.
  std::optional<Dep> distinct_dep(std::uint32_t a, std::uint32_t b) const {
    const auto& ta = node(a).told_apart;
    const auto& tb = node(b).told_apart;
    for (auto i = ta.begin(), j = tb.begin(); i != ta.end() && j != tb.end();) {
      if (i->first < j->first) ++i;
      else if (j->first < i->first) ++j;
      else return join(i->second, j->second);
    }
    for (const auto& [d, dep] : node(a).distinct) {
      Dep path = dep;
      if (find(d, path) == b) return path;
    }
    for (const auto& [d, dep] : node(b).distinct) {
      Dep path = dep;
      if (find(d, path) == a) return path;
    }
    return std::nullopt;
  }

  // Why a and b cannot be one world by their labels alone (C in one, its
  // complement in the other), if they cannot.
  std::optional<Dep> label_conflict(std::uint32_t a, std::uint32_t b) const {
    const Node* x = &node(a);
    const Node* y = &node(b);
    if (x->label.size() > y->label.size()) std::swap(x, y);
    for (std::size_t i = 0; i < x->label.size(); ++i) {
      const Concept c = x->label[i];
      const Concept nc = kb_.neg[c];
      if (nc == c) continue;
      if (const std::uint32_t* p = y->position(nc)) return join(x->deps[i], y->deps[*p]);
    }
    return std::nullopt;
  }

  void remove_edge_to(std::uint32_t z, std::uint32_t y) {
    Node& n = mut(z);
    n.edges.erase(std::remove_if(n.edges.begin(), n.edges.end(), [&](const EdgeRec& e) { return e.to == y; }),
                  n.edges.end());
  }

  void prune(std::uint32_t start) {
    std::vector<std::uint32_t> stack{start};
    while (!stack.empty()) {
      const std::uint32_t z = stack.back();
      stack.pop_back();
      if (node(z).pruned || node(z).merged != kNone) continue;
      Node& n = mut(z);
      n.pruned = true;
      --s_.live;
      const std::vector<EdgeRec> edges = std::move(n.edges);
      mut(z).edges.clear();
      for (const auto& e : edges) {
        if (e.to == z) continue;
        remove_edge_to(e.to, z);
        // Nominal worlds stand for one element each and are never pruned.
        if (node(e.to).parent == z && !node(e.to).root) stack.push_back(e.to);
        mark_dirty(e.to);
      }
    }
  }

  // y disappears into x; `dep` is why the two are one.
  void merge(std::uint32_t y, std::uint32_t x, Dep dep) {
    x = find(x, dep);
    y = find(y, dep);
    if (x == y || s_.clash) return;
    if (auto d = distinct_dep(x, y)) {
      clash(join(dep, *d));
      return;
    }
    const Node ycopy = node(y);
    {
      Node& yn = mut(y);
      yn.merged = x;
      yn.merge_dep = dep;
      yn.edges.clear();
    }
    --s_.live;
    {
      Node& xn = mut(x);
      for (const auto& [d, dd] : ycopy.distinct) xn.distinct.push_back({d, join(dd, dep)});
      for (const auto& nr : ycopy.narrowed) xn.narrowed.push_back({nr.c, nr.m, join(nr.dep, dep)});
      if (ycopy.root) xn.root = true;
      xn.context = true;
      if (xn.individual == kNone && ycopy.individual != kNone) {
        xn.individual = ycopy.individual;
        xn.named_dep = join(ycopy.named_dep, dep);
      }
    }
    // No list holds both (distinct_dep above): these never clash.
    for (const auto& [g, gd] : ycopy.told_apart) join_told_apart(x, g, join(gd, dep));
    for (const auto& e : ycopy.edges) {
      const std::uint32_t z = e.to;
      const Dep ed = join(e.dep, dep);
      if (z == y) {
        for (Role r : e.roles) add_edge(x, r, x, ed);
        continue;
      }
      remove_edge_to(z, y);
      if (node(z).parent == y) {
        if (!ycopy.root && !node(z).root) {
          prune(z);
          continue;
        }
        mut(z).parent = x;
      }
      for (Role r : e.roles) add_edge(x, r, z, ed);
    }
    for (std::size_t i = 0; i < ycopy.label.size(); ++i) add(x, ycopy.label[i], join(ycopy.deps[i], dep));
    mark_dirty(x);
  }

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
  bool directly_blocked(std::uint32_t v) const {
    begin_block_query();
    return directly_blocked_in(v, 0);
  }
  bool blocked(std::uint32_t v) const {
    begin_block_query();
    return blocked_in(v, 0);
  }
  void begin_block_query() const {
    if (++block_gen_ == 0) {  // stamps wrapped: forget them all
      std::fill(block_stamp_.begin(), block_stamp_.end(), 0u);
      block_gen_ = 1;
    }
    if (block_stamp_.size() < s_.nodes.size()) {
      block_stamp_.resize(s_.nodes.size(), 0u);
      block_memo_.resize(s_.nodes.size(), 0);
    }
  }
  // Blocking work counts against the budgets and notices cancellation; once
  // either runs out every answer is "not blocked" (more work, never a wrong
  // model) and the loop ends the run with the budget error.
  bool block_work_exhausted() const {
    if (block_abort_ != nullptr) return true;
    ++block_work_;
    if (block_work_ > kBlockStepsPerExpansion * (static_cast<std::uint64_t>(lim_.expansions) + 1)) {
      block_abort_ = "blocking budget";
      return true;
    }
    if ((block_work_ & 4095u) == 0 && core::is_cancelled()) {
      block_abort_ = "cancelled";
      return true;
    }
    return false;
  }
  bool directly_blocked_in(std::uint32_t v, std::uint32_t depth) const {
    return memo_blocked(v) || blocker_in(v, depth) != kNone;
  }
  // The world that blocks v directly, or kNone.
  std::uint32_t blocker_in(std::uint32_t v, std::uint32_t depth) const {
    // Under a choice cap, each world examined counts too: past the cap the
    // run is abandoned, so answers here no longer matter.
    if (lim_.choice_cap != 0 && ++block_steps_ > kBlockStepsPerChoice * static_cast<std::uint64_t>(lim_.choice_cap))
      block_abort_ = kChoiceCapReason.data();
    if (block_work_exhausted()) return kNone;
    auto it = block_index_.find(label_key(v));
    if (it == block_index_.end()) return kNone;
    if (!pairwise_blocking()) {
      for (std::uint32_t w : it->second) {
        if (block_work_exhausted() || w >= v) return kNone;
        if (w >= s_.nodes.size() || !active(w) || !blockable(w) || !same_label(v, w)) continue;
        if (depth >= kMaxBlockDepth) {
          block_abort_ = "blocking depth";
          return kNone;
        }
        if (!blocked_in(w, depth + 1)) return w;
      }
      return kNone;
    }
    const std::uint32_t vp = node(v).parent;
    if (!blockable(vp)) return kNone;
    const EdgeRec* ev = node(vp).edge_to(v);
    if (ev == nullptr) return kNone;
    for (std::uint32_t w : it->second) {
      if (block_work_exhausted() || w >= v) return kNone;
      if (w >= s_.nodes.size() || !active(w) || !blockable(w)) continue;
      const std::uint32_t wp = node(w).parent;
      if (!blockable(wp) || !same_label(v, w) || !same_label(vp, wp)) continue;
      const EdgeRec* ew = node(wp).edge_to(w);
      if (!ew || ev->roles != ew->roles) continue;
      if (depth >= kMaxBlockDepth) {
        // Blocker chains this deep: stop rather than risk the stack.
        block_abort_ = "blocking depth";
        return kNone;
      }
      if (!blocked_in(w, depth + 1)) return w;
    }
    return kNone;
  }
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
    return (s_.counting && !kb_.counts_successors_only) || !kb_.disjoint_roles.empty();
  }
  // Memo states: 0 not blocked, 1 blocked, 2 being settled (a world reached
  // again through itself cannot vouch for another: counted as blocked).
  bool blocked_in(std::uint32_t v, std::uint32_t depth) const {
    // Ancestors first, iteratively: only the blocker search recurses. The
    // chain lives on a shared stack above `base`; nested queries push above
    // it and cut back to their own base.
    const std::size_t base = block_chain_.size();
    for (std::uint32_t u = v; u != kNone && blockable(u); u = node(u).parent) {
      if (u < block_stamp_.size() && block_stamp_[u] == block_gen_) break;
      block_chain_.push_back(u);
      if (block_chain_.size() - base > s_.nodes.size()) break;  // a cycle of parents: stamps guard it below
    }
    bool above = false;
    if (block_chain_.size() > base) {
      const std::uint32_t top = node(block_chain_.back()).parent;
      if (top != kNone && blockable(top) && top < block_stamp_.size() && block_stamp_[top] == block_gen_)
        above = block_memo_[top] != 0;
    }
    for (std::size_t i = block_chain_.size(); i-- > base;) {
      const std::uint32_t u = block_chain_[i];
      if (u >= block_stamp_.size()) break;
      if (block_stamp_[u] == block_gen_) {
        above = block_memo_[u] != 0;
        continue;
      }
      block_stamp_[u] = block_gen_;
      block_memo_[u] = 2;
      const bool b = above || directly_blocked_in(u, depth);
      block_memo_[u] = b ? 1 : 0;
      above = b;
    }
    block_chain_.resize(base);
    if (v < block_stamp_.size() && block_stamp_[v] == block_gen_ && blockable(v)) return block_memo_[v] != 0;
    return false;
  }
  bool indirectly_blocked(std::uint32_t v) const {
    if (!blockable(v)) return false;
    return blocked(node(v).parent);
  }

  // ---------------------------------------------------------------- rules
  void process(const Item& it) {
    const std::uint32_t x = find(it.node);
    if (node(x).pruned || !has(x, it.c)) return;
    const CNode& k = cn(it.c);
    const Dep cd = dep_of(x, it.c);
    switch (k.kind) {
      case CK::All: {
        if (k.a < kb_.role_count && kb_.universal[k.a]) {
          s_.global_extra.push_back({k.b, cd});
          for (std::uint32_t z = 0; z < s_.nodes.size(); ++z)
            if (active(z)) push_add(z, k.b, cd);
          return;
        }
        const std::vector<EdgeRec> edges = node(x).edges;
        for (const auto& e : edges)
          if (contains_sorted(e.roles, k.a)) pass(x, e.to, k.b, join(cd, e.dep));
        return;
      }
      case CK::AllAuto: {
        const Automaton& aut = kb_.automata[k.a];
        if (aut.final_state[k.n]) push_add(x, k.b, cd);
        const std::vector<EdgeRec> edges = node(x).edges;
        for (const auto& [r, q2] : aut.moves[k.n]) {
          const Concept next = auto_concept(k.a, q2, k.b);
          if (r == kNone) {
            push_add(x, next, cd);
            continue;
          }
          for (const auto& e : edges)
            if (contains_sorted(e.roles, r)) pass(x, e.to, next, join(cd, e.dep));
        }
        return;
      }
      case CK::Nominal: {
        auto itn = s_.nominal_node().find(k.a);
        if (itn == s_.nominal_node().end()) {
          s_.nominal_node_mut()[k.a] = x;
          mut(x).root = true;
          return;
        }
        Dep d = cd;
        const std::uint32_t t = find(itn->second, d);
        if (t == x) return;
        d.add(dep_of(t, it.c));  // why t stands for the individual
        const bool xr = node(x).root, tr = node(t).root;
        if (xr && !tr) merge(t, x, d);
        else if (tr && !xr) merge(x, t, d);
        else merge(std::max(x, t), std::min(x, t), d);
        return;
      }
      case CK::Self: add_edge(x, k.a, x, cd); return;
      default: return;
    }
  }

  bool some_satisfied(std::uint32_t x, const CNode& k) const {
    if (k.a < kb_.role_count && kb_.universal[k.a]) {
      for (std::uint32_t z = 0; z < s_.nodes.size(); ++z)
        if (active(z) && has(z, k.b)) return true;
      return false;
    }
    for (const auto& e : node(x).edges)
      if (contains_sorted(e.roles, k.a) && has(e.to, k.b)) return true;
    return false;
  }

  // ≥n R.C holds at x when n of its R-neighbours in C are pairwise apart
  // (recorded distinct or with contradicting labels). A greedy pick can stop
  // at a neighbour apart from none of the others (an earlier successor) and
  // then regenerate successors without end, so the search looks for n
  // mutually apart neighbours among those apart from at least n-1 others.
  bool at_least_satisfied(std::uint32_t x, const CNode& k) const {
    std::vector<std::uint32_t> cand;
    auto consider = [&](std::uint32_t y) {
      if (has(y, k.b) && std::find(cand.begin(), cand.end(), y) == cand.end()) cand.push_back(y);
    };
    if (k.a < kb_.role_count && kb_.universal[k.a]) {
      for (std::uint32_t z = 0; z < s_.nodes.size(); ++z)
        if (active(z)) consider(z);
    } else {
      for (const auto& e : node(x).edges)
        if (contains_sorted(e.roles, k.a)) consider(e.to);
    }
    if (k.n == 0) return true;
    if (cand.size() < k.n) return false;
    if (k.n == 1) return true;
    const std::size_t m = cand.size();
    std::vector<std::vector<char>> apart(m, std::vector<char>(m, 0));
    std::vector<std::uint32_t> keep;
    for (std::size_t i = 0; i < m; ++i) {
      std::uint32_t degree = 0;
      for (std::size_t j = 0; j < m; ++j) {
        if (i == j) continue;
        if (j < i) apart[i][j] = apart[j][i];
        else apart[i][j] = distinct_dep(cand[i], cand[j]) || label_conflict(cand[i], cand[j]) ? 1 : 0;
        degree += apart[i][j];
      }
      if (degree + 1 >= k.n) keep.push_back(static_cast<std::uint32_t>(i));
    }
    if (keep.size() < k.n) return false;
    std::vector<std::uint32_t> chosen;
    std::uint64_t budget = 1u << 16;  // bounded: past it the rule just generates again
    std::function<bool(std::size_t)> extend = [&](std::size_t from) {
      if (chosen.size() >= k.n) return true;
      for (std::size_t t = from; t < keep.size(); ++t) {
        if (keep.size() - t < k.n - chosen.size() || budget-- == 0) return false;
        const std::uint32_t i = keep[t];
        if (std::all_of(chosen.begin(), chosen.end(), [&](std::uint32_t j) { return apart[i][j] != 0; })) {
          chosen.push_back(i);
          if (extend(t + 1)) return true;
          chosen.pop_back();
        }
      }
      return false;
    };
    return extend(0);
  }

  void note_seed(std::uint32_t y, Concept filler) {
    mut(y).seed = filler;
    seed_index_[filler].ids.push_back(y);
  }

  // A successor's label grows by what its own successors send back, so it
  // matches a finished world of the same filler (and is blocked) only once
  // its whole subtree is built; each of those successors does the same.
  // Instead x takes at once the choice-free concepts of an earlier world
  // made for the same filler that took nothing from a parent or a merge.
  // Every concept of that label rests on no choice and follows from the
  // filler B by steps that used B's world, its own successors and the
  // worlds of the individuals (facts every model of this run's start has),
  // so for every element e of B: e is in it too. Adding concepts that hold
  // in every model loses none. Not with counting, where the number of
  // neighbours a world has is part of what it is, nor with nominals: a
  // world may be fixed to one of several interchangeable individuals with
  // no choice recorded, which holds for that world only.
  bool borrow(std::uint32_t x) {
    if (node(x).seed == kNone || s_.counting || kb_.uses_nominals) return false;
    const Node& n = node(x);
    const std::uint32_t* sp = n.position(n.seed);
    if (sp == nullptr) return false;
    std::uint32_t donor = kNone;
    if (auto it = seed_index_.find(n.seed); it != seed_index_.end()) {
      SeedBucket& b = it->second;
      auto gives = [&](std::uint32_t w) {
        return w < s_.nodes.size() && active(w) && blockable(w) && node(w).seed == n.seed && !node(w).context;
      };
      while (b.head < b.ids.size() && b.ids[b.head] != x && !gives(b.ids[b.head])) ++b.head;
      for (std::size_t i = b.head; i < b.ids.size() && i < b.head + kDonorsTried; ++i) {
        const std::uint32_t w = b.ids[i];
        if (w != x && gives(w) && node(w).label.size() > n.label.size()) {
          donor = w;
          break;
        }
      }
    }
    const std::uint64_t stamp = (std::uint64_t{n.label.size()} << 40) ^
                                (donor == kNone ? 0 : (std::uint64_t{donor} << 20) ^ node(donor).label.size());
    if (stamp == n.borrowed) return false;
    const Dep why = n.deps[*sp];
    bool added = false;
    std::vector<Concept> take;
    if (memo_) {
      if (const LabelMemo::List* m = memo_->entailed(n.seed))
        for (Concept c : **m)
          if (!n.contains(c)) take.push_back(c);
    }
    if (donor != kNone) {
      const Node& d = node(donor);
      for (std::size_t i = 0; i < d.label.size(); ++i)
        if (d.deps[i].empty() && !n.contains(d.label[i])) take.push_back(d.label[i]);
    }
    mut(x).borrowed = stamp;
    for (Concept c : take) {
      push_add(x, c, why);
      added = true;
    }
    return added;
  }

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
    if (lock.owns_lock()) memo_ = kb_.label_memo->snap;
  }
  bool memo_blocked(std::uint32_t v) const {
    if (!memo_ || !memo_->has_models() || pairwise_blocking() || block_work_exhausted()) return false;
    return known_model(*memo_, label_key(v), node(v));
  }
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
  void publish() {
    if (!memo_fits() || !s_.nominal_node().empty() || (s_.counting && !kb_.counts_successors_only) ||
        !s_.global_extra.empty())
      return;
    absl::flat_hash_map<Concept, std::vector<Concept>> entailed;
    std::vector<std::uint32_t> elements;
    begin_block_query();
    for (std::uint32_t x = 0; x < s_.nodes.size(); ++x) {
      if (!active(x)) continue;
      const Node& n = node(x);
      if (n.seed != kNone && !n.context && blockable(x)) {
        auto& out = entailed[n.seed];
        for (std::size_t i = 0; i < n.label.size(); ++i)
          if (n.deps[i].empty()) out.push_back(n.label[i]);
      }
      if (!blockable(x) || !blocked_in(x, 0)) elements.push_back(x);
    }
    if (block_abort_ != nullptr) return;
    auto news = [&](const LabelMemo::Snapshot& snap) {
      for (auto& [seed, cs] : entailed) {
        std::sort(cs.begin(), cs.end());
        cs.erase(std::unique(cs.begin(), cs.end()), cs.end());
        const LabelMemo::List* have = snap.entailed(seed);
        if (have == nullptr || !std::includes((*have)->begin(), (*have)->end(), cs.begin(), cs.end())) return true;
      }
      if (snap.labels >= LabelMemo::kMaxLabels) return false;
      for (std::uint32_t x : elements)
        if (!known_model(snap, label_key(x), node(x))) return true;
      return false;
    };
    if (memo_ && !news(*memo_)) return;
    std::lock_guard lock(kb_.label_memo->mu);
    const auto& cur = *kb_.label_memo->snap;
    if (!news(cur)) {
      memo_ = kb_.label_memo->snap;
      return;
    }
    LabelMemo::Layer layer;
    for (auto& [seed, cs] : entailed) {
      const LabelMemo::List* have = cur.entailed(seed);
      auto merged = std::make_shared<std::vector<Concept>>();
      if (have) std::set_union((*have)->begin(), (*have)->end(), cs.begin(), cs.end(), std::back_inserter(*merged));
      else *merged = cs;
      layer.entailed[seed] = std::move(merged);
    }
    for (std::uint32_t x : elements) {
      if (cur.labels + layer.labels >= LabelMemo::kMaxLabels) break;
      const Node& n = node(x);
      const std::uint64_t key = label_key(x);
      if (known_model(cur, key, n)) continue;
      auto& lists = layer.models[key];
      if (std::any_of(lists.begin(), lists.end(), [&](const LabelMemo::List& l) { return same_label(*l, n); }))
        continue;
      auto l = std::make_shared<std::vector<Concept>>();
      l->reserve(n.index.size());
      for (const auto& [c, pos] : n.index) l->push_back(c);
      lists.push_back(std::move(l));
      ++layer.labels;
    }
    auto next = cur.with(std::move(layer));
    kb_.label_memo->snap = next;
    memo_ = std::move(next);
  }

  // Some / AtLeast at a world that is not blocked.
  void generate(const Pending& it) {
    const std::uint32_t x = find(it.node);
    if (node(x).pruned || !has(x, it.c)) return;
    const CNode k = cn(it.c);
    if (k.kind == CK::Some ? some_satisfied(x, k) : at_least_satisfied(x, k)) return;
    if (borrow(x)) {
      s_.gen.push_back(it);  // after the borrowed concepts settle (blocking may follow)
      return;
    }
    if (blocked(x)) {
      s_.deferred.push_back(it);
      return;
    }
    const Dep cd = dep_of(x, it.c);
    const bool universal = k.a < kb_.role_count && kb_.universal[k.a];
    if (k.kind == CK::Some) {
      if (!universal && cn(k.b).kind == CK::Nominal) {
        if (auto itn = s_.nominal_node().find(cn(k.b).a); itn != s_.nominal_node().end()) {
          Dep d = cd;
          const std::uint32_t t = find(itn->second, d);
          d.add(dep_of(t, k.b));
          add_edge(x, k.a, t, d);
          return;
        }
      }
      const std::uint32_t y = universal ? new_node(kNone, true) : new_node(x, false);
      if (!universal) {
        note_seed(y, k.b);
        add_edge(x, k.a, y, cd);
      }
      push_add(y, k.b, cd);
      return;
    }
    std::vector<std::uint32_t> made;
    for (std::uint32_t i = 0; i < k.n && !error_; ++i) {
      const std::uint32_t y = universal ? new_node(kNone, true) : new_node(x, false);
      for (std::uint32_t z : made) {
        mut(y).distinct.push_back({z, cd});
        mut(z).distinct.push_back({y, cd});
      }
      made.push_back(y);
      if (!universal) {
        note_seed(y, k.b);
        add_edge(x, k.a, y, cd);
      }
      push_add(y, k.b, cd);
    }
  }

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

  // Choices among more options than this get the per-choice indexes below.
  static constexpr std::size_t kLongChoice = 8;
  Status apply_or(const Pending& it) {
    const std::uint32_t x = find(it.node);
    if (node(x).pruned || !has(x, it.c)) return Status::Nothing;
    const CNode& k = cn(it.c);
    if (holds_any(x, k.ops)) return Status::Nothing;
    if (blocked(x)) {
      s_.deferred.push_back(it);
      return Status::Nothing;
    }
    Dep trigger = dep_of(x, it.c);
    std::vector<Concept> open;
    for (Concept op : k.ops) {
      if (has(x, kb_.neg[op])) trigger.add(dep_of(x, kb_.neg[op]));
      else open.push_back(op);
    }
    if (open.size() > kLongChoice) drop_refuted_nominals(x, open, trigger);
    if (open.empty()) {
      clash(std::move(trigger));
      return Status::Clash;
    }
    if (open.size() > 1 && !kb_.interchangeable.empty()) drop_alike_nominals(open);
    if (open.size() == 1) {
      add(x, open[0], std::move(trigger));
      return Status::Progress;
    }
    if (lim_.named_disjuncts_last)
      std::stable_partition(open.begin(), open.end(), [&](Concept o) { return cn(o).kind != CK::Atom; });
    choice_ = Choice{ChoiceKind::Or, x, std::move(open), {}, std::move(trigger)};
    return Status::Choice;
  }

  // Nominal options {i} whose individual's world holds the complement of a
  // concept x holds: putting x there clashes at once, so each is settled here,
  // its reason joining the trigger, instead of in a branch of its own (one
  // per member of a long enumeration).
  void drop_refuted_nominals(std::uint32_t x, std::vector<Concept>& open, Dep& trigger) const {
    const Node& xn = node(x);
    std::vector<Concept> out;
    for (Concept op : open) {
      auto itn = cn(op).kind == CK::Nominal ? s_.nominal_node().find(cn(op).a) : s_.nominal_node().end();
      if (itn == s_.nominal_node().end()) {
        out.push_back(op);
        continue;
      }
      Dep why;
      const std::uint32_t t = find(itn->second, why);
      const Node& tn = node(t);
      const std::uint32_t* named = tn.position(op);
      std::optional<std::size_t> at;
      if (t != x && !tn.pruned && named != nullptr)
        for (std::size_t li = 0; li < xn.label.size() && !at; ++li)
          if (const Concept c = xn.label[li]; kb_.neg[c] != c)
            if (const std::uint32_t* p = tn.position(kb_.neg[c])) {
              why.add(tn.deps[*p]);
              at = li;
            }
      if (!at) {
        out.push_back(op);
        continue;
      }
      why.add(tn.deps[*named]);
      why.add(xn.deps[*at]);
      trigger.add(why);
    }
    open = std::move(out);
  }

  // Nominal options {i}, {j} of interchangeable individuals that nothing in
  // the state names yet (their worlds, if any, alike and unconnected): the
  // state maps onto itself when i and j swap, so {j} fails exactly when {i}
  // does and only the first such option of each group is tried.
  void drop_alike_nominals(std::vector<Concept>& open) const {
    // A long enumeration offers many such options: gather once which worlds
    // name which individual instead of scanning every world per option.
    std::size_t candidates = 0;
    for (Concept op : open)
      if (cn(op).kind == CK::Nominal && group_of(cn(op).a)) ++candidates;
    std::optional<absl::flat_hash_map<EntityId, std::vector<std::uint32_t>>> naming;
    if (candidates > kLongChoice) naming = worlds_naming();
    absl::flat_hash_map<std::uint32_t, std::vector<EntityId>> kept;  // group -> individuals kept
    std::vector<Concept> out;
    for (Concept op : open) {
      const CNode& k = cn(op);
      const auto g = k.kind == CK::Nominal ? group_of(k.a) : std::nullopt;
      if (!g || !unnamed_in_state(k.a, naming ? &*naming : nullptr)) {
        out.push_back(op);
        continue;
      }
      std::vector<EntityId>& same_group = kept[*g];
      if (std::any_of(same_group.begin(), same_group.end(), [&](EntityId i) { return swappable(i, k.a); })) continue;
      same_group.push_back(k.a);
      out.push_back(op);
    }
    open = std::move(out);
  }
  // The group of alike individuals `i` belongs to; the individual of an extra
  // assertion has an assertion of its own, so it is alike no other.
  std::optional<std::uint32_t> group_of(EntityId i) const {
    if (extra_ && (extra_->individual == i || (extra_->second && extra_->second->first == i))) return std::nullopt;
    auto it = kb_.interchangeable.find(i);
    if (it == kb_.interchangeable.end()) return std::nullopt;
    return it->second;
  }
  // Individual -> active worlds whose label holds its nominal or the complement.
  absl::flat_hash_map<EntityId, std::vector<std::uint32_t>> worlds_naming() const {
    absl::flat_hash_map<EntityId, std::vector<std::uint32_t>> out;
    for (std::uint32_t z = 0; z < s_.nodes.size(); ++z) {
      if (!active(z)) continue;
      for (Concept c : node(z).label)
        if (const CNode& k = cn(c); k.kind == CK::Nominal || k.kind == CK::NotNominal) out[k.a].push_back(z);
    }
    return out;
  }
  Concept nominal_concept(EntityId i) const { return kb_.index.at(CNode{CK::Nominal, i, 0, 0, {}}); }
  // No world but the individual's own names it, and that one has no edges,
  // no recorded distinctness and no narrowed maximum.
  bool unnamed_in_state(EntityId i, const absl::flat_hash_map<EntityId, std::vector<std::uint32_t>>* naming) const {
    const Concept pos = nominal_concept(i);
    const Concept neg = kb_.neg[pos];
    std::uint32_t own = kNone;
    if (auto it = s_.nominal_node().find(i); it != s_.nominal_node().end()) {
      own = it->second;
      const Node& n = node(own);
      if (n.merged != kNone || n.pruned || !n.edges.empty() || !n.distinct.empty() || !n.told_apart.empty() ||
          !n.narrowed.empty() || n.contains(neg))
        return false;
    }
    if (naming != nullptr) {
      auto it = naming->find(i);
      return it == naming->end() ||
             std::all_of(it->second.begin(), it->second.end(), [&](std::uint32_t z) { return z == own; });
    }
    for (std::uint32_t z = 0; z < s_.nodes.size(); ++z) {
      if (z == own || !active(z)) continue;
      if (node(z).contains(pos) || node(z).contains(neg)) return false;
    }
    return true;
  }
  // Both unnamed in the state; their worlds (both absent, or both present
  // with the same label up to the swap).
  bool swappable(EntityId i, EntityId j) const {
    auto it = s_.nominal_node().find(i);
    auto jt = s_.nominal_node().find(j);
    const bool hi = it != s_.nominal_node().end(), hj = jt != s_.nominal_node().end();
    if (hi != hj) return false;
    if (!hi) return true;
    const Node& a = node(it->second);
    const Node& b = node(jt->second);
    const Concept ni = nominal_concept(i), nj = nominal_concept(j);
    if (a.label.size() != b.label.size() || a.root != b.root || a.hash - mix(ni) != b.hash - mix(nj) ||
        !b.contains(nj))
      return false;
    for (Concept c : a.label) {
      if (c == ni) continue;
      if (c == nj || c == kb_.neg[nj] || !b.contains(c)) return false;
    }
    return true;
  }

  Status check_atmost(std::uint32_t x) {
    x = find(x);
    if (!active(x) || node(x).atmost == 0) return Status::Nothing;
    if (indirectly_blocked(x)) return Status::Nothing;  // re-examined in the final pass
    const std::vector<Concept> atmosts = node(x).atmosts;
    for (Concept c : atmosts) {
      const CNode& k = cn(c);
      std::vector<std::uint32_t> nb;
      for (const auto& e : node(x).edges)
        if (contains_sorted(e.roles, k.a)) nb.push_back(e.to);
      if (k.b != kTop) {
        for (std::uint32_t y : nb) {
          if (!has(y, k.b) && !has(y, kb_.neg[k.b])) {
            choice_ = Choice{ChoiceKind::Choose, y, {k.b}, {}, join(dep_of(x, c), edge_dep(x, y))};
            return Status::Choice;
          }
        }
      }
      std::vector<std::uint32_t> sel;
      Dep trigger = dep_of(x, c);
      for (std::uint32_t y : nb) {
        if (!has(y, k.b)) continue;
        sel.push_back(y);
        trigger.add(edge_dep(x, y));
        trigger.add(dep_of(y, k.b));
      }
      std::uint32_t bound = k.n;
      bool narrowed = false;
      for (const auto& nr : node(x).narrowed) {
        if (nr.c != c) continue;
        narrowed = true;
        if (nr.m < bound) bound = nr.m;
        trigger.add(nr.dep);
      }
      if (node(x).root && !narrowed && k.n > 0) {
        // A blockable world pointing at a nominal world under a maximum:
        // the neighbours the maximum counts get names of their own, so that
        // blocked copies of the predecessor cannot outnumber them.
        for (std::uint32_t y : sel) {
          if (blockable(y) && node(y).parent != x) {
            Dep why = dep_of(x, c);
            why.add(edge_dep(x, y));
            why.add(dep_of(y, k.b));
            // Neighbours known pairwise apart need that many names at least:
            // fewer would close at once.
            const auto [low, apart_why] = apart_neighbours(x, c, sel);
            if (low > k.n) break;  // the merges below find the clash
            why.add(apart_why);
            choice_ = Choice{ChoiceKind::NewNominals, x, {c}, {}, std::move(why)};
            choice_.bound = k.n;
            choice_.low = std::max<std::uint32_t>(1, low);
            return Status::Choice;
          }
        }
      }
      if (sel.size() <= bound) continue;
      std::vector<std::pair<std::uint32_t, std::uint32_t>> merges;
      const std::uint32_t xp = node(x).parent;
      std::size_t apart = 0;  // pairs that cannot merge
      for (std::size_t i = 0; i < sel.size(); ++i) {
        for (std::size_t j = i + 1; j < sel.size(); ++j) {
          std::uint32_t a = sel[i], b = sel[j];
          if (auto d = distinct_dep(a, b)) {
            trigger.add(*d);
            ++apart;
            continue;
          }
          // Labels that contradict each other: that merge would clash at once.
          if (auto d = label_conflict(a, b)) {
            trigger.add(*d);
            ++apart;
            continue;
          }
          std::uint32_t from, into;
          if (node(b).root && !node(a).root) { from = a; into = b; }
          else if (node(a).root && !node(b).root) { from = b; into = a; }
          else if (b == xp) { from = a; into = b; }
          else if (a == xp) { from = b; into = a; }
          else { from = std::max(a, b); into = std::min(a, b); }
          merges.push_back({from, into});
        }
      }
      if (merges.empty() || (bound == 1 && apart > 0)) {
        // At most one: every pair must become one world, so one pair that
        // cannot closes the world whatever is merged first.
        clash(tight_atmost_clash(x, c, sel, bound).value_or(std::move(trigger)));
        return Status::Clash;
      }
      if (bound == 1) {
        // Which pair merges first does not matter: all of them end as one.
        const auto [from, into] = merges[0];
        Dep why = dep_of(x, c);
        for (const auto& nr : node(x).narrowed)
          if (nr.c == c) why.add(nr.dep);
        for (std::uint32_t y : {from, into}) {
          why.add(edge_dep(x, y));
          why.add(dep_of(y, k.b));
        }
        merge(from, into, std::move(why));
        return Status::Progress;
      }
      if (merges.size() == 1) {
        merge(merges[0].first, merges[0].second, std::move(trigger));
        return Status::Progress;
      }
      // One world y is either one of those it may merge with, or apart from
      // all of them: a split of every model into cases that do not overlap
      // (a failed merge leaves y distinct from that world), where a choice
      // among all pairs would reach each partition in many orders. It rests
      // on nothing, the maximum only says when to make it.
      std::uint32_t y = kNone;
      for (const auto& [from, into] : merges) {
        for (std::uint32_t v : {from, into}) {
          if (y == kNone || (node(y).root && !node(v).root) || (node(y).root == node(v).root && v > y)) y = v;
        }
      }
      std::vector<std::pair<std::uint32_t, std::uint32_t>> of_y;
      for (const auto& m : merges)
        if (m.first == y || m.second == y) of_y.push_back(m);
      choice_ = Choice{ChoiceKind::Merge, x, {}, std::move(of_y), {}};
      choice_.apart = true;
      return Status::Choice;
    }
    return Status::Nothing;
  }

  // a and b are two worlds (a failed merge showed it; `dep` says why).
  void record_distinct(std::uint32_t a, std::uint32_t b, Dep dep) {
    a = find(a, dep);
    b = find(b, dep);
    if (a == b) {
      clash(std::move(dep));
      return;
    }
    if (distinct_dep(a, b)) return;
    mut(a).distinct.push_back({b, dep});
    mut(b).distinct.push_back({a, std::move(dep)});
    mark_dirty(a);
    mark_dirty(b);
  }

  // Some of `sel` that are pairwise apart (recorded distinct or with
  // contradicting labels), picked greedily in order until `stop` are found,
  // and why (their edges, fillers and distinctness).
  std::pair<std::uint32_t, Dep> apart_neighbours(std::uint32_t x, Concept c, const std::vector<std::uint32_t>& sel,
                                                 std::size_t stop = ~std::size_t{0}) const {
    const CNode& k = cn(c);
    std::vector<std::uint32_t> chosen;
    Dep d;
    for (std::uint32_t y : sel) {
      Dep apart;
      bool ok = true;
      for (std::uint32_t z : chosen) {
        auto why = distinct_dep(y, z);
        if (!why) why = label_conflict(y, z);
        if (!why) {
          ok = false;
          break;
        }
        apart.add(*why);
      }
      if (!ok) continue;
      chosen.push_back(y);
      d.add(apart);
      d.add(edge_dep(x, y));
      d.add(dep_of(y, k.b));
      if (chosen.size() >= stop) break;
    }
    return {static_cast<std::uint32_t>(chosen.size()), d};
  }

  // The maximum `c` at x cannot merge any two of `sel`: the clash needs only
  // bound + 1 of them, pairwise apart. Picking those resting on the fewest
  // choices lets backjumping skip choices that only added further neighbours.
  std::optional<Dep> tight_atmost_clash(std::uint32_t x, Concept c, const std::vector<std::uint32_t>& sel,
                                        std::uint32_t bound) const {
    const CNode& k = cn(c);
    auto top_level = [](const Dep& d) -> std::uint64_t {
      if (d.all) return ~0ull;
      return d.lv && !d.lv->empty() ? d.lv->back() + 1ull : 0ull;
    };
    std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
    for (std::uint32_t y : sel) order.push_back({top_level(join(edge_dep(x, y), dep_of(y, k.b))), y});
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& l, const auto& r) { return l.first < r.first; });
    std::vector<std::uint32_t> ordered;
    for (const auto& [lvl, y] : order) ordered.push_back(y);
    auto [count, d] = apart_neighbours(x, c, ordered, std::size_t{bound} + 1);
    if (count <= bound) return std::nullopt;
    d.add(dep_of(x, c));
    for (const auto& nr : node(x).narrowed)
      if (nr.c == c) d.add(nr.dep);
    return d;
  }

  // Applies alternative `i` of a choice; `d` is what it rests on.
  void apply_alternative(const Choice& c, std::size_t i, const std::vector<Dep>& failed, const Dep& d) {
    switch (c.kind) {
      case ChoiceKind::Or:
        // Semantic branching: the earlier disjuncts failed, so their negations hold.
        for (std::size_t j = 0; j < i; ++j) add(c.node, kb_.neg[c.options[j]], failed[j]);
        add(c.node, c.options[i], d);
        break;
      case ChoiceKind::Choose:
        if (i == 0) add(c.node, c.options[0], d);
        else add(c.node, kb_.neg[c.options[0]], failed[0]);
        break;
      case ChoiceKind::Merge:
        // The merges tried before failed: those worlds are apart.
        for (std::size_t j = 0; j < i && j < failed.size(); ++j)
          record_distinct(c.merges[j].first, c.merges[j].second, failed[j]);
        if (i < c.merges.size()) merge(c.merges[i].first, c.merges[i].second, d);
        else s_.dirty.push_back(find(c.node));
        break;
      case ChoiceKind::NewNominals: {
        const CNode& k = cn(c.options[0]);
        Dep why = d;
        const std::uint32_t x = find(c.node, why);
        const auto m = static_cast<std::uint32_t>(c.low + i);
        mut(x).narrowed.push_back({c.options[0], m, why});
        std::vector<std::uint32_t> made;
        for (std::uint32_t j = 0; j < m && !error_ && !s_.clash; ++j) {
          const std::uint32_t y = new_node(kNone, true);
          for (std::uint32_t z : made) {
            mut(y).distinct.push_back({z, why});
            mut(z).distinct.push_back({y, why});
          }
          made.push_back(y);
          add_edge(x, k.a, y, why);
          push_add(y, k.b, why);
        }
        s_.dirty.push_back(x);
        break;
      }
    }
  }

  // Opens a choice point: the first alternative rests on its own level.
  void open_choice() {
    const auto level = static_cast<std::uint32_t>(frames_.size());
    frames_.push_back(Frame{s_, std::move(choice_), 1, {}, {}});
    if (const std::uint32_t x = frames_.back().choice.node; x != kNone) {
      if (x >= frames_at_.size()) frames_at_.resize(x + 1, 0);
      ++frames_at_[x];
    }
    charge(state_bytes(s_));
    const Frame& f = frames_.back();
    Dep d = f.choice.trigger;
    d.add_level(level);
    apply_alternative(f.choice, 0, f.failed, d);
  }

  bool backtrack() {
    Dep d = s_.clash_dep;
    while (!frames_.empty()) {
      const auto level = static_cast<std::uint32_t>(frames_.size() - 1);
      Frame& f = frames_.back();
      if (!d.has(level)) {
        drop_frame();  // the clash does not rest on this choice
        continue;
      }
      Dep rest = d;
      rest.remove_level(level);
      f.failed.push_back(rest);
      f.fail_dep.add(rest);
      if (f.next + 1 < f.choice.size()) {
        s_ = f.saved;
        // The copies made on the failed branch are gone.
        saved_bytes_ -= f.bytes;
        f.bytes = state_bytes(f.saved);
        saved_bytes_ += f.bytes;
        restored_from(level, true);
        const std::size_t i = f.next++;
        Dep alt = f.choice.trigger;
        alt.add_level(level);
        apply_alternative(f.choice, i, f.failed, alt);
        return true;
      }
      Dep forced = f.fail_dep;
      forced.add(f.choice.trigger);
      if (f.next < f.choice.size()) {
        // Every other alternative failed: the last one follows from the
        // choice's premises and those failures, with no level of its own.
        s_ = std::move(f.saved);
        const Choice choice = std::move(f.choice);
        const std::vector<Dep> failed = std::move(f.failed);
        const std::size_t i = f.next;
        drop_frame();
        restored_from(level, false);
        apply_alternative(choice, i, failed, forced);
        return true;
      }
      d = std::move(forced);
      drop_frame();
    }
    return false;
  }

  // ---------------------------------------------------------------- loop
  Status expand() {
    while (true) {
      if (error_) return Status::Error;
      if (s_.clash) return Status::Clash;
      if (block_abort_ != nullptr) {
        fail(block_abort_);
        return Status::Error;
      }
      if ((++steps_ & 255u) == 0 && core::is_cancelled()) {
        fail("cancelled");
        return Status::Error;
      }
      if (s_.det_head < s_.det.size()) {
        Item it = std::move(s_.det[s_.det_head++]);
        if (s_.det_head > 4096 && s_.det_head * 2 > s_.det.size()) {
          s_.det.erase(s_.det.begin(), s_.det.begin() + static_cast<std::ptrdiff_t>(s_.det_head));
          s_.det_head = 0;
        }
        if (it.op == Op::Add) add(it.node, it.c, std::move(it.dep));
        else process(it);
        continue;
      }
      if (!s_.dirty.empty()) {
        const std::uint32_t x = s_.dirty.back();
        s_.dirty.pop_back();
        const Status st = check_atmost(x);
        if (st == Status::Choice || st == Status::Error || st == Status::Clash) return st;
        continue;
      }
      if (!s_.nondet.empty()) {
        const Pending it = s_.nondet.back();
        s_.nondet.pop_back();
        const Status st = apply_or(it);
        if (st == Status::Choice || st == Status::Clash) return st;
        continue;
      }
      if (s_.gen_head < s_.gen.size()) {
        const Pending it = s_.gen[s_.gen_head++];
        generate(it);
        continue;
      }
      const Status st = final_checks();
      if (block_abort_ != nullptr) {  // a verdict resting on unfinished blocking work is no verdict
        fail(block_abort_);
        return Status::Error;
      }
      if (st == Status::Progress) continue;
      return st;
    }
  }

  // Everything queued is done: re-examine blocked work, verify that every
  // rule is satisfied, then the keys and the data values.
  Status final_checks() {
    bool progress = false;
    if (!s_.deferred.empty()) {
      SharedList<Pending> keep;
      begin_block_query();  // no world changes in this loop: one query settles them all
      for (std::size_t i = s_.deferred.first(); i < s_.deferred.size(); ++i) {
        const Pending it = s_.deferred[i];
        const std::uint32_t x = find(it.node);
        if (node(x).pruned) continue;
        if (blocked_in(x, 0)) {
          keep.push_back(it);
          continue;
        }
        progress = true;
        if (++stall_ > static_cast<std::uint64_t>(lim_.stall) * 64 + lim_.expansions) fail("stall budget");
        if (cn(it.c).kind == CK::Or) s_.nondet.push_back(it);
        else s_.gen.push_back(it);
      }
      s_.deferred = std::move(keep);
      if (progress) return Status::Progress;
    }
    // Blocked status of every world, all settled in one query.
    std::vector<char> blocked_memo(s_.nodes.size(), 0);
    begin_block_query();
    for (std::uint32_t x = 0; x < s_.nodes.size(); ++x)
      if (active(x) && blockable(x)) blocked_memo[x] = blocked_in(x, 0) ? 1 : 0;
    if (block_abort_ != nullptr) {
      fail(block_abort_);
      return Status::Error;
    }
    for (std::uint32_t x = 0; x < s_.nodes.size(); ++x) {
      if (!active(x)) continue;
      const bool is_blocked = blocked_memo[x] != 0;
      const Node& n = node(x);
      for (std::size_t li = 0; li < n.label.size(); ++li) {
        const Concept c = n.label[li];
        const Dep& cd = n.deps[li];
        const CNode& k = cn(c);
        for (Concept t : kb_.told[c])
          if (!has(x, t)) { push_add(x, t, cd); progress = true; }
        for (std::uint32_t t : kb_.triggers_of[c]) {
          const Kb::Trigger& tr = kb_.triggers[t];
          if (tr.conds.front() == c && !has(x, tr.then) && fire(x, tr)) progress = true;
        }
        switch (k.kind) {
          case CK::And:
            for (Concept op : k.ops)
              if (!has(x, op)) { push_add(x, op, cd); progress = true; }
            break;
          case CK::Or:
            if (!is_blocked && !holds_any(x, k.ops)) {
              s_.nondet.push_back({x, c});
              progress = true;
            }
            break;
          case CK::Some:
            if (!is_blocked && !some_satisfied(x, k)) { s_.gen.push_back({x, c}); progress = true; }
            break;
          case CK::AtLeast:
            if (!is_blocked && !at_least_satisfied(x, k)) { s_.gen.push_back({x, c}); progress = true; }
            break;
          case CK::All:
            if (k.a < kb_.role_count && kb_.universal[k.a]) {
              for (std::uint32_t z = 0; z < s_.nodes.size(); ++z)
                if (active(z) && !has(z, k.b)) { push_add(z, k.b, cd); progress = true; }
              break;
            }
            for (const auto& e : n.edges)
              if (contains_sorted(e.roles, k.a) && !has(e.to, k.b)) { pass(x, e.to, k.b, join(cd, e.dep)); progress = true; }
            break;
          case CK::AllAuto: {
            const Automaton& aut = kb_.automata[k.a];
            if (aut.final_state[k.n] && !has(x, k.b)) { push_add(x, k.b, cd); progress = true; }
            for (const auto& [r, q2] : aut.moves[k.n]) {
              const Concept next = auto_concept(k.a, q2, k.b);
              if (r == kNone) {
                if (!has(x, next)) { push_add(x, next, cd); progress = true; }
                continue;
              }
              for (const auto& e : n.edges)
                if (contains_sorted(e.roles, r) && !has(e.to, next)) { pass(x, e.to, next, join(cd, e.dep)); progress = true; }
            }
            break;
          }
          case CK::Nominal: {
            auto itn = s_.nominal_node().find(k.a);
            if (itn != s_.nominal_node().end() && find(itn->second) != x) {
              s_.det.push_back({x, c, Op::Process, {}});
              progress = true;
            }
            break;
          }
          case CK::Self: {
            const EdgeRec* e = n.edge_to(x);
            if (!e || !contains_sorted(e->roles, k.a)) { s_.det.push_back({x, c, Op::Process, {}}); progress = true; }
            break;
          }
          default: break;
        }
      }
      for (Concept g : kb_.global)
        if (!has(x, g)) { push_add(x, g, {}); progress = true; }
      for (const auto& [g, d] : s_.global_extra)
        if (!has(x, g)) { push_add(x, g, d); progress = true; }
    }
    if (progress) return Status::Progress;
    for (std::uint32_t x = 0; x < s_.nodes.size(); ++x) {
      if (!active(x) || node(x).atmost == 0) continue;
      const Status st = check_atmost(x);
      if (st == Status::Choice || st == Status::Error || st == Status::Clash) return st;
      if (st == Status::Progress) return Status::Progress;
    }
    if (!kb_.keys.empty()) {
      const Status st = check_keys();
      if (st != Status::Nothing) return st;
    }
    if (kb_.has_data) {
      for (std::uint32_t x = 0; x < s_.nodes.size(); ++x) {
        if (!active(x) || node(x).data.empty() || indirectly_blocked(x)) continue;
        const DataVerdict v = oracle_->check(kb_, node(x).data);
        if (v == DataVerdict::Clash) {
          Dep d;
          for (Concept c : node(x).data) d.add(dep_of(x, c));
          clash(std::move(d));
          return Status::Clash;
        }
        if (v == DataVerdict::Unknown) {
          fail("data values not decided");
          return Status::Error;
        }
      }
    }
    return Status::Done;
  }

  // Named worlds a non-simple property reaches from x: it holds along every
  // path its automaton reads in the model the graph stands for. A world
  // below a blocked one is no element of it; a blocked world is its blocker
  // with the blocked world's own edges (under pairwise blocking only the one
  // to its parent, and the blocker's edge to its parent is not the element's).
  // Each world comes with why the first path found to it holds: its edges
  // and names, or everything once the path takes a blocker's edge (that step
  // rests on the blocking, which no fact's levels record).
  std::vector<std::pair<std::uint32_t, Dep>> named_reach(std::uint32_t x, Role p) const {
    const Automaton& aut = kb_.automata[kb_.automaton_of[p]];
    absl::flat_hash_map<std::pair<std::uint32_t, std::uint32_t>, Dep> seen;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> todo;
    auto visit = [&](std::uint32_t y, std::uint32_t q, Dep why) {
      if (seen.try_emplace({y, q}, std::move(why)).second) todo.push_back({y, q});
    };
    visit(x, aut.initial, {});
    std::vector<std::pair<std::uint32_t, Dep>> out;
    while (!todo.empty()) {
      const auto [y, q] = todo.back();
      todo.pop_back();
      const Dep path = seen.at({y, q});
      std::uint32_t at = y, skip = kNone;
      if (blockable(y)) {
        if (indirectly_blocked(y)) continue;
        begin_block_query();
        if (const std::uint32_t b = blocker_in(y, 0); b != kNone) {
          at = b;
          skip = pairwise_blocking() ? node(b).parent : kNone;
        }
      }
      if (aut.final_state[q] && node(y).individual != kNone) out.push_back({y, join(path, node(y).named_dep)});
      for (const auto& [r, q2] : aut.moves[q]) {
        if (r == kNone) {
          visit(y, q2, path);
          continue;
        }
        for (const auto& e : node(at).edges)
          if (e.to != skip && active(e.to) && contains_sorted(e.roles, r))
            visit(e.to, q2, at == y ? join(path, e.dep) : Dep::everything());
        if (at == y) continue;
        for (const auto& e : node(y).edges)
          if ((skip == kNone || e.to == node(y).parent) && active(e.to) && contains_sorted(e.roles, r))
            visit(e.to, q2, join(path, e.dep));
      }
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    out.erase(std::unique(out.begin(), out.end(), [](const auto& l, const auto& r) { return l.first == r.first; }),
              out.end());
    return out;
  }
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
  Dep data_key_dep(std::uint32_t x, EntityId p) const {
    Dep d;
    for (Concept c : node(x).data) {
      const CNode& k = cn(c);
      if (k.kind != CK::DataSome && k.kind != CK::DataMin) continue;
      if (k.a == p || (k.a < kb_.data_supers.size() &&
                       std::find(kb_.data_supers[k.a].begin(), kb_.data_supers[k.a].end(), p) !=
                           kb_.data_supers[k.a].end()))
        d.add(dep_of(x, c));
    }
    return d;
  }

  // Named individuals of a key's class that agree on every key property are
  // one. The merge rests on what the match used: both memberships of the
  // class, both names, the values and the edges (or paths) to the shared ones.
  Status check_keys() {
    std::vector<std::uint32_t> named;
    for (std::uint32_t x = 0; x < s_.nodes.size(); ++x)
      if (active(x) && node(x).individual != kNone) named.push_back(x);
    for (const auto& key : kb_.keys) {
      std::vector<std::uint32_t> members;
      for (std::uint32_t x : named)
        if (has(x, key.cls)) members.push_back(x);
      if (members.size() < 2) continue;
      // Data key values: only values pinned to one literal are decided here.
      // Named worlds each member reaches over a non-simple key property, on first use.
      using Reach = std::vector<std::pair<std::uint32_t, Dep>>;
      std::vector<std::vector<std::optional<Reach>>> reach(key.object_props.size(),
                                                           std::vector<std::optional<Reach>>(members.size()));
      auto reach_of = [&](std::size_t k, std::size_t m, Role p) -> const Reach& {
        auto& slot = reach[k][m];
        if (!slot) slot = named_reach(members[m], p);
        return *slot;
      };
      std::vector<std::vector<std::vector<std::string>>> data_values(members.size());
      for (std::size_t i = 0; i < members.size(); ++i) {
        for (EntityId p : key.data_props) {
          auto keys = oracle_->pinned_keys(kb_, node(members[i]).data, p);
          if (!keys) {
            fail("data keys");
            return Status::Error;
          }
          data_values[i].push_back(std::move(*keys));
        }
      }
      for (std::size_t i = 0; i < members.size(); ++i) {
        for (std::size_t j = i + 1; j < members.size(); ++j) {
          const std::uint32_t a = members[i], b = members[j];
          bool all = true;
          for (std::size_t p = 0; p < key.data_props.size() && all; ++p) {
            const auto& va = data_values[i][p];
            const auto& vb = data_values[j][p];
            all = std::any_of(va.begin(), va.end(),
                              [&](const std::string& k) { return std::find(vb.begin(), vb.end(), k) != vb.end(); });
          }
          if (!all) continue;
          Dep why = join(dep_of(a, key.cls), dep_of(b, key.cls));
          why.add(node(a).named_dep);
          why.add(node(b).named_dep);
          for (EntityId p : key.data_props) {
            why.add(data_key_dep(a, p));
            why.add(data_key_dep(b, p));
          }
          for (std::size_t k = 0; k < key.object_props.size() && all; ++k) {
            const Role p = key.object_props[k];
            if (kb_.automaton_of[p] != kNone) {
              const auto shared = shared_reach(reach_of(k, i, p), reach_of(k, j, p));
              if (!shared) all = false;
              else why.add(*shared);
              continue;
            }
            bool shared = false;
            for (const auto& e : node(a).edges) {
              if (!contains_sorted(e.roles, p) || node(e.to).individual == kNone) continue;
              const EdgeRec* eb = node(b).edge_to(e.to);
              if (eb && contains_sorted(eb->roles, p)) {
                shared = true;
                why.add(e.dep);
                why.add(eb->dep);
                why.add(node(e.to).named_dep);
                break;
              }
            }
            if (!shared) all = false;
          }
          if (all) {
            merge(std::max(a, b), std::min(a, b), std::move(why));
            return s_.clash ? Status::Clash : Status::Progress;
          }
        }
      }
    }
    return Status::Nothing;
  }
};

}  // namespace

struct PrimedAbox {
  explicit PrimedAbox(const Kb& kb, const Limits& lim) : engine(kb, lim) {}
  Engine engine;
};

PrimeStatus prime_abox(const Kb& kb, const Limits& limits, std::shared_ptr<const PrimedAbox>& out) {
  out.reset();
  if (kb.unsupported || core::is_cancelled()) return PrimeStatus::NotPrimed;
  auto p = std::make_shared<PrimedAbox>(kb, limits);
  const Status st = p->engine.prime();
  if (st == Status::Clash) return PrimeStatus::Inconsistent;
  if (st != Status::Done) {
    // It needs choices: a whole search, whose open choices every test
    // starts from (named disjuncts last first, as a consistency check).
    for (const bool named_last : {true, false}) {
      if (core::is_cancelled()) return PrimeStatus::NotPrimed;
      Limits l = limits;
      l.named_disjuncts_last = named_last;
      l.choice_cap = 0;
      p = std::make_shared<PrimedAbox>(kb, l);
      auto r = p->engine.prime_search();
      if (!r) continue;
      if (!*r) return PrimeStatus::Inconsistent;
      out = std::move(p);
      return PrimeStatus::Primed;
    }
    return PrimeStatus::NotPrimed;
  }
  out = std::move(p);
  return PrimeStatus::Primed;
}

TableauOutcome run_engine_primed(const Kb& kb, const PrimedAbox& primed, const std::vector<Concept>& root,
                                 const Limits& limits, ModelInfo* info) {
  if (core::is_cancelled()) {
    set_refusal_reason("cancelled");
    return std::unexpected(TableauError::budget(limits.expansions));
  }
  Engine engine(kb, limits);
  return engine.run_from(primed.engine, root, info);
}

TableauOutcome run_engine(const Kb& kb, const std::vector<Concept>& root, bool with_abox, const Limits& limits,
                          ModelInfo* info) {
  if (kb.unsupported) {
    set_refusal_reason(kb.unsupported_reason);
    return std::unexpected(TableauError::budget(limits.expansions));
  }
  if (core::is_cancelled()) {
    set_refusal_reason("cancelled");
    return std::unexpected(TableauError::budget(limits.expansions));
  }
  Engine engine(kb, limits);
  return engine.run(root, with_abox, info);
}

TableauOutcome run_engine_with(const Kb& kb, const ExtraAssertion& extra, const Limits& limits, ModelInfo* info) {
  auto loaded = [&](EntityId i) {
    if (!kb.individual_set.contains(i)) return false;
    if (extra.part == nullptr) return true;
    auto in = [i](const AboxPart* p) {
      return p != nullptr && std::find(p->individuals.begin(), p->individuals.end(), i) != p->individuals.end();
    };
    return in(extra.part) || in(extra.other_part);
  };
  if (kb.unsupported || !loaded(extra.individual) || (extra.second && !loaded(extra.second->first))) {
    set_refusal_reason(kb.unsupported ? kb.unsupported_reason : "individual outside the ABox");
    return std::unexpected(TableauError::budget(limits.expansions));
  }
  if (core::is_cancelled()) {
    set_refusal_reason("cancelled");
    return std::unexpected(TableauError::budget(limits.expansions));
  }
  Engine engine(kb, limits);
  engine.set_extra(extra);
  return engine.run({}, true, info);
}

std::shared_ptr<const LabelMemo::Snapshot> LabelMemo::Snapshot::with(Layer news) const {
  auto next = std::make_shared<Snapshot>();
  next->labels = labels + news.labels;
  next->layers = layers;
  auto top = std::make_shared<const Layer>(std::move(news));
  // Merge while the newest is at least half the one before: the layers
  // halve in size at least, so there are a logarithmic number of them and
  // each entry is copied a logarithmic number of times.
  while (!next->layers.empty() && next->layers.back()->size() <= 2 * top->size()) {
    auto merged = std::make_shared<Layer>(*next->layers.back());
    for (const auto& [seed, list] : top->entailed) merged->entailed[seed] = list;
    for (const auto& [key, lists] : top->models) {
      auto& into = merged->models[key];
      into.insert(into.end(), lists.begin(), lists.end());
    }
    merged->labels += top->labels;
    next->layers.pop_back();
    top = std::move(merged);
  }
  next->layers.push_back(std::move(top));
  return next;
}

}  // namespace kavrendil::tableau::detail
