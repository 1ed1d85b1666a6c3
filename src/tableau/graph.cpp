// The completion graph's own changes: seeding the individuals and their
// assertions, adding a concept to a world's label (with what it brings at
// once: its parts, told consequences, triggers), adding edges and passing
// ∀ along them, merging two worlds into one and pruning what a merge cuts
// off. Everything else in the engine changes the graph through these.

#include "tableau/engine_state.hpp"

#include <array>
#include <bit>
#include <vector>

namespace kavrendil::tableau::detail::completion {

// Seeds the starting graph in an order that later steps rely on: a world for each chosen
// individual first, then labels, edges, differences and finally equalities. The work goes through
// add, add_edge, join_told_apart and merge, so a contradiction among the assertions already shows
// as a clash here. Assertions carry an empty Dep, since they rest on no choice. The concepts of
// root go to a world of their own, queued with push_add rather than added at once.
void Engine::init(const std::vector<Concept>& root, bool with_abox) {
  if (with_abox) {
    // The whole ABox, or one or two parts of it: the entries their indexes pick.
    const AboxPart* part = extra_ ? extra_->part : nullptr;
    // Null when both parts are the same one, so that its entries are not seeded twice.
    const AboxPart* other = part != nullptr && extra_->other_part != part ? extra_->other_part : nullptr;
    auto each = [part, other](const auto& all, auto picked, auto&& f) {
      if (part == nullptr) {
        for (const auto& e : all) f(e);
        return;
      }
      for (std::uint32_t k : part->*picked) f(all[k]);
      if (other != nullptr)
        for (std::uint32_t k : other->*picked) f(all[k]);
    };
    std::vector<EntityId> joined;
    if (other != nullptr) {
      joined.reserve(part->individuals.size() + other->individuals.size());
      joined.insert(joined.end(), part->individuals.begin(), part->individuals.end());
      joined.insert(joined.end(), other->individuals.begin(), other->individuals.end());
    }
    const std::vector<EntityId>& individuals = other ? joined : part ? part->individuals : kb_.individuals;
    for (EntityId i : individuals) {
      const std::uint32_t x = new_node(kNone, true);
      mut(x).individual = i;
      s_.nominal_node_mut()[i] = x;
    }
    // A second loop, because at() throws for an individual with no world yet: the worlds must
    // exist before labels and assertions name them. The index lookup of the nominal relies on
    // compile_with having interned one for each individual of the knowledge base.
    for (EntityId i : individuals) {
      const std::uint32_t x = s_.nominal_node().at(i);
      add(x, kb_.index.at(CNode{CK::Nominal, i, 0, 0, {}}), {});
      for (Concept c : kb_.named_only) push_add(x, c, {});
    }
    // Applied at once (not queued), so that contradictory assertions clash while seeding.
    each(kb_.class_assertions, &AboxPart::class_assertions,
         [&](const auto& ca) { add(s_.nominal_node().at(ca.first), ca.second, {}); });
    if (extra_) {
      note_seeds({extra_->label});
      if (extra_->second) note_seeds({extra_->second->second});
      add(s_.nominal_node().at(extra_->individual), extra_->label, {});
      if (extra_->second) add(s_.nominal_node().at(extra_->second->first), extra_->second->second, {});
    }
    each(kb_.role_assertions, &AboxPart::role_assertions, [&](const Kb::RoleAssertion& ra) {
      add_edge(find(s_.nominal_node().at(ra.a)), ra.r, find(s_.nominal_node().at(ra.b)), {});
    });
    phase_ = Phase::Identity;
    each(kb_.different.groups, &AboxPart::different_groups, [&](const std::vector<EntityId>& group) {
      // A member written twice is different from itself (the list is sorted).
      if (std::adjacent_find(group.begin(), group.end()) != group.end()) clash({}, ClashRule::Distinct);
    });
    // Files the world under the number of each group it belongs to, rather than storing a pair for
    // every two members. A group of 100 individuals costs 100 entries this way instead of 4950
    // pairs. The find gathers the reasons of any merge that led to x.
    auto tell_apart = [&](EntityId a, const auto& groups) {
      Dep dep;
      const std::uint32_t x = find(s_.nominal_node().at(a), dep);
      for (std::uint32_t g : groups) join_told_apart(x, g, dep);
    };
    if (part == nullptr) {
      for (const auto& [a, groups] : kb_.different.groups_of) tell_apart(a, groups);
    } else {
      for (EntityId a : individuals)
        if (auto it = kb_.different.groups_of.find(a); it != kb_.different.groups_of.end()) tell_apart(a, it->second);
    }
    // The groups are filed by now, so an equality between two members of one group clashes inside
    // merge. The higher-numbered world goes into the lower: for worlds 5 and 2, world 5 is merged
    // into 2.
    each(kb_.same, &AboxPart::same, [&](const std::pair<EntityId, EntityId>& ab) {
      const std::uint32_t x = find(s_.nominal_node().at(ab.first));
      const std::uint32_t y = find(s_.nominal_node().at(ab.second));
      if (x != y) merge(std::max(x, y), std::min(x, y), {});
    });
  }
  phase_ = Phase::Deterministic;
  note_seeds(root);
  if (!root.empty()) {
    test_root_ = new_node(kNone, true);
    for (Concept c : root) push_add(test_root_, c, {});
  } else if (!with_abox || kb_.individuals.empty()) {
    new_node(kNone, true);  // the domain is never empty
  }
}

// Puts c into the label of the world x has been merged into, adding the merges' reasons to dep.
// The tests that can clash come before the label is touched, so a refused concept leaves no trace
// in it. Parts, told consequences and trigger results are queued with push_add, not added by
// recursion.
void Engine::add(std::uint32_t x, Concept c, Dep dep) {
  x = find(x, dep);
  if (node(x).pruned || s_.clash) return;
  if (c == kTop) return;
  if (c == kBottom) {
    clash(std::move(dep), ClashRule::Bottom, x);
    return;
  }
  // A concept already held keeps the reason it first came with; the new one is dropped.
  if (node(x).contains(c)) return;
  // The clash rests on c's own reason alone, since the class is empty whatever else the label
  // holds. Entities past the end of the vector count as not known to be empty.
  if (lim_.unsat_classes != nullptr && cn(c).kind == CK::Atom && cn(c).a < lim_.unsat_classes->size() &&
      (*lim_.unsat_classes)[cn(c).a]) {
    clash(std::move(dep));  // a class found empty earlier in the same classification
    return;
  }
  // A concept that is its own entry in neg has no complement to look up.
  if (kb_.neg[c] != c) {
    if (const std::uint32_t* p = node(x).position(kb_.neg[c])) {
      clash(join(dep, node(x).deps[*p]));
      return;
    }
  }
  // Catches a minimum against a maximum from the label alone, before a neighbour is built for
  // either.
  if (auto d = count_conflict(x, c)) {
    clash(join(dep, *d));
    return;
  }
  if (!lemmas_->empty()) {
    if (auto d = lemma_watch(x, c)) {
      clash(join(dep, *d), ClashRule::Label, x);
      return;
    }
  }
  ++expansions_;
  if (expansions_ - primed_expansions_ >= lim_.expansions) fail();
  if ((expansions_ & 1023u) == 0) refresh_memo();
  Node& n = mut(x);
  // The index is sorted by concept and gives each one's position in label and deps, which stay in
  // order of arrival. The position is the label's size before the push below, so this insertion
  // must come first; otherwise it would point one past c and its reason.
  n.index.insert(std::lower_bound(n.index.begin(), n.index.end(), std::pair<Concept, std::uint32_t>{c, 0}),
                 {c, static_cast<std::uint32_t>(n.label.size())});
  n.label.push_back(c);
  n.deps.push_back(dep);
  // A sum does not depend on order, so two worlds that gained the same concepts in different
  // orders get the same hash.
  n.hash += mix(c);
  if (!n.root && n.parent != kNone) {
    // Any world may block a later one with the same labels: index by label.
    // Kept in world order: the earliest world of a label, the one most
    // likely not blocked itself, is tried first.
    auto& bucket = block_index_[label_key(x)];
    // In the second branch the last entry is at least x, so lower_bound finds an element and can
    // be read without a test for the end. A world already in the bucket is not entered twice.
    if (bucket.empty() || bucket.back() < x) {
      bucket.push_back(x);
    } else if (auto at = std::lower_bound(bucket.begin(), bucket.end(), x); *at != x) {
      bucket.insert(at, x);
    }
  }
  const CNode& k = cn(c);
  switch (k.kind) {
    case CK::And:
      for (Concept op : k.ops) push_add(x, op, dep);
      break;
    case CK::Or: s_.nondet.push_back({x, c}); break;
    case CK::AtLeast:
      if (k.n > 1) s_.counting = true;
      s_.gen.push_back({x, c});
      break;
    case CK::Some: s_.gen.push_back({x, c}); break;
    case CK::All:
    case CK::AllAuto:
      // add_edge walks this list to send the ∀ along edges that come later.
      n.alls.push_back(c);
      s_.det.push_back({x, c, Op::Process, {}});
      break;
    case CK::AtMost:
      s_.counting = true;
      // add_edge stores no edge for a universal property, so its neighbours could not be counted
      // from the edges.
      if (k.a < kb_.role_count && kb_.universal[k.a]) fail("maximum over the top property");
      ++n.atmost;
      if (k.b != kTop) ++n.qualified_atmost;
      n.atmosts.push_back(c);
      s_.dirty.push_back(x);
      break;
    case CK::Nominal:
    case CK::Self: s_.det.push_back({x, c, Op::Process, {}}); break;
    case CK::NotSelf:
      s_.counting = true;
      // Finds a loop that is there already; one that comes after this concept is caught in
      // add_edge. Edges hold their properties closed upwards, so looking for k.a itself also
      // covers loops made over its sub-properties.
      if (const EdgeRec* e = n.edge_to(x); e && contains_sorted(e->roles, k.a)) clash(join(dep, e->dep));
      break;
    case CK::DataSome:
    case CK::DataMin:
    case CK::DataAll:
    case CK::DataMax:
      n.data.push_back(c);
      note_data_grown(x);
      // These two kinds ask for a value, so x falls under the domains of the property and those
      // above it. DataAll and DataMax can hold with no value at all and bring no domain.
      if ((k.kind == CK::DataSome || k.kind == CK::DataMin) && k.a < kb_.data_supers.size()) {
        for (EntityId p : kb_.data_supers[k.a]) {
          if (auto it = kb_.data_domain.find(p); it != kb_.data_domain.end())
            for (Concept d : it->second) push_add(x, d, dep);
        }
      }
      break;
    default: break;
  }
  for (Concept t : kb_.told[c]) push_add(x, t, dep);
  // fire tests the whole list of conditions, so a trigger tried while one is still absent does
  // nothing.
  for (std::uint32_t t : kb_.triggers_of[c]) fire(x, kb_.triggers[t]);
  // Having c closes the option that is its complement. If x holds A ⊔ B and gains ¬A, then nc is
  // A, the disjunction is found under ors_of[A], and with B alone left open it is pushed again on
  // top of the stack. Concepts beyond the end of ors_of have no list to look in.
  if (const Concept nc = kb_.neg[c]; nc != c && nc < kb_.ors_of.size()) {
    // A disjunction of x that c leaves with one open option (or none) is
    // settled next, before any choice: on the pending stack it might wait
    // below choices it would have made needless.
    for (Concept o : kb_.ors_of[nc])
      if (node(x).contains(o) && at_most_one_open(x, cn(o).ops)) s_.nondet.push_back({x, o});
  }
  // The new concept may make x count towards a neighbour's maximum with a filler, so those
  // neighbours are looked at again. Maxima over ⊤ count x whatever its label holds and need no
  // second look.
  for (const auto& e : node(x).edges)
    if (node(e.to).qualified_atmost > 0) s_.dirty.push_back(e.to);
}

// Tells whether c, not yet in the label, contradicts a count that is, and returns the reason of
// that entry; the caller joins c's own. Both directions are needed, because either the minimum or
// the maximum may arrive second.
std::optional<Dep> Engine::count_conflict(std::uint32_t x, Concept c) const {
  const CNode& k = cn(c);
  const Node& n = node(x);
  // With r below s, ≥3 r.C cannot stand beside ≤2 s.⊤ or ≤2 s.C: the three r-neighbours are
  // s-neighbours too, and 2 < 3. For two different fillers, neither side can be decided here and
  // no conflict is reported.
  auto apart = [&](const CNode& least, std::uint32_t at_least, const CNode& most) {
    return most.n < at_least && kb_.role_below(least.a, most.a) && (most.b == kTop || most.b == least.b);
  };
  switch (k.kind) {
    case CK::Some:
    case CK::AtLeast: {
      if (n.atmost == 0 || k.a >= kb_.role_count || kb_.universal[k.a]) return std::nullopt;
      const std::uint32_t at_least = k.kind == CK::Some ? 1 : k.n;
      for (Concept m : n.atmosts)
        if (apart(k, at_least, cn(m))) return dep_of(x, m);
      return std::nullopt;
    }
    case CK::AtMost: {
      if (k.a >= kb_.role_count || kb_.universal[k.a]) return std::nullopt;
      // Minima have no list of their own as maxima do, so the label is walked. ∃ counts as a
      // minimum of one, which is why ≤0 r.C conflicts with ∃r.C.
      for (std::size_t i = 0; i < n.label.size(); ++i) {
        const CNode& l = cn(n.label[i]);
        if ((l.kind == CK::Some || l.kind == CK::AtLeast) && l.a < kb_.role_count && !kb_.universal[l.a] &&
            apart(l, l.kind == CK::Some ? 1 : l.n, k))
          return n.deps[i];
      }
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// Queues the consequence once the label holds the conditions, with their reasons joined: undoing
// any one of them undoes the consequence too. If one is absent, nothing is queued and the result
// is false.
bool Engine::fire(std::uint32_t x, const Kb::Trigger& t) {
  Dep dep;
  for (Concept c : t.conds) {
    const std::uint32_t* p = node(x).position(c);
    if (p == nullptr) return false;
    dep.add(node(x).deps[*p]);
  }
  push_add(x, t.then, std::move(dep));
  return true;
}

// Sends what the ∀ c of x asks for over an edge to y that carries the given sorted roles. A plain
// ∀ sends its filler. One through an automaton stands in state k.n and sends, for each move on a
// role of the edge, the same ∀ in the state the move leads to. Moves marked kNone cross no edge
// and are skipped. What arrives rests on both the ∀ and the edge.
void Engine::propagate_all(std::uint32_t x, Concept c, std::uint32_t y, const std::vector<Role>& roles,
                           const Dep& edge) {
  const CNode& k = cn(c);
  if (k.kind == CK::All) {
    if (contains_sorted(roles, k.a)) pass(x, y, k.b, join(dep_of(x, c), edge));
    return;
  }
  const Automaton& aut = kb_.automata[k.a];
  for (const auto& [r, q2] : aut.moves[k.n]) {
    if (r != kNone && contains_sorted(roles, r)) pass(x, y, auto_concept(k.a, q2, k.b), join(dep_of(x, c), edge));
  }
}

// Records r and the properties above it at both ends, then acts on just those that are new to the
// edge. The worlds are used as given, with no find, so callers must pass ones that have not been
// merged away.
void Engine::add_edge(std::uint32_t x, Role r, std::uint32_t y, Dep dep) {
  if (s_.clash) return;
  if (r >= kb_.role_count) {
    fail("unknown property");
    return;
  }
  if (kb_.universal[r]) return;
  if (kb_.empty_role[r]) {
    clash(std::move(dep));
    return;
  }
  std::vector<Role> fresh;
  {
    const EdgeRec* e = node(x).edge_to(y);
    for (Role s : kb_.supers[r]) {
      if (!e || !contains_sorted(e->roles, s)) fresh.push_back(s);
    }
  }
  // The edge carries all of this already, so its reason stays as it was and nothing is sent again.
  if (fresh.empty()) return;
  // Writes one end's record: the roles as they are at x, inverted at y. A record has a single Dep
  // for its roles together, so a new role widens the reason of the older ones as well. The roles
  // end up sorted because contains_sorted relies on that.
  auto insert_roles = [&](std::uint32_t a, std::uint32_t b, bool inverse) {
    Node& n = mut(a);
    EdgeRec* e = nullptr;
    for (auto& ed : n.edges)
      if (ed.to == b) e = &ed;
    if (e == nullptr) {
      n.edges.push_back({b, {}, dep});
      e = &n.edges.back();
    } else {
      e->dep.add(dep);
    }
    for (Role s : fresh) e->roles.push_back(inverse ? inv(s) : s);
    // A loop makes the world its own neighbour in both directions, so its one record holds r and
    // r⁻ together.
    if (a == b) {
      for (Role s : fresh) e->roles.push_back(inverse ? s : inv(s));
    }
    std::sort(e->roles.begin(), e->roles.end());
    e->roles.erase(std::unique(e->roles.begin(), e->roles.end()), e->roles.end());
  };
  insert_roles(x, y, false);
  // Both ends must hold the edge: prune and merge find the records to take away at the neighbours
  // by walking a world's own list.
  if (x != y) insert_roles(y, x, true);
  std::vector<Role> fresh_inv;
  for (Role s : fresh) fresh_inv.push_back(inv(s));
  std::sort(fresh.begin(), fresh.end());
  std::sort(fresh_inv.begin(), fresh_inv.end());
  // For a loop over r, both lists become {r, r⁻}, matching what its record holds.
  if (x == y) {
    fresh.insert(fresh.end(), fresh_inv.begin(), fresh_inv.end());
    std::sort(fresh.begin(), fresh.end());
    fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
    fresh_inv = fresh;
  }
  // The roles and the reason are copied, so the steps below do not depend on a reference into x's
  // edge list.
  const EdgeRec& rec = *node(x).edge_to(y);
  const std::vector<Role> all_roles = rec.roles;
  const Dep edep = rec.dep;
  // Testing the new roles against the whole edge is enough, since pairs of older roles were tested
  // when the later of the two came.
  for (Role s : fresh) {
    for (Role t : kb_.disjoint_with[s]) {
      if (contains_sorted(all_roles, t)) {
        clash(edep);
        return;
      }
    }
  }
  // The counterpart of the NotSelf case in add, for a loop that comes after the concept. The node
  // may not have been interned, in which case no label can hold it.
  if (x == y) {
    for (Role s : fresh) {
      auto it = kb_.index.find(CNode{CK::NotSelf, s, 0, 0, {}});
      if (it != kb_.index.end() && node(x).contains(it->second)) {
        clash(join(edep, dep_of(x, it->second)));
        return;
      }
    }
  }
  // The lists are copied before the walk, so growth of a label's ∀ cannot disturb the loop. Just
  // the new roles are passed on; the older ones had their turn when they were added.
  const std::vector<Concept> xs = node(x).alls;
  for (Concept c : xs) propagate_all(x, c, y, fresh, edep);
  const std::vector<Concept> ys = node(y).alls;
  for (Concept c : ys) propagate_all(y, c, x, fresh_inv, edep);
  // These are the global ∀ that move_global_alls_to_edges took out of the labels. Every world
  // holds them, so the filler crosses on the edge's reason alone.
  if (!kb_.edge_alls.empty()) {
    for (Role s : fresh)
      for (Concept c : kb_.edge_alls[s]) pass(x, y, cn(c).b, edep);
    for (Role s : fresh_inv)
      for (Concept c : kb_.edge_alls[s]) pass(y, x, cn(c).b, edep);
  }
  mark_dirty(x);
  mark_dirty(y);
}

// Files x under group g, in a list sorted by group number as distinct_dep needs. Finding g there
// already means two members of the group share this world, which clashes on the reasons of both
// entries.
void Engine::join_told_apart(std::uint32_t x, std::uint32_t g, Dep dep) {
  auto& list = mut(x).told_apart;
  auto it = std::lower_bound(list.begin(), list.end(), g, [](const auto& e, std::uint32_t v) { return e.first < v; });
  if (it != list.end() && it->first == g) {
    clash(join(std::move(dep), it->second), ClashRule::Distinct);
    return;
  }
  list.insert(it, {g, std::move(dep)});
}

// Gives the reason a and b must differ, or nothing if none is known. Shared groups come first, by
// one walk along two sorted lists: {1, 4} and {2, 4} meet at 4. Then the explicit pairs are tried
// from either side. Their far end may have been merged since, so find is applied before comparing,
// and a and b must themselves be unmerged worlds.
std::optional<Dep> Engine::distinct_dep(std::uint32_t a, std::uint32_t b) const {
  const auto& ta = node(a).told_apart;
  const auto& tb = node(b).told_apart;
  for (auto i = ta.begin(), j = tb.begin(); i != ta.end() && j != tb.end();) {
    if (i->first < j->first) ++i;
    else if (j->first < i->first) ++j;
    else return join(i->second, j->second);
  }
  // The merges' reasons are gathered only for the entry that matches: most
  // entries do not, and copying a reason costs more than following merges.
  auto through = [&](std::uint32_t d, const Dep& dep) {
    Dep path = dep;
    find(d, path);
    return path;
  };
  for (const auto& [d, dep] : node(a).distinct)
    if (find(d) == b) return through(d, dep);
  for (const auto& [d, dep] : node(b).distinct)
    if (find(d) == a) return through(d, dep);
  return std::nullopt;
}

// Looks for a concept in one label whose complement is in the other, which would make the two
// worlds clash if merged. The shorter label is walked and the longer one searched through its
// index. The result joins the reasons of the two entries; neither world is changed.
std::optional<Dep> Engine::label_conflict(std::uint32_t a, std::uint32_t b) const {
  const Node* x = &node(a);
  const Node* y = &node(b);
  if (x->label.size() > y->label.size()) std::swap(x, y);
  for (std::size_t i = 0; i < x->label.size(); ++i) {
    const Concept c = x->label[i];
    const Concept nc = kb_.neg[c];
    if (nc == c) continue;
    if (const std::uint32_t* p = y->position(nc)) return join(x->deps[i], y->deps[*p]);
  }
  return std::nullopt;
}

// Removes z's record alone; the caller deals with the one at y.
void Engine::remove_edge_to(std::uint32_t z, std::uint32_t y) {
  Node& n = mut(z);
  n.edges.erase(std::remove_if(n.edges.begin(), n.edges.end(), [&](const EdgeRec& e) { return e.to == y; }),
                n.edges.end());
}

// Takes start and the worlds that hang below it out of the graph, using a stack instead of
// recursion so that a long chain cannot exhaust the call stack. Worlds already pruned or merged
// are passed over, which keeps the live count from being lowered twice. Neighbours that stay lose
// their edge to the pruned world and are marked dirty.
void Engine::prune(std::uint32_t start) {
  std::vector<std::uint32_t> stack{start};
  while (!stack.empty()) {
    const std::uint32_t z = stack.back();
    stack.pop_back();
    if (node(z).pruned || node(z).merged != kNone) continue;
    Node& n = mut(z);
    n.pruned = true;
    --s_.live;
    const std::vector<EdgeRec> edges = std::move(n.edges);
    mut(z).edges.clear();
    for (const auto& e : edges) {
      if (e.to == z) continue;
      remove_edge_to(e.to, z);
      // Nominal worlds stand for one element each and are never pruned.
      if (node(e.to).parent == z && !node(e.to).root) stack.push_back(e.to);
      mark_dirty(e.to);
    }
  }
}

// Merges y into x: the first argument disappears, the second stays. Whatever moves over has dep
// joined to its reason, because it holds at x only as long as the merge does. Known differences
// are tested before anything is changed.
void Engine::merge(std::uint32_t y, std::uint32_t x, Dep dep) {
  x = find(x, dep);
  y = find(y, dep);
  if (x == y || s_.clash) return;
  if (auto d = distinct_dep(x, y)) {
    clash(join(dep, *d), ClashRule::Distinct);
    return;
  }
  // y's lists are read from this copy, since its edges are cleared next, before they are handed to
  // x. Setting merged at once lets find lead from y to x during the rest of the work.
  const Node ycopy = node(y);
  {
    Node& yn = mut(y);
    yn.merged = x;
    yn.merge_dep = dep;
    yn.edges.clear();
  }
  --s_.live;
  {
    Node& xn = mut(x);
    for (const auto& [d, dd] : ycopy.distinct) xn.distinct.push_back({d, join(dd, dep)});
    for (const auto& nr : ycopy.narrowed) xn.narrowed.push_back({nr.c, nr.m, join(nr.dep, dep)});
    // A root world must not be pruned, and x now stands for it as well.
    if (ycopy.root) xn.root = true;
    xn.context = true;
    // x keeps its own individual if it has one; otherwise it takes y's, and the name then depends
    // on the merge.
    if (xn.individual == kNone && ycopy.individual != kNone) {
      xn.individual = ycopy.individual;
      xn.named_dep = join(ycopy.named_dep, dep);
    }
  }
  // No list holds both (distinct_dep above): these never clash.
  for (const auto& [g, gd] : ycopy.told_apart) join_told_apart(x, g, join(gd, dep));
  for (const auto& e : ycopy.edges) {
    const std::uint32_t z = e.to;
    const Dep ed = join(e.dep, dep);
    if (z == y) {
      for (Role r : e.roles) add_edge(x, r, x, ed);
      continue;
    }
    // z must forget y before it is linked to x, or it would keep a neighbour that is no longer in
    // the graph.
    remove_edge_to(z, y);
    if (node(z).parent == y) {
      // Successors made for y are dropped rather than moved. The ∃ and ≥ that asked for them reach
      // x with the label below, and add queues there those x did not hold yet.
      if (!ycopy.root && !node(z).root) {
        prune(z);
        continue;
      }
      // The child now has a parent with a higher number than its own, such as z = 4 under x = 7;
      // the flag records that this has happened.
      if (x > z) keep_off_ = true;
      mut(z).parent = x;
    }
    for (Role r : e.roles) add_edge(x, r, z, ed);
  }
  // Going through add repeats its clash tests against x's label and queues the consequences the
  // combined label brings. The edges were moved first, so x's neighbours are in place when these
  // concepts arrive.
  for (std::size_t i = 0; i < ycopy.label.size(); ++i) add(x, ycopy.label[i], join(ycopy.deps[i], dep));
  mark_dirty(x);
}

void Engine::index_lemmas() {
  if (lemma_last_of_ == lemmas_.get()) return;
  // Lemma lists only grow at their end (a new list is an old one and more):
  // only the lemmas not filed yet are filed.
  if (lemmas_->size() < lemma_sigs_.size()) {
    lemma_sigs_.clear();
    lemma_bit_count_ = {};
    for (auto& list : lemma_by_bit_) list.clear();
    lemma_last_.clear();
    lemma_is_last_.clear();
  }
  // One byte per concept known at this point. A concept numbered beyond it has no byte, and
  // lemma_watch then asks the map.
  if (lemma_is_last_.empty()) lemma_is_last_.assign(kb_.nodes.size(), 0);
  // Visits the set bits of the four 64-bit words; bits &= bits - 1 clears the lowest one each
  // round. Bit 3 of word 1 is reported as 1 * 64 + 3 = 67.
  auto each_bit = [](const LemmaSig& sig, auto&& f) {
    for (std::uint32_t w = 0; w < 4; ++w)
      for (std::uint64_t bits = sig.w[w]; bits != 0; bits &= bits - 1)
        f(static_cast<std::uint32_t>(w * 64 + std::countr_zero(bits)));
  };
  for (auto i = static_cast<std::uint32_t>(lemma_sigs_.size()); i < lemmas_->size(); ++i) {
    const LemmaSig sig = LemmaSig::of((*lemmas_)[i]);
    lemma_sigs_.push_back(sig);
    each_bit(sig, [&](std::uint32_t b) { ++lemma_bit_count_[b]; });
    // Filed under its bit that the fewest lemmas have: labels tend to have
    // the common ones.
    std::uint32_t key = 0;
    std::uint32_t least = ~0u;
    // If 40 lemmas have bit 5 and 3 have bit 130, the lemma goes under 130. The choice affects
    // speed, not the answer: a label holding the lemma has both bits, and lemma_clash visits each
    // bit of the label. Later counts do not move lemmas already filed.
    each_bit(sig, [&](std::uint32_t b) {
      if (lemma_bit_count_[b] < least) {
        least = lemma_bit_count_[b];
        key = b;
      }
    });
    lemma_by_bit_[key].push_back(i);
    // Lemmas are sorted, so this is their highest-numbered concept, the one lemma_watch waits for.
    const Concept c = (*lemmas_)[i].back();
    lemma_last_[c].push_back(i);
    if (c < lemma_is_last_.size()) lemma_is_last_[c] = 1;
  }
  lemma_last_of_ = lemmas_.get();
}

// A world holding a lemma (engine.cpp, note_refuted_label): the clash rests
// on the label entries that make it up.
std::optional<Dep> Engine::lemma_watch(std::uint32_t x, Concept c) {
  // Asks whether c would complete a lemma that ends in it. A lemma completed by one of its other
  // concepts is not noticed here; lemma_clash, which tests whole labels, finds it.
  index_lemmas();
  // Most concepts end no lemma: a byte says so before the map is asked.
  if (c < lemma_is_last_.size() && lemma_is_last_[c] == 0) return std::nullopt;
  auto it = lemma_last_.find(c);
  if (it == lemma_last_.end()) return std::nullopt;
  const Node& n = node(x);
  for (std::uint32_t i : it->second) {
    const auto& set = (*lemmas_)[i];
    // The one extra is c, which is not in the label yet. For the lemma {3, 8, 12} and c = 12, the
    // loop below looks for 3 and 8 and leaves c's reason to the caller. A lemma of c alone thus
    // gives an empty Dep.
    if (set.size() > n.index.size() + 1) continue;
    Dep d;
    bool all = true;
    for (std::size_t k = 0; k + 1 < set.size() && all; ++k) {
      const std::uint32_t* p = n.position(set[k]);
      if (p == nullptr) all = false;
      else d.add(n.deps[*p]);
    }
    if (all) return d;
  }
  return std::nullopt;
}

std::optional<Dep> Engine::lemma_clash(std::uint32_t x) {
  index_lemmas();
  const Node& n = node(x);
  // A scan of every lemma, walking the label for each, cost more than the
  // search on labels that hold none. A lemma's bits must all be among the
  // label's: only the lemmas filed under a bit the label has are looked at,
  // and only those whose bits pass are walked. The first held in lemma
  // order is reported.
  LemmaSig sig;
  for (const auto& [c, pos] : n.index) sig.add(c);
  std::uint32_t first = kNone;
  for (std::uint32_t w = 0; w < 4; ++w) {
    for (std::uint64_t bits = sig.w[w]; bits != 0; bits &= bits - 1) {
      const auto b = static_cast<std::uint32_t>(w * 64 + std::countr_zero(bits));
      for (std::uint32_t i : lemma_by_bit_[b]) {
        // Lemmas were filed in rising order, so nothing further in this list can beat the one
        // found. With first = 7 and a list of 2, 9, 11, lemma 2 is tried and the walk stops at 9.
        if (i >= first) break;
        const auto& set = (*lemmas_)[i];
        // Different concepts may share a bit, so a passing signature does not prove the lemma is
        // held; the walk below decides.
        if (!lemma_sigs_[i].within(sig) || set.size() > n.index.size()) continue;
        // Both sorted: one walk along the label.
        auto it = n.index.begin();
        bool all = true;
        for (Concept c : set) {
          while (it != n.index.end() && it->first < c) ++it;
          if (it == n.index.end() || it->first != c) {
            all = false;
            break;
          }
        }
        if (all) {
          first = i;
          break;
        }
      }
    }
  }
  if (first == kNone) return std::nullopt;
  Dep d;
  // The match above guarantees a position for each concept, so the pointer can be read without a
  // test.
  for (Concept c : (*lemmas_)[first]) d.add(n.deps[*n.position(c)]);
  return d;
}

}  // namespace kavrendil::tableau::detail::completion
