#include "el/consistency.hpp"

#include <string>
#include <vector>

#include "profile/profile.hpp"

#include "el/engine.hpp"
#include "rl/abox/closure.hpp"

namespace kavrendil::el {

namespace {

constexpr std::string_view kBottomObjectProperty = "http://www.w3.org/2002/07/owl#bottomObjectProperty";

// sameAs groups from the told axioms (representatives as the RL closure
// names them), joined with the DL store's SameIndividual axioms.
struct Representatives {
  rl::SameAsClosure told;
  absl::flat_hash_map<core::EntityId, core::EntityId> extra;

  core::EntityId find(core::EntityId x) const {
    x = rl::representative_of(told, x);
    for (;;) {
      auto it = extra.find(x);
      if (it == extra.end() || it->second == x) return x;
      x = it->second;
    }
  }
  void unite(core::EntityId a, core::EntityId b) {
    a = find(a);
    b = find(b);
    if (a != b) extra[b] = a;
  }
};

// Constructs the gate lets through but the engine does not reason over, and
// that can make an ontology inconsistent (property characteristics beyond
// EL, inverses, negative assertions, data values).
std::string constructs_ignored_for_consistency(const core::CoreOntology& ontology) {
  using core::OwlConstruct;
  static constexpr OwlConstruct kIgnored[] = {
      OwlConstruct::DisjointObjectProperties,      OwlConstruct::InverseObjectProperties,
      OwlConstruct::SymmetricObjectProperty,       OwlConstruct::AsymmetricObjectProperty,
      OwlConstruct::IrreflexiveObjectProperty,     OwlConstruct::FunctionalObjectProperty,
      OwlConstruct::InverseFunctionalObjectProperty, OwlConstruct::DataPropertyAssertion,
      OwlConstruct::DataPropertyAxiom,             OwlConstruct::Datatype,
  };
  // The load report's codes stand in for the walk of an unchanged ontology
  // but may leave out what went to the DL store; both are read.
  auto census = profile::construct_census(ontology);
  census.merge(profile::census_of_stores(ontology));
  std::string out;
  auto add = [&](std::string_view name) {
    if (!out.empty()) out += ", ";
    out += name;
  };
  for (auto c : kIgnored)
    if (census.contains(c)) add(core::owl_construct_name(c));
  const auto& store = ontology.axiom_store();
  const auto& axioms = store.axioms();
  bool negative = false;
  for (core::AxiomId id = 0; id < axioms.size() && !negative; ++id)
    negative = store.is_live(id) && (axioms[id].is<core::CoreAxiom::NegativeObjectPropertyAssertion>() ||
                                     axioms[id].is<core::CoreAxiom::NegativeDataPropertyAssertion>());
  for (const auto& ax : ontology.dl_store().axioms)
    negative = negative || ax.is<core::DlAxiom::NegativeObjectPropertyAssertion>() ||
               ax.is<core::DlAxiom::NegativeDataPropertyAssertion>();
  if (negative) add("negative property assertions");
  // An edge of owl:bottomObjectProperty (or of a property below it) is a
  // contradiction the engine does not see.
  if (core::find_entity(ontology, kBottomObjectProperty)) add("owl:bottomObjectProperty");
  return out;
}

}  // namespace

ElResult<bool> check_el_consistency(const core::CoreOntology& ontology) {
  if (auto g = require_el_profile(ontology); !g) return std::unexpected(g.error());

  Representatives reps{rl::sameas_closure(ontology), {}};
  const auto& dl = ontology.dl_store();
  for (const auto& ax : dl.axioms)
    if (const auto* s = ax.get_if<core::DlAxiom::SameIndividual>())
      for (std::size_t i = 0; i + 1 < s->members.size(); ++i) reps.unite(s->members[i], s->members[i + 1]);

  // Individuals declared different but made the same.
  auto clash = [&](const std::vector<core::EntityId>& members) {
    absl::flat_hash_set<core::EntityId> seen;
    for (auto m : members)
      if (!seen.insert(reps.find(m)).second) return true;
    return false;
  };
  const auto& store = ontology.axiom_store();
  const auto& axioms = store.axioms();
  for (core::AxiomId id = 0; id < axioms.size(); ++id) {
    if (!store.is_live(id)) continue;
    if (const auto* d = axioms[id].get_if<core::CoreAxiom::DifferentIndividuals>())
      if (clash(d->members)) return false;
  }
  for (const auto& ax : dl.axioms)
    if (const auto* d = ax.get_if<core::DlAxiom::DifferentIndividuals>())
      if (clash(d->members)) return false;

  ElIndex index = build_el_index(ontology);
  detail::Engine& engine = index.engine();
  engine.load_abox(ontology, [&](core::EntityId e) { return reps.find(e); });
  engine.queue_class_contexts(ontology);
  engine.saturate();

  const detail::Context* top = engine.context(engine.top_cid());
  if (top != nullptr && top->unsat) return false;
  for (detail::Cid c = 0; c < engine.concept_count(); ++c) {
    if (engine.info(c).kind != detail::ConceptKind::Individual) continue;
    const detail::Context* cx = engine.context(c);
    if (cx != nullptr && cx->unsat) return false;
  }
  // "Inconsistent" above is always sound. "Consistent" is only claimed when
  // nothing the engine passes over could have made the ontology inconsistent.
  if (auto ignored = constructs_ignored_for_consistency(ontology); !ignored.empty())
    return std::unexpected(ElError::message("consistency check incomplete: the EL engine does not reason over " + ignored));
  return true;
}

ElResult<bool> check_el_consistency(const core::ReasoningSession& session) {
  return check_el_consistency(session.ontology);
}

}  // namespace kavrendil::el
