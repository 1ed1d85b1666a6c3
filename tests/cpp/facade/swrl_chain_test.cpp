// SWRL forward chaining: matching over entailed facts, DL-safe conclusions,
// the caps, and the "swrl" profile's entries.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/axiom_index.hpp"
#include "core/axiom_store.hpp"
#include "core/entity.hpp"
#include "el/consistency.hpp"
#include "facade/engines/engines.hpp"
#include "facade/swrl_chain.hpp"
#include "helpers.hpp"

namespace kavrendil::facade {
namespace {

using testing::ex;
using testing::id_of;
using testing::make_session;
using testing::ok;
using A = core::SwrlAtom;
using I = core::SwrlIArg;
// Ends in the hash sign so that a datatype's local name can be appended directly.
constexpr std::string_view kXsd = "http://www.w3.org/2001/XMLSchema#";

I var(std::string name) { return I{I::Variable{std::move(name)}}; }
I ind(const core::CoreOntology& o, std::string_view local) { return I{I::Individual{id_of(o, local)}}; }
// The ontology is const here, so id_of can only look the class up. Classes used in a rule must
// therefore be declared before the rule is built.
A cls(const core::CoreOntology& o, std::string_view c, I arg) { return A{A::Class{id_of(o, c), std::move(arg)}}; }
A prop(const core::CoreOntology& o, std::string_view p, I s, I t) {
  return A{A::ObjectProperty{id_of(o, p), std::move(s), std::move(t)}};
}

// Reads told types only, without reasoning. It sees a conclusion of the chaining because that was
// added to the ontology as a fact, but not a type that merely follows from a subclass or range
// axiom.
bool has_type(const core::CoreOntology& o, std::string_view x, std::string_view c) {
  for (core::EntityId t : core::told_types(o, id_of(o, x))) {
    if (t == id_of(o, c)) return true;
  }
  return false;
}

// Compares told object property assertions pair by pair, so a value known only through a
// subproperty is not found.
bool has_value(const core::CoreOntology& o, std::string_view s, std::string_view p, std::string_view t) {
  for (const auto& [q, v] : core::assertions_of_subject(o, id_of(o, s))) {
    if (q == id_of(o, p) && v == id_of(o, t)) return true;
  }
  return false;
}

// Runs the chaining on o itself, so conclusions stay there for later checks, and folds the outcome
// into one string. With the default empty materialiser, rule bodies are not given the entailed
// facts.
std::string error_of(core::CoreOntology& o, const SwrlMaterialiser& m = {}) {
  auto r = swrl_forward_chain(o, m);
  return r ? std::string("ok") : r.error().display();
}

TEST(SwrlChain, NoRulesDoesNothing) {
  core::CoreOntology o = testing::chain_ontology();
  auto r = swrl_forward_chain(o);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->rule_count, 0u);
  // Facts are present, but with no rule not even a first round is counted.
  EXPECT_EQ(r->iterations, 0u);
}

TEST(SwrlChain, JoinsBodyAtomsAndAddsTheHeadUntilNothingIsNew) {
  core::CoreOntology o;
  ok(core::ontology_with_class_assertion(o, ex("a"), ex("Parent")));
  ok(core::ontology_with_object_property_assertion(o, ex("a"), ex("hasChild"), ex("b")));
  ok(core::ontology_with_object_property_assertion(o, ex("b"), ex("hasChild"), ex("c")));
  // The head's class and property occur in no fact, so they are declared here for cls and prop to
  // find their ids.
  ok(core::ontology_with_class(o, ex("Grandparent")));
  ok(core::ontology_with_object_property(o, ex("hasGrandchild")));
  // Parent(?x) ^ hasChild(?x, ?y) ^ hasChild(?y, ?z) -> Grandparent(?x) ^ hasGrandchild(?x, ?z)
  core::set_swrl_rules(o, {core::SwrlRule{
                              {cls(o, "Parent", var("x")), prop(o, "hasChild", var("x"), var("y")),
                               prop(o, "hasChild", var("y"), var("z"))},
                              {cls(o, "Grandparent", var("x")), prop(o, "hasGrandchild", var("x"), var("z")),
                               // ?w is bound by no body atom: skipped, the rest still holds
                               cls(o, "Parent", var("w"))}}});
  // The only match is x = a, y = b, z = c: a is a Parent, hasChild leads from a to b and from b to
  // c.
  auto r = swrl_forward_chain(o);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->rule_count, 1u);
  EXPECT_EQ(r->derived_axioms, 1u);
  // The first round adds the conclusions and the second finds nothing new, which ends the loop.
  EXPECT_EQ(r->iterations, 2u);
  EXPECT_TRUE(has_type(o, "a", "Grandparent"));
  EXPECT_TRUE(has_value(o, "a", "hasGrandchild", "c"));
  // b fails the body twice: it is no Parent, and its child c has no child.
  EXPECT_FALSE(has_type(o, "b", "Grandparent"));
}

TEST(SwrlChain, BodiesMatchEntailedFactsThroughTheMaterialiser) {
  // b is a Person through the range of hasChild, and a hasDescendant of b
  // through the subproperty: told facts alone give neither.
  core::CoreOntology o;
  ok(core::ontology_with_object_property_assertion(o, ex("a"), ex("hasChild"), ex("b")));
  ok(core::ontology_with_subproperty_of(o, ex("hasChild"), ex("hasDescendant")));
  ok(core::ontology_with_property_range(o, ex("hasChild"), ex("Person")));
  ok(core::ontology_with_class(o, ex("Ancestor")));
  core::set_swrl_rules(o, {core::SwrlRule{{prop(o, "hasDescendant", var("x"), var("y")), cls(o, "Person", var("y"))},
                                          {cls(o, "Ancestor", var("x"))}}});
  // Cloned after the rules are set, so both copies carry the same rule and differ only in how they
  // are chained.
  core::CoreOntology told = core::clone_core_ontology(o);
  ASSERT_TRUE(swrl_forward_chain(told).has_value());
  EXPECT_FALSE(has_type(told, "a", "Ancestor"));  // sound but blind without entailed facts
  // The default engine entry brings the entailed facts. From hasChild(a, b) the subproperty axiom
  // gives hasDescendant(a, b) and the range gives Person(b), so the body matches with x = a and y
  // = b.
  auto r = default_engines().swrl_forward_chain(o);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_TRUE(has_type(o, "a", "Ancestor"));
}

TEST(SwrlChain, DataValuesAreOnlyThoseTheOntologyNames) {
  // DL-safe: some value >= 18 is no named value, so age(?x, ?v) matches the
  // DataHasValue individual only.
  core::CoreOntology o;
  ok(core::ontology_with_individual(o, ex("some")));
  ok(core::ontology_with_individual(o, ex("named")));
  ok(core::ontology_with_class(o, ex("HasAge")));
  auto age = core::declare_entity(o, ex("age"), core::EntityKind::DataProperty);
  auto integer = core::declare_entity(o, std::string(kXsd) + "integer", core::EntityKind::Datatype);
  ASSERT_TRUE(age && integer);
  auto& dl = core::dl_store_mut(o);
  const auto base = core::intern_data_expr(dl, core::DataExpr{core::DataExpr::Datatype{*integer}});
  // The facet narrows the base expression: the integers from 18 upwards.
  const auto adult = core::intern_data_expr(dl, core::DataExpr{core::DataExpr::Facet{base, std::string(kXsd) + "minInclusive", "18"}});
  const auto forty = core::intern_data_expr(dl, core::DataExpr{core::DataExpr::Literal{"40", *integer}});
  // Says that an age of at least 18 exists without saying which, so there is no value to bind to
  // the variable v.
  const auto some = core::intern_class_expr(dl, core::ClassExpr{core::ClassExpr::DataSome{*age, adult}});
  // Names the value 40, which can be bound to v and then passes the range atom because 40 is at
  // least 18.
  const auto value = core::intern_class_expr(dl, core::ClassExpr{core::ClassExpr::DataHasValue{*age, forty}});
  core::dl_store_push_axiom(dl, core::DlAxiom{core::DlAxiom::ClassAssertion{id_of(o, "some"), some}});
  core::dl_store_push_axiom(dl, core::DlAxiom{core::DlAxiom::ClassAssertion{id_of(o, "named"), value}});
  core::set_swrl_rules(o, {core::SwrlRule{{A{A::DataProperty{*age, var("x"), core::SwrlDArg{core::SwrlDArg::Variable{"v"}}}},
                                           A{A::DataRange{adult, core::SwrlDArg{core::SwrlDArg::Variable{"v"}}}}},
                                          {cls(o, "HasAge", var("x"))}}});
  ASSERT_EQ(error_of(o), "ok");
  EXPECT_TRUE(has_type(o, "named", "HasAge"));
  EXPECT_FALSE(has_type(o, "some", "HasAge"));
}

// Data values by their value: "01"^^xsd:integer is 1, "2"^^xsd:integer is
// "2.0"^^xsd:decimal; an integer is never a string.
struct Typed {
  // The text as written. Two different texts may stand for one value, which is what the tests
  // below turn on.
  std::string lexical;
  std::string datatype;  // local name in xsd, or empty for none
};

// May be called for a datatype that is already declared, for instance when rule and fact both use
// integer, so declare_entity has to succeed on a repeat and return an id.
core::EntityId xsd_type(core::CoreOntology& o, const std::string& local) {
  auto id = core::declare_entity(o, std::string(kXsd) + local, core::EntityKind::Datatype);
  EXPECT_TRUE(id.has_value());
  return *id;
}

// Declares whatever the fact needs, so the callers can look up the individual and the property
// with id_of afterwards.
void assert_data(core::CoreOntology& o, std::string_view x, std::string_view p, const Typed& v) {
  if (!v.datatype.empty()) xsd_type(o, v.datatype);
  auto s = core::declare_entity(o, ex(x), core::EntityKind::Individual);
  auto q = core::declare_entity(o, ex(p), core::EntityKind::DataProperty);
  ASSERT_TRUE(s && q);
  const std::string dt = v.datatype.empty() ? std::string() : std::string(kXsd) + v.datatype;
  // A stored literal carries its datatype as a full IRI string, while a literal in a rule carries
  // an entity id. Matching the two has to bridge that difference.
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::DataPropertyAssertion{
                                     *s, *q, core::DataLiteral{v.lexical, dt}}}));
}

// Makes a data variable, where var makes an individual one. The two are distinct types even when
// they share a name.
core::SwrlDArg dvar(std::string name) { return core::SwrlDArg{core::SwrlDArg::Variable{std::move(name)}}; }

TEST(SwrlChain, BodyLiteralsMatchByValue) {
  struct Case {
    Typed rule_literal;
    Typed fact;
    bool fires;
  };
  // Integer and decimal values are compared with each other as numbers, so 2.0 equals 2. A boolean
  // has two spellings for each value, so true equals 1. A string never equals a number, however
  // alike the text.
  const Case cases[] = {
      {{"1", "integer"}, {"01", "integer"}, true},
      {{"+1", "integer"}, {"1", "integer"}, true},
      {{"2.0", "decimal"}, {"2", "integer"}, true},
      {{"2", "integer"}, {"2.00", "decimal"}, true},
      {{"2", "integer"}, {"3", "integer"}, false},
      {{"1", "integer"}, {"1", "string"}, false},
      {{"abc", "string"}, {"abc", "string"}, true},
      {{"true", "boolean"}, {"1", "boolean"}, true},
      // Without a datatype the rule's literal is a plain literal, an xsd:string.
      {{"42", ""}, {"42", "integer"}, false},
      {{"042", ""}, {"42", "integer"}, false},
      {{"42", ""}, {"42", "string"}, true},
  };
  // Each case gets a fresh ontology, so a Match derived in one cannot make a later one pass.
  for (const Case& c : cases) {
    core::CoreOntology o;
    assert_data(o, "a", "age", c.fact);
    ok(core::ontology_with_class(o, ex("Match")));
    // Stays empty for a rule literal without a datatype, which is then read as a string: 42
    // without a datatype matches the string fact but not the integer one.
    std::optional<core::EntityId> dt;
    if (!c.rule_literal.datatype.empty()) dt = xsd_type(o, c.rule_literal.datatype);
    core::set_swrl_rules(
        o, {core::SwrlRule{{A{A::DataProperty{id_of(o, "age"), var("x"),
                                              core::SwrlDArg{core::SwrlDArg::Literal{c.rule_literal.lexical, dt}}}}},
                           {cls(o, "Match", var("x"))}}});
    ASSERT_EQ(error_of(o), "ok");
    // EXPECT lets the remaining cases run after a mismatch, and the message names the pair, since
    // all the cases share one test.
    EXPECT_EQ(has_type(o, "a", "Match"), c.fires)
        << c.rule_literal.lexical << "^^" << c.rule_literal.datatype << " vs " << c.fact.lexical << "^^"
        << c.fact.datatype;
  }
}

TEST(SwrlChain, JoinsOnDataValuesCompareValues) {
  core::CoreOntology o;
  assert_data(o, "a", "p", {"01", "integer"});
  assert_data(o, "b", "q", {"1", "integer"});
  assert_data(o, "c", "q", {"1.0", "decimal"});
  assert_data(o, "d", "q", {"2", "integer"});
  assert_data(o, "e", "q", {"1", "string"});
  ok(core::ontology_with_object_property(o, ex("joined")));
  ok(core::ontology_with_object_property(o, ex("same")));
  // p(?x, ?v) ^ q(?y, ?v) -> joined(?x, ?y), and the same join written with
  // two variables and sameAs: p(?x, ?v) ^ q(?y, ?w) ^ SameIndividual(?v, ?w) -> same(?x, ?y)
  const core::EntityId p = id_of(o, "p"), q = id_of(o, "q");
  // In the second rule the SameIndividual atom comes first, before any atom that binds v or w. The
  // expected pairs therefore hold only if the order of the body atoms does not decide the match.
  // Its arguments are made with var although the names belong to data variables, so the name links
  // them.
  core::set_swrl_rules(o, {core::SwrlRule{{A{A::DataProperty{p, var("x"), dvar("v")}},
                                           A{A::DataProperty{q, var("y"), dvar("v")}}},
                                          {prop(o, "joined", var("x"), var("y"))}},
                           core::SwrlRule{{A{A::SameIndividual{var("v"), var("w")}},
                                           A{A::DataProperty{p, var("x"), dvar("v")}},
                                           A{A::DataProperty{q, var("y"), dvar("w")}}},
                                          {prop(o, "same", var("x"), var("y"))}}});
  ASSERT_EQ(error_of(o), "ok");
  // a holds 01, which equals the integer 1 of b and the decimal 1.0 of c. It differs from the 2 of
  // d and from the string of e. Both ways of writing the join must agree on all four.
  for (std::string_view rel : {"joined", "same"}) {
    EXPECT_TRUE(has_value(o, "a", rel, "b")) << rel;
    EXPECT_TRUE(has_value(o, "a", rel, "c")) << rel;
    EXPECT_FALSE(has_value(o, "a", rel, "d")) << rel;
    EXPECT_FALSE(has_value(o, "a", rel, "e")) << rel;
  }
}

TEST(SwrlChain, HeadDataValueKnownByValueIsNotAddedAgain) {
  core::CoreOntology o;
  assert_data(o, "a", "p", {"01", "integer"});
  assert_data(o, "a", "q", {"1.0", "decimal"});
  assert_data(o, "b", "p", {"7", "integer"});
  ok(core::ontology_with_individual(o, ex("b")));
  // p(?x, ?v) -> q(?x, ?v): a already has q = 1; b gains q = 7.
  core::set_swrl_rules(o, {core::SwrlRule{{A{A::DataProperty{id_of(o, "p"), var("x"), dvar("v")}}},
                                          {A{A::DataProperty{id_of(o, "q"), var("x"), dvar("v")}}}}});
  auto r = swrl_forward_chain(o);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  // Two bindings match but only b gains a fact, because 01 and 1.0 are the same number. Comparing
  // the spelling would give 2.
  EXPECT_EQ(r->derived_axioms, 1u);
}

TEST(SwrlChain, HeadPlainLiteralIsAString) {
  // A(?x) -> label(?x, "abc"): the store takes no literal without a datatype,
  // and "abc" is "abc"^^xsd:string, which b already has.
  core::CoreOntology o;
  ok(core::ontology_with_class_assertion(o, ex("a"), ex("A")));
  ok(core::ontology_with_class_assertion(o, ex("b"), ex("A")));
  assert_data(o, "b", "label", {"abc", "string"});
  core::set_swrl_rules(
      o, {core::SwrlRule{{cls(o, "A", var("x"))},
                         {A{A::DataProperty{id_of(o, "label"), var("x"),
                                            core::SwrlDArg{core::SwrlDArg::Literal{"abc", std::nullopt}}}}}}});
  auto r = swrl_forward_chain(o);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  // Both a and b satisfy the body, but b already has the value as a string, so only a gets a new
  // assertion.
  EXPECT_EQ(r->derived_axioms, 1u);
  bool found = false;
  for (core::AxiomId id : core::axiom_ids_of_kind(o.axiom_index(), core::AxiomKind::DataPropertyAssertion)) {
    // The index returns axiom ids, which are positions in the store's axiom list; get_if then
    // gives the typed view, or null for another kind.
    const auto* d = o.axiom_store().axioms()[id].get_if<core::CoreAxiom::DataPropertyAssertion>();
    if (d != nullptr && d->individual == id_of(o, "a")) {
      found = true;
      // The rule's literal had no datatype, so the full string datatype must have been filled in
      // before the fact was stored.
      EXPECT_EQ(d->value, (core::DataLiteral{"abc", std::string(kXsd) + "string"}));
    }
  }
  // Without this flag the loop would pass silently if no assertion for a had been added.
  EXPECT_TRUE(found);
}

TEST(SwrlChain, DifferentFromItselfMakesTheOntologyInconsistent) {
  core::CoreOntology o;
  ok(core::ontology_with_class_assertion(o, ex("a"), ex("A")));
  core::set_swrl_rules(o, {core::SwrlRule{{cls(o, "A", var("x"))},
                                          {A{A::DifferentIndividuals{var("x"), var("x")}}}}});
  // The contradiction is not an error of the chaining itself, which still reports success. It
  // shows only when consistency is checked afterwards.
  ASSERT_EQ(error_of(o), "ok");
  auto nothing = core::find_entity(o, "http://www.w3.org/2002/07/owl#Nothing");
  // owl:Nothing has to be in the ontology once the chaining is done, although this test does not
  // declare it itself.
  ASSERT_TRUE(nothing.has_value());
  auto consistent = el::check_el_consistency(o);
  ASSERT_TRUE(consistent.has_value());
  EXPECT_FALSE(*consistent);
}

// n individuals of A and the rule A(?x) ^ A(?y) -> r_k(?x, ?y) for k < rules.
core::CoreOntology square(int n, int rules, int extra_body = 0) {
  // The body has no shared variable between its atoms, so every combination counts: one rule has n
  // to the power of (2 + extra_body) bindings.
  core::CoreOntology o;
  for (int i = 0; i < n; ++i) EXPECT_TRUE(core::ontology_with_class_assertion(o, ex(fmt::format("i{}", i)), ex("A")));
  std::vector<core::SwrlRule> list;
  for (int k = 0; k < rules; ++k) {
    const std::string r = fmt::format("r{}", k);
    // The property has to exist before prop looks up its id in the rule's head below.
    EXPECT_TRUE(core::ontology_with_object_property(o, ex(r)));
    std::vector<A> body{cls(o, "A", var("x")), cls(o, "A", var("y"))};
    // The extra variables do not appear in the head. They multiply the bindings to be joined
    // without adding a new conclusion.
    for (int e = 0; e < extra_body; ++e) body.push_back(cls(o, "A", var(fmt::format("z{}", e))));
    list.push_back(core::SwrlRule{std::move(body), {prop(o, r, var("x"), var("y"))}});
  }
  core::set_swrl_rules(o, std::move(list));
  return o;
}

TEST(SwrlChain, BindingCapsOfOneRule) {
  core::CoreOntology at_cap = square(100, 1);
  ASSERT_EQ(error_of(at_cap), "ok");  // exactly 10000 bindings
  // 101 individuals give 101 * 101 = 10201 bindings, just over the limit that 100 individuals meet
  // exactly.
  core::CoreOntology over = square(101, 1);
  EXPECT_EQ(error_of(over), "SWRL rule binding explosion exceeds 10000 bindings");
  // 47^3 partial bindings never reach the final list: the join stops early.
  core::CoreOntology join = square(47, 1, 1);
  // 47 * 47 * 47 is 103823, and 47 is the smallest count whose cube passes 100000. The separate
  // message shows that the intermediate limit was hit, not the one on final bindings.
  EXPECT_EQ(error_of(join), "SWRL rule binding explosion exceeds 100000 intermediate bindings");
}

// n individuals, an axiom outside what the rules decide (an existential on
// the right), and p(?x, ?y) -> q(?x, ?y): the oracle is asked about every pair.
core::CoreOntology pairs_to_ask(int n) {
  // No p assertion is ever told. Whether p holds between two individuals is therefore left to the
  // oracle, which gets n * n questions for this one rule.
  core::CoreOntology o;
  for (int i = 0; i < n; ++i) ok(core::ontology_with_class_assertion(o, ex(fmt::format("i{}", i)), ex("A")));
  ok(core::ontology_with_object_property(o, ex("p")));
  ok(core::ontology_with_object_property(o, ex("q")));
  // Every A has some p successor in A, so p facts could be entailed although none is stated. This
  // is what keeps the questions from being skipped.
  EXPECT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::SubClassOfExistential{id_of(o, "A"), id_of(o, "p"),
                                                                                          id_of(o, "A")}}));
  core::set_swrl_rules(o, {core::SwrlRule{{prop(o, "p", var("x"), var("y"))}, {prop(o, "q", var("x"), var("y"))}}});
  return o;
}

TEST(SwrlChain, EntailmentCheckCapOfOneIteration) {
  // Shared by reference with the oracle's callbacks. Type and property questions are both added to
  // it, while the consistency callback does not count.
  std::uint64_t asked = 0;
  const SwrlEntailmentOracle oracle{
      {},
      [](const core::CoreOntology&) -> std::optional<bool> { return true; },
      [&](const core::CoreOntology&, core::EntityId, core::EntityId) -> std::optional<bool> { return ++asked, false; },
      [&](const core::CoreOntology&, core::EntityId, core::EntityId, core::EntityId) -> std::optional<bool> {
        return ++asked, false;
      },
      {}};
  core::CoreOntology at_cap = pairs_to_ask(100);
  auto r = swrl_forward_chain(at_cap, {}, &oracle);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  // 100 individuals make 100 * 100 pairs, each asked once. As the answer is always no, nothing is
  // derived and no second round asks again.
  EXPECT_EQ(asked, 10000u);
  // 101 individuals need 10201 questions, so this run must end in an error and not in a partial
  // result.
  core::CoreOntology over = pairs_to_ask(101);
  r = swrl_forward_chain(over, {}, &oracle);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "SWRL rule matching exceeds 10000 entailment checks");
  // An answer the oracle cannot give stops the chaining as incomplete.
  const SwrlEntailmentOracle unsure{{}, oracle.consistent, oracle.type,
                                    [](const core::CoreOntology&, core::EntityId, core::EntityId, core::EntityId)
                                        -> std::optional<bool> { return std::nullopt; },
                                    {}};
  // Two individuals are far below the limit, so a failure here can come only from the unanswered
  // question and not from the cap.
  core::CoreOntology open = pairs_to_ask(2);
  r = swrl_forward_chain(open, {}, &unsure);
  ASSERT_FALSE(r.has_value());
  // The kind is checked because callers must be able to tell an incomplete answer from an exceeded
  // limit.
  EXPECT_EQ(r.error().kind, core::CoreError::Kind::ConsistencyIncomplete);
}

TEST(SwrlChain, InferenceCapOverAllRules) {
  // Ten rules with 100 * 100 bindings each give exactly 100000 conclusions. Each rule stays at its
  // own limit of 10000, so only the total is put to the test.
  core::CoreOntology at_cap = square(100, 10);
  auto r = swrl_forward_chain(at_cap);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->derived_axioms, 100000u);
  // The eleventh rule would bring the total to 110000, though no single rule goes over its binding
  // limit.
  core::CoreOntology over = square(100, 11);
  EXPECT_EQ(error_of(over), "SWRL forward chaining exceeded 100000 inferences");
}

// a in A; E0(?x) -> E1(?x) ... -> E{n}(?x), A(?x) -> E0(?x) and A(?x) -> B(?x);
// B is a subclass of Above, and Above(?x) ^ E{n}(?x) -> Goal(?x) joins a fact
// of the first round with one of the last. Nothing outside OWL 2 RL but the
// rules; A below a universal keeps it outside OWL 2 EL (no taxonomy).
core::CoreOntology long_chain(int n) {
  core::CoreOntology o;
  ok(core::ontology_with_class_assertion(o, ex("a"), ex("A")));
  // No rule concludes Above. It follows only from this axiom once a is a B, so Goal also depends
  // on the told subclass being applied to a derived fact.
  ok(core::ontology_with_subclass_of(o, ex("B"), ex("Above")));
  ok(core::ontology_with_object_property(o, ex("p")));
  auto& dl = core::dl_store_mut(o);
  const auto a = core::intern_class_expr(dl, core::ClassExpr{core::ClassExpr::Atomic{id_of(o, "A")}});
  const auto b = core::intern_class_expr(dl, core::ClassExpr{core::ClassExpr::Atomic{id_of(o, "B")}});
  // No p assertion exists, so the universal gives no individual a new type.
  const auto all = core::intern_class_expr(dl, core::ClassExpr{core::ClassExpr::All{core::PropExpr::atomic(id_of(o, "p")), b}});
  core::dl_store_push_axiom(dl, core::DlAxiom{core::DlAxiom::SubClassOf{a, all}});
  ok(core::ontology_with_class(o, ex("Goal")));
  // The bound is inclusive: a chain of n links needs the n + 1 classes E0 to En, all declared
  // before the rules name them.
  for (int i = 0; i <= n; ++i) ok(core::ontology_with_class(o, ex(fmt::format("E{}", i))));
  std::vector<core::SwrlRule> rules{{{cls(o, "A", var("x"))}, {cls(o, "E0", var("x"))}},
                                    {{cls(o, "A", var("x"))}, {cls(o, "B", var("x"))}},
                                    {{cls(o, "Above", var("x")), cls(o, fmt::format("E{}", n), var("x"))},
                                     {cls(o, "Goal", var("x"))}}};
  // Each link needs the fact its predecessor adds, so the chain can advance by one class per
  // round.
  for (int i = 0; i < n; ++i) {
    rules.push_back({{cls(o, fmt::format("E{}", i), var("x"))}, {cls(o, fmt::format("E{}", i + 1), var("x"))}});
  }
  core::set_swrl_rules(o, std::move(rules));
  return o;
}

TEST(SwrlChain, LongChainJoinsAnEarlyFactWithTheLastOne) {
  core::CoreOntology o = long_chain(300);
  auto r = default_engines().swrl_forward_chain(o);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_TRUE(has_type(o, "a", "E300"));
  // Above follows from the first round and E300 comes from the last link. This fails if a round
  // joins only the newest facts with each other and forgets the older ones.
  EXPECT_TRUE(has_type(o, "a", "Goal"));
  // E0 and B in the first round, one round per link, one for the join, one
  // that finds nothing new.
  EXPECT_EQ(r->iterations, 303u);
  // E0 to E300 are 301 facts, and B and Goal make 303. That this equals the number of rounds is a
  // coincidence: the first round adds two facts and the last adds none.
  EXPECT_EQ(r->derived_axioms, 303u);
}

TEST(SwrlChain, WhereTheRlRulesDecideTheRestTheOracleIsNotAsked) {
  std::uint64_t asked = 0;
  // Takes any arguments and counts the call, so one lambda serves three callbacks of different
  // shapes.
  auto count = [&](auto...) -> std::optional<bool> { return ++asked, false; };
  // Here every callback given counts, the consistency one included, so a count of zero later rules
  // out any question at all.
  const SwrlEntailmentOracle oracle{
      [&](const core::CoreOntology&, core::EntityId, core::EntityId) { return count(); },
      [&](const core::CoreOntology&) -> std::optional<bool> { return ++asked, true; },
      [&](const core::CoreOntology&, core::EntityId, core::EntityId) { return count(); },
      [&](const core::CoreOntology&, core::EntityId, core::EntityId, core::EntityId) { return count(); },
      {}};
  // Told facts and told subclasses are all the ontology entails here.
  auto as_told = [](SwrlMaterialised m) { return [m](core::CoreOntology&, bool) { return m; }; };
  core::CoreOntology o = long_chain(3);
  auto r = swrl_forward_chain(o, as_told(SwrlMaterialised::Done), &oracle);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_TRUE(has_type(o, "a", "Goal"));
  // Goal was reached without a question. Had the oracle been asked, its answers would have been
  // no.
  EXPECT_EQ(asked, 0u);
  // A clash of the entailed facts is an inconsistency: nothing more follows.
  core::CoreOntology clash = long_chain(3);
  r = swrl_forward_chain(clash, as_told(SwrlMaterialised::Clash), &oracle);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->derived_axioms, 0u);
  // The rule from A to B would fire in the very first round, so the missing type shows that a
  // clash stops the work before any conclusion is added.
  EXPECT_FALSE(has_type(clash, "a", "B"));
  EXPECT_EQ(asked, 0u);
}

TEST(SwrlChain, VariableClassAtomNeedsATaxonomyOrEntailedFacts) {
  core::CoreOntology o;
  ok(core::ontology_with_class_assertion(o, ex("a"), ex("A")));
  ok(core::ontology_with_class(o, ex("B")));
  auto p = core::declare_entity(o, ex("p"), core::EntityKind::ObjectProperty);
  ASSERT_TRUE(p.has_value());
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::FunctionalObjectProperty{*p}}));
  // Neither a functional nor an inverse functional object property belongs to OWL 2 EL. p plays no
  // part in the rule, so only the profile is affected.
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::InverseFunctionalObjectProperty{*p}}));
  core::set_swrl_rules(o, {core::SwrlRule{{cls(o, "A", var("x"))}, {cls(o, "B", var("x"))}}});
  // The check on the bare chaining gets its own copy, so that the later run starts from an
  // ontology without any conclusions.
  core::CoreOntology bare = core::clone_core_ontology(o);
  // The message is expected only where EL classification really fails, because a taxonomy would
  // let the chaining go ahead without entailed facts.
  if (!el_classify(bare).has_value()) {
    EXPECT_EQ(error_of(bare),
              "SWRL forward chaining requires EL taxonomy; EL classification failed: ontology is not in OWL EL profile");
  }
  // The same rule succeeds here since the default engines supply entailed facts, so the missing EL
  // taxonomy no longer matters.
  ASSERT_TRUE(default_engines().swrl_forward_chain(o).has_value());
  EXPECT_TRUE(has_type(o, "a", "B"));
}

TEST(SwrlProfile, ClassifiesAndChecksTheEnrichedCopy) {
  core::CoreOntology o;
  ok(core::ontology_with_class_assertion(o, ex("a"), ex("A")));
  ok(core::ontology_with_subclass_of(o, ex("B"), ex("C")));
  core::set_swrl_rules(o, {core::SwrlRule{{cls(o, "A", var("x"))}, {cls(o, "B", var("x"))}}});
  // A clone goes into the session because o is needed again below, for looking up ids and for the
  // second half of the test.
  auto session = make_session(core::clone_core_ontology(o), core::Profile::Swrl);
  auto classified = facade_classify(session);
  ASSERT_TRUE(classified.has_value()) << classified.error().display();
  // Must hold before the next line dereferences the pointer.
  ASSERT_NE(classified->taxonomy(), nullptr);
  // The ids come from o while the taxonomy was built from its clone, so this relies on cloning to
  // keep entity ids unchanged.
  EXPECT_TRUE(core::is_subclass(*classified->taxonomy(), id_of(o, "B"), id_of(o, "C")));
  // The conclusions stay in the working copy.
  EXPECT_FALSE(has_type(session.ontology, "a", "B"));
  auto consistent = facade_consistency(session);
  ASSERT_TRUE(consistent.has_value()) << consistent.error().display();
  EXPECT_EQ(*consistent, (ConsistencyOutcome{true, true}));

  // a becomes a B through the rule, and B is disjoint with A.
  ASSERT_TRUE(core::add_axiom(o, core::CoreAxiom{core::CoreAxiom::DisjointClasses{{id_of(o, "A"), id_of(o, "B")}}}));
  // o is given away for good here; nothing below looks up an id in it.
  auto clash = make_session(std::move(o), core::Profile::Swrl);
  auto verdict = facade_consistency(clash);
  ASSERT_TRUE(verdict.has_value()) << verdict.error().display();
  // a is told to be an A only, and disjointness alone does no harm. The verdict turns false only
  // if the rule has made a a B before consistency is decided.
  EXPECT_EQ(*verdict, (ConsistencyOutcome{false, true}));
}

}  // namespace
}  // namespace kavrendil::facade
