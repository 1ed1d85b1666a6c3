"""Domains and ranges, and unions inside the left side of an axiom, as the
tableau compiles them (domains and ranges applied where an edge gains a
property, not carried by every world; A ⊓ (B ⊔ C) ⊑ D split per disjunct):
the answers stay those of the axioms as written. Every case is checked by
hand below; the inverse properties keep the ontologies off the EL engine."""
import pytest

import _kavrendil
from conftest import needs_loading, needs_reasoning

pytestmark = [needs_reasoning, needs_loading]

EX = "http://example.org/t#"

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
