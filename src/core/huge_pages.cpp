/*
 * Both calls give the kernel advice about whole pages inside a byte range and ignore the result,
 * so a refusal changes nothing for the caller.
 */
#include "core/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace kavrendil::core {

void advise_huge_pages(const void* data, std::size_t bytes) {
  if (data == nullptr || bytes < 4 * kHugePageBytes) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // The start rounds up and the end down: 8 MiB from 0x300000 gives 0x400000 to 0xA00000, so
  // neighbouring memory is left out.
  const std::uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHugePageBytes - 1);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void take_pages(const void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t kPage = 4096;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kPage - 1);
  if (data != nullptr && last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace kavrendil::core
