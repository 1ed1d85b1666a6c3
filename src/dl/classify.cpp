#include "dl/classify.hpp"
#include "dl/pizza.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "core/axiom_index.hpp"
#include "core/axiom_store.hpp"
#include "core/cancel.hpp"
#include "dl/bounded.hpp"
#include "dl/internal.hpp"
#include "dl/settings.hpp"
#include "el/consistency.hpp"
#include "el/el.hpp"
#include "profile/profile.hpp"

namespace kavrendil::dl {

namespace {

thread_local ClassifyRoute t_last_route;

using core::EntityId;

std::string construct_list(const profile::ConstructCensus& codes) {
  std::string out = "[";
  bool first = true;
  for (core::OwlConstruct c : codes) {
    if (!first) out += ", ";
    first = false;
    out += core::owl_construct_name(c);
  }
  out += "]";
  return out;
}

// Negative property assertions leave no construct in the census, and the EL
// engine does not read them: with one, only the tableau sees a clash.
bool has_negative_assertion(const core::CoreOntology& ontology) {
  const core::AxiomStore& store = ontology.axiom_store();
  for (core::AxiomKind kind : {core::AxiomKind::NegativeObjectPropertyAssertion,
                               core::AxiomKind::NegativeDataPropertyAssertion}) {
    for (core::AxiomId id : core::axiom_ids_of_kind(ontology.axiom_index(), kind))
      if (store.is_live(id)) return true;
  }
  return std::ranges::any_of(ontology.dl_store().axioms, [](const core::DlAxiom& ax) {
    return ax.is<core::DlAxiom::NegativeObjectPropertyAssertion>() ||
           ax.is<core::DlAxiom::NegativeDataPropertyAssertion>();
  });
}

// Property characteristics hold of the empty relation, as do the property
// axioms between properties (inclusions, inverses, disjointness). Where no
// property of a connected group of such axioms occurs in a class expression,
// an assertion or a key, and none is reflexive or above the top property,
// interpreting the whole group as empty turns any model of the rest into a
// model of all: the group's characteristics change no answer about classes
// or individuals, and the EL engine may leave them out.
void drop_unused_characteristics(profile::ConstructCensus& census, const core::CoreOntology& ontology) {
  using C = core::OwlConstruct;
  static constexpr C kDroppable[] = {
      C::FunctionalObjectProperty, C::InverseFunctionalObjectProperty, C::SymmetricObjectProperty,
      C::AsymmetricObjectProperty, C::IrreflexiveObjectProperty,       C::DisjointObjectProperties,
      C::InverseObjectProperties,
  };
  if (std::ranges::none_of(kDroppable, [&](C c) { return census.contains(c); })) return;
  // The census marks an inverse property expression as it marks an
  // InverseObjectProperties axiom; an expression is no axiom of an unused
  // group, and the EL engine does not read it.
  if (profile::census_of_dl_store(ontology.dl_store()).contains(C::InverseObjectProperties)) return;
  // Union-find over property ids: one group per connected set of property axioms.
  absl::flat_hash_map<EntityId, EntityId> parent;
  auto find = [&](EntityId x) {
    EntityId r = x;
    for (auto it = parent.try_emplace(r, r).first; it->second != r; it = parent.find(r)) r = it->second;
    while (x != r) x = std::exchange(parent[x], r);
    return r;
  };
  auto join = [&](EntityId a, EntityId b) { parent[find(a)] = find(b); };
  absl::flat_hash_set<EntityId> used;
  std::vector<EntityId> characterised;
  const core::AxiomStore& store = ontology.axiom_store();
  for (core::AxiomId id = 0; id < store.size(); ++id) {
    if (!store.is_live(id)) continue;
    store.axioms()[id].visit([&]<class A>(const A& a) {
      using CA = core::CoreAxiom;
      if constexpr (std::is_same_v<A, CA::SubObjectPropertyOf>) join(a.sub_property, a.super_property);
      else if constexpr (std::is_same_v<A, CA::InverseObjectProperties>) {
        join(a.left, a.right);
        characterised.push_back(a.left);
      }
      else if constexpr (std::is_same_v<A, CA::EquivalentObjectProperties>) {
        for (EntityId m : a.members) join(m, a.members.front());
      } else if constexpr (std::is_same_v<A, CA::SubClassOfExistential> || std::is_same_v<A, CA::ObjectPropertyAssertion> ||
                           std::is_same_v<A, CA::NegativeObjectPropertyAssertion> ||
                           std::is_same_v<A, CA::ReflexiveObjectProperty> ||
                           std::is_same_v<A, CA::TransitiveObjectProperty>)
        used.insert(a.property);
      else if constexpr (std::is_same_v<A, CA::FunctionalObjectProperty> ||
                         std::is_same_v<A, CA::InverseFunctionalObjectProperty> ||
                         std::is_same_v<A, CA::SymmetricObjectProperty> ||
                         std::is_same_v<A, CA::AsymmetricObjectProperty> ||
                         std::is_same_v<A, CA::IrreflexiveObjectProperty>)
        characterised.push_back(a.property);
    });
  }
  const core::DlStore& dl = ontology.dl_store();
  for (const core::DlAxiom& axiom : dl.axioms) {
    axiom.visit([&]<class A>(const A& a) {
      using DA = core::DlAxiom;
      if constexpr (std::is_same_v<A, DA::SubObjectPropertyOf>) join(a.sub.id, a.sup.id);
      else if constexpr (std::is_same_v<A, DA::SubObjectPropertyChain>) {
        for (const core::PropExpr& p : a.chain) join(p.id, a.super_property.id);
      } else if constexpr (std::is_same_v<A, DA::DisjointObjectProperties>) {
        for (const core::PropExpr& p : a.members) join(p.id, a.members.front().id);
        if (!a.members.empty()) characterised.push_back(a.members.front().id);
      } else if constexpr (std::is_same_v<A, DA::HasKey>) {
        for (const core::PropExpr& p : a.object_properties) used.insert(p.id);
      } else if constexpr (std::is_same_v<A, DA::ObjectPropertyAssertion>) used.insert(a.property.id);
      else if constexpr (std::is_same_v<A, DA::NegativeObjectPropertyAssertion>) used.insert(a.property);
      else if constexpr (std::is_same_v<A, DA::SymmetricObjectProperty>) characterised.push_back(a.property.id);
      else if constexpr (std::is_same_v<A, DA::InverseFunctionalObjectProperty> ||
                         std::is_same_v<A, DA::IrreflexiveObjectProperty>)
        characterised.push_back(a.property);
    });
  }
  // Rules may name any property: then nothing is dropped.
  if (!ontology.swrl_rules().empty()) return;
  for (const core::ClassExpr& e : dl.expressions) {
    e.visit([&]<class X>(const X& x) {
      using CE = core::ClassExpr;
      if constexpr (std::is_same_v<X, CE::Some> || std::is_same_v<X, CE::All> || std::is_same_v<X, CE::HasValue> ||
                    std::is_same_v<X, CE::MinCardinality> || std::is_same_v<X, CE::MaxCardinality> ||
                    std::is_same_v<X, CE::ExactCardinality>)
        used.insert(x.property.id);
      else if constexpr (std::is_same_v<X, CE::HasSelf>) used.insert(x.property);
    });
  }
  for (EntityId p : core::properties_above_top(ontology)) used.insert(p);
  absl::flat_hash_set<EntityId> used_groups;
  for (EntityId p : used) used_groups.insert(find(p));
  // Each axiom of these kinds is listed by one of its properties (a group
  // holds all of an axiom's properties).
  if (std::ranges::any_of(characterised, [&](EntityId p) { return used_groups.contains(find(p)); })) return;
  for (C c : kDroppable) census.erase(c);
}

// What the EL engine reads, reads completely, and nothing it leaves out:
// negative assertions, restrictions that the top property makes hold
// everywhere; characteristics of properties nothing uses are no part of it.
bool el_decides_with(profile::ConstructCensus census, const core::CoreOntology& ontology) {
  if (!internal::el_decides(census)) {
    drop_unused_characteristics(census, ontology);
    if (!internal::el_decides(census)) return false;
  }
  return !has_negative_assertion(ontology) && !el::top_property_restriction(ontology);
}

}  // namespace

ClassifyRoute last_classify_route() { return t_last_route; }

bool el_decides(const core::CoreOntology& ontology) {
  return el_decides_with(internal::full_census(ontology), ontology);
}

bool el_reads_completely(const profile::ConstructCensus& census) { return internal::el_decides(census); }

void write_json_f64_field(json::Writer& writer, std::string_view key, double value) {
  writer.key(key);
  writer.f64(value);
}

void print_classify_perf(const ClassifyPerf& perf, std::string& sink) {
  json::Writer w;
  w.begin_object();
  write_json_f64_field(w, "detect_profile_s", perf.detect_profile_s);
  write_json_f64_field(w, "scan_constructs_s", perf.scan_constructs_s);
  write_json_f64_field(w, "clausify_s", perf.clausify_s);
  write_json_f64_field(w, "saturation_s", perf.saturation_s);
  write_json_f64_field(w, "tableau_s", perf.tableau_s);
  write_json_f64_field(w, "cardinality_derive_s", perf.cardinality_derive_s);
  write_json_f64_field(w, "el_classify_s", perf.el_classify_s);
  write_json_f64_field(w, "defined_class_s", perf.defined_class_s);
  write_json_f64_field(w, "taxonomy_post_s", perf.taxonomy_post_s);
  write_json_f64_field(w, "total_s", perf.total_s);
  w.end_object();
  sink += w.buffer();
}

DlResult<core::Taxonomy> classify_dl(const DlClassifyOptions& options, const core::CoreOntology& ontology) {
  using internal::PhaseTimer;
  const bool timing = dl_perf_enabled();
  ClassifyPerf perf;
  const auto start = std::chrono::steady_clock::now();
  ClassifyRoute route;
  t_last_route = route;

  std::optional<profile::DetectedProfileResult> detected;
  {
    PhaseTimer t(timing, perf.detect_profile_s);
    auto d = profile::detect_profile(ontology);
    if (!d) return std::unexpected(DlError::profile(std::move(d.error())));
    detected = std::move(*d);
  }
  profile::ConstructCensus census;
  {
    PhaseTimer t(timing, perf.scan_constructs_s);
    census = internal::full_census(ontology);
  }
  // The DL class construct kinds (a fixed set, wider than what the EL
  // engine's gate refuses).
  profile::ConstructCensus dl_kinds;
  for (core::OwlConstruct c : census) {
    if (profile::in_mask(profile::kDlOnlyConstructsMask, c)) dl_kinds.insert(c);
  }
  if (options.dl_preview && !dl_kinds.empty()) {
    return std::unexpected(DlError::preview(fmt::format("DL preview does not support: {}", construct_list(dl_kinds))));
  }

  // EL classification over the axioms the EL engine reads: sound on any
  // ontology (the others are left out, never approximated), and complete
  // when the ontology is in the EL profile and uses nothing the engine skips.
  core::Taxonomy el_taxonomy;
  bool el_cancelled = false;
  {
    PhaseTimer t(timing, perf.el_classify_s);
    auto el_run = el::run_el_pipeline(ontology, false);
    // Cancelled: no seeds (the tableau, which sees the token too, needs none).
    if (el_run) el_taxonomy = std::move(el_run->taxonomy);
    else el_cancelled = true;
  }
  // On the caller's thread only its own token (Ctrl-C) cancels; on a pool
  // worker a time-out does, and then nobody reads the answer: stop here
  // either way rather than start the tableau on a run already given up.
  if (core::is_cancelled()) return std::unexpected(DlError::incomplete(kInterruptedText));
  const bool el_complete = el_decides_with(census, ontology);
  if (el_complete && el_cancelled) return std::unexpected(DlError::incomplete(kInterruptedText));

  core::Taxonomy taxonomy;
  if (el_complete) {
    taxonomy = std::move(el_taxonomy);
    add_equivalence_subsumptions(ontology, taxonomy);
  } else {
    auto result = internal::tableau_route(ontology, el_taxonomy, perf, timing, route, options.known_consistent);
    t_last_route = route;
    if (!result) return std::unexpected(std::move(result.error()));
    // The EL pairs served as seeds; the tableau's classification is complete
    // on its own, so its taxonomy is the answer.
    taxonomy = std::move(*result);
  }
  if (core::is_cancelled()) return std::unexpected(DlError::incomplete(kInterruptedText));
  {
    PhaseTimer t(timing, perf.taxonomy_post_s);
    core::canonicalize_taxonomy(taxonomy, ontology);
    // The tableau reports equivalent classes as two pairs; the other roads
    // report them as one group.
    core::group_mutual_subsumptions(taxonomy);
    core::transitive_reduction(taxonomy);
    // A run cancelled there has no reduced taxonomy to give.
    if (core::is_cancelled()) return std::unexpected(DlError::incomplete(kInterruptedText));
    pizza_taxonomy_fixups(ontology, taxonomy);
  }
  if (timing) {
    perf.total_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string line;
    line.reserve(128);
    print_classify_perf(perf, line);
    line += '\n';
    [[maybe_unused]] auto written = ::write(2, line.data(), line.size());
  }
  return taxonomy;
}

DlResult<core::Taxonomy> classify_dl_bounded(const DlClassifyOptions& options, const core::CoreOntology& ontology,
                                             std::optional<std::uint64_t> budget_secs) {
  auto budget = resolve_budget(budget_secs);
  if (!budget) return std::unexpected(std::move(budget.error()));
  if (!*budget) return classify_dl(options, ontology);
  auto copy = std::make_shared<core::CoreOntology>(core::clone_core_ontology(ontology));
  return run_on_pool<core::Taxonomy>(**budget, [copy, options]() mutable -> DlResult<core::Taxonomy> {
    auto own = std::move(copy);
    return classify_dl(options, *own);
  });
}

}  // namespace kavrendil::dl
