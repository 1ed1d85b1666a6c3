// Element trees to model components: annotations, rule atoms, and every
// axiom, each checked for its operands' number and kinds.
#include "owl/internal/owlxml_reader.hpp"

namespace kavrendil::owl::owlxml {

NodeId Reader::iri_elem(const Elem& e) {
  if (e.kind == X::IRI || e.kind == X::AbbreviatedIRI) return name(NodeKind::Iri, o_.intern_iri(e.iri));
  want(e, "an IRI");
  return kNone;
}

// Literals and anonymous individuals are picked out by element kind, and everything else falls
// through to iri_elem, which either accepts an IRI or reports the element.
NodeId Reader::annotation_value(const Elem& e) {
  if (e.kind == X::Literal) return literal(e);
  if (e.kind == X::AnonymousIndividual) return anonymous(e);
  return iri_elem(e);
}

// Unlike a value, a subject cannot be a literal: a Literal element falls through to iri_elem and
// is refused there.
NodeId Reader::annotation_subject(const Elem& e) {
  if (e.kind == X::AnonymousIndividual) return anonymous(e);
  return iri_elem(e);
}

// Converts the run of Annotation children at the front of e and returns the index of the first
// child after it, which is where the operands start. For children [Annotation, Annotation, Class,
// Class] it returns 2. An Annotation that follows an operand is not collected, so callers count it
// as an operand. The index is only meaningful while failed() is false.
std::size_t Reader::annotations(const Elem& e, std::vector<NodeId>& out) {
  std::size_t i = 0;
  for (; i < e.children.size() && !failed(); ++i) {
    const Elem& c = el(e.children[i]);
    if (c.kind != X::Annotation) break;
    // annotation() calls back into this function for its own leading annotations, so nesting is
    // handled by mutual recursion, innermost first.
    NodeId a = annotation(c);
    if (failed()) break;
    out.push_back(a);
  }
  return i;
}

// Builds one Annotation node from its nested annotations, property and value, in that order of
// reading. Because equal nodes share an id, the same annotation on two axioms gives the same
// NodeId.
NodeId Reader::annotation(const Elem& e) {
  std::vector<NodeId> nested;
  std::size_t i = annotations(e, nested);
  if (failed()) return kNone;
  // i never exceeds the number of children, so the subtraction cannot wrap around. Exactly the
  // property and the value must remain after the nested annotations.
  if (e.children.size() - i != 2) {
    fail(e, "Annotation needs an annotation property and a value");
    return kNone;
  }
  const Elem& p = el(e.children[i]);
  if (p.kind != X::AnnotationProperty) {
    want(p, "an annotation property");
    return kNone;
  }
  NodeId ap = named(p, NodeKind::AnnotationProperty);
  if (failed()) return kNone;
  NodeId v = annotation_value(el(e.children[i + 1]));
  if (failed()) return kNone;
  return o_.annotation(ap, v, nested);
}

NodeId Reader::iarg(const Elem& e) {
  if (e.kind == X::Variable) return named(e, NodeKind::Variable);
  return individual(e);
}

NodeId Reader::darg(const Elem& e) {
  if (e.kind == X::Variable) return named(e, NodeKind::Variable);
  return literal(e);
}

// Turns one rule atom into a node whose operands follow the order listed beside the NodeKind
// enumerators. Each case checks the operand count before it indexes children, and converts an
// operand only if the previous one succeeded, so the first error is the one that stops the atom.
NodeId Reader::atom(const Elem& e) {
  std::vector<NodeId> ops;
  NodeKind kind{};
  auto need = [&](std::size_t n) { return arity(e, n, n); };
  switch (e.kind) {
    case X::ClassAtom:
      if (!need(2)) return kNone;
      kind = NodeKind::ClassAtom;
      ops.push_back(class_expression(el(e.children[0])));
      if (!failed()) ops.push_back(iarg(el(e.children[1])));
      break;
    case X::DataRangeAtom:
      if (!need(2)) return kNone;
      kind = NodeKind::DataRangeAtom;
      ops.push_back(data_range(el(e.children[0])));
      if (!failed()) ops.push_back(darg(el(e.children[1])));
      break;
    case X::ObjectPropertyAtom:
      if (!need(3)) return kNone;
      kind = NodeKind::ObjectPropertyAtom;
      ops.push_back(ope(el(e.children[0])));
      if (!failed()) ops.push_back(iarg(el(e.children[1])));
      if (!failed()) ops.push_back(iarg(el(e.children[2])));
      break;
    case X::DataPropertyAtom:
      if (!need(3)) return kNone;
      kind = NodeKind::DataPropertyAtom;
      ops.push_back(data_property(el(e.children[0])));
      if (!failed()) ops.push_back(iarg(el(e.children[1])));
      if (!failed()) ops.push_back(darg(el(e.children[2])));
      break;
    case X::SameIndividualAtom:
    case X::DifferentIndividualsAtom:
      if (!need(2)) return kNone;
      kind = e.kind == X::SameIndividualAtom ? NodeKind::SameIndividualAtom : NodeKind::DifferentIndividualsAtom;
      ops.push_back(iarg(el(e.children[0])));
      if (!failed()) ops.push_back(iarg(el(e.children[1])));
      break;
    // The built-in is identified by its IRI, kept in the node's scalar field a, while the
    // arguments are the operands. This case returns directly because list() makes the node itself,
    // so the shared code after the switch is not needed.
    case X::BuiltInAtom: {
      if (!e.has_iri) {
        fail(e, "BuiltInAtom needs an IRI attribute");
        return kNone;
      }
      IriId iri = o_.intern_iri(e.iri);
      return list(e, NodeKind::BuiltInAtom, 0, 0, [&](const Elem& c) { return darg(c); }, iri);
    }
    default:
      want(e, "a rule atom");
      return kNone;
  }
  // A failed conversion may have left kNone as the last entry of ops, and it must not be stored as
  // an operand.
  if (failed()) return kNone;
  return o_.make(kind, ops);
}

// Reads one axiom element in three steps: leading annotations, then operands checked for number
// and kind, then a single add_component at the end. Every error path returns before that last
// call, so a half-read axiom never becomes a component.
void Reader::axiom(const Elem& e) {
  using CK = ComponentKind;
  std::vector<NodeId> anns;
  std::size_t i = annotations(e, anns);
  if (failed()) return;
  std::vector<NodeId> ops;
  // From here on operands are numbered without the annotations. With one annotation and two
  // classes, i is 1, n is 2 and child(0) is e.children[1].
  std::size_t n = e.children.size() - i;
  auto child = [&](std::size_t k) -> const Elem& { return el(e.children[i + k]); };
  // Reports a wrong count and returns false; the case must then return at once, since child(k)
  // does no range check of its own.
  auto need = [&](std::size_t k) {
    if (n != k) fail(e, fmt::format("'{}' needs {} operands, found {}", e.local, k, n));
    return n == k;
  };
  auto at_least = [&](std::size_t k) {
    if (n < k) fail(e, fmt::format("'{}' needs at least {} operands, found {}", e.local, k, n));
    return n >= k;
  };
  // Converts every operand with the same function and stops after the first failure. The failed
  // result may already be in ops, which the failed() test after the switch catches.
  auto all = [&](auto&& f) {
    for (std::size_t k = 0; k < n && !failed(); ++k) ops.push_back(f(child(k)));
  };
  auto ce = [&](const Elem& c) { return class_expression(c); };
  auto opx = [&](const Elem& c) { return ope(c); };
  auto dp = [&](const Elem& c) { return data_property(c); };
  auto ind = [&](const Elem& c) { return individual(c); };
  CK kind{};
  switch (e.kind) {
    case X::Declaration:
      if (!need(1)) return;
      kind = CK::Declaration;
      ops.push_back(entity_elem(child(0)));
      break;
    case X::SubClassOf:
      if (!need(2)) return;
      kind = CK::SubClassOf;
      all(ce);
      break;
    case X::EquivalentClasses:
    case X::DisjointClasses:
      if (!at_least(2)) return;
      kind = e.kind == X::EquivalentClasses ? CK::EquivalentClasses : CK::DisjointClasses;
      all(ce);
      break;
    // The minimum of three is the class being defined plus two disjoint parts. The first operand
    // has to be a named class, so its kind is tested before all(ce), which would take any class
    // expression there.
    case X::DisjointUnion:
      if (!at_least(3)) return;
      kind = CK::DisjointUnion;
      if (child(0).kind != X::Class) {
        want(child(0), "a class");
        return;
      }
      all(ce);
      break;
    case X::SubObjectPropertyOf:
      if (!need(2)) return;
      kind = CK::SubObjectPropertyOf;
      if (child(0).kind == X::ObjectPropertyChain) {
        // A chain of fewer than two members is left out of the ontology and noted in
        // options_.dropped when the caller supplied that list; reading then goes on without an
        // error. The whole axiom is skipped, its annotations included, and the super-property is
        // not looked at. Without the list, the chain goes on to list() below.
        if (const Elem& chain = child(0); chain.children.size() < 2 && options_.dropped != nullptr) {
          options_.dropped->push_back({fmt::format("SubObjectPropertyOf with an ObjectPropertyChain of {} members",
                                                   chain.children.size()),
                                       chain.line});
          return;
        }
        ops.push_back(list(child(0), NodeKind::ObjectPropertyChain, 0, 2, opx));
      } else {
        ops.push_back(ope(child(0)));
      }
      if (!failed()) ops.push_back(ope(child(1)));
      break;
    case X::EquivalentObjectProperties:
    case X::DisjointObjectProperties:
      if (!at_least(2)) return;
      kind = e.kind == X::EquivalentObjectProperties ? CK::EquivalentObjectProperties : CK::DisjointObjectProperties;
      all(opx);
      break;
    case X::InverseObjectProperties:
      if (!need(2)) return;
      kind = CK::InverseObjectProperties;
      all(opx);
      break;
    case X::ObjectPropertyDomain:
    case X::ObjectPropertyRange:
      if (!need(2)) return;
      kind = e.kind == X::ObjectPropertyDomain ? CK::ObjectPropertyDomain : CK::ObjectPropertyRange;
      ops.push_back(ope(child(0)));
      if (!failed()) ops.push_back(class_expression(child(1)));
      break;
    case X::FunctionalObjectProperty:
    case X::InverseFunctionalObjectProperty:
    case X::ReflexiveObjectProperty:
    case X::IrreflexiveObjectProperty:
    case X::SymmetricObjectProperty:
    case X::AsymmetricObjectProperty:
    case X::TransitiveObjectProperty:
      if (!need(1)) return;
      // Maps the seven property characteristics by their distance from FunctionalObjectProperty,
      // so both enums must list them contiguously and in the same order. SymmetricObjectProperty,
      // for instance, is 4 places after it in ComponentKind and must be 4 places after it in X
      // too. Inserting or reordering an enumerator in one enum alone would silently produce the
      // wrong axiom kind.
      kind = static_cast<CK>(static_cast<int>(CK::FunctionalObjectProperty) +
                             (static_cast<int>(e.kind) - static_cast<int>(X::FunctionalObjectProperty)));
      ops.push_back(ope(child(0)));
      break;
    case X::SubDataPropertyOf:
      if (!need(2)) return;
      kind = CK::SubDataPropertyOf;
      all(dp);
      break;
    case X::EquivalentDataProperties:
    case X::DisjointDataProperties:
      if (!at_least(2)) return;
      kind = e.kind == X::EquivalentDataProperties ? CK::EquivalentDataProperties : CK::DisjointDataProperties;
      all(dp);
      break;
    case X::DataPropertyDomain:
      if (!need(2)) return;
      kind = CK::DataPropertyDomain;
      ops.push_back(data_property(child(0)));
      if (!failed()) ops.push_back(class_expression(child(1)));
      break;
    case X::DataPropertyRange:
      if (!need(2)) return;
      kind = CK::DataPropertyRange;
      ops.push_back(data_property(child(0)));
      if (!failed()) ops.push_back(data_range(child(1)));
      break;
    case X::FunctionalDataProperty:
      if (!need(1)) return;
      kind = CK::FunctionalDataProperty;
      all(dp);
      break;
    case X::DatatypeDefinition:
      if (!need(2)) return;
      kind = CK::DatatypeDefinition;
      if (child(0).kind != X::Datatype) {
        want(child(0), "a datatype");
        return;
      }
      ops.push_back(named(child(0), NodeKind::Datatype));
      if (!failed()) ops.push_back(data_range(child(1)));
      break;
    case X::HasKey: {
      // Only the class expression is required, so a key with no properties is accepted.
      if (!at_least(1)) return;
      kind = CK::HasKey;
      ops.push_back(class_expression(child(0)));
      // Data property keys are held back so that the object property keys come first in the
      // component, as the HasKey convention demands, even if the document mixes them. Operands [C,
      // d1, p1, d2], with d for data and p for object properties, become [C, p1, d1, d2]; the
      // order within each group is kept.
      std::vector<NodeId> dps;
      for (std::size_t k = 1; k < n && !failed(); ++k) {
        const Elem& c = child(k);
        if (c.kind == X::DataProperty) {
          dps.push_back(data_property(c));
        } else {
          ops.push_back(ope(c));
        }
      }
      ops.insert(ops.end(), dps.begin(), dps.end());
      break;
    }
    case X::SameIndividual:
    case X::DifferentIndividuals:
      if (!at_least(2)) return;
      kind = e.kind == X::SameIndividual ? CK::SameIndividual : CK::DifferentIndividuals;
      all(ind);
      break;
    case X::ClassAssertion:
      if (!need(2)) return;
      kind = CK::ClassAssertion;
      ops.push_back(class_expression(child(0)));
      if (!failed()) ops.push_back(individual(child(1)));
      break;
    case X::ObjectPropertyAssertion:
    case X::NegativeObjectPropertyAssertion:
      if (!need(3)) return;
      kind = e.kind == X::ObjectPropertyAssertion ? CK::ObjectPropertyAssertion : CK::NegativeObjectPropertyAssertion;
      ops.push_back(ope(child(0)));
      if (!failed()) ops.push_back(individual(child(1)));
      if (!failed()) ops.push_back(individual(child(2)));
      break;
    case X::DataPropertyAssertion:
    case X::NegativeDataPropertyAssertion:
      if (!need(3)) return;
      kind = e.kind == X::DataPropertyAssertion ? CK::DataPropertyAssertion : CK::NegativeDataPropertyAssertion;
      ops.push_back(data_property(child(0)));
      if (!failed()) ops.push_back(individual(child(1)));
      if (!failed()) ops.push_back(literal(child(2)));
      break;
    case X::AnnotationAssertion:
      if (!need(3)) return;
      kind = CK::AnnotationAssertion;
      if (child(0).kind != X::AnnotationProperty) {
        want(child(0), "an annotation property");
        return;
      }
      ops.push_back(named(child(0), NodeKind::AnnotationProperty));
      if (!failed()) ops.push_back(annotation_subject(child(1)));
      if (!failed()) ops.push_back(annotation_value(child(2)));
      break;
    case X::SubAnnotationPropertyOf:
      if (!need(2)) return;
      kind = CK::SubAnnotationPropertyOf;
      for (std::size_t k = 0; k < 2 && !failed(); ++k) {
        if (child(k).kind != X::AnnotationProperty) {
          want(child(k), "an annotation property");
          return;
        }
        ops.push_back(named(child(k), NodeKind::AnnotationProperty));
      }
      break;
    case X::AnnotationPropertyDomain:
    case X::AnnotationPropertyRange:
      if (!need(2)) return;
      kind = e.kind == X::AnnotationPropertyDomain ? CK::AnnotationPropertyDomain : CK::AnnotationPropertyRange;
      if (child(0).kind != X::AnnotationProperty) {
        want(child(0), "an annotation property");
        return;
      }
      ops.push_back(named(child(0), NodeKind::AnnotationProperty));
      // Domain and range of an annotation property are bare IRIs, not class expressions, so a
      // Class element is refused here.
      if (!failed()) ops.push_back(iri_elem(child(1)));
      break;
    case X::DLSafeRule: {
      if (!need(2)) return;
      kind = CK::DLSafeRule;
      // The two parts must come in this order, Body first; a rule written Head first is rejected
      // rather than swapped.
      if (child(0).kind != X::Body || child(1).kind != X::Head) {
        fail(e, "DLSafeRule needs a Body and a Head");
        return;
      }
      auto at = [&](const Elem& c) { return atom(c); };
      ops.push_back(list(child(0), NodeKind::RuleBody, 0, 0, at));
      if (!failed()) ops.push_back(list(child(1), NodeKind::RuleHead, 0, 0, at));
      break;
    }
    default:
      want(e, "an axiom");
      return;
  }
  // Common gate for all cases: they may leave the switch with an error pending and kNone in ops,
  // and nothing may be added then.
  if (failed()) return;
  // The result is ignored because a repeated axiom is not an error. run() reads in bulk mode,
  // where copies are appended and end_bulk() later drops all but the first.
  o_.add_component(kind, ops, anns);
}

// Handles one child of the root element. Prefixes, imports and ontology annotations are dealt with
// here; any other element goes to axiom(), which reports those it does not know.
void Reader::top_level(const Elem& e) {
  switch (e.kind) {
    case X::Prefix: {
      if (!e.has_name || !e.has_iri) {
        fail(e, "Prefix needs name and IRI attributes");
        return;
      }
      // Refused here, where it is written, rather than at every name it forms.
      if (std::string problem = iri_start_problem(e.iri, true); !problem.empty()) {
        fail(e, fmt::format("invalid IRI \"{}\" for prefix '{}:': {}", e.iri, e.name, problem));
        return;
      }
      // A later declaration of the same prefix name replaces the earlier one for the names that
      // follow it.
      prefixes_[e.name] = e.iri;
      // Ids remembered for abbreviated names depend on the prefix table, so they are forgotten
      // whenever it changes; otherwise a redeclared prefix could keep giving its old IRIs.
      abbreviated_ids_.clear();
      o_.add_prefix(e.name, e.iri);
      return;
    }
    case X::Import:
      // The import is only recorded as a component; no document is fetched at this point.
      o_.add_component(ComponentKind::Import, {o_.name(NodeKind::Iri, e.iri)});
      return;
    // annotation() is not reused because no Annotation node is wanted for the outer element:
    // property and value become the component's operands, and the nested annotations become the
    // component's annotation set.
    case X::Annotation: {
      std::vector<NodeId> nested;
      std::size_t i = annotations(e, nested);
      if (failed()) return;
      // The count is tested first, so children[i] is not read when nothing follows the nested
      // annotations.
      if (e.children.size() - i != 2 || el(e.children[i]).kind != X::AnnotationProperty) {
        fail(e, "Annotation needs an annotation property and a value");
        return;
      }
      NodeId ap = named(el(e.children[i]), NodeKind::AnnotationProperty);
      if (failed()) return;
      NodeId v = annotation_value(el(e.children[i + 1]));
      if (failed()) return;
      o_.add_component(ComponentKind::OntologyAnnotation, {ap, v}, nested);
      return;
    }
    default:
      axiom(e);
  }
}

}  // namespace kavrendil::owl::owlxml
