/*
 * Stores an OWL ontology in flat arrays: texts, nodes and operands are appended and referred to by
 * 32-bit ids, and equal content gets the same id. IRIs and strings are interned first, nodes are
 * then built from those ids and from earlier nodes, and components list node ids as arguments and
 * annotations. Because nodes are shared, comparing ids is enough to compare whole expressions,
 * which the hashing of nodes and components relies on. Components are deduplicated on insertion,
 * or between begin_bulk and end_bulk collected unchecked and deduplicated together at the end. The
 * component index is then rebuilt only when a later call needs it.
 */
#include "owl/model.hpp"
#include "owl/huge_table.hpp"
#include "owl/vocabulary.hpp"
#include "core/huge_pages.hpp"
#include "core/iri.hpp"
#include "core/parallel.hpp"
#include "core/radix.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <memory>
#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace kavrendil::owl {

// Zero stands for an unknown position. Without a line the column is dropped too, even if it is
// set, since it would mean nothing alone.
std::string ReadError::display() const {
  if (line == 0) return message;
  if (column == 0) return fmt::format("{} (line {})", message, line);
  return fmt::format("{} (line {}, column {})", message, line, column);
}

// Each scope takes the next number of a process-wide counter, so the first prefix is "b1d".
// Relaxed order is enough: the numbers only have to differ, and no other data is published through
// the counter.
BlankNodeScope::BlankNodeScope() {
  static std::atomic<std::uint64_t> scopes{0};
  prefix_ = "b" + std::to_string(scopes.fetch_add(1, std::memory_order_relaxed) + 1) + "d";
}

// Scope 1, document 2 and label "x" give "b1d2_x". The 'd' and '_' keep the numbers apart: scope 1
// with document 23 gives "b1d23_", scope 12 with document 3 gives "b12d3_".
std::string BlankNodeScope::node_id(std::uint32_t document, std::string_view label) const {
  std::string out;
  // A 32-bit document number has at most 10 digits, so 12 covers it and the underscore, and the
  // appends below don't reallocate.
  out.reserve(prefix_.size() + 12 + label.size());
  out += prefix_;
  out += std::to_string(document);
  out += '_';
  out += label;
  return out;
}

namespace {

// Indexed by the numeric value of NodeKind, so the order here has to follow the enum. One name too
// many fails to compile, but a missing one leaves an empty view at the end.
constexpr std::string_view kNodeNames[kNodeKindCount] = {
    "IRI", "Class", "Datatype", "ObjectProperty", "DataProperty", "AnnotationProperty",
    "NamedIndividual", "AnonymousIndividual", "Literal", "ObjectInverseOf",
    "ObjectPropertyChain", "ObjectIntersectionOf", "ObjectUnionOf", "ObjectComplementOf",
    "ObjectOneOf", "ObjectSomeValuesFrom", "ObjectAllValuesFrom", "ObjectHasValue",
    "ObjectHasSelf", "ObjectMinCardinality", "ObjectMaxCardinality", "ObjectExactCardinality",
    "DataSomeValuesFrom", "DataAllValuesFrom", "DataHasValue", "DataMinCardinality",
    "DataMaxCardinality", "DataExactCardinality", "DataIntersectionOf", "DataUnionOf",
    "DataComplementOf", "DataOneOf", "DatatypeRestriction", "FacetRestriction", "Annotation",
    "Variable", "Body", "Head", "ClassAtom", "DataRangeAtom", "ObjectPropertyAtom",
    "DataPropertyAtom", "BuiltInAtom", "SameIndividualAtom", "DifferentIndividualsAtom",
};

// Indexed by ComponentKind in the same way as the node names: a new kind needs its name at the
// matching position.
constexpr std::string_view kComponentNames[kComponentKindCount] = {
    "Import", "Annotation", "Declaration", "SubClassOf", "EquivalentClasses", "DisjointClasses",
    "DisjointUnion", "SubObjectPropertyOf", "EquivalentObjectProperties",
    "DisjointObjectProperties", "InverseObjectProperties", "ObjectPropertyDomain",
    "ObjectPropertyRange", "FunctionalObjectProperty", "InverseFunctionalObjectProperty",
    "ReflexiveObjectProperty", "IrreflexiveObjectProperty", "SymmetricObjectProperty",
    "AsymmetricObjectProperty", "TransitiveObjectProperty", "SubDataPropertyOf",
    "EquivalentDataProperties", "DisjointDataProperties", "DataPropertyDomain",
    "DataPropertyRange", "FunctionalDataProperty", "DatatypeDefinition", "HasKey",
    "SameIndividual", "DifferentIndividuals", "ClassAssertion", "ObjectPropertyAssertion",
    "NegativeObjectPropertyAssertion", "DataPropertyAssertion", "NegativeDataPropertyAssertion",
    "AnnotationAssertion", "SubAnnotationPropertyOf", "AnnotationPropertyDomain",
    "AnnotationPropertyRange", "DLSafeRule",
};

struct TextHash {
  std::size_t operator()(std::string_view s) const { return static_cast<std::size_t>(hash_text(s.data(), s.size())); }
};

// Folds v into the running hash h. The result depends on the order of the calls, so the same
// operands in another order normally hash differently.
inline std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}

// Set of 32-bit ids keyed by a 32-bit hash tag kept beside each id, in one
// flat array: a probe touches one cache line, and growing never needs the
// hashed objects again.
class IdTable {
 public:
  IdTable() = default;
  IdTable(const IdTable&) = delete;
  IdTable& operator=(const IdTable&) = delete;
  // The byte count has to match the one passed to allocate_table. A table that never held anything
  // passes null and 0 bytes.
  ~IdTable() { release_table(slots_, cap_ * sizeof(std::uint64_t)); }

  std::size_t size() const { return used_; }
  std::size_t capacity() const { return cap_; }

  void clear() {
    release_table(slots_, cap_ * sizeof(std::uint64_t));
    slots_ = nullptr;
    cap_ = 0;
    used_ = 0;
  }

  // Only grows. The capacity is a power of two from 16 up, because probing masks instead of
  // dividing, and leaves n ids at no more than three quarters full: 96 ids fit in 128 slots (384 =
  // 384), 100 ids need 256 (384 < 400).
  void reserve(std::size_t n) {
    std::size_t cap = 16;
    while (cap * 3 < n * 4) cap *= 2;
    if (cap > cap_) rehash(cap);
  }

  // The id stored under an equal key, or kNone.
  template <typename Eq>
  std::uint32_t find(std::uint64_t hash, Eq&& equal) const {
    if (cap_ == 0) return kNone;
    // The upper half of the hash is the tag, and its low bits choose the first slot. The lower
    // half of the hash is not used, so callers need hashes whose upper bits are well spread.
    auto tag = static_cast<std::uint32_t>(hash >> 32);
    std::size_t mask = cap_ - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
      std::uint64_t s = slots_[i];
      // Nothing is ever removed singly, so an empty slot ends the probe: an equal key would have
      // been placed here at the latest.
      if (s == 0) return kNone;
      if (static_cast<std::uint32_t>(s >> 32) == tag) {
        // Slots hold id + 1, which keeps 0 free to mean empty even for id 0 with tag 0. Equal tags
        // are only a hint, so the caller's comparison decides.
        auto other = static_cast<std::uint32_t>((s & 0xFFFFFFFFu) - 1);
        if (equal(other)) return other;
      }
    }
  }

  // The id already stored under an equal key, or `id` after storing it.
  template <typename Eq>
  std::uint32_t find_or_insert(std::uint64_t hash, std::uint32_t id, Eq&& equal) {
    // Up to three quarters full: the probes stay short with 8 slots a cache
    // line, and a smaller table stays in cache longer.
    if ((used_ + 1) * 4 > cap_ * 3) rehash(std::max<std::size_t>(16, cap_ * 2));
    // The growth check above leaves at least one slot in four free, so the loop below must end. A
    // table of 16 takes 12 ids and doubles on the call that brings the 13th.
    auto tag = static_cast<std::uint32_t>(hash >> 32);
    std::size_t mask = cap_ - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
      std::uint64_t s = slots_[i];
      if (s == 0) {
        // The id must be below the largest 32-bit value, or adding 1 would carry into the tag. The
        // comparison never sees the new id, so the caller may fill in its object after this call.
        slots_[i] = (static_cast<std::uint64_t>(tag) << 32) | (static_cast<std::uint64_t>(id) + 1);
        ++used_;
        return id;
      }
      if (static_cast<std::uint32_t>(s >> 32) == tag) {
        auto other = static_cast<std::uint32_t>((s & 0xFFFFFFFFu) - 1);
        if (equal(other)) return other;
      }
    }
  }

 private:
  // Probes land at random, so large tables go on huge pages (fewer TLB misses).
  void rehash(std::size_t cap) {
    std::uint64_t* old = slots_;
    std::size_t old_cap = cap_;
    // The new slots must come back zeroed, since 0 marks an empty slot. The members change only
    // after the allocation, so if it throws the old table is still in place.
    slots_ = static_cast<std::uint64_t*>(allocate_table(cap * sizeof(std::uint64_t)));
    cap_ = cap;
    std::size_t mask = cap - 1;
    for (std::size_t k = 0; k < old_cap; ++k) {
      std::uint64_t s = old[k];
      if (s == 0) continue;
      // The stored tag is all that is needed to find the new place. The ids are already distinct,
      // so no comparison is made, only a search for a free slot.
      std::size_t i = static_cast<std::uint32_t>(s >> 32) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
    release_table(old, old_cap * sizeof(std::uint64_t));
  }

  std::uint64_t* slots_ = nullptr;
  std::size_t cap_ = 0;
  std::size_t used_ = 0;
};

// Interned texts in stable chunks, so the views handed out never move.
class StringTable {
 public:
  StringTable() = default;
  StringTable(const StringTable& other) { *this = other; }
  StringTable& operator=(const StringTable& other) {
    if (this == &other) return *this;
    chunks_.clear();
    views_.clear();
    index_.clear();
    used_ = cap_ = 0;
    // The views of the other table point into its own chunks, so each text is copied by interning
    // it again. Going in id order gives every text the id it had before.
    for (auto v : other.views_) intern(v);
    return *this;
  }

  // Returns the id of an equal text or stores the text under the next id. Ids are dense, starting
  // at 0, and follow the order of first appearance.
  std::uint32_t intern(std::string_view text) {
    auto id = static_cast<std::uint32_t>(views_.size());
    if (id == kNone) throw std::length_error("string table full");
    // One probe: the slot found empty takes the new id right away, so the
    // room for the text is made first (nothing can fail after the insert).
    if (views_.size() == views_.capacity()) views_.reserve(std::max<std::size_t>(64, views_.size() * 2));
    make_room(text.size());
    std::uint32_t found =
        index_.find_or_insert(TextHash{}(text), id, [&](std::uint32_t other) { return views_[other] == text; });
    // Getting back the offered id means the text is new. It must be appended now, because the
    // index already points at views_[id].
    if (found == id) views_.push_back(store(text));
    return found;
  }
  std::optional<std::uint32_t> find(std::string_view text) const {
    std::uint32_t found = index_.find(TextHash{}(text), [&](std::uint32_t other) { return views_[other] == text; });
    if (found == kNone) return std::nullopt;
    return found;
  }
  // Throws std::out_of_range for an id that was never handed out.
  std::string_view get(std::uint32_t id) const { return views_.at(id); }
  std::size_t size() const { return views_.size(); }
  std::size_t memory_bytes() const {
    std::size_t chunk_bytes = 0;
    for (auto& c : chunk_sizes_) chunk_bytes += c;
    return chunk_bytes + views_.capacity() * sizeof(std::string_view) +
           index_.capacity() * sizeof(std::uint64_t);
  }

 private:
  // Starts a new chunk when the current one lacks room, and leaves its remainder unused: with
  // 60,000 of 65,536 bytes taken, a text of 6,000 bytes opens a new chunk. A text above 64 KiB
  // gets a chunk of exactly its size.
  void make_room(std::size_t size) {
    if (cap_ - used_ < size) {
      std::size_t chunk = std::max<std::size_t>(size, 64 * 1024);
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunk));
      chunk_sizes_.push_back(chunk);
      used_ = 0;
      cap_ = chunk;
    }
  }

  std::string_view store(std::string_view text) {
    // An empty text needs no bytes, and there may be no chunk at all yet, in which case
    // chunks_.back() below would be invalid.
    if (text.empty()) return std::string_view();
    make_room(text.size());
    char* dst = chunks_.back().get() + used_;
    std::memcpy(dst, text.data(), text.size());
    used_ += text.size();
    return std::string_view(dst, text.size());
  }

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<std::size_t> chunk_sizes_;
  std::size_t used_ = 0;
  std::size_t cap_ = 0;
  std::vector<std::string_view> views_;
  IdTable index_;
};

// From this many components on, a bulk's copies are looked for side by side,
// in this many groups.
constexpr std::size_t kParallelBulkComponents = std::size_t{1} << 18;
// The group number is the top 3 bits of the 32-bit key, giving 8 groups. The bulk is also cut into
// the same number of id ranges.
constexpr std::size_t kBulkGroupBits = 3;
constexpr std::size_t kBulkGroups = std::size_t{1} << kBulkGroupBits;

}  // namespace

// Kinds whose nodes are a bare IRI id: Iri .. NamedIndividual and Variable.
constexpr std::size_t kNameSlots = static_cast<std::size_t>(NodeKind::NamedIndividual) + 2;
// Maps a kind to its table in names_by_iri. Variable takes the last slot, and kinds that are not
// names get kNameSlots, which callers test for before indexing.
constexpr std::size_t name_slot(NodeKind kind) {
  if (kind <= NodeKind::NamedIndividual) return static_cast<std::size_t>(kind);
  return kind == NodeKind::Variable ? kNameSlots - 1 : kNameSlots;
}

// The component index keeps pointers back to this object, so it must stay at one address. Ontology
// holds it through a unique_ptr, so moving an Ontology doesn't move it.
struct Ontology::Data {
  struct NodeHash {
    const Data* d;
    std::size_t operator()(NodeId id) const { return d->hash_node(id); }
  };
  struct NodeEq {
    const Data* d;
    bool operator()(NodeId x, NodeId y) const { return d->equal_nodes(x, y); }
  };
  struct CompHash {
    const Data* d;
    std::size_t operator()(std::uint32_t i) const { return d->hash_component(i); }
  };
  struct CompEq {
    const Data* d;
    bool operator()(std::uint32_t x, std::uint32_t y) const { return d->equal_components(x, y); }
  };

  std::optional<IriId> ontology_iri;
  std::optional<IriId> version_iri;
  std::vector<std::pair<std::string, std::string>> prefixes;
  StringTable iris;
  StringTable strs;
  std::vector<Node> nodes;
  // Operands of all nodes and components one after another; each owner keeps a first position and
  // a count. Growth can move the array, so owners store positions rather than pointers.
  std::vector<NodeId> operands;
  std::vector<Component> components;
  IdTable node_index;
  // Name nodes (a name kind, an IRI of this ontology, nothing else) by kind
  // and IRI id instead of in node_index: IRI ids are dense and new ones come
  // last, so finding or adding a name touches memory that is already hot.
  std::vector<NodeId> names_by_iri[kNameSlots];
  // Set once a name node with an IRI id beyond the table went to node_index.
  bool names_in_index = false;
  // Holds component positions, and hashing or comparing one reads components and operands. A
  // component therefore has to be in place before its position is inserted or looked up.
  absl::flat_hash_set<std::uint32_t, CompHash, CompEq> comp_index{0, CompHash{this}, CompEq{this}};
  // False after a bulk that added something, until ensure_comp_index fills the index again.
  bool comps_indexed = true;
  bool bulk = false;
  // Position of the first component added in the running bulk; those before it are already
  // distinct and indexed.
  std::uint32_t bulk_start = 0;
  std::vector<NodeId> scratch;

  std::span<const NodeId> span(std::uint32_t first, std::uint32_t count) const {
    return std::span<const NodeId>(operands.data() + first, count);
  }

  // Takes the fields separately so that a node can be looked up before it exists. It has to cover
  // the same fields as the comparison in make, and the last steps spread the bits into the upper
  // half, where IdTable takes its tag.
  static std::size_t hash_node(NodeKind kind, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                               std::span<const NodeId> args) {
    std::uint64_t h = mix(static_cast<std::uint64_t>(kind), a);
    h = mix(h, (static_cast<std::uint64_t>(b) << 32) | c);
    for (NodeId x : args) h = mix(h, x);
    h = mix(h, args.size());
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
  std::size_t hash_node(NodeId id) const {
    const Node& n = nodes[id];
    return hash_node(n.kind, n.a, n.b, n.c, span(n.first, n.count));
  }
  // Compares operands by id without descending into them: equal operands were given the same id
  // when they were made.
  bool equal_nodes(NodeId x, NodeId y) const {
    if (x == y) return true;
    const Node& p = nodes[x];
    const Node& q = nodes[y];
    if (p.kind != q.kind || p.a != q.a || p.b != q.b || p.c != q.c || p.count != q.count) return false;
    auto sp = span(p.first, p.count);
    auto sq = span(q.first, q.count);
    return std::equal(sp.begin(), sp.end(), sq.begin());
  }
  // Arguments count in the order given, so SubClassOf(A, B) and SubClassOf(B, A) are different
  // components. Annotations were sorted by add_component, so their original order has no effect.
  std::size_t hash_component(std::uint32_t i) const {
    const Component& c = components[i];
    std::uint64_t h = mix(static_cast<std::uint64_t>(c.kind), c.count);
    for (NodeId x : span(c.first, c.count)) h = mix(h, x);
    h = mix(h, c.ann_count);
    for (NodeId x : span(c.ann_first, c.ann_count)) h = mix(h, x);
    return static_cast<std::size_t>(h);
  }
  bool equal_components(std::uint32_t x, std::uint32_t y) const {
    if (x == y) return true;
    const Component& p = components[x];
    const Component& q = components[y];
    if (p.kind != q.kind || p.count != q.count || p.ann_count != q.ann_count) return false;
    auto a1 = span(p.first, p.count), a2 = span(q.first, q.count);
    auto b1 = span(p.ann_first, p.ann_count), b2 = span(q.ann_first, q.ann_count);
    return std::equal(a1.begin(), a1.end(), a2.begin()) && std::equal(b1.begin(), b1.end(), b2.begin());
  }

  // True for nodes that names_by_iri can hold. The bound on a keeps an arbitrary number from
  // forcing a huge table, since the tables are indexed by IRI id.
  bool is_name(NodeKind kind, std::size_t count, std::uint32_t a, std::uint32_t b, std::uint32_t c) const {
    return count == 0 && b == kNone && c == kNone && a < iris.size() && name_slot(kind) < kNameSlots;
  }
  void ensure_comp_index() {
    if (comps_indexed) return;
    comp_index.reserve(components.size());
    for (std::uint32_t i = 0; i < components.size(); ++i) comp_index.insert(i);
    comps_indexed = true;
  }
  void ensure_index() { ensure_comp_index(); }

  // Returns the position of the first operand added. The limit is checked before anything changes
  // and keeps positions within 32 bits.
  std::uint32_t push_operands(std::span<const NodeId> args) {
    if (operands.size() + args.size() >= kNone) throw std::length_error("operand array full");
    auto first = static_cast<std::uint32_t>(operands.size());
    operands.insert(operands.end(), args.begin(), args.end());
    return first;
  }

  // Returns the existing node with the same content or appends a new one. Checks and allocation
  // come first, then the lookup that may insert, then the writes.
  NodeId make(NodeKind kind, std::span<const NodeId> args, std::uint32_t a, std::uint32_t b,
              std::uint32_t c) {
    // Keeps new ids below kNone, which marks "no id", and leaves room for the id + 1 that IdTable
    // stores.
    if (nodes.size() >= kNone - 1) throw std::length_error("node arena full");
    // Operands must already exist, so a node refers only to nodes with smaller ids and the graph
    // can't contain cycles.
    for (NodeId x : args) {
      if (x >= nodes.size()) throw std::out_of_range("operand is not a node of this ontology");
    }
    if (operands.size() + args.size() >= kNone) throw std::length_error("operand array full");
    // Room first, so nothing can fail once the index holds the new id; an
    // equal node is then found without writing anything.
    if (nodes.size() == nodes.capacity()) nodes.reserve(std::max<std::size_t>(64, nodes.size() * 2));
    if (operands.capacity() - operands.size() < args.size()) {
      // Operands taken from this very array would move with it.
      if (!args.empty() && std::less_equal<>()(operands.data(), args.data()) &&
          std::less<>()(args.data(), operands.data() + operands.size())) {
        // The copy lies outside the operand array, so the repeated call passes the overlap test
        // and grows the array safely for it.
        std::vector<NodeId> copy(args.begin(), args.end());
        return make(kind, copy, a, b, c);
      }
      operands.reserve(std::max(operands.size() * 2, operands.size() + args.size()));
    }
    auto id = static_cast<NodeId>(nodes.size());
    if (is_name(kind, args.size(), a, b, c)) return make_name(kind, a, id);
    // A name kind whose id isn't a known IRI goes to node_index. With 10 IRIs, a name for id 50
    // lands there; once 51 IRIs exist the same name qualifies for the tables, and this flag tells
    // make_name to look in node_index first.
    if (name_slot(kind) < kNameSlots && args.empty()) names_in_index = true;
    NodeId found = node_index.find_or_insert(hash_node(kind, a, b, c, args), id, [&](NodeId other) {
      const Node& q = nodes[other];
      if (q.kind != kind || q.a != a || q.b != b || q.c != c || q.count != args.size()) return false;
      auto sq = span(q.first, q.count);
      return std::equal(sq.begin(), sq.end(), args.begin());
    });
    // Any other id is an existing node. If it is the offered one, the index already holds it, so
    // the node must be appended before returning.
    if (found != id) return found;
    Node n;
    n.kind = kind;
    n.a = a;
    n.b = b;
    n.c = c;
    n.first = static_cast<std::uint32_t>(operands.size());
    n.count = static_cast<std::uint32_t>(args.size());
    operands.insert(operands.end(), args.begin(), args.end());
    nodes.push_back(n);
    return id;
  }

  // `id` is the next node id; room for one more node is already made.
  NodeId make_name(NodeKind kind, IriId iri, NodeId id) {
    auto& slot = names_by_iri[name_slot(kind)];
    // is_name has ensured that iri is below iris.size(), so this size always covers it. Growing to
    // at least double avoids a resize for each new IRI.
    if (slot.size() <= iri) slot.resize(std::max<std::size_t>(iris.size(), slot.size() * 2), kNone);
    if (slot[iri] != kNone) return slot[iri];
    if (names_in_index) {
      NodeId found = node_index.find(hash_node(kind, iri, kNone, kNone, {}), [&](NodeId other) {
        const Node& q = nodes[other];
        return q.kind == kind && q.a == iri && q.b == kNone && q.c == kNone && q.count == 0;
      });
      // Remembers the node found in node_index, so the next request for this name is answered by
      // the table alone.
      if (found != kNone) return slot[iri] = found;
    }
    Node n;
    n.kind = kind;
    n.a = iri;
    n.first = static_cast<std::uint32_t>(operands.size());
    n.count = 0;
    nodes.push_back(n);
    return slot[iri] = id;
  }
};

// Returns an empty string if ns can begin an IRI, otherwise a phrase giving the reason. The
// character checks always apply; the scheme is required only when absolute is set.
std::string iri_start_problem(std::string_view ns, bool absolute) {
  for (unsigned char c : ns) {
    if (c < 0x20 || c == 0x7F) return "it contains control characters";
    if (c == ' ') return "it contains whitespace";
    if (core::is_excluded_iri_char(c)) return fmt::format("it contains '{}'", static_cast<char>(c));
  }
  if (!absolute) return {};
  // An absolute IRI: a letter, then letters, digits, '+', '-' or '.', then ':'.
  auto colon = ns.find(':');
  bool scheme = colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(ns[0]));
  for (std::size_t i = 1; scheme && i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(ns[i]);
    scheme = std::isalnum(c) || c == '+' || c == '-' || c == '.';
  }
  if (!scheme) return "it is not an absolute IRI (scheme:...)";
  return {};
}

// A value outside the enum gives "?" rather than a read past the table.
std::string_view node_kind_name(NodeKind kind) {
  auto i = static_cast<std::size_t>(kind);
  return i < kNodeKindCount ? kNodeNames[i] : std::string_view("?");
}

std::string_view component_kind_name(ComponentKind kind) {
  auto i = static_cast<std::size_t>(kind);
  return i < kComponentKindCount ? kComponentNames[i] : std::string_view("?");
}

bool is_cardinality_kind(NodeKind k) {
  switch (k) {
    case NodeKind::ObjectMinCardinality:
    case NodeKind::ObjectMaxCardinality:
    case NodeKind::ObjectExactCardinality:
    case NodeKind::DataMinCardinality:
    case NodeKind::DataMaxCardinality:
    case NodeKind::DataExactCardinality:
      return true;
    default:
      return false;
  }
}

// The special members are defined here because destroying the unique_ptr needs the complete Data
// type. A moved-from Ontology has a null d_ and may only be destroyed or assigned to.
Ontology::Ontology() : d_(std::make_unique<Data>()) {}
Ontology::~Ontology() = default;
Ontology::Ontology(Ontology&&) noexcept = default;
Ontology& Ontology::operator=(Ontology&&) noexcept = default;

std::optional<IriId> Ontology::ontology_iri() const { return d_->ontology_iri; }
std::optional<IriId> Ontology::version_iri() const { return d_->version_iri; }
void Ontology::set_ontology_iri(std::optional<IriId> iri) { d_->ontology_iri = iri; }
void Ontology::set_version_iri(std::optional<IriId> iri) { d_->version_iri = iri; }
const std::vector<std::pair<std::string, std::string>>& Ontology::prefixes() const {
  return d_->prefixes;
}
// Appends without looking for the same name, so repeated prefixes stay in the list in the order
// they were added.
void Ontology::add_prefix(std::string name, std::string iri) {
  d_->prefixes.emplace_back(std::move(name), std::move(iri));
}

// The view stays valid while more texts are interned, because text chunks never move. An unknown
// id throws std::out_of_range.
std::string_view Ontology::iri(IriId id) const { return d_->iris.get(id); }
std::string_view Ontology::str(StrId id) const { return d_->strs.get(id); }
std::size_t Ontology::iri_count() const { return d_->iris.size(); }
std::optional<IriId> Ontology::find_iri(std::string_view text) const { return d_->iris.find(text); }

// The reference can dangle once another node is made, since the node array may be reallocated.
const Node& Ontology::node(NodeId id) const { return d_->nodes.at(id); }
std::span<const NodeId> Ontology::args(NodeId id) const { return args(node(id)); }
// The span points into the shared operand array, so adding nodes or components can invalidate it.
// Copy the ids if they are needed across such calls.
std::span<const NodeId> Ontology::args(const Node& n) const { return d_->span(n.first, n.count); }
std::size_t Ontology::node_count() const { return d_->nodes.size(); }

// Gives an empty view for kinds that don't carry an IRI in a; there a may be a string id or
// unused.
std::string_view Ontology::node_iri(NodeId id) const {
  const Node& n = node(id);
  if (n.kind <= NodeKind::NamedIndividual || n.kind == NodeKind::Variable) return iri(n.a);
  return {};
}

// Any other kind gives a default view. Datatype and language are filled in only if the literal was
// made with them.
LiteralView Ontology::literal(NodeId id) const {
  const Node& n = node(id);
  LiteralView v;
  if (n.kind != NodeKind::Literal) return v;
  v.lexical = str(n.a);
  if (n.b != kNone) v.datatype = iri(n.b);
  if (n.c != kNone) v.language = str(n.c);
  return v;
}

std::string_view Ontology::anonymous_id(NodeId id) const {
  const Node& n = node(id);
  if (n.kind != NodeKind::AnonymousIndividual) return {};
  return str(n.a);
}

const std::vector<Component>& Ontology::components() const { return d_->components; }
std::size_t Ontology::component_count() const { return d_->components.size(); }
std::span<const NodeId> Ontology::args(const Component& c) const { return d_->span(c.first, c.count); }
std::span<const NodeId> Ontology::annotations(const Component& c) const {
  return d_->span(c.ann_first, c.ann_count);
}

IriId Ontology::intern_iri(std::string_view text) { return d_->iris.intern(text); }
StrId Ontology::intern_str(std::string_view text) { return d_->strs.intern(text); }

NodeId Ontology::name(NodeKind kind, IriId iri_id) {
  // A name seen before is read from its table, without make's checks (the
  // readers ask for one per mention of an entity).
  if (const std::size_t s = name_slot(kind); s < kNameSlots) {
    const auto& slot = d_->names_by_iri[s];
    if (iri_id < slot.size() && slot[iri_id] != kNone) return slot[iri_id];
  }
  return d_->make(kind, {}, iri_id, kNone, kNone);
}

// The label is interned as a string, not as an IRI, so the same label always leads to the same
// individual within this ontology.
NodeId Ontology::anonymous_individual(std::string_view node_id) {
  return d_->make(NodeKind::AnonymousIndividual, {}, intern_str(node_id), kNone, kNone);
}

NodeId Ontology::literal(std::string_view lexical, std::optional<std::string_view> datatype,
                         std::optional<std::string_view> language) {
  StrId lex = intern_str(lexical);
  // A missing datatype or language is stored as kNone, which is part of the node's identity: a
  // literal with no datatype and one naming a datatype are different nodes, even with the same
  // text.
  IriId dt = datatype ? intern_iri(*datatype) : kNone;
  StrId lang = language ? intern_str(*language) : kNone;
  return d_->make(NodeKind::Literal, {}, lex, dt, lang);
}

NodeId Ontology::make(NodeKind kind, std::span<const NodeId> args, std::uint32_t a, std::uint32_t b,
                      std::uint32_t c) {
  return d_->make(kind, args, a, b, c);
}

// Property and value stay at positions 0 and 1, and only the nested annotations are sorted and
// stripped of repeats. Property 5, value 9 and nested {4, 2, 4} become {5, 9, 2, 4}, so the order
// of nesting doesn't create a second node.
NodeId Ontology::annotation(NodeId property, NodeId value, std::span<const NodeId> nested) {
  std::vector<NodeId> ops;
  ops.reserve(2 + nested.size());
  ops.push_back(property);
  ops.push_back(value);
  std::size_t start = ops.size();
  ops.insert(ops.end(), nested.begin(), nested.end());
  std::sort(ops.begin() + static_cast<std::ptrdiff_t>(start), ops.end());
  ops.erase(std::unique(ops.begin() + static_cast<std::ptrdiff_t>(start), ops.end()), ops.end());
  return d_->make(NodeKind::Annotation, ops, kNone, kNone, kNone);
}

// Returns false and leaves the list as it was if an equal component exists. During a bulk it
// always returns true, and copies go in end_bulk.
bool Ontology::add_component(ComponentKind kind, std::span<const NodeId> args,
                             std::span<const NodeId> annotations) {
  Data& d = *d_;
  if (!d.bulk) d.ensure_comp_index();
  if (d.components.size() >= kNone - 1) throw std::length_error("component list full");
  for (NodeId x : args) {
    if (x >= d.nodes.size()) throw std::out_of_range("operand is not a node of this ontology");
  }
  // Remembered so that the operands of a rejected duplicate can be cut off again.
  std::size_t old_ops = d.operands.size();
  Component c;
  c.kind = kind;
  c.first = d.push_operands(args);
  c.count = static_cast<std::uint32_t>(args.size());
  d.scratch.assign(annotations.begin(), annotations.end());
  // Makes the annotations a set: {7, 3, 7} is stored as {3, 7}. The hash and comparison of
  // components depend on this order.
  std::sort(d.scratch.begin(), d.scratch.end());
  d.scratch.erase(std::unique(d.scratch.begin(), d.scratch.end()), d.scratch.end());
  c.ann_first = d.push_operands(d.scratch);
  c.ann_count = static_cast<std::uint32_t>(d.scratch.size());
  auto id = static_cast<std::uint32_t>(d.components.size());
  d.components.push_back(c);
  if (d.bulk) return true;
  // Inserting hashes the component through its position, so it had to be appended first and is
  // taken back if an equal one is found.
  auto [it, inserted] = d.comp_index.insert(id);
  if (!inserted) {
    d.components.pop_back();
    d.operands.resize(old_ops);
    return false;
  }
  return true;
}

// A second call within a bulk changes nothing. The index is completed first because end_bulk looks
// up the new components in it to find those that existed before.
void Ontology::begin_bulk() {
  Data& d = *d_;
  if (d.bulk) return;
  d.ensure_comp_index();
  d.bulk = true;
  d.bulk_start = static_cast<std::uint32_t>(d.components.size());
}

// Removes copies among the components added since begin_bulk, and copies of older ones. Survivors
// keep their order but may change position, so positions taken during a bulk don't hold
// afterwards.
void Ontology::end_bulk() {
  Data& d = *d_;
  if (!d.bulk) return;
  d.bulk = false;
  std::size_t n = d.components.size();
  // With nothing added the index is still complete, so it is kept.
  if (d.bulk_start == n) return;
  // Components added in bulk, grouped by content hash; equal components have
  // equal hashes because their nodes are shared. 32 bits of the hash group
  // them; runs of equal keys are compared in full. A large bulk is split by
  // the top bits of the key into groups that are hashed, sorted and scanned
  // side by side: equal keys share a group, and each group keeps id order,
  // so the same copies go as in one pass.
  using Keyed = std::pair<std::uint32_t, std::uint32_t>;
  const std::size_t m = n - d.bulk_start;
  const bool parallel = m >= kParallelBulkComponents && core::can_run_side_by_side();
  const std::size_t groups = parallel ? kBulkGroups : 1;
  // One byte per component rather than a packed bool vector: tasks running side by side mark
  // different components and must not write to the same byte.
  std::vector<std::uint8_t> drop(n, 0);
  // The end of chunk t is the start of chunk t + 1, so rounding leaves no gap: for 262,150
  // components the first chunk has 32,768 and the second 32,769.
  auto chunk_of = [&](std::size_t t) { return std::pair{d.bulk_start + m * t / groups, d.bulk_start + m * (t + 1) / groups}; };
  // With 8 groups, key 0xA0000000 begins with the bits 101 and goes to group 5. A single group is
  // handled apart and ignores the key.
  auto group_of = [&](std::uint32_t key) { return groups == 1 ? 0 : key >> (32 - kBulkGroupBits); };
  // Keys in id order; then, per chunk of ids, how many fall in each group.
  auto keys = std::make_unique_for_overwrite<Keyed[]>(m);
  std::vector<std::array<std::size_t, kBulkGroups>> counts(groups);
  std::vector<std::function<void()>> steps;
  for (std::size_t t = 0; t < groups; ++t) {
    steps.emplace_back([&, t] {
      const auto [from, to] = chunk_of(t);
      counts[t].fill(0);
      for (std::size_t i = from; i < to; ++i) {
        std::uint64_t h = d.hash_component(static_cast<std::uint32_t>(i));
        // Folds both halves of the hash together, so all 64 bits have a say in the 32-bit key.
        const auto key = static_cast<std::uint32_t>(h ^ (h >> 32));
        keys[i - d.bulk_start] = {key, static_cast<std::uint32_t>(i)};
        ++counts[t][group_of(key)];
      }
    });
  }
  core::run_pulled(steps, parallel, kBulkGroups);
  // Each group's room, its chunks' shares in chunk order.
  auto grouped = std::make_unique_for_overwrite<Keyed[]>(m);
  // Turns the counts into write positions. If two chunks hold 2 and 3 keys of group 0, and 1 and 4
  // of group 1, the chunks write group 0 from 0 and 2, and group 1 from 5 and 6; the groups start
  // at 0 and 5 and end at 10.
  std::array<std::size_t, kBulkGroups + 1> group_start{};
  std::vector<std::array<std::size_t, kBulkGroups>> at(groups);
  for (std::size_t g = 0; g < groups; ++g) {
    std::size_t end = group_start[g];
    for (std::size_t t = 0; t < groups; ++t) at[t][g] = end, end += counts[t][g];
    group_start[g + 1] = end;
  }
  steps.clear();
  for (std::size_t t = 0; t < groups; ++t) {
    // Each chunk writes only to its own share of a group, so the tasks need no locks. Chunks
    // follow id order and each is read in id order, so every group ends up in id order too.
    steps.emplace_back([&, t] {
      const auto [from, to] = chunk_of(t);
      for (std::size_t i = from; i < to; ++i) {
        const Keyed& k = keys[i - d.bulk_start];
        grouped[at[t][group_of(k.first)]++] = k;
      }
    });
  }
  core::run_pulled(steps, parallel, kBulkGroups);
  steps.clear();
  for (std::size_t g = 0; g < groups; ++g) {
    steps.emplace_back([&, g] {
      // The keys in id order are done with: their room is the sort's.
      const std::size_t size = group_start[g + 1] - group_start[g];
      std::span<Keyed> order(grouped.get() + group_start[g], size);
      // The sort has to keep equal keys in id order, because the scan below keeps the first copy
      // it meets.
      core::radix_sort_by_first(order, std::span<Keyed>(keys.get() + group_start[g], size));
      for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && order[j].first == order[i].first) ++j;
        // Within a run of equal hashes, keep each distinct component's first copy.
        for (std::size_t a = i; a < j; ++a) {
          // A component already marked equals an earlier one in the run, which has been compared
          // with all that follow.
          if (drop[order[a].second]) continue;
          for (std::size_t b = a + 1; b < j; ++b) {
            if (!drop[order[b].second] && d.equal_components(order[a].second, order[b].second)) drop[order[b].second] = 1;
          }
        }
        i = j;
      }
    });
  }
  core::run_pulled(steps, parallel, kBulkGroups);
  // Earlier components (added before the bulk) win over bulk copies.
  for (std::uint32_t i = d.bulk_start; i < n && !d.comp_index.empty(); ++i) {
    if (drop[i]) continue;
    // Finds an older component with equal content by hashing component i, though i itself isn't in
    // the index. This must come before the compaction below, which overwrites positions.
    auto it = d.comp_index.find(i);
    if (it != d.comp_index.end() && *it != i) drop[i] = true;
  }
  // Slides the survivors down over the dropped ones. If the bulk holds 100 to 104 and 102 is
  // dropped, 103 moves to 102 and 104 to 103. Operands of dropped components stay in the operand
  // array.
  std::size_t out = d.bulk_start;
  for (std::size_t i = d.bulk_start; i < n; ++i) {
    if (!drop[i]) d.components[out++] = d.components[i];
  }
  d.components.resize(out);
  // The index holds only the components from before the bulk; rebuild lazily.
  d.comp_index = decltype(d.comp_index)(0, Data::CompHash{&d}, Data::CompEq{&d});
  // Makes the next add_component outside a bulk, begin_bulk or reserve_for_document fill the index
  // from the compacted list.
  d.comps_indexed = false;
}

// Takes the document's size in bytes. For 1 MiB it makes room for 32,768 more nodes, 65,536
// operands, 32,768 components and 4,096 entries in node_index. Larger documents still work, since
// everything can grow.
void Ontology::reserve_for_document(std::size_t bytes) {
  Data& d = *d_;
  d.ensure_index();
  // Rough densities of typical documents; only avoids repeated regrowth.
  std::size_t nodes = bytes / 32, components = bytes / 32;
  d.nodes.reserve(d.nodes.size() + nodes);
  d.operands.reserve(d.operands.size() + bytes / 16);
  d.components.reserve(d.components.size() + components);
  // Capacity never touched costs no memory, but every page of a hash table
  // gets probed: size it for the usual count, growth covers the rest.
  d.node_index.reserve(d.node_index.size() + bytes / 256);  // name nodes are kept apart
  // During a bulk nothing is inserted into the component index, so room there would go unused.
  if (!d.bulk) d.comp_index.reserve(d.comp_index.size() + components);
  // Filled from end to end: a page fault per 2 MiB rather than per 4 KiB.
  core::advise_huge_pages_for(d.nodes);
  core::advise_huge_pages_for(d.operands);
  core::advise_huge_pages_for(d.components);
}


}  // namespace kavrendil::owl
