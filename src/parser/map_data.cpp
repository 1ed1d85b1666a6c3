// Data ranges, literals, data property axioms and datatype definitions:
// all go to the DL store, where the datatype engine reads them.
#include "parser/internal/mapper.hpp"

#include "core/limits.hpp"

namespace kavrendil::parser::mapper {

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
      DataExpr current = DataExpr::Datatype{*dt};
      for (std::size_t i = 1; i < a.size(); ++i) {
        NodeId facet = a[i];
        if (kind(facet) != NodeKind::FacetRestriction || args(facet).size() != 1 ||
            kind(args(facet)[0]) != NodeKind::Literal) {
          return std::nullopt;
        }
        owl::LiteralView lit = src.literal(args(facet)[0]);
        std::string value(lit.lexical);
        if (lit.language) {
          value += '@';
          value += *lit.language;
        }
        DeId base = intern(std::move(current));
        current = DataExpr::Facet{base, std::string(src.iri(src.node(facet).a)), std::move(value)};
      }
      return current;
    }
    default:
      return std::nullopt;
  }
}

void ComponentMapper::map_data_property_axiom(ComponentKind ck, std::span<const NodeId> a) {
  observe(OwlConstruct::DataPropertyAxiom);
  constexpr std::string_view own = "data property axiom not mapped in v0.2";
  Statuses statuses;
  switch (ck) {
    case ComponentKind::SubDataPropertyOf: {
      if (a.size() != 2) return skip(own);
      std::optional<EntityId> sub, sup;
      statuses.push_back(data_property_status(a[0], &sub));
      if (sub) statuses.push_back(data_property_status(a[1], &sup));
      if (sub && sup) return push_dl_axiom(DlAxiom::SubDataPropertyOf{*sub, *sup});
      return skip(statuses, own);
    }
    case ComponentKind::EquivalentDataProperties:
    case ComponentKind::DisjointDataProperties: {
      std::vector<EntityId> ids;
      for (NodeId op : a) {
        std::optional<EntityId> id;
        statuses.push_back(data_property_status(op, &id));
        if (id) ids.push_back(*id);
      }
      if (ids.size() != a.size()) return skip(statuses, own);
      if (ck == ComponentKind::EquivalentDataProperties) {
        return push_dl_axiom(DlAxiom::EquivalentDataProperties{std::move(ids)});
      }
      return push_dl_axiom(DlAxiom::DisjointDataProperties{std::move(ids)});
    }
    case ComponentKind::DataPropertyDomain: {
      if (a.size() != 2) return skip(own);
      std::optional<EntityId> d;
      statuses.push_back(data_property_status(a[0], &d));
      if (!d) return skip(statuses, own);
      auto c = map_class_expression(a[1]);
      if (!c) return skip(own);
      return push_dl_axiom(DlAxiom::DataPropertyDomain{*d, *c});
    }
    case ComponentKind::DataPropertyRange: {
      if (a.size() != 2) return skip(own);
      std::optional<EntityId> d;
      statuses.push_back(data_property_status(a[0], &d));
      if (!d) return skip(statuses, own);
      auto r = map_data_range(a[1]);
      if (!r) return skip(own);
      return push_dl_axiom(DlAxiom::DataPropertyRange{*d, intern(std::move(*r))});
    }
    default: {  // FunctionalDataProperty
      if (a.size() != 1) return skip(own);
      std::optional<EntityId> d;
      statuses.push_back(data_property_status(a[0], &d));
      if (!d) return skip(statuses, own);
      return push_dl_axiom(DlAxiom::FunctionalDataProperty{*d});
    }
  }
}

void ComponentMapper::map_datatype_definition(std::span<const NodeId> a) {
  observe(OwlConstruct::Datatype);
  constexpr std::string_view own = "DatatypeDefinition not mapped in v0.2";
  if (a.size() != 2 || kind(a[0]) != NodeKind::Datatype) return skip(own);
  auto t = register_entity_of_kind_node(a[0], EntityKind::Datatype);
  if (!t) return skip(kRegistrationSkip);
  auto r = map_data_range(a[1]);
  if (!r) return skip(own);
  push_dl_axiom(DlAxiom::DatatypeDefinition{*t, intern(std::move(*r))});
}

}  // namespace kavrendil::parser::mapper
