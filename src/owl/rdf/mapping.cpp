// The reverse OWL 2 RDF mapping: triples to declarations, expressions, axioms
// and annotations.
//
// Passes, in order:
//  1. roles of blank nodes (list cell, expression, structure, individual) and
//     a post-order of the blank nodes, so every nested structure is met after
//     the nodes it is built from (no recursion on input nesting);
//  2. the ontology header (IRI, version, imports);
//  3. declarations: typing triples decide which IRIs are classes, datatypes,
//     object, data and annotation properties;
//  4. the index of reifications (owl:Axiom / owl:Annotation nodes);
//  5. expressions (class expressions, data ranges, inverse properties) for
//     the blank nodes, in post-order;
//  6. axioms rooted in blank nodes (AllDisjointClasses, AllDifferent,
//     AllDisjointProperties, negative assertions, SWRL rules);
//  7. axioms from single triples, in document order, each with the
//     annotations of its reifications;
//  8. ontology annotations; then everything not taken is reported.
//
// Expression triples are taken only when something uses the expression, so
// an expression that nothing uses is reported rather than silently lost.
#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "owl/rdf/reader.hpp"
#include "core/cancel.hpp"
#include "owl/rdf/triples.hpp"

namespace kavrendil::owl::rdf {

std::string UnmappedReport::summary() const {
  std::string out = fmt::format("{} unmapped triples, {} unmapped structures", unmapped_triples, unmapped_structures);
  if (!examples.empty()) {
    out += " (e.g. ";
    for (std::size_t i = 0; i < examples.size(); ++i) {
      if (i) out += "; ";
      out += examples[i];
    }
    out += ")";
  }
  return out;
}

namespace {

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

constexpr TermId kTypedExpressionMarkers[] = {v::owl_Class, v::owl_Restriction, v::rdfs_Datatype, v::owl_DataRange};

bool is_shape_predicate(TermId p) {
  switch (p) {
    case v::owl_onProperty:
    case v::owl_onProperties:
    case v::owl_someValuesFrom:
    case v::owl_allValuesFrom:
    case v::owl_hasValue:
    case v::owl_hasSelf:
    case v::owl_minCardinality:
    case v::owl_maxCardinality:
    case v::owl_cardinality:
    case v::owl_minQualifiedCardinality:
    case v::owl_maxQualifiedCardinality:
    case v::owl_qualifiedCardinality:
    case v::owl_onClass:
    case v::owl_onDataRange:
    case v::owl_intersectionOf:
    case v::owl_unionOf:
    case v::owl_complementOf:
    case v::owl_oneOf:
    case v::owl_datatypeComplementOf:
    case v::owl_onDatatype:
    case v::owl_withRestrictions:
    case v::owl_inverseOf:
      return true;
    default:
      return false;
  }
}

bool is_structural_type(TermId t) {
  switch (t) {
    case v::owl_Axiom:
    case v::owl_Annotation:
    case v::owl_AllDisjointClasses:
    case v::owl_AllDisjointProperties:
    case v::owl_AllDifferent:
    case v::owl_NegativePropertyAssertion:
    case v::owl_Ontology:
    case v::swrl_Imp:
    case v::swrl_ClassAtom:
    case v::swrl_IndividualPropertyAtom:
    case v::swrl_DatavaluedPropertyAtom:
    case v::swrl_SameIndividualAtom:
    case v::swrl_DifferentIndividualsAtom:
    case v::swrl_DataRangeAtom:
    case v::swrl_BuiltinAtom:
      return true;
    default:
      return false;
  }
}

bool is_structural_predicate(TermId p) {
  switch (p) {
    case v::owl_annotatedSource:
    case v::owl_annotatedProperty:
    case v::owl_annotatedTarget:
    case v::owl_members:
    case v::owl_distinctMembers:
    case v::owl_sourceIndividual:
    case v::owl_assertionProperty:
    case v::owl_targetIndividual:
    case v::owl_targetValue:
    case v::swrl_body:
    case v::swrl_head:
    case v::swrl_classPredicate:
    case v::swrl_propertyPredicate:
    case v::swrl_argument1:
    case v::swrl_argument2:
    case v::swrl_dataRange:
    case v::swrl_builtin:
    case v::swrl_arguments:
      return true;
    default:
      return false;
  }
}

// Typing triples that only restate what a declaration already says.
bool is_object_characteristic(TermId t) {
  switch (t) {
    case v::owl_InverseFunctionalProperty:
    case v::owl_ReflexiveProperty:
    case v::owl_IrreflexiveProperty:
    case v::owl_SymmetricProperty:
    case v::owl_AsymmetricProperty:
    case v::owl_TransitiveProperty:
      return true;
    default:
      return false;
  }
}

std::optional<ComponentKind> characteristic_kind(TermId t) {
  switch (t) {
    case v::owl_InverseFunctionalProperty: return ComponentKind::InverseFunctionalObjectProperty;
    case v::owl_ReflexiveProperty: return ComponentKind::ReflexiveObjectProperty;
    case v::owl_IrreflexiveProperty: return ComponentKind::IrreflexiveObjectProperty;
    case v::owl_SymmetricProperty: return ComponentKind::SymmetricObjectProperty;
    case v::owl_AsymmetricProperty: return ComponentKind::AsymmetricObjectProperty;
    case v::owl_TransitiveProperty: return ComponentKind::TransitiveObjectProperty;
    default: return std::nullopt;
  }
}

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

  std::expected<RdfReadResult, ReadError> run() {
    // A malformed list or too deep an annotation sets error_; every pass
    // stops at its next check and nothing of the partial ontology is returned.
    // Components are added in bulk and made distinct once at the end; about
    // one node and one component come from every two triples.
    o_.begin_bulk();
    o_.reserve_for_document(g_.size() * 16);
    assign_roles();
    read_header();
    collect_declarations();
    index_reifications();
    emit_declarations();
    if (!error_) translate_expressions();
    if (!error_) map_blank_rooted_axioms();
    if (!error_) map_rules();
    for (TripleIndex i = 0; i < g_.size() && !error_; ++i) {
      if (core::cancelled_at(i)) {
        error_ = ReadError{core::kLoadCancelledText, 0, 0};
        break;
      }
      map_triple(i);
    }
    if (!error_) map_ontology_annotations();
    if (error_) return std::unexpected(std::move(*error_));
    o_.end_bulk();
    RdfReadResult result;
    result.triple_count = g_.size();
    result.unmapped = report();
    result.ontology = std::move(o_);
    return result;
  }

 private:
  // ----- small helpers -----

  const Triple& tr(TripleIndex i) const { return g_.triple(i); }
  bool is_iri(TermId t) const { return t_.is_iri(t); }
  bool is_blank(TermId t) const { return t_.is_blank(t); }
  bool is_literal(TermId t) const { return t_.is_literal(t); }
  bool has_kind(TermId t, std::uint8_t bit) const { return is_iri(t) && (kinds_[t] & bit) != 0; }

  void fail(std::string message, std::uint32_t line) {
    if (!error_) error_ = ReadError{std::move(message), line, 0};
  }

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
  void use(TermId t) {
    if (!is_blank(t) || expr_kind_[t] == ExprKind::None || used_[t]) return;
    std::vector<TermId> stack{t};
    used_[t] = 1;
    while (!stack.empty()) {
      TermId x = stack.back();
      stack.pop_back();
      for (std::uint32_t k = 0; k < expr_count_[x]; ++k) {
        TripleIndex i = expr_pool_[expr_first_[x] + k];
        consume(i);
        TermId o = tr(i).o;
        if (is_blank(o) && expr_kind_[o] != ExprKind::None && !used_[o]) {
          used_[o] = 1;
          stack.push_back(o);
        }
      }
    }
  }

  // Reads a list; a malformed one fails the whole read (false, error_ set).
  bool list(TermId head, std::vector<TermId>& items, std::vector<TripleIndex>& cells, std::uint32_t line) {
    auto r = read_list(g_, head, items, &cells);
    if (r) return true;
    fail(r.error().message, r.error().line != 0 ? r.error().line : line);
    return false;
  }

  // ----- term interpretations -----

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
  NodeId literal(TermId t) {
    if (!is_literal(t)) return kNone;
    const Term& term = t_[t];
    std::optional<std::string_view> datatype;
    std::optional<std::string_view> language;
    if (!term.lang.empty()) {
      language = term.lang;
    } else if (term.datatype != 0) {
      datatype = t_[term.datatype].text;
    }
    return o_.literal(term.text, datatype, language);
  }
  // Annotation values and subjects: IRIs, anonymous individuals, literals.
  NodeId ann_value(TermId t) {
    if (is_iri(t)) return name(NodeKind::Iri, t);
    if (is_literal(t)) return literal(t);
    if (is_blank(t) && role_[t] == Role::Plain) return anonymous(t);
    return kNone;
  }
  NodeId iarg(TermId t) {
    if (has_kind(t, kVariableBit)) return name(NodeKind::Variable, t);
    return individual(t);
  }
  NodeId darg(TermId t) {
    if (has_kind(t, kVariableBit)) return name(NodeKind::Variable, t);
    return literal(t);
  }

  std::optional<std::uint32_t> non_negative_integer(TermId t) const {
    if (!is_literal(t)) return std::nullopt;
    const Term& term = t_[t];
    if (!term.lang.empty()) return std::nullopt;
    if (term.datatype != 0 && !t_[term.datatype].text.starts_with(kXsdNs)) return std::nullopt;
    std::string_view s = term.text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (value >= kNone) return std::nullopt;  // beyond what a component can hold
    }
    return static_cast<std::uint32_t>(value);
  }
  // Datatypes known without a declaration.
  bool is_builtin_datatype(TermId t) const {
    if (!is_iri(t)) return false;
    switch (t) {
      case v::rdfs_Literal: case v::rdf_PlainLiteral: case v::rdf_langString: case v::owl_real: case v::owl_rational:
        return true;
      default:
        return t_[t].text.starts_with(kXsdNs) || t_[t].text == "http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral";
    }
  }

  bool is_true(TermId t) const {
    if (!is_literal(t)) return false;
    const Term& term = t_[t];
    if (!term.lang.empty() || (term.datatype != 0 && term.datatype != v::xsd_boolean)) return false;
    // A boolean's lexical form is taken with its surrounding whitespace collapsed away.
    std::string_view text = term.text;
    if (term.datatype == v::xsd_boolean) {
      constexpr std::string_view kSpace = " \t\r\n";
      const std::size_t b = text.find_first_not_of(kSpace);
      text = b == std::string_view::npos ? std::string_view() : text.substr(b, text.find_last_not_of(kSpace) - b + 1);
    }
    return text == "true" || text == "1";
  }

  // ----- pass 1: roles and post-order -----

  void assign_roles() {
    for (TripleIndex i = 0; i < g_.size(); ++i) {
      const Triple& x = tr(i);
      if (!is_blank(x.s)) continue;
      Role r = Role::Plain;
      if (x.p == v::rdf_first || x.p == v::rdf_rest) {
        r = Role::ListCell;
      } else if (is_structural_predicate(x.p) || (x.p == v::rdf_type && is_structural_type(x.o))) {
        r = Role::Structural;
      } else if (is_shape_predicate(x.p)) {
        r = Role::Expression;
      } else if (x.p == v::rdf_type) {
        for (TermId m : kTypedExpressionMarkers) {
          if (x.o == m) r = Role::Expression;
        }
      }
      if (static_cast<std::uint8_t>(r) > static_cast<std::uint8_t>(role_[x.s])) role_[x.s] = r;
    }
    // Post-order over blank nodes along blank objects, with an explicit stack.
    const std::size_t n = t_.size();
    std::vector<std::uint8_t> state(n, 0);
    std::vector<std::pair<TermId, std::uint32_t>> stack;
    for (TermId b = 1; b < n; ++b) {
      if (!is_blank(b) || state[b] != 0) continue;
      state[b] = 1;
      stack.emplace_back(b, 0);
      while (!stack.empty()) {
        auto& [x, k] = stack.back();
        auto ts = g_.about(x);
        bool pushed = false;
        while (k < ts.size()) {
          TermId o = tr(ts[k++]).o;
          if (is_blank(o) && state[o] == 0) {
            state[o] = 1;
            stack.emplace_back(o, 0);
            pushed = true;
            break;
          }
        }
        if (!pushed) {
          postorder_.push_back(stack.back().first);
          stack.pop_back();
        }
      }
    }
  }

  // ----- pass 2: header -----

  void read_header() {
    std::vector<TermId> candidates;
    for (TripleIndex i = 0; i < g_.size(); ++i) {
      const Triple& x = tr(i);
      if (x.p == v::rdf_type && x.o == v::owl_Ontology && (is_iri(x.s) || is_blank(x.s))) candidates.push_back(x.s);
    }
    if (candidates.empty()) return;
    // Several headers: take the first that no other one imports.
    absl::flat_hash_set<TermId> imported;
    for (TermId d : candidates) {
      for (TripleIndex i : g_.about(d, v::owl_imports)) {
        if (tr(i).o != d) imported.insert(tr(i).o);
      }
    }
    TermId chosen = candidates.front();
    for (TermId c : candidates) {
      if (!imported.contains(c)) {
        chosen = c;
        break;
      }
    }
    ontology_ = chosen;
    // Other headers that are only named (the OWL 1 way of pointing at prior
    // versions) carry nothing but their typing.
    for (TermId c : candidates) {
      if (c != chosen && g_.about(c).size() == 1) consume(g_.about(c).front());
    }
    if (auto i = type_triple(chosen, v::owl_Ontology)) consume(*i);
    if (is_iri(chosen)) o_.set_ontology_iri(iri_id(chosen));
    if (auto i = single(chosen, v::owl_versionIRI); i && is_iri(tr(*i).o)) {
      o_.set_version_iri(iri_id(tr(*i).o));
      consume(*i);
    }
    for (TripleIndex i : g_.about(chosen, v::owl_imports)) {
      if (!is_iri(tr(i).o)) continue;
      NodeId target = name(NodeKind::Iri, tr(i).o);
      o_.add_component(ComponentKind::Import, {target});
      consume(i);
    }
  }

  // ----- pass 3: declarations -----

  void collect_declarations() {
    for (TermId t : {v::owl_Thing, v::owl_Nothing}) kinds_[t] |= kClassBit;
    for (TermId t : {v::owl_topObjectProperty, v::owl_bottomObjectProperty}) kinds_[t] |= kObjPropBit;
    for (TermId t : {v::owl_topDataProperty, v::owl_bottomDataProperty}) kinds_[t] |= kDataPropBit;
    for (TermId t : {v::rdfs_label, v::rdfs_comment, v::rdfs_seeAlso, v::rdfs_isDefinedBy, v::owl_deprecated,
                     v::owl_versionInfo, v::owl_priorVersion, v::owl_backwardCompatibleWith,
                     v::owl_incompatibleWith}) {
      kinds_[t] |= kAnnPropBit;
    }
    for (TermId t : {v::rdfs_Literal, v::rdf_PlainLiteral, v::rdf_langString, v::owl_real, v::owl_rational}) {
      kinds_[t] |= kDatatypeBit;
    }
    // Every XML Schema datatype (and rdf:XMLLiteral) is known without a declaration.
    for (TermId t = 1; t < t_.size(); ++t) {
      if (is_iri(t) && (t_[t].text.starts_with(kXsdNs) || t_[t].text == "http://www.w3.org/1999/02/22-rdf-syntax-ns#XMLLiteral")) {
        kinds_[t] |= kDatatypeBit;
      }
    }
    for (TripleIndex i = 0; i < g_.size(); ++i) {
      const Triple& x = tr(i);
      if (x.p != v::rdf_type || !is_iri(x.s)) continue;
      switch (x.o) {
        case v::owl_Class:
        case v::owl_DeprecatedClass: kinds_[x.s] |= kClassBit; break;
        case v::rdfs_Datatype: kinds_[x.s] |= kDatatypeBit; break;
        case v::owl_ObjectProperty: kinds_[x.s] |= kObjPropBit; break;
        case v::owl_DatatypeProperty: kinds_[x.s] |= kDataPropBit; break;
        case v::owl_AnnotationProperty: kinds_[x.s] |= kAnnPropBit; break;
        case v::swrl_Variable: kinds_[x.s] |= kVariableBit; break;
        default: break;
      }
    }
    for (const Ontology* imported : imports_) {
      if (imported != nullptr) take_declarations(*imported);
    }
    // A name equivalent to a data range, or the same as a datatype, is a
    // datatype when nothing makes it a class: "X owl:equivalentClass [a
    // rdfs:Datatype ...]" and "X owl:sameAs xsd:integer" define datatypes.
    for (TripleIndex i = 0; i < g_.size(); ++i) {
      const Triple& x = tr(i);
      if (!is_iri(x.s) || (kinds_[x.s] & ~kDatatypeBit) != 0) continue;
      if (x.p == v::owl_equivalentClass && is_blank(x.o)) {
        for (TripleIndex t : g_.about(x.o, v::rdf_type)) {
          if (tr(t).o == v::rdfs_Datatype || tr(t).o == v::owl_DataRange) kinds_[x.s] |= kDatatypeBit;
        }
      } else if (x.p == v::owl_sameAs && is_iri(x.o) && has_kind(x.o, kDatatypeBit)) {
        kinds_[x.s] |= kDatatypeBit;
      }
    }
    for (TripleIndex i = 0; i < g_.size(); ++i) {
      const Triple& x = tr(i);
      if (x.p == v::owl_sameAs && is_iri(x.o) && has_kind(x.s, kDatatypeBit) && kinds_[x.o] == 0) {
        kinds_[x.o] |= kDatatypeBit;
      }
    }
    infer_rdfs_kinds();
    // Characteristics that only object properties can have type their subject
    // as one when nothing else says what it is.
    for (TripleIndex i = 0; i < g_.size(); ++i) {
      const Triple& x = tr(i);
      if (x.p == v::rdf_type && is_iri(x.s) && is_object_characteristic(x.o) &&
          (kinds_[x.s] & (kObjPropBit | kDataPropBit | kAnnPropBit)) == 0) {
        kinds_[x.s] |= kObjPropBit;
      }
    }
  }

  bool reserved(TermId t) const {
    const std::string_view text = t_[t].text;
    return text.starts_with(kRdfNs) || text.starts_with(kRdfsNs) || text.starts_with(kOwlNs) ||
           text.starts_with(kXsdNs) || text.starts_with("http://www.w3.org/2003/11/swrl#");
  }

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
  void infer_rdfs_kinds() {
    constexpr std::uint8_t kAny = kClassBit | kDatatypeBit | kObjPropBit | kDataPropBit | kAnnPropBit;
    bool schema = false;
    for (TripleIndex i = 0; i < g_.size(); ++i) {
      const Triple& x = tr(i);
      if (x.p == v::owl_imports) return;
      if (x.p == v::rdfs_subClassOf || x.p == v::rdfs_subPropertyOf || x.p == v::rdfs_domain || x.p == v::rdfs_range)
        schema = true;
      if (x.p != v::rdf_type) continue;
      switch (x.o) {
        case v::owl_Class: case v::owl_ObjectProperty: case v::owl_DatatypeProperty: return;
        case v::rdfs_Class: case v::rdf_Property: schema = true; break;
        default: break;
      }
    }
    if (!schema) return;
    auto open = [&](TermId t) { return is_iri(t) && (kinds_[t] & kAny) == 0 && !reserved(t); };
    std::vector<TermId> fresh_class;
    std::vector<std::pair<TermId, std::uint8_t>> fresh_property;
    for (TripleIndex i = 0; i < g_.size(); ++i) {
      const Triple& x = tr(i);
      if (x.p == v::rdfs_subClassOf) {
        if (is_iri(x.s) && is_iri(x.o)) {
          if (open(x.s)) fresh_class.push_back(x.s);
          if (open(x.o)) fresh_class.push_back(x.o);
        }
      } else if (x.p == v::rdf_type) {
        if (x.o == v::rdfs_Class && open(x.s)) fresh_class.push_back(x.s);
        else if (open(x.o)) fresh_class.push_back(x.o);
      } else if (x.p == v::rdfs_domain) {
        if (open(x.o)) fresh_class.push_back(x.o);
      } else if (x.p == v::rdfs_range) {
        // A datatype range (known without a declaration) makes a data property.
        if (is_iri(x.o) && (kinds_[x.o] & kDatatypeBit) != 0) {
          if (open(x.s)) fresh_property.push_back({x.s, kDataPropBit});
        } else if (open(x.o)) {
          fresh_class.push_back(x.o);
        }
      } else if (open(x.p)) {
        fresh_property.push_back({x.p, is_literal(x.o) ? kDataPropBit : kObjPropBit});
      }
    }
    for (TermId t : fresh_class) kinds_[t] |= kClassBit;
    absl::flat_hash_map<TermId, std::uint8_t> uses;
    for (auto [t, bit] : fresh_property) uses[t] |= bit;
    for (auto [t, bits] : uses)
      if ((kinds_[t] & kClassBit) == 0 && (bits == kDataPropBit || bits == kObjPropBit)) kinds_[t] |= bits;
    // A property named only in rdfs:subPropertyOf, domain or range statements
    // takes its neighbour's kind; rounds until nothing changes, bounded by the
    // statements (each round settles at least one property).
    std::vector<std::pair<TermId, TermId>> sub;
    std::vector<TermId> unsettled;
    for (TripleIndex i = 0; i < g_.size(); ++i) {
      const Triple& x = tr(i);
      if (x.p == v::rdfs_subPropertyOf && is_iri(x.s) && is_iri(x.o)) sub.push_back({x.s, x.o});
      if ((x.p == v::rdfs_domain || x.p == v::rdfs_range || (x.p == v::rdf_type && x.o == v::rdf_Property)) &&
          open(x.s))
        unsettled.push_back(x.s);
    }
    constexpr std::uint8_t kProp = kObjPropBit | kDataPropBit;
    for (std::size_t round = 0; round <= sub.size(); ++round) {
      bool changed = false;
      for (auto [a, b] : sub) {
        if (open(a) && !reserved(b) && (kinds_[b] & kProp) != 0) { kinds_[a] |= kinds_[b] & kProp; changed = true; }
        if (open(b) && !reserved(a) && (kinds_[a] & kProp) != 0) { kinds_[b] |= kinds_[a] & kProp; changed = true; }
      }
      if (!changed) break;
    }
    // Otherwise an object property: a class as domain or range, or nothing said.
    for (auto [a, b] : sub) unsettled.insert(unsettled.end(), {a, b});
    for (TermId t : unsettled)
      if (open(t)) kinds_[t] |= kObjPropBit;
  }

  void take_declarations(const Ontology& other) {
    for (const Component& c : other.components()) {
      if (c.kind != ComponentKind::Declaration || c.count != 1) continue;
      NodeId entity = other.args(c)[0];
      std::uint8_t bit = 0;
      switch (other.node(entity).kind) {
        case NodeKind::Class: bit = kClassBit; break;
        case NodeKind::Datatype: bit = kDatatypeBit; break;
        case NodeKind::ObjectProperty: bit = kObjPropBit; break;
        case NodeKind::DataProperty: bit = kDataPropBit; break;
        case NodeKind::AnnotationProperty: bit = kAnnPropBit; break;
        default: continue;  // individuals need no declaration here
      }
      if (TermId t = t_.find_iri(other.node_iri(entity)); t != 0) kinds_[t] |= bit;
    }
  }

  void emit_declarations() {
    for (TripleIndex i = 0; i < g_.size(); ++i) {
      const Triple& x = tr(i);
      if (x.p != v::rdf_type || !is_iri(x.s)) continue;
      NodeKind kind;
      switch (x.o) {
        case v::owl_Class: kind = NodeKind::Class; break;
        case v::rdfs_Datatype: kind = NodeKind::Datatype; break;
        case v::owl_ObjectProperty: kind = NodeKind::ObjectProperty; break;
        case v::owl_DatatypeProperty: kind = NodeKind::DataProperty; break;
        case v::owl_AnnotationProperty: kind = NodeKind::AnnotationProperty; break;
        case v::owl_NamedIndividual: kind = NodeKind::NamedIndividual; break;
        case v::owl_DeprecatedClass: {
          NodeId cls = name(NodeKind::Class, x.s);
          emit(ComponentKind::Declaration, {cls}, i);
          add_deprecated(x.s);
          continue;
        }
        case v::owl_DeprecatedProperty:
          add_deprecated(x.s);
          consume(i);
          continue;
        case v::owl_OntologyProperty:
          consume(i);  // an OWL 1 marker with no OWL 2 meaning
          continue;
        default: continue;
      }
      NodeId entity = name(kind, x.s);
      emit(ComponentKind::Declaration, {entity}, i);
    }
  }

  void add_deprecated(TermId s) {
    NodeId yes = o_.literal("true", std::string(kXsdNs) + "boolean", std::nullopt);
    o_.add_component(ComponentKind::AnnotationAssertion,
                     {name(NodeKind::AnnotationProperty, v::owl_deprecated), name(NodeKind::Iri, s), yes});
  }

  // ----- pass 4: reifications -----

  void index_reifications() {
    for (TripleIndex i = 0; i < g_.size(); ++i) {
      const Triple& x = tr(i);
      if (x.p != v::owl_annotatedSource) continue;
      TermId r = x.s;
      auto p = single(r, v::owl_annotatedProperty);
      auto o = single(r, v::owl_annotatedTarget);
      if (!p || !o || g_.about(r, v::owl_annotatedSource).size() != 1) continue;
      reifications_[Triple{x.o, tr(*p).o, tr(*o).o}].push_back(r);
    }
  }

  // The annotations of a node: its triples whose predicate is an annotation
  // property, each with the annotations of its own reifications.
  std::vector<NodeId> annotations_of(TermId x, std::size_t depth) {
    std::vector<NodeId> out;
    if (error_) return out;
    if (depth > options_.max_depth) {
      fail(fmt::format("annotations nested deeper than {} levels", options_.max_depth),
           g_.about(x).empty() ? 0 : g_.line(g_.about(x).front()));
      return out;
    }
    if (active_.contains(x)) return out;  // a reification that annotates itself
    active_.insert(x);
    for (TripleIndex i : g_.about(x)) {
      if (consumed_[i] || internal_[i]) continue;
      const Triple& t = tr(i);
      NodeId prop = ap(t.p);
      if (prop == kNone) continue;
      NodeId value = ann_value(t.o);
      if (value == kNone) continue;
      consume(i);
      std::vector<NodeId> nested;
      if (auto it = reifications_.find(t); it != reifications_.end()) {
        for (TermId r : it->second) {
          auto more = annotations_of(r, depth + 1);
          nested.insert(nested.end(), more.begin(), more.end());
          consume_reification(r);
        }
      }
      out.push_back(o_.annotation(prop, value, nested));
    }
    active_.erase(x);
    return out;
  }

  void consume_reification(TermId r) {
    for (TermId p : {v::owl_annotatedSource, v::owl_annotatedProperty, v::owl_annotatedTarget}) {
      for (TripleIndex i : g_.about(r, p)) consume(i);
    }
    for (TripleIndex i : g_.about(r, v::rdf_type)) {
      if (tr(i).o == v::owl_Axiom || tr(i).o == v::owl_Annotation) consume(i);
    }
  }

  // Adds the component of the main triple i: once per reification of i (each
  // with its annotations), or once bare when i has none.
  void emit(ComponentKind kind, std::initializer_list<NodeId> args, TripleIndex i) {
    emit(kind, std::span<const NodeId>(args.begin(), args.size()), i);
  }
  void emit(ComponentKind kind, std::span<const NodeId> args, TripleIndex i) {
    consume(i);
    auto it = reifications_.find(tr(i));
    if (it == reifications_.end()) {
      o_.add_component(kind, args);
      return;
    }
    for (TermId r : it->second) {
      auto anns = annotations_of(r, 1);
      o_.add_component(kind, args, anns);
      consume_reification(r);
    }
  }

  // ----- pass 5: expressions -----

  void translate_expressions() {
    std::vector<TermId> items;
    std::vector<TripleIndex> own;
    for (TermId b : postorder_) {
      if (role_[b] != Role::Expression) continue;
      own.clear();
      auto [kind, node] = translate(b, items, own);
      if (error_) return;
      if (kind == ExprKind::None || node == kNone) continue;
      // Labelled blank nodes nest without brackets: the later passes and the
      // engines recurse on expressions, so the reader's limit holds here too.
      std::uint32_t depth = 0;
      for (TripleIndex i : own) {
        if (TermId o = tr(i).o; is_blank(o)) depth = std::max(depth, expr_depth_[o]);
      }
      if (++depth > options_.max_depth) {
        fail(fmt::format("expressions nested deeper than {} levels", options_.max_depth), g_.line(own.front()));
        return;
      }
      expr_depth_[b] = depth;
      expr_kind_[b] = kind;
      expr_node_[b] = node;
      expr_first_[b] = static_cast<std::uint32_t>(expr_pool_.size());
      expr_count_[b] = static_cast<std::uint32_t>(own.size());
      expr_pool_.insert(expr_pool_.end(), own.begin(), own.end());
      for (TripleIndex i : own) internal_[i] = 1;
    }
  }

  using Result = std::pair<ExprKind, NodeId>;
  static constexpr Result kNoResult{ExprKind::None, kNone};

  // forced: the one constructor triple to read (for a named class carrying
  // several OWL 1 constructors); otherwise b must have exactly one.
  Result translate(TermId b, std::vector<TermId>& items, std::vector<TripleIndex>& own,
                   std::optional<TripleIndex> forced = std::nullopt) {
    bool typed_class = false, typed_restriction = false, typed_datatype = false;
    for (TripleIndex i : g_.about(b, v::rdf_type)) {
      switch (tr(i).o) {
        case v::owl_Class: typed_class = true; own.push_back(i); break;
        case v::owl_Restriction: typed_restriction = true; own.push_back(i); break;
        case v::rdfs_Datatype:
        case v::owl_DataRange: typed_datatype = true; own.push_back(i); break;
        default: break;
      }
    }
    if (!forced && (!g_.about(b, v::owl_onProperty).empty() || !g_.about(b, v::owl_onProperties).empty())) {
      if (typed_datatype) return kNoResult;
      Result r = restriction(b, items, own);
      if (r != kNoResult && !only_restriction_triples(b, own)) return kNoResult;
      return r;
    }
    if (typed_restriction) return kNoResult;  // a restriction needs its property
    // Exactly one constructor predicate.
    TermId shape = 0;
    int shapes = 0;
    static constexpr TermId kShapes[] = {v::owl_intersectionOf,       v::owl_unionOf,    v::owl_complementOf,
                                         v::owl_oneOf,                v::owl_datatypeComplementOf,
                                         v::owl_onDatatype,           v::owl_inverseOf};
    for (TermId p : kShapes) {
      if (forced) break;
      auto r = g_.about(b, p);
      if (r.empty()) continue;
      if (r.size() > 1) return kNoResult;
      shape = p;
      ++shapes;
    }
    if (forced) {
      shape = tr(*forced).p;
    } else if (shapes != 1) {
      return kNoResult;
    }
    TripleIndex main = forced ? *forced : *single(b, shape);
    own.push_back(main);
    TermId y = tr(main).o;
    std::uint32_t line = g_.line(main);
    switch (shape) {
      case v::owl_intersectionOf:
      case v::owl_unionOf: {
        items.clear();
        if (!list(y, items, own, line)) return kNoResult;
        bool inter = shape == v::owl_intersectionOf;
        bool as_class = typed_class || (!typed_datatype && all_of(items, [&](TermId e) { return ce(e) != kNone; }));
        if (as_class) {
          std::vector<NodeId> ops;
          for (TermId e : items) {
            NodeId n = ce(e);
            if (n == kNone) return kNoResult;
            ops.push_back(n);
          }
          if (ops.empty()) return {ExprKind::Class, name(NodeKind::Class, inter ? v::owl_Thing : v::owl_Nothing)};
          if (ops.size() == 1) return {ExprKind::Class, ops.front()};
          return {ExprKind::Class, o_.make(inter ? NodeKind::ObjectIntersectionOf : NodeKind::ObjectUnionOf, ops)};
        }
        std::vector<NodeId> ops;
        for (TermId e : items) {
          NodeId n = dr(e);
          if (n == kNone) return kNoResult;
          ops.push_back(n);
        }
        if (ops.empty()) return kNoResult;
        if (ops.size() == 1) return {ExprKind::DataRange, ops.front()};
        return {ExprKind::DataRange, o_.make(inter ? NodeKind::DataIntersectionOf : NodeKind::DataUnionOf, ops)};
      }
      case v::owl_complementOf: {
        if (typed_datatype) return kNoResult;
        NodeId n = ce(y);
        if (n == kNone) return kNoResult;
        return {ExprKind::Class, o_.make(NodeKind::ObjectComplementOf, {n})};
      }
      case v::owl_datatypeComplementOf: {
        if (typed_class) return kNoResult;
        NodeId n = dr(y);
        if (n == kNone) return kNoResult;
        return {ExprKind::DataRange, o_.make(NodeKind::DataComplementOf, {n})};
      }
      case v::owl_oneOf: {
        items.clear();
        if (!list(y, items, own, line)) return kNoResult;
        bool as_data = typed_datatype ||
                       (!typed_class && !items.empty() && all_of(items, [&](TermId e) { return is_literal(e); }));
        std::vector<NodeId> ops;
        for (TermId e : items) {
          NodeId n = as_data ? literal(e) : individual(e);
          if (n == kNone) return kNoResult;
          ops.push_back(n);
        }
        if (as_data) {
          if (ops.empty()) return kNoResult;
          return {ExprKind::DataRange, o_.make(NodeKind::DataOneOf, ops)};
        }
        if (ops.empty()) return {ExprKind::Class, name(NodeKind::Class, v::owl_Nothing)};
        return {ExprKind::Class, o_.make(NodeKind::ObjectOneOf, ops)};
      }
      case v::owl_onDatatype: {
        if (typed_class || !is_iri(y) || !has_kind(y, kDatatypeBit)) return kNoResult;
        auto wr = single(b, v::owl_withRestrictions);
        if (!wr) return kNoResult;
        own.push_back(*wr);
        items.clear();
        if (!list(tr(*wr).o, items, own, g_.line(*wr))) return kNoResult;
        std::vector<NodeId> ops{name(NodeKind::Datatype, y)};
        for (TermId z : items) {
          if (!is_blank(z)) return kNoResult;
          // One facet triple per restriction node (a typing triple aside).
          std::optional<TripleIndex> facet;
          for (TripleIndex i : g_.about(z)) {
            if (tr(i).p == v::rdf_type) continue;
            if (facet) return kNoResult;
            facet = i;
          }
          if (!facet || !is_literal(tr(*facet).o)) return kNoResult;
          own.push_back(*facet);
          ops.push_back(o_.make(NodeKind::FacetRestriction, {literal(tr(*facet).o)}, iri_id(tr(*facet).p)));
        }
        return {ExprKind::DataRange, o_.make(NodeKind::DatatypeRestriction, ops)};
      }
      case v::owl_inverseOf: {
        if (typed_class || typed_datatype || !has_kind(y, kObjPropBit)) return kNoResult;
        return {ExprKind::ObjectProperty, o_.make(NodeKind::ObjectInverseOf, {name(NodeKind::ObjectProperty, y)})};
      }
      default:
        return kNoResult;
    }
  }

  template <typename F>
  static bool all_of(const std::vector<TermId>& items, F f) {
    return std::all_of(items.begin(), items.end(), f);
  }

  // Every triple about a restriction node is part of it, an axiom with the
  // node as subject, or an annotation. One more (a qualifier of some other
  // vocabulary, say owl11:onClass beside owl:maxCardinality) may change what
  // the node means: the node is not read, so its triples stay unmapped and
  // are reported, never read as a different (here stronger) restriction.
  bool only_restriction_triples(TermId b, const std::vector<TripleIndex>& own) const {
    for (TripleIndex i : g_.about(b)) {
      if (std::find(own.begin(), own.end(), i) != own.end()) continue;
      const TermId p = tr(i).p;
      if (p == v::rdf_type && (tr(i).o == v::rdfs_Class || tr(i).o == v::owl_Class || tr(i).o == v::owl_Restriction)) {
        continue;
      }
      if (p == v::rdfs_subClassOf || p == v::owl_equivalentClass || p == v::owl_disjointWith || p == v::owl_hasKey) {
        continue;
      }
      if (has_kind(p, kAnnPropBit)) continue;
      return false;
    }
    return true;
  }

  Result restriction(TermId b, std::vector<TermId>& items, std::vector<TripleIndex>& own) {
    static constexpr TermId kValuePredicates[] = {
        v::owl_someValuesFrom,         v::owl_allValuesFrom,         v::owl_hasValue,
        v::owl_hasSelf,                v::owl_minCardinality,        v::owl_maxCardinality,
        v::owl_cardinality,            v::owl_minQualifiedCardinality, v::owl_maxQualifiedCardinality,
        v::owl_qualifiedCardinality};
    TermId which = 0;
    for (TermId p : kValuePredicates) {
      auto r = g_.about(b, p);
      if (r.empty()) continue;
      if (r.size() > 1 || which != 0) return kNoResult;
      which = p;
    }
    if (which == 0) return kNoResult;
    TripleIndex vt = *single(b, which);
    own.push_back(vt);
    TermId y = tr(vt).o;

    auto on_props = single(b, v::owl_onProperties);
    auto on_prop = single(b, v::owl_onProperty);
    if (on_props) {
      // n-ary data restriction: owl:onProperties (p1 .. pn) with a data range.
      if (on_prop || (which != v::owl_someValuesFrom && which != v::owl_allValuesFrom)) return kNoResult;
      own.push_back(*on_props);
      items.clear();
      if (!list(tr(*on_props).o, items, own, g_.line(*on_props))) return kNoResult;
      if (items.empty()) return kNoResult;
      std::vector<NodeId> ops;
      for (TermId e : items) {
        NodeId n = dpe(e);
        if (n == kNone) return kNoResult;
        ops.push_back(n);
      }
      NodeId range = dr(y);
      if (range == kNone) return kNoResult;
      ops.push_back(range);
      return {ExprKind::Class,
              o_.make(which == v::owl_someValuesFrom ? NodeKind::DataSomeValuesFrom : NodeKind::DataAllValuesFrom, ops)};
    }
    if (!on_prop) return kNoResult;
    own.push_back(*on_prop);
    TermId p = tr(*on_prop).o;
    NodeId op = ope(p);
    NodeId dp = dpe(p);

    switch (which) {
      case v::owl_someValuesFrom:
      case v::owl_allValuesFrom: {
        bool some = which == v::owl_someValuesFrom;
        if (op != kNone) {
          if (NodeId f = ce(y); f != kNone) {
            return {ExprKind::Class,
                    o_.make(some ? NodeKind::ObjectSomeValuesFrom : NodeKind::ObjectAllValuesFrom, {op, f})};
          }
        }
        if (dp != kNone) {
          if (NodeId f = dr(y); f != kNone) {
            return {ExprKind::Class, o_.make(some ? NodeKind::DataSomeValuesFrom : NodeKind::DataAllValuesFrom, {dp, f})};
          }
        }
        return kNoResult;
      }
      case v::owl_hasValue: {
        if (op != kNone && !is_literal(y)) {
          if (NodeId a = individual(y); a != kNone) return {ExprKind::Class, o_.make(NodeKind::ObjectHasValue, {op, a})};
        }
        if (dp != kNone && is_literal(y)) return {ExprKind::Class, o_.make(NodeKind::DataHasValue, {dp, literal(y)})};
        return kNoResult;
      }
      case v::owl_hasSelf: {
        if (op == kNone || !is_true(y)) return kNoResult;
        return {ExprKind::Class, o_.make(NodeKind::ObjectHasSelf, {op})};
      }
      default:
        break;
    }
    auto n = non_negative_integer(y);
    if (!n) return kNoResult;
    const bool qualified = which == v::owl_minQualifiedCardinality || which == v::owl_maxQualifiedCardinality ||
                           which == v::owl_qualifiedCardinality;
    int bound = (which == v::owl_minCardinality || which == v::owl_minQualifiedCardinality)   ? 0
                : (which == v::owl_maxCardinality || which == v::owl_maxQualifiedCardinality) ? 1
                                                                                              : 2;
    static constexpr NodeKind kObj[] = {NodeKind::ObjectMinCardinality, NodeKind::ObjectMaxCardinality,
                                        NodeKind::ObjectExactCardinality};
    static constexpr NodeKind kData[] = {NodeKind::DataMinCardinality, NodeKind::DataMaxCardinality,
                                         NodeKind::DataExactCardinality};
    if (!qualified) {
      if (!g_.about(b, v::owl_onClass).empty() || !g_.about(b, v::owl_onDataRange).empty()) return kNoResult;
      if (op != kNone) return {ExprKind::Class, o_.make(kObj[bound], {op}, *n)};
      if (dp != kNone) return {ExprKind::Class, o_.make(kData[bound], {dp}, *n)};
      return kNoResult;
    }
    auto on_class = g_.about(b, v::owl_onClass);
    auto on_range = g_.about(b, v::owl_onDataRange);
    if (on_class.size() + on_range.size() != 1) return kNoResult;
    if (on_class.size() == 1) {
      NodeId f = ce(tr(on_class.front()).o);
      if (op == kNone || f == kNone) return kNoResult;
      own.push_back(on_class.front());
      return {ExprKind::Class, o_.make(kObj[bound], {op, f}, *n)};
    }
    NodeId f = dr(tr(on_range.front()).o);
    if (dp == kNone || f == kNone) return kNoResult;
    own.push_back(on_range.front());
    return {ExprKind::Class, o_.make(kData[bound], {dp, f}, *n)};
  }

  // ----- pass 6: axioms rooted in blank nodes -----

  void map_blank_rooted_axioms() {
    std::vector<TermId> items;
    std::vector<TripleIndex> cells;
    std::vector<NodeId> ops;
    for (TripleIndex i = 0; i < g_.size() && !error_; ++i) {
      const Triple& x = tr(i);
      if (x.p != v::rdf_type || consumed_[i]) continue;
      switch (x.o) {
        case v::owl_AllDisjointClasses:
        case v::owl_AllDisjointProperties:
        case v::owl_AllDifferent:
          members_axiom(i, items, cells, ops);
          break;
        case v::owl_NegativePropertyAssertion:
          negative_assertion(i);
          break;
        default:
          break;
      }
    }
  }

  void finish_structure(TermId node, TripleIndex type_triple, ComponentKind kind, std::span<const NodeId> ops,
                        std::span<const TripleIndex> parts) {
    auto anns = annotations_of(node, 1);
    o_.add_component(kind, ops, anns);
    consume(type_triple);
    for (TripleIndex t : parts) consume(t);
  }

  void members_axiom(TripleIndex type_triple, std::vector<TermId>& items, std::vector<TripleIndex>& cells,
                     std::vector<NodeId>& ops) {
    TermId node = tr(type_triple).s;
    TermId kind = tr(type_triple).o;
    auto members = single(node, v::owl_members);
    if (kind == v::owl_AllDifferent && !members) {
      if (!g_.about(node, v::owl_members).empty()) return;
      members = single(node, v::owl_distinctMembers);
    } else if (kind == v::owl_AllDifferent && !g_.about(node, v::owl_distinctMembers).empty()) {
      return;  // both spellings at once: not ours to choose
    }
    if (!members) return;
    items.clear();
    cells.clear();
    ops.clear();
    if (!list(tr(*members).o, items, cells, g_.line(*members))) return;
    cells.push_back(*members);
    if (items.size() < 2) return;
    ComponentKind out;
    if (kind == v::owl_AllDisjointClasses) {
      for (TermId e : items) ops.push_back(ce(e));
      out = ComponentKind::DisjointClasses;
    } else if (kind == v::owl_AllDifferent) {
      for (TermId e : items) ops.push_back(is_literal(e) ? kNone : individual(e));
      out = ComponentKind::DifferentIndividuals;
    } else {
      for (TermId e : items) ops.push_back(ope(e));
      out = ComponentKind::DisjointObjectProperties;
      if (std::find(ops.begin(), ops.end(), kNone) != ops.end()) {
        ops.clear();
        for (TermId e : items) ops.push_back(dpe(e));
        out = ComponentKind::DisjointDataProperties;
      }
    }
    if (std::find(ops.begin(), ops.end(), kNone) != ops.end()) return;
    finish_structure(node, type_triple, out, ops, cells);
    for (TermId e : items) use(e);
  }

  void negative_assertion(TripleIndex type_triple) {
    TermId node = tr(type_triple).s;
    auto src = single(node, v::owl_sourceIndividual);
    auto prop = single(node, v::owl_assertionProperty);
    auto target_ind = g_.about(node, v::owl_targetIndividual);
    auto target_val = g_.about(node, v::owl_targetValue);
    if (!src || !prop || target_ind.size() + target_val.size() != 1) return;
    NodeId a = is_literal(tr(*src).o) ? kNone : individual(tr(*src).o);
    if (a == kNone) return;
    TermId p = tr(*prop).o;
    if (target_ind.size() == 1) {
      TermId b = tr(target_ind.front()).o;
      NodeId op = ope(p);
      NodeId bn = is_literal(b) ? kNone : individual(b);
      if (op == kNone || bn == kNone) return;
      TripleIndex parts[] = {*src, *prop, target_ind.front()};
      finish_structure(node, type_triple, ComponentKind::NegativeObjectPropertyAssertion, std::array{op, a, bn}, parts);
      use(p);
      return;
    }
    TermId lit = tr(target_val.front()).o;
    NodeId dp = dpe(p);
    if (dp == kNone || !is_literal(lit)) return;
    TripleIndex parts[] = {*src, *prop, target_val.front()};
    finish_structure(node, type_triple, ComponentKind::NegativeDataPropertyAssertion, std::array{dp, a, literal(lit)},
                     parts);
  }

  // ----- SWRL rules -----

  void map_rules() {
    std::vector<TripleIndex> parts;
    std::vector<TermId> used_terms;
    for (TripleIndex i = 0; i < g_.size() && !error_; ++i) {
      const Triple& x = tr(i);
      if (x.p != v::rdf_type || x.o != v::swrl_Imp || consumed_[i]) continue;
      TermId rule = x.s;
      parts.clear();
      used_terms.clear();
      auto body = single(rule, v::swrl_body);
      auto head = single(rule, v::swrl_head);
      if (!body || !head) continue;
      parts.push_back(*body);
      parts.push_back(*head);
      NodeId body_node = atoms(tr(*body).o, NodeKind::RuleBody, parts, used_terms, g_.line(*body));
      NodeId head_node = atoms(tr(*head).o, NodeKind::RuleHead, parts, used_terms, g_.line(*head));
      if (error_) return;
      if (body_node == kNone || head_node == kNone) continue;
      auto anns = annotations_of(rule, 1);
      o_.add_component(ComponentKind::DLSafeRule, {body_node, head_node}, anns);
      consume(i);
      for (TripleIndex t : parts) consume(t);
      for (TermId t : used_terms) {
        if (has_kind(t, kVariableBit)) {
          if (auto vt = type_triple(t, v::swrl_Variable)) consume(*vt);
        } else {
          use(t);
        }
      }
    }
    // A variable declaration that no rule uses says nothing in OWL; it is
    // only reported when it is on something else than an IRI.
    for (TripleIndex i = 0; i < g_.size(); ++i) {
      const Triple& x = tr(i);
      if (x.p == v::rdf_type && x.o == v::swrl_Variable && is_iri(x.s)) consume(i);
    }
  }

  NodeId atoms(TermId head, NodeKind kind, std::vector<TripleIndex>& parts, std::vector<TermId>& used_terms,
               std::uint32_t line) {
    std::vector<TermId> items;
    if (!list(head, items, parts, line)) return kNone;
    std::vector<NodeId> out;
    for (TermId a : items) {
      NodeId n = atom(a, parts, used_terms);
      if (n == kNone) return kNone;
      out.push_back(n);
    }
    return o_.make(kind, out);
  }

  NodeId atom(TermId a, std::vector<TripleIndex>& parts, std::vector<TermId>& used_terms) {
    if (!is_blank(a) && !is_iri(a)) return kNone;
    std::optional<TripleIndex> type;
    TermId kind = 0;
    for (TripleIndex i : g_.about(a, v::rdf_type)) {
      TermId o = tr(i).o;
      if (o == v::swrl_ClassAtom || o == v::swrl_IndividualPropertyAtom || o == v::swrl_DatavaluedPropertyAtom ||
          o == v::swrl_SameIndividualAtom || o == v::swrl_DifferentIndividualsAtom || o == v::swrl_DataRangeAtom ||
          o == v::swrl_BuiltinAtom) {
        if (type) return kNone;
        type = i;
        kind = o;
      }
    }
    if (!type) return kNone;
    auto arg = [&](TermId p) -> std::optional<TermId> {
      auto i = single(a, p);
      if (!i) return std::nullopt;
      parts.push_back(*i);
      used_terms.push_back(tr(*i).o);
      return tr(*i).o;
    };
    parts.push_back(*type);
    switch (kind) {
      case v::swrl_ClassAtom: {
        auto c = arg(v::swrl_classPredicate);
        auto x = arg(v::swrl_argument1);
        if (!c || !x) return kNone;
        NodeId cn = ce(*c), xn = iarg(*x);
        if (cn == kNone || xn == kNone) return kNone;
        return o_.make(NodeKind::ClassAtom, {cn, xn});
      }
      case v::swrl_DataRangeAtom: {
        auto d = arg(v::swrl_dataRange);
        auto x = arg(v::swrl_argument1);
        if (!d || !x) return kNone;
        NodeId dn = dr(*d), xn = darg(*x);
        if (dn == kNone || xn == kNone) return kNone;
        return o_.make(NodeKind::DataRangeAtom, {dn, xn});
      }
      case v::swrl_IndividualPropertyAtom: {
        auto p = arg(v::swrl_propertyPredicate);
        auto x = arg(v::swrl_argument1);
        auto y = arg(v::swrl_argument2);
        if (!p || !x || !y) return kNone;
        NodeId pn = ope(*p), xn = iarg(*x), yn = iarg(*y);
        if (pn == kNone || xn == kNone || yn == kNone) return kNone;
        return o_.make(NodeKind::ObjectPropertyAtom, {pn, xn, yn});
      }
      case v::swrl_DatavaluedPropertyAtom: {
        auto p = arg(v::swrl_propertyPredicate);
        auto x = arg(v::swrl_argument1);
        auto y = arg(v::swrl_argument2);
        if (!p || !x || !y) return kNone;
        NodeId pn = dpe(*p), xn = iarg(*x), yn = darg(*y);
        if (pn == kNone || xn == kNone || yn == kNone) return kNone;
        return o_.make(NodeKind::DataPropertyAtom, {pn, xn, yn});
      }
      case v::swrl_SameIndividualAtom:
      case v::swrl_DifferentIndividualsAtom: {
        auto x = arg(v::swrl_argument1);
        auto y = arg(v::swrl_argument2);
        if (!x || !y) return kNone;
        NodeId xn = iarg(*x), yn = iarg(*y);
        if (xn == kNone || yn == kNone) return kNone;
        return o_.make(kind == v::swrl_SameIndividualAtom ? NodeKind::SameIndividualAtom
                                                          : NodeKind::DifferentIndividualsAtom,
                       {xn, yn});
      }
      case v::swrl_BuiltinAtom: {
        auto b = single(a, v::swrl_builtin);
        auto args = single(a, v::swrl_arguments);
        if (!b || !args || !is_iri(tr(*b).o)) return kNone;
        parts.push_back(*b);
        parts.push_back(*args);
        std::vector<TermId> items;
        if (!list(tr(*args).o, items, parts, g_.line(*args))) return kNone;
        std::vector<NodeId> ops;
        for (TermId e : items) {
          NodeId n = darg(e);
          if (n == kNone) return kNone;
          used_terms.push_back(e);
          ops.push_back(n);
        }
        return o_.make(NodeKind::BuiltInAtom, ops, iri_id(tr(*b).o));
      }
      default:
        return kNone;
    }
  }

  // ----- pass 7: axioms from single triples -----

  void map_triple(TripleIndex i) {
    if (consumed_[i] || internal_[i]) return;
    const Triple x = tr(i);
    const TermId s = x.s, p = x.p, o = x.o;
    switch (p) {
      case v::rdf_type: return type_triple_axiom(i);
      case v::rdfs_subClassOf: {
        NodeId a = ce(s), b = ce(o);
        if (a == kNone || b == kNone) return;
        emit(ComponentKind::SubClassOf, {a, b}, i);
        return use_all({s, o});
      }
      case v::owl_equivalentClass: {
        NodeId a = ce(s), b = ce(o);
        if (a != kNone && b != kNone) {
          emit(ComponentKind::EquivalentClasses, {a, b}, i);
          return use_all({s, o});
        }
        if (has_kind(s, kDatatypeBit)) {
          if (NodeId r = dr(o); r != kNone) {
            emit(ComponentKind::DatatypeDefinition, {name(NodeKind::Datatype, s), r}, i);
            return use_all({o});
          }
        }
        return;
      }
      case v::owl_disjointWith: {
        NodeId a = ce(s), b = ce(o);
        if (a == kNone || b == kNone) return;
        emit(ComponentKind::DisjointClasses, {a, b}, i);
        return use_all({s, o});
      }
      case v::owl_disjointUnionOf: {
        if (!is_iri(s) || ce(s) == kNone) return;
        std::vector<TermId> items;
        std::vector<TripleIndex> cells;
        if (!list(o, items, cells, g_.line(i))) return;
        std::vector<NodeId> ops{ce(s)};
        for (TermId e : items) {
          NodeId n = ce(e);
          if (n == kNone) return;
          ops.push_back(n);
        }
        if (items.empty()) return;
        emit(ComponentKind::DisjointUnion, ops, i);
        for (TripleIndex c : cells) consume(c);
        for (TermId e : items) use(e);
        return;
      }
      case v::rdfs_subPropertyOf: {
        if (NodeId a = ope(s), b = ope(o); a != kNone && b != kNone) {
          emit(ComponentKind::SubObjectPropertyOf, {a, b}, i);
          return use_all({s, o});
        }
        if (NodeId a = dpe(s), b = dpe(o); a != kNone && b != kNone) {
          return emit(ComponentKind::SubDataPropertyOf, {a, b}, i);
        }
        if (NodeId a = ap(s), b = ap(o); a != kNone && b != kNone) {
          return emit(ComponentKind::SubAnnotationPropertyOf, {a, b}, i);
        }
        return;
      }
      case v::owl_propertyChainAxiom: {
        NodeId sup = ope(s);
        if (sup == kNone) return;
        std::vector<TermId> items;
        std::vector<TripleIndex> cells;
        if (!list(o, items, cells, g_.line(i))) return;
        std::vector<NodeId> chain;
        for (TermId e : items) {
          NodeId n = ope(e);
          if (n == kNone) return;
          chain.push_back(n);
        }
        if (chain.empty()) return;
        // A one-link chain says no more than a plain sub-property axiom.
        NodeId sub = chain.size() == 1 ? chain.front() : o_.make(NodeKind::ObjectPropertyChain, chain);
        emit(ComponentKind::SubObjectPropertyOf, {sub, sup}, i);
        for (TripleIndex c : cells) consume(c);
        for (TermId e : items) use(e);
        use(s);
        return;
      }
      case v::owl_equivalentProperty:
      case v::owl_propertyDisjointWith: {
        bool eq = p == v::owl_equivalentProperty;
        if (NodeId a = ope(s), b = ope(o); a != kNone && b != kNone) {
          emit(eq ? ComponentKind::EquivalentObjectProperties : ComponentKind::DisjointObjectProperties, {a, b}, i);
          return use_all({s, o});
        }
        if (NodeId a = dpe(s), b = dpe(o); a != kNone && b != kNone) {
          return emit(eq ? ComponentKind::EquivalentDataProperties : ComponentKind::DisjointDataProperties, {a, b}, i);
        }
        return;
      }
      case v::rdfs_domain:
      case v::rdfs_range: {
        bool domain = p == v::rdfs_domain;
        if (NodeId a = ope(s); a != kNone) {
          if (NodeId c = ce(o); c != kNone) {
            emit(domain ? ComponentKind::ObjectPropertyDomain : ComponentKind::ObjectPropertyRange, {a, c}, i);
            return use_all({s, o});
          }
        }
        if (NodeId a = dpe(s); a != kNone) {
          NodeId c = domain ? ce(o) : dr(o);
          if (c != kNone) {
            emit(domain ? ComponentKind::DataPropertyDomain : ComponentKind::DataPropertyRange, {a, c}, i);
            return use_all({o});
          }
        }
        if (NodeId a = ap(s); a != kNone && is_iri(o)) {
          return emit(domain ? ComponentKind::AnnotationPropertyDomain : ComponentKind::AnnotationPropertyRange,
                      {a, name(NodeKind::Iri, o)}, i);
        }
        return;
      }
      case v::owl_inverseOf: {
        NodeId a = ope(s), b = ope(o);
        if (a == kNone || b == kNone) return;
        emit(ComponentKind::InverseObjectProperties, {a, b}, i);
        return use_all({s, o});
      }
      case v::owl_hasKey: {
        NodeId c = ce(s);
        if (c == kNone) return;
        std::vector<TermId> items;
        std::vector<TripleIndex> cells;
        if (!list(o, items, cells, g_.line(i))) return;
        std::vector<NodeId> obj, data;
        for (TermId e : items) {
          if (NodeId n = ope(e); n != kNone) {
            obj.push_back(n);
          } else if (NodeId d = dpe(e); d != kNone) {
            data.push_back(d);
          } else {
            return;
          }
        }
        std::vector<NodeId> ops{c};
        ops.insert(ops.end(), obj.begin(), obj.end());
        ops.insert(ops.end(), data.begin(), data.end());
        emit(ComponentKind::HasKey, ops, i);
        for (TripleIndex t : cells) consume(t);
        for (TermId e : items) use(e);
        use(s);
        return;
      }
      case v::owl_sameAs:
        // Two names of one datatype: the one not built in is defined as the
        // other. Two built-in datatypes are never the same (left unmapped).
        if (has_kind(s, kDatatypeBit) || has_kind(o, kDatatypeBit)) {
          if (!is_iri(s) || !is_iri(o) || !has_kind(s, kDatatypeBit) || !has_kind(o, kDatatypeBit)) return;
          const bool s_builtin = is_builtin_datatype(s), o_builtin = is_builtin_datatype(o);
          if (s_builtin && o_builtin) return;
          const TermId defined = s_builtin ? o : s, other = s_builtin ? s : o;
          emit(ComponentKind::DatatypeDefinition, {name(NodeKind::Datatype, defined), name(NodeKind::Datatype, other)}, i);
          return use_all({s, o});
        }
        [[fallthrough]];
      case v::owl_differentFrom: {
        if (is_literal(o)) return;
        NodeId a = individual(s), b = individual(o);
        if (a == kNone || b == kNone) return;
        return emit(p == v::owl_sameAs ? ComponentKind::SameIndividual : ComponentKind::DifferentIndividuals, {a, b},
                    i);
      }
      case v::owl_intersectionOf:
      case v::owl_unionOf:
      case v::owl_oneOf:
      case v::owl_complementOf:
        return named_constructor(i);
      default:
        return assertion(i);
    }
  }

  // A constructor written straight on a named class or datatype (the OWL 1
  // form) defines it: EquivalentClasses or DatatypeDefinition.
  void named_constructor(TripleIndex i) {
    const TermId s = tr(i).s;
    if (!is_iri(s)) return;
    std::vector<TermId> items;
    std::vector<TripleIndex> own;
    auto [kind, node] = translate(s, items, own, i);
    if (error_ || kind == ExprKind::None || node == kNone) return;
    if (kind == ExprKind::Class && has_kind(s, kClassBit)) {
      emit(ComponentKind::EquivalentClasses, {name(NodeKind::Class, s), node}, i);
    } else if (kind == ExprKind::DataRange && has_kind(s, kDatatypeBit)) {
      emit(ComponentKind::DatatypeDefinition, {name(NodeKind::Datatype, s), node}, i);
    } else {
      return;
    }
    for (TripleIndex t : own) {
      consume(t);
      use(tr(t).o);
    }
  }

  void use_all(std::initializer_list<TermId> terms) {
    for (TermId t : terms) use(t);
  }

  void type_triple_axiom(TripleIndex i) {
    const Triple x = tr(i);
    const TermId s = x.s, o = x.o;
    if (o == v::owl_FunctionalProperty) {
      if (NodeId a = ope(s); a != kNone) {
        emit(ComponentKind::FunctionalObjectProperty, {a}, i);
        return use(s);
      }
      if (NodeId a = dpe(s); a != kNone) return emit(ComponentKind::FunctionalDataProperty, {a}, i);
      return;
    }
    if (auto kind = characteristic_kind(o)) {
      if (NodeId a = ope(s); a != kNone) {
        emit(*kind, {a}, i);
        return use(s);
      }
      return;
    }
    if (o == v::rdfs_Class || o == v::rdf_Property) {
      // RDFS typing beside an OWL declaration adds nothing.
      std::uint8_t needed = o == v::rdfs_Class ? (kClassBit | kDatatypeBit) : (kObjPropBit | kDataPropBit | kAnnPropBit);
      if (has_kind(s, needed)) consume(i);
      return;
    }
    if (o == v::rdf_List && role_[s] == Role::ListCell) return;  // taken with its list
    NodeId c = ce(o);
    if (c == kNone) return;
    NodeId a = individual(s);
    if (a == kNone) return;
    emit(ComponentKind::ClassAssertion, {c, a}, i);
    use(o);
  }

  void assertion(TripleIndex i) {
    const Triple x = tr(i);
    const TermId s = x.s, p = x.p, o = x.o;
    if (!is_iri(p)) return;
    if (!is_literal(o) && has_kind(p, kObjPropBit)) {
      NodeId a = individual(s), b = individual(o);
      if (a != kNone && b != kNone) {
        return emit(ComponentKind::ObjectPropertyAssertion, {name(NodeKind::ObjectProperty, p), a, b}, i);
      }
    }
    if (is_literal(o) && has_kind(p, kDataPropBit)) {
      NodeId a = individual(s);
      if (a != kNone) return emit(ComponentKind::DataPropertyAssertion, {name(NodeKind::DataProperty, p), a, literal(o)}, i);
    }
    if (has_kind(p, kAnnPropBit)) {
      if (s == ontology_) return;  // ontology annotations come later
      NodeId subject = is_iri(s) ? name(NodeKind::Iri, s) : (is_blank(s) && role_[s] == Role::Plain ? anonymous(s) : kNone);
      NodeId value = ann_value(o);
      if (subject == kNone || value == kNone) return;
      return emit(ComponentKind::AnnotationAssertion, {name(NodeKind::AnnotationProperty, p), subject, value}, i);
    }
  }

  // ----- pass 8: ontology annotations -----

  void map_ontology_annotations() {
    if (ontology_ == 0) return;
    for (NodeId ann : annotations_of(ontology_, 0)) {
      auto ops = o_.args(ann);
      std::vector<NodeId> pv(ops.begin(), ops.begin() + 2);
      std::vector<NodeId> nested(ops.begin() + 2, ops.end());
      o_.add_component(ComponentKind::OntologyAnnotation, pv, nested);
    }
  }

  // ----- the report -----

  static constexpr std::size_t kMaxExampleBytes = 200;

  // Whether an unmapped triple is logical content: a triple of the RDF,
  // RDFS or OWL vocabulary with meaning, a typing (class assertion,
  // declaration, restriction), or a rule. Annotations, list cells, ontology
  // metadata and reifications are not.
  bool carries_meaning(const Triple& x) const {
    if (x.p == v::rdf_type) {
      switch (x.o) {
        // Declarations state what a name is; they are no axioms.
        case v::owl_Class:
        case v::rdfs_Class:
        case v::rdf_Property:
        case v::owl_ObjectProperty:
        case v::owl_DatatypeProperty:
        case v::owl_NamedIndividual:
        case v::owl_Thing:
        case v::rdfs_Datatype:
        case v::owl_DataRange:
        case v::rdf_List:
        case v::owl_Ontology:
        case v::owl_OntologyProperty:
        case v::owl_AnnotationProperty:
        case v::owl_DeprecatedClass:
        case v::owl_DeprecatedProperty:
        case v::owl_Axiom:
        case v::owl_Annotation:
          return false;
        case v::swrl_Imp:
          return true;
        default:
          break;
      }
      if (!is_iri(x.o)) return false;
      std::string_view o = t_[x.o].text;
      // Types from the SWRL and XSD vocabularies belong to structures
      // counted through their owners; every other one types something.
      return !o.starts_with(kSwrlNs) && !o.starts_with(kXsdNs) && o != "http://www.w3.org/1999/02/22-rdf-syntax-ns#Statement";
    }
    switch (x.p) {
      case v::rdf_first:
      case v::rdf_rest:
      case v::rdfs_label:
      case v::rdfs_comment:
      case v::rdfs_seeAlso:
      case v::rdfs_isDefinedBy:
      case v::owl_imports:
      case v::owl_versionIRI:
      case v::owl_deprecated:
      case v::owl_versionInfo:
      case v::owl_priorVersion:
      case v::owl_backwardCompatibleWith:
      case v::owl_incompatibleWith:
      case v::owl_annotatedSource:
      case v::owl_annotatedProperty:
      case v::owl_annotatedTarget:
        return false;
      default:
        break;
    }
    if (!is_iri(x.p)) return false;
    std::string_view p = t_[x.p].text;
    if (p.starts_with(kOwlNs) || p.starts_with(kRdfsNs)) return true;
    // rdf:subject, rdf:value, rdf:_1 and the like carry no OWL meaning.
    return false;
  }

  // Triples that only build a class expression or data range. A blank node
  // made of nothing else is an expression; lost, it is part of the loss of
  // whatever uses it, and used by nothing it says nothing.
  static bool builds_expression(const Triple& x) {
    switch (x.p) {
      case v::rdf_type:
        return x.o == v::owl_Restriction || x.o == v::owl_Class || x.o == v::rdfs_Datatype ||
               x.o == v::owl_DataRange;
      case v::owl_intersectionOf: case v::owl_unionOf: case v::owl_complementOf: case v::owl_oneOf:
      case v::owl_onProperty: case v::owl_onProperties: case v::owl_someValuesFrom: case v::owl_allValuesFrom:
      case v::owl_hasValue: case v::owl_hasSelf: case v::owl_minCardinality: case v::owl_maxCardinality:
      case v::owl_cardinality: case v::owl_minQualifiedCardinality: case v::owl_maxQualifiedCardinality:
      case v::owl_qualifiedCardinality: case v::owl_onClass: case v::owl_onDataRange:
      case v::owl_datatypeComplementOf: case v::owl_onDatatype: case v::owl_withRestrictions:
      case v::owl_inverseOf:
        return true;
      default:
        return false;
    }
  }

  static std::string clipped(std::string text) {
    if (text.size() > kMaxExampleBytes) {
      std::size_t cut = kMaxExampleBytes;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // keep UTF-8 whole
      text.resize(cut);
      text += "...";
    }
    return text;
  }

  UnmappedReport report() {
    UnmappedReport r;
    // A structure is counted once, at its outermost node: nodes reached from
    // another unmapped structure (its lists, atoms, sub-expressions) are part
    // of that one.
    std::vector<std::uint8_t> inside(t_.size(), 0);
    for (TripleIndex i = 0; i < g_.size(); ++i) {
      const Triple& x = tr(i);
      if (!consumed_[i] && is_blank(x.s) && role_[x.s] != Role::Plain && is_blank(x.o)) inside[x.o] = 1;
    }
    std::vector<std::uint8_t> counted(t_.size(), 0);
    // A structure that a lost axiom of a named subject points at is part of
    // that loss, not one more.
    std::vector<std::uint8_t> logical_seen(t_.size(), 0);
    for (TripleIndex i = 0; i < g_.size(); ++i) {
      const Triple& x = tr(i);
      if (!consumed_[i] && is_iri(x.s) && is_blank(x.o) && carries_meaning(x)) logical_seen[x.o] = 1;
    }
    for (TripleIndex i = 0; i < g_.size(); ++i) {
      if (consumed_[i]) continue;
      ++r.unmapped_triples;
      if (r.examples.size() < UnmappedReport::kMaxExamples) {
        std::string text = clipped(triple_text(g_, i));
        if (g_.line(i) != 0) text += fmt::format(" (line {})", g_.line(i));
        r.examples.push_back(std::move(text));
      }
      const Triple& x = tr(i);
      const bool logical = carries_meaning(x) && !(is_blank(x.s) && builds_expression(x));
      if (logical) ++r.logical_triples;
      TermId s = x.s;
      // A blank subject is one record for its whole outermost structure; a
      // named subject one per triple.
      bool record = logical && (!is_blank(s) || (!inside[s] && !logical_seen[s]));
      if (is_blank(s) && logical) logical_seen[s] = 1;
      if (record) {
        ++r.logical_count;
        if (r.logical.size() < UnmappedReport::kMaxLogicalRecords) {
          r.logical.push_back({clipped(term_text(t_, x.s)), clipped(term_text(t_, x.p)), clipped(term_text(t_, x.o)),
                               g_.line(i)});
        }
      }
      if (!is_blank(s) || counted[s] || role_[s] == Role::Plain || inside[s]) continue;
      counted[s] = 1;
      ++r.unmapped_structures;
    }
    return r;
  }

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

}  // namespace

std::expected<RdfReadResult, ReadError> map_graph(const TripleGraph& graph, BlankNodeScope& scope,
                                                  const ReadOptions& options,
                                                  std::span<const Ontology* const> imports) {
  Mapper mapper(graph, scope, options, imports);
  return mapper.run();
}

std::expected<RdfReadResult, ReadError> read_rdfxml(std::string_view bytes, std::string_view base_iri,
                                                    BlankNodeScope& scope, const ReadOptions& options,
                                                    std::span<const Ontology* const> imports) {
  auto graph = parse_triples(bytes, base_iri, RdfSyntax::RdfXml, options.max_depth);
  if (!graph) return std::unexpected(std::move(graph.error()));
  return map_graph(*graph, scope, options, imports);
}

std::expected<RdfReadResult, ReadError> read_turtle(std::string_view bytes, std::string_view base_iri,
                                                    BlankNodeScope& scope, const ReadOptions& options,
                                                    std::span<const Ontology* const> imports) {
  auto graph = parse_triples(bytes, base_iri, RdfSyntax::Turtle, options.max_depth);
  if (!graph) return std::unexpected(std::move(graph.error()));
  return map_graph(*graph, scope, options, imports);
}

}  // namespace kavrendil::owl::rdf
