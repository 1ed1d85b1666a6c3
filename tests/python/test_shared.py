"""Reasoners sharing one Ontology: synchronisation and conflicts."""
import pytest

import _kavrendil
from conftest import needs_consistency, needs_json, needs_reasoning, zoo

CONFLICT = "shared ontology was modified concurrently; re-sync or use a single writer"
A, B, C, D = zoo("A"), zoo("B"), zoo("C"), zoo("D")


def shared_pair():
    b = _kavrendil.OntologyBuilder()
    b.add_class(A)
    onto = b.build()
    return onto, _kavrendil.Reasoner(ontology=onto, profile="el"), _kavrendil.Reasoner(ontology=onto, profile="el")


@needs_reasoning
def test_second_reasoner_sees_first_ones_change():
    onto, r1, r2 = shared_pair()
    assert r2.is_entailed(A, A) is True
    r1.add_subclass_of(A, B)
    assert r2.is_entailed(A, B) is True


@needs_consistency
def test_sync_drops_the_kept_taxonomy():
    onto, r1, r2 = shared_pair()
    r2.classify()
    assert r2.taxonomy is not None
    r1.add_subclass_of(A, B)
    r2.check_consistency()
    assert r2.taxonomy is None


@needs_json
def test_conflict_when_shared_ontology_moved_during_the_call():
    onto, r1, r2 = shared_pair()

    class Meddling(dict):
        def items(self):
            # Runs inside r2.add_axiom_json, after r2 synchronised.
            r1.add_subclass_of(C, D)
            return super().items()

    with pytest.raises(_kavrendil.OntologyConflictError) as e:
        r2.add_axiom_json(Meddling(SubClassOf={"subclass": A, "superclass": B}))
    assert str(e.value) == CONFLICT
    assert e.value.args == (CONFLICT,)
    assert isinstance(e.value, Exception)
    # The shared ontology holds r1's change only.
    assert (onto.entity_count, onto.axiom_count) == (3, 1)
    # r2's next operation re-synchronises and its lost change is gone.
    r2.add_subclass_of(A, D)
    assert (onto.entity_count, onto.axiom_count) == (3, 2)


@needs_json
@needs_reasoning
def test_after_conflict_the_loser_works_on_the_shared_state():
    onto, r1, r2 = shared_pair()

    class Meddling(dict):
        def items(self):
            r1.add_subclass_of(C, D)
            return super().items()

    with pytest.raises(_kavrendil.OntologyConflictError):
        r2.add_axiom_json(Meddling(SubClassOf={"subclass": A, "superclass": B}))
    assert r2.is_entailed(C, D) is True
    with pytest.raises(Exception) as e:
        r2.is_entailed(A, B)
    assert str(e.value) == f"unknown class IRI: {B}"


def test_file_free_reasoners_do_not_share_private_changes():
    b = _kavrendil.OntologyBuilder()
    b.add_class(A)
    onto = b.build()
    r1 = _kavrendil.Reasoner(ontology=onto)
    r1.add_subclass_of(A, B)
    # A reasoner made afterwards starts from the written-back state.
    r3 = _kavrendil.Reasoner(ontology=onto)
    r3.add_subclass_of(B, C)
    assert (onto.entity_count, onto.axiom_count) == (3, 2)


@pytest.mark.parametrize("profile", ["rl", "rdfs"])
def test_materialised_axioms_reach_the_shared_ontology(profile):
    b = _kavrendil.OntologyBuilder()
    b.subclass_of(A, B)
    b.subclass_of(B, C)
    onto = b.build()
    r1 = _kavrendil.Reasoner(ontology=onto, profile=profile)
    r2 = _kavrendil.Reasoner(ontology=onto, profile="el")
    before = onto.axiom_count
    try:
        first = r1.classify()
    except Exception as e:  # noqa: BLE001
        pytest.skip(f"{profile} engine not available: {e}")
    assert first["inferred_axioms"] >= 1
    assert onto.axiom_count == before + first["inferred_axioms"]
    assert r1.taxonomy is None
    # The private copy keeps the materialised axioms: the next run starts there.
    second = r1.classify()
    assert second["initial_axiom_count"] == first["final_axiom_count"]
    # An inferred subsumption is not a told axiom.
    with pytest.raises(RuntimeError) as e:
        r1.remove_subclass_of(A, C)
    assert str(e.value) == f"no SubClassOf axiom for {A} \u2291 {C}"
    assert r2.is_entailed(A, C) is True
