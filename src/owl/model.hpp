// OWL 2 structural model: interned IRIs and strings, hash-consed terms and
// expressions (nodes), and an ontology as a duplicate-free list of components
// in document order.
//
// Everything below a component is a Node: entities, literals, class
// expressions, property expressions, data ranges, annotations and rule atoms.
// Equal nodes are stored once (hash-consing), so a NodeId comparison is a
// structural comparison and sub-expressions are shared.
//
// Operands of nodes and components follow the argument order of the OWL 2
// functional-style syntax; the per-kind conventions are listed beside the
// enumerators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrendil::owl {

using IriId = std::uint32_t;   // index into the ontology's IRI table
using StrId = std::uint32_t;   // index into the ontology's string table
using NodeId = std::uint32_t;  // index into the ontology's node arena

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Error of a reader: where in the document and what went wrong.
struct ReadError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;  // 0 when unknown

  // "{message} (line {line}, column {column})", the column part left out when 0.
  std::string display() const;
};

// Kinds of nodes. "args" are NodeIds, "a"/"b"/"c" the scalar fields of Node.
enum class NodeKind : std::uint8_t {
  // Names. a = IriId, no args.
  Iri,                  // a bare IRI (annotation subjects/values, imports, domains)
  Class,
  Datatype,
  ObjectProperty,
  DataProperty,
  AnnotationProperty,
  NamedIndividual,
  // a = StrId of the node id (already made load-unique by BlankNodeScope).
  AnonymousIndividual,
  // a = StrId lexical form, b = datatype IriId or kNone, c = language StrId or
  // kNone. A plain literal has neither; a language-tagged one has c only.
  Literal,

  // Object property expressions.
  ObjectInverseOf,      // args [ObjectProperty]
  ObjectPropertyChain,  // args [OPE, OPE, ...] (sub-property side of SubObjectPropertyOf)

  // Class expressions.
  ObjectIntersectionOf,    // args [CE, CE, ...]
  ObjectUnionOf,           // args [CE, CE, ...]
  ObjectComplementOf,      // args [CE]
  ObjectOneOf,             // args [Individual, ...]
  ObjectSomeValuesFrom,    // args [OPE, CE]
  ObjectAllValuesFrom,     // args [OPE, CE]
  ObjectHasValue,          // args [OPE, Individual]
  ObjectHasSelf,           // args [OPE]
  ObjectMinCardinality,    // a = n, args [OPE] or [OPE, CE]
  ObjectMaxCardinality,    // a = n, args [OPE] or [OPE, CE]
  ObjectExactCardinality,  // a = n, args [OPE] or [OPE, CE]
  DataSomeValuesFrom,      // args [DataProperty, ..., DataRange] (last arg is the range)
  DataAllValuesFrom,       // args [DataProperty, ..., DataRange]
  DataHasValue,            // args [DataProperty, Literal]
  DataMinCardinality,      // a = n, args [DataProperty] or [DataProperty, DataRange]
  DataMaxCardinality,      // a = n, args [DataProperty] or [DataProperty, DataRange]
  DataExactCardinality,    // a = n, args [DataProperty] or [DataProperty, DataRange]

  // Data ranges (a Datatype node is a data range too).
  DataIntersectionOf,   // args [DR, DR, ...]
  DataUnionOf,          // args [DR, DR, ...]
  DataComplementOf,     // args [DR]
  DataOneOf,            // args [Literal, ...]
  DatatypeRestriction,  // args [Datatype, FacetRestriction, ...]
  FacetRestriction,     // a = facet IriId, args [Literal]

  // Annotation: args [AnnotationProperty, value, nested Annotation...];
  // value is an Iri, AnonymousIndividual or Literal node.
  Annotation,

  // DL-safe rules.
  Variable,                  // a = IriId
  RuleBody,                  // args [atom, ...]
  RuleHead,                  // args [atom, ...]
  ClassAtom,                 // args [CE, IArg]
  DataRangeAtom,             // args [DR, DArg]
  ObjectPropertyAtom,        // args [OPE, IArg, IArg]
  DataPropertyAtom,          // args [DataProperty, IArg, DArg]
  BuiltInAtom,               // a = built-in IriId, args [DArg, ...]
  SameIndividualAtom,        // args [IArg, IArg]
  DifferentIndividualsAtom,  // args [IArg, IArg]
  // IArg: Variable, NamedIndividual or AnonymousIndividual. DArg: Variable or Literal.
};
inline constexpr std::size_t kNodeKindCount = static_cast<std::size_t>(NodeKind::DifferentIndividualsAtom) + 1;

// Kinds of components. Operands ("args") in functional-syntax order; every
// component also has a (possibly empty) set of Annotation nodes.
enum class ComponentKind : std::uint8_t {
  Import,              // args [Iri]
  OntologyAnnotation,  // args [AnnotationProperty, value]; its annotations are the nested ones
  Declaration,         // args [entity] (Class, Datatype, ObjectProperty, DataProperty,
                       //       AnnotationProperty or NamedIndividual node)

  SubClassOf,         // args [sub CE, super CE]
  EquivalentClasses,  // args [CE, CE, ...]
  DisjointClasses,    // args [CE, CE, ...]
  DisjointUnion,      // args [Class, CE, CE, ...]

  SubObjectPropertyOf,              // args [OPE or ObjectPropertyChain, OPE]
  EquivalentObjectProperties,       // args [OPE, OPE, ...]
  DisjointObjectProperties,         // args [OPE, OPE, ...]
  InverseObjectProperties,          // args [OPE, OPE]
  ObjectPropertyDomain,             // args [OPE, CE]
  ObjectPropertyRange,              // args [OPE, CE]
  FunctionalObjectProperty,         // args [OPE]
  InverseFunctionalObjectProperty,  // args [OPE]
  ReflexiveObjectProperty,          // args [OPE]
  IrreflexiveObjectProperty,        // args [OPE]
  SymmetricObjectProperty,          // args [OPE]
  AsymmetricObjectProperty,         // args [OPE]
  TransitiveObjectProperty,         // args [OPE]

  SubDataPropertyOf,         // args [DataProperty, DataProperty]
  EquivalentDataProperties,  // args [DataProperty, ...]
  DisjointDataProperties,    // args [DataProperty, ...]
  DataPropertyDomain,        // args [DataProperty, CE]
  DataPropertyRange,         // args [DataProperty, DR]
  FunctionalDataProperty,    // args [DataProperty]

  DatatypeDefinition,  // args [Datatype, DR]
  // args [CE, OPE..., DataProperty...]: the object property keys first (Node
  // kind ObjectProperty or ObjectInverseOf), then the data property keys.
  HasKey,

  SameIndividual,                   // args [Individual, Individual, ...]
  DifferentIndividuals,             // args [Individual, Individual, ...]
  ClassAssertion,                   // args [CE, Individual]
  ObjectPropertyAssertion,          // args [OPE, source Individual, target Individual]
  NegativeObjectPropertyAssertion,  // args [OPE, source Individual, target Individual]
  DataPropertyAssertion,            // args [DataProperty, source Individual, Literal]
  NegativeDataPropertyAssertion,    // args [DataProperty, source Individual, Literal]

  AnnotationAssertion,       // args [AnnotationProperty, subject (Iri or AnonymousIndividual), value]
  SubAnnotationPropertyOf,   // args [AnnotationProperty, AnnotationProperty]
  AnnotationPropertyDomain,  // args [AnnotationProperty, Iri]
  AnnotationPropertyRange,   // args [AnnotationProperty, Iri]

  DLSafeRule,  // args [RuleBody, RuleHead]
};
inline constexpr std::size_t kComponentKindCount = static_cast<std::size_t>(ComponentKind::DLSafeRule) + 1;

// Functional-syntax keyword of a kind ("ObjectSomeValuesFrom", "Body", ...).
// Entity and term kinds give their declaration keyword ("Class", "Literal", "IRI").
std::string_view node_kind_name(NodeKind kind);
std::string_view component_kind_name(ComponentKind kind);

// Why `text` cannot be a prefix's namespace (`absolute`) or a base, or empty
// when it can: every name made from it would be refused, whatever its local
// part (no scheme, control characters, whitespace, or a character no IRI
// holds).
std::string iri_start_problem(std::string_view text, bool absolute);

bool is_cardinality_kind(NodeKind kind);        // the six *Cardinality kinds (a = n)

struct Node {
  NodeKind kind{};
  std::uint32_t a = kNone;
  std::uint32_t b = kNone;
  std::uint32_t c = kNone;
  std::uint32_t first = 0;  // into the ontology's operand array
  std::uint32_t count = 0;
};

struct Component {
  ComponentKind kind{};
  std::uint32_t first = 0;  // operands, into the operand array
  std::uint32_t count = 0;
  std::uint32_t ann_first = 0;  // Annotation nodes, into the operand array
  std::uint32_t ann_count = 0;
};

// A literal spelled out.
struct LiteralView {
  std::string_view lexical;
  std::optional<std::string_view> datatype;  // IRI text, absent for plain and language-tagged
  std::optional<std::string_view> language;  // absent unless language-tagged
};

// Hands out anonymous-individual node ids that are unique across one whole
// load (main document, generated supplements, imports) and stable inside one
// document: each document read calls begin_document() once and maps its own
// labels through node_id(). Ids look like "{prefix}{document}_{label}".
//
// A default-constructed scope takes a prefix of its own ("b{n}d", n counting
// the scopes of the process), so ids from separately created scopes never
// meet either; pass a prefix to choose it yourself.
class BlankNodeScope {
 public:
  BlankNodeScope();
  explicit BlankNodeScope(std::string prefix) : prefix_(std::move(prefix)) {}

  std::uint32_t begin_document() { return next_document_++; }
  std::string node_id(std::uint32_t document, std::string_view label) const;
  // A label for a blank node that has none in the source, unique in the scope.
  const std::string& prefix() const { return prefix_; }

 private:
  std::string prefix_;
  std::uint32_t next_document_ = 1;
};

// An OWL 2 ontology: header, prefixes and the distinct components in the order
// they were first met. Move-only.
class Ontology {
 public:
  Ontology();
  ~Ontology();
  Ontology(Ontology&&) noexcept;
  Ontology& operator=(Ontology&&) noexcept;
  Ontology(const Ontology&) = delete;
  Ontology& operator=(const Ontology&) = delete;

  // ----- header -----
  std::optional<IriId> ontology_iri() const;
  std::optional<IriId> version_iri() const;
  void set_ontology_iri(std::optional<IriId> iri);
  void set_version_iri(std::optional<IriId> iri);
  // Prefix declarations as read (name without the colon, namespace IRI).
  const std::vector<std::pair<std::string, std::string>>& prefixes() const;
  void add_prefix(std::string name, std::string iri);

  // ----- reading -----
  std::string_view iri(IriId id) const;
  std::string_view str(StrId id) const;
  std::size_t iri_count() const;
  std::optional<IriId> find_iri(std::string_view text) const;

  const Node& node(NodeId id) const;
  std::span<const NodeId> args(NodeId id) const;
  std::span<const NodeId> args(const Node& node) const;
  std::size_t node_count() const;
  // The IRI text of a name node (Iri, entity kinds, Variable); empty otherwise.
  std::string_view node_iri(NodeId id) const;
  // For a Literal node.
  LiteralView literal(NodeId id) const;
  // For an AnonymousIndividual node: its node id.
  std::string_view anonymous_id(NodeId id) const;

  const std::vector<Component>& components() const;
  std::size_t component_count() const;
  std::span<const NodeId> args(const Component& component) const;
  std::span<const NodeId> annotations(const Component& component) const;

  // ----- building (used by the readers) -----
  IriId intern_iri(std::string_view text);
  StrId intern_str(std::string_view text);
  // A name node (Iri, entity kinds, Variable).
  NodeId name(NodeKind kind, IriId iri);
  NodeId name(NodeKind kind, std::string_view iri_text) { return name(kind, intern_iri(iri_text)); }
  NodeId anonymous_individual(std::string_view node_id);
  // datatype / language: pass std::nullopt when absent.
  NodeId literal(std::string_view lexical, std::optional<std::string_view> datatype,
                 std::optional<std::string_view> language);
  // Any node: kind, operands and scalar fields; equal nodes share one id.
  NodeId make(NodeKind kind, std::span<const NodeId> args, std::uint32_t a = kNone,
              std::uint32_t b = kNone, std::uint32_t c = kNone);
  NodeId make(NodeKind kind, std::initializer_list<NodeId> args, std::uint32_t a = kNone) {
    return make(kind, std::span<const NodeId>(args.begin(), args.size()), a);
  }
  NodeId annotation(NodeId property, NodeId value, std::span<const NodeId> nested = {});
  // Adds a component unless an equal one (same kind, operands and annotation
  // set) is already present; returns true when it was added. Annotations are
  // kept as a set (sorted, duplicates dropped).
  bool add_component(ComponentKind kind, std::span<const NodeId> args,
                     std::span<const NodeId> annotations = {});
  bool add_component(ComponentKind kind, std::initializer_list<NodeId> args,
                     std::span<const NodeId> annotations = {}) {
    return add_component(kind, std::span<const NodeId>(args.begin(), args.size()), annotations);
  }

  // Bulk loading: between begin_bulk() and end_bulk() add_component appends
  // without looking for an equal component (and returns true); end_bulk()
  // then drops the later copies of equal components in one sorted pass,
  // keeping first occurrences in their order. Faster for whole documents.
  void begin_bulk();
  void end_bulk();

  // Capacity hint from the size of the document about to be read.
  void reserve_for_document(std::size_t bytes);

  struct Data;

 private:
  std::unique_ptr<Data> d_;
};

// Deterministic text of an ontology for comparisons: header, then one line
// per component in functional syntax with full IRIs, operands of set-like
// constructs and annotation sets sorted, lines sorted, anonymous individuals
// renamed _:a1, _:a2, ... in order of first use in the sorted text. Plain
// literals and literals typed xsd:string print alike.
std::string canonical_dump(const Ontology& ontology);

// Functional-syntax text of one node or component with full IRIs.
std::string to_functional(const Ontology& ontology, const Component& component);
// A whole functional-syntax document (full IRIs, components in order) that
// read_functional reads back to an equal ontology.
std::string to_functional(const Ontology& ontology);

}  // namespace kavrendil::owl
