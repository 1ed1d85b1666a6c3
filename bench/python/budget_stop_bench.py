#!/usr/bin/env python3
"""How budget_secs and Ctrl-C end long runs on every road: when the call
returns, when the work behind it stops, and what it held meanwhile.

usage: PYTHONPATH=build/dev/python python3 bench/python/budget_stop_bench.py [--budget 1] [--cases a,b,...]
                                                                             [--mode budget,ctrl-c] [--dir /tmp/kvbench]

Each case runs in a fresh process: one call with budget_secs (or, in mode
ctrl-c, no budget and SIGINT after --budget seconds). Columns:
  returned   seconds from the call to its error (ideally the budget)
  late       seconds the call returned after the budget (or the signal)
  stopped    seconds after the return until the process's CPU time stops
             growing (the worker and its threads are idle: the work ended)
  rss        peak resident memory of the process, MB
  error      the call's exception
A last row ("pool") makes ten budgeted calls on the first case that gives a
time-out, then asks a trivial DL question: its answer, and how long it took.
Not a test: it asserts nothing and prints a table.
"""
import argparse
import json
import os
import subprocess
import sys
import textwrap

T = "http://example.org/t#"


def el_cycles(n):
    """Existential cycles over a transitive property: the EL saturation
    runs for minutes at twelve thousand classes."""
    lines = ["Prefix(:=<http://example.org/t#>)", "Ontology(<http://example.org/t>", "TransitiveObjectProperty(:r)"]
    for i in range(n):
        lines += [f"SubClassOf(:C{i} ObjectSomeValuesFrom(:r :C{i + 1}))",
                  f"SubClassOf(ObjectSomeValuesFrom(:r :C{i + 1}) :C{i})", f"SubClassOf(:C{i} :C{i + 1})"]
    return "\n".join(lines + [")"])


def pigeons(n):
    """n + 1 pigeons in n holes: the tableau searches for minutes."""
    holes = " ".join(f":h{j}" for j in range(n))
    return "\n".join(["Prefix(:=<http://example.org/t#>)", "Ontology(<http://example.org/t>",
                      "InverseFunctionalObjectProperty(:hole)", f"EquivalentClasses(:Hole ObjectOneOf({holes}))",
                      "DifferentIndividuals(" + " ".join(f":p{i}" for i in range(n + 1)) + ")"]
                     + [f"ClassAssertion(ObjectSomeValuesFrom(:hole :Hole) :p{i})" for i in range(n + 1)] + [")"])


def unions(n):
    """n unions over disjoint pairs on one individual: the union search."""
    out = ["Prefix(:=<http://example.org/t#>)", "Ontology(<http://example.org/t>"]
    for i in range(n):
        out += [f"DisjointClasses(:A{i} :B{i})", f"ClassAssertion(ObjectUnionOf(:A{i} :B{i}) :x)",
                f"SubClassOf(:A{i} :B{(i + 1) % n})"]
    return "\n".join(out + [")"])


def el_with_union(n):
    """An EL tree of n classes and one union: the taxonomy's reduction."""
    out = ["Prefix(:=<http://example.org/t#>)", "Ontology(<http://example.org/t>",
           "SubClassOf(:U ObjectUnionOf(:V :W))"]
    for i in range(1, n):
        out.append(f"SubClassOf(:C{i} :C{(i - 1) // 2})")
        out.append(f"SubClassOf(:C{i} ObjectSomeValuesFrom(:p :C{(i * 7) % n}))")
    return "\n".join(out + [")"])


def transitive_chain(n):
    return "\n".join(["Prefix(:=<http://example.org/t#>)", "Ontology(<http://example.org/t>",
                      "TransitiveObjectProperty(:p)"]
                     + [f"ObjectPropertyAssertion(:p :a{i} :a{i + 1})" for i in range(n)] + [")"])


def subclass_chain(n):
    return "\n".join(["Prefix(:=<http://example.org/t#>)", "Ontology(<http://example.org/t>"]
                     + [f"SubClassOf(:C{i} :C{i + 1}) ClassAssertion(:C{i} :i{i})" for i in range(n)] + [")"])


def swrl_chain(n):
    """A transitive chain and one rule: chaining runs the rules to their
    fixpoint over the closure."""
    return "\n".join(["Prefix(:=<http://example.org/t#>)", "Prefix(var:=<urn:swrl:var#>)",
                      "Ontology(<http://example.org/t>", "TransitiveObjectProperty(:p)"]
                     + [f"ObjectPropertyAssertion(:p :a{i} :a{i + 1})" for i in range(n)]
                     + ["DLSafeRule(Body(ObjectPropertyAtom(:p Variable(var:x) Variable(var:y)))"
                        " Head(ObjectPropertyAtom(:q Variable(var:y) Variable(var:x))))", ")"])


def data_min():
    return "\n".join(["Prefix(:=<http://example.org/t#>)", "Ontology(<http://example.org/t>",
                      "ClassAssertion(DataMinCardinality(2147483648 :dp) :a)", ")"])


def dl_shape(shape, style, n=20000):
    """A shape of dl_shapes_bench.py: a 20,000-class terminology a few
    axioms outside EL."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import dl_shapes_bench

    body = dl_shapes_bench.shape_axioms(shape, n, 2000, style)
    return "\n".join([f"Prefix(:=<{dl_shapes_bench.NS}>)", f"Ontology(<{dl_shapes_bench.NS}>"] + body + [")"])


LIFTED = {f"KAVRENDIL_TABLEAU_MAX_{k}": "4294967295" for k in ("EXPANSIONS", "STALL_STEPS", "WORLDS")}

# name: (file text, profile, call, extra environment)
CASES = {
    "el-cycles/el": (lambda: el_cycles(12000), "el", "classify", {}),
    "el-cycles/dl": (lambda: el_cycles(12000), "dl", "classify", {}),
    "el-cycles/auto": (lambda: el_cycles(12000), "auto", "classify", {}),
    "pigeons/dl": (lambda: pigeons(10), "dl", "check_consistency", LIFTED),
    "pigeons-classify/dl": (lambda: pigeons(10), "dl", "classify", LIFTED),
    "unions/dl": (lambda: unions(4000), "dl", "check_consistency", {}),
    "el-union/dl": (lambda: el_with_union(3000), "dl", "classify", {}),
    "reuse-functional/dl": (lambda: dl_shape("functional", "reuse"), "dl", "classify", {}),
    "reuse-maxcard/dl": (lambda: dl_shape("maxcard", "reuse"), "dl", "classify", {}),
    "random-union/dl": (lambda: dl_shape("union", "random"), "dl", "classify", {}),
    "chain/rl": (lambda: transitive_chain(3000), "rl", "classify", {}),
    "chain/rdfs": (lambda: transitive_chain(3000), "rdfs", "classify", {}),
    "subclass/rdfs": (lambda: subclass_chain(3000), "rdfs", "classify", {}),
    "swrl-chain/swrl": (lambda: swrl_chain(3000), "swrl", "check_consistency", {}),
    "data-min/dl": (data_min, "dl", "check_consistency", {}),
}

CHILD = textwrap.dedent(r"""
    import json, os, resource, signal, sys, threading, time, warnings, _kavrendil
    warnings.simplefilter("ignore")
    path, profile, call, mode, budget, repeat = sys.argv[1:7]
    budget, repeat = int(budget), int(repeat)

    def cpu():
        t = os.times()
        return t.user + t.system

    def quiet_after(start):
        # Seconds until the process's CPU time grows by under 10 ms in 200 ms.
        while time.monotonic() - start < 120:
            before = cpu()
            time.sleep(0.2)
            if cpu() - before < 0.01:
                return round(time.monotonic() - start - 0.2, 2)
        return None

    r = _kavrendil.Reasoner(path=path, profile=profile, trusted=True,
                            budget_secs=budget if mode == "budget" else None)
    rows = []
    for _ in range(repeat):
        if mode == "ctrl-c":
            threading.Timer(budget, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
        start = time.monotonic()
        try:
            getattr(r, call)()
            error = "answered"
        except BaseException as e:  # KeyboardInterrupt too
            error = f"{type(e).__name__}: {e}"[:70]
        back = time.monotonic()
        rows.append({"returned": round(back - start, 2), "late": round(back - start - budget, 2),
                     "stopped": None if repeat > 1 else quiet_after(back), "error": error})
    out = {"rows": rows, "rss": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024}
    if repeat > 1:
        b = _kavrendil.OntologyBuilder()
        b.subclass_of("http://example.org/t#A", "http://example.org/t#B")
        start = time.monotonic()
        try:
            answer = _kavrendil.Reasoner(ontology=b.build(), profile="dl", budget_secs=5).classify()["subsumption_count"]
        except Exception as e:
            answer = f"{type(e).__name__}: {e}"[:70]
        out["trivial"] = {"answer": answer, "seconds": round(time.monotonic() - start, 2)}
    print(json.dumps(out))
""")


def run_case(name, path, mode, budget, repeat=1):
    _, profile, call, extra = CASES[name]
    env = dict(os.environ, **extra)
    done = subprocess.run([sys.executable, "-c", CHILD, path, profile, call, mode, str(budget), str(repeat)],
                          capture_output=True, text=True, env=env, timeout=1800)
    if done.returncode != 0:
        return {"rows": [{"error": done.stderr.strip().splitlines()[-1:]}], "rss": None}
    return json.loads(done.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--budget", type=int, default=1)
    ap.add_argument("--cases", default=",".join(CASES))
    ap.add_argument("--mode", default="budget,ctrl-c")
    ap.add_argument("--dir", default="/tmp/kvbench")
    ap.add_argument("--pool-case", default="el-cycles/dl")
    args = ap.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    paths = {}
    for name in args.cases.split(","):
        path = os.path.join(args.dir, "budget_" + name.replace("/", "_") + ".ofn")
        with open(path, "w") as f:
            f.write(CASES[name][0]())
        paths[name] = path
    print(f"{'case':22} {'mode':7} {'returned':>8} {'late':>6} {'stopped':>8} {'rss':>6}  error")
    for mode in args.mode.split(","):
        for name, path in paths.items():
            out = run_case(name, path, mode, args.budget)
            row = out["rows"][0]
            print(f"{name:22} {mode:7} {row.get('returned', '-'):>8} {row.get('late', '-'):>6} "
                  f"{str(row.get('stopped', '-')):>8} {str(out['rss']):>6}  {row['error']}", flush=True)
    if args.pool_case:
        path = paths.get(args.pool_case)
        if path is None:
            path = os.path.join(args.dir, "budget_pool.ofn")
            with open(path, "w") as f:
                f.write(CASES[args.pool_case][0]())
        out = run_case(args.pool_case, path, "budget", args.budget, repeat=10)
        errors = sorted({r["error"] for r in out["rows"]})
        print(f"pool: 10 budgeted calls on {args.pool_case}: {errors}; then a trivial DL call: {out['trivial']}")


if __name__ == "__main__":
    main()
