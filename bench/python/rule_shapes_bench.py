#!/usr/bin/env python3
"""The rule roads on the shapes that once cost them more than their output:
a transitive property over a chain ("rl"), a subclass chain with an instance
per class ("rdfs"), and an owl:sameAs clique ("rl": n individuals made equal
by a chain of SameIndividual axioms, a ring of property assertions, one class
for all). Each row runs in a child process of its own (so its peak memory is
its own): one classify on a fresh reasoner, with the bridge's phase times.

usage: PYTHONPATH=build/dev/python python3 bench/python/rule_shapes_bench.py [--n 1000] [--only NAME,...]
                                                                           [--peer]
--peer also times the reasonable package (pip install reasonable) on the same
graph written as Turtle, for comparison while developing; it is never needed.
Not a test: it asserts nothing and prints a table.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

EX = "http://example.org/b#"
RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
RDFS = "http://www.w3.org/2000/01/rdf-schema#"
OWL = "http://www.w3.org/2002/07/owl#"


def rl_chain(n):
    axioms = ["Declaration(ObjectProperty(:r))", "TransitiveObjectProperty(:r)"]
    axioms += [f"ObjectPropertyAssertion(:r :i{i} :i{i + 1})" for i in range(n)]
    triples = [(EX + "r", RDF + "type", OWL + "TransitiveProperty")]
    triples += [(EX + f"i{i}", EX + "r", EX + f"i{i + 1}") for i in range(n)]
    return axioms, triples


def rdfs_chain(n):
    axioms = [f"SubClassOf(:C{i + 1} :C{i})" for i in range(n)]
    axioms += [f"ClassAssertion(:C{i} :i{i})" for i in range(n + 1)]
    triples = [(EX + f"C{i + 1}", RDFS + "subClassOf", EX + f"C{i}") for i in range(n)]
    triples += [(EX + f"i{i}", RDF + "type", EX + f"C{i}") for i in range(n + 1)]
    return axioms, triples


def same_as_clique(n):
    axioms = [f"ObjectPropertyAssertion(:r :i{i} :i{(i + 1) % n})" for i in range(n)]
    axioms += [f"SameIndividual(:i{i} :i{i + 1})" for i in range(n - 1)]
    axioms += [f"ClassAssertion(:C :i{i})" for i in range(n)]
    triples = [(EX + f"i{i}", EX + "r", EX + f"i{(i + 1) % n}") for i in range(n)]
    triples += [(EX + f"i{i}", OWL + "sameAs", EX + f"i{i + 1}") for i in range(n - 1)]
    triples += [(EX + f"i{i}", RDF + "type", EX + "C") for i in range(n)]
    return axioms, triples


SHAPES = {"rl_chain": (rl_chain, "rl"), "rdfs_chain": (rdfs_chain, "rdfs"), "same_as_clique": (same_as_clique, "rl")}


def child(shape, n, tmp):
    """Runs one row; prints one JSON line."""
    import resource
    import _kavrendil as kv
    axioms, _ = SHAPES[shape][0](n)
    with open(os.path.join(tmp, shape + ".ofn"), "w") as f:
        f.write(f"Prefix(:=<{EX}>)\nOntology(<http://example.org/b>\n" + "\n".join(axioms) + "\n)\n")
    reasoner = kv.Reasoner(ontology=kv.Ontology.load_in(tmp, shape + ".ofn"), profile=SHAPES[shape][1])
    # The bridge writes its phase times to standard error: catch them.
    log = os.path.join(tmp, shape + ".log")
    saved = os.dup(2)
    with open(log, "w") as f:
        os.dup2(f.fileno(), 2)
        start = time.perf_counter()
        report = reasoner.classify()
        seconds = time.perf_counter() - start
        os.dup2(saved, 2)
    phases = {}
    with open(log) as f:
        for line in f:
            if line.startswith("{"):
                phases = json.loads(line)
    print(json.dumps({"seconds": seconds, "phases": phases, "inferred": report.get("inferred_axioms"),
                      "peak_mb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}))


def peer(shape, n, tmp):
    try:
        import reasonable
    except ImportError:
        return "reasonable not installed"
    _, triples = SHAPES[shape][0](n)
    path = os.path.join(tmp, shape + ".ttl")
    with open(path, "w") as f:
        f.writelines(f"<{s}> <{p}> <{o}> .\n" for s, p, o in triples)
    start = time.perf_counter()
    r = reasonable.PyReasoner()
    r.load_file(path)
    out = r.reason()
    return f"reasonable {time.perf_counter() - start:.3f} s, {len(out)} triples"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--n", type=int, default=1000)
    ap.add_argument("--only", default="")
    ap.add_argument("--peer", action="store_true")
    ap.add_argument("--peer-timeout", type=float, default=300)
    ap.add_argument("--child", default="")
    ap.add_argument("--tmp", default="")
    args = ap.parse_args()
    if args.child:
        return child(args.child, args.n, args.tmp)
    tmp = tempfile.mkdtemp(prefix="kv-rule-shapes-")
    only = set(filter(None, args.only.split(",")))
    env = dict(os.environ, KAVRENDIL_BRIDGE_PERF="1")
    print(f"{'shape':16s} {'classify':>9s} {'engine':>8s} {'merge':>8s} {'post':>7s} {'peak MB':>8s}  inferred")
    for shape in SHAPES:
        if only and shape not in only:
            continue
        out = subprocess.run([sys.executable, __file__, "--child", shape, "--n", str(args.n), "--tmp", tmp],
                             env=env, capture_output=True, text=True)
        if out.returncode != 0:
            print(f"{shape:16s} failed: {out.stderr.strip()[-200:]}")
            continue
        row = json.loads(out.stdout.strip().splitlines()[-1])
        ph = row["phases"]
        print(f"{shape:16s} {row['seconds']:8.3f}s {ph.get('rule_engine_seconds', 0):7.3f}s {ph.get('merge_s', 0):7.3f}s "
              f"{ph.get('postprocess_s', 0):6.3f}s {row['peak_mb']:8.0f}  {row['inferred']}", flush=True)
        if args.peer:
            try:
                text = subprocess.run([sys.executable, "-c",
                                       f"import sys; sys.path.insert(0, {os.path.dirname(__file__)!r}); "
                                       f"import rule_shapes_bench as b; print(b.peer({shape!r}, {args.n}, {tmp!r}))"],
                                      capture_output=True, text=True, timeout=args.peer_timeout).stdout.strip()
            except subprocess.TimeoutExpired:
                text = f"reasonable over {args.peer_timeout:.0f} s"
            print(f"{'':16s} peer: {text}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
