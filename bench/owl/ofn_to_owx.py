#!/usr/bin/env python3
"""Convert an OWL 2 functional-syntax document to OWL/XML.

A small typed converter: the functional text is read into a tree, each bare
IRI, literal or node id gets its kind from its parent construct and position,
and the tree is written as OWL/XML. Prefixed names stay abbreviated
(abbreviatedIRI), full IRIs are written with IRI. Enough for our fixtures and
generated benchmark documents; not a validating parser.

usage: ofn_to_owx.py input.ofn output.owx [--prefixed-root]
"""
import sys
from xml.sax.saxutils import escape, quoteattr

OWL_NS = "http://www.w3.org/2002/07/owl#"


# ---------------------------------------------------------------- reading
class Leaf:
    __slots__ = ("kind", "text", "lang", "datatype")

    def __init__(self, kind, text, lang=None, datatype=None):
        self.kind = kind  # 'iri', 'pname', 'blank', 'literal', 'number'
        self.text = text
        self.lang = lang
        self.datatype = datatype  # Leaf or None


class Node:
    __slots__ = ("head", "args")

    def __init__(self, head, args):
        self.head = head  # keyword, or None for a bare ( ... ) group
        self.args = args


def tokenize(text):
    i, n = 0, len(text)
    delims = set(" \t\r\n()\"<>")
    while i < n:
        c = text[i]
        if c in " \t\r\n":
            i += 1
        elif c == "#":
            while i < n and text[i] != "\n":
                i += 1
        elif c in "()=":
            yield (c, c)
            i += 1
        elif c == "<":
            j = text.index(">", i)
            yield ("iri", text[i + 1:j])
            i = j + 1
        elif c == '"':
            j = i + 1
            out = []
            while text[j] != '"':
                if text[j] == "\\":
                    e = text[j + 1]
                    out.append({"n": "\n", "r": "\r", "t": "\t"}.get(e, e))
                    j += 2
                else:
                    out.append(text[j])
                    j += 1
            yield ("string", "".join(out))
            i = j + 1
        elif c == "^" and text.startswith("^^", i):
            yield ("^^", "^^")
            i += 2
        elif c == "@":
            j = i + 1
            while j < n and (text[j].isalnum() or text[j] == "-"):
                j += 1
            yield ("lang", text[i + 1:j])
            i = j
        else:
            j = i
            while j < n and text[j] not in delims and not (text[j] == "=" and text[j - 1] == ":"):
                j += 1
            word = text[i:j]
            if word.startswith("_:"):
                yield ("blank", word[2:])
            elif ":" in word:
                yield ("pname", word)
            elif word.isdigit():
                yield ("number", word)
            else:
                yield ("word", word)
            i = j


def parse(text):
    toks = list(tokenize(text))
    pos = 0
    prefixes = []

    def item():
        nonlocal pos
        kind, val = toks[pos]
        pos += 1
        if kind == "word":
            assert toks[pos][0] == "(", f"expected ( after {val}"
            pos += 1
            args = []
            while toks[pos][0] != ")":
                args.append(item())
            pos += 1
            return Node(val, args)
        if kind == "(":
            args = []
            while toks[pos][0] != ")":
                args.append(item())
            pos += 1
            return Node(None, args)
        if kind == "string":
            leaf = Leaf("literal", val)
            if pos < len(toks) and toks[pos][0] == "lang":
                leaf.lang = toks[pos][1]
                pos += 1
            elif pos < len(toks) and toks[pos][0] == "^^":
                pos += 1
                k2, v2 = toks[pos]
                pos += 1
                leaf.datatype = Leaf(k2, v2)
            return leaf
        return Leaf(kind, val)

    while toks[pos] == ("word", "Prefix"):
        pos += 2
        name = toks[pos][1]
        pos += 1
        assert toks[pos][0] == "=", toks[pos]
        pos += 1
        iri = toks[pos][1]
        pos += 2
        prefixes.append((name[:-1], iri))
    ont = item()
    assert ont.head == "Ontology"
    return prefixes, ont


# ---------------------------------------------------------------- typing
C, O, D, R, I, L, A, S, V, U, X, Y, N, T, F, B = "COD RILASVUXYNTFB".replace(" ", "")

# Operand kinds per construct; '*' repeats the last kind, a callable decides per position.
SCHEMA = {
    "SubClassOf": [C, C], "EquivalentClasses": [C, "*"], "DisjointClasses": [C, "*"],
    "DisjointUnion": [C, C, "*"], "SubObjectPropertyOf": [O, O],
    "EquivalentObjectProperties": [O, "*"], "DisjointObjectProperties": [O, "*"],
    "InverseObjectProperties": [O, O], "ObjectPropertyDomain": [O, C], "ObjectPropertyRange": [O, C],
    "FunctionalObjectProperty": [O], "InverseFunctionalObjectProperty": [O],
    "ReflexiveObjectProperty": [O], "IrreflexiveObjectProperty": [O], "SymmetricObjectProperty": [O],
    "AsymmetricObjectProperty": [O], "TransitiveObjectProperty": [O],
    "SubDataPropertyOf": [D, D], "EquivalentDataProperties": [D, "*"],
    "DisjointDataProperties": [D, "*"], "DataPropertyDomain": [D, C], "DataPropertyRange": [D, R],
    "FunctionalDataProperty": [D], "DatatypeDefinition": [T, R], "HasKey": [C, "groups"],
    "SameIndividual": [I, "*"], "DifferentIndividuals": [I, "*"], "ClassAssertion": [C, I],
    "ObjectPropertyAssertion": [O, I, I], "NegativeObjectPropertyAssertion": [O, I, I],
    "DataPropertyAssertion": [D, I, L], "NegativeDataPropertyAssertion": [D, I, L],
    "AnnotationAssertion": [A, S, V], "SubAnnotationPropertyOf": [A, A],
    "AnnotationPropertyDomain": [A, U], "AnnotationPropertyRange": [A, U],
    "Import": [U], "Annotation": [A, V],
    "ObjectIntersectionOf": [C, "*"], "ObjectUnionOf": [C, "*"], "ObjectComplementOf": [C],
    "ObjectOneOf": [I, "*"], "ObjectSomeValuesFrom": [O, C], "ObjectAllValuesFrom": [O, C],
    "ObjectHasValue": [O, I], "ObjectHasSelf": [O], "ObjectMinCardinality": [N, O, C],
    "ObjectMaxCardinality": [N, O, C], "ObjectExactCardinality": [N, O, C],
    "DataSomeValuesFrom": "dataq", "DataAllValuesFrom": "dataq", "DataHasValue": [D, L],
    "DataMinCardinality": [N, D, R], "DataMaxCardinality": [N, D, R], "DataExactCardinality": [N, D, R],
    "ObjectInverseOf": [O], "ObjectPropertyChain": [O, "*"],
    "DataIntersectionOf": [R, "*"], "DataUnionOf": [R, "*"], "DataComplementOf": [R],
    "DataOneOf": [L, "*"], "DatatypeRestriction": [T, F, L, "**"],
    "DLSafeRule": [None, None], "Body": [None, "*"], "Head": [None, "*"],
    "ClassAtom": [C, X], "DataRangeAtom": [R, Y], "ObjectPropertyAtom": [O, X, X],
    "DataPropertyAtom": [D, X, Y], "BuiltInAtom": [B, Y, "*"], "SameIndividualAtom": [X, X],
    "DifferentIndividualsAtom": [X, X], "Variable": [U],
}

ENTITY_ELEMENT = {C: "Class", O: "ObjectProperty", D: "DataProperty", R: "Datatype", T: "Datatype",
                  A: "AnnotationProperty", I: "NamedIndividual", X: "NamedIndividual"}
CARDINALITY = {"ObjectMinCardinality", "ObjectMaxCardinality", "ObjectExactCardinality",
               "DataMinCardinality", "DataMaxCardinality", "DataExactCardinality"}


def kinds_for(head, args):
    shape = SCHEMA[head]
    if shape == "dataq":
        return [D] * (len(args) - 1) + [R]
    out = []
    for i in range(len(args)):
        if i < len(shape) and shape[i] not in ("*", "**", "groups"):
            out.append(shape[i])
        elif "**" in shape:
            out.append(F if (i - 1) % 2 == 0 else L)
        elif "*" in shape:
            out.append(shape[shape.index("*") - 1])
        else:
            out.append(None)
    return out


# ---------------------------------------------------------------- writing
class Writer:
    def __init__(self, out, prefixes, owl_prefix):
        self.out = out
        self.p = owl_prefix  # "" or "owl:"
        self.prefixes = dict(prefixes)

    def iri_attr(self, leaf, name="IRI"):
        if leaf.kind == "pname":
            return f" abbreviatedIRI={quoteattr(leaf.text)}"
        return f" {name}={quoteattr(leaf.text)}"

    def iri_text(self, leaf):
        if leaf.kind == "pname":
            return f"<{self.p}AbbreviatedIRI>{escape(leaf.text)}</{self.p}AbbreviatedIRI>"
        return f"<{self.p}IRI>{escape(leaf.text)}</{self.p}IRI>"

    def full(self, leaf):
        if leaf.kind == "pname":
            pfx, local = leaf.text.split(":", 1)
            return self.prefixes[pfx] + local
        return leaf.text

    def literal(self, leaf):
        attrs = ""
        if leaf.lang:
            attrs = f' xml:lang="{leaf.lang}"'
        elif leaf.datatype is not None:
            attrs = f" datatypeIRI={quoteattr(self.full(leaf.datatype))}"
        return f"<{self.p}Literal{attrs}>{escape(leaf.text)}</{self.p}Literal>"

    def leaf(self, leaf, kind):
        p = self.p
        if leaf.kind == "literal":
            return self.literal(leaf)
        if leaf.kind == "blank":
            return f'<{p}AnonymousIndividual nodeID="{leaf.text}"/>'
        if kind in (S, V, U):
            return self.iri_text(leaf)
        return f"<{p}{ENTITY_ELEMENT[kind]}{self.iri_attr(leaf)}/>"

    def node(self, node, kind=None):
        p = self.p
        if isinstance(node, Leaf):
            return self.leaf(node, kind)
        head, args = node.head, node.args
        if head == "Declaration":
            ann = [a for a in args if isinstance(a, Node) and a.head == "Annotation"]
            ent = [a for a in args if not (isinstance(a, Node) and a.head == "Annotation")][0]
            inner = f"<{p}{ent.head}{self.iri_attr(ent.args[0])}/>"
            return f"<{p}Declaration>{''.join(self.node(a) for a in ann)}{inner}</{p}Declaration>"
        if head == "Variable":
            return f"<{p}Variable{self.iri_attr(args[0])}/>"
        if head == "Import":
            return f"<{p}Import>{escape(self.full(args[0]))}</{p}Import>"
        anns = []
        while args and isinstance(args[0], Node) and args[0].head == "Annotation":
            anns.append(args[0])
            args = args[1:]
        attrs = ""
        if head in CARDINALITY:
            attrs = f' cardinality="{args[0].text}"'
            args = args[1:]
            kinds = kinds_for(head, [None] + args)[1:]
        elif head == "BuiltInAtom":
            attrs = self.iri_attr(args[0])
            args = args[1:]
            kinds = [Y] * len(args)
        elif head == "HasKey":
            parts = [self.node(args[0], C)]
            parts += [self.node(x, O) for x in args[1].args]
            parts += [self.node(x, D) for x in args[2].args]
            body = "".join(self.node(a) for a in anns) + "".join(parts)
            return f"<{p}HasKey>{body}</{p}HasKey>"
        elif head == "DatatypeRestriction":
            parts = [self.node(args[0], T)]
            for f, lit in zip(args[1::2], args[2::2]):
                parts.append(f"<{p}FacetRestriction facet={quoteattr(self.full(f))}>{self.literal(lit)}"
                             f"</{p}FacetRestriction>")
            return f"<{p}DatatypeRestriction>{''.join(parts)}</{p}DatatypeRestriction>"
        else:
            kinds = kinds_for(head, args)
        body = "".join(self.node(a) for a in anns) + "".join(self.node(a, k) for a, k in zip(args, kinds))
        return f"<{p}{head}{attrs}>{body}</{p}{head}>"

    def document(self, prefixes, ont):
        p = self.p
        w = self.out.write
        w('<?xml version="1.0"?>\n')
        args = list(ont.args)
        attrs = ""
        if args and isinstance(args[0], Leaf):
            attrs += f" ontologyIRI={quoteattr(self.full(args.pop(0)))}"
            if args and isinstance(args[0], Leaf):
                attrs += f" versionIRI={quoteattr(self.full(args.pop(0)))}"
        ns = f'xmlns:owl="{OWL_NS}"' if p else f'xmlns="{OWL_NS}"'
        w(f'<{p}Ontology {ns}{attrs}>\n')
        for name, iri in prefixes:
            w(f"  <{p}Prefix name={quoteattr(name)} IRI={quoteattr(iri)}/>\n")
        for a in args:
            w("  " + self.node(a) + "\n")
        w(f"</{p}Ontology>\n")


def convert(text, out, prefixed_root=False):
    prefixes, ont = parse(text)
    Writer(out, prefixes, "owl:" if prefixed_root else "").document(prefixes, ont)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    with open(args[0], encoding="utf-8") as f:
        text = f.read()
    with open(args[1], "w", encoding="utf-8") as out:
        convert(text, out, "--prefixed-root" in sys.argv)


if __name__ == "__main__":
    main()
