"""examples/classify.py prints a readable classification."""
import os
import pathlib
import subprocess
import sys

import pytest

from conftest import needs_auto, needs_loading, needs_reasoning

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def run(*args):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return subprocess.run(
        [sys.executable, str(EXAMPLES / "classify.py"), *args], capture_output=True, text=True, env=env, timeout=600
    )


@needs_loading
@needs_reasoning
def test_zoo_tree(zoo_dir):
    out = run(str(zoo_dir / "zoo.ofn"), "--profile", "el", "--ascii")
    assert out.returncode == 0, out.stderr
    text = out.stdout
    assert "owl:Thing" in text
    assert "|-- Animal" in text or "`-- Animal" in text
    assert "Canine \u2261 Dog" in text
    assert "Consistency: consistent" in text
    # Dog sits under both of its direct superclasses.
    assert text.count("Canine \u2261 Dog") >= 2


@needs_auto
def test_sample_is_a_few_hundred_classes():
    out = run(str(EXAMPLES / "sample.ofn"))
    assert out.returncode == 0, out.stderr
    header = next(line for line in out.stdout.splitlines() if line.startswith("Taxonomy ("))
    assert int(header.split("(")[1].split()[0]) >= 300
    assert "Mandrake" in out.stdout.split("Unsatisfiable classes")[1]


def test_sample_is_what_the_generator_writes():
    made = subprocess.run([sys.executable, str(EXAMPLES / "make_sample.py")], capture_output=True, text=True)
    assert made.returncode == 0
    assert made.stdout == (EXAMPLES / "sample.ofn").read_text()


def test_missing_file_is_reported(tmp_path):
    out = run(str(tmp_path / "nope.ofn"))
    assert out.returncode == 1
    assert "nope.ofn" in out.stderr
