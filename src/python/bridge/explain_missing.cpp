// Stand-in while the explanation component is not part of the build.
#include "python/bridge.hpp"

namespace kavrendil::python::bridge {

PyResult<std::vector<ExplanationStep>> explain(core::ReasoningSession&) {
  return fail(ExcKind::Exception, "explanation generation not yet implemented");
}

}  // namespace kavrendil::python::bridge
