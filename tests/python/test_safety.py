"""Reader safety as a user meets it: NUL paths, hostile Turtle, logic a strict
load must not drop, imports not loaded, and snapshots that read back."""
import json
import time

import pytest

import _kavrendil

TTL_HEAD = (
    "@prefix : <http://ex/> .\n@prefix owl: <http://www.w3.org/2002/07/owl#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    ":A a owl:Class .\n:p a owl:ObjectProperty .\n"
)


@pytest.mark.parametrize(
    "call",
    [
        lambda d: _kavrendil.Reasoner(str(d / "a.ofn") + "\0.txt", trusted=True),
        lambda d: _kavrendil.Reasoner.load_in(str(d), "a.ofn\0x"),
        lambda d: _kavrendil.Reasoner.load_in(str(d) + "\0", "a.ofn"),
        lambda d: _kavrendil.Ontology.load_in(str(d), "a.ofn\0"),
        lambda d: _kavrendil.Ontology.load_in(str(d) + "\0/x", "a.ofn"),
    ],
)
def test_path_with_nul_byte_is_refused(tmp_path, call):
    (tmp_path / "a.ofn").write_text("Ontology()\n")
    with pytest.raises(ValueError, match="^embedded null byte$"):
        call(tmp_path)


def test_megabyte_keyword_run_in_turtle_fails_at_once(tmp_path):
    path = tmp_path / "run.ttl"
    path.write_text("a " * (1 << 19))
    start = time.monotonic()
    with pytest.raises(_kavrendil.ParseError, match="invalid Turtle"):
        _kavrendil.Reasoner.load_in(str(tmp_path), "run.ttl")
    # Generous: the quadratic reader took minutes on this file.
    assert time.monotonic() - start < 60


def test_strict_load_names_lost_logic_lenient_counts_it(tmp_path):
    (tmp_path / "card.ttl").write_text(
        TTL_HEAD + ":A rdfs:subClassOf [ a owl:Restriction ; owl:onProperty :p ; owl:maxCardinality -1 ] .\n"
    )
    with pytest.raises(_kavrendil.ParseError) as e:
        _kavrendil.Reasoner.load_in(str(tmp_path), "card.ttl")
    assert "strict parse: 1 axioms or class expressions not mapped to OWL: <http://ex/A>" in str(e.value)
    assert "(line 6)" in str(e.value)
    meta = _kavrendil.Reasoner.load_in(str(tmp_path), "card.ttl", lenient=True).parse_meta
    assert meta["skipped_axiom_count"] == 1
    assert any(w.startswith("logical content not mapped to OWL, skipped: ") for w in meta["warnings"])


@pytest.mark.parametrize(
    "name, text",
    [
        ("i.ofn", "Ontology(<http://ex/o> Import(<http://ex/other>) Declaration(Class(<http://ex/A>)))\n"),
        ("i.ttl", TTL_HEAD + "<http://ex/o> a owl:Ontology ; owl:imports <http://ex/other> .\n"),
    ],
)
def test_imports_not_loaded_are_reported(tmp_path, name, text):
    (tmp_path / name).write_text(text)
    meta = _kavrendil.Reasoner.load_in(str(tmp_path), name).parse_meta
    assert "import not loaded: http://ex/other" in meta["warnings"]


RDF_RELATIVE = """<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
         xmlns:rdfs="http://www.w3.org/2000/01/rdf-schema#"
         xmlns:owl="http://www.w3.org/2002/07/owl#">
  <owl:Class rdf:about="#A"/>
  <owl:Class rdf:about="#B"><rdfs:subClassOf rdf:resource="#A"/></owl:Class>
</rdf:RDF>
"""

OFN_ANONYMOUS = """Prefix(:=<http://ex/>)
Ontology(<http://ex/o>
  Declaration(Class(:A)) Declaration(ObjectProperty(:p)) Declaration(NamedIndividual(:i))
  ClassAssertion(:A _:x)
  ObjectPropertyAssertion(:p :i _:x)
)
"""


@pytest.mark.parametrize("name, text", [("rel.rdf", RDF_RELATIVE), ("anon.ofn", OFN_ANONYMOUS)])
def test_what_to_json_writes_from_json_reads(tmp_path, name, text):
    (tmp_path / name).write_text(text)
    onto = _kavrendil.Ontology.load_in(str(tmp_path), name)
    snapshot = onto.to_json()
    assert '"file:' in snapshot
    again = _kavrendil.Ontology.from_json(snapshot)
    assert again.to_json() == snapshot
    assert _kavrendil.Ontology.from_dict(json.loads(snapshot)).to_json() == snapshot


def test_size_refusal_names_the_limit_to_raise():
    text = " " * (16 * 1024 * 1024) + "{}"
    hint = "(raise max_json_bytes with from_json_with_limits)"
    with pytest.raises(_kavrendil.ParseError) as e:
        _kavrendil.Ontology.from_json(text)
    assert str(e.value) == f"serialization error: JSON input exceeds maximum size of 16777216 bytes {hint}"
    snapshot = _kavrendil.OntologyBuilder().build().to_json()
    with pytest.raises(_kavrendil.ParseError, match="raise max_json_bytes"):
        _kavrendil.Ontology.from_json_with_limits(snapshot, max_json_bytes=10)
    assert _kavrendil.Ontology.from_json_with_limits(snapshot, max_json_bytes=len(snapshot)).to_json() == snapshot
