#include <optional>

#include <fmt/format.h>

#include <algorithm>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/axiom_index.hpp"
#include "core/cancel.hpp"
#include "core/env.hpp"
#include "dl/classify.hpp"
#include "dl/consistency.hpp"
#include "facade/budget.hpp"
#include "facade/el_adapter.hpp"
#include "facade/facade.hpp"
#include "facade/hybrid.hpp"
#include "facade/rl_road.hpp"
#include "rl/bridge.hpp"
#include "rules/engine.hpp"

namespace kavrendil::facade {
namespace {

using core::EntityId;
using core::EntityKind;

constexpr BridgeOptions kEntailOptions{10000000, 1000000, false};
constexpr std::string_view kOwlThing = "http://www.w3.org/2002/07/owl#Thing";
constexpr std::string_view kOwlNothing = "http://www.w3.org/2002/07/owl#Nothing";
constexpr std::string_view kTopObjectProperty = "http://www.w3.org/2002/07/owl#topObjectProperty";
constexpr std::string_view kBottomObjectProperty = "http://www.w3.org/2002/07/owl#bottomObjectProperty";
constexpr std::string_view kSwrlOpenNegative =
    "entailment check incomplete: the ontology leaves a choice between facts (a union, say) on which the SWRL "
    "rules may fire in every case, and chaining sees only the facts every model shares";
constexpr std::string_view kSwrlOpenSubsumption =
    "entailment check incomplete: a class names individuals (ObjectOneOf, ObjectHasValue) about which the SWRL "
    "rules may conclude from an instance of the class, and chaining sees only the facts of the ontology";

bool is_entity(const core::CoreOntology& ontology, EntityId id, std::string_view iri) {
  auto found = core::find_entity(ontology, iri);
  return found && *found == id;
}

// Subsumptions every ontology entails, whatever the engine: a class is below
// itself and owl:Thing, and owl:Nothing is below every class.
bool trivially_subsumed(const core::CoreOntology& ontology, EntityId sub, EntityId sup) {
  return sub == sup || is_entity(ontology, sup, kOwlThing) || is_entity(ontology, sub, kOwlNothing);
}

// The taxonomy's answer read as OWL semantics: an unsatisfiable class is
// below every class, equivalence groups are walked through, and a class that
// owl:Thing reaches (one equivalent to it, say) is above every class.
bool taxonomy_subsumes(const core::CoreOntology& ontology, const core::Taxonomy& taxonomy, EntityId sub,
                       EntityId sup) {
  if (trivially_subsumed(ontology, sub, sup)) return true;
  // Pairs in order of their subclass (as the EL engine gives them) are read
  // in place, a class's parents found by binary search: a taxonomy fresh from
  // an incremental update answers without a parent map built over every
  // pair. A parent map already built serves as before.
  const auto& pairs = taxonomy.subsumptions;
  const bool in_place = !taxonomy.has_graph_cache() && taxonomy.subclass_ordered();
  // (The walk below covers what is_subclass answers: identity, a shared
  // group, reachability over the pairs.)
  if (!in_place && core::is_subclass(taxonomy, sub, sup)) return true;
  const absl::flat_hash_set<EntityId> unsat(taxonomy.unsatisfiable.begin(), taxonomy.unsatisfiable.end());
  absl::flat_hash_map<EntityId, std::vector<EntityId>> group_of;
  for (const auto& group : taxonomy.equivalences) {
    for (EntityId m : group) {
      auto& members = group_of[m];
      members.insert(members.end(), group.begin(), group.end());
    }
  }
  // The taxonomy's own parent map: kept with a kept taxonomy, so a question
  // asked again walks only the ancestors instead of every pair.
  std::optional<core::GraphCacheRef> graph;
  if (!in_place) graph.emplace(core::graph_cache(taxonomy));
  auto for_parents = [&](EntityId c, auto&& fn) {
    if (in_place) {
      auto it = std::lower_bound(pairs.begin(), pairs.end(), std::pair<EntityId, EntityId>{c, 0});
      for (; it != pairs.end() && it->first == c; ++it) fn(it->second);
    } else if (auto it = (*graph)->parents.find(c); it != (*graph)->parents.end()) {
      for (EntityId p : it->second) fn(p);
    }
  };
  auto reaches = [&](EntityId from) {
    std::vector<EntityId> stack{from};
    absl::flat_hash_set<EntityId> visited{from};
    auto push = [&](EntityId x) {
      if (visited.insert(x).second) stack.push_back(x);
    };
    while (!stack.empty()) {
      const EntityId c = stack.back();
      stack.pop_back();
      if (c == sup || unsat.contains(c)) return true;
      if (auto it = group_of.find(c); it != group_of.end()) for (EntityId m : it->second) push(m);
      for_parents(c, push);
    }
    return false;
  };
  if (reaches(sub)) return true;
  const auto thing = core::find_entity(ontology, kOwlThing);
  return thing && *thing != sub && reaches(*thing);
}

bool any_of_kinds(EntityKind kind, std::initializer_list<EntityKind> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

std::expected<EntityId, FacadeError> lookup_kind(const core::ReasoningSession& session,
                                                 std::string_view iri,
                                                 std::initializer_list<EntityKind> accepted,
                                                 std::string_view unknown_text,
                                                 std::string_view expected_text) {
  auto id = core::find_entity(session.ontology, iri);
  if (!id) return std::unexpected(FacadeError::el_message(fmt::format(fmt::runtime(unknown_text), iri)));
  auto record = core::entity_at(session.ontology, *id);
  if (!record || !any_of_kinds(record->kind, accepted)) {
    return std::unexpected(FacadeError::el_message(fmt::format(fmt::runtime(expected_text), iri)));
  }
  return *id;
}

// Whether sup is a told superclass of sub; `sub` counts only when reached again.
bool told_superclass_of(const core::CoreOntology& ontology, EntityId sub, EntityId sup) {
  return core::told_superclass_reaches(ontology, std::span<const EntityId>(&sub, 1), sup, {.starts_met = false});
}

bool same_cluster(const core::CoreOntology& ontology, EntityId a, EntityId b) {
  const core::EntitySet* cluster = core::same_individuals_of(ontology, a);
  return cluster != nullptr && cluster->contains(b);
}

// Whether individuals are instances of `cls` by their told types (and those
// of their sameAs cluster) and what the taxonomy, or else the told
// superclasses, put above those types. Built once for a class, it answers for
// many individuals: what depends on a type alone is worked out once per type.
class ToldTypeTest {
 public:
  ToldTypeTest(const core::CoreOntology& ontology, EntityId cls, const core::Taxonomy* taxonomy)
      : ontology_(ontology), cls_(cls), taxonomy_(taxonomy) {
    // Every individual is an instance of owl:Thing, and of every class the
    // taxonomy puts above it.
    if (is_entity(ontology, cls, kOwlThing)) {
      everything_ = true;
    } else if (taxonomy != nullptr) {
      auto thing = core::find_entity(ontology, kOwlThing);
      everything_ = thing && taxonomy_subsumes(ontology, *taxonomy, *thing, cls);
    }
  }

  bool operator()(EntityId individual) {
    if (everything_) return true;
    std::vector<EntityId> members{individual};
    if (const core::EntitySet* cluster = core::same_individuals_of(ontology_, individual)) {
      members.insert(members.end(), cluster->begin(), cluster->end());
    }
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    for (EntityId member : members)
      for (EntityId type : core::told_types(ontology_, member))
        if (type_below(type)) return true;
    return false;
  }

 private:
  bool type_below(EntityId type) {
    if (type == cls_) return true;
    auto [it, fresh] = below_.try_emplace(type, false);
    if (fresh) {
      // Without a taxonomy, the told superclasses of a type are types too.
      it->second = taxonomy_ != nullptr ? taxonomy_subsumes(ontology_, *taxonomy_, type, cls_)
                                        : told_superclass_of(ontology_, type, cls_);
    }
    return it->second;
  }

  const core::CoreOntology& ontology_;
  EntityId cls_;
  const core::Taxonomy* taxonomy_;
  bool everything_ = false;
  absl::flat_hash_map<EntityId, bool> below_;
};

bool told_type_test(const core::CoreOntology& ontology, EntityId individual, EntityId cls,
                    const core::Taxonomy* taxonomy) {
  return ToldTypeTest(ontology, cls, taxonomy)(individual);
}

// The EL gate of the session's revision: its kept verdict, and the error
// only when it refuses.
std::expected<void, FacadeError> kept_el_gate(const core::ReasoningSession& session) {
  if (el_gate_passes(session)) return {};
  if (auto gate = el_gate(session.ontology); !gate) return std::unexpected(FacadeError(std::move(gate.error())));
  return {};
}

// Instance checking on the EL engine: individuals are concepts of their own
// (one per sameAs group) saturated with the classes, so assertions,
// nominals and property chains all take part.
std::expected<bool, FacadeError> el_instance_check(const core::ReasoningSession& session, EntityId individual,
                                                   EntityId cls) {
  if (auto gate = kept_el_gate(session); !gate) return std::unexpected(std::move(gate.error()));
  auto member = el_is_instance(session, individual, cls);
  if (!member) return std::unexpected(FacadeError(std::move(member.error())));
  return *member;
}

// A fresh entity of `kind` for the reasoner's own question, named apart
// from every entity of the ontology.
std::expected<EntityId, FacadeError> declare_probe(core::CoreOntology& ontology, std::string_view name,
                                                   core::EntityKind kind) {
  std::string iri = std::string(rules::kProbeIriPrefix) + std::string(name);
  while (core::find_entity(ontology, iri)) iri += "_";
  auto probe = core::declare_entity(ontology, iri, kind);
  if (!probe) return std::unexpected(FacadeError(ElError::core(std::move(probe.error()))));
  return *probe;
}

// Whether the subject is in "property value object" on the EL engine. Class
// axioms with values, self restrictions or nominals relate individuals that
// the property rules leave apart (an equality a nominal forces, say).
std::expected<bool, FacadeError> el_property_check(const core::CoreOntology& ontology, EntityId subject,
                                                   EntityId property, EntityId object) {
  if (auto gate = el_gate(ontology); !gate) return std::unexpected(FacadeError(std::move(gate.error())));
  core::CoreOntology copy = core::clone_core_ontology(ontology);
  auto probe = declare_probe(copy, "class", EntityKind::Class);
  if (!probe) return std::unexpected(std::move(probe.error()));
  core::DlStore& store = core::dl_store_mut(copy);
  const core::CeId value = core::intern_class_expr(
      store, core::ClassExpr{core::ClassExpr::HasValue{core::PropExpr::atomic(property), object}});
  const core::CeId atom = core::intern_class_expr(store, core::ClassExpr{core::ClassExpr::Atomic{*probe}});
  core::dl_store_push_axiom(store, core::DlAxiom{core::DlAxiom::SubClassOf{value, atom}});
  const auto members = el_instances_once(copy, *probe);
  if (!members) return std::unexpected(FacadeError(members.error()));
  return std::find(members->begin(), members->end(), subject) != members->end();
}

// A "no" from the rules is an answer only inside OWL 2 RL; elsewhere they
// may miss an entailment. Where "auto" chose the rules, the DL engine
// decides what they leave open (as it does for consistency); under an
// explicit rule profile the caller learns that the check is incomplete.
template <class DlAnswer>
std::expected<bool, FacadeError> road_negative(const core::CoreOntology& ontology, const Route& route,
                                               DlAnswer&& dl_answer) {
  if (rl_road_complete(ontology)) return false;
  if (route.detected) return dl_answer();
  return std::unexpected(FacadeError(core::CoreError::consistency_incomplete()));
}

// A fresh individual asserted into `cls`, added to `ontology`.
std::expected<EntityId, FacadeError> add_probe_instance(core::CoreOntology& ontology, EntityId cls) {
  auto probe = declare_probe(ontology, "individual", core::EntityKind::Individual);
  if (!probe) return std::unexpected(std::move(probe.error()));
  auto added = core::add_axiom(ontology, core::CoreAxiom{core::CoreAxiom::ClassAssertion{*probe, cls}});
  if (!added) return std::unexpected(FacadeError(ElError::core(std::move(added.error()))));
  return *probe;
}

// sub is below sup when a fresh individual asserted into sub is inferred to
// be in sup (or cannot exist).
std::expected<bool, FacadeError> probe_subsumption(const core::CoreOntology& materialized, EntityId sub, EntityId sup,
                                                   bool rl, const Engines& engines) {
  auto record = core::entity_at(materialized, sub);
  if (!record || !core::kind_satisfies(record->kind, core::EntityKind::Class)) return false;
  core::CoreOntology copy = core::clone_core_ontology(materialized);
  auto probe = add_probe_instance(copy, sub);
  if (!probe) return std::unexpected(std::move(probe.error()));
  std::vector<std::string> clashes;
  if (rl) {
    auto run = engines.run_rl_once(kEntailOptions, copy);
    if (!run) return std::unexpected(FacadeError(std::move(run.error())));
    clashes = std::move(run->clashes);
  } else {
    auto run = engines.run_rdfs_once(kEntailOptions, copy);
    if (!run) return std::unexpected(FacadeError(std::move(run.error())));
    clashes = std::move(run->clashes);
  }
  if (has_clash_text(clashes)) return true;
  return told_type_test(copy, *probe, sup, nullptr);
}

// Where the DL classification is withheld (it counts over a non-simple
// property), sub ⊑ sup still follows from a clash: a fresh individual of
// sub outside sup makes the ontology inconsistent. Anything short of that
// clash leaves the answer withheld.
// The DL engine's answer to sub ⊑ sup: is a fresh individual of sub in sup?
std::expected<bool, FacadeError> dl_probe_subsumption(const core::ReasoningSession& session, EntityId sub,
                                                      EntityId sup, const Engines& engines) {
  core::CoreOntology copy = core::clone_core_ontology(session.ontology);
  auto probe = add_probe_instance(copy, sub);
  if (!probe) return std::unexpected(std::move(probe.error()));
  const core::CeId atom =
      core::intern_class_expr(core::dl_store_mut(copy), core::ClassExpr{core::ClassExpr::Atomic{sup}});
  auto probe_session = core::new_reasoning_session(core::session_reasoner_config(session), std::move(copy));
  if (!probe_session) return std::unexpected(FacadeError(std::move(probe_session.error())));
  auto answer = engines.dl_entails_class_assertion(*probe_session, *probe, atom);
  if (!answer) return std::unexpected(FacadeError(std::move(answer.error())));
  return *answer;
}

std::expected<bool, FacadeError> subsumption_by_refutation(core::ReasoningSession& session, EntityId sub,
                                                           EntityId sup, const Engines& engines,
                                                           FacadeError withheld) {
  if (trivially_subsumed(session.ontology, sub, sup)) return true;
  auto record = core::entity_at(session.ontology, sub);
  if (!record || !core::kind_satisfies(record->kind, core::EntityKind::Class)) return std::unexpected(std::move(withheld));
  auto answer = dl_probe_subsumption(session, sub, sup, engines);
  if (answer && *answer) return true;
  return std::unexpected(std::move(withheld));
}

// Whether owl:topObjectProperty lies below `property` (or is it), through
// told sub-property and equivalent-property axioms.
bool above_top_property(const core::CoreOntology& ontology, EntityId property) {
  const std::vector<EntityId> above = core::properties_above_top(ontology);
  return std::find(above.begin(), above.end(), property) != above.end();
}

// The EL road's answer to property(subject, object) on a consistent
// ontology: the values property axioms give the assertions, and where class
// axioms may relate individuals too, the EL engine's check.
std::expected<bool, FacadeError> el_road_property_check(core::ReasoningSession& session, EntityId subject,
                                                        EntityId property, EntityId object, const Engines& engines) {
  // owl:topObjectProperty relates every two individuals, and so does each
  // property above it; no assertion lists those pairs.
  if (above_top_property(session.ontology, property)) return true;
  // The values of a property follow from property axioms and assertions
  // alone; materialising the class axioms too would cost a large ABox dear.
  // A loop of questions reads the values of one materialisation.
  const bool rdfs = session.profile == Profile::Rdfs;
  auto related = [&](const core::CoreOntology& done, const std::vector<EntityId>& values) {
    for (EntityId v : values)
      if (v == object || same_cluster(done, v, object) || same_cluster(done, object, v)) return true;
    return false;
  };
  bool class_axioms_relate = false;
  if (&engines == &default_engines()) {
    auto kept = property_value_materialization(session, !rdfs);
    if (!kept) return std::unexpected(std::move(kept.error()));
    const core::CoreOntology& done = (*kept)->ontology;
    if (related(done, rl::property_values(done, subject, property, !rdfs))) return true;
    class_axioms_relate = (*kept)->class_axioms_relate;
  } else {
    auto module = property_value_module(session.ontology);
    class_axioms_relate = !module;
    core::CoreOntology copy = module ? std::move(*module) : core::clone_core_ontology(session.ontology);
    auto values = rdfs ? engines.rdfs_property_values(copy, subject, property)
                       : engines.rl_property_values(copy, subject, property);
    if (!values) return std::unexpected(FacadeError(std::move(values.error())));
    if (related(copy, *values)) return true;
  }
  if (class_axioms_relate) return el_property_check(session.ontology, subject, property, object);
  return false;
}

// The DL engine's answer to property(subject, object): the ontology with
// its negation is inconsistent.
std::expected<bool, FacadeError> dl_property_check(core::ReasoningSession& session, EntityId subject,
                                                   EntityId property, EntityId object, const Engines& engines) {
  // What the EL engine decides completely needs no refutation over the
  // whole ABox: the EL road's values, or every pair when the EL engine finds
  // the ontology inconsistent.
  if (&engines == &default_engines() && dl::el_decides(session.ontology)) {
    // Cancelled, nothing was decided; on another failure the refutation
    // below decides.
    auto answer = el_road_property_check(session, subject, property, object, engines);
    if (answer && *answer) return true;
    if (!answer && core::is_cancelled()) return answer;
    if (answer) {
      auto consistent = el_check_consistency(session);
      if (consistent) return !*consistent;
      if (core::is_cancelled()) return std::unexpected(FacadeError(std::move(consistent.error())));
    }
  }
  if (engines.dl_kept_pair_answer)
    if (auto kept = engines.dl_kept_pair_answer(session, subject, property, object)) return *kept;
  core::CoreOntology copy = core::clone_core_ontology(session.ontology);
  core::CoreAxiom negation{core::CoreAxiom::NegativeObjectPropertyAssertion{subject, property, object}};
  auto added = core::add_axiom(copy, std::move(negation));
  if (!added) return std::unexpected(FacadeError(ElError::core(std::move(added.error()))));
  auto consistent = engines.dl_consistent(copy);
  if (!consistent) return std::unexpected(FacadeError(std::move(consistent.error())));
  return !*consistent;
}

// The session's taxonomy when it belongs to the current revision.
const core::Taxonomy* current_cached_taxonomy(const core::ReasoningSession& session) {
  if (!session.cached_taxonomy) return nullptr;
  if (!(session.cached_revision == session.ontology.revision())) return nullptr;
  return &*session.cached_taxonomy;
}

std::expected<bool, FacadeError> entails_subclass(core::ReasoningSession& session,
                                                  const EntailmentRequest::SubClassOf& req,
                                                  const Engines& engines) {
  auto sub = core::find_entity(session.ontology, req.sub);
  if (!sub) return std::unexpected(FacadeError::el_message(fmt::format("unknown class IRI: {}", req.sub)));
  auto sup = core::find_entity(session.ontology, req.sup);
  if (!sup) return std::unexpected(FacadeError::el_message(fmt::format("unknown class IRI: {}", req.sup)));
  auto route = resolve_route(session.profile, session);
  if (!route) return std::unexpected(FacadeError::routing(std::move(route.error())));

  if (route->engine == Engine::Rdfs || route->engine == Engine::Rl) {
    // Every class is a subclass of itself (the told walk below only sees
    // cycles) and of owl:Thing; owl:Nothing is a subclass of every class.
    if (trivially_subsumed(session.ontology, *sub, *sup)) return true;
    const bool rl = route->engine == Engine::Rl;
    auto road = rl_road_materialization(session.ontology, rl, engines);
    if (!road) return std::unexpected(std::move(road.error()));
    if ((*road)->inconsistent || told_superclass_of((*road)->ontology, *sub, *sup)) return true;
    // A fresh instance of the subclass takes every type the rules give it.
    auto probe = probe_subsumption((*road)->ontology, *sub, *sup, rl, engines);
    if (!probe) return std::unexpected(std::move(probe.error()));
    if (*probe) return true;
    return road_negative(session.ontology, *route, [&]() -> std::expected<bool, FacadeError> {
      auto record = core::entity_at(session.ontology, *sub);
      if (!record || !core::kind_satisfies(record->kind, core::EntityKind::Class)) return false;
      return dl_probe_subsumption(session, *sub, *sup, engines);
    });
  }
  // The DL taxonomy of an inconsistent ontology lists its named classes as
  // unsatisfiable but not owl:Thing, which is below every class just then.
  auto settle = [&](bool found) -> std::expected<bool, FacadeError> {
    if (found || route->engine == Engine::El || !is_entity(session.ontology, *sub, kOwlThing)) return found;
    auto consistency = facade_consistency(session, engines);
    if (!consistency) return std::unexpected(std::move(consistency.error()));
    if (!consistency->complete) return std::unexpected(FacadeError(core::CoreError::consistency_incomplete()));
    return !consistency->consistent;
  };
  if (const core::Taxonomy* taxonomy = current_cached_taxonomy(session)) {
    return settle(taxonomy_subsumes(session.ontology, *taxonomy, *sub, *sup));
  }
  auto outcome = facade_classify(session, engines);
  if (!outcome) {
    const auto* d = outcome.error().get_if<DlError>();
    if (d && d->non_simple())
      return subsumption_by_refutation(session, *sub, *sup, engines, std::move(outcome.error()));
    // A classification over budget (some other class is hard) may leave
    // room for this one pair; the refutation is complete both ways there.
    // Where it is over budget too, the classification's refusal stands.
    if (d && d->tableau_budget() && !core::is_cancelled()) {
      if (trivially_subsumed(session.ontology, *sub, *sup)) return true;
      auto record = core::entity_at(session.ontology, *sub);
      if (record && core::kind_satisfies(record->kind, core::EntityKind::Class)) {
        if (auto answer = dl_probe_subsumption(session, *sub, *sup, engines)) return *answer;
      }
    }
    return std::unexpected(std::move(outcome.error()));
  }
  const core::Taxonomy* taxonomy = outcome->taxonomy();
  if (taxonomy == nullptr) return std::unexpected(FacadeError::el_message("profile did not produce a taxonomy"));
  return settle(taxonomy_subsumes(session.ontology, *taxonomy, *sub, *sup));
}

std::expected<bool, FacadeError> dl_instance_check(core::ReasoningSession& session, EntityId individual,
                                                   EntityId cls, const Engines& engines) {
  // What the EL engine decides completely needs no refutation.
  if (dl::el_decides(session.ontology)) return el_instance_check(session, individual, cls);
  const auto& expressions = session.ontology.dl_store().expressions;
  std::optional<core::CeId> atomic;
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    const auto* a = expressions[i].get_if<core::ClassExpr::Atomic>();
    if (a != nullptr && a->cls == cls) {
      atomic = static_cast<core::CeId>(i);
      break;
    }
  }
  if (!atomic) {
    // A class built in memory may have no expression yet: ask on a copy that
    // has one, kept for the questions about the class that follow (a Type
    // query asks one per individual).
    auto& probe = revision_facts(session).dl_probe;
    if (!probe || probe->cls != cls || core::env_flag("KAVRENDIL_NO_REUSE")) {
      core::CoreOntology copy = core::clone_core_ontology(session.ontology);
      const core::CeId atom =
          core::intern_class_expr(core::dl_store_mut(copy), core::ClassExpr{core::ClassExpr::Atomic{cls}});
      auto made = core::new_reasoning_session(core::session_reasoner_config(session), std::move(copy));
      if (!made) return std::unexpected(FacadeError(std::move(made.error())));
      probe = RevisionFacts::DlProbe{cls, atom, std::make_shared<core::ReasoningSession>(std::move(*made))};
    }
    auto answer = engines.dl_entails_class_assertion(*probe->session, individual, probe->atom);
    if (!answer) return std::unexpected(FacadeError(std::move(answer.error())));
    return *answer;
  }
  auto answer = engines.dl_entails_class_assertion(session, individual, *atomic);
  if (!answer) return std::unexpected(FacadeError(std::move(answer.error())));
  return *answer;
}

// The rules are chained where the route takes the rule engine ("swrl", or
// "auto" on an ontology with rules).
bool chains_rules(const core::ReasoningSession& session) {
  auto route = resolve_route(session.profile, session);
  return route && route->engine == Engine::Swrl;
}

bool has_complex_assertion_for(const core::DlStore& store, EntityId individual) {
  for (const core::DlAxiom& axiom : store.axioms) {
    const auto* a = axiom.get_if<core::DlAxiom::ClassAssertion>();
    if (a == nullptr || a->individual != individual || a->cls >= store.expressions.size()) continue;
    if (!store.expressions[a->cls].is<core::ClassExpr::Atomic>()) return true;
  }
  return false;
}

std::expected<bool, FacadeError> entails_class_assertion(core::ReasoningSession& session,
                                                         const EntailmentRequest::ClassAssertion& req,
                                                         const Engines& engines) {
  auto individual = lookup_individual(session, req.individual);
  if (!individual) return std::unexpected(std::move(individual.error()));
  auto cls = lookup_class(session, req.cls);
  if (!cls) return std::unexpected(std::move(cls.error()));
  auto route = resolve_route(session.profile, session);
  if (!route) return std::unexpected(FacadeError::routing(std::move(route.error())));

  const Engine engine = route->engine;
  if (engine != Engine::El && engine != Engine::Rdfs && engine != Engine::Rl) {
    return dl_instance_check(session, *individual, *cls, engines);
  }
  if (engine == Engine::El && has_complex_assertion_for(session.ontology.dl_store(), *individual)) {
    auto answer = dl_instance_check(session, *individual, *cls, engines);
    // Left open by the DL engine: say what it was left with, where known.
    const auto* dl = answer ? nullptr : answer.error().get_if<DlError>();
    if (dl != nullptr && dl->kind() == DlError::Kind::Core &&
        dl->core_error().kind == core::CoreError::Kind::ConsistencyIncomplete) {
      if (auto text = el_handoff_incomplete(session.ontology, "entailment check"); !text.empty())
        return std::unexpected(FacadeError(ElError::incomplete(std::move(text))));
    }
    return answer;
  }
  // The RL and RDFS roads answer from the materialisation of this revision.
  if (engine == Engine::Rdfs || engine == Engine::Rl) {
    auto road = rl_road_materialization(session.ontology, engine == Engine::Rl, engines);
    if (!road) return std::unexpected(std::move(road.error()));
    if ((*road)->inconsistent || told_type_test((*road)->ontology, *individual, *cls, nullptr)) return true;
    return road_negative(session.ontology, *route,
                         [&] { return dl_instance_check(session, *individual, *cls, engines); });
  }
  // Told types and the taxonomy settle the question when they say yes; on the
  // EL engine a no is checked against what property assertions and
  // conjunctions of types give.
  auto settle = [&](bool told) -> std::expected<bool, FacadeError> {
    if (told || engine != Engine::El) return told;
    return el_instance_check(session, *individual, *cls);
  };
  if (const core::Taxonomy* taxonomy = current_cached_taxonomy(session)) {
    return settle(told_type_test(session.ontology, *individual, *cls, taxonomy));
  }
  auto outcome = facade_classify(session, engines);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  const core::Taxonomy* taxonomy = outcome->taxonomy();
  if (taxonomy == nullptr) {
    return std::unexpected(
        FacadeError::el_message("profile did not produce a taxonomy for ClassAssertion entailment"));
  }
  return settle(told_type_test(session.ontology, *individual, *cls, taxonomy));
}

std::expected<bool, FacadeError> entails_property_assertion(
    core::ReasoningSession& session, const EntailmentRequest::ObjectPropertyAssertion& req,
    const Engines& engines) {
  auto subject = lookup_individual(session, req.subject);
  if (!subject) return std::unexpected(std::move(subject.error()));
  auto property = lookup_object_property(session, req.property);
  if (!property) return std::unexpected(std::move(property.error()));
  auto object = lookup_individual(session, req.object);
  if (!object) return std::unexpected(std::move(object.error()));
  auto route = route_for_entailment(session);
  if (!route) return std::unexpected(std::move(route.error()));

  const Engine engine = route->engine;
  if (engine == Engine::Rdfs || engine == Engine::Rl) {
    auto road = rl_road_materialization(session.ontology, engine == Engine::Rl, engines);
    if (!road) return std::unexpected(std::move(road.error()));
    if ((*road)->inconsistent) return true;
    const core::CoreOntology& done = (*road)->ontology;
    std::vector<EntityId> values;
    if (&engines == &default_engines()) {
      values = rl::property_values(done, *subject, *property, engine == Engine::Rl);
    } else {
      core::CoreOntology copy = core::clone_core_ontology(session.ontology);
      auto listed = engine == Engine::Rdfs ? engines.rdfs_property_values(copy, *subject, *property)
                                           : engines.rl_property_values(copy, *subject, *property);
      if (!listed) return std::unexpected(FacadeError(std::move(listed.error())));
      values = std::move(*listed);
    }
    for (EntityId v : values) {
      if (v == *object || same_cluster(done, v, *object) || same_cluster(done, *object, v)) return true;
    }
    return road_negative(session.ontology, *route,
                         [&] { return dl_property_check(session, *subject, *property, *object, engines); });
  }
  if (engine == Engine::El) return el_road_property_check(session, *subject, *property, *object, engines);
  return dl_property_check(session, *subject, *property, *object, engines);
}

// Whether the RL rules' materialisation of the session's ontology (kept for
// its revision by the default engines) holds the asserted type or property
// value: sound on any ontology, their "yes" spares a full check, which with
// DL-safe rules chained loads the individual's whole part of the ABox. False
// when they say nothing or are not sound here (see sound_rule_consequences):
// the checks decide then.
bool rules_say_yes(const core::ReasoningSession& session, const EntailmentRequest& request) {
  const auto* type = std::get_if<EntailmentRequest::ClassAssertion>(&request.value);
  const auto* pair = std::get_if<EntailmentRequest::ObjectPropertyAssertion>(&request.value);
  if (type == nullptr && pair == nullptr) return false;
  auto rules = sound_rule_consequences(session.ontology);
  if (!rules) return false;
  const core::CoreOntology& done = rules->ontology;
  if (type != nullptr) {
    auto individual = lookup_individual(session, type->individual);
    auto cls = lookup_class(session, type->cls);
    return individual && cls && ToldTypeTest(done, *cls, nullptr)(*individual);
  }
  auto subject = lookup_individual(session, pair->subject);
  auto property = lookup_object_property(session, pair->property);
  auto object = lookup_individual(session, pair->object);
  if (!subject || !property || !object) return false;
  for (EntityId v : rl::property_values(done, *subject, *property, true))
    if (v == *object || same_cluster(done, v, *object) || same_cluster(done, *object, v)) return true;
  return false;
}

// owl:Thing and owl:Nothing are classes of every ontology, named in it or
// not; these are the ones the request names and the ontology does not.
std::vector<std::string_view> unnamed_builtin_classes(const core::CoreOntology& ontology,
                                                      const EntailmentRequest& request) {
  std::vector<std::string_view> out;
  auto note = [&](std::string_view iri) {
    if ((iri == kOwlThing || iri == kOwlNothing || iri == kTopObjectProperty || iri == kBottomObjectProperty) &&
        !core::find_entity(ontology, iri) && std::find(out.begin(), out.end(), iri) == out.end())
      out.push_back(iri);
  };
  if (const auto* s = std::get_if<EntailmentRequest::SubClassOf>(&request.value)) {
    note(s->sub);
    note(s->sup);
  } else if (const auto* c = std::get_if<EntailmentRequest::ClassAssertion>(&request.value)) {
    note(c->cls);
  } else if (const auto* p = std::get_if<EntailmentRequest::ObjectPropertyAssertion>(&request.value)) {
    note(p->property);
  }
  return out;
}

}  // namespace

std::vector<EntityId> taxonomy_instances(const core::CoreOntology& ontology, const core::Taxonomy& taxonomy,
                                         EntityId cls) {
  std::vector<EntityId> out;
  ToldTypeTest told(ontology, cls, &taxonomy);
  const auto& records = ontology.entity_registry().records;
  for (EntityId id = 0; id < records.size(); ++id) {
    if (!core::is_individual_kind(records[id].kind)) continue;
    if (told(id)) out.push_back(id);
  }
  return out;
}

std::expected<std::vector<EntityId>, FacadeError> rl_road_instances(core::ReasoningSession& session,
                                                                   const Route& route, EntityId cls) {
  const core::CoreOntology& ontology = session.ontology;
  auto road = rl_road_materialization(ontology, route.engine == Engine::Rl, default_engines());
  if (!road) return std::unexpected(std::move(road.error()));
  // Beyond what the rules decide, a missing individual would be a confident
  // no: each is the question is_entailed settles.
  const bool open = !(*road)->inconsistent && !rl_road_complete(ontology);
  if (open && !route.detected) return std::unexpected(FacadeError(core::CoreError::consistency_incomplete()));
  std::vector<EntityId> out;
  ToldTypeTest told((*road)->ontology, cls, nullptr);
  const auto& records = ontology.entity_registry().records;
  for (EntityId id = 0; id < records.size(); ++id) {
    if (!core::is_individual_kind(records[id].kind)) continue;
    if ((*road)->inconsistent || told(id)) {
      out.push_back(id);
    } else if (open) {
      auto answer = dl_instance_check(session, id, cls, default_engines());
      if (!answer) return std::unexpected(std::move(answer.error()));
      if (*answer) out.push_back(id);
    }
  }
  return out;
}

static bool no_with_undecided_pairs_merged(const core::ReasoningSession& session, const EntailmentRequest& request,
                                           const std::vector<std::pair<EntityId, EntityId>>& pairs,
                                           const Engines& engines);

std::expected<std::vector<EntityId>, FacadeError> dl_road_instances(core::ReasoningSession& session,
                                                                   const core::Taxonomy& taxonomy, EntityId cls) {
  // The rules are chained once, not once per individual.
  std::shared_ptr<SwrlChained> enriched;
  if (chains_rules(session)) {
    auto chained = kept_swrl_entailment_session(session, default_engines());
    if (!chained) return std::unexpected(std::move(chained.error()));
    enriched = std::move(*chained);
  }
  core::ReasoningSession& target = enriched ? enriched->session : session;
  auto text = [&](EntityId id) -> std::expected<std::string, FacadeError> {
    auto record = core::entity_at(target.ontology, id);
    if (!record) return std::unexpected(FacadeError(ElError::core(std::move(record.error()))));
    auto iri = core::iri_text(target.ontology, record->iri);
    if (!iri) return std::unexpected(FacadeError(ElError::core(std::move(iri.error()))));
    return std::string(*iri);
  };
  auto cls_iri = text(cls);
  if (!cls_iri) return std::unexpected(std::move(cls_iri.error()));
  const bool negatives_open = enriched && !enriched->complete;
  // A "no" the chained rules leave open, unless the ontology with the pairs
  // a difference atom met undecided made the same proves it.
  auto open_no = [&](EntityId id) -> std::optional<FacadeError> {
    auto individual = text(id);
    if (!individual) return std::move(individual.error());
    const EntailmentRequest request{EntailmentRequest::ClassAssertion{*individual, *cls_iri}};
    if (no_with_undecided_pairs_merged(session, request, enriched->undecided_different, default_engines()))
      return std::nullopt;
    return FacadeError(ElError::incomplete(std::string(kSwrlOpenNegative)));
  };
  const auto& records = session.ontology.entity_registry().records;
  // What the EL engine decides completely, one saturation with the ABox
  // answers for every individual: each check below would end there too.
  if (dl::el_decides(target.ontology)) {
    if (auto gate = kept_el_gate(target); !gate) return std::unexpected(std::move(gate.error()));
    auto members = el_instances(target, cls);  // sorted
    if (!members) return std::unexpected(FacadeError(std::move(members.error())));
    std::vector<EntityId> out;
    ToldTypeTest told(session.ontology, cls, &taxonomy);
    for (EntityId id = 0; id < records.size(); ++id) {
      if (!core::is_individual_kind(records[id].kind)) continue;
      if (std::binary_search(members->begin(), members->end(), id) || told(id)) {
        out.push_back(id);
      } else if (negatives_open) {
        if (auto open = open_no(id)) return std::unexpected(std::move(*open));
      }
    }
    return out;
  }
  // Where each check is a refutation on the tableau, one model of the
  // ontology settles every individual whose world in it lacks the class: that
  // model shows the assertion is not entailed. The others are checked. The
  // model is built when a first individual needs a check.
  std::optional<std::vector<dl::IndividualTypes>> model;
  bool model_tried = enriched != nullptr;
  auto on_tableau = [&] {
    auto route = resolve_route(session.profile, session);
    return route && route->engine != Engine::El && route->engine != Engine::Rdfs && route->engine != Engine::Rl;
  };
  auto outside_model = [&](EntityId id) {
    if (!model_tried) {
      model_tried = true;
      if (on_tableau()) model = dl::abox_model_types(session.ontology);
    }
    return model && dl::outside_model(*model, id, cls);
  };
  // The refutations the tableau decides alone share one compiled form for
  // the whole query instead of compiling the ontology again per individual;
  // the others take the full check below.
  std::optional<dl::InstanceChecks> checks;
  bool checks_tried = enriched != nullptr;
  auto quick_answer = [&](EntityId id) -> std::optional<bool> {
    if (!checks_tried) {
      checks_tried = true;
      if (on_tableau() && !dl::el_decides(session.ontology)) {
        checks.emplace(session.ontology);
        // The model shows the ontology consistent (it is built first).
        if (model) checks->known_consistent();
      }
    }
    return checks ? checks->check(id, cls) : std::nullopt;
  };
  // With DL-safe rules chained, each individual left takes a full check (no
  // model or compiled form serves a chained copy), over its whole part of
  // the ABox: one connected ABox made the query quadratic. The RL rules'
  // consequences are sound on any ontology without equal punned
  // individuals, and their "yes" spares that check. Run (once per revision,
  // kept) when a first individual needs a check; a failed run leaves it to
  // the checks, and so does a clash (the tableau decides what the ontology
  // entails then, as it does where the rules and the tableau read a literal
  // differently) or a merged punned individual.
  std::shared_ptr<const RlRoadMaterialization> rules;
  std::optional<ToldTypeTest> by_rules;
  bool rules_tried = false;
  auto rules_have = [&](EntityId id) {
    if (!rules_tried) {
      rules_tried = true;
      rules = sound_rule_consequences(target.ontology);
      if (rules) by_rules.emplace(rules->ontology, cls, nullptr);
    }
    return rules && (*by_rules)(id);
  };
  std::vector<EntityId> out;
  ToldTypeTest told(session.ontology, cls, &taxonomy);
  const std::size_t count = session.ontology.entity_registry().records.size();
  for (EntityId id = 0; id < count; ++id) {
    if (!core::is_individual_kind(session.ontology.entity_registry().records[id].kind)) continue;
    // Each check may be too short for the engine's own look at the token.
    if (core::is_cancelled()) return std::unexpected(FacadeError(DlError::incomplete(dl::kInterruptedText)));
    if (told(id)) {
      out.push_back(id);
      continue;
    }
    if (outside_model(id)) continue;
    if (enriched && rules_have(id)) {
      out.push_back(id);
      continue;
    }
    if (auto quick = quick_answer(id)) {
      if (*quick) out.push_back(id);
      continue;
    }
    auto individual = text(id);
    if (!individual) return std::unexpected(std::move(individual.error()));
    auto answer = facade_entails(target, EntailmentRequest{EntailmentRequest::ClassAssertion{*individual, *cls_iri}});
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!*answer && negatives_open)
      if (auto open = open_no(id)) return std::unexpected(std::move(*open));
    if (*answer) out.push_back(id);
  }
  return out;
}

std::expected<EntityId, FacadeError> lookup_class(const core::ReasoningSession& session,
                                                  std::string_view iri) {
  return lookup_kind(session, iri,
                     {EntityKind::Class, EntityKind::ClassIndividual, EntityKind::ClassObjectProperty},
                     "unknown class IRI: {}", "expected class IRI: {}");
}

std::expected<EntityId, FacadeError> lookup_individual(const core::ReasoningSession& session,
                                                       std::string_view iri) {
  return lookup_kind(
      session, iri,
      {EntityKind::Individual, EntityKind::ClassIndividual, EntityKind::ObjectPropertyIndividual},
      "unknown individual IRI: {}", "expected individual IRI: {}");
}

std::expected<EntityId, FacadeError> lookup_object_property(const core::ReasoningSession& session,
                                                            std::string_view iri) {
  return lookup_kind(session, iri, {EntityKind::ObjectProperty}, "unknown object property IRI: {}",
                     "expected object property IRI: {}");
}

std::expected<EntailmentRequest, FacadeError> build_entailment_request(
    const std::optional<std::string>& sub, const std::optional<std::string>& sup,
    const std::optional<std::string>& individual, const std::optional<std::string>& cls,
    const std::optional<std::string>& subject, const std::optional<std::string>& property,
    const std::optional<std::string>& object) {
  const bool first = sub || sup;
  const bool second = individual || cls;
  const bool third = subject || property || object;
  if (int(first) + int(second) + int(third) != 1) {
    return std::unexpected(FacadeError::core_other(
        "entail requires exactly one of: (--sub and --sup), (--individual and --class), or "
        "(--subject, --property, and --object)"));
  }
  auto missing = [](const char* text) { return std::unexpected(FacadeError::core_other(text)); };
  if (first) {
    if (!sub) return missing("--sub required");
    if (!sup) return missing("--sup required");
    return EntailmentRequest{EntailmentRequest::SubClassOf{*sub, *sup}};
  }
  if (second) {
    if (!individual) return missing("--individual required");
    if (!cls) return missing("--class required");
    return EntailmentRequest{EntailmentRequest::ClassAssertion{*individual, *cls}};
  }
  if (!subject) return missing("--subject required");
  if (!property) return missing("--property required");
  if (!object) return missing("--object required");
  return EntailmentRequest{EntailmentRequest::ObjectPropertyAssertion{*subject, *property, *object}};
}

// A "no" the chained rules left open, proved on the ontology with every pair
// a difference atom met undecided made the same: that ontology holds all of
// this one, so its model without the answer (where its own chaining sees
// every conclusion) is a model of this one. Any other outcome proves nothing.
// A few rounds at most: each merges individuals the one before kept apart.
static bool no_with_undecided_pairs_merged(const core::ReasoningSession& session, const EntailmentRequest& request,
                                           const std::vector<std::pair<EntityId, EntityId>>& pairs, const Engines& engines) {
  thread_local int depth = 0;
  if (pairs.empty() || depth >= 3) return false;
  core::CoreOntology merged = core::clone_core_ontology(session.ontology);
  for (auto [x, y] : pairs) {
    if (x == y) continue;
    if (!core::add_axiom(merged, core::CoreAxiom{core::CoreAxiom::SameIndividual{{x, y}}})) return false;
  }
  auto copy = core::new_reasoning_session(core::session_reasoner_config(session), std::move(merged));
  if (!copy) return false;
  ++depth;
  auto answer = facade_entails(*copy, request, engines);
  --depth;
  return answer && !*answer;
}

namespace {
std::expected<bool, FacadeError> entails_in_time(core::ReasoningSession& session, const EntailmentRequest& request,
                                                 const Engines& engines);
}  // namespace

std::expected<bool, FacadeError> facade_entails(core::ReasoningSession& session,
                                                const EntailmentRequest& request,
                                                const Engines& engines) {
  return within_budget(session, [&] { return entails_in_time(session, request, engines); });
}

namespace {

std::expected<bool, FacadeError> entails_in_time(core::ReasoningSession& session, const EntailmentRequest& request,
                                                 const Engines& engines) {
  core::drop_stale_taxonomy(session);
  if (auto unnamed = unnamed_builtin_classes(session.ontology, request); !unnamed.empty()) {
    // Everything is below owl:Thing and owl:Nothing is below everything, once
    // the other side is known.
    if (const auto* s = std::get_if<EntailmentRequest::SubClassOf>(&request.value);
        s != nullptr && (s->sup == kOwlThing || s->sub == kOwlNothing)) {
      const std::string& other = s->sup == kOwlThing ? s->sub : s->sup;
      if (other == kOwlThing || other == kOwlNothing) return s->sub == kOwlNothing || s->sup == kOwlThing;
      auto known = lookup_class(session, other);
      if (!known) return std::unexpected(std::move(known.error()));
      return true;
    }
    if (const auto* c = std::get_if<EntailmentRequest::ClassAssertion>(&request.value);
        c != nullptr && c->cls == kOwlThing) {
      auto known = lookup_individual(session, c->individual);
      if (!known) return std::unexpected(std::move(known.error()));
      return true;
    }
    // The top property relates every two individuals.
    if (const auto* p = std::get_if<EntailmentRequest::ObjectPropertyAssertion>(&request.value);
        p != nullptr && p->property == kTopObjectProperty) {
      for (const std::string* individual : {&p->subject, &p->object})
        if (auto known = lookup_individual(session, *individual); !known) return std::unexpected(std::move(known.error()));
      return true;
    }
    // Otherwise the question is asked of a copy that names the class or the
    // property, which means the same ontology: every engine reads the
    // built-in ones by their IRIs.
    core::CoreOntology copy = core::clone_core_ontology(session.ontology);
    for (std::string_view iri : unnamed) {
      const bool property = iri == kTopObjectProperty || iri == kBottomObjectProperty;
      auto declared = core::declare_entity(copy, iri, property ? EntityKind::ObjectProperty : EntityKind::Class);
      if (!declared) return std::unexpected(FacadeError(ElError::core(std::move(declared.error()))));
    }
    auto named = core::new_reasoning_session(core::session_reasoner_config(session), std::move(copy));
    if (!named) return std::unexpected(FacadeError(std::move(named.error())));
    return facade_entails(*named, request, engines);
  }
  if (chains_rules(session)) {
    auto enriched = kept_swrl_entailment_session(session, engines);
    if (!enriched) return std::unexpected(std::move(enriched.error()));
    if (*enriched) {
      if (&engines == &default_engines() && rules_say_yes((*enriched)->session, request)) return true;
      auto answer = facade_entails((*enriched)->session, request, engines);
      if (answer && !*answer && !(*enriched)->complete) {
        if (no_with_undecided_pairs_merged(session, request, (*enriched)->undecided_different, engines)) return false;
        return std::unexpected(FacadeError(ElError::incomplete(std::string(kSwrlOpenNegative))));
      }
      if (answer && !*answer && std::holds_alternative<EntailmentRequest::SubClassOf>(request.value) &&
          !swrl_taxonomy_complete(session.ontology))
        return std::unexpected(FacadeError(ElError::incomplete(std::string(kSwrlOpenSubsumption))));
      return answer;
    }
  }
  auto answer = std::visit(
      [&](const auto& req) -> std::expected<bool, FacadeError> {
        using T = std::decay_t<decltype(req)>;
        if constexpr (std::is_same_v<T, EntailmentRequest::SubClassOf>) {
          return entails_subclass(session, req, engines);
        } else if constexpr (std::is_same_v<T, EntailmentRequest::ClassAssertion>) {
          return entails_class_assertion(session, req, engines);
        } else {
          return entails_property_assertion(session, req, engines);
        }
      },
      request.value);
  // A rule the route does not chain may conclude what the engines said no to.
  if (answer && !*answer && rules_left_unchained(session))
    return std::unexpected(FacadeError(ElError::incomplete(fmt::format("entailment check incomplete: {}", kRulesUnchained))));
  // An inconsistent ontology entails every axiom, but the taxonomy and the
  // told types of one still say no; the EL check's inconsistent verdict is
  // always sound, so it may turn such a no into yes.
  if (answer && !*answer) {
    auto route = route_for_entailment(session);
    if (route && route->engine == Engine::El) {
      auto consistent = el_check_consistency(session);
      if (consistent && !*consistent) return true;
      // Cancelled, the check said nothing: no "no" rests on it.
      if (!consistent && core::is_cancelled()) return std::unexpected(FacadeError(std::move(consistent.error())));
      // A "no" is only as good as what the engine read.
      if (auto ignored = el_ignored_constructs(session); !ignored.empty())
        return std::unexpected(FacadeError(ElError::incomplete(
            "entailment check incomplete: the EL engine does not reason over " + ignored)));
    }
  }
  return answer;
}

}  // namespace

std::expected<bool, FacadeError> facade_entails(core::ReasoningSession& session,
                                                const EntailmentRequest& request) {
  return facade_entails(session, request, default_engines());
}

}  // namespace kavrendil::facade
