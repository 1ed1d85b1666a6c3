"""Random differential run of small ontologies against Konclude (a development
oracle only: never run in CI, never a dependency).

Three shape families:
  chains  - property chains into the bottom property or a property below it,
            with sub-properties, inverse links and nested existentials (the
            peer reads the bottom property as a property with domain
            owl:Nothing, the same empty property);
  data    - data values across datatypes (numeric types, strings, plain
            literals, hex/base64 octets, dateTime/dateTimeStamp, booleans)
            under functional, disjoint, negative and range axioms;
  rules   - DL-safe rules that have an OWL reading (class-atom bodies, one
            property atom, a property chain), on a TBox without existentials
            so that the rule and its OWL reading agree on named individuals;
            asked on every profile.

Every question becomes a consistency check (an entailment C(a) is the
inconsistency of the ontology with ¬C(a)). Per profile our answer is one of:
agree, refuse (incomplete or a profile error), disagree. Disagreements are
written out for settling by hand.

  python3 bench/differential/random_answers.py FAMILY COUNT SEED OUTDIR
"""
import os
import random
import subprocess
import sys
import tempfile
import warnings

import _kavrendil as k

HEADER = ("Prefix(:=<http://example.org/>)\nPrefix(owl:=<http://www.w3.org/2002/07/owl#>)\n"
          "Prefix(xsd:=<http://www.w3.org/2001/XMLSchema#>)\nPrefix(var:=<urn:swrl:var#>)\n"
          "Prefix(rdf:=<http://www.w3.org/1999/02/22-rdf-syntax-ns#>)\n")
PROFILES = ["auto", "rdfs", "rl", "el", "dl", "alc", "swrl"]


def document(axioms):
    return HEADER + "Ontology(<http://example.org/o>\n" + "\n".join(axioms) + "\n)\n"


def konclude(text, tmp):
    path = os.path.join(tmp, "k.ofn")
    with open(path, "w") as f:
        f.write(text)
    try:
        out = subprocess.run(["Konclude", "consistency", "-w", "2", "-i", path], capture_output=True, text=True,
                             timeout=60).stdout
    except subprocess.TimeoutExpired:
        return None
    if "is inconsistent" in out:
        return False
    if "is consistent" in out:
        return True
    return None


def ours(text, profile, tmp):
    path = os.path.join(tmp, "o.ofn")
    with open(path, "w") as f:
        f.write(text)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            got = k.Reasoner(path=path, profile=profile, trusted=True).check_consistency()
        except Exception as e:  # noqa: BLE001 - every refusal counts as one
            return "refuse:" + type(e).__name__
    if not got["complete"]:
        return "bad-incomplete-false" if not got["consistent"] else "refuse:incomplete"
    return got["consistent"]


# ---- generators -------------------------------------------------------------

def chains(rng):
    props = [":p", ":q", ":r", ":s"]
    ax = []
    role = lambda: rng.choice(props) if rng.random() < 0.75 else f"ObjectInverseOf({rng.choice(props)})"
    for _ in range(rng.randint(0, 2)):
        ax.append(f"SubObjectPropertyOf({rng.choice(props)} {rng.choice(props)})")
    target = rng.choice(["owl:bottomObjectProperty", ":e"])
    if target == ":e":
        ax.append("SubObjectPropertyOf(:e owl:bottomObjectProperty)")
    ax.append(f"SubObjectPropertyOf(ObjectPropertyChain({role()} {role()}) {target})")
    if rng.random() < 0.3:
        ax.append(f"SubObjectPropertyOf(ObjectPropertyChain({role()} {role()}) {rng.choice(props)})")
    if rng.random() < 0.2:
        ax.append(f"TransitiveObjectProperty({rng.choice(props)})")
    inds = [":a", ":b", ":c"]
    for _ in range(rng.randint(0, 3)):
        ax.append(f"ObjectPropertyAssertion({rng.choice(props)} {rng.choice(inds)} {rng.choice(inds)})")
    for _ in range(rng.randint(0, 2)):
        inner = "owl:Thing" if rng.random() < 0.5 else f"ObjectSomeValuesFrom({role()} owl:Thing)"
        ax.append(f"ClassAssertion(ObjectSomeValuesFrom({role()} {inner}) {rng.choice(inds)})")
    if rng.random() < 0.3:
        ax.append(f"SubClassOf(:A ObjectSomeValuesFrom({role()} ObjectSomeValuesFrom({role()} owl:Thing)))")
        ax.append(f"ClassAssertion(:A {rng.choice(inds)})")
    return ax


def empty_chain_as_class_axiom(axiom):
    import re
    m = re.fullmatch(r"SubObjectPropertyOf\(ObjectPropertyChain\((\S+|ObjectInverseOf\(\S+\)) "
                     r"(\S+|ObjectInverseOf\(\S+\))\) (owl:bottomObjectProperty|:e)\)", axiom)
    if not m:
        return axiom.replace("SubObjectPropertyOf(:e owl:bottomObjectProperty)", "ObjectPropertyDomain(:e owl:Nothing)")
    return (f"SubClassOf(owl:Thing ObjectAllValuesFrom({m.group(1)} ObjectAllValuesFrom({m.group(2)} owl:Nothing)))")


VALUES = [
    '"1"^^xsd:integer', '"01"^^xsd:integer', '"1.0"^^xsd:decimal', '"1"^^xsd:nonNegativeInteger', '"1"^^xsd:byte',
    '"1.5"^^xsd:decimal', '"2"^^xsd:integer', '"-1"^^xsd:integer', '"1.0E0"^^xsd:double', '"1"^^xsd:float',
    '"abc"', '"abc"^^xsd:string', '"abc@"^^rdf:PlainLiteral', '"abc"@en', '"abc@en"^^rdf:PlainLiteral',
    '"0AFF"^^xsd:hexBinary', '"0aff"^^xsd:hexBinary', '"Cv8="^^xsd:base64Binary', '"Cv4="^^xsd:base64Binary',
    '"true"^^xsd:boolean', '"1"^^xsd:boolean', '"false"^^xsd:boolean',
    '"2000-01-01T00:00:00Z"^^xsd:dateTime', '"2000-01-01T01:00:00+01:00"^^xsd:dateTimeStamp',
    '"2000-01-01T00:00:00"^^xsd:dateTime',
]
DATATYPES = ["xsd:integer", "xsd:decimal", "xsd:double", "xsd:float", "xsd:string", "rdf:PlainLiteral",
             "xsd:hexBinary", "xsd:base64Binary", "xsd:boolean", "xsd:dateTime", "xsd:dateTimeStamp",
             "xsd:nonNegativeInteger", "xsd:byte", "owl:real", "owl:rational"]


def data(rng):
    props = [":d", ":f", ":g"]
    ax = []
    for p in props:
        ax.append(f"Declaration(DataProperty({p}))")
    shapes = rng.randint(2, 4)
    for _ in range(shapes):
        x = rng.random()
        p = rng.choice(props)
        if x < 0.35:
            ax.append(f"DataPropertyAssertion({p} :a {rng.choice(VALUES)})")
        elif x < 0.5:
            ax.append(f"FunctionalDataProperty({p})")
        elif x < 0.62:
            ax.append(f"NegativeDataPropertyAssertion({p} :a {rng.choice(VALUES)})")
        elif x < 0.75:
            ax.append(f"DataPropertyRange({p} {rng.choice(DATATYPES)})")
        elif x < 0.85:
            q = rng.choice([r for r in props if r != p])
            ax.append(f"DisjointDataProperties({p} {q})")
        else:
            ax.append(f"ClassAssertion(DataSomeValuesFrom({p} {rng.choice(DATATYPES)}) :a)")
    ax.append(f"DataPropertyAssertion({rng.choice(props)} :a {rng.choice(VALUES)})")
    return ax


def rules(rng):
    classes = [":A", ":B", ":C", ":D"]
    props = [":p", ":q", ":r"]
    inds = [":a", ":b", ":c"]
    ax = [f"Declaration(Class({c}))" for c in classes] + [f"Declaration(ObjectProperty({p}))" for p in props]
    owl = []  # the rules' OWL reading, for the oracle
    for _ in range(rng.randint(1, 4)):
        x = rng.random()
        if x < 0.4:
            ax.append(f"ClassAssertion({rng.choice(classes)} {rng.choice(inds)})")
        elif x < 0.7:
            ax.append(f"ObjectPropertyAssertion({rng.choice(props)} {rng.choice(inds)} {rng.choice(inds)})")
        elif x < 0.8:
            ax.append(f"SubClassOf({rng.choice(classes)} {rng.choice(classes)})")
        elif x < 0.9:
            a, b = rng.sample(classes, 2)
            ax.append(f"DisjointClasses({a} {b})")
        else:
            a, b, c = rng.sample(classes, 3)
            ax.append(f"SubClassOf({a} ObjectUnionOf({b} {c}))")
    for _ in range(rng.randint(1, 2)):
        kind = rng.randrange(4)
        if kind == 0:
            body = rng.sample(classes, rng.randint(1, 2))
            head = rng.choice(classes)
            atoms = " ".join(f"ClassAtom({c} Variable(var:x))" for c in body)
            ax.append(f"DLSafeRule(Body({atoms}) Head(ClassAtom({head} Variable(var:x))))")
            lhs = body[0] if len(body) == 1 else f"ObjectIntersectionOf({' '.join(body)})"
            owl.append(f"SubClassOf({lhs} {head})")
        elif kind == 1:
            p, a, b = rng.choice(props), rng.choice(classes), rng.choice(classes)
            ax.append(f"DLSafeRule(Body(ObjectPropertyAtom({p} Variable(var:x) Variable(var:y)) "
                      f"ClassAtom({a} Variable(var:y))) Head(ClassAtom({b} Variable(var:x))))")
            owl.append(f"SubClassOf(ObjectSomeValuesFrom({p} {a}) {b})")
        elif kind == 2:
            p, q = rng.sample(props, 2)
            ax.append(f"DLSafeRule(Body(ObjectPropertyAtom({p} Variable(var:x) Variable(var:y))) "
                      f"Head(ObjectPropertyAtom({q} Variable(var:x) Variable(var:y))))")
            owl.append(f"SubObjectPropertyOf({p} {q})")
        else:
            p, q, r = rng.choice(props), rng.choice(props), rng.choice(props)
            ax.append(f"DLSafeRule(Body(ObjectPropertyAtom({p} Variable(var:x) Variable(var:y)) "
                      f"ObjectPropertyAtom({q} Variable(var:y) Variable(var:z))) "
                      f"Head(ObjectPropertyAtom({r} Variable(var:x) Variable(var:z))))")
            owl.append(f"SubObjectPropertyOf(ObjectPropertyChain({p} {q}) {r})")
    # The question: a in C, asked as the inconsistency of the ontology with ¬C(a).
    probe = f"ClassAssertion(ObjectComplementOf({rng.choice(classes)}) {rng.choice(inds)})"
    if rng.random() < 0.5:
        ax.append(probe)
        owl.append(probe)
    return ax, owl


def main():
    family, count, seed, outdir = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    os.makedirs(outdir, exist_ok=True)
    rng = random.Random(seed)
    figures = {}
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(count):
            if family == "rules":
                axioms, owl = rules(rng)
                peer_axioms = [a for a in axioms if not a.startswith("DLSafeRule")] + owl
            elif family == "chains":
                axioms = chains(rng)
                # Konclude passes over a chain into an empty property (also one
                # with domain owl:Nothing); the peer gets what the chain says,
                # that no path follows its links: ⊤ ⊑ ∀l1.∀l2.⊥.
                peer_axioms = [empty_chain_as_class_axiom(a) for a in axioms]
            else:
                axioms = data(rng)
                peer_axioms = axioms
            text = document(axioms)
            peer = konclude(document(peer_axioms), tmp)
            for profile in PROFILES:
                got = ours(text, profile, tmp)
                if isinstance(got, str):
                    kind = "bad" if got.startswith("bad") else "refuse"
                elif peer is None:
                    kind = "peer-none"
                else:
                    kind = "agree" if got == peer else "disagree"
                figures[(profile, kind)] = figures.get((profile, kind), 0) + 1
                if kind in ("disagree", "bad"):
                    with open(os.path.join(outdir, f"{family}-{seed}-{i}-{profile}.ofn"), "w") as f:
                        f.write(f"# ours={got} konclude={peer}\n" + text)
    for key in sorted(figures):
        print(family, *key, figures[key])


if __name__ == "__main__":
    main()
