/*
 * Turns construct codes into names, records codes in a load report's sets and copies out its short
 * form. The functions keep no state of their own; they work on the report passed in.
 */
#include "core/parse_meta.hpp"

#include <array>

namespace kavrendil::core {

namespace {
// Indexed by the enum's numeric value, so the order must match it: entry 16 is
// "SubObjectPropertyOf", as is code 16. A missing entry would still compile and leave an empty
// name at the end.
constexpr std::array<std::string_view, kOwlConstructCount> kNames = {
    "SubClassOfNamed", "SubClassOfExistential", "SubClassOfIntersection", "ObjectIntersectionOf",
    "ObjectUnionOf", "ObjectComplementOf", "ObjectAllValuesFrom", "ObjectSomeValuesFrom", "ObjectOneOf",
    "ObjectCardinality", "ObjectHasValue", "ObjectHasSelf", "EquivalentClasses", "DisjointClasses",
    "DisjointObjectProperties", "DisjointUnion", "SubObjectPropertyOf", "SubObjectPropertyChain",
    "EquivalentObjectProperties", "InverseObjectProperties", "TransitiveObjectProperty",
    "SymmetricObjectProperty", "AsymmetricObjectProperty", "ReflexiveObjectProperty",
    "IrreflexiveObjectProperty", "FunctionalObjectProperty", "InverseFunctionalObjectProperty",
    "ObjectPropertyDomain", "ObjectPropertyRange", "HasKey", "IndividualEquality", "ClassAssertion",
    "ObjectPropertyAssertion", "DataPropertyAssertion", "DataPropertyAxiom", "Datatype", "SwrlRule",
    "Annotation", "Import", "Unknown"};
}  // namespace

std::string_view owl_construct_name(OwlConstruct code) {
  // A value cast from an integer may lie outside the table; from 40 on it reads as "Unknown".
  const auto i = static_cast<std::size_t>(code);
  return i < kNames.size() ? kNames[i] : "Unknown";
}

void record_observed_construct(ParseMeta& meta, OwlConstruct code) { meta.observed_constructs.insert(code); }

void record_mapped_construct(ParseMeta& meta, OwlConstruct code) {
  meta.mapped_constructs.insert(code);
  meta.observed_constructs.insert(code);
}

ParseMetaSummary parse_meta_summary(const ParseMeta& meta) {
  // Filled by position: the three counts share one type, so swapping two would compile unnoticed.
  return ParseMetaSummary{meta.warnings, meta.mapped_axiom_count, meta.skipped_axiom_count,
                          meta.logical_axiom_count};
}

}  // namespace kavrendil::core
