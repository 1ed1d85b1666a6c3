// Blocking: which worlds need no expansion because an earlier world (or an
// element of a model found by an earlier run, the label memo) stands for
// them, with the work bounded per query; and publishing what a finished
// model shows about the knowledge base alone for later runs.

#include "tableau/engine_state.hpp"

#include <memory>
#include <mutex>

#include "core/cancel.hpp"

namespace kavrendil::tableau::detail::completion {

void Engine::begin_block_query() const {
  if (++block_gen_ == 0) {  // stamps wrapped: forget them all
    std::fill(block_stamp_.begin(), block_stamp_.end(), 0u);
    block_gen_ = 1;
  }
  if (block_stamp_.size() < s_.nodes.size()) {
    block_stamp_.resize(s_.nodes.size(), 0u);
    block_memo_.resize(s_.nodes.size(), 0);
  }
}

bool Engine::block_work_exhausted() const {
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

std::uint32_t Engine::blocker_in(std::uint32_t v, std::uint32_t depth) const {
  // Under a choice cap, each world examined counts too once a choice was
  // made: past the cap the run is abandoned, so answers here no longer
  // matter. A run with no choice would do the same work in any order. Not
  // where only alternatives taken after a clash count (cap_opened off): a
  // large model found with few clashes spends far more on blocking.
  if (lim_.choice_cap != 0 && lim_.cap_opened && (choices_opened_ != 0 || choice_steps_ != 0) &&
      ++block_steps_ > kBlockStepsPerChoice * Limits::kOpenedPerChoiceCap * static_cast<std::uint64_t>(lim_.choice_cap))
    block_abort_ = kChoiceCapReason.data();
  if (block_work_exhausted()) return kNone;
  if (!keeps_blockers()) return search_blocker(v, depth);
  start_keeping();
  if (kept_at_.size() < s_.nodes.size()) {
    kept_at_.resize(s_.nodes.size(), kNoTick);
    kept_blocker_.resize(s_.nodes.size(), kNone);
  }
  {
    if (kept_valid(kept_at_[v], v)) {
      ++kept_blocker_stats().used;
      if (lim_.check_kept_blockers) {
        const std::uint64_t drops = block_drops_;
        if (search_blocker(v, depth) != kept_blocker_[v] || block_drops_ != drops) ++kept_blocker_stats().differed;
      }
      return kept_blocker_[v];
    }
  }
  const std::uint32_t b = search_blocker(v, depth);
  if (block_abort_ == nullptr) {
    kept_at_[v] = write_tick_;
    kept_blocker_[v] = b;
  }
  return b;
}

void Engine::start_keeping() const {
  if (const bool pairwise = pairwise_blocking(); pairwise != kept_pairwise_ || memo_changes_ != kept_memo_) {
    kept_pairwise_ = pairwise;
    kept_memo_ = memo_changes_;
    std::fill(kept_at_.begin(), kept_at_.end(), kNoTick);
    std::fill(kept_status_at_.begin(), kept_status_at_.end(), kNoTick);
  }
}

std::uint32_t Engine::search_blocker(std::uint32_t v, std::uint32_t depth) const {
  const std::uint32_t b = search_equal_blocker(v, depth);
  if (b != kNone || block_abort_ != nullptr || !pairwise_blocking()) return b;
  return search_cover_blocker(v, depth);
}

std::uint32_t Engine::search_equal_blocker(std::uint32_t v, std::uint32_t depth) const {
  const std::uint64_t key = label_key(v);
  auto it = block_index_.find(key);
  if (it == block_index_.end()) return kNone;
  // Walks the candidates in world order until `try_one` takes one (or the
  // worlds reach v). Entries of worlds whose label has moved on (or that
  // are gone) are dropped on the way: every world passes through labels it
  // soon leaves, and scanning those entries again and again took most of a
  // search's time. A state restored later may bring such a label back; the
  // world is then only no candidate under it, which costs blocking chances,
  // never a wrong model.
  auto scan = [&](auto&& try_one) -> std::uint32_t {
    auto& bucket = it->second;
    std::size_t keep = 0, i = 0;
    std::uint32_t out = kNone;
    for (; i < bucket.size(); ++i) {
      const std::uint32_t w = bucket[i];
      if (w < v && (w >= s_.nodes.size() || label_key(w) != key)) continue;
      bucket[keep++] = w;
      if (block_work_exhausted() || w >= v) {
        ++i;
        break;
      }
      if (try_one(w)) {
        out = w;
        ++i;
        break;
      }
      if (block_abort_ != nullptr) {
        ++i;
        break;
      }
    }
    block_drops_ += i - keep;
    bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(keep), bucket.begin() + static_cast<std::ptrdiff_t>(i));
    return out;
  };
  // A candidate already found blocked in this query is passed over at once:
  // taken only if not blocked, it would fail there after the pair tests
  // (unless the depth limit speaks first, which these tests leave to it).
  auto known_blocked = [&](std::uint32_t w) {
    return depth < kMaxBlockDepth && w < block_stamp_.size() && block_stamp_[w] == block_gen_ && block_memo_[w] != 0;
  };
  if (!pairwise_blocking()) {
    return scan([&](std::uint32_t w) {
      if (!active(w) || !blockable(w) || known_blocked(w) || !same_label(v, w)) return false;
      if (depth >= kMaxBlockDepth) {
        block_abort_ = "blocking depth";
        return false;
      }
      return !blocked_in(w, depth + 1);
    });
  }
  const std::uint32_t vp = node(v).parent;
  if (!blockable(vp)) return kNone;
  const EdgeRec* ev = node(vp).edge_to(v);
  if (ev == nullptr) return kNone;
  std::uint32_t last_wp = kNone;
  const bool whole = parents_compared_whole();
  bool have_fillers = false;
  std::vector<Concept> fillers;
  auto parents_agree = [&](std::uint32_t wp) {
    if (whole) return same_label(vp, wp);
    if (!have_fillers) {
      fillers_toward_parent(v, *ev, fillers);
      have_fillers = true;
    }
    for (Concept c : fillers)
      if (has(vp, c) != has(wp, c)) return false;
    return true;
  };
  // Most candidates share v's label but not its parent's fillers: that
  // test comes first (and once per parent: siblings follow one another),
  // before the label and edge comparisons. The tests are all needed, so
  // their order changes no answer.
  bool last_agree = false;
  return scan([&](std::uint32_t w) {
    if (!active(w) || !blockable(w)) return false;
    if (known_blocked(w)) return false;
    const std::uint32_t wp = node(w).parent;
    if (!blockable(wp)) return false;
    if (wp != last_wp) {
      last_wp = wp;
      last_agree = parents_agree(wp);
    }
    if (!last_agree) return false;
    if (!same_label(v, w)) return false;
    const EdgeRec* ew = node(wp).edge_to(w);
    if (!ew || ev->roles != ew->roles) return false;
    if (depth >= kMaxBlockDepth) {
      // Blocker chains this deep: stop rather than risk the stack.
      block_abort_ = "blocking depth";
      return false;
    }
    return !blocked_in(w, depth + 1);
  });
}

std::uint32_t Engine::search_cover_blocker(std::uint32_t v, std::uint32_t depth) const {
  // The earliest worlds made for v's filler, in world order (a bounded
  // number, so a query's work stays bounded): the first worlds of a kind
  // are the ones left unblocked, and their labels have grown complete.
  const Node& nv = node(v);
  if (nv.seed == kNone) return kNone;
  auto it = cover_index_.find(nv.seed);
  if (it == cover_index_.end()) return kNone;
  const std::uint32_t vp = nv.parent;
  if (!blockable(vp)) return kNone;
  const EdgeRec* ev = node(vp).edge_to(v);
  if (ev == nullptr) return kNone;
  std::size_t tried = 0;
  std::vector<Concept> fillers;
  for (const std::uint32_t w : it->second) {
    if (w >= v) break;
    const Node& nw = node(w);
    if (nw.seed != nv.seed) continue;  // the id went to a world of another filler
    if (++tried > kCoverCandidates || block_work_exhausted()) break;
    if (!active(w) || !blockable(w) || nw.label.size() <= nv.label.size()) continue;
    if (depth < kMaxBlockDepth && w < block_stamp_.size() && block_stamp_[w] == block_gen_ && block_memo_[w] != 0)
      continue;
    const std::uint32_t wp = nw.parent;
    if (!blockable(wp)) continue;
    const EdgeRec* ew = node(wp).edge_to(w);
    if (ew == nullptr || ew->roles != ev->roles) continue;
    if (!std::includes(nw.index.begin(), nw.index.end(), nv.index.begin(), nv.index.end(),
                       [](const auto& l, const auto& r) { return l.first < r.first; }))
      continue;
    if (!parent_serves(vp, w, wp, *ew, fillers)) continue;
    if (depth >= kMaxBlockDepth) {
      block_abort_ = "blocking depth";
      return kNone;
    }
    if (!blocked_in(w, depth + 1)) return w;
    if (block_abort_ != nullptr) return kNone;
  }
  return kNone;
}

bool Engine::parent_serves(std::uint32_t vp, std::uint32_t w, std::uint32_t wp, const EdgeRec& ew,
                           std::vector<Concept>& fillers) const {
  // Equal parents serve alike. Otherwise what w's label asks of its parent:
  // each filler it counts or looks for there (and the complement) held
  // alike by both parents, and each ∀ it sends there (through an automaton
  // too) already at vp.
  if (parents_compared_whole()) return same_label(vp, wp);
  fillers.clear();
  fillers_toward_parent(w, ew, fillers);
  for (Concept c : fillers)
    if (has(vp, c) != has(wp, c)) return false;
  for (Concept c : node(w).label) {
    const CNode& k = cn(c);
    if (k.kind == CK::All) {
      if (k.a < kb_.role_count && !kb_.universal[k.a] && contains_sorted(ew.roles, inv(k.a)) && !has(vp, k.b))
        return false;
    } else if (k.kind == CK::AllAuto) {
      for (const auto& [r, q2] : kb_.automata[k.a].moves[k.n])
        if (r != kNone && contains_sorted(ew.roles, inv(r)) && !has(vp, auto_concept(k.a, q2, k.b))) return false;
    }
  }
  return true;
}

void Engine::fillers_toward_parent(std::uint32_t v, const EdgeRec& up, std::vector<Concept>& out) const {
  // v reaches its parent over the inverses of the edge's roles.
  for (Concept c : node(v).label) {
    if (c < kb_.counts_filler.size() && !kb_.counts_filler[c]) continue;
    const CNode& k = cn(c);
    if (k.kind != CK::Some && k.kind != CK::AtLeast && k.kind != CK::AtMost) continue;
    if (k.a >= kb_.role_count || kb_.universal[k.a] || !contains_sorted(up.roles, inv(k.a))) continue;
    if (k.b == kTop) continue;
    out.push_back(k.b);
    out.push_back(kb_.neg[k.b]);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

bool Engine::blocked_in(std::uint32_t v, std::uint32_t depth) const {
  // A world's status (blocked itself or below a blocked world) reads only
  // worlds up to it, like its blocker search: kept the same way.
  const bool keep = keeps_blockers() && !checking_status_;
  if (keep) {
    start_keeping();
    if (v < kept_status_at_.size() && blockable(v) && kept_valid(kept_status_at_[v], v)) {
      const bool kept = kept_status_[v] != 0;
      ++kept_blocker_stats().used;
      if (lim_.check_kept_blockers) {
        const std::uint64_t drops = block_drops_;
        checking_status_ = true;
        const bool fresh = blocked_in(v, depth);
        checking_status_ = false;
        if (fresh != kept || block_drops_ != drops) ++kept_blocker_stats().differed;
      }
      return kept;
    }
  }
  // Ancestors first, iteratively: only the blocker search recurses. The
  // chain lives on a shared stack above `base`; nested queries push above
  // it and cut back to their own base.
  const std::size_t base = block_chain_.size();
  bool above = false;
  for (std::uint32_t u = v; u != kNone && blockable(u); u = node(u).parent) {
    if (u < block_stamp_.size() && block_stamp_[u] == block_gen_) {
      above = block_memo_[u] != 0;
      break;
    }
    if (keep && u < kept_status_at_.size() && kept_valid(kept_status_at_[u], u)) {
      above = kept_status_[u] != 0;
      break;
    }
    block_chain_.push_back(u);
    if (block_chain_.size() - base > s_.nodes.size()) break;  // a cycle of parents: stamps guard it below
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
    if (keep && block_abort_ == nullptr) {
      if (kept_status_at_.size() <= u) {
        kept_status_at_.resize(s_.nodes.size(), kNoTick);
        kept_status_.resize(s_.nodes.size(), 0);
      }
      kept_status_at_[u] = write_tick_;
      kept_status_[u] = b ? 1 : 0;
    }
  }
  block_chain_.resize(base);
  if (!blockable(v)) return false;
  if (v < block_stamp_.size() && block_stamp_[v] == block_gen_) return block_memo_[v] != 0;
  return above;
}

bool Engine::known_pair(std::uint32_t v) const {
  if (parents_compared_whole()) return false;
  const std::uint32_t vp = node(v).parent;
  if (!blockable(v) || !blockable(vp)) return false;
  const EdgeRec* ev = node(vp).edge_to(v);
  if (ev == nullptr) return false;
  const Node& n = node(v);
  std::vector<Concept> fillers;
  bool have_fillers = false;
  return memo_->any_model(pair_key(label_key(v)), [&](const std::vector<Concept>& l) {
    const std::size_t size = n.index.size();
    if (l.size() < size + 2 + ev->roles.size() || l[size] != kNone) return false;
    for (std::size_t i = 0; i < size; ++i)
      if (n.index[i].first != l[i]) return false;
    if (l[size + 1 + ev->roles.size()] != kNone ||
        !std::equal(ev->roles.begin(), ev->roles.end(), l.begin() + static_cast<std::ptrdiff_t>(size + 1)))
      return false;
    if (!have_fillers) {
      fillers_toward_parent(v, *ev, fillers);
      have_fillers = true;
    }
    const auto held = l.begin() + static_cast<std::ptrdiff_t>(size + 2 + ev->roles.size());
    for (Concept c : fillers)
      if (has(vp, c) != std::binary_search(held, l.end(), c)) return false;
    return true;
  });
}

void Engine::publish() {
  // A run whose seeds bring concepts the knowledge base's own labels never
  // hold publishes nothing: later runs would take them in unchecked.
  if (!memo_fits() || !s_.nominal_node().empty() || seeds_.outside || !s_.global_extra.empty()) return;
  if (s_.counting && !successors_counted_only()) {
    publish_pairs();
    return;
  }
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
    ++memo_changes_;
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
  ++memo_changes_;
}

void Engine::publish_pairs() {
  if (parents_compared_whole()) return;
  struct Entry {
    std::uint64_t key;
    std::vector<Concept> list;
  };
  std::vector<Entry> entries;
  std::vector<Concept> fillers;
  begin_block_query();
  for (std::uint32_t x = 0; x < s_.nodes.size(); ++x) {
    if (!active(x) || !blockable(x)) continue;
    const std::uint32_t xp = node(x).parent;
    if (!blockable(xp) || blocked_in(x, 0) || known_pair(x)) continue;
    const EdgeRec* e = node(xp).edge_to(x);
    if (e == nullptr) continue;
    Entry en{pair_key(label_key(x)), {}};
    for (const auto& [c, pos] : node(x).index) en.list.push_back(c);
    en.list.push_back(kNone);
    en.list.insert(en.list.end(), e->roles.begin(), e->roles.end());
    en.list.push_back(kNone);
    fillers.clear();
    fillers_toward_parent(x, *e, fillers);
    for (Concept c : fillers)
      if (has(xp, c)) en.list.push_back(c);
    entries.push_back(std::move(en));
  }
  if (block_abort_ != nullptr || entries.empty()) return;
  std::lock_guard lock(kb_.label_memo->mu);
  const auto& cur = *kb_.label_memo->snap;
  LabelMemo::Layer layer;
  for (auto& en : entries) {
    if (cur.labels + layer.labels >= LabelMemo::kMaxLabels) break;
    auto same = [&](const std::vector<Concept>& l) { return l == en.list; };
    if (cur.any_model(en.key, same)) continue;
    auto& lists = layer.models[en.key];
    if (std::any_of(lists.begin(), lists.end(), [&](const LabelMemo::List& l) { return same(*l); })) continue;
    lists.push_back(std::make_shared<std::vector<Concept>>(std::move(en.list)));
    ++layer.labels;
  }
  if (layer.labels == 0) {
    memo_ = kb_.label_memo->snap;
    ++memo_changes_;
    return;
  }
  auto next = cur.with(std::move(layer));
  kb_.label_memo->snap = next;
  memo_ = std::move(next);
  ++memo_changes_;
}

}  // namespace kavrendil::tableau::detail::completion

namespace kavrendil::tableau::detail {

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
