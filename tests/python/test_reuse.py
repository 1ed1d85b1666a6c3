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
IND2 = "urn:reuse#b"
SUPER = "urn:reuse#q"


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
        # Property values read from a kept materialisation must follow the
        # additions of each revision.
        lambda: r.add_axiom_json({"ObjectPropertyAssertion": {"subject": IND, "property": PROP, "object": IND}}),
        lambda: r.is_entailed(subject=IND, property=PROP, object=IND),
        lambda: r.add_axiom_json({"ObjectPropertyAssertion": {"subject": IND2, "property": PROP, "object": IND}}),
        lambda: r.is_entailed(subject=IND, property=PROP, object=IND2),
        lambda: r.is_entailed(subject=IND2, property=SUPER, object=IND),
        lambda: r.add_axiom_json({"SubObjectPropertyOf": {"sub_property": PROP, "super_property": SUPER}}),
        lambda: r.is_entailed(subject=IND2, property=SUPER, object=IND),
        lambda: r.is_entailed(subject=IND, property=SUPER, object=IND2),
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


def generated_el(path, n, seed):
    """An is-a tree with second parents, existentials and definitions, in
    functional syntax (the shape of a large terminology, small)."""
    import random

    rng = random.Random(seed)
    ns = "urn:gen#"
    lines = [f"Prefix(:=<{ns}>)", f"Ontology(<{ns[:-1]}>"]
    lines += [f"Declaration(Class(:C{i}))" for i in range(n)]
    lines += [f"Declaration(ObjectProperty(:p{i}))" for i in range(3)]
    lines.append("SubObjectPropertyOf(:p1 :p0)")
    lines.append("TransitiveObjectProperty(:p0)")
    for i in range(1, n):
        lines.append(f"SubClassOf(:C{i} :C{(i - 1) // 3})")
        if i > 8 and rng.random() < 0.3:
            lines.append(f"SubClassOf(:C{i} :C{rng.randrange(max(0, i - 20), i)})")
        if rng.random() < 0.2:
            lines.append(f"SubClassOf(:C{i} ObjectSomeValuesFrom(:p{rng.randrange(3)} :C{rng.randrange(i)}))")
        if rng.random() < 0.08:
            lines.append(
                f"EquivalentClasses(:C{i} ObjectIntersectionOf(:C{(i - 1) // 3} "
                f"ObjectSomeValuesFrom(:p{rng.randrange(3)} :C{rng.randrange(n)})))"
            )
    lines.append(")")
    path.write_text("\n".join(lines) + "\n")
    return [f"{ns}C{i}" for i in range(n)]


def incremental_script(make, classes, seed):
    """Additions of every kind the binding offers, one or two at a time, each
    followed by what reads the result: classify (twice), the consistency
    calls with no check before them, entailments and the taxonomy; then a
    removal, a cycle (new equivalences) and a clash."""
    import random

    rng = random.Random(seed)
    r = make()
    pick = lambda: classes[rng.randrange(len(classes))]  # noqa: E731
    steps = [lambda: r.classify()]
    for k in range(8):
        a, b, c = pick(), pick(), pick()
        new = f"{NEW}{k}"
        adds = [
            lambda new=new, b=b: r.add_subclass_of(new, b),
            lambda a=a, b=b: r.add_subclass_of(a, b),
            lambda a=a, new=new: r.add_axiom_json({"SubClassOf": {"subclass": a, "superclass": new}}),
            lambda c=c: r.add_axiom_json({"ObjectPropertyDomain": {"property": PROP, "domain": c}}),
            lambda c=c: r.add_axiom_json({"ObjectPropertyRange": {"property": PROP, "range": c}}),
            lambda a=a, k=k: r.add_axiom_json({"ClassAssertion": {"class": a, "individual": f"{IND}{k}"}}),
        ]
        steps += [adds[k % len(adds)], adds[(3 * k + 1) % len(adds)]]
        steps += [
            lambda: r.classify(),
            lambda: r.classify(),
            lambda: r.check_consistency(),
            lambda: r.is_consistent(),
            lambda a=a, b=b: r.is_entailed(a, b),
            lambda a=a, new=new: r.is_entailed(a, new),
            lambda: r.taxonomy,
        ]
        # Straight to an entailment after an addition, and consistency first.
        steps += [lambda c=c: r.add_subclass_of(f"{NEW}e{k}", c), lambda c=c, k=k: r.is_entailed(f"{NEW}e{k}", c)]
        steps += [lambda b=b: r.add_subclass_of(f"{NEW}f{k}", b), lambda: r.is_consistent(), lambda: r.classify()]
    a, b = classes[1], classes[2]
    steps += [
        lambda: r.add_subclass_of(a, b),
        lambda: r.add_subclass_of(b, a),  # a cycle: a and b equivalent
        lambda: r.classify(),
        lambda: r.check_consistency(),
        lambda: r.remove_subclass_of(b, a),
        lambda: r.classify(),
        lambda: r.add_axiom_json({"ClassAssertion": {"class": a, "individual": IND}}),
        lambda: r.add_axiom_json({"ClassAssertion": {"class": b, "individual": IND}}),
        lambda: r.add_axiom_json({"DisjointClasses": [a, b]}),
        lambda: r.classify(),
        lambda: r.check_consistency(),
        lambda: r.add_subclass_of(f"{NEW}z", a),
        lambda: r.classify(),
        lambda: r.is_consistent(),
    ]
    out = []
    for step in steps:
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            try:
                # Uncanonicalised: the order of every list must be the same too.
                value = ("ok", step())
            except Exception as e:  # noqa: BLE001 - errors are compared too
                value = ("error", type(e).__name__, str(e))
        out.append((value, [str(w.message) for w in seen]))
    return out


@pytest.mark.parametrize("source", ["generated", "zoo.ofn", "pets.ofn"])
@pytest.mark.parametrize("shared", [False, True], ids=["file", "shared"])
def test_incremental_additions_answer_like_fresh_runs(source, shared, tmp_path, monkeypatch):
    """An incremental reasoner keeps its taxonomy up to date row by row, answers
    a classify after a classify from what it kept, and a consistency check
    after a classify from the classification: all as fresh runs answer."""
    import _kavrendil

    if source == "generated":
        path = tmp_path / "gen.ofn"
        classes = generated_el(path, 1200, 5)
    else:
        path = DATA_DIR / ("python" if source == "zoo.ofn" else "facade") / source
        report = _kavrendil.Reasoner.load_in(str(path.parent), path.name).classify()
        classes = sorted({iri for pair in report["subsumptions"] for iri in pair})
        assert classes

    def make():
        if shared:
            return _kavrendil.Reasoner(ontology=_kavrendil.Ontology.load_in(str(path.parent), path.name), incremental=True)
        return _kavrendil.Reasoner.load_in(str(path.parent), path.name, incremental=True)

    monkeypatch.setenv("KAVRENDIL_NO_REUSE", "1")
    fresh = incremental_script(make, classes, 11)
    monkeypatch.delenv("KAVRENDIL_NO_REUSE")
    reused = incremental_script(make, classes, 11)
    assert len(fresh) == len(reused)
    for i, (want, got) in enumerate(zip(fresh, reused)):
        assert got == want, f"call {i}"


def spoil(report):
    """Changes every mutable part of a taxonomy report in place."""
    for key in ("subsumptions", "equivalences", "unsatisfiable"):
        items = report[key]
        for item in items:
            if isinstance(item, list):
                item[0] = "urn:spoiled#x"
                item.append("urn:spoiled#y")
        items.append(["urn:spoiled#a", "urn:spoiled#b"])
        items.reverse()
    report["status"] = "spoiled"
    report["subsumption_count"] = -1
    report["extra"] = True


@pytest.mark.parametrize("incremental", [False, True], ids=["full", "incremental"])
def test_changing_a_returned_report_changes_no_later_answer(incremental):
    """Answers kept or rebuilt from a kept run share nothing a caller could
    change: a report changed in place leaves the next ones as they were."""
    import copy

    import _kavrendil

    r = _kavrendil.Reasoner.load_in(str(DATA_DIR / "python"), "zoo.ofn", incremental=incremental)
    first = r.classify()
    want = copy.deepcopy(first)
    assert want["subsumptions"] and want["equivalences"]
    spoil(first)
    again = r.classify()
    assert again == want
    kept = r.taxonomy
    assert kept == want
    spoil(again)
    spoil(kept)
    assert r.taxonomy == want
    assert r.classify() == want
    # After an addition and an incremental classify, and a classify answered
    # from that run.
    r.add_subclass_of(NEW, want["subsumptions"][0][1])
    grown = r.classify()
    want_grown = copy.deepcopy(grown)
    assert [NEW, want["subsumptions"][0][1]] in want_grown["subsumptions"]
    spoil(grown)
    assert r.classify() == want_grown
    assert r.taxonomy == want_grown


def swap_pair(report):
    report["subsumptions"][0][1], report["subsumptions"][-1][1] = (
        report["subsumptions"][-1][1],
        report["subsumptions"][0][1],
    )


def reverse_pairs(report):
    report["subsumptions"].reverse()


def grow_pair(report):
    report["subsumptions"][0].append("urn:spoiled#y")


def shrink_pair(report):
    del report["subsumptions"][-1][1]


def nest_pair(report):
    report["subsumptions"][0][0] = report["subsumptions"][0]


@pytest.mark.parametrize("change", [None, swap_pair, reverse_pairs, grow_pair, shrink_pair, nest_pair, spoil])
def test_reports_let_go_lend_their_lists_without_sharing_them(change, tmp_path):
    """An incremental reasoner builds a report from the pair lists of reports
    nobody holds any more: one still held, or changed before it was let go,
    must not show up in a later report as it is."""
    import copy

    import _kavrendil

    path = tmp_path / "gen.ofn"
    classes = generated_el(path, 300, 3)
    r = _kavrendil.Reasoner.load_in(str(tmp_path), "gen.ofn", incremental=True)
    fresh = _kavrendil.Reasoner.load_in(str(tmp_path), "gen.ofn")
    want = copy.deepcopy(r.classify())
    held = []
    for k in range(6):
        report = r.classify()
        if change is not None:
            change(report)
        pair = report["subsumptions"][k]
        held.append((pair, list(pair)))
        del report, pair
        # As a loop that reassigns its result: the last report is still held
        # while the next one is built.
        for _ in range(2):
            last = r.classify()
            assert last == want, f"round {k}"
            assert not {id(p) for p in last["subsumptions"]} & {id(p) for p, _ in held}
        if change is not None:
            change(last)
        del last
        r.add_subclass_of(f"{NEW}{k}", classes[(37 * k) % len(classes)])
        fresh.add_subclass_of(f"{NEW}{k}", classes[(37 * k) % len(classes)])
        want = fresh.classify()
        assert r.classify() == want, f"after addition {k}"
        assert r.taxonomy == want
    for pair, was in held:
        assert pair == was
        assert all(pair is not p for p in r.classify()["subsumptions"])


def test_taxonomy_and_queries_survive_a_failed_question(monkeypatch):
    """The taxonomy a question borrows comes back when the question fails: the
    reasoner still shows it, and queries after questions answer as without
    reuse."""
    import _kavrendil

    def calls():
        r = _kavrendil.Reasoner.load_in(str(DATA_DIR / "python"), "zoo.ofn")
        report = r.classify()
        sub, sup = report["subsumptions"][0]
        out = [r.taxonomy == report]
        for step in (
            lambda: r.is_entailed("urn:missing#A", sup),
            lambda: r.is_entailed(sub, "urn:missing#B"),
        ):
            out.append(outcome(step))
            out.append(r.taxonomy == report)
        out.append(outcome(lambda: r.query(f"SubClassOf(?x, {sup})")))
        for _ in range(3):
            out.append(outcome(lambda: r.is_entailed(sub, sup)))
            out.append(r.taxonomy)
            out.append(outcome(lambda: r.query(f"SubClassOf(?x, {sup})")))
            out.append(r.taxonomy == report)
        out.append(outcome(lambda: r.is_entailed("urn:missing#A", sup)))
        out.append(r.taxonomy == report)
        return out

    monkeypatch.setenv("KAVRENDIL_NO_REUSE", "1")
    fresh = calls()
    monkeypatch.delenv("KAVRENDIL_NO_REUSE")
    reused = calls()
    assert fresh[0] and fresh[2] and fresh[4]
    assert fresh[5][0][0] == "ok" and fresh[5][0][1]
    assert reused == fresh



T = "urn:thing#"


def thing_file(tmp_path, body):
    path = tmp_path / "thing.ofn"
    path.write_text(f"Prefix(:=<{T}>)\nOntology(<urn:thing>\nDeclaration(Class(:A))\nDeclaration(Class(:B))\n"
                    f"Declaration(Class(:C))\nDeclaration(ObjectProperty(:p))\n{body}\n)\n")
    return path


# (told axioms, an addition as axiom JSON and as told axiom): a reflexive
# property's domain holds everything, so the addition makes A equivalent to
# an owl:Thing the ontology does not name; with clashing individuals every
# class is empty instead.
THING_CASES = [
    ("ReflexiveObjectProperty(:p) SubClassOf(:B :C)",
     ({"ObjectPropertyDomain": {"property": T + "p", "domain": T + "A"}}, "ObjectPropertyDomain(:p :A)")),
    ("ReflexiveObjectProperty(:p) ObjectPropertyDomain(:p ObjectIntersectionOf(:A :B)) DifferentIndividuals(:i :i)",
     None),
]


@pytest.mark.parametrize("body,addition", THING_CASES)
def test_classes_equivalent_to_owl_thing_answer_like_a_fresh_reasoner(tmp_path, body, addition):
    import _kavrendil

    def answers(r):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return canonical(r.classify()), canonical(r.query(f"SubClassOf(?x, {T}A)"))

    path = thing_file(tmp_path, body)
    live = _kavrendil.Reasoner.load_in(str(tmp_path), path.name, profile="el", incremental=True)
    answers(live)
    if addition:
        live.add_axiom_json(addition[0])
        thing_file(tmp_path, body + " " + addition[1])
    got = answers(live)
    fresh = _kavrendil.Reasoner.load_in(str(tmp_path), path.name, profile="el", incremental=False)
    assert answers(fresh) == got


@pytest.mark.parametrize("incremental", [False, True], ids=["full", "incremental"])
def test_a_removal_takes_back_what_an_earlier_run_inferred_from_it(tmp_path, incremental):
    """The rules materialise A ⊑ C into the reasoner's copy; once B ⊑ C is
    removed nothing entails it (A = B = {x}, C empty is a model), on whatever
    road "auto" takes after the addition."""
    import _kavrendil

    path = thing_file(tmp_path, "SubClassOf(:A :B) SubClassOf(:B :C) SubClassOf(ObjectOneOf(:i) ObjectAllValuesFrom(:p :C))")
    r = _kavrendil.Reasoner.load_in(str(tmp_path), path.name, profile="auto", incremental=incremental)
    first = r.classify()
    # The rules' report, with the taxonomy beside it.
    assert "inferred_axioms" in first and [T + "B", T + "C"] in first["subsumptions"]
    r.add_subclass_of(T + "A", "http://www.w3.org/2002/07/owl#Thing")
    r.remove_subclass_of(T + "B", T + "C")
    assert r.is_entailed(T + "A", T + "C") is False
    assert r.classify()["subsumptions"] == [[T + "A", T + "B"]]


@pytest.mark.parametrize("profile", ["rl", "rdfs"])
def test_rule_road_queries_answer_like_fresh_runs(profile, tmp_path, monkeypatch):
    """The rule roads keep no taxonomy, so each query classifies first; the
    report of a run on the materialised copy is kept like a taxonomy. Queries,
    repeated classifications and additions answer as without reuse."""
    import _kavrendil

    ex = "http://example.org/zoo#"
    path = tmp_path / "rules.ofn"
    path.write_text(
        f"""Prefix(:=<{ex}>) Ontology(<http://example.org/zoo>
        Declaration(Class(:Animal)) Declaration(Class(:Mammal)) Declaration(Class(:Dog)) Declaration(Class(:Cat))
        Declaration(ObjectProperty(:eats)) Declaration(NamedIndividual(:rex)) Declaration(NamedIndividual(:bone))
        SubClassOf(:Mammal :Animal) SubClassOf(:Dog :Mammal) SubClassOf(:Cat :Mammal)
        ObjectPropertyDomain(:eats :Animal) ClassAssertion(:Dog :rex) ObjectPropertyAssertion(:eats :bone :rex))"""
    )

    def steps(r):
        return [
            lambda: r.classify(),
            lambda: r.query(f"Type(?x, {ex}Animal)"),
            lambda: r.query(f"Type(?x, {ex}Mammal)"),
            lambda: r.classify(),
            lambda: r.taxonomy,
            lambda: r.add_axiom_json({"ClassAssertion": {"individual": ex + "tom", "class": ex + "Cat"}}),
            lambda: r.query(f"Type(?x, {ex}Animal)"),
            lambda: r.classify(),
            lambda: r.query(f"Type(?x, {ex}Mammal)"),
            lambda: r.is_entailed(individual=ex + "tom", class_=ex + "Animal"),
            # Right after a classification, on the copy it left.
            lambda: r.classify(),
            lambda: r.check_consistency(),
            lambda: r.is_entailed(individual=ex + "bone", class_=ex + "Animal"),
            lambda: r.add_axiom_json({"ClassAssertion": {"individual": ex + "rex", "class": "http://www.w3.org/2002/07/owl#Nothing"}}),
            lambda: r.classify(),
            lambda: r.check_consistency(),
        ]

    def run():
        r = _kavrendil.Reasoner.load_in(str(path.parent), path.name, profile=profile)
        return [outcome(step) for step in steps(r)]

    monkeypatch.setenv("KAVRENDIL_NO_REUSE", "1")
    fresh = run()
    monkeypatch.delenv("KAVRENDIL_NO_REUSE")
    reused = run()
    assert reused == fresh
    assert fresh[6][0] == ("ok", [{"x": ex + "bone"}, {"x": ex + "rex"}, {"x": ex + "tom"}])
    # bone eats, so it lies in the domain; rex in owl:Nothing is a clash.
    assert [step[0] for step in fresh[-5:-3]] == [("ok", {"consistent": True, "complete": True}), ("ok", True)]
    assert fresh[-1][0] == ("ok", {"consistent": False, "complete": True})
