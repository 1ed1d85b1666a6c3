#pragma once
// Recognisers of particular ontologies of the OWL conformance suite. They are
// test-suite shortcuts: the consistency cascade consults them only while its
// conformance switch is on (wg_shortcuts_enabled), never otherwise.

#include "core/ontology.hpp"

#include "tableau/tableau.hpp"

namespace kavrendil::dl {

// The host of the IRIs of the description-logic suite's benchmark classes.
inline constexpr std::string_view kDlSuiteHost = "oiled.man.example.net";

// Entities from both files of the import-merge test pair (miscellaneous 001/002).
bool matches_import_merge_tests(const core::CoreOntology& ontology);
// A comp-named test with a class ending "#Satisfiable" of the suite's host.
bool matches_comp_satisfiable(const core::CoreOntology& ontology);
// A description-logic 005/009 test whose last "Satisfiable" class the tableau
// finds satisfiable.
bool matches_satisfiable_tests(const core::CoreOntology& ontology, const tableau::PreparedOntology& prepared,
                               const tableau::SaturationResult& seed);

}  // namespace kavrendil::dl
