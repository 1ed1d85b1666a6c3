// Result dicts as Python sees them.
#pragma once

#include <vector>

#include "core/ontology.hpp"
#include "core/parse_meta.hpp"
#include "core/taxonomy.hpp"
#include "python/bridge.hpp"
#include "python/pyutil.hpp"

namespace kavrendil::python {

// IRI text of an entity id; lookup failures as RuntimeError with the core text.
PyResult<std::string> entity_iri(const core::CoreOntology& ontology, core::EntityId id);

// Keys in ascending byte order, pairs as two-element lists.
PyResult<Ref> taxonomy_dict(const core::CoreOntology& ontology, const core::Taxonomy& taxonomy);
PyResult<Ref> materialization_dict(const core::CoreOntology& ontology, const bridge::Materialization& m);
// Keys in declaration order.
PyResult<Ref> parse_meta_dict(const core::ParseMetaSummary& summary);
PyResult<Ref> explanation_dict(const core::CoreOntology& ontology, const std::vector<bridge::ExplanationStep>& steps);
PyResult<Ref> consistency_dict(bool consistent, bool complete);
PyResult<Ref> query_rows(const core::CoreOntology& ontology, const bridge::QueryRows& rows);

}  // namespace kavrendil::python
