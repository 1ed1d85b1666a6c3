// Module start-up: the only exported symbol is PyInit__kavrendil. Nothing runs
// at import beyond creating the module, its exception types and classes.
#include <Python.h>

#include <atomic>
#include <cstdint>

#include <fmt/format.h>

#include "python/exceptions.hpp"
#include "python/pyutil.hpp"
#include "python/types.hpp"

namespace kavrendil::python {
namespace {

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "_kavrendil",
    "",
    0,  // no per-module state; the module is created once per process
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Stays -1 until the first import stores its interpreter's id here; nothing sets it back.
std::atomic<std::int64_t> g_first_interpreter_id{-1};
// Owns one reference for the rest of the process. It is set only after module_init succeeds, so a
// failed import leaves it null and the next attempt builds a new module.
PyObject* g_module = nullptr;

// Puts the name in __all__, creating that list on first use, and then sets the attribute. Python
// failures come back in the PyStatus, apart from a failed append, which throws Panic. The
// attribute takes its own reference, so value still belongs to the caller.
PyStatus add_public(PyObject* module, const char* name, PyObject* value) {
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    // Only a missing attribute means that the list has yet to be made; other errors go back to the
    // caller.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return fetched();
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all) return fetched();
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) return fetched();
  }
  auto text = py_str(name);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!PyList_Check(all.get()) || PyList_Append(all.get(), text->get()) < 0) {
    PyErr_Clear();
    throw Panic("could not append __name__ to __all__");
  }
  if (PyObject_SetAttrString(module, name, value) < 0) return fetched();
  return {};
}

PyStatus module_init(PyObject* module) {
  for (auto which : {ModuleException::ParseError, ModuleException::ResourceLimitError,
                     ModuleException::IncompleteReasoningError, ModuleException::OntologyConflictError}) {
    auto st = add_public(module, exception_short_name(which), exception_type(which));
    if (!st) return st;
  }
  struct Cls {
    const char* name;
    PyResult<PyObject*> (*get)();
  };
  for (const Cls& c : {Cls{"Reasoner", reasoner_type_checked}, Cls{"Ontology", ontology_type_checked},
                       Cls{"OntologyBuilder", builder_type_checked}}) {
    auto t = c.get();
    if (!t) return std::unexpected(std::move(t.error()));
    // The type names stay bare; the module attribute lets pydoc, help() and
    // IDEs find the classes under the module.
    Ref module_name = Ref::steal(PyModule_GetNameObject(module));
    if (!module_name || PyObject_SetAttrString(*t, "__module__", module_name.get()) < 0) return fetched();
    auto st = add_public(module, c.name, *t);
    if (!st) return st;
  }
  return {};
}

}  // namespace
}  // namespace kavrendil::python

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__kavrendil() {
  using namespace kavrendil::python;
  return guarded([]() -> PyObject* {
    PyInterpreterState* interp = PyInterpreterState_Get();
    std::int64_t id = interp == nullptr ? -1 : PyInterpreterState_GetID(interp);
    if (id == -1) {
      PyErr::fetch().raise();
      return nullptr;
    }
    std::int64_t expected = -1;
    // With an import from interpreter 0, the exchange turns -1 into 0. A repeat from 0 fails the
    // exchange but loads 0 into expected, which equals id, so it passes. An import from
    // interpreter 1 also loads 0, which differs from 1, and is refused.
    if (!g_first_interpreter_id.compare_exchange_strong(expected, id) && expected != id) {
      PyErr_SetString(PyExc_ImportError,
                      "_kavrendil does not support sub-interpreters: it was first imported by another interpreter");
      return nullptr;
    }
    if (g_module != nullptr) {
      Py_INCREF(g_module);
      return g_module;
    }
    Ref module = Ref::steal(PyModule_Create(&g_module_def));
    if (!module) return nullptr;
    auto st = module_init(module.get());
    if (!st) {
      st.error().raise();
      return nullptr;
    }
    // The copied Ref takes a second reference for g_module, because the local one is dropped at
    // return. The increment below is the reference the caller receives.
    if (g_module == nullptr) g_module = Ref(module).release();
    Py_INCREF(g_module);
    return g_module;
  });
}
