// The Reasoner class: argument handling and the object's lifecycle. The work
// is in state.cpp.
#include <fmt/format.h>

#include "python/objects.hpp"
#include "python/types.hpp"

namespace kavrendil::python {
namespace {

// A plain cast with no type test. It relies on the interpreter passing `self` of this type to the
// slots and methods below, and on `wrap_state` using it just on an instance it has allocated.
ReasonerObject* as_reasoner(PyObject* self) { return reinterpret_cast<ReasonerObject*>(self); }

// Runs `f(state, args...)` under the object's thread check and borrow, after
// matching the call's arguments to `sig` (when given).
template <class F>
PyObject* call_method(PyObject* self, const Signature* sig, PyObject* args, PyObject* kwargs, bool exclusive,
                      F&& f) {
  // Bad arguments are reported before the object itself is looked at. Each error found inside is
  // raised here and turned into null, while C++ exceptions from the checks or from `f` are left to
  // `guarded`.
  return guarded([&]() -> PyObject* {
    // Stays empty when `sig` is null, so the callables of methods without arguments must not index
    // it. With a signature, the entries are borrowed from `args` and `kwargs`, which the caller
    // keeps alive for the whole call.
    std::vector<PyObject*> argv;
    if (sig != nullptr) {
      auto m = match_args(*sig, args, kwargs, argv);
      if (!m) {
        m.error().raise();
        return nullptr;
      }
    }
    ReasonerObject* o = as_reasoner(self);
    // Tested before `binding` is dereferenced, because `wrap_state` sets the two together and an
    // object without a state may have no binding either.
    if (o->state == nullptr) {
      PyErr_SetString(PyExc_RuntimeError, "Reasoner is not initialised");
      return nullptr;
    }
    // Must come before the borrow: the borrow counter is a plain int without a lock, so just the
    // owning thread may touch it.
    check_thread(*o->binding, kReasonerTypeText);
    // Held in a local so that it is given back on each way out, after the result has been
    // converted. While `f` runs, a nested call on the same object that conflicts with this borrow
    // gets an error instead of a state in the middle of a change.
    auto borrow = exclusive ? Borrow::exclusive(*o->binding) : Borrow::shared(*o->binding);
    if (!borrow) {
      borrow.error().raise();
      return nullptr;
    }
    return to_python(f(*o->state, argv));
  });
}

using Argv = std::vector<PyObject*>;

// Unwraps a result into a new variable or returns its error from the enclosing function. It
// expands to several statements and declares two names, `var_r` and `var`, so it needs a block of
// its own scope and cannot be the bare body of an `if` or a loop. The enclosing function or lambda
// must return a `PyResult`, with the type written out, since the error and the value have
// different types.
#define KV_TRY(var, expr)                                  \
  auto var##_r = (expr);                                   \
  if (!var##_r) return std::unexpected(std::move(var##_r.error())); \
  auto var = std::move(*var##_r)

// An argument left out and an explicit None give the same result, a null handle, which is a
// success and not an error.
PyResult<std::shared_ptr<SharedOntology>> arg_ontology(PyObject* obj, const char* name) {
  if (obj == nullptr || obj == Py_None) return std::shared_ptr<SharedOntology>();
  PyTypeObject* t = ontology_type();
  // Compares for the exact type. This is what makes the cast below valid, as any other object
  // would have a different layout.
  if (Py_TYPE(obj) != t) {
    return fail(ExcKind::TypeError, fmt::format("argument '{}': {}", name, cannot_convert(obj, "Ontology")));
  }
  auto* o = reinterpret_cast<OntologyObject*>(obj);
  // The ontology has its own binding, separate from the reasoner's, so an Ontology made on another
  // thread is refused even when this thread is building a new Reasoner.
  check_thread(*o->binding, kOntologyTypeText);
  // Copies the shared handle, not the ontology: the two Python objects then refer to the same
  // data, and it lives as long as either handle does.
  return *o->shared;
}

// Joins a finished state to a new Python object. A failed load is passed on before anything is
// allocated, so no half-made Reasoner reaches Python.
PyResult<Ref> wrap_state(PyTypeObject* type, PyResult<ReasonerStatePtr> st) {
  if (!st) return std::unexpected(std::move(st.error()));
  KV_TRY(obj, alloc_instance(type));
  auto* o = as_reasoner(obj.get());
  // Records the current thread as the owner. It is allocated before the state is released from
  // `st`: if `new` throws, `st` still owns the state and frees it, and `guarded` reports
  // MemoryError.
  o->binding = new Binding();
  // From here the object owns the state through a raw pointer, and `reasoner_dealloc` is what
  // frees it.
  o->state = st->release();
  return obj;
}

// The order of the names fixes the indices `a[0]` to `a[6]` in `reasoner_tp_new`, so a new
// parameter must be added in both places and in the type's doc string. All seven may be given by
// position and none is required.
const Signature kNewSig{"Reasoner",
                        {"path", "ontology", "profile", "incremental", "budget_secs", "trusted", "lenient"},
                        7,
                        0};

// Does the whole construction, loading included, in `tp_new`; the type has no init slot. An
// instance therefore has its state from the moment Python sees it, and calling `__init__` again
// does not reload it.
PyObject* reasoner_tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    // The inner lambda returns a `PyResult`, so that `KV_TRY` can leave it early; `to_python` then
    // raises the error in one place.
    auto run = [&]() -> PyResult<Ref> {
      Argv a;
      auto m = match_args(kNewSig, args, kwargs, a);
      if (!m) return std::unexpected(std::move(m.error()));
      ReasonerArgs ra;
      // Conversions run in parameter order, so with several bad arguments the first one is
      // reported. All of them finish before `reasoner_new` is called, so no loading starts on a
      // bad call.
      KV_TRY(path, arg_opt_path(a[0], "path"));
      KV_TRY(onto, arg_ontology(a[1], "ontology"));
      KV_TRY(profile, arg_opt_str(a[2], "profile"));
      KV_TRY(incremental, arg_bool(a[3], "incremental"));
      KV_TRY(budget, arg_opt_u64(a[4], "budget_secs"));
      KV_TRY(trusted, arg_bool(a[5], "trusted"));
      KV_TRY(lenient, arg_bool(a[6], "lenient"));
      ra.path = std::move(path);
      ra.ontology = std::move(onto);
      ra.profile = std::move(profile);
      ra.incremental = incremental;
      ra.budget_secs = budget;
      ra.trusted = trusted;
      ra.lenient = lenient;
      return wrap_state(type, reasoner_new(std::move(ra)));
    };
    return to_python(run());
  });
}

// `base` and `path` are both required and may be positional; the others are keyword-only. There is
// no `ontology` or `trusted` here, so the indices differ from those of `kNewSig`: `lenient` is
// `a[5]`, not `a[6]`.
const Signature kLoadInSig{"load_in",
                           {"base", "path", "profile", "incremental", "budget_secs", "lenient"},
                           2,
                           2};

// A class method: `METH_CLASS` makes the interpreter pass the class as the first argument, which
// is why it can be cast to a type object and given to `wrap_state`. No existing instance is
// involved, so there is no thread check or borrow.
PyObject* reasoner_load_in_method(PyObject* cls, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    auto run = [&]() -> PyResult<Ref> {
      Argv a;
      auto m = match_args(kLoadInSig, args, kwargs, a);
      if (!m) return std::unexpected(std::move(m.error()));
      KV_TRY(base, arg_path(a[0], "base"));
      KV_TRY(path, arg_path(a[1], "path"));
      KV_TRY(profile, arg_opt_str(a[2], "profile"));
      KV_TRY(incremental, arg_bool(a[3], "incremental"));
      KV_TRY(budget, arg_opt_u64(a[4], "budget_secs"));
      KV_TRY(lenient, arg_bool(a[5], "lenient"));
      return wrap_state(reinterpret_cast<PyTypeObject*>(cls),
                        reasoner_load_in(base, path, profile, incremental, budget, lenient));
    };
    return to_python(run());
  });
}

// A null binding means that `wrap_state` did not finish, so there is no state to destroy and just
// the instance memory is given back.
void reasoner_dealloc(PyObject* self) {
  ReasonerObject* o = as_reasoner(self);
  if (o->binding != nullptr) {
    // Freed on any thread, with the interpreter lock held as in every
    // dealloc (the state keeps IRI strs of its result dicts).
    dealloc_thread_ok(*o->binding, kReasonerTypeText);
    // The result of the thread check is ignored on purpose: a foreign thread is reported, yet the
    // state is still freed. An exception must not leave a function that the interpreter calls from
    // C, so anything thrown is dropped here.
    try {
      destroy(o->state);
    } catch (...) {
    }
    delete o->binding;
  }
  // Must be last, since `o` points into the memory released here.
  free_instance(self);
}

// This and the next three methods take no arguments; `METH_NOARGS` has the interpreter refuse any,
// so no signature is passed. Although they ask questions, they borrow exclusively and cannot
// overlap with another call on the same object.
PyObject* m_classify(PyObject* self, PyObject*) {
  return call_method(self, nullptr, nullptr, nullptr, true,
                     [](ReasonerState& r, Argv&) { return reasoner_classify(r); });
}
PyObject* m_explain(PyObject* self, PyObject*) {
  return call_method(self, nullptr, nullptr, nullptr, true,
                     [](ReasonerState& r, Argv&) { return reasoner_explain(r); });
}
PyObject* m_check_consistency(PyObject* self, PyObject*) {
  return call_method(self, nullptr, nullptr, nullptr, true,
                     [](ReasonerState& r, Argv&) { return reasoner_check_consistency(r); });
}
PyObject* m_is_consistent(PyObject* self, PyObject*) {
  return call_method(self, nullptr, nullptr, nullptr, true,
                     [](ReasonerState& r, Argv&) { return reasoner_is_consistent(r); });
}

// The same parameters as the next signature, kept apart because the function name goes into the
// error messages.
const Signature kAddSubSig{"add_subclass_of", {"subclass", "superclass"}, 2, 2};
const Signature kRemoveSubSig{"remove_subclass_of", {"subclass", "superclass"}, 2, 2};
const Signature kAxiomJsonSig{"add_axiom_json", {"axiom"}, 1, 1};
const Signature kQuerySig{"query", {"query"}, 1, 1};
// Requires nothing, because three different groups of names are valid; which combination was given
// is left to `reasoner_is_entailed`. The underscore in `class_` is there because `class` is a
// reserved word in Python.
const Signature kEntailSig{"is_entailed",
                           {"sub", "sup", "individual", "class_", "subject", "property", "object"},
                           2,
                           0};

// Both parameters are required by the signature, so `a[0]` and `a[1]` are not null. The
// conversions happen under the borrow, and the ontology is not touched when either one fails.
PyObject* m_add_subclass_of(PyObject* self, PyObject* args, PyObject* kwargs) {
  return call_method(self, &kAddSubSig, args, kwargs, true, [](ReasonerState& r, Argv& a) -> PyResult<Ref> {
    KV_TRY(sub, arg_str(a[0], "subclass"));
    KV_TRY(sup, arg_str(a[1], "superclass"));
    return reasoner_add_subclass_of(r, sub, sup);
  });
}
PyObject* m_remove_subclass_of(PyObject* self, PyObject* args, PyObject* kwargs) {
  return call_method(self, &kRemoveSubSig, args, kwargs, true, [](ReasonerState& r, Argv& a) -> PyResult<Ref> {
    KV_TRY(sub, arg_str(a[0], "subclass"));
    KV_TRY(sup, arg_str(a[1], "superclass"));
    return reasoner_remove_subclass_of(r, sub, sup);
  });
}
// Passes the Python object on unconverted, as a borrowed reference that the argument tuple or dict
// keeps alive.
PyObject* m_add_axiom_json(PyObject* self, PyObject* args, PyObject* kwargs) {
  return call_method(self, &kAxiomJsonSig, args, kwargs, true,
                     [](ReasonerState& r, Argv& a) { return reasoner_add_axiom_json(r, a[0]); });
}
PyObject* m_query(PyObject* self, PyObject* args, PyObject* kwargs) {
  return call_method(self, &kQuerySig, args, kwargs, true, [](ReasonerState& r, Argv& a) -> PyResult<Ref> {
    KV_TRY(q, arg_str(a[0], "query"));
    return reasoner_query(r, q);
  });
}
PyObject* m_is_entailed(PyObject* self, PyObject* args, PyObject* kwargs) {
  return call_method(self, &kEntailSig, args, kwargs, true, [](ReasonerState& r, Argv& a) -> PyResult<Ref> {
    EntailArgs e;
    // Lists the fields in the order of `kEntailSig.names`, so one index serves the argument, its
    // name for messages and its destination. For `is_entailed(individual=x, class_=y)`, the values
    // arrive at indices 2 and 3. Reordering one of the lists alone would silently swap arguments.
    std::optional<std::string>* fields[] = {&e.sub, &e.sup, &e.individual, &e.class_,
                                            &e.subject, &e.property, &e.object};
    // The bound must equal the length of both the signature and `fields`; a new parameter changes
    // all three.
    for (std::size_t i = 0; i < 7; ++i) {
      KV_TRY(v, arg_opt_str(a[i], kEntailSig.names[i]));
      *fields[i] = std::move(v);
    }
    return reasoner_is_entailed(r, e);
  });
}

// The getters borrow in shared mode: they may overlap with each other, but not with a method, as
// those borrow exclusively.
PyObject* g_taxonomy(PyObject* self, void*) {
  return call_method(self, nullptr, nullptr, nullptr, false,
                     [](ReasonerState& r, Argv&) { return reasoner_taxonomy(r); });
}
PyObject* g_parse_meta(PyObject* self, void*) {
  return call_method(self, nullptr, nullptr, nullptr, false,
                     [](ReasonerState& r, Argv&) { return reasoner_parse_meta(r); });
}

// These functions take three arguments while the table stores two-argument pointers. The flags
// `METH_VARARGS | METH_KEYWORDS` tell the interpreter to call them with three, so macro and flags
// must be used together. The step through `void (*)()` keeps compilers from warning about the
// mismatched cast.
#define KV_KW_METHOD(name, fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn))

// Each doc string starts with a signature closed by `--` and an empty line, which CPython splits
// off as `__text_signature__` for `help()` and `inspect`. It is not checked against the
// `Signature` constants, so both must be changed together. The null entry ends the table.
PyMethodDef g_methods[] = {
    {"load_in", KV_KW_METHOD("load_in", reasoner_load_in_method), METH_VARARGS | METH_KEYWORDS | METH_CLASS,
     "load_in($cls, base, path, *, profile=None, incremental=False, budget_secs=None, lenient=False)\n--\n\n"
     "Load the ontology file `path`, resolved inside the directory `base` (no link or `..` leads out of\n"
     "it), and return a new Reasoner for it. Imports are read from files beside it; a lenient load skips\n"
     "what it cannot map (see `parse_meta`) where a strict one raises ParseError."},
    {"classify", m_classify, METH_NOARGS, "classify($self)\n--\n\n"
     "Classify the ontology and return a dict: `subsumptions` ([sub, super] IRI pairs, every\n"
     "entailed one between named classes), `equivalences` (groups of equivalent classes),\n"
     "`unsatisfiable` (classes equivalent to owl:Nothing) and counts; an RL or RDFS run adds the\n"
     "materialisation report. Warns (UserWarning) where the taxonomy may be incomplete."},
    {"explain", m_explain, METH_NOARGS, "explain($self)\n--\n\n"
     "Return the proof graph of the EL classification as a dict (`nodes`, each a conclusion with the\n"
     "rule and premises that derived it). EL inferences only; it takes no target."},
    {"add_subclass_of", KV_KW_METHOD("add_subclass_of", m_add_subclass_of), METH_VARARGS | METH_KEYWORDS,
     "add_subclass_of($self, subclass, superclass)\n--\n\n"
     "Add the axiom SubClassOf(subclass superclass) (two class IRIs); returns None. The next\n"
     "question reasons over the changed ontology (incrementally where the engine can)."},
    {"remove_subclass_of", KV_KW_METHOD("remove_subclass_of", m_remove_subclass_of), METH_VARARGS | METH_KEYWORDS,
     "remove_subclass_of($self, subclass, superclass)\n--\n\n"
     "Remove the told axiom SubClassOf(subclass superclass) (two class IRIs); returns None."},
    {"add_axiom_json", KV_KW_METHOD("add_axiom_json", m_add_axiom_json), METH_VARARGS | METH_KEYWORDS,
     "add_axiom_json($self, axiom)\n--\n\n"
     "Add one axiom given as a dict in the snapshot's axiom form, e.g.\n"
     "{\"SubClassOf\": {\"subclass\": IRI, \"superclass\": IRI}}; returns None."},
    {"check_consistency", m_check_consistency, METH_NOARGS,
     "check_consistency($self)\n--\n\nCheck ontology consistency; returns `{\"consistent\": bool, \"complete\": "
     "bool}`."},
    {"is_consistent", m_is_consistent, METH_NOARGS,
     "is_consistent($self)\n--\n\nCheck ontology consistency (a plain bool; raises if the check is incomplete)."},
    {"is_entailed", KV_KW_METHOD("is_entailed", m_is_entailed), METH_VARARGS | METH_KEYWORDS,
     "is_entailed($self, sub=None, sup=None, *, individual=None, class_=None, subject=None, property=None, "
     "object=None)\n--\n\nCheck entailment for `SubClassOf`, `ClassAssertion`, or `ObjectPropertyAssertion`.\n\n"
     "Give `sub` and `sup` (class IRIs), or `individual` and `class_`, or `subject`, `property` and\n"
     "`object`; returns a bool. Raises IncompleteReasoningError where the engine cannot exclude the\n"
     "entailment, instead of answering False."},
    {"query", KV_KW_METHOD("query", m_query), METH_VARARGS | METH_KEYWORDS,
     "query($self, query)\n--\n\nAnswer a conjunctive query after classification (e.g. "
     "`Type(?x, http://example.org/Animal)`).\n\n"
     "`query` is one atom, `Type(?x, C)` (the individuals in C) or `SubClassOf(?x, C)` (the direct\n"
     "subclasses of C); returns a list of dicts {\"x\": IRI}."},
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make both attributes read-only: assigning to one raises AttributeError.
PyGetSetDef g_getset[] = {
    {"parse_meta", g_parse_meta, nullptr, "Parse metadata from the loaded ontology (warnings and axiom counts).",
     nullptr},
    {"taxonomy", g_taxonomy, nullptr, "Taxonomy from the last EL classification (`None` for RDFS/RL runs).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot g_slots[] = {
    {Py_tp_doc,
     const_cast<char*>("Reasoner(path=None, ontology=None, profile=None, incremental=False, budget_secs=None, "
                       "trusted=False, lenient=False)\n--\n\nPython wrapper around the Kavrendil reasoner.")},
    {Py_tp_new, reinterpret_cast<void*>(reasoner_tp_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(reasoner_dealloc)},
    {Py_tp_methods, g_methods},
    {Py_tp_getset, g_getset},
    {0, nullptr},
};

// Without `Py_TPFLAGS_BASETYPE` the type cannot be subclassed from Python, so an instance has
// exactly the layout of `ReasonerObject`.
PyType_Spec g_spec = {"Reasoner", sizeof(ReasonerObject), 0, Py_TPFLAGS_DEFAULT, g_slots};

// The interpreter lock guards this pointer; it has no lock of its own.
PyObject* g_type = nullptr;

}  // namespace

// A failure comes back as an error value that is not yet raised, so the caller has to raise it or
// pass it on.
PyResult<PyObject*> reasoner_type_checked() { return type_from_spec(g_type, &g_spec); }

}  // namespace kavrendil::python
