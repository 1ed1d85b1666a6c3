#!/usr/bin/env python3
"""Lists the functions a build of src/ defines that no object of src/ refers to.

Reads a build's object files: every strong function definition (nm type T)
of an object under BUILD_DIR/src, and every symbol any relocation of those
objects names (readelf -r; calls inside the defining file included). A
definition whose demangled name no relocation names is listed, "tests" when
an object under BUILD_DIR/tests refers to it, else "none". Unlike
test_only_functions.py it tells overloads and shared names apart. It lists
too much where a call inside the defining file was inlined (no relocation
is left): check each name in the source before removing it.

Usage: tools/unreferenced_functions.py BUILD_DIR
"""

import glob
import os
import subprocess
import sys


def lines(cmd):
    return subprocess.run(cmd, capture_output=True, text=True, check=True).stdout.splitlines()


def demangle(symbols):
    symbols = sorted(symbols)
    out = subprocess.run(["c++filt"], input="\n".join(symbols), capture_output=True, text=True, check=True).stdout
    return dict(zip(symbols, out.splitlines()))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "build/dev"
    src_objects = [o for o in glob.glob(os.path.join(root, "src", "**", "*.o"), recursive=True) if "/fuzz" not in o]
    test_objects = glob.glob(os.path.join(root, "tests", "**", "*.o"), recursive=True)
    defined, referenced, test_referenced = {}, set(), set()
    for o in sorted(src_objects):
        for line in lines(["nm", "--defined-only", o]):
            parts = line.split()
            if len(parts) == 3 and parts[1] == "T":
                defined.setdefault(parts[2], o)
        for line in lines(["readelf", "-rW", o]):
            parts = line.split()
            if len(parts) >= 5 and all(c in "0123456789abcdef" for c in parts[0]):
                referenced.add(parts[4].split(".localalias")[0])
    for o in test_objects:
        test_referenced.update(line.split()[-1] for line in lines(["nm", "-u", o]))
    names = demangle(set(defined) | referenced | test_referenced)
    used = {names[s] for s in referenced}
    used_by_tests = {names[s] for s in test_referenced}
    rows = sorted({(os.path.relpath(o, root), names[s]) for s, o in defined.items() if names[s] not in used})
    for obj, name in rows:
        if name == "PyInit__kavrendil":
            continue  # the interpreter's entry point
        print(f"{'tests' if name in used_by_tests else 'none':5}  {name}  ({obj})")
    return 1 if rows else 0


if __name__ == "__main__":
    sys.exit(main())
