#include "python/errors.hpp"

namespace kavrendil::python {

PyErr py_error_from_core(const core::CoreError& e) {
  using K = core::CoreError::Kind;
  ExcKind kind = ExcKind::Exception;
  switch (e.kind) {
    case K::Parse:
    case K::Serialization: kind = ExcKind::ParseError; break;
    case K::ResourceLimit: kind = ExcKind::ResourceLimitError; break;
    case K::ConsistencyIncomplete: kind = ExcKind::IncompleteReasoningError; break;
    default: kind = ExcKind::Exception; break;
  }
  return PyErr(kind, e.display());
}

PyErr runtime_error_from_core(const core::CoreError& e) { return PyErr(ExcKind::RuntimeError, e.display()); }

PyErr runtime_error_from_string(std::string text) { return PyErr(ExcKind::RuntimeError, std::move(text)); }

}  // namespace kavrendil::python
