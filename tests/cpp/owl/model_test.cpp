/*
 * Checks the in-memory ontology model directly, without a parser. IRIs are interned to ids, name()
 * and make() turn them into nodes that are shared when equal, and add_component() stores axioms
 * over those node ids while refusing duplicates, either at once or for a whole batch between
 * begin_bulk() and end_bulk(). Ids belong to the Ontology that issued them, so each test builds
 * its own. Other tests cover the ids given to anonymous individuals, the canonical dump used to
 * compare ontologies, and how read errors are displayed.
 */
#include <gtest/gtest.h>

#include "owl/model.hpp"

using namespace kavrendil::owl;

namespace {

constexpr std::string_view kXsdString = "http://www.w3.org/2001/XMLSchema#string";

// Interning the same text again returns the existing id, so IRIs can be compared by id. find_iri
// looks up without adding, hence the empty result for urn:c.
TEST(Model, IrisAreInternedOnce) {
  Ontology o;
  IriId a = o.intern_iri("urn:a");
  IriId b = o.intern_iri("urn:b");
  EXPECT_NE(a, b);
  EXPECT_EQ(o.intern_iri("urn:a"), a);
  EXPECT_EQ(o.iri(a), "urn:a");
  EXPECT_EQ(o.iri_count(), 2u);
  EXPECT_EQ(o.find_iri("urn:b"), b);
  EXPECT_FALSE(o.find_iri("urn:c").has_value());
}

TEST(Model, EqualExpressionsShareOneNode) {
  Ontology o;
  NodeId p = o.name(NodeKind::ObjectProperty, "urn:p");
  NodeId c = o.name(NodeKind::Class, "urn:C");
  NodeId x = o.make(NodeKind::ObjectSomeValuesFrom, {p, c});
  // Names the property again by its text instead of reusing p. Both routes yield the same operand
  // id, and therefore the same restriction node.
  NodeId y = o.make(NodeKind::ObjectSomeValuesFrom, {o.name(NodeKind::ObjectProperty, "urn:p"), c});
  EXPECT_EQ(x, y);
  std::size_t before = o.node_count();
  NodeId z = o.make(NodeKind::ObjectAllValuesFrom, {p, c});
  EXPECT_NE(x, z);
  // Same operands under another kind add exactly one node: the kind is part of a node's identity,
  // while p and c are reused.
  EXPECT_EQ(o.node_count(), before + 1);
  // Same IRI under another kind is another node.
  EXPECT_NE(o.name(NodeKind::Class, "urn:p"), p);
  // Cardinality is part of identity.
  EXPECT_NE(o.make(NodeKind::ObjectMinCardinality, {p}, 1), o.make(NodeKind::ObjectMinCardinality, {p}, 2));
  EXPECT_EQ(o.node(o.make(NodeKind::ObjectMinCardinality, {p}, 2)).a, 2u);
}

TEST(Model, DuplicateComponentsCollapseIncludingAnnotations) {
  Ontology o;
  NodeId a = o.name(NodeKind::Class, "urn:A");
  NodeId b = o.name(NodeKind::Class, "urn:B");
  NodeId label = o.name(NodeKind::AnnotationProperty, "urn:label");
  NodeId n1 = o.annotation(label, o.literal("one", std::nullopt, std::nullopt));
  NodeId n2 = o.annotation(label, o.literal("two", std::nullopt, std::nullopt));
  // add_component returns true when the axiom was stored and false when an equal one was there
  // already. Annotations take part in that comparison, so the same pair :A :B is accepted once
  // bare and once annotated.
  EXPECT_TRUE(o.add_component(ComponentKind::SubClassOf, {a, b}));
  EXPECT_FALSE(o.add_component(ComponentKind::SubClassOf, {a, b}));
  std::vector<NodeId> anns{n1, n2};
  std::vector<NodeId> reversed{n2, n1, n2};
  EXPECT_TRUE(o.add_component(ComponentKind::SubClassOf, {a, b}, anns));
  // Annotations are a set: order and repeats do not matter.
  EXPECT_FALSE(o.add_component(ComponentKind::SubClassOf, {a, b}, reversed));
  EXPECT_TRUE(o.add_component(ComponentKind::SubClassOf, {b, a}));
  ASSERT_EQ(o.component_count(), 3u);
  EXPECT_EQ(o.components()[0].kind, ComponentKind::SubClassOf);
  EXPECT_EQ(o.annotations(o.components()[1]).size(), 2u);
  // Document order is kept.
  EXPECT_EQ(o.args(o.components()[2])[0], b);
}

// In the model a plain literal and one typed xsd:string are different nodes, so that each can be
// written back as it was given. Treating them as equal is left to canonical_dump.
TEST(Model, LiteralsKeepTheirForm) {
  Ontology o;
  NodeId plain = o.literal("x", std::nullopt, std::nullopt);
  NodeId lang = o.literal("x", std::nullopt, "en");
  NodeId typed = o.literal("x", kXsdString, std::nullopt);
  EXPECT_NE(plain, lang);
  EXPECT_NE(plain, typed);
  auto v = o.literal(lang);
  EXPECT_EQ(v.lexical, "x");
  EXPECT_EQ(v.language, "en");
  EXPECT_FALSE(v.datatype.has_value());
  EXPECT_EQ(o.literal(typed).datatype, kXsdString);
}

TEST(Model, BlankNodeScopeSeparatesDocuments) {
  BlankNodeScope scope("n");
  auto d1 = scope.begin_document();
  auto d2 = scope.begin_document();
  EXPECT_NE(d1, d2);
  EXPECT_EQ(scope.node_id(d1, "x"), scope.node_id(d1, "x"));
  EXPECT_NE(scope.node_id(d1, "x"), scope.node_id(d2, "x"));
  // Document number and label cannot run together into another id.
  EXPECT_NE(scope.node_id(1, "2_x"), scope.node_id(12, "x"));
}

// The ontology is empty, so neither 42 nor 7 was issued by it. Both entry points check operand ids
// and throw, which keeps a dangling id from being stored.
TEST(Model, RejectsForeignNodeIds) {
  Ontology o;
  EXPECT_THROW(o.make(NodeKind::ObjectComplementOf, {NodeId{42}}), std::out_of_range);
  EXPECT_THROW(o.add_component(ComponentKind::Declaration, {NodeId{7}}), std::out_of_range);
}

TEST(CanonicalDump, IgnoresBlankLabelsOrderAndStringType) {
  // Builds one ontology in variants: another label for the anonymous individual, xsd:string
  // spelled out or left off, and axioms as well as the operands of EquivalentClasses in reverse.
  // None of these changes the meaning, so the dumps must be identical.
  auto build = [](std::string_view label, bool typed, bool swap) {
    Ontology o;
    NodeId p = o.name(NodeKind::ObjectProperty, "urn:p");
    NodeId a = o.name(NodeKind::NamedIndividual, "urn:a");
    NodeId anon = o.anonymous_individual(label);
    NodeId dp = o.name(NodeKind::DataProperty, "urn:d");
    NodeId lit = typed ? o.literal("v", kXsdString, std::nullopt) : o.literal("v", std::nullopt, std::nullopt);
    NodeId b = o.name(NodeKind::Class, "urn:B");
    NodeId c = o.name(NodeKind::Class, "urn:C");
    if (swap) {
      o.add_component(ComponentKind::DataPropertyAssertion, {dp, anon, lit});
      o.add_component(ComponentKind::EquivalentClasses, {c, b});
      o.add_component(ComponentKind::ObjectPropertyAssertion, {p, a, anon});
    } else {
      o.add_component(ComponentKind::ObjectPropertyAssertion, {p, a, anon});
      o.add_component(ComponentKind::EquivalentClasses, {b, c});
      o.add_component(ComponentKind::DataPropertyAssertion, {dp, anon, lit});
    }
    return canonical_dump(o);
  };
  std::string one = build("x", false, false);
  EXPECT_EQ(one, build("genid77", true, true));
  // Anonymous individuals are renumbered as _:a1, _:a2 and so on, and the label they were created
  // with must not leak into the dump.
  EXPECT_NE(one.find("_:a1"), std::string::npos);
  EXPECT_EQ(one.find("genid"), std::string::npos);
}

// Renumbering must not merge individuals: x and y appear as _:a1 and _:a2. A dump that blanked out
// both labels would pass the test above but fail here.
TEST(CanonicalDump, DistinctBlankNodesStayDistinct) {
  Ontology o;
  NodeId p = o.name(NodeKind::ObjectProperty, "urn:p");
  o.add_component(ComponentKind::ObjectPropertyAssertion, {p, o.anonymous_individual("x"), o.anonymous_individual("y")});
  std::string dump = canonical_dump(o);
  EXPECT_NE(dump.find("_:a1 _:a2"), std::string::npos) << dump;
}

// rdf:PlainLiteral carries the language inside its text, so "chat@fr" with that datatype and
// "chat" with the tag fr are the same value. The nodes differ; it is the dump that brings them
// together.
TEST(CanonicalDump, PlainLiteralDatatypeMatchesLanguageTag) {
  Ontology o1, o2;
  NodeId d1 = o1.name(NodeKind::DataProperty, "urn:d");
  NodeId d2 = o2.name(NodeKind::DataProperty, "urn:d");
  NodeId a1 = o1.name(NodeKind::NamedIndividual, "urn:a");
  NodeId a2 = o2.name(NodeKind::NamedIndividual, "urn:a");
  o1.add_component(ComponentKind::DataPropertyAssertion,
                   {d1, a1, o1.literal("chat@fr", "http://www.w3.org/1999/02/22-rdf-syntax-ns#PlainLiteral", std::nullopt)});
  o2.add_component(ComponentKind::DataPropertyAssertion, {d2, a2, o2.literal("chat", std::nullopt, "fr")});
  EXPECT_EQ(canonical_dump(o1), canonical_dump(o2));
}

TEST(Model, KindNamesAndClassifiers) {
  EXPECT_EQ(node_kind_name(NodeKind::ObjectSomeValuesFrom), "ObjectSomeValuesFrom");
  EXPECT_EQ(node_kind_name(NodeKind::DifferentIndividualsAtom), "DifferentIndividualsAtom");
  EXPECT_EQ(component_kind_name(ComponentKind::DLSafeRule), "DLSafeRule");
  EXPECT_EQ(component_kind_name(ComponentKind::AnnotationPropertyRange), "AnnotationPropertyRange");
  EXPECT_TRUE(is_cardinality_kind(NodeKind::ObjectExactCardinality));
}

// Zero means unknown for line and column. A missing column drops just that part, and a missing
// line drops the whole position.
TEST(ReadError, DisplayNamesThePosition) {
  EXPECT_EQ((ReadError{"bad", 3, 7}).display(), "bad (line 3, column 7)");
  EXPECT_EQ((ReadError{"bad", 3, 0}).display(), "bad (line 3)");
  EXPECT_EQ((ReadError{"bad", 0, 0}).display(), "bad");
}

}  // namespace

namespace {

// The texts contain control bytes next to something that looks like an anonymous name. They must
// come out unchanged while the real anonymous individual is still renumbered, so the dump may not
// mistake user text for its own markers.
TEST(CanonicalDump, ControlBytesInTextsDoNotConfuseBlankNodeNames) {
  Ontology o;
  NodeId d = o.name(NodeKind::DataProperty, std::string_view("urn:d\x01_:?"));
  NodeId anon = o.anonymous_individual("x");
  o.add_component(ComponentKind::DataPropertyAssertion, {d, anon, o.literal(std::string_view("\x01_:?\x01", 5), std::nullopt, std::nullopt)});
  std::string dump = canonical_dump(o);
  EXPECT_NE(dump.find("_:a1"), std::string::npos) << dump;
  EXPECT_NE(dump.find("urn:d\x01_:?"), std::string::npos) << dump;
}

}  // namespace

namespace {

TEST(Model, BulkAddingDropsLaterCopiesAndKeepsOrder) {
  Ontology o;
  NodeId a = o.name(NodeKind::Class, "urn:A");
  NodeId b = o.name(NodeKind::Class, "urn:B");
  NodeId c = o.name(NodeKind::Class, "urn:C");
  NodeId label = o.name(NodeKind::AnnotationProperty, "urn:label");
  NodeId n1 = o.annotation(label, o.literal("one", std::nullopt, std::nullopt));
  std::vector<NodeId> anns{n1};
  // Stored before the bulk starts, so that the copy of it added during the bulk has to be
  // recognised against older components and not just against the batch.
  EXPECT_TRUE(o.add_component(ComponentKind::SubClassOf, {c, a}));  // before the bulk
  o.begin_bulk();
  // Return values are ignored inside a bulk; the outcome is examined after end_bulk(). Six
  // additions leave three new components: (a,b), (b,c) and the annotated (a,b). With (c,a) from
  // before that makes four, in order of first appearance.
  o.add_component(ComponentKind::SubClassOf, {a, b});
  o.add_component(ComponentKind::SubClassOf, {b, c});
  o.add_component(ComponentKind::SubClassOf, {a, b});
  o.add_component(ComponentKind::SubClassOf, {c, a});
  o.add_component(ComponentKind::SubClassOf, {a, b}, anns);
  o.add_component(ComponentKind::SubClassOf, {b, c});
  o.end_bulk();
  ASSERT_EQ(o.component_count(), 4u);
  auto second = [&](std::size_t i) { return o.args(o.components()[i]); };
  EXPECT_EQ(second(0)[0], c);
  EXPECT_EQ(second(1)[0], a);
  EXPECT_EQ(second(2)[0], b);
  EXPECT_EQ(o.annotations(o.components()[3]).size(), 1u);
  // Afterwards the ordinary check is back.
  EXPECT_FALSE(o.add_component(ComponentKind::SubClassOf, {b, c}));
  EXPECT_TRUE(o.add_component(ComponentKind::SubClassOf, {b, a}));
}

}  // namespace

namespace {

TEST(Model, SeparatelyCreatedScopesNeverShareIds) {
  // Scopes created without a name pick different prefixes, so the first document of each can use
  // the same label without the ids meeting.
  BlankNodeScope one;
  BlankNodeScope two;
  EXPECT_NE(one.prefix(), two.prefix());
  EXPECT_NE(one.node_id(one.begin_document(), "x"), two.node_id(two.begin_document(), "x"));
  // Prefix, document and label cannot run into each other: "b1d" + "12" vs "b11d" + "2".
  EXPECT_NE(BlankNodeScope("b1d").node_id(12, "x"), BlankNodeScope("b11d").node_id(2, "x"));
}

}  // namespace

namespace {

TEST(Model, BulkDeduplicationOnManyComponents) {
  Ontology o;
  std::vector<NodeId> classes;
  for (int i = 0; i < 500; ++i) classes.push_back(o.name(NodeKind::Class, "urn:C" + std::to_string(i)));
  o.begin_bulk();
  // Every pair (i, i+1) three times, interleaved; first copies must survive in order.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i + 1 < 500; ++i) o.add_component(ComponentKind::SubClassOf, {classes[i], classes[i + 1]});
  }
  o.end_bulk();
  ASSERT_EQ(o.component_count(), 499u);
  for (std::size_t i = 0; i < 499; ++i) {
    EXPECT_EQ(o.args(o.components()[i])[0], classes[i]);
    EXPECT_EQ(o.args(o.components()[i])[1], classes[i + 1]);
  }
}

// Operands handed back from this ontology's own array while the array grows.
TEST(Model, OperandsFromTheSameOntologyStayValidAcrossGrowth) {
  Ontology o;
  NodeId a = o.name(NodeKind::Class, "urn:A");
  NodeId b = o.name(NodeKind::Class, "urn:B");
  NodeId seed = o.make(NodeKind::ObjectIntersectionOf, {a, b});
  std::vector<NodeId> made;
  for (std::uint32_t n = 0; n < 2000; ++n) {
    // Same operands, a new scalar field: a new node every time; then the same again: the same node.
    NodeId x = o.make(NodeKind::ObjectIntersectionOf, o.args(seed), n);
    // Passes the operands of the node just made, a view into the ontology's own storage. If the
    // array moved while they were being copied, the ids read would be wrong and the lookup would
    // miss x.
    EXPECT_EQ(o.make(NodeKind::ObjectIntersectionOf, o.args(x), n), x);
    made.push_back(x);
  }
  // A second pass once all growth is over, to show that nodes made early still have their operands
  // and scalar.
  for (std::uint32_t n = 0; n < 2000; ++n) {
    auto args = o.args(made[n]);
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], a);
    EXPECT_EQ(args[1], b);
    EXPECT_EQ(o.node(made[n]).a, n);
  }
}

// Name nodes are found by kind and IRI id, whichever way they were made.
TEST(Model, NameNodesStayUniqueAcrossKindsAndRoutes) {
  Ontology o;
  // Builds a class name from its parts, with IRI id 0 in the scalar field. As the first IRI
  // interned gets id 0, the later name() calls have to find this node and not create a second one.
  NodeId early = o.make(NodeKind::Class, {}, 0);  // IRI 0 not interned yet
  ASSERT_EQ(o.intern_iri("urn:a"), 0u);
  EXPECT_EQ(o.name(NodeKind::Class, 0), early);
  EXPECT_EQ(o.name(NodeKind::Class, "urn:a"), early);
  NodeId individual = o.name(NodeKind::NamedIndividual, "urn:a");
  NodeId variable = o.make(NodeKind::Variable, {}, 0);
  EXPECT_NE(individual, early);
  EXPECT_NE(variable, individual);
  EXPECT_EQ(o.make(NodeKind::Variable, {}, 0), variable);
  // The extra scalar 7 sets this node apart from the bare name. A lookup by kind and IRI id alone
  // would wrongly return early.
  NodeId other = o.make(NodeKind::Class, {}, 0, 7);  // not a bare name: a node of its own
  EXPECT_NE(other, early);
  EXPECT_EQ(o.make(NodeKind::Class, {}, 0, 7), other);
  // Everything requested from here on exists already, so the node count must stay the same
  // whichever route is taken.
  std::size_t count = o.node_count();
  EXPECT_EQ(o.name(NodeKind::Class, "urn:a"), early);
  EXPECT_EQ(o.name(NodeKind::NamedIndividual, 0), individual);
  EXPECT_EQ(o.make(NodeKind::Variable, {}, 0), variable);
  EXPECT_EQ(o.node_count(), count);
}

// Enough entries for the indexes to move to their large-table memory.
TEST(Model, IdsStayStableAsTheIndexesGrowLarge) {
  Ontology o;
  constexpr std::uint32_t kCount = 300000;
  std::vector<NodeId> nodes;
  nodes.reserve(kCount);
  for (std::uint32_t i = 0; i < kCount; ++i) {
    IriId iri = o.intern_iri("urn:x" + std::to_string(i));
    // Ids are handed out consecutively from 0. This is asserted because the checks after the loop
    // use i both as the IRI id and as the index into nodes.
    ASSERT_EQ(iri, i);
    nodes.push_back(o.name(NodeKind::Class, iri));
  }
  // Asks again for every seventh entry after the tables have grown, so an entry lost or renumbered
  // while moving would show up as a new id.
  for (std::uint32_t i = 0; i < kCount; i += 7) {
    EXPECT_EQ(o.intern_iri("urn:x" + std::to_string(i)), i);
    EXPECT_EQ(o.name(NodeKind::Class, i), nodes[i]);
  }
  EXPECT_EQ(o.iri_count(), kCount);
  EXPECT_EQ(o.node_count(), kCount);
  EXPECT_EQ(o.find_iri("urn:x299999"), kCount - 1);
}

}  // namespace

namespace {

TEST(CanonicalDump, VeryDeepExpressionsDoNotExhaustTheStack) {
  Ontology o;
  NodeId x = o.name(NodeKind::Class, "urn:A");
  // Each step wraps the previous node, so sharing does not shorten the chain and the expression is
  // really 50000 levels deep. make() has no depth limit of its own here, unlike the reader's
  // default of 1000.
  for (int i = 0; i < 50000; ++i) x = o.make(NodeKind::ObjectComplementOf, {x});
  o.add_component(ComponentKind::SubClassOf, {o.name(NodeKind::Class, "urn:B"), x});
  std::string dump = canonical_dump(o);
  // Instead of following the chain to its end, the dump abbreviates with "...". The functional
  // writer is only required to return some text for the same ontology.
  EXPECT_NE(dump.find("..."), std::string::npos);
  EXPECT_FALSE(to_functional(o).empty());
}

}  // namespace
