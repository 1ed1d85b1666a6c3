#include "el/session.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "el/engine.hpp"
#include "el/taxonomy_update.hpp"

namespace kavrendil::el {

std::string ElSession::debug() const {
  return fmt::format("ElSession {{ last_revision: {}, record_traces: {}, .. }}", last_revision.debug(),
                     record_traces ? "true" : "false");
}

void ElSession::reset() { *this = ElSession(); }

namespace {

void add_to_groups(const core::CoreAxiom& axiom, core::AxiomId id, EntityGroups& groups, GroupAxioms& lists) {
  auto ids = core::axiom_entity_ids(axiom);
  std::uint32_t key = ids.empty() ? id : *std::min_element(ids.begin(), ids.end());
  for (auto e : ids) groups[e] = key;
  lists[key].push_back(id);
}

// The engine names owl:Thing / owl:Nothing and the built-in properties from
// the registry when it is built; a registration since then needs a new index.
bool same_top_and_bottom(const core::CoreOntology& o, const ElIndex& index) {
  auto [thing, nothing] = detail::find_top_and_bottom(o);
  return thing.value_or(kTopConcept) == index.engine().top_ext() &&
         nothing.value_or(kBottomConcept) == index.engine().bottom_ext() && index.engine().same_builtin_names(o);
}

// Whether the engine's in-place update gives exactly what a fresh run gives
// for these additions: sameAs groups are fixed when the index is built, and
// reflexivity and chains added later are not re-applied to every link made
// before (generated ontologies show answers differing from a fresh run), so
// these take a full run.
bool refire_is_exact(const core::CoreOntology& ontology, const std::vector<core::AxiomId>& added,
                     std::size_t from_dl_axiom) {
  const auto& axioms = ontology.axiom_store().axioms();
  for (core::AxiomId id : added)
    if (id >= axioms.size() || axioms[id].is<core::CoreAxiom::SameIndividual>() ||
        axioms[id].is<core::CoreAxiom::ReflexiveObjectProperty>())
      return false;
  const core::DlStore& store = ontology.dl_store();
  for (std::size_t i = from_dl_axiom; i < store.axioms.size(); ++i)
    if (store.axioms[i].is<core::DlAxiom::SameIndividual>() || store.axioms[i].is<core::DlAxiom::SubObjectPropertyChain>())
      return false;
  return true;
}

// Whether the told sameAs / differentFrom axioms clash after additions only:
// a clash stays, and additions with neither kind leave none (sameAs
// additions take a full run; see refire_is_exact).
bool individuals_clash_after(const core::CoreOntology& ontology, std::optional<bool> before,
                             const std::vector<core::AxiomId>& added, std::size_t from_axiom,
                             std::size_t from_dl_axiom) {
  if (before == true) return true;
  auto names_individuals = [&] {
    const auto& axioms = ontology.axiom_store().axioms();
    auto touches = [&](core::AxiomId id) {
      return id >= axioms.size() || axioms[id].is<core::CoreAxiom::DifferentIndividuals>() ||
             axioms[id].is<core::CoreAxiom::SameIndividual>();
    };
    for (core::AxiomId id : added)
      if (touches(id)) return true;
    for (std::size_t id = from_axiom; id < axioms.size(); ++id)
      if (touches(static_cast<core::AxiomId>(id))) return true;
    const core::DlStore& store = ontology.dl_store();
    for (std::size_t i = from_dl_axiom; i < store.axioms.size(); ++i)
      if (store.axioms[i].is<core::DlAxiom::DifferentIndividuals>() ||
          store.axioms[i].is<core::DlAxiom::SameIndividual>())
        return true;
    return false;
  };
  if (before == false && !names_individuals()) return false;
  return different_individuals_clash(ontology);
}

}  // namespace

std::pair<EntityGroups, GroupAxioms> build_axiom_groups(const core::CoreOntology& ontology) {
  EntityGroups groups;
  GroupAxioms lists;
  const auto& store = ontology.axiom_store();
  const auto& axioms = store.axioms();
  for (core::AxiomId id = 0; id < axioms.size(); ++id)
    if (store.is_live(id)) add_to_groups(axioms[id], id, groups, lists);
  return {std::move(groups), std::move(lists)};
}

absl::flat_hash_set<std::uint32_t> affected_entries(const absl::flat_hash_set<core::EntityId>& changed,
                                                    const EntityGroups& entity_groups) {
  absl::flat_hash_set<std::uint32_t> out;
  for (auto e : changed) {
    auto it = entity_groups.find(e);
    if (it != entity_groups.end()) out.insert(it->second);
  }
  return out;
}

namespace {

// The work of el_session_classify once the ontology has passed the gate.
// Cancelled, it fails and the session (the previous one too) is gone: a
// half-saturated index never serves a later run.
ElResult<std::pair<ElClassification, ElSession>> classify_gated(core::CoreOntology& ontology, std::optional<ElSession> previous,
                                                                bool record_traces, unsigned threads) {
  const auto& log = ontology.change_log();
  const auto revision = ontology.revision();
  const auto& store = ontology.axiom_store();
  const std::size_t dl_count = ontology.dl_store().axioms.size();

  ElSessionPath path = ElSessionPath::Full;
  std::vector<core::AxiomId> older;  // logged ids below the store length the index saw
  if (previous) {
    const bool log_empty = log.empty();
    const bool counts_same = store.size() == previous->axiom_store_len &&
                             store.removed_count() == previous->removed_count &&
                             dl_count == previous->dl_axiom_count;
    const bool grown_only = store.size() >= previous->axiom_store_len &&
                            store.removed_count() == previous->removed_count &&
                            dl_count >= previous->dl_axiom_count;
    if (!same_top_and_bottom(ontology, previous->index)) {
      path = ElSessionPath::Full;
    } else if (log_empty) {
      path = (revision == previous->last_revision && counts_same) ? ElSessionPath::Reuse : ElSessionPath::Full;
    } else if (!log.has_removals && grown_only) {
      // Additions only: every earlier fact is still entailed, so the index is
      // brought up to date in place unless the change touches more than half
      // of the axiom groups.
      for (auto id : log.added)
        if (id < previous->axiom_store_len) older.push_back(id);
      auto changed = core::changed_entities(ontology);
      auto affected = affected_entries(changed, previous->entity_groups);
      const std::size_t total = previous->group_axioms.size();
      const bool too_big = total > 0 && static_cast<double>(affected.size()) / static_cast<double>(total) > 0.5;
      path = too_big || !refire_is_exact(ontology, log.added, previous->dl_axiom_count) ? ElSessionPath::Full
                                                                                        : ElSessionPath::Incremental;
    }
  }

  ElClassification result;
  ElSession session;
  switch (path) {
    case ElSessionPath::Full: {
      session.index = build_el_index(ontology, threads, record_traces);
      session.index.set_record_traces(record_traces);
      session.index.set_threads(threads);
      if (!saturate_el(session.index)) return std::unexpected(ElError::incomplete(kElCancelledText));
      // An inconsistent ontology entails that every class is empty.
      session.individuals_clash = different_individuals_clash(ontology);
      result.inconsistent = index_inconsistent(session.index) || *session.individuals_clash;
      result.taxonomy = result.inconsistent ? inconsistent_taxonomy(ontology) : extract_taxonomy(ontology, session.index);
      result.unnamed_thing_equivalents =
          !result.inconsistent && has_unnamed_thing_equivalents(ontology, session.index);
      result.traces = session.index.traces();
      std::tie(session.entity_groups, session.group_axioms) = build_axiom_groups(ontology);
      break;
    }
    case ElSessionPath::Reuse: {
      session = std::move(*previous);
      // The same index for the same revision: the kept taxonomy is its taxonomy.
      if (session.taxonomy) {
        result.taxonomy = core::clone_taxonomy(*session.taxonomy);
        result.inconsistent = session.inconsistent;
      } else {
        result.taxonomy = taxonomy_of_index(ontology, session.index, result.inconsistent);
        (void)session.index.engine().kept_team.take();  // no idle threads kept
      }
      if (record_traces && session.record_traces) {
        result.traces = session.index.traces();
        result.individual_concepts = individual_concepts_of(ontology, session.index);
      }
      session.record_traces = record_traces;
      session.last_path = ElSessionPath::Reuse;
      return std::pair{std::move(result), std::move(session)};
    }
    case ElSessionPath::Incremental: {
      session = std::move(*previous);
      if (session.index.record_traces()) session.index.clear_traces();
      // A consistent kept taxonomy is updated row by row from the index's
      // shape before the additions.
      const bool baseline = session.taxonomy && !session.inconsistent;
      if (baseline) take_taxonomy_baseline(ontology, session.index, session.update_tables);
      session.index.engine().track_changed(true);
      session.index.add_axioms(ontology, static_cast<core::AxiomId>(session.axiom_store_len), older,
                               session.dl_axiom_count);
      if (!saturate_el(session.index)) return std::unexpected(ElError::incomplete(kElCancelledText));
      session.index.engine().track_changed(false);
      std::vector<std::uint32_t> changed = session.index.engine().take_changed();
      session.taxonomy_updated = false;
      session.individuals_clash = individuals_clash_after(ontology, session.individuals_clash, log.added,
                                                          session.axiom_store_len, session.dl_axiom_count);
      result.inconsistent = index_inconsistent(session.index) || *session.individuals_clash;
      if (baseline && !result.inconsistent &&
          update_taxonomy(ontology, session.index, session.update_tables, std::move(changed), *session.taxonomy)) {
        // Updated in place: the session keeps it, the result gets a copy.
        result.taxonomy = core::clone_taxonomy(*session.taxonomy);
        session.taxonomy_updated = true;
      } else {
        result.taxonomy =
            result.inconsistent ? inconsistent_taxonomy(ontology) : extract_taxonomy(ontology, session.index);
      }
      // Additions can make a class equivalent to an owl:Thing the ontology
      // does not name, as in a full run.
      result.unnamed_thing_equivalents =
          !result.inconsistent && has_unnamed_thing_equivalents(ontology, session.index);
      result.traces = session.index.traces();
      // Groups grow the same way a full walk would end: later ids last.
      const auto& axioms = store.axioms();
      std::sort(older.begin(), older.end());
      if (older.empty()) {
        for (core::AxiomId id = static_cast<core::AxiomId>(session.axiom_store_len); id < axioms.size(); ++id)
          if (store.is_live(id)) add_to_groups(axioms[id], id, session.entity_groups, session.group_axioms);
      } else {
        std::tie(session.entity_groups, session.group_axioms) = build_axiom_groups(ontology);
      }
      break;
    }
  }
  if (record_traces) result.individual_concepts = individual_concepts_of(ontology, session.index);
  if (!session.taxonomy_updated || path != ElSessionPath::Incremental)
    session.taxonomy = core::clone_taxonomy(result.taxonomy);
  session.inconsistent = result.inconsistent;
  session.last_revision = revision;
  session.record_traces = record_traces;
  session.axiom_store_len = store.size();
  session.removed_count = store.removed_count();
  session.dl_axiom_count = dl_count;
  session.last_path = path;
  // A kept index keeps no idle threads.
  (void)session.index.engine().kept_team.take();
  core::clear_change_log(ontology);
  return std::pair{std::move(result), std::move(session)};
}

}  // namespace

ElResult<std::pair<ElClassification, ElSession>> el_session_classify(core::CoreOntology& ontology,
                                                                     std::optional<ElSession> previous,
                                                                     bool record_traces, unsigned threads) {
  if (auto g = require_el_profile(ontology); !g) return std::unexpected(g.error());
  return classify_gated(ontology, std::move(previous), record_traces, threads);
}

std::optional<ElSession> take_el_session(core::ReasoningSession& session) {
  std::unique_ptr<core::EngineSession> content = std::move(session.engine_session);
  if (!content) return std::nullopt;
  if (auto* el = content->as<ElSession>()) {
    ElSession state = std::move(*el);
    *el = ElSession();
    return state;
  }
  return std::nullopt;
}

ElResult<ElClassification> classify_el_incremental(core::ReasoningSession& session) {
  const bool record_traces = session.config.record_traces;
  if (session.config.incremental) {
    // Gated before the previous session is taken, so a refusal keeps it.
    if (auto g = require_el_profile(session.ontology); !g) return std::unexpected(g.error());
    auto previous = take_el_session(session);
    core::clear_cached_taxonomy(session);
    auto run = classify_gated(session.ontology, std::move(previous), record_traces, session.config.parallelism);
    if (!run) return std::unexpected(std::move(run.error()));
    auto& [classification, next] = *run;
    core::set_engine_session(session, std::make_unique<ElSession>(std::move(next)));
    return std::move(classification);
  }
  if (auto g = require_el_profile(session.ontology); !g) return std::unexpected(g.error());
  auto result = run_el_pipeline(session.ontology, record_traces, session.config.parallelism);
  core::discard_engine_session(session);
  return result;
}

}  // namespace kavrendil::el
