// Entry points of the OWL readers. Each reads only the bytes handed to it.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include "owl/expected.hpp"
#include <string>
#include <string_view>
#include <vector>

#include "owl/model.hpp"

namespace kavrendil::owl {

struct DroppedAxiom {
  std::string what;
  std::size_t line = 0;
};

struct ReadOptions {
  // Deepest nesting of parentheses / elements accepted before the read fails.
  std::size_t max_depth = 1000;
  // Functional syntax: called once, on the reading thread, with the ontology
  // read so far, when the first axiom that is not a declaration is met
  // (documents mostly declare first), so a caller can start on the
  // declarations while the reader goes on. The ontology is not to be kept,
  // but its IRI texts (the views iri() gives) stay where they are for the
  // life of the ontology the read gives, or until before_discard.
  std::function<void(const Ontology&)> after_declarations;
  // Functional syntax: called on the reading thread when the read fails
  // (an error or an exception), before the ontology read so far goes.
  std::function<void()> before_discard;
  // Functional syntax: when given and set (from another thread), the read
  // ends at the next axiom with an error; the caller has its own verdict.
  const std::atomic<bool>* stop = nullptr;
  // OWL/XML: when given, an axiom whose structure OWL does not allow but
  // whose element is whole (an ObjectPropertyChain with fewer than two
  // members) is left out and described here instead of failing the read; the
  // caller decides (a strict load fails naming it, a lenient one skips it).
  std::vector<DroppedAxiom>* dropped = nullptr;
};

// OWL 2 functional-style syntax.
std::expected<Ontology, ReadError> read_functional(std::string_view bytes, BlankNodeScope& scope,
                                                   const ReadOptions& options = {});

// OWL 2 XML serialization (root <Ontology> in the OWL namespace, prefixed or not).
std::expected<Ontology, ReadError> read_owlxml(std::string_view bytes, BlankNodeScope& scope,
                                               const ReadOptions& options = {});

}  // namespace kavrendil::owl
