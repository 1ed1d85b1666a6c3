#!/usr/bin/env python3
"""Mutation fuzzing of the Python loaders: Ontology.load_in on functional
syntax, OWL/XML, RDF/XML and Turtle files, and Ontology.from_json, with
inputs grown up to 1 MB. Every input is loaded in a child process that is
restarted after a crash; an input whose load takes longer than --limit
seconds is written out to be replayed alone (on a busy machine a stall looks
like a slow load).

usage: PYTHONPATH=build/dev/python python3 bench/python/loader_fuzz.py SEEDS_DIR OUT_DIR
                                                    [--minutes 10] [--limit 1.0] [--seed 1]

SEEDS_DIR holds files whose extension names the loader (.ofn .owx .rdf .owl
.ttl .json). OUT_DIR gets slow-*, crash-* inputs and a summary line.
Not a test: it asserts nothing.
"""
import argparse
import os
import random
import subprocess
import sys
import time

TOKENS = [b"<", b">", b'"', b"'", b"&", b"&amp;", b";", b"<!ENTITY e \"x\">", b"<!DOCTYPE r [", b"]>",
          b"<!--", b"-->", b"<![CDATA[", b"]]>", b"rdf:about=\"", b"rdf:resource=\"#", b"rdf:ID=\"",
          b"rdf:parseType=\"Literal\"", b"rdf:parseType=\"Collection\"", b"xmlns:a=\"", b"xml:base=\"",
          b"<owl:Class>", b"</owl:Class>", b"<rdf:Description>", b"</rdf:Description>", b"(", b")",
          b"ObjectIntersectionOf(", b"SubClassOf(", b"Prefix(:=<", b"@prefix", b"[ ", b" ]", b"{", b"}",
          b"\\", b"\x00", b"\xff", b"\xc3", b"\n", b"#", b"^^", b"@en", b"_:b", b"\"\"\"", b"1e9999"]

CHILD = r"""
import os, sys, time, json, _kavrendil
out = open(sys.argv[2], 'w', buffering=1)
for line in sys.stdin:
    path = line.strip()
    start = time.monotonic()
    try:
        if path.endswith('.json'):
            _kavrendil.Ontology.from_json(open(path, encoding='utf-8', errors='replace').read())
        else:
            _kavrendil.Ontology.load_in(os.path.dirname(path), os.path.basename(path))
        what = 'ok'
    except Exception as e:
        what = type(e).__name__
    out.write(f"{time.monotonic() - start:.3f} {what}\n")
"""


def mutate(rng, data):
    for _ in range(rng.randint(1, 8)):
        op = rng.randrange(7)
        at = rng.randrange(len(data) + 1)
        if op == 0 and data:
            data[rng.randrange(len(data))] = rng.randrange(256)
        elif op == 1:
            data[at:at] = rng.choice(TOKENS) * rng.choice([1, 1, 1, 7, 300, 20000])
        elif op == 2 and data:
            end = min(len(data), at + rng.randint(1, 4096))
            piece = bytes(data[at:end])
            data[end:end] = piece * rng.choice([1, 2, 16, 256])
        elif op == 3 and data:
            del data[at:at + rng.randint(1, 256)]
        elif op == 4:
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
        elif op == 5 and data:
            data = data[:at]
        elif op == 6 and len(data) > 2:
            a, b = sorted(rng.sample(range(len(data)), 2))
            data[a:a] = data[b:b + rng.randint(1, 512)]
        if len(data) > 1 << 20:
            del data[1 << 20:]
    return data


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("seeds")
    ap.add_argument("out")
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--limit", type=float, default=1.0)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.out, exist_ok=True)
    work = os.path.join(args.out, "work")
    os.makedirs(work, exist_ok=True)
    seeds = [os.path.join(args.seeds, f) for f in sorted(os.listdir(args.seeds))
             if os.path.splitext(f)[1] in (".ofn", ".owx", ".rdf", ".owl", ".ttl", ".json")]
    blobs = [(os.path.splitext(s)[1], open(s, "rb").read()) for s in seeds]
    end = time.monotonic() + args.minutes * 60
    runs = slow = crashes = 0
    child = None
    results = os.path.join(work, "results.txt")

    def start_child():
        open(results, "w").close()
        p = subprocess.Popen([sys.executable, "-c", CHILD, "x", results], stdin=subprocess.PIPE, text=True)
        return p, open(results)

    child, reader = start_child()
    while time.monotonic() < end:
        ext, blob = rng.choice(blobs)
        data = mutate(rng, bytearray(blob))
        path = os.path.join(work, f"input{ext}")
        with open(path, "wb") as f:
            f.write(data)
        child.stdin.write(path + "\n")
        child.stdin.flush()
        # A read can return the start of a line the child is still writing:
        # wait for its end (or the child's).
        line = ""
        while not line.endswith("\n"):
            line += reader.readline()
            if not line.endswith("\n"):
                if child.poll() is not None:
                    line = ""
                    break
                time.sleep(0.001)
        runs += 1
        if not line:
            crashes += 1
            os.replace(path, os.path.join(args.out, f"crash-{runs}{ext}"))
            child, reader = start_child()
            continue
        secs = float(line.split()[0])
        if secs > args.limit:
            slow += 1
            os.replace(path, os.path.join(args.out, f"slow-{runs}-{secs:.1f}s{ext}"))
    child.stdin.close()
    child.wait()
    summary = f"minutes={args.minutes} runs={runs} slow(>{args.limit}s)={slow} crashes={crashes}"
    open(os.path.join(args.out, "summary.txt"), "w").write(summary + "\n")
    print(summary)


if __name__ == "__main__":
    main()
