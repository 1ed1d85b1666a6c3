// The pieces internal.hpp declares, shared by the cascade (consistency.cpp),
// the pipeline (classify.cpp) and the tableau's steps (reasoning.cpp): the
// consistency trace, the per-thread reason a check ended incomplete, the
// phase timer and the EL engine's gate; and the subsumptions read off
// equivalences that both classification routes add. They sit below all
// three files, which call each other only downwards (classify,
// consistency -> reasoning).
#include "dl/internal.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <absl/container/flat_hash_set.h>

#include "core/axiom_store.hpp"
#include "dl/consistency.hpp"
#include "profile/profile.hpp"

namespace kavrendil::dl {

namespace {
// Per thread: a budgeted check runs on a pool worker and hands it back.
thread_local std::string t_incomplete_reason;
}  // namespace

namespace internal {

void Trace::reject(std::string_view step) const {
  if (on_) line(fmt::format("is_consistent: reject at {}", step));
}

void Trace::line(std::string_view text) const {
  if (!on_) return;
  const std::string out = fmt::format("{}\n", text);
  [[maybe_unused]] auto written = ::write(2, out.data(), out.size());
}

void note_incomplete(std::string reason) { t_incomplete_reason = std::move(reason); }

namespace {
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

PhaseTimer::PhaseTimer(bool on, double& field) : on_(on), field_(field) {
  if (on_) start_ns_ = now_ns();
}

PhaseTimer::~PhaseTimer() {
  if (on_) field_ += static_cast<double>(now_ns() - start_ns_) / 1e9;
}

}  // namespace internal

const std::string& last_incomplete_reason() { return t_incomplete_reason; }

namespace internal {

bool el_decides(const profile::ConstructCensus& census) {
  // What the EL engine reads, and reads completely.
  using C = core::OwlConstruct;
  static constexpr C kRead[] = {
      C::SubClassOfNamed, C::SubClassOfExistential, C::SubClassOfIntersection, C::ObjectIntersectionOf,
      C::ObjectSomeValuesFrom, C::EquivalentClasses, C::DisjointClasses, C::SubObjectPropertyOf,
      C::EquivalentObjectProperties, C::TransitiveObjectProperty, C::ReflexiveObjectProperty,
      C::ObjectPropertyDomain, C::ObjectPropertyRange, C::ClassAssertion, C::ObjectPropertyAssertion,
      C::Annotation, C::Import,
  };
  return std::ranges::all_of(census, [](C c) { return std::ranges::find(kRead, c) != std::end(kRead); });
}

profile::ConstructCensus full_census(const core::CoreOntology& ontology) {
  profile::ConstructCensus census = profile::construct_census(ontology);
  census.merge(profile::census_of_stores(ontology));
  return census;
}

}  // namespace internal

using core::EntityId;

void add_equivalence_subsumptions(const core::CoreOntology& ontology, core::Taxonomy& taxonomy) {
  // An unsatisfiable class is listed as such, not hung under parents.
  const absl::flat_hash_set<EntityId> unsat(taxonomy.unsatisfiable.begin(), taxonomy.unsatisfiable.end());
  // The pairs the axioms state, in axiom order; only these are looked up in
  // the taxonomy (whose closed list may hold millions of pairs).
  std::vector<std::pair<EntityId, EntityId>> wanted;
  auto add = [&](EntityId sub, EntityId sup) {
    if (sub != sup && !unsat.contains(sub)) wanted.emplace_back(sub, sup);
  };
  const core::DlStore& store = ontology.dl_store();
  const auto& exprs = store.expressions;
  for (const core::DlAxiom& axiom : store.axioms) {
    const auto* eq = axiom.get_if<core::DlAxiom::EquivalentClasses>();
    if (eq == nullptr || eq->members.size() < 2) continue;
    for (core::CeId x : eq->members) {
      if (x >= exprs.size() || !exprs[x].is<core::ClassExpr::Atomic>()) continue;
      const EntityId cx = exprs[x].as<core::ClassExpr::Atomic>().cls;
      for (core::CeId y : eq->members) {
        if (y == x || y >= exprs.size() || !exprs[y].is<core::ClassExpr::Or>()) continue;
        for (core::CeId z : exprs[y].as<core::ClassExpr::Or>().operands) {
          if (z < exprs.size() && exprs[z].is<core::ClassExpr::Atomic>()) {
            add(exprs[z].as<core::ClassExpr::Atomic>().cls, cx);
          }
        }
      }
    }
  }
  const core::AxiomStore& axioms = ontology.axiom_store();
  for (core::AxiomId id = 0; id < axioms.size(); ++id) {
    if (!axioms.is_live(id)) continue;
    const auto* eq = axioms.axioms()[id].get_if<core::CoreAxiom::EquivalentClasses>();
    if (eq == nullptr) continue;
    for (std::size_t i = 0; i < eq->members.size(); ++i) {
      for (std::size_t j = i + 1; j < eq->members.size(); ++j) {
        add(eq->members[i], eq->members[j]);
        add(eq->members[j], eq->members[i]);
      }
    }
  }
  if (!wanted.empty()) {
    absl::flat_hash_set<std::pair<EntityId, EntityId>> missing(wanted.begin(), wanted.end());
    for (const auto& pair : taxonomy.subsumptions) {
      missing.erase(pair);
      if (missing.empty()) break;
    }
    for (const auto& pair : wanted)
      if (missing.erase(pair)) taxonomy.subsumptions.push_back(pair);
  }
  core::invalidate_graph_cache(taxonomy);
}

}  // namespace kavrendil::dl
