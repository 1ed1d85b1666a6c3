"""Confident answers that must be right on every profile that gives one.

Each case is small and checked by hand from the OWL 2 Direct Semantics (the
reasoning is in the comment beside it). A profile may refuse (an incomplete
verdict, IncompleteReasoningError, or a profile error), but a complete answer
must be the right one, and an incomplete consistency check never says
"inconsistent". The profiles named in `answers` must answer. Every case runs
twice: as written and with every IRI renamed (another namespace, names whose
order differs), so that no answer rests on how entities happen to be numbered.
"""
import re
import warnings

import pytest

import _kavrendil as k

PROFILES = ["auto", "rdfs", "rl", "el", "dl", "alc", "swrl"]
HEADER = (
    "Prefix(:=<{ns}>)\n"
    "Prefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
    "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\n"
    "Prefix(var:=<urn:swrl:var#>)\n"
)
NAMESPACES = [("http://example.org/", str), ("urn:renamed:", lambda name: "z" + name[::-1] + "0")]
NOTHING = "http://www.w3.org/2002/07/owl#Nothing"


def refusal(e):
    # An incomplete answer, or a profile that does not take the ontology.
    return isinstance(e, k.IncompleteReasoningError) or (type(e) is Exception and "profile" in str(e))


def rename(body, fn):
    # Local names after ":" (not the prefixes owl:, xsd:, var:).
    return re.sub(r"(?<![A-Za-z])(?<!owl)(?<!xsd)(?<!var):([A-Za-z]\w*)", lambda m: ":" + fn(m.group(1)), body)


def reasoner(tmp_path, body, profile, ns, fn):
    path = tmp_path / f"o-{profile}.ofn"
    path.write_text(HEADER.format(ns=ns) + f"Ontology(<{ns}o>\n" + rename(body, fn) + "\n)\n")
    return k.Reasoner(path=str(path), profile=profile, trusted=True)


# (name, ontology, consistent, profiles that must answer)
CONSISTENCY = [
    # a has a p-successor x with a q-successor y: (a, y) is in p∘q, which lies
    # below the empty property. Inconsistent.
    ("chain into bottom",
     "SubObjectPropertyOf(ObjectPropertyChain(:p :q) owl:bottomObjectProperty) "
     "ClassAssertion(ObjectSomeValuesFrom(:p ObjectSomeValuesFrom(:q owl:Thing)) :a)", False, ["dl", "auto", "swrl"]),
    # The q1-edge is a q-edge: the same path.
    ("chain into bottom through a sub-property",
     "SubObjectPropertyOf(:q1 :q) SubObjectPropertyOf(ObjectPropertyChain(:p :q) owl:bottomObjectProperty) "
     "ClassAssertion(ObjectSomeValuesFrom(:p ObjectSomeValuesFrom(:q1 owl:Thing)) :a)", False, ["dl", "auto"]),
    # p(a, b) and q(c, b): (a, c) is in p∘q⁻, which is empty.
    ("chain with an inverse link into bottom",
     "SubObjectPropertyOf(ObjectPropertyChain(:p ObjectInverseOf(:q)) owl:bottomObjectProperty) "
     "ObjectPropertyAssertion(:p :a :b) ObjectPropertyAssertion(:q :c :b)", False, ["dl", "auto", "rl"]),
    # e lies below the bottom property: empty too.
    ("chain into a property below bottom",
     "SubObjectPropertyOf(ObjectPropertyChain(:p :q) :e) SubObjectPropertyOf(:e owl:bottomObjectProperty) "
     "ClassAssertion(ObjectSomeValuesFrom(:p ObjectSomeValuesFrom(:q owl:Thing)) :a)", False, ["dl", "auto"]),
    # A chain through an empty link composes nothing: no constraint.
    ("chain through an empty link",
     "SubObjectPropertyOf(:e owl:bottomObjectProperty) SubObjectPropertyOf(ObjectPropertyChain(:e :q) :p) "
     "ClassAssertion(ObjectSomeValuesFrom(:q owl:Thing) :a) ClassAssertion(ObjectAllValuesFrom(:p owl:Nothing) :a)",
     True, ["dl", "auto"]),
    # "0AFF" and "Cv8=" spell the octets 0A FF: one value of the one binary
    # value space, so the functional property holds.
    ("same octets in hex and base64 under a functional property",
     "FunctionalDataProperty(:d) DataPropertyAssertion(:d :a \"0AFF\"^^xsd:hexBinary) "
     "DataPropertyAssertion(:d :a \"Cv8=\"^^xsd:base64Binary)", True, ["dl", "auto"]),
    ("hex value in a base64 range",
     "DataPropertyRange(:d xsd:base64Binary) DataPropertyAssertion(:d :a \"0AFF\"^^xsd:hexBinary)", True, ["dl", "auto"]),
    # The negative assertion denies the very value asserted.
    ("negative assertion on the same octets",
     "DataPropertyAssertion(:d :a \"0AFF\"^^xsd:hexBinary) "
     "NegativeDataPropertyAssertion(:d :a \"Cv8=\"^^xsd:base64Binary)", False, ["dl", "auto"]),
    # Different octets under a functional property: two values, inconsistent.
    ("different octets under a functional property",
     "FunctionalDataProperty(:d) DataPropertyAssertion(:d :a \"0AFF\"^^xsd:hexBinary) "
     "DataPropertyAssertion(:d :a \"Cv4=\"^^xsd:base64Binary)", False, ["dl", "auto"]),
    # x holds 1; y needs some integer other than 1 (2 will do).
    ("disjoint data properties with room for another value",
     "DisjointDataProperties(:x :y) DataPropertyAssertion(:x :a \"1\"^^xsd:integer) "
     "ClassAssertion(DataSomeValuesFrom(:y xsd:integer) :a)", True, ["dl", "auto"]),
    # y's only possible value is x's.
    ("disjoint data properties pinned to one value",
     "DisjointDataProperties(:x :y) DataPropertyAssertion(:x :a \"1\"^^xsd:integer) "
     "ClassAssertion(DataSomeValuesFrom(:y DataOneOf(\"1\"^^xsd:integer)) :a)", False, ["dl", "auto"]),
    # The rule requires a's age 40 (an integer) to be a string: no value is
    # both, so no model satisfies the rule.
    ("rule head range violated by a constant subject's value",
     "DataPropertyAssertion(:age :a \"40\"^^xsd:integer) "
     "DLSafeRule(Body(DataPropertyAtom(:age :a Variable(var:v))) Head(DataRangeAtom(xsd:string Variable(var:v))))",
     False, ["swrl", "auto"]),
    # a in B or C satisfies the union: consistent.
    ("union outside EL", "SubClassOf(:A ObjectUnionOf(:B :C)) ClassAssertion(:A :a)", True, ["dl", "auto"]),
    # OWL 2 RL: a string-valued property and a class assertion.
    ("string range inside RL",
     "Declaration(DataProperty(:p)) DataPropertyRange(:p xsd:string) DataPropertyAssertion(:p :a \"x\") "
     "ClassAssertion(:A :a)", True, ["rl", "dl", "auto"]),
    # An integer is no string: the range is violated.
    ("string range violated inside RL",
     "Declaration(DataProperty(:p)) DataPropertyRange(:p xsd:string) DataPropertyAssertion(:p :a \"1\"^^xsd:integer)",
     False, ["rl", "dl", "auto"]),
    # The rule's conclusion clashes with the disjointness: B(a) and not B(a).
    ("rule that clashes, on a profile that does not chain rules",
     "DisjointClasses(:A :B) ClassAssertion(:A :a) "
     "DLSafeRule(Body(ClassAtom(:A Variable(var:x))) Head(ClassAtom(:B Variable(var:x))))", False, ["swrl", "auto"]),
]


@pytest.mark.parametrize("ns, fn", NAMESPACES, ids=["as-written", "renamed"])
@pytest.mark.parametrize("name, body, consistent, answers", CONSISTENCY, ids=[c[0] for c in CONSISTENCY])
def test_consistency_is_right_or_open(tmp_path, name, body, consistent, answers, ns, fn):
    for profile in PROFILES:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                got = reasoner(tmp_path, body, profile, ns, fn).check_consistency()
            except Exception as e:
                if not refusal(e):
                    raise
                assert profile not in answers, (profile, e)
                continue
        if got["complete"]:
            assert got["consistent"] == consistent, profile
        else:
            # Only a found clash says "inconsistent", and that is complete.
            assert got["consistent"], profile
            assert profile not in answers, profile


DIFFERENT_RULE = ("DLSafeRule(Body(ClassAtom(:A Variable(var:x)) ClassAtom(:A Variable(var:y)) "
                  "DifferentIndividualsAtom(Variable(var:x) Variable(var:y))) Head(ClassAtom(:Hit Variable(var:x))))")

# (name, ontology, question, entailed, profiles that must answer)
ENTAILMENT = [
    # A ≡ ∃p.∃q.⊤ and p∘q is empty: A has no instance.
    ("class over a chain into bottom",
     "Declaration(Class(:A)) EquivalentClasses(:A ObjectSomeValuesFrom(:p ObjectSomeValuesFrom(:q owl:Thing))) "
     "SubObjectPropertyOf(ObjectPropertyChain(:p :q) owl:bottomObjectProperty)",
     {"sub": "A", "sup": NOTHING}, True, ["dl", "auto", "swrl"]),
    # r is s⁻, so ∃s⁻.B is ∃r.B, which A is below.
    ("inverse pair without rules",
     "Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:C)) InverseObjectProperties(:r :s) "
     "SubClassOf(:A ObjectSomeValuesFrom(:r :B)) SubClassOf(ObjectSomeValuesFrom(ObjectInverseOf(:s) :B) :C)",
     {"sub": "A", "sup": "C"}, True, ["dl", "auto", "swrl"]),
    # The rule makes a a B.
    ("rule-derived type",
     "Declaration(Class(:A)) Declaration(Class(:B)) ClassAssertion(:A :a) "
     "DLSafeRule(Body(ClassAtom(:A Variable(var:x))) Head(ClassAtom(:B Variable(var:x))))",
     {"individual": "a", "class_": "B"}, True, ["swrl", "auto"]),
    # The rule makes a a B, so b (the same as a) is one too.
    ("rule-derived type through sameAs",
     "Declaration(Class(:A)) Declaration(Class(:B)) ClassAssertion(:A :a) SameIndividual(:a :b) "
     "DLSafeRule(Body(ClassAtom(:A Variable(var:x))) Head(ClassAtom(:B Variable(var:x))))",
     {"individual": "b", "class_": "B"}, True, ["swrl", "auto"]),
    # Nothing says a and b differ: in the model where a = b the body's
    # difference atom fails for every binding, Hit stays empty, and every
    # axiom holds. Not entailed.
    ("difference atom over individuals that may be the same",
     "Declaration(Class(:A)) Declaration(Class(:Hit)) ClassAssertion(:A :a) ClassAssertion(:A :b) " + DIFFERENT_RULE,
     {"individual": "a", "class_": "Hit"}, False, ["swrl", "auto"]),
    # Told apart, the body holds for x = a, y = b in every model.
    ("difference atom over individuals told apart",
     "Declaration(Class(:A)) Declaration(Class(:Hit)) ClassAssertion(:A :a) ClassAssertion(:A :b) "
     "DifferentIndividuals(:a :b) " + DIFFERENT_RULE,
     {"individual": "a", "class_": "Hit"}, True, ["swrl", "auto"]),
]


@pytest.mark.parametrize("ns, fn", NAMESPACES, ids=["as-written", "renamed"])
@pytest.mark.parametrize("name, body, question, entailed, answers", ENTAILMENT, ids=[c[0] for c in ENTAILMENT])
def test_entailment_is_right_or_refused(tmp_path, name, body, question, entailed, answers, ns, fn):
    asked = {key: value if value.startswith("http") else ns + fn(value) for key, value in question.items()}
    for profile in PROFILES:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                got = reasoner(tmp_path, body, profile, ns, fn).is_entailed(**asked)
            except Exception as e:
                if not refusal(e):
                    raise
                assert profile not in answers, (profile, e)
                continue
        assert got == entailed, profile


def test_unchained_rules_warn_and_leave_a_no_open(tmp_path):
    body = ("Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:C)) ClassAssertion(:A :a) "
            "DLSafeRule(Body(ClassAtom(:A Variable(var:x))) Head(ClassAtom(:B Variable(var:x))))")
    for profile in ["dl", "alc"]:
        r = reasoner(tmp_path, body, profile, "http://example.org/", str)
        with pytest.raises(k.IncompleteReasoningError, match="SWRL rules are not chained"):
            r.is_entailed(individual="http://example.org/a", class_="http://example.org/C")
        # What holds without the rules holds with them.
        assert r.is_entailed(individual="http://example.org/a", class_="http://example.org/A")
        with pytest.warns(UserWarning, match="SWRL rules are not chained"):
            assert r.check_consistency() == {"consistent": True, "complete": False}
        with pytest.warns(UserWarning, match="SWRL rules are not chained"):
            r.classify()


def test_an_incomplete_check_says_why_once(tmp_path):
    r = reasoner(tmp_path, "SubClassOf(:A ObjectUnionOf(:B :C)) ClassAssertion(:A :a)", "el", "http://example.org/", str)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert r.check_consistency() == {"consistent": True, "complete": False}
    texts = [str(w.message) for w in caught]
    assert any(t.startswith("EL consistency check incomplete: ") for t in texts), texts
    assert not any("incomplete: consistency check incomplete" in t for t in texts), texts
    with pytest.raises(k.IncompleteReasoningError):
        r.is_consistent()


# Plain RDFS data declares nothing: what its IRIs are follows from the RDFS
# vocabulary they stand in. rex is a Dog, so an Animal; ann is rex's owner, so
# a Pet (the range) and known to rex (the super-property); age holds an integer.
PLAIN_RDFS = """@prefix ex: <http://example.org/> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
ex:Dog rdfs:subClassOf ex:Animal .
ex:hasOwner rdfs:range ex:Pet ; rdfs:subPropertyOf ex:knows .
ex:age rdfs:range xsd:integer .
ex:rex a ex:Dog ; ex:hasOwner ex:ann ; ex:age "3"^^xsd:integer .
"""


@pytest.mark.parametrize("lenient", [False, True])
@pytest.mark.parametrize("profile", ["rdfs", "rl", "auto"])
def test_plain_rdfs_data_in_turtle_is_reasoned_over(tmp_path, profile, lenient):
    (tmp_path / "plain.ttl").write_text(PLAIN_RDFS)
    r = k.Reasoner.load_in(str(tmp_path), "plain.ttl", profile=profile, lenient=lenient)
    ex = "http://example.org/"
    assert r.is_entailed(individual=ex + "rex", class_=ex + "Animal")
    assert r.is_entailed(individual=ex + "ann", class_=ex + "Pet")
    assert r.is_entailed(subject=ex + "rex", property=ex + "knows", object=ex + "ann")
    assert r.is_entailed(sub=ex + "Dog", sup=ex + "Animal")
    assert not r.is_entailed(individual=ex + "ann", class_=ex + "Dog")
    assert r.check_consistency() == {"consistent": True, "complete": True}
    assert r.parse_meta["warnings"] == []


# The Type query answers what is_entailed answers, the "no"s a difference atom
# leaves open and the model with a = b settles included (see the case above).
@pytest.mark.parametrize("profile", ["swrl", "auto"])
@pytest.mark.parametrize("told_apart, hits", [(False, []), (True, ["a", "b"])])
def test_type_query_beside_a_difference_atom(tmp_path, profile, told_apart, hits):
    body = ("Declaration(Class(:A)) Declaration(Class(:Hit)) ClassAssertion(:A :a) ClassAssertion(:A :b) "
            + ("DifferentIndividuals(:a :b) " if told_apart else "") + DIFFERENT_RULE)
    r = reasoner(tmp_path, body, profile, "http://example.org/", str)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        r.classify()
    assert sorted(row["x"] for row in r.query("Type(?x, http://example.org/Hit)")) == [
        "http://example.org/" + i for i in hits]
