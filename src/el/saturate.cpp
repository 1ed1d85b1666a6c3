// A saturation from start to end: the passes before the rules run, the
// run to a fixpoint (here on one thread, or the parallel run), the passes
// between runs (facts of classes below individuals, self-edges, and the
// classes whose nominal facts need a saturation of their own, on a copy of
// the engine that saturates in turn), and the incremental re-run after
// added axioms.
#include "el/engine_internal.hpp"

#include <algorithm>
#include <memory>

#include "core/cancel.hpp"

namespace kavrendil::el::detail {

// The individuals were queued in their map's order, which differs between
// processes: a traced run takes them in id order (in the same places), so
// that its explanations do not differ.
void Engine::order_individual_roots() {
  std::vector<std::size_t> at;
  std::vector<Cid> ids;
  for (std::size_t i = 0; i < pending_init_.size(); ++i)
    if (info_[pending_init_[i]].kind == ConceptKind::Individual) {
      at.push_back(i);
      ids.push_back(pending_init_[i]);
    }
  std::sort(ids.begin(), ids.end());
  for (std::size_t k = 0; k < at.size(); ++k) pending_init_[at[k]] = ids[k];
}

void Engine::saturate() {
  if (cancelled_ || core::is_cancelled()) {
    cancelled_ = true;
    return;
  }
  place_told(threads);
  if (record_traces) emit_renamed_told();
  link_data_concepts();
  {
    // The passes over every concept before the rules run: on the loading's
    // team, when it kept one, or on one of their own when the concepts are
    // many (lent to the parallel run's first passes, and let go before the
    // rules run: idle, they would hold memory).
    const bool first = compress && !saturated_once_;
    std::unique_ptr<BlockTeam> kept = kept_team.take();
    constexpr std::size_t kOwnTeamMin = std::size_t{1} << 17;
    if (kept == nullptr && threads > 1 && info_.size() >= kOwnTeamMin && (first || rule_index_dirty_ || props_dirty_)) {
      kept = std::make_unique<BlockTeam>(threads);
      team_lent_ = true;
    }
    BlockTeam* const team = kept.get();
    finalize_properties(team);
    if (first) {
      collapse_told_cycles(team);
      mark_pass_through(team);
    }
    build_rule_index(team);
    kept_team.keep(std::move(kept));
  }
  const bool parallel = parallel_fits();
  ran_parallel_ = parallel;
  if (!parallel && std::exchange(team_lent_, false)) kept_team.take();
  if (!parallel) {
    if (record_traces) order_individual_roots();
    // The work list is a stack: the context started last runs first.
    const std::vector<Cid> order = dependency_order(pending_init_);
    for (std::size_t i = order.size(); i-- > 0;) {
      Cid c = order[i];
      if (pass_through(c) == kNone) init_context(c);
    }
    pending_init_.clear();
  }
  triggers_.clear();
  trigger_set_.clear();
  changed_props_.clear();
  changed_prop_set_.clear();
  run_to_fixpoint(parallel);
  if (!cancelled_ && !in_root_run_ && complete_nominal_roots()) run_to_fixpoint(false);
  saturated_once_ = true;
  top_applied_ = top_used_;
  saturated_limit_ = static_cast<Cid>(info_.size());
}

// What the next work item reads first, asked for while this one runs (on
// one thread, most of what it reads is far from what the last one read): a
// link's target's subsumers (its context was asked for when the link was
// made), a pair's told block.
void Engine::prefetch_next() const {
  if (!link_todo_.empty()) {
    if (deferred(link_todo_.back())) return;  // its target is asked for in its batch
    if (const Context* ct = ctx_[link_todo_.back().link.target].get()) ct->subs.prefetch();
  } else if (!todo_.empty()) {
    const Cid d = todo_.back().d & ~kTaken;
    if (rule_bits_[d] & kFlat) __builtin_prefetch(told_words_.data() + told_off_[d]);
  }
}

void Engine::run_to_fixpoint(bool parallel) {
  // A new run may have new rules: the kept walks of the last runs go. The
  // count restarts after 255 runs, and then no kept walk may survive.
  if (++run_count_ == 0) {
    for (const ContextPtr& c : ctx_)
      if (c) c->walk_p = kNone;
    run_count_ = 1;
  }
  build_rule_index();
  build_told_index();
  build_conj_words();
  block_taken_.assign(info_.size(), 0);
  queued_.resize(info_.size(), 0);
  const ArenaScope scope(arenas_.at(0));
  // Polled every few hundred rules (a call, a thread-local read and an
  // atomic load): one rule may walk thousands of links.
  constexpr std::uint32_t kPollMask = 255;
  std::uint32_t steps = 0;
  do {
    if (parallel) {
      saturate_parallel();
      if (cancelled_) return;
      continue;
    }
    for (;;) {
      if ((++steps & kPollMask) == 0 && core::is_cancelled()) {
        cancelled_ = true;
        return;
      }
      if (!link_todo_.empty()) {
        const QueuedLink q = link_todo_.back();
        link_todo_.pop_back();
        prefetch_next();
        process_link(q);
        continue;
      }
      if (!todo_.empty()) {
        Item it = todo_.back();
        todo_.pop_back();
        prefetch_next();
        process_sub(it.x, it.d);
        continue;
      }
      if (!target_todo_.empty()) {
        deliver_targets();
        continue;
      }
      break;
    }
  } while (copy_nominal_facts() | nominal_self_edges());
}

// A class below {a} holds what a's context derived from outside (the
// ranges of a's asserted links): the other rules reach it through a's told
// knowledge only. Returns whether anything was added.
bool Engine::copy_nominal_facts() {
  if (!nominal_sups_) return false;
  bool added = false;
  for (Cid y = 0; y < info_.size(); ++y) {
    if (!info_[y].has_context) continue;
    // The individuals first: deriving adds to y's subsumers.
    std::vector<Cid> individuals;
    for (Cid a : ctx_[y]->subs)
      if (info_[a].kind == ConceptKind::Individual && info_[a].has_context) individuals.push_back(a);
    for (const Cid a : individuals) {
      std::vector<Cid> missing;
      for (Cid d : ctx_[a]->subs)
        if (d != y && !ctx_[y]->subs.contains(d)) missing.push_back(d);
      for (Cid d : missing) KAV_DERIVE(y, d, rules::kSubTransForward, sub_fact(y, a), sub_fact(a, d));
      added = added || !missing.empty();
    }
  }
  return added;
}

void Engine::refire_changes() {
  place_told(threads);
  link_data_concepts();
  finalize_properties();
  const bool need_top = top_used_ && !top_applied_;
  // A pair holding a concept made since the last saturation is still queued
  // and runs with the rules as they are now: only older triggers need their
  // pairs run again. Most additions name new classes only, and then no
  // context needs a look.
  std::vector<Cid> old_triggers;
  for (Cid t : triggers_)
    if (t < saturated_limit_) old_triggers.push_back(t);
  const bool walk_links = !changed_props_.empty() || self_rules_added_;
  if (old_triggers.empty() && !walk_links && !need_top) return;
  for (Cid c = 0; c < info_.size(); ++c) {
    if (!info_[c].has_context) continue;
    Context* cx = ctx_[c].get();
    // Walk the shorter side: the triggers, or the context and its
    // subsumers.
    if (old_triggers.size() <= cx->subs.size() + 1) {
      for (Cid t : old_triggers)
        if (t == c || cx->subs.contains(t)) queue_sub(c, t);
    } else if (!old_triggers.empty()) {
      if (c < saturated_limit_ && trigger_set_.contains(c)) queue_sub(c, c);
      for (Cid t : cx->subs)
        if (t < saturated_limit_ && trigger_set_.contains(t)) queue_sub(c, t);
    }
    if (walk_links) {
      std::size_t n = cx->succ.size();
      for (std::size_t i = 0; i < n; ++i) {
        Link link = ctx_[c]->succ[i];
        if (link.self) {
          // The element is its own successor: it takes new ranges itself.
          if (!changed_prop_set_.contains(link.p) && !self_rules_added_) continue;
          if (changed_prop_set_.contains(link.p)) take_ranges(c, link.p, c);
          queue_link(c, link);
          continue;
        }
        if (self_rules_added_ && link.target == c && info_[c].kind == ConceptKind::Individual)
          queue_link(c, link);
        if (!changed_prop_set_.contains(link.p)) continue;
        // An asserted object is its own successor: it takes new ranges itself.
        if (info_[link.filler].kind == ConceptKind::Individual &&
            (info_[c].kind == ConceptKind::Individual || c == top_))
          take_ranges(c, link.p, link.filler);
        // A property that gained ranges joins them into a new successor.
        Cid target = range_conj(link.filler, link.p);
        if (target != link.target && !has_link_key(c, *ctx_[c], link.p, target)) {
          if (record_traces) {
            std::vector<ElFact> prem{exist_fact(c, link.p, link.filler)};
            for (const auto& o : props_[link.p].range_origins) prem.push_back(o);
            trace(rules::kRangeConj, std::move(prem), exist_fact(c, link.p, target));
          }
          init_context(target);
          Link nl{link.p, target, link.filler};
          push_link(c, *ctx_[c], nl);
          ctx_[target]->pred.push_back({link.p, c});
          queue_link(c, nl);
          if (record_traces) trace_link_extras(c, nl);
        }
        queue_link(c, link);
      }
    }
    if (need_top && c != top_) push_sub(c, top_, rules::kTopIntro, {});
    for (Pid p : reflexive_)
      if (changed_prop_set_.contains(p)) add_self(c, p, rules::kReflexiveSelf, reflexive_premises(p));
  }
  self_rules_added_ = false;
}

// Named classes, not reached, whose successors (through contexts not
// reached) lie below an individual or link to one through a property with
// ranges.
std::vector<Cid> Engine::nominal_roots() const {
  // Without individuals (the copies' own one is made outside the engine's
  // map, and copies look for no roots) no class is such a root.
  if (individual_cid_.empty()) return {};
  const std::size_t n = info_.size();
  std::vector<std::uint8_t> need(n, 0);
  std::vector<Cid> stack;
  for (Cid y = 0; y < n; ++y) {
    const Context* cy = ctx_[y].get();
    if (cy == nullptr || cy->reached || cy->unsat) continue;
    bool local = false;
    for (std::size_t i = 0; !local && i < cy->subs.size(); ++i) {
      const Cid d = cy->subs[i];
      local = d != y && info_[d].kind == ConceptKind::Individual;
    }
    for (std::size_t i = 0; !local && i < cy->succ.size(); ++i) {
      const Link& l = cy->succ[i];
      local = !l.self && info_[l.filler].kind == ConceptKind::Individual && !props_[l.p].range_star.empty();
    }
    if (local) {
      need[y] = 1;
      stack.push_back(y);
    }
  }
  while (!stack.empty()) {
    const Cid y = stack.back();
    stack.pop_back();
    for (const auto& [p, w] : ctx_[y]->pred) {
      const Context* cw = ctx_[w].get();
      if (need[w] || cw->reached || cw->unsat) continue;
      need[w] = 1;
      stack.push_back(w);
    }
  }
  std::vector<Cid> roots;
  for (Cid y = 0; y < n; ++y)
    if (need[y] && info_[y].kind == ConceptKind::Entity && y != top_ && y != bottom_) roots.push_back(y);
  return roots;
}

// Saturates each root class under its own assumption and adds what it
// entails to the shared saturation. Returns whether anything was added.
bool Engine::complete_nominal_roots() {
  nominals_exact_ = true;
  const std::vector<Cid> roots = nominal_roots();
  if (roots.empty()) return false;
  // Each root copies the whole engine: past the budget none is run (the
  // answers stay sound, and say they may be incomplete).
  const std::size_t cost = fact_count() + info_.size() + traces_.size();
  if (roots.size() > nominal_root_budget / std::max<std::size_t>(cost, 1)) {
    nominals_exact_ = false;
    return false;
  }
  bool added = false;
  for (const Cid X : roots) {
    if (core::is_cancelled()) {
      cancelled_ = true;
      return false;
    }
    Engine sub(*this);
    sub.in_root_run_ = true;
    const Cid x = sub.new_concept(kEngineMadeBits | (sub.made_count_++ & ~kEngineMadeBits), ConceptKind::Individual);
    sub.told_sups_[x].push_back({X, SupEdge::Kind::Told});
    sub.rule_bits_[x] |= kHasSups;
    sub.init_context(x);
    sub.saturate();
    if (sub.cancelled()) {
      cancelled_ = true;
      return false;
    }
    self_exact_ = self_exact_ && sub.self_cycles_exact();
    const Context* cx = sub.ctx_[x].get();
    std::vector<Cid> found;
    // The assumption may also leave some individual, or every element,
    // empty (X below {a} with the links into a ruling a out): then no
    // element of X can exist either.
    const Cid clash = cx->unsat ? x : sub.first_abox_clash();
    if (clash != kNone && (clash == x || !abox_clash())) {
      found.push_back(bottom_);
    } else {
      for (Cid d : cx->subs)
        if (d != x && d != X && d < info_.size() && !has(X, d)) found.push_back(d);
    }
    if (found.empty()) continue;
    // The told facts the copy's derivation of each new fact rests on (the
    // assumption about x itself left out).
    absl::flat_hash_map<ElFact, std::uint32_t> by_conclusion;
    if (record_traces)
      for (std::uint32_t i = 0; i < sub.traces_.size(); ++i) by_conclusion.try_emplace(sub.traces_[i].conclusion, i);
    const std::uint32_t x_ext = sub.info_[x].ext;
    auto leaves = [&](ElFact goal) {
      std::vector<ElFact> out;
      absl::flat_hash_set<ElFact> seen{goal};
      std::vector<ElFact> stack{goal};
      while (!stack.empty()) {
        const ElFact f = stack.back();
        stack.pop_back();
        auto it = by_conclusion.find(f);
        if (it == by_conclusion.end()) {
          const bool about_x = (f.kind == ElFact::Kind::Subsumption || f.kind == ElFact::Kind::Existential) &&
                               (f.a == x_ext || f.b == x_ext || (f.kind == ElFact::Kind::Existential && f.c == x_ext));
          if (!about_x) out.push_back(f);
          continue;
        }
        for (const ElFact& p : sub.traces_[it->second].premises)
          if (seen.insert(p).second) stack.push_back(p);
      }
      return out;
    };
    for (Cid d : found) {
      std::vector<ElFact> prem;
      if (record_traces)
        prem = leaves(ElFact::subsumption(d == bottom_ && clash != kNone ? sub.info_[clash].ext : x_ext, sub.info_[d].ext));
      push_sub(X, d, rules::kNominalRoot, std::move(prem));
      added = true;
    }
  }
  return added;
}

}  // namespace kavrendil::el::detail
