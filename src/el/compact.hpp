#pragma once
// Compact containers for the EL engine's per-concept data: a saturation of
// a few hundred thousand classes keeps millions of short lists, most of them
// empty or of a few elements, so every byte of a list's header counts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include <absl/container/flat_hash_set.h>

namespace kavrendil::el::detail {

// A vector of trivially copyable elements in one pointer: size and capacity
// live in the heap block in front of the elements, an empty list owns no
// block. Grows by half its size (less slack than doubling).
template <class T>
class ThinVec {
  static_assert(std::is_trivially_copyable_v<T>);
  struct Head {
    std::uint32_t size;
    std::uint32_t cap;
  };
  static constexpr std::size_t kOffset = (sizeof(Head) + alignof(T) - 1) / alignof(T) * alignof(T);

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  ThinVec() = default;
  ThinVec(std::initializer_list<T> init) { assign(init.begin(), init.end()); }
  ThinVec(const ThinVec& o) { assign(o.begin(), o.end()); }
  ThinVec(ThinVec&& o) noexcept : block_(o.block_) { o.block_ = nullptr; }
  ThinVec& operator=(const ThinVec& o) {
    if (this != &o) assign(o.begin(), o.end());
    return *this;
  }
  ThinVec& operator=(ThinVec&& o) noexcept {
    if (this != &o) {
      std::free(block_);
      block_ = o.block_;
      o.block_ = nullptr;
    }
    return *this;
  }
  ~ThinVec() { std::free(block_); }

  std::size_t size() const { return block_ ? head()->size : 0; }
  std::size_t capacity() const { return block_ ? head()->cap : 0; }
  bool empty() const { return size() == 0; }
  T* data() { return block_ ? elems() : nullptr; }
  const T* data() const { return block_ ? elems() : nullptr; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T& operator[](std::size_t i) { return elems()[i]; }
  const T& operator[](std::size_t i) const { return elems()[i]; }
  T& back() { return elems()[head()->size - 1]; }
  const T& back() const { return elems()[head()->size - 1]; }

  void push_back(const T& v) {
    const std::size_t n = size();
    if (n == capacity()) grow(n + 1);
    elems()[n] = v;
    ++head()->size;
  }
  void pop_back() { --head()->size; }
  // Asks for the block's first line ahead of a walk.
  void prefetch() const {
    if (block_) __builtin_prefetch(block_);
  }
  void clear() {
    if (block_) head()->size = 0;
  }
  void reserve(std::size_t n) {
    if (n > capacity()) reallocate(n);
  }
  // Inserts before position i (elements after it move up).
  void insert_at(std::size_t i, const T& v) {
    const std::size_t n = size();
    if (n == capacity()) grow(n + 1);
    T* e = elems();
    std::memmove(static_cast<void*>(e + i + 1), e + i, (n - i) * sizeof(T));
    e[i] = v;
    ++head()->size;
  }
  template <class It>
  void assign(It first, It last) {
    const auto n = static_cast<std::size_t>(std::distance(first, last));
    clear();
    if (n == 0) return;
    reserve(n);
    std::copy(first, last, elems());
    head()->size = static_cast<std::uint32_t>(n);
  }
  void assign(std::size_t n, const T& v) {
    clear();
    if (n == 0) return;
    reserve(n);
    std::fill_n(elems(), n, v);
    head()->size = static_cast<std::uint32_t>(n);
  }
  template <class Range>
  ThinVec& operator=(const Range& r) requires(!std::is_same_v<Range, ThinVec>) {
    assign(std::begin(r), std::end(r));
    return *this;
  }

 private:
  Head* head() const { return static_cast<Head*>(block_); }
  T* elems() const { return reinterpret_cast<T*>(static_cast<char*>(block_) + kOffset); }
  // Half as much again, and whatever the allocator's chunk holds beyond
  // that (malloc chunks hold 8 bytes less than a multiple of 16).
  void grow(std::size_t need) {
    const std::size_t cap = capacity();
    std::size_t bytes = kOffset + std::max(need, cap + cap / 2) * sizeof(T);
    bytes = std::max<std::size_t>((bytes + 8 + 15) / 16 * 16 - 8, 24);
    reallocate((bytes - kOffset) / sizeof(T));
  }
  void reallocate(std::size_t cap) {
    if (cap > 0xFFFFFFFFu) throw std::bad_alloc();
    const std::size_t n = size();
    void* b = std::realloc(block_, kOffset + cap * sizeof(T));
    if (b == nullptr) throw std::bad_alloc();
    block_ = b;
    head()->size = static_cast<std::uint32_t>(n);
    head()->cap = static_cast<std::uint32_t>(cap);
  }

  void* block_ = nullptr;
};

// First position in the sorted [first, first + n) not below x. Without
// branches on the comparisons: the rules probe short sorted lists millions of
// times with ids in no order, and the branches of a plain search mispredict.
template <class Id>
inline const Id* sorted_lower_bound(const Id* first, std::size_t n, Id x) {
  if (n == 0) return first;
  while (n > 1) {
    const std::size_t half = n / 2;
    first = first[half] < x ? first + half : first;
    n -= half;
  }
  return first + (*first < x);
}

// A set of concept ids that is also a list: sorted while small (binary
// search, no hashing), and past kLarge elements an append-only list beside a
// hash set (insertion stays constant time). Iteration walks the list.
template <class Id>
class IdSet {
 public:
  static constexpr std::size_t kLarge = 256;

  IdSet() = default;
  IdSet(const IdSet& o) : list_(o.list_), index_(o.index_ ? std::make_unique<Index>(*o.index_) : nullptr) {}
  IdSet(IdSet&&) noexcept = default;
  IdSet& operator=(const IdSet& o) {
    if (this != &o) {
      list_ = o.list_;
      index_ = o.index_ ? std::make_unique<Index>(*o.index_) : nullptr;
    }
    return *this;
  }
  IdSet& operator=(IdSet&&) noexcept = default;

  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  const Id* begin() const { return list_.begin(); }
  const Id* end() const { return list_.end(); }
  void prefetch() const { list_.prefetch(); }
  Id operator[](std::size_t i) const { return list_[i]; }

  bool contains(Id x) const {
    if (index_) return index_->contains(x);
    const Id* it = sorted_lower_bound(list_.begin(), list_.size(), x);
    return it != list_.end() && *it == x;
  }
  // As a set's insert: x and whether it was new.
  std::pair<Id, bool> insert(Id x) {
    if (index_) {
      if (!index_->insert(x).second) return {x, false};
      list_.push_back(x);
      return {x, true};
    }
    const Id* it = sorted_lower_bound(list_.begin(), list_.size(), x);
    if (it != list_.end() && *it == x) return {x, false};
    list_.insert_at(static_cast<std::size_t>(it - list_.begin()), x);
    if (list_.size() > kLarge) index_ = std::make_unique<Index>(list_.begin(), list_.end());
    return {x, true};
  }

 private:
  using Index = absl::flat_hash_set<Id>;
  ThinVec<Id> list_;
  std::unique_ptr<Index> index_;
};

}  // namespace kavrendil::el::detail
