"""Explanations over EL ontologies with individuals, assertions, nominals and
self restrictions: explain answers wherever classify does, each step's premises
are earlier steps (a fact through a super-property has its own step; one true
by construction, owl:Nothing below itself, is taken as given), and the steps
prove every subsumption classify reports."""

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


def covers_taxonomy(nodes, classified):
    """Every subsumption, equivalence and unsatisfiable class classify reports
    follows from the steps' subsumptions; where the ontology is inconsistent
    (a step puts an individual or owl:Thing below owl:Nothing), every class is."""
    nothing = OWL + "Nothing"
    below = {}
    for node in nodes:
        if "conclusion_sub" in node:
            sub, sup = node["conclusion_sub"]
            below.setdefault(sub, set()).add(sup)

    def reaches(x, y):
        seen, todo = {x}, [x]
        while todo:
            z = todo.pop()
            if z == y:
                return True
            for w in below.get(z, set()) - seen:
                seen.add(w)
                todo.append(w)
        return False

    inconsistent = any(nothing in sups and (sub.startswith("ObjectOneOf(") or sub == OWL + "Thing")
                       for sub, sups in below.items())
    for x in classified["unsatisfiable"]:
        assert inconsistent or reaches(x, nothing), (x, nodes)
    pairs = [tuple(p) for p in classified["subsumptions"]]
    pairs += [(x, y) for group in classified["equivalences"] for x in group for y in group if x != y]
    for x, y in pairs:
        assert y == OWL + "Thing" or reaches(x, y), (x, y, nodes)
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
                classified = r.classify()
            except Exception:  # noqa: BLE001 - explain is owed only where classify answers
                continue
            try:
                covers_taxonomy(checked(r.explain()["nodes"]), classified)
            except Exception as e:  # noqa: BLE001
                failures.append((seed, str(e), body))
    assert not failures, failures[:3]


# (axioms, the subsumption classify reports whose proof needs the
# assertions: owl:Nothing's where the assertions clash).
ONE = '"1"^^<http://www.w3.org/2001/XMLSchema#integer>'
ABOX_CASES = {
    "class_assertion_on_an_existential_filler": (
        ["SubClassOf(:A ObjectSomeValuesFrom(:p ObjectOneOf(:i)))", "ClassAssertion(:B :i)",
         "SubClassOf(ObjectSomeValuesFrom(:p :B) :C)"],
        (NS + "A", NS + "C"),
    ),
    "clashing_class_assertions": (
        ["ClassAssertion(:A :i)", "ClassAssertion(:B :i)", "DisjointClasses(:A :B)"],
        (None, OWL + "Nothing"),
    ),
    "property_assertion_feeding_a_left_existential": (
        ["SubClassOf(:A ObjectOneOf(:i))", "ObjectPropertyAssertion(:p :i :j)", "ClassAssertion(:B :j)",
         "SubClassOf(ObjectSomeValuesFrom(:p :B) :C)"],
        (NS + "A", NS + "C"),
    ),
    "data_assertion_meeting_a_value_restriction": (
        ["Declaration(DataProperty(:d))", "SubClassOf(:A ObjectSomeValuesFrom(:p ObjectOneOf(:i)))",
         f"DataPropertyAssertion(:d :i {ONE})", f"SubClassOf(DataHasValue(:d {ONE}) :B)",
         "SubClassOf(ObjectSomeValuesFrom(:p :B) :C)"],
        (NS + "A", NS + "C"),
    ),
    "nominal_class_with_an_assertion": (
        ["EquivalentClasses(:A ObjectOneOf(:i))", "ClassAssertion(ObjectSomeValuesFrom(:q :B) :i)",
         "SubClassOf(ObjectSomeValuesFrom(:q owl:Thing) :D)"],
        (NS + "A", NS + "D"),
    ),
}


@pytest.mark.parametrize("name", ABOX_CASES)
def test_explain_proves_what_assertions_derive(tmp_path, name):
    body, (sub, sup) = ABOX_CASES[name]
    r = reasoner(tmp_path, body)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the clash warns of an inconsistent ontology
        classified = r.classify()
    nodes = covers_taxonomy(checked(r.explain()["nodes"]), classified)
    derived = [n for n in nodes if n["rule"] != "asserted" and n.get("conclusion_sub", (None, None))[1] == sup
               and (sub is None or n["conclusion_sub"][0] == sub)]
    assert derived, nodes
    if sub is None:
        # Only an individual's concept is below owl:Nothing, from the two told facts about it.
        assert classified["unsatisfiable"] and derived[0]["conclusion_sub"][0] == f"ObjectOneOf(<{NS}i>)", nodes
        told = {nodes[p]["conclusion_sub"] for p in derived[0]["premises"] if "conclusion_sub" in nodes[p]}
        assert told == {(derived[0]["conclusion_sub"][0], NS + c) for c in "AB"}, nodes
    else:
        assert [sub, sup] in classified["subsumptions"], classified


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


I_ = f"ObjectOneOf(<{NS}i>)"

# (axioms, the step's rule and conclusion, how many axioms it cites): a sameAs
# group is named by its first member, i, and a step that turns a premise
# written with another member into one about i cites the SameIndividual
# axioms on the way.
SAME_AS = {
    "nominal": (["SameIndividual(:i :k)", "SubClassOf(ObjectOneOf(:k) :A)"], ("one_of", (I_, NS + "A")), 1),
    "nominal_two_hops": (["SameIndividual(:j :k)", "SameIndividual(:i :j)", "SubClassOf(ObjectOneOf(:k) :A)"],
                         ("one_of", (I_, NS + "A")), 2),
    "has_value": (["SameIndividual(:i :k)", "SubClassOf(:A ObjectHasValue(:p :k))"],
                  ("ex_decomp", (NS + "A", NS + "p", I_)), 1),
    "intersection": (["SameIndividual(:i :k)", "SubClassOf(:A ObjectIntersectionOf(ObjectOneOf(:k) :B))"],
                     ("conj_decomp", (NS + "A", I_)), 1),
    # The other way: the premises say i, the conclusion writes k.
    "has_value_on_the_left": (["SameIndividual(:i :k)", "ObjectPropertyAssertion(:p :i :i)",
                               "SubClassOf(ObjectHasValue(:p :k) :A)"],
                              ("ex_left", (I_, f"ObjectHasValue(<{NS}p> <{NS}k>)")), 1),
    # k passes through; nothing says it is i.
    "passing_through": (["SameIndividual(:i :k)", "SubClassOf(:A ObjectHasValue(:p :k))",
                         "SubClassOf(ObjectHasValue(:p :k) :B)"], ("sub_trans_forward", (NS + "A", NS + "B")), 0),
}


@pytest.mark.parametrize("name", SAME_AS)
def test_step_about_a_same_as_group_cites_its_axioms(tmp_path, name):
    body, (rule, concl), cited = SAME_AS[name]
    nodes = checked(reasoner(tmp_path, body).explain()["nodes"])
    steps = [n for n in nodes if n["rule"] == rule and conclusion(n) == concl]
    assert len(steps) == 1, nodes
    premises = [nodes[p] for p in steps[0]["premises"]]
    assert sum("conclusion_axiom" in p or "conclusion_dl_axiom" in p for p in premises) == cited, premises
