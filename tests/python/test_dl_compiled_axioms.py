"""Domains and ranges, and unions inside the left side of an axiom, as the
tableau compiles them (domains and ranges applied where an edge gains a
property, not carried by every world; A ⊓ (B ⊔ C) ⊑ D split per disjunct):
the answers stay those of the axioms as written; and classification reading
definitions off the models it builds (no subsumption lost). Every case is checked by
hand below; the inverse properties keep the ontologies off the EL engine."""
import pytest

import _kavrendil
from conftest import DATA_DIR, needs_loading, needs_reasoning

pytestmark = [needs_reasoning, needs_loading]

EX = "http://example.org/t#"


def _reasoner_on(tmp_path, name, text, profile):
    path = tmp_path / name
    path.write_text(text, encoding="utf-8")
    return _kavrendil.Reasoner(path=str(path), profile=profile, trusted=True)


def _named_pairs(res):
    """The subsumptions between this file's names, without the namespace."""
    return {(a[len(EX):], b[len(EX):]) for a, b in res["subsumptions"] if a.startswith(EX) and b.startswith(EX)}


# r has domain A and range B; s ⊑ r; t is s's inverse. f is functional,
# g ⊑ f has range G.
DOMAINS = """Prefix(:=<http://example.org/t#>)
Ontology(<http://example.org/t>
ObjectPropertyDomain(:r :A)
ObjectPropertyRange(:r :B)
SubObjectPropertyOf(:s :r)
InverseObjectProperties(:s :t)
FunctionalObjectProperty(:f)
SubObjectPropertyOf(:g :f)
ObjectPropertyRange(:g :G)
SubClassOf(:C1 ObjectSomeValuesFrom(:s :D))
SubClassOf(:C2 ObjectSomeValuesFrom(:t :D))
SubClassOf(:C3 ObjectIntersectionOf(ObjectSomeValuesFrom(:f :D) ObjectSomeValuesFrom(:g :E)))
SubClassOf(:C4 ObjectSomeValuesFrom(ObjectInverseOf(:r) :D))
EquivalentClasses(:SB ObjectSomeValuesFrom(:s :B))
EquivalentClasses(:TA ObjectSomeValuesFrom(:t :A))
EquivalentClasses(:FDEG ObjectSomeValuesFrom(:f ObjectIntersectionOf(:D :E :G)))
ObjectPropertyAssertion(:t :a :b)
SameIndividual(:b :c)
ClassAssertion(ObjectUnionOf(ObjectComplementOf(:B) :H) :a)
ClassAssertion(ObjectUnionOf(ObjectComplementOf(:A) :H) :c)
ClassAssertion(ObjectUnionOf(ObjectComplementOf(:A) :K) :a)
)"""

DOMAIN_CASES = [
    # C1 has an s-, hence r-successor: C1 ⊑ A, and that successor is in B.
    ("C1", "A", True), ("C1", "SB", True), ("C1", "B", False),
    # x in C2 has a t-successor y: s(y, x), so r(y, x): x ∈ B, y ∈ A.
    ("C2", "B", True), ("C2", "TA", True), ("C2", "A", False),
    # The one f-successor is the g-successor too: in D, E and G.
    ("C3", "FDEG", True),
    # An r-predecessor makes x a range element only.
    ("C4", "B", True), ("C4", "A", False),
]


@pytest.mark.parametrize("sub,sup,expected", DOMAIN_CASES)
def test_domains_and_ranges_reach_the_right_ends(tmp_path, sub, sup, expected):
    path = tmp_path / "domains.ofn"
    path.write_text(DOMAINS, encoding="utf-8")
    r = _kavrendil.Reasoner(path=str(path), profile="dl", trusted=True)
    assert r.is_entailed(EX + sub, EX + sup) is expected
    pairs = set(tuple(p) for p in r.classify()["subsumptions"])
    if expected:
        assert (EX + sub, EX + sup) in pairs or any(
            (EX + sub, m) in pairs and (m, EX + sup) in pairs for m in {p[1] for p in pairs})
    else:
        assert (EX + sub, EX + sup) not in pairs


@pytest.mark.parametrize("individual,cls,expected", [
    ("b", "A", True), ("c", "A", True),   # t(a, b): s(b, a), so r(b, a); c is b
    ("a", "B", True), ("a", "A", False), ("b", "B", False),
    # Only a search by cases answers these: a ∈ ¬B ⊔ H with a ∈ B, c (= b)
    # in ¬A ⊔ H with b ∈ A; a ∈ ¬A ⊔ K says nothing about K.
    ("a", "H", True), ("b", "H", True), ("a", "K", False),
])
def test_domains_and_ranges_of_assertions(tmp_path, individual, cls, expected):
    path = tmp_path / "domains.ofn"
    path.write_text(DOMAINS, encoding="utf-8")
    r = _kavrendil.Reasoner(path=str(path), profile="dl", trusted=True)
    assert r.is_entailed(individual=EX + individual, class_=EX + cls) is expected


# Agent ≡ Endurant ⊓ (P ⊔ S): its reverse direction has a union inside a
# conjunction.
UNIONS = """Prefix(:=<http://example.org/t#>)
Ontology(<http://example.org/t>
InverseObjectProperties(:r :q)
SubClassOf(:Z ObjectSomeValuesFrom(:r ObjectAllValuesFrom(:q :Z)))
EquivalentClasses(:Agent ObjectIntersectionOf(:Endurant ObjectUnionOf(:P :S)))
SubClassOf(:P1 ObjectIntersectionOf(:P :Endurant))
SubClassOf(:S1 :S)
SubClassOf(:E1 :Endurant)
SubClassOf(:M ObjectIntersectionOf(:Endurant ObjectUnionOf(:P :S)))
SubClassOf(:Q :S)
SubClassOf(:N ObjectIntersectionOf(:Endurant ObjectUnionOf(:P :Q)))
SubClassOf(:O ObjectIntersectionOf(:Endurant ObjectUnionOf(:P :R)))
ClassAssertion(:Endurant :i)
ClassAssertion(ObjectUnionOf(:P :S) :i)
ClassAssertion(:Endurant :j)
)"""

UNION_CASES = [
    ("P1", "Agent", True), ("M", "Agent", True), ("N", "Agent", True),
    ("S1", "Agent", False), ("E1", "Agent", False), ("O", "Agent", False),
    ("Agent", "Endurant", True), ("Agent", "P", False),
]


@pytest.mark.parametrize("sub,sup,expected", UNION_CASES)
def test_union_inside_a_definition(tmp_path, sub, sup, expected):
    path = tmp_path / "unions.ofn"
    path.write_text(UNIONS, encoding="utf-8")
    r = _kavrendil.Reasoner(path=str(path), profile="dl", trusted=True)
    assert r.is_entailed(EX + sub, EX + sup) is expected


def test_union_inside_a_definition_for_individuals(tmp_path):
    path = tmp_path / "unions.ofn"
    path.write_text(UNIONS, encoding="utf-8")
    r = _kavrendil.Reasoner(path=str(path), profile="dl", trusted=True)
    assert r.is_entailed(individual=EX + "i", class_=EX + "Agent") is True
    assert r.is_entailed(individual=EX + "j", class_=EX + "Agent") is False


# Classification reads an unfolded definition (A ≡ D) off a class's model to
# spare the tests of classes whose definition fails there; a wrong "fails"
# loses a subsumption. Each subsumption below needs one reading: through a
# transitive property (m p n, k p n asserted), sub-properties, an inverse at
# a named world, an all-values restriction on a named neighbour, a property
# chain, a definition nested at a neighbour, a complement. The unions keep
# the subsumptions out of reach of the EL part (with the model reading
# switched off for existentials, five of them go missing); the individuals
# put every test on the ABox's model.
DEFINITIONS = """Prefix(:=<http://example.org/t#>)
Ontology(<http://example.org/t>
TransitiveObjectProperty(:p)
SubObjectPropertyOf(:s :r)
SubObjectPropertyOf(:s2 :r)
InverseObjectProperties(:r :t)
SubObjectPropertyOf(ObjectPropertyChain(:u :v) :w)
ObjectPropertyAssertion(:p :m :n)
ObjectPropertyAssertion(:p :k :n)
ObjectPropertyAssertion(:r :a :b)
ObjectPropertyAssertion(:v :a :c)
ObjectPropertyAssertion(:v :d :c)
EquivalentClasses(:DN ObjectHasValue(:p :n))
SubClassOf(:C1 ObjectSomeValuesFrom(:p ObjectOneOf(:m :k)))
SubClassOf(:C1b ObjectSomeValuesFrom(:p owl:Thing))
EquivalentClasses(:DR ObjectHasValue(:r :a))
SubClassOf(:C2 ObjectUnionOf(ObjectHasValue(:s :a) ObjectHasValue(:s2 :a)))
EquivalentClasses(:DT ObjectHasValue(:t :a))
SubClassOf(:C3 ObjectOneOf(:b))
EquivalentClasses(:DA ObjectAllValuesFrom(:q ObjectOneOf(:a :b)))
SubClassOf(:C4 ObjectIntersectionOf(ObjectHasValue(:q :a) ObjectMaxCardinality(1 :q)))
SubClassOf(:C5 ObjectHasValue(:q :c))
EquivalentClasses(:DW ObjectHasValue(:w :c))
SubClassOf(:C6 ObjectSomeValuesFrom(:u ObjectOneOf(:a :d)))
EquivalentClasses(:G ObjectIntersectionOf(:E :H))
EquivalentClasses(:DE ObjectSomeValuesFrom(:q :G))
SubClassOf(:C7 ObjectUnionOf(ObjectSomeValuesFrom(:q ObjectIntersectionOf(:E :H)) ObjectSomeValuesFrom(:q ObjectIntersectionOf(:E :H :K))))
SubClassOf(:C7b ObjectSomeValuesFrom(:q :E))
EquivalentClasses(:NC ObjectComplementOf(:Cons))
SubClassOf(:C8 ObjectComplementOf(:Cons))
SubClassOf(:C9 :Cons)
)"""

# Every subsumption between named classes other than owl:Thing (by hand:
# C1 p m p n or C1 p k p n; s, s2 ⊑ r; C3 is b, whose t-neighbour is a; C4's
# one q-successor is a; C6 u a v c or u d v c; C7's q-successor is in
# E ⊓ H = G; C8 is outside Cons). Not entailed: C1b's p-successor is
# anything, C5's q-successors need not be a or b, C7b's need not be in H,
# C9 is in Cons.
DEFINITION_SUBSUMPTIONS = {
    ("C1", "DN"), ("C2", "DR"), ("C3", "DT"), ("C4", "DA"), ("C6", "DW"), ("C7", "DE"), ("C8", "NC"),
    ("C9", "Cons"), ("G", "E"), ("G", "H"),
}


@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_definitions_read_off_models(tmp_path, profile):
    r = _reasoner_on(tmp_path, "definitions.ofn", DEFINITIONS, profile)
    res = r.classify()
    pairs = _named_pairs(res)
    assert pairs == DEFINITION_SUBSUMPTIONS
    assert not res.get("unsatisfiable")


# Classification refutes the candidate subsumers a choice put into a class's
# model with one test of the class against all their complements; when one
# of them is a subsumer after all, that test fails and each is tested alone.
# A: a model picks one of B1/B2, C1/C2, D1/D2 (none entailed); its
# s-successor is in Y ⊓ Z, so A ⊑ K (not a told consequence; K is also
# above C1, which a refuted group must not rule out). A2: E1 or E2, both
# below F, so A2 ⊑ F although F rests on a choice in every model.
GROUPED = """Prefix(:=<http://example.org/t#>)
Ontology(<http://example.org/t>
SubClassOf(:A ObjectIntersectionOf(ObjectUnionOf(:B1 :B2) ObjectUnionOf(:C1 :C2) ObjectUnionOf(:D1 :D2)
  ObjectSomeValuesFrom(:s :Z) ObjectAllValuesFrom(:s :Y)))
EquivalentClasses(:K ObjectSomeValuesFrom(:s ObjectIntersectionOf(:Y :Z)))
SubClassOf(:C1 :K)
SubClassOf(:A2 ObjectIntersectionOf(ObjectUnionOf(:C1 :C2) ObjectUnionOf(:E1 :E2)))
SubClassOf(:E1 :F)
SubClassOf(:E2 :F)
)"""

GROUPED_SUBSUMPTIONS = {("A", "K"), ("A2", "F"), ("C1", "K"), ("E1", "F"), ("E2", "F")}


@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_candidates_refuted_together(tmp_path, profile):
    r = _reasoner_on(tmp_path, "grouped.ofn", GROUPED, profile)
    res = r.classify()
    pairs = _named_pairs(res)
    assert pairs == GROUPED_SUBSUMPTIONS


# A test whose labels can hold no nominal starts from an empty graph instead
# of the individuals' model; one that can meet a named individual must keep
# it, or what the assertions say of the individual is lost. Each class
# below reaches o (in B, by cases: o ∈ B1 ⊔ B2) by another road: a filler, the range of s,
# a trigger on a conjunction of names, the domain of a data property, a
# disjunction. The inverse keeps the ontology off the EL engine and the
# union assertion the subsumptions out of reach of its EL part; RB and E
# reach no nominal (their tests start from the empty graph).
NOMINAL_REACH = """Prefix(:=<http://example.org/t#>)
Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)
Ontology(<http://example.org/t>
InverseObjectProperties(:r :ri)
ClassAssertion(ObjectUnionOf(:B1 :B2) :o)
SubClassOf(:B1 :B)
SubClassOf(:B2 :B)
EquivalentClasses(:RB ObjectSomeValuesFrom(:r :B))
SubClassOf(:A1 ObjectSomeValuesFrom(:r ObjectOneOf(:o)))
ObjectPropertyRange(:s ObjectOneOf(:o))
SubObjectPropertyOf(:s :r)
SubClassOf(:A2 ObjectSomeValuesFrom(:s owl:Thing))
SubClassOf(:A3 :E)
SubClassOf(ObjectIntersectionOf(:A3 :E) ObjectSomeValuesFrom(:r ObjectOneOf(:o)))
DataPropertyDomain(:d ObjectSomeValuesFrom(:r ObjectOneOf(:o)))
SubClassOf(:A4 DataSomeValuesFrom(:d xsd:integer))
SubClassOf(:A5 ObjectUnionOf(ObjectSomeValuesFrom(:r ObjectOneOf(:o)) ObjectSomeValuesFrom(:r ObjectIntersectionOf(:B :Q))))
)"""

# By hand: A1..A5 each have an r-neighbour in B (o, or A5's other option
# B ⊓ Q); A3 ⊑ E is told.
NOMINAL_REACH_SUBSUMPTIONS = {
    ("A1", "RB"), ("A2", "RB"), ("A3", "E"), ("A3", "RB"), ("A4", "RB"), ("A5", "RB"), ("B1", "B"), ("B2", "B"),
}


@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_tests_that_meet_an_individual_keep_the_individuals(tmp_path, profile):
    r = _reasoner_on(tmp_path, "reach.ofn", NOMINAL_REACH, profile)
    res = r.classify()
    pairs = _named_pairs(res)
    assert pairs == NOMINAL_REACH_SUBSUMPTIONS
    assert not res.get("unsatisfiable")


# Domains and ranges over properties with an automaton (transitive ones,
# chains) are applied where an edge gains the property when every word of
# the automaton ends in a sub-property: the range of transitive s, of its
# sub-property the inverse of q, the domain of s; the chain r∘t ⊑ w ends in
# t, which is no sub-property of w, so w's range must reach the end of the
# chain, not the edges of w; a ∀ of a class's own over such a chain with a
# transitive last link (A6) reads paths of any length through the automaton.
# Unions keep the answers away from the EL part.
AUTOMATON_ALLS = """Prefix(:=<http://example.org/t#>)
Ontology(<http://example.org/t>
TransitiveObjectProperty(:s)
SubObjectPropertyOf(ObjectInverseOf(:q) :s)
ObjectPropertyRange(:s :C)
ObjectPropertyDomain(:s :D)
SubObjectPropertyOf(ObjectPropertyChain(:r :t) :w)
ObjectPropertyRange(:w :C)
SubClassOf(:A1 ObjectUnionOf(ObjectSomeValuesFrom(:s :E) ObjectSomeValuesFrom(:s :F)))
EquivalentClasses(:SC ObjectSomeValuesFrom(:s :C))
SubClassOf(:A2 ObjectUnionOf(ObjectSomeValuesFrom(ObjectInverseOf(:q) ObjectSomeValuesFrom(ObjectInverseOf(:q) :E)) ObjectSomeValuesFrom(ObjectInverseOf(:q) ObjectSomeValuesFrom(ObjectInverseOf(:q) :F))))
EquivalentClasses(:QQC ObjectSomeValuesFrom(ObjectInverseOf(:q) ObjectSomeValuesFrom(ObjectInverseOf(:q) :C)))
SubClassOf(:A3 ObjectUnionOf(ObjectSomeValuesFrom(ObjectInverseOf(:s) :E) ObjectSomeValuesFrom(ObjectInverseOf(:s) :F)))
EquivalentClasses(:ISD ObjectSomeValuesFrom(ObjectInverseOf(:s) :D))
SubClassOf(:A4 ObjectSomeValuesFrom(:r ObjectUnionOf(ObjectSomeValuesFrom(:t :E) ObjectSomeValuesFrom(:t :F))))
EquivalentClasses(:RTC ObjectSomeValuesFrom(:r ObjectSomeValuesFrom(:t :C)))
SubClassOf(:A5 ObjectUnionOf(ObjectSomeValuesFrom(:r :E) ObjectSomeValuesFrom(:t :F)))
TransitiveObjectProperty(:t2)
SubObjectPropertyOf(ObjectPropertyChain(:r2 :t2) :w2)
SubClassOf(:A6 ObjectAllValuesFrom(:w2 :C6))
SubClassOf(:A6 ObjectSomeValuesFrom(:r2 ObjectUnionOf(ObjectSomeValuesFrom(:t2 ObjectSomeValuesFrom(:t2 :E)) ObjectSomeValuesFrom(:t2 ObjectSomeValuesFrom(:t2 :F)))))
EquivalentClasses(:RTTC6 ObjectSomeValuesFrom(:r2 ObjectSomeValuesFrom(:t2 ObjectIntersectionOf(:C6 ObjectSomeValuesFrom(:t2 :C6)))))
)"""

# The direct subsumptions, by hand: A1's s-successor is in C (range);
# whatever has an s-successor is in D (domain), so SC ⊑ D; q⁻ ⊑ s makes a
# q⁻q⁻-path an s-pair (transitive), so QQC ⊑ SC, and A2 ⊑ QQC (range at
# both ends); an s⁻-successor has an s-successor, the element itself: in D,
# so A3 ⊑ ISD, and ISD ⊑ C; A4's r-successor's t-successor ends r∘t, a
# w-pair: in C. Not entailed: A5 has one edge of r or t, no w-pair. A6's
# own ∀ over w2 (r2 then the transitive t2) follows the automaton: its
# r2-successor's t2-successor and that one's t2-successor end r2∘t2 and
# r2∘t2∘t2 (= r2∘t2), both w2-pairs: in C6.
AUTOMATON_SUBSUMPTIONS = {
    ("A1", "SC"), ("SC", "D"), ("QQC", "SC"), ("A2", "QQC"), ("A3", "ISD"), ("ISD", "C"), ("A4", "RTC"),
    ("A6", "RTTC6"),
}


@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_domains_and_ranges_through_an_automaton(tmp_path, profile):
    r = _reasoner_on(tmp_path, "automaton.ofn", AUTOMATON_ALLS, profile)
    res = r.classify()
    pairs = _named_pairs(res)
    assert pairs == AUTOMATON_SUBSUMPTIONS
    assert not res.get("unsatisfiable")


# A ⊓ ∃r.{o} ⊑ D where counts over an inverse (r inverse functional) see a
# world's parent: ∃r.{o} is marked by o at each r-predecessor, and A with
# the mark brings D. By hand: C, C3 (s ⊑ r) and C4 (its one
# r-successor is o) reach o over r, and so does x; C2 and y may reach
# another individual (p may or may not be o).
NOMINAL_TRIGGER = """Prefix(:=<http://example.org/t#>)
Ontology(<http://example.org/t>
FunctionalObjectProperty(:r)
InverseFunctionalObjectProperty(:r)
SubObjectPropertyOf(:s :r)
SubClassOf(ObjectIntersectionOf(:A ObjectHasValue(:r :o)) :D)
SubClassOf(:C ObjectIntersectionOf(:A ObjectSomeValuesFrom(:r ObjectOneOf(:o))))
SubClassOf(:C2 ObjectIntersectionOf(:A ObjectSomeValuesFrom(:r ObjectOneOf(:o :p))))
SubClassOf(:C3 ObjectIntersectionOf(:A ObjectHasValue(:s :o)))
SubClassOf(:C4 ObjectIntersectionOf(:A ObjectSomeValuesFrom(:r :E) ObjectAllValuesFrom(:r ObjectOneOf(:o))))
ClassAssertion(:A :x)
ObjectPropertyAssertion(:r :x :o)
ClassAssertion(:A :y)
ObjectPropertyAssertion(:r :y :p)
)"""

NOMINAL_TRIGGER_SUBSUMPTIONS = {("C", "A"), ("C2", "A"), ("C3", "A"), ("C4", "A"), ("C", "D"), ("C3", "D"), ("C4", "D")}


@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_trigger_on_a_value_under_inverse_counts(tmp_path, profile):
    r = _reasoner_on(tmp_path, "nominal_trigger.ofn", NOMINAL_TRIGGER, profile)
    assert r.is_entailed(individual=EX + "x", class_=EX + "D") is True
    assert r.is_entailed(individual=EX + "y", class_=EX + "D") is False
    res = r.classify()
    pairs = _named_pairs(res)
    assert pairs == NOMINAL_TRIGGER_SUBSUMPTIONS


# Classes the told hierarchy makes empty are ⊥ wherever they occur; those it
# does not must stay satisfiable. Each line is checked by hand: A below two
# disjoint classes (directly, through a conjunction, a complement or an
# equivalence) is empty; so is A needing a successor in an empty class. A
# union, a universal or a minimum of 0 over an empty class asks nothing.
TOLD_EMPTY_CASES = [
    ("SubClassOf(:A :B) DisjointClasses(:A :B)", {"A"}),
    ("SubClassOf(:A ObjectIntersectionOf(:B :C)) DisjointClasses(:B :C :D)", {"A"}),
    ("SubClassOf(:A :B) SubClassOf(:A :D) DisjointClasses(:B :C :D)", {"A"}),
    ("SubClassOf(:A :B) DisjointClasses(:B :C :D)", set()),
    ("SubClassOf(:A :B) SubClassOf(:A ObjectComplementOf(:B))", {"A"}),
    ("EquivalentClasses(:A :B) SubClassOf(:B owl:Nothing)", {"A", "B"}),
    ("SubClassOf(:A ObjectSomeValuesFrom(:r :E)) SubClassOf(:E :F) DisjointClasses(:E :F)", {"A", "E"}),
    ("SubClassOf(:A ObjectMinCardinality(2 :r :E)) SubClassOf(:E owl:Nothing)", {"A", "E"}),
    ("SubClassOf(:A ObjectExactCardinality(1 :r :E)) SubClassOf(:E owl:Nothing)", {"A", "E"}),
    ("SubClassOf(:A ObjectMinCardinality(0 :r :E)) SubClassOf(:E owl:Nothing)", {"E"}),
    ("SubClassOf(:A ObjectAllValuesFrom(:r :E)) SubClassOf(:E owl:Nothing)", {"E"}),
    ("SubClassOf(:A ObjectUnionOf(:B :C)) DisjointClasses(:B :C)", set()),
    ("SubClassOf(ObjectUnionOf(:A :G) :B) DisjointClasses(:A :B)", {"A"}),
    ("EquivalentClasses(:A ObjectIntersectionOf(:B :C)) SubClassOf(:C ObjectComplementOf(:B))", {"A"}),
    ("EquivalentClasses(:A :B :C) DisjointClasses(:C :D) SubClassOf(:B :D)", {"A", "B", "C"}),
    # ¬A ⊑ ¬B is B ⊑ A (and never A ⊑ B).
    ("SubClassOf(ObjectComplementOf(:A) ObjectComplementOf(:B)) SubClassOf(:A owl:Nothing)", {"A", "B"}),
    ("SubClassOf(ObjectComplementOf(:A) ObjectComplementOf(:B)) SubClassOf(:B owl:Nothing)", {"B"}),
    ("SubClassOf(ObjectComplementOf(:A) ObjectIntersectionOf(ObjectComplementOf(:B) ObjectComplementOf(:G)))"
     " SubClassOf(:A :E) DisjointClasses(:A :E)", {"A", "B", "G"}),
    # A needed successor must meet what A says of all its successors along a super-property.
    ("SubClassOf(:A ObjectSomeValuesFrom(:r :E)) SubClassOf(:A ObjectAllValuesFrom(:r :F)) DisjointClasses(:E :F)", {"A"}),
    ("SubClassOf(:A ObjectSomeValuesFrom(:r :E)) SubClassOf(:A ObjectMaxCardinality(0 :r :E))", {"A"}),
    ("SubClassOf(:A ObjectIntersectionOf(ObjectMinCardinality(2 :s :E) ObjectExactCardinality(0 :r ObjectComplementOf(:F))))"
     " SubObjectPropertyOf(:s :r) SubClassOf(:E ObjectComplementOf(:F))", {"A"}),
    ("SubClassOf(:A ObjectMinCardinality(1 ObjectInverseOf(:r))) SubClassOf(:A ObjectAllValuesFrom(ObjectInverseOf(:r) owl:Nothing))", {"A"}),
    ("EquivalentClasses(:B ObjectComplementOf(:A)) SubClassOf(:A ObjectSomeValuesFrom(:r :B))"
     " SubClassOf(:A ObjectMaxCardinality(0 :r ObjectComplementOf(:A)))", {"A"}),
    # ... and not otherwise: another property, the inverse, a sub-property's ∀, a maximum of 1.
    ("SubClassOf(:A ObjectSomeValuesFrom(:s :E)) SubClassOf(:A ObjectAllValuesFrom(:r :F)) DisjointClasses(:E :F)", set()),
    ("SubClassOf(:A ObjectSomeValuesFrom(:r :E)) SubClassOf(:A ObjectAllValuesFrom(ObjectInverseOf(:r) :F)) DisjointClasses(:E :F)", set()),
    ("SubObjectPropertyOf(:s :r) SubClassOf(:A ObjectSomeValuesFrom(:r :E)) SubClassOf(:A ObjectAllValuesFrom(:s :F))"
     " DisjointClasses(:E :F)", set()),
    ("SubClassOf(:A ObjectSomeValuesFrom(:r :E)) SubClassOf(:A ObjectMaxCardinality(1 :r :E))", set()),
]


@pytest.mark.parametrize("axioms,empty", TOLD_EMPTY_CASES)
def test_classes_the_told_hierarchy_empties(tmp_path, axioms, empty):
    # The maximum keeps the ontology off the EL engine.
    text = ("Prefix(:=<http://example.org/t#>)\nPrefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
            "Ontology(<http://example.org/t>\n"
            "Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:G))\n"
            "SubClassOf(:Z ObjectMaxCardinality(1 :r))\n" + axioms + "\n)\n")
    r = _reasoner_on(tmp_path, "told.ofn", text, "dl")
    res = r.classify()
    assert {c[len(EX):] for c in res["unsatisfiable"] if c.startswith(EX)} == empty
    # An individual of an empty class makes the ontology inconsistent.
    for cls, inconsistent in (("A", "A" in empty), ("B", "B" in empty)):
        s = _reasoner_on(tmp_path, "told_a.ofn", text.replace(
            "\n)\n", "\nClassAssertion(:%s :a)\n)\n" % cls), "dl")
        assert s.check_consistency() == {"consistent": not inconsistent, "complete": True}


TOLD_EMPTY = DATA_DIR / "tableau" / "told-empty-classes.ofn"


@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_a_told_empty_filler_is_known_before_the_search(profile):
    # A random ontology whose search met the emptiness of C2 (C2 ≡ C0, C0 ⊑ C1, C0 and C1
    # disjoint) only deep in ∃r3.∃r3.C2, after every open choice of a large graph, and
    # again after each backtrack: the default budget ran out. Model and argument in the
    # fixture's comments.
    r = _kavrendil.Reasoner(path=str(TOLD_EMPTY), profile=profile, trusted=True)
    assert r.check_consistency() == {"consistent": True, "complete": True}
    res = r.classify()
    ns = "http://example.org/rnd#"
    assert sorted(res["unsatisfiable"]) == [ns + "C0", ns + "C2"]
    # C1 is neither empty nor everything (i1 lies outside it), and no named class is below another.
    assert res["subsumptions"] == [] and res["equivalences"] == []


@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_a_successor_the_class_rules_out_empties_it_before_the_search(monkeypatch, profile):
    # C1 needs an r2-successor in C0 ≡ ¬C1 but allows only C1 ones: empty before the search.
    # Found by the search instead, the consistency check spent millions of steps; a small
    # budget shows the difference. Model and argument in the fixture's comments.
    monkeypatch.setenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", "20000")
    r = _kavrendil.Reasoner(path=str(DATA_DIR / "tableau" / "told-empty-successor.ofn"), profile=profile, trusted=True)
    assert r.check_consistency() == {"consistent": True, "complete": True}
    res = r.classify()
    ns = "http://example.org/rnd#"
    assert res["unsatisfiable"] == [ns + "C1"]
    assert res["equivalences"] == [[ns + "C0", "http://www.w3.org/2002/07/owl#Thing"]]
    assert res["subsumptions"] == [[ns + "C2", ns + "C0"]]
