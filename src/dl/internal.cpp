// The pieces internal.hpp declares, shared by the cascade (consistency.cpp),
// the pipeline (classify.cpp) and the tableau's steps (reasoning.cpp): the
// consistency trace, the per-thread reason a check ended incomplete, the
// phase timer and the EL engine's gate. They sit below all three files,
// which call each other only downwards (classify, consistency -> reasoning).
#include "dl/internal.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include <fmt/format.h>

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

}  // namespace kavrendil::dl
