/*
 * Carries errors, arguments and access rules between Python and the C++ code. Python failures are
 * captured as PyErr values, travel through PyResult or PyStatus, and become Python exceptions
 * again when raise is called. Method arguments are first sorted into signature order by match_args
 * and then converted one at a time by the arg_ functions, which treat a null slot as an argument
 * that was not passed. Object access is guarded by a Binding: the thread is checked first, then a
 * Borrow counts readers or marks a single writer until it is destroyed.
 */
#include "python/pyutil.hpp"

#include <fmt/format.h>

#include "python/exceptions.hpp"

namespace kavrendil::python {

// Moves the pending Python exception into a PyErr and leaves the interpreter with none set. If
// nothing was pending, the result is a SystemError, so callers get a usable error either way.
PyErr PyErr::fetch() {
  PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
  ::PyErr_Fetch(&t, &v, &tb);
  if (t == nullptr) {
    Py_XDECREF(v);
    Py_XDECREF(tb);
    return PyErr(ExcKind::SystemError, "attempted to fetch exception but none was set");
  }
  PyErr e(ExcKind::Pending, {});
  // PyErr_Fetch hands over ownership of all three objects; value and traceback may be null.
  e.type_ = Ref::steal(t);
  e.value_ = Ref::steal(v);
  e.traceback_ = Ref::steal(tb);
  return e;
}

// Sets the Python error indicator from this value. A captured exception is restored as it was;
// other kinds build a new instance from the message.
void PyErr::raise() const {
  PyObject* type = nullptr;
  switch (kind_) {
    case ExcKind::Pending: {
      PyObject* t = type_.get();
      PyObject* v = value_.get();
      PyObject* tb = traceback_.get();
      // PyErr_Restore takes over the references it is given, so extra ones are made first. This
      // object keeps its own and can be raised again.
      Py_XINCREF(t);
      Py_XINCREF(v);
      Py_XINCREF(tb);
      ::PyErr_Restore(t, v, tb);
      return;
    }
    case ExcKind::Exception: type = PyExc_Exception; break;
    case ExcKind::SystemError: type = PyExc_SystemError; break;
    case ExcKind::RuntimeError: type = PyExc_RuntimeError; break;
    case ExcKind::TypeError: type = PyExc_TypeError; break;
    case ExcKind::ValueError: type = PyExc_ValueError; break;
    case ExcKind::OverflowError: type = PyExc_OverflowError; break;
    case ExcKind::MemoryError: type = PyExc_MemoryError; break;
    case ExcKind::ParseError: type = exception_type(ModuleException::ParseError); break;
    case ExcKind::ResourceLimitError: type = exception_type(ModuleException::ResourceLimitError); break;
    case ExcKind::IncompleteReasoningError:
      type = exception_type(ModuleException::IncompleteReasoningError);
      break;
    case ExcKind::OntologyConflictError:
      type = exception_type(ModuleException::OntologyConflictError);
      break;
    case ExcKind::Panic: type = panic_type(); break;
  }
  // The "replace" mode substitutes malformed bytes, so a message with broken UTF-8 still gives the
  // intended exception type.
  PyObject* msg = PyUnicode_DecodeUTF8(message_.data(), static_cast<Py_ssize_t>(message_.size()), "replace");
  // Here and after the instance is built, an early return leaves the Python error of the failed
  // call set, so some exception is pending in either case.
  if (msg == nullptr) return;
  // An instance made now, with the message as its one argument.
  PyObject* inst = PyObject_CallFunctionObjArgs(type, msg, nullptr);
  Py_DECREF(msg);
  if (inst == nullptr) return;
  ::PyErr_SetObject(type, inst);
  Py_DECREF(inst);
}

// Decodes strictly: text that is not valid UTF-8 gives a UnicodeDecodeError instead of a string.
PyResult<Ref> py_str(std::string_view text) {
  PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
  if (s == nullptr) return fetched();
  return Ref::steal(s);
}

PyResult<Ref> py_int(std::uint64_t value) {
  PyObject* i = PyLong_FromUnsignedLongLong(value);
  if (i == nullptr) return fetched();
  return Ref::steal(i);
}

PyResult<Ref> import_module(const char* name) {
  PyObject* m = PyImport_ImportModule(name);
  if (m == nullptr) return fetched();
  return Ref::steal(m);
}

// Calls obj.name(arg). A null arg would end the argument list early and make a call without
// arguments.
PyResult<Ref> call_attr(PyObject* obj, const char* name, PyObject* arg) {
  Ref fn = Ref::steal(PyObject_GetAttrString(obj, name));
  if (!fn) return fetched();
  PyObject* r = PyObject_CallFunctionObjArgs(fn.get(), arg, nullptr);
  if (r == nullptr) return fetched();
  return Ref::steal(r);
}

// The dict takes its own reference, so the caller still owns value.
PyStatus dict_set(PyObject* dict, const char* key, PyObject* value) {
  if (PyDict_SetItemString(dict, key, value) < 0) return fetched();
  return {};
}

// Tells whether dicts, lists and tuples nest beyond the given number of levels, with obj itself as
// level 1. For [[1]] the stack reaches 2, so the answer is true for levels = 1 and false for
// levels = 2. An explicit stack is used, so deep input does not use up the C++ call stack, and a
// list that contains itself ends with true once the limit is passed.
bool nests_deeper_than(PyObject* obj, std::size_t levels) {
  auto is_container = [](PyObject* o) { return PyDict_Check(o) || PyList_Check(o) || PyTuple_Check(o); };
  if (!is_container(obj)) return false;
  // One frame per open container: the container and the position of its
  // next member (the dict cursor or the sequence index).
  std::vector<std::pair<PyObject*, Py_ssize_t>> stack{{obj, 0}};
  while (!stack.empty()) {
    if (stack.size() > levels) return true;
    // References into the vector: advancing pos updates the stored frame. The emplace_back below
    // may move the frames, so neither name may be used after it.
    auto& [o, pos] = stack.back();
    PyObject* child = nullptr;
    if (PyDict_Check(o)) {
      PyObject* key = nullptr;
      // Only the values are followed, not the keys. At the end of the dict child is null, which
      // pops the frame.
      if (!PyDict_Next(o, &pos, &key, &child)) child = nullptr;
    } else {
      Py_ssize_t n = PyList_Check(o) ? PyList_Size(o) : PyTuple_Size(o);
      if (pos < n) child = PyList_Check(o) ? PyList_GetItem(o, pos) : PyTuple_GetItem(o, pos);
      ++pos;
    }
    if (child == nullptr) {
      stack.pop_back();
    } else if (is_container(child)) {
      stack.emplace_back(child, 0);
    }
  }
  return false;
}

// Used while building error messages, so its own failures are cleared and replaced by "?" so that
// they do not displace the error being reported.
std::string type_qualname(PyObject* obj) {
  Ref name = Ref::steal(PyType_GetQualName(Py_TYPE(obj)));
  if (!name) {
    ::PyErr_Clear();
    return "?";
  }
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(name.get(), &n);
  if (s == nullptr) {
    ::PyErr_Clear();
    return "?";
  }
  return std::string(s, static_cast<std::size_t>(n));
}

std::string cannot_convert(PyObject* obj, std::string_view target) {
  return fmt::format("'{}' object cannot be converted to '{}'", type_qualname(obj), target);
}

namespace {

// Gives "1 positional argument" but "0 positional arguments" and "2 positional arguments".
std::string plural(std::size_t n, const char* word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

std::unexpected<PyErr> type_error(std::string message) { return fail(ExcKind::TypeError, std::move(message)); }

std::unexpected<PyErr> arg_error(const char* name, const std::string& message) {
  return type_error(fmt::format("argument '{}': {}", name, message));
}

}  // namespace

// Sorts a call's arguments into out, one slot per name in the signature: positional ones first,
// then keywords by name, then a check for missing required ones. Slots not passed stay null. The
// pointers are borrowed and last only as long as args and kwargs. Error texts follow the wording
// of Python's own functions.
PyStatus match_args(const Signature& sig, PyObject* args, PyObject* kwargs, std::vector<PyObject*>& out) {
  out.assign(sig.names.size(), nullptr);
  Py_ssize_t nargs = args == nullptr ? 0 : PyTuple_Size(args);
  if (nargs < 0) return fetched();
  auto n = static_cast<std::size_t>(nargs);
  // Names beyond the positional count can be given only by keyword, so the limit here may be lower
  // than the number of slots.
  if (n > sig.positional) {
    if (sig.required == sig.positional) {
      return type_error(fmt::format("{}() takes {} but {} given", sig.function,
                                    plural(sig.positional, "positional argument"), n == 1 ? "1 was" : fmt::format("{} were", n)));
    }
    return type_error(fmt::format("{}() takes from {} to {} positional arguments but {} given", sig.function,
                                  sig.required, sig.positional, n == 1 ? "1 was" : fmt::format("{} were", n)));
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
  if (kwargs != nullptr) {
    PyObject *key = nullptr, *value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!PyUnicode_Check(key)) return type_error(fmt::format("{}() keywords must be strings", sig.function));
      // The number of names serves as the "not found" value, since it is one past the last index.
      std::size_t found = sig.names.size();
      for (std::size_t i = 0; i < sig.names.size(); ++i) {
        if (PyUnicode_CompareWithASCIIString(key, sig.names[i]) == 0) {
          found = i;
          break;
        }
      }
      if (found == sig.names.size()) {
        Py_ssize_t len = 0;
        const char* k = PyUnicode_AsUTF8AndSize(key, &len);
        if (k == nullptr) return fetched();
        return type_error(fmt::format("{}() got an unexpected keyword argument '{}'", sig.function,
                                      std::string_view(k, static_cast<std::size_t>(len))));
      }
      // Happens when an argument is given both by position and by keyword, as in from_json("x",
      // json="y").
      if (out[found] != nullptr) {
        return type_error(fmt::format("{}() got multiple values for argument '{}'", sig.function, sig.names[found]));
      }
      out[found] = value;
    }
  }
  std::vector<const char*> missing;
  for (std::size_t i = 0; i < sig.required; ++i) {
    if (out[i] == nullptr) missing.push_back(sig.names[i]);
  }
  if (!missing.empty()) {
    std::string names;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      // Two missing names are joined as 'a' and 'b'; three as 'a', 'b', and 'c', with a comma
      // before the "and".
      if (i > 0) names += (i + 1 == missing.size()) ? (missing.size() > 2 ? ", and " : " and ") : ", ";
      names += fmt::format("'{}'", missing[i]);
    }
    return type_error(fmt::format("{}() missing {}: {}", sig.function,
                                  plural(missing.size(), "required positional argument"), names));
  }
  return {};
}

// Accepts str and its subclasses only and copies the text as UTF-8. A null slot is reported as if
// None had been passed.
PyResult<std::string> arg_str(PyObject* obj, const char* name) {
  if (obj == nullptr || !PyUnicode_Check(obj)) {
    return arg_error(name, cannot_convert(obj == nullptr ? Py_None : obj, "str"));
  }
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(obj, &n);
  if (s == nullptr) {
    // Lone surrogates have no UTF-8 form.
    PyErr e = PyErr::fetch();
    return arg_error(name, "str holds characters that have no UTF-8 encoding");
  }
  // Built from the explicit length, so embedded null characters are kept.
  return std::string(s, static_cast<std::size_t>(n));
}

// An omitted argument and None both give an empty optional; an empty str gives an optional that
// holds an empty string.
PyResult<std::optional<std::string>> arg_opt_str(PyObject* obj, const char* name) {
  if (obj == nullptr || obj == Py_None) return std::optional<std::string>();
  auto s = arg_str(obj, name);
  if (!s) return std::unexpected(std::move(s.error()));
  return std::optional<std::string>(std::move(*s));
}

// A C string ends at the first null byte, so a path with one inside could name a different file
// from the one given; it is refused with ValueError.
PyResult<std::string> arg_path(PyObject* obj, const char* name) {
  auto s = arg_str(obj, name);
  if (s && s->find('\0') != std::string::npos) return fail(ExcKind::ValueError, "embedded null byte");
  return s;
}

PyResult<std::optional<std::string>> arg_opt_path(PyObject* obj, const char* name) {
  if (obj == nullptr || obj == Py_None) return std::optional<std::string>();
  auto s = arg_path(obj, name);
  if (!s) return std::unexpected(std::move(s.error()));
  return std::optional<std::string>(std::move(*s));
}

namespace {

// Recognises NumPy's boolean scalar by its type's module and name, so NumPy need not be imported
// or linked.
bool is_numpy_bool(PyObject* obj) {
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
  if (!module) {
    ::PyErr_Clear();
    return false;
  }
  if (!PyUnicode_Check(module.get()) || PyUnicode_CompareWithASCIIString(module.get(), "numpy") != 0) return false;
  std::string qual = type_qualname(obj);
  // NumPy 1 calls the type bool_, NumPy 2 calls it bool; Python's own bool has been ruled out by
  // the module check.
  return qual == "bool_" || qual == "bool";
}

}  // namespace

// Accepts True, False and NumPy booleans. Other values are refused even when they have a truth
// value, so 1, 0 and None give a TypeError; only an omitted argument yields absent_value.
PyResult<bool> arg_bool(PyObject* obj, const char* name, bool absent_value) {
  if (obj == nullptr) return absent_value;
  if (obj == Py_True) return true;
  if (obj == Py_False) return false;
  if (is_numpy_bool(obj)) {
    int t = PyObject_IsTrue(obj);
    if (t < 0) return fetched();
    return t == 1;
  }
  return arg_error(name, cannot_convert(obj, "bool"));
}

// Accepts int and objects with __index__, so a float is refused. Since bool is a subclass of int,
// True is read as 1. Negative values and values above 2^64 - 1 fail with Python's OverflowError.
PyResult<std::optional<std::uint64_t>> arg_opt_u64(PyObject* obj, const char* name) {
  if (obj == nullptr || obj == Py_None) return std::optional<std::uint64_t>();
  Ref index;
  if (PyLong_Check(obj)) {
    index = Ref::borrow(obj);
  } else if (PyIndex_Check(obj)) {
    index = Ref::steal(PyNumber_Index(obj));
    if (!index) return fetched();
  } else {
    return arg_error(name, fmt::format("'{}' object cannot be interpreted as an integer", type_qualname(obj)));
  }
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  // The error marker equals 2^64 - 1, which is also a valid value, so only a pending exception
  // tells the two apart.
  if (v == static_cast<unsigned long long>(-1) && ::PyErr_Occurred() != nullptr) return fetched();
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(v));
}

// Throws Panic instead of returning an error, so it is called inside guarded. It must come before
// a Borrow is taken, as the count is meant for the owning thread alone.
void check_thread(const Binding& b, const char* type_text) {
  if (b.owner != std::this_thread::get_id()) {
    throw Panic(fmt::format("{} is unsendable, but sent to another thread", type_text));
  }
}

// In the borrow count, 0 means free, -1 one writer, and a positive number that many readers. A
// writer needs 0, so it is refused while any reader or other writer is active.
PyResult<Borrow> Borrow::exclusive(Binding& b) {
  if (b.borrow != 0) return runtime_error("Already borrowed");
  b.borrow = -1;
  return Borrow(&b);
}

// Readers may overlap: two of them take the count from 0 to 2, and a writer must wait until both
// are gone.
PyResult<Borrow> Borrow::shared(Binding& b) {
  if (b.borrow < 0) return runtime_error("Already mutably borrowed");
  ++b.borrow;
  return Borrow(&b);
}

// Undoes the matching borrow when the scope ends, on error returns too. A Borrow without a binding
// releases nothing.
Borrow::~Borrow() {
  if (b_ == nullptr) return;
  if (b_->borrow < 0) {
    b_->borrow = 0;
  } else {
    --b_->borrow;
  }
}

// Returns whether the calling thread owns the object. On another thread it reports an unraisable
// RuntimeError and returns false, because a dealloc function has no way to pass an exception to a
// caller.
bool dealloc_thread_ok(const Binding& b, const char* type_text) {
  if (b.owner == std::this_thread::get_id()) return true;
  // An object may be freed while an exception is already pending, so that exception is set aside
  // here and restored after the report, which uses the same error indicator.
  PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
  ::PyErr_Fetch(&t, &v, &tb);
  std::string msg = fmt::format("{} is unsendable, but is being dropped on another thread", type_text);
  PyErr_SetString(PyExc_RuntimeError, msg.c_str());
  PyErr_WriteUnraisable(nullptr);
  ::PyErr_Restore(t, v, tb);
  return false;
}

}  // namespace kavrendil::python
