// The RDF/XML road of the loader under libFuzzer: text to a mapped ontology
// with its report, at the production limits of a strict load.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "parser/load.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace kp = kavrendil::parser;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto mapped = kp::load_rdf_xml_document(text, kp::strict_options(), false, "fuzz.rdf", std::nullopt, false);
  if (!mapped) (void)mapped.error().display();
  return 0;
}
