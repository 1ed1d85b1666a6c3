// Class axioms (SubClassOf, EquivalentClasses,
// DisjointClasses, DisjointUnion, HasKey): told axioms where every operand is
// a named class or a named existential, the DL store otherwise.
#include "parser/internal/mapper.hpp"

namespace kavrendil::parser::mapper {

// Tells whether n can be split into told axioms: a named class, an existential over a plain
// property and a named class, or an intersection of such. Names are registered along the way, so
// true also means that each of them has an entity. Nesting beyond kMaxExpressionDepth counts as
// not simple.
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
      // The call stands left of &&, so operands after a failed one are still visited and their
      // names registered.
      for (NodeId op : args(n)) all = is_simple_conjunct(op, depth + 1) && all;
      return all;
    }
    default: return false;
  }
}

// Tests the whole intersection before the first push, so a conjunct that does not fit never leaves
// the others half entered. On false nothing was pushed, and the caller still has to account for
// the axiom.
bool ComponentMapper::map_subclass_of_intersection(EntityId sub, NodeId sup, int depth) {
  if (kind(sup) != NodeKind::ObjectIntersectionOf || !is_simple_conjunct(sup)) return false;
  apply_intersection(sub, sup, depth);
  return true;
}

// Gives one told axiom per leaf: A under B and (C and some p D) becomes SubClassOf{A, B},
// SubClassOf{A, C} and SubClassOfExistential{A, p, D}. Call it only on what is_simple_conjunct
// accepted, since the operands of an existential are indexed here without a size check.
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

// A named class under a named class or a named existential goes to the told store alone. Other
// forms go to the DL store, with told axioms beside them when the superclass is a simple
// intersection. The axiom is skipped only if both ways fail, and the statuses gathered up front go
// with the skip.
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
    // The DL axiom already carries the whole meaning, so a false result here is not a skip.
    if (sub_id) map_subclass_of_intersection(*sub_id, sup);
    return;
  }
  if (sub_id && map_subclass_of_intersection(*sub_id, sup)) return;
  skip(statuses, "SubClassOf with complex class expression not mapped in v0.2");
}

// Visits the operands after a failed one too, so statuses gets an entry for each. Order and
// duplicates are kept; one unnamed or unregistered operand turns the result into nullopt.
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
    // The list is a copy, so sorting does not disturb the order of the operands in the axiom. A, A
    // shrinks to one entry and is dropped; A, B, A keeps two and goes on.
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

// A class disjoint with itself has no members, so A, A becomes A under Bottom, and false tells the
// caller to add no told axiom. Pass at least two operands: a single one would take the same path
// and be made empty.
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

// DisjointUnion(C, D, E) becomes EquivalentClasses{C, Or{D, E}} and DisjointClasses{D, E}. With a
// single part D there is no union to build and nothing to be disjoint, so only C equivalent to D
// remains.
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
  // A key with a property left out would identify more individuals than the axiom does, so one
  // part that cannot be mapped drops the whole axiom.
  if (!all) return skip(own);
  push_dl_axiom(DlAxiom::HasKey{*c, std::move(object_keys), std::move(data_keys)});
}

}  // namespace kavrendil::parser::mapper
