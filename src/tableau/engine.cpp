// The engine's entry points and its search: the loop that drains the
// agendas through the rules, opens choice points on saved states, and
// backtracks (jumping over choices a clash does not rest on); priming the
// ABox once for the tests that start from it; the budgets. The stages it
// drives are listed in engine_state.hpp.
#include "tableau/engine_state.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/cancel.hpp"
#include "core/env.hpp"

namespace kavrendil::tableau::detail {

Limits limits_for(const Kb& kb) {
  Limits l;
  l.expansions = max_expansions(kb.input_size);
  l.worlds = max_worlds(kb.input_size);
  l.stall = max_stall_steps(kb.input_size);
  l.branch_depth = static_cast<std::uint32_t>(std::max<std::size_t>(4096, 4 * kb.input_size));
  l.saved_bytes = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(kb.input_size) * Limits::kSavedBytesPerInput,
                                            Limits::kFloorSavedBytes, Limits::kMaxSavedBytes);
  l.expand_trace = core::env_trace("KAVRENDIL_EXPAND_TRACE");
  return l;
}

namespace completion {

Status Engine::prime() {
  init({}, true);
  if (s_.clash) return frame_count() == 0 ? Status::Clash : Status::Error;
  const Status st = expand();
  return st == Status::Done || st == Status::Clash ? st : Status::Error;
}

TableauOutcome Engine::prime_search() {
  init({}, true);
  return search(nullptr);
}

void Engine::seal() {
  own_bytes_.clear();
  own_bytes_total_ = 0;
  for (const Frame& f : frames_) {
    own_bytes_.push_back(state_bytes(f.saved));
    own_bytes_total_ += own_bytes_.back();
  }
  checked_.assign(s_.nodes.size(), 0);
  begin_block_query();
  for (std::uint32_t x = 0; x < s_.nodes.size(); ++x)
    checked_[x] = active(x) && !(blockable(x) && blocked_in(x, 0)) ? 1 : 0;
  if (block_abort_ != nullptr) checked_.assign(s_.nodes.size(), 0);
}

TableauOutcome Engine::run_from(const Engine& primed, const std::vector<Concept>& root, ModelInfo* info) {
  s_ = primed.s_;
  s_.own_lists();
  block_index_ = primed.block_index_;
  seed_index_ = primed.seed_index_;
  cover_index_ = primed.cover_index_;
  expansions_ = primed.expansions_;
  primed_expansions_ = primed.expansions_;
  base_ = &primed.frames_;
  base_n_ = primed.frames_.size();
  frames_at_ = primed.frames_at_;
  // The worlds the ABox's frames saved are shared with the primed engine
  // (chunks both point to) and were counted once, when it searched: a test
  // counts its own copies of the saved states and what it adds itself
  // (charging it the worlds the ABox's search copied counted memory the
  // test does not hold, and ended tests early at the memory cap).
  base_bytes_ = primed.own_bytes_;
  saved_bytes_ = primed.own_bytes_total_;
  if (primed.checked_.size() == primed.s_.nodes.size() &&
      std::none_of(kb_.universal.begin(), kb_.universal.end(), [](char u) { return u != 0; })) {
    clean_base_ = &primed.s_;
    clean_checked_ = &primed.checked_;
    clean_levels_ = base_n_;
  }
  late_frames_ = base_n_;
  late_root_ = root;
  note_seeds(root);
  phase_ = base_n_ == 0 ? Phase::Deterministic : Phase::Search;
  add_test_root(root);
  return search(info);
}

TableauOutcome Engine::search(ModelInfo* info) {
  // Opening a choice or going back to one saves or restores state, far more
  // work than a step of expand (whose own look comes every 256 steps): on a
  // large graph a few hundred of them took most of a second.
  std::uint32_t turns = 0;
  auto cancelled = [&] {
    if ((++turns & 15u) != 0 || !core::is_cancelled()) return false;
    fail("cancelled");
    return true;
  };
  while (true) {
    Status st = s_.clash ? Status::Clash : expand();
    if (st == Status::Error) return std::unexpected(*error_);
    if (st == Status::Clash) {
      if (cancelled()) return std::unexpected(*error_);
      if (!backtrack()) {
        if (info != nullptr) {
          info->clash_site = clash_site();
          info->clash_world = clash_world_;
        }
        return false;
      }
      if (over_choice_cap(false)) return std::unexpected(budget());
      continue;
    }
    if (st == Status::Choice && choice_.size() == 1) {
      // One alternative: it follows from the choice's premises alone.
      const Choice only = std::move(choice_);
      apply_alternative(only, 0, {}, only.trigger);
      continue;
    }
    if (st == Status::Choice && data_clash_before_choice()) continue;
    if (st == Status::Choice && !lemmas_->empty() && choice_.node != kNone) {
      Dep why;
      const std::uint32_t x = find(choice_.node, why);
      if (auto d = active(x) ? lemma_clash(x) : std::nullopt) {
        clash(join(std::move(why), *d), ClashRule::Label, x);
        continue;
      }
    }
    if (st == Status::Choice) {
      if (over_choice_cap(true)) return std::unexpected(budget());
      if (open_at(choice_.node) >= lim_.branch_depth) {
        set_refusal_reason("disjunction depth");
        return std::unexpected(budget());
      }
      if (saved_bytes_ + state_bytes(s_) > lim_.saved_bytes) {
        return std::unexpected(memory_cap());
      }
      if (cancelled()) return std::unexpected(*error_);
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
    if (info != nullptr && test_root_ != kNone && !info->probes.empty()) {
      info->probe_false.assign(info->probes.size(), 0);
      reach_memo_.clear();
      const std::uint32_t x = find(test_root_);
      for (std::size_t i = 0; i < info->probes.size(); ++i)
        info->probe_false[i] = holds_at(x, info->probes[i], 0) == Truth::False ? 1 : 0;
      info->probe_true.assign(info->probes.size(), 0);
      if (x == test_root_)
        for (std::size_t i = 0; i < info->probes.size(); ++i)
          info->probe_true[i] = !info->probe_false[i] && entailed_at(x, info->probes[i], 0) ? 1 : 0;
    }
    if (info != nullptr && info->element_probe != nullptr) read_elements(*info);
    if (info != nullptr && info->want_individuals) {
      info->individual_labels.clear();
      for (const auto& [i, x] : s_.nominal_node()) info->individual_labels.push_back({i, node(find(x)).label});
    }
    publish();
    return true;
  }
}

// In the model the finished graph stands for, a world's label holds there;
// a class outside `unfolded` holds exactly where labels show it, an unfolded
// one wherever its definition does; ∃R.{o} over a simple R holds exactly
// where an R-edge reaches o's world (a blocked successor stands for a copy
// of its blocker, never for a named world). The rest is left unknown.
Engine::Truth Engine::holds_at(std::uint32_t x, Concept c, std::uint32_t depth) const {
  if (c == kTop || has(x, c)) return Truth::True;
  if (c == kBottom || has(x, kb_.neg[c])) return Truth::False;
  if (depth > 2 * kNeighbourDepth) return Truth::Unknown;
  auto negated = [](Truth t) {
    return t == Truth::True ? Truth::False : t == Truth::False ? Truth::True : Truth::Unknown;
  };
  const CNode& k = cn(c);
  switch (k.kind) {
    case CK::Atom: {
      auto it = kb_.unfolded_body.find(c);
      return it == kb_.unfolded_body.end() ? Truth::False : holds_at(x, it->second, depth + 1);
    }
    case CK::NotAtom:
    case CK::All:
    case CK::NotNominal:
      return negated(holds_at(x, kb_.neg[c], depth + 1));
    case CK::And:
    case CK::Or: {
      const Truth stop = k.kind == CK::And ? Truth::False : Truth::True;
      Truth out = negated(stop);
      for (Concept op : k.ops) {
        const Truth t = holds_at(x, op, depth + 1);
        if (t == stop) return stop;
        if (t == Truth::Unknown) out = Truth::Unknown;
      }
      return out;
    }
    case CK::Nominal: {
      auto itn = s_.nominal_node().find(k.a);
      return itn != s_.nominal_node().end() && find(itn->second) == x ? Truth::True : Truth::False;
    }
    case CK::Some: {
      if (k.a >= kb_.role_count || kb_.universal[k.a] || depth >= kNeighbourDepth) return Truth::Unknown;
      if (cn(k.b).kind != CK::Nominal) {
        // Over a simple property: the filler read at each neighbour, whose
        // label is that of the element it stands for (the blocker's, when
        // blocked: an inclusion blocker's label holds more); what the
        // neighbour's own edges say is not read.
        if (!kb_.is_simple_all(k.a)) return Truth::Unknown;
        Truth out = Truth::False;
        for (const auto& e : node(x).edges) {
          if (!contains_sorted(e.roles, k.a)) continue;
          std::uint32_t y = find(e.to);
          if (!active(y)) continue;
          if (blockable(y) && pairwise_blocking()) {
            begin_block_query();
            if (const std::uint32_t b = blocker_in(y, 0); b != kNone) y = b;
          }
          const Truth t = holds_at(y, k.b, kNeighbourDepth);
          if (t == Truth::True) return t;
          if (t == Truth::Unknown) out = t;
        }
        return out;
      }
      auto itn = s_.nominal_node().find(cn(k.b).a);
      if (itn == s_.nominal_node().end()) return Truth::False;
      const std::uint32_t t = find(itn->second);
      if (kb_.is_simple_all(k.a)) {
        for (const auto& e : node(x).edges)
          if (contains_sorted(e.roles, k.a) && find(e.to) == t) return Truth::True;
        return Truth::False;
      }
      // Over a transitive property or a chain: the named worlds the
      // property's paths reach in the model (through blockers' copies).
      if (node(t).individual == kNone) return Truth::Unknown;
      auto [it, fresh] = reach_memo_.try_emplace(std::pair{x, k.a});
      if (fresh)
        for (const auto& [y, why] : named_reach(x, k.a)) it->second.push_back(find(y));
      return std::find(it->second.begin(), it->second.end(), t) != it->second.end() ? Truth::True : Truth::False;
    }
    default: return Truth::Unknown;
  }
}

void Engine::read_elements(ModelInfo& info) const {
  const std::vector<std::uint32_t>& slot = *info.element_probe;
  info.elements.clear();
  // Bounded work: a model's first elements are read, the rest left out
  // (fewer classes known apart, never a wrong one).
  std::size_t room = kElementReadWork;
  absl::flat_hash_set<std::uint64_t> seen;
  std::vector<std::uint32_t> held;
  begin_block_query();
  for (std::uint32_t x = 0; x < s_.nodes.size(); ++x) {
    if (!active(x) || (blockable(x) && blocked_in(x, 0))) continue;
    if (block_abort_ != nullptr) break;
    const Node& n = node(x);
    if (room < 1 + n.label.size()) break;
    room -= 1 + n.label.size();
    held.clear();
    for (Concept c : n.label)
      if (c < slot.size() && slot[c] != kNone) held.push_back(slot[c]);
    if (held.empty()) continue;
    std::sort(held.begin(), held.end());
    std::uint64_t h = held.size();
    for (std::uint32_t v : held) h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    // A repeated class set adds nothing (a colliding one is dropped: again
    // fewer classes known apart, never a wrong one).
    if (seen.insert(h).second) info.elements.push_back({h, held});
  }
  info.elements_work = kElementReadWork - room;
}

bool Engine::entailed_at(std::uint32_t x, Concept c, std::uint32_t depth) const {
  if (c == kTop) return true;
  if (const std::uint32_t* p = node(x).position(c)) return node(x).deps[*p].empty();
  if (depth > 2 * kNeighbourDepth) return false;
  const CNode& k = cn(c);
  switch (k.kind) {
    case CK::Atom: {
      auto it = kb_.unfolded_body.find(c);
      return it != kb_.unfolded_body.end() && entailed_at(x, it->second, depth + 1);
    }
    case CK::And:
      return std::all_of(k.ops.begin(), k.ops.end(), [&](Concept op) { return entailed_at(x, op, depth + 1); });
    case CK::Or:
      return std::any_of(k.ops.begin(), k.ops.end(), [&](Concept op) { return entailed_at(x, op, depth + 1); });
    case CK::Some: {
      // An edge resting on no choice leads to an element every model has
      // (the successor an existential made, or a merge forced on it).
      if (k.a >= kb_.role_count || kb_.universal[k.a] || cn(k.b).kind == CK::Nominal) return false;
      for (const auto& e : node(x).edges) {
        if (!contains_sorted(e.roles, k.a) || !e.dep.empty()) continue;
        Dep d;
        const std::uint32_t y = find(e.to, d);
        if (d.empty() && active(y) && entailed_at(y, k.b, depth + 1)) return true;
      }
      return false;
    }
    default: return false;
  }
}

void Engine::apply_alternative(const Choice& c, std::size_t i, const std::vector<Dep>& failed, const Dep& d) {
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

void Engine::open_choice() {
  const auto level = static_cast<std::uint32_t>(frame_count());
  s_.pin_lists();
  frames_.push_back(Frame{s_, std::move(choice_), 1, {}, {}});
  frames_.back().tick = write_tick_;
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

bool Engine::backtrack() {
  Dep d = s_.clash_dep;
  while (frame_count() > 0) {
    const auto level = static_cast<std::uint32_t>(frame_count() - 1);
    if (!d.has(level)) {
      drop_frame();  // the clash does not rest on this choice
      continue;
    }
    Frame& f = top_frame();
    Dep rest = d;
    rest.remove_level(level);
    f.failed.push_back(rest);
    f.fail_dep.add(rest);
    if (f.next + 1 < f.choice.size()) {
      refuted_above(level);
      keep_spares(f.saved);
      s_ = f.saved;
      if (f.tick == kNoTick) s_.own_lists();  // saved by the primed engine
      note_restore(f.tick);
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
      keep_spares(f.saved);
      s_ = std::move(f.saved);
      if (f.tick == kNoTick) s_.own_lists();
      note_restore(f.tick);
      const Choice choice = std::move(f.choice);
      const std::vector<Dep> failed = std::move(f.failed);
      const std::size_t i = f.next;
      drop_frame();
      restored_from(level, false);
      refuted_above(level);
      if (lim_.lemmas && choice.node != kNone) mark_last_alternative(level, choice.node);
      apply_alternative(choice, i, failed, forced);
      return true;
    }
    d = std::move(forced);
    drop_frame();
  }
  return false;
}

void Engine::mark_last_alternative(std::size_t level, std::uint32_t x) {
  x = find(x);
  const Node& n = node(x);
  if (n.pruned || n.index.empty()) return;
  std::vector<Concept> set;
  set.reserve(n.index.size());
  for (const auto& [c, pos] : n.index) set.push_back(c);
  last_alternatives_.push_back({level, std::move(set)});
}

void Engine::refuted_above(std::size_t level) {
  while (!last_alternatives_.empty() && last_alternatives_.back().first > level) {
    std::vector<Concept> set = std::move(last_alternatives_.back().second);
    last_alternatives_.pop_back();
    note_refuted_label(std::move(set));
  }
}

void Engine::note_refuted_label(std::vector<Concept> set) {
  std::uint64_t h = set.size();
  for (Concept c : set) h = mix(h ^ c);
  // The short run searches in this run's order: a label it could not refute
  // in one order within its few steps may fall at once in another, so a
  // label is tried once per order. Keyed by the label alone, a brief look in
  // one order used up the tries of every later order: where the fewer-worlds
  // order needs its own lemmas, an earlier look made it search ten times as
  // long.
  h = mix(h ^ (lim_.named_disjuncts_last ? 0x9E37u : 0u) ^ (lim_.fewer_worlds_first ? 0x79B9u << 16 : 0u));
  if (kb_.label_memo != nullptr) {
    std::lock_guard lock(kb_.label_memo->mu);
    lemmas_ = kb_.label_memo->lemmas;
    if (!kb_.label_memo->lemma_tried.insert(h).second) return;
  } else if (!lemma_tried_.insert(h).second) {
    return;
  }
  // The short runs together take at most as many steps as the search itself.
  if (2 * (lemma_spent_ + kLemmaExpansions) > expansions_) return;
  if (error_ || expansions_ - primed_expansions_ + kLemmaExpansions >= lim_.expansions) return;
  Limits l = lim_;
  l.lemmas = false;
  l.expansions = kLemmaExpansions;
  l.choice_cap = 0;
  l.saved_bytes = Limits::kMinSavedBytes;
  l.expand_trace = false;
  const std::string reason = refusal_reason();
  Engine sub(kb_, l);
  const auto r = sub.run(set, false, nullptr);
  set_refusal_reason(reason);
  lemma_spent_ += sub.expansions();
  expansions_ += sub.expansions();
  if (!r || *r) return;
  auto grown = std::make_shared<LabelMemo::Lemmas>();
  if (kb_.label_memo != nullptr) {
    std::lock_guard lock(kb_.label_memo->mu);
    if (kb_.label_memo->lemmas->size() >= LabelMemo::kMaxLemmas) return;
    *grown = *kb_.label_memo->lemmas;
    grown->push_back(std::move(set));
    kb_.label_memo->lemmas = grown;
  } else {
    *grown = *lemmas_;
    grown->push_back(std::move(set));
  }
  lemmas_ = std::move(grown);
}

Status Engine::expand() {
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
    if (st == Status::Progress) {
      // A sweep over hundreds of worlds is worth its own look at the token:
      // counted as one step, 256 of them took most of a second on large
      // graphs.
      if (s_.nodes.size() >= 256 && core::is_cancelled()) {
        fail("cancelled");
        return Status::Error;
      }
      continue;
    }
    return st;
  }
}

}  // namespace completion

using completion::Engine;
using completion::Status;

struct PrimedAbox {
  explicit PrimedAbox(const Kb& kb, const Limits& lim) : engine(kb, lim) {}
  Engine engine;
};

PrimeStatus prime_abox(const Kb& kb, const Limits& limits, std::shared_ptr<const PrimedAbox>& out,
                       const std::function<TableauOutcome(const PrimeRun&)>& in_orders) {
  out.reset();
  if (kb.unsupported || core::is_cancelled()) return PrimeStatus::NotPrimed;
  auto p = std::make_shared<PrimedAbox>(kb, limits);
  const Status st = p->engine.prime();
  add_expansions_spent(p->engine.expansions());
  if (st == Status::Clash) return PrimeStatus::Inconsistent;
  if (st != Status::Done) {
    // It needs choices: a whole search, whose open choices every test
    // starts from, in the orders the caller tries.
    std::shared_ptr<PrimedAbox> found;
    auto one = [&](const Limits& l) -> TableauOutcome {
      if (core::is_cancelled()) {
        set_refusal_reason("cancelled");
        return std::unexpected(TableauError::budget(l.expansions));
      }
      Limits m = l;
      m.choice_cap = 0;
      auto q = std::make_shared<PrimedAbox>(kb, m);
      auto r = q->engine.prime_search();
      add_expansions_spent(q->engine.expansions());
      if (r && *r) found = std::move(q);
      return r;
    };
    auto r = in_orders(one);
    if (r && !*r) return PrimeStatus::Inconsistent;
    if (!r || !found) return PrimeStatus::NotPrimed;
    found->engine.seal();
    out = std::move(found);
    return PrimeStatus::Primed;
  }
  p->engine.seal();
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
  auto r = engine.run_from(primed.engine, root, info);
  add_expansions_spent(engine.expansions() - primed.engine.expansions());
  return r;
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
  auto r = engine.run(root, with_abox, info);
  add_expansions_spent(engine.expansions());
  return r;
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
  auto r = engine.run({}, true, info);
  add_expansions_spent(engine.expansions());
  return r;
}

}  // namespace kavrendil::tableau::detail
