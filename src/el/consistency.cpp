#include "el/consistency.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/axiom_index.hpp"
#include "profile/profile.hpp"

#include "el/engine.hpp"

namespace kavrendil::el {

namespace {

// What the walks of constructs_ignored_by_el find, apart from the census and
// the nominal check: the core store's part (grows with appended axioms) and
// the DL store's part (with the rdfs:Literal id it was read with).
struct IgnoredWalk {
  bool core_negative = false;
  bool told_values = false;
  bool dl_negative = false;
  bool data_axiom = false;
  bool data_range = false;
  bool outside = false;
  bool several_datatypes = false;
  bool inverse = false;
  bool nominal = false;
  std::optional<core::EntityId> literal;
};

void walk_core_axioms(const core::AxiomStore& store, std::size_t from, IgnoredWalk& w) {
  const auto& axioms = store.axioms();
  for (auto id = static_cast<core::AxiomId>(from); id < axioms.size(); ++id) {
    if (!store.is_live(id)) continue;
    const auto& ax = axioms[id];
    w.core_negative = w.core_negative || ax.is<core::CoreAxiom::NegativeObjectPropertyAssertion>() ||
                      ax.is<core::CoreAxiom::NegativeDataPropertyAssertion>();
    w.told_values = w.told_values || ax.is<core::CoreAxiom::DataPropertyAssertion>();
  }
}

void walk_dl_store(const core::DlStore& dl, std::optional<core::EntityId> literal, IgnoredWalk& w) {
  w.literal = literal;
  for (const auto& ax : dl.axioms)
    w.dl_negative = w.dl_negative || ax.is<core::DlAxiom::NegativeObjectPropertyAssertion>() ||
                    ax.is<core::DlAxiom::NegativeDataPropertyAssertion>();
  // Data: the engine reads restrictions over one datatype (or any literal)
  // and values, the data property hierarchy and domains. Ranges,
  // functionality, datatype definitions, richer data ranges and values of
  // several datatypes (whose value spaces meet) are passed over.
  absl::flat_hash_set<core::EntityId> datatypes;
  auto literal_type = [&](core::DeId v) {
    if (v >= dl.data_exprs.size()) return;
    if (const auto* l = dl.data_exprs[v].get_if<core::DataExpr::Literal>()) datatypes.insert(l->datatype);
    else w.data_range = true;
  };
  for (const auto& e : dl.expressions) {
    if (const auto* d = e.get_if<core::ClassExpr::DataSome>()) {
      if (d->range >= dl.data_exprs.size()) continue;
      const auto& r = dl.data_exprs[d->range];
      if (const auto* t = r.get_if<core::DataExpr::Datatype>()) {
        if (literal != t->datatype) datatypes.insert(t->datatype);
      } else if (!r.is<core::DataExpr::Top>()) {
        w.data_range = true;
      }
    } else if (const auto* h = e.get_if<core::ClassExpr::DataHasValue>()) {
      literal_type(h->value);
    } else if (e.is<core::ClassExpr::DataAll>() || e.is<core::ClassExpr::DataMinCardinality>() ||
               e.is<core::ClassExpr::DataMaxCardinality>() || e.is<core::ClassExpr::DataExactCardinality>()) {
      w.outside = true;
    }
  }
  for (const auto& ax : dl.axioms) {
    if (ax.is<core::DlAxiom::DataPropertyRange>() || ax.is<core::DlAxiom::FunctionalDataProperty>() ||
        ax.is<core::DlAxiom::DisjointDataProperties>())
      w.data_axiom = true;
    if (ax.is<core::DlAxiom::DatatypeDefinition>()) w.data_range = true;
    if (const auto* a = ax.get_if<core::DlAxiom::DataPropertyAssertion>()) literal_type(a->value);
  }
  w.several_datatypes = datatypes.size() > 1;
  // Inverse property expressions inside other axioms.
  for (const auto& e : dl.expressions) {
    if (const auto* s = e.get_if<core::ClassExpr::Some>()) w.inverse = w.inverse || s->property.is_inverse();
    if (const auto* s = e.get_if<core::ClassExpr::HasValue>()) w.inverse = w.inverse || s->property.is_inverse();
  }
  for (const auto& ax : dl.axioms) {
    if (const auto* c = ax.get_if<core::DlAxiom::SubObjectPropertyChain>()) {
      w.inverse = w.inverse || c->super_property.is_inverse();
      for (const auto& r : c->chain) w.inverse = w.inverse || r.is_inverse();
    }
    if (const auto* c = ax.get_if<core::DlAxiom::SubObjectPropertyOf>())
      w.inverse = w.inverse || c->sub.is_inverse() || c->sup.is_inverse();
    if (const auto* c = ax.get_if<core::DlAxiom::ObjectPropertyAssertion>())
      w.inverse = w.inverse || c->property.is_inverse();
  }
  for (const auto& e : dl.expressions)
    w.nominal = w.nominal || e.is<core::ClassExpr::HasValue>() || e.is<core::ClassExpr::OneOf>();
}

bool self_non_simple(const profile::ConstructCensus& census) {
  using core::OwlConstruct;
  return census.contains(OwlConstruct::ObjectHasSelf) && (census.contains(OwlConstruct::TransitiveObjectProperty) ||
                                                          census.contains(OwlConstruct::SubObjectPropertyChain));
}

// The last walk on this thread: an ontology with the same stores, grown only
// by appended core axioms (an addition between two classifications), reads
// just those.
struct KeptWalk {
  profile::StoresSeen seen;
  IgnoredWalk walk;
};
thread_local std::optional<KeptWalk> last_walk;

IgnoredWalk ignored_walk(const core::CoreOntology& ontology) {
  const std::optional<core::EntityId> literal_id =
      core::find_entity(ontology, "http://www.w3.org/2000/01/rdf-schema#Literal");
  if (ontology.revision().overflowed) {
    IgnoredWalk w;
    walk_core_axioms(ontology.axiom_store(), 0, w);
    walk_dl_store(ontology.dl_store(), literal_id, w);
    return w;
  }
  std::optional<std::size_t> from = last_walk ? last_walk->seen.appended_since(ontology) : std::nullopt;
  // The DL part was read with the rdfs:Literal id of its time.
  if (from && last_walk->walk.literal != literal_id) from.reset();
  if (!from) {
    last_walk = KeptWalk{};
    walk_dl_store(ontology.dl_store(), literal_id, last_walk->walk);
    from = 0;
  }
  walk_core_axioms(ontology.axiom_store(), *from, last_walk->walk);
  last_walk->seen = profile::StoresSeen(ontology);
  return last_walk->walk;
}

// OWL 2 EL bounds the ranges over a chain: r1 o ... o rn below s needs each
// range of s (or of a property above it) on rn too. The engine gives a range
// to the links that axioms and assertions make, not to those a chain adds:
// past that bound it may miss what the range gives.
bool chain_range_unbounded(const core::CoreOntology& ontology) {
  const core::DlStore& dl = ontology.dl_store();
  std::vector<const core::DlAxiom::SubObjectPropertyChain*> chains;
  for (const auto& ax : dl.axioms)
    if (const auto* c = ax.get_if<core::DlAxiom::SubObjectPropertyChain>()) chains.push_back(c);
  if (chains.empty()) return false;
  // Ranges keyed apart by store: a told range names a class, a DL one an
  // expression.
  absl::flat_hash_map<core::EntityId, std::vector<core::EntityId>> ups;
  absl::flat_hash_map<core::EntityId, absl::flat_hash_set<std::uint64_t>> ranges;
  using K = core::AxiomKind;
  const core::AxiomStore& store = ontology.axiom_store();
  for (K kind : {K::ObjectPropertyRange, K::SubObjectPropertyOf, K::EquivalentObjectProperties}) {
    for (core::AxiomId id : core::axiom_ids_of_kind(ontology.axiom_index(), kind)) {
      if (!store.is_live(id)) continue;
      const core::CoreAxiom& ax = store.axioms()[id];
      if (const auto* r = ax.get_if<core::CoreAxiom::ObjectPropertyRange>()) ranges[r->property].insert(r->range);
      else if (const auto* sp = ax.get_if<core::CoreAxiom::SubObjectPropertyOf>())
        ups[sp->sub_property].push_back(sp->super_property);
      else if (const auto* eq = ax.get_if<core::CoreAxiom::EquivalentObjectProperties>())
        for (core::EntityId a : eq->members)
          for (core::EntityId b : eq->members)
            if (a != b) ups[a].push_back(b);
    }
  }
  for (const auto& ax : dl.axioms) {
    if (const auto* r = ax.get_if<core::DlAxiom::ObjectPropertyRange>())
      ranges[r->property].insert((std::uint64_t{1} << 32) | r->range);
    else if (const auto* sp = ax.get_if<core::DlAxiom::SubObjectPropertyOf>(); sp && sp->sub.is_atomic() && sp->sup.is_atomic())
      ups[sp->sub.id].push_back(sp->sup.id);
  }
  if (ranges.empty()) return false;
  auto ranges_above = [&](core::EntityId p) {
    absl::flat_hash_set<std::uint64_t> out;
    std::vector<core::EntityId> todo{p};
    absl::flat_hash_set<core::EntityId> seen{p};
    while (!todo.empty()) {
      const core::EntityId q = todo.back();
      todo.pop_back();
      if (auto it = ranges.find(q); it != ranges.end()) out.insert(it->second.begin(), it->second.end());
      if (auto it = ups.find(q); it != ups.end())
        for (core::EntityId u : it->second)
          if (seen.insert(u).second) todo.push_back(u);
    }
    return out;
  };
  for (const auto* c : chains) {
    if (c->chain.empty() || !c->super_property.is_atomic() || !c->chain.back().is_atomic()) continue;
    const auto last = ranges_above(c->chain.back().id);
    for (std::uint64_t r : ranges_above(c->super_property.id))
      if (!last.contains(r)) return true;
  }
  return false;
}

}  // namespace

namespace {

// Restrictions (`chains` false) or property chains (true) over the top
// property or one above it.
bool over_top_property(const core::CoreOntology& ontology, bool chains) {
  const std::vector<core::EntityId> above = core::properties_above_top(ontology);
  if (above.empty()) return false;
  auto over_top = [&](const core::PropExpr& p) { return std::find(above.begin(), above.end(), p.id) != above.end(); };
  const core::DlStore& dl = ontology.dl_store();
  if (chains) {
    for (const core::DlAxiom& axiom : dl.axioms)
      if (const auto* chain = axiom.get_if<core::DlAxiom::SubObjectPropertyChain>())
        if (std::any_of(chain->chain.begin(), chain->chain.end(), over_top)) return true;
    return false;
  }
  for (const core::ClassExpr& e : dl.expressions) {
    if (const auto* some = e.get_if<core::ClassExpr::Some>(); some && over_top(some->property)) return true;
    if (const auto* value = e.get_if<core::ClassExpr::HasValue>(); value && over_top(value->property)) return true;
    if (const auto* min = e.get_if<core::ClassExpr::MinCardinality>(); min && over_top(min->property)) return true;
  }
  return false;
}

}  // namespace

bool top_property_restriction(const core::CoreOntology& ontology) {
  return over_top_property(ontology, false) || over_top_property(ontology, true);
}

// Constructs the gate lets through but the engine does not reason over
// (property characteristics beyond EL, inverses, keys, negative assertions,
// data values).
std::string constructs_ignored_by_el(const core::CoreOntology& ontology) {
  using core::OwlConstruct;
  static constexpr OwlConstruct kIgnored[] = {
      OwlConstruct::DisjointObjectProperties,      OwlConstruct::InverseObjectProperties,
      OwlConstruct::SymmetricObjectProperty,       OwlConstruct::AsymmetricObjectProperty,
      OwlConstruct::IrreflexiveObjectProperty,     OwlConstruct::FunctionalObjectProperty,
      OwlConstruct::InverseFunctionalObjectProperty, OwlConstruct::HasKey,
  };
  // The load report's codes stand in for the walk of an unchanged ontology
  // but may leave out what went to the DL store; both are read.
  auto census = profile::construct_census(ontology);
  census.merge(profile::census_of_stores(ontology));
  std::string out;
  auto add = [&](std::string_view name) {
    if (!out.empty()) out += ", ";
    out += name;
  };
  for (auto c : kIgnored)
    if (census.contains(c)) add(core::owl_construct_name(c));
  const IgnoredWalk w = ignored_walk(ontology);
  if (w.core_negative || w.dl_negative) add("negative property assertions");
  if (w.data_axiom) add(core::owl_construct_name(OwlConstruct::DataPropertyAxiom));
  if (w.told_values) add(core::owl_construct_name(OwlConstruct::DataPropertyAssertion));
  if (w.data_range) add("data ranges other than a datatype");
  if (w.outside) add("data restrictions outside OWL 2 EL");
  if (w.several_datatypes) add("data values of several datatypes");
  if (w.inverse) add("inverse property expressions");
  if (chain_range_unbounded(ontology)) add("a range above a property chain that its last link does not have");
  constexpr std::string_view kTopText = "restrictions over owl:topObjectProperty or a property above it";
  if (over_top_property(ontology, true)) add(kTopText);
  const bool top_restrictions = over_top_property(ontology, false);
  // Nominals in class expressions: where a class below {a} may be forced
  // equal to a, what it derives is not carried back to a (see
  // nominals_exact), so the saturation itself tells (every time: it reads
  // the whole ontology). Assertions alone are read completely.
  // Self restrictions over a property that transitivity or a chain makes
  // non-simple: an anonymous element on a path back to itself through a
  // nominal is missed (see self_exact); the saturation tells here too.
  // Restrictions over the top property: where their filler has an element
  // in every model (see top_fillers_exact); the saturation tells as well.
  if (w.nominal || self_non_simple(census) || top_restrictions) {
    ElIndex index = build_el_index(ontology);
    index.engine().compress = true;
    index.engine().saturate();
    // Cancelled: what the saturation would tell is unknown.
    if (index.engine().cancelled()) add("nominals, self or top property restrictions (the check was cancelled)");
    if (!index.engine().nominals_exact()) add("nominals (ObjectHasValue, ObjectOneOf)");
    if (!index.engine().self_exact()) add("ObjectHasSelf over a non-simple property along a cycle through a nominal");
    if (top_restrictions && !index.engine().top_fillers_exact()) add(kTopText);
  }
  return out;
}

std::string self_over_non_simple(const core::CoreOntology& ontology) {
  auto census = profile::construct_census(ontology);
  census.merge(profile::census_of_stores(ontology));
  return self_non_simple(census) ? "ObjectHasSelf over a non-simple property" : "";
}

ElResult<bool> check_el_consistency(const core::CoreOntology& ontology, unsigned threads) {
  if (auto g = require_el_profile(ontology); !g) return std::unexpected(g.error());
  if (different_individuals_clash(ontology)) return false;
  ElIndex index = build_el_index(ontology, threads);
  // The saturation a classification runs: on as many threads, with told
  // cycles collapsed and classes read through their only superclass (every
  // individual keeps a context of its own, so the verdict is the same).
  index.set_threads(threads);
  index.engine().compress = true;
  if (!saturate_el(index)) return std::unexpected(ElError::incomplete(kElCancelledText));
  if (index_inconsistent(index)) return false;
  // "Inconsistent" above is always sound. "Consistent" is only claimed when
  // nothing the engine passes over could have made the ontology inconsistent.
  if (auto ignored = constructs_ignored_by_el(ontology); !ignored.empty())
    return std::unexpected(ElError::message("consistency check incomplete: the EL engine does not reason over " + ignored));
  return true;
}

bool el_clash_ungated(const core::CoreOntology& ontology, unsigned threads) {
  if (different_individuals_clash(ontology)) return true;
  ElIndex index = build_el_index(ontology, threads);
  index.set_threads(threads);
  index.engine().compress = true;
  return saturate_el(index) && index_inconsistent(index);
}

ElResult<bool> check_el_consistency(const core::ReasoningSession& session) {
  return check_el_consistency(session.ontology, session.config.parallelism);
}

}  // namespace kavrendil::el
