"""Classification under counting that sees a parent (an inverse-functional
property puts ≤1 r⁻ into every world, so blocking compares parents): a
conjunction of existentials on the left of an axiom (A ⊓ ∃r.B ⊓ ∃s.C ⊑ D)
absorbed without a choice, blocking that reads a parent only where the
child's label looks back at it, and subsumers read off a model found with no
choice. Every taxonomy below is checked by hand (Konclude agrees); the whole
closure is compared, so an extra subsumption fails as well as a missing one."""
import pytest

import _kavrendil
from conftest import DATA_DIR, needs_loading, needs_reasoning

pytestmark = [needs_reasoning, needs_loading]

EX = "http://example.org/c#"

# t ⊑ s, si is s's inverse; h is inverse functional (counting on every world).
CONJUNCTIONS = """Prefix(:=<http://example.org/c#>)
Ontology(<http://example.org/c>
InverseFunctionalObjectProperty(:h)
InverseObjectProperties(:s :si)
SubObjectPropertyOf(:t :s)
SubClassOf(:H1 ObjectSomeValuesFrom(ObjectInverseOf(:h) :A))
SubClassOf(ObjectIntersectionOf(:A ObjectSomeValuesFrom(:r :B) ObjectSomeValuesFrom(:s :C)) :D)
SubClassOf(ObjectIntersectionOf(ObjectSomeValuesFrom(:r :B) ObjectSomeValuesFrom(:s :C)) :E)
SubClassOf(ObjectIntersectionOf(:A ObjectSomeValuesFrom(:r ObjectIntersectionOf(:B ObjectSomeValuesFrom(:s :C)))) :N)
SubClassOf(:X ObjectIntersectionOf(:A ObjectSomeValuesFrom(:r :B) ObjectSomeValuesFrom(:s :C)))
SubClassOf(:Y ObjectIntersectionOf(:A ObjectSomeValuesFrom(:r :B) ObjectSomeValuesFrom(:s :F)))
SubClassOf(:Z ObjectIntersectionOf(:A ObjectSomeValuesFrom(:r :B) ObjectSomeValuesFrom(:t :C)))
SubClassOf(:W ObjectIntersectionOf(:A ObjectSomeValuesFrom(:r :B)))
SubClassOf(:V ObjectIntersectionOf(:A ObjectSomeValuesFrom(:s :B) ObjectSomeValuesFrom(:r :C)))
SubClassOf(:Q ObjectIntersectionOf(:C ObjectSomeValuesFrom(:si ObjectIntersectionOf(:A ObjectSomeValuesFrom(:r :B)))))
EquivalentClasses(:QD ObjectSomeValuesFrom(:si :D))
SubClassOf(:P ObjectIntersectionOf(:A ObjectSomeValuesFrom(:r ObjectIntersectionOf(:B ObjectSomeValuesFrom(:t :C)))))
SubClassOf(:R ObjectIntersectionOf(:A ObjectSomeValuesFrom(:r :B) ObjectSomeValuesFrom(:r ObjectSomeValuesFrom(:s :C))))
)"""

# Every subsumption between named classes (owl:Thing aside):
# X has both existentials: D and E. Z's t-successor is an s-successor.
# Q's si-successor y has q as s-successor (q ∈ C), so y ∈ D: Q ⊑ QD.
# P's r-successor is in B ⊓ ∃s.C: N. Not D: P itself has no s-successor.
# Y (∃s.F), W (no s), V (the fillers swapped) and R (B and ∃s.C on two
# r-successors) get A only.
CONJUNCTION_PAIRS = {
    ("X", "A"), ("X", "D"), ("X", "E"),
    ("Y", "A"), ("W", "A"), ("V", "A"), ("R", "A"),
    ("Z", "A"), ("Z", "D"), ("Z", "E"),
    ("Q", "C"), ("Q", "QD"),
    ("P", "A"), ("P", "N"),
}

# r is inverse functional. A K world has one r-predecessor, and it is in C:
# Y2 ⊑ C. In X's model the K worlds under Y1 and Y2 have the same label;
# only Y1's is below a C, so K's ∃r⁻.C must not let one stand for the other.
# U's g1-successor is in C or F: U ⊑ G1CF, but not G1C (a model may take
# either disjunct).
PARENTS = """Prefix(:=<http://example.org/c#>)
Ontology(<http://example.org/c>
InverseFunctionalObjectProperty(:r)
SubClassOf(:X ObjectIntersectionOf(ObjectSomeValuesFrom(:g1 :Y1) ObjectSomeValuesFrom(:g2 :Y2)))
SubClassOf(:Y1 ObjectIntersectionOf(:C ObjectSomeValuesFrom(:r :K)))
SubClassOf(:Y2 ObjectSomeValuesFrom(:r :K))
SubClassOf(:K ObjectSomeValuesFrom(ObjectInverseOf(:r) :C))
EquivalentClasses(:G2C ObjectSomeValuesFrom(:g2 :C))
SubClassOf(:U ObjectSomeValuesFrom(:g1 ObjectUnionOf(:C :F)))
EquivalentClasses(:G1C ObjectSomeValuesFrom(:g1 :C))
EquivalentClasses(:G1CF ObjectSomeValuesFrom(:g1 ObjectUnionOf(:C :F)))
)"""

PARENT_PAIRS = {
    ("X", "G1C"), ("X", "G2C"), ("X", "G1CF"), ("Y1", "C"), ("Y2", "C"),
    ("U", "G1CF"), ("G1C", "G1CF"),
}


def closure(pairs):
    up = {}
    for a, b in pairs:
        up.setdefault(a, set()).add(b)
    out = set()
    for a in list(up):
        todo, seen = [a], set()
        while todo:
            for b in up.get(todo.pop(), ()):
                if b not in seen:
                    seen.add(b)
                    todo.append(b)
        out.update((a, b) for b in seen if b != a)
    return out


def named_pairs(result):
    return {(a[len(EX):], b[len(EX):]) for a, b in result["subsumptions"] if a.startswith(EX) and b.startswith(EX)}


@pytest.mark.parametrize("profile", ["dl", "auto"])
@pytest.mark.parametrize("text,expected", [(CONJUNCTIONS, CONJUNCTION_PAIRS), (PARENTS, PARENT_PAIRS)],
                         ids=["conjunctions", "parents"])
def test_taxonomy_under_counting(tmp_path, profile, text, expected):
    path = tmp_path / "o.ofn"
    path.write_text(text, encoding="utf-8")
    r = _kavrendil.Reasoner(path=str(path), profile=profile, trusted=True)
    assert closure(named_pairs(r.classify())) == closure(expected)


@pytest.mark.parametrize("name,sub,sup,expected", [
    ("conjunctions", "X", "D", True), ("conjunctions", "Z", "E", True), ("conjunctions", "Q", "QD", True),
    ("conjunctions", "P", "N", True), ("conjunctions", "V", "D", False), ("conjunctions", "R", "N", False),
    ("conjunctions", "P", "D", False),
    ("parents", "X", "G2C", True), ("parents", "Y2", "C", True), ("parents", "U", "G1C", False),
])
def test_single_subsumptions_under_counting(tmp_path, name, sub, sup, expected):
    path = tmp_path / "o.ofn"
    path.write_text({"conjunctions": CONJUNCTIONS, "parents": PARENTS}[name], encoding="utf-8")
    r = _kavrendil.Reasoner(path=str(path), profile="dl", trusted=True)
    assert r.is_entailed(EX + sub, EX + sup) is expected


# Consistent ontologies whose models are in the fixtures' comments, each
# decided under a budget that a worse order of choices does not fit:
# - counting-choices: under 256,000 expansions the plain orders end
#   incomplete (they search for millions); the order that tries first what
#   makes no successor needs under 30,000.
# - individual-edges-last: trying the edge to i0 first, the check ends
#   incomplete under 20,000 expansions (the maximum at i0 thrashes on
#   neighbours from everywhere); the other option first needs under 2,000.
# - enumeration-count: a minimum of more neighbours than an enumeration
#   names is tried as an option at every world and fails only after the
#   merges, so the check ends incomplete under 20,000 expansions; read off
#   the enumeration as empty, it needs a few dozen.
# - plain-fewer-worlds-self: a self restriction elsewhere leaves blocking
#   as it is; comparing whole parents, the check ended incomplete under
#   20,000 expansions; it needs under 10,000.
# - inclusion-blocking: labels grow after the successors are made; blocked
#   by equal labels only, the check builds thousands of worlds and ends
#   incomplete under 100,000 expansions; blocked by an earlier world whose
#   label holds theirs, fresh worlds stop at once and it needs a few
#   thousand.
# - individual-enumeration-last: a minimum whose filler names individuals
#   tried first (as if it linked none), every order ends incomplete under
#   100,000 expansions; tried last, the check needs about a hundred.
# - options-refuted-everywhere: options that hold in no model, tried at
#   every world and failing only after the choices made since, leave every
#   order incomplete under 200,000 expansions; dropped before the choice,
#   the check needs a few thousand.
SMALL_BUDGET_CHECKS = [("counting-choices.ofn", 256000), ("individual-edges-last.ofn", 20000),
                       ("enumeration-count.ofn", 20000), ("plain-fewer-worlds-self.ofn", 20000),
                       ("inclusion-blocking.ofn", 10000), ("individual-enumeration-last.ofn", 20000),
                       ("options-refuted-everywhere.ofn", 20000)]


@pytest.mark.parametrize("profile", ["dl", "auto"])
@pytest.mark.parametrize("fixture,budget", SMALL_BUDGET_CHECKS, ids=[f for f, _ in SMALL_BUDGET_CHECKS])
def test_hard_choices_are_decided_within_a_small_budget(monkeypatch, fixture, budget, profile):
    monkeypatch.setenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", str(budget))
    r = _kavrendil.Reasoner(path=str(DATA_DIR / "tableau" / fixture), profile=profile, trusted=True)
    assert r.check_consistency() == {"consistent": True, "complete": True}


@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_inclusion_blocking_keeps_what_a_world_sends_its_parent(profile):
    # The fixture's comments show why it is inconsistent: a world blocked by
    # one whose label holds more would hide the clash at its parent.
    r = _kavrendil.Reasoner(path=str(DATA_DIR / "tableau" / "inclusion-blocking-parent.ofn"), profile=profile,
                            trusted=True)
    assert r.check_consistency() == {"consistent": False, "complete": True}


PLAIN_FEWER_WORLDS = DATA_DIR / "tableau" / "plain-fewer-worlds.ofn"


@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_classification_tests_try_fewer_worlds_in_the_plain_order(monkeypatch, profile):
    # The fixture's model and taxonomy are in its comments. Under a million
    # expansions every order a classification test took turns in ends
    # undecided; fewer worlds first in the plain order needs under 40,000.
    monkeypatch.setenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", "1000000")
    r = _kavrendil.Reasoner(path=str(PLAIN_FEWER_WORLDS), profile=profile, trusted=True)
    result = r.classify()
    ex = "http://example.org/rnd#"
    assert [(a, b) for a, b in result["subsumptions"] if a.startswith(ex) and b.startswith(ex)] == []
    assert sorted(sorted(g) for g in result["equivalences"]) == [[ex + "C0", ex + "C1"], [ex + "C2", ex + "C3"]]
    assert result["unsatisfiable"] == []



# An option that holds in no model is dropped before the choice; one that
# holds somewhere must stay. Each row: axioms, consistent. ¬A holds
# everywhere, so the option A holds nowhere and the other option decides.
REFUTED_OPTIONS = [
    # ∀r.∀r.⊥ where every element has an r-successor: no option is left.
    ("SubClassOf(owl:Thing ObjectSomeValuesFrom(:r owl:Thing))"
     " SubClassOf(owl:Thing ObjectUnionOf(ObjectAllValuesFrom(:r ObjectAllValuesFrom(:r owl:Nothing)) :A))", False),
    # ≤1 r.B below a minimum of two r-successors in B everywhere.
    ("SubClassOf(owl:Thing ObjectMinCardinality(2 :r :B))"
     " SubClassOf(owl:Thing ObjectUnionOf(ObjectMaxCardinality(1 :r :B) :A))", False),
    # Kept: the successors every element has are over a super-property of r,
    # or in another filler; a model takes the option.
    ("SubObjectPropertyOf(:r :s) SubClassOf(owl:Thing ObjectSomeValuesFrom(:s owl:Thing))"
     " SubClassOf(owl:Thing ObjectUnionOf(ObjectAllValuesFrom(:r owl:Nothing) :A))", True),
    ("SubClassOf(owl:Thing ObjectMinCardinality(2 :r :B))"
     " SubClassOf(owl:Thing ObjectUnionOf(ObjectMaxCardinality(1 :r :C) :A))", True),
]


@pytest.mark.parametrize("axioms,consistent", REFUTED_OPTIONS)
def test_options_that_hold_nowhere_are_dropped_and_only_those(tmp_path, axioms, consistent):
    text = ("Prefix(:=<http://example.org/c#>)\nPrefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
            "Ontology(<http://example.org/c>\n"
            "Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:C))\n"
            "Declaration(ObjectProperty(:r)) Declaration(ObjectProperty(:s)) Declaration(NamedIndividual(:a))\n"
            "SubClassOf(owl:Thing ObjectComplementOf(:A)) ClassAssertion(:C :a)\n" + axioms + "\n)\n")
    path = tmp_path / "o.ofn"
    path.write_text(text, encoding="utf-8")
    r = _kavrendil.Reasoner(path=str(path), profile="dl", trusted=True)
    assert r.check_consistency() == {"consistent": consistent, "complete": True}
