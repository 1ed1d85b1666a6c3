// The reverse OWL 2 RDF mapping: triples to declarations, expressions, axioms
// and annotations.
//
// Passes, in order:
//  1. roles of blank nodes (list cell, expression, structure, individual) and
//     a post-order of the blank nodes, so every nested structure is met after
//     the nodes it is built from (no recursion on input nesting);
//  2. the ontology header (IRI, version, imports);
//  3. declarations: typing triples decide which IRIs are classes, datatypes,
//     object, data and annotation properties;
//  4. the index of reifications (owl:Axiom / owl:Annotation nodes);
//  5. expressions (class expressions, data ranges, inverse properties) for
//     the blank nodes, in post-order;
//  6. axioms rooted in blank nodes (AllDisjointClasses, AllDifferent,
//     AllDisjointProperties, negative assertions, SWRL rules);
//  7. axioms from single triples, in document order, each with the
//     annotations of its reifications;
//  8. ontology annotations; then everything not taken is reported.
//
// Expression triples are taken only when something uses the expression, so
// an expression that nothing uses is reported rather than silently lost.
//
// This file runs the passes in order (Mapper::run) and holds the entry
// points; each pass lives in a file of its own (see internal/mapper.hpp).
#include "owl/rdf/internal/mapper.hpp"

#include "core/cancel.hpp"

namespace kavrendil::owl::rdf {

namespace mapping {

std::expected<RdfReadResult, ReadError> Mapper::run() {
  // A malformed list or too deep an annotation sets error_; every pass
  // stops at its next check and nothing of the partial ontology is returned.
  // Components are added in bulk and made distinct once at the end; about
  // one node and one component come from every two triples.
  o_.begin_bulk();
  o_.reserve_for_document(g_.size() * 16);
  assign_roles();
  read_header();
  collect_declarations();
  index_reifications();
  emit_declarations();
  if (!error_) translate_expressions();
  if (!error_) map_blank_rooted_axioms();
  if (!error_) map_rules();
  for (TripleIndex i = 0; i < g_.size() && !error_; ++i) {
    if (core::cancelled_at(i)) {
      error_ = ReadError{core::kLoadCancelledText, 0, 0};
      break;
    }
    map_triple(i);
  }
  if (!error_) map_ontology_annotations();
  if (error_) return std::unexpected(std::move(*error_));
  o_.end_bulk();
  RdfReadResult result;
  result.triple_count = g_.size();
  result.unmapped = report();
  result.ontology = std::move(o_);
  return result;
}

}  // namespace mapping

std::expected<RdfReadResult, ReadError> map_graph(const TripleGraph& graph, BlankNodeScope& scope,
                                                  const ReadOptions& options,
                                                  std::span<const Ontology* const> imports) {
  mapping::Mapper mapper(graph, scope, options, imports);
  return mapper.run();
}

std::expected<RdfReadResult, ReadError> read_rdfxml(std::string_view bytes, std::string_view base_iri,
                                                    BlankNodeScope& scope, const ReadOptions& options,
                                                    std::span<const Ontology* const> imports) {
  auto graph = parse_triples(bytes, base_iri, RdfSyntax::RdfXml, options.max_depth);
  if (!graph) return std::unexpected(std::move(graph.error()));
  return map_graph(*graph, scope, options, imports);
}

std::expected<RdfReadResult, ReadError> read_turtle(std::string_view bytes, std::string_view base_iri,
                                                    BlankNodeScope& scope, const ReadOptions& options,
                                                    std::span<const Ontology* const> imports) {
  auto graph = parse_triples(bytes, base_iri, RdfSyntax::Turtle, options.max_depth);
  if (!graph) return std::unexpected(std::move(graph.error()));
  return map_graph(*graph, scope, options, imports);
}

}  // namespace kavrendil::owl::rdf
