import os
import pathlib
import shutil

import pytest

DATA_DIR = pathlib.Path(__file__).resolve().parent.parent / "data"
PY_DATA_DIR = DATA_DIR / "python"
SHARED_DATA_DIR = pathlib.Path(
    os.environ.get("KAVRENDIL_SHARED_DATA", pathlib.Path(__file__).resolve().parents[3] / "shared" / "data")
)

ZOO = "http://example.org/zoo#"


def zoo(name):
    return ZOO + name


def reaches(report, sub, sup):
    """Whether a taxonomy report's pairs and groups lead from sub up to sup."""
    up = {}
    for a, b in report["subsumptions"]:
        up.setdefault(a, set()).add(b)
    for group in report["equivalences"]:
        for a in group:
            up.setdefault(a, set()).update(set(group) - {a})
    seen, stack = set(), [sub]
    while stack:
        for y in up.get(stack.pop(), ()):
            if y not in seen:
                seen.add(y)
                stack.append(y)
    return sup in seen


@pytest.fixture(autouse=True)
def collect_garbage():
    """Objects left in reference cycles are collected on this thread, not by
    whichever thread a later test happens to run the collector on (the
    module's objects report a drop on a foreign thread)."""
    yield
    import gc

    gc.collect()


@pytest.fixture
def dl_pool_takes_jobs():
    """Waits until the process-wide DL worker pool takes a job: a budget an
    earlier test ran out of leaves its job's worker running until the job
    sees its cancellation, and the pool refuses every job ("saturated") while
    such workers fill it. The probe is a small question under a budget (so on
    the pool), asked of a fresh ontology each time (so never answered from a
    reuse cache). Tests that run a budget out on purpose do so in a process of
    their own."""
    import time

    import _kavrendil

    end = time.monotonic() + 120
    while True:
        b = _kavrendil.OntologyBuilder()
        b.subclass_of(ZOO + "A", ZOO + "B")
        try:
            _kavrendil.Reasoner(ontology=b.build(), profile="dl", budget_secs=120).is_consistent()
            return
        except _kavrendil.IncompleteReasoningError as e:
            if "saturated" not in str(e) or time.monotonic() > end:
                raise
        time.sleep(0.05)


@pytest.fixture
def zoo_dir(tmp_path):
    """A directory holding copies of the small fixture ontologies."""
    for f in PY_DATA_DIR.iterdir():
        shutil.copy(f, tmp_path / f.name)
    return tmp_path


@pytest.fixture
def zoo_reasoner(zoo_dir):
    import _kavrendil

    return _kavrendil.Reasoner.load_in(str(zoo_dir), "zoo.ofn", profile="el")


# Components land one by one; a test that needs one not yet in the build is
# skipped with the reason.
def _works(fn):
    import _kavrendil  # noqa: F401

    try:
        fn()
    except Exception as e:  # noqa: BLE001
        text = str(e)
        return "not available in this build" not in text and text != "reasoning not yet implemented" and (
            text != "explanation generation not yet implemented"
        )
    return True


def _load():
    import _kavrendil

    _kavrendil.Reasoner.load_in(str(PY_DATA_DIR), "zoo.ofn")


def _snapshot():
    import _kavrendil

    _kavrendil.OntologyBuilder().build().to_json()


def _classify():
    import _kavrendil

    b = _kavrendil.OntologyBuilder()
    b.subclass_of(zoo("Dog"), zoo("Animal"))
    _kavrendil.Reasoner(ontology=b.build(), profile="el").classify()


def _explain():
    import _kavrendil

    b = _kavrendil.OntologyBuilder()
    b.subclass_of(zoo("Dog"), zoo("Animal"))
    _kavrendil.Reasoner(ontology=b.build(), profile="el").explain()


def _axiom_json():
    import _kavrendil

    r = _kavrendil.Reasoner(ontology=_kavrendil.OntologyBuilder().build())
    r.add_axiom_json({"SubClassOf": {"subclass": zoo("A"), "superclass": zoo("B")}})


def _consistency():
    import _kavrendil

    b = _kavrendil.OntologyBuilder()
    b.subclass_of(zoo("Dog"), zoo("Animal"))
    if not _kavrendil.Reasoner(ontology=b.build(), profile="el").check_consistency()["complete"]:
        raise RuntimeError("reasoning not yet implemented")


def _auto():
    import _kavrendil

    _kavrendil.Reasoner.load_in(str(PY_DATA_DIR), "zoo_tbox.ofn").classify()


HAS_LOADING = _works(_load)
HAS_SNAPSHOT = _works(_snapshot)
HAS_REASONING = _works(_classify)
HAS_EXPLAIN = _works(_explain)
HAS_JSON = _works(_axiom_json)
HAS_CONSISTENCY = HAS_REASONING and _works(_consistency)
HAS_AUTO = HAS_REASONING and HAS_LOADING and _works(_auto)

needs_loading = pytest.mark.skipif(not HAS_LOADING, reason="ontology loading is not part of this build yet")
needs_snapshot = pytest.mark.skipif(not HAS_SNAPSHOT, reason="JSON snapshots are not part of this build yet")
needs_reasoning = pytest.mark.skipif(not HAS_REASONING, reason="the reasoning front door is not part of this build yet")
needs_explain = pytest.mark.skipif(not HAS_EXPLAIN, reason="EL explanations are not part of this build yet")
needs_json = pytest.mark.skipif(not HAS_JSON, reason="the JSON reader is not part of this build yet")
needs_consistency = pytest.mark.skipif(
    not HAS_CONSISTENCY, reason="EL consistency checking is not part of this build yet"
)
needs_auto = pytest.mark.skipif(not HAS_AUTO, reason="profile detection for 'auto' is not part of this build yet")
