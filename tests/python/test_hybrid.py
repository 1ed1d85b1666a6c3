""""auto" beyond one profile: the whole ontology's taxonomy, consistency and
entailments, on small ontologies and on the pizza tutorial ontology."""
import pathlib
import re
from collections import defaultdict

import pytest

import _kavrendil as k
from conftest import SHARED_DATA_DIR

EX = "http://example.org/"
HEADER = (
    "Prefix(:=<http://example.org/>)\n"
    "Prefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
    "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\n"
)
THING = "http://www.w3.org/2002/07/owl#Thing"
PIZZA = SHARED_DATA_DIR / "pizza"


def ex(name):
    return EX + name


def reasoner(tmp_path, body, profile="auto"):
    path = tmp_path / "o.ofn"
    path.write_text(HEADER + "Ontology(<http://example.org/o>\n" + body + "\n)\n")
    return k.Reasoner(path=str(path), profile=profile, trusted=True)


def entailed_pairs(report):
    """Every (sub, sup) the report entails between its classes, owl:Thing aside,
    and the unsatisfiable classes."""
    up = defaultdict(set)
    for a, b in report["subsumptions"]:
        up[a].add(b)
    for group in report["equivalences"]:
        for a in group:
            up[a].update(group)
    unsat = set(report["unsatisfiable"])
    classes = set(up) | {b for bs in up.values() for b in bs} | unsat
    pairs = set()
    for c in classes - unsat:
        seen, stack = {c}, [c]
        while stack:
            for d in up[stack.pop()] - seen:
                seen.add(d)
                stack.append(d)
        if seen & unsat:
            unsat.add(c)
            continue
        pairs |= {(c, d) for d in seen if d not in (c, THING)}
    return pairs, unsat


# An EL TBox with individuals: the fast engines answer every question.
EL_ABOX = """
Declaration(Class(:Person)) Declaration(Class(:Student)) Declaration(Class(:Course))
Declaration(Class(:Teacher)) Declaration(ObjectProperty(:attends)) Declaration(ObjectProperty(:teaches))
SubClassOf(:Student :Person)
SubClassOf(:Student ObjectSomeValuesFrom(:attends :Course))
SubClassOf(ObjectSomeValuesFrom(:teaches :Course) :Teacher)
SubObjectPropertyOf(:teaches :involvedIn)
ClassAssertion(:Student :ann)
ObjectPropertyAssertion(:teaches :tom :logic)
ClassAssertion(:Course :logic)
"""


def test_el_tbox_with_individuals_through_auto(tmp_path):
    r = reasoner(tmp_path, EL_ABOX)
    report = r.classify()
    assert [ex("Student"), ex("Person")] in report["subsumptions"]
    assert r.is_consistent()
    assert r.is_entailed(individual=ex("ann"), class_=ex("Person"))
    assert r.is_entailed(individual=ex("tom"), class_=ex("Teacher"))
    assert not r.is_entailed(individual=ex("ann"), class_=ex("Teacher"))
    assert r.is_entailed(subject=ex("tom"), property=ex("involvedIn"), object=ex("logic"))
    assert not r.is_entailed(subject=ex("ann"), property=ex("teaches"), object=ex("logic"))


def test_el_tbox_whose_assertions_do_not_fit_is_inconsistent(tmp_path):
    r = reasoner(tmp_path, EL_ABOX + "DisjointClasses(:Person :Course) ClassAssertion(:Person :logic)")
    assert not r.is_consistent()


# Each case: an ontology beyond one profile, and what it entails across the
# modules it splits into.
CROSS_MODULE = {
    # A ⊑ ∃r.B and the domain of r: neither module alone gives A ⊑ C.
    "domain": ("SubClassOf(:A ObjectSomeValuesFrom(:r :B)) ObjectPropertyDomain(:r :C) "
               "InverseObjectProperties(:r :s)", [("A", "C")], []),
    # A union held only in the DL store of the loaded file.
    "union": ("SubClassOf(:A ObjectUnionOf(:B :C)) SubClassOf(:B :D) SubClassOf(:C :D) "
              "SubClassOf(:E ObjectSomeValuesFrom(:r :E)) FunctionalObjectProperty(:f)", [("A", "D")], []),
    # Disjointness from one module, conjunction from another.
    "disjoint": ("SubClassOf(:A :B) SubClassOf(:A :C) DisjointClasses(:B :C) "
                 "SubClassOf(:E ObjectSomeValuesFrom(:r :E)) FunctionalObjectProperty(:f)", [], ["A"]),
    # A chain of subsumptions through both modules.
    "chain": ("SubClassOf(:A ObjectSomeValuesFrom(:r :B)) ObjectPropertyRange(:s :C) "
              "SubObjectPropertyOf(:r :s) SubClassOf(:C :D) InverseFunctionalObjectProperty(:s) "
              "SubClassOf(ObjectSomeValuesFrom(:r :D) :F) SubClassOf(:F :G)", [("A", "F"), ("A", "G")], []),
}


@pytest.mark.parametrize("name", sorted(CROSS_MODULE))
def test_auto_classifies_the_whole_ontology(tmp_path, name):
    body, subsumed, unsatisfiable = CROSS_MODULE[name]
    pairs, unsat = entailed_pairs(reasoner(tmp_path, body).classify())
    for sub, sup in subsumed:
        assert (ex(sub), ex(sup)) in pairs
    assert {ex(c) for c in unsatisfiable} <= unsat
    r = reasoner(tmp_path, body)
    for sub, sup in subsumed:
        assert r.is_entailed(sub=ex(sub), sup=ex(sup))


def test_consistency_through_auto_reads_the_assertions(tmp_path):
    body = CROSS_MODULE["disjoint"][0]
    assert reasoner(tmp_path, body + " ClassAssertion(:B :x)").is_consistent()
    assert not reasoner(tmp_path, body + " ClassAssertion(:A :x)").is_consistent()


def renamed_copy(source, target):
    """The ontology with every IRI of its own namespace and every local name
    replaced, so that nothing can be recognised by name."""
    text = source.read_text()
    base = re.search(r'xml:base="([^"]+)"', text).group(1)
    names = {}

    def fresh(match):
        local = match.group(2)
        names.setdefault(local, f"K{len(names)}")
        return match.group(1) + names[local]

    text = re.sub(r"(" + re.escape(base) + r"#)([A-Za-z_][\w\-]*)", fresh, text)
    text = re.sub(r'("#)([A-Za-z_][\w\-]*)', fresh, text)
    new_base = "http://example.org/kitchen/menu.owl"
    text = text.replace(base, new_base)
    text = text.replace(base.rsplit("/", 1)[0], "http://example.org/kitchen")
    target.write_text(text)
    old_ns, new_ns = base + "#", new_base + "#"
    return {new_ns + new: old_ns + old for old, new in names.items()}


# Entailed pairs between named classes (owl:Thing aside, closed) and the
# unsatisfiable classes, as an independent reasoner computes them.
PIZZA_FIGURES = {"pizza-2016.owl": 499, "pizza-2025.owl": 500}


@pytest.mark.parametrize("profile", ["dl", "auto"])
@pytest.mark.parametrize("name", sorted(PIZZA_FIGURES))
def test_pizza_classifies_to_the_entailed_taxonomy(tmp_path, name, profile):
    source = PIZZA / name
    report = k.Reasoner(path=str(source), profile=profile, trusted=True).classify()
    pairs, unsat = entailed_pairs(report)
    ns = re.search(r'xml:base="([^"]+)"', source.read_text()).group(1) + "#"
    local = {(a[len(ns):], b[len(ns):]) for a, b in pairs if a.startswith(ns) and b.startswith(ns)}
    assert len(pairs) == PIZZA_FIGURES[name]
    assert {u[len(ns):] for u in unsat} == {"IceCream", "CheeseyVegetableTopping"}
    for pair in [("American", "CheeseyPizza"), ("Soho", "InterestingPizza"), ("Pizza", "Food"),
                 ("RealItalianPizza", "ThinAndCrispyPizza"), ("MeatyPizza", "NonVegetarianPizza"),
                 ("Margherita", "VegetarianPizza"), ("SpicyPizza", "SpicyPizzaEquivalent")]:
        assert pair in local
    for pair in [("Margherita", "InterestingPizza"), ("American", "VegetarianPizza")]:
        assert pair not in local

    back = renamed_copy(source, tmp_path / name)
    renamed = k.Reasoner(path=str(tmp_path / name), profile=profile, trusted=True).classify()
    r_pairs, r_unsat = entailed_pairs(renamed)
    assert {(back.get(a, a), back.get(b, b)) for a, b in r_pairs} == pairs
    assert {back.get(u, u) for u in r_unsat} == unsat


# Property values on the EL road: from property axioms and assertions alone,
# unless class axioms can relate individuals too.
VALUES = {
    "chain": ("SubObjectPropertyOf(ObjectPropertyChain(:p :q) :r) ObjectPropertyAssertion(:p :a :b) "
              "ObjectPropertyAssertion(:q :b :c) SubClassOf(:A ObjectSomeValuesFrom(:p :B))", ("a", "r", "c")),
    "transitive": ("TransitiveObjectProperty(:r) ObjectPropertyAssertion(:r :a :b) ObjectPropertyAssertion(:r :b :c) "
                   "SubClassOf(:A ObjectSomeValuesFrom(:r :B))", ("a", "r", "c")),
    "has_value": ("SubClassOf(:A ObjectHasValue(:r :c)) SubClassOf(:B :A) ClassAssertion(:B :a) "
                  "SubClassOf(:A ObjectSomeValuesFrom(:p :B))", ("a", "r", "c")),
    "same_as": ("SameIndividual(:c :d) ObjectPropertyAssertion(:r :a :d) SubClassOf(:A ObjectSomeValuesFrom(:p :B))",
                ("a", "r", "c")),
}


@pytest.mark.parametrize("name", sorted(VALUES))
def test_property_assertion_entailment_on_the_el_road(tmp_path, name):
    body, (s, p, o) = VALUES[name]
    r = reasoner(tmp_path, body)
    assert r.is_entailed(subject=ex(s), property=ex(p), object=ex(o))
    assert not r.is_entailed(subject=ex(o), property=ex(p), object=ex(s))


# Instances the DL road infers beyond told types: a query lists them as the
# entailment check does; an inconsistent ontology has every individual in
# every class, and owl:Thing below every class.
DL_INSTANCES = {
    "complex_assertion": ("ClassAssertion(ObjectSomeValuesFrom(:r :B) :a) SubClassOf(ObjectSomeValuesFrom(:r :B) :C) "
                          "SubClassOf(:D ObjectUnionOf(:E :B)) ClassAssertion(:D :b)", "C", ["a"]),
    "universal": ("ClassAssertion(ObjectAllValuesFrom(:r :C) :a) ObjectPropertyAssertion(:r :a :b) "
                  "ClassAssertion(:D :c)", "C", ["b"]),
    "union_is_no_type": ("SubClassOf(:D ObjectUnionOf(:C :B)) ClassAssertion(:D :a)", "C", []),
    "inconsistent": ("Declaration(Class(:C)) ClassAssertion(ObjectIntersectionOf(:A ObjectComplementOf(:A)) :a) "
                     "ClassAssertion(:B :b)", "C", ["a", "b"]),
}


@pytest.mark.parametrize("profile", ["dl", "auto"])
@pytest.mark.parametrize("name", sorted(DL_INSTANCES))
def test_type_query_on_the_dl_road_lists_entailed_instances(tmp_path, name, profile):
    body, cls, expected = DL_INSTANCES[name]
    r = reasoner(tmp_path, body, profile)
    assert sorted(row["x"] for row in r.query(f"Type(?x, {ex(cls)})")) == [ex(i) for i in expected]


@pytest.mark.parametrize("profile", ["dl", "auto"])
@pytest.mark.parametrize("name", sorted(DL_INSTANCES))
def test_thing_is_below_every_class_only_when_inconsistent(tmp_path, name, profile):
    body, cls, _ = DL_INSTANCES[name]
    assert reasoner(tmp_path, body, profile).is_entailed(sub=THING, sup=ex(cls)) == (name == "inconsistent")


# A class equivalent to owl:Thing has owl:Thing's direct subclasses, and is
# none of them; equivalent classes are no answers for each other.
TOP = "EquivalentClasses(:A :B) SubClassOf(:C :A) SubClassOf(owl:Thing :T) Declaration(Class(:D)) "
TOP_SUBCLASSES = {
    "el": (TOP, {"T": "ABD", "Thing": "ABD", "A": "C"}),
    "union": (TOP + "SubClassOf(:D ObjectUnionOf(:A :C))", {"T": "AB", "Thing": "AB", "A": "CD"}),
}


@pytest.mark.parametrize("profile", ["dl", "auto"])
@pytest.mark.parametrize("name", sorted(TOP_SUBCLASSES))
def test_subclass_query_below_a_class_equivalent_to_thing(tmp_path, name, profile):
    body, expected = TOP_SUBCLASSES[name]
    r = reasoner(tmp_path, body, profile)
    for cls, subs in expected.items():
        iri = THING if cls == "Thing" else ex(cls)
        assert sorted(row["x"] for row in r.query(f"SubClassOf(?x, {iri})")) == [ex(c) for c in subs]


# A negative property assertion against a told one: the ontology is
# inconsistent though every other axiom is in EL; without the told one it
# is consistent and A stays apart from B.
NEGATIVE = "NegativeObjectPropertyAssertion(:s :a :b) SubClassOf(:A ObjectSomeValuesFrom(:s :B)) "


@pytest.mark.parametrize("profile", ["dl", "auto"])
@pytest.mark.parametrize("told", [True, False])
def test_negative_assertion_against_a_told_one(tmp_path, told, profile):
    r = reasoner(tmp_path, NEGATIVE + ("ObjectPropertyAssertion(:s :a :b)" if told else ""), profile)
    assert r.is_entailed(sub=ex("A"), sup=ex("B")) == told
    assert sorted(row["x"] for row in r.query(f"Type(?x, {ex('B')})")) == ([ex("a"), ex("b")] if told else [])


def test_type_query_answers_where_the_class_hierarchy_is_over_budget():
    """A generated ABox whose many unions put a full classification over the
    tableau's budget: a Type question needs no hierarchy, only the instance
    check of each individual, and answers as those checks do."""
    path = pathlib.Path(__file__).resolve().parent.parent / "data" / "tableau" / "many-choices-abox.ofn"
    individuals = sorted(set(re.findall(r":(i\d+)\b", path.read_text())))
    ns = "http://example.org/t#"
    for cls in ("C2",):
        r = k.Reasoner(path=str(path), profile="dl", trusted=True)
        rows = sorted(row["x"] for row in r.query(f"Type(?x, {ns}{cls})"))
        assert rows == sorted(ns + i for i in individuals if r.is_entailed(individual=ns + i, class_=ns + cls))
        assert rows


# H0 ⊑ ∃r.H1 ⊓ (P0 ⊔ Q0), ... forty levels deep: the tableau's budget, set
# low here, is too small for H0's satisfiability, so no whole hierarchy. A
# pair whose refutation fits is answered all the same, both ways; a pair
# over budget keeps the refusal.
def test_a_subsumption_is_answered_where_the_whole_hierarchy_is_over_budget(tmp_path, monkeypatch):
    chain = " ".join(
        f"SubClassOf(:H{i} ObjectIntersectionOf(ObjectSomeValuesFrom(:r :H{i + 1}) ObjectUnionOf(:P{i} :Q{i})))"
        for i in range(40)
    )
    path = tmp_path / "o.ofn"
    path.write_text(
        "Prefix(:=<http://ex.org/#>)\nOntology(<http://ex.org/o>\nDeclaration(ObjectProperty(:r))\n"
        f"SubClassOf(:A :B) SubClassOf(:B ObjectUnionOf(:C :D)) {chain}\n)\n"
    )
    monkeypatch.setenv("KAVRENDIL_TABLEAU_MAX_EXPANSIONS", "80")
    e = "http://ex.org/#"
    for profile in ("dl", "auto"):
        r = k.Reasoner(path=str(path), profile=profile, trusted=True)
        with pytest.raises(k.ResourceLimitError):
            r.classify()
        assert r.is_entailed(sub=e + "A", sup=e + "B") is True
        assert r.is_entailed(sub=e + "A", sup=e + "C") is False
        with pytest.raises(k.ResourceLimitError):
            r.is_entailed(sub=e + "H3", sup=e + "H2")
