#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "core/ontology.hpp"
#include "parser/error.hpp"

namespace kavrendil::parser {

inline constexpr std::size_t kMaxBlankChainLength = 10000;

std::expected<void, LoadError> check_individual_axioms(const core::CoreOntology& ontology);
std::expected<void, LoadError> check_class_expr_refs(const core::CoreOntology& ontology, const core::ClassExpr& expr);
std::expected<void, LoadError> check_data_expr_refs(const core::CoreOntology& ontology, core::DeId id);
std::expected<void, LoadError> check_numeric_literal(std::string_view datatype_iri, std::string_view lexical);
bool is_blank_node_iri(const core::CoreOntology& ontology, core::EntityId id);
std::expected<void, LoadError> check_blank_property_chains(const core::CoreOntology& ontology);
// "unsupported facet ..." for the first restriction by a facet that no OWL 2
// datatype has, naming the facet and the datatype it restricts; none when
// every facet is one of theirs.
std::optional<std::string> unknown_facet_message(const core::CoreOntology& ontology);

// A text between double quotes with quotes, backslashes and control
// characters escaped.
std::string quoted(std::string_view text);

}  // namespace kavrendil::parser
