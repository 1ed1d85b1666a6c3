#include "tableau/tableau.hpp"

namespace kavrendil::tableau {

TableauResult<std::vector<TboxEntry>> build_tableau_tbox(core::CoreOntology&) { return std::vector<TboxEntry>{}; }
TableauResult<PreparedOntology> prepare_alc(const core::CoreOntology& ontology) {
  PreparedOntology p;
  p.ontology = ontology;
  return p;
}
CeId complement_of(core::DlStore&, CeId ce) { return ce; }
std::vector<TboxEntry> clone_tbox_entries(const std::vector<TboxEntry>& e) { return e; }
TableauOutcome kb_consistent(const core::CoreOntology& o, const SaturationResult&) {
  return std::unexpected(TableauError::budget(max_expansions(input_size_of(o))));
}
TableauOutcome kb_consistent_unseeded(const core::CoreOntology& o) { return kb_consistent(o, {}); }
TableauOutcome sat_class_expr(const PreparedOntology& p, CeId, const SaturationResult& s) { return kb_consistent(p.ontology, s); }
TableauOutcome sat_atomic_class(const PreparedOntology& p, EntityId, const SaturationResult& s) { return kb_consistent(p.ontology, s); }
TableauOutcome sat_conjunction(const PreparedOntology& p, CeId, CeId, const SaturationResult& s) { return kb_consistent(p.ontology, s); }
TableauOutcome subsumes_named(const PreparedOntology& p, EntityId, EntityId, const SaturationResult& s) { return kb_consistent(p.ontology, s); }
TableauResult<core::Taxonomy> run_classify_worker(const PreparedOntology& p, const SaturationResult& s, bool pw) {
  return classify_worker(p, s, pw);
}
TableauResult<core::Taxonomy> classify_worker(const PreparedOntology& p, const SaturationResult&, bool) {
  return std::unexpected(TableauError::budget(max_expansions(input_size_of(p.ontology))));
}

}  // namespace kavrendil::tableau
