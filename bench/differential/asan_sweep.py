"""Runs many small ontologies through every call of the module, one after
another, to find memory faults: meant for a module built with AddressSanitizer
(run it through tools/asan_python.sh). Answers are not checked here; the
sanitizer report (or a crash) is the finding. Dev tool, never run in CI.

  tools/asan_python.sh bench/differential/asan_sweep.py FAMILY START COUNT

FAMILY: chains, data, rules (the generators of random_answers.py), mixed (random
axioms over most OWL 2 constructs, rules included), rdfxml (random RDF/XML
documents with blank nodes and nested descriptions), corpus (every file under
tests/data, every W3C premise and conclusion, START/COUNT index the sorted list), real (the
real ontologies of the shared data, every profile under a 20 s budget),
threads (the same random ontologies reasoned over on several threads at once,
each thread with its own objects made from one snapshot, plus refused
cross-thread use). Before each job a line "JOB n what" goes to stdout (flushed),
so the last such line names the input of a crash.
"""
import gc
import glob
import os
import random
import sys
import tempfile
import threading
import warnings

import _kavrendil as k

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import random_answers as ra  # noqa: E402

REPO = os.path.dirname(os.path.dirname(HERE))
SHARED = os.environ.get("KAVRENDIL_SHARED_DATA", os.path.join(os.path.dirname(REPO), "shared", "data"))
EX = "http://example.org/"
PROFILES = ["auto", "rdfs", "rl", "el", "dl", "alc", "dl-preview", "swrl"]

# ---- a wider generator ------------------------------------------------------

CLASSES = [":A", ":B", ":C", ":D", "owl:Thing", "owl:Nothing"]
PROPS = [":p", ":q", ":r", "owl:topObjectProperty", "owl:bottomObjectProperty"]
DPROPS = [":d", ":f"]
INDS = [":a", ":b", ":c"]
DRANGES = ["xsd:integer", "xsd:string", "xsd:decimal", "xsd:boolean", "rdfs:Literal", "xsd:double",
           'DatatypeRestriction(xsd:integer xsd:minInclusive "2"^^xsd:integer)',
           'DatatypeRestriction(xsd:integer xsd:maxExclusive "3"^^xsd:integer)',
           'DataOneOf("1"^^xsd:integer "x")', "DataComplementOf(xsd:integer)",
           "DataUnionOf(xsd:string xsd:boolean)", "DataIntersectionOf(xsd:decimal xsd:integer)", ":dt"]


def role(rng):
    p = rng.choice(PROPS[:3]) if rng.random() < 0.9 else rng.choice(PROPS)
    return f"ObjectInverseOf({p})" if rng.random() < 0.2 and p.startswith(":") else p


def lit(rng):
    return rng.choice(ra.VALUES)


def cexpr(rng, depth=2):
    if depth == 0 or rng.random() < 0.35:
        return rng.choice(CLASSES)
    x = rng.randrange(16)
    sub = lambda: cexpr(rng, depth - 1)  # noqa: E731
    n = rng.randint(0, 3)
    return [
        lambda: f"ObjectIntersectionOf({sub()} {sub()})",
        lambda: f"ObjectUnionOf({sub()} {sub()})",
        lambda: f"ObjectComplementOf({sub()})",
        lambda: f"ObjectSomeValuesFrom({role(rng)} {sub()})",
        lambda: f"ObjectAllValuesFrom({role(rng)} {sub()})",
        lambda: f"ObjectHasValue({role(rng)} {rng.choice(INDS)})",
        lambda: f"ObjectOneOf({' '.join(rng.sample(INDS, rng.randint(1, 3)))})",
        lambda: f"ObjectMinCardinality({n} {role(rng)} {sub()})",
        lambda: f"ObjectMaxCardinality({n} {role(rng)} {sub()})",
        lambda: f"ObjectExactCardinality({n} {role(rng)})",
        lambda: f"ObjectHasSelf({role(rng)})",
        lambda: f"DataSomeValuesFrom({rng.choice(DPROPS)} {rng.choice(DRANGES)})",
        lambda: f"DataAllValuesFrom({rng.choice(DPROPS)} {rng.choice(DRANGES)})",
        lambda: f"DataHasValue({rng.choice(DPROPS)} {lit(rng)})",
        lambda: f"DataMaxCardinality({n} {rng.choice(DPROPS)})",
        lambda: f"DataMinCardinality({n} {rng.choice(DPROPS)} {rng.choice(DRANGES)})",
    ][x]()


def mixed(rng):
    ax = [f"Declaration(Class({c}))" for c in CLASSES[:4]] + [f"Declaration(ObjectProperty({p}))" for p in PROPS[:3]]
    ax += [f"Declaration(DataProperty({d}))" for d in DPROPS] + ["Declaration(Datatype(:dt))"]
    if rng.random() < 0.3:
        ax.append(f"DatatypeDefinition(:dt {rng.choice(DRANGES[:-1])})")
    for _ in range(rng.randint(1, 7)):
        x = rng.randrange(24)
        p, q = rng.sample(PROPS[:3], 2)
        a, b = rng.choice(INDS), rng.choice(INDS)
        ax.append([
            lambda: f"SubClassOf({cexpr(rng)} {cexpr(rng)})",
            lambda: f"SubClassOf({rng.choice(CLASSES[:4])} {cexpr(rng)})",
            lambda: f"EquivalentClasses({rng.choice(CLASSES[:4])} {cexpr(rng)})",
            lambda: f"DisjointClasses({cexpr(rng, 1)} {cexpr(rng, 1)})",
            lambda: f"DisjointUnion(:A {cexpr(rng, 1)} {cexpr(rng, 1)})",
            lambda: f"SubObjectPropertyOf({role(rng)} {rng.choice(PROPS)})",
            lambda: f"SubObjectPropertyOf(ObjectPropertyChain({role(rng)} {role(rng)}) {rng.choice(PROPS)})",
            lambda: f"EquivalentObjectProperties({p} {role(rng)})",
            lambda: f"InverseObjectProperties({p} {q})",
            lambda: f"{rng.choice(['Functional', 'InverseFunctional', 'Transitive', 'Symmetric', 'Asymmetric', 'Reflexive', 'Irreflexive'])}ObjectProperty({p})",
            lambda: f"DisjointObjectProperties({p} {q})",
            lambda: f"ObjectPropertyDomain({p} {cexpr(rng, 1)})",
            lambda: f"ObjectPropertyRange({role(rng)} {cexpr(rng, 1)})",
            lambda: f"DataPropertyRange({rng.choice(DPROPS)} {rng.choice(DRANGES)})",
            lambda: f"FunctionalDataProperty({rng.choice(DPROPS)})",
            lambda: f"HasKey({rng.choice(CLASSES[:4])} ({p}) ({rng.choice(DPROPS)}))",
            lambda: f"ClassAssertion({cexpr(rng)} {a})",
            lambda: f"ObjectPropertyAssertion({p} {a} {b})",
            lambda: f"NegativeObjectPropertyAssertion({p} {a} {b})",
            lambda: f"DataPropertyAssertion({rng.choice(DPROPS)} {a} {lit(rng)})",
            lambda: f"SameIndividual({a} {b})",
            lambda: f"DifferentIndividuals({' '.join(rng.sample(INDS, 2))})",
            lambda: (f"DLSafeRule(Body(ClassAtom({rng.choice(CLASSES[:4])} Variable(var:x)) "
                     f"ObjectPropertyAtom({p} Variable(var:x) Variable(var:y))) "
                     f"Head(ClassAtom({rng.choice(CLASSES[:4])} Variable(var:y))))"),
            lambda: (f"DLSafeRule(Body(DataPropertyAtom({rng.choice(DPROPS)} Variable(var:x) Variable(var:v))) "
                     f"Head(DataRangeAtom({rng.choice(DRANGES[:6])} Variable(var:v)) "
                     f"DifferentIndividualsAtom(Variable(var:x) {a})))"),
        ][x]())
    return ax


def document(axioms):
    return ra.document(axioms).replace("Ontology(", "Prefix(rdfs:=<http://www.w3.org/2000/01/rdf-schema#>)\nOntology(", 1)


# ---- RDF/XML ---------------------------------------------------------------

RDF_HEAD = ('<?xml version="1.0"?>\n<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"\n'
            ' xmlns:rdfs="http://www.w3.org/2000/01/rdf-schema#" xmlns:owl="http://www.w3.org/2002/07/owl#"\n'
            ' xmlns:xsd="http://www.w3.org/2001/XMLSchema#" xmlns:ex="http://example.org/"{base}>\n')


def rdf_class(rng, depth):
    if depth == 0 or rng.random() < 0.4:
        return f'<owl:Class rdf:about="{EX}{rng.choice("ABCD")}"/>'
    x = rng.randrange(6)
    p = f'<owl:onProperty rdf:resource="{EX}{rng.choice("pqr")}"/>'
    if x == 0:
        return (f'<owl:Restriction>{p}<owl:someValuesFrom>{rdf_class(rng, depth - 1)}</owl:someValuesFrom>'
                '</owl:Restriction>')
    if x == 1:
        return f'<owl:Restriction>{p}<owl:allValuesFrom rdf:resource="{EX}{rng.choice("ABCD")}"/></owl:Restriction>'
    if x == 2:
        kind = rng.choice(["unionOf", "intersectionOf"])
        return (f'<owl:Class><owl:{kind} rdf:parseType="Collection">{rdf_class(rng, depth - 1)}'
                f'{rdf_class(rng, depth - 1)}</owl:{kind}></owl:Class>')
    if x == 3:
        n = rng.randint(0, 2)
        kind = rng.choice(["minCardinality", "maxCardinality", "cardinality"])
        return f'<owl:Restriction>{p}<owl:{kind} rdf:datatype="http://www.w3.org/2001/XMLSchema#nonNegativeInteger">{n}</owl:{kind}></owl:Restriction>'
    if x == 4:
        return f'<owl:Class><owl:complementOf>{rdf_class(rng, depth - 1)}</owl:complementOf></owl:Class>'
    return (f'<owl:Class><owl:oneOf rdf:parseType="Collection"><owl:Thing rdf:about="{EX}a"/>'
            f'<rdf:Description rdf:about="{EX}b"/></owl:oneOf></owl:Class>')


def rdfxml(rng, d):
    files = rng.randint(1, 3)
    base = ' xml:base="http://example.org/g"' if rng.random() < 0.5 else ""
    for f in range(files):
        body = [f'<owl:Ontology rdf:about="http://example.org/f{f}">'
                + "".join(f'<owl:imports rdf:resource="http://example.org/f{g}"/>' for g in range(1, files) if f == 0)
                + "</owl:Ontology>"]
        body += [f'<owl:ObjectProperty rdf:about="{EX}{p}"/>' for p in "pqr"]
        body.append(f'<owl:DatatypeProperty rdf:about="{EX}d"/>')
        for _ in range(rng.randint(2, 7)):
            x = rng.randrange(9)
            c, i, p = rng.choice("ABCD"), rng.choice("abc"), rng.choice("pqr")
            if x == 0:
                body.append(f'<owl:Class rdf:about="{EX}{c}"><rdfs:subClassOf>{rdf_class(rng, 2)}</rdfs:subClassOf></owl:Class>')
            elif x == 1:
                body.append(f'<owl:Class rdf:about="{EX}{c}"><owl:equivalentClass>{rdf_class(rng, 2)}</owl:equivalentClass></owl:Class>')
            elif x == 2:
                body.append(f'<rdf:Description><rdf:type>{rdf_class(rng, 1)}</rdf:type></rdf:Description>')
            elif x == 3:
                body.append(f'<owl:NamedIndividual rdf:about="{EX}{i}"><ex:{p}><ex:{c}><ex:{rng.choice("pqr")} '
                            f'rdf:resource="{EX}{rng.choice("abc")}"/></ex:{c}></ex:{p}></owl:NamedIndividual>')
            elif x == 4:
                n = rng.randint(1, 2)
                body.append(f'<rdf:Description rdf:nodeID="n{n}"><rdf:type rdf:resource="{EX}{c}"/></rdf:Description>')
                body.append(f'<rdf:Description rdf:about="{EX}{i}"><ex:{p} rdf:nodeID="n{n}"/></rdf:Description>')
            elif x == 5:
                body.append(f'<owl:{rng.choice(["FunctionalProperty", "TransitiveProperty", "SymmetricProperty"])} rdf:about="{EX}{p}"/>')
            elif x == 6:
                body.append(f'<rdf:Description rdf:about="{EX}{i}"><ex:d rdf:datatype="http://www.w3.org/2001/XMLSchema#integer">'
                            f'{rng.choice(["1", "x", " 2 ", "-0"])}</ex:d></rdf:Description>')
            elif x == 7:
                body.append(f'<owl:AllDisjointClasses><owl:members rdf:parseType="Collection"><owl:Class rdf:about="{EX}A"/>'
                            f'<owl:Class rdf:about="{EX}{c}"/></owl:members></owl:AllDisjointClasses>')
            else:
                body.append(f'<owl:Class rdf:ID="{rng.choice(["X", "Äpfel", "1.0", "_x"])}"><rdfs:subClassOf '
                            f'rdf:resource="{EX}{c}"/></owl:Class>')
        with open(os.path.join(d, f"f{f}.rdf"), "w") as out:
            out.write(RDF_HEAD.format(base=base) + "\n".join(body) + "\n</rdf:RDF>\n")
    return "f0.rdf"


# ---- the calls ---------------------------------------------------------------

def quietly(call):
    try:
        return call()
    except Exception:  # noqa: BLE001 - refusals are fine here; the sanitizer judges
        return None


def exercise(reasoner):
    r = reasoner
    calls = [
        r.check_consistency, r.classify, lambda: r.taxonomy, lambda: r.parse_meta,
        lambda: r.is_entailed(EX + "A", EX + "B"),
        lambda: r.is_entailed(EX + "A", "http://www.w3.org/2002/07/owl#Nothing"),
        lambda: r.is_entailed(individual=EX + "a", class_=EX + "A"),
        lambda: r.is_entailed(subject=EX + "a", property=EX + "p", object=EX + "b"),
        lambda: r.query(f"Type(?x, {EX}A)"), lambda: r.query(f"SubClassOf(?x, <{EX}B>)"), r.explain, r.is_consistent,
        # A change, then the same questions over the kept state.
        lambda: r.add_subclass_of(EX + "B", EX + "C"),
        lambda: r.add_axiom_json({"ClassAssertion": {"individual": EX + "c", "class": EX + "B"}}),
        r.check_consistency, lambda: r.is_entailed(EX + "A", EX + "C"), lambda: r.query(f"Type(?x, {EX}C)"),
        lambda: r.remove_subclass_of(EX + "B", EX + "C"), r.classify,
    ]
    for call in calls:
        try:
            call()
        except Exception as e:  # noqa: BLE001 - refusals are fine here; the sanitizer judges
            # A hard ontology: one run out of its budget is enough of it.
            if "budget" in str(e):
                return


def run_file(base, name, rng, profiles=PROFILES, budgets=(None, 2, 5)):
    for profile in profiles:
        budget = rng.choice(budgets)
        kw = {"profile": profile}
        if budget:
            kw["budget_secs"] = budget
        r = quietly(lambda: k.Reasoner.load_in(base, name, lenient=rng.random() < 0.3, **kw))
        if r is not None:
            exercise(r)
        del r
    onto = quietly(lambda: k.Ontology.load_in(base, name))
    if onto is None:
        return
    text = quietly(onto.to_json)
    back = quietly(lambda: k.Ontology.from_json(text)) if text else None
    if back is not None:
        quietly(lambda: k.Ontology.from_dict(back.to_dict()))
        # Two reasoners over one shared ontology: one changes it, the other syncs.
        r1 = quietly(lambda: k.Reasoner(ontology=back, profile=rng.choice(PROFILES), budget_secs=5))
        r2 = quietly(lambda: k.Reasoner(ontology=back, profile=rng.choice(PROFILES), budget_secs=5))
        if r1 is not None and r2 is not None:
            quietly(r2.classify)
            quietly(lambda: r1.add_subclass_of(EX + "A", EX + "D"))
            exercise(r2)
            quietly(lambda: k.Ontology.from_json(back.to_json()))
    gc.collect()


def run_threads(text, rng, tmp):
    """Four threads, each with objects of its own made from one snapshot, all
    reasoning at once; one also tries an object of the main thread."""
    path = os.path.join(tmp, "t.ofn")
    with open(path, "w") as f:
        f.write(text)
    onto = quietly(lambda: k.Ontology.load_in(tmp, "t.ofn"))
    if onto is None:
        return
    snap = onto.to_json()
    foreign = k.Reasoner(ontology=onto, profile="auto")

    def worker(seed):
        trng = random.Random(seed)
        mine = quietly(lambda: k.Ontology.from_json(snap))
        if mine is None:
            return
        for _ in range(2):
            r = quietly(lambda: k.Reasoner(ontology=mine, profile=trng.choice(PROFILES), budget_secs=trng.choice([1, 5])))
            if r is not None:
                exercise(r)
        try:
            foreign.classify()
        except BaseException:  # noqa: BLE001 - the refusal derives from BaseException
            pass

    threads = [threading.Thread(target=worker, args=(rng.random(),)) for _ in range(4)]
    for t in threads:
        t.start()
    quietly(foreign.check_consistency)
    for t in threads:
        t.join()
    gc.collect()


REAL = ["pizza.owl", "wine.owl", "propreo.owl", "dolce_all.owl", "galen-ians-full-undoctored.owl"]


def corpus():
    files = []
    for pattern in ("tests/data/**/*.ofn", "tests/data/**/*.owx", "tests/data/**/*.rdf", "tests/data/**/*.ttl",
                    "tests/data/**/*.json"):
        files += sorted(glob.glob(os.path.join(REPO, pattern), recursive=True))
    for pattern in ("owl2-conformance/*/*.ofn", "owl2-conformance/*/*.owx", "owl2-conformance/*/*.rdf"):
        files += sorted(glob.glob(os.path.join(SHARED, pattern)))
    return files


def main():
    family, start, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    warnings.simplefilter("ignore")
    files = corpus() if family == "corpus" else []
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(start, start + count):
            if family == "real":
                if i >= len(REAL):
                    break
                print("JOB", i, REAL[i], flush=True)
                # GALEN and DOLCE do not finish on the DL road: always a budget.
                run_file(os.path.join(SHARED, "real"), REAL[i], random.Random(i), budgets=(20,))
                continue
            if family == "corpus":
                if i >= len(files):
                    break
                print("JOB", i, files[i], flush=True)
                rng = random.Random(i)
                if files[i].endswith(".json"):
                    quietly(lambda: k.Ontology.from_json(open(files[i]).read()))
                    continue
                # Some W3C premises are hard on the DL road: always a budget.
                run_file(os.path.dirname(files[i]), os.path.basename(files[i]), rng, budgets=(3, 10))
                continue
            rng = random.Random(f"{family}-{i}")
            print("JOB", i, family, flush=True)
            for old in glob.glob(os.path.join(tmp, "*")):
                os.remove(old)
            if family == "rdfxml":
                name = rdfxml(rng, tmp)
            else:
                gen = {"chains": ra.chains, "data": ra.data, "mixed": mixed, "threads": mixed,
                       "rules": lambda g: ra.rules(g)[0]}[family]
                text = document(gen(rng))
                if family == "threads":
                    run_threads(text, rng, tmp)
                    continue
                name = "o.ofn"
                with open(os.path.join(tmp, name), "w") as f:
                    f.write(text)
            run_file(tmp, name, rng)
    print("DONE", family, start, count, flush=True)


if __name__ == "__main__":
    main()
