// Incremental EL sessions: full build, reuse, in-place update, the 0.5 share
// rule, and the engine-session slot.
#include <gtest/gtest.h>

#include "el/session.hpp"
#include "profile/profile.hpp"
#include "fixture.hpp"

namespace kavrendil {
namespace {

using el::ElSession;
using el::ElSessionPath;
using testing::Onto;

// Takes the ontology by value, so a caller passing t.o gives the session its own copy.
// Classification then changes s.ontology, with its change log, and leaves t.o as it was: read
// results from s, not from the fixture.
core::ReasoningSession make_session(core::CoreOntology o, bool incremental, bool traces = false) {
  core::ReasonerConfig config;
  config.incremental = incremental;
  config.record_traces = traces;
  config.profile = core::Profile::El;
  return core::new_reasoning_session(config, std::move(o)).value();
}

// The pointer is borrowed: the reasoning session owns the object, and a later classification may
// replace it, so fetch it again after each run.
ElSession* slot(core::ReasoningSession& s) { return s.engine_session_as<ElSession>(); }

// Puts the edges in a set, so that results of two paths compare as relations, whatever order each
// path lists them in. Where order itself matters, compare the subsumptions directly.
std::set<std::pair<core::EntityId, core::EntityId>> pairs(const core::Taxonomy& t) {
  return {t.subsumptions.begin(), t.subsumptions.end()};
}

// An engine session of another type and profile, with no state, used to fill the slot with
// something the EL code cannot take over.
class OtherEngineSession : public core::EngineSession {
 public:
  std::string debug() const override { return "Other"; }
  core::Profile profile() const override { return core::Profile::Rl; }
  void reset() override {}
};

TEST(ElSessionTest, FirstClassificationBuildsAndLeavesASession) {
  Onto t;
  t.sub("A", "B");
  auto s = make_session(t.o, true);
  auto r = el::classify_el_incremental(s);
  ASSERT_TRUE(r.has_value());
  ASSERT_NE(slot(s), nullptr);
  EXPECT_EQ(slot(s)->last_path, ElSessionPath::Full);
  // The revision is read from s.ontology, the session's copy, which is the ontology that was
  // classified. With the log emptied as well, a later run can tell that nothing has changed since.
  EXPECT_EQ(slot(s)->last_revision, s.ontology.revision());
  EXPECT_TRUE(s.ontology.change_log().empty());
  // The expected text takes in the revision's own debug output, so the test does not depend on the
  // number of revisions the fixture used up.
  EXPECT_EQ(slot(s)->debug(),
            "ElSession { last_revision: " + s.ontology.revision().debug() + ", record_traces: false, .. }");
  EXPECT_EQ(slot(s)->profile(), core::Profile::El);
}

TEST(ElSessionTest, UnchangedOntologyIsReused) {
  Onto t;
  t.sub("A", "B");
  t.sub("B", "C");
  auto s = make_session(t.o, true);
  auto first = el::classify_el_incremental(s);
  auto second = el::classify_el_incremental(s);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(slot(s)->last_path, ElSessionPath::Reuse);
  EXPECT_EQ(first->taxonomy.subsumptions, second->taxonomy.subsumptions);
  EXPECT_TRUE(second->traces.empty());
}

// Reuse derives nothing, so it can return only the traces the session already holds. A session
// built without traces therefore gives none, even when they are now asked for.
TEST(ElSessionTest, ReuseWithTracesOnlyWhenBothAsked) {
  Onto t;
  t.sub("A", "B");
  t.sub("B", "C");
  auto first = el::el_session_classify(t.o, std::nullopt, false);
  ASSERT_TRUE(first.has_value());
  // The session is moved into the call. After this, first->first may still be read, but
  // first->second is spent.
  auto reused = el::el_session_classify(t.o, std::move(first->second), true);
  ASSERT_TRUE(reused.has_value());
  EXPECT_EQ(reused->second.last_path, ElSessionPath::Reuse);
  EXPECT_TRUE(reused->first.traces.empty());
  // The flag follows the latest request, although the reused session had no traces to give. It is
  // not proof that the earlier facts were traced.
  EXPECT_TRUE(reused->second.record_traces);

  auto traced = el::el_session_classify(t.o, std::nullopt, true);
  // A < B and B < C are told and leave no trace; only the derived A < C does, hence one.
  EXPECT_EQ(traced->first.traces.size(), 1u);
  auto again = el::el_session_classify(t.o, std::move(traced->second), true);
  EXPECT_EQ(again->second.last_path, ElSessionPath::Reuse);
  EXPECT_EQ(again->first.traces.size(), 1u);
}

TEST(ElSessionTest, AdditionUpdatesInPlaceAndMatchesAFullBuild) {
  Onto t;
  t.sub("A", "B");
  t.ex("B", "r", "C");
  // E/F and G/H are unrelated to the additions below. Their groups stay untouched and keep the
  // share of touched groups low enough for an update.
  t.sub("E", "F");
  t.sub("G", "H");
  auto first = el::el_session_classify(t.o, std::nullopt, false);
  ASSERT_TRUE(first.has_value());
  // A general axiom with an existential on the left, and a new class.
  t.gci(t.some("r", t.c("C")), t.c("D"));
  // The general axiom above writes no log entry of its own; this told axiom does, which lets the
  // run go by update instead of a rebuild. It also brings in a class that the earlier index has
  // not seen.
  t.sub("New", "A");
  auto second = el::el_session_classify(t.o, std::move(first->second), false);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->second.last_path, ElSessionPath::Incremental);
  EXPECT_TRUE(t.o.change_log().empty());
  // Passing no session forces a build from nothing on the same axioms, which serves as the
  // reference for the update.
  auto full = el::el_session_classify(t.o, std::nullopt, false);
  EXPECT_EQ(pairs(second->first.taxonomy), pairs(full->first.taxonomy));
  // Derived by joining old and new: the earlier link from B over r to C now meets the added axiom
  // with "some r . C" on its left.
  EXPECT_TRUE(pairs(second->first.taxonomy).contains({t.id("B"), t.id("D")}));
  EXPECT_TRUE(pairs(second->first.taxonomy).contains({t.id("New"), t.id("A")}));
}

// The told sameAs / differentFrom clash is worked out again only when an
// addition names either kind: a differentFrom between two individuals told
// the same turns the incremental answer inconsistent, and it stays so.
TEST(ElSessionTest, DifferentFromAddedAfterSameAsClashes) {
  Onto t;
  t.sub("A", "B");
  t.type("i", "A");
  t.same({"i", "j"});
  // Four unrelated pairs supply untouched groups, so that each single-axiom step below stays
  // within the share rule and goes by update.
  for (const char* name : {"E", "F", "G", "H"}) t.sub(name, std::string(name) + "2");
  auto first = el::el_session_classify(t.o, std::nullopt, false);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->first.inconsistent);
  EXPECT_EQ(first->second.individuals_clash, false);
  // Updates t.o in place from the given session, compares the answer with a build from nothing,
  // and hands the updated session back. The steps must be chained in this order, since each one
  // starts from the session the last one left.
  auto step = [&](std::optional<ElSession> previous, bool inconsistent) {
    auto next = el::el_session_classify(t.o, std::move(previous), false);
    EXPECT_TRUE(next.has_value());
    EXPECT_EQ(next->second.last_path, ElSessionPath::Incremental);
    EXPECT_EQ(next->first.inconsistent, inconsistent);
    EXPECT_EQ(next->second.individuals_clash, inconsistent);
    // The reference run works on a copy because a classification changes the ontology it is given,
    // at the least by emptying its log.
    core::CoreOntology copy = t.o;
    auto full = el::el_session_classify(copy, std::nullopt, false);
    EXPECT_EQ(full->first.inconsistent, inconsistent);
    EXPECT_EQ(pairs(next->first.taxonomy), pairs(full->first.taxonomy));
    // The explicit move is needed: a member of a local is not moved from implicitly on return.
    return std::move(next->second);
  };
  // Names neither sameAs nor differentFrom, so the stored answer, no clash, has to carry over.
  t.sub("C", "A");
  ElSession kept = step(std::move(first->second), false);
  // The individuals are given in the opposite order to the sameAs, j before i, as the clash must
  // not depend on order.
  t.add(core::CoreAxiom::DifferentIndividuals{{t.ind("j"), t.ind("i")}});
  kept = step(std::move(kept), true);
  // Again a plain class axiom: the clash found one step earlier must survive an update that has no
  // reason to work it out again.
  t.sub("D", "C");
  (void)step(std::move(kept), true);
}

// A differentFrom added between individuals a nominal made one element
// clashes on the incremental path as in a full run.
TEST(ElSessionTest, DifferentFromAddedAfterANominalMadeThemOne) {
  Onto t;
  // A lies below the nominal of j, and i is an A, so i and j are one element. No sameAs is told,
  // so a look at told sameAs groups alone would not find the clash.
  t.gci(t.c("A"), t.one("j"));
  t.type("i", "A");
  for (const char* name : {"E", "F", "G", "H"}) t.sub(name, std::string(name) + "2");
  auto first = el::el_session_classify(t.o, std::nullopt, false);
  ASSERT_TRUE(first.has_value());
  // Still consistent: without a differentFrom, two names may stand for one element.
  EXPECT_FALSE(first->first.inconsistent);
  t.add(core::CoreAxiom::DifferentIndividuals{{t.ind("j"), t.ind("i")}});
  auto next = el::el_session_classify(t.o, std::move(first->second), false);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->second.last_path, ElSessionPath::Incremental);
  EXPECT_TRUE(next->first.inconsistent);
  core::CoreOntology copy = t.o;
  auto full = el::el_session_classify(copy, std::nullopt, false);
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE(full->first.inconsistent);
}

// A classification empties the change log; what was added after the load
// must still count in the census (routing and completeness read it).
TEST(ElSessionTest, CensusKeepsWhatWasAddedAfterTheLoadReport) {
  Onto t;
  t.sub("A", "B");
  core::ParseMeta meta;
  // Stands for what a parser would have reported at load: one kind of construct, matching the one
  // axiom in the ontology.
  meta.mapped_constructs = {core::OwlConstruct::SubClassOfNamed};
  core::set_parse_meta(t.o, meta);
  // Puts the ontology in the state after a load, with nothing pending, so the census below can
  // come from the load report alone.
  core::clear_change_log(t.o);
  EXPECT_EQ(profile::construct_census(t.o), meta.mapped_constructs);
  auto first = el::el_session_classify(t.o, std::nullopt, false);
  ASSERT_TRUE(first.has_value());
  // Uses a construct the load report does not list. Until the next classification the change log
  // has it; afterwards the census must know it from elsewhere.
  t.ex("A", "r", "C");
  auto second = el::el_session_classify(t.o, std::move(first->second), false);
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(t.o.change_log().empty());
  EXPECT_TRUE(profile::construct_census(t.o).contains(core::OwlConstruct::SubClassOfExistential));
  EXPECT_TRUE(profile::construct_census(t.o).contains(core::OwlConstruct::SubClassOfNamed));
}

TEST(ElSessionTest, IncrementalTracesHoldOnlyTheUpdate) {
  Onto t;
  t.sub("A", "B");
  t.sub("B", "C");
  t.sub("X", "Y");
  t.sub("P", "Q");
  auto first = el::el_session_classify(t.o, std::nullopt, true);
  ASSERT_EQ(first->first.traces.size(), 1u);
  // C < D is told and gives no trace. Through it the run derives A < D and B < D, while A < C from
  // the first run is not traced again, so a full proof needs the traces of both runs.
  t.sub("C", "D");
  auto second = el::el_session_classify(t.o, std::move(first->second), true);
  ASSERT_EQ(second->second.last_path, ElSessionPath::Incremental);
  for (const auto& tr : second->first.traces) EXPECT_EQ(tr.conclusion.b, t.id("D"));
  EXPECT_EQ(second->first.traces.size(), 2u);  // A < D and B < D
}

// Taking A < B away also takes away what was derived from it, here A < C, so the earlier facts
// cannot be kept and the run starts over.
TEST(ElSessionTest, RemovalRebuilds) {
  Onto t;
  auto id = t.sub("A", "B");
  t.sub("B", "C");
  auto first = el::el_session_classify(t.o, std::nullopt, false);
  ASSERT_TRUE(core::remove_axiom(t.o, id).has_value());
  auto second = el::el_session_classify(t.o, std::move(first->second), false);
  EXPECT_EQ(second->second.last_path, ElSessionPath::Full);
  EXPECT_FALSE(pairs(second->first.taxonomy).contains({t.id("A"), t.id("B")}));
}

// The run has to notice that the DL store differs from what the session was built on, even though
// the revision and the log say nothing. With no log entry to start an update from, it rebuilds.
TEST(ElSessionTest, DlStoreChangeWithoutLogRebuilds) {
  Onto t;
  t.sub("A", "B");
  auto first = el::el_session_classify(t.o, std::nullopt, false);
  t.gci(t.c("B"), t.c("C"));  // no revision change, no log entry
  auto second = el::el_session_classify(t.o, std::move(first->second), false);
  EXPECT_EQ(second->second.last_path, ElSessionPath::Full);
  EXPECT_TRUE(pairs(second->first.taxonomy).contains({t.id("B"), t.id("C")}));
}

struct ShareCase {
  const char* name;
  // Picks the addition: 2 gives a single subclass axiom, and any other value gives the three-way
  // equivalence.
  int groups_touched;
  ElSessionPath path;
};

class ShareRule : public ::testing::TestWithParam<ShareCase> {};

TEST_P(ShareRule, HalfOrLessUpdatesInPlace) {
  Onto t;
  // Declaring the classes first, in order, gives them rising ids. The smallest ids of the four
  // pairs are then a, c, e and g, which makes exactly four groups.
  for (auto n : {"a", "b", "c", "d", "e", "f", "g", "h"}) t.cls(n);
  t.sub("a", "b");
  t.sub("c", "d");
  t.sub("e", "f");
  t.sub("g", "h");
  auto first = el::el_session_classify(t.o, std::nullopt, false);
  ASSERT_EQ(first->second.group_axioms.size(), 4u);
  // a < c touches the groups of a and c, 2 of 4 or 0.5. The equivalence of a, c and e touches
  // three, 0.75, which is over the limit.
  if (GetParam().groups_touched == 2) t.sub("a", "c");
  else t.equiv({"a", "c", "e"});
  auto second = el::el_session_classify(t.o, std::move(first->second), false);
  EXPECT_EQ(second->second.last_path, GetParam().path);
}

// The two cases sit on either side of the limit and fix that a share of exactly one half still
// updates in place.
INSTANTIATE_TEST_SUITE_P(Cases, ShareRule,
                         ::testing::Values(ShareCase{"two_of_four", 2, ElSessionPath::Incremental},
                                           ShareCase{"three_of_four", 3, ElSessionPath::Full}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty ontology has no groups to take a share of, 0 of 0, and this must count as within the
// limit, not as a reason to rebuild.
TEST(ElSessionTest, SessionWithoutGroupsUpdatesInPlace) {
  Onto t;
  auto first = el::el_session_classify(t.o, std::nullopt, false);
  EXPECT_TRUE(first->second.group_axioms.empty());
  t.sub("A", "B");
  auto second = el::el_session_classify(t.o, std::move(first->second), false);
  EXPECT_EQ(second->second.last_path, ElSessionPath::Incremental);
  EXPECT_TRUE(pairs(second->first.taxonomy).contains({t.id("A"), t.id("B")}));
}

TEST(ElSessionTest, AxiomGroupsKeyedBySmallestId) {
  Onto t;
  std::vector<core::EntityId> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(t.cls("c" + std::to_string(i)));
  auto first = t.add(core::CoreAxiom::SubClassOf{ids[7], ids[3]});
  auto second = t.add(core::CoreAxiom::SubClassOf{ids[3], ids[1]});
  // The first result maps an entity to the key of its group, and the second maps a key to the
  // axioms filed under it.
  auto [groups, lists] = el::build_axiom_groups(t.o);
  EXPECT_EQ(groups[ids[7]], ids[3]);
  // ids[3] occurs in both axioms and goes to the smaller key, ids[1]. The mapping is not followed
  // further: ids[7] stays with ids[3], and the first axiom stays listed there.
  EXPECT_EQ(groups[ids[3]], ids[1]);
  EXPECT_EQ(lists[ids[3]], std::vector<core::AxiomId>{first});
  EXPECT_EQ(lists[ids[1]], std::vector<core::AxiomId>{second});
  // ids[5] occurs in no axiom and so adds no key; only the group of ids[7] is affected.
  absl::flat_hash_set<core::EntityId> changed{ids[7], ids[5]};
  auto affected = el::affected_entries(changed, groups);
  EXPECT_EQ(affected, (absl::flat_hash_set<std::uint32_t>{ids[3]}));
}

TEST(ElSessionTest, NonIncrementalIsCanonicalAndEmptiesTheSlot) {
  Onto t;
  auto hash = core::declare_entity(t.o, "http://example.org/t%23A", core::EntityKind::Class).value();
  (void)hash;
  t.sub("A", "B");
  auto s = make_session(t.o, false);
  // The slot is filled beforehand so that finding it empty afterwards shows that the run cleared
  // it.
  core::set_engine_session(s, std::make_unique<ElSession>());
  auto r = el::classify_el_incremental(s);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(s.engine_session, nullptr);
  // Checked on the list itself, since pairs() would sort the edges and hide a wrong order.
  EXPECT_TRUE(std::is_sorted(r->taxonomy.subsumptions.begin(), r->taxonomy.subsumptions.end()));
}

TEST(ElSessionTest, GateFailureKeepsTheSlot) {
  Onto t;
  t.sub("A", "B");
  auto s = make_session(t.o, true);
  ASSERT_TRUE(el::classify_el_incremental(s).has_value());
  ElSession* before = slot(s);
  ASSERT_NE(before, nullptr);
  // The rule goes into s.ontology, because the session works on its own copy and would not see a
  // change to t.o.
  core::dl_store_push_axiom(core::dl_store_mut(s.ontology), core::DlAxiom::SwrlRule{});
  auto r = el::classify_el_incremental(s);
  ASSERT_FALSE(r.has_value());
  // The same pointer means that the refused run left the earlier session in place, neither taken
  // out nor rebuilt.
  EXPECT_EQ(slot(s), before);
}

TEST(ElSessionTest, AnotherEnginesSessionIsDropped) {
  Onto t;
  t.sub("A", "B");
  auto s = make_session(t.o, true);
  core::set_engine_session(s, std::make_unique<OtherEngineSession>());
  // Taking finds a session of the wrong type: it returns nothing and still empties the slot.
  EXPECT_FALSE(el::take_el_session(s).has_value());
  EXPECT_EQ(s.engine_session, nullptr);
  // The call above emptied the slot, so it is filled again to send the foreign session through a
  // whole classification.
  core::set_engine_session(s, std::make_unique<OtherEngineSession>());
  ASSERT_TRUE(el::classify_el_incremental(s).has_value());
  ASSERT_NE(slot(s), nullptr);
  EXPECT_EQ(slot(s)->last_path, ElSessionPath::Full);
}

TEST(ElSessionTest, ResetGivesAnEmptySession) {
  Onto t;
  t.sub("A", "B");
  // Traces are on and one axiom is told, so the flag and the groups hold something for reset to
  // clear.
  auto r = el::el_session_classify(t.o, std::nullopt, true);
  ElSession s = std::move(r->second);
  s.reset();
  EXPECT_EQ(s.last_revision, core::OntologyRevision{});
  EXPECT_FALSE(s.record_traces);
  EXPECT_TRUE(s.group_axioms.empty());
  EXPECT_EQ(s.index.fact_count(), 0u);
}

}  // namespace
}  // namespace kavrendil

namespace kavrendil {
namespace {

// Additions the in-place update must meet on what it made before (self-edges,
// asserted objects) or cannot take at all (a sameAs group): the result is
// the fresh classification's, by update where it is exact.
struct UpdateCase {
  const char* name;
  // base runs before the first classification and added after it. Both are plain function
  // pointers, so the lambdas in the table cannot capture anything.
  void (*base)(Onto&);
  void (*added)(Onto&);
  ElSessionPath path;
  bool inconsistent;
  // Edges that the fresh result must contain. This is a sample, not the whole taxonomy; the full
  // comparison is between the two runs.
  std::vector<std::pair<const char*, const char*>> expected;
};

core::CeId self(Onto& t, const std::string& p) {
  return core::intern_class_expr(core::dl_store_mut(t.o), core::ClassExpr::HasSelf{t.prop(p)});
}

// Each entry gives its ontology in two parts. The path is part of the expectation: an addition
// that cannot be taken in place has to show a full build, not just the right answer.
const UpdateCase kUpdateCases[] = {
    {"left self restriction on an existing self-edge",
     [](Onto& t) { t.gci(t.c("A"), self(t, "r")); },
     [](Onto& t) { t.gci(self(t, "r"), t.c("B")); },
     ElSessionPath::Incremental, false, {{"A", "B"}}},
    {"range of a property with a self-edge",
     [](Onto& t) { t.gci(t.c("A"), self(t, "r")); },
     [](Onto& t) { t.range("r", "C"); },
     ElSessionPath::Incremental, false, {{"A", "C"}}},
    {"range of a property with an asserted object",
     [](Onto& t) {
       // b is an X, and X is disjoint from C. Once the range of r becomes C, b as the object of an
       // r assertion is in both, so the ontology turns inconsistent.
       t.rel("a", "r", "b");
       t.type("b", "X");
       t.disjoint({"C", "X"});
     },
     [](Onto& t) { t.range("r", "C"); },
     ElSessionPath::Incremental, true, {}},
    {"left self restriction over a transitive property on a cycle through a nominal",
     [](Onto& t) {
       // Every A is the element o. From A over r to C and back to A leads from o to o, and
       // transitivity makes that one r step, so A has the self restriction.
       t.transitive("r");
       t.gci(t.c("A"), core::intern_class_expr(core::dl_store_mut(t.o), core::ClassExpr::OneOf{{t.ind("o")}}));
       t.ex("A", "r", "C");
       t.ex("C", "r", "A");
     },
     [](Onto& t) { t.gci(self(t, "r"), t.c("B")); },
     ElSessionPath::Incremental, false, {{"A", "B"}}},
    {"sameAs group",
     [](Onto& t) {
       // Apart, a in X and b in Y are fine. Made one, they put a single element in two disjoint
       // classes.
       t.type("a", "X");
       t.type("b", "Y");
       t.disjoint({"X", "Y"});
     },
     [](Onto& t) { t.same({"a", "b"}); },
     ElSessionPath::Full, true, {}},
    // The engine looks the built-in properties up when it is built: one
    // first named by an addition must count as what it is.
    {"assertion over owl:bottomObjectProperty named only by the addition",
     [](Onto& t) { t.type("a", "X"); },
     [](Onto& t) { t.rel("a", "bottomObjectProperty", "a"); },
     ElSessionPath::Full, true, {}},
    {"sub-property of owl:bottomObjectProperty named only by the addition",
     [](Onto& t) { t.rel("a", "r", "b"); },
     [](Onto& t) { t.subprop("r", "bottomObjectProperty"); },
     ElSessionPath::Full, true, {}},
    {"domain of owl:topObjectProperty named only by the addition",
     [](Onto& t) { t.sub("C", "D"); },
     [](Onto& t) { t.domain("topObjectProperty", "D"); },
     ElSessionPath::Full, false, {{"Top1", "D"}}},
};

TEST(ElSessionTest, AdditionsMatchAFreshClassification) {
  for (const UpdateCase& c : kUpdateCases) {
    SCOPED_TRACE(c.name);
    Onto t;
    // Names A and Top1 for all cases. In the last one the domain of the top property holds for
    // everything, so even Top1, which has no links, must come below D.
    t.sub("A", "Top1");
    c.base(t);
    auto first = el::el_session_classify(t.o, std::nullopt, false);
    ASSERT_TRUE(first.has_value());
    c.added(t);
    // Z and Z2 occur in no earlier axiom, so this addition touches no existing group and does not
    // add to the share.
    t.sub("Z", "Z2");  // a told addition makes DL store additions visible
    auto second = el::el_session_classify(t.o, std::move(first->second), false);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->second.last_path, c.path);
    auto fresh = el::el_session_classify(t.o, std::nullopt, false);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(second->first.inconsistent, c.inconsistent);
    EXPECT_EQ(fresh->first.inconsistent, c.inconsistent);
    EXPECT_EQ(pairs(second->first.taxonomy), pairs(fresh->first.taxonomy));
    EXPECT_EQ(second->first.taxonomy.equivalences, fresh->first.taxonomy.equivalences);
    for (auto [sub, sup] : c.expected) EXPECT_TRUE(pairs(fresh->first.taxonomy).contains({t.id(sub), t.id(sup)}));
  }
}

}  // namespace
}  // namespace kavrendil
