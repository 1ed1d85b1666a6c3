// The reason the last run on this thread was refused (budget, cap,
// cancellation, an unsupported construct): set by every stage of the engine
// where it gives up, read by the entry points when they build the error.
// Below all the engine's stages, so each can set it without calling up.
#include <cstdint>
#include <string>
#include <string_view>

#include "tableau/engine.hpp"

namespace kavrendil::tableau::detail {

namespace {
thread_local std::string g_refusal;
thread_local std::uint64_t g_spent = 0;
}

void set_refusal_reason(std::string_view reason) { g_refusal.assign(reason); }
std::string refusal_reason() { return g_refusal; }

KeptBlockerStats& kept_blocker_stats() {
  thread_local KeptBlockerStats stats;
  return stats;
}

std::uint64_t expansions_spent() { return g_spent; }
void add_expansions_spent(std::uint64_t n) { g_spent += n; }

}  // namespace kavrendil::tableau::detail
