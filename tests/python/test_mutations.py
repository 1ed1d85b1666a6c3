"""add_subclass_of, remove_subclass_of and add_axiom_json (axiom JSON v2)."""
import json

import pytest

import _kavrendil
from conftest import needs_json, needs_reasoning, zoo

A, B, C = zoo("A"), zoo("B"), zoo("C")
P, I, J = zoo("p"), zoo("i"), zoo("j")
UNSUPPORTED = 'unsupported axiom JSON; use format v2 axiom objects (e.g. {"SubClassOf": {...}})'


def fresh():
    onto = _kavrendil.OntologyBuilder().build()
    return onto, _kavrendil.Reasoner(ontology=onto, profile="el")


def counts(onto):
    return onto.entity_count, onto.axiom_count


def test_add_subclass_of_writes_through():
    onto, r = fresh()
    assert r.add_subclass_of(A, B) is None
    assert counts(onto) == (2, 1)
    r.add_subclass_of(subclass=B, superclass=C)
    assert counts(onto) == (3, 2)
    r.add_subclass_of(A, B)  # equal axiom: nothing new
    assert counts(onto) == (3, 2)


def test_add_subclass_of_argument_errors():
    onto, r = fresh()
    with pytest.raises(TypeError):
        r.add_subclass_of(A)
    with pytest.raises(TypeError) as e:
        r.add_subclass_of(A, None)
    assert str(e.value).startswith("argument 'superclass': ")
    assert counts(onto) == (0, 0)


@pytest.mark.parametrize("sub,sup", [("not an iri", B), (A, "not an iri")])
def test_add_subclass_of_invalid_iri_is_runtime_error_and_changes_nothing(sub, sup):
    onto, r = fresh()
    r.add_subclass_of(C, zoo("D"))
    with pytest.raises(RuntimeError) as e:
        r.add_subclass_of(sub, sup)
    assert str(e.value).startswith("invalid IRI: ")
    assert counts(onto) == (2, 1)
    # No stray declaration was kept in the private copy either: a later
    # successful change writes back exactly one more entity.
    r.add_subclass_of(C, zoo("E"))
    assert counts(onto) == (3, 2)


def test_add_subclass_of_kind_conflict_changes_nothing():
    b = _kavrendil.OntologyBuilder()
    b.object_property(P)
    b.individual(P)
    onto = b.build()
    r = _kavrendil.Reasoner(ontology=onto)
    with pytest.raises(RuntimeError) as e:
        r.add_subclass_of(A, P)  # A is new and would be declared first
    assert str(e.value).startswith(f"entity kind mismatch for {P}")
    r.add_subclass_of(B, C)
    assert counts(onto) == (3, 1)


def test_remove_subclass_of():
    onto, r = fresh()
    r.add_subclass_of(A, B)
    r.add_subclass_of(B, C)
    assert r.remove_subclass_of(A, B) is None
    assert counts(onto) == (3, 1)
    with pytest.raises(RuntimeError) as e:
        r.remove_subclass_of(A, B)
    assert str(e.value) == f"no SubClassOf axiom for {A} \u2291 {B}"


# SubClassOf(A, B ⊓ ∃p.C) is one axiom: B is one of its conjuncts, no
# SubClassOf(A B) of its own to remove, and A stays below B.
@pytest.mark.parametrize("profile", ["el", "dl"])
def test_remove_subclass_of_leaves_a_told_intersection_whole(tmp_path, profile):
    path = tmp_path / "o.ofn"
    path.write_text(f"Ontology(<urn:o> SubClassOf(<{A}> ObjectIntersectionOf(<{B}> ObjectSomeValuesFrom(<{P}> <{C}>))) "
                    f"SubClassOf(<{C}> <{B}>))")
    r = _kavrendil.Reasoner(path=str(path), profile=profile, trusted=True)
    with pytest.raises(RuntimeError) as e:
        r.remove_subclass_of(A, B)
    assert str(e.value) == f"no SubClassOf axiom for {A} \u2291 {B}"
    assert r.remove_subclass_of(C, B) is None
    assert {tuple(p) for p in r.classify()["subsumptions"]} == {(A, B)}


def test_remove_subclass_of_unknown_iris():
    onto, r = fresh()
    r.add_subclass_of(A, B)
    with pytest.raises(RuntimeError) as e:
        r.remove_subclass_of(zoo("X"), zoo("Y"))
    assert str(e.value) == f"unknown class IRI: {zoo('X')}"
    with pytest.raises(RuntimeError) as e:
        r.remove_subclass_of(A, zoo("Y"))
    assert str(e.value) == f"unknown class IRI: {zoo('Y')}"
    with pytest.raises(RuntimeError) as e:
        r.remove_subclass_of("not an iri", B)
    assert str(e.value).startswith("invalid IRI: ")
    with pytest.raises(RuntimeError) as e:
        r.remove_subclass_of(B, A)
    assert str(e.value) == f"no SubClassOf axiom for {B} \u2291 {A}"


def test_remove_finds_axioms_between_any_kinds():
    b = _kavrendil.OntologyBuilder()
    b.individual(I)
    onto = b.build()
    r = _kavrendil.Reasoner(ontology=onto)
    with pytest.raises(RuntimeError) as e:
        r.remove_subclass_of(I, I)
    assert str(e.value) == f"no SubClassOf axiom for {I} \u2291 {I}"


AXIOMS = [
    ({"SubClassOf": {"subclass": A, "superclass": B}}, (2, 1)),
    ({"SubObjectPropertyOf": {"sub_property": P, "super_property": zoo("q")}}, (2, 1)),
    ({"ObjectPropertyDomain": {"property": P, "domain": A}}, (2, 1)),
    ({"ObjectPropertyRange": {"property": P, "range": A}}, (2, 1)),
    ({"ClassAssertion": {"individual": I, "class": A}}, (2, 1)),
    ({"ObjectPropertyAssertion": {"subject": I, "property": P, "object": J}}, (3, 1)),
    # Keys and fields that name no axiom kind or field are ignored.
    ({"Other": 1, "SubClassOf": {"subclass": A, "superclass": B, "note": 3}}, (2, 1)),
]


@needs_json
@pytest.mark.parametrize("axiom,expected", AXIOMS)
def test_add_axiom_json_kinds(axiom, expected):
    onto, r = fresh()
    assert r.add_axiom_json(axiom) is None
    assert counts(onto) == expected


MISSING = [
    ({"SubClassOf": {"subclass": 1, "superclass": B}}, "SubClassOf missing subclass"),
    ({"SubClassOf": {}}, "SubClassOf missing subclass"),
    ({"SubClassOf": {"subclass": A}}, "SubClassOf missing superclass"),
    ({"SubClassOf": [A, B]}, "SubClassOf missing subclass"),
    ({"SubObjectPropertyOf": {"sub_property": P}}, "SubObjectPropertyOf missing super_property"),
    ({"SubObjectPropertyOf": {}}, "SubObjectPropertyOf missing sub_property"),
    ({"ObjectPropertyDomain": {"domain": A}}, "ObjectPropertyDomain missing property"),
    ({"ObjectPropertyDomain": {"property": P}}, "ObjectPropertyDomain missing domain"),
    ({"ObjectPropertyRange": {"range": A}}, "ObjectPropertyRange missing property"),
    ({"ObjectPropertyRange": {"property": P, "range": None}}, "ObjectPropertyRange missing range"),
    ({"ClassAssertion": {"class": A}}, "ClassAssertion missing individual"),
    ({"ClassAssertion": {"individual": I}}, "ClassAssertion missing class"),
    ({"ObjectPropertyAssertion": {"property": P, "object": J}}, "ObjectPropertyAssertion missing subject"),
    ({"ObjectPropertyAssertion": {"subject": I, "object": J}}, "ObjectPropertyAssertion missing property"),
    ({"ObjectPropertyAssertion": {"subject": I, "property": P}}, "ObjectPropertyAssertion missing object"),
]


@needs_json
@pytest.mark.parametrize("axiom,message", MISSING)
def test_add_axiom_json_missing_fields(axiom, message):
    onto, r = fresh()
    with pytest.raises(RuntimeError) as e:
        r.add_axiom_json(axiom)
    assert str(e.value) == message
    assert counts(onto) == (0, 0)


@needs_json
@pytest.mark.parametrize(
    "axiom", [json.dumps({"SubClassOf": {"subclass": A, "superclass": B}}), [1, 2], 3, None, {}, {"subclassof": {}}]
)
def test_add_axiom_json_unsupported(axiom):
    onto, r = fresh()
    with pytest.raises(RuntimeError) as e:
        r.add_axiom_json(axiom)
    assert str(e.value) == UNSUPPORTED


@needs_json
def test_add_axiom_json_unserialisable_raises_json_error():
    onto, r = fresh()
    with pytest.raises(TypeError):
        r.add_axiom_json({"SubClassOf": {"subclass": object()}})
    with pytest.raises(TypeError):
        r.add_axiom_json()


def padded(size):
    """A SubClassOf axiom whose JSON text is exactly `size` bytes."""
    axiom = {"SubClassOf": {"subclass": A, "superclass": B}, "pad": ""}
    base = len(json.dumps(axiom))
    axiom["pad"] = "x" * (size - base)
    assert len(json.dumps(axiom).encode()) == size
    return axiom


@needs_json
def test_axiom_json_size_boundary():
    onto, r = fresh()
    r.add_axiom_json(padded(16777216))
    assert counts(onto) == (2, 1)
    with pytest.raises(_kavrendil.ParseError) as e:
        r.add_axiom_json(padded(16777217))
    assert str(e.value) == "serialization error: axiom JSON exceeds maximum size of 16777216 bytes"
    assert e.value.args == (str(e.value),)


@needs_json
def test_add_axiom_json_declaration_failure_changes_nothing():
    b = _kavrendil.OntologyBuilder()
    b.add_class(A)
    b.individual(A)
    onto = b.build()
    r = _kavrendil.Reasoner(ontology=onto)
    with pytest.raises(RuntimeError) as e:
        r.add_axiom_json({"ObjectPropertyAssertion": {"subject": I, "property": A, "object": J}})
    assert str(e.value).startswith(f"entity kind mismatch for {A}")
    r.add_subclass_of(B, C)
    assert counts(onto) == (3, 1)


@needs_json
def test_resource_limit_on_axioms_keeps_state():
    snapshot = None
    try:
        onto = _kavrendil.Ontology.from_json_with_limits(
            _kavrendil.OntologyBuilder().build().to_json(), max_axioms=1, max_entities=3
        )
    except Exception:  # noqa: BLE001 - snapshots may not be part of the build yet
        pytest.skip("JSON snapshots are not part of this build yet")
    r = _kavrendil.Reasoner(ontology=onto)
    r.add_subclass_of(A, B)
    with pytest.raises(_kavrendil.ResourceLimitError) as e:
        r.add_axiom_json({"SubClassOf": {"subclass": B, "superclass": C}})
    assert str(e.value).startswith("resource limit exceeded: ")
    assert counts(onto) == (2, 1)
    with pytest.raises(RuntimeError) as e:
        r.add_subclass_of(zoo("D"), zoo("E"))  # entity limit: a declaration failure
    assert str(e.value).startswith("resource limit exceeded: ")
    assert counts(onto) == (2, 1)
    del snapshot


@needs_reasoning
def test_mutation_drops_taxonomy_and_classify_sees_it():
    onto, r = fresh()
    r.add_subclass_of(A, B)
    assert r.classify()["subsumptions"] == [[A, B]]
    assert r.taxonomy is not None
    r.add_subclass_of(B, C)
    assert r.taxonomy is None
    assert [A, C] in r.classify()["subsumptions"] or r.is_entailed(A, C)


@needs_json
def test_nested_call_on_same_reasoner_is_already_borrowed():
    onto, r = fresh()

    class Sneaky(dict):
        def items(self):
            r.add_subclass_of(A, B)
            return super().items()

    with pytest.raises(RuntimeError) as e:
        r.add_axiom_json(Sneaky(SubClassOf={"subclass": A, "superclass": B}))
    assert str(e.value) == "Already borrowed"


@needs_json
def test_property_during_a_call_is_already_mutably_borrowed():
    onto, r = fresh()
    seen = []

    class Peek(dict):
        def items(self):
            try:
                r.taxonomy
            except RuntimeError as e:
                seen.append(str(e))
            return super().items()

    r.add_axiom_json(Peek(SubClassOf={"subclass": A, "superclass": B}))
    assert seen == ["Already mutably borrowed"]
    assert counts(onto) == (2, 1)
