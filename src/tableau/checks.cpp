// The final pass once nothing is queued: work deferred at blocked worlds
// that is now free, the worlds a primed state checked that nothing changed
// since (mark_clean: skipped, or only their maxima looked at), a re-check
// that every rule is satisfied, keys (which may merge named worlds), and the
// data values each world needs.

#include "tableau/engine_state.hpp"

#include <algorithm>
#include <string>

namespace kavrendil::tableau::detail::completion {

void Engine::mark_clean() {
  clean_.clear();
  if (clean_base_ == nullptr || s_.nominals.get() != clean_base_->nominals.get() ||
      !std::equal(s_.global_extra.begin(), s_.global_extra.end(), clean_base_->global_extra.begin(),
                  clean_base_->global_extra.end(), [](const auto& l, const auto& r) { return l.first == r.first; }))
    return;
  clean_.assign(s_.nodes.size(), kChanged);
  const State& b = *clean_base_;
  const std::size_t n = std::min(b.nodes.size(), s_.nodes.size());
  auto same = [&](std::uint32_t x) { return x < n && s_.nodes[x].get() == b.nodes[x].get(); };
  for (std::uint32_t x = 0; x < n; ++x) {
    if (!(*clean_checked_)[x] || !same(x)) continue;
    if (node(x).atmost == 0) {
      clean_[x] = kClean;
      continue;
    }
    bool ok = true;
    for (const auto& e : node(x).edges)
      if (!same(e.to)) { ok = false; break; }
    clean_[x] = ok ? kClean : kUnchanged;
  }
}

Status Engine::final_checks() {
  bool progress = false;
  if (!s_.deferred.empty()) {
    SharedList<Pending> keep;
    begin_block_query();  // no world changes in this loop: one query settles them all
    for (std::size_t i = s_.deferred.first(); i < s_.deferred.size(); ++i) {
      const Pending it = s_.deferred[i];
      const std::uint32_t x = find(it.node);
      if (node(x).pruned) continue;
      if (blocked_in(x, 0)) {
        keep.push_back(it);
        continue;
      }
      progress = true;
      if (++stall_ > static_cast<std::uint64_t>(lim_.stall) * 64 + lim_.expansions) fail("stall budget");
      if (cn(it.c).kind == CK::Or) s_.nondet.push_back(it);
      else s_.gen.push_back(it);
    }
    s_.deferred = std::move(keep);
    if (progress) return Status::Progress;
  }
  // Worlds the primed state checked and nothing changed since need no look.
  mark_clean();
  // Blocked status of every world, all settled in one query.
  std::vector<char> blocked_memo(s_.nodes.size(), 0);
  begin_block_query();
  for (std::uint32_t x = 0; x < s_.nodes.size(); ++x)
    if (!is_unchanged(x) && active(x) && blockable(x)) blocked_memo[x] = blocked_in(x, 0) ? 1 : 0;
  if (block_abort_ != nullptr) {
    fail(block_abort_);
    return Status::Error;
  }
  for (std::uint32_t x = 0; x < s_.nodes.size(); ++x) {
    if (is_unchanged(x) || !active(x)) continue;
    const bool is_blocked = blocked_memo[x] != 0;
    const Node& n = node(x);
    for (std::size_t li = 0; li < n.label.size(); ++li) {
      const Concept c = n.label[li];
      const Dep& cd = n.deps[li];
      const CNode& k = cn(c);
      for (Concept t : kb_.told[c])
        if (!has(x, t)) { push_add(x, t, cd); progress = true; }
      for (std::uint32_t t : kb_.triggers_of[c]) {
        const Kb::Trigger& tr = kb_.triggers[t];
        if (tr.conds.front() == c && !has(x, tr.then) && fire(x, tr)) progress = true;
      }
      switch (k.kind) {
        case CK::And:
          for (Concept op : k.ops)
            if (!has(x, op)) { push_add(x, op, cd); progress = true; }
          break;
        case CK::Or:
          if (!is_blocked && !holds_any(x, k.ops)) {
            s_.nondet.push_back({x, c});
            progress = true;
          }
          break;
        case CK::Some:
          if (!is_blocked && !some_satisfied(x, k)) { s_.gen.push_back({x, c}); progress = true; }
          break;
        case CK::AtLeast:
          if (!is_blocked && !at_least_satisfied(x, k)) { s_.gen.push_back({x, c}); progress = true; }
          break;
        case CK::All:
          if (k.a < kb_.role_count && kb_.universal[k.a]) {
            for (std::uint32_t z = 0; z < s_.nodes.size(); ++z)
              if (active(z) && !has(z, k.b)) { push_add(z, k.b, cd); progress = true; }
            break;
          }
          for (const auto& e : n.edges)
            if (contains_sorted(e.roles, k.a) && !has(e.to, k.b)) { pass(x, e.to, k.b, join(cd, e.dep)); progress = true; }
          break;
        case CK::AllAuto: {
          const Automaton& aut = kb_.automata[k.a];
          if (aut.final_state[k.n] && !has(x, k.b)) { push_add(x, k.b, cd); progress = true; }
          for (const auto& [r, q2] : aut.moves[k.n]) {
            const Concept next = auto_concept(k.a, q2, k.b);
            if (r == kNone) {
              if (!has(x, next)) { push_add(x, next, cd); progress = true; }
              continue;
            }
            for (const auto& e : n.edges)
              if (contains_sorted(e.roles, r) && !has(e.to, next)) { pass(x, e.to, next, join(cd, e.dep)); progress = true; }
          }
          break;
        }
        case CK::Nominal: {
          auto itn = s_.nominal_node().find(k.a);
          if (itn != s_.nominal_node().end() && find(itn->second) != x) {
            s_.det.push_back({x, c, Op::Process, {}});
            progress = true;
          }
          break;
        }
        case CK::Self: {
          const EdgeRec* e = n.edge_to(x);
          if (!e || !contains_sorted(e->roles, k.a)) { s_.det.push_back({x, c, Op::Process, {}}); progress = true; }
          break;
        }
        default: break;
      }
    }
    for (Concept g : kb_.global)
      if (!has(x, g)) { push_add(x, g, {}); progress = true; }
    if (!kb_.edge_alls.empty())
      for (const auto& e : n.edges)
        for (Role s : e.roles)
          for (Concept g : kb_.edge_alls[s])
            if (!has(e.to, cn(g).b)) { pass(x, e.to, cn(g).b, e.dep); progress = true; }
    for (const auto& [g, d] : s_.global_extra)
      if (!has(x, g)) { push_add(x, g, d); progress = true; }
  }
  if (progress) return Status::Progress;
  for (std::uint32_t x = 0; x < s_.nodes.size(); ++x) {
    if (is_clean(x) || !active(x) || node(x).atmost == 0) continue;
    const Status st = check_atmost(x);
    if (st == Status::Choice || st == Status::Error || st == Status::Clash) return st;
    if (st == Status::Progress) return Status::Progress;
  }
  if (kb_.has_data) {
    begin_block_query();  // nothing changes in this loop: one query settles every world
    for (std::uint32_t x = 0; x < s_.nodes.size(); ++x) {
      if (is_unchanged(x) || !active(x) || node(x).data.empty() || below_blocked(x)) continue;
      const DataVerdict v = oracle_->check(kb_, node(x).data);
      if (v == DataVerdict::Clash) {
        Dep d;
        for (Concept c : node(x).data) d.add(dep_of(x, c));
        clash(std::move(d));
        return Status::Clash;
      }
      if (v == DataVerdict::Unknown) {
        fail("data values not decided");
        return Status::Error;
      }
    }
  }
  // After the values: a key's search for values kept apart assumes each
  // world's own values exist.
  if (!kb_.keys.empty()) {
    const Status st = check_keys();
    if (st != Status::Nothing) return st;
  }
  return Status::Done;
}

bool Engine::data_clash_before_choice() {
  if (!kb_.has_data) return false;
  if (data_all_) {
    data_all_ = false;
    s_.data_grown.clear();
    for (std::uint32_t x = 0; x < s_.nodes.size(); ++x)
      if (!node(x).data.empty()) s_.data_grown.push_back(x);
  }
  if (s_.data_grown.empty()) return false;
  auto& grown = s_.data_grown;
  std::sort(grown.begin(), grown.end());  // world order, as a walk over all of them
  grown.erase(std::unique(grown.begin(), grown.end()), grown.end());
  // Every world is looked at once per growth, blocked or below a blocked
  // one or not: its label holds in every model the branch stands for, so a
  // clash there closes the branch wherever the world sits. Keeping worlds
  // below a blocked one for a later look walked them (and asked for their
  // blocking) before every choice, quadratic in a long search from a large
  // primed graph; the final pass still looks at every world not below a
  // blocked one.
  for (const std::uint32_t x : grown) {
    if (!active(x) || oracle_->check(kb_, node(x).data) != DataVerdict::Clash) continue;
    Dep d;
    for (Concept c : node(x).data) d.add(dep_of(x, c));
    clash(std::move(d));
    grown.clear();
    return true;
  }
  grown.clear();
  return false;
}

std::vector<std::pair<std::uint32_t, Dep>> Engine::named_reach(std::uint32_t x, Role p) const {
  const Automaton& aut = kb_.automata[kb_.automaton_of[p]];
  absl::flat_hash_map<std::pair<std::uint32_t, std::uint32_t>, Dep> seen;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> todo;
  auto visit = [&](std::uint32_t y, std::uint32_t q, Dep why) {
    if (seen.try_emplace({y, q}, std::move(why)).second) todo.push_back({y, q});
  };
  visit(x, aut.initial, {});
  std::vector<std::pair<std::uint32_t, Dep>> out;
  while (!todo.empty()) {
    const auto [y, q] = todo.back();
    todo.pop_back();
    const Dep path = seen.at({y, q});
    std::uint32_t at = y, skip = kNone;
    if (blockable(y)) {
      if (indirectly_blocked(y)) continue;
      begin_block_query();
      if (const std::uint32_t b = blocker_in(y, 0); b != kNone) {
        at = b;
        skip = pairwise_blocking() ? node(b).parent : kNone;
      }
    }
    if (aut.final_state[q] && node(y).individual != kNone) out.push_back({y, join(path, node(y).named_dep)});
    for (const auto& [r, q2] : aut.moves[q]) {
      if (r == kNone) {
        visit(y, q2, path);
        continue;
      }
      for (const auto& e : node(at).edges)
        if (e.to != skip && active(e.to) && contains_sorted(e.roles, r))
          visit(e.to, q2, at == y ? join(path, e.dep) : Dep::everything());
      if (at == y) continue;
      for (const auto& e : node(y).edges)
        if ((skip == kNone || e.to == node(y).parent) && active(e.to) && contains_sorted(e.roles, r))
          visit(e.to, q2, join(path, e.dep));
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  out.erase(std::unique(out.begin(), out.end(), [](const auto& l, const auto& r) { return l.first == r.first; }),
            out.end());
  return out;
}

Dep Engine::data_key_dep(std::uint32_t x, EntityId p) const {
  Dep d;
  for (Concept c : node(x).data) {
    const CNode& k = cn(c);
    if (k.kind != CK::DataSome && k.kind != CK::DataMin) continue;
    if (k.a == p || (k.a < kb_.data_supers.size() &&
                     std::find(kb_.data_supers[k.a].begin(), kb_.data_supers[k.a].end(), p) !=
                         kb_.data_supers[k.a].end()))
      d.add(dep_of(x, c));
  }
  return d;
}

Status Engine::check_keys() {
  std::vector<std::uint32_t> named;
  for (std::uint32_t x = 0; x < s_.nodes.size(); ++x)
    if (active(x) && node(x).individual != kNone) named.push_back(x);
  for (const auto& key : kb_.keys) {
    std::vector<std::uint32_t> members;
    for (std::uint32_t x : named)
      if (has(x, key.cls)) members.push_back(x);
    if (members.size() < 2) continue;
    // Named worlds each member reaches over a non-simple key property, on first use.
    using Reach = std::vector<std::pair<std::uint32_t, Dep>>;
    std::vector<std::vector<std::optional<Reach>>> reach(key.object_props.size(),
                                                         std::vector<std::optional<Reach>>(members.size()));
    auto reach_of = [&](std::size_t k, std::size_t m, Role p) -> const Reach& {
      auto& slot = reach[k][m];
      if (!slot) slot = named_reach(members[m], p);
      return *slot;
    };
    // Why members i and j share a named value of every object key property, if they do.
    auto objects_shared = [&](std::size_t i, std::size_t j) -> std::optional<Dep> {
      const std::uint32_t a = members[i], b = members[j];
      Dep why;
      for (std::size_t k = 0; k < key.object_props.size(); ++k) {
        const Role p = key.object_props[k];
        if (kb_.automaton_of[p] != kNone) {
          const auto shared = shared_reach(reach_of(k, i, p), reach_of(k, j, p));
          if (!shared) return std::nullopt;
          why.add(*shared);
          continue;
        }
        bool shared = false;
        for (const auto& e : node(a).edges) {
          if (!contains_sorted(e.roles, p) || node(e.to).individual == kNone) continue;
          const EdgeRec* eb = node(b).edge_to(e.to);
          if (eb && contains_sorted(eb->roles, p)) {
            shared = true;
            why.add(e.dep);
            why.add(eb->dep);
            why.add(node(e.to).named_dep);
            break;
          }
        }
        if (!shared) return std::nullopt;
      }
      return why;
    };
    // Data key values pinned to one literal each, per member (none when a
    // required value is not pinned): pairs of pinned members are decided
    // by comparing them.
    std::vector<std::optional<std::vector<std::vector<std::string>>>> pinned(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      std::vector<std::vector<std::string>> values;
      bool all = true;
      for (EntityId p : key.data_props) {
        auto keys = oracle_->pinned_keys(kb_, node(members[i]).data, p);
        if (!keys) {
          all = false;
          break;
        }
        values.push_back(std::move(*keys));
      }
      if (all) pinned[i] = std::move(values);
    }
    // Pairs whose values are not pinned: their values must be kept apart.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> open;
    Dep open_why;
    for (std::size_t i = 0; i < members.size(); ++i) {
      for (std::size_t j = i + 1; j < members.size(); ++j) {
        const std::uint32_t a = members[i], b = members[j];
        if (pinned[i] && pinned[j]) {
          bool all = true;
          for (std::size_t p = 0; p < key.data_props.size() && all; ++p) {
            const auto& va = (*pinned[i])[p];
            const auto& vb = (*pinned[j])[p];
            all = std::any_of(va.begin(), va.end(),
                              [&](const std::string& k) { return std::find(vb.begin(), vb.end(), k) != vb.end(); });
          }
          if (!all) continue;
        }
        const std::optional<Dep> objects = objects_shared(i, j);
        if (!objects) continue;
        if (!pinned[i] || !pinned[j]) {
          open.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)});
          open_why.add(*objects);
          continue;
        }
        Dep why = join(dep_of(a, key.cls), dep_of(b, key.cls));
        why.add(node(a).named_dep);
        why.add(node(b).named_dep);
        for (EntityId p : key.data_props) {
          why.add(data_key_dep(a, p));
          why.add(data_key_dep(b, p));
        }
        why.add(*objects);
        merge(std::max(a, b), std::min(a, b), std::move(why));
        return s_.clash ? Status::Clash : Status::Progress;
      }
    }
    if (open.empty() || key.data_props.empty()) continue;
    // Values for every member at once, each open pair apart on some data
    // key property. Found: the graph with those values is a model. None:
    // in every model some open pair is one element (else its values would
    // be such values), so one of those merges is chosen.
    // Only members of open pairs take part, renumbered.
    std::vector<std::uint32_t> slot(members.size(), kNone), in_pairs;
    std::vector<const std::vector<Concept>*> worlds;
    auto slot_of = [&](std::uint32_t i) {
      if (slot[i] == kNone) {
        slot[i] = static_cast<std::uint32_t>(worlds.size());
        worlds.push_back(&node(members[i]).data);
        in_pairs.push_back(members[i]);
      }
      return slot[i];
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (const auto& [i, j] : open) pairs.push_back({slot_of(i), slot_of(j)});
    const DataVerdict v = oracle_->apart_values(kb_, worlds, key.data_props, pairs);
    if (v == DataVerdict::Ok) continue;
    if (v == DataVerdict::Unknown) {
      fail("data keys");
      return Status::Error;
    }
    Choice c;
    c.kind = ChoiceKind::Merge;
    c.trigger = std::move(open_why);
    for (std::uint32_t x : in_pairs) {
      c.trigger.add(dep_of(x, key.cls));
      c.trigger.add(node(x).named_dep);
      for (Concept d : node(x).data) c.trigger.add(dep_of(x, d));
    }
    for (const auto& [i, j] : open)
      c.merges.push_back({std::max(members[i], members[j]), std::min(members[i], members[j])});
    c.node = c.merges.front().second;
    choice_ = std::move(c);
    return Status::Choice;
  }
  return Status::Nothing;
}

}  // namespace kavrendil::tableau::detail::completion
