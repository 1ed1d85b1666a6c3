// Class expressions and class axioms (SubClassOf, EquivalentClasses,
// DisjointClasses, DisjointUnion, HasKey): told axioms where every operand is
// a named class or a named existential, the DL store otherwise.
#include "parser/internal/mapper.hpp"

namespace kavrendil::parser::mapper {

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
      if (a.size() == 2) {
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

std::optional<CeId> ComponentMapper::map_class_expression(NodeId n, int depth) {
  if (depth > kMaxExpressionDepth) return std::nullopt;
  auto a = args(n);
  switch (kind(n)) {
    case NodeKind::Class: {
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
      auto ids = map_individuals(a);
      if (!ids) return std::nullopt;
      return intern(ClassExpr::OneOf{std::move(*ids)});
    }
    case NodeKind::ObjectSomeValuesFrom:
    case NodeKind::ObjectAllValuesFrom: {
      if (a.size() != 2) return std::nullopt;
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
      if (a.empty() || a.size() > 2) return std::nullopt;
      auto p = resolve_ope(a[0]);
      if (!p) return std::nullopt;
      std::optional<CeId> filler;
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

bool ComponentMapper::is_simple_conjunct(NodeId n, int depth) {
  if (depth > kMaxExpressionDepth) return false;
  switch (kind(n)) {
    case NodeKind::Class: return register_class_node(n).has_value();
    case NodeKind::ObjectSomeValuesFrom: {
      auto a = args(n);
      if (a.size() != 2 || kind(a[0]) != NodeKind::ObjectProperty || kind(a[1]) != NodeKind::Class) return false;
      bool p = register_object_property_node(a[0]).has_value();
      bool f = register_class_node(a[1]).has_value();
      return p && f;
    }
    case NodeKind::ObjectIntersectionOf: {
      bool all = true;
      for (NodeId op : args(n)) all = is_simple_conjunct(op, depth + 1) && all;
      return all;
    }
    default: return false;
  }
}

bool ComponentMapper::map_subclass_of_intersection(EntityId sub, NodeId sup, int depth) {
  if (kind(sup) != NodeKind::ObjectIntersectionOf || !is_simple_conjunct(sup)) return false;
  apply_intersection(sub, sup, depth);
  return true;
}

void ComponentMapper::apply_intersection(EntityId sub, NodeId sup, int depth) {
  if (depth > kMaxExpressionDepth) return;
  observe(OwlConstruct::SubClassOfIntersection);
  for (NodeId op : args(sup)) {
    switch (kind(op)) {
      case NodeKind::ObjectIntersectionOf: apply_intersection(sub, op, depth + 1); break;
      case NodeKind::Class: {
        observe(OwlConstruct::SubClassOfNamed);
        if (auto c = register_class_node(op)) push_axiom(CoreAxiom::SubClassOf{sub, *c});
        break;
      }
      case NodeKind::ObjectSomeValuesFrom: {
        observe(OwlConstruct::SubClassOfExistential);
        auto p = register_object_property_node(args(op)[0]);
        auto f = register_class_node(args(op)[1]);
        if (p && f) push_axiom(CoreAxiom::SubClassOfExistential{sub, *p, *f});
        break;
      }
      default: break;
    }
  }
}

void ComponentMapper::map_subclass_of(std::span<const NodeId> a) {
  if (a.size() != 2) return skip("SubClassOf with complex class expression not mapped in v0.2");
  NodeId sub = a[0], sup = a[1];
  observe_class_expression(sub);
  observe_class_expression(sup);
  std::optional<EntityId> sub_id, sup_id, prop_id, filler_id;
  Statuses statuses;
  statuses.push_back(class_status(sub, &sub_id));
  statuses.push_back(class_status(sup, &sup_id));
  bool sup_some = kind(sup) == NodeKind::ObjectSomeValuesFrom && args(sup).size() == 2;
  if (sup_some) {
    statuses.push_back(property_status(args(sup)[0], &prop_id));
    statuses.push_back(class_status(args(sup)[1], &filler_id));
  }
  if (sub_id) {
    if (sup_id) {
      observe(OwlConstruct::SubClassOfNamed);
      return push_axiom(CoreAxiom::SubClassOf{*sub_id, *sup_id});
    }
    if (sup_some && prop_id && filler_id) {
      observe(OwlConstruct::SubClassOfExistential);
      return push_axiom(CoreAxiom::SubClassOfExistential{*sub_id, *prop_id, *filler_id});
    }
  }
  auto sub_ce = map_class_expression(sub);
  auto sup_ce = map_class_expression(sup);
  if (sub_ce && sup_ce) {
    push_dl_axiom(DlAxiom::SubClassOf{*sub_ce, *sup_ce});
    if (has_data_restriction(sub) || has_data_restriction(sup)) {
      record_mapped(OwlConstruct::Datatype);
    }
    if (sub_id) map_subclass_of_intersection(*sub_id, sup);
    return;
  }
  if (sub_id && map_subclass_of_intersection(*sub_id, sup)) return;
  skip(statuses, "SubClassOf with complex class expression not mapped in v0.2");
}

std::optional<std::vector<CeId>> ComponentMapper::map_class_list(std::span<const NodeId> a, int depth) {
  return map_each(a, [&](NodeId op) { return map_class_expression(op, depth); });
}

std::optional<std::vector<EntityId>> ComponentMapper::named_classes(std::span<const NodeId> a, Statuses& statuses) {
  std::vector<EntityId> ids;
  bool all = true;
  for (NodeId op : a) {
    std::optional<EntityId> id;
    int s = class_status(op, &id);
    statuses.push_back(s);
    if (s == 0) ids.push_back(*id);
    else all = false;
  }
  if (!all) return std::nullopt;
  return ids;
}

void ComponentMapper::map_equivalent_classes(std::span<const NodeId> a) {
  observe(OwlConstruct::EquivalentClasses);
  for (NodeId op : a) observe_class_expression(op);
  Statuses statuses;
  // Operands that are all one class say nothing: harmless, dropped.
  auto one_operand = [](auto list) {
    std::sort(list.begin(), list.end());
    return std::unique(list.begin(), list.end()) - list.begin() < 2;
  };
  if (auto ids = named_classes(a, statuses)) {
    if (one_operand(*ids)) return;
    return push_axiom(CoreAxiom::EquivalentClasses{std::move(*ids)});
  }
  if (auto ces = map_class_list(a)) {
    if (one_operand(*ces)) return;
    return push_dl_axiom(DlAxiom::EquivalentClasses{std::move(*ces)});
  }
  skip(statuses, "EquivalentClasses with complex operands not mapped in v0.4");
}

bool ComponentMapper::push_dl_disjoint(const std::vector<CeId>& ces) {
  std::vector<CeId> distinct = ces;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (distinct.size() > 1) {
    push_dl_axiom(DlAxiom::DisjointClasses{ces});
    return true;
  }
  CeId bottom = intern(ClassExpr::Bottom{});
  for (CeId c : ces) push_dl_axiom(DlAxiom::SubClassOf{c, bottom});
  return false;
}

void ComponentMapper::map_disjoint_union(std::span<const NodeId> a) {
  observe(OwlConstruct::DisjointUnion);
  for (NodeId op : a) observe_class_expression(op);
  if (a.size() < 2) return skip("DisjointUnion needs a class and at least one class expression");
  auto ces = map_class_list(a);
  if (!ces) return skip(kRegistrationSkip);
  record_mapped(OwlConstruct::DisjointUnion);
  std::vector<CeId> parts(ces->begin() + 1, ces->end());
  CeId whole = parts.size() == 1 ? parts[0] : intern(ClassExpr::Or{parts});
  if (parts.size() > 1) record_mapped(OwlConstruct::ObjectUnionOf);
  if (whole != (*ces)[0]) push_dl_axiom(DlAxiom::EquivalentClasses{{(*ces)[0], whole}});
  if (parts.size() > 1) push_dl_disjoint(parts);
}

void ComponentMapper::map_disjoint_classes(std::span<const NodeId> a) {
  observe(OwlConstruct::DisjointClasses);
  for (NodeId op : a) observe_class_expression(op);
  auto mapped = map_class_list(a);
  Statuses statuses;
  if (mapped && a.size() > 1) {
    if (push_dl_disjoint(*mapped)) {
      if (auto ids = named_classes(a, statuses)) {
        std::vector<EntityId> d = *ids;
        std::sort(d.begin(), d.end());
        if (std::unique(d.begin(), d.end()) - d.begin() >= 2) push_axiom(CoreAxiom::DisjointClasses{std::move(*ids)});
      }
    }
    return;
  }
  if (auto ids = named_classes(a, statuses)) return push_axiom(CoreAxiom::DisjointClasses{std::move(*ids)});
  // Mapping again would give the same answer and repeat its warnings.
  if (mapped) return push_dl_axiom(DlAxiom::DisjointClasses{std::move(*mapped)});
  skip(statuses, "DisjointClasses with complex operands not mapped in v0.2");
}

void ComponentMapper::map_has_key(std::span<const NodeId> a) {
  observe(OwlConstruct::HasKey);
  constexpr std::string_view own = "HasKey not mapped in v0.2";
  if (a.empty()) return skip(own);
  observe_class_expression(a[0]);
  auto c = map_class_expression(a[0]);
  std::vector<PropExpr> object_keys;
  std::vector<EntityId> data_keys;
  bool all = c.has_value();
  for (std::size_t i = 1; i < a.size(); ++i) {
    NodeId k = a[i];
    if (auto named = named_property_node(k)) {
      if (kind(k) == NodeKind::ObjectInverseOf) observe(OwlConstruct::InverseObjectProperties);
      auto pe = named_or_inverse(k, *named);
      if (pe) object_keys.push_back(*pe);
      else all = false;
    } else if (kind(k) == NodeKind::DataProperty) {
      auto id = register_entity_of_kind_node(k, EntityKind::DataProperty);
      if (id) data_keys.push_back(*id);
      else all = false;
    } else {
      all = false;
    }
  }
  if (!all) return skip(own);
  push_dl_axiom(DlAxiom::HasKey{*c, std::move(object_keys), std::move(data_keys)});
}

}  // namespace kavrendil::parser::mapper
