// Terms and expressions of the OWL model in the core model's terms:
// individuals (named and anonymous), literals, data ranges and class
// expressions, and the constructs a class expression is noted for. The axiom
// families (map_classes/properties/data/individuals/rules.cpp) build on them;
// nothing here maps an axiom.
#include "parser/internal/mapper.hpp"

#include <fmt/format.h>

#include "core/limits.hpp"

namespace kavrendil::parser::mapper {

// Notes constructs and registers named classes without building anything, so it also covers
// expressions that cannot be mapped later. It goes down into boolean operands and the fillers of
// object some and all; enumerations, cardinalities and data restrictions are noted at the top
// only.
void ComponentMapper::observe_class_expression(NodeId n, int depth) {
  if (depth > kMaxExpressionDepth) return;
  switch (kind(n)) {
    case NodeKind::Class:
      register_class_node(n);
      break;
    case NodeKind::ObjectIntersectionOf:
    case NodeKind::ObjectUnionOf:
    case NodeKind::ObjectComplementOf:
      observe(kind(n) == NodeKind::ObjectIntersectionOf ? OwlConstruct::ObjectIntersectionOf
              : kind(n) == NodeKind::ObjectUnionOf       ? OwlConstruct::ObjectUnionOf
                                                         : OwlConstruct::ObjectComplementOf);
      for (NodeId a : args(n)) observe_class_expression(a, depth + 1);
      break;
    case NodeKind::ObjectSomeValuesFrom:
    case NodeKind::ObjectAllValuesFrom: {
      observe(kind(n) == NodeKind::ObjectSomeValuesFrom ? OwlConstruct::ObjectSomeValuesFrom
                                                        : OwlConstruct::ObjectAllValuesFrom);
      auto a = args(n);
      // A restriction with another operand count is still noted above, but its operands are not
      // visited.
      if (a.size() == 2) {
        // A plain property is registered here. For an inverse only the construct is noted; its
        // property waits until the axiom is mapped.
        if (kind(a[0]) == NodeKind::ObjectProperty) {
          register_object_property_node(a[0]);
        } else if (kind(a[0]) == NodeKind::ObjectInverseOf) {
          observe(OwlConstruct::InverseObjectProperties);
        }
        observe_class_expression(a[1], depth + 1);
      }
      break;
    }
    case NodeKind::ObjectOneOf: observe(OwlConstruct::ObjectOneOf); break;
    case NodeKind::ObjectHasValue: observe(OwlConstruct::ObjectHasValue); break;
    case NodeKind::ObjectHasSelf: observe(OwlConstruct::ObjectHasSelf); break;
    case NodeKind::ObjectMinCardinality:
    case NodeKind::ObjectMaxCardinality:
    case NodeKind::ObjectExactCardinality: observe(OwlConstruct::ObjectCardinality); break;
    case NodeKind::DataSomeValuesFrom:
    case NodeKind::DataAllValuesFrom:
    case NodeKind::DataHasValue:
    case NodeKind::DataMinCardinality:
    case NodeKind::DataMaxCardinality:
    case NodeKind::DataExactCardinality: observe(OwlConstruct::Datatype); break;
    default: break;
  }
}

// Looks through complements, intersections and unions, so Not(And(C, data restriction)) gives
// true. It does not enter the filler of an object restriction: some p (data restriction) gives
// false.
bool ComponentMapper::has_data_restriction(NodeId n, int depth) const {
  if (depth > kMaxExpressionDepth) return false;
  while (kind(n) == NodeKind::ObjectComplementOf && !args(n).empty()) n = args(n)[0];
  if (is_data_restriction(kind(n))) return true;
  if (kind(n) == NodeKind::ObjectIntersectionOf || kind(n) == NodeKind::ObjectUnionOf) {
    for (NodeId a : args(n)) {
      if (has_data_restriction(a, depth + 1)) return true;
    }
  }
  return false;
}

// Builds the expression from its operands up and interns each level, so a parent refers to its
// operands by CeId. A failure anywhere below returns nullopt for the whole expression, never one
// with an operand missing. The depth limit bounds the recursion on deeply nested input.
std::optional<CeId> ComponentMapper::map_class_expression(NodeId n, int depth) {
  if (depth > kMaxExpressionDepth) return std::nullopt;
  auto a = args(n);
  switch (kind(n)) {
    case NodeKind::Class: {
      // Tested before registration, so the empty class becomes Bottom here and not an atomic class
      // with an entity of its own.
      if (is_owl_nothing(n)) return intern(ClassExpr::Bottom{});
      auto id = register_class_node(n);
      if (!id) return std::nullopt;
      return intern_atomic(*id);
    }
    case NodeKind::ObjectIntersectionOf:
    case NodeKind::ObjectUnionOf: {
      auto ops = map_class_list(a, depth + 1);
      if (!ops) return std::nullopt;
      if (kind(n) == NodeKind::ObjectIntersectionOf) return intern(ClassExpr::And{std::move(*ops)});
      return intern(ClassExpr::Or{std::move(*ops)});
    }
    case NodeKind::ObjectComplementOf: {
      if (a.size() != 1) return std::nullopt;
      auto op = map_class_expression(a[0], depth + 1);
      if (!op) return std::nullopt;
      return intern(ClassExpr::Not{*op});
    }
    case NodeKind::ObjectOneOf: {
      // One individual that cannot be registered fails the enumeration, since a shorter list would
      // make the class smaller than stated.
      auto ids = map_individuals(a);
      if (!ids) return std::nullopt;
      return intern(ClassExpr::OneOf{std::move(*ids)});
    }
    case NodeKind::ObjectSomeValuesFrom:
    case NodeKind::ObjectAllValuesFrom: {
      if (a.size() != 2) return std::nullopt;
      // The property is resolved before the filler, so an unsupported property expression ends the
      // case without mapping the filler.
      auto p = resolve_ope(a[0]);
      if (!p) return std::nullopt;
      auto filler = map_class_expression(a[1], depth + 1);
      if (!filler) return std::nullopt;
      if (kind(n) == NodeKind::ObjectSomeValuesFrom) return intern(ClassExpr::Some{*p, *filler});
      return intern(ClassExpr::All{*p, *filler});
    }
    case NodeKind::ObjectHasValue: {
      if (a.size() != 2) return std::nullopt;
      auto p = resolve_ope(a[0]);
      if (!p) return std::nullopt;
      auto ind = map_individual(a[1]);
      if (!ind) return std::nullopt;
      return intern(ClassExpr::HasValue{*p, *ind});
    }
    case NodeKind::ObjectHasSelf: {
      if (a.size() != 1) return std::nullopt;
      auto p = resolve_ope(a[0]);
      if (!p) return std::nullopt;
      // A loop on a property is a loop on its inverse.
      return intern(ClassExpr::HasSelf{p->id});
    }
    case NodeKind::ObjectMinCardinality:
    case NodeKind::ObjectMaxCardinality:
    case NodeKind::ObjectExactCardinality: {
      // The operands are the property and an optional filler. The number itself is not an operand
      // but sits in the node's field a, read below.
      if (a.empty() || a.size() > 2) return std::nullopt;
      auto p = resolve_ope(a[0]);
      if (!p) return std::nullopt;
      std::optional<CeId> filler;
      // A filler of owl:Thing restricts nothing, so "at least 2 p Thing" is stored like "at least
      // 2 p", with no filler. Any other filler must map: leaving it empty after a failure would
      // turn a qualified restriction into an unqualified one.
      if (a.size() == 2 && !(kind(a[1]) == NodeKind::Class && iri(a[1]) == kOwlThing)) {
        filler = map_class_expression(a[1], depth + 1);
        if (!filler) return std::nullopt;
      }
      std::uint32_t count = src.node(n).a;
      if (kind(n) == NodeKind::ObjectMinCardinality) return intern(ClassExpr::MinCardinality{count, *p, filler});
      if (kind(n) == NodeKind::ObjectMaxCardinality) return intern(ClassExpr::MaxCardinality{count, *p, filler});
      return intern(ClassExpr::ExactCardinality{count, *p, filler});
    }
    case NodeKind::DataSomeValuesFrom:
    case NodeKind::DataAllValuesFrom: {
      // One data property and its range; n-ary forms have no place in the store.
      if (a.size() != 2) return std::nullopt;
      // The range comes before the property here, so a range that cannot be mapped leaves the
      // property unregistered by this call.
      auto range = map_data_range(a[1], depth + 1);
      if (!range) return std::nullopt;
      DeId range_id = intern(std::move(*range));
      auto p = resolve_data_property(a[0]);
      if (!p) return std::nullopt;
      if (kind(n) == NodeKind::DataSomeValuesFrom) return intern(ClassExpr::DataSome{*p, range_id});
      return intern(ClassExpr::DataAll{*p, range_id});
    }
    case NodeKind::DataHasValue: {
      if (a.size() != 2) return std::nullopt;
      // The value is stored as a data expression of its own, interned like a range, and the
      // restriction refers to it by DeId.
      auto lit = literal_expression(a[1]);
      if (!lit) return std::nullopt;
      DeId value = intern(std::move(*lit));
      auto p = resolve_data_property(a[0]);
      if (!p) return std::nullopt;
      return intern(ClassExpr::DataHasValue{*p, value});
    }
    case NodeKind::DataMinCardinality:
    case NodeKind::DataMaxCardinality:
    case NodeKind::DataExactCardinality: {
      // As with the object forms, one operand means no range was given. A given range is kept
      // whatever it is, and one that fails to map fails the restriction.
      if (a.empty() || a.size() > 2) return std::nullopt;
      std::optional<DeId> range;
      if (a.size() == 2) {
        auto r = map_data_range(a[1], depth + 1);
        if (!r) return std::nullopt;
        range = intern(std::move(*r));
      }
      auto p = resolve_data_property(a[0]);
      if (!p) return std::nullopt;
      std::uint32_t count = src.node(n).a;
      if (kind(n) == NodeKind::DataMinCardinality) return intern(ClassExpr::DataMinCardinality{count, *p, range});
      if (kind(n) == NodeKind::DataMaxCardinality) return intern(ClassExpr::DataMaxCardinality{count, *p, range});
      return intern(ClassExpr::DataExactCardinality{count, *p, range});
    }
    default:
      return std::nullopt;
  }
}

// Passes depth on unchanged: a caller inside an expression has to add its own level first, as the
// intersection and union case does.
std::optional<std::vector<CeId>> ComponentMapper::map_class_list(std::span<const NodeId> a, int depth) {
  return map_each(a, [&](NodeId op) { return map_class_expression(op, depth); });
}

// The language tag becomes part of the text: "chat" tagged fr is stored as "chat@fr" with the
// datatype kRdfLangString. Without tag or datatype the literal gets kXsdString. The tag is added
// before the size check and so counts towards the limit.
std::optional<DataExpr> ComponentMapper::literal_expression(NodeId n) {
  if (kind(n) != NodeKind::Literal) return std::nullopt;
  owl::LiteralView lit = src.literal(n);
  std::string lexical(lit.lexical);
  std::string_view datatype;
  if (lit.language) {
    lexical += '@';
    lexical += *lit.language;
    datatype = kRdfLangString;
  } else if (lit.datatype) {
    datatype = *lit.datatype;
  } else {
    datatype = kXsdString;
  }
  // Beyond the literal limit the axiom is skipped, as one with an IRI beyond
  // the IRI limit is: a snapshot of the ontology could not be read back.
  if (lexical.size() > core::ResourceLimits{}.max_literal_bytes) return std::nullopt;
  // The model id in field b may serve as key only when the datatype text came from the node. For
  // the two built-in datatypes it would tie the entity to the wrong IRI, so they go by text.
  owl::IriId dt_key = lit.datatype && !lit.language ? src.node(n).b : owl::kNone;
  auto dt = register_entity_of_kind(datatype, EntityKind::Datatype, dt_key);
  if (!dt) return std::nullopt;
  return DataExpr(DataExpr::Literal{std::move(lexical), *dt});
}

std::optional<DeId> ComponentMapper::map_interned_data_range(NodeId n, int depth) {
  auto r = map_data_range(n, depth);
  if (!r) return std::nullopt;
  return intern(std::move(*r));
}

// Returns the outermost expression without interning it, so the caller can intern it or build on
// it; nested operands are already interned. As with class expressions, a part that fails makes the
// whole range fail.
std::optional<DataExpr> ComponentMapper::map_data_range(NodeId n, int depth) {
  if (depth > kMaxExpressionDepth) return std::nullopt;
  auto a = args(n);
  switch (kind(n)) {
    case NodeKind::Datatype: {
      auto id = register_entity_of_kind_node(n, EntityKind::Datatype);
      if (!id) return std::nullopt;
      return DataExpr(DataExpr::Datatype{*id});
    }
    case NodeKind::DataIntersectionOf:
    case NodeKind::DataUnionOf: {
      auto ops = map_each(a, [&](NodeId op) { return map_interned_data_range(op, depth + 1); });
      if (!ops) return std::nullopt;
      if (kind(n) == NodeKind::DataIntersectionOf) return DataExpr(DataExpr::And{std::move(*ops)});
      return DataExpr(DataExpr::Or{std::move(*ops)});
    }
    case NodeKind::DataComplementOf: {
      if (a.size() != 1) return std::nullopt;
      auto r = map_data_range(a[0], depth + 1);
      if (!r) return std::nullopt;
      return DataExpr(DataExpr::Not{intern(std::move(*r))});
    }
    case NodeKind::DataOneOf: {
      // An enumeration of one literal is that literal itself; with more, each is interned and they
      // are joined by Or.
      if (a.size() == 1) return literal_expression(a[0]);
      auto ops = map_each(a, [&](NodeId op) -> std::optional<DeId> {
        auto r = literal_expression(op);
        if (!r) return std::nullopt;
        return intern(std::move(*r));
      });
      if (!ops) return std::nullopt;
      return DataExpr(DataExpr::Or{std::move(*ops)});
    }
    case NodeKind::DatatypeRestriction: {
      if (a.empty() || kind(a[0]) != NodeKind::Datatype) return std::nullopt;
      auto dt = register_entity_of_kind_node(a[0], EntityKind::Datatype);
      if (!dt) return std::nullopt;
      // Facets wrap the datatype one by one in written order: integer with minimum 1 and maximum 5
      // becomes Facet{Facet{integer, minimum, 1}, maximum, 5}. Without facets the plain datatype
      // is returned.
      DataExpr current = DataExpr::Datatype{*dt};
      for (std::size_t i = 1; i < a.size(); ++i) {
        NodeId facet = a[i];
        // A malformed facet fails the whole restriction, because passing over it would leave a
        // wider range than the one written.
        if (kind(facet) != NodeKind::FacetRestriction || args(facet).size() != 1 ||
            kind(args(facet)[0]) != NodeKind::Literal) {
          return std::nullopt;
        }
        // Only the text of the facet value is kept, with any language tag appended; the literal's
        // own datatype is not stored.
        owl::LiteralView lit = src.literal(args(facet)[0]);
        std::string value(lit.lexical);
        if (lit.language) {
          value += '@';
          value += *lit.language;
        }
        // The expression built so far is moved into the store, and current is assigned anew from
        // its id before it is read again.
        DeId base = intern(std::move(current));
        current = DataExpr::Facet{base, std::string(src.iri(src.node(facet).a)), std::move(value)};
      }
      return current;
    }
    default:
      return std::nullopt;
  }
}

// A named individual registers under its IRI. An anonymous one gets a name made of
// kAnonymousIndividualPrefix and its id in the model, and anonymous_cache maps its node to the
// entity so that repeated uses need not build the name again.
std::optional<EntityId> ComponentMapper::map_individual(NodeId n) {
  if (kind(n) == NodeKind::NamedIndividual) return register_entity_of_kind_node(n, EntityKind::Individual);
  if (kind(n) == NodeKind::AnonymousIndividual) {
    if (auto it = anonymous_cache.find(n); it != anonymous_cache.end()) {
      // Known anonymous individuals are plain individuals: the lookup is all
      // that registering them again would do.
      const auto& records = ontology.entity_registry().records;
      // If the recorded kind no longer serves as an individual, the cached id is not used and the
      // name is registered again below.
      if (it->second < records.size() && core::kind_satisfies(records[it->second].kind, EntityKind::Individual)) {
        return it->second;
      }
    }
    std::string name = fmt::format("{}{}", kAnonymousIndividualPrefix, src.anonymous_id(n));
    auto id = register_entity_of_kind(name, EntityKind::Individual);
    // The name's text is not stable storage: drop it from the text cache.
    entity_cache.erase(name);
    // With the name erased, a miss in the text cache no longer proves that an entity is absent.
    // Clearing the flag sends later misses to the registry; otherwise this individual's name would
    // be taken for new.
    cache_complete = false;
    if (id) anonymous_cache.emplace(n, *id);
    return id;
  }
  return std::nullopt;
}

std::optional<std::vector<EntityId>> ComponentMapper::map_individuals(std::span<const NodeId> a) {
  return map_each(a, [&](NodeId op) { return map_individual(op); });
}

}  // namespace kavrendil::parser::mapper
