"""Load an ontology file and print its classification and consistency.

    python3 examples/classify.py examples/sample.ofn [--profile el] [--ascii]

Prints the class taxonomy as a tree (each class under its direct
superclasses), the groups of equivalent classes, the unsatisfiable classes and
the consistency verdict.
"""
import argparse
import os
import sys
from collections import defaultdict

import _kavrendil

OWL_THING = "http://www.w3.org/2002/07/owl#Thing"
OWL_NOTHING = "http://www.w3.org/2002/07/owl#Nothing"


def short(iri):
    """The readable tail of an IRI: after '#', else after the last '/'."""
    for sep in ("#", "/", ":"):
        if sep in iri:
            tail = iri.rsplit(sep, 1)[1]
            if tail:
                return tail
    return iri


class Hierarchy:
    """Direct-superclass view of a taxonomy report."""

    def __init__(self, report):
        self.unsatisfiable = set(report["unsatisfiable"])
        # One name per equivalence group; the others are shown beside it.
        self.canonical = {}
        self.aliases = defaultdict(list)
        for group in report["equivalences"]:
            members = sorted(group, key=short)
            head = members[0]
            for m in members:
                self.canonical[m] = head
            self.aliases[head].extend(members[1:])
        supers = defaultdict(set)
        self.classes = set()
        for sub, sup in report["subsumptions"]:
            sub, sup = self.name(sub), self.name(sup)
            self.classes.update((sub, sup))
            if sub != sup:
                supers[sub].add(sup)
        for group in report["equivalences"]:
            self.classes.add(self.name(group[0]))
        self.classes -= {OWL_THING, OWL_NOTHING}
        self.classes -= self.unsatisfiable
        self.parents = self._direct(supers)
        self.children = defaultdict(list)
        for c in self.classes:
            for p in self.parents.get(c, ()):
                self.children[p].append(c)
        for kids in self.children.values():
            kids.sort(key=short)
        self.roots = sorted((c for c in self.classes if not self.parents.get(c)), key=short)

    def name(self, iri):
        return self.canonical.get(iri, iri)

    def _direct(self, supers):
        """Drop the superclasses that another superclass already implies."""
        ancestors = {}

        def all_supers(c):
            if c in ancestors:
                return ancestors[c]
            ancestors[c] = set()  # guards against cycles
            seen = set()
            stack = list(supers.get(c, ()))
            while stack:
                s = stack.pop()
                if s in seen or s == c:
                    continue
                seen.add(s)
                stack.extend(supers.get(s, ()))
            ancestors[c] = seen
            return seen

        direct = {}
        for c in self.classes:
            mine = {s for s in all_supers(c) if s not in (OWL_THING,) and s not in self.unsatisfiable}
            implied = set()
            for s in mine:
                implied |= all_supers(s)
            direct[c] = mine - implied
        return direct


def label(h, iri):
    text = short(iri)
    if h.aliases.get(iri):
        text += " \u2261 " + " \u2261 ".join(short(a) for a in sorted(h.aliases[iri], key=short))
    return text


def print_tree(h, out, ascii_only):
    branch, last, pipe, blank = ("|-- ", "`-- ", "|   ", "    ") if ascii_only else (
        "\u251c\u2500\u2500 ", "\u2514\u2500\u2500 ", "\u2502   ", "    ")
    shown = set()
    out.write("owl:Thing\n")

    # Iterative walk: deep hierarchies do not reach Python's recursion limit.
    stack = [(root, "", i == len(h.roots) - 1) for i, root in reversed(list(enumerate(h.roots)))]
    while stack:
        cls, prefix, is_last = stack.pop()
        again = cls in shown
        extra = "  (see above)" if again and h.children.get(cls) else ""
        out.write(prefix + (last if is_last else branch) + label(h, cls) + extra + "\n")
        if again:
            continue
        shown.add(cls)
        kids = h.children.get(cls, [])
        child_prefix = prefix + (blank if is_last else pipe)
        for i in range(len(kids) - 1, -1, -1):
            stack.append((kids[i], child_prefix, i == len(kids) - 1))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("path", help="ontology file (functional syntax, OWL/XML, RDF/XML or Turtle)")
    parser.add_argument("--profile", default="auto", help="auto, el, rl, rdfs, alc, dl, dl-preview or swrl (default: auto)")
    parser.add_argument("--ascii", action="store_true", help="draw the tree with ASCII characters only")
    args = parser.parse_args(argv)

    out = sys.stdout
    base, name = os.path.split(os.path.abspath(args.path))
    try:
        reasoner = _kavrendil.Reasoner.load_in(base, name, profile=args.profile)
        report = reasoner.classify()
    except (_kavrendil.ParseError, _kavrendil.ResourceLimitError, _kavrendil.IncompleteReasoningError) as e:
        print(f"{args.path}: {type(e).__name__}: {e}", file=sys.stderr)
        return 1
    except Exception as e:  # noqa: BLE001 - the library's other failures
        print(f"{args.path}: {e}", file=sys.stderr)
        return 1

    meta = reasoner.parse_meta
    out.write(f"Ontology: {args.path}\n")
    out.write(
        f"Loaded {meta['mapped_axiom_count']} axioms ({meta['logical_axiom_count']} logical, "
        f"{meta['skipped_axiom_count']} skipped)\n"
    )
    for w in meta["warnings"]:
        out.write(f"  warning: {w}\n")

    if "subsumptions" not in report:
        # RDFS / RL runs materialise inferences instead of building a taxonomy.
        out.write(f"\nMaterialised {report['inferred_axioms']} axioms "
                  f"({report['initial_axiom_count']} -> {report['final_axiom_count']})\n")
        for rule, count in report["inferred_by_rule"].items():
            out.write(f"  {rule}: {count}\n")
    else:
        h = Hierarchy(report)
        out.write(f"\nTaxonomy ({len(h.classes)} satisfiable classes, "
                  f"{report['subsumption_count']} subsumptions):\n")
        print_tree(h, out, args.ascii)

        groups = [g for g in report["equivalences"] if len(g) > 1]
        out.write(f"\nEquivalent classes ({len(groups)} groups):\n")
        for g in sorted(groups, key=lambda g: sorted(map(short, g))):
            out.write("  " + " \u2261 ".join(sorted(map(short, g))) + "\n")
        if not groups:
            out.write("  none\n")

        unsat = sorted(set(report["unsatisfiable"]) - {OWL_NOTHING}, key=short)
        out.write(f"\nUnsatisfiable classes ({len(unsat)}):\n")
        for c in unsat:
            out.write(f"  {short(c)}\n")
        if not unsat:
            out.write("  none\n")

    try:
        verdict = reasoner.check_consistency()
        text = "consistent" if verdict["consistent"] else "INCONSISTENT"
        if not verdict["complete"]:
            # The check ran to its end without a proof either way.
            text = "undecided (no contradiction found, but the engine is not complete for this ontology)"
    except Exception as e:  # noqa: BLE001
        text = f"not checked ({e})"
    out.write(f"\nConsistency: {text}\n")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        # Output cut short by the reader (e.g. `| head`): not an error.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        sys.exit(0)
