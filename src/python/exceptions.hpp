// The module's exception types and the panic exception type.
#pragma once

#include <Python.h>

namespace kavrendil::python {

enum class ModuleException { ParseError, ResourceLimitError, IncompleteReasoningError, OntologyConflictError };

// The type object (borrowed, lives for the process), created on first use.
// Throws Panic when the interpreter refuses to create it.
PyObject* exception_type(ModuleException which);
const char* exception_short_name(ModuleException which);

// The binding layer's panic exception: derives directly from BaseException,
// so an `except Exception` handler does not swallow an internal failure.
PyObject* panic_type();

}  // namespace kavrendil::python
