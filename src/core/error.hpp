#pragma once
// The one error type of the ontology model, plus the exception thrown when an
// internal invariant breaks (never an abort: the host process must survive).
#include <cstdint>
#include <expected>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/types.hpp"

namespace kavrendil::core {

enum class EntityKind : std::uint8_t {
  Class = 0,
  Individual = 1,
  ObjectProperty = 2,
  DataProperty = 3,
  AnnotationProperty = 4,
  Datatype = 5,
  ClassIndividual = 6,
  ClassObjectProperty = 7,
  ObjectPropertyIndividual = 8,
};

// The kinds an entity takes when it is (also) an individual, or a class.
constexpr bool is_individual_kind(EntityKind kind) {
  return kind == EntityKind::Individual || kind == EntityKind::ClassIndividual ||
         kind == EntityKind::ObjectPropertyIndividual;
}
constexpr bool is_class_kind(EntityKind kind) {
  return kind == EntityKind::Class || kind == EntityKind::ClassIndividual || kind == EntityKind::ClassObjectProperty;
}

// "Class", "Individual", ... (display and debug text of a kind).
std::string_view entity_kind_name(EntityKind kind);
// Debug form of an entity id: "EntityId(7)".
std::string entity_id_debug(EntityId id);

struct CoreError {
  enum class Kind : std::uint8_t {
    InvalidIri = 0,
    EntityKindMismatch = 1,
    UnknownEntity = 2,
    InvalidAxiom = 3,
    Serialization = 6,
    ResourceLimit = 7,
    NotImplemented = 9,
    ConsistencyIncomplete = 10,
    Other = 11,
  };

  Kind kind = Kind::Other;
  // Payload of the text cases; the IRI text for EntityKindMismatch.
  std::string message;
  // EntityKindMismatch only.
  EntityKind expected = EntityKind::Class;
  EntityKind found = EntityKind::Class;
  // UnknownEntity only.
  EntityId entity = 0;

  static CoreError invalid_iri(std::string message);
  static CoreError entity_kind_mismatch(std::string iri, EntityKind expected, EntityKind found);
  static CoreError unknown_entity(EntityId id);
  static CoreError invalid_axiom(std::string message);
  static CoreError serialization(std::string message);
  static CoreError resource_limit(std::string message);
  static CoreError not_implemented();
  static CoreError consistency_incomplete();
  static CoreError other(std::string message);

  // The exact display text, e.g. "invalid IRI: IRI must not be empty".
  std::string display() const;
  // Payload text of a text case (empty for the others).
  std::string_view text() const { return message; }

  bool operator==(const CoreError&) const = default;
};

template <class T>
using CoreResult = std::expected<T, CoreError>;
using CoreStatus = std::expected<void, CoreError>;

// Thrown when an internal invariant breaks. The binding turns it into a
// Python exception; nothing in the library aborts the process.
class InternalError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Throws InternalError with the given fixed text when cond is false.
inline void core_assert(bool cond, const char* text) {
  if (!cond) throw InternalError(text);
}

}  // namespace kavrendil::core
