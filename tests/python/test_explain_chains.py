"""Explanations over ontologies with property chains of three or more
properties: every step names only the ontology's own entities, and a chain
step reads as one step from all its links and the chain's axiom, named once."""

import re

import pytest

import _kavrendil

NS = "http://example.org/c#"
OWL = "http://www.w3.org/2002/07/owl#"


def explained(tmp_path, body):
    classes = sorted(set(re.findall(r":([A-Z]\w*)", body)))
    props = sorted(set(re.findall(r":([a-z]\w*)", body)))
    decls = [f"Declaration(Class(:{c}))" for c in classes] + [f"Declaration(ObjectProperty(:{p}))" for p in props]
    text = f"Prefix(:=<{NS}>)\nOntology(<http://example.org/c>\n" + "\n".join(decls + [body]) + "\n)\n"
    (tmp_path / "chains.ofn").write_text(text)
    return _kavrendil.Reasoner.load_in(str(tmp_path), "chains.ofn", profile="el").explain()["nodes"]


def short(term):
    """A term of a conclusion with the namespace dropped; anything but the
    ontology's own IRIs (and owl:Thing / owl:Nothing) fails."""
    for iri in re.findall(r"<([^>]*)>", term) or [term]:
        assert iri.startswith(NS) or iri in (OWL + "Thing", OWL + "Nothing"), term
    return term.replace(NS, "").replace("<", "").replace(">", "")


def conclusion(node):
    if "conclusion_axiom" in node or "conclusion_dl_axiom" in node:
        return "axiom"
    if "conclusion_sub" in node:
        return " <= ".join(map(short, node["conclusion_sub"]))
    if "conclusion_existential" in node:
        return " ".join(map(short, node["conclusion_existential"]))
    if "conclusion_subproperty" in node:
        return " <= ".join(map(short, node["conclusion_subproperty"]))
    return None


def checked(nodes):
    """Each step's premises are earlier steps; every conclusion named."""
    for i, node in enumerate(nodes):
        assert all(0 <= p < i for p in node["premises"]), (i, node)
        conclusion(node)
    return nodes


def reaches(nodes, start, goal):
    seen, todo = set(), [start]
    while todo:
        i = todo.pop()
        if i == goal:
            return True
        if i not in seen:
            seen.add(i)
            todo.extend(nodes[i]["premises"])
    return False


LINKS3 = """SubObjectPropertyOf(ObjectPropertyChain(:a :b :c) :d)
SubClassOf(:X ObjectSomeValuesFrom(:a :Y))
SubClassOf(:Y ObjectSomeValuesFrom(:b :W))
"""

# (body, the chain step: conclusion and its premises' conclusions, the
# subsumption the chain leads to and the rule that concludes it).
CASES = {
    "three": (
        LINKS3 + "SubClassOf(:W ObjectSomeValuesFrom(:c :Z))\nEquivalentClasses(:R ObjectSomeValuesFrom(:d :Z))",
        ("X d Z", ["X a Y", "Y b W", "W c Z", "axiom"]),
        "X <= R",
    ),
    "four": (
        "SubObjectPropertyOf(ObjectPropertyChain(:a :b :c :e) :d)\n"
        "SubClassOf(:X ObjectSomeValuesFrom(:a :Y))\nSubClassOf(:Y ObjectSomeValuesFrom(:b :W))\n"
        "SubClassOf(:W ObjectSomeValuesFrom(:c :V))\nSubClassOf(:V ObjectSomeValuesFrom(:e :Z))\n"
        "EquivalentClasses(:R ObjectSomeValuesFrom(:d :Z))",
        ("X d Z", ["X a Y", "Y b W", "W c V", "V e Z", "axiom"]),
        "X <= R",
    ),
    # The link is through cc below c: the step names it through c, a step of
    # its own from the link and cc below c.
    "last_link_sub_property": (
        LINKS3 + "SubObjectPropertyOf(:cc :c)\nSubClassOf(:W ObjectSomeValuesFrom(:cc :Z))\n"
        "EquivalentClasses(:R ObjectSomeValuesFrom(:d :Z))",
        ("X d Z", ["X a Y", "Y b W", "W c Z", "axiom"]),
        "X <= R",
    ),
    # Only on the left: some d . Z below R.
    "feeds_left_existential": (
        LINKS3 + "SubClassOf(:W ObjectSomeValuesFrom(:c :Z))\nSubClassOf(ObjectSomeValuesFrom(:d :Z) :R)",
        ("X d Z", ["X a Y", "Y b W", "W c Z", "axiom"]),
        "X <= R",
    ),
}


@pytest.mark.parametrize("name", CASES)
def test_chain_step_names_every_link(tmp_path, name):
    body, (chain_concl, chain_premises), goal = CASES[name]
    nodes = checked(explained(tmp_path, body))
    chain = [i for i, n in enumerate(nodes) if n["rule"] == "prop_chain"]
    assert [conclusion(nodes[i]) for i in chain] == [chain_concl]
    assert [conclusion(nodes[p]) for p in nodes[chain[0]]["premises"]] == chain_premises
    goals = [i for i, n in enumerate(nodes) if conclusion(n) == goal]
    assert len(goals) == 1
    assert reaches(nodes, goals[0], chain[0])


def test_inference_without_chain_beside_a_long_chain(tmp_path):
    body = LINKS3 + "SubClassOf(:A :B)\nSubClassOf(:B :C)"
    nodes = checked(explained(tmp_path, body))
    derived = [(n["rule"], conclusion(n), [conclusion(nodes[p]) for p in n["premises"]])
               for n in nodes if n["rule"] != "asserted"]
    assert derived == [("sub_trans_forward", "A <= C", ["A <= B", "B <= C"])]


def test_reflexive_first_link_of_a_long_chain(tmp_path):
    # a reflexive: X b W and W c Z give X d Z through X a X.
    body = ("ReflexiveObjectProperty(:a)\nSubObjectPropertyOf(ObjectPropertyChain(:a :b :c) :d)\n"
            "SubClassOf(:X ObjectSomeValuesFrom(:b :W))\nSubClassOf(:W ObjectSomeValuesFrom(:c :Z))\n"
            "EquivalentClasses(:R ObjectSomeValuesFrom(:d :Z))")
    nodes = checked(explained(tmp_path, body))
    chain = [i for i, n in enumerate(nodes) if n["rule"] == "prop_chain" and conclusion(n) == "X d Z"]
    assert len(chain) == 1
    assert [conclusion(nodes[p]) for p in nodes[chain[0]]["premises"]] == ["X a X", "X b W", "W c Z", "axiom"]
    assert [nodes[p]["rule"] for p in nodes[chain[0]]["premises"]][1:] == ["asserted"] * 3
    goal = [i for i, n in enumerate(nodes) if conclusion(n) == "X <= R"]
    assert len(goal) == 1 and reaches(nodes, goal[0], chain[0])


TOP = f"<{OWL}topObjectProperty>"
LINKS_T = "SubClassOf(:X ObjectSomeValuesFrom(:{t} :Y))\nSubClassOf(:Y ObjectSomeValuesFrom(:{t} :Z))\n" \
          "SubClassOf(ObjectSomeValuesFrom({p} :Z) :R)"

# (body, axioms the step from X's link through a transitive property names):
# owl:topObjectProperty is transitive by itself, declared so or not.
TRANSITIVE = {
    "declared": ("TransitiveObjectProperty(:t)\n" + LINKS_T.format(t="t", p=":t"), 1),
    "top": (LINKS_T.format(t="p", p=TOP), 0),
    "top_declared": (f"TransitiveObjectProperty({TOP})\n" + LINKS_T.format(t="p", p=TOP), 0),
}


@pytest.mark.parametrize("name", TRANSITIVE)
def test_step_through_a_transitive_link_names_its_axiom(tmp_path, name):
    body, cited = TRANSITIVE[name]
    nodes = explained(tmp_path, body)
    assert all(0 <= p < i for i, n in enumerate(nodes) for p in n["premises"])
    steps = [n for n in nodes if n["rule"] == "ex_left_trans" and n["conclusion_sub"][0] == NS + "X"]
    assert len(steps) == 1, nodes
    premises = [nodes[p] for p in steps[0]["premises"]]
    assert [("conclusion_axiom" in p or "conclusion_dl_axiom" in p) for p in premises] == [False, False] + [True] * cited


# (body, the step's rule and conclusion, the sub-property its proof must
# cite): a link through a sub-property of the one the rule is about.
THROUGH_SUB_PROPERTY = {
    "chain_first_link": ("SubObjectPropertyOf(ObjectPropertyChain(:a :b) :d)\nSubObjectPropertyOf(:aa :a)\n"
                         "SubClassOf(:X ObjectSomeValuesFrom(:aa :Y))\nSubClassOf(:Y ObjectSomeValuesFrom(:b :Z))",
                         ("prop_chain", "X d Z"), "aa <= a"),
    "self": ("SubObjectPropertyOf(:ss :s)\nSubClassOf(:X ObjectHasSelf(:ss))\nSubClassOf(ObjectHasSelf(:s) :R)",
             ("ex_left", "X <= ObjectHasSelf(s)"), "ss <= s"),
}


@pytest.mark.parametrize("name", THROUGH_SUB_PROPERTY)
def test_step_through_a_sub_property_link_cites_it(tmp_path, name):
    body, (rule, concl), sub = THROUGH_SUB_PROPERTY[name]
    nodes = checked(explained(tmp_path, body))
    steps = [i for i, n in enumerate(nodes) if n["rule"] == rule and conclusion(n) == concl]
    subs = [i for i, n in enumerate(nodes) if conclusion(n) == sub]
    assert len(steps) == 1 and len(subs) == 1, nodes
    assert reaches(nodes, steps[0], subs[0])
