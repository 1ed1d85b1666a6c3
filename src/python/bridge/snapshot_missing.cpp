// Stand-in while the snapshot component is not part of the build.
#include "python/bridge.hpp"

namespace kavrendil::python::bridge {

PyResult<core::CoreOntology> snapshot_import(std::string_view, const core::ResourceLimits&) {
  return fail(ExcKind::ParseError, "snapshot reading is not available in this build");
}
PyResult<std::string> snapshot_export(const core::CoreOntology&) {
  return runtime_error("snapshot writing is not available in this build");
}

}  // namespace kavrendil::python::bridge
