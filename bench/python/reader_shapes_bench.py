#!/usr/bin/env python3
"""Load times of the inputs that once cost more than linear time in the
RDF/XML reader and its passes, and of the shapes the rule roads once paid
cubic time for. Every input is generated here (fixed shapes, no randomness).

usage: PYTHONPATH=build/dev/python python3 bench/python/reader_shapes_bench.py [--only NAME,...] [--scale 1.0]

Rows (seconds, then what the call gave back or the error's first words):
  quotes            '<' and 200 KB of '"' in one tag (refused)
  amps              an xmlns value of 200 KB of '&' with no ';'
  manifest          a 3 MB test-manifest-like document: 1,500 cases, each with
                    typed data values and an escaped RDF/XML premise literal
  data_assertions   100,001 data property assertions in RDF/XML, and the same in
                    functional syntax
  rl_chain          a transitive property over a chain of 1,000 individuals, "rl"
  rdfs_chain        a subclass chain of 1,000 classes, each with an instance, "rdfs"
  same_as_clique    an owl:sameAs clique of 1,000 individuals, "rl"
Not a test: it asserts nothing and prints a table.
"""
import argparse
import os
import sys
import tempfile
import time

RDF_HEAD = ('<?xml version="1.0"?>\n'
            '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"\n'
            '         xmlns:rdfs="http://www.w3.org/2000/01/rdf-schema#"\n'
            '         xmlns:owl="http://www.w3.org/2002/07/owl#"\n'
            '         xmlns:xsd="http://www.w3.org/2001/XMLSchema#"\n'
            '         xmlns:test="http://www.w3.org/2007/OWL/testOntology#"\n'
            '         xmlns:ex="http://example.org/b#"\n'
            '         xml:base="http://example.org/b">\n'
            '<owl:Ontology rdf:about="http://example.org/b"/>\n')
RDF_TAIL = '</rdf:RDF>\n'
EX = "http://example.org/b#"


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def quotes(scale):
    return "<" + '"' * int(200_000 * scale)


def amps(scale):
    return RDF_HEAD.replace('xmlns:ex="', 'xmlns:ex="' + "&" * int(200_000 * scale)) + RDF_TAIL


def manifest(scale):
    premise = ('<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" '
               'xmlns:owl="http://www.w3.org/2002/07/owl#" xml:base="http://example.org/p">\n'
               '<owl:Class rdf:about="#A"><rdfs:subClassOf><owl:Restriction>'
               '<owl:onProperty rdf:resource="#p"/><owl:someValuesFrom rdf:resource="#B"/>'
               '</owl:Restriction></rdfs:subClassOf></owl:Class>\n'
               '<owl:ObjectProperty rdf:about="#p"/>\n</rdf:RDF>\n')
    parts = [RDF_HEAD,
             '<owl:DatatypeProperty rdf:about="http://www.w3.org/2007/OWL/testOntology#identifier"/>\n',
             '<owl:DatatypeProperty rdf:about="http://www.w3.org/2007/OWL/testOntology#rdfXmlPremise"/>\n',
             '<owl:ObjectProperty rdf:about="http://www.w3.org/2007/OWL/testOntology#status"/>\n']
    for i in range(int(1500 * scale)):
        parts.append(
            f'<test:TestCase rdf:about="#case{i}">\n'
            f'  <rdf:type rdf:resource="http://www.w3.org/2007/OWL/testOntology#ConsistencyTest"/>\n'
            f'  <test:identifier rdf:datatype="http://www.w3.org/2001/XMLSchema#string">case-{i}</test:identifier>\n'
            f'  <rdfs:comment>Case {i}: a restriction on a class.</rdfs:comment>\n'
            f'  <test:status rdf:resource="http://www.w3.org/2007/OWL/testOntology#Approved"/>\n'
            f'  <test:rdfXmlPremise rdf:datatype="http://www.w3.org/2001/XMLSchema#string">'
            f'{escape(premise * 3)}</test:rdfXmlPremise>\n'
            f'</test:TestCase>\n')
    parts.append(RDF_TAIL)
    return "".join(parts)


def data_assertions_rdf(n):
    parts = [RDF_HEAD, '<owl:DatatypeProperty rdf:about="#v"/>\n']
    for i in range(n):
        parts.append(f'<rdf:Description rdf:about="#i{i}"><ex:v rdf:datatype='
                     f'"http://www.w3.org/2001/XMLSchema#integer">{i}</ex:v></rdf:Description>\n')
    parts.append(RDF_TAIL)
    return "".join(parts)


def data_assertions_ofn(n):
    lines = [f"Prefix(:=<{EX}>)", "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)",
             f"Ontology(<http://example.org/b>", "Declaration(DataProperty(:v))"]
    for i in range(n):
        lines.append(f"Declaration(NamedIndividual(:i{i}))")
        lines.append(f'DataPropertyAssertion(:v :i{i} "{i}"^^xsd:integer)')
    lines.append(")")
    return "\n".join(lines) + "\n"


def ofn(body):
    return f"Prefix(:=<{EX}>)\nOntology(<http://example.org/b>\n" + "\n".join(body) + "\n)\n"


def rl_chain(n):
    body = ["Declaration(ObjectProperty(:r))", "TransitiveObjectProperty(:r)"]
    body += [f"ObjectPropertyAssertion(:r :i{i} :i{i + 1})" for i in range(n)]
    return ofn(body)


def rdfs_chain(n):
    body = [f"SubClassOf(:C{i + 1} :C{i})" for i in range(n)]
    body += [f"ClassAssertion(:C{i} :i{i})" for i in range(n + 1)]
    return ofn(body)


def same_as_clique(n):
    body = [f"ObjectPropertyAssertion(:r :i{i} :i{(i + 1) % n})" for i in range(n)]
    body += [f"SameIndividual(:i{i} :i{i + 1})" for i in range(n - 1)]
    body += [f"ClassAssertion(:C :i{i})" for i in range(n)]
    return ofn(body)


def timed(call):
    start = time.perf_counter()
    try:
        result = call()
    except Exception as e:  # the row shows the error instead
        result = f"{type(e).__name__}: {str(e)[:70]}"
    return time.perf_counter() - start, result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", default="")
    ap.add_argument("--scale", type=float, default=1.0)
    args = ap.parse_args()
    import _kavrendil as kv
    only = set(filter(None, args.only.split(",")))
    tmp = tempfile.mkdtemp(prefix="kv-shapes-")

    def write(name, text):
        with open(os.path.join(tmp, name), "w") as f:
            f.write(text)
        return name

    def load(name):
        meta = kv.Reasoner.load_in(tmp, name).parse_meta
        return f"{meta['mapped_axiom_count']} axioms mapped, {meta['skipped_axiom_count']} skipped"

    def reason(name, profile):
        def run():
            r = kv.Reasoner(ontology=kv.Ontology.load_in(tmp, name), profile=profile)
            c = r.check_consistency()
            t = r.classify()
            return f"consistent={c['consistent']} inferred={t.get('inferred_axioms')} final={t.get('final_axiom_count')}"
        return run

    n = int(1000 * args.scale)
    rows = [
        ("quotes", lambda: load(write("quotes.rdf", quotes(args.scale)))),
        ("amps", lambda: load(write("amps.rdf", amps(args.scale)))),
        ("manifest", lambda: load(write("manifest.rdf", manifest(args.scale)))),
        ("data_assertions_rdf", lambda: load(write("data.rdf", data_assertions_rdf(int(100_001 * args.scale))))),
        ("data_assertions_ofn", lambda: load(write("data.ofn", data_assertions_ofn(int(100_001 * args.scale))))),
        ("rl_chain", lambda: reason(write("chain.ofn", rl_chain(n)), "rl")()),
        ("rdfs_chain", lambda: reason(write("subchain.ofn", rdfs_chain(n)), "rdfs")()),
        ("same_as_clique", lambda: reason(write("clique.ofn", same_as_clique(n)), "rl")()),
    ]
    for name, call in rows:
        if only and not any(name.startswith(o) for o in only):
            continue
        secs, result = timed(call)
        print(f"{name:22s} {secs:8.3f} s  {result}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
