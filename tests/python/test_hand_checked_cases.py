"""Small cases found by random differential runs where a peer reasoner answered
wrongly; each answer here is worked out by hand in the comment beside it."""
import pytest

import _kavrendil
from conftest import needs_loading, needs_reasoning

pytestmark = [needs_loading, needs_reasoning]

T = "http://example.org/t#"
TOP = "http://www.w3.org/2002/07/owl#topObjectProperty"
NOTHING = "http://www.w3.org/2002/07/owl#Nothing"


def iri(name):
    return name if "://" in name else T + name


def write(tmp_path, body):
    p = tmp_path / "t.ofn"
    p.write_text(f"Prefix(:=<{T}>)\nPrefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\n"
                 f"Ontology(<http://example.org/t>\n{body}\n)\n")
    return str(p)


PUN = ("Declaration(Class(:A)) Declaration(Class(:B)) Declaration(NamedIndividual(:A)) "
       "Declaration(NamedIndividual(:B)) ClassAssertion(:A :x) ")

# (body, question, expected). A question is ("sub", C, D), ("inst", i, C), ("value", i, p, j)
# or ("consistent",).
CASES = {
    # r1 is symmetric (its inverse is) and transitive, so x r1 z gives z r1 x and
    # every r1-successor w of x is one of z as well: z in C5 puts w outside C8.
    "symmetric-through-inverse": (
        "TransitiveObjectProperty(:r1) InverseObjectProperties(:r1 :ri) SymmetricObjectProperty(:ri) "
        "SubClassOf(:C6 ObjectSomeValuesFrom(:r1 ObjectSomeValuesFrom(:r1 :C5))) "
        "EquivalentClasses(:C5 ObjectAllValuesFrom(:r1 ObjectComplementOf(:C8)))",
        ("sub", "C6", "C5"), True),
    # i0 has the value "b" in every model, as i1 does: the key makes them one.
    "key-over-an-implied-value": (
        "HasKey(:K () (:d)) EquivalentClasses(:K DataSomeValuesFrom(:d DataOneOf(\"b\"))) "
        "EquivalentClasses(:O ObjectOneOf(:i0)) DataPropertyAssertion(:d :i1 \"b\") ClassAssertion(:K :i0)",
        ("inst", "i1", "O"), True),
    # An element outside C0 with four r-successors outside C0, each alike, down
    # an infinite tree: the at-most class on the left does not hold of everything.
    "at-most-on-the-left": (
        "SubClassOf(ObjectMaxCardinality(3 :r ObjectComplementOf(:C0)) :C0) Declaration(Class(:C1))",
        ("sub", "C1", "C0"), False),
    # Three values from a range of two.
    "data-count-above-enumeration": (
        "ClassAssertion(DataExactCardinality(3 :d DataOneOf(\"5\"^^xsd:integer \"6\"^^xsd:integer)) :a)",
        ("consistent",), False),
    # The range below leaves the integers 256..32767: three values fit.
    "nested-data-ranges": (
        "SubClassOf(:C DataExactCardinality(3 :d xsd:decimal)) "
        "SubClassOf(:C DataAllValuesFrom(:d DataIntersectionOf("
        "DatatypeRestriction(xsd:int xsd:minExclusive \"+3\"^^xsd:integer xsd:minInclusive \"5\"^^xsd:integer) "
        "DataComplementOf(xsd:unsignedByte) DataComplementOf(DataOneOf(\"+5\"^^xsd:integer \"-3\"^^xsd:integer)) "
        "xsd:short))) Declaration(Class(:D))",
        ("sub", "C", "D"), False),
    # x in C0 with the d-values 0, 2 and 3 only: no value outside {0, 2, 3}, and
    # three values outside {"b", "c"} so the last axiom does not apply.
    "values-that-dodge-a-trigger": (
        "SubClassOf(ObjectIntersectionOf(:C0 DataSomeValuesFrom(:d DataComplementOf(DataOneOf("
        "\"0\"^^xsd:integer \"2\"^^xsd:integer \"3\"^^xsd:integer)))) :C2) "
        "SubClassOf(DataMaxCardinality(2 :d DataComplementOf(DataOneOf(\"b\" \"c\"))) "
        "DataExactCardinality(2 :d DatatypeRestriction(xsd:integer xsd:minInclusive \"5\"^^xsd:integer "
        "xsd:maxInclusive \"6\"^^xsd:integer)))",
        ("sub", "C0", "C2"), False),
    # i5, i1 and i2 each get two fresh r0-successors outside C6; C5 holds everything.
    "at-most-kept-off-named-individuals": (
        "SubClassOf(ObjectMaxCardinality(2 :r0 ObjectSomeValuesFrom(:r1 ObjectComplementOf(:C4))) :C5) "
        "SubClassOf(ObjectMaxCardinality(1 :r0 ObjectComplementOf(:C6)) "
        "ObjectComplementOf(ObjectOneOf(:i5 :i1 :i2)))",
        ("consistent",), True),
    # i0 = i3 by functionality; in C0 its only successor (itself) is in C0, so
    # it has no successor outside C0; outside C0 it is in C4 anyway.
    "functional-merge-then-case-split": (
        "FunctionalObjectProperty(:r) SubClassOf(ObjectMaxCardinality(0 :r ObjectComplementOf(:C0)) :C4) "
        "ObjectPropertyAssertion(:r :i3 :i3) ObjectPropertyAssertion(:r :i3 :i0) "
        "ClassAssertion(ObjectUnionOf(:C4 :C0) :i0)",
        ("inst", "i0", "C4"), True),
    # C3 is everything, so everything is in C1 as well.
    "class-defined-through-its-complement": (
        "EquivalentClasses(:C3 ObjectUnionOf(ObjectComplementOf(:C3) :C1)) Declaration(Class(:C0))",
        ("sub", "C0", "C1"), True),
    # x and y are both in K with the same p-value z: the key makes them one, so
    # x's s-value w is y's as well.
    "key-on-an-object-value": (
        "HasKey(:K (:p) ()) ClassAssertion(:K :x) ClassAssertion(:K :y) ObjectPropertyAssertion(:p :x :z) "
        "ObjectPropertyAssertion(:p :y :z) ObjectPropertyAssertion(:s :x :w)",
        ("value", "y", "s", "w"), True),
    # r1 = {(a, b), (b, c)} with r2 and r3 empty satisfies every axiom: the chain
    # needs an r2 link, and r1 is below neither property.
    "chain-into-an-equivalent-property": (
        "SubObjectPropertyOf(ObjectPropertyChain(:r1 :r2) :r3) EquivalentObjectProperties(:r3 :r2) "
        "TransitiveObjectProperty(:r3) ObjectPropertyAssertion(:r1 :a :b) ObjectPropertyAssertion(:r1 :b :c)",
        ("value", "a", "r2", "b"), False),
    # r2(a, b) makes a an r3-subject, so a has a successor by the bottom
    # property, which relates nothing.
    "domain-through-the-bottom-property": (
        "SubObjectPropertyOf(:r2 :r3) "
        "ObjectPropertyDomain(:r3 ObjectSomeValuesFrom(<http://www.w3.org/2002/07/owl#bottomObjectProperty> :C)) "
        "ObjectPropertyAssertion(:r2 :a :b)",
        ("consistent",), False),
    # An asymmetric property relates nothing to itself.
    "asymmetric-self-loop": (
        "AsymmetricObjectProperty(:r) ObjectPropertyAssertion(:r :a :a)",
        ("consistent",), False),
    # The top property relates a to b, in D, and so does r above it: a is in ∃r.D.
    "top-below-a-property-on-the-left": (
        f"SubObjectPropertyOf(<{TOP}> :r) SubClassOf(ObjectSomeValuesFrom(:r :D) :C) ClassAssertion(:D :b) "
        "Declaration(NamedIndividual(:a))",
        ("inst", "a", "C"), True),
    # D has an element, b, and the top property relates every element to it.
    "top-existential-on-the-left": (
        f"SubClassOf(ObjectSomeValuesFrom(<{TOP}> :D) :C) ClassAssertion(:D :b) Declaration(Class(:X))",
        ("sub", "X", "C"), True),
    # A and B are classes and, punned, individuals. Their sameness as
    # individuals says nothing of them as classes (the rules, which read a
    # name as one thing, merged the classes): x stays out of B, the classes
    # stay apart, and their disjointness does not clash.
    "punned-individuals-made-the-same": (
        PUN + "SameIndividual(:A :B)", ("inst", "x", "B"), False),
    "punned-individuals-made-the-same-by-a-function": (
        PUN + "FunctionalObjectProperty(:p) ObjectPropertyAssertion(:p :y :A) ObjectPropertyAssertion(:p :y :B)",
        ("sub", "A", "B"), False),
    "punned-individuals-made-the-same-with-disjoint-classes": (
        PUN + "SameIndividual(:A :B) DisjointClasses(:A :B)", ("consistent",), True),
    # An element of C0 puts every element in ∃top.C0, so in C1, a among them,
    # which C2 keeps out of C1: C0 is empty.
    "top-existential-over-a-class-an-individual-refutes": (
        f"SubClassOf(ObjectSomeValuesFrom(<{TOP}> :C0) :C1) DisjointClasses(:C1 :C2) ClassAssertion(:C2 :a)",
        ("sub", "C0", NOTHING), True),
    # x in A is in F; its r-successor is top-related to x, so in G; x is then
    # in ∃r.G, so in H.
    "top-existential-reaching-a-successor": (
        f"SubClassOf(:A ObjectIntersectionOf(ObjectSomeValuesFrom(:r :B) :F)) "
        f"SubClassOf(ObjectSomeValuesFrom(<{TOP}> :F) :G) SubClassOf(ObjectSomeValuesFrom(:r :G) :H)",
        ("sub", "A", "H"), True),
    # x in C2 has itself and i0 as r2-successors, one by functionality: C2 is
    # {i0} at most. i2 is in C2, so i2 = i0, and its r2-successor i2 has an
    # r1-loop: C2 lies in C0.
    "self-loop-pins-a-nominal": (
        "FunctionalObjectProperty(:r2) EquivalentClasses(:C2 ObjectHasSelf(:r2)) "
        "SubClassOf(:C2 ObjectSomeValuesFrom(:r2 ObjectOneOf(:i0))) "
        "EquivalentClasses(:C0 ObjectSomeValuesFrom(:r2 ObjectHasSelf(:r1))) "
        "ObjectPropertyAssertion(:r2 :i2 :i2) ObjectPropertyAssertion(:r1 :i2 :i2)",
        ("sub", "C2", "C0"), True),
    # C1 lies outside C3, so inside {i4, i0}; i5 has two r-successors in C1,
    # which must be i4 and i0.
    "two-counted-successors-in-a-class-of-two-names": (
        "DisjointClasses(:C1 :C3) SubClassOf(ObjectComplementOf(:C3) ObjectOneOf(:i4 :i0)) "
        "ClassAssertion(ObjectMinCardinality(2 :r :C1) :i5)",
        ("inst", "i0", "C1"), True),
    # The range holds the one value 1, so no element has two values in it:
    # the at-most class is everything.
    "at-most-one-of-a-single-value": (
        "SubClassOf(DataMaxCardinality(1 :d DatatypeRestriction(xsd:integer xsd:minInclusive \"1\"^^xsd:integer "
        "xsd:maxInclusive \"1\"^^xsd:integer)) :C2) Declaration(Class(:C0))",
        ("sub", "C0", "C2"), True),
    # 6.5 is no integer: i2 may have no other value.
    "a-decimal-value-outside-the-integers": (
        "SubClassOf(DataSomeValuesFrom(:d DatatypeRestriction(xsd:integer xsd:minInclusive \"4\"^^xsd:integer "
        "xsd:maxInclusive \"7\"^^xsd:integer)) :C3) ClassAssertion(DataHasValue(:d \"6.5\"^^xsd:decimal) :i2)",
        ("inst", "i2", "C3"), False),
    # "+0" is the integer 0, which the range leaves out.
    "plus-zero-is-zero": (
        "DataPropertyRange(:d DataComplementOf(DataOneOf(\"0\"^^xsd:integer))) "
        "DataPropertyAssertion(:d :a \"+0\"^^xsd:integer)",
        ("consistent",), False),
    # The two parts are C0 and C0, disjoint from each other: C0 is empty.
    "disjoint-union-of-a-class-with-itself": (
        "DisjointUnion(:C0 :C0 :C0) ClassAssertion(:C0 :a)",
        ("consistent",), False),
    # No element is both in C3 and outside it, nor neither; the domain is not empty.
    "class-equal-to-its-complement": (
        "EquivalentClasses(:C3 ObjectComplementOf(:C3))",
        ("consistent",), False),
}
TOP_CASES = ["top-below-a-property-on-the-left", "top-existential-on-the-left",
             "top-existential-over-a-class-an-individual-refutes", "top-existential-reaching-a-successor"]


@pytest.mark.parametrize("profile", ["dl", "auto"])
@pytest.mark.parametrize("name", sorted(CASES))
def test_hand_checked_answer(tmp_path, name, profile):
    body, question, expected = CASES[name]
    r = _kavrendil.Reasoner(path=write(tmp_path, body), profile=profile, trusted=True)
    if question[0] == "consistent":
        assert r.check_consistency() == {"consistent": expected, "complete": True}
    elif question[0] == "sub":
        assert r.is_entailed(iri(question[1]), iri(question[2])) is expected
    elif question[0] == "value":
        _, subject, prop, obj = question
        assert r.is_entailed(subject=T + subject, property=T + prop, object=T + obj) is expected
    else:
        assert r.is_entailed(individual=T + question[1], class_=T + question[2]) is expected


# The EL engine reads the top property as reflexive and transitive only: on
# "el" it says it cannot answer, instead of a "no".
@pytest.mark.parametrize("name", TOP_CASES)
def test_el_road_refuses_what_the_top_property_decides(tmp_path, name):
    body, question, _ = CASES[name]
    r = _kavrendil.Reasoner(path=write(tmp_path, body), profile="el", trusted=True)
    with pytest.warns(UserWarning, match="owl:topObjectProperty"):
        r.classify()
    with pytest.raises(_kavrendil.IncompleteReasoningError):
        if question[0] == "sub":
            r.is_entailed(iri(question[1]), iri(question[2]))
        else:
            r.is_entailed(individual=T + question[1], class_=T + question[2])
