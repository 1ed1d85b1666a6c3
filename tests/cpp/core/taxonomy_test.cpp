#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ontology.hpp"
#include "core/taxonomy.hpp"

namespace kavrendil::core {
namespace {

using Pairs = std::vector<std::pair<EntityId, EntityId>>;
constexpr EntityId A = 0, B = 1, C = 2, D = 3;

std::vector<EntityId> sorted(std::vector<EntityId> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(Taxonomy, IsSubclassTable) {
  struct Case {
    Pairs pairs;
    std::vector<std::vector<EntityId>> groups;
    EntityId sub, sup;
    bool expected;
  };
  const Case cases[] = {
      {{}, {}, 42, 42, true},
      {{{A, B}, {B, C}}, {}, A, C, true},
      {{{A, B}, {B, C}}, {}, C, A, false},
      {{{A, B}}, {{B, C}}, A, C, false},  // equivalence is not chained through
      {{{A, B}}, {{B, C}}, B, C, true},
      {{{A, B}}, {{A, D}, {B, C}, {A, C}}, A, C, true},  // later groups still count
      {{{A, B}, {B, A}}, {}, A, B, true},
      {{{A, B}, {B, A}}, {}, B, A, true},
      {{{A, B}, {B, A}}, {}, A, C, false},
  };
  for (const auto& c : cases) {
    Taxonomy t = new_taxonomy(c.pairs, c.groups, {});
    EXPECT_EQ(is_subclass(t, c.sub, c.sup), c.expected) << c.sub << " <= " << c.sup;
  }
}

TEST(Taxonomy, ParentsChildrenGroupsAndCache) {
  Taxonomy t = new_taxonomy({{A, B}, {A, C}, {A, B}, {D, B}}, {{B, D}}, {});
  EXPECT_FALSE(t.has_graph_cache());
  EXPECT_EQ(sorted(parents_of(t, A)), (std::vector<EntityId>{B, C}));
  EXPECT_TRUE(t.has_graph_cache());
  EXPECT_TRUE(parents_of(t, C).empty());
  EXPECT_EQ(sorted(children_of(t, B)), (std::vector<EntityId>{A, D}));
  ASSERT_NE(equivalence_group_of(t, D), nullptr);
  EXPECT_EQ(*equivalence_group_of(t, D), (std::vector<EntityId>{B, D}));
  EXPECT_EQ(equivalence_group_of(t, A), nullptr);
  Taxonomy copy = clone_taxonomy(t);
  EXPECT_FALSE(copy.has_graph_cache());
  EXPECT_EQ(copy, t);
  EXPECT_EQ(sorted(parents_of(copy, A)), (std::vector<EntityId>{B, C}));
  // Pairs appended without invalidation: the cache notices the change in size.
  t.subsumptions.emplace_back(C, D);
  EXPECT_TRUE(is_subclass(t, A, D));
  t.subsumptions = {{D, A}, {A, C}, {B, C}, {C, B}, {B, A}};  // replaced in place:
  invalidate_graph_cache(t);                                  // the contract asks for this
  EXPECT_TRUE(is_subclass(t, D, C));
  EXPECT_FALSE(is_subclass(t, A, D));
  invalidate_graph_cache(t);
  EXPECT_FALSE(t.has_graph_cache());
}

TEST(Taxonomy, MovesCarryTheCacheWithTheLists) {
  Taxonomy t = new_taxonomy({{A, B}, {B, C}}, {}, {});
  EXPECT_TRUE(is_subclass(t, A, C));
  Taxonomy moved(std::move(t));
  EXPECT_TRUE(moved.has_graph_cache());
  EXPECT_FALSE(t.has_graph_cache());
  EXPECT_TRUE(is_subclass(moved, A, C));
  EXPECT_FALSE(is_subclass(moved, C, A));
  Taxonomy other = new_taxonomy({{C, D}}, {}, {});
  (void)parents_of(other, C);
  moved = std::move(other);  // the target's old cache goes, the source's comes along
  EXPECT_TRUE(moved.has_graph_cache());
  EXPECT_FALSE(other.has_graph_cache());
  EXPECT_TRUE(is_subclass(moved, C, D));
  EXPECT_FALSE(is_subclass(moved, A, C));
  // Pairs appended after the move are still noticed.
  moved.subsumptions.emplace_back(D, A);
  EXPECT_TRUE(is_subclass(moved, C, A));
}

TEST(Taxonomy, GraphCacheAccessMisuseThrowsInsteadOfAborting) {
  Taxonomy t = new_taxonomy({{A, B}}, {}, {});
  {
    GraphCacheRef held = graph_cache(t);
    EXPECT_TRUE(reaches(*held, A, B));
    GraphCacheRef second = graph_cache(t);  // readers may share
    EXPECT_THROW(invalidate_graph_cache(t), InternalError);
  }
  EXPECT_NO_THROW(invalidate_graph_cache(t));
}

TEST(Taxonomy, Reaches) {
  GraphCache g = build_graph_cache(Pairs{{A, B}, {B, C}, {C, A}});
  EXPECT_TRUE(reaches(g, A, C));
  EXPECT_TRUE(reaches(g, D, D));
  EXPECT_FALSE(reaches(g, A, D));
  EXPECT_FALSE(reaches(g, D, A));
  EXPECT_FALSE(reaches(GraphCache{}, A, B));
}

TEST(Taxonomy, TransitiveReductionTable) {
  struct Case {
    Pairs in, out;
  };
  const Case cases[] = {
      {{{A, B}, {B, C}, {A, C}}, {{A, B}, {B, C}}},
      {{{A, B}, {A, B}}, {{A, B}}},
      {{{A, B}, {B, A}}, {{A, B}, {B, A}}},
      {{{B, C}, {A, C}, {A, B}, {C, D}, {A, D}, {B, D}}, {{A, B}, {B, C}, {C, D}}},
      {{}, {}},
      // A cycle with two ways out: one way out must stay.
      {{{A, B}, {B, A}, {A, C}, {B, C}}, {{A, B}, {B, A}, {B, C}}},
  };
  for (const auto& c : cases) {
    Taxonomy t = new_taxonomy(c.in, {{A, B}}, {D});
    (void)parents_of(t, A);
    transitive_reduction(t);
    EXPECT_EQ(t.subsumptions, c.out);
    if (!c.in.empty()) {
      EXPECT_FALSE(t.has_graph_cache());
    }
    EXPECT_EQ(t.equivalences.size(), 1u);
    EXPECT_EQ(t.unsatisfiable, (std::vector<EntityId>{D}));
    // Reduction never changes what reaches what.
    const GraphCache before = build_graph_cache(c.in);
    const GraphCache after = build_graph_cache(t.subsumptions);
    for (EntityId x = 0; x < 4; ++x)
      for (EntityId y = 0; y < 4; ++y) EXPECT_EQ(reaches(after, x, y), reaches(before, x, y)) << x << "," << y;
  }
}

// The plain per-pair test against the original parent map; on acyclic graphs
// the reduction must agree with it exactly.
Pairs reference_reduction(const Pairs& in) {
  const GraphCache map = build_graph_cache(in);
  Pairs kept;
  for (const auto& [c, b] : in) {
    bool implied = false;
    if (auto it = map.parents.find(c); it != map.parents.end())
      for (EntityId v : it->second) implied = implied || (v != b && reaches(map, v, b));
    if (!implied) kept.emplace_back(c, b);
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

TEST(Taxonomy, ReductionMatchesPlainTestOnRandomAcyclicGraphs) {
  std::uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(seed >> 33);
  };
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t n = 2 + next() % 30;
    const std::uint32_t m = next() % (3 * n);
    Pairs in;
    for (std::uint32_t k = 0; k < m; ++k) {
      std::uint32_t a = next() % n, b = next() % n;
      if (a == b) continue;
      if (a > b) std::swap(a, b);  // edges point to larger ids: acyclic
      in.emplace_back(a, b);
    }
    Taxonomy t = new_taxonomy(in, {}, {});
    transitive_reduction(t);
    ASSERT_EQ(t.subsumptions, reference_reduction(in)) << "round " << round;
  }
}

// The classifiers hand over every entailed pair, not only the direct ones: a
// closed list must reduce to the same links as the sparse graph it closes.
TEST(Taxonomy, ClosedListsReduceToTheDirectLinks) {
  std::uint64_t seed = 777;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(seed >> 33);
  };
  for (int round = 0; round < 100; ++round) {
    const std::uint32_t n = 2 + next() % 40;
    Pairs in;
    for (std::uint32_t k = 0, m = next() % (2 * n); k < m; ++k) {
      std::uint32_t a = next() % n, b = next() % n;
      if (a == b) continue;
      if (a > b) std::swap(a, b);
      in.emplace_back(a, b);
    }
    const GraphCache map = build_graph_cache(in);
    Pairs closed;
    for (EntityId x = 0; x < n; ++x)
      for (EntityId y = 0; y < n; ++y)
        if (x != y && reaches(map, x, y)) closed.emplace_back(x, y);
    Taxonomy t = new_taxonomy(closed, {}, {});
    transitive_reduction(t);
    ASSERT_EQ(t.subsumptions, reference_reduction(in)) << "round " << round;
  }
  // A long closed chain: only its n - 1 links stay.
  Pairs chain;
  constexpr EntityId kLength = 1500;
  for (EntityId x = 0; x < kLength; ++x)
    for (EntityId y = x + 1; y < kLength; ++y) chain.emplace_back(x, y);
  Taxonomy t = new_taxonomy(std::move(chain), {}, {});
  transitive_reduction(t);
  ASSERT_EQ(t.subsumptions.size(), kLength - 1);
  for (EntityId x = 0; x + 1 < kLength; ++x) EXPECT_EQ(t.subsumptions[x], std::pair(x, x + 1));
}

TEST(Taxonomy, MutualSubsumptionsBecomeGroups) {
  struct Case {
    Pairs pairs;
    std::vector<std::vector<EntityId>> groups;
    Pairs want_pairs;
    std::vector<std::vector<EntityId>> want_groups;
  };
  const Case cases[] = {
      {{{A, B}, {B, C}}, {}, {{A, B}, {B, C}}, {}},
      {{{A, B}, {B, A}, {C, A}, {C, B}}, {}, {{C, A}, {C, B}}, {{A, B}}},
      // A cycle through three classes, and one that joins an existing group.
      {{{A, B}, {B, C}, {C, A}}, {}, {}, {{A, B, C}}},
      {{{C, D}, {D, C}}, {{B, C}}, {}, {{B, C, D}}},
      {{{A, A}}, {}, {{A, A}}, {}},
  };
  for (const Case& c : cases) {
    Taxonomy t = new_taxonomy(c.pairs, c.groups, {});
    group_mutual_subsumptions(t);
    Pairs got = t.subsumptions;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want_pairs);
    EXPECT_EQ(t.equivalences, c.want_groups);
  }
  // A long chain closed into one cycle: no recursion depth to run out of.
  Pairs ring;
  for (EntityId i = 0; i < 200000; ++i) ring.emplace_back(i, (i + 1) % 200000);
  Taxonomy t = new_taxonomy(ring, {}, {});
  group_mutual_subsumptions(t);
  EXPECT_TRUE(t.subsumptions.empty());
  ASSERT_EQ(t.equivalences.size(), 1u);
  EXPECT_EQ(t.equivalences[0].size(), 200000u);
}

TEST(Taxonomy, Canonicalize) {
  CoreOntology o;
  // Entities 0..9; entity 3 has "%23" where entity 7 has "#" (interned raw).
  for (int i = 0; i < 10; ++i) {
    std::string iri = "urn:e" + std::to_string(i);
    if (i == 3) iri = "urn:x%23y";
    if (i == 7) iri = "urn:x#y";
    auto id = intern_iri(iri_pool_mut(o), iri, 8192);
    ASSERT_TRUE(id);
    ASSERT_TRUE(insert_entity(entity_registry_mut(o), *id, iri, EntityKind::Class));
  }
  const auto map = build_canonical_iri_map(o);
  EXPECT_EQ(canonical_entity_id(o, map, 7), 3u);
  EXPECT_EQ(canonical_entity_id(o, map, 3), 3u);
  EXPECT_EQ(canonical_entity_id(o, map, 5), 5u);
  EXPECT_EQ(canonical_entity_id(o, map, 500), 500u);

  // The ids computed beforehand give the same taxonomy; ids past them stay.
  const std::vector<EntityId> ids = canonical_entity_ids(o);
  EXPECT_EQ(ids, (std::vector<EntityId>{0, 1, 2, 3, 4, 5, 6, 3, 8, 9}));
  for (bool precomputed : {false, true}) {
    Taxonomy t = new_taxonomy({{7, 9}, {3, 9}, {3, 7}, {2, 1}, {500, 7}}, {{3, 7}, {7, 5, 1}}, {9, 7, 3, 8, 4, 6, 2, 0});
    (void)parents_of(t, 3);
    if (precomputed) canonicalize_taxonomy(t, ids);
    else canonicalize_taxonomy(t, o);
    EXPECT_EQ(t.subsumptions, (Pairs{{2, 1}, {3, 3}, {3, 9}, {500, 3}})) << precomputed;
    EXPECT_EQ(t.equivalences, (std::vector<std::vector<EntityId>>{{1, 3, 5}})) << precomputed;
    // In id order, the same in every run.
    EXPECT_EQ(t.unsatisfiable, (std::vector<EntityId>{0, 2, 3, 4, 6, 8, 9})) << precomputed;
    EXPECT_FALSE(t.has_graph_cache());
  }
}

// The ids computed at once name the same entity as the map of normal texts,
// whichever of two equal normal forms comes first, and for normal forms the
// pool does not hold.
TEST(Taxonomy, CanonicalIdsAgreeWithTheMapOfTexts) {
  CoreOntology o;
  const std::vector<std::string> iris = {"urn:a#b",     "urn:a%23b",     "urn:c%23d", "urn:c#d",   "urn:p%23q%23r",
                                         "urn:plain",   "urn:p#q%23r",   "urn:s%23",  "urn:t%2",   "urn:u%23%23v",
                                         "urn:u#%23v",  "urn:u%23#v",    "urn:w"};
  for (const auto& iri : iris) {
    auto id = intern_iri(iri_pool_mut(o), iri, 8192);
    ASSERT_TRUE(id);
    ASSERT_TRUE(insert_entity(entity_registry_mut(o), *id, iri, EntityKind::Class));
  }
  // Pool texts without an entity do not count.
  ASSERT_TRUE(intern_iri(iri_pool_mut(o), "urn:s#", 8192));
  const auto map = build_canonical_iri_map(o);
  const std::vector<EntityId> ids = canonical_entity_ids(o);
  ASSERT_EQ(ids.size(), iris.size());
  for (EntityId e = 0; e < ids.size(); ++e) EXPECT_EQ(ids[e], canonical_entity_id(o, map, e)) << iris[e];
  EXPECT_EQ(ids, (std::vector<EntityId>{0, 0, 2, 2, 4, 5, 4, 7, 8, 9, 9, 9, 12}));
}

// The remembered order follows the list: a move keeps it, an assignment of
// other pairs into the same storage, or an invalidation, asks again.
TEST(Taxonomy, SubclassOrderIsRememberedOnlyForTheSameList) {
  Taxonomy t = new_taxonomy({{1, 2}, {1, 3}, {4, 1}}, {}, {});
  EXPECT_TRUE(t.subclass_ordered());
  EXPECT_TRUE(t.subclass_ordered());
  Taxonomy moved = std::move(t);
  EXPECT_TRUE(moved.subclass_ordered());
  const Taxonomy unordered = new_taxonomy({{4, 1}, {1, 2}, {1, 3}}, {}, {});
  EXPECT_FALSE(unordered.subclass_ordered());
  moved = unordered;  // same size: the storage may be reused
  EXPECT_FALSE(moved.subclass_ordered());
  Taxonomy u = new_taxonomy({{1, 2}, {2, 3}}, {}, {});
  EXPECT_TRUE(u.subclass_ordered());
  std::swap(u.subsumptions[0], u.subsumptions[1]);
  invalidate_graph_cache(u);
  EXPECT_FALSE(u.subclass_ordered());
  EXPECT_TRUE(new_taxonomy({}, {}, {}).subclass_ordered());
}

}  // namespace
}  // namespace kavrendil::core
