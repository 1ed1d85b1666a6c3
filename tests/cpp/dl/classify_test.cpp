// The classification pipeline's routes, texts and timing line.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/taxonomy.hpp"
#include "dl/classify.hpp"
#include "dl/settings.hpp"
#include "fixture.hpp"
#include "parser/load.hpp"

namespace kavrendil::dl {
namespace {

using testing::id_of;
using testing::load_ofn;
using testing::ScopedEnv;

// The preview call is expected to fail with the unsupported constructs listed as ObjectOneOf, then
// HasKey. The document writes HasKey first, so the list order does not follow the text.
TEST(Classify, PreviewRefusesDlConstructsInCodeOrder) {
  const core::CoreOntology o = load_ofn(
      "HasKey(:A (:p) ()) EquivalentClasses(:B ObjectOneOf(:a)) SubClassOf(:C :D)");
  auto r = classify_dl(DlClassifyOptions{true}, o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "DL preview: DL preview does not support: [ObjectOneOf, HasKey]");
  EXPECT_TRUE(classify_dl(DlClassifyOptions{true}, load_ofn("SubClassOf(:C :D)")).has_value());
}

// A ⊑ C needs two told steps, and D ⊑ E needs that result inside a restriction: D has an
// r-successor in A, hence in C, and whatever has an r-successor in C is an E. The reversed C ⊑ A
// guards against a taxonomy that relates everything.
TEST(Classify, ElOntologiesTakeTheElRoadWithoutTableau) {
  const core::CoreOntology o = load_ofn(
      "SubClassOf(:A :B) SubClassOf(:B :C) SubClassOf(:D ObjectSomeValuesFrom(:r :A)) "
      "SubClassOf(ObjectSomeValuesFrom(:r :C) :E) EquivalentClasses(:F :G)");
  auto r = classify_dl(DlClassifyOptions{}, o);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  // The route is read through a separate call that describes the latest classification, so read it
  // before classifying anything else.
  EXPECT_FALSE(last_classify_route().tableau);
  EXPECT_TRUE(core::is_subclass(*r, id_of(o, "A"), id_of(o, "C")));
  EXPECT_TRUE(core::is_subclass(*r, id_of(o, "D"), id_of(o, "E")));
  EXPECT_TRUE(core::is_subclass(*r, id_of(o, "F"), id_of(o, "G")));
  EXPECT_FALSE(core::is_subclass(*r, id_of(o, "C"), id_of(o, "A")));
}

TEST(Classify, TimingLineHasTheTenKeysInOrder) {
  ScopedEnv perf("KAVRENDIL_DL_PERF", "1");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(classify_dl(DlClassifyOptions{}, load_ofn("SubClassOf(:A :B)")).has_value());
  const std::string line = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  // The comparison with the previous position is strict, so the first key must not stand at offset
  // 0 and two keys cannot match at one place.
  std::size_t at = 0;
  for (const char* key : {"detect_profile_s", "scan_constructs_s", "clausify_s", "saturation_s", "tableau_s",
                          "cardinality_derive_s", "el_classify_s", "defined_class_s", "taxonomy_post_s",
                          "total_s"}) {
    const std::size_t pos = line.find(fmt::format("\"{}\":", key));
    ASSERT_NE(pos, std::string::npos) << key;
    EXPECT_GT(pos, at);
    at = pos;
  }
  EXPECT_EQ(line.find(' '), std::string::npos);
  // A phase that took no time still prints a fraction, 0.0 and not 0, and the comma shows that
  // more keys follow.
  EXPECT_NE(line.find("\"tableau_s\":0.0,"), std::string::npos);
}

// Whole numbers keep their ".0", the closing brace after 0.00125 pins total_s as the last key, and
// the exponent is e-7 without the padding zero that printf would add.
TEST(Classify, PerfRecordWritesShortestNumbers) {
  ClassifyPerf perf;
  perf.tableau_s = 2.0;
  perf.total_s = 0.00125;
  perf.saturation_s = 1.5e-7;
  std::string out;
  print_classify_perf(perf, out);
  EXPECT_NE(out.find("\"tableau_s\":2.0"), std::string::npos) << out;
  EXPECT_NE(out.find("\"total_s\":0.00125}"), std::string::npos) << out;
  EXPECT_NE(out.find("\"saturation_s\":1.5e-7"), std::string::npos) << out;
}

TEST(Classify, EquivalenceSubsumptions) {
  // X is equivalent to a union, so its named operand Y lies below X. Z is only the filler of a
  // restriction, and an r-link to a Z says nothing about being a Z.
  const core::CoreOntology o = load_ofn("EquivalentClasses(:A :B :C) EquivalentClasses(:X ObjectUnionOf(:Y ObjectSomeValuesFrom(:r :Z)))");
  core::Taxonomy t;
  add_equivalence_subsumptions(o, t);
  // This searches the raw pair list without following chains, so all six ordered pairs among A, B
  // and C must be present as rows of their own.
  auto has = [&](const char* a, const char* b) {
    return std::ranges::find(t.subsumptions, std::pair{id_of(o, a), id_of(o, b)}) != t.subsumptions.end();
  };
  EXPECT_TRUE(has("Y", "X"));
  EXPECT_FALSE(has("Z", "X"));
  for (const char* a : {"A", "B", "C"}) {
    for (const char* b : {"A", "B", "C"}) {
      if (std::string(a) != b) EXPECT_TRUE(has(a, b)) << a << b;
    }
  }
}

// The tableau phase runs its tests on several threads; the taxonomy is the
// same whatever their number.
TEST(Classify, PizzaTaxonomyDoesNotDependOnThreadCount) {
  {
    ScopedEnv unset("KAVRENDIL_DL_MAX_WORKERS", nullptr);
    EXPECT_GE(dl_tableau_threads(), 1u);
    EXPECT_LE(dl_tableau_threads(), kDefaultTableauThreads);
  }
  auto o = parser::load_ontology(std::string(KAVRENDIL_SHARED_DATA_DIR) + "/pizza/pizza-2016.owl");
  ASSERT_TRUE(o.has_value());
  auto run = [&](const char* threads) {
    ScopedEnv n("KAVRENDIL_DL_MAX_WORKERS", threads);
    auto t = classify_dl(DlClassifyOptions{}, *o);
    EXPECT_TRUE(t.has_value());
    EXPECT_TRUE(last_classify_route().tableau_thread);
    // Both lists are sorted so that only their contents are compared, not the order in which rows
    // were added.
    auto subs = t->subsumptions;
    std::sort(subs.begin(), subs.end());
    auto unsat = t->unsatisfiable;
    std::sort(unsat.begin(), unsat.end());
    return std::make_pair(subs, unsat);
  };
  const auto one = run("1");
  const auto four = run("4");
  // Two empty results would also compare equal, so one run must be shown to hold rows.
  EXPECT_FALSE(one.first.empty());
  EXPECT_EQ(one, four);
}

}  // namespace
}  // namespace kavrendil::dl
