// The thin C++ layer over CPython's limited API: owning references, deferred
// Python errors, the guarded boundary, interpreter-lock release, argument
// matching and conversion.
#pragma once

#include <Python.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kavrendil::python {

// Owning reference to a Python object.
class Ref {
 public:
  Ref() = default;
  static Ref steal(PyObject* o) {
    Ref r;
    r.p_ = o;
    return r;
  }
  static Ref borrow(PyObject* o) {
    Py_XINCREF(o);
    return steal(o);
  }
  Ref(const Ref& o) : p_(o.p_) { Py_XINCREF(p_); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const { return p_; }
  PyObject* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// The exception kinds this layer raises.
enum class ExcKind : std::uint8_t {
  Exception,
  SystemError,
  RuntimeError,
  TypeError,
  ValueError,
  OverflowError,
  MemoryError,
  ParseError,
  ResourceLimitError,
  IncompleteReasoningError,
  OntologyConflictError,
  Panic,
  Pending,  // an exception already raised by the interpreter, fetched
};

// A Python error as a value. Kinds other than Pending hold only text, so they
// can be made while the interpreter lock is released and raised later.
class PyErr {
 public:
  PyErr(ExcKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  // Takes the interpreter's pending exception (SystemError when none is set).
  static PyErr fetch();

  ExcKind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  // Sets the exception in the interpreter. Needs the interpreter lock.
  void raise() const;

 private:
  ExcKind kind_;
  std::string message_;
  Ref type_, value_, traceback_;  // Pending only
};

template <class T>
using PyResult = std::expected<T, PyErr>;
using PyStatus = std::expected<void, PyErr>;

inline std::unexpected<PyErr> fail(ExcKind kind, std::string message) {
  return std::unexpected(PyErr(kind, std::move(message)));
}
inline std::unexpected<PyErr> runtime_error(std::string message) {
  return fail(ExcKind::RuntimeError, std::move(message));
}
inline std::unexpected<PyErr> fetched() { return std::unexpected(PyErr::fetch()); }

// Thrown for broken internal invariants; the boundary turns it into the panic
// exception (derived from BaseException).
struct Panic : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Raises the panic exception with `message`. Never throws.
void raise_panic(const char* message) noexcept;

// The boundary of every entry from Python: no C++ exception crosses it.
template <class F>
auto guarded(F&& f) noexcept -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_panic(e.what());
  } catch (...) {
    raise_panic("internal failure");
  }
  if constexpr (std::is_pointer_v<decltype(f())>) {
    return nullptr;
  } else {
    return -1;
  }
}

// Turns a result into the C-API convention: a new reference, or null with the
// error raised.
inline PyObject* to_python(PyResult<Ref> r) {
  if (!r) {
    r.error().raise();
    return nullptr;
  }
  return r->release();
}

// Releases the interpreter lock for its lifetime; re-acquires it on every
// way out, unwinding included.
class WithoutGil {
 public:
  WithoutGil() : state_(PyEval_SaveThread()) {}
  ~WithoutGil() { PyEval_RestoreThread(state_); }
  WithoutGil(const WithoutGil&) = delete;
  WithoutGil& operator=(const WithoutGil&) = delete;

 private:
  PyThreadState* state_;
};

// ---- Python values -------------------------------------------------------

PyResult<Ref> py_str(std::string_view text);
PyResult<Ref> py_int(std::uint64_t value);
inline Ref py_bool(bool b) { return Ref::borrow(b ? Py_True : Py_False); }
inline Ref py_none() { return Ref::borrow(Py_None); }
PyResult<Ref> import_module(const char* name);
PyResult<Ref> call_attr(PyObject* obj, const char* name, PyObject* arg);
PyStatus dict_set(PyObject* dict, const char* key, PyObject* value);

// Whether dicts, lists and tuples nest inside `obj` more than `levels` deep
// (`obj` itself counts as one). Iterative and runs no Python code, so it is
// safe on data too deep for json.dumps.
bool nests_deeper_than(PyObject* obj, std::size_t levels);

// Name of an object's type, for messages: the qualified name.
std::string type_qualname(PyObject* obj);

// "'{}' object cannot be converted to '{}'"
std::string cannot_convert(PyObject* obj, std::string_view target);

// ---- argument matching ---------------------------------------------------

// A callable's parameters: the first `positional` may be given by position,
// the rest are keyword-only; the first `required` must be given.
struct Signature {
  const char* function;  // for messages, e.g. "Reasoner"
  std::vector<const char*> names;
  std::size_t positional;
  std::size_t required;
};

// Matches (args, kwargs) against the signature; `out` receives borrowed
// references, null for an argument not given.
PyStatus match_args(const Signature& sig, PyObject* args, PyObject* kwargs,
                    std::vector<PyObject*>& out);

// Conversions; `name` is the parameter name for messages.
PyResult<std::string> arg_str(PyObject* obj, const char* name);
PyResult<std::optional<std::string>> arg_opt_str(PyObject* obj, const char* name);
// A str naming a file: one holding a NUL byte is refused (ValueError), as
// Python's own file functions do, since the system would cut it there.
PyResult<std::string> arg_path(PyObject* obj, const char* name);
PyResult<std::optional<std::string>> arg_opt_path(PyObject* obj, const char* name);
PyResult<bool> arg_bool(PyObject* obj, const char* name, bool absent_value = false);
PyResult<std::optional<std::uint64_t>> arg_opt_u64(PyObject* obj, const char* name);

// ---- object binding ------------------------------------------------------

// Thread binding and borrow flag kept by every instance of our classes.
struct Binding {
  std::thread::id owner = std::this_thread::get_id();
  int borrow = 0;  // -1: exclusive use, >0: shared uses
};

// Checks the calling thread; a foreign thread is an internal failure.
void check_thread(const Binding& b, const char* type_text);

// Exclusive or shared use of an object for the duration of a call.
class Borrow {
 public:
  static PyResult<Borrow> exclusive(Binding& b);
  static PyResult<Borrow> shared(Binding& b);
  Borrow(Borrow&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  Borrow(const Borrow&) = delete;
  ~Borrow();

 private:
  explicit Borrow(Binding* b) : b_(b) {}
  Binding* b_;
};

// Called from tp_dealloc: true when on the owning thread; otherwise reports
// the unraisable "{} is unsendable, but is being dropped on another thread".
bool dealloc_thread_ok(const Binding& b, const char* type_text);

}  // namespace kavrendil::python
