// Stand-in for the steps that need the tableau while it is not part of the
// build: they answer incomplete, never consistent.
#include "dl/consistency.hpp"
#include "dl/internal.hpp"

namespace kavrendil::dl {

// The error is not looked at: this function and the next give the answer meant for an error that
// is not about a budget.
std::optional<std::uint32_t> tableau_budget_count(const TableauError&) { return std::nullopt; }
std::optional<std::string> tableau_budget_detail(const TableauError&) { return std::nullopt; }

namespace internal {

DlResult<ConsistencyOutcome> run_reasoning_steps(const core::CoreOntology&, const Trace&) {
  return std::unexpected(DlError::incomplete("tableau reasoner not available"));
}

// The ClassifyPerf and ClassifyRoute arguments are left untouched, so they tell the caller nothing
// after this error.
DlResult<core::Taxonomy> tableau_route(const core::CoreOntology&, const core::Taxonomy&, ClassifyPerf&, bool,
                                       ClassifyRoute&) {
  return std::unexpected(DlError::incomplete("tableau reasoner not available"));
}

}  // namespace internal

// None rather than an empty vector, which would already be an answer.
std::optional<std::vector<IndividualTypes>> abox_model_types(const core::CoreOntology&) { return std::nullopt; }

// Empty, but defined ahead of the constructor and destructor, which therefore see a complete type.
struct InstanceChecks::State {};
InstanceChecks::InstanceChecks(const core::CoreOntology&) {}
InstanceChecks::~InstanceChecks() = default;
// Has no effect: prepared() still answers false afterwards.
void InstanceChecks::known_consistent() {}
bool InstanceChecks::prepared() const { return false; }
// No value means undecided, here and in the checks below; false would claim a result that no
// reasoning supports.
std::optional<bool> InstanceChecks::check(core::EntityId, core::EntityId) const { return std::nullopt; }
std::optional<bool> InstanceChecks::check_pair(core::EntityId, core::EntityId, core::EntityId) const {
  return std::nullopt;
}
std::optional<bool> InstanceChecks::check_value(core::EntityId, core::EntityId, const core::DataLiteral&) const {
  return std::nullopt;
}
std::optional<bool> InstanceChecks::check_different(core::EntityId, core::EntityId) const { return std::nullopt; }

}  // namespace kavrendil::dl
