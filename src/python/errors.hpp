// Library errors to Python error values. Text only: usable without the
// interpreter lock.
#pragma once

#include "core/error.hpp"
#include "python/pyutil.hpp"

namespace kavrendil::python {

// The core mapping: the message is always the display text.
PyErr py_error_from_core(const core::CoreError& e);
// Core error raised as RuntimeError with its display text.
PyErr runtime_error_from_core(const core::CoreError& e);

inline std::unexpected<PyErr> core_fail(const core::CoreError& e) { return std::unexpected(py_error_from_core(e)); }
inline std::unexpected<PyErr> core_runtime_fail(const core::CoreError& e) {
  return std::unexpected(runtime_error_from_core(e));
}

// Python data (dicts, lists, tuples) nesting deeper than the JSON reader
// takes, refused as `what` before json.dumps could overflow on it.
PyStatus refuse_too_deep(PyObject* data, std::string_view what);

inline constexpr const char* kConflictText =
    "shared ontology was modified concurrently; re-sync or use a single writer";
inline constexpr const char* kPoisonedText = "ontology lock poisoned: poisoned lock: another task failed inside";

}  // namespace kavrendil::python
