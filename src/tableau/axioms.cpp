// Reading the ontology's axioms and assertions into the compiled form: the
// TBox through absorption, the ABox as individuals, assertions, sameness
// and difference, and the data values and data property hierarchy.
#include "tableau/compiler.hpp"

#include <algorithm>
#include <map>

#include "core/cancel.hpp"
#include "core/entity.hpp"
#include "core/iri.hpp"

namespace kavrendil::tableau::detail::compiling {

// Turns stored axioms into the knowledge base that the tableau search reads. compile_axioms()
// walks the core axiom store and then the DL axioms. Class axioms go to subsume(), equivalent() or
// disjoint(), constraints on every world become concepts in kb.global, and assertions pass through
// the abox_ helpers, which note the individuals they name. Roles are numbers: property p gives 2 *
// p forwards and 2 * p + 1 for its inverse. Data property inclusions are only collected on the
// way, so close_data_properties() has to run after compile_axioms() to see them.
EntityId Compiler::datatype_entity(const std::string& iri) {
  if (auto e = core::find_entity(kb.onto, iri)) return *e;
  auto declared = core::declare_entity(kb.onto, iri, core::EntityKind::Datatype);
  // A failed declaration is noted as unsupported and does not stop the compile: literal() goes on
  // to intern the value with datatype id 0.
  if (!declared) {
    note_unsupported("literal datatype cannot be registered");
    return 0;
  }
  return *declared;
}

// Interns into kb.onto, the same store that ill_typed_value() looks the id up in.
core::DeId Compiler::literal(const core::DataLiteral& lit) {
  const EntityId dt = datatype_entity(lit.datatype);
  return core::intern_data_expr(core::dl_store_mut(kb.onto), core::DataExpr::Literal{lit.lexical, dt});
}

// An id beyond the store, or an expression that is not a literal, counts as not ill typed. The
// datatype context is built on the first literal checked and reused after that.
bool Compiler::ill_typed_value(core::DeId value) {
  const auto& exprs = kb.onto.dl_store().data_exprs;
  if (value < exprs.size()) {
    if (const auto* lit = exprs[value].get_if<core::DataExpr::Literal>()) {
      if (!values_) values_ = std::make_unique<datatype::DatatypeContext>(kb.onto);
      return values_->ill_typed(datatype::literal_value_of(*lit));
    }
  }
  return false;
}

// States the value as ∃property.{value}. An ill-typed literal denotes no value, so the result is
// kBottom, and asserting that of an individual makes the ABox contradictory.
Concept Compiler::data_value_assertion(EntityId property, core::DeId value) {
  if (ill_typed_value(value)) return kBottom;
  return data_concept(CK::DataSome, property, data_range(value, false), 0);
}

// States ∀property.¬{value}; the true passed to data_range() asks for the complement. An ill-typed
// literal gives kBottom here as well, although the assertion is negative.
Concept Compiler::negative_data_value_assertion(EntityId property, core::DeId value) {
  if (ill_typed_value(value)) return kBottom;
  return data_concept(CK::DataAll, property, data_range(value, true), 0);
}

void Compiler::compile_axioms() {
  for (const auto& links : empty_paths) {
    Concept c = kBottom;
    // Built from the last link inwards: the links r, s give ∀s.⊥ first and then ∀r.∀s.⊥, which
    // forbids any r step followed by an s step.
    for (auto it = links.rbegin(); it != links.rend(); ++it) c = make_all(*it, c);
    kb.global.push_back(c);
  }
  const auto& store = source.axiom_store();
  using K = core::AxiomKind;
  for (core::AxiomId id = 0; id < store.size(); ++id) {
    // A cancelled compile stops here; compile_with marks what it made.
    if (core::cancelled_at(id)) return;
    if (!store.is_live(id)) continue;
    const core::CoreAxiom& ax = store.axioms()[id];
    switch (ax.kind()) {
      case K::SubClassOf: {
        const auto& a = ax.as<core::CoreAxiom::SubClassOf>();
        subsume(atom_of(a.subclass), atom_of(a.superclass));
        break;
      }
      case K::EquivalentClasses: {
        std::vector<Concept> m;
        for (EntityId e : ax.as<core::CoreAxiom::EquivalentClasses>().members) m.push_back(atom_of(e));
        equivalent(m);
        break;
      }
      case K::DisjointClasses: {
        std::vector<Concept> m;
        for (EntityId e : ax.as<core::CoreAxiom::DisjointClasses>().members) m.push_back(atom_of(e));
        disjoint(m);
        break;
      }
      case K::ObjectPropertyDomain: {
        const auto& a = ax.as<core::CoreAxiom::ObjectPropertyDomain>();
        // ∃p.⊤ ⊑ D is the same as ⊤ ⊑ ∀p⁻.D, so the domain is pushed over the inverse role. For
        // property 3 that is role 7, while the range case below uses role 6.
        kb.global.push_back(make_all(2 * a.property + 1, atom_of(a.domain)));
        break;
      }
      case K::ObjectPropertyRange: {
        const auto& a = ax.as<core::CoreAxiom::ObjectPropertyRange>();
        kb.global.push_back(make_all(2 * a.property, atom_of(a.range)));
        break;
      }
      case K::SubClassOfExistential: {
        const auto& a = ax.as<core::CoreAxiom::SubClassOfExistential>();
        subsume(atom_of(a.subclass), make_some(2 * a.property, atom_of(a.filler)));
        break;
      }
      case K::ReflexiveObjectProperty: {
        const Role r = 2 * ax.as<core::CoreAxiom::ReflexiveObjectProperty>().property;
        // The universal role is reflexive already and needs nothing. An empty role can never link
        // a world to itself, so requiring it leaves no possible world.
        if (!kb.universal[r]) kb.global.push_back(kb.empty_role[r] ? kBottom : kb.intern(mk(CK::Self, r)));
        break;
      }
      case K::FunctionalObjectProperty: {
        const Role r = 2 * ax.as<core::CoreAxiom::FunctionalObjectProperty>().property;
        // At most one successor of any kind, in every world. An empty role has no successors and
        // meets this without a concept.
        if (!kb.empty_role[r]) kb.global.push_back(kb.intern(mk(CK::AtMost, r, kTop, 1)));
        break;
      }
      case K::InverseFunctionalObjectProperty: {
        // The + 1 selects the inverse: inverse functional means at most one predecessor over the
        // property.
        const Role r = 2 * ax.as<core::CoreAxiom::InverseFunctionalObjectProperty>().property + 1;
        if (!kb.empty_role[r]) kb.global.push_back(kb.intern(mk(CK::AtMost, r, kTop, 1)));
        break;
      }
      case K::IrreflexiveObjectProperty: {
        const Role r = 2 * ax.as<core::CoreAxiom::IrreflexiveObjectProperty>().property;
        // The universal role links each world to itself, so declaring it irreflexive is a
        // contradiction. For an empty role the axiom holds trivially, and nothing is added.
        if (kb.universal[r]) kb.global.push_back(kBottom);
        else if (!kb.empty_role[r]) {
          note_self(r);
          kb.global.push_back(kb.intern(mk(CK::NotSelf, r)));
        }
        break;
      }
      case K::AsymmetricObjectProperty:
        // The universal role runs both ways between any two worlds and so cannot be asymmetric.
        // For other roles this case adds nothing.
        if (kb.universal[2 * ax.as<core::CoreAxiom::AsymmetricObjectProperty>().property]) kb.global.push_back(kBottom);
        break;
      case K::ClassAssertion: {
        const auto& a = ax.as<core::CoreAxiom::ClassAssertion>();
        abox_class(a.individual, atom_of(a.cls));
        break;
      }
      case K::ObjectPropertyAssertion: {
        const auto& a = ax.as<core::CoreAxiom::ObjectPropertyAssertion>();
        abox_role(a.subject, 2 * a.property, a.object);
        break;
      }
      case K::NegativeObjectPropertyAssertion: {
        const auto& a = ax.as<core::CoreAxiom::NegativeObjectPropertyAssertion>();
        negative_role(a.subject, 2 * a.property, a.object);
        break;
      }
      case K::DataPropertyAssertion: {
        const auto& a = ax.as<core::CoreAxiom::DataPropertyAssertion>();
        // The core form carries a raw literal, which must be interned first; the DL form further
        // down already holds an expression id.
        abox_class(a.individual, data_value_assertion(a.property, literal(a.value)));
        break;
      }
      case K::NegativeDataPropertyAssertion: {
        const auto& a = ax.as<core::CoreAxiom::NegativeDataPropertyAssertion>();
        abox_class(a.individual, negative_data_value_assertion(a.property, literal(a.value)));
        break;
      }
      case K::SameIndividual: {
        const auto& m = ax.as<core::CoreAxiom::SameIndividual>().members;
        // Links each member to the first: a, b, c give (a, b) and (a, c), and sameness being
        // transitive covers b and c. A list of one or none adds nothing.
        for (std::size_t i = 1; i < m.size(); ++i) abox_same(m[0], m[i]);
        break;
      }
      case K::DifferentIndividuals: {
        const auto& m = ax.as<core::CoreAxiom::DifferentIndividuals>().members;
        abox_different(m);
        break;
      }
      default: break;  // role axioms were read with the hierarchy
    }
  }
  const std::size_t dl_count = source.dl_store().axioms.size();
  for (std::size_t i = 0; i < dl_count; ++i) {
    // Copied rather than referenced, so the axiom stays valid whatever the calls below do to the
    // store's vector. The count is likewise fixed before the loop.
    const core::DlAxiom ax = source.dl_store().axioms[i];
    using D = core::DlAxiom::Kind;
    switch (ax.kind()) {
      case D::SubClassOf: {
        const auto& a = ax.as<core::DlAxiom::SubClassOf>();
        subsume(translate(a.sub, 0), translate(a.sup, 0));
        break;
      }
      case D::EquivalentClasses: {
        std::vector<Concept> m;
        for (CeId c : ax.as<core::DlAxiom::EquivalentClasses>().members) m.push_back(translate(c, 0));
        // equivalent() sees the group only if defer_definition() declines it. Equivalences from
        // the core store are not offered for deferral.
        if (!defer_definition(m)) equivalent(m);
        break;
      }
      case D::DisjointClasses: {
        std::vector<Concept> m;
        for (CeId c : ax.as<core::DlAxiom::DisjointClasses>().members) m.push_back(translate(c, 0));
        disjoint(m);
        break;
      }
      case D::ObjectPropertyDomain: {
        const auto& a = ax.as<core::DlAxiom::ObjectPropertyDomain>();
        kb.global.push_back(make_all(2 * a.property + 1, translate(a.domain, 0)));
        break;
      }
      case D::ObjectPropertyRange: {
        const auto& a = ax.as<core::DlAxiom::ObjectPropertyRange>();
        kb.global.push_back(make_all(2 * a.property, translate(a.range, 0)));
        break;
      }
      case D::HasKey: {
        const auto& a = ax.as<core::DlAxiom::HasKey>();
        Kb::Key key;
        key.cls = translate(a.cls, 0);
        for (const PropExpr& pe : a.object_properties) {
          const Role p = role_of(pe);
          key.object_props.push_back(p);
          // A non-simple key property is read along its automaton's paths.
          if (p < kb.role_count && kb.has_complex[p] && !kb.universal[p]) automaton_for(p);
        }
        key.data_props = a.data_properties;
        // Key data properties are stored without passing through data_concept(), so the flag is
        // raised here directly. The data domain and disjointness cases do the same.
        if (!key.data_props.empty()) kb.has_data = true;
        // Key membership is decided for every named individual.
        kb.named_only.push_back(kb.make_choice(key.cls));
        kb.keys.push_back(std::move(key));
        break;
      }
      case D::ClassAssertion: {
        const auto& a = ax.as<core::DlAxiom::ClassAssertion>();
        // The flag must cover this translation alone: the TBox cases call the same translate(), so
        // it has to be down again before the next axiom.
        in_abox = true;
        const Concept c = translate(a.cls, 0);
        in_abox = false;
        abox_class(a.individual, c);
        break;
      }
      case D::DataPropertyDomain: {
        const auto& a = ax.as<core::DlAxiom::DataPropertyDomain>();
        kb.has_data = true;
        // Kept per property instead of as a global ∀ over an inverse, because data properties have
        // no inverse.
        kb.data_domain[a.property].push_back(translate(a.domain, 0));
        break;
      }
      case D::DataPropertyRange: {
        const auto& a = ax.as<core::DlAxiom::DataPropertyRange>();
        kb.global.push_back(data_concept(CK::DataAll, a.property, data_range(a.range, false), 0));
        break;
      }
      case D::SubDataPropertyOf: {
        const auto& a = ax.as<core::DlAxiom::SubDataPropertyOf>();
        data_inclusions.push_back({a.sub, a.sup});
        break;
      }
      case D::EquivalentDataProperties: {
        const auto& m = ax.as<core::DlAxiom::EquivalentDataProperties>().members;
        // Inclusions both ways between neighbours are enough, since the closure is transitive: p,
        // q, r give p to q and q to r, hence p to r. Writing k + 1 < size keeps an empty list from
        // wrapping below zero.
        for (std::size_t k = 0; k + 1 < m.size(); ++k) {
          data_inclusions.push_back({m[k], m[k + 1]});
          data_inclusions.push_back({m[k + 1], m[k]});
        }
        break;
      }
      case D::DisjointDataProperties: {
        const auto& m = ax.as<core::DlAxiom::DisjointDataProperties>().members;
        kb.has_data = true;
        // Each unordered pair is entered once: p, q, r give (p, q), (p, r) and (q, r).
        for (std::size_t x = 0; x < m.size(); ++x)
          for (std::size_t y = x + 1; y < m.size(); ++y) kb.disjoint_data.push_back({m[x], m[y]});
        break;
      }
      case D::FunctionalDataProperty: {
        kb.global.push_back(
            data_concept(CK::DataMax, ax.as<core::DlAxiom::FunctionalDataProperty>().property, kDataTop, 1));
        break;
      }
      case D::DataPropertyAssertion: {
        const auto& a = ax.as<core::DlAxiom::DataPropertyAssertion>();
        abox_class(a.subject, data_value_assertion(a.property, a.value));
        break;
      }
      case D::NegativeDataPropertyAssertion: {
        const auto& a = ax.as<core::DlAxiom::NegativeDataPropertyAssertion>();
        abox_class(a.subject, negative_data_value_assertion(a.property, a.value));
        break;
      }
      case D::NegativeObjectPropertyAssertion: {
        const auto& a = ax.as<core::DlAxiom::NegativeObjectPropertyAssertion>();
        negative_role(a.subject, 2 * a.property, a.object);
        break;
      }
      case D::ObjectPropertyAssertion: {
        const auto& a = ax.as<core::DlAxiom::ObjectPropertyAssertion>();
        // The property may be an expression here, so role_of() finds the role instead of the plain
        // 2 * p.
        abox_role(a.subject, role_of(a.property), a.object);
        break;
      }
      case D::DatatypeDefinition: kb.has_data = true; break;
      case D::SameIndividual: {
        const auto& m = ax.as<core::DlAxiom::SameIndividual>().members;
        for (std::size_t k = 1; k < m.size(); ++k) abox_same(m[0], m[k]);
        break;
      }
      case D::DifferentIndividuals: abox_different(ax.as<core::DlAxiom::DifferentIndividuals>().members); break;
      case D::InverseFunctionalObjectProperty: {
        const Role r = 2 * ax.as<core::DlAxiom::InverseFunctionalObjectProperty>().property + 1;
        if (!kb.empty_role[r]) kb.global.push_back(kb.intern(mk(CK::AtMost, r, kTop, 1)));
        break;
      }
      case D::IrreflexiveObjectProperty: {
        const Role r = 2 * ax.as<core::DlAxiom::IrreflexiveObjectProperty>().property;
        if (kb.universal[r]) kb.global.push_back(kBottom);
        else if (!kb.empty_role[r]) {
          note_self(r);
          kb.global.push_back(kb.intern(mk(CK::NotSelf, r)));
        }
        break;
      }
      default: break;  // role axioms were read with the hierarchy; SWRL rules are not DL axioms
    }
  }
}

void Compiler::abox_class(EntityId a, Concept c) {
  note_individual(a);
  kb.has_abox = true;
  kb.class_assertions.push_back({a, c});
}

void Compiler::abox_role(EntityId a, Role r, EntityId b) {
  note_individual(a);
  note_individual(b);
  kb.has_abox = true;
  // Returns only after both individuals are noted and has_abox is set, so individuals named in no
  // other assertion are still known. The range test guards the lookup in kb.universal.
  if (r < kb.role_count && kb.universal[r]) return;  // always holds
  kb.role_assertions.push_back({a, r, b});
}

// Rewrites "a is not linked to b over r" as a class assertion on a: ∀r.¬{b}. Only b is noted here,
// because abox_class() notes a.
void Compiler::negative_role(EntityId a, Role r, EntityId b) {
  note_individual(b);
  in_abox = true;
  const Concept c = make_all(r, kb.neg[nominal_of(b)]);
  in_abox = false;
  abox_class(a, c);
}

void Compiler::abox_same(EntityId a, EntityId b) {
  note_individual(a);
  note_individual(b);
  kb.has_abox = true;
  kb.same.push_back({a, b});
}

void Compiler::abox_different(const std::vector<EntityId>& m) {
  for (EntityId e : m) note_individual(e);
  kb.has_abox = true;
  core::add_pairwise_group(kb.different, m);
}

// Fills kb.data_supers so that row p holds p itself first and then every property reachable
// through the inclusions. Rows are sized by the entity count at this moment, so entities declared
// afterwards, as datatype_entity() can do, have no row.
void Compiler::close_data_properties() {
  const std::size_t n = kb.onto.entity_count();
  std::vector<std::vector<EntityId>> up(n);
  for (auto [a, b] : data_inclusions) {
    // Both ids index tables of n rows, so an inclusion with an id outside them is dropped.
    if (a < n && b < n) up[a].push_back(b);
  }
  kb.data_supers.assign(n, {});
  for (EntityId p = 0; p < n; ++p) {
    std::vector<EntityId> out{p};
    // out is both the work list and the visited set, walked by index because it grows during the
    // loop. With p under q, q under r and r under p, row p becomes p, q, r, and the way back to p
    // is found present, which ends the cycle.
    for (std::size_t i = 0; i < out.size(); ++i) {
      for (EntityId s : up[out[i]]) {
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
      }
    }
    kb.data_supers[p] = std::move(out);
  }
  if (kb.top_data_property) {
    // Every data property lies below the top data property.
    for (EntityId p = 0; p < n; ++p) {
      // The test prevents a second entry where the inclusions already led to the top property, and
      // in the top property's own row.
      if (std::find(kb.data_supers[p].begin(), kb.data_supers[p].end(), *kb.top_data_property) ==
          kb.data_supers[p].end()) {
        kb.data_supers[p].push_back(*kb.top_data_property);
      }
    }
  }
}

}  // namespace kavrendil::tableau::detail::compiling
