// The module's three classes: type objects built once per process.
#pragma once

#include <Python.h>

#include "python/pyutil.hpp"

namespace kavrendil::python {

// Builds (once) and returns the class's type object, borrowed; a failure is
// returned as the Python error.
PyResult<PyObject*> reasoner_type_checked();
PyResult<PyObject*> ontology_type_checked();
PyResult<PyObject*> builder_type_checked();

// The same for later uses, where a failure to build is fatal.
PyTypeObject* ontology_type();

// Builds a heap type from its PyType_Spec into a once-only cell.
PyResult<PyObject*> type_from_spec(PyObject*& cell, PyType_Spec* type_spec);
PyTypeObject* type_or_die(PyResult<PyObject*> r, const char* name);

// Frees an instance of one of our heap types (tp_free, then the type's ref).
void free_instance(PyObject* self);

// Allocates a bare instance of one of our types (contents zeroed).
PyResult<Ref> alloc_instance(PyTypeObject* type);

}  // namespace kavrendil::python
