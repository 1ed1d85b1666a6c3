// OWL/XML reader under libFuzzer, at the production limits: any input gives
// an ontology or a ReadError, and whatever is read must render.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "owl/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavrendil::owl;
  BlankNodeScope scope;
  auto r = read_owlxml(std::string_view(reinterpret_cast<const char*>(data), size), scope, ReadOptions{});
  if (r) {
    (void)canonical_dump(*r);
  } else {
    (void)r.error().display();
  }
  return 0;
}
