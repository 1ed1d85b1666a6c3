#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>

#include <absl/container/flat_hash_map.h>

#include "datatype/datatype.hpp"
#include "tableau/engine.hpp"

namespace kavrendil::tableau::detail {

namespace {

using datatype::LiteralValue;
using datatype::Membership;

// Values listed at most for the requirements a maximum or a disjointness
// watches.
constexpr std::uint64_t kMaxListedValues = 4096;

// Data values of one world. Answers Ok only with values in hand that meet
// every restriction, Clash only when a count proves no values exist, and
// Unknown otherwise.
class ValueOracle : public DataOracle {
 public:
  // The verdict depends on the concepts alone, and the engine asks about
  // the same lists again and again (worlds sharing a label; every world
  // before each choice and in each final pass): each list is decided once
  // per run.
  DataVerdict check(const Kb& kb, const std::vector<Concept>& concepts) override {
    if (auto it = verdicts_.find(concepts); it != verdicts_.end()) return it->second;
    const DataVerdict verdict = decide(kb, concepts);
    if (verdicts_.size() >= kMaxVerdicts) verdicts_.clear();
    verdicts_.emplace(concepts, verdict);
    return verdict;
  }
  DataVerdict decide(const Kb& kb, const std::vector<Concept>& concepts) {
    std::vector<Need> list;
    std::vector<const CNode*> maxes;
    if (!ctx_) ctx_ = std::make_unique<datatype::DatatypeContext>(kb.onto);
    const auto& ctx = *ctx_;
    if (!needs_of(kb, ctx, concepts, list, maxes)) return DataVerdict::Clash;
    if (list.empty()) return DataVerdict::Ok;  // no value is required
    auto below = [&](EntityId d, EntityId e) { return below_of(kb, d, e); };
    // More values certainly inside a maximum's range than it allows.
    for (const CNode* m : maxes) {
      for (const Need& nd : list) {
        if (nd.n <= m->n || !below(nd.node->a, m->a)) continue;
        if (m->b == kDataTop) return DataVerdict::Clash;
        std::vector<core::DeId> outside = nd.ranges;
        if (add_range(kb, m->b ^ 1u, outside) && ctx.count(outside) == 0) return DataVerdict::Clash;
      }
    }
    // Maxima of zero or one: the values under the property are few enough to
    // decide by counting their common ranges.
    for (const CNode* m : maxes) {
      if (m->n > 1) continue;
      std::vector<const Need*> under;
      for (const Need& nd : list) {
        if (!below(nd.node->a, m->a)) continue;
        if (m->b != kDataTop) {
          // Counted only when certainly inside the maximum's range.
          std::vector<core::DeId> outside = nd.ranges;
          if (!add_range(kb, m->b ^ 1u, outside) || ctx.count(outside) != 0) continue;
        }
        under.push_back(&nd);
      }
      if (under.empty()) continue;
      if (m->n == 0) return DataVerdict::Clash;
      std::vector<core::DeId> common;
      for (const Need* nd : under) {
        if (nd->n > 1) return DataVerdict::Clash;
        if (!nd->free) common.insert(common.end(), nd->ranges.begin(), nd->ranges.end());
      }
      if (!common.empty() && ctx.count(common) == 0) return DataVerdict::Clash;
    }
    // Disjoint properties whose values are each pinned to the same one value.
    for (auto [p, q] : kb.disjoint_data) {
      for (const Need& a : list) {
        if (!below(a.node->a, p)) continue;
        for (const Need& b : list) {
          if (!below(b.node->a, q)) continue;
          if (ctx.count(a.ranges) != 1 || ctx.count(b.ranges) != 1) continue;
          auto wa = ctx.witnesses(a.ranges, {}, 1);
          auto wb = ctx.witnesses(b.ranges, {}, 1);
          if (wa.size() == 1 && wb.size() == 1 && ctx.equality(wa[0], wb[0]) == Membership::Yes)
            return DataVerdict::Clash;
        }
      }
    }
    // Values no maximum and no disjointness looks at need only exist: a
    // count decides that, however many are asked for (listing two billion
    // values to show there are two billion is no option).
    // A maximum watches only when the values under it may outnumber it.
    std::vector<const CNode*> tight;
    for (const CNode* m : maxes) {
      std::uint64_t under = 0;
      for (const Need& nd : list)
        if (below(nd.node->a, m->a)) under += nd.n;
      if (under > m->n) tight.push_back(m);
    }
    auto watched = [&](const Need& nd) {
      for (const CNode* m : tight)
        if (below(nd.node->a, m->a)) return true;
      for (auto [p, q] : kb.disjoint_data)
        if (below(nd.node->a, p) || below(nd.node->a, q)) return true;
      return false;
    };
    bool unknown = false, none = false;
    std::erase_if(list, [&](const Need& nd) {
      if (watched(nd)) return false;
      if (!ctx.at_least(nd.ranges, nd.n)) {
        // Counts are bounds only; a range small enough to list decides.
        std::vector<LiteralValue> all;
        if (!list_all(ctx, nd.ranges, all)) unknown = true;
        else if (all.size() < nd.n) none = true;
      }
      return true;
    });
    if (none) return DataVerdict::Clash;
    if (unknown) return DataVerdict::Unknown;
    // The values of the others are listed and checked together; too many
    // to list leaves the question open.
    std::uint64_t listed = 0;
    for (const Need& nd : list) listed += nd.n;
    if (listed > kMaxListedValues) return DataVerdict::Unknown;
    // Needs pinned to one value first (the others then keep clear of what a
    // disjoint property must hold), free needs last, so that they take values
    // the others chose.
    std::stable_partition(list.begin(), list.end(), [&](const Need& nd) { return !nd.free && ctx.count(nd.ranges) == 1; });
    std::stable_partition(list.begin(), list.end(), [](const Need& nd) { return !nd.free; });
    if (build_values(kb, ctx, list, maxes, below)) return DataVerdict::Ok;
    std::vector<World> one(1);
    one[0].list = std::move(list);
    one[0].maxes = std::move(maxes);
    switch (search_values(kb, ctx, one, nullptr)) {
      case Search::Found: return DataVerdict::Ok;
      case Search::None: return DataVerdict::Clash;
      case Search::Open: break;
    }
    return DataVerdict::Unknown;
  }
  std::optional<std::vector<std::string>> pinned_keys(const Kb& kb, const std::vector<Concept>& concepts,
                                                      EntityId property) override {
    if (!ctx_) ctx_ = std::make_unique<datatype::DatatypeContext>(kb.onto);
    std::vector<std::string> keys;
    for (Concept c : concepts) {
      const CNode& k = kb.nodes[c];
      if (k.kind != CK::DataSome && k.kind != CK::DataMin) continue;
      const bool below = k.a == property || (k.a < kb.data_supers.size() &&
                                             std::find(kb.data_supers[k.a].begin(), kb.data_supers[k.a].end(),
                                                       property) != kb.data_supers[k.a].end());
      if (!below) continue;
      std::vector<core::DeId> ranges;
      if (!add_range(kb, k.b, ranges) || ranges.empty()) return std::nullopt;
      if (ctx_->count(ranges) != 1) return std::nullopt;
      auto w = ctx_->witnesses(ranges, {}, 1);
      if (w.size() != 1) return std::nullopt;
      keys.push_back(ctx_->key(w[0]));
    }
    return keys;
  }
  DataVerdict apart_values(const Kb& kb, const std::vector<const std::vector<Concept>*>& worlds,
                           const std::vector<EntityId>& props,
                           const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) override {
    if (!ctx_) ctx_ = std::make_unique<datatype::DatatypeContext>(kb.onto);
    const auto& ctx = *ctx_;
    std::vector<World> ws(worlds.size());
    for (std::size_t w = 0; w < worlds.size(); ++w)
      if (!needs_of(kb, ctx, *worlds[w], ws[w].list, ws[w].maxes)) return DataVerdict::Clash;
    const Keyed keyed{props, pairs};
    switch (search_values(kb, ctx, ws, &keyed)) {
      case Search::Found: return DataVerdict::Ok;
      case Search::None: return DataVerdict::Clash;
      case Search::Open: break;
    }
    return DataVerdict::Unknown;
  }

 private:
  std::unique_ptr<datatype::DatatypeContext> ctx_;
  static constexpr std::size_t kMaxVerdicts = std::size_t{1} << 16;
  absl::flat_hash_map<std::vector<Concept>, DataVerdict> verdicts_;

  struct Need {
    const CNode* node;
    std::vector<core::DeId> ranges;
    std::uint32_t n;
    // The range references behind `ranges` (the requirement's own and the
    // all-values restrictions it meets), for the complete value search.
    std::vector<std::uint32_t> refs;
    // No restriction on the values: `ranges` holds only the source fresh
    // values come from, which binds no value of the model.
    bool free = false;
  };
  // One world's requirements and maxima.
  struct World {
    std::vector<Need> list;
    std::vector<const CNode*> maxes;
  };
  // Worlds that must keep apart: for each pair, some property of `props`
  // whose values at the two worlds have none in common.
  struct Keyed {
    const std::vector<EntityId>& props;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs;
  };

  static bool below_of(const Kb& kb, EntityId d, EntityId e) {
    if (d == e) return true;
    if (d >= kb.data_supers.size()) return false;
    const auto& s = kb.data_supers[d];
    return std::find(s.begin(), s.end(), e) != s.end();
  }

  // The requirements (with the ranges their values must lie in) and maxima
  // of a world's data concepts; false when a requirement certainly has too
  // few values.
  static bool needs_of(const Kb& kb, const datatype::DatatypeContext& ctx, const std::vector<Concept>& concepts,
                       std::vector<Need>& list, std::vector<const CNode*>& maxes) {
    std::vector<const CNode*> needs, alls;
    for (Concept c : concepts) {
      const CNode& k = kb.nodes[c];
      if (k.kind == CK::DataSome || (k.kind == CK::DataMin && k.n > 0)) needs.push_back(&k);
      else if (k.kind == CK::DataAll) alls.push_back(&k);
      else if (k.kind == CK::DataMax) maxes.push_back(&k);
    }
    for (const CNode* need : needs) {
      Need nd{need, {}, need->kind == CK::DataMin ? need->n : 1u, {}};
      // The ranges every value of the property must lie in.
      if (!add_range(kb, need->b, nd.ranges)) return false;  // an empty range is required
      for (const CNode* a : alls)
        if (below_of(kb, need->a, a->a) && !add_range(kb, a->b, nd.ranges)) return false;
      if (need->b != kDataTop) nd.refs.push_back(need->b);
      for (const CNode* a : alls)
        if (a->b != kDataTop && below_of(kb, need->a, a->a)) nd.refs.push_back(a->b);
      if (nd.ranges.empty() && kb.any_value_range) {
        nd.ranges.push_back(*kb.any_value_range);
        nd.free = true;
      }
      if (ctx.count(nd.ranges) < nd.n) return false;
      list.push_back(std::move(nd));
    }
    return true;
  }

  static bool add_range(const Kb& kb, std::uint32_t ref, std::vector<core::DeId>& out) {
    if (ref == kDataTop) return true;
    if (ref == (kDataTop ^ 1u)) return false;
    if ((ref & 1u) == 0) {
      out.push_back(ref >> 1);
      return true;
    }
    auto it = kb.negated_range.find(ref);
    if (it == kb.negated_range.end()) return false;
    out.push_back(it->second);
    return true;
  }

  enum class Search { Found, None, Open };

  // Complete search for values, after the quick choice above failed. Values
  // that lie in the same ranges (inside or outside each range a world names)
  // are interchangeable but for being distinct, so the search draws from a
  // pool holding, for each such part of the value space, as many values as
  // all requirements together ask for (or all it has): any values that meet
  // every requirement, maximum and disjointness map one to one into the
  // pool. With several worlds (`keyed`) the pool is shared, each world keeps
  // its own maxima and disjointness, and each listed pair of worlds must
  // have, for one key property at least, no value in common: a one-to-one
  // map keeps values apart that were apart. None only when the pool is
  // complete and the search exhausted it; Open when a part could not be
  // listed in full, there are too many parts, or the search ran too long.
  Search search_values(const Kb& kb, const datatype::DatatypeContext& ctx, const std::vector<World>& worlds,
                       const Keyed* keyed) {
    constexpr std::size_t kMaxAtoms = 12;
    constexpr std::uint64_t kMaxSteps = 200000;
    auto below = [&](EntityId d, EntityId e) { return below_of(kb, d, e); };
    // The requirements of every world, in order, with their world.
    std::vector<const Need*> list;
    std::vector<std::uint32_t> world_of;
    for (std::uint32_t w = 0; w < worlds.size(); ++w)
      for (const Need& nd : worlds[w].list) {
        list.push_back(&nd);
        world_of.push_back(w);
      }
    // Positive range references the worlds name.
    std::vector<std::uint32_t> atoms;
    for (const Need* nd : list)
      for (std::uint32_t r : nd->refs) atoms.push_back(r & ~1u);
    for (const World& w : worlds)
      for (const CNode* m : w.maxes)
        if (m->b < kDataTop) atoms.push_back(m->b & ~1u);
    std::sort(atoms.begin(), atoms.end());
    atoms.erase(std::unique(atoms.begin(), atoms.end()), atoms.end());
    if (atoms.size() > kMaxAtoms) return Search::Open;
    std::vector<core::DeId> inside, outside;
    for (std::uint32_t a : atoms) {
      auto it = kb.negated_range.find(a | 1u);
      if (it == kb.negated_range.end()) return Search::Open;
      inside.push_back(a >> 1);
      outside.push_back(it->second);
    }
    auto bit_of = [&](std::uint32_t ref) {
      return std::uint64_t{1} << (std::lower_bound(atoms.begin(), atoms.end(), ref & ~1u) - atoms.begin());
    };
    // A value's part: bit i set when it lies inside atom i.
    std::uint64_t want = 0;
    for (const Need* nd : list) want += nd->n;
    if (want > kMaxListedValues) return Search::Open;
    struct Val {
      std::uint64_t part;
      std::uint32_t first;  // pool index of the first value of its part
    };
    std::vector<Val> pool;
    bool complete = true;
    std::vector<core::DeId> cur;
    bool too_many = false;
    auto parts = [&](auto& self, std::size_t i, std::uint64_t part, bool any_inside) -> void {
      if (too_many) return;
      if (i == atoms.size()) {
        std::vector<LiteralValue> w;
        // `whole`: w holds every value of the part, or `want` of them.
        bool whole = list_all(ctx, cur, w);
        if (w.size() > want) w.resize(want);
        if (!whole) {
          w = ctx.witnesses(cur, {}, want);
          if (w.size() < want && !any_inside && kb.any_value_range) {
            // Outside every range: values of the plain source are values there too.
            cur.push_back(*kb.any_value_range);
            auto more = ctx.witnesses(cur, {}, want);
            cur.pop_back();
            if (more.size() > w.size()) w = std::move(more);
          }
          whole = w.size() >= want || w.size() >= ctx.count(cur);
        }
        if (!whole) complete = false;
        const auto first = static_cast<std::uint32_t>(pool.size());
        for (std::size_t k = 0; k < w.size(); ++k) pool.push_back({part, first});
        if (pool.size() > kMaxListedValues) too_many = true;
        return;
      }
      for (int in = 1; in >= 0; --in) {
        cur.push_back(in ? inside[i] : outside[i]);
        if (ctx.count(cur) != 0) self(self, i + 1, in ? part | (std::uint64_t{1} << i) : part, any_inside || in);
        cur.pop_back();
      }
    };
    parts(parts, 0, 0, false);
    if (too_many) return Search::Open;

    // Per requirement: the bits its values must show; per maximum (of every
    // world, numbered in order): which values it counts and which
    // requirements lie under it.
    struct Rule {
      std::uint64_t mask = 0, bits = 0;
      bool holds(std::uint64_t part) const { return (part & mask) == bits; }
    };
    std::vector<Rule> fits(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
      for (std::uint32_t r : list[i]->refs) {
        fits[i].mask |= bit_of(r);
        if ((r & 1u) == 0) fits[i].bits |= bit_of(r);
      }
    std::vector<const CNode*> maxes;
    std::vector<std::uint32_t> max_world;
    for (std::uint32_t w = 0; w < worlds.size(); ++w)
      for (const CNode* m : worlds[w].maxes) {
        maxes.push_back(m);
        max_world.push_back(w);
      }
    std::vector<Rule> counted(maxes.size());
    std::vector<std::vector<char>> under(maxes.size(), std::vector<char>(list.size()));
    for (std::size_t j = 0; j < maxes.size(); ++j) {
      if (maxes[j]->b < kDataTop) {
        counted[j].mask = bit_of(maxes[j]->b);
        if ((maxes[j]->b & 1u) == 0) counted[j].bits = counted[j].mask;
      }
      for (std::size_t i = 0; i < list.size(); ++i)
        under[j][i] = world_of[i] == max_world[j] && below(list[i]->node->a, maxes[j]->a);
    }
    // Disjoint data properties, per world: sides[k][s][i] when requirement i
    // is below side s of pair k; their users are counted per world.
    std::vector<std::array<std::vector<char>, 2>> sides(kb.disjoint_data.size());
    for (std::size_t k = 0; k < kb.disjoint_data.size(); ++k)
      for (std::size_t i = 0; i < list.size(); ++i) {
        sides[k][0].push_back(below(list[i]->node->a, kb.disjoint_data[k].first));
        sides[k][1].push_back(below(list[i]->node->a, kb.disjoint_data[k].second));
      }

    const std::size_t P = pool.size();
    const std::size_t W = worlds.size();
    std::vector<std::uint32_t> used(P, 0);
    std::vector<std::uint32_t> next_new(P, 0);  // per part (by its first index): values of it used so far
    std::vector<std::vector<std::uint32_t>> users(maxes.size(), std::vector<std::uint32_t>(P, 0));
    std::vector<std::uint32_t> distinct(maxes.size(), 0);
    std::vector<std::array<std::vector<std::uint32_t>, 2>> side_users(sides.size() * W);
    for (auto& s : side_users) s[0].assign(P, 0), s[1].assign(P, 0);
    // Keys: key_of[i][q] when requirement i's values are values of key
    // property q; holders[w * K + q][v]: how many of world w's picks give
    // it value v of q; shared[p * K + q]: values of q pair p's worlds have
    // in common. A pair sharing on every key property is broken for good
    // (values are only added further down).
    const std::size_t K = keyed ? keyed->props.size() : 0;
    const std::size_t NP = keyed ? keyed->pairs.size() : 0;
    std::vector<std::vector<char>> key_of(list.size(), std::vector<char>(K, 0));
    for (std::size_t i = 0; i < list.size(); ++i)
      for (std::size_t q = 0; q < K; ++q) key_of[i][q] = below(list[i]->node->a, keyed->props[q]);
    std::vector<std::vector<std::uint32_t>> holders(W * K, std::vector<std::uint32_t>(K ? P : 0, 0));
    std::vector<std::uint32_t> shared(NP * K, 0);
    std::vector<std::vector<std::uint32_t>> pairs_of(W);
    for (std::uint32_t p = 0; p < NP; ++p) {
      pairs_of[keyed->pairs[p].first].push_back(p);
      pairs_of[keyed->pairs[p].second].push_back(p);
    }
    std::uint64_t steps = 0;
    bool open = false;

    // Takes (or gives back) value v for requirement i; false when a maximum,
    // a disjointness or a key breaks.
    auto take = [&](std::size_t i, std::size_t v, bool give_back) {
      bool ok = true;
      const int d = give_back ? -1 : 1;
      const std::uint32_t w = world_of[i];
      if (!give_back && used[v] == 0) ++next_new[pool[v].first];
      if (give_back && used[v] == 1) --next_new[pool[v].first];
      used[v] += d;
      for (std::size_t j = 0; j < maxes.size(); ++j) {
        if (!under[j][i] || !counted[j].holds(pool[v].part)) continue;
        if (!give_back && users[j][v]++ == 0) ++distinct[j];
        if (give_back && --users[j][v] == 0) --distinct[j];
        if (distinct[j] > maxes[j]->n) ok = false;
      }
      for (std::size_t k = 0; k < sides.size(); ++k) {
        auto& su = side_users[k * W + w];
        for (int s = 0; s < 2; ++s)
          if (sides[k][s][i]) su[s][v] += d;
        if (su[0][v] > 0 && su[1][v] > 0) ok = false;
      }
      for (std::size_t q = 0; q < K; ++q) {
        if (!key_of[i][q]) continue;
        auto& mine = holders[w * K + q][v];
        // Only a world's first pick of v (or its last give-back) changes what it shares.
        if ((!give_back && mine == 0) || (give_back && mine == 1))
          for (std::uint32_t p : pairs_of[w]) {
            const auto& pr = keyed->pairs[p];
            const std::uint32_t other = pr.first == w ? pr.second : pr.first;
            if (holders[other * K + q][v] > 0) shared[p * K + q] += d;
          }
        mine += d;
      }
      if (!give_back)
        for (std::uint32_t p : pairs_of[w]) {
          bool all = true;
          for (std::size_t q = 0; q < K && all; ++q) all = shared[p * K + q] > 0;
          if (all) ok = false;
        }
      return ok;
    };
    auto pick = [&](auto& self, std::size_t i, std::uint32_t k, std::size_t from) -> bool {
      if (i == list.size()) return true;
      if (k == list[i]->n) return self(self, i + 1, 0, 0);
      for (std::size_t v = from; v < P; ++v) {
        if (!fits[i].holds(pool[v].part)) continue;
        // Unused values of one part are interchangeable: only the first is tried.
        if (used[v] == 0 && v != pool[v].first + next_new[pool[v].first]) continue;
        if (++steps > kMaxSteps) {
          open = true;
          return false;
        }
        const bool ok = take(i, v, false);
        if (ok && self(self, i, k + 1, v + 1)) return true;
        take(i, v, true);
        if (open) return false;
      }
      return false;
    };
    if (pick(pick, 0, 0, 0)) return Search::Found;
    return open || !complete ? Search::Open : Search::None;
  }

  // Every value in all the ranges, when one of them has few enough values to
  // list whole: counts of complements and intersections are only bounds,
  // memberships of listed values are decided. False when no range is small
  // enough or a membership is unknown.
  static bool list_all(const datatype::DatatypeContext& ctx, std::span<const core::DeId> ranges,
                       std::vector<LiteralValue>& out) {
    std::size_t base = ranges.size();
    std::uint32_t least = datatype::kUnboundedCount;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const std::uint32_t c = ctx.count(std::span<const core::DeId>(&ranges[i], 1));
      if (c < least) least = c, base = i;
    }
    if (base == ranges.size() || least > kMaxListedValues) return false;
    std::vector<LiteralValue> all = ctx.witnesses(std::span<const core::DeId>(&ranges[base], 1), {}, least);
    if (all.size() < least) return false;
    out.clear();
    for (auto& v : all) {
      bool in = true;
      for (std::size_t i = 0; i < ranges.size() && in; ++i) {
        if (i == base) continue;
        const Membership m = ctx.membership(v, ranges[i]);
        if (m == Membership::Unknown) return false;
        in = m == Membership::Yes;
      }
      if (in) out.push_back(std::move(v));
    }
    return true;
  }

  // Chooses values for every requirement (reusing values where they fit) and
  // checks the maxima and disjointness against them.
  template <class Below>
  bool build_values(const Kb& kb, const datatype::DatatypeContext& ctx, const auto& list,
                    const std::vector<const CNode*>& maxes, Below below) {
    struct Assigned {
      EntityId property;
      LiteralValue value;
    };
    std::vector<Assigned> values;
    // Properties whose values must differ from those of `p`.
    auto disjoint = [&](EntityId p, EntityId q) {
      for (auto [x, y] : kb.disjoint_data)
        if ((below(p, x) && below(q, y)) || (below(p, y) && below(q, x))) return true;
      return false;
    };
    for (const auto& nd : list) {
      std::vector<LiteralValue> mine;
      // Values a disjoint property holds already: neither reused nor chosen.
      std::vector<LiteralValue> taken;
      for (const Assigned& a : values)
        if (disjoint(nd.node->a, a.property)) taken.push_back(a.value);
      // Reuse a value already chosen when it certainly fits.
      for (const Assigned& a : values) {
        if (mine.size() >= nd.n) break;
        bool fits = true;
        if (!nd.free)
          for (core::DeId r : nd.ranges) fits = fits && ctx.membership(a.value, r) == Membership::Yes;
        for (const LiteralValue& m : mine) fits = fits && ctx.equality(m, a.value) == Membership::No;
        for (const LiteralValue& t : taken) fits = fits && ctx.equality(t, a.value) == Membership::No;
        if (fits) mine.push_back(a.value);
      }
      if (mine.size() < nd.n && !nd.free) {
        // Fresh values outside every maximum's range over the property
        // first: they count against no maximum. Whatever is chosen, the
        // checks below decide.
        std::vector<core::DeId> avoid = nd.ranges;
        bool any = false;
        for (const CNode* m : maxes)
          if (m->b != kDataTop && below(nd.node->a, m->a) && add_range(kb, m->b ^ 1u, avoid)) any = true;
        if (any) {
          auto fresh = ctx.witnesses(avoid, mine, nd.n - mine.size());
          if (fresh.size() == nd.n - mine.size())
            for (auto& f : fresh) mine.push_back(std::move(f));
        }
      }
      if (mine.size() < nd.n) {
        std::vector<LiteralValue> avoid = mine;
        avoid.insert(avoid.end(), taken.begin(), taken.end());
        auto fresh = ctx.witnesses(nd.ranges, avoid, nd.n - mine.size());
        for (auto& f : fresh) mine.push_back(std::move(f));
      }
      if (mine.size() < nd.n) return false;
      for (auto& m : mine) values.push_back({nd.node->a, std::move(m)});
    }
    // Distinct values per property, as keys.
    for (const CNode* m : maxes) {
      std::vector<std::string> keys;
      for (const Assigned& a : values) {
        if (!below(a.property, m->a)) continue;
        if (m->b != kDataTop) {
          std::vector<core::DeId> r;
          if (!add_range(kb, m->b, r)) continue;
          const Membership in = ctx.membership(a.value, r[0]);
          if (in == Membership::No) continue;
        }
        const std::string k = ctx.key(a.value);
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
      }
      if (keys.size() > m->n) return false;
    }
    for (auto [p, q] : kb.disjoint_data) {
      for (const Assigned& a : values) {
        if (!below(a.property, p)) continue;
        for (const Assigned& b : values)
          if (below(b.property, q) && ctx.equality(a.value, b.value) != Membership::No) return false;
      }
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<DataOracle> make_data_oracle(const Kb&) { return std::make_unique<ValueOracle>(); }

}  // namespace kavrendil::tableau::detail
