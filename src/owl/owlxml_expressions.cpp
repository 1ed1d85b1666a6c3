// Element trees to model nodes: entity names, individuals, literals, object
// property expressions, class expressions and data ranges.
#include "owl/internal/owlxml_reader.hpp"

namespace kavrendil::owl::owlxml {

// Uses the id known_iris() found, or else interns the IRI and records it for later trees. Lookups
// happen once, before the tree is converted, so a new IRI used twice in one axiom misses both
// times and is inserted under the same key twice.
NodeId Reader::named(const Elem& e, NodeKind kind) {
  if (!e.has_iri) {
    fail(e, fmt::format("element '{}' needs an IRI or abbreviatedIRI attribute", e.local));
    return kNone;
  }
  IriId iri = e.iri_id;
  if (iri == kNone) {
    iri = o_.intern_iri(e.iri);
    if (e.iri_table != 0) {
      (e.iri_table == 2 ? abbreviated_ids_ : iri_ids_).insert(e.iri_key, e.iri_hash, iri);
    }
  }
  return name(kind, iri);
}

// Variable is not accepted here, although names_entity() includes it.
NodeId Reader::entity_elem(const Elem& e) {
  switch (e.kind) {
    case X::Class: return named(e, NodeKind::Class);
    case X::Datatype: return named(e, NodeKind::Datatype);
    case X::ObjectProperty: return named(e, NodeKind::ObjectProperty);
    case X::DataProperty: return named(e, NodeKind::DataProperty);
    case X::AnnotationProperty: return named(e, NodeKind::AnnotationProperty);
    case X::NamedIndividual: return named(e, NodeKind::NamedIndividual);
    default:
      fail(e, fmt::format("expected an entity but found '{}'", e.local));
      return kNone;
  }
}

void Reader::want(const Elem& e, std::string_view what) {
  fail(e, fmt::format("expected {} but found '{}'", what, e.local));
}

NodeId Reader::anonymous(const Elem& e) {
  if (!e.has_node_id || e.node_id.empty()) {
    fail(e, "AnonymousIndividual needs a nodeID attribute");
    return kNone;
  }
  // The cache makes each further use of a nodeID yield the same node. On a first use, document_
  // goes into the label together with the nodeID.
  auto it = blank_cache_.find(e.node_id);
  if (it != blank_cache_.end()) return it->second;
  NodeId n = o_.anonymous_individual(scope_.node_id(document_, e.node_id));
  blank_cache_.emplace(e.node_id, n);
  return n;
}

NodeId Reader::individual(const Elem& e) {
  if (e.kind == X::NamedIndividual) return named(e, NodeKind::NamedIndividual);
  if (e.kind == X::AnonymousIndividual) return anonymous(e);
  want(e, "an individual");
  return kNone;
}

// A non-empty language tag wins over a datatype; an empty one counts as absent, so the datatype
// then applies. The text is passed on untrimmed, because white space is part of a literal's value.
NodeId Reader::literal(const Elem& e) {
  if (e.kind != X::Literal) {
    want(e, "a literal");
    return kNone;
  }
  if (e.has_lang && !e.lang.empty()) return o_.literal(e.text, std::nullopt, e.lang);
  if (e.has_datatype) return o_.literal(e.text, e.datatype, std::nullopt);
  return o_.literal(e.text, std::nullopt, std::nullopt);
}

NodeId Reader::ope(const Elem& e) {
  if (e.kind == X::ObjectProperty) return named(e, NodeKind::ObjectProperty);
  if (e.kind == X::ObjectInverseOf) {
    // Only a named property may be inverted, so an ObjectInverseOf inside another is refused.
    if (e.children.size() != 1 || el(e.children[0]).kind != X::ObjectProperty) {
      fail(e, "ObjectInverseOf needs exactly one ObjectProperty");
      return kNone;
    }
    NodeId p = named(el(e.children[0]), NodeKind::ObjectProperty);
    // After a failure the operand is kNone and must not reach make(). The same check follows each
    // operand in the builders below.
    if (failed()) return kNone;
    return o_.make(NodeKind::ObjectInverseOf, {p});
  }
  want(e, "an object property expression");
  return kNone;
}

NodeId Reader::data_property(const Elem& e) {
  if (e.kind == X::DataProperty) return named(e, NodeKind::DataProperty);
  want(e, "a data property");
  return kNone;
}

// Both bounds are inclusive: 1, 2 accepts one or two children. It counts only; the kinds are
// checked by whichever method reads each child.
bool Reader::arity(const Elem& e, std::size_t min, std::size_t max) {
  if (e.children.size() < min || e.children.size() > max) {
    if (min == max) {
      fail(e, fmt::format("'{}' needs {} operands, found {}", e.local, min, e.children.size()));
    } else {
      fail(e, fmt::format("'{}' has {} operands, outside {}..{}", e.local, e.children.size(), min, max));
    }
    return false;
  }
  return true;
}

// Returns kNone on failure, so callers test failed() rather than the number.
std::uint32_t Reader::cardinality(const Elem& e) {
  std::string_view t = trim(e.cardinality);
  std::uint64_t v = 0;
  // The whole trimmed text must be digits: " 2 " gives 2, "-1" and "+1" do not parse into an
  // unsigned value, and "3x" stops before the end. A number too large for 64 bits sets ec and gets
  // this message, not the one about the maximum.
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (!e.has_cardinality || t.empty() || ec != std::errc() || ptr != t.data() + t.size()) {
    fail(e, fmt::format("'{}' needs a non-negative integer cardinality attribute", e.local));
    return kNone;
  }
  // Checked on the 64-bit value, before it is narrowed to 32 bits.
  if (v > kMaxCardinality) {
    fail(e, fmt::format("cardinality exceeds maximum of {}", kMaxCardinality));
    return kNone;
  }
  return static_cast<std::uint32_t>(v);
}

// Recurses through nested expressions. The depth limit in start_element() bounds the recursion,
// since each level here is one level of XML. Whatever is not a class expression ends in the
// default branch, which names the offending element.
NodeId Reader::class_expression(const Elem& e) {
  auto ce = [&](const Elem& c) { return class_expression(c); };
  switch (e.kind) {
    case X::Class: return named(e, NodeKind::Class);
    case X::ObjectIntersectionOf: return list(e, NodeKind::ObjectIntersectionOf, 0, 2, ce);
    case X::ObjectUnionOf: return list(e, NodeKind::ObjectUnionOf, 0, 2, ce);
    case X::ObjectComplementOf:
      // Fixes the count at exactly one before list() reads the operand.
      if (!arity(e, 1, 1)) return kNone;
      return list(e, NodeKind::ObjectComplementOf, 0, 1, ce);
    case X::ObjectOneOf:
      return list(e, NodeKind::ObjectOneOf, 0, 1, [&](const Elem& c) { return individual(c); });
    case X::ObjectSomeValuesFrom:
    case X::ObjectAllValuesFrom: {
      if (!arity(e, 2, 2)) return kNone;
      // The property comes first and the class second; operands are read by position, so swapped
      // children fail with the kind that was expected there.
      NodeId p = ope(el(e.children[0]));
      if (failed()) return kNone;
      NodeId x = class_expression(el(e.children[1]));
      if (failed()) return kNone;
      return o_.make(e.kind == X::ObjectSomeValuesFrom ? NodeKind::ObjectSomeValuesFrom : NodeKind::ObjectAllValuesFrom,
                     {p, x});
    }
    case X::ObjectHasValue: {
      if (!arity(e, 2, 2)) return kNone;
      NodeId p = ope(el(e.children[0]));
      if (failed()) return kNone;
      NodeId a = individual(el(e.children[1]));
      if (failed()) return kNone;
      return o_.make(NodeKind::ObjectHasValue, {p, a});
    }
    case X::ObjectHasSelf: {
      if (!arity(e, 1, 1)) return kNone;
      NodeId p = ope(el(e.children[0]));
      if (failed()) return kNone;
      return o_.make(NodeKind::ObjectHasSelf, {p});
    }
    case X::ObjectMinCardinality:
    case X::ObjectMaxCardinality:
    case X::ObjectExactCardinality: {
      // The number is read before the children are counted, so a bad cardinality is reported first
      // if both are wrong.
      std::uint32_t n = cardinality(e);
      if (failed() || !arity(e, 1, 2)) return kNone;
      NodeKind kind = e.kind == X::ObjectMinCardinality   ? NodeKind::ObjectMinCardinality
                      : e.kind == X::ObjectMaxCardinality ? NodeKind::ObjectMaxCardinality
                                                          : NodeKind::ObjectExactCardinality;
      NodeId p = ope(el(e.children[0]));
      if (failed()) return kNone;
      // With one child the restriction is unqualified and the node has the property alone; a
      // second child adds the class. With cardinality 2 and only P, the call is make(kind, {p},
      // 2).
      if (e.children.size() == 1) return o_.make(kind, {p}, n);
      NodeId x = class_expression(el(e.children[1]));
      if (failed()) return kNone;
      return o_.make(kind, {p, x}, n);
    }
    case X::DataSomeValuesFrom:
    case X::DataAllValuesFrom: {
      if (e.children.size() < 2) {
        fail(e, fmt::format("'{}' needs data properties and a data range", e.local));
        return kNone;
      }
      std::vector<NodeId> ops;
      // Every child but the last is a data property, and the last is the range. Of three children,
      // 0 and 1 are read as properties and 2 as the range.
      for (std::size_t i = 0; i + 1 < e.children.size(); ++i) {
        ops.push_back(data_property(el(e.children[i])));
        if (failed()) return kNone;
      }
      ops.push_back(data_range(el(e.children.back())));
      if (failed()) return kNone;
      return o_.make(e.kind == X::DataSomeValuesFrom ? NodeKind::DataSomeValuesFrom : NodeKind::DataAllValuesFrom,
                     ops);
    }
    case X::DataHasValue: {
      if (!arity(e, 2, 2)) return kNone;
      NodeId p = data_property(el(e.children[0]));
      if (failed()) return kNone;
      NodeId v = literal(el(e.children[1]));
      if (failed()) return kNone;
      return o_.make(NodeKind::DataHasValue, {p, v});
    }
    case X::DataMinCardinality:
    case X::DataMaxCardinality:
    case X::DataExactCardinality: {
      // Same order as the object cardinalities above, with a data property and an optional data
      // range.
      std::uint32_t n = cardinality(e);
      if (failed() || !arity(e, 1, 2)) return kNone;
      NodeKind kind = e.kind == X::DataMinCardinality   ? NodeKind::DataMinCardinality
                      : e.kind == X::DataMaxCardinality ? NodeKind::DataMaxCardinality
                                                        : NodeKind::DataExactCardinality;
      NodeId p = data_property(el(e.children[0]));
      if (failed()) return kNone;
      if (e.children.size() == 1) return o_.make(kind, {p}, n);
      NodeId r = data_range(el(e.children[1]));
      if (failed()) return kNone;
      return o_.make(kind, {p, r}, n);
    }
    default:
      want(e, "a class expression");
      return kNone;
  }
}

// The counterpart of class_expression() for data: it recurses in the same way, but its leaves are
// named datatypes and literals.
NodeId Reader::data_range(const Elem& e) {
  auto dr = [&](const Elem& c) { return data_range(c); };
  switch (e.kind) {
    case X::Datatype: return named(e, NodeKind::Datatype);
    case X::DataIntersectionOf: return list(e, NodeKind::DataIntersectionOf, 0, 2, dr);
    case X::DataUnionOf: return list(e, NodeKind::DataUnionOf, 0, 2, dr);
    case X::DataComplementOf:
      if (!arity(e, 1, 1)) return kNone;
      return list(e, NodeKind::DataComplementOf, 0, 1, dr);
    case X::DataOneOf:
      return list(e, NodeKind::DataOneOf, 0, 1, [&](const Elem& c) { return literal(c); });
    case X::DatatypeRestriction: {
      if (e.children.size() < 2) {
        fail(e, "DatatypeRestriction needs a datatype and at least one facet restriction");
        return kNone;
      }
      std::vector<NodeId> ops;
      const Elem& d = el(e.children[0]);
      // The restricted type must be a named datatype; a nested range such as DataUnionOf is
      // refused and reported at that child.
      if (d.kind != X::Datatype) {
        want(d, "a datatype");
        return kNone;
      }
      ops.push_back(named(d, NodeKind::Datatype));
      // The failed() test also covers named() just above, whose result is not checked on its own:
      // after a failure the loop does not start.
      for (std::size_t i = 1; i < e.children.size() && !failed(); ++i) {
        const Elem& f = el(e.children[i]);
        if (f.kind != X::FacetRestriction || !f.has_facet || f.children.size() != 1) {
          fail(f, "expected FacetRestriction with a facet attribute and one literal");
          return kNone;
        }
        NodeId v = literal(el(f.children[0]));
        if (failed()) return kNone;
        // Each facet becomes its own node, with the literal as operand and the interned facet IRI
        // as its extra value. A datatype with two facets thus gives three operands, in document
        // order. The facet was already resolved when the attributes were read.
        ops.push_back(o_.make(NodeKind::FacetRestriction, {v}, o_.intern_iri(f.facet)));
      }
      if (failed()) return kNone;
      return o_.make(NodeKind::DatatypeRestriction, ops);
    }
    default:
      want(e, "a data range");
      return kNone;
  }
}

}  // namespace kavrendil::owl::owlxml
