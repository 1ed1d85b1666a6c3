// The reasoning front door, as the binding calls it.
#include "facade/budget.hpp"
#include "facade/facade.hpp"
#include "facade/rl_road.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <optional>
#include <utility>

#include "python/bridge.hpp"
#include "python/errors.hpp"

namespace kavrendil::python::bridge {
namespace {

// The front-door mapping: the front door's own core case takes the core
// mapping; an incomplete DL check and an exhausted tableau budget (the
// expansion count alone, or the memory cap's own text) have their own
// exception types; everything else is Exception with the display.
PyErr py_error_from_facade(const facade::FacadeError& e) {
  if (const auto* c = e.get_if<core::CoreError>()) return py_error_from_core(*c);
  if (const auto* l = e.get_if<el::ElError>(); l && l->kind() == el::ElError::Kind::Incomplete)
    return PyErr(ExcKind::IncompleteReasoningError, l->display());
  if (const auto* d = e.get_if<facade::DlError>()) {
    if (d->kind() == facade::DlError::Kind::Incomplete) return PyErr(ExcKind::IncompleteReasoningError, d->text());
    if (auto text = d->resource_limit_message()) return PyErr(ExcKind::ResourceLimitError, std::move(*text));
    if (d->kind() == facade::DlError::Kind::Core) return py_error_from_core(d->core_error());
    return PyErr(ExcKind::Exception, d->display());
  }
  return PyErr(ExcKind::Exception, e.display());
}

std::unexpected<PyErr> facade_fail(const facade::FacadeError& e) { return std::unexpected(py_error_from_facade(e)); }

const char* rule_key(facade::RlRuleKind k) {
  static const char* const names[] = {
      "eq_class_sub",  "eq_prop_sub",    "char_propagate", "existential_sub_prop", "existential_subsumption",
      "type_domain",   "type_range",     "type_subclass",  "type_equivalent",      "prop_sub",
      "prop_inverse",  "prop_symmetric", "prop_transitive", "same_as_class",       "same_as_prop",
      "prop_reflexive",
  };
  return names[static_cast<std::size_t>(k)];
}

const char* rule_key(facade::RdfsRuleKind k) {
  static const char* const names[] = {"sc_trans", "sp_trans", "dom_inherit", "rng_inherit"};
  return names[static_cast<std::size_t>(k)];
}

template <class RuleKind>
Materialization summarise(const facade::Materialization<RuleKind>& m, bool rl) {
  Materialization out;
  out.rl = rl;
  out.initial_axiom_count = m.initial_axiom_count;
  out.final_axiom_count = m.final_axiom_count;
  for (const auto& [kind, count] : m.inferred_by_rule) out.inferred_by_rule.emplace_back(rule_key(kind), count);
  out.clashes = m.clashes;
  return out;
}

PyResult<core::ReasoningSession> new_session(const core::ReasonerConfig& config, core::CoreOntology snapshot) {
  auto session = core::new_reasoning_session(config, std::move(snapshot));
  if (!session) return core_fail(session.error());
  return std::move(*session);
}

}  // namespace

PyStatus check_entailment_request(const EntailmentArgs& a) {
  auto r = facade::build_entailment_request(a.sub, a.sup, a.individual, a.class_, a.subject, a.property, a.object);
  if (!r) return facade_fail(r.error());
  return {};
}

namespace {

// What the run is given of the snapshot's revision: the EL verdict and the
// front door's facts (both answer for this revision only).
void seed_revision_knowledge(core::ReasoningSession& session, RunCarry& given) {
  if (given.el_consistent) {
    session.el_consistent = given.el_consistent;
    session.el_consistent_revision = session.ontology.revision();
  }
  if (given.revision_facts.has_value()) {
    session.revision_facts = std::move(given.revision_facts);
    session.revision_facts_revision = session.ontology.revision();
  }
}

// What the run knows of its final revision, handed back.
void harvest_revision_knowledge(core::ReasoningSession& session, RunCarry& carry) {
  const core::OntologyRevision& now = session.ontology.revision();
  if (now.overflowed) return;
  if (session.el_consistent && session.el_consistent_revision == now) carry.el_consistent = session.el_consistent;
  if (session.revision_facts.has_value() && session.revision_facts_revision == now) {
    carry.revision_facts = std::move(session.revision_facts);
  }
}

}  // namespace

PyResult<ClassifyRun> run_classify(const core::ReasonerConfig& config, core::CoreOntology snapshot, RunCarry& carry) {
  RunCarry given = std::exchange(carry, RunCarry());
  auto session = new_session(config, std::move(snapshot));
  if (!session) return std::unexpected(std::move(session.error()));
  session->engine_session = std::move(given.engine_session);
  seed_revision_knowledge(*session, given);
  if (given.consistent) facade::revision_facts(*session).consistent = given.consistent;
  auto outcome = facade::facade_classify(*session);
  if (!outcome) return facade_fail(outcome.error());
  ClassifyRun run{core::Taxonomy(), core::clone_core_ontology(session->ontology), std::move(outcome->warnings)};
  switch (outcome->kind()) {
    case facade::ClassifyOutcome::Kind::Taxonomy:
      run.outcome = std::move(*outcome->taxonomy());
      break;
    case facade::ClassifyOutcome::Kind::RdfsMaterialization:
      run.outcome = summarise(std::get<facade::RdfsMaterialization>(outcome->value), false);
      break;
    case facade::ClassifyOutcome::Kind::RlMaterialization:
      run.outcome = summarise(std::get<facade::RlMaterialization>(outcome->value), true);
      std::get<Materialization>(run.outcome).taxonomy = std::move(outcome->taxonomy_beside);
      break;
  }
  carry.engine_session = std::move(session->engine_session);
  harvest_revision_knowledge(*session, carry);
  return run;
}

PyResult<bool> consistency_verdict(bool consistent, bool complete) {
  // What the front door's is_consistent makes of an outcome.
  if (!complete) return facade_fail(facade::FacadeError(core::CoreError::consistency_incomplete()));
  return consistent;
}

PyResult<std::pair<bool, bool>> run_consistency(const core::ReasonerConfig& config, core::CoreOntology snapshot,
                                                RunCarry& carry) {
  RunCarry given = std::exchange(carry, RunCarry());
  auto session = new_session(config, std::move(snapshot));
  if (!session) return std::unexpected(std::move(session.error()));
  seed_revision_knowledge(*session, given);
  auto r = facade::facade_consistency(*session);
  if (!r) return facade_fail(r.error());
  harvest_revision_knowledge(*session, carry);
  if (!r->complete) carry.incomplete_reason = std::move(session->incomplete_reason);
  return std::pair{r->consistent, r->complete};
}

PyResult<std::pair<bool, core::CoreOntology>> run_entails(const core::ReasonerConfig& config,
                                                         core::CoreOntology snapshot, const EntailmentArgs& a,
                                                         RunCarry& carry) {
  RunCarry given = std::exchange(carry, RunCarry());
  auto request =
      facade::build_entailment_request(a.sub, a.sup, a.individual, a.class_, a.subject, a.property, a.object);
  if (!request) return facade_fail(request.error());
  auto session = new_session(config, std::move(snapshot));
  if (!session) return std::unexpected(std::move(session.error()));
  session->engine_session = std::move(given.engine_session);
  const bool lent = given.taxonomy.has_value();
  if (lent) core::store_cached_taxonomy(*session, std::move(*given.taxonomy));
  seed_revision_knowledge(*session, given);
  auto r = facade::facade_entails(*session, *request);
  // The taxonomy the session holds for its final revision; a lent one comes
  // back also when the question failed (the lender's other holders see it).
  auto hand_back_taxonomy = [&] {
    if (session->cached_taxonomy && session->cached_revision == session->ontology.revision() &&
        !session->ontology.revision().overflowed) {
      carry.taxonomy = std::move(session->cached_taxonomy);
    }
  };
  if (!r) {
    if (lent) hand_back_taxonomy();
    return facade_fail(r.error());
  }
  carry.engine_session = std::move(session->engine_session);
  hand_back_taxonomy();
  harvest_revision_knowledge(*session, carry);
  return std::pair{*r, core::clone_core_ontology(session->ontology)};
}

bool asks_types_only(std::string_view text) {
  auto atoms = facade::parse_query(text);
  return atoms && std::ranges::all_of(*atoms, [](const auto& a) { return a.kind == facade::QueryAtomKind::Type; });
}

std::string query_gap_warning(const core::ReasoningSession& session) { return facade::el_road_gap_warning(session); }

namespace {

PyResult<QueryRows> query_in_time(core::ReasoningSession& session, core::Taxonomy* kept, std::string_view text) {
  const core::CoreOntology& ontology = session.ontology;
  core::Taxonomy none;
  core::Taxonomy& taxonomy = kept != nullptr ? *kept : none;
  facade::InstanceOracle instances = [&](core::EntityId cls) {
    return facade::taxonomy_instances(ontology, taxonomy, cls);
  };
  std::optional<facade::FacadeError> road_failure;
  auto route = facade::resolve_route(session.profile, session);
  // Under "auto" only the RL engine classifies without a taxonomy. The
  // adopted copy holds its inferences too and may route elsewhere now; the
  // query answers the way the classification it follows was made.
  if (route && kept == nullptr && session.profile == core::Profile::Auto && route->engine != facade::Engine::Rl)
    route->engine = facade::Engine::Rl;
  if (route && route->engine == facade::Engine::El && facade::el_gate_passes(session))
    instances = [&](core::EntityId cls) {
      auto found = facade::el_instances(session, cls);
      if (found) return std::move(*found);
      road_failure = facade::FacadeError(std::move(found.error()));
      return std::vector<core::EntityId>{};
    };
  auto atoms = facade::parse_query(text);
  if (!atoms) return runtime_error(atoms.error().display());
  // The RL and RDFS roads build no taxonomy: instances come from their
  // materialisation, and subclass questions have nothing to answer from.
  const bool rule_road = route && (route->engine == facade::Engine::Rl || route->engine == facade::Engine::Rdfs);
  if (kept == nullptr && !rule_road) return runtime_error("query requires taxonomy classification outcome");
  // Elsewhere instances are more than the told types give (types through
  // property assertions, complex assertions, equalities): each is the
  // instance check is_entailed asks.
  const bool el_road = route && route->engine == facade::Engine::El && facade::el_gate_passes(session);
  if (route && !el_road && !rule_road && kept != nullptr) {
    instances = [&](core::EntityId cls) {
      auto found = facade::dl_road_instances(session, *kept, cls);
      if (found) return std::move(*found);
      road_failure = std::move(found.error());
      return std::vector<core::EntityId>{};
    };
  }
  if (rule_road) {
    for (const facade::QueryAtom& atom : *atoms) {
      if (atom.kind != facade::QueryAtomKind::Type)
        return runtime_error("SubClassOf queries need a class taxonomy, which the RL and RDFS roads do not build");
    }
    instances = [&](core::EntityId cls) {
      auto found = facade::rl_road_instances(session, *route, cls);
      if (found) return std::move(*found);
      road_failure = std::move(found.error());
      return std::vector<core::EntityId>{};
    };
  }
  auto resolved = facade::answer_query(ontology, taxonomy, *atoms);
  if (!resolved) return runtime_error(resolved.error().display());
  // An unnamed owl:Nothing has no instances to list: an individual is in it
  // only where the ontology is inconsistent, and then every one is.
  constexpr std::string_view kOwlNothing = "http://www.w3.org/2002/07/owl#Nothing";
  const facade::QueryAtom& atom = resolved->front();
  if (atom.kind == facade::QueryAtomKind::Type && atom.class_iri == kOwlNothing &&
      !core::find_entity(ontology, kOwlNothing)) {
    auto consistent = facade::facade_is_consistent(session);
    if (!consistent) return facade_fail(consistent.error());
    QueryRows out;
    const auto& records = ontology.entity_registry().records;
    for (core::EntityId id = 0; id < records.size() && !*consistent; ++id)
      if (core::is_individual_kind(records[id].kind)) out.push_back({{atom.variable, id}});
    return out;
  }
  auto rows = facade::run_query(ontology, taxonomy, *resolved, instances);
  if (road_failure) return facade_fail(*road_failure);
  if (!rows) return runtime_error(rows.error().display());
  // Rules the route does not chain may put any individual left out in the class.
  if (facade::rules_left_unchained(session) &&
      std::any_of(resolved->begin(), resolved->end(),
                  [](const facade::QueryAtom& a) { return a.kind == facade::QueryAtomKind::Type; })) {
    const auto& records = ontology.entity_registry().records;
    const auto individuals = std::count_if(records.begin(), records.end(),
                                           [](const auto& r) { return core::is_individual_kind(r.kind); });
    if (rows->size() < static_cast<std::size_t>(individuals))
      return facade_fail(facade::FacadeError(
          el::ElError::incomplete(fmt::format("entailment check incomplete: {}", facade::kRulesUnchained))));
  }
  QueryRows out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    std::vector<std::pair<std::string, core::EntityId>> bindings;
    for (const auto& b : row.bindings) bindings.emplace_back(b.variable, b.entity);
    out.push_back(std::move(bindings));
  }
  return out;
}

}  // namespace

PyResult<QueryRows> run_query(core::ReasoningSession& session, core::Taxonomy* kept, std::string_view text) {
  // The budget bounds the instance checks a query runs, as it does a
  // classification.
  const auto budget = session.config.budget_secs;
  if (!budget || *budget == 0) return query_in_time(session, kept, text);
  core::ScopedDeadline deadline(*budget);
  facade::forget_auto_engine();
  auto rows = query_in_time(session, kept, text);
  if (deadline.expired()) return facade_fail(facade::budget_exceeded(session, *budget));
  return rows;
}

}  // namespace kavrendil::python::bridge
