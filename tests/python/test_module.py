"""Module start-up, exception types, classes and their text signatures."""
import importlib
import sys

import pytest

import _kavrendil

PUBLIC = [
    "ParseError",
    "ResourceLimitError",
    "IncompleteReasoningError",
    "OntologyConflictError",
    "Reasoner",
    "Ontology",
    "OntologyBuilder",
]
EXCEPTIONS = PUBLIC[:4]
CLASSES = PUBLIC[4:]


def test_all_lists_public_names_in_order():
    assert _kavrendil.__all__ == PUBLIC


def test_module_attributes():
    assert _kavrendil.__name__ == "_kavrendil"
    assert _kavrendil.__doc__ == ""
    standard = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__", "__all__"}
    assert set(dir(_kavrendil)) - standard == set(PUBLIC)
    for name in PUBLIC:
        assert isinstance(getattr(_kavrendil, name), type)


def test_no_module_level_functions():
    import types

    funcs = [n for n in dir(_kavrendil) if isinstance(getattr(_kavrendil, n), types.BuiltinFunctionType)]
    assert funcs == []


def test_repeated_import_gives_same_module():
    again = importlib.import_module("_kavrendil")
    assert again is _kavrendil
    saved = sys.modules.pop("_kavrendil")
    try:
        fresh = importlib.import_module("_kavrendil")
        assert fresh is saved
        assert fresh.ParseError is saved.ParseError
    finally:
        sys.modules["_kavrendil"] = saved


def test_import_from_sub_interpreter_fails():
    interpreters = pytest.importorskip("_xxsubinterpreters")
    interp = interpreters.create()
    try:
        code = (
            "try:\n"
            "    import _kavrendil\n"
            "    raise SystemExit('imported')\n"
            "except ImportError as e:\n"
            "    assert 'sub-interpreter' in str(e), str(e)\n"
        )
        interpreters.run_string(interp, code)
    finally:
        interpreters.destroy(interp)


@pytest.mark.parametrize("name", EXCEPTIONS)
def test_exception_types(name):
    exc = getattr(_kavrendil, name)
    assert exc.__bases__ == (Exception,)
    assert exc.__module__ == "_kavrendil"
    assert exc.__name__ == name
    assert exc.__qualname__ == name
    for other in EXCEPTIONS:
        if other != name:
            assert not issubclass(exc, getattr(_kavrendil, other))
    e = exc("message")
    assert e.args == ("message",)
    assert str(e) == "message"


@pytest.mark.parametrize("name", CLASSES)
def test_classes_cannot_be_subclassed(name):
    cls = getattr(_kavrendil, name)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_instances_have_no_dict_or_weakref():
    import weakref

    b = _kavrendil.OntologyBuilder()
    with pytest.raises(AttributeError):
        b.anything = 1
    with pytest.raises(TypeError):
        weakref.ref(b)


def test_class_text_signatures_and_docs():
    R, O, B = _kavrendil.Reasoner, _kavrendil.Ontology, _kavrendil.OntologyBuilder
    assert R.__text_signature__ == (
        "(path=None, ontology=None, profile=None, incremental=False, budget_secs=None, trusted=False, lenient=False)"
    )
    assert R.__doc__ == "Python wrapper around the Kavrendil reasoner."
    assert O.__text_signature__ is None
    assert O.__doc__ == "In-memory ontology constructed from JSON or the builder API."
    assert B.__text_signature__ == "()"
    assert B.__doc__ == "Fluent builder for constructing ontologies in memory."
    for cls, name in ((R, "Reasoner"), (O, "Ontology"), (B, "OntologyBuilder")):
        assert cls.__name__ == name
        assert cls.__qualname__ == name


REASONER_METHODS = {
    "load_in": ("($cls, base, path, *, profile=None, incremental=False, budget_secs=None, lenient=False)", None),
    "classify": ("($self)", None),
    "explain": ("($self)", None),
    "add_subclass_of": ("($self, subclass, superclass)", None),
    "remove_subclass_of": ("($self, subclass, superclass)", None),
    "add_axiom_json": ("($self, axiom)", None),
    "check_consistency": (
        "($self)",
        'Check ontology consistency; returns `{"consistent": bool, "complete": bool}`.',
    ),
    "is_consistent": ("($self)", "Check ontology consistency (a plain bool; raises if the check is incomplete)."),
    "is_entailed": (
        "($self, sub=None, sup=None, *, individual=None, class_=None, subject=None, property=None, object=None)",
        "Check entailment for `SubClassOf`, `ClassAssertion`, or `ObjectPropertyAssertion`.",
    ),
    "query": (
        "($self, query)",
        "Answer a conjunctive query after classification (e.g. `Type(?x, http://example.org/Animal)`).",
    ),
}

ONTOLOGY_METHODS = {
    "from_json": "($cls, json)",
    "from_json_with_limits": (
        "($cls, json, *, max_json_bytes=None, max_entities=None, max_axioms=None, max_iri_len=None)"
    ),
    "from_dict": "($cls, data)",
    "load_in": "($cls, base, path)",
    "to_json": "($self)",
    "to_dict": "($self)",
}

BUILDER_METHODS = {
    "add_class": "($self, iri)",
    "individual": "($self, iri)",
    "object_property": "($self, iri)",
    "subclass_of": "($self, subclass, superclass)",
    "subproperty_of": "($self, sub, sup)",
    "property_domain": "($self, property, domain)",
    "property_range": "($self, property, range)",
    "class_assertion": "($self, individual, class)",
    "object_property_assertion": "($self, subject, property, object)",
    "build": "($self)",
}


@pytest.mark.parametrize("name", sorted(REASONER_METHODS))
def test_reasoner_method_signatures(name):
    sig, summary = REASONER_METHODS[name]
    attr = _kavrendil.Reasoner.__dict__[name]
    assert attr.__text_signature__ == sig
    # Every method says what it takes and returns; a fixed summary line stays first.
    assert attr.__doc__
    if summary is not None:
        assert attr.__doc__.splitlines()[0] == summary


@pytest.mark.parametrize("name", sorted(ONTOLOGY_METHODS))
def test_ontology_method_signatures(name):
    attr = _kavrendil.Ontology.__dict__[name]
    assert attr.__text_signature__ == ONTOLOGY_METHODS[name]
    assert attr.__doc__


@pytest.mark.parametrize("name", sorted(BUILDER_METHODS))
def test_builder_method_signatures(name):
    attr = _kavrendil.OntologyBuilder.__dict__[name]
    assert attr.__text_signature__ == BUILDER_METHODS[name]
    assert attr.__doc__


def test_help_lists_the_classes_and_their_methods():
    import pydoc

    for cls in (_kavrendil.Reasoner, _kavrendil.Ontology, _kavrendil.OntologyBuilder):
        assert cls.__module__ == "_kavrendil"
    module_text = pydoc.render_doc(_kavrendil, renderer=pydoc.plaintext)
    for name in ("Reasoner", "Ontology", "OntologyBuilder", "ParseError"):
        assert f"class {name}" in module_text
    text = pydoc.render_doc(_kavrendil.Reasoner, renderer=pydoc.plaintext)
    assert "classify(self" in text and "Classify the ontology" in text
    assert "sub=None, sup=None, *, individual=None" in text


def test_class_members_are_exactly_the_documented_ones():
    def own(cls):
        return {n for n in cls.__dict__ if not n.startswith("__")}

    assert own(_kavrendil.Reasoner) == set(REASONER_METHODS) | {"taxonomy", "parse_meta"}
    assert own(_kavrendil.Ontology) == set(ONTOLOGY_METHODS) | {"axiom_count", "entity_count"}
    assert own(_kavrendil.OntologyBuilder) == set(BUILDER_METHODS)


def test_property_docs():
    R = _kavrendil.Reasoner
    assert R.parse_meta.__doc__ == "Parse metadata from the loaded ontology (warnings and axiom counts)."
    assert R.taxonomy.__doc__ == "Taxonomy from the last EL classification (`None` for RDFS/RL runs)."
    assert _kavrendil.Ontology.axiom_count.__doc__ == ""
    assert _kavrendil.Ontology.entity_count.__doc__ == ""


def test_classmethods_are_classmethods():
    assert isinstance(_kavrendil.Reasoner.__dict__["load_in"], classmethod.__class__) or callable(
        _kavrendil.Reasoner.load_in
    )
    assert _kavrendil.Reasoner.load_in.__self__ is _kavrendil.Reasoner
    for name in ("from_json", "from_json_with_limits", "from_dict", "load_in"):
        assert getattr(_kavrendil.Ontology, name).__self__ is _kavrendil.Ontology


@pytest.mark.parametrize("args,kwargs", [((), {}), (("x",), {}), ((), {"json": "{}"})])
def test_ontology_has_no_constructor(args, kwargs):
    with pytest.raises(TypeError) as e:
        _kavrendil.Ontology(*args, **kwargs)
    assert str(e.value) == "No constructor defined for Ontology"


def test_builder_constructor_takes_no_arguments():
    with pytest.raises(TypeError):
        _kavrendil.OntologyBuilder(1)
    with pytest.raises(TypeError):
        _kavrendil.OntologyBuilder(x=1)


def test_built_for_the_stable_abi_with_one_exported_symbol():
    import shutil
    import subprocess

    path = _kavrendil.__file__
    assert path.endswith(".abi3.so") or path.endswith(".pyd")
    nm = shutil.which("nm")
    if nm is None or not path.endswith(".so"):
        pytest.skip("nm not available")
    out = subprocess.run([nm, "-D", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    symbols = [line.split()[-1] for line in out.splitlines() if line.strip()]
    assert symbols == ["PyInit__kavrendil"]


def test_import_under_warnings_as_errors():
    import os
    import subprocess

    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    out = subprocess.run(
        [sys.executable, "-W", "error", "-c", "import _kavrendil; print(len(_kavrendil.__all__))"],
        capture_output=True,
        text=True,
        env=env,
    )
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "7"
