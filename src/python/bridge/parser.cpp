// Loading ontology files.
#include "parser/load.hpp"

#include "python/bridge.hpp"
#include "python/errors.hpp"

namespace kavrendil::python::bridge {
namespace {

// The load mapping: a wrapped core error takes the core mapping; every other
// loading failure (format, parse, I/O, loading's own limits) is ParseError.
PyErr py_error_from_load(const parser::LoadError& e) {
  if (const core::CoreError* c = e.core_error()) return py_error_from_core(*c);
  return PyErr(ExcKind::ParseError, e.display());
}

PyResult<core::CoreOntology> mapped(std::expected<core::CoreOntology, parser::LoadError> r) {
  if (!r) return std::unexpected(py_error_from_load(r.error()));
  return std::move(*r);
}

}  // namespace

PyResult<core::CoreOntology> load_file(const std::string& path, bool lenient) {
  return mapped(lenient ? parser::load_ontology_lenient(path) : parser::load_ontology(path));
}

PyResult<core::CoreOntology> load_file_in(const std::string& base, const std::string& path, bool lenient) {
  return mapped(lenient ? parser::load_ontology_in_lenient(base, path) : parser::load_ontology_in(base, path));
}

}  // namespace kavrendil::python::bridge
