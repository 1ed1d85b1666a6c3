// The taxonomy read from a saturated engine: classes grouped into
// equivalence sets, each set's direct parents found from the subsumers
// (passes over blocks of classes, side by side on a team), and the
// unsatisfiable classes apart.
#include "el/extract.hpp"

#include "core/radix.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <numeric>
#include <optional>
#include <utility>

#include "el/direct_parents.hpp"
#include "el/engine.hpp"
#include "el/threads.hpp"

namespace kavrendil::el {

using detail::Cid;
using detail::Engine;
using detail::kNone;

namespace {

// Classes per block in the taxonomy's passes.
constexpr std::size_t kExtractGrain = 1024;

struct UnionFind {
  std::vector<core::EntityId> parent;
  explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  core::EntityId find(core::EntityId x) {
    core::EntityId r = x;
    while (parent[r] != r) r = parent[r];
    while (parent[x] != r) {
      core::EntityId next = parent[x];
      parent[x] = r;
      x = next;
    }
    return r;
  }
  void unite(core::EntityId a, core::EntityId b) {
    a = find(a);
    b = find(b);
    if (a != b) parent[a] = b;
  }
};

}  // namespace

std::unique_ptr<detail::BlockTeam> detail::taxonomy_team(const Engine& e, std::size_t n) {
  const unsigned workers = detail::block_workers(std::max(1u, e.threads), n, kExtractGrain);
  if (std::unique_ptr<detail::BlockTeam> kept = e.kept_team.take(); kept && kept->size() == workers) return kept;
  return std::make_unique<detail::BlockTeam>(workers);
}

core::Taxonomy extract_taxonomy(const core::CoreOntology& ontology, const ElIndex& index) {
  std::unique_ptr<detail::BlockTeam> team = taxonomy_team(index.engine(), ontology.entity_registry().records.size());
  core::Taxonomy taxonomy = extract_on(ontology, index, *team);
  index.engine().kept_team.keep(std::move(team));
  return taxonomy;
}

core::Taxonomy detail::extract_on(const core::CoreOntology& ontology, const ElIndex& index, detail::BlockTeam& team) {
  const Engine& e = index.engine();
  const auto& records = ontology.entity_registry().records;
  const std::size_t n = records.size();
  const std::uint32_t top_ext = e.top_ext();
  // Blocks of passes over concepts or pairs that cost little each.
  constexpr std::size_t kPairGrain = std::size_t{1} << 15;

  // The passes run over local ids: below `block` an entity's concept id,
  // which is the entity id itself unless the engine renumbered the
  // entities in their told order, above it the entity id. A renumbered
  // engine's classes are then walked in the order their contexts lie in
  // memory, and a subsumer's concept id is its local id, untranslated.
  const std::uint32_t ident = e.identity_limit();
  const std::uint32_t block = static_cast<std::uint32_t>(std::min<std::size_t>(e.entity_block(), n));
  const bool renumbered = ident == 0 && block > 0;
  // Renumbered engines translate every subsumer; a dense copy of the ids
  // (4 bytes each, read at random) costs less than the concept records.
  std::vector<std::uint32_t> ext_table;
  if (ident == 0) {
    ext_table.resize(e.concept_count());
    team.for_blocks(ext_table.size(), kPairGrain, [&](std::size_t begin, std::size_t end, std::size_t, unsigned) {
      for (std::size_t c = begin; c < end; ++c) ext_table[c] = e.info(static_cast<Cid>(c)).ext;
    });
  }
  auto ext_at = [&](Cid d) -> std::uint32_t {
    return d < ident ? d : (ident == 0 ? ext_table[d] : e.info(d).ext);
  };
  auto global = [&](std::uint32_t l) -> core::EntityId { return renumbered && l < block ? ext_table[l] : l; };
  auto local = [&](core::EntityId id) -> std::uint32_t { return renumbered && id < block ? e.entity_cid(id) : id; };
  // The local id of a concept that is a named class-like entity, else kNone.
  auto local_of_cid = [&](Cid d) -> std::uint32_t {
    if (d < block) return d;
    const std::uint32_t ext = ext_at(d);
    return is_named_concept(ext) && ext < n ? local(ext) : kNone;
  };
  auto cid_of = [&](std::uint32_t l) -> Cid { return l < block ? static_cast<Cid>(l) : e.entity_cid(l); };
  // Pairs sorted on the team when it has several threads.
  auto sort_unique = [&](std::vector<std::pair<std::uint32_t, std::uint32_t>>& items) {
    if (team.size() < 2) return core::radix_sort_unique(items);
    core::radix_sort_unique_on(items, [&](std::size_t count, std::size_t grain, auto&& fn) {
      team.for_blocks(count, grain, fn);
    });
  };
  // Blocks of classes are independent: gathered, compared and reduced on
  // the team (one for every pass below), joined in block order.
  constexpr std::size_t kGrain = kExtractGrain;
  const std::size_t blocks = detail::block_count(n, kGrain);
  // Named subsumers of every class-like entity, gathered once per block of
  // classes into the block's array (the contexts' lists live in separate
  // allocations; walking them once keeps the later passes sequential).
  // Lists may repeat an entry. A class's list ends at `ends[l]` in its
  // block's array and starts where the one before it in the block ends.
  std::vector<std::uint32_t> ends(n);
  std::vector<std::vector<std::uint32_t>> parts(blocks);
  auto context_at = [&](std::size_t l) -> const detail::Context* {
    const Cid c = cid_of(static_cast<std::uint32_t>(l));
    return c == kNone ? nullptr : e.context(c);
  };
  team.for_blocks(n, kGrain, [&](std::size_t begin, std::size_t end, std::size_t b, unsigned) {
    auto& part = parts[b];
    // Room for every subsumer (the named ones are fewer) saves growing it.
    std::size_t room = 0;
    for (std::size_t l = begin; l < end; ++l)
      if (core::is_class_kind(records[global(static_cast<std::uint32_t>(l))].kind))
        room += e.subs_count(cid_of(static_cast<std::uint32_t>(l)));
    part.reserve(room);
    // Each class costs two misses in a row (its context, then its list):
    // the context is fetched two steps of kAhead ahead, its list one.
    constexpr std::size_t kAhead = 8;
    for (std::size_t l = begin; l < end; ++l) {
      if (l + 2 * kAhead < end)
        if (const detail::Context* ahead = context_at(l + 2 * kAhead)) __builtin_prefetch(ahead);
      if (l + kAhead < end)
        if (const detail::Context* ahead = context_at(l + kAhead)) ahead->subs.prefetch();
      if (core::is_class_kind(records[global(static_cast<std::uint32_t>(l))].kind)) {
        const Cid c = cid_of(static_cast<std::uint32_t>(l));
        if (const detail::Context* cx = context_at(l))
          for (Cid d : cx->subs) {
            if (d == c) continue;
            if (const std::uint32_t y = local_of_cid(d); y != kNone) part.push_back(y);
          }
      }
      ends[l] = static_cast<std::uint32_t>(part.size());
    }
  });
  // (pointer, length) of a class's list.
  auto list_of = [&](std::uint32_t l) {
    const std::uint32_t first = l % kGrain == 0 ? 0 : ends[l - 1];
    return std::pair{parts[l / kGrain].data() + first, ends[l] - first};
  };
  auto named = [&](std::uint32_t l, auto&& fn) {
    const auto [items, len] = list_of(l);
    for (std::uint32_t i = 0; i < len; ++i) fn(items[i]);
  };
  auto count_of = [&](std::uint32_t l) {
    Cid c = cid_of(l);
    return c == kNone ? 0u : e.subs_count(c);
  };

  // 1. Equivalence groups: mutual subsumption between named concepts. Two
  // equivalent concepts have the same number of other subsumers, which rules
  // out nearly every pair before the set lookup.
  UnionFind uf(n);
  std::vector<std::uint8_t> grouped(n, 0);
  {
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> mutual(blocks);
    team.for_blocks(n, kGrain, [&](std::size_t begin, std::size_t end, std::size_t b, unsigned) {
      for (std::uint32_t l = static_cast<std::uint32_t>(begin); l < end; ++l) {
        if (list_of(l).second == 0) continue;
        const std::uint32_t size = count_of(l);
        Cid c = cid_of(l);
        named(l, [&](std::uint32_t y) {
          if (y == l || count_of(y) != size) return;
          const detail::Context* dx = e.context(cid_of(y));
          if (dx != nullptr && dx->subs.contains(c)) mutual[b].push_back({l, y});
        });
      }
    });
    for (const auto& part : mutual)
      for (const auto& [l, y] : part) {
        uf.unite(l, y);
        grouped[l] = grouped[y] = 1;
      }
  }
  // Told cycles collapsed before saturation, and classes read through their
  // only superclass (equivalent to it when the base of their chain has them
  // as a subsumer): found side by side, united in order. The unsatisfiable
  // classes (by entity id) in the same pass.
  std::vector<std::optional<detail::PassThroughBases>> bases(team.size());
  std::vector<std::uint32_t> same(n, kNone);
  std::vector<std::uint8_t> unsat_at(n, 0);
  team.for_blocks(n, kGrain, [&](std::size_t begin, std::size_t end, std::size_t, unsigned worker) {
    detail::PassThroughBases& base_of = bases[worker] ? *bases[worker] : bases[worker].emplace(e);
    for (std::uint32_t l = static_cast<std::uint32_t>(begin); l < end; ++l) {
      unsat_at[l] = core::is_class_kind(records[l].kind) && detail::class_unsat(e, base_of, l);
      if (!core::is_class_kind(records[global(l)].kind)) continue;
      Cid c = cid_of(l);
      if (c == kNone) continue;
      if (Cid r = e.scc_rep(c); r != c) {
        same[l] = local_of_cid(r);
      } else if (e.pass_through(c) != kNone) {
        Cid b = base_of(c);
        const detail::Context* bx = e.context(b);
        if (bx != nullptr && bx->subs.contains(c)) same[l] = local_of_cid(b);
      }
    }
  });
  for (std::uint32_t l = 0; l < n; ++l)
    if (const std::uint32_t other = same[l]; other != kNone) {
      uf.unite(l, other);
      grouped[l] = grouped[other] = 1;
    }
  absl::flat_hash_map<std::uint32_t, std::vector<std::uint32_t>> groups;
  for (std::uint32_t l = 0; l < n; ++l)
    if (grouped[l]) groups[uf.find(l)].push_back(l);
  std::vector<std::vector<core::EntityId>> equivalences;
  for (auto& [rep, members] : groups)
    if (members.size() >= 2) {
      std::vector<core::EntityId> ids;
      ids.reserve(members.size());
      for (std::uint32_t m : members) ids.push_back(global(m));
      if (renumbered) std::sort(ids.begin(), ids.end());
      equivalences.push_back(std::move(ids));
    }
  std::sort(equivalences.begin(), equivalences.end());

  // 2. Unsatisfiable classes.
  std::vector<core::EntityId> unsat;
  for (core::EntityId id = 0; id < n; ++id)
    if (unsat_at[id]) unsat.push_back(id);

  // 3. Direct edges. Candidates are visited from the one with the most
  // subsumers down; a candidate already known to lie above another one is
  // not direct and its own subsumers are already marked.
  std::vector<std::uint32_t> rep(n);
  for (std::uint32_t l = 0; l < n; ++l) rep[l] = uf.find(l);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  // Classes equivalent to owl:Thing are everyone's implicit parent and get
  // no edges, like owl:Thing itself. That needs owl:Thing among the
  // entities (the equivalence group then names them); without it their
  // edges are the only record of what lies below them.
  std::vector<std::uint8_t> thing_like(n, 0);
  if (top_ext < n) thing_like[local(top_ext)] = 1;
  if (const detail::Context* tx = top_ext < n ? e.context(e.top_cid()) : nullptr)
    for (Cid d : tx->subs)
      if (const std::uint32_t y = local_of_cid(d); y != kNone) thing_like[y] = 1;
  // A member merged into its group's concept is missing from owl:Thing's
  // list; it is Thing-like with the rest of its group.
  if (!groups.empty()) {
    std::vector<std::uint8_t> top_group(n, 0);
    for (std::uint32_t l = 0; l < n; ++l)
      if (thing_like[l]) top_group[rep[l]] = 1;
    for (std::uint32_t l = 0; l < n; ++l) thing_like[l] = top_group[rep[l]];
  }
  {
    const unsigned workers = team.size();
    // Marks per thread, stamped per class.
    std::vector<std::vector<std::uint32_t>> marks(workers);
    std::vector<std::uint32_t> stamps(workers, 0);
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> found(blocks);
    team.for_blocks(n, kGrain, [&](std::size_t begin, std::size_t end, std::size_t b, unsigned worker) {
      std::vector<std::uint32_t>& mark = marks[worker];
      if (mark.empty()) mark.assign(n, 0);
      std::uint32_t stamp = stamps[worker];
      std::vector<std::uint32_t> cands;
      auto& out = found[b];
      for (std::uint32_t l = static_cast<std::uint32_t>(begin); l < end; ++l) {
        if (!core::is_class_kind(records[global(l)].kind)) continue;
        if (Cid c = cid_of(l); c != kNone && e.pass_through(c) != kNone) {
          // Its superclass is its only direct parent (anything else above it
          // is above the superclass too).
          const std::uint32_t y = local_of_cid(e.pass_through(c));
          if (y != kNone && !thing_like[y] && rep[y] != rep[l]) out.push_back({l, y});
          continue;
        }
        cands.clear();
        named(l, [&](std::uint32_t y) {
          if (!thing_like[y] && rep[y] != rep[l]) cands.push_back(y);
        });
        // Sorted per class: the blocks then join in order.
        const std::size_t first = out.size();
        detail::emit_direct_parents(
            e, n, cands, mark, stamp,
            list_of,
            [&](std::uint32_t y) { return rep[y]; }, local_of_cid, cid_of,
            [&](std::uint32_t m) { out.push_back({l, m}); });
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
      }
      stamps[worker] = stamp;
    });
    std::size_t total = 0;
    for (const auto& part : found) total += part.size();
    edges.reserve(total);
    for (auto& part : found) {
      edges.insert(edges.end(), part.begin(), part.end());
      std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(part);
    }
  }
  // Every member of a group gets the group's edges, to every member of the
  // parent group (a collapsed member has no list of its own). Without groups
  // the edges are in order already.
  if (!groups.empty()) {
    // Only edges at a grouped class change; the others stay as they are.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> by_group;
    std::size_t kept = 0;
    for (const auto& [a, b] : edges) {
      if (grouped[a] || grouped[b]) by_group.push_back({rep[a], rep[b]});
      else edges[kept++] = {a, b};
    }
    edges.resize(kept);
    sort_unique(by_group);
    auto members_of = [&](std::uint32_t r, auto&& fn) {
      auto it = groups.find(r);
      if (it == groups.end()) {
        fn(r);
        return;
      }
      for (std::uint32_t m : it->second)
        if (core::is_class_kind(records[global(m)].kind)) fn(m);
    };
    for (const auto& [ra, rb] : by_group)
      members_of(ra, [&](std::uint32_t a) { members_of(rb, [&](std::uint32_t b) { edges.push_back({a, b}); }); });
    if (!renumbered) sort_unique(edges);
  }
  // Local ids back to entity ids (in entity order).
  std::vector<std::pair<core::EntityId, core::EntityId>> pairs;
  if (renumbered) {
    pairs.resize(edges.size());
    team.for_blocks(edges.size(), kPairGrain, [&](std::size_t begin, std::size_t end, std::size_t, unsigned) {
      for (std::size_t i = begin; i < end; ++i) pairs[i] = {global(edges[i].first), global(edges[i].second)};
    });
    std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(edges);
    sort_unique(pairs);
  } else {
    pairs = std::move(edges);
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  }
  return core::new_taxonomy(std::move(pairs), std::move(equivalences), std::move(unsat));
}

}  // namespace kavrendil::el
