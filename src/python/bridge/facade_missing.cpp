// Stand-in while the front door is not part of the build.
#include "python/bridge.hpp"

namespace kavrendil::python::bridge {
namespace {
// Gives the one error that each entry point below returns; std::unexpected<PyErr> converts to
// their different result types, so one helper serves them all.
std::unexpected<PyErr> missing() { return fail(ExcKind::Exception, "reasoning not yet implemented"); }
}  // namespace

PyStatus check_entailment_request(const EntailmentArgs&) { return missing(); }
PyResult<ClassifyRun> run_classify(const core::ReasonerConfig&, core::CoreOntology) { return missing(); }
PyResult<ClassifyRun> run_classify(const core::ReasonerConfig&, core::CoreOntology, RunCarry& carry) {
  // The carry is emptied although the call fails, so anything the caller lent is gone afterwards.
  // The run_classify in facade.cpp likewise takes the carry's contents before its first step that
  // can fail.
  carry = RunCarry();
  return missing();
}
PyResult<bool> run_is_consistent(const core::ReasonerConfig&, core::CoreOntology) { return missing(); }
PyResult<std::pair<bool, bool>> run_consistency(const core::ReasonerConfig&, core::CoreOntology) {
  return missing();
}
PyResult<std::pair<bool, core::CoreOntology>> run_entails(const core::ReasonerConfig&, core::CoreOntology,
                                                         const EntailmentArgs&) {
  return missing();
}
PyResult<std::pair<bool, core::CoreOntology>> run_entails(const core::ReasonerConfig&, core::CoreOntology,
                                                         const EntailmentArgs&, RunCarry& carry) {
  // Same rule as run_classify: a caller that reuses the carry after this error starts from an
  // empty one.
  carry = RunCarry();
  return missing();
}
PyResult<QueryRows> run_query(const core::CoreOntology&, core::Taxonomy&, std::string_view) { return missing(); }

}  // namespace kavrendil::python::bridge
