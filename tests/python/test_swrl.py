"""The "swrl" profile: rules chained over what the ontology entails, under
DL-safe semantics (variables stand for named individuals and written values)."""
import warnings

import pytest

import _kavrendil as k

EX = "http://example.org/"
HEADER = (
    "Prefix(:=<http://example.org/>)\n"
    "Prefix(var:=<urn:swrl:var#>)\n"
    "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\n"
)
FAMILY = """
Declaration(Class(:Parent)) Declaration(Class(:Grandparent)) Declaration(ObjectProperty(:hasChild))
Declaration(ObjectProperty(:hasSon)) Declaration(DataProperty(:age))
SubObjectPropertyOf(:hasSon :hasChild)
ClassAssertion(:Parent :a) ObjectPropertyAssertion(:hasSon :a :b) ObjectPropertyAssertion(:hasChild :b :c)
SubClassOf(:Grandparent :Ancestor)
ClassAssertion(DataSomeValuesFrom(:age DatatypeRestriction(xsd:integer xsd:minInclusive "18"^^xsd:integer)) :b)
DataPropertyAssertion(:age :c "40"^^xsd:integer)
DLSafeRule(Body(ClassAtom(:Parent Variable(var:x)) ObjectPropertyAtom(:hasChild Variable(var:x) Variable(var:y))
  ObjectPropertyAtom(:hasChild Variable(var:y) Variable(var:z))) Head(ClassAtom(:Grandparent Variable(var:x))))
DLSafeRule(Body(DataPropertyAtom(:age Variable(var:p) Variable(var:v))) Head(ClassAtom(:Aged Variable(var:p))))
"""


def ex(name):
    return EX + name


def reasoner(tmp_path, body):
    path = tmp_path / "o.ofn"
    path.write_text(HEADER + "Ontology(<http://example.org/o>\n" + body + "\n)\n")
    return k.Reasoner(path=str(path), profile="swrl", trusted=True)


def test_rules_fire_on_entailed_facts_and_answer_entailments(tmp_path):
    r = reasoner(tmp_path, FAMILY)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # nothing is left open here
        report = r.classify()
    assert [ex("Grandparent"), ex("Ancestor")] in report["subsumptions"]
    assert r.is_consistent()
    # a's son b is a child of a through the subproperty.
    assert r.is_entailed(individual=ex("a"), class_=ex("Ancestor"))
    assert not r.is_entailed(individual=ex("b"), class_=ex("Grandparent"))
    # Only written values bind a data variable: b has some age, c has 40.
    assert r.is_entailed(individual=ex("c"), class_=ex("Aged"))
    assert not r.is_entailed(individual=ex("b"), class_=ex("Aged"))


def test_a_rule_can_make_the_ontology_inconsistent(tmp_path):
    body = FAMILY + "DisjointClasses(:Grandparent :Parent)"
    assert not reasoner(tmp_path, body).is_consistent()


# Facts only a union proves: i is in A whichever of B or C it is in, and
# has the value j of p either way. The rules must match them.
UNION = """
Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:C)) Declaration(Class(:D))
Declaration(ObjectProperty(:p)) Declaration(ObjectProperty(:q)) Declaration(NamedIndividual(:j))
ClassAssertion(ObjectUnionOf(:B :C) :i) SubClassOf(:B :A) SubClassOf(:C :A)
SubClassOf(:B ObjectHasValue(:p :j)) SubClassOf(:C ObjectHasValue(:p :j))
"""


@pytest.mark.parametrize("rule, check", [
    ("DLSafeRule(Body(ClassAtom(:A Variable(var:x))) Head(ClassAtom(:D Variable(var:x))))",
     lambda r: r.is_entailed(individual=ex("i"), class_=ex("D"))),
    ("DLSafeRule(Body(ObjectPropertyAtom(:p Variable(var:x) Variable(var:y))) "
     "Head(ObjectPropertyAtom(:q Variable(var:y) Variable(var:x))))",
     lambda r: r.is_entailed(subject=ex("j"), property=ex("q"), object=ex("i"))),
    ("DLSafeRule(Body(ClassAtom(:A Variable(var:x))) Head(DifferentIndividualsAtom(Variable(var:x) Variable(var:x))))",
     lambda r: not r.is_consistent()),
])
def test_rules_match_facts_beyond_the_rule_materialisation(tmp_path, rule, check):
    assert check(reasoner(tmp_path, UNION + rule))


def test_a_difference_the_ontology_entails_satisfies_a_different_individuals_atom(tmp_path):
    # j (the same as l, a D) and k (a B) differ in every model: B and D are disjoint.
    body = """
Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:D)) Declaration(ObjectProperty(:p))
ClassAssertion(:A :j) ClassAssertion(:B :k) ClassAssertion(:D :l) SameIndividual(:j :l) DisjointClasses(:B :D)
DLSafeRule(Body(ClassAtom(:A Variable(var:y)) DifferentIndividualsAtom(Variable(var:y) Variable(var:x))
  ClassAtom(:B Variable(var:x))) Head(ObjectPropertyAtom(:p Variable(var:y) Variable(var:x))))
"""
    r = reasoner(tmp_path, body)
    assert r.is_entailed(subject=ex("j"), property=ex("p"), object=ex("k"))
    assert not r.is_entailed(subject=ex("k"), property=ex("p"), object=ex("j"))


# i is in B or in C; a rule from C to B puts it in B either way, but chaining
# over the facts every model shares never sees C(i). Such "no"s are not given.
CHOICE = """
Declaration(Class(:B)) Declaration(Class(:C)) Declaration(Class(:E)) Declaration(Class(:F))
ClassAssertion(ObjectUnionOf(:B :C) :i) ClassAssertion(:F :k)
DLSafeRule(Body(ClassAtom(:C Variable(var:x))) Head(ClassAtom(:B Variable(var:x))))
"""


def test_a_choice_between_facts_leaves_negative_answers_open(tmp_path):
    r = reasoner(tmp_path, CHOICE)
    with pytest.raises(k.IncompleteReasoningError):
        r.is_entailed(individual=ex("i"), class_=ex("B"))
    with pytest.raises(k.IncompleteReasoningError):
        r.is_entailed(individual=ex("k"), class_=ex("E"))
    assert r.is_entailed(individual=ex("k"), class_=ex("F"))
    r.classify()
    with pytest.raises(k.IncompleteReasoningError):
        r.query(f"Type(?x, {ex('B')})")
    # Both sides of the choice meet a rule into E, which i is outside of: no
    # model is left, and "consistent" cannot be claimed.
    body = CHOICE + ("ClassAssertion(ObjectComplementOf(:E) :i) "
                     "DLSafeRule(Body(ClassAtom(:B Variable(var:x))) Head(ClassAtom(:E Variable(var:x))))")
    assert reasoner(tmp_path, body).check_consistency()["complete"] is False
    # Nor may its taxonomy pass for complete: every class is unsatisfiable.
    with pytest.warns(UserWarning, match="may be incomplete"):
        reasoner(tmp_path, body).classify()


@pytest.mark.parametrize("axiom", [
    "SubClassOf(:F ObjectUnionOf(:B :C))",
    "SubClassOf(ObjectAllValuesFrom(:p :B) :F)",
    "SubClassOf(:F ObjectMaxCardinality(2 :p))",
    "SubClassOf(ObjectMinCardinality(2 :p) :F)",
    "SubClassOf(ObjectComplementOf(:B) :F)",
    "SubClassOf(:F ObjectOneOf(:i :k))",
])
def test_each_kind_of_choice_is_seen(tmp_path, axiom):
    body = ("Declaration(Class(:B)) Declaration(Class(:C)) Declaration(Class(:F)) Declaration(ObjectProperty(:p)) "
            "ClassAssertion(:F :k) Declaration(NamedIndividual(:i)) "
            "DLSafeRule(Body(ClassAtom(:C Variable(var:x))) Head(ClassAtom(:B Variable(var:x)))) " + axiom)
    with pytest.raises(k.IncompleteReasoningError):
        reasoner(tmp_path, body).is_entailed(individual=ex("k"), class_=ex("C"))
    # The same rule over an ontology without the choice answers "no".
    body_without = body.replace(axiom, "")
    assert reasoner(tmp_path, body_without).is_entailed(individual=ex("k"), class_=ex("C")) is False


# A variable only a same- or different-individuals atom mentions still ranges
# over every named individual.
@pytest.mark.parametrize("body, member", [
    ("SameIndividualAtom(Variable(var:x) Variable(var:x))", "j"),
    ("DifferentIndividualsAtom(:i Variable(var:x))", "k"),
    ("DifferentIndividualsAtom(Variable(var:y) Variable(var:x)) ClassAtom(:A Variable(var:y))", "k"),
])
def test_a_variable_no_class_or_property_atom_binds_ranges_over_the_individuals(tmp_path, body, member):
    onto = ("Declaration(Class(:A)) Declaration(Class(:B)) Declaration(NamedIndividual(:k)) "
            "SameIndividual(:i :j) DifferentIndividuals(:i :k) ClassAssertion(:A :i) "
            f"DLSafeRule(Body({body}) Head(ClassAtom(:B Variable(var:x))))")
    assert reasoner(tmp_path, onto).is_entailed(individual=ex(member), class_=ex("B"))


# a and b are both A; were they different, the rule would put a in B, which
# is disjoint from A: so they are the same, and b is an E as a is. Chaining
# never sees the difference, so it must not answer "no" or "consistent".
def test_a_difference_the_ontology_leaves_open_leaves_negative_answers_open(tmp_path):
    body = """
Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:E))
ClassAssertion(:A :a) ClassAssertion(:A :b) ClassAssertion(:E :a) DisjointClasses(:A :B)
DLSafeRule(Body(ClassAtom(:A Variable(var:x)) ClassAtom(:A Variable(var:y))
  DifferentIndividualsAtom(Variable(var:x) Variable(var:y))) Head(ClassAtom(:B Variable(var:x))))
"""
    r = reasoner(tmp_path, body)
    with pytest.raises(k.IncompleteReasoningError):
        r.is_entailed(individual=ex("b"), class_=ex("E"))
    assert r.check_consistency()["complete"] is False
    with pytest.raises(k.IncompleteReasoningError):
        r.query(f"Type(?x, {ex('E')})")


# i's value of d is 3 in every model (a range of that one value), though no
# assertion writes it: a rule reading values of d matches it.
@pytest.mark.parametrize("value", ["Variable(var:v)", '"3"^^xsd:integer'])
def test_a_written_value_the_ontology_entails_matches_a_data_atom(tmp_path, value):
    body = ("Declaration(Class(:A)) Declaration(Class(:B)) Declaration(DataProperty(:d)) "
            'SubClassOf(:A DataSomeValuesFrom(:d DataOneOf("3"^^xsd:integer))) ClassAssertion(:A :i) '
            f"DLSafeRule(Body(DataPropertyAtom(:d Variable(var:x) {value})) Head(ClassAtom(:B Variable(var:x))))")
    assert reasoner(tmp_path, body).is_entailed(individual=ex("i"), class_=ex("B"))


# A data atom may name its subject; a rule whose head (or data range atom)
# has a variable no body atom binds is refused by name, not left to conclude
# nothing.
def test_a_data_atom_about_a_named_individual_is_read(tmp_path):
    body = ("Declaration(Class(:A)) Declaration(Class(:B)) Declaration(DataProperty(:d)) ClassAssertion(:A :i) "
            'DLSafeRule(Body(ClassAtom(:A Variable(var:x))) Head(DataPropertyAtom(:d :i "3"^^xsd:integer))) '
            'DLSafeRule(Body(DataPropertyAtom(:d Variable(var:x) "3"^^xsd:integer)) Head(ClassAtom(:B Variable(var:x))))')
    assert reasoner(tmp_path, body).is_entailed(individual=ex("i"), class_=ex("B"))


# Variables are IRIs: two that share a local name are two variables.
def test_variables_sharing_a_local_name_stay_apart(tmp_path):
    body = ("Declaration(Class(:A)) Declaration(Class(:B)) Declaration(ObjectProperty(:r)) "
            "ClassAssertion(:A :i) ObjectPropertyAssertion(:r :i :j) "
            "DLSafeRule(Body(ClassAtom(:A Variable(<urn:a#x>)) ObjectPropertyAtom(:r Variable(<urn:a#x>) "
            "Variable(<http://b/x>))) Head(ClassAtom(:B Variable(<http://b/x>))))")
    r = reasoner(tmp_path, body)
    assert r.is_entailed(individual=ex("j"), class_=ex("B"))
    assert not r.is_entailed(individual=ex("i"), class_=ex("B"))


@pytest.mark.parametrize("rule, variable", [
    ("DLSafeRule(Body(ClassAtom(:A Variable(var:x))) Head(ClassAtom(:B Variable(var:y))))", "y"),
    ("DLSafeRule(Body(ClassAtom(:A Variable(var:x)) DataRangeAtom(xsd:integer Variable(var:v))) "
     "Head(DataPropertyAtom(:d Variable(var:x) Variable(var:v))))", "v"),
])
def test_a_rule_with_a_variable_its_body_does_not_bind_is_refused(tmp_path, rule, variable):
    (tmp_path / "o.ofn").write_text(HEADER + "Ontology(<http://example.org/o>\nDeclaration(Class(:A)) "
                                    "Declaration(Class(:B)) Declaration(DataProperty(:d)) ClassAssertion(:A :i)\n"
                                    + rule + "\n)\n")
    with pytest.raises(k.ParseError):
        k.Reasoner.load_in(str(tmp_path), "o.ofn")
    r = k.Reasoner.load_in(str(tmp_path), "o.ofn", lenient=True, profile="swrl")
    assert any(f"variable {variable} is bound by no atom of its body" in w for w in r.parse_meta["warnings"])


# Every instance of C is a, and the rule forbids a to be a C: C is empty,
# though chaining, which sees no C, concludes nothing.
def test_a_class_naming_individuals_leaves_subsumptions_open(tmp_path):
    body = ("Declaration(Class(:C)) Declaration(Class(:D)) Declaration(NamedIndividual(:a)) "
            "SubClassOf(:C ObjectOneOf(:a)) "
            "DLSafeRule(Body(ClassAtom(:C Variable(var:x))) Head(DifferentIndividualsAtom(Variable(var:x) Variable(var:x))))")
    r = reasoner(tmp_path, body)
    with pytest.raises(k.IncompleteReasoningError):
        r.is_entailed(ex("C"), ex("D"))
    with pytest.warns(UserWarning, match="may be incomplete"):
        r.classify()


# A conclusion of one round makes a of E only through the ontology (a
# domain, an inverse, sameAs, an intersection, a value restriction, a data
# subproperty): the rule on E must still fire in the next round, though no
# rule concluded E.
@pytest.mark.parametrize("axioms, head", [
    ("ObjectPropertyDomain(:p :E)", "ObjectPropertyAtom(:p Variable(var:x) :j)"),
    ("SubObjectPropertyOf(:p :q) InverseObjectProperties(:q :r) ObjectPropertyRange(:r :E)",
     "ObjectPropertyAtom(:p Variable(var:x) :j)"),
    ("ClassAssertion(:E :k)", "SameIndividualAtom(Variable(var:x) :k)"),
    ("ClassAssertion(:C :a) SubClassOf(ObjectIntersectionOf(:B :C) :E)", "ClassAtom(:B Variable(var:x))"),
    ("EquivalentClasses(:E ObjectHasValue(:p :j))", "ObjectPropertyAtom(:p Variable(var:x) :j)"),
    ('SubDataPropertyOf(:d :e) SubClassOf(DataHasValue(:e "1"^^xsd:integer) :E)',
     'DataPropertyAtom(:d Variable(var:x) "1"^^xsd:integer)'),
])
def test_a_rule_fires_on_what_the_ontology_makes_of_a_later_conclusion(tmp_path, axioms, head):
    body = ("Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:C)) Declaration(Class(:E)) "
            "Declaration(Class(:F)) Declaration(Class(:G)) Declaration(ObjectProperty(:p)) "
            "Declaration(ObjectProperty(:q)) Declaration(ObjectProperty(:r)) Declaration(DataProperty(:d)) "
            "Declaration(DataProperty(:e)) Declaration(NamedIndividual(:j)) Declaration(NamedIndividual(:k)) "
            f"ClassAssertion(:A :a) {axioms} "
            # Two rounds of rules before the one that concludes into E.
            "DLSafeRule(Body(ClassAtom(:A Variable(var:x))) Head(ClassAtom(:G Variable(var:x)))) "
            f"DLSafeRule(Body(ClassAtom(:G Variable(var:x))) Head({head})) "
            "DLSafeRule(Body(ClassAtom(:E Variable(var:x))) Head(ClassAtom(:F Variable(var:x))))")
    r = reasoner(tmp_path, body)
    assert r.is_entailed(individual=ex("a"), class_=ex("F"))
    assert not r.is_entailed(individual=ex("j"), class_=ex("F"))


# One rule fires per round; the last class is reached, and a rule joining the
# first round's fact with the last one's fires too.
def test_a_long_chain_of_rules_reaches_its_end(tmp_path):
    n = 120
    rules = " ".join(f"DLSafeRule(Body(ClassAtom(:C{i} Variable(var:x))) Head(ClassAtom(:C{i + 1} Variable(var:x))))"
                     for i in range(n))
    body = (f"ClassAssertion(:C0 :a) ClassAssertion(:C0 :b) ObjectPropertyAssertion(:p :a :b) "
            f"DLSafeRule(Body(ClassAtom(:C{n} Variable(var:x)) ObjectPropertyAtom(:p Variable(var:x) Variable(var:y)) "
            f"ClassAtom(:C1 Variable(var:y))) Head(ClassAtom(:Z Variable(var:x)))) {rules}")
    r = reasoner(tmp_path, body)
    assert r.check_consistency() == {"consistent": True, "complete": True}
    assert r.is_entailed(individual=ex("a"), class_=ex(f"C{n}"))
    assert r.is_entailed(individual=ex("a"), class_=ex("Z"))
    assert not r.is_entailed(individual=ex("b"), class_=ex("Z"))


# a is in B only once it is an A (round one) and a D (round two): A is B or
# C, and D rules out C. The rule on B fires in round three only if the DL
# engine's view of the facts takes in both earlier rounds' conclusions.
def test_a_type_the_dl_engine_proves_from_two_rounds_of_conclusions_fires_a_rule(tmp_path):
    body = """
Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:C)) Declaration(Class(:D)) Declaration(Class(:E))
Declaration(Class(:S)) Declaration(Class(:T))
SubClassOf(:A ObjectUnionOf(:B :C)) DisjointClasses(:C :D) ClassAssertion(:S :a) ClassAssertion(:T :a)
DLSafeRule(Body(ClassAtom(:S Variable(var:x))) Head(ClassAtom(:A Variable(var:x))))
DLSafeRule(Body(ClassAtom(:A Variable(var:x)) ClassAtom(:T Variable(var:x))) Head(ClassAtom(:D Variable(var:x))))
DLSafeRule(Body(ClassAtom(:B Variable(var:x))) Head(ClassAtom(:E Variable(var:x))))
"""
    r = reasoner(tmp_path, body)
    assert r.is_entailed(individual=ex("a"), class_=ex("E")) is True


def test_answers_follow_each_revision(tmp_path):
    # The chained ontology is kept for the questions about one revision: a
    # later addition must reach the rules' conclusions.
    r = reasoner(tmp_path, FAMILY.replace("ClassAssertion(:Parent :a) ", ""))

    def asks():
        return (r.is_entailed(individual=ex("a"), class_=ex("Ancestor")),
                sorted(row["x"] for row in r.query(f"Type(?x, {ex('Grandparent')})")))

    assert asks() == (False, [])
    r.add_axiom_json({"ClassAssertion": {"individual": ex("a"), "class": ex("Parent")}})
    assert asks() == (True, [ex("a")])


# The DL engine settles what the rules' body atoms need on each individual's
# own part of the ABox (a union in the TBox keeps it off the EL road): i's
# value 3 of d comes through either side of a union, e being below d, and j's
# through its class; k has none. a's union gives it p to b either way, q being
# below p (so b is B). m and n are in disjoint classes, so different.
def test_body_atoms_the_dl_engine_settles_over_unconnected_parts(tmp_path):
    body = ("Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:C)) Declaration(Class(:F)) "
            "Declaration(Class(:G)) Declaration(Class(:K)) Declaration(ObjectProperty(:p)) "
            "Declaration(ObjectProperty(:q)) Declaration(ObjectProperty(:s)) Declaration(DataProperty(:d)) "
            "Declaration(DataProperty(:e)) Declaration(NamedIndividual(:k)) Declaration(NamedIndividual(:b)) "
            "SubClassOf(:C ObjectUnionOf(:F :G)) SubDataPropertyOf(:e :d) SubObjectPropertyOf(:q :p) "
            'ClassAssertion(ObjectUnionOf(DataHasValue(:d "3"^^xsd:integer) DataHasValue(:e "3"^^xsd:integer)) :i) '
            'SubClassOf(:A DataHasValue(:e "3"^^xsd:integer)) ClassAssertion(:A :j) ClassAssertion(:C :k) '
            "ClassAssertion(ObjectUnionOf(ObjectHasValue(:p :b) ObjectHasValue(:q :b)) :a) "
            "DisjointClasses(:F :G) ClassAssertion(:F :m) ClassAssertion(ObjectIntersectionOf(:G :K) :n) "
            'DLSafeRule(Body(DataPropertyAtom(:d Variable(var:x) "3"^^xsd:integer)) Head(ClassAtom(:B Variable(var:x)))) '
            "DLSafeRule(Body(ObjectPropertyAtom(:p Variable(var:x) Variable(var:y))) Head(ClassAtom(:B Variable(var:y)))) "
            "DLSafeRule(Body(ClassAtom(:F Variable(var:x)) ClassAtom(:K Variable(var:y)) "
            "DifferentIndividualsAtom(Variable(var:x) Variable(var:y))) "
            "Head(ObjectPropertyAtom(:s Variable(var:x) Variable(var:y))))")
    r = reasoner(tmp_path, body)
    # The unions leave choices the rules might fire on: a "no" is no answer.
    for i in "bij":
        assert r.is_entailed(individual=ex(i), class_=ex("B")), i
    assert r.is_entailed(subject=ex("m"), property=ex("s"), object=ex("n"))
    for i in "akmn":
        with pytest.raises(k.IncompleteReasoningError):
            r.is_entailed(individual=ex(i), class_=ex("B"))


# "auto" reads the whole ontology, rules included: a fact only a rule gives is
# entailed there too, not a confident "no". Worked by hand: r0 ⊑ r1 turns
# r0(i3, i1) into r1(i3, i1); the rule with z = i3, x = i1 gives r0(i1, i1),
# and r0 ⊑ r1 gives r1(i1, i1); a second rule puts i1 in D.
AUTO = """
Declaration(Class(:D)) Declaration(ObjectProperty(:r0)) Declaration(ObjectProperty(:r1))
SubObjectPropertyOf(:r0 :r1) ObjectPropertyAssertion(:r0 :i3 :i1)
DLSafeRule(Body(ObjectPropertyAtom(:r1 Variable(var:z) Variable(var:x))) Head(ObjectPropertyAtom(:r0 Variable(var:x) :i1)))
DLSafeRule(Body(ObjectPropertyAtom(:r0 Variable(var:x) Variable(var:x))) Head(ClassAtom(:D Variable(var:x))))
"""


@pytest.mark.parametrize("profile", ["swrl", "auto"])
def test_auto_chains_the_rules_of_the_ontology(tmp_path, profile):
    path = tmp_path / "o.ofn"
    path.write_text(HEADER + "Ontology(<http://example.org/o>\n" + AUTO + "\n)\n")
    r = k.Reasoner(path=str(path), profile=profile, trusted=True)
    assert r.is_entailed(subject=ex("i1"), property=ex("r0"), object=ex("i1"))
    assert r.is_entailed(subject=ex("i1"), property=ex("r1"), object=ex("i1"))
    assert r.is_entailed(individual=ex("i1"), class_=ex("D"))
    assert not r.is_entailed(individual=ex("i3"), class_=ex("D"))
    r.classify()
    assert [row["x"] for row in r.query(f"Type(?x, {ex('D')})")] == [ex("i1")]


# A and B name classes and, punned, individuals. SameIndividual(A B) makes
# the individuals one and leaves the classes apart: with B's class empty
# every axiom and the rule hold, so neither B(x) nor R(x) is entailed. The
# universal takes the ontology outside EL.
PUNNED = """
Declaration(Class(:A)) Declaration(Class(:B)) Declaration(Class(:R)) Declaration(ObjectProperty(:p))
Declaration(NamedIndividual(:A)) Declaration(NamedIndividual(:B))
SameIndividual(:A :B) ClassAssertion(:A :x) ObjectPropertyAssertion(:p :x :y)
DLSafeRule(Body(ClassAtom(:B Variable(var:v))) Head(ClassAtom(:R Variable(var:v))))
"""


@pytest.mark.parametrize("profile", ["swrl", "auto"])
@pytest.mark.parametrize("extra", ["", "SubClassOf(:A ObjectAllValuesFrom(:p :A))"], ids=["el", "beyond_el"])
def test_equal_punned_individuals_leave_their_classes_apart(tmp_path, profile, extra):
    path = tmp_path / "o.ofn"
    path.write_text(HEADER + "Ontology(<http://example.org/o>\n" + PUNNED + extra + "\n)\n")
    r = k.Reasoner(path=str(path), profile=profile, trusted=True)
    want_a = ["x", "y"] if extra else ["x"]
    for cls, members in {"A": want_a, "B": [], "R": []}.items():
        assert [i for i in ("x", "y", "A", "B") if r.is_entailed(individual=ex(i), class_=ex(cls))] == members, cls
        assert sorted(row["x"] for row in r.query(f"Type(?x, {ex(cls)})")) == [ex(i) for i in members], cls
