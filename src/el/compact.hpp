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
#include <vector>

#include <absl/container/flat_hash_set.h>

namespace kavrendil::el::detail {

// Blocks for the short lists that a saturation grows: carved from chunks,
// a block given up by a growing list is kept by size for the next one, and
// all go with the arena at once (a large saturation otherwise frees millions
// of blocks one by one, mostly cache misses). Lists take blocks from the
// arena of their thread's running saturation (see ArenaScope), else from
// malloc; a list's arena must outlive it.
class BlockArena {
 public:
  static constexpr std::size_t kMaxBlock = 512;  // larger blocks come from malloc

  BlockArena() = default;
  BlockArena(const BlockArena&) = delete;
  BlockArena& operator=(const BlockArena&) = delete;
  ~BlockArena() {
    for (void* c : chunks_) std::free(c);
  }

  // bytes: a multiple of 16, at most kMaxBlock.
  void* allocate(std::size_t bytes) {
    void*& head = free_[bytes / 16];
    if (head != nullptr) {
      void* b = head;
      std::memcpy(&head, b, sizeof(void*));
      return b;
    }
    if (static_cast<std::size_t>(end_ - next_) < bytes) {
      void* c = std::malloc(kChunk);
      if (c == nullptr) throw std::bad_alloc();
      try {
        chunks_.push_back(c);
      } catch (...) {
        std::free(c);
        throw;
      }
      next_ = static_cast<char*>(c);
      end_ = next_ + kChunk;
    }
    void* b = next_;
    next_ += bytes;
    return b;
  }
  void give_back(void* b, std::size_t bytes) {
    void*& head = free_[bytes / 16];
    std::memcpy(b, &head, sizeof(void*));
    head = b;
  }

  // The arena of this thread's running saturation, if any.
  static BlockArena*& current() {
    thread_local BlockArena* arena = nullptr;
    return arena;
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 16;
  std::vector<void*> chunks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
  void* free_[kMaxBlock / 16 + 1] = {};
};

// The lists grown on this thread meanwhile take their blocks from `arena`.
class ArenaScope {
 public:
  explicit ArenaScope(BlockArena* arena) : saved_(std::exchange(BlockArena::current(), arena)) {}
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;
  ~ArenaScope() { BlockArena::current() = saved_; }

 private:
  BlockArena* saved_;
};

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
      drop();
      block_ = o.block_;
      o.block_ = nullptr;
    }
    return *this;
  }
  ~ThinVec() { drop(); }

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
    if (block_) __builtin_prefetch(raw());
  }
  // Ahead of an append.
  void prefetch_write() const {
    if (block_) __builtin_prefetch(raw(), 1);
  }
  void clear() {
    if (block_) head()->size = 0;
  }
  void reserve(std::size_t n) {
    if (n > capacity()) reallocate(n);
  }
  // Room for n elements, grown as by push_back (from the arena when one
  // runs).
  void reserve_grow(std::size_t n) {
    if (n > capacity()) grow(n);
  }
  // Size n, at most the capacity; new elements are left as they are.
  void set_size(std::size_t n) {
    if (block_) head()->size = static_cast<std::uint32_t>(n);
  }
  // As assign, the block grown as by push_back (a copy's lists come from
  // malloc: assign keeps to it).
  void assign_grown(const ThinVec& o) {
    clear();
    if (o.empty()) return;
    reserve_grow(o.size());
    std::copy(o.begin(), o.end(), elems());
    head()->size = static_cast<std::uint32_t>(o.size());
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
  // A block from an arena is marked in the pointer's low bit (blocks are
  // aligned to 16): letting it go then reads nothing.
  static constexpr std::uintptr_t kArenaBit = 1;
  bool in_arena() const { return (reinterpret_cast<std::uintptr_t>(block_) & kArenaBit) != 0; }
  void* raw() const { return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(block_) & ~kArenaBit); }
  Head* head() const { return static_cast<Head*>(raw()); }
  T* elems() const { return reinterpret_cast<T*>(static_cast<char*>(raw()) + kOffset); }
  void drop() {
    if (!in_arena()) std::free(block_);
  }
  // Lets the block go as the list moves: an arena's block is kept for
  // reuse by the running saturation's arena (the lists it grows are its
  // engine's, and so is the block), or left to its arena when none runs.
  void give_up(BlockArena* arena) {
    if (!in_arena()) std::free(block_);
    else if (arena != nullptr) arena->give_back(raw(), (kOffset + head()->cap * sizeof(T) + 15) / 16 * 16);
  }
  // Half as much again, and whatever the allocator's chunk holds beyond
  // that (malloc chunks hold 8 bytes less than a multiple of 16; arena
  // blocks are multiples of 16).
  void grow(std::size_t need) {
    const std::size_t cap = capacity();
    std::size_t bytes = kOffset + std::max(need, cap + cap / 2) * sizeof(T);
    BlockArena* arena = BlockArena::current();
    if (arena != nullptr && bytes <= BlockArena::kMaxBlock) {
      bytes = std::max<std::size_t>((bytes + 15) / 16 * 16, 16);
      void* b = arena->allocate(bytes);
      const std::size_t n = size();
      if (n > 0) std::memcpy(static_cast<char*>(b) + kOffset, elems(), n * sizeof(T));
      give_up(arena);
      block_ = b;
      head()->size = static_cast<std::uint32_t>(n);
      head()->cap = static_cast<std::uint32_t>((bytes - kOffset) / sizeof(T));
      block_ = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(b) | kArenaBit);
      return;
    }
    bytes = std::max<std::size_t>((bytes + 8 + 15) / 16 * 16 - 8, 24);
    reallocate((bytes - kOffset) / sizeof(T));
  }
  void reallocate(std::size_t cap) {
    if (cap > 0xFFFFFFFFu) throw std::bad_alloc();
    const std::size_t n = size();
    void* b;
    if (in_arena()) {  // out of the arena
      b = std::malloc(kOffset + cap * sizeof(T));
      if (b == nullptr) throw std::bad_alloc();
      std::memcpy(static_cast<char*>(b) + kOffset, elems(), n * sizeof(T));
      give_up(BlockArena::current());
    } else {
      b = std::realloc(block_, kOffset + cap * sizeof(T));
      if (b == nullptr) throw std::bad_alloc();
    }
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
  // Adds the elements of o but `skip`: first on_own(y) for each y here
  // that o lacks, then on_new(y) for each y new here (neither may touch
  // this set). Two sorted sets merge in one pass from the back, in place;
  // otherwise one insertion each.
  template <class Own, class New>
  void insert_all(const IdSet& o, Id skip, Own&& on_own, New&& on_new) {
    const std::size_t a = list_.size(), b = o.size();
    if (index_ || o.index_ || a + b > kLarge) {
      for (Id y : list_)
        if (!o.contains(y)) on_own(y);
      for (Id y : o)
        if (y != skip && insert(y).second) on_new(y);
      return;
    }
    const Id* src = o.begin();
    const Id* own = list_.begin();
    std::size_t k = 0;  // new elements
    std::size_t i = 0;
    for (std::size_t j = 0; j < b; ++j) {
      const Id y = src[j];
      while (i < a && own[i] < y) on_own(own[i++]);
      if (i < a && own[i] == y) ++i;
      else k += y != skip;
    }
    while (i < a) on_own(own[i++]);
    if (k == 0) return;
    list_.reserve_grow(a + k);
    Id* e = list_.begin();
    std::size_t w = a + k;
    i = a;
    for (std::size_t j = b; j-- > 0;) {
      const Id y = src[j];
      if (y == skip) continue;
      while (i > 0 && e[i - 1] > y) e[--w] = e[--i];
      if (i > 0 && e[i - 1] == y) continue;
      e[--w] = y;
      on_new(y);
    }
    list_.set_size(a + k);
  }

 private:
  using Index = absl::flat_hash_set<Id>;
  ThinVec<Id> list_;
  std::unique_ptr<Index> index_;
};

}  // namespace kavrendil::el::detail
