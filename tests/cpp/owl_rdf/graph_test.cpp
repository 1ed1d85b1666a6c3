/*
 * Tests the RDF graph from the bottom up: the table that gives each term an id, the graph that
 * stores triples of those ids, and the reader that follows rdf:first and rdf:rest through the
 * graph to collect a list. Graphs here are filled first, then indexed with build_index, and only
 * then queried or handed to read_list. The id 0 serves throughout as the answer for no term.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "owl/rdf/graph.hpp"
#include "test_util.hpp"

namespace kavrendil::owl::rdf {
namespace {

TEST(TermTable, InternsEachTermOnceAndKeepsVocabularyIdsFixed) {
  TermTable t;
  // A new table already knows the vocabulary: these texts must come back with the ids fixed as
  // constants, though nothing was added before.
  EXPECT_EQ(t.iri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"), v::rdf_type);
  EXPECT_EQ(t.iri("http://www.w3.org/2002/07/owl#Class"), v::owl_Class);
  EXPECT_EQ(t.find_iri("http://www.w3.org/2003/11/swrl#arguments"), v::swrl_arguments);
  TermId a = t.iri("http://example.org/a");
  EXPECT_EQ(t.iri("http://example.org/a"), a);
  EXPECT_EQ(t.find_iri("http://example.org/missing"), 0u);
  // The same text as IRI, blank label and literal are three terms.
  TermId b = t.blank("http://example.org/a");
  // The arguments are text, language and datatype; 0 means that no datatype is given.
  TermId l = t.literal("http://example.org/a", "", 0);
  EXPECT_NE(a, b);
  EXPECT_NE(a, l);
  EXPECT_NE(b, l);
  EXPECT_TRUE(t.is_iri(a));
  EXPECT_TRUE(t.is_blank(b));
  EXPECT_TRUE(t.is_literal(l));
  // Literals differ by language and by datatype; a simple literal is its
  // xsd:string form.
  TermId en = t.literal("x", "en", 0);
  TermId fr = t.literal("x", "fr", 0);
  TermId typed = t.literal("x", "", v::xsd_nonNegativeInteger);
  TermId plain = t.literal("x", "", 0);
  EXPECT_NE(en, fr);
  EXPECT_NE(typed, plain);
  EXPECT_EQ(t.literal("x", "", v::xsd_string), plain);
  EXPECT_EQ(t.literal("x", "en", 0), en);
  EXPECT_EQ(t[en].lang, "en");
  EXPECT_EQ(t[typed].datatype, v::xsd_nonNegativeInteger);
  // Views stay valid while the table grows past a chunk.
  std::string_view first = t[a].text;
  for (int i = 0; i < 50000; ++i) t.iri("http://example.org/long/path/number/" + std::to_string(i));
  EXPECT_EQ(first, "http://example.org/a");
}

TEST(TripleGraph, DeduplicatesAndIndexesBySubjectAndPredicate) {
  TripleGraph g;
  auto& t = g.terms();
  TermId s = t.iri("urn:s"), p = t.iri("urn:p"), q = t.iri("urn:q"), o1 = t.iri("urn:o1"), o2 = t.iri("urn:o2");
  // The triple with q goes in before those with p, so finding the two p triples side by side below
  // is the work of the index and not of the insertion order.
  EXPECT_TRUE(g.add(s, q, o1, 1));
  EXPECT_TRUE(g.add(s, p, o2, 2));
  EXPECT_TRUE(g.add(s, p, o1, 3));
  EXPECT_FALSE(g.add(s, p, o2, 4));  // an RDF graph is a set
  // Has to follow the last add and come before the lookups.
  g.build_index();
  EXPECT_EQ(g.size(), 3u);
  EXPECT_EQ(g.about(s).size(), 3u);
  auto sp = g.about(s, p);
  ASSERT_EQ(sp.size(), 2u);
  // o1 was interned before o2 but added later with this predicate, so the order seen here follows
  // the triples and not the terms.
  EXPECT_EQ(g.triple(sp[0]).o, o2);  // document order within (s, p)
  EXPECT_EQ(g.triple(sp[1]).o, o1);
  EXPECT_EQ(g.line(sp[0]), 2u);
  EXPECT_EQ(g.object(s, q), o1);
  // No such triple gives 0.
  EXPECT_EQ(g.object(o1, q), 0u);
  EXPECT_TRUE(g.has(s, p, o1));
  EXPECT_FALSE(g.has(s, q, o2));
  // Counts the triples with o1 as object: one with q and one with p.
  EXPECT_EQ(g.object_uses(o1), 2u);
  // o2 occurs only as an object, so it has no triples of its own.
  EXPECT_TRUE(g.about(o2).empty());
}

// Builds a graph from (subject, predicate, object) texts: "_:x" is a blank
// node, "nil" rdf:nil, "first"/"rest" the list predicates, "'lit'" a literal,
// anything else an IRI.
TripleGraph graph_of(const std::vector<std::array<std::string, 3>>& triples) {
  TripleGraph g;
  auto& t = g.terms();
  auto term = [&](const std::string& x) -> TermId {
    if (x == "nil") return v::rdf_nil;
    if (x == "first") return v::rdf_first;
    if (x == "rest") return v::rdf_rest;
    if (x.starts_with("_:")) return t.blank(x.substr(2));
    // Leaves out the quote at each end.
    if (x.starts_with("'")) return t.literal(x.substr(1, x.size() - 2), "", 0);
    return t.iri("urn:" + x);
  };
  std::uint32_t line = 1;
  // Line numbers are the positions in the list, from 1. C++ does not fix the order in which the
  // three term calls run, so ids of new terms should not be relied on.
  for (const auto& [s, p, o] : triples) g.add(term(s), term(p), term(o), line++);
  g.build_index();
  return g;
}

struct ListCase {
  const char* name;
  std::vector<std::array<std::string, 3>> triples;
  // Uses the same notation as the triples.
  const char* head;
  std::size_t expected_items;  // when no error is expected
  const char* error;           // substring of the error, or nullptr
};

class ReadListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ReadListTest, ReadsOrRejects) {
  const ListCase& c = GetParam();
  TripleGraph g = graph_of(c.triples);
  std::string head = c.head;
  // Interning the head again gives the id it already has in the graph, since the cases name their
  // head in the triples or use rdf:nil.
  TermId h = v::rdf_nil;
  if (head.starts_with("_:")) {
    h = g.terms().blank(head.substr(2));
  } else if (head.starts_with("'")) {
    h = g.terms().literal(head.substr(1, head.size() - 2), "", 0);
  } else if (head != "nil") {
    h = g.terms().iri("urn:" + head);
  }
  std::vector<TermId> items;
  std::vector<TripleIndex> cells;
  auto r = read_list(g, h, items, &cells);
  if (c.error == nullptr) {
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(items.size(), c.expected_items);
    // Each item uses up two triples, its rdf:first and its rdf:rest, so a list of 2 items reports
    // 4.
    EXPECT_EQ(cells.size(), 2 * c.expected_items);
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
  }
}

// The triple from o is the use that owns the list. The head may be named more than once, as
// head_named_twice shows, but a later cell may not: in shared_tail both _:a and _:c lead to _:b,
// which is refused. A list with a cycle must end in an error and not loop, even when nothing
// outside points at it. Cells must be blank nodes, so an IRI is refused even with a proper first
// and rest.
INSTANTIATE_TEST_SUITE_P(
    Lists, ReadListTest,
    ::testing::Values(
        ListCase{"empty", {}, "nil", 0, nullptr},
        ListCase{"two", {{"o", "p", "_:a"}, {"_:a", "first", "x"}, {"_:a", "rest", "_:b"}, {"_:b", "first", "'y'"},
                         {"_:b", "rest", "nil"}}, "_:a", 2, nullptr},
        ListCase{"head_named_twice",  // a reification may name the head as well
                 {{"o", "p", "_:a"}, {"r", "target", "_:a"}, {"_:a", "first", "x"}, {"_:a", "rest", "nil"}}, "_:a", 1,
                 nullptr},
        ListCase{"cycle", {{"o", "p", "_:a"}, {"_:a", "first", "x"}, {"_:a", "rest", "_:b"}, {"_:b", "first", "y"},
                           {"_:b", "rest", "_:a"}}, "_:a", 0, "cyclic RDF list"},
        ListCase{"self_cycle_unowned", {{"_:a", "first", "x"}, {"_:a", "rest", "_:a"}}, "_:a", 0, "cyclic RDF list"},
        ListCase{"shared_tail", {{"o", "p", "_:a"}, {"o", "q", "_:c"}, {"_:a", "first", "x"}, {"_:a", "rest", "_:b"},
                                 {"_:c", "first", "z"}, {"_:c", "rest", "_:b"}, {"_:b", "first", "y"},
                                 {"_:b", "rest", "nil"}}, "_:a", 0, "is used by 2 triples"},
        ListCase{"branching_rest", {{"o", "p", "_:a"}, {"_:a", "first", "x"}, {"_:a", "rest", "_:b"},
                                    {"_:a", "rest", "nil"}, {"_:b", "first", "y"}, {"_:b", "rest", "nil"}},
                 "_:a", 0, "has 1 rdf:first and 2 rdf:rest"},
        ListCase{"two_firsts", {{"o", "p", "_:a"}, {"_:a", "first", "x"}, {"_:a", "first", "y"}, {"_:a", "rest", "nil"}},
                 "_:a", 0, "has 2 rdf:first"},
        ListCase{"missing_first", {{"o", "p", "_:a"}, {"_:a", "rest", "nil"}}, "_:a", 0, "has no rdf:first"},
        ListCase{"missing_rest", {{"o", "p", "_:a"}, {"_:a", "first", "x"}}, "_:a", 0, "has no rdf:rest"},
        ListCase{"iri_cell", {{"o", "p", "c"}, {"c", "first", "x"}, {"c", "rest", "nil"}}, "c", 0, "is not a list cell"},
        ListCase{"literal_cell", {{"o", "p", "'c'"}}, "'c'", 0, "is not a list cell"},
        ListCase{"plain_node", {{"o", "p", "_:a"}, {"_:a", "q", "x"}}, "_:a", 0, "has no rdf:first"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadList, LongListIsReadInOnePass) {
  TripleGraph g;
  auto& t = g.terms();
  // Long enough that a reader recursing once per cell would risk running out of stack.
  constexpr int kLength = 300000;
  TermId owner = t.iri("urn:o");
  std::vector<TermId> cells;
  for (int i = 0; i < kLength; ++i) cells.push_back(t.blank(testing::numbered("c", i)));
  g.add(owner, t.iri("urn:p"), cells[0]);
  for (int i = 0; i < kLength; ++i) {
    g.add(cells[i], v::rdf_first, t.iri("urn:x" + std::to_string(i)));
    // The last cell closes the list with rdf:nil; the others point to the next cell.
    g.add(cells[i], v::rdf_rest, i + 1 < kLength ? cells[i + 1] : TermId{v::rdf_nil});
  }
  g.build_index();
  std::vector<TermId> items;
  ASSERT_TRUE(read_list(g, cells[0], items).has_value());
  EXPECT_EQ(items.size(), static_cast<std::size_t>(kLength));
  items.clear();
  // The null pointer leaves out the report of used triples, and the last argument caps the length.
  // The same list that was just read in full must now be refused.
  auto bounded = read_list(g, cells[0], items, nullptr, 1000);
  ASSERT_FALSE(bounded.has_value());
  EXPECT_NE(bounded.error().message.find("longer than 1000"), std::string::npos);
}

}  // namespace
}  // namespace kavrendil::owl::rdf
