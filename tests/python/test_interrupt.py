"""Ctrl-C during a long engine run ends it as KeyboardInterrupt, on the
calling thread and under a budget alike, and leaves the module and the
reasoner ready for the next question."""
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

def interrupt_each(calls, out):
    # Ctrl-C a second into each call: how it ended, and whether in time.
    for call in calls:
        threading.Timer(1.0, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
        start = time.monotonic()
        try:
            call()
            out.append('finished')
        except KeyboardInterrupt:
            out.append('interrupted')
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
    assert json.loads(done.stdout) == ["interrupted", True] * 3 + [True, True, "interrupted"]


# The EL saturation of existential cycles over a transitive property: at
# twelve thousand classes it runs for over a minute on either road (the DL
# road saturates with the EL engine before its tableau), and Ctrl-C after a
# second ends it. The same questions on a short chain then get the answers
# of a process never interrupted.
EL_SCRIPT = PRELUDE + r"""
profile, budget = sys.argv[2], None if sys.argv[3] == 'none' else int(sys.argv[3])
out = []
r = _kavrendil.Reasoner.load_in(sys.argv[1], 'slow.ofn', profile=profile, budget_secs=budget)
interrupt_each((r.classify, r.check_consistency), out)
short = _kavrendil.Reasoner.load_in(sys.argv[1], 'short.ofn', profile=profile)
out.append(short.classify()['subsumption_count'])
out.append(short.check_consistency())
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
    done = subprocess.run([sys.executable, "-c", EL_SCRIPT, str(tmp_path), profile, budget], capture_output=True,
                          text=True, env=env, timeout=900, check=True)
    assert json.loads(done.stdout) == ["interrupted", True] * 2 + expected
