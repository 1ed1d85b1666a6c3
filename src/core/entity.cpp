/*
 * Registers named things as records whose position is their EntityId, and finds them again by IRI.
 * Insertion looks the IriId up in by_iri: a known one has its kind merged through the punning
 * table, a new one is appended to records and then indexed. Lookup from text passes through
 * normalising, validation and the ontology's IRI pool before it reaches the same index. A kind
 * mismatch, a full registry or an unknown id comes back as an error value.
 */
#include "core/entity.hpp"

#include "core/iri.hpp"
#include "core/ontology.hpp"

namespace kavrendil::core {

namespace {
using K = EntityKind;
// Parts of a punned kind; plain kinds map to themselves.
bool combines(K punned, K plain) {
  switch (punned) {
    case K::ClassIndividual: return plain == K::Class || plain == K::Individual;
    case K::ClassObjectProperty: return plain == K::Class || plain == K::ObjectProperty;
    case K::ObjectPropertyIndividual: return plain == K::ObjectProperty || plain == K::Individual;
    default: return false;
  }
}
bool is_punnable_plain(K k) { return k == K::Class || k == K::Individual || k == K::ObjectProperty; }
// Expects two different kinds that both pass is_punnable_plain; once both pairs with Class are
// ruled out, ObjectProperty with Individual is all that remains.
K pun_of(K a, K b) {
  auto has = [&](K x) { return a == x || b == x; };
  if (has(K::Class) && has(K::Individual)) return K::ClassIndividual;
  if (has(K::Class) && has(K::ObjectProperty)) return K::ClassObjectProperty;
  return K::ObjectPropertyIndividual;
}
}  // namespace

bool is_punned_kind(EntityKind kind) {
  return kind == K::ClassIndividual || kind == K::ClassObjectProperty || kind == K::ObjectPropertyIndividual;
}

bool kind_satisfies(EntityKind kind, EntityKind expected) {
  // combines is false for two equal kinds, hence the separate equality test. The relation runs one
  // way: ClassIndividual satisfies Class, but Class does not satisfy ClassIndividual.
  return kind == expected || combines(kind, expected);
}

std::optional<EntityKind> merge_entity_kinds(EntityKind recorded, EntityKind declared) {
  if (recorded == declared) return recorded;
  const bool rp = is_punned_kind(recorded);
  const bool dp = is_punned_kind(declared);
  if (!rp && !dp) {
    // Class and Individual give ClassIndividual in either order; a pair with DataProperty,
    // AnnotationProperty or Datatype is a mismatch.
    if (is_punnable_plain(recorded) && is_punnable_plain(declared)) return pun_of(recorded, declared);
    return std::nullopt;
  }
  if (rp && !dp) {
    // A punned kind absorbs either of its parts.
    if (combines(recorded, declared)) return recorded;
    return std::nullopt;
  }
  if (!rp && dp) {
    // Declaring a punned kind on one of its parts upgrades the record.
    if (combines(declared, recorded)) return declared;
    return std::nullopt;
  }
  return std::nullopt;  // two different punned kinds
}

CoreResult<EntityId> insert_entity(EntityRegistry& registry, IriId iri, std::string_view iri_text,
                                   EntityKind declared) {
  if (auto it = registry.by_iri.find(iri); it != registry.by_iri.end()) {
    const EntityId e = it->second;
    EntityRecord& rec = registry.records[e];
    if (rec.kind == declared) return e;
    auto merged = merge_entity_kinds(rec.kind, declared);
    if (!merged)
      return std::unexpected(CoreError::entity_kind_mismatch(std::string(iri_text), declared, rec.kind));
    // Only the kind changes, so ids handed out earlier still name this entity.
    rec.kind = *merged;
    return e;
  }
  if (registry.records.size() >= kEntityRegistryCapacity)
    return std::unexpected(CoreError::invalid_axiom("entity registry capacity exceeded"));
  // The size before the append becomes the id, which keeps id and position equal. The capacity
  // test above holds it to at most 4294967295.
  const auto n = static_cast<EntityId>(registry.records.size());
  registry.records.push_back(EntityRecord{iri, declared});
  registry.by_iri.emplace(iri, n);
  return n;
}


CoreResult<EntityRecord> entity_at(const CoreOntology& ontology, EntityId id) {
  const auto& records = ontology.entity_registry().records;
  if (id >= records.size()) return std::unexpected(CoreError::unknown_entity(id));
  return records[id];
}

CoreStatus set_entity_kind(CoreOntology& ontology, EntityId id, EntityKind kind) {
  EntityRegistry& reg = entity_registry_mut(ontology);
  if (id >= reg.records.size()) return std::unexpected(CoreError::unknown_entity(id));
  reg.records[id].kind = kind;
  return {};
}

CoreResult<std::optional<EntityId>> lookup_entity(const CoreOntology& ontology, std::string_view iri) {
  std::string normalized;
  const std::string_view text = normalized_iri_view(iri, normalized);
  if (auto ok = validate_iri_default(text); !ok) return std::unexpected(ok.error());
  auto pos = find_iri(ontology.iri_pool(), text);
  if (!pos) return std::optional<EntityId>{};
  const auto& by_iri = ontology.entity_registry().by_iri;
  // by_iri is keyed by pool position plus one: the IRI at position 0 is looked up as 1.
  auto it = by_iri.find(*pos + 1);
  if (it == by_iri.end()) return std::optional<EntityId>{};
  return std::optional<EntityId>{it->second};
}

std::optional<EntityId> find_entity(const CoreOntology& ontology, std::string_view iri) {
  auto r = lookup_entity(ontology, iri);
  if (!r) return std::nullopt;
  return *r;
}

}  // namespace kavrendil::core
