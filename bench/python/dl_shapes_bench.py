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
import time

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


def shape_axioms(shape, n, chain):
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
    args = ap.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    os.environ["KAVRENDIL_DL_PERF"] = "1"
    import _kavrendil as kv

    for shape in args.shapes.split(","):
        n = 400 if shape == "unusedfunc" else args.classes
        path = os.path.join(args.dir, f"{shape}.ofn")
        write(path, shape_axioms(shape, n, args.chain))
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
