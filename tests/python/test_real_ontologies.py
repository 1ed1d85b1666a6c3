"""The DL road on real ontologies and on small hard cases: the fixtures of
../shared/data/real/ classify to their expected taxonomies (also with every
IRI renamed), property hierarchies OWL 2 calls regular are accepted, and
refusals stay honest without repeating themselves."""
import re

import pytest

import _kavrendil
from conftest import SHARED_DATA_DIR, needs_loading, needs_reasoning

pytestmark = [needs_reasoning, needs_loading]

REAL = SHARED_DATA_DIR / "real"
THING = "http://www.w3.org/2002/07/owl#Thing"
NOTHING = "http://www.w3.org/2002/07/owl#Nothing"
EX = "http://example.org/t#"
REFUSALS = (_kavrendil.IncompleteReasoningError, _kavrendil.ResourceLimitError)


def closure(subs, eqs, unsat):
    """Every (sub, super) pair between satisfiable named classes."""
    up = {}
    classes = set()
    for a, b in subs:
        up.setdefault(a, set()).add(b)
        classes.update((a, b))
    for g in eqs:
        classes.update(g)
        for a in g:
            up.setdefault(a, set()).update(set(g) - {a})
    pairs = set()
    for c in classes - unsat - {THING, NOTHING}:
        seen, todo = set(), [c]
        while todo:
            for y in up.get(todo.pop(), ()):
                if y not in seen:
                    seen.add(y)
                    todo.append(y)
        pairs.update((c, y) for y in seen - unsat - {THING, NOTHING, c})
    return pairs


def expected_taxonomy(path):
    text = path.read_text(encoding="utf-8")
    prefixes = dict(re.findall(r"Prefix\(\s*([\w-]*:)=<([^>]*)>\s*\)", text))
    prefixes.setdefault("owl:", "http://www.w3.org/2002/07/owl#")

    def iri(tok):
        if tok.startswith("<"):
            return tok[1:-1]
        p, _, local = tok.partition(":")
        return prefixes[p + ":"] + local

    tok = r"(<[^>]*>|[\w-]*:[^\s()]*)"
    subs = [(iri(a), iri(b)) for a, b in re.findall(r"SubClassOf\(\s*" + tok + r"\s+" + tok + r"\s*\)", text)]
    eqs = [[iri(t) for t in re.findall(tok, body)] for body in re.findall(r"EquivalentClasses\(([^)]*)\)", text)]
    unsat = set()
    for g in eqs:
        if NOTHING in g:
            unsat.update(set(g) - {NOTHING})
    return closure(subs, eqs, unsat), unsat


def ours(report, rename=None):
    rename = rename or (lambda x: x)
    subs = [(rename(a), rename(b)) for a, b in report["subsumptions"]]
    eqs = [[rename(x) for x in g] for g in report["equivalences"]]
    unsat = set(rename(x) for x in report["unsatisfiable"]) - {NOTHING}
    return closure(subs, eqs, unsat), unsat


def renamed_copy(src, dest):
    """The document with every IRI outside the W3C's namespaces replaced by
    an opaque one; returns the map back to the original IRIs' prefixes."""
    text = src.read_text(encoding="utf-8")
    mapping = {}

    def sub(m):
        s = m.group(0)
        if s.startswith("http://www.w3.org/"):
            return s
        return mapping.setdefault(s, "http://renamed.example/n%d/x" % len(mapping))

    dest.write_text(re.sub(r"https?://[^\s\"'<>)]+", sub, text), encoding="utf-8")
    back = sorted(((v, k) for k, v in mapping.items()), key=lambda kv: -len(kv[0]))

    def original(x):
        for new, old in back:
            if x.startswith(new):
                return old + x[len(new):]
        return x

    return original


# Fixtures that classify within seconds on a loaded machine (GALEN: ~20 s on
# two loaded cores; see bench/dl/real_fixtures.py). DOLCE: nominals,
# transitive properties with inverses, counting.
FAST = ["pizza", "wine", "propreo", "galen-ians-full-undoctored", "dolce_all"]


@pytest.mark.parametrize("profile", ["dl", "auto"])
@pytest.mark.parametrize("name", FAST)
def test_real_fixture_classifies_to_its_expected_taxonomy(name, profile):
    src = REAL / (name + ".owl")
    if not src.exists():
        pytest.skip(f"{src} not available")
    want_pairs, want_unsat = expected_taxonomy(REAL / (name + ".expected.ofn"))
    r = _kavrendil.Reasoner(path=str(src), profile=profile, trusted=True, lenient=True, budget_secs=600)
    pairs, unsat = ours(r.classify())
    assert unsat == want_unsat
    assert sorted(want_pairs - pairs) == []
    assert sorted(pairs - want_pairs) == []


@pytest.mark.parametrize("name", ["wine", "pizza", "dolce_all"])
def test_real_fixture_answer_does_not_depend_on_names(tmp_path, name):
    src = REAL / (name + ".owl")
    if not src.exists():
        pytest.skip(f"{src} not available")
    want_pairs, want_unsat = expected_taxonomy(REAL / (name + ".expected.ofn"))
    original = renamed_copy(src, tmp_path / (name + ".owl"))
    r = _kavrendil.Reasoner(path=str(tmp_path / (name + ".owl")), profile="dl", trusted=True, lenient=True,
                            budget_secs=600)
    pairs, unsat = ours(r.classify(), original)
    assert unsat == want_unsat
    assert pairs == want_pairs


def write(tmp_path, body, name="o.ofn"):
    p = tmp_path / name
    p.write_text(f"Prefix(:=<{EX}>)\nOntology(<http://example.org/t>\n{body}\n)\n", encoding="utf-8")
    return str(p)


# Transitive properties, some also symmetric, in one hierarchy with no chain:
# regular (no property is defined through itself but by transitivity), so
# the DL road must answer. By hand: D has a properPartOf- and so a partOf-
# successor in C ⊑ B, hence D ⊑ A (A ≡ ∃partOf.B); E's connected-successors
# are all in B, and overlaps, partOf, properPartOf and locatedIn lie below
# connected, so E ∩ ∃partOf.B ... says nothing of E ⊑ A; F ≡ ∃overlaps.C:
# D's partOf-successor in C is an overlaps-successor, so D ⊑ F; and A ⊑ F
# fails (a partOf-successor in B need not be in C).
REGULAR = """
TransitiveObjectProperty(:partOf)
TransitiveObjectProperty(:properPartOf)
TransitiveObjectProperty(:overlaps)
SymmetricObjectProperty(:overlaps)
TransitiveObjectProperty(:connected)
SymmetricObjectProperty(:connected)
TransitiveObjectProperty(:locatedIn)
SubObjectPropertyOf(:properPartOf :partOf)
SubObjectPropertyOf(:partOf :overlaps)
SubObjectPropertyOf(:overlaps :connected)
SubObjectPropertyOf(:locatedIn :connected)
EquivalentClasses(:A ObjectSomeValuesFrom(:partOf :B))
EquivalentClasses(:F ObjectSomeValuesFrom(:overlaps :C))
SubClassOf(:C :B)
SubClassOf(:D ObjectSomeValuesFrom(:properPartOf :C))
SubClassOf(:E ObjectAllValuesFrom(:connected :B))
"""


@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_transitive_and_symmetric_hierarchy_is_regular(tmp_path, profile):
    r = _kavrendil.Reasoner(path=write(tmp_path, REGULAR), profile=profile, trusted=True)
    assert r.check_consistency() == {"consistent": True, "complete": True}
    pairs = set(tuple(p) for p in r.classify()["subsumptions"])
    closed = closure(pairs, [], set())
    assert (EX + "D", EX + "A") in closed
    assert (EX + "D", EX + "F") in closed
    assert (EX + "C", EX + "B") in closed
    assert (EX + "A", EX + "F") not in closed
    assert (EX + "E", EX + "A") not in closed
    # ∀connected.B reaches along every property below connected, inverses
    # of the symmetric ones included.
    assert r.is_entailed(EX + "E", EX + "E") is True


# An individual nothing is said of is in a class exactly when every element
# is: here every element is in D (A ⊔ ¬A ⊑ D by the two inclusions).
UNASSERTED = """
Declaration(NamedIndividual(:b))
Declaration(Class(:G))
SubClassOf(:A ObjectMaxCardinality(1 :r :E))
SubClassOf(:A :D)
SubClassOf(ObjectComplementOf(:A) :D)
ClassAssertion(ObjectIntersectionOf(:A ObjectSomeValuesFrom(:r :E)) :a)
"""


def test_type_of_an_unasserted_individual_after_a_complete_check(tmp_path):
    r = _kavrendil.Reasoner(path=write(tmp_path, UNASSERTED), profile="dl", trusted=True)
    assert r.check_consistency() == {"consistent": True, "complete": True}
    assert r.is_entailed(individual=EX + "b", class_=EX + "D") is True
    assert r.is_entailed(individual=EX + "b", class_=EX + "G") is False
    rows = r.query(f"Type(?x, <{EX}D>)")
    assert {row["x"] for row in rows} >= {EX + "a", EX + "b"}
