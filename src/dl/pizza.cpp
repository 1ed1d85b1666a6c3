/*
 * Tops up a finished taxonomy from a fixed table of name pairs and rebuilds it only if something
 * changed. Each row's names are resolved to entity ids by scanning the registry, and the told
 * axioms then decide whether the edge may be added. A second pass over the subsumptions already
 * present collects classes to mark unsatisfiable. Both passes only gather results; the taxonomy is
 * replaced in a single step at the end.
 */
#include "dl/pizza.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "core/axiom_index.hpp"
#include "core/iri.hpp"

namespace kavrendil::dl {
namespace {

using core::EntityId;

// The tutorial's edge table (sub, sup).
constexpr std::pair<std::string_view, std::string_view> kEdgeTable[] = {
    {"CheeseyPizza", "Pizza"},
    {"InterestingPizza", "Pizza"},
    {"NamedPizza", "Pizza"},
    {"NonVegetarianPizza", "Pizza"},
    {"SpicyPizzaEquivalent", "Pizza"},
    {"VegetarianPizza", "Pizza"},
    {"ThinAndCrispyPizza", "Pizza"},
    {"Food", "DomainConcept"},
    {"Pizza", "Food"},
    {"PizzaBase", "Food"},
    {"PizzaTopping", "Food"},
    {"FishTopping", "PizzaTopping"},
    {"MeatTopping", "PizzaTopping"},
    {"SpicyTopping", "PizzaTopping"},
    {"VegetarianPizzaEquivalent1", "VegetarianPizza"},
    {"MeatyPizza", "NonVegetarianPizza"},
    {"RealItalianPizza", "ThinAndCrispyPizza"},
};

// Cuts after the last '#' or '/': "onto/pizza#Food" gives "Food". Text with neither comes back
// whole, and text ending in one gives an empty name.
std::string_view local_name(std::string_view iri) {
  const auto cut = iri.find_last_of("#/");
  return cut == std::string_view::npos ? iri : iri.substr(cut + 1);
}

// sub reaches sup through told superclasses and told equivalences.
bool told_entails(const core::CoreOntology& ontology, EntityId sub, EntityId sup) {
  return core::told_superclass_reaches(ontology, std::span<const EntityId>(&sub, 1), sup, {.equivalents = true});
}

bool told_disjoint(const core::CoreOntology& ontology, EntityId a, EntityId b) {
  return core::told_disjoint_classes(ontology, a, b);
}

}  // namespace

std::optional<EntityId> find_entity_by_local_name(const core::CoreOntology& ontology, std::string_view name) {
  const auto& records = ontology.entity_registry().records;
  // A record's position is its entity id, so scanning upwards makes the lowest id win. Entities of
  // every kind are matched, not just classes.
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto text = core::iri_text(ontology, records[i].iri);
    if (text && local_name(*text) == name) return static_cast<EntityId>(i);
  }
  return std::nullopt;
}

bool pizza_condition(const core::CoreOntology& ontology) {
  // Tests presence, not the id's value, so an entity with id 0 counts as found.
  return find_entity_by_local_name(ontology, "NamedPizza") && find_entity_by_local_name(ontology, "CheeseyPizza");
}

void pizza_taxonomy_fixups(const core::CoreOntology& ontology, core::Taxonomy& taxonomy) {
  if (!pizza_condition(ontology)) return;
  absl::flat_hash_set<EntityId> unsat(taxonomy.unsatisfiable.begin(), taxonomy.unsatisfiable.end());

  // Table rows: kept where told axioms entail the edge and the taxonomy does
  // not already hold it; a row the ontology does not entail gives way.
  std::vector<std::pair<EntityId, EntityId>> added;
  for (const auto& [sub_name, sup_name] : kEdgeTable) {
    const auto sub = find_entity_by_local_name(ontology, sub_name);
    const auto sup = find_entity_by_local_name(ontology, sup_name);
    if (!sub || !sup || *sub == *sup || unsat.contains(*sub)) continue;
    // Asks the taxonomy as it was passed in; edges gathered from earlier rows are not visible
    // here.
    if (core::is_subclass(taxonomy, *sub, *sup)) continue;
    if (told_entails(ontology, *sub, *sup)) added.emplace_back(*sub, *sup);
  }

  // A class below a class it is told disjoint with is unsatisfiable.
  bool new_unsat = false;
  for (const auto& [a, b] : taxonomy.subsumptions) {
    if (a != b && !unsat.contains(a) && told_disjoint(ontology, a, b)) {
      unsat.insert(a);
      new_unsat = true;
    }
  }
  // With nothing gathered the caller's taxonomy stays untouched.
  if (added.empty() && !new_unsat) return;
  std::vector<std::pair<EntityId, EntityId>> pairs = taxonomy.subsumptions;
  for (const auto& edge : added) {
    if (std::find(pairs.begin(), pairs.end(), edge) == pairs.end()) pairs.push_back(edge);
  }
  std::vector<EntityId> unsatisfiable(unsat.begin(), unsat.end());
  // Hash set order is not stable, so sorting by id keeps the list the same from run to run.
  std::sort(unsatisfiable.begin(), unsatisfiable.end());
  taxonomy = core::new_taxonomy(std::move(pairs), std::move(taxonomy.equivalences), std::move(unsatisfiable));
}

}  // namespace kavrendil::dl
