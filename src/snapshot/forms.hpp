#pragma once
// Record readers and writers of the snapshot document (internal).
#include <string_view>
#include <vector>

#include "json/de.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "snapshot/snapshot.hpp"

namespace kavrendil::snapshot::forms {

using json::Reader;
using json::Status;
using json::Writer;

// Axiom kinds: names in kind order and their forms.
std::string_view axiom_kind_name(core::AxiomKind kind);
// Number of IRI fields of a field kind (value excluded), 0 for list/single.
bool axiom_has_fields(core::AxiomKind kind);
bool axiom_is_list(core::AxiomKind kind);

Status read_snapshot_axiom(Reader& r, SnapshotAxiom& out);
void write_snapshot_axiom(Writer& w, const SnapshotAxiom& axiom);

Status read_snapshot_entity(Reader& r, SnapshotEntity& out);
void write_snapshot_entity(Writer& w, const SnapshotEntity& entity);

Status read_parse_meta(Reader& r, core::ParseMetaSummary& out);
void write_parse_meta(Writer& w, const core::ParseMetaSummary& meta);

Status read_dl_store(Reader& r, core::DlStore& out);
void write_dl_store(Writer& w, const core::DlStore& store);

Status read_swrl_rule(Reader& r, core::SwrlRule& out);
void write_swrl_rule(Writer& w, const core::SwrlRule& rule);

}  // namespace kavrendil::snapshot::forms
