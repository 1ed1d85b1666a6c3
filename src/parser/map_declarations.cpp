// Declarations, which the mapping takes before any other component: the
// declared IRIs in byte order of their texts (so two loads of one file give
// the same entity ids), and that work started on a thread of its own while
// the reader is still going (DeclarationsAhead), taken by map_ontology when
// the whole document declares exactly what it saw.
#include "parser/internal/mapper.hpp"

#include <array>
#include <functional>
#include <memory>

#include "core/limits.hpp"
#include "core/parallel.hpp"

namespace kavrendil::parser::mapper {

std::optional<EntityKind> declaration_kind(NodeKind kind) {
  switch (kind) {
    case NodeKind::Class: return EntityKind::Class;
    case NodeKind::ObjectProperty: return EntityKind::ObjectProperty;
    case NodeKind::AnnotationProperty: return EntityKind::AnnotationProperty;
    case NodeKind::DataProperty: return EntityKind::DataProperty;
    case NodeKind::NamedIndividual: return EntityKind::Individual;
    default: return std::nullopt;  // Declaration(Datatype) takes no part
  }
}

namespace {

// Puts model IRIs in byte order of their texts. IRIs of one ontology mostly
// share a long namespace, so the texts are compared past their common prefix
// (the order is the same) and fetched once rather than per comparison.
template <typename TextOf>
void sort_by_text(std::vector<std::uint32_t>& ids, TextOf text_of, bool side_by_side = true) {
  if (ids.size() < 2) return;
  std::vector<std::pair<std::string_view, std::uint32_t>> texts;
  texts.reserve(ids.size());
  std::string_view first = text_of(ids[0]);
  std::size_t common = first.size();
  for (std::uint32_t id : ids) {
    std::string_view x = text_of(id);
    std::size_t n = std::min(common, x.size());
    std::size_t i = 0;
    while (i < n && x[i] == first[i]) ++i;
    common = i;
    texts.emplace_back(x, id);
  }
  // The first eight bytes after the prefix, big-endian and zero-padded, order
  // two texts whenever they differ; equal keys fall back to the texts.
  struct Keyed {
    std::uint64_t key;
    std::string_view text;
    std::uint32_t id;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(texts.size());
  for (auto& [x, id] : texts) {
    x.remove_prefix(common);
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
      key = (key << 8) | (i < x.size() ? static_cast<unsigned char>(x[i]) : 0u);
    keyed.push_back(Keyed{key, x, id});
  }
  auto less = [](const Keyed& a, const Keyed& b) { return a.key != b.key ? a.key < b.key : a.text < b.text; };
  // The texts are distinct, so the order is total and any sort gives it:
  // large lists are cut at keys drawn from a sample into four ranges (equal
  // keys fall in one), which are sorted side by side and need no merging.
  if (side_by_side && keyed.size() >= (1u << 15) && core::can_run_side_by_side()) {
    constexpr std::size_t kRanges = 4;
    constexpr std::size_t kSample = 1024;
    std::array<std::uint64_t, kSample> sample;
    for (std::size_t i = 0; i < kSample; ++i) sample[i] = keyed[i * keyed.size() / kSample].key;
    std::sort(sample.begin(), sample.end());
    std::array<std::uint64_t, kRanges - 1> cuts;
    for (std::size_t r = 1; r < kRanges; ++r) cuts[r - 1] = sample[r * kSample / kRanges];
    auto range_of = [&](std::uint64_t key) {
      std::size_t r = 0;
      for (std::uint64_t c : cuts) r += key >= c;
      return r;
    };
    std::array<std::size_t, kRanges + 1> starts{};
    for (const Keyed& k : keyed) ++starts[range_of(k.key) + 1];
    for (std::size_t r = 1; r <= kRanges; ++r) starts[r] += starts[r - 1];
    std::vector<Keyed> ranged(keyed.size());
    std::array<std::size_t, kRanges> next;
    std::copy(starts.begin(), starts.begin() + kRanges, next.begin());
    for (const Keyed& k : keyed) ranged[next[range_of(k.key)]++] = k;
    std::vector<std::function<void()>> sorts;
    for (std::size_t r = 0; r < kRanges; ++r) {
      sorts.emplace_back([&, r] {
        std::sort(ranged.begin() + static_cast<std::ptrdiff_t>(starts[r]),
                  ranged.begin() + static_cast<std::ptrdiff_t>(starts[r + 1]), less);
      });
    }
    core::run_side_by_side(sorts);
    keyed = std::move(ranged);
  } else {
    std::sort(keyed.begin(), keyed.end(), less);
  }
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = keyed[i].id;
}

}  // namespace

void sort_by_iri_text(const owl::Ontology& parsed, std::vector<owl::IriId>& ids) {
  sort_by_text(ids, [&](owl::IriId id) { return parsed.iri(id); });
}

core::CoreOntology fresh_ontology(const LoadOptions& options) {
  core::CoreOntology o = core::new_core_ontology();
  core::ResourceLimits limits;
  limits.max_entities = options.max_entities;
  limits.max_axioms = options.max_axioms;
  core::set_limits(o, limits);
  return o;
}

}  // namespace kavrendil::parser::mapper

namespace kavrendil::parser {

using core::EntityId;
using mapper::ComponentKind;
using mapper::ComponentMapper;
using mapper::Declared;
using mapper::declaration_kind;
using mapper::fresh_ontology;
using mapper::kind_bit;
using mapper::registered_kind;
using mapper::sort_by_text;

void DeclarationsAhead::Work::run() {
  try {
    absl::flat_hash_map<owl::IriId, std::uint32_t> at;
    at.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) at.emplace(order[i], static_cast<std::uint32_t>(i));
    found.assign(order.size(), Declared{});
    for (std::size_t i = 0; i < seen.size(); ++i) {
      Declared& d = found[at.at(seen[i])];
      d.kinds |= kind_bit(seen_kinds[i]);
      d.last = seen_kinds[i];
    }
    std::vector<std::uint32_t> positions(order.size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<std::uint32_t>(i);
    // One thread: the reader, still at work, needs the others.
    sort_by_text(positions, [&](std::uint32_t p) { return texts[p]; }, false);
    sorted.resize(positions.size());
    std::vector<std::string_view> sorted_texts(positions.size());
    kinds.resize(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
      sorted[i] = order[positions[i]];
      sorted_texts[i] = texts[positions[i]];
      kinds[i] = registered_kind(found[positions[i]]);
    }
    entity_of.assign(std::size_t{*std::max_element(order.begin(), order.end())} + 1, ComponentMapper::kNoEntity);
    for (std::size_t i = 0; i < sorted.size(); ++i) entity_of[sorted[i]] = static_cast<EntityId>(i);
    ontology = fresh_ontology(options);
    declared = sorted.size() <= options.max_entities &&
               core::declare_fresh_entities(ontology, sorted_texts, kinds, false);
    // The told axioms' room, while the reader goes on: as the mapping's,
    // the components but the declarations met so far, and a margin, as
    // the count is estimated (short of the mapping's, it would move).
    const std::uint64_t components = estimate->load(std::memory_order_acquire);
    if (declared && components != kNoEstimate && components > seen.size()) {
      const std::uint64_t room = components - seen.size() + components / 64 + 64;
      core::reserve_loaded_axioms(ontology, std::min<std::uint64_t>(room, options.max_axioms), true);
    }
  } catch (...) {
    declared = false;  // the mapping does the work itself
  }
}

DeclarationsAhead::DeclarationsAhead() = default;
DeclarationsAhead::~DeclarationsAhead() = default;

bool DeclarationsAhead::taken() const { return work_ && work_->taken; }

void DeclarationsAhead::stop() {
  if (!work_) return;
  if (work_->thread.joinable()) work_->thread.join();
  work_->declared = false;
}

void DeclarationsAhead::expect_components(std::uint64_t estimate) {
  estimate_.store(estimate, std::memory_order_release);
}

void DeclarationsAhead::start(const owl::Ontology& so_far, const LoadOptions& options, std::size_t min_declarations) {
  if (work_) return;
  try {
    auto work = std::make_unique<Work>();
    work->options = options;
    work->estimate = &estimate_;
    std::vector<bool> met(so_far.iri_count());
    const std::size_t n = so_far.components().size();
    work->seen.reserve(n);
    work->seen_kinds.reserve(n);
    work->order.reserve(n);
    for (const owl::Component& c : so_far.components()) {
      if (c.kind != ComponentKind::Declaration || c.count != 1) continue;
      const owl::Node& node = so_far.node(so_far.args(c)[0]);
      auto k = declaration_kind(node.kind);
      if (!k) continue;
      work->seen.push_back(node.a);
      work->seen_kinds.push_back(*k);
      if (node.a >= met.size()) met.resize(std::size_t{node.a} + 1);
      if (!met[node.a]) {
        met[node.a] = true;
        work->order.push_back(node.a);
      }
    }
    if (work->order.size() < min_declarations) return;
    work->texts.reserve(work->order.size());
    for (owl::IriId id : work->order) work->texts.push_back(so_far.iri(id));
    Work* w = work.get();
    work->thread = std::jthread([w] { w->run(); });
    work_ = std::move(work);
  } catch (...) {
    // No memory or no thread to be had: the mapping does the work itself.
  }
}

}  // namespace kavrendil::parser
