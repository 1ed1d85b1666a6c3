"""A key over a property that transitivity or a chain makes non-simple binds
two named individuals through values the property reaches along paths, not
only along told edges; each verdict checked by hand."""
import pytest

import _kavrendil as k

EX = "http://example.org/k#"
HEADER = (
    "Prefix(:=<http://example.org/k#>)\n"
    "Ontology(<http://example.org/k>\n"
    "Declaration(Class(:K)) Declaration(ObjectProperty(:r)) Declaration(ObjectProperty(:s))\n"
    "Declaration(ObjectProperty(:t)) Declaration(ObjectProperty(:p))\n"
    "HasKey(:K (:t) ()) ClassAssertion(:K :a) ClassAssertion(:K :b) ObjectPropertyAssertion(:p :a :x)\n"
)

# (axioms, does p(b, x) follow: a and b are one)
CASES = [
    # a r m, m s z: t(a, z) by the chain; b t z: both reach z.
    ("SubObjectPropertyOf(ObjectPropertyChain(:r :s) :t) ObjectPropertyAssertion(:r :a :m) "
     "ObjectPropertyAssertion(:s :m :z) ObjectPropertyAssertion(:t :b :z)", True),
    # The links in the other order are no t-path: a and b stay apart.
    ("SubObjectPropertyOf(ObjectPropertyChain(:r :s) :t) ObjectPropertyAssertion(:s :a :m) "
     "ObjectPropertyAssertion(:r :m :z) ObjectPropertyAssertion(:t :b :z)", False),
    # t(a, z) by transitivity through m; b t z.
    ("TransitiveObjectProperty(:t) ObjectPropertyAssertion(:t :a :m) ObjectPropertyAssertion(:t :m :z) "
     "ObjectPropertyAssertion(:t :b :z)", True),
    # a reaches z only through an anonymous r-successor.
    ("SubObjectPropertyOf(ObjectPropertyChain(:r :s) :t) "
     "ClassAssertion(ObjectSomeValuesFrom(:r ObjectHasValue(:s :z)) :a) ObjectPropertyAssertion(:t :b :z)", True),
    # Each reaches z through an anonymous r-successor of its own; the two
    # successors look alike, so one may stand for the other.
    ("SubObjectPropertyOf(ObjectPropertyChain(:r :s) :t) "
     "ClassAssertion(ObjectSomeValuesFrom(:r ObjectHasValue(:s :z)) :a) "
     "ClassAssertion(ObjectSomeValuesFrom(:r ObjectHasValue(:s :z)) :b)", True),
]


@pytest.mark.parametrize("body, same", CASES)
@pytest.mark.parametrize("profile", ["dl", "auto"])
def test_key_over_non_simple_property(tmp_path, profile, body, same):
    path = tmp_path / "o.ofn"
    path.write_text(HEADER + body + "\n)\n")
    r = k.Reasoner(path=str(path), profile=profile, trusted=True)
    assert r.check_consistency() == {"complete": True, "consistent": True}
    assert r.is_entailed(subject=EX + "b", property=EX + "p", object=EX + "x") is same
