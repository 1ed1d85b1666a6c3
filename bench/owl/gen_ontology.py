#!/usr/bin/env python3
"""Generate a large OWL 2 ontology for reader benchmarks.

The ontology is produced as a stream of axioms in a small typed tree form and
handed to one writer per syntax. Every run with the same arguments gives the
same ontology (fixed seed), so the files of all syntaxes hold the same content.

usage: gen_ontology.py OUTDIR [--classes N] [--axioms N] [--formats ofn,owx] [--seed S]

Writes OUTDIR/generated.<ext> for each format.

Tree form (shared by all writers):
  leaf    ("C"|"O"|"D"|"T"|"A"|"I"|"U", iri)   class, object property, data property,
          datatype, annotation property, named individual, bare IRI
  blank   ("B", label)                           anonymous individual
  literal ("L", lexical, datatype_iri_or_None, lang_or_None)
  node    (keyword, operand, ...)                 functional-syntax keyword and operands;
          cardinalities carry the number as an int operand first;
          Declaration holds one leaf; an axiom may start with ("Annotations", [ann, ...])
  annotation ("Annotation", ("A", prop), value)

To add a syntax, write a function (axioms, out, header) -> None and register it in WRITERS.
"""
import argparse
import os
import random
import sys
from xml.sax.saxutils import escape, quoteattr

NS = "http://example.org/bench#"
XSD = "http://www.w3.org/2001/XMLSchema#"
RDFS = "http://www.w3.org/2000/01/rdf-schema#"
OWL = "http://www.w3.org/2002/07/owl#"
ONTOLOGY_IRI = "http://example.org/bench"


def cls(i):
    return ("C", f"{NS}C{i}")


def prop(i):
    return ("O", f"{NS}p{i}")


def dprop(i):
    return ("D", f"{NS}d{i}")


def ind(i):
    return ("I", f"{NS}i{i}")


def generate(classes, axioms, seed):
    """Yield (header, axiom stream) content: declarations, then mixed axioms."""
    rnd = random.Random(seed)
    n_props = max(10, classes // 400)
    n_dprops = max(5, classes // 1000)
    n_inds = max(10, classes // 4)
    for i in range(classes):
        yield ("Declaration", cls(i))
    for i in range(n_props):
        yield ("Declaration", prop(i))
    for i in range(n_dprops):
        yield ("Declaration", dprop(i))
    for i in range(n_inds):
        yield ("Declaration", ind(i))
    yield ("Declaration", ("A", f"{NS}note"))
    for i in range(n_props // 10):
        yield ("TransitiveObjectProperty", prop(i))
    for i in range(1, n_props // 5):
        yield ("SubObjectPropertyOf", prop(i), prop(rnd.randrange(i)))
    for i in range(n_dprops):
        yield ("DataPropertyRange", dprop(i), ("T", XSD + ("integer" if i % 2 else "string")))

    def c():
        return cls(rnd.randrange(classes))

    def p():
        return prop(rnd.randrange(n_props))

    def a():
        return ind(rnd.randrange(n_inds))

    for k in range(axioms):
        r = rnd.random()
        if r < 0.30:
            # Keep the named hierarchy acyclic: subclass index above superclass index.
            sub = rnd.randrange(1, classes)
            yield ("SubClassOf", cls(sub), cls(rnd.randrange(sub)))
        elif r < 0.50:
            yield ("SubClassOf", c(), ("ObjectSomeValuesFrom", p(), c()))
        elif r < 0.55:
            yield ("EquivalentClasses", c(), ("ObjectIntersectionOf", c(), ("ObjectSomeValuesFrom", p(), c())))
        elif r < 0.58:
            yield ("DisjointClasses", c(), c())
        elif r < 0.60:
            yield ("SubClassOf", c(), ("ObjectAllValuesFrom", p(), ("ObjectUnionOf", c(), c())))
        elif r < 0.61:
            yield ("SubClassOf", c(), ("ObjectMinCardinality", rnd.randrange(1, 4), p(), c()))
        elif r < 0.62:
            yield ("SubClassOf", c(), ("DataSomeValuesFrom", dprop(rnd.randrange(n_dprops)), ("T", XSD + "integer")))
        elif r < 0.72:
            yield ("ClassAssertion", c(), a())
        elif r < 0.82:
            yield ("ObjectPropertyAssertion", p(), a(), a())
        elif r < 0.90:
            d = rnd.randrange(n_dprops)
            if d % 2:
                lit = ("L", str(rnd.randrange(100000)), XSD + "integer", None)
            else:
                lit = ("L", f"value {k} \"quoted\"", None, None)
            yield ("DataPropertyAssertion", dprop(d), a(), lit)
        else:
            subject = ("U", f"{NS}C{rnd.randrange(classes)}")
            if rnd.random() < 0.2:
                ann = ("Annotation", ("A", RDFS + "comment"), ("L", f"generated {k}", None, None))
                yield ("AnnotationAssertion", ("Annotations", [ann]), ("A", RDFS + "label"), subject,
                       ("L", f"Class number {k}", None, "en"))
            else:
                yield ("AnnotationAssertion", ("A", RDFS + "label"), subject, ("L", f"Class number {k}", None, "en"))


# ------------------------------------------------------------ functional syntax
FSS_PREFIXES = [("", NS), ("owl", OWL), ("rdfs", RDFS), ("xsd", XSD),
                ("rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#")]
ENTITY_KEYWORD = {"C": "Class", "O": "ObjectProperty", "D": "DataProperty", "T": "Datatype",
                  "A": "AnnotationProperty", "I": "NamedIndividual"}


def fss_iri(iri):
    for name, ns in FSS_PREFIXES:
        if iri.startswith(ns) and iri[len(ns):].replace("_", "a").isalnum():
            return f"{name}:{iri[len(ns):]}"
    return f"<{iri}>"


def fss_literal(lex, dt, lang):
    text = '"' + lex.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if lang:
        return f"{text}@{lang}"
    if dt:
        return f"{text}^^{fss_iri(dt)}"
    return text


def fss(t):
    if isinstance(t, int):
        return str(t)
    head = t[0]
    if head in ENTITY_KEYWORD or head == "U":
        return fss_iri(t[1])
    if head == "B":
        return f"_:{t[1]}"
    if head == "L":
        return fss_literal(t[1], t[2], t[3])
    if head == "Declaration":
        leaf = t[1]
        return f"Declaration({ENTITY_KEYWORD[leaf[0]]}({fss_iri(leaf[1])}))"
    parts = []
    for x in t[1:]:
        if isinstance(x, tuple) and x[0] == "Annotations":
            parts.extend(fss(a) for a in x[1])
        else:
            parts.append(fss(x))
    return f"{head}({' '.join(parts)})"


def write_fss(axioms, out):
    for name, ns in FSS_PREFIXES:
        out.write(f"Prefix({name}:=<{ns}>)\n")
    out.write(f"Ontology(<{ONTOLOGY_IRI}>\n")
    for ax in axioms:
        out.write(fss(ax))
        out.write("\n")
    out.write(")\n")


# ------------------------------------------------------------ OWL/XML
OWX_ELEMENT = {"C": "Class", "O": "ObjectProperty", "D": "DataProperty", "T": "Datatype",
               "A": "AnnotationProperty", "I": "NamedIndividual"}
CARDINALITIES = {"ObjectMinCardinality", "ObjectMaxCardinality", "ObjectExactCardinality",
                 "DataMinCardinality", "DataMaxCardinality", "DataExactCardinality"}


def owx(t):
    head = t[0]
    if head in OWX_ELEMENT:
        return f"<{OWX_ELEMENT[head]} IRI={quoteattr(t[1])}/>"
    if head == "U":
        return f"<IRI>{escape(t[1])}</IRI>"
    if head == "B":
        return f"<AnonymousIndividual nodeID={quoteattr(t[1])}/>"
    if head == "L":
        attrs = ""
        if t[3]:
            attrs = f' xml:lang="{t[3]}"'
        elif t[2]:
            attrs = f" datatypeIRI={quoteattr(t[2])}"
        return f"<Literal{attrs}>{escape(t[1])}</Literal>"
    args = list(t[1:])
    attrs = ""
    if head in CARDINALITIES:
        attrs = f' cardinality="{args.pop(0)}"'
    inner = []
    for x in args:
        if isinstance(x, tuple) and x[0] == "Annotations":
            inner.extend(owx(a) for a in x[1])
        else:
            inner.append(owx(x))
    return f"<{head}{attrs}>{''.join(inner)}</{head}>"


def write_owx(axioms, out):
    out.write('<?xml version="1.0"?>\n')
    out.write(f'<Ontology xmlns="{OWL}" ontologyIRI="{ONTOLOGY_IRI}">\n')
    for name, ns in FSS_PREFIXES:
        out.write(f'  <Prefix name="{name}" IRI="{ns}"/>\n')
    for ax in axioms:
        out.write("  ")
        out.write(owx(ax))
        out.write("\n")
    out.write("</Ontology>\n")


# format name -> (file extension, writer)
WRITERS = {
    "ofn": ("ofn", write_fss),
    "owx": ("owx", write_owx),
}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir")
    ap.add_argument("--classes", type=int, default=200000)
    ap.add_argument("--axioms", type=int, default=500000)
    ap.add_argument("--formats", default=",".join(WRITERS))
    ap.add_argument("--seed", type=int, default=20261214)
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    for fmt in args.formats.split(","):
        if fmt not in WRITERS:
            sys.exit(f"unknown format {fmt}; known: {', '.join(WRITERS)}")
        ext, writer = WRITERS[fmt]
        path = os.path.join(args.outdir, f"generated.{ext}")
        with open(path, "w", encoding="utf-8", buffering=1 << 20) as out:
            writer(generate(args.classes, args.axioms, args.seed), out)
        print(f"{path}: {os.path.getsize(path)} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
