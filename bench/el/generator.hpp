#pragma once
// Generator of EL ontologies shaped like large clinical and gene
// terminologies: a deep is-a hierarchy with multiple parents, a transitive
// part-of hierarchy, defined classes (a parent and a few existentials), a
// small property hierarchy with domains and a transitive property below a
// plain one. Built directly through the core API, deterministic per seed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/dl_store.hpp"
#include "core/ontology.hpp"

namespace kavrendil::bench {

struct GeneratedOntology {
  core::CoreOntology ontology;
  std::vector<core::EntityId> classes;
  std::vector<core::EntityId> properties;
  std::size_t told_axioms = 0;
  std::size_t dl_axioms = 0;
};

// depth > 0: the tree's fan-out is n^(1 / depth) instead of 4, so that its
// depth stays the same at every size (the work per class then stays the
// same too, and time per class tells the engine's cost apart from the
// deeper hierarchy of a larger ontology).
inline GeneratedOntology generate_el_ontology(std::size_t n_classes, std::uint32_t seed = 42, bool shuffle_ids = false,
                                              double depth = 0) {
  GeneratedOntology g;
  auto& o = g.ontology;
  std::mt19937 rng(seed);
  // The is-a backbone is a tree of fan-out 4 (depth about log4 n, like the
  // 10 to 15 levels of real terminologies); second parents stay near the
  // first one, as multiple inheritance does in practice. Fillers of
  // existentials come from anywhere before the class.
  const double fan_out =
      depth > 0 ? std::max(2.0, std::pow(static_cast<double>(std::max<std::size_t>(n_classes, 2)), 1.0 / depth)) : 4.0;
  auto tree_parent = [fan_out](std::size_t i) -> std::size_t {
    return static_cast<std::size_t>(static_cast<double>(i - 1) / fan_out);
  };
  auto near_parent = [&](std::size_t i) -> std::size_t {
    std::size_t p = tree_parent(i);
    std::uniform_int_distribution<std::size_t> d(p > 40 ? p - 40 : 0, std::min(p + 40, i - 1));
    return d(rng);
  };
  auto pick_before = [&](std::size_t i) -> std::size_t {
    std::uniform_int_distribution<std::size_t> d(0, i - 1);
    return d(rng);
  };
  const std::string base = "http://example.org/gen#";
  // Properties: partOf (transitive), hasPart, eight attribute roots with
  // four sub-properties each, and a transitive sub-property of one of them.
  auto prop = [&](const std::string& name) {
    auto id = core::declare_entity(o, base + name, core::EntityKind::ObjectProperty).value();
    g.properties.push_back(id);
    return id;
  };
  auto add = [&](core::CoreAxiom ax) {
    (void)core::add_axiom(o, std::move(ax)).value();
    ++g.told_axioms;
  };
  core::EntityId part_of = prop("partOf");
  add(core::CoreAxiom::TransitiveObjectProperty{part_of});
  std::vector<core::EntityId> attrs;
  for (int r = 0; r < 8; ++r) {
    core::EntityId root = prop("attr" + std::to_string(r));
    attrs.push_back(root);
    for (int s = 0; s < 4; ++s) {
      core::EntityId sub = prop("attr" + std::to_string(r) + "_" + std::to_string(s));
      add(core::CoreAxiom::SubObjectPropertyOf{sub, root});
      attrs.push_back(sub);
    }
  }
  core::EntityId located = prop("locatedIn");
  add(core::CoreAxiom::TransitiveObjectProperty{located});
  add(core::CoreAxiom::SubObjectPropertyOf{located, attrs[0]});
  attrs.push_back(located);

  // Declared in a shuffled order when asked: the ids then no longer follow
  // the hierarchy, as in real terminologies whose names carry no order.
  std::vector<std::size_t> declare_order(n_classes);
  for (std::size_t i = 0; i < n_classes; ++i) declare_order[i] = i;
  if (shuffle_ids) std::shuffle(declare_order.begin(), declare_order.end(), std::mt19937(seed + 1));
  g.classes.assign(n_classes, core::EntityId{});
  for (std::size_t i : declare_order)
    g.classes[i] = core::declare_entity(o, base + "C" + std::to_string(i), core::EntityKind::Class).value();
  // Domains on two attribute roots (to classes near the top).
  if (n_classes > 10) {
    add(core::CoreAxiom::ObjectPropertyDomain{attrs[5], g.classes[1]});
    add(core::CoreAxiom::ObjectPropertyDomain{attrs[10], g.classes[2]});
  }

  auto& dl = core::dl_store_mut(o);
  auto atom = [&](core::EntityId c) { return core::intern_class_expr(dl, core::ClassExpr::Atomic{c}); };
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::uniform_int_distribution<std::size_t> attr_pick(0, attrs.size() - 1);
  for (std::size_t i = 1; i < n_classes; ++i) {
    core::EntityId c = g.classes[i];
    std::size_t parent = tree_parent(i);
    double kind = u(rng);
    if (kind < 0.30 && i > 20) {
      // Defined class: parent and one to three existentials.
      std::vector<core::CeId> ops{atom(g.classes[parent])};
      int k = 1 + static_cast<int>(u(rng) * 3);
      for (int j = 0; j < k; ++j) {
        core::EntityId p = attrs[attr_pick(rng)];
        core::EntityId f = g.classes[pick_before(i)];
        ops.push_back(core::intern_class_expr(dl, core::ClassExpr::Some{core::PropExpr::atomic(p), atom(f)}));
      }
      core::CeId def = core::intern_class_expr(dl, core::ClassExpr::And{std::move(ops)});
      core::dl_store_push_axiom(dl, core::DlAxiom::EquivalentClasses{{atom(c), def}});
      ++g.dl_axioms;
    } else {
      add(core::CoreAxiom::SubClassOf{c, g.classes[parent]});
      if (u(rng) < 0.25) add(core::CoreAxiom::SubClassOf{c, g.classes[near_parent(i)]});
      if (u(rng) < 0.4) {
        core::EntityId p = attrs[attr_pick(rng)];
        add(core::CoreAxiom::SubClassOfExistential{c, p, g.classes[pick_before(i)]});
      }
    }
    if (u(rng) < 0.2) add(core::CoreAxiom::SubClassOfExistential{c, part_of, g.classes[pick_before(i)]});
  }
  // A few general axioms with existentials on the left.
  for (std::size_t j = 0; j < n_classes / 1000; ++j) {
    core::EntityId f = g.classes[static_cast<std::size_t>(u(rng) * static_cast<double>(n_classes))];
    core::EntityId d = g.classes[static_cast<std::size_t>(u(rng) * static_cast<double>(n_classes / 10 + 1))];
    core::CeId lhs = core::intern_class_expr(dl, core::ClassExpr::Some{core::PropExpr::atomic(part_of), atom(f)});
    core::dl_store_push_axiom(dl, core::DlAxiom::SubClassOf{lhs, atom(d)});
    ++g.dl_axioms;
  }
  core::clear_change_log(o);
  return g;
}

}  // namespace kavrendil::bench
