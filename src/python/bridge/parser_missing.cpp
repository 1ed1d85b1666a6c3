// Stand-in while the loading component is not part of the build.
#include "python/bridge.hpp"

namespace kavrendil::python::bridge {

PyResult<core::CoreOntology> load_file(const std::string&, bool) {
  return fail(ExcKind::ParseError, "ontology loading is not available in this build");
}
PyResult<core::CoreOntology> load_file_in(const std::string&, const std::string&, bool) {
  return fail(ExcKind::ParseError, "ontology loading is not available in this build");
}

}  // namespace kavrendil::python::bridge
