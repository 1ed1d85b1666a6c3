"""RDF/XML documents as people write them: classes and properties used without
declarations, restrictions and negative assertions on named nodes."""
import json

import pytest

import _kavrendil as k
from conftest import SHARED_DATA_DIR

CONFORMANCE = SHARED_DATA_DIR / "owl2-conformance"


def approved_rdfbased_inconsistency_cases():
    manifest = json.loads((CONFORMANCE / "manifest.json").read_text())
    return [
        c["dir"]
        for c in manifest
        if c["id"].startswith("rdfbased-sem")
        and "InconsistencyTest" in c["types"]
        and "Approved" in c["status"]
    ]


CASES = approved_rdfbased_inconsistency_cases()


def test_the_approved_cases_are_there():
    assert len(CASES) == 21


# Each premise is inconsistent. Until an engine decides one, no road may call
# it consistent and complete.
@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("profile", ["auto", "el", "dl", "rl"])
def test_inconsistent_premise_is_never_consistent_and_complete(case, profile):
    path = str(CONFORMANCE / case / "premise.rdf")
    try:
        reasoner = k.Reasoner(path=path, profile=profile, trusted=True)
        verdict = reasoner.check_consistency()
    except Exception:
        return  # refused or incomplete: not a wrong answer
    assert not (verdict["consistent"] and verdict["complete"]), verdict


def test_undeclared_disjointness_is_found_inconsistent_on_the_el_road():
    case = CONFORMANCE / "Rdfbased-2Dsem-2Deqdis-2Ddisclass-2Dinst" / "premise.rdf"
    reasoner = k.Reasoner(path=str(case), profile="el", trusted=True)
    assert reasoner.parse_meta["warnings"] == []
    assert reasoner.check_consistency() == {"consistent": False, "complete": True}


# Their content is mapped, names used without declarations included, so the
# DL road finds each one inconsistent.
@pytest.mark.parametrize("case", CASES)
def test_inconsistent_premise_is_found_inconsistent_by_dl(case):
    reasoner = k.Reasoner(path=str(CONFORMANCE / case / "premise.rdf"), profile="dl", trusted=True)
    assert reasoner.is_consistent() is False


# A named class defined by its own union is stated by a supplement: nothing is
# reported as unmapped, and the reader's lines are the file's own.
def test_supplemented_definition_leaves_no_unmapped_warning(tmp_path):
    head = (
        '<?xml version="1.0"?>\n<rdf:RDF\n'
        '  xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"\n'
        '  xmlns:owl="http://www.w3.org/2002/07/owl#">\n'
    )
    union = (
        '  <owl:Class rdf:about="http://e.org/U">\n'
        '    <owl:unionOf rdf:parseType="Collection">\n'
        '      <owl:Class rdf:about="http://e.org/A"/><owl:Class rdf:about="http://e.org/B"/>\n'
        '    </owl:unionOf>\n  </owl:Class>\n'
    )
    path = tmp_path / "u.rdf"
    path.write_text(head + union + "</rdf:RDF>\n")
    reasoner = k.Reasoner(path=str(path), profile="dl", trusted=True)
    assert reasoner.parse_meta["warnings"] == []
    broken = tmp_path / "b.rdf"
    broken.write_text(head + union + "  <owl:Class>\n</rdf:RDF>\n")  # line 11 does not close line 10
    with pytest.raises(Exception) as e:
        k.Reasoner(path=str(broken), profile="dl", trusted=True)
    assert "(line 11" in str(e.value), str(e.value)


# An imported inverse of a property that already has one: the two inverses are
# one property (r = inverse of q = p), so r(a, b) puts a in the domain of p.
@pytest.mark.parametrize("domain,consistent", [("a", False), ("b", True)])
def test_imported_second_inverse_is_kept(tmp_path, domain, consistent):
    head = (
        '<?xml version="1.0"?>\n<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"\n'
        '  xmlns:rdfs="http://www.w3.org/2000/01/rdf-schema#" xmlns:owl="http://www.w3.org/2002/07/owl#"\n'
        '  xmlns:t="http://e.org/t#">\n'
    )
    props = "".join(f'  <owl:ObjectProperty rdf:about="http://e.org/t#{p}"/>\n' for p in "pqr")
    (tmp_path / "part.rdf").write_text(
        head + '  <owl:Ontology rdf:about="http://e.org/part"/>\n' + props
        + '  <rdf:Description rdf:about="http://e.org/t#r"><owl:inverseOf rdf:resource="http://e.org/t#q"/>'
        "</rdf:Description>\n</rdf:RDF>\n")
    (tmp_path / "main.rdf").write_text(
        head + '  <owl:Ontology rdf:about="http://e.org/main">\n'
        '    <owl:imports rdf:resource="http://imports.local/part.rdf"/>\n  </owl:Ontology>\n' + props
        + '  <rdf:Description rdf:about="http://e.org/t#p"><owl:inverseOf rdf:resource="http://e.org/t#q"/>\n'
        '    <rdfs:domain><owl:Class><owl:complementOf><owl:Class><owl:oneOf rdf:parseType="Collection">'
        f'<owl:NamedIndividual rdf:about="http://e.org/t#{domain}"/></owl:oneOf></owl:Class></owl:complementOf>'
        "</owl:Class></rdfs:domain>\n  </rdf:Description>\n"
        '  <owl:NamedIndividual rdf:about="http://e.org/t#a"><t:r rdf:resource="http://e.org/t#b"/></owl:NamedIndividual>\n'
        "</rdf:RDF>\n")
    reasoner = k.Reasoner.load_in(str(tmp_path), "main.rdf", profile="dl")
    assert reasoner.parse_meta["warnings"] == []
    assert reasoner.check_consistency() == {"consistent": consistent, "complete": True}
