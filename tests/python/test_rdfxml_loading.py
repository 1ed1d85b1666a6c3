"""RDF/XML loading: what a document denotes is what is loaded, under every
profile, and with other names for its terms."""
import pytest

import _kavrendil as k
from conftest import DATA_DIR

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
