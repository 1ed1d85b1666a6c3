""""auto" splits an ontology by locality modules: the EL engine classifies
the classes whose module it decides, the DL engine the others over their
module. Each case needs axioms on both sides; the answers are checked by hand
and against the whole ontology on the "dl" road."""
import pytest

from test_hybrid import entailed_pairs, ex, k, reasoner

TAXONOMY_KEYS = ("equivalences", "subsumptions", "unsatisfiable")

# An EL part no DL axiom reaches, beside every case: its classes stay with
# the EL engine and must come out as on the DL road.
EL_NOISE = (
    "SubClassOf(:P0 :P1) SubClassOf(:P1 :P2) SubClassOf(:P0 ObjectSomeValuesFrom(:q :P2)) "
    "EquivalentClasses(:P3 ObjectSomeValuesFrom(:q :P2)) "
)

# name: (axioms, entailed pairs, unsatisfiable classes), hand-checked.
CASES = {
    # A ⊑ ∃r.B (EL), domain of r a conjunction with a universal (DL): A ⊑ Dom.
    "domain": ("SubClassOf(:A ObjectSomeValuesFrom(:r :B)) "
               "ObjectPropertyDomain(:r ObjectIntersectionOf(:Dom ObjectAllValuesFrom(:s :X)))",
               [("A", "Dom")], []),
    # A ⊑ A1 ⊑ ∃r.B (EL), A ⊑ ∀r.C (DL), Q ≡ ∃r.(B ⊓ C) (EL): A ⊑ Q.
    "universal": ("SubClassOf(:A :A1) SubClassOf(:A1 ObjectSomeValuesFrom(:r :B)) "
                  "SubClassOf(:A ObjectAllValuesFrom(:r :C)) "
                  "EquivalentClasses(:Q ObjectSomeValuesFrom(:r ObjectIntersectionOf(:B :C)))",
                  [("A", "Q"), ("A", "A1")], []),
    # Two existentials and at most one r-successor (DL): A ⊑ ∃r.(B ⊓ C) = Q.
    "max cardinality": ("SubClassOf(:A ObjectSomeValuesFrom(:r :B)) SubClassOf(:A ObjectSomeValuesFrom(:r :C)) "
                        "SubClassOf(:A ObjectMaxCardinality(1 :r)) "
                        "EquivalentClasses(:Q ObjectSomeValuesFrom(:r ObjectIntersectionOf(:B :C)))",
                        [("A", "Q")], []),
    # E ⊑ X (EL), X ⊑ Y ⊔ Z (DL), Y ⊑ W, Z ⊑ W (EL): E ⊑ W.
    "union": ("SubClassOf(:E :X) SubClassOf(:X ObjectUnionOf(:Y :Z)) SubClassOf(:Y :W) SubClassOf(:Z :W)",
              [("E", "W"), ("X", "W")], []),
    # B empty through a complement (DL) empties A ⊑ ∃r.B and E ⊑ ∃s.A (EL).
    "unsatisfiable filler": ("SubClassOf(:A ObjectSomeValuesFrom(:r :B)) SubClassOf(:E ObjectSomeValuesFrom(:s :A)) "
                             "SubClassOf(:B :C) SubClassOf(:B ObjectComplementOf(:C))",
                             [], ["A", "B", "E"]),
    # E ⊑ X, E ⊑ ∃t.W (EL), X ⊑ Y ⊔ ∀t.Z (DL), W and Z disjoint (EL): E's
    # t-successor is outside Z, so E ⊑ Y (the universal is everything only
    # while t is empty, and E's module names t).
    "union with a universal": ("SubClassOf(:E :X) SubClassOf(:E ObjectSomeValuesFrom(:t :W)) "
                               "SubClassOf(:X ObjectUnionOf(:Y ObjectAllValuesFrom(:t :Z))) DisjointClasses(:W :Z)",
                               [("E", "Y")], []),
    # E ⊑ X ⊑ V (EL), X ⊑ Y ⊔ ¬V (DL): X ⊑ Y, so E ⊑ Y.
    "union with a complement": ("SubClassOf(:E :X) SubClassOf(:X :V) "
                                "SubClassOf(:X ObjectUnionOf(:Y ObjectComplementOf(:V)))",
                                [("E", "Y"), ("X", "Y")], []),
    # A ⊑ ∃r.B (EL), B ⊑ ∀t.C and B ⊑ ≤1 s over properties nothing else
    # names (DL, in no module): only the EL pairs, A ⊑ ∃r.B's none.
    "right sides that are everything": ("SubClassOf(:A ObjectSomeValuesFrom(:r :B)) SubClassOf(:A :A1) "
                                        "SubClassOf(:B ObjectAllValuesFrom(:t :C)) "
                                        "SubClassOf(:B ObjectMaxCardinality(1 :s))",
                                        [("A", "A1")], []),
    # E ⊑ X (EL), X ⊑ Y ⊔ Z ⊔ W (DL), X and Z disjoint (EL): X ⊑ Y ⊔ W,
    # neither Y nor W alone (nothing else names them, so each can be
    # everything in a model where the other is empty).
    "covering by classes used nowhere else": ("SubClassOf(:E :X) SubClassOf(:X ObjectUnionOf(:Y :Z :W)) "
                                              "DisjointClasses(:X :Z)",
                                              [("E", "X")], []),
    # E ⊑ X (EL), X ⊑ Y ⊔ Z (DL), X and Z disjoint (EL): X ⊑ Y, so E ⊑ Y
    # (Y used nowhere else, Z is).
    "covering with one class used elsewhere": ("SubClassOf(:E :X) SubClassOf(:X ObjectUnionOf(:Y :Z)) "
                                               "DisjointClasses(:X :Z)",
                                               [("E", "Y"), ("X", "Y")], []),
    # A ⊑ ∃r.B (EL), s the inverse of r with range D (DL): A ⊑ D.
    "inverse range": ("SubClassOf(:A ObjectSomeValuesFrom(:r :B)) InverseObjectProperties(:r :s) "
                      "ObjectPropertyRange(:s :D)",
                      [("A", "D")], []),
}


def classify(tmp_path, body, profile):
    return reasoner(tmp_path, EL_NOISE + body, profile).classify()


@pytest.mark.parametrize("name", sorted(CASES))
def test_cross_module_entailments_are_found(tmp_path, name):
    body, subsumed, unsatisfiable = CASES[name]
    auto = classify(tmp_path, body, "auto")
    pairs, unsat = entailed_pairs(auto)
    for sub, sup in subsumed:
        assert (ex(sub), ex(sup)) in pairs
    assert {ex(c) for c in unsatisfiable} == unsat
    # The EL part no DL axiom reaches.
    assert {(ex("P0"), ex("P2")), (ex("P0"), ex("P3"))} <= pairs
    dl = classify(tmp_path, body, "dl")
    for key in TAXONOMY_KEYS:
        assert sorted(map(repr, auto[key])) == sorted(map(repr, dl[key])), key


@pytest.mark.parametrize("name", sorted(CASES))
def test_a_budget_bounds_the_split_run_and_keeps_its_answer(tmp_path, name):
    # Under a budget the split, the EL run and the DL modules run as one job
    # on the DL pool (generous budget: it is not what is tested).
    unbounded = classify(tmp_path, CASES[name][0], "auto")
    bounded = k.Reasoner(path=str(tmp_path / "o.ofn"), profile="auto", trusted=True, budget_secs=600).classify()
    for key in TAXONOMY_KEYS:
        assert bounded[key] == unbounded[key], key


def chain(n, dl_every):
    """A chain C_i ⊑ ∃r.C_(i+1), C_i ⊑ D_(i mod 7), with a union or an upper
    bound on a superclass of every dl_every-th class."""
    out = []
    for i in range(n):
        out.append(f"SubClassOf(:C{i} ObjectSomeValuesFrom(:r :C{i + 1})) SubClassOf(:C{i} :D{i % 7})")
    for k in range(7):
        out.append(f"EquivalentClasses(:E{k} ObjectIntersectionOf(:D{k} ObjectSomeValuesFrom(:r :D{(k + 1) % 7})))")
    for i in range(0, n, dl_every):
        out.append(f"SubClassOf(:C{i} :S{i})")
        out.append(f"SubClassOf(:S{i} ObjectUnionOf(:U{i} :V{i}))" if i % 2 == 0 else
                   f"SubClassOf(:S{i} ObjectMaxCardinality(1 :s))")
    return " ".join(out)


def tree(n, dl_every):
    out = []
    for i in range(1, n):
        out.append(f"SubClassOf(:C{i} :C{(i - 1) // 3})")
        if i % 4 == 0:
            out.append(f"SubClassOf(:C{i} ObjectSomeValuesFrom(:r :C{i // 2}))")
    out.append("EquivalentClasses(:E ObjectIntersectionOf(:C1 ObjectSomeValuesFrom(:r :C2)))")
    for i in range(1, n, dl_every):
        out.append(f"SubClassOf(:C{i} ObjectUnionOf(:U{i} :C{(i - 1) // 3}))")
        out.append(f"SubClassOf(:U{i} :C{i})")
    return " ".join(out)


# Generated terminologies with a DL part joined to some of their classes.
SHAPES = {
    "chain": lambda: chain(60, 10),
    "tree": lambda: tree(120, 10),
    "disjoint part": lambda: tree(60, 1000) + (" FunctionalObjectProperty(:f) SubClassOf(:X1 ObjectSomeValuesFrom(:f :X2))"
                                               " SubClassOf(:X2 ObjectUnionOf(:X3 :X4)) SubClassOf(:X1 ObjectAllValuesFrom(:f :X3))"),
}


@pytest.mark.parametrize("shape", sorted(SHAPES))
def test_generated_terminologies_classify_as_on_the_dl_road(tmp_path, shape):
    body = SHAPES[shape]()
    auto = reasoner(tmp_path, body, "auto").classify()
    dl = reasoner(tmp_path, body, "dl").classify()
    for key in TAXONOMY_KEYS:
        assert sorted(map(repr, auto[key])) == sorted(map(repr, dl[key])), key


# One ontology per road "auto" takes; each classification lists the taxonomy.
ROADS = {
    "el": "SubClassOf(:A ObjectSomeValuesFrom(:r :B)) SubClassOf(:B :C)",
    # Inside OWL 2 EL and RL both.
    "el and rl": "SubClassOf(ObjectIntersectionOf(:B :C :D) :BCD) SubClassOf(:A :B) SubClassOf(:A :C) SubClassOf(:A :D)",
    # A union on the left: RL, not EL.
    "rl union": "SubClassOf(ObjectUnionOf(:B :C) :BC) SubClassOf(:A :B) FunctionalObjectProperty(:f) ClassAssertion(:A :a)",
    "rl data value": ("SubClassOf(DataHasValue(:d \"1\"^^xsd:integer) :One) SubClassOf(:A :One) "
                      "InverseFunctionalObjectProperty(:f)"),
    "ql": "SubClassOf(:A :B) ObjectPropertyDomain(:r :A)",
    "dl": "SubClassOf(:A ObjectUnionOf(:B :C)) SubClassOf(:B :D) SubClassOf(:C :D)",
    "dl with individuals": "SubClassOf(:A ObjectUnionOf(:B :C)) ClassAssertion(:A :a) SubClassOf(:B :D) SubClassOf(:C :D)",
}

# What each must entail.
ROAD_PAIRS = {
    "el": [],
    "el and rl": [("A", "BCD")],
    "rl union": [("A", "BC")],
    "rl data value": [("A", "One")],
    "ql": [("A", "B")],
    "dl": [("A", "D")],
    "dl with individuals": [("A", "D")],
}


@pytest.mark.parametrize("name", sorted(ROADS))
def test_every_auto_classification_lists_the_taxonomy(tmp_path, name):
    report = reasoner(tmp_path, ROADS[name], "auto").classify()
    for key in TAXONOMY_KEYS:
        assert key in report
    pairs, _ = entailed_pairs(report)
    for sub, sup in ROAD_PAIRS[name]:
        assert (ex(sub), ex(sup)) in pairs
    assert list(report) == sorted(report)


def test_the_rl_report_keeps_its_own_keys(tmp_path):
    report = reasoner(tmp_path, ROADS["rl union"], "auto").classify()
    for key in ("clash_count", "final_axiom_count", "inferred_axioms", "inferred_by_rule", "initial_axiom_count",
                "status"):
        assert key in report
    # The explicit "rl" road keeps its report alone.
    assert "subsumptions" not in reasoner(tmp_path, ROADS["rl union"], "rl").classify()
