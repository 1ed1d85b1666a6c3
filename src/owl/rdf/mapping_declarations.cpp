// Passes 1 to 3: the role of each blank node (list cell, expression,
// structure, individual) and their post-order, the ontology header, and the
// declarations (typing triples, those of the imports, and the kinds that
// plain RDFS data implies).
#include "owl/rdf/internal/mapper.hpp"

namespace kavrendil::owl::rdf::mapping {

namespace {

// A blank node typed with one of these is an expression even when no shape predicate has been seen
// on it.
constexpr TermId kTypedExpressionMarkers[] = {v::owl_Class, v::owl_Restriction, v::rdfs_Datatype, v::owl_DataRange};

// Predicates that make their blank subject an expression. owl:inverseOf is here because a blank
// node carrying it stands for an inverse property.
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

// Types whose blank subject is a structure rather than an individual. owl:Ontology is among them,
// so an anonymous header is not mistaken for an individual.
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

// Recognises structures by their predicates too, so a node whose typing triple is missing still
// gets the structural role.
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

}  // namespace

// Works in two steps: each triple votes for a role of its blank subject, then a depth-first walk
// orders the blank nodes. A blank node that never occurs as a subject keeps its initial role.
void Mapper::assign_roles() {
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
    // Roles only rise in enum order, so the result does not depend on the order of the triples.
    // Changing the order of the Role values changes which role wins on conflicting evidence.
    if (static_cast<std::uint8_t>(r) > static_cast<std::uint8_t>(role_[x.s])) role_[x.s] = r;
  }
  // Post-order over blank nodes along blank objects, with an explicit stack.
  const std::size_t n = t_.size();
  // One flag per term, set when a node is pushed. It keeps shared nodes from being listed twice
  // and makes the walk end on cycles, where a node already on the stack is simply passed over.
  std::vector<std::uint8_t> state(n, 0);
  std::vector<std::pair<TermId, std::uint32_t>> stack;
  for (TermId b = 1; b < n; ++b) {
    if (!is_blank(b) || state[b] != 0) continue;
    state[b] = 1;
    stack.emplace_back(b, 0);
    while (!stack.empty()) {
      // These references point into the stack, and the push below can move its storage. The loop
      // must leave right after pushing without touching x or k again.
      auto& [x, k] = stack.back();
      auto ts = g_.about(x);
      bool pushed = false;
      while (k < ts.size()) {
        // The position is advanced in the stack entry before the push, so the node resumes with
        // its next triple when it comes back to the top.
        TermId o = tr(ts[k++]).o;
        if (is_blank(o) && state[o] == 0) {
          state[o] = 1;
          stack.emplace_back(o, 0);
          pushed = true;
          break;
        }
      }
      if (!pushed) {
        // All blank objects have been visited by now. For a pointing to b and b to c, the order is
        // c, b, a, which lets each expression find its parts already translated.
        postorder_.push_back(stack.back().first);
        stack.pop_back();
      }
    }
  }
}

// Chooses one header as the ontology and consumes the header triples it understands. With no
// header, ontology_ is left untouched and the ontology gets no IRI, version or imports from here.
void Mapper::read_header() {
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
      // A header that imports itself must not rule itself out.
      if (tr(i).o != d) imported.insert(tr(i).o);
    }
  }
  // With headers B and A where A imports B, B is skipped and A is chosen. If all are imported, as
  // when two import each other, the first one stays.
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
  // A version that is not an IRI is not consumed, so it remains visible to later passes.
  if (auto i = single(chosen, v::owl_versionIRI); i && is_iri(tr(*i).o)) {
    o_.set_version_iri(iri_id(tr(*i).o));
    consume(*i);
  }
  for (TripleIndex i : g_.about(chosen, v::owl_imports)) {
    // An import of a blank node or literal names no document; the triple is left unconsumed.
    if (!is_iri(tr(i).o)) continue;
    NodeId target = name(NodeKind::Iri, tr(i).o);
    o_.add_component(ComponentKind::Import, {target});
    consume(i);
  }
}

// Fills kinds_, a bit mask per term, which the later passes consult to read a name as class,
// datatype or property. One name may hold several bits. The order matters: built-in names, typing
// triples and imports come first, and the guesses after them add kinds only where the earlier
// steps left room.
void Mapper::collect_declarations() {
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
    // Blank subjects are skipped, since their typing describes an expression and not a declared
    // name.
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
    // Any kind other than datatype, whether stated here or in an import, rules the name out.
    if (!is_iri(x.s) || (kinds_[x.s] & ~kDatatypeBit) != 0) continue;
    if (x.p == v::owl_equivalentClass && is_blank(x.o)) {
      for (TripleIndex t : g_.about(x.o, v::rdf_type)) {
        if (tr(t).o == v::rdfs_Datatype || tr(t).o == v::owl_DataRange) kinds_[x.s] |= kDatatypeBit;
      }
    } else if (x.p == v::owl_sameAs && is_iri(x.o) && has_kind(x.o, kDatatypeBit)) {
      kinds_[x.s] |= kDatatypeBit;
    }
  }
  // The same rule from right to left, in a second pass because it relies on the datatypes the
  // first one found. It is stricter: the right side must have no kind at all.
  for (TripleIndex i = 0; i < g_.size(); ++i) {
    const Triple& x = tr(i);
    if (x.p == v::owl_sameAs && is_iri(x.o) && has_kind(x.s, kDatatypeBit) && kinds_[x.o] == 0) {
      kinds_[x.o] |= kDatatypeBit;
    }
  }
  // Must follow every explicit source of kinds, because it treats a name without a kind as free to
  // be given one.
  infer_rdfs_kinds();
  // Characteristics that only object properties can have type their subject
  // as one when nothing else says what it is.
  for (TripleIndex i = 0; i < g_.size(); ++i) {
    const Triple& x = tr(i);
    // Applies even when infer_rdfs_kinds stopped early: an undeclared p typed
    // owl:TransitiveProperty becomes an object property. A stated data or annotation kind is not
    // overridden.
    if (x.p == v::rdf_type && is_iri(x.s) && is_object_characteristic(x.o) &&
        (kinds_[x.s] & (kObjPropBit | kDataPropBit | kAnnPropBit)) == 0) {
      kinds_[x.s] |= kObjPropBit;
    }
  }
}

// Matches terms by the prefix of a standard vocabulary. infer_rdfs_kinds uses this to keep such
// terms from being guessed as user classes or properties.
bool Mapper::reserved(TermId t) const {
  const std::string_view text = t_[t].text;
  return text.starts_with(kRdfNs) || text.starts_with(kRdfsNs) || text.starts_with(kOwlNs) ||
         text.starts_with(kXsdNs) || text.starts_with("http://www.w3.org/2003/11/swrl#");
}

// Gives kinds to undeclared names in plain RDFS data, from the positions they occur in. It settles
// classes first, then properties by their values, then by neighbours in rdfs:subPropertyOf, and
// finally takes object property as the default.
void Mapper::infer_rdfs_kinds() {
  constexpr std::uint8_t kAny = kClassBit | kDatatypeBit | kObjPropBit | kDataPropBit | kAnnPropBit;
  bool schema = false;
  for (TripleIndex i = 0; i < g_.size(); ++i) {
    const Triple& x = tr(i);
    // A single owl:imports, or one OWL class, object or datatype property typing below, switches
    // inference off for the whole graph. Returning in mid-loop is fine, as no kind has been set
    // yet.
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
  // Reads kinds_ at the moment of the call, so a name stops being open as soon as some step
  // settles it.
  auto open = [&](TermId t) { return is_iri(t) && (kinds_[t] & kAny) == 0 && !reserved(t); };
  // Findings are gathered first and applied after the loop, so every triple is judged against the
  // same kinds and document order has no influence.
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
  // Collects how each predicate is used over all its triples. One with both a literal and a
  // resource value has both bits, equals neither single kind, and is left to the steps below.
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
    // Kinds travel in both directions along a pair. With pairs (a, b), (b, c) and c a data
    // property, round 0 settles b, round 1 settles a, and round 2 changes nothing and stops.
    for (auto [a, b] : sub) {
      // Reserved neighbours lend no kind; otherwise a property below a built-in one would inherit
      // from it. A neighbour that is both kinds passes on both bits.
      if (open(a) && !reserved(b) && (kinds_[b] & kProp) != 0) { kinds_[a] |= kinds_[b] & kProp; changed = true; }
      if (open(b) && !reserved(a) && (kinds_[a] & kProp) != 0) { kinds_[b] |= kinds_[a] & kProp; changed = true; }
    }
    if (!changed) break;
  }
  // Otherwise an object property: a class as domain or range, or nothing said.
  for (auto [a, b] : sub) unsettled.insert(unsettled.end(), {a, b});
  // Names settled in the meantime are no longer open, so the default touches only the rest and
  // duplicates in the list do no harm.
  for (TermId t : unsettled)
    if (open(t)) kinds_[t] |= kObjPropBit;
}

// Copies kinds from another ontology without adding components to this one. Node ids belong to the
// ontology that made them, so an entity is read through other and matched here by its IRI.
void Mapper::take_declarations(const Ontology& other) {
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
    // Names that do not occur in this graph have no term and need no kind.
    if (TermId t = t_.find_iri(other.node_iri(entity)); t != 0) kinds_[t] |= bit;
  }
}

// Turns typing triples on IRIs into Declaration components. It needs the reification index,
// because emit attaches the annotations found there. Kinds that were only inferred or imported
// produce no declaration, as there is no such triple for them.
void Mapper::emit_declarations() {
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
      // The OWL 1 type says two things, so it gives a class declaration and a separate
      // owl:deprecated annotation.
      case v::owl_DeprecatedClass: {
        NodeId cls = name(NodeKind::Class, x.s);
        emit(ComponentKind::Declaration, {cls}, i);
        add_deprecated(x.s);
        continue;
      }
      case v::owl_DeprecatedProperty:
        // Deprecation alone does not tell which kind of property this is, so no declaration is
        // added. The triple is consumed by hand because emit is not called.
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

// Writes the statement s owl:deprecated "true" with datatype xsd:boolean. The subject is the plain
// IRI and not an entity, as AnnotationAssertion subjects are elsewhere in the mapping.
void Mapper::add_deprecated(TermId s) {
  NodeId yes = o_.literal("true", std::string(kXsdNs) + "boolean", std::nullopt);
  o_.add_component(ComponentKind::AnnotationAssertion,
                   {name(NodeKind::AnnotationProperty, v::owl_deprecated), name(NodeKind::Iri, s), yes});
}

}  // namespace kavrendil::owl::rdf::mapping
