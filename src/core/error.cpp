/*
 * Builds the model's error values and turns them into text. The named factories go through make,
 * which sets the kind and message, and add the extra fields their kind needs. display later picks
 * the wording by kind and reads just the fields that belong to it.
 */
#include "core/error.hpp"

#include <fmt/format.h>

namespace kavrendil::core {

std::string_view entity_kind_name(EntityKind kind) {
  switch (kind) {
    case EntityKind::Class: return "Class";
    case EntityKind::Individual: return "Individual";
    case EntityKind::ObjectProperty: return "ObjectProperty";
    case EntityKind::DataProperty: return "DataProperty";
    case EntityKind::AnnotationProperty: return "AnnotationProperty";
    case EntityKind::Datatype: return "Datatype";
    case EntityKind::ClassIndividual: return "ClassIndividual";
    case EntityKind::ClassObjectProperty: return "ClassObjectProperty";
    case EntityKind::ObjectPropertyIndividual: return "ObjectPropertyIndividual";
  }
  // The switch has no default and names each enumerator; this line is reached only by a value
  // outside the enum, such as one cast from a raw byte.
  return "Unknown";
}

std::string entity_id_debug(EntityId id) { return fmt::format("EntityId({})", id); }

namespace {
// Fields not set here keep their defaults. This matters because equality of CoreError compares all
// fields, including those the kind does not use.
CoreError make(CoreError::Kind kind, std::string message = {}) {
  CoreError e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}
}  // namespace

CoreError CoreError::invalid_iri(std::string m) { return make(Kind::InvalidIri, std::move(m)); }
// The message holds the bare IRI, and display adds the wording. insert_entity passes the newly
// declared kind as expected and the recorded one as found.
CoreError CoreError::entity_kind_mismatch(std::string iri, EntityKind expected, EntityKind found) {
  CoreError e = make(Kind::EntityKindMismatch, std::move(iri));
  e.expected = expected;
  e.found = found;
  return e;
}
CoreError CoreError::unknown_entity(EntityId id) {
  // The message stays empty and the id travels in its own field; id 7 displays as "unknown entity:
  // EntityId(7)".
  CoreError e = make(Kind::UnknownEntity);
  e.entity = id;
  return e;
}
CoreError CoreError::invalid_axiom(std::string m) { return make(Kind::InvalidAxiom, std::move(m)); }
CoreError CoreError::serialization(std::string m) { return make(Kind::Serialization, std::move(m)); }
CoreError CoreError::resource_limit(std::string m) { return make(Kind::ResourceLimit, std::move(m)); }
CoreError CoreError::not_implemented() { return make(Kind::NotImplemented); }
CoreError CoreError::consistency_incomplete() { return make(Kind::ConsistencyIncomplete); }
CoreError CoreError::other(std::string m) { return make(Kind::Other, std::move(m)); }

std::string CoreError::display() const {
  switch (kind) {
    case Kind::InvalidIri: return "invalid IRI: " + message;
    case Kind::EntityKindMismatch:
      return fmt::format("entity kind mismatch for {}: expected {}, found {}", message,
                         entity_kind_name(expected), entity_kind_name(found));
    case Kind::UnknownEntity: return "unknown entity: " + entity_id_debug(entity);
    case Kind::InvalidAxiom: return "invalid axiom: " + message;
    case Kind::Serialization: return "serialization error: " + message;
    case Kind::ResourceLimit: return "resource limit exceeded: " + message;
    case Kind::NotImplemented: return "reasoning not yet implemented";
    case Kind::ConsistencyIncomplete: return "consistency check incomplete";
    case Kind::Other: return message;
  }
  return message;
}

}  // namespace kavrendil::core
