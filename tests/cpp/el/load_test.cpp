// The load of a large ontology read on several threads against the same
// load on one and against the told edges added one by one to their lists
// (as later additions are): the same concepts, and per concept the same told
// superclasses, existentials and intersections in the same order; and the
// same again after additions to each.
#include <gtest/gtest.h>

#include <random>

#include "../../../bench/el/generator.hpp"
#include "el/el.hpp"
#include "el/engine.hpp"

namespace kavrendil {
namespace {

using el::detail::Cid;
using el::detail::Engine;

// The generated terminology with what the placing must sort out: a class
// with more told superclasses than a block's header counts, another with
// more than a scan for duplicates covers, and edges told twice (once as a
// told axiom, once in the DL store). Both classes are leaves of the is-a
// tree: nothing else inherits their many superclasses.
constexpr std::size_t kMany = 19990;

// Declares entities of the given kinds under `base`.
auto declarer(core::CoreOntology& o, std::string base) {
  return [&o, base = std::move(base)](const std::string& name, core::EntityKind kind) {
    return core::declare_entity(o, base + name, kind).value();
  };
}

// DL axioms after the generator's: axioms the parallel load leaves to one
// by one (an assertion, a self restriction, a disjointness between
// expressions, a chain), then two long runs of class axioms split by one
// more such axiom. Their expressions nest and come back across blocks and
// runs, use properties first met there, owl:Thing and expressions outside
// EL. Without `equivalences`, a definition's place takes an inclusion.
void add_dl_runs(bench::GeneratedOntology& g, bool equivalences = true) {
  auto& o = g.ontology;
  auto& dl = core::dl_store_mut(o);
  auto atom = [&](core::EntityId e) { return core::intern_class_expr(dl, core::ClassExpr::Atomic{e}); };
  auto some = [&](core::EntityId p, core::CeId f) {
    return core::intern_class_expr(dl, core::ClassExpr::Some{core::PropExpr::atomic(p), f});
  };
  auto both = [&](core::CeId a, core::CeId b) { return core::intern_class_expr(dl, core::ClassExpr::And{{a, b}}); };
  const auto declare = declarer(o, "http://example.org/load#");
  const core::EntityId q = declare("q", core::EntityKind::ObjectProperty);
  const core::EntityId r = declare("r", core::EntityKind::ObjectProperty);
  const core::EntityId a = declare("a", core::EntityKind::Individual);
  const core::EntityId p = g.properties[1];
  auto& c = g.classes;
  auto one_by_one_axioms = [&](std::size_t i) {
    core::dl_store_push_axiom(dl, core::DlAxiom::ClassAssertion{a, atom(c[i])});
    core::dl_store_push_axiom(dl, core::DlAxiom::SubClassOf{atom(c[i + 1]), core::intern_class_expr(dl, core::ClassExpr::HasSelf{q})});
    core::dl_store_push_axiom(dl, core::DlAxiom::DisjointClasses{{atom(c[i + 2]), some(r, atom(c[i + 3]))}});
    core::dl_store_push_axiom(dl, core::DlAxiom::SubObjectPropertyChain{
                                      {core::PropExpr::atomic(p), core::PropExpr::atomic(q)}, core::PropExpr::atomic(r)});
  };
  std::mt19937 rng(7);
  // Leaves of the is-a tree (fan-out 4), where no subclass inherits the
  // runs' definitions.
  const std::size_t leaves = c.size() / 4 + 1;
  std::uniform_int_distribution<std::size_t> any(leaves + 50, std::min<std::size_t>(c.size(), kMany) - 1),
      pool(leaves, leaves + 49);
  const core::CeId top = core::intern_class_expr(dl, core::ClassExpr::Top{});
  auto run = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const core::CeId inner = both(atom(c[pool(rng)]), some(q, atom(c[pool(rng)])));
      const core::CeId outer = some(r, inner);
      const core::EntityId x = c[any(rng)];
      if (i % 500 == 7) {
        const core::CeId no = core::intern_class_expr(dl, core::ClassExpr::Not{atom(x)});
        core::dl_store_push_axiom(dl, core::DlAxiom::SubClassOf{both(no, outer), atom(c[pool(rng)])});
      } else if (i % 3 == 0) {
        core::dl_store_push_axiom(dl, core::DlAxiom::SubClassOf{atom(x), outer});
      } else if (i % 3 == 1) {
        const core::CeId lhs = both(atom(x), i % 7 == 1 ? some(q, top) : outer);
        core::dl_store_push_axiom(dl, core::DlAxiom::SubClassOf{lhs, atom(c[pool(rng)])});
      } else if (equivalences) {
        core::dl_store_push_axiom(dl, core::DlAxiom::EquivalentClasses{{atom(x), inner, some(r, atom(c[any(rng)]))}});
      } else {
        core::dl_store_push_axiom(dl, core::DlAxiom::SubClassOf{inner, atom(x)});
      }
    }
  };
  one_by_one_axioms(300);
  run(5000);
  one_by_one_axioms(400);
  run(5000);
}

// Told axioms after the generator's: a run of subclass and existential
// axioms over properties first met in it (in different blocks, and again in
// later ones), with a class below itself and a removed axiom in it; then
// axioms a parallel load leaves to one by one (an assertion, which makes a
// concept, an equivalence, a domain over a new property) and a second run.
// Their edges go from leaves of the is-a tree to a few other leaves: no
// cycle, and nothing inherits them.
void add_told_runs(bench::GeneratedOntology& g) {
  auto& o = g.ontology;
  const auto declare = declarer(o, "http://example.org/told#");
  const core::EntityId p1 = declare("p1", core::EntityKind::ObjectProperty);
  const core::EntityId p2 = declare("p2", core::EntityKind::ObjectProperty);
  const core::EntityId p3 = declare("p3", core::EntityKind::ObjectProperty);
  const core::EntityId a = declare("a", core::EntityKind::Individual);
  const auto& c = g.classes;
  const std::size_t leaves = c.size() / 4 + 1, span = kMany - leaves - 50;
  auto run = [&](std::size_t count, std::size_t shift) {
    for (std::size_t i = 0; i < count; ++i) {
      const core::EntityId x = c[leaves + 50 + (7 * i + shift) % span], y = c[leaves + (13 * i + 1) % 50];
      if (i == 5000) (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{x, x});
      if (i == 6000) {
        auto dead = core::add_axiom(o, core::CoreAxiom::SubClassOfExistential{x, p3, y});
        if (dead) (void)core::remove_axiom(o, *dead);
      }
      if (i % 2 == 0) {
        (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{x, y});
        continue;
      }
      const core::EntityId p = i > 6000 && i % 10 == 3 ? p1 : i > 2500 && i % 10 == 5 ? p2 : g.properties[2];
      (void)core::add_axiom(o, core::CoreAxiom::SubClassOfExistential{x, p, y});
    }
  };
  run(10000, 0);
  (void)core::add_axiom(o, core::CoreAxiom::ClassAssertion{a, c[5]});
  (void)core::add_axiom(o, core::CoreAxiom::EquivalentClasses{{c[leaves + 60], c[leaves + 61]}});
  (void)core::add_axiom(o, core::CoreAxiom::ObjectPropertyDomain{p3, c[leaves + 1]});
  run(9000, 3);
}

bench::GeneratedOntology large_ontology(std::uint32_t seed, bool shuffled, bool dl_runs = true) {
  auto g = bench::generate_el_ontology(20000, seed, shuffled);
  auto& o = g.ontology;
  auto& dl = core::dl_store_mut(o);
  auto atom = [&](core::EntityId e) { return core::intern_class_expr(dl, core::ClassExpr::Atomic{e}); };
  const core::EntityId many = g.classes[kMany], some = g.classes[kMany + 1];
  for (std::size_t i = 0; i < 5000; ++i) (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{many, g.classes[100 + i]});
  for (std::size_t i = 0; i < 100; ++i) {
    const core::EntityId sup = g.classes[200 + 3 * i];
    (void)core::add_axiom(o, core::CoreAxiom::SubClassOf{some, sup});
    core::dl_store_push_axiom(dl, core::DlAxiom::SubClassOf{atom(some), atom(sup)});
    core::dl_store_push_axiom(dl, core::DlAxiom::SubClassOf{atom(many), atom(g.classes[100 + 7 * i])});
  }
  add_told_runs(g);
  if (dl_runs) add_dl_runs(g);
  core::clear_change_log(o);
  return g;
}

// Every told axiom and DL axiom added to the lists one by one (the log of
// the first load closed before anything is told).
el::ElIndex list_loaded(const core::CoreOntology& o) {
  el::ElIndex index(o);
  Engine& e = index.engine();
  e.place_told();
  const auto& store = o.axiom_store();
  for (core::AxiomId id = 0; id < store.axioms().size(); ++id)
    if (store.is_told_live(id)) e.load_told_axiom(store.axioms()[id], id);
  for (std::size_t k = 0; k < o.dl_store().axioms.size(); ++k) e.load_dl_axiom(o.dl_store(), static_cast<std::uint32_t>(k));
  e.queue_class_contexts(o);
  return index;
}

void expect_same_told(const Engine& a, const Engine& b) {
  ASSERT_EQ(a.concept_count(), b.concept_count());
  for (Cid c = 0; c < a.concept_count(); ++c) {
    ASSERT_EQ(a.info(c).ext, b.info(c).ext) << "concept " << c;
    const Engine::ToldLists x = a.told_lists(c), y = b.told_lists(c);
    ASSERT_EQ(x.sups.size(), y.sups.size()) << "concept " << c;
    for (std::size_t i = 0; i < x.sups.size(); ++i) {
      EXPECT_EQ(x.sups[i].to, y.sups[i].to) << "concept " << c;
      EXPECT_EQ(x.sups[i].kind, y.sups[i].kind) << "concept " << c;
    }
    ASSERT_EQ(x.exists.size(), y.exists.size()) << "concept " << c;
    for (std::size_t i = 0; i < x.exists.size(); ++i) {
      EXPECT_EQ(x.exists[i].p, y.exists[i].p) << "concept " << c;
      EXPECT_EQ(x.exists[i].filler, y.exists[i].filler) << "concept " << c;
      EXPECT_EQ(x.exists[i].kind, y.exists[i].kind) << "concept " << c;
    }
    EXPECT_EQ(x.conj, y.conj) << "concept " << c;
  }
}

void expect_same_subsumers(const Engine& a, const Engine& b) {
  ASSERT_EQ(a.concept_count(), b.concept_count());
  for (Cid c = 0; c < a.concept_count(); ++c) {
    const auto *x = a.context(c), *y = b.context(c);
    ASSERT_EQ(x == nullptr, y == nullptr) << "concept " << c;
    if (x == nullptr) continue;
    std::vector<Cid> sx(x->subs.begin(), x->subs.end()), sy(y->subs.begin(), y->subs.end());
    std::sort(sx.begin(), sx.end());
    std::sort(sy.begin(), sy.end());
    EXPECT_EQ(sx, sy) << "concept " << c;
  }
}

// The concepts of the DL axioms as loaded: their fields and rule bits, the
// intersections and the left-side existentials in their order.
// `placed`: both placed their told edges in blocks (the bits then say the
// same).
void expect_same_dl_tables(const Engine& a, const Engine& b, bool placed) {
  ASSERT_EQ(a.concept_count(), b.concept_count());
  for (Cid c = 0; c < a.concept_count(); ++c) {
    const auto &x = a.info(c), &y = b.info(c);
    ASSERT_EQ(x.ext, y.ext) << "concept " << c;
    EXPECT_EQ(x.kind, y.kind) << "concept " << c;
    EXPECT_EQ(x.pos_done, y.pos_done) << "concept " << c;
    EXPECT_EQ(x.neg_done, y.neg_done) << "concept " << c;
    EXPECT_EQ(x.neg_some, y.neg_some) << "concept " << c;
    EXPECT_EQ(x.some_p, y.some_p) << "concept " << c;
    EXPECT_EQ(x.some_filler, y.some_filler) << "concept " << c;
    if (placed) EXPECT_EQ(a.rule_bits(c), b.rule_bits(c)) << "concept " << c;
    EXPECT_EQ(a.needs_context(c), b.needs_context(c)) << "concept " << c;
  }
  ASSERT_EQ(a.conjunctions().size(), b.conjunctions().size());
  for (std::size_t i = 0; i < a.conjunctions().size(); ++i) {
    EXPECT_EQ(a.conjunctions()[i].result, b.conjunctions()[i].result) << "intersection " << i;
    EXPECT_EQ(a.conjunctions()[i].ops, b.conjunctions()[i].ops) << "intersection " << i;
  }
  EXPECT_EQ(a.logged_left_existentials(), b.logged_left_existentials());
}

class ParallelLoad : public ::testing::TestWithParam<std::uint32_t> {};

// Even seeds declare the classes in a shuffled order: the concepts are
// numbered in the told order then, from the axioms read side by side.
TEST_P(ParallelLoad, SameToldListsAsOneThreadAndAsTheLists) {
  const bool shuffled = GetParam() % 2 == 0;
  const auto g = large_ontology(GetParam(), shuffled);
  const el::ElIndex many = el::build_el_index(g.ontology, 8);
  ASSERT_TRUE(many.engine().placed_parallel());
  EXPECT_EQ(many.engine().identity_limit() == 0, shuffled);
  const el::ElIndex one = el::build_el_index(g.ontology, 1);
  EXPECT_FALSE(one.engine().placed_parallel());
  EXPECT_TRUE(many.engine().loaded_dl_parallel());
  EXPECT_FALSE(one.engine().loaded_dl_parallel());
  EXPECT_TRUE(many.engine().loaded_told_parallel());
  EXPECT_FALSE(one.engine().loaded_told_parallel());
  expect_same_told(many.engine(), one.engine());
  expect_same_dl_tables(many.engine(), one.engine(), true);
  const el::ElIndex listed = list_loaded(g.ontology);
  expect_same_told(many.engine(), listed.engine());
  expect_same_dl_tables(many.engine(), listed.engine(), false);
  // The overflowing class keeps its edges whole (in the lists).
  const Cid big = many.engine().entity_cid(g.classes[kMany]);
  EXPECT_GE(many.engine().told_lists(big).sups.size(), 5000u);
}

TEST_P(ParallelLoad, SameAfterAdditions) {
  auto g = large_ontology(GetParam(), GetParam() % 2 == 0, false);
  el::ElIndex many = el::build_el_index(g.ontology, 8);
  ASSERT_TRUE(many.engine().placed_parallel());
  ASSERT_TRUE(many.engine().loaded_dl_parallel());
  el::ElIndex one = el::build_el_index(g.ontology, 1);
  for (el::ElIndex* index : {&many, &one}) {
    index->engine().compress = true;
    el::saturate_el(*index);
  }
  expect_same_subsumers(many.engine(), one.engine());
  // Additions: told edges to and from loaded classes, a new definition.
  const core::AxiomId from = static_cast<core::AxiomId>(g.ontology.axiom_store().axioms().size());
  const std::size_t from_dl = g.ontology.dl_store().axioms.size();
  std::mt19937 rng(GetParam());
  std::uniform_int_distribution<std::size_t> cls(0, g.classes.size() - 1);
  auto& dl = core::dl_store_mut(g.ontology);
  auto atom = [&](core::EntityId e) { return core::intern_class_expr(dl, core::ClassExpr::Atomic{e}); };
  for (int i = 0; i < 40; ++i) {
    (void)core::add_axiom(g.ontology, core::CoreAxiom::SubClassOf{g.classes[cls(rng)], g.classes[cls(rng)]});
    (void)core::add_axiom(g.ontology, core::CoreAxiom::SubClassOfExistential{g.classes[cls(rng)], g.properties[0],
                                                                             g.classes[cls(rng)]});
    const auto some = core::intern_class_expr(
        dl, core::ClassExpr::Some{core::PropExpr::atomic(g.properties[1]), atom(g.classes[cls(rng)])});
    const auto def = core::intern_class_expr(dl, core::ClassExpr::And{{atom(g.classes[cls(rng)]), some}});
    core::dl_store_push_axiom(dl, core::DlAxiom::EquivalentClasses{{atom(g.classes[cls(rng)]), def}});
  }
  for (el::ElIndex* index : {&many, &one}) {
    index->add_axioms(g.ontology, from, {}, from_dl);
    el::saturate_el(*index);
  }
  expect_same_told(many.engine(), one.engine());
  expect_same_subsumers(many.engine(), one.engine());
}

// The runs classified, on a smaller terminology and with inclusions for
// the equivalences (whose saturation takes minutes): the same subsumers
// from a load on several threads as on one.
TEST_P(ParallelLoad, SameSubsumersAfterNestedRuns) {
  auto g = bench::generate_el_ontology(3000, GetParam(), GetParam() % 2 == 0);
  add_dl_runs(g, false);
  el::ElIndex many = el::build_el_index(g.ontology, 8);
  ASSERT_TRUE(many.engine().loaded_dl_parallel());
  el::ElIndex one = el::build_el_index(g.ontology, 1);
  expect_same_dl_tables(many.engine(), one.engine(), true);
  for (el::ElIndex* index : {&many, &one}) {
    index->engine().compress = true;
    el::saturate_el(*index);
  }
  expect_same_subsumers(many.engine(), one.engine());
}

INSTANTIATE_TEST_SUITE_P(Seeds, ParallelLoad, ::testing::Values(1u, 2u));

}  // namespace
}  // namespace kavrendil
