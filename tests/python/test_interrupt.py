"""Ctrl-C during a long engine run or a long load ends it as
KeyboardInterrupt, on the calling thread and under a budget alike, and leaves
the module and the reasoner ready for the next question."""
import json
import os
import subprocess
import sys

import pytest

import _kavrendil
from conftest import needs_loading
from test_dl import slow_ontology

# Ten pigeons that must each sit alone in one of nine holes: the tableau,
# with its work limits lifted, searches for minutes (nine holes: about a
# minute here) and is interrupted after one second. The subprocess reports
# what each call did; the later answers show nothing stayed cancelled.
PRELUDE = r"""
import json, os, signal, sys, threading, time, warnings, _kavrendil
warnings.simplefilter('ignore')
# A run started in the background (a script's `cmd &`) inherits SIGINT
# ignored, and Python keeps it so: Ctrl-C must mean KeyboardInterrupt here
# whatever the parent did.
signal.signal(signal.SIGINT, signal.default_int_handler)

def interrupt_each(calls, out, delay=1.0):
    # Ctrl-C a second (or `delay`) into each call, again every 50 ms until it
    # ends (a loaded machine may run the first one late): how it ended, and
    # whether in time. A call that ends first gets no Ctrl-C at all, and none
    # is left to land outside its call. The sender says itself when it has
    # stopped: Thread.join interrupted by KeyboardInterrupt can mark a thread
    # that still runs as ended (CPython 3.11), and plain flags need no lock a
    # KeyboardInterrupt could cut short.
    for call in calls:
        state = {'ended': False, 'stopped': False}
        def ctrl_c(state=state):
            try:
                until = time.monotonic() + delay
                while not state['ended'] and time.monotonic() < until:
                    time.sleep(0.01)
                while not state['ended']:
                    os.kill(os.getpid(), signal.SIGINT)
                    time.sleep(0.05)
            finally:
                state['stopped'] = True
        sender = threading.Thread(target=ctrl_c)
        sender.start()
        start = time.monotonic()
        result = 'finished'
        try:
            try:
                call()
            finally:
                state['ended'] = True
        except KeyboardInterrupt:
            result = 'interrupted'
        # A Ctrl-C sent as the call ended lands here, not in the next call
        # or after the last.
        while not state['stopped']:
            try:
                state['ended'] = True
                time.sleep(0.01)
            except KeyboardInterrupt:
                result = 'interrupted'
        try:
            time.sleep(0.05)
        except KeyboardInterrupt:
            result = 'interrupted'
        out.append(result)
        out.append(time.monotonic() - start < 30)
"""

SCRIPT = PRELUDE + r"""
budget = None if sys.argv[2] == 'none' else int(sys.argv[2])
T = 'http://example.org/t#'
r = _kavrendil.Reasoner.load_in(sys.argv[1], 'php.ofn', profile='dl', budget_secs=budget)
out = []
interrupt_each((r.check_consistency, r.classify, lambda: r.is_entailed(individual=T + 'p1', class_=T + 'Hole')), out)
small = _kavrendil.Reasoner.load_in(sys.argv[1], 'small.ofn', profile='dl')
out.append(small.is_entailed(sub='http://example.org/t#A', sup='http://example.org/t#C'))
out.append(signal.getsignal(signal.SIGINT) is signal.default_int_handler)
# Python's own handler is back: Ctrl-C in plain Python code still interrupts.
threading.Timer(0.2, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
try:
    time.sleep(30)
    out.append('slept')
except KeyboardInterrupt:
    out.append('interrupted')
print(json.dumps(out))
"""


def pigeons(n):
    holes = " ".join(f":h{j}" for j in range(n))
    return "\n".join(["Prefix(:=<http://example.org/t#>)", "Ontology(<http://example.org/t>",
                      "InverseFunctionalObjectProperty(:hole)", f"EquivalentClasses(:Hole ObjectOneOf({holes}))",
                      "DifferentIndividuals(" + " ".join(f":p{i}" for i in range(n + 1)) + ")"]
                     + [f"ClassAssertion(ObjectSomeValuesFrom(:hole :Hole) :p{i})" for i in range(n + 1)] + [")"])


SMALL = """Prefix(:=<http://example.org/t#>)
Ontology(<http://example.org/t>
SubClassOf(:A ObjectUnionOf(:B :D))
SubClassOf(:B :C)
SubClassOf(:D :C)
)
"""


@needs_loading
@pytest.mark.parametrize("budget", ["none", "600"])
def test_ctrl_c_ends_a_long_run(tmp_path, budget):
    (tmp_path / "php.ofn").write_text(pigeons(10))
    (tmp_path / "small.ofn").write_text(SMALL)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    for limit in ("EXPANSIONS", "STALL_STEPS", "WORLDS"):
        env[f"KAVRENDIL_TABLEAU_MAX_{limit}"] = "4294967295"
    done = subprocess.run([sys.executable, "-c", SCRIPT, str(tmp_path), budget], capture_output=True, text=True,
                          env=env, timeout=900, check=True)
    out = json.loads(done.stdout)
    # The classification searches the individuals' model once, where the
    # holes' symmetry settles the pigeons at once: it may end before Ctrl-C.
    assert out[2] in ("interrupted", "finished")
    out[2] = "interrupted"
    assert out == ["interrupted", True] * 3 + [True, True, "interrupted"]


# The EL saturation of existential cycles over a transitive property: at
# twelve thousand classes it runs for over a minute on either road (the DL
# road saturates with the EL engine before its tableau), and Ctrl-C after a
# second ends it. The same questions on a short chain then get the answers
# of a process never interrupted.
EL_SCRIPT = PRELUDE + r"""
profile, budget = sys.argv[2], None if sys.argv[3] == 'none' else int(sys.argv[3])
out = []
r = _kavrendil.Reasoner.load_in(sys.argv[1], 'slow.ofn', profile=profile, budget_secs=budget)
# explain traces the same saturation (EL road only).
interrupt_each((r.classify, r.check_consistency) + ((r.explain,) if profile == 'el' else ()), out)
short = _kavrendil.Reasoner.load_in(sys.argv[1], 'short.ofn', profile=profile)
out.append(short.classify()['subsumption_count'])
out.append(short.check_consistency())
if profile == 'el':
    out.append(len(short.explain()))
print(json.dumps(out))
"""


@needs_loading
@pytest.mark.parametrize("profile,budget", [("el", "none"), ("dl", "none"), ("dl", "600")])
def test_ctrl_c_ends_a_long_el_saturation(tmp_path, profile, budget):
    (tmp_path / "slow.ofn").write_text(slow_ontology(12000))
    (tmp_path / "short.ofn").write_text(slow_ontology(30))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    reference = _kavrendil.Reasoner(path=str(tmp_path / "short.ofn"), profile=profile, trusted=True)
    expected = [reference.classify()["subsumption_count"], reference.check_consistency()]
    calls = 2
    if profile == "el":
        expected.append(len(reference.explain()))
        calls = 3
    done = subprocess.run([sys.executable, "-c", EL_SCRIPT, str(tmp_path), profile, budget], capture_output=True,
                          text=True, env=env, timeout=900, check=True)
    assert json.loads(done.stdout) == ["interrupted", True] * calls + expected


# A transitive chain of three thousand links: the rule materialiser's rounds
# run for minutes on the rl and rdfs roads (the closure holds four and a half
# million triples), and Ctrl-C a second in ends each call. A short chain then
# gets the answers of a process never interrupted.
RULES_SCRIPT = PRELUDE + r"""
profile = sys.argv[2]
T = 'http://example.org/t#'
out = []
r = _kavrendil.Reasoner.load_in(sys.argv[1], 'long.ofn', profile=profile)
interrupt_each((r.classify, r.check_consistency,
                lambda: r.is_entailed(subject=T + 'a0', property=T + 'p', object=T + 'a9')), out)
short = _kavrendil.Reasoner.load_in(sys.argv[1], 'short.ofn', profile=profile)
out.append(short.classify()['inferred_axioms'])
out.append(short.is_entailed(subject=T + 'a0', property=T + 'p', object=T + 'a30'))
print(json.dumps(out))
"""


def transitive_chain(n):
    return "\n".join(["Prefix(:=<http://example.org/t#>)", "Ontology(<http://example.org/t>",
                      "TransitiveObjectProperty(:p)"]
                     + [f"ObjectPropertyAssertion(:p :a{i} :a{i + 1})" for i in range(n)] + [")"])


@needs_loading
@pytest.mark.parametrize("profile", ["rl", "rdfs"])
def test_ctrl_c_ends_a_long_rule_materialisation(tmp_path, profile):
    (tmp_path / "long.ofn").write_text(transitive_chain(3000))
    (tmp_path / "short.ofn").write_text(transitive_chain(30))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    reference = _kavrendil.Reasoner(path=str(tmp_path / "short.ofn"), profile=profile, trusted=True)
    # 30 links: every pair i < j of the 31 individuals, less the 30 told.
    assert reference.classify()["inferred_axioms"] == 31 * 30 // 2 - 30
    done = subprocess.run([sys.executable, "-c", RULES_SCRIPT, str(tmp_path), profile], capture_output=True,
                          text=True, env=env, timeout=900, check=True)
    assert json.loads(done.stdout) == ["interrupted", True] * 3 + [31 * 30 // 2 - 30, True]


# Loads of a 50 MB document (two million axioms over three thousand classes)
# and of a snapshot of half a million axioms (read again and again until the
# Ctrl-C lands), each Ctrl-C'd a fifth of a second in: no Reasoner or
# Ontology is made, a name bound before keeps its object, and the same file
# then loads whole.
LOAD_SCRIPT = PRELUDE + r"""
d = sys.argv[1]
with open(os.path.join(d, 'big.json')) as f:
    text = f.read()
out = []
small = kept = _kavrendil.Ontology.load_in(d, 'small.ofn')
before = small.to_json()

def replace_kept():
    global kept
    kept = _kavrendil.Ontology.load_in(d, 'big.ofn')

def json_loads():
    # The snapshot reads within a fifth of a second on a fast machine, before
    # the first Ctrl-C: it is read again until one lands (a minute at most).
    end = time.monotonic() + 60
    while time.monotonic() < end:
        _kavrendil.Ontology.from_json_with_limits(text, max_json_bytes=len(text))

interrupt_each((lambda: _kavrendil.Reasoner.load_in(d, 'big.ofn'),
                lambda: _kavrendil.Reasoner(path=os.path.join(d, 'big.ofn'), trusted=True),
                replace_kept, json_loads), out, delay=0.2)
out.append(kept is small and kept.to_json() == before)
out.append(_kavrendil.Ontology.load_in(d, 'big.ofn').axiom_count)
out.append(_kavrendil.Ontology.from_json_with_limits(text, max_json_bytes=len(text)).axiom_count)
print(json.dumps(out))
"""


def subclass_chain_json(n):
    entities = ",".join(f'{{"iri":"http://example.org/t#C{i}","kind":"Class"}}' for i in range(n + 1))
    axioms = ",".join(f'{{"SubClassOf":{{"subclass":"http://example.org/t#C{i}",'
                      f'"superclass":"http://example.org/t#C{i + 1}"}}}}' for i in range(n))
    return f'{{"format_version":4,"entities":[{entities}],"axioms":[{axioms}]}}'


@needs_loading
def test_ctrl_c_ends_a_long_load(tmp_path):
    with open(tmp_path / "big.ofn", "w") as f:
        f.write("Prefix(:=<http://example.org/t#>)\nOntology(<http://example.org/t>\n")
        f.writelines(f"SubClassOf(:C{i // 1000} :D{i % 1000})\n" for i in range(2000000))
        f.write(")\n")
    (tmp_path / "big.json").write_text(subclass_chain_json(500000))
    (tmp_path / "small.ofn").write_text(SMALL)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", LOAD_SCRIPT, str(tmp_path)], capture_output=True, text=True,
                          env=env, timeout=900, check=True)
    assert json.loads(done.stdout) == ["interrupted", True] * 4 + [True, 2000000, 500000]
