"""classify, consistency, entailment, query and explain: results and their shapes."""
import warnings

import pytest

import _kavrendil
from conftest import needs_auto, needs_consistency, needs_explain, needs_loading, needs_reasoning, zoo

pytestmark = needs_reasoning

TAXONOMY_KEYS = ["equivalences", "status", "subsumption_count", "subsumptions", "unsatisfiable"]
LOAD_REPORT_KEYS = ["warnings", "mapped_axiom_count", "skipped_axiom_count", "logical_axiom_count"]
ENTAIL_GROUPS = (
    "entail requires exactly one of: (--sub and --sup), (--individual and --class), "
    "or (--subject, --property, and --object)"
)


def built(*pairs):
    b = _kavrendil.OntologyBuilder()
    for sub, sup in pairs:
        b.subclass_of(zoo(sub), zoo(sup))
    return b.build()


def reasoner(*pairs, profile="el"):
    return _kavrendil.Reasoner(ontology=built(*pairs), profile=profile)


def pairs_of(report):
    return {tuple(p) for p in report["subsumptions"]}


def test_empty_ontology_report():
    r = _kavrendil.Reasoner(ontology=_kavrendil.OntologyBuilder().build())
    report = r.classify()
    assert report == {
        "equivalences": [],
        "status": "classified",
        "subsumption_count": 0,
        "subsumptions": [],
        "unsatisfiable": [],
    }
    assert list(report) == TAXONOMY_KEYS


def test_report_shape():
    r = reasoner(("Dog", "Mammal"), ("Mammal", "Animal"))
    report = r.classify()
    assert list(report) == TAXONOMY_KEYS
    assert report["status"] == "classified"
    assert report["subsumption_count"] == len(report["subsumptions"])
    for pair in report["subsumptions"]:
        assert type(pair) is list and len(pair) == 2
        assert all(type(x) is str for x in pair)
    assert (zoo("Dog"), zoo("Mammal")) in pairs_of(report)
    assert (zoo("Mammal"), zoo("Animal")) in pairs_of(report)


def test_taxonomy_property():
    r = reasoner(("Dog", "Animal"))
    assert r.taxonomy is None
    report = r.classify()
    assert r.taxonomy == report
    assert r.taxonomy == r.taxonomy
    assert r.taxonomy is not r.taxonomy
    assert list(r.taxonomy) == TAXONOMY_KEYS
    r.is_entailed(zoo("Dog"), zoo("Animal"))
    assert r.taxonomy is None


def test_unusual_iri_text_comes_back_unchanged():
    odd = 'http://example.org/z\u00f6\u00f6#Caf\u00e9"quote'
    b = _kavrendil.OntologyBuilder()
    try:
        b.subclass_of(odd, zoo("Animal"))
    except Exception:  # noqa: BLE001 - the core may refuse the quote
        odd = "http://example.org/z\u00f6\u00f6#Caf\u00e9"
        b.subclass_of(odd, zoo("Animal"))
    report = _kavrendil.Reasoner(ontology=b.build(), profile="el").classify()
    assert (odd, zoo("Animal")) in pairs_of(report)


def test_parse_meta_without_load_report():
    r = reasoner(("A", "B"))
    with pytest.raises(RuntimeError) as e:
        r.parse_meta
    assert str(e.value) == "ontology has no parse metadata"


@needs_consistency
def test_check_consistency_and_is_consistent():
    r = reasoner(("A", "B"))
    verdict = r.check_consistency()
    assert verdict == {"consistent": True, "complete": True}
    assert list(verdict) == ["consistent", "complete"]
    assert r.is_consistent() is True


def test_is_entailed_subclass():
    r = reasoner(("Dog", "Mammal"), ("Mammal", "Animal"))
    assert r.is_entailed(zoo("Dog"), zoo("Animal")) is True
    assert r.is_entailed(sub=zoo("Animal"), sup=zoo("Dog")) is False
    assert r.is_entailed(zoo("Dog"), zoo("Dog")) is True


@pytest.mark.parametrize(
    "kwargs,message",
    [
        ({}, ENTAIL_GROUPS),
        ({"sub": zoo("A"), "individual": zoo("i")}, ENTAIL_GROUPS),
        ({"sub": zoo("A")}, "--sup required"),
        ({"sup": zoo("A")}, "--sub required"),
        ({"class_": zoo("A")}, "--individual required"),
        ({"individual": zoo("i")}, "--class required"),
        ({"subject": zoo("i"), "object": zoo("j")}, "--property required"),
        ({"subject": zoo("i"), "property": zoo("p")}, "--object required"),
    ],
)
def test_is_entailed_request_errors(kwargs, message):
    r = reasoner(("A", "B"))
    r.classify()
    with pytest.raises(Exception) as e:
        r.is_entailed(**kwargs)
    assert type(e.value) is Exception
    assert str(e.value) == message
    # Nothing ran: the kept taxonomy is still there.
    assert r.taxonomy is not None


def test_is_entailed_argument_errors():
    r = reasoner(("A", "B"))
    with pytest.raises(TypeError):
        r.is_entailed(zoo("A"), zoo("B"), zoo("C"))  # only sub and sup are positional
    with pytest.raises(TypeError):
        r.is_entailed(zoo("A"), 3)


def test_is_entailed_unknown_class():
    r = reasoner(("A", "B"))
    with pytest.raises(Exception) as e:
        r.is_entailed(zoo("A"), zoo("Nope"))
    assert str(e.value) == f"unknown class IRI: {zoo('Nope')}"


OWL = "http://www.w3.org/2002/07/owl#"


@pytest.mark.parametrize("profile", ["el", "rl", "rdfs", "dl", "auto"])
def test_owl_thing_and_nothing_are_known_without_being_named(tmp_path, profile):
    # Neither owl:Thing nor owl:Nothing occurs in the file; A is unsatisfiable
    # (below two disjoint classes) and so is the ontology, which asserts a in A.
    path = tmp_path / "unsat.ofn"
    path.write_text(
        "Prefix(:=<http://example.org/zoo#>)\nOntology(<http://example.org/zoo>\n"
        "SubClassOf(:A :B) SubClassOf(:A :C) SubClassOf(:D :B) DisjointClasses(:B :C)\n)")
    r = _kavrendil.Reasoner(path=str(path), profile=profile, trusted=True)
    for sub, sup, answer in [
        (zoo("D"), OWL + "Thing", True), (OWL + "Nothing", zoo("D"), True),
        (OWL + "Nothing", OWL + "Thing", True), (zoo("A"), OWL + "Nothing", True),
    ]:
        assert r.is_entailed(sub, sup) is answer, (sub, sup)
    for sub, sup in [(zoo("D"), OWL + "Nothing"), (OWL + "Thing", zoo("D"))]:
        try:
            assert r.is_entailed(sub, sup) is False, (sub, sup)
        except _kavrendil.IncompleteReasoningError:  # a road that cannot refute says so
            pass
    with pytest.raises(Exception) as e:
        r.is_entailed(zoo("Nope"), OWL + "Thing")
    assert str(e.value) == f"unknown class IRI: {zoo('Nope')}"
    path.write_text(path.read_text()[:-2] + "ClassAssertion(:A :a)\n)")
    r = _kavrendil.Reasoner(path=str(path), profile=profile, trusted=True)
    assert r.is_entailed(individual=zoo("a"), class_=OWL + "Thing") is True
    assert r.is_entailed(individual=zoo("a"), class_=OWL + "Nothing") is True


def test_query_classifies_first_and_reuses_taxonomy():
    r = reasoner(("Dog", "Mammal"), ("Cat", "Mammal"), ("Mammal", "Animal"))
    assert r.taxonomy is None
    rows = r.query(f"SubClassOf(?x, {zoo('Mammal')})")
    assert r.taxonomy is not None
    assert all(type(row) is dict and list(row) == ["x"] for row in rows)
    assert {row["x"] for row in rows} == {zoo("Dog"), zoo("Cat")}
    # Type asks for instances; this ontology has none.
    assert r.query(query=f"Type(?x, {zoo('Mammal')})") == []
    assert r.query(f"SubClassOf(?y, {zoo('Dog')})") == []


@pytest.mark.parametrize("named", [False, True])
@pytest.mark.parametrize("profile", ["el", "dl", "auto"])
def test_owl_thing_in_queries(tmp_path, profile, named):
    # owl:Thing holds every individual; its direct subclasses are the
    # satisfiable classes with no other parent, whether it is named or not.
    path = tmp_path / "thing.ofn"
    path.write_text(
        "Prefix(:=<http://example.org/zoo#>)\nPrefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
        "Ontology(<http://example.org/zoo>\n"
        + ("Declaration(Class(owl:Thing))\n" if named else "")
        + "SubClassOf(:A :B) SubClassOf(:A :C) DisjointClasses(:B :C) SubClassOf(:D :B)\n"
        "SubClassOf(:F :G) SubClassOf(:G :F) ClassAssertion(:D :d) Declaration(NamedIndividual(:i))\n)")
    r = _kavrendil.Reasoner(path=str(path), profile=profile, trusted=True)
    r.classify()
    answer = lambda q: sorted(row["x"] for row in r.query(q))
    assert answer(f"Type(?x, {OWL}Thing)") == [zoo("d"), zoo("i")]
    assert answer(f"SubClassOf(?x, {OWL}Thing)") == [zoo(c) for c in ("B", "C", "F", "G")]


def test_dl_road_reports_mutual_subsumption_as_equivalence(tmp_path):
    # The union sends the ontology to the tableau, which proves F and G
    # above each other: the report names them as one group, as the EL road does.
    path = tmp_path / "eq.ofn"
    path.write_text(
        "Prefix(:=<http://example.org/zoo#>)\nOntology(<http://example.org/zoo>\n"
        "SubClassOf(:F :G) SubClassOf(:G :F) SubClassOf(:H :F) SubClassOf(:E ObjectUnionOf(:F :H))\n)")
    reports = [_kavrendil.Reasoner(path=str(path), profile=p, trusted=True).classify() for p in ("dl", "auto")]
    for report in reports:
        assert report["equivalences"] == [[zoo("F"), zoo("G")]]
        assert sorted(map(tuple, report["subsumptions"])) == [
            (zoo("E"), zoo("F")), (zoo("E"), zoo("G")), (zoo("H"), zoo("F")), (zoo("H"), zoo("G"))]


@pytest.mark.parametrize("profile", ["el", "auto", "rl", "rdfs"])
def test_type_query_answers_individuals(profile):
    b = _kavrendil.OntologyBuilder()
    b.subclass_of(zoo("A"), zoo("B"))
    b.class_assertion(zoo("a"), zoo("A"))
    b.class_assertion(zoo("c"), zoo("C"))
    r = _kavrendil.Reasoner(ontology=b.build(), profile=profile)
    try:
        report = r.classify()
    except Exception as e:  # the route's engine may not be built yet
        if "not yet implemented" in str(e):
            pytest.skip(str(e))
        raise
    assert r.query(f"Type(?x, {zoo('B')})") == [{"x": zoo("a")}]
    if "subsumptions" not in report:
        # The rule roads answer instances from their materialisation and
        # build no taxonomy to answer subclass questions from.
        with pytest.raises(RuntimeError) as e:
            r.query(f"SubClassOf(?x, {zoo('B')})")
        assert str(e.value) == "SubClassOf queries need a class taxonomy, which the RL and RDFS roads do not build"
    else:
        assert r.query(f"SubClassOf(?x, {zoo('B')})") == [{"x": zoo("A")}]


@pytest.mark.parametrize(
    "text,message",
    [
        ("", "query parse error: query must contain at least one atom"),
        ("Type(?x)", "query parse error: missing second argument"),
        ("type(?x, urn:a)", "query parse error: unsupported query atom: type(?x, urn:a)"),
        ("x" * 4097, "query parse error: query length exceeds maximum of 4096"),
        (f"Type(?x, {zoo('Nope')})", f"unknown class in query: {zoo('Nope')}"),
    ],
)
def test_query_errors(text, message):
    r = reasoner(("A", "B"))
    with pytest.raises(RuntimeError) as e:
        r.query(text)
    assert str(e.value) == message
    # The query classified before it was refused.
    assert r.taxonomy is not None


# An IRI the ontology names, but not as a class, is refused with what the
# query expected there.
@pytest.mark.parametrize("atom", ["Type", "SubClassOf"])
@pytest.mark.parametrize("name", ["i", "p"])
def test_query_of_a_non_class(atom, name):
    b = _kavrendil.OntologyBuilder()
    b.subclass_of(zoo("A"), zoo("B"))
    b.class_assertion(zoo("i"), zoo("A"))
    b.object_property(zoo("p"))
    r = _kavrendil.Reasoner(ontology=b.build())
    with pytest.raises(RuntimeError) as e:
        r.query(f"{atom}(?x, {zoo(name)})")
    assert str(e.value) == f"expected class IRI: {zoo(name)}"


@pytest.mark.parametrize("profile", ["rdfs", "rl"])
def test_query_without_taxonomy_outcome(profile):
    # No taxonomy on the rule roads: Type is answered from the
    # materialisation (no individuals here), SubClassOf is refused.
    r = reasoner(("A", "B"), profile=profile)
    try:
        r.classify()
    except Exception as e:  # noqa: BLE001
        pytest.skip(f"{profile} engine not available: {e}")
    assert r.query(f"Type(?x, {zoo('B')})") == []
    with pytest.raises(RuntimeError) as e:
        r.query(f"SubClassOf(?x, {zoo('B')})")
    assert str(e.value) == "SubClassOf queries need a class taxonomy, which the RL and RDFS roads do not build"


@pytest.mark.parametrize("profile", ["rdfs", "rl"])
def test_materialization_report_shape(profile):
    r = reasoner(("A", "B"), ("B", "C"), profile=profile)
    try:
        report = r.classify()
    except Exception as e:  # noqa: BLE001
        pytest.skip(f"{profile} engine not available: {e}")
    keys = list(report)
    assert keys == sorted(keys)
    assert {"clash_count", "final_axiom_count", "inferred_axioms", "inferred_by_rule", "initial_axiom_count",
            "status"} <= set(keys)
    assert report["status"] == "classified"
    assert ("clashes" in report) == (report["clash_count"] > 0)
    assert list(report["inferred_by_rule"]) == sorted(report["inferred_by_rule"])
    assert r.taxonomy is None


@needs_loading
class TestFromFile:
    def test_classify(self, zoo_reasoner):
        report = zoo_reasoner.classify()
        assert list(report) == TAXONOMY_KEYS  # no warnings: no parse_meta key
        pairs = pairs_of(report)
        assert (zoo("Dog"), zoo("Mammal")) in pairs
        assert zoo_reasoner.is_entailed(zoo("Dog"), zoo("Carnivore")) is True
        assert zoo_reasoner.is_entailed(zoo("Cat"), zoo("Carnivore")) is False
        assert zoo_reasoner.is_entailed(individual=zoo("rex"), class_=zoo("Animal")) is True
        groups = [sorted(g) for g in report["equivalences"]]
        assert sorted([zoo("Canine"), zoo("Dog")]) in groups

    def test_parse_meta(self, zoo_reasoner):
        meta = zoo_reasoner.parse_meta
        assert list(meta) == LOAD_REPORT_KEYS
        assert meta["warnings"] == []
        assert meta["skipped_axiom_count"] == 0
        assert meta["mapped_axiom_count"] >= 6

    def test_unsatisfiable_and_query_on_it(self, zoo_dir):
        r = _kavrendil.Reasoner.load_in(str(zoo_dir), "clash.ofn", profile="el")
        report = r.classify()
        assert report["unsatisfiable"] == [zoo("Mandrake")]
        # An unsatisfiable class answers although the ontology never names
        # owl:Nothing: no instances, no other unsatisfiable class below it.
        assert r.query(f"Type(?x, {zoo('Mandrake')})") == []
        assert r.query(f"SubClassOf(?x, {zoo('Mandrake')})") == []

    @needs_consistency
    def test_unsatisfiable_class_keeps_ontology_consistent(self, zoo_dir):
        r = _kavrendil.Reasoner.load_in(str(zoo_dir), "clash.ofn", profile="el")
        assert r.is_consistent() is True

    @needs_consistency
    def test_inconsistent(self, zoo_dir):
        r = _kavrendil.Reasoner.load_in(str(zoo_dir), "inconsistent.ofn", profile="el")
        assert r.is_consistent() is False
        assert r.check_consistency() == {"consistent": False, "complete": True}

    @needs_explain
    def test_explain_shape(self, zoo_reasoner):
        result = zoo_reasoner.explain()
        assert list(result) == ["node_count", "nodes", "parse_meta"]
        assert result["node_count"] == len(result["nodes"])
        assert list(result["parse_meta"]) == LOAD_REPORT_KEYS
        order = ["rule", "premises", "conclusion_axiom", "conclusion_sub", "conclusion_existential",
                 "conclusion_subproperty", "conclusion_dl_axiom"]
        for node in result["nodes"]:
            keys = list(node)
            assert keys[:2] == ["rule", "premises"]
            assert keys == sorted(keys, key=order.index)
            assert all(type(p) is int for p in node["premises"])
            for k in ("conclusion_sub", "conclusion_existential", "conclusion_subproperty"):
                if k in node:
                    assert type(node[k]) is tuple
            if "conclusion_axiom" in node:
                assert type(node["conclusion_axiom"]) is int
        subs = {node["conclusion_sub"] for node in result["nodes"] if "conclusion_sub" in node}
        assert (zoo("Dog"), zoo("Mammal")) in subs


@needs_auto
def test_auto_profile_classifies_el_ontology(zoo_dir):
    r = _kavrendil.Reasoner.load_in(str(zoo_dir), "zoo_tbox.ofn")
    el = _kavrendil.Reasoner.load_in(str(zoo_dir), "zoo_tbox.ofn", profile="el")
    assert r.classify() == el.classify()
    assert r.check_consistency() == {"consistent": True, "complete": True}


@needs_explain
def test_explain_without_load_report_has_no_parse_meta():
    result = reasoner(("A", "B")).explain()
    assert list(result) == ["node_count", "nodes"]


@needs_explain
@pytest.mark.parametrize("profile", ["rdfs", "rl", "dl"])
def test_explain_other_profiles_refused(profile):
    with pytest.raises(Exception) as e:
        reasoner(("A", "B"), profile=profile).explain()
    assert type(e.value) is Exception
    assert str(e.value).startswith("explanation is only supported for OWL EL classification")


@pytest.mark.parametrize("a,b", [("alc", "dl"), ("dl_preview", "dl-preview"), ("EL", "el")])
def test_profile_aliases_behave_alike(a, b):
    def outcome(profile):
        r = reasoner(("A", "B"), profile=profile)
        try:
            return ("ok", r.classify())
        except BaseException as e:  # noqa: BLE001
            return (type(e).__name__, str(e))

    assert outcome(a) == outcome(b)


def with_load_report(warnings, skipped):
    pytest.importorskip("json")
    b = _kavrendil.OntologyBuilder()
    b.subclass_of(zoo("A"), zoo("B"))
    try:
        d = b.build().to_dict()
    except Exception as e:  # noqa: BLE001
        pytest.skip(f"JSON snapshots not available: {e}")
    d["parse_meta"] = {
        "warnings": warnings,
        "mapped_axiom_count": 1,
        "skipped_axiom_count": skipped,
        "logical_axiom_count": 1,
    }
    return _kavrendil.Reasoner(ontology=_kavrendil.Ontology.from_dict(d), profile="el")


@pytest.mark.parametrize("warnings,skipped", [(["first warning"], 0), ([], 2)])
def test_report_carries_a_load_report_worth_reporting(warnings, skipped):
    r = with_load_report(warnings, skipped)
    report = r.classify()
    assert list(report) == ["equivalences", "parse_meta", "status", "subsumption_count", "subsumptions",
                            "unsatisfiable"]
    assert report["parse_meta"] == {
        "logical_axiom_count": 1,
        "mapped_axiom_count": 1,
        "skipped_axiom_count": skipped,
        "warnings": warnings,
    }
    assert list(report["parse_meta"]) == sorted(report["parse_meta"])
    assert list(r.parse_meta) == LOAD_REPORT_KEYS
    assert r.taxonomy == report


def test_report_leaves_out_a_clean_load_report():
    report = with_load_report([], 0).classify()
    assert "parse_meta" not in report


@needs_explain
@needs_loading
def test_explain_shows_class_expressions_as_text(zoo_reasoner):
    nodes = zoo_reasoner.explain()["nodes"]
    texts = {t for n in nodes for t in n.get("conclusion_sub", ())}
    expr = (
        "ObjectIntersectionOf(<http://example.org/zoo#Animal> "
        "ObjectSomeValuesFrom(<http://example.org/zoo#eats> <http://example.org/zoo#Meat>))"
    )
    assert expr in texts
    # Every premise points at an earlier step.
    for i, n in enumerate(nodes):
        assert all(0 <= p < i for p in n["premises"])


@pytest.mark.parametrize("kwargs", [{"incremental": True}, {"budget_secs": 30}, {"incremental": True, "budget_secs": 1}])
def test_options_do_not_change_el_answers(kwargs):
    onto = built(("Dog", "Mammal"), ("Mammal", "Animal"))
    plain = _kavrendil.Reasoner(ontology=onto, profile="el").classify()
    r = _kavrendil.Reasoner(ontology=onto, profile="el", **kwargs)
    assert r.classify() == plain
    r.add_subclass_of(zoo("Puppy"), zoo("Dog"))
    assert r.is_entailed(zoo("Puppy"), zoo("Animal")) is True


@needs_loading
def test_lenient_loads(zoo_dir):
    import warnings

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        r = _kavrendil.Reasoner(path=str(zoo_dir / "zoo.ofn"), lenient=True, profile="el")
    assert r.is_entailed(zoo("Dog"), zoo("Animal")) is True
    r2 = _kavrendil.Reasoner.load_in(str(zoo_dir), "zoo.ofn", lenient=True, profile="el")
    assert r2.classify() == r.classify()


def abox_reasoner():
    b = _kavrendil.OntologyBuilder()
    b.subclass_of(zoo("Dog"), zoo("Animal"))
    b.class_assertion(zoo("rex"), zoo("Dog"))
    b.object_property_assertion(zoo("rex"), zoo("owns"), zoo("ball"))
    return _kavrendil.Reasoner(ontology=b.build(), profile="el")


def test_class_assertion_entailment():
    r = abox_reasoner()
    assert r.is_entailed(individual=zoo("rex"), class_=zoo("Animal")) is True
    assert r.is_entailed(individual=zoo("ball"), class_=zoo("Animal")) is False


@pytest.mark.parametrize(
    "kwargs,message",
    [
        ({"individual": zoo("Dog"), "class_": zoo("Animal")}, f"expected individual IRI: {zoo('Dog')}"),
        ({"individual": zoo("nobody"), "class_": zoo("Animal")}, f"unknown individual IRI: {zoo('nobody')}"),
        ({"individual": zoo("rex"), "class_": zoo("rex")}, f"expected class IRI: {zoo('rex')}"),
    ],
)
def test_class_assertion_lookup_errors(kwargs, message):
    with pytest.raises(Exception) as e:
        abox_reasoner().is_entailed(**kwargs)
    assert type(e.value) is Exception
    assert str(e.value) == message


def test_object_property_assertion_entailment():
    r = abox_reasoner()
    try:
        told = r.is_entailed(subject=zoo("rex"), property=zoo("owns"), object=zoo("ball"))
    except Exception as e:  # noqa: BLE001
        if str(e) != "reasoning not yet implemented":
            raise
        pytest.skip("property-assertion entailment needs the rule engine, not part of this build yet")
    assert told is True
    assert r.is_entailed(subject=zoo("ball"), property=zoo("owns"), object=zoo("rex")) is False


@needs_loading
@pytest.mark.parametrize("profile", ["el", "auto"])
def test_property_values_follow_each_revision(tmp_path, profile):
    # The values come from one materialisation per revision: an assertion
    # added later must reach the answers (q is transitive, p below it).
    (tmp_path / "pv.ofn").write_text(
        f"""Prefix(:=<{zoo("")}>) Ontology(
        Declaration(ObjectProperty(:p)) Declaration(ObjectProperty(:q))
        Declaration(NamedIndividual(:a)) Declaration(NamedIndividual(:b)) Declaration(NamedIndividual(:c))
        SubObjectPropertyOf(:p :q) TransitiveObjectProperty(:q) ObjectPropertyAssertion(:p :a :b))"""
    )
    r = _kavrendil.Reasoner.load_in(str(tmp_path), "pv.ofn", profile=profile)

    def asks():
        return [r.is_entailed(subject=zoo(s), property=zoo(p), object=zoo(o))
                for s, p, o in [("a", "q", "b"), ("a", "q", "c"), ("a", "p", "c"), ("c", "q", "a")]]

    assert asks() == [True, False, False, False]
    r.add_axiom_json({"ObjectPropertyAssertion": {"subject": zoo("b"), "property": zoo("p"), "object": zoo("c")}})
    assert asks() == [True, True, False, False]


@needs_loading
@pytest.mark.parametrize("profile", ["el", "auto"])
def test_instances_follow_each_revision(tmp_path, profile):
    # One saturation with the ABox answers the questions about a revision:
    # each addition must reach the next answers.
    (tmp_path / "inst.ofn").write_text(
        f"""Prefix(:=<{zoo("")}>) Ontology(
        Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:C)) Declaration(Class(:D))
        Declaration(ObjectProperty(:p)) Declaration(NamedIndividual(:a)) Declaration(NamedIndividual(:b))
        SubClassOf(:A :B) SubClassOf(ObjectSomeValuesFrom(:p :C) :D)
        ClassAssertion(:A :a) ClassAssertion(:C :b) ObjectPropertyAssertion(:p :a :b))"""
    )
    r = _kavrendil.Reasoner.load_in(str(tmp_path), "inst.ofn", profile=profile)

    def asks():
        told = [r.is_entailed(individual=zoo(i), class_=zoo(c)) for i, c in [("a", "B"), ("b", "B"), ("a", "D"), ("b", "D")]]
        return told, [sorted(row["x"] for row in r.query(f"Type(?x, {zoo(c)})")) for c in ("B", "D")]

    a, b = zoo("a"), zoo("b")
    assert asks() == ([True, False, True, False], [[a], [a]])
    r.add_axiom_json({"ClassAssertion": {"individual": b, "class": zoo("A")}})
    assert asks() == ([True, True, True, False], [[a, b], [a]])
    r.add_axiom_json({"ObjectPropertyAssertion": {"subject": b, "property": zoo("p"), "object": b}})
    assert asks() == ([True, True, True, True], [[a, b], [a, b]])


@needs_loading
def test_incomplete_consistency_check(zoo_dir):
    # Unions and universals are beyond the EL engine: no verdict.
    r = _kavrendil.Reasoner.load_in(str(zoo_dir), "dl.ofn", profile="el")
    assert r.check_consistency() == {"consistent": True, "complete": False}
    with pytest.raises(_kavrendil.IncompleteReasoningError) as e:
        r.is_consistent()
    assert str(e.value) == "consistency check incomplete"
    assert e.value.args == ("consistency check incomplete",)


@needs_loading
def test_el_engine_refuses_dl_ontology(zoo_dir):
    r = _kavrendil.Reasoner.load_in(str(zoo_dir), "dl.ofn", profile="el")
    with pytest.raises(Exception) as e:
        r.classify()
    assert type(e.value) is Exception
    assert str(e.value) == "ontology is not in OWL EL profile (detected Dl)"
    assert r.taxonomy is None


@needs_explain
@needs_loading
def test_explain_refused_by_the_el_gate(zoo_dir):
    r = _kavrendil.Reasoner.load_in(str(zoo_dir), "dl.ofn", profile="el")
    with pytest.raises(Exception) as e:
        r.explain()
    assert type(e.value) is Exception
    assert str(e.value) == "ontology is not in OWL EL profile (detected Dl)"


# An incomplete consistency verdict says why in a warning (the dict has no
# room for it); a complete one, and is_consistent's error, stay as they were.
UNION = "SubClassOf(:A ObjectUnionOf(:B :C)) ClassAssertion(:A :a)"
SELF_CLASH = "DisjointClasses(:A :B) ClassAssertion(:A :a) ClassAssertion(:B :a)"


@pytest.mark.parametrize("axioms,profile,env,reason", [
    (UNION, "rl", None, "RL consistency check incomplete: no clash found, and the rules decide consistency only "
                        "inside OWL 2 RL"),
    (UNION, "rdfs", None, "RDFS consistency check incomplete: no clash found"),
    (UNION + " SubClassOf(:B ObjectAllValuesFrom(:p :C))", "el", None,
     "EL consistency check incomplete: ontology is not in OWL EL profile"),
    (UNION + " SubClassOf(:C ObjectSomeValuesFrom(:p :B))", "dl", "1",
     "DL consistency check incomplete: expansion budget"),
])
def test_incomplete_consistency_says_why(tmp_path, monkeypatch, axioms, profile, env, reason):
    if env is not None:
        monkeypatch.setenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", env)
    path = tmp_path / "o.ofn"
    path.write_text(f"Prefix(:=<http://e/>)\nOntology(<http://e/o>\n{axioms}\n)\n")
    r = _kavrendil.Reasoner(path=str(path), profile=profile, trusted=True)
    with pytest.warns(UserWarning) as record:
        outcome = r.check_consistency()
    assert outcome["complete"] is False
    assert any(str(w.message).startswith(reason) for w in record), [str(w.message) for w in record]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(_kavrendil.IncompleteReasoningError, match="^consistency check incomplete$"):
            r.is_consistent()


# A clash the EL engine finds is a clash of the whole ontology, also where
# the rest of it is outside EL (a universal, a union).
@pytest.mark.parametrize("profile,extra", [
    ("el", ""), ("rl", ""), ("dl", ""),
    ("el", "SubClassOf(:B ObjectAllValuesFrom(:p :C))"),
    ("el", "SubClassOf(:C ObjectUnionOf(:A :B))"),
])
def test_complete_consistency_warns_nothing(tmp_path, profile, extra):
    path = tmp_path / "o.ofn"
    path.write_text(f"Prefix(:=<http://e/>)\nOntology(<http://e/o>\n{SELF_CLASH} {extra}\n)\n")
    r = _kavrendil.Reasoner(path=str(path), profile=profile, trusted=True)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert r.check_consistency() == {"consistent": False, "complete": True}


@pytest.mark.parametrize("call", ["classify", "explain", "query"])
@pytest.mark.parametrize("enabled", [True, False])
def test_large_results_leave_the_cycle_collector_as_they_found_it(call, enabled):
    # Results are built with the collector paused; it must come back as the
    # caller had it.
    import gc

    r = abox_reasoner()
    r.classify()
    run = {"classify": r.classify, "explain": r.explain, "query": lambda: r.query(f"Type(?x, {zoo('Animal')})")}[call]
    was = gc.isenabled()
    try:
        (gc.enable if enabled else gc.disable)()
        run()
        assert gc.isenabled() is enabled
    finally:
        (gc.enable if was else gc.disable)()
