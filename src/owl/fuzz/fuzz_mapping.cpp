// The loader's mapping under libFuzzer: a functional-syntax, OWL/XML or Turtle
// document is read, mapped into the core model, settled and validated exactly
// as a load does it. The first byte picks the syntax (bit 1 OWL/XML, else bit 2
// Turtle, else functional) and a strict or lenient load (bit 0).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/load.hpp"
#include "parser/read.hpp"
#include "parser/settle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace kp = kavrendil::parser;
  if (size == 0) return 0;
  kp::LoadOptions options = (data[0] & 1) ? kp::lenient_options() : kp::strict_options();
  const kp::InputFormat format = (data[0] & 2)   ? kp::InputFormat::OwlXml
                                 : (data[0] & 4) ? kp::InputFormat::Turtle
                                                 : kp::InputFormat::Functional;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto parsed = kp::parse_document_text(text, format, options);
  if (!parsed) return 0;
  auto mapped = kp::map_ontology(parsed->ontology, options);
  if (!mapped) return 0;
  kp::record_unaccounted(*mapped, parsed->ontology, std::move(parsed->unmapped_logic));
  if (!kp::settle_unaccounted(*mapped, options)) return 0;
  auto done = kp::finalize_load(std::move(mapped->ontology), std::move(mapped->meta), options.strict, options.validate);
  if (!done) (void)done.error().display();
  return 0;
}
