// Pass 5: class expressions, data ranges and inverse properties built on
// blank nodes, translated in post-order so a node's parts come first.
#include "owl/rdf/internal/mapper.hpp"

#include <fmt/format.h>

namespace kavrendil::owl::rdf::mapping {

// Builds ontology nodes for the blank nodes whose role is Expression, visiting them in postorder.
// translate picks the one constructor predicate on a node, or hands over to restriction when the
// node has owl:onProperty or owl:onProperties; both append the triples they rely on to own. On
// success the kind, node, nesting depth and a slice of expr_pool_ with those triples are stored
// under the blank node's id, and the triples are flagged in internal_. A node that gives no result
// is skipped with nothing stored, while error_ ends the whole pass.
void Mapper::translate_expressions() {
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
    // Depth is one more than the deepest blank object among the node's own triples. With no nested
    // expression it is 1; with blank parts of depth 1 and 2 it is 3, which fails if max_depth is
    // 2.
    for (TripleIndex i : own) {
      if (TermId o = tr(i).o; is_blank(o)) depth = std::max(depth, expr_depth_[o]);
    }
    if (++depth > options_.max_depth) {
      // own has at least one entry here, since every successful translation pushes its main
      // triple, so front() can supply the line.
      fail(fmt::format("expressions nested deeper than {} levels", options_.max_depth), g_.line(own.front()));
      return;
    }
    expr_depth_[b] = depth;
    expr_kind_[b] = kind;
    expr_node_[b] = node;
    // The start must be read before the insert below grows the pool. With 7 entries in the pool
    // and 3 in own, the slice is first 7, count 3, covering indexes 7 to 9.
    expr_first_[b] = static_cast<std::uint32_t>(expr_pool_.size());
    expr_count_[b] = static_cast<std::uint32_t>(own.size());
    expr_pool_.insert(expr_pool_.end(), own.begin(), own.end());
    for (TripleIndex i : own) internal_[i] = 1;
  }
}

// Returns kNoResult as soon as the node is not exactly one well-formed expression. own may then be
// partly filled, so a caller must drop it on failure. With forced set, that triple's predicate is
// taken as the constructor, and both the restriction branch and the count of constructor
// predicates are bypassed. items is scratch space, cleared before each list is read into it.
Mapper::Result Mapper::translate(TermId b, std::vector<TermId>& items, std::vector<TripleIndex>& own,
                                 std::optional<TripleIndex> forced) {
  bool typed_class = false, typed_restriction = false, typed_datatype = false;
  // The types settle cases where the constructor alone is ambiguous: an intersection, union or
  // enumeration may be a class or a data range. Other types are ignored and stay out of own.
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
    // A restriction is accepted only if the node's remaining triples can be explained too;
    // otherwise content that the restriction does not express would be passed over.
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
    // Two values for one constructor make the node ambiguous, just as two different constructors
    // do.
    if (r.size() > 1) return kNoResult;
    shape = p;
    ++shapes;
  }
  if (forced) {
    shape = tr(*forced).p;
  } else if (shapes != 1) {
    return kNoResult;
  }
  // When nothing is forced, the loop has established that shape has exactly one triple, which is
  // what the dereference depends on.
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
      // An explicit class type decides first, then a datatype type; an untyped node is a class
      // only if every member reads as a class expression. An untyped empty list therefore counts
      // as a class.
      bool as_class = typed_class || (!typed_datatype && all_of(items, [&](TermId e) { return ce(e) != kNone; }));
      if (as_class) {
        std::vector<NodeId> ops;
        for (TermId e : items) {
          NodeId n = ce(e);
          if (n == kNone) return kNoResult;
          ops.push_back(n);
        }
        // The neutral elements stand in for empty lists: an intersection of nothing is owl:Thing,
        // a union of nothing owl:Nothing.
        if (ops.empty()) return {ExprKind::Class, name(NodeKind::Class, inter ? v::owl_Thing : v::owl_Nothing)};
        // A single operand is returned as it is, without a wrapping node, so this blank node
        // shares its node id with its only member.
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
      // Without a type, only a non-empty list made up of literals is a data enumeration. An
      // untyped empty list falls through to the class side and becomes owl:Nothing.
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
      // The base has to be a named datatype already known by its kind bit; a blank base is
      // refused.
      if (typed_class || !is_iri(y) || !has_kind(y, kDatatypeBit)) return kNoResult;
      auto wr = single(b, v::owl_withRestrictions);
      if (!wr) return kNoResult;
      own.push_back(*wr);
      items.clear();
      if (!list(tr(*wr).o, items, own, g_.line(*wr))) return kNoResult;
      // The base datatype is operand 0 and the facets follow in list order. For xsd:integer with
      // minInclusive 1 and maxInclusive 10, ops ends up as the datatype, the facet holding 1, then
      // the facet holding 10.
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
        // The facet's predicate IRI travels as the node's extra value, and the literal is its only
        // child.
        ops.push_back(o_.make(NodeKind::FacetRestriction, {literal(tr(*facet).o)}, iri_id(tr(*facet).p)));
      }
      return {ExprKind::DataRange, o_.make(NodeKind::DatatypeRestriction, ops)};
    }
    case v::owl_inverseOf: {
      // Only a term known as an object property can be inverted here, so the result is always the
      // inverse of a named property node, not of another expression.
      if (typed_class || typed_datatype || !has_kind(y, kObjPropBit)) return kNoResult;
      return {ExprKind::ObjectProperty, o_.make(NodeKind::ObjectInverseOf, {name(NodeKind::ObjectProperty, y)})};
    }
    default:
      return kNoResult;
  }
}

// Checks each triple about b that own does not hold. Type, class axiom and annotation triples may
// remain because they speak about the restriction instead of defining it; a stray constructor such
// as owl:unionOf makes the check fail. It has to run after restriction has filled own.
bool Mapper::only_restriction_triples(TermId b, const std::vector<TripleIndex>& own) const {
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

// Finds the single value predicate first, since it decides which further triples the node must
// have, then resolves the property and the filler. The triples used go into own, which
// only_restriction_triples later compares with the node.
Mapper::Result Mapper::restriction(TermId b, std::vector<TermId>& items, std::vector<TripleIndex>& own) {
  static constexpr TermId kValuePredicates[] = {
      v::owl_someValuesFrom,         v::owl_allValuesFrom,         v::owl_hasValue,
      v::owl_hasSelf,                v::owl_minCardinality,        v::owl_maxCardinality,
      v::owl_cardinality,            v::owl_minQualifiedCardinality, v::owl_maxQualifiedCardinality,
      v::owl_qualifiedCardinality};
  TermId which = 0;
  for (TermId p : kValuePredicates) {
    auto r = g_.about(b, p);
    if (r.empty()) continue;
    // Rejects both a repeated predicate and a second kind, such as owl:someValuesFrom beside
    // owl:minCardinality. Zero in which means none found yet.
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
    // The properties keep their list order and the range comes last: (p1 p2) with range d gives
    // p1, p2, d. Consumers can tell the range from the properties only by position.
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
  // Both readings are looked up because a property may be usable as either; the filler or value
  // below decides between them.
  NodeId op = ope(p);
  NodeId dp = dpe(p);

  switch (which) {
    case v::owl_someValuesFrom:
    case v::owl_allValuesFrom: {
      bool some = which == v::owl_someValuesFrom;
      // The object reading is tried first. If the filler is no class expression, control falls
      // through to the data reading instead of failing at once.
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
  // Only the cardinality predicates get this far, so y has to be a non-negative integer.
  auto n = non_negative_integer(y);
  if (!n) return kNoResult;
  const bool qualified = which == v::owl_minQualifiedCardinality || which == v::owl_maxQualifiedCardinality ||
                         which == v::owl_qualifiedCardinality;
  // bound indexes kObj and kData, so their order must stay min, max, exact. For example,
  // owl:maxQualifiedCardinality 3 on an object property with owl:onClass C gives bound 1, hence
  // ObjectMaxCardinality over the property and C with the number 3.
  int bound = (which == v::owl_minCardinality || which == v::owl_minQualifiedCardinality)   ? 0
              : (which == v::owl_maxCardinality || which == v::owl_maxQualifiedCardinality) ? 1
                                                                                            : 2;
  static constexpr NodeKind kObj[] = {NodeKind::ObjectMinCardinality, NodeKind::ObjectMaxCardinality,
                                      NodeKind::ObjectExactCardinality};
  static constexpr NodeKind kData[] = {NodeKind::DataMinCardinality, NodeKind::DataMaxCardinality,
                                       NodeKind::DataExactCardinality};
  if (!qualified) {
    // A qualifier beside an unqualified predicate is contradictory; building the node anyway would
    // drop the qualifier.
    if (!g_.about(b, v::owl_onClass).empty() || !g_.about(b, v::owl_onDataRange).empty()) return kNoResult;
    if (op != kNone) return {ExprKind::Class, o_.make(kObj[bound], {op}, *n)};
    if (dp != kNone) return {ExprKind::Class, o_.make(kData[bound], {dp}, *n)};
    return kNoResult;
  }
  auto on_class = g_.about(b, v::owl_onClass);
  auto on_range = g_.about(b, v::owl_onDataRange);
  // Exactly one qualifier must exist across both predicates. Which one it is, not the property,
  // selects the object or data form, and the property must then support that form.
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

}  // namespace kavrendil::owl::rdf::mapping
