"""Bad outside data: every entry point refuses it with its own error type and a
message saying what was wrong, before any of it is kept."""
import json

import pytest

import _kavrendil
from conftest import needs_json, needs_loading, needs_snapshot, zoo

A, B, I = zoo("A"), zoo("B"), zoo("i")
UNSUPPORTED = "unsupported axiom JSON"


def nested(levels, leaf=None, wrap=lambda inner: {"x": inner}):
    for _ in range(levels):
        leaf = wrap(leaf)
    return leaf


def cyclic():
    d = {}
    d["x"] = d
    return d


AXIOM_JSON = [
    # Two kinds in one object: neither may be dropped, so none is added.
    ("two kinds", lambda: {"ClassAssertion": {"individual": I, "class": A}, "SubClassOf": {"subclass": A, "superclass": B}},
     RuntimeError, "axiom JSON holds more than one axiom (ClassAssertion and SubClassOf)"),
    ("two kinds, fields missing", lambda: {"ObjectPropertyRange": {}, "Other": 1, "SubClassOf": {}},
     RuntimeError, "more than one axiom (ObjectPropertyRange and SubClassOf)"),
    ("a kind this call does not add", lambda: {"SubClassOf": {"subclass": A, "superclass": B}, "EquivalentClasses": [A, B]},
     RuntimeError, "more than one axiom (SubClassOf and EquivalentClasses)"),
    # The deepest data the JSON reader takes reaches it; one level more is refused first.
    ("127 levels", lambda: nested(127), RuntimeError, UNSUPPORTED),
    ("128 levels", lambda: nested(128), _kavrendil.ParseError,
     "serialization error: axiom JSON nests deeper than 127 levels"),
    ("10^5 levels", lambda: nested(10**5), _kavrendil.ParseError, "nests deeper than 127 levels"),
    ("10^6 levels", lambda: nested(10**6), _kavrendil.ParseError, "nests deeper than 127 levels"),
    ("nested class expression", lambda: {"SubClassOf": {"subclass": A, "superclass": nested(10**5, A, lambda x: [x])}},
     _kavrendil.ParseError, "nests deeper than 127 levels"),
    ("nested tuples", lambda: {"SubClassOf": nested(10**5, A, lambda x: (x,))}, _kavrendil.ParseError,
     "nests deeper than 127 levels"),
    ("cycle", cyclic, _kavrendil.ParseError, "nests deeper than 127 levels"),
]


@needs_json
@pytest.mark.parametrize("make,error,message", [c[1:] for c in AXIOM_JSON], ids=[c[0] for c in AXIOM_JSON])
def test_add_axiom_json_refuses(make, error, message):
    onto = _kavrendil.OntologyBuilder().build()
    r = _kavrendil.Reasoner(ontology=onto, profile="el")
    with pytest.raises(error) as e:
        r.add_axiom_json(make())
    assert type(e.value) is error
    assert message in str(e.value)
    assert (onto.entity_count, onto.axiom_count) == (0, 0)


def snapshot(entities, axioms):
    return {"format_version": 4, "entities": [{"iri": i, "kind": k} for i, k in entities], "axioms": axioms}


CLASSES = [(A, "Class"), (B, "Class")]
SNAPSHOTS = [
    ("entity IRI with whitespace", snapshot([("not an iri", "Class")], []), "IRI contains whitespace: not an iri"),
    ("entity IRI of another scheme", snapshot([("ftp://a.org/x", "Class")], []), "IRI scheme 'ftp' is not allowed"),
    ("empty entity IRI", snapshot([("", "Class")], []), "IRI must not be empty"),
    ("axiom naming no entity", snapshot(CLASSES, [{"SubClassOf": {"subclass": A, "superclass": zoo("Z")}}]),
     f"unknown entity IRI in axiom: {zoo('Z')}"),
    ("axiom IRI with a control character",
     snapshot(CLASSES, [{"SubClassOf": {"subclass": A, "superclass": "urn:a\tb"}}]), "IRI contains control characters"),
    ("individual that is a class", snapshot(CLASSES, [{"ClassAssertion": {"individual": A, "class": B}}]),
     "must be Individual, found Class"),
    ("entity IRI with a brace", snapshot([("http://a/{x}", "Class")], []), "IRI contains '{': http://a/{x}"),
    ("axiom IRI with a backquote", snapshot(CLASSES, [{"SubClassOf": {"subclass": A, "superclass": "urn:a`b"}}]),
     "IRI contains '`'"),
    ("two kinds in one axiom",
     snapshot(CLASSES, [{"SubClassOf": {"subclass": A, "superclass": B}, "EquivalentClasses": [A, B]}]),
     "expected value at line 1 column"),
]


def from_dict(data):
    return _kavrendil.Ontology.from_dict(data)


def from_json(data):
    return _kavrendil.Ontology.from_json(json.dumps(data))


@needs_snapshot
@pytest.mark.parametrize("read", [from_json, from_dict])
@pytest.mark.parametrize("data,message", [c[1:] for c in SNAPSHOTS], ids=[c[0] for c in SNAPSHOTS])
def test_bad_snapshot_is_parse_error(read, data, message):
    with pytest.raises(_kavrendil.ParseError) as e:
        read(data)
    assert message in str(e.value)


@needs_snapshot
@pytest.mark.parametrize(
    "make,message",
    [
        (lambda: nested(127), "unknown field `x`"),  # reaches the snapshot reader
        (lambda: nested(128), "serialization error: snapshot data nests deeper than 127 levels"),
        (lambda: nested(10**6), "snapshot data nests deeper than 127 levels"),
        (lambda: snapshot([], nested(10**5, None, lambda x: [x])), "snapshot data nests deeper than 127 levels"),
        (cyclic, "snapshot data nests deeper than 127 levels"),
    ],
    ids=["127 levels", "128 levels", "10^6 levels", "10^5 levels of axioms", "cycle"],
)
def test_from_dict_depth_is_checked_before_encoding(make, message):
    with pytest.raises(_kavrendil.ParseError) as e:
        _kavrendil.Ontology.from_dict(make())
    assert message in str(e.value)


OWX_HEAD = '<?xml version="1.0"?>\n<Ontology xmlns="http://www.w3.org/2002/07/owl#" ontologyIRI="http://a/o"'
RDF_HEAD = ('<?xml version="1.0"?>\n<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"'
            ' xmlns:owl="http://www.w3.org/2002/07/owl#"')
DOCUMENTS = [
    ("prefix.ofn", "Prefix(:=<h<ttp://a/>)\nOntology(<http://a/o>\nDeclaration(Class(:A))\n)\n",
     "parse error: invalid IRI <h<ttp://a/> for prefix ':': it contains '<' (line 1, column 10)"),
    ("relative.ofn", "Prefix(:=<http://a/>)\nPrefix(ex:=<ab#>)\nOntology(<http://a/o>\nDeclaration(Class(ex:A))\n)\n",
     "invalid IRI <ab#> for prefix 'ex:': it is not an absolute IRI (scheme:...) (line 2, column 12)"),
    ("prefix.owx", OWX_HEAD + '>\n<Prefix name="" IRI="h&lt;ttp://a/"/>\n'
     '<Declaration><Class abbreviatedIRI=":A"/></Declaration>\n</Ontology>\n',
     "invalid IRI \"h<ttp://a/\" for prefix ':': it contains '<' (line 3)"),
    ("base.owx", OWX_HEAD + ' xml:base="h&lt;ttp://a/">\n<Declaration><Class IRI="A"/></Declaration>\n</Ontology>\n',
     "invalid xml:base \"h<ttp://a/\": it contains '<' (line 2)"),
    ("brace.owx", OWX_HEAD + '>\n<Prefix name="" IRI="http://a/{x}/"/>\n'
     '<Declaration><Class abbreviatedIRI=":A"/></Declaration>\n</Ontology>\n',
     "invalid IRI \"http://a/{x}/\" for prefix ':': it contains '{' (line 3)"),
    ("base.rdf", RDF_HEAD + ' xml:base="h&lt;ttp://a/">\n<owl:Class rdf:about="A"/>\n</rdf:RDF>\n',
     "invalid RDF/XML: invalid xml:base \"h<ttp://a/\": it contains '<' (line 2"),
    ("namespace.rdf", RDF_HEAD + '\n xmlns:ex="http://a/ x#">\n<owl:Class rdf:about="http://a/A"><ex:p>1</ex:p>'
     '</owl:Class>\n</rdf:RDF>\n', "invalid namespace IRI \"http://a/ x#\" for xmlns:ex: it contains whitespace (line 2"),
    ("prefix.ttl", "@prefix : <h<ttp://a/> .\n@prefix owl: <http://www.w3.org/2002/07/owl#> .\n:A a owl:Class .\n",
     "invalid IRI character `<' (line 1, column 15)"),
    ("base.ttl", "@base <h<ttp://a/> .\n@prefix owl: <http://www.w3.org/2002/07/owl#> .\n<A> a owl:Class .\n",
     "invalid IRI character `<' (line 1, column 11)"),
]


@needs_loading
@pytest.mark.parametrize("lenient", [False, True])
@pytest.mark.parametrize("name,text,message", DOCUMENTS, ids=[d[0] for d in DOCUMENTS])
def test_bad_prefix_or_base_fails_where_written(tmp_path, name, text, message, lenient):
    (tmp_path / name).write_text(text)
    # Lenient reading skips bad axioms, not a bad prefix all of whose names would go.
    with pytest.raises(_kavrendil.ParseError) as e:
        _kavrendil.Reasoner.load_in(str(tmp_path), name, lenient=lenient)
    assert message in str(e.value)


@needs_loading
def test_an_unused_relative_namespace_is_no_error(tmp_path):
    (tmp_path / "rel.rdf").write_text(RDF_HEAD + ' xmlns:ex="ab#">\n<owl:Class rdf:about="http://a/A"/>\n</rdf:RDF>\n')
    r = _kavrendil.Reasoner.load_in(str(tmp_path), "rel.rdf")
    assert r.is_entailed("http://a/A", "http://a/A") is True


XSD = "http://www.w3.org/2001/XMLSchema#"


@needs_loading
@pytest.mark.parametrize("text,facet,datatype", [
    ("DatatypeRestriction(xsd:integer <http://a/f> \"5\"^^xsd:integer)", "http://a/f", "integer"),
    ("DatatypeRestriction(xsd:integer xsd:minInclusive \"1\"^^xsd:integer xsd:totalDigits \"5\"^^xsd:integer)",
     XSD + "totalDigits", "integer"),
    # OWL 2 facets, on a datatype they are not facets of.
    ("DatatypeRestriction(xsd:integer xsd:length \"2\"^^xsd:integer)", XSD + "length", "integer"),
    ("DatatypeRestriction(xsd:string xsd:minInclusive \"a\")", XSD + "minInclusive", "string"),
    ("DatatypeRestriction(xsd:boolean xsd:maxLength \"1\"^^xsd:integer)", XSD + "maxLength", "boolean"),
    ("DatatypeRestriction(xsd:integer xsd:pattern \"1.*\")", XSD + "pattern", "integer"),
    ("DatatypeRestriction(xsd:dateTime xsd:pattern \"2.*\")", XSD + "pattern", "dateTime"),
    ("DatatypeRestriction(xsd:hexBinary xsd:pattern \"A.*\")", XSD + "pattern", "hexBinary"),
], ids=["unknown", "not in the map", "length on a number", "bound on a string", "any on boolean",
        "pattern on a number", "pattern on a time", "pattern on binary"])
def test_facet_outside_the_datatype_map(tmp_path, text, facet, datatype):
    (tmp_path / "f.ofn").write_text(
        "Prefix(:=<http://a/>)\nPrefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\nOntology(<http://a/o>\n"
        f"SubClassOf(:A DataSomeValuesFrom(:p {text}))\nSubClassOf(:B :A)\n)\n")
    with pytest.raises(_kavrendil.ParseError) as e:
        _kavrendil.Reasoner.load_in(str(tmp_path), "f.ofn")
    assert f"unsupported facet <{facet}> restricting <{XSD}{datatype}>" in str(e.value)
    # Read leniently it is kept with a warning; the tableau refuses it by name
    # rather than spending its budget on values nothing defines.
    for profile in ("dl", "auto"):
        r = _kavrendil.Reasoner.load_in(str(tmp_path), "f.ofn", lenient=True, profile=profile)
        assert any("unsupported facet" in w for w in r.parse_meta["warnings"])
        with pytest.raises(_kavrendil.IncompleteReasoningError) as e:
            r.classify()
        assert facet in str(e.value)
