// What the functional-syntax and OWL/XML readers share.
//
// Construct names, in the order the readers' word enums list them (ranges of
// those enums stand for groups such as "class expression"). Each reader
// expands the lists into its own enum and lookup table, beside the words only
// its syntax has.
#pragma once

#define KAVRENDIL_OWL_ENTITY_WORDS(W) \
  W(Class) W(Datatype) W(ObjectProperty) W(DataProperty) W(AnnotationProperty) W(NamedIndividual)

// Object property expressions, then class expressions.
#define KAVRENDIL_OWL_EXPRESSION_WORDS(W)                                                                   \
  W(ObjectInverseOf) W(ObjectPropertyChain)                                                                 \
  W(ObjectIntersectionOf) W(ObjectUnionOf) W(ObjectComplementOf) W(ObjectOneOf) W(ObjectSomeValuesFrom)     \
  W(ObjectAllValuesFrom) W(ObjectHasValue) W(ObjectHasSelf) W(ObjectMinCardinality) W(ObjectMaxCardinality) \
  W(ObjectExactCardinality) W(DataSomeValuesFrom) W(DataAllValuesFrom) W(DataHasValue) W(DataMinCardinality) \
  W(DataMaxCardinality) W(DataExactCardinality)

#define KAVRENDIL_OWL_DATA_RANGE_WORDS(W) \
  W(DataIntersectionOf) W(DataUnionOf) W(DataComplementOf) W(DataOneOf) W(DatatypeRestriction)

#define KAVRENDIL_OWL_AXIOM_WORDS(W)                                                                        \
  W(SubClassOf) W(EquivalentClasses) W(DisjointClasses) W(DisjointUnion) W(SubObjectPropertyOf)             \
  W(EquivalentObjectProperties) W(DisjointObjectProperties) W(InverseObjectProperties)                      \
  W(ObjectPropertyDomain) W(ObjectPropertyRange) W(FunctionalObjectProperty)                                \
  W(InverseFunctionalObjectProperty) W(ReflexiveObjectProperty) W(IrreflexiveObjectProperty)                \
  W(SymmetricObjectProperty) W(AsymmetricObjectProperty) W(TransitiveObjectProperty) W(SubDataPropertyOf)   \
  W(EquivalentDataProperties) W(DisjointDataProperties) W(DataPropertyDomain) W(DataPropertyRange)          \
  W(FunctionalDataProperty) W(DatatypeDefinition) W(HasKey) W(SameIndividual) W(DifferentIndividuals)      \
  W(ClassAssertion) W(ObjectPropertyAssertion) W(NegativeObjectPropertyAssertion) W(DataPropertyAssertion) \
  W(NegativeDataPropertyAssertion) W(AnnotationAssertion) W(SubAnnotationPropertyOf)                        \
  W(AnnotationPropertyDomain) W(AnnotationPropertyRange)

#define KAVRENDIL_OWL_RULE_WORDS(W)                                                                  \
  W(DLSafeRule) W(Body) W(Head) W(Variable) W(ClassAtom) W(DataRangeAtom) W(ObjectPropertyAtom) \
  W(DataPropertyAtom) W(BuiltInAtom) W(SameIndividualAtom) W(DifferentIndividualsAtom)

// Helpers for the expansions: an enumerator, and a table entry of the enum
// the expanding scope names `WordEnum`.
#define KAVRENDIL_OWL_WORD_ENUMERATOR(name) name,
#define KAVRENDIL_OWL_WORD_ENTRY(name) {#name, WordEnum::name},

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <string_view>
#include <utility>

namespace kavrendil::owl {

// Prefixes every document may use without declaring them.
inline constexpr std::pair<std::string_view, std::string_view> kStandardPrefixes[] = {
    {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
    {"rdfs", "http://www.w3.org/2000/01/rdf-schema#"},
    {"xsd", "http://www.w3.org/2001/XMLSchema#"},
    {"owl", "http://www.w3.org/2002/07/owl#"},
    {"xml", "http://www.w3.org/XML/1998/namespace"},
};

// Hash of a short text (names, keywords) for the readers' and the model's
// own tables.
inline std::uint64_t hash_text(const char* p, std::size_t n) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xFF51AFD7ED558CCDull);
  while (n >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    h = (h ^ v) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  std::uint64_t v = 0;
  if (n) std::memcpy(&v, p, n);
  h = (h ^ v) * 0x94D049BB133111EBull;
  return h ^ (h >> 32);
}

// Whether the n bytes at a and b are equal, in a few word loads that touch
// no byte beyond them (no call for the short texts of names and keywords).
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  const auto load = [](const char* p, auto word) {
    std::memcpy(&word, p, sizeof(word));
    return word;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (load(a + i, std::uint64_t{}) != load(b + i, std::uint64_t{})) return false;
    }
    return load(a + n - 8, std::uint64_t{}) == load(b + n - 8, std::uint64_t{});
  }
  if (n >= 4) {
    return load(a, std::uint32_t{}) == load(b, std::uint32_t{}) &&
           load(a + n - 4, std::uint32_t{}) == load(b + n - 4, std::uint32_t{});
  }
  if (n >= 2) {
    return load(a, std::uint16_t{}) == load(b, std::uint16_t{}) &&
           load(a + n - 2, std::uint16_t{}) == load(b + n - 2, std::uint16_t{});
  }
  return n == 0 || *a == *b;
}

}  // namespace kavrendil::owl
