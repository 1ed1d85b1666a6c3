/*
 * Checks textual queries from parsing to result rows, against an ontology and a taxonomy written
 * by hand instead of computed by an engine. The first tests need only parse_query and the trim
 * helpers. The fixture tests pass the parsed atoms through answer_query, which resolves them
 * against the ontology, and then through run_query, which yields the rows. Tests that need another
 * hierarchy replace the fixture's taxonomy before asking again.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "facade/query.hpp"
#include "helpers.hpp"

namespace kavrendil::facade {
namespace {

using testing::ex;

struct ParseFailure {
  const char* name;
  // An owned string, so that a row can build its text by length, as too_long does with 4097
  // spaces.
  std::string text;
  const char* display;
};

class QueryParseFailure : public ::testing::TestWithParam<ParseFailure> {};

TEST_P(QueryParseFailure, Message) {
  auto parsed = parse_query(GetParam().text);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().kind(), QueryError::Kind::Parse);
  EXPECT_EQ(parsed.error().display(), GetParam().display);
}

// The rows also fix which error wins. too_long is entirely blank, yet reports its length and not a
// missing atom. good_then_bad holds two pieces, yet reports the unsupported foo(?y) and not the
// atom count, which two_atoms gets because both of its pieces parse.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryParseFailure,
    ::testing::Values(
        ParseFailure{"too_long", std::string(4097, ' '), "query parse error: query length exceeds maximum of 4096"},
        ParseFailure{"empty", "", "query parse error: query must contain at least one atom"},
        ParseFailure{"blank", " \t\n ", "query parse error: query must contain at least one atom"},
        ParseFailure{"only_separators", " AND AND ", "query parse error: query must contain at least one atom"},
        ParseFailure{"two_atoms", "Type(?x, urn:ex:A) AND SubClassOf(?y, urn:ex:B)",
                     "query parse error: query atom count exceeds maximum of 1"},
        ParseFailure{"good_then_bad", "Type(?x, urn:ex:A) AND foo(?y)",
                     "query parse error: unsupported query atom: foo(?y)"},
        ParseFailure{"lower_case", "type(?x, urn:ex:A)", "query parse error: unsupported query atom: type(?x, urn:ex:A)"},
        ParseFailure{"open_only", "Type(", "query parse error: unsupported query atom: Type("},
        ParseFailure{"short", "Ty", "query parse error: unsupported query atom: Ty"},
        ParseFailure{"no_close", "Type(?x, urn:ex:A", "query parse error: unsupported query atom: Type(?x, urn:ex:A"},
        ParseFailure{"empty_args", "Type()", "query parse error: missing second argument"},
        ParseFailure{"no_comma", "SubClassOf(?x urn:ex:A)", "query parse error: missing second argument"},
        ParseFailure{"bare_subclassof", "SubClassOf()", "query parse error: missing second argument"},
        ParseFailure{"open_subclassof", "SubClassOf(", "query parse error: unsupported query atom: SubClassOf("}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QueryParse, ExactlyAtTheLengthLimit) {
  std::string text = "Type(?x, urn:ex:A)";
  // The atom is 18 characters long, so 4078 spaces bring the text to exactly 4096, the longest
  // accepted length. The padding counts towards the limit although it is trimmed later.
  text.append(4096 - text.size(), ' ');
  ASSERT_EQ(text.size(), 4096u);
  auto parsed = parse_query(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
  EXPECT_EQ(parsed->front().class_iri, "urn:ex:A");
}

TEST(QueryParse, AtomForms) {
  auto type = parse_query("  Type(?x, urn:ex:A)  ");
  ASSERT_TRUE(type.has_value());
  EXPECT_EQ(type->front(), (QueryAtom{QueryAtomKind::Type, "x", "urn:ex:A"}));
  auto sub = parse_query("AND SubClassOf(??x?, urn:ex:A) AND");
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(sub->front(), (QueryAtom{QueryAtomKind::SubClassOf, "x", "urn:ex:A"}));
  // An empty variable name is accepted by the parser; only a missing comma or second argument is
  // an error.
  auto empty_var = parse_query("Type(, urn:ex:A)");
  ASSERT_TRUE(empty_var.has_value());
  EXPECT_EQ(empty_var->front().variable, "");
  // Arguments are divided at the first comma alone, so the rest, further commas included, stays in
  // the class IRI.
  auto commas = parse_query("Type(?x, urn:ex:A, urn:ex:B)");
  ASSERT_TRUE(commas.has_value());
  EXPECT_EQ(commas->front().class_iri, "urn:ex:A, urn:ex:B");
  // Unicode white space (no-break space, ideographic space) is trimmed too.
  auto unicode = parse_query("\u00a0Type(\u3000?x ,\u00a0urn:ex:A\u2003)\u00a0");
  ASSERT_TRUE(unicode.has_value());
  EXPECT_EQ(unicode->front(), (QueryAtom{QueryAtomKind::Type, "x", "urn:ex:A"}));
}

// The letters AND inside an atom's IRI are not a separator.
TEST(QueryParse, AndInsideAnIriIsNotSplit) {
  auto parsed = parse_query("Type(?x, urn:ex:BRAND)");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
  EXPECT_EQ(parsed->front().class_iri, "urn:ex:BRAND");
  auto sub = parse_query("SubClassOf(?ANDy, http://ex.org/ANDROID#LAND)");
  ASSERT_TRUE(sub.has_value()) << sub.error().display();
  EXPECT_EQ(sub->front().variable, "ANDy");
  EXPECT_EQ(sub->front().class_iri, "http://ex.org/ANDROID#LAND");
  // Between atoms the letters still separate, with or without spaces.
  auto two = parse_query("Type(?x, urn:ex:A)ANDType(?y, urn:ex:BAND)");
  // The split falls between the closing parenthesis and the second Type, while BAND stays whole.
  // Both pieces are therefore valid atoms, and the error is about their count, not an unsupported
  // atom.
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(two.error().display(), "query parse error: query atom count exceeds maximum of 1");
}

TEST(QueryParse, TrimHelpers) {
  EXPECT_EQ(trim_whitespace(" \t a b \n"), "a b");
  EXPECT_EQ(trim_whitespace("\u2028x\u00a0"), "x");
  EXPECT_EQ(trim_char("??x??", '?'), "x");
  // Text made up only of the trimmed character ends as an empty string.
  EXPECT_EQ(trim_char("???", '?'), "");
}

TEST(QueryError, Displays) {
  EXPECT_EQ(QueryError::unknown_class("urn:ex:X").display(), "unknown class in query: urn:ex:X");
  EXPECT_EQ(QueryError::parse("m").display(), "query parse error: m");
  EXPECT_EQ(QueryError::not_a_class("urn:ex:i").display(), "expected class IRI: urn:ex:i");
  // A core error keeps its own text, without the prefix that parse errors get.
  EXPECT_EQ(QueryError::core(core::CoreError::unknown_entity(3)).display(), "unknown entity: EntityId(3)");
}

// Holds an ontology and a matching taxonomy with A and B below C and U unsatisfiable. Leaf appears
// in no subsumption pair, so its instance i cannot reach C.
class QueryAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ok(core::ontology_with_subclass_of(onto, ex("A"), ex("C")));
    testing::ok(core::ontology_with_subclass_of(onto, ex("B"), ex("C")));
    testing::ok(core::ontology_with_class(onto, ex("Leaf")));
    testing::ok(core::ontology_with_class(onto, ex("U")));
    testing::ok(core::ontology_with_class_assertion(onto, ex("i"), ex("Leaf")));
    a = testing::id_of(onto, "A");
    b = testing::id_of(onto, "B");
    c = testing::id_of(onto, "C");
    u = testing::id_of(onto, "U");
    // The ids must be looked up first, because the taxonomy is made of them. No reasoner runs
    // here, so an axiom that a test adds later does not change the hierarchy.
    taxonomy = core::new_taxonomy({{a, c}, {b, c}}, {}, {u});
  }

  // Runs a query that is expected to succeed and returns the entities bound to var. Each row must
  // carry exactly one binding. The ids are sorted, so callers compare against sorted lists and row
  // order does not matter.
  std::vector<core::EntityId> bound(std::string_view text, std::string_view var = "x") {
    auto atoms = parse_query(text);
    EXPECT_TRUE(atoms.has_value());
    auto resolved = answer_query(onto, taxonomy, *atoms);
    EXPECT_TRUE(resolved.has_value()) << resolved.error().display();
    auto rows = run_query(onto, taxonomy, *resolved);
    EXPECT_TRUE(rows.has_value()) << rows.error().display();
    std::vector<core::EntityId> ids;
    for (const auto& row : *rows) {
      EXPECT_EQ(row.bindings.size(), 1u);
      EXPECT_EQ(row.bindings[0].variable, var);
      ids.push_back(row.bindings[0].entity);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Returns the error of whichever stage fails first, so that failure tests can inspect it; bound
  // would report it as a test failure instead.
  std::expected<std::vector<QueryRow>, QueryError> run(std::string_view text) {
    auto atoms = parse_query(text);
    if (!atoms) return std::unexpected(atoms.error());
    auto resolved = answer_query(onto, taxonomy, *atoms);
    if (!resolved) return std::unexpected(resolved.error());
    return run_query(onto, taxonomy, *resolved);
  }

  core::CoreOntology onto;
  core::Taxonomy taxonomy;
  core::EntityId a{}, b{}, c{}, u{};
};

// SubClassOf gives the subclasses, Type the instances.
TEST_F(QueryAnswers, TypeGivesInstancesAndSubClassOfTheChildren) {
  std::vector<core::EntityId> expected{a, b};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(bound("SubClassOf(?x, urn:ex:C)"), expected);
  EXPECT_EQ(bound("SubClassOf(?who, urn:ex:C)", "who"), expected);
  const auto i = testing::id_of(onto, "i");
  EXPECT_EQ(bound("Type(?x, urn:ex:Leaf)"), std::vector<core::EntityId>{i});
  EXPECT_TRUE(bound("Type(?x, urn:ex:C)").empty());
  // An instance of A is one of C through the taxonomy.
  testing::ok(core::ontology_with_class_assertion(onto, ex("j"), ex("A")));
  // The assertion on j was added after the taxonomy was built, so instances are read from the
  // ontology at query time. The pair (A, C) then carries j up to C.
  EXPECT_EQ(bound("Type(?x, urn:ex:C)"), std::vector<core::EntityId>{testing::id_of(onto, "j")});
}

// Pairs in subclass order are read in place, others through the parent map:
// the same children either way, each once (a repeated pair included).
TEST_F(QueryAnswers, SubClassOfAnswersAlikeInEveryPairOrder) {
  std::vector<core::EntityId> expected{a, b};
  std::sort(expected.begin(), expected.end());
  const std::pair<core::EntityId, core::EntityId> ac{a, c}, bc{b, c}, ca{c, a};
  // The first list repeats a pair, the second swaps two, and the third adds C below A as well.
  // That extra pair concerns A's children and must not change the answer for C.
  const std::vector<std::vector<std::pair<core::EntityId, core::EntityId>>> orders{
      {ac, ac, bc}, {bc, ac}, {ca, bc, ac, bc}};
  for (const auto& pairs : orders) {
    std::vector<std::pair<core::EntityId, core::EntityId>> sorted = pairs;
    std::sort(sorted.begin(), sorted.end());
    // Each list is tried as written and sorted, so both ways of reading the pairs must give A and
    // B.
    for (const auto& list : {pairs, sorted}) {
      taxonomy = core::new_taxonomy(list, {}, {u});
      auto got = bound("SubClassOf(?x, urn:ex:C)");
      EXPECT_EQ(got, expected);
      (void)core::children_of(taxonomy, c);  // with a parent map built
      EXPECT_EQ(bound("SubClassOf(?x, urn:ex:C)"), expected);
    }
  }
}

TEST_F(QueryAnswers, Failures) {
  auto unknown = run("Type(?x, urn:ex:Nope)");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().display(), "unknown class in query: urn:ex:Nope");
  // Prefixes are not expanded: owl:Thing is looked up as a literal IRI, which this ontology does
  // not contain.
  auto prefixed = run("Type(?x, owl:Thing)");
  ASSERT_FALSE(prefixed.has_value());
  EXPECT_EQ(prefixed.error().display(), "unknown class in query: owl:Thing");
  // The entity i exists, but as an individual, so the error differs from the one for an unknown
  // name.
  auto individual = run("Type(?x, urn:ex:i)");
  ASSERT_FALSE(individual.has_value());
  EXPECT_EQ(individual.error().display(), "expected class IRI: urn:ex:i");
  // Calls run_query directly, since parse_query already refuses two atoms and such a list would
  // not get this far.
  auto two = run_query(onto, taxonomy, {QueryAtom{}, QueryAtom{}});
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(two.error().display(),
            "query parse error: conjunctive queries with more than one atom are not supported yet");
  // No atoms means no rows, not an error, although parse_query rejects an empty text.
  auto none = run_query(onto, taxonomy, {});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// An unsatisfiable class answers whether or not owl:Nothing is named: its
// subclasses are the other unsatisfiable classes, it has no instances.
TEST_F(QueryAnswers, UnsatisfiableClassAnswersLikeNothing) {
  testing::ok(core::ontology_with_class(onto, ex("V")));
  const auto v = testing::id_of(onto, "V");
  // V is declared after SetUp, so the taxonomy is rebuilt to list it as unsatisfiable beside U.
  taxonomy = core::new_taxonomy({{a, c}, {b, c}}, {}, {u, v});
  EXPECT_TRUE(bound("Type(?x, urn:ex:U)").empty());
  // The class asked about is left out of its own answer: of U and V, only V remains.
  EXPECT_EQ(bound("SubClassOf(?x, urn:ex:U)"), std::vector<core::EntityId>{v});
  // owl:Nothing is not declared yet but still resolves by its full IRI, and it has both
  // unsatisfiable classes below it. The expected list is not sorted here, so it relies on U,
  // declared first, having the lower id.
  EXPECT_EQ(bound("SubClassOf(?x, http://www.w3.org/2002/07/owl#Nothing)"), (std::vector<core::EntityId>{u, v}));
  testing::ok(core::ontology_with_class(onto, "http://www.w3.org/2002/07/owl#Nothing"));
  const auto nothing = *core::find_entity(onto, "http://www.w3.org/2002/07/owl#Nothing");
  taxonomy = core::new_taxonomy({{a, c}, {b, c}}, {}, {u, v, nothing});
  // Once declared and listed as unsatisfiable, owl:Nothing counts as one more subclass of U, next
  // to V.
  std::vector<core::EntityId> others{v, nothing};
  std::sort(others.begin(), others.end());
  EXPECT_EQ(bound("SubClassOf(?x, urn:ex:U)"), others);
}

}  // namespace
}  // namespace kavrendil::facade
