// The Ontology and OntologyBuilder classes: argument handling and lifecycle.
#include <fmt/format.h>

#include "python/errors.hpp"
#include "python/objects.hpp"
#include "python/types.hpp"

namespace kavrendil::python {
namespace {

// Evaluates expr once, returns its error from the enclosing function on failure, and otherwise
// moves the value into a new local. It expands to several statements and also declares a second
// local ending in _r, so it cannot be the unbraced body of an if.
#define KV_TRY(var, expr)                                           \
  auto var##_r = (expr);                                            \
  if (!var##_r) return std::unexpected(std::move(var##_r.error())); \
  auto var = std::move(*var##_r)

using Argv = std::vector<PyObject*>;

// ---- Ontology ------------------------------------------------------------

OntologyObject* as_ontology(PyObject* self) { return reinterpret_cast<OntologyObject*>(self); }

// Common path of the Ontology instance methods and getters. The thread check comes before the
// borrow because the borrow count belongs to the owning thread. The borrow is held until to_python
// has returned, and being shared it lets read calls on the same object nest.
template <class F>
PyObject* ontology_call(PyObject* self, F&& f) {
  return guarded([&]() -> PyObject* {
    OntologyObject* o = as_ontology(self);
    check_thread(*o->binding, kOntologyTypeText);
    auto borrow = Borrow::shared(*o->binding);
    if (!borrow) {
      borrow.error().raise();
      return nullptr;
    }
    // The first dereference reaches the shared_ptr, the second the ontology it holds.
    return to_python(f(**o->shared));
  });
}

// Common path of the class methods. There is no instance yet, so no thread check or borrow is
// needed. f receives one slot per name in the signature, in that order; the slots are borrowed
// from args and kwargs, so they must not be kept after the call.
template <class F>
PyObject* classmethod_call(const Signature& sig, PyObject* args, PyObject* kwargs, F&& f) {
  return guarded([&]() -> PyObject* {
    // The inner lambda returns a PyResult so that each early error return ends in the single
    // to_python conversion below.
    auto run = [&]() -> PyResult<Ref> {
      Argv a;
      auto m = match_args(sig, args, kwargs, a);
      if (!m) return std::unexpected(std::move(m.error()));
      return f(a);
    };
    return to_python(run());
  });
}

// Passes a load error through unchanged, or moves the share into a new Ontology object.
PyResult<Ref> wrap(PyResult<std::shared_ptr<SharedOntology>> s) {
  if (!s) return std::unexpected(std::move(s.error()));
  return make_ontology_object(std::move(*s));
}

// Refuses direct construction, so that instances come from make_ontology_object, which fills in
// both pointers.
PyObject* ontology_tp_new(PyTypeObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, "No constructor defined for Ontology");
  return nullptr;
}

void ontology_dealloc(PyObject* self) {
  OntologyObject* o = as_ontology(self);
  // A null binding means that set-up did not finish. make_ontology_object stores the binding last,
  // so when it is set, shared is set too.
  if (o->binding != nullptr) {
    // Freed on any thread: the shared ontology holds no Python objects.
    dealloc_thread_ok(*o->binding, kOntologyTypeText);
    // Gives up this object's share only; the ontology itself is destroyed when the last share
    // goes.
    delete o->shared;
    delete o->binding;
  }
  free_instance(self);
}

const Signature kFromJsonSig{"from_json", {"json"}, 1, 1};
// Only the first name may be positional, so the limits must be passed by keyword. With two
// positional arguments match_args reports that the function takes 1 positional argument but 2 were
// given.
const Signature kFromJsonLimitsSig{
    "from_json_with_limits", {"json", "max_json_bytes", "max_entities", "max_axioms", "max_iri_len"}, 1, 1};
const Signature kFromDictSig{"from_dict", {"data"}, 1, 1};
const Signature kLoadInSig{"load_in", {"base", "path"}, 2, 2};

PyObject* c_from_json(PyObject*, PyObject* args, PyObject* kwargs) {
  return classmethod_call(kFromJsonSig, args, kwargs, [](Argv& a) -> PyResult<Ref> {
    KV_TRY(text, arg_str(a[0], "json"));
    return wrap(ontology_from_json(text));
  });
}

PyObject* c_from_json_with_limits(PyObject*, PyObject* args, PyObject* kwargs) {
  return classmethod_call(kFromJsonLimitsSig, args, kwargs, [](Argv& a) -> PyResult<Ref> {
    KV_TRY(text, arg_str(a[0], "json"));
    JsonLimits l;
    // An omitted limit and an explicit None both arrive as an empty optional.
    KV_TRY(b, arg_opt_u64(a[1], "max_json_bytes"));
    KV_TRY(e, arg_opt_u64(a[2], "max_entities"));
    KV_TRY(x, arg_opt_u64(a[3], "max_axioms"));
    KV_TRY(i, arg_opt_u64(a[4], "max_iri_len"));
    l.max_json_bytes = b;
    l.max_entities = e;
    l.max_axioms = x;
    l.max_iri_len = i;
    return wrap(ontology_from_json_with_limits(text, l));
  });
}

// Serialises the dict with Python's json module and reads the text back through the JSON reader,
// so dict and text input share one parser.
PyObject* c_from_dict(PyObject*, PyObject* args, PyObject* kwargs) {
  return classmethod_call(kFromDictSig, args, kwargs, [](Argv& a) -> PyResult<Ref> {
    if (!PyDict_Check(a[0])) {
      return fail(ExcKind::TypeError, fmt::format("argument 'data': {}", cannot_convert(a[0], "dict")));
    }
    // This must run before dumps, which descends through nested containers itself.
    if (auto deep = refuse_too_deep(a[0], "snapshot data"); !deep) return std::unexpected(std::move(deep.error()));
    KV_TRY(json, import_module("json"));
    KV_TRY(text_obj, call_attr(json.get(), "dumps", a[0]));
    // Checked here so that a wrong result from dumps is reported by its type alone; arg_str below
    // would blame the argument 'data'.
    if (!PyUnicode_Check(text_obj.get())) {
      return fail(ExcKind::TypeError, cannot_convert(text_obj.get(), "str"));
    }
    KV_TRY(text, arg_str(text_obj.get(), "data"));
    return wrap(ontology_from_json_with_limits(text, JsonLimits{}));
  });
}

PyObject* c_load_in(PyObject*, PyObject* args, PyObject* kwargs) {
  return classmethod_call(kLoadInSig, args, kwargs, [](Argv& a) -> PyResult<Ref> {
    KV_TRY(base, arg_path(a[0], "base"));
    KV_TRY(path, arg_path(a[1], "path"));
    return wrap(ontology_load_in(base, path));
  });
}

PyObject* m_to_json(PyObject* self, PyObject*) {
  return ontology_call(self, [](SharedOntology& s) -> PyResult<Ref> {
    KV_TRY(text, ontology_to_json(s));
    return py_str(text);
  });
}

// The reverse of from_dict: the snapshot text goes through json.loads, so the caller gets fresh
// dicts and lists that share nothing with the ontology.
PyObject* m_to_dict(PyObject* self, PyObject*) {
  return ontology_call(self, [](SharedOntology& s) -> PyResult<Ref> {
    KV_TRY(json, import_module("json"));
    KV_TRY(text, ontology_to_json(s));
    KV_TRY(text_obj, py_str(text));
    KV_TRY(d, call_attr(json.get(), "loads", text_obj.get()));
    // loads can return other types, such as a list or a number, but the method promises a dict.
    if (!PyDict_Check(d.get())) {
      return runtime_error(
          fmt::format("expected dict from ontology JSON, got {}", cannot_convert(d.get(), "PyDict")));
    }
    return d;
  });
}

PyObject* g_axiom_count(PyObject* self, void*) {
  return ontology_call(self, [](SharedOntology& s) -> PyResult<Ref> {
    KV_TRY(n, ontology_axiom_count(s));
    return py_int(n);
  });
}

PyObject* g_entity_count(PyObject* self, void*) {
  return ontology_call(self, [](SharedOntology& s) -> PyResult<Ref> {
    KV_TRY(n, ontology_entity_count(s));
    return py_int(n);
  });
}

// PyMethodDef stores a two-parameter function pointer, while these functions take three. The
// METH_KEYWORDS flag makes Python call them with three, so an entry that uses this macro must
// carry that flag. The step through void (*)() keeps compilers from warning about the mismatched
// cast.
#define KV_KW(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn))

// METH_CLASS makes Python pass the type as the first argument, which the handlers ignore. The null
// row ends the table.
PyMethodDef g_ontology_methods[] = {
    {"from_json", KV_KW(c_from_json), METH_VARARGS | METH_KEYWORDS | METH_CLASS, "from_json($cls, json)\n--\n\n"
     "Read an ontology from a JSON snapshot (str; format versions 2 to 4). Raises ParseError on a\nmalformed document and ResourceLimitError past the default limits."},
    {"from_json_with_limits", KV_KW(c_from_json_with_limits), METH_VARARGS | METH_KEYWORDS | METH_CLASS,
     "from_json_with_limits($cls, json, *, max_json_bytes=None, max_entities=None, max_axioms=None, "
     "max_iri_len=None)\n--\n\n"
     "Read a JSON snapshot as from_json, under the given limits (None keeps the default for that limit)."},
    {"from_dict", KV_KW(c_from_dict), METH_VARARGS | METH_KEYWORDS | METH_CLASS, "from_dict($cls, data)\n--\n\n"
     "Read an ontology from a snapshot given as Python dicts and lists (as to_dict returns)."},
    {"load_in", KV_KW(c_load_in), METH_VARARGS | METH_KEYWORDS | METH_CLASS, "load_in($cls, base, path)\n--\n\n"
     "Load the ontology file `path`, resolved inside the directory `base`, into an Ontology that\nseveral reasoners can share."},
    {"to_json", m_to_json, METH_NOARGS, "to_json($self)\n--\n\n"
     "Return the ontology as a JSON snapshot (str, format version 4)."},
    {"to_dict", m_to_dict, METH_NOARGS, "to_dict($self)\n--\n\n"
     "Return the ontology's snapshot as Python dicts and lists."},
    {nullptr, nullptr, 0, nullptr},
};

// The null setter makes both counts read-only attributes.
PyGetSetDef g_ontology_getset[] = {
    {"axiom_count", g_axiom_count, nullptr, "", nullptr},
    {"entity_count", g_entity_count, nullptr, "", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot g_ontology_slots[] = {
    {Py_tp_doc, const_cast<char*>("In-memory ontology constructed from JSON or the builder API.")},
    {Py_tp_new, reinterpret_cast<void*>(ontology_tp_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(ontology_dealloc)},
    {Py_tp_methods, g_ontology_methods},
    {Py_tp_getset, g_ontology_getset},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE the type cannot be subclassed, so the class methods can ignore the
// class they are called on and return a plain Ontology.
PyType_Spec g_ontology_spec = {"Ontology", sizeof(OntologyObject), 0, Py_TPFLAGS_DEFAULT, g_ontology_slots};
PyObject* g_ontology_type = nullptr;

// ---- OntologyBuilder -----------------------------------------------------

BuilderObject* as_builder(PyObject* self) { return reinterpret_cast<BuilderObject*>(self); }

// Takes no arguments: OntologyBuilder(1) fails with "OntologyBuilder() takes 0 positional
// arguments but 1 was given".
const Signature kBuilderNewSig{"OntologyBuilder", {}, 0, 0};

// Arguments are checked before anything is allocated, so a bad call has nothing to undo.
PyObject* builder_tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    Argv a;
    auto m = match_args(kBuilderNewSig, args, kwargs, a);
    if (!m) {
      m.error().raise();
      return nullptr;
    }
    auto obj = alloc_instance(type);
    if (!obj) {
      obj.error().raise();
      return nullptr;
    }
    BuilderObject* b = as_builder(obj->get());
    // The state is stored before the binding, because builder_dealloc takes a non-null binding as
    // proof that the state is there as well.
    b->state = new_builder_state();
    b->binding = new Binding();
    return obj->release();
  });
}

void builder_dealloc(PyObject* self) {
  BuilderObject* b = as_builder(self);
  // Null only when construction stopped before the binding was made; then just the object's own
  // memory is released.
  if (b->binding != nullptr) {
    dealloc_thread_ok(*b->binding, kBuilderTypeText);
    destroy(b->state);
    delete b->binding;
  }
  free_instance(self);
}

// Pairs the operation with the signature used to parse its arguments, so one run_step serves all
// builder steps.
struct StepDef {
  BuilderStep step;
  Signature sig;
};

// The row position is the template index used in g_builder_methods: step_fn<3> runs row 3,
// subclass_of. A row inserted or moved here shifts the steps behind the Python names unless the
// indexes there change with it.
const StepDef kSteps[] = {
    {BuilderStep::AddClass, {"add_class", {"iri"}, 1, 1}},
    {BuilderStep::Individual, {"individual", {"iri"}, 1, 1}},
    {BuilderStep::ObjectProperty, {"object_property", {"iri"}, 1, 1}},
    {BuilderStep::SubclassOf, {"subclass_of", {"subclass", "superclass"}, 2, 2}},
    {BuilderStep::SubpropertyOf, {"subproperty_of", {"sub", "sup"}, 2, 2}},
    {BuilderStep::PropertyDomain, {"property_domain", {"property", "domain"}, 2, 2}},
    {BuilderStep::PropertyRange, {"property_range", {"property", "range"}, 2, 2}},
    {BuilderStep::ClassAssertion, {"class_assertion", {"individual", "class"}, 2, 2}},
    {BuilderStep::ObjectPropertyAssertion,
     {"object_property_assertion", {"subject", "property", "object"}, 3, 3}},
};

// Runs one builder step: match the arguments, check the thread, take the exclusive borrow, convert
// the strings, then apply the step. Argument errors are thus reported before a borrow conflict.
PyObject* run_step(PyObject* self, PyObject* args, PyObject* kwargs, const StepDef& def) {
  return guarded([&]() -> PyObject* {
    auto run = [&]() -> PyResult<Ref> {
      Argv a;
      auto m = match_args(def.sig, args, kwargs, a);
      if (!m) return std::unexpected(std::move(m.error()));
      BuilderObject* b = as_builder(self);
      check_thread(*b->binding, kBuilderTypeText);
      // Held until the inner lambda returns, which covers both the conversion and the change to
      // the state.
      KV_TRY(borrow, Borrow::exclusive(*b->binding));
      // Three slots match the longest row in kSteps, object_property_assertion; a step with more
      // names would write past the end.
      std::string texts[3];
      // All strings are converted before builder_step runs, so a bad argument leaves the builder
      // unchanged. For subclass_of("A", 5) the loop stops at i = 1 with "argument 'superclass':
      // 'int' object cannot be converted to 'str'".
      for (std::size_t i = 0; i < def.sig.names.size(); ++i) {
        KV_TRY(t, arg_str(a[i], def.sig.names[i]));
        texts[i] = std::move(t);
      }
      auto st = builder_step(*b->state, def.step, texts, def.sig.names.size());
      if (!st) return std::unexpected(std::move(st.error()));
      return py_none();
    };
    return to_python(run());
  });
}

// A method table entry carries no user data, so the row number is fixed at compile time, giving
// each step a function of its own.
template <std::size_t I>
PyObject* step_fn(PyObject* self, PyObject* args, PyObject* kwargs) {
  return run_step(self, args, kwargs, kSteps[I]);
}

// Needs the exclusive borrow because builder_take works on the state that the steps modify. The
// share it returns is moved into the new object, so the builder object keeps no handle to it here.
PyObject* m_build(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto run = [&]() -> PyResult<Ref> {
      BuilderObject* b = as_builder(self);
      check_thread(*b->binding, kBuilderTypeText);
      KV_TRY(borrow, Borrow::exclusive(*b->binding));
      return make_ontology_object(builder_take(*b->state));
    };
    return to_python(run());
  });
}

// Each name here should equal the function name in the matching kSteps row, since match_args takes
// the name in its error messages from there.
PyMethodDef g_builder_methods[] = {
    {"add_class", KV_KW(step_fn<0>), METH_VARARGS | METH_KEYWORDS, "add_class($self, iri)\n--\n\n"
     "Declare the class `iri`; returns None."},
    {"individual", KV_KW(step_fn<1>), METH_VARARGS | METH_KEYWORDS, "individual($self, iri)\n--\n\n"
     "Declare the named individual `iri`; returns None."},
    {"object_property", KV_KW(step_fn<2>), METH_VARARGS | METH_KEYWORDS, "object_property($self, iri)\n--\n\n"
     "Declare the object property `iri`; returns None."},
    {"subclass_of", KV_KW(step_fn<3>), METH_VARARGS | METH_KEYWORDS,
     "subclass_of($self, subclass, superclass)\n--\n\n"
     "Add SubClassOf(subclass superclass), declaring both classes; returns None."},
    {"subproperty_of", KV_KW(step_fn<4>), METH_VARARGS | METH_KEYWORDS, "subproperty_of($self, sub, sup)\n--\n\n"
     "Add SubObjectPropertyOf(sub sup), declaring both object properties; returns None."},
    {"property_domain", KV_KW(step_fn<5>), METH_VARARGS | METH_KEYWORDS,
     "property_domain($self, property, domain)\n--\n\n"
     "Add ObjectPropertyDomain(property domain); returns None."},
    {"property_range", KV_KW(step_fn<6>), METH_VARARGS | METH_KEYWORDS,
     "property_range($self, property, range)\n--\n\n"
     "Add ObjectPropertyRange(property range); returns None."},
    {"class_assertion", KV_KW(step_fn<7>), METH_VARARGS | METH_KEYWORDS,
     "class_assertion($self, individual, class)\n--\n\n"
     "Add ClassAssertion(class individual); returns None."},
    {"object_property_assertion", KV_KW(step_fn<8>), METH_VARARGS | METH_KEYWORDS,
     "object_property_assertion($self, subject, property, object)\n--\n\n"
     "Add ObjectPropertyAssertion(property subject object); returns None."},
    {"build", m_build, METH_NOARGS, "build($self)\n--\n\n"
     "Return the Ontology built so far; the builder is left empty."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_builder_slots[] = {
    {Py_tp_doc, const_cast<char*>("OntologyBuilder()\n--\n\nFluent builder for constructing ontologies in memory.")},
    {Py_tp_new, reinterpret_cast<void*>(builder_tp_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(builder_dealloc)},
    {Py_tp_methods, g_builder_methods},
    {0, nullptr},
};

PyType_Spec g_builder_spec = {"OntologyBuilder", sizeof(BuilderObject), 0, Py_TPFLAGS_DEFAULT, g_builder_slots};
PyObject* g_builder_type = nullptr;

}  // namespace

// The checked forms return a creation error as a value, which module_init passes on so that the
// import fails with it.
PyResult<PyObject*> ontology_type_checked() { return type_from_spec(g_ontology_type, &g_ontology_spec); }
PyResult<PyObject*> builder_type_checked() { return type_from_spec(g_builder_type, &g_builder_spec); }
// Returns a bare pointer with no error value, for callers such as make_ontology_object that run
// after module_init has already obtained the type.
PyTypeObject* ontology_type() { return type_or_die(ontology_type_checked(), "Ontology"); }

// Takes over the caller's share. If allocation fails, the parameter still owns it and drops it on
// return.
PyResult<Ref> make_ontology_object(std::shared_ptr<SharedOntology> shared) {
  PyTypeObject* t = ontology_type();
  KV_TRY(obj, alloc_instance(t));
  OntologyObject* o = as_ontology(obj.get());
  o->shared = new std::shared_ptr<SharedOntology>(std::move(shared));
  // Stored last, as the mark of a complete object that ontology_dealloc looks for; the new Binding
  // ties the object to its thread and borrow count.
  o->binding = new Binding();
  return obj;
}

}  // namespace kavrendil::python
