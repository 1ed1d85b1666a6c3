// Memory for large open-addressing tables that are probed at random: mapped
// directly and asked for huge pages (fewer TLB misses) from 2 MiB on.
// The memory reads as zero.
#pragma once

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace kavrendil::owl {

inline constexpr std::size_t kHugeTableBytes = std::size_t{1} << 21;

inline void* allocate_table(std::size_t bytes) {
  if (bytes >= kHugeTableBytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    madvise(p, bytes, MADV_HUGEPAGE);
    return p;
  }
  void* p = std::calloc(1, bytes);
  if (!p) throw std::bad_alloc();
  return p;
}

inline void release_table(void* p, std::size_t bytes) {
  if (!p) return;
  if (bytes >= kHugeTableBytes) {
    munmap(p, bytes);
  } else {
    std::free(p);
  }
}

}  // namespace kavrendil::owl
