// The expansion rules: ∀ and nominals and self restrictions (deterministic),
// ∃ and ≥ making successors (with borrowing from earlier worlds of the same
// filler), ⊔ as a choice (options already refuted at the world dropped first),
// and ≤ merging neighbours or naming them. A rule that needs a choice sets
// `choice_` and returns Status::Choice; the search loop opens it.

#include "tableau/engine_state.hpp"

#include "core/cancel.hpp"

#include <cstdio>
#include <functional>
#include <string>

#include <fmt/format.h>

namespace kavrendil::tableau::detail::completion {

void Engine::process(const Item& it) {
  const std::uint32_t x = find(it.node);
  if (node(x).pruned || !has(x, it.c)) return;
  const CNode& k = cn(it.c);
  const Dep cd = dep_of(x, it.c);
  switch (k.kind) {
    case CK::All: {
      if (k.a < kb_.role_count && kb_.universal[k.a]) {
        s_.global_extra.push_back({k.b, cd});
        for (std::uint32_t z = 0; z < s_.nodes.size(); ++z)
          if (active(z)) push_add(z, k.b, cd);
        return;
      }
      const std::vector<EdgeRec> edges = node(x).edges;
      for (const auto& e : edges)
        if (contains_sorted(e.roles, k.a)) pass(x, e.to, k.b, join(cd, e.dep));
      return;
    }
    case CK::AllAuto: {
      const Automaton& aut = kb_.automata[k.a];
      if (aut.final_state[k.n]) push_add(x, k.b, cd);
      const std::vector<EdgeRec> edges = node(x).edges;
      for (const auto& [r, q2] : aut.moves[k.n]) {
        const Concept next = auto_concept(k.a, q2, k.b);
        if (r == kNone) {
          push_add(x, next, cd);
          continue;
        }
        for (const auto& e : edges)
          if (contains_sorted(e.roles, r)) pass(x, e.to, next, join(cd, e.dep));
      }
      return;
    }
    case CK::Nominal: {
      auto itn = s_.nominal_node().find(k.a);
      if (itn == s_.nominal_node().end()) {
        s_.nominal_node_mut()[k.a] = x;
        mut(x).root = true;
        return;
      }
      Dep d = cd;
      const std::uint32_t t = find(itn->second, d);
      if (t == x) return;
      d.add(dep_of(t, it.c));  // why t stands for the individual
      const bool xr = node(x).root, tr = node(t).root;
      if (xr && !tr) merge(t, x, d);
      else if (tr && !xr) merge(x, t, d);
      else merge(std::max(x, t), std::min(x, t), d);
      return;
    }
    case CK::Self: add_edge(x, k.a, x, cd); return;
    default: return;
  }
}

bool Engine::some_satisfied(std::uint32_t x, const CNode& k) const {
  if (k.a < kb_.role_count && kb_.universal[k.a]) {
    for (std::uint32_t z = 0; z < s_.nodes.size(); ++z)
      if (active(z) && has(z, k.b)) return true;
    return false;
  }
  for (const auto& e : node(x).edges)
    if (contains_sorted(e.roles, k.a) && has(e.to, k.b)) return true;
  return false;
}

bool Engine::at_least_satisfied(std::uint32_t x, const CNode& k) const {
  std::vector<std::uint32_t> cand;
  auto consider = [&](std::uint32_t y) {
    if (has(y, k.b) && std::find(cand.begin(), cand.end(), y) == cand.end()) cand.push_back(y);
  };
  if (k.a < kb_.role_count && kb_.universal[k.a]) {
    for (std::uint32_t z = 0; z < s_.nodes.size(); ++z)
      if (active(z)) consider(z);
  } else {
    for (const auto& e : node(x).edges)
      if (contains_sorted(e.roles, k.a)) consider(e.to);
  }
  if (k.n == 0) return true;
  if (cand.size() < k.n) return false;
  if (k.n == 1) return true;
  const std::size_t m = cand.size();
  std::vector<std::vector<char>> apart(m, std::vector<char>(m, 0));
  std::vector<std::uint32_t> keep;
  for (std::size_t i = 0; i < m; ++i) {
    std::uint32_t degree = 0;
    for (std::size_t j = 0; j < m; ++j) {
      if (i == j) continue;
      if (j < i) apart[i][j] = apart[j][i];
      else apart[i][j] = distinct_dep(cand[i], cand[j]) || label_conflict(cand[i], cand[j]) ? 1 : 0;
      degree += apart[i][j];
    }
    if (degree + 1 >= k.n) keep.push_back(static_cast<std::uint32_t>(i));
  }
  if (keep.size() < k.n) return false;
  std::vector<std::uint32_t> chosen;
  std::uint64_t budget = 1u << 16;  // bounded: past it the rule just generates again
  std::function<bool(std::size_t)> extend = [&](std::size_t from) {
    if (chosen.size() >= k.n) return true;
    for (std::size_t t = from; t < keep.size(); ++t) {
      if (keep.size() - t < k.n - chosen.size() || budget-- == 0) return false;
      const std::uint32_t i = keep[t];
      if (std::all_of(chosen.begin(), chosen.end(), [&](std::uint32_t j) { return apart[i][j] != 0; })) {
        chosen.push_back(i);
        if (extend(t + 1)) return true;
        chosen.pop_back();
      }
    }
    return false;
  };
  return extend(0);
}

void Engine::note_seed(std::uint32_t y, Concept filler) {
  mut(y).seed = filler;
  seed_index_[filler].ids.push_back(y);
  auto& covers = cover_index_[filler];
  while (!covers.empty() && covers.back() >= y) covers.pop_back();
  covers.push_back(y);
}

bool Engine::borrow(std::uint32_t x) {
  if (node(x).seed == kNone || (s_.counting && !successors_counted_only()) || kb_.uses_nominals) return false;
  const Node& n = node(x);
  const std::uint32_t* sp = n.position(n.seed);
  if (sp == nullptr) return false;
  std::uint32_t donor = kNone;
  if (auto it = seed_index_.find(n.seed); it != seed_index_.end()) {
    SeedBucket& b = it->second;
    auto gives = [&](std::uint32_t w) {
      return w < s_.nodes.size() && active(w) && blockable(w) && node(w).seed == n.seed && !node(w).context;
    };
    while (b.head < b.ids.size() && b.ids[b.head] != x && !gives(b.ids[b.head])) ++b.head;
    for (std::size_t i = b.head; i < b.ids.size() && i < b.head + kDonorsTried; ++i) {
      const std::uint32_t w = b.ids[i];
      if (w != x && gives(w) && node(w).label.size() > n.label.size()) {
        donor = w;
        break;
      }
    }
  }
  const std::uint64_t stamp = (std::uint64_t{n.label.size()} << 40) ^
                              (donor == kNone ? 0 : (std::uint64_t{donor} << 20) ^ node(donor).label.size());
  if (stamp == n.borrowed) return false;
  const Dep why = n.deps[*sp];
  bool added = false;
  std::vector<Concept> take;
  if (memo_) {
    if (const LabelMemo::List* m = memo_->entailed(n.seed))
      for (Concept c : **m)
        if (!n.contains(c)) take.push_back(c);
  }
  if (donor != kNone) {
    const Node& d = node(donor);
    for (std::size_t i = 0; i < d.label.size(); ++i)
      if (d.deps[i].empty() && !n.contains(d.label[i])) take.push_back(d.label[i]);
  }
  mut(x).borrowed = stamp;
  for (Concept c : take) {
    push_add(x, c, why);
    added = true;
  }
  return added;
}

// An existential about to get a new successor at a world that holds a
// maximum without filler over a related property (either way round): the
// smallest such bound, the filler (by its class expression id when it has
// one) and the successors the maximum counts now. The maximum's own rule
// merges a successor too many later, or finds the clash.
void Engine::trace_exists_under_max(std::uint32_t x, const CNode& k) const {
  std::optional<std::uint32_t> max_n;
  for (Concept c : node(x).atmosts) {
    const CNode& m = cn(c);
    if (m.b != kTop || !(kb_.role_below(k.a, m.a) || kb_.role_below(m.a, k.a))) continue;
    if (!max_n || m.n < *max_n) max_n = m.n;
  }
  if (!max_n) return;
  absl::flat_hash_set<std::uint32_t> successors;
  for (const auto& e : node(x).edges)
    if (contains_sorted(e.roles, k.a)) successors.insert(find(e.to));
  std::string filler = fmt::format("Concept({})", k.b);
  for (std::size_t ce = 0; ce < kb_.ce_map.size(); ++ce) {
    if (kb_.ce_map[ce] != k.b) continue;
    filler = fmt::format("CeId({})", ce);
    break;
  }
  std::fputs(fmt::format("expand_exists max_n={} world={} filler={} successors={}\n", *max_n, x, filler,
                         successors.size())
                 .c_str(),
             stderr);
}

void Engine::generate(const Pending& it) {
  const std::uint32_t x = find(it.node);
  if (node(x).pruned || !has(x, it.c)) return;
  const CNode k = cn(it.c);
  if (k.kind == CK::Some ? some_satisfied(x, k) : at_least_satisfied(x, k)) return;
  if (borrow(x)) {
    s_.gen.push_back(it);  // after the borrowed concepts settle (blocking may follow)
    return;
  }
  if (blocked(x)) {
    s_.deferred.push_back(it);
    return;
  }
  const Dep cd = dep_of(x, it.c);
  const bool universal = k.a < kb_.role_count && kb_.universal[k.a];
  if (k.kind == CK::Some) {
    if (!universal && cn(k.b).kind == CK::Nominal) {
      if (auto itn = s_.nominal_node().find(cn(k.b).a); itn != s_.nominal_node().end()) {
        Dep d = cd;
        const std::uint32_t t = find(itn->second, d);
        d.add(dep_of(t, k.b));
        add_edge(x, k.a, t, d);
        return;
      }
    }
    if (lim_.expand_trace && !universal) trace_exists_under_max(x, k);
    const std::uint32_t y = universal ? new_node(kNone, true) : new_node(x, false);
    if (!universal) {
      note_seed(y, k.b);
      add_edge(x, k.a, y, cd);
    }
    push_add(y, k.b, cd);
    return;
  }
  // A minimum's successors are pairwise distinct: n worlds and n(n-1)
  // entries of distinctness. Both caps are tested before any is made, so a
  // large count ends the run at once instead of filling memory first.
  if (s_.live + std::uint64_t{k.n} > lim_.worlds) {
    fail("world cap");
    return;
  }
  if (std::uint64_t{k.n} * (k.n - 1) * sizeof(std::pair<std::uint32_t, Dep>) > lim_.saved_bytes) {
    if (!error_) error_ = memory_cap();
    return;
  }
  std::vector<std::uint32_t> made;
  for (std::uint32_t i = 0; i < k.n && !error_; ++i) {
    const std::uint32_t y = universal ? new_node(kNone, true) : new_node(x, false);
    for (std::uint32_t z : made) {
      mut(y).distinct.push_back({z, cd});
      mut(z).distinct.push_back({y, cd});
    }
    made.push_back(y);
    if (!universal) {
      note_seed(y, k.b);
      add_edge(x, k.a, y, cd);
    }
    push_add(y, k.b, cd);
  }
}

Status Engine::apply_or(const Pending& it) {
  const std::uint32_t x = find(it.node);
  if (node(x).pruned || !has(x, it.c)) return Status::Nothing;
  const CNode& k = cn(it.c);
  if (holds_any(x, k.ops)) return Status::Nothing;
  if (blocked(x)) {
    s_.deferred.push_back(it);
    return Status::Nothing;
  }
  Dep trigger = dep_of(x, it.c);
  std::vector<Concept> open;
  for (Concept op : k.ops) {
    if (refuted_everywhere(op)) continue;  // rests on the TBox alone
    if (has(x, kb_.neg[op])) trigger.add(dep_of(x, kb_.neg[op]));
    else if (auto d = count_conflict(x, op)) trigger.add(*d);
    else open.push_back(op);
  }
  if (open.size() > kLongChoice) drop_refuted_nominals(x, open, trigger);
  if (open.empty()) {
    clash(std::move(trigger));
    return Status::Clash;
  }
  if (open.size() > 1 && !kb_.interchangeable.empty()) drop_alike_nominals(open);
  if (open.size() == 1) {
    add(x, open[0], std::move(trigger));
    return Status::Progress;
  }
  if (lim_.named_disjuncts_last)
    std::stable_partition(open.begin(), open.end(), [&](Concept o) { return cn(o).kind != CK::Atom; });
  if (lim_.fewer_worlds_first)
    std::stable_partition(open.begin(), open.end(), [&](Concept o) { return !makes_successors(o); });
  // An edge to an individual's world goes last in every order: that world's
  // maxima count the neighbours every such choice gives it, from anywhere in
  // the graph, so a clash there rests on many worlds' choices and is found
  // late, after merges there that are undone and redone (no answer in
  // minutes on small ontologies that a local option satisfies at once).
  std::stable_partition(open.begin(), open.end(), [&](Concept o) { return !links_to_individual(o); });
  choice_ = Choice{ChoiceKind::Or, x, std::move(open), {}, std::move(trigger)};
  return Status::Choice;
}

bool Engine::global_successors(Role r, std::uint32_t n, Concept filler) const {
  for (Concept g : kb_.global) {
    const CNode& q = cn(g);
    if (q.kind != CK::Some && q.kind != CK::AtLeast) continue;
    const std::uint32_t at_least = q.kind == CK::Some ? 1 : q.n;
    if (at_least < n || q.a >= kb_.role_count || kb_.universal[q.a] || !kb_.role_below(q.a, r)) continue;
    if (filler == kTop || q.b == filler) return true;
  }
  return false;
}

bool Engine::refuted_everywhere(Concept c, std::uint32_t depth) const {
  if (c == kBottom) return true;
  if (c == kTop || depth > 6) return false;
  if (auto it = refuted_memo_.find(c); it != refuted_memo_.end()) return it->second;
  if (global_sorted_.empty() && !kb_.global.empty()) {
    global_sorted_ = kb_.global;
    std::sort(global_sorted_.begin(), global_sorted_.end());
  }
  refuted_memo_[c] = false;  // a cycle through c proves nothing
  bool out = kb_.neg[c] != c && std::binary_search(global_sorted_.begin(), global_sorted_.end(), kb_.neg[c]);
  const CNode& k = cn(c);
  if (!out) {
    switch (k.kind) {
      case CK::And:
        out = std::any_of(k.ops.begin(), k.ops.end(), [&](Concept o) { return refuted_everywhere(o, depth + 1); });
        break;
      case CK::Or:
        out = std::all_of(k.ops.begin(), k.ops.end(), [&](Concept o) { return refuted_everywhere(o, depth + 1); });
        break;
      case CK::Some: out = refuted_everywhere(k.b, depth + 1); break;
      case CK::AtLeast: out = k.n > 0 && refuted_everywhere(k.b, depth + 1); break;
      case CK::All:
        out = k.a < kb_.role_count && !kb_.universal[k.a] && refuted_everywhere(k.b, depth + 1) &&
              global_successors(k.a, 1, kTop);
        break;
      case CK::AtMost:
        out = k.a < kb_.role_count && !kb_.universal[k.a] && global_successors(k.a, k.n + 1, k.b);
        break;
      case CK::Atom:
        if (c < kb_.told.size())
          out = std::any_of(kb_.told[c].begin(), kb_.told[c].end(),
                            [&](Concept t) { return refuted_everywhere(t, depth + 1); });
        break;
      default: break;
    }
  }
  refuted_memo_[c] = out;
  return out;
}

void Engine::drop_refuted_nominals(std::uint32_t x, std::vector<Concept>& open, Dep& trigger) const {
  const Node& xn = node(x);
  std::vector<Concept> out;
  for (Concept op : open) {
    auto itn = cn(op).kind == CK::Nominal ? s_.nominal_node().find(cn(op).a) : s_.nominal_node().end();
    if (itn == s_.nominal_node().end()) {
      out.push_back(op);
      continue;
    }
    Dep why;
    const std::uint32_t t = find(itn->second, why);
    const Node& tn = node(t);
    const std::uint32_t* named = tn.position(op);
    std::optional<std::size_t> at;
    if (t != x && !tn.pruned && named != nullptr)
      for (std::size_t li = 0; li < xn.label.size() && !at; ++li)
        if (const Concept c = xn.label[li]; kb_.neg[c] != c)
          if (const std::uint32_t* p = tn.position(kb_.neg[c])) {
            why.add(tn.deps[*p]);
            at = li;
          }
    if (!at) {
      out.push_back(op);
      continue;
    }
    why.add(tn.deps[*named]);
    why.add(xn.deps[*at]);
    trigger.add(why);
  }
  open = std::move(out);
}

void Engine::drop_alike_nominals(std::vector<Concept>& open) const {
  // A long enumeration offers many such options: gather once which worlds
  // name which individual instead of scanning every world per option.
  std::size_t candidates = 0;
  for (Concept op : open)
    if (cn(op).kind == CK::Nominal && group_of(cn(op).a)) ++candidates;
  std::optional<absl::flat_hash_map<EntityId, std::vector<std::uint32_t>>> naming;
  if (candidates > kLongChoice) naming = worlds_naming();
  absl::flat_hash_map<std::uint32_t, std::vector<EntityId>> kept;  // group -> individuals kept
  std::vector<Concept> out;
  for (Concept op : open) {
    const CNode& k = cn(op);
    const auto g = k.kind == CK::Nominal ? group_of(k.a) : std::nullopt;
    if (!g || !unnamed_in_state(k.a, naming ? &*naming : nullptr)) {
      out.push_back(op);
      continue;
    }
    std::vector<EntityId>& same_group = kept[*g];
    if (std::any_of(same_group.begin(), same_group.end(), [&](EntityId i) { return swappable(i, k.a); })) continue;
    same_group.push_back(k.a);
    out.push_back(op);
  }
  open = std::move(out);
}

absl::flat_hash_map<EntityId, std::vector<std::uint32_t>> Engine::worlds_naming() const {
  absl::flat_hash_map<EntityId, std::vector<std::uint32_t>> out;
  for (std::uint32_t z = 0; z < s_.nodes.size(); ++z) {
    if (!active(z)) continue;
    for (Concept c : node(z).label)
      if (const CNode& k = cn(c); k.kind == CK::Nominal || k.kind == CK::NotNominal) out[k.a].push_back(z);
  }
  return out;
}

bool Engine::unnamed_in_state(EntityId i, const absl::flat_hash_map<EntityId, std::vector<std::uint32_t>>* naming) const {
  const Concept pos = nominal_concept(i);
  const Concept neg = kb_.neg[pos];
  std::uint32_t own = kNone;
  if (auto it = s_.nominal_node().find(i); it != s_.nominal_node().end()) {
    own = it->second;
    const Node& n = node(own);
    if (n.merged != kNone || n.pruned || !n.edges.empty() || !n.distinct.empty() || !n.told_apart.empty() ||
        !n.narrowed.empty() || n.contains(neg))
      return false;
  }
  if (naming != nullptr) {
    auto it = naming->find(i);
    return it == naming->end() ||
           std::all_of(it->second.begin(), it->second.end(), [&](std::uint32_t z) { return z == own; });
  }
  for (std::uint32_t z = 0; z < s_.nodes.size(); ++z) {
    if (z == own || !active(z)) continue;
    if (node(z).contains(pos) || node(z).contains(neg)) return false;
  }
  return true;
}

bool Engine::swappable(EntityId i, EntityId j) const {
  auto it = s_.nominal_node().find(i);
  auto jt = s_.nominal_node().find(j);
  const bool hi = it != s_.nominal_node().end(), hj = jt != s_.nominal_node().end();
  if (hi != hj) return false;
  if (!hi) return true;
  const Node& a = node(it->second);
  const Node& b = node(jt->second);
  const Concept ni = nominal_concept(i), nj = nominal_concept(j);
  if (a.label.size() != b.label.size() || a.root != b.root || a.hash - mix(ni) != b.hash - mix(nj) ||
      !b.contains(nj))
    return false;
  for (Concept c : a.label) {
    if (c == ni) continue;
    if (c == nj || c == kb_.neg[nj] || !b.contains(c)) return false;
  }
  return true;
}

Status Engine::check_atmost(std::uint32_t x) {
  x = find(x);
  if (!active(x) || node(x).atmost == 0) return Status::Nothing;
  if (lim_.reuse_work && x < atmost_quiet_at_.size() && atmost_quiet_at_[x] == write_tick_) return Status::Nothing;
  // A world below a blocked one is re-examined in the final pass: asked
  // only once a maximum would act (the query walks the ancestors).
  bool below_blocked = false, asked = false;
  auto skip = [&] {
    if (!asked) {
      asked = true;
      below_blocked = indirectly_blocked(x);
    }
    return below_blocked;
  };
  // The properties x has neighbours over: a maximum over any other counts
  // nothing (a world carries every functional property's maximum). Its
  // maxima over those, found through the index by property, in label order.
  std::vector<Role>& present = scratch_roles_;
  present.clear();
  for (const auto& e : node(x).edges) present.insert(present.end(), e.roles.begin(), e.roles.end());
  std::sort(present.begin(), present.end());
  present.erase(std::unique(present.begin(), present.end()), present.end());
  auto& at = scratch_maxima_;  // (label position, maximum)
  at.clear();
  for (Role r : present) {
    if (r >= kb_.maxima_over.size()) continue;
    for (Concept c : kb_.maxima_over[r])
      if (const std::uint32_t* p = node(x).position(c)) at.push_back({*p, c});
  }
  if (kb_.nodes.size() > kb_.maxima_upto)
    for (Concept c : node(x).atmosts)
      if (c >= kb_.maxima_upto && contains_sorted(present, cn(c).a)) at.push_back({*node(x).position(c), c});
  std::sort(at.begin(), at.end());
  for (const auto& [pos, c] : at) {
    const CNode& k = cn(c);
    std::vector<std::uint32_t>& nb = scratch_nb_;
    nb.clear();
    for (const auto& e : node(x).edges)
      if (contains_sorted(e.roles, k.a)) nb.push_back(e.to);
    if (k.b != kTop) {
      for (std::uint32_t y : nb) {
        if (!has(y, k.b) && !has(y, kb_.neg[k.b])) {
          if (skip()) return Status::Nothing;
          // A side that holds nowhere is no choice.
          if (refuted_everywhere(k.b) || refuted_everywhere(kb_.neg[k.b])) {
            add(y, refuted_everywhere(k.b) ? kb_.neg[k.b] : k.b, {});
            return Status::Progress;
          }
          const Concept first = lim_.fewer_worlds_first && (makes_successors(k.b) || !makes_successors(kb_.neg[k.b]))
                                    ? kb_.neg[k.b]
                                    : k.b;
          choice_ = Choice{ChoiceKind::Choose, y, {first}, {}, join(dep_of(x, c), edge_dep(x, y))};
          return Status::Choice;
        }
      }
    }
    std::vector<std::uint32_t>& sel = scratch_sel_;
    sel.clear();
    for (std::uint32_t y : nb)
      if (has(y, k.b)) sel.push_back(y);
    std::uint32_t bound = k.n;
    bool narrowed = false;
    for (const auto& nr : node(x).narrowed) {
      if (nr.c != c) continue;
      narrowed = true;
      if (nr.m < bound) bound = nr.m;
    }
    if (node(x).root && !narrowed && k.n > 0) {
      // A blockable world pointing at a nominal world under a maximum:
      // the neighbours the maximum counts get names of their own, so that
      // blocked copies of the predecessor cannot outnumber them.
      for (std::uint32_t y : sel) {
        if (blockable(y) && node(y).parent != x) {
          Dep why = dep_of(x, c);
          why.add(edge_dep(x, y));
          why.add(dep_of(y, k.b));
          // Neighbours known pairwise apart need that many names at least:
          // fewer would close at once.
          const auto [low, apart_why] = apart_neighbours(x, c, sel);
          if (low > k.n) break;  // the merges below find the clash
          why.add(apart_why);
          choice_ = Choice{ChoiceKind::NewNominals, x, {c}, {}, std::move(why)};
          choice_.bound = k.n;
          choice_.low = std::max<std::uint32_t>(1, low);
          return Status::Choice;
        }
      }
    }
    if (sel.size() <= bound) continue;
    if (skip()) return Status::Nothing;
    // Why the maximum is exceeded: what the counted neighbours rest on and
    // the pairs found apart below. Built only once exceeded (a world carries
    // every functional property's maximum, most with no neighbour to count)
    // and only on the paths that read it (a choice among merges rests on
    // nothing).
    std::vector<Dep>& apart_why = scratch_apart_;
    apart_why.clear();
    auto trigger_of = [&] {
      Dep trigger = dep_of(x, c);
      for (std::uint32_t y : sel) {
        trigger.add(edge_dep(x, y));
        trigger.add(dep_of(y, k.b));
      }
      for (const auto& nr : node(x).narrowed)
        if (nr.c == c) trigger.add(nr.dep);
      for (const Dep& d : apart_why) trigger.add(d);
      return trigger;
    };
    auto& merges = scratch_merges_;
    merges.clear();
    const std::uint32_t xp = node(x).parent;
    std::size_t apart = 0;  // pairs that cannot merge
    for (std::size_t i = 0; i < sel.size(); ++i) {
      // Hundreds of neighbours make this pass long on its own (each pair
      // scans both worlds' distinctness lists): the caller's budget and
      // Ctrl-C must reach inside it, not wait for the next expansion step.
      if ((i & 15u) == 15u && core::is_cancelled()) {
        fail("cancelled");
        return Status::Error;
      }
      for (std::size_t j = i + 1; j < sel.size(); ++j) {
        std::uint32_t a = sel[i], b = sel[j];
        if (auto d = distinct_dep(a, b)) {
          apart_why.push_back(std::move(*d));
          ++apart;
          continue;
        }
        // Labels that contradict each other: that merge would clash at once.
        if (auto d = label_conflict(a, b)) {
          apart_why.push_back(std::move(*d));
          ++apart;
          continue;
        }
        std::uint32_t from, into;
        if (node(b).root && !node(a).root) { from = a; into = b; }
        else if (node(a).root && !node(b).root) { from = b; into = a; }
        else if (b == xp) { from = a; into = b; }
        else if (a == xp) { from = b; into = a; }
        else { from = std::max(a, b); into = std::min(a, b); }
        merges.push_back({from, into});
      }
    }
    if (merges.empty() || (bound == 1 && apart > 0)) {
      // At most one: every pair must become one world, so one pair that
      // cannot closes the world whatever is merged first.
      if (lim_.expand_trace)
        std::fputs(fmt::format("recheck maxCard clash world={} n={} successors={}\n", x, bound, sel.size()).c_str(),
                   stderr);
      std::optional<Dep> tight = tight_atmost_clash(x, c, sel, bound);
      clash(tight ? std::move(*tight) : trigger_of(), ClashRule::Cardinality, x);
      return Status::Clash;
    }
    if (bound == 1) {
      // Which pair merges first does not matter: all of them end as one.
      const auto [from, into] = merges[0];
      Dep why = dep_of(x, c);
      for (const auto& nr : node(x).narrowed)
        if (nr.c == c) why.add(nr.dep);
      for (std::uint32_t y : {from, into}) {
        why.add(edge_dep(x, y));
        why.add(dep_of(y, k.b));
      }
      merge(from, into, std::move(why));
      return Status::Progress;
    }
    if (merges.size() == 1) {
      const auto [from, into] = merges[0];
      merge(from, into, trigger_of());
      return Status::Progress;
    }
    // One world y is either one of those it may merge with, or apart from
    // all of them: a split of every model into cases that do not overlap
    // (a failed merge leaves y distinct from that world), where a choice
    // among all pairs would reach each partition in many orders. It rests
    // on nothing, the maximum only says when to make it.
    std::uint32_t y = kNone;
    for (const auto& [from, into] : merges) {
      for (std::uint32_t v : {from, into}) {
        if (y == kNone || (node(y).root && !node(v).root) || (node(y).root == node(v).root && v > y)) y = v;
      }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> of_y;
    for (const auto& m : merges)
      if (m.first == y || m.second == y) of_y.push_back(m);
    choice_ = Choice{ChoiceKind::Merge, x, {}, std::move(of_y), {}};
    choice_.apart = true;
    return Status::Choice;
  }
  // Every path that asks about blocking ends above, so this answer read the
  // worlds alone.
  if (x >= atmost_quiet_at_.size()) atmost_quiet_at_.resize(x + 1, kNoTick);
  atmost_quiet_at_[x] = write_tick_;
  return Status::Nothing;
}

void Engine::record_distinct(std::uint32_t a, std::uint32_t b, Dep dep) {
  a = find(a, dep);
  b = find(b, dep);
  if (a == b) {
    clash(std::move(dep), ClashRule::Distinct);
    return;
  }
  if (distinct_dep(a, b)) return;
  mut(a).distinct.push_back({b, dep});
  mut(b).distinct.push_back({a, std::move(dep)});
  mark_dirty(a);
  mark_dirty(b);
}

std::pair<std::uint32_t, Dep> Engine::apart_neighbours(std::uint32_t x, Concept c, const std::vector<std::uint32_t>& sel,
                                                       std::size_t stop) const {
  const CNode& k = cn(c);
  std::vector<std::uint32_t> chosen;
  Dep d;
  for (std::uint32_t y : sel) {
    Dep apart;
    bool ok = true;
    for (std::uint32_t z : chosen) {
      auto why = distinct_dep(y, z);
      if (!why) why = label_conflict(y, z);
      if (!why) {
        ok = false;
        break;
      }
      apart.add(*why);
    }
    if (!ok) continue;
    chosen.push_back(y);
    d.add(apart);
    d.add(edge_dep(x, y));
    d.add(dep_of(y, k.b));
    if (chosen.size() >= stop) break;
  }
  return {static_cast<std::uint32_t>(chosen.size()), d};
}

std::optional<Dep> Engine::tight_atmost_clash(std::uint32_t x, Concept c, const std::vector<std::uint32_t>& sel,
                                              std::uint32_t bound) const {
  const CNode& k = cn(c);
  auto top_level = [](const Dep& d) -> std::uint64_t {
    if (d.all) return ~0ull;
    return d.lv && !d.lv->empty() ? d.lv->back() + 1ull : 0ull;
  };
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
  for (std::uint32_t y : sel) order.push_back({top_level(join(edge_dep(x, y), dep_of(y, k.b))), y});
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& l, const auto& r) { return l.first < r.first; });
  std::vector<std::uint32_t> ordered;
  for (const auto& [lvl, y] : order) ordered.push_back(y);
  auto [count, d] = apart_neighbours(x, c, ordered, std::size_t{bound} + 1);
  if (count <= bound) return std::nullopt;
  d.add(dep_of(x, c));
  for (const auto& nr : node(x).narrowed)
    if (nr.c == c) d.add(nr.dep);
  return d;
}

}  // namespace kavrendil::tableau::detail::completion
