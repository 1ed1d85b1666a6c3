// What the module's classes share of building and using heap types: a
// type object built from its slot table (once), instances allocated and freed. Each
// class builds its own type object in its own file (ontology.cpp,
// reasoner.cpp), above this one.
#include "python/types.hpp"

#include <fmt/format.h>

namespace kavrendil::python {

namespace {

// The classes carry bare names; the interpreter flags a bare name with a
// DeprecationWarning, which would make the import fail under `-W error`.
// That one warning is silenced while the type is built.
PyObject* type_from_spec_quietly(PyType_Spec* type_spec) {
  Ref warnings = Ref::steal(PyImport_ImportModule("warnings"));
  if (!warnings) return nullptr;
  Ref guard = Ref::steal(PyObject_CallMethod(warnings.get(), "catch_warnings", nullptr));
  if (!guard) return nullptr;
  Ref entered = Ref::steal(PyObject_CallMethod(guard.get(), "__enter__", nullptr));
  if (!entered) return nullptr;
  Ref filtered =
      Ref::steal(PyObject_CallMethod(warnings.get(), "simplefilter", "sO", "ignore", PyExc_DeprecationWarning));
  PyObject* t = filtered ? PyType_FromSpec(type_spec) : nullptr;
  PyObject *et = nullptr, *ev = nullptr, *etb = nullptr;
  ::PyErr_Fetch(&et, &ev, &etb);
  Ref exited = Ref::steal(PyObject_CallMethod(guard.get(), "__exit__", "OOO", Py_None, Py_None, Py_None));
  if (!exited) {
    Py_XDECREF(t);
    Py_XDECREF(et);
    Py_XDECREF(ev);
    Py_XDECREF(etb);
    return nullptr;
  }
  ::PyErr_Restore(et, ev, etb);
  return t;
}

}  // namespace

PyResult<PyObject*> type_from_spec(PyObject*& cell, PyType_Spec* type_spec) {
  if (cell != nullptr) return cell;
  PyObject* t = type_from_spec_quietly(type_spec);
  if (t == nullptr) return fetched();
  if (cell != nullptr) {
    Py_DECREF(t);
    return cell;
  }
  cell = t;
  return cell;
}

PyTypeObject* type_or_die(PyResult<PyObject*> r, const char* name) {
  if (!r) {
    r.error().raise();
    PyErr_Print();
    throw Panic(fmt::format("failed to create type object for {}", name));
  }
  return reinterpret_cast<PyTypeObject*>(*r);
}

void free_instance(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  auto f = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  f(self);
  Py_DECREF(tp);
}

PyResult<Ref> alloc_instance(PyTypeObject* type) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* o = alloc(type, 0);
  if (o == nullptr) return fetched();
  return Ref::steal(o);
}

}  // namespace kavrendil::python
