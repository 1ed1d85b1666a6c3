"""The DL road from Python: consistency, classification and entailment with
the "dl" profiles and "auto", budgets and the worker pool, on the pizza
ontologies and the W3C conformance cases. A right answer or an honest refusal
(IncompleteReasoningError, ResourceLimitError) passes; a wrong answer fails."""
import json
import os
import subprocess
import sys
import warnings

import pytest

import _kavrendil
from conftest import DATA_DIR, SHARED_DATA_DIR, needs_loading, needs_reasoning, reaches

# Every test here may use the DL worker pool, which the whole process shares:
# each waits until the pool takes a job (see conftest).
pytestmark = [needs_reasoning, needs_loading, pytest.mark.usefixtures("dl_pool_takes_jobs")]

PIZZA_2016 = SHARED_DATA_DIR / "pizza" / "pizza-2016.owl"
PIZZA_2025 = SHARED_DATA_DIR / "pizza" / "pizza-2025.owl"
CONFORMANCE = SHARED_DATA_DIR / "owl2-conformance"
REFUSALS = (_kavrendil.IncompleteReasoningError, _kavrendil.ResourceLimitError)
EX = "http://example.org/t#"
OWL = "http://www.w3.org/2002/07/owl#"


PIZZA_NS = {
    "pizza-2016.owl": "http://www.co-ode.org/ontologies/pizza/pizza.owl#",
    "pizza-2025.owl": "https://raw.githubusercontent.com/owlcs/pizza-ontology/refs/heads/master/pizza.owl#",
}


def pizza_iri(path, name):
    return PIZZA_NS[path.name] + name


def needs(path):
    return pytest.mark.skipif(not path.exists(), reason=f"{path} not available")


# ----------------------------------------------------------------- pizza

@pytest.mark.parametrize("path", [pytest.param(PIZZA_2016, marks=needs(PIZZA_2016)),
                                  pytest.param(PIZZA_2025, marks=needs(PIZZA_2025))], ids=["2016", "2025"])
def test_pizza_consistency_and_taxonomy(path):
    r = _kavrendil.Reasoner(path=str(path), profile="dl", trusted=True, budget_secs=60)
    verdict = r.check_consistency()
    assert set(verdict) == {"consistent", "complete"}
    if verdict["complete"]:
        assert verdict["consistent"] is True
    try:
        assert r.is_consistent() is True
    except REFUSALS:
        pass
    try:
        report = r.classify()
    except REFUSALS:
        return
    assert report["status"] == "classified"
    iri = lambda n: pizza_iri(path, n)  # noqa: E731
    # The entailed taxonomy (checked against an independent reasoner): the
    # two unsatisfiable classes, inferred memberships of the defined classes.
    assert sorted(report["unsatisfiable"]) == [iri("CheeseyVegetableTopping"), iri("IceCream")]
    for sub, sup in [("Margherita", "VegetarianPizza"), ("Margherita", "CheeseyPizza"), ("American", "Food"),
                     ("AmericanHot", "SpicyPizza"), ("MozzarellaTopping", "CheeseTopping")]:
        assert reaches(report, iri(sub), iri(sup)), (sub, sup)
    for sub, sup in [("Pizza", "PizzaTopping"), ("American", "VegetarianPizza"), ("Food", "Pizza")]:
        assert not reaches(report, iri(sub), iri(sup)), (sub, sup)
    assert r.is_entailed(iri("Margherita"), iri("NamedPizza")) is True


# ------------------------------------------------------------ small cases

def write(tmp_path, body, name="t.ofn"):
    p = tmp_path / name
    p.write_text(
        "Prefix(:=<http://example.org/t#>)\nPrefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
        f"Ontology(<http://example.org/t>\n{body}\n)\n"
    )
    return str(p)


def test_el_ontology_on_the_dl_road_is_decided(tmp_path):
    path = write(tmp_path, "SubClassOf(:A :B) SubClassOf(:B :C) ClassAssertion(:A :a) Declaration(Class(:D))")
    for profile in ("dl", "alc", "dl-preview"):
        r = _kavrendil.Reasoner(path=path, profile=profile, trusted=True)
        assert r.is_consistent() is True
        assert r.check_consistency() == {"consistent": True, "complete": True}
        assert r.is_entailed(EX + "A", EX + "C") is True
        assert r.is_entailed(EX + "C", EX + "A") is False
        assert r.is_entailed(individual=EX + "a", class_=EX + "C") is True
        assert r.is_entailed(individual=EX + "a", class_=EX + "D") is False


@pytest.mark.parametrize("named", [False, True])
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_classifying_an_inconsistent_ontology_off_the_el_road_says_so(tmp_path, profile, named):
    # A union keeps the ontology off the EL road; c is in A either way, and in B.
    body = ("Declaration(Class(owl:Thing)) " if named else "") + (
        "DisjointClasses(:A :B) SubClassOf(:D :A) SubClassOf(:C ObjectUnionOf(:A :D)) ClassAssertion(:B :c) "
        "ClassAssertion(:C :c)")
    r = _kavrendil.Reasoner(path=write(tmp_path, body), profile=profile, trusted=True)
    with pytest.warns(UserWarning, match="ontology is inconsistent"):
        report = r.classify()
    assert {EX + "A", EX + "B", EX + "C"} <= set(report["unsatisfiable"])
    # Only the fact makes it inconsistent: without it, no such warning.
    r = _kavrendil.Reasoner(path=write(tmp_path, body.replace("ClassAssertion(:C :c)", "")), profile=profile,
                            trusted=True)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        report = r.classify()
    assert report["unsatisfiable"] == []


@pytest.mark.parametrize("named", [False, True])
def test_class_above_owl_thing_on_the_dl_road(tmp_path, named):
    # ¬D ⊑ D makes D hold everything; A is empty; E is below F only.
    path = write(tmp_path, ("Declaration(Class(owl:Thing)) " if named else "")
                 + "SubClassOf(ObjectComplementOf(:D) :D) SubClassOf(:A ObjectIntersectionOf(:B ObjectComplementOf(:B))) "
                 "SubClassOf(:E ObjectUnionOf(:A :F)) ClassAssertion(:E :e)")
    for profile in ("dl", "auto"):
        r = _kavrendil.Reasoner(path=path, profile=profile, trusted=True)
        for sub, sup, answer in [
                (OWL + "Thing", EX + "D", True), (EX + "A", OWL + "Nothing", True), (EX + "E", EX + "F", True),
                (OWL + "Thing", EX + "F", False), (EX + "E", OWL + "Nothing", False), (EX + "F", EX + "E", False)]:
            assert r.is_entailed(sub, sup) is answer, (profile, sub, sup)
        assert r.is_entailed(individual=EX + "e", class_=EX + "D") is True
        report = r.classify()
        # Named or not, owl:Thing's group holds D, as on the EL road, and D is
        # no subclass of it.
        assert sorted([OWL + "Thing", EX + "D"]) in [sorted(g) for g in report["equivalences"]]
        assert report["unsatisfiable"] == [EX + "A"]
        assert sorted(row["x"] for row in r.query(f"SubClassOf(?x, {OWL}Thing)")) == [EX + "B", EX + "F"]


# A reflexive property with domain A puts everything in A. The union sends
# "auto" to its mixed road; owl:Thing is named by no axiom.
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_class_equivalent_to_unnamed_owl_thing(tmp_path, profile):
    path = write(tmp_path, "ReflexiveObjectProperty(:p) ObjectPropertyDomain(:p :A) SubClassOf(:B :C) "
                 "SubClassOf(:D ObjectUnionOf(:B :E))")
    r = _kavrendil.Reasoner(path=path, profile=profile, trusted=True)
    assert sorted([OWL + "Thing", EX + "A"]) in [sorted(g) for g in r.classify()["equivalences"]]
    assert sorted(row["x"] for row in r.query(f"SubClassOf(?x, {OWL}Thing)")) == [EX + "C", EX + "D", EX + "E"]


# Individuals that clash among themselves make the ontology inconsistent:
# owl:Thing is then empty too, below every class.
@pytest.mark.parametrize("body", [
    "DifferentIndividuals(:a :a)",
    "SameIndividual(:a :b) DifferentIndividuals(:a :b)",
    "SubClassOf(:B ObjectOneOf(:a :b)) SameIndividual(:a :b) DifferentIndividuals(:a :b)",
])
def test_clashing_individuals_leave_owl_thing_empty(tmp_path, body):
    path = write(tmp_path, "Declaration(Class(owl:Thing)) Declaration(Class(:A)) " + body)
    r = _kavrendil.Reasoner(path=path, profile="dl", trusted=True)
    assert r.is_entailed(OWL + "Thing", EX + "A") is True
    with pytest.warns(UserWarning, match="ontology is inconsistent"):
        assert {OWL + "Thing", EX + "A"} <= set(r.classify()["unsatisfiable"])


def dl_case(number):
    return CONFORMANCE / f"TestCase-3AWebOnt-2Ddescription-2Dlogic-2D{number}" / "premise.rdf"


@pytest.mark.parametrize("number,consistent", [("603", False), ("605", True)])
def test_auto_hands_what_the_rules_leave_open_to_the_dl_engine(number, consistent):
    # The rules find no clash here and cannot vouch for its absence; "auto"
    # asks the DL engine, while an explicit "rl" keeps its honest answer.
    path = dl_case(number)
    if not path.exists():
        pytest.skip(f"{path} not available")
    auto = _kavrendil.Reasoner(path=str(path), profile="auto", trusted=True)
    assert auto.check_consistency() == {"consistent": consistent, "complete": True}
    rl = _kavrendil.Reasoner(path=str(path), profile="rl", trusted=True).check_consistency()
    assert rl["complete"] is False or rl["consistent"] is consistent


def test_detected_inconsistency_and_refutation(tmp_path):
    path = write(tmp_path, "ClassAssertion(ObjectSomeValuesFrom(owl:bottomObjectProperty :C) :a)")
    r = _kavrendil.Reasoner(path=path, profile="dl", trusted=True)
    assert r.is_consistent() is False
    assert r.check_consistency() == {"consistent": False, "complete": True}
    path = write(tmp_path, "SubClassOf(:A ObjectComplementOf(:B)) ClassAssertion(:A :a) Declaration(Class(:B))", "u.ofn")
    r = _kavrendil.Reasoner(path=path, profile="dl", trusted=True)
    try:
        assert r.is_entailed(individual=EX + "a", class_=EX + "B") is False
    except REFUSALS:
        pass


XSD = "<http://www.w3.org/2001/XMLSchema#"
ONE_VALUE = (f'DataPropertyAssertion(:d :i "1"^^{XSD}integer>) ', f"FunctionalDataProperty(:d) ")


# A value asked for with no range ties no value down: it may be the one an
# integer restriction picks, even where the property takes one value only.
@pytest.mark.parametrize("body,consistent", [
    ("ClassAssertion(DataMinCardinality(1 :d) :i) ClassAssertion(DataMaxCardinality(1 :d) :i) " + ONE_VALUE[0], True),
    (ONE_VALUE[1] + f"ClassAssertion(DataMinCardinality(1 :d) :i) ClassAssertion(DataSomeValuesFrom(:d {XSD}integer>) :i)",
     True),
    (ONE_VALUE[1] + "SubClassOf(ObjectSomeValuesFrom(:r DataMaxCardinality(0 :d)) :C) ObjectPropertyAssertion(:r :j :i) "
     "ClassAssertion(ObjectComplementOf(:C) :j) " + ONE_VALUE[0], True),
    (ONE_VALUE[1] + f"ClassAssertion(DataMinCardinality(1 :d) :i) ClassAssertion(DataSomeValuesFrom(:d {XSD}string>) :i) "
     + ONE_VALUE[0], False),
    ("ClassAssertion(DataMinCardinality(2 :d) :i) " + ONE_VALUE[1], False),
])
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_unrestricted_data_value_shares_a_functional_value(tmp_path, body, consistent, profile):
    r = _kavrendil.Reasoner(path=write(tmp_path, "Declaration(DataProperty(:d)) Declaration(ObjectProperty(:r)) " + body),
                            profile=profile, trusted=True)
    assert r.check_consistency() == {"consistent": consistent, "complete": True}


# An inverse among equivalent properties ties both directions, and so do a
# property's two inverses: each case is decided by one direction of one
# equivalence.
NOT_A = "ObjectComplementOf(ObjectOneOf(:a))"

@pytest.mark.parametrize("body,consistent", [
    (f"EquivalentObjectProperties(:r :p ObjectInverseOf(:s)) ObjectPropertyAssertion(:r :a :b) "
     f"ObjectPropertyDomain(:p {NOT_A})", False),
    (f"EquivalentObjectProperties(:p ObjectInverseOf(:s)) ObjectPropertyAssertion(:s :b :a) "
     f"ObjectPropertyDomain(:p {NOT_A})", False),
    ("EquivalentObjectProperties(:p ObjectInverseOf(:s)) ObjectPropertyAssertion(:p :a :b) "
     "ObjectPropertyDomain(:s ObjectComplementOf(ObjectOneOf(:b)))", False),
    (f"EquivalentObjectProperties(:p ObjectInverseOf(:s)) ObjectPropertyAssertion(:p :a :b) "
     f"ObjectPropertyDomain(:s {NOT_A})", True),
    # Two inverses of one property are one property.
    (f"InverseObjectProperties(:s :p) InverseObjectProperties(:r :s) ObjectPropertyAssertion(:r :a :b) "
     f"ObjectPropertyDomain(:p {NOT_A})", False),
    (f"InverseObjectProperties(:s :p) InverseObjectProperties(:r :s) ObjectPropertyAssertion(:p :a :b) "
     f"ObjectPropertyDomain(:r {NOT_A})", False),
    (f"InverseObjectProperties(:s :p) InverseObjectProperties(:r :s) ObjectPropertyAssertion(:p :b :a) "
     f"ObjectPropertyDomain(:r {NOT_A})", True),
])
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_equivalences_through_inverses_are_kept(tmp_path, body, consistent, profile):
    decl = "".join(f"Declaration(ObjectProperty(:{p})) " for p in "prs")
    r = _kavrendil.Reasoner(path=write(tmp_path, decl + body), profile=profile, trusted=True)
    assert r.parse_meta["warnings"] == []
    assert r.check_consistency() == {"consistent": consistent, "complete": True}


# A loop on the inverse of a property is a loop on the property.
@pytest.mark.parametrize("body,consistent", [
    ("ClassAssertion(ObjectHasSelf(ObjectInverseOf(:r)) :a) ClassAssertion(ObjectComplementOf(ObjectHasSelf(:r)) :a)",
     False),
    ("EquivalentClasses(:A :B ObjectHasSelf(ObjectInverseOf(:r))) ObjectPropertyAssertion(:r :a :a) "
     "ClassAssertion(ObjectComplementOf(:B) :a)", False),
    ("ClassAssertion(ObjectHasSelf(ObjectInverseOf(:r)) :a) ClassAssertion(ObjectComplementOf(:A) :a)", True),
])
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_self_loop_through_an_inverse(tmp_path, body, consistent, profile):
    decl = "Declaration(ObjectProperty(:r)) Declaration(Class(:A)) Declaration(Class(:B)) "
    r = _kavrendil.Reasoner(path=write(tmp_path, decl + body), profile=profile, trusted=True)
    assert r.parse_meta["warnings"] == []
    assert r.check_consistency() == {"consistent": consistent, "complete": True}


NON_SIMPLE_CORE = (
    "SubClassOf(:C2 :C0) EquivalentClasses(:C0 ObjectMinCardinality(2 :r1 ObjectAllValuesFrom(:r0 :C3))) "
    "SubClassOf(ObjectSomeValuesFrom(:r1 ObjectComplementOf(:C2)) :C0) ObjectPropertyAssertion(:r1 :i2 :i0) "
    "EquivalentClasses(:C0 ObjectComplementOf(ObjectOneOf(:i2))) ")


@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_counting_over_a_transitive_property_is_never_a_confident_model(tmp_path, profile):
    # With r1 transitive this is inconsistent (i0's two r1-successors are
    # i2's too, so i2 is in C0 = not {i2}); counting over a transitive
    # property is outside OWL 2 DL and the engine's model of it is no proof:
    # incomplete, never "consistent". A refutation still answers (C2 below C0).
    r = _kavrendil.Reasoner(path=write(tmp_path, NON_SIMPLE_CORE + "TransitiveObjectProperty(:r1)"),
                            profile=profile, trusted=True)
    assert r.check_consistency() == {"consistent": True, "complete": False}
    with pytest.raises(_kavrendil.IncompleteReasoningError):
        r.is_consistent()
    with pytest.raises(_kavrendil.IncompleteReasoningError) as e:
        r.classify()
    assert str(e.value) == "number or self restriction on a non-simple property"
    assert r.is_entailed(EX + "C2", EX + "C0") is True
    with pytest.raises(_kavrendil.IncompleteReasoningError):
        r.is_entailed(EX + "C0", EX + "C2")
    # Without transitivity it is consistent: i2's one r1-successor i0 is a C2,
    # every other element has two r1-successors among the others; C0 holds
    # elements outside C2.
    r = _kavrendil.Reasoner(path=write(tmp_path, NON_SIMPLE_CORE, "plain.ofn"), profile=profile, trusted=True)
    assert r.check_consistency() == {"consistent": True, "complete": True}
    assert r.is_entailed(EX + "C2", EX + "C0") is True
    assert r.is_entailed(EX + "C0", EX + "C2") is False
    assert r.classify()["subsumptions"] == [[EX + "C2", EX + "C0"]]


# Property hierarchies no order makes regular (outside OWL 2 DL), each with a
# question whose answer is no. r o r below s and s o s below r: x r y s z, z
# in B, is a model where no chain applies and x has no s-successor. t below r
# and t o r below t: t may be empty, and a's r-successor need not be in D.
# The EL engine answers; the DL road, which the EL road asks about class
# assertions of expressions, answers alike or refuses.
IRREGULAR = {
    "chains_below_each_other": (
        "SubObjectPropertyOf(ObjectPropertyChain(:s :s) :r) SubObjectPropertyOf(ObjectPropertyChain(:r :r) :s) "
        "EquivalentClasses(:C ObjectSomeValuesFrom(:r ObjectSomeValuesFrom(:s :B))) ObjectPropertyDomain(:s :A) "
        "Declaration(Class(:B))", {"sub": EX + "C", "sup": EX + "A"}),
    "chain_above_its_own_link": (
        "SubObjectPropertyOf(:t :r) SubObjectPropertyOf(ObjectPropertyChain(:t :r) :t) "
        "ClassAssertion(ObjectSomeValuesFrom(:r :C) :a) EquivalentClasses(ObjectSomeValuesFrom(:r :D) :C)",
        {"individual": EX + "a", "class_": EX + "C"}),
}


@pytest.mark.parametrize("profile", ["el", "auto", "dl"])
@pytest.mark.parametrize("name", sorted(IRREGULAR))
def test_irregular_hierarchies_give_no_wrong_yes(tmp_path, name, profile):
    body, question = IRREGULAR[name]
    r = _kavrendil.Reasoner(path=write(tmp_path, body), profile=profile, trusted=True)
    try:
        answer = r.is_entailed(**question)
    except REFUSALS:
        assert profile != "el" or name == "chain_above_its_own_link"
    else:
        assert answer is False


def test_preview_refuses_dl_constructs(tmp_path):
    path = write(tmp_path, "SubClassOf(:A ObjectUnionOf(:B :C))")
    r = _kavrendil.Reasoner(path=path, profile="dl-preview", trusted=True)
    with pytest.raises(Exception) as e:
        r.classify()
    assert str(e.value) == "DL preview: DL preview does not support: [ObjectUnionOf]"


def slow_ontology(n):
    """Existential cycles over a transitive property: classification time
    grows faster than the square of n (a second at three thousand, over half
    a minute at twelve thousand)."""
    lines = ["Prefix(:=<http://example.org/t#>)", "Ontology(<http://example.org/t>", "TransitiveObjectProperty(:r)"]
    for i in range(n):
        lines.append(f"SubClassOf(:C{i} ObjectSomeValuesFrom(:r :C{i + 1}))")
        lines.append(f"SubClassOf(ObjectSomeValuesFrom(:r :C{i + 1}) :C{i})")
        lines.append(f"SubClassOf(:C{i} :C{i + 1})")
    lines.append(")")
    return "\n".join(lines)


# A budget that runs out leaves its job's worker running until the job sees
# its cancellation: each such test runs in a process of its own, whose pool
# nothing else shares and nothing outlives. The child prints how each call
# ended and whether it ended in time.
BUDGET_SCRIPT = r"""
import json, sys, time, warnings, _kavrendil
warnings.simplefilter('ignore')
EX = 'http://example.org/t#'
out = []

def small():
    b = _kavrendil.OntologyBuilder()
    b.subclass_of(EX + 'A', EX + 'B')
    return _kavrendil.Reasoner(ontology=b.build(), profile='dl', budget_secs=60)

def pool_takes_a_job():
    # Whether the pool takes a job again within a generous bound: it refuses
    # every job while its timed-out workers fill it.
    end = time.monotonic() + 30
    while True:
        try:
            return small().is_consistent() is True
        except _kavrendil.IncompleteReasoningError as e:
            if 'saturated' not in str(e) or time.monotonic() > end:
                return False
            time.sleep(0.05)

def timed(call):
    start = time.monotonic()
    try:
        call()
        out.append('finished')
    except _kavrendil.IncompleteReasoningError as e:
        out.append(str(e))
    # Generous for a loaded machine: the unbudgeted run takes tens of seconds.
    out.append(time.monotonic() - start < 30)

r = _kavrendil.Reasoner(path=sys.argv[1], profile=sys.argv[2], trusted=True, budget_secs=1)
for _ in range(int(sys.argv[3])):
    timed(r.classify)
    # The abandoned run sees its cancellation and frees its worker.
    out.append(pool_takes_a_job())
again = small()
out.append(again.classify()['subsumption_count'])
out.append(again.is_consistent())
print(json.dumps(out))
"""


def run_budget_script(path, profile, calls, **env_vars):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p), **env_vars)
    done = subprocess.run([sys.executable, "-c", BUDGET_SCRIPT, str(path), profile, str(calls)],
                          capture_output=True, text=True, env=env, timeout=600, check=True)
    return json.loads(done.stdout)


def test_budget_bounds_the_dl_classifier_on_the_auto_road(tmp_path):
    # A union below the last class of the chain keeps the EL engine from
    # answering alone for any class: "auto" hands the module of them all (the
    # whole ontology) to the DL classifier, which the budget bounds there too.
    path = tmp_path / "slow.ofn"
    path.write_text(slow_ontology(12000).replace("TransitiveObjectProperty(:r)",
                                                 "TransitiveObjectProperty(:r) SubClassOf(:C12000 ObjectUnionOf(:U :V))"))
    out = run_budget_script(path, "auto", 1)
    assert "exceeded 1s budget" in out[0], out
    assert out[1:] == [True, True, 1, True]


def test_budget_ends_a_long_run_and_the_pool_recovers(tmp_path):
    path = tmp_path / "slow.ofn"
    # Far beyond the budget, so a faster engine still cannot finish in time.
    path.write_text(slow_ontology(12000))
    # One worker: the abandoned run (in the EL saturation) must stop for the
    # next call to be taken rather than refused as saturated.
    assert run_budget_script(path, "dl", 2, KAVRENDIL_DL_MAX_WORKERS="1") == (
        ["dl operation exceeded 1s budget", True, True] * 2 + [1, True])


# ----------------------------------------------------------- conformance

def approved_dl_manifest():
    """The cases a DL reasoner is held to: approved, direct semantics, DL."""
    manifest = CONFORMANCE / "manifest.json"
    if not manifest.exists():
        return []
    return [c for c in json.loads(manifest.read_text())
            if "Approved" in c["status"] and "DIRECT" in c["semantics"] and "DL" in c["species"]]


def pick_file(files):
    """The syntax the loader reads best first."""
    return next((f for ext in (".ofn", ".owx", ".rdf") for f in files if f.endswith(ext)), None)


def approved_dl_cases():
    out = []
    for c in approved_dl_manifest():
        premise = pick_file(c["files"].get("premise", []))
        for kind in ("ConsistencyTest", "InconsistencyTest"):
            if premise and kind in c["types"]:
                out.append(pytest.param(c["id"], c["dir"], premise, kind, id=f"{c['id']}-{kind}"))
    return out


# Cases (manifest ids) the "dl" profile must answer: through the EL engine,
# the data-value pass and the clash detectors, and (wine and food) through the
# tableau; every other case must be right or refused.
MUST_PASS = {
    'Contradicting datatype Restrictions',
    'Contradicting-dateTime-restrictions',
    'Datatype-Float-Discrete-001',
    'Different types in Datatype Restrictions and Complement',
    'DisjointClasses-001',
    'DisjointClasses-002',
    'DisjointClasses-003',
    'Inconsistent Byte Filler',
    'Inconsistent Data Complement with the Restrictions',
    'Inconsistent Disjoint Dataproperties',
    'Minus Infinity is not in owl:real',
    'New-Feature-AnnotationAnnotations-001',
    'New-Feature-AsymmetricProperty-001',
    'New-Feature-AxiomAnnotations-001',
    'New-Feature-BottomDataProperty-001',
    'New-Feature-BottomObjectProperty-001',
    'New-Feature-DisjointDataProperties-001',
    'New-Feature-IrreflexiveProperty-001',
    'New-Feature-Keys-006',
    'New-Feature-NegativeDataPropertyAssertion-001',
    'New-Feature-NegativeObjectPropertyAssertion-001',
    'New-Feature-Rational-002',
    'New-Feature-ReflexiveProperty-001',
    'New-Feature-SelfRestriction-002',
    'Plus and Minus Zero are Distinct',
    'WebOnt-AnnotationProperty-002',
    'WebOnt-AnnotationProperty-003',
    'WebOnt-AnnotationProperty-004',
    'WebOnt-I4.5-002',
    'WebOnt-I4.6-004',
    'WebOnt-I4.6-005-Direct',
    'WebOnt-I5.24-003',
    'WebOnt-I5.26-001',
    'WebOnt-I5.26-002',
    'WebOnt-I5.26-005',
    'WebOnt-I5.26-009',
    'WebOnt-I5.26-010',
    'WebOnt-I5.3-006',
    'WebOnt-I5.3-010',
    'WebOnt-I5.3-011',
    'WebOnt-I5.5-005',
    'WebOnt-I5.8-011',
    'WebOnt-Nothing-001',
    'WebOnt-Ontology-001',
    'WebOnt-Restriction-001',
    'WebOnt-Restriction-002',
    'WebOnt-Thing-003',
    'WebOnt-backwardCompatibleWith-002',
    'WebOnt-description-logic-105',
    'WebOnt-description-logic-109',
    'WebOnt-description-logic-208',
    'WebOnt-description-logic-209',
    'WebOnt-description-logic-502',
    'WebOnt-description-logic-504',
    'WebOnt-description-logic-603',
    'WebOnt-description-logic-604',
    'WebOnt-description-logic-612',
    'WebOnt-description-logic-641',
    'WebOnt-description-logic-643',
    'WebOnt-description-logic-901',
    'WebOnt-description-logic-902',
    'WebOnt-disjointWith-001',
    'WebOnt-disjointWith-003',
    'WebOnt-disjointWith-004',
    'WebOnt-disjointWith-005',
    'WebOnt-disjointWith-006',
    'WebOnt-disjointWith-007',
    'WebOnt-disjointWith-008',
    'WebOnt-disjointWith-009',
    'WebOnt-equivalentClass-001',
    'WebOnt-equivalentClass-002',
    'WebOnt-equivalentClass-003',
    'WebOnt-equivalentClass-006',
    'WebOnt-equivalentClass-008-Direct',
    'WebOnt-equivalentProperty-001',
    'WebOnt-equivalentProperty-002',
    'WebOnt-equivalentProperty-003',
    'WebOnt-imports-011',
    'WebOnt-miscellaneous-001',
    'WebOnt-miscellaneous-002',
    'WebOnt-miscellaneous-203',
    'WebOnt-miscellaneous-204',
    'WebOnt-miscellaneous-302-Direct',
    'WebOnt-miscellaneous-303',
    'WebOnt-someValuesFrom-003',
    'bnode2somevaluesfrom',
    'datatype-restriction-min-max-inconsistency',
    'functionality-clash',
    'inconsistent-integer-filler',
    'inconsistent_datatypes',
    'owl2-rl-anonymous-individual',
    'owl2-rl-invalid-rightside-somevaluesfrom',
    'somevaluesfrom2bnode',
    'string-integer-clash',
}


@pytest.mark.parametrize("case_id,case_dir,premise,kind", approved_dl_cases())
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_conformance_consistency(case_id, case_dir, premise, kind, profile):
    # A case that must be answered gets a budget no loaded machine runs out
    # of; the others may be refused, and a short budget keeps that quick.
    try:
        r = _kavrendil.Reasoner(path=str(CONFORMANCE / case_dir / premise), profile=profile, trusted=True,
                                budget_secs=60 if case_id in MUST_PASS else 5)
    except Exception:
        return  # loading declined: not the reasoner's answer
    expected = kind == "ConsistencyTest"
    try:
        verdict = r.is_consistent()
    except Exception as e:  # an honest refusal; "auto" may route to engines still being built
        assert profile != "dl" or case_id not in MUST_PASS, f"{type(e).__name__}: {e}"
        return
    assert verdict is expected


def entailment_cases():
    out = []
    for c in approved_dl_manifest():
        premise = pick_file(c["files"].get("premise", []))
        for kind, role in (("PositiveEntailmentTest", "conclusion"), ("NegativeEntailmentTest", "nonconclusion")):
            target = pick_file(c["files"].get(role, []))
            if premise and target and kind in c["types"]:
                out.append(pytest.param(c["dir"], premise, target, kind, id=f"{c['id']}-{kind}"))
    return out


ASKABLE = {"SubClassOf", "EquivalentClasses", "ClassAssertion", "ObjectPropertyAssertion"}
ANONYMOUS = "file:/c/test.owl#_"


def requests_of(case_dir, target):
    """The conclusion's axioms as is_entailed keyword sets, or None when some
    axiom is beyond what is_entailed can ask."""
    try:
        d = _kavrendil.Ontology.load_in(str(CONFORMANCE / case_dir), target).to_dict()
    except Exception:
        return None
    dl = d.get("dl") or {}
    for axiom in dl.get("axioms", []):
        (kind, body), = axiom.items()
        if kind != "ClassAssertion" or "Atomic" not in dl["expressions"][body["class"]]:
            return None
    out = []
    for axiom in d["axioms"]:
        (kind, body), = axiom.items()
        if kind not in ASKABLE:
            return None
        iris = body if isinstance(body, list) else list(body.values())
        # Anonymous individuals of a conclusion stand for "some individual".
        if any(i.startswith(ANONYMOUS) for i in iris):
            return None
        if kind == "SubClassOf":
            out.append({"sub": body["subclass"], "sup": body["superclass"]})
        elif kind == "EquivalentClasses":
            out += [{"sub": a, "sup": b} for a in body for b in body if a != b]
        elif kind == "ClassAssertion":
            out.append({"individual": body["individual"], "class_": body["class"]})
        else:
            out.append({"subject": body["subject"], "property": body["property"], "object": body["object"]})
    return out or None


def entailment_answers(path, profile, requests):
    """is_entailed's answer to each request (None: refused), or None where
    the premise does not load."""
    try:
        r = _kavrendil.Reasoner(path=path, profile=profile, trusted=True, budget_secs=5)
    except Exception:
        return None
    answers = []
    for request in requests:
        try:
            answers.append(r.is_entailed(**request))
        except Exception:  # refused: no answer to judge
            answers.append(None)
    return answers


# The cases where, at the default work limits, the search behind each request
# runs until the time budget refuses it (208: 45 requests of five seconds
# each, per profile; 209: one). They run in a child process under an explicit
# expansion budget, where that search ends at once (and the answers come by
# other means or are refused); a child, since the pool's workers read the
# variable at every run and none may read it while it changes.
EXPANSION_BOUND_CASES = {"TestCase-3AWebOnt-2Ddescription-2Dlogic-2D208",
                         "TestCase-3AWebOnt-2Ddescription-2Dlogic-2D209"}
ENTAILMENT_SCRIPT = r"""
import json, sys
from test_dl import entailment_answers
print(json.dumps(entailment_answers(sys.argv[1], sys.argv[2], json.loads(sys.argv[3]))))
"""


@pytest.mark.parametrize("case_dir,premise,target,kind", entailment_cases())
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_conformance_entailment(case_dir, premise, target, kind, profile):
    requests = requests_of(case_dir, target)
    if requests is None:
        pytest.skip("conclusion beyond is_entailed")
    path = str(CONFORMANCE / case_dir / premise)
    if case_dir in EXPANSION_BOUND_CASES:
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p),
                   KAVRENDIL_TABLEAU_MAX_EXPANSIONS="65536")
        done = subprocess.run([sys.executable, "-c", ENTAILMENT_SCRIPT, path, profile, json.dumps(requests)],
                              capture_output=True, text=True, env=env, timeout=600, check=True)
        answers = json.loads(done.stdout)
    else:
        answers = entailment_answers(path, profile, requests)
    if answers is None:
        return
    if kind == "PositiveEntailmentTest":
        assert False not in answers, requests
    else:
        assert not all(a is True for a in answers), requests


DL_661 = CONFORMANCE / "TestCase-3AWebOnt-2Ddescription-2Dlogic-2D661"
FLAG_DEFINITIONS = DATA_DIR / "tableau" / "flag-definitions.ofn"


@pytest.mark.parametrize("path", [pytest.param(DL_661 / "premise.rdf", marks=needs(DL_661 / "premise.rdf")),
                                  FLAG_DEFINITIONS])
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_classes_defined_by_property_flags_are_decided(path, profile):
    # Each class is defined both as "no value (or some value) of a property of
    # its own" and by other classes or an existential: every world settles
    # every such flag, so a model has many worlds with a few choices each.
    # Both are consistent (the fixture's model is in its comments).
    # Generous: the verdict must be complete, on a loaded machine too.
    r = _kavrendil.Reasoner(path=str(path), profile=profile, trusted=True, budget_secs=60)
    assert r.check_consistency() == {"consistent": True, "complete": True}
    if path.parent == DL_661:
        requests = requests_of(DL_661.name, "conclusion.rdf")
        assert requests
        assert [r.is_entailed(**q) for q in requests] == [True] * len(requests)


IMPORTS_011 = CONFORMANCE / "TestCase-3AWebOnt-2Dimports-2D011"


@needs(IMPORTS_011 / "premise.rdf")
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_import_is_found_beside_the_premise_by_its_ontology_iri(profile):
    # premise.rdf imports .../support011-A, which import1.rdf beside it
    # declares (its xml:base, named by rdf:about=""): there every Man is a
    # Mortal, and the premise makes Socrates a Man, so he is a Mortal.
    requests = requests_of(IMPORTS_011.name, "conclusion.rdf")
    assert requests == [{"individual": "http://example.org/data#Socrates",
                         "class_": "http://www.w3.org/2002/03owlt/imports/support011-A#Mortal"}]
    for r in (_kavrendil.Reasoner(path=str(IMPORTS_011 / "premise.rdf"), profile=profile, trusted=True),
              _kavrendil.Reasoner.load_in(str(IMPORTS_011), "premise.rdf", profile=profile)):
        assert not any(w.startswith("import not loaded") for w in r.parse_meta["warnings"])
        # What the conformance entailment test asks, answered (not refused).
        assert [r.is_entailed(**q) for q in requests] == [True]


@needs(PIZZA_2016)
def test_exhausted_expansion_budget_is_a_resource_limit(monkeypatch):
    monkeypatch.setenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", "1")
    r = _kavrendil.Reasoner(path=str(PIZZA_2016), profile="dl", trusted=True)
    with pytest.raises(_kavrendil.ResourceLimitError) as e:
        r.classify()
    assert str(e.value) == "tableau expansion budget exhausted (1 expansions)"
    assert r.check_consistency() == {"consistent": True, "complete": False}
    with pytest.raises(_kavrendil.IncompleteReasoningError) as e:
        r.is_consistent()
    assert str(e.value) == "consistency check incomplete"


@needs(PIZZA_2016)
def test_a_refused_classification_holds_for_its_revision_and_budgets(monkeypatch):
    monkeypatch.setenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", "1")
    r = _kavrendil.Reasoner(path=str(PIZZA_2016), profile="dl", trusted=True)
    for _ in range(2):  # the second is the kept refusal: same revision, same budgets
        with pytest.raises(_kavrendil.ResourceLimitError) as e:
            r.classify()
        assert str(e.value) == "tableau expansion budget exhausted (1 expansions)"
    # Other budgets: a new search, which now answers.
    monkeypatch.delenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS")
    assert r.classify()["subsumptions"]


@pytest.mark.parametrize("case_dir,names,consistent", [
    # a, 2a, b and c correspond one to one through functional and
    # inverse-functional properties, and 2a also to the disjoint union of b
    # and c, so |a| = 2|a|; a lies within three individuals: every class is
    # empty while the ontology stays consistent.
    ("Consistent-2Dbut-2Dall-2Dunsat", {"a", "2a", "b", "c", "bUNIONc"}, True),
    # The same counting with a equal to its three individuals, so never
    # empty: inconsistent, every class empty.
    ("One_equals_two", {"a", "2a", "b", "c", "b-and-c"}, False),
])
def test_counting_over_nominals_makes_every_class_unsatisfiable(case_dir, names, consistent):
    case = CONFORMANCE / case_dir / "premise.rdf"
    if not case.exists():
        pytest.skip("conformance data not present")
    r = _kavrendil.Reasoner(path=str(case), profile="dl", trusted=True)
    report = r.classify()
    assert set(report["unsatisfiable"]) == {"http://example.com/" + n for n in names}
    assert r.is_consistent() is consistent


# ------------------------------------------------- long enumerations

def members(first, last):
    return " ".join(f":i{k}" for k in range(first, last + 1))


def each(template, first, last):
    return " ".join(template.format(f":i{k}") for k in range(first, last + 1))


# A choice among many members drops those whose world already holds the
# complement of something the chooser holds; the reason joins the choice's.
# (body, {class: is a0 an instance}) checked by hand; a0 is one of nine.
LONG_ENUMERATIONS = {
    # Every member is B: so is a0; none need be Z.
    "every_member_refuted": (each("ClassAssertion(:B {})", 1, 9), {"B": True, "Z": False}),
    # i9 may stay outside B and a0 be i9.
    "one_member_left": (each("ClassAssertion(:B {})", 1, 8) + " ClassAssertion(ObjectUnionOf(:B :Z) :i9)",
                        {"B": False, "Z": False}),
    # Each member is B only by a choice that can go the other way: a0 may be
    # a member outside B (dropping the members without the choices' reasons
    # says B).
    "refuted_by_choices": (each("ClassAssertion(ObjectUnionOf(:B :Z) {})", 1, 9), {"B": False, "Z": False}),
}


@pytest.mark.parametrize("profile", ["dl", "auto"])
@pytest.mark.parametrize("case", sorted(LONG_ENUMERATIONS))
def test_choice_among_many_members(tmp_path, case, profile):
    body, expected = LONG_ENUMERATIONS[case]
    path = write(tmp_path, f"Declaration(Class(:Z)) ClassAssertion(ObjectOneOf({members(1, 9)}) :a0) {body}")
    r = _kavrendil.Reasoner(path=path, profile=profile, trusted=True)
    assert {c: r.is_entailed(individual=EX + "a0", class_=EX + c) for c in expected} == expected


@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_classes_of_many_members(tmp_path, profile):
    # S has the first 12 of T's 24 members, U and V some of S's; every member of V is A, not every one of U.
    body = (f"EquivalentClasses(:S ObjectOneOf({members(1, 12)})) EquivalentClasses(:T ObjectOneOf({members(1, 24)})) "
            f"SubClassOf(:U ObjectOneOf({members(1, 12)})) SubClassOf(:V ObjectOneOf({members(1, 11)})) "
            + each("ClassAssertion(:A {})", 1, 11))
    r = _kavrendil.Reasoner(path=write(tmp_path, body), profile=profile, trusted=True)
    subsumptions = {tuple(pair) for pair in r.classify()["subsumptions"]}
    assert subsumptions == {(EX + "S", EX + "T"), (EX + "U", EX + "S"), (EX + "V", EX + "S"), (EX + "V", EX + "A")}


# ------------------------------------------- characteristics of an inverse

INVERSE_CHARACTERISTICS = {
    # c has two p-predecessors: p⁻ is not functional.
    "functional": ("FunctionalObjectProperty(ObjectInverseOf(:p)) ObjectPropertyAssertion(:p :a :c) "
                   "ObjectPropertyAssertion(:p :b :c) DifferentIndividuals(:a :b)"),
    # a has two p-successors: p⁻ is not inverse functional.
    "inverse_functional": ("InverseFunctionalObjectProperty(ObjectInverseOf(:p)) ObjectPropertyAssertion(:p :a :b) "
                           "ObjectPropertyAssertion(:p :a :c) DifferentIndividuals(:b :c)"),
    "irreflexive": "IrreflexiveObjectProperty(ObjectInverseOf(:p)) ObjectPropertyAssertion(:p :a :a)",
    "asymmetric": ("AsymmetricObjectProperty(ObjectInverseOf(:p)) ObjectPropertyAssertion(:p :a :b) "
                   "ObjectPropertyAssertion(:p :b :a)"),
    # Every individual is its own p-successor, so a's only p-successors are in A.
    "reflexive": ("ReflexiveObjectProperty(ObjectInverseOf(:p)) ClassAssertion(ObjectAllValuesFrom(:p :A) :a) "
                  "ClassAssertion(ObjectComplementOf(:A) :a)"),
}


@pytest.mark.parametrize("profile", ["dl", "auto"])
@pytest.mark.parametrize("name", sorted(INVERSE_CHARACTERISTICS))
def test_a_characteristic_of_an_inverse_property_is_kept(tmp_path, name, profile):
    """Each clashes only through the characteristic stated on p's inverse, so
    dropping it at load would make the ontology look consistent."""
    body = INVERSE_CHARACTERISTICS[name]
    (tmp_path / "o.ofn").write_text(
        "Prefix(:=<http://example.org/t#>)\nOntology(<http://example.org/t>\n"
        "Declaration(ObjectProperty(:p)) Declaration(Class(:A))\n" + body + "\n)\n")
    r = _kavrendil.Reasoner.load_in(str(tmp_path), "o.ofn", profile=profile)
    assert r.parse_meta["skipped_axiom_count"] == 0
    assert r.check_consistency() == {"consistent": False, "complete": True}


# ----------------------------------------------------------------- EL with an ABox and one disjunction

EL_ABOX = DATA_DIR / "tableau" / "el-abox-conjunctions.ofn"
HV = "http://example.org/hv#"


@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_el_abox_with_conjunctions_over_existentials_is_decided(profile):
    # Existentials, named conjunctions A ⊓ ∃r0.B ⊑ C, a transitive r0, an
    # ABox and one unrelated disjunction (Z ⊑ X ⊔ Y). Consistent (nothing
    # is disjoint from anything). By hand: C22 ⊑ ∃r0.C20 and
    # C22 ⊓ ∃r0.C20 ⊑ C40 give C22 ⊑ C40; C51 ⊑ C22, C27 ⊑ C51 and
    # C41 ≡ C51 ⊓ C10 follow it there, so i3 (C51) and i7 (C27) are C40.
    # C40 ⊑ C22 does not hold (checked with an independent reasoner).
    r = _kavrendil.Reasoner(path=str(EL_ABOX), profile=profile, trusted=True, budget_secs=60)
    assert r.check_consistency() == {"consistent": True, "complete": True}
    report = r.classify()
    pairs = {tuple(p) for p in report["subsumptions"]}
    for sub in ("C22", "C51", "C27", "C41"):
        assert r.is_entailed(HV + sub, HV + "C40") is True, sub
    assert r.is_entailed(HV + "C40", HV + "C22") is False
    assert (HV + "C51", HV + "C22") in pairs
    for individual in ("i3", "i7"):
        assert r.is_entailed(individual=HV + individual, class_=HV + "C40") is True, individual


# Counting with no inverse in reach: worlds stand for worlds of the same
# label (in the same run and from earlier tests) even when they are counted.
# Each case hand-checked: the classes listed are exactly the empty ones.
COUNTING_CASES = [
    # Two r-successors that one functional r must merge, whose fillers clash;
    # D reaches that world through s, and E reaches D's world twice.
    ("FunctionalObjectProperty(:r) SubClassOf(:A ObjectSomeValuesFrom(:r :B)) "
     "SubClassOf(:A ObjectSomeValuesFrom(:r :C)) DisjointClasses(:B :C) "
     "SubClassOf(:D ObjectSomeValuesFrom(:s :A)) SubClassOf(:E ObjectSomeValuesFrom(:s :D)) "
     "SubClassOf(:E ObjectSomeValuesFrom(:t :D)) SubClassOf(:F ObjectSomeValuesFrom(:s :B))",
     {"A", "D", "E"}),
    # At least three F-successors under a maximum of two; and three
    # existentials into pairwise disjoint parts of F, which no merge can join.
    ("SubClassOf(:E ObjectMinCardinality(3 :r :F)) SubClassOf(:F ObjectSomeValuesFrom(:r :F)) "
     "SubClassOf(:E ObjectMaxCardinality(2 :r :F)) "
     "SubClassOf(:G ObjectSomeValuesFrom(:r ObjectIntersectionOf(:F :X))) "
     "SubClassOf(:G ObjectSomeValuesFrom(:r ObjectIntersectionOf(:F :Y))) "
     "SubClassOf(:G ObjectSomeValuesFrom(:r ObjectIntersectionOf(:F :Z))) DisjointClasses(:X :Y :Z) "
     "SubClassOf(:G ObjectMaxCardinality(2 :r :F)) SubClassOf(:H ObjectSomeValuesFrom(:r :G))",
     {"E", "G", "H"}),
    # Siblings of one label: two successors needed, the same label each.
    ("SubClassOf(:A ObjectMinCardinality(2 :r :B)) SubClassOf(:B ObjectSomeValuesFrom(:r :B)) "
     "SubClassOf(:A ObjectMaxCardinality(2 :r owl:Thing)) SubClassOf(:C ObjectSomeValuesFrom(:r :A)) "
     "SubClassOf(:D ObjectIntersectionOf(:C ObjectMaxCardinality(0 :r :A)))",
     {"D"}),
    # The functional property is used only below another property: it counts.
    ("FunctionalObjectProperty(:f) SubObjectPropertyOf(:q :f) SubClassOf(:A ObjectSomeValuesFrom(:q :B)) "
     "SubClassOf(:A ObjectSomeValuesFrom(:q :C)) DisjointClasses(:B :C) SubClassOf(:D :A)",
     {"A", "D"}),
    # An A has an r-predecessor in B (a successor made over the inverse) and
    # an s-successor in B; every B has an r-successor in C, which functional
    # r makes the A itself, and A excludes C: A is empty, and E reaching A.
    # The two B worlds have one label, but only the inverse one's count sees
    # its parent: one must not stand for the other.
    ("FunctionalObjectProperty(:r) SubClassOf(:A ObjectSomeValuesFrom(:s :B)) "
     "SubClassOf(:A ObjectSomeValuesFrom(ObjectInverseOf(:r) :B)) "
     "SubClassOf(:B ObjectSomeValuesFrom(:r :C)) DisjointClasses(:A :C) "
     "SubClassOf(:E ObjectSomeValuesFrom(:t :A))",
     {"A", "E"}),
    # A functional property nothing uses changes nothing (the EL engine decides).
    ("FunctionalObjectProperty(:unused) InverseFunctionalObjectProperty(:unused2) "
     "SubClassOf(:A ObjectSomeValuesFrom(:q :B)) SubClassOf(:A ObjectSomeValuesFrom(:q :C)) "
     "DisjointClasses(:B :C) SubClassOf(:D ObjectIntersectionOf(:B :C))",
     {"D"}),
]


@pytest.mark.parametrize("body, empty", COUNTING_CASES)
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_counting_without_inverses_reuses_labels_soundly(tmp_path, body, empty, profile):
    r = _kavrendil.Reasoner(path=write(tmp_path, body), profile=profile, trusted=True)
    report = r.classify()
    assert set(report["unsatisfiable"]) == {EX + c for c in empty}


# Definitions whose reverse direction meets a count or an inverse. Each
# hand-checked: `empty` are exactly the empty classes, `below` pairs hold,
# `not_below` pairs do not.
MERGE = ("FunctionalObjectProperty(:r) "
         "SubClassOf(:{a} ObjectIntersectionOf(ObjectSomeValuesFrom(:r :B) ObjectSomeValuesFrom(:r :C))) "
         "SubClassOf(:{d} ObjectIntersectionOf(ObjectSomeValuesFrom(:s :B) ObjectAllValuesFrom(:s :E))) "
         "DisjointClasses(:E :C) SubClassOf(:B ObjectSomeValuesFrom(:u :F)) "
         "SubClassOf(:C ObjectIntersectionOf(:G1 :G2 :G3)) "
         "SubClassOf(:Q ObjectIntersectionOf(ObjectSomeValuesFrom(:t :{a}) ObjectSomeValuesFrom(:t :{d}))) "
         "EquivalentClasses(:V ObjectSomeValuesFrom(:r ObjectIntersectionOf(:B :C))) "
         "EquivalentClasses(:W ObjectSomeValuesFrom(:s :C))")
DEFINITION_COUNTING_CASES = [
    # An inverse in a definition keeps the ontology off the EL engine, with
    # or without a functional property nothing uses.
    ("EquivalentClasses(:C5 ObjectIntersectionOf(:C4 ObjectSomeValuesFrom(ObjectInverseOf(:r1) :C4)))",
     set(), [("C5", "C4")], [("C4", "C5")]),
    ("FunctionalObjectProperty(:r0) "
     "EquivalentClasses(:C5 ObjectIntersectionOf(:C4 ObjectSomeValuesFrom(ObjectInverseOf(:r1) :C4)))",
     set(), [("C5", "C4")], [("C4", "C5")]),
    # K's r-successors in Z1 and in Z2 are one (r functional), in Z1 ⊓ Z2,
    # hence in Y: K meets X's definition. K2's go over r and s: no merge.
    ("FunctionalObjectProperty(:r) SubClassOf(:X :R) "
     "EquivalentClasses(:X ObjectIntersectionOf(:P ObjectSomeValuesFrom(:r :Y))) "
     "SubClassOf(ObjectIntersectionOf(:Z1 :Z2) :Y) "
     "SubClassOf(:K ObjectIntersectionOf(:P ObjectSomeValuesFrom(:r :Z1) ObjectSomeValuesFrom(:r :Z2))) "
     "SubClassOf(:K2 ObjectIntersectionOf(:P ObjectSomeValuesFrom(:r :Z1) ObjectSomeValuesFrom(:s :Z2)))",
     set(), [("K", "X"), ("K", "R")], [("K2", "X"), ("P", "X"), ("Z1", "Y")]),
    # A's r-successors in B and in C are one, in B ⊓ C; D's s-successor in
    # B is in E, which excludes C. A world made for B that took C from the
    # merge must not hand C to other worlds made for B (Q would be below W,
    # D empty). Twice, A's worlds made first and then D's, and the other way.
    (MERGE.format(a="A", d="D"), set(), [("A", "V")], [("Q", "W"), ("D", "W"), ("D", "V"), ("B", "C")]),
    (MERGE.format(a="D", d="A"), set(), [("D", "V")], [("Q", "W"), ("A", "W"), ("A", "V"), ("B", "C")]),
]


@pytest.mark.parametrize("body, empty, below, not_below", DEFINITION_COUNTING_CASES)
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_definitions_with_counts_and_inverses_classify_soundly(tmp_path, body, empty, below, not_below, profile):
    path = write(tmp_path, body)
    # Single questions first, each a test of its own (before a taxonomy
    # could answer them).
    single = _kavrendil.Reasoner(path=path, profile=profile, trusted=True)
    for sub, sup in not_below:
        assert single.is_entailed(EX + sub, EX + sup) is False, (sub, sup)
    for sub, sup in below:
        assert single.is_entailed(EX + sub, EX + sup) is True, (sub, sup)
    report = _kavrendil.Reasoner(path=path, profile=profile, trusted=True).classify()
    assert set(report["unsatisfiable"]) == {EX + c for c in empty}
    for sub, sup in below:
        assert reaches(report, EX + sub, EX + sup), (sub, sup)
    for sub, sup in not_below:
        assert not reaches(report, EX + sub, EX + sup), (sub, sup)


# A class whose one told fact is a named parent takes its parent's answers
# without a test of its own, unless it occurs negatively elsewhere. Each case
# hand-checked: `empty` are exactly the empty classes, `below` pairs hold,
# `not_below` pairs do not.
PLAIN_CHILD_CASES = [
    # Every B has an r-predecessor and r's range excludes A: A is empty
    # though its one told fact is B; A2 below A is empty with it; A3 below B
    # is not.
    ("SubClassOf(:A :B) SubClassOf(:A2 :A) SubClassOf(:A3 :B) "
     "SubClassOf(:B ObjectSomeValuesFrom(ObjectInverseOf(:r) owl:Thing)) "
     "ObjectPropertyRange(:r ObjectComplementOf(:A))",
     {"A", "A2"}, [("A3", "B")], [("B", "A3")]),
    # The same range lets A in only inside X: A is below X, B is not.
    ("SubClassOf(:A :B) SubClassOf(:A2 :A) "
     "SubClassOf(:B ObjectSomeValuesFrom(ObjectInverseOf(:r) owl:Thing)) "
     "ObjectPropertyRange(:r ObjectUnionOf(ObjectComplementOf(:A) :X))",
     set(), [("A", "X"), ("A2", "X"), ("A2", "B")], [("B", "X")]),
    # A inside the filler of a maximum is a negative occurrence: B's
    # r-predecessor has an r-successor in Y besides B's element and at most
    # one in A or Y, so no B is an A.
    ("SubClassOf(:A :B) SubClassOf(:A2 :A) DisjointClasses(:Y :B) "
     "SubClassOf(:B ObjectSomeValuesFrom(ObjectInverseOf(:r) ObjectIntersectionOf("
     "ObjectMaxCardinality(1 :r ObjectUnionOf(:A :Y)) ObjectSomeValuesFrom(:r :Y))))",
     {"A", "A2"}, [], []),
    # A told chain with one union halfway: C5 lies below C8 or C9, both
    # below C5 again, so C5 to C8 are one class; C9 is not among them.
    (" ".join(f"SubClassOf(:C{i} :C{i - 1})" for i in range(1, 10))
     + " SubClassOf(:C5 ObjectUnionOf(:C9 :C8))",
     set(), [("C5", "C8"), ("C7", "C5"), ("C6", "C8"), ("C9", "C0")], [("C5", "C9"), ("C8", "C9")]),
    # A parent below a union of disjoint classes, one of them empty.
    ("SubClassOf(:P ObjectUnionOf(:Q :R)) DisjointClasses(:Q :R) SubClassOf(:Q owl:Nothing) "
     "SubClassOf(:K :P) SubClassOf(:L :K)",
     {"Q"}, [("L", "R"), ("K", "R")], [("R", "L")]),
]


# Long told chains with one union on C10 whose sides lie far up the chain:
# the union forces exactly one subsumption beyond the told ones (C10 below
# the lowest class above both sides), which closes a cycle of equivalent
# classes. The classification finds that one and no other: every pair of
# the taxonomy is checked against the closure of the told links plus it.
def chain_links(n, prefix="C"):
    return [(f"{prefix}{i}", f"{prefix}{i - 1}") for i in range(1, n)]


LONG_CHAIN_CASES = [
    # Both sides at the top end: C10 to C38 are one class.
    (chain_links(40), ("C39", "C38"), ("C10", "C38")),
    # C10 lies below C25 only: C26 to C39 stay below it.
    (chain_links(40), ("C30", "C25"), ("C10", "C25")),
    # One side off the chain: nothing beyond the told links.
    (chain_links(40) + [("X", "Y")], ("C39", "X"), None),
    # A second chain joining at C25: C10 below C25, not below any E.
    (chain_links(40) + chain_links(21, "E")[10:] + [("E11", "C25")], ("C39", "E20"), ("C10", "C25")),
]


@pytest.mark.parametrize("links, union, forced", LONG_CHAIN_CASES)
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_long_chains_of_candidates_classify_exactly(tmp_path, links, union, forced, profile):
    body = " ".join(f"SubClassOf(:{a} :{b})" for a, b in links)
    body += f" SubClassOf(:C10 ObjectUnionOf(:{union[0]} :{union[1]}))"
    report = _kavrendil.Reasoner(path=write(tmp_path, body), profile=profile, trusted=True).classify()
    up = {}
    for a, b in links + ([forced] if forced else []):
        up.setdefault(a, set()).add(b)
    names = sorted({c for link in links for c in link})
    for a in names:
        seen, todo = set(), [a]
        while todo:
            for b in up.get(todo.pop(), ()):
                if b not in seen:
                    seen.add(b)
                    todo.append(b)
        for b in names:
            if b != a:
                assert reaches(report, EX + a, EX + b) == (b in seen), (a, b)


@pytest.mark.parametrize("body, empty, below, not_below", PLAIN_CHILD_CASES)
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_plain_children_take_their_parents_answers_soundly(tmp_path, body, empty, below, not_below, profile):
    r = _kavrendil.Reasoner(path=write(tmp_path, body), profile=profile, trusted=True)
    report = r.classify()
    assert set(report["unsatisfiable"]) == {EX + c for c in empty}
    for sub, sup in below:
        assert reaches(report, EX + sub, EX + sup), (sub, sup)
    for sub, sup in not_below:
        assert not reaches(report, EX + sub, EX + sup), (sub, sup)


def test_a_test_long_in_one_order_is_decided_in_the_other(monkeypatch):
    # A small random ontology (symmetric and transitive properties, a
    # nominal, counting, data values) whose satisfiability tests take the
    # plain order of disjuncts past four million expansions while named
    # disjuncts last decides them in about ten thousand steps, just past the
    # first run's cap: runs that take turns between the orders under growing
    # caps decide it under a small budget. C0 ⊑ C3 is told, C2 ⊑ C3 follows
    # from C3's definition (C2 is one of its disjuncts); models show the rest.
    monkeypatch.setenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", "400000")
    r = _kavrendil.Reasoner(path=str(DATA_DIR / "tableau" / "orders-differ.ofn"), profile="dl", trusted=True)
    res = r.classify()
    ex = "http://example.org/rnd#"
    assert sorted(map(tuple, res["subsumptions"])) == [(ex + "C0", ex + "C3"), (ex + "C2", ex + "C3")]
    assert res["unsatisfiable"] == []


REUSE_FIXTURE = DATA_DIR / "tableau" / "inconsistent-after-choice.ofn"


@pytest.mark.parametrize("check_budget", [None, "1"], ids=["complete-check", "incomplete-check"])
def test_classification_takes_the_complete_verdict_of_a_check_just_made(monkeypatch, check_budget):
    # Inconsistent only by search: a is in A or B, each gives it an
    # r-successor in C, whose r-predecessors are in neither. After a complete
    # check the classification takes its verdict (every class empty) and
    # needs no search: it answers under a budget of one step, where its own
    # search is refused. An incomplete check leaves it to that search.
    if check_budget:
        monkeypatch.setenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", check_budget)
    r = _kavrendil.Reasoner(path=str(REUSE_FIXTURE), profile="dl", trusted=True)
    assert r.check_consistency() == {"consistent": check_budget is not None, "complete": check_budget is None}
    monkeypatch.setenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", "1")
    if check_budget:
        with pytest.raises(_kavrendil.ResourceLimitError):
            r.classify()
        return
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        res = r.classify()
    ex = "http://example.org/reuse#"
    assert sorted(res["unsatisfiable"]) == [ex + c for c in "ABCD"]
    assert res["subsumptions"] == []
    assert any("ontology is inconsistent" in str(w.message) for w in caught)


def test_classification_alone_searches_for_the_verdict(monkeypatch):
    # The same classification without the check: its own search, refused
    # under one step (what the test above is spared).
    monkeypatch.setenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", "1")
    r = _kavrendil.Reasoner(path=str(REUSE_FIXTURE), profile="dl", trusted=True)
    with pytest.raises(_kavrendil.ResourceLimitError):
        r.classify()


def test_a_check_takes_the_verdict_of_a_classification_that_found_everything_empty(monkeypatch):
    # The other way round: the classification found the fixture's
    # individuals clashing (owl:Thing empty); a check of the same content
    # then answers under a budget of one step, where its own search is
    # refused (the first test above).
    r = _kavrendil.Reasoner(path=str(REUSE_FIXTURE), profile="dl", trusted=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert sorted(r.classify()["unsatisfiable"]) == ["http://example.org/reuse#" + c for c in "ABCD"]
    monkeypatch.setenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", "1")
    assert r.check_consistency() == {"consistent": False, "complete": True}


def test_a_label_refuted_once_is_not_searched_again(monkeypatch):
    # A small random ontology, shrunk: inconsistent. C4 ⊑ C2 ≡ C3 and
    # C4 ⊑ ¬C3 leave C4 empty; ¬C2 needs two values of the functional d1, so
    # C2 = C3 = ⊤. Then ≤1 r2.(≥2 r0.(≤1 r0.C4)) ⊑ C4 = ⊥ gives every element
    # two r2-successors with two r0-successors each. Every element has an
    # r1-predecessor: with at most one r2-predecessor it is in C0 (C0's first
    # disjunct) and so gets i0 as one (C0 ⊓ C2 ⊑ ∃r1⁻.{i0}); otherwise an
    # r2-predecessor is one (r2 ⊑ r1). So ≥2 r0.(∃r1⁻.C3) ⊑ C4 = ⊥ forbids
    # the two r0-successors. The search refutes the same world labels deep
    # under unrelated choices, again after every backjump: under this budget
    # it ends incomplete unless a label refuted in full is tested on its own
    # and, found unsatisfiable, clashes at once where it comes back.
    monkeypatch.setenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", "300000")
    r = _kavrendil.Reasoner(path=str(DATA_DIR / "tableau" / "label-refuted-again.ofn"), profile="dl", trusted=True)
    assert r.check_consistency() == {"consistent": False, "complete": True}
