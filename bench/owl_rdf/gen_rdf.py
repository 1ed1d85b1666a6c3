#!/usr/bin/env python3
"""Write an OWL 2 functional-syntax ontology as RDF: Turtle and RDF/XML.

The functional text is read with the reader of bench/owl/ofn_to_owx.py and
written through the OWL 2 mapping to RDF graphs (axioms to triples,
expressions to blank-node structures and lists, annotated axioms reified).
The input is either an existing .ofn document (for example one written by the
OWL benchmark generator, so all four syntaxes hold the same ontology) or one
generated here with --generate.

usage:
  gen_rdf.py input.ofn out_prefix           writes out_prefix.ttl and out_prefix.rdf
  gen_rdf.py --generate CLASSES AXIOMS out_prefix
                                            also writes out_prefix.ofn first

The benchmark ontology of the other readers:
  python3 bench/owl/gen_ontology.py OUT --formats ofn
  python3 bench/owl_rdf/gen_rdf.py OUT/generated.ofn OUT/generated
"""
import os
import random
import sys
from xml.sax.saxutils import escape, quoteattr

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "owl"))
from ofn_to_owx import Leaf, Node, parse  # noqa: E402

RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
RDFS = "http://www.w3.org/2000/01/rdf-schema#"
OWL = "http://www.w3.org/2002/07/owl#"
XSD = "http://www.w3.org/2001/XMLSchema#"
SWRL = "http://www.w3.org/2003/11/swrl#"

CHARACTERISTIC = {
    "FunctionalObjectProperty": "FunctionalProperty", "FunctionalDataProperty": "FunctionalProperty",
    "InverseFunctionalObjectProperty": "InverseFunctionalProperty",
    "ReflexiveObjectProperty": "ReflexiveProperty", "IrreflexiveObjectProperty": "IrreflexiveProperty",
    "SymmetricObjectProperty": "SymmetricProperty", "AsymmetricObjectProperty": "AsymmetricProperty",
    "TransitiveObjectProperty": "TransitiveProperty",
}
DECLARED = {"Class": OWL + "Class", "Datatype": RDFS + "Datatype", "ObjectProperty": OWL + "ObjectProperty",
            "DataProperty": OWL + "DatatypeProperty", "AnnotationProperty": OWL + "AnnotationProperty",
            "NamedIndividual": OWL + "NamedIndividual"}
BOOLEAN = {"ObjectIntersectionOf": ("intersectionOf", "Class"), "ObjectUnionOf": ("unionOf", "Class"),
           "ObjectOneOf": ("oneOf", "Class"), "DataIntersectionOf": ("intersectionOf", "Datatype"),
           "DataUnionOf": ("unionOf", "Datatype"), "DataOneOf": ("oneOf", "Datatype")}
CARD = {"Min": ("minCardinality", "minQualifiedCardinality"), "Max": ("maxCardinality", "maxQualifiedCardinality"),
        "Exact": ("cardinality", "qualifiedCardinality")}
ATOMS = {"ClassAtom": ("ClassAtom", "classPredicate"), "DataRangeAtom": ("DataRangeAtom", "dataRange"),
         "ObjectPropertyAtom": ("IndividualPropertyAtom", "propertyPredicate"),
         "DataPropertyAtom": ("DatavaluedPropertyAtom", "propertyPredicate"),
         "SameIndividualAtom": ("SameIndividualAtom", None),
         "DifferentIndividualsAtom": ("DifferentIndividualsAtom", None)}

# Terms: ("i", iri) | ("b", label) | ("l", lexical, lang, datatype-iri)


class Mapper:
    def __init__(self, prefixes):
        self.prefixes = dict(prefixes)
        self.triples = []
        self.blanks = 0
        self.variables = set()

    # ----- terms
    def iri(self, leaf):
        if leaf.kind == "iri":
            return leaf.text
        name, _, local = leaf.text.partition(":")
        return self.prefixes[name] + local

    def fresh(self):
        self.blanks += 1
        return ("b", "n%d" % self.blanks)

    def add(self, s, p, o):
        self.triples.append((s, p, o))

    def term(self, x):
        if isinstance(x, Leaf):
            if x.kind == "blank":
                return ("b", "a" + x.text)
            if x.kind == "literal":
                return ("l", x.text, x.lang, self.iri(x.datatype) if x.datatype is not None else None)
            return ("i", self.iri(x))
        return self.expr(x)

    def lst(self, items):
        head = ("i", RDF + "nil")
        for item in reversed(items):
            cell = self.fresh()
            self.add(cell, ("i", RDF + "first"), item)
            self.add(cell, ("i", RDF + "rest"), head)
            head = cell
        return head

    def typed(self, kind):
        x = self.fresh()
        self.add(x, ("i", RDF + "type"), ("i", (OWL if kind != "Datatype" else RDFS) + kind))
        return x

    # ----- expressions
    def expr(self, n):
        h, a = n.head, n.args
        if h in ("Class", "Datatype", "ObjectProperty", "DataProperty", "AnnotationProperty", "NamedIndividual"):
            return self.term(a[0])
        if h in BOOLEAN:
            pred, kind = BOOLEAN[h]
            x = self.typed(kind)
            self.add(x, ("i", OWL + pred), self.lst([self.term(y) for y in a]))
            return x
        if h == "ObjectComplementOf":
            x = self.typed("Class")
            self.add(x, ("i", OWL + "complementOf"), self.term(a[0]))
            return x
        if h == "DataComplementOf":
            x = self.typed("Datatype")
            self.add(x, ("i", OWL + "datatypeComplementOf"), self.term(a[0]))
            return x
        if h == "ObjectInverseOf":
            x = self.fresh()
            self.add(x, ("i", OWL + "inverseOf"), self.term(a[0]))
            return x
        if h == "DatatypeRestriction":
            x = self.typed("Datatype")
            self.add(x, ("i", OWL + "onDatatype"), self.term(a[0]))
            facets = []
            for i in range(1, len(a), 2):
                f = self.fresh()
                self.add(f, ("i", self.iri(a[i])), self.term(a[i + 1]))
                facets.append(f)
            self.add(x, ("i", OWL + "withRestrictions"), self.lst(facets))
            return x
        x = self.typed("Restriction")
        if h in ("ObjectSomeValuesFrom", "ObjectAllValuesFrom", "DataSomeValuesFrom", "DataAllValuesFrom"):
            pred = "someValuesFrom" if "Some" in h else "allValuesFrom"
            if len(a) > 2:
                self.add(x, ("i", OWL + "onProperties"), self.lst([self.term(p) for p in a[:-1]]))
            else:
                self.add(x, ("i", OWL + "onProperty"), self.term(a[0]))
            self.add(x, ("i", OWL + pred), self.term(a[-1]))
        elif h in ("ObjectHasValue", "DataHasValue"):
            self.add(x, ("i", OWL + "onProperty"), self.term(a[0]))
            self.add(x, ("i", OWL + "hasValue"), self.term(a[1]))
        elif h == "ObjectHasSelf":
            self.add(x, ("i", OWL + "onProperty"), self.term(a[0]))
            self.add(x, ("i", OWL + "hasSelf"), ("l", "true", None, XSD + "boolean"))
        else:
            bound = "Min" if "Min" in h else "Max" if "Max" in h else "Exact"
            n_lit = ("l", a[0].text, None, XSD + "nonNegativeInteger")
            self.add(x, ("i", OWL + "onProperty"), self.term(a[1]))
            if len(a) > 2:
                self.add(x, ("i", OWL + CARD[bound][1]), n_lit)
                on = "onClass" if h.startswith("Object") else "onDataRange"
                self.add(x, ("i", OWL + on), self.term(a[2]))
            else:
                self.add(x, ("i", OWL + CARD[bound][0]), n_lit)
        return x

    # ----- annotations
    def annotate(self, subject, anns):
        for ann in anns:
            nested = [y for y in ann.args if isinstance(y, Node) and y.head == "Annotation"]
            prop, value = [y for y in ann.args if not (isinstance(y, Node) and y.head == "Annotation")]
            p, v = ("i", self.iri(prop)), self.term(value)
            self.add(subject, p, v)
            if nested:
                self.reify(subject, p, v, nested, "Annotation")

    def reify(self, s, p, o, anns, kind="Axiom"):
        r = self.fresh()
        self.add(r, ("i", RDF + "type"), ("i", OWL + kind))
        self.add(r, ("i", OWL + "annotatedSource"), s)
        self.add(r, ("i", OWL + "annotatedProperty"), p)
        self.add(r, ("i", OWL + "annotatedTarget"), o)
        self.annotate(r, anns)

    def main(self, s, p, o, anns):
        p = ("i", p)
        self.add(s, p, o)
        if anns:
            self.reify(s, p, o, anns)

    def nary(self, kind, members, anns):
        x = self.fresh()
        self.add(x, ("i", RDF + "type"), ("i", OWL + kind))
        self.add(x, ("i", OWL + "members"), self.lst(members))
        self.annotate(x, anns)

    def pairwise(self, pred, ops, anns):
        for i in range(len(ops) - 1):
            self.main(ops[i], pred, ops[i + 1], anns)

    # ----- rules
    def arg(self, x):
        if isinstance(x, Node) and x.head == "Variable":
            v = ("i", self.iri(x.args[0]))
            if v not in self.variables:
                self.variables.add(v)
                self.add(v, ("i", RDF + "type"), ("i", SWRL + "Variable"))
            return v
        return self.term(x)

    def atom(self, n):
        x = self.fresh()
        if n.head == "BuiltInAtom":
            self.add(x, ("i", RDF + "type"), ("i", SWRL + "BuiltinAtom"))
            self.add(x, ("i", SWRL + "builtin"), ("i", self.iri(n.args[0])))
            self.add(x, ("i", SWRL + "arguments"), self.lst([self.arg(y) for y in n.args[1:]]))
            return x
        kind, pred = ATOMS[n.head]
        self.add(x, ("i", RDF + "type"), ("i", SWRL + kind))
        args = n.args
        if pred is not None:
            self.add(x, ("i", SWRL + pred), self.term(args[0]))
            args = args[1:]
        for i, y in enumerate(args):
            self.add(x, ("i", SWRL + "argument%d" % (i + 1)), self.arg(y))
        return x

    # ----- axioms
    def axiom(self, ont, n):
        anns = [y for y in n.args if isinstance(y, Node) and y.head == "Annotation"]
        a = [y for y in n.args if not (isinstance(y, Node) and y.head == "Annotation")]
        h = n.head
        T = self.term
        if h == "Import":
            self.add(ont, ("i", OWL + "imports"), T(a[0]))
        elif h == "Annotation":
            self.annotate(ont, [n])
        elif h == "Declaration":
            self.main(T(a[0].args[0]), RDF + "type", ("i", DECLARED[a[0].head]), anns)
        elif h == "SubClassOf":
            self.main(T(a[0]), RDFS + "subClassOf", T(a[1]), anns)
        elif h == "EquivalentClasses":
            self.pairwise(OWL + "equivalentClass", [T(y) for y in a], anns)
        elif h in ("DisjointClasses", "DisjointObjectProperties", "DisjointDataProperties", "DifferentIndividuals"):
            ops = [T(y) for y in a]
            if len(ops) == 2:
                pred = {"DisjointClasses": "disjointWith", "DifferentIndividuals": "differentFrom"}.get(
                    h, "propertyDisjointWith")
                self.main(ops[0], OWL + pred, ops[1], anns)
            else:
                kind = {"DisjointClasses": "AllDisjointClasses", "DifferentIndividuals": "AllDifferent"}.get(
                    h, "AllDisjointProperties")
                self.nary(kind, ops, anns)
        elif h == "DisjointUnion":
            self.main(T(a[0]), OWL + "disjointUnionOf", self.lst([T(y) for y in a[1:]]), anns)
        elif h in ("SubObjectPropertyOf", "SubDataPropertyOf", "SubAnnotationPropertyOf"):
            if isinstance(a[0], Node) and a[0].head == "ObjectPropertyChain":
                self.main(T(a[1]), OWL + "propertyChainAxiom", self.lst([T(y) for y in a[0].args]), anns)
            else:
                self.main(T(a[0]), RDFS + "subPropertyOf", T(a[1]), anns)
        elif h in ("EquivalentObjectProperties", "EquivalentDataProperties"):
            self.pairwise(OWL + "equivalentProperty", [T(y) for y in a], anns)
        elif h == "InverseObjectProperties":
            self.main(T(a[0]), OWL + "inverseOf", T(a[1]), anns)
        elif h.endswith("Domain"):
            self.main(T(a[0]), RDFS + "domain", T(a[1]), anns)
        elif h.endswith("Range"):
            self.main(T(a[0]), RDFS + "range", T(a[1]), anns)
        elif h in CHARACTERISTIC:
            self.main(T(a[0]), RDF + "type", ("i", OWL + CHARACTERISTIC[h]), anns)
        elif h == "DatatypeDefinition":
            self.main(T(a[0]), OWL + "equivalentClass", T(a[1]), anns)
        elif h == "HasKey":
            keys = [T(y) for group in a[1:] for y in group.args]
            self.main(T(a[0]), OWL + "hasKey", self.lst(keys), anns)
        elif h == "SameIndividual":
            self.pairwise(OWL + "sameAs", [T(y) for y in a], anns)
        elif h == "ClassAssertion":
            self.main(T(a[1]), RDF + "type", T(a[0]), anns)
        elif h in ("ObjectPropertyAssertion", "DataPropertyAssertion"):
            if isinstance(a[0], Node):  # ObjectInverseOf(p): the assertion runs the other way
                self.main(T(a[2]), self.iri(a[0].args[0]), T(a[1]), anns)
            else:
                self.main(T(a[1]), self.iri(a[0]), T(a[2]), anns)
        elif h in ("NegativeObjectPropertyAssertion", "NegativeDataPropertyAssertion"):
            x = self.fresh()
            self.add(x, ("i", RDF + "type"), ("i", OWL + "NegativePropertyAssertion"))
            self.add(x, ("i", OWL + "sourceIndividual"), T(a[1]))
            self.add(x, ("i", OWL + "assertionProperty"), T(a[0]))
            target = "targetIndividual" if h.startswith("NegativeObject") else "targetValue"
            self.add(x, ("i", OWL + target), T(a[2]))
            self.annotate(x, anns)
        elif h == "AnnotationAssertion":
            self.main(T(a[1]), self.iri(a[0]), T(a[2]), anns)
        elif h == "DLSafeRule":
            x = self.fresh()
            self.add(x, ("i", RDF + "type"), ("i", SWRL + "Imp"))
            self.annotate(x, anns)
            self.add(x, ("i", SWRL + "body"), self.lst([self.atom(y) for y in a[0].args]))
            self.add(x, ("i", SWRL + "head"), self.lst([self.atom(y) for y in a[1].args]))
        else:
            raise ValueError("no RDF mapping for " + h)

    def ontology(self, ont_node):
        args = list(ont_node.args)
        iris = []
        while args and isinstance(args[0], Leaf):
            iris.append(args.pop(0))
        ont = ("i", self.iri(iris[0])) if iris else self.fresh()
        self.add(ont, ("i", RDF + "type"), ("i", OWL + "Ontology"))
        if len(iris) > 1:
            self.add(ont, ("i", OWL + "versionIRI"), ("i", self.iri(iris[1])))
        for n in args:
            self.axiom(ont, n)


# ----- writers

def esc_turtle(text):
    return (text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r")
            .replace("\t", "\\t"))


def turtle_term(t, names=None):
    if t[0] == "i":
        if names:
            cut = max(t[1].rfind("#"), t[1].rfind("/"))
            name = names.get(t[1][:cut + 1])
            local = t[1][cut + 1:]
            if name is not None and local and (local[0].isalpha() or local[0] == "_") and all(
                    c.isalnum() or c == "_" for c in local):
                return name + ":" + local
        return "<" + t[1] + ">"
    if t[0] == "b":
        return "_:" + t[1]
    out = '"' + esc_turtle(t[1]) + '"'
    if t[2]:
        return out + "@" + t[2]
    if t[3]:
        return out + "^^" + turtle_term(("i", t[3]), names)
    return out


def write_turtle(triples, out, prefixes=()):
    names = {RDF: "rdf", RDFS: "rdfs", OWL: "owl", XSD: "xsd", SWRL: "swrl"}
    for name, ns in prefixes:
        if ns not in names and all(c.isalnum() for c in name):
            names[ns] = name if name else "base"
    with open(out, "w", encoding="utf-8") as f:
        for ns, name in names.items():
            f.write("@prefix %s: <%s> .\n" % (name, ns))
        last = None
        for s, p, o in triples:
            tp, to = turtle_term(p, names), turtle_term(o, names)
            if s == last:
                f.write(" ;\n    %s %s" % (tp, to))
            else:
                if last is not None:
                    f.write(" .\n")
                f.write("%s %s %s" % (turtle_term(s, names), tp, to))
                last = s
        if last is not None:
            f.write(" .\n")


def split_iri(iri):
    cut = max(iri.rfind("#"), iri.rfind("/"))
    local = iri[cut + 1:]
    if not local or not (local[0].isalpha() or local[0] == "_") or not all(c.isalnum() or c in "_-." for c in local):
        raise ValueError("predicate without an XML name: " + iri)
    return iri[:cut + 1], local


def write_rdfxml(triples, out):
    namespaces = {RDF: "rdf"}
    for _, p, _ in triples:
        ns, _ = split_iri(p[1])
        if ns not in namespaces:
            namespaces[ns] = "ns%d" % len(namespaces)
    with open(out, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<rdf:RDF')
        for ns, name in namespaces.items():
            f.write("\n    xmlns:%s=%s" % (name, quoteattr(ns)))
        f.write(">\n")
        last = None
        for s, p, o in triples:
            if s != last:
                if last is not None:
                    f.write("  </rdf:Description>\n")
                attr = "rdf:about=%s" % quoteattr(s[1]) if s[0] == "i" else "rdf:nodeID=%s" % quoteattr(s[1])
                f.write("  <rdf:Description %s>\n" % attr)
                last = s
            ns, local = split_iri(p[1])
            tag = "%s:%s" % (namespaces[ns], local)
            if o[0] == "i":
                f.write("    <%s rdf:resource=%s/>\n" % (tag, quoteattr(o[1])))
            elif o[0] == "b":
                f.write("    <%s rdf:nodeID=%s/>\n" % (tag, quoteattr(o[1])))
            else:
                extra = ""
                if o[2]:
                    extra = " xml:lang=%s" % quoteattr(o[2])
                elif o[3]:
                    extra = " rdf:datatype=%s" % quoteattr(o[3])
                f.write("    <%s%s>%s</%s>\n" % (tag, extra, escape(o[1]), tag))
        if last is not None:
            f.write("  </rdf:Description>\n")
        f.write("</rdf:RDF>\n")


# ----- a generated ontology (when no functional document is given)

def generate_ofn(classes, axioms, out, seed=7):
    rnd = random.Random(seed)
    props = max(10, classes // 1000)
    inds = max(10, classes // 4)
    lines = ["Prefix(:=<http://example.org/gen#>)", "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)",
             "Prefix(rdfs:=<http://www.w3.org/2000/01/rdf-schema#>)", "Ontology(<http://example.org/gen>"]
    for i in range(classes):
        lines.append("Declaration(Class(:C%d))" % i)
    for i in range(props):
        lines.append("Declaration(ObjectProperty(:p%d))" % i)
        lines.append("Declaration(DataProperty(:d%d))" % i)
    c = lambda: ":C%d" % rnd.randrange(classes)  # noqa: E731
    p = lambda: ":p%d" % rnd.randrange(props)  # noqa: E731
    d = lambda: ":d%d" % rnd.randrange(props)  # noqa: E731
    a = lambda: ":i%d" % rnd.randrange(inds)  # noqa: E731
    for k in range(axioms):
        r = rnd.random()
        if r < 0.35:
            lines.append("SubClassOf(%s %s)" % (c(), c()))
        elif r < 0.55:
            lines.append("SubClassOf(%s ObjectSomeValuesFrom(%s %s))" % (c(), p(), c()))
        elif r < 0.62:
            lines.append("EquivalentClasses(%s ObjectIntersectionOf(%s ObjectSomeValuesFrom(%s %s)))"
                         % (c(), c(), p(), c()))
        elif r < 0.66:
            lines.append("SubClassOf(%s ObjectAllValuesFrom(%s ObjectUnionOf(%s %s)))" % (c(), p(), c(), c()))
        elif r < 0.68:
            lines.append("DisjointClasses(%s %s)" % (c(), c()))
        elif r < 0.70:
            lines.append("SubClassOf(%s DataSomeValuesFrom(%s xsd:integer))" % (c(), d()))
        elif r < 0.80:
            lines.append("ClassAssertion(%s %s)" % (c(), a()))
        elif r < 0.88:
            lines.append("ObjectPropertyAssertion(%s %s %s)" % (p(), a(), a()))
        elif r < 0.93:
            lines.append('DataPropertyAssertion(%s %s "%d"^^xsd:integer)' % (d(), a(), k))
        elif r < 0.97:
            lines.append('AnnotationAssertion(rdfs:label %s "class number %d"@en)' % (c(), k))
        elif r < 0.99:
            lines.append('SubClassOf(Annotation(rdfs:comment "why %d") %s %s)' % (k, c(), c()))
        else:
            lines.append("SubObjectPropertyOf(%s %s)" % (p(), p()))
    lines.append(")")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def convert(ofn_path, out_prefix):
    with open(ofn_path, encoding="utf-8") as f:
        prefixes, ont = parse(f.read())
    m = Mapper(prefixes)
    m.ontology(ont)
    write_turtle(m.triples, out_prefix + ".ttl", prefixes)
    write_rdfxml(m.triples, out_prefix + ".rdf")
    return len(m.triples)


def main():
    argv = sys.argv[1:]
    if len(argv) == 4 and argv[0] == "--generate":
        classes, axioms, prefix = int(argv[1]), int(argv[2]), argv[3]
        generate_ofn(classes, axioms, prefix + ".ofn")
        n = convert(prefix + ".ofn", prefix)
    elif len(argv) == 2:
        n = convert(argv[0], argv[1])
    else:
        sys.exit(__doc__)
    print("%d triples" % n, file=sys.stderr)


if __name__ == "__main__":
    main()
