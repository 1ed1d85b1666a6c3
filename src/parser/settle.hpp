#pragma once
// What a load could not account for: logical content left unmapped and
// imports not loaded. Run once per load, after everything that could still
// map or load them.

#include <expected>

#include "parser/error.hpp"
#include "parser/map.hpp"
#include "parser/options.hpp"

namespace kavrendil::parser {

// Collects the IRIs of the document's imports into mapped.unresolved_imports
// (until something loads them) and takes over the reader's unmapped logic.
void record_unaccounted(MappedOntology& mapped, const owl::Ontology& parsed, UnmappedLogic unmapped_logic);

// Strict: unmapped logical content fails the load, naming what and where.
// Lenient: each lost item is a warning and one more skipped axiom. Imports not
// loaded are a warning either way.
std::expected<void, LoadError> settle_unaccounted(MappedOntology& mapped, const LoadOptions& options);

}  // namespace kavrendil::parser
