#!/usr/bin/env python3
"""How promptly Ctrl-C and budget_secs end long DL runs of every kind, and
when the next DL call is served afterwards.

usage: PYTHONPATH=build/dev/python python3 bench/dl/cancel_sweep.py [--at 1] [--modes budget,ctrl-c]
           [--cases a,b,...|--match TEXT] [--dir /tmp/kvsweep] [--list] [--threads N]

Every case is a shape that runs long (seconds to minutes unbounded), a
profile ("dl", "auto", "alc", "swrl") and one call (classify, consistency,
a subsumption or instance entailment, a Type query, explain). Each case runs
in a fresh process: the ontology is loaded first (not timed), then the call
runs with budget_secs=--at (mode budget) or with no budget and one SIGINT
sent from a thread --at seconds into the call (mode ctrl-c, as a user's
Ctrl-C). Columns:
  ended    seconds from the call to its return
  late     seconds it returned after the budget or the signal (goal: < 0.5)
  quiet    seconds after the return until the process's CPU time stops
           growing: every thread the run started is idle (goal: < 1)
  next     seconds a trivial budgeted DL call took right after the return
           (it runs on the pool while abandoned work may still run)
  outcome  the call's exception, or "ANSWERED" when it ended by itself
           before --at (the shape is too short for this machine)
The real ontologies are read in place from ../shared/data/real beside the
repository (cases skipped when absent). Not a test: it asserts nothing and
prints a table; a late or never-quiet row points at a loop that does not
look at the cancel token often enough.
"""
import argparse
import json
import os
import subprocess
import sys
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
REAL = os.path.join(os.path.dirname(REPO), "shared", "data", "real")
sys.path.insert(0, os.path.join(REPO, "bench", "python"))
sys.path.insert(0, os.path.join(REPO, "bench", "hybrid"))

T = "http://example.org/t#"
HEAD = ["Prefix(:=<http://example.org/t#>)", "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)",
        "Ontology(<http://example.org/t>"]


def doc(lines):
    return "\n".join(HEAD + list(lines) + [")"])


def nominal_906():
    """Six hundred worlds counted at one nominal (the W3C description-logic
    906 shape): each check of the maximum compares every pair of them."""
    return doc([
        "FunctionalObjectProperty(:p)", "FunctionalObjectProperty(:q)", "FunctionalObjectProperty(:r)",
        "ObjectPropertyDomain(:p :N)", "ObjectPropertyRange(:p :OnlyD)",
        "ObjectPropertyDomain(:q :NM)", "ObjectPropertyRange(:q :N)",
        "ObjectPropertyDomain(:r :NM)", "ObjectPropertyRange(:r :OnlyD)",
        "EquivalentClasses(:OnlyD ObjectOneOf(:d) ObjectExactCardinality(20 ObjectInverseOf(:p)) "
        "ObjectExactCardinality(600 ObjectInverseOf(:r)))",
        "EquivalentClasses(:N ObjectSomeValuesFrom(:p :OnlyD) ObjectExactCardinality(30 ObjectInverseOf(:q)))",
        "EquivalentClasses(:NM ObjectSomeValuesFrom(:q :N) ObjectSomeValuesFrom(:r :OnlyD))",
        "ClassAssertion(:NM :m)"])


def pigeons(n):
    """n + 1 pigeons in n holes: a search over the ABox's choices."""
    holes = " ".join(f":h{j}" for j in range(n))
    return doc(["InverseFunctionalObjectProperty(:hole)", f"EquivalentClasses(:Hole ObjectOneOf({holes}))",
                "DifferentIndividuals(" + " ".join(f":p{i}" for i in range(n + 1)) + ")"]
               + [f"ClassAssertion(ObjectSomeValuesFrom(:hole :Hole) :p{i})" for i in range(n + 1)])


def union_pairs(n):
    """n unions over disjoint pairs on one individual, linked in a ring."""
    out = []
    for i in range(n):
        out += [f"DisjointClasses(:A{i} :B{i})", f"ClassAssertion(ObjectUnionOf(:A{i} :B{i}) :x)",
                f"SubClassOf(:A{i} :B{(i + 1) % n})"]
    return doc(out)


def nodes_and_edges(n, seed, clique):
    """n :Node individuals, each with up to three random :adj links, and a
    clique of the first `clique` of them: with one colour fewer than the
    clique the ABox is inconsistent, found only by search."""
    import random

    rng = random.Random(seed)
    out = []
    for i in range(n):
        out.append(f"ClassAssertion(:Node :v{i})")
        for _ in range(3):
            j = rng.randrange(n)
            if j != i:
                out.append(f"ObjectPropertyAssertion(:adj :v{i} :v{j})")
    k = [f":v{i}" for i in range(clique)]
    out += [f"ObjectPropertyAssertion(:adj {a} {b})" for x, a in enumerate(k) for b in k[x + 1:]]
    return out


def abox_colouring(n, colours=3, seed=5):
    """A large ABox with a choice per individual: colour a random graph of
    n individuals with `colours` disjoint classes, neighbours differing."""
    cs = [f":K{c}" for c in range(colours)]
    out = ["DisjointClasses(" + " ".join(cs) + ")", f"EquivalentClasses(:Node ObjectUnionOf({' '.join(cs)}))"]
    out += [f"SubClassOf({c} ObjectAllValuesFrom(:adj ObjectComplementOf({c})))" for c in cs]
    out.append("SymmetricObjectProperty(:adj)")
    out += nodes_and_edges(n, seed, colours + 1)
    return doc(out)


def data_pigeons(n):
    """n + 1 individuals with one functional data value each, all distinct
    by a key, from n integers: a search over data values."""
    out = ["FunctionalDataProperty(:dp)", "HasKey(:P () (:dp))",
           f"DataPropertyRange(:dp DatatypeRestriction(xsd:integer xsd:minInclusive \"1\"^^xsd:integer "
           f"xsd:maxInclusive \"{n}\"^^xsd:integer))",
           "DifferentIndividuals(" + " ".join(f":p{i}" for i in range(n + 1)) + ")"]
    out += [f"ClassAssertion(ObjectIntersectionOf(:P DataSomeValuesFrom(:dp xsd:integer)) :p{i})" for i in range(n + 1)]
    return doc(out)


def data_colouring(n, seed=5):
    """The colouring with each colour a data value: every choice is checked
    against the individual's (functional) data value."""
    out = ["FunctionalDataProperty(:col)", "SymmetricObjectProperty(:adj)",
           "EquivalentClasses(:Node ObjectUnionOf(:K0 :K1 :K2))"]
    for c in range(3):
        out.append(f"EquivalentClasses(:K{c} DataHasValue(:col \"{c}\"^^xsd:integer))")
        out.append(f"SubClassOf(:K{c} ObjectAllValuesFrom(:adj ObjectComplementOf(:K{c})))")
    out += nodes_and_edges(n, seed, 4)
    return doc(out)


def data_min():
    return doc(["ClassAssertion(DataMinCardinality(2147483648 :dp) :a)"])


def dl_shape(shape, style, n=20000):
    import dl_shapes_bench

    body = dl_shapes_bench.shape_axioms(shape, n, 2000, style)
    return "\n".join([f"Prefix(:=<{dl_shapes_bench.NS}>)", f"Ontology(<{dl_shapes_bench.NS}>"] + body + [")"])


def chain_union(n):
    """A told chain of n classes with one union: the taxonomy's post-processing
    over n^2/2 pairs."""
    import dl_shapes_bench

    body = dl_shapes_bench.shape_axioms("chain", 0, n)
    return "\n".join([f"Prefix(:=<{dl_shapes_bench.NS}>)", f"Ontology(<{dl_shapes_bench.NS}>"] + body + [")"])


def modules(n):
    """A large EL terminology and DL parts linked to it: "auto" splits it
    into modules (the hybrid road)."""
    import modules_bench

    axioms = modules_bench.el_part("tree", n) + modules_bench.dl_part("tree", n, "connected")
    return "\n".join([f"Prefix(:=<{modules_bench.NS}>)", f"Ontology(<{modules_bench.NS}>"] + axioms + [")"])


def swrl_chain(n):
    return "\n".join(["Prefix(:=<http://example.org/t#>)", "Prefix(var:=<urn:swrl:var#>)",
                      "Ontology(<http://example.org/t>", "TransitiveObjectProperty(:p)"]
                     + [f"ObjectPropertyAssertion(:p :a{i} :a{i + 1})" for i in range(n)]
                     + ["DLSafeRule(Body(ObjectPropertyAtom(:p Variable(var:x) Variable(var:y)))"
                        " Head(ObjectPropertyAtom(:q Variable(var:y) Variable(var:x))))", ")"])


GALEN = "galen-ians-full-undoctored.owl"
DOLCE = "dolce_all.owl"
GN = "http://www.co-ode.org/ontologies/galen#"
DN = "http://www.loa-cnr.it/ontologies/DOLCE-Lite.owl#"
SH = "http://example.org/dlshapes#"
HB = "http://example.org/hybridbench#"
LIFTED = {f"KAVRENDIL_TABLEAU_MAX_{k}": "4294967295" for k in ("EXPANSIONS", "STALL_STEPS", "WORLDS")}

# Calls: (method, args as JSON-able kwargs or a positional string).
CLASSIFY = ("classify", None)
CONSISTENCY = ("check_consistency", None)
EXPLAIN = ("explain", None)


def sub(a, b):
    return ("is_entailed", {"sub": a, "sup": b})


def inst(i, c):
    return ("is_entailed", {"individual": i, "class_": c})


def type_query(c):
    return ("query", f"Type(?x, {c})")


# name: (source: a file name in REAL or a function giving the text, profile, call, extra environment)
CASES = {}


def case(name, source, profiles, call, env=None):
    for profile in profiles:
        CASES[f"{name}/{profile}"] = (source, profile, call, env or {})


case("galen-classify", GALEN, ("dl", "auto", "alc"), CLASSIFY)
case("galen-subsumption", GALEN, ("dl", "auto"), sub(GN + "Heart", GN + "BodyStructure"))
case("galen-type", GALEN, ("dl",), type_query(GN + "Kidney"))
case("dolce-classify", DOLCE, ("dl", "auto", "alc"), CLASSIFY)
case("dolce-consistency", DOLCE, ("dl", "swrl"), CONSISTENCY)
case("dolce-subsumption", DOLCE, ("dl",), sub(DN + "physical-endurant", DN + "endurant"))
case("nominal906-consistency", nominal_906, ("dl", "auto", "swrl"), CONSISTENCY)
case("nominal906-classify", nominal_906, ("dl",), CLASSIFY)
case("nominal906-instance", nominal_906, ("dl",), inst(T + "m", T + "N"))
case("nominal906-type", nominal_906, ("dl",), type_query(T + "N"))
case("pigeons-consistency", lambda: pigeons(10), ("dl", "auto", "swrl"), CONSISTENCY, LIFTED)
case("pigeons-instance", lambda: pigeons(10), ("dl",), inst(T + "p1", T + "Hole"), LIFTED)
case("pigeons-type", lambda: pigeons(10), ("dl",), type_query(T + "Hole"), LIFTED)
case("unions-consistency", lambda: union_pairs(60000), ("dl", "alc", "auto"), CONSISTENCY)
case("unions-instance", lambda: union_pairs(60000), ("dl",), inst(T + "x", T + "A7"))
case("colouring-consistency", lambda: abox_colouring(3000), ("dl", "alc", "auto", "swrl"), CONSISTENCY)
case("colouring-type", lambda: abox_colouring(3000), ("dl",), type_query(T + "K0"))
case("datapigeons-consistency", lambda: data_pigeons(60), ("dl", "auto"), CONSISTENCY)
case("datapigeons-type", lambda: data_pigeons(60), ("dl",), type_query(T + "P"))
case("datamin-consistency", data_min, ("dl",), CONSISTENCY)
case("datacolouring-consistency", lambda: data_colouring(3000), ("dl", "auto"), CONSISTENCY)
case("datacolouring-instance", lambda: data_colouring(3000), ("dl",), inst(T + "v5", T + "K1"))
case("reuse-functional-classify", lambda: dl_shape("functional", "reuse"), ("dl", "auto"), CLASSIFY)
case("reuse-maxcard-classify", lambda: dl_shape("maxcard", "reuse"), ("dl",), CLASSIFY)
case("reuse-union-classify", lambda: dl_shape("union", "reuse"), ("dl", "alc"), CLASSIFY)
case("reuse-union-subsumption", lambda: dl_shape("union", "reuse"), ("dl",), sub(SH + "C7000", SH + "C1"))
case("random-universal-classify", lambda: dl_shape("universal", "random"), ("dl", "auto"), CLASSIFY)
case("chain-classify", lambda: chain_union(6000), ("dl", "auto"), CLASSIFY)
case("modules-classify", lambda: modules(200000), ("auto",), CLASSIFY)
case("modules-consistency", lambda: modules(200000), ("auto",), CONSISTENCY)
case("modules-explain", lambda: modules(200000), ("auto",), EXPLAIN)
case("swrl-chain-consistency", lambda: swrl_chain(3000), ("swrl",), CONSISTENCY)

CHILD = textwrap.dedent(r"""
    import json, os, signal, sys, threading, time, warnings, _kavrendil
    warnings.simplefilter("ignore")
    signal.signal(signal.SIGINT, signal.default_int_handler)
    path, profile, method, args, mode, at, lenient = sys.argv[1:8]
    args, at = json.loads(args), float(at)

    def cpu():
        t = os.times()
        return t.user + t.system

    samples = []
    def sample(stop):
        # CPU time of the whole process every 50 ms from the return on.
        while not stop.is_set():
            samples.append((time.monotonic(), cpu()))
            time.sleep(0.05)

    r = _kavrendil.Reasoner(path=path, profile=profile, trusted=True, lenient=lenient == "1",
                            budget_secs=int(at) if mode == "budget" else None)
    call = getattr(r, method)
    state = {"ended": False}
    if mode == "ctrl-c":
        def ctrl_c():
            until = time.monotonic() + at
            while not state["ended"] and time.monotonic() < until:
                time.sleep(0.005)
            if not state["ended"]:
                os.kill(os.getpid(), signal.SIGINT)
        threading.Thread(target=ctrl_c, daemon=True).start()
    start = time.monotonic()
    try:
        try:
            if args is None:
                call()
            elif isinstance(args, str):
                call(args)
            else:
                call(**args)
            outcome = "ANSWERED"
        finally:
            state["ended"] = True
    except BaseException as e:  # KeyboardInterrupt too
        outcome = f"{type(e).__name__}: {e}".splitlines()[0][:60]
    back = time.monotonic()
    stop = threading.Event()
    sampler = threading.Thread(target=sample, args=(stop,), daemon=True)
    sampler.start()
    b = _kavrendil.OntologyBuilder()
    b.subclass_of("http://example.org/t#A", "http://example.org/t#B")
    t0 = time.monotonic()
    try:
        nxt = _kavrendil.Reasoner(ontology=b.build(), profile="dl", budget_secs=30).classify()["subsumption_count"]
        nxt = "ok" if nxt == 1 else str(nxt)
    except Exception as e:
        nxt = f"{type(e).__name__}: {e}"[:50]
    next_secs = time.monotonic() - t0
    # Quiet: the first 200 ms window after the return in which the process
    # used under 20 ms of CPU (the sampler itself uses almost none).
    quiet = None
    while time.monotonic() - back < 60 and quiet is None:
        time.sleep(0.05)
        s = list(samples)
        for i, (ti, ci) in enumerate(s):
            later = [x for x in s[i:] if x[0] - ti >= 0.2]
            if later and later[0][1] - ci < 0.02:
                quiet = round(ti - back, 2)
                break
    stop.set()
    print(json.dumps({"ended": round(back - start, 2), "late": round(back - start - at, 2), "quiet": quiet,
                      "next": round(next_secs, 2), "next_answer": nxt, "outcome": outcome}))
""")


def write_source(name, source, directory):
    if isinstance(source, str):
        path = os.path.join(REAL, source)
        return path if os.path.exists(path) else None
    path = os.path.join(directory, "sweep_" + name.split("/")[0] + ".ofn")
    if not os.path.exists(path):
        with open(path, "w") as f:
            f.write(source())
    return path


def run_case(name, path, mode, at, threads):
    source, profile, (method, args), extra = CASES[name]
    env = dict(os.environ, **extra)
    if threads:
        env["KAVRENDIL_DL_MAX_WORKERS"] = str(threads)
    try:
        done = subprocess.run([sys.executable, "-c", CHILD, path, profile, method, json.dumps(args), mode, str(at),
                               # The real files hold a few axioms a strict load refuses.
                               "1" if isinstance(source, str) else "0"],
                              capture_output=True, text=True, env=env, timeout=900)
    except subprocess.TimeoutExpired:
        return {"outcome": "NO END in 900 s"}
    if done.returncode != 0:
        return {"outcome": "crashed: " + " ".join(done.stderr.strip().splitlines()[-1:])[:60]}
    return json.loads(done.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--at", type=int, default=1, help="budget_secs, and seconds before the Ctrl-C")
    ap.add_argument("--modes", default="budget,ctrl-c")
    ap.add_argument("--cases", default=None)
    ap.add_argument("--match", default=None, help="only the cases whose name holds this text")
    ap.add_argument("--dir", default="/tmp/kvsweep")
    ap.add_argument("--threads", type=int, default=0, help="KAVRENDIL_DL_MAX_WORKERS for the runs")
    ap.add_argument("--list", action="store_true")
    a = ap.parse_args()
    names = a.cases.split(",") if a.cases else list(CASES)
    if a.match:
        names = [n for n in names if a.match in n]
    if a.list:
        print("\n".join(names))
        return
    os.makedirs(a.dir, exist_ok=True)
    print(f"{'case':36} {'mode':7} {'ended':>6} {'late':>6} {'quiet':>6} {'next':>5}  outcome", flush=True)
    for name in names:
        path = write_source(name, CASES[name][0], a.dir)
        if path is None:
            print(f"{name:36} skipped (file absent)")
            continue
        for mode in a.modes.split(","):
            row = run_case(name, path, mode, a.at, a.threads)
            nxt = row.get("next", "-")
            if row.get("next_answer", "ok") != "ok":
                nxt = f"{nxt} ({row['next_answer']})"
            print(f"{name:36} {mode:7} {row.get('ended', '-'):>6} {row.get('late', '-'):>6} "
                  f"{str(row.get('quiet', '-')):>6} {nxt:>5}  {row['outcome']}", flush=True)


if __name__ == "__main__":
    main()
