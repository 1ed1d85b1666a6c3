"""Type(?x, C) on the DL road settles the individuals that one model of the
ontology leaves outside C without an instance check each; the answers stay
what is_entailed gives per individual, for every class, whether an
individual's world holds C by a choice, after a merge, or not at all."""

import random
import warnings

import pytest

import _kavrendil

NS = "http://example.org/m#"
OWL = "http://www.w3.org/2002/07/owl#"
XSD = "http://www.w3.org/2001/XMLSchema#"
CLASSES = "ABCDE"
INDIVIDUALS = "ijkl"


def load(tmp_path, axioms, classes=CLASSES, individuals=INDIVIDUALS, profile="dl"):
    decls = ([f"Declaration(Class(:{c}))" for c in classes]
             + [f"Declaration(ObjectProperty(:{p}))" for p in "pqf"] + ["Declaration(DataProperty(:d))"]
             + [f"Declaration(NamedIndividual(:{i}))" for i in individuals])
    (tmp_path / "m.ofn").write_text(
        f"Prefix(:=<{NS}>)\nPrefix(owl:=<{OWL}>)\nPrefix(xsd:=<{XSD}>)\nOntology(<http://example.org/m>\n"
        + "\n".join(decls + axioms) + "\n)\n")
    return _kavrendil.Reasoner.load_in(str(tmp_path), "m.ofn", profile=profile)


def query(r, cls):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return sorted(row["x"] for row in r.query(f"Type(?x, {NS}{cls})"))


def assert_query_is_entailment(r, classes, individuals):
    for c in classes:
        entailed = [NS + i for i in individuals if r.is_entailed(individual=NS + i, class_=NS + c)]
        assert query(r, c) == sorted(entailed), c


# (axioms, {class: its instances by local name}) checked by hand; every other
# class is compared with is_entailed only.
CASES = {
    # i and j pick A or B in a model; C holds either way, A and D do not.
    "union": (["ClassAssertion(ObjectUnionOf(:A :B) :i)", "ClassAssertion(ObjectUnionOf(:A :B) :j)",
               "SubClassOf(:A :C)", "SubClassOf(:B :C)", "SubClassOf(:B :D)"],
              {"C": "ij", "A": "", "D": ""}),
    # Disjointness leaves i one side of its union; j is told E.
    "disjoint_union": (["ClassAssertion(ObjectUnionOf(:A :B) :i)", "DisjointClasses(:A :E)",
                        "ClassAssertion(:E :i)", "ClassAssertion(:E :j)", "SubClassOf(:B :C)"],
                       {"B": "i", "C": "i", "A": ""}),
    # k is i or j, not i: k is j, and takes j's types and j takes k's.
    "nominal_merge": (["EquivalentClasses(:A ObjectOneOf(:i :j))", "ClassAssertion(:B :k)", "SubClassOf(:B :A)",
                       "DifferentIndividuals(:k :i)", "ClassAssertion(:C :j)", "ClassAssertion(:D :k)"],
                      {"A": "ijk", "C": "jk", "D": "jk", "E": ""}),
    # One f-successor of i: j and k are one, in A, B and (through the
    # existential) E.
    "functional_merge": (["FunctionalObjectProperty(:f)", "ObjectPropertyAssertion(:f :i :j)",
                          "ObjectPropertyAssertion(:f :i :k)", "ClassAssertion(:A :j)", "ClassAssertion(:B :k)",
                          "ClassAssertion(ObjectSomeValuesFrom(:f :E) :i)", "SubClassOf(ObjectIntersectionOf(:A :B) :C)"],
                         {"A": "jk", "B": "jk", "C": "jk", "E": "jk", "D": ""}),
    # An existential absorbed as a universal back along p; l meets it
    # through a told successor, k through an anonymous one.
    "existentials": (["SubClassOf(:A ObjectSomeValuesFrom(:p :B))", "SubClassOf(ObjectSomeValuesFrom(:p :B) :C)",
                      "ClassAssertion(:A :k)", "ObjectPropertyAssertion(:p :l :j)", "ClassAssertion(:B :j)",
                      "SubClassOf(:C ObjectUnionOf(:D :E))"],
                     {"C": "kl", "B": "j", "D": ""}),
    # Data values decide: 15 is at least 10, 5 is not.
    "datatype_restriction": (
        ["EquivalentClasses(:A DataSomeValuesFrom(:d DatatypeRestriction(xsd:integer xsd:minInclusive \"10\"^^xsd:integer)))",
         "DataPropertyAssertion(:d :i \"15\"^^xsd:integer)", "DataPropertyAssertion(:d :j \"5\"^^xsd:integer)",
         "FunctionalDataProperty(:d)", "SubClassOf(:A ObjectUnionOf(:B :C))"],
        {"A": "i", "B": ""}),
}


@pytest.mark.parametrize("case", CASES)
def test_type_query_on_small_ontologies(tmp_path, case):
    axioms, expected = CASES[case]
    r = load(tmp_path, axioms)
    for cls, answers in expected.items():
        assert query(r, cls) == sorted(NS + a for a in answers), cls
    assert_query_is_entailment(r, CLASSES, INDIVIDUALS)


def random_ontology(n, seed):
    """Unions and disjointness over six classes, existentials and a
    functional property: many individuals hold a class by a choice, some by
    a merge or a neighbour."""
    rng = random.Random(seed)
    axioms = ["SubClassOf(:A ObjectUnionOf(:B :C))", "DisjointClasses(:B :C)", "SubClassOf(:B :D)",
              "SubClassOf(:E ObjectSomeValuesFrom(:p :B))", "SubClassOf(ObjectSomeValuesFrom(:p :D) :F)",
              "FunctionalObjectProperty(:f)", "SubClassOf(:F ObjectAllValuesFrom(:f :C))",
              "SubClassOf(:C ObjectUnionOf(:E :F))"]
    for k in range(n):
        i = f":x{k}"
        for kind in (rng.randrange(5), rng.randrange(5)):
            if kind == 0:
                axioms.append(f"ClassAssertion(:{rng.choice('AEF')} {i})")
            elif kind == 1:
                axioms.append(f"ClassAssertion(ObjectUnionOf(:{rng.choice('BC')} :{rng.choice('EF')}) {i})")
            elif kind == 2:
                axioms.append(f"ClassAssertion(ObjectComplementOf(:{rng.choice('BCE')}) {i})")
        if k > 1 and rng.random() < 0.6:
            axioms.append(f"ObjectPropertyAssertion(:{rng.choice('pf')} {i} :x{rng.randrange(k)})")
    return axioms


def test_type_query_on_a_random_abox(tmp_path):
    individuals = [f"x{k}" for k in range(36)]
    r = load(tmp_path, random_ontology(36, seed=8), classes="ABCDEF", individuals=individuals)
    assert r.is_consistent()
    assert_query_is_entailment(r, "ABCDEF", individuals)


def enumeration_ontology(n):
    """C lists n individuals and lies below E; around them, individuals in E
    only by reasoning (a union over role successors, an equality, a complex
    assertion naming the list) and others a model may put in E without
    their being instances."""
    members = [f"i{k}" for k in range(n)]
    axioms = [f"EquivalentClasses(:C ObjectOneOf({' '.join(':' + m for m in members)}))", "SubClassOf(:C :E)",
              # u: its p-successor v is A or B, and a p-successor in either makes an E.
              "SubClassOf(ObjectSomeValuesFrom(:p :A) :E)", "SubClassOf(ObjectSomeValuesFrom(:p :B) :E)",
              "ClassAssertion(ObjectUnionOf(:A :B) :v)", "ObjectPropertyAssertion(:p :u :v)",
              # s is i5; k is one of the list.
              "SameIndividual(:s :i5)", f"ClassAssertion(ObjectOneOf(:i0 :i1 :i{n - 1}) :k)",
              # x may be E or D; y's q-successor may or may not be one of the list.
              "ClassAssertion(ObjectUnionOf(:E :D) :x)", "ObjectPropertyAssertion(:q :y :w)",
              "SubClassOf(ObjectSomeValuesFrom(:q :C) :D)", "ClassAssertion(ObjectUnionOf(:C :B) :w)"]
    return axioms, members + ["u", "v", "s", "k", "x", "y", "w"]


def test_type_query_over_a_long_enumeration(tmp_path):
    axioms, individuals = enumeration_ontology(1000)
    r = load(tmp_path, axioms, individuals=individuals)
    expected = [f"i{k}" for k in range(1000)] + ["u", "s", "k"]
    assert query(r, "E") == sorted(NS + i for i in expected)
    assert query(r, "C") == sorted(NS + i for i in expected if i != "u")
    assert query(r, "D") == []


def test_type_query_over_a_short_enumeration_agrees_with_is_entailed(tmp_path):
    axioms, individuals = enumeration_ontology(6)
    r = load(tmp_path, axioms, individuals=individuals)
    assert_query_is_entailment(r, CLASSES, individuals)


# Unconnected parts of one ABox: within a part f's functionality merges j
# and k, q's maximum merges o and s (each then A and B, so C), and l's
# p-successor m is A or B, either way making l a D; i and t get nothing.
PARTS = ["FunctionalObjectProperty(:f)", "ObjectPropertyAssertion(:f :i :j)", "ObjectPropertyAssertion(:f :i :k)",
         "ClassAssertion(:A :j)", "ClassAssertion(:B :k)", "SubClassOf(ObjectIntersectionOf(:A :B) :C)",
         "ObjectPropertyAssertion(:p :l :m)", "ClassAssertion(ObjectUnionOf(:A :B) :m)",
         "SubClassOf(ObjectSomeValuesFrom(:p :A) :D)", "SubClassOf(ObjectSomeValuesFrom(:p :B) :D)",
         "ClassAssertion(ObjectMaxCardinality(1 :q) :n)", "ObjectPropertyAssertion(:q :n :o)",
         "ObjectPropertyAssertion(:q :n :s)", "ClassAssertion(:A :o)", "ClassAssertion(:B :s)",
         "ClassAssertion(ObjectUnionOf(:A :B) :t)"]
PART_INDIVIDUALS = "ijklmnost"
MERGED = {"A": "jkos", "B": "jkos", "C": "jkos", "D": "l"}
PART_CASES = {
    "parts": ([], dict(MERGED, E="")),
    # E is {t}, and i has a p-successor in E: t's union reaches i through
    # the nominal, from another part.
    "nominal": (["EquivalentClasses(:E ObjectOneOf(:t))", "ClassAssertion(ObjectSomeValuesFrom(:p :E) :i)"],
                dict(MERGED, D="il", E="t")),
    # t and n share their key value: one individual, so t is E.
    "key": (["HasKey(:C () (:d))", "ClassAssertion(:C :t)", "ClassAssertion(:C :n)", "ClassAssertion(:E :n)",
             "DataPropertyAssertion(:d :t \"1\"^^xsd:integer)", "DataPropertyAssertion(:d :n \"1\"^^xsd:integer)"],
            dict(MERGED, C="jkosnt", E="nt")),
    # C is not empty, so every A and every B reaches a C over the top
    # property and is E: m and t by their unions, whose C is in another part.
    "top_property": (["SubClassOf(ObjectIntersectionOf(:A ObjectSomeValuesFrom(owl:topObjectProperty :C)) :E)",
                      "SubClassOf(ObjectIntersectionOf(:B ObjectSomeValuesFrom(owl:topObjectProperty :C)) :E)"],
                     dict(MERGED, E="jkmost")),
}


@pytest.mark.parametrize("case", PART_CASES)
def test_type_query_over_unconnected_parts(tmp_path, case):
    extra, expected = PART_CASES[case]
    r = load(tmp_path, PARTS + extra, individuals=PART_INDIVIDUALS)
    for cls, answers in expected.items():
        assert query(r, cls) == sorted(NS + a for a in answers), cls
    assert_query_is_entailment(r, CLASSES, PART_INDIVIDUALS)


# Questions about single individuals, with or without a classification
# first, are answered from one model and each individual's own part from the
# second question on: the hand-checked answers must stand, and follow an
# assertion added meanwhile.
@pytest.mark.parametrize("classify_first", [True, False])
@pytest.mark.parametrize("case", PART_CASES)
def test_is_entailed_over_unconnected_parts(tmp_path, case, classify_first):
    extra, expected = PART_CASES[case]
    r = load(tmp_path, PARTS + extra, individuals=PART_INDIVIDUALS)
    if classify_first:
        r.classify()

    def answers():
        return {c: {i for i in PART_INDIVIDUALS if r.is_entailed(individual=NS + i, class_=NS + c)}
                for c in CLASSES}

    assert answers() == {c: set(a) for c, a in expected.items()}
    for c in "AB":
        r.add_axiom_json({"ClassAssertion": {"individual": NS + "t", "class": NS + c}})
    if classify_first:
        r.classify()
    now = answers()
    for c in "ABC":
        assert "t" in now[c], c


# Pair questions over unconnected parts of one ABox, answered from the second
# question of a revision on by the parts of the two individuals alone. r is
# below p and pi is p's inverse (a, b); t is transitive (c, x, e); q then f
# compose into s (g, h, k); m's union gives it p to n either way, r being
# below p; f's functionality makes n and o one, so p(o, m) follows from
# p(n, m). Pairs across parts are never entailed.
PAIR_DECLS = [f"Declaration(ObjectProperty(:{p}))" for p in ("r", "pi", "t", "s")]
PAIRS = PAIR_DECLS + [
    "SubObjectPropertyOf(:r :p)", "InverseObjectProperties(:p :pi)", "TransitiveObjectProperty(:t)",
    "SubObjectPropertyOf(ObjectPropertyChain(:q :f) :s)", "FunctionalObjectProperty(:f)",
    "SubClassOf(:A ObjectUnionOf(:B :C))",
    "ObjectPropertyAssertion(:r :a :b)",
    "ObjectPropertyAssertion(:t :c :x)", "ObjectPropertyAssertion(:t :x :e)",
    "ObjectPropertyAssertion(:q :g :h)", "ObjectPropertyAssertion(:f :h :k)",
    "ClassAssertion(ObjectUnionOf(ObjectHasValue(:p :n) ObjectHasValue(:r :n)) :m)",
    "ObjectPropertyAssertion(:f :w :n)", "ObjectPropertyAssertion(:f :w :o)", "ObjectPropertyAssertion(:p :n :m)"]
PAIR_INDIVIDUALS = "abcxeghkmnowz"
PAIR_ENTAILED = {("p", "a", "b"), ("r", "a", "b"), ("pi", "b", "a"), ("t", "c", "x"), ("t", "x", "e"),
                 ("t", "c", "e"), ("q", "g", "h"), ("f", "h", "k"), ("s", "g", "k"), ("p", "m", "n"),
                 ("f", "w", "n"), ("f", "w", "o"), ("p", "n", "m"), ("p", "o", "m"), ("p", "m", "o"),
                 ("pi", "n", "m"), ("pi", "m", "n"), ("pi", "m", "o"), ("pi", "o", "m")}
PAIR_ASKED = [(p, s, o) for p in ("p", "r", "pi", "t", "q", "f", "s")
              for s, o in ("ab", "ba", "ce", "ec", "ca", "gk", "kg", "mn", "om", "mo", "ac", "ze", "az")]
# Each of these ties parts the ABox leaves apart, so that a's union must
# take p(a, b): E is empty once z is loaded, through the top property, a
# nominal or a key; without z, a may be E and p(a, b) does not follow.
PAIR_TIES = {
    "none": ([], False),
    "top_property": (["SubClassOf(:E ObjectAllValuesFrom(owl:topObjectProperty ObjectComplementOf(:C)))",
                      "ClassAssertion(:C :z)"], True),
    "nominal": (["SubClassOf(:E ObjectHasValue(:q :z))",
                 "ClassAssertion(ObjectAllValuesFrom(ObjectInverseOf(:q) ObjectComplementOf(:E)) :z)"], True),
    "key": (["HasKey(:C () (:d))", "SubClassOf(:E ObjectIntersectionOf(:C :D DataHasValue(:d \"1\"^^xsd:integer)))",
             "ClassAssertion(:C :z)", "ClassAssertion(ObjectComplementOf(:D) :z)",
             "DataPropertyAssertion(:d :z \"1\"^^xsd:integer)"], True),
}
PAIR_UNION = "ClassAssertion(ObjectUnionOf(:E ObjectHasValue(:p :b)) :a)"


def related(r, p, s, o):
    return r.is_entailed(subject=NS + s, property=NS + p, object=NS + o)


@pytest.mark.parametrize("tie", PAIR_TIES)
def test_pair_questions_over_unconnected_parts(tmp_path, tie):
    extra, tied = PAIR_TIES[tie]
    r = load(tmp_path, PAIRS + [PAIR_UNION] + extra, individuals=PAIR_INDIVIDUALS)
    for p, s, o in PAIR_ASKED:
        assert related(r, p, s, o) == ((p, s, o) in PAIR_ENTAILED), (p, s, o)
    # Without r(a, b), p(a, b) rests on E being empty.
    untold = [a for a in PAIRS if a != "ObjectPropertyAssertion(:r :a :b)"]
    r = load(tmp_path, untold + [PAIR_UNION] + extra, individuals=PAIR_INDIVIDUALS)
    entailed = {("q", "g", "h")} | ({("p", "a", "b"), ("pi", "b", "a")} if tied else set())
    for p, s, o in [("q", "g", "h"), ("p", "a", "b"), ("pi", "b", "a"), ("r", "a", "b"), ("p", "a", "z")]:
        assert related(r, p, s, o) == ((p, s, o) in entailed), (p, s, o)


# Answers follow an assertion added between questions: a new revision.
def test_pair_questions_follow_an_added_assertion(tmp_path):
    r = load(tmp_path, PAIRS, individuals=PAIR_INDIVIDUALS)
    assert not related(r, "t", "c", "a")
    assert not related(r, "p", "a", "c")
    r.add_axiom_json({"ObjectPropertyAssertion": {"subject": NS + "e", "property": NS + "t", "object": NS + "a"}})
    assert related(r, "t", "c", "a")
    assert related(r, "t", "x", "a")
    assert not related(r, "p", "a", "c")
    assert not related(r, "t", "a", "c")


# An EL ontology the EL engine decides on its own: pair questions on "dl"
# read the property axioms' closure of the assertions instead of refuting
# each pair over the whole ABox. p(a, b) gives q(a, b) (p below q); t is
# transitive; r is reflexive, so r(c, c) holds for every c; nothing else
# relates two individuals. Once a is in disjoint A and B, every pair follows.
EL_PAIRS = [f"Declaration(ObjectProperty(:{p}))" for p in ("t", "r")] + [
    "SubObjectPropertyOf(:p :q)", "TransitiveObjectProperty(:t)", "ReflexiveObjectProperty(:r)",
    "SubClassOf(:A ObjectSomeValuesFrom(:p :B))", "ClassAssertion(:A :c)",
    "ObjectPropertyAssertion(:p :a :b)", "ObjectPropertyAssertion(:t :a :b)", "ObjectPropertyAssertion(:t :b :c)"]
EL_PAIR_ENTAILED = {("p", "a", "b"), ("q", "a", "b"), ("t", "a", "b"), ("t", "b", "c"), ("t", "a", "c"),
                    ("r", "a", "a"), ("r", "b", "b"), ("r", "c", "c")}


def test_pair_questions_on_an_ontology_the_el_engine_decides(tmp_path):
    r = load(tmp_path, EL_PAIRS, individuals="abc")
    for p in ("p", "q", "t", "r"):
        for s in "abc":
            for o in "abc":
                assert related(r, p, s, o) == ((p, s, o) in EL_PAIR_ENTAILED), (p, s, o)
    r = load(tmp_path, EL_PAIRS + ["DisjointClasses(:A :B)", "ClassAssertion(:B :c)"], individuals="abc")
    assert related(r, "p", "c", "a") and related(r, "q", "b", "a")


# One connected ABox outside EL (p and q inverse): a ring r0..r5 in C0 ⊑ A
# linked by p, and z with p(r0, z). Each ring member and z has a q-successor
# in A, so they are in B (∃q.A ⊑ B); w, unrelated, is in none. The rule
# B(x) ∧ p(x, y) → D(y) puts every p-successor of a B in D: the ring and z,
# where the rule is read ("swrl", and "auto" on an ontology with rules).
RING = ["Declaration(ObjectProperty(:q))", "InverseObjectProperties(:p :q)", "SubClassOf(:C0 :A)",
        "SubClassOf(ObjectSomeValuesFrom(:q :A) :B)", "ObjectPropertyAssertion(:p :r0 :z)",
        "Declaration(Class(:C0))"] + [
    f"ClassAssertion(:C0 :r{k}) ObjectPropertyAssertion(:p :r{k} :r{(k + 1) % 6})" for k in range(6)] + [
    "DLSafeRule(Body(ClassAtom(:B Variable(<urn:v#x>)) ObjectPropertyAtom(:p Variable(<urn:v#x>) Variable(<urn:v#y>)))"
    " Head(ClassAtom(:D Variable(<urn:v#y>))))"]
RING_MEMBERS = [f"r{k}" for k in range(6)]


def assert_rules_left_open(r, individuals, want):
    """A profile that does not chain the rules keeps its "yes"es (what holds
    without the rules holds with them) and leaves every "no" open."""
    for cls, members in want.items():
        with pytest.raises(_kavrendil.IncompleteReasoningError, match="SWRL rules are not chained"):
            query(r, cls)
        for i in individuals:
            if i in members:
                assert r.is_entailed(individual=NS + i, class_=NS + cls), (cls, i)
            else:
                with pytest.raises(_kavrendil.IncompleteReasoningError, match="SWRL rules are not chained"):
                    r.is_entailed(individual=NS + i, class_=NS + cls)


@pytest.mark.parametrize("profile", ["dl", "swrl", "auto"])
def test_type_queries_over_one_connected_abox(tmp_path, profile):
    individuals = RING_MEMBERS + ["z", "w"]
    r = load(tmp_path, RING, individuals=individuals, profile=profile)
    if profile == "dl":
        assert_rules_left_open(r, individuals, {"A": RING_MEMBERS, "B": RING_MEMBERS + ["z"], "D": []})
        return
    want = {"A": RING_MEMBERS, "B": RING_MEMBERS + ["z"], "D": RING_MEMBERS + ["z"]}
    for cls, members in want.items():
        assert query(r, cls) == sorted(NS + i for i in members), cls
        assert [i for i in individuals if r.is_entailed(individual=NS + i, class_=NS + cls)] == members, cls
    # q runs against p: q(r1, r0) and q(z, r0) hold, q(r0, r1) does not.
    assert [related(r, "q", s, o) for s, o in (("r1", "r0"), ("z", "r0"), ("r0", "r1"))] == [True, True, False]


# owl:topObjectProperty relates every two individuals, so a property above it
# does too, with or without an assertion of it; f keeps to its one pair.
TOP_BELOW = {"sub": ["SubObjectPropertyOf(owl:topObjectProperty :p)"],
             "equivalent": ["EquivalentObjectProperties(owl:topObjectProperty :p)"],
             "through_an_equivalent": ["Declaration(ObjectProperty(:s))", "SubObjectPropertyOf(owl:topObjectProperty :s)",
                                       "EquivalentObjectProperties(:s :p)"]}


@pytest.mark.parametrize("profile", ["dl", "auto", "el"])
@pytest.mark.parametrize("form", TOP_BELOW)
def test_pair_questions_on_a_property_above_the_top_property(tmp_path, profile, form):
    axioms = TOP_BELOW[form] + ["SubObjectPropertyOf(:p :q)", "ObjectPropertyAssertion(:f :a :b)"]
    r = load(tmp_path, axioms, individuals="abc", profile=profile)
    for s in "abc":
        for o in "abc":
            assert related(r, "p", s, o) and related(r, "q", s, o), (s, o)
            assert related(r, "f", s, o) == ((s, o) == ("a", "b")), (s, o)




# A and B name classes and, punned, individuals: SameIndividual(A B) makes
# the individuals one and leaves the classes apart. x is told A only, so B(x)
# is not entailed (the model with B's class extension empty satisfies every
# axiom). The universal keeps the ontology outside EL and the rule gives R(y).
PUNNED = ["Declaration(Class(:R))", "Declaration(NamedIndividual(:A))", "Declaration(NamedIndividual(:B))",
          "SameIndividual(:A :B)", "ClassAssertion(:A :x)", "ObjectPropertyAssertion(:p :x :y)",
          "SubClassOf(:A ObjectAllValuesFrom(:p :C))",
          "DLSafeRule(Body(ObjectPropertyAtom(:p Variable(<urn:v#a>) Variable(<urn:v#b>)))"
          " Head(ClassAtom(:R Variable(<urn:v#b>))))"]


@pytest.mark.parametrize("profile", ["dl", "swrl", "auto"])
def test_type_queries_keep_punned_classes_apart(tmp_path, profile):
    individuals = ["x", "y", "A", "B"]
    load(tmp_path, PUNNED, individuals=individuals)  # writes m.ofn
    r = _kavrendil.Reasoner.load_in(str(tmp_path), "m.ofn", profile=profile)
    if profile == "dl":
        assert_rules_left_open(r, individuals, {"A": ["x"], "B": [], "C": ["y"], "R": []})
        return
    want = {"A": ["x"], "B": [], "C": ["y"], "R": ["y"]}
    for cls, members in want.items():
        assert query(r, cls) == sorted(NS + i for i in members), cls
        assert [i for i in individuals if r.is_entailed(individual=NS + i, class_=NS + cls)] == members, cls
