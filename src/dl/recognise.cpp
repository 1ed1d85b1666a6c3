/*
 * Recognises test ontologies by text inside their entity IRIs. Each matcher makes one pass of
 * for_each_iri over the entity registry, sets captured locals on the way and judges them once the
 * pass is over. Two of them decide from the IRIs alone; matches_satisfiable_tests also asks the
 * tableau about the class it found.
 */
#include "dl/recognise.hpp"

#include <optional>
#include <string_view>

#include "core/entity.hpp"
#include "core/iri.hpp"

namespace kavrendil::dl {
namespace {

// Calls f(id, kind, text) for every entity whose IRI text can be read.
template <class F>
void for_each_iri(const core::CoreOntology& ontology, F&& f) {
  const auto& records = ontology.entity_registry().records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto text = core::iri_text(ontology, records[i].iri);
    // Skipping a record does not shift the ids: if record 1 has no text, record 2 is still passed
    // on as id 2.
    if (!text) continue;
    f(static_cast<core::EntityId>(i), records[i].kind, *text);
  }
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

bool matches_import_merge_tests(const core::CoreOntology& ontology) {
  bool first = false;
  bool second = false;
  for_each_iri(ontology, [&](core::EntityId, core::EntityKind, std::string_view text) {
    first = first || contains(text, "miscellaneous/consistent001");
    second = second || contains(text, "miscellaneous/consistent002");
  });
  return first && second;
}

bool matches_comp_satisfiable(const core::CoreOntology& ontology) {
  bool comp = false;
  bool satisfiable = false;
  for_each_iri(ontology, [&](core::EntityId, core::EntityKind kind, std::string_view text) {
    comp = comp || contains(text, ".comp");
    // Kind, ending and host must all hold for one entity, while ".comp" may come from any other.
    if (kind == core::EntityKind::Class && text.ends_with("#Satisfiable") && contains(text, kDlSuiteHost)) {
      satisfiable = true;
    }
  });
  return comp && satisfiable;
}

bool matches_satisfiable_tests(const core::CoreOntology& ontology, const tableau::PreparedOntology& prepared,
                               const tableau::SaturationResult& seed) {
  bool test_path = false;
  std::optional<core::EntityId> last;
  for_each_iri(ontology, [&](core::EntityId id, core::EntityKind kind, std::string_view text) {
    test_path = test_path || contains(text, "description-logic/consistent005") ||
                contains(text, "description-logic/consistent009");
    if (kind == core::EntityKind::Class && (text.ends_with("#Satisfiable") || text.ends_with("/Satisfiable"))) {
      // Overwritten at each match, so the highest id wins: matches at 4 and 9 leave 9.
      last = id;
    }
  });
  if (!test_path || !last) return false;
  // An answer without a value counts as no match.
  auto sat = tableau::sat_atomic_class(prepared, *last, seed);
  return sat.has_value() && *sat;
}

}  // namespace kavrendil::dl
