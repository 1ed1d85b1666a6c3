// map_ontology: the order of the whole mapping. Declarations first (see
// map_declarations.cpp), then datatype definitions, then every other
// component in document order, dispatched by family to the map_*.cpp files
// (see internal/mapper.hpp), data property ranges last; on large documents
// the common told axioms are worked out ahead side by side and stored in one
// batch beside the loop.
#include "parser/internal/mapper.hpp"

#include <array>
#include <functional>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "core/cancel.hpp"
#include "core/limits.hpp"
#include "core/parallel.hpp"

namespace kavrendil::parser {

using core::EntityId;
using core::EntityKind;
using mapper::ComponentKind;
using mapper::ComponentMapper;
using mapper::Declared;
using mapper::declaration_kind;
using mapper::fresh_ontology;
using mapper::kClassAndIndividual;
using mapper::leaves_store_alone;
using mapper::registered_kind;
using mapper::sort_by_iri_text;

namespace {

// Documents with this many components have their common axioms worked out
// ahead on this many threads, in this many chunks, which the threads take in
// turn: a thread the machine runs late leaves its share to the others.
constexpr std::size_t kPremapComponents = 1u << 14;
constexpr std::size_t kPremapThreads = 8;
constexpr std::size_t kPremapChunks = 64;
// How many components ahead of the one being stored its successors' memory
// is fetched.
constexpr std::size_t kPrefetchAhead = 12;
// From this many told axioms worked out ahead, their batch may go into the
// store beside the rest of the mapping.
constexpr std::size_t kParallelBatchAxioms = std::size_t{1} << 14;

}  // namespace

namespace mapper {

void ComponentMapper::map_component(const owl::Component& c) {
  auto a = src.args(c);
  switch (c.kind) {
    case ComponentKind::Declaration:
    case ComponentKind::Import:
    case ComponentKind::OntologyAnnotation:
    case ComponentKind::AnnotationAssertion:
    case ComponentKind::SubAnnotationPropertyOf:
    case ComponentKind::AnnotationPropertyDomain:
    case ComponentKind::AnnotationPropertyRange: return map_non_logical(c.kind);
    case ComponentKind::SubClassOf: return map_subclass_of(a);
    case ComponentKind::EquivalentClasses: return map_equivalent_classes(a);
    case ComponentKind::DisjointClasses: return map_disjoint_classes(a);
    case ComponentKind::DisjointUnion: return map_disjoint_union(a);
    case ComponentKind::SubObjectPropertyOf: return map_sub_object_property_of(a);
    case ComponentKind::EquivalentObjectProperties: return map_equivalent_object_properties(a);
    case ComponentKind::DisjointObjectProperties: return map_disjoint_object_properties(a);
    case ComponentKind::InverseObjectProperties: return map_inverse_object_properties(a);
    case ComponentKind::ObjectPropertyDomain: return map_property_domain_range(a, true);
    case ComponentKind::ObjectPropertyRange: return map_property_domain_range(a, false);
    case ComponentKind::FunctionalObjectProperty:
    case ComponentKind::InverseFunctionalObjectProperty:
    case ComponentKind::ReflexiveObjectProperty:
    case ComponentKind::IrreflexiveObjectProperty:
    case ComponentKind::AsymmetricObjectProperty: return map_simple_characteristic(c.kind, a);
    case ComponentKind::SymmetricObjectProperty: return map_symmetric_transitive(true, a);
    case ComponentKind::TransitiveObjectProperty: return map_symmetric_transitive(false, a);
    case ComponentKind::SubDataPropertyOf:
    case ComponentKind::EquivalentDataProperties:
    case ComponentKind::DisjointDataProperties:
    case ComponentKind::DataPropertyDomain:
    case ComponentKind::DataPropertyRange:
    case ComponentKind::FunctionalDataProperty: return map_data_property_axiom(c.kind, a);
    case ComponentKind::DatatypeDefinition: return map_datatype_definition(a);
    case ComponentKind::HasKey: return map_has_key(a);
    case ComponentKind::SameIndividual: return map_same_individual(a);
    case ComponentKind::DifferentIndividuals: return map_different_individuals(a);
    case ComponentKind::ClassAssertion: return map_class_assertion(a);
    case ComponentKind::ObjectPropertyAssertion: return map_object_property_assertion(a);
    case ComponentKind::NegativeObjectPropertyAssertion: return map_negative_object_property_assertion(a);
    case ComponentKind::DataPropertyAssertion: return map_data_property_assertion(a, false);
    case ComponentKind::NegativeDataPropertyAssertion: return map_data_property_assertion(a, true);
    case ComponentKind::DLSafeRule: return map_rule(a);
  }
}

}  // namespace mapper

std::expected<MappedOntology, LoadError> map_ontology(const owl::Ontology& parsed, const LoadOptions& options,
                                                      DeclarationsAhead* ahead) {
  MappedOntology out{fresh_ontology(options), core::ParseMeta{}};
  // Ctrl-C: the loop below looks every few thousand components, on whichever
  // thread runs it, and the steps around it look between them. A cancelled
  // mapping drops everything it made.
  const std::optional<core::CancelToken> cancel = core::current_cancel();
  auto cancelled = [&] { return cancel && cancel->is_set(); };
  bool stopped = false;
  const auto cancelled_error = [] { return std::unexpected(LoadError::parse(core::kLoadCancelledText)); };

  // IRIs are taken in byte order of their texts below.
  auto kind_set = [](std::uint16_t bits) {
    std::set<EntityKind> out;
    for (unsigned c = 0; c < 9; ++c) {
      if (bits & (1u << c)) out.insert(static_cast<EntityKind>(c));
    }
    return out;
  };
  // By the parsed model's IRI id (kinds 0: not declared).
  std::vector<Declared> declared(parsed.iri_count());
  std::vector<owl::IriId> declared_iris;
  std::vector<std::string> local_warnings;

  const auto& components = parsed.components();
  // Components that may give told axioms (an upper bound, bar the few that
  // give several), for room in the store at once.
  std::size_t logical_components = 0;
  // Documents mostly declare first: the pre-map work is shared out from the
  // first other component on, so every chunk has its share.
  std::size_t leading_declarations = components.size();
  // Whether any component is mapped before or after the loop below.
  bool datatype_definitions = false, ranges = false;
  // What one range of the components holds: its first component other than
  // a declaration, the other facts above, and its declarations of entities
  // in order (IRI and kind). Large documents have their ranges read side by
  // side; the declarations are then taken in order, as one pass would.
  struct Scanned {
    std::size_t first_other = SIZE_MAX, logical = 0;
    bool datatype_definitions = false, ranges = false;
    std::vector<std::pair<owl::IriId, EntityKind>> declarations;
  };
  const std::size_t scans =
      components.size() >= kPremapComponents && core::can_run_side_by_side() ? kPremapChunks / 4 : 1;
  std::vector<Scanned> scanned(scans);
  {
    std::vector<std::function<void()>> steps;
    for (std::size_t t = 0; t < scans; ++t) {
      steps.emplace_back([&, t] {
        Scanned& out = scanned[t];
        const std::size_t from = components.size() * t / scans, to = components.size() * (t + 1) / scans;
        for (std::size_t i = from; i < to; ++i) {
          const owl::Component& c = components[i];
          if (c.kind != ComponentKind::Declaration) {
            out.datatype_definitions = out.datatype_definitions || c.kind == ComponentKind::DatatypeDefinition;
            out.ranges = out.ranges || c.kind == ComponentKind::DataPropertyRange;
            out.first_other = std::min(out.first_other, i);
            out.logical += c.kind != ComponentKind::Import && c.kind != ComponentKind::OntologyAnnotation &&
                           c.kind != ComponentKind::AnnotationAssertion &&
                           c.kind != ComponentKind::SubAnnotationPropertyOf &&
                           c.kind != ComponentKind::AnnotationPropertyDomain &&
                           c.kind != ComponentKind::AnnotationPropertyRange;
            continue;
          }
          if (c.count != 1) continue;
          const owl::Node& node = parsed.node(parsed.args(c)[0]);
          if (auto k = declaration_kind(node.kind)) out.declarations.emplace_back(node.a, *k);
        }
      });
    }
    core::run_pulled(steps, scans > 1, kPremapThreads);
  }
  for (const Scanned& part : scanned) {
    datatype_definitions = datatype_definitions || part.datatype_definitions;
    ranges = ranges || part.ranges;
    leading_declarations = std::min(leading_declarations, part.first_other);
    logical_components += part.logical;
    for (const auto& [iri, k] : part.declarations) {
      if (iri >= declared.size()) declared.resize(std::size_t{iri} + 1);
      Declared& d = declared[iri];
      const bool fresh = d.kinds == 0;
      d.kinds |= static_cast<std::uint16_t>(1u << static_cast<unsigned>(k));
      if (fresh) {
        d.last = k;
        declared_iris.push_back(iri);
        continue;
      }
      EntityKind old = d.last;
      d.last = k;
      if (old == k) continue;
      std::string_view x = parsed.iri(iri);
      if (options.strict && !kinds_compatible(kind_set(d.kinds))) {
        return std::unexpected(LoadError::parse(
            fmt::format("incompatible declaration kinds for {}: {}", x, kind_set_text(kind_set(d.kinds)))));
      }
      local_warnings.push_back(fmt::format("entity kind mismatch on declaration for {}: {} then {}; using last declaration",
                                           x, core::entity_kind_name(old), core::entity_kind_name(k)));
    }
  }
  // The work done while the document was read holds when it saw every
  // declaration there is, with the same kinds (and the same limits).
  DeclarationsAhead::Work* work = ahead != nullptr ? ahead->work_.get() : nullptr;
  if (work != nullptr && work->thread.joinable()) work->thread.join();
  bool use_ahead = work != nullptr && work->declared && work->options.max_entities == options.max_entities &&
                   work->options.max_axioms == options.max_axioms && work->order == declared_iris;
  for (std::size_t i = 0; use_ahead && i < declared_iris.size(); ++i) {
    const Declared& d = declared[declared_iris[i]];
    use_ahead = d.kinds == work->found[i].kinds && d.last == work->found[i].last;
  }
  if (use_ahead) {
    declared_iris = work->sorted;
  } else {
    sort_by_iri_text(parsed, declared_iris);
  }
  absl::flat_hash_set<std::string_view> class_individual_iris;
  for (owl::IriId key : declared_iris) {
    // Most IRIs are declared with one kind: their texts are not needed here.
    std::uint16_t bits = declared[key].kinds;
    if ((bits & (bits - 1)) == 0) continue;
    std::string_view x = parsed.iri(key);
    auto kinds = kind_set(bits);
    if (!kinds_compatible(kinds)) {
      if (options.strict) {
        return std::unexpected(
            LoadError::parse(fmt::format("incompatible declaration kinds for {}: {}", x, kind_set_text(kinds))));
      }
      local_warnings.push_back(
          fmt::format("incompatible declaration kinds for {}: {}; using last declaration", x, kind_set_text(kinds)));
    }
    if ((bits & kClassAndIndividual) == kClassAndIndividual) class_individual_iris.insert(x);
  }
  for (auto& w : local_warnings) push_warning(out.meta, std::move(w));

  if (use_ahead) {
    out.ontology = std::move(work->ontology);
    work->taken = true;
  }
  ComponentMapper m(out.ontology, out.meta, std::move(class_individual_iris), options, parsed);
  // Declared entities, in byte order of their texts. A fresh ontology takes
  // them in one step when every text is new and valid, which is the common
  // case; otherwise each is registered in turn, with its checks and warnings.
  // (The work done during the read entered them already: no texts needed.)
  std::vector<std::string_view> declared_texts;
  std::vector<EntityKind> declared_kinds;
  if (use_ahead) {
    declared_kinds = std::move(work->kinds);
  } else {
    declared_texts.reserve(declared_iris.size());
    declared_kinds.reserve(declared_iris.size());
    for (owl::IriId key : declared_iris) {
      declared_texts.push_back(parsed.iri(key));
      declared_kinds.push_back(registered_kind(declared[key]));
    }
  }
  // Large documents: the common told axioms worked out ahead, side by side
  // (see ComponentMapper::premap). Declared entity i will be EntityId i when
  // the declarations go in at once, so that work runs beside theirs.
  const bool premap = components.size() >= kPremapComponents && core::can_run_side_by_side();
  std::unique_ptr<ComponentMapper::Premapped[]> premapped_room;
  std::span<ComponentMapper::Premapped> premapped;
  // Components mapped in the loop below (the others are mapped before or after it).
  auto in_loop = [](ComponentKind kind) {
    return kind != ComponentKind::Declaration && kind != ComponentKind::DatatypeDefinition &&
           kind != ComponentKind::DataPropertyRange;
  };
  // From the last component of a chunk that may read or add to the told
  // store otherwise (`tail`, one past it; 0: none), the told axioms and the
  // definitions worked out ahead (see the loop below): how many, the shapes
  // of the told ones (a bit per shape) and the expressions the definitions
  // name (at most this many are new).
  struct Tail {
    std::size_t tail = 0, told = 0, definitions = 0, expressions = 0;
    unsigned shapes = 0;
  };
  std::array<Tail, kPremapChunks> chunk_tails{};
  // The components of chunk t: the leading declarations' share out.
  auto chunk_range = [&](std::size_t t) {
    const std::size_t from = leading_declarations;
    const std::size_t span = components.size() - from;
    return std::pair{from + span * t / kPremapChunks, from + span * (t + 1) / kPremapChunks};
  };
  auto premap_all = [&](std::span<const EntityKind> kinds) {
    // Every entry is written by its chunk (the leading declarations' by the
    // first), so the room is not written before.
    premapped_room = std::make_unique_for_overwrite<ComponentMapper::Premapped[]>(components.size());
    premapped = {premapped_room.get(), components.size()};
    m.premapped_words.assign(kPremapChunks, {});
    auto chunk = [&, kinds](std::size_t t) {
      const auto [begin, end] = chunk_range(t);
      if (t == 0) std::fill(premapped.begin(), premapped.begin() + static_cast<std::ptrdiff_t>(begin), ComponentMapper::Premapped{});
      std::vector<EntityId>& words = m.premapped_words[t];
      Tail found;
      for (std::size_t i = begin; i < end; ++i) {
        const owl::Component& c = components[i];
        premapped[i] = m.premap(c, kinds, static_cast<std::uint32_t>(t), words);
        if (!in_loop(c.kind)) continue;
        if (premapped[i].shape == ComponentMapper::kDefinition) {
          ++found.definitions;
          found.expressions += premapped[i].filler / 2;  // two words or more each
        } else if (premapped[i].shape != ComponentMapper::kNotPremapped) {
          ++found.told;
          found.shapes |= 1u << premapped[i].shape;
        } else if (!leaves_store_alone(c.kind)) {
          found = Tail{i + 1};
        }
      }
      chunk_tails[t] = found;
    };
    std::vector<std::function<void()>> chunks;
    for (std::size_t t = 0; t < kPremapChunks; ++t) chunks.emplace_back([&chunk, t] { chunk(t); });
    core::run_pulled(chunks, true, kPremapThreads);
  };
  if (use_ahead) {
    m.by_model_iri = std::move(work->entity_of);
    m.by_model_iri.resize(parsed.iri_count(), ComponentMapper::kNoEntity);
  } else {
    for (std::size_t i = 0; i < declared_iris.size(); ++i) m.remember(declared_iris[i], static_cast<EntityId>(i));
  }
  bool declared_at_once = false;
  {
    // The pre-map first, on this thread, then the declarations and the
    // store's room (only its capacity), taken by the threads left.
    std::vector<std::function<void()>> steps;
    if (premap) steps.emplace_back([&] { premap_all(declared_kinds); });
    if (use_ahead) {
      declared_at_once = true;
    } else {
      steps.emplace_back([&] {
        declared_at_once = declared_iris.size() <= options.max_entities &&
                           core::declare_fresh_entities(out.ontology, declared_texts, declared_kinds);
      });
    }
    if (premap) {
      steps.emplace_back([&] {
        core::reserve_loaded_axioms(out.ontology, std::min<std::uint64_t>(logical_components, options.max_axioms));
      });
    }
    core::run_pulled(steps, premap);
  }
  if (!declared_at_once) {
    // Nothing went in: forget the ids and the work done with them.
    for (owl::IriId key : declared_iris) m.by_model_iri[key] = ComponentMapper::kNoEntity;
    premapped = {};
    // Room for the declared entities at once, rather than growing (and
    // rehashing) step by step.
    const std::size_t n = std::min<std::size_t>(declared_iris.size(), options.max_entities);
    core::IriPool& pool = core::iri_pool_mut(out.ontology);
    pool.texts.reserve(n);
    pool.positions_by_hash.reserve(n);
    core::EntityRegistry& registry = core::entity_registry_mut(out.ontology);
    registry.records.reserve(n);
    registry.by_iri.reserve(n);
    for (std::size_t i = 0; i < declared_iris.size(); ++i)
      m.register_entity_of_kind(declared_texts[i], declared_kinds[i], declared_iris[i]);
  }

  if (cancelled()) return cancelled_error();
  if (!premap)
    core::reserve_loaded_axioms(out.ontology, std::min<std::uint64_t>(logical_components, options.max_axioms));
  for (std::size_t i = 0; datatype_definitions && i < components.size(); ++i) {
    if (components[i].kind == ComponentKind::DatatypeDefinition) m.map_component(components[i]);
  }
  if (premap) {
    m.pending.reserve(logical_components);
    m.pending_hashes.reserve(logical_components);
  }
  if (premap && premapped.empty()) {
    // The declarations went in one by one: the work waited for them.
    premap_all({});
  }
  // Components [from, to) in order. `told_aside`: the told axioms worked
  // out ahead among them are already waiting, and only noted here.
  auto map_in_order = [&](std::size_t from, std::size_t to, bool told_aside) {
    for (std::size_t i = from; i < to; ++i) {
      if ((i & core::kLoadPollMask) == 0 && cancelled()) {
        stopped = true;
        return;
      }
      const owl::Component& c = components[i];
      if (!in_loop(c.kind)) continue;
      if (!premapped.empty() && i + kPrefetchAhead < premapped.size()) m.prefetch_premapped(premapped[i + kPrefetchAhead]);
      if (!premapped.empty() && premapped[i].shape == ComponentMapper::kDefinition) {
        m.push_definition(premapped[i]);
      } else if (!premapped.empty() && premapped[i].shape != ComponentMapper::kNotPremapped) {
        if (!told_aside) {
          m.push_premapped(premapped[i], true);
          continue;
        }
        // Noted once per shape (see note_told_shapes).
      } else {
        // Annotations and imports leave the store alone; anything else may
        // read or add to it, so the waiting axioms go in first.
        if (!leaves_store_alone(c.kind)) m.flush();
        m.map_component(c);
      }
    }
  };
  // Mostly, the told axioms worked out ahead wait and go into the store in
  // one batch at the end of the loop, and the loop meanwhile interns the
  // definitions. From the last component that may read or add to the told
  // store otherwise on, when no limit can be met on the way, that batch goes
  // in (and is indexed, when nothing is mapped after the loop) on a thread
  // of its own while the loop runs: the same store, ids, revision and report.
  std::size_t tail = 0, told_ahead = 0, definitions_ahead = 0, expressions_ahead = 0;
  unsigned shapes_ahead = 0;
  if (!premapped.empty()) {
    for (const Tail& t : chunk_tails) {
      if (t.tail != 0) tail = t.tail, told_ahead = definitions_ahead = expressions_ahead = shapes_ahead = 0;
      told_ahead += t.told;
      definitions_ahead += t.definitions;
      expressions_ahead += t.expressions;
      shapes_ahead |= t.shapes;
    }
  }
  bool indexed = false;
  if (premap && told_ahead >= kParallelBatchAxioms) {
    map_in_order(0, tail, false);
  } else {
    map_in_order(0, components.size(), false);
    tail = components.size();
  }
  if (stopped) return cancelled_error();
  if (tail < components.size() && m.pending.empty() &&
      m.axiom_count() + told_ahead + definitions_ahead < options.max_axioms) {
    const ComponentMapper::PendingStart start = m.pending_start();
    m.aside = ComponentMapper::Aside{start.live, told_ahead};
    // What noting each told axiom in turn would record, and the DL store's
    // room for the definitions (their ids are still given in turn).
    m.note_told_shapes(shapes_ahead);
    m.reserve_definitions(definitions_ahead, expressions_ahead);
    std::optional<std::vector<core::AxiomId>> ids;
    // The batch first, on this thread, which takes part in its steps; the
    // loop beside it.
    const std::function<void()> steps[] = {
        [&] {
          // In document order, chunk by chunk side by side: each chunk's
          // told axioms from the tail on are counted already.
          std::vector<std::function<void()>> gathers;
          std::size_t at = 0;
          for (std::size_t t = 0; t < kPremapChunks; ++t) {
            const auto [begin, end] = chunk_range(t);
            if (end <= tail) continue;
            gathers.emplace_back([&, from = std::max(begin, tail), end, at] {
              std::size_t k = at;
              for (std::size_t i = from; i < end; ++i) {
                const ComponentMapper::Premapped& p = premapped[i];
                if (!in_loop(components[i].kind) || p.shape == ComponentMapper::kNotPremapped ||
                    p.shape == ComponentMapper::kDefinition)
                  continue;
                m.pending[k] = &p;
                m.pending_hashes[k++] = p.hash;
              }
            });
            at += chunk_tails[t].told;
          }
          core::core_assert(at == told_ahead, "told axioms ahead counted by chunk");
          m.pending.resize(told_ahead);
          m.pending_hashes.resize(told_ahead);
          core::run_pulled(gathers, true, kPremapThreads);
          ids = m.store_pending(!ranges);
          indexed = ids && !ranges;
        },
        [&] { map_in_order(tail, components.size(), true); },
    };
    core::run_pulled(steps);
    m.aside.reset();
    if (stopped) return cancelled_error();
    m.settle_pending(ids, start);
  } else if (tail < components.size()) {
    map_in_order(tail, components.size(), false);
    if (stopped) return cancelled_error();
  }
  m.flush();
  for (std::size_t i = 0; ranges && i < components.size(); ++i) {
    if (components[i].kind == ComponentKind::DataPropertyRange) m.map_component(components[i]);
  }

  if (cancelled()) return cancelled_error();
  if (!indexed) core::index_loaded_axioms(out.ontology);
  m.flush_constructs();
  out.meta.logical_axiom_count = out.meta.mapped_axiom_count + out.meta.skipped_axiom_count;
  return out;
}

}  // namespace kavrendil::parser
