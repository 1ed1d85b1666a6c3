"""A reasoner reuses what its earlier runs computed (taxonomy, the engine's
incremental state); every answer must equal the one a reasoner without reuse
(KAVRENDIL_NO_REUSE=1) gives for the same sequence of calls."""

import json
import warnings

import pytest

from conftest import DATA_DIR, SHARED_DATA_DIR, needs_reasoning

pytestmark = needs_reasoning

CONFORMANCE = SHARED_DATA_DIR / "owl2-conformance"
NEW = "urn:reuse#New"
PROP = "urn:reuse#p"
IND = "urn:reuse#a"


def ontologies():
    out = []
    for sub in ("python", "facade"):
        for p in sorted((DATA_DIR / sub).glob("*.ofn")):
            if p.name != "broken.ofn":
                out.append(pytest.param(p, id=f"{sub}/{p.name}"))
    manifest = CONFORMANCE / "manifest.json"
    if manifest.exists():
        for i, c in enumerate(json.loads(manifest.read_text())):
            premise = next(iter(c["files"].get("premise", [])), None)
            # Every EL case, and a spread of the others (without the tableau
            # stress cases, which only take time here).
            spread = i % 10 == 5 and "description-logic" not in c["id"]
            if premise is not None and ("EL" in c.get("profiles", []) or spread):
                out.append(pytest.param(CONFORMANCE / c["dir"] / premise, id=c["id"]))
    return out


def canonical(value):
    """Lists the engines fill from hash maps come in no fixed order; compare
    them as sorted lists."""
    if isinstance(value, dict):
        return {k: canonical(v) for k, v in value.items()}
    if isinstance(value, list):
        return sorted((canonical(v) for v in value), key=repr)
    return value


def outcome(call):
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        try:
            value = ("ok", canonical(call()))
        except Exception as e:  # noqa: BLE001 - errors are compared too
            value = ("error", type(e).__name__, str(e))
    return value, [str(w.message) for w in seen if "unsandboxed" not in str(w.message)]


def classes_of(report):
    if not isinstance(report, dict):
        return []
    names = {iri for pair in report.get("subsumptions", []) for iri in pair}
    names.update(iri for group in report.get("equivalences", []) for iri in group)
    return sorted(names)[:4]


def script(make, classes):
    """The calls, in order, on one reasoner; each recorded with its warnings."""
    import _kavrendil  # noqa: F401

    r = make()
    pairs = [(a, b) for a in classes for b in classes if a != b][:6]
    sup = classes[0] if classes else "urn:reuse#Missing"
    steps = [
        # Consistency before and after a classification, asked twice, in
        # both forms: a kept verdict must answer as a check would.
        lambda: r.check_consistency(),
        lambda: r.is_consistent(),
        lambda: r.classify(),
        lambda: r.check_consistency(),
        lambda: r.check_consistency(),
        lambda: r.classify(),
        *[(lambda a=a, b=b: r.is_entailed(a, b)) for a, b in pairs],
        lambda: r.taxonomy,
        lambda: r.query(f"SubClassOf(?x, <{sup}>)"),
        lambda: r.check_consistency(),
        *[(lambda a=a, b=b: r.is_entailed(sub=a, sup=b)) for a, b in pairs[:2]],
        lambda: r.query(f"Type(?x, <{sup}>)"),
        lambda: r.is_consistent(),
        lambda: r.add_subclass_of(NEW, sup),
        lambda: r.check_consistency(),
        lambda: r.is_entailed(NEW, sup),
        lambda: r.is_consistent(),
        lambda: r.classify(),
        lambda: r.classify(),
        lambda: r.add_axiom_json({"SubClassOf": {"subclass": sup, "superclass": NEW}}),
        lambda: r.classify(),
        lambda: r.is_entailed(sup, NEW),
        lambda: r.remove_subclass_of(NEW, sup),
        lambda: r.is_entailed(NEW, sup),
        lambda: r.classify(),
        lambda: r.taxonomy,
        # What routing learned of the earlier revision must not answer for
        # this one.
        lambda: r.add_axiom_json({"ObjectPropertyRange": {"property": PROP, "range": NEW}}),
        *[(lambda a=a, b=b: r.is_entailed(a, b)) for a, b in pairs[:2]],
        lambda: r.is_entailed(sup, NEW),
        lambda: r.query(f"SubClassOf(?x, <{NEW}>)"),
        lambda: r.check_consistency(),
        # A disjointness that makes the ontology inconsistent where an
        # individual is in both: a kept "consistent" must not survive it.
        lambda: r.add_axiom_json({"ClassAssertion": {"class": NEW, "individual": IND}}),
        lambda: r.add_axiom_json({"ClassAssertion": {"class": sup, "individual": IND}}),
        lambda: r.add_axiom_json({"DisjointClasses": [NEW, sup]}),
        lambda: r.check_consistency(),
        lambda: r.is_consistent(),
        lambda: r.check_consistency(),
    ]
    return [outcome(step) for step in steps]


@pytest.mark.parametrize("path", ontologies())
@pytest.mark.parametrize("incremental", [False, True], ids=["full", "incremental"])
@pytest.mark.parametrize("shared", [False, True], ids=["file", "shared"])
def test_reuse_answers_like_fresh_runs(path, incremental, shared, monkeypatch):
    import _kavrendil

    def make():
        if shared:
            onto = _kavrendil.Ontology.load_in(str(path.parent), path.name)
            return _kavrendil.Reasoner(ontology=onto, incremental=incremental)
        return _kavrendil.Reasoner.load_in(str(path.parent), path.name, incremental=incremental)

    try:
        make()
    except Exception as e:  # noqa: BLE001
        pytest.skip(f"not loadable here: {e}")
    monkeypatch.setenv("KAVRENDIL_NO_REUSE", "1")
    first, _ = outcome(lambda: make().classify())
    classes = classes_of(first[1]) if first[0] == "ok" else []
    fresh = script(make, classes)
    monkeypatch.delenv("KAVRENDIL_NO_REUSE")
    reused = script(make, classes)
    for i, (want, got) in enumerate(zip(fresh, reused)):
        assert got == want, f"call {i}"
