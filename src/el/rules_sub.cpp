// The rules of a context's new subsumer (process_sub): told superclasses
// and existentials, intersections, disjointness, the left-side existentials
// the subsumer fills, and the bulk take of a finished superclass's
// subsumers and links instead of deriving them again.
#include "el/engine_internal.hpp"

#include <algorithm>
#include <atomic>

namespace kavrendil::el::detail {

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

}  // namespace kavrendil::el::detail
