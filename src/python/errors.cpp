/*
 * Turns core errors into Python error values, picking the exception type from the error's kind and
 * keeping its display text. The depth check builds a core error too, so it takes the same mapping.
 */
#include "python/errors.hpp"

#include <fmt/format.h>

#include "json/reader.hpp"

namespace kavrendil::python {

PyErr py_error_from_core(const core::CoreError& e) {
  using K = core::CoreError::Kind;
  ExcKind kind = ExcKind::Exception;
  switch (e.kind) {
    case K::Serialization: kind = ExcKind::ParseError; break;
    case K::ResourceLimit: kind = ExcKind::ResourceLimitError; break;
    case K::ConsistencyIncomplete: kind = ExcKind::IncompleteReasoningError; break;
    default: kind = ExcKind::Exception; break;
  }
  return PyErr(kind, e.display());
}

// The kind is ignored, so even a resource limit becomes a RuntimeError here.
PyErr runtime_error_from_core(const core::CoreError& e) { return PyErr(ExcKind::RuntimeError, e.display()); }

PyStatus refuse_too_deep(PyObject* data, std::string_view what) {
  // The reader refuses the container that would use up its allowance.
  constexpr std::size_t kLevels = json::kDefaultDepth - 1;
  if (!nests_deeper_than(data, kLevels)) return {};
  return core_fail(core::CoreError::serialization(fmt::format("{} nests deeper than {} levels", what, kLevels)));
}

}  // namespace kavrendil::python
