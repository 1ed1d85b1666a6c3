"""The README says what the module does: its Python session runs as written,
and each exception its errors table names is what the calls in that row raise."""
import doctest
import pathlib
import re
import threading

import pytest

import _kavrendil
from conftest import zoo

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
A, B = zoo("A"), zoo("B")


def readme_text():
    return README.read_text(encoding="utf-8")


def test_python_session_runs_as_written():
    block = re.search(r"```python\n(.*?)```", readme_text(), re.S).group(1)
    test = doctest.DocTestParser().get_doctest(block, {}, "README session", str(README), 0)
    report = []
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test, out=report.append)
    assert runner.failures == 0, "".join(report)


def el_reasoner():
    b = _kavrendil.OntologyBuilder()
    b.subclass_of(A, B)
    return _kavrendil.Reasoner(ontology=b.build(), profile="el")


def file_in(tmp_path, text, name="o.ofn"):
    (tmp_path / name).write_text(text)
    return str(tmp_path), name


def conflict(_tmp_path):
    b = _kavrendil.OntologyBuilder()
    b.add_class(A)
    onto = b.build()
    r1 = _kavrendil.Reasoner(ontology=onto, profile="el")
    r2 = _kavrendil.Reasoner(ontology=onto, profile="el")

    class Meddling(dict):
        def items(self):
            r1.add_subclass_of(A, B)  # while r2 writes back
            return super().items()

    r2.add_axiom_json(Meddling({"SubClassOf": {"subclass": B, "superclass": A}}))


def from_another_thread(_tmp_path):
    r = el_reasoner()
    box = {}

    def call():
        try:
            r.classify()
        except BaseException as e:  # noqa: BLE001
            box["error"] = e

    t = threading.Thread(target=call)
    t.start()
    t.join()
    raise box["error"]


def small_snapshot():
    b = _kavrendil.OntologyBuilder()
    b.subclass_of(A, B)
    return b.build().to_json()


INVERSE_EL = "Prefix(:=<http://example.org/zoo#>) Ontology(InverseObjectProperties(:p :q) SubClassOf(:A :B))"

# Exception name as the table writes it -> calls that raise it, as its row says.
CASES = {
    "ParseError": [
        lambda t: _kavrendil.Reasoner.load_in(str(t), "missing.ofn"),
        lambda t: _kavrendil.Reasoner.load_in(str(t), "../outside.ofn"),
        lambda t: _kavrendil.Reasoner.load_in(*file_in(t, "Ontology(SubClassOf(")),
        lambda t: _kavrendil.Ontology.from_json("{"),
    ],
    "ResourceLimitError": [
        lambda t: _kavrendil.Ontology.from_json_with_limits(small_snapshot(), max_entities=1),
    ],
    "IncompleteReasoningError": [
        lambda t: _kavrendil.Reasoner.load_in(*file_in(t, INVERSE_EL), profile="el").is_entailed(B, A),
    ],
    "OntologyConflictError": [conflict],
    "RuntimeError": [
        lambda t: _kavrendil.Reasoner(),
        lambda t: _kavrendil.Reasoner(ontology=_kavrendil.OntologyBuilder().build(), profile="owl-full"),
        lambda t: el_reasoner().query(f"Type(?x, {zoo('Unicorn')})"),
        lambda t: el_reasoner().add_axiom_json({"NoSuchAxiom": {}}),
        lambda t: el_reasoner().parse_meta,
    ],
    "Exception": [
        lambda t: el_reasoner().is_entailed(A, zoo("Unknown")),
        lambda t: _kavrendil.Reasoner.load_in(*file_in(t, INVERSE_EL), profile="rl").explain(),
    ],
    "TypeError": [lambda t: _kavrendil.Reasoner(ontology=_kavrendil.OntologyBuilder().build(), budget_secs="5")],
    "OverflowError": [lambda t: _kavrendil.Reasoner(ontology=_kavrendil.OntologyBuilder().build(), budget_secs=-1)],
    "InternalPanic": [from_another_thread],
}


def table_rows():
    """(exception name, row text) of the README's errors table."""
    rows = []
    for line in readme_text().split("## Errors", 1)[1].split("\n## ", 1)[0].splitlines():
        m = re.match(r"\| `(?:_kavrendil\.)?(\w+)`( \(plain\))? \|", line)
        if m:
            rows.append(m.group(1))
    return rows


def test_every_table_row_has_its_cases():
    # KeyboardInterrupt (Ctrl-C during a call) is covered by test_interrupt.py.
    assert sorted(set(table_rows()) - {"KeyboardInterrupt"}) == sorted(CASES)


@pytest.mark.parametrize(
    "name,call", [(name, call) for name, calls in CASES.items() for call in calls],
    ids=[f"{name}-{i}" for name, calls in CASES.items() for i in range(len(calls))],
)
def test_table_row_names_the_raised_type(tmp_path, name, call):
    with pytest.raises(BaseException) as e:
        call(tmp_path)
    assert type(e.value).__name__ == name
    exported = getattr(_kavrendil, name, None)
    if exported is not None:
        assert issubclass(exported, Exception)  # the four module exceptions
    if name == "InternalPanic":
        assert not isinstance(e.value, Exception) and not hasattr(_kavrendil, name)
