"""OntologyBuilder: declarations, punning, counts, and failures that keep content."""
import pytest

import _kavrendil
from conftest import zoo

A, B, C = zoo("A"), zoo("B"), zoo("C")
P, Q = zoo("p"), zoo("q")
I, J = zoo("i"), zoo("j")


def counts(onto):
    return onto.entity_count, onto.axiom_count


def test_subclass_of_declares_and_adds():
    b = _kavrendil.OntologyBuilder()
    assert b.subclass_of(A, B) is None
    assert counts(b.build()) == (2, 1)


def test_repeated_axiom_is_stored_once():
    b = _kavrendil.OntologyBuilder()
    b.subclass_of(A, B)
    b.subclass_of(A, B)
    assert counts(b.build()) == (2, 1)


def test_repeated_class_is_one_entity():
    b = _kavrendil.OntologyBuilder()
    b.add_class(A)
    b.add_class(A)
    assert counts(b.build()) == (1, 0)


@pytest.mark.parametrize(
    "steps,expected",
    [
        ([("add_class", A), ("individual", I)], (2, 0)),
        ([("object_property", P)], (1, 0)),
        ([("subproperty_of", P, Q)], (2, 1)),
        ([("property_domain", P, A)], (2, 1)),
        ([("property_range", P, A)], (2, 1)),
        ([("class_assertion", I, A)], (2, 1)),
        ([("object_property_assertion", I, P, J)], (3, 1)),
        # punning: one IRI, one entity
        ([("add_class", A), ("object_property", A)], (1, 0)),
        ([("object_property", P), ("individual", P)], (1, 0)),
        ([("add_class", A), ("individual", A)], (1, 0)),
    ],
)
def test_steps_and_counts(steps, expected):
    b = _kavrendil.OntologyBuilder()
    for name, *args in steps:
        assert getattr(b, name)(*args) is None
    assert counts(b.build()) == expected


def test_kind_conflict_keeps_the_builder_content():
    b = _kavrendil.OntologyBuilder()
    b.subclass_of(B, C)
    b.add_class(A)
    b.individual(A)  # ClassIndividual
    with pytest.raises(Exception) as e:
        b.object_property(A)
    assert type(e.value) is Exception
    assert str(e.value).startswith(f"entity kind mismatch for {A}: expected ")
    assert e.value.args == (str(e.value),)
    # Nothing added before the failing call is lost.
    assert counts(b.build()) == (3, 1)


def test_failure_in_a_later_declaration_rolls_back_the_earlier_one():
    b = _kavrendil.OntologyBuilder()
    b.object_property(P)
    b.individual(P)  # ObjectPropertyIndividual: cannot also be a class
    with pytest.raises(Exception) as e:
        b.subclass_of(B, P)  # B would be declared before P fails
    assert str(e.value).startswith(f"entity kind mismatch for {P}")
    with pytest.raises(Exception):
        b.class_assertion(zoo("new-individual"), "not an iri")
    assert counts(b.build()) == (1, 0)


def test_invalid_iri_is_exception_and_keeps_content():
    b = _kavrendil.OntologyBuilder()
    b.subclass_of(A, B)
    with pytest.raises(Exception) as e:
        b.add_class("not an iri")
    assert type(e.value) is Exception
    assert str(e.value).startswith("invalid IRI: ")
    assert counts(b.build()) == (2, 1)


def test_non_str_argument_is_type_error_naming_the_parameter():
    b = _kavrendil.OntologyBuilder()
    b.add_class(A)
    with pytest.raises(TypeError) as e:
        b.subclass_of(A, 5)
    assert str(e.value) == "argument 'superclass': 'int' object cannot be converted to 'str'"
    with pytest.raises(TypeError):
        b.add_class()
    with pytest.raises(TypeError):
        b.add_class(A, B)
    with pytest.raises(TypeError):
        b.add_class(uri=A)
    assert counts(b.build()) == (1, 0)


def test_class_parameter_reachable_by_keyword_dict():
    b = _kavrendil.OntologyBuilder()
    b.class_assertion(I, A)
    b.class_assertion(individual=J, **{"class": A})
    assert counts(b.build()) == (3, 2)


def test_build_moves_the_content_out():
    b = _kavrendil.OntologyBuilder()
    b.subclass_of(A, B)
    first = b.build()
    second = b.build()
    assert counts(first) == (2, 1)
    assert counts(second) == (0, 0)
    assert isinstance(first, _kavrendil.Ontology)
    b.add_class(C)
    assert counts(b.build()) == (1, 0)
    assert counts(first) == (2, 1)


def test_descriptor_on_wrong_object():
    with pytest.raises(TypeError):
        _kavrendil.OntologyBuilder.add_class(object(), A)
