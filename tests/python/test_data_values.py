"""Answers that hinge on data values, on the "dl" road, each checked by hand
against the value spaces of the OWL 2 datatype map."""
import pytest

import _kavrendil as k

EX = "http://example.org/v#"
HEADER = (
    "Prefix(:=<http://example.org/v#>)\n"
    "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\n"
    "Prefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
    "Ontology(<http://example.org/v>\n"
    "Declaration(Class(:A)) Declaration(DataProperty(:d)) Declaration(NamedIndividual(:a))\n"
)


def reasoner(tmp_path, body, profile="dl"):
    path = tmp_path / "o.ofn"
    path.write_text(HEADER + body + "\n)\n")
    return k.Reasoner(path=str(path), profile=profile, trusted=True)


BIG = '"18446744073709551616"^^xsd:integer'  # 2^64: beyond every machine integer

# (axioms, consistent, is :a an instance of :A)
CASES = [
    # xsd:integer is unbounded; "+0..." spells the same value, one more does not.
    (f'EquivalentClasses(:A DataHasValue(:d {BIG})) DataPropertyAssertion(:d :a "+018446744073709551616"^^xsd:integer)',
     True, True),
    (f'EquivalentClasses(:A DataHasValue(:d {BIG})) DataPropertyAssertion(:d :a "18446744073709551617"^^xsd:integer)',
     True, False),
    (f'FunctionalDataProperty(:d) ClassAssertion(DataHasValue(:d {BIG}) :a) '
     'DataPropertyAssertion(:d :a "18446744073709551616.0"^^xsd:decimal)', True, None),
    (f'FunctionalDataProperty(:d) ClassAssertion(DataHasValue(:d {BIG}) :a) '
     'DataPropertyAssertion(:d :a "18446744073709551615"^^xsd:unsignedLong)', False, None),
]


@pytest.mark.parametrize("body, consistent, member", CASES)
def test_data_value_answers(tmp_path, body, consistent, member):
    r = reasoner(tmp_path, body)
    assert r.is_consistent() is consistent
    if member is not None:
        assert r.is_entailed(individual=EX + "a", class_=EX + "A") is member


# The empty lexical form is a value like any other (the empty string, the
# empty octet sequence), on the rule road too.
EMPTY_CASES = [
    ('FunctionalDataProperty(:d) DataPropertyAssertion(:d :a "") DataPropertyAssertion(:d :a "x")', False),
    ('DataPropertyAssertion(:d :a ""^^xsd:hexBinary) NegativeDataPropertyAssertion(:d :a ""^^xsd:hexBinary)', False),
]


@pytest.mark.parametrize("body, consistent", EMPTY_CASES)
def test_empty_literals_on_the_rule_road(tmp_path, body, consistent):
    assert reasoner(tmp_path, body, "rl").check_consistency() == {"complete": True, "consistent": consistent}


KEYED = (
    "Declaration(NamedIndividual(:b)) HasKey(:A () (:d)) ClassAssertion(:A :a) ClassAssertion(:A :b) "
    "DifferentIndividuals(:a :b) "
)


# A key binds two individuals whose values are equal, however spelled; float
# and integer values never are.
@pytest.mark.parametrize(
    "x, y, consistent",
    [
        ('"1"^^xsd:integer', '"01"^^xsd:integer', False),
        ('"1"^^xsd:integer', '"1.0"^^xsd:decimal', False),
        ('"2020-01-01T00:00:00Z"^^xsd:dateTime', '"2020-01-01T01:00:00+01:00"^^xsd:dateTime', False),
        ('"1"^^xsd:integer', '"1"^^xsd:float', True),
    ],
)
@pytest.mark.parametrize("profile", ["rl", "dl"])
def test_keys_compare_data_values(tmp_path, profile, x, y, consistent):
    body = KEYED + f"DataPropertyAssertion(:d :a {x}) DataPropertyAssertion(:d :b {y})"
    assert reasoner(tmp_path, body, profile).check_consistency() == {"complete": True, "consistent": consistent}


# A form outside its datatype's lexical space denotes no value: the EL road,
# which has these datatypes, must not call the ontology consistent.
@pytest.mark.parametrize(
    "literal",
    [
        '"A==="^^xsd:base64Binary',
        '"QR=="^^xsd:base64Binary',  # bits past the one octet
        '"1/0"^^owl:rational',
        '"1"^^owl:real',  # owl:real has no lexical forms at all
    ],
)
@pytest.mark.parametrize("profile", ["el", "dl"])
def test_ill_typed_literals_make_the_ontology_inconsistent(tmp_path, profile, literal):
    body = f"DataPropertyAssertion(:d :a {literal})"
    assert reasoner(tmp_path, body, profile).check_consistency() == {"complete": True, "consistent": False}


# Not having a value that does not exist is no escape: the rule road refutes
# the graph, and the DL road must agree.
@pytest.mark.parametrize("literal", ['"x"^^xsd:float', '"300"^^xsd:byte'])
@pytest.mark.parametrize("profile", ["rl", "dl"])
def test_negative_assertion_of_an_ill_typed_literal(tmp_path, profile, literal):
    body = f"NegativeDataPropertyAssertion(:d :a {literal})"
    assert reasoner(tmp_path, body, profile).check_consistency() == {"complete": True, "consistent": False}


# Subsumption between value restrictions over nested datatypes: the test
# needs the values outside the wider range (A ⊓ ∀d.¬wider), or a witness there.
@pytest.mark.parametrize(
    "narrow, wide, subsumed",
    [
        ("xsd:byte", "xsd:short", True),
        ("xsd:short", "xsd:byte", False),
        ("xsd:unsignedByte", "xsd:nonNegativeInteger", True),
        ("xsd:decimal", "xsd:integer", False),
        ("owl:rational", "xsd:decimal", False),
        ("xsd:dateTime", "xsd:dateTimeStamp", False),
        ("xsd:dateTimeStamp", "xsd:dateTime", True),
        ("DataComplementOf(xsd:integer)", "DataComplementOf(xsd:byte)", True),
    ],
)
def test_subsumption_between_value_restrictions(tmp_path, narrow, wide, subsumed):
    body = (f"Declaration(Class(:B)) SubClassOf(:A DataSomeValuesFrom(:d {narrow})) "
            f"SubClassOf(DataSomeValuesFrom(:d {wide}) :B)")
    assert reasoner(tmp_path, body).is_entailed(EX + "A", EX + "B") is subsumed


# Language ranges filter tags by their leading subtags; an untagged string has none.
@pytest.mark.parametrize(
    "value, consistent",
    [('"x"@en-GB', True), ('"x"@EN', True), ('"x"@fr', False), ('"x"', False)],
)
def test_language_range_facet(tmp_path, value, consistent):
    body = ('DataPropertyRange(:d DatatypeRestriction(<http://www.w3.org/1999/02/22-rdf-syntax-ns#PlainLiteral> '
            f'<http://www.w3.org/1999/02/22-rdf-syntax-ns#langRange> "en")) DataPropertyAssertion(:d :a {value})')
    assert reasoner(tmp_path, body).check_consistency() == {"complete": True, "consistent": consistent}


# A value restriction to an ill-typed literal holds for nothing: an instance
# of a class below it cannot exist, on the EL road as on the rule road.
@pytest.mark.parametrize("literal", ['"G"^^xsd:hexBinary', '"2020-13-01T00:00:00Z"^^xsd:dateTime'])
@pytest.mark.parametrize("profile", ["el", "rl", "dl"])
def test_value_restriction_to_an_ill_typed_literal(tmp_path, profile, literal):
    body = f"SubClassOf(:A DataHasValue(:d {literal})) ClassAssertion(:A :a)"
    assert reasoner(tmp_path, body, profile).check_consistency() == {"complete": True, "consistent": False}


# Without an instance the class is merely empty; the tableau used to give up
# ("data values not decided") where the EL road answers.
@pytest.mark.parametrize(
    "profile, restriction",
    [
        (profile, restriction)
        for restriction in [
            'DataHasValue(:d "G"^^xsd:hexBinary)',
            'ObjectIntersectionOf(:B DataHasValue(:d "maybe"^^xsd:boolean))',
        ]
        for profile in ["el", "dl"]
    ]
    # The EL engine reads no enumerations of values.
    + [("dl", 'DataSomeValuesFrom(:d DataOneOf("2020-13-01T00:00:00Z"^^xsd:dateTime))')],
)
def test_class_restricted_to_an_ill_typed_literal_is_empty(tmp_path, profile, restriction):
    r = reasoner(tmp_path, f"Declaration(Class(:B)) EquivalentClasses(:A {restriction})", profile)
    assert r.check_consistency() == {"complete": True, "consistent": True}
    assert EX + "A" in r.classify()["unsatisfiable"]
    assert r.is_entailed(EX + "A", EX + "B")


# One element's data values, where a quick choice of values fails and the
# answer needs every way of choosing them: (axioms about :A, :A satisfiable).
VALUE_SEARCH = [
    # [2,4] without [1,3] and without 4 is empty; without 5 it keeps 4.
    ('SubClassOf(:A DataSomeValuesFrom(:d DatatypeRestriction(xsd:integer xsd:minInclusive "2"^^xsd:integer '
     'xsd:maxInclusive "4"^^xsd:integer))) SubClassOf(:A DataAllValuesFrom(:d DataComplementOf(DatatypeRestriction('
     'xsd:integer xsd:minInclusive "1"^^xsd:integer xsd:maxInclusive "3"^^xsd:integer)))) '
     'SubClassOf(:A DataAllValuesFrom(:d DataComplementOf(DataOneOf("4"^^xsd:integer))))', False),
    ('SubClassOf(:A DataSomeValuesFrom(:d DatatypeRestriction(xsd:integer xsd:minInclusive "2"^^xsd:integer '
     'xsd:maxInclusive "4"^^xsd:integer))) SubClassOf(:A DataAllValuesFrom(:d DataComplementOf(DatatypeRestriction('
     'xsd:integer xsd:minInclusive "1"^^xsd:integer xsd:maxInclusive "3"^^xsd:integer)))) '
     'SubClassOf(:A DataAllValuesFrom(:d DataComplementOf(DataOneOf("5"^^xsd:integer))))', True),
    # One value (functional) outside [1,2] and inside [1,4]: 3 or 4.
    ('FunctionalDataProperty(:d) SubClassOf(:A ObjectIntersectionOf(DataSomeValuesFrom(:d DataComplementOf('
     'DatatypeRestriction(xsd:integer xsd:minInclusive "1"^^xsd:integer xsd:maxInclusive "2"^^xsd:integer))) '
     'DataSomeValuesFrom(:d DatatypeRestriction(xsd:integer xsd:minInclusive "1"^^xsd:integer '
     'xsd:maxInclusive "4"^^xsd:integer))))', True),
    # One value both inside and outside [1,4]: none.
    ('FunctionalDataProperty(:d) SubClassOf(:A ObjectIntersectionOf(DataSomeValuesFrom(:d DataComplementOf('
     'DatatypeRestriction(xsd:integer xsd:minInclusive "1"^^xsd:integer xsd:maxInclusive "4"^^xsd:integer))) '
     'DataSomeValuesFrom(:d DatatypeRestriction(xsd:integer xsd:minInclusive "1"^^xsd:integer '
     'xsd:maxInclusive "4"^^xsd:integer))))', False),
    # A value that is no string (a number, say) where the ontology names no other datatype.
    ('SubClassOf(:A DataSomeValuesFrom(:d DataComplementOf(xsd:string)))', True),
    # Three integers, none in [0,3] and at most one in [4,9]: two more below 0 or above 9.
    ('SubClassOf(:A ObjectIntersectionOf(DataMinCardinality(3 :d xsd:integer) DataMaxCardinality(0 :d '
     'DatatypeRestriction(xsd:integer xsd:minInclusive "0"^^xsd:integer xsd:maxInclusive "3"^^xsd:integer)) '
     'DataMaxCardinality(1 :d DatatypeRestriction(xsd:integer xsd:minInclusive "4"^^xsd:integer '
     'xsd:maxInclusive "9"^^xsd:integer))))', True),
    # Two values, one in [1,2] and one in {2,3}, at most one of them in [1,3]: none.
    ('SubClassOf(:A ObjectIntersectionOf(DataMinCardinality(2 :d xsd:integer) DataAllValuesFrom(:d '
     'DatatypeRestriction(xsd:integer xsd:minInclusive "1"^^xsd:integer xsd:maxInclusive "3"^^xsd:integer)) '
     'DataMaxCardinality(1 :d DataOneOf("1"^^xsd:integer "2"^^xsd:integer "3"^^xsd:integer))))', False),
]


@pytest.mark.parametrize("body, satisfiable", VALUE_SEARCH)
def test_value_choices_are_searched_whole(tmp_path, body, satisfiable):
    r = reasoner(tmp_path, body + " ClassAssertion(:A :a)")
    assert r.check_consistency() == {"consistent": satisfiable, "complete": True}
    unsatisfiable = reasoner(tmp_path, body).classify()["unsatisfiable"]
    assert (EX + "A" not in unsatisfiable) is satisfiable


def _root_value_choices(extra, zero=True):
    # :a holds d = 0 (d functional) and eight choices "d = i or Bi" (each
    # first disjunct clashes with 0), above a chain of 40 worlds with a
    # choice each: a value clash found only once the chain is built is met
    # again for every combination of the choices at :a.
    parts = ["FunctionalDataProperty(:d) ClassAssertion(:P0 :a)"]
    if zero:
        parts.append('ClassAssertion(DataHasValue(:d "0"^^xsd:integer) :a)')
    parts += [f'ClassAssertion(ObjectUnionOf(DataHasValue(:d "{i}"^^xsd:integer) :B{i}) :a)' for i in range(1, 9)]
    parts += [f"SubClassOf(:P{j} ObjectIntersectionOf(ObjectSomeValuesFrom(:r :P{j + 1}) ObjectUnionOf(:Q{j} :R{j})))"
              for j in range(40)]
    return " ".join(parts + extra)


DEEP = ['SubClassOf(:P20 ObjectUnionOf(DataHasValue(:d "1"^^xsd:integer) :S))',
        'SubClassOf(:P20 DataHasValue(:d "2"^^xsd:integer))']
# (body, consistent), by hand: each Bi leaves :a at d = 0; without Bi it must
# hold d = i; the 20th world of the chain holds d = 2 and needs S instead of d = 1.
VALUE_CLASHES_BEFORE_CHOICES = [
    (_root_value_choices([]), True),
    (_root_value_choices(["ClassAssertion(ObjectComplementOf(:B3) :a)"]), False),  # d = 3 and d = 0
    (_root_value_choices(["ClassAssertion(ObjectComplementOf(:B3) :a)"], zero=False), True),  # d = 3
    (_root_value_choices(DEEP), True),
    (_root_value_choices(DEEP + ["SubClassOf(:S owl:Nothing)"]), False),  # the chain reaches P20
]


@pytest.mark.parametrize("body, consistent", VALUE_CLASHES_BEFORE_CHOICES,
                         ids=["kept", "forced_clash", "forced_value", "deep_choice", "deep_clash"])
def test_value_clashes_are_found_before_further_choices(tmp_path, monkeypatch, body, consistent):
    # Found only by the last check of a finished graph, these take over
    # 25,000 expansions; seen before each new choice, a few hundred.
    monkeypatch.setenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", "10000")
    assert reasoner(tmp_path, body).check_consistency() == {"consistent": consistent, "complete": True}


def _range(lo, hi):
    return (f'DatatypeRestriction(xsd:integer xsd:minInclusive "{lo}"^^xsd:integer '
            f'xsd:maxInclusive "{hi}"^^xsd:integer)')


def _int(subject, value, prop="d"):
    return f'DataPropertyAssertion(:{prop} :{subject} "{value}"^^xsd:integer) '


KEY_DECLS = ("Declaration(Class(:B)) Declaration(DataProperty(:e)) Declaration(DataProperty(:d2)) "
             "Declaration(NamedIndividual(:b)) Declaration(NamedIndividual(:c)) ")
KEY_D = KEY_DECLS + "HasKey(:A () (:d)) ClassAssertion(:A :a) ClassAssertion(:A :b) "
KEY_DE = KEY_DECLS + "HasKey(:A () (:d :e)) ClassAssertion(:A :a) ClassAssertion(:A :b) "
APART = "DifferentIndividuals(:a :b) "
WITH_C = "ClassAssertion(:A :c) ClassAssertion(:B :c) " + _int("b", 1) + _int("c", 2)

# (body, consistent, is :a in :B), by hand. A key binds named members of :A
# that share a value of every key property; values not pinned to one literal
# are chosen so that members kept apart share none, and where every choice
# collides the members are one.
KEYS_OVER_CHOSEN_VALUES = [
    # a takes 1 or 3.
    (KEY_D + APART + f"ClassAssertion(DataSomeValuesFrom(:d {_range(1, 3)}) :a) " + _int("b", 2), True, None),
    # a's only value is b's.
    (KEY_D + APART + f"ClassAssertion(DataSomeValuesFrom(:d {_range(2, 2)}) :a) " + _int("b", 2), False, None),
    # a's value lies in [1,3] and in [2,9]: 3 keeps it apart, and only 2 is left when [2,2].
    (KEY_D + APART + f"ClassAssertion(DataSomeValuesFrom(:d {_range(1, 3)}) :a) "
     f"ClassAssertion(DataAllValuesFrom(:d {_range(2, 9)}) :a) " + _int("b", 2), True, None),
    (KEY_D + APART + f"ClassAssertion(DataSomeValuesFrom(:d {_range(1, 3)}) :a) "
     f"ClassAssertion(DataAllValuesFrom(:d {_range(2, 2)}) :a) " + _int("b", 2), False, None),
    # A value of a sub-property is a value of the key property: d2 = 2.
    (KEY_D + APART + f"SubDataPropertyOf(:d2 :d) ClassAssertion(DataSomeValuesFrom(:d2 {_range(1, 2)}) :a) "
     f"ClassAssertion(DataAllValuesFrom(:d {_range(2, 5)}) :a) " + _int("b", 2), False, None),
    # a's value is b's or c's: apart from b, a is c (and in B); else either.
    (KEY_D + WITH_C + APART + f"ClassAssertion(DataSomeValuesFrom(:d {_range(1, 2)}) :a)", True, True),
    (KEY_D + WITH_C + f"ClassAssertion(DataSomeValuesFrom(:d {_range(1, 2)}) :a)", True, False),
    (KEY_D + WITH_C + f"DifferentIndividuals(:a :b :c) ClassAssertion(DataSomeValuesFrom(:d {_range(1, 2)}) :a)",
     False, None),
    # Strings without end: one other than "x".
    (KEY_D + APART + 'ClassAssertion(DataSomeValuesFrom(:d xsd:string) :a) DataPropertyAssertion(:d :b "x")',
     True, None),
    # Two key properties: d is shared, so e must differ (a takes e = 2); with
    # both e values a shares e = 1 too.
    (KEY_DE + APART + _int("a", 1) + _int("b", 1) + _int("b", 1, "e")
     + f"ClassAssertion(DataSomeValuesFrom(:e {_range(1, 2)}) :a)", True, None),
    (KEY_DE + APART + _int("a", 1) + _int("b", 1) + _int("b", 1, "e")
     + f"ClassAssertion(DataMinCardinality(2 :e {_range(1, 2)}) :a)", False, None),
    # a shares e = 1 whatever it does, so b's d must avoid a's 1: b takes 2.
    (KEY_DE + APART + _int("a", 1) + _int("b", 1, "e") + f"ClassAssertion(DataMinCardinality(2 :e {_range(1, 2)}) :a) "
     f"ClassAssertion(DataSomeValuesFrom(:d {_range(1, 2)}) :b)", True, None),
]


@pytest.mark.parametrize("body, consistent, member", KEYS_OVER_CHOSEN_VALUES,
                         ids=["range_apart", "one_value", "narrowed_apart", "narrowed_collides", "sub_property",
                              "entailed_same", "same_either", "all_collide", "strings", "second_property_apart",
                              "both_shared", "other_member_moves"])
def test_keys_over_values_not_pinned(tmp_path, body, consistent, member):
    r = reasoner(tmp_path, body)
    assert r.check_consistency() == {"consistent": consistent, "complete": True}
    if member is not None:
        assert r.is_entailed(individual=EX + "a", class_=EX + "B") is member


def _one_of(*literals):
    return "DataOneOf(" + " ".join(literals) + ")"


INT = '"{}"^^xsd:integer'.format
DECIMAL_ONE, FLOAT_ONE = '"1.0"^^xsd:decimal', '"1.0"^^xsd:float'
# (restriction, holds nowhere, holds everywhere), by hand: no element has more
# distinct values in a range than the range holds, whatever the property, and
# at most n values in it whenever it holds at most n.
FEW_VALUES = [
    (f"DataMinCardinality(2 :d {_one_of(INT(0))})", True, False),
    (f"DataMinCardinality(3 :d {_range(1, 2)})", True, False),
    (f"DataMinCardinality(2 :d {_range(1, 2)})", False, False),
    # "1" and "01" spell one integer; "1.0" as a decimal is that value too.
    (f"DataMaxCardinality(1 :d {_one_of(INT(1), INT('01'))})", False, True),
    (f"DataMinCardinality(2 :d {_one_of(INT(1), INT('01'), DECIMAL_ONE)})", True, False),
    # A float is a value of its own space, never equal to an integer.
    (f"DataMinCardinality(2 :d {_one_of(INT(1), FLOAT_ONE)})", False, False),
    ('DataMaxCardinality(2 :d DataOneOf("true"^^xsd:boolean "false"^^xsd:boolean))', False, True),
    ("DataMaxCardinality(2 :d xsd:boolean)", False, True),
    ("DataMaxCardinality(1 :d xsd:boolean)", False, False),
    ('DataMaxCardinality(1 :d DataIntersectionOf(xsd:boolean DataComplementOf(DataOneOf("true"^^xsd:boolean))))',
     False, True),
    # Two one-value ranges that do not meet hold two values.
    (f'DataMinCardinality(2 :d DataUnionOf({_one_of(INT(0))} DataOneOf("0")))', False, False),
    (f'DataMaxCardinality(1 :d DataUnionOf({_one_of(INT(0))} DataOneOf("0")))', False, False),
    # Exactly n: at least n decides, at most n always holds.
    ("DataExactCardinality(3 :d xsd:boolean)", True, False),
    ("DataExactCardinality(2 :d xsd:boolean)", False, False),
    # No value at all: ∃ is empty, ∀ asks for no value.
    (f"DataSomeValuesFrom(:d DataIntersectionOf({_range(1, 2)} {_one_of(INT(3))}))", True, False),
    (f"DataAllValuesFrom(:d DataIntersectionOf({_range(1, 2)} {_one_of(INT(3))}))", False, False),
    # Strings and literals are never too few.
    ('DataMinCardinality(3 :d DatatypeRestriction(xsd:string xsd:length "1"^^xsd:integer))', False, False),
    ("DataMinCardinality(1000 :d <http://www.w3.org/2000/01/rdf-schema#Literal>)", False, False),
    ("DataMaxCardinality(1000 :d xsd:string)", False, False),
]


@pytest.mark.parametrize("restriction, nowhere, everywhere", FEW_VALUES)
def test_restrictions_over_ranges_with_few_values(tmp_path, restriction, nowhere, everywhere):
    def consistent(body):
        return reasoner(tmp_path, body).check_consistency()

    assert consistent(f"ClassAssertion({restriction} :a)") == {"consistent": not nowhere, "complete": True}
    assert consistent(f"ClassAssertion(ObjectComplementOf({restriction}) :a)") == {
        "consistent": not everywhere, "complete": True}
    for profile in ("dl", "auto"):
        r = reasoner(tmp_path, f"Declaration(Class(:B)) EquivalentClasses(:A {restriction})", profile)
        assert (EX + "A" in r.classify()["unsatisfiable"]) is nowhere
        assert r.is_entailed(EX + "B", EX + "A") is everywhere
