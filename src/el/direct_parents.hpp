#pragma once
// What the whole-taxonomy extraction and the row-by-row update share: the
// base of a class read through its superclass, and a class's direct parents
// among its named subsumers.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "el/engine.hpp"

namespace kavrendil::el::detail {

// The base of a chain of classes read through their only superclass,
// remembered for every class on the walked chain.
class PassThroughBases {
 public:
  explicit PassThroughBases(const Engine& e) : e_(e), own_(e.concept_count(), kNone), memo_(own_) {}
  // On a memo kept by the caller (all kNone, and left so): a few lookups
  // then cost no table of the concepts' size.
  PassThroughBases(const Engine& e, std::vector<Cid>& kept) : e_(e), memo_(kept), borrowed_(true) {
    if (kept.size() < e.concept_count()) kept.resize(e.concept_count(), kNone);
  }
  PassThroughBases(const PassThroughBases&) = delete;
  PassThroughBases& operator=(const PassThroughBases&) = delete;
  ~PassThroughBases() {
    if (borrowed_)
      for (Cid x : set_) memo_[x] = kNone;
  }
  Cid operator()(Cid c) {
    walk_.clear();
    Cid b = c;
    while (e_.pass_through(b) != kNone && memo_[b] == kNone) {
      walk_.push_back(b);
      b = e_.pass_through(b);
    }
    if (memo_[b] != kNone) b = memo_[b];
    for (Cid x : walk_) memo_[x] = b;
    if (borrowed_) set_.insert(set_.end(), walk_.begin(), walk_.end());
    return b;
  }

 private:
  const Engine& e_;
  std::vector<Cid> own_;
  std::vector<Cid>& memo_;
  bool borrowed_ = false;
  std::vector<Cid> walk_;
  std::vector<Cid> set_;
};

// owl:Nothing, or a class whose context (its base's, when it is read through
// its superclass) holds a clash.
inline bool class_unsat(const Engine& e, PassThroughBases& base_of, core::EntityId id) {
  Cid c = e.entity_cid(id);
  if (c != kNone && e.pass_through(c) != kNone) c = base_of(c);
  const Context* cx = c == kNone ? nullptr : e.context(c);
  return id == e.bottom_ext() || (cx != nullptr && cx->unsat);
}

// `cands` holds a class's named subsumers outside its own group. Each one
// that lies below another is marked; the rest, its direct parents, go to
// `emit` in `cands` order. Classes go by the caller's ids (below n):
// `list(id)` gives a class's named subsumers as (pointer, length), `rep` a
// class's group representative (one of its members, so below n too),
// `ext_of` a concept's id as the caller's (not named or past n for other
// concepts), `cid_of` a class's concept; `mark` and `stamp` are the caller's
// scratch.
template <class List, class Rep, class ExtOf, class CidOf, class Emit>
void emit_direct_parents(const Engine& e, std::uint32_t n, std::vector<std::uint32_t>& cands,
                         std::vector<std::uint32_t>& mark, std::uint32_t& stamp, List&& list, Rep&& rep,
                         ExtOf&& ext_of, CidOf&& cid_of, Emit&& emit) {
  if (cands.empty()) return;
  if (++stamp == 0) {
    std::fill(mark.begin(), mark.end(), 0);
    stamp = 1;
  }
  // Marking from the candidate with the most subsumers first covers most of
  // the others; the order only saves work, the result does not depend on it.
  std::size_t best = 0;
  for (std::size_t i = 1; i < cands.size(); ++i)
    if (list(cands[i]).second > list(cands[best]).second) best = i;
  std::swap(cands[0], cands[best]);
  for (core::EntityId m : cands) {
    if (mark[m] == stamp) continue;
    // A class read through its superclass: the chain up to the base, then
    // the base's subsumers (a marked class has its subsumers marked).
    Cid v = cid_of(m);
    bool reached_marked = false;
    while (v != kNone && e.pass_through(v) != kNone) {
      std::uint32_t y = ext_of(e.pass_through(v));
      if (!is_named_concept(y) || y >= n || mark[y] == stamp) {
        reached_marked = true;
        break;
      }
      if (rep(y) != rep(m)) mark[y] = mark[rep(y)] = stamp;
      v = e.pass_through(v);
    }
    if (reached_marked) continue;
    const std::uint32_t base_ext = v == kNone ? m : ext_of(v);
    const core::EntityId base = is_named_concept(base_ext) && base_ext < n ? base_ext : m;
    auto [items, len] = list(base);
    for (std::uint32_t i = 0; i < len; ++i)
      if (rep(items[i]) != rep(m)) mark[items[i]] = mark[rep(items[i])] = stamp;
  }
  // A group is above a candidate as a whole: a member that is missing from
  // the lists (merged into its group's concept) is no direct parent either.
  for (core::EntityId m : cands)
    if (mark[m] != stamp && mark[rep(m)] != stamp) emit(m);
}

}  // namespace kavrendil::el::detail
