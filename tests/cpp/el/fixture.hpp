/*
 * Turns short names into declared entities, axioms and class expressions of one ontology, so a
 * test can state its input in a few calls. Helpers taking names declare them on the way, and a
 * name used again stands for the same entity. Named-class and assertion helpers go through add
 * into the core axioms, while nested expressions are interned in the DL store and joined by gci,
 * dl_equiv or dl. Expression ids belong to the store of the Onto that made them and must not be
 * mixed between two of them.
 */
#pragma once
// Small ontologies built directly through the core API.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/dl_store.hpp"
#include "core/ontology.hpp"

namespace kavrendil::testing {

inline std::string iri(const std::string& name) {
  if (name == "Thing") return "http://www.w3.org/2002/07/owl#Thing";
  if (name == "Nothing") return "http://www.w3.org/2002/07/owl#Nothing";
  if (name == "topObjectProperty") return "http://www.w3.org/2002/07/owl#topObjectProperty";
  if (name == "bottomObjectProperty") return "http://www.w3.org/2002/07/owl#bottomObjectProperty";
  return "http://example.org/t#" + name;
}

struct Onto {
  core::CoreOntology o;

  // A failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
  // value. The test then carries on with id 0, so later failures may be mere consequences of the
  // first.
  core::EntityId declare(const std::string& name, core::EntityKind kind) {
    auto r = core::declare_entity(o, iri(name), kind);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r.value_or(0);
  }
  core::EntityId cls(const std::string& n) { return declare(n, core::EntityKind::Class); }
  core::EntityId prop(const std::string& n) { return declare(n, core::EntityKind::ObjectProperty); }
  core::EntityId ind(const std::string& n) { return declare(n, core::EntityKind::Individual); }

  // Reports a refused axiom the same way and returns 0 for it.
  core::AxiomId add(core::CoreAxiom ax) {
    auto r = core::add_axiom(o, std::move(ax));
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r.value_or(0);
  }
  core::AxiomId sub(const std::string& a, const std::string& b) {
    // Braces evaluate left to right, so a is declared before b. Tests that compare sorted id lists
    // depend on this declaration order.
    return add(core::CoreAxiom::SubClassOf{cls(a), cls(b)});
  }
  core::AxiomId equiv(std::vector<std::string> names) {
    std::vector<core::EntityId> ids;
    // Declares new names in the order listed, which therefore need not be alphabetical.
    for (auto& n : names) ids.push_back(cls(n));
    return add(core::CoreAxiom::EquivalentClasses{ids});
  }
  core::AxiomId disjoint(std::vector<std::string> names) {
    std::vector<core::EntityId> ids;
    for (auto& n : names) ids.push_back(cls(n));
    return add(core::CoreAxiom::DisjointClasses{ids});
  }
  // States that a is below "some p . f" with named classes, without using the DL store.
  core::AxiomId ex(const std::string& a, const std::string& p, const std::string& f) {
    return add(core::CoreAxiom::SubClassOfExistential{cls(a), prop(p), cls(f)});
  }
  core::AxiomId subprop(const std::string& p, const std::string& q) {
    return add(core::CoreAxiom::SubObjectPropertyOf{prop(p), prop(q)});
  }
  core::AxiomId domain(const std::string& p, const std::string& c) {
    return add(core::CoreAxiom::ObjectPropertyDomain{prop(p), cls(c)});
  }
  core::AxiomId range(const std::string& p, const std::string& c) {
    return add(core::CoreAxiom::ObjectPropertyRange{prop(p), cls(c)});
  }
  core::AxiomId transitive(const std::string& p) {
    return add(core::CoreAxiom::TransitiveObjectProperty{prop(p)});
  }
  core::AxiomId type(const std::string& i, const std::string& c) {
    return add(core::CoreAxiom::ClassAssertion{ind(i), cls(c)});
  }
  core::AxiomId rel(const std::string& a, const std::string& p, const std::string& b) {
    return add(core::CoreAxiom::ObjectPropertyAssertion{ind(a), prop(p), ind(b)});
  }
  core::AxiomId same(std::vector<std::string> names) {
    std::vector<core::EntityId> ids;
    for (auto& n : names) ids.push_back(ind(n));
    return add(core::CoreAxiom::SameIndividual{ids});
  }

  // DL expressions.
  core::CeId c(const std::string& n) { return core::intern_class_expr(core::dl_store_mut(o), core::ClassExpr::Atomic{cls(n)}); }
  core::CeId top() { return core::intern_class_expr(core::dl_store_mut(o), core::ClassExpr::Top{}); }
  core::CeId bottom() { return core::intern_class_expr(core::dl_store_mut(o), core::ClassExpr::Bottom{}); }
  core::CeId some(const std::string& p, core::CeId f) {
    // The property is declared in its own statement, before the mutable DL store is fetched.
    auto pid = prop(p);
    return core::intern_class_expr(core::dl_store_mut(o), core::ClassExpr::Some{core::PropExpr::atomic(pid), f});
  }
  core::CeId all(const std::string& p, core::CeId f) {
    auto pid = prop(p);
    return core::intern_class_expr(core::dl_store_mut(o), core::ClassExpr::All{core::PropExpr::atomic(pid), f});
  }
  // A nominal with a single member; sets of two or more are outside OWL EL.
  core::CeId one(const std::string& i) {
    return core::intern_class_expr(core::dl_store_mut(o), core::ClassExpr::OneOf{{ind(i)}});
  }
  core::CeId conj(std::vector<core::CeId> ops) {
    return core::intern_class_expr(core::dl_store_mut(o), core::ClassExpr::And{std::move(ops)});
  }
  core::CeId disj(std::vector<core::CeId> ops) {
    return core::intern_class_expr(core::dl_store_mut(o), core::ClassExpr::Or{std::move(ops)});
  }
  // Returns the position in the DL store's axiom list, which is not an AxiomId as returned by add.
  // The push comes first, so size() - 1 is the new entry.
  std::uint32_t dl(core::DlAxiom ax) {
    auto& s = core::dl_store_mut(o);
    core::dl_store_push_axiom(s, std::move(ax));
    return static_cast<std::uint32_t>(s.axioms.size() - 1);
  }
  // Takes arbitrary expressions on both sides, where sub takes two class names.
  std::uint32_t gci(core::CeId l, core::CeId r) { return dl(core::DlAxiom::SubClassOf{l, r}); }
  // r1 o .. o rn below s.
  std::uint32_t chain(const std::vector<std::string>& ps, const std::string& s) {
    std::vector<core::PropExpr> c;
    for (const auto& p : ps) c.push_back(core::PropExpr::atomic(prop(p)));
    return dl(core::DlAxiom::SubObjectPropertyChain{std::move(c), core::PropExpr::atomic(prop(s))});
  }
  std::uint32_t dl_equiv(std::vector<core::CeId> m) { return dl(core::DlAxiom::EquivalentClasses{std::move(m)}); }

  // Looks up without declaring and dereferences the result unchecked, so the name must already
  // have been used in this ontology.
  core::EntityId id(const std::string& n) { return *core::find_entity(o, iri(n)); }
  std::string name(core::EntityId e) {
    auto text = core::iri_text(o, o.entity_registry().records[e].iri);
    std::string s(text ? *text : "?");
    auto pos = s.find('#');
    return pos == std::string::npos ? s : s.substr(pos + 1);
  }
};

}  // namespace kavrendil::testing
