#!/usr/bin/env python3
"""Loops of questions about individuals, as a Python program asks them after
one classify: check_consistency, is_entailed about a class assertion and
about a property assertion, and Type queries, on each profile, with and
without reuse (KAVRENDIL_NO_REUSE=1 makes every call run the engines afresh).

usage: PYTHONPATH=build/dev/python python3 bench/python/abox_loop_bench.py [--individuals 20000]
                                                                           [--questions 20]
                                                                           [--profiles el,auto,rl,dl]

The ontology (built in memory, fixed seed) is an EL terminology, an is-a
tree of 2,000 classes of fan-out 4 below a transitive property's domain,
with an ABox: every individual in one class and related to another one.
Each row gives milliseconds: classify, the check right after it, then for
each question the first call and the median of the next --questions calls
(half of them "yes").
Not a test: it asserts nothing and prints a table.
"""
import argparse
import os
import random
import statistics
import time

EX = "http://example.org/aboxloop#"


def build(kv, n, seed=1):
    rng = random.Random(seed)
    b = kv.OntologyBuilder()
    for i in range(1, 2000):
        b.subclass_of(EX + f"C{i}", EX + f"C{(i - 1) // 4}")
    for i in range(n):
        b.class_assertion(EX + f"i{i}", EX + f"C{rng.randrange(2000)}")
        b.object_property_assertion(EX + f"i{i}", EX + "p", EX + f"i{rng.randrange(n)}")
    return b.build()


def timed(call):
    start = time.perf_counter()
    call()
    return (time.perf_counter() - start) * 1e3


def loop(calls):
    first = timed(calls[0])
    rest = [timed(c) for c in calls[1:]]
    return first, statistics.median(rest) if rest else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--individuals", type=int, default=20000)
    ap.add_argument("--questions", type=int, default=20)
    ap.add_argument("--profiles", default="el,auto,rl,dl")
    args = ap.parse_args()
    import _kavrendil as kv

    onto = build(kv, args.individuals)
    q = args.questions + 1
    print(f"{args.individuals} individuals; ms per call: first after classify / median of the next {args.questions}")
    print(f"{'profile':8} {'reuse':6} {'classify':>9} {'check':>9} {'instance':>17} {'property':>17} {'Type query':>17}")
    for profile in args.profiles.split(","):
        for reuse in (False, True):
            if reuse:
                os.environ.pop("KAVRENDIL_NO_REUSE", None)
            else:
                os.environ["KAVRENDIL_NO_REUSE"] = "1"
            r = kv.Reasoner(ontology=onto, profile=profile)
            classify = timed(r.classify)
            check = timed(r.check_consistency)
            instance = loop([lambda k=k: r.is_entailed(individual=EX + f"i{k}", class_=EX + f"C{k % 4}")
                             for k in range(q)])
            pair = loop([lambda k=k: r.is_entailed(subject=EX + f"i{k}", property=EX + "p", object=EX + f"i{k + 1}")
                         for k in range(q)])
            query = loop([lambda k=k: r.query(f"Type(?x, {EX}C{k % 40 + 1})") for k in range(q)])
            cells = " ".join(f"{a:8.1f} {b:8.2f}" for a, b in (instance, pair, query))
            print(f"{profile:8} {'yes' if reuse else 'no':6} {classify:9.1f} {check:9.1f} {cells}", flush=True)
    os.environ.pop("KAVRENDIL_NO_REUSE", None)


if __name__ == "__main__":
    main()
