// The RDF/XML road of the loader under libFuzzer, as a file load runs it:
// text preprocessing (entities, DOCTYPE, rewrites), then the reader, the
// mapping and the report, at the production limits of a strict load.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "parser/load.hpp"
#include "parser/rdf_preprocess.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace kp = kavrendil::parser;
  const kp::LoadOptions options = kp::strict_options();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rewritten = kp::preprocess_rdf_xml(text, options.max_expanded_bytes, options.max_preprocess_bytes);
  if (!rewritten) {
    (void)rewritten.error().display();
    return 0;
  }
  auto mapped = kp::load_rdf_xml_document(rewritten->text, options, "fuzz.rdf",
                                          std::nullopt, nullptr);
  if (!mapped) (void)mapped.error().display();
  return 0;
}
