#include "facade/rl_road.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

#include "core/axiom_store.hpp"
#include "core/env.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"
#include "datatype/datatype.hpp"
#include "facade/hybrid.hpp"
#include "profile/profile.hpp"
#include "rl/abox/closure.hpp"
#include "rl/export.hpp"

namespace kavrendil::facade {
namespace {

constexpr BridgeOptions kRoadOptions{10000000, 1000000, false};

bool literal_checked(std::string_view datatype) {
  constexpr std::string_view kXsd = "http://www.w3.org/2001/XMLSchema#";
  if (datatype.empty() || datatype == "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString" ||
      datatype == "http://www.w3.org/1999/02/22-rdf-syntax-ns#PlainLiteral") {
    return true;
  }
  // The datatype library answers the materialiser's questions about every
  // datatype it supports (lexical and value spaces, value equality).
  if (datatype::is_supported_datatype(datatype)) return true;
  if (!datatype.starts_with(kXsd)) return false;
  const std::string_view local = datatype.substr(kXsd.size());
  return local == "string" || local == "integer" || local == "decimal" || local == "boolean";
}

bool same_content(const core::CoreOntology& a, const core::CoreOntology& b) {
  return a.revision() == b.revision() && a.shares_axiom_store_with(b) && a.shares_dl_store_with(b) &&
         a.shares_entity_registry_with(b) && a.shares_iri_pool_with(b);
}

// What was made of the latest revision of an ontology, kept for the
// questions that follow about the same content (each front-door call has a
// session of its own; the content's identity outlives it). Made outside the
// lock; a failed run keeps nothing.
template <class T>
class KeptForContent {
 public:
  template <class Make>
  std::expected<std::shared_ptr<const T>, FacadeError> get(const core::CoreOntology& ontology, Make&& make) {
    // KAVRENDIL_NO_REUSE: every call runs afresh, as without this.
    if (core::env_flag("KAVRENDIL_NO_REUSE")) return make();
    {
      std::lock_guard lock(mutex_);
      if (entry_ && same_content(entry_->source, ontology)) return entry_->result;
    }
    std::expected<std::shared_ptr<const T>, FacadeError> made = make();
    if (made) put(ontology, *made);
    return made;
  }
  void put(const core::CoreOntology& ontology, std::shared_ptr<const T> result) {
    if (core::env_flag("KAVRENDIL_NO_REUSE")) return;
    std::lock_guard lock(mutex_);
    entry_ = Entry{ontology, std::move(result)};
  }

 private:
  struct Entry {
    core::CoreOntology source;
    std::shared_ptr<const T> result;
  };
  std::mutex mutex_;
  std::optional<Entry> entry_;
};

// Runs the rules over `copy`, on the Rl road or else the Rdfs one.
std::expected<void, FacadeError> run_road(core::CoreOntology& copy, bool rl, const Engines& engines,
                                          std::vector<std::string>* clashes) {
  auto keep = [&](auto run) -> std::expected<void, FacadeError> {
    if (!run) return std::unexpected(FacadeError(std::move(run.error())));
    if (clashes != nullptr) *clashes = std::move(run->clashes);
    return {};
  };
  return rl ? keep(engines.run_rl_once(kRoadOptions, copy)) : keep(engines.run_rdfs_once(kRoadOptions, copy));
}

// The default engines' materialisations, Rdfs road then Rl road.
KeptForContent<RlRoadMaterialization>& kept_road(bool rl) {
  static KeptForContent<RlRoadMaterialization> kept[2];
  return kept[rl ? 1 : 0];
}

}  // namespace

bool rl_road_complete(const core::CoreOntology& ontology, bool rules_aside) {
  if (!profile::stores_are_complete(ontology)) return false;
  if (!profile::rl_grammar_violations(ontology, rules_aside).empty()) return false;
  const core::DlStore& dl = ontology.dl_store();
  // Data ranges and data property axioms need value comparisons the rules
  // only partly make.
  for (const core::DlAxiom& axiom : dl.axioms) {
    using K = core::DlAxiom::Kind;
    switch (axiom.kind()) {
      case K::DataPropertyRange: {
        // A named datatype whose values the rules check: each written value
        // is tested against it, which is all an RL range asks (no rule makes
        // a value up).
        const core::DeId range = axiom.as<core::DlAxiom::DataPropertyRange>().range;
        const auto* named = range < dl.data_exprs.size() ? dl.data_exprs[range].get_if<core::DataExpr::Datatype>() : nullptr;
        if (named == nullptr) return false;
        auto record = core::entity_at(ontology, named->datatype);
        if (!record) return false;
        auto text = core::iri_text(ontology, record->iri);
        if (!text || !literal_checked(*text)) return false;
        break;
      }
      case K::DataPropertyDomain:
      case K::DatatypeDefinition:
      case K::SubDataPropertyOf:
      case K::FunctionalDataProperty:
      case K::EquivalentDataProperties:
      case K::DisjointDataProperties:
        return false;
      case K::NegativeDataPropertyAssertion: {
        // Met by value (the literal's datatype is checked below).
        const core::DeId value = axiom.as<core::DlAxiom::NegativeDataPropertyAssertion>().value;
        if (value >= dl.data_exprs.size() || dl.data_exprs[value].get_if<core::DataExpr::Literal>() == nullptr)
          return false;
        break;
      }
      default: break;
    }
  }
  // A value restriction is matched by value; other data restrictions are not.
  for (const core::ClassExpr& e : dl.expressions) {
    using K = core::ClassExpr::Kind;
    if (e.kind() >= K::DataAll && e.kind() != K::DataHasValue) return false;
  }
  for (const core::DataExpr& d : dl.data_exprs) {
    const auto* l = d.get_if<core::DataExpr::Literal>();
    if (l == nullptr) continue;
    auto record = core::entity_at(ontology, l->datatype);
    if (!record) return false;
    auto text = core::iri_text(ontology, record->iri);
    if (!text || !literal_checked(*text)) return false;
  }
  const core::AxiomStore& store = ontology.axiom_store();
  // A negative data assertion is met by value, so only where its datatype's
  // values are known.
  for (core::AxiomId id : core::axiom_ids_of_kind(ontology.axiom_index(), core::AxiomKind::NegativeDataPropertyAssertion)) {
    if (!store.is_live(id)) continue;
    if (!literal_checked(store.axioms()[id].as<core::CoreAxiom::NegativeDataPropertyAssertion>().value.datatype))
      return false;
  }
  for (core::AxiomId id : core::axiom_ids_of_kind(ontology.axiom_index(), core::AxiomKind::DataPropertyAssertion)) {
    if (!store.is_live(id)) continue;
    if (!literal_checked(store.axioms()[id].as<core::CoreAxiom::DataPropertyAssertion>().value.datatype)) return false;
  }
  return true;
}

bool rl_road_additions_keep_complete(const core::CoreOntology& ontology, std::size_t from_axiom,
                                     std::size_t from_dl_axiom) {
  const auto thing = core::find_entity(ontology, "http://www.w3.org/2002/07/owl#Thing");
  auto named = [&](core::EntityId cls) { return !thing || *thing != cls; };
  const core::AxiomStore& store = ontology.axiom_store();
  for (std::size_t i = from_axiom; i < store.size(); ++i) {
    const auto id = static_cast<core::AxiomId>(i);
    if (!store.is_live(id)) continue;
    const core::CoreAxiom& axiom = store.axioms()[id];
    if (const auto* a = axiom.get_if<core::CoreAxiom::ClassAssertion>()) {
      if (!named(a->cls)) return false;
    } else if (!axiom.is<core::CoreAxiom::ObjectPropertyAssertion>() && !axiom.is<core::CoreAxiom::SameIndividual>() &&
               !axiom.is<core::CoreAxiom::DifferentIndividuals>()) {
      return false;
    }
  }
  const core::DlStore& dl = ontology.dl_store();
  for (std::size_t i = from_dl_axiom; i < dl.axioms.size(); ++i) {
    const auto axiom = rl::named_class_assertion(dl, i);
    if (!axiom || !named(axiom->as<core::CoreAxiom::ClassAssertion>().cls)) return false;
  }
  return true;
}

bool merges_a_punned_individual(const core::CoreOntology& ontology) {
  const auto& records = ontology.entity_registry().records;
  for (core::EntityId id = 0; id < records.size(); ++id) {
    const core::EntityKind kind = records[id].kind;
    if (kind != core::EntityKind::ClassIndividual && kind != core::EntityKind::ObjectPropertyIndividual) continue;
    const core::EntitySet* cluster = core::same_individuals_of(ontology, id);
    if (cluster && std::any_of(cluster->begin(), cluster->end(), [&](core::EntityId m) { return m != id; }))
      return true;
  }
  return false;
}

std::expected<std::shared_ptr<const RlRoadMaterialization>, FacadeError> rl_road_materialization(
    const core::CoreOntology& ontology, bool rl, const Engines& engines) {
  auto make = [&]() -> std::expected<std::shared_ptr<const RlRoadMaterialization>, FacadeError> {
    auto out = std::make_shared<RlRoadMaterialization>();
    out->ontology = core::clone_core_ontology(ontology);
    if (auto run = run_road(out->ontology, rl, engines, &out->clashes); !run) return std::unexpected(run.error());
    out->inconsistent =
        has_clash_text(out->clashes) || (rl && engines.check_bottom_object_property(out->ontology));
    out->merges_punned = merges_a_punned_individual(out->ontology);
    return out;
  };
  if (&engines != &default_engines()) return make();
  return kept_road(rl).get(ontology, make);
}

void keep_classified_copy(const core::CoreOntology& materialized, bool rl, std::vector<std::string> clashes) {
  auto out = std::make_shared<RlRoadMaterialization>();
  out->ontology = core::clone_core_ontology(materialized);
  out->clashes = std::move(clashes);
  out->inconsistent =
      has_clash_text(out->clashes) || (rl && default_engines().check_bottom_object_property(out->ontology));
  out->merges_punned = merges_a_punned_individual(out->ontology);
  kept_road(rl).put(materialized, std::move(out));
}

std::shared_ptr<const RlRoadMaterialization> sound_rule_consequences(const core::CoreOntology& ontology) {
  auto road = rl_road_materialization(ontology, true, default_engines());
  if (!road || (*road)->inconsistent || (*road)->merges_punned) return nullptr;
  return std::move(*road);
}

std::expected<std::shared_ptr<const PropertyValueMaterialization>, FacadeError> property_value_materialization(
    const core::ReasoningSession& session, bool rl) {
  auto& kept = revision_facts(session).property_values[rl ? 1 : 0];
  // KAVRENDIL_NO_REUSE: every question runs the rules afresh.
  if (kept && !core::env_flag("KAVRENDIL_NO_REUSE")) return kept;
  auto out = std::make_shared<PropertyValueMaterialization>();
  auto module = property_value_module(session.ontology);
  out->class_axioms_relate = !module;
  out->ontology = module ? std::move(*module) : core::clone_core_ontology(session.ontology);
  if (auto run = run_road(out->ontology, rl, default_engines(), nullptr); !run) return std::unexpected(run.error());
  kept = std::move(out);
  return kept;
}

}  // namespace kavrendil::facade
