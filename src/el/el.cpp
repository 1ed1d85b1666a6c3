#include "el/el.hpp"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "el/engine.hpp"

namespace kavrendil::el {

using detail::Cid;
using detail::Engine;
using detail::kNone;

// ---- ElIndex ---------------------------------------------------------------

ElIndex::ElIndex() : engine_(std::make_unique<Engine>(core::CoreOntology())) {}
ElIndex::ElIndex(const core::CoreOntology& ontology) : engine_(std::make_unique<Engine>(ontology)) {}
ElIndex::ElIndex(const ElIndex& other) : engine_(std::make_unique<Engine>(*other.engine_)) {}
ElIndex& ElIndex::operator=(const ElIndex& other) {
  if (this != &other) engine_ = std::make_unique<Engine>(*other.engine_);
  return *this;
}
ElIndex::ElIndex(ElIndex&&) noexcept = default;
ElIndex& ElIndex::operator=(ElIndex&&) noexcept = default;
ElIndex::~ElIndex() = default;

bool ElIndex::record_traces() const { return engine_->record_traces; }
void ElIndex::set_record_traces(bool on) { engine_->record_traces = on; }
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
              const std::vector<core::AxiomId>& older, std::size_t from_dl) {
  const auto& store = ontology.axiom_store();
  const auto& axioms = store.axioms();
  for (core::AxiomId id : older)
    if (id < from && store.is_told_live(id)) engine.load_told_axiom(axioms[id], id);
  for (core::AxiomId id = from; id < axioms.size(); ++id)
    if (store.is_told_live(id)) engine.load_told_axiom(axioms[id], id);
  const auto& dl = ontology.dl_store();
  for (std::size_t k = from_dl; k < dl.axioms.size(); ++k) engine.load_dl_axiom(dl, static_cast<std::uint32_t>(k));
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

ElIndex build_el_index(const core::CoreOntology& ontology) {
  ElIndex index(ontology);
  load_all(index.engine(), ontology, 0, {}, 0);
  index.engine().queue_class_contexts(ontology);
  return index;
}

void saturate_el(ElIndex& index) { index.engine().saturate(); }

std::vector<ElTrace> take_traces(ElIndex index) { return index.engine().take_traces(); }

// ---- Seeds -----------------------------------------------------------------

namespace {

// Both directions of every pair of distinct members of an equivalence.
template <class T, class F>
void each_pair_both_ways(const std::vector<T>& m, F&& f) {
  for (std::size_t i = 0; i < m.size(); ++i)
    for (std::size_t j = i + 1; j < m.size(); ++j)
      if (m[i] != m[j]) {
        f(m[i], m[j]);
        f(m[j], m[i]);
      }
}

}  // namespace

std::vector<ElFact> seed_facts_of_axiom(const core::CoreAxiom& axiom) {
  using core::CoreAxiom;
  std::vector<ElFact> out;
  if (const auto* a = axiom.get_if<CoreAxiom::SubClassOf>()) {
    if (a->subclass != a->superclass) out.push_back(ElFact::subsumption(a->subclass, a->superclass));
  } else if (const auto* a = axiom.get_if<CoreAxiom::EquivalentClasses>()) {
    each_pair_both_ways(a->members, [&](auto x, auto y) { out.push_back(ElFact::subsumption(x, y)); });
  } else if (const auto* a = axiom.get_if<CoreAxiom::SubObjectPropertyOf>()) {
    if (a->sub_property != a->super_property) out.push_back(ElFact::sub_property(a->sub_property, a->super_property));
  } else if (const auto* a = axiom.get_if<CoreAxiom::EquivalentObjectProperties>()) {
    each_pair_both_ways(a->members, [&](auto x, auto y) { out.push_back(ElFact::sub_property(x, y)); });
  } else if (const auto* a = axiom.get_if<CoreAxiom::SubClassOfExistential>()) {
    out.push_back(ElFact::existential(a->subclass, a->property, a->filler));
  }
  return out;
}

namespace {

std::vector<ElFact> dl_seeds(Engine& names, const core::DlStore& dl, const core::DlAxiom& ax) {
  using core::DlAxiom;
  std::vector<ElFact> out;
  auto sub = [&](core::CeId l, core::CeId r) {
    if (!names.is_el_expr(dl, l) || !names.is_el_expr(dl, r)) return;
    auto a = names.expr_ext(dl, l);
    auto b = names.expr_ext(dl, r);
    if (a != b) out.push_back(ElFact::subsumption(a, b));
  };
  if (const auto* a = ax.get_if<DlAxiom::SubClassOf>()) {
    sub(a->sub, a->sup);
  } else if (const auto* a = ax.get_if<DlAxiom::EquivalentClasses>()) {
    each_pair_both_ways(a->members, sub);
  } else if (const auto* a = ax.get_if<DlAxiom::SubObjectPropertyOf>()) {
    if (a->sub.is_atomic() && a->sup.is_atomic() && a->sub.id != a->sup.id)
      out.push_back(ElFact::sub_property(a->sub.id, a->sup.id));
  }
  return out;
}

}  // namespace

std::vector<ElFact> seed_facts_of_dl_axiom(const core::CoreOntology& ontology, std::uint32_t index) {
  const auto& dl = ontology.dl_store();
  if (index >= dl.axioms.size()) return {};
  Engine names(ontology);
  return dl_seeds(names, dl, dl.axioms[index]);
}

std::vector<std::vector<ElFact>> seed_facts_of_dl_axioms(const core::CoreOntology& ontology) {
  const auto& dl = ontology.dl_store();
  Engine names(ontology);
  std::vector<std::vector<ElFact>> out;
  out.reserve(dl.axioms.size());
  for (const auto& ax : dl.axioms) out.push_back(dl_seeds(names, dl, ax));
  return out;
}

// ---- Extraction ------------------------------------------------------------

namespace {

struct UnionFind {
  std::vector<core::EntityId> parent;
  explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  core::EntityId find(core::EntityId x) {
    core::EntityId r = x;
    while (parent[r] != r) r = parent[r];
    while (parent[x] != r) {
      core::EntityId next = parent[x];
      parent[x] = r;
      x = next;
    }
    return r;
  }
  void unite(core::EntityId a, core::EntityId b) {
    a = find(a);
    b = find(b);
    if (a != b) parent[a] = b;
  }
};

bool class_like(core::EntityKind k) {
  return k == core::EntityKind::Class || k == core::EntityKind::ClassIndividual ||
         k == core::EntityKind::ClassObjectProperty;
}

}  // namespace

core::Taxonomy extract_taxonomy(const core::CoreOntology& ontology, const ElIndex& index) {
  const Engine& e = index.engine();
  const auto& records = ontology.entity_registry().records;
  const std::size_t n = records.size();
  const std::uint32_t top_ext = e.top_ext();

  // Named subsumers of every class-like entity, gathered once into one flat
  // array (the contexts' lists live in separate allocations; walking them
  // once keeps the later passes sequential). Lists may repeat an entry.
  const std::uint32_t ident = e.identity_limit();
  std::vector<std::uint32_t> off(n + 1, 0);
  std::vector<core::EntityId> flat;
  flat.reserve(n * 8);
  for (core::EntityId id = 0; id < n; ++id) {
    off[id] = static_cast<std::uint32_t>(flat.size());
    if (!class_like(records[id].kind)) continue;
    Cid c = e.entity_cid(id);
    const detail::Context* cx = c == kNone ? nullptr : e.context(c);
    if (cx == nullptr) continue;
    for (Cid d : cx->processed) {
      if (d == c) continue;
      std::uint32_t ext = d < ident ? d : e.info(d).ext;
      if (is_named_concept(ext) && ext < n) flat.push_back(static_cast<core::EntityId>(ext));
    }
  }
  off[n] = static_cast<std::uint32_t>(flat.size());
  auto named = [&](core::EntityId id, auto&& fn) {
    for (std::uint32_t i = off[id]; i < off[id + 1]; ++i) fn(flat[i]);
  };
  auto count_of = [&](core::EntityId id) {
    Cid c = e.entity_cid(id);
    return c == kNone ? 0u : e.subs_count(c);
  };

  // 1. Equivalence groups: mutual subsumption between named concepts. Two
  // equivalent concepts have the same number of other subsumers, which rules
  // out nearly every pair before the set lookup.
  UnionFind uf(n);
  std::vector<std::uint8_t> grouped(n, 0);
  for (core::EntityId id = 0; id < n; ++id) {
    if (off[id] == off[id + 1]) continue;
    const std::uint32_t size = count_of(id);
    Cid c = e.entity_cid(id);
    named(id, [&](core::EntityId y) {
      if (y == id || count_of(y) != size) return;
      const detail::Context* dx = e.context(e.entity_cid(y));
      if (dx != nullptr && dx->subs.contains(c)) {
        uf.unite(id, y);
        grouped[id] = grouped[y] = 1;
      }
    });
  }
  absl::flat_hash_map<core::EntityId, std::vector<core::EntityId>> groups;
  for (core::EntityId id = 0; id < n; ++id)
    if (grouped[id]) groups[uf.find(id)].push_back(id);
  std::vector<std::vector<core::EntityId>> equivalences;
  for (auto& [rep, members] : groups)
    if (members.size() >= 2) equivalences.push_back(std::move(members));
  std::sort(equivalences.begin(), equivalences.end());

  // 2. Unsatisfiable classes.
  std::vector<core::EntityId> unsat;
  const std::uint32_t bottom_ext = e.bottom_ext();
  for (core::EntityId id = 0; id < n; ++id) {
    if (records[id].kind != core::EntityKind::Class) continue;
    Cid c = e.entity_cid(id);
    bool is_bottom = id == bottom_ext;
    const detail::Context* cx = c == kNone ? nullptr : e.context(c);
    if (is_bottom || (cx != nullptr && cx->unsat)) unsat.push_back(id);
  }

  // 3. Direct edges. Candidates are visited from the one with the most
  // subsumers down; a candidate already known to lie above another one is
  // not direct and its own subsumers are already marked.
  std::vector<core::EntityId> rep(n);
  for (core::EntityId id = 0; id < n; ++id) rep[id] = uf.find(id);
  std::vector<std::uint32_t> mark(n, 0);
  std::uint32_t stamp = 0;
  std::vector<std::pair<core::EntityId, core::EntityId>> edges;
  // Classes equivalent to owl:Thing are everyone's implicit parent and get
  // no edges, like owl:Thing itself. That needs owl:Thing among the
  // entities (the equivalence group then names them); without it their
  // edges are the only record of what lies below them.
  std::vector<std::uint8_t> thing_like(n, 0);
  if (top_ext < n) thing_like[top_ext] = 1;
  if (const detail::Context* tx = top_ext < n ? e.context(e.top_cid()) : nullptr)
    for (Cid d : tx->processed) {
      std::uint32_t ext = d < ident ? d : e.info(d).ext;
      if (is_named_concept(ext) && ext < n) thing_like[ext] = 1;
    }
  std::vector<core::EntityId> cands;
  for (core::EntityId id = 0; id < n; ++id) {
    if (records[id].kind != core::EntityKind::Class) continue;
    cands.clear();
    named(id, [&](core::EntityId y) {
      if (!thing_like[y] && rep[y] != rep[id]) cands.push_back(y);
    });
    if (cands.empty()) continue;
    if (++stamp == 0) {
      std::fill(mark.begin(), mark.end(), 0);
      stamp = 1;
    }
    // Marking from the candidate with the most subsumers first covers most of
    // the others; the order only saves work, the result does not depend on it.
    std::size_t best = 0;
    for (std::size_t i = 1; i < cands.size(); ++i)
      if (off[cands[i] + 1] - off[cands[i]] > off[cands[best] + 1] - off[cands[best]]) best = i;
    std::swap(cands[0], cands[best]);
    for (core::EntityId m : cands) {
      if (mark[m] == stamp) continue;
      named(m, [&](core::EntityId y) {
        if (rep[y] != rep[m]) mark[y] = stamp;
      });
    }
    for (core::EntityId m : cands)
      if (mark[m] != stamp) edges.push_back({id, m});
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return core::new_taxonomy(std::move(edges), std::move(equivalences), std::move(unsat));
}

// ---- Errors ----------------------------------------------------------------

ElError ElError::profile_mismatch(core::Profile expected, core::Profile found) {
  ElError e;
  e.kind_ = Kind::ProfileMismatch;
  e.expected_ = expected;
  e.found_ = found;
  return e;
}
ElError ElError::not_el(profile::DetectedProfile detected) {
  ElError e;
  e.kind_ = Kind::NotEl;
  e.detected_ = detected;
  return e;
}
ElError ElError::profile(profile::ProfileError error) {
  ElError e;
  e.kind_ = Kind::Profile;
  e.profile_error_ = std::move(error);
  return e;
}
ElError ElError::core(core::CoreError error) {
  ElError e;
  e.kind_ = Kind::Core;
  e.core_error_ = std::move(error);
  return e;
}
ElError ElError::message(std::string text) {
  ElError e;
  e.kind_ = Kind::Message;
  e.text_ = std::move(text);
  return e;
}

std::string ElError::display() const {
  switch (kind_) {
    case Kind::ProfileMismatch:
      return fmt::format("expected profile {}, got {}", core::profile_name(expected_), core::profile_name(found_));
    case Kind::NotEl:
      return fmt::format("ontology is not in OWL EL profile (detected {})", profile::detected_profile_name(detected_));
    case Kind::Profile:
      return profile_error_.display();
    case Kind::Core:
      return core_error_.display();
    case Kind::Message:
      return text_;
  }
  return text_;
}

// ---- Gate and pipeline -----------------------------------------------------

namespace {

ElResult<void> gate(const core::CoreOntology& ontology, bool ignore_rules) {
  auto refused = profile::constructs_outside_el(profile::construct_census(ontology));
  if (ignore_rules) refused.erase(core::OwlConstruct::SwrlRule);
  if (refused.empty()) return {};
  auto detected = profile::detect_profile(ontology);
  if (!detected) return std::unexpected(ElError::profile(detected.error()));
  return std::unexpected(ElError::not_el(detected->profile));
}

}  // namespace

ElResult<void> require_el_profile(const core::CoreOntology& ontology) { return gate(ontology, false); }
ElResult<void> require_el_profile_ignoring_rules(const core::CoreOntology& ontology) { return gate(ontology, true); }

ElClassification run_el_pipeline(const core::CoreOntology& ontology, bool record_traces) {
  ElIndex index = build_el_index(ontology);
  index.set_record_traces(record_traces);
  saturate_el(index);
  core::Taxonomy taxonomy = extract_taxonomy(ontology, index);
  core::canonicalize_taxonomy(taxonomy, ontology);
  return ElClassification{std::move(taxonomy), take_traces(std::move(index))};
}

ElResult<core::Taxonomy> classify_el(const core::CoreOntology& ontology) {
  if (auto g = require_el_profile(ontology); !g) return std::unexpected(g.error());
  return run_el_pipeline(ontology, false).taxonomy;
}

ElResult<ElClassification> classify_el_traced(const core::CoreOntology& ontology, bool record_traces) {
  if (auto g = require_el_profile(ontology); !g) return std::unexpected(g.error());
  return run_el_pipeline(ontology, record_traces);
}

ElResult<core::Taxonomy> classify_el_ignoring_rules(const core::CoreOntology& ontology) {
  if (auto g = require_el_profile_ignoring_rules(ontology); !g) return std::unexpected(g.error());
  return run_el_pipeline(ontology, false).taxonomy;
}

}  // namespace kavrendil::el
