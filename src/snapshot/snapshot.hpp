#pragma once
// Versioned JSON snapshots of an ontology: written as format_version 4, read
// from versions 2 to 4 under ResourceLimits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/axiom.hpp"
#include "core/dl_store.hpp"
#include "core/entity.hpp"
#include "core/error.hpp"
#include "core/limits.hpp"
#include "core/ontology.hpp"
#include "core/parse_meta.hpp"
#include "core/swrl.hpp"
#include "json/error.hpp"

namespace kavrendil::snapshot {

inline constexpr std::uint32_t kFormatVersion = 4;

struct SnapshotEntity {
  std::string iri;
  core::EntityKind kind = core::EntityKind::Class;
  bool operator==(const SnapshotEntity&) const = default;
};

// One told axiom naming its entities by IRI text. `iris` holds the IRI
// fields in their declared order (the data assertions: individual,
// property), the member list, or the single IRI; `value` is used by the two
// data assertions only.
struct SnapshotAxiom {
  core::AxiomKind kind = core::AxiomKind::SubClassOf;
  std::vector<std::string> iris;
  core::DataLiteral value;
  bool operator==(const SnapshotAxiom&) const = default;
};

struct OntologySnapshot {
  std::uint32_t format_version = kFormatVersion;
  std::vector<SnapshotEntity> entities;
  std::vector<SnapshotAxiom> axioms;
  std::optional<core::DlStore> dl;
  std::optional<std::vector<core::SwrlRule>> swrl_rules;
  std::optional<core::ParseMetaSummary> parse_meta;
};

// Reads one whole document (nesting allowance 128; only white space may
// follow). The error's display carries " at line {} column {}".
json::Result<OntologySnapshot> snapshot_from_str(std::string_view text);
// The pretty document text (two spaces per level).
std::string write_snapshot(const OntologySnapshot& snapshot);

// Builds a new ontology from snapshot text, checking size, shape, top-level
// keys, version, counts, every entity IRI, every axiom and every id inside
// "dl" and "swrl_rules". The result carries no ResourceLimits.
core::CoreResult<core::CoreOntology> import_snapshot_json(std::string_view text,
                                                          const core::ResourceLimits& limits);
core::CoreResult<core::CoreOntology> from_json_default_limits(std::string_view text);
// The ontology as a format_version 4 document (live told axioms only).
core::CoreResult<std::string> export_snapshot_json(const core::CoreOntology& ontology);

// Export collection steps.
core::CoreResult<std::vector<SnapshotEntity>> collect_snapshot_entities(const core::CoreOntology& ontology);
core::CoreResult<std::vector<SnapshotAxiom>> collect_snapshot_axioms(const core::CoreOntology& ontology);
core::CoreResult<SnapshotAxiom> snapshot_axiom_from_core(const core::CoreAxiom& axiom,
                                                         const core::CoreOntology& ontology);

}  // namespace kavrendil::snapshot
