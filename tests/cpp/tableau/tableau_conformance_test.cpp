// W3C OWL 2 conformance cases (approved, direct semantics, species DL) that
// are consistency or inconsistency tests, decided by the tableau's KB
// consistency check; then the same cases with every IRI moved to another
// namespace. A budget error is an honest refusal and is listed; a wrong
// verdict fails.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.hpp"
#include "core/iri.hpp"
#include "core/ontology.hpp"
#include "json/value.hpp"
#include "parser/load.hpp"
#include "tableau/tableau.hpp"

namespace kavrendil::tableau {
namespace {

namespace fs = std::filesystem;

const fs::path& suite_root() {
  static const fs::path root = fs::path(KAVRENDIL_SHARED_DATA_DIR) / "owl2-conformance";
  return root;
}

struct Case {
  std::string dir;
  std::string premise;
  bool consistent = true;
};

bool has_text(const json::Value* list, std::string_view text) {
  if (list == nullptr || !list->is_array()) return false;
  for (const auto& v : list->as_array())
    if (v.is_string() && v.as_string() == text) return true;
  return false;
}

std::vector<Case> load_cases() {
  std::vector<Case> out;
  std::ifstream in(suite_root() / "manifest.json");
  if (!in) return out;
  std::stringstream text;
  text << in.rdbuf();
  auto manifest = json::parse(text.str(), 64);
  if (!manifest || !manifest->is_array()) return out;
  for (const json::Value& c : manifest->as_array()) {
    if (!has_text(c.find("status"), "Approved") || !has_text(c.find("semantics"), "DIRECT") ||
        !has_text(c.find("species"), "DL"))
      continue;
    const json::Value* types = c.find("types");
    const bool cons = has_text(types, "ConsistencyTest");
    const bool incons = has_text(types, "InconsistencyTest");
    if (!cons && !incons) continue;
    const json::Value* files = c.find("files");
    const json::Value* premises = files != nullptr ? files->find("premise") : nullptr;
    const json::Value* dir = c.find("dir");
    if (premises == nullptr || !premises->is_array() || dir == nullptr || !dir->is_string()) continue;
    std::string pick;
    for (std::string_view ext : {".ofn", ".owx", ".rdf"}) {
      for (const auto& v : premises->as_array())
        if (pick.empty() && v.is_string() && v.as_string().ends_with(ext)) pick = v.as_string();
    }
    if (pick.empty()) continue;
    out.push_back({dir->as_string(), pick, cons});
  }
  return out;
}

// Every IRI outside the OWL, RDF, RDFS and XSD vocabularies moves to a
// namespace of its own under another host; distinct namespaces stay distinct.
void rename_iris(core::CoreOntology& onto) {
  static constexpr std::string_view kKeep[] = {
      "http://www.w3.org/2002/07/owl#", "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
      "http://www.w3.org/2000/01/rdf-schema#", "http://www.w3.org/2001/XMLSchema#"};
  core::IriPool& pool = core::iri_pool_mut(onto);
  std::map<std::string, int> spaces;
  for (std::string& t : pool.texts) {
    bool keep = false;
    for (auto k : kKeep) keep = keep || t.starts_with(k);
    if (keep) continue;
    const std::size_t cut = t.find_last_of("#/");
    const std::string ns = cut == std::string::npos ? std::string() : t.substr(0, cut + 1);
    const std::string local = cut == std::string::npos ? t : t.substr(cut + 1);
    auto [it, fresh] = spaces.emplace(ns, static_cast<int>(spaces.size()));
    t = fmt::format("http://renamed.example.org/space{}#{}", it->second, local);
  }
  pool.positions_by_hash.clear();
  for (std::uint32_t i = 0; i < pool.texts.size(); ++i) pool.positions_by_hash[core::hash_iri(pool.texts[i])].push_back(i);
}

struct Outcome {
  int right = 0, refused = 0, wrong = 0, unloadable = 0;
  std::vector<std::string> refusals, wrongs;
};

void run_suite(bool renamed, Outcome& o) {
  const auto cases = load_cases();
  ASSERT_FALSE(cases.empty()) << "no conformance data under " << suite_root();
  for (const Case& c : cases) {
    auto onto = parser::load_ontology((suite_root() / c.dir / c.premise).string());
    if (!onto) {
      ++o.unloadable;
      continue;
    }
    if (renamed) rename_iris(*onto);
    const std::string name = fmt::format("{}/{} ({})", c.dir, c.premise, c.consistent ? "consistent" : "inconsistent");
    auto r = kb_consistent_unseeded(*onto);
    if (!r) {
      ++o.refused;
      o.refusals.push_back(name + ": " + r.error().display() + " [" + last_refusal_reason() + "]");
    } else if (*r == c.consistent) {
      ++o.right;
    } else {
      ++o.wrong;
      o.wrongs.push_back(name);
    }
  }
  std::printf("%s: %d right, %d refused (budget), %d wrong, %d not loadable\n", renamed ? "renamed" : "original",
              o.right, o.refused, o.wrong, o.unloadable);
  for (const auto& s : o.refusals) std::printf("  refused: %s\n", s.c_str());
  for (const auto& s : o.wrongs) std::printf("  WRONG: %s\n", s.c_str());
}

TEST(TableauConformance, NoWrongVerdict) {
  Outcome o;
  run_suite(false, o);
  EXPECT_EQ(o.wrong, 0);
}

TEST(TableauConformance, RenamedCopiesGiveTheSameVerdicts) {
  Outcome plain, renamed;
  run_suite(false, plain);
  run_suite(true, renamed);
  EXPECT_EQ(renamed.wrong, 0);
  EXPECT_EQ(plain.right, renamed.right);
  EXPECT_EQ(plain.refused, renamed.refused);
}

// Classification tries a disjunction's named classes last and, where that
// order makes a test's search long, runs the test again in the plain order.
// A propositionally hard case must still classify, agreeing with a direct
// subsumption test on every pair.
TEST(TableauConformance, HardCaseClassifiesLikeDirectTests) {
  auto onto = parser::load_ontology((suite_root() / "TestCase-3AWebOnt-2Ddescription-2Dlogic-2D606" / "premise.rdf").string());
  ASSERT_TRUE(onto.has_value());
  auto prepared = prepare_alc(*onto);
  ASSERT_TRUE(prepared.has_value());
  auto tax = classify_worker(*prepared, {}, false, 1);
  ASSERT_TRUE(tax.has_value()) << tax.error().display() << " [" << last_refusal_reason() << "]";
  std::set<std::pair<EntityId, EntityId>> pairs(tax->subsumptions.begin(), tax->subsumptions.end());
  std::set<EntityId> unsat(tax->unsatisfiable.begin(), tax->unsatisfiable.end());
  std::vector<EntityId> classes;
  for (EntityId e = 0; e < onto->entity_count(); ++e) {
    auto rec = core::entity_at(*onto, e);
    auto iri = rec ? core::iri_text(*onto, rec->iri) : core::CoreResult<std::string_view>{};
    if (rec && rec->kind == core::EntityKind::Class && iri && !is_thing_iri(*iri) && !is_nothing_iri(*iri))
      classes.push_back(e);
  }
  ASSERT_GT(classes.size(), 10u);
  for (EntityId a : classes) {
    auto sat = sat_atomic_class(*prepared, a, {});
    ASSERT_TRUE(sat.has_value());
    EXPECT_EQ(*sat, !unsat.contains(a)) << a;
    if (!*sat) continue;
    for (EntityId b : classes) {
      if (a == b || unsat.contains(b)) continue;
      auto direct = subsumes_named(*prepared, a, b, {});
      ASSERT_TRUE(direct.has_value());
      EXPECT_EQ(pairs.contains({a, b}), *direct) << a << " below " << b;
    }
  }
}

}  // namespace
}  // namespace kavrendil::tableau
