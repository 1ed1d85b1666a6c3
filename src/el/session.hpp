#pragma once
// EL state kept between classifications in a reasoning session's slot, and
// incremental classification.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/session.hpp"
#include "el/el.hpp"
#include "el/taxonomy_update.hpp"

namespace kavrendil::el {

using EntityGroups = absl::flat_hash_map<core::EntityId, std::uint32_t>;
using GroupAxioms = absl::flat_hash_map<std::uint32_t, std::vector<core::AxiomId>>;

enum class ElSessionPath : std::uint8_t { Full, Reuse, Incremental };

class ElSession final : public core::EngineSession {
 public:
  ElIndex index;  // saturated
  core::OntologyRevision last_revision;
  EntityGroups entity_groups;
  GroupAxioms group_axioms;
  bool record_traces = false;
  // What the index has taken in: store length, removed count and DL axiom
  // count at the last update (additions past them are what is new).
  std::size_t axiom_store_len = 0;
  std::size_t removed_count = 0;
  std::size_t dl_axiom_count = 0;
  // The path the last classification took (diagnostics and tests).
  ElSessionPath last_path = ElSessionPath::Full;
  // The taxonomy the index gave at the last classification (an incremental
  // one starts from it) and whether it found the ontology inconsistent.
  std::optional<core::Taxonomy> taxonomy;
  bool inconsistent = false;
  // Whether the told sameAs and differentFrom axioms clashed at the last
  // classification (unknown: not worked out). Additions naming neither keep it.
  std::optional<bool> individuals_clash;
  // Whether the last incremental classification updated the kept taxonomy
  // rather than extracting it whole (diagnostics and tests).
  bool taxonomy_updated = false;
  // The index's shape before an incremental classification and the
  // update's tables, kept from one update to the next.
  TaxonomyBaseline update_tables;

  // "ElSession { last_revision: OntologyRevision { counter: 0, overflowed: false }, record_traces: false, .. }"
  std::string debug() const override;
  core::Profile profile() const override { return core::Profile::El; }
  void reset() override;
};

ElResult<ElClassification> classify_el_incremental(core::ReasoningSession& session);
// The ElSession the slot held, if any; the slot is empty afterwards.
std::optional<ElSession> take_el_session(core::ReasoningSession& session);
// Classifies `ontology` from the previous session (or none); clears the change
// log whenever something new was computed.
ElResult<std::pair<ElClassification, ElSession>> el_session_classify(core::CoreOntology& ontology,
                                                                     std::optional<ElSession> previous,
                                                                     bool record_traces, unsigned threads = 1);
std::pair<EntityGroups, GroupAxioms> build_axiom_groups(const core::CoreOntology& ontology);
absl::flat_hash_set<std::uint32_t> affected_entries(const absl::flat_hash_set<core::EntityId>& changed,
                                                    const EntityGroups& entity_groups);

}  // namespace kavrendil::el
