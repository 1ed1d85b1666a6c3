// Small EL ontologies with hand-checked complete taxonomies.
#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "el/el.hpp"
#include "fixture.hpp"

namespace kavrendil {
namespace {

using testing::Onto;

// Holds names instead of ids, so the cases do not depend on the order in which the fixture
// declares entities.
struct Expected {
  // Direct edges: with D < A and A < B, D < B is left out. Members of an equivalence group have no
  // edges among themselves, but each one carries the group's edges to other classes.
  std::set<std::string> edges;        // "Sub<Super"
  std::set<std::string> groups;       // "A=B=C" (sorted names)
  // Includes "Nothing" itself when the ontology declares it, as in bottom_through_existentials;
  // otherwise just the empty classes.
  std::set<std::string> unsat;
};

struct Case {
  const char* name;
  std::function<void(Onto&)> build;
  Expected expected;
};

Expected render(Onto& t, const core::Taxonomy& tax) {
  Expected out;
  for (auto [a, b] : tax.subsumptions) out.edges.insert(t.name(a) + "<" + t.name(b));
  for (const auto& g : tax.equivalences) {
    std::vector<std::string> names;
    for (auto e : g) names.push_back(t.name(e));
    // The order within a group follows the taxonomy, so names are sorted first: a group listed as
    // C, B becomes "B=C".
    std::sort(names.begin(), names.end());
    std::string s;
    for (auto& n : names) s += (s.empty() ? "" : "=") + n;
    out.groups.insert(s);
  }
  for (auto e : tax.unsatisfiable) out.unsat.insert(t.name(e));
  return out;
}

// Builds the whole list afresh on each call. Tests refer to a case by its position, so the order
// must be the same in every call.
std::vector<Case> cases() {
  return {
      {"defined_class",
       [](Onto& t) {
         // D is a B with an r link to E, and E is a C, so D meets the definition of A. D < B is
         // then no longer direct, as A lies between.
         t.dl_equiv({t.c("A"), t.conj({t.c("B"), t.some("r", t.c("C"))})});
         t.sub("D", "B");
         t.ex("D", "r", "E");
         t.sub("E", "C");
       },
       {{"A<B", "D<A", "E<C"}, {}, {}}},
      {"existential_on_left_with_subproperty",
       [](Onto& t) {
         // The link from A is over s, and has to be read as an r link before the left side can
         // match.
         t.gci(t.some("r", t.c("C")), t.c("D"));
         t.ex("A", "s", "E");
         t.sub("E", "C");
         t.subprop("s", "r");
       },
       {{"A<D", "E<C"}, {}, {}}},
      {"transitive_part_of",
       [](Onto& t) {
         // The links compose to A partOf C, which puts A under PartOfC beside B. Being a part is
         // no subsumption, so A and B get no edge.
         t.transitive("partOf");
         t.ex("A", "partOf", "B");
         t.ex("B", "partOf", "C");
         t.dl_equiv({t.c("PartOfC"), t.some("partOf", t.c("C"))});
       },
       {{"A<PartOfC", "B<PartOfC"}, {}, {}}},
      {"transitive_below_plain_property",
       [](Onto& t) {
         // Only t is transitive. X to Z must be composed over t first and then read as r;
         // composing over r would not be sound, and skipping the step would lose X < D.
         t.transitive("t");
         t.subprop("t", "r");
         t.ex("X", "t", "Y");
         t.ex("Y", "t", "Z");
         t.sub("Z", "C");
         t.gci(t.some("r", t.c("C")), t.c("D"));
       },
       {{"X<D", "Y<D", "Z<C"}, {}, {}}},
      {"bottom_through_existentials",
       [](Onto& t) {
         // A needs a successor in the empty B, so A is empty, and C below it too. E is there to
         // stay out of the result.
         t.sub("B", "Nothing");
         t.ex("A", "r", "B");
         t.sub("C", "A");
         t.cls("E");
       },
       {{"A<Nothing", "B<Nothing", "C<A"}, {}, {"A", "B", "C", "Nothing"}}},
      {"disjoint_without_nothing",
       [](Onto& t) {
         // "Nothing" is not an entity here, so emptiness shows in the unsat set alone, with no
         // edge to it.
         t.disjoint({"X", "Y"});
         t.sub("Z", "X");
         t.sub("Z", "Y");
         t.ex("W", "r", "Z");
       },
       {{"Z<X", "Z<Y"}, {}, {"W", "Z"}}},
      {"equivalence_cycle",
       [](Onto& t) {
         // D and E are tied to one member of the cycle each, yet the edges are given for all three
         // members.
         t.sub("A", "B");
         t.sub("B", "C");
         t.sub("C", "A");
         t.sub("D", "A");
         t.sub("C", "E");
       },
       {{"A<E", "B<E", "C<E", "D<A", "D<B", "D<C"}, {"A=B=C"}, {}}},
      {"range_joins_filler",
       [](Onto& t) {
         // The successor of A is a B and, by the range, an R, so the conjunction is met although B
         // itself is not below R.
         t.range("r", "R");
         t.ex("A", "r", "B");
         t.gci(t.some("r", t.conj({t.c("B"), t.c("R")})), t.c("Q"));
       },
       {{"A<Q"}, {}, {}}},
      {"range_never_moves_the_filler",
       [](Onto& t) {
         // The range applies to the successor of A, not to the class B: an edge B < R here would
         // be wrong.
         t.range("r", "R");
         t.ex("A", "r", "B");
         t.domain("r", "D");
       },
       {{"A<D"}, {}, {}}},
      {"domain_through_subproperty",
       [](Onto& t) {
         t.subprop("s", "r");
         t.domain("r", "D");
         t.ex("A", "s", "B");
         t.ex("C", "r", "B");
       },
       {{"A<D", "C<D"}, {}, {}}},
      {"conjunction_on_left",
       [](Onto& t) {
         t.gci(t.conj({t.c("B"), t.c("C")}), t.c("D"));
         t.sub("A", "B");
         t.sub("A", "C");
       },
       {{"A<B", "A<C", "A<D"}, {}, {}}},
      {"nested_definition",
       [](Onto& t) {
         // Y meets the inner conjunction by being a B with an s link to Z, and only then does the
         // link from X to Y match the outer one.
         t.dl_equiv({t.c("A"), t.some("r", t.conj({t.c("B"), t.some("s", t.c("C"))}))});
         t.ex("X", "r", "Y");
         t.sub("Y", "B");
         t.ex("Y", "s", "Z");
         t.sub("Z", "C");
       },
       {{"X<A", "Y<B", "Z<C"}, {}, {}}},
      {"existential_of_top_on_left",
       [](Onto& t) {
         t.gci(t.some("r", t.top()), t.c("D"));
         t.ex("A", "r", "B");
       },
       {{"A<D"}, {}, {}}},
      {"bottom_from_range_disjointness",
       [](Onto& t) {
         // The successor of A would be in both R and B, which are disjoint. B stays satisfiable,
         // since nothing forces every B into the range.
         t.range("r", "R");
         t.disjoint({"R", "B"});
         t.ex("A", "r", "B");
         t.cls("Nothing");
       },
       {{"A<Nothing"}, {}, {"A", "Nothing"}}},
      {"told_equivalence_and_direct_edges",
       [](Onto& t) {
         t.equiv({"C", "B"});
         t.sub("A", "D");
         t.sub("D", "B");
       },
       {{"A<D", "D<B", "D<C"}, {"B=C"}, {}}},
      {"two_definitions_equivalent",
       [](Onto& t) {
         // The two definitions differ only in the order of their parts, so each class meets the
         // definition of the other.
         t.dl_equiv({t.c("A"), t.conj({t.c("P"), t.some("r", t.c("F"))})});
         t.dl_equiv({t.c("B"), t.conj({t.some("r", t.c("F")), t.c("P")})});
       },
       {{"A<P", "B<P"}, {"A=B"}, {}}},
      {"gci_with_intersection_on_both_sides",
       [](Onto& t) {
         t.gci(t.conj({t.c("B"), t.some("r", t.c("C"))}), t.conj({t.c("D"), t.some("s", t.c("E"))}));
         t.gci(t.some("s", t.c("E")), t.c("F"));
         t.sub("A", "B");
         t.ex("A", "r", "C");
       },
       {{"A<B", "A<D", "A<F"}, {}, {}}},
      {"reflexive_property",
       [](Onto& t) {
         // Every element is its own r successor, so each A has one in A and falls under B. C
         // reaches only itself and gains nothing.
         t.add(core::CoreAxiom::ReflexiveObjectProperty{t.prop("r")});
         t.gci(t.some("r", t.c("A")), t.c("B"));
         t.cls("C");
       },
       {{"A<B"}, {}, {}}},
      {"equivalent_properties",
       [](Onto& t) {
         t.add(core::CoreAxiom::EquivalentObjectProperties{{t.prop("r"), t.prop("s")}});
         t.domain("s", "D");
         t.ex("A", "r", "B");
       },
       {{"A<D"}, {}, {}}},
      {"top_subsumed_by_class",
       [](Onto& t) {
         t.gci(t.top(), t.c("U"));
         t.sub("A", "B");
       },
       // Without owl:Thing among the entities, U's edges are the only record
       // that it lies above every class.
       {{"A<B", "B<U"}, {}, {}}},
      {"top_equivalent_class_grouped_with_thing",
       [](Onto& t) {
         t.cls("Thing");
         t.gci(t.top(), t.c("U"));
         t.sub("A", "B");
       },
       {{"A<B"}, {"Thing=U"}, {}}},
      {"disjoint_with_thing",
       [](Onto& t) {
         // Disjoint with everything means empty, so A and then B are unsatisfiable. C stays fine
         // and gets no edge to Thing.
         t.cls("Thing");
         t.disjoint({"A", "Thing"});
         t.sub("B", "A");
         t.cls("C");
       },
       {{"B<A"}, {}, {"A", "B"}}},
      {"existential_to_bottom",
       [](Onto& t) {
         t.gci(t.c("A"), t.some("r", t.bottom()));
         t.sub("B", "A");
       },
       {{"B<A"}, {}, {"A", "B"}}},
      {"non_el_parts_are_ignored_soundly",
       [](Onto& t) {
         // A union or a universal on the right yields no edge here. The told A < D must still come
         // out.
         t.gci(t.c("A"), t.disj({t.c("B"), t.c("C")}));
         t.gci(t.c("A"), t.all("r", t.c("C")));
         t.sub("A", "D");
       },
       {{"A<D"}, {}, {}}},
  };
}

// The parameter is a position in cases() and whether traces are recorded. Recording must not
// change the taxonomy, so both settings share one expectation.
class TaxonomyTable : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(TaxonomyTable, MatchesHandCheckedTaxonomy) {
  auto [index, traces] = GetParam();
  // Copied out because cases() returns a temporary, which is gone at the end of this statement.
  Case c = cases()[index];
  SCOPED_TRACE(c.name);
  Onto t;
  c.build(t);
  auto result = el::run_el_pipeline(t.o, traces).value();
  Expected got = render(t, result.taxonomy);
  EXPECT_EQ(got.edges, c.expected.edges);
  EXPECT_EQ(got.groups, c.expected.groups);
  EXPECT_EQ(got.unsat, c.expected.unsat);
  // Checked one way: without the flag there must be no traces, while a traced run is not required
  // to have one.
  if (!traces) {
    EXPECT_TRUE(result.traces.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TaxonomyTable,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(cases().size())),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           // The suffix keeps the names of the two runs of a case apart, as
                           // googletest requires unique names.
                           return std::string(cases()[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "_traced" : "");
                         });

}  // namespace
}  // namespace kavrendil
