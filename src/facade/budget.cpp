#include "facade/budget.hpp"

#include <fmt/format.h>

#include "facade/route.hpp"
#include "tableau/tableau.hpp"

namespace kavrendil::facade {
namespace {

std::string_view engine_label(Engine engine) {
  switch (engine) {
    case Engine::El: return "el";
    case Engine::Rdfs: return "rdfs";
    case Engine::Rl: return "rl";
    case Engine::Swrl: return "swrl";
    case Engine::Alc:
    case Engine::Dl:
    case Engine::Hybrid: return "dl";
  }
  return "dl";
}

// The road that ran out of time: the profile's engine, or on "auto" the one
// it resolved to (when the resolution itself finished in time).
std::string_view road_label(const core::ReasoningSession& session) {
  switch (session.profile) {
    case core::Profile::Rdfs: return "rdfs";
    case core::Profile::Rl: return "rl";
    case core::Profile::El: return "el";
    case core::Profile::Swrl: return "swrl";
    case core::Profile::Alc:
    case core::Profile::Dl:
    case core::Profile::DlPreview: return "dl";
    case core::Profile::Auto: break;
  }
  if (const auto engine = last_auto_engine()) return engine_label(*engine);
  return "auto";
}

}  // namespace

FacadeError budget_exceeded(const core::ReasoningSession& session, std::uint64_t budget_secs) {
  return FacadeError(DlError::incomplete(fmt::format("{} operation exceeded {}s budget", road_label(session), budget_secs)));
}

std::string search_budget_key() {
  return fmt::format("{}/{}/{}", tableau::max_expansions(), tableau::max_stall_steps(), tableau::max_worlds());
}

}  // namespace kavrendil::facade
