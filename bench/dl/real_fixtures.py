#!/usr/bin/env python3
"""Classifies the real ontologies of ../shared/data/real/ and compares each
taxonomy with its expected one (closure of SubClassOf / EquivalentClasses
over named classes; unsatisfiable classes stand equivalent to owl:Nothing).

    PYTHONPATH=build/dev/python python3 bench/dl/real_fixtures.py \
        [--profile dl|auto] [--runs 3] [--rename] [--konclude] [NAME ...]

--rename classifies a copy whose IRIs are all replaced by opaque ones (the
answer must not depend on names). --konclude also times
`Konclude classification -i FILE -w 2` (a development oracle, never a
dependency) on the same file. Times are the minimum over --runs runs of
load + classify.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

DATA = os.environ.get("KAVRENDIL_REAL_DATA",
                      os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "data", "real"))
if not os.path.isdir(DATA):
    DATA = "/work/shared/data/real"
NAMES = ["pizza", "wine", "galen-ians-full-undoctored", "dolce_all", "propreo"]
THING = "http://www.w3.org/2002/07/owl#Thing"
NOTHING = "http://www.w3.org/2002/07/owl#Nothing"


def expected_taxonomy(path):
    """(pairs, unsat) from the expected functional-syntax taxonomy."""
    text = open(path, encoding="utf-8").read()
    prefixes = dict(re.findall(r"Prefix\(\s*([\w-]*:)=<([^>]*)>\s*\)", text))
    prefixes.setdefault("owl:", "http://www.w3.org/2002/07/owl#")

    def iri(tok):
        if tok.startswith("<"):
            return tok[1:-1]
        p, _, local = tok.partition(":")
        return prefixes[p + ":"] + local

    tok = r"(<[^>]*>|[\w-]*:[^\s()]*)"
    subs = [(iri(a), iri(b)) for a, b in re.findall(r"SubClassOf\(\s*" + tok + r"\s+" + tok + r"\s*\)", text)]
    eqs = [[iri(t) for t in re.findall(tok, body)] for body in re.findall(r"EquivalentClasses\(([^)]*)\)", text)]
    classes = set(iri(t) for t in re.findall(r"Declaration\(\s*Class\(\s*" + tok + r"\s*\)\s*\)", text))
    return closure(classes, subs, eqs)


def closure(classes, subs, eqs):
    up = {}
    for a, b in subs:
        up.setdefault(a, set()).add(b)
        classes.update((a, b))
    for g in eqs:
        classes.update(g)
        for a in g:
            for b in g:
                if a != b:
                    up.setdefault(a, set()).add(b)
    unsat = set()
    for g in eqs:
        if NOTHING in g:
            unsat.update(x for x in g if x != NOTHING)
    pairs = set()
    for c in classes:
        if c in unsat or c in (THING, NOTHING):
            continue
        seen, todo = set(), [c]
        while todo:
            x = todo.pop()
            for y in up.get(x, ()):
                if y not in seen:
                    seen.add(y)
                    todo.append(y)
        pairs.update((c, y) for y in seen if y not in (THING, NOTHING, c))
    return pairs, unsat


def ours(result):
    classes = set()
    subs = [tuple(p) for p in result["subsumptions"]]
    eqs = [list(g) for g in result.get("equivalences", [])]
    unsat = set(result.get("unsatisfiable", []))
    pairs, _ = closure(classes, subs, eqs)
    return set(p for p in pairs if p[0] not in unsat and p[1] not in unsat), unsat - {NOTHING}


def renamed_copy(path, out_dir):
    """The file with every http(s) IRI replaced by an opaque one (same structure)."""
    text = open(path, encoding="utf-8").read()
    keep = ("http://www.w3.org/",)
    mapping = {}

    def sub(m):
        s = m.group(0)
        if s.startswith(keep):
            return s
        if s not in mapping:
            mapping[s] = "http://renamed.example/n%d/x" % len(mapping)
        return mapping[s]

    # Full IRIs with a fragment or path local part; namespaces used as
    # xml:base / entity prefixes are renamed as a whole, which keeps their
    # local names but changes every IRI.
    # "]" ends an IRI too: "...?cell]]>" closes a CDATA section in PROPreO.
    out = re.sub(r"https?://[^\s\"'<>)\]]+", sub, text)
    dest = os.path.join(out_dir, os.path.basename(path))
    open(dest, "w", encoding="utf-8").write(out)
    return dest, {v: k for k, v in mapping.items()}


def run_ours(path, profile, budget):
    import _kavrendil
    t = time.perf_counter()
    r = _kavrendil.Reasoner(path=path, profile=profile, trusted=True, budget_secs=budget, lenient=True)
    res = r.classify()
    return time.perf_counter() - t, res


def run_konclude(path):
    exe = shutil.which("Konclude")
    if not exe:
        return None
    with tempfile.TemporaryDirectory() as d:
        # Its RDF/XML reader refuses a repeated rdf:ID (wine) and one that is
        # no NCName (GALEN): rdf:about="#X" names the same IRI.
        text = open(path, encoding="utf-8").read()
        src = os.path.join(d, "in.owl")
        open(src, "w", encoding="utf-8").write(re.sub(r'rdf:ID="([^"]*)"', r'rdf:about="#\1"', text))
        t = time.perf_counter()
        subprocess.run([exe, "classification", "-i", src, "-o", os.path.join(d, "out.owl"), "-w", "2"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        return time.perf_counter() - t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--profile", default="dl")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--budget", type=int, default=600)
    ap.add_argument("--rename", action="store_true")
    ap.add_argument("--konclude", action="store_true")
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()
    names = a.names or NAMES
    tmp = tempfile.mkdtemp()
    ratios = []
    for name in names:
        src = os.path.join(DATA, name + ".owl")
        exp_pairs, exp_unsat = expected_taxonomy(os.path.join(DATA, name + ".expected.ofn"))
        path, back = (renamed_copy(src, tmp) if a.rename else (src, {}))
        best, verdict = None, ""
        for _ in range(a.runs):
            try:
                t, res = run_ours(path, a.profile, a.budget)
            except Exception as e:  # noqa: BLE001 - a bench reports every failure
                verdict = "%s: %s" % (type(e).__name__, str(e)[:120])
                break
            best = t if best is None else min(best, t)
            pairs, unsat = ours(res)
            if back:
                def orig(x):
                    for k, v in sorted(back.items(), key=lambda kv: -len(kv[0])):
                        if x.startswith(k):
                            return v + x[len(k):]
                    return x
                # Two renamed IRIs of one entity (a full IRI and one read
                # against the renamed base) come back as one: no self pair.
                pairs = set((orig(x), orig(y)) for x, y in pairs if orig(x) != orig(y))
                unsat = set(orig(x) for x in unsat)
            missing = exp_pairs - pairs
            extra = pairs - exp_pairs
            verdict = "ok" if not missing and not extra and unsat == exp_unsat else (
                "DIFF missing=%d extra=%d unsat ours=%d expected=%d" % (len(missing), len(extra), len(unsat),
                                                                         len(exp_unsat)))
            if verdict != "ok":
                for p in sorted(missing)[:5]:
                    print("   missing", p)
                for p in sorted(extra)[:5]:
                    print("   extra", p)
                for u in sorted(unsat ^ exp_unsat)[:5]:
                    print("   unsat differs", u)
                break
        kt = None
        if a.konclude:
            ks = [run_konclude(src) for _ in range(a.runs)]
            kt = min(k for k in ks if k is not None) if all(k is not None for k in ks) else None
        line = "%-28s ours %s  %s" % (name, "%8.3f s" % best if best is not None else "     n/a", verdict)
        if kt is not None:
            line += "  konclude %.3f s" % kt
            if best is not None and verdict == "ok":
                ratios.append(best / kt)
                line += "  ratio %.2f" % (best / kt)
        print(line, flush=True)
    if ratios and len(ratios) == len(names):
        g = 1.0
        for r in ratios:
            g *= r
        print("geometric mean ratio ours/konclude: %.3f" % g ** (1.0 / len(ratios)))
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
