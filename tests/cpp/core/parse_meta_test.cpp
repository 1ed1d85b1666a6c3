/*
 * Pins the numeric codes and names of the OWL constructs, then checks how recording fills the two
 * construct sets and what the summary carries over.
 */
#include <gtest/gtest.h>

#include "core/parse_meta.hpp"

namespace kavrendil::core {
namespace {

// Codes are cast from plain numbers, so moving an enumerator breaks the test. Unknown has the last
// code, 39, which makes the count 40.
TEST(ParseMeta, ConstructCodesAndNames) {
  struct Case {
    int code;
    const char* name;
  };
  const Case cases[] = {{0, "SubClassOfNamed"},  {9, "ObjectCardinality"},       {15, "DisjointUnion"},
                        {19, "InverseObjectProperties"}, {26, "InverseFunctionalObjectProperty"},
                        {30, "IndividualEquality"}, {34, "DataPropertyAxiom"}, {36, "SwrlRule"},
                        {38, "Import"},           {39, "Unknown"}};
  for (const auto& c : cases) EXPECT_EQ(owl_construct_name(static_cast<OwlConstruct>(c.code)), c.name);
  EXPECT_EQ(kOwlConstructCount, 40u);
  EXPECT_EQ(sizeof(OwlConstruct), 1u);
}

TEST(ParseMeta, RecordingAndSummary) {
  ParseMeta meta;
  record_observed_construct(meta, OwlConstruct::Import);
  record_mapped_construct(meta, OwlConstruct::ClassAssertion);
  record_mapped_construct(meta, OwlConstruct::SubClassOfNamed);
  EXPECT_EQ(meta.mapped_constructs, (std::set<OwlConstruct>{OwlConstruct::SubClassOfNamed, OwlConstruct::ClassAssertion}));
  // Recording a construct as mapped also records it as observed: Import plus the two mapped ones
  // make 3.
  EXPECT_EQ(meta.observed_constructs.size(), 3u);
  EXPECT_EQ(*meta.observed_constructs.begin(), OwlConstruct::SubClassOfNamed);  // ordered by code
  meta.warnings = {"w1", "w2"};
  // The three counts differ so that a summary with swapped fields would not compare equal.
  meta.mapped_axiom_count = 3;
  meta.skipped_axiom_count = 2;
  meta.logical_axiom_count = 1;
  EXPECT_EQ(parse_meta_summary(meta), (ParseMetaSummary{{"w1", "w2"}, 3, 2, 1}));
}

}  // namespace
}  // namespace kavrendil::core
