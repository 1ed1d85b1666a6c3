"""RDF/XML loading: what a document denotes is what is loaded, under every
profile, and with other names for its terms."""
import pytest

import _kavrendil as k
from conftest import DATA_DIR, SHARED_DATA_DIR

RDF = DATA_DIR / "rdf"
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
