/*
 * Models an axiom as one tagged value over small per-kind records and declares the operations on
 * it. The kind number ties the parts together: it selects the name, starts the hashed bytes and
 * picks the id list in the axiom index. Validation needs a registry to resolve the entity ids, and
 * canonical form is what makes equality and hashing ignore operand order. Adding a kind means
 * extending the enum, the count, the variant and the name table in step.
 */
#pragma once
// Told axioms over named entities (23 kinds), their validation, canonical
// form and content hash.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/limits.hpp"
#include "core/tagged.hpp"
#include "core/types.hpp"

namespace kavrendil::core {

// Used only by reference below, so declarations are enough and their headers stay out of this one.
class CoreOntology;
struct EntityRegistry;

// A literal value: lexical form and datatype IRI text.
struct DataLiteral {
  // May be empty; validation only caps its size in bytes.
  std::string lexical;
  // Must not be empty, and has to pass the IRI check under the datatype schemes.
  std::string datatype;
  // Compares text, not meaning: "1" and "01" with the same datatype are different literals.
  bool operator==(const DataLiteral&) const = default;
};

// The values are array positions and are also hashed, so renumbering breaks the name table and
// changes content hashes.
enum class AxiomKind : std::uint32_t {
  SubClassOf = 0,
  EquivalentClasses = 1,
  DisjointClasses = 2,
  ObjectPropertyDomain = 3,
  ObjectPropertyRange = 4,
  SubObjectPropertyOf = 5,
  InverseObjectProperties = 6,
  TransitiveObjectProperty = 7,
  SubClassOfExistential = 8,
  SymmetricObjectProperty = 9,
  ReflexiveObjectProperty = 10,
  FunctionalObjectProperty = 11,
  InverseFunctionalObjectProperty = 12,
  IrreflexiveObjectProperty = 13,
  AsymmetricObjectProperty = 14,
  EquivalentObjectProperties = 15,
  ClassAssertion = 16,
  ObjectPropertyAssertion = 17,
  DataPropertyAssertion = 18,
  NegativeObjectPropertyAssertion = 19,
  NegativeDataPropertyAssertion = 20,
  SameIndividual = 21,
  DifferentIndividuals = 22,
};
// Has to stay one above the last enumerator, 22, because it sizes the name table.
inline constexpr std::size_t kAxiomKindCount = 23;

// "SubClassOf", "EquivalentClasses", ... (also the axioms_by_kind keys).
std::string_view axiom_kind_name(AxiomKind kind);
// Gives nullopt for a name that matches no kind exactly.
std::optional<AxiomKind> axiom_kind_from_name(std::string_view name);
// The five kinds that hold a member list.
bool is_member_list_kind(AxiomKind kind);

// Field named `class` in the model is `cls` here (C++ keyword).
struct CoreAxiom {
  using Kind = AxiomKind;

  // Records holding only ids are reinterpreted as id arrays when hashed, so they must stay
  // trivially copyable. The defaulted equality compares field by field.
  struct SubClassOf { EntityId subclass = 0; EntityId superclass = 0; bool operator==(const SubClassOf&) const = default; };
  // Equality follows list order, so [2, 5] and [5, 2] differ until canonicalized. The index merges
  // the members into one cluster.
  struct EquivalentClasses { std::vector<EntityId> members; bool operator==(const EquivalentClasses&) const = default; };
  // Repeats count here: for [4, 4, 7] the index's pairwise lookup finds 4 twice and reports it
  // disjoint from itself. Dropping repeats would lose that.
  struct DisjointClasses { std::vector<EntityId> members; bool operator==(const DisjointClasses&) const = default; };
  struct ObjectPropertyDomain { EntityId property = 0; EntityId domain = 0; bool operator==(const ObjectPropertyDomain&) const = default; };
  struct ObjectPropertyRange { EntityId property = 0; EntityId range = 0; bool operator==(const ObjectPropertyRange&) const = default; };
  struct SubObjectPropertyOf { EntityId sub_property = 0; EntityId super_property = 0; bool operator==(const SubObjectPropertyOf&) const = default; };
  // Validation rejects equal sides. The index records the pair in both directions.
  struct InverseObjectProperties { EntityId left = 0; EntityId right = 0; bool operator==(const InverseObjectProperties&) const = default; };
  // One of seven kinds that state a trait of a single object property; the index keeps a set of
  // properties for each.
  struct TransitiveObjectProperty { EntityId property = 0; bool operator==(const TransitiveObjectProperty&) const = default; };
  // subclass is a subclass of (property some filler)
  struct SubClassOfExistential { EntityId subclass = 0; EntityId property = 0; EntityId filler = 0; bool operator==(const SubClassOfExistential&) const = default; };
  struct SymmetricObjectProperty { EntityId property = 0; bool operator==(const SymmetricObjectProperty&) const = default; };
  struct ReflexiveObjectProperty { EntityId property = 0; bool operator==(const ReflexiveObjectProperty&) const = default; };
  struct FunctionalObjectProperty { EntityId property = 0; bool operator==(const FunctionalObjectProperty&) const = default; };
  struct InverseFunctionalObjectProperty { EntityId property = 0; bool operator==(const InverseFunctionalObjectProperty&) const = default; };
  struct IrreflexiveObjectProperty { EntityId property = 0; bool operator==(const IrreflexiveObjectProperty&) const = default; };
  struct AsymmetricObjectProperty { EntityId property = 0; bool operator==(const AsymmetricObjectProperty&) const = default; };
  // Clustered like equivalent classes, but in a separate family, and the members must be object
  // properties.
  struct EquivalentObjectProperties { std::vector<EntityId> members; bool operator==(const EquivalentObjectProperties&) const = default; };
  struct ClassAssertion { EntityId individual = 0; EntityId cls = 0; bool operator==(const ClassAssertion&) const = default; };
  // Indexed under its subject as a (property, object) pair, and held once even if added again.
  struct ObjectPropertyAssertion { EntityId subject = 0; EntityId property = 0; EntityId object = 0; bool operator==(const ObjectPropertyAssertion&) const = default; };
  // The literal's strings keep this record off the id-array path. The index records just its axiom
  // id, under its kind.
  struct DataPropertyAssertion { EntityId individual = 0; EntityId property = 0; DataLiteral value; bool operator==(const DataPropertyAssertion&) const = default; };
  // Never enters the index's positive assertions; only its axiom id is recorded.
  struct NegativeObjectPropertyAssertion { EntityId subject = 0; EntityId property = 0; EntityId object = 0; bool operator==(const NegativeObjectPropertyAssertion&) const = default; };
  struct NegativeDataPropertyAssertion { EntityId individual = 0; EntityId property = 0; DataLiteral value; bool operator==(const NegativeDataPropertyAssertion&) const = default; };
  struct SameIndividual { std::vector<EntityId> members; bool operator==(const SameIndividual&) const = default; };
  // As with disjoint classes, a repeated member makes an individual different from itself.
  struct DifferentIndividuals { std::vector<EntityId> members; bool operator==(const DifferentIndividuals&) const = default; };

  using Variant = std::variant<SubClassOf, EquivalentClasses, DisjointClasses, ObjectPropertyDomain,
                               ObjectPropertyRange, SubObjectPropertyOf, InverseObjectProperties,
                               TransitiveObjectProperty, SubClassOfExistential, SymmetricObjectProperty,
                               ReflexiveObjectProperty, FunctionalObjectProperty,
                               InverseFunctionalObjectProperty, IrreflexiveObjectProperty,
                               AsymmetricObjectProperty, EquivalentObjectProperties, ClassAssertion,
                               ObjectPropertyAssertion, DataPropertyAssertion,
                               NegativeObjectPropertyAssertion, NegativeDataPropertyAssertion,
                               SameIndividual, DifferentIndividuals>;

  // Supplies `value`, `kind()` and `get_if`, which the code uses and nothing else in this struct
  // declares. The alternatives above follow the enum order: SubClassOfExistential, value 8, is the
  // ninth.
  KAVRENDIL_TAGGED_UNION(CoreAxiom)

  std::string_view kind_name() const { return axiom_kind_name(kind()); }
};

// Member lists sorted ascending (repeats kept); InverseObjectProperties gets
// left = smaller id. Other kinds unchanged.
void canonicalize_axiom(CoreAxiom& axiom);
// SipHash-1-3 (keys 0,0) over the axiom's byte stream (call on canonical form).
std::uint64_t axiom_content_hash(const CoreAxiom& axiom);

// Reads only max_operands, max_literal_bytes and max_iri_len of `limits`.
CoreStatus validate_axiom(const CoreAxiom& axiom, const EntityRegistry& registry,
                          const ResourceLimits& limits);
// Entities the axiom mentions, without duplicates, in no particular order.
std::vector<EntityId> axiom_entity_ids(const CoreAxiom& axiom);
// For InverseObjectProperties: fails when either side already has another
// recorded inverse in the ontology's index. Success for every other kind.
CoreStatus check_inverse_conflict(const CoreOntology& ontology, const CoreAxiom& axiom);

}  // namespace kavrendil::core
