// The W3C OWL 2 conformance cases whose profiles include RL (direct
// semantics, approved), through the loader and the front door with the
// profiles "rl" and "auto". A verdict must be right; "rl" and "auto" must not
// disagree; an honest refusal (an error, an incomplete verdict) is counted
// and listed.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/axiom_store.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"
#include "facade/facade.hpp"
#include "json/value.hpp"
#include "parser/load.hpp"
#include "parser/map.hpp"
#include "profile/profile.hpp"
#include "support/conformance_manifest.hpp"

namespace kavrendil::rl {
namespace {

namespace fs = std::filesystem;
using core::Profile;
using facade::EntailmentRequest;

using test_support::has_text;
using test_support::iri_of;

const fs::path& root() { return test_support::conformance_root(); }

std::optional<std::string> pick(const json::Value* files, std::string_view role) {
  return test_support::pick_file(files, role);
}

// The conclusion's axioms the front door can ask about; false when some
// axiom has no request.
bool requests_of(const core::CoreOntology& conclusion, std::vector<EntailmentRequest>& out) {
  auto wanted = test_support::conclusion_requests(conclusion);
  // Replaces whatever the caller's vector held. Just the requests member is moved from, so the
  // uncheckable list can still be read on the next line.
  out = std::move(wanted.requests);
  // An empty request list gives false as well. Without that test a conclusion that yields no
  // question would look fully entailed, since no answer could be "no".
  return wanted.uncheckable.empty() && !out.empty();
}

// "right", "refused: ...", "WRONG: ..." or "not checkable".
std::string run(const std::string& dir, const std::string& kind, const core::CoreOntology& premise,
                const std::string& conclusion_file, Profile profile) {
  core::ReasonerConfig config;
  config.profile = profile;
  // Each call opens its own session on a clone, because the caller hands the same const premise to
  // the rl run and to the auto run.
  auto session = core::new_reasoning_session(config, core::clone_core_ontology(premise));
  if (!session) return "refused: " + session.error().display();
  // These two kinds ask about the premise alone and return inside this block, so conclusion_file
  // is not read for them.
  if (kind == "Consistency" || kind == "Inconsistency") {
    auto outcome = facade::facade_consistency(*session);
    if (!outcome) return "refused: " + outcome.error().display();
    // Tested before the value is compared: an incomplete verdict becomes a refusal and can be
    // neither right nor wrong.
    if (!outcome->complete) return "refused: incomplete verdict";
    // For "Consistency" the bracket is true and the session must say consistent; for
    // "Inconsistency" it is false and the session must say inconsistent.
    return outcome->consistent == (kind == "Consistency") ? "right" : "WRONG: verdict";
  }
  auto conclusion = parser::load_ontology((root() / dir / conclusion_file).string());
  if (!conclusion) return "not checkable";
  std::vector<EntailmentRequest> requests;
  const bool all = requests_of(*conclusion, requests);
  int yes = 0, no = 0;
  std::string refusal;
  // The loop goes on after an error, because a later "no" still settles the case. With the answers
  // yes, error, no, a positive case is WRONG and a negative one is right, whatever the error was.
  // When several requests fail, the last message is kept.
  for (const auto& r : requests) {
    auto answer = facade::facade_entails(*session, r);
    if (!answer) refusal = answer.error().display();
    else if (*answer) ++yes;
    else ++no;
  }
  // The conclusion is the conjunction of its axioms, so one "no" refutes it. A refusal is weighed
  // next, and "right" needs every axiom to have had a request and a yes.
  if (kind == "PositiveEntailment") {
    if (no > 0) return "WRONG: not entailed";
    if (!refusal.empty()) return "refused: " + refusal;
    return all ? "right" : "not checkable";
  }
  // For the remaining kinds one axiom that does not follow is enough, even if other requests were
  // refused or some axioms had no request.
  if (no > 0) return "right";
  if (!refusal.empty()) return "refused: " + refusal;
  // All answers were yes here. That proves the verdict wrong just when the requests cover the
  // whole conclusion; an axiom without a request might be the one that does not follow.
  return all ? "WRONG: every axiom entailed" : "not checkable";
}

TEST(RlConformance, VerdictsThroughRlAndAutoAreRightAndAgree) {
  if (!fs::exists(root() / "manifest.json")) GTEST_SKIP() << "no conformance data";
  auto manifest = test_support::read_manifest();
  ASSERT_TRUE(manifest);
  std::map<std::string, int> counts;
  std::vector<std::string> refused;
  // All four fields must match. The RL listing is the manifest's own, so cases it lists wrongly
  // are still run here; the slips table further down is not consulted.
  auto wanted = [](const json::Value& c) {
    return has_text(c.find("profiles"), "RL") && has_text(c.find("status"), "Approved") &&
           has_text(c.find("semantics"), "DIRECT") && has_text(c.find("species"), "DL");
  };
  for (const test_support::ManifestCase& c : test_support::manifest_cases(wanted, false)) {
    const std::string kind(test_support::kind_name(c.kind));
    const std::string key = c.dir + "/" + kind;
    auto premise = parser::load_ontology((root() / c.dir / c.premise).string());
    // A premise that does not load is counted and listed, but does not fail the test.
    if (!premise) {
      ++counts["premise not loaded"];
      refused.push_back(key + ": premise not loaded");
      continue;
    }
    const std::string rl = run(c.dir, kind, *premise, c.conclusion, Profile::Rl);
    const std::string autov = run(c.dir, kind, *premise, c.conclusion, Profile::Auto);
    for (const auto& [name, verdict] : {std::pair{"rl", rl}, std::pair{"auto", autov}}) {
      // The part before the colon is the counter's name: "refused: incomplete verdict" counts as
      // "refused". A verdict without a colon, such as "right", makes find return npos, and substr
      // then keeps the whole string.
      const std::string head = verdict.substr(0, verdict.find(':'));
      ++counts[std::string(name) + " " + head];
      EXPECT_FALSE(verdict.starts_with("WRONG")) << key << " (" << name << "): " << verdict;
      if (head == "refused") refused.push_back(key + " (" + name + "): " + verdict);
    }
    // A right verdict beside a refusal passes; a right one beside a wrong one is the disagreement
    // this catches.
    if (rl == "right" || autov == "right") {
      EXPECT_FALSE(rl.starts_with("WRONG") || autov.starts_with("WRONG")) << key;
    }
  }
  for (const auto& [k, n] : counts) std::printf("RL conformance %s: %d\n", k.c_str(), n);
  for (const auto& r : refused) std::printf("  %s\n", r.c_str());
}

}  // namespace
}  // namespace kavrendil::rl

namespace kavrendil::rl {
namespace {

// Cases where the manifest's profile list contradicts the OWL 2 profile
// grammar; the grammar holds. "<dir> <RL|QL>" -> why.
const std::map<std::string, std::string>& manifest_slips() {
  // Built on the first call and shared afterwards. The key is the case directory, one space and
  // the profile name, the same string the grammar test assembles for its lookup, so the spelling
  // must match exactly.
  static const std::map<std::string, std::string> table = {
      {"Consistent-2Dinteger-2Dfiller RL", "DataHasValue on the right and DataAllValuesFrom in an assertion are RL"},
      {"Inconsistent-2Dinteger-2Dfiller RL", "DataHasValue on the right and DataAllValuesFrom in an assertion are RL"},
      {"FS2RDF-2Dnegative-2Dproperty-2Dassertion-2Dar RL", "negative property assertions are RL"},
      {"Disjoint_Props_via_Disjoint_Domains QL", "disjointness and domains of named classes are QL"},
      {"Disjoint_Props_via_Disjoint_Ranges QL", "disjointness and ranges of named classes are QL"},
      {"New-2DFeature-2DIrreflexiveProperty-2D001 QL", "irreflexive properties are QL"},
      {"FS2RDF-2Dpropertychain-2D2-2Dar QL", "property chains are not QL"},
      {"FS2RDF-2Dpropertychain-2D2-2Dannotated-2Dar QL", "property chains are not QL"},
      {"FS2RDF-2Dsame-2Dindividual-2D2-2Dannotation-2Dar QL", "SameIndividual is not QL"},
      {"FS2RDF-2Dsame-2Dindividual-2D3-2Dannotation-2Dar QL", "SameIndividual is not QL"},
      {"New-2DFeature-2DReflexiveProperty-2D001 RL", "reflexive properties are not RL"},
      {"TestCase-3AWebOnt-2DI5.26-2D001 QL", "anonymous individuals are not QL"},
      {"TestCase-3AWebOnt-2DI5.26-2D002 QL", "anonymous individuals are not QL"},
      {"TestCase-3AWebOnt-2DNothing-2D001 QL", "anonymous individuals are not QL"},
      {"TestCase-3AWebOnt-2Ddescription-2Dlogic-2D104 QL", "anonymous individuals are not QL"},
      // The conclusion's only axiom, a class equivalent to itself, maps to
      // nothing: the stores show an empty ontology.
      {"TestCase-3AWebOnt-2DI5.26-2D009 RL", "a tautology the loader drops"},
      {"TestCase-3AWebOnt-2DI5.26-2D009 QL", "a tautology the loader drops"},
  };
  return table;
}

// The grammar checks against the manifest's profile lists: inside RL (QL)
// exactly when the manifest lists RL (QL), for every case loaded whole.
TEST(RlConformance, GrammarAgreesWithTheManifestProfiles) {
  if (!fs::exists(root() / "manifest.json")) GTEST_SKIP() << "no conformance data";
  auto manifest = test_support::read_manifest();
  ASSERT_TRUE(manifest);
  int checked = 0, slips = 0;
  for (const json::Value& c : manifest->as_array()) {
    if (!has_text(c.find("species"), "DL")) continue;
    const json::Value* imports = c.find("imports");
    // Imported ontologies are not among the documents gathered below, so a case that has imports
    // could not be judged as a whole.
    if (imports && imports->is_array() && !imports->as_array().empty()) continue;
    // A case is in a profile when all its ontologies are.
    const std::string dir = c.find("dir")->as_string();
    std::vector<core::CoreOntology> ontologies;
    bool whole = true;
    for (std::string_view role : {"premise", "conclusion", "nonconclusion"}) {
      auto file = pick(c.find("files"), role);
      if (!file) continue;
      auto o = parser::load_ontology((root() / dir / *file).string());
      // One document that fails to load or whose stores are incomplete drops the whole case. Its
      // violations might be the missing ones, and the rest would then look inside the profile.
      if (!o || !profile::stores_are_complete(*o)) {
        whole = false;
        break;
      }
      ontologies.push_back(std::move(*o));
    }
    if (!whole || ontologies.empty()) continue;
    ++checked;
    std::vector<profile::ProfileViolation> rlv, qlv;
    for (const auto& o : ontologies) {
      for (auto& v : profile::rl_grammar_violations(o)) rlv.push_back(std::move(v));
      for (auto& v : profile::ql_grammar_violations(o)) qlv.push_back(std::move(v));
    }
    // For the failure message: the first violation's construct and reason, or "inside" when there
    // is none.
    auto why = [](const std::vector<profile::ProfileViolation>& v) {
      return v.empty() ? std::string("inside") : v.front().construct + " " + v.front().reason;
    };
    // The pairs carry pointers, so the violation vectors are not copied into the list.
    for (const auto& [name, violations] : {std::pair{"RL", &rlv}, std::pair{"QL", &qlv}}) {
      // True when grammar and manifest say the same, be it both inside or both outside.
      const bool agree = violations->empty() == has_text(c.find("profiles"), name);
      const bool slip = manifest_slips().contains(dir + " " + name);
      if (!agree) ++slips;
      // Works both ways: a disagreement missing from the table fails, and so does a table entry
      // for a checked case where grammar and manifest now agree. Such an entry has to be removed.
      EXPECT_EQ(agree, !slip) << dir << " " << name << ": " << why(*violations);
    }
    // The premise's verdict never names a profile the case is outside of
    // when the case is the premise alone.
    if (ontologies.size() == 1) {
      // With two documents the manifest's list speaks for both, so a premise inside RL beside a
      // conclusion outside it would fail here wrongly. Hence the limit to one document.
      const auto detected = profile::detect_profile(ontologies.front());
      ASSERT_TRUE(detected.has_value());
      if (detected->profile == profile::DetectedProfile::Rl) {
        EXPECT_TRUE(has_text(c.find("profiles"), "RL") || manifest_slips().contains(dir + " RL")) << dir;
      }
      if (detected->profile == profile::DetectedProfile::Ql) {
        EXPECT_TRUE(has_text(c.find("profiles"), "QL") || manifest_slips().contains(dir + " QL")) << dir;
      }
    }
  }
  std::printf("profile grammar checked on %d cases, %d manifest slips\n", checked, slips);
}

}  // namespace
}  // namespace kavrendil::rl
