/*
 * Creates the module's Python exception types on first use and keeps each in a process-wide cell.
 * Both type getters go through make_exception, which returns a filled cell at once and otherwise
 * builds the type and stores it. The cells are plain pointers, so callers must hold the
 * interpreter lock.
 */
#include "python/exceptions.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "python/pyutil.hpp"

namespace kavrendil::python {
namespace {

// Once-only cell: filled with the lock held; when another thread stored a
// value while ours was being built, ours is dropped and theirs used.
PyObject* fill_cell(PyObject*& cell, PyObject* built) {
  if (cell != nullptr) {
    Py_DECREF(built);
    return cell;
  }
  cell = built;
  return cell;
}

PyObject* make_exception(PyObject*& cell, const char* dotted, PyObject* base) {
  if (cell != nullptr) return cell;
  PyObject* t = PyErr_NewExceptionWithDoc(dotted, nullptr, base, nullptr);
  if (t == nullptr) {
    // Prints and clears the pending Python error, since Panic carries only its own text.
    PyErr_Print();
    throw Panic("Failed to initialize new exception type.");
  }
  return fill_cell(cell, t);
}

PyObject* g_exceptions[4] = {nullptr, nullptr, nullptr, nullptr};
PyObject* g_panic = nullptr;

}  // namespace

const char* exception_short_name(ModuleException which) {
  switch (which) {
    case ModuleException::ParseError: return "ParseError";
    case ModuleException::ResourceLimitError: return "ResourceLimitError";
    case ModuleException::IncompleteReasoningError: return "IncompleteReasoningError";
    case ModuleException::OntologyConflictError: return "OntologyConflictError";
  }
  return "";
}

PyObject* exception_type(ModuleException which) {
  // The enumerator's value is its slot in g_exceptions, so a fifth enumerator needs a larger array
  // as well as a new case in the name switch.
  auto i = static_cast<int>(which);
  std::string dotted = std::string("_kavrendil.") + exception_short_name(which);
  return make_exception(g_exceptions[i], dotted.c_str(), PyExc_Exception);
}

PyObject* panic_type() {
  return make_exception(g_panic, "_kavrendil.InternalPanic", PyExc_BaseException);
}

void raise_panic(const char* message) noexcept {
  try {
    PyObject* t = panic_type();
    // With "replace", malformed UTF-8 in the message cannot raise a decoding error in place of the
    // panic.
    PyObject* msg = PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::char_traits<char>::length(message)),
                                         "replace");
    if (msg == nullptr) return;  // MemoryError is set
    PyErr_SetObject(t, msg);
    Py_DECREF(msg);
  } catch (...) {
    std::fputs("uncaught panic at ffi boundary\n", stderr);
    std::abort();
  }
}

}  // namespace kavrendil::python
