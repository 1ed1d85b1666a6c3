// The data-value pass over a generated ABox: N individuals of a class whose
// restrictions bound an age, require a name and a birth date, with a
// functional age, disjoint data properties and a data property range; each
// individual asserts an age, a name, a birth date and a height. Reports time
// and peak memory. Usage: datatype_bench [sizes...] (default 10000 100000).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/dl_store.hpp"
#include "core/entity.hpp"
#include "core/ontology.hpp"
#include "datatype/consistency.hpp"
#include "peak_memory.hpp"

namespace {

using namespace kavrendil;
using core::ClassExpr;
using core::DataExpr;
using core::DlAxiom;

// The steady clock never runs backwards, so a change of the system time during a run cannot
// distort a measured span.
double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Serves both the datatype IRIs and the facet IRIs, since XML Schema puts the two in one
// namespace.
std::string xsd(const char* local) { return std::string("http://www.w3.org/2001/XMLSchema#") + local; }

// The schema axioms go in once, then five assertions for each individual, so the pushes grow as 4
// + 5n (50,004 for n = 10,000). With n = 0 only the schema remains. The generated values are
// chosen to satisfy every schema axiom, so a change to a range here needs a matching change in the
// loop.
core::CoreOntology generate(std::size_t n) {
  core::CoreOntology o;
  auto decl = [&](const std::string& iri, core::EntityKind k) { return *core::declare_entity(o, iri, k); };
  auto integer = decl(xsd("integer"), core::EntityKind::Datatype);
  auto string = decl(xsd("string"), core::EntityKind::Datatype);
  auto datetime = decl(xsd("dateTime"), core::EntityKind::Datatype);
  auto decimal = decl(xsd("decimal"), core::EntityKind::Datatype);
  auto person = decl("http://example.org/Person", core::EntityKind::Class);
  auto age = decl("http://example.org/age", core::EntityKind::DataProperty);
  auto name = decl("http://example.org/name", core::EntityKind::DataProperty);
  auto born = decl("http://example.org/born", core::EntityKind::DataProperty);
  auto height = decl("http://example.org/height", core::EntityKind::DataProperty);
  auto& s = core::dl_store_mut(o);
  auto dt = [&](core::EntityId d) { return core::intern_data_expr(s, DataExpr::Datatype{d}); };
  auto facet = [&](core::DeId base, const char* f, const char* v) {
    return core::intern_data_expr(s, DataExpr::Facet{base, xsd(f), v});
  };
  // Facets nest by wrapping the id of the expression below: integer, then >= 0, then <= 150. The
  // asserted ages run from 0 to 119 and stay inside.
  core::DeId age_range = facet(facet(dt(integer), "minInclusive", "0"), "maxInclusive", "150");
  core::DeId born_range = facet(dt(datetime), "minInclusive", "1900-01-01T00:00:00Z");
  core::DeId name_range = facet(dt(string), "pattern", "[A-Z][a-z]+( [A-Z][a-z]+)*");
  core::CeId person_ce = core::intern_class_expr(s, ClassExpr::Atomic{person});
  core::CeId restriction = core::intern_class_expr(
      s, ClassExpr::And{{core::intern_class_expr(s, ClassExpr::DataAll{age, age_range}),
                         core::intern_class_expr(s, ClassExpr::DataSome{name, name_range}),
                         core::intern_class_expr(s, ClassExpr::DataAll{born, born_range}),
                         core::intern_class_expr(s, ClassExpr::DataMaxCardinality{2, name, std::nullopt})}});
  core::dl_store_push_axiom(s, DlAxiom::SubClassOf{person_ce, restriction});
  core::dl_store_push_axiom(s, DlAxiom::FunctionalDataProperty{age});
  // No individual may have one value for both properties. A height is a whole number only for i =
  // 0 (1.000000), whose age is 0; every later height has a non-zero fraction, so it cannot equal
  // an integer age.
  core::dl_store_push_axiom(s, DlAxiom::DisjointDataProperties{{age, height}});
  core::dl_store_push_axiom(s, DlAxiom::DataPropertyRange{height, dt(decimal)});
  static const char* first[] = {"Ada", "Alan", "Grace", "Edsger", "Barbara", "Donald", "Frances", "John"};
  for (std::size_t i = 0; i < n; ++i) {
    auto ind = *core::declare_entity(o, fmt::format("http://example.org/i{}", i), core::EntityKind::Individual);
    auto& st = core::dl_store_mut(o);
    auto lit = [&](std::string lex, core::EntityId d) { return core::intern_data_expr(st, DataExpr::Literal{std::move(lex), d}); };
    core::dl_store_push_axiom(st, DlAxiom::ClassAssertion{ind, person_ce});
    core::dl_store_push_axiom(st, DlAxiom::DataPropertyAssertion{ind, age, lit(fmt::format("{}", i % 120), integer)});
    core::dl_store_push_axiom(st, DlAxiom::DataPropertyAssertion{ind, name, lit(fmt::format("{} Smith", first[i % 8]), string)});
    // Each field stays within its legal digits: months 01 to 09, days 10 to 19, offsets +00:00 to
    // +05:00. For i = 25 this gives 1925-08-15T01:25:00+01:00. The earliest day is the 10th, so
    // even in January 1900 the offset cannot pull a value below the lower bound of born_range.
    core::dl_store_push_axiom(
        st, DlAxiom::DataPropertyAssertion{ind, born, lit(fmt::format("19{:02}-0{}-1{}T{:02}:{:02}:00+0{}:00", i % 100, 1 + i % 9, i % 10, i % 24, i % 60, i % 6), datetime)});
    // Zero padding to six digits keeps the heights distinct for i below 1,000,000: 42 gives
    // 1.000042, where an unpadded 1.42 would equal the value for 420.
    core::dl_store_push_axiom(st, DlAxiom::DataPropertyAssertion{ind, height, lit(fmt::format("1.{:06}", i), decimal)});
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  // An argument that does not start with a number parses as 0 and runs as a size of zero
  // individuals.
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {10000, 100000};
  for (std::size_t n : sizes) {
    auto t0 = std::chrono::steady_clock::now();
    core::CoreOntology o = generate(n);
    double gen = seconds_since(t0);
    // Restarted so that generation time stays out of the pass figure.
    t0 = std::chrono::steady_clock::now();
    std::string why = datatype::data_value_clash(o);
    double pass = seconds_since(t0);
    // An empty string from the pass means no clash; otherwise its text is printed as the verdict.
    // The literals figure is the size of the whole data expression table, which also holds the
    // datatypes and facet ranges.
    std::fprintf(stderr, "individuals=%zu dl_axioms=%zu literals=%zu generate=%.2fs pass=%.3fs verdict=%s peak_rss=%ldMB\n",
                 n, o.dl_store().axioms.size(), o.dl_store().data_exprs.size(), gen, pass,
                 why.empty() ? "consistent" : why.c_str(), kavrendil::bench::peak_rss_mib());
  }
  // A clash does not change the exit status; it shows only in the printed verdict.
  return 0;
}
