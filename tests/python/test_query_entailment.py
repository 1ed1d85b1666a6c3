"""One-atom queries answer what is_entailed answers on the same reasoner:
Type(?x, C) binds every individual entailed to be in C, SubClassOf(?x, C)
the direct subclasses of C (satisfiable, not equivalent to C)."""

import warnings

import pytest

import _kavrendil

NS = "http://example.org/q#"
OWL = "http://www.w3.org/2002/07/owl#"
CLASSES = "ABCD"
INDIVIDUALS = "ijk"


def reasoner(tmp_path, body, profile):
    decls = ([f"Declaration(Class(:{c}))" for c in CLASSES] + ["Declaration(ObjectProperty(:p))"]
             + [f"Declaration(NamedIndividual(:{i}))" for i in INDIVIDUALS])
    (tmp_path / "q.ofn").write_text(
        f"Prefix(:=<{NS}>)\nPrefix(owl:=<{OWL}>)\nOntology(<http://example.org/q>\n"
        + "\n".join(decls + body) + "\n)\n")
    return _kavrendil.Reasoner.load_in(str(tmp_path), "q.ofn", profile=profile)


def name(c):
    return OWL + c if c in ("Thing", "Nothing") else NS + c


# (axioms, profiles, query kind, class, answers by local name).
CASES = {
    # i is in C through a complex assertion, k by the nominal in it.
    "type_through_complex_assertion": (
        ["ClassAssertion(ObjectIntersectionOf(:C ObjectOneOf(:k)) :i)"], ["dl"], "Type", "C", "ik"),
    # Only the union of A and B is told of i; both are below C.
    "type_through_union": (
        ["ClassAssertion(ObjectUnionOf(:A :B) :i)", "SubClassOf(:A :C)", "SubClassOf(:B :C)"], ["dl", "auto"],
        "Type", "C", "i"),
    "type_through_property_value": (
        ["ObjectPropertyAssertion(:p :i :j)", "ObjectPropertyDomain(:p :C)", "SubClassOf(:A ObjectUnionOf(:B :C))"],
        ["dl", "auto"], "Type", "C", "i"),
    # "auto" classifies on the RL engine without a taxonomy; its inferences
    # (D below B) route the adopted copy elsewhere, and the first query
    # answers all the same.
    "type_after_rule_classification": (
        ["Declaration(DataProperty(:d))", 'DisjointClasses(DataHasValue(:d "a") ObjectIntersectionOf(:A owl:Thing))',
         "EquivalentClasses(:D ObjectIntersectionOf(:B ObjectIntersectionOf(:D :D)))",
         'DataPropertyAssertion(:d :j "6"^^<http://www.w3.org/2001/XMLSchema#integer>)', "ClassAssertion(:B :i)"],
        ["auto", "dl"], "Type", "B", "i"),
    # Inconsistent: every individual is in owl:Nothing, named in the ontology or not.
    "inconsistent_nothing_unnamed": (
        ["ClassAssertion(:A :i)", "ClassAssertion(:B :i)", "DisjointClasses(:A :B)"], ["el", "dl"], "Type", "Nothing",
        "ijk"),
    "inconsistent_nothing_named": (
        ["ClassAssertion(:A :i)", "ClassAssertion(ObjectIntersectionOf(:B owl:Nothing) :j)"], ["el", "dl"], "Type",
        "Nothing", "ijk"),
    "consistent_nothing_unnamed": (["ClassAssertion(:A :i)"], ["el", "dl"], "Type", "Nothing", ""),
    # D is owl:Thing: what has no other parent is below D, and D no subclass of owl:Thing.
    "class_equivalent_to_thing": (
        ["SubClassOf(owl:Thing :D)", "SubClassOf(:A :B)"], ["el", "dl"], "SubClassOf", "D", "BC"),
    "thing_with_a_named_equivalent": (
        ["SubClassOf(owl:Thing :D)", "SubClassOf(:A :B)"], ["el", "dl"], "SubClassOf", "Thing", "BC"),
    # Every element is j, in A and B: C and D lie below the group of owl:Thing, A and B.
    "group_of_thing_above_classes": (
        ["SubClassOf(owl:Thing ObjectIntersectionOf(ObjectOneOf(:j) ObjectSomeValuesFrom(:p ObjectIntersectionOf(:A :B))))",
         "SubClassOf(:C :A)"], ["el", "dl"], "SubClassOf", "Thing", "CD"),
    "class_in_the_group_of_thing": (
        ["SubClassOf(owl:Thing ObjectIntersectionOf(ObjectOneOf(:j) ObjectSomeValuesFrom(:p ObjectIntersectionOf(:A :B))))",
         "SubClassOf(:C :A)"], ["el", "dl"], "SubClassOf", "A", "CD"),
    # D is empty: below every class, a direct subclass of none of them.
    "unsatisfiable_child": (
        ["SubClassOf(:D :A)", "DisjointClasses(:A :D)", "ObjectPropertyAssertion(:p :k :j)"], ["el", "dl", "auto"],
        "SubClassOf", "A", ""),
}


@pytest.mark.parametrize("case", CASES)
def test_query_answers_what_is_entailed(tmp_path, case):
    body, profiles, kind, cls, answers = CASES[case]
    for profile in profiles:
        r = reasoner(tmp_path, body, profile)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            got = sorted(row["x"] for row in r.query(f"{kind}(?x, {name(cls)})"))
            # The IRI in angle brackets names the same class.
            bracketed = sorted(row["x"] for row in r.query(f"{kind}(?x, <{name(cls)}>)"))
        assert got == sorted(NS + a for a in answers), profile
        assert bracketed == got, profile
        if kind == "Type":
            entailed = [NS + i for i in INDIVIDUALS if r.is_entailed(individual=NS + i, class_=name(cls))]
            assert got == entailed, profile


# The built-in properties need not be named to be asked about: the top one
# relates every two individuals, the bottom one none of a consistent ontology
# (an inconsistent one entails everything).
@pytest.mark.parametrize("profile", ["el", "dl", "auto", "swrl"])
@pytest.mark.parametrize("body, prop, expected", [
    (["ClassAssertion(:A :i)"], "topObjectProperty", True),
    (["ClassAssertion(:A :i)"], "bottomObjectProperty", False),
    (["ClassAssertion(:A :i)", "ClassAssertion(:B :i)", "DisjointClasses(:A :B)"], "bottomObjectProperty", True),
])
def test_unnamed_builtin_properties(tmp_path, profile, body, prop, expected):
    r = reasoner(tmp_path, body, profile)
    assert r.is_entailed(subject=NS + "i", property=OWL + prop, object=NS + "k") is expected
    with pytest.raises(Exception, match="unknown"):
        r.is_entailed(subject=NS + "i", property=OWL + prop, object=NS + "nobody")
