// Both pizza ontologies classified through the tableau at the default budgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "core/entity.hpp"
#include "core/iri.hpp"
#include "local_name.hpp"
#include "parser/load.hpp"
#include "tableau/tableau.hpp"

namespace kavrendil::tableau {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kPizza = "http://www.co-ode.org/ontologies/pizza/pizza.owl#";

std::string local(const core::CoreOntology& o, EntityId e) { return test_names::local_name(o, e, kPizza); }

struct Result {
  std::set<std::pair<std::string, std::string>> pairs;
  std::set<std::string> unsat;
};

Result classify(const std::string& file, unsigned threads = 1) {
  Result out;
  auto onto = parser::load_ontology((fs::path(KAVRENDIL_SHARED_DATA_DIR) / "pizza" / file).string());
  EXPECT_TRUE(onto.has_value());
  if (!onto) return out;
  auto prepared = prepare_alc(*onto);
  EXPECT_TRUE(prepared.has_value());
  if (!prepared) return out;
  auto tax = threads == 1 ? classify_worker(*prepared, {}, true) : classify_worker(*prepared, {}, true, threads);
  EXPECT_TRUE(tax.has_value()) << (tax ? "" : tax.error().display() + " " + last_refusal_reason());
  if (!tax) return out;
  for (auto [a, b] : tax->subsumptions) out.pairs.insert({local(*onto, a), local(*onto, b)});
  for (auto u : tax->unsatisfiable) out.unsat.insert(local(*onto, u));
  if (std::getenv("KAVRENDIL_TABLEAU_DUMP") != nullptr) {
    for (const auto& [a, b] : out.pairs) std::fprintf(stderr, "SUB %s %s\n", a.c_str(), b.c_str());
    for (const auto& u : out.unsat) std::fprintf(stderr, "UNSAT %s\n", u.c_str());
  }
  return out;
}

// Entailed pairs between satisfiable named classes (every pair, not only
// direct ones); the figures agree with an independent reasoner's taxonomy.
TEST(TableauPizza, Pizza2016) {
  const Result r = classify("pizza-2016.owl");
  EXPECT_EQ(r.unsat, (std::set<std::string>{"CheeseyVegetableTopping", "IceCream"}));
  EXPECT_EQ(r.pairs.size(), 499u);
  // Defined classes are recognised through their definitions.
  for (const auto& p : std::vector<std::pair<std::string, std::string>>{
           {"Margherita", "VegetarianPizza"}, {"Margherita", "NamedPizza"}, {"AmericanHot", "SpicyPizza"},
           {"AmericanHot", "CheeseyPizza"}, {"SloppyGiuseppe", "MeatyPizza"}, {"Soho", "InterestingPizza"},
           {"Soho", "VegetarianPizza"}, {"Mushroom", "VegetarianPizza"}}) {
    EXPECT_TRUE(r.pairs.contains(p)) << p.first << " below " << p.second;
  }
  // And only entailed pairs: a Margherita is not spicy, an AmericanHot not vegetarian.
  EXPECT_FALSE(r.pairs.contains({"Margherita", "SpicyPizza"}));
  EXPECT_FALSE(r.pairs.contains({"AmericanHot", "VegetarianPizza"}));
}

TEST(TableauPizza, Pizza2025) {
  const Result r = classify("pizza-2025.owl");
  EXPECT_EQ(r.unsat.size(), 2u);
  EXPECT_EQ(r.pairs.size(), 500u);
}

// Tests spread over threads give the same taxonomy as one thread.
TEST(TableauPizza, ThreadsGiveTheSameTaxonomy) {
  const Result one = classify("pizza-2016.owl");
  const Result four = classify("pizza-2016.owl", 4);
  EXPECT_EQ(one.pairs, four.pairs);
  EXPECT_EQ(one.unsat, four.unsat);
}

}  // namespace
}  // namespace kavrendil::tableau
