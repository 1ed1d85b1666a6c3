// Stand-in while the JSON component is not part of the build.
#include "python/bridge.hpp"

namespace kavrendil::python::bridge {

PyResult<AxiomJson> parse_axiom_json_text(std::string_view) {
  return runtime_error("axiom JSON reading is not available in this build");
}

}  // namespace kavrendil::python::bridge
