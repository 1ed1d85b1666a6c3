#!/usr/bin/env python3
"""SWRL forward chaining under the "swrl" profile: is_consistent on ontologies
of N DL-safe rules over a small ABox (a ring of --individuals in C0 linked by p).

usage: PYTHONPATH=build/dev/python python3 bench/python/swrl_bench.py [--rules 500,2000,8000]
                                                                      [--individuals 20] [--dir /tmp/kvbench]

Shapes, each inside OWL 2 RL but for the rules, and again with one union
axiom (the DL engine then answers what the RL rules leave open):
  chain   C_i(?x) -> C_{i+1}(?x): each round enables the next, rounds = N + 1
  wide    C0(?x) ^ p(?x, ?y) -> D_i(?y): every rule fires in the first round
"""
import argparse
import os
import sys
import time
import warnings


def ontology(shape, n, m, union):
    out = ["Prefix(:=<http://example.org/>)", "Prefix(var:=<urn:swrl:var#>)", "Ontology(<http://example.org/o>",
           "Declaration(ObjectProperty(:p))"]
    for i in range(m):
        out.append(f"ClassAssertion(:C0 :i{i}) ObjectPropertyAssertion(:p :i{i} :i{(i + 1) % m})")
    if union:
        out.append("SubClassOf(:Z ObjectUnionOf(:Z1 :Z2))")
    for r in range(n):
        if shape == "chain":
            body, head = f"ClassAtom(:C{r} Variable(var:x))", f"ClassAtom(:C{r + 1} Variable(var:x))"
        else:
            body = "ClassAtom(:C0 Variable(var:x)) ObjectPropertyAtom(:p Variable(var:x) Variable(var:y))"
            head = f"ClassAtom(:D{r} Variable(var:y))"
        out.append(f"DLSafeRule(Body({body}) Head({head}))")
    out.append(")")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rules", default="500,2000,8000")
    ap.add_argument("--individuals", type=int, default=20)
    ap.add_argument("--dir", default="/tmp/kvbench")
    ap.add_argument("--union", action="store_true", help="also the shapes with a union axiom")
    args = ap.parse_args()
    import _kavrendil as k
    warnings.simplefilter("ignore")
    os.makedirs(args.dir, exist_ok=True)
    for union in ([False, True] if args.union else [False]):
        for shape in ("chain", "wide"):
            for n in map(int, args.rules.split(",")):
                path = os.path.join(args.dir, f"swrl_{shape}_{n}{'_union' if union else ''}.ofn")
                with open(path, "w") as f:
                    f.write(ontology(shape, n, args.individuals, union))
                t0 = time.perf_counter()
                r = k.Reasoner(path=path, profile="swrl", trusted=True)
                try:
                    verdict = r.is_consistent()
                except Exception as e:  # a cap or an open answer is a result too
                    verdict = type(e).__name__
                print(f"{shape}{' +union' if union else ''} rules={n}: is_consistent {verdict} "
                      f"{time.perf_counter() - t0:.2f}s", flush=True)


if __name__ == "__main__":
    sys.exit(main())
