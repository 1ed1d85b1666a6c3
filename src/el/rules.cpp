// The completion rules: a context's new subsumer (process_sub) and new link
// (process_link, the target's side in process_link_at_target, in batches
// when deferred), bulk takes from finished superclasses, and the joins of a
// filler with a property's ranges. One file: the rules call each other's
// helpers on every fact, and they must inline.
#include "el/engine_internal.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <tuple>
#include <utility>

#include <absl/container/inlined_vector.h>

#include <fmt/format.h>

#include "core/cancel.hpp"
#include "el/threads.hpp"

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

// A context whose pairs all ran holds every subsumer that its told ones
// give. Then x, below it, takes its subsumers at once, and runs the rules
// only of those that do more than pass on their told superclasses (what a
// passive one passes on is among them already), and only where they may
// give x more than they gave d: an intersection or a disjointness fires in
// x and not in d only through a member of x's that d lacks (taken or
// coming later: its own run sees the rest), and the rules of a filler only
// through x's predecessors (a later one walks x's subsumers).
void Engine::add_sup(Cid x, Cid d) {
  if (d == x) return;
  Context& cx = *ctx_[x];
  if (!cx.subs.insert(d).second) return;
  ++nsubs_[x];
  note_changed(x);
  const Context* from = bulk_subsumers && !cx.reached ? finished_facts(d) : nullptr;
  if (from != nullptr) {
    const ConceptKind kind = info_[x].kind;
    if (kind == ConceptKind::Entity || kind == ConceptKind::Expr) {
      if (par_ == nullptr) ++bulk_takes_;
      else count_parallel_take(!owns(d));
      bool own_rules = !cx.pred.empty() || joins(x);
      auto run = [&](Cid y) {
        const TakenRules r = taken_rules(y);
        if (r == TakenRules::Always || (r == TakenRules::OwnFacts && own_rules)) queue_sub(x, y | kTaken);
      };
      std::uint32_t added = 0;
      cx.subs.insert_all(
          from->subs, x, [&](Cid b) { own_rules = own_rules || (b != d && joins(b)); },
          [&](Cid y) {
            ++added;
            run(y);
          });
      nsubs_[x] += added;
      run(d);
      take_links(x, d, *from);
      return;
    }
    if (par_ != nullptr && !owns(d)) let_go_published(d);  // not taken
  }
  queue_sub(x, d);
}

// The targets of links [lo, hi) are any classes, anywhere in memory, and
// most lists are short: a batch of them is asked for before its links run,
// their contexts, then their predecessor lists (the misses of a batch
// overlap, where one link after another would wait for each). On one
// thread only: in a parallel run another thread may be making a target's
// context.
void Engine::prefetch_targets(const LinkList& links, std::size_t lo, std::size_t hi) const {
  for (std::size_t i = lo; i < hi; ++i)
    if (const Context* c = ctx_[links.target(i)].get()) __builtin_prefetch(&c->pred);
  for (std::size_t i = lo; i < hi; ++i)
    if (const Context* c = ctx_[links.target(i)].get()) c->pred.prefetch_write();
}

// x, below the finished d, takes d's links (`facts`: d's context, or what
// another thread published of it): their rules gave d what they give x
// (d's subsumers and links, taken). t learns of the link; only the rules
// that read x's predecessors still run.
void Engine::take_links(Cid x, Cid d, const Context& facts) {
  const bool x_side = x_side_rules();
  Context& cx = *ctx_[x];
  const LinkList& from = facts.succ;
  // Without links of its own (mostly, the first superclass taken) x takes
  // d's list whole.
  bool whole = cx.succ.empty() && cx.link_keys() == nullptr;
  for (std::size_t i = 0, n = from.size(); whole && i < n; ++i) whole = !from[i].self;
  if (whole) {
    cx.succ.assign_grown(from);
    if (cx.succ.size() > kLinkScan) index_link_keys(x, cx);
  }
  const std::size_t n = from.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i % kTargetBatch == 0 && par_ == nullptr) prefetch_targets(from, i, std::min(n, i + kTargetBatch));
    take_link(x, cx, from[i], whole, x_side);
  }
  // What reaches d from now on reaches x too; from another thread's d,
  // also what reached it since it was published. Facts reach d through
  // its links to other threads, and through what d took itself from
  // another thread.
  if (par_ != nullptr && !owns(d)) send_taker(d, x);
  else if (par_ != nullptr) note_taker(d, x);
}

// One link of a finished superclass's for x (already in x's list when
// `listed`).
void Engine::take_link(Cid x, Context& cx, const Link& l, bool listed, bool x_side) {
  if (!listed) {
    if (l.self || has_link_key(x, cx, l.p, l.filler)) return;
    if (l.target != l.filler && has_link_key(x, cx, l.p, l.target)) {
      add_unlinked_key(x, cx, l.p, l.filler);
      return;
    }
    push_link(x, cx, l);
  }
  if (remote(l.target)) {
    send_taken_link(l.target, l.p, x);
  } else {
    init_context(l.target);
    ctx_[l.target]->pred.push_back({l.p, x});
  }
  if (x_side) queue_link(x, l, false, true);
}

bool Engine::x_side_rules() const {
  return !chains_.empty() || !trans_chains_.empty() || bottom_prop_ != kNone || !neg_self_.empty();
}

// Where x may take d's facts from: d when it is finished at this thread,
// else what d's home published of it when it finished there.
const Context* Engine::finished_facts(Cid d) {
  if (finished(d)) return ctx_[d].get();
  return par_ != nullptr && !owns(d) ? published(d) : nullptr;
}

bool Engine::finished(Cid d) {
  if (d == top_ || d == bottom_ || d >= queued_.size()) return false;
  if (par_ != nullptr && !owns(d)) return false;
  const Context* cd = ctx_[d].get();
  if (cd == nullptr || cd->reached) return false;
  if (queued_[d] != 0) {
    // Only links waiting for their targets: they run now.
    if (par_ != nullptr || d >= target_waits_.size() || target_waits_[d] != queued_[d] || !deliver_targets_of(d))
      return false;
  }
  const ConceptKind kind = info_[d].kind;
  return kind == ConceptKind::Entity || kind == ConceptKind::Expr;
}

// Which rules of y a context that took y from a finished superclass must
// run: none when they only add y's told superclasses and links, those that
// read the context's own subsumers and predecessors, or all (owl:Nothing,
// a self restriction: facts about the element itself).
Engine::TakenRules Engine::taken_rules(Cid y) {
  if (y == bottom_) return TakenRules::Always;
  const std::uint8_t bits = rule_bits_[y];
  // What y's block asks, kept (see block_taken_; threads store the same
  // value).
  TakenRules from_block = TakenRules::None;
  const bool kept = y < block_taken_.size();
  if (const std::uint8_t k = kept ? std::atomic_ref(block_taken_[y]).load(std::memory_order_relaxed) : 0; k != 0) {
    from_block = static_cast<TakenRules>(k - 1);
  } else {
    const ToldBlock b = told_block(y);
    if (b.nc != 0) from_block = TakenRules::OwnFacts;
    for (std::size_t i = 0; i < b.ne; ++i)
      if (b.exist(i).filler == kNone) from_block = TakenRules::Always;
    if (kept) std::atomic_ref(block_taken_[y]).store(static_cast<std::uint8_t>(from_block) + 1, std::memory_order_relaxed);
  }
  if (from_block == TakenRules::Always) return TakenRules::Always;
  if (bits & kHasExists)
    for (const ExistEdge& e : told_exists_[y])
      if (e.filler == kNone) return TakenRules::Always;
  constexpr std::uint8_t kOwn = kHasConj | kHasDisj | kNegFiller | kTransSome;
  return (bits & kOwn) || from_block == TakenRules::OwnFacts ? TakenRules::OwnFacts : TakenRules::None;
}

// Whether c is an intersection's operand or in a disjointness.
bool Engine::joins(Cid c) const { return (rule_bits_[c] & (kHasConj | kHasDisj)) || told_block(c).nc != 0; }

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

void Engine::process_sub(Cid x, Cid item) {
  const Cid d = item & ~kTaken;
  --queued_[x];
  Context* cx = ctx_[x].get();
  const std::uint8_t bits = rule_bits_[d];
  if (cx->reached) nominal_on_sub(x, d);
  if (d == bottom_) {
    cx->unsat = true;
    for (std::size_t i = 0; i < cx->pred.size(); ++i) {
      auto [p, w] = cx->pred[i];
      KAV_DERIVE(w, bottom_, rules::kBottomEx, exist_fact(w, p, x), sub_fact(x, bottom_));
    }
  }
  // The concept's block first, then what its lists gained since (a list
  // is read by index: it may move while rules run).
  const ToldBlock told = told_block(d);
  auto on_sup = [&](const SupEdge e) {
    if (!record_traces) return add_sup(x, e.to);
    switch (e.kind) {
      case SupEdge::Kind::Told:
        if (x == d) push_sub_untraced(x, e.to);
        else KAV_DERIVE(x, e.to, rules::kSubTransForward, sub_fact(x, d), sub_fact(d, e.to));
        break;
      case SupEdge::Kind::Structural:
        if (x == d) KAV_DERIVE(x, e.to, rules::kConjDecomp);
        else KAV_DERIVE(x, e.to, rules::kConjDecomp, sub_fact(x, d));
        break;
      case SupEdge::Kind::Definition:
        if (x == d) KAV_DERIVE(x, e.to, rules::kRangeConj);
        else KAV_DERIVE(x, e.to, rules::kConjDecomp, sub_fact(x, d));
        break;
      case SupEdge::Kind::Assertion:
        if (x == d) push_sub_untraced(x, e.to);
        else KAV_DERIVE(x, e.to, rules::kSubTransForward, sub_fact(x, d), sub_fact(d, e.to));
        break;
      case SupEdge::Kind::Weaken:
        if (x == d) KAV_DERIVE(x, e.to, rules::kExLeftTrans);
        else KAV_DERIVE(x, e.to, rules::kExLeftTrans, sub_fact(x, d));
        break;
    }
  };
  if ((item & kTaken) == 0) {
    for (std::size_t i = 0; i < told.ns; ++i) on_sup(told.sup(i));
    for (std::size_t i = 0; (bits & kHasSups) && i < told_sups_[d].size(); ++i) on_sup(told_sups_[d][i]);
  }
  auto on_exist = [&](const ExistEdge e) {
    if (e.filler == kNone) {  // a self restriction
      if (x == d) add_self(x, e.p, rules::kExDecomp, {});
      else add_self(x, e.p, rules::kExDecomp, KAV_PREMISES(sub_fact(x, d)));
      cx = ctx_[x].get();
      return;
    }
    switch (e.kind) {
      case SupEdge::Kind::Told:
      case SupEdge::Kind::Assertion:
        if (x == d) add_exist(x, e.p, e.filler, {}, {});
        else add_exist(x, e.p, e.filler, rules::kExInherit,
                       KAV_PREMISES(sub_fact(x, d), exist_fact(d, e.p, e.filler)));
        break;
      default:
        if (x == d) add_exist(x, e.p, e.filler, rules::kExDecomp, {});
        else add_exist(x, e.p, e.filler, rules::kExDecomp, KAV_PREMISES(sub_fact(x, d)));
        break;
    }
    cx = ctx_[x].get();
  };
  // A taken pair's links came with its subsumer's (see take_links), but
  // for the element's own edges.
  const bool taken = (item & kTaken) != 0;
  for (std::size_t i = 0; i < told.ne; ++i)
    if (const ExistEdge e = told.exist(i); !taken || e.filler == kNone) on_exist(e);
  for (std::size_t i = 0; (bits & kHasExists) && i < told_exists_[d].size(); ++i)
    if (const ExistEdge e = told_exists_[d][i]; !taken || e.filler == kNone) on_exist(e);
  auto on_conj = [&](const std::uint32_t cj) {
    const Cid* w = conj_words_.data() + conj_at_[cj];  // the result, then the operands
    const Cid* end = conj_words_.data() + conj_at_[cj + 1];
    if (has(x, w[0])) return;
    for (const Cid* op = w + 1; op != end; ++op)
      if (!has(x, *op)) return;
    std::vector<ElFact> prem;
    if (record_traces)
      for (Cid op : conjs_[cj].ops)
        if (op != x) prem.push_back(sub_fact(x, op));
    push_sub(x, w[0], rules::kConjIntro, std::move(prem));
  };
  for (std::size_t i = 0; i < told.nc; ++i) on_conj(told.conj(i));
  for (std::size_t i = 0; (bits & kHasConj) && i < conj_of_[d].size(); ++i) on_conj(conj_of_[d][i]);
  if (bits & kHasDisj) {
    for (std::uint32_t g : disj_of_[d]) {
      if (has(x, bottom_)) break;
      const DisjGroup& grp = disj_[g];
      // The other member x is also below: the smaller of the group and x's
      // subsumers is walked.
      Cid other = kNone;
      if (grp.count.at(d) >= 2) {
        other = d;
      } else if (grp.members.size() <= 16 || grp.members.size() <= cx->subs.size()) {
        for (Cid m : grp.members)
          if (m != d && has(x, m)) {
            other = m;
            break;
          }
      } else {
        if (d != x && grp.count.contains(x)) other = x;
        for (std::size_t i = 0; other == kNone && i < cx->subs.size(); ++i) {
          Cid m = cx->subs[i];
          if (m != d && grp.count.contains(m)) other = m;
        }
      }
      if (other == kNone) continue;
      std::vector<ElFact> prem;
      if (record_traces) {
        if (x != d) prem.push_back(sub_fact(x, d));
        if (x != other && other != d) prem.push_back(sub_fact(x, other));
        prem.push_back(grp.origin);
      }
      push_sub(x, bottom_, rules::kDisjointClash, std::move(prem));
    }
  }
  if (bits & kNegFiller) {
    for (const auto& [r, e] : neg_of(d))
      for (std::size_t i = 0; i < cx->pred.size(); ++i) {
        auto [s, w] = cx->pred[i];
        if (!sub_or_eq(s, r)) continue;
        if (x == d) KAV_DERIVE(w, e, rules::kExLeft, sup_exist_fact(w, s, r, x));
        else KAV_DERIVE(w, e, rules::kExLeft, sup_exist_fact(w, s, r, x), sub_fact(x, d));
      }
  }
  if (bits & kTransSome) {
    Pid r = info_[d].some_p;
    if (props_[r].transitive)
      for (std::size_t i = 0; i < cx->pred.size(); ++i) {
        auto [s, w] = cx->pred[i];
        if (sub_or_eq(s, r))
          KAV_DERIVE_WITH(w, d, rules::kExLeftTrans, with_trans_origin({sup_exist_fact(w, s, r, x), sub_fact(x, d)}, r));
      }
  }
  if (record_traces && x != d && info_[x].kind != ConceptKind::RangeConj) {
    for (std::size_t i = 0; i < cx->pred.size(); ++i) {
      auto [s, w] = cx->pred[i];
      trace_extra_exist(w, s, d, rules::kExFillerSub, {exist_fact(w, s, x), sub_fact(x, d)});
    }
  }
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
