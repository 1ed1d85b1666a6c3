#!/usr/bin/env python3
"""The DL road on large terminologies a few axioms outside EL.

usage: PYTHONPATH=build/dev/python python3 bench/python/dl_shapes_bench.py
           [--classes 20000] [--chain 2000] [--shapes union,universal,...] [--dir /tmp/kvdlshapes]
           [--konclude]

Each shape is an EL terminology (an is-a tree of fan-out 4, a second parent
for some classes, existentials over eight properties, a few definitions;
fixed seed) with one axiom added:
  union       one class below the union of two others
  universal   one class below a universal restriction
  functional  one property functional (used by the existentials)
  maxcard     one class below a max-cardinality restriction of 1
  unusedfunc  a functional property no expression or assertion uses
  chain       a told chain of --chain classes with one union
  csp         --chain unions over disjoint pairs on one individual
With --style tree the terminology is a binary is-a tree whose left children
have an r-link to their sibling and whose right children send all s-links
into their parent; the extra axioms then use r.
Each is written in functional syntax and classified with profile "dl"
(consistency for csp) with KAVRENDIL_DL_PERF=1, so the phase times of the
run are printed on standard error. With --konclude Konclude classifies the
same file (a development comparison only). Not a test: asserts nothing.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

NS = "http://example.org/dlshapes#"
SHAPES = ["union", "universal", "functional", "maxcard", "unusedfunc", "chain", "csp"]


def el_axioms(n, seed=7):
    rng = random.Random(seed)
    props = [f"p{i}" for i in range(8)]
    out = []
    for i in range(1, n):
        parent = (i - 1) // 4
        out.append(f"SubClassOf(:C{i} :C{parent})")
        if i > 16 and rng.random() < 0.2:
            other = rng.randrange(max(0, i - 64), i)
            out.append(f"SubClassOf(:C{i} :C{other})")
        if rng.random() < 0.25:
            out.append(f"SubClassOf(:C{i} ObjectSomeValuesFrom(:{rng.choice(props)} :C{rng.randrange(0, i)}))")
        if rng.random() < 0.05:
            out.append(
                f"EquivalentClasses(:D{i} ObjectIntersectionOf(:C{parent} "
                f"ObjectSomeValuesFrom(:{rng.choice(props)} :C{rng.randrange(0, n)})))"
            )
    return out


def tree_axioms(n):
    """A binary is-a tree; each left child has an r-link to its sibling, each
    right child all its s-links into the parent (the C++ dl_bench shape)."""
    out = [f"SubClassOf(:C{i} :C{(i - 1) // 2})" for i in range(1, n)]
    for i in range(1, n - 1, 2):
        parent = (i - 1) // 2
        out.append(f"SubClassOf(:C{i} ObjectSomeValuesFrom(:r :C{i + 1}))")
        out.append(f"SubClassOf(:C{i + 1} ObjectAllValuesFrom(:s :C{parent}))")
    return out


def shape_axioms(shape, n, chain, style="random"):
    if shape == "chain":
        body = [f"SubClassOf(:C{i} :C{i - 1})" for i in range(1, chain)]
        body.append(f"SubClassOf(:C{chain // 2} ObjectUnionOf(:C{chain - 1} :C{chain - 2}))")
        return body
    if shape == "csp":
        body = []
        for i in range(chain):
            body.append(f"DisjointClasses(:A{i} :B{i})")
            body.append(f"SubClassOf(:K ObjectUnionOf(:A{i} :B{i}))")
        body.append("ClassAssertion(:K :a)")
        return body
    if style == "tree":
        body = tree_axioms(n)
        extra = {
            "union": f"SubClassOf(:C{n // 3} ObjectUnionOf(:C{n // 2} :C{n // 2 + 1}))",
            "universal": f"SubClassOf(:C{n // 3} ObjectAllValuesFrom(:r :C{n // 2}))",
            "functional": "FunctionalObjectProperty(:r)",
            "maxcard": f"SubClassOf(:C{n // 3} ObjectMaxCardinality(1 :r))",
            "unusedfunc": "FunctionalObjectProperty(:unused)",
        }[shape]
        return body + [extra]
    if style == "reuse":
        # reuse_bench's terminology: defined classes, a transitive property
        # with sub-properties and a domain.
        import reuse_bench

        classes, props, axioms = reuse_bench.generate(n)
        path = "/tmp/_kv_reuse_shape.ofn"
        reuse_bench.write_ofn(path, classes, props, axioms)
        with open(path) as f:
            lines = [l.strip() for l in f if l.startswith(("Declaration", "SubClassOf", "Equivalent", "SubObject",
                                                          "Transitive", "ObjectProperty"))]
        extra = {
            "union": f"SubClassOf(:C{n // 3} ObjectUnionOf(:C{n // 2} :C{n // 2 + 1}))",
            "universal": f"SubClassOf(:C{n // 3} ObjectAllValuesFrom(:p5 :C{n // 2}))",
            "functional": "FunctionalObjectProperty(:p5)",
            "maxcard": f"SubClassOf(:C{n // 3} ObjectMaxCardinality(1 :p5))",
            "unusedfunc": "FunctionalObjectProperty(:unused)",
        }[shape]
        return [l.replace("<" + reuse_bench.NS, "<" + NS).replace(":=<" + reuse_bench.NS, ":=<" + NS)
                for l in lines] + [extra]
    body = el_axioms(n)
    extra = {
        "union": f"SubClassOf(:C{n // 3} ObjectUnionOf(:C{n // 2} :C{n // 2 + 1}))",
        "universal": f"SubClassOf(:C{n // 3} ObjectAllValuesFrom(:p1 :C{n // 2}))",
        "functional": "FunctionalObjectProperty(:p1)",
        "maxcard": f"SubClassOf(:C{n // 3} ObjectMaxCardinality(1 :p1))",
        "unusedfunc": "FunctionalObjectProperty(:unused)",
    }[shape]
    return body + [extra]


def write(path, axioms):
    with open(path, "w") as out:
        out.write(f"Prefix(:=<{NS}>)\nOntology(<{NS}>\n")
        out.write("\n".join(axioms))
        out.write("\n)\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--classes", type=int, default=20000)
    ap.add_argument("--chain", type=int, default=2000)
    ap.add_argument("--shapes", default=",".join(SHAPES))
    ap.add_argument("--dir", default="/tmp/kvdlshapes")
    ap.add_argument("--konclude", action="store_true")
    ap.add_argument("--style", default="random", choices=["random", "tree", "reuse"],
                    help="random: the fan-out 4 terminology; tree: a binary tree with r-links between siblings; "
                         "reuse: reuse_bench.py's terminology (definitions, a property hierarchy)")
    args = ap.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    os.environ["KAVRENDIL_DL_PERF"] = "1"
    import _kavrendil as kv

    for shape in args.shapes.split(","):
        n = 400 if shape == "unusedfunc" else args.classes
        path = os.path.join(args.dir, f"{shape}.ofn")
        write(path, shape_axioms(shape, n, args.chain, args.style))
        r = kv.Reasoner(path=path, profile="dl", trusted=True)
        t = time.perf_counter()
        if shape == "csp":
            answer = r.check_consistency()
        else:
            report = r.classify()
            answer = f"{len(report['unsatisfiable'])} unsat"
        ours = time.perf_counter() - t
        line = f"{shape:11s} ours {ours:8.2f} s  ({answer})"
        if args.konclude and shutil.which("Konclude") and shape != "csp":
            t = time.perf_counter()
            subprocess.run(["Konclude", "classification", "-w", "2", "-i", path],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            line += f"  Konclude -w 2 {time.perf_counter() - t:8.2f} s"
        print(line, flush=True)


if __name__ == "__main__":
    main()
