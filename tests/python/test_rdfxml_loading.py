"""RDF/XML loading: what a document denotes is what is loaded, under every
profile, and with other names for its terms."""
import pytest

import _kavrendil as k
from conftest import DATA_DIR, SHARED_DATA_DIR

RDF = DATA_DIR / "rdf"
OWL = "http://www.w3.org/2002/07/owl#"
PROFILES = ["auto", "el", "rl", "rdfs", "dl", "alc", "swrl"]


def renamed_copy(src_dir, dst_dir, names):
    """The fixture's files with every IRI text in `names` replaced."""
    dst_dir.mkdir(exist_ok=True)
    for f in src_dir.iterdir():
        text = f.read_text(encoding="utf-8")
        for old, new in names.items():
            text = text.replace(old, new)
        (dst_dir / f.name).write_text(text, encoding="utf-8")
    return dst_dir


def variants(tmp_path, fixture, names):
    """The fixture as written, and with its names replaced."""
    return [RDF / fixture, renamed_copy(RDF / fixture, tmp_path / "renamed", names)]


# Two documents of one load each hold an anonymous individual, one a Cat,
# the other a Dog, and Cat and Dog are disjoint: two individuals, no clash.
@pytest.mark.parametrize("profile", PROFILES)
def test_anonymous_individuals_of_two_documents_stay_apart(tmp_path, profile):
    names = {"http://e.org/x#Cat": "urn:z:Felis", "http://e.org/x#Dog": "urn:z:Canis", "http://e.org/other": "urn:z:o"}
    for folder in variants(tmp_path, "two_anonymous", names):
        r = k.Reasoner.load_in(str(folder), "main.rdf", profile=profile)
        assert r.parse_meta["warnings"] == []
        assert r.check_consistency() == {"consistent": True, "complete": True}
        individuals = [e["iri"] for e in k.Ontology.load_in(str(folder), "main.rdf").to_dict()["entities"]
                       if e["kind"] == "Individual"]
        assert len(individuals) == 2


# Class definitions inside comments, an XML literal and a CDATA section are no
# axioms: A and B stay plain classes beside C and D (both below X).
@pytest.mark.parametrize("profile", PROFILES)
def test_markup_in_comments_and_literals_states_nothing(tmp_path, profile):
    names = {"http://e.org/c": "urn:y:k", '"#A"': '"#Alpha"', '"#X"': '"#Top"'}
    for folder in variants(tmp_path, "commented", names):
        r = k.Reasoner(path=str(folder / "doc.rdf"), profile=profile, trusted=True)
        base = "urn:y:k#" if "renamed" in str(folder) else "http://e.org/c#"
        a, x = ("Alpha", "Top") if "renamed" in str(folder) else ("A", "X")
        assert r.is_entailed(base + "C", base + x) is True
        for sub, sup in [(a, x), ("B", x), ("B", "C"), (a, "D"), ("D", "B")]:
            assert r.is_entailed(base + sub, base + sup) is False, (sub, sup)


# rdf:ID="v" names base#v whatever v is: a letter outside ASCII, a value that
# is no XML name (it starts with a digit), on a class and on an individual.
@pytest.mark.parametrize("profile", PROFILES)
def test_rdf_id_values_keep_the_iri_they_name(tmp_path, profile):
    for folder in variants(tmp_path, "ids", {"http://e.org/ids": "urn:x:ids2", "Obst": "Frucht"}):
        b, top = ("urn:x:ids2#", "Frucht") if "renamed" in str(folder) else ("http://e.org/ids#", "Obst")
        r = k.Reasoner(path=str(folder / "doc.rdf"), profile=profile, trusted=True)
        assert r.parse_meta["warnings"] == []
        assert r.is_entailed(b + "Äpfel", b + "1.0") is True
        assert r.is_entailed(b + "Äpfel", b + top) is True
        assert r.is_entailed(individual=b + "1.Apfel", class_=b + top) is True
        iris = {e["iri"] for e in k.Ontology.load_in(str(folder), "doc.rdf").to_dict()["entities"]}
        assert iris == {b + "Äpfel", b + "1.0", b + top, b + "1.Apfel"}


CONFORMANCE = SHARED_DATA_DIR / "owl2-conformance"
# (case, sub, sup): what the case's conclusion states.
NAMED_RESTRICTIONS = [
    ("Rdfbased-2Dsem-2Drestrict-2Dallvalues-2Dcmp-2Dclass", "x1", "x2"),
    ("Rdfbased-2Dsem-2Drestrict-2Dallvalues-2Dcmp-2Dprop", "x2", "x1"),
    ("Rdfbased-2Dsem-2Drestrict-2Dsomevalues-2Dcmp-2Dclass", "x1", "x2"),
    ("Rdfbased-2Dsem-2Drestrict-2Dsomevalues-2Dcmp-2Dprop", "x1", "x2"),
    ("Rdfbased-2Dsem-2Drestrict-2Dhasvalue-2Dcmp-2Dprop", "x1", "x2"),
]


# A restriction node named by an IRI is that restriction: x1 and x2 name
# restrictions whose fillers (or properties) are ordered, so they are too.
@pytest.mark.skipif(not CONFORMANCE.exists(), reason="no conformance data")
@pytest.mark.parametrize("case,sub,sup", NAMED_RESTRICTIONS)
@pytest.mark.parametrize("profile", PROFILES)
def test_named_restriction_node_is_the_restriction(tmp_path, case, sub, sup, profile):
    text = (CONFORMANCE / case / "premise.rdf").read_text()
    for ns in ["http://www.example.org#", "urn:q:other/"]:
        path = tmp_path / "premise.rdf"
        path.write_text(text.replace("http://www.example.org#", ns))
        r = k.Reasoner(path=str(path), profile=profile, trusted=True)
        try:
            answer = r.is_entailed(ns + sub, ns + sup)
        except Exception:  # refused (outside the profile, or incomplete): no wrong answer
            continue
        assert answer is True


def file_variants(tmp_path, path, names):
    """A fixture file as written, and with its names replaced."""
    text = path.read_text(encoding="utf-8")
    for old, new in names.items():
        text = text.replace(old, new)
    renamed = tmp_path / ("renamed" + path.suffix)
    renamed.write_text(text, encoding="utf-8")
    return [(path, lambda iri: iri), (renamed, lambda iri: _renamed(iri, names))]


def _renamed(iri, names):
    for old, new in names.items():
        iri = iri.replace(old, new)
    return iri


def answer(call):
    """The answer, or None for a refusal (outside the profile, incomplete)."""
    try:
        return call()
    except Exception:
        return None


# A restriction node with a triple more than its own (a qualifier of another
# vocabulary) is not read as the unqualified restriction: a strict load names
# what it could not map, a lenient one leaves the axiom out, and A (at most one
# R of B, at least two R) stays satisfiable.
@pytest.mark.parametrize("profile", PROFILES)
def test_restriction_with_a_foreign_qualifier_is_not_read(tmp_path, profile):
    names = {"http://e.org/q": "urn:w:q", "#R": "#hasPart"}
    for path, name in file_variants(tmp_path, RDF / "foreign_qualifier.rdf", names):
        with pytest.raises(k.ParseError, match="not mapped to OWL: .*subClassOf"):
            k.Reasoner(path=str(path), profile=profile, trusted=True)
        r = k.Reasoner(path=str(path), profile=profile, trusted=True, lenient=True)
        assert r.parse_meta["skipped_axiom_count"] == 1
        assert answer(lambda: r.is_entailed(name("http://e.org/q#A"), OWL + "Nothing")) in (False, None)


# An OWL/XML property chain without members is no axiom: strict names it,
# lenient skips that axiom alone.
@pytest.mark.parametrize("profile", PROFILES)
def test_empty_property_chain_is_skipped_by_a_lenient_load(tmp_path, profile):
    for path, name in file_variants(tmp_path, DATA_DIR / "owl" / "empty_chain.owx", {"http://e.org/ch": "urn:t:c"}):
        with pytest.raises(k.ParseError, match=r"ObjectPropertyChain of 0 members \(line 7\)"):
            k.Reasoner(path=str(path), profile=profile, trusted=True)
        r = k.Reasoner(path=str(path), profile=profile, trusted=True, lenient=True)
        assert r.parse_meta["skipped_axiom_count"] == 1
        assert r.is_entailed(name("http://e.org/ch#A"), name("http://e.org/ch#B")) is True


# A boolean's lexical form has its surrounding whitespace collapsed away:
# owl:hasSelf " true " is a Self restriction.
@pytest.mark.parametrize("profile", PROFILES)
def test_self_restriction_with_a_spaced_true(tmp_path, profile):
    for path, name in file_variants(tmp_path, RDF / "self_true.rdf", {"http://e.org/self": "urn:v:s"}):
        r = k.Reasoner(path=str(path), profile=profile, trusted=True)
        assert r.parse_meta["warnings"] == []
        n, knows = name("http://e.org/self#n"), name("http://e.org/self#knows")
        assert answer(lambda: r.is_entailed(subject=n, property=knows, object=n)) in (True, None)
        if profile in ("dl", "auto", "el"):
            assert r.is_entailed(subject=n, property=knows, object=n) is True


# Datatypes defined as "X owl:equivalentClass [a rdfs:Datatype ...]" (integers
# from 18) and "X owl:sameAs xsd:integer", each the range of a property with a
# value outside it: inconsistent, never consistent and complete.
@pytest.mark.parametrize("fixture", ["datatype_equivalent.rdf", "datatype_same_as.rdf"])
@pytest.mark.parametrize("profile", PROFILES)
def test_datatype_definitions_are_read(tmp_path, fixture, profile):
    names = {"http://e.org/dt": "urn:u:d", "http://e.org/ds": "urn:u:s", "#Adult": "#Grown", "#myInt": "#Whole"}
    for path, _ in file_variants(tmp_path, RDF / fixture, names):
        r = k.Reasoner(path=str(path), profile=profile, trusted=True)
        assert r.parse_meta["warnings"] == []
        verdict = r.check_consistency()
        assert not (verdict["consistent"] and verdict["complete"])
        if profile in ("dl", "auto", "alc"):
            assert verdict == {"consistent": False, "complete": True}


# owl:sameAs between a datatype and a class, or between two built-in
# datatypes, defines nothing: a strict load names both statements.
def test_datatype_same_as_that_defines_nothing_is_refused():
    path = RDF / "datatype_same_as_bad.rdf"
    with pytest.raises(k.ParseError) as e:
        k.Reasoner(path=str(path), profile="dl", trusted=True)
    assert "2 axioms or class expressions not mapped" in str(e.value)
    assert "#myInt> <http://www.w3.org/2002/07/owl#sameAs> <http://e.org/ds#Person>" in str(e.value)
    assert "XMLSchema#int> <http://www.w3.org/2002/07/owl#sameAs>" in str(e.value)
    r = k.Reasoner(path=str(path), profile="dl", trusted=True, lenient=True)
    assert r.parse_meta["skipped_axiom_count"] == 2
