// Rules: their atoms and arguments, read from the rule vocabulary's lists.
#include "owl/rdf/internal/mapper.hpp"

namespace kavrendil::owl::rdf::mapping {

// Turns each unconsumed swrl:Imp into a DLSafeRule component. map_rules passes the body and head
// lists to atoms, which has atom build one node per member; along the way the triples read gather
// in parts and the terms referred to in used_terms. These are consumed or marked only after both
// sides have translated and the component is added, so a rule that fails halfway leaves its
// triples unconsumed. A last sweep consumes variable declarations on IRIs.
void Mapper::map_rules() {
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
    // One untranslatable side discards the whole rule, because a rule without part of its body or
    // head would say something different.
    if (body_node == kNone || head_node == kNone) continue;
    auto anns = annotations_of(rule, 1);
    o_.add_component(ComponentKind::DLSafeRule, {body_node, head_node}, anns);
    consume(i);
    for (TripleIndex t : parts) consume(t);
    // Terms are listed once per occurrence, so a variable shared by three atoms comes up three
    // times here. Variables have their declaration consumed, while classes, properties,
    // individuals and other terms go through use.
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

// All or nothing: one atom that fails makes the whole list kNone. Atoms keep their list order as
// children of the body or head node.
NodeId Mapper::atoms(TermId head, NodeKind kind, std::vector<TripleIndex>& parts, std::vector<TermId>& used_terms,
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

NodeId Mapper::atom(TermId a, std::vector<TripleIndex>& parts, std::vector<TermId>& used_terms) {
  if (!is_blank(a) && !is_iri(a)) return kNone;
  std::optional<TripleIndex> type;
  TermId kind = 0;
  // Types outside the atom vocabulary are skipped, but a second atom type is refused since the
  // argument layout depends on the type.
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
  // Fetches one argument and records both its triple and its object as a side effect. Entries made
  // before a later failure do no harm, because the kNone result makes map_rules skip the rule and
  // clear both vectors for the next one.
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
      // iarg reads an argument in an individual position and darg one in a data position; the atom
      // type alone decides which applies.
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
      // The subject is still an individual here; only the second argument is a data argument,
      // unlike in the object property atom above.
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
      // These two are read without arg so that the built-in's IRI and the list head stay out of
      // used_terms; the list members are added one by one below instead.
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
      // The built-in's IRI is the node's extra value and the arguments are its children in list
      // order. A greaterThan built-in over (?x 5) has children ?x, then 5, and swapping them would
      // reverse the comparison.
      return o_.make(NodeKind::BuiltInAtom, ops, iri_id(tr(*b).o));
    }
    default:
      return kNone;
  }
}

}  // namespace kavrendil::owl::rdf::mapping
