/*
 * Checks the ontology value through free functions: entities are declared first, axioms then refer
 * to them by id, and the tests read back ids, revision, change log and error texts. Copies serve
 * both as the thing tested, since they share stores until one is written, and as snapshots to
 * compare with after a refused call. The first loading test puts one list of axioms through the
 * one-by-one call, the batch call and the batch call that also builds the index, and requires the
 * same ids from all three.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include "core/ontology.hpp"
#include "core/parallel.hpp"

namespace kavrendil::core {
namespace {

using A = CoreAxiom;
using K = EntityKind;

// Ids are handed out in order from 0, so class urn:c3 has id 3 and the tests can write ids as
// plain numbers. EXPECT_TRUE is needed because ASSERT_TRUE returns no value and would not compile
// in a function that returns one.
CoreOntology with_classes(int n) {
  CoreOntology o;
  for (int i = 0; i < n; ++i) EXPECT_TRUE(declare_entity(o, "urn:c" + std::to_string(i), K::Class));
  return o;
}

TEST(Ontology, NewIsEmpty) {
  CoreOntology o = new_core_ontology();
  EXPECT_EQ(o.entity_count(), 0u);
  EXPECT_EQ(o.axiom_store().size(), 0u);
  EXPECT_FALSE(o.limits());
  EXPECT_FALSE(o.parse_meta());
  EXPECT_EQ(o.revision(), (OntologyRevision{0, false}));
  EXPECT_EQ(o.revision().debug(), "OntologyRevision { counter: 0, overflowed: false }");
}

// A repeated axiom is not stored again, but the call still counts as a change: the revision goes
// from 1 to 2 and the mapped constructs are emptied, while the change log holds the id once.
TEST(Ontology, ReAddingReturnsSameIdAdvancesRevisionEmptiesMappedConstructs) {
  CoreOntology o = with_classes(2);
  ParseMeta meta;
  record_mapped_construct(meta, OwlConstruct::SubClassOfNamed);
  set_parse_meta(o, meta);
  auto a = add_axiom(o, A::SubClassOf{0, 1});
  EXPECT_EQ(o.revision().counter, 1u);
  EXPECT_TRUE(o.parse_meta()->mapped_constructs.empty());
  EXPECT_EQ(o.parse_meta()->observed_constructs.size(), 1u);
  // The first addition emptied the set, so it is filled again; otherwise the check after the
  // second addition would prove nothing.
  record_mapped_construct(*parse_meta_mut(o), OwlConstruct::ClassAssertion);
  auto b = add_axiom(o, A::SubClassOf{0, 1});
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(o.revision().counter, 2u);
  EXPECT_TRUE(o.parse_meta()->mapped_constructs.empty());
  EXPECT_EQ(o.change_log().added, (std::vector<AxiomId>{*a}));
}

// Entity 0 is a class and entity 1 an individual, so the axiom fails on its superclass, and
// counter, log and store must all stay untouched.
TEST(Ontology, FailedAdditionChangesNothing) {
  CoreOntology o = with_classes(1);
  ASSERT_TRUE(declare_entity(o, "urn:i", K::Individual));
  auto r = add_axiom(o, A::SubClassOf{0, 1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "invalid axiom: superclass entity EntityId(1) must be Class, found Individual");
  EXPECT_EQ(o.revision().counter, 0u);
  EXPECT_TRUE(o.change_log().added.empty());
  EXPECT_EQ(o.axiom_store().size(), 0u);
}

// One addition and one removal make revision 2, and the refused calls add nothing. The store
// remembers removed ids, so id 0 is reported as removed while id 7, never given out, is unknown.
TEST(Ontology, RemoveTwiceAndUnknown) {
  CoreOntology o = with_classes(2);
  auto id = add_axiom(o, A::SubClassOf{0, 1});
  ASSERT_TRUE(remove_axiom(o, *id));
  EXPECT_EQ(o.revision().counter, 2u);
  EXPECT_TRUE(o.change_log().has_removals);
  auto again = remove_axiom(o, *id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "invalid axiom: removed AxiomId: 0");
  EXPECT_EQ(remove_axiom(o, 7).error().display(), "invalid axiom: unknown AxiomId: 7");
  EXPECT_EQ(o.revision().counter, 2u);
  EXPECT_EQ(o.change_log().removed, (std::vector<AxiomId>{*id}));
  EXPECT_EQ(axiom_by_id(o, *id).error().display(), "invalid axiom: removed AxiomId: 0");
}

// An axiom added and then removed stays in both lists instead of cancelling out. Its entities
// still count as changed: 0 and 1 come from a, 2 and 3 from b, though b is no longer live.
TEST(Ontology, ChangeLogAndChangedEntities) {
  CoreOntology o = with_classes(4);
  auto a = add_axiom(o, A::SubClassOf{0, 1});
  auto b = add_axiom(o, A::SubClassOf{2, 3});
  ASSERT_TRUE(remove_axiom(o, *b));
  EXPECT_EQ(o.change_log().added, (std::vector<AxiomId>{*a, *b}));
  EXPECT_EQ(o.change_log().removed, (std::vector<AxiomId>{*b}));
  auto changed = changed_entities(o);
  std::vector<EntityId> got(changed.begin(), changed.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<EntityId>{0, 1, 2, 3}));
  // Inferred additions and retractions are not logged.
  ASSERT_TRUE(add_inferred_axiom(o, A::SubClassOf{1, 2}));
  EXPECT_EQ(o.change_log().added.size(), 2u);
  clear_change_log(o);
  EXPECT_TRUE(o.change_log().empty());
  EXPECT_FALSE(o.change_log().has_removals);
  EXPECT_TRUE(o.change_log().added_set.empty());
  EXPECT_TRUE(changed_entities(o).empty());
}

// The counter moves once per successful call, not once per axiom: three inferred additions take it
// to 3, and retracting all three in one call takes it to 4. A retraction that finds nothing leaves
// it alone.
TEST(Ontology, RevisionRules) {
  CoreOntology o = with_classes(3);
  EXPECT_EQ(o.revision().counter, 0u);  // declarations do not count
  EXPECT_EQ(retract_inferred_axioms(o), 0u);
  EXPECT_EQ(o.revision().counter, 0u);
  ASSERT_TRUE(add_inferred_axiom(o, A::SubClassOf{0, 1}));
  ASSERT_TRUE(add_inferred_axiom(o, A::SubClassOf{1, 2}));
  ASSERT_TRUE(add_inferred_axiom(o, A::SubClassOf{0, 2}));
  EXPECT_EQ(o.revision().counter, 3u);
  EXPECT_EQ(retract_inferred_axioms(o), 3u);
  EXPECT_EQ(o.revision().counter, 4u);
  // Rules, parse metadata, the change log and the DL store can be written without moving the
  // revision, so the counter cannot be used to notice such writes.
  add_swrl_rule(o, SwrlRule{});
  set_parse_meta(o, ParseMeta{});
  clear_change_log(o);
  dl_store_push_axiom(dl_store_mut(o), DlAxiom::SwrlRule{});
  index_dl_store(o);
  EXPECT_EQ(o.revision().counter, 4u);
  EXPECT_EQ(o.swrl_rules().size(), 1u);
}

// The counter stops at its largest value instead of wrapping to 0. From UINT64_MAX - 1 the first
// addition reaches UINT64_MAX with the flag still false; the second cannot count further and sets
// the flag.
TEST(Ontology, RevisionOverflowSticks) {
  CoreOntology o = with_classes(3);
  set_revision(o, OntologyRevision{UINT64_MAX - 1, false});
  ASSERT_TRUE(add_axiom(o, A::SubClassOf{0, 1}));
  EXPECT_EQ(o.revision(), (OntologyRevision{UINT64_MAX, false}));
  ASSERT_TRUE(add_axiom(o, A::SubClassOf{1, 2}));
  EXPECT_EQ(o.revision(), (OntologyRevision{UINT64_MAX, true}));
  // The flag travels with a copy and a later change does not clear it. It also takes part in
  // comparison, so equal counters differ if only one has overflowed.
  CoreOntology copy = o;
  ASSERT_TRUE(remove_axiom(copy, 0));
  EXPECT_EQ(copy.revision(), (OntologyRevision{UINT64_MAX, true}));
  EXPECT_NE((OntologyRevision{UINT64_MAX, false}), copy.revision());
}

TEST(Ontology, AxiomLimit) {
  CoreOntology o = with_classes(4);
  ResourceLimits lim;
  lim.max_axioms = 2;
  set_limits(o, lim);
  ASSERT_TRUE(add_axiom(o, A::SubClassOf{0, 1}));
  ASSERT_TRUE(add_inferred_axiom(o, A::SubClassOf{1, 2}));  // inferred counts as live
  auto r = add_axiom(o, A::SubClassOf{2, 3});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::ResourceLimit);
  EXPECT_EQ(r.error().display(), "resource limit exceeded: axiom count exceeds maximum of 2");
  // The limit is on live axioms, so this removal brings the count from 2 to 1 and the addition
  // refused above now fits.
  ASSERT_TRUE(remove_axiom(o, 0));
  EXPECT_TRUE(add_axiom(o, A::SubClassOf{2, 3}));
  // Without limits no check is made.
  set_limits(o, std::nullopt);
  EXPECT_TRUE(add_axiom(o, A::SubClassOf{0, 3}));
}

// The limit stops only declarations that need a new entity. With two present, urn:a can be
// declared again, even with another kind, while urn:c is refused and leaves nothing in the pool.
TEST(Ontology, EntityLimit) {
  CoreOntology o;
  ResourceLimits lim;
  lim.max_entities = 2;
  set_limits(o, lim);
  ASSERT_TRUE(declare_entity(o, "urn:a", K::Class));
  ASSERT_TRUE(declare_entity(o, "urn:b", K::Class));
  EXPECT_TRUE(declare_entity(o, "urn:a", K::Class));
  EXPECT_TRUE(declare_entity(o, "urn:a", K::Individual));  // punning joins
  auto r = declare_entity(o, "urn:c", K::Class);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "resource limit exceeded: entity count exceeds maximum of 2");
  EXPECT_EQ(o.iri_pool().size(), 2u);
}

// Class and Datatype cannot be joined as Class and Individual can, so the second declaration
// fails, yet the IRI from the first stays. The IRI with a space never enters the pool.
TEST(Ontology, MismatchKeepsInternedIri) {
  CoreOntology o;
  ASSERT_TRUE(declare_entity(o, "urn:a", K::Class));
  EXPECT_FALSE(declare_entity(o, "urn:a", K::Datatype));
  EXPECT_EQ(o.iri_pool().size(), 1u);
  EXPECT_FALSE(declare_entity(o, "urn:bad iri", K::Class));
  EXPECT_EQ(o.iri_pool().size(), 1u);
}

// A clone shares all four stores with its source until either side is written. The test writes to
// the copy first and then to the source, checking each time that the other side does not see the
// change.
TEST(Ontology, CloneSharesUntilWrittenAndIsIsolated) {
  CoreOntology src = with_classes(4);
  ASSERT_TRUE(add_axiom(src, A::SubClassOf{0, 1}));
  CoreOntology copy = clone_core_ontology(src);
  EXPECT_TRUE(copy.shares_iri_pool_with(src));
  EXPECT_TRUE(copy.shares_entity_registry_with(src));
  EXPECT_TRUE(copy.shares_axiom_store_with(src));
  EXPECT_TRUE(copy.shares_dl_store_with(src));
  EXPECT_EQ(copy.revision(), src.revision());

  ASSERT_TRUE(add_axiom(copy, A::SubClassOf{1, 2}));
  EXPECT_FALSE(copy.shares_axiom_store_with(src));
  EXPECT_FALSE(copy.shares_dl_store_with(src));  // the first change copies all four
  EXPECT_EQ(src.axiom_store().size(), 1u);
  EXPECT_EQ(told_superclasses(src, 1).size(), 0u);
  EXPECT_EQ(told_superclasses(copy, 1).size(), 1u);
  // The clone carried over the log entry for the first axiom, so its own addition makes two.
  EXPECT_EQ(src.change_log().added.size(), 1u);
  EXPECT_EQ(copy.change_log().added.size(), 2u);

  ASSERT_TRUE(declare_entity(src, "urn:new", K::Class));
  EXPECT_EQ(copy.entity_count(), 4u);
  EXPECT_EQ(find_entity(copy, "urn:new"), std::nullopt);
  ASSERT_TRUE(remove_axiom(src, 0));
  EXPECT_TRUE(copy.axiom_store().is_live(0));

  // dl_store_mut copies the DL store alone.
  CoreOntology c2 = src;
  intern_class_expr(dl_store_mut(c2), ClassExpr::Top{});
  EXPECT_TRUE(c2.shares_axiom_store_with(src));
  EXPECT_FALSE(c2.shares_dl_store_with(src));
  EXPECT_TRUE(src.dl_store().expressions.empty());
  // Value-owned fields are per value too.
  CoreOntology c3 = src;
  add_swrl_rule(c3, SwrlRule{});
  clear_change_log(c3);
  EXPECT_TRUE(src.swrl_rules().empty());
  EXPECT_FALSE(src.change_log().empty());
}

// Each thread writes only to copies[t], so the copies part from the stores they share with base at
// about the same time. Thread t adds i under i + 1 where i % 4 is t: copy 1 gets 1 under 2, 5
// under 6 and so on, and neither base nor another copy may show them.
TEST(Ontology, ClonesChangeIndependentlyOnThreads) {
  CoreOntology base = with_classes(50);
  std::vector<CoreOntology> copies(4, base);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (EntityId i = 0; i + 1 < 50; ++i) {
        if (static_cast<int>(i) % 4 == t) {
          ASSERT_TRUE(add_axiom(copies[t], A::SubClassOf{i, i + 1}));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(base.axiom_store().size(), 0u);
  for (int t = 0; t < 4; ++t) {
    for (EntityId i = 0; i + 1 < 50; ++i)
      EXPECT_EQ(told_superclasses(copies[t], i).size(), static_cast<int>(i) % 4 == t ? 1u : 0u);
  }
}

struct BuilderCase {
  const char* name;
  std::function<CoreStatus(CoreOntology&)> step;
  std::string error;
};

// A builder step declares its entities before it adds the axiom, so it can fail with part of its
// work done. That part must be undone: new IRIs, new records and widened kinds.
TEST(Builder, FailingStepLeavesOntologyAsItWas) {
  CoreOntology o;
  ASSERT_TRUE(ontology_with_class(o, "urn:A"));
  ASSERT_TRUE(ontology_with_individual(o, "urn:i"));
  ASSERT_TRUE(ontology_with_object_property(o, "urn:p"));
  ASSERT_TRUE(declare_entity(o, "urn:d", K::DataProperty));
  ASSERT_TRUE(ontology_with_subclass_of(o, "urn:A", "urn:B"));
  const BuilderCase cases[] = {
      {"second declaration", [](CoreOntology& x) { return ontology_with_subclass_of(x, "urn:new", "urn:d"); },
       "entity kind mismatch for urn:d: expected Class, found DataProperty"},
      // urn:x is registered, then urn:d refused.
      {"widened kind restored", [](CoreOntology& x) { return ontology_with_object_property_assertion(x, "urn:x", "urn:d", "urn:y"); },
       "entity kind mismatch for urn:d: expected ObjectProperty, found DataProperty"},
      {"punned then refused", [](CoreOntology& x) { return ontology_with_class_assertion(x, "urn:A", "urn:d"); },
       "entity kind mismatch for urn:d: expected Class, found DataProperty"},
      {"bad iri", [](CoreOntology& x) { return ontology_with_property_domain(x, "urn:q", "not an iri"); },
       "invalid IRI: IRI contains whitespace: not an iri"},
      {"new entity rolled back", [](CoreOntology& x) { return ontology_with_subproperty_of(x, "urn:n", "urn:n "); },
       "invalid IRI: IRI contains whitespace: urn:n "},
  };
  for (const auto& c : cases) {
    // These are copies, not references, which would follow o and compare it with itself.
    const auto pool = o.iri_pool().texts;
    const auto records = o.entity_registry().records;
    const auto rev = o.revision();
    const auto log = o.change_log().added;
    auto r = c.step(o);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().display(), c.error) << c.name;
    EXPECT_EQ(o.iri_pool().texts, pool) << c.name;
    EXPECT_EQ(o.entity_registry().records, records) << c.name;
    // The lookup table must shrink back with the records, or a rolled back IRI would lead to an id
    // without a record.
    EXPECT_EQ(o.entity_registry().by_iri.size(), records.size()) << c.name;
    EXPECT_EQ(o.revision(), rev) << c.name;
    EXPECT_EQ(o.change_log().added, log) << c.name;
    for (const auto& text : pool) EXPECT_TRUE(find_iri(o.iri_pool(), text)) << c.name;
  }
  EXPECT_EQ(find_entity(o, "urn:new"), std::nullopt);
  // The third case used urn:A as an individual, which widens its kind before urn:d is refused, so
  // rollback must restore existing records as well as drop new ones.
  EXPECT_EQ(entity_at(o, *find_entity(o, "urn:A"))->kind, K::Class);
  // The builder still works after failures and reuses nothing stale.
  ASSERT_TRUE(ontology_with_class_assertion(o, "urn:i", "urn:A"));
  ASSERT_TRUE(ontology_with_property_range(o, "urn:p", "urn:A"));
  ASSERT_TRUE(ontology_with_object_property_assertion(o, "urn:i", "urn:p", "urn:j"));
  EXPECT_EQ(o.axiom_store().size(), 4u);
}

// Ids follow the argument order: subject 0, property 1, object 2. The later subclass step finds
// urn:s already there and widens its kind in place, keeping id 0.
TEST(Builder, StepsDeclareInOrderThenAdd) {
  CoreOntology o;
  ASSERT_TRUE(ontology_with_object_property_assertion(o, "urn:s", "urn:p", "urn:o"));
  EXPECT_EQ(*find_entity(o, "urn:s"), 0u);
  EXPECT_EQ(*find_entity(o, "urn:p"), 1u);
  EXPECT_EQ(*find_entity(o, "urn:o"), 2u);
  EXPECT_EQ(**axiom_by_id(o, 0), CoreAxiom(A::ObjectPropertyAssertion{0, 1, 2}));
  ASSERT_TRUE(ontology_with_subclass_of(o, "urn:s", "urn:s"));  // s becomes ClassIndividual
  EXPECT_EQ(entity_at(o, 0)->kind, K::ClassIndividual);
}

// A batch of loaded axioms goes in as one call per axiom in order would put
// it: same ids (repeats in the batch and axioms stored before it included),
// store and revision, on one thread and side by side, with room made ahead
// (its pages taken or not) and with its index built beside it; a batch the
// one-by-one path must settle changes nothing.
TEST(Loading, BatchAddsAsOneByOne) {
  constexpr int kClasses = 200;
  std::vector<CoreAxiom> batch;
  // The pairs recur only after 200 * 199 = 39800 steps, so these 20000 are distinct. One of them,
  // k = 9200, is {0, 1}: 64400 % 200 is 0 and 119600 % 199 is 1.
  for (int k = 0; k < 20000; ++k) batch.push_back(A::SubClassOf{EntityId(k * 7 % kClasses), EntityId(k * 13 % 199)});
  batch.push_back(A::SubClassOf{0, 1});  // stored before the batch
  batch.push_back(A::SubClassOf{5, 6});  // removed before the batch
  std::vector<std::uint64_t> hashes;
  for (const CoreAxiom& a : batch) hashes.push_back(axiom_content_hash(a));
  auto maker = [&](std::size_t i) { return batch[i]; };
  // Gives each run the same start: axiom 0 is live, axiom 1 is removed but keeps its place in the
  // store, and the next new id is 2.
  auto start = [&] {
    CoreOntology o = with_classes(kClasses);
    EXPECT_TRUE(add_loaded_axiom_unindexed(o, A::SubClassOf{0, 1}));
    auto removed = add_loaded_axiom_unindexed(o, A::SubClassOf{5, 6});
    EXPECT_TRUE(remove_axiom(o, *removed));
    return o;
  };
  CoreOntology one = start();
  std::vector<AxiomId> one_ids;
  for (std::size_t i = 0; i < batch.size(); ++i) one_ids.push_back(*add_loaded_axiom_unindexed(one, batch[i], hashes[i]));
  const AxiomId one_next = *add_loaded_axiom_unindexed(one, A::SubClassOf{3, 4});
  for (bool side_by_side : {false, true}) {
    SCOPED_TRACE(side_by_side);
    allow_side_by_side(side_by_side);
    CoreOntology many = start();
    reserve_loaded_axioms(many, batch.size(), side_by_side);
    // The removed axiom's hash sends the whole batch to the one-by-one path.
    EXPECT_FALSE(add_loaded_axioms_unindexed(many, maker, hashes));
    EXPECT_EQ(many.axiom_store().size(), 2u);
    EXPECT_EQ(many.revision(), start().revision());
    // Dropping the last hash leaves out {5, 6}, the axiom that had the batch refused. The hash
    // list sets the batch length, so maker is not asked for that axiom.
    auto ids = add_loaded_axioms_unindexed(many, maker, std::span(hashes).first(hashes.size() - 1));
    // Set back before the assertion, which on failure would leave the test at once with
    // side-by-side work still switched off for later tests.
    allow_side_by_side(true);
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, std::vector<AxiomId>(one_ids.begin(), one_ids.end() - 1));
    // After the batch, one by one again: the index it left finds repeats.
    EXPECT_EQ(*add_loaded_axiom_unindexed(many, batch.back(), hashes.back()), one_ids.back());
    // {3, 4} is neither in the batch nor in the start state, so it takes a new id, and equal ids
    // show that both ontologies had numbered equally far.
    EXPECT_EQ(*add_loaded_axiom_unindexed(many, A::SubClassOf{3, 4}), one_next);
    EXPECT_EQ(many.axiom_store().axioms(), one.axiom_store().axioms());
    EXPECT_EQ(many.revision(), one.revision());
    // Ids keep the first of each repeat.
    EXPECT_EQ((*ids)[0], 2u);
    // With the index built beside the insertion: the same ids, and the
    // index a rebuild gives (the removed axiom left out); refused, nothing.
    CoreOntology indexed = start();
    const CoreOntology before = indexed;
    EXPECT_FALSE(add_and_index_loaded_axioms(indexed, maker, hashes));
    EXPECT_EQ(indexed.axiom_store().axioms(), before.axiom_store().axioms());
    EXPECT_EQ(indexed.axiom_index().axioms_by_kind, before.axiom_index().axioms_by_kind);
    auto indexed_ids = add_and_index_loaded_axioms(indexed, maker, std::span(hashes).first(hashes.size() - 1));
    ASSERT_TRUE(indexed_ids);
    EXPECT_EQ(*indexed_ids, *ids);
    // The rebuild on a copy is the measure for the index made during insertion. The last check
    // below rules out two empty indexes passing as equal.
    CoreOntology rebuilt = indexed;
    index_loaded_axioms(rebuilt);
    EXPECT_EQ(indexed.axiom_index().superclasses, rebuilt.axiom_index().superclasses);
    EXPECT_EQ(indexed.axiom_index().axioms_by_kind, rebuilt.axiom_index().axioms_by_kind);
    EXPECT_FALSE(indexed.axiom_index().superclasses.empty());
  }
  // Cases for the one-by-one path; nothing changes.
  struct Case {
    const char* name;
    std::vector<CoreAxiom> axioms;
    // Written by hand for each case, so two different axioms can be put under one hash.
    std::vector<std::uint64_t> hashes;
    std::optional<std::uint64_t> limit;
  };
  const std::uint64_t h1 = axiom_content_hash(A::SubClassOf{1, 2});
  const Case cases[] = {
      {"two axioms under one hash", {A::SubClassOf{1, 2}, A::SubClassOf{2, 3}}, {h1, h1}, {}},
      {"a stored axiom's hash", {A::SubClassOf{2, 3}}, {axiom_content_hash(A::SubClassOf{0, 1})}, {}},
      {"unknown entity", {A::SubClassOf{1, 2}, A::SubClassOf{1, 999}}, {h1, 7}, {}},
      {"inverse properties", {A::InverseObjectProperties{1, 2}}, {9}, {}},
      {"axiom limit", {A::SubClassOf{1, 2}, A::SubClassOf{2, 3}}, {h1, 8}, 2},  // one live axiom before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreOntology o = start();
    if (c.limit) {
      ResourceLimits lim;
      lim.max_axioms = *c.limit;
      set_limits(o, lim);
    }
    const CoreOntology before = o;
    EXPECT_FALSE(add_loaded_axioms_unindexed(o, [&](std::size_t i) { return c.axioms[i]; }, c.hashes));
    EXPECT_EQ(o.axiom_store().axioms(), before.axiom_store().axioms());
    EXPECT_EQ(o.revision(), before.revision());
    // The index is as it was: the next axiom gets the next id.
    EXPECT_EQ(*add_loaded_axiom_unindexed(o, A::SubClassOf{1, 2}), 2u);
  }
  // A valid inverse among many, settled side by side: one by one too.
  CoreOntology o = start();
  const EntityId p = *declare_entity(o, "urn:p", K::ObjectProperty);
  const EntityId q = *declare_entity(o, "urn:q", K::ObjectProperty);
  std::vector<CoreAxiom> axioms;
  std::vector<std::uint64_t> inverse_hashes;
  for (int k = 0; k < 20000; ++k) {
    axioms.push_back(k == 10000 ? CoreAxiom(A::InverseObjectProperties{p, q})
                                : CoreAxiom(A::SubClassOf{EntityId(k % kClasses), EntityId(k / kClasses)}));
    inverse_hashes.push_back(axiom_content_hash(axioms.back()));
  }
  const OntologyRevision before = o.revision();
  EXPECT_FALSE(add_loaded_axioms_unindexed(o, [&](std::size_t i) { return axioms[i]; }, inverse_hashes));
  EXPECT_EQ(o.axiom_store().size(), 2u);
  EXPECT_EQ(o.revision(), before);
  // Added alone, the inverse is accepted and takes id 2, so the refused batch used up no ids.
  EXPECT_EQ(*add_loaded_axiom_unindexed(o, axioms[10000]), 2u);
}

// A batch without repeats, of several kinds, after a stored and a removed
// axiom: the index built beside it keeps the ids it took ahead, and is the
// index a rebuild gives.
TEST(Loading, BatchIndexedBesideKeepsIdsTakenAhead) {
  CoreOntology o = with_classes(200);
  const EntityId p = *declare_entity(o, "urn:p", K::ObjectProperty);
  ASSERT_TRUE(add_loaded_axiom_unindexed(o, A::SubClassOf{0, 1}));
  auto removed = add_loaded_axiom_unindexed(o, A::SubClassOf{5, 6});
  ASSERT_TRUE(remove_axiom(o, *removed));
  std::vector<CoreAxiom> batch;
  for (int k = 0; k < 20000; ++k) {
    // k is (b - 7) * 200 + a, so no pair repeats, and b runs from 7 to 106, which keeps clear of
    // {0, 1} and {5, 6}.
    const auto a = EntityId(k % 200), b = EntityId(k / 200 + 7);  // none stored or removed
    if (k % 3 == 0) batch.push_back(A::SubClassOfExistential{a, p, b});
    else batch.push_back(A::SubClassOf{a, b});
  }
  for (EntityId c = 0; c < 5; ++c) batch.push_back(A::ObjectPropertyDomain{p, c});
  std::vector<std::uint64_t> hashes;
  for (const CoreAxiom& a : batch) hashes.push_back(axiom_content_hash(a));
  auto ids = add_and_index_loaded_axioms(o, [&](std::size_t i) { return batch[i]; }, hashes);
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->front(), 2u);
  // Without repeats, position n gets id 2 + n: 20000 mixed axioms and 5 domains make 20005, so the
  // last id is 20006.
  EXPECT_EQ(ids->back(), 2u + batch.size() - 1);
  CoreOntology rebuilt = o;
  index_loaded_axioms(rebuilt);
  const AxiomIndex& got = o.axiom_index();
  const AxiomIndex& want = rebuilt.axiom_index();
  EXPECT_EQ(got.axioms_by_kind, want.axioms_by_kind);
  // Axiom 0 went in earlier through the unindexed call, yet it heads the list: the index has to
  // cover what was stored before the batch too.
  EXPECT_EQ(got.axioms_by_kind[static_cast<std::size_t>(AxiomKind::SubClassOf)].front(), 0u);
  EXPECT_EQ(got.superclasses, want.superclasses);
  EXPECT_EQ(got.existentials, want.existentials);
  EXPECT_EQ(got.domains, want.domains);
}

}  // namespace
}  // namespace kavrendil::core
