#include "core/taxonomy.hpp"

#include "core/radix.hpp"

#include <algorithm>
#include <utility>

#include "core/cancel.hpp"
#include "core/error.hpp"
#include "core/iri.hpp"
#include "core/ontology.hpp"

namespace kavrendil::core {

// ---- access counter ------------------------------------------------------

void Taxonomy::acquire_read() const {
  core_assert(access_ >= 0, "taxonomy graph cache already mutably borrowed");
  ++access_;
}
void Taxonomy::release_read() const {
  if (access_ > 0) --access_;
}
void Taxonomy::acquire_exclusive() const {
  core_assert(access_ == 0, "taxonomy graph cache already borrowed");
  access_ = -1;
}
void Taxonomy::release_exclusive() const { access_ = 0; }

GraphCacheRef::GraphCacheRef(GraphCacheRef&& other) noexcept : owner_(other.owner_), cache_(other.cache_) {
  other.owner_ = nullptr;
  other.cache_ = nullptr;
}
GraphCacheRef::~GraphCacheRef() {
  if (owner_) owner_->release_read();
}

// ---- value ---------------------------------------------------------------

Taxonomy::Taxonomy(const Taxonomy& other)
    : subsumptions(other.subsumptions), equivalences(other.equivalences), unsatisfiable(other.unsatisfiable) {}

Taxonomy& Taxonomy::operator=(const Taxonomy& other) {
  if (this == &other) return *this;
  acquire_exclusive();
  subsumptions = other.subsumptions;
  equivalences = other.equivalences;
  unsatisfiable = other.unsatisfiable;
  cache_.reset();
  ordered_data_ = nullptr;
  release_exclusive();
  return *this;
}

Taxonomy::Taxonomy(Taxonomy&& other) noexcept
    : subsumptions(std::move(other.subsumptions)),
      equivalences(std::move(other.equivalences)),
      unsatisfiable(std::move(other.unsatisfiable)) {
  // The cache goes with the lists it was built from (their storage moves
  // along, so its staleness check still holds); the moved-from taxonomy's
  // lists are empty and keep none.
  if (other.access_ == 0) take_cache(other);
}

Taxonomy& Taxonomy::operator=(Taxonomy&& other) noexcept {
  if (this == &other) return *this;
  subsumptions = std::move(other.subsumptions);
  equivalences = std::move(other.equivalences);
  unsatisfiable = std::move(other.unsatisfiable);
  if (access_ == 0) {
    cache_.reset();
    if (other.access_ == 0) take_cache(other);
  }
  if (other.access_ == 0) other.cache_.reset();
  return *this;
}

void Taxonomy::take_cache(Taxonomy& other) {
  cache_ = std::move(other.cache_);
  cache_pairs_ = other.cache_pairs_;
  cache_data_ = other.cache_data_;
  ordered_pairs_ = other.ordered_pairs_;
  ordered_data_ = other.ordered_data_;
  other.ordered_data_ = nullptr;
}

bool Taxonomy::subclass_ordered() const {
  if (ordered_data_ != nullptr && ordered_data_ == subsumptions.data() && ordered_pairs_ == subsumptions.size())
    return true;
  // Pairs compared as one 64-bit key each: the same order, one comparison.
  const auto key = [](const std::pair<EntityId, EntityId>& p) {
    return (std::uint64_t{p.first} << 32) | p.second;
  };
  for (std::size_t i = 1; i < subsumptions.size(); ++i)
    if (key(subsumptions[i]) < key(subsumptions[i - 1])) return false;
  ordered_pairs_ = subsumptions.size();
  ordered_data_ = subsumptions.data();
  return true;
}

bool Taxonomy::operator==(const Taxonomy& other) const {
  return subsumptions == other.subsumptions && equivalences == other.equivalences &&
         unsatisfiable == other.unsatisfiable;
}

Taxonomy new_taxonomy(std::vector<std::pair<EntityId, EntityId>> subsumptions,
                      std::vector<std::vector<EntityId>> equivalences, std::vector<EntityId> unsatisfiable) {
  return Taxonomy(std::move(subsumptions), std::move(equivalences), std::move(unsatisfiable));
}

Taxonomy clone_taxonomy(const Taxonomy& taxonomy) { return Taxonomy(taxonomy); }

// ---- graph ---------------------------------------------------------------

GraphCache build_graph_cache(std::span<const std::pair<EntityId, EntityId>> pairs) {
  GraphCache cache;
  for (const auto& [sub, sup] : pairs) cache.parents[sub].insert(sup);
  return cache;
}

bool reaches(const GraphCache& cache, EntityId from, EntityId to) {
  if (from == to) return true;
  if (cache.parents.empty()) return false;
  auto start = cache.parents.find(from);
  if (start == cache.parents.end()) return false;
  std::vector<EntityId> stack(start->second.begin(), start->second.end());
  absl::flat_hash_set<EntityId> visited;
  while (!stack.empty()) {
    const EntityId c = stack.back();
    stack.pop_back();
    if (c == to) return true;
    if (!visited.insert(c).second) continue;
    if (auto it = cache.parents.find(c); it != cache.parents.end())
      stack.insert(stack.end(), it->second.begin(), it->second.end());
  }
  return false;
}

GraphCacheRef graph_cache(const Taxonomy& t) {
  t.acquire_read();
  // A cache built from another list (pairs appended or the list replaced
  // without invalidation) is stale; rebuild it rather than answer from it.
  if (t.cache_ && t.cache_pairs_ == t.subsumptions.size() && t.cache_data_ == t.subsumptions.data())
    return GraphCacheRef(&t, t.cache_.get());
  t.release_read();
  auto built = std::make_unique<GraphCache>(build_graph_cache(t.subsumptions));
  t.acquire_exclusive();
  t.cache_ = std::move(built);
  t.cache_pairs_ = t.subsumptions.size();
  t.cache_data_ = t.subsumptions.data();
  t.release_exclusive();
  t.acquire_read();
  return GraphCacheRef(&t, t.cache_.get());
}

void invalidate_graph_cache(Taxonomy& t) {
  t.acquire_exclusive();
  t.cache_.reset();
  t.ordered_data_ = nullptr;
  t.release_exclusive();
}

bool is_subclass(const Taxonomy& t, EntityId sub, EntityId sup) {
  if (sub == sup) return true;
  for (const auto& group : t.equivalences) {
    const bool has_sub = std::find(group.begin(), group.end(), sub) != group.end();
    if (has_sub && std::find(group.begin(), group.end(), sup) != group.end()) return true;
  }
  // The cached parent map holds exactly what a fresh build from the pairs
  // would, so reuse it instead of rebuilding per call.
  GraphCacheRef cache = graph_cache(t);
  return reaches(*cache, sub, sup);
}

const std::vector<EntityId>* equivalence_group_of(const Taxonomy& t, EntityId cls) {
  for (const auto& group : t.equivalences)
    if (std::find(group.begin(), group.end(), cls) != group.end()) return &group;
  return nullptr;
}

std::vector<EntityId> parents_of(const Taxonomy& t, EntityId cls) {
  GraphCacheRef cache = graph_cache(t);
  auto it = cache->parents.find(cls);
  if (it == cache->parents.end()) return {};
  return {it->second.begin(), it->second.end()};
}

std::vector<EntityId> children_of(const Taxonomy& t, EntityId cls) {
  GraphCacheRef cache = graph_cache(t);
  std::vector<EntityId> out;
  for (const auto& [child, parents] : cache->parents)
    if (parents.contains(cls)) out.push_back(child);
  return out;
}

// ---- finishing steps -----------------------------------------------------

namespace {
std::string normalized_text(const CoreOntology& o, EntityId id) {
  const IriId iri = o.entity_registry().records[id].iri;
  auto text = iri_text(o, iri);
  return text ? normalize_iri(*text) : std::string();
}

void sort_unique_pairs(std::vector<std::pair<EntityId, EntityId>>& pairs) { radix_sort_unique(pairs); }
}  // namespace

CanonicalIriMap build_canonical_iri_map(const CoreOntology& o) {
  CanonicalIriMap map;
  const std::size_t n = o.entity_registry().records.size();
  map.reserve(n);
  for (std::size_t e = 0; e < n; ++e) map.try_emplace(normalized_text(o, static_cast<EntityId>(e)), static_cast<EntityId>(e));
  return map;
}

EntityId canonical_entity_id(const CoreOntology& o, const CanonicalIriMap& map, EntityId id) {
  if (id >= o.entity_registry().records.size()) return id;
  auto it = map.find(normalized_text(o, id));
  return it == map.end() ? id : it->second;
}

std::vector<EntityId> canonical_entity_ids(const CoreOntology& o) {
  // The first entity of each normal text, without a string map: a text that
  // is its own normal form is known by its pool id (the pool holds no text
  // twice), and so is the normal form of another one when the pool holds
  // it. Only normal forms the pool lacks (rare) go through a map of texts.
  const auto& records = o.entity_registry().records;
  const IriPool& pool = o.iri_pool();
  const std::size_t n = records.size();
  constexpr EntityId kUnset = ~EntityId{0};
  std::vector<EntityId> first_of_iri(pool.size() + 1, kUnset);
  CanonicalIriMap others;
  std::vector<EntityId> ids(n);
  for (std::size_t e = 0; e < n; ++e) {
    const auto id = static_cast<EntityId>(e);
    const IriId iri = records[e].iri;
    auto text = iri_text_in_pool(pool, iri);
    IriId key = 0;  // 0: keyed by its normal text in `others`
    std::string normal;
    if (text && text->find("%23") == std::string_view::npos) {
      key = iri;
    } else {
      normal = text ? normalize_iri(*text) : std::string();
      if (auto pos = find_iri(pool, normal)) key = static_cast<IriId>(*pos + 1);
    }
    ids[e] = key != 0 ? (first_of_iri[key] == kUnset ? first_of_iri[key] = id : first_of_iri[key])
                      : others.try_emplace(std::move(normal), id).first->second;
  }
  return ids;
}

namespace {
template <class Canon>
void canonicalize_with(Taxonomy& t, Canon&& canon) {
  for (auto& [s, p] : t.subsumptions) {
    s = canon(s);
    p = canon(p);
  }
  // Most entities are their own canonical id: the pairs then are in order
  // still, which one pass finds.
  auto& pairs = t.subsumptions;
  if (std::adjacent_find(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return !(a < b); }) !=
      pairs.end())
    sort_unique_pairs(pairs);
  invalidate_graph_cache(t);

  std::vector<std::vector<EntityId>> groups;
  for (auto& group : t.equivalences) {
    for (EntityId& m : group) m = canon(m);
    std::sort(group.begin(), group.end());
    group.erase(std::unique(group.begin(), group.end()), group.end());
    if (group.size() >= 2) groups.push_back(std::move(group));
  }
  t.equivalences = std::move(groups);

  absl::flat_hash_set<EntityId> unsat;
  for (EntityId u : t.unsatisfiable) unsat.insert(canon(u));
  t.unsatisfiable.assign(unsat.begin(), unsat.end());
  // The set's order changes from process to process; callers list these.
  std::sort(t.unsatisfiable.begin(), t.unsatisfiable.end());
}
}  // namespace

void canonicalize_taxonomy(Taxonomy& t, const CoreOntology& o) {
  // The id table costs less than a map of every entity's normal text, even
  // for a taxonomy over a few of them.
  const std::vector<EntityId> ids = canonical_entity_ids(o);
  canonicalize_taxonomy(t, ids);
}

void canonicalize_taxonomy(Taxonomy& t, std::span<const EntityId> canonical) {
  canonicalize_with(t, [&](EntityId x) { return x < canonical.size() ? canonical[x] : x; });
}

namespace {

// The cancel token, looked at once per 65,536 units of work (pairs or
// parents handled) rather than per class: a closed list gives some classes
// thousands of parents, others none.
class WorkLook {
 public:
  bool cancelled(std::size_t units) {
    done_ += units;
    if (done_ < next_) return false;
    next_ = done_ + (std::size_t{1} << 16);
    return is_cancelled();
  }

 private:
  std::size_t done_ = 0;
  std::size_t next_ = 0;
};

// True when the parent graph has a cycle (self-loops included); Kahn's
// algorithm over the classes that occur in it. A cancelled run may answer
// either way: its caller looks at the token before reading the answer.
bool has_cycle(const GraphCache& map) {
  WorkLook look;
  absl::flat_hash_map<EntityId, std::size_t> indegree;
  for (const auto& [c, parents] : map.parents) {
    if (look.cancelled(parents.size() + 1)) return false;
    indegree.try_emplace(c, 0);
    for (EntityId p : parents) ++indegree[p];
  }
  std::vector<EntityId> ready;
  for (const auto& [c, d] : indegree)
    if (d == 0) ready.push_back(c);
  std::size_t done = 0;
  while (!ready.empty()) {
    const EntityId c = ready.back();
    ready.pop_back();
    ++done;
    if (auto it = map.parents.find(c); it != map.parents.end())
      for (EntityId p : it->second)
        if (--indegree[p] == 0) ready.push_back(p);
  }
  return done != indegree.size();
}

// Acyclic graphs: classes are taken parents first, each keeping only the
// parents no other kept parent reaches. A class's parents are tried from the
// lowest (last in that order) up, and each kept one marks what it reaches
// through the already reduced links above it, so the work per class is the
// size of its reduced ancestry, not the square of its closed one (a closed
// chain of n classes costs n * n, not n * n * n). Returns false, the pairs
// untouched, when the run is cancelled.
bool reduce_acyclic(Taxonomy& t, const GraphCache& map) {
  absl::flat_hash_map<EntityId, std::uint32_t> dense;
  std::vector<EntityId> ids;
  auto idx = [&](EntityId e) {
    auto [it, fresh] = dense.try_emplace(e, static_cast<std::uint32_t>(ids.size()));
    if (fresh) ids.push_back(e);
    return it->second;
  };
  WorkLook look;
  std::vector<std::vector<std::uint32_t>> up;
  for (const auto& [c, parents] : map.parents) {
    if (look.cancelled(parents.size() + 1)) return false;
    const std::uint32_t ci = idx(c);
    std::vector<std::uint32_t> ps;
    ps.reserve(parents.size());
    for (EntityId p : parents) ps.push_back(idx(p));
    if (up.size() < ids.size()) up.resize(ids.size());
    up[ci] = std::move(ps);
  }
  const std::size_t n = ids.size();
  up.resize(n);
  // Kahn's order, parents before children.
  std::vector<std::uint32_t> pending(n, 0);
  std::vector<std::vector<std::uint32_t>> down(n);
  for (std::uint32_t c = 0; c < n; ++c) {
    pending[c] = static_cast<std::uint32_t>(up[c].size());
    for (std::uint32_t p : up[c]) down[p].push_back(c);
  }
  std::vector<std::uint32_t> order;
  order.reserve(n);
  for (std::uint32_t c = 0; c < n; ++c)
    if (pending[c] == 0) order.push_back(c);
  for (std::size_t k = 0; k < order.size(); ++k)
    for (std::uint32_t d : down[order[k]])
      if (--pending[d] == 0) order.push_back(d);
  std::vector<std::uint32_t> pos(n, 0);
  for (std::uint32_t k = 0; k < order.size(); ++k) pos[order[k]] = k;
  std::vector<std::vector<std::uint32_t>> direct(n);
  std::vector<std::uint32_t> stamp(n, 0);
  std::vector<std::uint32_t> stack;
  std::uint32_t now = 0;
  std::size_t kept_pairs = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::uint32_t c = order[k];
    auto& ps = up[c];
    if (look.cancelled(ps.size() + 1)) return false;
    if (ps.size() < 2) {
      direct[c] = ps;
      kept_pairs += ps.size();
      continue;
    }
    std::sort(ps.begin(), ps.end(), [&](std::uint32_t a, std::uint32_t b) { return pos[a] > pos[b]; });
    ++now;
    for (std::uint32_t p : ps) {
      if (stamp[p] == now) continue;
      direct[c].push_back(p);
      stamp[p] = now;
      stack.assign(direct[p].begin(), direct[p].end());
      while (!stack.empty()) {
        const std::uint32_t x = stack.back();
        stack.pop_back();
        if (stamp[x] == now) continue;
        stamp[x] = now;
        stack.insert(stack.end(), direct[x].begin(), direct[x].end());
      }
    }
    kept_pairs += direct[c].size();
  }
  std::vector<std::pair<EntityId, EntityId>> kept;
  kept.reserve(kept_pairs);
  for (std::uint32_t c = 0; c < n; ++c)
    for (std::uint32_t p : direct[c]) kept.emplace_back(ids[c], ids[p]);
  t.subsumptions = std::move(kept);
  return true;
}

// Graphs with cycles: a pair is tested with its own link taken out, and a
// dropped pair stays out, so a later pair is only dropped through links that
// remain. Inside a cycle this keeps every class reaching what it reached
// before (testing against the full original map could drop every pair that
// leads out of a cycle).
void reduce_cyclic(Taxonomy& t, GraphCache map) {
  std::vector<std::pair<EntityId, EntityId>> kept;
  kept.reserve(t.subsumptions.size());
  WorkLook look;
  for (std::size_t k = 0; k < t.subsumptions.size(); ++k) {
    const auto [c, b] = t.subsumptions[k];
    auto found = map.parents.find(c);
    if (look.cancelled(found == map.parents.end() ? 1 : found->second.size() + 1)) return;
    bool implied = false;
    auto it = map.parents.find(c);
    if (it != map.parents.end()) {
      const bool had = it->second.erase(b) > 0;
      for (EntityId v : it->second) {
        if (v != b && reaches(map, v, b)) {
          implied = true;
          break;
        }
      }
      if (had && !implied) it->second.insert(b);
    }
    if (!implied) kept.emplace_back(c, b);
  }
  t.subsumptions = std::move(kept);
}

}  // namespace

void group_mutual_subsumptions(Taxonomy& t) {
  if (t.subsumptions.empty()) return;
  // A cancelled run leaves the taxonomy as it was.
  WorkLook look;
  // Tarjan's algorithm, iterative: deep taxonomies must not exhaust the stack.
  absl::flat_hash_map<EntityId, std::vector<EntityId>> up;
  for (const auto& [a, b] : t.subsumptions) {
    if (look.cancelled(1)) return;
    if (a != b) up[a].push_back(b);
  }
  absl::flat_hash_map<EntityId, std::uint32_t> index, low;
  absl::flat_hash_set<EntityId> on_stack;
  std::vector<EntityId> stack;
  std::vector<std::vector<EntityId>> found;
  std::uint32_t next = 0;
  struct Frame {
    EntityId node;
    std::size_t edge;
  };
  std::vector<Frame> frames;
  for (const auto& [start, unused] : up) {
    if (index.contains(start)) continue;
    frames.push_back({start, 0});
    index[start] = low[start] = next++;
    stack.push_back(start);
    on_stack.insert(start);
    while (!frames.empty()) {
      if (look.cancelled(1)) return;
      Frame& f = frames.back();
      auto it = up.find(f.node);
      if (it != up.end() && f.edge < it->second.size()) {
        const EntityId w = it->second[f.edge++];
        if (!index.contains(w)) {
          index[w] = low[w] = next++;
          stack.push_back(w);
          on_stack.insert(w);
          frames.push_back({w, 0});
        } else if (on_stack.contains(w)) {
          low[f.node] = std::min(low[f.node], index[w]);
        }
        continue;
      }
      const EntityId v = f.node;
      frames.pop_back();
      if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[v]);
      if (low[v] != index[v]) continue;
      std::vector<EntityId> component;
      EntityId w;
      do {
        w = stack.back();
        stack.pop_back();
        on_stack.erase(w);
        component.push_back(w);
      } while (w != v);
      if (component.size() >= 2) found.push_back(std::move(component));
    }
  }
  if (found.empty()) return;
  // Existing groups that share a member with a cycle become one group.
  absl::flat_hash_map<EntityId, EntityId> parent;
  auto root = [&](EntityId x) {
    EntityId r = x;
    for (auto it = parent.try_emplace(r, r).first; it->second != r; it = parent.find(r)) r = it->second;
    while (x != r) {  // path compression keeps long groups linear
      EntityId& up_link = parent[x];
      x = std::exchange(up_link, r);
    }
    return r;
  };
  auto unite = [&](EntityId x, EntityId y) {
    const EntityId a = root(x), b = root(y);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  };
  for (const auto& group : t.equivalences)
    for (EntityId m : group) unite(group.front(), m);
  for (const auto& component : found)
    for (EntityId m : component) unite(component.front(), m);
  absl::flat_hash_map<EntityId, std::vector<EntityId>> members;
  for (const auto& [x, unused] : parent) members[root(x)].push_back(x);
  std::vector<std::vector<EntityId>> groups;
  for (auto& [r, m] : members) {
    std::sort(m.begin(), m.end());
    if (m.size() >= 2) groups.push_back(std::move(m));
  }
  std::sort(groups.begin(), groups.end());
  t.equivalences = std::move(groups);
  std::erase_if(t.subsumptions, [&](const std::pair<EntityId, EntityId>& p) {
    return parent.contains(p.first) && parent.contains(p.second) && root(p.first) == root(p.second);
  });
  invalidate_graph_cache(t);
}

void transitive_reduction(Taxonomy& t) {
  if (t.subsumptions.empty()) return;
  GraphCache map = build_graph_cache(t.subsumptions);
  // A cancelled run leaves the pairs as they were.
  const bool cyclic = has_cycle(map);
  if (is_cancelled()) return;
  if (cyclic) {
    reduce_cyclic(t, std::move(map));
  } else if (!reduce_acyclic(t, map)) {
    return;
  }
  sort_unique_pairs(t.subsumptions);
  invalidate_graph_cache(t);
}

}  // namespace kavrendil::core
