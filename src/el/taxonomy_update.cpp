#include "el/taxonomy_update.hpp"

#include <algorithm>

#include "el/direct_parents.hpp"
#include "el/engine.hpp"

namespace kavrendil::el {

using detail::Cid;
using detail::Engine;
using detail::kNone;

namespace {

bool class_like(core::EntityKind k) {
  return k == core::EntityKind::Class || k == core::EntityKind::ClassIndividual ||
         k == core::EntityKind::ClassObjectProperty;
}

// Rows past this share of the classes cost more than a whole extraction.
constexpr std::size_t kMaxRowShare = 4;

}  // namespace

TaxonomyBaseline taxonomy_baseline(const core::CoreOntology& ontology, const ElIndex& index) {
  const Engine& e = index.engine();
  TaxonomyBaseline b;
  b.concepts = e.concept_count();
  b.subs.resize(b.concepts);
  b.through.resize(b.concepts);
  b.has_context.resize(b.concepts);
  for (Cid c = 0; c < b.concepts; ++c) {
    b.subs[c] = e.subs_count(c);
    b.through[c] = e.pass_through(c);
    b.has_context[c] = e.context(c) != nullptr;
  }
  const auto& records = ontology.entity_registry().records;
  b.entities = records.size();
  b.kinds.resize(b.entities);
  for (std::size_t i = 0; i < b.entities; ++i) b.kinds[i] = records[i].kind;
  return b;
}

std::optional<core::Taxonomy> update_taxonomy(const core::CoreOntology& ontology, const ElIndex& index,
                                              const TaxonomyBaseline& base, const core::Taxonomy& previous) {
  const Engine& e = index.engine();
  const auto& records = ontology.entity_registry().records;
  const std::size_t n = records.size();
  if (n < base.entities) return std::nullopt;
  for (std::size_t i = 0; i < base.entities; ++i)
    if (records[i].kind != base.kinds[i]) return std::nullopt;

  auto concept_changed = [&](Cid c) {
    return c >= base.concepts || e.subs_count(c) != base.subs[c] || e.pass_through(c) != base.through[c] ||
           (e.context(c) != nullptr) != (base.has_context[c] != 0);
  };
  // owl:Thing's subsumers decide which classes are everyone's implicit parent.
  const std::uint32_t top_ext = e.top_ext();
  if (e.top_cid() != kNone && concept_changed(e.top_cid())) return std::nullopt;

  const std::uint32_t ident = e.identity_limit();
  auto ext_of = [&](Cid c) -> std::uint32_t { return c < ident ? c : e.info(c).ext; };

  // Concepts whose subsumers, as a class reads them through its chain of
  // superclasses, may have changed: 0 unknown, 1 unchanged, 2 changed.
  std::vector<std::uint8_t> chain_state(e.concept_count(), 0);
  std::vector<Cid> path;
  auto chain_changed = [&](Cid c) {
    path.clear();
    Cid v = c;
    std::uint8_t state = 0;
    while (v != kNone && chain_state[v] == 0) {
      if (concept_changed(v)) {
        state = 2;
        break;
      }
      path.push_back(v);
      v = e.pass_through(v);
    }
    if (state == 0) state = v == kNone ? 1 : chain_state[v];
    if (v != kNone && chain_state[v] == 0) chain_state[v] = state;
    for (Cid x : path) chain_state[x] = state;
    return state == 2;
  };

  // Old equivalence groups (they stay, or the update gives up).
  std::vector<std::uint32_t> group(n, kNone);
  for (std::uint32_t g = 0; g < previous.equivalences.size(); ++g)
    for (core::EntityId m : previous.equivalences[g]) {
      if (m >= n) return std::nullopt;
      group[m] = g;
    }
  auto rep = [&](core::EntityId id) -> core::EntityId {
    return group[id] == kNone ? id : previous.equivalences[group[id]].front();
  };

  // Named subsumers of a class as the extraction lists them, made on demand.
  std::vector<std::uint32_t> list_at(n, kNone), list_len(n, 0);
  std::vector<core::EntityId> lists;
  auto named_list = [&](core::EntityId id) -> std::pair<const core::EntityId*, std::uint32_t> {
    if (list_at[id] == kNone) {
      list_at[id] = static_cast<std::uint32_t>(lists.size());
      if (class_like(records[id].kind)) {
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
  detail::PassThroughBases base_of(e);

  // Classes whose subsumers changed; none of them may meet a new equivalent.
  std::vector<std::uint8_t> changed(n, 0);
  std::vector<core::EntityId> changed_ids;
  auto same_group = [&](core::EntityId a, std::uint32_t b) {
    return b < n && group[a] != kNone && group[a] == group[b];
  };
  for (core::EntityId id = 0; id < n; ++id) {
    if (!class_like(records[id].kind)) continue;
    Cid c = e.entity_cid(id);
    if (id < base.entities && (c == kNone || !chain_changed(c))) continue;
    changed[id] = 1;
    changed_ids.push_back(id);
    if (changed_ids.size() > n / kMaxRowShare + 64) return std::nullopt;
    if (c == kNone) continue;
    // The extraction's three ways of joining a group.
    auto [list, len] = named_list(id);
    const std::uint32_t size = count_of(id);
    for (std::uint32_t i = 0; i < len; ++i) {
      const core::EntityId y = list[i];
      if (y == id || count_of(y) != size) continue;
      const detail::Context* dx = e.context(e.entity_cid(y));
      if (dx != nullptr && dx->subs.contains(c) && !same_group(id, y)) return std::nullopt;
    }
    if (Cid r = e.scc_rep(c); r != c) {
      std::uint32_t other = ext_of(r);
      if (is_named_concept(other) && other < n && !same_group(id, other)) return std::nullopt;
    } else if (e.pass_through(c) != kNone) {
      Cid b = base_of(c);
      const detail::Context* bx = e.context(b);
      std::uint32_t other = ext_of(b);
      if (bx != nullptr && bx->subs.contains(c) && is_named_concept(other) && other < n && !same_group(id, other))
        return std::nullopt;
    }
  }

  // Rows to make again: the changed classes and the classes directly below
  // them, with every member of their groups (a group's members share edges).
  std::vector<std::uint8_t> row(n, 0);
  std::vector<core::EntityId> rows;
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
    if (a >= n || b >= n) return std::nullopt;
    if (changed[b]) add_row(a);
  }
  if (rows.size() > n / kMaxRowShare + 64) return std::nullopt;
  std::sort(rows.begin(), rows.end());

  // Classes equivalent to owl:Thing (unchanged, owl:Thing being unchanged).
  std::vector<std::uint8_t> thing_like(n, 0);
  if (top_ext < n) thing_like[top_ext] = 1;
  if (const detail::Context* tx = top_ext < n ? e.context(e.top_cid()) : nullptr)
    for (Cid d : tx->subs) {
      std::uint32_t ext = d < ident ? d : e.info(d).ext;
      if (is_named_concept(ext) && ext < n) thing_like[ext] = 1;
    }

  // Unsatisfiable classes and direct edges of the rows, as the extraction
  // finds them.
  std::vector<core::EntityId> unsat;
  std::vector<std::uint32_t> mark(n, 0);
  std::uint32_t stamp = 0;
  std::vector<std::pair<core::EntityId, core::EntityId>> edges;
  std::vector<core::EntityId> cands;
  for (core::EntityId id : rows) {
    if (records[id].kind != core::EntityKind::Class) continue;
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
    detail::emit_direct_parents(e, n, cands, mark, stamp, named_list, rep, ext_of,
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
      if (records[m].kind == core::EntityKind::Class) fn(m);
  };
  std::vector<std::pair<core::EntityId, core::EntityId>> fresh;
  for (const auto& [a, b] : edges)
    members_of(a, [&](core::EntityId x) { members_of(b, [&](core::EntityId y) { fresh.push_back({x, y}); }); });
  std::sort(fresh.begin(), fresh.end());
  fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());

  // Splice: the kept rows of the previous taxonomy with the new ones.
  std::vector<std::pair<core::EntityId, core::EntityId>> subsumptions;
  subsumptions.reserve(previous.subsumptions.size() + fresh.size());
  {
    std::size_t j = 0;
    for (const auto& p : previous.subsumptions) {
      if (row[p.first]) continue;
      while (j < fresh.size() && fresh[j] < p) subsumptions.push_back(fresh[j++]);
      subsumptions.push_back(p);
    }
    while (j < fresh.size()) subsumptions.push_back(fresh[j++]);
  }
  std::vector<core::EntityId> unsatisfiable;
  unsatisfiable.reserve(previous.unsatisfiable.size() + unsat.size());
  for (core::EntityId id : previous.unsatisfiable)
    if (id >= n || !row[id]) unsatisfiable.push_back(id);
  unsatisfiable.insert(unsatisfiable.end(), unsat.begin(), unsat.end());
  std::sort(unsatisfiable.begin(), unsatisfiable.end());
  return core::new_taxonomy(std::move(subsumptions), previous.equivalences, std::move(unsatisfiable));
}

}  // namespace kavrendil::el
