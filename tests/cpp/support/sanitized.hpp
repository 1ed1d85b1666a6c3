#pragma once

// Seeds of the randomized agreement tests under the sanitizers: that run looks
// for memory faults, and a quarter of the seeds walks the same code; the
// normal build runs every seed, which is where answers are compared in full.

namespace kavrendil::test_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// `n` in the normal build, a quarter of it (at least one) under the sanitizers.
constexpr int sanitizer_subset(int n) { return kSanitized ? (n + 3) / 4 : n; }

}  // namespace kavrendil::test_support
