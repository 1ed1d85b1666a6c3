// OWL 2 RL materialisation of a generated university ontology in the manner
// of LUBM (departments, faculty, students, courses, publications): the rule
// materialiser alone (load and reason), one added triple on the warm engine,
// and the whole RL road (export, materialise, merge, post-passes) with its
// incremental run after one added axiom.
// Usage: rl_bench [--threads N] [target triples...] (default 64000 100000)
//        rl_bench --dump N file.nt     writes the input as N-Triples
//        rl_bench --closure N out.txt  writes the materialised IRI triples
//        rl_bench --different N        the RL road over one list of N different
//                                      individuals, two of them merged (alone,
//                                      so the peak is the list's own)
//        rl_bench --clique N           the RL road over an owl:sameAs clique of
//                                      N individuals (alone, for its peak)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/ontology.hpp"
#include "rl/bridge.hpp"
#include "rules/engine.hpp"
#include "peak_memory.hpp"

namespace {

using kavrendil::rules::Term;
using kavrendil::rules::Triple;

// Reads the steady clock, so a change of the system's wall time in mid-run cannot bend a
// measurement.
double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// These namespaces end in '#' because local names are glued straight onto them: kUb + "Student" is
// a full class IRI.
const std::string kUb = "http://example.org/univ-bench#";
const std::string kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const std::string kRdfs = "http://www.w3.org/2000/01/rdf-schema#";
const std::string kOwl = "http://www.w3.org/2002/07/owl#";

// The schema as simple axioms plus a few RL constructs written as triples.
struct Schema {
  // Pairs of local names without a namespace; generate() puts kUb in front. The narrower term
  // comes first in subclass and subproperty, the property first in domain and range.
  std::vector<std::pair<std::string, std::string>> subclass, subproperty, domain, range, inverse;
  std::vector<std::string> transitive;
};

// The hierarchies are chained so that one told fact sets off several rules. For example, X headOf
// D yields worksFor, then memberOf, then D member X through the inverse, and the domain and range
// of memberOf make X a Person and D an Organization.
Schema schema() {
  Schema s;
  s.subclass = {{"Faculty", "Employee"}, {"Employee", "Person"}, {"Professor", "Faculty"},
                {"FullProfessor", "Professor"}, {"AssociateProfessor", "Professor"},
                {"AssistantProfessor", "Professor"}, {"Lecturer", "Faculty"}, {"Student", "Person"},
                {"UndergraduateStudent", "Student"}, {"GraduateStudent", "Student"},
                {"GraduateCourse", "Course"}, {"Department", "Organization"}, {"University", "Organization"},
                {"ResearchGroup", "Organization"}, {"Article", "Publication"}};
  s.subproperty = {{"headOf", "worksFor"}, {"worksFor", "memberOf"}, {"undergraduateDegreeFrom", "degreeFrom"},
                   {"doctoralDegreeFrom", "degreeFrom"}};
  s.domain = {{"teacherOf", "Faculty"}, {"takesCourse", "Student"}, {"advisor", "Person"},
              {"publicationAuthor", "Publication"}, {"memberOf", "Person"}};
  s.range = {{"teacherOf", "Course"}, {"advisor", "Professor"}, {"publicationAuthor", "Person"},
             {"subOrganizationOf", "Organization"}, {"degreeFrom", "University"}, {"memberOf", "Organization"}};
  s.inverse = {{"degreeFrom", "hasAlumnus"}, {"memberOf", "member"}};
  s.transitive = {"subOrganizationOf"};
  return s;
}

// One data set in two forms: the triples feed the bare rule engine, the ontology feeds the RL
// road. Their timings are comparable as long as both say the same, so a statement added to one
// must also go into the other.
struct University {
  std::vector<Triple> triples;
  kavrendil::core::CoreOntology ontology;
};

// Departments are added until the instance data reaches `target` triples.
University generate(std::size_t target) {
  using namespace kavrendil;
  University u;
  // Meant for schema names. Individuals are built as complete IRIs further down and must not pass
  // through it, or they would get a second prefix.
  auto iri = [](const std::string& local) { return kUb + local; };
  auto add = [&](const std::string& s, const std::string& p, const std::string& o) {
    u.triples.push_back({Term::iri(s), Term::iri(p), Term::iri(o)});
  };
  // Stops the program when an axiom is refused; carrying on would leave the ontology smaller than
  // the triple list it is compared with.
  auto ok = [](auto r) {
    if (!r) std::abort();
  };
  const Schema sc = schema();
  for (const auto& [a, b] : sc.subclass) {
    add(iri(a), kRdfs + "subClassOf", iri(b));
    ok(core::ontology_with_subclass_of(u.ontology, iri(a), iri(b)));
  }
  for (const auto& [a, b] : sc.subproperty) {
    add(iri(a), kRdfs + "subPropertyOf", iri(b));
    ok(core::ontology_with_subproperty_of(u.ontology, iri(a), iri(b)));
  }
  for (const auto& [a, b] : sc.domain) {
    add(iri(a), kRdfs + "domain", iri(b));
    ok(core::ontology_with_property_domain(u.ontology, iri(a), iri(b)));
  }
  for (const auto& [a, b] : sc.range) {
    add(iri(a), kRdfs + "range", iri(b));
    ok(core::ontology_with_property_range(u.ontology, iri(a), iri(b)));
  }
  for (const auto& [a, b] : sc.inverse) {
    add(iri(a), kOwl + "inverseOf", iri(b));
    // This axiom is built from entity ids, not from IRIs as in the loops above, so both properties
    // are declared first.
    auto pa = core::declare_entity(u.ontology, iri(a), core::EntityKind::ObjectProperty);
    auto pb = core::declare_entity(u.ontology, iri(b), core::EntityKind::ObjectProperty);
    ok(core::add_axiom(u.ontology, core::CoreAxiom{core::CoreAxiom::InverseObjectProperties{*pa, *pb}}));
  }
  for (const auto& p : sc.transitive) {
    add(iri(p), kRdf + "type", kOwl + "TransitiveProperty");
    auto pp = core::declare_entity(u.ontology, iri(p), core::EntityKind::ObjectProperty);
    ok(core::add_axiom(u.ontology, core::CoreAxiom{core::CoreAxiom::TransitiveObjectProperty{*pp}}));
  }
  // The individual x is a full IRI, while the class c is a local name that gets its prefix here.
  auto type = [&](const std::string& x, const std::string& c) {
    add(x, kRdf + "type", iri(c));
    ok(core::ontology_with_class_assertion(u.ontology, x, iri(c)));
  };
  // Subject and object are full IRIs; the property alone is a local name. As in type(), the triple
  // and the matching axiom are written together.
  auto rel = [&](const std::string& s, const std::string& p, const std::string& o) {
    add(s, iri(p), o);
    ok(core::ontology_with_object_property_assertion(u.ontology, s, iri(p), o));
  };
  const std::string base = "http://www.Department";
  std::size_t university = 0;
  // The size is tested between departments, so the result overshoots the target. The schema gives
  // 33 triples, a department 725 and a new university 1: a target of 1000 stands at 759 after the
  // first department and ends at 1484 after the second. A target of 33 or less yields the schema
  // alone.
  for (std::size_t d = 0; u.triples.size() < target; ++d) {
    // Fifteen departments share a university. The counter goes up before it is used, so
    // departments 0 to 14 belong to University1 and department 15 opens University2.
    if (d % 15 == 0) {
      ++university;
      type("http://www.University" + std::to_string(university) + ".edu", "University");
    }
    // Must spell the same IRI as the type() call above, or departments would hang under a
    // university that was not told to be one.
    const std::string uni = "http://www.University" + std::to_string(university) + ".edu";
    const std::string dept = base + std::to_string(d) + ".University" + std::to_string(university) + ".edu/";
    type(dept + "Department", "Department");
    rel(dept + "Department", "subOrganizationOf", uni);
    const std::string group = dept + "ResearchGroup0";
    type(group, "ResearchGroup");
    // Together with the department's own link this gives the transitive rule work: group under
    // department and department under university yield group under university.
    rel(group, "subOrganizationOf", dept + "Department");
    std::vector<std::string> faculty, courses, grad_courses;
    const char* ranks[] = {"FullProfessor", "AssociateProfessor", "AssistantProfessor", "Lecturer"};
    for (int f = 0; f < 20; ++f) {
      // The rank cycles with f, giving five members of each rank. Member 0 is thus FullProfessor0,
      // who also becomes the head below.
      const std::string x = dept + ranks[f % 4] + std::to_string(f);
      faculty.push_back(x);
      type(x, ranks[f % 4]);
      rel(x, f == 0 ? "headOf" : "worksFor", dept + "Department");
      // Spreads degrees over University0 to University49, whether or not that university has
      // departments here: d = 10 and f = 5 give 75 % 50 = 25. Those not typed above become
      // University through the range of degreeFrom, which doctoralDegreeFrom falls under.
      rel(x, "doctoralDegreeFrom", "http://www.University" + std::to_string((d * 7 + f) % 50) + ".edu");
      const std::string course = dept + "Course" + std::to_string(f);
      const std::string grad = dept + "GraduateCourse" + std::to_string(f);
      type(course, "Course");
      type(grad, "GraduateCourse");
      rel(x, "teacherOf", course);
      rel(x, "teacherOf", grad);
      courses.push_back(course);
      grad_courses.push_back(grad);
      for (int p = 0; p < 3; ++p) {
        const std::string pub = x + "/Publication" + std::to_string(p);
        type(pub, "Article");
        rel(pub, "publicationAuthor", x);
      }
    }
    for (int s = 0; s < 80; ++s) {
      const std::string x = dept + "UndergraduateStudent" + std::to_string(s);
      type(x, "UndergraduateStudent");
      rel(x, "memberOf", dept + "Department");
      rel(x, "takesCourse", courses[s % courses.size()]);
      // The second course differs from the first for any s: with 20 courses they would meet only
      // if 2s + 1 were a multiple of 20, and it is odd. Student 4 takes courses 4 and 13, so no
      // duplicate triple pads the count.
      rel(x, "takesCourse", courses[(s * 3 + 1) % courses.size()]);
      // Advisors come from the first twelve faculty members, lecturers among them: student 15 gets
      // index 3, Lecturer3. The range of advisor then derives Professor for that lecturer, which
      // is no clash because the schema states no disjoint classes.
      if (s % 5 == 0) rel(x, "advisor", faculty[s % 12]);
    }
    for (int s = 0; s < 25; ++s) {
      const std::string x = dept + "GraduateStudent" + std::to_string(s);
      type(x, "GraduateStudent");
      rel(x, "memberOf", dept + "Department");
      // 25 students share 20 graduate courses, so the index wraps: student 24 takes course 4.
      rel(x, "takesCourse", grad_courses[s % grad_courses.size()]);
      rel(x, "undergraduateDegreeFrom", "http://www.University" + std::to_string((d + s) % 50) + ".edu");
      rel(x, "advisor", faculty[s % 12]);
    }
  }
  return u;
}

void dump(std::size_t target, const char* path) {
  University u = generate(target);
  std::ofstream out(path);
  for (const Triple& t : u.triples) {
    // Writes each term in angle brackets, which is right as long as generate() produces nothing
    // but IRIs. A literal or a blank node added there would need its own syntax here.
    out << '<' << t.subject.value << "> <" << t.predicate.value << "> <" << t.object.value << "> .\n";
  }
  std::printf("%zu triples written to %s\n", u.triples.size(), path);
}

// Every IRI-only triple the materialiser holds, one per line, sorted (for
// comparing answers with another reasoner while developing).
void closure(std::size_t target, const char* path) {
  University u = generate(target);
  kavrendil::rules::Engine engine;
  engine.load(u.triples);
  // Must come between load() and the reading below, since the derived triples are what the output
  // is for.
  engine.reason();
  std::vector<std::string> lines;
  for (const Triple& t : engine.triples()) {
    // Keeps triples made of three IRIs, which have plain names that another reasoner's output can
    // be matched against.
    if (t.subject.is_iri() && t.predicate.is_iri() && t.object.is_iri()) {
      lines.push_back(t.subject.value + " " + t.predicate.value + " " + t.object.value);
    }
  }
  // Makes the file independent of the order in which the engine hands out its triples, so two
  // outputs can be compared line by line.
  std::sort(lines.begin(), lines.end());
  std::ofstream out(path);
  for (const auto& l : lines) out << l << '\n';
  std::printf("%zu triples written to %s\n", lines.size(), path);
}

// Equal individuals: 20,000 individuals in sameAs chains of k, each with a
// type and a property value; reasoning holds each fact once per class and
// read-back copies it onto every member.
void equality_groups(std::uint32_t threads) {
  const std::string owl = kOwl, rdf = kRdf, rdfs = kRdfs;
  // 20000 divides evenly by these lengths, so no group is cut short: 10000 groups of 2, 2500 of 8
  // and 625 of 32.
  for (int k : {2, 8, 32}) {
    std::vector<Triple> in;
    // These two schema triples give every individual derived types, B through A and C through the
    // domain of p, so there are inferred facts to copy within a group as well as told ones.
    in.push_back({Term::iri(kUb + "A"), Term::iri(rdfs + "subClassOf"), Term::iri(kUb + "B")});
    in.push_back({Term::iri(kUb + "p"), Term::iri(rdfs + "domain"), Term::iri(kUb + "C")});
    for (int i = 0; i < 20000; ++i) {
      const std::string x = "http://x/i" + std::to_string(i);
      in.push_back({Term::iri(x), Term::iri(rdf + "type"), Term::iri(kUb + "A")});
      in.push_back({Term::iri(x), Term::iri(kUb + "p"), Term::iri("http://x/v" + std::to_string(i % 997))});
      // Links an individual to its predecessor except at the start of a group. With k = 8, i8 has
      // no link, while i9 to i15 each point one back. The input therefore grows with k: 50002,
      // 57502 and 59377 triples.
      if (i % k != 0) in.push_back({Term::iri(x), Term::iri(owl + "sameAs"), Term::iri("http://x/i" + std::to_string(i - 1))});
    }
    auto t0 = std::chrono::steady_clock::now();
    kavrendil::rules::Engine engine;
    engine.set_threads(threads);
    engine.load(in);
    engine.reason();
    const double reason_s = seconds_since(t0);
    // The clock restarts because the copying onto group members happens in triples(), and its cost
    // would otherwise be hidden in the reasoning time.
    t0 = std::chrono::steady_clock::now();
    const std::size_t read = engine.triples().size();
    std::printf("sameAs groups of %d: %zu input triples, load+reason %.3f s, read-back %.3f s (%zu triples)\n", k,
                in.size(), reason_s, seconds_since(t0), read);
  }
}

// Individuals http://x/i0 … i{n-1}.
std::vector<kavrendil::core::EntityId> declare_individuals(kavrendil::core::CoreOntology& o, std::size_t n) {
  using namespace kavrendil;
  std::vector<core::EntityId> members;
  for (std::size_t i = 0; i < n; ++i) {
    members.push_back(core::declare_entity(o, "http://x/i" + std::to_string(i), core::EntityKind::Individual).value());
  }
  return members;
}

// The whole RL road over `o` once; `report` gets its time and outcome (a
// failed bridge is said instead).
template <class Report>
void run_road(kavrendil::core::CoreOntology& o, Report&& report) {
  using namespace kavrendil;
  // A new session per call, so nothing is carried over from an earlier run. It is set up before
  // the clock starts.
  rl::RuleSession session(core::Profile::Rl);
  const auto t0 = std::chrono::steady_clock::now();
  auto run = rl::run_triple_bridge(o, session, false, 10000000, 1000000);
  // Taken before the outcome is looked at, so neither error printing nor the work done in report()
  // counts.
  const double s = seconds_since(t0);
  if (!run) {
    std::printf("bridge failed: %s\n", run.error().display().c_str());
    return;
  }
  // Called after the bridge has finished with o, so a callback that counts live axioms in o sees
  // the merged result.
  report(s, *run);
}

// i0 … i{n-1} told apart, i3 and i{n-2} told the same: one clash.
void different_list(std::size_t n) {
  using namespace kavrendil;
  core::CoreOntology o;
  const std::vector<core::EntityId> members = declare_individuals(o, n);
  // The size test comes first, so a list that is too short aborts before members[3] is read. One
  // axiom carries the whole list; written as pairs, 1000 individuals would need 499500 of them.
  // With n = 1000 the merged two are i3 and i998.
  if (n < 5 || !core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::DifferentIndividuals{members}}) ||
      !core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::SameIndividual{{members[3], members[n - 2]}}})) {
    std::abort();
  }
  run_road(o, [&](double s, const rl::MergeOutcome& run) {
    std::printf("RL road, %zu different individuals, one merge: %.3f s, %s, %llu axioms live, peak RSS %ld MB\n", n, s,
                rl::has_clash_text(run.messages) ? "inconsistent" : "consistent",
                static_cast<unsigned long long>(rl::live_axiom_count(o)), kavrendil::bench::peak_rss_mib());
  });
}

// An owl:sameAs clique: i0 … i{n-1} in a ring of r assertions, made equal by
// a chain of SameIndividual axioms, all of class C. The engine keeps one
// representative; the road reads back and merges every copy (n * n property
// assertions, n * (n - 1) / 2 SameIndividual pairs).
void same_as_clique(std::size_t n) {
  using namespace kavrendil;
  core::CoreOntology o;
  const std::vector<core::EntityId> members = declare_individuals(o, n);
  const core::EntityId r = core::declare_entity(o, "http://x/r", core::EntityKind::ObjectProperty).value();
  const core::EntityId c = core::declare_entity(o, "http://x/C", core::EntityKind::Class).value();
  // Adds 3n - 1 axioms: n ring edges, n types and n - 1 equalities. For n = 4 that is 11, from
  // which the road must produce 16 property assertions and 6 SameIndividual pairs. The result
  // grows with the square of n, so doubling n roughly quadruples it.
  for (std::size_t i = 0; i < n; ++i) {
    // The modulo closes the ring from the last individual back to i0, whereas the equality chain
    // stops one short: the test i + 1 < n guards the read of members[i + 1].
    if (!core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::ObjectPropertyAssertion{members[i], r, members[(i + 1) % n]}}) ||
        !core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::ClassAssertion{members[i], c}}) ||
        (i + 1 < n && !core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::SameIndividual{{members[i], members[i + 1]}}}))) {
      std::abort();
    }
  }
  run_road(o, [&](double s, const rl::MergeOutcome&) {
    std::printf("RL road, owl:sameAs clique of %zu: %.3f s, %llu axioms live, peak RSS %ld MB\n", n, s,
                static_cast<unsigned long long>(rl::live_axiom_count(o)), kavrendil::bench::peak_rss_mib());
  });
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavrendil;
  // The special modes match on an exact argument count and return at once, so no other benchmark
  // runs in the same process and raises the peak. They do not read --threads, which is parsed
  // further down.
  if (argc == 4 && std::string(argv[1]) == "--dump") {
    dump(std::strtoull(argv[2], nullptr, 10), argv[3]);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--different") {
    different_list(std::strtoull(argv[2], nullptr, 10));
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--clique") {
    same_as_clique(std::strtoull(argv[2], nullptr, 10));
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--closure") {
    closure(std::strtoull(argv[2], nullptr, 10), argv[3]);
    return 0;
  }
  std::vector<std::size_t> sizes;
  std::uint32_t threads = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--threads" && i + 1 < argc) {
      // The extra ++i consumes the value, which would otherwise be taken as a target size. The
      // option may stand before or after the sizes and holds for all of them.
      threads = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
      continue;
    }
    sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  }
  if (sizes.empty()) sizes = {64000, 100000};
  for (std::size_t n : sizes) {
    // Generated once per size and outside the timings; the engine rounds and the RL road share
    // this data.
    University u = generate(n);
    // The materialiser alone: load and reason, best of three.
    double engine_s = 1e9;
    std::uint64_t held = 0;
    for (int round = 0; round < 3; ++round) {
      auto t0 = std::chrono::steady_clock::now();
      // A new engine in each round, because loading into one that has already reasoned would
      // measure an update and not a full run.
      rules::Engine engine;
      engine.set_threads(threads);
      engine.load(u.triples);
      engine.reason();
      // Read before size() is called and before the engine is destroyed, so neither is part of the
      // time.
      engine_s = std::min(engine_s, seconds_since(t0));
      held = engine.size();
    }
    // One added triple on the warm engine.
    rules::Engine warm;
    // Brings the engine to its finished state without timing it; the clock starts just before the
    // extra triple.
    warm.load(u.triples);
    warm.reason();
    // Borrows the object of the last generated triple, after a full department the advisor
    // FullProfessor0, so the new fact touches existing data. The domain of takesCourse makes
    // NewStudent a Student and so a Person; the property has no range, so the object gains no type
    // from it.
    const std::vector<Triple> one = {
        {Term::iri(kUb + "NewStudent"), Term::iri(kUb + "takesCourse"), u.triples.back().object}};
    // A single sample: once loaded, the triple is already held, and loading it again would no
    // longer measure an addition.
    auto t0 = std::chrono::steady_clock::now();
    warm.load(one);
    warm.reason();
    const double engine_inc_s = seconds_since(t0);

    // The whole RL road.
    core::CoreOntology road = u.ontology;
    // This session and road stay paired for the full run and for the additions that follow. The
    // incremental figures depend on that; a new session, as in run_road(), would start from
    // nothing.
    rl::RuleSession session(core::Profile::Rl);
    session.threads = threads;
    t0 = std::chrono::steady_clock::now();
    auto full = rl::run_triple_bridge(road, session, true, 10000000, 1000000);
    const double road_s = seconds_since(t0);
    if (!full) {
      std::printf("bridge failed: %s\n", full.error().display().c_str());
      return 1;
    }
    // Counted now because the additions below enlarge the ontology, and the printed figure belongs
    // to the full run.
    const std::uint64_t live_after_full = rl::live_axiom_count(road);
    // States the same fact as the triple given to the warm engine, so both incremental times
    // answer the same change. Adding the axiom is left out of the clock, which starts after it.
    if (!core::ontology_with_object_property_assertion(road, kUb + "NewStudent", kUb + "takesCourse",
                                                       u.triples.back().object.value)) {
      return 1;
    }
    t0 = std::chrono::steady_clock::now();
    auto inc = rl::run_triple_bridge(road, session, true, 10000000, 1000000);
    double road_inc_s = seconds_since(t0);
    if (!inc) return 1;
    // More single additions (a new student each time): the best run counts,
    // as for the full materialiser, so one noisy run does not decide.
    for (int round = 1; round < 5; ++round) {
      if (!core::ontology_with_object_property_assertion(road, kUb + "NewStudent" + std::to_string(round),
                                                         kUb + "takesCourse", u.triples.back().object.value)) {
        return 1;
      }
      t0 = std::chrono::steady_clock::now();
      if (!rl::run_triple_bridge(road, session, true, 10000000, 1000000)) return 1;
      road_inc_s = std::min(road_inc_s, seconds_since(t0));
    }
    // The factors divide full time by incremental time: 0.6 s against 0.003 s prints 200x. The
    // peak belongs to the whole process and does not fall again, so from the second size on it
    // also covers the sizes before.
    std::printf(
        "university %zu input triples, %u thread(s): materialiser load+reason %.3f s (%llu triples held), one added triple %.4f s "
        "(%.0fx); RL road full %.3f s (%llu axioms live), incremental after one axiom %.4f s (%.0fx); peak RSS %ld MB\n",
        u.triples.size(), threads, engine_s, static_cast<unsigned long long>(held), engine_inc_s, engine_s / engine_inc_s, road_s,
        static_cast<unsigned long long>(live_after_full), road_inc_s, road_s / road_inc_s, kavrendil::bench::peak_rss_mib());
  }
  // Runs once after all sizes, since its input is fixed and depends on none of them.
  equality_groups(threads);
  return 0;
}
