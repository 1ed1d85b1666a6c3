"""A key merge on the tableau rests on the choices the match used and on no
others: a clash after it skips unrelated disjunctions, and a choice that made
the match is still revisited. Each verdict checked by hand."""
import pytest

import _kavrendil as k

EX = "http://example.org/k#"


def reasoner(tmp_path, body, profile="dl"):
    path = tmp_path / "o.ofn"
    path.write_text(f"Prefix(:=<{EX}>) Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>) Ontology(<http://example.org/k>\n"
                    f"{body}\n)\n")
    return k.Reasoner(path=str(path), profile=profile, trusted=True)


# A chain of individuals, each in a disjunction of its own that nothing else
# mentions: every one is a choice point the key merge does not rest on.
UNIONS = " ".join(
    f"ClassAssertion(ObjectUnionOf(:A{i} :B{i}) :i{i}) ObjectPropertyAssertion(:q :i{i} :i{i + 1})" for i in range(30))
SIMPLE = "HasKey(:K (:p) ()) ObjectPropertyAssertion(:p :a :z) ObjectPropertyAssertion(:p :b :z) "
# t reaches z from a through m only by transitivity.
PATH = ("HasKey(:K (:t) ()) TransitiveObjectProperty(:t) ObjectPropertyAssertion(:t :a :m) "
        "ObjectPropertyAssertion(:t :m :z) ObjectPropertyAssertion(:t :b :z) ")
BOTH_KEYED = "ClassAssertion(:K :a) ClassAssertion(:K :b) "
# a and b are one, so a is not D, so a is E.
FORCED_E = "ClassAssertion(ObjectUnionOf(:D :E) :a) ClassAssertion(ObjectComplementOf(:D) :b) "


@pytest.mark.parametrize("key", [SIMPLE, PATH], ids=["simple", "path"])
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_key_merge_among_many_disjunctions(tmp_path, profile, key):
    apart = reasoner(tmp_path, key + BOTH_KEYED + UNIONS + " DifferentIndividuals(:a :b)", profile)
    assert apart.check_consistency() == {"complete": True, "consistent": False}
    r = reasoner(tmp_path, key + BOTH_KEYED + UNIONS + FORCED_E, profile)
    assert r.check_consistency() == {"complete": True, "consistent": True}
    assert r.is_entailed(individual=EX + "a", class_=EX + "E") is True
    assert r.is_entailed(individual=EX + "a", class_=EX + "D") is False


# Each body makes a and b match the key only if a takes the first disjunct;
# they are different individuals, so a takes F. A merge that forgot that
# disjunct would close every branch.
CHOSEN = [
    ("class", SIMPLE + "ClassAssertion(ObjectUnionOf(:K :F) :a) ClassAssertion(:K :b)"),
    ("edge", "HasKey(:K (:p) ()) " + BOTH_KEYED + "ObjectPropertyAssertion(:p :b :z) "
             "ClassAssertion(ObjectUnionOf(ObjectHasValue(:p :z) :F) :a)"),
    ("data", "HasKey(:K () (:d)) " + BOTH_KEYED + 'DataPropertyAssertion(:d :b "1"^^xsd:integer) '
             'ClassAssertion(ObjectUnionOf(DataHasValue(:d "1"^^xsd:integer) :F) :a)'),
    ("path", "HasKey(:K (:t) ()) TransitiveObjectProperty(:t) " + BOTH_KEYED + "ObjectPropertyAssertion(:t :m :z) "
             "ObjectPropertyAssertion(:t :b :z) ClassAssertion(ObjectUnionOf(ObjectHasValue(:t :m) :F) :a)"),
]


@pytest.mark.parametrize("body", [c[1] for c in CHOSEN], ids=[c[0] for c in CHOSEN])
def test_key_merge_keeps_the_choice_it_rests_on(tmp_path, body):
    r = reasoner(tmp_path, "Declaration(Class(:F)) " + body + " DifferentIndividuals(:a :b)")
    assert r.check_consistency() == {"complete": True, "consistent": True}
    assert r.is_entailed(individual=EX + "a", class_=EX + "F") is True


# The key's class is defined, so a and b are in it without either label
# naming it; the check must still decide membership at every named
# individual. 160 unrelated classes keep the check from being helped by the
# per-class probes a small ontology gets.
PADDING = " ".join(f"SubClassOf(:P{i} :P{i + 1})" for i in range(160))
DEFINED_KEY_CLASS = [
    ("data", 'HasKey(:K () (:d)) EquivalentClasses(:K DataSomeValuesFrom(:d DataOneOf("b"))) '
             'DataPropertyAssertion(:d :a "b") DataPropertyAssertion(:d :b "b")', False),
    ("data-through-nominal", 'HasKey(:K () (:d)) EquivalentClasses(:K DataSomeValuesFrom(:d DataOneOf("b"))) '
                             'EquivalentClasses(:O ObjectOneOf(:a)) ClassAssertion(:K :a) '
                             'DataPropertyAssertion(:d :b "b") ClassAssertion(ObjectComplementOf(:O) :b)', False),
    ("object", "HasKey(:K (:p) ()) EquivalentClasses(:K ObjectSomeValuesFrom(:p :A)) ClassAssertion(:A :z) "
               "ObjectPropertyAssertion(:p :a :z) ObjectPropertyAssertion(:p :b :z)", False),
    # z is not known to be A: both may stay outside K.
    ("object-open", "HasKey(:K (:p) ()) EquivalentClasses(:K ObjectSomeValuesFrom(:p :A)) "
                    "ObjectPropertyAssertion(:p :a :z) ObjectPropertyAssertion(:p :b :z)", True),
    ("other-values", 'HasKey(:K () (:d)) EquivalentClasses(:K DataSomeValuesFrom(:d DataOneOf("b" "c"))) '
                     'DataPropertyAssertion(:d :a "b") DataPropertyAssertion(:d :b "c")', True),
]


@pytest.mark.parametrize("body,consistent", [c[1:] for c in DEFINED_KEY_CLASS], ids=[c[0] for c in DEFINED_KEY_CLASS])
@pytest.mark.parametrize("padded", [False, True], ids=["small", "padded"])
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_key_membership_through_a_definition(tmp_path, profile, padded, body, consistent):
    text = body + " DifferentIndividuals(:a :b)" + (" " + PADDING if padded else "")
    r = reasoner(tmp_path, text, profile)
    assert r.check_consistency() == {"complete": True, "consistent": consistent}
