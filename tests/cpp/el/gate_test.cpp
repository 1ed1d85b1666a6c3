// The profile gate of the EL entry points and its texts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "el/el.hpp"
#include "profile/profile.hpp"
#include "fixture.hpp"

namespace kavrendil {
namespace {

using testing::Onto;

core::ParseMeta meta_with(std::set<core::OwlConstruct> mapped) {
  core::ParseMeta m;
  m.mapped_constructs = mapped;
  m.observed_constructs = mapped;
  return m;
}

TEST(ElGate, EmptyOntologyPasses) {
  Onto t;
  EXPECT_TRUE(el::require_el_profile(t.o).has_value());
  auto r = el::classify_el_traced(t.o, true);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->taxonomy.subsumptions.empty());
  EXPECT_TRUE(r->traces.empty());
}

TEST(ElGate, UnionIsRefusedWithTheDetectedProfile) {
  Onto t;
  t.gci(t.c("A"), t.disj({t.c("B"), t.c("C")}));
  auto r = el::classify_el(t.o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), el::ElError::Kind::NotEl);
  // Union alone: outside RL and outside QL, inside EL's outside set: Dl.
  EXPECT_EQ(r.error().display(), "ontology is not in OWL EL profile (detected Dl)");
}

TEST(ElGate, RefusedConstructReportsWhateverTheDetectorAnswers) {
  Onto t;
  t.sub("A", "B");
  // A universal on the right of SubClassOf lies outside EL and QL, inside
  // RL: the detector answers Rl.
  Onto u;
  u.gci(u.c("A"), u.all("r", u.c("B")));
  auto r = el::classify_el(u.o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "ontology is not in OWL EL profile (detected Rl)");
  // Recorded at load but not in the stores, its side is unknown: not RL.
  core::set_parse_meta(t.o, meta_with({core::OwlConstruct::ObjectAllValuesFrom}));
  core::clear_change_log(t.o);
  EXPECT_EQ(el::classify_el(t.o).error().display(), "ontology is not in OWL EL profile (detected Dl)");
  // With a union too it is outside all three: Dl.
  core::set_parse_meta(t.o, meta_with({core::OwlConstruct::ObjectUnionOf,
                                       core::OwlConstruct::ObjectAllValuesFrom}));
  EXPECT_EQ(el::classify_el(t.o).error().display(), "ontology is not in OWL EL profile (detected Dl)");
}

TEST(ElGate, ElConstructsPassWithoutDetection) {
  Onto t;
  t.sub("A", "B");
  core::set_parse_meta(t.o, meta_with({core::OwlConstruct::SubClassOfNamed, core::OwlConstruct::ObjectSomeValuesFrom,
                                       core::OwlConstruct::ObjectIntersectionOf, core::OwlConstruct::EquivalentClasses}));
  core::clear_change_log(t.o);
  EXPECT_TRUE(el::require_el_profile(t.o).has_value());
}

TEST(ElGate, SwrlOnlyPassesTheRuleIgnoringGate) {
  Onto t;
  t.sub("A", "B");
  t.dl(core::DlAxiom::SwrlRule{});
  EXPECT_FALSE(el::classify_el(t.o).has_value());
  EXPECT_FALSE(el::classify_el_traced(t.o, false).has_value());
  auto r = el::classify_el_ignoring_rules(t.o);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->subsumptions.size(), 1u);
}

TEST(ElGate, ErrorTexts) {
  EXPECT_EQ(el::ElError::not_el(profile::DetectedProfile::Rl).display(),
            "ontology is not in OWL EL profile (detected Rl)");
  EXPECT_EQ(el::ElError::profile(profile::ProfileError{"no profile detected"}).display(),
            "profile detection failed: no profile detected");
  EXPECT_EQ(el::ElError::core(core::CoreError::other("boom")).display(), "boom");
  EXPECT_EQ(el::ElError::message("lookup failed").display(), "lookup failed");
}

TEST(ElGate, TracesOnlyWhenRequested) {
  Onto t;
  t.sub("A", "B");
  t.sub("B", "C");
  auto off = el::classify_el_traced(t.o, false);
  ASSERT_TRUE(off.has_value());
  EXPECT_TRUE(off->traces.empty());
  auto on = el::classify_el_traced(t.o, true);
  ASSERT_TRUE(on.has_value());
  EXPECT_EQ(on->traces.size(), 1u);
}

// On several threads the gate runs beside the loading: the same verdict and
// text, and an ontology that passes gets the one-thread taxonomy, canonical
// ids included ("%23" read as "#").
TEST(ElGate, SameVerdictOnSeveralThreads) {
  Onto refused;
  refused.sub("A", "B");
  refused.gci(refused.c("A"), refused.disj({refused.c("B"), refused.c("C")}));
  Onto passes;
  auto hash = core::declare_entity(passes.o, "http://example.org/t%23A", core::EntityKind::Class).value();
  passes.sub("A", "B");
  passes.add(core::CoreAxiom::SubClassOf{hash, passes.cls("C")});
  const auto one = el::classify_el(passes.o, 1);
  ASSERT_TRUE(one.has_value());
  for (unsigned threads : {2u, 8u}) {
    auto r = el::classify_el(refused.o, threads);
    ASSERT_FALSE(r.has_value()) << threads;
    EXPECT_EQ(r.error().display(), "ontology is not in OWL EL profile (detected Dl)");
    auto traced = el::classify_el_traced(refused.o, false, threads);
    ASSERT_FALSE(traced.has_value());
    EXPECT_EQ(traced.error().kind(), el::ElError::Kind::NotEl);
    auto many = el::classify_el(passes.o, threads);
    ASSERT_TRUE(many.has_value()) << threads;
    EXPECT_EQ(many->subsumptions, one->subsumptions);
    EXPECT_EQ(many->equivalences, one->equivalences);
  }
  // A below B and below C, both under the id declared first.
  EXPECT_EQ(one->subsumptions, (std::vector<std::pair<core::EntityId, core::EntityId>>{{hash, passes.cls("B")}, {hash, passes.cls("C")}}));
}

}  // namespace
}  // namespace kavrendil

namespace kavrendil {
namespace {

using testing::Onto;

core::CeId intern(Onto& t, core::ClassExpr e) { return core::intern_class_expr(core::dl_store_mut(t.o), std::move(e)); }

// Everything inside OWL 2 EL passes the gate and is reasoned over; an
// ObjectOneOf of two individuals lies outside and is refused.
TEST(ElGate, AcceptsOwl2ElAndRefusesNominalSets) {
  Onto t;
  t.chain({"p", "q"}, "r");
  const auto a = t.ind("a");
  const auto b = t.ind("b");
  t.gci(t.c("A"), intern(t, core::ClassExpr::HasValue{core::PropExpr::atomic(t.prop("p")), a}));
  t.gci(t.c("B"), intern(t, core::ClassExpr::OneOf{{a}}));
  t.gci(t.c("C"), intern(t, core::ClassExpr::HasSelf{t.prop("p")}));
  t.dl(core::DlAxiom::HasKey{t.c("A"), {core::PropExpr::atomic(t.prop("p"))}, {}});
  auto accepted = el::classify_el(t.o);
  ASSERT_TRUE(accepted.has_value()) << accepted.error().display();
  t.gci(t.c("D"), intern(t, core::ClassExpr::OneOf{{a, b}}));
  auto refused = el::classify_el(t.o);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), el::ElError::Kind::NotEl);
}

// The rules of the profile's constructs, each on the smallest ontology that
// needs it.
TEST(ElRulesOwl2El, ChainsNominalsSelfTopAndBottom) {
  Onto t;
  // Chain of three: A -a-> -b-> -c-> Z gives A below "some d . Z".
  t.chain({"a", "b", "c"}, "d");
  t.gci(t.c("A"), t.some("a", t.some("b", t.some("c", t.c("Z")))));
  t.dl_equiv({t.c("DZ"), t.some("d", t.c("Z"))});
  // A nominal's asserted type reaches through ObjectHasValue.
  const auto paris = t.ind("paris");
  t.type("paris", "City");
  t.gci(t.c("V"), intern(t, core::ClassExpr::HasValue{core::PropExpr::atomic(t.prop("livesIn")), paris}));
  t.dl_equiv({t.c("Dweller"), t.some("livesIn", t.c("City"))});
  // A self restriction holds for the super-property too.
  t.subprop("loves", "admires");
  t.gci(t.c("S"), intern(t, core::ClassExpr::HasSelf{t.prop("loves")}));
  t.dl_equiv({t.c("Narc"), intern(t, core::ClassExpr::HasSelf{t.prop("admires")})});
  // Below owl:bottomObjectProperty: no successor can exist.
  auto bottom = *core::declare_entity(t.o, "http://www.w3.org/2002/07/owl#bottomObjectProperty",
                                      core::EntityKind::ObjectProperty);
  t.add(core::CoreAxiom::SubObjectPropertyOf{t.prop("never"), bottom});
  t.ex("E", "never", "Z");
  // Anything that exists makes everything related by owl:topObjectProperty.
  auto top = *core::declare_entity(t.o, "http://www.w3.org/2002/07/owl#topObjectProperty",
                                   core::EntityKind::ObjectProperty);
  t.gci(intern(t, core::ClassExpr::Some{core::PropExpr::atomic(top), t.c("T1")}), t.c("T2"));
  t.cls("Nothing");
  auto r = el::classify_el(t.o);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  auto has = [&](const char* a, const char* b) {
    return std::find(r->subsumptions.begin(), r->subsumptions.end(), std::pair{t.id(a), t.id(b)}) !=
           r->subsumptions.end();
  };
  EXPECT_TRUE(has("A", "DZ"));
  EXPECT_TRUE(has("V", "Dweller"));
  EXPECT_TRUE(has("S", "Narc"));
  EXPECT_TRUE(has("T1", "T2"));
  EXPECT_NE(std::find(r->unsatisfiable.begin(), r->unsatisfiable.end(), t.id("E")), r->unsatisfiable.end());
}

}  // namespace
}  // namespace kavrendil
