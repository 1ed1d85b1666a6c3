"""Deep and long input: every reader refuses nesting past its limit by name
before any work, what it accepts every engine answers, and long member lists
cost what they hold, not its square."""
import json
import os
import subprocess
import sys

import pytest

import _kavrendil
from conftest import needs_loading

EX = "http://ex.org/"
OWL = "http://www.w3.org/2002/07/owl#"
FSS_HEAD = f"Prefix(:=<{EX}>)\nOntology(<{EX}o>\nDeclaration(Class(:A))\nDeclaration(Class(:B))\n"
OWX_HEAD = (f'<?xml version="1.0"?>\n<Ontology xmlns="{OWL}" ontologyIRI="{EX}o">\n'
            f'<Declaration><Class IRI="{EX}A"/></Declaration>\n')
RDF_HEAD = ('<?xml version="1.0"?>\n<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"'
            f' xmlns:rdfs="http://www.w3.org/2000/01/rdf-schema#" xmlns:owl="{OWL}">\n')
TTL_HEAD = (f"@prefix : <{EX}> .\n@prefix owl: <{OWL}> .\n@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
            ":A a owl:Class .\n:B a owl:Class .\n")


def complements(n):
    return "ObjectComplementOf(" * n + ":B" + ")" * n


def fss(n):
    return FSS_HEAD + f"SubClassOf(:A {complements(n)})\n)\n"


def owx(n):
    return (OWX_HEAD + f'<SubClassOf><Class IRI="{EX}A"/>' + "<ObjectComplementOf>" * n + f'<Class IRI="{EX}B"/>'
            + "</ObjectComplementOf>" * n + "</SubClassOf>\n</Ontology>\n")


def rdf(n):
    return (RDF_HEAD + f'<owl:Class rdf:about="{EX}A"><rdfs:subClassOf>' + "<owl:Class><owl:complementOf>" * n
            + f'<owl:Class rdf:about="{EX}B"/>' + "</owl:complementOf></owl:Class>" * n
            + "</rdfs:subClassOf></owl:Class>\n</rdf:RDF>\n")


def ttl(n):
    return TTL_HEAD + ":A rdfs:subClassOf " + "[ a owl:Class ; owl:complementOf " * n + ":B" + " ]" * n + " .\n"


def ttl_labelled(n):
    # No brackets: each level a labelled node naming the next.
    return TTL_HEAD + ":A rdfs:subClassOf _:c0 .\n" + "".join(
        f"_:c{k} a owl:Class ; owl:complementOf {f'_:c{k + 1}' if k + 1 < n else ':B'} .\n" for k in range(n))


DEEP = [("deep.ofn", fss, "nesting depth exceeds maximum of 1000"),
        ("deep.owx", owx, "nesting depth exceeds maximum of 256"),
        ("deep.rdf", rdf, "elements nested deeper than 1000 levels"),
        ("deep.ttl", ttl, "nesting too deep for the parser (more than 1000 levels)"),
        ("labelled.ttl", ttl_labelled, "expressions nested deeper than 1000 levels")]


@needs_loading
@pytest.mark.parametrize("name,make,message", DEEP, ids=[d[0] for d in DEEP])
def test_nesting_past_the_limit_is_refused_by_name(tmp_path, name, make, message):
    (tmp_path / name).write_text(make(20000))
    for lenient in (False, True):
        with pytest.raises(_kavrendil.ParseError) as e:
            _kavrendil.Reasoner.load_in(str(tmp_path), name, lenient=lenient)
        assert message in str(e.value)


@needs_loading
@pytest.mark.parametrize("profile", [None, "dl"])
def test_deepest_accepted_expression_is_answered(tmp_path, profile):
    # An even number of complements: A below B.
    (tmp_path / "deep.ofn").write_text(fss(996))
    r = _kavrendil.Reasoner.load_in(str(tmp_path), "deep.ofn", profile=profile)
    assert r.is_consistent() is True
    assert [EX + "A", EX + "B"] in r.classify()["subsumptions"]
    onto = _kavrendil.Ontology.load_in(str(tmp_path), "deep.ofn")
    assert _kavrendil.Ontology.from_json(onto.to_json()).to_json() == onto.to_json()


def members(n, same):
    text = FSS_HEAD + "DifferentIndividuals(" + " ".join(f":i{k}" for k in range(n)) + ")\n"
    if same:
        text += f"SameIndividual(:i3 :i{n - 2})\n"
    return text + ")\n"


# Engines that settle different individuals by pairs take small lists only
# (the rule engines, where a merge sends the automatic route, among them).
@needs_loading
@pytest.mark.parametrize("profile,n,same", [(None, 10000, False), ("el", 10000, False), ("el", 10000, True),
                                          ("dl", 10000, False), ("dl", 10000, True)]
                         + [(p, 40, same) for p in (None, "rl", "swrl", "dl") for same in (False, True)])
def test_long_different_individuals(tmp_path, profile, n, same):
    (tmp_path / "diff.ofn").write_text(members(n, same))
    r = _kavrendil.Reasoner.load_in(str(tmp_path), "diff.ofn", profile=profile)
    assert r.is_consistent() is (not same)


# The tableau keeps a list of 10^4 different individuals as one list: answers
# to a few questions on it fit in a small process (all the pairs took
# gigabytes). A fresh process reports its own peak.
@needs_loading
def test_long_different_individuals_on_the_tableau_stay_small(tmp_path):
    text = members(10000, False).removesuffix(")\n") + (
        "SameIndividual(:i1 :j)\nClassAssertion(ObjectMaxCardinality(1 :p) :k)\n"
        "ObjectPropertyAssertion(:p :k :j)\nObjectPropertyAssertion(:p :k :m)\nClassAssertion(:B :m)\n)\n")
    (tmp_path / "diff.ofn").write_text(text)
    script = (
        "import json, resource, sys, warnings, _kavrendil\n"
        "warnings.simplefilter('ignore')\n"
        "r = _kavrendil.Reasoner.load_in(sys.argv[1], 'diff.ofn', profile='dl')\n"
        f"out = [r.is_consistent(), r.is_entailed(individual='{EX}i1', class_='{EX}B'),\n"
        f"       r.is_entailed(individual='{EX}i2', class_='{EX}B'), len(r.query('Type(?x, {EX}B)'))]\n"
        "print(json.dumps([out, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss]))\n"
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", script, str(tmp_path)], capture_output=True, text=True, env=env,
                          timeout=300, check=True)
    answers, peak_kb = json.loads(done.stdout)
    # j is i1 and, under k's maximum, m: i1, j and m are in B, i2 is not.
    assert answers == [True, True, False, 3]
    assert peak_kb < 400 * 1024


def enumeration(n, shape):
    members = [f":i{k}" for k in range(1, n + 1)]
    everyone, halves = " ".join(members), (" ".join(members[:n // 2]), " ".join(members[n // 2:]))
    head = {"equivalent": f"EquivalentClasses(:C ObjectOneOf({everyone}))",
            "subclass": f"SubClassOf(:C ObjectOneOf({everyone}))",
            "union": f"EquivalentClasses(:C ObjectUnionOf(ObjectOneOf({halves[0]}) ObjectOneOf({halves[1]})))",
            "half": f"EquivalentClasses(:C ObjectOneOf({everyone}))\n"
                    f"EquivalentClasses(:B ObjectOneOf({halves[0]}))"}[shape]
    return (f"Prefix(:=<{EX}>)\nOntology(<{EX}o>\n{head}\nClassAssertion(:D :i7)\nSubClassOf(:C :E)\n"
            "SubClassOf(:D :F)\nObjectPropertyAssertion(:p :i1 :i2)\nDifferentIndividuals(:i1 :i2 :i3 :i4)\n)\n")


# A class of 10^5 named members on the tableau: every member's world holds
# the enumeration, and a choice among the members is made once per test, so
# the answers come in a normal test's time (scanning the members per world
# or per option took minutes, and refuting the members one branch each
# ran out of budget).
@needs_loading
def test_long_enumeration_on_the_tableau(tmp_path):
    n = 100000
    for shape in ("equivalent", "subclass", "union", "half"):
        (tmp_path / f"{shape}.ofn").write_text(enumeration(n, shape))
    script = (
        "import json, sys, _kavrendil\n"
        "out = {}\n"
        "for shape in ('equivalent', 'subclass', 'union', 'half'):\n"
        "    r = _kavrendil.Reasoner.load_in(sys.argv[1], shape + '.ofn', profile='dl')\n"
        "    out[shape] = [sorted(r.classify()['subsumptions']),\n"
        f"                  r.is_entailed(individual='{EX}i{n}', class_='{EX}E')]\n"
        "print(json.dumps(out))\n"
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", script, str(tmp_path)], capture_output=True, text=True, env=env,
                          timeout=120, check=True)
    told = [[EX + "C", EX + "E"], [EX + "D", EX + "F"]]
    # Under a mere subclass of the enumeration, C may be empty: no member need be in E.
    assert json.loads(done.stdout) == {"equivalent": [told, True], "subclass": [told, False], "union": [told, True],
                                       "half": [[[EX + "B", EX + "C"]] + told, True]}


# The rule engines keep a long difference list as a list: a merge of two of
# its 10^4 members is a clash found in a small process (every pair took
# gigabytes), and the materialisation writes back no pair the list stands for.
@needs_loading
@pytest.mark.parametrize("profile", ["rl", None])
def test_long_different_individuals_on_the_rules_stay_small(tmp_path, profile):
    (tmp_path / "diff.ofn").write_text(members(10000, True))
    script = (
        "import json, resource, sys, warnings, _kavrendil\n"
        "warnings.simplefilter('ignore')\n"
        f"r = _kavrendil.Reasoner.load_in(sys.argv[1], 'diff.ofn', profile={profile!r})\n"
        "out = [r.is_consistent()]\n"
        f"if {profile!r} == 'rl':\n"
        "    report = r.classify()\n"
        "    out += [report['final_axiom_count'], report['clashes']]\n"
        "print(json.dumps([out, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss]))\n"
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", script, str(tmp_path)], capture_output=True, text=True, env=env,
                          timeout=300, check=True)
    answers, peak_kb = json.loads(done.stdout)
    assert answers[0] is False
    if len(answers) > 1:
        assert answers[1] == 2
        assert f"individuals <{EX}i3> and <{EX}i9998> are sameAs but also differentFrom" in answers[2]
        assert any("are both sameAs and differentFrom" in text for text in answers[2])
    assert peak_kb < 300 * 1024
