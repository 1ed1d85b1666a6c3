"""The "rl" and "rdfs" profiles end to end, and "auto" on OWL 2 RL ontologies."""
import pytest

import _kavrendil as k

EX = "http://example.org/"
HEADER = (
    "Prefix(:=<http://example.org/>)\n"
    "Prefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
    "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\n"
)


def ex(name):
    return EX + name


def reasoner(tmp_path, body, profile):
    path = tmp_path / "o.ofn"
    path.write_text(HEADER + "Ontology(<http://example.org/o>\n" + body + "\n)\n")
    return k.Reasoner(path=str(path), profile=profile, trusted=True)


BASE = """
Declaration(Class(:Person)) Declaration(Class(:Student)) Declaration(Class(:Parent))
Declaration(ObjectProperty(:hasChild)) Declaration(DataProperty(:age))
SubClassOf(:Student :Person)
SubClassOf(ObjectSomeValuesFrom(:hasChild :Person) :Parent)
ClassAssertion(:Student :alice)
ObjectPropertyAssertion(:hasChild :bob :alice)
DataPropertyAssertion(:age :alice "20"^^xsd:integer)
"""


@pytest.mark.parametrize("profile", ["rl", "rdfs"])
def test_classify_reports_the_materialisation(tmp_path, profile):
    report = reasoner(tmp_path, BASE, profile).classify()
    assert report["status"] == "classified"
    assert list(report) == sorted(report)
    assert report["inferred_by_rule"] == {}
    assert report["final_axiom_count"] > report["initial_axiom_count"]
    assert report["inferred_axioms"] == report["final_axiom_count"] - report["initial_axiom_count"]
    # A data property's own typing is no clash.
    assert report["clash_count"] == 0 and "clashes" not in report


# Clash texts name individuals by their IRIs.
@pytest.mark.parametrize("extra,text", [
    ("DisjointClasses(:Student :Parent) ClassAssertion(:Parent :alice)",
     "OWLRL.CAX_DW: inst <http://example.org/alice> is both"),
    ("SameIndividual(:alice :bob) DifferentIndividuals(:alice :bob)",
     "individuals <http://example.org/alice> and <http://example.org/bob> are sameAs but also differentFrom"),
])
def test_clashes_are_reported(tmp_path, extra, text):
    report = reasoner(tmp_path, BASE + extra, "rl").classify()
    assert report["clash_count"] == len(report["clashes"]) >= 1
    assert any(c.startswith(text) for c in report["clashes"]), report["clashes"]


INCONSISTENT = {
    "disjoint": "DisjointClasses(:A :B) ClassAssertion(:A :x) ClassAssertion(:B :x)",
    "nothing": "SubClassOf(:A owl:Nothing) ClassAssertion(:A :x)",
    "irreflexive": "IrreflexiveObjectProperty(:p) ObjectPropertyAssertion(:p :x :x)",
    "asymmetric": "AsymmetricObjectProperty(:p) ObjectPropertyAssertion(:p :x :y) ObjectPropertyAssertion(:p :y :x)",
    "same_different": "SameIndividual(:x :y) DifferentIndividuals(:x :y)",
    "same_different_through_functional": "FunctionalObjectProperty(:p) ObjectPropertyAssertion(:p :a :x) "
    "ObjectPropertyAssertion(:p :a :y) DifferentIndividuals(:x :y)",
    "inverse_functional_into_three_apart": "InverseFunctionalObjectProperty(:p) ObjectPropertyAssertion(:p :a :c) "
    "ObjectPropertyAssertion(:p :b :c) DifferentIndividuals(:x :a :b)",
    "left_existential_into_nothing": "SubClassOf(ObjectSomeValuesFrom(:p :B) owl:Nothing) "
    "ObjectPropertyAssertion(:p :x :y) ClassAssertion(:B :y)",
}


@pytest.mark.parametrize("profile", ["rl", "auto"])
@pytest.mark.parametrize("case", sorted(INCONSISTENT))
def test_clashes_make_the_ontology_inconsistent(tmp_path, case, profile):
    r = reasoner(tmp_path, INCONSISTENT[case], profile)
    assert r.is_consistent() is False
    assert r.check_consistency() == {"complete": True, "consistent": False}


@pytest.mark.parametrize("profile", ["rl", "rdfs", "auto"])
def test_consistent_rl_ontology_is_complete(tmp_path, profile):
    r = reasoner(tmp_path, BASE + "FunctionalObjectProperty(:hasChild)", profile)
    assert r.check_consistency() == {"complete": True, "consistent": True}


def test_consistency_outside_rl_is_not_claimed_complete(tmp_path):
    # A union on the right is outside OWL 2 RL: the rules find no clash but
    # cannot promise there is none.
    body = "SubClassOf(:A ObjectUnionOf(:B :C)) DisjointClasses(:A :B) DisjointClasses(:A :C) ClassAssertion(:A :x)"
    r = reasoner(tmp_path, body, "rl")
    assert r.check_consistency() == {"complete": False, "consistent": True}
    with pytest.raises(k.IncompleteReasoningError):
        r.is_consistent()


KEY = "HasKey(:K (:p) ()) ClassAssertion(:K :a) ClassAssertion(:K :b) ObjectPropertyAssertion(:p :a :v) DifferentIndividuals(:a :b) "


@pytest.mark.parametrize("profile", ["rl", "auto", "dl"])
@pytest.mark.parametrize("body, consistent", [
    # Two keyed instances are one only when both carry the key value.
    (KEY, True),
    (KEY + "ObjectPropertyAssertion(:p :b :w)", True),
    (KEY + "ObjectPropertyAssertion(:p :b :v)", False),
    (KEY + "SubObjectPropertyOf(:q :p) ObjectPropertyAssertion(:q :b :v)", False),
], ids=["value_missing", "other_value", "shared_value", "shared_through_subproperty"])
def test_keys_merge_only_instances_sharing_the_value(tmp_path, profile, body, consistent):
    assert reasoner(tmp_path, body, profile).check_consistency() == {"complete": True, "consistent": consistent}


MEMBER = [
    ("subclass", "SubClassOf(:A :B) ClassAssertion(:A :x)", "x", "B"),
    ("domain", "ObjectPropertyDomain(:p :D) ObjectPropertyAssertion(:p :x :y)", "x", "D"),
    ("range", "ObjectPropertyRange(:p :R) ObjectPropertyAssertion(:p :x :y)", "y", "R"),
    ("left_existential", "SubClassOf(ObjectSomeValuesFrom(:p :B) :C) ObjectPropertyAssertion(:p :x :y) ClassAssertion(:B :y)", "x", "C"),
    ("same_as", "SameIndividual(:x :z) ClassAssertion(:A :z)", "x", "A"),
    ("intersection", "SubClassOf(ObjectIntersectionOf(:A :B) :C) ClassAssertion(:A :x) ClassAssertion(:B :x)", "x", "C"),
    ("has_value", "SubClassOf(:A ObjectHasValue(:p :v)) ClassAssertion(:A :x) ObjectPropertyDomain(:p :D)", "x", "D"),
    ("all_values", "SubClassOf(:A ObjectAllValuesFrom(:p :B)) ClassAssertion(:A :x) ObjectPropertyAssertion(:p :x :y)", "y", "B"),
]


@pytest.mark.parametrize("profile", ["rl", "auto"])
@pytest.mark.parametrize("name,body,individual,cls", MEMBER, ids=[m[0] for m in MEMBER])
def test_class_assertion_entailment(tmp_path, profile, name, body, individual, cls):
    r = reasoner(tmp_path, body + " Declaration(Class(:Other))", profile)
    assert r.is_entailed(individual=ex(individual), class_=ex(cls)) is True
    assert r.is_entailed(individual=ex(individual), class_=ex("Other")) is False


PROPERTY = [
    ("inverse", "InverseObjectProperties(:p :q) ObjectPropertyAssertion(:q :b :a)", "a", "p", "b"),
    ("symmetric", "SymmetricObjectProperty(:p) ObjectPropertyAssertion(:p :b :a)", "a", "p", "b"),
    ("transitive", "TransitiveObjectProperty(:p) ObjectPropertyAssertion(:p :a :m) ObjectPropertyAssertion(:p :m :b)", "a", "p", "b"),
    ("subproperty", "SubObjectPropertyOf(:q :p) ObjectPropertyAssertion(:q :a :b)", "a", "p", "b"),
    ("equivalent", "EquivalentObjectProperties(:q :p) ObjectPropertyAssertion(:q :a :b)", "a", "p", "b"),
    ("same_as", "SameIndividual(:a :c) ObjectPropertyAssertion(:p :c :b)", "a", "p", "b"),
    ("chain", "SubObjectPropertyOf(ObjectPropertyChain(:q :r) :p) ObjectPropertyAssertion(:q :a :m) ObjectPropertyAssertion(:r :m :b)", "a", "p", "b"),
]


@pytest.mark.parametrize("profile", ["rl", "auto"])
@pytest.mark.parametrize("name,body,s,p,o", PROPERTY, ids=[c[0] for c in PROPERTY])
def test_property_assertion_entailment(tmp_path, profile, name, body, s, p, o):
    r = reasoner(tmp_path, body + " Declaration(NamedIndividual(:z)) Declaration(ObjectProperty(:p))", profile)
    assert r.is_entailed(subject=ex(s), property=ex(p), object=ex(o)) is True
    assert r.is_entailed(subject=ex(s), property=ex(p), object=ex("z")) is False


def test_subclass_entailment_through_the_rules(tmp_path):
    body = ("SubClassOf(:D :E) SubClassOf(ObjectIntersectionOf(:E :F) :G) SubClassOf(:H ObjectIntersectionOf(:D :F)) "
            "SubClassOf(ObjectSomeValuesFrom(:p :B) :C) SubObjectPropertyOf(:q :p) SubClassOf(ObjectSomeValuesFrom(:q :B) :K)")
    r = reasoner(tmp_path, body, "rl")
    assert r.is_entailed(ex("D"), ex("E")) is True
    assert r.is_entailed(ex("H"), ex("G")) is True  # through a fresh instance of H
    assert r.is_entailed(ex("E"), ex("D")) is False
    assert r.is_entailed(ex("K"), ex("C")) is False


@pytest.mark.parametrize("profile", ["rl", "auto"])
def test_keys_do_not_bind_a_fresh_instance(tmp_path, profile):
    # An anonymous K with the key value of :a need not be :a, so A is not below B.
    body = ("HasKey(:K (:p) ()) SubClassOf(:A :K) SubClassOf(:A ObjectHasValue(:p :v)) "
            "ClassAssertion(:K :a) ObjectPropertyAssertion(:p :a :v) ClassAssertion(:B :a)")
    assert reasoner(tmp_path, body, profile).is_entailed(ex("A"), ex("B")) is False


def test_subclass_outside_rl(tmp_path):
    body = "SubClassOf(:A ObjectSomeValuesFrom(:p :B)) SubClassOf(ObjectSomeValuesFrom(:p :B) :C) Declaration(Class(:E))"
    r = reasoner(tmp_path, body, "rl")
    assert r.is_entailed(ex("A"), ex("C")) is True
    # An existential on the right is outside RL: a "no" there is not claimed.
    with pytest.raises(k.IncompleteReasoningError):
        r.is_entailed(ex("A"), ex("E"))


# Inside RL with a data property range of a named datatype: the rules test
# every written value against it (no rule makes a value up), so "rl" answers
# the "no"s as "auto" and "dl" do.
DATA_RANGE = ("SubClassOf(:A :B) SubClassOf(:B ObjectAllValuesFrom(:r :C)) DataPropertyRange(:d xsd:integer) "
              "ClassAssertion(:A :a) ObjectPropertyAssertion(:r :a :b) DataPropertyAssertion(:d :a \"1\"^^xsd:integer)")


@pytest.mark.parametrize("question, answer", [
    (dict(individual=ex("b"), class_=ex("C")), True),
    (dict(individual=ex("b"), class_=ex("A")), False),
    (dict(sub=ex("A"), sup=ex("B")), True),
    (dict(sub=ex("C"), sup=ex("A")), False),
    (dict(subject=ex("a"), property=ex("r"), object=ex("b")), True),
    (dict(subject=ex("b"), property=ex("r"), object=ex("a")), False),
])
def test_a_named_data_range_keeps_the_rules_complete(tmp_path, question, answer):
    for profile in ("auto", "dl", "rl"):
        assert reasoner(tmp_path, DATA_RANGE, profile).is_entailed(**question) is answer


# A data value outside what the rules type: "a" is in A only by the DL engine.
DATA_SOME = ("SubClassOf(DataSomeValuesFrom(:d xsd:integer) :A) SubClassOf(:A :B) FunctionalObjectProperty(:f) "
             "DataPropertyAssertion(:d :a \"1\"^^xsd:integer) ClassAssertion(:B :c)")


def test_type_query_under_a_named_data_range(tmp_path):
    for profile in ("auto", "dl", "rl"):
        assert [row["x"] for row in reasoner(tmp_path, DATA_RANGE, profile).query(f"Type(?x, {ex('C')})")] == [ex("b")]


@pytest.mark.parametrize("body, cls, members", [
    (DATA_SOME, "A", ["a"]),
    (DATA_SOME, "B", ["a", "c"]),
])
def test_auto_queries_settle_what_the_rules_leave_open(tmp_path, body, cls, members):
    query = f"Type(?x, {ex(cls)})"
    for profile in ("auto", "dl"):
        assert sorted(row["x"] for row in reasoner(tmp_path, body, profile).query(query)) == [ex(m) for m in members]
    with pytest.raises(k.IncompleteReasoningError):
        reasoner(tmp_path, body, "rl").query(query)


# A value restriction on a data property holds of a value however it is
# written (the rules then answer "no" too); values of disjoint datatypes
# stay apart.
@pytest.mark.parametrize("body, answer", [
    ("EquivalentClasses(:A DataHasValue(:d \"1\"^^xsd:integer)) DataPropertyAssertion(:d :a \"01\"^^xsd:integer)", True),
    ("SubDataPropertyOf(:e :d) SubClassOf(DataHasValue(:d \"1\"^^xsd:integer) :A) "
     "DataPropertyAssertion(:e :a \"+1\"^^xsd:integer)", True),
    ("SubClassOf(DataHasValue(:d \"1.0\"^^xsd:decimal) :A) DataPropertyAssertion(:d :a \"1\"^^xsd:integer)", True),
    ("SubClassOf(:B DataHasValue(:d \"1\"^^xsd:integer)) SubClassOf(DataHasValue(:d \"01\"^^xsd:integer) :A) "
     "ClassAssertion(:B :a)", True),
    ("DisjointClasses(:B DataHasValue(:d \"1\"^^xsd:integer)) ClassAssertion(:B :a) Declaration(Class(:A)) "
     "DataPropertyAssertion(:d :a \"01\"^^xsd:integer)", True),
    ("SubClassOf(DataHasValue(:d \"1.0E0\"^^xsd:double) :A) DataPropertyAssertion(:d :a \"1\"^^xsd:integer)", False),
    ("SubClassOf(DataHasValue(:d \"1\"^^xsd:integer) :A) DataPropertyAssertion(:d :a \"1\")", False),
])
def test_data_values_meet_value_restrictions_by_value(tmp_path, body, answer):
    for profile in ("auto", "rl", "dl"):
        assert reasoner(tmp_path, body, profile).is_entailed(individual=ex("a"), class_=ex("A")) is answer


def test_inconsistent_ontology_entails_everything(tmp_path):
    body = "DisjointClasses(:A :B) ClassAssertion(:A :x) ClassAssertion(:B :x) Declaration(Class(:Z))"
    r = reasoner(tmp_path, body, "rl")
    assert r.is_entailed(individual=ex("x"), class_=ex("Z")) is True


def test_rdfs_road_types_by_domain_and_subproperty(tmp_path):
    body = "SubObjectPropertyOf(:q :p) ObjectPropertyDomain(:p :D) ObjectPropertyAssertion(:q :a :b)"
    r = reasoner(tmp_path, body, "rdfs")
    assert r.is_entailed(individual=ex("a"), class_=ex("D")) is True
    assert r.is_entailed(subject=ex("a"), property=ex("p"), object=ex("b")) is True


def test_auto_on_an_rl_ontology_takes_the_rl_road(tmp_path):
    # Functional properties and sameAs lie outside what the EL engine reads:
    # the detector answers RL and the report is a materialisation report,
    # with the class taxonomy beside it.
    body = BASE + "FunctionalObjectProperty(:hasChild) SameIndividual(:carol :alice)"
    report = reasoner(tmp_path, body, "auto").classify()
    assert "inferred_axioms" in report
    assert ["http://example.org/Student", "http://example.org/Person"] in report["subsumptions"]
    assert list(report) == sorted(report)


def test_auto_classifies_an_ontology_in_el_and_rl_with_the_el_engine(tmp_path):
    report = reasoner(tmp_path, BASE, "auto").classify()
    assert ["http://example.org/Student", "http://example.org/Person"] in report["subsumptions"]
    assert "inferred_axioms" not in report


def test_negative_assertion_clashes_with_the_assertion_it_denies(tmp_path):
    body = "NegativeObjectPropertyAssertion(:p :a :b) ObjectPropertyAssertion(:p :a :b)"
    r = reasoner(tmp_path, body, "rl")
    assert r.is_consistent() is False


NDA = "Declaration(DataProperty(:d)) Declaration(DataProperty(:e)) Declaration(NamedIndividual(:a)) "


@pytest.mark.parametrize("profile", ["rl", "auto"])
@pytest.mark.parametrize("body, consistent", [
    ('DataPropertyAssertion(:d :a "1"^^xsd:integer) NegativeDataPropertyAssertion(:d :a "01"^^xsd:integer)', False),
    ('DataPropertyAssertion(:d :a "1"^^xsd:integer) NegativeDataPropertyAssertion(:d :a "1.0"^^xsd:decimal)', False),
    ('SubDataPropertyOf(:e :d) SameIndividual(:a :b) DataPropertyAssertion(:e :b "+3"^^xsd:int) '
     'NegativeDataPropertyAssertion(:d :a "3"^^xsd:integer)', False),
    # The float 1 and the integer 1 are different values.
    ('DataPropertyAssertion(:d :a "1"^^xsd:integer) NegativeDataPropertyAssertion(:d :a "1"^^xsd:float)', True),
    ('DataPropertyAssertion(:d :a "1"^^xsd:integer) NegativeDataPropertyAssertion(:d :a "2"^^xsd:integer)', True),
], ids=["respelled", "decimal", "through_subproperty_and_sameas", "float", "other_value"])
def test_negative_data_assertion_is_met_by_value(tmp_path, profile, body, consistent):
    r = reasoner(tmp_path, NDA + body, profile)
    assert r.check_consistency() == {"complete": True, "consistent": consistent}


@pytest.mark.parametrize("body, consistent", [
    ('DataPropertyAssertion(:d :a "notadate"^^xsd:dateTime)', False),
    ('DataPropertyAssertion(:d :a "2020-01-01T00:00:00Z"^^xsd:dateTime)', True),
    ('DataPropertyAssertion(:d :a "XYZ"^^xsd:hexBinary)', False),
    ('DataPropertyAssertion(:d :a "AAEC"^^xsd:base64Binary)', True),
    ('DataPropertyRange(:d xsd:dateTime) DataPropertyAssertion(:d :a "http://x"^^xsd:anyURI)', False),
    ('DataPropertyRange(:d xsd:byte) DataPropertyAssertion(:d :a "300"^^xsd:integer)', False),
    ('FunctionalDataProperty(:d) DataPropertyAssertion(:d :a "2020-01-01T00:00:00Z"^^xsd:dateTime) '
     'DataPropertyAssertion(:d :a "2021-01-01T00:00:00Z"^^xsd:dateTime)', False),
    # Equal instants written differently: no clash, but functional data
    # properties are beyond what the rules decide completely.
    ('FunctionalDataProperty(:d) DataPropertyAssertion(:d :a "2020-01-01T00:00:00Z"^^xsd:dateTime) '
     'DataPropertyAssertion(:d :a "2020-01-01T01:00:00+01:00"^^xsd:dateTime)', None),
])
def test_rl_road_checks_datatypes_beyond_numbers_and_strings(tmp_path, body, consistent):
    r = reasoner(tmp_path, "Declaration(DataProperty(:d)) Declaration(NamedIndividual(:a)) " + body, "rl")
    if consistent is None:
        with pytest.raises(k.IncompleteReasoningError):
            r.is_consistent()
    else:
        assert r.is_consistent() is consistent
