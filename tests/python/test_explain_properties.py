"""Explanations over property hierarchies with domains and ranges (on
super-properties too), chains, transitivity, nominals and Self, with axioms
added between two explanations: every premise is a told axiom or fact or the
conclusion of an earlier step, a domain or range step names its axiom and the
link through the property that axiom is about, the steps prove what classify
reports, and the proof is the same in every process."""

import os
import random
import re
import subprocess
import sys
import warnings

import pytest

import _kavrendil
from test_explain_individuals import CLASSES, INDIVIDUALS, NS, PROPS, covers_taxonomy, ontology, random_concept

OWNED = {"property_domain": "ObjectPropertyDomain", "property_range": "ObjectPropertyRange"}


def load(directory, body, name):
    (directory / name).write_text(ontology(body))
    return _kavrendil.Reasoner.load_in(str(directory), name, profile="el", incremental=True)


def random_axiom(rng):
    p, q, s = (rng.choice(PROPS) for _ in range(3))
    return rng.choices([
        f"SubClassOf({random_concept(rng)} {random_concept(rng)})",
        f"ClassAssertion({random_concept(rng)} :{rng.choice(INDIVIDUALS)})",
        f"ObjectPropertyAssertion(:{p} :{rng.choice(INDIVIDUALS)} :{rng.choice(INDIVIDUALS)})",
        f"SubObjectPropertyOf(:{p} :{q})",
        f"SubObjectPropertyOf(ObjectPropertyChain(:{p} :{q}) :{s})",
        f"TransitiveObjectProperty(:{p})",
        f"ReflexiveObjectProperty(:{p})",
        f"ObjectPropertyDomain(:{p} {random_concept(rng, 1)})",
        f"ObjectPropertyRange(:{p} {random_concept(rng, 1)})",
    ], weights=[12, 4, 6, 8, 2, 2, 1, 6, 8])[0]


def random_addition(rng):
    """An axiom added to the session between two explanations, as JSON and as
    the functional-syntax text the checks read."""
    c, d = (rng.choice(CLASSES) for _ in range(2))
    p, q = (rng.choice(PROPS) for _ in range(2))
    a, b = (rng.choice(INDIVIDUALS) for _ in range(2))
    return rng.choice([
        ({"SubClassOf": {"subclass": NS + c, "superclass": NS + d}}, f"SubClassOf(:{c} :{d})"),
        ({"SubObjectPropertyOf": {"sub_property": NS + p, "super_property": NS + q}},
         f"SubObjectPropertyOf(:{p} :{q})"),
        ({"ObjectPropertyDomain": {"property": NS + p, "domain": NS + c}}, f"ObjectPropertyDomain(:{p} :{c})"),
        ({"ObjectPropertyRange": {"property": NS + p, "range": NS + c}}, f"ObjectPropertyRange(:{p} :{c})"),
        ({"ClassAssertion": {"individual": NS + a, "class": NS + c}}, f"ClassAssertion(:{c} :{a})"),
        ({"ObjectPropertyAssertion": {"subject": NS + a, "property": NS + p, "object": NS + b}},
         f"ObjectPropertyAssertion(:{p} :{a} :{b})"),
    ])


def checked(nodes, body):
    """Premises are earlier steps; a reflexive self-link names its axiom; a
    domain or range step's first premise is the link through a property with
    such an axiom, and one premise is an axiom; a chain step, and a step from
    a transitive link, names one axiom (the chain's or the transitivity's)."""
    for i, node in enumerate(nodes):
        assert all(0 <= p < i for p in node["premises"]), (i, node)
        if node["rule"] in ("prop_chain", "ex_left_trans"):
            premises = [nodes[p] for p in node["premises"]]
            # (An ex_left_trans step from "some t . C" to "some r . C", t below r, has no link.)
            links = any("conclusion_existential" in p for p in premises)
            cited = sum("conclusion_axiom" in p or "conclusion_dl_axiom" in p for p in premises)
            assert cited == (1 if links else 0), (i, node, premises)
        if node["rule"] == "reflexive_self":
            # The self-link rests on the axiom that makes its property reflexive.
            premises = [nodes[p] for p in node["premises"]]
            assert len(premises) == 1 and "conclusion_axiom" in premises[0], (i, node, premises)
            prop = node["conclusion_existential"][1].removeprefix(NS)
            assert f"ReflexiveObjectProperty(:{prop})" in body, (i, node)
        axiom = OWNED.get(node["rule"])
        if axiom is None:
            continue
        premises = [nodes[p] for p in node["premises"]]
        assert "conclusion_existential" in premises[0], (i, node, premises)
        owner = premises[0]["conclusion_existential"][1].removeprefix(NS)
        assert any(re.match(rf"{axiom}\(:{owner} ", a) for a in body), (i, node, owner)
        assert sum("conclusion_axiom" in p or "conclusion_dl_axiom" in p for p in premises) == 1, (i, node)
    return nodes


def explanations(directory, seed):
    """The explanations of one random ontology and of it grown by two
    additions (none where classify refuses)."""
    rng = random.Random(seed)
    body = [random_axiom(rng) for _ in range(rng.randint(3, 10))]
    r = load(directory, body, f"p{seed}.ofn")
    out = []
    for _ in range(3):
        try:
            classified = r.classify()
        except Exception:  # noqa: BLE001 - explain is owed only where classify answers
            break
        out.append((list(body), r.explain()["nodes"], classified))
        axiom, text = random_addition(rng)
        r.add_axiom_json(axiom)
        body.append(text)
    return out


def test_random_property_hierarchies_explained_with_additions(tmp_path):
    failures, explained = [], 0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for seed in range(400):
            try:
                for body, nodes, classified in explanations(tmp_path, seed):
                    covers_taxonomy(checked(nodes, body), classified)
                    explained += 1
            except Exception as e:  # noqa: BLE001
                failures.append((seed, str(e)[:300]))
    assert not failures, failures[:3]
    assert explained > 600


# (axioms, the rule and last term of a step, the rules of its premises).
CASES = {
    # A reached anonymous element links to {j} through p below q (i is
    # reached as a nominal).
    "range_of_super_property_through_a_reached_successor": (
        ["SubClassOf(ObjectOneOf(:i) ObjectSomeValuesFrom(:r :B))",
         "SubClassOf(:B ObjectSomeValuesFrom(:p ObjectOneOf(:j)))", "SubObjectPropertyOf(:p :q)",
         "ObjectPropertyRange(:q :D)"],
        ("property_range", NS + "D"), ["asserted", "ex_sub_prop", "ex_decomp"],
    ),
    "domain_of_super_property": (
        ["SubClassOf(:A ObjectSomeValuesFrom(:p :B))", "SubObjectPropertyOf(:p :q)", "ObjectPropertyDomain(:q :D)"],
        ("property_domain", NS + "D"), ["asserted", "ex_sub_prop"],
    ),
    "range_of_super_property_on_a_joined_successor": (
        ["SubClassOf(:A ObjectSomeValuesFrom(:p :B))", "SubObjectPropertyOf(:p :q)", "ObjectPropertyRange(:q :D)",
         "SubClassOf(ObjectSomeValuesFrom(:q ObjectIntersectionOf(:B :D)) :C)"],
        ("property_range", NS + "D"), ["asserted", "ex_sub_prop"],
    ),
    "domain_through_a_chain": (
        ["SubClassOf(:A ObjectSomeValuesFrom(:p :B))", "SubClassOf(:B ObjectSomeValuesFrom(:q :C))",
         "SubObjectPropertyOf(ObjectPropertyChain(:p :q) :r)", "ObjectPropertyDomain(:r :D)"],
        ("property_domain", NS + "D"), ["asserted", "prop_chain"],
    ),
}


@pytest.mark.parametrize("name", CASES)
def test_domain_and_range_steps_name_axiom_and_link(tmp_path, name):
    body, (rule, last), premise_rules = CASES[name]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        nodes = checked(load(tmp_path, body, "c.ofn").explain()["nodes"], body)
    steps = [n for n in nodes if n["rule"] == rule
             and (n.get("conclusion_sub") or n.get("conclusion_existential"))[-1] == last]
    assert steps, nodes
    assert sorted(nodes[p]["rule"] for p in steps[0]["premises"]) == sorted(premise_rules)


def test_explanations_with_additions_are_the_same_in_every_process(tmp_path):
    script = (
        "import sys, pathlib, warnings\n"
        "sys.path.insert(0, sys.argv[2])\n"
        "import test_explain_properties as t\n"
        "warnings.simplefilter('ignore')\n"
        "for seed in range(60):\n"
        "    print(repr(t.explanations(pathlib.Path(sys.argv[1]), seed)))\n"
    )
    here = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    outputs = []
    for n in range(3):
        directory = tmp_path / str(n)
        directory.mkdir()
        outputs.append(subprocess.run([sys.executable, "-c", script, str(directory), here], capture_output=True,
                                      text=True, env=env, timeout=120, check=True).stdout)
    assert outputs[0] == outputs[1] == outputs[2]
