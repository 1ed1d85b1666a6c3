"""Explanations over EL ontologies with individuals, nominals and self
restrictions: explain answers wherever classify does, and each step's premises
are earlier steps (a fact through a super-property has its own step; one true
by construction, owl:Nothing below itself, is taken as given)."""

import os
import random
import subprocess
import sys
import warnings

import pytest

import _kavrendil

NS = "http://example.org/n#"
OWL = "http://www.w3.org/2002/07/owl#"
CLASSES = ["A", "B", "C", "D"]
PROPS = ["p", "q", "r"]
INDIVIDUALS = ["i", "j", "k"]


def ontology(body):
    decls = ([f"Declaration(Class(:{c}))" for c in CLASSES] + [f"Declaration(ObjectProperty(:{p}))" for p in PROPS]
             + [f"Declaration(NamedIndividual(:{i}))" for i in INDIVIDUALS])
    return (f"Prefix(:=<{NS}>)\nPrefix(owl:=<{OWL}>)\nOntology(<http://example.org/n>\n"
            + "\n".join(decls + body) + "\n)\n")


def reasoner(tmp_path, body, name="n.ofn"):
    (tmp_path / name).write_text(ontology(body))
    return _kavrendil.Reasoner.load_in(str(tmp_path), name, profile="el")


def checked(nodes):
    """Each step's premises are earlier steps."""
    for i, node in enumerate(nodes):
        assert all(0 <= p < i for p in node["premises"]), (i, node)
    return nodes


def conclusion(node):
    for key in ("conclusion_sub", "conclusion_existential", "conclusion_subproperty"):
        if key in node:
            return node[key]
    return None


# (axioms, the rule of the step that named a premise no step derived, the
# last term of its conclusion, the rules of its premises: a domain or range
# step names its axiom too, an asserted step).
CASES = {
    # owl:Nothing below itself, met where the filler is owl:Nothing.
    "nominal_below_some_nothing": (
        ["ClassAssertion(:A :i)", "SubClassOf(ObjectOneOf(:i) ObjectSomeValuesFrom(:p owl:Nothing))"],
        "bottom_ex", OWL + "Nothing", ["ex_decomp"],
    ),
    "class_below_individual_some_some_nothing": (
        ["SubClassOf(:A ObjectOneOf(:i))", "SubClassOf(:A ObjectSomeValuesFrom(:p :B))",
         "SubClassOf(:B ObjectSomeValuesFrom(:q owl:Nothing))"],
        "bottom_ex", OWL + "Nothing", ["asserted"],
    ),
    # The self-edge through p is one through q too.
    "nominal_self_domain_of_super_property": (
        ["SubClassOf(ObjectOneOf(:i) ObjectHasSelf(:p))", "SubObjectPropertyOf(:p :q)", "ObjectPropertyDomain(:q :D)"],
        "property_domain", NS + "D", ["asserted", "ex_sub_prop"],
    ),
    "class_below_individual_self_domain_of_super_property": (
        ["SubClassOf(:A ObjectOneOf(:i))", "SubClassOf(:A ObjectHasSelf(:p))", "SubObjectPropertyOf(:p :q)",
         "ObjectPropertyDomain(:q :D)"],
        "property_domain", NS + "D", ["asserted", "ex_sub_prop"],
    ),
    # The link to {j} through p is one through q before q's range is used.
    "nominal_link_to_individual_range_of_super_property": (
        ["SubClassOf(ObjectOneOf(:i) ObjectSomeValuesFrom(:p ObjectOneOf(:j)))", "SubObjectPropertyOf(:p :q)",
         "ObjectPropertyRange(:q :D)"],
        "property_range", NS + "D", ["asserted", "ex_sub_prop"],
    ),
    # The self-edge is the range step's premise, through q when the range is q's.
    "self_range": (
        ["SubClassOf(:A ObjectHasSelf(:p))", "ObjectPropertyRange(:p :D)"],
        "property_range", NS + "D", ["asserted", "ex_decomp"],
    ),
    "self_range_of_super_property": (
        ["SubClassOf(:A ObjectHasSelf(:p))", "SubObjectPropertyOf(:p :q)", "ObjectPropertyRange(:q :D)"],
        "property_range", NS + "D", ["asserted", "ex_sub_prop"],
    ),
}


@pytest.mark.parametrize("name", CASES)
def test_explain_names_only_derived_premises(tmp_path, name):
    body, rule, last, premise_rules = CASES[name]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        nodes = checked(reasoner(tmp_path, body).explain()["nodes"])
    steps = [n for n in nodes if n["rule"] == rule and conclusion(n)[-1] == last]
    assert steps, nodes
    assert sorted(nodes[p]["rule"] for p in steps[0]["premises"]) == premise_rules


def random_concept(rng, depth=0):
    k = rng.random()
    if depth > 2 or k < 0.3:
        return rng.choice([":" + c for c in CLASSES] + ["owl:Thing", "owl:Nothing"])
    if k < 0.6:
        return f"ObjectOneOf(:{rng.choice(INDIVIDUALS)})"
    if k < 0.72:
        return f"ObjectHasSelf(:{rng.choice(PROPS)})"
    if k < 0.9:
        return f"ObjectSomeValuesFrom(:{rng.choice(PROPS)} {random_concept(rng, depth + 1)})"
    return f"ObjectIntersectionOf({random_concept(rng, depth + 1)} {random_concept(rng, depth + 1)})"


def random_axiom(rng):
    p, q, s = (rng.choice(PROPS) for _ in range(3))
    a, b = rng.choice(INDIVIDUALS), rng.choice(INDIVIDUALS)
    return rng.choices([
        f"SubClassOf({random_concept(rng)} {random_concept(rng)})",
        f"EquivalentClasses({random_concept(rng)} {random_concept(rng)})",
        f"ClassAssertion({random_concept(rng)} :{a})",
        f"ObjectPropertyAssertion(:{p} :{a} :{b})",
        f"SubObjectPropertyOf(:{p} :{q})",
        f"SubObjectPropertyOf(ObjectPropertyChain(:{p} :{q}) :{s})",
        f"TransitiveObjectProperty(:{p})",
        f"ObjectPropertyDomain(:{p} {random_concept(rng, 2)})",
        f"ObjectPropertyRange(:{p} {random_concept(rng, 2)})",
        f"DisjointClasses(:{rng.choice(CLASSES)} :{rng.choice(CLASSES)})",
    ], weights=[8, 2, 3, 2, 2, 1, 1, 1, 1, 1])[0]


def test_explain_answers_wherever_classify_does_on_random_ontologies(tmp_path):
    failures = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for seed in range(200):
            rng = random.Random(seed)
            body = [random_axiom(rng) for _ in range(rng.randint(3, 9))]
            r = reasoner(tmp_path, body, f"r{seed}.ofn")
            try:
                r.classify()
            except Exception:  # noqa: BLE001 - explain is owed only where classify answers
                continue
            try:
                checked(r.explain()["nodes"])
            except Exception as e:  # noqa: BLE001
                failures.append((seed, str(e), body))
    assert not failures, failures[:3]


# Ontologies whose explanation came out in another order in another process
# (individuals taken in a hash map's order).
REORDERED = [
    ["SubObjectPropertyOf(:r :p)", "ObjectPropertyRange(:q ObjectOneOf(:j))", "SubClassOf(owl:Thing ObjectOneOf(:i))",
     "EquivalentClasses(ObjectHasSelf(:r) "
     "ObjectIntersectionOf(owl:Thing ObjectSomeValuesFrom(:r ObjectSomeValuesFrom(:r owl:Thing))))",
     "ClassAssertion(ObjectOneOf(:i) :i)",
     "EquivalentClasses(ObjectSomeValuesFrom(:r ObjectSomeValuesFrom(:q ObjectOneOf(:i))) :A)",
     "SubClassOf(ObjectOneOf(:k) ObjectSomeValuesFrom(:p "
     "ObjectIntersectionOf(ObjectIntersectionOf(:B :C) ObjectIntersectionOf(:B owl:Nothing))))"],
    ["ObjectPropertyDomain(:p ObjectOneOf(:j))",
     "EquivalentClasses(owl:Thing ObjectSomeValuesFrom(:r ObjectOneOf(:i)))", "DisjointClasses(:A :D)",
     "SubClassOf(ObjectIntersectionOf(ObjectOneOf(:k) :D) ObjectHasSelf(:r))", "ClassAssertion(ObjectHasSelf(:r) :k)",
     "SubObjectPropertyOf(:q :q)", "SubClassOf(ObjectOneOf(:i) ObjectOneOf(:i))"],
    ["ObjectPropertyAssertion(:r :j :k)", "SubClassOf(ObjectOneOf(:i) ObjectHasSelf(:p))",
     "SubClassOf(ObjectIntersectionOf(:B :C) :C)", "ObjectPropertyAssertion(:q :i :j)",
     "SubClassOf(ObjectOneOf(:k) ObjectSomeValuesFrom(:q ObjectHasSelf(:q)))", "SubObjectPropertyOf(:r :p)",
     "ClassAssertion(ObjectOneOf(:j) :j)", "ClassAssertion(ObjectHasSelf(:q) :j)"],
    ["SubClassOf(owl:Thing ObjectOneOf(:k))", "SubClassOf(ObjectOneOf(:i) ObjectOneOf(:k))",
     "EquivalentClasses(ObjectSomeValuesFrom(:q ObjectOneOf(:j)) ObjectOneOf(:j))", "TransitiveObjectProperty(:p)",
     "SubObjectPropertyOf(ObjectPropertyChain(:q :p) :p)", "ClassAssertion(ObjectOneOf(:j) :i)"],
    ["SubClassOf(ObjectOneOf(:i) ObjectSomeValuesFrom(:p ObjectOneOf(:k)))", "SubObjectPropertyOf(:p :p)",
     "SubClassOf(ObjectHasSelf(:q) ObjectHasSelf(:p))", "ClassAssertion(:B :i)",
     "SubClassOf(ObjectOneOf(:j) ObjectSomeValuesFrom(:q ObjectHasSelf(:r)))", "SubObjectPropertyOf(:q :p)",
     "SubObjectPropertyOf(:r :r)",
     "SubClassOf(ObjectIntersectionOf(ObjectSomeValuesFrom(:r owl:Nothing) ObjectOneOf(:i)) ObjectOneOf(:j))",
     "TransitiveObjectProperty(:p)"],
]


def test_explain_is_the_same_in_every_process(tmp_path):
    for n, body in enumerate(REORDERED):
        (tmp_path / f"o{n}.ofn").write_text(ontology(body))
    script = (
        "import sys, warnings, _kavrendil\n"
        "warnings.simplefilter('ignore')\n"
        "for n in range(int(sys.argv[2])):\n"
        "    r = _kavrendil.Reasoner.load_in(sys.argv[1], f'o{n}.ofn', profile='el')\n"
        "    print(repr(r.explain()))\n"
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    outputs = [
        subprocess.run([sys.executable, "-c", script, str(tmp_path), str(len(REORDERED))], capture_output=True,
                       text=True, env=env, timeout=60, check=True).stdout
        for _ in range(3)
    ]
    assert outputs[0] == outputs[1] == outputs[2]
