#pragma once
// For the engine's own files: the helpers every family of rules calls on
// each fact (a context's creation, the queues, the link keys, adding a
// subsumer or a self-edge) and the derivation macros. Inline so that the
// rules, the nominal rules and the passes between runs each keep them in
// line, and none of those files calls another for them.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "el/engine.hpp"

namespace kavrendil::el::detail {

inline std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; }

inline bool Engine::has(Cid x, Cid d) const { return x == d || ctx_[x]->subs.contains(d); }

// The keys of x's links: (p, filler) and (p, successor) of each link, the
// element's own edges only when traces are recorded (their derivation is
// traced once), and keys whose link went to a successor known through
// another filler. Short lists are scanned; longer ones keep a hash set.
inline constexpr std::size_t kLinkScan = 64;

inline bool Engine::has_link_key(Cid x, const Context& cx, Pid p, Cid k) const {
  if (const auto* keys = cx.link_keys()) return keys->contains(pair_key(p, k));
  return cx.succ.has_key(p, k, x, record_traces);
}

inline void Engine::add_link_keys(Cid x, Context& cx, const Link& l) const {
  if (l.self) {
    if (record_traces) cx.extra->link_keys->insert(pair_key(l.p, x));
    return;
  }
  cx.extra->link_keys->insert(pair_key(l.p, l.filler));
  cx.extra->link_keys->insert(pair_key(l.p, l.target));
}

inline void Engine::index_link_keys(Cid x, Context& cx) const {
  cx.more().link_keys = std::make_unique<absl::flat_hash_set<std::uint64_t>>();
  for (const Link& l : cx.succ) add_link_keys(x, cx, l);
}

inline void Engine::push_link(Cid x, Context& cx, const Link& l) const {
  cx.succ.push_back(l);
  if (cx.link_keys()) add_link_keys(x, cx, l);
  else if (cx.succ.size() > kLinkScan) index_link_keys(x, cx);
}

inline void Engine::add_unlinked_key(Cid x, Context& cx, Pid p, Cid k) const {
  if (!cx.link_keys()) index_link_keys(x, cx);
  cx.extra->link_keys->insert(pair_key(p, k));
}

inline void Engine::init_context(Cid c) {
  // The context pointer first: a link's target is mostly made already, and
  // its pointer is read next anyway.
  if (ctx_[c] || info_[c].has_context) return;
  info_[c].has_context = true;
  note_changed(c);
  ctx_[c].p = std::make_unique<Context>();
  queue_sub(c, c);
  if (top_used_ && c != top_) push_sub(c, top_, rules::kTopIntro, {});

  for (std::size_t i = 0; i < reflexive_.size(); ++i)
    add_self(c, reflexive_[i], rules::kReflexiveSelf, reflexive_premises(reflexive_[i]));
  // Individuals and owl:Thing are never empty.
  if (info_[c].kind == ConceptKind::Individual || c == top_) mark_reached(c, kNone, kNone);
}

inline void Engine::queue_sub(Cid x, Cid d) {
  if (par_ == nullptr) {
    if (x >= queued_.size()) queued_.resize(info_.size(), 0);
    todo_.push_back({x, d});
  } else {
    queue_local_sub(x, d);
  }
  ++queued_[x];
}

inline void Engine::queue_link(Cid x, const Link& link, bool fresh, bool taken) {
  const QueuedLink q{x, fresh, link, taken};
  if (par_ == nullptr) link_todo_.push_back(q);
  else queue_local_link(q);
}

inline void Engine::push_sub_untraced(Cid x, Cid d) {
  if (d == x) return;
  if (remote(x)) return send_sub(x, d);
  if (ctx_[x]->subs.insert(d).second) {
    ++nsubs_[x];
    note_changed(x);
    queue_sub(x, d);
  }
}

inline void Engine::push_sub(Cid x, Cid d, std::string_view rule, std::vector<ElFact>&& premises) {
  if (d == x) return;
  if (remote(x)) return send_sub(x, d);
  if (!ctx_[x]->subs.insert(d).second) return;
  ++nsubs_[x];
  note_changed(x);
  if (record_traces) trace(rule, std::move(premises), sub_fact(x, d));
  queue_sub(x, d);
}

// Premises are built only when traces are recorded.
#define KAV_TRACED(...) (record_traces ? (__VA_ARGS__) : std::vector<ElFact>{})
#define KAV_PREMISES(...) KAV_TRACED(std::vector<ElFact>{__VA_ARGS__})
// One set insertion per attempt; premises are built only for a new fact
// when traces are recorded. In a parallel run a fact for another context
// goes to its inbox (no traces there).
#define KAV_DERIVE_WITH(x, d, rule, premises)                                \
  do {                                                                       \
    Cid kav_x = (x), kav_d = (d);                                            \
    if (kav_d == kav_x) break;                                               \
    if (remote(kav_x)) {                                                     \
      send_sub(kav_x, kav_d);                                                \
    } else if (ctx_[kav_x]->subs.insert(kav_d).second) {                     \
      ++nsubs_[kav_x];                                                       \
      note_changed(kav_x);                                                   \
      if (record_traces) trace(rule, premises, sub_fact(kav_x, kav_d));      \
      queue_sub(kav_x, kav_d);                                               \
    }                                                                        \
  } while (0)
#define KAV_DERIVE(x, d, rule, ...) KAV_DERIVE_WITH(x, d, rule, KAV_PREMISES(__VA_ARGS__))

// x's own p-edge: x is in p's ranges, and the edge is a link like any other
// (domains, left-side existentials, chains), marked as a self-edge.
inline void Engine::add_self(Cid x, Pid p, std::string_view rule, std::vector<ElFact>&& premises) {
  Context* cx = ctx_[x].get();
  ThinVec<Pid>& self_props = cx->more().self_props;
  if (std::find(self_props.begin(), self_props.end(), p) != self_props.end()) return;
  self_props.push_back(p);
  if (record_traces && !has_link_key(x, *cx, p, x)) trace(rule, std::move(premises), exist_fact(x, p, x));
  take_ranges(x, p, x);
  Link link{p, x, x, true};
  push_link(x, *cx, link);
  cx->pred.push_back({p, x});
  queue_link(x, link);
}

// The premises name the link through the property whose range it is, and
// the range's axiom.
inline void Engine::take_ranges(Cid x, Pid p, Cid y) {
  for (const auto& [d, owner] : props_[p].range_star)
    KAV_DERIVE(y, d, rules::kPropertyRange, sup_exist_fact(x, p, owner, y), told_origin(props_[owner].ranges, d));
}

}  // namespace kavrendil::el::detail
