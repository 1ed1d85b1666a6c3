#pragma once
// Whole-document writing shared by write_snapshot and the export (internal).
#include <span>
#include <string>

#include "snapshot/snapshot.hpp"

namespace kavrendil::snapshot::detail {

// Writes the document; null pointers leave the optional members out, and
// the load report is left out when it has no warnings and no skipped axiom.
std::string write_document(std::uint32_t format_version, std::span<const SnapshotEntity> entities,
                           std::span<const SnapshotAxiom> axioms, const core::DlStore* dl,
                           const std::vector<core::SwrlRule>* swrl_rules,
                           const core::ParseMetaSummary* parse_meta);

}  // namespace kavrendil::snapshot::detail
