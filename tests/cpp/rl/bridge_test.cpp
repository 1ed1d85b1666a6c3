// Triple export, merge, post-passes, the bridge and rule sessions.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

#include "../el/fixture.hpp"
#include "core/axiom_index.hpp"
#include "core/axiom_store.hpp"
#include "core/cancel.hpp"
#include "core/entity.hpp"
#include "rl/abox/closure.hpp"
#include "rl/bridge.hpp"
#include "rl/export.hpp"
#include "rl/merge.hpp"
#include "rl/postpass.hpp"

namespace kavrendil::rl {
namespace {

using core::CoreAxiom;
using core::EntityKind;
using testing::iri;
using testing::Onto;

const std::string kType = std::string(vocab::kRdfType);

// Tells whether the ontology holds this axiom at present. A copy is canonicalised first, so that
// an axiom written with its members in another order can equal the stored one. The scan passes
// over dead slots, because a removed axiom can still occupy its place in the store.
bool live(const core::CoreOntology& o, const CoreAxiom& axiom) {
  CoreAxiom canonical = axiom;
  core::canonicalize_axiom(canonical);
  const auto& store = o.axiom_store();
  for (std::size_t i = 0; i < store.size(); ++i) {
    if (store.is_live(static_cast<core::AxiomId>(i)) && store.axioms()[i] == canonical) return true;
  }
  return false;
}

// Makes a triple of three IRIs. Blank nodes and literals need their own Term constructors, so
// tests with those build the Triple by hand.
Triple t3(const std::string& s, std::string_view p, const std::string& o) {
  return Triple{Term::iri(s), Term::iri(std::string(p)), Term::iri(o)};
}

// ---------------------------------------------------------------- export

TEST(Export, EmptyOntologyAndEmptyAdditions) {
  // With no axioms there is nothing to say, and an empty result still has to be a success; the
  // arrow on the result relies on that.
  Onto t;
  EXPECT_TRUE(export_triples(t.o)->empty());
  EXPECT_TRUE(export_incremental_triples(t.o, {})->empty());
}

// Compares the whole list and so fixes its order: typing triples in order of declaration, then the
// axioms. Three equivalent classes become the pairs AB, AC and BC, one direction each, which is 3
// * 2 / 2 = 3 triples.
TEST(Export, TypingThenAxiomsInOrder) {
  Onto t;
  t.equiv({"A", "B", "C"});
  t.declare("d", EntityKind::DataProperty);
  t.declare("pun", EntityKind::Class);
  // Declaring the same name a second time with another kind makes it both a class and an
  // individual.
  t.declare("pun", EntityKind::Individual);
  auto triples = export_triples(t.o).value();
  const std::string ec(vocab::kEquivalentClass);
  const std::vector<Triple> expected = {
      t3(iri("A"), vocab::kRdfType, std::string(vocab::kClass)),
      t3(iri("B"), vocab::kRdfType, std::string(vocab::kClass)),
      t3(iri("C"), vocab::kRdfType, std::string(vocab::kClass)),
      t3(iri("d"), vocab::kRdfType, std::string(vocab::kDatatypeProperty)),
      t3(iri("A"), ec, iri("B")),
      t3(iri("A"), ec, iri("C")),
      t3(iri("B"), ec, iri("C")),
  };
  EXPECT_EQ(triples, expected);  // the punned entity gets no typing triple
}

TEST(Export, ExistentialUsesOneNamedBlankNode) {
  Onto t;
  t.ex("A", "p", "B");
  auto triples = export_triples(t.o).value();
  // The blank node is named after the ids of subclass, property and filler, so the same
  // existential gets the same node whenever it is exported.
  const std::string label = fmt::format("rest_{}_{}_{}", t.id("A"), t.id("p"), t.id("B"));
  // A, p and B take one typing triple each, and the axiom takes four, which makes seven and puts
  // its first triple at index 3.
  ASSERT_EQ(triples.size(), 7u);
  EXPECT_EQ(triples[3], (Triple{Term::iri(iri("A")), Term::iri(std::string(vocab::kSubClassOf)), Term::blank(label)}));
  EXPECT_EQ(triples[4].subject, Term::blank(label));
  EXPECT_EQ(triples[5], (Triple{Term::blank(label), Term::iri(std::string(vocab::kOnProperty)), Term::iri(iri("p"))}));
  EXPECT_EQ(triples[6], (Triple{Term::blank(label), Term::iri(std::string(vocab::kSomeValuesFrom)), Term::iri(iri("B"))}));
}

TEST(Export, RefusalsAndInvalidIris) {
  // The bridge refuses no IRI the core lets in: such an IRI is refused where
  // it enters, never at an export.
  Onto t;
  // The braces are refused both on declaration and by the bridge's own check. If the two
  // disagreed, an entity could be declared and then block a later export.
  EXPECT_FALSE(core::declare_entity(t.o, iri("a{b}"), core::EntityKind::Individual).has_value());
  EXPECT_FALSE(check_iri(iri("a{b}")).has_value());

  // Negative assertions in the RDF mapping; one node per subject and property.
  Onto n;
  n.add(CoreAxiom::NegativeObjectPropertyAssertion{n.ind("a"), n.prop("p"), n.ind("b")});
  n.add(CoreAxiom::NegativeObjectPropertyAssertion{n.ind("a"), n.prop("p"), n.ind("c")});
  n.add(CoreAxiom::NegativeDataPropertyAssertion{n.ind("a"), n.declare("dp", EntityKind::DataProperty),
                                                 {"7", "http://www.w3.org/2001/XMLSchema#integer"}});
  const auto npa = export_triples(n.o).value();
  auto count = [&](std::string_view p, const Term& o) {
    return std::count_if(npa.begin(), npa.end(), [&](const Triple& x) { return x.predicate.value == p && x.object == o; });
  };
  // Three negative assertions share the source a, but the first two also share the property p and
  // therefore one node; the data assertion has the second node.
  std::set<std::string> nodes;
  for (const Triple& x : npa) {
    if (x.predicate.value == vocab::kSourceIndividual && x.object == Term::iri(iri("a"))) nodes.insert(x.subject.value);
  }
  EXPECT_EQ(nodes.size(), 2u);
  // The lower bound leaves open whether a node shared by two assertions states its type once or
  // twice.
  EXPECT_GE(count(vocab::kRdfType, Term::iri(std::string(vocab::kNegativePropertyAssertion))), 2);
  EXPECT_EQ(count(vocab::kTargetIndividual, Term::iri(iri("b"))), 1);
  EXPECT_EQ(count(vocab::kTargetIndividual, Term::iri(iri("c"))), 1);
  EXPECT_EQ(count(vocab::kTargetValue, Term::literal("7", "http://www.w3.org/2001/XMLSchema#integer")), 1);

  Onto s;
  s.add(CoreAxiom::DataPropertyAssertion{s.ind("a"), s.declare("dp", EntityKind::DataProperty),
                                         {"x", "http://www.w3.org/2001/XMLSchema#string"}});
  s.add(CoreAxiom::DataPropertyAssertion{s.ind("a"), s.id("dp"), {"1", "http://www.w3.org/2001/XMLSchema#integer"}});
  auto literals = export_triples(s.o).value();
  // Counting from the end skips the typing triples in front. The string value is expected as a
  // plain literal without a datatype, while the integer keeps its own.
  EXPECT_EQ(literals[literals.size() - 2].object, Term::literal("x"));
  EXPECT_EQ(literals.back().object, Term::literal("1", "http://www.w3.org/2001/XMLSchema#integer"));

  // An IRI has to be absolute and free of spaces; a urn without slashes is enough.
  EXPECT_FALSE(check_iri("http://example.org/a b").has_value());
  EXPECT_FALSE(check_iri("no-scheme").has_value());
  EXPECT_TRUE(check_iri("urn:x:y").has_value());
}

TEST(Export, OnlyLiveToldAxiomsAndIncrementalTyping) {
  Onto t;
  auto gone = t.sub("A", "B");
  ASSERT_TRUE(core::remove_axiom(t.o, gone));
  // This axiom is live but inferred. Exporting it would hand a conclusion back to the rules as if
  // it had been told, and it would then outlast the facts it came from.
  ASSERT_TRUE(core::add_inferred_axiom(t.o, CoreAxiom{CoreAxiom::SubClassOf{t.cls("B"), t.cls("C")}}));
  auto kept = t.sub("C", "D");
  const auto exported = export_triples(t.o).value();
  // No subclass triple may start at A, whose axiom was removed, or at B, whose axiom is inferred.
  for (const Triple& x : exported) {
    EXPECT_NE(x.predicate.value == vocab::kSubClassOf && x.subject.value == iri("A"), true);
    EXPECT_NE(x.predicate.value == vocab::kSubClassOf && x.subject.value == iri("B"), true);
  }
  auto dp = t.declare("dp", EntityKind::DataProperty);
  auto da = t.add(CoreAxiom::DataPropertyAssertion{t.ind("i"), dp, {"1", "http://www.w3.org/2001/XMLSchema#integer"}});
  // Two axioms give two triples, and C, D and i are typed after them, which makes five. The data
  // property is left untyped here, unlike in the full export above.
  auto inc = export_incremental_triples(t.o, {kept, da}).value();
  // Axiom triples first, then typing of the touched entities; none for a data property.
  ASSERT_EQ(inc.size(), 5u);
  EXPECT_EQ(inc[0].predicate.value, vocab::kSubClassOf);
  for (std::size_t i = 2; i < inc.size(); ++i) {
    EXPECT_EQ(inc[i].predicate.value, kType);
    EXPECT_NE(inc[i].subject.value, iri("dp"));
  }
  // The id of a removed axiom makes the export fail instead of being skipped.
  EXPECT_FALSE(export_incremental_triples(t.o, {gone}).has_value());
}

// ---------------------------------------------------------------- merge keys

TEST(MergeKeys, IdAndTextKeys) {
  // The id key has to keep direction and kind apart: 3 below 5 is not 5 below 3, and a domain and
  // a range over the same two ids must not meet.
  const auto k1 = axiom_id_key(CoreAxiom{CoreAxiom::SubClassOf{3, 5}});
  const auto k2 = axiom_id_key(CoreAxiom{CoreAxiom::SubClassOf{5, 3}});
  ASSERT_TRUE(k1 && k2);
  EXPECT_NE(*k1, *k2);
  EXPECT_NE(*axiom_id_key(CoreAxiom{CoreAxiom::ObjectPropertyDomain{1, 2}}),
            *axiom_id_key(CoreAxiom{CoreAxiom::ObjectPropertyRange{1, 2}}));
  // An equivalence can have more than two members and gets no id key; the text key below serves
  // for it.
  EXPECT_FALSE(axiom_id_key(CoreAxiom{CoreAxiom::EquivalentClasses{{1, 2}}}).has_value());
  Onto t;
  t.ex("A", "p", "C");
  auto key = axiom_triple_key(t.o, CoreAxiom{CoreAxiom::SubClassOfExistential{t.id("A"), t.id("p"), t.id("C")}});
  // There are two layers to unwrap: the outer one tells whether building the key worked, the inner
  // one whether this kind of axiom has a key.
  ASSERT_TRUE(key && *key);
  // The existential is keyed without its blank node: property and filler are joined by a bar, so
  // the label of the node does not matter when triples are matched with axioms.
  EXPECT_EQ(**key, (TextKey{iri("A"), std::string(vocab::kOnProperty), iri("p") + "|" + iri("C")}));
  auto eq = axiom_triple_key(t.o, CoreAxiom{CoreAxiom::EquivalentClasses{{t.id("A"), t.id("C"), t.id("p")}}});
  // The list has three members, yet the key ends with the second. A longer equivalence is thus
  // recognised by its first two members.
  EXPECT_EQ((**eq)[2], iri("C"));
}

// Resolving an IRI can change the ontology: it may declare an unknown entity or widen the kind of
// a known one, so the order of the calls in this test matters.
TEST(MergeKeys, ResolutionPunsAndRefuses) {
  Onto t;
  t.cls("C");
  const MergeLimits limits{100, 100};
  auto c = t.id("C");
  // Asking for the class C as an individual succeeds with the same id, and C becomes both from
  // then on.
  EXPECT_EQ(resolve_triple_entity(t.o, iri("C"), EntityKind::Individual, limits).value(), c);
  EXPECT_EQ(core::entity_at(t.o, c)->kind, EntityKind::ClassIndividual);
  // The widened C still cannot serve as an object property, and the error keeps the core's own
  // kind.
  auto mismatch = resolve_triple_entity(t.o, iri("C"), EntityKind::ObjectProperty, limits);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().core_error().kind, core::CoreError::Kind::EntityKindMismatch);
  // The unknown d is declared as a data property by this call, which is why the next one, asking
  // for an individual, is a mismatch.
  auto d = resolve_triple_entity(t.o, iri("d"), EntityKind::DataProperty, limits);
  ASSERT_TRUE(d.has_value());
  EXPECT_FALSE(resolve_triple_entity(t.o, iri("d"), EntityKind::Individual, limits).has_value());
  // At the limit: known entities still resolve, a new one does not.
  const MergeLimits full{100, t.o.entity_count()};
  EXPECT_TRUE(resolve_triple_entity(t.o, iri("C"), EntityKind::Class, full).has_value());
  // The limit equals the present entity count, so there is no room for one more.
  auto fresh = resolve_triple_entity(t.o, iri("new"), EntityKind::Class, full);
  ASSERT_FALSE(fresh.has_value());
  EXPECT_EQ(fresh.error().display(), fmt::format("bridge: entity limit {} would be exceeded during merge", full.entity_limit));
}

// ---------------------------------------------------------------- merge

// The merge over triples written as text: each distinct term once, as the
// engine's read-back gives them.
std::expected<MergeOutcome, BridgeRunError> merge_triples(core::CoreOntology& o, const std::vector<Triple>& triples,
                                                          const std::vector<rules::Inconsistency>& reports,
                                                          std::uint64_t axiom_limit, std::uint64_t entity_limit,
                                                          std::uint64_t live_before, std::size_t first_new = 0,
                                                          bool* needs_copy = nullptr) {
  // Turns the triples into the form the merge reads: terms holds each distinct term in order of
  // first appearance, and ids holds the triples as indices into it.
  std::vector<Term> terms;
  std::vector<rules::TermIds> ids;
  // Finds a term or appends it, and returns its index. Inserting can move the vector's storage, so
  // the position is taken from the iterator that insert returns, and an index is stored instead of
  // an iterator.
  auto id = [&](const Term& term) {
    auto at = std::find(terms.begin(), terms.end(), term);
    if (at == terms.end()) at = terms.insert(terms.end(), term);
    return static_cast<std::uint32_t>(at - terms.begin());
  };
  for (const Triple& t : triples) ids.push_back({id(t.subject), id(t.predicate), id(t.object)});
  // A null needs_copy asks for the ordinary merge; a pointer asks for the in-place one, which can
  // report through it that a copy is needed first.
  return merge_inferred_terms(o, terms, ids, reports, axiom_limit, entity_limit, live_before, first_new, needs_copy);
}

// Merges with roomy limits and counts the live axioms itself, for tests in which the merge has to
// succeed.
MergeOutcome merge(core::CoreOntology& o, const std::vector<Triple>& triples, std::vector<rules::Inconsistency> reports = {},
                   std::uint64_t axiom_limit = 1000, std::uint64_t entity_limit = 1000) {
  auto out = merge_triples(o, triples, reports, axiom_limit, entity_limit, live_axiom_count(o));
  // The error text is read only when the expectation fails, which matters because a successful
  // result has no error to read.
  EXPECT_TRUE(out.has_value()) << out.error().display();
  return out.value_or(MergeOutcome{});
}

// Exports an ontology and merges the triples straight back, so each exported form has to match the
// axiom it came from; a mismatch would show up as an added axiom.
TEST(Merge, ExportedTriplesComeBackAsKnown) {
  Onto t;
  t.sub("A", "B");
  t.ex("A", "p", "B");
  t.transitive("p");
  t.rel("a", "p", "b");
  t.equiv({"X", "Y", "Z"});
  auto dp = t.declare("dp", EntityKind::DataProperty);
  t.add(CoreAxiom::DataPropertyAssertion{t.ind("a"), dp, {"1", "http://www.w3.org/2001/XMLSchema#integer"}});
  const auto before = live_axiom_count(t.o);
  // X, Y and Z are exported as XY, XZ and YZ. The stored list is known by its first two members,
  // so XY matches it while XZ and YZ are added.
  auto out = merge(t.o, export_triples(t.o).value());
  // Only the further pairs of the three-member list are new; a data
  // property's typing triple is no warning.
  EXPECT_EQ(out.added, 2u);
  EXPECT_TRUE(out.messages.empty());
  EXPECT_EQ(live_axiom_count(t.o), before + 2);
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::EquivalentClasses{{t.id("X"), t.id("Z")}}}));
}

TEST(Merge, CandidatesPunningWarningsAndReports) {
  Onto t;
  t.cls("K");
  auto dp = t.declare("d", EntityKind::DataProperty);
  const std::string rs = "r1";
  std::vector<Triple> triples = {
      t3(iri("K"), vocab::kRdfType, iri("C")),  // a class typed: punning
      t3(iri("d"), vocab::kRdfType, iri("C")),  // a data property typed: warning
      t3(iri("x"), vocab::kSameAs, iri("x")),   // reflexive: no candidate
      t3(iri("S"), vocab::kSubClassOf, iri("S")),
      Triple{Term::iri(iri("A")), Term::iri(std::string(vocab::kSubClassOf)), Term::blank(rs)},
      Triple{Term::blank(rs), Term::iri(kType), Term::iri(std::string(vocab::kRestriction))},
      Triple{Term::blank(rs), Term::iri(std::string(vocab::kOnProperty)), Term::iri(iri("p"))},
      Triple{Term::blank(rs), Term::iri(std::string(vocab::kSomeValuesFrom)), Term::iri(iri("B"))},
      Triple{Term::iri(iri("a")), Term::iri(iri("d")), Term::literal("hi", "", "en")},
  };
  // The report passed in comes first among the messages, and the warnings about triples follow.
  auto out = merge(t.o, triples, {{"OWLRL.CAX_DW", "text"}});
  ASSERT_EQ(out.messages.size(), 2u);
  EXPECT_EQ(out.messages[0], "OWLRL.CAX_DW: text");
  EXPECT_EQ(out.messages[1], fmt::format("entity kind mismatch for {}: expected Individual, found DataProperty", iri("d")));
  EXPECT_EQ(core::entity_at(t.o, t.id("K"))->kind, EntityKind::ClassIndividual);
  // K was a class and is now the subject of a type triple, so it is widened to an individual as
  // well and the assertion is kept.
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::ClassAssertion{t.id("K"), t.id("C")}}));
  // The four triples around the blank node r1 become a single axiom.
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::SubClassOfExistential{t.id("A"), t.id("p"), t.id("B")}}));
  // A class below itself is kept as an axiom, unlike the reflexive sameAs triple, which is
  // dropped.
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::SubClassOf{t.id("S"), t.id("S")}}));
  // The literal was tagged en; the axiom holds the text and the datatype rdf:langString, and the
  // tag itself is not in it.
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::DataPropertyAssertion{
                            t.id("a"), dp, {"hi", "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString"}}}));
  // x occurs in the reflexive sameAs triple alone, and dropping that triple must not leave a
  // declared entity behind.
  EXPECT_FALSE(core::find_entity(t.o, iri("x")).has_value());
}

// A merge under a cancelled token (a long one looks as it goes) adds
// nothing and declares nothing, in place or not; without the token the same
// triples merge.
TEST(Merge, ACancelledMergeAddsNothing) {
  Onto t;
  std::vector<Triple> triples;
  // A0 to A999 are declared here, while the last triple also names A1000. A merge that went
  // through would therefore add an entity too, so the entity count below is a real check.
  for (int i = 0; i < 1000; ++i) {
    t.cls("A" + std::to_string(i));
    triples.push_back(t3(iri("A" + std::to_string(i)), vocab::kSubClassOf, iri("A" + std::to_string(i + 1))));
  }
  const auto revision = t.o.revision();
  const auto before = live_axiom_count(t.o);
  const auto entities = t.o.entity_count();
  {
    // The token is declared before the scope that installs it, so it is destroyed after it. The
    // braces end the cancellation before the merge at the bottom.
    core::CancelToken token;
    token.cancel();
    core::ScopedCancel scope(token);
    // Both ways of merging have to stop without a trace; the pointer to needs_copy selects the
    // in-place one.
    for (const bool in_place : {false, true}) {
      bool needs_copy = false;
      auto out = merge_triples(t.o, triples, {}, 100000, 100000, before, 0, in_place ? &needs_copy : nullptr);
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error().display(), "bridge: rule materialisation cancelled");
      EXPECT_EQ(t.o.revision(), revision);
      EXPECT_EQ(live_axiom_count(t.o), before);
      EXPECT_EQ(t.o.entity_count(), entities);
    }
  }
  // The same 1000 triples now merge in full, which rules out that the earlier refusals had another
  // cause.
  EXPECT_EQ(merge(t.o, triples, {}, 100000, 100000).added, 1000u);
}

TEST(Merge, LimitsAtTheirBoundaries) {
  Onto t;
  t.cls("A");
  // A is declared and B is not, so merging this triple takes one entity and one axiom.
  const std::vector<Triple> one_new = {t3(iri("A"), vocab::kSubClassOf, iri("B"))};
  // Registry at the limit: refused before any triple is read.
  auto at_limit = merge_triples(t.o, one_new, {}, 1000, t.o.entity_count(), live_axiom_count(t.o));
  ASSERT_FALSE(at_limit.has_value());
  EXPECT_EQ(at_limit.error().display(),
            fmt::format("bridge: entity limit {} would be exceeded during merge", t.o.entity_count()));
  // One below: exactly one new entity.
  const std::uint64_t limit = t.o.entity_count() + 1;
  EXPECT_TRUE(merge_triples(t.o, one_new, {}, 1000, limit, live_axiom_count(t.o)).has_value());
  // After B the count equals the old limit, so raising it by one leaves a single place. C takes it
  // and D is refused: a merge that fails this way does not take its declarations back.
  auto second = merge_triples(t.o, {t3(iri("C"), vocab::kSubClassOf, iri("D"))}, {}, 1000, limit + 1,
                                       live_axiom_count(t.o));
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(core::find_entity(t.o, iri("C")).has_value());  // the first stays declared
  // Axiom limit: live + accepted equal to the limit passes, one more fails.
  Onto a;
  a.sub("A", "B");
  const std::vector<Triple> two = {t3(iri("A"), vocab::kSubClassOf, iri("C")), t3(iri("B"), vocab::kSubClassOf, iri("C"))};
  // One live axiom and two accepted ones make three, above the limit of two. The limit is applied
  // to the sum, so the first axiom is not added on its own either.
  auto over = merge_triples(a.o, two, {}, 2, 1000, 1);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().display(), "bridge: axiom limit 2 would be exceeded during merge (2 new axioms)");
  EXPECT_EQ(live_axiom_count(a.o), 1u);
  // With a limit of three the same sum fits exactly, so the limit is inclusive.
  EXPECT_TRUE(merge_triples(a.o, two, {}, 3, 1000, 1).has_value());
}

// ---------------------------------------------------------------- post-passes

TEST(PostPasses, PropertyHierarchy) {
  Onto t;
  t.add(CoreAxiom::EquivalentObjectProperties{{t.prop("a"), t.prop("b"), t.prop("c")}});
  // Each ordered pair of the three equivalent properties becomes a sub-property axiom, 3 * 2 = 6.
  // A second run finds them all present and adds none.
  EXPECT_EQ(split_equivalent_properties(t.o).value(), 6u);
  EXPECT_EQ(split_equivalent_properties(t.o).value(), 0u);

  Onto cyc;
  cyc.subprop("a", "b");
  cyc.subprop("b", "c");
  cyc.subprop("c", "a");
  // The cycle states ab, bc and ca. The closure adds ac, ba and cb, and leaves out a property
  // below itself, which the walk round the cycle reaches as well.
  EXPECT_EQ(close_subproperties(cyc.o).value(), 3u);
  for (const char* p : {"a", "b", "c"}) {
    EXPECT_FALSE(live(cyc.o, CoreAxiom{CoreAxiom::SubObjectPropertyOf{cyc.id(p), cyc.id(p)}}));
  }

  Onto ch;
  ch.subprop("a", "b");
  ch.subprop("b", "c");
  ch.add(CoreAxiom::FunctionalObjectProperty{ch.id("c")});
  ch.add(CoreAxiom::ReflexiveObjectProperty{ch.id("a")});
  ch.transitive("c");
  ASSERT_TRUE(close_subproperties(ch.o));
  // Functionality goes down from c to a and b, and reflexivity goes up from a to b and c, which
  // makes four. Transitivity does not pass to sub-properties, so a must not become transitive. The
  // closure ran first and made a below c an axiom of its own.
  EXPECT_EQ(inherit_property_characteristics(ch.o).value(), 4u);
  EXPECT_TRUE(live(ch.o, CoreAxiom{CoreAxiom::FunctionalObjectProperty{ch.id("a")}}));
  EXPECT_TRUE(live(ch.o, CoreAxiom{CoreAxiom::ReflexiveObjectProperty{ch.id("c")}}));
  EXPECT_FALSE(live(ch.o, CoreAxiom{CoreAxiom::TransitiveObjectProperty{ch.id("a")}}));

  // Every domain of a super-property is inherited, not only the last one.
  Onto dr;
  dr.subprop("p", "q");
  dr.domain("q", "D1");
  dr.domain("q", "D2");
  // The map has to hold both domains of q; with one value for a property, p would inherit one
  // domain instead of two.
  EXPECT_EQ(domain_map(dr.o).at(dr.id("q")).size(), 2u);
  EXPECT_EQ(inherit_domains_ranges(dr.o).value(), 2u);
  EXPECT_TRUE(live(dr.o, CoreAxiom{CoreAxiom::ObjectPropertyDomain{dr.id("p"), dr.id("D1")}}));

  Onto inv;
  inv.dl(core::DlAxiom::SubObjectPropertyOf{core::PropExpr::inverse(inv.prop("p")), core::PropExpr::inverse(inv.prop("q"))});
  inv.dl(core::DlAxiom::SubObjectPropertyOf{core::PropExpr::inverse(inv.prop("r")), core::PropExpr::atomic(inv.prop("q"))});
  // The inverse of p below the inverse of q means the same as p below q and can be lifted. The
  // inverse of r below q has no counterpart between named properties, so one axiom is added.
  EXPECT_EQ(lift_dl_subproperties(inv.o).value(), 1u);
  EXPECT_TRUE(live(inv.o, CoreAxiom{CoreAxiom::SubObjectPropertyOf{inv.id("p"), inv.id("q")}}));
}

TEST(PostPasses, TypingAndExistentialDefinitions) {
  Onto t;
  t.subprop("hasMother", "hasParent");
  t.range("hasParent", "Person");
  t.rel("john", "hasMother", "mary");
  // The range sits on hasParent while the fact uses hasMother, so mary becomes a Person through
  // the sub-property.
  EXPECT_EQ(type_by_domain_range(t.o).value(), 1u);
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::ClassAssertion{t.id("mary"), t.id("Person")}}));

  Onto e;
  e.dl_equiv({e.c("A"), e.some("q", e.c("C"))});
  e.ex("X", "p", "B");
  e.subprop("p", "q");
  e.sub("B", "C");
  // X is below some p B. With p below q and B below C that is below some q C, which defines A, so
  // X is below A. The step holds in this direction only: A says nothing about X.
  EXPECT_EQ(classify_existential_definitions(e.o).value(), 1u);
  EXPECT_TRUE(live(e.o, CoreAxiom{CoreAxiom::SubClassOf{e.id("X"), e.id("A")}}));
  EXPECT_FALSE(live(e.o, CoreAxiom{CoreAxiom::SubClassOf{e.id("A"), e.id("X")}}));
}

TEST(PostPasses, NominalSubpropertiesNeedEvidence) {
  Onto t;
  // Builds the enumeration of one individual, a nominal. It is interned in the DL store of t, so
  // the resulting id belongs to that store.
  auto one = [&](const std::string& i) {
    return core::intern_class_expr(core::dl_store_mut(t.o), core::ClassExpr::OneOf{{t.ind(i)}});
  };
  t.dl(core::DlAxiom::ObjectPropertyDomain{t.prop("h"), one("a")});
  t.dl(core::DlAxiom::ObjectPropertyRange{t.prop("h"), one("b")});
  t.rel("a", "t", "b");
  // The nominals allow h no pair but (a, b), and t holds that pair, so h is below t whether or not
  // h is ever asserted.
  EXPECT_EQ(nominal_pair_subproperties(t.o).value(), 1u);
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::SubObjectPropertyOf{t.id("h"), t.id("t")}}));

  // A single assertion of L says nothing of L's other pairs.
  Onto s;
  s.rel("x", "L", "z");
  s.transitive("O");
  s.rel("x", "O", "y");
  s.rel("y", "O", "z");
  // The path x O y O z does link the pair that L is asserted for, so what is missing here is the
  // bound on L's other pairs.
  EXPECT_EQ(assertion_subproperties(s.o).value(), 0u);
  // Pinned to (x, z) by nominals, and linked by O: L is below O.
  auto nominal = [&](const std::string& i) {
    return core::intern_class_expr(core::dl_store_mut(s.o), core::ClassExpr::OneOf{{s.ind(i)}});
  };
  s.dl(core::DlAxiom::ObjectPropertyDomain{s.id("L"), nominal("x")});
  s.dl(core::DlAxiom::ObjectPropertyRange{s.id("L"), nominal("z")});
  EXPECT_EQ(assertion_subproperties(s.o).value(), 1u);
  // A pair (a, a) needs an O-path back to a.
  Onto loop;
  // The same nominal serves as domain and range, so L can hold nothing but (a, a).
  auto n = core::intern_class_expr(core::dl_store_mut(loop.o), core::ClassExpr::OneOf{{loop.ind("a")}});
  loop.dl(core::DlAxiom::ObjectPropertyDomain{loop.prop("L"), n});
  loop.dl(core::DlAxiom::ObjectPropertyRange{loop.prop("L"), n});
  loop.transitive("O");
  loop.rel("a", "O", "b");
  // a O b alone does not lead back to a. The reflexive pair must not be taken as given just
  // because both ends are the same individual.
  EXPECT_EQ(assertion_subproperties(loop.o).value(), 0u);
  // Now a O b O a closes the path, and transitivity makes O hold of (a, a).
  loop.rel("b", "O", "a");
  EXPECT_EQ(assertion_subproperties(loop.o).value(), 1u);
  // No enumeration anywhere: no nominal, whatever other domains say.
  Onto none;
  none.equiv({"A", "B"});
  EXPECT_FALSE(nominal_of_class(none.o, none.id("A")).has_value());
}

// Both pipelines have to accept an ontology without axioms or properties and count no additions.
TEST(PostPasses, PipelinesOnAnEmptyOntology) {
  Onto t;
  EXPECT_EQ(rdfs_postprocess(t.o).value(), 0u);
  EXPECT_EQ(rl_postprocess(t.o).value(), 0u);
}

// The second name ends like the OWL bottom property but lies in another namespace, so a check on
// the local name would report a clash that is not there.
TEST(BottomProperty, OnlyTheExactIri) {
  for (const char* name : {"http://www.w3.org/2002/07/owl#bottomObjectProperty", "http://example.org/mybottomObjectProperty"}) {
    Onto t;
    auto bottom = core::declare_entity(t.o, name, EntityKind::ObjectProperty).value();
    t.rel("a", "p", "b");
    t.rel("b", "q", "c");
    // The chain p, q below the bottom property says that no such path exists, while a p b and b q
    // c form one.
    t.dl(core::DlAxiom::SubObjectPropertyChain{{core::PropExpr::atomic(t.id("p")), core::PropExpr::atomic(t.id("q"))},
                                               core::PropExpr::atomic(bottom)});
    EXPECT_EQ(check_bottom_object_property(t.o), std::string_view(name).starts_with("http://www.w3.org")) << name;
  }
}

// ---------------------------------------------------------------- bridge and sessions

TEST(Bridge, RunOnceMaterialisesInPlace) {
  Onto t;
  t.sub("A", "B");
  t.sub("B", "C");
  t.type("x", "A");
  auto out = run_rl_once(BridgeOptions{}, t.o);
  ASSERT_TRUE(out.has_value()) << out.error().display();
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::SubClassOf{t.id("A"), t.id("C")}}));
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::ClassAssertion{t.id("x"), t.id("C")}}));
  // The initial count covers the three told axioms as they were before the run, and the final
  // count includes what the run added.
  EXPECT_EQ(out->initial_axiom_count, 3u);
  EXPECT_EQ(out->final_axiom_count, live_axiom_count(t.o));
  EXPECT_TRUE(out->clashes.empty());
  // A finished run clears the change log, so that an incremental run can read it as the list of
  // what came later.
  EXPECT_TRUE(t.o.change_log().empty());
}

TEST(Bridge, FailedRunLeavesTheOntologyAsItWas) {
  Onto t;
  t.sub("A", "B");
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("i" + std::to_string(i));
  t.same(names);
  const auto revision = t.o.revision();
  const auto live_before = live_axiom_count(t.o);
  // The first option is the axiom limit, from which the triple budget is derived. Forty equal
  // individuals stand in 40 * 39 = 1560 ordered pairs, too many for the budget a limit of 10
  // gives.
  auto out = run_rl_once(BridgeOptions{10, 1000, false}, t.o);
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(out.error().display().starts_with("bridge: rule materialiser triple limit")) << out.error().display();
  EXPECT_EQ(t.o.revision(), revision);
  EXPECT_EQ(live_axiom_count(t.o), live_before);
  // The additions stay in the log, because no run has taken them in yet.
  EXPECT_FALSE(t.o.change_log().empty());
}

TEST(Bridge, TripleBudgetFailsTheRun) {
  Onto t;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("i" + std::to_string(i));
  t.same(names);
  auto out = run_rl_once(BridgeOptions{10, 1000, false}, t.o);
  ASSERT_FALSE(out.has_value());
  // The message names the derived triple budget and not the axiom limit it was computed from.
  EXPECT_EQ(out.error().display(), fmt::format("bridge: rule materialiser triple limit {} exceeded", triple_budget(10)));
}

TEST(Bridge, LimitsAreRestored) {
  Onto t;
  t.sub("A", "B");
  ASSERT_TRUE(run_rl_once(BridgeOptions{}, t.o));
  // The ontology had no limits before the run, so none may be left on it afterwards.
  EXPECT_FALSE(t.o.limits().has_value());
  core::ResourceLimits own;
  // Limits the caller has set must come back unchanged, although the run works under those of its
  // options.
  own.max_axioms = 77;
  core::set_limits(t.o, own);
  ASSERT_TRUE(run_rdfs_once(BridgeOptions{}, t.o));
  ASSERT_TRUE(t.o.limits().has_value());
  EXPECT_EQ(t.o.limits()->max_axioms, 77u);
}

// Follows one session through a cold run, a warm one and a removal, with the ontology and the
// session staying paired throughout.
TEST(Bridge, IncrementalRunMatchesAFullRun) {
  Onto t;
  t.sub("A", "B");
  t.transitive("p");
  t.rel("a", "p", "b");
  RuleSession session(core::Profile::Rl);
  ASSERT_TRUE(run_triple_bridge(t.o, session, true, 10000, 10000));
  EXPECT_TRUE(session.warmed);
  const std::uint64_t engine_before = session.engine.size();
  t.rel("b", "p", "c");
  t.type("a", "A");
  ASSERT_TRUE(run_triple_bridge(t.o, session, true, 10000, 10000));
  EXPECT_GT(session.engine.size(), engine_before);  // the warm engine grew
  // The stored revision tells the session which state of the ontology its engine has seen; a wrong
  // value would make the next run start from the wrong place.
  EXPECT_EQ(session.last_revision, t.o.revision());
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::ObjectPropertyAssertion{t.id("a"), t.id("p"), t.id("c")}}));
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::ClassAssertion{t.id("a"), t.id("B")}}));
  // A removal retracts every inferred axiom and exports in full.
  ASSERT_TRUE(core::remove_axiom(t.o, t.type("a", "A")));
  // After the removal nothing supports a as a B any more, so it has to go. The pair (a, c) still
  // follows from a p b and b p c and has to be there again.
  ASSERT_TRUE(run_triple_bridge(t.o, session, true, 10000, 10000));
  EXPECT_FALSE(live(t.o, CoreAxiom{CoreAxiom::ClassAssertion{t.id("a"), t.id("B")}}));
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::ObjectPropertyAssertion{t.id("a"), t.id("p"), t.id("c")}}));
}

// Live axioms as comparable values.
std::vector<CoreAxiom> live_axioms(const core::CoreOntology& o) {
  // Gives the live axioms ordered by content hash, so that two ontologies can be compared although
  // their stores were filled in a different order.
  std::vector<CoreAxiom> out;
  const auto& store = o.axiom_store();
  for (std::size_t i = 0; i < store.size(); ++i) {
    if (store.is_live(static_cast<core::AxiomId>(i))) out.push_back(store.axioms()[i]);
  }
  std::sort(out.begin(), out.end(), [](const CoreAxiom& a, const CoreAxiom& b) {
    return core::axiom_content_hash(a) < core::axiom_content_hash(b);
  });
  return out;
}

TEST(Bridge, IncrementalRunsAgreeWithFullRunsAfterEveryStep) {
  // Each step runs incrementally (in place, or on a copy when the merge
  // needs a declaration) and must leave the axioms a fresh full run leaves;
  // the equality step makes old facts hold of newly equal individuals.
  Onto t;
  t.sub("Student", "Person");
  t.domain("takes", "Student");
  t.range("takes", "Course");
  t.subprop("heads", "worksFor");
  t.transitive("partOf");
  t.rel("g", "partOf", "d");
  t.rel("ann", "takes", "c1");
  t.sub("Enrolled", "Member");
  t.ind("carl");
  // This one session lives through all the steps, so an error in its engine carries over and shows
  // in a later comparison.
  RuleSession session(core::Profile::Rl);
  ASSERT_TRUE(run_triple_bridge(t.o, session, true, 100000, 100000));
  // The steps run in order on the same ontology and build on each other: the fourth speaks of
  // robert, whom the third made equal to bob.
  const std::vector<std::function<void()>> steps = {
      [&] { t.rel("bob", "takes", "c2"); },
      [&] { t.rel("d", "partOf", "u"); },
      [&] { t.same({"bob", "robert"}); },
      [&] { t.rel("robert", "heads", "d"); t.type("ann", "Person"); },
      [&] { t.same({"ann", "bob"}); },
      // A class assertion of a named class added to the DL store alone.
      [&] { t.dl(core::DlAxiom::ClassAssertion{t.id("carl"), t.c("Enrolled")}); },
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i]();
    Onto fresh;
    // The copy is taken after the step but before the incremental run, so both sides start from
    // the same told axioms.
    fresh.o = t.o;
    ASSERT_TRUE(run_triple_bridge(t.o, session, true, 100000, 100000)) << i;
    EXPECT_TRUE(t.o.change_log().empty());
    EXPECT_EQ(session.last_revision, t.o.revision());
    // The copy also carries conclusions of earlier runs. They are retracted, so that the cold run
    // has to derive everything from the told axioms.
    core::retract_inferred_axioms(fresh.o);
    RuleSession cold(core::Profile::Rl);
    ASSERT_TRUE(run_triple_bridge(fresh.o, cold, false, 100000, 100000)) << i;
    EXPECT_EQ(live_axioms(t.o), live_axioms(fresh.o)) << "after step " << i;
  }
  // bob takes c2 was told before ann and bob became equal, so an old fact has to be copied to ann.
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::ObjectPropertyAssertion{t.id("ann"), t.id("takes"), t.id("c2")}}));
  // robert equals bob, who takes c2, and the domain of takes is Student.
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::ClassAssertion{t.id("robert"), t.id("Student")}}));
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::ObjectPropertyAssertion{t.id("g"), t.id("partOf"), t.id("u")}}));
  // The assertion that carl is Enrolled is in the DL store alone, so it has to reach the rules
  // from there for Member to follow.
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::ClassAssertion{t.id("carl"), t.id("Member")}}));
}

// Random small graphs with equality: the bridge reads the engine back as
// term ids (each term resolved once); the merge of the engine's full
// read-back as triples, every stored triple copied onto every equal term,
// must give the same axioms in the same order, and the core's clusters must
// be the classes its SameIndividual axioms make.
TEST(Bridge, EqualityMergesAsTheFullReadBackWould) {
  // The fixed seed repeats the same graphs from run to run, so the graph number in a failure
  // message is enough to find the case again.
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The upper bits are used because the low bits of such a generator repeat after short periods.
    return (seed >> 16) % n;
  };
  auto name = [](const char* prefix, std::uint32_t i) { return prefix + std::to_string(i); };
  // Picks an index that differs from a by moving it 1 to n - 1 places round the range. With a = 2,
  // n = 5 and a draw of 3 this gives (2 + 1 + 3) % 5 = 1. It needs n of at least 2.
  auto other = [&](std::uint32_t a, std::uint32_t n) { return (a + 1 + next(n - 1)) % n; };
  for (int graph = 0; graph < 150; ++graph) {
    Onto t;
    // Draws from 0 to 7 give three to ten individuals, enough for other to have a choice.
    const std::uint32_t n = 3 + next(8);
    for (std::uint32_t i = 0; i < n; ++i) t.ind(name("i", i));
    if (next(2) != 0) t.transitive("q");
    if (next(3) == 0) t.add(CoreAxiom{CoreAxiom::SymmetricObjectProperty{t.prop("p")}});
    t.sub("A", "B");
    if (next(2) != 0) t.sub("B", "C");
    if (next(3) == 0) t.domain("p", "A");
    if (next(3) == 0) t.subprop("p", "q");
    // The bound m is drawn once in the loop header; drawing it in the condition would change it on
    // each turn and use up the sequence.
    for (std::uint32_t k = 0, m = next(2 * n); k < m; ++k) t.rel(name("i", next(n)), next(2) ? "p" : "q", name("i", next(n)));
    for (std::uint32_t k = 0, m = next(n); k < m; ++k) t.type(name("i", next(n)), next(2) ? "A" : "C");
    for (std::uint32_t k = 0, m = next(n); k < m; ++k) {
      const std::uint32_t a = next(n);
      std::vector<std::string> members{name("i", a), name("i", other(a, n))};
      // The third member may repeat one of the first two, so lists with a duplicate are covered as
      // well.
      if (next(3) == 0) members.push_back(name("i", next(n)));
      t.same(members);
    }
    if (next(4) == 0) {
      const std::uint32_t a = next(n);
      // This can contradict an equality above. An inconsistent graph is still merged, and both
      // ways have to agree on it too.
      t.add(CoreAxiom{CoreAxiom::DifferentIndividuals{{t.ind(name("i", a)), t.ind(name("i", other(a, n)))}}});
    }
    // One inferred equality more, added later: the incremental read-back.
    const std::uint32_t late = next(n);
    // The pair is chosen now but told only after the first comparison, so that both sides start
    // from the same ontology.
    const std::string late_a = name("i", late), late_b = name("i", other(late, n));

    // Two copies of one ontology go separate ways: by_ids through the bridge and its session,
    // by_triples through an engine driven step by step below.
    Onto by_ids;
    by_ids.o = t.o;
    RuleSession session(core::Profile::Rl);
    ASSERT_TRUE(run_triple_bridge(by_ids.o, session, true, 1000000, 1000000)) << graph;

    Onto by_triples;
    by_triples.o = t.o;
    rules::Engine engine;
    // The reference path in its order: export, load, reason, merge, post-passes. The engine is
    // kept, because the later equality is loaded into it again.
    engine.load(export_triples(by_triples.o).value());
    engine.reason();
    ASSERT_TRUE(merge_triples(by_triples.o, engine.triples(), engine.inconsistencies(), 1000000, 1000000,
                                       live_axiom_count(by_triples.o)));
    ASSERT_TRUE(rl_postprocess(by_triples.o));
    // Clears what has been exported already, so that the change log holds just the late equality
    // when the incremental export reads it.
    core::clear_change_log(by_triples.o);

    // Unlike live_axioms this keeps the store order, so the comparison below also fails when the
    // same axioms were added in another sequence.
    auto in_order = [](const core::CoreOntology& o) {
      std::vector<CoreAxiom> out;
      const auto& store = o.axiom_store();
      for (std::size_t i = 0; i < store.size(); ++i) {
        if (store.is_live(static_cast<core::AxiomId>(i))) out.push_back(store.axioms()[i]);
      }
      return out;
    };
    ASSERT_EQ(in_order(by_ids.o), in_order(by_triples.o)) << "graph " << graph;

    // Every fact of the full read-back is an axiom, and no other fact is:
    // property and class assertions, and the pairs of equal individuals.
    using Fact = std::array<core::EntityId, 3>;  // (subject, property or one of the two marks, object)
    // The two marks stand in the property slot for type and equality. They lie at the top of the
    // id range, far above the few entities of these graphs, so they cannot meet the id of p or q.
    constexpr core::EntityId kIsA = 0xfffffff0, kSame = 0xfffffff1;
    auto facts_of_axioms = [&](const core::CoreOntology& o) {
      std::set<Fact> out;
      for (const CoreAxiom& a : in_order(o)) {
        if (const auto* r = a.get_if<CoreAxiom::ObjectPropertyAssertion>()) out.insert({r->subject, r->property, r->object});
        if (const auto* c = a.get_if<CoreAxiom::ClassAssertion>()) out.insert({c->individual, kIsA, c->cls});
        if (const auto* s = a.get_if<CoreAxiom::SameIndividual>()) {
          // A list of equal members is spread over its ordered pairs in both directions, because
          // the engine's read-back states equality as single pairs.
          for (core::EntityId x : s->members) {
            for (core::EntityId y : s->members) {
              if (x != y) out.insert({x, kSame, y});
            }
          }
        }
      }
      return out;
    };
    std::set<Fact> read_back;
    for (const Triple& tr : engine.triples()) {
      auto id = [&](const Term& term) { return core::find_entity(by_ids.o, term.value); };
      const auto s = id(tr.subject), o = id(tr.object);
      // Schema terms and blank nodes are no entities of the ontology; triples with such a subject
      // or object are no facts of the kind compared here.
      if (!s || !o) continue;
      if (tr.predicate.value == kType) read_back.insert({*s, kIsA, *o});
      else if (tr.predicate.value == vocab::kSameAs) read_back.insert({*s, kSame, *o});
      else if (auto p = id(tr.predicate); p && (*p == by_ids.id("p") || *p == by_ids.id("q"))) read_back.insert({*s, *p, *o});
    }
    std::set<Fact> merged = facts_of_axioms(by_ids.o);
    // Class assertions are compared for A, B and C, the classes the graphs are built from.
    std::erase_if(merged, [&](const Fact& f) { return f[1] == kIsA && f[2] != by_ids.id("A") && f[2] != by_ids.id("B") && f[2] != by_ids.id("C"); });
    EXPECT_EQ(merged, read_back) << "graph " << graph;

    // The clusters are exactly the classes of the SameIndividual axioms.
    auto check_clusters = [&](const core::CoreOntology& o) {
      std::vector<core::EntityId> parent(o.entity_count());
      for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<core::EntityId>(i);
      // Finds the representative of x and points each entity on the way straight at it. It is a
      // std::function because the lambda calls itself by name.
      std::function<core::EntityId(core::EntityId)> root = [&](core::EntityId x) {
        return parent[x] == x ? x : parent[x] = root(parent[x]);
      };
      for (const CoreAxiom& a : in_order(o)) {
        if (const auto* s = a.get_if<CoreAxiom::SameIndividual>()) {
          // Joining each member to the first one is enough to connect the whole list, and lists
          // that share a member end in one class.
          for (core::EntityId m : s->members) parent[root(m)] = root(s->members.front());
        }
      }
      for (std::uint32_t i = 0; i < n; ++i) {
        const core::EntityId x = by_ids.id(name("i", i));
        std::set<core::EntityId> expected;
        for (std::uint32_t j = 0; j < n; ++j) {
          const core::EntityId y = by_ids.id(name("i", j));
          if (root(y) == root(x)) expected.insert(y);
        }
        const core::EntitySet* cluster = core::same_individuals_of(o, x);
        // A null cluster means that the individual is equal to itself alone, so it is compared as
        // a set of one.
        const std::set<core::EntityId> got = cluster ? std::set<core::EntityId>(cluster->begin(), cluster->end())
                                                     : std::set<core::EntityId>{x};
        EXPECT_EQ(got, expected) << "graph " << graph << " individual " << i;
      }
    };
    check_clusters(by_ids.o);

    // Incrementally: a later equality joins two classes.
    const std::uint64_t mark = engine.mark();
    // The same equality is told to both copies; each then takes it in with its own warm engine.
    by_ids.same({late_a, late_b});
    by_triples.same({late_a, late_b});
    ASSERT_TRUE(run_triple_bridge(by_ids.o, session, true, 1000000, 1000000)) << graph;
    engine.load(export_incremental_triples(by_triples.o, by_triples.o.change_log().added).value());
    engine.reason();
    // The blank-node triples stored before the mark come first, since a new triple may point to a
    // restriction described long ago. first_new marks where the new triples begin, so the older
    // ones serve as context.
    std::vector<Triple> again = engine.blank_subject_triples(mark);
    const std::size_t first_new = again.size();
    for (Triple& tr : engine.triples_from(mark)) again.push_back(std::move(tr));
    ASSERT_TRUE(merge_triples(by_triples.o, again, engine.inconsistencies(), 1000000, 1000000,
                                       live_axiom_count(by_triples.o), first_new));
    ASSERT_TRUE(rl_postprocess(by_triples.o));
    // Compared without regard to store order this time.
    ASSERT_EQ(live_axioms(by_ids.o), live_axioms(by_triples.o)) << "graph " << graph << " after the late equality";
    check_clusters(by_ids.o);
  }
}

TEST(Export, IncrementalDlStoreClassAssertionsOfNamedClassesOnly) {
  Onto t;
  t.ind("a");
  // The size of the DL store before the addition marks which of its axioms are new to the export.
  const std::size_t from = t.o.dl_store().axioms.size();
  t.dl(core::DlAxiom::ClassAssertion{t.id("a"), t.c("A")});
  auto triples = export_incremental_triples(t.o, {}, from).value();
  // The assertion itself and the typing of its class are both needed: the rules see A as a class
  // even if it entered through the DL store.
  EXPECT_NE(std::find(triples.begin(), triples.end(), t3(iri("a"), vocab::kRdfType, iri("A"))), triples.end());
  EXPECT_NE(std::find(triples.begin(), triples.end(), t3(iri("A"), vocab::kRdfType, std::string(vocab::kClass))),
            triples.end());
  // A mark at the end of the store leaves nothing to export.
  EXPECT_TRUE(export_incremental_triples(t.o, {}, t.o.dl_store().axioms.size())->empty());
  // Any other DL axiom needs the full export.
  t.dl(core::DlAxiom::ClassAssertion{t.id("a"), t.some("p", t.c("A"))});
  EXPECT_FALSE(export_incremental_triples(t.o, {}, from).has_value());
}

TEST(Bridge, FailedIncrementalRunLeavesTheOntologyAsItWas) {
  Onto t;
  t.sub("A", "B");
  t.sub("B", "C");
  RuleSession session(core::Profile::Rl);
  ASSERT_TRUE(run_triple_bridge(t.o, session, true, 100000, 100000));
  t.type("x", "A");  // two inferred class assertions follow
  const auto revision = t.o.revision();
  const auto live_before = live_axiom_count(t.o);
  const auto before = live_axioms(t.o);
  // The count taken before the run already includes x being an A. Being a B and a C would add two
  // more, while the limit leaves room for one.
  auto out = run_triple_bridge(t.o, session, true, live_before + 1, 100000);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().display(),
            fmt::format("bridge: axiom limit {} would be exceeded during merge (2 new axioms)", live_before + 1));
  EXPECT_EQ(t.o.revision(), revision);
  EXPECT_EQ(live_axioms(t.o), before);
  // The log still names the new assertion, so the next run with a higher limit can pick it up.
  EXPECT_FALSE(t.o.change_log().empty());
  // The same session is used again after the failure and has to derive both conclusions.
  ASSERT_TRUE(run_triple_bridge(t.o, session, true, 100000, 100000));
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::ClassAssertion{t.id("x"), t.id("C")}}));
}

TEST(Bridge, CancelledRunsLeaveTheOntologyAsItWasAndTheSessionCold) {
  // A full run, then an incremental one, each under a cancelled token: the
  // ontology keeps its axioms and change log, and the same session answers
  // afterwards as a fresh one does.
  Onto t;
  t.sub("A", "B");
  t.sub("B", "C");
  t.type("x", "A");
  RuleSession session(core::Profile::Rl);
  // Runs the bridge under a cancelled token and checks that nothing changed. A failed assertion in
  // here leaves the lambda, not the whole test.
  auto cancelled_run = [&] {
    const auto revision = t.o.revision();
    const auto before = live_axioms(t.o);
    core::CancelToken token;
    token.cancel();
    core::ScopedCancel scope(token);
    auto out = run_triple_bridge(t.o, session, true, 100000, 100000);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().display(), "bridge: rule materialisation cancelled");
    // The session must not count as warm, because its engine may have taken in part of the work
    // before it stopped.
    EXPECT_FALSE(session.warmed);
    EXPECT_EQ(t.o.revision(), revision);
    EXPECT_EQ(live_axioms(t.o), before);
    EXPECT_FALSE(t.o.change_log().empty());
  };
  cancelled_run();
  ASSERT_TRUE(run_triple_bridge(t.o, session, true, 100000, 100000));
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::ClassAssertion{t.id("x"), t.id("C")}}));
  // A new fact gives the second cancelled run something to do on a warm session.
  t.type("y", "B");
  cancelled_run();
  ASSERT_TRUE(run_triple_bridge(t.o, session, true, 100000, 100000));
  // A cold run over the told axioms alone shows that neither cancellation has left anything behind
  // in the session.
  Onto fresh;
  fresh.o = t.o;
  core::retract_inferred_axioms(fresh.o);
  RuleSession cold(core::Profile::Rl);
  ASSERT_TRUE(run_triple_bridge(fresh.o, cold, false, 100000, 100000));
  EXPECT_EQ(live_axioms(t.o), live_axioms(fresh.o));
  EXPECT_TRUE(live(t.o, CoreAxiom{CoreAxiom::ClassAssertion{t.id("y"), t.id("C")}}));
}

TEST(Bridge, InPlaceRunRefusedByAPostPassLeavesTheOntologyAsItWas) {
  // B ⊑ C arrives after a warm run: the rules add D ⊑ C (merged in place,
  // no entity is new), then the existential definition gives X ⊑ A in a
  // post-pass. A limit with room for the merge only makes that pass refuse.
  auto build = [](Onto& t, RuleSession& session) {
    t.dl_equiv({t.c("A"), t.some("q", t.c("C"))});
    t.ex("X", "p", "B");
    t.subprop("p", "q");
    t.sub("D", "B");
    t.sub("C", "E");
    ASSERT_TRUE(run_triple_bridge(t.o, session, true, 100000, 100000));
    t.sub("B", "C");
  };
  // A first copy runs without a tight limit, to learn how many axioms the merge adds by itself and
  // what the finished result looks like.
  Onto probe;
  RuleSession probe_session(core::Profile::Rl);
  build(probe, probe_session);
  const std::uint64_t probe_before = live_axiom_count(probe.o);
  auto probed = run_triple_bridge(probe.o, probe_session, true, 100000, 100000);
  ASSERT_TRUE(probed.has_value());
  ASSERT_GT(probed->added, 0u);
  // Without additions from the post-passes the limit below would refuse nothing, and the test
  // would show nothing.
  ASSERT_GT(live_axiom_count(probe.o), probe_before + probed->added);  // the post-passes add too
  ASSERT_TRUE(live(probe.o, CoreAxiom{CoreAxiom::SubClassOf{probe.id("X"), probe.id("A")}}));

  Onto t;
  RuleSession session(core::Profile::Rl);
  build(t, session);
  // An in-place run writes into this ontology itself, so more is recorded than the live axioms:
  // the size of the store and its inferred flags would show slots left behind by an incomplete
  // undo.
  const std::size_t store_size = t.o.axiom_store().size();
  const auto inferred = t.o.axiom_store().inferred();
  const auto revision = t.o.revision();
  const auto before = live_axioms(t.o);
  const auto logged = t.o.change_log().added;
  const std::size_t dl_axioms = t.o.dl_store().axioms.size();
  // The present axioms plus the merged ones fit exactly, so the first axiom of a post-pass is one
  // too many.
  const std::uint64_t limit = live_axiom_count(t.o) + probed->added;
  auto out = run_triple_bridge(t.o, session, true, limit, 100000);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().display(), fmt::format("bridge: axiom limit {} would be exceeded during post-processing", limit));
  EXPECT_EQ(t.o.axiom_store().size(), store_size);
  EXPECT_EQ(t.o.axiom_store().inferred(), inferred);
  EXPECT_EQ(t.o.revision(), revision);
  EXPECT_EQ(live_axioms(t.o), before);
  EXPECT_EQ(t.o.change_log().added, logged);
  EXPECT_EQ(t.o.dl_store().axioms.size(), dl_axioms);
  // The run sets limits of its own while it works, and these have to be gone after a failure as
  // well.
  EXPECT_FALSE(t.o.limits().has_value());
  EXPECT_FALSE(session.warmed);
  EXPECT_FALSE(live(t.o, CoreAxiom{CoreAxiom::SubClassOf{t.id("D"), t.id("C")}}));
  // The index forgot the taken-back axioms, and a later run adds them.
  EXPECT_FALSE(std::ranges::binary_search(core::told_superclasses(t.o, t.id("D")), t.id("C")));
  ASSERT_TRUE(run_triple_bridge(t.o, session, true, 100000, 100000));
  // The retry has to end with the axioms of the run that was not refused.
  EXPECT_EQ(live_axioms(t.o), live_axioms(probe.o));
}

TEST(Bridge, NegativeAssertionsClashWithWhatTheRulesDerive) {
  // a p b is told, and a q c follows through p's sub-property q; each
  // violates one negative assertion. A negative assertion nothing violates
  // is no clash.
  struct Case {
    bool violated;
    std::function<void(Onto&)> build;
  };
  // In the third case b and d are equal, so a p b also gives the forbidden a p d. In the last one
  // the assertion forbids b p a, which a p b does not imply.
  const Case cases[] = {
      {true, [](Onto& t) { t.rel("a", "p", "b"); t.add(CoreAxiom::NegativeObjectPropertyAssertion{t.id("a"), t.id("p"), t.id("b")}); }},
      {true, [](Onto& t) {
         t.subprop("p", "q");
         t.rel("a", "p", "c");
         t.add(CoreAxiom::NegativeObjectPropertyAssertion{t.id("a"), t.prop("q"), t.id("c")});
       }},
      {true, [](Onto& t) {
         t.rel("a", "p", "b");
         t.same({"b", "d"});
         t.add(CoreAxiom::NegativeObjectPropertyAssertion{t.id("a"), t.id("p"), t.id("d")});
       }},
      {false, [](Onto& t) { t.rel("a", "p", "b"); t.add(CoreAxiom::NegativeObjectPropertyAssertion{t.id("b"), t.id("p"), t.id("a")}); }},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Onto t;
    cases[i].build(t);
    auto out = run_rl_once(BridgeOptions{}, t.o);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    // A clash is an answer and not an error: the run succeeds either way, and the texts in its
    // outcome tell the cases apart.
    EXPECT_EQ(has_clash_text(out->clashes), cases[i].violated) << "case " << i;
  }
}

TEST(Bridge, TimingLineOnlyWhenAsked) {
  // 1 and true switch the line on, the latter in mixed case too; yes and the empty value leave it
  // off.
  for (const char* value : {"1", "TrUe", "yes", ""}) {
    ::setenv("KAVRENDIL_BRIDGE_PERF", value, 1);
    Onto t;
    t.sub("A", "B");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(run_rl_once(BridgeOptions{}, t.o));
    // Ends the capture begun above. It is called on each turn, before the next capture starts.
    const std::string err = ::testing::internal::GetCapturedStderr();
    const bool on = std::string_view(value) == "1" || std::string_view(value) == "TrUe";
    EXPECT_EQ(err.starts_with("{\"core_to_triples_s\":"), on) << value << err;
    if (on) {
      // One newline means one line of output, which lets a reader of stderr take it as a single
      // record.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
      EXPECT_NE(err.find("\"total_s\":"), std::string::npos);
    }
  }
  ::unsetenv("KAVRENDIL_BRIDGE_PERF");
}

// Takes the ontology by value, so the session owns its copy and the fixture of the test stays as
// it was.
core::ReasoningSession session_with(core::CoreOntology o, std::uint32_t parallelism = 1) {
  core::ReasonerConfig config;
  config.parallelism = parallelism;
  auto s = core::new_reasoning_session(config, std::move(o));
  EXPECT_TRUE(s.has_value());
  return std::move(*s);
}

TEST(Sessions, KeptWarmAndReplacedByTheOtherProfile) {
  Onto t;
  t.sub("A", "B");
  auto session = session_with(t.o);
  ASSERT_TRUE(materialize_rl(session));
  auto* rule = session.engine_session_as<RuleSession>();
  // A null here would mean that no rule session is kept, or that the kept state has another type.
  ASSERT_NE(rule, nullptr);
  EXPECT_TRUE(rule->warmed);
  EXPECT_EQ(rule->profile(), core::Profile::Rl);
  EXPECT_TRUE(rule->debug().starts_with("RuleSession { last_revision: OntologyRevision {")) << rule->debug();
  ASSERT_TRUE(materialize_rl(session));
  // The same address shows that the second run went on with the existing state instead of building
  // it again.
  EXPECT_EQ(session.engine_session_as<RuleSession>(), rule);  // the same state, reused
  ASSERT_TRUE(materialize_rdfs(session));
  ASSERT_NE(session.engine_session_as<RuleSession>(), nullptr);
  EXPECT_EQ(session.engine_session_as<RuleSession>()->profile(), core::Profile::Rdfs);
  // The pointer is fetched again because the change of profile replaced the state it pointed to.
  rule = session.engine_session_as<RuleSession>();
  // A reset makes the session cold but leaves it bound to its profile.
  rule->reset();
  EXPECT_FALSE(rule->warmed);
  EXPECT_EQ(rule->profile(), core::Profile::Rdfs);
}

TEST(Sessions, ParallelismIsCheckedFirst) {
  Onto t;
  auto session = session_with(t.o);
  // Tests the values just outside the range, 0 and 65, and further down the two ends 1 and 64.
  for (std::uint32_t p : {0u, 65u}) {
    session.config.parallelism = p;
    auto out = materialize_rl(session);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().display(), fmt::format("parallelism must be in 1..=64, got {}", p));
    // The refusal comes before a rule session is made, so nothing is stored.
    EXPECT_EQ(session.engine_session, nullptr);
    EXPECT_TRUE(materialize_rdfs(session).has_value());
    // The RDFS run accepts the same setting and leaves a session behind; dropping it lets the null
    // check hold again for the next value.
    session.engine_session.reset();
  }
  for (std::uint32_t p : {1u, 64u}) {
    session.config.parallelism = p;
    EXPECT_TRUE(materialize_rl(session).has_value());
  }
}

TEST(Answers, ClashTextsConsistencyAndPropertyValues) {
  EXPECT_FALSE(has_clash_text({}));
  // Texts about a kind mismatch are warnings from the merge and must not make an ontology look
  // inconsistent. One other text is enough for a clash, as the mixed list below shows.
  EXPECT_FALSE(has_clash_text({"entity kind mismatch for x: expected Class, found Individual", "entity kind mismatch"}));
  EXPECT_TRUE(has_clash_text({"short"}));
  EXPECT_TRUE(has_clash_text({"entity kind mismatch for x", "OWLRL.CAX_DW: inst"}));

  Onto t;
  t.same({"a", "b"});
  t.add(CoreAxiom::DifferentIndividuals{{t.id("a"), t.id("b")}});
  // This check finds the contradiction in the told axioms, before the rules have run on this
  // ontology.
  EXPECT_EQ(check_abox_clashes(t.o),
            (AboxClashList{"individuals <http://example.org/t#a> and <http://example.org/t#b> are sameAs but also "
                           "differentFrom"}));
  EXPECT_EQ(rl_consistency(t.o).value(), false);
  auto out = run_rl_once(BridgeOptions{}, t.o);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(has_clash_text(out->clashes));

  Onto p;
  p.add(CoreAxiom::InverseObjectProperties{p.prop("p"), p.prop("q")});
  p.rel("b", "q", "a");
  p.subprop("s", "p");
  p.rel("a", "s", "c");
  auto values = rl_property_values(p.o, p.id("a"), p.id("p")).value();
  // Two ways lead to values of p: b q a with p and q inverse gives a p b, and a s c with s below p
  // gives a p c.
  EXPECT_EQ(values, (std::vector<core::EntityId>{p.id("b"), p.id("c")}));

  // A message from the bridge run gets the prefix, while a core error keeps its own text, whether
  // it comes wrapped in a run error or directly.
  EXPECT_EQ(BridgeError::run(BridgeRunError::message("x")).display(), "bridge: x");
  EXPECT_EQ(BridgeError::run(BridgeRunError::core(core::CoreError::other("y"))).display(), "y");
  EXPECT_EQ(BridgeError::core(core::CoreError::other("parallelism must be in 1..=64, got 0")).display(),
            "parallelism must be in 1..=64, got 0");
}

}  // namespace
}  // namespace kavrendil::rl
