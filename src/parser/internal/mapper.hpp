#pragma once
// The state of one map_ontology call and the members that map each axiom
// family, shared by the map_*.cpp files. Each family lives in its own file:
//   map_entities.cpp     entity registration and resolution (used by all)
//   map_store.cpp        the road into the stores: limits, skips, the told
//                        axioms worked out ahead and their batches
//   map_expressions.cpp  individuals, literals, data ranges and class
//                        expressions (the axiom families build on them)
//   map_classes.cpp      class axioms
//   map_properties.cpp   object property axioms
//   map_data.cpp         data property axioms, datatype definitions
//   map_individuals.cpp  assertions
//   map_annotations.cpp  annotations, imports and declarations as components
//   map_rules.cpp        rules
//   map_declarations.cpp declarations taken up front (and ahead of the mapping)
//   map.cpp              map_ontology: the order of the whole mapping
// The small lookups every family makes per operand stay inline here.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include "core/ontology.hpp"
#include "core/parse_meta.hpp"
#include "owl/model.hpp"
#include "parser/error.hpp"
#include "parser/map.hpp"
#include "parser/options.hpp"

namespace kavrendil::parser::mapper {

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

inline constexpr std::string_view kOwlNothing = "http://www.w3.org/2002/07/owl#Nothing";
inline constexpr std::string_view kOwlThing = "http://www.w3.org/2002/07/owl#Thing";
inline constexpr std::string_view kXsdString = "http://www.w3.org/2001/XMLSchema#string";
inline constexpr std::string_view kRdfLangString = "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString";

inline constexpr std::string_view kRegistrationSkip =
    "axiom skipped due to entity registration failure during mapping";

// Expressions nest no deeper than the readers allow; this guard keeps the
// recursive walks bounded whatever reader produced the model.
inline constexpr int kMaxExpressionDepth = 4096;

// Whether `kind` is `whole` or one of its two parts.
inline bool part_of(EntityKind kind, EntityKind whole) {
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

  // One component into the stores, by its family (map.cpp).
  void map_component(const owl::Component& c);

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

  // ----- the report: warnings and constructs -----
  void warn(std::string text) { push_warning(meta, std::move(text)); }
  // A failed registration is tried again by every pass over the same operand
  // (observing, mapping, the named-class forms); it is reported once.
  absl::flat_hash_set<std::string> registration_failures;
  void warn_registration(std::string text);
  // Construct codes gathered as bit sets and written to the report once.
  std::uint64_t observed_bits = 0;
  std::uint64_t mapped_bits = 0;
  void observe(OwlConstruct code) { observed_bits |= std::uint64_t{1} << static_cast<unsigned>(code); }
  void record_mapped(OwlConstruct code) {
    std::uint64_t bit = std::uint64_t{1} << static_cast<unsigned>(code);
    mapped_bits |= bit;
    observed_bits |= bit;
  }
  void flush_constructs();

  // ----- entities (map_entities.cpp) -----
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

  void fill_text_cache();
  std::optional<EntityId> find_cached(std::string_view x);

  // Entity of each IRI of the parsed model, by its id there (kNoEntity: not
  // known yet); spares hashing the text on the many repeated registrations.
  static constexpr EntityId kNoEntity = 0xFFFFFFFFu;
  std::vector<EntityId> by_model_iri;

  void remember(owl::IriId key, EntityId id) {
    if (key == owl::kNone) return;
    if (key >= by_model_iri.size()) by_model_iri.resize(key + 1, kNoEntity);
    by_model_iri[key] = id;
  }

  std::expected<EntityId, LoadError> register_entity(std::string_view x, EntityKind k, owl::IriId key = owl::kNone);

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

  std::optional<EntityId> register_class(std::string_view x, owl::IriId key = owl::kNone);
  std::optional<EntityId> register_object_property(std::string_view x, owl::IriId key = owl::kNone);
  std::optional<EntityId> register_entity_of_kind(std::string_view x, EntityKind k, owl::IriId key = owl::kNone);

  // An existing entity of the IRI, only when its kind can stand where
  // `expected` is required: an entity of another kind in that place would
  // give the store a DL axiom whose operand is not what the axiom says.
  std::optional<EntityId> existing_of_kind(std::string_view x, EntityKind expected);
  // Named property registered, else any existing entity of that IRI.
  std::optional<EntityId> resolve_named_property(NodeId n);
  std::optional<PropExpr> resolve_ope(NodeId n);
  std::optional<EntityId> resolve_data_property(NodeId n);
  // The named property inside an object property expression.
  std::optional<NodeId> named_property_node(NodeId n) const;
  // `op` as a property expression, its named property `named` registered.
  std::optional<PropExpr> named_or_inverse(NodeId op, NodeId named);

  // Status of a class-expression operand: 0 registered named class, 1 its
  // registration failed, 2 not a named class.
  int class_status(NodeId n, std::optional<EntityId>* id = nullptr);
  int property_status(NodeId n, std::optional<EntityId>* id = nullptr);
  // Data property operand: 0 registered, 1 failed, 2 not a data property.
  int data_property_status(NodeId n, std::optional<EntityId>* id);

  // ----- axioms into the stores (map_store.cpp) -----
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

  void record_axiom_constructs(const CoreAxiom& axiom);
  // `hash`, when given, is the axiom's content hash (it is canonical).
  void push_axiom(CoreAxiom axiom, const std::uint64_t* hash = nullptr);
  // The count or warning of one axiom added to the store.
  void add_pushed(const core::CoreResult<core::AxiomId>& added);
  void push_dl_axiom(DlAxiom axiom);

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
  void skip(std::span<const int> statuses, std::string_view own_text);
  void skip(std::string_view text);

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

  // ----- terms and expressions (map_expressions.cpp) -----
  std::optional<EntityId> map_individual(NodeId n);
  std::optional<std::vector<EntityId>> map_individuals(std::span<const NodeId> a);
  std::optional<DataExpr> literal_expression(NodeId n);
  std::optional<DeId> map_interned_data_range(NodeId n, int depth = 0);
  std::optional<DataExpr> map_data_range(NodeId n, int depth = 0);
  void observe_class_expression(NodeId n, int depth = 0);
  bool is_data_restriction(NodeKind k) const {
    return k == NodeKind::DataSomeValuesFrom || k == NodeKind::DataAllValuesFrom || k == NodeKind::DataHasValue ||
           k == NodeKind::DataMinCardinality || k == NodeKind::DataMaxCardinality ||
           k == NodeKind::DataExactCardinality;
  }
  bool has_data_restriction(NodeId n, int depth = 0) const;
  std::optional<CeId> map_class_expression(NodeId n, int depth = 0);
  std::optional<std::vector<CeId>> map_class_list(std::span<const NodeId> a, int depth = 0);

  // ----- class axioms (map_classes.cpp) -----
  // Named-class ids when every operand is a registered named class.
  std::optional<std::vector<EntityId>> named_classes(std::span<const NodeId> a, Statuses& statuses);

  bool is_simple_conjunct(NodeId n, int depth = 0);
  bool map_subclass_of_intersection(EntityId sub, NodeId sup, int depth = 0);
  void apply_intersection(EntityId sub, NodeId sup, int depth);
  void map_subclass_of(std::span<const NodeId> a);
  void map_equivalent_classes(std::span<const NodeId> a);
  // Pairwise disjointness of two or more operands into the DL store; an
  // operand given twice is disjoint with itself, hence empty. Returns whether
  // two distinct operands were left (the DisjointClasses axiom itself).
  bool push_dl_disjoint(const std::vector<CeId>& ces);
  // DisjointUnion(C D1 .. Dn): C is equivalent to the union of the Di, and
  // the Di are pairwise disjoint.
  void map_disjoint_union(std::span<const NodeId> a);
  void map_disjoint_classes(std::span<const NodeId> a);
  void map_has_key(std::span<const NodeId> a);

  // ----- object property axioms (map_properties.cpp) -----
  void map_sub_object_property_of(std::span<const NodeId> a);
  void map_equivalent_object_properties(std::span<const NodeId> a);
  void map_disjoint_object_properties(std::span<const NodeId> a);
  void map_inverse_object_properties(std::span<const NodeId> a);
  void map_property_domain_range(std::span<const NodeId> a, bool domain);
  // Functional, InverseFunctional, Reflexive, Irreflexive, Asymmetric.
  void map_simple_characteristic(ComponentKind ck, std::span<const NodeId> a);
  // Symmetric and Transitive: told for a registered named property, else DL.
  void map_symmetric_transitive(bool symmetric, std::span<const NodeId> a);

  // ----- data property axioms and datatype definitions (map_data.cpp) -----
  void map_data_property_axiom(ComponentKind ck, std::span<const NodeId> a);
  void map_datatype_definition(std::span<const NodeId> a);

  // ----- assertions (map_individuals.cpp) -----
  void map_same_individual(std::span<const NodeId> a);
  void map_different_individuals(std::span<const NodeId> a);
  void map_class_assertion(std::span<const NodeId> a);
  void map_object_property_assertion(std::span<const NodeId> a);
  void map_negative_object_property_assertion(std::span<const NodeId> a);
  void map_data_property_assertion(std::span<const NodeId> a, bool negative);

  // ----- annotations, imports, declarations (map_annotations.cpp) -----
  void map_non_logical(ComponentKind ck);

  // ----- rules (map_rules.cpp) -----
  // A variable of the head or of a data range atom that no other atom of the
  // body names: the rule would conclude nothing about it, silently.
  static std::optional<std::string> unbound_rule_variable(const core::SwrlRule& rule);
  // A rule's variables go by their local names, as rules are written and
  // shown; two variables of one rule that share a local name keep their
  // whole IRIs apart.
  std::string variable_name(NodeId n) const;
  void note_rule_variables(NodeId n, absl::flat_hash_map<std::string, std::string_view>& seen);
  absl::flat_hash_set<std::string> clashing_variables_;
  std::optional<core::SwrlIArg> map_iarg(NodeId n);
  std::optional<core::SwrlDArg> map_darg(NodeId n);
  std::optional<core::SwrlAtom> map_rule_atom(NodeId n);
  void map_rule(std::span<const NodeId> a);

  // ----- told axioms worked out ahead (map_store.cpp) -----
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
                                 bool& intersection) const;
  // `words` is the list of the chunk numbered `chunk`, for definitions.
  Premapped premap(const owl::Component& c, std::span<const EntityKind> kinds, std::uint32_t chunk,
                   std::vector<EntityId>& words) const;
  // Starts fetching what storing a definition will read (its classes'
  // atomic expressions), some components ahead of it. (The other shapes go
  // into the store in batches.)
  void prefetch_premapped(const Premapped& p) const;

  // Definitions worked out ahead, one list per chunk.
  std::vector<std::vector<EntityId>> premapped_words;

  // What map_equivalent_classes does for a definition, with its entities
  // known: the same expressions interned in the same order.
  void push_definition(const Premapped& p);

  // What map_subclass_of does for these shapes, with the entities known.
  // With `batch` they wait in `pending` and go in together (see flush).
  static CoreAxiom premapped_axiom(const Premapped& p) {
    return p.shape == kNamedSuperclass ? CoreAxiom(CoreAxiom::SubClassOf{p.sub, p.second})
                                       : CoreAxiom(CoreAxiom::SubClassOfExistential{p.sub, p.second, p.filler});
  }

  // With `batch` it waits in `pending` (it must stay where it is until
  // then) and goes in with the others (see flush).
  void push_premapped(const Premapped& p, bool batch);
  // observe_premapped and record_axiom_constructs of a told axiom of each
  // shape in `shapes` (a bit per shape): the report's bits, as noting every
  // such axiom would set them.
  void note_told_shapes(unsigned shapes);
  // Room in the DL store for this many definitions naming at most this many
  // new expressions, so interning them does not grow it step by step.
  void reserve_definitions(std::size_t definitions, std::size_t expressions);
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
  void flush();

  // The store as the waiting axioms found it.
  struct PendingStart {
    std::size_t size = 0;
    std::uint64_t live = 0;
  };
  PendingStart pending_start() const { return {ontology.axiom_store().size(), live_told_count()}; }

  // The waiting axioms into the store in one step, when there are enough of
  // them and they can go so; writes the store alone (not the report), and
  // with `and_index` the index of the whole store.
  std::optional<std::vector<core::AxiomId>> store_pending(bool and_index = false);
  // The rest of flush once store_pending gave `ids` (nothing: they go in
  // one by one now).
  void settle_pending(const std::optional<std::vector<core::AxiomId>>& ids, PendingStart start);
};

// Components whose mapping neither reads nor writes the told store
// (map_annotations.cpp).
bool leaves_store_alone(ComponentKind kind);

// ----- declarations (map_declarations.cpp) -----
// The entity kind a Declaration of this node declares, if any.
std::optional<EntityKind> declaration_kind(NodeKind kind);

// Puts model IRIs in byte order of their texts.
void sort_by_iri_text(const owl::Ontology& parsed, std::vector<owl::IriId>& ids);

// Declared kinds per IRI (a bit per kind) and the kind of the last
// declaration visited.
struct Declared {
  std::uint16_t kinds = 0;
  EntityKind last = EntityKind::Class;
};

constexpr std::uint16_t kind_bit(EntityKind k) { return static_cast<std::uint16_t>(1u << static_cast<unsigned>(k)); }
inline constexpr std::uint16_t kClassAndIndividual = kind_bit(EntityKind::Class) | kind_bit(EntityKind::Individual);

// The kind a declared IRI is registered with.
inline EntityKind registered_kind(const Declared& d) {
  return (d.kinds & kClassAndIndividual) == kClassAndIndividual ? EntityKind::ClassIndividual : d.last;
}

// An empty ontology with the load's limits.
core::CoreOntology fresh_ontology(const LoadOptions& options);

}  // namespace kavrendil::parser::mapper

namespace kavrendil::parser {

struct DeclarationsAhead::Work {
  LoadOptions options;
  const std::atomic<std::uint64_t>* estimate = nullptr;
  // Seen on the reader's thread: each declaration of an entity in order,
  // and the IRIs declared in order of their first declaration, with their
  // texts where the reader keeps them (they stay there; see start).
  std::vector<owl::IriId> seen;
  std::vector<core::EntityKind> seen_kinds;
  std::vector<owl::IriId> order;
  std::vector<std::string_view> texts;
  // Worked out on the side: kinds per `order` entry, the IRIs in byte order
  // of their texts (entity i is sorted[i]) with their registered kinds, the
  // entity of each IRI id (ComponentMapper::kNoEntity: none), and the
  // ontology holding them.
  std::vector<mapper::Declared> found;
  std::vector<owl::IriId> sorted;
  std::vector<core::EntityKind> kinds;
  std::vector<core::EntityId> entity_of;
  core::CoreOntology ontology;
  bool declared = false;
  bool taken = false;
  std::jthread thread;  // last member: joined before the others go

  void run();
};

}  // namespace kavrendil::parser
