/*
 * Checks how axioms are validated, put into canonical form and kept in a store under stable ids.
 * Axioms refer to entities by number, and the fixture's registry gives those numbers their kinds,
 * so validation and insertion both depend on it. An inserted axiom is validated first, then
 * matched against the live ones by its canonical form, and so gets either an existing id or the
 * next free one. Store tests build their own store but share the fixture's registry. A removed
 * axiom keeps its id for good, and adding it again yields a new one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/axiom.hpp"
#include "core/axiom_store.hpp"
#include "core/entity.hpp"
#include "core/ontology.hpp"

namespace kavrendil::core {
namespace {

using A = CoreAxiom;
using K = EntityKind;

// Registry: 0 A, 1 B, 2 C (classes), 3 i, 4 j (individuals), 5 p, 6 q, 7 s
// (object properties), 8 d (data property), 9 ci (ClassIndividual),
// 10 cp (ClassObjectProperty).
class AxiomFixture : public testing::Test {
 protected:
  // Ids follow the order of declaration from 0, and the tests write them as bare numbers. A new
  // entity belongs at the end of the list; one put in the middle would shift the ids behind it and
  // change what the axioms below mean.
  void SetUp() override {
    const std::pair<const char*, K> decls[] = {
        {"urn:A", K::Class},          {"urn:B", K::Class},          {"urn:C", K::Class},
        {"urn:i", K::Individual},     {"urn:j", K::Individual},     {"urn:p", K::ObjectProperty},
        {"urn:q", K::ObjectProperty}, {"urn:s", K::ObjectProperty}, {"urn:d", K::DataProperty},
        {"urn:ci", K::ClassIndividual}, {"urn:cp", K::ClassObjectProperty}};
    // A fatal failure in SetUp keeps the test body from running, so no test works with shifted
    // ids.
    for (auto [iri, kind] : decls) ASSERT_TRUE(declare_entity(onto, iri, kind));
  }
  // Turns success into an empty string, so a table row can hold either outcome in one field.
  std::string validate(const CoreAxiom& ax) {
    auto r = validate_axiom(ax, onto.entity_registry(), ResourceLimits{});
    return r ? std::string() : r.error().display();
  }
  // GoogleTest builds a new fixture for each test, so axioms added in one do not reach another.
  CoreOntology onto;
};

// An empty error means the axiom must be accepted. Otherwise the whole message is compared, so a
// change of wording breaks the row.
struct ValidationCase {
  CoreAxiom axiom;
  std::string error;
};

// Several rows also fix which check comes first. {0} fails on the number of members, {0, 0} on the
// number of distinct ones, and {0, 0, 1} passes because a repeat is allowed once two different
// members are there. The pair {77, 77} is reported as its own inverse, although 77 is not
// declared, so that check precedes the lookup. An empty literal is fine as long as a datatype is
// given.
TEST_F(AxiomFixture, ValidationTable) {
  // One byte above the limit of 1048576. The row that uses it has an empty datatype as well and
  // still expects the size message, so size is checked before the datatype.
  const std::string big(1048577, 'x');
  const ValidationCase cases[] = {
      {A::SubClassOf{0, 1}, ""},
      {A::SubClassOf{9, 10}, ""},  // punned kinds stand for classes
      {A::SubClassOf{8, 1}, "invalid axiom: subclass entity EntityId(8) must be Class, found DataProperty"},
      {A::SubClassOf{0, 3}, "invalid axiom: superclass entity EntityId(3) must be Class, found Individual"},
      {A::SubClassOf{0, 99}, "unknown entity: EntityId(99)"},
      {A::EquivalentClasses{{0}}, "invalid axiom: equivalent/disjoint operands require at least two members"},
      {A::EquivalentClasses{{0, 0}},
       "invalid axiom: equivalent/disjoint operands require at least two distinct members"},
      {A::EquivalentClasses{{0, 0, 1}}, ""},
      {A::DisjointClasses{{0, 5}}, "invalid axiom: class operand entity EntityId(5) must be Class, found ObjectProperty"},
      {A::EquivalentObjectProperties{{5, 0}},
       "invalid axiom: property operand entity EntityId(0) must be ObjectProperty, found Class"},
      {A::SameIndividual{{3}}, "invalid axiom: same/different individuals require at least two operands"},
      {A::DifferentIndividuals{{3, 3}},
       "invalid axiom: same/different individuals require at least two distinct operands"},
      {A::SameIndividual{{3, 9}}, ""},
      {A::ObjectPropertyDomain{5, 3}, "invalid axiom: domain entity EntityId(3) must be Class, found Individual"},
      {A::ObjectPropertyRange{0, 1}, "invalid axiom: property entity EntityId(0) must be ObjectProperty, found Class"},
      {A::SubObjectPropertyOf{5, 8},
       "invalid axiom: super_property entity EntityId(8) must be ObjectProperty, found DataProperty"},
      {A::InverseObjectProperties{77, 77}, "invalid axiom: property cannot be inverse of itself"},
      {A::InverseObjectProperties{5, 0}, "invalid axiom: right property entity EntityId(0) must be ObjectProperty, found Class"},
      {A::SubClassOfExistential{0, 5, 3}, "invalid axiom: filler entity EntityId(3) must be Class, found Individual"},
      {A::TransitiveObjectProperty{10}, ""},
      {A::AsymmetricObjectProperty{8}, "invalid axiom: property entity EntityId(8) must be ObjectProperty, found DataProperty"},
      {A::ClassAssertion{0, 1}, "invalid axiom: individual entity EntityId(0) must be Individual, found Class"},
      {A::ObjectPropertyAssertion{3, 5, 1}, "invalid axiom: object entity EntityId(1) must be Individual, found Class"},
      {A::NegativeObjectPropertyAssertion{3, 5, 4}, ""},
      {A::DataPropertyAssertion{3, 8, {"1", "http://www.w3.org/2001/XMLSchema#integer"}}, ""},
      {A::DataPropertyAssertion{3, 5, {"1", "urn:dt"}},
       "invalid axiom: property entity EntityId(5) must be DataProperty, found ObjectProperty"},
      {A::DataPropertyAssertion{3, 8, {big, ""}}, "invalid axiom: data literal exceeds maximum size of 1048576 bytes"},
      {A::DataPropertyAssertion{3, 8, {"", ""}}, "invalid axiom: data property assertion requires datatype IRI"},
      {A::DataPropertyAssertion{3, 8, {"", "http://www.w3.org/2001/XMLSchema#string"}}, ""},
      {A::DataPropertyAssertion{3, 8, {"1", ""}}, "invalid axiom: data property assertion requires datatype IRI"},
      {A::DataPropertyAssertion{3, 8, {"1", "file:dt"}},
       "invalid IRI: IRI scheme 'file' is not allowed (allowed: http, https, urn)"},
      {A::NegativeDataPropertyAssertion{3, 8, {"1", ""}},
       "invalid axiom: negative data property assertion requires literal and datatype"},
      {A::NegativeDataPropertyAssertion{3, 8, {"", "urn:dt"}}, ""},
  };
  // The check is not fatal, so the remaining rows still run, and the kind name helps to find the
  // one that failed.
  for (const auto& c : cases) EXPECT_EQ(validate(c.axiom), c.error) << c.axiom.kind_name();
}

TEST_F(AxiomFixture, OperandCountLimit) {
  CoreOntology big;
  std::vector<EntityId> ids;
  // The names differ, so the long list cannot fail for lack of distinct members; only its length
  // of 10001 is at fault.
  for (int i = 0; i < 10001; ++i) ids.push_back(*declare_entity(big, "urn:c" + std::to_string(i), K::Class));
  // Exactly 10000 members, which shows that the limit itself is still allowed.
  std::vector<EntityId> exact(ids.begin(), ids.begin() + 10000);
  EXPECT_TRUE(validate_axiom(A::EquivalentClasses{exact}, big.entity_registry(), ResourceLimits{}));
  auto r = validate_axiom(A::EquivalentClasses{ids}, big.entity_registry(), ResourceLimits{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "invalid axiom: equivalent/disjoint operands exceed maximum operand count of 10000");
  ResourceLimits small;
  small.max_operands = 2;
  // The limit counts operands as written, before repeats are dropped: {3, 4, 3} has two distinct
  // individuals but three entries, which exceeds 2.
  EXPECT_EQ(validate_axiom(A::SameIndividual{{3, 4, 3}}, onto.entity_registry(), small).error().display(),
            "invalid axiom: same/different individuals exceed maximum operand count of 2");
}

TEST_F(AxiomFixture, EntityIds) {
  // Class 0 is both subclass and filler but is expected once. Sorting first keeps the test
  // independent of the order in which ids are returned.
  auto ids = axiom_entity_ids(A::SubClassOfExistential{0, 5, 0});
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<EntityId>{0, 5}));
  // The literal and its datatype add no ids; only the individual and the property count.
  ids = axiom_entity_ids(A::DataPropertyAssertion{3, 8, {"1", "urn:x"}});
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<EntityId>{3, 8}));
  EXPECT_EQ(axiom_entity_ids(A::EquivalentClasses{{2, 1, 2}}).size(), 2u);
  EXPECT_EQ(axiom_entity_ids(A::ReflexiveObjectProperty{6}), (std::vector<EntityId>{6}));
}

TEST_F(AxiomFixture, InverseConflict) {
  // From here on 5 and 6 are taken as each other's inverse, and the checks below build on that.
  ASSERT_TRUE(add_axiom(onto, A::InverseObjectProperties{5, 6}));
  // The swapped pair states the same fact, so it is no conflict, and adding it succeeds too.
  EXPECT_TRUE(check_inverse_conflict(onto, A::InverseObjectProperties{6, 5}));
  EXPECT_TRUE(add_axiom(onto, A::InverseObjectProperties{6, 5}));
  auto bad = add_axiom(onto, A::InverseObjectProperties{5, 7});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(),
            "invalid axiom: property EntityId(5) already has inverse EntityId(6), cannot add inverse EntityId(7)");
  // Here the property already taken is the right operand. The message still names it first, so the
  // check looks at both sides of the pair.
  EXPECT_EQ(check_inverse_conflict(onto, A::InverseObjectProperties{7, 6}).error().display(),
            "invalid axiom: property EntityId(6) already has inverse EntityId(5), cannot add inverse EntityId(7)");
  // Axioms of another kind pass without a conflict.
  EXPECT_TRUE(check_inverse_conflict(onto, A::SubClassOf{0, 1}));
}

// Samples the mapping in both directions, from kind to name and from name to kind, and checks that
// an axiom built from a given struct reports the matching kind.
TEST(AxiomNames, KindOrder) {
  EXPECT_EQ(axiom_kind_name(AxiomKind::SubClassOf), "SubClassOf");
  EXPECT_EQ(axiom_kind_name(AxiomKind::DifferentIndividuals), "DifferentIndividuals");
  EXPECT_EQ(CoreAxiom(A::SameIndividual{}).kind(), AxiomKind::SameIndividual);
  EXPECT_EQ(CoreAxiom(A::SubClassOfExistential{}).kind(), AxiomKind::SubClassOfExistential);
  EXPECT_EQ(axiom_kind_from_name("ClassAssertion"), AxiomKind::ClassAssertion);
}

// ---- canonical form and the store ---------------------------------------

TEST(Canonical, MemberListsSortedInversePairOrdered) {
  // Sorting keeps repeats: {2, 0, 1, 0} becomes {0, 0, 1, 2}, not {0, 1, 2}.
  CoreAxiom eq = A::EquivalentClasses{{2, 0, 1, 0}};
  canonicalize_axiom(eq);
  EXPECT_EQ(eq.as<A::EquivalentClasses>().members, (std::vector<EntityId>{0, 0, 1, 2}));
  // Being inverse is symmetric, so the smaller id can go first and both spellings become equal.
  CoreAxiom inv = A::InverseObjectProperties{9, 4};
  canonicalize_axiom(inv);
  EXPECT_EQ(inv, CoreAxiom(A::InverseObjectProperties{4, 9}));
  // Subclassing has a direction, so the operands must stay in place; ordering them would reverse
  // the statement.
  CoreAxiom sub = A::SubClassOf{9, 4};
  canonicalize_axiom(sub);
  EXPECT_EQ(sub, CoreAxiom(A::SubClassOf{9, 4}));
  // The hash must depend on operand order and, as the next line checks, on the kind of axiom,
  // since equal members under another kind say something else.
  EXPECT_NE(axiom_content_hash(A::SubClassOf{1, 2}), axiom_content_hash(A::SubClassOf{2, 1}));
  EXPECT_NE(axiom_content_hash(A::EquivalentClasses{{1, 2}}), axiom_content_hash(A::DisjointClasses{{1, 2}}));
}

TEST_F(AxiomFixture, StoreDedupeAndCanonicalEquality) {
  AxiomStore store;
  const auto& reg = onto.entity_registry();
  // The last argument tells whether the axiom is inferred; false stores it as told.
  auto a = insert_axiom(store, A::SubClassOf{0, 1}, reg, false);
  auto b = insert_axiom(store, A::SubClassOf{0, 1}, reg, false);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(store.size(), 1u);
  auto e1 = insert_axiom(store, A::EquivalentClasses{{2, 0, 1}}, reg, false);
  auto e2 = insert_axiom(store, A::EquivalentClasses{{1, 2, 0}}, reg, false);
  // Because repeats survive canonical form, {0, 0, 1} and {0, 1} remain two axioms with separate
  // ids, even though they mean the same.
  auto e3 = insert_axiom(store, A::EquivalentClasses{{0, 0, 1}}, reg, false);
  auto e4 = insert_axiom(store, A::EquivalentClasses{{0, 1}}, reg, false);
  EXPECT_EQ(*e1, *e2);
  EXPECT_NE(*e3, *e4);
  auto i1 = insert_axiom(store, A::InverseObjectProperties{6, 5}, reg, false);
  auto i2 = insert_axiom(store, A::InverseObjectProperties{5, 6}, reg, false);
  EXPECT_EQ(*i1, *i2);
  // The store keeps the canonical form, so an axiom inserted as {6, 5} reads back as {5, 6}. The
  // first dereference opens the result, the second reaches the axiom.
  EXPECT_EQ(**axiom_by_id_in_store(store, *i1), CoreAxiom(A::InverseObjectProperties{5, 6}));
  // Failed validation leaves the store unchanged.
  const auto before = store.size();
  // Entity 3 is an individual and cannot be a superclass, so insertion is refused before it takes
  // an id.
  EXPECT_FALSE(insert_axiom(store, A::SubClassOf{0, 3}, reg, false));
  EXPECT_EQ(store.size(), before);
}

// Told status wins in either order of insertion, and the id stays the same throughout. Only axioms
// that are still inferred are swept away by the removal.
TEST_F(AxiomFixture, StoreToldInferredTransitions) {
  AxiomStore store;
  const auto& reg = onto.entity_registry();
  auto inf = insert_axiom(store, A::SubClassOf{0, 1}, reg, true);
  EXPECT_TRUE(store.is_inferred(*inf));
  // Inferred insertion of a told axiom leaves it told.
  auto told = insert_axiom(store, A::SubClassOf{1, 2}, reg, false);
  EXPECT_EQ(*insert_axiom(store, A::SubClassOf{1, 2}, reg, true), *told);
  EXPECT_FALSE(store.is_inferred(*told));
  // Told insertion of an inferred axiom makes it told.
  EXPECT_EQ(*insert_axiom(store, A::SubClassOf{0, 1}, reg, false), *inf);
  EXPECT_FALSE(store.is_inferred(*inf));
  // Both axioms are told by now, so the sweep finds nothing and the promoted one stays live.
  EXPECT_TRUE(remove_inferred_to_tombstones(store).empty());
  EXPECT_TRUE(store.is_live(*inf));
  auto inf2 = insert_axiom(store, A::SubClassOf{2, 0}, reg, true);
  // The sweep returns the ids it removed, here only the axiom inserted just before. The told ones
  // are not touched.
  EXPECT_EQ(remove_inferred_to_tombstones(store), (std::vector<AxiomId>{*inf2}));
  EXPECT_TRUE(store.is_removed(*inf2));
  EXPECT_TRUE(store.inferred().empty());
}

// Follows one axiom through three lives with ids 0, 1 and 2.
TEST_F(AxiomFixture, TombstonesAreNeverRevived) {
  AxiomStore store;
  const auto& reg = onto.entity_registry();
  auto id = insert_axiom(store, A::SubClassOf{0, 1}, reg, false);
  ASSERT_TRUE(tombstone_axiom(store, *id));
  // A removed id and one never issued give different errors. Id 2 is still unknown further down,
  // because only 0 and 1 have been handed out by then.
  EXPECT_EQ(axiom_by_id_in_store(store, *id).error().display(), "invalid axiom: removed AxiomId: 0");
  // The same content is not matched to its removed entry, so it gets id 1 and id 0 stays removed.
  auto again = insert_axiom(store, A::SubClassOf{0, 1}, reg, false);
  EXPECT_EQ(*again, 1u);
  EXPECT_TRUE(store.is_removed(0));
  EXPECT_EQ(tombstone_axiom(store, *id).error().display(), "invalid axiom: removed AxiomId: 0");
  EXPECT_EQ(tombstone_axiom(store, 2).error().display(), "invalid axiom: unknown AxiomId: 2");
  EXPECT_EQ(axiom_by_id_in_store(store, 2).error().display(), "invalid axiom: unknown AxiomId: 2");
  // Remove the fresh copy too, then add a third time: found neither via the
  // hash entry nor via the earlier ids under that hash.
  ASSERT_TRUE(tombstone_axiom(store, *again));
  EXPECT_EQ(*insert_axiom(store, A::SubClassOf{0, 1}, reg, false), 2u);
  // The second call finds the live copy and returns 2 again, so removed entries under the same
  // hash do not get in the way of deduplication.
  EXPECT_EQ(*insert_axiom(store, A::SubClassOf{0, 1}, reg, false), 2u);
  EXPECT_EQ(store.tombstones(), (std::vector<AxiomId>{0, 1}));
  // Three ids were issued and two removed, which leaves one live axiom.
  EXPECT_EQ(store.live_count(), 1u);
}

}  // namespace
}  // namespace kavrendil::core
