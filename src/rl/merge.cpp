/*
 * Turns the triples a rule run produced back into ontology axioms and adds those not yet known.
 * Keys are the shared currency: six simple axiom kinds become four-word id keys checked against
 * the live index, other kinds are compared by their first two members' ids or by a text triple.
 * The merge first records known axioms, then rebuilds existentials from blank-node restrictions,
 * then reads single triples, and queues what passes. Only after the axiom limit and, for an
 * in-place run, validation does it write axioms, in batches broken up by inverse axioms. Entities,
 * however, may be declared while triples are still being read, unless the caller asked for an
 * in-place run.
 */
#include "rl/merge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <span>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/axiom_index.hpp"
#include "core/axiom_store.hpp"
#include "core/cancel.hpp"
#include "core/entity.hpp"
#include "core/siphash.hpp"

namespace kavrendil::rl {
namespace {

using core::CoreAxiom;
using core::EntityId;
using core::EntityKind;

// Together with the OWL prefix these decide what counts as vocabulary; a predicate outside all
// three namespaces is taken as a user property.
constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kRdfsNs = "http://www.w3.org/2000/01/rdf-schema#";

// rdf:type objects that only declare what a term is; they have no axiom.
bool is_declaration_object(std::string_view o) {
  // Compared as whole strings. owl:Thing and owl:Nothing are not in the list, so a typing triple
  // with one of them as object still becomes a class assertion.
  static const std::string_view kSkipped[] = {
      vocab::kClass, vocab::kNamedIndividual, vocab::kObjectProperty, vocab::kDatatypeProperty,
      vocab::kAnnotationProperty, vocab::kRestriction, vocab::kNegativePropertyAssertion,
      "http://www.w3.org/2002/07/owl#AllDifferent", "http://www.w3.org/2002/07/owl#AllDisjointClasses",
      "http://www.w3.org/2002/07/owl#AllDisjointProperties", "http://www.w3.org/2002/07/owl#Ontology",
      "http://www.w3.org/2000/01/rdf-schema#Class", "http://www.w3.org/2000/01/rdf-schema#Datatype",
      "http://www.w3.org/1999/02/22-rdf-syntax-ns#Property", "http://www.w3.org/1999/02/22-rdf-syntax-ns#List"};
  for (std::string_view s : kSkipped) {
    if (o == s) return true;
  }
  return false;
}

// A plain prefix test, so it also accepts terms that the merge has no axiom for. predicate_role_of
// asks it only after its exact table has failed.
bool in_vocabulary(std::string_view iri) {
  return iri.starts_with(kRdfNs) || iri.starts_with(kRdfsNs) || iri.starts_with(vocab::kOwl);
}

// Empty means the object is no property characteristic; the caller then has to tell a declaration
// from a class. The kind returned is later squeezed into one byte by type_object_of.
std::optional<core::AxiomKind> characteristic_kind(std::string_view o) {
  using K = core::AxiomKind;
  if (o == vocab::kTransitiveProperty) return K::TransitiveObjectProperty;
  if (o == vocab::kFunctionalProperty) return K::FunctionalObjectProperty;
  if (o == vocab::kAsymmetricProperty) return K::AsymmetricObjectProperty;
  if (o == vocab::kSymmetricProperty) return K::SymmetricObjectProperty;
  if (o == vocab::kReflexiveProperty) return K::ReflexiveObjectProperty;
  if (o == vocab::kInverseFunctionalProperty) return K::InverseFunctionalObjectProperty;
  if (o == vocab::kIrreflexiveProperty) return K::IrreflexiveObjectProperty;
  return std::nullopt;
}

// Takes only kinds that characteristic_kind returns: the default branch stands for the irreflexive
// case, so a new characteristic needs a line in both functions.
CoreAxiom characteristic(core::AxiomKind kind, EntityId p) {
  using K = core::AxiomKind;
  switch (kind) {
    case K::TransitiveObjectProperty: return CoreAxiom{CoreAxiom::TransitiveObjectProperty{p}};
    case K::FunctionalObjectProperty: return CoreAxiom{CoreAxiom::FunctionalObjectProperty{p}};
    case K::AsymmetricObjectProperty: return CoreAxiom{CoreAxiom::AsymmetricObjectProperty{p}};
    case K::SymmetricObjectProperty: return CoreAxiom{CoreAxiom::SymmetricObjectProperty{p}};
    case K::ReflexiveObjectProperty: return CoreAxiom{CoreAxiom::ReflexiveObjectProperty{p}};
    case K::InverseFunctionalObjectProperty: return CoreAxiom{CoreAxiom::InverseFunctionalObjectProperty{p}};
    default: return CoreAxiom{CoreAxiom::IrreflexiveObjectProperty{p}};
  }
}

struct TextKeyHash {
  // Equality is still decided on the three full texts, so two keys with the same hash stay apart
  // in the set.
  std::size_t operator()(const TextKey& k) const { return absl::HashOf(k[0], k[1], k[2]); }
};

struct RestrictionParts {  // terms of a blank node's restriction triples
  // Both optionals hold an index into the merge's terms, not an entity id. They are empty when no
  // such triple was seen or when the last one seen had a value that is not an IRI.
  std::optional<std::uint32_t> on_property;
  std::optional<std::uint32_t> some_values_from;
  bool is_restriction = false;
};

// What a predicate says to the merge: one of the vocabulary terms that map
// to axioms, other vocabulary (no single-triple axiom), or a user property.
enum class Role : std::uint8_t {
  SameAs, DifferentFrom, DisjointWith, EquivalentClass, EquivalentProperty, InverseOf, SubClassOf,
  SubPropertyOf, Domain, Range, Type, OnProperty, SomeValuesFrom, OtherVocabulary, User,
};
// Lies outside the Role values, which run from 0 to 14, so one byte per term can hold either a
// role or the mark for a term not looked at yet.
constexpr std::uint8_t kRoleUnknown = 0xff;

std::uint8_t predicate_role_of(std::string_view p) {
  // The exact terms must be tried before the namespace test, because each of them also lies in one
  // of the vocabulary namespaces and would otherwise end up as OtherVocabulary.
  static constexpr std::pair<std::string_view, Role> kRoles[] = {
      {vocab::kSameAs, Role::SameAs},
      {vocab::kDifferentFrom, Role::DifferentFrom},
      {vocab::kDisjointWith, Role::DisjointWith},
      {vocab::kEquivalentClass, Role::EquivalentClass},
      {vocab::kEquivalentProperty, Role::EquivalentProperty},
      {vocab::kInverseOf, Role::InverseOf},
      {vocab::kSubClassOf, Role::SubClassOf},
      {vocab::kSubPropertyOf, Role::SubPropertyOf},
      {vocab::kDomain, Role::Domain},
      {vocab::kRange, Role::Range},
      {vocab::kRdfType, Role::Type},
      {vocab::kOnProperty, Role::OnProperty},
      {vocab::kSomeValuesFrom, Role::SomeValuesFrom},
  };
  for (const auto& [iri, role] : kRoles) {
    if (p == iri) return static_cast<std::uint8_t>(role);
  }
  // For example owl:unionOf is not in the table but has the OWL prefix, so it becomes
  // OtherVocabulary and its triples give no axiom.
  return static_cast<std::uint8_t>(in_vocabulary(p) ? Role::OtherVocabulary : Role::User);
}

// The members of an axiom of a member-list kind whose text key is its first
// two members; none for other kinds.
const std::vector<EntityId>* list_members(const CoreAxiom& axiom) {
  // The pointer returned leads into the axiom itself, so it must not be used after the axiom has
  // been moved or destroyed.
  if (const auto* a = axiom.get_if<CoreAxiom::SameIndividual>()) return &a->members;
  if (const auto* a = axiom.get_if<CoreAxiom::DifferentIndividuals>()) return &a->members;
  if (const auto* a = axiom.get_if<CoreAxiom::EquivalentClasses>()) return &a->members;
  if (const auto* a = axiom.get_if<CoreAxiom::DisjointClasses>()) return &a->members;
  if (const auto* a = axiom.get_if<CoreAxiom::EquivalentObjectProperties>()) return &a->members;
  return nullptr;
}

// Needs the list in ascending id order; on an unsorted one a binary search can miss an id that is
// present.
bool sorted_contains(std::span<const EntityId> list, EntityId x) { return std::binary_search(list.begin(), list.end(), x); }

// Whether the simple axiom with this id key is live (the index holds every
// live axiom, told and inferred).
bool simple_axiom_live(const core::CoreOntology& o, const std::array<std::uint32_t, 4>& k) {
  // The first word picks the relation, with the codes of axiom_id_key; the second is the entity
  // whose list is searched and the third the id looked for. Code 5 has no such list and is looked
  // up as a whole subject, property, object key.
  switch (k[0]) {
    case 0: return sorted_contains(core::told_superclasses(o, k[1]), k[2]);
    case 1: return sorted_contains(core::told_superproperties(o, k[1]), k[2]);
    case 2: return sorted_contains(core::told_domains(o, k[1]), k[2]);
    case 3: return sorted_contains(core::told_ranges(o, k[1]), k[2]);
    case 4: return sorted_contains(core::told_types(o, k[1]), k[2]);
    default: return o.axiom_index().assertion_keys.contains(std::array<EntityId, 3>{k[1], k[2], k[3]});
  }
}

}  // namespace

std::uint64_t live_axiom_count(const core::CoreOntology& ontology) {
  const auto& store = ontology.axiom_store();
  // The store's size still counts removed axioms: 10 stored with 3 removed gives 3 fewer, 7. The
  // comparison keeps the unsigned subtraction from wrapping round to a huge count.
  return store.size() >= store.removed_count() ? store.size() - store.removed_count() : 0;
}

std::optional<std::array<std::uint32_t, 4>> axiom_id_key(const CoreAxiom& axiom) {
  using K = core::AxiomKind;
  // The leading code keeps equal id pairs of different kinds apart: SubClassOf of 3 and 7 gives
  // {0, 3, 7, 0}, a domain axiom of 3 and 7 gives {2, 3, 7, 0}. The unused last word must stay 0,
  // or equal axioms would get unequal keys. simple_axiom_live and accepted_axiom in the merge read
  // the same codes and have to change with them.
  switch (axiom.kind()) {
    case K::SubClassOf: {
      const auto& a = axiom.as<CoreAxiom::SubClassOf>();
      return std::array<std::uint32_t, 4>{0, a.subclass, a.superclass, 0};
    }
    case K::SubObjectPropertyOf: {
      const auto& a = axiom.as<CoreAxiom::SubObjectPropertyOf>();
      return std::array<std::uint32_t, 4>{1, a.sub_property, a.super_property, 0};
    }
    case K::ObjectPropertyDomain: {
      const auto& a = axiom.as<CoreAxiom::ObjectPropertyDomain>();
      return std::array<std::uint32_t, 4>{2, a.property, a.domain, 0};
    }
    case K::ObjectPropertyRange: {
      const auto& a = axiom.as<CoreAxiom::ObjectPropertyRange>();
      return std::array<std::uint32_t, 4>{3, a.property, a.range, 0};
    }
    case K::ClassAssertion: {
      const auto& a = axiom.as<CoreAxiom::ClassAssertion>();
      // The individual comes before the class, matching the subject and object order in which the
      // merge fills this key from an rdf:type triple.
      return std::array<std::uint32_t, 4>{4, a.individual, a.cls, 0};
    }
    case K::ObjectPropertyAssertion: {
      const auto& a = axiom.as<CoreAxiom::ObjectPropertyAssertion>();
      return std::array<std::uint32_t, 4>{5, a.subject, a.property, a.object};
    }
    default: return std::nullopt;
  }
}

std::expected<std::optional<TextKey>, BridgeRunError> axiom_triple_key(const core::CoreOntology& ontology,
                                                                       const CoreAxiom& axiom) {
  using K = core::AxiomKind;
  // The result has three outcomes: an error when an entity's IRI text cannot be had, an empty
  // optional when the axiom has no key, and otherwise the key. An empty key means no duplicate
  // check is possible, not that the axiom is new.
  auto text = [&](EntityId id) { return entity_iri_text(ontology, id); };
  auto key2 = [&](EntityId a, std::string_view p, EntityId b) -> std::expected<std::optional<TextKey>, BridgeRunError> {
    auto sa = text(a);
    if (!sa) return std::unexpected(std::move(sa.error()));
    auto sb = text(b);
    if (!sb) return std::unexpected(std::move(sb.error()));
    return TextKey{std::move(*sa), std::string(p), std::move(*sb)};
  };
  auto typed = [&](EntityId a, std::string_view o) -> std::expected<std::optional<TextKey>, BridgeRunError> {
    auto sa = text(a);
    if (!sa) return std::unexpected(std::move(sa.error()));
    return TextKey{std::move(*sa), std::string(vocab::kRdfType), std::string(o)};
  };
  auto list = [&](const std::vector<EntityId>& m, std::string_view p) -> std::expected<std::optional<TextKey>, BridgeRunError> {
    // Only the first two members enter the key, so a longer list shares its key with the pair that
    // begins it. Fewer than two members cannot form a triple and give no key.
    if (m.size() < 2) return std::optional<TextKey>{};
    return key2(m[0], p, m[1]);
  };
  switch (axiom.kind()) {
    case K::SubClassOf: { const auto& a = axiom.as<CoreAxiom::SubClassOf>(); return key2(a.subclass, vocab::kSubClassOf, a.superclass); }
    case K::EquivalentClasses: return list(axiom.as<CoreAxiom::EquivalentClasses>().members, vocab::kEquivalentClass);
    case K::DisjointClasses: return list(axiom.as<CoreAxiom::DisjointClasses>().members, vocab::kDisjointWith);
    case K::ObjectPropertyDomain: { const auto& a = axiom.as<CoreAxiom::ObjectPropertyDomain>(); return key2(a.property, vocab::kDomain, a.domain); }
    case K::ObjectPropertyRange: { const auto& a = axiom.as<CoreAxiom::ObjectPropertyRange>(); return key2(a.property, vocab::kRange, a.range); }
    case K::SubObjectPropertyOf: { const auto& a = axiom.as<CoreAxiom::SubObjectPropertyOf>(); return key2(a.sub_property, vocab::kSubPropertyOf, a.super_property); }
    case K::InverseObjectProperties: { const auto& a = axiom.as<CoreAxiom::InverseObjectProperties>(); return key2(a.left, vocab::kInverseOf, a.right); }
    case K::TransitiveObjectProperty: return typed(axiom.as<CoreAxiom::TransitiveObjectProperty>().property, vocab::kTransitiveProperty);
    case K::SubClassOfExistential: {
      const auto& a = axiom.as<CoreAxiom::SubClassOfExistential>();
      auto c = text(a.subclass);
      if (!c) return std::unexpected(std::move(c.error()));
      auto p = text(a.property);
      if (!p) return std::unexpected(std::move(p.error()));
      auto f = text(a.filler);
      if (!f) return std::unexpected(std::move(f.error()));
      // An existential has three entities but needs a triple with a predicate, so property and
      // filler share the third slot: C below some p D gives {C, onProperty, p|D}. RFC 3987 does
      // not allow a bar in an IRI, so the joined text splits in only one way.
      return TextKey{std::move(*c), std::string(vocab::kOnProperty), *p + "|" + *f};
    }
    case K::SymmetricObjectProperty: return typed(axiom.as<CoreAxiom::SymmetricObjectProperty>().property, vocab::kSymmetricProperty);
    case K::ReflexiveObjectProperty: return typed(axiom.as<CoreAxiom::ReflexiveObjectProperty>().property, vocab::kReflexiveProperty);
    case K::FunctionalObjectProperty: return typed(axiom.as<CoreAxiom::FunctionalObjectProperty>().property, vocab::kFunctionalProperty);
    case K::InverseFunctionalObjectProperty: return typed(axiom.as<CoreAxiom::InverseFunctionalObjectProperty>().property, vocab::kInverseFunctionalProperty);
    case K::IrreflexiveObjectProperty: return typed(axiom.as<CoreAxiom::IrreflexiveObjectProperty>().property, vocab::kIrreflexiveProperty);
    case K::AsymmetricObjectProperty: return typed(axiom.as<CoreAxiom::AsymmetricObjectProperty>().property, vocab::kAsymmetricProperty);
    case K::EquivalentObjectProperties: return list(axiom.as<CoreAxiom::EquivalentObjectProperties>().members, vocab::kEquivalentProperty);
    case K::ClassAssertion: { const auto& a = axiom.as<CoreAxiom::ClassAssertion>(); return key2(a.individual, vocab::kRdfType, a.cls); }
    case K::ObjectPropertyAssertion: {
      const auto& a = axiom.as<CoreAxiom::ObjectPropertyAssertion>();
      auto s = text(a.subject);
      if (!s) return std::unexpected(std::move(s.error()));
      auto p = text(a.property);
      if (!p) return std::unexpected(std::move(p.error()));
      auto o = text(a.object);
      if (!o) return std::unexpected(std::move(o.error()));
      return TextKey{std::move(*s), std::move(*p), std::move(*o)};
    }
    case K::SameIndividual: return list(axiom.as<CoreAxiom::SameIndividual>().members, vocab::kSameAs);
    case K::DifferentIndividuals: return list(axiom.as<CoreAxiom::DifferentIndividuals>().members, vocab::kDifferentFrom);
    // Data property assertions end up here, among others: their object is a literal rather than an
    // entity, and the merge queues them without a key.
    default: return std::optional<TextKey>{};
  }
}

std::expected<EntityId, BridgeRunError> resolve_triple_entity(core::CoreOntology& ontology, std::string_view iri,
                                                              EntityKind expected, const MergeLimits& limits) {
  auto found = core::find_entity(ontology, iri);
  if (!found) {
    // The limit matters only for an IRI that is not found. With a limit of 100, a new term is
    // declared while there are 99 entities and refused once there are 100.
    if (ontology.entity_count() >= limits.entity_limit) {
      return std::unexpected(BridgeRunError::message(
          fmt::format("entity limit {} would be exceeded during merge", limits.entity_limit)));
    }
    auto declared = core::declare_entity(ontology, iri, expected);
    if (!declared) return std::unexpected(BridgeRunError::core(std::move(declared.error())));
    return *declared;
  }
  auto record = core::entity_at(ontology, *found);
  if (!record) return std::unexpected(BridgeRunError::core(std::move(record.error())));
  const EntityKind kind = record->kind;
  // Besides an exact match, a kind that the core counts as satisfying the expected one is good
  // enough, and nothing is declared.
  if (kind == expected || core::kind_satisfies(kind, expected)) return *found;
  // Class, individual and object property may share one IRI (punning). The IRI is then declared
  // again under the expected kind, and the id from that call is returned instead of the one found.
  const bool plain_pun = (kind == EntityKind::Class || kind == EntityKind::Individual || kind == EntityKind::ObjectProperty) &&
                         (expected == EntityKind::Class || expected == EntityKind::Individual ||
                          expected == EntityKind::ObjectProperty);
  if (plain_pun) {
    auto declared = core::declare_entity(ontology, iri, expected);
    if (!declared) return std::unexpected(BridgeRunError::core(std::move(declared.error())));
    return *declared;
  }
  // The merge recognises this error by its kind and turns it into a warning that skips the triple,
  // so another error kind here would abort the whole merge.
  return std::unexpected(BridgeRunError::core(core::CoreError::entity_kind_mismatch(std::string(iri), expected, kind)));
}

std::expected<MergeOutcome, BridgeRunError> merge_inferred_terms(core::CoreOntology& ontology,
                                                                 std::span<const Term> terms,
                                                                 const std::vector<rules::TermIds>& triples,
                                                                 const std::vector<rules::Inconsistency>& reports,
                                                                 std::uint64_t axiom_limit, std::uint64_t entity_limit,
                                                                 std::uint64_t live_before, std::size_t first_new,
                                                                 bool* needs_copy) {
  // Triples before first_new are old and serve only as context for restrictions; live_before is
  // the count the result is measured against. A non-null needs_copy asks for an in-place merge: if
  // that cannot be done without declaring something, the flag is set, an empty outcome comes back
  // and the ontology is unchanged. With a null pointer, a failure may leave declared entities or
  // earlier batches behind.
  const MergeLimits limits{axiom_limit, entity_limit};
  // 1. Known axioms. The six simple kinds are looked up in the index (exact
  // ids, so equal hashes of different axioms never hide one); the member
  // list kinds by their first two members' ids (an entity is one IRI, so
  // that is their text key); the others by their text keys, seeded from the
  // live axioms of those kinds.
  absl::flat_hash_set<std::array<std::uint32_t, 4>> known_ids;
  // The key is the kind followed by the first two member ids, so sameAs and differentFrom over the
  // same pair do not hide each other.
  absl::flat_hash_set<std::array<std::uint32_t, 3>> known_lists;
  absl::flat_hash_set<TextKey, TextKeyHash> known_texts;
  {
    const core::AxiomStore& store = ontology.axiom_store();
    for (std::size_t k = 0; k < core::kAxiomKindCount; ++k) {
      const auto kind = static_cast<core::AxiomKind>(k);
      if (kind == core::AxiomKind::SubClassOf || kind == core::AxiomKind::SubObjectPropertyOf ||
          kind == core::AxiomKind::ObjectPropertyDomain || kind == core::AxiomKind::ObjectPropertyRange ||
          kind == core::AxiomKind::ClassAssertion || kind == core::AxiomKind::ObjectPropertyAssertion) {
        // Copying these usually numerous axioms into a set is needless, since accept_simple asks
        // the index for each candidate.
        continue;
      }
      for (core::AxiomId id : core::axiom_ids_of_kind(ontology.axiom_index(), kind)) {
        // A removed axiom must not count as known, or the same statement could not be inferred
        // again.
        if (!store.is_live(id)) continue;
        const CoreAxiom& axiom = store.axioms()[id];
        if (const std::vector<EntityId>* members = list_members(axiom)) {
          if (members->size() >= 2) known_lists.insert({static_cast<std::uint32_t>(kind), (*members)[0], (*members)[1]});
          continue;
        }
        auto text = axiom_triple_key(ontology, axiom);
        if (!text) return std::unexpected(std::move(text.error()));
        // An axiom without a key is left out, and so can never block a candidate.
        if (*text) known_texts.insert(std::move(**text));
      }
    }
  }
  // 2. Entity limit at the start.
  if (ontology.entity_count() >= entity_limit) {
    return std::unexpected(BridgeRunError::message(fmt::format("entity limit {} would be exceeded during merge", entity_limit)));
  }
  std::vector<std::string> warnings;
  // Resolution with a per-merge cache of the terms already resolved: a term
  // is resolved once however many triples name it.
  constexpr EntityId kUnresolved = std::numeric_limits<EntityId>::max();
  // Runs parallel to terms. The largest id value marks a term not resolved yet.
  std::vector<EntityId> resolved(terms.size(), kUnresolved);
  // An error ends the merge, an empty optional tells the caller to skip the triple, and an id is
  // ready for use. Callers test these in that order.
  auto resolve = [&](std::uint32_t term, EntityKind expected) -> std::expected<std::optional<EntityId>, BridgeRunError> {
    if (const EntityId known = resolved[term]; known != kUnresolved) {
      const auto& records = ontology.entity_registry().records;
      // The cached id is reused only if its kind suits this use. A term that is an individual in
      // one triple and a class in another is resolved again, and the newer id replaces the older
      // one.
      if (known < records.size() && core::kind_satisfies(records[known].kind, expected)) return known;
    }
    const std::string& iri = terms[term].value;
    if (needs_copy) {
      // In place nothing may be declared (or warned about) before the
      // merge is known to succeed: such a merge runs on a copy instead.
      bool fits = false;
      if (auto found = core::find_entity(ontology, iri)) {
        auto record = core::entity_at(ontology, *found);
        fits = record && core::kind_satisfies(record->kind, expected);
      }
      // Later triples are still read after this, but what they queue is thrown away before the
      // store is touched. When the entity fits, resolve_triple_entity below finds it under the
      // same test and declares nothing.
      if (!fits) {
        *needs_copy = true;
        return std::optional<EntityId>{};
      }
    }
    auto id = resolve_triple_entity(ontology, iri, expected, limits);
    if (!id) {
      // Only a kind mismatch is softened to a warning. The term stays uncached, so another triple
      // that uses it in the same way is tried, and warned about, again.
      if (id.error().kind() == BridgeRunError::Kind::Core &&
          id.error().core_error().kind == core::CoreError::Kind::EntityKindMismatch) {
        const auto& e = id.error().core_error();
        warnings.push_back(fmt::format("entity kind mismatch for {}: expected {}, found {}", e.message,
                                       core::entity_kind_name(e.expected), core::entity_kind_name(e.found)));
        return std::optional<EntityId>{};
      }
      return std::unexpected(std::move(id.error()));
    }
    resolved[term] = *id;
    return std::optional<EntityId>{*id};
  };
  // A property-level triple about a data property has no core counterpart.
  auto is_data_property = [&](std::uint32_t term) {
    auto id = core::find_entity(ontology, terms[term].value);
    // An unknown IRI is not a data property, so a property first met in an inferred triple is
    // later declared as an object property.
    if (!id) return false;
    auto record = core::entity_at(ontology, *id);
    return record && (record->kind == EntityKind::DataProperty || record->kind == EntityKind::AnnotationProperty ||
                      record->kind == EntityKind::Datatype);
  };

  // What the merge adds, in order: a simple axiom as its id key (codes 0-5,
  // see axiom_id_key: 16 bytes, made into an axiom only as the store takes
  // it), any other as its place in `others` (code kOther).
  constexpr std::uint32_t kOther = 6;
  std::vector<std::array<std::uint32_t, 4>> accepted;
  // Entries of accepted point here by position, so the vector may only grow until the additions
  // are done.
  std::vector<CoreAxiom> others;
  auto accept_simple = [&](const std::array<std::uint32_t, 4>& k) {
    // The index is asked first, so known_ids holds just the keys queued by this merge; a failed
    // insert means an earlier triple has already given the same axiom.
    if (simple_axiom_live(ontology, k) || !known_ids.insert(k).second) return;
    accepted.push_back(k);
  };
  auto accept_other = [&](CoreAxiom axiom) {
    // The size is read before the push below and is therefore the place the axiom will take: the
    // first one gets {6, 0, 0, 0}. Swapping the two lines would point one past it.
    accepted.push_back({kOther, static_cast<std::uint32_t>(others.size()), 0, 0});
    others.push_back(std::move(axiom));
  };
  auto accept = [&](CoreAxiom axiom) -> std::expected<void, BridgeRunError> {
    // Must come before any key is taken, because the key depends on member order and the queued
    // axiom should be the one its key describes.
    core::canonicalize_axiom(axiom);
    if (auto k = axiom_id_key(axiom)) {
      accept_simple(*k);
      return {};
    }
    if (const std::vector<EntityId>* members = list_members(axiom)) {
      // The insert both tests and records. The size test comes first because the key reads two
      // members, and a shorter list is queued without a duplicate check.
      if (members->size() >= 2 &&
          !known_lists.insert({static_cast<std::uint32_t>(axiom.kind()), (*members)[0], (*members)[1]}).second) {
        return {};
      }
      accept_other(std::move(axiom));
      return {};
    }
    auto text = axiom_triple_key(ontology, axiom);
    if (!text) return std::unexpected(std::move(text.error()));
    // With no key the insert is skipped and the axiom is queued as it is.
    if (*text && !known_texts.insert(std::move(**text)).second) return {};
    accept_other(std::move(axiom));
    return {};
  };
  // Accepted entry i as an axiom (an other one moved out: each is made once).
  auto accepted_axiom = [&](std::size_t i) -> CoreAxiom {
    const auto& k = accepted[i];
    switch (k[0]) {
      case 0: return CoreAxiom{CoreAxiom::SubClassOf{k[1], k[2]}};
      case 1: return CoreAxiom{CoreAxiom::SubObjectPropertyOf{k[1], k[2]}};
      case 2: return CoreAxiom{CoreAxiom::ObjectPropertyDomain{k[1], k[2]}};
      case 3: return CoreAxiom{CoreAxiom::ObjectPropertyRange{k[1], k[2]}};
      case 4: return CoreAxiom{CoreAxiom::ClassAssertion{k[1], k[2]}};
      case 5: return CoreAxiom{CoreAxiom::ObjectPropertyAssertion{k[1], k[2], k[3]}};
      // A second call for the same entry would return a moved-from axiom. The validation before
      // the additions therefore reads others directly.
      default: return std::move(others[k[1]]);
    }
  };

  // What each predicate term is, worked out once per term.
  std::vector<std::uint8_t> predicate_role(terms.size(), kRoleUnknown);
  auto role_of = [&](std::uint32_t p) {
    std::uint8_t& role = predicate_role[p];
    if (role == kRoleUnknown) role = predicate_role_of(terms[p].value);
    return static_cast<Role>(role);
  };
  // What an rdf:type object term is (a property characteristic's kind, a
  // term that only declares, or a class), worked out once per term.
  constexpr std::uint8_t kTypeClass = 0xfe, kTypeDeclaration = 0xfd;
  // Each byte holds an axiom kind number, one of the two marks above, or kRoleUnknown. This works
  // only while the kind numbers stay below 0xfd.
  std::vector<std::uint8_t> type_object(terms.size(), kRoleUnknown);
  auto type_object_of = [&](std::uint32_t o) {
    std::uint8_t& what = type_object[o];
    if (what == kRoleUnknown) {
      const std::string& text = terms[o].value;
      if (auto kind = characteristic_kind(text)) what = static_cast<std::uint8_t>(*kind);
      else what = is_declaration_object(text) ? kTypeDeclaration : kTypeClass;
    }
    return what;
  };

  // 3. Restriction parts of blank nodes and the subclass links to them.
  absl::flat_hash_map<std::uint32_t, RestrictionParts> parts;
  // Pairs of term indices: the subclass, then the blank node it points to. They wait here because
  // the node's own triples may come later in the list.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
  // A long merge looks at the cancel token as it goes: a cancelled one
  // stops before adding anything, or between batches of additions (the
  // caller then drops the copy it merged into, or takes the additions back).
  auto cancelled = [] { return std::unexpected(BridgeRunError::message(kRulesCancelledText)); };
  // This pass covers the old triples too, since a new subclass link can lead to a restriction
  // whose parts were already there before first_new. The links themselves are taken from new
  // triples only.
  for (std::size_t i = 0; i < triples.size(); ++i) {
    if (core::cancelled_at(i)) return cancelled();
    const auto [si, pi, oi] = triples[i];
    const Term& s = terms[si];
    const Term& o = terms[oi];
    const Role role = role_of(pi);
    if (s.is_iri() && role == Role::SubClassOf && o.is_blank()) {
      if (i >= first_new) links.emplace_back(si, oi);
    } else if (s.is_blank()) {
      // Every blank subject gets an entry, list nodes and negative assertions included; step 4
      // picks out those that were typed as restrictions.
      RestrictionParts& r = parts[si];
      if (role == Role::OnProperty) {
        // The last triple wins, and a value that is not an IRI clears the part. A filler that is
        // itself a blank class expression thus makes the node unusable for step 4.
        r.on_property = o.is_iri() ? std::optional<std::uint32_t>(oi) : std::nullopt;
      } else if (role == Role::SomeValuesFrom) {
        r.some_values_from = o.is_iri() ? std::optional<std::uint32_t>(oi) : std::nullopt;
      } else if (role == Role::Type && o.is_iri() && o.value == vocab::kRestriction) {
        r.is_restriction = true;
      }
    }
  }
  // Room for one axiom per triple (the pages are taken only as it fills).
  accepted.reserve(triples.size() - std::min(first_new, triples.size()) + links.size());
  // 4, 5. Existentials rebuilt from their blank-node pattern.
  for (const auto& [cls, node] : links) {
    auto it = parts.find(node);
    // All three parts are needed. C subClassOf node, node typed owl:Restriction, onProperty p and
    // someValuesFrom D give SubClassOfExistential of C, p and D, while a node with allValuesFrom
    // has no filler here and is skipped.
    if (it == parts.end() || !it->second.is_restriction || !it->second.on_property || !it->second.some_values_from) continue;
    // Data restrictions and owl:Thing-less vocabulary fillers have no core form.
    if (is_data_property(*it->second.on_property)) continue;
    auto c = resolve(cls, EntityKind::Class);
    if (!c) return std::unexpected(std::move(c.error()));
    // Stopping at the first term that cannot be used keeps the remaining ones from being declared
    // for an axiom that will not be made.
    if (!*c) continue;
    auto p = resolve(*it->second.on_property, EntityKind::ObjectProperty);
    if (!p) return std::unexpected(std::move(p.error()));
    if (!*p) continue;
    auto f = resolve(*it->second.some_values_from, EntityKind::Class);
    if (!f) return std::unexpected(std::move(f.error()));
    if (!*f) continue;
    if (auto ok = accept(CoreAxiom{CoreAxiom::SubClassOfExistential{**c, **p, **f}}); !ok) return std::unexpected(std::move(ok.error()));
  }
  // 6, 7. Single triples.
  using K = EntityKind;
  for (std::size_t i = first_new; i < triples.size(); ++i) {
    if (core::cancelled_at(i)) return cancelled();
    const auto [si, pi, oi] = triples[i];
    const Term& subject = terms[si];
    const Term& predicate = terms[pi];
    const Term& object = terms[oi];
    // Blank subjects were dealt with by the restriction pass and have no entity of their own.
    if (!subject.is_iri() || !predicate.is_iri()) continue;
    const Role role = role_of(pi);
    if (object.is_literal()) {
      // A literal under a vocabulary predicate, such as an rdfs:label, is not a data property
      // assertion.
      if (role != Role::User) continue;
      auto s = resolve(si, K::Individual);
      if (!s) return std::unexpected(std::move(s.error()));
      if (!*s) continue;
      auto property = resolve(pi, K::DataProperty);
      if (!property) return std::unexpected(std::move(property.error()));
      if (!*property) continue;
      // The language tag is tested first: RDF gives a tagged literal the type rdf:langString and
      // one with neither tag nor datatype xsd:string. So chat with the tag fr becomes
      // rdf:langString, plain chat xsd:string.
      std::string datatype = !object.language.empty() ? std::string(vocab::kRdfLangString)
                             : object.datatype.empty() ? std::string(vocab::kXsdString)
                                                       : object.datatype;
      // This kind has no text key, so each such triple is queued and counts toward the axiom limit
      // below.
      accept_other(CoreAxiom{CoreAxiom::DataPropertyAssertion{**s, **property,
                                                              core::DataLiteral{object.value, std::move(datatype)}}});
      continue;
    }
    // A subclass link to a blank node was followed in step 4; other blank objects name no entity.
    if (object.is_blank()) continue;
    const std::string& o = object.value;
    // Gives both ids or nothing. The subject goes first, and when it is skipped the object is not
    // resolved, and so not declared either.
    auto pair = [&](K ks, K ko) -> std::expected<std::optional<std::pair<EntityId, EntityId>>, BridgeRunError> {
      auto a = resolve(si, ks);
      if (!a) return std::unexpected(std::move(a.error()));
      if (!*a) return std::optional<std::pair<EntityId, EntityId>>{};
      auto b = resolve(oi, ko);
      if (!b) return std::unexpected(std::move(b.error()));
      if (!*b) return std::optional<std::pair<EntityId, EntityId>>{};
      return std::optional<std::pair<EntityId, EntityId>>{{**a, **b}};
    };
    std::optional<CoreAxiom> candidate;
    // Leaves candidate empty when either end was skipped, in which case the code after the switch
    // has nothing to accept.
    auto two = [&](K ks, K ko, auto make) -> std::expected<void, BridgeRunError> {
      auto r = pair(ks, ko);
      if (!r) return std::unexpected(std::move(r.error()));
      if (*r) candidate = make((*r)->first, (*r)->second);
      return {};
    };
    // A simple axiom straight to its key (code as in axiom_id_key).
    auto simple = [&](K ks, K ko, std::uint32_t code) -> std::expected<void, BridgeRunError> {
      auto r = pair(ks, ko);
      if (!r) return std::unexpected(std::move(r.error()));
      // Bypasses accept: the key already is the complete axiom, so building one only to take its
      // key again would be wasted work on the most frequent triples.
      if (*r) accept_simple({code, (*r)->first, (*r)->second, 0});
      return {};
    };
    std::expected<void, BridgeRunError> ok{};
    // For predicates other than rdf:type the value is kTypeClass, which leaves characteristic_of
    // empty. The comparison below relies on both marks being at least kAxiomKindCount.
    const std::uint8_t type_of = role == Role::Type ? type_object_of(oi) : kTypeClass;
    const std::optional<core::AxiomKind> characteristic_of =
        type_of < core::kAxiomKindCount ? std::optional(static_cast<core::AxiomKind>(type_of)) : std::nullopt;
    const bool property_level = role == Role::EquivalentProperty || role == Role::InverseOf ||
                                role == Role::SubPropertyOf || role == Role::Domain || role == Role::Range ||
                                characteristic_of;
    // Has to come before the switch: asking for an object property under this IRI could otherwise
    // end in a mismatch warning or, in place, in a needless request for a copy. Only the subject
    // is looked at.
    if (property_level && is_data_property(si)) continue;
    const bool same_term = si == oi;
    switch (role) {
      case Role::SameAs:
        // The five roles that build a two-member list drop a term paired with itself, since the
        // list would name one entity twice.
        if (same_term) continue;
        ok = two(K::Individual, K::Individual, [](EntityId a, EntityId b) { return CoreAxiom{CoreAxiom::SameIndividual{{a, b}}}; });
        break;
      case Role::DifferentFrom:
        if (same_term) continue;
        ok = two(K::Individual, K::Individual, [](EntityId a, EntityId b) { return CoreAxiom{CoreAxiom::DifferentIndividuals{{a, b}}}; });
        break;
      case Role::DisjointWith:
        if (same_term) continue;
        ok = two(K::Class, K::Class, [](EntityId a, EntityId b) { return CoreAxiom{CoreAxiom::DisjointClasses{{a, b}}}; });
        break;
      case Role::EquivalentClass:
        if (same_term) continue;
        ok = two(K::Class, K::Class, [](EntityId a, EntityId b) { return CoreAxiom{CoreAxiom::EquivalentClasses{{a, b}}}; });
        break;
      case Role::EquivalentProperty:
        if (same_term) continue;
        ok = two(K::ObjectProperty, K::ObjectProperty,
                 [](EntityId a, EntityId b) { return CoreAxiom{CoreAxiom::EquivalentObjectProperties{{a, b}}}; });
        break;
      case Role::InverseOf:
        // There is no same-term test here, because p inverseOf p does say something: it makes p
        // symmetric.
        ok = two(K::ObjectProperty, K::ObjectProperty,
                 [](EntityId a, EntityId b) { return CoreAxiom{CoreAxiom::InverseObjectProperties{a, b}}; });
        break;
      case Role::SubClassOf:
        ok = simple(K::Class, K::Class, 0);
        break;
      case Role::SubPropertyOf:
        ok = simple(K::ObjectProperty, K::ObjectProperty, 1);
        break;
      case Role::Domain:
        ok = simple(K::ObjectProperty, K::Class, 2);
        break;
      case Role::Range:
        ok = simple(K::ObjectProperty, K::Class, 3);
        break;
      case Role::Type:
        if (characteristic_of) {
          auto a = resolve(si, K::ObjectProperty);
          if (!a) return std::unexpected(std::move(a.error()));
          // If the property could not be resolved, candidate stays empty and the triple is dropped
          // without an error.
          if (*a) candidate = characteristic(*characteristic_of, **a);
        } else if (type_of == kTypeDeclaration) {
          continue;
        } else {
          // An object that is neither a characteristic nor a declaration term is taken as a class:
          // x typed C gives the key {4, x, C, 0}.
          ok = simple(K::Individual, K::Class, 4);
        }
        break;
      case Role::User: {
        auto a = resolve(si, K::Individual);
        if (!a) return std::unexpected(std::move(a.error()));
        if (!*a) continue;
        // A user predicate with an IRI as object is read as an object property. If it is known
        // under a kind that does not fit, resolve warns and the triple is skipped.
        auto prop = resolve(pi, K::ObjectProperty);
        if (!prop) return std::unexpected(std::move(prop.error()));
        if (!*prop) continue;
        auto b = resolve(oi, K::Individual);
        if (!b) return std::unexpected(std::move(b.error()));
        if (!*b) continue;
        accept_simple({5, **a, **prop, **b});
        break;
      }
      default:
        // Other vocabulary (lists, restrictions, disjoint properties, ...) has
        // no single-triple axiom.
        continue;
    }
    if (!ok) return std::unexpected(std::move(ok.error()));
    // Only axioms built by two or characteristic arrive here; the simple ones were queued inside
    // the switch.
    if (candidate) {
      if (auto acc = accept(std::move(*candidate)); !acc) return std::unexpected(std::move(acc.error()));
    }
  }
  // 8. Axiom limit, before anything is added.
  const std::uint64_t live_now = live_axiom_count(ontology);
  // Filling the limit exactly is allowed: with 95 live axioms and a limit of 100, 5 queued ones
  // pass and 6 fail. Inverses that step 9 may still leave out are counted as well.
  if (live_now + accepted.size() > axiom_limit) {
    return std::unexpected(BridgeRunError::message(
        fmt::format("axiom limit {} would be exceeded during merge ({} new axioms)", axiom_limit, accepted.size())));
  }
  if (needs_copy) {
    // Comes before validation because the queue is incomplete once any term failed to fit. Nothing
    // has been declared or added at this point.
    if (*needs_copy) return MergeOutcome{};
    // Every addition must succeed once the first is made.
    static constexpr core::ResourceLimits kDefaults{};
    const core::EntityRegistry& registry = ontology.entity_registry();
    for (std::size_t i = 0; i < accepted.size(); ++i) {
      const auto& k = accepted[i];
      // Stored axioms are checked where they lie, since accepted_axiom would move them out and
      // leave nothing to add. Simple ones can be built from their key as often as needed.
      const bool valid = k[0] == kOther ? validate_axiom(others[k[1]], registry, kDefaults).has_value()
                                        : validate_axiom(accepted_axiom(i), registry, kDefaults).has_value();
      if (!valid) {
        *needs_copy = true;
        return MergeOutcome{};
      }
    }
  }
  // 9. Add, in runs between the inverses.
  auto is_inverse = [&](std::size_t i) {
    // Reads the stored axiom's type, so it may be asked only about entries not yet moved out; the
    // loop below looks only at entries from the current position on.
    return accepted[i][0] == kOther && others[accepted[i][1]].is<CoreAxiom::InverseObjectProperties>();
  };
  // At most 65536 axioms go in between two looks at the cancel token.
  constexpr std::size_t kBatch = std::size_t{1} << 16;
  // Everything before i is finished. With five entries and an inverse at 2, entries 0 and 1 go in
  // as a run, 2 is checked alone, then 3 and 4 follow. With 100000 entries and no inverse, the
  // runs are 0 to 65535 and 65536 to 99999.
  for (std::size_t i = 0; i < accepted.size();) {
    if (core::is_cancelled()) return cancelled();
    std::size_t j = i;
    while (j < accepted.size() && j - i < kBatch && !is_inverse(j)) ++j;
    if (j > i) {
      // The callback counts from the start of the run, hence i + k, and each k must be fetched
      // once only because other axioms are moved out.
      auto added =
          core::add_inferred_axioms(ontology, [&](std::size_t k) { return accepted_axiom(i + k); }, j - i);
      if (!added) return std::unexpected(BridgeRunError::core(std::move(added.error())));
    }
    // The run stopped at the batch size rather than at an inverse or the end, so the next batch
    // starts right here.
    if (j < accepted.size() && !is_inverse(j)) {
      i = j;
      continue;
    }
    if (j == accepted.size()) break;
    // An inferred inverse that clashes with a recorded one (or one added
    // just before) is left out: the core keeps one inverse per property.
    CoreAxiom axiom = accepted_axiom(j);
    // Inverses go in singly so that each check sees those added before it; in a batch, two
    // clashing new ones would not meet this test.
    if (core::check_inverse_conflict(ontology, axiom)) {
      auto added = core::add_inferred_axiom(ontology, std::move(axiom));
      if (!added) return std::unexpected(BridgeRunError::core(std::move(added.error())));
    }
    i = j + 1;
  }
  MergeOutcome outcome;
  // Inconsistencies come first, in the order reported, followed by this merge's own warnings.
  for (const rules::Inconsistency& r : reports) outcome.messages.push_back(r.rule + ": " + r.description);
  for (std::string& w : warnings) outcome.messages.push_back(std::move(w));
  const std::uint64_t live_after = live_axiom_count(ontology);
  // Measured on the store rather than taken from the queue length, so skipped inverses are not
  // counted: 40 live before and 47 after give 7. A count that did not rise gives 0 instead of
  // wrapping.
  outcome.added = live_after > live_before ? live_after - live_before : 0;
  return outcome;
}

}  // namespace kavrendil::rl
