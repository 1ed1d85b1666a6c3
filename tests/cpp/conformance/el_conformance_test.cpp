// The W3C OWL 2 conformance cases whose premise is in OWL 2 EL (direct
// semantics, approved), run through the loader and the front door with the
// profiles El and Auto. A case passes when the answer is right or the engine
// honestly declines (an error, an incomplete consistency verdict); a wrong
// answer fails it unless the case is listed in kExpectedWrong below with the
// reason, so that every known fault stays visible.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/axiom_store.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"
#include "core/ontology.hpp"
#include "core/session.hpp"
#include "facade/facade.hpp"
#include "json/value.hpp"
#include "parser/load.hpp"
#include "parser/map.hpp"
#include "profile/profile.hpp"
#include "support/conformance_manifest.hpp"
#include "support/search_bound.hpp"

namespace kavrendil::conformance {
namespace {

namespace fs = std::filesystem;
using core::Profile;
using facade::EntailmentRequest;

using test_support::CaseKind;
using test_support::has_text;
using test_support::iri_of;
using test_support::kind_name;

const fs::path& suite_root() { return test_support::conformance_root(); }

// One (case, test type) pair of the manifest; an empty dir marks "no data".
struct ConformanceCase : test_support::ManifestCase {
  bool in_el = true;  // premise declared in the EL profile: completeness is held too
};

// Printed by gtest in failure messages and test names.
void PrintTo(const ConformanceCase& c, std::ostream* os) {
  test_support::PrintTo(c, os);
}

// Direct-semantics approved cases whose premise is in EL (`in_el`), or all
// the others (answers there are held to soundness only). Every premise
// syntax the case ships (functional, OWL/XML, RDF/XML) is a case of its own:
// two documents of one ontology must get the same answers.
std::vector<ConformanceCase> load_cases(bool in_el) {
  std::vector<ConformanceCase> out;
  // Direct semantics holds only for OWL 2 DL ontologies; FULL-only premises
  // (no declarations, built-in vocabulary misused) have no direct meaning.
  auto wanted = [&](const json::Value& c) {
    return has_text(c.find("profiles"), "EL") == in_el && has_text(c.find("status"), "Approved") &&
           has_text(c.find("semantics"), "DIRECT") && has_text(c.find("species"), "DL");
  };
  for (auto& c : test_support::manifest_cases(wanted, true)) out.push_back(ConformanceCase{std::move(c), in_el});
  if (out.empty()) return {ConformanceCase{}};
  return out;
}

std::string case_test_name(const testing::TestParamInfo<ConformanceCase>& info) {
  if (info.param.dir.empty()) return "NoData";
  std::string name;
  for (char ch : info.param.dir) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  name += "_";
  name += kind_name(info.param.kind);
  name += "_";
  name += info.param.premise.substr(info.param.premise.rfind('.') + 1);
  return name;
}

// ---------------------------------------------------------------- verdicts

enum class Verdict { Right, Refused, Wrong, NotCheckable };

std::string_view verdict_name(Verdict v) {
  switch (v) {
    case Verdict::Right: return "right";
    case Verdict::Refused: return "refused";
    case Verdict::Wrong: return "WRONG";
    case Verdict::NotCheckable: return "not checkable";
  }
  return "?";
}

struct Finding {
  Verdict verdict = Verdict::NotCheckable;
  std::string detail;
  bool sound_only_negative = false;
};

// Known wrong answers: "<dir>/<kind>/<premise file>/<profile>" -> why. Each is reported to
// the owner of the component at fault; remove the line once it is fixed.
const std::map<std::string, std::string, std::less<>>& expected_wrong() {
  static const std::map<std::string, std::string, std::less<>> table = {};
  return table;
}

std::string profile_text(Profile profile) { return std::string(core::profile_name(profile)); }

std::string expectation_key(const ConformanceCase& c, Profile profile) {
  return fmt::format("{}/{}/{}/{}", c.dir, kind_name(c.kind), c.premise, profile_text(profile));
}

// Tally over the cases run in this process, printed at the end; one per
// suite (inside EL, beyond EL).
struct Tally {
  std::mutex mutex;
  std::map<Verdict, int> by_verdict;
  int sound_only_negatives = 0;  // "not entailed" where only soundness is promised
  std::vector<std::string> wrong;
  std::vector<std::string> fixed;
  int runs = 0;
};

Tally& tally(bool in_el) {
  static Tally inside, beyond;
  return in_el ? inside : beyond;
}

class TallyPrinter : public testing::Environment {
 public:
  void TearDown() override {
    for (bool in_el : {true, false}) {
      Tally& t = tally(in_el);
      std::lock_guard lock(t.mutex);
      if (t.runs == 0) continue;
      std::printf(
          "%s: %d runs (case x premise syntax x profile): %d right, %d honestly refused (%d of them a sound-only "
          "'not entailed'), %d wrong, %d not checkable\n",
          in_el ? "Conformance, premise in EL" : "Conformance, premise beyond EL (soundness only)", t.runs,
          t.by_verdict[Verdict::Right], t.by_verdict[Verdict::Refused], t.sound_only_negatives,
          t.by_verdict[Verdict::Wrong], t.by_verdict[Verdict::NotCheckable]);
      for (const auto& w : t.wrong) std::printf("  wrong: %s\n", w.c_str());
      for (const auto& f : t.fixed) std::printf("  listed as wrong but now acceptable: %s\n", f.c_str());
    }
  }
};

[[maybe_unused]] testing::Environment* const kTallyPrinter = testing::AddGlobalTestEnvironment(new TallyPrinter);

// ---------------------------------------------------------------- loading

// Strict load; the loader declining a file is its own matter, not a wrong answer.
std::expected<core::CoreOntology, std::string> load(const ConformanceCase& c, const std::string& file) {
  const fs::path path = suite_root() / c.dir / file;
  auto ontology = parser::load_ontology(path.string());
  if (!ontology) return std::unexpected(ontology.error().display());
  return std::move(*ontology);
}

std::expected<core::ReasoningSession, std::string> session_for(const core::CoreOntology& ontology,
                                                               Profile profile) {
  core::ReasonerConfig config;
  config.profile = profile;
  auto session = core::new_reasoning_session(config, core::clone_core_ontology(ontology));
  if (!session) return std::unexpected(session.error().display());
  return std::move(*session);
}

// Whether the premise uses nominals or data values, where the EL engine
// promises soundness only.
bool has_nominals_or_data(const core::CoreOntology& ontology) {
  const profile::ConstructCensus census = profile::census_of_stores(ontology);
  for (core::OwlConstruct code : {core::OwlConstruct::ObjectOneOf, core::OwlConstruct::ObjectHasValue,
                                  core::OwlConstruct::DataPropertyAssertion, core::OwlConstruct::DataPropertyAxiom,
                                  core::OwlConstruct::Datatype}) {
    if (census.contains(code)) return true;
  }
  return false;
}

// Constructs anywhere in the ontology that the EL engine's gate refuses; an
// answer given despite them comes from an engine that passed over axioms.
std::string refused_by_el_gate(const core::CoreOntology& ontology) {
  std::string out;
  for (core::OwlConstruct code : profile::dl_only_codes(profile::census_of_stores(ontology))) {
    out += (out.empty() ? "" : ", ") + std::string(core::owl_construct_name(code));
  }
  return out;
}

// The conclusion's axioms as front-door requests; `uncheckable` counts the
// axioms that no request expresses.
using test_support::ConclusionRequests;

std::string request_text(const EntailmentRequest& request) {
  return std::visit(
      [](const auto& r) -> std::string {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, EntailmentRequest::SubClassOf>) {
          return fmt::format("SubClassOf({} {})", r.sub, r.sup);
        } else if constexpr (std::is_same_v<T, EntailmentRequest::ClassAssertion>) {
          return fmt::format("ClassAssertion({} {})", r.cls, r.individual);
        } else {
          return fmt::format("ObjectPropertyAssertion({} {} {})", r.property, r.subject, r.object);
        }
      },
      request.value);
}

Finding check_consistency(const ConformanceCase& c, const core::CoreOntology& premise, Profile profile) {
  auto session = session_for(premise, profile);
  if (!session) return {Verdict::Refused, "session: " + session.error()};
  auto outcome = facade::facade_consistency(*session);
  if (!outcome) return {Verdict::Refused, outcome.error().display()};
  if (!outcome->complete) return {Verdict::Refused, "incomplete verdict"};
  const bool expected = c.kind == CaseKind::Consistency;
  if (outcome->consistent == expected) return {Verdict::Right, ""};
  return {Verdict::Wrong, outcome->consistent ? "said consistent (complete)" : "said inconsistent (complete)"};
}

Finding check_entailment(const ConformanceCase& c, const core::CoreOntology& premise, Profile profile) {
  auto conclusion = load(c, c.conclusion);
  if (!conclusion) {
    // Mapping gaps make a strict load fail; the lenient one still shows the rest.
    auto lenient = parser::load_ontology_lenient((suite_root() / c.dir / c.conclusion).string());
    if (!lenient) return {Verdict::NotCheckable, "conclusion not loaded: " + conclusion.error()};
    conclusion = std::move(*lenient);
    if (!conclusion->parse_meta() || conclusion->parse_meta()->skipped_axiom_count == 0) {
      // Make sure the loss is counted even without a report.
      core::ParseMeta meta = conclusion->parse_meta().value_or(core::ParseMeta{});
      meta.skipped_axiom_count = std::max<std::uint64_t>(meta.skipped_axiom_count, 1);
      core::set_parse_meta(*conclusion, meta);
    }
  }
  const ConclusionRequests wanted = test_support::conclusion_requests(*conclusion);
  auto session = session_for(premise, profile);
  if (!session) return {Verdict::Refused, "session: " + session.error()};

  std::vector<std::string> refused, not_entailed;
  int entailed = 0;
  for (const EntailmentRequest& request : wanted.requests) {
    auto answer = facade::facade_entails(*session, request);
    if (!answer) {
      refused.push_back(fmt::format("{}: {}", request_text(request), answer.error().display()));
    } else if (*answer) {
      ++entailed;
    } else {
      not_entailed.push_back(request_text(request));
    }
  }
  const bool all_checkable = wanted.uncheckable.empty() && !wanted.requests.empty();
  auto join = [](const std::vector<std::string>& parts) {
    std::string s;
    for (const auto& p : parts) s += (s.empty() ? "" : "; ") + p;
    return s;
  };
  const std::string unchecked = wanted.uncheckable.empty() ? "" : " [not checkable: " + join(wanted.uncheckable) + "]";

  if (c.kind == CaseKind::PositiveEntailment) {
    if (!not_entailed.empty()) {
      if (!c.in_el) {
        // Outside EL a "no" is only acceptable from an engine that read
        // everything; one whose gate should have refused is answering blind.
        if (const std::string blind = refused_by_el_gate(premise); !blind.empty()) {
          return {Verdict::Wrong, fmt::format("not entailed: {}; answered over {} that the EL gate refuses",
                                              join(not_entailed), blind)};
        }
        return {Verdict::Refused, "not entailed (sound only: beyond EL): " + join(not_entailed), true};
      }
      if (has_nominals_or_data(premise)) {
        return {Verdict::Refused, "not entailed (sound only: nominals or data values): " + join(not_entailed),
                true};
      }
      return {Verdict::Wrong, "not entailed: " + join(not_entailed) + unchecked};
    }
    if (!refused.empty()) return {Verdict::Refused, join(refused)};
    if (!all_checkable) return {Verdict::NotCheckable, fmt::format("{} entailed{}", entailed, unchecked)};
    return {Verdict::Right, ""};
  }
  // Negative: a single axiom not entailed makes the answer right.
  if (!not_entailed.empty()) return {Verdict::Right, ""};
  if (!refused.empty()) return {Verdict::Refused, join(refused)};
  if (!all_checkable) return {Verdict::NotCheckable, fmt::format("{} entailed{}", entailed, unchecked)};
  return {Verdict::Wrong, "every axiom of the non-conclusion said entailed"};
}

class ElConformance : public testing::TestWithParam<ConformanceCase> {};

TEST_P(ElConformance, AnswerIsRightOrHonestlyRefused) {
  const ConformanceCase& c = GetParam();
  if (c.dir.empty()) GTEST_SKIP() << "no conformance data under " << suite_root();

  auto premise = load(c, c.premise);
  std::optional<test_support::ScopedExpansionBudget> bound;
  if (test_support::search_bound_case(c.dir)) bound.emplace(test_support::kSearchBoundExpansions);
  for (Profile profile : {Profile::El, Profile::Auto}) {
    Finding finding;
    if (!premise) {
      finding = {Verdict::Refused, "premise not loaded: " + premise.error()};
    } else if (c.kind == CaseKind::Consistency || c.kind == CaseKind::Inconsistency) {
      finding = check_consistency(c, *premise, profile);
    } else {
      finding = check_entailment(c, *premise, profile);
    }
    const std::string key = expectation_key(c, profile);
    const auto listed = expected_wrong().find(key);
    {
      Tally& t = tally(c.in_el);
      std::lock_guard lock(t.mutex);
      ++t.runs;
      ++t.by_verdict[finding.verdict];
      if (finding.sound_only_negative) ++t.sound_only_negatives;
      if (finding.verdict == Verdict::Wrong) t.wrong.push_back(key + ": " + finding.detail);
      if (finding.verdict != Verdict::Wrong && listed != expected_wrong().end()) t.fixed.push_back(key);
    }
    RecordProperty(profile_text(profile), fmt::format("{}{}{}", verdict_name(finding.verdict),
                                                      finding.detail.empty() ? "" : ": ", finding.detail));
    if (finding.verdict == Verdict::Wrong && listed == expected_wrong().end()) {
      ADD_FAILURE() << "wrong answer for " << c.id << " (" << key << "): " << finding.detail;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(W3c, ElConformance, testing::ValuesIn(load_cases(true)), case_test_name);
// The EL road must stay sound on everything else: the gate refuses, or the
// answer is right.
INSTANTIATE_TEST_SUITE_P(W3cBeyondEl, ElConformance, testing::ValuesIn(load_cases(false)), case_test_name);

}  // namespace
}  // namespace kavrendil::conformance
