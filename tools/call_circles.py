#!/usr/bin/env python3
"""Lists the call circles between the source files of each library.

Reads the object files of a build (nm: the strong symbols each object
defines, the symbols it uses), draws an edge from a file to every file of
the same library whose definitions it uses, and prints the strongly
connected components with more than one file. Inline and template code
(weak symbols) draws no edge: only calls that cross files at link time do.

Usage: tools/call_circles.py BUILD_DIR [-v]   (-v: every edge of a circle, with a symbol it uses)
Exit status 1 when there is a circle.
"""
import collections
import glob
import os
import subprocess
import sys


def nm_by_object(objects, *flags):
    """object -> lines of `nm -C FLAGS` for it (one nm run for them all)."""
    out = collections.defaultdict(list)
    if not objects:
        return out
    text = subprocess.run(["nm", "-A", "-C", *flags, *objects], capture_output=True, text=True, check=True).stdout
    for line in text.splitlines():
        path, sep, rest = line.partition(".o:")
        if sep:
            out[path + ".o"].append(rest)
    return out


def circles(objs):
    """(circles, graph, undefined symbols, owner) of one library's objects."""
    defined = nm_by_object(objs, "--defined-only")
    undefined = nm_by_object(objs, "-u")
    defs, undefs = {}, {}
    for o in objs:
        d = set()
        for line in defined[o]:
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[1] in "TDBR":
                d.add(parts[2])  # strong, non-inline definitions
        defs[o] = d
        undefs[o] = {line.strip().split(" ", 1)[-1] for line in undefined[o]}
    owner = {}
    for o, d in defs.items():
        for s in d:
            owner.setdefault(s, o)
    g = {o: {owner[s] for s in undefs[o] if s in owner and owner[s] != o} for o in objs}
    # Tarjan's strongly connected components.
    idx, low, st, on, res, n = {}, {}, [], set(), [], [0]

    def sc(v):
        idx[v] = low[v] = n[0]
        n[0] += 1
        st.append(v)
        on.add(v)
        for w in g[v]:
            if w not in idx:
                sc(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], idx[w])
        if low[v] == idx[v]:
            comp = []
            while True:
                w = st.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                res.append(comp)

    sys.setrecursionlimit(10000)
    for v in objs:
        if v not in idx:
            sc(v)
    return res, g, undefs, owner


def main():
    root = sys.argv[1]  # build dir
    found = False
    for libdir in sorted(glob.glob(os.path.join(root, "src", "**", "CMakeFiles", "*.dir"), recursive=True)):
        objs = sorted(glob.glob(os.path.join(libdir, "**", "*.o"), recursive=True))
        if len(objs) < 2:
            continue
        res, g, undefs, owner = circles(objs)
        found = found or bool(res)
        name = os.path.basename(libdir)
        print(name, len(objs), "files:", "no circle" if not res else
              "CIRCLES " + "; ".join(" ".join(sorted(os.path.basename(x)[:-2] for x in c)) for c in res))
        if "-v" in sys.argv:
            for c in res:
                cs = set(c)
                for a in sorted(c):
                    for b in sorted(g[a] & cs):
                        syms = sorted(s for s in undefs[a] if owner.get(s) == b)
                        print("   ", os.path.basename(a)[:-2], "->", os.path.basename(b)[:-2], len(syms), syms[0][:110])
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
