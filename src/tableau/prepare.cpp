/*
 * Translates an ontology's axioms into a flat list of TboxEntry values and bundles that list with
 * a private copy of the ontology and its compiled knowledge base. TboxBuilder walks the told
 * axioms first and the DL axioms second, appending entries as it goes. Class expressions it needs
 * on the way are interned into the DL store of the ontology it is reading, so the ids in the
 * entries belong to that ontology. prepare_alc therefore copies first, builds on the copy and
 * compiles last. A cancelled stage yields an error in place of a partial result.
 */
#include <algorithm>

#include "core/cancel.hpp"
#include "core/dl_store.hpp"
#include "tableau/engine.hpp"
#include "tableau/kb.hpp"
#include "tableau/tableau.hpp"

namespace kavrendil::tableau {

namespace {

using core::ClassExpr;

// Good for one run() over one ontology: `out` is only ever appended to, so a second run would
// repeat the entries. `onto` is a reference that must outlive the builder and is written to
// through intern().
struct TboxBuilder {
  core::CoreOntology& onto;
  std::vector<TboxEntry> out;
  bool cancelled = false;  // stopped at the cancel token: `out` is partial

  // An id is an index into this ontology's expression table, so it must not be used with another
  // ontology.
  CeId intern(ClassExpr e) { return core::intern_class_expr(core::dl_store_mut(onto), std::move(e)); }
  CeId atomic(EntityId c) { return intern(ClassExpr::Atomic{c}); }
  CeId top() { return intern(ClassExpr::Top{}); }
  // Appends the Nominal entry before returning, so it precedes the entry the caller builds from
  // the id. Earlier entries are not looked up: an individual named in two assertions gets two
  // Nominal entries.
  CeId nominal(EntityId i) {
    const CeId n = intern(ClassExpr::OneOf{{i}});
    out.push_back(TboxEntry::Nominal{n, i});
    return n;
  }
  void sub(CeId a, CeId b) { out.push_back(TboxEntry::SubClass{a, b}); }
  // Links neighbours both ways and leaves the other pairs to transitivity: members A, B, C give
  // A⊑B, B⊑A, B⊑C, C⊑B, four entries where listing the ordered pairs would take six. Writing the
  // bound as `i + 1 < size` keeps an empty list from wrapping below zero; a list of none or one
  // adds nothing.
  void equivalent(const std::vector<CeId>& m) {
    for (std::size_t i = 0; i + 1 < m.size(); ++i) {
      sub(m[i], m[i + 1]);
      sub(m[i + 1], m[i]);
    }
  }
  // Disjointness is not transitive, so neighbours alone would not do: four members give 4·3/2 = 6
  // entries. The cost is quadratic in the length of the list.
  void disjoint(const std::vector<CeId>& m) {
    for (std::size_t i = 0; i < m.size(); ++i)
      for (std::size_t j = i + 1; j < m.size(); ++j) out.push_back(TboxEntry::Disjoint{m[i], m[j]});
  }
  // SubRole holds bare property ids and would lose a direction, so an inclusion with an inverse on
  // either side becomes a chain of one link: P ⊑ Q⁻ is stored as RoleChain{{P}, Q⁻}.
  void role_inclusion(PropExpr a, PropExpr b) {
    if (a.is_atomic() && b.is_atomic()) out.push_back(TboxEntry::SubRole{a.id, b.id});
    else out.push_back(TboxEntry::RoleChain{{a}, b});
  }

  void run() {
    const auto& store = onto.axiom_store();
    using K = core::AxiomKind;
    // Fixed before the loop, so the walk covers just the axioms present at the start.
    const std::size_t told_count = store.size();
    for (core::AxiomId id = 0; id < told_count; ++id) {
      if (core::cancelled_at(id)) {
        // run() returns nothing, so this flag is the caller's only sign that `out` must not be
        // used.
        cancelled = true;
        return;
      }
      // Ids of axioms no longer live stay within the counted range and have to be stepped over.
      if (!onto.axiom_store().is_live(id)) continue;
      // Held by value: the cases keep references into `ax` while they intern new expressions into
      // the same ontology.
      const core::CoreAxiom ax = onto.axiom_store().axioms()[id];
      switch (ax.kind()) {
        case K::SubClassOf: {
          const auto& a = ax.as<core::CoreAxiom::SubClassOf>();
          sub(atomic(a.subclass), atomic(a.superclass));
          break;
        }
        case K::EquivalentClasses: {
          std::vector<CeId> m;
          for (EntityId e : ax.as<core::CoreAxiom::EquivalentClasses>().members) m.push_back(atomic(e));
          equivalent(m);
          break;
        }
        case K::DisjointClasses: {
          std::vector<CeId> m;
          for (EntityId e : ax.as<core::CoreAxiom::DisjointClasses>().members) m.push_back(atomic(e));
          disjoint(m);
          break;
        }
        case K::ObjectPropertyDomain: {
          const auto& a = ax.as<core::CoreAxiom::ObjectPropertyDomain>();
          // ⊤ as the filler makes the entry apply whatever class the other end of the edge has.
          out.push_back(TboxEntry::Domain{PropExpr::atomic(a.property), top(), atomic(a.domain)});
          break;
        }
        case K::ObjectPropertyRange: {
          const auto& a = ax.as<core::CoreAxiom::ObjectPropertyRange>();
          out.push_back(TboxEntry::Range{PropExpr::atomic(a.property), top(), atomic(a.range)});
          break;
        }
        case K::SubObjectPropertyOf: {
          const auto& a = ax.as<core::CoreAxiom::SubObjectPropertyOf>();
          out.push_back(TboxEntry::SubRole{a.sub_property, a.super_property});
          break;
        }
        case K::EquivalentObjectProperties: {
          const auto& m = ax.as<core::CoreAxiom::EquivalentObjectProperties>().members;
          // Same neighbour linking as equivalent(), on property ids: three members give four
          // SubRole entries.
          for (std::size_t i = 0; i + 1 < m.size(); ++i) {
            out.push_back(TboxEntry::SubRole{m[i], m[i + 1]});
            out.push_back(TboxEntry::SubRole{m[i + 1], m[i]});
          }
          break;
        }
        case K::InverseObjectProperties: {
          const auto& a = ax.as<core::CoreAxiom::InverseObjectProperties>();
          // The two inclusions together make an equality: left ⊑ right⁻, and right ⊑ left⁻, which
          // read backwards is right⁻ ⊑ left. With one of them missing, edges would carry over in
          // one direction only.
          out.push_back(TboxEntry::RoleChain{{PropExpr::atomic(a.left)}, PropExpr::inverse(a.right)});
          out.push_back(TboxEntry::RoleChain{{PropExpr::atomic(a.right)}, PropExpr::inverse(a.left)});
          break;
        }
        case K::TransitiveObjectProperty: {
          const auto p = PropExpr::atomic(ax.as<core::CoreAxiom::TransitiveObjectProperty>().property);
          // Transitivity written as a composition: two P steps in a row imply one P step.
          out.push_back(TboxEntry::RoleChain{{p, p}, p});
          break;
        }
        case K::SubClassOfExistential: {
          const auto& a = ax.as<core::CoreAxiom::SubClassOfExistential>();
          // The filler is interned first, since the existential stores its id.
          sub(atomic(a.subclass), intern(ClassExpr::Some{PropExpr::atomic(a.property), atomic(a.filler)}));
          break;
        }
        case K::ClassAssertion: {
          const auto& a = ax.as<core::CoreAxiom::ClassAssertion>();
          // An assertion about an individual becomes an inclusion: i in C is {i} ⊑ C.
          sub(nominal(a.individual), atomic(a.cls));
          break;
        }
        case K::ObjectPropertyAssertion: {
          const auto& a = ax.as<core::CoreAxiom::ObjectPropertyAssertion>();
          const CeId s = nominal(a.subject);
          const CeId o = nominal(a.object);
          out.push_back(TboxEntry::Domain{PropExpr::atomic(a.property), o, s});
          break;
        }
        // Other kinds add no entry here. Compiler::collect_roles reads symmetric and asymmetric
        // properties from the axioms directly.
        default: break;
      }
    }
    const std::size_t dl_count = onto.dl_store().axioms.size();
    for (std::size_t i = 0; i < dl_count; ++i) {
      // A copy again, for the same reason as in the first loop.
      const core::DlAxiom ax = onto.dl_store().axioms[i];
      using D = core::DlAxiom::Kind;
      switch (ax.kind()) {
        case D::SubClassOf: {
          const auto& a = ax.as<core::DlAxiom::SubClassOf>();
          // DL axioms already carry expression ids from this store, so unlike the told axioms
          // nothing is wrapped in atomic().
          sub(a.sub, a.sup);
          break;
        }
        case D::EquivalentClasses: equivalent(ax.as<core::DlAxiom::EquivalentClasses>().members); break;
        case D::DisjointClasses: disjoint(ax.as<core::DlAxiom::DisjointClasses>().members); break;
        case D::ObjectPropertyDomain: {
          const auto& a = ax.as<core::DlAxiom::ObjectPropertyDomain>();
          out.push_back(TboxEntry::Domain{PropExpr::atomic(a.property), top(), a.domain});
          break;
        }
        case D::ObjectPropertyRange: {
          const auto& a = ax.as<core::DlAxiom::ObjectPropertyRange>();
          out.push_back(TboxEntry::Range{PropExpr::atomic(a.property), top(), a.range});
          break;
        }
        case D::SubObjectPropertyOf: {
          const auto& a = ax.as<core::DlAxiom::SubObjectPropertyOf>();
          role_inclusion(a.sub, a.sup);
          break;
        }
        case D::SubObjectPropertyChain: {
          const auto& a = ax.as<core::DlAxiom::SubObjectPropertyChain>();
          // A chain of one link is a plain inclusion, and role_inclusion stores it as SubRole when
          // both sides are atomic.
          if (a.chain.size() == 1) role_inclusion(a.chain[0], a.super_property);
          else out.push_back(TboxEntry::RoleChain{a.chain, a.super_property});
          break;
        }
        case D::TransitiveObjectProperty: {
          // Already a PropExpr, so an inverse property keeps its direction through all three
          // places.
          const auto p = ax.as<core::DlAxiom::TransitiveObjectProperty>().property;
          out.push_back(TboxEntry::RoleChain{{p, p}, p});
          break;
        }
        case D::HasKey: {
          const auto& a = ax.as<core::DlAxiom::HasKey>();
          out.push_back(TboxEntry::HasKey{a.object_properties, a.data_properties, a.cls});
          break;
        }
        case D::ClassAssertion: {
          const auto& a = ax.as<core::DlAxiom::ClassAssertion>();
          sub(nominal(a.individual), a.cls);
          break;
        }
        case D::ObjectPropertyAssertion: {
          const auto& a = ax.as<core::DlAxiom::ObjectPropertyAssertion>();
          const CeId s = nominal(a.subject);
          const CeId o = nominal(a.object);
          // An inverse assertion is the plain one read backwards.
          if (a.property.is_atomic()) out.push_back(TboxEntry::Domain{a.property, o, s});
          else out.push_back(TboxEntry::Domain{PropExpr::atomic(a.property.id), s, o});
          break;
        }
        case D::DisjointObjectProperties: {
          const auto& m = ax.as<core::DlAxiom::DisjointObjectProperties>().members;
          // Pairs as in disjoint(), but the members stay PropExpr, so P and P⁻ remain different
          // properties here.
          for (std::size_t x = 0; x < m.size(); ++x)
            for (std::size_t y = x + 1; y < m.size(); ++y) out.push_back(TboxEntry::DisjointRoles{m[x], m[y]});
          break;
        }
        default: break;
      }
    }
  }
};

CeId complement_rec(core::DlStore& store, CeId ce, int depth) {
  if (ce >= store.expressions.size() || depth > 256) return core::intern_class_expr(store, ClassExpr::Not{ce});
  const ClassExpr e = store.expressions[ce];
  auto rec = [&](CeId c) { return complement_rec(store, c, depth + 1); };
  using K = ClassExpr::Kind;
  switch (e.kind()) {
    case K::Top: return core::intern_class_expr(store, ClassExpr::Bottom{});
    case K::Bottom: return core::intern_class_expr(store, ClassExpr::Top{});
    case K::Not: return e.as<ClassExpr::Not>().operand;
    case K::And: {
      std::vector<CeId> ops;
      for (CeId c : e.as<ClassExpr::And>().operands) ops.push_back(rec(c));
      return core::intern_class_expr(store, ClassExpr::Or{std::move(ops)});
    }
    case K::Or: {
      std::vector<CeId> ops;
      for (CeId c : e.as<ClassExpr::Or>().operands) ops.push_back(rec(c));
      return core::intern_class_expr(store, ClassExpr::And{std::move(ops)});
    }
    case K::Some: {
      const auto& s = e.as<ClassExpr::Some>();
      return core::intern_class_expr(store, ClassExpr::All{s.property, rec(s.filler)});
    }
    case K::All: {
      const auto& s = e.as<ClassExpr::All>();
      return core::intern_class_expr(store, ClassExpr::Some{s.property, rec(s.filler)});
    }
    case K::MinCardinality: {
      const auto& m = e.as<ClassExpr::MinCardinality>();
      if (m.n == 0) return core::intern_class_expr(store, ClassExpr::Bottom{});
      return core::intern_class_expr(store, ClassExpr::MaxCardinality{m.n - 1, m.property, m.filler});
    }
    case K::MaxCardinality: {
      const auto& m = e.as<ClassExpr::MaxCardinality>();
      if (m.n == 0xFFFFFFFFu) return core::intern_class_expr(store, ClassExpr::Not{ce});
      return core::intern_class_expr(store, ClassExpr::MinCardinality{m.n + 1, m.property, m.filler});
    }
    default: return core::intern_class_expr(store, ClassExpr::Not{ce});
  }
}

// What a preparation stopped by the cancel token gives: the refusal of a
// cancelled run, never a part of the ontology taken for the whole.
std::unexpected<TableauError> cancelled_error() {
  // The reason is kept per thread and overwritten by the next refusal, so it has to be read on
  // this thread before another run is refused.
  detail::set_refusal_reason("cancelled");
  return std::unexpected(TableauError::budget(0));
}

}  // namespace

// Changes the ontology it is given: expressions interned on the way stay in its store, even when
// the run is cancelled and the entries are dropped.
TableauResult<std::vector<TboxEntry>> build_tableau_tbox(core::CoreOntology& ontology) {
  TboxBuilder b{ontology, {}};
  b.run();
  if (b.cancelled) return cancelled_error();
  // `b.out` is a member, not a local variable, so without the explicit move the whole vector would
  // be copied.
  return std::move(b.out);
}

std::vector<TboxEntry> clone_tbox_entries(const std::vector<TboxEntry>& entries) { return entries; }

TableauResult<PreparedOntology> prepare_alc(const core::CoreOntology& ontology) {
  PreparedOntology p;
  // Building writes to the ontology and the argument is const, so from here on the work uses the
  // copy, whose store the entry ids refer to.
  p.ontology = ontology;
  auto tbox = build_tableau_tbox(p.ontology);
  if (!tbox) return std::unexpected(tbox.error());
  p.tbox = std::move(*tbox);
  // Compiled after the entries are built, so the compiler sees the store with the expressions they
  // added.
  p.compiled = detail::compile_kb(p.ontology);
  // The compiler reports an early stop by this flag, not by an error, so it must be tested before
  // `p` is handed out.
  if (p.compiled->cut_short) return cancelled_error();
  return p;
}

}  // namespace kavrendil::tableau
