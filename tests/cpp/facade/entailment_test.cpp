/*
 * Runs entailment requests end to end: optional texts become a typed request, IRIs are resolved to
 * entity ids, and facade_entails answers true, false or an error under a given profile. The tests
 * build a session from a small ontology and pass in an Engines table whose entries they replace
 * with fakes. The fakes count their runs, return canned values or record what they were asked,
 * which shows the route a query took. Several tests also measure the session before and after a
 * query, because reasoning has to work on a copy and leave the session's axioms and expressions as
 * they were.
 */
#include <gtest/gtest.h>

#include "core/dl_store.hpp"
#include "facade/facade.hpp"
#include "helpers.hpp"

namespace kavrendil::facade {
namespace {

using core::Profile;
using testing::ex;
using testing::id_of;
using testing::make_session;
using testing::ok;

using Opt = std::optional<std::string>;

// One table row: seven optional texts, in the order build_entailment_request takes them, and the
// expected error. Rows are filled by position, so reordering the fields would shift texts into
// another group without a compile error. The name becomes part of the generated test name, so it
// must be unique and hold only letters, digits and underscores.
struct RequestCase {
  const char* name;
  Opt sub, sup, individual, cls, subject, property, object;
  const char* error;  // nullptr: success
};

class BuildRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(BuildRequest, GroupsAndMissingParts) {
  const auto& p = GetParam();
  auto req = build_entailment_request(p.sub, p.sup, p.individual, p.cls, p.subject, p.property, p.object);
  if (p.error == nullptr) {
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // result that holds a request.
    EXPECT_TRUE(req.has_value()) << req.error().display();
    return;
  }
  // Has to be an ASSERT: the checks below read error(), which is not allowed on a result that
  // holds a value.
  ASSERT_FALSE(req.has_value());
  // A malformed request has the Core kind whichever option is missing, so only the text tells
  // these cases apart.
  EXPECT_EQ(req.error().kind(), FacadeError::Kind::Core);
  EXPECT_EQ(req.error().display(), p.error);
}

// Expected both when no option is given and when options of two different groups are mixed.
constexpr const char* kExactlyOne =
    "entail requires exactly one of: (--sub and --sup), (--individual and --class), or (--subject, "
    "--property, and --object)";
// An option that was not given, as opposed to one given with empty text.
const Opt n = std::nullopt;

// Groups are judged before their parts: with "a" as sub and "i" as individual, both groups are
// incomplete, yet the error is kExactlyOne and not a missing part. Within one group the first
// missing part is named, so a subject alone asks for --property before --object. Presence is what
// counts, not content: two empty strings for sub and sup make a valid request.
INSTANTIATE_TEST_SUITE_P(
    Table, BuildRequest,
    ::testing::Values(RequestCase{"nothing", n, n, n, n, n, n, n, kExactlyOne},
                      RequestCase{"two_groups", "a", n, "i", n, n, n, n, kExactlyOne},
                      RequestCase{"sub_only", "a", n, n, n, n, n, n, "--sup required"},
                      RequestCase{"sup_only", n, "b", n, n, n, n, n, "--sub required"},
                      RequestCase{"empty_text_counts", "", "", n, n, n, n, n, nullptr},
                      RequestCase{"individual_only", n, n, "i", n, n, n, n, "--class required"},
                      RequestCase{"class_only", n, n, n, "C", n, n, n, "--individual required"},
                      RequestCase{"subject_only", n, n, n, n, "s", n, n, "--property required"},
                      RequestCase{"no_object", n, n, n, n, "s", "p", n, "--object required"},
                      RequestCase{"no_subject", n, n, n, n, n, "p", "o", "--subject required"},
                      RequestCase{"subclass", "a", "b", n, n, n, n, n, nullptr},
                      RequestCase{"assertion", n, n, "i", "C", n, n, n, nullptr},
                      RequestCase{"property", n, n, n, n, "s", "p", "o", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The three texts differ, so a request that swapped or dropped one would not compare equal.
TEST(BuildRequest, KeepsTheTexts) {
  auto req = build_entailment_request(n, n, n, n, "s", "p", "o");
  ASSERT_TRUE(req.has_value());
  EXPECT_EQ(*req, (EntailmentRequest{EntailmentRequest::ObjectPropertyAssertion{"s", "p", "o"}}));
}

// An ontology with classes, individuals and a punned IRI.
core::CoreOntology entity_ontology() {
  core::CoreOntology o = testing::chain_ontology();
  ok(core::ontology_with_class_assertion(o, ex("i"), ex("A")));
  ok(core::ontology_with_object_property_assertion(o, ex("i"), ex("r"), ex("j")));
  ok(core::ontology_with_class(o, ex("pun")));
  ok(core::ontology_with_object_property(o, ex("pun")));  // Class + ObjectProperty
  ok(core::ontology_with_class(o, ex("ci")));
  ok(core::ontology_with_individual(o, ex("ci")));  // Class + Individual
  return o;
}

// The local name is expanded by ex, so "A" is looked up as urn:ex:A. The error holds only the part
// of the message that stands before the IRI.
struct LookupCase {
  const char* name;
  int which;  // 0 class, 1 individual, 2 object property
  const char* local;
  const char* error;  // nullptr: found
};

class Lookups : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookups, KindsAndTexts) {
  auto session = make_session(entity_ontology(), Profile::El);
  const auto& p = GetParam();
  const std::string iri = ex(p.local);
  auto id = p.which == 0   ? lookup_class(session, iri)
            : p.which == 1 ? lookup_individual(session, iri)
                           : lookup_object_property(session, iri);
  if (p.error == nullptr) {
    ASSERT_TRUE(id.has_value()) << id.error().display();
    // Compares ids and not just success, so a lookup that found some other entity would fail here.
    EXPECT_EQ(*id, id_of(session.ontology, p.local));
    return;
  }
  ASSERT_FALSE(id.has_value());
  // Lookup failures have the El kind for individuals and object properties as well as for classes.
  EXPECT_EQ(id.error().kind(), FacadeError::Kind::El);
  // The full IRI follows the prefix, as in "unknown class IRI: urn:ex:Nope".
  EXPECT_EQ(id.error().display(), std::string(p.error) + iri);
}

// "unknown" means the IRI is not in the ontology, while "expected" means it is there but is not
// accepted as the requested kind. The two puns behave differently: "ci" is found both as a class
// and as an individual, but "pun" is found as a class and refused as an object property.
INSTANTIATE_TEST_SUITE_P(
    Table, Lookups,
    ::testing::Values(LookupCase{"class", 0, "A", nullptr}, LookupCase{"class_punned_prop", 0, "pun", nullptr},
                      LookupCase{"class_punned_ind", 0, "ci", nullptr},
                      LookupCase{"class_unknown", 0, "Nope", "unknown class IRI: "},
                      LookupCase{"class_is_individual", 0, "i", "expected class IRI: "},
                      LookupCase{"individual", 1, "i", nullptr},
                      LookupCase{"individual_punned", 1, "ci", nullptr},
                      LookupCase{"individual_unknown", 1, "k", "unknown individual IRI: "},
                      LookupCase{"individual_is_class", 1, "A", "expected individual IRI: "},
                      LookupCase{"property", 2, "r", nullptr},
                      LookupCase{"property_punned", 2, "pun", "expected object property IRI: "},
                      LookupCase{"property_unknown", 2, "q", "unknown object property IRI: "},
                      LookupCase{"property_is_class", 2, "A", "expected object property IRI: "}),
    [](const auto& info) { return std::string(info.param.name); });

// Fakes for the RDFS / RL roads: materialisation adds C ⊑ E to the copy.
struct MaterialisingEngines {
  // Starts with entries that fail, so a query that needs an engine not replaced below ends in an
  // error instead of a plausible answer.
  Engines table = not_implemented_engines();
  // Counts RDFS and RL runs together, since both fakes go through the same lambda.
  int runs = 0;
  // The canned answer of both property value fakes. It is read at call time, so a test may set it
  // after construction.
  std::vector<core::EntityId> values;
  // The lambdas stored in the table capture this. A copied or moved object would carry a table
  // that still counts in, and reads from, the original, so keep the object in place and alive
  // while its table is used.
  MaterialisingEngines() {
    auto add = [this](core::CoreOntology& o) {
      ++runs;
      // Changes the ontology it is handed. If that were the session's own and not a copy, the live
      // axiom counts compared in the tests would grow.
      EXPECT_TRUE(core::ontology_with_subclass_of(o, ex("C"), ex("E")).has_value());
    };
    table.run_rdfs_once = [add](const BridgeOptions&, core::CoreOntology& o)
        -> std::expected<RdfsMaterialization, BridgeError> {
      add(o);
      return RdfsMaterialization{};
    };
    table.run_rl_once = [add](const BridgeOptions&, core::CoreOntology& o)
        -> std::expected<RlMaterialization, BridgeError> {
      add(o);
      return RlMaterialization{};
    };
    // Ignores the subject and property asked about, so the expected result depends on what the
    // caller does with the returned ids.
    auto vals = [this](core::CoreOntology&, core::EntityId, core::EntityId)
        -> std::expected<std::vector<core::EntityId>, BridgeError> { return values; };
    table.rdfs_property_values = vals;
    table.rl_property_values = vals;
  }
};

// Declared early because a test above its definition already calls it.
std::expected<bool, FacadeError> member(core::ReasoningSession& s, std::string_view i, std::string_view c,
                                        const Engines& e);

// Takes local names and expands them with ex; use subclass_iri for IRIs outside that namespace,
// such as owl:Thing.
std::expected<bool, FacadeError> subclass(core::ReasoningSession& s, std::string_view a, std::string_view b,
                                          const Engines& e) {
  return facade_entails(s, EntailmentRequest{EntailmentRequest::SubClassOf{ex(a), ex(b)}}, e);
}

TEST(SubClassOfEntailment, MaterialisedRoadsWalkToldSuperclassesOnACopy) {
  for (Profile profile : {Profile::Rdfs, Profile::Rl}) {
    MaterialisingEngines fakes;
    auto session = make_session(testing::chain_ontology(), profile);
    // Taken before any query, so one comparison at the end covers all three of them.
    const auto before = session.ontology.axiom_store().live_count();
    EXPECT_EQ(subclass(session, "A", "C", fakes.table), true);
    EXPECT_EQ(subclass(session, "C", "A", fakes.table), false);
    // Declares E in the session itself, as the fake adds it only to the copy. The declaration is
    // not a live axiom, which is why the count below can still equal the one taken before it.
    ok(core::ontology_with_class(session.ontology, ex("E")));
    EXPECT_EQ(subclass(session, "A", "E", fakes.table), true);  // through the inferred C ⊑ E
    EXPECT_EQ(session.ontology.axiom_store().live_count(), before);
  }
}

// Every class is a subclass of itself, whatever the route.
TEST(SubClassOfEntailment, ReflexiveOnEveryRoute) {
  for (Profile profile : {Profile::Auto, Profile::Rdfs, Profile::Rl, Profile::El, Profile::Alc, Profile::Dl,
                          Profile::DlPreview, Profile::Swrl}) {
    MaterialisingEngines fakes;
    // An empty taxonomy lists no class at all, so a true answer on a route that classifies this
    // way cannot have been read from it.
    fakes.table.classify_dl = [](const core::CoreOntology&, bool) -> std::expected<core::Taxonomy, DlError> {
      return core::Taxonomy{};
    };
    auto session = make_session(testing::chain_ontology(), profile);
    EXPECT_EQ(subclass(session, "A", "A", fakes.table), true) << core::profile_name(profile);
    EXPECT_EQ(subclass(session, "D", "D", fakes.table), true) << core::profile_name(profile);
  }
  // Also when the materialisation would hold no path back to the class.
  auto session = make_session(testing::chain_ontology(), Profile::Rl);
  // Every replaceable step of this table would fail, so true shows that the answer comes before
  // any materialisation.
  EXPECT_EQ(subclass(session, "C", "C", not_implemented_engines()), true);
}

constexpr const char* kThing = "http://www.w3.org/2002/07/owl#Thing";
constexpr const char* kNothing = "http://www.w3.org/2002/07/owl#Nothing";

// B and C are disjoint, so A (below both) is unsatisfiable.
core::CoreOntology top_bottom_ontology() {
  core::CoreOntology o;
  ok(core::ontology_with_subclass_of(o, ex("A"), ex("B")));
  ok(core::ontology_with_subclass_of(o, ex("A"), ex("C")));
  ok(core::ontology_with_class(o, ex("D")));
  // Both built-in classes are declared like ordinary ones, so that requests naming them can be
  // resolved.
  ok(core::ontology_with_class(o, kThing));
  ok(core::ontology_with_class(o, kNothing));
  ok(core::ontology_with_class_assertion(o, ex("i"), ex("D")));
  EXPECT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::DisjointClasses{{id_of(o, "B"), id_of(o, "C")}}}));
  return o;
}

// Takes full IRIs, which the owl:Thing and owl:Nothing cases need because ex would put them in the
// test namespace.
std::expected<bool, FacadeError> subclass_iri(core::ReasoningSession& s, const std::string& a, const std::string& b,
                                              const Engines& e) {
  return facade_entails(s, EntailmentRequest{EntailmentRequest::SubClassOf{a, b}}, e);
}

// What every ontology entails: C ⊑ owl:Thing, owl:Nothing ⊑ C, and an
// unsatisfiable class below every class. The taxonomy lists none of these.
TEST(SubClassOfEntailment, TopBottomAndUnsatisfiableClasses) {
  auto session = make_session(top_bottom_ontology(), Profile::El);
  const Engines table = not_implemented_engines();
  EXPECT_EQ(subclass_iri(session, ex("D"), kThing, table), true);
  EXPECT_EQ(subclass_iri(session, kNothing, ex("D"), table), true);
  EXPECT_EQ(subclass_iri(session, ex("A"), ex("D"), table), true);  // A is unsatisfiable
  EXPECT_EQ(subclass_iri(session, ex("A"), kNothing, table), true);
  // The reverse of the query on A above: D has nothing that makes it unsatisfiable, so it is not
  // below the empty class A.
  EXPECT_EQ(subclass_iri(session, ex("D"), ex("A"), table), false);
  EXPECT_EQ(subclass_iri(session, kThing, ex("D"), table), false);
}

TEST(SubClassOfEntailment, TopAndBottomOnMaterialisedRoads) {
  for (Profile profile : {Profile::Rdfs, Profile::Rl}) {
    auto session = make_session(top_bottom_ontology(), profile);
    const Engines table = not_implemented_engines();  // no materialisation needed
    EXPECT_EQ(subclass_iri(session, ex("D"), kThing, table), true);
    EXPECT_EQ(subclass_iri(session, kNothing, ex("B"), table), true);
  }
}

// The only told type of i is D, so a true answer for owl:Thing rests on the general rule and not
// on an assertion.
TEST(ClassAssertionEntailment, EveryIndividualIsAThing) {
  auto session = make_session(top_bottom_ontology(), Profile::El);
  auto answer = facade_entails(session, EntailmentRequest{EntailmentRequest::ClassAssertion{ex("i"), kThing}},
                               not_implemented_engines());
  ASSERT_TRUE(answer.has_value()) << answer.error().display();
  EXPECT_TRUE(*answer);
}

TEST(ClassAssertionEntailment, ElRoadUsesToldTypesAndTheTaxonomy) {
  core::CoreOntology o = testing::chain_ontology();
  ok(core::ontology_with_class_assertion(o, ex("i"), ex("A")));
  ok(core::ontology_with_individual(o, ex("j")));
  // Only i has a told type. Any type of j must therefore come through this axiom: j is the same as
  // i, i is an A, and A is below B, which makes j a B.
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::SameIndividual{{id_of(o, "i"), id_of(o, "j")}}}));
  auto session = make_session(std::move(o), Profile::El);
  const Engines table = not_implemented_engines();
  EXPECT_EQ(member(session, "i", "C", table), true);
  EXPECT_EQ(member(session, "j", "B", table), true);
  EXPECT_EQ(member(session, "i", "D", table), false);
  // The queries above leave their taxonomy in the session, where later ones can find it.
  ASSERT_TRUE(session.cached_taxonomy.has_value());
  auto unknown = member(session, "nobody", "C", table);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().display(), "unknown individual IRI: urn:ex:nobody");
  // j exists but only as an individual, so the text says "expected" where the missing "nobody"
  // gave "unknown".
  auto not_class = member(session, "i", "j", table);
  ASSERT_FALSE(not_class.has_value());
  EXPECT_EQ(not_class.error().display(), "expected class IRI: urn:ex:j");
}

TEST(SubClassOfEntailment, UnknownIrisAndFailures) {
  MaterialisingEngines fakes;
  auto session = make_session(testing::chain_ontology(), Profile::Rdfs);
  auto unknown_sub = subclass(session, "X", "A", fakes.table);
  ASSERT_FALSE(unknown_sub.has_value());
  EXPECT_EQ(unknown_sub.error().display(), "unknown class IRI: urn:ex:X");
  auto unknown_sup = subclass(session, "A", "Y", fakes.table);
  ASSERT_FALSE(unknown_sup.has_value());
  EXPECT_EQ(unknown_sup.error().display(), "unknown class IRI: urn:ex:Y");
  // RDFS has no error kind of its own: a failed RDFS run is reported as Rl. The text is passed on
  // without a prefix.
  auto unbuilt = subclass(session, "A", "C", not_implemented_engines());
  ASSERT_FALSE(unbuilt.has_value());
  EXPECT_EQ(unbuilt.error().kind(), FacadeError::Kind::Rl);
  EXPECT_EQ(unbuilt.error().display(), "reasoning not yet implemented");
  // Individuals are not refused by kind on this request.
  ok(core::ontology_with_class_assertion(session.ontology, ex("i"), ex("A")));
  // The IRI is known, so the request is not an error. It is answered false because the individual
  // i has no superclasses, even though i is an instance of A.
  EXPECT_EQ(subclass(session, "i", "A", fakes.table), false);
}

TEST(SubClassOfEntailment, ClassificationFailureIsPassedUp) {
  Engines table = not_implemented_engines();
  // Succeeds with an empty result, so that the failure under test is the one from classify_dl.
  table.materialize_rl = [](core::ReasoningSession&) -> std::expected<RlMaterialization, BridgeError> {
    return RlMaterialization{};
  };
  auto session = make_session(testing::chain_ontology(), Profile::Dl);
  table.classify_dl = [](const core::CoreOntology&, bool) -> std::expected<core::Taxonomy, DlError> {
    return std::unexpected(DlError::incomplete("dl operation exceeded 1s budget"));
  };
  auto failed = subclass(session, "A", "B", table);
  ASSERT_FALSE(failed.has_value());
  // The budget text was given to DlError::incomplete, which puts "consistency check incomplete: "
  // in front of it. The facade adds nothing further.
  EXPECT_EQ(failed.error().display(), "consistency check incomplete: dl operation exceeded 1s budget");
}

std::expected<bool, FacadeError> member(core::ReasoningSession& s, std::string_view i, std::string_view c,
                                        const Engines& e) {
  return facade_entails(s, EntailmentRequest{EntailmentRequest::ClassAssertion{ex(i), ex(c)}}, e);
}

TEST(ClassAssertionEntailment, ToldTypesOnMaterialisedCopies) {
  MaterialisingEngines fakes;
  core::CoreOntology o = testing::chain_ontology();
  ok(core::ontology_with_class_assertion(o, ex("i"), ex("A")));
  ok(core::ontology_with_individual(o, ex("j")));
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::SameIndividual{
                                     {id_of(o, "i"), id_of(o, "j")}}}));
  auto session = make_session(std::move(o), Profile::Rl);
  EXPECT_EQ(member(session, "i", "A", fakes.table), true);
  EXPECT_EQ(member(session, "j", "A", fakes.table), true);  // through sameAs
  // No taxonomy on this road: told types and their told superclasses count.
  EXPECT_EQ(member(session, "i", "B", fakes.table), true);
  EXPECT_EQ(member(session, "j", "C", fakes.table), true);
  EXPECT_EQ(member(session, "i", "D", fakes.table), false);
  // One run for each of the five queries, including the false one: the materialised copy is not
  // kept between queries. Adding a query above changes this number.
  EXPECT_EQ(fakes.runs, 5);
}

TEST(ClassAssertionEntailment, AutoOnAnRlOntologyTakesTheRlRoad) {
  MaterialisingEngines fakes;
  core::CoreOntology o = testing::chain_ontology();
  ok(core::ontology_with_class_assertion(o, ex("i"), ex("A")));
  // The functional property is what this test adds to the plain class chain, to give Auto an
  // ontology that belongs on the RL road.
  auto p = core::declare_entity(o, ex("fp"), core::EntityKind::ObjectProperty);
  ASSERT_TRUE(p.has_value());
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::FunctionalObjectProperty{*p}}));
  auto session = make_session(std::move(o), Profile::Auto);
  EXPECT_EQ(member(session, "i", "C", fakes.table), true);
  EXPECT_EQ(member(session, "i", "D", fakes.table), false);
  // Two queries, two runs. A count of zero would mean that Auto answered by a route that does not
  // materialise.
  EXPECT_EQ(fakes.runs, 2);
}

TEST(ClassAssertionEntailment, DlRoadUsesTheInstanceCheck) {
  Engines table = not_implemented_engines();
  // Holds the expression id of the latest instance check. It stays empty if the DL entry is never
  // called, so a true answer from elsewhere would fail the comparisons below.
  std::optional<core::CeId> asked;
  table.dl_entails_class_assertion = [&](core::ReasoningSession&, core::EntityId,
                                         core::CeId ce) -> std::expected<bool, DlError> {
    asked = ce;
    return true;
  };
  core::CoreOntology o = testing::chain_ontology();
  ok(core::ontology_with_class_assertion(o, ex("i"), ex("A")));
  {
    // A union: beyond what the EL engine decides, so the DL check is asked.
    core::DlStore& store = core::dl_store_mut(o);
    // Ids are taken from o while it still owns its content; after the move into the session they
    // have to come from session.ontology.
    const core::CeId c = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{id_of(o, "C")}});
    const core::CeId d = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{id_of(o, "D")}});
    const core::CeId both = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Or{{c, d}}});
    // C below "C or D" holds in every ontology, so the axiom entails nothing new. Its only effect
    // is to bring a union into the store.
    core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::SubClassOf{c, both}});
  }
  auto session = make_session(std::move(o), Profile::Dl);
  // A class without an expression is asked about on a copy that has one;
  // the session's own store stays as it was.
  const std::size_t before = session.ontology.dl_store().expressions.size();
  EXPECT_EQ(member(session, "i", "B", table), true);
  // New expressions are appended, so the first one interned on the copy has the old size as its
  // id. With 5 expressions stored, ids 0 to 4 are taken and B gets 5.
  EXPECT_EQ(asked, std::optional<core::CeId>(static_cast<core::CeId>(before)));
  EXPECT_EQ(session.ontology.dl_store().expressions.size(), before);
  // Now the session's own store has an expression for B, so the next query can ask about that id
  // without adding one.
  const auto ce = core::intern_class_expr(core::dl_store_mut(session.ontology),
                                          core::ClassExpr{core::ClassExpr::Atomic{id_of(session.ontology, "B")}});
  EXPECT_EQ(member(session, "i", "B", table), true);
  EXPECT_EQ(asked, std::optional<core::CeId>(ce));
}

// Takes local names in the order subject, property, object and expands each with ex.
std::expected<bool, FacadeError> related(core::ReasoningSession& s, std::string_view a, std::string_view p,
                                         std::string_view b, const Engines& e) {
  return facade_entails(
      s, EntailmentRequest{EntailmentRequest::ObjectPropertyAssertion{ex(a), ex(p), ex(b)}}, e);
}

TEST(PropertyAssertionEntailment, MaterialisedValuesAndSameAs) {
  MaterialisingEngines fakes;
  core::CoreOntology o = entity_ontology();
  ok(core::ontology_with_individual(o, ex("k")));
  ok(core::ontology_with_individual(o, ex("m")));
  // Ties k to j, while m is left unrelated to serve as the negative case.
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::SameIndividual{
                                     {id_of(o, "j"), id_of(o, "k")}}}));
  auto session = make_session(std::move(o), Profile::Rl);
  // The ids come from session.ontology because o has been moved from. Only j is returned by the
  // fake, so the true answer for k below must go through the SameIndividual axiom.
  fakes.values = {id_of(session.ontology, "j")};
  EXPECT_EQ(related(session, "i", "r", "j", fakes.table), true);
  EXPECT_EQ(related(session, "i", "r", "k", fakes.table), true);
  EXPECT_EQ(related(session, "i", "r", "m", fakes.table), false);
  // The same refusal as in the lookup table: an IRI that is both a class and an object property is
  // not accepted as a property here.
  auto bad = related(session, "i", "pun", "j", fakes.table);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(), "expected object property IRI: urn:ex:pun");
  auto unknown = related(session, "i", "r", "zz", fakes.table);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().display(), "unknown individual IRI: urn:ex:zz");
}

// The DL route adds the negated assertion to a copy and asks whether the copy is consistent.
// Inconsistent means the assertion is entailed, so the answer is the opposite of what the engine
// returns.
TEST(PropertyAssertionEntailment, DlRoadRefutesTheNegation) {
  Engines table = not_implemented_engines();
  // Captured by reference, so changing it later changes the fake's answer without replacing the
  // fake.
  bool consistent = false;
  std::size_t seen_axioms = 0;
  table.dl_consistent = [&](const core::CoreOntology& copy) -> std::expected<bool, DlError> {
    seen_axioms = copy.axiom_store().live_count();
    return consistent;
  };
  auto session = make_session(entity_ontology(), Profile::Dl);
  const auto before = session.ontology.axiom_store().live_count();
  EXPECT_EQ(related(session, "i", "r", "j", table), true);
  // Exactly one extra axiom is seen on the copy, and the next check shows that the session did not
  // receive it.
  EXPECT_EQ(seen_axioms, before + 1);
  EXPECT_EQ(session.ontology.axiom_store().live_count(), before);
  consistent = true;
  // The ontology states this very assertion, yet the answer is false. The result follows the
  // consistency check alone and is not read from told axioms.
  EXPECT_EQ(related(session, "i", "r", "j", table), false);
  table.dl_consistent = [](const core::CoreOntology&) -> std::expected<bool, DlError> {
    return std::unexpected(DlError::core(core::CoreError::consistency_incomplete()));
  };
  auto incomplete = related(session, "i", "r", "j", table);
  // An undecided check has to surface as an error. Turning it into false would claim that the
  // statement is not entailed.
  ASSERT_FALSE(incomplete.has_value());
  EXPECT_EQ(incomplete.error().kind(), FacadeError::Kind::Dl);
  EXPECT_EQ(incomplete.error().display(), "consistency check incomplete");
}

}  // namespace
}  // namespace kavrendil::facade
