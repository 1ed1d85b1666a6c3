#include <algorithm>
#include <memory>
#include <optional>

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
  DataVerdict check(const Kb& kb, const std::vector<Concept>& concepts) override {
    std::vector<const CNode*> needs, alls, maxes;
    for (Concept c : concepts) {
      const CNode& k = kb.nodes[c];
      if (k.kind == CK::DataSome || (k.kind == CK::DataMin && k.n > 0)) needs.push_back(&k);
      else if (k.kind == CK::DataAll) alls.push_back(&k);
      else if (k.kind == CK::DataMax) maxes.push_back(&k);
    }
    if (needs.empty()) return DataVerdict::Ok;  // no value is required
    if (!ctx_) ctx_ = std::make_unique<datatype::DatatypeContext>(kb.onto);
    const auto& ctx = *ctx_;

    auto below = [&](EntityId d, EntityId e) {
      if (d == e) return true;
      if (d >= kb.data_supers.size()) return false;
      const auto& s = kb.data_supers[d];
      return std::find(s.begin(), s.end(), e) != s.end();
    };
    // The ranges every value of property d must lie in; false when one is empty.
    auto ranges_of = [&](const CNode& need, std::vector<core::DeId>& out) -> bool {
      if (!add_range(kb, need.b, out)) return false;
      for (const CNode* a : alls)
        if (below(need.a, a->a) && !add_range(kb, a->b, out)) return false;
      return true;
    };

    struct Need {
      const CNode* node;
      std::vector<core::DeId> ranges;
      std::uint32_t n;
      // No restriction on the values: `ranges` holds only the source fresh
      // values come from, which binds no value of the model.
      bool free = false;
    };
    std::vector<Need> list;
    for (const CNode* need : needs) {
      Need nd{need, {}, need->kind == CK::DataMin ? need->n : 1u};
      if (!ranges_of(*need, nd.ranges)) return DataVerdict::Clash;  // an empty range is required
      if (nd.ranges.empty() && kb.any_value_range) {
        nd.ranges.push_back(*kb.any_value_range);
        nd.free = true;
      }
      if (ctx.count(nd.ranges) < nd.n) return DataVerdict::Clash;
      list.push_back(std::move(nd));
    }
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
    bool unknown = false;
    std::erase_if(list, [&](const Need& nd) {
      if (watched(nd)) return false;
      unknown = unknown || !ctx.at_least(nd.ranges, nd.n);
      return true;
    });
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
    return build_values(kb, ctx, list, maxes, below) ? DataVerdict::Ok : DataVerdict::Unknown;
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

 private:
  std::unique_ptr<datatype::DatatypeContext> ctx_;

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
