#pragma once
// The state of one reverse mapping from an RDF graph to the OWL model (see
// mapping.cpp for its passes) and its members, shared by the mapping_*.cpp
// files, one per pass or family:
//   mapping.cpp               the passes in order and the entry points
//   mapping_terms.cpp         what a term stands for (names, literals, lists)
//   mapping_declarations.cpp  blank-node roles, the header, declarations
//   mapping_annotations.cpp   reifications, annotations, ontology annotations
//   mapping_expressions.cpp   class expressions, data ranges, inverses
//   mapping_axioms.cpp        axioms rooted in blank nodes and in single triples
//   mapping_rules.cpp         rules
//   mapping_report.cpp        what was not mapped
// The small lookups every pass makes per term stay inline here.
#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "owl/rdf/reader.hpp"
#include "owl/rdf/triples.hpp"

namespace kavrendil::owl::rdf::mapping {

enum KindBit : std::uint8_t {
  kClassBit = 1,
  kDatatypeBit = 2,
  kObjPropBit = 4,
  kDataPropBit = 8,
  kAnnPropBit = 16,
  kVariableBit = 32,
};

enum class Role : std::uint8_t { Plain, Expression, Structural, ListCell };
enum class ExprKind : std::uint8_t { None, Class, DataRange, ObjectProperty };

class Mapper {
 public:
  Mapper(const TripleGraph& graph, BlankNodeScope& scope, const ReadOptions& options,
         std::span<const Ontology* const> imports)
      : g_(graph), t_(graph.terms()), scope_(scope), options_(options), imports_(imports) {
    doc_ = scope_.begin_document();
    const std::size_t n = t_.size();
    consumed_.assign(g_.size(), 0);
    internal_.assign(g_.size(), 0);
    kinds_.assign(n, 0);
    role_.assign(n, Role::Plain);
    expr_kind_.assign(n, ExprKind::None);
    expr_node_.assign(n, kNone);
    expr_first_.assign(n, 0);
    expr_count_.assign(n, 0);
    expr_depth_.assign(n, 0);
    used_.assign(n, 0);
    iri_cache_.assign(n, kNone);
  }

  std::expected<RdfReadResult, ReadError> run();

 private:
  // ----- small helpers (the larger ones in mapping_terms.cpp) -----

  const Triple& tr(TripleIndex i) const { return g_.triple(i); }
  bool is_iri(TermId t) const { return t_.is_iri(t); }
  bool is_blank(TermId t) const { return t_.is_blank(t); }
  bool is_literal(TermId t) const { return t_.is_literal(t); }
  bool has_kind(TermId t, std::uint8_t bit) const { return is_iri(t) && (kinds_[t] & bit) != 0; }

  void fail(std::string message, std::uint32_t line);

  IriId iri_id(TermId t) {
    IriId& slot = iri_cache_[t];
    if (slot == kNone) slot = o_.intern_iri(t_[t].text);
    return slot;
  }
  // Name nodes are looked up once per (term, kind) and then kept by term.
  NodeId name(NodeKind kind, TermId t) {
    std::size_t k = kind == NodeKind::Variable ? kNameKinds - 1 : static_cast<std::size_t>(kind);
    if (k >= kNameKinds) return o_.name(kind, iri_id(t));
    std::vector<NodeId>& cache = name_cache_[k];
    if (cache.empty()) cache.assign(t_.size(), kNone);
    NodeId& slot = cache[t];
    if (slot == kNone) slot = o_.name(kind, iri_id(t));
    return slot;
  }

  // The only (s, p) triple, or nothing when there is none or several.
  std::optional<TripleIndex> single(TermId s, TermId p) const {
    auto r = g_.about(s, p);
    if (r.size() != 1) return std::nullopt;
    return r.front();
  }
  std::optional<TripleIndex> type_triple(TermId s, TermId type) const {
    for (TripleIndex i : g_.about(s, v::rdf_type)) {
      if (tr(i).o == type) return i;
    }
    return std::nullopt;
  }

  void consume(TripleIndex i) { consumed_[i] = 1; }

  // Marks an expression and everything it is built from as taken.
  void use(TermId t);

  // Reads a list; a malformed one fails the whole read (false, error_ set).
  bool list(TermId head, std::vector<TermId>& items, std::vector<TripleIndex>& cells, std::uint32_t line);

  // ----- term interpretations (mapping_terms.cpp) -----

  NodeId ce(TermId t) {
    if (is_iri(t)) {
      if (t == v::owl_Thing || t == v::owl_Nothing || (kinds_[t] & kClassBit)) return name(NodeKind::Class, t);
      return kNone;
    }
    if (is_blank(t) && expr_kind_[t] == ExprKind::Class) return expr_node_[t];
    return kNone;
  }
  NodeId dr(TermId t) {
    if (is_iri(t)) return (kinds_[t] & kDatatypeBit) ? name(NodeKind::Datatype, t) : kNone;
    if (is_blank(t) && expr_kind_[t] == ExprKind::DataRange) return expr_node_[t];
    return kNone;
  }
  NodeId ope(TermId t) {
    if (is_iri(t)) return (kinds_[t] & kObjPropBit) ? name(NodeKind::ObjectProperty, t) : kNone;
    if (is_blank(t) && expr_kind_[t] == ExprKind::ObjectProperty) return expr_node_[t];
    return kNone;
  }
  NodeId dpe(TermId t) { return has_kind(t, kDataPropBit) ? name(NodeKind::DataProperty, t) : kNone; }
  NodeId ap(TermId t) { return has_kind(t, kAnnPropBit) ? name(NodeKind::AnnotationProperty, t) : kNone; }
  NodeId anonymous(TermId t) { return o_.anonymous_individual(scope_.node_id(doc_, t_[t].text)); }
  NodeId individual(TermId t) {
    if (is_iri(t)) return name(NodeKind::NamedIndividual, t);
    if (is_blank(t) && role_[t] == Role::Plain) return anonymous(t);
    return kNone;
  }
  NodeId literal(TermId t);
  // Annotation values and subjects: IRIs, anonymous individuals, literals.
  NodeId ann_value(TermId t);
  NodeId iarg(TermId t);
  NodeId darg(TermId t);

  std::optional<std::uint32_t> non_negative_integer(TermId t) const;
  // Datatypes known without a declaration.
  bool is_builtin_datatype(TermId t) const;

  bool is_true(TermId t) const;

  // ----- passes 1 to 3 (mapping_declarations.cpp) -----
  // Pass 1: roles and post-order.

  void assign_roles();

  // Pass 2: the header.

  void read_header();

  // Pass 3: declarations.

  void collect_declarations();

  bool reserved(TermId t) const;

  // Plain RDFS data declares nothing: what its IRIs are follows from the
  // RDFS vocabulary they stand in (the subject and object of
  // rdfs:subClassOf, the object of rdf:type, a domain or a range are classes;
  // a predicate is a data property when it holds a literal and an object
  // property otherwise; a sub-property is of its super-property's kind).
  // Only IRIs that nothing declares, only in a document that states some
  // RDFS schema (a subclass, sub-property, domain or range statement, an
  // rdfs:Class or rdf:Property), and only where it declares no class and no
  // property at all and imports nothing (an OWL document keeps its own
  // errors, and its imports their declarations). A property used both with
  // literals and with resources is not guessed.
  void infer_rdfs_kinds();

  void take_declarations(const Ontology& other);

  void emit_declarations();

  void add_deprecated(TermId s);

  // ----- pass 4: reifications, and the components they annotate (mapping_annotations.cpp) -----

  void index_reifications();

  // The annotations of a node: its triples whose predicate is an annotation
  // property, each with the annotations of its own reifications.
  std::vector<NodeId> annotations_of(TermId x, std::size_t depth);

  void consume_reification(TermId r);

  // Adds the component of the main triple i: once per reification of i (each
  // with its annotations), or once bare when i has none.
  void emit(ComponentKind kind, std::initializer_list<NodeId> args, TripleIndex i);
  void emit(ComponentKind kind, std::span<const NodeId> args, TripleIndex i);

  // ----- pass 5: expressions (mapping_expressions.cpp) -----

  void translate_expressions();

  using Result = std::pair<ExprKind, NodeId>;
  static constexpr Result kNoResult{ExprKind::None, kNone};

  // forced: the one constructor triple to read (for a named class carrying
  // several OWL 1 constructors); otherwise b must have exactly one.
  Result translate(TermId b, std::vector<TermId>& items, std::vector<TripleIndex>& own,
                   std::optional<TripleIndex> forced = std::nullopt);

  template <typename F>
  static bool all_of(const std::vector<TermId>& items, F f) {
    return std::all_of(items.begin(), items.end(), f);
  }

  // Every triple about a restriction node is part of it, an axiom with the
  // node as subject, or an annotation. One more (a qualifier of some other
  // vocabulary, say owl11:onClass beside owl:maxCardinality) may change what
  // the node means: the node is not read, so its triples stay unmapped and
  // are reported, never read as a different (here stronger) restriction.
  bool only_restriction_triples(TermId b, const std::vector<TripleIndex>& own) const;

  Result restriction(TermId b, std::vector<TermId>& items, std::vector<TripleIndex>& own);

  // ----- pass 6: axioms rooted in blank nodes (mapping_axioms.cpp) -----

  void map_blank_rooted_axioms();

  void finish_structure(TermId node, TripleIndex type_triple, ComponentKind kind, std::span<const NodeId> ops,
                        std::span<const TripleIndex> parts);

  void members_axiom(TripleIndex type_triple, std::vector<TermId>& items, std::vector<TripleIndex>& cells,
                     std::vector<NodeId>& ops);

  void negative_assertion(TripleIndex type_triple);

  // ----- rules (mapping_rules.cpp) -----

  void map_rules();

  NodeId atoms(TermId head, NodeKind kind, std::vector<TripleIndex>& parts, std::vector<TermId>& used_terms,
               std::uint32_t line);

  NodeId atom(TermId a, std::vector<TripleIndex>& parts, std::vector<TermId>& used_terms);

  // ----- pass 7: axioms from single triples (mapping_axioms.cpp) -----

  void map_triple(TripleIndex i);

  // A constructor written straight on a named class or datatype (the OWL 1
  // form) defines it: EquivalentClasses or DatatypeDefinition.
  void named_constructor(TripleIndex i);

  void use_all(std::initializer_list<TermId> terms);

  void type_triple_axiom(TripleIndex i);

  void assertion(TripleIndex i);

  // ----- pass 8: ontology annotations (mapping_annotations.cpp) -----

  void map_ontology_annotations();

  // ----- the report of what was not mapped (mapping_report.cpp) -----

  static constexpr std::size_t kMaxExampleBytes = 200;

  // Whether an unmapped triple is logical content: a triple of the RDF,
  // RDFS or OWL vocabulary with meaning, a typing (class assertion,
  // declaration, restriction), or a rule. Annotations, list cells, ontology
  // metadata and reifications are not.
  bool carries_meaning(const Triple& x) const;

  // Triples that only build a class expression or data range. A blank node
  // made of nothing else is an expression; lost, it is part of the loss of
  // whatever uses it, and used by nothing it says nothing.
  static bool builds_expression(const Triple& x);

  static std::string clipped(std::string text);

  UnmappedReport report();

  const TripleGraph& g_;
  const TermTable& t_;
  BlankNodeScope& scope_;
  ReadOptions options_;
  std::span<const Ontology* const> imports_;
  std::uint32_t doc_ = 0;
  Ontology o_;
  std::optional<ReadError> error_;
  TermId ontology_ = 0;

  std::vector<std::uint8_t> consumed_;  // per triple: taken by some component
  std::vector<std::uint8_t> internal_;  // per triple: part of a translated expression
  std::vector<std::uint8_t> kinds_;     // per term: KindBit set
  std::vector<Role> role_;              // per term (blank nodes)
  std::vector<ExprKind> expr_kind_;     // per term (blank nodes)
  std::vector<NodeId> expr_node_;
  std::vector<std::uint32_t> expr_first_;
  std::vector<std::uint32_t> expr_count_;
  std::vector<std::uint32_t> expr_depth_;  // levels of expressions down to names
  std::vector<TripleIndex> expr_pool_;
  std::vector<std::uint8_t> used_;
  std::vector<IriId> iri_cache_;
  // Iri, Class, Datatype, ObjectProperty, DataProperty, AnnotationProperty,
  // NamedIndividual (the first NodeKind values), then Variable.
  static constexpr std::size_t kNameKinds = 8;
  std::array<std::vector<NodeId>, kNameKinds> name_cache_;
  std::vector<TermId> postorder_;
  absl::flat_hash_map<Triple, std::vector<TermId>> reifications_;
  absl::flat_hash_set<TermId> active_;
};

}  // namespace kavrendil::owl::rdf::mapping
