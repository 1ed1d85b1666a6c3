// The Turtle reader under libFuzzer through the loader's text entry, at the
// production limits: triples mapped to OWL, or a clear error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace kp = kavrendil::parser;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = kp::parse_document_text(text, kp::InputFormat::Turtle, kp::strict_options());
  if (parsed) {
    (void)kavrendil::owl::canonical_dump(parsed->ontology);
  } else {
    (void)parsed.error().display();
  }
  return 0;
}
