#!/usr/bin/env python3
"""Fails when the code's structure slides back: a call circle between the
files of a library (call_circles.py over a build), or a function in src/
that only tests call and that tools/test_only_allowed.txt does not list
with its reason (test_only_functions.py over the sources).

Usage: tools/check_structure.py BUILD_DIR   (exit status 1 on a failure)
The build must hold the objects of every library and of the Python module.
"""

import pathlib
import subprocess
import sys

TOOLS = pathlib.Path(__file__).resolve().parent
REPO = TOOLS.parent
ALLOWED = TOOLS / "test_only_allowed.txt"


def allowed():
    """name -> reason from the allow-list (blank lines and # comments skipped)."""
    out = {}
    for n, line in enumerate(ALLOWED.read_text().splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        name, _, reason = line.partition(" ")
        if not reason.strip():
            sys.exit(f"{ALLOWED.name}:{n}: {name} has no reason")
        out[name] = reason.strip()
    return out


def main():
    build = sys.argv[1]
    failed = False
    circles = subprocess.run([sys.executable, str(TOOLS / "call_circles.py"), build], capture_output=True, text=True)
    if circles.returncode != 0:
        failed = True
        print("call circles between the files of a library (tools/call_circles.py BUILD_DIR -v shows the calls):")
        print("".join(line + "\n" for line in circles.stdout.splitlines() if "CIRCLES" in line) + circles.stderr, end="")
    listed = subprocess.run([sys.executable, str(TOOLS / "test_only_functions.py"), str(REPO)], capture_output=True,
                            text=True)
    if listed.returncode not in (0, 1):
        print(listed.stdout + listed.stderr, end="")
        return 1
    reasons = allowed()
    seen = set()
    for line in listed.stdout.splitlines():
        where, name = line.split()[:2]
        if where == "bench":
            continue
        seen.add(name)
        if name not in reasons:
            failed = True
            print(f"only tests call (or nothing does): {line.strip()}\n"
                  f"  give it a caller on a road, remove it, or list it in tools/{ALLOWED.name} with the reason")
    for name in sorted(set(reasons) - seen):
        print(f"note: {name} is listed in tools/{ALLOWED.name} but no longer test-only: drop its line")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
