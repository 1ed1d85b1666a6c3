#pragma once
// Hash-consed description-logic content: class expressions, data ranges and
// DL axioms. Structurally equal expressions always share one id.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/error.hpp"
#include "core/limits.hpp"
#include "core/tagged.hpp"
#include "core/types.hpp"

namespace kavrendil::core {

class CoreOntology;

// "CeId(3)", "DeId(3)".
std::string ce_id_debug(CeId id);
std::string de_id_debug(DeId id);

struct PropExpr {
  enum class Kind : std::uint8_t { Atomic = 0, Inverse = 1 };
  Kind kind = Kind::Atomic;
  EntityId id = 0;

  static PropExpr atomic(EntityId id) { return {Kind::Atomic, id}; }
  static PropExpr inverse(EntityId id) { return {Kind::Inverse, id}; }
  bool is_atomic() const { return kind == Kind::Atomic; }
  bool is_inverse() const { return kind == Kind::Inverse; }
  bool operator==(const PropExpr&) const = default;
  // Operand sets of n-ary axioms are kept sorted.
  auto operator<=>(const PropExpr&) const = default;
};

// Field named `class` in the model is `cls` here (C++ keyword).
struct ClassExpr {
  enum class Kind : std::uint8_t {
    Top = 0, Bottom, Atomic, Not, And, Or, Some, All, OneOf, HasValue, HasSelf,
    MinCardinality, MaxCardinality, ExactCardinality, DataAll, DataSome, DataHasValue,
    DataMinCardinality, DataMaxCardinality, DataExactCardinality,
  };

  struct Top { bool operator==(const Top&) const = default; };
  struct Bottom { bool operator==(const Bottom&) const = default; };
  struct Atomic { EntityId cls = 0; bool operator==(const Atomic&) const = default; };
  struct Not { CeId operand = 0; bool operator==(const Not&) const = default; };
  struct And { std::vector<CeId> operands; bool operator==(const And&) const = default; };
  struct Or { std::vector<CeId> operands; bool operator==(const Or&) const = default; };
  struct Some { PropExpr property; CeId filler = 0; bool operator==(const Some&) const = default; };
  struct All { PropExpr property; CeId filler = 0; bool operator==(const All&) const = default; };
  struct OneOf { std::vector<EntityId> individuals; bool operator==(const OneOf&) const = default; };
  struct HasValue { PropExpr property; EntityId individual = 0; bool operator==(const HasValue&) const = default; };
  struct HasSelf { EntityId property = 0; bool operator==(const HasSelf&) const = default; };
  struct MinCardinality { std::uint32_t n = 0; PropExpr property; std::optional<CeId> filler; bool operator==(const MinCardinality&) const = default; };
  struct MaxCardinality { std::uint32_t n = 0; PropExpr property; std::optional<CeId> filler; bool operator==(const MaxCardinality&) const = default; };
  struct ExactCardinality { std::uint32_t n = 0; PropExpr property; std::optional<CeId> filler; bool operator==(const ExactCardinality&) const = default; };
  struct DataAll { EntityId property = 0; DeId range = 0; bool operator==(const DataAll&) const = default; };
  struct DataSome { EntityId property = 0; DeId range = 0; bool operator==(const DataSome&) const = default; };
  // value: DeId of a Literal
  struct DataHasValue { EntityId property = 0; DeId value = 0; bool operator==(const DataHasValue&) const = default; };
  struct DataMinCardinality { std::uint32_t n = 0; EntityId property = 0; std::optional<DeId> range; bool operator==(const DataMinCardinality&) const = default; };
  struct DataMaxCardinality { std::uint32_t n = 0; EntityId property = 0; std::optional<DeId> range; bool operator==(const DataMaxCardinality&) const = default; };
  struct DataExactCardinality { std::uint32_t n = 0; EntityId property = 0; std::optional<DeId> range; bool operator==(const DataExactCardinality&) const = default; };

  using Variant = std::variant<Top, Bottom, Atomic, Not, And, Or, Some, All, OneOf, HasValue, HasSelf,
                               MinCardinality, MaxCardinality, ExactCardinality, DataAll, DataSome,
                               DataHasValue, DataMinCardinality, DataMaxCardinality,
                               DataExactCardinality>;
  KAVRENDIL_TAGGED_UNION(ClassExpr)
};

struct DataExpr {
  enum class Kind : std::uint8_t { Top = 0, Datatype, Facet, And, Or, Literal, Not };

  struct Top { bool operator==(const Top&) const = default; };
  struct Datatype { EntityId datatype = 0; bool operator==(const Datatype&) const = default; };
  struct Facet { DeId base = 0; std::string facet_iri; std::string value; bool operator==(const Facet&) const = default; };
  struct And { std::vector<DeId> operands; bool operator==(const And&) const = default; };
  struct Or { std::vector<DeId> operands; bool operator==(const Or&) const = default; };
  struct Literal { std::string lexical; EntityId datatype = 0; bool operator==(const Literal&) const = default; };
  struct Not { DeId operand = 0; bool operator==(const Not&) const = default; };

  using Variant = std::variant<Top, Datatype, Facet, And, Or, Literal, Not>;
  KAVRENDIL_TAGGED_UNION(DataExpr)
};

struct DlAxiom {
  enum class Kind : std::uint8_t {
    SubClassOf = 0, EquivalentClasses, DisjointClasses, ObjectPropertyDomain, ObjectPropertyRange,
    SubObjectPropertyChain, SubObjectPropertyOf, HasKey, ClassAssertion, DataPropertyDomain,
    DataPropertyRange, SubDataPropertyOf, DataPropertyAssertion, NegativeObjectPropertyAssertion,
    NegativeDataPropertyAssertion, ObjectPropertyAssertion, DatatypeDefinition,
    FunctionalDataProperty, EquivalentDataProperties, DisjointDataProperties,
    DisjointObjectProperties, SameIndividual, DifferentIndividuals, TransitiveObjectProperty,
    SymmetricObjectProperty, SwrlRule, InverseFunctionalObjectProperty, IrreflexiveObjectProperty,
  };

  struct SubClassOf { CeId sub = 0; CeId sup = 0; bool operator==(const SubClassOf&) const = default; };
  struct EquivalentClasses { std::vector<CeId> members; bool operator==(const EquivalentClasses&) const = default; };
  struct DisjointClasses { std::vector<CeId> members; bool operator==(const DisjointClasses&) const = default; };
  struct ObjectPropertyDomain { EntityId property = 0; CeId domain = 0; bool operator==(const ObjectPropertyDomain&) const = default; };
  struct ObjectPropertyRange { EntityId property = 0; CeId range = 0; bool operator==(const ObjectPropertyRange&) const = default; };
  struct SubObjectPropertyChain { std::vector<PropExpr> chain; PropExpr super_property; bool operator==(const SubObjectPropertyChain&) const = default; };
  struct SubObjectPropertyOf { PropExpr sub; PropExpr sup; bool operator==(const SubObjectPropertyOf&) const = default; };
  struct HasKey { CeId cls = 0; std::vector<PropExpr> object_properties; std::vector<EntityId> data_properties; bool operator==(const HasKey&) const = default; };
  struct ClassAssertion { EntityId individual = 0; CeId cls = 0; bool operator==(const ClassAssertion&) const = default; };
  struct DataPropertyDomain { EntityId property = 0; CeId domain = 0; bool operator==(const DataPropertyDomain&) const = default; };
  struct DataPropertyRange { EntityId property = 0; DeId range = 0; bool operator==(const DataPropertyRange&) const = default; };
  struct SubDataPropertyOf { EntityId sub = 0; EntityId sup = 0; bool operator==(const SubDataPropertyOf&) const = default; };
  struct DataPropertyAssertion { EntityId subject = 0; EntityId property = 0; DeId value = 0; bool operator==(const DataPropertyAssertion&) const = default; };
  struct NegativeObjectPropertyAssertion { EntityId subject = 0; EntityId property = 0; EntityId object = 0; bool operator==(const NegativeObjectPropertyAssertion&) const = default; };
  struct NegativeDataPropertyAssertion { EntityId subject = 0; EntityId property = 0; DeId value = 0; bool operator==(const NegativeDataPropertyAssertion&) const = default; };
  struct ObjectPropertyAssertion { EntityId subject = 0; PropExpr property; EntityId object = 0; bool operator==(const ObjectPropertyAssertion&) const = default; };
  struct DatatypeDefinition { EntityId datatype = 0; DeId range = 0; bool operator==(const DatatypeDefinition&) const = default; };
  struct FunctionalDataProperty { EntityId property = 0; bool operator==(const FunctionalDataProperty&) const = default; };
  struct EquivalentDataProperties { std::vector<EntityId> members; bool operator==(const EquivalentDataProperties&) const = default; };
  struct DisjointDataProperties { std::vector<EntityId> members; bool operator==(const DisjointDataProperties&) const = default; };
  struct DisjointObjectProperties { std::vector<PropExpr> members; bool operator==(const DisjointObjectProperties&) const = default; };
  struct SameIndividual { std::vector<EntityId> members; bool operator==(const SameIndividual&) const = default; };
  struct DifferentIndividuals { std::vector<EntityId> members; bool operator==(const DifferentIndividuals&) const = default; };
  struct TransitiveObjectProperty { PropExpr property; bool operator==(const TransitiveObjectProperty&) const = default; };
  struct SymmetricObjectProperty { PropExpr property; bool operator==(const SymmetricObjectProperty&) const = default; };
  // Marker for one rule of the ontology's swrl_rules.
  struct SwrlRule { bool operator==(const SwrlRule&) const = default; };
  struct InverseFunctionalObjectProperty { EntityId property = 0; bool operator==(const InverseFunctionalObjectProperty&) const = default; };
  struct IrreflexiveObjectProperty { EntityId property = 0; bool operator==(const IrreflexiveObjectProperty&) const = default; };

  using Variant = std::variant<SubClassOf, EquivalentClasses, DisjointClasses, ObjectPropertyDomain,
                               ObjectPropertyRange, SubObjectPropertyChain, SubObjectPropertyOf, HasKey,
                               ClassAssertion, DataPropertyDomain, DataPropertyRange, SubDataPropertyOf,
                               DataPropertyAssertion, NegativeObjectPropertyAssertion,
                               NegativeDataPropertyAssertion, ObjectPropertyAssertion, DatatypeDefinition,
                               FunctionalDataProperty, EquivalentDataProperties, DisjointDataProperties,
                               DisjointObjectProperties, SameIndividual, DifferentIndividuals,
                               TransitiveObjectProperty, SymmetricObjectProperty, SwrlRule,
                               InverseFunctionalObjectProperty, IrreflexiveObjectProperty>;
  KAVRENDIL_TAGGED_UNION(DlAxiom)
};

std::string_view class_expr_kind_name(ClassExpr::Kind kind);
std::string_view data_expr_kind_name(DataExpr::Kind kind);
std::string_view dl_axiom_kind_name(DlAxiom::Kind kind);

// The arenas are public: positions never change and nothing is removed.
// Write only through the functions below (or append to a list directly, as
// the snapshot reader does; interning still finds such entries).
struct DlStore {
  std::vector<ClassExpr> expressions;  // position = CeId
  std::vector<DataExpr> data_exprs;    // position = DeId
  std::vector<DlAxiom> axioms;         // insertion order, duplicates allowed

  // Interning index: content hash -> the lowest id with that hash; any later
  // ids under the same hash sit in the overflow (ascending). Covers positions
  // below the *_indexed counts; later entries are caught up lazily.
  absl::flat_hash_map<std::uint64_t, CeId> class_expr_index;
  absl::flat_hash_map<std::uint64_t, DeId> data_expr_index;
  absl::flat_hash_map<std::uint64_t, std::vector<CeId>> class_expr_overflow;
  absl::flat_hash_map<std::uint64_t, std::vector<DeId>> data_expr_overflow;
  std::size_t class_exprs_indexed = 0;
  std::size_t data_exprs_indexed = 0;
};

// Content hashes (SipHash-1-3, keys 0,0) of the fixed byte streams.
std::uint64_t class_expr_hash(const ClassExpr& expr);
std::uint64_t data_expr_hash(const DataExpr& expr);
// Id of an equal stored expression (the lowest one), else appended. Never fails.
CeId intern_class_expr(DlStore& store, ClassExpr expr);
DeId intern_data_expr(DlStore& store, DataExpr expr);
// Appends; no deduplication, no check.
void dl_store_push_axiom(DlStore& store, DlAxiom axiom);
// One of the facets of the OWL 2 datatypes (the eight XSD ones and
// rdf:langRange, "#" also written "%23"). A restriction by any other facet
// lies outside the datatype map: nothing fixes which values it holds.
bool is_owl_facet(std::string_view iri);
// The first Facet node of the store whose facet is none of those, or none.
std::optional<DeId> find_unknown_facet(const DlStore& store);
// Whether a facet plainly lies outside a datatype's facets in the OWL 2 map:
// a length on a number or a dateTime, a bound on a string, a binary or a
// URI, rdf:langRange off rdf:PlainLiteral, any facet on xsd:boolean. What it
// cannot tell (a datatype outside the map, xsd:pattern) fits.
bool facet_misfits_datatype(std::string_view facet_iri, std::string_view datatype_iri);
// The IRI of the datatype a Facet node of the ontology's store restricts
// (below its other facets), or none where the chain ends elsewhere.
std::optional<std::string_view> facet_base_datatype_iri(const CoreOntology& ontology, DeId facet);
// First Literal longer than max_literal_bytes: InvalidAxiom
// "data literal exceeds maximum size of {} bytes".
CoreStatus check_literal_sizes(const DlStore& store, const ResourceLimits& limits);

}  // namespace kavrendil::core
