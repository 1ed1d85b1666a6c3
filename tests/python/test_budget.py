"""budget_secs ends the work of every road, not just the wait, and no input
makes the reasoner list more values than it can hold: huge data
cardinalities are counted. Each test that spends a budget runs in a process
of its own, so no worker it abandons can reach another test."""
import json
import os
import subprocess
import sys

import pytest

import _kavrendil
from conftest import needs_loading, needs_reasoning

pytestmark = [needs_reasoning, needs_loading]

HEAD = "Prefix(:=<http://example.org/t#>)\nPrefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\nOntology(<http://example.org/t>\n"


def ontology(*axioms):
    return HEAD + "\n".join(axioms) + "\n)\n"


def child_env():
    return dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))


def run_child(script, *args, timeout=300):
    done = subprocess.run([sys.executable, "-c", script, *map(str, args)], capture_output=True, text=True,
                          env=child_env(), timeout=timeout, check=True)
    return json.loads(done.stdout)


# ------------------------------------------------------- huge cardinalities

def interval(lo, hi):
    return (f'DatatypeRestriction(xsd:integer xsd:minInclusive "{lo}"^^xsd:integer '
            f'xsd:maxInclusive "{hi}"^^xsd:integer)')


# Data cardinalities far beyond what a list of values could hold, each
# settled by hand: a value space holds that many values or it does not.
# "incomplete": the count is not known exactly (the string subtypes), and the
# reasoner says so rather than guess.
HUGE = {
    "any_value_two_billion": ("ClassAssertion(DataMinCardinality(2147483648 :dp) :a)", True),
    "subclass_hundred_million": ("SubClassOf(:A DataMinCardinality(100000000 :dp)) ClassAssertion(:A :a)", True),
    "exactly_four_billion": ("ClassAssertion(DataExactCardinality(4000000000 :dp) :a)", True),
    "bytes_all_256": ("ClassAssertion(DataMinCardinality(256 :dp xsd:byte) :a)", True),
    "bytes_257": ("ClassAssertion(DataMinCardinality(257 :dp xsd:byte) :a)", False),
    "bytes_two_billion": ("ClassAssertion(DataMinCardinality(2147483648 :dp xsd:byte) :a)", False),
    "booleans_5000": ("ClassAssertion(DataMinCardinality(5000 :dp xsd:boolean) :a)", False),
    "interval_just_enough": (f"ClassAssertion(DataMinCardinality(100000000 :dp {interval(0, 99999999)}) :a)", True),
    "interval_one_short": (f"ClassAssertion(DataMinCardinality(100000000 :dp {interval(0, 99999998)}) :a)", False),
    "functional": ("FunctionalDataProperty(:dp) ClassAssertion(DataMinCardinality(100000000 :dp xsd:string) :a)",
                   False),
    "below_a_smaller_maximum": ("SubDataPropertyOf(:dq :dp) ClassAssertion(ObjectIntersectionOf("
                                "DataMinCardinality(100000000 :dq) DataMaxCardinality(99999999 :dp)) :a)", False),
    "below_a_larger_maximum": ("ClassAssertion(ObjectIntersectionOf(DataMinCardinality(100000000 :dp) "
                               "DataMaxCardinality(200000000 :dp)) :a)", True),
    "names_not_counted": ("ClassAssertion(DataMinCardinality(100000000 :dp xsd:NCName) :a)", "incomplete"),
}

# Each case in a process whose address space is capped well below what a
# list of the values would take: listing them fails there.
HUGE_SCRIPT = r"""
import json, resource, sys, warnings, _kavrendil
warnings.simplefilter('ignore')
cap = 3 << 30
resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
out = {}
for name, path in json.loads(sys.argv[1]).items():
    r = _kavrendil.Reasoner(path=path, profile='dl', trusted=True)
    try:
        c = r.check_consistency()
        out[name] = c['consistent'] if c['complete'] else 'incomplete'
        if c['consistent'] and c['complete']:
            r.classify()
    except MemoryError:
        out[name] = 'out of memory'
    except Exception as e:
        out[name] = type(e).__name__
print(json.dumps(out))
"""


def test_huge_data_cardinalities_are_counted_not_listed(tmp_path):
    paths = {}
    for name, (axioms, _) in HUGE.items():
        path = tmp_path / f"{name}.ofn"
        path.write_text(ontology("Declaration(DataProperty(:dp))", "Declaration(DataProperty(:dq))", axioms))
        paths[name] = str(path)
    assert run_child(HUGE_SCRIPT, json.dumps(paths)) == {name: verdict for name, (_, verdict) in HUGE.items()}


# ------------------------------------------------------------- every road

def transitive_chain(n):
    return ontology("TransitiveObjectProperty(:p)", *(f"ObjectPropertyAssertion(:p :a{i} :a{i + 1})" for i in range(n)))


def existential_cycles(n):
    return ontology("TransitiveObjectProperty(:r)", *(
        f"SubClassOf(:C{i} ObjectSomeValuesFrom(:r :C{i + 1})) SubClassOf(ObjectSomeValuesFrom(:r :C{i + 1}) :C{i}) "
        f"SubClassOf(:C{i} :C{i + 1})" for i in range(n)))


def rule_over_chain(n):
    return transitive_chain(n).replace("Ontology(<http://example.org/t>", "Prefix(var:=<urn:swrl:var#>)\n"
                                       "Ontology(<http://example.org/t>\nDLSafeRule(Body(ObjectPropertyAtom(:p "
                                       "Variable(var:x) Variable(var:y))) Head(ObjectPropertyAtom(:q Variable(var:y) "
                                       "Variable(var:x))))")


# Called from a thread other than the main one, where Ctrl-C cannot reach:
# only the budget ends the run. Then the same road answers a short ontology.
ROAD_SCRIPT = r"""
import json, sys, threading, time, warnings, _kavrendil
warnings.simplefilter('ignore')
long_path, short_path, profile, call = sys.argv[1:5]
out = []

def run():
    r = _kavrendil.Reasoner(path=long_path, profile=profile, trusted=True, budget_secs=1)
    start = time.monotonic()
    try:
        getattr(r, call)()
        out.append('finished')
    except _kavrendil.IncompleteReasoningError as e:
        out.append(str(e))
    # Generous for a loaded machine: the unbudgeted runs take minutes.
    out.append(time.monotonic() - start < 30)
    short = _kavrendil.Reasoner(path=short_path, profile=profile, trusted=True, budget_secs=600)
    out.append(getattr(short, call)())

t = threading.Thread(target=run)
t.start()
t.join()
print(json.dumps(out))
"""

ROADS = {
    # profile: (long ontology, short one, call, the short one's answer)
    "rl": (transitive_chain(3000), transitive_chain(30), "classify", 31 * 30 // 2 - 30),
    "rdfs": (transitive_chain(3000), transitive_chain(30), "classify", 31 * 30 // 2 - 30),
    "el": (existential_cycles(12000), existential_cycles(30), "classify", None),
    "auto": (existential_cycles(12000), existential_cycles(30), "classify", None),
    "swrl": (rule_over_chain(3000), rule_over_chain(30), "is_consistent", True),
}


@pytest.mark.parametrize("profile", sorted(ROADS))
def test_budget_ends_the_work_of_every_road(tmp_path, profile):
    long_text, short_text, call, answer = ROADS[profile]
    (tmp_path / "long.ofn").write_text(long_text)
    (tmp_path / "short.ofn").write_text(short_text)
    out = run_child(ROAD_SCRIPT, tmp_path / "long.ofn", tmp_path / "short.ofn", profile, call)
    road = "el" if profile == "auto" else profile
    assert out[:2] == [f"{road} operation exceeded 1s budget", True]
    if call == "classify":
        # The short ontology's own answer, as a run without budget gives it.
        expected = _kavrendil.Reasoner(path=str(tmp_path / "short.ofn"), profile=profile, trusted=True).classify()
        key = "inferred_axioms" if answer is not None else "subsumption_count"
        assert out[2][key] == expected[key]
        if answer is not None:
            assert out[2][key] == answer
    else:
        assert out[2] == answer


# -------------------------------------------------------------- the pool

# Ten budgeted calls on the huge cardinalities, then a trivial question: no
# call may find the pool full of abandoned work.
POOL_SCRIPT = r"""
import json, sys, warnings, _kavrendil
warnings.simplefilter('ignore')
out = []
for i in range(10):
    r = _kavrendil.Reasoner(path=sys.argv[1 + i % 2], profile='dl', trusted=True, budget_secs=2)
    try:
        out.append(r.check_consistency()['consistent'])
    except _kavrendil.IncompleteReasoningError as e:
        out.append(str(e))
b = _kavrendil.OntologyBuilder()
b.subclass_of('http://example.org/t#A', 'http://example.org/t#B')
out.append(_kavrendil.Reasoner(ontology=b.build(), profile='dl', budget_secs=60).classify()['subsumption_count'])
print(json.dumps(out))
"""


def test_budgeted_calls_leave_the_pool_free(tmp_path):
    for name in ("any_value_two_billion", "subclass_hundred_million"):
        (tmp_path / f"{name}.ofn").write_text(ontology("Declaration(DataProperty(:dp))", HUGE[name][0]))
    out = run_child(POOL_SCRIPT, tmp_path / "any_value_two_billion.ofn", tmp_path / "subclass_hundred_million.ofn")
    assert out == [True] * 10 + [1]


# Six hundred worlds counted at one nominal (the W3C "906" pigeonhole shape):
# one check of its maximum compares every pair of them, long enough on its own
# that the budget must reach inside it. Each road returns on time, and a
# trivial DL call afterwards finds a free pool.
COUNTED_AT_A_NOMINAL = ontology(
    "FunctionalObjectProperty(:p)", "FunctionalObjectProperty(:q)", "FunctionalObjectProperty(:r)",
    "ObjectPropertyDomain(:p :N)", "ObjectPropertyRange(:p :OnlyD)",
    "ObjectPropertyDomain(:q :NM)", "ObjectPropertyRange(:q :N)",
    "ObjectPropertyDomain(:r :NM)", "ObjectPropertyRange(:r :OnlyD)",
    "EquivalentClasses(:OnlyD ObjectOneOf(:d) ObjectExactCardinality(20 ObjectInverseOf(:p)) "
    "ObjectExactCardinality(600 ObjectInverseOf(:r)))",
    "EquivalentClasses(:N ObjectSomeValuesFrom(:p :OnlyD) ObjectExactCardinality(30 ObjectInverseOf(:q)))",
    "EquivalentClasses(:NM ObjectSomeValuesFrom(:q :N) ObjectSomeValuesFrom(:r :OnlyD))")

NOMINAL_SCRIPT = r"""
import json, sys, time, warnings, _kavrendil
warnings.simplefilter('ignore')
out = []
for profile in ('swrl', 'dl', 'swrl', 'dl'):
    r = _kavrendil.Reasoner(path=sys.argv[1], profile=profile, trusted=True, budget_secs=2)
    start = time.monotonic()
    try:
        out.append(r.check_consistency()['consistent'])
    except _kavrendil.IncompleteReasoningError as e:
        out.append('budget' if 'budget' in str(e) else str(e))
    # Generous for a loaded machine: unbounded, one check ran for minutes.
    out.append(time.monotonic() - start < 30)
b = _kavrendil.OntologyBuilder()
b.subclass_of('http://example.org/t#A', 'http://example.org/t#B')
out.append(_kavrendil.Reasoner(ontology=b.build(), profile='dl', budget_secs=60).classify()['subsumption_count'])
print(json.dumps(out))
"""


def test_budget_reaches_inside_one_long_maximum_check(tmp_path):
    (tmp_path / "nominal.ofn").write_text(COUNTED_AT_A_NOMINAL)
    out = run_child(NOMINAL_SCRIPT, tmp_path / "nominal.ofn")
    # The ontology is consistent: a finished check may say so, never the opposite.
    for verdict, in_time in zip(out[:8:2], out[1:8:2]):
        assert verdict in ("budget", True) and in_time
    assert out[8] == 1
