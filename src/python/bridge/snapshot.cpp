// Versioned JSON snapshots.
#include "snapshot/snapshot.hpp"

#include "python/bridge.hpp"
#include "python/errors.hpp"

namespace kavrendil::python::bridge {

PyResult<core::CoreOntology> snapshot_import(std::string_view json, const core::ResourceLimits& limits) {
  auto onto = snapshot::import_snapshot_json(json, limits);
  if (!onto) {
    // A bad IRI or axiom record is bad snapshot text like any other: the
    // reader's own text, raised as the snapshot's parse error.
    if (onto.error().kind == core::CoreError::Kind::ResourceLimit) return core_fail(onto.error());
    return std::unexpected(PyErr(ExcKind::ParseError, onto.error().display()));
  }
  return std::move(*onto);
}

PyResult<std::string> snapshot_export(const core::CoreOntology& ontology) {
  auto text = snapshot::export_snapshot_json(ontology);
  if (!text) return core_runtime_fail(text.error());
  return std::move(*text);
}

}  // namespace kavrendil::python::bridge
