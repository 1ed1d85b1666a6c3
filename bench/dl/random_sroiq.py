#!/usr/bin/env python3
"""Small random SROIQ(D) ontologies (5-25 axioms): how many the DL road
refuses at its default budgets, and whether its taxonomy agrees with
Konclude's (a development oracle only, `-w 2`; never a dependency).

    PYTHONPATH=build/dev/python python3 bench/dl/random_sroiq.py \
        [--count 300] [--seed 1] [--kind mixed|counting|data] [--keep DIR]
        [--timeout 30] [--jobs 2] [--only 5,17,...] [--konclude-timeout 20]

Each ontology runs in a child process bounded by --timeout seconds of wall
time (a run cut there counts as refused, "timeout"), so one slow case does
not hold up the rest; Konclude gets --konclude-timeout seconds (it stalls
now and then, more often with several runs at once). --jobs N runs N ontologies at once, each in its own
worker that times ours and then Konclude on it, so a case's two times are
taken under the same load. --only reruns the given numbers of a seed.

Counting restrictions and functionality stay on simple properties (none
transitive, none above a transitive one or a chain), so every ontology is
in OWL 2 DL. Prints one line per refusal or disagreement, then the totals:
tried, refused (by reason, and how many of those Konclude decides in
under 1 s), disagreements, the slowest runs of both (Konclude's: decided ones).
"""
import argparse
import concurrent.futures
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

EX = "http://example.org/rnd#"
THING = "http://www.w3.org/2002/07/owl#Thing"
NOTHING = "http://www.w3.org/2002/07/owl#Nothing"


class Gen:
    def __init__(self, rng, kind):
        self.rng = rng
        self.kind = kind
        self.classes = [":C%d" % i for i in range(rng.randint(3, 7))]
        self.props = [":r%d" % i for i in range(rng.randint(2, 4))]
        self.dprops = [":d%d" % i for i in range(rng.randint(1, 2))]
        self.inds = [":i%d" % i for i in range(rng.randint(1, 4))]
        self.complex = set()  # transitive, or above one: no counting over these

    def prop(self, simple=False):
        pool = [p for p in self.props if not simple or p not in self.complex]
        if not pool:
            pool = self.props[:1]
            if simple and pool[0] in self.complex:
                return None
        p = self.rng.choice(pool)
        return "ObjectInverseOf(%s)" % p if self.rng.random() < 0.2 else p

    def drange(self):
        r = self.rng.random()
        if r < 0.4:
            lo = self.rng.randint(0, 5)
            return ('DatatypeRestriction(xsd:integer xsd:minInclusive "%d"^^xsd:integer '
                    'xsd:maxInclusive "%d"^^xsd:integer)' % (lo, lo + self.rng.randint(0, 3)))
        if r < 0.6:
            return "xsd:integer"
        if r < 0.75:
            return "xsd:string"
        if r < 0.9:
            return 'DataOneOf(%s)' % " ".join('"%d"^^xsd:integer' % self.rng.randint(0, 4)
                                              for _ in range(self.rng.randint(1, 3)))
        return "DataComplementOf(xsd:integer)"

    def ce(self, depth=0):
        rng = self.rng
        if depth > 2 or rng.random() < 0.35:
            c = rng.choice(self.classes)
            return "ObjectComplementOf(%s)" % c if rng.random() < 0.15 else c
        weights = {"and": 3, "or": 3, "some": 4, "all": 3, "min": 2, "max": 2, "exact": 1, "one": 1,
                   "has": 1, "self": 0.3, "dsome": 1, "dall": 0.5, "dmin": 0.5, "dmax": 0.5}
        if self.kind == "counting":
            for k in ("min", "max", "exact"):
                weights[k] *= 4
        if self.kind == "data":
            for k in ("dsome", "dall", "dmin", "dmax"):
                weights[k] *= 5
        k = rng.choices(list(weights), list(weights.values()))[0]
        if k in ("and", "or"):
            ops = [self.ce(depth + 1) for _ in range(rng.randint(2, 3))]
            return "Object%sOf(%s)" % ("Intersection" if k == "and" else "Union", " ".join(ops))
        if k in ("some", "all"):
            return "Object%sValuesFrom(%s %s)" % ("Some" if k == "some" else "All", self.prop(), self.ce(depth + 1))
        if k in ("min", "max", "exact"):
            p = self.prop(simple=True)
            if p is None:
                return rng.choice(self.classes)
            n = rng.randint(0 if k != "min" else 1, 3)
            name = {"min": "Min", "max": "Max", "exact": "Exact"}[k]
            return "Object%sCardinality(%d %s %s)" % (name, n, p, self.ce(depth + 1))
        if k == "one":
            return "ObjectOneOf(%s)" % " ".join(rng.sample(self.inds, rng.randint(1, len(self.inds))))
        if k == "has":
            return "ObjectHasValue(%s %s)" % (self.prop(), rng.choice(self.inds))
        if k == "self":
            p = self.prop(simple=True)
            return "ObjectHasSelf(%s)" % p.replace("ObjectInverseOf(", "").rstrip(")") if p else self.classes[0]
        d = rng.choice(self.dprops)
        if k == "dsome":
            return "DataSomeValuesFrom(%s %s)" % (d, self.drange())
        if k == "dall":
            return "DataAllValuesFrom(%s %s)" % (d, self.drange())
        n = rng.randint(0 if k == "dmax" else 1, 2)
        return "Data%sCardinality(%d %s %s)" % ("Min" if k == "dmin" else "Max", n, d, self.drange())

    def axioms(self):
        rng = self.rng
        out = []
        # Property axioms first, so counting knows which properties are simple.
        for p in self.props:
            r = rng.random()
            if r < 0.15:
                out.append("TransitiveObjectProperty(%s)" % p)
                self.complex.add(p)
            elif r < 0.3:
                out.append("FunctionalObjectProperty(%s)" % p)
            elif r < 0.38:
                out.append("InverseFunctionalObjectProperty(%s)" % p)
            elif r < 0.45:
                out.append("SymmetricObjectProperty(%s)" % p)
        subs, invs = [], []
        if len(self.props) > 1 and rng.random() < 0.5:
            a, b = rng.sample(self.props, 2)
            if a not in self.complex:
                out.append("SubObjectPropertyOf(%s %s)" % (a, b))
                subs.append((a, b))
        if len(self.props) > 1 and rng.random() < 0.2:
            a, b = rng.sample(self.props, 2)
            out.append("InverseObjectProperties(%s %s)" % (a, b))
            invs.append((a, b))
        # Not simple: transitive, the inverse of one, or above one.
        grew = True
        while grew:
            before = len(self.complex)
            for a, b in invs:
                if a in self.complex or b in self.complex:
                    self.complex.update((a, b))
            for a, b in subs:
                if a in self.complex:
                    self.complex.add(b)
            grew = len(self.complex) != before
        # Functional ones must be simple: drop any that became non-simple.
        out = [a for a in out if not (a.startswith(("FunctionalObjectProperty", "InverseFunctionalObjectProperty"))
                                      and a[a.index("(") + 1:-1] in self.complex)]
        if rng.random() < 0.4:
            out.append("FunctionalDataProperty(%s)" % rng.choice(self.dprops))
        total = rng.randint(5, 25)
        while len(out) < total:
            r = rng.random()
            if r < 0.45:
                out.append("SubClassOf(%s %s)" % (self.ce(), self.ce()))
            elif r < 0.6:
                out.append("EquivalentClasses(%s %s)" % (rng.choice(self.classes), self.ce()))
            elif r < 0.67:
                out.append("DisjointClasses(%s)" % " ".join(rng.sample(self.classes, 2)))
            elif r < 0.8:
                out.append("ClassAssertion(%s %s)" % (self.ce(1), rng.choice(self.inds)))
            elif r < 0.88:
                out.append("ObjectPropertyAssertion(%s %s %s)" % (rng.choice(self.props), rng.choice(self.inds),
                                                                  rng.choice(self.inds)))
            elif r < 0.94:
                out.append('DataPropertyAssertion(%s %s "%d"^^xsd:integer)' % (
                    rng.choice(self.dprops), rng.choice(self.inds), rng.randint(0, 5)))
            elif r < 0.97 and len(self.inds) > 1:
                out.append("DifferentIndividuals(%s)" % " ".join(rng.sample(self.inds, 2)))
            else:
                out.append("ObjectPropertyDomain(%s %s)" % (rng.choice(self.props), self.ce(1)))
        decl = ["Declaration(Class(%s))" % c for c in self.classes]
        decl += ["Declaration(ObjectProperty(%s))" % p for p in self.props]
        decl += ["Declaration(DataProperty(%s))" % d for d in self.dprops]
        decl += ["Declaration(NamedIndividual(%s))" % i for i in self.inds]
        return ("Prefix(:=<%s>)\nPrefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\nOntology(<http://example.org/rnd>\n"
                % EX) + "\n".join(decl + out) + "\n)\n", len(out)


def closure(subs, eqs, unsat, classes):
    up = {}
    for a, b in subs:
        up.setdefault(a, set()).add(b)
    for g in eqs:
        for a in g:
            for b in g:
                if a != b:
                    up.setdefault(a, set()).add(b)
    pairs = set()
    for c in classes:
        if c in unsat:
            continue
        seen, todo = set(), [c]
        while todo:
            for y in up.get(todo.pop(), ()):
                if y not in seen:
                    seen.add(y)
                    todo.append(y)
        pairs.update((c, y) for y in seen if y not in (c, THING, NOTHING) and y not in unsat)
    return pairs


def konclude(path, timeout):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "out.owl")
        t = time.perf_counter()
        try:
            p = subprocess.run(["Konclude", "classification", "-i", path, "-o", out, "-w", "2"],
                               capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None, None
        el = time.perf_counter() - t
        if "error" in p.stdout.lower() and "inconsistent" not in p.stdout.lower():
            return el, None
        if not os.path.exists(out):
            return el, None
        text = open(out).read()
        subs = re.findall(r'<SubClassOf>\s*<Class IRI="([^"]*)"/>\s*<Class IRI="([^"]*)"/>\s*</SubClassOf>', text)
        eqs = [re.findall(r'<Class IRI="([^"]*)"/>', body)
               for body in re.findall(r"<EquivalentClasses>(.*?)</EquivalentClasses>", text, re.S)]
        unsat = set()
        for g in eqs:
            if NOTHING in g:
                unsat.update(g)
        for a, b in subs:
            if b == NOTHING:
                unsat.add(a)
        # An inconsistent ontology: Konclude states it in its log.
        if "inconsistent" in p.stdout.lower():
            return el, "inconsistent"
        return el, (subs, eqs, unsat)


def ours_in_child(path, timeout):
    """Consistency, then classification, in a child process: (seconds, answer, error)."""
    code = (
        "import json, sys, _kavrendil\n"
        "try:\n"
        "    r = _kavrendil.Reasoner(path=sys.argv[1], profile='dl', trusted=True)\n"
        "    c = r.check_consistency()\n"
        "    if not c['consistent'] and c['complete']:\n"
        "        out = {'answer': 'inconsistent'}\n"
        "    else:\n"
        "        res = r.classify()\n"
        "        out = {'answer': {'subsumptions': [list(p) for p in res['subsumptions']],\n"
        "                          'equivalences': [list(g) for g in res.get('equivalences', [])],\n"
        "                          'unsatisfiable': list(res.get('unsatisfiable', []))}}\n"
        "except Exception as e:\n"
        "    out = {'error': '%s: %s' % (type(e).__name__, str(e)[:100])}\n"
        "print(json.dumps(out))\n")
    t = time.perf_counter()
    try:
        p = subprocess.run([sys.executable, "-c", code, path], capture_output=True, text=True,
                           timeout=timeout)
    except subprocess.TimeoutExpired:
        return time.perf_counter() - t, None, "timeout: no answer in %ds" % timeout
    el = time.perf_counter() - t
    try:
        out = json.loads(p.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return el, None, "crash: exit %d %s" % (p.returncode, p.stderr.strip()[-100:])
    if "error" in out:
        return el, None, out["error"]
    return el, out["answer"], None


def run_case(n, a, tmp):
    """One ontology: ours, then Konclude, in this worker. Returns (report lines, record)."""
    kind = a.kind if a.kind != "mixed" else ["mixed", "counting", "data"][n % 3]
    rng = random.Random(a.seed * 1000003 + n)
    text, size = Gen(rng, kind).axioms()
    path = os.path.join(tmp, "o%d.ofn" % n)
    open(path, "w").write(text)
    el, ours, err = ours_in_child(path, a.timeout)
    kt, kres = (None, None) if a.no_konclude else konclude(path, a.konclude_timeout)
    rec = {"n": n, "el": el, "err": err, "kt": kt, "kdecided": kres is not None, "disagree": False}
    lines = []

    def keep(prefix):
        if a.keep:
            os.makedirs(a.keep, exist_ok=True)
            shutil.copy(path, os.path.join(a.keep, "%s_%d.ofn" % (prefix, n)))

    if err is not None:
        if kres is not None:
            k = "konclude decided in %.2fs" % kt
        else:
            k = "konclude no answer in %.2fs" % (kt if kt is not None else a.konclude_timeout)
        lines.append("refused #%d (%s, %d axioms) in %.2fs, %s: %s" % (n, kind, size, el, k, err))
        keep("refused")
        return lines, rec
    if kres is None:
        if not a.no_konclude:
            lines.append("not compared #%d (%s, %d axioms): konclude no answer in %.2fs" % (
                n, kind, size, kt if kt is not None else a.konclude_timeout))
        return lines, rec
    if kres == "inconsistent" or ours == "inconsistent":
        if kres != ours:
            rec["disagree"] = True
            lines.append("DISAGREE #%d on consistency: ours %s konclude %s" % (
                n, "inconsistent" if ours == "inconsistent" else "consistent",
                "inconsistent" if kres == "inconsistent" else "consistent"))
            keep("disagree")
        return lines, rec
    classes = set(EX + c[1:] for c in re.findall(r"Declaration\(Class\((:\w+)\)\)", text))
    ks, keq, kun = kres
    kp = closure(ks, keq, kun, classes)
    ou = set(ours.get("unsatisfiable", [])) - {NOTHING}
    op = closure([tuple(p) for p in ours["subsumptions"]], ours.get("equivalences", []), ou, classes)
    kun = (kun & classes)
    ou = ou & classes
    if kp != op or kun != ou:
        rec["disagree"] = True
        lines.append("DISAGREE #%d: missing %s extra %s unsat ours-only %s konclude-only %s" % (
            n, sorted(kp - op)[:3], sorted(op - kp)[:3], sorted(ou - kun), sorted(kun - ou)))
        keep("disagree")
    return lines, rec


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--kind", default="mixed")
    ap.add_argument("--keep", default=None)
    ap.add_argument("--no-konclude", action="store_true")
    ap.add_argument("--timeout", type=int, default=30)
    ap.add_argument("--konclude-timeout", type=int, default=20, help="seconds Konclude gets per ontology")
    ap.add_argument("--jobs", type=int, default=1, help="ontologies run at once (each: ours, then Konclude)")
    ap.add_argument("--only", default=None, help="comma-separated numbers to rerun (instead of 0..count-1)")
    a = ap.parse_args()
    numbers = [int(x) for x in a.only.split(",")] if a.only else list(range(a.count))
    tmp = tempfile.mkdtemp()
    refused, disagree, slow_ours, slow_k, slow_decided = {}, 0, [], [], []
    unchecked = 0  # decided by us, but Konclude gave no answer to compare with
    # Threads suffice: each case waits on its child processes.
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        for f in concurrent.futures.as_completed([pool.submit(run_case, n, a, tmp) for n in numbers]):
            lines, rec = f.result()
            for line in lines:
                print(line, flush=True)
            n, el, err, kt = rec["n"], rec["el"], rec["err"], rec["kt"]
            slow_ours.append((el, n))
            if err is None:
                slow_decided.append((el, n))
            if kt is not None and rec["kdecided"]:
                slow_k.append((kt, n))
            if err is not None:
                key = re.sub(r"\d+", "N", err)[:90]
                counts = refused.setdefault(key, [0, 0])
                counts[0] += 1
                counts[1] += rec["kdecided"] and kt < 1.0
            disagree += rec["disagree"]
            unchecked += err is None and not rec["kdecided"] and not a.no_konclude
    nref = sum(v[0] for v in refused.values())
    print("tried %d, refused %d (konclude decides %d of them in under 1 s), disagreements %d" % (
        len(numbers), nref, sum(v[1] for v in refused.values()), disagree))
    for k, v in sorted(refused.items(), key=lambda kv: -kv[1][0]):
        print("  %4d  (konclude < 1 s: %d)  %s" % (v[0], v[1], k))
    if unchecked:
        print("not compared: %d decided here that Konclude gave no answer to" % unchecked)
    slow_ours.sort(reverse=True)
    slow_k.sort(reverse=True)
    slow_decided.sort(reverse=True)
    print("slowest ours: %s" % ", ".join("#%d %.2fs" % (n, t) for t, n in slow_ours[:5]))
    print("slowest decided: %s" % ", ".join("#%d %.2fs" % (n, t) for t, n in slow_decided[:5]))
    if slow_k:
        print("slowest konclude: %s" % ", ".join("#%d %.2fs" % (n, t) for t, n in slow_k[:5]))
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
