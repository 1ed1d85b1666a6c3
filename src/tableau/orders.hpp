#pragma once
// The orders a test's search is tried in, and the memory of which decided:
// brief looks in other orders before the usual ones, turns between the two
// disjunct orders under growing choice caps (entry.cpp runs them).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "core/env.hpp"
#include <absl/container/flat_hash_map.h>
#include "tableau/engine.hpp"
#include "tableau/kb.hpp"

namespace kavrendil::tableau::detail {

// Whether a run's outcome settles the question: a verdict, or an error no
// other order of the search would avoid (only a budget may differ).
inline bool decided(const TableauOutcome& r) {
  return r || r.error().kind != TableauError::Kind::Budget || core::is_cancelled();
}

// One run of an order sequence: the disjunct order and the share of the
// budget it gets.
struct Look {
  bool named_last = false;
  bool fewer_worlds = false;
  std::uint32_t share = 1;  // the run gets the whole budget / share

  Limits limits(Limits lim) const {
    lim.named_disjuncts_last = named_last;
    lim.fewer_worlds_first = fewer_worlds;
    lim.expansions = std::max<std::uint32_t>(lim.expansions / share, 1);
    return lim;
  }
};
// Named disjuncts last with a 64th of the budget: where it decides, it does
// so in a few thousand steps (wine's individuals: five thousand, where the
// fewer-worlds order searched half a million).
inline constexpr Look kNamedBriefly{true, false, 64};
// Fewer worlds first with an eighth of the budget, in either disjunct
// order. Counting-heavy ontologies that search for millions of steps in
// the plain orders often need a few thousand in this one; the budget
// bounds what the look costs where it does not help.
inline constexpr Look kFewerNamedBriefly{true, true, 8};
inline constexpr Look kFewerPlainBriefly{false, true, 8};
// The fewer-worlds turns of a capped sequence run under 64 times the first
// cap: their eighth of the budget bounds them, the cap only ends a thrash
// early, and in wide counting trees this order finds a model after a few
// thousand alternatives that the first cap cut short.
inline std::uint32_t fewer_worlds_cap(std::uint32_t first_cap) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{first_cap} * 64, std::numeric_limits<std::uint32_t>::max()));
}
// The plain order with a 64th of the budget, after the other brief looks:
// every order gets a brief turn before a whole-budget run, which may thrash
// through all of it (or end at the memory cap) where the plain order finds
// a model in sixty thousand steps.
inline constexpr Look kPlainBriefly{false, false, 64};
// The whole budget, named disjuncts last or as they come.
inline constexpr Look kNamedWhole{true, false, 1};
inline constexpr Look kPlainWhole{false, false, 1};

// A knowledge-base check tries a disjunction's named classes last first:
// a definition A ≡ D unfolds to ¬D ⊔ A, and choosing A adds D again (its
// successors, its own definitions) where ¬D is often already open. When
// that order runs out of budget the check runs again in the plain order
// (either order decides; the better one differs between ontologies). Brief
// looks come first, each order in turn.
inline constexpr std::array kCheckLooks{kNamedBriefly, kFewerNamedBriefly, kFewerPlainBriefly, kPlainBriefly,
                                        kNamedWhole,   kPlainWhole};
// The individuals' search that primed tests start from: the same search as
// a knowledge-base check, in the same looks (a refused one is not made
// twice). Without the plain fewer-worlds look it ran both whole orders to
// the budget where that look finds a model in a hundred steps.
inline constexpr std::array kPrimeLooks = kCheckLooks;
// A single satisfiability test looks briefly before its turns (which are
// capped by choices: the fewer-worlds order often needs more choices than
// the first caps allow, and few expansions).
inline constexpr std::array kTestLooks{kNamedBriefly, kFewerPlainBriefly};

// Alternatives a test may take after a clash with named disjuncts last (and
// choices it may open: eight times as many) before the other order gets a
// turn (pizza's tests open at most a few hundred).
inline constexpr std::uint32_t kNamedLastChoiceCap = 500;
// Caps of the runs that take turns between the two orders stop growing here.
inline constexpr std::uint32_t kMaxTurnCap = 1u << 17;
// Turns after the first two runs, at most (500 · 4⁵ passes kMaxTurnCap).
inline constexpr std::size_t kTurnSlots = 5;

// Clears what a run wrote into `info`, keeping what the caller asked for.
inline void reset_info(ModelInfo* info) {
  if (info == nullptr) return;
  ModelInfo fresh;
  fresh.want_individuals = info->want_individuals;
  fresh.probes = std::move(info->probes);
  fresh.element_probe = info->element_probe;
  *info = std::move(fresh);
}

// The order sequences, each with its own record in the knowledge base's
// OrderMemo: knowledge-base checks, the individuals' search, single tests
// (their looks, then turns), classification tests (turns).
enum class Sequence : std::uint8_t { Check, Prime, Single, Classify };

// The runs one test may make, in their usual order: `looks` first, then,
// when `first_cap` is set, turns between the two disjunct orders under
// growing choice caps:
// - named disjuncts last (smaller models) under the first cap, then, when
//   that cap ended it, fewer worlds first under the same cap counting only
//   alternatives taken after a clash, with an eighth of the budget (tried
//   first, its models held more possible subsumers, each a test of its
//   own: wine took 12 times as long);
// - a run the cap ended gives the other order a run under a cap four times
//   larger, and so on, each order in turn: the search one order makes long
//   the other often decides in a few thousand steps, and the better order
//   differs between tests (a plain run took four million expansions where
//   named last needed ten thousand steps). The work stays within a small
//   factor of the better order's (the caps grow geometrically). A model
//   that simply needs many choices is no long search: these turns count
//   only alternatives taken after a clash;
// - after the first plain turn, fewer worlds first in the plain order
//   under the same cap, with an eighth of the budget, unless a look made
//   that run already (uncapped): a counting test that every turn left
//   undecided within four million expansions took seven thousand in it;
// - any other refusal of a named-last run, or caps past kMaxTurnCap, leave
//   the test to the plain order, uncapped, as if never tried (a non-cap
//   refusal of a capped plain run stands: the uncapped run would follow the
//   same path to it).
//
// The memory: a run that decided earlier tests of the same sequence on
// this knowledge base goes first (the one with most wins, while they
// outnumber the times it went first and did not decide); when it does not
// decide, the usual order follows, that run's outcome reused where it
// comes. On an ontology where the brief looks always fail, or where tests
// need the third turn, later tests start with the run that decides them.
// Only the order of complete runs changes: every run of the usual order is
// still made (or its outcome reused) before a refusal, and any verdict is
// the answer (the orders never change one).
//
// A knowledge-base check and the individuals' search that primed tests
// start from run the same looks, but a consistency check, its probes and a
// classification compile the ontology each for themselves, each with an
// order memory of its own: the check searched again through every look its
// probes had found failing (seconds on small ontologies with nominals). The
// look that last decided the individuals' search is kept for the whole
// process per fingerprint of the ontology (its classes, individuals and
// assertions), and goes first in a standalone check's memory that has no
// wins of its own. Like the memory it only orders complete runs: a
// colliding fingerprint costs one run, never an answer.
std::uint64_t kb_fingerprint(const Kb& kb);

class IndividualsHints {
 public:
  static IndividualsHints& get() {
    static IndividualsHints hints;
    return hints;
  }
  std::optional<std::size_t> find(std::uint64_t key) {
    std::lock_guard lock(mu_);
    auto it = runs_.find(key);
    if (it == runs_.end()) return std::nullopt;
    return it->second;
  }
  void note(std::uint64_t key, std::size_t run) {
    std::lock_guard lock(mu_);
    // Bounded: a long process that reasons over many ontologies starts over.
    if (runs_.size() >= kMaxEntries && !runs_.contains(key)) runs_.clear();
    runs_[key] = static_cast<std::uint32_t>(run);
  }
  void clear() {
    std::lock_guard lock(mu_);
    runs_.clear();
  }
  static constexpr std::size_t kMaxEntries = 1024;

 private:
  std::mutex mu_;
  absl::flat_hash_map<std::uint64_t, std::uint32_t> runs_;
};

class Runs {
 public:
  Runs(const Kb& kb, Sequence seq, const Limits& lim, std::span<const Look> looks,
       std::optional<std::uint32_t> first_cap, ModelInfo* info)
      : kb_(&kb), memo_(kb.order_memo.get()), seq_(static_cast<std::size_t>(seq)), lim_(lim), looks_(looks),
        first_cap_(first_cap), info_(info) {
    // Both sequences of the individuals' search run the same looks.
    individuals_ = (seq == Sequence::Check || seq == Sequence::Prime) && !first_cap_ &&
                   looks_.size() == kCheckLooks.size();
    // Run i is the same run in every test of the sequence: the turns a
    // larger first cap leaves out keep their places.
    steps_ = looks_.size() + (first_cap_ ? 3 + kTurnSlots + 1 : 0);
    if (first_cap_)
      for (std::uint64_t cap = *first_cap_; cap < kMaxTurnCap && turns_ < kTurnSlots; cap *= 4) ++turns_;
    fewer_plain_looked_ = std::any_of(looks_.begin(), looks_.end(),
                                      [](const Look& l) { return l.fewer_worlds && !l.named_last; });
    done_.resize(steps_);
  }

  // A check with extra assertions searches more than the individuals: it
  // leaves no hint.
  void with_extra_assertions() { individuals_ = false; }
  // Only a check whose compiled form serves nothing else reads the hint: the
  // runs made leave lemmas and labels in the form's memory that later tests
  // search with, and the individuals' model a hinted look finds is another
  // one, so on a form that tests share, other tests may take other (and
  // longer) paths.
  void read_individuals_hint() { reads_hint_ = individuals_; }

  template <class Run>
  TableauOutcome operator()(Run&& run) {
    if (auto first = pick()) {
      auto r = step(*first, run);
      if (r || core::is_cancelled()) return r;
      memo_->misses[seq_][*first].fetch_add(1, std::memory_order_relaxed);
    }
    return usual(run);
  }

 private:
  // The run with most wins, while they outnumber its misses; none when that
  // is the usual first run.
  std::optional<std::size_t> pick() const {
    if (memo_ == nullptr) return std::nullopt;
    std::optional<std::size_t> best;
    std::uint32_t most = 0;
    for (std::size_t i = 0; i < steps_; ++i) {
      if (absent(i)) continue;
      const std::uint32_t w = memo_->wins[seq_][i].load(std::memory_order_relaxed);
      if (w > most && w > memo_->misses[seq_][i].load(std::memory_order_relaxed)) {
        most = w;
        best = i;
      }
    }
    if (!best && individuals_ && reads_hint_) {
      if (auto h = fingerprint() == 0 ? std::nullopt : IndividualsHints::get().find(fingerprint()); h && *h < steps_ &&
          memo_->misses[seq_][*h].load(std::memory_order_relaxed) == 0)
        best = *h;
    }
    if (best == 0) return std::nullopt;
    return best;
  }

  std::uint64_t fingerprint() const {
    // kNoFingerprint until computed; 0: the compiled form has no individuals.
    std::uint64_t f = memo_->fingerprint.load(std::memory_order_relaxed);
    if (f == OrderMemo::kNoFingerprint) {
      f = kb_fingerprint(*kb_);
      memo_->fingerprint.store(f, std::memory_order_relaxed);
    }
    return f;
  }

  // A turn this test's first cap leaves out, or the plain fewer-worlds
  // run where a look made it already (or no plain turn comes before it).
  bool absent(std::size_t i) const {
    if (!first_cap_ || i < looks_.size()) return false;
    if (i == fewer_plain_index()) return fewer_plain_looked_ || turns_ == 0;
    return i >= looks_.size() + 3 + turns_ && i + 1 < steps_;
  }
  std::size_t fewer_plain_index() const { return looks_.size() + 2; }

  Limits limits_of(std::size_t i) const {
    if (i < looks_.size()) return looks_[i].limits(lim_);
    const std::size_t t = i - looks_.size();
    Limits l = lim_;
    if (t == steps_ - looks_.size() - 1) return l;  // the plain order, uncapped
    l.named_disjuncts_last = true;
    l.choice_cap = *first_cap_;
    if (t == 1) {
      // Like the turns it counts only alternatives taken after a clash,
      // within an eighth of the budget: a model of a thousand worlds with
      // a few choices each, found with two clashes, was cut by the count of
      // choices opened and of blocking work.
      l = kFewerNamedBriefly.limits(l);
      l.cap_opened = false;
      l.choice_cap = fewer_worlds_cap(l.choice_cap);
    }
    if (t == 2) {
      // After the first plain turn.
      l = kFewerPlainBriefly.limits(l);
      l.cap_opened = false;
      l.choice_cap = fewer_worlds_cap(l.choice_cap);
    }
    if (t >= 3) {
      l.named_disjuncts_last = t % 2 == 0;
      l.cap_opened = false;
      for (std::size_t k = 3; k <= t; ++k) l.choice_cap *= 4;
    }
    return l;
  }

  // Run i, or its outcome when it was made already for this test.
  template <class Run>
  TableauOutcome step(std::size_t i, Run& run) {
    if (done_[i]) {
      set_refusal_reason(done_[i]->reason);
      return std::unexpected(done_[i]->error);
    }
    reset_info(info_);
    const Limits li = limits_of(i);
    const std::uint64_t spent0 = expansions_spent();
    const auto t0 = std::chrono::steady_clock::now();
    auto r = run(li);
    if (core::env_trace("KAVRENDIL_ORDER_TRACE"))
      std::fprintf(stderr, "order: fp %llx seq %zu run %zu named_last %d fewer %d cap %u budget %u -> %s %s (%llu exp, %.3fs)\n",
                   memo_ ? static_cast<unsigned long long>(fingerprint()) : 0ull, seq_, i, li.named_disjuncts_last, li.fewer_worlds_first, li.choice_cap, li.expansions,
                   r ? (*r ? "model" : "clash") : "refused", r ? "" : refusal_reason().c_str(),
                   static_cast<unsigned long long>(expansions_spent() - spent0),
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (r) {
      if (memo_ != nullptr) memo_->wins[seq_][i].fetch_add(1, std::memory_order_relaxed);
      if (memo_ != nullptr && individuals_ && fingerprint() != 0) IndividualsHints::get().note(fingerprint(), i);
    } else if (!decided(r)) {
      done_[i] = Done{r.error(), refusal_reason()};
    }
    return r;
  }

  template <class Run>
  TableauOutcome usual(Run& run) {
    TableauOutcome r = false;
    for (std::size_t i = 0; i < looks_.size(); ++i) {
      r = step(i, run);
      if (decided(r)) return r;
    }
    if (!first_cap_) return r;
    const std::size_t t0 = looks_.size();
    r = step(t0, run);
    if (!decided(r)) {
      // The turns read the first run's refusal reason.
      const std::string reason = refusal_reason();
      auto q = step(t0 + 1, run);
      if (q) return q;
      set_refusal_reason(reason);
    }
    auto ended_by_cap = [](const TableauOutcome& o) {
      return !o && o.error().kind == TableauError::Kind::Budget && !core::is_cancelled() &&
             refusal_reason() == kChoiceCapReason;
    };
    const std::size_t last = steps_ - 1;
    std::size_t i = t0 + 3;
    bool named_last = true;
    while (ended_by_cap(r) && i < t0 + 3 + turns_) {
      r = step(i++, run);
      named_last = !named_last;
      if (i == t0 + 4 && !decided(r) && !absent(fewer_plain_index())) {
        // The turns go on from the plain turn's refusal.
        const std::string reason = refusal_reason();
        auto q = step(fewer_plain_index(), run);
        if (q) return q;
        set_refusal_reason(reason);
      }
    }
    if (!r && (named_last || ended_by_cap(r))) r = step(last, run);
    return r;
  }

  struct Done {
    TableauError error;
    std::string reason;
  };
  const Kb* kb_;
  OrderMemo* memo_;
  bool individuals_ = false;
  bool reads_hint_ = false;
  std::size_t seq_;
  Limits lim_;
  std::span<const Look> looks_;
  std::optional<std::uint32_t> first_cap_;
  ModelInfo* info_;
  std::size_t steps_ = 0;
  std::size_t turns_ = 0;
  bool fewer_plain_looked_ = false;
  std::vector<std::optional<Done>> done_;
};

static_assert(kCheckLooks.size() <= OrderMemo::kSteps &&
              kTestLooks.size() + 3 + kTurnSlots + 1 <= OrderMemo::kSteps);

// The first choice cap of a test's turns. `individuals`: the test expands
// the ABox, whose own choices come on top.
inline std::uint32_t first_cap(const Kb& kb, bool individuals) {
  return kNamedLastChoiceCap + (individuals ? 16 * static_cast<std::uint32_t>(kb.individuals.size()) : 0);
}

// A search of the individuals alone (no test world, no extra assertion)
// that a budget refused is not made again with the same limits while the
// label memo it saw stands: it would search the same way.
template <class Run>
TableauOutcome individuals_alone(const Kb& kb, const Limits& l, Run&& run) {
  OrderMemo* memo = kb.order_memo.get();
  auto memo_now = [&]() -> std::shared_ptr<const void> {
    if (kb.label_memo == nullptr) return nullptr;
    std::lock_guard lock(kb.label_memo->mu);
    return kb.label_memo->snap;
  };
  if (memo == nullptr || kb.label_memo == nullptr) return run(l);
  // The memo's snapshot (kept alive here) also tells copies of the compiled
  // form apart: one that adds concepts gets a label memo of its own.
  const auto seen = memo_now();
  {
    std::lock_guard lock(memo->mu);
    for (const auto& f : memo->refused)
      if (f.limits == l && f.memo == seen) {
        set_refusal_reason(f.reason);
        return std::unexpected(f.error);
      }
  }
  auto r = run(l);
  if (!r && r.error().kind == TableauError::Kind::Budget && !core::is_cancelled() && memo_now() == seen) {
    std::lock_guard lock(memo->mu);
    memo->refused.push_back({l, seen, r.error(), refusal_reason()});
  }
  return r;
}

}  // namespace kavrendil::tableau::detail
