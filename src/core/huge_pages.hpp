#pragma once
// Large buffers written once from end to end (a loaded store, an index's
// rows): asked for huge pages, so filling them takes a page fault per 2 MiB
// rather than per 4 KiB. Advice only; nothing changes where the system
// declines it.
#include <cstddef>

namespace kavrendil::core {

inline constexpr std::size_t kHugePageBytes = std::size_t{1} << 21;

// The whole huge pages inside [data, data + bytes) are advised; buffers
// smaller than a few huge pages are left alone.
void advise_huge_pages(const void* data, std::size_t bytes);

// Takes the page faults of [data, data + bytes) (its whole pages) now, so a
// thread with time to spare fills the page tables of a buffer that another
// will write later. Contents are unchanged. Advice only, as above.
void take_pages(const void* data, std::size_t bytes);

// The spare capacity of a vector just reserved.
template <class Vector>
void advise_huge_pages_for(const Vector& v) {
  advise_huge_pages(v.data(), v.capacity() * sizeof(typename Vector::value_type));
}

}  // namespace kavrendil::core
