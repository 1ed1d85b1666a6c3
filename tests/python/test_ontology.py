"""The Ontology class: snapshots, loading, counts and recorded limits."""
import json

import pytest

import _kavrendil
from conftest import needs_loading, needs_snapshot, zoo

A, B, C = zoo("A"), zoo("B"), zoo("C")


def sample():
    b = _kavrendil.OntologyBuilder()
    b.subclass_of(A, B)
    b.class_assertion(zoo("i"), A)
    b.object_property_assertion(zoo("i"), zoo("p"), zoo("j"))
    return b.build()


def test_counts_of_a_built_ontology():
    onto = sample()
    assert (onto.entity_count, onto.axiom_count) == (5, 3)
    assert type(onto.entity_count) is int


def test_method_on_wrong_object():
    with pytest.raises(TypeError):
        _kavrendil.Ontology.to_json(object())


@needs_snapshot
class TestSnapshots:
    def test_round_trip(self):
        text = sample().to_json()
        assert type(text) is str
        doc = json.loads(text)
        assert doc["format_version"] == 4
        again = _kavrendil.Ontology.from_json(text)
        assert (again.entity_count, again.axiom_count) == (5, 3)
        assert again.to_json() == text

    def test_to_dict(self):
        onto = sample()
        d = onto.to_dict()
        assert type(d) is dict
        assert d["format_version"] == 4
        assert d == json.loads(onto.to_json())
        assert list(d) == list(json.loads(onto.to_json()))

    def test_from_dict_and_with_limits_agree(self):
        text = sample().to_json()
        a = _kavrendil.Ontology.from_json_with_limits(text)
        b = _kavrendil.Ontology.from_dict(json.loads(text))
        c = _kavrendil.Ontology.from_json(text)
        assert a.to_json() == b.to_json() == c.to_json()

    def test_limits_are_recorded_by_from_json_with_limits(self):
        text = sample().to_json()
        limited = _kavrendil.Ontology.from_json_with_limits(text, max_entities=5)
        r = _kavrendil.Reasoner(ontology=limited)
        with pytest.raises(RuntimeError) as e:
            r.add_subclass_of(C, A)
        assert str(e.value) == "resource limit exceeded: entity count exceeds maximum of 5"
        # from_json records none: the same change is accepted.
        free = _kavrendil.Ontology.from_json(text)
        _kavrendil.Reasoner(ontology=free).add_subclass_of(C, A)
        assert free.entity_count == 6

    def test_max_json_bytes_zero(self):
        with pytest.raises(_kavrendil.ParseError) as e:
            _kavrendil.Ontology.from_json_with_limits(sample().to_json(), max_json_bytes=0)
        assert "JSON input exceeds maximum size of 0 bytes" in str(e.value)
        assert str(e.value).startswith("serialization error: ")

    def test_count_limits_are_resource_limit_errors(self):
        with pytest.raises(_kavrendil.ResourceLimitError):
            _kavrendil.Ontology.from_json_with_limits(sample().to_json(), max_entities=1)
        with pytest.raises(_kavrendil.ResourceLimitError):
            _kavrendil.Ontology.from_json_with_limits(sample().to_json(), max_axioms=1)

    @pytest.mark.parametrize("text", ["", "{", "[]", '{"format_version": 99}', "nonsense"])
    def test_bad_snapshot_text_is_parse_error(self, text):
        with pytest.raises(_kavrendil.ParseError) as e:
            _kavrendil.Ontology.from_json(text)
        assert str(e.value).startswith("serialization error: ")

    def test_empty_axiom_list(self):
        d = _kavrendil.OntologyBuilder().build().to_dict()
        assert _kavrendil.Ontology.from_dict(d).axiom_count == 0


@pytest.mark.parametrize("name", ["max_json_bytes", "max_entities", "max_axioms", "max_iri_len"])
def test_negative_limit_is_overflow_before_reading(name):
    with pytest.raises(OverflowError):
        _kavrendil.Ontology.from_json_with_limits("not even json", **{name: -1})
    with pytest.raises(OverflowError):
        _kavrendil.Ontology.from_json_with_limits("not even json", **{name: 2**64})


def test_argument_checks():
    with pytest.raises(TypeError):
        _kavrendil.Ontology.from_json(5)
    with pytest.raises(TypeError):
        _kavrendil.Ontology.from_json()
    with pytest.raises(TypeError):
        _kavrendil.Ontology.from_json_with_limits("{}", 5)  # limits are keyword-only
    with pytest.raises(TypeError):
        _kavrendil.Ontology.from_json_with_limits("{}", max_operands=5)
    with pytest.raises(TypeError) as e:
        _kavrendil.Ontology.from_dict([1, 2])
    assert str(e.value).startswith("argument 'data': ")
    with pytest.raises(TypeError):
        _kavrendil.Ontology.load_in("/tmp")


def test_from_dict_unserialisable_raises_json_type_error():
    with pytest.raises(TypeError) as e:
        _kavrendil.Ontology.from_dict({"entities": [object()]})
    assert "JSON serializable" in str(e.value)


def test_from_dict_accepts_dict_subclasses():
    class D(dict):
        pass

    try:
        _kavrendil.Ontology.from_dict(D(_kavrendil.OntologyBuilder().build().to_dict()))
    except _kavrendil.ParseError as e:
        if "not available" in str(e):
            pytest.skip("JSON snapshots are not part of this build yet")
        raise
    except RuntimeError as e:
        if "not available" in str(e):
            pytest.skip("JSON snapshots are not part of this build yet")
        raise


@needs_loading
class TestLoadIn:
    def test_load_in(self, zoo_dir):
        onto = _kavrendil.Ontology.load_in(str(zoo_dir), "zoo.ofn")
        assert onto.entity_count >= 10
        assert onto.axiom_count >= 6
        r = _kavrendil.Reasoner(ontology=onto)
        assert r.parse_meta["warnings"] == []

    def test_outside_base(self, zoo_dir, tmp_path_factory):
        other = tmp_path_factory.mktemp("elsewhere")
        (other / "x.ofn").write_text((zoo_dir / "zoo.ofn").read_text())
        with pytest.raises(_kavrendil.ParseError):
            _kavrendil.Ontology.load_in(str(zoo_dir), str(other / "x.ofn"))

    def test_load_in_records_default_limits(self, zoo_dir):
        onto = _kavrendil.Ontology.load_in(str(zoo_dir), "zoo.ofn")
        before = onto.entity_count
        _kavrendil.Reasoner(ontology=onto).add_subclass_of(A, B)
        assert onto.entity_count == before + 2


    # A literal over the literal limit is skipped at load, as an over-long IRI
    # is: a snapshot holding it could not be read back.
    @pytest.mark.parametrize("name", ["a.ofn", "a.owx", "a.ttl", "a.rdf"])
    @pytest.mark.parametrize("extra", [0, 1])
    def test_literal_limit_at_load(self, tmp_path, name, extra):
        value = "x" * ((1 << 20) + extra)
        ex, owl = "http://e.org/#", "http://www.w3.org/2002/07/owl#"
        text = {
            "a.ofn": f"""Prefix(:=<{ex}>) Ontology(<http://e.org/o> Declaration(DataProperty(:d))
                Declaration(NamedIndividual(:a)) DataPropertyAssertion(:d :a "{value}"))""",
            "a.owx": f"""<?xml version="1.0"?><Ontology xmlns="{owl}" ontologyIRI="http://e.org/o">
                <Declaration><DataProperty IRI="{ex}d"/></Declaration>
                <Declaration><NamedIndividual IRI="{ex}a"/></Declaration>
                <DataPropertyAssertion><DataProperty IRI="{ex}d"/><NamedIndividual IRI="{ex}a"/>
                <Literal>{value}</Literal></DataPropertyAssertion></Ontology>""",
            "a.ttl": f"""@prefix : <{ex}> . @prefix owl: <{owl}> . <http://e.org/o> a owl:Ontology .
                :d a owl:DatatypeProperty . :a a owl:NamedIndividual . :a :d "{value}" .""",
            "a.rdf": f"""<?xml version="1.0"?><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
                xmlns:owl="{owl}" xmlns:e="{ex}"><owl:Ontology rdf:about="http://e.org/o"/>
                <owl:DatatypeProperty rdf:about="{ex}d"/>
                <owl:NamedIndividual rdf:about="{ex}a"><e:d>{value}</e:d></owl:NamedIndividual></rdf:RDF>""",
        }[name]
        (tmp_path / name).write_text(text)
        if extra:
            with pytest.raises(_kavrendil.ParseError, match="skipped 1 axioms"):
                _kavrendil.Ontology.load_in(str(tmp_path), name)
            r = _kavrendil.Reasoner.load_in(str(tmp_path), name, lenient=True)
            assert r.parse_meta["skipped_axiom_count"] == 1
            return
        onto = _kavrendil.Ontology.load_in(str(tmp_path), name)
        again = _kavrendil.Ontology.from_json(onto.to_json())
        assert again.axiom_count == onto.axiom_count

@needs_snapshot
def test_to_dict_refuses_a_non_dict_from_loads(monkeypatch):
    monkeypatch.setattr(json, "loads", lambda text: [text])
    with pytest.raises(RuntimeError) as e:
        sample().to_dict()
    assert str(e.value) == "expected dict from ontology JSON, got 'list' object cannot be converted to 'PyDict'"


@needs_snapshot
def test_to_dict_passes_loads_errors_through(monkeypatch):
    def broken(text):
        raise ValueError("no thanks")

    monkeypatch.setattr(json, "loads", broken)
    with pytest.raises(ValueError, match="no thanks"):
        sample().to_dict()


def test_from_dict_refuses_a_non_str_from_dumps(monkeypatch):
    monkeypatch.setattr(json, "dumps", lambda data: b"{}")
    with pytest.raises(TypeError):
        _kavrendil.Ontology.from_dict({})
