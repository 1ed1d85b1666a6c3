// The front door under "auto" on ontologies with large ABoxes: the generated
// university of the RL benchmark, and a generated EL terminology with
// assertions. Reports the engine "auto" chose and the time of classify,
// consistency, one ClassAssertion and one ObjectPropertyAssertion entailment.
// Usage: hybrid_bench [el classes] [el assertions] [university triples]
//        (defaults 100000 100000 100000)
#include <chrono>
#include <cstdio>
#include <random>

#include "core/entity.hpp"
#include "core/iri.hpp"
#include "facade/facade.hpp"
#include "facade/route.hpp"
#include "../el/generator.hpp"

// The university generator of the RL benchmark, without its driver.
#define main rl_bench_main
#include "../rl/rl_bench.cpp"
#undef main

namespace {

using namespace kavrendil;

// The texts behind the two entailment questions in run: individual and cls make the
// ClassAssertion, while subject, property and object make the ObjectPropertyAssertion. They are
// owned strings rather than entity ids, so they stay usable after the ontology has been moved
// away.
struct Probe {
  std::string individual, cls, subject, property, object;
};

// Takes the ontology by value and moves it into one session that serves all four timed calls. Each
// time therefore belongs to its place in the sequence, and reordering the calls would make results
// hard to compare with earlier ones. A failed session aborts, while a failure in a later step is
// printed where its answer would stand.
void run(const char* name, core::CoreOntology ontology, const Probe& probe) {
  core::ReasonerConfig config;
  config.profile = core::Profile::Auto;
  auto session = core::new_reasoning_session(config, std::move(ontology));
  if (!session) std::abort();
  // Resolved only to name the engine in the report; the facade calls below are not given this
  // route. It runs before the clock starts, so classify_s leaves it out.
  auto route = facade::resolve_route(core::Profile::Auto, *session);
  const char* engine = route ? facade::engine_name(route->engine).data() : "error";
  auto t0 = std::chrono::steady_clock::now();
  auto classified = facade::facade_classify(*session);
  const double classify_s = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  auto consistent = facade::facade_consistency(*session);
  const double consistency_s = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  // The result has two levels: whether the call succeeded, then the yes or no it returned. The
  // report tests them in that order.
  auto type = facade::facade_entails(
      *session, facade::EntailmentRequest{facade::EntailmentRequest::ClassAssertion{probe.individual, probe.cls}});
  const double type_s = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  auto value = facade::facade_entails(*session, facade::EntailmentRequest{facade::EntailmentRequest::ObjectPropertyAssertion{
                                                    probe.subject, probe.property, probe.object}});
  const double value_s = seconds_since(t0);
  // The strings made by display() are temporaries that live until this whole statement ends, so
  // their c_str() pointers hold during the printf. The peak is that of the whole process, so the
  // second report can't show less than the first.
  std::printf("%s: engine %s | classify %.2fs %s | consistency %.2fs %s | ClassAssertion %.2fs %s | "
              "ObjectPropertyAssertion %.2fs %s | peak RSS %ld MiB\n",
              name, engine, classify_s, classified ? "ok" : classified.error().display().c_str(), consistency_s,
              consistent ? (consistent->consistent ? "consistent" : "inconsistent") : consistent.error().display().c_str(),
              type_s, type ? (*type ? "yes" : "no") : type.error().display().c_str(), value_s,
              value ? (*value ? "yes" : "no") : value.error().display().c_str(), kavrendil::bench::peak_rss_mib());
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n_classes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const std::size_t n_assertions = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000;
  const std::size_t triples = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 100000;

  {
    bench::GeneratedOntology g = bench::generate_el_ontology(n_classes);
    // A fixed seed, so repeated runs of one build draw the same assertions.
    std::mt19937 rng(7);
    // About five assertions per individual: 100000 give 20000 individuals. With 3 assertions the
    // division gives 0, and the maximum keeps one individual to draw from.
    const std::size_t n_individuals = std::max<std::size_t>(1, n_assertions / 5);
    std::vector<core::EntityId> individuals;
    for (std::size_t i = 0; i < n_individuals; ++i) {
      individuals.push_back(
          *core::declare_entity(g.ontology, "http://example.org/gen#ind" + std::to_string(i), core::EntityKind::Individual));
    }
    std::uniform_int_distribution<std::size_t> pick_class(0, g.classes.size() - 1);
    std::uniform_int_distribution<std::size_t> pick_ind(0, individuals.size() - 1);
    std::uniform_int_distribution<std::size_t> pick_prop(0, g.properties.size() - 1);
    for (std::size_t a = 0; a < n_assertions; ++a) {
      const core::EntityId x = individuals[pick_ind(rng)];
      // Even steps add a class assertion and odd ones a property assertion, so 100000 split into
      // 50000 of each. Draws are independent, so an assertion may repeat or link an individual to
      // itself.
      core::CoreAxiom axiom = a % 2 == 0
                                  ? core::CoreAxiom{core::CoreAxiom::ClassAssertion{x, g.classes[pick_class(rng)]}}
                                  : core::CoreAxiom{core::CoreAxiom::ObjectPropertyAssertion{
                                        x, g.properties[pick_prop(rng)], individuals[pick_ind(rng)]}};
      if (!core::add_axiom(g.ontology, std::move(axiom))) std::abort();
    }
    const std::string base = "http://example.org/gen#";
    // Must be built before the move below, because the class IRI is looked up in g.ontology.
    Probe probe{base + "ind0", std::string(*core::iri_text(g.ontology, core::entity_at(g.ontology, g.classes[0])->iri)), base + "ind1",
                base + "partOf", base + "ind2"};
    run("EL terminology with assertions", std::move(g.ontology), probe);
  }
  {
    University u = generate(triples);
    const std::string dept = "http://www.Department0.University1.edu/";
    Probe probe{dept + "FullProfessor0", kUb + "Person", dept + "FullProfessor0", kUb + "memberOf",
                dept + "Department"};
    run("university", std::move(u.ontology), probe);
  }
  return 0;
}
