#!/usr/bin/env python3
"""Type(?x, C) on the DL road over a generated ABox: the wall time of one
query per class, on a fresh reasoner each (classification done beforehand
and not counted).

usage: PYTHONPATH=build/dev/python python3 bench/python/type_query_bench.py [--individuals 1000]
                                                                            [--dir /tmp/kvtype] [--repeat 3]
                                                                            [--shape abox|enumeration]

The ontology (fixed seed) is beyond EL: unions below classes, disjoint
classes, a functional property, existentials and universals, and an ABox
of class assertions (some of unions) and property assertions between
neighbours. Its classes are queried: a class most individuals are not in,
one every individual with a told type below it is in, and a union member.
With --shape enumeration, C0 instead lists every individual by name
(EquivalentClasses with ObjectOneOf) below C4, beside a few assertions with
unions and a property: each listed individual needs an instance check.
Not a test: it asserts nothing and prints a table (seconds per query,
minimum over --repeat fresh runs, and the number of answers).
"""
import argparse
import os
import random
import time

NS = "http://example.org/typebench#"
CLASSES = [f"C{i}" for i in range(12)]


def generate(n, seed=7):
    rng = random.Random(seed)
    axioms = [
        "SubClassOf(:C1 ObjectUnionOf(:C2 :C3))",
        "SubClassOf(:C2 :C4)",
        "SubClassOf(:C3 :C4)",
        "DisjointClasses(:C2 :C3)",
        "SubClassOf(:C5 ObjectSomeValuesFrom(:p :C6))",
        "SubClassOf(:C6 ObjectAllValuesFrom(:q :C7))",
        "SubClassOf(ObjectSomeValuesFrom(:p :C7) :C8)",
        "FunctionalObjectProperty(:f)",
        "SubClassOf(:C9 ObjectAllValuesFrom(:f ObjectUnionOf(:C10 :C11)))",
        "DisjointClasses(:C10 :C0)",
    ]
    for k in range(n):
        i = f":i{k}"
        r = rng.random()
        if r < 0.3:
            axioms.append(f"ClassAssertion(:C1 {i})")
        elif r < 0.5:
            axioms.append(f"ClassAssertion(ObjectUnionOf(:C5 :C9) {i})")
        elif r < 0.6:
            axioms.append(f"ClassAssertion(:C0 {i})")
        else:
            axioms.append(f"ClassAssertion(:C{rng.randrange(2, 12)} {i})")
        if k > 0 and rng.random() < 0.5:
            axioms.append(f"ObjectPropertyAssertion(:{rng.choice('pqf')} {i} :i{rng.randrange(0, k)})")
    return axioms


def generate_enumeration(n):
    members = " ".join(f":i{k}" for k in range(n))
    return [f"EquivalentClasses(:C0 ObjectOneOf({members}))", "SubClassOf(:C0 :C4)",
            "SubClassOf(:C1 ObjectUnionOf(:C2 :C4))", "SubClassOf(:C2 ObjectSomeValuesFrom(:p :C3))",
            "ClassAssertion(:C1 :x)", "ClassAssertion(:C2 :y)", "ObjectPropertyAssertion(:p :x :y)",
            "ClassAssertion(:C3 :z)"]


def write(path, n, shape):
    with open(path, "w") as out:
        out.write(f"Prefix(:=<{NS}>)\nOntology(<{NS[:-1]}>\n")
        for c in CLASSES:
            out.write(f"Declaration(Class(:{c}))\n")
        for p in "pqf":
            out.write(f"Declaration(ObjectProperty(:{p}))\n")
        for k in range(n):
            out.write(f"Declaration(NamedIndividual(:i{k}))\n")
        axioms = generate_enumeration(n) if shape == "enumeration" else generate(n)
        out.write("\n".join(axioms) + "\n)\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--individuals", type=int, default=1000)
    ap.add_argument("--dir", default="/tmp/kvtype")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--classes", default="C8,C4,C2")
    ap.add_argument("--shape", choices=("abox", "enumeration"), default="abox")
    args = ap.parse_args()
    import _kavrendil

    os.makedirs(args.dir, exist_ok=True)
    name = f"type{args.individuals}_{args.shape}.ofn"
    write(os.path.join(args.dir, name), args.individuals, args.shape)
    print(f"{args.individuals} individuals, {args.shape}, profile dl")
    for cls in args.classes.split(","):
        best, found = None, None
        for _ in range(args.repeat):
            r = _kavrendil.Reasoner.load_in(args.dir, name, profile="dl")
            r.classify()
            t0 = time.perf_counter()
            rows = r.query(f"Type(?x, {NS}{cls})")
            dt = time.perf_counter() - t0
            best = dt if best is None else min(best, dt)
            found = len(rows)
        print(f"  Type(?x, {cls}): {best:.3f} s  ({found} answers)")


if __name__ == "__main__":
    main()
