#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/axiom_index.hpp"
#include "core/ontology.hpp"

namespace kavrendil::core {
namespace {

using A = CoreAxiom;
using K = EntityKind;

std::vector<EntityId> sorted(const EntitySet* s) {
  if (!s) return {};
  std::vector<EntityId> v(s->begin(), s->end());
  std::sort(v.begin(), v.end());
  return v;
}
template <class T>
std::vector<T> vec(std::span<const T> s) {
  return {s.begin(), s.end()};
}

// Classes 0 A, 1 B, 2 C, 3 D; individuals 4 i, 5 j, 6 k; properties 7 p, 8 q.
class IndexFixture : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* c : {"urn:A", "urn:B", "urn:C", "urn:D"}) ASSERT_TRUE(declare_entity(o, c, K::Class));
    for (const char* i : {"urn:i", "urn:j", "urn:k"}) ASSERT_TRUE(declare_entity(o, i, K::Individual));
    for (const char* p : {"urn:p", "urn:q"}) ASSERT_TRUE(declare_entity(o, p, K::ObjectProperty));
  }
  AxiomId add(CoreAxiom ax) {
    auto id = add_axiom(o, std::move(ax));
    EXPECT_TRUE(id) << id.error().display();
    return id.value_or(0);
  }
  CoreOntology o;
};

TEST_F(IndexFixture, SuperclassesSortedAndIdempotent) {
  add(A::SubClassOf{0, 2});
  add(A::SubClassOf{0, 1});
  add(A::SubClassOf{0, 2});
  EXPECT_EQ(vec(told_superclasses(o, 0)), (std::vector<EntityId>{1, 2}));
  EXPECT_TRUE(told_superclasses(o, 1000).empty());
  EXPECT_EQ(vec(axiom_ids_of_kind(o.axiom_index(), AxiomKind::SubClassOf)), (std::vector<AxiomId>{0, 1}));
}

TEST_F(IndexFixture, EveryFamilyIsFed) {
  add(A::SubObjectPropertyOf{7, 8});
  add(A::ObjectPropertyDomain{7, 0});
  add(A::ObjectPropertyRange{7, 1});
  add(A::ClassAssertion{4, 0});
  add(A::SubClassOfExistential{0, 7, 1});
  add(A::SubClassOfExistential{0, 7, 1});
  add(A::ObjectPropertyAssertion{4, 7, 5});
  add(A::TransitiveObjectProperty{7});
  add(A::FunctionalObjectProperty{8});
  add(A::DisjointClasses{{0, 0, 1}});
  add(A::DifferentIndividuals{{4, 5, 6}});
  add(A::InverseObjectProperties{8, 7});
  EXPECT_EQ(vec(told_superproperties(o, 7)), (std::vector<EntityId>{8}));
  EXPECT_EQ(vec(told_domains(o, 7)), (std::vector<EntityId>{0}));
  EXPECT_EQ(vec(told_ranges(o, 7)), (std::vector<EntityId>{1}));
  EXPECT_EQ(vec(told_types(o, 4)), (std::vector<EntityId>{0}));
  EXPECT_EQ(vec(told_existentials(o, 0)), (std::vector<EntityPair>{{7, 1}}));
  EXPECT_EQ(vec(assertions_of_subject(o, 4)), (std::vector<EntityPair>{{7, 5}}));
  EXPECT_TRUE(o.axiom_index().transitive.contains(7));
  EXPECT_TRUE(o.axiom_index().functional.contains(8));
  // A member listed twice becomes its own partner.
  EXPECT_TRUE(told_disjoint_classes(o, 0, 0));
  EXPECT_TRUE(told_disjoint_classes(o, 1, 0));
  EXPECT_FALSE(told_disjoint_classes(o, 1, 1));
  EXPECT_FALSE(told_disjoint_classes(o, 0, 2));
  EXPECT_TRUE(told_different_individuals(o, 5, 4));
  EXPECT_TRUE(told_different_individuals(o, 5, 6));
  EXPECT_FALSE(told_different_individuals(o, 5, 5));
  EXPECT_FALSE(told_different_individuals(o, 5, 7));
  EXPECT_EQ(told_inverse(o, 7), std::optional<EntityId>(8));
  EXPECT_EQ(told_inverse(o, 8), std::optional<EntityId>(7));
}

TEST_F(IndexFixture, ClustersUseSmallestRepresentative) {
  add(A::EquivalentClasses{{1, 2}});
  auto ac = add(A::EquivalentClasses{{0, 2}});
  for (EntityId c : {0u, 1u, 2u}) EXPECT_EQ(sorted(equivalent_classes_of(o, c)), (std::vector<EntityId>{0, 1, 2}));
  EXPECT_EQ(o.axiom_index().equivalent_classes.parent.at(2), 0u);
  EXPECT_EQ(equivalent_classes_of(o, 3), nullptr);
  // Removing one cluster axiom rebuilds: {B, C} remains, with B representing.
  ASSERT_TRUE(remove_axiom(o, ac));
  EXPECT_EQ(sorted(equivalent_classes_of(o, 1)), (std::vector<EntityId>{1, 2}));
  EXPECT_EQ(o.axiom_index().equivalent_classes.parent.at(2), 1u);
  EXPECT_EQ(equivalent_classes_of(o, 0), nullptr);
}

TEST(Cluster, MergesInAnyOrderKeepMembersPointingAtMinimum) {
  // Growing one cluster from the top down changes the representative every
  // time; from the bottom up it never does.
  for (bool descending : {true, false}) {
    Cluster c;
    const EntityId n = 50;
    for (EntityId i = 0; i + 1 < n; ++i) {
      const EntityId a = descending ? n - 1 - i : i;
      const EntityId b = descending ? n - 2 - i : i + 1;
      const EntityId pair[] = {a, b};
      merge_cluster(c, pair);
    }
    const EntitySet* set = cluster_of(c, 17);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->size(), n);
    EXPECT_EQ(c.member_sets.size(), 1u);
    for (EntityId i = 0; i < n; ++i) EXPECT_EQ(c.parent.at(i), 0u);
  }
  Cluster c;
  merge_cluster(c, {});
  EXPECT_TRUE(c.parent.empty());
  const EntityId single[] = {3};
  merge_cluster(c, single);
  EXPECT_EQ(cluster_of(c, 3), nullptr);  // a one-member set is not a cluster
}

TEST_F(IndexFixture, RemovalUnindexesNonClusterKinds) {
  auto s = add(A::SubClassOf{0, 1});
  auto opa = add(A::ObjectPropertyAssertion{4, 7, 5});
  auto ex = add(A::SubClassOfExistential{0, 7, 1});
  auto inv = add(A::InverseObjectProperties{7, 8});
  auto tr = add(A::TransitiveObjectProperty{7});
  for (AxiomId id : {s, opa, ex, inv, tr}) ASSERT_TRUE(remove_axiom(o, id));
  EXPECT_TRUE(told_superclasses(o, 0).empty());
  EXPECT_TRUE(assertions_of_subject(o, 4).empty());
  EXPECT_FALSE(o.axiom_index().assertions_by_subject.contains(4));
  EXPECT_TRUE(told_existentials(o, 0).empty());
  EXPECT_TRUE(o.axiom_index().existentials.contains(0));  // entry stays, empty
  EXPECT_EQ(told_inverse(o, 7), std::nullopt);
  EXPECT_EQ(told_inverse(o, 8), std::nullopt);
  EXPECT_FALSE(o.axiom_index().transitive.contains(7));
  EXPECT_TRUE(axiom_ids_of_kind(o.axiom_index(), AxiomKind::SubClassOf).empty());
}

// DL-store ABox entries: class assertion of an atomic class (i: D), object
// assertion (j p k), same individuals (i, j).
void fill_dl_store(CoreOntology& o) {
  DlStore& dl = dl_store_mut(o);
  const CeId d = intern_class_expr(dl, ClassExpr::Atomic{3});
  const CeId some = intern_class_expr(dl, ClassExpr::Some{PropExpr::atomic(7), d});
  dl_store_push_axiom(dl, DlAxiom::ClassAssertion{4, d});
  dl_store_push_axiom(dl, DlAxiom::ClassAssertion{5, some});  // not atomic: ignored
  dl_store_push_axiom(dl, DlAxiom::ClassAssertion{6, 999});   // dangling: ignored
  dl_store_push_axiom(dl, DlAxiom::ObjectPropertyAssertion{5, PropExpr::atomic(7), 6});
  dl_store_push_axiom(dl, DlAxiom::ObjectPropertyAssertion{6, PropExpr::inverse(7), 5});  // ignored
  dl_store_push_axiom(dl, DlAxiom::SameIndividual{{4, 5}});
  dl_store_push_axiom(dl, DlAxiom::DifferentIndividuals{{4, 6}});
}

TEST_F(IndexFixture, IndexDlStoreAddsNamedAboxParts) {
  fill_dl_store(o);
  const auto rev = o.revision();
  index_dl_store(o);
  EXPECT_EQ(o.revision(), rev);
  EXPECT_EQ(vec(told_types(o, 4)), (std::vector<EntityId>{3}));
  EXPECT_TRUE(told_types(o, 5).empty());
  EXPECT_TRUE(told_types(o, 6).empty());
  EXPECT_EQ(vec(assertions_of_subject(o, 5)), (std::vector<EntityPair>{{7, 6}}));
  EXPECT_TRUE(assertions_of_subject(o, 6).empty());
  EXPECT_EQ(sorted(same_individuals_of(o, 5)), (std::vector<EntityId>{4, 5}));
  EXPECT_TRUE(told_different_individuals(o, 4, 6));
  EXPECT_FALSE(told_different_individuals(o, 4, 5));
  EXPECT_TRUE(axiom_ids_of_kind(o.axiom_index(), AxiomKind::ClassAssertion).empty());
  index_dl_store(o);  // again: nothing doubles
  EXPECT_EQ(vec(assertions_of_subject(o, 5)).size(), 1u);
  EXPECT_EQ(o.axiom_index().different_individuals.groups.size(), 1u);
}

TEST_F(IndexFixture, RebuildKeepsDlEntries) {
  fill_dl_store(o);
  index_dl_store(o);
  // Removing a cluster-kind axiom rebuilds the index.
  auto eq = add(A::EquivalentClasses{{0, 1}});
  ASSERT_TRUE(remove_axiom(o, eq));
  EXPECT_EQ(vec(told_types(o, 4)), (std::vector<EntityId>{3}));
  EXPECT_EQ(vec(assertions_of_subject(o, 5)), (std::vector<EntityPair>{{7, 6}}));
  EXPECT_EQ(sorted(same_individuals_of(o, 4)), (std::vector<EntityId>{4, 5}));
  EXPECT_TRUE(told_different_individuals(o, 6, 4));
  // So does retracting inferred axioms.
  ASSERT_TRUE(add_inferred_axiom(o, A::SubClassOf{0, 2}));
  EXPECT_EQ(retract_inferred_axioms(o), 1u);
  EXPECT_EQ(vec(told_types(o, 4)), (std::vector<EntityId>{3}));
  EXPECT_TRUE(told_superclasses(o, 0).empty());
}

TEST_F(IndexFixture, ToldRemovalKeepsEdgeBackedByDlAssertion) {
  fill_dl_store(o);
  index_dl_store(o);
  auto ca = add(A::ClassAssertion{4, 3});
  auto opa = add(A::ObjectPropertyAssertion{5, 7, 6});
  auto other = add(A::ClassAssertion{4, 0});
  ASSERT_TRUE(remove_axiom(o, ca));
  ASSERT_TRUE(remove_axiom(o, opa));
  ASSERT_TRUE(remove_axiom(o, other));
  EXPECT_EQ(vec(told_types(o, 4)), (std::vector<EntityId>{3}));
  EXPECT_EQ(vec(assertions_of_subject(o, 5)), (std::vector<EntityPair>{{7, 6}}));
}

TEST_F(IndexFixture, InverseCanBeReplacedAfterRemoval) {
  auto inv = add(A::InverseObjectProperties{7, 8});
  EXPECT_FALSE(add_inferred_axiom(o, A::InverseObjectProperties{7, 7 + 2}).has_value());
  ASSERT_TRUE(remove_axiom(o, inv));
  ASSERT_TRUE(declare_entity(o, "urn:r", K::ObjectProperty));
  add(A::InverseObjectProperties{9, 7});
  EXPECT_EQ(told_inverse(o, 7), std::optional<EntityId>(9));
  EXPECT_EQ(told_inverse(o, 8), std::nullopt);
}

TEST_F(IndexFixture, InferredAxiomsAreIndexedAndRetracted) {
  add(A::SubClassOf{0, 1});
  ASSERT_TRUE(add_inferred_axiom(o, A::SubClassOf{0, 2}));
  ASSERT_TRUE(add_inferred_axiom(o, A::EquivalentClasses{{2, 3}}));
  EXPECT_EQ(vec(told_superclasses(o, 0)), (std::vector<EntityId>{1, 2}));
  EXPECT_NE(equivalent_classes_of(o, 3), nullptr);
  EXPECT_EQ(retract_inferred_axioms(o), 2u);
  EXPECT_EQ(vec(told_superclasses(o, 0)), (std::vector<EntityId>{1}));
  EXPECT_EQ(equivalent_classes_of(o, 3), nullptr);
}

// One walk serves the told-superclass questions of several callers: whether
// a start counts by itself, whether equivalences are crossed, and a closure
// kept across walks. Told: A ⊑ B, B ⊑ C, C ≡ D; then D ⊑ A.
TEST_F(IndexFixture, ToldClimbAnswersEachWay) {
  add(A::SubClassOf{0, 1});
  add(A::SubClassOf{1, 2});
  add(A::EquivalentClasses{{2, 3}});
  struct Case {
    EntityId start, target;
    ToldClimb how;
    bool reached;
  };
  const Case cases[] = {
      {0, 0, {}, true},                      // a start is met at once
      {0, 0, {.starts_met = false}, false},  // strict: no way back to A
      {0, 2, {.starts_met = false}, true},   // two steps up
      {2, 0, {}, false},                     // never down
      {0, 3, {}, false},                     // C ≡ D not crossed...
      {0, 3, {.equivalents = true}, true},   // ...unless asked
      {3, 2, {.equivalents = true}, true},   // either way round
  };
  for (const Case& c : cases) {
    EXPECT_EQ(told_superclass_reaches(o, std::span<const EntityId>(&c.start, 1), c.target, c.how), c.reached)
        << c.start << " to " << c.target << " strict " << !c.how.starts_met << " equivalents " << c.how.equivalents;
  }
  // A closure kept across walks: a class in it is taken to have what is above
  // it there already, and is not climbed from again.
  const EntityId a = 0, b = 1;
  EntitySet closure;
  climb_told_superclasses(o, std::span<const EntityId>(&b, 1), closure);
  EXPECT_EQ(sorted(&closure), (std::vector<EntityId>{1, 2}));
  closure.erase(2);
  climb_told_superclasses(o, std::span<const EntityId>(&a, 1), closure);
  EXPECT_EQ(sorted(&closure), (std::vector<EntityId>{0, 1}));
  // Strict, A is reached again only through a cycle.
  add(A::SubClassOf{3, 0});
  const std::span<const EntityId> from_a(&a, 1);
  EXPECT_TRUE(told_superclass_reaches(o, from_a, a, {.equivalents = true, .starts_met = false}));
  EXPECT_FALSE(told_superclass_reaches(o, from_a, a, {.equivalents = false, .starts_met = false}));
}

TEST(IndexBlocks, CorruptClusterThrowsInsteadOfLooping) {
  Cluster c;
  c.parent[1] = 2;
  c.parent[2] = 1;
  EXPECT_THROW(cluster_of(c, 1), InternalError);
}

TEST_F(IndexFixture, IndexDlStoreOnCloneLeavesSourceAlone) {
  fill_dl_store(o);
  CoreOntology copy = o;
  index_dl_store(copy);
  EXPECT_EQ(vec(told_types(copy, 4)), (std::vector<EntityId>{3}));
  EXPECT_TRUE(told_types(o, 4).empty());
}

TEST(IndexBlocks, EdgeAndPair) {
  AdjacencyLists fam;
  add_index_edge(fam, 5, 9);
  add_index_edge(fam, 5, 2);
  add_index_edge(fam, 5, 9);
  add_index_edge(fam, 5, 4);
  EXPECT_EQ(fam.size(), 6u);
  EXPECT_EQ(fam[5], (AdjacencyRow{2, 4, 9}));
  // Past the ids a row holds in place: still sorted, no repeats.
  for (EntityId v : {7u, 1u, 9u, 8u, 3u}) add_index_edge(fam, 5, v);
  EXPECT_EQ(fam[5], (AdjacencyRow{1, 2, 3, 4, 7, 8, 9}));
  EXPECT_TRUE(adjacency_row(fam, 3).empty());
  EXPECT_TRUE(adjacency_row(fam, 100).empty());
}

// A list of n members is held once, not as n * n / 2 pairs: a told list of
// tens of thousands of individuals took minutes and gigabytes that way.
TEST(PairwiseGroups, LongListsRepeatsAndSelf) {
  std::vector<EntityId> evens;
  for (EntityId i = 0; i < 50000; ++i) evens.push_back(2 * i);
  PairwiseGroups g;
  add_pairwise_group(g, evens);
  add_pairwise_group(g, std::vector<EntityId>{1, 3, 1});
  std::reverse(evens.begin(), evens.end());
  add_pairwise_group(g, evens);  // again, in another order: nothing new
  add_pairwise_group(g, std::vector<EntityId>{5});
  EXPECT_EQ(g.groups.size(), 2u);
  // 1 written twice is related to itself.
  const std::tuple<EntityId, EntityId, bool> cases[] = {
      {0, 99998, true}, {99998, 4, true}, {0, 0, false}, {0, 1, false},
      {5, 5, false},    {1, 1, true},     {3, 1, true},  {3, 3, false},
  };
  for (auto [a, b, related] : cases) EXPECT_EQ(pairwise_related(g, a, b), related) << a << " " << b;
  PairwiseGroups h;
  add_pairwise_group(h, std::vector<EntityId>{3, 1, 1});
  add_pairwise_group(h, evens);
  EXPECT_EQ(g, h);
  add_pairwise_group(h, std::vector<EntityId>{1, 3});
  EXPECT_FALSE(g == h);
}

// The state every reader of an ontology sees: the store (axioms, removed
// and inferred flags), the revision and the whole index.
void expect_same_state(const CoreOntology& a, const CoreOntology& b) {
  const AxiomStore& sa = a.axiom_store();
  const AxiomStore& sb = b.axiom_store();
  ASSERT_EQ(sa.axioms(), sb.axioms());
  EXPECT_EQ(sa.tombstones(), sb.tombstones());
  EXPECT_EQ(sa.inferred(), sb.inferred());
  EXPECT_EQ(sa.live_count(), sb.live_count());
  EXPECT_EQ(a.revision(), b.revision());
  const AxiomIndex& x = a.axiom_index();
  const AxiomIndex& y = b.axiom_index();
  EXPECT_EQ(x.superclasses, y.superclasses);
  EXPECT_EQ(x.superproperties, y.superproperties);
  EXPECT_EQ(x.domains, y.domains);
  EXPECT_EQ(x.ranges, y.ranges);
  EXPECT_EQ(x.types, y.types);
  EXPECT_EQ(x.existentials, y.existentials);
  EXPECT_EQ(x.existential_keys, y.existential_keys);
  for (auto family : {&AxiomIndex::transitive, &AxiomIndex::symmetric, &AxiomIndex::reflexive, &AxiomIndex::functional,
                      &AxiomIndex::inverse_functional, &AxiomIndex::irreflexive, &AxiomIndex::asymmetric})
    EXPECT_EQ(x.*family, y.*family);
  for (auto cluster : {&AxiomIndex::equivalent_classes, &AxiomIndex::equivalent_properties,
                       &AxiomIndex::same_individuals}) {
    EXPECT_EQ((x.*cluster).parent, (y.*cluster).parent);
    EXPECT_EQ((x.*cluster).member_sets, (y.*cluster).member_sets);
  }
  EXPECT_EQ(x.disjoint_classes.groups, y.disjoint_classes.groups);
  EXPECT_EQ(x.different_individuals.groups, y.different_individuals.groups);
  EXPECT_EQ(x.inverses, y.inverses);
  EXPECT_EQ(x.assertions_by_subject, y.assertions_by_subject);
  EXPECT_EQ(x.assertion_keys, y.assertion_keys);
  EXPECT_EQ(x.axioms_by_kind, y.axioms_by_kind);
}

// Classes 0..n-1, individuals n..2n-1, object properties 2n..2n+2, data
// property 2n+3. With n small, repeats are common; now and then an axiom that
// fails validation (a class where an individual belongs, an undeclared id).
CoreAxiom random_axiom(std::mt19937& rng, EntityId n) {
  auto pick = [&](EntityId from, EntityId count) { return from + static_cast<EntityId>(rng() % count); };
  auto c = [&] { return pick(0, n); };
  auto i = [&] { return pick(n, n); };
  auto p = [&] { return pick(2 * n, 3); };
  auto some = [&](auto one) {
    std::vector<EntityId> m{one(), one()};
    if (rng() % 3 == 0) m.push_back(one());
    return m;
  };
  switch (rng() % 22) {
    case 0: case 1: case 2: return A::SubClassOf{c(), c()};
    case 3: case 4: case 5: return A::ClassAssertion{i(), c()};
    case 6: case 7: case 8: return A::ObjectPropertyAssertion{i(), p(), i()};
    case 9: return A::SubObjectPropertyOf{p(), p()};
    case 10: return A::ObjectPropertyDomain{p(), c()};
    case 11: return A::ObjectPropertyRange{p(), c()};
    case 12: return A::SubClassOfExistential{c(), p(), c()};
    case 13: return A::SameIndividual{some(i)};
    case 14: return A::DifferentIndividuals{some(i)};
    case 15: return A::EquivalentClasses{some(c)};
    case 16: return A::DisjointClasses{some(c)};
    case 17: return rng() % 2 ? CoreAxiom(A::TransitiveObjectProperty{p()}) : CoreAxiom(A::SymmetricObjectProperty{p()});
    case 18: return A::InverseObjectProperties{p(), p()};
    case 19: return A::DataPropertyAssertion{i(), 2 * n + 3, DataLiteral{rng() % 2 ? "1" : "2", "urn:dt"}};
    case 20: return A::EquivalentObjectProperties{some(p)};
    default: return rng() % 2 ? CoreAxiom(A::ClassAssertion{c(), c()}) : CoreAxiom(A::SubClassOf{c(), 2 * n + 4});
  }
}

// A batch of inferred axioms goes in as one call per axiom in order would
// put it: same ids, the same first error (those before it staying added),
// the same store, flags, revision and index, over stores holding told,
// inferred and removed axioms and DL-store entries; again after the inferred
// ones are retracted (every repeat then meets a removed axiom under its
// hash). Every 50th batch is thousands of axioms over a larger vocabulary,
// none of them failing, so the batch runs through to its end.
TEST(InferredBatch, AddsAsOneByOneWould) {
  for (unsigned seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const bool large = seed % 50 == 0;
    const EntityId n = large ? 60 : 5;
    CoreOntology base;
    for (EntityId k = 0; k < n; ++k) ASSERT_TRUE(declare_entity(base, "urn:c" + std::to_string(k), K::Class));
    for (EntityId k = 0; k < n; ++k) ASSERT_TRUE(declare_entity(base, "urn:i" + std::to_string(k), K::Individual));
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(declare_entity(base, "urn:p" + std::to_string(k), K::ObjectProperty));
    ASSERT_TRUE(declare_entity(base, "urn:d", K::DataProperty));
    if (seed % 3 == 0) {
      // DL-store class and property assertions back index entries no stored
      // axiom does.
      DlStore& dl = dl_store_mut(base);
      const CeId atom = intern_class_expr(dl, ClassExpr::Atomic{static_cast<EntityId>(rng() % n)});
      dl_store_push_axiom(dl, DlAxiom::ClassAssertion{static_cast<EntityId>(n + rng() % n), atom});
      dl_store_push_axiom(dl, DlAxiom::ObjectPropertyAssertion{n, PropExpr::atomic(2 * n), n + 1});
      index_dl_store(base);
    }
    for (unsigned k = rng() % 12; k-- > 0;) (void)add_axiom(base, random_axiom(rng, n));
    for (unsigned k = rng() % 12; k-- > 0;) (void)add_inferred_axiom(base, random_axiom(rng, n));
    for (unsigned k = rng() % 4; k-- > 0 && base.axiom_store().size() > 0;) {
      (void)remove_axiom(base, static_cast<AxiomId>(rng() % base.axiom_store().size()));
    }
    std::vector<CoreAxiom> batch;
    for (unsigned k = large ? 12000 : rng() % 40; k-- > 0;) batch.push_back(random_axiom(rng, n));
    // Some of the batch again, and some of the store's axioms (removed ones
    // too).
    for (unsigned k = rng() % 4; k-- > 0 && !batch.empty();) batch.push_back(batch[rng() % batch.size()]);
    for (unsigned k = rng() % 4; k-- > 0 && base.axiom_store().size() > 0;)
      batch.insert(batch.begin() + rng() % (batch.size() + 1),
                   base.axiom_store().axioms()[rng() % base.axiom_store().size()]);

    if (large) {
      std::erase_if(batch, [&](const CoreAxiom& axiom) {
        return axiom.is<A::InverseObjectProperties>() || !validate_axiom(axiom, base.entity_registry(), {});
      });
      ASSERT_GT(batch.size(), 8000u);
    }
    CoreOntology one = base, many = base;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      std::vector<AxiomId> one_ids;
      std::string one_error;
      for (const CoreAxiom& axiom : batch) {
        auto id = add_inferred_axiom(one, axiom);
        if (!id) {
          one_error = id.error().display();
          break;
        }
        one_ids.push_back(*id);
      }
      auto many_ids = add_inferred_axioms(many, [&](std::size_t k) { return batch[k]; }, batch.size());
      if (one_error.empty()) {
        ASSERT_TRUE(many_ids) << many_ids.error().display();
        EXPECT_EQ(*many_ids, one_ids);
      } else {
        ASSERT_FALSE(many_ids);
        EXPECT_EQ(many_ids.error().display(), one_error);
      }
      expect_same_state(one, many);
      EXPECT_EQ(retract_inferred_axioms(one), retract_inferred_axioms(many));
      expect_same_state(one, many);
    }
  }
}

}  // namespace
}  // namespace kavrendil::core
