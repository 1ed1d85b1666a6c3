// Data property axioms and datatype definitions: all go to the DL store,
// where the datatype engine reads them.
#include "parser/internal/mapper.hpp"

namespace kavrendil::parser::mapper {

// The construct is observed before any check, so a skipped axiom is noted too. Each case checks
// its operand count before indexing, and a property that fails to register ends the case before
// its class or range is mapped.
void ComponentMapper::map_data_property_axiom(ComponentKind ck, std::span<const NodeId> a) {
  observe(OwlConstruct::DataPropertyAxiom);
  constexpr std::string_view own = "data property axiom not mapped in v0.2";
  Statuses statuses;
  switch (ck) {
    case ComponentKind::SubDataPropertyOf: {
      if (a.size() != 2) return skip(own);
      std::optional<EntityId> sub, sup;
      statuses.push_back(data_property_status(a[0], &sub));
      // The superproperty is looked at only once the subproperty is registered, so after a failure
      // statuses holds just the first entry.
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
      // Failed operands add no id: three operands with one failure leave two ids, and the whole
      // axiom is skipped rather than stated for the remaining two.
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
      // The property is known from here on, so a failure lies in the class expression and the skip
      // carries no statuses.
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

// The defined name must be a plain datatype and is registered before its range is mapped. A
// failure to register is skipped under its own reason, apart from a range that cannot be mapped.
// The range is interned only once it is complete.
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
