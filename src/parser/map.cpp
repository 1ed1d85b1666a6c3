#include "parser/map.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <type_traits>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <fmt/format.h>

#include "core/cancel.hpp"
#include "core/limits.hpp"
#include "core/parallel.hpp"

namespace kavrendil::parser {

using core::CeId;
using core::ClassExpr;
using core::CoreAxiom;
using core::DataExpr;
using core::DeId;
using core::DlAxiom;
using core::EntityId;
using core::EntityKind;
using core::OwlConstruct;
using core::PropExpr;
using owl::ComponentKind;
using owl::NodeId;
using owl::NodeKind;

namespace {

constexpr std::string_view kOwlNothing = "http://www.w3.org/2002/07/owl#Nothing";
constexpr std::string_view kOwlThing = "http://www.w3.org/2002/07/owl#Thing";
constexpr std::string_view kXsdString = "http://www.w3.org/2001/XMLSchema#string";
constexpr std::string_view kRdfLangString = "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString";

constexpr std::string_view kRegistrationSkip = "axiom skipped due to entity registration failure during mapping";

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

// Expressions nest no deeper than the readers allow; this guard keeps the
// recursive walks bounded whatever reader produced the model.
constexpr int kMaxExpressionDepth = 4096;

}  // namespace

void push_warning(core::ParseMeta& meta, std::string text) {
  if (meta.warnings.size() < core::kMaxParseWarnings) meta.warnings.push_back(std::move(text));
}

std::string iri_local_name(std::string_view iri) {
  std::size_t cut = iri.find_last_of("#/");
  if (cut == std::string_view::npos) return std::string(iri);
  return std::string(iri.substr(cut + 1));
}

std::optional<EntityKind> join_entity_kinds(EntityKind a, EntityKind b) {
  if (a == b) return a;
  auto pair = [&](EntityKind x, EntityKind y) { return (a == x && b == y) || (a == y && b == x); };
  if (pair(EntityKind::Class, EntityKind::Individual)) return EntityKind::ClassIndividual;
  if (pair(EntityKind::Class, EntityKind::ObjectProperty)) return EntityKind::ClassObjectProperty;
  if (pair(EntityKind::Individual, EntityKind::ObjectProperty)) return EntityKind::ObjectPropertyIndividual;
  if (pair(EntityKind::ClassIndividual, EntityKind::Class) || pair(EntityKind::ClassIndividual, EntityKind::Individual)) {
    return EntityKind::ClassIndividual;
  }
  if (pair(EntityKind::ClassObjectProperty, EntityKind::Class) ||
      pair(EntityKind::ClassObjectProperty, EntityKind::ObjectProperty)) {
    return EntityKind::ClassObjectProperty;
  }
  if (pair(EntityKind::ObjectPropertyIndividual, EntityKind::Individual) ||
      pair(EntityKind::ObjectPropertyIndividual, EntityKind::ObjectProperty)) {
    return EntityKind::ObjectPropertyIndividual;
  }
  return std::nullopt;
}

namespace {

// Whether `kind` is `whole` or one of its two parts.
bool part_of(EntityKind kind, EntityKind whole) {
  switch (whole) {
    case EntityKind::ClassIndividual:
      return kind == EntityKind::Class || kind == EntityKind::Individual || kind == whole;
    case EntityKind::ClassObjectProperty:
      return kind == EntityKind::Class || kind == EntityKind::ObjectProperty || kind == whole;
    case EntityKind::ObjectPropertyIndividual:
      return kind == EntityKind::Individual || kind == EntityKind::ObjectProperty || kind == whole;
    default:
      return kind == whole;
  }
}

}  // namespace

bool kinds_compatible(const std::set<EntityKind>& kinds) {
  if (kinds.size() < 2) return true;
  auto it = kinds.begin();
  EntityKind acc = *it;
  for (++it; it != kinds.end(); ++it) {
    auto joined = join_entity_kinds(acc, *it);
    if (!joined) return false;
    acc = *joined;
  }
  return std::all_of(kinds.begin(), kinds.end(), [&](EntityKind k) { return part_of(k, acc); });
}

std::string kind_set_text(const std::set<EntityKind>& kinds) {
  std::string out = "{";
  bool first = true;
  for (EntityKind k : kinds) {
    if (!first) out += ", ";
    first = false;
    out += core::entity_kind_name(k);
  }
  out += "}";
  return out;
}

namespace {

// Operand statuses of one component (see class_status), without a heap
// allocation per axiom.
using Statuses = absl::InlinedVector<int, 4>;

// Context of one map_ontology call.
struct ComponentMapper {
  core::CoreOntology& ontology;
  core::ParseMeta& meta;
  absl::flat_hash_set<std::string_view> class_individual_iris;
  LoadOptions options;
  const owl::Ontology& src;

  ComponentMapper(core::CoreOntology& o, core::ParseMeta& m, absl::flat_hash_set<std::string_view> ci,
                  const LoadOptions& opts, const owl::Ontology& parsed)
      : ontology(o), meta(m), class_individual_iris(std::move(ci)), options(opts), src(parsed) {
    by_model_iri.assign(parsed.iri_count(), kNoEntity);
  }

  // ----- access to the parsed model -----
  NodeKind kind(NodeId n) const { return src.node(n).kind; }
  std::span<const NodeId> args(NodeId n) const { return src.args(n); }
  std::string_view iri(NodeId n) const { return src.node_iri(n); }
  // The parsed model's IRI id of a name node.
  owl::IriId key(NodeId n) const { return src.node(n).a; }
  // owl:Nothing's IRI id in the parsed model, if it names it: a class is
  // told apart by id, without reading its text.
  std::optional<owl::IriId> owl_nothing_key = src.find_iri(kOwlNothing);
  bool is_owl_nothing(NodeId n) const { return owl_nothing_key && key(n) == *owl_nothing_key; }

  void warn(std::string text) { push_warning(meta, std::move(text)); }
  // A failed registration is tried again by every pass over the same operand
  // (observing, mapping, the named-class forms); it is reported once.
  absl::flat_hash_set<std::string> registration_failures;
  void warn_registration(std::string text) {
    if (registration_failures.insert(text).second) warn(std::move(text));
  }
  // Construct codes gathered as bit sets and written to the report once.
  std::uint64_t observed_bits = 0;
  std::uint64_t mapped_bits = 0;
  void observe(OwlConstruct code) { observed_bits |= std::uint64_t{1} << static_cast<unsigned>(code); }
  void record_mapped(OwlConstruct code) {
    std::uint64_t bit = std::uint64_t{1} << static_cast<unsigned>(code);
    mapped_bits |= bit;
    observed_bits |= bit;
  }
  void flush_constructs() {
    for (unsigned c = 0; c < core::kOwlConstructCount; ++c) {
      auto code = static_cast<OwlConstruct>(c);
      if (mapped_bits & (std::uint64_t{1} << c)) core::record_mapped_construct(meta, code);
      if (observed_bits & (std::uint64_t{1} << c)) core::record_observed_construct(meta, code);
    }
  }

  // ----- entities -----
  // IRI text (a view into stable storage) -> its entity. Entities are never
  // removed, so a hit stays right; it spares the validating lookup by text.
  absl::flat_hash_map<std::string_view, EntityId> entity_cache;
  absl::flat_hash_map<NodeId, EntityId> anonymous_cache;

  // Whether every entity of the ontology sits in entity_cache (once filled)
  // under the one text that names it: then a miss needs no lookup in the
  // ontology. Texts with "%23" (stored normalised) and anonymous names (not
  // cached) end it.
  bool cache_complete = true;
  // entity_cache is filled at the first lookup by text; until then every
  // entity came from a model IRI and is in by_model_iri alone (most loads
  // never look up by text, and spare hashing every IRI twice).
  bool text_cache_filled = false;

  void fill_text_cache() {
    text_cache_filled = true;
    for (owl::IriId k = 0; k < by_model_iri.size(); ++k) {
      if (by_model_iri[k] != kNoEntity) entity_cache.emplace(src.iri(k), by_model_iri[k]);
    }
  }

  std::optional<EntityId> find_cached(std::string_view x) {
    if (!text_cache_filled) fill_text_cache();
    if (auto it = entity_cache.find(x); it != entity_cache.end()) return it->second;
    if (cache_complete && x.find("%23") == std::string_view::npos) return std::nullopt;
    auto found = core::find_entity(ontology, x);
    if (found) entity_cache.emplace(x, *found);
    return found;
  }

  // Entity of each IRI of the parsed model, by its id there (kNoEntity: not
  // known yet); spares hashing the text on the many repeated registrations.
  static constexpr EntityId kNoEntity = 0xFFFFFFFFu;
  std::vector<EntityId> by_model_iri;

  void remember(owl::IriId key, EntityId id) {
    if (key == owl::kNone) return;
    if (key >= by_model_iri.size()) by_model_iri.resize(key + 1, kNoEntity);
    by_model_iri[key] = id;
  }

  std::expected<EntityId, LoadError> register_entity(std::string_view x, EntityKind k, owl::IriId key = owl::kNone) {
    std::optional<EntityId> existing;
    if (key != owl::kNone && key < by_model_iri.size() && by_model_iri[key] != kNoEntity) {
      existing = by_model_iri[key];
    } else if (key != owl::kNone && !text_cache_filled && cache_complete &&
               x.find("%23") == std::string_view::npos) {
      // Every entity so far came from a model IRI, each text has one id
      // there, and this one has none yet: no entity has this text.
    } else {
      existing = find_cached(x);
      if (existing) remember(key, *existing);
    }
    // Only a new entity can exceed the limit; known IRIs are lookups.
    auto check_limit = [&]() -> std::expected<void, LoadError> {
      if (ontology.entity_count() >= options.max_entities) {
        return std::unexpected(LoadError::parse(fmt::format("entity limit {} exceeded", options.max_entities)));
      }
      return {};
    };
    auto declare = [&](EntityKind kind) -> std::expected<EntityId, LoadError> {
      if (!existing) {
        if (auto r = check_limit(); !r) return std::unexpected(r.error());
      }
      auto id = core::declare_entity(ontology, x, kind);
      if (!id) return std::unexpected(LoadError::parse(id.error().display()));
      if (x.find("%23") != std::string_view::npos) cache_complete = false;
      if (text_cache_filled || key == owl::kNone) entity_cache.emplace(x, *id);
      remember(key, *id);
      return *id;
    };
    if (!class_individual_iris.empty() && (k == EntityKind::Class || k == EntityKind::Individual) &&
        class_individual_iris.contains(x)) {
      if (existing) return *existing;
      return declare(EntityKind::ClassIndividual);
    }
    if (existing) {
      const auto& records = ontology.entity_registry().records;
      if (*existing < records.size()) {
        EntityKind h = records[*existing].kind;
        if (h == k || (core::is_punned_kind(h) && part_of(k, h))) return *existing;
        auto j = join_entity_kinds(h, k);
        if (j) {
          if (*j != h) (void)core::set_entity_kind(ontology, *existing, *j);
          return *existing;
        }
      }
    }
    return declare(k);
  }

  // An entity already known under this model IRI with a fitting kind: what
  // register_entity would return, found without touching the IRI text.
  std::optional<EntityId> known(owl::IriId k, EntityKind kind) const { return known_as(k, kind, {}); }
  // known() against the given kinds by entity id (the registry's as they
  // will be once what is being registered is in), or the registry's own.
  std::optional<EntityId> known_as(owl::IriId k, EntityKind kind, std::span<const EntityKind> kinds) const {
    if (k >= by_model_iri.size() || by_model_iri[k] == kNoEntity) return std::nullopt;
    EntityId e = by_model_iri[k];
    if (!kinds.empty() && e >= kinds.size()) return std::nullopt;
    EntityKind h = kinds.empty() ? ontology.entity_registry().records[e].kind : kinds[e];
    if (h == kind || (core::is_punned_kind(h) && part_of(kind, h))) return e;
    return std::nullopt;
  }
  std::optional<EntityId> register_class_node(NodeId n) {
    owl::IriId k = key(n);
    if (auto e = known(k, EntityKind::Class)) return e;
    return register_class(iri(n), k);
  }
  std::optional<EntityId> register_object_property_node(NodeId n) {
    owl::IriId k = key(n);
    if (auto e = known(k, EntityKind::ObjectProperty)) return e;
    return register_object_property(iri(n), k);
  }
  std::optional<EntityId> register_entity_of_kind_node(NodeId n, EntityKind kind) {
    owl::IriId k = key(n);
    if (auto e = known(k, kind)) return e;
    return register_entity_of_kind(iri(n), kind, k);
  }

  std::optional<EntityId> register_class(std::string_view x, owl::IriId key = owl::kNone) {
    auto id = register_entity(x, EntityKind::Class, key);
    if (!id) {
      warn_registration(fmt::format("failed to register class {}: {}", x, id.error().display()));
      return std::nullopt;
    }
    return *id;
  }

  std::optional<EntityId> register_object_property(std::string_view x, owl::IriId key = owl::kNone) {
    auto id = register_entity(x, EntityKind::ObjectProperty, key);
    if (!id) {
      warn_registration(fmt::format("failed to register object property {}: {}", x, id.error().display()));
      return std::nullopt;
    }
    return *id;
  }

  std::optional<EntityId> register_entity_of_kind(std::string_view x, EntityKind k, owl::IriId key = owl::kNone) {
    auto id = register_entity(x, k, key);
    if (!id) {
      if (options.strict) meta.skipped_axiom_count += 1;
      warn_registration(fmt::format("failed to register entity {}: {}", x, id.error().display()));
      return std::nullopt;
    }
    return *id;
  }

  // Named property registered, else any existing entity of that IRI.
  // An existing entity of the IRI, only when its kind can stand where
  // `expected` is required: an entity of another kind in that place would
  // give the store a DL axiom whose operand is not what the axiom says.
  std::optional<EntityId> existing_of_kind(std::string_view x, EntityKind expected) {
    auto found = find_cached(x);
    if (!found) return std::nullopt;
    const auto& records = ontology.entity_registry().records;
    if (*found < records.size() && core::kind_satisfies(records[*found].kind, expected)) return found;
    return std::nullopt;
  }

  std::optional<EntityId> resolve_named_property(NodeId n) {
    if (auto id = register_object_property_node(n)) return id;
    return existing_of_kind(iri(n), EntityKind::ObjectProperty);
  }

  std::optional<PropExpr> resolve_ope(NodeId n) {
    if (kind(n) == NodeKind::ObjectProperty) {
      if (auto id = resolve_named_property(n)) return PropExpr::atomic(*id);
      return std::nullopt;
    }
    if (kind(n) == NodeKind::ObjectInverseOf && !args(n).empty() && kind(args(n)[0]) == NodeKind::ObjectProperty) {
      if (auto id = resolve_named_property(args(n)[0])) return PropExpr::inverse(*id);
      return std::nullopt;
    }
    return std::nullopt;
  }

  std::optional<EntityId> resolve_data_property(NodeId n) {
    if (kind(n) != NodeKind::DataProperty) return std::nullopt;
    if (auto id = register_entity_of_kind_node(n, EntityKind::DataProperty)) return id;
    return existing_of_kind(iri(n), EntityKind::DataProperty);
  }

  // ----- axioms -----
  std::uint64_t axiom_count() const { return live_told_count() + ontology.dl_store().axioms.size(); }

  std::uint64_t live_told_count() const {
    if (aside) return aside->live;
    const auto& store = ontology.axiom_store();
    return store.size() >= store.removed_count() ? store.size() - store.removed_count() : 0;
  }
  // While the waiting axioms are gathered and go into the store on another
  // thread (see map_ontology): the live told count they found and how many
  // they are, which the checks read meanwhile (not the store or `pending`).
  struct Aside {
    std::uint64_t live = 0;
    std::size_t waiting = 0;
  };
  std::optional<Aside> aside;

  void record_axiom_constructs(const CoreAxiom& axiom) {
    auto rec = [&](OwlConstruct c) { record_mapped(c); };
    using K = core::AxiomKind;
    switch (axiom.kind()) {
      case K::SubClassOf: rec(OwlConstruct::SubClassOfNamed); break;
      case K::EquivalentClasses: rec(OwlConstruct::EquivalentClasses); break;
      case K::DisjointClasses: rec(OwlConstruct::DisjointClasses); break;
      case K::ObjectPropertyDomain: rec(OwlConstruct::ObjectPropertyDomain); break;
      case K::ObjectPropertyRange: rec(OwlConstruct::ObjectPropertyRange); break;
      case K::SubObjectPropertyOf: rec(OwlConstruct::SubObjectPropertyOf); break;
      case K::InverseObjectProperties: rec(OwlConstruct::InverseObjectProperties); break;
      case K::TransitiveObjectProperty: rec(OwlConstruct::TransitiveObjectProperty); break;
      case K::SubClassOfExistential:
        rec(OwlConstruct::SubClassOfExistential);
        rec(OwlConstruct::ObjectSomeValuesFrom);
        break;
      case K::SymmetricObjectProperty: rec(OwlConstruct::SymmetricObjectProperty); break;
      case K::ReflexiveObjectProperty: rec(OwlConstruct::ReflexiveObjectProperty); break;
      case K::FunctionalObjectProperty: rec(OwlConstruct::FunctionalObjectProperty); break;
      case K::InverseFunctionalObjectProperty: rec(OwlConstruct::InverseFunctionalObjectProperty); break;
      case K::IrreflexiveObjectProperty: rec(OwlConstruct::IrreflexiveObjectProperty); break;
      case K::AsymmetricObjectProperty: rec(OwlConstruct::AsymmetricObjectProperty); break;
      case K::EquivalentObjectProperties: rec(OwlConstruct::EquivalentObjectProperties); break;
      case K::ClassAssertion: rec(OwlConstruct::ClassAssertion); break;
      case K::ObjectPropertyAssertion: rec(OwlConstruct::ObjectPropertyAssertion); break;
      case K::DataPropertyAssertion: rec(OwlConstruct::DataPropertyAssertion); break;
      case K::NegativeObjectPropertyAssertion: rec(OwlConstruct::ObjectPropertyAssertion); break;
      case K::NegativeDataPropertyAssertion: rec(OwlConstruct::DataPropertyAssertion); break;
      case K::SameIndividual: rec(OwlConstruct::IndividualEquality); break;
      case K::DifferentIndividuals: rec(OwlConstruct::IndividualEquality); break;
    }
  }

  // `hash`, when given, is the axiom's content hash (it is canonical).
  void push_axiom(CoreAxiom axiom, const std::uint64_t* hash = nullptr) {
    flush();
    if (axiom_count() >= options.max_axioms) {
      warn(fmt::format("axiom limit {} reached; skipping further axioms", options.max_axioms));
      meta.skipped_axiom_count += 1;
      return;
    }
    record_axiom_constructs(axiom);
    add_pushed(hash ? core::add_loaded_axiom_unindexed(ontology, std::move(axiom), *hash)
                    : core::add_loaded_axiom_unindexed(ontology, std::move(axiom)));
  }

  // The count or warning of one axiom added to the store.
  void add_pushed(const core::CoreResult<core::AxiomId>& added) {
    if (added) {
      if (meta.mapped_axiom_count < live_told_count()) meta.mapped_axiom_count += 1;
    } else {
      meta.skipped_axiom_count += 1;
      warn(fmt::format("failed to store axiom: {}", added.error().display()));
    }
  }

  void push_dl_axiom(DlAxiom axiom) {
    if (pending_limit_near()) flush();
    if (axiom_count() >= options.max_axioms) {
      warn(fmt::format("axiom limit {} reached; skipping further DL axioms", options.max_axioms));
      meta.skipped_axiom_count += 1;
      return;
    }
    core::dl_store_push_axiom(core::dl_store_mut(ontology), std::move(axiom));
  }

  CeId intern(ClassExpr expr) { return core::intern_class_expr(core::dl_store_mut(ontology), std::move(expr)); }
  // The atomic expression of each class, once interned: the DL store only
  // grows while mapping, so its id stays what interning again would give.
  std::vector<CeId> atomic_ids;
  static constexpr CeId kNoExpr = 0xFFFFFFFFu;
  CeId intern_atomic(EntityId cls) {
    if (cls >= atomic_ids.size()) atomic_ids.resize(std::max<std::size_t>(std::size_t{cls} + 1, atomic_ids.size() * 2), kNoExpr);
    if (atomic_ids[cls] == kNoExpr) atomic_ids[cls] = intern(ClassExpr::Atomic{cls});
    return atomic_ids[cls];
  }
  DeId intern(DataExpr expr) { return core::intern_data_expr(core::dl_store_mut(ontology), std::move(expr)); }

  // Skips a component: the first operand whose status is not "resolved"
  // decides between the registration text and the component's own text.
  void skip(std::span<const int> statuses, std::string_view own_text) {
    std::string_view text = own_text;
    for (int s : statuses) {
      if (s == 0) continue;
      if (s == 1) text = kRegistrationSkip;
      break;
    }
    meta.skipped_axiom_count += 1;
    warn(std::string(text));
  }
  void skip(std::string_view text) {
    meta.skipped_axiom_count += 1;
    warn(std::string(text));
  }

  // Maps every operand, going on past a failure so that each operand's
  // entities are registered and its warnings given; nothing unless all map.
  template <typename F>
  auto map_each(std::span<const NodeId> a, F&& map_one)
      -> std::optional<std::vector<typename std::invoke_result_t<F&, NodeId>::value_type>> {
    std::vector<typename std::invoke_result_t<F&, NodeId>::value_type> out;
    out.reserve(a.size());
    bool all = true;
    for (NodeId op : a) {
      auto r = map_one(op);
      if (r) out.push_back(std::move(*r));
      else all = false;
    }
    if (!all) return std::nullopt;
    return out;
  }

  // ----- class expressions -----
  void observe_class_expression(NodeId n, int depth = 0) {
    if (depth > kMaxExpressionDepth) return;
    switch (kind(n)) {
      case NodeKind::Class:
        register_class_node(n);
        break;
      case NodeKind::ObjectIntersectionOf:
      case NodeKind::ObjectUnionOf:
      case NodeKind::ObjectComplementOf:
        observe(kind(n) == NodeKind::ObjectIntersectionOf ? OwlConstruct::ObjectIntersectionOf
                : kind(n) == NodeKind::ObjectUnionOf       ? OwlConstruct::ObjectUnionOf
                                                           : OwlConstruct::ObjectComplementOf);
        for (NodeId a : args(n)) observe_class_expression(a, depth + 1);
        break;
      case NodeKind::ObjectSomeValuesFrom:
      case NodeKind::ObjectAllValuesFrom: {
        observe(kind(n) == NodeKind::ObjectSomeValuesFrom ? OwlConstruct::ObjectSomeValuesFrom
                                                          : OwlConstruct::ObjectAllValuesFrom);
        auto a = args(n);
        if (a.size() == 2) {
          if (kind(a[0]) == NodeKind::ObjectProperty) {
            register_object_property_node(a[0]);
          } else if (kind(a[0]) == NodeKind::ObjectInverseOf) {
            observe(OwlConstruct::InverseObjectProperties);
          }
          observe_class_expression(a[1], depth + 1);
        }
        break;
      }
      case NodeKind::ObjectOneOf: observe(OwlConstruct::ObjectOneOf); break;
      case NodeKind::ObjectHasValue: observe(OwlConstruct::ObjectHasValue); break;
      case NodeKind::ObjectHasSelf: observe(OwlConstruct::ObjectHasSelf); break;
      case NodeKind::ObjectMinCardinality:
      case NodeKind::ObjectMaxCardinality:
      case NodeKind::ObjectExactCardinality: observe(OwlConstruct::ObjectCardinality); break;
      case NodeKind::DataSomeValuesFrom:
      case NodeKind::DataAllValuesFrom:
      case NodeKind::DataHasValue:
      case NodeKind::DataMinCardinality:
      case NodeKind::DataMaxCardinality:
      case NodeKind::DataExactCardinality: observe(OwlConstruct::Datatype); break;
      default: break;
    }
  }

  bool is_data_restriction(NodeKind k) const {
    return k == NodeKind::DataSomeValuesFrom || k == NodeKind::DataAllValuesFrom || k == NodeKind::DataHasValue ||
           k == NodeKind::DataMinCardinality || k == NodeKind::DataMaxCardinality ||
           k == NodeKind::DataExactCardinality;
  }

  bool has_data_restriction(NodeId n, int depth = 0) const {
    if (depth > kMaxExpressionDepth) return false;
    while (kind(n) == NodeKind::ObjectComplementOf && !args(n).empty()) n = args(n)[0];
    if (is_data_restriction(kind(n))) return true;
    if (kind(n) == NodeKind::ObjectIntersectionOf || kind(n) == NodeKind::ObjectUnionOf) {
      for (NodeId a : args(n)) {
        if (has_data_restriction(a, depth + 1)) return true;
      }
    }
    return false;
  }

  std::optional<CeId> map_class_expression(NodeId n, int depth = 0) {
    if (depth > kMaxExpressionDepth) return std::nullopt;
    auto a = args(n);
    switch (kind(n)) {
      case NodeKind::Class: {
        if (is_owl_nothing(n)) return intern(ClassExpr::Bottom{});
        auto id = register_class_node(n);
        if (!id) return std::nullopt;
        return intern_atomic(*id);
      }
      case NodeKind::ObjectIntersectionOf:
      case NodeKind::ObjectUnionOf: {
        auto ops = map_class_list(a, depth + 1);
        if (!ops) return std::nullopt;
        if (kind(n) == NodeKind::ObjectIntersectionOf) return intern(ClassExpr::And{std::move(*ops)});
        return intern(ClassExpr::Or{std::move(*ops)});
      }
      case NodeKind::ObjectComplementOf: {
        if (a.size() != 1) return std::nullopt;
        auto op = map_class_expression(a[0], depth + 1);
        if (!op) return std::nullopt;
        return intern(ClassExpr::Not{*op});
      }
      case NodeKind::ObjectOneOf: {
        auto ids = map_individuals(a);
        if (!ids) return std::nullopt;
        return intern(ClassExpr::OneOf{std::move(*ids)});
      }
      case NodeKind::ObjectSomeValuesFrom:
      case NodeKind::ObjectAllValuesFrom: {
        if (a.size() != 2) return std::nullopt;
        auto p = resolve_ope(a[0]);
        if (!p) return std::nullopt;
        auto filler = map_class_expression(a[1], depth + 1);
        if (!filler) return std::nullopt;
        if (kind(n) == NodeKind::ObjectSomeValuesFrom) return intern(ClassExpr::Some{*p, *filler});
        return intern(ClassExpr::All{*p, *filler});
      }
      case NodeKind::ObjectHasValue: {
        if (a.size() != 2) return std::nullopt;
        auto p = resolve_ope(a[0]);
        if (!p) return std::nullopt;
        auto ind = map_individual(a[1]);
        if (!ind) return std::nullopt;
        return intern(ClassExpr::HasValue{*p, *ind});
      }
      case NodeKind::ObjectHasSelf: {
        if (a.size() != 1) return std::nullopt;
        auto p = resolve_ope(a[0]);
        if (!p) return std::nullopt;
        // A loop on a property is a loop on its inverse.
        return intern(ClassExpr::HasSelf{p->id});
      }
      case NodeKind::ObjectMinCardinality:
      case NodeKind::ObjectMaxCardinality:
      case NodeKind::ObjectExactCardinality: {
        if (a.empty() || a.size() > 2) return std::nullopt;
        auto p = resolve_ope(a[0]);
        if (!p) return std::nullopt;
        std::optional<CeId> filler;
        if (a.size() == 2 && !(kind(a[1]) == NodeKind::Class && iri(a[1]) == kOwlThing)) {
          filler = map_class_expression(a[1], depth + 1);
          if (!filler) return std::nullopt;
        }
        std::uint32_t count = src.node(n).a;
        if (kind(n) == NodeKind::ObjectMinCardinality) return intern(ClassExpr::MinCardinality{count, *p, filler});
        if (kind(n) == NodeKind::ObjectMaxCardinality) return intern(ClassExpr::MaxCardinality{count, *p, filler});
        return intern(ClassExpr::ExactCardinality{count, *p, filler});
      }
      case NodeKind::DataSomeValuesFrom:
      case NodeKind::DataAllValuesFrom: {
        // One data property and its range; n-ary forms have no place in the store.
        if (a.size() != 2) return std::nullopt;
        auto range = map_data_range(a[1], depth + 1);
        if (!range) return std::nullopt;
        DeId range_id = intern(std::move(*range));
        auto p = resolve_data_property(a[0]);
        if (!p) return std::nullopt;
        if (kind(n) == NodeKind::DataSomeValuesFrom) return intern(ClassExpr::DataSome{*p, range_id});
        return intern(ClassExpr::DataAll{*p, range_id});
      }
      case NodeKind::DataHasValue: {
        if (a.size() != 2) return std::nullopt;
        auto lit = literal_expression(a[1]);
        if (!lit) return std::nullopt;
        DeId value = intern(std::move(*lit));
        auto p = resolve_data_property(a[0]);
        if (!p) return std::nullopt;
        return intern(ClassExpr::DataHasValue{*p, value});
      }
      case NodeKind::DataMinCardinality:
      case NodeKind::DataMaxCardinality:
      case NodeKind::DataExactCardinality: {
        if (a.empty() || a.size() > 2) return std::nullopt;
        std::optional<DeId> range;
        if (a.size() == 2) {
          auto r = map_data_range(a[1], depth + 1);
          if (!r) return std::nullopt;
          range = intern(std::move(*r));
        }
        auto p = resolve_data_property(a[0]);
        if (!p) return std::nullopt;
        std::uint32_t count = src.node(n).a;
        if (kind(n) == NodeKind::DataMinCardinality) return intern(ClassExpr::DataMinCardinality{count, *p, range});
        if (kind(n) == NodeKind::DataMaxCardinality) return intern(ClassExpr::DataMaxCardinality{count, *p, range});
        return intern(ClassExpr::DataExactCardinality{count, *p, range});
      }
      default:
        return std::nullopt;
    }
  }

  // ----- data ranges and literals -----
  std::optional<DataExpr> literal_expression(NodeId n) {
    if (kind(n) != NodeKind::Literal) return std::nullopt;
    owl::LiteralView lit = src.literal(n);
    std::string lexical(lit.lexical);
    std::string_view datatype;
    if (lit.language) {
      lexical += '@';
      lexical += *lit.language;
      datatype = kRdfLangString;
    } else if (lit.datatype) {
      datatype = *lit.datatype;
    } else {
      datatype = kXsdString;
    }
    // Beyond the literal limit the axiom is skipped, as one with an IRI beyond
    // the IRI limit is: a snapshot of the ontology could not be read back.
    if (lexical.size() > core::ResourceLimits{}.max_literal_bytes) return std::nullopt;
    owl::IriId dt_key = lit.datatype && !lit.language ? src.node(n).b : owl::kNone;
    auto dt = register_entity_of_kind(datatype, EntityKind::Datatype, dt_key);
    if (!dt) return std::nullopt;
    return DataExpr(DataExpr::Literal{std::move(lexical), *dt});
  }

  std::optional<DeId> map_interned_data_range(NodeId n, int depth = 0) {
    auto r = map_data_range(n, depth);
    if (!r) return std::nullopt;
    return intern(std::move(*r));
  }

  std::optional<DataExpr> map_data_range(NodeId n, int depth = 0) {
    if (depth > kMaxExpressionDepth) return std::nullopt;
    auto a = args(n);
    switch (kind(n)) {
      case NodeKind::Datatype: {
        auto id = register_entity_of_kind_node(n, EntityKind::Datatype);
        if (!id) return std::nullopt;
        return DataExpr(DataExpr::Datatype{*id});
      }
      case NodeKind::DataIntersectionOf:
      case NodeKind::DataUnionOf: {
        auto ops = map_each(a, [&](NodeId op) { return map_interned_data_range(op, depth + 1); });
        if (!ops) return std::nullopt;
        if (kind(n) == NodeKind::DataIntersectionOf) return DataExpr(DataExpr::And{std::move(*ops)});
        return DataExpr(DataExpr::Or{std::move(*ops)});
      }
      case NodeKind::DataComplementOf: {
        if (a.size() != 1) return std::nullopt;
        auto r = map_data_range(a[0], depth + 1);
        if (!r) return std::nullopt;
        return DataExpr(DataExpr::Not{intern(std::move(*r))});
      }
      case NodeKind::DataOneOf: {
        if (a.size() == 1) return literal_expression(a[0]);
        auto ops = map_each(a, [&](NodeId op) -> std::optional<DeId> {
          auto r = literal_expression(op);
          if (!r) return std::nullopt;
          return intern(std::move(*r));
        });
        if (!ops) return std::nullopt;
        return DataExpr(DataExpr::Or{std::move(*ops)});
      }
      case NodeKind::DatatypeRestriction: {
        if (a.empty() || kind(a[0]) != NodeKind::Datatype) return std::nullopt;
        auto dt = register_entity_of_kind_node(a[0], EntityKind::Datatype);
        if (!dt) return std::nullopt;
        DataExpr current = DataExpr::Datatype{*dt};
        for (std::size_t i = 1; i < a.size(); ++i) {
          NodeId facet = a[i];
          if (kind(facet) != NodeKind::FacetRestriction || args(facet).size() != 1 ||
              kind(args(facet)[0]) != NodeKind::Literal) {
            return std::nullopt;
          }
          owl::LiteralView lit = src.literal(args(facet)[0]);
          std::string value(lit.lexical);
          if (lit.language) {
            value += '@';
            value += *lit.language;
          }
          DeId base = intern(std::move(current));
          current = DataExpr::Facet{base, std::string(src.iri(src.node(facet).a)), std::move(value)};
        }
        return current;
      }
      default:
        return std::nullopt;
    }
  }

  // ----- individuals -----
  std::optional<EntityId> map_individual(NodeId n) {
    if (kind(n) == NodeKind::NamedIndividual) return register_entity_of_kind_node(n, EntityKind::Individual);
    if (kind(n) == NodeKind::AnonymousIndividual) {
      if (auto it = anonymous_cache.find(n); it != anonymous_cache.end()) {
        // Known anonymous individuals are plain individuals: the lookup is all
        // that registering them again would do.
        const auto& records = ontology.entity_registry().records;
        if (it->second < records.size() && core::kind_satisfies(records[it->second].kind, EntityKind::Individual)) {
          return it->second;
        }
      }
      std::string name = fmt::format("{}{}", kAnonymousIndividualPrefix, src.anonymous_id(n));
      auto id = register_entity_of_kind(name, EntityKind::Individual);
      // The name's text is not stable storage: drop it from the text cache.
      entity_cache.erase(name);
      cache_complete = false;
      if (id) anonymous_cache.emplace(n, *id);
      return id;
    }
    return std::nullopt;
  }

  // ----- rule atoms -----
  // A variable of the head or of a data range atom that no other atom of the
  // body names: the rule would conclude nothing about it, silently.
  static std::optional<std::string> unbound_rule_variable(const core::SwrlRule& rule) {
    using core::SwrlAtom;
    std::vector<const std::string*> bound, used;
    auto iname = [](const core::SwrlIArg& a) { return a.get_if<core::SwrlIArg::Variable>(); };
    auto dname = [](const core::SwrlDArg& a) { return a.get_if<core::SwrlDArg::Variable>(); };
    auto note = [&](const SwrlAtom& atom, bool in_body) {
      std::vector<const std::string*>& names = in_body ? bound : used;
      auto add = [&](const auto* v, bool binds) {
        if (v != nullptr) (binds ? names : used).push_back(&v->name);
      };
      switch (atom.kind()) {
        case SwrlAtom::Kind::Class: add(iname(atom.as<SwrlAtom::Class>().arg), true); break;
        case SwrlAtom::Kind::ObjectProperty:
          add(iname(atom.as<SwrlAtom::ObjectProperty>().subject), true);
          add(iname(atom.as<SwrlAtom::ObjectProperty>().object), true);
          break;
        case SwrlAtom::Kind::DataProperty:
          add(iname(atom.as<SwrlAtom::DataProperty>().subject), true);
          add(dname(atom.as<SwrlAtom::DataProperty>().value), true);
          break;
        case SwrlAtom::Kind::SameIndividual:
        case SwrlAtom::Kind::DifferentIndividuals: {
          auto both = [&](const auto& a) {
            add(iname(a.first), true);
            add(iname(a.second), true);
          };
          if (const auto* same = atom.get_if<SwrlAtom::SameIndividual>()) both(*same);
          else both(atom.as<SwrlAtom::DifferentIndividuals>());
          break;
        }
        case SwrlAtom::Kind::DataRange: add(dname(atom.as<SwrlAtom::DataRange>().arg), false); break;
      }
    };
    for (const SwrlAtom& atom : rule.body) note(atom, true);
    for (const SwrlAtom& atom : rule.head) note(atom, false);
    for (const std::string* name : used) {
      if (std::none_of(bound.begin(), bound.end(), [&](const std::string* b) { return *b == *name; })) return *name;
    }
    return std::nullopt;
  }

  // A rule's variables go by their local names, as rules are written and
  // shown; two variables of one rule that share a local name keep their
  // whole IRIs apart.
  std::string variable_name(NodeId n) const {
    std::string local = iri_local_name(iri(n));
    if (clashing_variables_.contains(local)) return std::string(iri(n));
    return local;
  }

  void note_rule_variables(NodeId n, absl::flat_hash_map<std::string, std::string_view>& seen) {
    if (kind(n) == NodeKind::Variable) {
      auto [it, fresh] = seen.try_emplace(iri_local_name(iri(n)), iri(n));
      if (!fresh && it->second != iri(n)) clashing_variables_.insert(it->first);
      return;
    }
    for (NodeId c : args(n)) note_rule_variables(c, seen);
  }
  absl::flat_hash_set<std::string> clashing_variables_;

  std::optional<core::SwrlIArg> map_iarg(NodeId n) {
    if (kind(n) == NodeKind::Variable) return core::SwrlIArg(core::SwrlIArg::Variable{variable_name(n)});
    auto id = map_individual(n);
    if (!id) return std::nullopt;
    return core::SwrlIArg(core::SwrlIArg::Individual{*id});
  }

  std::optional<core::SwrlDArg> map_darg(NodeId n) {
    if (kind(n) == NodeKind::Variable) return core::SwrlDArg(core::SwrlDArg::Variable{variable_name(n)});
    if (kind(n) != NodeKind::Literal) return std::nullopt;
    owl::LiteralView lit = src.literal(n);
    core::SwrlDArg::Literal out{std::string(lit.lexical), std::nullopt};
    if (lit.language) {
      // The tag is part of the value: keep it as literal expressions do.
      out.lexical += '@';
      out.lexical += *lit.language;
      out.datatype = register_entity_of_kind(kRdfLangString, EntityKind::Datatype);
    } else if (lit.datatype) {
      out.datatype = register_entity_of_kind(*lit.datatype, EntityKind::Datatype, src.node(n).b);
    }
    return core::SwrlDArg(std::move(out));
  }

  std::optional<core::SwrlAtom> map_rule_atom(NodeId n) {
    auto a = args(n);
    switch (kind(n)) {
      case NodeKind::ClassAtom: {
        if (a.size() != 2 || kind(a[0]) != NodeKind::Class) return std::nullopt;
        auto c = register_entity_of_kind_node(a[0], EntityKind::Class);
        if (!c) return std::nullopt;
        auto x = map_iarg(a[1]);
        if (!x) return std::nullopt;
        return core::SwrlAtom(core::SwrlAtom::Class{*c, std::move(*x)});
      }
      case NodeKind::ObjectPropertyAtom: {
        if (a.size() != 3 || kind(a[0]) != NodeKind::ObjectProperty) return std::nullopt;
        auto p = register_entity_of_kind_node(a[0], EntityKind::ObjectProperty);
        if (!p) return std::nullopt;
        auto x = map_iarg(a[1]);
        if (!x) return std::nullopt;
        auto y = map_iarg(a[2]);
        if (!y) return std::nullopt;
        return core::SwrlAtom(core::SwrlAtom::ObjectProperty{*p, std::move(*x), std::move(*y)});
      }
      case NodeKind::DataPropertyAtom: {
        if (a.size() != 3 || kind(a[0]) != NodeKind::DataProperty) return std::nullopt;
        auto p = register_entity_of_kind_node(a[0], EntityKind::DataProperty);
        if (!p) return std::nullopt;
        auto subject = map_iarg(a[1]);
        if (!subject) return std::nullopt;
        auto v = map_darg(a[2]);
        if (!v) return std::nullopt;
        return core::SwrlAtom(core::SwrlAtom::DataProperty{*p, std::move(*subject), std::move(*v)});
      }
      case NodeKind::DataRangeAtom: {
        if (a.size() != 2) return std::nullopt;
        auto r = map_data_range(a[0]);
        if (!r) return std::nullopt;
        DeId range = intern(std::move(*r));
        auto v = map_darg(a[1]);
        if (!v) return std::nullopt;
        return core::SwrlAtom(core::SwrlAtom::DataRange{range, std::move(*v)});
      }
      case NodeKind::SameIndividualAtom:
      case NodeKind::DifferentIndividualsAtom: {
        if (a.size() != 2) return std::nullopt;
        auto x = map_iarg(a[0]);
        if (!x) return std::nullopt;
        auto y = map_iarg(a[1]);
        if (!y) return std::nullopt;
        if (kind(n) == NodeKind::SameIndividualAtom) {
          return core::SwrlAtom(core::SwrlAtom::SameIndividual{std::move(*x), std::move(*y)});
        }
        return core::SwrlAtom(core::SwrlAtom::DifferentIndividuals{std::move(*x), std::move(*y)});
      }
      default:
        return std::nullopt;  // built-in atoms and anything else
    }
  }

  // ----- components -----
  // Status of a class-expression operand: 0 registered named class, 1 its
  // registration failed, 2 not a named class.
  int class_status(NodeId n, std::optional<EntityId>* id = nullptr) {
    if (kind(n) != NodeKind::Class) return 2;
    auto r = register_class_node(n);
    if (id) *id = r;
    return r ? 0 : 1;
  }

  int property_status(NodeId n, std::optional<EntityId>* id = nullptr) {
    if (kind(n) != NodeKind::ObjectProperty) return 2;
    auto r = register_object_property_node(n);
    if (id) *id = r;
    return r ? 0 : 1;
  }

  bool is_simple_conjunct(NodeId n, int depth = 0) {
    if (depth > kMaxExpressionDepth) return false;
    switch (kind(n)) {
      case NodeKind::Class: return register_class_node(n).has_value();
      case NodeKind::ObjectSomeValuesFrom: {
        auto a = args(n);
        if (a.size() != 2 || kind(a[0]) != NodeKind::ObjectProperty || kind(a[1]) != NodeKind::Class) return false;
        bool p = register_object_property_node(a[0]).has_value();
        bool f = register_class_node(a[1]).has_value();
        return p && f;
      }
      case NodeKind::ObjectIntersectionOf: {
        bool all = true;
        for (NodeId op : args(n)) all = is_simple_conjunct(op, depth + 1) && all;
        return all;
      }
      default: return false;
    }
  }

  bool map_subclass_of_intersection(EntityId sub, NodeId sup, int depth = 0) {
    if (kind(sup) != NodeKind::ObjectIntersectionOf || !is_simple_conjunct(sup)) return false;
    apply_intersection(sub, sup, depth);
    return true;
  }

  void apply_intersection(EntityId sub, NodeId sup, int depth) {
    if (depth > kMaxExpressionDepth) return;
    observe(OwlConstruct::SubClassOfIntersection);
    for (NodeId op : args(sup)) {
      switch (kind(op)) {
        case NodeKind::ObjectIntersectionOf: apply_intersection(sub, op, depth + 1); break;
        case NodeKind::Class: {
          observe(OwlConstruct::SubClassOfNamed);
          if (auto c = register_class_node(op)) push_axiom(CoreAxiom::SubClassOf{sub, *c});
          break;
        }
        case NodeKind::ObjectSomeValuesFrom: {
          observe(OwlConstruct::SubClassOfExistential);
          auto p = register_object_property_node(args(op)[0]);
          auto f = register_class_node(args(op)[1]);
          if (p && f) push_axiom(CoreAxiom::SubClassOfExistential{sub, *p, *f});
          break;
        }
        default: break;
      }
    }
  }

  void map_subclass_of(std::span<const NodeId> a) {
    if (a.size() != 2) return skip("SubClassOf with complex class expression not mapped in v0.2");
    NodeId sub = a[0], sup = a[1];
    observe_class_expression(sub);
    observe_class_expression(sup);
    std::optional<EntityId> sub_id, sup_id, prop_id, filler_id;
    Statuses statuses;
    statuses.push_back(class_status(sub, &sub_id));
    statuses.push_back(class_status(sup, &sup_id));
    bool sup_some = kind(sup) == NodeKind::ObjectSomeValuesFrom && args(sup).size() == 2;
    if (sup_some) {
      statuses.push_back(property_status(args(sup)[0], &prop_id));
      statuses.push_back(class_status(args(sup)[1], &filler_id));
    }
    if (sub_id) {
      if (sup_id) {
        observe(OwlConstruct::SubClassOfNamed);
        return push_axiom(CoreAxiom::SubClassOf{*sub_id, *sup_id});
      }
      if (sup_some && prop_id && filler_id) {
        observe(OwlConstruct::SubClassOfExistential);
        return push_axiom(CoreAxiom::SubClassOfExistential{*sub_id, *prop_id, *filler_id});
      }
    }
    auto sub_ce = map_class_expression(sub);
    auto sup_ce = map_class_expression(sup);
    if (sub_ce && sup_ce) {
      push_dl_axiom(DlAxiom::SubClassOf{*sub_ce, *sup_ce});
      if (has_data_restriction(sub) || has_data_restriction(sup)) {
        record_mapped(OwlConstruct::Datatype);
      }
      if (sub_id) map_subclass_of_intersection(*sub_id, sup);
      return;
    }
    if (sub_id && map_subclass_of_intersection(*sub_id, sup)) return;
    skip(statuses, "SubClassOf with complex class expression not mapped in v0.2");
  }

  std::optional<std::vector<CeId>> map_class_list(std::span<const NodeId> a, int depth = 0) {
    return map_each(a, [&](NodeId op) { return map_class_expression(op, depth); });
  }

  // Named-class ids when every operand is a registered named class.
  std::optional<std::vector<EntityId>> named_classes(std::span<const NodeId> a, Statuses& statuses) {
    std::vector<EntityId> ids;
    bool all = true;
    for (NodeId op : a) {
      std::optional<EntityId> id;
      int s = class_status(op, &id);
      statuses.push_back(s);
      if (s == 0) ids.push_back(*id);
      else all = false;
    }
    if (!all) return std::nullopt;
    return ids;
  }

  void map_equivalent_classes(std::span<const NodeId> a) {
    observe(OwlConstruct::EquivalentClasses);
    for (NodeId op : a) observe_class_expression(op);
    Statuses statuses;
    // Operands that are all one class say nothing: harmless, dropped.
    auto one_operand = [](auto list) {
      std::sort(list.begin(), list.end());
      return std::unique(list.begin(), list.end()) - list.begin() < 2;
    };
    if (auto ids = named_classes(a, statuses)) {
      if (one_operand(*ids)) return;
      return push_axiom(CoreAxiom::EquivalentClasses{std::move(*ids)});
    }
    if (auto ces = map_class_list(a)) {
      if (one_operand(*ces)) return;
      return push_dl_axiom(DlAxiom::EquivalentClasses{std::move(*ces)});
    }
    skip(statuses, "EquivalentClasses with complex operands not mapped in v0.4");
  }

  // Pairwise disjointness of two or more operands into the DL store; an
  // operand given twice is disjoint with itself, hence empty. Returns whether
  // two distinct operands were left (the DisjointClasses axiom itself).
  bool push_dl_disjoint(const std::vector<CeId>& ces) {
    std::vector<CeId> distinct = ces;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (distinct.size() > 1) {
      push_dl_axiom(DlAxiom::DisjointClasses{ces});
      return true;
    }
    CeId bottom = intern(ClassExpr::Bottom{});
    for (CeId c : ces) push_dl_axiom(DlAxiom::SubClassOf{c, bottom});
    return false;
  }

  // DisjointUnion(C D1 .. Dn): C is equivalent to the union of the Di, and
  // the Di are pairwise disjoint.
  void map_disjoint_union(std::span<const NodeId> a) {
    observe(OwlConstruct::DisjointUnion);
    for (NodeId op : a) observe_class_expression(op);
    if (a.size() < 2) return skip("DisjointUnion needs a class and at least one class expression");
    auto ces = map_class_list(a);
    if (!ces) return skip(kRegistrationSkip);
    record_mapped(OwlConstruct::DisjointUnion);
    std::vector<CeId> parts(ces->begin() + 1, ces->end());
    CeId whole = parts.size() == 1 ? parts[0] : intern(ClassExpr::Or{parts});
    if (parts.size() > 1) record_mapped(OwlConstruct::ObjectUnionOf);
    if (whole != (*ces)[0]) push_dl_axiom(DlAxiom::EquivalentClasses{{(*ces)[0], whole}});
    if (parts.size() > 1) push_dl_disjoint(parts);
  }

  void map_disjoint_classes(std::span<const NodeId> a) {
    observe(OwlConstruct::DisjointClasses);
    for (NodeId op : a) observe_class_expression(op);
    auto mapped = map_class_list(a);
    Statuses statuses;
    if (mapped && a.size() > 1) {
      if (push_dl_disjoint(*mapped)) {
        if (auto ids = named_classes(a, statuses)) {
          std::vector<EntityId> d = *ids;
          std::sort(d.begin(), d.end());
          if (std::unique(d.begin(), d.end()) - d.begin() >= 2) push_axiom(CoreAxiom::DisjointClasses{std::move(*ids)});
        }
      }
      return;
    }
    if (auto ids = named_classes(a, statuses)) return push_axiom(CoreAxiom::DisjointClasses{std::move(*ids)});
    // Mapping again would give the same answer and repeat its warnings.
    if (mapped) return push_dl_axiom(DlAxiom::DisjointClasses{std::move(*mapped)});
    skip(statuses, "DisjointClasses with complex operands not mapped in v0.2");
  }

  void map_sub_object_property_of(std::span<const NodeId> a) {
    observe(OwlConstruct::SubObjectPropertyOf);
    if (a.size() != 2) return skip("SubObjectPropertyOf with non-named property not mapped in v0.2");
    NodeId sub = a[0], sup = a[1];
    if (kind(sub) == NodeKind::ObjectPropertyChain) {
      observe(OwlConstruct::SubObjectPropertyChain);
      auto chain = map_each(args(sub), [&](NodeId op) { return resolve_ope(op); });
      auto sp = chain ? resolve_ope(sup) : std::nullopt;
      if (chain && sp) return push_dl_axiom(DlAxiom::SubObjectPropertyChain{std::move(*chain), *sp});
      return skip("SubObjectPropertyChain not mapped in v0.2");
    }
    std::optional<EntityId> sub_id, sup_id;
    Statuses statuses{property_status(sub, &sub_id), property_status(sup, &sup_id)};
    if (sub_id && sup_id) return push_axiom(CoreAxiom::SubObjectPropertyOf{*sub_id, *sup_id});
    auto ps = resolve_ope(sub);
    auto pp = ps ? resolve_ope(sup) : std::nullopt;
    if (ps && pp) return push_dl_axiom(DlAxiom::SubObjectPropertyOf{*ps, *pp});
    skip(statuses, "SubObjectPropertyOf with non-named property not mapped in v0.2");
  }

  void map_equivalent_object_properties(std::span<const NodeId> a) {
    observe(OwlConstruct::EquivalentObjectProperties);
    Statuses statuses;
    std::vector<EntityId> ids;
    for (NodeId op : a) {
      if (kind(op) == NodeKind::ObjectInverseOf) observe(OwlConstruct::InverseObjectProperties);
      std::optional<EntityId> id;
      statuses.push_back(property_status(op, &id));
      if (id) ids.push_back(*id);
    }
    if (ids.size() == a.size()) {
      // Operands that are all one property say nothing: harmless, dropped.
      if (std::all_of(ids.begin(), ids.end(), [&](EntityId id) { return id == ids.front(); })) return;
      return push_axiom(CoreAxiom::EquivalentObjectProperties{std::move(ids)});
    }
    // With an inverse among them: each operand is a subproperty of the next
    // and the last of the first, which says the same.
    auto ops = map_each(a, [&](NodeId op) { return resolve_ope(op); });
    if (ops && ops->size() >= 2) {
      for (std::size_t i = 0; i < ops->size(); ++i) {
        push_dl_axiom(DlAxiom::SubObjectPropertyOf{(*ops)[i], (*ops)[(i + 1) % ops->size()]});
      }
      return;
    }
    skip(statuses, "EquivalentObjectProperties with non-named operands not mapped in v0.4");
  }

  // The named property inside an object property expression.
  std::optional<NodeId> named_property_node(NodeId n) const {
    if (kind(n) == NodeKind::ObjectProperty) return n;
    if (kind(n) == NodeKind::ObjectInverseOf && args(n).size() == 1 && kind(args(n)[0]) == NodeKind::ObjectProperty) {
      return args(n)[0];
    }
    return std::nullopt;
  }

  void map_disjoint_object_properties(std::span<const NodeId> a) {
    observe(OwlConstruct::DisjointObjectProperties);
    Statuses statuses;
    std::vector<PropExpr> members;
    for (NodeId op : a) {
      auto named = named_property_node(op);
      if (!named) {
        statuses.push_back(2);
        continue;
      }
      auto pe = named_or_inverse(op, *named);
      statuses.push_back(pe ? 0 : 1);
      if (pe) members.push_back(*pe);
    }
    if (members.size() != a.size()) return skip(statuses, "DisjointObjectProperties not mapped in v0.2");
    // Disjointness of inverses equals disjointness of the properties, so an
    // all-inverse list is kept as the named one.
    if (std::all_of(members.begin(), members.end(), [](const PropExpr& m) { return m.is_inverse(); })) {
      for (auto& m : members) m = PropExpr::atomic(m.id);
    } else {
      for (const auto& m : members)
        if (m.is_inverse()) observe(OwlConstruct::InverseObjectProperties);
    }
    push_dl_axiom(DlAxiom::DisjointObjectProperties{std::move(members)});
  }

  // `op` as a property expression, its named property `named` registered.
  std::optional<PropExpr> named_or_inverse(NodeId op, NodeId named) {
    auto id = register_object_property_node(named);
    if (!id) return std::nullopt;
    return kind(op) == NodeKind::ObjectInverseOf ? PropExpr::inverse(*id) : PropExpr::atomic(*id);
  }

  void map_inverse_object_properties(std::span<const NodeId> a) {
    observe(OwlConstruct::InverseObjectProperties);
    if (a.size() != 2) return skip(kRegistrationSkip);
    auto np = named_property_node(a[0]);
    auto nq = named_property_node(a[1]);
    if (!np || !nq) return skip(kRegistrationSkip);
    auto p = register_object_property_node(*np);
    auto q = register_object_property_node(*nq);
    if (!p || !q) return skip(kRegistrationSkip);
    bool inv_p = kind(a[0]) == NodeKind::ObjectInverseOf;
    bool inv_q = kind(a[1]) == NodeKind::ObjectInverseOf;
    if (inv_p != inv_q) {
      // inverse(inverse P) = Q: P and Q are the same property.
      if (*p != *q) push_axiom(CoreAxiom::EquivalentObjectProperties{{*p, *q}});
      return;
    }
    if (*p == *q) return push_axiom(CoreAxiom::SymmetricObjectProperty{*p});
    CoreAxiom inverse = CoreAxiom::InverseObjectProperties{*p, *q};
    // The store keeps one inverse per property; a further one (the inverses
    // are then equivalent) is said as the two subproperty axioms it means.
    flush();
    if (!core::check_inverse_conflict(ontology, inverse)) {
      push_dl_axiom(DlAxiom::SubObjectPropertyOf{PropExpr::atomic(*p), PropExpr::inverse(*q)});
      push_dl_axiom(DlAxiom::SubObjectPropertyOf{PropExpr::inverse(*q), PropExpr::atomic(*p)});
      return;
    }
    push_axiom(std::move(inverse));
  }

  void map_property_domain_range(std::span<const NodeId> a, bool domain) {
    observe(domain ? OwlConstruct::ObjectPropertyDomain : OwlConstruct::ObjectPropertyRange);
    std::string_view own = domain ? "ObjectPropertyDomain with complex operands not mapped in v0.2"
                                  : "ObjectPropertyRange with complex operands not mapped in v0.2";
    if (a.size() != 2) return skip(own);
    bool inverse = kind(a[0]) == NodeKind::ObjectInverseOf;
    if (inverse) observe(OwlConstruct::InverseObjectProperties);
    observe_class_expression(a[1]);
    std::optional<EntityId> p_id, c_id;
    Statuses statuses{property_status(a[0], &p_id), class_status(a[1], &c_id)};
    if (p_id && c_id) {
      if (domain) return push_axiom(CoreAxiom::ObjectPropertyDomain{*p_id, *c_id});
      return push_axiom(CoreAxiom::ObjectPropertyRange{*p_id, *c_id});
    }
    auto p = resolve_ope(a[0]);
    auto c = p ? map_class_expression(a[1]) : std::nullopt;
    if (p && c) {
      // The domain of an inverse is the range of the property, and back.
      bool as_domain = p->is_inverse() ? !domain : domain;
      if (as_domain) return push_dl_axiom(DlAxiom::ObjectPropertyDomain{p->id, *c});
      return push_dl_axiom(DlAxiom::ObjectPropertyRange{p->id, *c});
    }
    skip(statuses, own);
  }

  // Functional, InverseFunctional, Reflexive, Irreflexive, Asymmetric.
  void map_simple_characteristic(ComponentKind ck, std::span<const NodeId> a) {
    OwlConstruct code;
    std::string_view own;
    switch (ck) {
      case ComponentKind::FunctionalObjectProperty:
        code = OwlConstruct::FunctionalObjectProperty;
        own = "FunctionalObjectProperty with non-named property not mapped in v0.2";
        break;
      case ComponentKind::InverseFunctionalObjectProperty:
        code = OwlConstruct::InverseFunctionalObjectProperty;
        own = "InverseFunctionalObjectProperty with non-named property not mapped in v0.2";
        break;
      case ComponentKind::ReflexiveObjectProperty:
        code = OwlConstruct::ReflexiveObjectProperty;
        own = "ReflexiveObjectProperty with non-named property not mapped in v0.2";
        break;
      case ComponentKind::IrreflexiveObjectProperty:
        code = OwlConstruct::IrreflexiveObjectProperty;
        own = "IrreflexiveObjectProperty with non-named property not mapped in v0.2";
        break;
      default:
        code = OwlConstruct::AsymmetricObjectProperty;
        own = "AsymmetricObjectProperty with non-named property not mapped in v0.4";
        break;
    }
    observe(code);
    if (a.size() != 1) return skip(own);
    std::optional<EntityId> p;
    int status = property_status(a[0], &p);
    if (!p) {
      // On an inverse: the same characteristic of the property, with
      // functional and inverse functional trading places.
      auto pe = status == 2 ? resolve_ope(a[0]) : std::nullopt;
      if (!pe || !pe->is_inverse()) return skip(std::span<const int>(&status, 1), own);
      p = pe->id;
      if (ck == ComponentKind::FunctionalObjectProperty) {
        ck = ComponentKind::InverseFunctionalObjectProperty;
        observe(OwlConstruct::InverseFunctionalObjectProperty);
      } else if (ck == ComponentKind::InverseFunctionalObjectProperty) {
        ck = ComponentKind::FunctionalObjectProperty;
        observe(OwlConstruct::FunctionalObjectProperty);
      }
    }
    switch (ck) {
      case ComponentKind::FunctionalObjectProperty: return push_axiom(CoreAxiom::FunctionalObjectProperty{*p});
      case ComponentKind::InverseFunctionalObjectProperty: {
        push_axiom(CoreAxiom::InverseFunctionalObjectProperty{*p});
        return push_dl_axiom(DlAxiom::InverseFunctionalObjectProperty{*p});
      }
      case ComponentKind::ReflexiveObjectProperty: return push_axiom(CoreAxiom::ReflexiveObjectProperty{*p});
      case ComponentKind::IrreflexiveObjectProperty: {
        push_axiom(CoreAxiom::IrreflexiveObjectProperty{*p});
        return push_dl_axiom(DlAxiom::IrreflexiveObjectProperty{*p});
      }
      default: return push_axiom(CoreAxiom::AsymmetricObjectProperty{*p});
    }
  }

  // Symmetric and Transitive: told for a registered named property, else DL.
  void map_symmetric_transitive(bool symmetric, std::span<const NodeId> a) {
    observe(symmetric ? OwlConstruct::SymmetricObjectProperty : OwlConstruct::TransitiveObjectProperty);
    std::string_view own = symmetric ? "SymmetricObjectProperty with non-named property not mapped in v0.2"
                                     : "TransitiveObjectProperty with non-named property not mapped in v0.2";
    if (a.size() != 1) return skip(own);
    std::optional<EntityId> p;
    int status = property_status(a[0], &p);
    if (p) {
      if (symmetric) return push_axiom(CoreAxiom::SymmetricObjectProperty{*p});
      return push_axiom(CoreAxiom::TransitiveObjectProperty{*p});
    }
    if (auto pe = resolve_ope(a[0])) {
      if (symmetric) return push_dl_axiom(DlAxiom::SymmetricObjectProperty{*pe});
      return push_dl_axiom(DlAxiom::TransitiveObjectProperty{*pe});
    }
    skip(std::span<const int>(&status, 1), own);
  }

  // Data property operand: 0 registered, 1 failed, 2 not a data property.
  int data_property_status(NodeId n, std::optional<EntityId>* id) {
    if (kind(n) != NodeKind::DataProperty) return 2;
    *id = register_entity_of_kind_node(n, EntityKind::DataProperty);
    return *id ? 0 : 1;
  }

  void map_data_property_axiom(ComponentKind ck, std::span<const NodeId> a) {
    observe(OwlConstruct::DataPropertyAxiom);
    constexpr std::string_view own = "data property axiom not mapped in v0.2";
    Statuses statuses;
    switch (ck) {
      case ComponentKind::SubDataPropertyOf: {
        if (a.size() != 2) return skip(own);
        std::optional<EntityId> sub, sup;
        statuses.push_back(data_property_status(a[0], &sub));
        if (sub) statuses.push_back(data_property_status(a[1], &sup));
        if (sub && sup) return push_dl_axiom(DlAxiom::SubDataPropertyOf{*sub, *sup});
        return skip(statuses, own);
      }
      case ComponentKind::EquivalentDataProperties:
      case ComponentKind::DisjointDataProperties: {
        std::vector<EntityId> ids;
        for (NodeId op : a) {
          std::optional<EntityId> id;
          statuses.push_back(data_property_status(op, &id));
          if (id) ids.push_back(*id);
        }
        if (ids.size() != a.size()) return skip(statuses, own);
        if (ck == ComponentKind::EquivalentDataProperties) {
          return push_dl_axiom(DlAxiom::EquivalentDataProperties{std::move(ids)});
        }
        return push_dl_axiom(DlAxiom::DisjointDataProperties{std::move(ids)});
      }
      case ComponentKind::DataPropertyDomain: {
        if (a.size() != 2) return skip(own);
        std::optional<EntityId> d;
        statuses.push_back(data_property_status(a[0], &d));
        if (!d) return skip(statuses, own);
        auto c = map_class_expression(a[1]);
        if (!c) return skip(own);
        return push_dl_axiom(DlAxiom::DataPropertyDomain{*d, *c});
      }
      case ComponentKind::DataPropertyRange: {
        if (a.size() != 2) return skip(own);
        std::optional<EntityId> d;
        statuses.push_back(data_property_status(a[0], &d));
        if (!d) return skip(statuses, own);
        auto r = map_data_range(a[1]);
        if (!r) return skip(own);
        return push_dl_axiom(DlAxiom::DataPropertyRange{*d, intern(std::move(*r))});
      }
      default: {  // FunctionalDataProperty
        if (a.size() != 1) return skip(own);
        std::optional<EntityId> d;
        statuses.push_back(data_property_status(a[0], &d));
        if (!d) return skip(statuses, own);
        return push_dl_axiom(DlAxiom::FunctionalDataProperty{*d});
      }
    }
  }

  void map_datatype_definition(std::span<const NodeId> a) {
    observe(OwlConstruct::Datatype);
    constexpr std::string_view own = "DatatypeDefinition not mapped in v0.2";
    if (a.size() != 2 || kind(a[0]) != NodeKind::Datatype) return skip(own);
    auto t = register_entity_of_kind_node(a[0], EntityKind::Datatype);
    if (!t) return skip(kRegistrationSkip);
    auto r = map_data_range(a[1]);
    if (!r) return skip(own);
    push_dl_axiom(DlAxiom::DatatypeDefinition{*t, intern(std::move(*r))});
  }

  void map_has_key(std::span<const NodeId> a) {
    observe(OwlConstruct::HasKey);
    constexpr std::string_view own = "HasKey not mapped in v0.2";
    if (a.empty()) return skip(own);
    observe_class_expression(a[0]);
    auto c = map_class_expression(a[0]);
    std::vector<PropExpr> object_keys;
    std::vector<EntityId> data_keys;
    bool all = c.has_value();
    for (std::size_t i = 1; i < a.size(); ++i) {
      NodeId k = a[i];
      if (auto named = named_property_node(k)) {
        if (kind(k) == NodeKind::ObjectInverseOf) observe(OwlConstruct::InverseObjectProperties);
        auto pe = named_or_inverse(k, *named);
        if (pe) object_keys.push_back(*pe);
        else all = false;
      } else if (kind(k) == NodeKind::DataProperty) {
        auto id = register_entity_of_kind_node(k, EntityKind::DataProperty);
        if (id) data_keys.push_back(*id);
        else all = false;
      } else {
        all = false;
      }
    }
    if (!all) return skip(own);
    push_dl_axiom(DlAxiom::HasKey{*c, std::move(object_keys), std::move(data_keys)});
  }

  std::optional<std::vector<EntityId>> map_individuals(std::span<const NodeId> a) {
    return map_each(a, [&](NodeId op) { return map_individual(op); });
  }

  void map_same_individual(std::span<const NodeId> a) {
    observe(OwlConstruct::IndividualEquality);
    auto ids = map_individuals(a);
    if (!ids) return skip(kRegistrationSkip);
    std::vector<EntityId> distinct = *ids;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // One individual the same as itself says nothing: harmless, dropped.
    if (distinct.size() >= 2) return push_axiom(CoreAxiom::SameIndividual{std::move(distinct)});
  }

  void map_different_individuals(std::span<const NodeId> a) {
    observe(OwlConstruct::IndividualEquality);
    auto ids = map_individuals(a);
    if (!ids) return skip(kRegistrationSkip);
    std::vector<EntityId> distinct = *ids;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // An individual named twice cannot differ from itself: the axiom is a
    // contradiction whether or not other operands are distinct.
    if (ids->size() > 1 && distinct.size() < ids->size()) {
      if (options.strict) return push_dl_axiom(DlAxiom::DifferentIndividuals{std::move(*ids)});
      warn("degenerate DifferentIndividuals ignored in lenient parse");
      meta.abox_inconsistent = true;
      return;
    }
    if (distinct.size() >= 2) return push_axiom(CoreAxiom::DifferentIndividuals{std::move(distinct)});
    // A single operand says nothing; it is not a contradiction.
    if (!options.strict) warn("degenerate DifferentIndividuals ignored in lenient parse");
  }

  void map_class_assertion(std::span<const NodeId> a) {
    observe(OwlConstruct::ClassAssertion);
    constexpr std::string_view own = "ClassAssertion with complex operands not mapped in v0.4";
    if (a.size() != 2) return skip(own);
    observe_class_expression(a[0]);
    std::optional<EntityId> c_id;
    int c_status = class_status(a[0], &c_id);
    if (c_id) {
      auto ind = map_individual(a[1]);
      if (ind) {
        push_axiom(CoreAxiom::ClassAssertion{*ind, *c_id});
        if (auto ce = map_class_expression(a[0])) push_dl_axiom(DlAxiom::ClassAssertion{*ind, *ce});
        return;
      }
      return skip(kRegistrationSkip);
    }
    auto ce = map_class_expression(a[0]);
    auto ind = map_individual(a[1]);
    if (ce && ind) return push_dl_axiom(DlAxiom::ClassAssertion{*ind, *ce});
    if (c_status == 1 || !ind) return skip(kRegistrationSkip);
    skip(own);
  }

  void map_object_property_assertion(std::span<const NodeId> a) {
    observe(OwlConstruct::ObjectPropertyAssertion);
    constexpr std::string_view own = "ObjectPropertyAssertion with complex operands not mapped in v0.4";
    if (a.size() != 3) return skip(own);
    if (kind(a[0]) == NodeKind::ObjectInverseOf) observe(OwlConstruct::InverseObjectProperties);
    std::optional<EntityId> p_id;
    int p_status = property_status(a[0], &p_id);
    auto s = map_individual(a[1]);
    auto o = map_individual(a[2]);
    if (p_id && s && o) return push_axiom(CoreAxiom::ObjectPropertyAssertion{*s, *p_id, *o});
    if (s && o) {
      if (auto p = resolve_ope(a[0])) return push_dl_axiom(DlAxiom::ObjectPropertyAssertion{*s, *p, *o});
    }
    if (p_status == 1 || !s || !o) return skip(kRegistrationSkip);
    skip(own);
  }

  void map_negative_object_property_assertion(std::span<const NodeId> a) {
    observe(OwlConstruct::DataPropertyAssertion);
    constexpr std::string_view own = "ABox assertion not mapped in v0.2";
    if (a.size() != 3) return skip(own);
    auto p = resolve_ope(a[0]);
    auto s = map_individual(a[1]);
    auto o = map_individual(a[2]);
    if (!s || !o) return skip(kRegistrationSkip);
    if (!p) return skip(own);
    // (inverse P)(a, b) is P(b, a).
    if (p->is_inverse()) std::swap(s, o);
    push_dl_axiom(DlAxiom::NegativeObjectPropertyAssertion{*s, p->id, *o});
  }

  void map_data_property_assertion(std::span<const NodeId> a, bool negative) {
    observe(OwlConstruct::DataPropertyAssertion);
    constexpr std::string_view own = "ABox assertion not mapped in v0.2";
    if (a.size() != 3 || kind(a[0]) != NodeKind::DataProperty) return skip(own);
    auto d = register_entity_of_kind_node(a[0], EntityKind::DataProperty);
    if (!d) return skip(kRegistrationSkip);
    auto s = map_individual(a[1]);
    if (!s) return skip(kRegistrationSkip);
    auto lit = literal_expression(a[2]);
    if (!lit) return skip(own);
    DeId value = intern(std::move(*lit));
    if (negative) return push_dl_axiom(DlAxiom::NegativeDataPropertyAssertion{*s, *d, value});
    push_dl_axiom(DlAxiom::DataPropertyAssertion{*s, *d, value});
  }

  void map_rule(std::span<const NodeId> a) {
    observe(OwlConstruct::SwrlRule);
    constexpr std::string_view own = "SWRL rule not mapped in v0.2";
    if (a.size() != 2) return skip(own);
    clashing_variables_.clear();
    {
      absl::flat_hash_map<std::string, std::string_view> seen;
      for (NodeId part : a) note_rule_variables(part, seen);
    }
    auto atom = [&](NodeId n) { return map_rule_atom(n); };
    auto body = map_each(args(a[0]), atom);
    auto head = map_each(args(a[1]), atom);
    if (!body || !head) return skip(own);
    core::SwrlRule rule;
    rule.body = std::move(*body);
    rule.head = std::move(*head);
    if (auto name = unbound_rule_variable(rule)) {
      return skip(fmt::format("SWRL rule not mapped: variable {} is bound by no atom of its body", *name));
    }
    core::add_swrl_rule(ontology, std::move(rule));
    push_dl_axiom(DlAxiom::SwrlRule{});
  }

  // ----- told axioms worked out ahead -----
  // Most of a large EL ontology is SubClassOf of a named class and a named
  // class or an existential of a named property and class. When every entity
  // in one is known already, its axiom can be worked out on any thread (the
  // model and the registry are only read), and it stays what map_component
  // would give later: a known IRI keeps its entity, and an entity's kind only
  // widens to a punned kind that still fits.
  // Trivial, so a large array of them is made without writing it first.
  struct Premapped {
    std::uint64_t hash;  // content hash of the axiom
    EntityId sub;
    EntityId second;  // superclass, or the existential's property
    EntityId filler;
    std::uint8_t shape;  // kNotPremapped, kNamedSuperclass, kExistentialSuperclass, kDefinition
  };
  static constexpr std::uint8_t kNotPremapped = 0;
  static constexpr std::uint8_t kNamedSuperclass = 1;
  static constexpr std::uint8_t kExistentialSuperclass = 2;
  // EquivalentClasses of named classes and intersections of named classes
  // and existentials of a named property and a named class, at least one
  // intersection among them (all named: a told axiom, mapped in turn). Its
  // shape and entities, in the order map_equivalent_classes meets them, are
  // `filler` words from position `second` of the chunk's list numbered `sub`
  // (see the kWord constants); the expressions are interned when it is
  // stored, as their ids depend on order. Storing it reads only that list,
  // not the model's nodes, which are long out of the cache by then.
  static constexpr std::uint8_t kDefinition = 3;
  static constexpr EntityId kWordClass = 0;         // then the class
  static constexpr EntityId kWordIntersection = 1;  // then the operand count, then the operands
  static constexpr EntityId kWordSome = 2;          // then the property and the filler class

  // A definition's operand, appended to `words`; false when the operand has
  // another shape or an entity is not known yet.
  bool premap_definition_operand(NodeId op, std::span<const EntityKind> kinds, std::vector<EntityId>& words,
                                 bool& intersection) const {
    auto named_class = [&](NodeId n) {
      if (kind(n) != NodeKind::Class || is_owl_nothing(n)) return false;
      auto e = known_as(key(n), EntityKind::Class, kinds);
      if (!e) return false;
      words.push_back(kWordClass);
      words.push_back(*e);
      return true;
    };
    if (kind(op) == NodeKind::Class) return named_class(op);
    if (kind(op) != NodeKind::ObjectIntersectionOf) return false;
    intersection = true;
    auto xs = args(op);
    words.push_back(kWordIntersection);
    words.push_back(static_cast<EntityId>(xs.size()));
    for (NodeId x : xs) {
      if (kind(x) == NodeKind::Class) {
        if (!named_class(x)) return false;
        continue;
      }
      if (kind(x) != NodeKind::ObjectSomeValuesFrom) return false;
      auto some = args(x);
      if (some.size() != 2 || kind(some[0]) != NodeKind::ObjectProperty || kind(some[1]) != NodeKind::Class ||
          is_owl_nothing(some[1]))
        return false;
      auto p = known_as(key(some[0]), EntityKind::ObjectProperty, kinds);
      auto f = known_as(key(some[1]), EntityKind::Class, kinds);
      if (!p || !f) return false;
      words.push_back(kWordSome);
      words.push_back(*p);
      words.push_back(*f);
    }
    return true;
  }

  // `words` is the list of the chunk numbered `chunk`, for definitions.
  Premapped premap(const owl::Component& c, std::span<const EntityKind> kinds, std::uint32_t chunk,
                   std::vector<EntityId>& words) const {
    Premapped out{};
    if (c.kind == ComponentKind::EquivalentClasses) {
      const std::size_t start = words.size();
      bool intersection = false;
      for (NodeId op : src.args(c)) {
        if (!premap_definition_operand(op, kinds, words, intersection)) {
          words.resize(start);
          return out;
        }
      }
      if (!intersection) {
        words.resize(start);
        return out;
      }
      out.sub = chunk;
      out.second = static_cast<EntityId>(start);
      out.filler = static_cast<EntityId>(words.size() - start);
      out.shape = kDefinition;
      return out;
    }
    if (c.kind != ComponentKind::SubClassOf || c.count != 2) return out;
    auto a = src.args(c);
    if (kind(a[0]) != NodeKind::Class) return out;
    auto sub = known_as(key(a[0]), EntityKind::Class, kinds);
    if (!sub) return out;
    if (kind(a[1]) == NodeKind::Class) {
      auto sup = known_as(key(a[1]), EntityKind::Class, kinds);
      if (!sup) return out;
      out.hash = core::axiom_content_hash(CoreAxiom::SubClassOf{*sub, *sup});
      out.sub = *sub;
      out.second = *sup;
      out.shape = kNamedSuperclass;
      return out;
    }
    if (kind(a[1]) != NodeKind::ObjectSomeValuesFrom) return out;
    auto some = args(a[1]);
    if (some.size() != 2 || kind(some[0]) != NodeKind::ObjectProperty || kind(some[1]) != NodeKind::Class) return out;
    auto p = known_as(key(some[0]), EntityKind::ObjectProperty, kinds);
    auto f = known_as(key(some[1]), EntityKind::Class, kinds);
    if (!p || !f) return out;
    out.hash = core::axiom_content_hash(CoreAxiom::SubClassOfExistential{*sub, *p, *f});
    out.sub = *sub;
    out.second = *p;
    out.filler = *f;
    out.shape = kExistentialSuperclass;
    return out;
  }

  // Starts fetching what storing a definition will read (its classes'
  // atomic expressions), some components ahead of it. (The other shapes go
  // into the store in batches.)
  void prefetch_premapped(const Premapped& p) const {
    if (p.shape != kDefinition) return;
    const std::span<const EntityId> words(premapped_words[p.sub].data() + p.second, p.filler);
    for (std::size_t i = 0; i < words.size(); ++i) {
      EntityId cls = kNoEntity;
      if (words[i] == kWordClass) cls = words[++i];
      else if (words[i] == kWordIntersection) ++i;
      else cls = words[i += 2];
      if (cls < atomic_ids.size()) __builtin_prefetch(&atomic_ids[cls]);
    }
  }

  // Definitions worked out ahead, one list per chunk.
  std::vector<std::vector<EntityId>> premapped_words;

  // What map_equivalent_classes does for a definition, with its entities
  // known: the same expressions interned in the same order.
  void push_definition(const Premapped& p) {
    const EntityId* w = premapped_words[p.sub].data() + p.second;
    const EntityId* end = w + p.filler;
    observe(OwlConstruct::EquivalentClasses);
    absl::InlinedVector<CeId, 4> ces;
    while (w != end) {
      if (*w++ == kWordClass) {
        ces.push_back(intern_atomic(*w++));
        continue;
      }
      observe(OwlConstruct::ObjectIntersectionOf);
      const EntityId n = *w++;
      std::vector<CeId> ops;
      ops.reserve(n);
      for (EntityId k = 0; k < n; ++k) {
        if (*w++ == kWordClass) {
          ops.push_back(intern_atomic(*w++));
          continue;
        }
        observe(OwlConstruct::ObjectSomeValuesFrom);
        const EntityId property = *w++;
        const CeId filler = intern_atomic(*w++);
        ops.push_back(intern(ClassExpr::Some{PropExpr::atomic(property), filler}));
      }
      ces.push_back(intern(ClassExpr::And{std::move(ops)}));
    }
    absl::InlinedVector<CeId, 4> distinct = ces;
    std::sort(distinct.begin(), distinct.end());
    if (std::unique(distinct.begin(), distinct.end()) - distinct.begin() < 2) return;
    push_dl_axiom(DlAxiom::EquivalentClasses{std::vector<CeId>(ces.begin(), ces.end())});
  }

  // What map_subclass_of does for these shapes, with the entities known.
  // With `batch` they wait in `pending` and go in together (see flush).
  static CoreAxiom premapped_axiom(const Premapped& p) {
    return p.shape == kNamedSuperclass ? CoreAxiom(CoreAxiom::SubClassOf{p.sub, p.second})
                                       : CoreAxiom(CoreAxiom::SubClassOfExistential{p.sub, p.second, p.filler});
  }

  // With `batch` it waits in `pending` (it must stay where it is until
  // then) and goes in with the others (see flush).
  void push_premapped(const Premapped& p, bool batch) {
    observe_premapped(p);
    if (!batch || pending_limit_near()) {
      flush();
      return push_axiom(premapped_axiom(p), &p.hash);
    }
    record_axiom_constructs(premapped_axiom(p));
    pending.push_back(&p);
    pending_hashes.push_back(p.hash);
  }
  // observe_premapped and record_axiom_constructs of a told axiom of each
  // shape in `shapes` (a bit per shape): the report's bits, as noting every
  // such axiom would set them.
  void note_told_shapes(unsigned shapes) {
    for (std::uint8_t shape : {kNamedSuperclass, kExistentialSuperclass}) {
      if (!(shapes & (1u << shape))) continue;
      Premapped p{};
      p.shape = shape;
      observe_premapped(p);
      record_axiom_constructs(premapped_axiom(p));
    }
  }
  // Room in the DL store for this many definitions naming at most this many
  // new expressions, so interning them does not grow it step by step.
  void reserve_definitions(std::size_t definitions, std::size_t expressions) {
    if (definitions == 0) return;
    core::DlStore& dl = core::dl_store_mut(ontology);
    dl.expressions.reserve(dl.expressions.size() + expressions);
    dl.class_expr_index.reserve(dl.class_expr_index.size() + expressions);
    dl.axioms.reserve(dl.axioms.size() + definitions);
  }
  void observe_premapped(const Premapped& p) {
    if (p.shape == kNamedSuperclass) {
      observe(OwlConstruct::SubClassOfNamed);
    } else {
      observe(OwlConstruct::ObjectSomeValuesFrom);
      observe(OwlConstruct::SubClassOfExistential);
    }
  }

  // Told axioms worked out ahead that wait to go into the store together,
  // and their hashes. Only the store's size depends on them meanwhile, so
  // anything reading the store or adding to it flushes them first, and the
  // axiom-limit checks count them (see pending_limit_near).
  std::vector<const Premapped*> pending;
  std::vector<std::uint64_t> pending_hashes;
  // Batches smaller than this go in one by one.
  static constexpr std::size_t kBatchAxioms = 1u << 12;

  // Whether the axiom limit could be met with the waiting axioms (if any)
  // counted as new: then they go in first, and the checks count exactly.
  // (With none waiting, an axiom at the limit must not start to wait.)
  bool pending_limit_near() const {
    return axiom_count() + (aside ? aside->waiting : pending.size()) >= options.max_axioms;
  }

  // The waiting axioms into the store, as push_axiom one by one would have
  // put them: same ids, count of mapped axioms and revision. Every check of
  // the limit while they waited came out as it would have (pending_limit_near).
  void flush() {
    if (pending.empty()) return;
    const PendingStart start = pending_start();
    settle_pending(store_pending(), start);
  }

  // The store as the waiting axioms found it.
  struct PendingStart {
    std::size_t size = 0;
    std::uint64_t live = 0;
  };
  PendingStart pending_start() const { return {ontology.axiom_store().size(), live_told_count()}; }

  // The waiting axioms into the store in one step, when there are enough of
  // them and they can go so; writes the store alone (not the report), and
  // with `and_index` the index of the whole store.
  std::optional<std::vector<core::AxiomId>> store_pending(bool and_index = false) {
    if (pending.size() < kBatchAxioms) return std::nullopt;
    const core::AxiomMaker axiom_at = [&](std::size_t i) { return premapped_axiom(*pending[i]); };
    return and_index ? core::add_and_index_loaded_axioms(ontology, axiom_at, pending_hashes)
                     : core::add_loaded_axioms_unindexed(ontology, axiom_at, pending_hashes);
  }

  // The rest of flush once store_pending gave `ids` (nothing: they go in
  // one by one now).
  void settle_pending(const std::optional<std::vector<core::AxiomId>>& ids, PendingStart start) {
    const std::size_t size = start.size;
    std::uint64_t live = start.live;
    if (ids) {
      // push_axiom's count, step by step: a new axiom has the next id.
      std::size_t next = size;
      for (core::AxiomId id : *ids) {
        if (id == next) {
          ++next;
          ++live;
        }
        if (meta.mapped_axiom_count < live) meta.mapped_axiom_count += 1;
      }
    } else {
      for (std::size_t i = 0; i < pending.size(); ++i) {
        // Their constructs were recorded when they were met.
        add_pushed(core::add_loaded_axiom_unindexed(ontology, premapped_axiom(*pending[i]), pending_hashes[i]));
      }
    }
    pending.clear();
    pending_hashes.clear();
  }

  void map_component(const owl::Component& c) {
    auto a = src.args(c);
    switch (c.kind) {
      case ComponentKind::Declaration: return;
      case ComponentKind::Import: return observe(OwlConstruct::Import);
      case ComponentKind::OntologyAnnotation:
      case ComponentKind::AnnotationAssertion:
      case ComponentKind::SubAnnotationPropertyOf:
      case ComponentKind::AnnotationPropertyDomain:
      case ComponentKind::AnnotationPropertyRange: return observe(OwlConstruct::Annotation);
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
};

// Components whose mapping neither reads nor writes the told store.
bool leaves_store_alone(ComponentKind kind) {
  switch (kind) {
    case ComponentKind::Declaration:
    case ComponentKind::Import:
    case ComponentKind::OntologyAnnotation:
    case ComponentKind::AnnotationAssertion:
    case ComponentKind::SubAnnotationPropertyOf:
    case ComponentKind::AnnotationPropertyDomain:
    case ComponentKind::AnnotationPropertyRange: return true;
    default: return false;
  }
}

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

void sort_by_iri_text(const owl::Ontology& parsed, std::vector<owl::IriId>& ids) {
  sort_by_text(ids, [&](owl::IriId id) { return parsed.iri(id); });
}

// Declared kinds per IRI (a bit per kind) and the kind of the last
// declaration visited.
struct Declared {
  std::uint16_t kinds = 0;
  EntityKind last = EntityKind::Class;
};

constexpr std::uint16_t kind_bit(EntityKind k) { return static_cast<std::uint16_t>(1u << static_cast<unsigned>(k)); }
constexpr std::uint16_t kClassAndIndividual = kind_bit(EntityKind::Class) | kind_bit(EntityKind::Individual);

// The kind a declared IRI is registered with.
EntityKind registered_kind(const Declared& d) {
  return (d.kinds & kClassAndIndividual) == kClassAndIndividual ? EntityKind::ClassIndividual : d.last;
}

core::CoreOntology fresh_ontology(const LoadOptions& options) {
  core::CoreOntology o = core::new_core_ontology();
  core::ResourceLimits limits;
  limits.max_entities = options.max_entities;
  limits.max_axioms = options.max_axioms;
  core::set_limits(o, limits);
  return o;
}

}  // namespace

struct DeclarationsAhead::Work {
  LoadOptions options;
  const std::atomic<std::uint64_t>* estimate = nullptr;
  // Seen on the reader's thread: each declaration of an entity in order,
  // and the IRIs declared in order of their first declaration, with their
  // texts where the reader keeps them (they stay there; see start).
  std::vector<owl::IriId> seen;
  std::vector<EntityKind> seen_kinds;
  std::vector<owl::IriId> order;
  std::vector<std::string_view> texts;
  // Worked out on the side: kinds per `order` entry, the IRIs in byte order
  // of their texts (entity i is sorted[i]) with their registered kinds, the
  // entity of each IRI id (ComponentMapper::kNoEntity: none), and the
  // ontology holding them.
  std::vector<Declared> found;
  std::vector<owl::IriId> sorted;
  std::vector<EntityKind> kinds;
  std::vector<EntityId> entity_of;
  core::CoreOntology ontology;
  bool declared = false;
  bool taken = false;
  std::jthread thread;  // last member: joined before the others go

  void run() {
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
};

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
