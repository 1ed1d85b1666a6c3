// Layouts of the module's Python objects and the operations behind them.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "python/pyutil.hpp"

namespace kavrendil::python {

struct ReasonerState;
struct SharedOntology;
struct BuilderState;

// These texts name the types in the thread-affinity messages of check_thread and
// dealloc_thread_ok; Python itself sees the shorter names given in the type specs.
inline constexpr const char* kReasonerTypeText = "_kavrendil::reasoner::PyReasoner";
inline constexpr const char* kOntologyTypeText = "_kavrendil::ontology::PyOntology";
inline constexpr const char* kBuilderTypeText = "_kavrendil::ontology::PyOntologyBuilder";

struct ReasonerObject {
  PyObject_HEAD
  Binding* binding;
  ReasonerState* state;
};

// The C++ members of these objects are held through pointers, since Python allocates the object
// and runs no C++ constructor or destructor on it. Creation and dealloc pair new with delete by
// hand.
struct OntologyObject {
  PyObject_HEAD
  Binding* binding;
  // Points to a heap-allocated shared_ptr that this object owns. Deleting it gives up one share,
  // so the ontology lives on while another holder remains.
  std::shared_ptr<SharedOntology>* shared;
};

struct BuilderObject {
  PyObject_HEAD
  Binding* binding;
  // Owned by this object: made by new_builder_state and released through destroy in
  // builder_dealloc.
  BuilderState* state;
};

// ---- operations (state.cpp) ---------------------------------------------

void destroy(ReasonerState* state);
// ReasonerState is incomplete here, so the default deleter could not compile where only this
// header is seen; destroy does the work where the type is defined.
struct ReasonerStateDeleter {
  void operator()(ReasonerState* s) const { destroy(s); }
};
using ReasonerStatePtr = std::unique_ptr<ReasonerState, ReasonerStateDeleter>;

struct ReasonerArgs {
  std::optional<std::string> path;
  // Null when no shared ontology is given.
  std::shared_ptr<SharedOntology> ontology;
  std::optional<std::string> profile;
  bool incremental = false;
  std::optional<std::uint64_t> budget_secs;
  bool trusted = false;
  bool lenient = false;
};

PyResult<ReasonerStatePtr> reasoner_new(ReasonerArgs args);
PyResult<ReasonerStatePtr> reasoner_load_in(const std::string& base, const std::string& path,
                                                          const std::optional<std::string>& profile,
                                                          bool incremental,
                                                          std::optional<std::uint64_t> budget_secs, bool lenient);

PyResult<Ref> reasoner_classify(ReasonerState& r);
PyResult<Ref> reasoner_is_consistent(ReasonerState& r);
PyResult<Ref> reasoner_check_consistency(ReasonerState& r);
struct EntailArgs {
  // An empty optional marks an argument that was not given. The underscore in class_ avoids the
  // C++ keyword.
  std::optional<std::string> sub, sup, individual, class_, subject, property, object;
};
PyResult<Ref> reasoner_is_entailed(ReasonerState& r, const EntailArgs& args);
PyResult<Ref> reasoner_query(ReasonerState& r, const std::string& query);
PyResult<Ref> reasoner_explain(ReasonerState& r);
PyResult<Ref> reasoner_add_subclass_of(ReasonerState& r, const std::string& sub, const std::string& sup);
PyResult<Ref> reasoner_remove_subclass_of(ReasonerState& r, const std::string& sub, const std::string& sup);
PyResult<Ref> reasoner_add_axiom_json(ReasonerState& r, PyObject* axiom);
PyResult<Ref> reasoner_taxonomy(ReasonerState& r);
PyResult<Ref> reasoner_parse_meta(ReasonerState& r);

// Ontology
struct JsonLimits {
  // Each limit is independent, and an empty one means that the caller gave no value for it;
  // from_dict passes all four empty.
  std::optional<std::uint64_t> max_json_bytes, max_entities, max_axioms, max_iri_len;
};
PyResult<std::shared_ptr<SharedOntology>> ontology_from_json(const std::string& json);
PyResult<std::shared_ptr<SharedOntology>> ontology_from_json_with_limits(const std::string& json,
                                                                         const JsonLimits& limits);
PyResult<std::shared_ptr<SharedOntology>> ontology_load_in(const std::string& base, const std::string& path);
PyResult<std::string> ontology_to_json(SharedOntology& o);
PyResult<std::uint64_t> ontology_axiom_count(SharedOntology& o);
PyResult<std::uint64_t> ontology_entity_count(SharedOntology& o);

// Builder
enum class BuilderStep : std::uint8_t {
  // Each value has a row in kSteps in ontology.cpp, which gives its Python name and argument
  // names.
  AddClass,
  Individual,
  ObjectProperty,
  SubclassOf,
  SubpropertyOf,
  PropertyDomain,
  PropertyRange,
  ClassAssertion,
  ObjectPropertyAssertion,
};
// Returns an owning raw pointer that must go back through destroy.
BuilderState* new_builder_state();
void destroy(BuilderState* state);
// args points to count strings in the order of the step's signature. For SubclassOf, count is 2,
// args[0] is the subclass and args[1] the superclass.
PyStatus builder_step(BuilderState& b, BuilderStep step, const std::string* args, std::size_t count);
// Called under an exclusive borrow, with the result going straight into a new Ontology object.
std::shared_ptr<SharedOntology> builder_take(BuilderState& b);

// Makes a new Ontology Python object around a shared ontology.
PyResult<Ref> make_ontology_object(std::shared_ptr<SharedOntology> shared);

}  // namespace kavrendil::python
