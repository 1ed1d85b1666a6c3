#!/usr/bin/env python3
"""The OWL 2 EL cases of the W3C conformance suite classified under "auto",
on the suite's files and on copies whose IRIs are all renamed (kept outside
the repository), against "el" and "dl" on the same premise.

usage: PYTHONPATH=build/dev/python python3 bench/hybrid/el_suite_renamed.py
           [--suite /work/shared/data/owl2-conformance] [--dir /tmp/kv-el-suite]
           [--dl-budget 30] [--only NAME]

Cases: every direct-semantics case the manifest puts in OWL 2 EL, without
imports. A functional-syntax premise is renamed whole: every IRI outside the
OWL, RDF, RDFS and XSD vocabularies becomes a fresh one (namespace and local
name), so nothing keyed on a case's names or IRIs can answer it. An RDF/XML
premise gets a fresh namespace for every such IRI (each "http://" that does
not start one of those vocabularies becomes "http://renamed.example.org/x/",
entity declarations and xml:base included); local names stay.

Each row: whether classify() under "auto" lists subsumptions, whether its
taxonomy (pairs, groups, unsatisfiable classes) equals the one of "el" and of
"dl" (under --dl-budget seconds; "-" when "dl" declines), and whether the
renamed copy's taxonomy, mapped back, equals the original's. Where the
case's conclusion (or non-conclusion) in functional syntax states only
subsumptions or equivalences between named classes, "concl" says whether the
"auto" taxonomy entails it (or, for a non-conclusion, does not).
Not a test: it asserts nothing; the exit status is 1 when a row differs.
"""
import argparse
import json
import os
import re
import sys
import warnings

VOCAB = (
    "http://www.w3.org/2002/07/owl#",
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
    "http://www.w3.org/2000/01/rdf-schema#",
    "http://www.w3.org/2001/XMLSchema#",
)
FRESH = "http://renamed.example.org/"

OFN_TOKEN = re.compile(r'"(?:[^"\\]|\\.)*"|<[^>]*>|#[^\n]*|[A-Za-z_][\w.\-]*:[^\s()"<>]*|:[^\s()"<>]*|\s+|.')
OFN_PREFIX = re.compile(r'Prefix\(\s*([A-Za-z_][\w.\-]*)?:\s*=\s*<([^>]*)>\s*\)')
DEFAULT_PREFIXES = {"owl": VOCAB[0], "rdf": VOCAB[1], "rdfs": VOCAB[2], "xsd": VOCAB[3]}


class Renamer:
    def __init__(self):
        self.forward = {}
        self.back = {}

    def __call__(self, iri):
        if iri.startswith(VOCAB):
            return iri
        if iri not in self.forward:
            new = f"{FRESH}o{len(self.forward)}#e{len(self.forward)}"
            self.forward[iri] = new
            self.back[new] = iri
        return self.forward[iri]


def rename_ofn(text, rename):
    prefixes = dict(DEFAULT_PREFIXES)
    for name, iri in OFN_PREFIX.findall(text):
        prefixes[name or ""] = iri
    text = OFN_PREFIX.sub("", text)
    out = []
    for tok in OFN_TOKEN.findall(text):
        if tok.startswith("<"):
            out.append(f"<{rename(tok[1:-1])}>")
        elif tok.startswith("#"):
            continue
        elif ":" in tok and not tok.startswith('"') and (tok[0] == ":" or tok[0].isalpha() or tok[0] == "_"):
            pre, local = tok.split(":", 1)
            if pre == "_" or pre not in prefixes:
                out.append(tok)
            else:
                out.append(f"<{rename(prefixes[pre] + local)}>")
        else:
            out.append(tok)
    return "".join(out)


def rename_rdf(text):
    def sub(m):
        rest = text[m.start():]
        return m.group(0) if rest.startswith(VOCAB) else FRESH + "x/"
    return re.sub(r"http://", sub, text)


def unrename_rdf(iri):
    return "http://" + iri[len(FRESH + "x/"):] if iri.startswith(FRESH + "x/") else iri


def taxonomy(kv, path, profile, budget=None):
    kwargs = {"path": path, "profile": profile, "trusted": True}
    if budget:
        kwargs["budget_secs"] = budget
    r = kv.Reasoner(**kwargs)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        out = r.classify()
    return out


def normal(out, back=lambda x: x):
    if "subsumptions" not in out:
        return None
    return (frozenset((back(a), back(b)) for a, b in out["subsumptions"]),
            frozenset(frozenset(back(x) for x in g) for g in out.get("equivalences", [])),
            frozenset(back(x) for x in out.get("unsatisfiable", [])))


def entails(norm, sub, sup):
    pairs, groups, unsat = norm
    if sub in unsat or sub == sup or sup == "http://www.w3.org/2002/07/owl#Thing":
        return True
    if sup == "http://www.w3.org/2002/07/owl#Nothing":
        return False
    up = {}
    for a, b in pairs:
        up.setdefault(a, set()).add(b)
    for g in groups:
        for a in g:
            up.setdefault(a, set()).update(g)
    seen, stack = {sub}, [sub]
    while stack:
        for b in up.get(stack.pop(), ()):
            if b == sup:
                return True
            if b not in seen:
                seen.add(b)
                stack.append(b)
    return False


CLASS_AXIOM = re.compile(r"^\s*(SubClassOf|EquivalentClasses)\((.*)\)\s*$")


def class_claims(path):
    """(sub, sup) pairs a conclusion states, or None unless it states only
    subsumptions/equivalences between named classes."""
    text = open(path).read()
    prefixes = dict(DEFAULT_PREFIXES)
    for name, iri in OFN_PREFIX.findall(text):
        prefixes[name or ""] = iri
    body = OFN_PREFIX.sub("", text)
    claims = []
    for line in body.splitlines():
        line = line.strip()
        if not line or line.startswith(("#", "Ontology(", ")", "Declaration(")):
            continue
        m = CLASS_AXIOM.match(line)
        if not m:
            return None
        names = []
        for tok in m.group(2).split():
            if tok.startswith("<") and tok.endswith(">"):
                names.append(tok[1:-1])
            elif ":" in tok and "(" not in tok and ")" not in tok:
                pre, local = tok.split(":", 1)
                if pre not in prefixes:
                    return None
                names.append(prefixes[pre] + local)
            else:
                return None
        if m.group(1) == "SubClassOf" and len(names) == 2:
            claims.append((names[0], names[1]))
        elif m.group(1) == "EquivalentClasses" and len(names) >= 2:
            claims += [(a, b) for a in names for b in names if a != b]
        else:
            return None
    return claims or None


RDF = "{http://www.w3.org/1999/02/22-rdf-syntax-ns#}"
RDFS = "{http://www.w3.org/2000/01/rdf-schema#}"
OWLNS = "{http://www.w3.org/2002/07/owl#}"
XMLBASE = "{http://www.w3.org/XML/1998/namespace}base"


def class_claims_rdf(path):
    """The same for an RDF/XML conclusion: named classes with only
    rdfs:subClassOf / owl:equivalentClass to named classes."""
    import urllib.parse
    import xml.etree.ElementTree as ET
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError:
        return None
    base = root.get(XMLBASE, "")
    iri = lambda ref: urllib.parse.urljoin(base, ref)
    claims = []
    for node in root:
        if node.tag == OWLNS + "Ontology":
            continue
        if node.tag not in (OWLNS + "Class", RDF + "Description") or node.get(RDF + "about") is None:
            return None
        sub = iri(node.get(RDF + "about"))
        for prop in node:
            target = prop.get(RDF + "resource")
            if prop.tag == RDF + "type" and target == OWLNS[1:-1] + "Class":
                continue
            if target is None or len(prop) or prop.tag not in (RDFS + "subClassOf", OWLNS + "equivalentClass"):
                return None
            claims.append((sub, iri(target)))
            if prop.tag == OWLNS + "equivalentClass":
                claims.append((iri(target), sub))
    return claims or None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--suite", default="/work/shared/data/owl2-conformance")
    p.add_argument("--dir", default="/tmp/kv-el-suite")
    p.add_argument("--dl-budget", type=float, default=30)
    p.add_argument("--only", default="")
    args = p.parse_args()
    import _kavrendil as kv
    manifest = json.load(open(os.path.join(args.suite, "manifest.json")))
    cases = [c for c in manifest if "EL" in c["profiles"] and "DIRECT" in c["semantics"] and not c["imports"]
             and (not args.only or args.only in c["dir"])]
    os.makedirs(args.dir, exist_ok=True)
    print(f"{'case':<58} {'subs':>4} {'=el':>4} {'=dl':>4} {'renamed':>7} {'concl':>5}")
    bad = 0
    counts = {"cases": 0, "taxonomy cases": 0}
    for c in cases:
        folder = os.path.join(args.suite, c["dir"])
        ofn = os.path.join(folder, "premise.ofn")
        rdf = os.path.join(folder, "premise.rdf")
        if not os.path.exists(ofn) and not os.path.exists(rdf):
            continue
        counts["cases"] += 1
        row = {"subs": "-", "el": "-", "dl": "-", "renamed": "-", "concl": "-"}
        try:
            premise = ofn if os.path.exists(ofn) else rdf
            try:
                auto = taxonomy(kv, premise, "auto")
            except kv.ParseError:
                # An ill-typed functional-syntax premise (the case is about
                # its RDF mapping): the RDF/XML one, if any.
                if premise == rdf or not os.path.exists(rdf):
                    raise
                premise = rdf
                auto = taxonomy(kv, premise, "auto")
            mine = normal(auto)
            row["subs"] = "yes" if mine is not None else "NO"
            try:
                row["el"] = "yes" if normal(taxonomy(kv, premise, "el")) == mine else "NO"
            except Exception as e:  # the EL road may refuse what it does not read
                row["el"] = "-"
            try:
                row["dl"] = "yes" if normal(taxonomy(kv, premise, "dl", args.dl_budget)) == mine else "NO"
            except Exception:
                row["dl"] = "-"
            copy = os.path.join(args.dir, c["dir"] + os.path.splitext(premise)[1])
            if premise == ofn:
                ren = Renamer()
                open(copy, "w").write(rename_ofn(open(ofn).read(), ren))
                back = lambda x: ren.back.get(x, x)
            else:
                open(copy, "w").write(rename_rdf(open(rdf).read()))
                back = unrename_rdf
            renamed = normal(taxonomy(kv, copy, "auto"), back)
            row["renamed"] = "yes" if renamed == mine else "NO"
            for role, expected in (("conclusion", True), ("nonconclusion", False)):
                f = os.path.join(folder, role + ".ofn")
                claims = class_claims(f) if os.path.exists(f) and mine is not None else None
                f = os.path.join(folder, role + ".rdf")
                if claims is None and os.path.exists(f) and mine is not None:
                    claims = class_claims_rdf(f)
                if claims:
                    counts["taxonomy cases"] += 1
                    held = all(entails(mine, a, b) for a, b in claims)
                    held_renamed = renamed is not None and all(entails(renamed, a, b) for a, b in claims)
                    ok = (held if expected else not held) and held == held_renamed
                    row["concl"] = "yes" if ok else "NO"
        except Exception as e:
            row["subs"] = f"ERR {type(e).__name__}: {e}"[:60]
        if "NO" in row.values() or row["subs"].startswith("ERR"):
            bad += 1
        print(f"{c['dir'][:58]:<58} {row['subs']:>4} {row['el']:>4} {row['dl']:>4} {row['renamed']:>7} {row['concl']:>5}",
              flush=True)
    print(f"{counts['cases']} cases, {counts['taxonomy cases']} with a class-taxonomy conclusion; {bad} rows differ")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
