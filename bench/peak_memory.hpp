// Peak resident memory of the running benchmark, for its report.
#pragma once

#include <sys/resource.h>

namespace kavrendil::bench {

// Largest resident set of this process so far, in KiB (Linux's ru_maxrss unit).
inline long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The same in MiB.
inline long peak_rss_mib() { return peak_rss_kib() / 1024; }

}  // namespace kavrendil::bench
