// Passes 6 and 7: axioms rooted in blank nodes (AllDisjointClasses,
// AllDifferent, AllDisjointProperties, negative assertions), then the axioms
// of single triples in document order.
#include "owl/rdf/internal/mapper.hpp"

namespace kavrendil::owl::rdf::mapping {

namespace {

// owl:FunctionalProperty is absent because it also applies to data properties; type_triple_axiom
// deals with it before asking here.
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

}  // namespace

// Runs before the single-triple pass, so the triples of these structures are already consumed when
// map_triple reaches them. The three vectors are scratch space that members_axiom clears and
// refills, which saves allocations per axiom.
void Mapper::map_blank_rooted_axioms() {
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

// Callers must have translated every operand before coming here, since the component is added and
// the triples are consumed without another test. Annotations written directly on the node are
// attached to the axiom. The operands' own triples are left to the caller, which marks them with
// use.
void Mapper::finish_structure(TermId node, TripleIndex type_triple, ComponentKind kind, std::span<const NodeId> ops,
                              std::span<const TripleIndex> parts) {
  auto anns = annotations_of(node, 1);
  o_.add_component(kind, ops, anns);
  consume(type_triple);
  for (TripleIndex t : parts) consume(t);
}

// Nothing is consumed until every member has translated. An early return therefore leaves the
// whole structure in place for the report, instead of losing the members that failed.
void Mapper::members_axiom(TripleIndex type_triple, std::vector<TermId>& items, std::vector<TripleIndex>& cells,
                           std::vector<NodeId>& ops) {
  TermId node = tr(type_triple).s;
  TermId kind = tr(type_triple).o;
  auto members = single(node, v::owl_members);
  // AllDifferent has two spellings. The older owl:distinctMembers is read only when there is no
  // owl:members triple at all; an owl:members that single did not accept ends the attempt.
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
  // The triple pointing at the list joins the list's own triples, so finish_structure consumes
  // them together.
  cells.push_back(*members);
  // Disjointness or difference needs two operands, so a list of none or one is left unmapped.
  if (items.size() < 2) return;
  ComponentKind out;
  if (kind == v::owl_AllDisjointClasses) {
    for (TermId e : items) ops.push_back(ce(e));
    out = ComponentKind::DisjointClasses;
  } else if (kind == v::owl_AllDifferent) {
    // A literal cannot be an individual. Marking it kNone makes the check below reject the whole
    // axiom.
    for (TermId e : items) ops.push_back(is_literal(e) ? kNone : individual(e));
    out = ComponentKind::DifferentIndividuals;
  } else {
    for (TermId e : items) ops.push_back(ope(e));
    out = ComponentKind::DisjointObjectProperties;
    // The list is tried as object properties first, then again from the start as data properties.
    // One object and one data property fail both ways, as {n, kNone} and then {kNone, n}, and the
    // axiom is not built.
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

// Maps a negative assertion whose kind follows from its target: owl:targetIndividual needs an
// object property, owl:targetValue a data property and a literal.
void Mapper::negative_assertion(TripleIndex type_triple) {
  TermId node = tr(type_triple).s;
  auto src = single(node, v::owl_sourceIndividual);
  auto prop = single(node, v::owl_assertionProperty);
  auto target_ind = g_.about(node, v::owl_targetIndividual);
  auto target_val = g_.about(node, v::owl_targetValue);
  // Exactly one target is allowed over both predicates: one individual plus one value counts 2,
  // neither counts 0, and both cases are left unmapped.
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
    // The operand order is property, source, target, not the order in which the triples are looked
    // up.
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

// Every case follows one pattern: translate all operands, return without side effects on the
// triple if one is kNone, then emit, then mark the expressions as used. Keeping use last matters,
// because expression triples must stay reportable when the axiom is not built.
void Mapper::map_triple(TripleIndex i) {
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
      // Reached when the two sides are not both class expressions. With a datatype on the left and
      // a data range on the right, the same predicate defines the datatype.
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
      // The united class comes first and its parts follow: A with the list (B C) gives {A, B, C}.
      std::vector<NodeId> ops{ce(s)};
      for (TermId e : items) {
        NodeId n = ce(e);
        // One member that is no class expression drops the whole axiom, since a union over the
        // remaining members would say something different.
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
      // Both sides must be of one kind, tried as object, data, then annotation properties. A name
      // declared as several kinds takes the first that fits both sides, so reordering these blocks
      // changes the result for such names.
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
      // An empty chain has no sub-property to state, so the triple stays unmapped.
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
      // As with sub-properties, the object reading wins when both sides allow it. There is no
      // annotation reading for these two predicates.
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
      // If the property is an object property but the value is no class expression, control falls
      // through instead of returning. A name declared as both object and data property can still
      // get a data range below.
      if (NodeId a = ope(s); a != kNone) {
        if (NodeId c = ce(o); c != kNone) {
          emit(domain ? ComponentKind::ObjectPropertyDomain : ComponentKind::ObjectPropertyRange, {a, c}, i);
          return use_all({s, o});
        }
      }
      if (NodeId a = dpe(s); a != kNone) {
        // The domain of a data property is a class, while its range is a data range, so the value
        // is translated differently for the two predicates.
        NodeId c = domain ? ce(o) : dr(o);
        if (c != kNone) {
          emit(domain ? ComponentKind::DataPropertyDomain : ComponentKind::DataPropertyRange, {a, c}, i);
          return use_all({o});
        }
      }
      // Annotation properties take a plain IRI here, so a blank expression as domain or range is
      // not accepted.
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
      // Keys are sorted by kind, keeping list order within each: (d1 o1 d2) on class c gives {c,
      // o1, d1, d2}. A name that is both kinds counts as an object property, because ope is asked
      // first.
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
        // With xsd:integer on the left and ex:Int on the right, ex:Int is the one defined. When
        // neither is built in, the left name is defined by the right one.
        const TermId defined = s_builtin ? o : s, other = s_builtin ? s : o;
        emit(ComponentKind::DatatypeDefinition, {name(NodeKind::Datatype, defined), name(NodeKind::Datatype, other)}, i);
        return use_all({s, o});
      }
      // Names without a datatype kind are treated as individuals; p still tells the two predicates
      // apart in the shared code.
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
    // Any predicate without a case of its own may be a property used in a fact.
    default:
      return assertion(i);
  }
}

// Handles a name that carries a constructor directly, such as ex:A owl:unionOf (...), as an
// equivalence or datatype definition for that name. Blank subjects are skipped; those are
// expressions, taken through whatever uses them.
void Mapper::named_constructor(TripleIndex i) {
  const TermId s = tr(i).s;
  if (!is_iri(s)) return;
  std::vector<TermId> items;
  std::vector<TripleIndex> own;
  auto [kind, node] = translate(s, items, own, i);
  if (error_ || kind == ExprKind::None || node == kNone) return;
  // The translated kind must match a declared kind of the name. A class expression on a name known
  // only as a datatype produces no axiom and consumes nothing.
  if (kind == ExprKind::Class && has_kind(s, kClassBit)) {
    emit(ComponentKind::EquivalentClasses, {name(NodeKind::Class, s), node}, i);
  } else if (kind == ExprKind::DataRange && has_kind(s, kDatatypeBit)) {
    emit(ComponentKind::DatatypeDefinition, {name(NodeKind::Datatype, s), node}, i);
  } else {
    return;
  }
  // translate lists the triples it read in own. They are consumed only now that the axiom exists,
  // and their objects are marked used because they may be nested expressions.
  for (TripleIndex t : own) {
    consume(t);
    use(tr(t).o);
  }
}

void Mapper::use_all(std::initializer_list<TermId> terms) {
  for (TermId t : terms) use(t);
}

// The tests run from special types to general ones. Only a type that is no characteristic, RDFS
// marker or list typing reaches the class assertion at the end.
void Mapper::type_triple_axiom(TripleIndex i) {
  const Triple x = tr(i);
  const TermId s = x.s, o = x.o;
  if (o == v::owl_FunctionalProperty) {
    // Functional fits both property kinds; a name that is both becomes a functional object
    // property.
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
    // The triple is taken without adding a component. A subject without a matching kind keeps it
    // for the report.
    if (has_kind(s, needed)) consume(i);
    return;
  }
  if (o == v::rdf_List && role_[s] == Role::ListCell) return;  // taken with its list
  NodeId c = ce(o);
  if (c == kNone) return;
  NodeId a = individual(s);
  if (a == kNone) return;
  // Class first, then individual, the reverse of the triple's subject and object.
  emit(ComponentKind::ClassAssertion, {c, a}, i);
  use(o);
}

// Chooses among the three kinds of fact by the declared kinds of the predicate and by whether the
// value is a literal. A predicate with none of these kinds leaves the triple unmapped.
void Mapper::assertion(TripleIndex i) {
  const Triple x = tr(i);
  const TermId s = x.s, p = x.p, o = x.o;
  if (!is_iri(p)) return;
  // When an individual cannot be made, control goes on to the annotation reading, which matters
  // for a property declared as both object and annotation property.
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
  // Last, so a name that is also an object or data property gives an ordinary assertion wherever
  // that fits.
  if (has_kind(p, kAnnPropBit)) {
    if (s == ontology_) return;  // ontology annotations come later
    // A blank node is accepted as a subject only with the Plain role. List cells, expressions and
    // structures are parts of the syntax and must not turn into anonymous individuals.
    NodeId subject = is_iri(s) ? name(NodeKind::Iri, s) : (is_blank(s) && role_[s] == Role::Plain ? anonymous(s) : kNone);
    NodeId value = ann_value(o);
    if (subject == kNone || value == kNone) return;
    return emit(ComponentKind::AnnotationAssertion, {name(NodeKind::AnnotationProperty, p), subject, value}, i);
  }
}

}  // namespace kavrendil::owl::rdf::mapping
