"""The EL road over the whole OWL 2 EL profile, and what it says when it
cannot answer completely."""

import warnings

import pytest

import _kavrendil
from conftest import DATA_DIR, reaches

EL_DATA = DATA_DIR / "el"


def local(iri):
    return iri.rsplit("#", 1)[-1]


def load(path, profile):
    return _kavrendil.Reasoner.load_in(str(path.parent), path.name, profile=profile)


def load_text(tmp_path, text, profile="el", name="onto.ofn"):
    (tmp_path / name).write_text(text)
    return _kavrendil.Reasoner.load_in(str(tmp_path), name, profile=profile)


def classify_quietly(r):
    """Classification that must be complete: any warning is a failure."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        return r.classify()


def summary(report):
    return (
        sorted([local(a), local(b)] for a, b in report["subsumptions"]),
        sorted(sorted(local(m) for m in group) for group in report["equivalences"]),
        sorted(local(u) for u in report["unsatisfiable"]),
    )


# Entailed taxonomies worked out by hand from the OWL 2 EL semantics (and
# matched against an independent reasoner while writing them).
EXPECTED = {
    "chains": (
        [["Finger", "ArmPart"], ["Hand", "ArmPart"], ["Injury", "ArmInjury"], ["X", "ReachesZ"]],
        [],
        [],
    ),
    "nominals": (
        [["Capital", "City"], ["Parisian", "CityDweller"], ["TheCapital", "City"], ["TheCapital", "FrenchThing"]],
        [],
        [],
    ),
    # Facts about c, b and e that hold only where the class below them or
    # linking to them is not empty.
    "nominals_rooted": (
        [["C", "G"], ["D", "E"], ["P", "K"], ["P", "Q"], ["X", "F"], ["Y", "H"], ["Z", "K"], ["Z", "Q"]],
        [],
        [],
    ),
    "self": (
        [["SelfKnower", "KnowsKnower"], ["SelfKnower", "Person"], ["SelfLover", "Narcissist"]],
        [],
        [],
    ),
    "top_bottom": ([["C", "D"]], [["Knower", "Related", "Thing"]], ["E", "Impossible"]),
    "data": (
        [["HasAge", "Agent"], ["HasOne", "HasAge"], ["Linked", "LinksSomething"], ["One", "Aged"], ["One", "HasOne"]],
        [],
        [],
    ),
}


@pytest.mark.parametrize("profile", ["el", "auto"])
@pytest.mark.parametrize("name", sorted(EXPECTED))
def test_el_constructs_classify_completely(name, profile):
    r = load(EL_DATA / f"{name}.ofn", profile)
    assert summary(classify_quietly(r)) == EXPECTED[name]


def test_chain_entailment_and_auto_route():
    r = load(EL_DATA / "chains.ofn", "auto")
    ns = "http://example.org/chains#"
    assert r.is_entailed(ns + "Injury", ns + "ArmInjury") is True
    assert r.is_entailed(ns + "Hand", ns + "Finger") is False


INVERSE = """Prefix(:=<http://example.org/inv#>)
Ontology(<http://example.org/inv>
Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:C)) Declaration(Class(:D))
Declaration(ObjectProperty(:r)) Declaration(ObjectProperty(:s))
SubClassOf(:A ObjectSomeValuesFrom(:r :B))
InverseObjectProperties(:r :s)
ObjectPropertyRange(:s :C)
SubClassOf(:D :A)
)"""


def test_ignored_construct_gives_no_confident_no(tmp_path):
    ns = "http://example.org/inv#"
    r = load_text(tmp_path, INVERSE, "el")
    with pytest.warns(UserWarning, match="may be incomplete.*InverseObjectProperties") as record:
        r.classify()
    assert len([w for w in record if "incomplete" in str(w.message)]) == 1
    # A is below C through the inverse; the engine cannot see it and says so.
    with pytest.raises(_kavrendil.IncompleteReasoningError, match="InverseObjectProperties"):
        r.is_entailed(ns + "A", ns + "C")
    assert r.is_entailed(ns + "D", ns + "A") is True


ONE_OF_VALUE = """Prefix(:=<http://example.org/dv#>)
Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)
Ontology(<http://example.org/dv>
Declaration(NamedIndividual(:b))
EquivalentClasses(:C DataHasValue(:d "2"^^xsd:integer))
ClassAssertion(DataSomeValuesFrom(:d DataOneOf("2"^^xsd:integer)) :a)
)"""


def test_type_query_on_a_kept_taxonomy_warns_as_its_classification_did(tmp_path):
    # a's value is 2, so a is in C; the EL engine passes over the one-of range
    # and does not list a. A query read from the taxonomy classify kept says
    # it may be incomplete each time, as classify does.
    ns = "http://example.org/dv#"
    r = load_text(tmp_path, ONE_OF_VALUE, "el")
    for _ in range(2):
        with pytest.warns(UserWarning, match="may be incomplete.*data ranges other than a datatype"):
            r.classify()
        with pytest.warns(UserWarning, match="may be incomplete.*data ranges other than a datatype"):
            rows = r.query(f"Type(?x, <{ns}C>)")
        assert {row["x"] for row in rows} <= {ns + "a"}
    assert r.is_entailed(individual=ns + "a", class_=ns + "C") is True
    with pytest.raises(_kavrendil.IncompleteReasoningError):
        r.is_entailed(individual=ns + "b", class_=ns + "C")


def test_auto_never_routes_ignored_constructs_to_el_alone(tmp_path):
    ns = "http://example.org/inv#"
    r = load_text(tmp_path, INVERSE, "auto")
    try:
        answer = r.is_entailed(ns + "A", ns + "C")
    except Exception as e:  # another engine's refusal, never a quiet "no"
        assert "EL" not in str(e) or "incomplete" in str(e)
    else:
        assert answer is True


def test_explain_applies_the_classify_gate(tmp_path):
    text = """Prefix(:=<http://example.org/u#>)
Ontology(<http://example.org/u>
SubClassOf(:A ObjectUnionOf(:B :C)) SubClassOf(:B :D) SubClassOf(:C :D) SubClassOf(:E :A))"""
    r = load_text(tmp_path, text, "el")
    with pytest.raises(Exception, match="not in OWL EL profile") as classified:
        r.classify()
    with pytest.raises(Exception) as explained:
        r.explain()
    assert str(explained.value) == str(classified.value)


@pytest.mark.parametrize("profile", ["el", "auto"])
def test_inconsistent_abox_makes_every_class_unsatisfiable(tmp_path, profile):
    # D's name is also an individual's: the class D is empty too.
    text = """Prefix(:=<http://example.org/x#>)
Ontology(<http://example.org/x>
Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:C)) Declaration(Class(:D))
DisjointClasses(:A :B) ClassAssertion(:A :a) ClassAssertion(:B :a) SubClassOf(:C :D) ClassAssertion(:C :D))"""
    r = load_text(tmp_path, text, profile)
    with pytest.warns(UserWarning, match="inconsistent"):
        report = r.classify()
    assert sorted(local(u) for u in report["unsatisfiable"]) == ["A", "B", "C", "D"]
    assert report["subsumptions"] == []


PUNNED = {
    # The subclass's name is also an individual's.
    "punned_sub": ("SubClassOf(:C0 :C1) ClassAssertion(:C4 :C0)", [("C0", "C1", True), ("C1", "C0", False)]),
    # Two plain classes linked through a punned one.
    "through_punned": ("SubClassOf(:X :P) SubClassOf(:P :C) ClassAssertion(:C :P)",
                       [("X", "C", True), ("C", "X", False), ("P", "C", True)]),
    # A plain class in one group with a punned one.
    "group_with_punned": ("SubClassOf(:C5 :C2) SubClassOf(:C5 :C0) SubClassOf(:C0 :C5) ClassAssertion(:C0 :C0)",
                          [("C5", "C2", True), ("C0", "C2", True), ("C2", "C5", False)]),
}


@pytest.mark.parametrize("profile", ["el", "auto", "dl"])
@pytest.mark.parametrize("name", sorted(PUNNED))
def test_subsumptions_through_a_class_that_is_also_an_individual(tmp_path, name, profile):
    """A name used for a class and an individual still names the class: the
    subsumptions it takes part in hold, before and after classify."""
    body, questions = PUNNED[name]
    classes = sorted({c for q in questions for c in q[:2]} | {"C", "C0", "C1", "C2", "C4", "C5", "P", "X"})
    text = ("Prefix(:=<http://example.org/x#>)\nOntology(<http://example.org/x>\n"
            + " ".join(f"Declaration(Class(:{c}))" for c in classes) + "\n" + body + ")")
    r = load_text(tmp_path, text, profile)
    ns = "http://example.org/x#"
    for sub, sup, want in questions:
        assert r.is_entailed(ns + sub, ns + sup) is want, (sub, sup)
    r.classify()
    for sub, sup, want in questions:
        assert r.is_entailed(ns + sub, ns + sup) is want, (sub, sup)


PUN_NS = "http://example.org/x#"


def punned_text(body, classes):
    return ("Prefix(:=<http://example.org/x#>)\nPrefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
            "Ontology(<http://example.org/x>\n" + " ".join(f"Declaration(Class(:{c}))" for c in classes)
            + "\n" + body + ")")


# P's name is also an individual's; P is an ordinary class all the same.
# (body, direct subsumptions, equivalences, unsatisfiable), worked out by hand.
PUNNED_TAXONOMIES = {
    "link_through": ("SubClassOf(:X :P) SubClassOf(:P :C) ClassAssertion(:C :P)",
                     [["P", "C"], ["X", "P"]], [], []),
    # The class is empty, the individual is not (it is in C).
    "below_nothing": ("SubClassOf(:P owl:Nothing) SubClassOf(:X :P) ClassAssertion(:C :P)",
                      [["P", "Nothing"], ["X", "P"]], [], ["Nothing", "P", "X"]),
    "equivalent_to_plain": ("EquivalentClasses(:P :A) SubClassOf(:A :C) SubClassOf(:X :P) ClassAssertion(:C :P)",
                            [["A", "C"], ["P", "C"], ["X", "A"], ["X", "P"]], [["A", "P"]], []),
    # The individual P is in C, so X links to something in C; the class P is
    # below C and not below D.
    "individual_in_a_nominal": (
        "SubClassOf(:X ObjectHasValue(:r :P)) SubClassOf(:P :C) ClassAssertion(:C :P) "
        "SubClassOf(ObjectSomeValuesFrom(:r :C) :D)",
        [["P", "C"], ["X", "D"]], [], []),
    # Outside EL: the tableau lists U below P (X is below P).
    "beside_a_union": ("SubClassOf(:X :P) SubClassOf(:P :C) ClassAssertion(:C :P) SubClassOf(:U ObjectUnionOf(:P :X))",
                       [["P", "C"], ["U", "P"], ["X", "P"]], [], []),
}
PUNNED_ROADS = [(name, profile) for name in sorted(PUNNED_TAXONOMIES)
                for profile in (["auto", "dl"] if name == "beside_a_union" else ["el", "auto", "dl", "rl"])]


@pytest.mark.parametrize("name,profile", PUNNED_ROADS)
def test_a_punned_class_is_listed_like_any_class(tmp_path, name, profile):
    """classify lists a class whose name also names an individual, with its
    parents, children, group and emptiness; queries and is_entailed agree
    with it on every road."""
    body, subsumptions, equivalences, unsatisfiable = PUNNED_TAXONOMIES[name]
    classes = sorted({c for pair in subsumptions for c in pair} - {"Nothing"} | {"C", "P", "X"})
    r = load_text(tmp_path, punned_text(body, classes), profile)
    taxonomy = {"subsumptions": subsumptions, "equivalences": equivalences}
    below = {(a, b) for a in classes for b in classes
             if a != b and (a in unsatisfiable or reaches(taxonomy, a, b))}
    got = {(a, b) for a in classes for b in classes if a != b and r.is_entailed(PUN_NS + a, PUN_NS + b)}
    assert got == below
    if profile == "rl":
        return
    assert summary(classify_quietly(r)) == (subsumptions, equivalences, unsatisfiable)
    for c in classes:
        if c in unsatisfiable:
            want = sorted(set(unsatisfiable) - {c})
        else:
            want = sorted(a for a, b in subsumptions if b == c and a not in unsatisfiable)
        assert sorted(local(row["x"]) for row in r.query(f"SubClassOf(?x, {PUN_NS}{c})")) == want, c


# Additions to "equivalent_to_plain", each followed by a classify: P's group
# gets a new parent, the classes above it grow, M turns punned, a class is
# added below the group, and it becomes empty.
PUNNED_ADDITIONS = [
    ("P", "M"), ("M", "C"), ("C", "E"),
    {"ClassAssertion": {"individual": PUN_NS + "M", "class": PUN_NS + "E"}},
    ("Z", "A"), ("Z", "X"), ("M", "http://www.w3.org/2002/07/owl#Nothing"),
]


@pytest.mark.parametrize("profile", ["el", "auto"])
def test_incremental_taxonomy_with_punned_classes_is_a_fresh_one(tmp_path, profile):
    """An incremental session updates the rows of punned classes as a fresh
    run lists them."""
    body = PUNNED_TAXONOMIES["equivalent_to_plain"][0]
    (tmp_path / "onto.ofn").write_text(punned_text(body, ["A", "C", "P", "X"]))
    r = _kavrendil.Reasoner.load_in(str(tmp_path), "onto.ofn", profile=profile, incremental=True)
    fresh = _kavrendil.Reasoner.load_in(str(tmp_path), "onto.ofn", profile=profile)
    # (The unsatisfiable classes come in no particular order.)
    assert summary(r.classify()) == summary(fresh.classify())
    for step, addition in enumerate(PUNNED_ADDITIONS):
        for reasoner in (r, fresh):
            if isinstance(addition, dict):
                reasoner.add_axiom_json(addition)
            else:
                sub, sup = addition
                reasoner.add_subclass_of(PUN_NS + sub, sup if sup.startswith("http") else PUN_NS + sup)
        assert summary(r.classify()) == summary(fresh.classify()), step
    assert summary(r.classify())[2] == ["A", "M", "Nothing", "P", "X", "Z"]


@pytest.mark.parametrize("profile", ["el", "auto", "dl"])
@pytest.mark.parametrize("literal", ['"abc"^^xsd:integer', '"300"^^xsd:byte', '"x@e#n"^^rdf:PlainLiteral'])
def test_a_value_outside_its_datatype_makes_the_abox_inconsistent(tmp_path, literal, profile):
    """An ill-typed literal names no data value, so an individual told to
    have it as a value cannot exist."""
    text = f"""Prefix(:=<http://example.org/x#>)
Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)
Prefix(rdf:=<http://www.w3.org/1999/02/22-rdf-syntax-ns#>)
Ontology(<http://example.org/x>
Declaration(Class(:A)) Declaration(DataProperty(:d)) Declaration(NamedIndividual(:a))
ClassAssertion(:A :a) DataPropertyAssertion(:d :a {literal}))"""
    r = load_text(tmp_path, text, profile)
    assert r.check_consistency() == {"consistent": False, "complete": True}
    if profile in ("el", "dl"):
        with pytest.warns(UserWarning, match="inconsistent"):
            assert [local(u) for u in r.classify()["unsatisfiable"]] == ["A"]


@pytest.mark.parametrize(
    "axioms,unsatisfiable",
    [
        ("EquivalentClasses(:A :A) SubClassOf(:A :B)", []),
        ("SameIndividual(:a :a) ClassAssertion(:A :a) SubClassOf(:A :B)", []),
        ("DisjointClasses(:A :A :B) SubClassOf(:C :A)", ["A", "C"]),
        ("DisjointUnion(:B :A :C) SubClassOf(:A :C)", ["A"]),
    ],
)
def test_tautologies_and_disjoint_union_load_strictly(tmp_path, axioms, unsatisfiable):
    text = f"""Prefix(:=<http://example.org/t#>)
Ontology(<http://example.org/t>
Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:C))
{axioms})"""
    r = load_text(tmp_path, text, "el")
    assert r.parse_meta["skipped_axiom_count"] == 0
    if "DisjointUnion" in axioms:
        # The union lies outside EL: the EL engine refuses, nothing is lost.
        with pytest.raises(Exception, match="not in OWL EL profile"):
            r.classify()
        return
    report = classify_quietly(r)
    assert sorted(local(u) for u in report["unsatisfiable"]) == unsatisfiable


def test_queries_on_an_unsatisfiable_class_without_owl_nothing(tmp_path):
    text = """Prefix(:=<http://example.org/q#>)
Ontology(<http://example.org/q>
Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:M)) Declaration(Class(:N))
DisjointClasses(:A :B) SubClassOf(:M :A) SubClassOf(:M :B) SubClassOf(:N :M)
ClassAssertion(:A :a))"""
    r = load_text(tmp_path, text, "el")
    ns = "http://example.org/q#"
    r.classify()
    assert r.query(f"Type(?x, {ns}M)") == []
    assert r.query(f"SubClassOf(?x, {ns}M)") == [{"x": ns + "N"}]
    assert r.query(f"Type(?x, {ns}A)") == [{"x": ns + "a"}]


def test_instances_through_nominals_and_assertions():
    ns = "http://example.org/nominals#"
    r = load(EL_DATA / "nominals.ofn", "el")
    assert r.is_entailed(individual=ns + "paris", class_=ns + "FrenchThing") is True
    assert r.is_entailed(individual=ns + "france", class_=ns + "City") is False
    assert r.query(f"Type(?x, {ns}FrenchThing)") == [{"x": ns + "paris"}]


@pytest.mark.parametrize("name", ["nominals", "nominals_rooted", "self", "top_bottom", "data"])
def test_explanations_cover_the_el_constructs(name):
    r = load(EL_DATA / f"{name}.ofn", "el")
    assert r.explain()


def test_binary_and_longer_chains_explain(tmp_path):
    text = (EL_DATA / "chains.ofn").read_text()
    binary = "\n".join(
        line for line in text.splitlines() if ":a :b :c" not in line and ":ReachesZ Object" not in line
        and ":X Object" not in line
    )
    assert load_text(tmp_path, binary, "el", "binary.ofn").explain()
    ns = "http://example.org/chains#"
    nodes = load(EL_DATA / "chains.ofn", "el").explain()["nodes"]
    assert (ns + "X", ns + "ReachesZ") in {n.get("conclusion_sub") for n in nodes}


NOMINAL_HEAD = """Prefix(:=<http://example.org/n#>)
Ontology(<http://example.org/n>
Declaration(Class(:C)) Declaration(Class(:D)) Declaration(Class(:E)) Declaration(Class(:G))
Declaration(Class(:X)) Declaration(Class(:R)) Declaration(Class(:F)) Declaration(Class(:T))
Declaration(Class(:V)) Declaration(Class(:W)) Declaration(Class(:A))
Declaration(ObjectProperty(:r)) Declaration(ObjectProperty(:s)) Declaration(ObjectProperty(:q))
Declaration(ObjectProperty(:t)) Declaration(ObjectProperty(:u))
Declaration(NamedIndividual(:a)) Declaration(NamedIndividual(:b)) Declaration(NamedIndividual(:c))
"""

# Subsumptions that hold only because a class below {b} that some class
# reaches must be b itself (checked against an independent reasoner).
NOMINAL_BACK_FLOW = {
    "class reaching a class below a nominal": (
        """SubClassOf(:C ObjectSomeValuesFrom(:r :D)) SubClassOf(:D ObjectOneOf(:b)) SubClassOf(:D :E)
        SubClassOf(:C ObjectHasValue(:s :b)) SubClassOf(ObjectSomeValuesFrom(:s :E) :G)""",
        ("C", "G"),
    ),
    "range reaching a nominal from a class": (
        """SubClassOf(:X ObjectHasValue(:q :c)) ObjectPropertyRange(:q :R)
        SubClassOf(:X ObjectHasValue(:t :c)) SubClassOf(ObjectSomeValuesFrom(:t :R) :F)""",
        ("X", "F"),
    ),
    # a's r-successor puts a in r's domain {b}: a is b, and C, below the
    # domain too, is below A with them.
    "domain a nominal": (
        """ClassAssertion(:A :a) ClassAssertion(ObjectSomeValuesFrom(:r :C) :a)
        SubClassOf(:C ObjectSomeValuesFrom(:r :D)) ObjectPropertyDomain(:r ObjectOneOf(:b))""",
        ("C", "A"),
    ),
    # E's r-successor is a, in C, so a has an r-successor in D: a itself.
    "range a nominal": (
        """ObjectPropertyRange(:r ObjectOneOf(:a)) EquivalentClasses(:C ObjectSomeValuesFrom(:r :D))
        SubClassOf(:E ObjectSomeValuesFrom(:r :C))""",
        ("E", "C"),
    ),
}


@pytest.mark.parametrize("profile", ["el", "auto"])
@pytest.mark.parametrize("name", sorted(NOMINAL_BACK_FLOW))
def test_nominal_facts_that_hold_where_the_class_is_not_empty(tmp_path, name, profile):
    axioms, (sub, sup) = NOMINAL_BACK_FLOW[name]
    ns = "http://example.org/n#"
    r = load_text(tmp_path, NOMINAL_HEAD + axioms + ")", profile)
    assert [sub, sup] in summary(classify_quietly(r))[0]
    assert r.is_entailed(ns + sub, ns + sup) is True


def test_nominal_facts_from_assertions_reach_the_classes_below(tmp_path):
    # b is in R through a's assertion: T below {b} is in R, V's u-successor b
    # makes V a W. The engine answers this completely.
    text = NOMINAL_HEAD + """ObjectPropertyAssertion(:r :a :b) ObjectPropertyRange(:r :R)
    SubClassOf(:T ObjectOneOf(:b)) SubClassOf(:V ObjectHasValue(:u :b))
    SubClassOf(ObjectSomeValuesFrom(:u :R) :W))"""
    for profile in ("el", "auto"):
        r = load_text(tmp_path, text, profile, f"{profile}.ofn")
        subs = summary(classify_quietly(r))[0]
        assert ["T", "R"] in subs and ["V", "W"] in subs


@pytest.mark.parametrize("profile", ["el", "auto"])
def test_a_class_below_a_nominal_that_the_assertions_rule_out_is_empty(tmp_path, profile):
    # An element of C is b, and a r b would put a in "some r . C", which is
    # empty: C has no element, though the ontology is consistent.
    ns, nothing = "http://example.org/n#", "http://www.w3.org/2002/07/owl#Nothing"
    text = NOMINAL_HEAD + """SubClassOf(:C ObjectOneOf(:b)) ObjectPropertyAssertion(:r :a :b)
    SubClassOf(ObjectSomeValuesFrom(:r :C) owl:Nothing) SubClassOf(:D ObjectSomeValuesFrom(:s :C)))"""
    r = load_text(tmp_path, text, profile)
    unsat = summary(classify_quietly(r))[2]
    assert {"C", "D"} <= set(unsat)
    assert r.is_entailed(ns + "C", nothing) is True
    assert r.is_entailed(ns + "D", ns + "E") is True
    assert r.is_entailed(ns + "E", nothing) is False
    assert r.is_consistent() is True
    nodes = r.explain()["nodes"]
    assert any(n["rule"] == "nominal_root" and n.get("conclusion_sub") == (ns + "C", nothing) for n in nodes)


# Individuals declared different that the axioms make one element (by hand:
# each inconsistent case forces a = b or a = c; the consistent ones give a
# model with a, b, c apart).
DIFFERENT_CASES = {
    "class_below_the_other_nominal": ("SubClassOf(:A ObjectOneOf(:b)) ClassAssertion(:A :a) DifferentIndividuals(:a :b)", False),
    "nominal_below_nominal": ("SubClassOf(ObjectOneOf(:a) ObjectOneOf(:b)) DifferentIndividuals(:a :b)", False),
    "equivalent_nominals": ("EquivalentClasses(ObjectOneOf(:a) ObjectOneOf(:b)) DifferentIndividuals(:b :c :a)", False),
    "through_a_link": ("SubClassOf(ObjectOneOf(:a) ObjectHasValue(:r :c)) SubClassOf(ObjectSomeValuesFrom(:r :C) "
                       "ObjectOneOf(:b)) ClassAssertion(:C :c) DifferentIndividuals(:a :b)", False),
    "same_pair_told": ("SameIndividual(:a :b) SameIndividual(:b :c) DifferentIndividuals(:a :c)", False),
    "apart_in_one_class": ("DifferentIndividuals(:a :b :c) ClassAssertion(:A :a) ClassAssertion(:A :b) "
                           "ObjectPropertyAssertion(:r :a :b) ObjectPropertyAssertion(:r :b :a)", True),
    "class_below_two_different_nominals": ("SubClassOf(:C ObjectOneOf(:a)) SubClassOf(:D ObjectOneOf(:b)) "
                                           "DifferentIndividuals(:a :b) SubClassOf(:E ObjectIntersectionOf(:C :D))", True),
}


@pytest.mark.parametrize("profile", ["el", "auto", "dl"])
@pytest.mark.parametrize("name", sorted(DIFFERENT_CASES))
def test_different_individuals_made_one_element(tmp_path, name, profile):
    axioms, consistent = DIFFERENT_CASES[name]
    r = load_text(tmp_path, NOMINAL_HEAD + axioms + ")", profile)
    assert r.check_consistency() == {"consistent": consistent, "complete": True}
    if consistent:
        assert ("E" in summary(r.classify())[2]) == (name == "class_below_two_different_nominals")
    elif profile == "el":
        # The clash is a step of its own, standing on the differentFrom axiom.
        clash = [n for n in r.explain()["nodes"] if n["rule"] == "disjoint_clash"]
        assert clash and all(n["conclusion_sub"][1].endswith("#Nothing") for n in clash)


def test_range_of_a_link_from_a_class_to_a_nominal_needs_that_class(tmp_path):
    # A may be empty: b need not be in r's range.
    ns = "http://example.org/n#"
    text = NOMINAL_HEAD + "SubClassOf(:A ObjectHasValue(:r :b)) ObjectPropertyRange(:r :R))"
    for profile in ("auto", "el"):
        r = load_text(tmp_path, text, profile, f"{profile}.ofn")
        assert r.is_entailed(individual=ns + "b", class_=ns + "R") is False


def test_an_individual_linked_to_itself_has_a_self_edge(tmp_path):
    # k(a, a) puts a in "k Self"; X below {b} with a k-edge to b is b, so it
    # lies below "k Self" too (checked against an independent reasoner).
    text = """Prefix(:=<http://example.org/s#>)
Ontology(<http://example.org/s>
Declaration(Class(:C)) Declaration(Class(:X)) Declaration(Class(:Y)) Declaration(ObjectProperty(:k))
Declaration(NamedIndividual(:a)) Declaration(NamedIndividual(:b))
ObjectPropertyAssertion(:k :a :a) SubClassOf(ObjectHasSelf(:k) :C)
SubClassOf(:X ObjectOneOf(:b)) SubClassOf(:X ObjectHasValue(:k :b)) ClassAssertion(:Y :a))"""
    ns = "http://example.org/s#"
    for profile in ("el", "auto"):
        r = load_text(tmp_path, text, profile, f"{profile}.ofn")
        assert summary(classify_quietly(r))[0] == [["X", "C"]]
        assert r.is_entailed(individual=ns + "a", class_=ns + "C") is True
        assert r.is_entailed(ns + "Y", ns + "C") is False


def test_a_chain_meets_the_edges_transitivity_adds(tmp_path):
    # A t B t C gives A t C, and C s D with t o s below u gives A u D: A and
    # B are below E (checked against an independent reasoner).
    text = """Prefix(:=<http://example.org/tc#>)
Ontology(<http://example.org/tc>
Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:C)) Declaration(Class(:D)) Declaration(Class(:E))
Declaration(ObjectProperty(:t)) Declaration(ObjectProperty(:s)) Declaration(ObjectProperty(:u))
TransitiveObjectProperty(:t)
SubClassOf(:A ObjectSomeValuesFrom(:t :B)) SubClassOf(:B ObjectSomeValuesFrom(:t :C))
SubClassOf(:C ObjectSomeValuesFrom(:s :D)) SubObjectPropertyOf(ObjectPropertyChain(:t :s) :u)
SubClassOf(ObjectSomeValuesFrom(:u :D) :E))"""
    for profile in ("el", "auto"):
        r = load_text(tmp_path, text, profile, f"{profile}.ofn")
        assert summary(classify_quietly(r))[0] == [["A", "E"], ["B", "E"]]


# Self restrictions on the left over a property that transitivity or a chain
# makes non-simple, worked out by hand. An element is its own successor only
# along a path back to itself; only a nominal can be returned to, so a
# context that stands for many elements proves nothing by linking to itself.
# Rows: axioms, (individual or subclass, class), answer under "el" and
# "auto" (Incomplete: IncompleteReasoningError, never a confident no).
Incomplete = _kavrendil.IncompleteReasoningError
SELF_HEAD = """Prefix(:=<http://example.org/self#>)
Ontology(<http://example.org/self>
Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:C)) Declaration(Class(:Q))
Declaration(ObjectProperty(:R)) Declaration(ObjectProperty(:S))
Declaration(NamedIndividual(:a)) Declaration(NamedIndividual(:b)) Declaration(NamedIndividual(:o))
SubClassOf(ObjectHasSelf(:R) :B)
"""
SELF_CASES = {
    # a R b R a and R transitive: a R a.
    "there_and_back": (
        "TransitiveObjectProperty(:R) ObjectPropertyAssertion(:R :a :b) ObjectPropertyAssertion(:R :b :a)",
        [(("a", "B"), True, True), (("b", "B"), True, True)],
    ),
    # Model: {a, b}, R = {(a, b)} (transitive), B empty.
    "there_only": (
        "TransitiveObjectProperty(:R) ObjectPropertyAssertion(:R :a :b)",
        [(("a", "B"), False, False), (("b", "B"), False, False)],
    ),
    # o S c, c in C, c S o: o S o S o gives o R o. c S o S c gives c R c
    # too, so o S some (C and B): o is in Q. The engine reads C as one
    # element for all, cannot say c R c, and says it may be incomplete
    # ("auto" leaves such input to the DL road, which refuses as well).
    "chain_through_an_anonymous_element": (
        "ClassAssertion(:A :o) SubClassOf(:A ObjectSomeValuesFrom(:S :C)) SubClassOf(:C ObjectHasValue(:S :o))"
        " SubObjectPropertyOf(ObjectPropertyChain(:S :S) :R)"
        " SubClassOf(ObjectSomeValuesFrom(:S ObjectIntersectionOf(:C :B)) :Q)",
        [(("o", "B"), True, Incomplete), (("o", "Q"), Incomplete, Incomplete)],
    ),
    # Model: elements x0 = a, x1, x2, ... with x_i R x_j for i < j, A the
    # even ones, C the odd ones, B empty: no element is its own R-successor
    # (a's successors never lead back to a nominal).
    "class_linked_to_itself": (
        "TransitiveObjectProperty(:R) SubClassOf(:A ObjectSomeValuesFrom(:R :C))"
        " SubClassOf(:C ObjectSomeValuesFrom(:R :A)) ClassAssertion(:A :a)",
        [(("A", "B"), False, False), (("C", "B"), False, False), (("a", "B"), False, False)],
    ),
    # The simple twin of the first row. Model: {a, b}, R = {(a, b), (b, a)},
    # B empty.
    "there_and_back_simple": (
        "ObjectPropertyAssertion(:R :a :b) ObjectPropertyAssertion(:R :b :a)",
        [(("a", "B"), False, False), (("b", "B"), False, False)],
    ),
    # Self-edges composed by a chain are self-edges.
    "composed_self_edges": (
        "SubClassOf(:A ObjectHasSelf(:S)) SubObjectPropertyOf(ObjectPropertyChain(:S :S) :R)",
        [(("A", "B"), True, True)],
    ),
    # A below {o} is o if not empty, and its S-successor in A is o too.
    # Model for the "no": {o}, A, S and B empty.
    "class_below_a_nominal": (
        "SubClassOf(:A ObjectOneOf(:o)) SubClassOf(:A ObjectSomeValuesFrom(:S :A)) SubClassOf(ObjectHasSelf(:S) :C)",
        [(("A", "C"), True, True), (("o", "C"), False, False)],
    ),
}


@pytest.mark.parametrize("profile", ["el", "auto"])
@pytest.mark.parametrize("name", sorted(SELF_CASES))
def test_self_over_a_non_simple_property(tmp_path, name, profile):
    ns = "http://example.org/self#"
    axioms, rows = SELF_CASES[name]
    r = load_text(tmp_path, SELF_HEAD + axioms + ")", profile)
    for (lhs, rhs), on_el, on_auto in rows:
        expected = on_el if profile == "el" else on_auto
        if lhs.islower():
            ask = lambda: r.is_entailed(individual=ns + lhs, class_=ns + rhs)  # noqa: E731
        else:
            ask = lambda: r.is_entailed(ns + lhs, ns + rhs)  # noqa: E731
        if expected is Incomplete:
            with pytest.raises(Incomplete):
                ask()
        else:
            assert ask() is expected, (lhs, rhs)


def test_self_on_a_path_through_a_nominal_makes_classify_warn(tmp_path):
    axioms, _ = SELF_CASES["chain_through_an_anonymous_element"]
    r = load_text(tmp_path, SELF_HEAD + axioms + ")", "el")
    with pytest.warns(UserWarning, match="may be incomplete.*ObjectHasSelf over a non-simple property"):
        r.classify()
    # Without the nominal nothing returns: the answers are complete.
    axioms, _ = SELF_CASES["class_linked_to_itself"]
    r = load_text(tmp_path, SELF_HEAD + axioms + ")", "el", "plain.ofn")
    classify_quietly(r)


# A class assertion of a class expression goes to the DL engine, which does
# not reason over Self on a non-simple property: the refusal names both.
HANDOFF = "entailment check incomplete: the EL engine leaves class assertions of class expressions to the DL " \
          "engine, which does not reason over ObjectHasSelf over a non-simple property"


@pytest.mark.parametrize("non_simple", ["TransitiveObjectProperty(:R)",
                                        "SubObjectPropertyOf(ObjectPropertyChain(:R :R) :S)"])
def test_self_over_a_non_simple_property_beside_an_asserted_expression(tmp_path, non_simple):
    ns = "http://example.org/self#"
    axioms = f"ClassAssertion(ObjectSomeValuesFrom(:R :A) :a) SubClassOf(:A ObjectHasSelf(:S)) {non_simple}"
    r = load_text(tmp_path, SELF_HEAD + axioms + ")", "el")
    with pytest.raises(Incomplete) as e:
        r.is_entailed(individual=ns + "a", class_=ns + "C")
    assert str(e.value) == HANDOFF
    # The consistency check keeps its own text.
    assert r.check_consistency() == {"consistent": True, "complete": False}
    with pytest.raises(Incomplete) as e:
        r.is_consistent()
    assert str(e.value) == "consistency check incomplete"


# A value restriction names a data value, not its spelling: "01" and "1" are
# one integer, "1.0"^^xsd:decimal is that number too, "2.50" and "2.5" are
# one decimal. Float values lie apart from the decimals: no subsumption.
LITERAL_CASES = {
    "leading_zero": ('"01"^^xsd:integer', '"1"^^xsd:integer', True),
    "integer_as_decimal": ('"1"^^xsd:integer', '"1.0"^^xsd:decimal', True),
    "trailing_zero": ('"2.50"^^xsd:decimal', '"2.5"^^xsd:decimal', True),
    "plain_string": ('"abc"', '"abc"^^xsd:string', True),
    "other_number": ('"1"^^xsd:integer', '"2"^^xsd:integer', False),
}


@pytest.mark.parametrize("profile", ["el", "dl"])
@pytest.mark.parametrize("name", sorted(LITERAL_CASES))
def test_value_restrictions_meet_by_value(tmp_path, name, profile):
    below, above, same = LITERAL_CASES[name]
    ns = "http://example.org/v#"
    text = f"""Prefix(:=<{ns}>)
Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)
Ontology(<http://example.org/v>
Declaration(Class(:A)) Declaration(Class(:C)) Declaration(DataProperty(:d)) Declaration(NamedIndividual(:a))
SubClassOf(:C DataHasValue(:d {below})) SubClassOf(DataHasValue(:d {above}) :A)
DataPropertyAssertion(:d :a {below}))"""
    r = load_text(tmp_path, text, profile)
    assert r.is_entailed(ns + "C", ns + "A") is same
    assert r.is_entailed(individual=ns + "a", class_=ns + "A") is same


# Links between individuals that class axioms give (by hand): a range {a}
# makes b, linked to itself, a; a value restriction links its members; the
# rules over property axioms alone see neither.
LINK_CASES = {
    "equal_through_a_range": ("ObjectPropertyRange(:r ObjectOneOf(:a)) ObjectPropertyAssertion(:r :b :b)",
                              [("a", "r", "a", True), ("b", "r", "a", True), ("a", "r", "c", False)]),
    "value_restriction": ("ClassAssertion(:C :a) SubClassOf(:C ObjectHasValue(:s :c)) SubObjectPropertyOf(:s :r)",
                          [("a", "r", "c", True), ("c", "r", "a", False)]),
    "self_restriction": ("ClassAssertion(:C :b) SubClassOf(:C ObjectHasSelf(:r))",
                         [("b", "r", "b", True), ("a", "r", "a", False)]),
}


@pytest.mark.parametrize("profile", ["el", "auto", "dl"])
@pytest.mark.parametrize("name", sorted(LINK_CASES))
def test_links_that_class_axioms_give(tmp_path, name, profile):
    axioms, questions = LINK_CASES[name]
    ns = "http://example.org/n#"
    r = load_text(tmp_path, NOMINAL_HEAD + axioms + ")", profile)
    for s, p, o, answer in questions:
        assert r.is_entailed(subject=ns + s, property=ns + p, object=ns + o) is answer, (s, p, o)


# An individual no axiom names is in every class above owl:Thing, on every
# road (the DL road asks the EL engine for such ontologies).
@pytest.mark.parametrize("profile", ["el", "auto", "dl"])
@pytest.mark.parametrize("axioms", ["SubClassOf(owl:Thing :A)", "ReflexiveObjectProperty(:r) ObjectPropertyDomain(:r :A)"])
def test_an_individual_only_declared_is_in_the_classes_above_thing(tmp_path, axioms, profile):
    ns = "http://example.org/n#"
    text = "Prefix(owl:=<http://www.w3.org/2002/07/owl#>)\n" + NOMINAL_HEAD + f"ClassAssertion(:C :b) {axioms})"
    r = load_text(tmp_path, text, profile)
    assert r.is_entailed(individual=ns + "a", class_=ns + "A") is True
    assert r.is_entailed(individual=ns + "a", class_=ns + "C") is False


# A range above a chain that the chain's last link lacks (outside the OWL 2
# EL bound): a s a and a r y give a s y, so y is a and a r a (by hand). The
# engine does not range the links a chain adds; it says it may be incomplete.
CHAIN_RANGE = ("ClassAssertion(ObjectSomeValuesFrom(:r :D) :a) ObjectPropertyAssertion(:s :a :a) "
               "SubObjectPropertyOf(ObjectPropertyChain(:s :r) :s) ObjectPropertyRange(:s ObjectOneOf(:a))")


@pytest.mark.parametrize("bounded", [False, True])
def test_a_range_above_a_chain_outside_the_bound_is_no_confident_no(tmp_path, bounded):
    ns = "http://example.org/n#"
    extra = " ObjectPropertyRange(:r ObjectOneOf(:a))" if bounded else ""
    r = load_text(tmp_path, NOMINAL_HEAD + CHAIN_RANGE + extra + ")", "el")
    # Nothing here can clash: consistent either way.
    assert r.check_consistency() == {"consistent": True, "complete": True}
    if bounded:
        assert r.is_entailed(subject=ns + "a", property=ns + "r", object=ns + "a") is True
    else:
        with pytest.raises(Incomplete, match="range above a property chain"):
            r.is_entailed(subject=ns + "a", property=ns + "r", object=ns + "a")
