"""Reasoner construction: argument conversion and checks, in their order."""
import warnings

import pytest

import _kavrendil
from conftest import PY_DATA_DIR, needs_loading

WARNING_TEXT = (
    "Reasoner(path=...): unsandboxed path load; use load_in() or pass trusted=True for trusted local files"
)
EXACTLY_ONE = "Reasoner requires exactly one of `path` or `ontology`"
BUDGET_ZERO = "budget_secs must be greater than 0; omit the argument for unlimited reasoning"


def empty_ontology():
    return _kavrendil.OntologyBuilder().build()


def unsupported(folded_literal):
    return f"unsupported profile {folded_literal}; use auto, rdfs, rl, el, alc, dl, dl-preview, or swrl"


@pytest.mark.parametrize("kwargs", [{}, {"path": "x.ofn", "ontology": "both"}])
def test_exactly_one_of_path_and_ontology(kwargs):
    if "ontology" in kwargs:
        kwargs["ontology"] = empty_ontology()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeError) as e:
            _kavrendil.Reasoner(**kwargs)
    assert str(e.value) == EXACTLY_ONE
    assert e.value.args == (EXACTLY_ONE,)


@needs_loading
def test_path_without_trusted_warns_once():
    with pytest.warns(UserWarning) as record:
        with pytest.raises(_kavrendil.ParseError):
            _kavrendil.Reasoner(path=str(PY_DATA_DIR / "does-not-exist.ofn"))
    assert [str(w.message) for w in record] == [WARNING_TEXT]
    assert record[0].category is UserWarning


@needs_loading
def test_path_with_trusted_does_not_warn():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(_kavrendil.ParseError):
            _kavrendil.Reasoner(path=str(PY_DATA_DIR / "does-not-exist.ofn"), trusted=True)


def test_warning_as_error_loads_nothing():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        # The broken file would raise ParseError if it were read.
        with pytest.raises(UserWarning) as e:
            _kavrendil.Reasoner(path=str(PY_DATA_DIR / "broken.ofn"))
    assert str(e.value) == WARNING_TEXT


@needs_loading
def test_load_in_does_not_warn(zoo_dir):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        r = _kavrendil.Reasoner.load_in(str(zoo_dir), "zoo.ofn")
    assert isinstance(r, _kavrendil.Reasoner)


def test_budget_zero_checked_before_profile():
    with pytest.raises(RuntimeError) as e:
        _kavrendil.Reasoner(ontology=empty_ontology(), budget_secs=0, profile="nonsense")
    assert str(e.value) == BUDGET_ZERO


@pytest.mark.parametrize("value", [-1, 2**64, -(2**70)])
def test_budget_out_of_range_is_overflow(value):
    with pytest.raises(OverflowError):
        _kavrendil.Reasoner(ontology=empty_ontology(), budget_secs=value)


@pytest.mark.parametrize("value", [1, 2**64 - 1, True])
def test_budget_in_range_is_accepted(value):
    _kavrendil.Reasoner(ontology=empty_ontology(), budget_secs=value)


def test_budget_accepts_index_objects():
    class Seconds:
        def __index__(self):
            return 5

    _kavrendil.Reasoner(ontology=empty_ontology(), budget_secs=Seconds())


@pytest.mark.parametrize("value", [1.5, "10"])
def test_budget_rejects_non_integers(value):
    with pytest.raises(TypeError) as e:
        _kavrendil.Reasoner(ontology=empty_ontology(), budget_secs=value)
    assert str(e.value).startswith("argument 'budget_secs': ")


@pytest.mark.parametrize(
    "name",
    ["auto", "AUTO", "rdfs", "rl", "el", "EL", "dl", "alc", "ALC", "dl-preview", "dl_preview", "DL_Preview", "swrl"],
)
def test_profiles_accepted(name):
    _kavrendil.Reasoner(ontology=empty_ontology(), profile=name)


@pytest.mark.parametrize(
    "name,literal",
    [
        ("bogus", '"bogus"'),
        ("BoGus", '"bogus"'),
        ("", '""'),
        ("ql", '"ql"'),
        ('a"b\\c', '"a\\"b\\\\c"'),
        ("tab\there", '"tab\\there"'),
        ("dl preview", '"dl preview"'),
        ("ÉL", '"Él"'),
        ("el\x00", '"el\\0"'),
        ("x\x7fy\x01", '"x\\u{7f}y\\u{1}"'),
    ],
)
def test_unsupported_profile(name, literal):
    with pytest.raises(RuntimeError) as e:
        _kavrendil.Reasoner(ontology=empty_ontology(), profile=name)
    assert str(e.value) == unsupported(literal)


@pytest.mark.parametrize("param", ["incremental", "trusted", "lenient"])
@pytest.mark.parametrize("value", [None, 1, 0, "yes"])
def test_flags_must_be_bool(param, value):
    with pytest.raises(TypeError) as e:
        _kavrendil.Reasoner(ontology=empty_ontology(), **{param: value})
    assert str(e.value).startswith(f"argument '{param}': ")


def test_numpy_bool_is_accepted():
    numpy = pytest.importorskip("numpy")
    _kavrendil.Reasoner(ontology=empty_ontology(), incremental=numpy.bool_(True))


def test_conversion_errors_name_the_argument():
    with pytest.raises(TypeError) as e:
        _kavrendil.Reasoner(path=5)
    assert str(e.value) == "argument 'path': 'int' object cannot be converted to 'str'"
    with pytest.raises(TypeError) as e:
        _kavrendil.Reasoner(ontology="not an ontology")
    assert str(e.value) == "argument 'ontology': 'str' object cannot be converted to 'Ontology'"
    with pytest.raises(TypeError) as e:
        _kavrendil.Reasoner(ontology=empty_ontology(), profile=3)
    assert str(e.value).startswith("argument 'profile': ")


def test_conversion_happens_before_the_exactly_one_check():
    with pytest.raises(TypeError):
        _kavrendil.Reasoner(incremental=1)


def test_positional_arguments_follow_the_signature():
    o = empty_ontology()
    _kavrendil.Reasoner(None, o, "el", False, 3, False, False)
    with pytest.raises(TypeError):
        _kavrendil.Reasoner(None, o, "el", False, 3, False, False, "extra")


def test_unknown_and_repeated_keywords():
    o = empty_ontology()
    with pytest.raises(TypeError) as e:
        _kavrendil.Reasoner(ontology=o, colour="red")
    assert "colour" in str(e.value)
    with pytest.raises(TypeError) as e:
        _kavrendil.Reasoner(None, o, ontology=o)
    assert "ontology" in str(e.value)


@needs_loading
def test_load_in_arguments(zoo_dir):
    with pytest.raises(TypeError):
        _kavrendil.Reasoner.load_in(str(zoo_dir))
    with pytest.raises(TypeError):
        _kavrendil.Reasoner.load_in(None, "zoo.ofn")
    with pytest.raises(TypeError):
        _kavrendil.Reasoner.load_in(str(zoo_dir), "zoo.ofn", "el")  # profile is keyword-only
    with pytest.raises(RuntimeError) as e:
        _kavrendil.Reasoner.load_in(str(zoo_dir), "zoo.ofn", budget_secs=0)
    assert str(e.value) == BUDGET_ZERO
    r = _kavrendil.Reasoner.load_in(base=str(zoo_dir), path="zoo.ofn", profile="EL", incremental=True, budget_secs=9)
    assert isinstance(r, _kavrendil.Reasoner)


@needs_loading
def test_load_in_outside_base_is_parse_error(zoo_dir, tmp_path_factory):
    other = tmp_path_factory.mktemp("other")
    (other / "zoo.ofn").write_text((zoo_dir / "zoo.ofn").read_text())
    with pytest.raises(_kavrendil.ParseError):
        _kavrendil.Reasoner.load_in(str(zoo_dir), str(other / "zoo.ofn"))
    with pytest.raises(_kavrendil.ParseError):
        _kavrendil.Reasoner.load_in(str(zoo_dir), "../" + other.name + "/zoo.ofn")


@needs_loading
def test_malformed_file_is_parse_error(zoo_dir):
    with pytest.raises(_kavrendil.ParseError) as e:
        _kavrendil.Reasoner.load_in(str(zoo_dir), "broken.ofn")
    assert str(e.value).startswith("parse error: ")
    assert len(e.value.args) == 1


@needs_loading
def test_invalid_utf8_file_is_parse_error(tmp_path):
    (tmp_path / "bad.ofn").write_bytes(
        b"Prefix(:=<http://example.org/b#>)\nOntology(<http://example.org/b>\nSubClassOf(:A\xff :B)\n)\n"
    )
    with pytest.raises(_kavrendil.ParseError) as e:
        _kavrendil.Reasoner.load_in(str(tmp_path), "bad.ofn")
    assert str(e.value).startswith("parse error: ")
