#pragma once

// Conformance cases whose search, at the default work limits, runs until a
// time budget or the tableau's memory cap refuses it: 208 and 209 (many
// seconds per request, minutes per case under the sanitizers). The tests run
// them under an explicit expansion budget, where that search ends at once
// and the answer comes by other means or is refused (both are judged as
// before). Every other case runs at the defaults.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "dl/bounded.hpp"

namespace kavrendil::test_support {

inline constexpr std::string_view kSearchBoundCases[] = {"TestCase-3AWebOnt-2Ddescription-2Dlogic-2D208",
                                                         "TestCase-3AWebOnt-2Ddescription-2Dlogic-2D209"};
inline constexpr const char* kSearchBoundExpansions = "65536";

inline bool search_bound_case(std::string_view dir) {
  return std::ranges::find(kSearchBoundCases, dir) != std::end(kSearchBoundCases);
}

// KAVRENDIL_TABLEAU_MAX_EXPANSIONS for one scope. The engines read it at
// every run, also on a DL pool worker that a timed-out run left behind: it is
// changed only once no such worker is left (a minute at most).
class ScopedExpansionBudget {
 public:
  explicit ScopedExpansionBudget(const char* expansions) {
    if (const char* old = std::getenv(kName)) old_ = old;
    wait_for_idle_pool();
    ::setenv(kName, expansions, 1);
  }
  ~ScopedExpansionBudget() {
    wait_for_idle_pool();
    if (old_) ::setenv(kName, old_->c_str(), 1);
    else ::unsetenv(kName);
  }
  ScopedExpansionBudget(const ScopedExpansionBudget&) = delete;
  ScopedExpansionBudget& operator=(const ScopedExpansionBudget&) = delete;

 private:
  static constexpr const char* kName = "KAVRENDIL_TABLEAU_MAX_EXPANSIONS";
  static void wait_for_idle_pool() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dl::timed_out_workers() != 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::optional<std::string> old_;
};

}  // namespace kavrendil::test_support
