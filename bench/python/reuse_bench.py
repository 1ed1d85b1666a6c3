#!/usr/bin/env python3
"""What a Python user feels: load speed, classification, and the calls that
reuse an earlier run, with and without reuse, side by side in one run.

usage: PYTHONPATH=build/dev/python python3 bench/python/reuse_bench.py [--classes 100000,300000]
                                                                       [--dir /tmp/kvbench] [--repeat 20]

For each size an EL ontology shaped like a large terminology (an is-a tree of
fan-out 4 with second parents, part-of existentials, defined classes, a small
property hierarchy) is written in functional syntax and OWL/XML (same
content, fixed seed), then measured:
  load          Reasoner.load_in, MB/s per syntax (file size / wall time)
  classify      first classify (includes building the result dict), and per class
  classify 2nd  classify again on the unchanged ontology
  is_entailed   after classify, --repeat calls (half true, half false): the
                first "no" (it also settles consistency), then the median
  query         after is_entailed (the taxonomy property is None then)
  consistency   check_consistency on a fresh reasoner, again, is_consistent
                and a first is_entailed after it, a check after classify
  incremental   incremental=True reasoner: add_subclass_of one new axiom,
                then classify, median of 9 steps of a loop that keeps only
                its last report; compared with a full first classify
Every measured call is also run with KAVRENDIL_NO_REUSE=1 (every call runs
the engines afresh), so the two columns are the before and after.
Not a test: it asserts nothing and prints a table.
"""
import argparse
import gc
import os
import random
import time

NS = "http://example.org/elbench#"
LOAD_LIMIT = 64 << 20  # the loader's default file size limit


def generate(n, seed=42):
    """Axioms as small tuples; the same list feeds both writers."""
    rng = random.Random(seed)
    props = [f"p{i}" for i in range(8)]
    axioms = []
    for i in range(1, n):
        parent = (i - 1) // 4
        axioms.append(("sub", f"C{i}", f"C{parent}"))
        if i > 16 and rng.random() < 0.3:  # a second parent near the first
            other = rng.randrange(max(0, i - 64), i)
            if other != i:
                axioms.append(("sub", f"C{i}", f"C{other}"))
        if rng.random() < 0.25:
            axioms.append(("some", f"C{i}", rng.choice(props), f"C{rng.randrange(0, i)}"))
        if rng.random() < 0.08:
            axioms.append(("def", f"C{i}", f"C{parent}", rng.choice(props), f"C{rng.randrange(0, n)}"))
    prop_axioms = [("subprop", props[i], props[0]) for i in range(1, 4)]
    prop_axioms.append(("trans", props[0]))
    prop_axioms.append(("domain", props[1], "C1"))
    return [f"C{i}" for i in range(n)], props, prop_axioms + axioms


def write_ofn(path, classes, props, axioms):
    with open(path, "w") as out:
        out.write(f"Prefix(:=<{NS}>)\nPrefix(owl:=<http://www.w3.org/2002/07/owl#>)\n")
        out.write(f"Ontology(<{NS[:-1]}>\n")
        for c in classes:
            out.write(f"Declaration(Class(:{c}))\n")
        for p in props:
            out.write(f"Declaration(ObjectProperty(:{p}))\n")
        for a in axioms:
            k = a[0]
            if k == "sub":
                out.write(f"SubClassOf(:{a[1]} :{a[2]})\n")
            elif k == "some":
                out.write(f"SubClassOf(:{a[1]} ObjectSomeValuesFrom(:{a[2]} :{a[3]}))\n")
            elif k == "def":
                out.write(f"EquivalentClasses(:{a[1]} ObjectIntersectionOf(:{a[2]} ObjectSomeValuesFrom(:{a[3]} :{a[4]})))\n")
            elif k == "subprop":
                out.write(f"SubObjectPropertyOf(:{a[1]} :{a[2]})\n")
            elif k == "trans":
                out.write(f"TransitiveObjectProperty(:{a[1]})\n")
            elif k == "domain":
                out.write(f"ObjectPropertyDomain(:{a[1]} :{a[2]})\n")
        out.write(")\n")


def write_owx(path, classes, props, axioms):
    def c(x):
        return f'<Class IRI="#{x}"/>'

    def p(x):
        return f'<ObjectProperty IRI="#{x}"/>'

    with open(path, "w") as out:
        out.write('<?xml version="1.0"?>\n')
        out.write(f'<Ontology xmlns="http://www.w3.org/2002/07/owl#" xml:base="{NS[:-1]}" ontologyIRI="{NS[:-1]}">\n')
        for x in classes:
            out.write(f"<Declaration>{c(x)}</Declaration>\n")
        for x in props:
            out.write(f"<Declaration>{p(x)}</Declaration>\n")
        for a in axioms:
            k = a[0]
            if k == "sub":
                out.write(f"<SubClassOf>{c(a[1])}{c(a[2])}</SubClassOf>\n")
            elif k == "some":
                out.write(f"<SubClassOf>{c(a[1])}<ObjectSomeValuesFrom>{p(a[2])}{c(a[3])}</ObjectSomeValuesFrom></SubClassOf>\n")
            elif k == "def":
                out.write(
                    f"<EquivalentClasses>{c(a[1])}<ObjectIntersectionOf>{c(a[2])}"
                    f"<ObjectSomeValuesFrom>{p(a[3])}{c(a[4])}</ObjectSomeValuesFrom>"
                    "</ObjectIntersectionOf></EquivalentClasses>\n"
                )
            elif k == "subprop":
                out.write(f"<SubObjectPropertyOf>{p(a[1])}{p(a[2])}</SubObjectPropertyOf>\n")
            elif k == "trans":
                out.write(f"<TransitiveObjectProperty>{p(a[1])}</TransitiveObjectProperty>\n")
            elif k == "domain":
                out.write(f"<ObjectPropertyDomain>{p(a[1])}{c(a[2])}</ObjectPropertyDomain>\n")
        out.write("</Ontology>\n")


def timed(fn):
    gc.collect()
    t = time.perf_counter()
    value = fn()
    return time.perf_counter() - t, value


def fmt(seconds):
    if seconds < 1e-3:
        return f"{seconds * 1e6:8.1f} us"
    if seconds < 1:
        return f"{seconds * 1e3:8.1f} ms"
    return f"{seconds:8.2f} s "


def measure(kv, directory, name, n, repeat):
    rows = {}
    for syntax in ("ofn", "owx"):
        path = os.path.join(directory, name + "." + syntax)
        size = os.path.getsize(path)
        if size > LOAD_LIMIT:
            rows[f"load {syntax} MB/s"] = f"over the {LOAD_LIMIT >> 20} MiB load limit"
            continue
        with open(path, "rb") as f:  # warm the page cache: both columns read from memory
            f.read()
        t, _ = timed(lambda: kv.Reasoner.load_in(directory, name + "." + syntax))
        rows[f"load {syntax} MB/s"] = f"{size / 1e6 / t:8.1f}    ({size / 1e6:.0f} MB, {fmt(t).strip()})"

    r = kv.Reasoner.load_in(directory, name + ".ofn")
    rows["classify"], report = timed(r.classify)
    rows["classify per class"] = f"{rows['classify'] / n * 1e6:8.2f} us"
    rows["classify 2nd"], _ = timed(r.classify)
    rng = random.Random(7)
    pairs = []
    subs = report["subsumptions"]
    for _ in range(repeat // 2):
        pairs.append(tuple(subs[rng.randrange(len(subs))]))
        pairs.append((NS + f"C{rng.randrange(n // 2, n)}", NS + f"C{rng.randrange(n // 2, n)}"))
    r.classify()
    times = []
    for a, b in pairs:
        t, _ = timed(lambda: r.is_entailed(a, b))
        times.append(t)
    # The first "no" also settles consistency, which later calls reuse.
    rows["is_entailed (first no)"] = times[1]
    rest = sorted(times[2:])
    rows["is_entailed (median)"] = rest[len(rest) // 2]
    rows["query (no taxonomy)"], _ = timed(lambda: r.query(f"SubClassOf(?x, {NS}C5)"))
    rows["query (taxonomy)"], _ = timed(lambda: r.query(f"SubClassOf(?x, {NS}C5)"))
    rows["taxonomy dict (kept)"], _ = timed(lambda: r.taxonomy)
    del r, report

    c = kv.Reasoner.load_in(directory, name + ".ofn")
    rows["check_consistency"], _ = timed(c.check_consistency)
    rows["check_consistency 2nd"], _ = timed(c.check_consistency)
    rows["is_consistent after check"], _ = timed(c.is_consistent)
    rows["is_entailed after check (classifies)"], _ = timed(lambda: c.is_entailed(NS + "C7", NS + "C9"))
    c.classify()
    rows["check after classify"], _ = timed(c.check_consistency)
    del c

    inc = kv.Reasoner.load_in(directory, name + ".ofn", incremental=True)
    rows["full classify (incr.)"], report = timed(inc.classify)
    # As a loop that reassigns its result: the previous report is let go
    # inside the measured step, and the collector runs as it would.
    steps = []
    for i in range(9):
        t = time.perf_counter()
        inc.add_subclass_of(NS + f"New{i}", NS + f"C{rng.randrange(0, n)}")
        report = inc.classify()
        steps.append(time.perf_counter() - t)
    rows["add + classify (incr.)"] = sorted(steps)[len(steps) // 2]
    del report
    inc.add_axiom_json({"SubClassOf": {"subclass": NS + "New9", "superclass": NS + "C3"}})
    rows["add_axiom_json + is_entailed"], _ = timed(lambda: inc.is_entailed(NS + "New9", NS + "C0"))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--classes", default="100000,300000")
    ap.add_argument("--dir", default="/tmp/kvbench")
    ap.add_argument("--repeat", type=int, default=20)
    args = ap.parse_args()
    import _kavrendil as kv

    os.makedirs(args.dir, exist_ok=True)
    for n in [int(x) for x in args.classes.split(",")]:
        name = f"el{n}"
        if not os.path.exists(os.path.join(args.dir, name + ".owx")):
            classes, props, axioms = generate(n)
            write_ofn(os.path.join(args.dir, name + ".ofn"), classes, props, axioms)
            write_owx(os.path.join(args.dir, name + ".owx"), classes, props, axioms)
        os.environ["KAVRENDIL_NO_REUSE"] = "1"
        before = measure(kv, args.dir, name, n, args.repeat)
        del os.environ["KAVRENDIL_NO_REUSE"]
        after = measure(kv, args.dir, name, n, args.repeat)
        print(f"\n{n} classes                      no reuse        reuse")
        for key in after:
            b, a = before[key], after[key]
            b = fmt(b) if isinstance(b, float) else b
            a = fmt(a) if isinstance(a, float) else a
            print(f"  {key:28s} {b:>14s}  {a:>14s}")


if __name__ == "__main__":
    main()
