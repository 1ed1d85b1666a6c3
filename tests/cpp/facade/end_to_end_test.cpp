// An EL ontology classified, checked, asked and queried through the front
// door on the real EL engine.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/dl_store.hpp"
#include "facade/facade.hpp"
#include "helpers.hpp"

namespace kavrendil::facade {
namespace {

using core::Profile;
using testing::make_session;
using testing::ok;

// The query strings in AnswersQueriesFromTheTaxonomy spell this prefix out in full, so changing it
// here means changing it there too.
constexpr std::string_view kNs = "http://example.org/pets#";
std::string pet(std::string_view local) { return std::string(kNs) + std::string(local); }

// Same content as tests/data/facade/pets.ofn, built through the core model.
core::CoreOntology pets_in_memory() {
  core::CoreOntology o;
  for (const char* c : {"Animal", "Mammal", "Dog", "Cat", "Puppy", "Canine", "DogOwner", "PetOwner", "Person"}) {
    ok(core::ontology_with_class(o, pet(c)));
  }
  ok(core::ontology_with_object_property(o, pet("owns")));
  ok(core::ontology_with_subclass_of(o, pet("Mammal"), pet("Animal")));
  ok(core::ontology_with_subclass_of(o, pet("Dog"), pet("Mammal")));
  ok(core::ontology_with_subclass_of(o, pet("Cat"), pet("Mammal")));
  ok(core::ontology_with_subclass_of(o, pet("Puppy"), pet("Dog")));
  // Dereferences the lookup unchecked, so a name must already be in the ontology when it is
  // passed. That is why the declarations come first.
  auto id = [&](std::string_view local) { return *core::find_entity(o, pet(local)); };
  EXPECT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::EquivalentClasses{{id("Canine"), id("Dog")}}}));
  ok(core::ontology_with_subclass_of(o, pet("DogOwner"), pet("Person")));
  EXPECT_TRUE(core::add_axiom(
      o, core::CoreAxiom{core::CoreAxiom::SubClassOfExistential{id("DogOwner"), id("owns"), id("Dog")}}));
  // PetOwner is defined as Person and (owns some Animal). The nested expression is interned from
  // the inside out, because each outer expression refers to its parts by the ids that interning
  // returned.
  auto& store = core::dl_store_mut(o);
  auto atomic = [&](std::string_view local) {
    return core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{id(local)}});
  };
  const auto pet_owner = atomic("PetOwner");
  const auto person = atomic("Person");
  const auto animal = atomic("Animal");
  const auto owns_animal = core::intern_class_expr(
      store, core::ClassExpr{core::ClassExpr::Some{core::PropExpr::atomic(id("owns")), animal}});
  const auto both = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::And{{person, owns_animal}}});
  // Makes DogOwner a PetOwner without saying so anywhere. DogOwner is under Person and under (owns
  // some Dog); Dog is under Mammal, which is under Animal, so DogOwner is also under (owns some
  // Animal) and meets both halves of the definition.
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::EquivalentClasses{{pet_owner, both}}});
  return o;
}

// Runs each case once per profile listed in the instantiation below, with a session built anew for
// each run, so a cached taxonomy or an edit in one case cannot reach another.
class PetsThroughTheFrontDoor : public ::testing::TestWithParam<Profile> {
 protected:
  void SetUp() override { session = make_session(pets_in_memory(), GetParam()); }
  core::EntityId id(std::string_view local) { return *core::find_entity(session.ontology, pet(local)); }
  // A request that fails is recorded as a test failure before false is returned, so
  // EXPECT_FALSE(entails(...)) cannot pass quietly on an error. The error text is read only when
  // the expectation fails, since gtest evaluates the streamed message only then.
  bool entails(std::string_view sub, std::string_view sup) {
    auto answer = facade_entails(session, EntailmentRequest{EntailmentRequest::SubClassOf{pet(sub), pet(sup)}});
    EXPECT_TRUE(answer.has_value()) << answer.error().display();
    return answer.value_or(false);
  }
  core::ReasoningSession session;
};

TEST_P(PetsThroughTheFrontDoor, ClassifiesOnTheElEngine) {
  // Both profiles must lead to the EL engine, so Auto is expected to pick it for this ontology by
  // itself.
  auto route = resolve_route(GetParam(), session);
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->engine, Engine::El);
  auto outcome = facade_classify(session);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  const core::Taxonomy* taxonomy = outcome->taxonomy();
  ASSERT_NE(taxonomy, nullptr);
  EXPECT_TRUE(core::is_subclass(*taxonomy, id("Puppy"), id("Animal")));
  // Needs the PetOwner definition from the DL store combined with the told axioms; neither source
  // gives this subsumption alone.
  EXPECT_TRUE(core::is_subclass(*taxonomy, id("DogOwner"), id("PetOwner")));
  EXPECT_FALSE(core::is_subclass(*taxonomy, id("Cat"), id("Dog")));
  // The definition asks for some Animal, not a Dog, so the reverse direction must not follow.
  EXPECT_FALSE(core::is_subclass(*taxonomy, id("PetOwner"), id("DogOwner")));
  // Dog was declared equivalent to Canine, so it must belong to a group rather than stand alone.
  ASSERT_NE(core::equivalence_group_of(*taxonomy, id("Dog")), nullptr);
  EXPECT_TRUE(taxonomy->unsatisfiable.empty());
  // Classifying also fills the session's cache, stamped with the ontology revision it was computed
  // for. CachedTaxonomyFollowsTheRevision relies on that stamp.
  ASSERT_TRUE(session.cached_taxonomy.has_value());
  EXPECT_EQ(session.cached_revision, session.ontology.revision());
  // Without the incremental setting no engine state stays behind; ElSessions covers the opposite
  // case.
  EXPECT_FALSE(session.engine_session);
}

TEST_P(PetsThroughTheFrontDoor, AnswersSubClassOfEntailments) {
  EXPECT_TRUE(entails("Puppy", "Mammal"));
  EXPECT_TRUE(entails("DogOwner", "PetOwner"));
  // Follows from the equivalence, whereas the next line checks that a class counts as a subclass
  // of itself.
  EXPECT_TRUE(entails("Dog", "Canine"));
  EXPECT_TRUE(entails("Cat", "Cat"));
  EXPECT_FALSE(entails("Animal", "Mammal"));
  EXPECT_FALSE(entails("Person", "PetOwner"));
  // Calls the facade directly because the entails helper would record the expected error as a
  // failure. Unicorn is not in the ontology, and the answer must be an error naming the IRI, not a
  // plain "no".
  auto unknown = facade_entails(session, EntailmentRequest{EntailmentRequest::SubClassOf{pet("Dog"), pet("Unicorn")}});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().display(), "unknown class IRI: " + pet("Unicorn"));
}

TEST_P(PetsThroughTheFrontDoor, CachedTaxonomyFollowsTheRevision) {
  // This first question is needed to fill the cache; without it the later answer would prove
  // nothing about stale results.
  EXPECT_FALSE(entails("Cat", "Person"));
  ASSERT_TRUE(session.cached_taxonomy.has_value());
  // Edits the ontology directly, with no call that tells the session. Cat is under Mammal, so
  // placing Mammal under Person turns the earlier "no" into a "yes".
  ok(core::ontology_with_subclass_of(session.ontology, pet("Mammal"), pet("Person")));
  // The stale cache would say no; the revision moved, so the answer is recomputed.
  EXPECT_TRUE(entails("Cat", "Person"));
  EXPECT_EQ(session.cached_revision, session.ontology.revision());
}

TEST_P(PetsThroughTheFrontDoor, AnswersQueriesFromTheTaxonomy) {
  auto outcome = facade_classify(session);
  ASSERT_TRUE(outcome.has_value());
  // Bound through the pointer that outcome hands out, so keep outcome in scope while the queries
  // run.
  core::Taxonomy& taxonomy = *outcome->taxonomy();
  {
    // Type asks for instances: the pets ontology has no individuals.
    auto rows = run_query(session.ontology, taxonomy, *parse_query("Type(?x, http://example.org/pets#Mammal)"));
    ASSERT_TRUE(rows.has_value()) << rows.error().display();
    EXPECT_TRUE(rows->empty());
  }
  for (const char* text : {"SubClassOf(?x, http://example.org/pets#Mammal)"}) {
    auto atoms = parse_query(text);
    ASSERT_TRUE(atoms.has_value());
    // The parsed atoms go through answer_query before run_query here, while the block above hands
    // them to run_query directly.
    auto resolved = answer_query(session.ontology, taxonomy, *atoms);
    ASSERT_TRUE(resolved.has_value());
    auto rows = run_query(session.ontology, taxonomy, *resolved);
    ASSERT_TRUE(rows.has_value()) << rows.error().display();
    std::vector<core::EntityId> got;
    // The query has a single variable, so binding 0 of a row is the value found for ?x.
    for (const auto& row : *rows) got.push_back(row.bindings.at(0).entity);
    std::sort(got.begin(), got.end());
    // Direct subclasses: Cat and the Dog group (listed by its representative).
    EXPECT_TRUE(std::find(got.begin(), got.end(), id("Cat")) != got.end());
    // Dog and Canine are equivalent and either may represent their group, so the test accepts
    // whichever one is listed.
    EXPECT_TRUE(std::find(got.begin(), got.end(), id("Dog")) != got.end() ||
                std::find(got.begin(), got.end(), id("Canine")) != got.end());
    // Animal lies above Mammal, so finding it would mean the query ran in the wrong direction.
    EXPECT_TRUE(std::find(got.begin(), got.end(), id("Animal")) == got.end());
    for (core::EntityId x : got) EXPECT_TRUE(core::is_subclass(taxonomy, x, id("Mammal")));
  }
}

TEST_P(PetsThroughTheFrontDoor, IsConsistent) {
  auto outcome = facade_consistency(session);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  // The first flag says whether the ontology is consistent, the second whether the check was
  // complete. Only the pair {true, true} is a proof of consistency.
  EXPECT_EQ(*outcome, (ConsistencyOutcome{true, true}));
  auto verdict = facade_is_consistent(session);
  ASSERT_TRUE(verdict.has_value());
  EXPECT_TRUE(*verdict);
}

// The profile name becomes the suffix of each test name, so the names must be distinct and use
// only characters gtest accepts there.
INSTANTIATE_TEST_SUITE_P(Profiles, PetsThroughTheFrontDoor, ::testing::Values(Profile::Auto, Profile::El),
                         [](const auto& info) { return std::string(core::profile_name(info.param)); });

// Puppy sits under both Dog and Cat, which are disjoint, so it can have no members. That alone is
// harmless; with_instance adds rex as a Puppy, which makes the whole ontology contradictory.
core::CoreOntology disjoint_ontology(bool with_instance) {
  core::CoreOntology o;
  ok(core::ontology_with_subclass_of(o, pet("Puppy"), pet("Dog")));
  ok(core::ontology_with_subclass_of(o, pet("Puppy"), pet("Cat")));
  ok(core::ontology_with_class(o, pet("Cat")));
  EXPECT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::DisjointClasses{
                                     {*core::find_entity(o, pet("Dog")), *core::find_entity(o, pet("Cat"))}}}));
  if (with_instance) ok(core::ontology_with_class_assertion(o, pet("rex"), pet("Puppy")));
  return o;
}

TEST(ElConsistency, UnsatisfiableClassWithoutInstancesIsConsistent) {
  auto session = make_session(disjoint_ontology(false), Profile::El);
  auto outcome = facade_consistency(session);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  EXPECT_EQ(*outcome, (ConsistencyOutcome{true, true}));
  auto classified = facade_classify(session);
  ASSERT_TRUE(classified.has_value());
  // Compares the whole list, so Dog or Cat turning up as unsatisfiable would fail as well.
  EXPECT_EQ(classified->taxonomy()->unsatisfiable, std::vector<core::EntityId>{*core::find_entity(session.ontology, pet("Puppy"))});
}

TEST(ElConsistency, InstanceOfDisjointClassesIsInconsistent) {
  auto session = make_session(disjoint_ontology(true), Profile::El);
  auto outcome = facade_consistency(session);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  // rex is a Puppy, hence both a Dog and a Cat, which the disjointness forbids. The clash is a
  // full proof, so the second flag stays true.
  EXPECT_EQ(*outcome, (ConsistencyOutcome{false, true}));
  auto verdict = facade_is_consistent(session);
  ASSERT_TRUE(verdict.has_value());
  EXPECT_FALSE(*verdict);
}

TEST(ElConsistency, GateFailureIsAnIncompleteAnswer) {
  // Created before the facade calls so that it is in place when their log events are emitted.
  testing::RecordingSink sink;
  core::CoreOntology o = pets_in_memory();
  auto& store = core::dl_store_mut(o);
  const auto dog = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{*core::find_entity(o, pet("Dog"))}});
  const auto cat = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{*core::find_entity(o, pet("Cat"))}});
  // A union is outside the OWL EL profile, so this one axiom is enough to make the profile gate
  // refuse the ontology.
  const auto either = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Or{{dog, cat}}});
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::SubClassOf{either, dog}});
  auto session = make_session(std::move(o), Profile::El);
  auto outcome = facade_consistency(session);
  ASSERT_TRUE(outcome.has_value());
  // No clash found, and nothing proved: never "inconsistent".
  EXPECT_EQ(*outcome, (ConsistencyOutcome{true, false}));
  const auto* warn = sink.find("EL consistency check incomplete: ontology is not in OWL EL profile (detected Dl)");
  ASSERT_NE(warn, nullptr);
  EXPECT_EQ(warn->target, "kavrendil_facade::engines::dispatch");
  EXPECT_EQ(sink.find("consistency check finished")->fields,
            (std::vector<std::pair<std::string, std::string>>{{"complete", "false"}, {"consistent", "true"}, {"profile", "El"}}));
  // The single-verdict call has no room for "incomplete", so it returns an error where
  // facade_consistency succeeded with its second flag false.
  auto verdict = facade_is_consistent(session);
  ASSERT_FALSE(verdict.has_value());
  EXPECT_EQ(verdict.error().display(), "consistency check incomplete");
  // Classification has no partial result to offer here: the same gate failure that only lowered a
  // flag above is an error of kind El.
  auto classified = facade_classify(session);
  ASSERT_FALSE(classified.has_value());
  EXPECT_EQ(classified.error().kind(), FacadeError::Kind::El);
  EXPECT_EQ(classified.error().display(), "ontology is not in OWL EL profile (detected Dl)");
}

// As loaded from a file: the load report records the told axioms' constructs
// only, so the key in the DL store is invisible to the census. The EL engine
// cannot read it, so it gives no verdict.
TEST(ElConsistency, DlStoreAxiomsTheEngineCannotReadLeaveTheAnswerIncomplete) {
  testing::RecordingSink sink;
  core::CoreOntology o = disjoint_ontology(false);
  auto p = core::declare_entity(o, pet("ssn"), core::EntityKind::DataProperty);
  ASSERT_TRUE(p.has_value());
  auto& store = core::dl_store_mut(o);
  const auto top = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Top{}});
  // A key on the top class with no object properties and one data property, ssn.
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::HasKey{top, {}, {*p}}});
  core::ParseMeta meta;
  core::record_mapped_construct(meta, core::OwlConstruct::SubClassOfNamed);
  core::record_mapped_construct(meta, core::OwlConstruct::DisjointClasses);
  // HasKey is recorded as observed only, unlike the two mapped constructs before it.
  core::record_observed_construct(meta, core::OwlConstruct::HasKey);
  core::set_parse_meta(o, meta);
  // Empties the log of the building steps above, so the ontology resembles a loaded one rather
  // than one with fresh edits.
  core::clear_change_log(o);
  auto session = make_session(std::move(o), Profile::El);
  auto outcome = facade_consistency(session);
  ASSERT_TRUE(outcome.has_value());
  // The same ontology gives {true, true} in UnsatisfiableClassWithoutInstancesIsConsistent, before
  // the key and the parse record are added.
  EXPECT_EQ(*outcome, (ConsistencyOutcome{true, false}));
  // The lead-in is said once.
  EXPECT_NE(sink.find("EL consistency check incomplete: the EL engine does not reason over HasKey"), nullptr);
  EXPECT_EQ(sink.find("EL consistency check incomplete: consistency check incomplete: the EL engine does not reason over HasKey"), nullptr);
}

// What individuals' property assertions and several asserted types give,
// answered on the EL road.
class ElInstances : public ::testing::Test {
 protected:
  core::EntityId id(std::string_view local) { return *core::find_entity(o, pet(local)); }
  core::CeId atom(std::string_view local) {
    return core::intern_class_expr(core::dl_store_mut(o), core::ClassExpr{core::ClassExpr::Atomic{id(local)}});
  }
  core::CeId some(std::string_view property, core::CeId filler) {
    return core::intern_class_expr(core::dl_store_mut(o),
                                   core::ClassExpr{core::ClassExpr::Some{core::PropExpr::atomic(id(property)), filler}});
  }
  void push(core::DlAxiom axiom) { core::dl_store_push_axiom(core::dl_store_mut(o), std::move(axiom)); }
  // Clones the ontology into a new session for each question. A test can therefore add facts
  // between two calls and the second sees them, with no cached taxonomy carried over.
  bool member(std::string_view individual, std::string_view cls) {
    auto session = make_session(core::clone_core_ontology(o), Profile::El);
    auto answer = facade_entails(session, EntailmentRequest{EntailmentRequest::ClassAssertion{pet(individual), pet(cls)}});
    EXPECT_TRUE(answer.has_value()) << answer.error().display();
    return answer.value_or(false);
  }
  core::CoreOntology o;
};

TEST_F(ElInstances, DomainAndRangeOfAssertedProperties) {
  ok(core::ontology_with_property_domain(o, pet("owns"), pet("Owner")));
  ok(core::ontology_with_property_range(o, pet("owns"), pet("Ownable")));
  ok(core::ontology_with_object_property_assertion(o, pet("ann"), pet("owns"), pet("rex")));
  // bob walks fido, and walks is under owns, so bob owns fido. The domain then makes bob an Owner
  // and the range makes fido Ownable.
  ok(core::ontology_with_subproperty_of(o, pet("walks"), pet("owns")));
  ok(core::ontology_with_object_property_assertion(o, pet("bob"), pet("walks"), pet("fido")));
  EXPECT_TRUE(member("ann", "Owner"));
  EXPECT_TRUE(member("rex", "Ownable"));
  EXPECT_TRUE(member("bob", "Owner"));
  EXPECT_TRUE(member("fido", "Ownable"));  // range of a super-property
  // Guards against swapping domain and range: rex is only owned and ann only owns.
  EXPECT_FALSE(member("rex", "Owner"));
  EXPECT_FALSE(member("ann", "Ownable"));
}

TEST_F(ElInstances, ExistentialOnTheLeftAndSameAs) {
  ok(core::ontology_with_class(o, pet("Dog")));
  ok(core::ontology_with_class(o, pet("DogOwner")));
  ok(core::ontology_with_object_property(o, pet("owns")));
  // Reads: whatever owns some Dog is a DogOwner. Both classes and the property are declared
  // beforehand because the helpers look them up unchecked.
  push(core::DlAxiom{core::DlAxiom::SubClassOf{some("owns", atom("Dog")), atom("DogOwner")}});
  ok(core::ontology_with_object_property_assertion(o, pet("ann"), pet("owns"), pet("rex")));
  ok(core::ontology_with_individual(o, pet("rexy")));
  // ann owns rex, but nothing says yet that rex is a Dog.
  EXPECT_FALSE(member("ann", "DogOwner"));
  EXPECT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::SameIndividual{{id("rex"), id("rexy")}}}));
  // The type is asserted on rexy, not rex. It must cross the sameness to rex, and only then does
  // ann own a Dog and become a DogOwner.
  ok(core::ontology_with_class_assertion(o, pet("rexy"), pet("Dog")));
  EXPECT_TRUE(member("ann", "DogOwner"));
  EXPECT_TRUE(member("rex", "Dog"));
}

TEST_F(ElInstances, ConjunctionOfAssertedTypes) {
  ok(core::ontology_with_class(o, pet("Puppy")));
  ok(core::ontology_with_class(o, pet("Dog")));
  ok(core::ontology_with_class(o, pet("Young")));
  const auto both = core::intern_class_expr(core::dl_store_mut(o), core::ClassExpr{core::ClassExpr::And{{atom("Dog"), atom("Young")}}});
  push(core::DlAxiom{core::DlAxiom::EquivalentClasses{{atom("Puppy"), both}}});
  ok(core::ontology_with_class_assertion(o, pet("rex"), pet("Dog")));
  // With Dog alone, half of the conjunction is missing. Adding Young completes it, and the
  // equivalence read from right to left gives Puppy.
  EXPECT_FALSE(member("rex", "Puppy"));
  ok(core::ontology_with_class_assertion(o, pet("rex"), pet("Young")));
  EXPECT_TRUE(member("rex", "Puppy"));
}

TEST(ElSessions, IncrementalKeepsTheEngineStateOthersEmptyTheSlot) {
  core::ReasonerConfig config;
  config.incremental = true;
  auto incremental = make_session(pets_in_memory(), Profile::El, config);
  ASSERT_TRUE(facade_classify(incremental).has_value());
  EXPECT_TRUE(incremental.engine_session);
  // Edits the ontology after engine state has been kept, so the second classification must show
  // the new subsumption and not repeat the first result.
  ok(core::ontology_with_subclass_of(incremental.ontology, pet("Cat"), pet("Pet")));
  auto again = facade_classify(incremental);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(core::is_subclass(*again->taxonomy(), *core::find_entity(incremental.ontology, pet("Cat")),
                                *core::find_entity(incremental.ontology, pet("Pet"))));
  for (Profile profile : {Profile::El, Profile::Auto}) {
    auto session = make_session(pets_in_memory(), profile);
    ASSERT_TRUE(facade_classify(session).has_value());
    EXPECT_FALSE(session.engine_session) << core::profile_name(profile);
  }
}

}  // namespace
}  // namespace kavrendil::facade
