// The profile gate of the EL entry points and its texts.
#include <gtest/gtest.h>

#include "el/el.hpp"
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
  // A universal restriction alone lies outside EL and RL but inside QL: the
  // detector answers Ql.
  core::set_parse_meta(t.o, meta_with({core::OwlConstruct::ObjectAllValuesFrom}));
  core::clear_change_log(t.o);
  auto r = el::classify_el(t.o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "ontology is not in OWL EL profile (detected Ql)");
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
  EXPECT_EQ(el::ElError::profile_mismatch(core::Profile::El, core::Profile::DlPreview).display(),
            "expected profile El, got DlPreview");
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

}  // namespace
}  // namespace kavrendil
