"""A key over an inverse property and disjointness with an inverse load
strictly from every syntax and are reasoned with on each road that takes
them; each verdict checked by hand from the semantics:
- HasKey(K (inverse(p))): named a, b in K with p(z, a) and p(z, b) for a
  named z are one, so r(a, x) gives r(b, x); p(a, z), p(b, z) do not bind.
- DisjointObjectProperties(inverse(p) q ...): p(b, a) is inverse(p)(a, b),
  so beside q(a, b) (or any other member's (a, b)) it is a contradiction."""
import json

import pytest

import _kavrendil as k

EX = "http://example.org/i#"
OWL = "http://www.w3.org/2002/07/owl#"
PROPS = ["p", "q", "r", "s"]
INDS = ["a", "b", "x", "z"]

# (axiom shape, facts (subject, property, object) and (individual, class))
KEY = ("key", [("z", "p", "a"), ("z", "p", "b"), ("a", "r", "x"), ("a", "K"), ("b", "K")])
KEY_FORWARD = ("key", [("a", "p", "z"), ("b", "p", "z"), ("a", "r", "x"), ("a", "K"), ("b", "K")])
DISJOINT = ("disjoint", [("b", "p", "a"), ("a", "q", "b")])
DISJOINT_APART = ("disjoint", [("a", "p", "b"), ("a", "q", "b")])
ALL_DISJOINT = ("all_disjoint", [("b", "p", "a"), ("a", "s", "b")])


OWX_INV = f'<ObjectInverseOf><ObjectProperty IRI="{EX}p"/></ObjectInverseOf>'
OWX_Q = f'<ObjectProperty IRI="{EX}q"/>'
RDF_INV = f'<rdf:Description><owl:inverseOf rdf:resource="{EX}p"/></rdf:Description>'
# Each shape in each syntax.
AXIOMS = {
    "key": {
        "ofn": "HasKey(:K (ObjectInverseOf(:p)) ())",
        "owx": f'<HasKey><Class IRI="{EX}K"/>{OWX_INV}</HasKey>',
        "ttl": ":K owl:hasKey ( [ owl:inverseOf :p ] ) .",
        "rdf": f'<owl:Class rdf:about="{EX}K"><owl:hasKey rdf:parseType="Collection">{RDF_INV}</owl:hasKey></owl:Class>',
    },
    "disjoint": {
        "ofn": "DisjointObjectProperties(ObjectInverseOf(:p) :q)",
        "owx": f"<DisjointObjectProperties>{OWX_INV}{OWX_Q}</DisjointObjectProperties>",
        "ttl": "[ owl:inverseOf :p ] owl:propertyDisjointWith :q .",
        "rdf": f'<rdf:Description><owl:inverseOf rdf:resource="{EX}p"/>'
               f'<owl:propertyDisjointWith rdf:resource="{EX}q"/></rdf:Description>',
    },
    "all_disjoint": {
        "ofn": "DisjointObjectProperties(ObjectInverseOf(:p) :q :s)",
        "owx": f'<DisjointObjectProperties>{OWX_INV}{OWX_Q}<ObjectProperty IRI="{EX}s"/></DisjointObjectProperties>',
        "ttl": "[] a owl:AllDisjointProperties ; owl:members ( [ owl:inverseOf :p ] :q :s ) .",
        "rdf": f'<owl:AllDisjointProperties><owl:members rdf:parseType="Collection">{RDF_INV}'
               f'<rdf:Description rdf:about="{EX}q"/><rdf:Description rdf:about="{EX}s"/>'
               "</owl:members></owl:AllDisjointProperties>",
    },
}


def ofn(shape, facts):
    axiom = AXIOMS[shape]["ofn"]
    lines = [f"Declaration(ObjectProperty(:{p}))" for p in PROPS] + ["Declaration(Class(:K))"]
    lines += [f"Declaration(NamedIndividual(:{i}))" for i in INDS] + [axiom]
    for f in facts:
        lines.append(f"ObjectPropertyAssertion(:{f[1]} :{f[0]} :{f[2]})" if len(f) == 3
                     else f"ClassAssertion(:{f[1]} :{f[0]})")
    return f"Prefix(:=<{EX}>)\nOntology(<http://example.org/i>\n" + "\n".join(lines) + "\n)\n"


def owx(shape, facts):
    axiom = AXIOMS[shape]["owx"]
    def e(tag, name):
        return f'<{tag} IRI="{EX}{name}"/>'
    body = [f"<Declaration>{e('ObjectProperty', p)}</Declaration>" for p in PROPS]
    body += [f"<Declaration>{e('Class', 'K')}</Declaration>"]
    body += [f"<Declaration>{e('NamedIndividual', i)}</Declaration>" for i in INDS] + [axiom]
    for f in facts:
        body.append(f"<ObjectPropertyAssertion>{e('ObjectProperty', f[1])}{e('NamedIndividual', f[0])}"
                    f"{e('NamedIndividual', f[2])}</ObjectPropertyAssertion>" if len(f) == 3
                    else f"<ClassAssertion>{e('Class', f[1])}{e('NamedIndividual', f[0])}</ClassAssertion>")
    return (f'<?xml version="1.0"?>\n<Ontology xmlns="{OWL}" ontologyIRI="http://example.org/i">\n'
            + "\n".join(body) + "\n</Ontology>\n")


def ttl(shape, facts):
    axiom = AXIOMS[shape]["ttl"]
    lines = [f"@prefix : <{EX}> .", f"@prefix owl: <{OWL}> .", "<http://example.org/i> a owl:Ontology ."]
    lines += [f":{p} a owl:ObjectProperty ." for p in PROPS] + [":K a owl:Class ."]
    lines += [f":{i} a owl:NamedIndividual ." for i in INDS] + [axiom]
    lines += [f":{f[0]} :{f[1]} :{f[2]} ." if len(f) == 3 else f":{f[0]} a :{f[1]} ." for f in facts]
    return "\n".join(lines) + "\n"


def rdf(shape, facts):
    axiom = AXIOMS[shape]["rdf"]
    body = [f'<owl:ObjectProperty rdf:about="{EX}{p}"/>' for p in PROPS] + [f'<owl:Class rdf:about="{EX}K"/>']
    body += [f'<owl:NamedIndividual rdf:about="{EX}{i}"/>' for i in INDS] + [axiom]
    for f in facts:
        body.append(f'<rdf:Description rdf:about="{EX}{f[0]}"><i:{f[1]} rdf:resource="{EX}{f[2]}"/></rdf:Description>'
                    if len(f) == 3 else
                    f'<rdf:Description rdf:about="{EX}{f[0]}"><rdf:type rdf:resource="{EX}{f[1]}"/></rdf:Description>')
    return ('<?xml version="1.0"?>\n<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" '
            f'xmlns:owl="{OWL}" xmlns:i="{EX}">\n<owl:Ontology rdf:about="http://example.org/i"/>\n'
            + "\n".join(body) + "\n</rdf:RDF>\n")


FORMATS = {"ofn": ofn, "owx": owx, "ttl": ttl, "rdf": rdf}


def load(tmp_path, fmt, case):
    name = f"o.{fmt}"
    (tmp_path / name).write_text(FORMATS[fmt](*case))
    # Strict: a skipped axiom would fail the load.
    assert k.Reasoner.load_in(str(tmp_path), name).parse_meta["warnings"] == []
    return k.Ontology.load_in(str(tmp_path), name)


def r_b_x(reasoner):
    return reasoner.is_entailed(subject=EX + "b", property=EX + "r", object=EX + "x")


# (case, consistent, r(b, x) follows)
CASES = [
    (KEY, True, True),
    (KEY_FORWARD, True, False),
    (DISJOINT, False, None),
    (DISJOINT_APART, True, False),
    (ALL_DISJOINT, False, None),
]


@pytest.mark.parametrize("fmt", list(FORMATS))
@pytest.mark.parametrize("case, consistent, follows", CASES,
                         ids=["key", "key-forward", "disjoint", "disjoint-apart", "all-disjoint"])
def test_inverse_in_keys_and_disjointness(tmp_path, fmt, case, consistent, follows):
    onto = load(tmp_path, fmt, case)
    # A snapshot keeps the inverse: the copy answers alike.
    copy = k.Ontology.from_json(onto.to_json())
    assert copy.to_json() == onto.to_json()
    for o in (onto, copy):
        for profile in ("dl", "auto", "rl"):
            r = k.Reasoner(ontology=o, profile=profile)
            assert r.check_consistency() == {"consistent": consistent, "complete": True}, profile
            if consistent:
                assert r_b_x(r) is follows, profile


# inverse(p) disjoint with q and q below inverse(p): q is empty, so anything
# with a q-successor is unsatisfiable; below p instead, q stays satisfiable.
@pytest.mark.parametrize("sub, empty", [("ObjectInverseOf(:p)", True), (":p", False)])
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_disjoint_with_an_inverse_in_the_tbox(tmp_path, profile, sub, empty):
    (tmp_path / "t.ofn").write_text(
        f"Prefix(:=<{EX}>)\nPrefix(owl:=<{OWL}>)\nOntology(<http://example.org/t>\n"
        "Declaration(Class(:K)) Declaration(ObjectProperty(:p)) Declaration(ObjectProperty(:q))\n"
        f"DisjointObjectProperties(ObjectInverseOf(:p) :q) SubObjectPropertyOf(:q {sub})\n"
        "SubClassOf(:K ObjectSomeValuesFrom(:q owl:Thing))\n)\n")
    r = k.Reasoner.load_in(str(tmp_path), "t.ofn", profile=profile)
    assert r.is_entailed(EX + "K", OWL + "Nothing") is empty


# The EL road takes no inverses: it says so rather than answer, also for a
# snapshot without the loader's record of what it read.
@pytest.mark.parametrize("case", [KEY, DISJOINT, ALL_DISJOINT], ids=["key", "disjoint", "all-disjoint"])
def test_el_road_claims_no_answer(tmp_path, case):
    onto = load(tmp_path, "ofn", case)
    doc = json.loads(onto.to_json())
    doc.pop("parse_meta", None)
    for o in (onto, k.Ontology.from_json(json.dumps(doc))):
        assert k.Reasoner(ontology=o, profile="el").check_consistency()["complete"] is False
