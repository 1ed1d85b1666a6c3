// The W3C OWL 2 conformance cases a DL reasoner is held to (approved, direct
// semantics, species DL), run through the loader and the front door with the
// profiles Dl and Auto under a budget. A case passes when the answer is right
// or honestly declined (an error, an incomplete verdict, the budget running
// out); a wrong answer fails it unless listed in expected_wrong() with its
// reason.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/axiom_store.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"
#include "core/session.hpp"
#include "facade/facade.hpp"
#include "json/value.hpp"
#include "parser/load.hpp"
#include "parser/map.hpp"
#include "support/conformance_manifest.hpp"
#include "support/search_bound.hpp"

namespace kavrendil::conformance {
namespace {

namespace fs = std::filesystem;
using core::Profile;
using facade::EntailmentRequest;

using test_support::has_text;
using test_support::iri_of;
using test_support::kind_name;
using Kind = test_support::CaseKind;
using DlCase = test_support::ManifestCase;

const fs::path& suite_root() { return test_support::conformance_root(); }

// With no matching case in the manifest, the result is one default case whose dir is empty. It
// becomes the test named NoData, which skips itself, so missing data shows as a skip.
std::vector<DlCase> load_cases() {
  auto out = test_support::manifest_cases(
      [](const json::Value& c) {
        return has_text(c.find("status"), "Approved") && has_text(c.find("semantics"), "DIRECT") &&
               has_text(c.find("species"), "DL");
      },
      false);
  if (out.empty()) return {DlCase{}};
  return out;
}

std::string case_name(const testing::TestParamInfo<DlCase>& info) {
  if (info.param.dir.empty()) return "NoData";
  std::string name;
  // The cast matters because std::isalnum is undefined for negative values, which a plain char
  // above 127 can have.
  for (char ch : info.param.dir) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name + "_" + std::string(kind_name(info.param.kind));
}

// Known wrong answers: "<dir>/<kind>/<profile>" -> why. Empty: none known.
const std::map<std::string, std::string, std::less<>>& expected_wrong() {
  static const std::map<std::string, std::string, std::less<>> table = {};
  return table;
}

// Wrong is the only verdict that can fail a test; the other three just feed the tally.
enum class Verdict { Right, Refused, Wrong, NotCheckable };

struct Finding {
  Verdict verdict = Verdict::NotCheckable;
  std::string detail;
};

// Every call runs under this budget, so a hard case is declined, not hung on.
constexpr std::uint64_t kBudgetSecs = 5;

// The session gets its own clone, so the caller's ontology stays usable for the next profile.
std::expected<core::ReasoningSession, std::string> session_for(const core::CoreOntology& o, Profile profile) {
  core::ReasonerConfig config;
  config.profile = profile;
  config.budget_secs = kBudgetSecs;
  auto session = core::new_reasoning_session(config, core::clone_core_ontology(o));
  if (!session) return std::unexpected(session.error().display());
  return std::move(*session);
}

// The conclusion's axioms that is_entailed can ask; none when some axiom is
// beyond it (the case is then not checkable).
std::optional<std::vector<EntailmentRequest>> requests_of(const core::CoreOntology& conclusion) {
  auto wanted = test_support::conclusion_requests(conclusion);
  // An empty request list is turned down too: with nothing to ask, the loop in check would call a
  // positive case Right and a negative one Wrong.
  if (!wanted.uncheckable.empty() || wanted.requests.empty()) return std::nullopt;
  return std::move(wanted.requests);
}

Finding check(const DlCase& c, const core::CoreOntology& premise, Profile profile) {
  auto session = session_for(premise, profile);
  if (!session) return {Verdict::Refused, session.error()};
  if (c.kind == Kind::Consistency || c.kind == Kind::Inconsistency) {
    auto outcome = facade::facade_consistency(*session);
    if (!outcome) return {Verdict::Refused, outcome.error().display()};
    // Completeness is tested before the answer is compared, so an incomplete verdict counts
    // neither for nor against the engine.
    if (!outcome->complete) return {Verdict::Refused, "incomplete verdict"};
    // For an Inconsistency case the right side is false, so a consistent outcome gives true ==
    // false and falls through to Wrong.
    if (outcome->consistent == (c.kind == Kind::Consistency)) return {Verdict::Right, ""};
    return {Verdict::Wrong, outcome->consistent ? "said consistent" : "said inconsistent"};
  }
  auto conclusion = parser::load_ontology((suite_root() / c.dir / c.conclusion).string());
  if (!conclusion) return {Verdict::NotCheckable, "conclusion not loaded"};
  auto requests = requests_of(*conclusion);
  if (!requests) return {Verdict::NotCheckable, "conclusion beyond is_entailed"};
  int entailed = 0, refused = 0;
  std::string detail;
  for (const EntailmentRequest& r : *requests) {
    auto answer = facade::facade_entails(*session, r);
    if (!answer) {
      ++refused;
      detail = answer.error().display();
    } else if (*answer) {
      ++entailed;
    } else if (c.kind == Kind::NegativeEntailment) {
      // One axiom that does not follow settles a negative case, even if earlier requests were
      // refused.
      return {Verdict::Right, ""};
    } else {
      // A positive case needs every axiom entailed, so the first "no" decides it, whatever the
      // other requests would give.
      return {Verdict::Wrong, "a conclusion axiom said not entailed"};
    }
  }
  // A refusal leaves both kinds open. With answers yes, refused, yes, the refused axiom may or may
  // not follow, so neither Right nor Wrong is justified. The detail is that of the last refusal.
  if (refused > 0) return {Verdict::Refused, detail};
  if (c.kind == Kind::PositiveEntailment) return {Verdict::Right, ""};
  return {Verdict::Wrong, "every non-conclusion axiom said entailed"};
}

// Counts go up once per case and profile, so a case that is run adds two. Hold the mutex for any
// access.
struct Tally {
  std::mutex mutex;
  std::map<Verdict, int> counts;
  std::vector<std::string> wrong;
};

Tally& tally() {
  static Tally t;
  return t;
}

class TallyPrinter : public testing::Environment {
 public:
  void TearDown() override {
    Tally& t = tally();
    std::lock_guard lock(t.mutex);
    // Skipped tests return before counting, so a run without data prints no summary.
    if (t.counts.empty()) return;
    // operator[] inserts a zero for a verdict that never occurred.
    std::printf("DL conformance: %d right, %d honestly refused, %d wrong, %d not checkable\n",
                t.counts[Verdict::Right], t.counts[Verdict::Refused], t.counts[Verdict::Wrong],
                t.counts[Verdict::NotCheckable]);
    for (const auto& w : t.wrong) std::printf("  wrong: %s\n", w.c_str());
  }
};

// The initializer registers the printer before the tests run; gtest owns and deletes the object.
[[maybe_unused]] testing::Environment* const kTallyPrinter = testing::AddGlobalTestEnvironment(new TallyPrinter);

class DlConformance : public testing::TestWithParam<DlCase> {};

TEST_P(DlConformance, AnswerIsRightOrHonestlyRefused) {
  const DlCase& c = GetParam();
  if (c.dir.empty()) GTEST_SKIP() << "no conformance data under " << suite_root();
  auto premise = parser::load_ontology((suite_root() / c.dir / c.premise).string());
  // Declared outside the loop so that the bound, when set, covers both profiles and ends with the
  // test.
  std::optional<test_support::ScopedExpansionBudget> bound;
  if (test_support::search_bound_case(c.dir)) bound.emplace(test_support::kSearchBoundExpansions);
  for (Profile profile : {Profile::Dl, Profile::Auto}) {
    const Finding f = premise ? check(c, *premise, profile)
                              : Finding{Verdict::Refused, "premise not loaded: " + premise.error().display()};
    // Entries in expected_wrong() must match this format exactly.
    const std::string key = fmt::format("{}/{}/{}", c.dir, kind_name(c.kind), core::profile_name(profile));
    {
      std::lock_guard lock(tally().mutex);
      ++tally().counts[f.verdict];
      if (f.verdict == Verdict::Wrong) tally().wrong.push_back(key + ": " + f.detail);
    }
    RecordProperty(std::string(core::profile_name(profile)), f.detail);
    // A listed case is still counted and printed as wrong; only the failure is suppressed.
    if (f.verdict == Verdict::Wrong && !expected_wrong().contains(key)) {
      // ADD_FAILURE does not leave the test, so a wrong answer under Dl still lets Auto run.
      ADD_FAILURE() << "wrong answer for " << c.id << " (" << key << "): " << f.detail;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(W3c, DlConformance, testing::ValuesIn(load_cases()), case_name);

}  // namespace
}  // namespace kavrendil::conformance
