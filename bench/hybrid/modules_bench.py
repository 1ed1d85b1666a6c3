#!/usr/bin/env python3
"""Classification of large EL terminologies with a few axioms outside EL:
"auto" (which splits the ontology by locality modules) against "el" on the
EL part alone, and, when asked, against an external reasoner given the same
file (a development oracle, never a dependency).

usage: PYTHONPATH=build/dev/python python3 bench/hybrid/modules_bench.py
           [--sizes 1000,5000,20000,100000] [--shapes chain,tree] [--parts disjoint,connected]
           [--dir /tmp/kvhybrid] [--oracle Konclude] [--dl-up-to 1000] [--repeat 1]

Terminologies (fixed, no randomness):
  chain: C_i <= some r.C_(i+1), C_i <= D_(i mod 97), E_k == D_k and some r.D_(k+1 mod 97)
  tree:  C_i <= C_((i-1)/4), every third C_i <= some r.C_(i/2), E_k == C_k and some r.C_(2k)
DL parts:
  disjoint:  four axioms over symbols of their own (a functional property, a
             union, a universal, an existential on the functional property)
  connected: for every hundredth class C_i, a union (even i) or a maximum
             cardinality (odd i) on a superclass S_i of C_i, with S_i <= D_0
             or the tree root in the EL part
Each row: seconds of classify() under "auto" (load excluded; the least of --repeat runs), of "el" on the
EL part alone, of "dl" where --dl-up-to allows (and whether its taxonomy is
the one "auto" gave), of the oracle (wall time of its process), and the
number of subsumption pairs. Not a test: it asserts nothing.
"""
import argparse
import os
import subprocess
import time

NS = "http://example.org/hybridbench#"


def el_part(shape, n):
    out = []
    if shape == "chain":
        for i in range(n):
            out.append(f"SubClassOf(:C{i} ObjectSomeValuesFrom(:r :C{i + 1}))")
            out.append(f"SubClassOf(:C{i} :D{i % 97})")
        for k in range(97):
            out.append(f"EquivalentClasses(:E{k} ObjectIntersectionOf(:D{k} ObjectSomeValuesFrom(:r :D{(k + 1) % 97})))")
    else:
        for i in range(1, n):
            out.append(f"SubClassOf(:C{i} :C{(i - 1) // 4})")
            if i % 3 == 0:
                out.append(f"SubClassOf(:C{i} ObjectSomeValuesFrom(:r :C{i // 2}))")
        for k in range(max(1, n // 100)):
            out.append(f"EquivalentClasses(:E{k} ObjectIntersectionOf(:C{k} ObjectSomeValuesFrom(:r :C{2 * k})))")
    return out


def dl_part(shape, n, kind):
    if kind == "disjoint":
        return [
            "FunctionalObjectProperty(:f)",
            "SubClassOf(:X1 ObjectSomeValuesFrom(:f :X2))",
            "SubClassOf(:X2 ObjectUnionOf(:X3 :X4))",
            "SubClassOf(:X1 ObjectAllValuesFrom(:f :X3))",
        ]
    out = []
    root = ":D0" if shape == "chain" else ":C0"
    for i in range(0, n, 100):
        out.append(f"SubClassOf(:C{i} :S{i})")
        out.append(f"SubClassOf(:S{i} {root})")
        if i % 200 == 0:
            out.append(f"SubClassOf(:S{i} ObjectUnionOf(:U{i} :V{i}))")
        else:
            out.append(f"SubClassOf(:S{i} ObjectMaxCardinality(1 :s))")
    return out


def write(path, axioms):
    with open(path, "w") as f:
        f.write(f"Prefix(:=<{NS}>)\nOntology(<{NS}>\n")
        for a in axioms:
            f.write(a + "\n")
        f.write(")\n")


def classify(kv, path, profile, repeat=1):
    """The least of `repeat` runs (each on a fresh reasoner): on a shared
    machine the least is the one the others' load disturbed least."""
    best, out = None, None
    for _ in range(repeat):
        r = kv.Reasoner(path=path, profile=profile)
        start = time.perf_counter()
        out = r.classify()
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best, out


def oracle(cmd, path, outdir):
    start = time.perf_counter()
    proc = subprocess.run([cmd, "classification", "-w", "2", "-i", path, "-o", os.path.join(outdir, "konclude.owl")],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    return time.perf_counter() - start if proc.returncode == 0 else None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sizes", default="1000,5000,20000,100000")
    p.add_argument("--shapes", default="chain,tree")
    p.add_argument("--parts", default="disjoint,connected")
    p.add_argument("--dir", default="/tmp/kvhybrid")
    p.add_argument("--oracle", default="")
    p.add_argument("--dl-up-to", type=int, default=0)
    p.add_argument("--repeat", type=int, default=1)
    args = p.parse_args()
    import warnings
    warnings.simplefilter("ignore")
    import _kavrendil as kv
    os.makedirs(args.dir, exist_ok=True)
    print(f"{'case':<28} {'auto s':>8} {'el s':>8} {'ratio':>6} {'dl s':>8} {'same':>5} {'oracle s':>9} {'pairs':>8}")
    for shape in args.shapes.split(","):
        for n in map(int, args.sizes.split(",")):
            el = el_part(shape, n)
            el_path = os.path.join(args.dir, f"{shape}{n}-el.ofn")
            write(el_path, el)
            t_el, _ = classify(kv, el_path, "el", args.repeat)
            for kind in args.parts.split(","):
                path = os.path.join(args.dir, f"{shape}{n}-{kind}.ofn")
                write(path, el + dl_part(shape, n, kind))
                t_auto, out = classify(kv, path, "auto", args.repeat)
                pairs = len(out.get("subsumptions", []))
                dl_s, same = "-", "-"
                if n <= args.dl_up_to:
                    t_dl, dl_out = classify(kv, path, "dl")
                    dl_s = f"{t_dl:.2f}"
                    same = "yes" if all(dl_out.get(k) == out.get(k) for k in ("subsumptions", "equivalences",
                                                                              "unsatisfiable")) else "NO"
                o = "-"
                if args.oracle:
                    t_o = oracle(args.oracle, path, args.dir)
                    o = f"{t_o:.2f}" if t_o is not None else "failed"
                print(f"{shape + str(n) + '-' + kind:<28} {t_auto:8.2f} {t_el:8.2f} {t_auto / max(t_el, 1e-3):6.1f} "
                      f"{dl_s:>8} {same:>5} {o:>9} {pairs:>8}", flush=True)


if __name__ == "__main__":
    main()
