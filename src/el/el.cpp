#include "el/el.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/parallel.hpp"
#include "core/tagged_error.hpp"
#include "datatype/datatype.hpp"
#include "el/direct_parents.hpp"
#include "el/engine.hpp"
#include "el/extract.hpp"
#include "el/threads.hpp"
#include "rl/abox/closure.hpp"

namespace kavrendil::el {

using detail::Cid;
using detail::Engine;
using detail::kNone;
using detail::extract_on;
using detail::taxonomy_team;

// ---- ElIndex ---------------------------------------------------------------

namespace {
// Frees engines after the call that dropped them has returned: releasing a
// large saturation takes a good part of a second (a few blocks per concept,
// freed one by one), which a run allowed several threads need not wait for.
// The process waits at exit for the ones still running (a forked child has
// none of these threads and does not); an engine let go after that (by an
// object destroyed late in the exit) is freed in place.
class Freer {
 public:
  void close() {
    closed_.store(true, std::memory_order_release);
    for (;;) {
      const std::uint64_t now = state_.load(std::memory_order_acquire);
      if (pid_of(now) != me() || count_of(now) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void add(std::unique_ptr<Engine> engine) {
    if (closed_.load(std::memory_order_acquire)) return;  // freed here
    // The count belongs to one process: a forked child starts its own.
    std::uint64_t now = state_.load(std::memory_order_relaxed);
    while (!state_.compare_exchange_weak(now, pack(me(), pid_of(now) == me() ? count_of(now) + 1 : 1),
                                         std::memory_order_acq_rel))
      ;
    try {
      std::thread([this, held = std::move(engine)]() mutable {
        held.reset();
        done();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the engine went with the failed call.
      done();
    }
  }

 private:
  // The process id and the frees still running, in one word.
  static std::uint64_t pack(std::uint32_t pid, std::uint32_t count) { return std::uint64_t{pid} << 32 | count; }
  static std::uint32_t pid_of(std::uint64_t v) { return static_cast<std::uint32_t>(v >> 32); }
  static std::uint32_t count_of(std::uint64_t v) { return static_cast<std::uint32_t>(v); }
  static std::uint32_t me() { return static_cast<std::uint32_t>(getpid()); }
  void done() { state_.fetch_sub(1, std::memory_order_acq_rel); }

  std::atomic<std::uint64_t> state_{0};
  std::atomic<bool> closed_{false};
};

// Never destroyed (indexes may be let go by objects destroyed after it
// would be); closed at exit instead.
Freer& freer() {
  static Freer* const f = [] {
    auto* made = new Freer;
    std::atexit([] { freer().close(); });
    return made;
  }();
  return *f;
}

// Below this many concepts a thread of its own costs about what it saves.
constexpr std::size_t kBackgroundReleaseMin = 20000;

// An engine allowed several threads is freed beside the caller once it is
// large (nothing reads it any more: its owner has let it go); else here.
void release(std::unique_ptr<Engine> engine) {
  if (engine && engine->threads > 1 && engine->concept_count() >= kBackgroundReleaseMin) freer().add(std::move(engine));
}

}  // namespace

ElIndex::ElIndex() : engine_(std::make_unique<Engine>(core::CoreOntology())) {}
ElIndex::ElIndex(const core::CoreOntology& ontology, unsigned threads, detail::BlockTeam* team)
    : engine_(std::make_unique<Engine>(ontology, threads, team)) {}
ElIndex::ElIndex(const ElIndex& other) : engine_(std::make_unique<Engine>(*other.engine_)) {}
ElIndex& ElIndex::operator=(const ElIndex& other) {
  if (this != &other) release(std::exchange(engine_, std::make_unique<Engine>(*other.engine_)));
  return *this;
}
ElIndex::ElIndex(ElIndex&&) noexcept = default;
ElIndex& ElIndex::operator=(ElIndex&& other) noexcept {
  if (this != &other) release(std::exchange(engine_, std::move(other.engine_)));
  return *this;
}
ElIndex::~ElIndex() { release(std::move(engine_)); }

bool ElIndex::record_traces() const { return engine_->record_traces; }
void ElIndex::set_record_traces(bool on) { engine_->record_traces = on; }
void ElIndex::set_threads(unsigned threads) { engine_->threads = threads; }
const std::vector<ElTrace>& ElIndex::traces() const { return engine_->traces(); }
void ElIndex::clear_traces() { engine_->clear_traces(); }
std::size_t ElIndex::fact_count() const { return engine_->fact_count(); }

namespace {

Cid concept_of_fact_id(const Engine& e, std::uint32_t id) {
  if (is_named_concept(id)) return e.entity_cid(id);
  for (Cid c = 0; c < e.concept_count(); ++c)
    if (e.info(c).ext == id) return c;
  return kNone;
}

void load_all(Engine& engine, const core::CoreOntology& ontology, core::AxiomId from,
              const std::vector<core::AxiomId>& older, std::size_t from_dl, unsigned threads = 1,
              detail::BlockTeam* team = nullptr) {
  const auto& store = ontology.axiom_store();
  const auto& axioms = store.axioms();
  for (core::AxiomId id : older)
    if (id < from && store.is_told_live(id)) engine.load_told_axiom(axioms[id], id);
  engine.load_told_axioms(store, from, team);
  const auto& dl = ontology.dl_store();
  if (engine.literal_keys.size() < dl.data_exprs.size()) {
    auto keys = datatype::literal_value_keys(ontology, engine.literal_keys.size());
    std::move(keys.begin(), keys.end(), std::back_inserter(engine.literal_keys));
  }
  for (std::size_t i = engine.literal_ill_typed.size(); i < dl.data_exprs.size(); ++i) {
    const auto* lit = dl.data_exprs[i].get_if<core::DataExpr::Literal>();
    engine.literal_ill_typed.push_back(
        lit != nullptr && datatype::literal_is_ill_typed(ontology, datatype::literal_value_of(*lit)));
  }
  engine.load_dl_axioms(dl, from_dl, threads, team);
}

}  // namespace

bool ElIndex::entails_subsumption(std::uint32_t sub, std::uint32_t sup) const {
  Cid a = concept_of_fact_id(*engine_, sub);
  Cid b = concept_of_fact_id(*engine_, sup);
  if (a == kNone || b == kNone) return sub == sup;
  return engine_->is_subsumer(a, b);
}

void ElIndex::add_axioms(const core::CoreOntology& ontology, core::AxiomId from_axiom,
                         const std::vector<core::AxiomId>& older, std::size_t from_dl_axiom) {
  load_all(*engine_, ontology, from_axiom, older, from_dl_axiom);
  engine_->refire_changes();
  engine_->queue_class_contexts(ontology);
}

namespace {

// Whether pred(i) holds for some i below n, read in blocks on the team
// (when there is one).
template <class Pred>
bool any_of_range(std::size_t n, detail::BlockTeam* team, Pred&& pred) {
  constexpr std::size_t kGrain = 8192;
  if (team == nullptr || team->size() < 2 || n < 2 * kGrain) {
    for (std::size_t i = 0; i < n; ++i)
      if (pred(i)) return true;
    return false;
  }
  std::atomic<bool> found{false};
  team->for_blocks(n, kGrain, [&](std::size_t lo, std::size_t hi, std::size_t, unsigned) {
    if (found.load(std::memory_order_relaxed)) return;
    for (std::size_t i = lo; i < hi; ++i)
      if (pred(i)) {
        found.store(true, std::memory_order_relaxed);
        return;
      }
  });
  return found.load(std::memory_order_relaxed);
}

// Whether the ontology holds a live told axiom of kind Told or a DL store
// axiom of kind Dl: most hold none, and their closures cost a pass each.
template <class Told, class Dl>
bool has_axioms_of(const core::CoreOntology& ontology, detail::BlockTeam* team) {
  const auto& store = ontology.axiom_store();
  const auto& axioms = store.axioms();
  const auto& dl = ontology.dl_store().axioms;
  return any_of_range(axioms.size(), team,
                      [&](std::size_t i) {
                        return axioms[i].get_if<Told>() != nullptr && store.is_live(static_cast<core::AxiomId>(i));
                      }) ||
         any_of_range(dl.size(), team, [&](std::size_t i) { return dl[i].get_if<Dl>() != nullptr; });
}

// sameAs groups from the told axioms (representatives as the RL closure
// names them), joined with the DL store's SameIndividual axioms.
struct Representatives {
  rl::SameAsClosure told;
  absl::flat_hash_map<core::EntityId, core::EntityId> extra;

  core::EntityId find(core::EntityId x) const {
    x = rl::representative_of(told, x);
    for (;;) {
      auto it = extra.find(x);
      if (it == extra.end() || it->second == x) return x;
      x = it->second;
    }
  }
  void unite(core::EntityId a, core::EntityId b) {
    a = find(a);
    b = find(b);
    if (a != b) extra[b] = a;
  }
};

std::shared_ptr<const Representatives> representatives_of(const core::CoreOntology& ontology,
                                                          detail::BlockTeam* team = nullptr) {
  if (!has_axioms_of<core::CoreAxiom::SameIndividual, core::DlAxiom::SameIndividual>(ontology, team))
    return std::make_shared<Representatives>();
  auto reps = std::make_shared<Representatives>(Representatives{rl::sameas_closure(ontology), {}});
  for (const auto& ax : ontology.dl_store().axioms)
    if (const auto* s = ax.get_if<core::DlAxiom::SameIndividual>())
      for (std::size_t i = 0; i + 1 < s->members.size(); ++i) reps->unite(s->members[i], s->members[i + 1]);
  return reps;
}

bool different_individuals_clash(const core::CoreOntology& ontology, detail::BlockTeam* team) {
  if (!has_axioms_of<core::CoreAxiom::DifferentIndividuals, core::DlAxiom::DifferentIndividuals>(ontology, team))
    return false;
  auto reps = representatives_of(ontology, team);
  auto clash = [&](const std::vector<core::EntityId>& members) {
    absl::flat_hash_set<core::EntityId> seen;
    for (auto m : members)
      if (!seen.insert(reps->find(m)).second) return true;
    return false;
  };
  const auto& store = ontology.axiom_store();
  const auto& axioms = store.axioms();
  for (core::AxiomId id = 0; id < axioms.size(); ++id) {
    if (!store.is_live(id)) continue;
    if (const auto* d = axioms[id].get_if<core::CoreAxiom::DifferentIndividuals>())
      if (clash(d->members)) return true;
  }
  for (const auto& ax : ontology.dl_store().axioms)
    if (const auto* d = ax.get_if<core::DlAxiom::DifferentIndividuals>())
      if (clash(d->members)) return true;
  return false;
}

}  // namespace

bool different_individuals_clash(const core::CoreOntology& ontology) {
  return different_individuals_clash(ontology, nullptr);
}

// A load this large (entities and axioms) on several threads runs its
// passes on one team: starting threads for each would cost about what a
// pass takes at this size.
constexpr std::size_t kLoadTeamMin = 16384;
// Below this many entities the load's team waits for the taxonomy (a few
// hundred microseconds of stopping and starting threads saved). Idle
// through the saturation, its threads keep what their passes freed (their
// allocator's arenas), which the saturation's threads do not reuse: peak
// memory +3 MB at 45,000 generated classes, +15 MB at 100,000, +20 MB at
// 300,000.
constexpr std::size_t kKeptTeamMax = 100000;

ElIndex build_el_index(const core::CoreOntology& ontology, unsigned threads, bool record_traces) {
  std::unique_ptr<detail::BlockTeam> team;
  const std::size_t size =
      ontology.entity_count() + ontology.axiom_store().axioms().size() + ontology.dl_store().axioms.size();
  if (threads > 1 && size >= kLoadTeamMin) team = std::make_unique<detail::BlockTeam>(threads);
  detail::BlockTeam* const shared = team.get();
  ElIndex index(ontology, threads, shared);
  index.engine().record_traces = record_traces;
  // Individuals are concepts of their own (one per sameAs group): nominals
  // name them, and an individual found unsatisfiable makes the ontology
  // inconsistent.
  auto reps = representatives_of(ontology, shared);
  index.engine().set_representative([reps](core::EntityId e) { return reps->find(e); });
  load_all(index.engine(), ontology, 0, {}, 0, threads, shared);
  index.engine().place_told(threads, shared);
  index.engine().queue_class_contexts(ontology, shared);
  // Kept for the taxonomy (its threads wait asleep meanwhile).
  if (ontology.entity_count() < kKeptTeamMax) index.engine().kept_team.keep(std::move(team));
  return index;
}

bool index_inconsistent(const ElIndex& index) { return index.engine().abox_clash(); }

std::optional<std::vector<core::EntityId>> el_instances_of(const core::CoreOntology& ontology, core::EntityId cls) {
  auto realisation = ElRealisation::of(ontology);
  if (!realisation) return std::nullopt;
  return realisation->instances(ontology, cls);
}

namespace {
constexpr std::uint32_t kNoList = 0xFFFFFFFFu;
}  // namespace

std::optional<ElRealisation> ElRealisation::of(const core::CoreOntology& ontology) {
  ElIndex index = build_el_index(ontology);
  Engine& e = index.engine();
  e.compress = true;
  e.saturate();
  if (e.cancelled()) return std::nullopt;
  ElRealisation out;
  out.everything_ = index_inconsistent(index) || different_individuals_clash(ontology);
  out.top_ = e.top_cid();
  const auto& records = ontology.entity_registry().records;
  const std::size_t n = records.size();
  out.concept_.assign(n, kNone);
  out.rep_.assign(n, kNone);
  out.list_.assign(n, kNoList);
  if (out.everything_) return out;
  absl::flat_hash_map<Cid, std::uint32_t> lists;
  out.list_start_.push_back(0);
  for (core::EntityId id = 0; id < n; ++id) {
    if (const Cid t = e.entity_cid(id); t != kNone) {
      out.concept_[id] = t;
      out.rep_[id] = e.scc_rep(t);
    }
    if (!core::is_individual_kind(records[id].kind)) continue;
    // An individual no axiom names has no concept of its own: it is in
    // the classes above owl:Thing.
    const Cid c = e.individual_cid(id);
    const Cid own = c == kNone ? e.top_cid() : c;
    auto [at, fresh] = lists.try_emplace(own, static_cast<std::uint32_t>(out.list_start_.size() - 1));
    if (fresh) {
      const std::size_t first = out.items_.size();
      if (const detail::Context* cx = e.context(own))
        for (Cid d : cx->subs) out.items_.push_back(d);
      std::sort(out.items_.begin() + static_cast<std::ptrdiff_t>(first), out.items_.end());
      out.list_start_.push_back(static_cast<std::uint32_t>(out.items_.size()));
    }
    out.list_[id] = at->second;
  }
  out.items_.shrink_to_fit();
  return out;
}

bool ElRealisation::member(core::EntityId individual, core::EntityId cls) const {
  if (individual >= list_.size() || list_[individual] == kNoList) return everything_ && individual < list_.size();
  if (everything_) return true;
  const Cid target = cls < concept_.size() ? concept_[cls] : kNone;
  if (target == top_) return true;
  if (target == kNone) return false;
  const std::uint32_t l = list_[individual];
  const auto first = items_.begin() + list_start_[l];
  const auto last = items_.begin() + list_start_[l + 1];
  return std::binary_search(first, last, target) || std::binary_search(first, last, rep_[cls]);
}

std::vector<core::EntityId> ElRealisation::instances(const core::CoreOntology& ontology, core::EntityId cls) const {
  std::vector<core::EntityId> out;
  const auto& records = ontology.entity_registry().records;
  for (core::EntityId id = 0; id < records.size() && id < list_.size(); ++id)
    if (core::is_individual_kind(records[id].kind) && (everything_ || member(id, cls))) out.push_back(id);
  return out;
}

core::Taxonomy taxonomy_of_index(const core::CoreOntology& ontology, const ElIndex& index, bool& inconsistent) {
  // An inconsistent ontology entails that every class is empty.
  inconsistent = index_inconsistent(index);
  if (inconsistent) return inconsistent_taxonomy(ontology);
  std::unique_ptr<detail::BlockTeam> team = taxonomy_team(index.engine(), ontology.entity_registry().records.size());
  inconsistent = different_individuals_clash(ontology, team.get());
  core::Taxonomy taxonomy = inconsistent ? inconsistent_taxonomy(ontology) : extract_on(ontology, index, *team);
  index.engine().kept_team.keep(std::move(team));
  return taxonomy;
}

bool has_unnamed_thing_equivalents(const core::CoreOntology& ontology, const ElIndex& index) {
  const Engine& e = index.engine();
  if (detail::find_top_and_bottom(ontology).thing) return false;
  const detail::Context* tx = e.context(e.top_cid());
  if (tx == nullptr) return false;
  const auto& records = ontology.entity_registry().records;
  for (Cid d : tx->subs) {
    std::uint32_t ext = e.info(d).ext;
    if (d != e.top_cid() && is_named_concept(ext) && ext < records.size() &&
        core::is_class_kind(records[ext].kind))
      return true;
  }
  return false;
}

core::Taxonomy inconsistent_taxonomy(const core::CoreOntology& ontology) {
  std::vector<core::EntityId> unsat;
  const auto& records = ontology.entity_registry().records;
  for (core::EntityId id = 0; id < records.size(); ++id)
    if (core::is_class_kind(records[id].kind)) unsat.push_back(id);
  return core::new_taxonomy({}, {}, std::move(unsat));
}

bool saturate_el(ElIndex& index) {
  index.engine().saturate();
  return !index.engine().cancelled();
}

std::vector<ElTrace> take_traces(ElIndex index) { return index.engine().take_traces(); }

// ---- Errors ----------------------------------------------------------------

ElError ElError::not_el(profile::DetectedProfile detected) {
  return core::make_tagged<ElError>(&ElError::kind_, Kind::NotEl, &ElError::detected_, detected);
}
ElError ElError::profile(profile::ProfileError error) {
  return core::make_tagged<ElError>(&ElError::kind_, Kind::Profile, &ElError::profile_error_, std::move(error));
}
ElError ElError::core(core::CoreError error) {
  return core::make_tagged<ElError>(&ElError::kind_, Kind::Core, &ElError::core_error_, std::move(error));
}
ElError ElError::message(std::string text) {
  return core::make_tagged<ElError>(&ElError::kind_, Kind::Message, &ElError::text_, std::move(text));
}
ElError ElError::incomplete(std::string text) {
  return core::make_tagged<ElError>(&ElError::kind_, Kind::Incomplete, &ElError::text_, std::move(text));
}

std::string ElError::display() const {
  switch (kind_) {
    case Kind::NotEl:
      return fmt::format("ontology is not in OWL EL profile (detected {})", profile::detected_profile_name(detected_));
    case Kind::Profile:
      return profile_error_.display();
    case Kind::Core:
      return core_error_.display();
    case Kind::Message:
    case Kind::Incomplete:
      return text_;
  }
  return text_;
}

// ---- Gate and pipeline -----------------------------------------------------

namespace {

ElResult<void> gate(const core::CoreOntology& ontology, bool ignore_rules) {
  const auto census = profile::construct_census(ontology);
  auto refused = profile::constructs_outside_el(census);
  if (ignore_rules) refused.erase(core::OwlConstruct::SwrlRule);
  if (!refused.empty()) {
    auto detected = profile::detect_profile(ontology);
    if (!detected) return std::unexpected(ElError::profile(detected.error()));
    return std::unexpected(ElError::not_el(detected->profile));
  }
  // The census of a loaded, unchanged ontology is what the loader recorded
  // for its told axioms only; the DL store can still hold what the engine
  // cannot read (unions, ...), and answering without those axioms would be
  // wrong.
  const core::DlStore& store = ontology.dl_store();
  profile::ConstructCensus codes = profile::census_of_dl_store(store);
  auto hidden = profile::constructs_outside_el(codes);
  if (ignore_rules) hidden.erase(core::OwlConstruct::SwrlRule);
  if (hidden.empty() && !has_nominal_set(store)) return {};
  codes.insert(census.begin(), census.end());
  return std::unexpected(ElError::not_el(profile::detect_profile_from(codes, ontology.parse_meta()).profile));
}

}  // namespace

bool has_nominal_set(const core::DlStore& store) {
  for (const auto& e : store.expressions)
    if (const auto* o = e.get_if<core::ClassExpr::OneOf>())
      for (auto x : o->individuals)
        if (x != o->individuals.front()) return true;
  return false;
}

ElResult<void> require_el_profile(const core::CoreOntology& ontology) { return gate(ontology, false); }
ElResult<void> require_el_profile_ignoring_rules(const core::CoreOntology& ontology) { return gate(ontology, true); }

namespace {

using Gate = ElResult<void> (*)(const core::CoreOntology&);

// Below this many entities a thread of its own costs about what it saves.
constexpr std::size_t kBesideMinEntities = 20000;

// The pipeline behind a gate (none: ungated). On several threads (and a
// large ontology) the gate and the canonical ids run beside the loading,
// and the index is freed after the call returns; else everything runs in
// turn on the calling thread.
ElResult<ElClassification> gated_pipeline(const core::CoreOntology& ontology, bool record_traces, unsigned threads,
                                          Gate gate) {
  const bool side = threads > 1 && ontology.entity_count() >= kBesideMinEntities;
  ElResult<void> verdict;
  std::vector<core::EntityId> canonical;
  std::optional<ElIndex> index;
  auto load = [&] { index.emplace(build_el_index(ontology, threads, record_traces)); };
  if (side) {
    const std::function<void()> steps[] = {load, [&] {
                                              if (gate != nullptr) verdict = gate(ontology);
                                              canonical = core::canonical_entity_ids(ontology);
                                            }};
    core::run_side_by_side(steps);
  } else {
    if (gate != nullptr) {
      verdict = gate(ontology);
      if (!verdict) return std::unexpected(verdict.error());
    }
    load();
  }
  if (!verdict) return std::unexpected(verdict.error());
  index->set_record_traces(record_traces);
  index->set_threads(threads);
  // Traces need every member's own derivations.
  index->engine().compress = !record_traces;
  if (!saturate_el(*index)) return std::unexpected(ElError::incomplete(kElCancelledText));
  bool inconsistent = false;
  core::Taxonomy taxonomy = taxonomy_of_index(ontology, *index, inconsistent);
  const bool unnamed_thing = !inconsistent && has_unnamed_thing_equivalents(ontology, *index);
  std::vector<ElTrace> traces = index->engine().take_traces();
  IndividualConcepts individuals;
  if (record_traces) individuals = individual_concepts_of(ontology, *index);
  // On several threads a large index is freed after the call returns.
  index.reset();
  if (side) core::canonicalize_taxonomy(taxonomy, canonical);
  else core::canonicalize_taxonomy(taxonomy, ontology);
  return ElClassification{std::move(taxonomy), std::move(traces), inconsistent, unnamed_thing, std::move(individuals)};
}

}  // namespace

ElResult<ElClassification> run_el_pipeline(const core::CoreOntology& ontology, bool record_traces, unsigned threads) {
  return gated_pipeline(ontology, record_traces, threads, nullptr);
}

ElResult<core::Taxonomy> classify_el(const core::CoreOntology& ontology, unsigned threads) {
  auto run = gated_pipeline(ontology, false, threads, require_el_profile);
  if (!run) return std::unexpected(std::move(run.error()));
  return std::move(run->taxonomy);
}

ElResult<ElClassification> classify_el_traced(const core::CoreOntology& ontology, bool record_traces,
                                              unsigned threads) {
  return gated_pipeline(ontology, record_traces, threads, require_el_profile);
}

ElResult<core::Taxonomy> classify_el_ignoring_rules(const core::CoreOntology& ontology) {
  if (auto g = require_el_profile_ignoring_rules(ontology); !g) return std::unexpected(g.error());
  auto run = run_el_pipeline(ontology, false);
  if (!run) return std::unexpected(std::move(run.error()));
  return std::move(run->taxonomy);
}

}  // namespace kavrendil::el
