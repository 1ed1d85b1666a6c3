#include "el/taxonomy_update.hpp"

#include <algorithm>

#include "el/direct_parents.hpp"
#include "el/engine.hpp"

namespace kavrendil::el {

using detail::Cid;
using detail::Engine;
using detail::kNone;

namespace {

// Rows past this share of the classes cost more than a whole extraction.
constexpr std::size_t kMaxRowShare = 4;

}  // namespace

void take_taxonomy_baseline(const core::CoreOntology& ontology, const ElIndex& index, TaxonomyBaseline& b) {
  b.concepts = index.engine().concept_count();
  const auto& records = ontology.entity_registry().records;
  b.entities = records.size();
  b.kinds.resize(b.entities);
  for (std::size_t i = 0; i < b.entities; ++i) b.kinds[i] = records[i].kind;
}

namespace {

// Clears what an update marked in the kept tables, however it ends.
struct KeptTablesReset {
  TaxonomyBaseline& b;
  std::vector<core::EntityId> changed, rows, thing_like, grouped, listed;
  std::vector<Cid> walked;
  ~KeptTablesReset() {
    for (auto id : changed) b.changed[id] = 0;
    for (auto id : rows) b.row[id] = 0;
    for (auto id : thing_like) b.thing_like[id] = 0;
    for (auto id : grouped) b.group[id] = kNone;
    for (auto id : listed) {
      b.list_at[id] = kNone;
      b.list_len[id] = 0;
    }
    for (auto c : walked) b.seen[c] = 0;
  }
};

}  // namespace

bool update_taxonomy(const core::CoreOntology& ontology, const ElIndex& index, TaxonomyBaseline& base,
                     std::vector<std::uint32_t> changed_concepts, core::Taxonomy& previous) {
  const Engine& e = index.engine();
  const auto& records = ontology.entity_registry().records;
  const std::size_t n = records.size();
  if (n < base.entities) return false;
  for (std::size_t i = 0; i < base.entities; ++i)
    if (records[i].kind != base.kinds[i]) return false;

  // Concepts whose subsumers, context or superclass to read through
  // changed: those the engine listed, and those made since the baseline.
  std::vector<Cid> seeds = std::move(changed_concepts);
  for (Cid c = static_cast<Cid>(base.concepts); c < e.concept_count(); ++c) seeds.push_back(c);
  // owl:Thing's subsumers decide which classes are everyone's implicit parent.
  const std::uint32_t top_ext = e.top_ext();
  if (e.top_cid() != kNone && std::find(seeds.begin(), seeds.end(), e.top_cid()) != seeds.end()) return false;

  const std::uint32_t ident = e.identity_limit();
  auto ext_of = [&](Cid c) -> std::uint32_t { return c < ident ? c : e.info(c).ext; };

  const std::size_t concepts = e.concept_count();
  auto grow = [](auto& v, std::size_t size, auto fill) {
    if (v.size() < size) v.resize(size, fill);
  };
  grow(base.changed, n, std::uint8_t{0});
  grow(base.row, n, std::uint8_t{0});
  grow(base.thing_like, n, std::uint8_t{0});
  grow(base.group, n, kNone);
  grow(base.list_at, n, kNone);
  grow(base.list_len, n, 0u);
  grow(base.mark, n, 0u);
  grow(base.seen, concepts, std::uint8_t{0});
  KeptTablesReset kept{base, {}, {}, {}, {}, {}, {}};

  // The concepts read through each concept, as the index has them now; the
  // engine only clears such links later (a concept that gains rules of its
  // own gets its own context), so later updates filter this list.
  if (base.below_at.empty()) {
    const auto through = e.pass_through_table();
    base.below_at.assign(concepts + 2, 0);
    for (Cid c = 0; c < through.size(); ++c)
      if (through[c] != kNone) ++base.below_at[through[c] + 2];
    for (std::size_t i = 2; i < base.below_at.size(); ++i) base.below_at[i] += base.below_at[i - 1];
    base.below_of.resize(base.below_at.back());
    for (Cid c = 0; c < through.size(); ++c)
      if (through[c] != kNone) base.below_of[base.below_at[through[c] + 1]++] = c;
  }
  const std::size_t below_known = base.below_at.size() - 2;

  // A link to read through made since the list above is not in it: the
  // whole extraction handles that, and the list is made again next time.
  for (Cid c : seeds)
    if (e.pass_through(c) != kNone && c >= below_known) {
      base.below_at.clear();
      return false;
    }

  // Classes whose subsumers, as they are read through their chain of
  // superclasses, changed: those of a changed concept and of every concept
  // read through one, and every class new since the baseline.
  std::vector<core::EntityId>& changed_ids = kept.changed;
  auto class_like_id = [&](core::EntityId id) { return core::is_class_kind(records[id].kind); };
  auto note_changed = [&](core::EntityId id) {
    if (base.changed[id]) return;
    base.changed[id] = 1;
    changed_ids.push_back(id);
  };
  std::vector<Cid> stack;
  for (Cid v : seeds) {
    if (base.seen[v]) continue;
    base.seen[v] = 1;
    kept.walked.push_back(v);
    stack.push_back(v);
    while (!stack.empty()) {
      const Cid x = stack.back();
      stack.pop_back();
      const std::uint32_t id = ext_of(x);
      if (is_named_concept(id) && id < n && class_like_id(id) && e.entity_cid(id) == x) note_changed(id);
      if (x >= below_known) continue;
      for (std::uint32_t i = base.below_at[x]; i < base.below_at[x + 1]; ++i) {
        const Cid k = base.below_of[i];
        if (e.pass_through(k) != x || base.seen[k]) continue;
        base.seen[k] = 1;
        kept.walked.push_back(k);
        stack.push_back(k);
      }
    }
    if (changed_ids.size() > n / kMaxRowShare + 64) return false;
  }
  for (core::EntityId id = static_cast<core::EntityId>(base.entities); id < n; ++id)
    if (class_like_id(id)) note_changed(id);
  if (changed_ids.size() > n / kMaxRowShare + 64) return false;
  std::sort(changed_ids.begin(), changed_ids.end());

  // Old equivalence groups (they stay, or the update gives up).
  std::vector<std::uint32_t>& group = base.group;
  for (std::uint32_t g = 0; g < previous.equivalences.size(); ++g)
    for (core::EntityId m : previous.equivalences[g]) {
      if (m >= n) return false;
      group[m] = g;
      kept.grouped.push_back(m);
    }
  auto rep = [&](core::EntityId id) -> core::EntityId {
    return group[id] == kNone ? id : previous.equivalences[group[id]].front();
  };

  // Named subsumers of a class as the extraction lists them, made on demand.
  std::vector<std::uint32_t>& list_at = base.list_at;
  std::vector<std::uint32_t>& list_len = base.list_len;
  std::vector<core::EntityId> lists;
  auto named_list = [&](core::EntityId id) -> std::pair<const core::EntityId*, std::uint32_t> {
    if (list_at[id] == kNone) {
      list_at[id] = static_cast<std::uint32_t>(lists.size());
      kept.listed.push_back(id);
      if (core::is_class_kind(records[id].kind)) {
        Cid c = e.entity_cid(id);
        const detail::Context* cx = c == kNone ? nullptr : e.context(c);
        if (cx != nullptr)
          for (Cid d : cx->subs) {
            if (d == c) continue;
            std::uint32_t ext = d < ident ? d : e.info(d).ext;
            if (is_named_concept(ext) && ext < n) lists.push_back(static_cast<core::EntityId>(ext));
          }
      }
      list_len[id] = static_cast<std::uint32_t>(lists.size()) - list_at[id];
    }
    return {lists.data() + list_at[id], list_len[id]};
  };
  auto count_of = [&](core::EntityId id) {
    Cid c = e.entity_cid(id);
    return c == kNone ? 0u : e.subs_count(c);
  };
  detail::PassThroughBases base_of(e, base.bases);

  // None of the changed classes may meet a new equivalent.
  auto same_group = [&](core::EntityId a, std::uint32_t b) {
    return b < n && group[a] != kNone && group[a] == group[b];
  };
  for (core::EntityId id : changed_ids) {
    Cid c = e.entity_cid(id);
    if (c == kNone) continue;
    // The extraction's three ways of joining a group.
    auto [list, len] = named_list(id);
    const std::uint32_t size = count_of(id);
    for (std::uint32_t i = 0; i < len; ++i) {
      const core::EntityId y = list[i];
      if (y == id || count_of(y) != size) continue;
      const detail::Context* dx = e.context(e.entity_cid(y));
      if (dx != nullptr && dx->subs.contains(c) && !same_group(id, y)) return false;
    }
    if (Cid r = e.scc_rep(c); r != c) {
      std::uint32_t other = ext_of(r);
      if (is_named_concept(other) && other < n && !same_group(id, other)) return false;
    } else if (e.pass_through(c) != kNone) {
      Cid b = base_of(c);
      const detail::Context* bx = e.context(b);
      std::uint32_t other = ext_of(b);
      if (bx != nullptr && bx->subs.contains(c) && is_named_concept(other) && other < n && !same_group(id, other))
        return false;
    }
  }

  // Rows to make again: the changed classes and the classes directly below
  // them, with every member of their groups (a group's members share edges).
  std::vector<std::uint8_t>& row = base.row;
  std::vector<core::EntityId>& rows = kept.rows;
  auto add_row = [&](core::EntityId id) {
    if (row[id]) return;
    row[id] = 1;
    rows.push_back(id);
    if (group[id] != kNone)
      for (core::EntityId m : previous.equivalences[group[id]])
        if (!row[m]) {
          row[m] = 1;
          rows.push_back(m);
        }
  };
  for (core::EntityId id : changed_ids) add_row(id);
  for (const auto& [a, b] : previous.subsumptions) {
    if (a >= n || b >= n) return false;
    if (base.changed[b]) add_row(a);
  }
  if (rows.size() > n / kMaxRowShare + 64) return false;
  // Sorted rows give the edges in order; the reset reads them in any order.
  std::vector<core::EntityId> sorted_rows = rows;
  std::sort(sorted_rows.begin(), sorted_rows.end());

  // Classes equivalent to owl:Thing (unchanged, owl:Thing being unchanged).
  std::vector<std::uint8_t>& thing_like = base.thing_like;
  auto note_thing = [&](std::uint32_t ext) {
    if (!thing_like[ext]) {
      thing_like[ext] = 1;
      kept.thing_like.push_back(ext);
    }
  };
  if (top_ext < n) note_thing(top_ext);
  if (const detail::Context* tx = top_ext < n ? e.context(e.top_cid()) : nullptr)
    for (Cid d : tx->subs) {
      std::uint32_t ext = d < ident ? d : e.info(d).ext;
      if (is_named_concept(ext) && ext < n) note_thing(ext);
    }

  // Unsatisfiable classes and direct edges of the rows, as the extraction
  // finds them.
  std::vector<core::EntityId> unsat;
  std::vector<std::pair<core::EntityId, core::EntityId>> edges;
  std::vector<core::EntityId> cands;
  for (core::EntityId id : sorted_rows) {
    if (!core::is_class_kind(records[id].kind)) continue;
    if (detail::class_unsat(e, base_of, id)) unsat.push_back(id);
    if (Cid c = e.entity_cid(id); c != kNone && e.pass_through(c) != kNone) {
      std::uint32_t y = ext_of(e.pass_through(c));
      if (is_named_concept(y) && y < n && !thing_like[y] && rep(y) != rep(id)) edges.push_back({id, y});
      continue;
    }
    cands.clear();
    {
      auto [list, len] = named_list(id);
      for (std::uint32_t i = 0; i < len; ++i) {
        const core::EntityId y = list[i];
        if (!thing_like[y] && rep(y) != rep(id)) cands.push_back(y);
      }
    }
    detail::emit_direct_parents(e, n, cands, base.mark, base.stamp, named_list, rep, ext_of,
                                [&](core::EntityId m) { return e.entity_cid(m); },
                                [&](core::EntityId m) { edges.push_back({id, m}); });
  }
  // Every member of a group gets the group's edges, to every member of the
  // parent group.
  auto members_of = [&](core::EntityId id, auto&& fn) {
    if (group[id] == kNone) {
      fn(id);
      return;
    }
    for (core::EntityId m : previous.equivalences[group[id]])
      if (core::is_class_kind(records[m].kind)) fn(m);
  };
  std::vector<std::pair<core::EntityId, core::EntityId>> fresh;
  for (const auto& [a, b] : edges)
    members_of(a, [&](core::EntityId x) { members_of(b, [&](core::EntityId y) { fresh.push_back({x, y}); }); });
  std::sort(fresh.begin(), fresh.end());
  fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());

  // Splice: the kept rows of the previous taxonomy with the new ones, into
  // the buffer the update before left (no fresh pages for a large list).
  // Pairs are sorted by class, and the new ones are all of rows made again:
  // the kept runs between the rows are copied whole.
  std::vector<std::pair<core::EntityId, core::EntityId>> subsumptions = std::move(base.spare);
  subsumptions.clear();
  subsumptions.reserve(previous.subsumptions.size() + fresh.size());
  {
    const auto& old_pairs = previous.subsumptions;
    auto at = old_pairs.begin();
    std::size_t j = 0;
    for (core::EntityId r : sorted_rows) {
      auto first = std::lower_bound(at, old_pairs.end(), r, [](const auto& p, core::EntityId v) { return p.first < v; });
      subsumptions.insert(subsumptions.end(), at, first);
      at = first;
      while (at != old_pairs.end() && at->first == r) ++at;
      while (j < fresh.size() && fresh[j].first == r) subsumptions.push_back(fresh[j++]);
    }
    subsumptions.insert(subsumptions.end(), at, old_pairs.end());
    if (j != fresh.size()) return false;  // a new pair outside the rows: not expected, and not spliced
  }
  std::vector<core::EntityId> unsatisfiable;
  unsatisfiable.reserve(previous.unsatisfiable.size() + unsat.size());
  for (core::EntityId id : previous.unsatisfiable)
    if (id >= n || !row[id]) unsatisfiable.push_back(id);
  unsatisfiable.insert(unsatisfiable.end(), unsat.begin(), unsat.end());
  std::sort(unsatisfiable.begin(), unsatisfiable.end());
  core::Taxonomy updated =
      core::new_taxonomy(std::move(subsumptions), std::move(previous.equivalences), std::move(unsatisfiable));
  base.spare = std::move(previous.subsumptions);
  previous = std::move(updated);
  return true;
}

}  // namespace kavrendil::el
