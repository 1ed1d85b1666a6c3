#pragma once
// Entity registry: one record per named thing, with OWL 2 punning merging
// class/individual/object-property declarations of one IRI into one entity.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/error.hpp"
#include "core/types.hpp"

namespace kavrendil::core {

class CoreOntology;

// EntityKind and entity_kind_name / entity_id_debug live in error.hpp.

inline constexpr std::uint64_t kEntityRegistryCapacity = 0x100000000ull;

// True when `kind` may stand where `expected` (a plain kind) is required:
// equal, or a punned kind combining it.
bool kind_satisfies(EntityKind kind, EntityKind expected);
// The punning table: result of declaring `declared` on an entity recorded as
// `recorded`, or none when the pair is a mismatch.
std::optional<EntityKind> merge_entity_kinds(EntityKind recorded, EntityKind declared);
bool is_punned_kind(EntityKind kind);

struct EntityRecord {
  IriId iri = 0;
  EntityKind kind = EntityKind::Class;
  bool operator==(const EntityRecord&) const = default;
};

struct EntityRegistry {
  std::vector<EntityRecord> records;                 // position = EntityId
  absl::flat_hash_map<IriId, EntityId> by_iri;       // one entry per record

  std::size_t size() const { return records.size(); }
};

// Registers or merges (punning table). `iri_text` only feeds the error text.
CoreResult<EntityId> insert_entity(EntityRegistry& registry, IriId iri, std::string_view iri_text,
                                   EntityKind declared);

// Record of an id, or UnknownEntity.
CoreResult<EntityRecord> entity_at(const CoreOntology& ontology, EntityId id);
// Plain overwrite, no punning test (makes the ontology's parts unique first).
CoreStatus set_entity_kind(CoreOntology& ontology, EntityId id, EntityKind kind);
// Normalise ("%23" -> "#"), validate (8192, default schemes), find. An IRI
// without entity is success holding none.
CoreResult<std::optional<EntityId>> lookup_entity(const CoreOntology& ontology, std::string_view iri);
// lookup_entity with every error folded into none.
std::optional<EntityId> find_entity(const CoreOntology& ontology, std::string_view iri);

}  // namespace kavrendil::core
