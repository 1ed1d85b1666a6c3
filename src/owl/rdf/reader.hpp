// OWL 2 ontologies from RDF graphs: RDF/XML or Turtle bytes are parsed into
// triples, and the triples are mapped back to the structural model by the
// reverse of the W3C OWL 2 mapping to RDF graphs. What cannot be turned into
// OWL is not dropped: it is counted in the UnmappedReport beside the ontology.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "owl/model.hpp"
#include "owl/read.hpp"
#include "owl/rdf/graph.hpp"

namespace kavrendil::owl::rdf {

// The input the mapping could not turn into OWL.
struct UnmappedReport {
  // Triples that no component, expression or annotation took.
  std::size_t unmapped_triples = 0;
  // Blank-node structures (class expressions, data ranges, restrictions,
  // n-ary axioms, reifications, rules, ...) that are incomplete, malformed or
  // used by nothing; each is counted once however many triples it holds.
  std::size_t unmapped_structures = 0;
  // A few unmapped triples, N-Triples-like, each followed by " (line N)" when
  // the line is known.
  std::vector<std::string> examples;

  // Logical content left unmapped: triples of the RDF, RDFS or OWL vocabulary
  // that carry meaning (axioms, class expressions, assertions), as opposed to
  // annotations, list cells and ontology metadata. One record per lost axiom
  // triple with a named subject, and one per outermost blank-node structure
  // (its first triple). Loads decide what to do with them after everything
  // that could still map them (supplements) has run.
  struct LogicalLoss {
    std::string subject, predicate, object;  // N-Triples-like terms
    std::uint32_t line = 0;                  // 0 when unknown
  };
  std::vector<LogicalLoss> logical;
  // Records beyond the list's cap are counted, not kept.
  std::size_t logical_count = 0;
  std::size_t logical_triples = 0;

  static constexpr std::size_t kMaxExamples = 5;
  static constexpr std::size_t kMaxLogicalRecords = 100000;

  bool empty() const { return unmapped_triples == 0 && unmapped_structures == 0; }
  // "{n} unmapped triples, {m} unmapped structures (e.g. ...; ...)".
  std::string summary() const;
};

struct RdfReadResult {
  Ontology ontology;
  UnmappedReport unmapped;
  std::size_t triple_count = 0;  // distinct triples read
};

// Bytes of an RDF/XML or Turtle document; base_iri resolves relative IRIs
// (normally the document's own location). options.max_depth bounds the
// nesting of RDF/XML elements and of annotations on annotations; nested
// expressions and lists are walked without recursion, whatever their depth.
//
// imports: ontologies this document imports, already read. Their
// declarations count when deciding what an IRI of this document is (a class,
// an object or data property, ...), as the declarations of the imports
// closure do in the W3C mapping; nothing else of them is used or copied.
std::expected<RdfReadResult, ReadError> read_rdfxml(std::string_view bytes, std::string_view base_iri,
                                                    BlankNodeScope& scope, const ReadOptions& options = {},
                                                    std::span<const Ontology* const> imports = {});
std::expected<RdfReadResult, ReadError> read_turtle(std::string_view bytes, std::string_view base_iri,
                                                    BlankNodeScope& scope, const ReadOptions& options = {},
                                                    std::span<const Ontology* const> imports = {});

// The mapping alone, over a graph with its index built.
std::expected<RdfReadResult, ReadError> map_graph(const TripleGraph& graph, BlankNodeScope& scope,
                                                  const ReadOptions& options = {},
                                                  std::span<const Ontology* const> imports = {});

}  // namespace kavrendil::owl::rdf
