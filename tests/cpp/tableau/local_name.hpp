// An entity's IRI without a namespace the test names, for readable expectations.
#pragma once

#include <string>
#include <string_view>

#include "core/entity.hpp"
#include "core/iri.hpp"

namespace kavrendil::tableau::test_names {

inline std::string local_name(const core::CoreOntology& o, core::EntityId e, std::string_view ns) {
  auto rec = core::entity_at(o, e);
  if (!rec) return "?";
  auto t = core::iri_text(o, rec->iri);
  if (!t) return "?";
  std::string s(*t);
  if (s.starts_with(ns)) return s.substr(ns.size());
  return s;
}

}  // namespace kavrendil::tableau::test_names
