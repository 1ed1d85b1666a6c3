#!/usr/bin/env python3
"""is_entailed(ObjectPropertyAssertion) on the DL road over a generated ABox:
the wall time per question of a loop over pairs, on one reasoner.

usage: PYTHONPATH=build/dev/python python3 bench/python/pair_query_bench.py [--individuals 1000]
                                                                            [--questions 200]
                                                                            [--dir /tmp/kvpair] [--repeat 3]

The ontology (fixed seed) is beyond EL: a union below a class, disjoint
classes, a sub-property, a transitive property and a chain of two into a
third. Its ABox is many small parts: chains of three individuals along the
transitive property and stars of four along the chained ones, with class
assertions (some of unions). The loop asks, in a fixed order, pairs within
a part (entailed through transitivity, the chain or the sub-property) and
pairs across two parts (never entailed). Not a test: it asserts nothing and
prints seconds per question (minimum over --repeat fresh reasoners, the
load not counted) and how many were entailed.
"""
import argparse
import os
import random
import time

NS = "http://example.org/pairbench#"


def generate(n, seed=11):
    rng = random.Random(seed)
    axioms = [
        "SubClassOf(:A ObjectUnionOf(:B :C))",
        "DisjointClasses(:B :C)",
        "SubClassOf(:B ObjectSomeValuesFrom(:p :D))",
        "SubObjectPropertyOf(:r :p)",
        "TransitiveObjectProperty(:t)",
        "SubObjectPropertyOf(ObjectPropertyChain(:q :r) :s)",
    ]
    pairs = []
    k = 0
    while k + 4 <= n:
        i = [f":i{k + j}" for j in range(4)]
        if rng.random() < 0.5:
            axioms += [f"ObjectPropertyAssertion(:t {i[0]} {i[1]})", f"ObjectPropertyAssertion(:t {i[1]} {i[2]})",
                       f"ClassAssertion(:A {i[3]})", f"ObjectPropertyAssertion(:r {i[2]} {i[3]})"]
            pairs.append(("t", k, k + 2))
        else:
            axioms += [f"ObjectPropertyAssertion(:q {i[0]} {i[1]})", f"ObjectPropertyAssertion(:r {i[1]} {i[2]})",
                       f"ObjectPropertyAssertion(:r {i[1]} {i[3]})", f"ClassAssertion(ObjectUnionOf(:A :D) {i[2]})"]
            pairs.append(("s", k, k + 3))
        pairs.append(("p", k + 1, k + 2))
        axioms.append(f"ClassAssertion(:{rng.choice('ABCD')} {i[0]})")
        k += 4
    return axioms, pairs


def write(path, n):
    axioms, pairs = generate(n)
    with open(path, "w") as out:
        out.write(f"Prefix(:=<{NS}>)\nOntology(<{NS[:-1]}>\n")
        for c in "ABCD":
            out.write(f"Declaration(Class(:{c}))\n")
        for p in "pqrst":
            out.write(f"Declaration(ObjectProperty(:{p}))\n")
        for k in range(n):
            out.write(f"Declaration(NamedIndividual(:i{k}))\n")
        out.write("\n".join(axioms) + "\n)\n")
    return pairs


def questions(pairs, n, count, seed=5):
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        p, s, o = rng.choice(pairs)
        out.append((p, s, o))
        # the same property to an individual of another part
        out.append((p, s, (o + 4 * rng.randrange(1, max(2, n // 4))) % n))
    return out[:count]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--individuals", type=int, default=1000)
    ap.add_argument("--questions", type=int, default=200)
    ap.add_argument("--dir", default="/tmp/kvpair")
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    import _kavrendil

    os.makedirs(args.dir, exist_ok=True)
    name = f"pair{args.individuals}.ofn"
    pairs = write(os.path.join(args.dir, name), args.individuals)
    asked = questions(pairs, args.individuals, args.questions)
    print(f"{args.individuals} individuals, {len(asked)} pair questions, profile dl")
    best, entailed = None, None
    for _ in range(args.repeat):
        r = _kavrendil.Reasoner.load_in(args.dir, name, profile="dl")
        t0 = time.perf_counter()
        yes = sum(bool(r.is_entailed(subject=f"{NS}i{s}", property=f"{NS}{p}", object=f"{NS}i{o}"))
                  for p, s, o in asked)
        dt = time.perf_counter() - t0
        best = dt if best is None else min(best, dt)
        entailed = yes
    print(f"  is_entailed(ObjectPropertyAssertion): {best / len(asked) * 1000:.2f} ms per question "
          f"({best:.3f} s in all, {entailed} entailed)")


if __name__ == "__main__":
    main()
