// The engine's life outside the rules: building it over an ontology (its
// entities numbered in their told order), queueing the contexts of a
// saturation, and the answers read from a saturated engine.
#include "el/engine_internal.hpp"

#include <algorithm>
#include <optional>

namespace kavrendil::el::detail {

namespace {
constexpr std::string_view kThingIri = "http://www.w3.org/2002/07/owl#Thing";
constexpr std::string_view kNothingIri = "http://www.w3.org/2002/07/owl#Nothing";
constexpr std::string_view kBottomIri = "http://www.w3.org/2002/07/owl#Bottom";
constexpr std::string_view kTopPropertyIri = "http://www.w3.org/2002/07/owl#topObjectProperty";
constexpr std::string_view kBottomPropertyIri = "http://www.w3.org/2002/07/owl#bottomObjectProperty";
constexpr std::string_view kRdfsLiteralIri = "http://www.w3.org/2000/01/rdf-schema#Literal";
}  // namespace

Engine::Engine(const core::CoreOntology& ontology, unsigned threads, BlockTeam* given) {
  // Entities known now are their own concept ids, so readers of the result
  // need no translation for them, unless their ids run against the told
  // hierarchy (see told_entity_order).
  const std::size_t n = std::min<std::size_t>(ontology.entity_count(), kExprBit);
  const std::vector<Cid> order = told_entity_order(ontology, n, threads, given);
  renumbered_ = !order.empty();
  identity_limit_ = renumbered_ ? 0 : static_cast<std::uint32_t>(n);
  entity_block_ = static_cast<std::uint32_t>(n);
  // Room for the expressions' concepts too: the tables then grow in place
  // while the axioms load instead of being copied as they double.
  reserve_tables(n + ontology.dl_store().expressions.size());
  // The told log too, at about what a terminology's axioms give (unused
  // room costs no memory until written; a log that doubles copies itself).
  told_log_.reserve(ontology.axiom_store().axioms().size() + 12 * ontology.dl_store().axioms.size());
  // Many entities: their tables made side by side (on a team already
  // there from fewer on: it costs no start).
  constexpr std::size_t kEntityGrain = std::size_t{1} << 16, kGivenGrain = std::size_t{1} << 13;
  std::optional<BlockTeam> own;
  BlockTeam* team = given;
  if (team == nullptr)
    if (const unsigned workers = block_workers(threads, n, kEntityGrain); workers > 1) team = &own.emplace(workers);
  const std::size_t grain = given != nullptr ? kGivenGrain : kEntityGrain;
  grow_tables(n, n >= grain ? team : nullptr);
  entity_cid_.resize(n);
  auto entities = [&](std::size_t lo, std::size_t hi, std::size_t, unsigned) {
    for (std::size_t c = lo; c < hi; ++c) {
      const Cid e = order.empty() ? static_cast<Cid>(c) : order[c];
      info_[c].ext = e;
      info_[c].kind = ConceptKind::Entity;
      entity_cid_[e] = static_cast<Cid>(c);
    }
  };
  if (team) team->for_blocks(n, grain, entities);
  else entities(0, n, 0, 0);
  auto [thing, nothing] = find_top_and_bottom(ontology);
  top_ext_ = thing ? *thing : kTopConcept;
  bottom_ext_ = nothing ? *nothing : kBottomConcept;
  top_ = thing ? cid_of_entity(*thing) : new_concept(kTopConcept, ConceptKind::Top);
  info_[top_].kind = ConceptKind::Top;
  bottom_ = nothing ? cid_of_entity(*nothing) : new_concept(kBottomConcept, ConceptKind::Bottom);
  info_[bottom_].kind = ConceptKind::Bottom;
  top_prop_entity_ = core::find_entity(ontology, kTopPropertyIri);
  bottom_prop_entity_ = core::find_entity(ontology, kBottomPropertyIri);
  rdfs_literal_ = core::find_entity(ontology, kRdfsLiteralIri);
}

bool Engine::same_builtin_names(const core::CoreOntology& ontology) const {
  return core::find_entity(ontology, kTopPropertyIri) == top_prop_entity_ &&
         core::find_entity(ontology, kBottomPropertyIri) == bottom_prop_entity_ &&
         core::find_entity(ontology, kRdfsLiteralIri) == rdfs_literal_;
}

TopAndBottom find_top_and_bottom(const core::CoreOntology& ontology) {
  TopAndBottom out{core::find_entity(ontology, kThingIri), core::find_entity(ontology, kNothingIri)};
  if (!out.nothing) out.nothing = core::find_entity(ontology, kBottomIri);
  return out;
}

void Engine::queue_class_contexts(const core::CoreOntology& ontology, BlockTeam* team) {
  const auto& records = ontology.entity_registry().records;
  const std::size_t first = pending_init_.size();
  auto class_like = [&](core::EntityId e) { return core::is_class_kind(records[e].kind); };
  constexpr std::size_t kGrain = 4096;
  if (team != nullptr && team->size() > 1 && records.size() == entity_block_ && scc_rep_.empty() &&
      records.size() >= 2 * kGrain) {
    // Every entity is its concept, numbered before the expressions: the
    // concepts in id order (the order sorted below), gathered in blocks.
    std::vector<std::vector<Cid>> found(block_count(records.size(), kGrain));
    team->for_blocks(records.size(), kGrain, [&](std::size_t lo, std::size_t hi, std::size_t b, unsigned) {
      for (Cid c = static_cast<Cid>(lo); c < hi; ++c)
        if (class_like(info_[c].ext) && !info_[c].has_context) found[b].push_back(c);
    });
    for (const auto& block : found) pending_init_.insert(pending_init_.end(), block.begin(), block.end());
  } else {
    auto look = [&](core::EntityId e) {
      const Cid c = cid_of_entity(e);
      // A class read through its superclass gets no context (one that
      // gains rules of its own was queued when it lost that link).
      if (!info_[c].has_context && pass_through(c) == kNone) pending_init_.push_back(c);
    };
    // After a saturation every class queued before has its context or is
    // read through its superclass: only entities new since, or class-like
    // since, need a look.
    const std::size_t known = saturated_once_ ? std::min(queued_class_like_.size(), records.size()) : 0;
    for (core::EntityId e = 0; e < known; ++e)
      if (!queued_class_like_[e] && class_like(e)) {
        queued_class_like_[e] = 1;
        look(e);
      }
    queued_class_like_.resize(records.size(), 0);
    for (core::EntityId e = static_cast<core::EntityId>(known); e < records.size(); ++e) {
      queued_class_like_[e] = class_like(e);
      if (queued_class_like_[e]) look(e);
    }
    // Entities renumbered in their told order run in that order.
    if (renumbered_) std::sort(pending_init_.begin() + static_cast<std::ptrdiff_t>(first), pending_init_.end());
  }
  pending_init_.push_back(top_);
  pending_init_.push_back(bottom_);
  for (auto& [e, c] : individual_cid_) pending_init_.push_back(c);
}

bool Engine::is_subsumer(Cid x, Cid d) const {
  if (x == d) return true;
  // Told cycles collapsed to their representative; classes without a
  // context read through their told superclass.
  const Cid dr = scc_rep(d);
  for (Cid y = scc_rep(x);; y = scc_rep(pass_through(y))) {
    if (y == d || y == dr) return true;
    if (const Context* cy = context(y)) return cy->subs.contains(d) || cy->subs.contains(dr);
    if (pass_through(y) == kNone) return false;
  }
}

bool Engine::abox_clash() const { return first_abox_clash() != kNone; }

// The lowest id among owl:Thing and the individuals below owl:Nothing (the
// lowest, so that a traced run names the same one in every process).
Cid Engine::first_abox_clash() const {
  if (const Context* t = context(top_); t != nullptr && t->unsat) return top_;
  Cid first = kNone;
  for (const auto& [e, c] : individual_cid_)
    if (const Context* cx = context(c); cx != nullptr && cx->unsat && (first == kNone || c < first)) first = c;
  return first;
}

std::size_t Engine::fact_count() const {
  std::size_t n = 0;
  for (const auto& c : ctx_)
    if (c) n += c->subs.size() + c->succ.size();
  return n;
}

}  // namespace kavrendil::el::detail
