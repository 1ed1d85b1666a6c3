/*
 * Defines the report of what a load met: numbered construct codes, the sets and counters that hold
 * the findings, and a smaller summary. Codes enter the sets through the record functions, and a
 * mapped code is entered as observed too. The counters and warnings are plain fields that these
 * functions leave alone, so whoever fills the report must keep them up to date.
 */
#pragma once
// The load report kept with an ontology.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kavrendil::core {

// The values double as indices into the name table, so they must stay contiguous from 0 and in the
// table's order.
enum class OwlConstruct : std::uint8_t {
  SubClassOfNamed = 0,
  SubClassOfExistential = 1,
  SubClassOfIntersection = 2,
  ObjectIntersectionOf = 3,
  ObjectUnionOf = 4,
  ObjectComplementOf = 5,
  ObjectAllValuesFrom = 6,
  ObjectSomeValuesFrom = 7,
  ObjectOneOf = 8,
  ObjectCardinality = 9,
  ObjectHasValue = 10,
  ObjectHasSelf = 11,
  EquivalentClasses = 12,
  DisjointClasses = 13,
  DisjointObjectProperties = 14,
  DisjointUnion = 15,
  SubObjectPropertyOf = 16,
  SubObjectPropertyChain = 17,
  EquivalentObjectProperties = 18,
  InverseObjectProperties = 19,
  TransitiveObjectProperty = 20,
  SymmetricObjectProperty = 21,
  AsymmetricObjectProperty = 22,
  ReflexiveObjectProperty = 23,
  IrreflexiveObjectProperty = 24,
  FunctionalObjectProperty = 25,
  InverseFunctionalObjectProperty = 26,
  ObjectPropertyDomain = 27,
  ObjectPropertyRange = 28,
  HasKey = 29,
  IndividualEquality = 30,
  ClassAssertion = 31,
  ObjectPropertyAssertion = 32,
  DataPropertyAssertion = 33,
  DataPropertyAxiom = 34,
  Datatype = 35,
  SwrlRule = 36,
  Annotation = 37,
  Import = 38,
  Unknown = 39,
};
// One more than the last code, 39. It sizes the name table and must grow with the enum, otherwise
// a new code 40 would be named "Unknown".
inline constexpr std::size_t kOwlConstructCount = 40;
// Loading keeps at most this many warnings.
inline constexpr std::size_t kMaxParseWarnings = 10000;

// The code's name, e.g. "SubClassOfNamed" (also its debug text).
std::string_view owl_construct_name(OwlConstruct code);

struct ParseMeta {
  std::vector<std::string> warnings;
  // Sets, so recording a code again changes nothing and they tell which constructs occurred, not
  // how often.
  std::set<OwlConstruct> observed_constructs;
  std::set<OwlConstruct> mapped_constructs;
  std::uint64_t mapped_axiom_count = 0;
  std::uint64_t skipped_axiom_count = 0;
  std::uint64_t logical_axiom_count = 0;
  bool abox_inconsistent = false;

  // Compares every field, so the same warnings in another order make two reports unequal.
  bool operator==(const ParseMeta&) const = default;
};

// Owns its copy of the warnings, so it stays valid after the report changes or goes away. The
// construct sets and abox_inconsistent are not carried over.
struct ParseMetaSummary {
  std::vector<std::string> warnings;
  std::uint64_t mapped_axiom_count = 0;
  std::uint64_t skipped_axiom_count = 0;
  std::uint64_t logical_axiom_count = 0;

  bool operator==(const ParseMetaSummary&) const = default;
};

void record_observed_construct(ParseMeta& meta, OwlConstruct code);
// Into mapped_constructs, then observed_constructs.
void record_mapped_construct(ParseMeta& meta, OwlConstruct code);
ParseMetaSummary parse_meta_summary(const ParseMeta& meta);

}  // namespace kavrendil::core
