// The rules of a context's new link (process_link at its source,
// process_link_at_target at its successor, in batches when deferred): domains,
// ranges joined into the successor (range_conj), left-side existentials,
// chains and transitivity, self restrictions, and owl:Nothing passed back.
#include "el/engine_internal.hpp"

#include <algorithm>

#include <absl/container/inlined_vector.h>

namespace kavrendil::el::detail {

Cid Engine::range_conj(Cid filler, Pid p) {
  const auto& ranges = props_[p].range_star;
  // Every concept is below the ranges of a reflexive property already (they
  // are subsumers of owl:Thing), so its successors need no joined concept; a
  // fresh one would get its own self-link and so on without end.
  if (ranges.empty() || info_[filler].kind == ConceptKind::Individual || props_[p].reflexive) return filler;
  // A joined concept that holds these ranges already is its own join (chains
  // pass joined successors on; joining again would nest without end).
  if (info_[filler].kind == ConceptKind::RangeConj) {
    bool all = true;
    for (const auto& [d, owner] : ranges) {
      bool held = d == filler;
      for (std::size_t i = 0, n = sup_count(filler); i < n; ++i) {
        const SupEdge e = sup_at(filler, i);
        held = held || (e.to == d && e.kind == SupEdge::Kind::Definition);
      }
      if (!held) {
        all = false;
        break;
      }
    }
    if (all) return filler;
  }
  auto key = pair_key(filler, p);
  auto it = range_conj_cid_.find(key);
  if (it != range_conj_cid_.end()) return it->second;
  // A join of a join is flattened to its base filler and the union of the
  // ranges: joins named by their parts are finitely many, where nesting them
  // along chains and reflexive edges would go on without end.
  std::vector<Cid> parts;
  if (auto b = range_conj_parts_.find(filler); b != range_conj_parts_.end()) parts = b->second;
  else parts = {filler};
  for (const auto& [d, owner] : props_[p].range_star) parts.push_back(d);
  std::sort(parts.begin() + 1, parts.end());
  parts.erase(std::unique(parts.begin() + 1, parts.end()), parts.end());
  if (auto same = range_conj_by_parts_.find(parts); same != range_conj_by_parts_.end()) {
    range_conj_cid_.emplace(key, same->second);
    return same->second;
  }
  Cid t = new_concept(kEngineMadeBits | (made_count_++ & ~kEngineMadeBits), ConceptKind::RangeConj);
  range_conj_cid_.emplace(key, t);
  range_conj_by_parts_.emplace(parts, t);
  range_conj_parts_.emplace(t, parts);
  told_sups_[t].push_back({filler, SupEdge::Kind::Definition});
  rule_bits_[t] |= kHasSups;
  ++told_added_;
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (parts[i] != t && parts[i] != filler) told_sups_[t].push_back({parts[i], SupEdge::Kind::Definition});
  return t;
}

void Engine::add_exist(Cid x, Pid p, Cid filler, std::string_view rule, std::vector<ElFact>&& premises) {
  if (remote(x)) return send_exist(x, p, filler);
  Context* cx = ctx_[x].get();
  if (has_link_key(x, *cx, p, filler)) return;
  if (record_traces && !rule.empty()) trace(rule, std::move(premises), exist_fact(x, p, filler));
  Cid target = range_conj(filler, p);
  if (individual_concepts_ && info_[filler].kind == ConceptKind::Individual) {
    // The asserted object itself is the successor: it is in the ranges, but
    // only when the subject exists (an individual); a class below "some p .
    // {b}" may be empty.
    if (remote(filler)) send_init(filler);
    else init_context(filler);
    if (info_[x].kind == ConceptKind::Individual || x == top_) take_ranges(x, p, filler);
  }
  if (target != filler) {
    if (has_link_key(x, *cx, p, target)) {
      // Known through another filler: the key stays without a link.
      add_unlinked_key(x, *cx, p, filler);
      return;
    }
    if (record_traces) {
      std::vector<ElFact> prem{exist_fact(x, p, filler)};
      for (const auto& o : props_[p].range_origins) prem.push_back(o);
      trace(rules::kRangeConj, std::move(prem), exist_fact(x, p, target));
    }
  }
  Link link{p, target, filler};
  const bool remote_target = remote(target);
  if (remote_target) {
    send_back_link(target, p, x);
  } else {
    // The target was mostly saturated long ago and lies far from x in
    // memory: it is asked for now and read when the link's rules run
    // (which add x to its predecessors, see process_link), unless they
    // wait for a batch (which asks for it then).
    init_context(target);
    if (!defers_targets()) {
      const char* ct = reinterpret_cast<const char*>(ctx_[target].get());
      __builtin_prefetch(ct, 1);
      __builtin_prefetch(ct + 64, 1);
    }
  }
  cx = ctx_[x].get();
  push_link(x, *cx, link);
  queue_link(x, link, !remote_target);
  if (record_traces) trace_link_extras(x, link);
}

bool Engine::has_self_edge(Cid x, Pid p) const {
  const ContextExtra* more = ctx_[x]->extra.get();
  return more != nullptr && std::find(more->self_props.begin(), more->self_props.end(), p) != more->self_props.end();
}

// In a parallel run t's side runs in t's context, when t learns of the
// link (process_back_link); x's side runs here.
void Engine::process_link(const QueuedLink& q) {
  const Cid x = q.x;
  const Link& link = q.link;
  const Pid p = link.p;
  const Cid t = link.target;
  if (ctx_[x]->reached) nominal_on_link(x, link);
  if (!remote(t)) {
    // t learns of a new link together with the walk of its subsumers: the
    // subsumers it gains later reach x through its predecessors. A taken
    // link's walk gave the finished superclass what it gives x, and x took
    // that: on one thread it is not walked again (t's subsumers times the
    // links taken were most of the work on dense ontologies).
    if (deferred(q)) {
      defer_target(q);
    } else {
      if (q.fresh) ctx_[t]->pred.push_back({p, x});
      if (!q.taken || par_ != nullptr) process_link_at_target(x, p, t, link);
    }
  }
  // No pair of elements is related by owl:bottomObjectProperty.
  if (bottom_prop_ != kNone && sub_or_eq(p, bottom_prop_)) KAV_DERIVE(x, bottom_, rules::kBottomEx, exist_fact(x, p, t));
  // An individual linked to itself is its own successor too.
  if (link.self || (t == x && info_[x].kind == ConceptKind::Individual))
    for (const auto& [r, e] : neg_self_)
      if (sub_or_eq(p, r)) KAV_DERIVE(x, e, rules::kExLeft, sup_exist_fact(x, p, r, x));
  // Chains: x p t and t q u give x s u; x's predecessors w with w r x give
  // w s t. Contexts and their lists may grow meanwhile: indexes, not
  // iterators.
  for (std::size_t k = 0; k < chains_.size() + trans_chains_.size(); ++k) {
    const Chain ch = k < chains_.size() ? chains_[k] : trans_chains_[k - chains_.size()];
    if (sub_or_eq(p, ch.second))
      for (std::size_t i = 0; i < ctx_[x]->pred.size(); ++i) {
        const auto [q, w] = ctx_[x]->pred[i];
        if (!sub_or_eq(q, ch.first)) continue;
        if (link.self && w == x && has_self_edge(x, q))
          add_self(x, ch.sup, rules::kPropChain,
                   KAV_TRACED(chain_premises(k, sup_exist_fact(x, q, ch.first, x), sup_exist_fact(x, p, ch.second, x))));
        else
          add_exist(w, ch.sup, t, rules::kPropChain,
                    KAV_TRACED(chain_premises(k, sup_exist_fact(w, q, ch.first, x), sup_exist_fact(x, p, ch.second, t))));
      }
  }
  for (const auto& [d, owner] : props_[p].dom_star)
    KAV_DERIVE(x, d, rules::kPropertyDomain, sup_exist_fact(x, p, owner, t), told_origin(props_[owner].domains, d));
}

// On one thread a new link's target mostly lies far from the source in
// memory, out of cache. Its side of the link (the predecessor and the walk
// of its subsumers, one step as process_link has them) waits, and the
// waiting ones run in batches, by target: a target reached by several
// links is read once, and the next targets are asked for while one runs.
// A waiting link counts as queued work of its source, which therefore is
// not finished (its takers would miss what the walk gives it). Traces keep
// the order of the rules as they fire.
bool Engine::deferred(const QueuedLink& q) const {
  return par_ == nullptr && !record_traces && q.fresh && !q.taken && !q.link.self && q.x != q.link.target;
}

void Engine::defer_target(const QueuedLink& q) {
  if (target_waits_.size() < queued_.size()) target_waits_.resize(queued_.size(), 0);
  target_todo_.push_back(q);
  ++queued_[q.x];
  ++target_waits_[q.x];
  if (target_todo_.size() >= kTargetsWaiting) deliver_targets();
}

void Engine::deliver_target(const QueuedLink& q) {
  const Cid x = q.x;
  const Cid t = q.link.target;
  ctx_[t]->pred.push_back({q.link.p, x});
  process_link_at_target(x, q.link.p, t, q.link);
  --queued_[x];
  --target_waits_[x];
}

void Engine::deliver_targets() {
  std::vector<QueuedLink>& b = target_batch_;
  b.swap(target_todo_);
  std::sort(b.begin(), b.end(), [](const QueuedLink& a, const QueuedLink& c) { return a.link.target < c.link.target; });
  // In three steps ahead: the context pointers (and the sources' counts),
  // the contexts, then the lists that a target's step reads and grows.
  constexpr std::size_t kAhead = 8;
  const std::size_t n = b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 2 * kAhead < n) {
      const QueuedLink& f = b[i + 2 * kAhead];
      __builtin_prefetch(&ctx_[f.link.target]);
      __builtin_prefetch(&ctx_[f.x]);
      __builtin_prefetch(&queued_[f.x], 1);
    }
    if (i + kAhead < n) {
      const char* ct = reinterpret_cast<const char*>(ctx_[b[i + kAhead].link.target].get());
      __builtin_prefetch(ct, 1);
      __builtin_prefetch(ct + 64, 1);
    }
    if (i + kAhead / 2 < n) {
      const Context* ct = ctx_[b[i + kAhead / 2].link.target].get();
      ct->subs.prefetch();
      ct->pred.prefetch_write();
    }
    deliver_target(b[i]);
  }
  b.clear();
}

// The waiting links of d alone, ahead of the batch: d, all of whose pairs
// ran, may be finished then. They are mostly the last ones made. Returns
// whether their rules left d no work (no pair, no link: a chain may give d
// a link).
bool Engine::deliver_targets_of(Cid d) {
  const std::size_t links = link_todo_.size();
  for (std::size_t i = target_todo_.size(); i-- > 0 && target_waits_[d] != 0;) {
    if (target_todo_[i].x != d) continue;
    const QueuedLink q = target_todo_[i];
    target_todo_[i] = target_todo_.back();
    target_todo_.pop_back();
    deliver_target(q);
  }
  return queued_[d] == 0 && link_todo_.size() == links;
}

void Engine::process_link_at_target(Cid x, Pid p, Cid t, const Link& link) {
  if (par_ == nullptr) ++target_walks_;
  Context* ct = ctx_[t].get();
  if (record_traces) {
    if (t == link.filler)
      for (std::size_t i = 0; i < ct->subs.size(); ++i) {
        Cid c = ct->subs[i];
        if (c != t) trace_extra_exist(x, p, c, rules::kExFillerSub, {exist_fact(x, p, t), sub_fact(t, c)});
      }
  }
  if (ct->unsat) KAV_DERIVE(x, bottom_, rules::kBottomEx, exist_fact(x, p, t), sub_fact(t, bottom_));
  for (std::size_t k = 0; k < chains_.size() + trans_chains_.size(); ++k) {
    const Chain ch = k < chains_.size() ? chains_[k] : trans_chains_[k - chains_.size()];
    if (sub_or_eq(p, ch.first))
      for (std::size_t i = 0; i < ctx_[t]->succ.size(); ++i) {
        const Link l2 = ctx_[t]->succ[i];
        if (!sub_or_eq(l2.p, ch.second)) continue;
        // Two self-edges make one: the element is its own successor.
        if (link.self && l2.self)
          add_self(x, ch.sup, rules::kPropChain,
                   KAV_TRACED(chain_premises(k, sup_exist_fact(x, p, ch.first, x), sup_exist_fact(x, l2.p, ch.second, x))));
        else
          add_exist(x, ch.sup, l2.target, rules::kPropChain,
                    KAV_TRACED(chain_premises(k, sup_exist_fact(x, p, ch.first, t), sup_exist_fact(t, l2.p, ch.second, l2.target))));
      }
  }
  // The walk below gives what the last one through p gave while t's
  // subsumers are the same (they only grow) within one run of the rules.
  const bool cached = x != t && !record_traces;
  const std::uint32_t nsubs = static_cast<std::uint32_t>(ct->subs.size());
  if (cached && ct->walk_p == p && ct->walk_n == nsubs && ct->walk_run == run_count_) {
    for (std::size_t i = 0; i < ct->walk_k; ++i) KAV_DERIVE(x, ct->walk_out[i], rules::kExLeft);
    return;
  }
  absl::InlinedVector<Cid, 8> out;
  // t and its subsumers that fill a left-side existential or are one (when
  // x is t itself, deriving adds to the list walked: a copy is walked).
  absl::InlinedVector<Cid, 16> copy;
  if (x == t) {
    if (rule_bits_[t] & kNegMark) copy.push_back(t);
    for (Cid c : ct->subs)
      if (rule_bits_[c] & kNegMark) copy.push_back(c);
  }
  const std::size_t n = x == t ? copy.size() : ct->subs.size() + 1;
  const std::uint32_t up = up_mask(p);
  for (std::size_t i = 0; i < n; ++i) {
    const Cid c = x == t ? copy[i] : i == 0 ? t : ct->subs[i - 1];
    const std::uint8_t bits = rule_bits_[c];
    if ((bits & kNegMark) == 0) continue;
    if ((bits & kNegFiller) && (neg_mask(c) & up)) {
      for (const auto& [r, e] : neg_of(c)) {
        if (!sub_or_eq(p, r)) continue;
        if (cached) out.push_back(e);
        if (c == t) KAV_DERIVE(x, e, rules::kExLeft, sup_exist_fact(x, p, r, t));
        else KAV_DERIVE(x, e, rules::kExLeft, sup_exist_fact(x, p, r, t), sub_fact(t, c));
      }
    }
    if (bits & kTransSome) {
      const Pid r = info_[c].some_p;
      if (props_[r].transitive && sub_or_eq(p, r)) {
        if (cached) out.push_back(c);
        KAV_DERIVE_WITH(x, c, rules::kExLeftTrans, with_trans_origin({sup_exist_fact(x, p, r, t), sub_fact(t, c)}, r));
      }
    }
  }
  if (cached && out.size() <= Context::kWalkKept) {
    ct->walk_p = p;
    ct->walk_n = nsubs;
    ct->walk_run = run_count_;
    ct->walk_k = static_cast<std::uint8_t>(out.size());
    std::copy(out.begin(), out.end(), ct->walk_out);
  }
}

}  // namespace kavrendil::el::detail
