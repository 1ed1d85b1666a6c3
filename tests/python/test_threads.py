"""Objects are bound to their thread; reasoning lets other threads run."""
import sys
import threading

import pytest

import _kavrendil
from conftest import needs_explain, needs_reasoning, needs_snapshot, zoo


def run_in_thread(fn):
    box = {}

    def target():
        try:
            box["value"] = fn()
        except BaseException as e:  # noqa: BLE001
            box["error"] = e

    t = threading.Thread(target=target)
    t.start()
    t.join()
    return box


def builder_with(n):
    b = _kavrendil.OntologyBuilder()
    for i in range(n):
        b.subclass_of(zoo(f"C{i}"), zoo(f"C{i + 1}"))
    return b


@pytest.mark.parametrize(
    "make,call,type_text",
    [
        (lambda: _kavrendil.OntologyBuilder(), lambda o: o.add_class(zoo("A")), "_kavrendil::ontology::PyOntologyBuilder"),
        (lambda: _kavrendil.OntologyBuilder().build(), lambda o: o.entity_count, "_kavrendil::ontology::PyOntology"),
        (
            lambda: _kavrendil.Reasoner(ontology=_kavrendil.OntologyBuilder().build()),
            lambda o: o.taxonomy,
            "_kavrendil::reasoner::PyReasoner",
        ),
        (
            lambda: _kavrendil.Reasoner(ontology=_kavrendil.OntologyBuilder().build()),
            lambda o: o.add_subclass_of(zoo("A"), zoo("B")),
            "_kavrendil::reasoner::PyReasoner",
        ),
    ],
)
def test_use_from_another_thread_is_refused(make, call, type_text):
    obj = make()
    box = run_in_thread(lambda: call(obj))
    err = box["error"]
    # Derives from BaseException only: `except Exception` does not swallow it.
    assert not isinstance(err, Exception)
    assert f"{type_text} is unsendable, but sent to another thread" in str(err)
    # The owning thread still uses it normally.
    call(obj)


def test_ontology_argument_from_another_thread_is_refused():
    onto = _kavrendil.OntologyBuilder().build()
    box = run_in_thread(lambda: _kavrendil.Reasoner(ontology=onto))
    assert "_kavrendil::ontology::PyOntology is unsendable" in str(box["error"])


@pytest.mark.parametrize(
    "make,type_text",
    [
        (lambda: builder_with(3), "_kavrendil::ontology::PyOntologyBuilder"),
        (lambda: builder_with(3).build(), "_kavrendil::ontology::PyOntology"),
        (lambda: _kavrendil.Reasoner(ontology=builder_with(3).build()), "_kavrendil::reasoner::PyReasoner"),
    ],
)
def test_drop_on_another_thread_reports_unraisable(make, type_text):
    box = run_in_thread(make)
    obj = box["value"]
    seen = []
    old = sys.unraisablehook
    sys.unraisablehook = seen.append
    try:
        del obj, box
    finally:
        sys.unraisablehook = old
    assert len(seen) == 1
    assert type(seen[0].exc_value) is RuntimeError
    assert str(seen[0].exc_value) == f"{type_text} is unsendable, but is being dropped on another thread"


def current_rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc")
def test_drop_on_another_thread_frees_memory():
    def make():
        b = builder_with(20000)
        return b, b.build()

    old = sys.unraisablehook
    sys.unraisablehook = lambda u: None
    try:
        box = run_in_thread(make)
        del box
        start = current_rss()
        for _ in range(15):
            box = run_in_thread(make)
            del box
        grown = current_rss() - start
    finally:
        sys.unraisablehook = old
    # Each dropped ontology holds several megabytes; keeping them would grow
    # the process by far more than this.
    assert grown < 40 * 1024 * 1024


def calls_letting_other_threads_run(call, enough=3, most=100):
    """How many calls let a spinning Python thread run, calling until `enough`
    did (at most `most` calls: on a loaded machine a short call may end before
    the spinning thread gets a core). With a very long switch interval that
    thread only runs when the calling thread gives up the interpreter lock."""
    counter = [0]
    stop = threading.Event()

    def spin():
        import time

        while not stop.is_set():
            counter[0] += 1
            time.sleep(0)  # hand the lock back so the main thread can finish

    old = sys.getswitchinterval()
    t = threading.Thread(target=spin)
    t.start()
    try:
        sys.setswitchinterval(1000)
        progressed = 0
        for _ in range(most):
            if progressed >= enough:
                break
            before = counter[0]
            call()
            if counter[0] > before:
                progressed += 1
    finally:
        sys.setswitchinterval(old)
        stop.set()
        t.join()
    return progressed


@needs_reasoning
def test_other_threads_run_while_classify_works(monkeypatch):
    """classify gives up the interpreter lock around the engine run."""
    # Every classify runs the engine: an answer kept from the last run would
    # hold the lock for too short a time to show anything.
    monkeypatch.setenv("KAVRENDIL_NO_REUSE", "1")
    # Two superclasses each: every class is saturated on its own (a plain
    # chain is read through its superclasses and takes no time at all).
    b = builder_with(600)
    for i in range(600):
        b.subclass_of(zoo(f"C{i}"), zoo(f"C{i + 2}"))
    r = _kavrendil.Reasoner(ontology=b.build(), profile="el")
    r.classify()
    # A switch requested before the interval changed can let the thread run
    # once; more than that means classify let go of the lock.
    assert calls_letting_other_threads_run(r.classify) >= 3


def el_text(n):
    """An EL ontology whose classes each have two superclasses and an
    existential, with an individual in every tenth class."""
    lines = [f"Prefix(:=<{zoo('')}>)", "Ontology(<http://example.org/zoo>"]
    for i in range(n):
        lines.append(f"SubClassOf(:C{i} :C{(i * 7 + 1) % n})")
        lines.append(f"SubClassOf(:C{i} ObjectSomeValuesFrom(:r :C{(i * 13 + 5) % n}))")
        if i % 10 == 0:
            lines.append(f"ClassAssertion(:C{i} :i{i})")
    return "\n".join(lines + [")"])


@needs_reasoning
@needs_explain
@needs_snapshot
def load_ontology(d):
    return _kavrendil.Ontology.load_in(str(d), "big.ofn")


def classified(d):
    r = _kavrendil.Reasoner.load_in(str(d), "big.ofn", profile="el")
    r.classify()  # a query then answers from the kept taxonomy
    return r


# (classes, what is made first, the call that must let other threads run).
# Explanations grow fast with the ontology: a small one takes long enough.
@pytest.mark.parametrize(
    "classes,setup,call",
    [
        (1500, None, lambda d, _: load_ontology(d)),
        (1500, None, lambda d, _: _kavrendil.Reasoner.load_in(str(d), "big.ofn", profile="el")),
        (1500, load_ontology, lambda d, o: o.to_json()),
        (1500, lambda d: load_ontology(d).to_json(), lambda d, j: _kavrendil.Ontology.from_json(j)),
        (1500, classified, lambda d, r: r.query(f"Type(?x, {zoo('C1')})")),
        (150, classified, lambda d, r: r.explain()),
    ],
    ids=["Ontology.load_in", "Reasoner.load_in", "to_json", "from_json", "query", "explain"],
)
def test_other_threads_run_while_reading_querying_and_explaining(tmp_path, classes, setup, call, monkeypatch):
    # Every query runs the engine: instances kept from the last one would
    # hold the lock for too short a time to show anything.
    monkeypatch.setenv("KAVRENDIL_NO_REUSE", "1")
    (tmp_path / "big.ofn").write_text(el_text(classes))
    obj = setup(tmp_path) if setup else None
    assert calls_letting_other_threads_run(lambda: call(tmp_path, obj)) >= 3
