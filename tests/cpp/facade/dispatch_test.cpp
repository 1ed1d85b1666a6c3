/*
 * Checks which engine the facade asks for each profile, what it caches, and how it turns engine
 * failures into errors or incomplete answers. Many tests pass facade_classify or
 * facade_consistency a table of fake engines, so that the test sets the answer and sees what was
 * asked; others run the default engines on small ontologies built from one chain of classes. Log
 * events are read through a RecordingSink, which must exist before the call under test. The later
 * tests cover how module taxonomies are merged, how modules are extracted, how rules are run on a
 * copy, and which classes the hybrid road gives to the DL engine.
 */
#include <gtest/gtest.h>

#include "core/dl_store.hpp"
#include "el/el.hpp"
#include "facade/facade.hpp"
#include "facade/hybrid.hpp"
#include "helpers.hpp"

namespace kavrendil::facade {
namespace {

using core::Profile;
using testing::ex;
using testing::id_of;
using testing::make_session;
using testing::ok;
using testing::RecordingSink;

// A table of fakes that count their calls.
struct FakeEngines {
  // The base table's engines report that they are not implemented, so a road that strays to an
  // engine the test did not fake tends to show up as an error.
  Engines table = not_implemented_engines();
  int classify_dl_calls = 0;
  bool last_preview = false;
  core::Taxonomy dl_taxonomy;
  std::optional<std::uint64_t> last_budget;

  // The lambdas hold this object's address. Don't copy or move it once built, or the table would
  // go on writing to the counters of the old object.
  FakeEngines() {
    table.classify_dl = [this](const core::CoreOntology&, bool preview)
        -> std::expected<core::Taxonomy, DlError> {
      ++classify_dl_calls;
      last_preview = preview;
      // Hands out a clone, so dl_taxonomy is still there for a second classification, and a test
      // may replace it between two calls.
      return core::clone_taxonomy(dl_taxonomy);
    };
    table.forward_dl_consistency = [this](core::ReasoningSession&, std::optional<std::uint64_t> budget)
        -> std::expected<ConsistencyOutcome, DlError> {
      last_budget = budget;
      // The first flag says consistent and the second complete, so this is a full yes. The
      // outcomes written as pairs of flags below read the same way.
      return ConsistencyOutcome{true, true};
    };
  }
};

class Caching : public ::testing::Test {
 protected:
  void SetUp() override {
    core::CoreOntology o = testing::chain_ontology();
    a = id_of(o, "A");
    b = id_of(o, "B");
    c = id_of(o, "C");
    // A ⊑ C is not listed as a pair; it follows only through B. A query for it therefore shows
    // that the answer uses the whole chain.
    fakes.dl_taxonomy = core::new_taxonomy({{a, b}, {b, c}}, {}, {});
    // This must come last, because the ontology is moved into the session and the ids above are
    // looked up in it.
    session = make_session(std::move(o), Profile::Dl);
  }
  FakeEngines fakes;
  core::ReasoningSession session;
  core::EntityId a{}, b{}, c{};
};

TEST_F(Caching, TaxonomyOutcomeIsCachedAtTheCurrentRevision) {
  auto outcome = facade_classify(session, fakes.table);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  ASSERT_EQ(outcome->kind(), ClassifyOutcome::Kind::Taxonomy);
  ASSERT_TRUE(session.cached_taxonomy.has_value());
  // The cache is valid only for the revision it was computed at, so the taxonomy and its revision
  // have to be stored together.
  EXPECT_EQ(session.cached_revision, session.ontology.revision());
  EXPECT_EQ(session.cached_taxonomy->subsumptions, fakes.dl_taxonomy.subsumptions);
}

TEST_F(Caching, UnchangedRevisionReusesTheCachedTaxonomy) {
  ASSERT_TRUE(facade_classify(session, fakes.table).has_value());
  ASSERT_EQ(fakes.classify_dl_calls, 1);
  EntailmentRequest req{EntailmentRequest::SubClassOf{ex("A"), ex("C")}};
  auto answer = facade_entails(session, req, fakes.table);
  ASSERT_TRUE(answer.has_value()) << answer.error().display();
  EXPECT_TRUE(*answer);
  // The count is still 1 after the query, so the entailment was answered from the cached taxonomy
  // and not by a second classification.
  EXPECT_EQ(fakes.classify_dl_calls, 1);
}

TEST_F(Caching, MovedRevisionDropsTheCachedTaxonomy) {
  ASSERT_TRUE(facade_classify(session, fakes.table).has_value());
  // The axiom goes straight into the session's ontology, past the facade. Only the moved revision
  // can tell the facade that its cache is out of date.
  ok(core::ontology_with_subclass_of(session.ontology, ex("C"), ex("Z")));
  ASSERT_NE(session.cached_revision, session.ontology.revision());
  // The taxonomy computed after the change says C ⊑ Z; the stale one did not.
  const auto z = id_of(session.ontology, "Z");
  fakes.dl_taxonomy = core::new_taxonomy({{a, b}, {b, c}, {c, z}}, {}, {});
  EntailmentRequest req{EntailmentRequest::SubClassOf{ex("A"), ex("Z")}};
  auto answer = facade_entails(session, req, fakes.table);
  ASSERT_TRUE(answer.has_value()) << answer.error().display();
  EXPECT_TRUE(*answer);
  // One run filled the cache and one replaced it. The new taxonomy gives A ⊑ Z through B and C,
  // which the first one could not.
  EXPECT_EQ(fakes.classify_dl_calls, 2);
  EXPECT_EQ(session.cached_revision, session.ontology.revision());
}

// The old taxonomy has to go before or despite the failing run. If it stayed, a later reader of
// the session could take it for the answer to the changed ontology.
TEST_F(Caching, StaleTaxonomyIsDroppedEvenWhenClassificationFails) {
  ASSERT_TRUE(facade_classify(session, fakes.table).has_value());
  ok(core::ontology_with_subclass_of(session.ontology, ex("C"), ex("Z")));
  fakes.table.classify_dl = [](const core::CoreOntology&, bool) -> std::expected<core::Taxonomy, DlError> {
    return std::unexpected(DlError::message("boom"));
  };
  auto outcome = facade_classify(session, fakes.table);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().display(), "boom");
  EXPECT_FALSE(session.cached_taxonomy.has_value());
}

TEST_F(Caching, MaterialisationOutcomeClearsTheCache) {
  ASSERT_TRUE(facade_classify(session, fakes.table).has_value());
  ASSERT_TRUE(session.cached_taxonomy.has_value());
  // Only the profile changes, while the ontology and its revision stay as they were. The cache
  // must therefore be cleared because the new outcome is no taxonomy, not because the revision
  // moved.
  session.profile = Profile::Rdfs;
  fakes.table.materialize_rdfs = [](core::ReasoningSession&) -> std::expected<RdfsMaterialization, BridgeError> {
    RdfsMaterialization m;
    m.initial_axiom_count = 3;
    m.final_axiom_count = 4;
    return m;
  };
  auto outcome = facade_classify(session, fakes.table);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->kind(), ClassifyOutcome::Kind::RdfsMaterialization);
  EXPECT_FALSE(session.cached_taxonomy.has_value());
}

// The three profiles share one DL entry in the table, and the preview flag is all that tells them
// apart there. Only DlPreview sets it.
TEST(DlDispatch, PreviewFlagFollowsTheProfile) {
  for (auto [profile, preview] : {std::pair{Profile::Dl, false}, std::pair{Profile::Alc, false},
                                  std::pair{Profile::DlPreview, true}}) {
    FakeEngines fakes;
    auto session = make_session(testing::chain_ontology(), profile);
    ASSERT_TRUE(facade_classify(session, fakes.table).has_value());
    EXPECT_EQ(fakes.last_preview, preview);
  }
}

TEST(DlDispatch, ZeroBudgetIsRefused) {
  FakeEngines fakes;
  core::ReasonerConfig config;
  config.budget_secs = 0;
  auto session = make_session(testing::chain_ontology(), Profile::Dl, config);
  auto outcome = facade_classify(session, fakes.table);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().kind(), FacadeError::Kind::Dl);
  EXPECT_EQ(outcome.error().display(), "budget_secs must be > 0 when set; use None for unlimited");
  // The budget is checked before the engine is called, so a refused request costs no
  // classification. A budget left unset is not refused and means unlimited.
  EXPECT_EQ(fakes.classify_dl_calls, 0);
}

TEST(DlDispatch, IncrementalRequestWarnsAndClassifiesFully) {
  // The sink is handed to nobody; it records whatever is logged while it exists, so it is made
  // before the session is classified.
  RecordingSink sink;
  FakeEngines fakes;
  core::ReasonerConfig config;
  config.incremental = true;
  auto session = make_session(testing::chain_ontology(), Profile::Dl, config);
  ASSERT_TRUE(facade_classify(session, fakes.table).has_value());
  const char* text = "incremental classification is not supported for OWL DL; performing full classify";
  const auto* warn = sink.find(text);
  ASSERT_NE(warn, nullptr);
  EXPECT_EQ(warn->target, "kavrendil_facade::engines::dispatch");
  EXPECT_EQ(warn->level, core::EventLevel::Warn);
  ASSERT_EQ(warn->fields.size(), 1u);
  EXPECT_EQ(warn->fields[0], (std::pair<std::string, std::string>{"message", text}));
  // Asking for incremental work is no error on the DL road. The request is answered by one full
  // classification, and the warning is the only sign of the difference.
  EXPECT_EQ(fakes.classify_dl_calls, 1);
}

// The span has to enclose everything else: its entry is the first record and its exit the last,
// with the chosen route in between. The entry names the profile as asked for, DlPreview, while the
// route names the engine it resolved to, Dl.
TEST(ClassifyEvents, SpanAndResolvedRoute) {
  RecordingSink sink;
  FakeEngines fakes;
  auto session = make_session(testing::chain_ontology(), Profile::DlPreview);
  ASSERT_TRUE(facade_classify(session, fakes.table).has_value());
  ASSERT_GE(sink.records.size(), 3u);
  const auto& enter = sink.records.front();
  EXPECT_EQ(enter.phase, core::EventPhase::SpanEnter);
  EXPECT_EQ(enter.target, "kavrendil_facade::classify");
  EXPECT_EQ(enter.level, core::EventLevel::Info);
  EXPECT_EQ(enter.message, "classify");
  EXPECT_EQ(enter.fields, (std::vector<std::pair<std::string, std::string>>{{"profile", "DlPreview"}}));
  const auto* resolved = sink.find("resolved classify route");
  ASSERT_NE(resolved, nullptr);
  EXPECT_EQ(resolved->level, core::EventLevel::Debug);
  EXPECT_EQ(resolved->target, "kavrendil_facade::classify");
  EXPECT_EQ(resolved->fields, (std::vector<std::pair<std::string, std::string>>{{"engine", "Dl"}}));
  EXPECT_EQ(sink.records.back().phase, core::EventPhase::SpanExit);
}

TEST(DefaultEngines, RdfsAndRlRoadsClassify) {
  for (Profile profile : {Profile::Rdfs, Profile::Rl}) {
    auto session = make_session(testing::chain_ontology(), profile);
    auto outcome = facade_classify(session);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
    // These two roads materialise the ontology and return that outcome, so asking it for a
    // taxonomy gives null. Callers have to check before they dereference.
    EXPECT_EQ(outcome->taxonomy(), nullptr);
  }
}

// No table is passed here, so the default engines run. Each DL profile has to bring back a real
// taxonomy with at least one subsumption from the chain.
TEST(DefaultEngines, DlProfilesReachTheDlReasoner) {
  for (Profile profile : {Profile::Dl, Profile::Alc, Profile::DlPreview}) {
    auto session = make_session(testing::chain_ontology(), profile);
    auto outcome = facade_classify(session);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
    ASSERT_NE(outcome->taxonomy(), nullptr);
    EXPECT_FALSE(outcome->taxonomy()->subsumptions.empty());
  }
  auto session = make_session(testing::chain_ontology(), Profile::Dl);
  auto consistency = facade_consistency(session);
  ASSERT_TRUE(consistency.has_value()) << consistency.error().display();
  EXPECT_EQ(*consistency, (ConsistencyOutcome{true, true}));
}

// --- consistency dispatch

ConsistencyOutcome consistency_of(core::ReasoningSession& session, const Engines& engines) {
  auto outcome = facade_consistency(session, engines);
  // An ASSERT can't be used in a function that returns a value, so a failure is recorded here and
  // the caller goes on with a default outcome. The error is read only if the expectation fails,
  // which is when there is one.
  EXPECT_TRUE(outcome.has_value()) << outcome.error().display();
  return outcome.value_or(ConsistencyOutcome{});
}

TEST(Consistency, DlAndHybridAskTheDlCheckWithTheBudget) {
  FakeEngines fakes;
  core::ReasonerConfig config;
  config.budget_secs = 7;
  auto session = make_session(testing::chain_ontology(), Profile::Dl, config);
  EXPECT_EQ(consistency_of(session, fakes.table), (ConsistencyOutcome{true, true}));
  EXPECT_EQ(fakes.last_budget, std::optional<std::uint64_t>(7));
  // The route is built by hand and passed to the dispatcher directly, which tests the hybrid case
  // without an ontology that would resolve to it.
  auto hybrid = dispatch_consistency(Route{DetectedProfile::Dl, Engine::Hybrid}, session, fakes.table);
  ASSERT_TRUE(hybrid.has_value());
  EXPECT_EQ(*hybrid, (ConsistencyOutcome{true, true}));
}

TEST(Consistency, ElRouteWithComplexClassAssertionAsksTheDlCheck) {
  FakeEngines fakes;
  // The fake says inconsistent although the ontology has a model. The verdict expected below can
  // therefore only come from this check, which proves that the EL route asked it.
  fakes.table.forward_dl_consistency = [](core::ReasoningSession&, std::optional<std::uint64_t>)
      -> std::expected<ConsistencyOutcome, DlError> { return ConsistencyOutcome{false, true}; };
  core::CoreOntology o = testing::chain_ontology();
  auto ind = core::declare_entity(o, ex("i"), core::EntityKind::Individual);
  ASSERT_TRUE(ind.has_value());
  auto& store = core::dl_store_mut(o);
  const auto a = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{id_of(o, "A")}});
  const auto d = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{id_of(o, "D")}});
  const auto both = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::And{{a, d}}});
  // The individual is asserted to be in A ⊓ D, a class expression and not a named class. This
  // assertion is what makes the EL route turn to the DL check.
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::ClassAssertion{*ind, both}});
  auto session = make_session(std::move(o), Profile::El);
  EXPECT_EQ(consistency_of(session, fakes.table), (ConsistencyOutcome{false, true}));
}

// Left open there for Self over a property made non-simple by transitivity:
// the warning names the hand-off and the construct.
TEST(Consistency, ElRouteLeftOpenByTheDlCheckSaysWhy) {
  core::CoreOntology o = testing::chain_ontology();
  auto r = core::declare_entity(o, ex("r"), core::EntityKind::ObjectProperty);
  auto ind = core::declare_entity(o, ex("i"), core::EntityKind::Individual);
  ASSERT_TRUE(ind.has_value() && r.has_value());
  // Transitivity makes the property non-simple, which is what the Self restriction below may not
  // be used with in OWL 2 DL.
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom::TransitiveObjectProperty{*r}).has_value());
  auto& store = core::dl_store_mut(o);
  const auto a = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{id_of(o, "A")}});
  const auto self = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::HasSelf{*r}});
  const auto some = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Some{core::PropExpr::atomic(*r), a}});
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::SubClassOf{a, self}});
  // The assertion of i in a class expression triggers the hand-off to the DL check. Without it the
  // DL check would have no part in the answer and the warning would have nothing to name.
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::ClassAssertion{*ind, some}});
  auto session = make_session(std::move(o), Profile::El);
  FakeEngines fakes;
  fakes.table.forward_dl_consistency = [](core::ReasoningSession&, std::optional<std::uint64_t>)
      -> std::expected<ConsistencyOutcome, DlError> { return ConsistencyOutcome{false, false}; };
  RecordingSink sink;
  // The fake returned false for both flags, yet the expected outcome is consistent but incomplete.
  // A check that did not finish proves no clash, so its first flag is not passed on as a verdict.
  EXPECT_EQ(consistency_of(session, fakes.table), (ConsistencyOutcome{true, false}));
  EXPECT_NE(sink.find("EL consistency check incomplete: the EL engine leaves class assertions of class expressions "
                      "to the DL engine, which does not reason over ObjectHasSelf over a non-simple property"),
            nullptr);
}

TEST(Consistency, RdfsClashTexts) {
  FakeEngines fakes;
  std::vector<std::string> clashes;
  // The fake captures the clash list by reference, so each assignment below changes what the next
  // run reports. It also checks the limits the facade passes and that no traces are recorded.
  fakes.table.run_rdfs_once = [&](const BridgeOptions& options, core::CoreOntology&)
      -> std::expected<RdfsMaterialization, BridgeError> {
    EXPECT_EQ(options.axiom_limit, 10000000u);
    EXPECT_EQ(options.entity_limit, 1000000u);
    EXPECT_FALSE(options.record_traces);
    RdfsMaterialization m;
    m.clashes = clashes;
    return m;
  };
  // One session serves all the calls. Its ontology never changes here, so the differing verdicts
  // also show that the facade runs the engine anew for each check.
  auto session = make_session(testing::chain_ontology(), Profile::Rdfs);
  clashes = {"entity kind mismatch for urn:ex:x: expected Class, found Individual"};
  EXPECT_EQ(consistency_of(session, fakes.table), (ConsistencyOutcome{true, true}));
  clashes = {"entity kind mismatch"};  // exactly 20 bytes: a notice
  EXPECT_EQ(consistency_of(session, fakes.table), (ConsistencyOutcome{true, true}));
  // One real clash is enough, even when a notice stands before it in the list, so the scan may not
  // stop at the first entry.
  clashes = {"entity kind mismatch for x", "disjoint classes A and B share i"};
  EXPECT_EQ(consistency_of(session, fakes.table), (ConsistencyOutcome{false, true}));
  // This text is shorter than the notice prefix, so it can't be a notice and counts as a real
  // clash.
  clashes = {"short"};
  EXPECT_EQ(consistency_of(session, fakes.table), (ConsistencyOutcome{false, true}));
}

// The same failure has two faces. facade_consistency returns an outcome marked incomplete and logs
// why, while facade_is_consistent has only a bool to give and so must return an error.
TEST(Consistency, RdfsFailureIsAnIncompleteAnswerWithAWarning) {
  RecordingSink sink;
  auto session = make_session(testing::chain_ontology(), Profile::Rdfs);
  EXPECT_EQ(consistency_of(session, not_implemented_engines()), (ConsistencyOutcome{true, false}));
  const auto* warn = sink.find("RDFS consistency check incomplete: reasoning not yet implemented");
  ASSERT_NE(warn, nullptr);
  EXPECT_EQ(warn->level, core::EventLevel::Warn);
  auto strict = facade_is_consistent(session, not_implemented_engines());
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().kind(), FacadeError::Kind::Core);
  EXPECT_EQ(strict.error().display(), "consistency check incomplete");
}

// Three sources can each make the RL verdict inconsistent: a reported clash, the bottom property
// check and the RL consistency call. The test switches on one at a time with the other two quiet,
// so each has to be heard by itself.
TEST(Consistency, RlRoad) {
  FakeEngines fakes;
  std::vector<std::string> clashes;
  bool bottom = false;
  std::expected<bool, BridgeError> rl = true;
  // These fakes read the test's variables by reference, so changing a variable between calls
  // changes the engine's answer without a new table.
  fakes.table.run_rl_once = [&](const BridgeOptions&, core::CoreOntology&)
      -> std::expected<RlMaterialization, BridgeError> {
    RlMaterialization m;
    m.clashes = clashes;
    return m;
  };
  fakes.table.check_bottom_object_property = [&](const core::CoreOntology&) { return bottom; };
  fakes.table.rl_consistency = [&](const core::CoreOntology&) { return rl; };
  auto session = make_session(testing::chain_ontology(), Profile::Rl);
  clashes = {"i is in disjoint classes A and B"};
  EXPECT_EQ(consistency_of(session, fakes.table), (ConsistencyOutcome{false, true}));
  clashes.clear();
  bottom = true;
  EXPECT_EQ(consistency_of(session, fakes.table), (ConsistencyOutcome{false, true}));
  bottom = false;
  rl = false;
  EXPECT_EQ(consistency_of(session, fakes.table), (ConsistencyOutcome{false, true}));
  rl = std::unexpected(BridgeError::run(BridgeRunError::message("entity count exceeds limit")));
  // The sink is made only now, after three checks that did finish. Made earlier, it would hold
  // their events and the search below would find one.
  RecordingSink sink;
  auto failed = facade_consistency(session, fakes.table);
  EXPECT_EQ(sink.find("consistency check finished"), nullptr);  // answers only
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), FacadeError::Kind::Rl);
  EXPECT_EQ(failed.error().display(), "bridge: entity count exceeds limit");
  // A bridge failure is an error on the RL road, not an incomplete answer.
  fakes.table.run_rl_once = not_implemented_engines().run_rl_once;
  auto unbuilt = facade_consistency(session, fakes.table);
  ASSERT_FALSE(unbuilt.has_value());
  EXPECT_EQ(unbuilt.error().kind(), FacadeError::Kind::Rl);
}

TEST(Consistency, FinishedEventCarriesTheVerdict) {
  RecordingSink sink;
  FakeEngines fakes;
  auto session = make_session(testing::chain_ontology(), Profile::Alc);
  consistency_of(session, fakes.table);
  const auto* done = sink.find("consistency check finished");
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->target, "kavrendil_facade::entailment");
  EXPECT_EQ(done->level, core::EventLevel::Info);
  // The sink's fields come back in this order and as text, so the comparison covers the names, the
  // values and the order together.
  EXPECT_EQ(done->fields, (std::vector<std::pair<std::string, std::string>>{
                              {"complete", "true"}, {"consistent", "true"}, {"profile", "Alc"}}));
}

// --- hybrid merge

TEST(MergeModuleTaxonomies, UnitesGroupsAndClosesTheResult) {
  // Traced through: 2 ⊑ 1 is in both inputs and comes out once, and 5 ⊑ 0 follows from 5 ⊑ 1 and 1
  // ⊑ 0. The groups {7, 3} and {3, 9} share 3 and join into {3, 7, 9}, while {4} holds a single
  // class and is dropped.
  std::vector<core::Taxonomy> inputs;
  inputs.push_back(core::new_taxonomy({{5, 1}, {2, 1}}, {{7, 3}, {4}}, {9, 8}));
  inputs.push_back(core::new_taxonomy({{2, 1}, {1, 0}}, {{3, 9}, {10, 11}}, {8}));
  const core::Taxonomy merged = merge_module_taxonomies(std::move(inputs));
  EXPECT_EQ(merged.subsumptions,
            (std::vector<std::pair<core::EntityId, core::EntityId>>{{1, 0}, {2, 0}, {2, 1}, {5, 0}, {5, 1}}));
  EXPECT_EQ(merged.equivalences, (std::vector<std::vector<core::EntityId>>{{3, 7, 9}, {10, 11}}));
  // 9 is unsatisfiable, and so are 3 and 7, its equivalents.
  EXPECT_EQ(merged.unsatisfiable, (std::vector<core::EntityId>{3, 7, 8, 9}));
  EXPECT_TRUE(merge_module_taxonomies({}).subsumptions.empty());
}

TEST(ExtractModule, KeepsIdsAndCopiesTheDlStore) {
  core::CoreOntology o = testing::chain_ontology();
  ok(core::ontology_with_class_assertion(o, ex("i"), ex("A")));
  auto& store = core::dl_store_mut(o);
  const auto a = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{id_of(o, "A")}});
  const auto d = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{id_of(o, "D")}});
  const auto either = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Or{{a, d}}});
  const auto neg = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Not{either}});
  // The union is used three times by these two axioms: as the right side, inside the complement
  // and in the disjointness. That makes it a test of whether shared expressions are copied once or
  // again for each use.
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::SubClassOf{neg, either}});
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::DisjointClasses{{either, a}}});
  auto session = make_session(std::move(o), Profile::Auto);

  auto module = extract_module(session, {1}, true);
  ASSERT_TRUE(module.has_value()) << module.error();
  // The whole entity registry is carried over, even for entities the chosen axiom doesn't name.
  // Ids therefore mean the same in the module and in the session, and results need no translation.
  EXPECT_EQ(module->entity_registry().records.size(), session.ontology.entity_registry().records.size());
  for (std::size_t i = 0; i < module->entity_registry().records.size(); ++i) {
    auto x = core::entity_at(*module, static_cast<core::EntityId>(i));
    auto y = core::entity_at(session.ontology, static_cast<core::EntityId>(i));
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->kind, y->kind);
    EXPECT_EQ(*core::iri_text(*module, x->iri), *core::iri_text(session.ontology, y->iri));
  }
  EXPECT_EQ(module->axiom_store().live_count(), 1u);
  EXPECT_EQ(module->dl_store().axioms.size(), 2u);
  // Four reachable expressions, each copied once, operands first.
  EXPECT_EQ(module->dl_store().expressions.size(), 4u);
  // What the parser recorded belongs to the source document, so the module carries none of it.
  EXPECT_FALSE(module->parse_meta().has_value());

  // An id that was valid above now points to a removed axiom. Extraction has to report that, since
  // leaving the axiom out silently would give a module that says less than was asked for.
  ASSERT_TRUE(core::remove_axiom(session.ontology, 1).has_value());
  auto removed = extract_module(session, {1}, false);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), "invalid axiom: removed AxiomId: 1");
}

// Coherence is not consistency: an unsatisfiable class without instances
// leaves the ontology consistent on the RL road.
TEST(Consistency, RlRoadUnsatisfiableClassCountsOnlyWithInstances) {
  FakeEngines fakes;
  // All three RL fakes report nothing wrong. An inconsistent verdict at the end must then come
  // from the unsatisfiable class and its instance.
  fakes.table.run_rl_once = [](const BridgeOptions&, core::CoreOntology&) -> std::expected<RlMaterialization, BridgeError> {
    return RlMaterialization{};
  };
  fakes.table.check_bottom_object_property = [](const core::CoreOntology&) { return false; };
  fakes.table.rl_consistency = [](const core::CoreOntology&) -> std::expected<bool, BridgeError> { return true; };
  core::CoreOntology o;
  ok(core::ontology_with_subclass_of(o, ex("A"), ex("B")));
  ok(core::ontology_with_subclass_of(o, ex("A"), ex("C")));
  // A lies below both B and C, so making them disjoint leaves A without possible instances. The EL
  // run below confirms this premise before the RL road is tested.
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::DisjointClasses{{id_of(o, "B"), id_of(o, "C")}}}));
  auto el = core::clone_core_ontology(o);
  auto taxonomy = el::classify_el(el);
  ASSERT_TRUE(taxonomy.has_value()) << taxonomy.error().display();
  ASSERT_EQ(taxonomy->unsatisfiable, std::vector<core::EntityId>{id_of(o, "A")});

  auto coherent_free = make_session(core::clone_core_ontology(o), Profile::Rl);
  EXPECT_EQ(consistency_of(coherent_free, fakes.table), (ConsistencyOutcome{true, true}));
  // With i in A, the individual would have to be in both B and C. The class that was merely empty
  // before now makes the ontology inconsistent.
  ok(core::ontology_with_class_assertion(o, ex("i"), ex("A")));
  auto with_instance = make_session(std::move(o), Profile::Rl);
  EXPECT_EQ(consistency_of(with_instance, fakes.table), (ConsistencyOutcome{false, true}));
}

// --- SWRL entries

// Without rules the engine the rules are chained over answers alone: the DL
// engine, which is asked (the EL engine would pass over what lies outside EL).
TEST(SwrlEntries, WithoutRulesTheDlEngineAnswers) {
  auto session = make_session(testing::chain_ontology(), Profile::Swrl);
  auto refused = facade_classify(session, not_implemented_engines());
  // The refusal shows that the road really depends on the table's engines and has no answer of its
  // own for a session without rules.
  ASSERT_FALSE(refused.has_value());
  auto outcome = facade_classify(session);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  ASSERT_NE(outcome->taxonomy(), nullptr);
  EXPECT_TRUE(core::is_subclass(*outcome->taxonomy(), id_of(session.ontology, "A"), id_of(session.ontology, "C")));
}

TEST(SwrlEntries, OutsideElWithoutRulesTheDlEngineAnswers) {
  core::CoreOntology o = testing::chain_ontology();
  auto& store = core::dl_store_mut(o);
  const auto a = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{id_of(o, "A")}});
  const auto d = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{id_of(o, "D")}});
  const auto u = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Or{{a, d}}});
  // A ⊑ A ⊔ D is true of any class, so it adds nothing to the hierarchy. It only brings in a
  // union, which EL lacks, and A ⊑ C must still be found.
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::SubClassOf{a, u}});
  auto session = make_session(std::move(o), Profile::Swrl);
  auto outcome = facade_classify(session);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  ASSERT_NE(outcome->taxonomy(), nullptr);
  EXPECT_TRUE(core::is_subclass(*outcome->taxonomy(), id_of(session.ontology, "A"), id_of(session.ontology, "C")));
}

TEST(SwrlEntries, CensusSeesRulesButNoneAreMapped) {
  core::CoreOntology o = testing::chain_ontology();
  // This puts a rule marker in the DL store without adding a rule through add_swrl_rule. The
  // profile scan sees a rule, but there is none to execute.
  core::dl_store_push_axiom(core::dl_store_mut(o), core::DlAxiom{core::DlAxiom::SwrlRule{}});
  auto session = make_session(std::move(o), Profile::Swrl);
  FakeEngines fakes;
  fakes.table.swrl_forward_chain = [](core::CoreOntology&) -> std::expected<SwrlChainSummary, core::CoreError> {
    return SwrlChainSummary{};
  };
  auto outcome = facade_classify(session, fakes.table);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().display(),
            "SWRL preview: SWRL rules detected in profile scan but not mapped for execution");
  // The run stops before the classifier. A taxonomy computed without the detected rules would look
  // complete although their effect was missing.
  EXPECT_EQ(fakes.classify_dl_calls, 0);
}

TEST(SwrlEntries, RulesRunOnAWorkingCopyThenTheDlClassifier) {
  core::CoreOntology o = testing::chain_ontology();
  core::SwrlRule rule;
  // An empty rule is enough to take the rule road, because the fake below stands in for the
  // chaining and never reads it.
  core::add_swrl_rule(o, rule);
  auto session = make_session(std::move(o), Profile::Swrl);
  const auto before = session.ontology.revision();
  FakeEngines fakes;
  fakes.table.swrl_forward_chain = [](core::CoreOntology& copy) -> std::expected<SwrlChainSummary, core::CoreError> {
    EXPECT_TRUE(core::ontology_with_subclass_of(copy, ex("C"), ex("Derived")).has_value());
    return SwrlChainSummary{1, 1, 1};
  };
  ASSERT_TRUE(facade_classify(session, fakes.table).has_value());
  EXPECT_EQ(fakes.classify_dl_calls, 1);
  // Had the chaining worked on the session itself, the revision would have moved, and told axioms
  // would be mixed with derived ones in each later query.
  EXPECT_EQ(session.ontology.revision(), before);  // derived axioms stay in the copy
  EXPECT_FALSE(core::find_entity(session.ontology, ex("Derived")).has_value());
  // Chaining not built yet: the core error comes back through the SWRL case.
  auto unbuilt = facade_classify(session, not_implemented_engines());
  ASSERT_FALSE(unbuilt.has_value());
  EXPECT_EQ(unbuilt.error().kind(), FacadeError::Kind::SwrlPreview);
  EXPECT_EQ(unbuilt.error().display(), "reasoning not yet implemented");
}

// A chaining failure gives an incomplete answer with a warning, whereas the same failure is an
// error when classifying. Once the chaining succeeds, the verdict of dl_consistent becomes the
// complete answer.
TEST(SwrlEntries, ConsistencyFailureIsAnIncompleteAnswer) {
  RecordingSink sink;
  core::CoreOntology o = testing::chain_ontology();
  core::add_swrl_rule(o, core::SwrlRule{});
  auto session = make_session(std::move(o), Profile::Swrl);
  auto outcome = facade_consistency(session, not_implemented_engines());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, (ConsistencyOutcome{true, false}));
  EXPECT_NE(sink.find("SWRL consistency check incomplete: reasoning not yet implemented"), nullptr);
  FakeEngines fakes;
  fakes.table.swrl_forward_chain = [](core::CoreOntology&) -> std::expected<SwrlChainSummary, core::CoreError> {
    return SwrlChainSummary{1, 0, 0};
  };
  fakes.table.dl_consistent = [](const core::CoreOntology&) -> std::expected<bool, DlError> { return false; };
  EXPECT_EQ(consistency_of(session, fakes.table), (ConsistencyOutcome{false, true}));
}

// --- hybrid classification

TEST(HybridClassify, APropertyNoClassReachesNeedsNoDlRun) {
  // A ⊑ B ⊑ C and a functional property that no class axiom names: every
  // class's module is A ⊑ B ⊑ C at most, which the EL engine decides.
  core::CoreOntology o = testing::chain_ontology();
  auto p = core::declare_entity(o, ex("fp"), core::EntityKind::ObjectProperty);
  ASSERT_TRUE(p.has_value());
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::FunctionalObjectProperty{*p}}));
  auto session = make_session(std::move(o), Profile::Auto);
  auto modules = hybrid_decompose(session);
  ASSERT_TRUE(modules.has_value());
  ASSERT_EQ(modules->size(), 2u);

  // The DL engine in this table can only fail, so a successful run proves that no class needed it.
  auto outcome = hybrid_classify(session, not_implemented_engines());
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  const core::Taxonomy& t = *outcome->taxonomy();
  EXPECT_TRUE(core::is_subclass(t, id_of(session.ontology, "A"), id_of(session.ontology, "C")));
}

// The parameter is the time budget, where an empty optional means none. Both ways of running must
// give the same result.
class HybridModuleRead : public ::testing::TestWithParam<std::optional<std::uint64_t>> {};

TEST_P(HybridModuleRead, TheDlEngineReadsTheModuleOfTheClassesBeyondEl) {
  // Told A ⊑ B ⊑ C, D ⊑ F, E ⊑ F, a functional property; in the DL store
  // B ⊑ D ⊔ E. B ⊑ F needs axioms of two stores: the DL engine reads the
  // module of A and B (all but the functional property), once, with or
  // without a budget (the whole run is then a job on the DL pool).
  core::CoreOntology o = testing::chain_ontology();
  ASSERT_TRUE(core::ontology_with_subclass_of(o, ex("D"), ex("F")).has_value());
  ASSERT_TRUE(core::ontology_with_subclass_of(o, ex("E"), ex("F")).has_value());
  auto p = core::declare_entity(o, ex("fp"), core::EntityKind::ObjectProperty);
  ASSERT_TRUE(p.has_value());
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::FunctionalObjectProperty{*p}}));
  auto& store = core::dl_store_mut(o);
  const auto b = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{id_of(o, "B")}});
  const auto d = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{id_of(o, "D")}});
  const auto e = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{id_of(o, "E")}});
  const auto u = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Or{{d, e}}});
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::SubClassOf{b, u}});
  core::ReasonerConfig config;
  config.budget_secs = GetParam();
  auto session = make_session(std::move(o), Profile::Auto, config);
  // Checks the premise first: if Auto resolved to another engine, the counts below would say
  // nothing about the hybrid road.
  auto route = resolve_route(Profile::Auto, session);
  ASSERT_TRUE(route.has_value());
  ASSERT_EQ(route->engine, Engine::Hybrid);

  FakeEngines fakes;
  // These ids belong to the session's ontology, while the fake answers in the module's own ids.
  // The check on D ⊑ C thus passes only if the result is translated back before it is returned.
  const auto d_id = id_of(session.ontology, "D");
  const auto c_id = id_of(session.ontology, "C");
  int rl_runs = 0;
  std::size_t dl_axioms_seen = 0;
  fakes.table.run_rl_once = [&](const BridgeOptions&, core::CoreOntology&) -> std::expected<RlMaterialization, BridgeError> {
    ++rl_runs;
    return RlMaterialization{};
  };
  // The fake's (made-up) answer D ⊑ A, A ⊑ C, in the ids of the module it
  // reads, which has entities of its own.
  fakes.table.classify_dl = [&](const core::CoreOntology& module, bool) -> std::expected<core::Taxonomy, DlError> {
    ++fakes.classify_dl_calls;
    dl_axioms_seen = module.axiom_store().live_count() + module.dl_store().axioms.size();
    // Names are the only link between the two sets of ids, so the fake looks its classes up by
    // IRI. The lookup also requires A, C and D to be in the module.
    const auto in_module = [&](std::string_view local) { return *core::find_entity(module, ex(local)); };
    return core::new_taxonomy({{in_module("D"), in_module("A")}, {in_module("A"), in_module("C")}}, {}, {});
  };
  auto outcome = facade_classify(session, fakes.table);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  const core::Taxonomy& t = *outcome->taxonomy();
  EXPECT_TRUE(core::is_subclass(t, d_id, c_id));
  EXPECT_EQ(rl_runs, 0);
  EXPECT_EQ(fakes.classify_dl_calls, 1);
  // The 1 taken off is the functional property axiom, which has no bearing on A or B. All the
  // other axioms of both stores must reach the DL engine.
  EXPECT_EQ(dl_axioms_seen, session.ontology.axiom_store().live_count() + session.ontology.dl_store().axioms.size() - 1);

  // A failing DL classification ends it with its error.
  auto failed = facade_classify(session, not_implemented_engines());
  // The ontology has not changed since the successful run, yet this one fails. So classifying
  // again asks the engine anew and does not fall back on the earlier taxonomy.
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), FacadeError::Kind::Dl);
}

// The second set of values runs the test with 600 seconds, ample for a fake that answers at once.
// The naming function is given because GoogleTest would otherwise number the instances.
INSTANTIATE_TEST_SUITE_P(HybridClassify, HybridModuleRead,
                         ::testing::Values(std::nullopt, std::optional<std::uint64_t>(600)),
                         [](const auto& info) { return info.param ? "UnderABudget" : "Unbounded"; });

}  // namespace
}  // namespace kavrendil::facade
