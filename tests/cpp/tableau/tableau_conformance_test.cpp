// W3C OWL 2 conformance cases (approved, direct semantics, species DL) that
// are consistency or inconsistency tests, decided by the tableau's KB
// consistency check; then the same cases with every IRI moved to another
// namespace. A budget error is an honest refusal and is listed; a wrong
// verdict fails.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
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

// The approved direct-semantics DL cases of the manifest.
std::vector<const json::Value*> approved_cases(const json::Value& manifest) {
  std::vector<const json::Value*> out;
  if (!manifest.is_array()) return out;
  for (const json::Value& c : manifest.as_array()) {
    if (has_text(c.find("status"), "Approved") && has_text(c.find("semantics"), "DIRECT") &&
        has_text(c.find("species"), "DL") && c.find("dir") != nullptr && c.find("dir")->is_string() &&
        c.find("files") != nullptr)
      out.push_back(&c);
  }
  return out;
}

std::optional<json::Value> read_manifest() {
  std::ifstream in(suite_root() / "manifest.json");
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  auto manifest = json::parse(text.str(), 64);
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

// The file of a list the loader reads best (functional syntax first).
std::string pick_file(const json::Value* files) {
  std::string pick;
  if (files == nullptr || !files->is_array()) return pick;
  for (std::string_view ext : {".ofn", ".owx", ".rdf"})
    for (const auto& v : files->as_array())
      if (pick.empty() && v.is_string() && v.as_string().ends_with(ext)) pick = v.as_string();
  return pick;
}

std::vector<Case> load_cases() {
  std::vector<Case> out;
  auto manifest = read_manifest();
  if (!manifest) return out;
  for (const json::Value* c : approved_cases(*manifest)) {
    const json::Value* types = c->find("types");
    const bool cons = has_text(types, "ConsistencyTest");
    const bool incons = has_text(types, "InconsistencyTest");
    if (!cons && !incons) continue;
    const std::string pick = pick_file(c->find("files")->find("premise"));
    if (pick.empty()) continue;
    out.push_back({c->find("dir")->as_string(), pick, cons});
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
  core::IriTexts renamed;
  for (std::string_view v : pool.texts) {
    std::string t(v);
    bool keep = false;
    for (auto k : kKeep) keep = keep || t.starts_with(k);
    if (!keep) {
      const std::size_t cut = t.find_last_of("#/");
      const std::string ns = cut == std::string::npos ? std::string() : t.substr(0, cut + 1);
      const std::string local = cut == std::string::npos ? t : t.substr(cut + 1);
      auto [it, fresh] = spaces.emplace(ns, static_cast<int>(spaces.size()));
      t = fmt::format("http://renamed.example.org/space{}#{}", it->second, local);
    }
    renamed.push_back(t);
  }
  pool.texts = std::move(renamed);
  pool.positions_by_hash.clear();
  for (std::uint32_t i = 0; i < pool.texts.size(); ++i) pool.positions_by_hash[core::hash_iri(pool.texts[i])].push_back(i);
}

struct Outcome {
  int right = 0, refused = 0, wrong = 0, unloadable = 0;
  std::vector<std::string> refusals, wrongs;
  std::vector<std::string> refused_dirs;
};

// The case still out of budget at the defaults: 661, decided at ~7 million
// expansions (some 40 disjunctions on every world that no definition
// unfolding removes: data and object counts as both sides of equivalences).
// Every other case must be decided (wine and food, 001 and 002, 208 and 209
// with their definitions unfolded, the 3-SAT puzzle over nominals 502 among
// them).
constexpr std::string_view kStillRefused[] = {"TestCase-3AWebOnt-2Ddescription-2Dlogic-2D661"};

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
      o.refused_dirs.push_back(c.dir);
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
  for (const std::string& dir : o.refused_dirs)
    EXPECT_NE(std::ranges::find(kStillRefused, dir), std::end(kStillRefused)) << dir << " is no longer decided";
}

TEST(TableauConformance, RenamedCopiesGiveTheSameVerdicts) {
  Outcome plain, renamed;
  run_suite(false, plain);
  run_suite(true, renamed);
  EXPECT_EQ(renamed.wrong, 0);
  EXPECT_EQ(plain.right, renamed.right);
  EXPECT_EQ(plain.refused, renamed.refused);
}

// ---------------------------------------------------------------------------
// Unsatisfiable classes: entailment cases whose conclusion (or non-conclusion)
// says a named class is below owl:Nothing, asked of the tableau directly.

std::string iri_of(const core::CoreOntology& o, EntityId e) {
  auto rec = core::entity_at(o, e);
  if (!rec) return {};
  auto t = core::iri_text(o, rec->iri);
  return t ? std::string(*t) : std::string();
}

// A named class or class membership a conclusion claims empty, by IRIs:
// `cls` below owl:Nothing, or (with an individual) the individual's
// membership in the class (negated: in its complement).
struct EmptyClaim {
  std::string cls;
  std::string individual;  // empty: the class itself
  bool negated = false;
  bool operator<(const EmptyClaim& o) const {
    return std::tie(cls, individual, negated) < std::tie(o.cls, o.individual, o.negated);
  }
  bool operator==(const EmptyClaim&) const = default;
};

// What a conclusion claims empty: named classes below owl:Nothing, and
// assertions of a named class or its complement (the individual in the
// opposite must be impossible).
std::vector<EmptyClaim> claimed_empty(const core::CoreOntology& c) {
  std::vector<EmptyClaim> out;
  auto nothing = core::find_entity(c, kOwlNothingIri);
  auto is_nothing = [&](EntityId e) { return nothing && e == *nothing; };
  const auto& store = c.axiom_store();
  for (core::AxiomId id = 0; id < store.size(); ++id) {
    if (!store.is_live(id)) continue;
    const core::CoreAxiom& ax = store.axioms()[id];
    if (ax.kind() == core::AxiomKind::SubClassOf) {
      const auto& a = ax.as<core::CoreAxiom::SubClassOf>();
      if (is_nothing(a.superclass) && !is_nothing(a.subclass)) out.push_back({iri_of(c, a.subclass)});
    } else if (ax.kind() == core::AxiomKind::EquivalentClasses) {
      const auto& m = ax.as<core::CoreAxiom::EquivalentClasses>().members;
      if (std::any_of(m.begin(), m.end(), is_nothing))
        for (EntityId e : m)
          if (!is_nothing(e)) out.push_back({iri_of(c, e)});
    } else if (ax.kind() == core::AxiomKind::ClassAssertion) {
      const auto& a = ax.as<core::CoreAxiom::ClassAssertion>();
      out.push_back({iri_of(c, a.cls), iri_of(c, a.individual), false});
    }
  }
  const auto& dl = c.dl_store();
  auto atomic = [&](CeId ce) -> std::optional<EntityId> {
    const auto& x = dl.expressions[ce];
    if (x.kind() != core::ClassExpr::Kind::Atomic) return std::nullopt;
    return x.as<core::ClassExpr::Atomic>().cls;
  };
  auto bottom = [&](CeId ce) {
    const auto& x = dl.expressions[ce];
    if (x.kind() == core::ClassExpr::Kind::Bottom) return true;
    auto e = atomic(ce);
    return e && is_nothing(*e);
  };
  for (const auto& ax : dl.axioms) {
    if (ax.kind() == core::DlAxiom::Kind::SubClassOf) {
      const auto& a = ax.as<core::DlAxiom::SubClassOf>();
      if (auto e = atomic(a.sub); e && bottom(a.sup) && !is_nothing(*e)) out.push_back({iri_of(c, *e)});
    } else if (ax.kind() == core::DlAxiom::Kind::EquivalentClasses) {
      const auto& m = ax.as<core::DlAxiom::EquivalentClasses>().members;
      if (std::any_of(m.begin(), m.end(), bottom))
        for (CeId ce : m)
          if (auto e = atomic(ce); e && !is_nothing(*e)) out.push_back({iri_of(c, *e)});
    } else if (ax.kind() == core::DlAxiom::Kind::ClassAssertion) {
      const auto& a = ax.as<core::DlAxiom::ClassAssertion>();
      const auto& x = dl.expressions[a.cls];
      if (auto e = atomic(a.cls)) {
        out.push_back({iri_of(c, *e), iri_of(c, a.individual), false});
      } else if (x.kind() == core::ClassExpr::Kind::Not) {
        if (auto e2 = atomic(x.as<core::ClassExpr::Not>().operand))
          out.push_back({iri_of(c, *e2), iri_of(c, a.individual), true});
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

struct EmptinessCase {
  std::string dir, premise, target;
  bool entailed = true;  // positive entailment: every listed class is empty
};

std::vector<EmptinessCase> emptiness_cases() {
  std::vector<EmptinessCase> out;
  auto manifest = read_manifest();
  if (!manifest) return out;
  for (const json::Value* c : approved_cases(*manifest)) {
    const json::Value* files = c->find("files");
    const std::string dir = c->find("dir")->as_string();
    const std::string premise = pick_file(files->find("premise"));
    if (premise.empty()) continue;
    if (has_text(c->find("types"), "PositiveEntailmentTest")) {
      if (auto t = pick_file(files->find("conclusion")); !t.empty()) out.push_back({dir, premise, t, true});
    }
    if (has_text(c->find("types"), "NegativeEntailmentTest")) {
      if (auto t = pick_file(files->find("nonconclusion")); !t.empty()) out.push_back({dir, premise, t, false});
    }
  }
  return out;
}

// Whether what a claim says is empty can be non-empty in the premise: a
// class the premise never mentions is as satisfiable as owl:Thing; an
// individual it never mentions is unconstrained.
std::optional<TableauOutcome> possible(const core::CoreOntology& onto, PreparedOntology& prepared,
                                       const EmptyClaim& claim) {
  auto cls = core::find_entity(onto, claim.cls);
  if (claim.individual.empty()) {
    if (cls) return sat_atomic_class(prepared, *cls, {});
    return kb_consistent_unseeded(onto);
  }
  auto ind = core::find_entity(onto, claim.individual);
  if (!cls || !ind) return std::nullopt;
  auto& store = core::dl_store_mut(prepared.ontology);
  CeId ce = core::intern_class_expr(store, core::ClassExpr::Atomic{*cls});
  if (!claim.negated) ce = core::intern_class_expr(store, core::ClassExpr::Not{ce});
  const CeId one = core::intern_class_expr(store, core::ClassExpr::OneOf{{*ind}});
  return sat_class_expr(prepared, core::intern_class_expr(store, core::ClassExpr::And{{one, ce}}), {});
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The cases with claims the engine refuses at the default budgets: on 208
// and 209 the search fills the memory cap of its saved states after seconds
// (a quarter of an hour for the test under the sanitizers), on 661, 665 and
// 667 it ends with data values or counts not decided. Their claims run under
// an explicit expansion budget, sixteen times what their decided claims need
// (each is decided within 4,096), so that their refusals come at once. Every
// claim of every other case must be decided at the defaults.
constexpr std::string_view kClaimsRefused[] = {
    "TestCase-3AWebOnt-2Ddescription-2Dlogic-2D208", "TestCase-3AWebOnt-2Ddescription-2Dlogic-2D209",
    "TestCase-3AWebOnt-2Ddescription-2Dlogic-2D661", "TestCase-3AWebOnt-2Ddescription-2Dlogic-2D665",
    "TestCase-3AWebOnt-2Ddescription-2Dlogic-2D667"};
constexpr const char* kRefusingCaseExpansions = "65536";

TEST(TableauConformance, ClaimedEmptyClassesAndMembershipsAreImpossible) {
  int checked = 0, refused = 0;
  std::vector<std::string> wrong, unexpected_refusals;
  for (const EmptinessCase& c : emptiness_cases()) {
    const bool may_refuse = std::ranges::find(kClaimsRefused, c.dir) != std::end(kClaimsRefused);
    std::optional<ScopedEnv> budget;
    if (may_refuse) budget.emplace("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", kRefusingCaseExpansions);
    auto target = parser::load_ontology((suite_root() / c.dir / c.target).string());
    if (!target) continue;
    const auto classes = claimed_empty(*target);
    if (classes.empty()) continue;
    auto onto = parser::load_ontology((suite_root() / c.dir / c.premise).string());
    if (!onto) continue;
    auto prepared = prepare_alc(*onto);
    ASSERT_TRUE(prepared.has_value()) << c.dir;
    // A negative case claims only that not all of them are empty.
    bool all_empty = true;
    for (const EmptyClaim& claim : classes) {
      const std::string what = claim.individual.empty() ? claim.cls
                               : claim.individual + (claim.negated ? " not in " : " in ") + claim.cls;
      auto r = possible(*onto, *prepared, claim);
      if (!r) {
        all_empty = false;
        continue;
      }
      if (!*r) {
        ++refused;
        std::printf("  refused: %s %s: %s [%s]\n", c.dir.c_str(), what.c_str(), r->error().display().c_str(),
                    last_refusal_reason().c_str());
        if (!may_refuse) unexpected_refusals.push_back(c.dir + ": " + what);
        all_empty = false;
        continue;
      }
      ++checked;
      if (**r) all_empty = false;
      if (c.entailed && **r) wrong.push_back(c.dir + ": " + what + " answered possible");
    }
    if (!c.entailed && all_empty && !classes.empty()) wrong.push_back(c.dir + ": every class answered empty");
  }
  std::printf("classes claimed empty: %d decided, %d refused, %zu wrong\n", checked, refused, wrong.size());
  for (const auto& w : wrong) std::printf("  WRONG: %s\n", w.c_str());
  EXPECT_TRUE(wrong.empty());
  EXPECT_GT(checked, 0);
  for (const auto& r : unexpected_refusals) ADD_FAILURE() << r << " is no longer decided";
}

// Every class is empty by counting: a, 2a, b and c are pairwise in
// one-to-one correspondence through functional and inverse-functional
// properties, while 2a also corresponds to the disjoint union of b and c,
// so |a| = |2a| = 2|a|; a lies within three named individuals, so |a| is
// finite and therefore 0. The knowledge base itself is consistent.
TEST(TableauConformance, CountingOverNominalsMakesEveryClassEmpty) {
  const auto path = suite_root() / "Consistent-2Dbut-2Dall-2Dunsat" / "premise.rdf";
  auto onto = parser::load_ontology(path.string());
  ASSERT_TRUE(onto.has_value()) << path;
  auto consistent = kb_consistent_unseeded(*onto);
  ASSERT_TRUE(consistent.has_value()) << consistent.error().display() << " " << last_refusal_reason();
  EXPECT_TRUE(*consistent);
  auto prepared = prepare_alc(*onto);
  ASSERT_TRUE(prepared.has_value());
  const std::vector<std::string> names = {"a", "2a", "b", "c", "bUNIONc"};
  for (const auto& n : names) {
    auto e = core::find_entity(*onto, "http://example.com/" + n);
    ASSERT_TRUE(e.has_value()) << n;
    auto r = sat_atomic_class(*prepared, *e, {});
    ASSERT_TRUE(r.has_value()) << n << ": " << r.error().display() << " " << last_refusal_reason();
    EXPECT_FALSE(*r) << n;
  }
  for (unsigned threads : {1u, 3u}) {
    auto tax = classify_worker(*prepared, {}, true, threads);
    ASSERT_TRUE(tax.has_value()) << tax.error().display() << " " << last_refusal_reason();
    std::vector<std::string> unsat;
    for (EntityId e : tax->unsatisfiable) unsat.push_back(iri_of(*onto, e));
    std::sort(unsat.begin(), unsat.end());
    std::vector<std::string> want;
    for (const auto& n : names) want.push_back("http://example.com/" + n);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(unsat, want) << threads << " threads";
    EXPECT_TRUE(tax->subsumptions.empty());
  }
}

// The same counting where a is exactly its three individuals, so it cannot
// be empty: the knowledge base is inconsistent and every class is empty,
// found by classification even where one class's own test is costly.
TEST(TableauConformance, InconsistentCountingClassifiesEveryClassEmpty) {
  const auto path = suite_root() / "One_equals_two" / "premise.rdf";
  auto onto = parser::load_ontology(path.string());
  ASSERT_TRUE(onto.has_value()) << path;
  EXPECT_EQ(kb_consistent_unseeded(*onto), TableauOutcome(false));
  auto prepared = prepare_alc(*onto);
  ASSERT_TRUE(prepared.has_value());
  auto tax = classify_worker(*prepared, {}, true, 2);
  ASSERT_TRUE(tax.has_value()) << tax.error().display() << " " << last_refusal_reason();
  std::vector<std::string> unsat;
  for (EntityId e : tax->unsatisfiable) unsat.push_back(iri_of(*onto, e));
  std::sort(unsat.begin(), unsat.end());
  std::vector<std::string> want;
  for (const char* n : {"2a", "a", "b", "b-and-c", "c"}) want.push_back(std::string("http://example.com/") + n);
  EXPECT_EQ(unsat, want);
  for (const auto& iri : want) {
    auto r = sat_atomic_class(*prepared, *core::find_entity(*onto, iri), {});
    ASSERT_TRUE(r.has_value()) << iri << ": " << r.error().display() << " " << last_refusal_reason();
    EXPECT_FALSE(*r) << iri;
  }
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
    if (rec && rec->kind == core::EntityKind::Class && iri && *iri != kOwlThingIri && *iri != kOwlNothingIri)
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
