// Object property axioms: told axioms for named properties, the DL store
// for inverses and chains (an inverse's characteristic said of the property).
#include "parser/internal/mapper.hpp"

#include "core/axiom_store.hpp"

namespace kavrendil::parser::mapper {

// Three routes are tried in order: a chain on the left goes to the DL store or is skipped, two
// named properties give a told axiom, and other pairs go to the DL store if resolve_ope accepts
// both sides.
void ComponentMapper::map_sub_object_property_of(std::span<const NodeId> a) {
  observe(OwlConstruct::SubObjectPropertyOf);
  if (a.size() != 2) return skip("SubObjectPropertyOf with non-named property not mapped in v0.2");
  NodeId sub = a[0], sup = a[1];
  if (kind(sub) == NodeKind::ObjectPropertyChain) {
    observe(OwlConstruct::SubObjectPropertyChain);
    auto chain = map_each(args(sub), [&](NodeId op) { return resolve_ope(op); });
    // A chain that failed to map leaves the superproperty unresolved, as the axiom is lost anyway.
    auto sp = chain ? resolve_ope(sup) : std::nullopt;
    if (chain && sp) return push_dl_axiom(DlAxiom::SubObjectPropertyChain{std::move(*chain), *sp});
    return skip("SubObjectPropertyChain not mapped in v0.2");
  }
  std::optional<EntityId> sub_id, sup_id;
  // Both statuses are collected before any route is chosen, so the skip at the end can take either
  // operand into account.
  Statuses statuses{property_status(sub, &sub_id), property_status(sup, &sup_id)};
  if (sub_id && sup_id) return push_axiom(CoreAxiom::SubObjectPropertyOf{*sub_id, *sup_id});
  auto ps = resolve_ope(sub);
  auto pp = ps ? resolve_ope(sup) : std::nullopt;
  if (ps && pp) return push_dl_axiom(DlAxiom::SubObjectPropertyOf{*ps, *pp});
  skip(statuses, "SubObjectPropertyOf with non-named property not mapped in v0.2");
}

// Named operands alone give one told axiom; a list with an inverse is spelled out as a ring of DL
// subproperty axioms. The first loop collects ids and statuses without pushing anything, so either
// route can still be taken after it.
void ComponentMapper::map_equivalent_object_properties(std::span<const NodeId> a) {
  observe(OwlConstruct::EquivalentObjectProperties);
  Statuses statuses;
  std::vector<EntityId> ids;
  for (NodeId op : a) {
    if (kind(op) == NodeKind::ObjectInverseOf) observe(OwlConstruct::InverseObjectProperties);
    std::optional<EntityId> id;
    statuses.push_back(property_status(op, &id));
    if (id) ids.push_back(*id);
  }
  // Equal sizes mean that each operand gave a named id. An empty list also passes and returns
  // below, since std::all_of holds on an empty range and never calls the lambda that reads
  // ids.front().
  if (ids.size() == a.size()) {
    // Operands that are all one property say nothing: harmless, dropped.
    if (std::all_of(ids.begin(), ids.end(), [&](EntityId id) { return id == ids.front(); })) return;
    return push_axiom(CoreAxiom::EquivalentObjectProperties{std::move(ids)});
  }
  // With an inverse among them: each operand is a subproperty of the next
  // and the last of the first, which says the same.
  auto ops = map_each(a, [&](NodeId op) { return resolve_ope(op); });
  // A single operand would close the ring on itself and state that P is under P, so it is skipped
  // instead.
  if (ops && ops->size() >= 2) {
    for (std::size_t i = 0; i < ops->size(); ++i) {
      // The modulus closes the ring. For P, inverse Q, R it pushes P under inverse Q, inverse Q
      // under R and, with (2 + 1) % 3 = 0, R under P; by transitivity all three are then
      // equivalent.
      push_dl_axiom(DlAxiom::SubObjectPropertyOf{(*ops)[i], (*ops)[(i + 1) % ops->size()]});
    }
    return;
  }
  skip(statuses, "EquivalentObjectProperties with non-named operands not mapped in v0.4");
}

void ComponentMapper::map_disjoint_object_properties(std::span<const NodeId> a) {
  observe(OwlConstruct::DisjointObjectProperties);
  Statuses statuses;
  std::vector<PropExpr> members;
  for (NodeId op : a) {
    auto named = named_property_node(op);
    if (!named) {
      // Statuses follow the convention the skip calls share: 2 for an operand that is not a
      // property or its inverse, 1 for one that could not be registered, 0 for success.
      statuses.push_back(2);
      continue;
    }
    auto pe = named_or_inverse(op, *named);
    statuses.push_back(pe ? 0 : 1);
    if (pe) members.push_back(*pe);
  }
  // The axiom is kept whole or not at all, because storing the members that did map would silently
  // state less than the source does.
  if (members.size() != a.size()) return skip(statuses, "DisjointObjectProperties not mapped in v0.2");
  // Disjointness of inverses equals disjointness of the properties, so an
  // all-inverse list is kept as the named one.
  if (std::all_of(members.begin(), members.end(), [](const PropExpr& m) { return m.is_inverse(); })) {
    // Direction can be dropped just because all members share it: disjoint(inverse P, inverse Q)
    // says the same as disjoint(P, Q), whereas disjoint(P, inverse Q) is a different statement and
    // keeps its inverse.
    for (auto& m : members) m = PropExpr::atomic(m.id);
  } else {
    for (const auto& m : members)
      if (m.is_inverse()) observe(OwlConstruct::InverseObjectProperties);
  }
  push_dl_axiom(DlAxiom::DisjointObjectProperties{std::move(members)});
}

// Both operands are reduced to their named properties, and the two inverse flags then decide what
// is meant. If both or neither are inverted, P and Q are inverses of each other; if just one is,
// the two inversions cancel and the properties are equivalent.
void ComponentMapper::map_inverse_object_properties(std::span<const NodeId> a) {
  observe(OwlConstruct::InverseObjectProperties);
  if (a.size() != 2) return skip(kRegistrationSkip);
  auto np = named_property_node(a[0]);
  auto nq = named_property_node(a[1]);
  if (!np || !nq) return skip(kRegistrationSkip);
  auto p = register_object_property_node(*np);
  auto q = register_object_property_node(*nq);
  if (!p || !q) return skip(kRegistrationSkip);
  bool inv_p = kind(a[0]) == NodeKind::ObjectInverseOf;
  bool inv_q = kind(a[1]) == NodeKind::ObjectInverseOf;
  if (inv_p != inv_q) {
    // inverse(inverse P) = Q: P and Q are the same property.
    if (*p != *q) push_axiom(CoreAxiom::EquivalentObjectProperties{{*p, *q}});
    return;
  }
  // A property that is its own inverse is symmetric, so InverseObjectProperties(P, P) becomes that
  // axiom. The test relies on the mixed case having returned above.
  if (*p == *q) return push_axiom(CoreAxiom::SymmetricObjectProperty{*p});
  CoreAxiom inverse = CoreAxiom::InverseObjectProperties{*p, *q};
  // The store keeps one inverse per property; a further one (the inverses
  // are then equivalent) is said as the two subproperty axioms it means.
  flush();
  // The check reads the ontology, so keep the flush ahead of it and the push after it. A falsy
  // result means that the pair cannot be stored as an inverse axiom.
  if (!core::check_inverse_conflict(ontology, inverse)) {
    // Together the two axioms make P equivalent to inverse Q, which is the whole content of the
    // rejected axiom, so nothing is lost by taking this way round.
    push_dl_axiom(DlAxiom::SubObjectPropertyOf{PropExpr::atomic(*p), PropExpr::inverse(*q)});
    push_dl_axiom(DlAxiom::SubObjectPropertyOf{PropExpr::inverse(*q), PropExpr::atomic(*p)});
    return;
  }
  push_axiom(std::move(inverse));
}

// One body serves both axioms, with domain choosing the construct, the skip text and the axiom
// type. Two named operands give a told axiom; an inverse property or a complex class goes to the
// DL store.
void ComponentMapper::map_property_domain_range(std::span<const NodeId> a, bool domain) {
  observe(domain ? OwlConstruct::ObjectPropertyDomain : OwlConstruct::ObjectPropertyRange);
  std::string_view own = domain ? "ObjectPropertyDomain with complex operands not mapped in v0.2"
                                : "ObjectPropertyRange with complex operands not mapped in v0.2";
  if (a.size() != 2) return skip(own);
  bool inverse = kind(a[0]) == NodeKind::ObjectInverseOf;
  if (inverse) observe(OwlConstruct::InverseObjectProperties);
  observe_class_expression(a[1]);
  std::optional<EntityId> p_id, c_id;
  Statuses statuses{property_status(a[0], &p_id), class_status(a[1], &c_id)};
  if (p_id && c_id) {
    if (domain) return push_axiom(CoreAxiom::ObjectPropertyDomain{*p_id, *c_id});
    return push_axiom(CoreAxiom::ObjectPropertyRange{*p_id, *c_id});
  }
  auto p = resolve_ope(a[0]);
  // The class expression is mapped just when the property resolved, as it would have no axiom to
  // go into otherwise.
  auto c = p ? map_class_expression(a[1]) : std::nullopt;
  if (p && c) {
    // The domain of an inverse is the range of the property, and back.
    bool as_domain = p->is_inverse() ? !domain : domain;
    // Just the bare id is stored, so the flipped flag has to carry the direction: the domain C of
    // inverse P arrives with domain true, gets as_domain false and is stored as the range C of P.
    if (as_domain) return push_dl_axiom(DlAxiom::ObjectPropertyDomain{p->id, *c});
    return push_dl_axiom(DlAxiom::ObjectPropertyRange{p->id, *c});
  }
  skip(statuses, own);
}

// The first switch picks construct and skip text for the axiom as written, the second pushes the
// axiom as rewritten. Between them an inverse operand may change ck, so the two cannot be merged.
void ComponentMapper::map_simple_characteristic(ComponentKind ck, std::span<const NodeId> a) {
  OwlConstruct code;
  std::string_view own;
  switch (ck) {
    case ComponentKind::FunctionalObjectProperty:
      code = OwlConstruct::FunctionalObjectProperty;
      own = "FunctionalObjectProperty with non-named property not mapped in v0.2";
      break;
    case ComponentKind::InverseFunctionalObjectProperty:
      code = OwlConstruct::InverseFunctionalObjectProperty;
      own = "InverseFunctionalObjectProperty with non-named property not mapped in v0.2";
      break;
    case ComponentKind::ReflexiveObjectProperty:
      code = OwlConstruct::ReflexiveObjectProperty;
      own = "ReflexiveObjectProperty with non-named property not mapped in v0.2";
      break;
    case ComponentKind::IrreflexiveObjectProperty:
      code = OwlConstruct::IrreflexiveObjectProperty;
      own = "IrreflexiveObjectProperty with non-named property not mapped in v0.2";
      break;
    default:
      code = OwlConstruct::AsymmetricObjectProperty;
      own = "AsymmetricObjectProperty with non-named property not mapped in v0.4";
      break;
  }
  observe(code);
  if (a.size() != 1) return skip(own);
  std::optional<EntityId> p;
  int status = property_status(a[0], &p);
  if (!p) {
    // On an inverse: the same characteristic of the property, with
    // functional and inverse functional trading places.
    auto pe = status == 2 ? resolve_ope(a[0]) : std::nullopt;
    // Past this test p holds a value on each path, which the dereferences in the last switch
    // depend on.
    if (!pe || !pe->is_inverse()) return skip(std::span<const int>(&status, 1), own);
    p = pe->id;
    // Functional(inverse P) becomes InverseFunctional(P), and the other way about. The remaining
    // kinds keep ck, because a property is reflexive, irreflexive or asymmetric exactly when its
    // inverse is. Both the written and the resulting construct are observed.
    if (ck == ComponentKind::FunctionalObjectProperty) {
      ck = ComponentKind::InverseFunctionalObjectProperty;
      observe(OwlConstruct::InverseFunctionalObjectProperty);
    } else if (ck == ComponentKind::InverseFunctionalObjectProperty) {
      ck = ComponentKind::FunctionalObjectProperty;
      observe(OwlConstruct::FunctionalObjectProperty);
    }
  }
  switch (ck) {
    case ComponentKind::FunctionalObjectProperty: return push_axiom(CoreAxiom::FunctionalObjectProperty{*p});
    case ComponentKind::InverseFunctionalObjectProperty: {
      push_axiom(CoreAxiom::InverseFunctionalObjectProperty{*p});
      // This kind and the irreflexive one go to both stores; the other three are pushed as told
      // axioms alone.
      return push_dl_axiom(DlAxiom::InverseFunctionalObjectProperty{*p});
    }
    case ComponentKind::ReflexiveObjectProperty: return push_axiom(CoreAxiom::ReflexiveObjectProperty{*p});
    case ComponentKind::IrreflexiveObjectProperty: {
      push_axiom(CoreAxiom::IrreflexiveObjectProperty{*p});
      return push_dl_axiom(DlAxiom::IrreflexiveObjectProperty{*p});
    }
    default: return push_axiom(CoreAxiom::AsymmetricObjectProperty{*p});
  }
}

void ComponentMapper::map_symmetric_transitive(bool symmetric, std::span<const NodeId> a) {
  observe(symmetric ? OwlConstruct::SymmetricObjectProperty : OwlConstruct::TransitiveObjectProperty);
  std::string_view own = symmetric ? "SymmetricObjectProperty with non-named property not mapped in v0.2"
                                   : "TransitiveObjectProperty with non-named property not mapped in v0.2";
  if (a.size() != 1) return skip(own);
  std::optional<EntityId> p;
  int status = property_status(a[0], &p);
  if (p) {
    if (symmetric) return push_axiom(CoreAxiom::SymmetricObjectProperty{*p});
    return push_axiom(CoreAxiom::TransitiveObjectProperty{*p});
  }
  // The expression is stored with its direction instead of being rewritten to the named property,
  // as map_simple_characteristic does for its kinds.
  if (auto pe = resolve_ope(a[0])) {
    if (symmetric) return push_dl_axiom(DlAxiom::SymmetricObjectProperty{*pe});
    return push_dl_axiom(DlAxiom::TransitiveObjectProperty{*pe});
  }
  skip(std::span<const int>(&status, 1), own);
}

}  // namespace kavrendil::parser::mapper
