"""RDF documents (Turtle, RDF/XML) that use names only their imports declare:
the declarations of the whole imports closure say what each name is."""
import shutil

import pytest

import _kavrendil as k
from conftest import DATA_DIR

FIXTURES = DATA_DIR / "imports-declarations"
A = "http://ex.org/a#"
D = "http://ex.org/decl#"

# X ⊑ Y, Z ≡ ∃p.Y, W ≡ ∃d.integer, p(i, j), Y(j), d(i, 5), note(i, "seen"):
# Y, p, d and note are declared in the import alone (as a class, an object,
# a data and an annotation property).
TURTLE = """@prefix owl: <http://www.w3.org/2002/07/owl#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
@prefix d: <http://ex.org/decl#> .
@prefix : <http://ex.org/a#> .
<http://ex.org/a> a owl:Ontology ; owl:imports <{imported}> .
:X a owl:Class ; rdfs:subClassOf d:Y .
:Z a owl:Class ; owl:equivalentClass [ a owl:Restriction ; owl:onProperty d:p ; owl:someValuesFrom d:Y ] .
:W a owl:Class ; owl:equivalentClass [ a owl:Restriction ; owl:onProperty d:d ; owl:someValuesFrom xsd:integer ] .
:i d:p :j ; d:d 5 ; d:note "seen" .
:j a d:Y .
"""

RDF_XML = """<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
         xmlns:rdfs="http://www.w3.org/2000/01/rdf-schema#"
         xmlns:owl="http://www.w3.org/2002/07/owl#" xmlns:d="http://ex.org/decl#">
  <owl:Ontology rdf:about="http://ex.org/a"><owl:imports rdf:resource="{imported}"/></owl:Ontology>
  <owl:Class rdf:about="http://ex.org/a#X"><rdfs:subClassOf rdf:resource="http://ex.org/decl#Y"/></owl:Class>
  <owl:Class rdf:about="http://ex.org/a#Z"><owl:equivalentClass><owl:Restriction>
    <owl:onProperty rdf:resource="http://ex.org/decl#p"/><owl:someValuesFrom rdf:resource="http://ex.org/decl#Y"/>
  </owl:Restriction></owl:equivalentClass></owl:Class>
  <owl:Class rdf:about="http://ex.org/a#W"><owl:equivalentClass><owl:Restriction>
    <owl:onProperty rdf:resource="http://ex.org/decl#d"/>
    <owl:someValuesFrom rdf:resource="http://www.w3.org/2001/XMLSchema#integer"/>
  </owl:Restriction></owl:equivalentClass></owl:Class>
  <rdf:Description rdf:about="http://ex.org/a#i">
    <d:p rdf:resource="http://ex.org/a#j"/>
    <d:d rdf:datatype="http://www.w3.org/2001/XMLSchema#integer">5</d:d>
    <d:note>seen</d:note>
  </rdf:Description>
  <rdf:Description rdf:about="http://ex.org/a#j"><rdf:type rdf:resource="http://ex.org/decl#Y"/></rdf:Description>
</rdf:RDF>
"""

IMPORTERS = {"a.ttl": TURTLE, "a.rdf": RDF_XML}

# The imported ontology: found beside the importer by its IRI (one per
# syntax), one level further down, or through the catalog.
IMPORTED = {
    "turtle": "http://ex.org/decl/b-ttl",
    "rdf-xml": "http://ex.org/decl/b-rdf",
    "functional": "http://ex.org/decl/b-ofn",
    "owl-xml": "http://ex.org/decl/b-owx",
    "two-levels": "http://ex.org/decl/mid",
    "catalog": "http://ex.org/decl/listed",
}


def beside_fixtures(tmp_path, name, text):
    folder = tmp_path / "onto"
    shutil.copytree(FIXTURES, folder)
    (folder / name).write_text(text)
    return folder


# The loads that follow imports (a lenient load inside a base directory does not).
LOADS = {
    "strict-in": lambda folder, name: k.Reasoner.load_in(str(folder), name, profile="dl"),
    "strict": lambda folder, name: k.Reasoner(path=str(folder / name), profile="dl", trusted=True),
    "lenient": lambda folder, name: k.Reasoner(path=str(folder / name), lenient=True, profile="dl", trusted=True),
}


@pytest.mark.parametrize("load", LOADS.values(), ids=LOADS.keys())
@pytest.mark.parametrize("imported", IMPORTED.values(), ids=IMPORTED.keys())
@pytest.mark.parametrize("importer", IMPORTERS)
def test_imported_declarations_map_the_importer(tmp_path, importer, imported, load):
    folder = beside_fixtures(tmp_path, importer, IMPORTERS[importer].format(imported=imported))
    r = load(folder, importer)
    assert r.parse_meta["warnings"] == []
    assert r.parse_meta["skipped_axiom_count"] == 0
    assert r.is_entailed(A + "X", D + "Y") is True
    assert r.is_entailed(individual=A + "i", class_=A + "Z") is True
    assert r.is_entailed(individual=A + "i", class_=A + "W") is True


# d:q is an object property in the importer and a data property in its
# import: no kind is picked for it, the load says so.
KIND_CLASH = {
    "a.ttl": """@prefix owl: <http://www.w3.org/2002/07/owl#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix d: <http://ex.org/decl#> .
<http://ex.org/a> a owl:Ontology ; owl:imports <http://ex.org/decl/other-kind> .
d:q a owl:ObjectProperty .
<http://ex.org/a#X> a owl:Class ; rdfs:subClassOf d:Y .
<http://ex.org/a#i> d:q <http://ex.org/a#j> .
""",
    "a.rdf": """<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
         xmlns:rdfs="http://www.w3.org/2000/01/rdf-schema#"
         xmlns:owl="http://www.w3.org/2002/07/owl#" xmlns:d="http://ex.org/decl#">
  <owl:Ontology rdf:about="http://ex.org/a"><owl:imports rdf:resource="http://ex.org/decl/other-kind"/></owl:Ontology>
  <owl:ObjectProperty rdf:about="http://ex.org/decl#q"/>
  <owl:Class rdf:about="http://ex.org/a#X"><rdfs:subClassOf rdf:resource="http://ex.org/decl#Y"/></owl:Class>
  <rdf:Description rdf:about="http://ex.org/a#i"><d:q rdf:resource="http://ex.org/a#j"/></rdf:Description>
</rdf:RDF>
""",
}
CLASH = "import entity kind conflict for http://ex.org/decl#q: ObjectProperty vs DataProperty"


@pytest.mark.parametrize("importer", KIND_CLASH)
def test_a_name_of_two_kinds_across_the_closure_is_refused_not_guessed(tmp_path, importer):
    folder = beside_fixtures(tmp_path, importer, KIND_CLASH[importer])
    with pytest.raises(k.ParseError, match=CLASH):
        LOADS["strict-in"](folder, importer)
    assert CLASH in LOADS["lenient"](folder, importer).parse_meta["warnings"]
