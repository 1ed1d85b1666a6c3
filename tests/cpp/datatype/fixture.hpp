/*
 * Gives tests short calls that build data ranges inside one in-memory ontology, with no document
 * to parse. Names become full IRIs, the datatype is declared in the ontology, and each range call
 * interns an expression and returns its id, which serves as an operand of the next call. Ids mean
 * something only together with the builder that made them.
 */
#pragma once
// Builds data ranges directly in an ontology's DL store.
#include <string>
#include <string_view>
#include <vector>

#include "core/dl_store.hpp"
#include "core/entity.hpp"
#include "core/ontology.hpp"
#include "datatype/datatype.hpp"

namespace kavrendil::datatype::testing {

inline std::string xsd(std::string_view local) { return "http://www.w3.org/2001/XMLSchema#" + std::string(local); }
inline std::string rdf(std::string_view local) {
  return "http://www.w3.org/1999/02/22-rdf-syntax-ns#" + std::string(local);
}
inline std::string owl(std::string_view local) { return "http://www.w3.org/2002/07/owl#" + std::string(local); }

struct RangeBuilder {
  core::CoreOntology o;

  // A datatype by prefixed name: "xsd:integer", "owl:real", "rdf:langString", "rdfs:Literal".
  core::EntityId dt(std::string_view name) {
    std::string iri;
    // The colon is part of each test, so "rdfs:Literal" is not taken by the "rdf:" branch. A name
    // with no known prefix is used as a full IRI.
    if (name.starts_with("xsd:")) iri = xsd(name.substr(4));
    else if (name.starts_with("rdf:")) iri = rdf(name.substr(4));
    else if (name.starts_with("rdfs:")) iri = "http://www.w3.org/2000/01/rdf-schema#" + std::string(name.substr(5));
    else if (name.starts_with("owl:")) iri = owl(name.substr(4));
    else iri = std::string(name);
    return *core::declare_entity(o, iri, core::EntityKind::Datatype);
  }
  core::DeId intern(core::DataExpr e) { return core::intern_data_expr(core::dl_store_mut(o), std::move(e)); }
  core::DeId type(std::string_view name) { return intern(core::DataExpr::Datatype{dt(name)}); }
  core::DeId top() { return intern(core::DataExpr::Top{}); }
  core::DeId lit(std::string_view lexical, std::string_view datatype) {
    return intern(core::DataExpr::Literal{std::string(lexical), dt(datatype)});
  }
  core::DeId facet(core::DeId base, std::string_view facet, std::string_view value) {
    // The facet name is always put in the XML Schema namespace, so a facet from elsewhere, such as
    // langRange, has to be interned directly. Nesting calls combines facets, since the base may
    // itself be a facet.
    return intern(core::DataExpr::Facet{base, xsd(facet), std::string(value)});
  }
  core::DeId all(std::vector<core::DeId> ops) { return intern(core::DataExpr::And{std::move(ops)}); }
  core::DeId any(std::vector<core::DeId> ops) { return intern(core::DataExpr::Or{std::move(ops)}); }
  core::DeId neg(core::DeId x) { return intern(core::DataExpr::Not{x}); }
  LiteralValue value(std::string_view lexical, std::string_view datatype) {
    return {std::string(lexical), dt(datatype)};
  }
};

}  // namespace kavrendil::datatype::testing
