// Incremental EL sessions on the W3C premises: a session that classified part
// of an ontology and then took in the rest (or lost a part) must give the
// taxonomy a fresh classification of the same ontology gives.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "premise_documents.hpp"
#include "../el/parallel_check.hpp"
#include "core/axiom_store.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"
#include "core/ontology.hpp"
#include "core/session.hpp"
#include "facade/facade.hpp"
#include "parser/load.hpp"
#include "profile/profile.hpp"

namespace kavrendil::conformance {
namespace {

namespace fs = std::filesystem;

std::string iri_text_of(const core::CoreOntology& ontology, core::EntityId id) {
  auto record = core::entity_at(ontology, id);
  if (!record) return fmt::format("?{}", id);
  auto text = core::iri_text(ontology, record->iri);
  return text ? std::string(*text) : fmt::format("?{}", id);
}

// The taxonomy as sorted lines of IRIs, so that two classifications compare
// whatever their internal order.
std::vector<std::string> taxonomy_lines(const core::CoreOntology& ontology, const core::Taxonomy& taxonomy) {
  std::set<std::string> lines;
  for (const auto& [sub, sup] : taxonomy.subsumptions) {
    lines.insert(fmt::format("SubClassOf {} {}", iri_text_of(ontology, sub), iri_text_of(ontology, sup)));
  }
  for (const auto& group : taxonomy.equivalences) {
    std::set<std::string> members;
    for (core::EntityId e : group) members.insert(iri_text_of(ontology, e));
    std::string line = "EquivalentClasses";
    for (const auto& m : members) line += " " + m;
    lines.insert(line);
  }
  for (core::EntityId e : taxonomy.unsatisfiable) lines.insert("Unsatisfiable " + iri_text_of(ontology, e));
  return {lines.begin(), lines.end()};
}

std::expected<std::vector<std::string>, std::string> classify(core::ReasoningSession& session) {
  auto outcome = facade::facade_classify(session);
  if (!outcome) return std::unexpected(outcome.error().display());
  const core::Taxonomy* taxonomy = outcome->taxonomy();
  if (taxonomy == nullptr) return std::unexpected("no taxonomy");
  return taxonomy_lines(session.ontology, *taxonomy);
}

std::expected<std::vector<std::string>, std::string> classify_fresh(const core::CoreOntology& ontology) {
  core::ReasonerConfig config;
  config.profile = core::Profile::El;
  auto session = core::new_reasoning_session(config, core::clone_core_ontology(ontology));
  if (!session) return std::unexpected(session.error().display());
  return classify(*session);
}

// Every second live told axiom: the part a session first goes without.
std::vector<core::AxiomId> every_second_axiom(const core::CoreOntology& ontology) {
  std::vector<core::AxiomId> ids;
  const core::AxiomStore& store = ontology.axiom_store();
  bool take = false;
  for (core::AxiomId id = 0; id < store.size(); ++id) {
    if (!store.is_told_live(id)) continue;
    if (take) ids.push_back(id);
    take = !take;
  }
  return ids;
}

// The premise document, or why the case is skipped: only ontologies the
// gate accepts however they were edited; the others are the conformance
// run's business.
std::expected<core::CoreOntology, std::string> load_el_document(const std::string& name) {
  if (name.empty()) return std::unexpected("no conformance data");
  const fs::path path = fs::path(KAVRENDIL_SHARED_DATA_DIR) / "owl2-conformance" / name;
  auto loaded = parser::load_ontology(path.string());
  if (!loaded) return std::unexpected("not loaded: " + loaded.error().display());
  if (!profile::dl_only_codes(profile::census_of_stores(*loaded)).empty())
    return std::unexpected("holds constructs the EL engine refuses");
  return std::move(*loaded);
}

class IncrementalEl : public testing::TestWithParam<std::string> {};

TEST_P(IncrementalEl, AgreesWithFreshClassification) {
  auto loaded = load_el_document(GetParam());
  if (!loaded) GTEST_SKIP() << loaded.error();
  auto full = classify_fresh(*loaded);
  if (!full) GTEST_SKIP() << "not classified on the EL road: " << full.error();
  const std::vector<core::AxiomId> part = every_second_axiom(*loaded);
  if (part.empty()) GTEST_SKIP() << "fewer than two told axioms";

  std::vector<core::CoreAxiom> removed;
  core::CoreOntology reduced = core::clone_core_ontology(*loaded);
  for (core::AxiomId id : part) {
    removed.push_back(reduced.axiom_store().axioms()[id]);
    ASSERT_TRUE(core::remove_axiom(reduced, id).has_value());
  }
  auto reduced_fresh = classify_fresh(reduced);
  ASSERT_TRUE(reduced_fresh.has_value()) << reduced_fresh.error();

  core::ReasonerConfig config;
  config.profile = core::Profile::El;
  config.incremental = true;

  // Growing: classify the reduced ontology, then add the rest back.
  {
    auto session = core::new_reasoning_session(config, core::clone_core_ontology(reduced));
    ASSERT_TRUE(session.has_value());
    auto first = classify(*session);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(*first, *reduced_fresh);
    for (const core::CoreAxiom& axiom : removed) ASSERT_TRUE(core::add_axiom(session->ontology, axiom).has_value());
    auto grown = classify(*session);
    ASSERT_TRUE(grown.has_value()) << grown.error();
    EXPECT_EQ(*grown, *full) << "after adding back " << removed.size() << " axioms";
  }
  // Shrinking: classify the whole ontology, then remove the part.
  {
    auto session = core::new_reasoning_session(config, core::clone_core_ontology(*loaded));
    ASSERT_TRUE(session.has_value());
    auto first = classify(*session);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(*first, *full);
    for (core::AxiomId id : part) ASSERT_TRUE(core::remove_axiom(session->ontology, id).has_value());
    auto shrunk = classify(*session);
    ASSERT_TRUE(shrunk.has_value()) << shrunk.error();
    EXPECT_EQ(*shrunk, *reduced_fresh) << "after removing " << part.size() << " axioms";
  }
}

// The same documents saturated on one thread and by the parallel scheduler
// (forced on, whatever the size) hold the same facts and taxonomy.
TEST_P(IncrementalEl, SameOnSeveralThreads) {
  auto loaded = load_el_document(GetParam());
  if (!loaded) GTEST_SKIP() << loaded.error();
  el_check::expect_same_saturation(*loaded, 4);
}

INSTANTIATE_TEST_SUITE_P(W3cPremises, IncrementalEl, testing::ValuesIn(premise_documents()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           if (info.param.empty()) return std::string("NoData");
                           std::string name;
                           for (char ch : info.param) {
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace kavrendil::conformance
