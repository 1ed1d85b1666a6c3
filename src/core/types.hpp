#pragma once
// Id handles shared by every part of the ontology model. All are plain 32-bit
// positions so engines can index flat arrays with them directly.
#include <cstdint>

namespace kavrendil::core {

// Interned IRI text: position in the IriPool plus one; never 0.
using IriId = std::uint32_t;
// Position of an entity record in the EntityRegistry (first entity is 0).
using EntityId = std::uint32_t;
// Position of an axiom in the AxiomStore; never reused.
using AxiomId = std::uint32_t;
// Position of a ClassExpr / DataExpr in the DlStore arenas.
using CeId = std::uint32_t;
using DeId = std::uint32_t;

}  // namespace kavrendil::core
