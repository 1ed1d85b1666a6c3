// Nominals: the rules that make the saturation complete for {a}.
//
// A class below {a} is either empty or equal to a. Where it is known to be
// non-empty (it is reached: an individual, owl:Thing, or a successor of a
// reached context), everything it holds holds of a ("nominal_merge"), and
// the ranges of its links to an individual hold of that individual. These
// facts hold in every model, so the saturation keeps them.
//
// Where a class X is not reached, such facts hold only in models in which X
// is not empty, which is exactly what "X below D" is about. A class whose
// successors reach such a situation gets a saturation of its own: a copy of
// the engine with a fresh individual x below X, in which x and everything it
// reaches are reached. What x holds there is what X entails; the copy's
// facts about the individuals stay in the copy. Every other class is
// complete with the shared saturation: adding x below it would reach no
// context that a reached-only rule applies to. Those saturations run from
// saturate.cpp (complete_nominal_roots): they saturate a copy of the engine,
// which runs these rules in turn.
//
// Here: the rules of reached contexts (called by the other rules on each
// new subsumer or link of a reached context), the self-edges between
// contexts of one individual, and whether the result is exact where
// nominals, self restrictions or owl:topObjectProperty make it hard.
#include <algorithm>

#include "core/cancel.hpp"
#include "el/engine_internal.hpp"

namespace kavrendil::el::detail {

void Engine::mark_reached(Cid c, Cid from, Pid p) {
  if (remote(c)) return send_reach(c, from, p);
  Context* cc = ctx_[c].get();
  if (cc == nullptr || cc->reached) return;
  cc->reached = true;
  cc->reach_from = from;
  cc->reach_p = p;
  std::vector<Cid>& todo = reach_todo();
  todo.push_back(c);
  bool& draining = reach_draining();
  if (draining) return;
  draining = true;
  while (!todo.empty()) {
    const Cid y = todo.back();
    todo.pop_back();
    // Lists may grow meanwhile: indexes, not iterators.
    nominal_on_sub(y, y);
    for (std::size_t i = 0; i < ctx_[y]->subs.size(); ++i) nominal_on_sub(y, ctx_[y]->subs[i]);
    for (std::size_t i = 0; i < ctx_[y]->succ.size(); ++i) {
      const Link l = ctx_[y]->succ[i];
      nominal_on_link(y, l);
    }
  }
  draining = false;
}

void Engine::reach_premises(Cid y, std::vector<ElFact>& out) const {
  for (const Context* cy = ctx_[y].get(); cy->reach_from != kNone; cy = ctx_[cy->reach_from].get()) {
    out.push_back(exist_fact(cy->reach_from, cy->reach_p, y));
    y = cy->reach_from;
  }
}

// x is reached and holds d.
void Engine::nominal_on_sub(Cid x, Cid d) {
  auto merge = [&](Cid a, Cid e) {
    if (a == e) return;
    if (!info_[a].has_context) init_context(a);
    if (ctx_[a]->subs.contains(e)) return;
    std::vector<ElFact> prem;
    if (record_traces) {
      prem.push_back(sub_fact(x, a));
      if (e != x) prem.push_back(sub_fact(x, e));
      reach_premises(x, prem);
    }
    push_sub(a, e, rules::kNominalMerge, std::move(prem));
  };
  if (d != x && info_[d].kind == ConceptKind::Individual) {
    const ThinVec<Cid>* known = ctx_[x]->nominals();
    if (known == nullptr || std::find(known->begin(), known->end(), d) == known->end()) {
      ctx_[x]->more().nominals.push_back(d);
      merge(d, x);
      for (std::size_t i = 0; i < ctx_[x]->subs.size(); ++i) merge(d, ctx_[x]->subs[i]);
      return;
    }
  }
  // Lists may grow meanwhile: indexes, not iterators.
  for (std::size_t i = 0; ctx_[x]->nominals() != nullptr && i < ctx_[x]->nominals()->size(); ++i)
    merge((*ctx_[x]->nominals())[i], d);
}

// x is reached and has the link.
void Engine::nominal_on_link(Cid x, const Link& link) {
  if (link.self) return;
  mark_reached(link.target, x, link.p);
  const Cid b = link.filler;
  if (info_[b].kind != ConceptKind::Individual || props_[link.p].range_star.empty()) return;
  if (!info_[b].has_context) init_context(b);
  for (const auto& [d, owner] : props_[link.p].range_star) {
    if (ctx_[b]->subs.contains(d) || d == b) continue;
    // As the other range steps: the link through the range's owner, the
    // range's axiom, and the path that makes x exist.
    std::vector<ElFact> prem;
    if (record_traces) {
      prem.push_back(sup_exist_fact(x, link.p, owner, b));
      prem.push_back(told_origin(props_[owner].ranges, d));
      reach_premises(x, prem);
    }
    push_sub(b, d, rules::kPropertyRange, std::move(prem));
  }
}

// The individuals among c and its subsumers: the elements c's element is,
// if it exists (several are then the same one).
void Engine::individuals_of(Cid c, std::vector<Cid>& out) const {
  out.clear();
  if (info_[c].kind == ConceptKind::Individual) out.push_back(c);
  for (Cid d : ctx_[c]->subs)
    if (info_[d].kind == ConceptKind::Individual) out.push_back(d);
}

// A link from x to a context below an individual that x's element is too
// goes from that individual to itself: x is in the self restrictions above
// the link's property. (A link of an individual to its own context meets
// them in process_link; this one also covers a class below {a}, whether or
// not it is reached, and a successor below {a}.)
bool Engine::nominal_self_edges() {
  if (neg_self_.empty() || !individual_concepts_) return false;
  bool added = false;
  std::vector<Cid> own;
  for (Cid x = 0; x < info_.size(); ++x) {
    // Without told nominal superclasses only individuals are below one.
    if (ctx_[x].get() == nullptr || (!nominal_sups_ && info_[x].kind != ConceptKind::Individual)) continue;
    individuals_of(x, own);
    if (own.empty()) continue;
    // Lists may grow meanwhile: indexes, not iterators.
    for (std::size_t i = 0; i < ctx_[x]->succ.size(); ++i) {
      const Link l = ctx_[x]->succ[i];
      if (l.self) continue;
      Cid o = kNone;
      for (Cid a : own)
        if (a == l.target || has(l.target, a)) {
          o = a;
          break;
        }
      if (o == kNone) continue;
      for (const auto& [r, e] : neg_self_) {
        if (!sub_or_eq(l.p, r) || has(x, e)) continue;
        std::vector<ElFact> prem;
        if (record_traces) {
          prem.push_back(sup_exist_fact(x, l.p, r, l.target));
          if (x != o) prem.push_back(sub_fact(x, o));
          if (l.target != o) prem.push_back(sub_fact(l.target, o));
        }
        push_sub(x, e, rules::kExLeft, std::move(prem));
        added = true;
      }
    }
  }
  return added;
}

// A path from an anonymous element back to itself passes a nominal (only
// they are returned to): its context lies after one and before one, and the
// rules give it a link to itself. Such a link proves nothing of the
// context's other elements, so the self restriction is not derived; where
// the link's property lies below a left-side self restriction over a
// non-simple property that the context lacks, the answers may miss it.
bool Engine::top_fillers_exact() const {
  if (top_prop_ == kNone) return true;
  std::vector<std::pair<Cid, Cid>> tops;  // (the existential, its filler)
  for (Cid c = 0; c < info_.size(); ++c)
    if (info_[c].neg_some && info_[c].some_p != kNone && sub_or_eq(top_prop_, info_[c].some_p))
      tops.push_back({c, info_[c].some_filler});
  if (tops.empty()) return true;
  if (top_ == kNone || top_ >= ctx_.size() || ctx_[top_].get() == nullptr) return false;
  // A satisfiable context holding a filler has elements only in models where
  // the filler has one: there every element is in the existential. The
  // engine gives it to the elements the context reaches and to those of
  // every model (individuals and what they reach) only through the top
  // property's own links; where one lacks it, what it would derive is lost.
  // Held by a context non-empty in every model, the existential holds of
  // everything, which no context but the filler's own gets.
  std::vector<Cid> others;  // reached contexts but owl:Thing, whose elements are no others
  for (Cid x = 0; x < ctx_.size(); ++x)
    if (const Context* cx = ctx_[x].get(); cx != nullptr && cx->reached && x != top_) others.push_back(x);
  std::vector<std::uint32_t> stamp(ctx_.size(), 0);
  std::vector<Cid> queue;
  std::uint32_t walk = 0;
  // Past this many visits the answer is "not exact", which costs a refusal only.
  std::size_t budget = 4 * ctx_.size() + (1u << 22);
  // Whether every context of `others` has an existential: asked once each.
  std::vector<std::int8_t> others_have(tops.size(), -1);
  for (Cid x = 0; x < ctx_.size(); ++x) {
    const Context* cx = ctx_[x].get();
    if (cx == nullptr || cx->unsat) continue;
    for (std::size_t t = 0; t < tops.size(); ++t) {
      const auto [c, f] = tops[t];
      if (f != x && !has(x, f)) continue;
      if (cx->reached || x == top_) return false;
      auto lacks = [&](Cid y) { return y != c && !has(y, c); };
      if (others_have[t] < 0) others_have[t] = std::none_of(others.begin(), others.end(), lacks) ? 1 : 0;
      if (others_have[t] == 0) return false;
      ++walk;
      queue.assign(1, x);
      stamp[x] = walk;
      for (std::size_t head = 0; head < queue.size(); ++head) {
        const Cid y = queue[head];
        if (lacks(y)) return false;
        if (budget-- == 0) return false;
        const Context* cy = ctx_[y].get();
        if (cy == nullptr) continue;
        for (const Link& l : cy->succ)
          if (l.target < ctx_.size() && stamp[l.target] != walk) {
            stamp[l.target] = walk;
            queue.push_back(l.target);
          }
      }
    }
  }
  return true;
}

bool Engine::self_cycles_exact() const {
  if (neg_self_.empty()) return true;
  std::vector<std::pair<Pid, Cid>> non_simple;
  for (const auto& [r, e] : neg_self_) {
    bool simple = true;
    for (Pid p = 0; simple && p < props_.size(); ++p) simple = !(props_[p].transitive && sub_or_eq(p, r));
    for (const Chain& ch : chains_) simple = simple && !sub_or_eq(ch.sup, r);
    if (!simple) non_simple.push_back({r, e});
  }
  if (non_simple.empty()) return true;
  const std::size_t n = info_.size();
  std::vector<Cid> own;
  std::vector<Cid> candidates;
  std::vector<std::uint8_t> nominal(n, 0);
  for (Cid x = 0; x < n; ++x) {
    if (ctx_[x].get() == nullptr) continue;
    // Below an individual, the element is that individual: see
    // nominal_self_edges.
    individuals_of(x, own);
    nominal[x] = !own.empty();
    if (nominal[x] || !ctx_[x]->reached) continue;
    bool missed = false;
    for (const Link& l : ctx_[x]->succ) {
      if (l.self || (l.filler != x && l.target != x)) continue;
      for (const auto& [r, e] : non_simple) missed = missed || (sub_or_eq(l.p, r) && !has(x, e));
    }
    if (missed) candidates.push_back(x);
  }
  if (candidates.empty()) return true;
  // Contexts after a nominal (bit 1, along links) and before one (bit 2,
  // along predecessors).
  std::vector<std::uint8_t> side(n, 0);
  std::vector<Cid> stack;
  for (const std::uint8_t bit : {1, 2}) {
    for (Cid c = 0; c < n; ++c)
      if (nominal[c]) stack.push_back(c);
    while (!stack.empty()) {
      const Cid c = stack.back();
      stack.pop_back();
      auto visit = [&](Cid w) {
        if (ctx_[w].get() == nullptr || (side[w] & bit)) return;
        side[w] |= bit;
        stack.push_back(w);
      };
      if (bit == 1)
        for (const Link& l : ctx_[c]->succ) {
          if (!l.self) visit(l.target);
        }
      else
        for (const auto& [p, w] : ctx_[c]->pred) visit(w);
    }
  }
  for (Cid x : candidates)
    if (side[x] == 3) return false;
  return true;
}

}  // namespace kavrendil::el::detail
