#!/usr/bin/env python3
"""Lists the functions declared in src/ headers that nothing in src/ calls.

For every function a header under src/ declares or defines (found with
Universal Ctags), the script counts the words with its name in src/, leaves
out the declarations and definitions themselves, and reports the names left
with no use in src/: "bench" when bench/ uses the name, "tests" when only
tests/ does, "none" when nothing does. Names are compared as words, so an
overloaded or common name used elsewhere is never reported (the list can
miss a dead function, it does not name a live one).

Usage: tools/test_only_functions.py [REPO]   (exit status 1 when it lists any)
"""

import collections
import pathlib
import re
import subprocess
import sys

SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".inc"}


def ctags(paths, kinds):
    """(name, file, line) of the tags of the given C++ kinds."""
    if not paths:
        return []
    out = subprocess.run(
        ["ctags", "-x", "--language-force=c++", f"--c++-kinds={kinds}", *map(str, paths)],
        check=True, capture_output=True, text=True).stdout
    tags = []
    for line in out.splitlines():
        parts = line.split(None, 4)
        if len(parts) >= 4 and parts[2].isdigit():
            tags.append((parts[0], parts[3], int(parts[2])))
    return tags


def files_under(root):
    return sorted(p for p in root.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())


def word_uses(files, names):
    """name -> list of (file, line) where the name occurs as a word."""
    pattern = re.compile(r"\b[A-Za-z_][A-Za-z0-9_]*\b")
    uses = collections.defaultdict(list)
    for f in files:
        for n, line in enumerate(f.read_text(errors="replace").splitlines(), 1):
            stripped = line.lstrip()
            if stripped.startswith("//") or stripped.startswith("*"):
                continue  # comments name functions without calling them
            for word in set(pattern.findall(line.split("//", 1)[0])):
                if word in names:
                    uses[word].append((str(f), n))
    return uses


def main():
    repo = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    src = files_under(repo / "src")
    headers = [f for f in src if f.suffix in {".hpp", ".h"}]
    declared = {name for name, _, _ in ctags(headers, "pf")}
    # Declarations and definitions anywhere in src/ are no use.
    # Declarations in headers as ctags finds them; definitions in source
    # files are the lines that start at the left margin (bodies are
    # indented; ctags takes some calls with a lambda argument for definitions).
    # A declaration or definition line hides only the name it declares: a
    # one-line body on it (`T f() { return g(); }`) still calls g.
    own = {(str(pathlib.Path(f).resolve()), n, name) for name, f, n in ctags(headers, "pf")}
    for f in src:
        if f in headers:
            continue
        for n, line in enumerate(f.read_text(errors="replace").splitlines(), 1):
            if line[:1].strip() and "(" in line and not line.startswith(("#", "//", "}")):
                defined = re.findall(r"([A-Za-z_][A-Za-z0-9_]*)\s*\(", line)
                if defined:
                    own.add((str(f.resolve()), n, defined[0]))
    src_uses = word_uses(src, declared)
    test_uses = word_uses(files_under(repo / "tests"), declared)
    bench_uses = word_uses(files_under(repo / "bench"), declared)
    decl_at = {}
    for name, f, n in ctags(headers, "pf"):
        decl_at.setdefault(name, f"{pathlib.Path(f).relative_to(repo)}:{n}")
    found = []
    for name in sorted(declared):
        # Operators, destructors and the hash hook absl finds by lookup are
        # called by the language or the library, never by name.
        if name.startswith(("operator", "~", "__anon")) or name == "AbslHashValue":
            continue
        used = [u for u in src_uses.get(name, []) if (str(pathlib.Path(u[0]).resolve()), u[1], name) not in own]
        if used:
            continue
        # A benchmark is a caller of its own: only names no benchmark uses
        # are test-only.
        where = "bench" if name in bench_uses else "tests" if name in test_uses else "none"
        found.append((name, where))
    for name, where in found:
        print(f"{where:5}  {name}  ({decl_at[name]})")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
