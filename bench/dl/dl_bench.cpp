// DL reasoner figures: classification of the pizza ontologies and of
// generated DL ontologies, consistency of a generated ABox, and how closely a
// bounded run's time-out follows its budget. Reports wall time and peak
// memory. Usage: dl_bench [classes] [individuals] [file ...] (default 800
// 10000); each file is classified too (a large terminology with a few
// axioms outside EL, say, which takes the DL engine's road).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "core/cancel.hpp"
#include "core/dl_store.hpp"
#include "core/entity.hpp"
#include "core/ontology.hpp"
#include "dl/bounded.hpp"
#include "dl/classify.hpp"
#include "dl/consistency.hpp"
#include "parser/load.hpp"
#include "tableau/tableau.hpp"
#include "peak_memory.hpp"

namespace {

using namespace kavrendil;
using core::ClassExpr;
using core::DlAxiom;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct Builder {
  core::CoreOntology o;
  core::EntityId cls(std::size_t i) { return *core::declare_entity(o, fmt::format("http://example.org/C{}", i), core::EntityKind::Class); }
  core::EntityId ind(std::size_t i) { return *core::declare_entity(o, fmt::format("http://example.org/a{}", i), core::EntityKind::Individual); }
  core::EntityId prop(const char* n) { return *core::declare_entity(o, fmt::format("http://example.org/{}", n), core::EntityKind::ObjectProperty); }
  core::CeId ce(ClassExpr e) { return core::intern_class_expr(core::dl_store_mut(o), std::move(e)); }
  core::CeId atom(core::EntityId c) { return ce(ClassExpr::Atomic{c}); }
  void axiom(DlAxiom a) { core::dl_store_push_axiom(core::dl_store_mut(o), std::move(a)); }
};

// A tree of named classes with existential and universal restrictions (with
// DL_BENCH_UNIONS set each parent is also below the union of its two
// children; with DL_BENCH_DEFINED set every seventh class gets a definition).
core::CoreOntology generate_tbox(std::size_t n) {
  Builder b;
  const core::EntityId r = b.prop("r");
  const core::EntityId s = b.prop("s");
  std::vector<core::EntityId> c;
  for (std::size_t i = 0; i < n; ++i) c.push_back(b.cls(i));
  for (std::size_t i = 1; i < n; ++i) {
    (void)core::add_axiom(b.o, core::CoreAxiom{core::CoreAxiom::SubClassOf{c[i], c[(i - 1) / 2]}});
  }
  for (std::size_t i = 1; i + 1 < n; i += 2) {
    // Parent below the union of its two children; a child with an r-link to
    // its sibling and all s-links into the parent.
    const core::EntityId parent = c[(i - 1) / 2];
    if (std::getenv("DL_BENCH_UNIONS")) {
      b.axiom(DlAxiom::SubClassOf{b.atom(parent), b.ce(ClassExpr::Or{{b.atom(c[i]), b.atom(c[i + 1])}})});
    }
    b.axiom(DlAxiom::SubClassOf{b.atom(c[i]), b.ce(ClassExpr::Some{core::PropExpr::atomic(r), b.atom(c[i + 1])})});
    b.axiom(DlAxiom::SubClassOf{b.atom(c[i + 1]), b.ce(ClassExpr::All{core::PropExpr::atomic(s), b.atom(parent)})});
  }
  // Defined classes: D_i = C_i and some r.C_{i+1} (with DL_BENCH_DEFINED set).
  for (std::size_t i = 0; std::getenv("DL_BENCH_DEFINED") && i + 1 < n; i += 7) {
    const core::EntityId d = *core::declare_entity(b.o, fmt::format("http://example.org/D{}", i), core::EntityKind::Class);
    b.axiom(DlAxiom::EquivalentClasses{{b.atom(d), b.ce(ClassExpr::And{{b.atom(c[i]), b.ce(ClassExpr::Some{core::PropExpr::atomic(r), b.atom(c[i + 1])})}})}});
  }
  return std::move(b.o);
}

// n individuals in a chain of r-links over a small DL TBox.
core::CoreOntology generate_abox(std::size_t n) {
  Builder b;
  const core::EntityId r = b.prop("r");
  std::vector<core::EntityId> c;
  for (std::size_t i = 0; i < 8; ++i) c.push_back(b.cls(i));
  b.axiom(DlAxiom::SubClassOf{b.atom(c[0]), b.ce(ClassExpr::Or{{b.atom(c[1]), b.atom(c[2])}})});
  b.axiom(DlAxiom::SubClassOf{b.atom(c[1]), b.ce(ClassExpr::All{core::PropExpr::atomic(r), b.atom(c[3])})});
  b.axiom(DlAxiom::SubClassOf{b.atom(c[2]), b.ce(ClassExpr::All{core::PropExpr::atomic(r), b.atom(c[4])})});
  b.axiom(DlAxiom::DisjointClasses{{b.atom(c[5]), b.atom(c[6])}});
  for (std::size_t i = 0; i < n; ++i) {
    const core::EntityId a = b.ind(i);
    (void)core::add_axiom(b.o, core::CoreAxiom{core::CoreAxiom::ClassAssertion{a, c[i % 3 == 0 ? 0 : 5 + (i % 2)]}});
    if (i > 0) (void)core::add_axiom(b.o, core::CoreAxiom{core::CoreAxiom::ObjectPropertyAssertion{b.ind(i - 1), r, a}});
  }
  return std::move(b.o);
}

void report_classify(const std::string& name, const core::CoreOntology& o) {
  const auto start = std::chrono::steady_clock::now();
  auto t = dl::classify_dl_default(o);
  const double secs = seconds_since(start);
  if (t) {
    fmt::print("classify {}: {:.3f} s, {} subsumptions, {} unsatisfiable, tableau route {}{}, peak {} MiB\n", name,
               secs, t->subsumptions.size(), t->unsatisfiable.size(), dl::last_classify_route().tableau,
               dl::last_classify_route().single_thread_retry ? " (retried on one thread after the memory cap)" : "",
               kavrendil::bench::peak_rss_mib());
  } else {
    fmt::print("classify {}: {:.3f} s, declined: {}\n", name, secs, t.error().display());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t classes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 800;
  const std::size_t individuals = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10000;
  for (const char* file : {"pizza-2016.owl", "pizza-2025.owl"}) {
    auto o = parser::load_ontology(fmt::format("{}/pizza/{}", KAVRENDIL_SHARED_DATA_DIR, file));
    if (o) report_classify(file, *o);
  }
  for (std::size_t n : {classes / 4, classes}) report_classify(fmt::format("generated {} classes", n), generate_tbox(n));
  for (int i = 3; i < argc; ++i) {
    auto o = parser::load_ontology(argv[i]);
    if (o) report_classify(argv[i], *o);
    else fmt::print("{}: {}\n", argv[i], o.error().display());
  }

  const core::CoreOntology abox = generate_abox(individuals);
  auto start = std::chrono::steady_clock::now();
  if (std::getenv("DL_BENCH_KB_ONLY")) {
    auto kb = tableau::kb_consistent_unseeded(abox);
    fmt::print("tableau alone on {} individuals: {:.3f} s, {}, peak {} MiB\n", individuals, seconds_since(start),
               kb ? (*kb ? "consistent" : "inconsistent") : kb.error().display(), kavrendil::bench::peak_rss_mib());
    start = std::chrono::steady_clock::now();
  }
  auto verdict = dl::is_consistent(abox);
  fmt::print("consistency of {} individuals: {:.3f} s, {}, peak {} MiB\n", individuals, seconds_since(start),
             verdict ? fmt::format("consistent {} complete {}", verdict->consistent, verdict->complete)
                     : verdict.error().display(),
             kavrendil::bench::peak_rss_mib());

  // Time-out accuracy: a job that ignores its budget, under a 1 s budget.
  start = std::chrono::steady_clock::now();
  auto late = dl::run_on_pool<int>(1, []() -> dl::DlResult<int> {
    while (!core::is_cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
  });
  fmt::print("bounded run under a 1 s budget returned after {:.4f} s: {}\n", seconds_since(start),
             late ? std::string("a result") : late.error().display());
  return 0;
}
